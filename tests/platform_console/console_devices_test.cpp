// Upper memory, the video registers and the blitter on the stand-in for
// "/dev/mem": what the engine writes through its mappings lands at the
// console's physical addresses in the file, and the blitter and vertical
// sync, played by console_hardware from a process of its own, end the
// engine's busy polls as the chips do.
#include "console_fixture.h"

#include <unistd.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "engine/platform_query.h"
#include "graphics/screen.h"
#include "graphics/upper_memory.h"
#include "platform/device_io.h"
#include "platform/input_io.h"
#include "support/captured_output.h"

namespace {

constexpr uint32_t R_CLOCK_ENABLE_A = 0x0904, R_CLOCK_ENABLE_B = 0x090A, R_CPU_PLL = 0x0910;
constexpr uint32_t R_ADDR1_LO = 0x290E, R_ADDR1_HI = 0x2910, R_ADDR2_LO = 0x2912, R_ADDR2_HI = 0x2914;
constexpr uint32_t I2C_ADDRESS_REGISTER = 0xD04;

// The physical address of the frame the display registers name.
uint32_t Shown(uint16_t lo, uint16_t hi) { return uint32_t{hi} << 16 | lo; }

class ConsoleDevices : public ConsoleTest {
protected:
    // An open screen shuts upper memory down itself, at the program's end.
    void TearDown() override {
        if (!videoRegisters) ShutdownUpperMemory();
        ConsoleTest::TearDown();
    }

    uint16_t Video(uint32_t offset) const { return Memory16(VIDEO_PHYSICAL + offset); }

    // A pixel of the frame buffer at physical `frame`, as the file holds it.
    uint16_t Pixel(uint32_t frame, int x, int y) const {
        return Memory16(frame + static_cast<uint32_t>(y * SCREEN_WIDTH + x) * 2);
    }

