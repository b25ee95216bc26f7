// Ogg files against the Vorbis check and the mixer: the check must read a
// file from a stream as it reads it in memory, and whatever it lets through
// is loaded by the real mixer (on SDL's silent driver) as the sound device
// loads an effect, within the same budget of SDL's heap, where libvorbis
// must stay inside its buffers and its stack and within the target's
// malloc limit (fuzz_ogg.options): no block above the sample bound
// (16 MiB). The load's budget adds the file to that bound, which for the
// longest input the options allow (256 KiB) stays below the limit (17 MiB),
// so a block the budget lets through is never a finding. Inputs are that
// long from the start of a run, past the largest seed: chained files that
// overran the mixer were up to about 200 KB. Files that the mixer does not
// hand to its Vorbis decoder are not handed on (see fuzz_wav.cpp). Leaks
// are not looked for: libvorbisfile loses the headers it read of a chained
// file whose later stream fails to open, a few KB a file.
#include <SDL.h>
#include <SDL_mixer.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input_sound/ogg_vorbis.h"
#include "input_sound/sdl_heap.h"
#include "input_sound/sound_files.h"

namespace {

void OpenMixer() {
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 256) != 0) std::abort();
    Mix_Init(MIX_INIT_OGG);
}

bool VorbisFile(const uint8_t* data, size_t size) {
    return size >= 36 && std::memcmp(data, "OggS", 4) == 0 && std::memcmp(data + 28, "OpusHead", 8) != 0;
}

// The check of the same bytes read from a stream, as music is.
OggVorbisCheck CheckStream(const uint8_t* data, size_t size) {
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!stream) std::abort();
    const OggVorbisCheck check = CheckOggVorbis(OggFile{nullptr, stream, int64_t(size)});
    std::fclose(stream);
    return check;
}

}  // namespace

// Not at the end of the run either.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool opened = (OpenMixer(), true);
    (void)opened;
    if (!VorbisFile(data, size)) return 0;
    const OggVorbisCheck inMemory = CheckOggVorbis(OggFile{data, nullptr, int64_t(size)});
    const OggVorbisCheck fromStream = CheckStream(data, size);
    if (inMemory.verdict != fromStream.verdict || inMemory.heapBytes != fromStream.heapBytes) std::abort();
    if (inMemory.verdict == OggVorbisVerdict::REFUSED) return 0;
    SdlHeapBudget budget(SoundLoadBudgetBytes(int64_t(size)));
    if (Mix_Chunk* chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(data, int(size)), 1)) Mix_FreeChunk(chunk);
    return 0;
}
