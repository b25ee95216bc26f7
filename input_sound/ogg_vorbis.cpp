#include "input_sound/ogg_vorbis.h"

#include <sys/types.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Ogg pages, as libogg's framing finds them.

constexpr size_t PAGE_HEAD_BYTES = 27;
constexpr size_t PAGE_MAX_BYTES = PAGE_HEAD_BYTES + 255 + 255 * 255;
constexpr uint8_t PAGE_CONTINUED = 1, PAGE_FIRST = 2;
// libvorbisfile looks for a page this far on before it gives up, and
// steps back from the end of a file by as much to find the last page.
constexpr int64_t SEARCH_BYTES = 65536;
// A file is read in windows of this size.
constexpr size_t WINDOW_BYTES = 128 << 10;

constexpr uint32_t Crc32Step(uint32_t crc) {
    for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    return crc;
}

struct CrcTable {
    uint32_t entries[256];
};

constexpr CrcTable MakeCrcTable() {
    CrcTable table{};
    for (uint32_t i = 0; i < 256; ++i) table.entries[i] = Crc32Step(i << 24);
    return table;
}

constexpr CrcTable CRC_TABLE = MakeCrcTable();

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Page {
    int64_t at = 0;
    int64_t length = 0;  // head, lacing and body
    uint8_t version = 0;
    uint8_t flags = 0;
    uint32_t serial = 0;
    uint32_t sequence = 0;
    int segments = 0;
    const uint8_t* lacing = nullptr;  // valid until the next read
    const uint8_t* body = nullptr;
};

enum class PageRead {
    VALID,
    // No capture pattern, or a checksum that fails: the framing skips to
    // the next 'O'.
    INVALID,
    // Runs past the end of the file: the framing waits for more and so
    // stops there.
    CUT,
};

// Reads the file within a budget of work: a hostile file can hold a
// capture pattern every few bytes, each announcing 64 KB to checksum.
class OggReader {
public:
    explicit OggReader(const OggFile& file) : file_(file), budget_(4 * file.size + (int64_t{1} << 20)) {
        if (!file_.bytes) window_.resize(WINDOW_BYTES);
    }

    int64_t Size() const { return file_.size; }
    bool OverBudget() const { return budget_ < 0; }

    PageRead ReadPage(int64_t at, Page* page) {
        const uint8_t* head;
        if (!Fetch(at, PAGE_HEAD_BYTES, &head)) return PageRead::CUT;
        if (std::memcmp(head, "OggS", 4) != 0) return PageRead::INVALID;
        const size_t segments = head[26];
        const uint8_t* whole;
        if (!Fetch(at, PAGE_HEAD_BYTES + segments, &whole)) return PageRead::CUT;
        size_t bodyBytes = 0;
        for (size_t i = 0; i < segments; ++i) bodyBytes += whole[PAGE_HEAD_BYTES + i];
        const size_t length = PAGE_HEAD_BYTES + segments + bodyBytes;
        if (!Fetch(at, length, &whole)) return PageRead::CUT;
        budget_ -= int64_t(length);
        if (Checksum(whole, length) != Le32(whole + 22)) return PageRead::INVALID;
        *page = Page{at,       int64_t(length), whole[4], whole[5], Le32(whole + 14), Le32(whole + 18),
                     int(segments), whole + PAGE_HEAD_BYTES, whole + PAGE_HEAD_BYTES + segments};
        return PageRead::VALID;
    }

    // Where the framing looks next after a page at `at` fails: the next
    // 'O' (the size when there is none).
    int64_t NextCapture(int64_t at) {
        for (int64_t from = at + 1; from < file_.size;) {
            const size_t span = size_t(std::min<int64_t>(file_.size - from, PAGE_MAX_BYTES));
            const uint8_t* bytes;
            if (!Fetch(from, span, &bytes)) return file_.size;
            if (const void* o = std::memchr(bytes, 'O', span)) {
                const int64_t found = from + (static_cast<const uint8_t*>(o) - bytes);
                budget_ -= found - at;
                return found;
            }
            budget_ -= int64_t(span);
            from += int64_t(span);
        }
        return file_.size;
    }

    // The first bytes of a possible page at `at`, or null.
    const uint8_t* Head(int64_t at) {
        const uint8_t* head;
        return Fetch(at, PAGE_HEAD_BYTES, &head) ? head : nullptr;
    }

private:
    // The checksum is computed with its own field taken as zero.
    static uint32_t Checksum(const uint8_t* page, size_t length) {
        uint32_t crc = 0;
        for (size_t i = 0; i < length; ++i) {
            const uint8_t byte = i >= 22 && i < 26 ? 0 : page[i];
            crc = crc << 8 ^ CRC_TABLE.entries[(crc >> 24) ^ byte];
        }
        return crc;
    }

