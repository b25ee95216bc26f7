// The runtime's half of the program end, and the program's folder.
//
// EndProgram (core/runtime.h) runs, in this order: the shutdown installed
// by the layer that made the devices, the saving of the runtime's data
// (INI file, channels, line file), the "-End On Line" report when
// debugMode is set, the way back to the console's menu program, and "exit".
#pragma once

#include "core/engine_string.h"

// The one road from the runtime up to the layer that owns the devices: the
// engine installs its shutdown before main. A program of the runtime alone
// has no devices, and its end starts at the saving of the data.
using ProgramEndShutdown = void (*)();
void SetProgramEndShutdown(ProgramEndShutdown shutdown);

// Writes what the program wrote to its files (INI file, buffered channels,
// line file), in the order the exit handlers would. For an end that leaves
// without them: a started menu program or other program replaces the process.
void SaveRuntimeData();

// The directory of the running executable (no trailing separator).
EngineString FindProgramDirectory();
// chdir with its log line; 1 on success, else 0.
int ChangeDirectory(const char* path);
