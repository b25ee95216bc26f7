// The console's buttons, touchscreen and calibration read from stand-ins:
// a FIFO for "/dev/GPIO" holding button words, a FIFO for
// "/dev/touchscreen/wm97xx" holding 16-byte touch events, and a file for
// "/etc/pointercal". Each read of the engine takes what the test put there.
#include "console_fixture.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "engine/platform_query.h"
#include "input_sound/input_commands.h"
#include "input_sound/input_device.h"
#include "support/captured_output.h"

namespace {

struct RawTouch {
    uint16_t pressure, x, y;
};

constexpr uint16_t PRESSED = 400;
// x = raw x, y = 239 - raw y (the panel's y runs upwards, as the console's does).
constexpr const char* MIRROR_CALIBRATION = "65536 0 0 0 -65536 15663104 65536";

int Waiting(int fd) {
    int bytes = 0;
    return ioctl(fd, FIONREAD, &bytes) == 0 ? bytes : -1;
}

class ConsoleInput : public ConsoleTest {
protected:
    void TearDown() override {
        if (inputDevice) {
            inputDevice->Close();
            delete inputDevice;
            inputDevice = nullptr;
        }
        for (int fd : {gpio_, touch_})
            if (fd >= 0) close(fd);
        ConsoleTest::TearDown();
    }

    // Opens the input device as the start-up does; what it printed.
    std::string Open() {
        CapturedOutput out;
        if (!inputDevice) inputDevice = new InputDevice();
        inputDevice->Open(0, nullptr, true);
        return out.Take();
    }

    void Hold(uint32_t word) const { ASSERT_EQ(write(gpio_, &word, 4), 4); }

    void Touch(const std::vector<RawTouch>& events) const {
        for (const RawTouch& t : events) {
            uint8_t event[16] = {};
            std::memcpy(event, &t.pressure, 2);
            std::memcpy(event + 2, &t.x, 2);
            std::memcpy(event + 4, &t.y, 2);
            ASSERT_EQ(write(touch_, event, sizeof event), static_cast<ssize_t>(sizeof event));
        }
    }

    struct Mouse {
        double x = -1, y = -1, left = -1, right = -1;
    };
    // The mouse as the reading that takes the waiting events gives it: the
    // touchscreen is read at most every 32 ms, and readings in between
    // answer the last one.
    Mouse ReadTouched() const {
        Mouse m;
        do ReadMouse(m.x, m.y, m.left, m.right);
        while (Waiting(touch_) > 0);
        return m;
    }