    bool Fetch(int64_t at, size_t n, const uint8_t** out) {
        if (at < 0 || n > uint64_t(file_.size) || at > file_.size - int64_t(n)) return false;
        if (file_.bytes) {
            *out = file_.bytes + at;
            return true;
        }
        if (at < windowAt_ || at + int64_t(n) > windowAt_ + int64_t(windowFill_)) {
            windowFill_ = 0;
            if (fseeko(file_.file, off_t(at), SEEK_SET) != 0) return false;
            windowFill_ = std::fread(window_.data(), 1, window_.size(), file_.file);
            windowAt_ = at;
            budget_ -= int64_t(windowFill_);
            if (windowFill_ < n) return false;
        }
        *out = window_.data() + (at - windowAt_);
        return true;
    }

    OggFile file_;
    int64_t budget_;
    std::vector<uint8_t> window_;
    int64_t windowAt_ = 0;
    size_t windowFill_ = 0;
};

// The next page libvorbisfile finds from `at` that starts before
// `boundary`, skipping what is not a page as libogg's framing does.
bool FindPage(OggReader& reader, int64_t at, int64_t boundary, Page* page) {
    while (at < boundary && !reader.OverBudget()) {
        switch (reader.ReadPage(at, page)) {
            case PageRead::VALID: return true;
            case PageRead::CUT: return false;
            case PageRead::INVALID: at = reader.NextCapture(at); break;
        }
    }
    return false;
}

// ---------------------------------------------------------------------------
// What libvorbis asks of the heap, as a 64-bit build of Debian's libvorbis
// 1.3.7 (with libogg 1.3.5 and libvorbisfile) allocates it; the sizes of
// its records were measured there. Every allocation is also counted with
// what the C library's allocator adds to a block.

constexpr int64_t BLOCK_BYTES = 32;
// A stream's setup record (5,784 bytes), with libvorbisfile's and libogg's
// records for it.
constexpr int64_t STREAM_BYTES = 8 << 10;
// libogg holds a header packet whole, and a page beside it.
constexpr int64_t FRAMING_BYTES = 2 * int64_t{PAGE_MAX_BYTES};
// A codebook: its unpacked record, the length list (a byte an entry) and
// the values read (a long each); decoded, its record in the table of
// codebooks, and for each used entry the code word (4), its sorted index
// (4), its length (1), and while they are built the code words again (4)
// and the sort's pointers (8); for a codebook with values, a float for each
// of their dimensions; and a first lookup table of at most 256 words.
constexpr int64_t BOOK_BYTES = 72 + 96 + 1024 + 8 * BLOCK_BYTES;
constexpr int64_t BOOK_LONG_BYTES = 8, BOOK_USED_ENTRY_BYTES = 4 + 4 + 1 + 4 + 8, BOOK_VALUE_BYTES = 4;
// The floors' records, unpacked and (while playing) looked up; a floor of
// type 0 maps each half block to its bark scale in an int a line, for both
// block sizes, while playing.
constexpr int64_t FLOOR0_BYTES = 112 + BLOCK_BYTES, FLOOR0_LOOK_BYTES = 40 + 16 + 4 * BLOCK_BYTES;
constexpr int64_t FLOOR1_BYTES = 1120 + BLOCK_BYTES, FLOOR1_LOOK_BYTES = 1328 + BLOCK_BYTES;
constexpr int64_t FLOOR0_LINE_BYTES = 4;
// A residue's record; while playing, its lookup record, a list of the
// codebooks of each of its classes (one allocation a class) and stage, and
// its decoding map: a pointer and a row of dimension ints (an allocation of
// its own) for each combination of classes.
constexpr int64_t RESIDUE_BYTES = 2848 + BLOCK_BYTES, RESIDUE_LOOK_BYTES = 96 + 2 * BLOCK_BYTES;
constexpr int64_t RESIDUE_POINTER_BYTES = 8, RESIDUE_CLASS_BYTES = 8 + BLOCK_BYTES;
constexpr int64_t RESIDUE_VALUE_BYTES = 8 + BLOCK_BYTES, RESIDUE_DIMENSION_BYTES = 4;
constexpr int64_t MAPPING_BYTES = 3208 + BLOCK_BYTES, MODE_BYTES = 16 + BLOCK_BYTES;
// Playing: the decoder's state and two transforms (six bytes a sample of
// each block size), a float a sample of the long block for each channel in
// the decoder and twice more in the block being decoded.
constexpr int64_t PLAY_BYTES = 8 << 10, TRANSFORM_SAMPLE_BYTES = 6, CHANNEL_SAMPLE_BYTES = 3 * 4;
// A comment: its text and end byte, its pointer and length in two lists.
constexpr int64_t COMMENT_BYTES = 8 + 4 + 1 + BLOCK_BYTES;

