#include "core/file_channels.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "archive_builder.h"
#include "support/allocation_meter.h"
#include "support/each_refusal.h"
#include "support/program_end_expect.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using test_archive::ReadFile;

void Write(const std::string& path, const std::string& text) {
    test_archive::WriteFile(path, test_archive::Bytes(text.begin(), text.end()));
}

class Channels : public InTempFolder {
protected:
    void TearDown() override {
        CloseAllChannels();
        InTempFolder::TearDown();
    }
    static std::string Line(double ch) {
        EngineString out;
        ReadChannelLine(ch, out);
        return std::string(out.Chars(), size_t(out.Length()));
    }
};
using ChannelsDeathTest = Channels;

// chdir to a path of any length: from the root, a part at a time.
int ChangeTo(const std::string& path) {
    if (chdir("/") != 0) return -1;
    for (size_t at = 1; at < path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (chdir(path.substr(at, end - at).c_str()) != 0) return -1;
        at = end + 1;
    }
    return 0;
}

TEST_F(Channels, ValuesAreWrittenLittleEndianAndReadBackUnsigned) {
    ASSERT_EQ(OpenChannel(1, EngineString("v.bin"), 0), 1.0);
    WriteChannelByte(1, 300);
    WriteChannelByte(1, -1);
    WriteChannelWord(1, 70000);
    WriteChannelLong(1, 65536);
    WriteChannelLong(1, -1);
    WriteChannelDouble(1, 1.0);
    WriteChannelDouble(1, -123.456);
    WriteChannelString(1, EngineString("ab"));
    WriteChannelString(1, EngineString(""));
    WriteChannelLine(1, EngineString("xy"));
    WriteChannelLineNumber(1, 2.5);
    CloseChannel(1);
    const std::string expected = std::string("\x2C\xFF\x70\x11\x00\x00\x01\x00\xFF\xFF\xFF\xFF", 12) +
                                 std::string("\x00\x00\xF0\x3F\x00\x00\x00\x00", 8);
    std::string file = ReadFile("v.bin");
    EXPECT_EQ(file.substr(0, 20), expected);
    EXPECT_EQ(file.substr(28), "abxy\r\n2.5\r\n");

    ASSERT_EQ(OpenChannel(1.9, EngineString("V.BIN"), 1), 1.0);  // channel 1, any case
    EXPECT_EQ(fileChannels[1].size, int(file.size()));
    EXPECT_EQ(ReadChannelByte(1), 44);
    EXPECT_EQ(ReadChannelByte(1), 255);
    EXPECT_EQ(ReadChannelWord(1), 4464);
    EXPECT_EQ(ReadChannelLong(1), 65536);
    EXPECT_EQ(ReadChannelLong(1), 4294967295.0);
    EXPECT_EQ(ReadChannelDouble(1), 1.0);
    EXPECT_EQ(ReadChannelDouble(1), -123.456);
    EngineString two;
    ReadChannelString(1, two, 2);
    EXPECT_STREQ(two.Chars(), "ab");
    EXPECT_EQ(Line(1), "xy");
    EXPECT_EQ(ReadChannelLineNumber(1), 2.5);
    EXPECT_EQ(ChannelAtEnd(1), 1.0);
}

TEST_F(Channels, LinesEndAtLfAndAtTheEndOfTheFile) {
    std::string cr64(63, 'c');
    Write("l.txt", "xy\r\nz\n" + std::string(1500, 'L') + "\n" + cr64 + "\r\n" + std::string(128, 'e'));
    ASSERT_EQ(OpenChannel(0, EngineString("l.txt"), 1), 1.0);
    EXPECT_EQ(Line(0), "xy");
    EXPECT_EQ(Line(0), "z");
    EXPECT_EQ(Line(0), std::string(1024, 'L'));
    EXPECT_EQ(Line(0), std::string(476, 'L'));
    EXPECT_EQ(Line(0), cr64);
    EXPECT_EQ(ChannelAtEnd(0), 0.0);
    EXPECT_EQ(Line(0), std::string(128, 'e'));
    EXPECT_EQ(ChannelAtEnd(0), 1.0);
    EXPECT_EQ(fileChannels[0].position, fileChannels[0].size);
}

TEST_F(Channels, AtEndForClosedWritingAndUnknownChannels) {
    EXPECT_EQ(ChannelAtEnd(2), 1.0);
    EXPECT_EQ(ChannelAtEnd(20), 1.0);
    EXPECT_EQ(ChannelAtEnd(-3), 1.0);
    OpenChannel(2, EngineString("w.bin"), 0);
    EXPECT_EQ(ChannelAtEnd(2), 1.0);
    EXPECT_EQ(OpenChannel(3, EngineString("absent.bin"), 1), 0.0);
}

