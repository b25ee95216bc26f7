#include "core/ini.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "archive_builder.h"
#include "core/packrell.h"
#include "core/text_file_io.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using test_archive::ReadFile;

void Write(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
}

// What a save by `save` printed.
std::string PrintedBy(void (*save)()) {
    std::fflush(stdout);
    CapturedOutput captured;
    save();
    std::fflush(stdout);
    return captured.Take();
}

void OpenNothing() { OpenIniFile(EngineString("")); }

class Ini : public InTempFolder {
protected:
    void TearDown() override {
        iniFile.modified = 0;
        ShutdownIni();
        InTempFolder::TearDown();
    }
    static std::string Read(const char* section, const char* key) {
        return ReadIniValue(EngineString(section), EngineString(key)).Chars();
    }
    static void Set(const char* section, const char* key, const char* value) {
        WriteIniValue(EngineString(section), EngineString(key), EngineString(value));
    }
    static void Open(const char* name) { OpenIniFile(EngineString(name)); }
    // Opening nothing saves the open table: what that save printed.
    static std::string SaveByClosing() { return PrintedBy(OpenNothing); }
};

TEST_F(Ini, ParsesTheFileAsTheRulesSay) {
    struct Case {
        const char* file;
        const char* section;
        const char* key;
        const char* expected;
    } cases[] = {
        {"[config]\r\nfog=1\r\n", "CONFIG", "FOG", "1"},
        {"a=1\nb=2\n", "", "b", "2"},
        {"[a]\nx=1\n[a]\ny=2\n", "a", "y", "NO_DATA"},
        {"[a]\n[b]\nx=1\n", "a", "x", "NO_DATA"},
        {"[a]\n[b]\nx=1\n", "b", "x", "1"},
        {"[a]\nx=1\n[ ]\ny=2\n", "a", "y", "NO_DATA"},
        {"[my section]\nx=1\n", "my", "x", "1"},
        {"[a]]\nx=1\n", "a]", "x", "1"},
        {"[  spaced]\nx=1\n", "spaced", "x", "1"},
        {"[s]\n  key  =  a;b c \n", "s", "key", "a;b c "},
        {"[s]\nk=\t\n", "s", "k", "NO_DATA"},
        {"[s]\nk v\n", "s", "k", "NO_DATA"},
        {"[s]\nk x=1\n", "s", "k", "NO_DATA"},
        {"[s]\n=v\n", "s", "", "v"},
        {"[s]\n;k=1\n", "s", ";k", "NO_DATA"},
        {"[s]\r\nk=1\r\nlast=tail", "s", "last", "tail"},
        {"[s]\nk=v\x01\x02\n", "s", "k", "v"},
    };
    for (const Case& c : cases) {
        Write("t.ini", c.file);
        Open("t.ini");
        EXPECT_EQ(Read(c.section, c.key), c.expected) << c.file;
    }
}

TEST_F(Ini, HeaderWithEmptyNameKeepsTheCurrentSection) {
    Write("t.ini", "[a]\nx=1\n[]\ny=2\n");
    Open("t.ini");
    ASSERT_EQ(iniFile.sections.count, 2);
    EXPECT_STREQ(iniFile.sections[0].name.Chars(), "a");
    EXPECT_STREQ(iniFile.sections[1].name.Chars(), "a");
    EXPECT_EQ(iniFile.sections.growthStep, 16);
    EXPECT_EQ(iniFile.sections.initialCapacity, 8);
}

TEST_F(Ini, WritesAddReplaceAndRemove) {
    Write("t.ini", "[a]\r\nk1=1\r\nk2=2\r\nk3=3\r\n[b]\r\nx=1\r\n[c]\r\ny=1\r\n");
    Open("t.ini");
    Set("a", "K1", "");     // the last key moves into its place
    Set("a", "k2", "two");
    Set("a", "new", "");    // kept with an empty value
    Set("b", "", "");       // the last section moves into its place
    Set("d", "z", "9");     // new section at the end
    EXPECT_EQ(Read("a", "new"), "");
    EXPECT_EQ(Read("b", "x"), "NO_DATA");
    Open("");
    EXPECT_EQ(ReadFile("t.ini"), "[a]\r\nk3=3\r\nk2=two\r\nnew=\r\n[c]\r\ny=1\r\n[d]\r\nz=9\r\n");
    EXPECT_EQ(iniFile.sections.count, 0);
    EXPECT_EQ(iniFile.fileName.Length(), 0);
}