// What a stream asks: `held` from its opening until the file is freed (a
// chained file holds every stream's), `playing` while it plays.
struct StreamCost {
    int64_t held = 0;
    int64_t playing = 0;
};

// ---------------------------------------------------------------------------
// Vorbis headers, read least significant bit first.

class Bits {
public:
    Bits(const uint8_t* bytes, size_t size) : bytes_(bytes), bits_(uint64_t{size} * 8) {}

    // False (for good) once a read passes the end, as libvorbis fails then.
    bool Read(int count, uint32_t* value) {
        if (count < 0 || count > 32 || uint64_t(count) > bits_ - at_) return Fail();
        uint64_t v = 0;
        for (int i = 0; i < count; ++i, ++at_) v |= uint64_t(bytes_[at_ >> 3] >> (at_ & 7) & 1) << i;
        *value = uint32_t(v);
        return true;
    }

    bool Skip(uint64_t count) {
        if (count > bits_ - at_) return Fail();
        at_ += count;
        return true;
    }

    uint32_t Get(int count) {
        uint32_t value = 0;
        Read(count, &value);
        return value;
    }

    bool Good() const { return good_; }

private:
    bool Fail() {
        good_ = false;
        at_ = bits_;
        return false;
    }

    const uint8_t* bytes_;
    uint64_t bits_;
    uint64_t at_ = 0;
    bool good_ = true;
};

int Ilog(uint32_t v) {
    int bits = 0;
    for (; v; v >>= 1) ++bits;
    return bits;
}

// The greatest r with r^dimensions <= entries: how many values a lookup of
// type 1 reads.
int64_t LookupValues(int64_t entries, int64_t dimensions) {
    auto fits = [&](int64_t r) {
        int64_t power = 1;
        for (int64_t d = 0; d < dimensions; ++d) {
            if (power > entries / r) return false;
            power *= r;
        }
        return true;
    };
    int64_t low = 1, high = entries;  // fits(low); the answer is at most entries
    while (low < high) {
        const int64_t mid = low + (high - low + 1) / 2;
        if (fits(mid)) low = mid;
        else high = mid - 1;
    }
    return low;
}

struct Book {
    int64_t entries = 0;
    int64_t dimensions = 0;
    bool values = false;
};

struct Identification {
    int channels = 0;
    int64_t shortBlock = 0, longBlock = 0;
};

constexpr uint32_t BOOK_SYNC = 0x564342;
constexpr int MAX_LENGTH = 32;
// libvorbis refuses a codebook whose entries and dimensions take more bits
// than this between them.
constexpr int BOOK_SIZE_BITS = 24;
constexpr int MAX_FLOOR1_POSTS = 63;

class SetupReader {
public:
    SetupReader(const uint8_t* bytes, size_t size, const Identification& id) : bits_(bytes, size), id_(id) {}

