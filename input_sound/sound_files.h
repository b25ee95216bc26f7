// Sound and music files before the mixer sees them.
//
// Sound effects are read whole into memory (a regular file within
// SOUND_FILE_MAX_BYTES) and decoded by the mixer from there. The mixer
// trusts the sizes in a WAV, AIFF or VOC file and allocates what they
// announce, so a 4 KB file that declares 4 GiB of samples makes it allocate
// 4 GiB: every such header is checked against the file first. Music is streamed by the
// mixer from a regular file within MUSIC_FILE_MAX_BYTES that stays open
// while it plays.
#pragma once

#include <cstddef>
#include <cstdint>

// The largest sound-effect file read.
constexpr int64_t SOUND_FILE_MAX_BYTES = int64_t{8} << 20;
// The largest sample a WAV file may make once converted to the mixer's
// output format (about a minute and a half at 44100 Hz, 16-bit stereo): a low
// sample rate in the header multiplies what a small file turns into.
constexpr int64_t SOUND_SAMPLE_MAX_BYTES = int64_t{16} << 20;
// The largest music file played.
constexpr int64_t MUSIC_FILE_MAX_BYTES = int64_t{64} << 20;

// For a WAV (RIFF WAVE), AIFF (FORM AIFF or AIFC) or VOC (Creative Voice)
// file: true when every chunk or block the mixer reads lies inside the
// file, the samples the format announces are there, and they make at most
// SOUND_SAMPLE_MAX_BYTES at `outputBytesPerSecond`. Other files pass: the
// mixer's other decoders read what is there.
bool SoundFileFits(const uint8_t* bytes, size_t size, int64_t outputBytesPerSecond);

// The mixer's music type for a file name's extension (as the mixer itself
// guesses it when it opens a file by name); 0 (unknown) lets it look at the
// file's first bytes.
int MusicTypeForName(const char* name);