TEST_F(Channels, ZeroCountStringsNeedNoChannel) {
    EngineString out("old");
    ReadChannelString(9, out, 0);
    EXPECT_EQ(out.Length(), 0);
    out = "old";
    ReadChannelString(9, out, 0.5);
    EXPECT_EQ(out.Length(), 0);
}

TEST_F(ChannelsDeathTest, BadChannelNumbersEndWithErrorSeven) {
    EXPECT_PROGRAM_END(WriteChannelByte(8, 1), 7);
    EXPECT_PROGRAM_END(ReadChannelLong(-1), 7);
    EXPECT_PROGRAM_END(CloseChannel(100), 7);
    EngineString out;
    EXPECT_PROGRAM_END(ReadChannelString(9, out, 3), 7);
}

TEST_F(ChannelsDeathTest, FailedReadsAndWritesEndWithErrorThree) {
    Write("r.txt", "ab\n");
    EngineString out;
    EXPECT_PROGRAM_END(WriteChannelByte(4, 1), 3);
    EXPECT_PROGRAM_END(ReadChannelByte(4), 3);
    EXPECT_PROGRAM_END((OpenChannel(4, EngineString("r.txt"), 1), ReadChannelDouble(4)), 3);
    EXPECT_PROGRAM_END((OpenChannel(4, EngineString("r.txt"), 1), Line(4), Line(4)), 3);
    EXPECT_PROGRAM_END((OpenChannel(4, EngineString("r.txt"), 1), WriteChannelLine(4, EngineString("x"))), 3);
    // The count is checked against what the file still holds.
    EXPECT_PROGRAM_END((OpenChannel(4, EngineString("r.txt"), 1), ReadChannelString(4, out, 4)), 3);
    EXPECT_PROGRAM_END((OpenChannel(4, EngineString("r.txt"), 1), ReadChannelString(4, out, 1e15)), 3);
}

TEST_F(Channels, FileUtilities) {
    Write("data.bin", "12345");
    mkdir("sub", 0700);
    EXPECT_EQ(FileExists(EngineString("DATA.bin")), 1.0);
    EXPECT_EQ(FileExists(EngineString("sub")), 1.0);
    EXPECT_EQ(FileExists(EngineString("none")), 0.0);
    EXPECT_EQ(GetFileSize(EngineString("data.bin")), 5.0);
    EXPECT_EQ(GetFileSize(EngineString("none")), 0.0);
    EXPECT_EQ(IsDirectory("sub"), 1);
    EXPECT_EQ(IsDirectory("data.bin"), 0);
    EXPECT_EQ(IsDirectory("none"), 0);
    EXPECT_EQ(DeleteFile(EngineString("DATA.BIN")), -1);
    EXPECT_EQ(DeleteFile(EngineString("data.bin")), 0);
    EXPECT_EQ(DeleteFile(EngineString("data.bin")), -1);
}

// Channels read only regular files a FileChannel can count; the tests that
// read nothing still answer for what exists and what is long.
TEST_F(Channels, WhatIsNoRegularFileOrTooLargeDoesNotOpen) {
    using namespace special_files;
    for (Kind kind : {FIFO, DEV_ZERO, FOLDER}) {
        ASSERT_TRUE(Make(kind, "odd"));
        EXPECT_EQ(OpenChannel(2, EngineString("odd"), 1), 0.0) << KindName(kind);
        EXPECT_EQ(FileExists(EngineString("odd")), 1.0) << KindName(kind);
        EXPECT_EQ(GetFileSize(EngineString("odd")), 0.0) << KindName(kind);
        Write("copy", "kept");
        CopyFile(EngineString("odd"), EngineString("copy"));
        EXPECT_EQ(ReadFile("copy"), "kept") << KindName(kind);
        Remove("odd");
    }
    ASSERT_TRUE(MakeSparse("big", "x", FILE_RECORD_MAX_BYTES));
    EXPECT_EQ(OpenChannel(2, EngineString("big"), 1), 1.0);
    EXPECT_EQ(fileChannels[2].size, int(FILE_RECORD_MAX_BYTES));
    EXPECT_EQ(ReadChannelByte(2), double('x'));
    CloseChannel(2);
    ASSERT_TRUE(MakeSparse("big", "x", FILE_RECORD_MAX_BYTES + 1));
    EXPECT_EQ(OpenChannel(2, EngineString("big"), 1), 0.0);
    EXPECT_EQ(GetFileSize(EngineString("big")), double(FILE_RECORD_MAX_BYTES + 1));
    ASSERT_TRUE(MakeSparse("big", "x", int64_t{5} << 30));
    EXPECT_EQ(GetFileSize(EngineString("big")), 4294967295.0);
}

