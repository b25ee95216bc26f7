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

// Blitter register offsets (bytes).
constexpr uint32_t B_DST_CTRL = 0x00, B_DST_ADDR = 0x04, B_DST_STRIDE = 0x08;
constexpr uint32_t B_SRC_CTRL = 0x0C, B_SRC_ADDR = 0x10, B_SRC_STRIDE = 0x14;
constexpr uint32_t B_FG = 0x24, B_SIZE = 0x2C, B_OP = 0x30, B_START = 0x34;

// Bits of the control and operation registers that the emulation reads.
constexpr uint32_t CTRL_16BIT = 0x20;         // pixels are 16-bit
constexpr uint32_t CTRL_ODD_HALF = 0x10;      // the first pixel is the odd half-word of the aligned address
constexpr uint32_t CTRL_SOURCE_MEMORY = 0x80;  // source control: the source is in memory
constexpr uint32_t OP_COLOR_KEY = 0x800;       // skip source pixels equal to the key in the high half
constexpr uint32_t OP_ROP_MASK = 0xFF;
constexpr uint32_t ROP_PATTERN = 0xF0;      // fill with the foreground colour
constexpr uint32_t ROP_SOURCE = 0xCC;       // copy the source
constexpr uint32_t ROP_DESTINATION = 0xAA;  // leave the destination as it is
constexpr uint32_t START_RUN = 1;

constexpr uint32_t V_STATUS = 0x1182, V_ADDR2_LO = 0x2912, V_ADDR2_HI = 0x2914;
constexpr uint32_t STATUS_VSYNC = 0x10;

uint8_t* upper;  // the 32 MB block, made on first use and kept for the process
uint16_t videoRegs[VIDEO_SIZE / 2];
uint32_t blitterRegs[BLITTER_SIZE / 4];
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
// mapping): `rows` rows of `rowBytes` bytes, `stride` apart, from physical
// `address`; null when any byte would leave upper memory.
uint8_t* UpperRange(uint32_t address, uint32_t stride, uint32_t rowBytes, uint32_t rows) {
    uint64_t first = address;
    uint64_t end = first + static_cast<uint64_t>(rows - 1) * stride + rowBytes;
    if (first < EMU_UPPER_PHYSICAL || end > uint64_t{EMU_UPPER_PHYSICAL} + EMU_UPPER_SIZE)
        return nullptr;
    if (!UpperBlock()) return nullptr;
    return upper + (first - EMU_UPPER_PHYSICAL);
}

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// Runs the operation held in the blitter registers: the raster operations
// the engine uses are pattern fill, source copy (optionally skipping the
// colour key) and "leave the destination", all on 16-bit pixels.
void RunBlitter() {
    ++blitterRuns;
    const uint32_t op = blitterRegs[B_OP / 4];
    const uint32_t rop = op & OP_ROP_MASK;
    const uint32_t w = blitterRegs[B_SIZE / 4] & 0xFFFF;
    const uint32_t h = blitterRegs[B_SIZE / 4] >> 16;
    if (rop == ROP_DESTINATION || w == 0 || h == 0) return;
    if (rop != ROP_PATTERN && rop != ROP_SOURCE) return Refuse("unknown raster operation");
    if (!(blitterRegs[B_DST_CTRL / 4] & CTRL_16BIT)) return Refuse("destination is not 16-bit");

    // Addresses are 4-byte aligned; a pixel on an odd half-word is marked
    // in the control register instead.
    const uint32_t dstAddr = blitterRegs[B_DST_ADDR / 4] + ((blitterRegs[B_DST_CTRL / 4] & CTRL_ODD_HALF) ? 2 : 0);
    const uint32_t dstStride = blitterRegs[B_DST_STRIDE / 4];
    uint8_t* dst = UpperRange(dstAddr, dstStride, w * 2, h);
    if (!dst) return Refuse("destination outside upper memory");

    if (rop == ROP_PATTERN) {
        const uint16_t colour = static_cast<uint16_t>(blitterRegs[B_FG / 4]);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = dst + static_cast<size_t>(y) * dstStride;
            for (uint32_t x = 0; x < w; ++x) std::memcpy(row + x * 2, &colour, 2);
        }
        return;
    }

    const uint32_t srcCtrl = blitterRegs[B_SRC_CTRL / 4];
    if (!(srcCtrl & CTRL_SOURCE_MEMORY)) return Refuse("copy without a source in memory");
    const uint32_t srcAddr = blitterRegs[B_SRC_ADDR / 4] + ((srcCtrl & CTRL_ODD_HALF) ? 2 : 0);
    const uint32_t srcStride = blitterRegs[B_SRC_STRIDE / 4];
    const uint8_t* src = UpperRange(srcAddr, srcStride, w * 2, h);
    if (!src) return Refuse("source outside upper memory");

    const bool keyed = (op & OP_COLOR_KEY) != 0;
    const uint16_t key = static_cast<uint16_t>(op >> 16);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
        if (!keyed) {
            std::memmove(d, s, w * 2);
            continue;
        }
        for (uint32_t x = 0; x < w; ++x)
            if (Load16(s + x * 2) != key) std::memmove(d + x * 2, s + x * 2, 2);
    }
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
        if (offset == B_START && (value & START_RUN)) {
            RunBlitter();
            blitterRegs[B_START / 4] = 0;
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
