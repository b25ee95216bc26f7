// The program qor. The game's entry point grows here as the game lands.
#include <cstdio>

int main() {
    std::puts("qor: the game is not built yet");
    return 0;
}