TEST_F(Channels, CopyFileCopiesAndNeverDestroysItsSource) {
    std::string big;
    for (int i = 0; i < 10000; ++i) big += char('a' + i % 26);
    Write("src.bin", big);
    CopyFile(EngineString("src.bin"), EngineString("dst.bin"));
    EXPECT_EQ(ReadFile("dst.bin"), big);

    CopyFile(EngineString("missing"), EngineString("dst.bin"));
    EXPECT_EQ(ReadFile("dst.bin"), big);

    ASSERT_EQ(link("src.bin", "hard.bin"), 0);
    ASSERT_EQ(symlink("src.bin", "soft.bin"), 0);
    for (const char* same : {"src.bin", "SRC.BIN", "hard.bin", "soft.bin", "./src.bin"}) {
        CopyFile(EngineString("src.bin"), EngineString(same));
        EXPECT_EQ(ReadFile("src.bin"), big) << same;
    }
}

TEST_F(Channels, CurrentDirectoryEndsInASlashAtAnyDepth) {
    EXPECT_EQ(std::string(GetCurrentDirectory().Chars()), folder_ + "/");
    std::string deep = folder_;
    for (int i = 0; i < 40; ++i) {
        std::string part = "a_rather_long_folder_name_" + std::to_string(i);
        mkdir(part.c_str(), 0700);
        ASSERT_EQ(chdir(part.c_str()), 0);
        deep += "/" + part;
    }
    EXPECT_GT(deep.size(), 1000u);
    EXPECT_EQ(std::string(GetCurrentDirectory().Chars()), deep + "/");
    ASSERT_EQ(chdir("/"), 0);
    EXPECT_STREQ(GetCurrentDirectory().Chars(), "/");
}

// A line, of a text or of a number, goes to the channel whole whatever
// memory is left: the stream's own
// buffer refused (where the C library's requests are refused too) makes it
// write at once, which gives the same bytes. Texts from empty to longer
// than the stream's buffer; the next line, with the heap, follows them.
TEST_F(Channels, LinesAreWrittenWholeWithoutHeap) {
    const std::string texts[] = {"", "short", std::string(15, 'a'), std::string(16, 'b'), std::string(3000, 'c'),
                                 std::string(9000, 'd')};
    std::vector<EngineString> lines;
    std::string expected;
    for (const std::string& text : texts) {
        lines.emplace_back(text.c_str());
        expected += text + "\r\n";
    }
    ASSERT_EQ(OpenChannel(2, EngineString("lines.txt"), 0), 1.0);
    {
        AllocationMeter meter(0);
        for (const EngineString& line : lines) WriteChannelLine(2, line);
        for (double number : {2.5, -3.0, 1e10, 0.0001}) WriteChannelLineNumber(2, number);
    }
    WriteChannelLine(2, EngineString("next"));
    CloseChannel(2);
    EXPECT_EQ(ReadFile("lines.txt"), expected + "2.5\r\n-3\r\n1.000000000e+10\r\n.0001\r\nnext\r\n");
}

