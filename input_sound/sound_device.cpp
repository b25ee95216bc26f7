#include "input_sound/sound_device.h"

#include <SDL_mixer.h>

#include <string>

#include "input_sound/sdl_heap.h"
#include "input_sound/sound_files.h"
#include "platform/audio_io.h"
#include "platform/regular_file.h"

namespace {

// The mixer's channel table is gone once it is closed (or was never made when
// opening failed), and asking about a channel then reads freed memory.
bool MixerOpen() { return Mix_QuerySpec(nullptr, nullptr, nullptr) != 0; }

// All 0 while the mixer is closed (it then loads nothing anyway).
MixerFormat MixerOutput() {
    int rate = 0, channels = 0;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&rate, &format, &channels)) return MixerFormat{0, 0, 0};
    return MixerFormat{rate, format, channels};
}

}  // namespace

SoundDevice* soundDevice = nullptr;
SoundSlot* soundSlots = nullptr;
Mix_Music* currentMusic = nullptr;
double musicVolume = -1.0;

SoundDevice::SoundDevice() {
    if (AudioOpen(44100, AUDIO_S16LSB, 2, 256) != 0) return;
    Mix_Volume(-1, 128);
    Mix_VolumeMusic(64);
}

void SoundDevice::CloseAudio() { AudioClose(); }

int SoundSlot::Load(const char* fileName) {
    Free();
    std::string bytes;
    if (ReadRegularFile(fileName, SOUND_FILE_MAX_BYTES, &bytes) != FILE_ACCEPTED) return 0;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    if (!SoundFileFits(data, bytes.size(), MixerOutput())) return 0;
    // A compressed effect tells no length that its decoder keeps to: the
    // mixer decodes it whole, through SDL's heap, and a small file of long
    // silence would take hundreds of MB. Whatever the format, the load holds
    // at most its budget of SDL's heap, or it fails.
    SdlHeapBudget budget(SoundLoadBudgetBytes(int64_t(bytes.size())));
    SDL_RWops* source = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!source) return 0;
    sample = Mix_LoadWAV_RW(source, 1);
    return sample ? 1 : 0;
}

void SoundSlot::Free() {
    if (sample) Mix_FreeChunk(sample);
    sample = nullptr;
}

int SoundSlot::Play(int, int volume) {
    if (!sample) return -1;
    Mix_VolumeChunk(sample, volume * 128 / 100);
    return Mix_PlayChannelTimed(-1, sample, 0, -1);
}

int SoundSlot::IsChannelPlaying(int channel) {
    AudioSync();
    return channel != -1 && MixerOpen() && Mix_Playing(channel) != 0 ? 1 : 0;
}

void SoundSlot::HaltAll() {
    if (MixerOpen()) Mix_HaltChannel(-1);
}

void StopMusic() {
    musicVolume = -1.0;
    if (currentMusic) Mix_FreeMusic(currentMusic);
    currentMusic = nullptr;
}
