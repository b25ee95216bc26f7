#include "core/packrell_codec.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct CodecDeleter {
    void operator()(PackrellCodec* c) const { DeletePackrellCodec(c); }
};
using CodecPtr = std::unique_ptr<PackrellCodec, CodecDeleter>;

CodecPtr MakeCodec(int mode) {
    CodecPtr codec(NewPackrellCodec());
    codec->mode = mode;
    return codec;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }
Bytes Output(const PackrellCodec& c) { return Bytes(c.output, c.output + c.outputLength); }

Bytes Compress(int mode, const Bytes& in) {
    CodecPtr codec = MakeCodec(mode);
    codec->Compress(in.data(), int(in.size()));
    return Output(*codec);
}

Bytes Decompress(int mode, const Bytes& in, int* result = nullptr) {
    CodecPtr codec = MakeCodec(mode);
    int r = codec->Decompress(in.data(), int(in.size()));
    if (result) *result = r;
    return Output(*codec);
}

TEST(PackrellCodecLzo, ThreeBytesGiveOneLiteralRun) {
    Bytes packed = Compress(CODEC_MODE_LZO, FromText("abc"));
    EXPECT_EQ(packed, (Bytes{0x03, 0, 0, 0, 0x14, 'a', 'b', 'c', 0x11, 0, 0}));
    int result = 0;
    EXPECT_EQ(Decompress(CODEC_MODE_LZO, packed, &result), FromText("abc"));
    EXPECT_EQ(result, 3);
}

TEST(PackrellCodecLzo, RoundTripsLargeMixedBuffers) {
    Bytes in;
    for (int i = 0; i < 200000; ++i) in.push_back(uint8_t(i % 251 < 100 ? 'x' : (i * 7919) >> 3));
    for (Bytes sample : {in, Bytes(70000, 0), Bytes{}}) {
        Bytes packed = Compress(CODEC_MODE_LZO, sample);
        ASSERT_GE(packed.size(), 4u);
        int result = -1;
        EXPECT_EQ(Decompress(CODEC_MODE_LZO, packed, &result), sample);
        EXPECT_EQ(result, int(sample.size()));
    }
}

TEST(PackrellCodecLzo, CutStreamFailsAndCountsWhatWasProduced) {
    Bytes in = FromText(std::string(300, 'q') + "some literal text that follows the run");
    Bytes packed = Compress(CODEC_MODE_LZO, in);
    packed.resize(packed.size() - 10);
    CodecPtr codec = MakeCodec(CODEC_MODE_LZO);
    EXPECT_EQ(codec->Decompress(packed.data(), int(packed.size())), 0);
    EXPECT_LT(codec->outputLength, int(in.size()));
    EXPECT_EQ(Bytes(codec->output, codec->output + codec->outputLength),
              Bytes(in.begin(), in.begin() + codec->outputLength));
}

TEST(PackrellCodecLzo, RefusesBadAnnouncedLengthsWithoutAllocating) {
    struct Case {
        const char* what;
        Bytes stored;
    } cases[] = {
        {"shorter than the length field", {0x03, 0x00}},
        {"negative length", {0xFF, 0xFF, 0xFF, 0xFF, 0x11, 0, 0}},
        {"absurd length for 3 stream bytes", {0x00, 0x00, 0x00, 0x40, 0x11, 0, 0}},
    };
    for (const Case& c : cases) {
        CodecPtr codec = MakeCodec(CODEC_MODE_LZO);
        EXPECT_EQ(codec->Decompress(c.stored.data(), int(c.stored.size())), 0) << c.what;
    }
}

TEST(PackrellCodecLzo, AnnouncedLengthIsOnlyTheCapacity) {
    Bytes stored = {0x05, 0, 0, 0, 0x14, 'a', 'b', 'c', 0x11, 0, 0};
    int result = 0;
    EXPECT_EQ(Decompress(CODEC_MODE_LZO, stored, &result), FromText("abc"));
    EXPECT_EQ(result, 3);
}

TEST(PackrellCodecLzo, AllZeroMegabyteStaysWithinTheExpansionBound) {
    Bytes zeros(1 << 20, 0);
    Bytes packed = Compress(CODEC_MODE_LZO, zeros);
    EXPECT_LE(int64_t(zeros.size()), MaxLzoExpansion(int(packed.size()) - 4));
    EXPECT_EQ(Decompress(CODEC_MODE_LZO, packed), zeros);
}

