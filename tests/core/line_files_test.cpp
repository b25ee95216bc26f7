#include "core/line_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_builder.h"
#include "core/packrell.h"
#include "core/runtime.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using test_archive::ReadFile;

void Write(const std::string& path, const std::string& text) {
    test_archive::WriteFile(path, test_archive::Bytes(text.begin(), text.end()));
}

class LineFiles : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        runtimeErrorNumber = 0;
    }
    void TearDown() override {
        lineFileCache.modified = 0;
        FlushLineFile();
        runtimeErrorNumber = 0;
        InTempFolder::TearDown();
    }
    static std::string Get(const char* name, double line) {
        EngineString out;
        GetFileLine(EngineString(name), line, out);
        return out.Chars();
    }
    static void Put(const char* name, double line, const std::string& text) {
        PutFileLine(EngineString(name), line, EngineString(text.c_str()));
    }
    // What the write-back of the cached file printed.
    static std::string PrintedByFlush() {
        std::fflush(stdout);
        CapturedOutput captured;
        FlushLineFile();
        std::fflush(stdout);
        return captured.Take();
    }
    // The cases of LinesThatHoldNothingOfTheirFileNeverReplaceIt whose
    // refusal is only a stream's memory, or the others.
    static void NeverReplacedCases(bool streamOnly);
};

TEST_F(LineFiles, ReadsLinesWhateverTheirEnds) {
    Write("t.txt", "alpha\nbeta\r\ngamma");
    EXPECT_EQ(Get("t.txt", 0), "alpha");
    EXPECT_EQ(Get("t.txt", 1), "beta");
    EXPECT_EQ(Get("t.txt", 2), "gamma");
    EXPECT_EQ(lineFileCache.highestLine, 2);
    EXPECT_EQ(Get("t.txt", 3), "NO_DATA");
    EXPECT_EQ(Get("t.txt", -0.5), "alpha");
    EXPECT_EQ(runtimeErrorNumber, 0);
}

TEST_F(LineFiles, LineNumbersOutsideTheTableSetErrorSevenAndGoOn) {
    Write("t.txt", "a\n");
    for (double bad : {256.0, -1.0, 1e300}) {
        runtimeErrorNumber = 0;
        EXPECT_EQ(Get("t.txt", bad), "NO_DATA") << bad;
        EXPECT_EQ(runtimeErrorNumber, 7) << bad;
        runtimeErrorNumber = 0;
        Put("t.txt", bad, "x");
        EXPECT_EQ(runtimeErrorNumber, 7) << bad;
    }
    EXPECT_EQ(lineFileCache.modified, 0);
}

TEST_F(LineFiles, MissingFileGivesNoFileThenEmptyLines) {
    EXPECT_EQ(Get("missing.txt", 0), "NO_FILE");
    EXPECT_EQ(runtimeErrorNumber, 3);
    EXPECT_EQ(Get("missing.txt", 0), "NO_DATA");
    Put("missing.txt", 1, "made");
    FlushLineFile();
    EXPECT_EQ(ReadFile("missing.txt"), "\r\nmade\r\n");
}

TEST_F(LineFiles, TheFileIsLoadedOnce) {
    Write("t.txt", "first\n");
    EXPECT_EQ(Get("t.txt", 0), "first");
    Write("t.txt", "second\n");
    EXPECT_EQ(Get("t.txt", 0), "first");
}

TEST_F(LineFiles, WriteBackFillsGapsWithEmptyLines) {
    Write("t.txt", "a\nb\n");
    Put("t.txt", 5, "f");
    Put("other.txt", 0, "o");  // the switch writes t.txt back
    EXPECT_EQ(ReadFile("t.txt"), "a\r\nb\r\n\r\n\r\n\r\nf\r\n");
}

TEST_F(LineFiles, EmptyFileAndNumberForms) {
    Write("e.txt", "");
    EXPECT_EQ(Get("e.txt", 0), "NO_DATA");
    EXPECT_EQ(lineFileCache.highestLine, 0);
    PutFileLine(EngineString("e.txt"), 0, 2.5);
    PutFileLine(EngineString("e.txt"), 1, 3.0);
    EXPECT_EQ(GetFileLine(EngineString("e.txt"), 0), 2.5);
    EXPECT_EQ(Get("e.txt", 1), "3");
    EXPECT_EQ(GetFileLine(EngineString("e.txt"), 7), 0.0);
    FlushLineFile();
    EXPECT_EQ(ReadFile("e.txt"), "2.5\r\n3\r\n");
}

