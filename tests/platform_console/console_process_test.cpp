// The console's process services and clocks: the menu program that replaces
// the process, the drive identity, the card's folder, the seed, the clocks
// and the sound output, each against the test's stand-ins.
#include "console_fixture.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include "platform/audio_io.h"
#include "platform/clock.h"
#include "platform/console/console_root.h"
#include "platform/device_io.h"
#include "platform/extract_folder.h"
#include "platform/input_io.h"
#include "platform/process.h"
#include "support/child_check.h"
#include "support/test_folder.h"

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
}

uint64_t SystemMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000 + static_cast<uint64_t>(now.tv_nsec) / 1000000;
}

// The millisecond clock counts from the program's start, not from the
// machine's: a program started afresh (the death test runs this program
// again) reads at most the time since this process asked for it.
TEST(ConsoleClock, CountsFromTheProgramsStart) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Set here, kept in the program started again, which runs this far too.
    ASSERT_EQ(setenv("QOR_TEST_STARTED_AFTER_MS", std::to_string(SystemMs()).c_str(), 0), 0);
    EXPECT_EXIT(
        {
            const uint32_t ticks = PlatformTicksMs();
            const uint64_t since = SystemMs() - std::strtoull(std::getenv("QOR_TEST_STARTED_AFTER_MS"), nullptr, 10);
            CHILD_CHECK(ticks <= since);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    unsetenv("QOR_TEST_STARTED_AFTER_MS");
}

volatile sig_atomic_t alarms = 0;
void CountAlarm(int) { alarms = alarms + 1; }

// A sleep lasts at least its time, also when signals keep arriving (a timer
// every millisecond, whatever the machine's load); a sleep of nothing comes
// back. A clock wait returns at once on the console, leaving the waiting to
// the caller's spin: a wait of an hour comes back within the hour.
TEST(ConsoleClock, SleepsLastTheirTimeAndClockWaitsLeaveTheWaitingToTheCaller) {
    struct sigaction count {};
    count.sa_handler = CountAlarm;  // without SA_RESTART: every alarm ends the system call
    struct sigaction saved {};
    ASSERT_EQ(sigaction(SIGALRM, &count, &saved), 0);
    const itimerval everyMs{{0, 1000}, {0, 1000}};
    ASSERT_EQ(setitimer(ITIMER_REAL, &everyMs, nullptr), 0);
    const uint32_t start = PlatformTicksMs();
    PlatformSleep(20000);
    const uint32_t slept = PlatformTicksMs() - start;
    const itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &saved, nullptr);
    EXPECT_GE(slept, 20u);
    EXPECT_GT(alarms, 0);
    PlatformSleep(0);

    const uint32_t before = PlatformTicksMs();
    PlatformAwaitClock(3600000.0);
    EXPECT_LT(PlatformTicksMs() - before, 3600000u);
}

// The sound tests start SDL afresh, as the program does: a driver chosen by
// an earlier test of this process would stay.
class ConsoleSound : public ConsoleTest {
protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        SDL_Quit();
        elsewhere_ = folder_ + "/elsewhere";
        ASSERT_EQ(mkdir(elsewhere_.c_str(), 0700), 0);
    }
    void TearDown() override {
        AudioClose();
        SDL_Quit();
        ConsoleTest::TearDown();
    }
    // The environment names a driver and, for every way SDL takes one, a
    // sound device outside the stand-ins.
    void ChooseInEnvironment(const char* driver) const {
        ASSERT_EQ(setenv("SDL_AUDIODRIVER", driver, 1), 0);
        ASSERT_EQ(setenv("AUDIODEV", (elsewhere_ + "/dsp").c_str(), 1), 0);
        ASSERT_EQ(setenv("SDL_PATH_DSP", (elsewhere_ + "/dsp").c_str(), 1), 0);
        ASSERT_EQ(setenv("SDL_DISKAUDIOFILE", (elsewhere_ + "/sound.raw").c_str(), 1), 0);
    }
    std::string elsewhere_;
};

// A test build plays on the stand-in "/dev/dsp" through the console's OSS
// driver, whatever driver and device the environment names, or on no device
// when the environment asks for SDL's dummy driver. A plain file is no OSS
// device, so only the dummy driver opens the mixer here.
TEST_F(ConsoleSound, TheSoundDeviceIsTheStandInWhateverTheEnvironmentSays) {
    WriteFile("/dev/dsp", "");
    struct Case {
        const char* environment;
        const char* driver;  // the driver SDL is given
        int opened;
    };
    const Case cases[] = {{"disk", "dsp", -1}, {"dsp", "dsp", -1}, {"dummy", "dummy", 0}};
    for (const Case& c : cases) {
        SDL_Quit();
        ChooseInEnvironment(c.environment);
        EXPECT_EQ(AudioOpen(44100, AUDIO_S16LSB, 2, 256), c.opened) << c.environment << ": " << Mix_GetError();
        ASSERT_NE(std::getenv("SDL_AUDIODRIVER"), nullptr);
        EXPECT_STREQ(std::getenv("SDL_AUDIODRIVER"), c.driver) << c.environment;
        ASSERT_NE(std::getenv("AUDIODEV"), nullptr);
        EXPECT_EQ(std::string(std::getenv("AUDIODEV")), std::string(ConsoleRoot()) + "/dev/dsp") << c.environment;
        EXPECT_EQ(std::getenv("SDL_PATH_DSP"), nullptr) << c.environment;
        EXPECT_FALSE(std::ifstream(elsewhere_ + "/sound.raw").good()) << c.environment;
        if (c.opened != 0) continue;
        int frequency = 0, channels = 0;
        uint16_t format = 0;
        EXPECT_EQ(Mix_QuerySpec(&frequency, &format, &channels), 1);
        EXPECT_EQ(frequency, 44100);
        EXPECT_EQ(channels, 2);
        AudioSync();
        AudioClose();
        EXPECT_EQ(Mix_QuerySpec(nullptr, nullptr, nullptr), 0);
    }
}

