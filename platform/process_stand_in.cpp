// Desktop stand-in for the console's process-level services.
//
// The menu program and "sync" belong to the console: on a development
// machine the end of the program must neither start some other program of
// that name nor flush the whole machine's disks, so both are only counted.
// "/dev/hda" is never opened (it would be the developer's disk), and the
// serial bus of the emulated register window has no device on it unless a
// test puts one there.
#include "platform/emu_process_control.h"
#include "platform/device_io.h"
#include "platform/process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int ID_BYTES = 24;
constexpr int DATA_LOG_SIZE = 64;

EmuLinkMode linkMode = EMU_LINK_REAL;
char linkTarget[4096];

bool driveIdentitySet;
uint8_t driveIdentity[DRIVE_IDENTITY_SIZE];

// The emulated identity memory at bus address 0xA0.
struct BusDevice {
    bool present = false;
    int answered = 0;
    uint8_t bytes[ID_BYTES] = {};
    bool receiving = false;
    int receiveStep = 0;  // 0: the address byte is being acknowledged
    bool pending = false;
    uint16_t data = 0;
    uint8_t dataLog[DATA_LOG_SIZE] = {};
    int dataLogCount = 0;
};
BusDevice bus;

int menuStarts;
bool fileSyncOff;
int syncs;
bool menuStartSucceeds;

void BusControlWritten(uint16_t value) {
    if (value != 0xEF) {
        bus.pending = false;
        return;
    }
    // 0xEF clears the pending flag and lets the next byte go.
    bus.pending = false;
    if (!bus.receiving) {
        bus.pending = true;
        return;
    }
    if (bus.receiveStep == 0) {
        bus.pending = true;
    } else {
        const int index = bus.receiveStep - 1;
        if (index < bus.answered && index < ID_BYTES) {
            bus.data = bus.bytes[index];
            bus.pending = true;
        }
    }
    ++bus.receiveStep;
}

void BusStatusWritten(uint16_t value) {
    if (value == 0xF0) {
        bus.receiving = false;
        bus.pending = true;
    } else if (value == 0xB0) {
        bus.receiving = true;
        bus.receiveStep = 0;
        bus.pending = false;
    } else if (value == 0x90 || value == 0) {
        bus.receiving = false;
        bus.pending = false;
    }
}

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
        const char line[] = "qor stand-in: the menu program replaced the process\n";
        if (write(2, line, sizeof line - 1) < 0) _exit(0);
        _exit(0);
    }
    // Keeps this line after the program's own lines when both streams go
    // to one place.
    std::fflush(stdout);
    std::fprintf(stderr, "qor stand-in: not starting the menu program \"%s\"\n", file);
    return -1;
}

void PlatformSyncStorage() { ++syncs; }

int PlatformSyncFile(int fd) { return fileSyncOff ? 0 : fsync(fd); }

int PlatformReadDriveIdentity(uint8_t block[DRIVE_IDENTITY_SIZE]) {
    if (!driveIdentitySet) return 0;
    std::memcpy(block, driveIdentity, DRIVE_IDENTITY_SIZE);
    return 1;
}

uint16_t SerialBusRead16(void* window, uint32_t offset) {
    if (bus.present) {
        if (offset == I2C_CONTROL)
            return static_cast<uint16_t>((DeviceRead16(window, offset) & ~I2C_PENDING) |
                                         (bus.pending ? I2C_PENDING : 0));
        if (offset == I2C_DATA) return bus.data;
    }
    return DeviceRead16(window, offset);
}

void SerialBusWrite16(void* window, uint32_t offset, uint16_t value) {
    DeviceWrite16(window, offset, value);
    if (!bus.present) return;
    if (offset == I2C_CONTROL) BusControlWritten(value);
    else if (offset == I2C_STATUS) BusStatusWritten(value);
    else if (offset == I2C_DATA && bus.dataLogCount < DATA_LOG_SIZE)
        bus.dataLog[bus.dataLogCount++] = static_cast<uint8_t>(value);
}

int PlatformSeedOverride(uint32_t* seed) {
    const char* text = std::getenv("QOR_SEED");
    if (!text || !*text) return 0;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    if (errno != 0 || *end != '\0' || text[0] == '-' || value > 0xFFFFFFFFull) {
        std::fprintf(stderr, "qor stand-in: QOR_SEED \"%s\" is not a 32-bit number; ignored\n", text);
        return 0;
    }
    *seed = static_cast<uint32_t>(value);
    return 1;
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

void EmuSetSerialBusDevice(const uint8_t* bytes, int answeredBytes) {
    bus = BusDevice();
    if (answeredBytes < 0 || !bytes) return;
    bus.present = true;
    bus.answered = answeredBytes > ID_BYTES ? ID_BYTES : answeredBytes;
    std::memcpy(bus.bytes, bytes, static_cast<size_t>(bus.answered));
}

int EmuSerialBusDataLog(uint8_t* out, int capacity) {
    const int n = bus.dataLogCount < capacity ? bus.dataLogCount : capacity;
    if (n > 0) std::memcpy(out, bus.dataLog, static_cast<size_t>(n));
    return n;
}

void EmuSetMenuProgramStarts(bool starts) { menuStartSucceeds = starts; }
int EmuMenuStartCount() { return menuStarts; }
int EmuSyncCount() { return syncs; }

void EmuSetFileSync(bool sync) { fileSyncOff = !sync; }
