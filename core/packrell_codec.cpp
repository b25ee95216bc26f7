#include "core/packrell_codec.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

#include <lzo/lzo1x.h>

namespace {

bool EnsureLzoReady() {
    static const bool ready = lzo_init() == LZO_E_OK;
    return ready;
}

// LZO1X-1 work memory; the compressor is single-threaded like the rest of the runtime.
alignas(16) unsigned char lzoWorkMemory[LZO1X_1_MEM_COMPRESS];

int Bucket(int first, int second) { return (first & 63) * 64 + (second & 63); }

int32_t ReadLe32(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    return int32_t(v);
}

void WriteLe32(uint8_t* p, int32_t value) {
    uint32_t v = uint32_t(value);
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

}  // namespace

PackrellCodec* NewPackrellCodec() {
    PackrellCodec* codec = new (std::nothrow) PackrellCodec;
    if (!codec) return nullptr;
    codec->output = nullptr;
    codec->outputLength = 0;
    codec->outputCapacity = 0;
    codec->mode = CODEC_MODE_LZO;
    std::memset(codec->window, 0, sizeof codec->window);
    codec->Reset();
    return codec;
}

void DeletePackrellCodec(PackrellCodec* codec) {
    if (!codec) return;
    codec->Reset();
    delete codec;
}

int64_t MaxLzoExpansion(int inputLength) {
    if (inputLength < 0) return 0;
    return int64_t(inputLength) * 255 + 1024;
}

int64_t MaxLzoStream(int64_t length) { return length + length / 16 + 64 + 3; }

int64_t MaxLzoMemberSize(int32_t unpacked) {
    if (unpacked < 0 || unpacked > CODEC_MAX_OUTPUT) return 0;
    return 4 + MaxLzoStream(unpacked);
}

void PackrellCodec::ReleaseOutput() {
    std::free(output);
    output = nullptr;
    outputLength = 0;
    outputCapacity = 0;
}

void PackrellCodec::Reset() {
    ReleaseOutput();
    windowPosition = 0;
}

bool PackrellCodec::MakeOutput(int size) {
    ReleaseOutput();
    output = static_cast<uint8_t*>(std::malloc(size > 0 ? size_t(size) : 1));
    if (!output) return false;
    outputCapacity = size;
    return true;
}

// Room for at least `needed` bytes, at least doubling, within `most`; the
// contents stay.
bool PackrellCodec::GrowOutput(int64_t needed, int64_t most) {
    if (needed <= outputCapacity) return true;
    int64_t grown = int64_t(outputCapacity) * 2 + 1032;
    if (grown < needed) grown = needed;
    if (grown > most) grown = most;
    if (grown < needed) return false;
    uint8_t* fresh = static_cast<uint8_t*>(std::realloc(output, size_t(grown)));
    if (!fresh) return false;
    output = fresh;
    outputCapacity = int(grown);
    return true;
}

bool PackrellCodec::PutByte(int byte) {
    if (outputLength >= outputCapacity && !GrowOutput(int64_t(outputLength) + 1, INT_MAX)) return false;
    output[outputLength++] = uint8_t(byte);
    window[windowPosition] = uint8_t(byte);
    windowPosition = uint16_t((windowPosition + 1) & (CODEC_WINDOW_SIZE - 1));
    return true;
}

void PackrellCodec::InsertHash(int32_t (*table)[CODEC_HASH_DEPTH], int first, int second, int position) {
    int32_t* bucket = table[Bucket(first, second)];
    std::memmove(bucket + 1, bucket, sizeof(int32_t) * (CODEC_HASH_DEPTH - 1));
    bucket[0] = position;
}

int PackrellCodec::Decompress(const uint8_t* input, int inputLength) {
    if (mode == CODEC_MODE_LZO) return DecodeLzo(input, inputLength) == LZO_E_OK ? outputLength : 0;
    return DecompressLzss(input, inputLength);
}

int PackrellCodec::Compress(const uint8_t* input, int inputLength) {
    if (mode == CODEC_MODE_LZO) return CompressLzo(input, inputLength);
    return CompressLzss(input, inputLength);
}

// The length in front of the stream comes from the archive: it is checked
// against what the stream could possibly hold, and it only bounds the
// output. The buffer starts at what the stream's size makes likely and
// doubles, decoding again, only while the stream fills it, so a few stored
// bytes announcing gigabytes cost no more than the bytes they really make.
// The library's decoder writes the same bytes and gives the same verdict
// into any room the stream does not overrun, so the result is the one a
// buffer of the announced length would give. Answers the library's code, or
// LZO_E_ERROR for a member refused before decoding.
int PackrellCodec::DecodeLzo(const uint8_t* input, int inputLength) {
    Reset();
    if (!input || inputLength < 4 || !EnsureLzoReady()) return LZO_E_ERROR;
    const int32_t unpacked = ReadLe32(input);
    const int stream = inputLength - 4;
    if (inputLength > MaxLzoMemberSize(unpacked) || unpacked > MaxLzoExpansion(stream)) return LZO_E_ERROR;
    int64_t room = std::max<int64_t>(CODEC_FIRST_LZO_OUTPUT, int64_t(stream) * CODEC_LZO_TRUST);
    for (;;) {
        if (room > unpacked) room = unpacked;
        if (!MakeOutput(int(room))) return LZO_E_OUT_OF_MEMORY;
        lzo_uint written = lzo_uint(room);
        const int result = lzo1x_decompress_safe(input + 4, lzo_uint(stream), output, &written, nullptr);
        if (result == LZO_E_OUTPUT_OVERRUN && room < unpacked) {
            room *= 2;
            continue;
        }
        outputLength = written <= lzo_uint(room) ? int(written) : int(room);
        return result;
    }
}

bool PackrellCodec::DecompressMember(const uint8_t* stored, int storedSize) {
    return DecodeLzo(stored, storedSize) == LZO_E_OK && outputLength == ReadLe32(stored);
}

namespace {

// A block is a flag byte and up to eight items; a reference repeats up to
// 17 bytes, copied in steps of 8 bytes where it reaches that far back.
constexpr int LZSS_BLOCK_ITEMS = 8;
constexpr int LZSS_LONGEST_COPY = 17;
constexpr size_t LZSS_COPY_STEP = 8;
// Output room the decoder keeps ahead of its write position: a whole block
// of longest references plus the 14 bytes by which a reference copied in
// steps may run past its end (a 2-byte one written as 16), so that a block
// needs one check of the room instead of one per byte.
constexpr int LZSS_BLOCK_ROOM = LZSS_BLOCK_ITEMS * LZSS_LONGEST_COPY + 14;
// A whole block of two-byte items after its flag byte.
constexpr int LZSS_LONGEST_BLOCK = 1 + LZSS_BLOCK_ITEMS * 2;

// Copies a back reference from the output itself. The distance wraps as the
// 2048-byte ring did (0 reaches a whole ring back, 2049 to 2175 reach
// 1 to 127 back), and bytes before the first one are the cleared ring's
// zeros. A step copies only bytes already written; nearer references repeat
// byte by byte.
inline void CopyReference(uint8_t* start, uint8_t* out, int length, int distance) {
    const size_t back = size_t(((distance - 1) & (CODEC_WINDOW_SIZE - 1)) + 1);
    if (back > size_t(out - start)) {
        const ptrdiff_t at = out - start;
        for (int i = 0; i < length; ++i) out[i] = at + i >= ptrdiff_t(back) ? out[ptrdiff_t(i) - ptrdiff_t(back)] : 0;
        return;
    }
    const uint8_t* from = out - back;
    if (back >= LZSS_COPY_STEP) {
        std::memcpy(out, from, LZSS_COPY_STEP);
        std::memcpy(out + LZSS_COPY_STEP, from + LZSS_COPY_STEP, LZSS_COPY_STEP);
        if (length > int(2 * LZSS_COPY_STEP))
            std::memcpy(out + 2 * LZSS_COPY_STEP, from + 2 * LZSS_COPY_STEP, LZSS_COPY_STEP);
        return;
    }
    for (int i = 0; i < length; ++i) out[i] = from[i];
}

enum class BlockEnd { Going, End, Cut };

// One flag byte and its items. Unchecked, the caller has made sure that the
// longest block is there; checked, every item is looked for first and a
// stream that stops short is cut.
template <bool CHECKED>
inline BlockEnd DecodeLzssBlock(const uint8_t*& in, const uint8_t* end, uint8_t* start, uint8_t*& out) {
    const unsigned flags = *in++;
    if (!CHECKED && flags == 0) {
        std::memcpy(out, in, LZSS_BLOCK_ITEMS);
        in += LZSS_BLOCK_ITEMS;
        out += LZSS_BLOCK_ITEMS;
        return BlockEnd::Going;
    }
    for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
        if (CHECKED && in >= end) return BlockEnd::Cut;
        if (!(flags & bit)) {
            *out++ = *in++;
            continue;
        }
        const int e = *in++;
        if (e == 0) return BlockEnd::End;
        if (CHECKED && in >= end) return BlockEnd::Cut;
        const int f = *in++;
        const int length = (e & 15) + 2;
        CopyReference(start, out, length, (e >> 4) * 128 + f);
        out += length;
    }
    return BlockEnd::Going;
}

}  // namespace

