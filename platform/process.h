// The console's process-level services: the executable's link in /proc, the
// menu program that replaces this one at the end, flushing the SD card, the
// IDE drive-identity request, the serial-bus (I2C) controller registers of
// the I/O register window, and the random seed.
//
// The engine reaches these only through this header. On a desktop machine the
// stand-in behind it never starts a menu program, never runs "sync", never
// opens "/dev/hda" and keeps the serial bus silent; tests steer it through
// platform/desktop/emu_process_control.h.
#pragma once

#include <cstdint>

// readlink(2): the number of bytes placed in `buffer` (not terminated), or -1.
int PlatformReadLink(const char* path, char* buffer, int size);

// Replaces the process with `file`, given `argument` as its only argument
// (the file name is relative to the current directory). Returns -1 only when
// the program could not be started.
int PlatformStartMenuProgram(const char* file, const char* argument);

// chdir(2) into one of the console's own folders, named by its path on the
// console ("/usr/gp2x", where the menu program lives). 0 on success, -1.
int PlatformEnterSystemFolder(const char* path);

// Writes every buffered block of the card back ("sync").
void PlatformSyncStorage();

// Writes one open file's (or folder's) blocks to the card (fsync): a save is
// whole only once both its new file and the folder's new name are there.
// 0 on success, -1 with errno set.
int PlatformSyncFile(int fd);

// The 512-byte identity block of the first IDE drive ("/dev/hda", request
// 0x307). 1 when filled, else 0.
constexpr int DRIVE_IDENTITY_SIZE = 512;
int PlatformReadDriveIdentity(uint8_t block[DRIVE_IDENTITY_SIZE]);

// The serial-bus controller's 16-bit registers at byte offsets 0xD00..0xD06
// of the I/O register window mapped by the video set-up, and their bits.
constexpr uint32_t I2C_CONTROL = 0xD00;
constexpr uint32_t I2C_STATUS = 0xD02;
constexpr uint32_t I2C_ADDRESS = 0xD04;
constexpr uint32_t I2C_DATA = 0xD06;
constexpr uint16_t I2C_PENDING = 0x10;       // control: a transfer step finished
constexpr uint16_t I2C_NEXT_BYTE = 0xEF;     // control: acknowledge, go on
constexpr uint16_t I2C_BUS_ON = 0x10;        // status
constexpr uint16_t I2C_START_TRANSMIT = 0xF0;
constexpr uint16_t I2C_START_RECEIVE = 0xB0;
constexpr uint16_t I2C_STOP_RECEIVE = 0x90;
constexpr uint16_t I2C_RELEASE = 0x40;       // control
uint16_t SerialBusRead16(void* window, uint32_t offset);
void SerialBusWrite16(void* window, uint32_t offset, uint16_t value);

// 1 and a fixed seed for the random numbers when one was chosen for this run
// (QOR_SEED), else 0.
int PlatformSeedOverride(uint32_t* seed);
