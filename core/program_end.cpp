// The program end. Everything leaves the program through EndProgram: the end
// of the game, every fatal run-time error, the quit buttons, and the exit
// handler.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/file_channels.h"
#include "core/ini.h"
#include "core/line_files.h"
#include "core/program_end.h"
#include "core/runtime.h"
#include "platform/process.h"

int debugMode = 0;

namespace {

constexpr int EXE_PATH_BUFFER = 1024;
constexpr int EXE_PATH_READ = 512;

// Set once the program end has begun. The end finishes with exit(), which
// runs the exit handlers, and EndProgram is one of them.
bool programEnding = false;

// Nothing to shut down until the engine installs its shutdown.
void NoShutdown() {}
ProgramEndShutdown deviceShutdown = NoShutdown;

// The console's own menu program, tried when none stands beside this one.
constexpr const char* SYSTEM_MENU_FOLDER = "/usr/gp2x";

int ReportDirectoryChange(const char* path, bool changed) {
    std::printf("chdir(\"%s\") = %d\n", path, changed ? 1 : 0);
    return changed ? 1 : 0;
}

void PrintReportNumber(double value) { std::printf("%d\n", TruncateToInt(value)); }

void PrintEndReport() {
    std::puts("-End On Line");
    PrintReportNumber(runtimeErrorNumber);
    PrintReportNumber(runtimeErrorLine - 1);
    PrintReportNumber(currentSourceLine);
    PrintReportNumber(currentSourceModule);
}

void StartMenuProgram() {
    const EngineString directory = FindProgramDirectory();
    ChangeDirectory(directory.Chars());
    PlatformSyncStorage();
    PlatformStartMenuProgram("gp2xmenu.pge", "gp2xmenu.gpe");
    PlatformStartMenuProgram("gp2xmenu.pgu", "gp2xmenu.gpu");
    PlatformStartMenuProgram("gp2xmenu", "gp2xmenu");
    ReportDirectoryChange(SYSTEM_MENU_FOLDER, PlatformEnterSystemFolder(SYSTEM_MENU_FOLDER) == 0);
    PlatformStartMenuProgram("gp2xmenu", "gp2xmenu");
}

// Everything up to the point where the process must end: returns only when
// no menu program could be started.
void RunProgramEnd() {
    deviceShutdown();
    SaveRuntimeData();
    if (debugMode != 0) PrintEndReport();
    StartMenuProgram();
    std::puts("exit");
    std::fflush(stdout);
}

}  // namespace

void EndProgram() {
    if (programEnding) {
        // Entered again from a clean-up of the end itself or from inside
        // exit(): a second exit() would be undefined, so end at once with
        // what the first entry asked for.
        std::fflush(nullptr);
        _exit(0);
    }
    programEnding = true;
    RunProgramEnd();
    std::exit(0);
}

void EndProgramAtExit() {
    if (programEnding) return;
    programEnding = true;
    RunProgramEnd();
    // Already inside exit(): a second exit() would be undefined, and the
    // program ends with status 0 whatever exit() was given. What the
    // program wrote is saved by now; the exit handlers registered before
    // this one are not run.
    std::fflush(nullptr);
    _exit(0);
}

void SetProgramEndShutdown(ProgramEndShutdown shutdown) { deviceShutdown = shutdown ? shutdown : NoShutdown; }

// A started menu program replaces the process and no exit handler runs, so
// whatever the program wrote must reach its files before that: the INI
// file, the buffered channels and the line file, in the order the exit
// handlers would have written them.
void SaveRuntimeData() {
    ShutdownIni();
    CloseAllChannels();
    FlushLineFile();
}

int ChangeDirectory(const char* path) { return ReportDirectoryChange(path, chdir(path) == 0); }

EngineString FindProgramDirectory() {
    std::puts("get pid");
    char link[64];
    std::snprintf(link, sizeof link, "/proc/%d/exe", static_cast<int>(getpid()));
    std::puts("read link");
    char buffer[EXE_PATH_BUFFER];
    const int n = PlatformReadLink(link, buffer, EXE_PATH_READ);
    EngineString path;
    // A link that fills the whole read may have been cut: it names some
    // other folder, so it counts as a failure.
    if (n > 0 && n < EXE_PATH_READ) {
        buffer[n] = '\0';
        std::printf("exepath via /proc/ = %s\n", buffer);
        path.AssignCString(buffer);
    } else {
        std::puts("exepath via /proc/ failed");
        const char* underscore = std::getenv("_");
        char resolved[PATH_MAX];
        if (underscore && *underscore && realpath(underscore, resolved)) {
            std::printf("getenv(\"_\") returns: %s\n", resolved);
            path.AssignCString(resolved);
        } else {
            std::puts("exepath totally failed");
            path.AssignCString("./");
        }
    }
    for (int i = path.Length() - 1; i >= 0; --i) {
        const int c = path.CharAt(i);
        if (c != '/' && c != '\\') continue;
        // A program in the root folder ("/prog") lives in "/".
        path.Truncate(i == 0 ? 1 : i);
        break;
    }
    return path;
}
