#include "core/packrell.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive_builder.h"
#include "core/file_lookup.h"
#include "platform/extract_folder.h"
#include "support/allocation_meter.h"
#include "support/captured_output.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using namespace test_archive;

// What resolving a name through a broken archive may ask for in all: the
// codec (its hash table is 256 KB), the directory's names and a few
// buffers; nothing in proportion to what the archive claims.
constexpr size_t RESOLUTION_MEMORY = 1 << 20;

// The tests count and inspect what is extracted, in the process's own private
// folder: one that the developer's environment names (QOR_EXTRACT_DIR) may
// hold files of its own. The folder is decided at its first use, so the
// variable goes before main, before any test's resolution.
[[maybe_unused]] const int privateExtractionFolder = unsetenv("QOR_EXTRACT_DIR");

std::string TempName(int32_t offset, size_t storedSize, const std::string& member) {
    std::string name = std::string(PlatformExtractionFolder()) + "prl__";
    name[name.size() - 2] = char('A' + (uint32_t(offset) & 255) % 26);
    name[name.size() - 1] = char('A' + (storedSize & 255) % 26);
    return name + member;
}

int FilesInExtractionFolder() {
    int count = 0;
    DIR* dir = opendir(PlatformExtractionFolder());
    if (!dir) return -1;
    while (dirent* e = readdir(dir))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) ++count;
    closedir(dir);
    return count;
}

// MayResolve's answer, on a heap of `heap` bytes; it must print nothing.
bool SilentMayResolve(const PackrellArchive* holder, const char* name, size_t heap = SIZE_MAX) {
    std::fflush(stdout);
    CapturedOutput output;
    bool may = false;
    {
        AllocationMeter meter(heap);
        may = MayResolve(holder, name);
    }
    std::fflush(stdout);
    EXPECT_EQ(output.Take(), "") << name;
    return may;
}

class Packrell : public InTempFolder {
protected:
    void SetUp() override {
        InTempFolder::SetUp();
        holder_ = NewPackrellArchive();
    }
    void TearDown() override {
        DeletePackrellArchive(holder_);
        InTempFolder::TearDown();
    }
    // The resolution of `name`; with `heap`, on a heap of that many bytes
    // (otherwise the caller's meter, if any, counts it).
    int Resolve(const char* name, std::string* out, std::string* log = nullptr, std::optional<size_t> heap = {}) {
        char buffer[RESOLVE_BUFFER_SIZE];
        std::strcpy(buffer, "untouched");
        CapturedOutput output;
        int result = -1;
        {
            std::optional<AllocationMeter> meter;
            if (heap) meter.emplace(*heap);
            result = ResolveResourceFile(holder_, name, buffer);
        }
        std::fflush(stdout);
        const std::string captured = output.Take();
        if (log) *log = captured;
        *out = buffer;
        return result;
    }
    PackrellArchive* holder_ = nullptr;
};

TEST_F(Packrell, ExtractsAMemberByItsLastComponentWhateverItsCase) {
    Bytes stored = LzoMember("music bytes");
    WriteFile("game.prl", BuildArchive({{"other.bin", LzoMember("x")}, {"Song.OGG", stored}}));
    SelectPackedArchive(holder_, "game.prl");
    std::string out, log;
    const int32_t offset = 4 + int32_t(LzoMember("x").size());
    const std::string temp = TempName(offset, stored.size(), "Song.OGG");
    // The extraction writes its file as the runtime's writer does: removal,
    // a lookup that finds nothing, creation.
    const std::string written = "fopen(\"" + temp + "\", \"rb\") failed.\n" +
                                "internal error: relative pathname and non-matching case sensitivity\n"
                                "GetNoCaseName4Input - bailing out\nok, write mode - simply fopen now (1)\n";
    for (const char* name : {"music/song.ogg", "music\\SONG.ogg", "song.ogg"}) {
        ASSERT_EQ(Resolve(name, &out, &log), 1) << name;
        EXPECT_EQ(out, temp);
        EXPECT_EQ(ReadFile(out), "music bytes");
        EXPECT_STREQ(holder_->lastTempFile, out.c_str());
        ASSERT_GE(log.size(), written.size()) << log;
        EXPECT_EQ(log.substr(log.size() - written.size()), written) << name;
    }
    EXPECT_EQ(log, "fopen(\"song.ogg\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\n" + written);
}

