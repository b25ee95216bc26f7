// The input stand-in: the devices it answers, the raw touch values it makes,
// the input script and the watchdog.
#include "platform/desktop/emu_input.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/desktop/emu_clock.h"
#include "platform/input_io.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

uint32_t ReadWord(int fd) {
    // Starts from a marker value, so a failed read returns that marker rather than 0.
    uint32_t word = 0xDEADBEEF;
    EXPECT_EQ(InputDeviceRead(fd, &word, 4), 4);
    return word;
}

struct RawTouch {
    uint16_t pressure, x, y;
};

// A touch event is 16 bytes, with pressure, x and y as 16-bit values at offsets 0, 2 and 4 in host
// byte order. They are copied out rather than cast.
RawTouch ReadTouch(int fd) {
    uint8_t event[16];
    EXPECT_EQ(InputDeviceRead(fd, event, 16), 16);
    RawTouch t;
    std::memcpy(&t.pressure, event, 2);
    std::memcpy(&t.x, event + 2, 2);
    std::memcpy(&t.y, event + 4, 2);
    return t;
}

class EmuInputTest : public ::testing::Test {
protected:
    // Script steps are timed in virtual time: exact, and the same on a
    // busy machine.
    void SetUp() override {
        // Virtual time must be on before the script runs, because its step times are counted in
        // it.
        EmuUseVirtualTime(true);
        EmuInputReset();
        EmuInputRunScript(NewTestFile("").c_str());
        gpio_ = InputDeviceOpen("/dev/GPIO", false);
        touch_ = InputDeviceOpen("/dev/touchscreen/wm97xx", true);
    }
    // Resetting first, then turning virtual time off, leaves the next test with real time and no
    // script state.
    void TearDown() override {
        EmuInputReset();
        EmuUseVirtualTime(false);
    }
    // The file is removed straight after running, and the steps still play afterwards.
    void Script(const std::string& text) {
        const std::string path = NewTestFile(text);
        EmuInputRunScript(path.c_str());
        std::remove(path.c_str());
    }
    int gpio_ = -1, touch_ = -1;
};

TEST_F(EmuInputTest, AnswersTheConsolesDevicesOnly) {
    EXPECT_GE(gpio_, 0);
    EXPECT_GE(touch_, 0);
    EXPECT_EQ(InputDeviceOpen("/dev/mem", false), -1);
    EXPECT_EQ(InputDeviceOpen("/dev/input/event0", true), -1);
    char buffer[16];
    EXPECT_EQ(InputDeviceRead(-1, buffer, 4), -1);
    // A descriptor that was never opened is refused the same way as -1.
    EXPECT_EQ(InputDeviceRead(12345, buffer, 4), -1);
    // An event must be read whole. Eight bytes of a sixteen-byte event are refused.
    EXPECT_EQ(InputDeviceRead(touch_, buffer, 8), -1);  // events come whole
    // Once the devices are marked absent, new opens fail, but the descriptors opened in SetUp
    // still read below.
    EmuInputSetPresent(false, false);
    EXPECT_EQ(InputDeviceOpen("/dev/GPIO", false), -1);
    EXPECT_EQ(InputDeviceOpen("/dev/touchscreen/wm97xx", true), -1);

    EmuInputSetButtons(0x1234);
    EXPECT_EQ(ReadWord(gpio_), 0x1234u);
    EXPECT_EQ(EmuInputButtonReads(), 1);
    EXPECT_FALSE(InputEndRequested());
    EmuInputRequestEnd();
    EXPECT_TRUE(InputEndRequested());
}

TEST_F(EmuInputTest, CalibrationTextDefaultsOrComesFromTheSetting) {
    char text[64] = {};
    // The default text is 38 characters. The buffer is zeroed, so byte 63 stays the terminator.
    EXPECT_EQ(InputReadSystemFile("/etc/pointercal", text, 63), 38);
    EXPECT_STREQ(text, "6203 0 -1501397 0 -4200 16132680 65536");
    EXPECT_EQ(InputReadSystemFile("/etc/passwd", text, 63), -1);
    // With room for only 4 bytes, the answer is cut to 4.
    EXPECT_EQ(InputReadSystemFile("/etc/pointercal", text, 4), 4);

    const std::string file = NewTestFile("1 2 3 4 5 6 7");
    setenv("QOR_POINTERCAL", file.c_str(), 1);
    std::memset(text, 0, sizeof text);
    EXPECT_EQ(InputReadSystemFile("/etc/pointercal", text, 63), 13);
    EXPECT_STREQ(text, "1 2 3 4 5 6 7");
    std::remove(file.c_str());
    // With the setting still pointing at the now-removed file, the answer is -1, not the default
    // text.
    EXPECT_EQ(InputReadSystemFile("/etc/pointercal", text, 63), -1);
    // Not a regular file: answered as missing, never waited for or read for ever.
    for (special_files::Kind kind : {special_files::FIFO, special_files::DEV_ZERO, special_files::FOLDER}) {
        ASSERT_TRUE(special_files::Make(kind, file));
        EXPECT_EQ(InputReadSystemFile("/etc/pointercal", text, 63), -1) << special_files::KindName(kind);
        special_files::Remove(file);
    }
    unsetenv("QOR_POINTERCAL");
}

