#include "platform/extract_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include <sys/stat.h>

#include "support/allocation_meter.h"

namespace {

// The folder is made at its first use, which may come in the middle of a
// resolution on a heap that has run out: it is made without the heap, and
// stays the folder. Nothing else in this test program asks for it, so this
// is its first use. It is the private folder only when the environment names
// none: a developer's QOR_EXTRACT_DIR would be taken as it is.
TEST(ExtractFolder, IsMadeWithoutHeap) {
    unsetenv("QOR_EXTRACT_DIR");
    const char* folder = nullptr;
    {
        AllocationMeter meter(0);
        folder = PlatformExtractionFolder();
    }
    const std::string made = folder;
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(made.back(), '/');
    struct stat info;
    ASSERT_EQ(stat(made.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(PlatformExtractionFolder(), made);
}

}  // namespace
