// Sound and music files before the mixer sees them.
//
// Sound effects are read whole into memory (a regular file within
// SOUND_FILE_MAX_BYTES) and decoded by the mixer from there. The mixer
// trusts the sizes in a WAV, AIFF or VOC file and allocates what they
// announce, so a 4 KB file that declares 4 GiB of samples makes it allocate
// 4 GiB; and it converts samples of another format than its own in one
// buffer many times their length (705,600 times for 8-bit mono at 1 Hz).
// Every such header is checked against the file and against what its
// loading costs first. Music is streamed by the mixer from a regular file
// within MUSIC_FILE_MAX_BYTES that stays open while it plays. An Ogg file
// that the mixer hands to its Vorbis decoder, as an effect or as music, is
// checked first too (input_sound/ogg_vorbis.h): the decoder trusts the
// codebook sizes in its headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The largest sound-effect file read.
constexpr int64_t SOUND_FILE_MAX_BYTES = int64_t{8} << 20;
// The most that loading a WAV, AIFF or VOC file may ask of the heap beside
// the file itself: the samples the mixer's loader makes, and the buffer SDL
// converts them in when they are not in the mixer's format, which are held
// at once. A quarter of the console's memory: 14 s or more of an effect of
// 8 or 16 bits, mono or stereo, at any common rate from 8000 to 48000 Hz.
// The sound device holds the mixer's load of a file in any format to it too
// (SoundSlot::Load), a compressed one included.
constexpr int64_t SOUND_SAMPLE_MAX_BYTES = int64_t{16} << 20;
// What the mixer's load of an effect file of `fileBytes` may hold of SDL's
// heap, whatever the format: the samples with their conversion, the data a
// loader reads to decode them into another buffer (at most the file), and
// the mixer's chunk, the decoder's own buffers, SDL's stream and the C
// library's rounding of the large blocks (16 KiB).
constexpr int64_t SoundLoadBudgetBytes(int64_t fileBytes) {
    return SOUND_SAMPLE_MAX_BYTES + fileBytes + (int64_t{16} << 10);
}
// The largest music file played.
constexpr int64_t MUSIC_FILE_MAX_BYTES = int64_t{64} << 20;

// The format the mixer plays in, as Mix_QuerySpec tells it (all 0 while it
// is closed).
struct MixerFormat {
    int rate;
    uint16_t format;  // an SDL audio format
    int channels;
};

// For a WAV (RIFF WAVE), AIFF (FORM AIFF or AIFC) or VOC (Creative Voice)
// file: true when every chunk or block the mixer reads lies inside the
// file, the samples the format announces are there, and the mixer's loading
// of them, conversion to `mixer` included, asks for at most
// SOUND_SAMPLE_MAX_BYTES. For an Ogg file the mixer decodes with its Vorbis
// decoder: true when CheckOggVorbis does not refuse it. Other files pass:
// the mixer's other decoders read what is there.
bool SoundFileFits(const uint8_t* bytes, size_t size, const MixerFormat& mixer);

// For a music file of `size` bytes open for reading, which the mixer will
// open as `type` (MusicTypeForName's; 0 lets it look at the file): false
// when the mixer would hand it to its Vorbis decoder and CheckOggVorbis
// refuses it. It reads only what that check reads and leaves the file's
// position anywhere.
bool MusicFileFits(FILE* file, int64_t size, int type);

// The mixer's music type for a file name's extension (as the mixer itself
// guesses it when it opens a file by name); 0 (unknown) lets it look at the
// file's first bytes.
int MusicTypeForName(const char* name);
