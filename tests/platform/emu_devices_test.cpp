// The desktop stand-in for "/dev/mem": upper memory, video registers and the
// software blitter, driven through the same calls the engine uses.
#include "platform/device_io.h"
#include "platform/desktop/emu_control.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <png.h>

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/test_folder.h"

namespace {

// A physical address inside upper memory; the map test maps 153600 bytes from it, which is one 320
// x 240 frame of 16-bit pixels.
constexpr uint32_t FRAME = 0x3101000;

struct Devices {
    int fd = DeviceOpen("/dev/mem");
    void* regs = DeviceMap(fd, EMU_VIDEO_PHYSICAL, 0x10000);
    void* blit = DeviceMap(fd, EMU_BLITTER_PHYSICAL, 0x100);
    uint16_t* Pixels(uint32_t physical, uint32_t count) {
        return static_cast<uint16_t*>(EmuPhysicalToHost(physical, count * 2));
    }
    // Writes the registers of one 16-bit operation and starts it.
    void Run(uint32_t dst, uint32_t dstStride, uint32_t src, uint32_t srcStride, int w, int h, uint32_t op,
             uint32_t srcCtrl = 0x1A0, uint32_t colour = 0) {
        // Bit 1 of the byte address marks a pixel at odd x, which the control word carries as
        // 0x10, while the address register takes the address rounded down to four bytes. For
        // example, dst 0x2100002 writes control 0x30 and address 0x2100000. The source pair at
        // 0x0C and 0x10 follows the same rule.
        DeviceWrite32(blit, 0x00, 0x20 | (dst & 2 ? 0x10 : 0));
        DeviceWrite32(blit, 0x04, dst & ~3u);
        DeviceWrite32(blit, 0x08, dstStride);
        DeviceWrite32(blit, 0x0C, srcCtrl | (src & 2 ? 0x10 : 0));
        DeviceWrite32(blit, 0x10, src & ~3u);
        DeviceWrite32(blit, 0x14, srcStride);
        DeviceWrite32(blit, 0x24, colour);
        // Width goes in the low half and height in the high half: w 3, h 2 writes 0x00020003.
        DeviceWrite32(blit, 0x2C, static_cast<uint32_t>(w) | static_cast<uint32_t>(h) << 16);
        DeviceWrite32(blit, 0x30, op);
        // Writing 1 here starts the operation, so this write must come after all the others.
        DeviceWrite32(blit, 0x34, 1);
    }
};

TEST(EmuDevices, OpensOnlyTheConsolesDevicesAndMapsKnownRanges) {
    EXPECT_GE(DeviceOpen("/dev/mem"), 0);
    EXPECT_LT(DeviceOpen("/dev/sda"), 0);
    Devices d;
    ASSERT_NE(d.regs, nullptr);
    ASSERT_NE(d.blit, nullptr);
    // Maps the whole 32 MiB window from 0x2000000. The smaller frame map must land inside this
    // block.
    uint8_t* window = static_cast<uint8_t*>(DeviceMap(d.fd, 0x2000000, 0x2000000));
    uint8_t* frame = static_cast<uint8_t*>(DeviceMap(d.fd, FRAME, 153600));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(frame, window + (FRAME - 0x2000000));  // one block, physical addresses agree
    // A range that runs past 0x40000000 is refused, as are a range below the window and a bad
    // descriptor.
    EXPECT_EQ(DeviceMap(d.fd, 0x3FFFF000, 0x2000), nullptr);
    EXPECT_EQ(DeviceMap(d.fd, 0x1000000, 16), nullptr);
    EXPECT_EQ(DeviceMap(-1, 0x2000000, 16), nullptr);
    EmuFailNextMap(EMU_BLITTER_PHYSICAL);
    EXPECT_EQ(DeviceMap(d.fd, EMU_BLITTER_PHYSICAL, 0x100), nullptr);
    EXPECT_EQ(DeviceMap(d.fd, EMU_BLITTER_PHYSICAL, 0x100), d.blit);  // only the next one fails
    EXPECT_EQ(DeviceRunCommand("/sbin/insmod mmuhack.o"), -1);
}

TEST(EmuDevices, RegistersReadBackAndVsyncToggles) {
    Devices d;
    DeviceWrite16(d.regs, 0x0910, 0x5904);
    EXPECT_EQ(DeviceRead16(d.regs, 0x0910), 0x5904);
    DeviceWrite32(d.blit, 0x08, 640);
    EXPECT_EQ(DeviceRead32(d.blit, 0x08), 640u);
    // Bit 0x10 of register 0x1182 flips between two back-to-back reads, so a loop waiting on it
    // always ends.
    const bool first = DeviceRead16(d.regs, 0x1182) & 0x10;
    EXPECT_NE(first, static_cast<bool>(DeviceRead16(d.regs, 0x1182) & 0x10));
    // Bit 0 of 0x34, the bit Run writes to start an operation, reads as 0.
    EXPECT_EQ(DeviceRead32(d.blit, 0x34) & 1, 0u);
}

TEST(EmuDevices, BlitterFillsCopiesAndSkipsTheKey) {
    Devices d;
    const uint32_t dst = 0x2100000, src = 0x2200000;
    uint16_t* out = d.Pixels(dst, 64);
    uint16_t* in = d.Pixels(src, 64);
    for (int i = 0; i < 64; ++i) out[i] = 0x1111;
    // Every third source pixel (0, 3, 6, ...) is the key colour 0xF810, and the others are 0x100 +
    // i. So in[0..3] is F810, 101, 102, F810.
    for (int i = 0; i < 16; ++i) in[i] = static_cast<uint16_t>(i % 3 == 0 ? 0xF810 : 0x100 + i);

    // With no source (srcCtrl 0), the fill covers pixels 1 to 3 and, 16 bytes on, pixels 9 to 11.
    // Pixel 17 would be a third row, so it stays 0x1111.
    d.Run(dst + 2, 16, 0, 0, 3, 2, 0x7F0, 0, 0xABCD);  // 3 x 2 fill at odd x, rows 8 pixels apart
    EXPECT_EQ(out[0], 0x1111);
    EXPECT_EQ(out[1], 0xABCD);
    EXPECT_EQ(out[3], 0xABCD);
    EXPECT_EQ(out[4], 0x1111);
    EXPECT_EQ(out[9], 0xABCD);
    EXPECT_EQ(out[17], 0x1111);

    for (int i = 0; i < 64; ++i) out[i] = 0x1111;
    // Byte offset 32 is pixel 16: in[0..3] lands in out[16..19].
    d.Run(dst + 32, 16, src, 8, 4, 1, 0x7CC);  // plain copy, one row
    EXPECT_EQ(out[16], 0xF810);
    EXPECT_EQ(out[17], 0x101);
    // The key sits in the high half of the operation word. in[0] and in[3] equal it and are
    // skipped, so out[32] and out[35] keep 0x1111.
    d.Run(dst + 64, 16, src, 8, 4, 1, (0xF810u << 16) | 0xFCC);  // keyed copy
    EXPECT_EQ(out[32], 0x1111);
    EXPECT_EQ(out[33], 0x101);
    EXPECT_EQ(out[34], 0x102);
    EXPECT_EQ(out[35], 0x1111);
}

TEST(EmuDevices, BlitterRefusesRangesOutsideUpperMemoryAndUnknownOperations) {
    Devices d;
    struct Case {
        const char* what;
        uint32_t dst, dstStride, src;
        int w, h;
        uint32_t op, srcCtrl;
    };
    // Each case must add exactly one fault. For example, 0x3FFFFF00 plus 200 pixels (400 bytes)
    // crosses 0x40000000, and 200 rows of 640 bytes from 0x3FFF0000 cross it as well.
    const Case cases[] = {
        {"destination past the end", 0x3FFFFF00, 640, 0x2000000, 200, 1, 0x7CC, 0x1A0},
        {"destination rows past the end", 0x3FFF0000, 640, 0x2000000, 4, 200, 0x7F0, 0},
        {"destination below the window", 0x1FFFFF00, 640, 0x2000000, 4, 1, 0x7F0, 0},
        {"source outside", 0x2000000, 640, 0x0000100, 4, 1, 0x7CC, 0x1A0},
        {"copy without source", 0x2000000, 640, 0x2001000, 4, 1, 0x7CC, 0},
        {"unknown raster operation", 0x2000000, 640, 0x2001000, 4, 1, 0x755, 0x1A0},
    };
    for (const Case& c : cases) {
        const int before = EmuBlitterFaults();
        d.Run(c.dst, c.dstStride, c.src, 640, c.w, c.h, c.op, c.srcCtrl);
        EXPECT_EQ(EmuBlitterFaults(), before + 1) << c.what;
    }
    const int before = EmuBlitterFaults();
    // Operation 0x7AA counts no fault, unlike the refused cases above.
    d.Run(0x2000000, 640, 0x2001000, 640, 4, 1, 0x7AA);  // settling: leaves memory alone
    EXPECT_EQ(EmuBlitterFaults(), before);
}

TEST(EmuDevices, RegisterWritesAreLogged) {
    Devices d;
    // Clearing first leaves only this test's writes in the log, in the order they were made.
    EmuClearRegisterLog();
    DeviceWrite16(d.regs, 0x0904, 0x0400);
    DeviceWrite32(d.blit, 0x30, 0x7CC);
    ASSERT_EQ(EmuRegisterLogCount(), 2);
    EXPECT_EQ(EmuRegisterLog()[0].block, EMU_VIDEO_PHYSICAL);
    EXPECT_EQ(EmuRegisterLog()[0].offset, 0x0904u);
    EXPECT_EQ(EmuRegisterLog()[1].block, EMU_BLITTER_PHYSICAL);
    EXPECT_EQ(EmuRegisterLog()[1].value, 0x7CCu);
}

// Returns an empty vector when the file cannot be opened, and leaves w and h unchanged in that
// case.
std::vector<uint8_t> ReadPngRgb(const std::string& path, int* w, int* h) {
    std::vector<uint8_t> rgb;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return rgb;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value, which skips the reading.
    // The struct is still freed and the file closed below, and the vector keeps whatever was read
    // by then.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        *w = static_cast<int>(png_get_image_width(png, info));
        *h = static_cast<int>(png_get_image_height(png, info));
        // Sized for three bytes a pixel, and each row is read straight into its place. This
        // assumes an 8-bit RGB image.
        rgb.resize(static_cast<size_t>(*w) * *h * 3);
        for (int y = 0; y < *h; ++y) png_read_row(png, rgb.data() + static_cast<size_t>(y) * *w * 3, nullptr);
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return rgb;
}

// Presents the next frame with QOR_DUMP_DIR naming `dir`, which is cleared
// afterwards: whether the frame was written there whole.
bool NextFrameIsDumpedWhole(Devices& d, const std::string& dir) {
    // Must be set before the write that presents, because the dump folder is taken from it at that
    // moment.
    setenv("QOR_DUMP_DIR", dir.c_str(), 1);
    char name[64];
    // The next frame gets the present count plus one, zero-padded to five digits: count 4 gives
    // /frame_00005.png.
    std::snprintf(name, sizeof name, "/frame_%05d.png", EmuPresentCount() + 1);
    // This write presents only after the low half of the address (0x2912) has been written
    // earlier, as both callers do.
    DeviceWrite16(d.regs, 0x2914, 0x0338);
    unsetenv("QOR_DUMP_DIR");
    int w = 0, h = 0;
    ReadPngRgb(dir + name, &w, &h);
    // The image counts as whole only if its size could be read back as 320 x 240. A missing file
    // leaves w and h at 0.
    return w == 320 && h == 240;
}

TEST(EmuDisplay, WritingTheDisplayAddressPresentsAndDumpsTheFrame) {
    const std::string dir = testing::TempDir() + "qor_emu_dump/";
    mkdir(dir.c_str(), 0755);
    setenv("QOR_DUMP_DIR", dir.c_str(), 1);
    setenv("QOR_HEADLESS", "1", 1);
    Devices d;
    // This is the address that 0x2912 = 0x1000 and 0x2914 = 0x0338 form: 0x0338 << 16 | 0x1000 =
    // 0x3381000.
    uint16_t* frame = d.Pixels(0x3381000, 320 * 240);
    for (int i = 0; i < 320 * 240; ++i) frame[i] = 0;
    frame[0] = 0xF800;               // red
    frame[320 * 239 + 319] = 0x07FF;  // cyan
    const int count = EmuPresentCount();
    DeviceWrite16(d.regs, 0x2912, 0x1000);
    EXPECT_EQ(EmuPresentCount(), count);  // the high half completes the address
    DeviceWrite16(d.regs, 0x2914, 0x0338);
    unsetenv("QOR_DUMP_DIR");
    ASSERT_EQ(EmuPresentCount(), count + 1);
    EXPECT_EQ(EmuPresentedAddress(), 0x3381000u);
    EXPECT_EQ(EmuPresentedFrame()[0], 0xF800);

    char name[64];
    std::snprintf(name, sizeof name, "/frame_%05d.png", count + 1);
    int w = 0, h = 0;
    const std::vector<uint8_t> rgb = ReadPngRgb(dir + name, &w, &h);
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // RGB 565 is widened by shifting each field to the top of its byte. Red 0xF800 gives 0xF8, 0,
    // 0.
    EXPECT_EQ(rgb[0], 0xF8);
    EXPECT_EQ(rgb[1], 0);
    const size_t last = (320u * 240u - 1) * 3;
    // Cyan 0x07FF has green 0x3F, giving 0xFC, and blue 0x1F, giving 0xF8.
    EXPECT_EQ(rgb[last + 0], 0);
    EXPECT_EQ(rgb[last + 1], 0xFC);
    EXPECT_EQ(rgb[last + 2], 0xF8);
}

// A frame dump that cannot be finished, for want of memory for the
// encoder, is removed rather than left as a truncated picture; with the
// memory there the next frame is dumped whole.
TEST(EmuDisplay, ADumpThatCannotBeFinishedLeavesNoFile) {
    // This test is meaningful only where the meter can refuse C allocations, which is what libpng
    // and zlib make.
    if (!AllocationMeter::RefusesCRequests()) GTEST_SKIP() << "libpng's and zlib's requests are not refused here";
    const std::string dir = testing::TempDir() + "qor_emu_unfinished";
    mkdir(dir.c_str(), 0755);
    setenv("QOR_DUMP_DIR", dir.c_str(), 1);
    setenv("QOR_HEADLESS", "1", 1);
    Devices d;
    char name[64];
    std::snprintf(name, sizeof name, "/frame_%05d.png", EmuPresentCount() + 1);
    CapturedOutput err(stderr);
    {
        // With 64 KiB allowed, the encoder runs out partway through the frame. Leaving the scope
        // lifts the cap again.
        AllocationMeter meter(64 << 10);
        DeviceWrite16(d.regs, 0x2912, 0x1000);
        DeviceWrite16(d.regs, 0x2914, 0x0338);
    }
    EXPECT_THAT(err.Take(), ::testing::EndsWith("qor stand-in: cannot write " + dir + name + "\n"));
    struct stat info;
    // stat fails because the half-written file was removed.
    EXPECT_NE(stat((dir + name).c_str(), &info), 0);
    // Without the meter, the next frame is dumped whole into the same folder.
    EXPECT_TRUE(NextFrameIsDumpedWhole(d, dir));
}

// The dump folder is made at the first frame when it is missing; one that
// cannot be made is said once, and no frame is tried in it.
TEST(EmuDisplay, TheDumpFolderIsMadeOrSaidOnceToBeImpossible) {
    // A regular file: any folder below it cannot be made, and the failure is ENOTDIR.
    const std::string file = NewTestFile("not a folder");
    ASSERT_FALSE(file.empty());
    setenv("QOR_HEADLESS", "1", 1);
    Devices d;
    // The low half is written once, so each of the three writes below presents a frame.
    DeviceWrite16(d.regs, 0x2912, 0x1000);
    setenv("QOR_DUMP_DIR", (file + "/frames").c_str(), 1);
    {
        CapturedOutput err(stderr);
        // Three frames give one message, not three.
        for (int frame = 0; frame < 3; ++frame) DeviceWrite16(d.regs, 0x2914, 0x0338);
        EXPECT_EQ(err.Take(), "qor stand-in: cannot make the dump folder " + file + "/frames (" +
                                  std::strerror(ENOTDIR) + "); no frames are written\n");
    }
    // A fresh folder whose /frames subfolder is missing: it is made at the first frame.
    EXPECT_TRUE(NextFrameIsDumpedWhole(d, NewTestFolder("dump") + "/frames"));
}

}  // namespace
