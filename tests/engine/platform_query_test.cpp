// The platform query, the hardware identifier over the serial bus, the
// shared-library table and the busy wait.
#include "engine/platform_query.h"

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "input_sound/input_device.h"
#include "platform/clock.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_process_control.h"
#include "platform/process.h"
#include "support/captured_output.h"

namespace {

// Wraps the keyword in an EngineString, runs the query and copies the answer's characters out for
// comparison.
std::string Info(const char* keyword) { return GetPlatformInfo(EngineString(keyword)).Chars(); }

// HARDWARE_ID_BYTES characters plus the literal's terminator; the tests give the bus this many
// bytes or fewer.
const uint8_t kId[HARDWARE_ID_BYTES + 1] = "GP2X-F200-0123456789ABCD";

class HardwareId : public ::testing::Test {
protected:
    // Every identifier test needs an opened screen and stops at once if InitVideo does not return
    // 1.
    void SetUp() override { ASSERT_EQ(InitVideo(&screenSurface, SCREEN_WIDTH, SCREEN_HEIGHT), 1); }
    // Leaves a silent bus and no drive identity, so no test sees an earlier test's sources.
    void TearDown() override {
        EmuSetSerialBusDevice(nullptr, -1);
        EmuSetDriveIdentity(nullptr);
    }
};

}  // namespace

TEST(PlatformInfo, KeywordsInAnyCase) {
    struct Case {
        const char* keyword;
        const char* answer;
    } cases[] = {
        {"", "GP2X"},           {"glext:GL_ARB_multitexture", "0"}, {"GLEXT:", "0"},
        {"device", "F100"},     {"Gp2x", "NO_DATA"},                {"IDS", "NO_DATA"},
        {"glext", "NO_DATA"},
    };
    // Keyword case does not matter: an empty keyword gives the platform name, "glext:" with or
    // without an extension name answers "0", and an unknown keyword or "glext" without its colon
    // answers NO_DATA.
    for (const Case& c : cases) EXPECT_EQ(Info(c.keyword), c.answer) << c.keyword;
}

TEST(PlatformInfo, DeviceTellsTheModelsApartByTheTouchscreen) {
    // The model answer depends on the global inputDevice: absent, or present without a touch
    // descriptor, gives one model, and a touchFd of 5 gives the other.
    InputDevice device;
    inputDevice = &device;
    EXPECT_EQ(Info("DEVICE"), "F100");
    device.touchFd = 5;
    EXPECT_EQ(Info("Device"), "F200");
    inputDevice = nullptr;
    EXPECT_EQ(Info("DEVICE"), "F100");
}

TEST(PlatformInfo, TimeIsDateSpaceAndBlankPaddedClock) {
    const std::string answer = Info("tImE");
    // Year, month and day have no leading zeros; hour, minute and second are each two wide, with a
    // leading space in place of a zero.
    EXPECT_THAT(answer, ::testing::MatchesRegex("[0-9]{4}-[0-9]{1,2}-[0-9]{1,2} [ 1-9][0-9]:[ 1-5][0-9]:[ 1-6][0-9]"))
        << answer;
}

// The wall clock the query reads, and the time zone it is read in, as the
// test sets them.
long fixedSeconds = 0;
// A zero second fraction lets each case pin the exact instant the query formats.
PlatformWallTime FixedClock() { return {fixedSeconds, 0}; }

class LocalClock {
public:
    // Keeps any TZ value and installs FixedClock; the destructor removes the clock, restores TZ
    // (or unsets it if it was empty or absent) and calls tzset so later tests use the original
    // zone.
    LocalClock() {
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
        PlatformSetWallClockSource(FixedClock);
    }
    ~LocalClock() {
        PlatformSetWallClockSource(nullptr);
        if (saved_.empty()) {
            unsetenv("TZ");
        } else {
            setenv("TZ", saved_.c_str(), 1);
        }
        tzset();
    }
    static void Set(const char* zone, long seconds) {
        // tzset after setenv makes local-time conversion use the new zone straight away.
        setenv("TZ", zone, 1);
        tzset();
        fixedSeconds = seconds;
    }

private:
    std::string saved_;
};

TEST(PlatformInfo, TimeIsTheLocalDateAndAClockPaddedWithSpaces) {
    LocalClock clock;
    struct Case {
        const char* zone;
        long seconds;
        const char* answer;
    } cases[] = {
        {"UTC0", 1797152703, "2026-12-13  9: 5: 3"},   // 09:05:03 on 13 December 2026
        {"UTC0", 1262304000, "2010-1-1  0: 0: 0"},     // the first second of 2010
        {"UTC0", 946684799, "1999-12-31 23:59:59"},    // the last second of 1999
        {"XYZ-1:30", 946684799, "2000-1-1  1:29:59"},  // local time, an hour and a half east
        {"UTC0", 1797152710, "2026-12-13  9: 5:10"},   // two digits need no space
    };
    for (const Case& c : cases) {
        // In "XYZ-1:30" the negative POSIX offset puts local time an hour and a half ahead of UTC,
        // so 23:59:59 UTC reads as 1:29:59 on the next day.
        LocalClock::Set(c.zone, c.seconds);
        EXPECT_EQ(Info("TIME"), c.answer) << c.seconds << " " << c.zone;
    }
    LocalClock::Set("UTC0", 1797152703);
    // With a two-digit month and day the answer is 19 characters, because each clock field stays
    // two wide.
    EXPECT_EQ(Info("time").size(), 19u);
}

