// WAV, AIFF and VOC headers against the mixer: whatever the size check lets
// through is loaded by the real mixer (on SDL's silent driver), which then
// must stay inside its buffers however the header lies about its chunks,
// blocks or rate, and within the target's malloc limit (fuzz_wav.options):
// no block above the sample bound (16 MiB), its conversion buffer included.
// Files of other formats, which the check does not read, are not handed on:
// the mixer's other decoders leak on broken files, and the run would end
// for want of memory, not for a fault of the check.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "input_sound/sound_files.h"

namespace {

MixerFormat OpenMixer() {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 256) != 0) std::abort();
    int rate = 0, channels = 0;
    Uint16 format = 0;
    Mix_QuerySpec(&rate, &format, &channels);
    return MixerFormat{rate, format, channels};
}

bool CheckedFormat(const uint8_t* data, size_t size) {
    if (size < 4) return false;
    for (const char* magic : {"RIFF", "WAVE", "FORM", "Crea"})
        if (std::memcmp(data, magic, 4) == 0) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const MixerFormat mixer = OpenMixer();
    if (!CheckedFormat(data, size) || !SoundFileFits(data, size, mixer)) return 0;
    if (Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(data, int(size)), 1)) Mix_FreeChunk(chunk);
    return 0;
}
