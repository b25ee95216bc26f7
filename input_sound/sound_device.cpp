#include "input_sound/sound_device.h"

#include <SDL_mixer.h>

SoundDevice* soundDevice = nullptr;
SoundSlot* soundSlots = nullptr;
Mix_Music* currentMusic = nullptr;
double musicVolume = -1.0;

SoundDevice::SoundDevice() {
    if (Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 256) != 0) return;
    Mix_Volume(-1, 128);
    Mix_VolumeMusic(64);
}

void SoundDevice::CloseAudio() { Mix_CloseAudio(); }

void SoundSlot::Free() {
    if (sample) Mix_FreeChunk(sample);
    sample = nullptr;
}

void StopMusic() {
    musicVolume = -1.0;
    if (currentMusic) Mix_FreeMusic(currentMusic);
    currentMusic = nullptr;
}
