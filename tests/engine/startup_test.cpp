// The engine start-up and shutdown, run in child processes: the start-up
// registers the program end as an exit handler, which must never run in the
// test program itself.
#include "engine/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "support/child_check.h"
#include "core/packrell.h"
#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "input_sound/input_device.h"
#include "input_sound/sound_device.h"
#include "net/network_session.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_process_control.h"
#include "support/allocation_meter.h"
#include "support/program_end_expect.h"
#include "scene3d/spectrel3d.h"
#include "support/test_folder.h"

namespace {

class StartupDeathTest : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        program_ = folder_ + "/prog.gpe";
    }
    // In the child: the program seems to run from the test's folder, and
    // its standard output goes where the death test reads.
    void PrepareChild() const {
        EmuSetReadLink(EMU_LINK_FIXED, program_.c_str());
        std::fflush(stdout);
        dup2(2, 1);
    }
    std::string program_;
};

// "Loading..." in the built-in 8 x 8 font at (120, 116) of a black frame,
// pixel for pixel, and nothing else lit.
bool LoadingTextShown() {
    const uint16_t* frame = EmuPresentedFrame();
    if (!frame) return false;
    const FontRecord& font = graphicsDevice->fonts[0];
    if (font.cellWidth != 8 || font.cellHeight != 8) return false;
    const char* text = "Loading...";
    int lit = 0;
    for (int i = 0; text[i]; ++i) {
        const ImageRecord& glyph = font.glyphs[static_cast<unsigned char>(text[i]) % font.glyphCount];
        for (int gy = 0; gy < glyph.height; ++gy)
            for (int gx = 0; gx < glyph.width; ++gx) {
                uint16_t expected = glyph.pixels[gy * glyph.width + gx];
                if (glyph.keyEnabled && expected == glyph.key) expected = 0;
                if (frame[(116 + gy) * EMU_FRAME_WIDTH + 120 + 8 * i + gx] != expected) return false;
                lit += expected != 0;
            }
    }
    int litInFrame = 0;
    for (int p = 0; p < EMU_FRAME_WIDTH * EMU_FRAME_HEIGHT; ++p) litInFrame += frame[p] != 0;
    return lit > 0 && lit == litInFrame;
}

std::string CurrentDirectory() {
    char cwd[4096];
    return getcwd(cwd, sizeof cwd) ? cwd : "";
}

}  // namespace

TEST_F(StartupDeathTest, StartsEveryDeviceInTheProgramsFolderAndShowsLoading) {
    const std::string expected = "Got blitter at: .*get pid\nread link\nexepath via /proc/ = " +
                                 program_ + "\nchdir\\(\"" + folder_ + "\"\\) = 1\n.*Init OK\nshutdown\n";
    EXPECT_EXIT(
        {
            PrepareChild();
            EXPECT_EQ(EngineStartup(nullptr, 0, "", 0, "qor"), 0);
            CHILD_CHECK(graphicsDevice && graphicsDevice->ready == 1);
            CHILD_CHECK(inputDevice && soundDevice && soundSlots && networkSession && device3D);
            CHILD_CHECK(device3D->device2D == graphicsDevice);
            CHILD_CHECK(applicationName.EqualsCString("qor") == 1.0);
            CHILD_CHECK(CurrentDirectory() == folder_);
            CHILD_CHECK(graphicsDevice->fullScreen == 1);   // displayModeFlag 1
            CHILD_CHECK(inputDevice->pointerVisible == 0);  // inputFlags 1
            CHILD_CHECK(inputDevice->joystickCount == 1);
            CHILD_CHECK(musicArchive && resourceArchive && musicArchive->enabled && resourceArchive->enabled);
            CHILD_CHECK(networkSession->nextPlayerId == 101 && networkSession->requestPlayerId == -1);
            CHILD_CHECK(networkSession->listenSocket == -1 && networkSession->connectionSocket == -1);
            CHILD_CHECK(networkSession->stopRequested == 1 && networkSession->threadRunning == 0);
            CHILD_CHECK(networkSession->localPlayers.count == 0 && networkSession->incoming.head == nullptr);
            CHILD_CHECK(currentFont == 0);
            CHILD_CHECK(LoadingTextShown());
            // The timer counts from the end of the start-up.
            CHILD_CHECK(GetTimer() >= 0.0 && GetTimer() < 1000.0);
            CHILD_CHECK(pauseOffsetMs == currentFrameMs && currentFrameMs == previousFrameMs);
            EndProgram();
        },
        ::testing::ExitedWithCode(0), EndsOnce(expected));
}

