#include "core/file_lookup.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <sys/stat.h>

#include "archive_builder.h"
#include "support/captured_output.h"
#include "support/test_folder.h"

namespace {

using test_archive::ReadFile;
using test_archive::WriteFile;

class FileLookup : public InTempFolder {};

std::string Lookup(const char* name, int* result, std::string* log) {
    char found[NO_CASE_NAME_SIZE] = "untouched";
    CapturedOutput captured;
    *result = GetNoCaseName4Input(name, found);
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

}  // namespace