TEST_F(Ini, SavesOnlyWhatWasChangedAndNamed) {
    Write("config.ini", "[config]\nfog=1\n");
    Open("config.ini");
    Open("");
    EXPECT_EQ(ReadFile("config.ini"), "[config]\nfog=1\n");  // never written: not saved

    Open("config.ini");
    Set("config", "fog", "0");
    Open("");
    Set("config", "fog", "5");  // the table is unnamed now: never saved
    Open("config.ini");
    EXPECT_EQ(Read("config", "fog"), "0");

    Open("fresh.ini");  // missing file: empty table that keeps the name
    EXPECT_EQ(ReadFile("fresh.ini"), "<missing>");
    Set("", "top", "1");
    Set("s", "k", "v");
    Set("", "late", "2");
    ShutdownIni();
    EXPECT_EQ(ReadFile("fresh.ini"), "[]\r\ntop=1\r\nlate=2\r\n[s]\r\nk=v\r\n");
}

TEST_F(Ini, EmptyNamedSectionAfterOthersIsSavedWithEmptyBrackets) {
    Write("t.ini", "[a]\nx=1\n");
    Open("t.ini");
    Set("", "y", "2");
    Open("t.ini");
    EXPECT_EQ(ReadFile("t.ini"), "[a]\r\nx=1\r\n[]\r\ny=2\r\n");
    ASSERT_EQ(iniFile.sections.count, 2);  // read back under the name before it
    EXPECT_STREQ(iniFile.sections[1].name.Chars(), "a");
    EXPECT_STREQ(iniFile.sections[1].entries[0].key.Chars(), "y");
}

TEST_F(Ini, LineBreaksInTextCannotInjectLines) {
    Open("t.ini");
    Set("s", "k", "v\r\n[admin]\r\nroot=1");
    Set("t\n[x]", "k2\r\nevil=1", "v2");
    Open("t.ini");
    EXPECT_EQ(Read("s", "k"), "v");
    EXPECT_EQ(Read("admin", "root"), "NO_DATA");
    EXPECT_EQ(Read("t", "k2"), "v2");
    EXPECT_EQ(Read("x", "evil"), "NO_DATA");
    EXPECT_EQ(Read("t", "evil"), "NO_DATA");
    EXPECT_EQ(iniFile.sections.count, 2);
}

TEST_F(Ini, OverlongLinesAreCutNotSplit) {
    std::string value(1500, 'v');
    Write("t.ini", "[s]\nk=" + value + "x=injected\nafter=1\n");
    Open("t.ini");
    EXPECT_EQ(Read("s", "k"), std::string(1021, 'v'));
    EXPECT_EQ(Read("s", "x"), "NO_DATA");
    EXPECT_EQ(Read("s", "after"), "1");
}

TEST_F(Ini, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    Write("keep.ini", "[a]\nx=1\n");
    EXPECT_FALSE(ReplaceFileSafely("keep.ini", INI_FILE_MAX_BYTES, [](FILE* out) {
        std::fputs("[half", out);
        return false;
    }));
    EXPECT_EQ(ReadFile("keep.ini"), "[a]\nx=1\n");
    EXPECT_EQ(FolderEntries(), std::set<std::string>{"keep.ini"});
}