// A calibration file read whole is the calibration, with no second copy of
// it: a heap with room for the file once answers it all the same.
TEST_F(EmuInputTest, ACalibrationFileReadWithRoomForOneCopyIsAnswered) {
    // 60013 bytes in all, of which only the first 63 are asked for.
    const std::string text = "1 2 3 4 5 6 7" + std::string(60000, ' ');
    const std::string file = NewTestFile(text);
    setenv("QOR_POINTERCAL", file.c_str(), 1);
    char answer[64] = {};
    int n = 0;
    {
        // Room for the file once, plus 4096 bytes: a second full copy would not fit.
        AllocationMeter meter(text.size() + 4096);
        n = InputReadSystemFile("/etc/pointercal", answer, 63);
    }
    EXPECT_EQ(n, 63);
    EXPECT_EQ(std::string(answer), text.substr(0, 63));
    unsetenv("QOR_POINTERCAL");
    std::remove(file.c_str());
}

// Each axis maps raw to pixel as (k * raw + o) >> 16. The first two axes are the default
// calibration for x and y.
TEST(EmuInputRaw, EveryPixelHasARawValueThatCalibratesBack) {
    struct Axis {
        int k, o, pixels;
    } axes[] = {{6203, -1501397, 320}, {-4200, 16132680, 240}, {-5800, 25000000, 320}, {65535, 0, 240}};
    for (const Axis& a : axes)
        for (int p = 0; p < a.pixels; ++p) {
            const int raw = EmuInputRawForPixel(p, a.k, a.o);
            ASSERT_GE(raw, 0) << a.k << " " << p;
            // The product is taken in 64 bits, because k * raw can exceed an int.
            ASSERT_EQ((int64_t{a.k} * raw + a.o) >> 16, p) << a.k << " " << p;
        }
    // With k 0 every raw value gives the same pixel, so none is answered.
    EXPECT_EQ(EmuInputRawForPixel(10, 0, 5), -1);
    EXPECT_EQ(EmuInputRawForPixel(-500, 6203, -1501397), -1);  // would need a negative raw value
    // Steps wider than one pixel: some pixels cannot be reached.
    EXPECT_EQ(EmuInputRawForPixel(1, 200000, 0), -1);
}

TEST_F(EmuInputTest, TheScriptHoldsPressesAndTaps) {
    // Commands and button names ignore case. Blank lines and text after # are skipped.
    Script("Hold A\nhold start  # comment\nrelease a\n\npress B 20\ntap 10 20 40\n");
    // A is held and released before the first read, so it never shows. Start (bit 8) stays held,
    // and B (bit 13) is pressed for 20 ms.
    EXPECT_EQ(ReadWord(gpio_), (1u << 8) | (1u << 13));
    // Each read advances the script in virtual time, so the loop ends when B's 20 ms are up.
    while (ReadWord(gpio_) & (1u << 13)) {
    }
    // Exactly 20 ms have passed on the virtual clock, not more.
    EXPECT_EQ(EmuVirtualMicroseconds(), 20000u);
    EXPECT_EQ(ReadWord(gpio_), 1u << 8);
    const RawTouch down = ReadTouch(touch_);
    EXPECT_GT(down.pressure, 0);
    // The raw values convert back to pixel (10, 20) under the default calibration.
    EXPECT_EQ((6203 * down.x - 1501397) >> 16, 10);
    EXPECT_EQ((-4200 * down.y + 16132680) >> 16, 20);
    PlatformSleep(39000);
    EXPECT_GT(ReadTouch(touch_).pressure, 0);  // 39 ms: still down
    PlatformSleep(1000);
    EXPECT_EQ(ReadTouch(touch_).pressure, 0);
    // The tap's end alone does not finish the script; a later button read does.
    EXPECT_FALSE(EmuInputScriptDone());  // done once the program has looked again
    ReadWord(gpio_);
    EXPECT_TRUE(EmuInputScriptDone());
}

