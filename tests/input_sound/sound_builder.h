// WAV, AIFF and VOC files built chunk by chunk, with sizes that may lie;
// compressed files of silence (Ogg Vorbis, FLAC, a tracker module) built
// whole, in the fewest bytes their formats allow.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace wav {

inline void Le(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
}

// A chunk whose declared length is `declared` (its real length by default),
// padded to an even length as the format asks.
inline std::string Chunk(const char* tag, const std::string& body, int64_t declared = -1) {
    std::string c(tag, 4);
    Le(c, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared), 4);
    c += body;
    if (body.size() % 2) c += '\0';
    return c;
}

inline std::string Format(uint32_t channels, uint32_t rate, uint32_t bits) {
    std::string f;
    Le(f, 1, 2);  // PCM
    Le(f, channels, 2);
    Le(f, rate, 4);
    Le(f, rate * channels * bits / 8, 4);
    Le(f, channels * bits / 8, 2);
    Le(f, bits, 2);
    return f;
}

inline std::string File(const std::string& chunks) {
    std::string w = "RIFF";
    Le(w, static_cast<uint32_t>(4 + chunks.size()), 4);
    return w + "WAVE" + chunks;
}

// A well-formed 16-bit stereo file of `frames` silent frames at `rate`.
inline std::string Silence(uint32_t rate, uint32_t frames) {
    return File(Chunk("fmt ", Format(2, rate, 16)) + Chunk("data", std::string(frames * 4, '\0')));
}

// A file of the format chunk `format` and `dataBytes` bytes of one steady
// level, built in place: tables make many of some MB.
inline std::string WithData(const std::string& format, uint32_t dataBytes) {
    std::string w = "RIFF";
    w.reserve(20 + format.size() + dataBytes + 1);
    Le(w, static_cast<uint32_t>(4 + format.size() + 8 + dataBytes + dataBytes % 2), 4);
    w += "WAVE" + format + "data";
    Le(w, dataBytes, 4);
    w.append(dataBytes, '\1');
    if (dataBytes % 2) w += '\0';
    return w;
}

// A well-formed PCM file of `frames` frames.
inline std::string Pcm(uint32_t channels, uint32_t rate, uint32_t bits, uint32_t frames) {
    return WithData(Chunk("fmt ", Format(channels, rate, bits)), frames * channels * bits / 8);
}

// A stereo IMA ADPCM file at 44100 Hz of `blocks` blocks of `blockBytes`
// bytes (two heads of 4 bytes, then 4-bit samples): silence, each block
// decoding to (blockBytes - 8) + 1 frames of 16 bits.
inline std::string ImaAdpcm(uint32_t blocks, uint32_t blockBytes) {
    constexpr uint32_t CHANNELS = 2, RATE = 44100, HEAD_BYTES = 4;
    const uint32_t framesPerBlock = (blockBytes - HEAD_BYTES * CHANNELS) + 1;
    std::string f;
    Le(f, 0x11, 2);
    Le(f, CHANNELS, 2);
    Le(f, RATE, 4);
    Le(f, RATE * blockBytes / framesPerBlock, 4);
    Le(f, blockBytes, 2);
    Le(f, 4, 2);  // bits per sample
    Le(f, 2, 2);  // the extension's size
    Le(f, framesPerBlock, 2);
    return File(Chunk("fmt ", f) + Chunk("data", std::string(size_t{blocks} * blockBytes, '\0')));
}

}  // namespace wav

namespace aiff {

inline void Be(std::string& s, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>(v >> (8 * i));
}

// Padded to an even length, as the format asks.
inline std::string Chunk(const char* tag, const std::string& body) {
    std::string c(tag, 4);
    Be(c, static_cast<uint32_t>(body.size()), 4);
    return c + body + (body.size() % 2 ? std::string(1, '\0') : std::string());
}

// COMM: channels, frames, bits per sample and the rate as an 80-bit
// extended number (whole rates below 65536 only).
inline std::string Format(uint32_t channels, uint32_t frames, uint32_t bits, uint32_t rate) {
    std::string f;
    Be(f, channels, 2);
    Be(f, frames, 4);
    Be(f, bits, 2);
    int exponent = 15;
    while (exponent > 0 && !(rate >> exponent)) --exponent;
    Be(f, 16383 + exponent, 2);
    Be(f, rate << (31 - exponent), 4);
    Be(f, 0, 4);
    return f;
}

inline std::string Sound(const std::string& samples) {
    std::string body(8, '\0');  // offset and block size
    return Chunk("SSND", body + samples);
}

inline std::string File(const std::string& chunks) {
    std::string f = "FORM";
    Be(f, static_cast<uint32_t>(4 + chunks.size()), 4);
    return f + "AIFF" + chunks;
}

}  // namespace aiff

