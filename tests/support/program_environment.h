// The environment a test program and the programs it starts run in. The
// program takes its stand-in settings from the environment (README, "Stand-in
// settings", with SDL's own variables and those of the display and the
// temporary folder it reads): a developer's exported QOR_DUMP_DIR would send
// every test's frames elsewhere, a QOR_INPUT_SCRIPT would drive every test's
// buttons. Every test program therefore starts with none of them set, before
// any static set-up of its own or of the program's libraries reads one, and
// runs headless on SDL's dummy sound driver, as the suite's ctest environment
// says. A test that depends on a setting sets it itself.
#pragma once

#include <string>

// The start of a shell command that runs a program with none of those
// variables set but headless on the dummy sound driver, whatever the test
// process holds by then: "env -u QOR_DUMP_DIR ... QOR_HEADLESS=1
// SDL_AUDIODRIVER=dummy ". The caller puts its own settings after it.
std::string ProgramEnvironmentCommand();