    // The setup header as libvorbis unpacks it, which refuses what this
    // refuses (or ends in a stream too large).
    bool Read(StreamCost* cost) {
        uint32_t type;
        if (!bits_.Read(8, &type) || type != 5) return false;
        for (const char* name = "vorbis"; *name; ++name)
            if (bits_.Get(8) != uint8_t(*name)) return false;
        cost_ = cost;
        const int64_t books = int64_t{bits_.Get(8)} + 1;
        for (int64_t i = 0; i < books && bits_.Good(); ++i) {
            books_.emplace_back();
            if (!ReadBook(&books_.back())) return false;
        }
        if (!ReadTimes()) return false;
        const int64_t floors = int64_t{bits_.Get(6)} + 1;
        for (int64_t i = 0; i < floors && bits_.Good(); ++i)
            if (!ReadFloor()) return false;
        floors_ = floors;
        const int64_t residues = int64_t{bits_.Get(6)} + 1;
        for (int64_t i = 0; i < residues && bits_.Good(); ++i)
            if (!ReadResidue()) return false;
        residues_ = residues;
        const int64_t mappings = int64_t{bits_.Get(6)} + 1;
        for (int64_t i = 0; i < mappings && bits_.Good(); ++i)
            if (!ReadMapping()) return false;
        if (!ReadModes(mappings)) return false;
        uint32_t framing;
        return bits_.Read(1, &framing) && framing == 1;
    }

private:
    bool ReadBook(Book* book) {
        uint32_t sync, dimensions, entries;
        if (!bits_.Read(24, &sync) || sync != BOOK_SYNC || !bits_.Read(16, &dimensions) ||
            !bits_.Read(24, &entries))
            return false;
        if (Ilog(dimensions) + Ilog(entries) > BOOK_SIZE_BITS || entries > VORBIS_BOOK_MAX_ENTRIES) return false;
        book->entries = entries;
        book->dimensions = dimensions;
        int64_t used;
        if (!ReadLengths(entries, &used)) return false;
        uint32_t lookup;
        if (!bits_.Read(4, &lookup) || lookup > 2) return false;
        int64_t values = 0;
        if (lookup != 0) {
            book->values = true;
            uint32_t valueBits;
            if (!bits_.Skip(32 + 32) || !bits_.Read(4, &valueBits) || !bits_.Skip(1)) return false;
            values = lookup == 2 ? int64_t{entries} * dimensions
                                 : dimensions == 0 || entries == 0 ? 0 : LookupValues(entries, dimensions);
            if (!bits_.Skip(uint64_t(values) * (valueBits + 1))) return false;
        }
        cost_->held += BOOK_BYTES + entries + values * BOOK_LONG_BYTES + used * BOOK_USED_ENTRY_BYTES;
        if (lookup != 0) cost_->held += used * dimensions * BOOK_VALUE_BYTES;
        return true;
    }

    // Unordered lengths are read for every entry (a sparse codebook marks
    // the used ones); ordered ones as counts of entries of each length.
    bool ReadLengths(int64_t entries, int64_t* used) {
        uint32_t ordered;
        if (!bits_.Read(1, &ordered)) return false;
        *used = 0;
        if (!ordered) {
            const uint32_t sparse = bits_.Get(1);
            for (int64_t i = 0; i < entries && bits_.Good(); ++i) {
                if (sparse && !bits_.Get(1)) continue;
                bits_.Get(5);
                ++*used;
            }
            return bits_.Good();
        }
        uint32_t length;
        if (!bits_.Read(5, &length)) return false;
        ++length;
        for (int64_t i = 0; i < entries; ++length) {
            uint32_t count;
            if (!bits_.Read(Ilog(uint32_t(entries - i)), &count)) return false;
            if (length > MAX_LENGTH || count > entries - i || (count > 0 && (count - 1) >> (length - 1) > 1))
                return false;
            i += count;
        }
        *used = entries;
        return true;
    }

    bool ReadTimes() {
        const int64_t times = int64_t{bits_.Get(6)} + 1;
        for (int64_t i = 0; i < times; ++i)
            if (bits_.Get(16) != 0) return false;
        return bits_.Good();
    }

    bool BookHasValues(uint32_t index) const { return index < books_.size() && books_[index].values; }

    bool ReadFloor() {
        const uint32_t type = bits_.Get(16);
        if (type == 0) return ReadFloor0();
        return type == 1 && ReadFloor1();
    }