// SDL's OSS driver opens every character device at the device's path or at
// that path numbered: a node there (here the harmless /dev/null) is refused
// as every other device path refuses one, before SDL starts at all.
TEST_F(ConsoleSound, ADeviceNodeForTheSoundIsRefused) {
    MakeFolders("/dev/dsp");
    for (const char* node : {"/dev/dsp", "/dev/dsp7"}) {
        SDL_Quit();
        ChooseInEnvironment("dsp");
        ASSERT_EQ(symlink("/dev/null", Path(node).c_str()), 0);
        errno = 0;
        EXPECT_EQ(AudioOpen(44100, AUDIO_S16LSB, 2, 256), -1) << node;
        EXPECT_EQ(errno, EACCES) << node << ": " << Mix_GetError();
        EXPECT_EQ(SDL_WasInit(SDL_INIT_AUDIO), 0u) << node << ": " << Mix_GetError();
        ASSERT_EQ(unlink(Path(node).c_str()), 0);
    }
}

// Ends when `child` has ended, its status in *status; false (the child
// killed) when it is still there after `guardSeconds`, a bound that only a
// hang reaches. The child holds the write end of `pipe` until it ends.
bool EndsWithin(pid_t child, int pipe, int guardSeconds, int* status) {
    pollfd end{pipe, POLLIN, 0};
    char byte;
    bool ended = false;
    for (;;) {
        const int ready = poll(&end, 1, guardSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        ended = ready > 0 && read(pipe, &byte, 1) == 0;
        break;
    }
    if (!ended) kill(child, SIGKILL);
    waitpid(child, status, 0);
    return ended;
}

// SDL turns SIGINT and SIGTERM into quit events when it starts the audio,
// unless asked not to; nothing on the console reads them, so with the sound
// open the signals must still end the program.
TEST_F(ConsoleSound, QuitSignalsEndTheProgramWithTheSoundOpen) {
    constexpr int GUARD_SECONDS = 60;
    for (int quit : {SIGTERM, SIGINT}) {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            setenv("SDL_AUDIODRIVER", "dummy", 1);
            const char opened = AudioOpen(44100, AUDIO_S16LSB, 2, 256) == 0 ? 'y' : 'n';
            if (write(ready[1], &opened, 1) != 1) _exit(10);
            for (;;) pause();
        }
        close(ready[1]);
        char opened = 0;
        ASSERT_EQ(read(ready[0], &opened, 1), 1);
        EXPECT_EQ(opened, 'y');
        ASSERT_EQ(kill(child, quit), 0);
        int status = 0;
        EXPECT_TRUE(EndsWithin(child, ready[0], GUARD_SECONDS, &status)) << strsignal(quit) << " was swallowed";
        close(ready[0]);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == quit) << strsignal(quit) << ": " << status;
    }
}

// A folder of stand-ins that leads to "/" would make every stand-in the
// machine's own file, device or program: each call refuses it. What such a
// root would reach here are files of this test outside the stand-ins.
TEST_F(ConsoleProcess, AFolderOfStandInsThatLeadsToTheMachinesRootIsRefused) {
    const std::string outside = NewTestFolder("outside");
    ASSERT_FALSE(outside.empty());
    const std::string file = outside + "/pointercal";
    std::ofstream(file) << "65536 0 0 0 65536 0 65536";
    const std::string program = outside + "/record.sh";
    std::ofstream(program) << "#!/bin/sh\n: > '" << outside << "/ran'\n";
    ASSERT_EQ(chmod(program.c_str(), 0700), 0);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);

    // The root leads back to this test's stand-ins whatever happens below.
    struct PointedAt {
        PointedAt(const std::string& target) { Point(target); }
        ~PointedAt() { Point(folder); }
        static void Point(const std::string& target) {
            const std::string root = ConsoleRoot();
            unlink((root + ".new").c_str());
            if (symlink(target.c_str(), (root + ".new").c_str()) == 0) rename((root + ".new").c_str(), root.c_str());
        }
        std::string folder;
    } pointed("/");
    pointed.folder = folder_;
    char resolved[4096];
    ASSERT_NE(realpath(ConsoleRoot(), resolved), nullptr);
    ASSERT_STREQ(resolved, "/");
    char text[64];
    EXPECT_EQ(InputReadSystemFile(file.c_str(), text, sizeof text), -1);
    const int fd = DeviceOpen(file.c_str());
    EXPECT_EQ(fd, -1);
    if (fd >= 0) close(fd);
    EXPECT_EQ(DeviceRunCommand(program.c_str()), -1);
    EXPECT_EQ(PlatformEnterSystemFolder(outside.c_str()), -1);
    EXPECT_STREQ(PlatformExtractionFolder(), "");
    ASSERT_EQ(setenv("SDL_AUDIODRIVER", "dummy", 1), 0);
    EXPECT_EQ(AudioOpen(44100, AUDIO_S16LSB, 2, 256), -1);
    AudioClose();
    ASSERT_EQ(chdir(cwd), 0);
    EXPECT_FALSE(std::ifstream(outside + "/ran").good());
}

}  // namespace
