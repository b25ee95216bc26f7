// Desktop stand-in for the console's "/dev/mem": upper memory, the video
// registers and the blitter.
//
// Upper memory is one 32 MB block of ordinary memory placed at the physical
// addresses the console uses, so the physical addresses given to the blitter
// and the process pointers of the same pixels always agree. Register writes
// are stored and read back; a start of the blitter runs its operation in
// software at once, so the busy bit is never seen set. Nothing here opens a
// real device or runs a command: the state is plain data (no destructors), so
// the screen's clean-up at exit can still write its registers.
#include "platform/device_io.h"
#include "platform/desktop/emu_blitter.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_internal.h"
#include "platform/desktop/stand_in_message.h"

#include <sys/mman.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr int MEM_FD = 1000;      // stands for "/dev/mem"
constexpr int MMUHACK_FD = 1001;  // stands for "/dev/mmuhack"
constexpr uint32_t VIDEO_SIZE = 0x10000;
constexpr uint32_t BLITTER_SIZE = 0x100;

constexpr uint32_t V_STATUS = 0x1182, V_ADDR2_LO = 0x2912, V_ADDR2_HI = 0x2914;
constexpr uint32_t STATUS_VSYNC = 0x10;

uint8_t* upper;  // the 32 MB block, made on first use and kept for the process
uint16_t videoRegs[VIDEO_SIZE / 2];
uint32_t blitterRegs[EMU_BLITTER_REGISTER_COUNT];
bool vsyncHigh;
uint32_t failMapAt;
EmuRegisterWrite logEntries[EMU_LOG_CAPACITY];
int logCount;
int blitterFaults;
int blitterRuns;

uint8_t* UpperBlock() {
    if (!upper) {
        void* p = mmap(nullptr, EMU_UPPER_SIZE, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) upper = static_cast<uint8_t*>(p);
    }
    return upper;
}

void Log(uint32_t block, uint32_t offset, uint32_t value) {
    if (logCount < EMU_LOG_CAPACITY) logEntries[logCount++] = {block, offset, value};
}

void Refuse(const char* why) {
    ++blitterFaults;
    StandInMessage("blitter operation refused: %s", why);
}

// Host address of a range of upper memory (a blitter's operand, a frame, a
// mapping); null when any byte would leave upper memory.
uint8_t* UpperRange(uint32_t address, uint32_t stride, uint32_t rowBytes, uint32_t rows) {
    return EmuUpperRange(UpperBlock(), address, stride, rowBytes, rows);
}

void RunBlitter() {
    ++blitterRuns;
    if (const char* refusal = EmuRunBlitter(blitterRegs, UpperBlock())) Refuse(refusal);
}

void Present() {
    const uint32_t address = (uint32_t{videoRegs[V_ADDR2_HI / 2]} << 16) | videoRegs[V_ADDR2_LO / 2];
    const uint32_t bytes = EMU_FRAME_WIDTH * EMU_FRAME_HEIGHT * 2;
    const uint8_t* frame = UpperRange(address, bytes, bytes, 1);
    if (!frame) {
        StandInMessage("display address 0x%08x outside upper memory", address);
        return;
    }
    EmuShowFrame(reinterpret_cast<const uint16_t*>(frame));
}

}  // namespace

int DeviceOpen(const char* path) {
    if (std::strcmp(path, "/dev/mem") == 0) return MEM_FD;
    if (std::strcmp(path, "/dev/mmuhack") == 0) return MMUHACK_FD;
    return -1;
}

void DeviceClose(int) {}

void* DeviceMap(int fd, uint32_t physical, uint32_t length) {
    if (fd != MEM_FD || length == 0) return nullptr;
    if (failMapAt != 0 && physical == failMapAt) {
        failMapAt = 0;
        return nullptr;
    }
    if (physical == EMU_VIDEO_PHYSICAL && length <= VIDEO_SIZE) return videoRegs;
    if (physical == EMU_BLITTER_PHYSICAL && length <= BLITTER_SIZE) return blitterRegs;
    return UpperRange(physical, length, length, 1);
}

int DeviceRunCommand(const char* command) {
    // Loading kernel modules is never done on a development machine.
    StandInMessage("not running \"%s\"", command);
    return -1;
}

uint16_t DeviceRead16(const void* block, uint32_t offset) {
    if (block == videoRegs) {
        if (offset >= VIDEO_SIZE) return 0;
        if (offset == V_STATUS) {
            // The vertical-sync bit changes at every look, so both halves of
            // a wait for the sync edge end at once.
            vsyncHigh = !vsyncHigh;
            return static_cast<uint16_t>((videoRegs[offset / 2] & ~STATUS_VSYNC) | (vsyncHigh ? STATUS_VSYNC : 0u));
        }
        return videoRegs[offset / 2];
    }
    uint16_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, 2);
    return v;
}

void DeviceWrite16(void* block, uint32_t offset, uint16_t value) {
    if (block == videoRegs) {
        if (offset >= VIDEO_SIZE) return;
        videoRegs[offset / 2] = value;
        Log(EMU_VIDEO_PHYSICAL, offset, value);
        if (offset == V_ADDR2_HI) Present();
        return;
    }
    std::memcpy(static_cast<uint8_t*>(block) + offset, &value, 2);
}

uint32_t DeviceRead32(const void* block, uint32_t offset) {
    if (block == blitterRegs) return offset < BLITTER_SIZE ? blitterRegs[offset / 4] : 0;
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(block) + offset, 4);
    return v;
}

void DeviceWrite32(void* block, uint32_t offset, uint32_t value) {
    if (block == blitterRegs) {
        if (offset >= BLITTER_SIZE) return;
        blitterRegs[offset / 4] = value;
        Log(EMU_BLITTER_PHYSICAL, offset, value);
        if (offset == EMU_BLITTER_START && (value & EMU_BLITTER_BUSY)) {
            RunBlitter();
            blitterRegs[EMU_BLITTER_START / 4] = 0;
        }
        return;
    }
    std::memcpy(static_cast<uint8_t*>(block) + offset, &value, 4);
}

void DevicePause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void EmuFailNextMap(uint32_t physical) { failMapAt = physical; }
void EmuClearRegisterLog() { logCount = 0; }
int EmuRegisterLogCount() { return logCount; }
const EmuRegisterWrite* EmuRegisterLog() { return logEntries; }
uint16_t EmuVideoRegister(uint32_t offset) { return offset < VIDEO_SIZE ? videoRegs[offset / 2] : 0; }
uint32_t EmuBlitterRegister(uint32_t offset) { return offset < BLITTER_SIZE ? blitterRegs[offset / 4] : 0; }
int EmuBlitterFaults() { return blitterFaults; }
int EmuBlitterRuns() { return blitterRuns; }
void* EmuPhysicalToHost(uint32_t physical, uint32_t length) {
    return length ? UpperRange(physical, length, length, 1) : nullptr;
}