namespace voc {

// The Creative Voice header, then the blocks.
inline std::string File(const std::string& blocks, const std::string& afterEnd = "") {
    std::string f = "Creative Voice File\x1A";
    wav::Le(f, 26, 2);
    wav::Le(f, 0x010A, 2);
    wav::Le(f, static_cast<uint16_t>(~0x010A + 0x1234), 2);
    return f + blocks + std::string(1, '\0') + afterEnd;
}

inline std::string Block(int type, const std::string& body, int64_t declared = -1) {
    std::string b(1, static_cast<char>(type));
    wav::Le(b, declared < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(declared), 3);
    return b + body;
}

// 16-bit mono sound at `rate` Hz.
inline std::string Sound16(uint32_t rate, const std::string& samples) {
    std::string head;
    wav::Le(head, rate, 4);
    head += '\x10';
    head += '\x01';
    head += std::string(6, '\0');
    return Block(9, head + samples);
}

// 8-bit mono sound at 1000000 / (256 - timeConstant) Hz, and silence of
// `period` frames at that rate.
inline std::string Sound(uint8_t timeConstant, const std::string& samples) {
    return Block(1, std::string(1, static_cast<char>(timeConstant)) + std::string(1, '\0') + samples);
}

inline std::string Silence(uint16_t period, uint8_t timeConstant) {
    std::string body;
    wav::Le(body, period, 2);
    body += static_cast<char>(timeConstant);
    return Block(3, body);
}

}  // namespace voc

namespace vorbis {

// Vorbis packs its fields least significant bit first.
class Bits {
public:
    void Put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i, ++used_) {
            if (used_ % 8 == 0) bytes_ += '\0';
            if (i < 32 && (value >> i & 1))
                bytes_.back() = static_cast<char>(static_cast<uint8_t>(bytes_.back()) | 1u << used_ % 8);
        }
    }
    void Text(const char* text) {
        while (*text) Put(static_cast<uint8_t>(*text++), 8);
    }
    const std::string& Bytes() const { return bytes_; }

private:
    std::string bytes_;
    int used_ = 0;
};

