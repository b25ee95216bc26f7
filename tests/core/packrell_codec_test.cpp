/*
 * Tests PackrellCodec in its two modes. LZO mode stores a four-byte little-endian announced length
 * followed by an LZO1X stream. LZSS mode uses flag bytes, literals and two-byte references over a
 * ring window. The tests cover round trips, exact known streams, refusal of bad lengths and
 * oversized outputs, and how output capacity grows while decoding. They also check the LZSS
 * decoder against the byte-by-byte reference in lzss_reference.h on hand-built, cut and random
 * streams. Every codec is made fresh by MakeCodec, has its mode set before use, and is freed
 * through CodecDeleter; the helpers copy the output out before the codec goes away.
 */
#include "core/packrell_codec.h"

#include <gtest/gtest.h>

#include <lzo/lzo1x.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "lzss_reference.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct CodecDeleter {
    // The unique_ptr frees codecs through DeletePackrellCodec, which pairs with NewPackrellCodec,
    // rather than through delete.
    void operator()(PackrellCodec* c) const { DeletePackrellCodec(c); }
};
using CodecPtr = std::unique_ptr<PackrellCodec, CodecDeleter>;

CodecPtr MakeCodec(int mode) {
    CodecPtr codec(NewPackrellCodec());
    // The mode must be set before Compress or Decompress, since both tests and helpers rely on it
    // to pick the format.
    codec->mode = mode;
    return codec;
}

Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }
// A null output with length 0 gives an empty range, so refused or empty results compare as empty
// vectors.
Bytes Output(const PackrellCodec& c) { return Bytes(c.output, c.output + c.outputLength); }

Bytes Compress(int mode, const Bytes& in) {
    CodecPtr codec = MakeCodec(mode);
    // Compress's return value is ignored; only what it leaves in output is used.
    codec->Compress(in.data(), int(in.size()));
    return Output(*codec);
}

// The decoder's own result is optional, so round-trip checks can ignore it.
Bytes Decompress(int mode, const Bytes& in, int* result = nullptr) {
    CodecPtr codec = MakeCodec(mode);
    int r = codec->Decompress(in.data(), int(in.size()));
    if (result) *result = r;
    return Output(*codec);
}

TEST(PackrellCodecLzo, ThreeBytesGiveOneLiteralRun) {
    Bytes packed = Compress(CODEC_MODE_LZO, FromText("abc"));
    // After the four-byte length 3 come a literal-run opener, the three bytes and the three-byte
    // end code, eleven bytes in all.
    EXPECT_EQ(packed, (Bytes{0x03, 0, 0, 0, 0x14, 'a', 'b', 'c', 0x11, 0, 0}));
    int result = 0;
    EXPECT_EQ(Decompress(CODEC_MODE_LZO, packed, &result), FromText("abc"));
    EXPECT_EQ(result, 3);
}

TEST(PackrellCodecLzo, RoundTripsLargeMixedBuffers) {
    Bytes in;
    // At 100 of every 251 positions the byte is 'x', and elsewhere it is a scrambled byte, so
    // matches and literals mix.
    for (int i = 0; i < 200000; ++i) in.push_back(uint8_t(i % 251 < 100 ? 'x' : (i * 7919) >> 3));
    for (Bytes sample : {in, Bytes(70000, 0), Bytes{}}) {
        Bytes packed = Compress(CODEC_MODE_LZO, sample);
        // Even empty input keeps the four-byte length field.
        ASSERT_GE(packed.size(), 4u);
        int result = -1;
        EXPECT_EQ(Decompress(CODEC_MODE_LZO, packed, &result), sample);
        EXPECT_EQ(result, int(sample.size()));
    }
}