TEST(PackrellCodecLzss, KnownStreams) {
    struct Case {
        std::string input;
        Bytes packed;
    } cases[] = {
        {"ab", {0x20, 'a', 'b', 0x00}},
        {"aaaaaa", {0x60, 'a', 0x03, 0x01, 0x00}},
        {"abcdefgh", {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Compress(CODEC_MODE_LZSS, FromText(c.input)), c.packed) << c.input;
        int result = 0;
        EXPECT_EQ(Decompress(CODEC_MODE_LZSS, c.packed, &result), FromText(c.input)) << c.input;
        EXPECT_EQ(result, int(c.input.size()));
    }
}

TEST(PackrellCodecLzss, RefusesInputsShorterThanTwoBytes) {
    CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
    uint8_t one = 'x';
    EXPECT_EQ(codec->Compress(&one, 1), 0);
    EXPECT_EQ(codec->Compress(&one, 0), 0);
    EXPECT_EQ(codec->output, nullptr);
}

TEST(PackrellCodecLzss, FarAndLongReferencesUseTheFullNibbles) {
    // 1920 bytes of noise, then its first 17 bytes again: the repeat is a
    // reference of length 17 (low nibble 15) at distance 1920 (high nibble 15).
    Bytes in;
    uint32_t seed = 12345;
    for (int i = 0; i < 1920; ++i) {
        seed = seed * 1103515245u + 12345u;
        in.push_back(uint8_t(seed >> 16));
    }
    in.insert(in.end(), in.begin(), in.begin() + 17);
    Bytes packed = Compress(CODEC_MODE_LZSS, in);
    bool found = false;
    for (size_t i = 0; i + 1 < packed.size(); ++i)
        if (packed[i] == 0xFF && packed[i + 1] == (1920 & 127)) found = true;
    EXPECT_TRUE(found);
    EXPECT_EQ(Decompress(CODEC_MODE_LZSS, packed), in);
}

TEST(PackrellCodecLzss, RoundTripsRepetitiveAndNoisyData) {
    Bytes in;
    std::string text = "The quick brown fox jumps over the lazy dog. ";
    for (int i = 0; i < 300; ++i) in.insert(in.end(), text.begin(), text.end());
    uint32_t seed = 7;
    for (int i = 0; i < 5000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        in.push_back(uint8_t(seed >> 24));
    }
    Bytes packed = Compress(CODEC_MODE_LZSS, in);
    EXPECT_LT(packed.size(), in.size());
    EXPECT_EQ(Decompress(CODEC_MODE_LZSS, packed), in);
}

TEST(PackrellCodecLzss, DecoderStartsFromAClearedWindow) {
    CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
    Bytes first = {0x00, 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 0xFF, 0x00};
    codec->Decompress(first.data(), int(first.size()));
    // A reference of length 3 at distance 100, before anything was written.
    Bytes early = {0xC0, 0x01, 100, 0x00};
    EXPECT_EQ(codec->Decompress(early.data(), int(early.size())), 3);
    EXPECT_EQ(Output(*codec), (Bytes{0, 0, 0}));
}

TEST(PackrellCodecLzss, TruncatedStreamsFailWithinTheirInput) {
    Bytes cases[] = {{}, {0x00}, {0x00, 'a'}, {0x80}, {0x80, 0x05}, {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}};
    for (const Bytes& in : cases) {
        // Copy into an exact-size heap block so that ASan sees any overread.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[in.size() + (in.empty() ? 1 : 0)]);
        std::copy(in.begin(), in.end(), exact.get());
        CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
        EXPECT_EQ(codec->Decompress(exact.get(), int(in.size())), 0) << in.size();
    }
}

TEST(PackrellCodec, PutByteKeepsTheWindowAndResetKeepsIt) {
    CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
    for (int i = 0; i < 3000; ++i) codec->PutByte(i + 256);
    EXPECT_EQ(codec->outputLength, 3000);
    EXPECT_EQ(codec->windowPosition, 3000 & 2047);
    EXPECT_EQ(codec->output[2999], uint8_t(2999));
    EXPECT_EQ(codec->window[(3000 - 1) & 2047], uint8_t(2999));
    codec->Reset();
    EXPECT_EQ(codec->output, nullptr);
    EXPECT_EQ(codec->outputLength, 0);
    EXPECT_EQ(codec->windowPosition, 0);
    EXPECT_EQ(codec->window[10], uint8_t(2058));
}

TEST(PackrellCodec, InsertHashPushesTheOldestOut) {
    CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
    for (auto& bucket : codec->hashTable)
        for (int32_t& place : bucket) place = -1;
    for (int pos = 0; pos < 17; ++pos) PackrellCodec::InsertHash(codec->hashTable, 'a', 'b', pos);
    const int32_t* bucket = codec->hashTable[('a' & 63) * 64 + ('b' & 63)];
    EXPECT_EQ(bucket[0], 16);
    EXPECT_EQ(bucket[15], 1);
}

}  // namespace
