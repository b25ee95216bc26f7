// ReplaceFileSafely itself: the mode the new file gets, and the reader's
// cap held against what is written as well as against what is there.
#include "core/text_file_io.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "archive_builder.h"
#include "short_heap_save.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using test_archive::ReadFile;

void Write(const std::string& path, const std::string& text) {
    test_archive::WriteFile(path, test_archive::Bytes(text.begin(), text.end()));
}

bool WriteText(const char* name, int64_t readCap, const std::string& text) {
    CapturedOutput quiet;
    return ReplaceFileSafely(name, readCap, [&text](FILE* out) {
        return std::fwrite(text.data(), 1, text.size(), out) == text.size();
    });
}

class ReplaceFile : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        previousMask_ = umask(022);
    }
    void TearDown() override {
        umask(previousMask_);
        InTempFolder::TearDown();
    }
    mode_t previousMask_ = 0;
};

// Only a regular file, or a link to one, hands its mode on: a device or a
// FIFO under the name is replaced by a file made as fopen makes one, never
// by a world-writable file that took the device's 0666.
TEST_F(ReplaceFile, TheNewFileTakesItsModeOnlyFromARegularFile) {
    using namespace special_files;
    struct Case {
        const char* what;
        bool (*make)();
        mode_t expected;
    } cases[] = {
        {"nothing there", [] { return true; }, 0644},
        {"a regular file",
         [] {
             test_archive::WriteFile("save.dat", {'o'});
             return chmod("save.dat", 0640) == 0;
         },
         0640},
        {"a link to a regular file",
         [] {
             test_archive::WriteFile("real.dat", {'o'});
             return chmod("real.dat", 0600) == 0 && symlink("real.dat", "save.dat") == 0;
         },
         0600},
        {"a link to /dev/zero", [] { return Make(DEV_ZERO, "save.dat"); }, 0644},
        {"a FIFO of mode 0666",
         [] {
             const mode_t mask = umask(0);
             const bool made = mkfifo("save.dat", 0666) == 0;
             umask(mask);
             return made;
         },
         0644},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.make());
        EXPECT_TRUE(WriteText("save.dat", REPLACE_WHATEVER_IS_THERE, "new"));
        struct stat info;
        ASSERT_EQ(lstat("save.dat", &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, c.expected);
        EXPECT_EQ(ReadFile("save.dat"), "new");
        std::remove("save.dat");
        std::remove("real.dat");
    }
}