// With no memory for the 2D device the start-up says so, starts nothing
// else and fails, and the programs end with status 1 (demo3d's main returns
// EXIT_FAILURE; qor's start is tried in the game's tests). The device holds
// a record of every sprite slot, in two tables of 65,536: a heap without
// room for both, or for less, refuses it at some point of its making.
TEST_F(StartupDeathTest, NoMemoryForThe2DDeviceIsReportedAndNothingStarts) {
    const size_t slotRecords = SPRITE_SLOT_COUNT * (sizeof(ImageRecord) + sizeof(ImageInfo));
    for (const size_t cap : {size_t{0}, slotRecords / 2, slotRecords - 1}) {
        EXPECT_EXIT(
            {
                PrepareChild();
                int started;
                {
                    AllocationMeter meter(cap);
                    started = EngineStartup(nullptr, 0, "", 0, "demo3d");
                }
                CHILD_CHECK(started == -1 && graphicsDevice == nullptr);
                CHILD_CHECK(!inputDevice && !soundDevice && !networkSession && !device3D);
                std::fflush(nullptr);
                std::exit(EXIT_FAILURE);
            },
            ::testing::ExitedWithCode(1),
            ::testing::Eq("demo3d: cannot open the screen: no memory for the 2D device\n"))
            << cap;
    }
}

TEST_F(StartupDeathTest, ShutdownReleasesInOrderAndASecondOneOnlyLogs) {
    EXPECT_EXIT(
        {
            PrepareChild();
            EngineStartup(nullptr, 0, "", 0, "qor");
            EngineShutdown();
            CHILD_CHECK(!graphicsDevice && !inputDevice && !soundSlots && !soundDevice && !networkSession);
            CHILD_CHECK(!musicArchive && !resourceArchive);
            CHILD_CHECK(device3D != nullptr);  // the 3D device is not released
            CHILD_CHECK(musicVolume == -1.0 && currentMusic == nullptr);
            EngineShutdown();
            std::fflush(nullptr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "Init OK\nshutdown\nshutdown\n$");
}

TEST_F(StartupDeathTest, FailedScreenOpeningStopsTheStartUp) {
    EXPECT_EXIT(
        {
            PrepareChild();
            EmuFailNextMap(EMU_VIDEO_PHYSICAL);
            EngineStartup(nullptr, 0, "", 0, "qor");
            CHILD_CHECK(graphicsDevice && graphicsDevice->ready == 0);
            CHILD_CHECK(!inputDevice && !soundDevice && !networkSession && !device3D);
            PresentFrame();  // safe without a screen
            EndProgram();
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::Not(::testing::HasSubstr("Init OK")), EndsOnce("shutdown\n.*exit\n$")));
}

TEST_F(StartupDeathTest, ChosenSeedMakesTheRandomNumbersRepeatable) {
    EXPECT_EXIT(
        {
            PrepareChild();
            setenv("QOR_SEED", "12345", 1);
            EngineStartup(nullptr, 0, "", 0, "qor");
            const IsaacState afterStartup = randomGenerator;
            randomGenerator = IsaacState{};  // as at program start
            SeedRandom(12345);
            CHILD_CHECK(std::memcmp(&afterStartup, &randomGenerator, sizeof afterStartup) == 0);
            std::fflush(nullptr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "Init OK\n");
}

TEST_F(StartupDeathTest, SeedComesFromTheWallClockNotASaturatedValue) {
    EXPECT_EXIT(
        {
            PrepareChild();
            unsetenv("QOR_SEED");
            EngineStartup(nullptr, 0, "", 0, "qor");
            const IsaacState afterStartup = randomGenerator;
            randomGenerator = IsaacState{};
            SeedRandom(2147483647u);
            CHILD_CHECK(std::memcmp(&afterStartup, &randomGenerator, sizeof afterStartup) != 0);
            // The device's clock starts with the device, not in 1970.
            CHILD_CHECK(graphicsDevice->ClockMs() < 60000.0);
            std::fflush(nullptr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "Init OK\n");
}

TEST_F(StartupDeathTest, PointerIsVisibleWhenInputFlagsAreZeroAndWindowedWithoutDisplayMode) {
    EXPECT_EXIT(
        {
            PrepareChild();
            inputFlags = 0;
            displayModeFlag = 0;
            EngineStartup(nullptr, 0, "", 0, "qor");
            CHILD_CHECK(inputDevice->pointerVisible == 1);
            CHILD_CHECK(graphicsDevice->fullScreen == 0);
            std::fflush(nullptr);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "Init OK\n");
}

namespace {
void ReadPastTheData() {
    static DataList empty = {nullptr, 0, 0};
    RestoreData(empty);
    double value = 0;
    ReadDataNumber(value);  // error 20
}
}  // namespace

TEST_F(StartupDeathTest, RunTimeErrorAfterTheStartUpEndsThroughTheShutdownOnce) {
    EXPECT_EXIT(
        {
            PrepareChild();
            debugMode = 1;
            EngineStartup(nullptr, 0, "", 0, "qor");
            SetSourcePosition(2, 31);
            ReadPastTheData();
            CHILD_CHECK(false);
        },
        ::testing::ExitedWithCode(0),
        EndsOnce("Init OK\nshutdown\n-End On Line\n20\n30\n31\n2\nget pid\n.*\nexit\n(Cleaning up...)?$"));
}