TEST_F(LineFiles, ControlTailsAreDroppedAndControlOnlyLinesAreEmpty) {
    Write("t.txt", "text\t\x01\n\t\x02\nhigh\xC3\xA9\n");
    EXPECT_EQ(Get("t.txt", 0), "text");
    EXPECT_EQ(Get("t.txt", 1), "NO_DATA");
    EXPECT_EQ(Get("t.txt", 2), "high\xC3\xA9");
}

TEST_F(LineFiles, CrOnTheChunkBorderIsDropped) {
    std::string line(63, 'c');
    Write("t.txt", line + "\r\n" + std::string(64, 'd'));
    EXPECT_EQ(Get("t.txt", 0), line);
    EXPECT_EQ(Get("t.txt", 1), std::string(64, 'd'));
}

// A write-back keeps every line the file had: lines past the table and the
// parts of an overlong line are written back as they were.
TEST_F(LineFiles, WriteBackKeepsLinesTheTableCouldNotHold) {
    std::string original;
    for (int i = 0; i < 300; ++i) original += "line" + std::to_string(i) + "\r\n";
    Write("many.txt", original);
    EXPECT_EQ(Get("many.txt", 255), "line255");
    Put("many.txt", 0, "line0");
    FlushLineFile();
    EXPECT_EQ(ReadFile("many.txt"), original);

    std::string longLine(1500, 'L');
    Write("long.txt", "head\r\n" + longLine + "\r\ntail\r\n");
    EXPECT_EQ(Get("long.txt", 1), std::string(1024, 'L'));
    EXPECT_EQ(Get("long.txt", 2), std::string(476, 'L'));
    EXPECT_EQ(Get("long.txt", 3), "tail");
    Put("long.txt", 0, "HEAD");
    FlushLineFile();
    EXPECT_EQ(ReadFile("long.txt"), "HEAD\r\n" + longLine + "\r\ntail\r\n");
}

