// The engine's process life: start-up and shutdown of every device, and the
// small environment commands (shell commands, other programs, the current
// directory, console output, the command line).
//
// Order of life: the static set-up before main (the runtime's globals in
// core/static_setup.cpp; the engine's in engine/static_setup.cpp, which also
// installs EngineShutdown as the program end's shutdown and the engine's
// frame presentation) -> the generated start routine sets the project
// settings and commandLine -> EngineStartup (a failed one: exit with status
// 1) -> the game -> EndProgram
// (core/runtime.h), which runs EngineShutdown, saves the runtime's data and
// hands the console back to its menu program (core/program_end.h).
#pragma once

#include "core/engine_string.h"
#include "core/program_end.h"

// Project settings, set by the generated start routine before EngineStartup.
extern int screenWidth;      // 320
extern int screenHeight;     // 240
extern int framesPerSecond;  // 60
extern int displayModeFlag;  // nonzero: the 2D device starts in full screen
extern int screenFlags;
extern int inputFlags;  // 0: the pointer is visible after start-up

// Every command-line argument, each followed by a blank.
extern EngineString commandLine;
// The name given to EngineStartup.
extern EngineString applicationName;

// Makes every device, enters the program's directory and shows
// "Loading...". Only `window` and `name` are used. 0 on success. When the
// screen cannot be opened (the console's memory or video registers cannot be
// mapped) the start-up stops there: it prints one line on standard error
// naming what failed and returns -1, before the program end has become the
// exit handler, so that the start routine can end with a failure status.
int EngineStartup(void* window, int unused1, const char* commandLineText, int unused2, const char* name);
// Releases the devices in a fixed order; safe to call again.
void EngineShutdown();

// Shuts the engine down and replaces the process with the program at
// `path`; when that cannot be started, prints "failed to call: <path>" and
// ends the program normally.
[[noreturn]] void RunProgramAndEnd(const EngineString& path);
// Runs `command` with the shell (in the background when `wait` is 0) with
// the display out of full screen meanwhile; `status` receives system()'s
// result. Returns 1.
double RunShellCommand(const EngineString& command, double wait, double unused, double& status);
// chdir with its log line; 1.0 on success, else 0.0.
double SetCurrentDirectory(const EngineString& path);
void PrintString(const EngineString& text);
void DebugOutput(const char* text);
EngineString GetCommandLine();
