// The console's process-level services, each the plain system call.
#include "platform/process.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/console/console_root.h"
#include "platform/seed_setting.h"

namespace {

// The IDE driver's identity request.
constexpr unsigned long DRIVE_IDENTITY_REQUEST = 0x307;

}  // namespace

int PlatformReadLink(const char* path, char* buffer, int size) {
    if (size <= 0) return -1;
    return static_cast<int>(readlink(path, buffer, static_cast<size_t>(size)));
}

int PlatformStartMenuProgram(const char* file, const char* argument) {
    // The new program takes over the descriptors, not this one's buffers:
    // what was printed must be out before the process is replaced.
    std::fflush(nullptr);
    execl(file, argument, static_cast<char*>(nullptr));
    return -1;
}

// A test build finds the console's folders among its stand-ins, so that a
// menu program of this machine is never started.
int PlatformEnterSystemFolder(const char* path) { return chdir(ConsolePath(path).c_str()); }

void PlatformSyncStorage() { sync(); }

int PlatformSyncFile(int fd) { return fsync(fd); }

int PlatformReadDriveIdentity(uint8_t block[DRIVE_IDENTITY_SIZE]) {
    const int fd = ConsoleOpen("/dev/hda", O_RDONLY | O_NONBLOCK);
    if (fd < 0) return 0;
    const bool filled = ioctl(fd, DRIVE_IDENTITY_REQUEST, block) == 0;
    close(fd);
    return filled ? 1 : 0;
}

// The console deals a new game every run. A test build takes the seed a
// test chose, so that its run deals the same board as the same run on the
// desktop stand-in.
int PlatformSeedOverride(uint32_t* seed) {
    if (!QOR_CONSOLE_TEST_BUILD) return 0;
    const char* text = nullptr;
    const SeedSetting setting = ReadSeedSetting(seed, &text);
    if (setting == SEED_INVALID) std::fprintf(stderr, "QOR_SEED \"%s\" is not a 32-bit number; ignored\n", text);
    return setting == SEED_SET ? 1 : 0;
}
