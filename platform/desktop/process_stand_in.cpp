// Desktop stand-in for the console's process-level services.
//
// The menu program and "sync" belong to the console: on a development
// machine the end of the program must neither start some other program of
// that name nor flush the whole machine's disks, so both are only counted.
// "/dev/hda" is never opened (it would be the developer's disk). The serial
// bus is emulated with the register window, in emu_serial_bus.cpp.
#include "platform/desktop/emu_process_control.h"
#include "platform/desktop/stand_in_message.h"
#include "platform/process.h"
#include "platform/seed_setting.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

EmuLinkMode linkMode = EMU_LINK_REAL;
char linkTarget[4096];

bool driveIdentitySet;
uint8_t driveIdentity[DRIVE_IDENTITY_SIZE];

int menuStarts;
bool fileSyncOff;
int syncs;
bool menuStartSucceeds;

}  // namespace

int PlatformReadLink(const char* path, char* buffer, int size) {
    if (size <= 0) return -1;
    switch (linkMode) {
        case EMU_LINK_FAIL:
            errno = ENOENT;
            return -1;
        case EMU_LINK_FIXED: {
            const int length = static_cast<int>(std::strlen(linkTarget));
            const int n = length < size ? length : size;
            std::memcpy(buffer, linkTarget, static_cast<size_t>(n));
            return n;
        }
        case EMU_LINK_REAL:
            break;
    }
    return static_cast<int>(readlink(path, buffer, static_cast<size_t>(size)));
}

int PlatformStartMenuProgram(const char* file, const char*) {
    ++menuStarts;
    if (menuStartSucceeds) {
        StandInMessage("the menu program replaced the process");
        _exit(0);
    }
    // Keeps this line after the program's own lines when both streams go
    // to one place.
    std::fflush(stdout);
    StandInMessage("not starting the menu program \"%s\"", file);
    return -1;
}

// Entering a folder is harmless here: the stand-in never starts what it finds.
int PlatformEnterSystemFolder(const char* path) { return chdir(path); }

void PlatformSyncStorage() { ++syncs; }

int PlatformSyncFile(int fd) { return fileSyncOff ? 0 : fsync(fd); }

int PlatformReadDriveIdentity(uint8_t block[DRIVE_IDENTITY_SIZE]) {
    if (!driveIdentitySet) return 0;
    std::memcpy(block, driveIdentity, DRIVE_IDENTITY_SIZE);
    return 1;
}

int PlatformSeedOverride(uint32_t* seed) {
    const char* text = nullptr;
    const SeedSetting setting = ReadSeedSetting(seed, &text);
    if (setting == SEED_INVALID) StandInMessage("QOR_SEED \"%s\" is not a 32-bit number; ignored", text);
    return setting == SEED_SET ? 1 : 0;
}

void EmuSetReadLink(EmuLinkMode mode, const char* target) {
    linkMode = mode;
    linkTarget[0] = '\0';
    if (target) std::snprintf(linkTarget, sizeof linkTarget, "%s", target);
}

void EmuSetDriveIdentity(const uint8_t* block) {
    driveIdentitySet = block != nullptr;
    if (block) std::memcpy(driveIdentity, block, DRIVE_IDENTITY_SIZE);
}

void EmuSetMenuProgramStarts(bool starts) { menuStartSucceeds = starts; }
int EmuMenuStartCount() { return menuStarts; }
int EmuSyncCount() { return syncs; }

void EmuSetFileSync(bool sync) { fileSyncOff = !sync; }