    bool ReadFloor0() {
        const uint32_t order = bits_.Get(8), rate = bits_.Get(16), barkMap = bits_.Get(16);
        bits_.Skip(6 + 8);
        const uint32_t count = bits_.Get(4) + 1;
        if (!bits_.Good() || order < 1 || rate < 1 || barkMap < 1) return false;
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t book = bits_.Get(8);
            if (!bits_.Good() || !BookHasValues(book) || books_[book].dimensions < 1) return false;
        }
        cost_->held += FLOOR0_BYTES;
        cost_->playing += FLOOR0_LOOK_BYTES + (id_.shortBlock / 2 + 1 + id_.longBlock / 2 + 1) * FLOOR0_LINE_BYTES;
        return true;
    }

    bool ReadFloor1() {
        const uint32_t partitions = bits_.Get(5);
        uint32_t classOf[32] = {}, dimensions[16] = {};
        int highestClass = -1;
        for (uint32_t i = 0; i < partitions; ++i) {
            classOf[i] = bits_.Get(4);
            highestClass = std::max(highestClass, int(classOf[i]));
        }
        for (int c = 0; c <= highestClass; ++c) {
            dimensions[c] = bits_.Get(3) + 1;
            const uint32_t subclasses = bits_.Get(2);
            if (subclasses && bits_.Get(8) >= books_.size()) return false;
            for (uint32_t k = 0; k < 1u << subclasses; ++k)
                if (bits_.Get(8) > books_.size()) return false;  // a book's index plus one, or 0 for none
        }
        bits_.Skip(2);
        const int rangeBits = int(bits_.Get(4));
        int posts = 0;
        std::vector<uint32_t> xs = {0, 1u << rangeBits};
        for (uint32_t i = 0; i < partitions && bits_.Good(); ++i) {
            posts += int(dimensions[classOf[i]]);
            if (posts > MAX_FLOOR1_POSTS) return false;
            for (uint32_t k = 0; k < dimensions[classOf[i]]; ++k) xs.push_back(bits_.Get(rangeBits));
        }
        std::sort(xs.begin(), xs.end());
        if (std::adjacent_find(xs.begin(), xs.end()) != xs.end()) return false;
        cost_->held += FLOOR1_BYTES;
        cost_->playing += FLOOR1_LOOK_BYTES;
        return bits_.Good();
    }

    bool ReadResidue() {
        const uint32_t type = bits_.Get(16);
        bits_.Skip(24 + 24 + 24);
        const uint32_t classes = bits_.Get(6) + 1, classBook = bits_.Get(8);
        if (!bits_.Good() || type > 2 || classBook >= books_.size()) return false;
        int64_t stagePointers = 0, stageBooks = 0;
        for (uint32_t c = 0; c < classes; ++c) {
            uint32_t cascade = bits_.Get(3);
            if (bits_.Get(1)) cascade |= bits_.Get(5) << 3;
            stagePointers += Ilog(cascade);
            for (; cascade; cascade &= cascade - 1) ++stageBooks;
        }
        for (int64_t i = 0; i < stageBooks; ++i)
            if (!BookHasValues(bits_.Get(8))) return false;
        // Each group of dimensions classes read with one entry of the class
        // book: libvorbis maps every combination, and refuses more of them
        // than the book has entries.
        const Book& book = books_[classBook];
        if (book.dimensions < 1) return false;
        int64_t combinations = 1;
        for (int64_t d = 0; d < book.dimensions; ++d) {
            combinations *= classes;
            if (combinations > book.entries) return false;
        }
        cost_->held += RESIDUE_BYTES;
        cost_->playing += RESIDUE_LOOK_BYTES + classes * RESIDUE_CLASS_BYTES + stagePointers * RESIDUE_POINTER_BYTES +
                          combinations * (RESIDUE_VALUE_BYTES + book.dimensions * RESIDUE_DIMENSION_BYTES);
        return bits_.Good();
    }

    bool ReadMapping() {
        if (bits_.Get(16) != 0) return false;
        const uint32_t submaps = bits_.Get(1) ? bits_.Get(4) + 1 : 1;
        if (bits_.Get(1)) {
            const uint32_t steps = bits_.Get(8) + 1;
            const int channelBits = Ilog(uint32_t(id_.channels - 1));
            for (uint32_t i = 0; i < steps && bits_.Good(); ++i) {
                const uint32_t magnitude = bits_.Get(channelBits), angle = bits_.Get(channelBits);
                if (magnitude == angle || magnitude >= uint32_t(id_.channels) || angle >= uint32_t(id_.channels))
                    return false;
            }
        }
        if (bits_.Get(2) != 0) return false;
        if (submaps > 1)
            for (int c = 0; c < id_.channels; ++c)
                if (bits_.Get(4) >= submaps) return false;
        for (uint32_t i = 0; i < submaps; ++i) {
            bits_.Skip(8);
            if (bits_.Get(8) >= uint32_t(floors_) || bits_.Get(8) >= uint32_t(residues_)) return false;
        }
        cost_->held += MAPPING_BYTES;
        return bits_.Good();
    }

    bool ReadModes(int64_t mappings) {
        const int64_t modes = int64_t{bits_.Get(6)} + 1;
        for (int64_t i = 0; i < modes; ++i) {
            bits_.Skip(1);
            const uint32_t window = bits_.Get(16), transform = bits_.Get(16), mapping = bits_.Get(8);
            if (!bits_.Good() || window != 0 || transform != 0 || mapping >= mappings) return false;
        }
        cost_->held += modes * MODE_BYTES;
        return true;
    }

    Bits bits_;
    Identification id_;
    StreamCost* cost_ = nullptr;
    std::vector<Book> books_;
    int64_t floors_ = 0, residues_ = 0;
};

