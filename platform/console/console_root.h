// Where the console backend finds the machine's devices and system files.
//
// A console release build names them as they stand ("/dev/mem"). Every other
// console build is a test build: it finds each of them under a folder of
// stand-ins fixed when the build is configured (QOR_CONSOLE_ROOT), has no way
// to the machine's own, and refuses a device node even there, so nothing it
// runs can open the development machine's memory, buttons, touchscreen or
// sound or load a kernel module. Only this backend, its tests and tools use
// this header.
#pragma once

#include <string>

// True in a test build, false in a console release build.
bool ConsoleTestBuild();

// The folder: empty in a console release build.
const char* ConsoleRoot();

// The absolute `path` of the console's system under that folder. Empty text
// (errno EACCES) when a test build's folder now resolves to "/": its
// stand-ins would be the machine's own devices and files.
std::string ConsolePath(const char* path);

// A test build refuses what a stand-in never is: a character or block device
// (and the empty text of a refused folder). Always false in a console release
// build.
bool ConsoleRefusesNode(const std::string& rootedPath);

// open(2) of the console's `path` under the folder, with `flags`; -1 with
// errno set when it cannot be opened (or is refused).
int ConsoleOpen(const char* path, int flags);