// Sections keep exactly the entries they hold, and a table saved and read
// back is saved again byte for byte: nothing doubles from save to save.
TEST_F(Ini, ManySectionsAndKeysLoadWhole) {
    std::string file;
    for (int i = 0; i < 20000; ++i) file += "[s" + std::to_string(i) + "]\r\nk=" + std::to_string(i) + "\r\n";
    file += "[twice]\r\na=1\r\n[twice]\r\nb=2\r\n[many]\r\n";
    for (int i = 0; i < 5000; ++i) file += "k=" + std::to_string(i) + "\r\n";
    Write("big.ini", file);
    Open("big.ini");
    ASSERT_EQ(iniFile.sections.count, 20003);
    EXPECT_EQ(iniFile.sections.capacity, iniFile.sections.CapacityFor(20003));
    EXPECT_EQ(Read("s19999", "k"), "19999");
    EXPECT_EQ(Read("many", "k"), "0");
    EXPECT_EQ(iniFile.sections[20002].entries.count, 5000);
    EXPECT_EQ(iniFile.sections[20002].entries.capacity, 5000);
    EXPECT_EQ(iniFile.sections[0].entries.capacity, 1);

    Set("s0", "k", "changed");
    Open("");
    const std::string saved = ReadFile("big.ini");
    Open("big.ini");
    EXPECT_EQ(iniFile.sections.count, 20003);
    Set("s0", "k", "changed");
    Open("");
    EXPECT_EQ(ReadFile("big.ini"), saved);
}

// Over the cap, or not a regular file at all: read as a file that cannot be
// opened (an empty table under the name), never waited for or read for ever.
TEST_F(Ini, SettingsThatCannotBeReadGiveAnEmptyNamedTable) {
    using namespace special_files;
    for (Kind kind : {FIFO, DEV_ZERO, FOLDER}) {
        ASSERT_TRUE(Make(kind, "config.ini"));
        Open("config.ini");
        EXPECT_EQ(iniFile.sections.count, 0) << KindName(kind);
        EXPECT_STREQ(iniFile.fileName.Chars(), "config.ini") << KindName(kind);
        Remove("config.ini");
    }
    ASSERT_TRUE(MakeSparse("config.ini", "[s]\nk=v\n", INI_FILE_MAX_BYTES));
    Open("config.ini");
    EXPECT_EQ(Read("s", "k"), "v");
    ASSERT_TRUE(MakeSparse("config.ini", "[s]\nk=v\n", INI_FILE_MAX_BYTES + 1));
    Open("config.ini");
    EXPECT_EQ(iniFile.sections.count, 0);
}

// Appends `unit` `times` over, each time the text so far doubled where it
// can: a few copies, not a million appends.
void Repeat(std::string* text, const std::string& unit, size_t times) {
    const size_t start = text->size();
    if (times > 0) *text += unit;
    for (size_t made = 1; made < times;) {
        const size_t more = made < times - made ? made : times - made;
        text->append(text->data() + start, more * unit.size());
        made += more;
    }
}

// `unit` repeated after `head` as often as it fits in the cap, then a last
// line that makes the file exactly the cap.
std::string AtTheCap(const std::string& head, const std::string& unit, const char* lineEnd) {
    const size_t cap = size_t(INI_FILE_MAX_BYTES);
    const size_t last = std::strlen("pad=x") + std::strlen(lineEnd);
    std::string text;
    text.reserve(cap);
    text += head;
    Repeat(&text, unit, (cap - head.size() - last) / unit.size());
    text += "pad=";
    text.append(cap - text.size() - std::strlen(lineEnd), 'x');
    text += lineEnd;
    return text;
}