// The stream announces no length, so the output grows by doubling, checked
// once per block. The result is what feeding every byte through PutByte
// gives, the window included, with zeros for bytes from before the first
// one: the window is cleared here rather than left from an earlier run. An
// input that ends before its end item is a broken stream and fails.
int PackrellCodec::DecompressLzss(const uint8_t* input, int inputLength) {
    Reset();
    std::memset(window, 0, sizeof window);
    if (!input || inputLength <= 0) return 0;
    const uint8_t* in = input;
    const uint8_t* const end = input + inputLength;
    int produced = 0;
    while (in < end) {
        if (produced > CODEC_MAX_OUTPUT) return FinishLzss(produced, false);
        if (outputCapacity - produced < LZSS_BLOCK_ROOM &&
            !GrowOutput(int64_t(produced) + LZSS_BLOCK_ROOM, int64_t(CODEC_MAX_OUTPUT) + LZSS_BLOCK_ROOM))
            return FinishLzss(produced, false);
        uint8_t* out = output + produced;
        const BlockEnd block = end - in >= LZSS_LONGEST_BLOCK ? DecodeLzssBlock<false>(in, end, output, out)
                                                              : DecodeLzssBlock<true>(in, end, output, out);
        produced = int(out - output);
        if (block != BlockEnd::Going) return FinishLzss(produced, block == BlockEnd::End);
    }
    return FinishLzss(produced, false);
}