// A writer whose reader takes at most `readCap` bytes never puts a larger
// file in place: the old file stays and the save fails as any failed write
// does. A file of exactly the cap is put in place.
TEST_F(ReplaceFile, WhatIsWrittenMustFitTheReadersCap) {
    constexpr int64_t CAP = 100;
    struct Case {
        const char* what;
        size_t written;
        bool replaced;
    } cases[] = {
        {"below the cap", CAP - 1, true},
        {"at the cap", CAP, true},
        {"one byte over", CAP + 1, false},
        {"far over", 10 * CAP, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("keep.txt", "old");
        const std::string text(c.written, 'x');
        std::string lines;
        bool replaced = false;
        {
            CapturedOutput captured;
            replaced = ReplaceFileSafely("keep.txt", CAP, [&text](FILE* out) {
                return std::fwrite(text.data(), 1, text.size(), out) == text.size();
            });
            std::fflush(stdout);
            lines = captured.Take();
        }
        EXPECT_EQ(replaced, c.replaced);
        EXPECT_EQ(ReadFile("keep.txt"), c.replaced ? text : "old");
        EXPECT_EQ(lines.find("can't write to file: keep.txt\n") != std::string::npos, !c.replaced) << lines;
        EXPECT_EQ(FolderEntries(), std::set<std::string>{"keep.txt"});  // no temporary file left
    }
    // A file the program only writes has no reader's cap.
    EXPECT_TRUE(WriteText("keep.txt", REPLACE_WHATEVER_IS_THERE, std::string(10 * CAP, 'x')));
    EXPECT_EQ(ReadFile("keep.txt").size(), size_t(10 * CAP));
}

// A save on a heap that runs short, wherever it does, puts the whole new
// file in place or fails as a save that cannot write and keeps the old one;
// the next save works. The names are longer than a std::string holds
// without the heap, and the writer and the reader's test hold three
// references each, more than a std::function holds without it.
TEST_F(ReplaceFile, ASaveOnAShortHeapWritesTheWholeFileOrKeepsTheOld) {
    ASSERT_EQ(mkdir("a-folder-with-a-long-name", 0755), 0);
    const std::string header = "header\n", body(3000, 'b'), footer = "footer\n";
    const auto write = [&header, &body, &footer](FILE* out) {
        return std::fputs(header.c_str(), out) >= 0 && std::fputs(body.c_str(), out) >= 0 &&
               std::fputs(footer.c_str(), out) >= 0;
    };
    // The reader takes the old file and the new one, and nothing larger.
    const auto readsBack = [&header, &body, &footer](const char* path) {
        struct stat info;
        return stat(path, &info) == 0 && size_t(info.st_size) <= header.size() + body.size() + footer.size();
    };
    const char* const inFolder = "a-folder-with-a-long-name/settings-of-the-program.ini";
    const short_heap::Save saves[] = {
        {"a file the program only writes", "a-save-with-a-long-name.txt", "a-save-with-a-long-name.txt",
         [&] { return ReplaceFileSafely("a-save-with-a-long-name.txt", REPLACE_WHATEVER_IS_THERE, write); }},
        {"a file read back, in a folder", inFolder, inFolder,
         [&] { return ReplaceFileSafely(inFolder, 1 << 20, write, readsBack); }},
    };
    for (const short_heap::Save& save : saves) short_heap::ExpectWholeOrOld<AllocationMeter>(save);
}

// A name whose temporary file's path is as long as the system opens is
// saved; one a byte longer cannot be written, with the writer's lines, and
// so on a heap that has run out as well: its paths are put together on the
// stack.
TEST_F(ReplaceFile, ANameTooLongForItsTemporaryFileCannotBeWritten) {
    constexpr size_t TEMPORARY_SUFFIX = sizeof ".partial-XXXXXX" - 1;
    std::string folder;
    for (int i = 0; i < 16; ++i) {
        folder += std::string(250, char('a' + i)) + "/";
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    const size_t longest = PATH_MAX - 1 - TEMPORARY_SUFFIX;
    const std::string fits = folder + std::string(longest - folder.size(), 'f');
    const std::string tooLong = fits + "g";
    ASSERT_LT(tooLong.size() - folder.size(), size_t(NAME_MAX));
    EXPECT_TRUE(WriteText(fits.c_str(), REPLACE_WHATEVER_IS_THERE, "new"));
    EXPECT_EQ(ReadFile(fits), "new");
    for (const size_t heap : {SIZE_MAX, size_t{0}}) {
        SCOPED_TRACE(heap);
        std::string lines;
        bool saved = true;
        {
            CapturedOutput captured;
            {
                AllocationMeter meter(heap);
                saved = ReplaceFileSafely(tooLong.c_str(), REPLACE_WHATEVER_IS_THERE, [](FILE*) { return true; });
            }
            std::fflush(stdout);
            lines = captured.Take();
        }
        EXPECT_FALSE(saved);
        const std::string last = "ok, write mode - simply fopen now (0)\ncan't write to file: " + tooLong + "\n";
        ASSERT_GE(lines.size(), last.size());
        EXPECT_EQ(lines.substr(lines.size() - last.size()), last);
        EXPECT_EQ(FolderEntries(folder), std::set<std::string>{fits.substr(folder.size())});
    }
}

// A leftover is a regular file a cut-short write made. Anything else under
// a leftover's name is no leftover of ours: a link named like one, whether
// it names a file (whose bytes are another's), a folder or nothing, is kept
// as it is, and so is what it names; the save goes on. A regular leftover
// beside them is removed.
TEST_F(ReplaceFile, ALinkNamedLikeALeftoverIsNeitherFollowedNorRemoved) {
    Write("victim.txt", "another file's bytes");
    mkdir("folder", 0700);
    Write("folder/inside.txt", "inside");
    Write("save.dat", "old");
    Write("save.dat.partial-Leftov", "cut short");
    const struct Link {
        const char* name;
        const char* target;
    } links[] = {
        {"save.dat.partial-ToFile", "victim.txt"},
        {"save.dat.partial-Folder", "folder"},
        {"save.dat.partial-Absent", "nothing-here"},
        {"save.dat.download-1-0", "victim.txt"},
    };
    for (const Link& link : links) ASSERT_EQ(symlink(link.target, link.name), 0) << link.name;

    EXPECT_TRUE(WriteText("save.dat", REPLACE_WHATEVER_IS_THERE, "new"));
    // What a downloader's clean-up hands the same removal: every name of the
    // download's form.
    RemoveLeftovers("save.dat",
                    [](const char* entry, const char*) { return std::strncmp(entry, "save.dat.download-", 18) == 0; });

    EXPECT_EQ(ReadFile("save.dat"), "new");
    EXPECT_EQ(ReadFile("victim.txt"), "another file's bytes");
    EXPECT_EQ(ReadFile("folder/inside.txt"), "inside");
    for (const Link& link : links) {
        SCOPED_TRACE(link.name);
        struct stat info;
        ASSERT_EQ(lstat(link.name, &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        char target[PATH_MAX] = {};
        ASSERT_GT(readlink(link.name, target, sizeof target - 1), 0);
        EXPECT_STREQ(target, link.target);
    }
    std::set<std::string> expected = {"folder", "save.dat", "victim.txt"};
    for (const Link& link : links) expected.insert(link.name);
    EXPECT_EQ(FolderEntries("."), expected);
}

}  // namespace
