// The sound output of the desktop stand-in.
//
// A window run and a test open the mixer on SDL's audio as the console does,
// and SDL's audio thread mixes in real time. A scripted run without a window
// must play and write the same sound on any machine, however late its
// threads run: there the mixer's device is opened on SDL's "dummy" driver
// and plays silence, and the stand-in calls the mixer itself, one device
// buffer at a time, as virtual time passes. With SDL_AUDIODRIVER=disk the
// mixed output goes to SDL_DISKAUDIOFILE (default "sdlaudio.raw") as SDL's
// disk driver writes it: raw samples in the mixer's format.
//
// The mixer hands its mixing function only to SDL_OpenAudioDevice, so the
// stand-in defines that function as well: a program's own definition comes
// before SDL's for the mixer library. Every open but that one scripted open
// goes on to SDL's unchanged.
#include "platform/audio_io.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_clock.h"
#include "platform/desktop/emu_internal.h"
#include "platform/desktop/stand_in_message.h"

namespace {

constexpr uint64_t MICROS_PER_SECOND = 1000000;
constexpr int BITS_PER_BYTE = 8;

struct VirtualOutput {
    bool opening;  // the mixer is opening its device for virtual time
    uint8_t silence;  // the byte of silence in the mixer's format
    SDL_AudioCallback mix;
    void* mixData;
    SDL_AudioDeviceID device;
    int frequency;
    int chunkFrames;
    uint64_t startMicros;
    uint64_t mixedFrames;
    FILE* capture;
    std::vector<uint8_t> buffer;
};
VirtualOutput output;

using OpenDeviceCall = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);

OpenDeviceCall SdlOpenDevice() {
    static const OpenDeviceCall sdl = reinterpret_cast<OpenDeviceCall>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
    return sdl;
}

void PlaySilence(void*, Uint8* stream, int length) {
    std::memset(stream, output.silence, static_cast<size_t>(length));
}

FILE* OpenCapture() {
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || std::strcmp(driver, "disk") != 0) return nullptr;
    const char* name = std::getenv("SDL_DISKAUDIOFILE");
    if (!name || !*name) name = "sdlaudio.raw";
    FILE* file = std::fopen(name, "wb");
    if (!file) StandInMessage("cannot write the sound to %s", name);
    return file;
}

void MixChunk() {
    std::fill(output.buffer.begin(), output.buffer.end(), output.silence);
    SDL_LockAudioDevice(output.device);
    output.mix(output.mixData, output.buffer.data(), static_cast<int>(output.buffer.size()));
    SDL_UnlockAudioDevice(output.device);
    if (output.capture) std::fwrite(output.buffer.data(), 1, output.buffer.size(), output.capture);
    output.mixedFrames += static_cast<uint64_t>(output.chunkFrames);
}

int OpenForVirtualTime(int frequency, uint16_t format, int channels, int chunkSize) {
    if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) return Mix_OpenAudio(frequency, format, channels, chunkSize);
    // SDL's own dummy driver neither plays nor writes anything; SDL's audio
    // started on another driver would play, or write the capture file too.
    const char* driver = SDL_GetCurrentAudioDriver();
    if (driver && std::strcmp(driver, "dummy") != 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);
    output.opening = true;
    const int result = Mix_OpenAudio(frequency, format, channels, chunkSize);
    output.opening = false;
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (result != 0 || !output.mix) return result;
    int channelsOpen = 0;
    Uint16 formatOpen = 0;
    Mix_QuerySpec(&output.frequency, &formatOpen, &channelsOpen);
    const size_t frameBytes = static_cast<size_t>(SDL_AUDIO_BITSIZE(formatOpen) / BITS_PER_BYTE * channelsOpen);
    output.buffer.assign(frameBytes * static_cast<size_t>(output.chunkFrames), 0);
    output.startMicros = EmuVirtualMicroseconds();
    output.mixedFrames = 0;
    output.capture = OpenCapture();
    return 0;
}

}  // namespace

extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int capture, const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowedChanges) {
    const OpenDeviceCall sdl = SdlOpenDevice();
    if (!sdl) return 0;
    if (!output.opening || !desired || !desired->callback) return sdl(device, capture, desired, obtained, allowedChanges);
    SDL_AudioSpec silent = *desired;
    silent.callback = PlaySilence;
    silent.userdata = nullptr;
    output.silence = SDL_AUDIO_ISSIGNED(desired->format) ? 0 : 0x80;
    // No changes allowed: the mixer mixes in exactly the format it asked
    // for, which is the format of the capture file.
    SDL_AudioSpec opened{};
    const SDL_AudioDeviceID id = sdl(device, capture, &silent, &opened, 0);
    if (id == 0) return 0;
    opened.callback = desired->callback;
    opened.userdata = desired->userdata;
    if (obtained) *obtained = opened;
    output.mix = desired->callback;
    output.mixData = desired->userdata;
    output.device = id;
    output.chunkFrames = opened.samples;
    return id;
}

int AudioOpen(int frequency, uint16_t format, int channels, int chunkSize) {
    if (EmuVirtualTime()) return OpenForVirtualTime(frequency, format, channels, chunkSize);
    return Mix_OpenAudio(frequency, format, channels, chunkSize);
}

void AudioClose() {
    Mix_CloseAudio();
    if (Mix_QuerySpec(nullptr, nullptr, nullptr) != 0) return;  // opened more than once
    if (output.capture) std::fclose(output.capture);
    output = VirtualOutput{};
}

void AudioSync() { EmuClockPoll(); }

void EmuAudioAdvance(uint64_t micros) {
    if (!output.mix || output.buffer.empty() || output.frequency <= 0 || micros < output.startMicros) return;
    const uint64_t due = (micros - output.startMicros) * static_cast<uint64_t>(output.frequency) / MICROS_PER_SECOND;
    while (output.mixedFrames < due) MixChunk();
}