constexpr size_t IDENTIFICATION_BYTES = 30;
constexpr int MIN_BLOCK_BITS = 6, MAX_BLOCK_BITS = 13;

bool ReadIdentification(const std::string& packet, Identification* id) {
    if (packet.size() < IDENTIFICATION_BYTES || packet.compare(0, 7, "\x01vorbis") != 0) return false;
    const auto* p = reinterpret_cast<const uint8_t*>(packet.data());
    const uint32_t version = Le32(p + 7), rate = Le32(p + 12);
    const int shortBits = p[28] & 15, longBits = p[28] >> 4;
    id->channels = p[11];
    id->shortBlock = int64_t{1} << shortBits;
    id->longBlock = int64_t{1} << longBits;
    return version == 0 && id->channels >= 1 && rate >= 1 && shortBits >= MIN_BLOCK_BITS && longBits >= shortBits &&
           longBits <= MAX_BLOCK_BITS && (p[29] & 1) == 1;
}

// The comment header, counted as libvorbis copies it while its bytes
// arrive: one of cover art may be megabytes, and only its lengths count.
class CommentCounter {
public:
    void Feed(const uint8_t* bytes, size_t n) {
        while (n > 0 && field_ != Field::DONE) {
            if (skip_ > 0) {
                const size_t take = size_t(std::min<uint64_t>(skip_, n));
                bytes += take;
                n -= take;
                skip_ -= take;
                if (skip_ == 0) Next(0);
                continue;
            }
            word_[filled_++] = *bytes++;
            --n;
            if (filled_ == WordBytes()) {
                filled_ = 0;
                Next(Le32(word_));
            }
        }
    }

    bool Complete() const { return field_ == Field::DONE && good_; }
    int64_t Bytes() const { return bytes_; }

private:
    enum class Field { HEAD, VENDOR_LENGTH, VENDOR, COUNT, LENGTH, TEXT, FRAMING, DONE };

    size_t WordBytes() const { return field_ == Field::HEAD ? 7 : field_ == Field::FRAMING ? 1 : 4; }

    // The field just read, whose value (a length or count) is `value`.
    void Next(uint32_t value) {
        switch (field_) {
            case Field::HEAD:
                good_ = std::memcmp(word_, "\x03vorbis", 7) == 0;
                field_ = Field::VENDOR_LENGTH;
                break;
            case Field::VENDOR_LENGTH: Text(value, Field::VENDOR); break;
            case Field::VENDOR: field_ = Field::COUNT; break;
            case Field::COUNT:
                left_ = value;
                bytes_ += int64_t(value + 1) * COMMENT_BYTES;
                field_ = left_ ? Field::LENGTH : Field::FRAMING;
                break;
            case Field::LENGTH: Text(value, Field::TEXT); break;
            case Field::TEXT: field_ = --left_ ? Field::LENGTH : Field::FRAMING; break;
            case Field::FRAMING:
                good_ = good_ && (word_[0] & 1);
                field_ = Field::DONE;
                break;
            case Field::DONE: break;
        }
    }

    // libvorbis reads lengths as signed.
    void Text(uint32_t length, Field text) {
        if (length > INT32_MAX) good_ = false;
        bytes_ += int64_t{length} + 1 + BLOCK_BYTES;
        skip_ = length;
        field_ = text;
        if (skip_ == 0) Next(0);
    }

    Field field_ = Field::HEAD;
    uint8_t word_[8] = {};
    size_t filled_ = 0;
    uint64_t skip_ = 0;
    uint32_t left_ = 0;
    int64_t bytes_ = 0;
    bool good_ = true;
};

// ---------------------------------------------------------------------------
// A stream's headers, as libvorbisfile collects them from the pages of the
// group of first pages that starts at a page.

enum class StreamRead { NOT_VORBIS, REFUSED, READ };

struct HeaderPackets {
    std::string identification;
    CommentCounter comment;
    std::string setup;
    int64_t bytes = 0;
    int done = 0;  // complete packets
    bool partial = false;
    bool tooLarge = false;
};

// A stream's pages after its first, in order and with their packets
// continued as marked; libogg would join, drop or mark lost data otherwise,
// which no encoder writes, so such a file is refused.
class StreamPages {
public:
    explicit StreamPages(const Page& first) : serial_(first.serial), next_(first.sequence) {}