// Whatever a file at the cap holds, its load stays within the budget: a
// table that would pass it (tiny lines, each a string or two and a record
// of its own; sections that repeat a long name) reads as a file that cannot
// be opened, and ordinary lines and long values load whole.
TEST_F(Ini, EveryFileLoadsWithinTheMemoryBudget) {
    const std::string value(1020, 'v');
    const std::string path = "/mnt/sd/game/data/levels/level_12.dat, 40 x 30";
    struct Case {
        const char* what;
        std::string head;
        std::string line;  // repeated up to the cap
        const char* lineEnd;
        int sections;  // what the table holds when the file loads, else 0
        const char* section;
        const char* key;
        std::string value;
    } cases[] = {
        {"sections of one tiny entry", "", "[s]\nk=v\n", "\n", 0, "s", "k", "NO_DATA"},
        {"one section of tiny entries", "[s]\n", "k=v\n", "\n", 0, "s", "k", "NO_DATA"},
        {"sections named by empty headers after a long name", "[" + std::string(1022, 'n') + "\n", "[\n=v\n", "\n",
         0, "", "", "NO_DATA"},
        {"long values", "[s]\n", "k=" + value + "\n", "\n", 1, "s", "k", value},
        {"ordinary lines", "[s]\r\n", "level_12=" + path + "\r\n", "\r\n", 1, "s", "level_12", path},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("big.ini", AtTheCap(c.head, c.line, c.lineEnd));
        size_t heap = 0;
        {
            AllocationMeter meter(2 * INI_TABLE_MAX_BYTES);
            Open("big.ini");
            heap = meter.Requested();
        }
        EXPECT_LE(heap, size_t(INI_TABLE_MAX_BYTES));
        EXPECT_STREQ(iniFile.fileName.Chars(), "big.ini");
        EXPECT_EQ(iniFile.sections.count, c.sections);
        EXPECT_EQ(Read(c.section, c.key), c.value);
        Open("");
    }
}

// A file that finds no memory, wherever its load asks for it (its text, the
// count of entries of each of its sections, the table, a section's entries,
// every name, key and value), reads as a file that cannot be opened: an
// empty table under its name, never an end of the process; the next file
// loads. The caps run from less than the text to more than the whole load
// takes, in steps that meet each of the load's kinds of request, and end a
// few bytes short of the whole load, where the table is all but built.
TEST_F(Ini, AFileWithoutMemoryForItReadsAsNoFile) {
    constexpr int SECTIONS = 50000;
    std::string text;
    text.reserve(size_t(SECTIONS) * 68);
    for (int i = 0; i < SECTIONS; ++i) {
        char header[24];  // room for any int, which the compiler checks
        std::snprintf(header, sizeof header, "[s%05d]\r\n", i);
        text += header;
        text += "key=" + std::string(52, 'v') + "\r\n";
    }
    // The load's last requests are the last section's name, key and value,
    // each its text and a NUL, in that order. Each is longer than all that
    // is asked after it, so that a cap can refuse any one of them alone.
    const std::string lastName(40, 'n'), lastKey(20, 'k'), lastValue = "v";
    text += "[" + lastName + "]\r\n" + lastKey + "=" + lastValue + "\r\n";
    Write("many.ini", text);
    Write("small.ini", "[s]\r\nk=v\r\n");
    // What the whole load asks for, the same each time: a cap below it
    // refuses a request of that load.
    size_t wholes[2] = {0, 0};
    for (size_t& requested : wholes) {
        AllocationMeter meter;
        Open("many.ini");
        requested = meter.Requested();
    }
    ASSERT_EQ(wholes[0], wholes[1]);
    const size_t whole = wholes[1];
    ASSERT_EQ(iniFile.sections.count, SECTIONS + 1);
    constexpr size_t MB = size_t{1} << 20;
    const size_t valueRequest = lastValue.size() + 1, keyRequest = lastKey.size() + 1;
    enum Outcome { FAILS, EITHER, LOADS };
    struct Case {
        const char* what;
        size_t cap;
        Outcome outcome;
    } cases[] = {
        {"the text", text.size(), FAILS},
        {"the sections' counts", text.size() + 1 + 4096, FAILS},
        {"6 MB", 6 * MB, EITHER},
        {"7 MB", 7 * MB, EITHER},
        {"8 MB", 8 * MB, EITHER},
        {"8.5 MB", 8 * MB + MB / 2, EITHER},
        {"9 MB", 9 * MB, EITHER},
        {"10 MB", 10 * MB, EITHER},
        {"11 MB", 11 * MB, EITHER},
        {"12 MB", 12 * MB, EITHER},
        {"13 MB", 13 * MB, EITHER},
        {"14 MB", 14 * MB, EITHER},
        {"16 MB", 16 * MB, EITHER},
        {"the last section's name", whole - valueRequest - keyRequest - 1, FAILS},
        {"the last key", whole - valueRequest - 1, FAILS},
        {"the last value, the load's last request", whole - 1, FAILS},
        {"what the whole load takes", whole, LOADS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            AllocationMeter meter(c.cap);
            Open("many.ini");
        }
        EXPECT_STREQ(iniFile.fileName.Chars(), "many.ini");
        const bool loaded = iniFile.sections.count != 0;
        if (c.outcome != EITHER) {
            EXPECT_EQ(loaded, c.outcome == LOADS);
        }
        if (loaded) {
            EXPECT_EQ(iniFile.sections.count, SECTIONS + 1);
            EXPECT_EQ(Read("s49999", "key"), std::string(52, 'v'));
            EXPECT_EQ(Read(lastName.c_str(), lastKey.c_str()), lastValue);
        } else {
            EXPECT_EQ(Read("s00000", "key"), "NO_DATA");
        }
        Open("small.ini");
        EXPECT_EQ(iniFile.sections.count, 1);
        EXPECT_EQ(Read("s", "k"), "v");
    }
}

