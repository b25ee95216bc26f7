#include "platform/desktop/emu_blitter.h"

#include <cstring>

#include "platform/desktop/emu_control.h"

namespace {

// Blitter register offsets (bytes).
constexpr uint32_t B_DST_CTRL = 0x00, B_DST_ADDR = 0x04, B_DST_STRIDE = 0x08;
constexpr uint32_t B_SRC_CTRL = 0x0C, B_SRC_ADDR = 0x10, B_SRC_STRIDE = 0x14;
constexpr uint32_t B_FG = 0x24, B_SIZE = 0x2C, B_OP = 0x30;

// Bits of the control and operation registers that the emulation reads.
constexpr uint32_t CTRL_16BIT = 0x20;         // pixels are 16-bit
constexpr uint32_t CTRL_ODD_HALF = 0x10;      // the first pixel is the odd half-word of the aligned address
constexpr uint32_t CTRL_SOURCE_MEMORY = 0x80;  // source control: the source is in memory
constexpr uint32_t OP_COLOR_KEY = 0x800;       // skip source pixels equal to the key in the high half
constexpr uint32_t OP_ROP_MASK = 0xFF;
constexpr uint32_t ROP_PATTERN = 0xF0;      // fill with the foreground colour
constexpr uint32_t ROP_SOURCE = 0xCC;       // copy the source
constexpr uint32_t ROP_DESTINATION = 0xAA;  // leave the destination as it is

uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// A colour-keyed row. Each destination pixel is written back, with its own
// value where the source holds the key: a loop without a branch, which the
// compiler does many pixels at a time when the rows do not overlap and pixel
// by pixel, in the same order as before, when they do. Text and sprites are
// keyed copies, so this is most of the blitter's work on a busy screen.
void CopyKeyedRow(uint8_t* d, const uint8_t* s, uint32_t w, uint16_t key) {
    for (uint32_t x = 0; x < w; ++x) {
        const uint16_t source = Load16(s + x * 2);
        const uint16_t pixel = source != key ? source : Load16(d + x * 2);
        std::memcpy(d + x * 2, &pixel, 2);
    }
}

}  // namespace

uint8_t* EmuUpperRange(uint8_t* upper, uint32_t address, uint32_t stride, uint32_t rowBytes, uint32_t rows) {
    const uint64_t first = address;
    const uint64_t end = first + static_cast<uint64_t>(rows - 1) * stride + rowBytes;
    if (!upper || first < EMU_UPPER_PHYSICAL || end > uint64_t{EMU_UPPER_PHYSICAL} + EMU_UPPER_SIZE)
        return nullptr;
    return upper + (first - EMU_UPPER_PHYSICAL);
}

// The raster operations the engine uses are pattern fill, source copy
// (optionally skipping the colour key) and "leave the destination", all on
// 16-bit pixels.
const char* EmuRunBlitter(const uint32_t registers[EMU_BLITTER_REGISTER_COUNT], uint8_t* upper) {
    const uint32_t op = registers[B_OP / 4];
    const uint32_t rop = op & OP_ROP_MASK;
    const uint32_t w = registers[B_SIZE / 4] & 0xFFFF;
    const uint32_t h = registers[B_SIZE / 4] >> 16;
    if (rop == ROP_DESTINATION || w == 0 || h == 0) return nullptr;
    if (rop != ROP_PATTERN && rop != ROP_SOURCE) return "unknown raster operation";
    if (!(registers[B_DST_CTRL / 4] & CTRL_16BIT)) return "destination is not 16-bit";

    // Addresses are 4-byte aligned; a pixel on an odd half-word is marked
    // in the control register instead.
    const uint32_t dstAddr = registers[B_DST_ADDR / 4] + ((registers[B_DST_CTRL / 4] & CTRL_ODD_HALF) ? 2 : 0);
    const uint32_t dstStride = registers[B_DST_STRIDE / 4];
    uint8_t* dst = EmuUpperRange(upper, dstAddr, dstStride, w * 2, h);
    if (!dst) return "destination outside upper memory";

    if (rop == ROP_PATTERN) {
        const uint16_t colour = static_cast<uint16_t>(registers[B_FG / 4]);
        for (uint32_t y = 0; y < h; ++y) {
            uint8_t* row = dst + static_cast<size_t>(y) * dstStride;
            for (uint32_t x = 0; x < w; ++x) std::memcpy(row + x * 2, &colour, 2);
        }
        return nullptr;
    }

    const uint32_t srcCtrl = registers[B_SRC_CTRL / 4];
    if (!(srcCtrl & CTRL_SOURCE_MEMORY)) return "copy without a source in memory";
    const uint32_t srcAddr = registers[B_SRC_ADDR / 4] + ((srcCtrl & CTRL_ODD_HALF) ? 2 : 0);
    const uint32_t srcStride = registers[B_SRC_STRIDE / 4];
    const uint8_t* src = EmuUpperRange(upper, srcAddr, srcStride, w * 2, h);
    if (!src) return "source outside upper memory";

    const bool keyed = (op & OP_COLOR_KEY) != 0;
    const uint16_t key = static_cast<uint16_t>(op >> 16);
    for (uint32_t y = 0; y < h; ++y) {
        uint8_t* d = dst + static_cast<size_t>(y) * dstStride;
        const uint8_t* s = src + static_cast<size_t>(y) * srcStride;
        if (keyed)
            CopyKeyedRow(d, s, w, key);
        else
            std::memmove(d, s, w * 2);
    }
    return nullptr;
}