    std::vector<uint16_t> RawFrame(int number) const {
        char name[64];
        std::snprintf(name, sizeof name, "/frames/frame_%05d.raw", number);
        const std::string bytes = ReadWholeFile(folder_ + name);
        std::vector<uint16_t> pixels(bytes.size() / 2);
        if (!bytes.empty()) std::memcpy(pixels.data(), bytes.data(), bytes.size());
        return pixels;
    }
};

TEST_F(ConsoleDevices, UpperBlocksLandAtTheirPhysicalAddressesInTheMemoryFile) {
    MakeMemory();
    WriteFile("/dev/mmuhack", "");
    ASSERT_EQ(InitUpperMemory(), 1);

    struct Case {
        uint32_t bytes;
        uint32_t physical;  // where first fit puts it, after the runs before it
    };
    // The second run would cross the reserved runs from block 0x4000 on, so
    // it starts after the last of them (block 0x5820); the third fits in
    // front of them again.
    const Case cases[] = {{12000 * 1024, 0x2000000}, {5000 * 1024, 0x3608000}, {3000, 0x2000000 + 12000 * 1024}};
    for (const Case& c : cases) {
        uint8_t* block = static_cast<uint8_t*>(UpperMalloc(c.bytes));
        ASSERT_NE(block, nullptr) << c.bytes;
        EXPECT_EQ(UpperToPhysical(block), c.physical) << c.bytes;
        const std::string pattern = "run of " + std::to_string(c.bytes) + " bytes";
        std::memcpy(block, pattern.data(), pattern.size());
        std::memcpy(block + c.bytes - 4, "end!", 4);
        EXPECT_EQ(ReadMemory(c.physical, static_cast<uint32_t>(pattern.size())), pattern);
        EXPECT_EQ(ReadMemory(c.physical + c.bytes - 4, 4), "end!");
    }
    EXPECT_FALSE(std::ifstream(Path("/insmod.log")).good());
}

// Without "/dev/mmuhack" the module is loaded with the console's own insmod
// (here a stand-in that records its arguments and makes the device), and
// the window is mapped either way.
TEST_F(ConsoleDevices, MissingMmuHackIsLoadedWithInsmod) {
    MakeMemory();
    WriteScript("/sbin/insmod", "echo \"$@\" > '" + Path("/insmod.log") + "'\n: > '" + Path("/dev/mmuhack") + "'\n");
    {
        CapturedOutput out;
        ASSERT_EQ(InitUpperMemory(), 1);
        EXPECT_EQ(out.Take().find("MMU hack failed"), std::string::npos);
    }
    EXPECT_EQ(ReadWholeFile(Path("/insmod.log")), "mmuhack.o\n");
    ShutdownUpperMemory();

    unlink(Path("/dev/mmuhack").c_str());
    unlink(Path("/sbin/insmod").c_str());
    CapturedOutput out;
    EXPECT_EQ(InitUpperMemory(), 1);
    EXPECT_NE(out.Take().find("MMU hack failed"), std::string::npos);
}

// A test build opens nothing but stand-ins: a device node in their place
// (here the harmless /dev/zero and /dev/null) is refused.
TEST_F(ConsoleDevices, ATestBuildRefusesDeviceNodes) {
    MakeFolders("/dev/mem");
    MakeFolders("/etc/pointercal");
    ASSERT_EQ(symlink("/dev/zero", Path("/dev/mem").c_str()), 0);
    ASSERT_EQ(symlink("/dev/null", Path("/dev/GPIO").c_str()), 0);
    ASSERT_EQ(symlink("/dev/zero", Path("/etc/pointercal").c_str()), 0);
    EXPECT_EQ(DeviceOpen("/dev/mem"), -1);
    EXPECT_EQ(InitUpperMemory(), 0);
    EXPECT_EQ(InputDeviceOpen("/dev/GPIO", false), -1);
    char text[16];
    EXPECT_EQ(InputReadSystemFile("/etc/pointercal", text, sizeof text), -1);
}

TEST_F(ConsoleDevices, VideoOpensFlipsAndDrawsThroughTheBlitter) {
    MakeMemory();
    WriteFile("/dev/mmuhack", "");
    MakeFolders("/frames/");
    StartHardware("--frames '" + Path("/frames") + "'");
    ASSERT_EQ(InitVideo(&screenSurface, SCREEN_WIDTH, SCREEN_HEIGHT), 1);

    EXPECT_EQ(Shown(Video(R_ADDR1_LO), Video(R_ADDR1_HI)), FRAME_BUFFER_A);
    EXPECT_EQ(Shown(Video(R_ADDR2_LO), Video(R_ADDR2_HI)), FRAME_BUFFER_A);
    EXPECT_EQ(Video(R_CPU_PLL), 0x5904);
    EXPECT_EQ(Video(R_CLOCK_ENABLE_B), 0xFFFF);
    EXPECT_EQ(Video(R_CLOCK_ENABLE_A) & 0x0400, 0x0400);
    EXPECT_EQ(UpperToPhysical(screenSurface.depth), UPPER_PHYSICAL_BASE);

    // A fill and a keyed copy from an upper-memory picture, both run by the
    // blitter into the back buffer (odd x: the half-word marked in control).
    FillScreenRect(&screenSurface, 11, 20, 30, 40, 0xF800);
    uint16_t* picture = static_cast<uint16_t*>(UpperMalloc(4 * 4 * 2));
    ASSERT_NE(picture, nullptr);
    for (int i = 0; i < 16; ++i) picture[i] = i == 5 ? 0x1234 : 0x07E0;
    BlitImageKeyed(UpperToPhysical(picture), 0, 0, 8, 101, 50, 4, 4, 0x1234);
    EXPECT_EQ(Pixel(FRAME_BUFFER_B, 11, 20), 0xF800);
    EXPECT_EQ(Pixel(FRAME_BUFFER_B, 40, 59), 0xF800);
    EXPECT_EQ(Pixel(FRAME_BUFFER_B, 10, 20), 0);
    EXPECT_EQ(Pixel(FRAME_BUFFER_B, 41, 20), 0);
    EXPECT_EQ(Pixel(FRAME_BUFFER_B, 101, 50), 0x07E0);
    EXPECT_EQ(Pixel(FRAME_BUFFER_B, 102, 51), 0);  // the key colour was skipped
    EXPECT_EQ(Pixel(FRAME_BUFFER_B, 104, 53), 0x07E0);

    // Each flip waits for the vertical sync and names the other buffer.
    FlipBuffers(&screenSurface);
    EXPECT_EQ(Shown(Video(R_ADDR2_LO), Video(R_ADDR2_HI)), FRAME_BUFFER_B);
    FlipBuffers(&screenSurface);
    EXPECT_EQ(Shown(Video(R_ADDR2_LO), Video(R_ADDR2_HI)), FRAME_BUFFER_A);
    EXPECT_EQ(Shown(Video(R_ADDR1_LO), Video(R_ADDR1_HI)), FRAME_BUFFER_A);  // set once at start

    // The serial bus is the same window: a silent bus gives the fallback.
    EXPECT_STREQ(GetPlatformInfo(EngineString("ID")).Chars(), "FA17ED");
    EXPECT_EQ(Video(I2C_ADDRESS_REGISTER), 0xA0);

    ASSERT_EQ(StopHardware(), 0) << HardwareLog();
    // The frames the display showed: the first buffer at the start, then the
    // drawn one, then the first again.
    const std::vector<uint16_t> start = RawFrame(1), drawn = RawFrame(2), again = RawFrame(3);
    ASSERT_EQ(drawn.size(), static_cast<size_t>(SCREEN_WIDTH * SCREEN_HEIGHT)) << HardwareLog();
    EXPECT_EQ(drawn[20 * SCREEN_WIDTH + 11], 0xF800);
    EXPECT_EQ(drawn[50 * SCREEN_WIDTH + 101], 0x07E0);
    EXPECT_EQ(start, std::vector<uint16_t>(SCREEN_WIDTH * SCREEN_HEIGHT, 0));
    EXPECT_EQ(again, start);
    EXPECT_TRUE(RawFrame(4).empty()) << HardwareLog();
}

}  // namespace
