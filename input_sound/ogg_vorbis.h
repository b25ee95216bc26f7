// Ogg Vorbis files before the mixer's Vorbis decoder sees them.
//
// The mixer decodes Ogg Vorbis, effects and music alike, with libvorbisfile
// over libvorbis. Opening a file, libvorbisfile reads the headers of the
// first Vorbis stream and of every stream chained after it (the pages it
// finds by seeking about the file), and keeps them until the file is freed;
// a stream's codebooks are built into decoding tables when it starts to
// play, and kept. How large a codebook is comes from the file alone: for
// each entry libvorbis puts a pointer and an int on the stack while it
// builds the tables (a codebook of 2^20 entries overflows an 8 MB stack)
// and allocates tables of entries times dimensions, so that a setup header
// of a few hundred bytes asks for gigabytes.
//
// The check reads the file's Ogg pages as libvorbisfile's opening reads
// them, up to each stream's setup header, walks every codebook, floor,
// residue, mapping and mode there as libvorbis unpacks them, and refuses a
// file whose codebooks pass VORBIS_BOOK_MAX_ENTRIES or whose decoder would
// ask the heap for more than VORBIS_HEAP_MAX_BYTES. A file of one stream
// (libvorbisfile tells that from the pages at its end) is read only at its
// start and its last 64 KiB; only a chained file is read whole, and refused
// when its streams do not all have the first one's number of channels: the
// mixer reads past its decode buffer where a stream of fewer channels
// follows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The most entries a codebook may declare. While libvorbis builds a
// codebook's decoding tables it keeps a pointer and an int for each used
// entry on the stack: 8 bytes an entry on the console (12 on a 64-bit
// machine), 256 KiB at this cap, an eighth of the 2 MiB that ARM Linux C
// libraries of the console's kind give a thread by default (music starts to
// decode on the mixer's audio thread). The largest codebook that libvorbis's
// encoder writes has 6,561 entries (eight dimensions of three values; its
// books for 8 to 96 kHz, one to six channels, quality -2 to 10 and managed
// bit rates alike).
constexpr int64_t VORBIS_BOOK_MAX_ENTRIES = 32768;

// The most that libvorbis and libvorbisfile may ask of the heap for what
// the headers of one file describe: every stream's codebooks (the lengths
// and values read, the decoding tables built from them), floors, residues
// with their decoding maps, mappings, modes and comments, and the buffers of
// the stream that plays. An eighth of the console's memory. Opening and
// starting to decode a stream of libvorbis's encoder asks at most 270 KB
// (mono or stereo, any rate, quality or bit rate; counted here at most
// 460 KB) and at most 980 KB with six channels at quality 10 (counted
// 1.2 MB).
constexpr int64_t VORBIS_HEAP_MAX_BYTES = int64_t{8} << 20;

// The largest setup header read; libvorbis's encoder writes 2 to 11 KB.
constexpr int64_t VORBIS_SETUP_MAX_BYTES = int64_t{1} << 20;

// An Ogg file to check: whole in memory (`bytes`), or open for reading
// (`file`, read with fseeko; its position is left anywhere), `size` bytes.
struct OggFile {
    const uint8_t* bytes;
    FILE* file;
    int64_t size;
};

enum class OggVorbisVerdict {
    NOT_VORBIS,  // libvorbisfile finds no Vorbis stream at the start: it refuses the file itself
    FITS,
    // Over a cap, framed or headed so that the decoder refuses it or may read
    // it otherwise, or chained streams whose channels differ.
    REFUSED,
};

struct OggVorbisCheck {
    OggVorbisVerdict verdict;
    // For FITS: what the decoder may ask of the heap for the file's
    // headers, counted as a 64-bit build asks it (a 32-bit one asks less).
    int64_t heapBytes;
};

OggVorbisCheck CheckOggVorbis(const OggFile& file);