TEST(PackrellCodecLzo, CutStreamFailsAndCountsWhatWasProduced) {
    Bytes in = FromText(std::string(300, 'q') + "some literal text that follows the run");
    Bytes packed = Compress(CODEC_MODE_LZO, in);
    // Cutting ten bytes removes the end code and part of the literal tail.
    packed.resize(packed.size() - 10);
    CodecPtr codec = MakeCodec(CODEC_MODE_LZO);
    EXPECT_EQ(codec->Decompress(packed.data(), int(packed.size())), 0);
    // A failed decode still leaves what it produced, and that is an exact prefix of the input.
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

// A member decodes only to exactly what it announces; an empty one is a
// member too, and a broken one announcing nothing is not.
TEST(PackrellCodecLzo, MemberDecodingTellsAnEmptyMemberFromABrokenOne) {
    // The same eleven bytes the three-byte test above checks, written out so cases can alter its
    // length field.
    const Bytes abc = {0x03, 0, 0, 0, 0x14, 'a', 'b', 'c', 0x11, 0, 0};
    const Bytes empty = Compress(CODEC_MODE_LZO, {});
    ASSERT_EQ(empty, (Bytes{0, 0, 0, 0, 0x11, 0, 0}));
    Bytes garbage = {0, 0, 0, 0};
    for (char c : std::string("garbage garbage garbage!")) garbage.push_back(uint8_t(c));
    Bytes announcesMore = abc;
    // Byte 0 is the low byte of the little-endian length, so 4 and 2 announce one byte more and
    // one less than the stream yields.
    announcesMore[0] = 4;
    Bytes announcesLess = abc;
    announcesLess[0] = 2;
    struct Case {
        const char* what;
        Bytes stored;
        bool whole;
        Bytes contents;
    } cases[] = {
        {"three bytes", abc, true, FromText("abc")},
        {"empty", empty, true, {}},
        {"announces nothing, holds garbage", garbage, false, {}},
        {"announces a byte more than it yields", announcesMore, false, {}},
        {"announces a byte less than it yields", announcesLess, false, {}},
        {"cut before its end code", Bytes(abc.begin(), abc.end() - 2), false, {}},
        {"only a length", {0, 0, 0, 0}, false, {}},
    };
    for (const Case& c : cases) {
        CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);  // the member's own format whatever the mode
        // DecompressMember returns whether the member decoded to exactly its announced length;
        // only whole members have their output checked.
        EXPECT_EQ(codec->DecompressMember(c.stored.data(), int(c.stored.size())), c.whole) << c.what;
        if (c.whole) {
            EXPECT_EQ(Output(*codec), c.contents) << c.what;
        }
    }
}

// The end code takes any number of zero bytes, so a valid stream of nothing
// can be padded out to any length; no compressor writes one so, and a
// member stored in more bytes than a stream of its length can take is
// refused before it is decoded.
TEST(PackrellCodecLzo, RefusesMembersLongerThanAStreamOfTheirLength) {
    // Builds a member announcing zero bytes whose stream grows by one byte for each zero padded
    // in.
    auto padded = [](int zeros) {
        Bytes stored = {0, 0, 0, 0, 0x10};
        stored.insert(stored.end(), size_t(zeros), 0);
        stored.insert(stored.end(), {0x01, 0, 0});
        return stored;
    };
    // longest holds MaxLzoStream(0) + 4 bytes, the largest a zero-length member may take, and
    // tooLong is one byte more.
    const Bytes longest = padded(int(MaxLzoStream(0)) - 4);
    const Bytes tooLong = padded(int(MaxLzoStream(0)) - 3);
    ASSERT_EQ(int64_t(longest.size()), MaxLzoMemberSize(0));
    for (const Bytes* stored : {&longest, &tooLong}) {
        uint8_t room[1];
        lzo_uint written = 0;
        // Both streams are valid to the library and write nothing into a one-byte room, so only
        // the size bound can refuse tooLong.
        ASSERT_EQ(lzo1x_decompress_safe(stored->data() + 4, stored->size() - 4, room, &written, nullptr), LZO_E_OK);
        ASSERT_EQ(written, 0u);
    }
    CodecPtr codec = MakeCodec(CODEC_MODE_LZO);
    EXPECT_TRUE(codec->DecompressMember(longest.data(), int(longest.size())));
    EXPECT_FALSE(codec->DecompressMember(tooLong.data(), int(tooLong.size())));
    EXPECT_EQ(codec->Decompress(tooLong.data(), int(tooLong.size())), 0);
    // Refusing before decoding leaves output unallocated.
    EXPECT_EQ(codec->output, nullptr);

    // What the library's compressor makes of incompressible bytes stays
    // within the bound, the largest output's included.
    Bytes noise;
    uint32_t seed = 7;
    for (int i = 0; i < 100000; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(uint8_t(seed >> 24));
    }
    const Bytes packed = Compress(CODEC_MODE_LZO, noise);
    // Incompressible bytes grow when packed, so this sample tests the upper end of the bound.
    EXPECT_GT(packed.size(), noise.size());
    EXPECT_LE(int64_t(packed.size()), MaxLzoMemberSize(int32_t(noise.size())));
    EXPECT_TRUE(codec->DecompressMember(packed.data(), int(packed.size())));
    // A negative length or one past CODEC_MAX_OUTPUT has no valid member size, shown as 0.
    EXPECT_EQ(MaxLzoMemberSize(-1), 0);
    EXPECT_EQ(MaxLzoMemberSize(CODEC_MAX_OUTPUT + 1), 0);
    EXPECT_GT(MaxLzoMemberSize(CODEC_MAX_OUTPUT), int64_t(CODEC_MAX_OUTPUT));
}

