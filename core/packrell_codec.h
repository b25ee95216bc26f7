// PackrellCodec: turns the stored bytes of a packed-archive member back into
// its contents, and makes such bytes from a buffer.
//
//   mode 1      LZO: 4-byte little-endian unpacked length, then an LZO1X stream
//   other mode  the codec's own LZSS format (flag byte + up to 8 items, a
//               2048-byte window, a 0 item ends the stream)
//
// The owner makes the codec with `output` null, calls Reset before first use,
// sets `mode`, calls Decompress or Compress and then reads `output` and
// `outputLength`; Reset releases them.
//
// Decompress never makes more than CODEC_MAX_OUTPUT bytes, and its memory
// grows with what the stream has produced, not with what it announces: an
// LZO member starts in a buffer of at most CODEC_FIRST_LZO_OUTPUT bytes or
// CODEC_LZO_TRUST times its stream, whichever is more, and is decoded again
// into twice the room only when the stream fills it.
#pragma once

#include <cstdint>

constexpr int CODEC_MODE_LZO = 1;
constexpr int CODEC_MODE_LZSS = 0;
constexpr int CODEC_WINDOW_SIZE = 2048;
constexpr int CODEC_HASH_BUCKETS = 4096;
constexpr int CODEC_HASH_DEPTH = 16;
// The most one Decompress produces (32 MiB): half the console's memory; no
// resource of the game comes near it.
constexpr int CODEC_MAX_OUTPUT = 32 << 20;
constexpr int CODEC_FIRST_LZO_OUTPUT = 64 << 10;
constexpr int CODEC_LZO_TRUST = 8;

struct PackrellCodec {
    int32_t hashTable[CODEC_HASH_BUCKETS][CODEC_HASH_DEPTH];
    uint8_t* output;
    int outputLength;
    uint8_t window[CODEC_WINDOW_SIZE];
    uint16_t windowPosition;
    int mode;
    // Bytes allocated behind `output`. Kept apart from the length so that a
    // growing output is copied a logarithmic number of times, not once per KB.
    int outputCapacity;

    void Reset();
    // False when the output could not grow (the byte is then dropped).
    bool PutByte(int byte);
    static void InsertHash(int32_t (*table)[CODEC_HASH_DEPTH], int first, int second, int position);

    // Both return outputLength on success and 0 on failure or refusal.
    int Decompress(const uint8_t* input, int inputLength);
    int Compress(const uint8_t* input, int inputLength);
    // Decodes a member as an archive stores it (LZO, whatever `mode` holds).
    // True only when the stream decoded without error to exactly the length
    // in front of it, which may be 0: Decompress's 0 cannot tell an empty
    // member from a broken one.
    bool DecompressMember(const uint8_t* stored, int storedSize);

private:
    void ReleaseOutput();
    int Fail() {
        Reset();
        return 0;
    }
    bool MakeOutput(int size);
    bool GrowOutput(int64_t needed, int64_t most);
    int FinishLzss(int produced, bool whole);
    int DecodeLzo(const uint8_t* input, int inputLength);
    int DecompressLzss(const uint8_t* input, int inputLength);
    int CompressLzo(const uint8_t* input, int inputLength);
    int CompressLzss(const uint8_t* input, int inputLength);
    int FindLongestMatch(const uint8_t* input, int n, int p, int* matchPosition) const;
};

// A codec ready for use (no output, window cleared), as the owner must make it.
// The codec is large (its hash table is 256 KB), so owners keep it on the heap.
PackrellCodec* NewPackrellCodec();
void DeletePackrellCodec(PackrellCodec* codec);

// Most bytes an LZO member of inputLength stored bytes can decode to: every
// stream byte expands to at most 255 output bytes (LZO's run-length rule).
int64_t MaxLzoExpansion(int inputLength);
// The longest LZO1X stream a compressor makes of `length` bytes: the
// library's stated worst case, an incompressible input grown by a sixteenth
// and a few bytes of framing.
int64_t MaxLzoStream(int64_t length);
// The most stored bytes, length field included, that a member announcing
// `unpacked` bytes may have; 0 when the codec refuses that length itself
// (negative, or over CODEC_MAX_OUTPUT). Nothing longer is read: a valid
// stream can be padded out (its end code takes any number of zero bytes),
// but no compressor writes one so, and a reader that believed the archive's
// stored size would read up to 2 GiB for at most CODEC_MAX_OUTPUT bytes.
int64_t MaxLzoMemberSize(int32_t unpacked);
