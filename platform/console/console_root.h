// Where the console backend finds the machine's devices and system files.
//
// A console release build names them as they stand ("/dev/mem"). Every other
// console build is a test build: it finds each of them under a folder of
// stand-ins fixed when the build is configured (QOR_CONSOLE_ROOT), has no way
// to the machine's own, and refuses a device node even there, so nothing it
// runs can open the development machine's memory, buttons or touchscreen or
// load a kernel module. Only this backend, its tests and tools use this header.
#pragma once

#include <string>

// The folder: empty in a console release build.
const char* ConsoleRoot();

// The absolute `path` of the console's system under that folder.
std::string ConsolePath(const char* path);

// A test build refuses what a stand-in never is: a character or block device.
// Always false in a console release build.
bool ConsoleRefusesNode(const std::string& rootedPath);

// open(2) of the console's `path` under the folder, with `flags`; -1 with
// errno set when it cannot be opened (or is refused).
int ConsoleOpen(const char* path, int flags);
