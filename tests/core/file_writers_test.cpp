// The runtime's writers of whole files: a file channel opened for writing,
// the settings save and the line files' write-back. The last two keep the
// old file until the new one is whole, yet print the lines of the channel's
// writer, which removes the file first; and neither replaces a file that
// exists but could not be read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>

#include "archive_builder.h"
#include "core/file_lookup.h"
#include "core/ini.h"
#include "core/line_files.h"
#include "core/runtime.h"
#include "support/captured_output.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using test_archive::ReadFile;

enum Writer { CHANNEL, SETTINGS, LINE_FILE };

const char* WriterName(Writer writer) {
    return writer == CHANNEL ? "channel" : writer == SETTINGS ? "settings" : "line file";
}

// What each writer puts in the file.
std::string Written(Writer writer) { return writer == CHANNEL ? "x" : writer == SETTINGS ? "[s]\r\nk=v\r\n" : "x\r\n"; }

class FileWriters : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        runtimeErrorNumber = 0;
    }
    void TearDown() override {
        {
            CapturedOutput quiet;
            OpenIniFile(EngineString(""));
            FlushLineFile();
        }
        runtimeErrorNumber = 0;
        InTempFolder::TearDown();
    }

    // Writes `name` the way programs do; the lines of the write alone. The
    // settings and the line file are read first, as a program reads them
    // before it changes them.
    static std::string Save(Writer writer, const char* name) {
        if (writer == SETTINGS) {
            CapturedOutput quiet;
            OpenIniFile(EngineString(name));
            WriteIniValue(EngineString("s"), EngineString("k"), EngineString("v"));
        }
        if (writer == LINE_FILE) {
            CapturedOutput quiet;
            PutFileLine(EngineString(name), 0, EngineString("x"));
        }
        std::fflush(stdout);
        CapturedOutput captured;
        if (writer == CHANNEL) {
            FileChannel record;
            if (OpenFileForWriting(record, name)) std::fputs("x", record.file);
            CloseFileChannel(record);
        } else if (writer == SETTINGS) {
            SaveIniFile(iniFile);
        } else {
            FlushLineFile();
        }
        std::fflush(stdout);
        const std::string lines = captured.Take();
        if (writer == SETTINGS) {
            CapturedOutput quiet;  // the table is left, as programs leave it after a save
            OpenIniFile(EngineString(""));
        }
        return lines;
    }
};

TEST_F(FileWriters, EveryWriterPrintsTheLinesOfOneThatRemovesTheFileFirst) {
    const std::string created = "GetNoCaseName4Input - bailing out\nok, write mode - simply fopen now (1)\n";
    const std::string folderLine = "internal error: relative pathname and non-matching case sensitivity\n";
    struct Case {
        const char* what;
        const char* present;  // a file there before the write, or null
        const char* name;
        const char* result;  // the file that holds what was written, or null
        std::string lines;
    } cases[] = {
        {"new file", nullptr, "save.txt", "save.txt", "fopen(\"save.txt\", \"rb\") failed.\n" + created},
        {"existing file", "save.txt", "save.txt", "save.txt", "fopen(\"save.txt\", \"rb\") failed.\n" + created},
        {"existing file in a folder", "sub/save.txt", "sub/save.txt", "sub/save.txt",
         "fopen(\"sub/save.txt\", \"rb\") failed.\n" + folderLine + created},
        {"name that differs in case", "SAVE.TXT", "save.txt", "SAVE.TXT",
         "fopen(\"save.txt\", \"rb\") failed.\ncan open(\"SAVE.TXT\") luckily\n"},
        {"missing folder", nullptr, "none/save.txt", nullptr,
         "fopen(\"none/save.txt\", \"rb\") failed.\n" + folderLine +
             "cannot read directory none - watch case sensitivity for directory names!\n"
             "GetNoCaseName4Input - bailing out\nok, write mode - simply fopen now (0)\n"
             "can't write to file: none/save.txt\n"},
    };
    for (Writer writer : {CHANNEL, SETTINGS, LINE_FILE}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(WriterName(writer)) + ", " + c.what);
            const std::string folder = NewTestFolder("writer");
            ASSERT_EQ(chdir(folder.c_str()), 0);
            ASSERT_EQ(mkdir("sub", 0700), 0);
            if (c.present) test_archive::WriteFile(c.present, {'o', 'l', 'd'});
            EXPECT_EQ(Save(writer, c.name), c.lines);
            if (c.result) {
                EXPECT_EQ(ReadFile(c.result), Written(writer));
                EXPECT_EQ(FolderEntries().size() + FolderEntries("sub").size(), 2u);  // sub and the file
            }
        }
    }
}

// A file that exists but could not be read was read as empty; saving that
// would replace it with next to nothing.
TEST_F(FileWriters, SavesNeverReplaceAFileThatCouldNotBeRead) {
    using namespace special_files;
    // Sections under a long name, each named again by an empty header: a
    // small file whose table would pass the settings' memory budget.
    std::string overBudget = "[" + std::string(1000, 'n') + "]\n";
    for (int i = 0; i < 16000; ++i) overBudget += "[]\nk=v\n";
    struct Case {
        const char* what;
        Writer writer;
        int64_t size;  // a sparse file of this size, or 0 for `text` or `kind`
        Kind kind;
        std::string text;  // the file's text, or empty for `kind`
    } cases[] = {
        {"settings: a FIFO", SETTINGS, 0, FIFO, ""},
        {"settings: a link to /dev/zero", SETTINGS, 0, DEV_ZERO, ""},
        {"settings: a folder", SETTINGS, 0, FOLDER, ""},
        {"settings: over the cap", SETTINGS, INI_FILE_MAX_BYTES + 1, FIFO, ""},
        {"settings: a table over the budget", SETTINGS, 0, FIFO, overBudget},
        {"line file: a FIFO", LINE_FILE, 0, FIFO, ""},
        {"line file: a link to /dev/zero", LINE_FILE, 0, DEV_ZERO, ""},
        {"line file: over the cap", LINE_FILE, LINE_FILE_MAX_BYTES + 1, FIFO, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        if (!k.text.empty()) {
            test_archive::WriteFile("config.ini", test_archive::Bytes(k.text.begin(), k.text.end()));
        } else if (k.size) {
            ASSERT_TRUE(MakeSparse("config.ini", "[s]\r\nkeep=1\r\n", k.size));
        } else {
            ASSERT_TRUE(Make(k.kind, "config.ini"));
        }
        struct stat before;
        ASSERT_EQ(lstat("config.ini", &before), 0);

        const std::string lines = Save(k.writer, "config.ini");
        EXPECT_EQ(lines,
                  "fopen(\"config.ini\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\n"
                  "can't write to file: config.ini\n");
        struct stat after;
        ASSERT_EQ(lstat("config.ini", &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(FolderEntries(), std::set<std::string>{"config.ini"});  // no temporary file left
        Remove("config.ini");
    }
    // At the cap the file was read, so it is saved.
    ASSERT_TRUE(MakeSparse("config.ini", "[s]\r\nkeep=1\r\n", INI_FILE_MAX_BYTES));
    EXPECT_EQ(Save(SETTINGS, "config.ini").find("can't write"), std::string::npos);
    EXPECT_EQ(ReadFile("config.ini"), "[s]\r\nkeep=1\r\nk=v\r\n");
}

}  // namespace
