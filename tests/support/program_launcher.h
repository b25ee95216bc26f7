// Starting another of the project's programs from a test. Where the tests run
// under an emulator (the ARM cross-build under qemu-arm, on a host that
// cannot execute ARM files itself), that program needs the emulator in front
// of it too; the emulator names its launcher in QOR_ARM_LAUNCHER.
#pragma once

#include <cstdlib>
#include <string>

// The launcher to put in front of a program, or empty when none is needed.
inline std::string ProgramLauncher() {
    const char* launcher = std::getenv("QOR_ARM_LAUNCHER");
    return launcher ? launcher : "";
}