// The heap a stream on the file at `path` takes (its FILE and its buffer),
// as this C library asks for it.
size_t StreamBytes(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) return 0;
    AllocationMeter meter;
    FILE* f = fdopen(fd, "rb");
    if (f) std::fgetc(f);
    const size_t bytes = meter.Requested();
    if (f) std::fclose(f);
    else close(fd);
    return bytes;
}

// A resolution that finds no heap answers as one that finds nothing, never
// by throwing: a plain file still resolves (its look-up needs no memory), a
// member cannot be extracted (its codec finds none) and reads as missing,
// and the holder stays armed. With the heap back the member extracts. The
// heaps are none at all, and the archive's stream with up to 64 bytes more:
// there the stream opens, and what runs short is what the resolver takes
// itself, a codec or any name or path it would put together on the heap
// (the names are longer than what a std::string holds without the heap).
TEST_F(Packrell, ResolvesWithoutHeapAsNothingFound) {
    const char* archive = "archive-with-a-long-name.prl";
    WriteFile(archive, BuildArchive({{"Song-Of-The-Sea.OGG", LzoMember("music bytes")}}));
    WriteFile("plain-file-with-a-long-name.bmp", {1});
    SelectPackedArchive(holder_, archive);
    const char* member = "music-folder-name/song-of-the-sea.ogg";
    struct Case {
        const char* request;
        int result;
        const char* out;
    } cases[] = {
        {"plain-file-with-a-long-name.bmp", 1, "plain-file-with-a-long-name.bmp"},
        {"SONG-OF-THE-SEA.ogg", 0, ""},
        {member, 0, ""},
    };
    constexpr size_t MOST_BEYOND_STREAM = 64;
    const size_t stream = StreamBytes(archive);
    ASSERT_GT(stream, 0u);
    std::vector<size_t> heaps = {0};
    for (size_t beyond = 0; beyond <= MOST_BEYOND_STREAM; ++beyond) heaps.push_back(stream + beyond);
    for (size_t heap : heaps) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.request) + " on a heap of " + std::to_string(heap));
            std::string out, log;
            EXPECT_EQ(Resolve(c.request, &out, &log, heap), c.result);
            EXPECT_EQ(out, c.out);
            if (!c.result) {
                const std::string unresolved = "can't open(3): " + std::string(c.request) + "\n";
                EXPECT_EQ(log.substr(log.size() - std::min(log.size(), unresolved.size())), unresolved) << log;
            }
            EXPECT_EQ(holder_->enabled, 1);
            EXPECT_EQ(FilesInExtractionFolder(), 0);
        }
    }
    std::string out;
    ASSERT_EQ(Resolve(member, &out), 1);
    EXPECT_EQ(ReadFile(out), "music bytes");
}

TEST_F(Packrell, DirectoryAndMembersMayCountFromTheEnd) {
    WriteFile("back.prl", BuildArchive({{"a.txt", LzoMember("alpha")}, {"b.txt", LzoMember("beta")}}, true));
    SelectPackedArchive(holder_, "back.prl");
    std::string out;
    ASSERT_EQ(Resolve("b.txt", &out), 1);
    EXPECT_EQ(ReadFile(out), "beta");
}

TEST_F(Packrell, PlainFilesWinAndKeepTheNameAsGiven) {
    WriteFile("sprite.bmp", {1});
    WriteFile("game.prl", BuildArchive({{"sprite.bmp", LzoMember("packed")}}));
    SelectPackedArchive(holder_, "game.prl");
    std::string out, log;
    EXPECT_EQ(Resolve("SPRITE.bmp", &out), 1);
    EXPECT_EQ(out, "SPRITE.bmp");

    char same[RESOLVE_BUFFER_SIZE] = "sprite.bmp";
    EXPECT_EQ(ResolveResourceFile(holder_, same, same), 1);
    EXPECT_STREQ(same, "sprite.bmp");
}