    bool Add(const Page& page, HeaderPackets* packets) {
        if (page.version != 0 || page.sequence != next_ || bool(page.flags & PAGE_CONTINUED) != packets->partial)
            return false;
        if (next_ != first_ && (page.flags & PAGE_FIRST)) return false;
        ++next_;
        const uint8_t* body = page.body;
        for (int s = 0; s < page.segments && packets->done < 3; ++s) {
            const uint8_t length = page.lacing[s];
            Append(body, length, packets);
            body += length;
            packets->partial = length == 255;
            if (!packets->partial) ++packets->done;
        }
        return true;
    }

    uint32_t Serial() const { return serial_; }

private:
    static void Append(const uint8_t* bytes, size_t n, HeaderPackets* packets) {
        packets->bytes += int64_t(n);
        if (packets->done == 0) {
            const size_t room = IDENTIFICATION_BYTES - std::min(IDENTIFICATION_BYTES, packets->identification.size());
            packets->identification.append(reinterpret_cast<const char*>(bytes), std::min(n, room));
        } else if (packets->done == 1) {
            packets->comment.Feed(bytes, n);
        } else if (packets->setup.size() + n > size_t(VORBIS_SETUP_MAX_BYTES)) {
            packets->tooLarge = true;
        } else {
            packets->setup.append(reinterpret_cast<const char*>(bytes), n);
        }
    }

    uint32_t serial_;
    uint32_t next_;
    uint32_t first_ = next_;
};

// libvorbisfile takes a first page's stream for Vorbis when its first
// packet lies whole on it and opens as an identification header.
bool StartsVorbis(const Page& page) {
    if ((page.flags & PAGE_CONTINUED) || page.version != 0) return false;
    size_t first = 0;
    int s = 0;
    for (; s < page.segments && page.lacing[s] == 255; ++s) first += 255;
    if (s == page.segments) return false;
    first += page.lacing[s];
    return first >= 7 && std::memcmp(page.body, "\x01vorbis", 7) == 0;
}

struct Stream {
    std::vector<uint32_t> serials;  // of the group's first pages, as libvorbisfile lists them
    uint32_t serial = 0;            // the Vorbis stream's
    int channels = 0;
    StreamCost cost;
};

bool Listed(const std::vector<uint32_t>& serials, uint32_t serial) {
    return std::find(serials.begin(), serials.end(), serial) != serials.end();
}

// The first pages: each one's serial number is listed (twice is refused),
// and the first that starts a Vorbis stream is that stream's; they end at
// the stream's next page or at a page of no first. Then the stream's pages
// until its three headers are whole, where a first page of another stream
// is passed over once.
StreamRead CollectHeaders(OggReader& reader, Page page, Stream* stream, HeaderPackets* packets) {
    std::optional<StreamPages> pages;
    while (page.flags & PAGE_FIRST) {
        if (Listed(stream->serials, page.serial)) return StreamRead::REFUSED;
        stream->serials.push_back(page.serial);
        if (!pages && StartsVorbis(page)) {
            pages.emplace(page);
            if (!pages->Add(page, packets)) return StreamRead::REFUSED;
        }
        if (!FindPage(reader, page.at + page.length, page.at + page.length + SEARCH_BYTES, &page))
            return pages ? StreamRead::REFUSED : StreamRead::NOT_VORBIS;
        if (pages && page.serial == pages->Serial()) break;
    }
    if (!pages) return StreamRead::NOT_VORBIS;
    stream->serial = pages->Serial();
    bool otherFirst = false;
    while (packets->done < 3) {
        if (page.serial == pages->Serial()) {
            if (!pages->Add(page, packets)) return StreamRead::REFUSED;
        } else if (page.flags & PAGE_FIRST) {
            if (otherFirst) return StreamRead::REFUSED;
            otherFirst = true;
        }
        if (packets->done < 3 && !FindPage(reader, page.at + page.length, page.at + page.length + SEARCH_BYTES, &page))
            return StreamRead::REFUSED;
    }
    return StreamRead::READ;
}

// The stream whose group of first pages starts with `first`: its headers
// and what they ask of the heap.
StreamRead ReadStream(OggReader& reader, const Page& first, Stream* stream) {
    HeaderPackets packets;
    const StreamRead read = CollectHeaders(reader, first, stream, &packets);
    if (read != StreamRead::READ) return read;
    Identification id;
    if (packets.tooLarge || !ReadIdentification(packets.identification, &id) || !packets.comment.Complete())
        return StreamRead::REFUSED;
    stream->channels = id.channels;
    stream->cost.held = STREAM_BYTES + FRAMING_BYTES + packets.bytes + packets.comment.Bytes();
    stream->cost.playing = PLAY_BYTES + (id.shortBlock + id.longBlock) * TRANSFORM_SAMPLE_BYTES +
                           id.channels * id.longBlock * CHANNEL_SAMPLE_BYTES;
    const auto* setup = reinterpret_cast<const uint8_t*>(packets.setup.data());
    return SetupReader(setup, packets.setup.size(), id).Read(&stream->cost) ? StreamRead::READ : StreamRead::REFUSED;
}

