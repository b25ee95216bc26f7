// The program end. Everything leaves the program through EndProgram: the end
// of the game, every fatal run-time error, the quit buttons, and the exit
// handler.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/runtime.h"

int debugMode = 0;

namespace {
// Set once the program end has begun. The end finishes with exit(), which
// runs the exit handlers, and EndProgram is one of them.
bool programEnding = false;

void PrintReportNumber(double value) {
    int n = 0;
    if (value >= 2147483647.0) n = 2147483647;
    else if (value <= -2147483648.0) n = -2147483647 - 1;
    else if (value == value) n = static_cast<int>(value);
    std::printf("%d\n", n);
}

void PrintEndReport() {
    std::puts("-End On Line");
    PrintReportNumber(runtimeErrorNumber);
    PrintReportNumber(runtimeErrorLine - 1);
    PrintReportNumber(currentSourceLine);
    PrintReportNumber(currentSourceModule);
}
}  // namespace

void EndProgram() {
    if (programEnding) {
        // Entered again from inside exit(): calling exit() here would be
        // undefined, so end at once with what the first entry asked for.
        std::fflush(nullptr);
        _exit(0);
    }
    programEnding = true;
    if (debugMode != 0) PrintEndReport();
    std::puts("exit");
    std::fflush(stdout);
    std::exit(0);
}

void EndProgramAtExit() {
    if (programEnding) return;
    EndProgram();
}
