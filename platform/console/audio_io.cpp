// The console's sound: the mixer on SDL's audio, whose OSS driver plays
// through "/dev/dsp" and whose thread mixes.
#include "platform/audio_io.h"

#include <SDL.h>
#include <SDL_mixer.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console/console_root.h"

namespace {

// SDL's OSS driver looks for a device at its path and at the same path
// numbered 0 to 64, and opens every one that is a character device.
constexpr int OSS_NUMBERED_DEVICES = 64;

// The driver that plays on no device at all.
constexpr const char* NO_DEVICE_DRIVER = "dummy";

bool RefuseSoundDevice(const std::string& device) {
    if (!ConsoleRefusesNode(device)) return false;
    if (device.empty()) SDL_SetError("the folder of stand-ins leads to /: no sound device");
    else SDL_SetError("%s is a device node, not a stand-in", device.c_str());
    errno = EACCES;
    return true;
}

// A test build plays on the stand-in "/dev/dsp" through SDL's OSS driver,
// or, when the environment asks for SDL's dummy driver, on no device; any
// other driver or device path the environment names is replaced, since it
// would reach this machine's own sound. Every path the OSS driver would open
// must be a stand-in.
bool ChooseTestSoundDevice() {
    const std::string device = ConsolePath("/dev/dsp");
    if (RefuseSoundDevice(device)) return false;
    for (int n = 0; n <= OSS_NUMBERED_DEVICES; ++n)
        if (RefuseSoundDevice(device + std::to_string(n))) return false;
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (!driver || strcasecmp(driver, NO_DEVICE_DRIVER) != 0) setenv("SDL_AUDIODRIVER", "dsp", 1);
    setenv("AUDIODEV", device.c_str(), 1);
    // The OSS driver reads this one before AUDIODEV.
    unsetenv("SDL_PATH_DSP");
    return true;
}

}  // namespace

int AudioOpen(int frequency, uint16_t format, int channels, int chunkSize) {
    // Opening the audio starts SDL's events, whose handlers would turn SIGINT
    // and SIGTERM into quit events that nothing here reads: the signals must
    // go on ending the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (ConsoleTestBuild()) {
        if (!ChooseTestSoundDevice()) return -1;
    } else {
        // The console's own device, unless the environment chose another.
        setenv("SDL_AUDIODRIVER", "dsp", 0);
        setenv("AUDIODEV", ConsolePath("/dev/dsp").c_str(), 0);
    }
    return Mix_OpenAudio(frequency, format, channels, chunkSize);
}

void AudioClose() { Mix_CloseAudio(); }

void AudioSync() {}
