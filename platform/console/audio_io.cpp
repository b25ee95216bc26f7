// The console's sound: the mixer on SDL's audio, whose OSS driver plays
// through "/dev/dsp" and whose thread mixes.
#include "platform/audio_io.h"

#include <SDL_mixer.h>

#include <cstdlib>

#include "platform/console/console_root.h"

int AudioOpen(int frequency, uint16_t format, int channels, int chunkSize) {
    // The console's own device, unless the environment chose another.
    setenv("SDL_AUDIODRIVER", "dsp", 0);
    setenv("AUDIODEV", ConsolePath("/dev/dsp").c_str(), 0);
    return Mix_OpenAudio(frequency, format, channels, chunkSize);
}

void AudioClose() { Mix_CloseAudio(); }

void AudioSync() {}