// A line of 1023 bytes fills a slot with its CR, and its LF is left for the
// next slot: the line reads without the CR, its empty rest as a line of its
// own, and the write-back ends it with one CR LF, as the file did. On the
// last slot the LF begins the tail, which is copied as it was.
TEST_F(LineFiles, ACrLfSplitByTheEndOfASlotIsWrittenBackAsItWas) {
    const std::string line(LINE_FILE_LINE_BYTES - 1, 'x');
    std::string before255;
    for (int i = 0; i < 255; ++i) before255 += std::to_string(i) + "\r\n";
    struct Case {
        const char* what;
        std::string head;
        int at;
    } cases[] = {{"line 1", "head\r\n", 1}, {"line 255", before255, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string original = c.head + line + "\r\ntail\r\n";
        Write("split.txt", original);
        EXPECT_EQ(Get("split.txt", c.at), line);
        if (c.at + 2 < LINE_FILE_LINES) {
            EXPECT_EQ(Get("split.txt", c.at + 1), "NO_DATA");
            EXPECT_EQ(Get("split.txt", c.at + 2), "tail");
        }
        Put("split.txt", 0, c.head.substr(0, c.head.find('\r')));
        FlushLineFile();
        EXPECT_EQ(ReadFile("split.txt"), original);
    }
}

// After a CR LF split by the end of a slot, the slot that took the LF holds
// the line's empty rest. A text put there is a line of its own: the CR is
// written before it and ends the long line, so both read back as they were
// put. Put back empty, the rest is written as the file had it; a text put
// over the long line's first slot ends with the line end of the empty rest.
TEST_F(LineFiles, ATextPutAfterACrLfSplitByASlotsEndIsALineOfItsOwn) {
    const std::string line(LINE_FILE_LINE_BYTES - 1, 'a');
    const std::string file = line + "\r\nnext\r\n";
    struct Case {
        const char* what;
        int at;
        const char* put;
        std::string written;
        std::vector<std::string> reads;  // lines 0, 1, 2 read back
    } cases[] = {
        {"a text in the empty rest", 1, "XYZ", line + "\rXYZ\r\nnext\r\n", {line, "XYZ", "next"}},
        {"the empty rest put back empty", 1, "", file, {line, "NO_DATA", "next"}},
        {"a text over the long line", 0, "short", "short\r\nnext\r\n", {"short", "next", "NO_DATA"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write("split.txt", file);
        Put("split.txt", c.at, c.put);
        FlushLineFile();
        EXPECT_EQ(ReadFile("split.txt"), c.written);
        for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("split.txt", i), c.reads[size_t(i)]) << i;
        FlushLineFile();
    }

    // A program alone makes such a file: a line of 1023 bytes is written
    // with its CR LF, which splits at the slot's end when it is read again.
    Put("made.txt", 0, line);
    Put("made.txt", 1, "b");
    FlushLineFile();
    ASSERT_EQ(ReadFile("made.txt"), line + "\r\nb\r\n");
    Put("made.txt", 1, "c");
    FlushLineFile();
    EXPECT_EQ(ReadFile("made.txt"), line + "\rc\r\nb\r\n");
    EXPECT_EQ(Get("made.txt", 0), line);
    EXPECT_EQ(Get("made.txt", 1), "c");
    EXPECT_EQ(Get("made.txt", 2), "b");
}

// The tail past line 255 is copied from the file at the write-back, not
// held in memory; a write-back after the file was replaced still writes the
// tail of the file that was loaded.
TEST_F(LineFiles, TheTailComesFromTheLoadedFile) {
    std::string lines, tail;
    for (int i = 0; i < 256; ++i) lines += std::to_string(i) + "\n";
    for (int i = 0; i < 20000; ++i) tail += "tail" + std::to_string(i) + "\n";
    Write("t.txt", lines + tail);
    EXPECT_EQ(Get("t.txt", 255), "255");
    ASSERT_NE(lineFileCache.tailSource, nullptr);
    EXPECT_EQ(lineFileCache.tailLength, int64_t(tail.size()));
    ASSERT_EQ(std::rename("t.txt", "moved.txt"), 0);
    Write("t.txt", "someone else's\n");
    Put("t.txt", 0, "zero");
    FlushLineFile();
    EXPECT_EQ(lineFileCache.tailSource, nullptr);
    std::string expected = "zero\r\n";
    for (int i = 1; i < 256; ++i) expected += std::to_string(i) + "\r\n";
    EXPECT_EQ(ReadFile("t.txt"), expected + tail);
}

// Not a regular file, or larger than the cap: the file cannot be loaded.
TEST_F(LineFiles, FilesThatCannotBeReadGiveNoFile) {
    using namespace special_files;
    for (Kind kind : {FIFO, DEV_ZERO, FOLDER}) {
        ASSERT_TRUE(Make(kind, "odd.txt"));
        runtimeErrorNumber = 0;
        EXPECT_EQ(Get("odd.txt", 0), "NO_FILE") << KindName(kind);
        EXPECT_EQ(runtimeErrorNumber, 3) << KindName(kind);
        FlushLineFile();
        Remove("odd.txt");
    }
    ASSERT_TRUE(MakeSparse("big.txt", "first\n", LINE_FILE_MAX_BYTES));
    EXPECT_EQ(Get("big.txt", 0), "first");
    FlushLineFile();
    ASSERT_TRUE(MakeSparse("big.txt", "first\n", LINE_FILE_MAX_BYTES + 1));
    EXPECT_EQ(Get("big.txt", 0), "NO_FILE");
}

// A file whose look-up finds no heap is read, or, where the stream's own
// memory (malloc's) is refused too, is a file that cannot be loaded: never
// an end of the program. The next file loads. The name is longer than what
// a std::string holds without the heap; the answer's text has its room.
TEST_F(LineFiles, ANameLookedUpWithoutHeapIsReadOrNoFile) {
    Write("sixteen-char.txt", "first\n");
    Write("next.txt", "next\n");
    const EngineString name("sixteen-char.txt");
    EngineString out("room for the answer, made while there is a heap");
    {
        AllocationMeter meter(0);
        GetFileLine(name, 0, out);
    }
    const bool noStream = AllocationMeter::RefusesCRequests();
    EXPECT_STREQ(out.Chars(), noStream ? "NO_FILE" : "first");
    EXPECT_EQ(runtimeErrorNumber, noStream ? 3 : 0);
    runtimeErrorNumber = 0;
    EXPECT_EQ(Get("next.txt", 0), "next");
    EXPECT_EQ(runtimeErrorNumber, 0);
}

// A file at the cap with LF line ends would be written back larger (CR LF)
// and then never load again: the write-back fails and keeps it, and it still
// loads. The file is sparse past its lines; the refused write-back copies
// none of that tail.
TEST_F(LineFiles, AWriteBackThatWouldPassTheCapKeepsTheFile) {
    std::string lines;
    for (int i = 0; i < LINE_FILE_LINES; ++i) lines += "l\n";
    ASSERT_TRUE(special_files::MakeSparse("big.txt", lines, LINE_FILE_MAX_BYTES));
    struct stat before;
    ASSERT_EQ(stat("big.txt", &before), 0);
    Put("big.txt", 0, "x");
    const std::string printed = PrintedByFlush();
    EXPECT_NE(printed.find("can't write to file: big.txt\n"), std::string::npos) << printed;
    struct stat after;
    ASSERT_EQ(stat("big.txt", &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, LINE_FILE_MAX_BYTES);
    EXPECT_EQ(Get("big.txt", 0), "l");
    EXPECT_EQ(Get("big.txt", 255), "l");
}

// Lowers the descriptor limit to the lowest free descriptor for a scope, so
// that no file opens in it (EMFILE), as in a program that has used them up.
class NoDescriptorLeft {
public:
    NoDescriptorLeft() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
        close(lowest);
        rlimit none = saved_;
        none.rlim_cur = rlim_t(lowest);
        setrlimit(RLIMIT_NOFILE, &none);
    }
    ~NoDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }
    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    rlimit saved_;
};

enum Refusal { NOTHING_REFUSED, NO_MEMORY, MEMORY_TO_EXTRACT_ONLY, NO_DESCRIPTOR };

// The put, with what the refusal leaves it: no heap at all, only the heap
// that the extraction of the archive member asks for, or no descriptor.
void PutRefused(Refusal refusal, size_t extraction, const EngineString& name, const EngineString& text) {
    if (refusal == NO_MEMORY || refusal == MEMORY_TO_EXTRACT_ONLY) {
        AllocationMeter meter(refusal == NO_MEMORY ? 0 : extraction);
        PutFileLine(name, 0, text);
    } else if (refusal == NO_DESCRIPTOR) {
        NoDescriptorLeft none;
        PutFileLine(name, 0, text);
    } else {
        PutFileLine(name, 0, text);
    }
}

// A file that is there but whose open was refused (no memory for its
// stream, no descriptor left) leaves empty lines under its name, as one that
// is not there does. Their write-back never replaces a file that is there,
// in any letter case, or was made since: it fails as a write that cannot be
// made and the file keeps its bytes. Where there is no file, they make one.
// A member of the resource archive whose extraction or open was refused is
// a file that is there: no plain file is made to hide it from later reads.
void LineFiles::NeverReplacedCases(bool streamOnly) {
    const std::string file = "level one: the harbour\r\nlevel two: the mill\r\nlevel three: bay\r\n";
    ASSERT_EQ(file.size(), 63u);
    const test_archive::Bytes archived = test_archive::BuildArchive({{"t.txt", test_archive::LzoMember(file)}});
    const test_archive::Bytes another = test_archive::BuildArchive({{"other.txt", test_archive::LzoMember(file)}});
    size_t extraction = 0;  // what the member's extraction asks of the heap
    ASSERT_TRUE(test_archive::HeapToExtract(archived, "t.txt", &extraction));
    const test_archive::Bytes* NO_ARCHIVE = nullptr;
    struct Case {
        const char* what;
        const char* there;  // the file's name on the card when the line is put, or none
        const test_archive::Bytes* archive;
        Refusal refusal;
        bool streamOnly;  // only a stream's memory is refused, which the sanitizer build never refuses
        bool madeSince;   // the file written before the write-back
        bool kept;
    } cases[] = {
        {"no memory for its stream", "t.txt", NO_ARCHIVE, NO_MEMORY, true, false, true},
        {"no descriptor left", "t.txt", NO_ARCHIVE, NO_DESCRIPTOR, false, false, true},
        {"no descriptor left, the file named T.TXT", "T.TXT", NO_ARCHIVE, NO_DESCRIPTOR, false, false, true},
        {"missing at its open, made since", nullptr, NO_ARCHIVE, NOTHING_REFUSED, false, true, true},
        {"missing, no memory", nullptr, NO_ARCHIVE, NO_MEMORY, false, false, false},
        {"missing, no descriptor left", nullptr, NO_ARCHIVE, NO_DESCRIPTOR, false, false, false},
        {"a member, no memory to extract it", nullptr, &archived, NO_MEMORY, false, false, true},
        {"a member extracted, no memory for its stream", nullptr, &archived, MEMORY_TO_EXTRACT_ONLY, true, false, true},
        {"missing, the archive holds another member", nullptr, &another, NOTHING_REFUSED, false, false, false},
    };
    const EngineString name("t.txt"), text("one line put");
    for (const Case& c : cases) {
        if (c.streamOnly != streamOnly) continue;
        SCOPED_TRACE(c.what);
        if (c.there) Write(c.there, file);
        if (c.archive) test_archive::WriteFile("res.prl", *c.archive);
        test_archive::ResourceArchiveOn archive(c.archive ? "res.prl" : "");
        runtimeErrorNumber = 0;
        PutRefused(c.refusal, extraction, name, text);
        EXPECT_EQ(runtimeErrorNumber, 3);
        EXPECT_STREQ(lineFileCache.fileName, "t.txt");
        if (c.refusal == MEMORY_TO_EXTRACT_ONLY) {
            EXPECT_NE(resourceArchive->lastTempFile[0], '\0');  // the member was extracted
        }
        if (c.madeSince) Write("t.txt", file);
        const std::string printed = PrintedByFlush();
        EXPECT_EQ(printed.find("can't write to file: t.txt\n") != std::string::npos, c.kept) << printed;
        const bool member = c.archive == &archived;
        const char* onCard = c.there ? c.there : "t.txt";
        EXPECT_EQ(ReadFile(onCard), !c.kept ? "one line put\r\n" : member ? "<missing>" : file);
        // Nothing beside it, no partial write-back.
        EXPECT_EQ(FolderEntries().size(), size_t(!c.kept || !member) + size_t(c.archive != nullptr));
        runtimeErrorNumber = 0;
        EXPECT_EQ(Get("t.txt", 0), c.kept ? "level one: the harbour" : "one line put");
        EXPECT_EQ(runtimeErrorNumber, 0);
        FlushLineFile();
        std::remove(onCard);
        std::remove("res.prl");
    }
}

TEST_F(LineFiles, LinesThatHoldNothingOfTheirFileNeverReplaceIt) { NeverReplacedCases(false); }

TEST_F(LineFiles, LinesWhoseStreamFoundNoMemoryNeverReplaceTheirFile) {
    // Under the sanitizers a stream's memory (malloc's) is never refused.
    if (!AllocationMeter::RefusesCRequests()) GTEST_SKIP() << "no stream's memory is refused in this build";
    NeverReplacedCases(true);
}

TEST_F(LineFiles, LongTextsAndNamesStayInsideTheirBuffers) {
    Put("t.txt", 0, std::string(3000, 'x'));
    EXPECT_EQ(Get("t.txt", 0), std::string(1024, 'x'));
    FlushLineFile();
    EXPECT_EQ(ReadFile("t.txt"), std::string(1024, 'x') + "\r\n");

    std::string longName(1500, 'n');
    EXPECT_EQ(SwitchLineFile(lineFileCache, longName.c_str()), 3);
    EXPECT_EQ(runtimeErrorNumber, 3);
    EXPECT_STREQ(lineFileCache.fileName, "");
}

TEST_F(LineFiles, FileFromTheArchiveIsWrittenBackAsAPlainFile) {
    using namespace test_archive;
    WriteFile("res.prl", BuildArchive({{"levels.txt", LzoMember("one\ntwo\n")}}));
    PackrellArchive* saved = resourceArchive;
    resourceArchive = NewPackrellArchive();
    SelectPackedArchive(resourceArchive, "res.prl");
    EXPECT_EQ(Get("levels.txt", 1), "two");
    Put("levels.txt", 2, "three");
    FlushLineFile();
    EXPECT_EQ(ReadFile("levels.txt"), "one\r\ntwo\r\nthree\r\n");
    DeletePackrellArchive(resourceArchive);
    resourceArchive = saved;
}

}  // namespace