// Leaves output, length and window as PutByte would have: no output when
// nothing was produced, the window holding the last 2048 bytes. A stream
// that ran past the largest output keeps the output up to it: the block
// that crossed it wrote into the room kept ahead, which no length may claim.
int PackrellCodec::FinishLzss(int produced, bool whole) {
    const bool fits = produced <= CODEC_MAX_OUTPUT;
    if (!fits) produced = CODEC_MAX_OUTPUT;
    outputLength = produced;
    if (produced == 0) ReleaseOutput();
    const int kept = produced < CODEC_WINDOW_SIZE ? produced : CODEC_WINDOW_SIZE;
    const int first = produced - kept;
    const int split = CODEC_WINDOW_SIZE - (first & (CODEC_WINDOW_SIZE - 1));
    const int tail = kept < split ? kept : split;
    if (kept > 0) {
        std::memcpy(window + (first & (CODEC_WINDOW_SIZE - 1)), output + first, size_t(tail));
        std::memcpy(window, output + first + tail, size_t(kept - tail));
    }
    windowPosition = uint16_t(produced & (CODEC_WINDOW_SIZE - 1));
    return whole && fits ? produced : 0;
}

int PackrellCodec::CompressLzo(const uint8_t* input, int inputLength) {
    Reset();
    if (inputLength < 0 || (!input && inputLength > 0) || !EnsureLzoReady()) return 0;
    const int64_t worst = 4 + MaxLzoStream(inputLength);
    if (worst > INT_MAX || !MakeOutput(int(worst))) return 0;
    static const uint8_t nothing = 0;
    lzo_uint streamLength = 0;
    int result = lzo1x_1_compress(input ? input : &nothing, lzo_uint(inputLength), output + 4, &streamLength,
                                  lzoWorkMemory);
    if (result != LZO_E_OK) {
        Reset();
        return 0;
    }
    WriteLe32(output, inputLength);
    outputLength = 4 + int(streamLength);
    return outputLength;
}

