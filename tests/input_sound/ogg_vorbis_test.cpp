// The check of Ogg Vorbis files before the mixer's Vorbis decoder: what it
// reads of the pages and headers, and what it refuses.
#include "input_sound/ogg_vorbis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sound_builder.h"
#include "support/test_folder.h"

namespace {

using namespace vorbis;

// Wraps the string's bytes as an in-memory OggFile with no FILE* and the string's size as the
// length, so the check reads straight from memory.
OggVorbisCheck CheckBytes(const std::string& file) {
    return CheckOggVorbis(OggFile{reinterpret_cast<const uint8_t*>(file.data()), nullptr, int64_t(file.size())});
}

// The same file read from the disk, as music is.
OggVorbisCheck CheckOnDisk(const std::string& file) {
    // Writes the same bytes to a fresh test file, then passes only the FILE* and the size. The
    // file is closed and removed before returning, so each call leaves nothing on the disk.
    const std::string path = NewTestFile(file, ".ogg");
    FILE* f = std::fopen(path.c_str(), "rb");
    const OggVorbisCheck check = CheckOggVorbis(OggFile{nullptr, f, int64_t(file.size())});
    std::fclose(f);
    std::remove(path.c_str());
    return check;
}

// The offset of page `index` in a file of whole pages.
size_t PageAt(const std::string& file, int index) {
    // Walks page headers from offset 0. Byte 26 holds a page's segment count, and the lacing
    // values follow from byte 27, so a page is 27 + segments + the sum of its lacing values long.
    // For example, two segments of 30 and 10 bytes make 27 + 2 + 40 = 69. The file must hold at
    // least `index` whole pages.
    size_t at = 0;
    for (int i = 0; i < index; ++i) {
        const size_t segments = static_cast<uint8_t>(file[at + 26]);
        size_t length = 27 + segments;
        for (size_t s = 0; s < segments; ++s) length += static_cast<uint8_t>(file[at + 27 + s]);
        at += length;
    }
    return at;
}

// Page `index` with other flags, its checksum made right again.
std::string WithFlags(std::string file, int index, uint8_t flags) {
    // The page runs up to the next page's offset, so page `index + 1` must begin there or the file
    // must end there. Byte 5 holds the header flags.
    const size_t at = PageAt(file, index);
    const size_t end = PageAt(file, index + 1);
    std::string page = file.substr(at, end - at);
    page[5] = static_cast<char>(flags);
    // The checksum field must be zero while the CRC is computed, just as RawPage computes it. The
    // result is then stored little-endian in bytes 22 to 25.
    for (int i = 22; i < 26; ++i) page[i] = 0;
    const uint32_t crc = PageCrc(page);
    for (int i = 0; i < 4; ++i) page[22 + i] = static_cast<char>(crc >> (8 * i));
    return file.replace(at, end - at, page);
}

// The identification sits alone on a FIRST_PAGE page numbered 0, and the comments and setup share
// one page numbered `sequence`. Passing 2 leaves a gap after page 0, which is what the lost-page
// case relies on.
std::string HeaderPages(const std::string& comments, const std::string& setup, uint32_t sequence = 1) {
    return Page({Identification()}, FIRST_PAGE, 0, 0) + Page({comments, setup}, 0, 0, sequence);
}

// Appends two blocks of silence. Their page is numbered from `sequence`, and the increment touches
// only this copy.
std::string WithAudio(const std::string& headers, uint32_t sequence = 2) { return headers + Audio(2, &sequence); }

// A stream whose comment holds another stream's pages whole, which a
// decoder that seeks into the comment takes for pages.
std::string HidingInItsComment(const std::string& hidden) {
    // The hidden file's bytes, "OggS" pages included, go unchanged into the comment packet of an
    // otherwise default stream.
    Stream stream;
    stream.comment = "NOTE=" + hidden;
    return File(stream);
}

// Each case is checked both in memory and from disk, and the verdicts and heap estimates must
// match, so both ways of reading must agree byte for byte.
TEST(OggVorbis, WhatTheDecoderReadsIsCheckedAndOrdinaryStreamsPass) {
    const std::string silence = Silence(2);
    Stream chainedSecond;
    chainedSecond.serial = 2;
    Stream spread = WithBooks({{600, 1, 0, false}});
    spread.headerSegments = 1;
    // Serial 7 differs from every Vorbis stream here, so this page belongs to a separate stream
    // that must be skipped.
    const std::string other = Page({"\x80theora and more"}, FIRST_PAGE, 0, 0, 7);
    const std::string hostileBook = File(WithBooks({{(1u << 20) + 1}}));
    Stream hostileSecond = WithBooks({{(1u << 20) + 1}});
    hostileSecond.serial = 2;
    std::string brokenChecksum = WithAudio(HeaderPages(Comments(), vorbis::Setup()));
    // Flips one bit 40 bytes into page 1, the header page, so its stored CRC no longer matches.
    brokenChecksum[PageAt(brokenChecksum, 1) + 40] ^= 1;
    std::string noSync = vorbis::Setup();
    // The setup's type byte, "vorbis" and the 8-bit book count take 1 + 6 + 1 = 8 bytes, so byte 8
    // is the first byte of codebook 0's 24-bit sync pattern.
    noSync[8] ^= 1;
    Stream lastStream;
    // Serial 3 keeps each chained stream's serial distinct from SERIAL and from 2.
    lastStream.serial = 3;
    Stream lastStereo = Layout(2);
    lastStereo.serial = 3;

    // In "the setup cut short", PageAt(silence, 2) is where audio begins, since page 0 holds the
    // identification and page 1 the comments and setup. Stopping 3 bytes before it cuts the
    // setup's end.
    struct Case {
        const char* what;
        std::string file;
        OggVorbisVerdict verdict;
    } cases[] = {
        {"a stream of silence", silence, OggVorbisVerdict::FITS},
        {"headers spread over pages of one segment", File(spread), OggVorbisVerdict::FITS},
        {"two chained streams", silence + File(chainedSecond), OggVorbisVerdict::FITS},
        {"two chained stereo streams, at 44100 Hz and 8000 Hz", Chained(Layout(2), Layout(2, 8000)),
         OggVorbisVerdict::FITS},
        {"a 5.1 stream", File(Layout(6)), OggVorbisVerdict::FITS},
        {"1000 bytes of a tag before the first page", std::string(1000, 't') + silence, OggVorbisVerdict::FITS},
        {"another codec's stream first",
         other + Page({Identification()}, FIRST_PAGE, 0, 0) + Page({Comments(), vorbis::Setup()}, 0, 0, 1),
         OggVorbisVerdict::FITS},
        {"a codebook of the most entries allowed", File(WithBooks({{32768}})), OggVorbisVerdict::FITS},
        {"a codebook of the most entries allowed, its lengths each written",
         File(WithBooks({{32768, 1, 0, false}})), OggVorbisVerdict::FITS},
        {"an Opus stream", Page({std::string("OpusHead\1\2\0\0\x44\xAC\0\0\0\0\0", 19)}, FIRST_PAGE, 0, 0),
         OggVorbisVerdict::NOT_VORBIS},
        {"not Ogg at all", "not a sound file at all, just text", OggVorbisVerdict::NOT_VORBIS},
        {"64 KiB of a tag before the first page", std::string(65536, 't') + silence, OggVorbisVerdict::NOT_VORBIS},
        {"a codebook of one entry more than allowed", File(WithBooks({{32769}})), OggVorbisVerdict::REFUSED},
        {"a codebook of 2^20 + 1 entries", hostileBook, OggVorbisVerdict::REFUSED},
        {"64 codebooks of 2^19 entries", File(WithBooks(std::vector<Book>(63, Book{1u << 19}))),
         OggVorbisVerdict::REFUSED},
        {"64 codebooks of the most entries allowed", File(WithBooks(std::vector<Book>(63, Book{32768}))),
         OggVorbisVerdict::REFUSED},
        {"16 MB of codebook values", File(WithBooks({{32768, 128, 1}})), OggVorbisVerdict::REFUSED},
        {"values listed for each entry", File(WithBooks({{32768, 64, 2}})), OggVorbisVerdict::REFUSED},
        {"64 residues mapping 32,768 class combinations each", File(ResidueMaps(64)), OggVorbisVerdict::REFUSED},
        {"a lookup of type 3", File(WithBooks({{4, 1, 3}})), OggVorbisVerdict::REFUSED},
        {"a codebook without its sync pattern", WithAudio(HeaderPages(Comments(), noSync)), OggVorbisVerdict::REFUSED},
        {"the setup cut short", silence.substr(0, PageAt(silence, 2) - 3), OggVorbisVerdict::REFUSED},
        {"the headers' page with a broken checksum", brokenChecksum, OggVorbisVerdict::REFUSED},
        {"a page lost between the headers", WithAudio(HeaderPages(Comments(), vorbis::Setup(), 2), 3),
         OggVorbisVerdict::REFUSED},
        {"a packet continued on a page not marked so", WithFlags(File(spread), 3, 0), OggVorbisVerdict::REFUSED},
        {"a page marked continued after a whole packet", WithFlags(File(spread), 1, CONTINUED_PAGE),
         OggVorbisVerdict::REFUSED},
        {"a chained stream with a codebook of 2^20 + 1 entries", silence + File(hostileSecond),
         OggVorbisVerdict::REFUSED},
        {"stereo, then mono", Chained(Layout(2), Layout(1)), OggVorbisVerdict::REFUSED},
        {"mono, then stereo", Chained(Layout(1), Layout(2)), OggVorbisVerdict::REFUSED},
        {"two mono streams, then a stereo one", silence + File(chainedSecond) + File(lastStereo),
         OggVorbisVerdict::REFUSED},
        {"a chained file hiding a stream with 2^20 + 1 entries in a comment",
         HidingInItsComment(hostileBook) + File(lastStream), OggVorbisVerdict::REFUSED},
        {"one stream hiding a stream with 2^20 + 1 entries in a comment", HidingInItsComment(hostileBook),
         OggVorbisVerdict::FITS},
    };
    // Only the in-memory verdict is compared with the expectation. The disk run is compared with
    // the in-memory run, covering both the verdict and heapBytes.
    for (const Case& c : cases) {
        const OggVorbisCheck inMemory = CheckBytes(c.file);
        EXPECT_EQ(inMemory.verdict, c.verdict) << c.what;
        const OggVorbisCheck onDisk = CheckOnDisk(c.file);
        EXPECT_EQ(onDisk.verdict, inMemory.verdict) << c.what;
        EXPECT_EQ(onDisk.heapBytes, inMemory.heapBytes) << c.what;
    }
}

// A comment of cover art counts as what it is, however it is split.
TEST(OggVorbis, CommentsCountAsTheirText) {
    // `small` has no comment, and `art` has a single 300000-byte picture comment. The difference
    // between their counts isolates what that comment costs.
    Stream small, art;
    art.comment = "METADATA_BLOCK_PICTURE=" + std::string(300000, 'A');
    const OggVorbisCheck withoutArt = CheckBytes(File(small));
    const OggVorbisCheck withArt = CheckBytes(File(art));
    ASSERT_EQ(withArt.verdict, OggVorbisVerdict::FITS);
    // Held by the framing as the packet, and copied by the decoder.
    EXPECT_GE(withArt.heapBytes - withoutArt.heapBytes, 2 * 300000);
    // With 300000 bytes of text, the difference must lie between 600000 and 604096. This allows up
    // to 4096 bytes of other overhead beyond the two copies.
    EXPECT_LE(withArt.heapBytes - withoutArt.heapBytes, 2 * 300000 + 4096);
}

}  // namespace