// Whether libvorbisfile, looking for the last page from the last 64 KiB of
// the file, finds one of the first stream's group: it then takes the file
// for one stream and reads no other headers. When the last 64 KiB hold no
// page it would look further back; the file is then read whole instead.
bool EndsInStream(OggReader& reader, const Stream& stream) {
    int64_t at = std::max<int64_t>(0, reader.Size() - SEARCH_BYTES);
    bool found = false, preferred = false;
    uint32_t last = 0;
    Page page;
    while (FindPage(reader, at, reader.Size(), &page)) {
        found = true;
        last = page.serial;
        if (page.serial == stream.serial) preferred = true;
        if (!Listed(stream.serials, page.serial)) preferred = false;
        at = page.at + page.length;
    }
    return found && Listed(stream.serials, preferred ? stream.serial : last);
}

// A chained file: libvorbisfile finds the streams after the first by
// seeking about the file and taking the next page it finds, which may lie
// inside another page. Every first page anywhere in the file is read as
// the start of a stream: what they hold is all kept, and the largest
// stream's playing state besides. Every stream must have the first one's
// `channels`: passing to another stream, the mixer decodes its first
// samples into a buffer sized for the stream before, and only then replaces
// that buffer with one sized for the new stream's channels, out of which it
// copies what was decoded; fewer channels make that copy read past the new
// buffer (1,024 bytes from 512 for stereo, then mono), and music that loops
// passes from the last stream back to the first. A change of rate or block
// sizes alone keeps the buffer's size.
bool EveryStreamFits(OggReader& reader, int channels, int64_t* heapBytes) {
    int64_t held = 0, playing = 0;
    for (int64_t at = 0; at < reader.Size(); at = reader.NextCapture(at)) {
        const uint8_t* head = reader.Head(at);
        if (!head || std::memcmp(head, "OggS", 4) != 0 || !(head[5] & PAGE_FIRST)) continue;
        Page page;
        if (reader.ReadPage(at, &page) != PageRead::VALID) continue;
        Stream stream;
        const StreamRead read = ReadStream(reader, page, &stream);
        if (read == StreamRead::REFUSED || reader.OverBudget()) return false;
        if (read == StreamRead::NOT_VORBIS) continue;
        if (stream.channels != channels) return false;
        held += stream.cost.held;
        playing = std::max(playing, stream.cost.playing);
        if (held + playing > VORBIS_HEAP_MAX_BYTES) return false;
    }
    *heapBytes = held + playing;
    return !reader.OverBudget();
}

OggVorbisCheck CheckFile(const OggFile& file) {
    const OggVorbisCheck refused{OggVorbisVerdict::REFUSED, 0};
    OggReader reader(file);
    Page first;
    if (!FindPage(reader, 0, SEARCH_BYTES, &first))
        return reader.OverBudget() ? refused : OggVorbisCheck{OggVorbisVerdict::NOT_VORBIS, 0};
    Stream stream;
    const StreamRead read = ReadStream(reader, first, &stream);
    if (read == StreamRead::NOT_VORBIS && !reader.OverBudget()) return {OggVorbisVerdict::NOT_VORBIS, 0};
    if (read != StreamRead::READ || reader.OverBudget()) return refused;
    int64_t heapBytes = stream.cost.held + stream.cost.playing;
    if (!EndsInStream(reader, stream) && !EveryStreamFits(reader, stream.channels, &heapBytes)) return refused;
    if (heapBytes > VORBIS_HEAP_MAX_BYTES || reader.OverBudget()) return refused;
    return {OggVorbisVerdict::FITS, heapBytes};
}

}  // namespace

// The check keeps what it reads (the window, the setup header, the
// codebooks, the serial numbers) in std containers, which tell that they
// could not grow only by throwing. A file the check has no memory for is
// refused, as one the decoder would have no memory for: that is caught
// here, at its one way in, and nowhere else.
OggVorbisCheck CheckOggVorbis(const OggFile& file) {
    try {
        return CheckFile(file);
    } catch (const std::bad_alloc&) {
        return {OggVorbisVerdict::REFUSED, 0};
    }
}
