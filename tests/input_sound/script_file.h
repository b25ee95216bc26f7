// Writes an input script to a test file and hands it to the stand-in.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop/emu_input.h"
#include "support/test_folder.h"

inline void RunScript(const std::string& text) {
    const std::string path = NewTestFile(text);
    EmuInputRunScript(path.c_str());
    std::remove(path.c_str());
}
