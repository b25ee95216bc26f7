// The program qor.
#include "game/game_main.h"

// ProgramStart never comes back: it exits on a failed start-up or loops for ever.
int main(int argc, char** argv) {
    const EngineString line = BuildCommandLine(argc, argv);
    ProgramStart(line.Chars());
    return 0;
}