TEST(PackrellCodecLzo, AnnouncedLengthIsOnlyTheCapacity) {
    Bytes stored = {0x05, 0, 0, 0, 0x14, 'a', 'b', 'c', 0x11, 0, 0};
    int result = 0;
    // Plain Decompress treats the announced 5 as room only and returns the 3 bytes the stream
    // makes, unlike DecompressMember, which demands an exact match.
    EXPECT_EQ(Decompress(CODEC_MODE_LZO, stored, &result), FromText("abc"));
    EXPECT_EQ(result, 3);
}

// What the library's decoder gives in a buffer of the announced length, the
// one allocation the codec made before it decoded in steps (after refusing
// lengths the stream cannot hold).
struct LzoVerdict {
    // The defaults, result 0 and no output, stand for a refused member.
    int result = 0;
    Bytes output;
};

LzoVerdict DecodeInAnnouncedRoom(const Bytes& stored) {
    LzoVerdict v;
    // The top byte is shifted as unsigned, so filling bit 31 does not overflow a signed int before
    // the cast back.
    const int32_t announced = int32_t(stored[0] | stored[1] << 8 | stored[2] << 16 | uint32_t(stored[3]) << 24);
    // Applies the same two refusals the codec does: more stored bytes than a member of that length
    // may take, or more announced than the stream could expand to.
    if (int64_t(stored.size()) > MaxLzoMemberSize(announced) || announced > MaxLzoExpansion(int(stored.size()) - 4))
        return v;
    // The buffer is one byte past announced so it is never empty, while the library is given only
    // announced bytes of room.
    Bytes room(size_t(announced) + 1);
    // written is in and out: the room on entry, and the bytes written on return.
    lzo_uint written = lzo_uint(announced);
    const int r = lzo1x_decompress_safe(stored.data() + 4, stored.size() - 4, room.data(), &written, nullptr);
    // The library never reports more than the room it was given, but the count is clamped before
    // it sizes the output.
    const size_t n = std::min<size_t>(written, size_t(announced));
    v.output.assign(room.begin(), room.begin() + long(n));
    // On any library error the result is 0, yet the bytes written so far stay in the output, as in
    // the cut-stream test.
    v.result = r == LZO_E_OK ? int(n) : 0;
    return v;
}

void SetAnnounced(Bytes& stored, int32_t length) {
    // Writes the length low byte first, matching how DecodeInAnnouncedRoom reads it back.
    for (int i = 0; i < 4; ++i) stored[size_t(i)] = uint8_t(uint32_t(length) >> (8 * i));
}

