#include "core/file_lookup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_builder.h"
#include "core/line_files.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/child_check.h"
#include "support/test_folder.h"

// A folder whose reading fails midway cannot be made on a real file
// system at will: the test program's readdir hands on to the C library's,
// and, once a test arms it, answers the entries it allows and then fails
// as a read of the folder that went wrong (EIO).
namespace {
int readdirEntriesAllowed = -1;  // -1: every read goes through
}  // namespace

// With 64-bit file offsets on a 32-bit CPU (the console's) the header names
// this function readdir64, and that is the one whose entries match; on a
// 64-bit CPU the two are one.
extern "C" struct dirent* readdir(DIR* dir) {
    using Readdir = struct dirent* (*)(DIR*);
    static const Readdir next = reinterpret_cast<Readdir>(dlsym(RTLD_NEXT, "readdir64"));
    if (readdirEntriesAllowed == 0) {
        errno = EIO;
        return nullptr;
    }
    if (readdirEntriesAllowed > 0) --readdirEntriesAllowed;
    return next(dir);
}

namespace {

using test_archive::ReadFile;
using test_archive::WriteFile;

class FileLookup : public InTempFolder {};

// The look-up of `name`, with a heap of `heap` bytes for it.
std::string Lookup(const char* name, int* result, std::string* log, size_t heap = SIZE_MAX) {
    char found[NO_CASE_NAME_SIZE] = "untouched";
    CapturedOutput captured;
    {
        AllocationMeter meter(heap);
        *result = GetNoCaseName4Input(name, found);
    }
    std::fflush(stdout);
    *log = captured.Take();
    return found;
}

TEST_F(FileLookup, FindsNamesWhateverTheirCase) {
    mkdir("img", 0700);
    WriteFile("foo.bmp", {1});
    WriteFile("img/foo.bmp", {2});
    struct Case {
        const char* name;
        int result;
        const char* found;
        const char* log;
    } cases[] = {
        {"foo.bmp", 1, "foo.bmp", ""},
        {"Foo.BMP", 1, "foo.bmp",
         "fopen(\"Foo.BMP\", \"rb\") failed.\ncan open(\"foo.bmp\") luckily\n"},
        {"img/Foo.bmp", 1, "img/foo.bmp",
         "fopen(\"img/Foo.bmp\", \"rb\") failed.\n"
         "internal error: relative pathname and non-matching case sensitivity\n"
         "can open(\"img/foo.bmp\") luckily\n"},
        {"./img/Foo.bmp", 1, "./img/foo.bmp", nullptr},
        {"IMG/foo.bmp", 0, "untouched",
         "fopen(\"IMG/foo.bmp\", \"rb\") failed.\n"
         "internal error: relative pathname and non-matching case sensitivity\n"
         "cannot read directory IMG - watch case sensitivity for directory names!\n"
         "GetNoCaseName4Input - bailing out\n"},
        {"/X.BMP", 0, "untouched", nullptr},
        {"img/", 1, "img/", ""},
        {"nothing/", 0, "untouched", nullptr},
        {"missing.bmp", 0, "untouched", "fopen(\"missing.bmp\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\n"},
    };
    for (const Case& c : cases) {
        int result = -1;
        std::string log;
        EXPECT_EQ(Lookup(c.name, &result, &log), c.found) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
        if (c.log) {
            EXPECT_EQ(log, c.log) << c.name;
        }
    }
}

TEST_F(FileLookup, PathsLongerThanTheBufferAreNotFound) {
    std::string name(2000, 'a');
    int result = -1;
    std::string log;
    EXPECT_EQ(Lookup(name.c_str(), &result, &log), "untouched");
    EXPECT_EQ(result, 0);
}

TEST_F(FileLookup, FopenCaseOpensVariantsAndCreatesForWriting) {
    WriteFile("data.txt", {'x'});
    FILE* f = fopen_case("DATA.txt", "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fgetc(f), 'x');
    std::fclose(f);

    CapturedOutput captured;
    f = fopen_case("new.txt", "wb");
    std::fflush(stdout);
    std::string log = captured.Take();
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    EXPECT_EQ(log,
              "fopen(\"new.txt\", \"rb\") failed. Mode is wb\n"
              "fopen_case - bailing out\n"
              "ok, write mode - simply fopen now (1)\n");
    {
        CapturedOutput quiet;
        EXPECT_EQ(fopen_case("other.txt", "rb"), nullptr);
    }
}

// A look-up that finds no heap answers as it would with one, or as for a
// name not found: never by throwing. A name as given and a missing one need
// no memory; the scan for a case variant needs what opendir takes with
// malloc, so where malloc is refused as well the folder reads as one that
// cannot be read. fopen_case's stream is malloc's too. Every name is longer
// than what a std::string holds without the heap.
TEST_F(FileLookup, AnswersWithoutHeap) {
    mkdir("subfolder-with-a-long-name", 0700);
    WriteFile("name-longer-than-sixteen.txt", {'a'});
    WriteFile("subfolder-with-a-long-name/another-long-name.txt", {'b'});
    const bool withMalloc = !AllocationMeter::RefusesCRequests();
    struct Case {
        const char* name;
        const char* found;      // with malloc; null for not found
        const char* directory;  // scanned for a case variant; null when the name opens as given
        int content;
    } cases[] = {
        {"name-longer-than-sixteen.txt", "name-longer-than-sixteen.txt", nullptr, 'a'},
        {"subfolder-with-a-long-name/Another-Long-Name.TXT", "subfolder-with-a-long-name/another-long-name.txt",
         "subfolder-with-a-long-name", 'b'},
        {"subfolder-with-a-long-name/missing-long-name.txt", nullptr, "subfolder-with-a-long-name", 0},
        {"missing-name-longer-than-sixteen.txt", nullptr, ".", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool found = c.found && (withMalloc || !c.directory);
        int result = -1;
        std::string log;
        EXPECT_EQ(Lookup(c.name, &result, &log, 0), found ? c.found : "untouched");
        EXPECT_EQ(result, found ? 1 : 0);
        std::string expected;
        if (c.directory) {
            expected = "fopen(\"" + std::string(c.name) + "\", \"rb\") failed.\n";
            if (std::strchr(c.name, '/'))
                expected += "internal error: relative pathname and non-matching case sensitivity\n";
            if (!withMalloc)
                expected += "cannot read directory " + std::string(c.directory) +
                            " - watch case sensitivity for directory names!\n";
            expected +=
                found ? "can open(\"" + std::string(c.found) + "\") luckily\n" : "GetNoCaseName4Input - bailing out\n";
        }
        EXPECT_EQ(log, expected);

        FILE* file = nullptr;
        {
            CapturedOutput quiet;
            AllocationMeter meter(0);
            file = fopen_case(c.name, "rb");
        }
        EXPECT_EQ(file != nullptr, found && withMalloc);
        if (file) {
            EXPECT_EQ(std::fgetc(file), c.content);
            std::fclose(file);
        }
    }
}

TEST_F(FileLookup, ReadingNotesTheSizeAndWritingRewritesTheCaseVariant) {
    WriteFile("save.dat", {1, 2, 3, 4, 5});
    FileChannel record;
    CapturedOutput captured;
    ASSERT_EQ(OpenFileForReading(record, "SAVE.DAT"), 1);
    EXPECT_EQ(record.size, 5);
    EXPECT_EQ(record.position, 0);
    CloseFileChannel(record);

    ASSERT_EQ(OpenFileForWriting(record, "Save.dat"), 1);
    std::fputs("new", record.file);
    CloseFileChannel(record);
    EXPECT_EQ(ReadFile("save.dat"), "new");
    EXPECT_EQ(ReadFile("Save.dat"), "<missing>");

    EXPECT_EQ(OpenFileForReading(record, "absent"), 0);
    EXPECT_EQ(record.file, nullptr);
    EXPECT_EQ(OpenFileForWriting(record, "no/such/dir/x"), 0);
    std::string log = captured.Take();
    EXPECT_NE(log.find("can't write to file: no/such/dir/x\n"), std::string::npos);
}

// Descriptors ------------------------------------------------------------------

// In a child process: every descriptor it may open is taken, under a limit
// lowered to a few dozen so that the count does not depend on the machine.
// The descriptors taken, to be given back one by one.
std::vector<int> TakeEveryDescriptor() {
    rlimit limit;
    CHILD_CHECK(getrlimit(RLIMIT_NOFILE, &limit) == 0);
    limit.rlim_cur = 64;
    CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &limit) == 0);
    std::vector<int> taken;
    taken.reserve(64);
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    CHILD_CHECK(errno == EMFILE);
    return taken;
}

void GiveBack(std::vector<int>& taken, size_t count) {
    for (; count > 0 && !taken.empty(); --count) {
        close(taken.back());
        taken.pop_back();
    }
}

using FileLookupDeathTest = FileLookup;

// A writer of a name would replace a file when the name, or a variant of it
// in another letter case, is there. A folder that cannot be read (no
// descriptor left to open it with) may hold a variant: "maybe", never "no",
// or a save of a table that read nothing of its file would replace it.
TEST_F(FileLookupDeathTest, AFolderThatCannotBeOpenedMayHoldTheFile) {
    WriteFile("data.txt", {'d'});
    mkdir("sub", 0700);
    WriteFile("sub/inner.txt", {'i'});
    // Without a descriptor every folder is one that cannot be opened, even
    // one that is not there (the system runs out before it looks).
    struct Case {
        const char* name;
        bool withDescriptors;  // the answer with descriptors to spare
    } cases[] = {
        {"data.txt", true},     {"DATA.TXT", true},      {"sub/Inner.TXT", true},
        {"missing.txt", false}, {"sub/none.txt", false}, {"nofolder/x.txt", false},
    };
    for (const Case& c : cases) EXPECT_EQ(MayExistUnderAnyCase(c.name), c.withDescriptors) << c.name;
    EXPECT_EXIT(
        {
            std::vector<int> taken = TakeEveryDescriptor();
            for (const Case& c : cases) {
                if (!MayExistUnderAnyCase(c.name)) {
                    GiveBack(taken, taken.size());
                    std::fprintf(stderr, "wrong answer for %s\n", c.name);
                    _exit(3);
                }
            }
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

[[noreturn]] void SaveWithOneDescriptorLeft(const char* name, const char* there, const std::string& old) {
    const EngineString fileName(name);
    const EngineString text("x");
    std::vector<int> taken = TakeEveryDescriptor();
    PutFileLine(fileName, 0, text);
    GiveBack(taken, 1);
    FlushLineFile();
    GiveBack(taken, taken.size());
    CHILD_CHECK(ReadFile(there) == old);
    _exit(0);
}

// The save of a line file whose load found no descriptor: the name is a
// variant in another letter case of the file there, and the save has the
// one descriptor its temporary file takes, so the folder cannot be read to
// find the variant. The file keeps its bytes, as for any file there that a
// load could not read.
TEST_F(FileLookupDeathTest, ALineFileSavedWithOneDescriptorLeftKeepsItsBytes) {
    const std::string old = "line zero\r\nline one\r\n";
    WriteFile("lines.txt", test_archive::Bytes(old.begin(), old.end()));
    EXPECT_EXIT(SaveWithOneDescriptorLeft("LINES.txt", "lines.txt", old), ::testing::ExitedWithCode(0), "");
}

// A folder whose reading fails before its end may hold a variant too, and
// so may one whose opening finds no memory (only where the C library's
// requests are refused).
TEST_F(FileLookup, AFolderWhoseReadingFailsMayHoldTheFile) {
    WriteFile("other.txt", {'o'});
    WriteFile("another.txt", {'a'});
    EXPECT_FALSE(MayExistUnderAnyCase("DATA.TXT"));
    for (int allowed : {0, 1, 2}) {
        readdirEntriesAllowed = allowed;
        const bool answer = MayExistUnderAnyCase("DATA.TXT");
        readdirEntriesAllowed = -1;
        EXPECT_TRUE(answer) << allowed << " entries read";
    }
    EXPECT_FALSE(MayExistUnderAnyCase("DATA.TXT"));
}

TEST_F(FileLookup, AFolderWithoutMemoryToOpenMayHoldTheFile) {
    if (!AllocationMeter::RefusesCRequests()) GTEST_SKIP() << "opendir's memory is the C library's, not refused here";
    WriteFile("data.txt", {'d'});
    bool missing = false, variant = false;
    {
        AllocationMeter meter(0);
        missing = MayExistUnderAnyCase("missing.txt");
        variant = MayExistUnderAnyCase("DATA.TXT");
    }
    EXPECT_TRUE(missing);
    EXPECT_TRUE(variant);
    EXPECT_FALSE(MayExistUnderAnyCase("missing.txt"));
}

}  // namespace
