// The runtime's static set-up. The runtime's globals that must exist before
// main are made here, in one translation unit so that their order is fixed,
// and the clean-up of each is registered as an exit handler right after it
// is made. Exit handlers run in reverse, so at exit the INI file is written
// before the channels are closed and before the line file is written back.
// The engine's own globals are made by engine/static_setup.cpp.
#include <cstdlib>

#include "core/file_channels.h"
#include "core/ini.h"
#include "core/line_files.h"

namespace {
int AfterLineFile() {
    SwitchLineFile(lineFileCache, nullptr);
    std::atexit(FlushLineFile);
    return 0;
}
int AfterChannels() {
    std::atexit(CloseAllChannels);
    return 0;
}
int AfterIni() {
    iniFile.fileName.AssignCStringExact("");
    std::atexit(ShutdownIni);
    return 0;
}
}  // namespace

LineFileCache lineFileCache;
[[maybe_unused]] static const int lineFileReady = AfterLineFile();
FileChannel fileChannels[FILE_CHANNEL_COUNT];
[[maybe_unused]] static const int channelsReady = AfterChannels();
IniState iniFile;
[[maybe_unused]] static const int iniReady = AfterIni();