// The folder is answered whole or, without memory for the answer, as the
// empty text, at every cap of the heap up to what the answer asks for, in
// a folder of a short path and one of a path over 1,000 bytes. The next
// answer, with the heap, is whole.
TEST_F(Channels, CurrentDirectoryWithoutHeapIsWholeOrEmpty) {
    std::string deep = folder_;
    for (int i = 0; i < 40; ++i) {
        const std::string part = "a_rather_long_folder_name_" + std::to_string(i);
        ASSERT_EQ(mkdir((deep + "/" + part).c_str(), 0700), 0);
        deep += "/" + part;
    }
    // A folder deeper than the system names at once, made step by step: its
    // name is asked for in buffers of the heap.
    ASSERT_EQ(chdir(deep.c_str()), 0);
    std::string deeper = deep;
    std::vector<std::string> parts;
    while (deeper.size() <= PATH_MAX) {
        parts.emplace_back(200, char('a' + parts.size()));
        ASSERT_EQ(mkdir(parts.back().c_str(), 0700), 0);
        ASSERT_EQ(chdir(parts.back().c_str()), 0);
        deeper += "/" + parts.back();
    }
    for (const std::string& where : {folder_, deep, deeper}) {
        SCOPED_TRACE(where.size());
        ASSERT_EQ(ChangeTo(where), 0);
        const std::string expected = where + "/";
        size_t whole = 0;
        {
            AllocationMeter meter;
            EXPECT_EQ(std::string(GetCurrentDirectory().Chars()), expected);
            whole = meter.Requested();
        }
        // Every cap for a short answer; for the deepest folder, whose
        // naming takes tens of kilobytes, a spread of them up to the whole.
        std::vector<size_t> caps;
        const size_t step = whole > 8192 ? whole / 64 : 1;
        for (size_t cap = 0; cap < whole; cap += step) caps.push_back(cap);
        caps.push_back(whole - 1);
        caps.push_back(whole);
        for (size_t cap : caps) {
            EngineString answer;
            {
                AllocationMeter meter(cap);
                answer = GetCurrentDirectory();
            }
            const std::string got = answer.Chars();
            EXPECT_TRUE(got.empty() || got == expected) << cap << ": " << got;
            if (cap == whole) {
                EXPECT_EQ(got, expected);
            }
        }
        EXPECT_EQ(std::string(GetCurrentDirectory().Chars()), expected);
    }
    // The deep part is removed from inside, where its paths stay short.
    ASSERT_EQ(ChangeTo(deeper), 0);
    for (size_t i = parts.size(); i-- > 0;) {
        ASSERT_EQ(chdir(".."), 0);
        EXPECT_EQ(rmdir(parts[i].c_str()), 0);
    }
}

TEST(Wildcards, MatchAsTheRulesSay) {
    struct Case {
        const char* pattern;
        const char* name;
        int match;
    } cases[] = {
        {"*.bmp", "Title.BMP", 1}, {"*.bmp", "x.bmp", 1},   {"*.bmp", "title.bmp.bak", 0},
        {"?ile", "File", 1},       {"?ile", ".ile", 0},     {"x*y*z", "xaaybbz", 1},
        {"", "name", 0},           {"", "", 0},             {"*", "", 1},
        {"*", "anything", 1},      {"**a", "bba", 1},       {"a*", "b", 0},
        {"*.?", "a.b", 1},         {"*b", "abab", 1},       {"abc", "ab", 0},
        {"ab", "abc", 0},          {"a*c", "abcbc", 1},     {"*x", "abc", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(Channels, ListDirectoryPutsEveryFolderFirstThenMatchingFiles) {
    Write("a.INI", "");
    Write("b.txt", "");
    mkdir("img", 0700);
    StringArray out;
    EXPECT_EQ(ListDirectory(EngineString("*.ini"), out), 1 + 65536 * 3);
    ASSERT_EQ(out.size0, 4);
    std::set<std::string> folders;
    for (int i = 0; i < 3; ++i) folders.insert(out.At(i)->Chars());
    EXPECT_EQ(folders, (std::set<std::string>{".", "..", "img"}));
    EXPECT_STREQ(out.At(3)->Chars(), "a.INI");
    EXPECT_EQ(ListDirectory(EngineString(""), out), 65536 * 3);
}

// A list that finds no room for a name is answered as a folder that cannot
// be opened (no name, 0), never as a folder without that name: with each
// request refused in turn, in a folder of one folder and one file, the
// answer is whole or nothing. A refused name or array of names may end the
// program by the text's or the array's own rule.
TEST_F(Channels, ListDirectoryWithARefusedRequestListsAllOrNothing) {
    Write("a.INI", "");
    mkdir("img", 0700);
    const EngineString pattern("*.ini");
    StringArray out;
    double answer = -1;
    const auto list = [&] { answer = ListDirectory(pattern, out); };
    const auto judge = [&] {
        if (answer == 0 && out.size0 == 0) return RefusedAnswer::FAILED;
        if (answer != 1 + 65536 * 3 || out.size0 != 4) return RefusedAnswer::WRONG;
        return RefusedAnswer::WHOLE;
    };
    const EachRefusalOutcome outcome = RefuseEachRequest(list, judge);
    EXPECT_EQ(outcome.wrong, 0) << Describe(outcome);
    EXPECT_GT(outcome.failed, 0) << Describe(outcome);
    EXPECT_EQ(outcome.other, 0) << Describe(outcome);
}

}  // namespace
