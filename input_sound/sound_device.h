// The sound device over the mixing library, its 256 sample slots, and the
// music being played. Made by the engine start-up (soundDevice, soundSlots).
#pragma once

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

constexpr int SOUND_SLOT_COUNT = 256;

class SoundDevice {
public:
    // Opens the mixer (44100 Hz, signed 16-bit little-endian, stereo,
    // 256-sample chunks); when that fails nothing else is done.
    SoundDevice();
    SoundDevice(const SoundDevice&) = delete;
    SoundDevice& operator=(const SoundDevice&) = delete;
    void CloseAudio();
};

class SoundSlot {
public:
    SoundSlot() = default;
    SoundSlot(const SoundSlot&) = delete;
    SoundSlot& operator=(const SoundSlot&) = delete;
    // Replaces the slot's sample with the file's. 1 when it loaded, 0 when
    // the file could not be read (the slot is then empty). The mixer's load
    // may hold SOUND_SAMPLE_MAX_BYTES in SDL's heap beside the file and a
    // little bookkeeping, whatever the format: a longer compressed effect
    // (past about 46 s at the mixer's rate, held twice while it loads)
    // fails. The decoders' own state (libvorbis, libFLAC, the module and
    // MIDI players) is outside SDL's heap and not held to it.
    int Load(const char* fileName);
    void Free();
    // Plays the sample once on the first free channel at volume 0..100 (the
    // pan is not used). The channel, or -1 for an empty slot or no channel.
    int Play(int pan, int volume);
    static int IsChannelPlaying(int channel);
    static void HaltAll();

    Mix_Chunk* sample = nullptr;
};

extern SoundDevice* soundDevice;
extern SoundSlot* soundSlots;  // SOUND_SLOT_COUNT slots (array new)
extern Mix_Music* currentMusic;
extern double musicVolume;  // 0..1 as last set; -1 when not known

void StopMusic();