TEST_F(EmuInputTest, TouchAndWaitsInMilliseconds) {
    // Times may be given in milliseconds as well as frames.
    Script("touch 300 200\nwait 30 ms\nuntouch\n");
    EXPECT_GT(ReadTouch(touch_).pressure, 0);
    EXPECT_FALSE(EmuInputScriptDone());
    PlatformSleep(29000);
    EXPECT_GT(ReadTouch(touch_).pressure, 0);
    PlatformSleep(1000);
    EXPECT_EQ(ReadTouch(touch_).pressure, 0);
    EXPECT_TRUE(EmuInputScriptDone());
    // The test's own touch and release calls still act after the script is done.
    EmuInputTouch(5, 6);  // a test's touch
    EXPECT_GT(ReadTouch(touch_).pressure, 0);
    EmuInputRelease();
    EXPECT_EQ(ReadTouch(touch_).pressure, 0);
}

TEST_F(EmuInputTest, QuitRequestsTheEnd) {
    Script("wait 0 frames\nquit\n");
    // One button read takes the script past the zero-length wait to quit.
    ReadWord(gpio_);
    EXPECT_TRUE(InputEndRequested());
}

TEST_F(EmuInputTest, DumpWithoutAFrameIsReported) {
    // No frame has been presented in this test.
    Script("dump /nonexistent-folder/x.png\n");
    CapturedOutput capturedErr(stderr);
    ReadWord(gpio_);
    // The failed dump is reported on stderr with its line, and the run goes on.
    EXPECT_NE(capturedErr.Take().find("line 1: cannot dump /nonexistent-folder/x.png"), std::string::npos);
}

using EmuInputDeathTest = EmuInputTest;

// Each bad script exits with code 2, and the message names the line.
TEST_F(EmuInputDeathTest, ABadScriptEndsTheRunNamingItsLine) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"hold a\njump 3\n", "line 2: unknown command"},
        {"press q\n", "line 1: unknown button"},
        {"tap 320 10\n", "line 1: position outside the 320 x 240 screen"},
        {"tap 10\n", "line 1: expected: tap"},
        {"wait 3 hours\n", "line 1: expected: wait N frames"},
        {"wait -3 ms\n", "line 1: expected: wait N frames"},
        {"hold a 30\n", "line 1: bad duration"},
        {"press a 99999999999\n", "line 1: bad duration"},
        {"quit now\n", "line 1: takes no arguments"},
        {"dump\n", "line 1: expected: dump FILE"},
        // Not cut at the NUL, which would leave an empty line and lose the
        // quit behind it until the watchdog ends the run.
        {"hold a\n\0quit\n"s, "line 2: holds a NUL byte"},
        {"wait 1 ms\nquit\0\n"s, "line 2: holds a NUL byte"},
    };
    for (const Case& c : cases) {
        const std::string path = NewTestFile(c.text);
        // Each case runs in a child process. The message is matched as a regular expression.
        EXPECT_EXIT(EmuInputRunScript(path.c_str()), ::testing::ExitedWithCode(2), c.message) << c.message;
        std::remove(path.c_str());
    }
    EXPECT_EXIT(EmuInputRunScript("/nonexistent/script.txt"), ::testing::ExitedWithCode(2),
                "script.txt, line 0: cannot be opened");
    // 600 spaces plus "quit" make a 604-byte line, which is too long.
    const std::string longLine = NewTestFile(std::string(600, ' ') + "quit\n");
    EXPECT_EXIT(EmuInputRunScript(longLine.c_str()), ::testing::ExitedWithCode(2), "line 1: line too long");
    std::remove(longLine.c_str());
    // The longest line the reader takes, last and without its LF.
    const std::string longest = NewTestFile("wait 1 ms" + std::string(501, ' '));
    EmuInputRunScript(longest.c_str());
    std::remove(longest.c_str());
    const std::string overlong = NewTestFile("wait 1 ms" + std::string(502, ' '));
    EXPECT_EXIT(EmuInputRunScript(overlong.c_str()), ::testing::ExitedWithCode(2), "line 1: line too long");
    std::remove(overlong.c_str());
}