TEST(PackrellCodecLzo, DecodesInStepsToWhatTheAnnouncedRoomGives) {
    // Zeros pack about 200 to 1, far beyond the first room, so these take
    // several rounds; cut and lying streams must still end the same way.
    Bytes zeros(3 << 20, 0);
    // One nonzero byte every 4099 positions, so the stream is not a single run.
    for (size_t i = 0; i < zeros.size(); i += 4099) zeros[i] = uint8_t(i);
    const Bytes packed = Compress(CODEC_MODE_LZO, zeros);
    const int32_t real = int32_t(zeros.size());
    struct Case {
        const char* what;
        int32_t announced;
        size_t keep;  // stored bytes kept
        int flip;     // stream byte to invert, or -1
    } cases[] = {
        {"whole", real, packed.size(), -1},
        {"announces more", real + 5000, packed.size(), -1},
        {"announces less", real - 1, packed.size(), -1},
        {"announces far less", 70000, packed.size(), -1},
        {"cut in the middle", real, packed.size() / 2, -1},
        {"cut in the middle, announcing less than it holds", 1 << 20, packed.size() / 2, -1},
        {"cut in the middle, announcing more than it holds", 2 << 20, packed.size() / 2, -1},
        {"cut before its end code", real, packed.size() - 3, -1},
        {"a damaged byte", real, packed.size(), int(packed.size() / 3)},
    };
    for (const Case& c : cases) {
        Bytes stored(packed.begin(), packed.begin() + long(c.keep));
        SetAnnounced(stored, c.announced);
        if (c.flip >= 0) stored[size_t(c.flip)] ^= 0xFF;
        // The expected result comes from one library call in an announced-size buffer. The codec
        // decodes in steps with growing room and must end with the same result and the same bytes.
        const LzoVerdict expected = DecodeInAnnouncedRoom(stored);
        int result = -1;
        const Bytes got = Decompress(CODEC_MODE_LZO, stored, &result);
        EXPECT_EQ(result, expected.result) << c.what;
        // Compares with == inside EXPECT_TRUE so a mismatch prints sizes, not megabytes of bytes.
        EXPECT_TRUE(got == expected.output)
            << c.what << ": " << got.size() << " bytes against " << expected.output.size();
    }
}

TEST(PackrellCodecLzo, RoomGrowsWithWhatTheStreamMakesNotWithWhatItAnnounces) {
    // 1,000 literal bytes announcing 255 times their stream: the first room
    // is all that is ever allocated.
    Bytes text;
    for (int i = 0; i < 1000; ++i) text.push_back(uint8_t((i * 7919) >> 3));
    Bytes stored = Compress(CODEC_MODE_LZO, text);
    // The largest length the stream's size allows, so the announcement passes the length checks
    // and only the room policy is tested.
    const int64_t announced = MaxLzoExpansion(int(stored.size()) - 4);
    SetAnnounced(stored, int32_t(announced));
    CodecPtr codec = MakeCodec(CODEC_MODE_LZO);
    EXPECT_EQ(codec->Decompress(stored.data(), int(stored.size())), 1000);
    // The output needs only 1000 bytes, so the room never grows past the first one, despite the
    // large announcement.
    EXPECT_LE(codec->outputCapacity, CODEC_FIRST_LZO_OUTPUT);
    EXPECT_LT(codec->outputCapacity, announced);

    // A stream that really makes 2 MB from 9 KB ends in a room at most twice that.
    const Bytes zeros(2 << 20, 0);
    Bytes packed = Compress(CODEC_MODE_LZO, zeros);
    // This stream expands past the CODEC_LZO_TRUST ratio, yet it still decodes, and the room ends
    // no larger than twice the output.
    EXPECT_GT(int64_t(zeros.size()), int64_t(packed.size()) * CODEC_LZO_TRUST);
    EXPECT_EQ(codec->Decompress(packed.data(), int(packed.size())), int(zeros.size()));
    EXPECT_LE(codec->outputCapacity, 2 * int(zeros.size()));
}

TEST(PackrellCodecLzo, RefusesMoreThanTheLargestOutput) {
    // A well-formed member of 40 MiB of zeros is refused before anything is
    // allocated; one of exactly the largest output still decodes.
    for (int64_t size : {int64_t(CODEC_MAX_OUTPUT) + 1, int64_t(40) << 20, int64_t(CODEC_MAX_OUTPUT)}) {
        const Bytes zeros(size_t(size), 0);
        const Bytes packed = Compress(CODEC_MODE_LZO, zeros);
        CodecPtr codec = MakeCodec(CODEC_MODE_LZO);
        const int result = codec->Decompress(packed.data(), int(packed.size()));
        // Sizes over the cap must be refused without allocating any output; the one at the cap
        // must decode fully.
        if (size > CODEC_MAX_OUTPUT) {
            EXPECT_EQ(result, 0) << size;
            EXPECT_EQ(codec->output, nullptr) << size;
        } else {
            EXPECT_EQ(result, size);
        }
    }
}