// Ogg's page checksum: CRC-32 of polynomial 0x04C11DB7, not reflected.
inline uint32_t PageCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char c : page) {
        crc ^= uint32_t{c} << 24;
        for (int i = 0; i < 8; ++i) crc = crc & 0x80000000u ? crc << 1 ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

constexpr uint32_t SERIAL = 0x51A5;
constexpr uint8_t CONTINUED_PAGE = 1, FIRST_PAGE = 2, LAST_PAGE = 4;
constexpr uint32_t BLOCK_FRAMES = 4096;  // what a long block of 8192 adds to the one before

// One page of the lacing values `lacing` over `body`, its checksum set.
inline std::string RawPage(const std::string& lacing, const std::string& body, uint8_t flags, uint64_t granule,
                           uint32_t sequence, uint32_t serial = SERIAL) {
    std::string page = "OggS";
    page += '\0';
    page += static_cast<char>(flags);
    wav::Le(page, static_cast<uint32_t>(granule), 4);
    wav::Le(page, static_cast<uint32_t>(granule >> 32), 4);
    wav::Le(page, serial, 4);
    wav::Le(page, sequence, 4);
    wav::Le(page, 0, 4);  // the checksum, filled in below
    page += static_cast<char>(lacing.size());
    page += lacing + body;
    const uint32_t crc = PageCrc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<char>(crc >> (8 * i));
    return page;
}

// Each packet as lacing values: segments of 255 bytes and a shorter one.
inline std::string Lacing(const std::string& packet) {
    return std::string(packet.size() / 255, '\xFF') + static_cast<char>(packet.size() % 255);
}

// One page of whole packets.
inline std::string Page(const std::vector<std::string>& packets, uint8_t flags, uint64_t granule, uint32_t sequence,
                        uint32_t serial = SERIAL) {
    std::string lacing, body;
    for (const std::string& p : packets) {
        lacing += Lacing(p);
        body += p;
    }
    return RawPage(lacing, body, flags, granule, sequence, serial);
}

// Packets laid into pages of at most `segmentsPerPage` lacing values each,
// a packet that does not fit continued on the next page; *sequence counts
// the pages.
inline std::string Pages(const std::vector<std::string>& packets, uint32_t* sequence, int segmentsPerPage,
                         uint32_t serial = SERIAL) {
    std::string lacing, body;
    for (const std::string& p : packets) {
        lacing += Lacing(p);
        body += p;
    }
    std::string pages;
    size_t at = 0;
    bool continued = false;
    for (size_t first = 0; first < lacing.size(); first += segmentsPerPage) {
        const std::string segments = lacing.substr(first, segmentsPerPage);
        size_t bytes = 0;
        for (unsigned char length : segments) bytes += length;
        pages += RawPage(segments, body.substr(at, bytes), continued ? CONTINUED_PAGE : 0, 0, (*sequence)++, serial);
        at += bytes;
        continued = static_cast<unsigned char>(segments.back()) == 255;
    }
    return pages;
}

// Blocks of 256 and 8192 samples.
inline std::string Identification(uint32_t channels = 1, uint32_t rate = 44100) {
    Bits b;
    b.Put(1, 8);
    b.Text("vorbis");
    b.Put(0, 32);  // version
    b.Put(channels, 8);
    b.Put(rate, 32);
    b.Put(0, 32 + 32 + 32);  // no bit rates
    b.Put(8, 4);             // the short block's size, a power of two
    b.Put(13, 4);            // the long block's
    b.Put(1, 1);             // framing
    return b.Bytes();
}

// The vendor's name and, when `comment` is not empty, one comment.
inline std::string Comments(const std::string& comment = "") {
    Bits b;
    b.Put(3, 8);
    b.Text("vorbis");
    b.Put(3, 32);
    b.Text("qor");
    b.Put(comment.empty() ? 0 : 1, 32);
    if (!comment.empty()) {
        b.Put(static_cast<uint32_t>(comment.size()), 32);
        for (unsigned char c : comment) b.Put(c, 8);
    }
    b.Put(1, 1);
    return b.Bytes();
}

// A codebook of `entries` entries, every one used, of `dimensions`
// dimensions, with no values (lookup 0), values computed from a list
// (lookup 1) or listed for each entry (lookup 2), each value one bit.
struct Book {
    uint32_t entries;
    uint32_t dimensions = 1;
    uint32_t lookup = 0;
    bool ordered = true;
};

inline int Ilog(uint64_t v) {
    int bits = 0;
    for (; v; v >>= 1) ++bits;
    return bits;
}

// The greatest r with r^dimensions <= entries.
inline uint64_t LookupValues(uint64_t entries, uint32_t dimensions) {
    uint64_t r = 1;
    for (;; ++r) {
        uint64_t power = 1;
        for (uint32_t d = 0; d < dimensions && power <= entries; ++d) power *= r + 1;
        if (power > entries) return r;
    }
}

// Code lengths that fill the tree exactly, as the decoder demands: with
// k = 2^L <= entries < 2k, 2k - entries codes of L bits and the rest of
// L + 1. A single entry has one code of one bit.
inline void PutBook(Bits& b, const Book& book) {
    b.Put(0x564342, 24);
    b.Put(book.dimensions, 16);
    b.Put(book.entries, 24);
    int shortBits = 0;
    while (uint64_t{2} << shortBits <= book.entries) ++shortBits;
    const uint64_t shortCodes = book.entries == 1 ? 1 : (uint64_t{2} << shortBits) - book.entries;
    if (book.entries == 1) shortBits = 1;
    b.Put(book.ordered ? 1 : 0, 1);
    if (book.ordered) {
        b.Put(shortBits - 1, 5);
        b.Put(static_cast<uint32_t>(shortCodes), Ilog(book.entries));
        const uint64_t longCodes = book.entries - shortCodes;
        if (longCodes > 0) b.Put(static_cast<uint32_t>(longCodes), Ilog(longCodes));
    } else {
        b.Put(0, 1);  // not sparse
        for (uint64_t i = 0; i < book.entries; ++i) b.Put(i < shortCodes ? shortBits - 1 : shortBits, 5);
    }
    b.Put(book.lookup, 4);
    if (book.lookup == 0) return;
    b.Put(0, 32 + 32);  // the least value and the step
    b.Put(0, 4 + 1);    // values of one bit, not cumulative
    const uint64_t values =
        book.lookup == 1 ? LookupValues(book.entries, book.dimensions) : uint64_t{book.entries} * book.dimensions;
    for (uint64_t i = 0; i < values; ++i) b.Put(0, 1);
}

// A stream of silence of `channels` channels at `rate` Hz whose setup has
// codebook 0 (two entries, which the residues classify with, or
// `residueBook`) and then `books`; `residues` residues of `residueClasses`
// classes each; headers laid into pages of at most `headerSegments` lacing
// values.
struct Stream {
    uint32_t channels = 1;
    uint32_t rate = 44100;
    std::vector<Book> books;
    uint32_t residues = 1;
    uint32_t residueClasses = 1;
    uint32_t residueBook = 0;
    std::string comment;
    int headerSegments = 255;
    uint32_t serial = SERIAL;
    uint32_t blocks = 2;  // long blocks of silence, a byte each
};

inline Stream WithBooks(std::vector<Book> books) {
    Stream stream;
    stream.books = std::move(books);
    return stream;
}

// `residues` residues of two classes, classified by a codebook of 32,768
// entries in 15 dimensions: each maps 2^15 class combinations.
inline Stream ResidueMaps(uint32_t residues) {
    Stream stream = WithBooks({{32768, 15}});
    stream.residues = residues;
    stream.residueClasses = 2;
    stream.residueBook = 1;
    return stream;
}

inline std::string Setup(const Stream& stream = Stream()) {
    Bits b;
    b.Put(5, 8);
    b.Text("vorbis");
    b.Put(static_cast<uint32_t>(stream.books.size()), 8);  // one codebook more than this
    PutBook(b, Book{2});
    for (const Book& book : stream.books) PutBook(b, book);
    b.Put(0, 6 + 16);  // one time transform, of type 0
    b.Put(0, 6);       // one floor
    b.Put(1, 16);      //   of type 1,
    b.Put(0, 5 + 2);   //   no partitions, multiplier 1,
    b.Put(12, 4);      //   12 bits of range
    b.Put(stream.residues - 1, 6);
    for (uint32_t r = 0; r < stream.residues; ++r) {
        b.Put(1, 16);                          // of type 1,
        b.Put(0, 24 + 24);                     //   from 0 to 0,
        b.Put(15, 24);                         //   in partitions of 16,
        b.Put(stream.residueClasses - 1, 6);   //   classes,
        b.Put(stream.residueBook, 8);          //   classified by this codebook,
        for (uint32_t c = 0; c < stream.residueClasses; ++c) b.Put(0, 3 + 1);  // with no books
    }
    b.Put(0, 6 + 16);        // one mapping, of type 0,
    b.Put(0, 1 + 1 + 2);     //   one submap, no coupling,
    b.Put(0, 8 + 8 + 8);     //   the submap's floor and residue 0
    b.Put(0, 6);             // one mode
    b.Put(1, 1);             //   of long blocks,
    b.Put(0, 16 + 16 + 8);   //   window, transform and mapping 0
    b.Put(1, 1);             // framing
    return b.Bytes();
}

// Long blocks of silence, a byte each: the first only starts the stream,
// each later one adds 4096 frames.
inline std::string Audio(uint32_t blocks, uint32_t* sequence, uint32_t serial = SERIAL) {
    Bits silent;
    silent.Put(0, 1);  // an audio packet
    silent.Put(1, 1);  // between two long blocks
    silent.Put(1, 1);
    silent.Put(0, 1);  // no channel's floor is used (nor the next ones', read as 0 or past the end): silence
    constexpr uint32_t PACKETS_PER_PAGE = 255;
    std::string pages;
    uint32_t done = 0;
    while (done < blocks) {
        const uint32_t n = blocks - done < PACKETS_PER_PAGE ? blocks - done : PACKETS_PER_PAGE;
        done += n;
        pages += Page(std::vector<std::string>(n, silent.Bytes()), done == blocks ? LAST_PAGE : 0,
                      uint64_t{done - 1} * BLOCK_FRAMES, (*sequence)++, serial);
    }
    return pages;
}

inline std::string File(const Stream& stream) {
    uint32_t sequence = 1;
    std::string file = Page({Identification(stream.channels, stream.rate)}, FIRST_PAGE, 0, 0, stream.serial);
    file += Pages({Comments(stream.comment), Setup(stream)}, &sequence, stream.headerSegments, stream.serial);
    return file + Audio(stream.blocks, &sequence, stream.serial);
}

// Silence of `channels` channels at `rate` Hz.
inline Stream Layout(uint32_t channels, uint32_t rate = 44100) {
    Stream stream;
    stream.channels = channels;
    stream.rate = rate;
    return stream;
}

// `second` chained after `first`, as the two files written one after the other.
inline std::string Chained(const Stream& first, Stream second) {
    second.serial = first.serial + 1;
    return File(first) + File(second);
}

// `blocks` long blocks of silence.
inline std::string Silence(uint32_t blocks) {
    Stream stream;
    stream.blocks = blocks;
    return File(stream);
}

}  // namespace vorbis

