// The engine's static set-up, before main: it connects the layers below to
// the engine (the program end runs the engine's shutdown first; every
// presented frame checks the quit combination and leaves 3D mode) and makes
// the engine's globals. The build links this file into every program that
// links the engine, whether or not the program names anything in it, so a
// run-time error ends every such program the same way.
#include <cstdlib>

#include "core/program_end.h"
#include "engine/frame.h"
#include "engine/platform_query.h"
#include "engine/startup.h"
#include "graphics/opengl_spectrel.h"

namespace {
int ConnectLayers() {
    SetProgramEndShutdown(EngineShutdown);
    SetFramePresenter(PresentEngineFrame);
    return 0;
}
int AfterLibraries() {
    std::atexit(UnloadLibraries);
    return 0;
}
}  // namespace

[[maybe_unused]] static const int layersConnected = ConnectLayers();
SharedLibraryTable sharedLibraries;
[[maybe_unused]] static const int librariesReady = AfterLibraries();
EngineString commandLine;
EngineString applicationName;
