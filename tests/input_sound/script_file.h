// Writes an input script to a temporary file and hands it to the stand-in.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/desktop/emu_input.h"

inline std::string WriteTempFile(const std::string& text, const char* suffix = ".txt") {
    std::string path = std::string("/tmp/qor-input-XXXXXX") + suffix;
    const int fd = mkstemps(&path[0], static_cast<int>(std::string(suffix).size()));
    if (fd < 0) return "";
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok ? path : "";
}

inline void RunScript(const std::string& text) {
    const std::string path = WriteTempFile(text);
    EmuInputRunScript(path.c_str());
    std::remove(path.c_str());
}