namespace flac {

inline uint8_t HeaderCrc(const std::string& s) {
    uint8_t crc = 0;
    for (unsigned char c : s) {
        crc ^= c;
        for (int i = 0; i < 8; ++i)
            crc = crc & 0x80 ? static_cast<uint8_t>(crc << 1 ^ 0x07) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

inline uint16_t FrameCrc(const std::string& s) {
    uint16_t crc = 0;
    for (unsigned char c : s) {
        crc ^= static_cast<uint16_t>(c << 8);
        for (int i = 0; i < 8; ++i)
            crc = crc & 0x8000 ? static_cast<uint16_t>(crc << 1 ^ 0x8005) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}

// A frame's number as FLAC writes it, in UTF-8's form (below 2048 here).
inline std::string FrameNumber(uint32_t n) {
    if (n < 0x80) return std::string(1, static_cast<char>(n));
    return {static_cast<char>(0xC0 | n >> 6), static_cast<char>(0x80 | (n & 0x3F))};
}

// 16-bit stereo at 44100 Hz: `frames` FLAC frames (fewer than 2048) of
// `blockFrames` silent frames each, every channel one constant.
inline std::string Silence(uint32_t blockFrames, uint32_t frames) {
    std::string f = "fLaC";
    f += '\x80';  // the last metadata block: the stream's information
    aiff::Be(f, 34, 3);
    aiff::Be(f, blockFrames, 2);
    aiff::Be(f, blockFrames, 2);
    aiff::Be(f, 0, 3);
    aiff::Be(f, 0, 3);
    const uint64_t total = uint64_t{blockFrames} * frames;
    // 20 bits of rate, 3 of channels less one, 5 of bits less one, 36 of frames.
    const uint64_t format = uint64_t{44100} << 44 | uint64_t{1} << 41 | uint64_t{15} << 36 | total;
    aiff::Be(f, static_cast<uint32_t>(format >> 32), 4);
    aiff::Be(f, static_cast<uint32_t>(format), 4);
    f += std::string(16, '\0');  // no checksum of the samples
    for (uint32_t n = 0; n < frames; ++n) {
        // Fixed blocks, their size in the header's end, 44100 Hz, two
        // channels of 16 bits.
        std::string frame = "\xFF\xF8\x79\x18";
        frame += FrameNumber(n);
        aiff::Be(frame, blockFrames - 1, 2);
        frame += static_cast<char>(HeaderCrc(frame));
        frame += std::string(6, '\0');  // two constant subframes of 0
        aiff::Be(frame, FrameCrc(frame), 2);
        f += frame;
    }
    return f;
}

}  // namespace flac

namespace mod {

// A four-channel ProTracker module of one empty pattern played `orders`
// times at `speed` ticks a row and `tempo` (a tick lasts 2.5 s / tempo), with
// one short sample, as a module must have.
inline std::string Silence(uint8_t speed, uint8_t tempo, uint8_t orders) {
    std::string m(20, 'q');
    std::string sample(30, '\0');
    sample[23] = 4;  // 4 words
    m += sample;
    for (int s = 1; s < 31; ++s) m += std::string(30, '\0');
    m += static_cast<char>(orders);
    m += '\x7F';
    m += std::string(128, '\0');
    m += "M.K.";
    std::string pattern(64 * 4 * 4, '\0');
    pattern[2] = 0x0F;  // set the speed (up to 32) or the tempo (above)
    pattern[3] = static_cast<char>(speed);
    pattern[6] = 0x0F;
    pattern[7] = static_cast<char>(tempo);
    return m + pattern + std::string(8, '\0');
}

}  // namespace mod
