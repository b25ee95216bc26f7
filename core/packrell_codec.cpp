#include "core/packrell_codec.h"

#include <climits>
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

void PackrellCodec::ReleaseOutput() {
    delete[] output;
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
    output = new (std::nothrow) uint8_t[size > 0 ? size : 1];
    if (!output) return false;
    outputCapacity = size;
    return true;
}

bool PackrellCodec::PutByte(int byte) {
    if (outputLength >= outputCapacity) {
        int64_t grown = int64_t(outputCapacity) * 2 + 1032;
        if (grown > INT_MAX) grown = INT_MAX;
        if (grown <= outputLength) return false;
        uint8_t* fresh = new (std::nothrow) uint8_t[size_t(grown)];
        if (!fresh) return false;
        if (outputLength > 0) std::memcpy(fresh, output, size_t(outputLength));
        delete[] output;
        output = fresh;
        outputCapacity = int(grown);
    }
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
    if (mode == CODEC_MODE_LZO) return DecompressLzo(input, inputLength);
    return DecompressLzss(input, inputLength);
}

int PackrellCodec::Compress(const uint8_t* input, int inputLength) {
    if (mode == CODEC_MODE_LZO) return CompressLzo(input, inputLength);
    return CompressLzss(input, inputLength);
}

// The length in front of the stream comes from the archive, so it is checked
// against what the stream could possibly hold before anything is allocated.
int PackrellCodec::DecompressLzo(const uint8_t* input, int inputLength) {
    Reset();
    if (!input || inputLength < 4 || !EnsureLzoReady()) return 0;
    int32_t unpacked = ReadLe32(input);
    if (unpacked < 0 || unpacked > MaxLzoExpansion(inputLength - 4)) return 0;
    if (!MakeOutput(unpacked)) return 0;
    lzo_uint written = lzo_uint(unpacked);
    int result = lzo1x_decompress_safe(input + 4, lzo_uint(inputLength - 4), output, &written, nullptr);
    outputLength = written <= lzo_uint(unpacked) ? int(written) : unpacked;
    return result == LZO_E_OK ? outputLength : 0;
}

// A back reference reaching before the first byte written finds zeros: the
// window is cleared here rather than left from an earlier run. An input that
// ends before its end item is a broken stream and fails.
int PackrellCodec::DecompressLzss(const uint8_t* input, int inputLength) {
    Reset();
    std::memset(window, 0, sizeof window);
    if (!input || inputLength <= 0) return 0;
    int at = 0;
    while (at < inputLength) {
        int flags = input[at++];
        for (int bit = 7; bit >= 0; --bit) {
            if (at >= inputLength) return 0;
            if (!(flags >> bit & 1)) {
                if (!PutByte(input[at++])) return 0;
                continue;
            }
            int e = input[at++];
            if (e == 0) return outputLength;
            if (at >= inputLength) return 0;
            int f = input[at++];
            int length = (e & 15) + 2;
            int distance = (e >> 4) * 128 + f;
            for (int i = 0; i < length; ++i) {
                int from = (windowPosition - distance) & (CODEC_WINDOW_SIZE - 1);
                if (!PutByte(window[from])) return 0;
            }
        }
    }
    return 0;
}

int PackrellCodec::CompressLzo(const uint8_t* input, int inputLength) {
    Reset();
    if (inputLength < 0 || (!input && inputLength > 0) || !EnsureLzoReady()) return 0;
    int64_t worst = 4 + int64_t(inputLength) + inputLength / 16 + 64 + 3;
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