// The loaders resolve a name in place, in one buffer: what could not be
// found is still named in the log, whether the archive lacks the member or
// holds no archive at all.
TEST_F(Packrell, AResolutionInPlaceNamesWhatItCouldNotFind) {
    mkdir("folder", 0700);
    WriteFile("game.prl", BuildArchive({{"a.txt", LzoMember("alpha")}}));
    for (const char* archive : {"game.prl", "folder"}) {
        SCOPED_TRACE(archive);
        SelectPackedArchive(holder_, archive);
        char same[RESOLVE_BUFFER_SIZE] = "sounds/missing.wav";
        CapturedOutput output;
        EXPECT_EQ(ResolveResourceFile(holder_, same, same), 0);
        std::fflush(stdout);
        const std::string log = output.Take();
        EXPECT_THAT(log, ::testing::EndsWith("can't open(3): sounds/missing.wav\n"));
        EXPECT_STREQ(same, "");
    }
}

TEST_F(Packrell, EmptyNameGivesAnEmptyResultSilently) {
    std::string out, log;
    EXPECT_EQ(Resolve("", &out, &log), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(log, "");
    EXPECT_EQ(Resolve(nullptr, &out, &log), 0);
}

TEST_F(Packrell, TheNextResolutionRemovesTheLastTemporaryFile) {
    WriteFile("game.prl", BuildArchive({{"a.txt", LzoMember("alpha")}, {"b.txt", LzoMember("beta")}}));
    SelectPackedArchive(holder_, "game.prl");
    std::string first, second;
    ASSERT_EQ(Resolve("a.txt", &first), 1);
    ASSERT_EQ(Resolve("missing.txt", &second), 0);
    EXPECT_EQ(ReadFile(first), "<missing>");
    ASSERT_EQ(Resolve("a.txt", &first), 1);
    SelectPackedArchive(holder_, "game.prl");
    EXPECT_EQ(ReadFile(first), "<missing>");
    EXPECT_STREQ(holder_->lastTempFile, "");
}

TEST_F(Packrell, HolderStatesAndTheirMessages) {
    mkdir("folder", 0700);
    WriteFile("notag.bin", Bytes(64, 'z'));
    WriteFile("good.prl", BuildArchive({{"a.txt", LzoMember("alpha")}}));
    ASSERT_TRUE(special_files::Make(special_files::FIFO, "fifo.prl"));
    ASSERT_TRUE(special_files::Make(special_files::DEV_ZERO, "zero.prl"));
    ASSERT_TRUE(special_files::MakeSparse("huge.prl", "", ARCHIVE_FILE_MAX_BYTES + 1));
    struct Case {
        const char* archive;
        const char* log;
        int enabledAfter;
        const char* out;
    } cases[] = {
        {"", "can't open(2): x.txt\n", 0, "untouched"},
        {"absent.prl", "can't open(1): x.txt\n", 0, "untouched"},
        {"notag.bin", "", 0, "untouched"},
        {"folder", "can't open(3): x.txt\n", 1, ""},
        {"fifo.prl", "can't open(3): x.txt\n", 1, ""},
        {"zero.prl", "can't open(3): x.txt\n", 1, ""},
        {"huge.prl", "can't open(3): x.txt\n", 1, ""},
        {"good.prl", "can't open(3): x.txt\n", 1, ""},
    };
    for (const Case& c : cases) {
        SelectPackedArchive(holder_, c.archive);
        std::string out, log;
        EXPECT_EQ(Resolve("x.txt", &out, &log), 0) << c.archive;
        EXPECT_NE(log.find(c.log), std::string::npos) << c.archive << ": " << log;
        if (!*c.log) {
            EXPECT_EQ(log.find("can't open"), std::string::npos) << log;
        }
        EXPECT_EQ(holder_->enabled, c.enabledAfter) << c.archive;
        EXPECT_EQ(out, c.out) << c.archive;
        if (!c.enabledAfter) {
            Resolve("x.txt", &out, &log);
            EXPECT_NE(log.find("can't open(0): x.txt\n"), std::string::npos) << c.archive;
        }
    }
}

// Whether a resolution may find a name, asked by a save that read nothing
// of it: no only when surely nothing is there, neither a plain file nor a
// member the archive's directory names (whether or not it would extract).
// An archive that is none to the resolution holds nothing; one the holder
// gave up on is looked at again. Nothing is printed.
TEST_F(Packrell, MayResolveAnswersNoOnlyWhenNothingIsThere) {
    const Bytes archive = BuildArchive({{"other.bin", LzoMember("x")}, {"Level.TXT", Bytes{1, 2, 3, 4, 5}}});
    WriteFile("good.prl", archive);
    WriteFile("GOOD-UPPER.PRL", archive);
    WriteFile("notag.bin", Bytes(64, 'z'));
    WriteFile("plain.txt", Bytes{'p'});
    Bytes cut = archive;
    cut.erase(cut.end() - 16, cut.end() - 8);  // the directory ends inside its last entry
    WriteFile("cut.prl", cut);
    mkdir("folder", 0700);
    ASSERT_TRUE(special_files::Make(special_files::FIFO, "fifo.prl"));
    struct Case {
        const char* what;
        const char* archive;  // the holder's archive, or no holder
        const char* name;
        bool may;
    } cases[] = {
        {"no holder", nullptr, "level.txt", false},
        {"no archive named", "", "level.txt", false},
        {"the archive missing", "absent.prl", "level.txt", false},
        {"a plain file of the name", "absent.prl", "PLAIN.TXT", true},
        {"a member of the name, in any case and folder", "good.prl", "data/OTHER.Bin", true},
        {"a member named that would not extract", "good.prl", "level.txt", true},
        {"the archive under its name in another case", "good-upper.prl", "level.txt", true},
        {"a member of another name only", "good.prl", "missing.txt", false},
        {"an empty name", "good.prl", "", false},
        {"a file without the archive's tag", "notag.bin", "level.txt", false},
        {"a directory cut inside its entry", "cut.prl", "level.txt", false},
        {"a folder", "folder", "level.txt", false},
        {"a FIFO", "fifo.prl", "level.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.archive) SelectPackedArchive(holder_, c.archive);
        EXPECT_EQ(SilentMayResolve(c.archive ? holder_ : nullptr, c.name), c.may);
    }
    // A holder that gave up on an archive it could not open asks it again.
    SelectPackedArchive(holder_, "later.prl");
    std::string out;
    EXPECT_EQ(Resolve("level.txt", &out), 0);
    ASSERT_EQ(holder_->enabled, 0);
    WriteFile("later.prl", archive);
    EXPECT_TRUE(SilentMayResolve(holder_, "level.txt"));
}

// Without the heap that the folder scan and the archive's stream ask for
// (the C library's), nothing can be read, and an archive of another member
// only may hold the name: with none at all, or with the scan's and not the
// stream's.
TEST_F(Packrell, MayResolveWithoutHeapAnswersThatItMay) {
    if (!AllocationMeter::RefusesCRequests()) GTEST_SKIP() << "no C library request is refused in this build";
    WriteFile("good.prl", BuildArchive({{"other.bin", LzoMember("x")}}));
    SelectPackedArchive(holder_, "good.prl");
    ASSERT_FALSE(SilentMayResolve(holder_, "missing.txt"));
    size_t scan = 0;
    {
        AllocationMeter meter;
        ASSERT_FALSE(MayExistUnderAnyCase("missing.txt"));
        scan = meter.Requested();
    }
    EXPECT_TRUE(SilentMayResolve(holder_, "missing.txt", 0));
    EXPECT_TRUE(SilentMayResolve(holder_, "missing.txt", scan));
}

// Archives from outside: every broken one fails cleanly and leaves nothing
// behind in the extraction folder.
TEST_F(Packrell, BrokenArchivesFailWithoutWritingAnything) {
    Bytes good = LzoMember(std::string(5000, 'k') + "tail");
    auto withEntry = [&](const std::string& name, int32_t offset, int32_t size) {
        Bytes file;
        file.reserve(4096);
        file.insert(file.end(), {'J', 'U', 'N', 'K'});
        file.insert(file.end(), good.begin(), good.end());
        int32_t directory = int32_t(file.size());
        file.push_back(uint8_t(name.size()));
        file.insert(file.end(), name.begin(), name.end());
        PutLe32(file, offset);
        PutLe32(file, size);
        file.push_back(0);
        file.insert(file.end(), {'p', 'r', 'L'});
        PutLe32(file, directory);
        return file;
    };
    Bytes corrupt = good;
    corrupt[10] ^= 0x5A;
    corrupt[11] ^= 0xA5;
    Bytes overlong = good;
    overlong[2] = 0x7F;  // announces far more than the stream holds
    Bytes shortened = good;
    shortened[0] = uint8_t(shortened[0] + 1);  // announces one byte more than it yields
    Bytes trailerOnly = {'p', 'r', 'L', 0, 0, 0, 0};
    Bytes badDirectory = BuildArchive({{"a.txt", good}});
    badDirectory[badDirectory.size() - 1] = 0x40;
    int32_t size = int32_t(good.size());
    struct Case {
        const char* what;
        std::string request;
        Bytes file;
    } cases[] = {
        {"name with a slash", "x", withEntry("../x", 4, size)},
        {"name with dots", "a..b", withEntry("a..b", 4, size)},
        {"name with a control byte", "a\nb", withEntry("a\nb", 4, size)},
        {"negative stored size", "a.txt", withEntry("a.txt", 4, -5)},
        {"stored size under 4", "a.txt", withEntry("a.txt", 4, 3)},
        {"stored size past the end", "a.txt", withEntry("a.txt", 4, size + 1000)},
        {"member offset past the end", "a.txt", withEntry("a.txt", 1 << 30, size)},
        {"negative member offset", "a.txt", withEntry("a.txt", -1, size)},
        {"directory offset past the end", "a.txt", badDirectory},
        {"trailer only", "a.txt", trailerOnly},
        {"cut directory entry", "a.txt", Bytes{}},
    };
    Bytes cut = withEntry("a.txt", 4, size);
    cut.erase(cut.end() - 15, cut.end() - 7);
    cases[10].file = cut;
    for (Bytes* member : {&corrupt, &overlong, &shortened}) {
        Bytes file = withEntry("a.txt", 4, size);
        std::copy(member->begin(), member->end(), file.begin() + 4);
        WriteFile("bad.prl", file);
        SelectPackedArchive(holder_, "bad.prl");
        std::string out;
        EXPECT_EQ(Resolve("a.txt", &out), 0);
        EXPECT_EQ(out, "");
        EXPECT_EQ(FilesInExtractionFolder(), 0);
    }
    for (const Case& c : cases) {
        WriteFile("bad.prl", c.file);
        SelectPackedArchive(holder_, "bad.prl");
        std::string out;
        AllocationMeter meter(RESOLUTION_MEMORY);
        EXPECT_EQ(Resolve(c.request.c_str(), &out), 0) << c.what;
        EXPECT_LE(meter.Requested(), RESOLUTION_MEMORY) << c.what;
        EXPECT_EQ(out, "") << c.what;
        EXPECT_EQ(FilesInExtractionFolder(), 0) << c.what;
    }
    // The well-formed archive behind the broken ones does extract.
    WriteFile("bad.prl", withEntry("a.txt", 4, size));
    SelectPackedArchive(holder_, "bad.prl");
    std::string out;
    EXPECT_EQ(Resolve("a.txt", &out), 1);
    EXPECT_EQ(ReadFile(out), std::string(5000, 'k') + "tail");
}

// A member that does not decode is missing, also when it announces nothing:
// only a whole member, an empty one included, extracts.
TEST_F(Packrell, AMemberThatDoesNotDecodeIsMissingEvenWhenItAnnouncesNothing) {
    Bytes garbage = {0, 0, 0, 0};
    for (char c : std::string("garbage garbage garbage!")) garbage.push_back(uint8_t(c));
    const Bytes broken = BuildArchive({{"a.txt", garbage}});
    ASSERT_EQ(broken.size(), 54u);
    WriteFile("broken.prl", broken);
    WriteFile("empty.prl", BuildArchive({{"a.txt", LzoMember("")}}));
    std::string out, log;
    SelectPackedArchive(holder_, "broken.prl");
    EXPECT_EQ(Resolve("a.txt", &out, &log), 0);
    EXPECT_EQ(out, "");
    EXPECT_NE(log.find("can't open(3): a.txt\n"), std::string::npos) << log;
    EXPECT_EQ(FilesInExtractionFolder(), 0);
    SelectPackedArchive(holder_, "empty.prl");
    ASSERT_EQ(Resolve("a.txt", &out), 1);
    EXPECT_EQ(ReadFile(out), "");
    EXPECT_EQ(FilesInExtractionFolder(), 1);
}

// An archive of 2 GiB less a few bytes, nearly all of it a hole, whose one
// member `a.txt` at offset 4 is stored in `storedSize` bytes starting with
// `head`.
bool MakeSparseArchive(const char* path, const Bytes& head, int32_t storedSize) {
    Bytes tail = {5, 'a', '.', 't', 'x', 't'};
    PutLe32(tail, 4);
    PutLe32(tail, storedSize);
    tail.insert(tail.end(), {0, 'p', 'r', 'L'});
    const int64_t directory = 4 + int64_t(storedSize);
    PutLe32(tail, int32_t(directory));
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = pwrite(fd, "JUNK", 4, 0) == 4 && pwrite(fd, head.data(), head.size(), 4) == ssize_t(head.size()) &&
                    pwrite(fd, tail.data(), tail.size(), off_t(directory)) == ssize_t(tail.size());
    return close(fd) == 0 && ok;
}

// The stored size comes from the directory and reaches 2 GiB; the member's
// own length says how much of it a stream can need, and a longer member is
// refused before it is read.
TEST_F(Packrell, AMemberStoredLongerThanItsStreamCanBeIsNotRead) {
    const int32_t huge = ARCHIVE_FILE_MAX_BYTES - 26;  // the largest member an archive can hold
    const Bytes nothing = {0, 0, 0, 0};
    const Bytes largest = {uint8_t(CODEC_MAX_OUTPUT), uint8_t(CODEC_MAX_OUTPUT >> 8), uint8_t(CODEC_MAX_OUTPUT >> 16),
                           uint8_t(CODEC_MAX_OUTPUT >> 24)};
    struct Case {
        const char* what;
        Bytes head;
        int32_t storedSize;
    } cases[] = {
        {"2 GiB announcing nothing", nothing, huge},
        {"2 GiB announcing the largest output", largest, huge},
        {"a byte more than a stream of the largest output", largest, int32_t(MaxLzoMemberSize(CODEC_MAX_OUTPUT)) + 1},
        {"a byte more than an empty stream", nothing, int32_t(MaxLzoMemberSize(0)) + 1},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(MakeSparseArchive("sparse.prl", c.head, c.storedSize)) << c.what;
        SelectPackedArchive(holder_, "sparse.prl");
        std::string out, log;
        AllocationMeter meter(RESOLUTION_MEMORY);
        EXPECT_EQ(Resolve("a.txt", &out, &log), 0) << c.what;
        EXPECT_LE(meter.Requested(), RESOLUTION_MEMORY) << c.what;
        EXPECT_NE(log.find("can't open(3): a.txt\n"), std::string::npos) << c.what << ": " << log;
        EXPECT_EQ(FilesInExtractionFolder(), 0) << c.what;
    }
    std::remove("sparse.prl");
}

// Members whose announced length is out of proportion to what they hold.
TEST_F(Packrell, OversizedMembersFailAndLargeOnesExtractWhole) {
    // Well-formed, but more than any member may extract to.
    const Bytes oversized = LzoMember(std::string(size_t(CODEC_MAX_OUTPUT) + 1, '\0'));
    // 60 KB of noise announcing 255 times its stream: the announced room is
    // never made, and the member fails as any that yields less than it says.
    std::string noise;
    uint32_t seed = 5;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(char(seed >> 24));
    }
    Bytes lying = LzoMember(noise);
    const int32_t announced = int32_t(MaxLzoExpansion(int(lying.size()) - 4));
    for (int i = 0; i < 4; ++i) lying[size_t(i)] = uint8_t(uint32_t(announced) >> (8 * i));
    // 12 MB from about 50 KB: decoded in growing rounds, extracted whole.
    std::string large(12 << 20, 'z');
    for (size_t i = 0; i < large.size(); i += 65521) large[i] = char('a' + i % 26);
    const Bytes packed = LzoMember(large);
    ASSERT_GT(large.size(), packed.size() * CODEC_LZO_TRUST);

    WriteFile("game.prl", BuildArchive({{"big.bin", oversized}, {"lie.bin", lying}, {"large.bin", packed}}));
    SelectPackedArchive(holder_, "game.prl");
    for (const char* name : {"big.bin", "lie.bin"}) {
        std::string out, log;
        EXPECT_EQ(Resolve(name, &out, &log), 0) << name;
        EXPECT_EQ(out, "") << name;
        const std::string last = std::string("can't open(3): ") + name + "\n";
        EXPECT_EQ(log.substr(log.size() - std::min(log.size(), last.size())), last);
        EXPECT_EQ(FilesInExtractionFolder(), 0) << name;
    }
    std::string out;
    ASSERT_EQ(Resolve("large.bin", &out), 1);
    EXPECT_TRUE(ReadFile(out) == large);
    EXPECT_EQ(FilesInExtractionFolder(), 1);
}

TEST_F(Packrell, ExtractionReplacesALinkInsteadOfWritingThroughIt) {
    Bytes stored = LzoMember("payload");
    WriteFile("game.prl", BuildArchive({{"a.txt", stored}}));
    WriteFile("victim.txt", {'s', 'a', 'f', 'e'});
    std::string target = TempName(4, stored.size(), "a.txt");
    ASSERT_EQ(symlink((folder_ + "/victim.txt").c_str(), target.c_str()), 0);
    SelectPackedArchive(holder_, "game.prl");
    std::string out;
    ASSERT_EQ(Resolve("a.txt", &out), 1);
    EXPECT_EQ(ReadFile(out), "payload");
    EXPECT_EQ(ReadFile("victim.txt"), "safe");
    struct stat info;
    ASSERT_EQ(lstat(out.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0077, 0u);
}

TEST_F(Packrell, ResultsThatDoNotFitTheBufferFailCleanly) {
    std::string longName(250, 'n');
    WriteFile("game.prl", BuildArchive({{longName, LzoMember("x")}}));
    SelectPackedArchive(holder_, "game.prl");
    char small[16] = "untouched";
    {
        CapturedOutput quiet;
        EXPECT_EQ(ResolveResourceFile(holder_, longName.c_str(), small, sizeof small), 0);
    }
    EXPECT_STREQ(small, "");
    EXPECT_EQ(FilesInExtractionFolder(), 0);

    std::string tooLong(2000, 'p');
    SelectPackedArchive(holder_, tooLong.c_str());
    EXPECT_STREQ(holder_->archivePath, "");
}

TEST_F(Packrell, SelectingArchivesReArmsBothHolders) {
    WriteFile("game.prl", BuildArchive({{"a.txt", LzoMember("alpha")}}));
    PackrellArchive* savedResource = resourceArchive;
    PackrellArchive* savedMusic = musicArchive;
    resourceArchive = NewPackrellArchive();
    musicArchive = NewPackrellArchive();
    SelectPackedArchives(EngineString("game.prl"), EngineString(""));
    std::string out;
    char buffer[RESOLVE_BUFFER_SIZE];
    {
        CapturedOutput quiet;
        ASSERT_EQ(ResolveResourceFile(resourceArchive, "a.txt", buffer), 1);
        EXPECT_EQ(ResolveResourceFile(musicArchive, "a.txt", buffer), 0);  // no archive: disabled
    }
    std::string extracted = resourceArchive->lastTempFile;
    EXPECT_EQ(musicArchive->enabled, 0);
    SelectPackedArchives(EngineString("music.prl"), EngineString("game.prl"));
    EXPECT_EQ(ReadFile(extracted), "<missing>");
    EXPECT_STREQ(resourceArchive->archivePath, "music.prl");
    EXPECT_STREQ(musicArchive->archivePath, "game.prl");
    EXPECT_EQ(musicArchive->enabled, 1);
    DeletePackrellArchive(resourceArchive);
    DeletePackrellArchive(musicArchive);
    resourceArchive = savedResource;
    musicArchive = savedMusic;
}

}  // namespace