    int gpio_ = -1;
    int touch_ = -1;
};

TEST_F(ConsoleInput, ButtonWordsReachKeyState) {
    gpio_ = MakeFifo("/dev/GPIO");
    ASSERT_GE(gpio_, 0);
    EXPECT_NE(Open().find("wm97xx device not present"), std::string::npos);
    EXPECT_STREQ(GetPlatformInfo(EngineString("DEVICE")).Chars(), "F100");

    struct Case {
        uint32_t word;
        int code;
        double pressed;
    };
    const Case cases[] = {
        {BUTTON_START, 28, 1},                               // Enter
        {BUTTON_START, 29, 0},
        {BUTTON_X, 29, 1},                                   // left Ctrl
        {BUTTON_UP | BUTTON_UP_LEFT, 200, 1},                // Up: the pure direction wins
        {BUTTON_UP | BUTTON_UP_LEFT, 203, 0},
        {BUTTON_DOWN_RIGHT, 205, 1},
        {BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN, 1, 1},       // Esc, the quit combination
        {BUTTON_VOLUME_UP | BUTTON_STICK, 57, 1},            // Space
        {0, 28, 0},
    };
    for (const Case& c : cases) {
        Hold(c.word);
        EXPECT_EQ(KeyState(c.code), c.pressed) << std::hex << c.word << " key " << std::dec << c.code;
        EXPECT_EQ(Waiting(gpio_), 0);  // one read of one word
    }
    // A device with nothing to answer is a failed read: no button held.
    CapturedOutput out;
    EXPECT_EQ(KeyState(28), 0.0);
    EXPECT_NE(out.Take().find("GPIO READ ERROR"), std::string::npos);
}

TEST_F(ConsoleInput, MissingDevicesAreReported) {
    const std::string printed = Open();
    EXPECT_NE(printed.find("GPIO device not present"), std::string::npos);
    EXPECT_NE(printed.find("wm97xx device not present"), std::string::npos);
    EXPECT_EQ(inputDevice->gpioFd, -1);
    EXPECT_EQ(inputDevice->touchFd, -1);
}

// The calibration comes from "/etc/pointercal" when it holds seven numbers
// and is a regular file, else the factory values stay. Cases that keep the
// values come first: a refused file leaves whatever was read before.
TEST_F(ConsoleInput, TouchesReachReadMouseThroughThePointercalFile) {
    touch_ = MakeFifo("/dev/touchscreen/wm97xx");
    ASSERT_GE(touch_, 0);
    struct Case {
        const char* pointercal;  // null: no file; "fifo": a FIFO
        RawTouch raw;
        double x, y;
    };
    // The factory values map raw (2000, 2000) to (166, 117).
    const Case cases[] = {
        {nullptr, {PRESSED, 2000, 2000}, 166, 117},
        {"6203 0 -1501397", {PRESSED, 2000, 2000}, 166, 117},
        {"fifo", {PRESSED, 2000, 2000}, 166, 117},
        {MIRROR_CALIBRATION, {PRESSED, 40, 189}, 40, 50},
        {"131072 0 0 0 65536 0 65536", {PRESSED, 100, 7}, 200, 7},
    };
    for (const Case& c : cases) {
        unlink(Path("/etc/pointercal").c_str());
        if (c.pointercal && std::strcmp(c.pointercal, "fifo") == 0) {
            const int fifo = MakeFifo("/etc/pointercal");
            ASSERT_GE(fifo, 0);
            close(fifo);
        } else if (c.pointercal) {
            WriteFile("/etc/pointercal", c.pointercal);
        }
        Open();
        Touch(std::vector<RawTouch>(6, c.raw));
        const Mouse m = ReadTouched();
        EXPECT_EQ(m.x, c.x) << (c.pointercal ? c.pointercal : "no file");
        EXPECT_EQ(m.y, c.y) << (c.pointercal ? c.pointercal : "no file");
        EXPECT_EQ(m.left, 1.0);
        inputDevice->Close();
    }
}

// One reading averages six pressed events; a released one in between is
// skipped, and a reading of a release leaves the pointer where it was.
TEST_F(ConsoleInput, AReadingAveragesTheTouchEventsAndAReleaseKeepsThePointer) {
    touch_ = MakeFifo("/dev/touchscreen/wm97xx");
    ASSERT_GE(touch_, 0);
    WriteFile("/etc/pointercal", MIRROR_CALIBRATION);
    Open();
    EXPECT_STREQ(GetPlatformInfo(EngineString("DEVICE")).Chars(), "F200");
    Touch({{PRESSED, 10, 139}, {0, 0, 0}, {PRESSED, 20, 139}, {PRESSED, 30, 139}, {PRESSED, 40, 139},
           {PRESSED, 50, 139}, {PRESSED, 61, 139}});
    Mouse m = ReadTouched();
    EXPECT_EQ(m.x, 35.0);  // 211 / 6, toward zero
    EXPECT_EQ(m.y, 100.0);
    EXPECT_EQ(m.left, 1.0);

    Touch({{0, 0, 0}});
    m = ReadTouched();
    EXPECT_EQ(m.left, 0.0);
    EXPECT_EQ(m.x, 35.0);
    EXPECT_EQ(m.y, 100.0);

    // Off the screen: not pressed, and the pointer stays.
    Touch(std::vector<RawTouch>(6, RawTouch{PRESSED, 320, 139}));
    m = ReadTouched();
    EXPECT_EQ(m.left, 0.0);
    EXPECT_EQ(m.x, 35.0);
}

}  // namespace
