// A save tried on a short heap, as every save's tests try it: the file
// holds old bytes, then the save runs under each cap of a meter, from no
// heap at all to all that the save asks for. Each try either puts the whole
// new file in place (the one a save without a cap writes) and says so, or
// fails as a save that cannot write: it prints "can't write to file: ..."
// and the old bytes stay. Neither leaves a temporary file beside it, and
// nothing throws: an exception out of the save fails the test. After the
// sweep the save runs again without a cap and works.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop/emu_process_control.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/test_folder.h"
#include "tests/core/archive_builder.h"

namespace short_heap {

using test_archive::ReadFile;

inline void WriteText(const std::string& path, const std::string& text) {
    test_archive::WriteFile(path, test_archive::Bytes(text.begin(), text.end()));
}

// The caps of a sweep up to `whole` bytes: every 16 bytes of the first
// KiB, where the small requests of a save are (its names and paths, a
// stream), then 128 even steps up to the whole.
inline std::vector<size_t> SweepCaps(size_t whole) {
    constexpr size_t FINE_UP_TO = 1024, FINE_STEP = 16, STEPS = 128;
    std::vector<size_t> caps;
    for (size_t cap = 0; cap < FINE_UP_TO && cap < whole; cap += FINE_STEP) caps.push_back(cap);
    for (size_t step = 1; step <= STEPS; ++step)
        if (whole * step / STEPS >= FINE_UP_TO) caps.push_back(whole * step / STEPS);
    if (caps.back() != whole) caps.push_back(whole);
    return caps;
}

struct Save {
    const char* what;
    std::string target;         // the file the save replaces
    std::string name;           // the name its line of failure shows
    std::function<bool()> run;  // true when the save says it saved
};

// Whether the folder holds a save's temporary file.
inline bool HoldsATemporaryFile(const std::string& folder) {
    for (const std::string& entry : FolderEntries(folder))
        if (entry.find(".partial-") != std::string::npos) return true;
    return false;
}

inline std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The sweep of one save, with `Meter` (AllocationMeter, or HeldMemoryMeter
// where a test program counts what is held) giving the caps.
template <typename Meter>
void ExpectWholeOrOld(const Save& save) {
    SCOPED_TRACE(save.what);
    const std::string old = "old bytes of " + save.target;
    const std::string folder = FolderOf(save.target);
    // The second save without a cap tells what a save asks for once the
    // first one has taken what stays (a stream's buffer, a table's room).
    std::string fresh;
    size_t whole = 0;
    for (int i = 0; i < 2; ++i) {
        WriteText(save.target, old);
        CapturedOutput quiet;
        AllocationMeter meter;
        ASSERT_TRUE(save.run());
        whole = meter.Requested();
        fresh = ReadFile(save.target);
    }
    ASSERT_NE(fresh, old);
    // What is synced is not what the sweep looks at, and syncing each try
    // would make it wait on the disk.
    EmuSetFileSync(false);
    for (const size_t cap : SweepCaps(whole)) {
        SCOPED_TRACE(cap);
        // A try that failed left the old bytes; writing them again would
        // only make the sweep wait on the disk.
        if (ReadFile(save.target) != old) WriteText(save.target, old);
        bool saved = false;
        std::string printed;
        {
            CapturedOutput captured;
            {
                Meter meter(cap);
                saved = save.run();
            }
            std::fflush(stdout);
            printed = captured.Take();
        }
        EXPECT_EQ(ReadFile(save.target), saved ? fresh : old);
        if (!saved) {
            EXPECT_NE(printed.find("can't write to file: " + save.name + "\n"), std::string::npos) << printed;
        }
        EXPECT_FALSE(HoldsATemporaryFile(folder));
        if (cap == whole) {
            EXPECT_TRUE(saved);
        }
    }
    EmuSetFileSync(true);
    WriteText(save.target, old);
    CapturedOutput quiet;
    EXPECT_TRUE(save.run());
    EXPECT_EQ(ReadFile(save.target), fresh);
}

}  // namespace short_heap
