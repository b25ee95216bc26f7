// The console's process services and clocks: the menu program that replaces
// the process, the drive identity, the card's folder, the seed, the clocks
// and the sound output, each against the test's stand-ins.
#include "console_fixture.h"

#include <SDL_mixer.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/audio_io.h"
#include "platform/clock.h"
#include "platform/console/console_root.h"
#include "platform/extract_folder.h"
#include "platform/process.h"

namespace {

using ConsoleProcess = ConsoleTest;

// The menu program's stand-in is the system's shell under the menu's name:
// started without arguments it reads its commands from standard input, and
// there "$0" is the argument the program was started with. The commands
// record it and the folder it was started in.
TEST_F(ConsoleProcess, TheMenuProgramReplacesTheProcessWithItsArgument) {
    const std::string menu = folder_ + "/menu";
    ASSERT_EQ(mkdir(menu.c_str(), 0700), 0);
    ASSERT_EQ(symlink("/bin/sh", (menu + "/gp2xmenu").c_str()), 0);
    WriteFile("/record.sh", "printf '%s %s\\n' \"$0\" \"$PWD\" > '" + folder_ + "/started.txt'\n");

    std::fflush(nullptr);  // the child's buffers start empty
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(menu.c_str()) != 0 || !freopen(Path("/record.sh").c_str(), "r", stdin)) _exit(10);
        // Absent under this name: the call comes back.
        if (PlatformStartMenuProgram("gp2xmenu.pge", "gp2xmenu.gpe") != -1) _exit(11);
        PlatformStartMenuProgram("gp2xmenu", "gp2xmenu");
        _exit(12);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(ReadWholeFile(folder_ + "/started.txt"), "gp2xmenu " + menu + "\n");
}

// The console's own menu folder is looked for among the stand-ins, never on
// the machine that runs the test.
TEST_F(ConsoleProcess, TheSystemMenuFolderIsAmongTheStandIns) {
    const char* folder = "/usr/gp2x";
    char before[4096];
    ASSERT_NE(getcwd(before, sizeof before), nullptr);
    EXPECT_EQ(PlatformEnterSystemFolder(folder), -1);
    MakeFolders("/usr/gp2x/gp2xmenu");
    ASSERT_EQ(PlatformEnterSystemFolder(folder), 0);
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    char expected[4096];
    ASSERT_NE(realpath(Path(folder).c_str(), expected), nullptr);
    EXPECT_STREQ(now, expected);
    ASSERT_EQ(chdir(before), 0);
}

// Without the drive, or with a file in its place that answers no identity
// request, there is no identity block.
TEST_F(ConsoleProcess, DriveIdentityNeedsTheDrive) {
    uint8_t block[DRIVE_IDENTITY_SIZE];
    EXPECT_EQ(PlatformReadDriveIdentity(block), 0);
    WriteFile("/dev/hda", std::string(DRIVE_IDENTITY_SIZE, 'x'));
    EXPECT_EQ(PlatformReadDriveIdentity(block), 0);
}

TEST_F(ConsoleProcess, MembersAreExtractedOntoTheCard) {
    EXPECT_EQ(std::string(PlatformExtractionFolder()), std::string(ConsoleRoot()) + "/mnt/sd/");
}

// The console deals from the clock; its test build takes a test's seed.
TEST_F(ConsoleProcess, ATestBuildTakesTheSeedOfTheRun) {
    uint32_t seed = 0;
    ASSERT_EQ(setenv("QOR_SEED", "0x10002", 1), 0);
    EXPECT_EQ(PlatformSeedOverride(&seed), 1);
    EXPECT_EQ(seed, 0x10002u);
    ASSERT_EQ(setenv("QOR_SEED", "-5", 1), 0);
    EXPECT_EQ(PlatformSeedOverride(&seed), 0);
    ASSERT_EQ(unsetenv("QOR_SEED"), 0);
    EXPECT_EQ(PlatformSeedOverride(&seed), 0);
}

PlatformWallTime FixedTime() { return {1262304000, 250000}; }

TEST_F(ConsoleProcess, ClocksAreTheSystemsAndTheWallClockCanBeReplaced) {
    uint32_t last = PlatformTicksMs();
    for (int i = 0; i < 1000; ++i) {
        const uint32_t now = PlatformTicksMs();
        EXPECT_GE(now, last);
        last = now;
    }
    PlatformSetWallClockSource(FixedTime);
    EXPECT_EQ(PlatformWallClock().seconds, 1262304000);
    EXPECT_EQ(PlatformWallClock().microseconds, 250000);
    PlatformSetWallClockSource(nullptr);
    EXPECT_GT(PlatformWallClock().seconds, 1262304000);
    PlatformSleep(0);
    PlatformAwaitClock(1000.0);  // returns at once: the caller spins
}

// The mixer opens on SDL's audio (here the driver the environment names);
// the console's own device is found under the stand-ins.
TEST_F(ConsoleProcess, SoundOpensTheMixer) {
    ASSERT_EQ(unsetenv("AUDIODEV"), 0);
    ASSERT_EQ(AudioOpen(44100, AUDIO_S16LSB, 2, 256), 0) << Mix_GetError();
    int frequency = 0, channels = 0;
    uint16_t format = 0;
    EXPECT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1);
    EXPECT_EQ(frequency, 44100);
    EXPECT_EQ(channels, 2);
    AudioSync();
    AudioClose();
    EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
    ASSERT_NE(std::getenv("AUDIODEV"), nullptr);
    EXPECT_EQ(std::string(std::getenv("AUDIODEV")), std::string(ConsoleRoot()) + "/dev/dsp");
}

}  // namespace