// What cannot be read as a script ends the run at once, naming why.
TEST_F(EmuInputDeathTest, AScriptThatIsNoRegularFileEndsTheRun) {
    using namespace special_files;
    // The same path is reused for each kind and removed after each case.
    const std::string path = NewTestFolder("scripts") + "/odd.txt";
    struct Case {
        Kind kind;
        const char* message;
    } cases[] = {
        {FOLDER, "odd.txt, line 0: is not a regular file"},
        {FIFO, "odd.txt, line 0: is not a regular file"},
        {DEV_ZERO, "odd.txt, line 0: is not a regular file"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Make(c.kind, path));
        EXPECT_EXIT(EmuInputRunScript(path.c_str()), ::testing::ExitedWithCode(2), c.message) << KindName(c.kind);
        Remove(path);
    }
    // The file is sparse, 1 MiB plus one byte, and starts with a valid "quit". It is refused for
    // its size before any line is read.
    ASSERT_TRUE(MakeSparse(path, "quit\n", (int64_t{1} << 20) + 1));
    EXPECT_EXIT(EmuInputRunScript(path.c_str()), ::testing::ExitedWithCode(2), "odd.txt, line 0: is too large");
    std::remove(path.c_str());
}

// A script the run has no memory for, its text or its steps, ends the run
// as a bad one does, naming why; with the memory there the same script
// runs.
TEST_F(EmuInputDeathTest, AScriptWithoutMemoryForItEndsTheRun) {
    std::string text;
    // 1000 lines of 14 bytes plus "quit\n": 14005 bytes.
    for (int i = 0; i < 1000; ++i) text += "wait 1 frames\n";
    text += "quit\n";
    const std::string path = NewTestFile(text);
    struct Case {
        size_t cap;
        const char* message;
    } cases[] = {
        {text.size(), ", line 0: cannot be read"},
        {text.size() + 1 + 4096, ", line [1-9][0-9]*: no memory for its steps"},
    };
    for (const Case& c : cases) {
        EXPECT_EXIT(
            {
                AllocationMeter meter(c.cap);
                EmuInputRunScript(path.c_str());
            },
            ::testing::ExitedWithCode(2), c.message)
            << c.message;
    }
    // With no cap the same script runs, and its thousand waits are still pending.
    EmuInputRunScript(path.c_str());
    EXPECT_FALSE(EmuInputScriptDone());
    std::remove(path.c_str());
}

TEST_F(EmuInputDeathTest, TheWatchdogEndsAStuckRun) {
    // The script holds a button and then waits far longer than the one-second limit, so the
    // endless reads make no progress and the run exits with code 124.
    EXPECT_EXIT(
        {
            setenv("QOR_WATCHDOG", "1", 1);
            Script("hold a\nwait 100000 ms\n");
            for (;;) ReadWord(gpio_);
        },
        ::testing::ExitedWithCode(124), "watchdog: the run made no progress for 1 s");
    // A value that is not a number ends the run with code 2, naming the setting, as soon as a
    // script is run.
    EXPECT_EXIT(
        {
            setenv("QOR_WATCHDOG", "soon", 1);
            Script("");
        },
        ::testing::ExitedWithCode(2), "QOR_WATCHDOG");
}

// A fresh process reads QOR_INPUT_SCRIPT at its first device open.
TEST(EmuInputScriptSetting, IsReadAtTheFirstOpen) {
    // The threadsafe style runs the child as a fresh process, so its first device open reads the
    // setting anew.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In that child, QOR_TEST_SCRIPT already holds the parent's file, so the same script is used
    // and no new file is made.
    const char* kept = std::getenv("QOR_TEST_SCRIPT");
    const std::string path = kept ? kept : NewTestFile("hold x\n");
    setenv("QOR_TEST_SCRIPT", path.c_str(), 1);
    setenv("QOR_INPUT_SCRIPT", path.c_str(), 1);
    setenv("QOR_WATCHDOG", "1", 1);
    // "hold x" sets bit 14, so the first word is 16384. After that the script is over, and the
    // watchdog ends the loop.
    EXPECT_EXIT(
        {
            const int fd = InputDeviceOpen("/dev/GPIO", false);
            uint32_t word = 0;
            InputDeviceRead(fd, &word, 4);
            std::fprintf(stderr, "word %u\n", word);
            for (;;) InputDeviceRead(fd, &word, 4);  // the script is over: stuck
        },
        ::testing::ExitedWithCode(124), "word 16384\n(.|\n)*watchdog");
    unsetenv("QOR_INPUT_SCRIPT");
    unsetenv("QOR_WATCHDOG");
    unsetenv("QOR_TEST_SCRIPT");
    std::remove(path.c_str());
}

}  // namespace