TEST(PackrellCodecLzo, AllZeroMegabyteStaysWithinTheExpansionBound) {
    Bytes zeros(1 << 20, 0);
    Bytes packed = Compress(CODEC_MODE_LZO, zeros);
    // The expansion bound of the packed stream's length must cover the megabyte it really yields.
    EXPECT_LE(int64_t(zeros.size()), MaxLzoExpansion(int(packed.size()) - 4));
    EXPECT_EQ(Decompress(CODEC_MODE_LZO, packed), zeros);
}

// Flag bits are read from the top down, and a set bit marks a two-byte reference e, f: length (e &
// 15) + 2, distance (e >> 4) * 128 + f, with e = 0 ending the stream. In "aaaaaa", 0x60 gives a
// literal 'a', then reference 0x03 0x01 of length 5 at distance 1, then the end. In "abcdefgh",
// eight literals fill a block and the end opens the next.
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
    // Inputs of one or zero bytes are refused and leave no output allocated.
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
    // 300 copies of a 45-byte sentence compress well, and the 5000 noise bytes that follow test
    // the literal path.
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
    // The first decode fills the window with 'z', which a later decode must not see.
    Bytes first = {0x00, 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 0xFF, 0x00};
    codec->Decompress(first.data(), int(first.size()));
    // A reference of length 3 at distance 100, before anything was written.
    Bytes early = {0xC0, 0x01, 100, 0x00};
    EXPECT_EQ(codec->Decompress(early.data(), int(early.size())), 3);
    EXPECT_EQ(Output(*codec), (Bytes{0, 0, 0}));
}

