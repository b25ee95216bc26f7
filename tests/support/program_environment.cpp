#include "support/program_environment.h"

#include <cstdlib>

namespace {

// The program's stand-in settings (README) and the variables of SDL, the
// display and the temporary folder that it reads or hands on to SDL, but the
// two set below.
const char* const CLEARED[] = {
    "QOR_DUMP_DIR",      "QOR_INPUT_SCRIPT", "QOR_SEED",        "QOR_WATCHDOG", "QOR_POINTERCAL",
    "QOR_EXTRACT_DIR",   "QOR_SCALE",        "SDL_VIDEODRIVER", "DISPLAY",      "WAYLAND_DISPLAY",
    "SDL_DISKAUDIOFILE", "AUDIODEV",         "SDL_PATH_DSP",    "TMPDIR",
};

struct Setting {
    const char* name;
    const char* value;
};
const Setting SET[] = {{"QOR_HEADLESS", "1"}, {"SDL_AUDIODRIVER", "dummy"}};

// Before every other static set-up (101 is the first priority a program may
// use): a library's static set-up may read the environment.
__attribute__((constructor(101))) void ClearProgramEnvironment() {
    for (const char* name : CLEARED) unsetenv(name);
    for (const Setting& s : SET) setenv(s.name, s.value, 1);
}

}  // namespace

std::string ProgramEnvironmentCommand() {
    std::string command = "env";
    for (const char* name : CLEARED) command += std::string(" -u ") + name;
    for (const Setting& s : SET) command += std::string(" ") + s.name + "=" + s.value;
    return command + " ";
}