TEST(PlatformInfo, IdBeforeTheScreenIsOpenTouchesNoRegister) {
    // The test needs an unopened screen, so it is skipped once videoRegisters is set.
    if (videoRegisters) GTEST_SKIP() << "the screen was opened by an earlier test";
    EmuClearRegisterLog();
    // Without registers the query gives the fixed answer, writes no register and leaves no serial
    // transfer pending.
    EXPECT_EQ(Info("id"), "FA17ED");
    EXPECT_EQ(EmuRegisterLogCount(), 0);
    EXPECT_EQ(WaitI2cPending(), 0);
}

TEST_F(HardwareId, AnsweringBusGivesTheIdentifier) {
    EmuSetSerialBusDevice(kId, HARDWARE_ID_BYTES);
    char buffer[32];
    // The 'x' fill shows that the read writes its own terminator; otherwise EXPECT_STREQ would run
    // into the fill.
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(ReadHardwareId(buffer), 1);
    EXPECT_STREQ(buffer, reinterpret_cast<const char*>(kId));
    // Device address for writing, the memory address 0x0020, then the
    // device address again for the read.
    uint8_t sent[8];
    ASSERT_EQ(EmuSerialBusDataLog(sent, 8), 4);
    EXPECT_THAT(std::vector<uint8_t>(sent, sent + 4), ::testing::ElementsAre(0xA0, 0x00, 0x20, 0xA0));
    // The controller is left released.
    EXPECT_EQ(EmuVideoRegister(0xD00), 0x40);
    EXPECT_EQ(EmuVideoRegister(0xD02), 0);
    EXPECT_EQ(EmuVideoRegister(0xD04), 0xA0);

    // The bus is set up again so the query reads the identifier from the start.
    EmuSetSerialBusDevice(kId, HARDWARE_ID_BYTES);
    EXPECT_EQ(Info("ID"), reinterpret_cast<const char*>(kId));
}

TEST_F(HardwareId, BusThatStopsAnsweringFallsBackToTheDriveThenToTheFixedText) {
    // A bus that answers only 10 bytes makes the read return 0, while the buffer still holds those
    // 10 characters, terminated.
    EmuSetSerialBusDevice(kId, 10);
    char buffer[32];
    EXPECT_EQ(ReadHardwareId(buffer), 0);
    EXPECT_EQ(std::string(buffer), std::string(reinterpret_cast<const char*>(kId), 10));

    // The identity text is read within the block even without a terminator.
    uint8_t block[DRIVE_IDENTITY_SIZE];
    std::memset(block, 'Z', sizeof block);
    EmuSetDriveIdentity(block);
    EmuSetSerialBusDevice(kId, 10);
    // With no terminator in the block, the answer is every byte from offset 40 to the end of the
    // block.
    EXPECT_EQ(Info("ID"), std::string(DRIVE_IDENTITY_SIZE - 40, 'Z'));
    // The NUL after the name ends the answer there; the "tail" past it is not read.
    std::memcpy(block + 40, "QOR-DRIVE\0tail", 14);
    EmuSetDriveIdentity(block);
    EXPECT_EQ(Info("ID"), "QOR-DRIVE");

    EmuSetDriveIdentity(nullptr);
    EmuSetSerialBusDevice(nullptr, -1);  // a silent bus
    // With neither source available the answer falls back to the fixed text.
    EXPECT_EQ(Info("ID"), "FA17ED");
    EXPECT_EQ(WaitI2cPending(), 0);
}

TEST(LibraryTable, LookupFindsOnlyTableEntriesByLowerCaseName) {
    // result first points at itself, so the test can see the lookup set it to nullptr.
    void* result = &result;
    debugMode = 0;
    CapturedOutput captured;
    // With an empty table nothing is found: debugMode 0 prints nothing, and debugMode 1 reports
    // the library name lower-cased.
    LookupLibrarySymbol(EngineString("LibFoo"), EngineString("bar"), &result);
    EXPECT_EQ(captured.Take(), "");
    EXPECT_EQ(result, nullptr);

    debugMode = 1;
    CapturedOutput reported;
    LookupLibrarySymbol(EngineString("LibFoo"), EngineString("bar"), &result);
    EXPECT_EQ(reported.Take(), "Failed to load: libfoo");
    debugMode = 0;

    void* self = dlopen(nullptr, RTLD_NOW);
    ASSERT_NE(self, nullptr);
    // Handles and names are appended in step: "empty" gets a null handle and "self" gets the
    // program's own handle.
    sharedLibraries.handles.Append(nullptr);
    sharedLibraries.names.Append(EngineString("empty"));
    sharedLibraries.handles.Append(self);
    sharedLibraries.names.Append(EngineString("self"));
    LookupLibrarySymbol(EngineString("SELF"), EngineString("malloc"), &result);
    EXPECT_EQ(result, dlsym(self, "malloc"));
    // A name that matches but has a null handle still gives nullptr, and "sel" shows that names
    // must match in full, not as a prefix.
    LookupLibrarySymbol(EngineString("Empty"), EngineString("malloc"), &result);
    EXPECT_EQ(result, nullptr);
    LookupLibrarySymbol(EngineString("sel"), EngineString("malloc"), &result);
    EXPECT_EQ(result, nullptr);

    // UnloadLibraries empties both lists, after which the same lookup fails.
    UnloadLibraries();
    EXPECT_EQ(sharedLibraries.handles.count, 0);
    EXPECT_EQ(sharedLibraries.names.count, 0);
    LookupLibrarySymbol(EngineString("self"), EngineString("malloc"), &result);
    EXPECT_EQ(result, nullptr);
}

TEST(BusyWait, SpinsUntilTheEngineClockPassedTheWait) {
    const double start = GetTimer();
    // Zero and negative waits just return; only the 20 ms wait must move GetTimer forward by at
    // least 20.
    BusyWaitMs(0);
    BusyWaitMs(-5);
    BusyWaitMs(20);
    EXPECT_GE(GetTimer() - start, 20.0);
}
