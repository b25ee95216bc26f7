// assetgen: writes the game's pictures, fonts and sounds beside the program.
// Usage: assetgen <directory>. The output is the same, byte for byte, on
// every run.
#include "tools/assetgen/assetgen.h"

#include <cstdio>
#include <sys/stat.h>

std::vector<std::string> AssetFileNames() {
    std::vector<std::string> names = {"smalfont.bmp", "img/splash.png", "img/touch.bmp", "img/options.bmp",
                                      "img/world.bmp", "img/mouse.bmp", "img/dialog.bmp", "img/dialog3.bmp",
                                      "img/dialog4.bmp", "img/dialog5.bmp", "img/button.bmp", "img/sound.bmp",
                                      "img/nosound.bmp"};
    for (int k = 1; k <= 3; ++k) names.push_back("img/min" + std::to_string(k) + ".bmp");
    for (int p = 0; p < 6; ++p) {
        names.push_back("img/playersmall" + std::to_string(p) + ".bmp");
        names.push_back("img/player" + std::to_string(p) + ".bmp");
        names.push_back("img/player" + std::to_string(p) + "win.bmp");
        names.push_back("img/playercount" + std::to_string(p + 1) + ".bmp");
    }
    for (int f = 0; f <= 6; ++f) names.push_back("font/map" + std::to_string(f) + ".bmp");
    for (const char* s : {"cancel", "click", "newgame", "nextmove", "startround", "attack", "defend", "exit",
                          "endround", "won"})
        names.push_back(std::string("sfx/") + s + ".wav");
    return names;
}

namespace {

bool MakeDir(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    return mkdir(path.c_str(), 0755) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: assetgen <directory>\n");
        return 2;
    }
    const std::string dir = argv[1];
    for (const char* sub : {"", "/img", "/font", "/sfx"})
        if (!MakeDir(dir + sub)) {
            std::fprintf(stderr, "assetgen: cannot make directory %s%s\n", dir.c_str(), sub);
            return 1;
        }
    // The engine's picture writer reports each file it opens on standard
    // output; the build only needs to hear about failures.
    std::fflush(stdout);
    FILE* quiet = std::freopen("/dev/null", "w", stdout);
    const bool ok = WriteFonts(dir) && WriteSprites(dir) && WriteDialogs(dir) && WriteScreens(dir) && WriteSounds(dir);
    (void)quiet;
    if (!ok) {
        std::fprintf(stderr, "assetgen: could not write every file into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
