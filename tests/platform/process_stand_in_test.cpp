// The stand-in's process services: the seed setting, and that nothing of
// the real machine is started, synced or opened.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/desktop/emu_process_control.h"
#include "support/captured_output.h"

// The cases set the rule: "0x10" reads as 16, so a hex prefix counts. "4294967296", one past the
// 32-bit maximum, is refused, and so are "-1", trailing text in "12abc" and the empty text. A
// leading space, as in " 7", is accepted.
TEST(ProcessStandIn, SeedSettingTakesOnly32BitNumbers) {
    struct Case {
        const char* text;
        int found;
        uint32_t seed;
    } cases[] = {
        {"12345", 1, 12345u},        {"0x10", 1, 16u}, {"4294967295", 1, 4294967295u}, {"0", 1, 0u},
        {"4294967296", 0, 0u},       {"-1", 0, 0u},    {"12abc", 0, 0u},               {"", 0, 0u},
        {" 7", 1, 7u},
    };
    for (const Case& c : cases) {
        setenv("QOR_SEED", c.text, 1);
        uint32_t seed = 0;
        {
            // Anything the call writes to stderr is captured and dropped, so refused texts leave
            // the test log clean.
            CapturedOutput quiet(stderr);
            EXPECT_EQ(PlatformSeedOverride(&seed), c.found) << c.text;
        }
        // After a refused text the seed is left unchecked, so its value after a failure is no part
        // of this rule.
        if (c.found) {
            EXPECT_EQ(seed, c.seed) << c.text;
        }
    }
    // Once the variable is unset, the call finds nothing and the seed keeps its 99.
    unsetenv("QOR_SEED");
    uint32_t seed = 99;
    EXPECT_EQ(PlatformSeedOverride(&seed), 0);
    EXPECT_EQ(seed, 99u);
}

TEST(ProcessStandIn, MenuProgramSyncAndDriveAreNeverReal) {
    // The counters are read before and compared after, so the checks hold whatever earlier tests
    // in this process already counted.
    const int starts = EmuMenuStartCount();
    CapturedOutput capturedErr(stderr);
    EXPECT_EQ(PlatformStartMenuProgram("gp2xmenu", "gp2xmenu"), -1);
    EXPECT_NE(capturedErr.Take().find("not starting the menu program \"gp2xmenu\""), std::string::npos);
    EXPECT_EQ(EmuMenuStartCount(), starts + 1);
    const int syncs = EmuSyncCount();
    PlatformSyncStorage();
    EXPECT_EQ(EmuSyncCount(), syncs + 1);
    uint8_t block[DRIVE_IDENTITY_SIZE];
    EXPECT_EQ(PlatformReadDriveIdentity(block), 0);
}

TEST(ProcessStandIn, ReadLinkModes) {
    char buffer[16];
    EmuSetReadLink(EMU_LINK_FIXED, "/a/very/long/link/text");
    // The string is built from exactly 6 bytes, so the check does not depend on a terminator being
    // written.
    EXPECT_EQ(PlatformReadLink("/proc/1/exe", buffer, 6), 6);  // cut like readlink
    EXPECT_EQ(std::string(buffer, 6), "/a/ver");
    EmuSetReadLink(EMU_LINK_FAIL);
    EXPECT_EQ(PlatformReadLink("/proc/self/exe", buffer, sizeof buffer), -1);
    // Real mode reads this process's own link, whose text varies, so only a positive length is
    // checked.
    EmuSetReadLink(EMU_LINK_REAL);
    EXPECT_GT(PlatformReadLink("/proc/self/exe", buffer, sizeof buffer), 0);
}

// A file sync is real unless a test turned it off; off, it reports success
// without touching the descriptor at all.
TEST(ProcessStandIn, FileSyncCanBeTurnedOff) {
    // -1 is never a valid descriptor, so a -1 result shows that a real sync was tried.
    EXPECT_EQ(PlatformSyncFile(-1), -1);
    EmuSetFileSync(false);
    EXPECT_EQ(PlatformSyncFile(-1), 0);
    // Turning sync back on keeps the setting right for later tests in the same process.
    EmuSetFileSync(true);
    EXPECT_EQ(PlatformSyncFile(-1), -1);
}
