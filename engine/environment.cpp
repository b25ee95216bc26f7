// The environment commands: other programs, shell commands, the current
// directory, console output and the command line.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/program_end.h"
#include "core/runtime.h"
#include "engine/startup.h"
#include "graphics/opengl_spectrel.h"

void RunProgramAndEnd(const EngineString& path) {
    EngineShutdown();
    // The started program replaces this one without exit handlers, like the
    // menu program at the end.
    SaveRuntimeData();
    std::fflush(nullptr);
    execl(path.Chars(), path.Chars(), static_cast<char*>(nullptr));
    std::printf("failed to call: %s\n", path.Chars());
    EndStatement();
}

double RunShellCommand(const EngineString& command, double wait, double, double& status) {
    OpenGLSpectrel* device = graphicsDevice;
    const bool wasFullScreen = device && device->fullScreen;
    if (device) device->LeaveFullScreen();
    // The caller's text is left alone: a second call with the same variable
    // must run the same command.
    EngineString line(command);
    if (wait == 0) line.AppendCString(" &");
    status = static_cast<double>(std::system(line.Chars()));
    if (device && wasFullScreen) device->EnterFullScreen();
    return 1.0;
}

double SetCurrentDirectory(const EngineString& path) { return ChangeDirectory(path.Chars()) ? 1.0 : 0.0; }

void PrintString(const EngineString& text) { std::printf("%s", text.Chars()); }

void DebugOutput(const char* text) {
    if (debugMode) PrintString(ConcatCStrings(text ? text : "", "\n"));
    else std::puts(text ? text : "");
}

EngineString GetCommandLine() { return commandLine; }
