// The console's input devices: plain open, read and close of "/dev/GPIO"
// (the button word), "/dev/touchscreen/wm97xx" (touch events) and
// "/etc/pointercal" (the calibration text).
#include "platform/input_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/console/console_root.h"
#include "platform/regular_file.h"

namespace {

// "/etc/pointercal" holds seven integers: a larger file, or one that is not
// a regular file, is answered as a missing one.
constexpr int64_t SYSTEM_FILE_MAX_BYTES = 65536;

}  // namespace

int InputDeviceOpen(const char* path, bool touch) {
    return ConsoleOpen(path, touch ? O_RDONLY | O_NOCTTY : O_RDWR | O_NONBLOCK);
}

void InputDeviceClose(int fd) { close(fd); }

int InputDeviceRead(int fd, void* buffer, int size) {
    if (size <= 0) return 0;
    for (;;) {
        const ssize_t n = read(fd, buffer, static_cast<size_t>(size));
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
    }
}

int InputReadSystemFile(const char* path, char* buffer, int size) {
    const std::string rooted = ConsolePath(path);
    std::string text;
    if (ConsoleRefusesNode(rooted) || ReadRegularFile(rooted.c_str(), SYSTEM_FILE_MAX_BYTES, &text) != FILE_ACCEPTED)
        return -1;
    const int n = std::max(0, std::min(size, static_cast<int>(text.size())));
    std::memcpy(buffer, text.data(), static_cast<size_t>(n));
    return n;
}

bool InputEndRequested() { return false; }
