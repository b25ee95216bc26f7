#include "input_sound/sound_commands.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <sys/types.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/file_lookup.h"
#include "core/runtime.h"
#include "core/packrell.h"
#include "input_sound/sound_device.h"
#include "input_sound/sound_files.h"
#include "platform/regular_file.h"

namespace {

constexpr int MAX_VOLUME = 100;
constexpr int MIXER_FULL_VOLUME = 128;

// The music's path lives for the whole process, as the mixer may stream
// from the file while it plays.
char musicPath[PACKRELL_PATH_SIZE];

// Copies `name` into `out`; false (and `out` empty) when it does not fit.
bool CopyName(const char* name, char* out, size_t size) {
    const size_t length = std::strlen(name);
    out[0] = '\0';
    if (length + 1 > size) return false;
    std::memcpy(out, name, length + 1);
    return true;
}

void PrintMovieLine() { std::puts("PLAYMOVIE + LOOPMOVIE only on Win32"); }

// The mixer streams the music from the open file and closes it with the
// music; a refused file leaves its reason as the library's error text.
Mix_Music* LoadMusicFile(const char* path) {
    FileRefusal why;
    int64_t size = 0;
    FILE* file = OpenRegularFile(path, MUSIC_FILE_MAX_BYTES, &size, &why);
    if (!file) {
        SDL_SetError("%s %s", path, FileRefusalText(why));
        return nullptr;
    }
    const int type = MusicTypeForName(path);
    if (!MusicFileFits(file, size, type) || fseeko(file, 0, SEEK_SET) != 0) {
        SDL_SetError("%s has Vorbis headers that are malformed or too large", path);
        std::fclose(file);
        return nullptr;
    }
    SDL_RWops* source = SDL_RWFromFP(file, SDL_TRUE);
    if (!source) {
        std::fclose(file);
        return nullptr;
    }
    return Mix_LoadMUSType_RW(source, Mix_MusicType(type), 1);
}

// The slot a command names: slots past the commands' range are the last
// one, so that a sound loaded there plays from there; -1 for a negative or
// NaN slot, which names none.
int CommandSlot(double slot) {
    if (std::isnan(slot)) return -1;
    const int s = TruncateToInt(slot);
    return s < 0 ? -1 : s < SOUND_COMMAND_SLOTS ? s : SOUND_COMMAND_SLOTS - 1;
}

}  // namespace

double LoadSound(EngineString& fileName, double slot, double) {
    if (!soundSlots) return 0.0;
    const int s = CommandSlot(slot);
    if (s < 0) return 0.0;
    // A name or resolved path too long for the buffer is not read rather
    // than cut short: a cut path could name another file.
    char path[PACKRELL_PATH_SIZE];
    if (!CopyName(fileName.Chars(), path, sizeof path)) return 0.0;
    // The resolved path goes back into the name; without memory for it (an
    // extracted member's path, longer than the name) the sound is not loaded,
    // as for a missing file.
    if (ResolveResourceFile(resourceArchive, path, path, sizeof path)) {
        if (!fileName.TryAssignCString(path)) return 0.0;
    } else if (!CopyName(fileName.Chars(), path, sizeof path)) {
        return 0.0;
    }
    return soundSlots[s].Load(path);
}

double PlaySound(double slot, double pan, double volume) {
    const int s = CommandSlot(slot);
    if (!soundSlots || s < 0) return -1.0;
    const int p = pan >= 1.0 ? 255 : pan < -1.0 ? -255 : TruncateToInt(pan * 255.0);
    const double v = volume * MAX_VOLUME;
    const int level = v >= MAX_VOLUME ? MAX_VOLUME : !(v >= 0.0) ? 0 : TruncateToInt(v);
    const int channel = soundSlots[s].Play(p, level);
    if (channel < 0) return -1.0;
    // The whole slot number, so that the channel stays the id's low byte,
    // where IsSoundPlaying reads it (3.9 x 256 would bury it).
    return channel + s * 256.0;
}

double IsSoundPlaying(double soundId) {
    if (!(soundId >= 0.0)) return 0.0;
    return SoundSlot::IsChannelPlaying(TruncateToInt(soundId) & 255);
}

void StopAllSounds() {
    for (int i = 0; i < SOUND_COMMAND_SLOTS; ++i) SoundSlot::HaltAll();
}

void PLAYMUSIC(const EngineString& fileName) {
    if (currentMusic) Mix_FreeMusic(currentMusic);
    currentMusic = nullptr;
    musicVolume = -1.0;
    if (!CopyName(fileName.Chars(), musicPath, sizeof musicPath)) return;
    if (!ResolveResourceFile(musicArchive, musicPath, musicPath, sizeof musicPath)) return;
    char found[NO_CASE_NAME_SIZE];
    if (GetNoCaseName4Input(musicPath, found)) currentMusic = LoadMusicFile(found);
    if (currentMusic) {
        Mix_PlayMusic(currentMusic, -1);
        Mix_VolumeMusic(MIXER_FULL_VOLUME);
    } else {
        std::puts("PLAYMUSIC:");
        // SDL keeps a thread's error text in memory it allocates on the
        // first error; without the memory there is no text.
        const char* why = SDL_GetError();
        std::puts(why ? why : "Out of memory");
    }
    if (musicVolume != 1.0) {
        musicVolume = 1.0;
        Mix_VolumeMusic(MIXER_FULL_VOLUME);
    }
}

void SetMusicVolume(double volume) {
    if (volume == musicVolume) return;
    musicVolume = volume;
    Mix_VolumeMusic(TruncateToInt(volume * MIXER_FULL_VOLUME));
}

void PLAYMOVIE(const EngineString&) { PrintMovieLine(); }
void LOOPMOVIE(const EngineString&) { PrintMovieLine(); }

double MovieQuery() {
    PrintMovieLine();
    return 0.0;
}
