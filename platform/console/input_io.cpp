// The console's input devices: plain open, read and close of "/dev/GPIO"
// (the button word), "/dev/touchscreen/wm97xx" (touch events) and
// "/etc/pointercal" (the calibration text).
#include "platform/input_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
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
    if (ConsoleRefusesNode(rooted)) return -1;
    const int fd = OpenForReadingWithoutBlocking(rooted.c_str());
    if (fd < 0) return -1;
    if (CheckRegularFile(fd, SYSTEM_FILE_MAX_BYTES, nullptr) != FILE_ACCEPTED) {
        close(fd);
        return -1;
    }
    int total = 0;
    while (total < size) {
        const ssize_t n = read(fd, buffer + total, static_cast<size_t>(size - total));
        if (n > 0) total += static_cast<int>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(fd);
    return total;
}

bool InputEndRequested() { return false; }