// The decoder's result, output and window against the byte-by-byte decoder.
::testing::AssertionResult DecodesAsTheReference(const Bytes& stream) {
    // Exact-size heap copies, so that ASan sees any read past the input.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[stream.size() + 1]);
    std::copy(stream.begin(), stream.end(), exact.get());
    CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
    CodecPtr reference = MakeCodec(CODEC_MODE_LZSS);
    // Leftovers of an earlier run must not show through.
    Bytes earlier = {0x00, 'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z', 0xFF, 0x00};
    // Only the codec under test carries an earlier run; the reference's Decode resets and zeroes
    // its own window.
    codec->Decompress(earlier.data(), int(earlier.size()));
    const int result = codec->Decompress(exact.get(), int(stream.size()));
    // Both decoders read the same exact-size copy.
    const int expected = lzss_reference::Decode(reference.get(), exact.get(), int(stream.size()));
    const std::string difference = lzss_reference::Difference(*codec, result, *reference, expected);
    if (difference.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << difference << " for a stream of " << stream.size() << " bytes";
}

// Two bytes, so Stream sets a flag bit for it.
Bytes Reference(int e, int f) { return {uint8_t(e), uint8_t(f)}; }

std::vector<Bytes> Literals(const std::string& text) {
    std::vector<Bytes> items;
    for (char c : text) items.push_back({uint8_t(c)});
    return items;
}

std::vector<Bytes> Then(std::vector<Bytes> first, const std::vector<Bytes>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// A stream of one block per entry: flag bits from the items' sizes.
Bytes Stream(const std::vector<Bytes>& items) {
    Bytes out;
    for (size_t i = 0; i < items.size(); i += 8) {
        uint8_t flags = 0;
        Bytes block;
        for (size_t k = 0; k < 8 && i + k < items.size(); ++k) {
            // One-byte items are literals; any other size sets its bit, from the top bit down in
            // block order.
            if (items[i + k].size() != 1) flags = uint8_t(flags | 0x80 >> k);
            block.insert(block.end(), items[i + k].begin(), items[i + k].end());
        }
        out.push_back(flags);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(PackrellCodecLzss, DecodesAsTheByteByByteDecoder) {
    const Bytes end = {0};  // a set flag bit with e = 0
    struct Case {
        const char* what;
        std::vector<Bytes> items;
    } cases[] = {
        {"reaches before the start", {{'a'}, {'b'}, Reference(0x3F, 100), end}},
        {"partly before the start", {{'a'}, {'b'}, {'c'}, Reference(0x0F, 5), end}},
        {"at the very start", {Reference(0x0F, 1), Reference(0x0F, 17), end}},
        {"distance 0 is a whole ring back", {{'q'}, Reference(0x05, 0), end}},
        {"distances past the ring wrap", {{'a'}, {'b'}, {'c'}, Reference(0xF2, 255), Reference(0xF0, 129), end}},
        {"shortest distances repeat", {{'x'}, Reference(0x0F, 1), {'y'}, Reference(0x0F, 2), Reference(0x0F, 3), end}},
        {"distances 4 to 9",
         Then(Literals("123456789"), {Reference(0x0F, 4), Reference(0x0F, 5), Reference(0x0F, 6), Reference(0x0F, 7),
                                      Reference(0x0F, 8), Reference(0x0F, 9), end})},
        {"length 2 items", {{'a'}, {'b'}, Reference(0x10, 0), Reference(0x00, 2), end}},
        {"end as the last item of a block", {{'a'}, {'b'}, {'c'}, {'d'}, {'e'}, {'f'}, {'g'}, end}},
        {"end as the first item of a block", {{'a'}, {'b'}, {'c'}, {'d'}, {'e'}, {'f'}, {'g'}, {'h'}, end}},
        {"nothing but the end", {end}},
        {"no end at all", {{'a'}, Reference(0x0F, 1)}},
    };
    for (const Case& c : cases) EXPECT_TRUE(DecodesAsTheReference(Stream(c.items))) << c.what;

    // Past the first ring: every distance the two bytes can say, from 2100
    // different bytes back.
    for (int e = 0x10; e < 0x100; e += 0x10)
        for (int f : {0, 1, 7, 8, 9, 16, 127, 128, 200, 255}) {
            std::vector<Bytes> items;
            // Over 2048 literals, so the ring has been fully overwritten before the references.
            for (int i = 0; i < 2100; ++i) items.push_back({uint8_t(i * 7 + i / 256)});
            items.push_back(Reference(e | 15, f));
            // A second reference of length 2 at distance f; for f = 0 the high nibble is set to 1,
            // because e = 0 would end the stream.
            items.push_back(Reference(f == 0 ? 0x10 : 0, f));
            items.push_back(end);
            EXPECT_TRUE(DecodesAsTheReference(Stream(items))) << e << " " << f;
        }
}

TEST(PackrellCodecLzss, EveryCutOfARealStreamDecodesAsTheByteByByteDecoder) {
    Bytes in;
    std::string text = "territory attack the dice player [config] fog=1 army move conquest ";
    uint32_t seed = 3;
    for (int i = 0; i < 400; ++i) {
        seed = seed * 1103515245u + 12345u;
        // Each piece starts at a random offset below 40 in the text, then adds one random byte and
        // 0 to 15 'z's.
        in.insert(in.end(), text.begin() + long(seed >> 16) % 40, text.end());
        in.push_back(uint8_t(seed >> 24));
        in.insert(in.end(), size_t(seed >> 28), 'z');
    }
    const Bytes packed = Compress(CODEC_MODE_LZSS, in);
    ASSERT_EQ(Decompress(CODEC_MODE_LZSS, packed), in);
    // Every prefix, from empty to the whole stream, must decode as the reference does, including
    // results and windows when a cut falls inside an item.
    for (size_t keep = 0; keep <= packed.size(); ++keep)
        ASSERT_TRUE(DecodesAsTheReference(Bytes(packed.begin(), packed.begin() + long(keep)))) << keep;
}

TEST(PackrellCodecLzss, RandomStreamsDecodeAsTheByteByByteDecoder) {
    // Random flag bytes, references of every length and distance (mostly
    // near ones), literals, and an end item now and then.
    uint32_t seed = 99;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int run = 0; run < 3000; ++run) {
        Bytes stream;
        // Every tenth run is up to 2000 blocks long, and the rest up to 40.
        const int blocks = 1 + int(next() % (run % 10 == 0 ? 2000 : 40));
        for (int b = 0; b < blocks; ++b) {
            const uint8_t flags = uint8_t(next());
            stream.push_back(flags);
            for (int k = 7; k >= 0; --k) {
                if (!(flags >> k & 1)) {
                    stream.push_back(uint8_t(next()));
                    continue;
                }
                const uint32_t r = next();
                // High nibble and low byte as they come, or a near distance.
                const bool near = (r >> 4) % 4 != 0;
                uint8_t e = uint8_t((near ? 0 : (r >> 8) % 16) << 4 | (r & 15));
                // e is 0 only when both nibbles are 0. One such case in 64 is kept as an end item,
                // and the rest become length 3.
                if (e == 0 && (r >> 12) % 64 != 0) e = 1;  // an end item now and then
                stream.push_back(e);
                stream.push_back(uint8_t(near ? 1 + (r >> 14) % 20 : r >> 16));
            }
        }
        // Drops up to two trailing bytes, so some streams end mid-item.
        stream.resize(stream.size() - next() % 3);
        ASSERT_TRUE(DecodesAsTheReference(stream)) << "run " << run;
    }
}

TEST(PackrellCodecLzss, StopsAtTheLargestOutput) {
    // Blocks of eight 17-byte repeats, 136 bytes from 17: a 4.3 MB stream
    // that would make more than the largest output fails there.
    Bytes stream = {0x7F, 'a'};
    for (int i = 0; i < 7; ++i) stream.insert(stream.end(), {0x0F, 0x01});
    const Bytes block = {0xFF, 0x0F, 1, 0x0F, 1, 0x0F, 1, 0x0F, 1, 0x0F, 1, 0x0F, 1, 0x0F, 1, 0x0F, 1};
    // The loop adds blocks until the estimated output, 136 bytes per 17 stream bytes, passes the
    // cap by 1000.
    while (int64_t(stream.size()) / 17 * 136 <= int64_t(CODEC_MAX_OUTPUT) + 1000)
        stream.insert(stream.end(), block.begin(), block.end());
    stream.insert(stream.end(), {0x80, 0x00});
    CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
    EXPECT_EQ(codec->Decompress(stream.data(), int(stream.size())), 0);
    // The room may exceed the cap by at most 1024 bytes.
    EXPECT_LE(codec->outputCapacity, CODEC_MAX_OUTPUT + 1024);
    // What is left is the output up to the cap, never a length past it.
    EXPECT_EQ(codec->outputLength, CODEC_MAX_OUTPUT);
    EXPECT_EQ(codec->output[CODEC_MAX_OUTPUT - 1], 'a');
    // The window position follows the capped byte count modulo the ring size.
    EXPECT_EQ(codec->windowPosition, CODEC_MAX_OUTPUT & (CODEC_WINDOW_SIZE - 1));
}

TEST(PackrellCodecLzss, TruncatedStreamsFailWithinTheirInput) {
    // Cases include an empty stream, a flag byte with no items, a literal then no next flag byte,
    // a set bit with no reference, a reference missing its second byte, and eight literals with no
    // end.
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
    // PutByte keeps only the low byte, so i + 256 stores uint8_t(i), and 3000 bytes wrap the
    // 2048-byte ring once.
    for (int i = 0; i < 3000; ++i) codec->PutByte(i + 256);
    EXPECT_EQ(codec->outputLength, 3000);
    EXPECT_EQ(codec->windowPosition, 3000 & 2047);
    EXPECT_EQ(codec->output[2999], uint8_t(2999));
    EXPECT_EQ(codec->window[(3000 - 1) & 2047], uint8_t(2999));
    // Reset drops the output and zeroes the counts but leaves the window bytes.
    codec->Reset();
    EXPECT_EQ(codec->output, nullptr);
    EXPECT_EQ(codec->outputLength, 0);
    EXPECT_EQ(codec->windowPosition, 0);
    // Slot 10 was last written by byte 2058, which is 10 + 2048.
    EXPECT_EQ(codec->window[10], uint8_t(2058));
}

TEST(PackrellCodec, InsertHashPushesTheOldestOut) {
    CodecPtr codec = MakeCodec(CODEC_MODE_LZSS);
    for (auto& bucket : codec->hashTable)
        for (int32_t& place : bucket) place = -1;
    for (int pos = 0; pos < 17; ++pos) PackrellCodec::InsertHash(codec->hashTable, 'a', 'b', pos);
    // The bucket index comes from the low six bits of each of the two bytes.
    const int32_t* bucket = codec->hashTable[('a' & 63) * 64 + ('b' & 63)];
    // Newest first: after 17 inserts the bucket holds positions 16 down to 1, and position 0 has
    // been pushed out.
    EXPECT_EQ(bucket[0], 16);
    EXPECT_EQ(bucket[15], 1);
}

}  // namespace