// A file whose look-up finds no heap beside the table's own copy of its name
// reads as a file that cannot be opened (an empty table under the name),
// never as an end of the program; with the heap back it loads. The name is
// longer than what a std::string holds without the heap.
TEST_F(Ini, ANameLookedUpWithoutHeapReadsAsNoFile) {
    const char* name = "sixteen-char.ini";
    Write(name, "[s]\r\nk=v\r\n");
    const EngineString given(name);
    {
        AllocationMeter meter(std::strlen(name) + 1);
        OpenIniFile(given);
    }
    EXPECT_STREQ(iniFile.fileName.Chars(), name);
    EXPECT_EQ(iniFile.sections.count, 0);
    Open(name);
    EXPECT_EQ(Read("s", "k"), "v");
}

// A table that took nothing of its file never replaces a file that is there
// when it is saved, under its name in any letter case. The file here, 3,000
// sections of 10 keys (1.6 MB), finds no heap for its text, or room for its
// text and not for its table: reading the text takes less than building the
// table, so the save's check that the file loads lets it through. The save
// fails as one that cannot write, the file keeps its bytes, and it loads
// whole once there is memory. A file made after the load is kept too; where
// there is none, one is made as ever, and a file that was read is saved.
// The same holds for a file that is a member of the resource archive, its
// extraction refused or its table: no plain file is made to hide it. A
// member that was read is saved as a plain file, and an archive that holds
// no member of the name hides nothing.
TEST_F(Ini, ATableThatTookNothingOfItsFileNeverReplacesIt) {
    const std::string value(46, 'v');
    std::string big;
    for (int s = 0; s < 3000; ++s) {
        char header[24];  // room for any int, which the compiler checks
        std::snprintf(header, sizeof header, "[s%04d]\r\n", s);
        big += header;
        for (int k = 0; k < 10; ++k) big += "key" + std::to_string(k) + "=" + value + "\r\n";
    }
    ASSERT_GT(big.size(), size_t{1600000});
    const std::string small = "[s2999]\r\nkey9=" + value + "\r\n";  // read as the big one's last key
    constexpr size_t MB = size_t{1} << 20, NO_CAP = SIZE_MAX;
    const size_t NAME_ONLY = std::strlen("config.ini") + 1;  // the table's name and no more
    // What the big member's extraction asks of the heap: with it and 3 MB
    // more, the member is extracted and its text read, and not its table.
    size_t extraction = 0;
    ASSERT_TRUE(test_archive::HeapToExtract(test_archive::BuildArchive({{"config.ini", test_archive::LzoMember(big)}}),
                                            "config.ini", &extraction));
    const std::string* NONE = nullptr;
    struct Case {
        const char* what;
        const std::string* before;     // the file when it is opened
        const char* member;            // the archive member that holds it, instead of a plain file
        const char* opened;            // the name it is opened under
        size_t cap;                    // the heap of its load
        const std::string* madeSince;  // the file written after the load
        void (*save)();
        bool kept;
    } cases[] = {
        {"1.6 MB, no heap", &big, nullptr, "config.ini", NAME_ONLY, NONE, OpenNothing, true},
        // 3 MB holds the text and not the table on a 64-bit machine and on
        // the console's 32-bit one, whose smaller records fit in 4 MB.
        {"1.6 MB, 3 MB heap", &big, nullptr, "config.ini", 3 * MB, NONE, OpenNothing, true},
        {"1.6 MB, 3 MB heap, saved at exit", &big, nullptr, "config.ini", 3 * MB, NONE, ShutdownIni, true},
        {"1.6 MB, 3 MB heap, opened as CONFIG.INI", &big, nullptr, "CONFIG.INI", 3 * MB, NONE, OpenNothing, true},
        {"missing at its load, made since", NONE, nullptr, "config.ini", NO_CAP, &small, OpenNothing, true},
        {"missing, no heap", NONE, nullptr, "config.ini", NAME_ONLY, NONE, OpenNothing, false},
        {"missing, looked up as CONFIG.INI", NONE, nullptr, "CONFIG.INI", NO_CAP, NONE, ShutdownIni, false},
        {"read whole", &small, nullptr, "config.ini", NO_CAP, NONE, OpenNothing, false},
        {"1.6 MB member, no heap to extract it", &big, "config.ini", "config.ini", NAME_ONLY, NONE, OpenNothing, true},
        {"1.6 MB member, extracted, 3 MB heap", &big, "config.ini", "config.ini", extraction + 3 * MB, NONE,
         OpenNothing, true},
        {"1.6 MB member, extracted, 3 MB heap, saved at exit", &big, "config.ini", "config.ini", extraction + 3 * MB,
         NONE, ShutdownIni, true},
        {"member read whole", &small, "config.ini", "config.ini", NO_CAP, NONE, OpenNothing, false},
        {"missing, the archive holds another", NONE, "other.ini", "config.ini", NO_CAP, NONE, OpenNothing, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool member = c.member && std::strcmp(c.member, "config.ini") == 0;
        if (c.member) {
            test_archive::WriteFile(
                "res.prl",
                test_archive::BuildArchive({{c.member, test_archive::LzoMember(c.before ? *c.before : small)}}));
        } else if (c.before) {
            Write("config.ini", *c.before);
        }
        test_archive::ResourceArchiveOn archive(c.member ? "res.prl" : "");
        const EngineString opened(c.opened);
        {
            AllocationMeter meter(c.cap);
            OpenIniFile(opened);
        }
        EXPECT_STREQ(iniFile.fileName.Chars(), c.opened);
        EXPECT_EQ(Read("s2999", "key9"), c.before && c.cap == NO_CAP ? value : "NO_DATA");
        if (c.cap == extraction + 3 * MB) {
            EXPECT_NE(resourceArchive->lastTempFile[0], '\0');  // the member was extracted
        }
        if (c.madeSince) Write("config.ini", *c.madeSince);
        Set("added", "k", "v");
        const std::string printed = PrintedBy(c.save);
        const std::string cannotWrite = std::string("can't write to file: ") + c.opened + "\n";
        EXPECT_EQ(printed.find(cannotWrite) != std::string::npos, c.kept) << printed;
        const std::string* there = c.madeSince ? c.madeSince : c.before;
        const bool plainThere = there && !member;
        const std::string saved = (there ? *there : "") + "[added]\r\nk=v\r\n";
        const char* onCard = plainThere || c.kept ? "config.ini" : c.opened;
        const std::string file = ReadFile(onCard);
        EXPECT_TRUE(file == (!c.kept ? saved : plainThere ? *there : "<missing>")) << file.substr(0, 100);
        // Nothing beside it, no partial save.
        EXPECT_EQ(FolderEntries().size(), size_t(!c.kept || plainThere) + size_t(c.member != nullptr));
        Open(c.opened);
        EXPECT_EQ(Read("s2999", "key9"), there ? value : "NO_DATA");
        EXPECT_EQ(Read("added", "k"), c.kept ? "NO_DATA" : "v");
        Open("");
        std::remove(onCard);
        std::remove("res.prl");
    }
}

// A load that finds no memory for the table's own name leaves the table
// empty and named nothing, but it still stands for that file: what is put
// since is not dropped unseen. Its save fails as one that cannot write,
// naming the file, whether the file is there (it keeps its bytes) or not
// (none is made), and the next load reads the file.
TEST_F(Ini, ATableWhoseNameFoundNoMemoryFailsItsSave) {
    const std::string file = "[config]\r\nfog=1\r\n";
    struct Case {
        const char* what;
        bool there;
        void (*save)();
    } cases[] = {
        {"the file there", true, OpenNothing},
        {"the file there, saved at exit", true, ShutdownIni},
        {"no file", false, OpenNothing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.there) Write("config.ini", file);
        const EngineString name("config.ini");
        {
            AllocationMeter meter(0);
            OpenIniFile(name);
        }
        ASSERT_STREQ(iniFile.fileName.Chars(), "");  // the name found no memory
        Set("config", "dices", "3");
        const std::string printed = PrintedBy(c.save);
        EXPECT_NE(printed.find("can't write to file: config.ini\n"), std::string::npos) << printed;
        EXPECT_EQ(ReadFile("config.ini"), c.there ? file : "<missing>");
        EXPECT_EQ(FolderEntries().size(), size_t(c.there));
        // The failure is reported once: after the save the table is another's
        // (an open) or gone (the exit), with nothing of its own to save.
        EXPECT_EQ(PrintedBy(ShutdownIni), "");
        Open("config.ini");
        EXPECT_EQ(Read("config", "fog"), c.there ? "1" : "NO_DATA");
        EXPECT_EQ(Read("config", "dices"), "NO_DATA");
        Open("");
        std::remove("config.ini");
    }
}

// A file of exactly the cap with LF line ends would be saved larger (CR LF)
// and then never load again: the save fails and keeps it, and it still
// loads. With CR LF line ends the same file is saved at exactly the cap.
TEST_F(Ini, ASaveThatWouldPassTheCapKeepsTheFile) {
    const std::string value(1020, 'v');
    for (const char* lineEnd : {"\n", "\r\n"}) {
        const bool fits = std::strlen(lineEnd) == 2;
        SCOPED_TRACE(fits ? "CR LF" : "LF");
        Write("config.ini", AtTheCap(std::string("[s]") + lineEnd, "k=" + value + lineEnd, lineEnd));
        struct stat before;
        ASSERT_EQ(stat("config.ini", &before), 0);
        Open("config.ini");
        ASSERT_EQ(Read("s", "k"), value);
        const std::string pad = Read("s", "pad");
        Set("s", "pad", std::string(pad.size(), 'y').c_str());
        const std::string printed = SaveByClosing();
        EXPECT_EQ(printed.find("can't write to file: config.ini\n") == std::string::npos, fits) << printed;
        struct stat after;
        ASSERT_EQ(stat("config.ini", &after), 0);
        EXPECT_EQ(after.st_ino == before.st_ino, !fits);  // a save puts a new file in place
        EXPECT_EQ(after.st_size, INI_FILE_MAX_BYTES);
        Open("config.ini");
        EXPECT_EQ(Read("s", "k"), value);
        EXPECT_EQ(Read("s", "pad"), std::string(pad.size(), fits ? 'y' : 'x'));
    }
}

// Headers with empty names take the name before them, so a table can be
// saved small and read back large: sections of an empty name moved behind
// one of a long name are saved as "[]" and read back each under the long
// name. A save whose file would read back over the budget fails and keeps
// the old file.
TEST_F(Ini, ASaveThatWouldReadBackOverTheBudgetKeepsTheFile) {
    std::string text = "=v\n";
    for (int i = 0; i < 16000; ++i) text += "[\n=v\n";
    text += "[" + std::string(1000, 'n') + "\n=v\n";
    Write("config.ini", text);
    Open("config.ini");
    ASSERT_EQ(iniFile.sections.count, 16002);
    Set("", "", "");  // the last section, of the long name, moves to the front
    ASSERT_EQ(iniFile.sections[0].name.Length(), 1000);
    const std::string printed = SaveByClosing();
    EXPECT_NE(printed.find("can't write to file: config.ini\n"), std::string::npos) << printed;
    EXPECT_TRUE(ReadFile("config.ini") == text);
}

// A save killed before its rename leaves "<target>.partial-XXXXXX"; the
// next save of that target removes it, and only what that rule names.
TEST_F(Ini, TheNextSaveRemovesWhatAnInterruptedSaveLeft) {
    Write("config.ini", "[config]\r\nfog=0\r\n");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplaceFileSafely("config.ini", INI_FILE_MAX_BYTES, [](FILE* out) {
            std::fputs("[config]\r\nfo", out);
            std::fflush(out);
            _exit(0);
            return true;
        });
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    std::set<std::string> names = FolderEntries();
    ASSERT_EQ(names.size(), 2u);
    const std::string orphan = *names.rbegin();
    EXPECT_EQ(orphan.rfind("config.ini.partial-", 0), 0u) << orphan;
    EXPECT_EQ(ReadFile("config.ini"), "[config]\r\nfog=0\r\n");

    const char* unrelated[] = {"config.ini.partial-short", "config.ini.partial-Ab12Cd.bak",
                               "other.ini.partial-Ab12Cd", "xconfig.ini.partial-Ab12Cd"};
    for (const char* name : unrelated) Write(name, "keep");
    ASSERT_EQ(mkdir("config.ini.partial-Zz99Yy", 0700), 0);  // a folder is never removed

    Open("config.ini");
    Set("config", "fog", "1");
    Open("");
    EXPECT_EQ(ReadFile("config.ini"), "[config]\r\nfog=1\r\n");
    std::set<std::string> expected(std::begin(unrelated), std::end(unrelated));
    expected.insert("config.ini");
    expected.insert("config.ini.partial-Zz99Yy");
    EXPECT_EQ(FolderEntries(), expected);
    rmdir("config.ini.partial-Zz99Yy");
}

TEST_F(Ini, SaveRewritesTheFileWhateverTheCaseOfItsName) {
    Write("config.ini", "[config]\nfog=1\n");
    Open("CONFIG.INI");
    Set("config", "fog", "0");
    Open("");
    EXPECT_EQ(ReadFile("config.ini"), "[config]\r\nfog=0\r\n");
    EXPECT_EQ(ReadFile("CONFIG.INI"), "<missing>");
}

TEST_F(Ini, FileFromTheArchiveIsSavedUnderItsRequestedName) {
    using namespace test_archive;
    WriteFile("res.prl", BuildArchive({{"game.ini", LzoMember("[s]\r\nk=packed\r\n")}}));
    PackrellArchive* saved = resourceArchive;
    resourceArchive = NewPackrellArchive();
    SelectPackedArchive(resourceArchive, "res.prl");

    EngineString name("data/game.ini");
    IniState scene;
    LoadIniFile(scene, name);
    EXPECT_STRNE(name.Chars(), "data/game.ini");  // the resolved path of the copy
    EXPECT_STREQ(scene.fileName.Chars(), "data/game.ini");
    ShutdownIni();

    Open("game.ini");
    EXPECT_EQ(Read("s", "k"), "packed");
    std::string copy = resourceArchive->lastTempFile;
    Set("s", "k", "changed");
    Open("");
    EXPECT_EQ(ReadFile("game.ini"), "[s]\r\nk=changed\r\n");
    EXPECT_NE(ReadFile(copy), "[s]\r\nk=changed\r\n");

    DeletePackrellArchive(resourceArchive);
    resourceArchive = saved;
}

}  // namespace
