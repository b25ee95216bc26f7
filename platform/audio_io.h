// The console's sound output as the sound device opens it: the mixing
// library (SDL2_mixer) on SDL's audio, whose thread mixes and plays.
//
// On the console AudioOpen and AudioClose are the mixer's own Mix_OpenAudio
// and Mix_CloseAudio, and AudioSync does nothing. On a desktop machine a
// scripted run without a window mixes in its virtual time instead (README,
// "Time"); the callers cannot tell the difference.
#pragma once

#include <cstdint>

// Opens the mixer: `frequency` Hz, SDL's sample `format`, `channels`, mixing
// `chunkSize` sample frames at a time. 0, or -1 when it cannot be opened.
int AudioOpen(int frequency, uint16_t format, int channels, int chunkSize);
void AudioClose();

// Called before the sound device asks the mixer what is still playing: the
// output is brought up to the present moment first.
void AudioSync();
