// The console's video devices through "/dev/mem": plain open and mmap, and
// volatile loads and stores of the mapped registers. The serial bus's
// registers are those of the same window.
#include "platform/device_io.h"
#include "platform/process.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/console/console_root.h"

namespace {

// A few instructions between two polls of a status bit.
constexpr int PAUSE_INSTRUCTIONS = 4;

template <typename T>
volatile T* Register(const void* block, uint32_t offset) {
    return reinterpret_cast<volatile T*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(block)) + offset);
}

}  // namespace

int DeviceOpen(const char* path) { return ConsoleOpen(path, O_RDWR); }

void DeviceClose(int fd) { close(fd); }

void* DeviceMap(int fd, uint32_t physical, uint32_t length) {
    void* block = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, static_cast<off_t>(physical));
    return block == MAP_FAILED ? nullptr : block;
}

// The console's commands name its programs by absolute path: a test build
// finds them among its stand-ins too.
int DeviceRunCommand(const char* command) {
    const std::string line = command[0] == '/' ? ConsolePath(command) : std::string(command);
    if (line.empty()) return -1;  // a refused folder: an empty line would still start the shell
    const int status = std::system(line.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint16_t DeviceRead16(const void* block, uint32_t offset) { return *Register<uint16_t>(block, offset); }
void DeviceWrite16(void* block, uint32_t offset, uint16_t value) { *Register<uint16_t>(block, offset) = value; }
uint32_t DeviceRead32(const void* block, uint32_t offset) { return *Register<uint32_t>(block, offset); }
void DeviceWrite32(void* block, uint32_t offset, uint32_t value) { *Register<uint32_t>(block, offset) = value; }

void DevicePause() {
    for (int i = 0; i < PAUSE_INSTRUCTIONS; ++i) __asm__ __volatile__("nop");
}

uint16_t SerialBusRead16(void* window, uint32_t offset) { return DeviceRead16(window, offset); }
void SerialBusWrite16(void* window, uint32_t offset, uint16_t value) { DeviceWrite16(window, offset, value); }