int PackrellCodec::FindLongestMatch(const uint8_t* input, int n, int p, int* matchPosition) const {
    const int start = p > 2047 ? p - 2047 : 0;
    const int limit = n - p < 17 ? n - p : 17;
    // The last position has no following byte; it hashes with 0.
    const int second = p + 1 < n ? input[p + 1] : 0;
    const int32_t* bucket = hashTable[Bucket(input[p], second)];
    int best = 0;
    auto consider = [&](int q) {
        int length = 0;
        while (length < limit && input[q + length] == input[p + length]) ++length;
        if (length > best) {
            best = length;
            *matchPosition = q;
        }
        return best >= 17;
    };
    for (int i = 0; i < CODEC_HASH_DEPTH; ++i) {
        int q = bucket[i];
        if (q < start) return best;
        if (consider(q)) return best;
    }
    for (int q = bucket[CODEC_HASH_DEPTH - 1]; q >= start; --q) {
        if (consider(q)) return best;
    }
    return best;
}

namespace {

// One block of the LZSS stream: a flag byte and up to eight items of 1 or 2 bytes.
struct LzssBlock {
    uint8_t bytes[17];
    int size = 1;
    int items = 0;
    void Clear() {
        bytes[0] = 0;
        size = 1;
        items = 0;
    }
    void Literal(uint8_t b) {
        bytes[size++] = b;
        ++items;
    }
    void Reference(uint8_t e, uint8_t f) {
        bytes[0] = uint8_t(bytes[0] | 0x80 >> items);
        bytes[size++] = e;
        bytes[size++] = f;
        ++items;
    }
};

}  // namespace

int PackrellCodec::CompressLzss(const uint8_t* input, int n) {
    if (!input || n < 2) return 0;
    Reset();
    for (auto& bucket : hashTable)
        for (int32_t& place : bucket) place = -1;

    LzssBlock block;
    block.Clear();
    auto flush = [&]() {
        for (int i = 0; i < block.size; ++i)
            if (!PutByte(block.bytes[i])) return false;
        block.Clear();
        return true;
    };
    auto insert = [&](int q) { InsertHash(hashTable, input[q], q + 1 < n ? input[q + 1] : 0, q); };

    insert(0);
    block.Literal(input[0]);
    int p = 1;
    while (p < n) {
        if (block.items == 8 && !flush()) return Fail();
        int matchPosition = 0;
        int length = FindLongestMatch(input, n, p, &matchPosition);
        if (length >= 3) {
            int d = p - matchPosition;
            block.Reference(uint8_t((length - 2) + ((d >> 7) << 4)), uint8_t(d & 127));
            for (int q = p; q < p + length; ++q) insert(q);
            p += length;
        } else {
            block.Literal(input[p]);
            insert(p);
            ++p;
        }
    }
    if (block.items < 8) {
        block.bytes[0] = uint8_t(block.bytes[0] | 0x80 >> block.items);
        if (!flush()) return Fail();
    } else {
        if (!flush() || !PutByte(0xFF)) return Fail();
    }
    if (!PutByte(0)) return Fail();
    return outputLength;
}
