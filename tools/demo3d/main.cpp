// demo3d: the 3D device end to end in the window. A textured cube is built
// with the 3D commands (left), saved as a .qvx file and loaded back (right,
// turning in step), and a scene of two squares is loaded from a ";QVW" file
// (bottom): the nearer square hides the farther one. A ray from the camera
// sweeps across the left cube: a magenta mark sits where it hits the
// turning cube (its distance printed), a cyan one along it when it misses.
// Left and right turn the cubes slower or faster; Esc (both volume buttons)
// ends the demo.
//
//   build/demo3d        (QOR_HEADLESS=1 QOR_INPUT_SCRIPT=... as for qor)
#include <ftw.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/engine_string.h"
#include "core/runtime.h"
#include "engine/startup.h"
#include "graphics/commands2d.h"
#include "graphics/picture_files.h"
#include "input_sound/input_commands.h"
#include "scene3d/commands3d.h"
#include "tools/demo3d/demo_objects.h"

namespace {

constexpr double KEY_LEFT = 203, KEY_RIGHT = 205;  // PC scan codes of the d-pad
constexpr double TEXTURE = 1, CUBE = 1, CUBE_COPY = 2, SCENE = 3, HIT_MARK = 4, MISS_MARK = 5;
constexpr double EYE_Z = 6;

char folder[] = "/tmp/qor-demo3d-XXXXXX";

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) { return std::remove(path); }
void RemoveFolder() { nftw(folder, RemoveEntry, 8, FTW_DEPTH | FTW_PHYS); }

std::string InFolder(const char* name) { return std::string(folder) + "/" + name; }

void WriteText(const char* name, const std::string& text) {
    if (FILE* f = std::fopen(InFolder(name).c_str(), "wb")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
}

// A 32 x 32 texture of orange and blue squares, loaded into sprite slot 1.
void LoadTexture() {
    std::vector<uint8_t> bgra(32 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t* p = &bgra[static_cast<size_t>(y * 32 + x) * 4];
            const bool orange = (x / 8 + y / 8) % 2 == 0;
            p[0] = orange ? 40 : 220, p[1] = orange ? 140 : 90, p[2] = orange ? 250 : 30, p[3] = 255;
        }
    SavePng(InFolder("checks.png").c_str(), bgra.data(), 32, 32);
    EngineString name(InFolder("checks.png").c_str());
    LOADSPRITE(name, TEXTURE);
}

// The cube, saved and loaded back into a second slot.
void BuildCubes() {
    BuildDemoCube(CUBE);
    SaveObjectCommand(EngineString(InFolder("cube.qvx").c_str()), CUBE);
    EngineString copy(InFolder("cube.qvx").c_str());
    LoadObjectCommand(copy, CUBE_COPY);
}

// Two squares as text meshes, the far one listed last.
void LoadScene() {
    WriteText("near.qvx", DemoSquareText(0.4, 0, 0.6, "40 220 60"));
    WriteText("far.qvx", DemoSquareText(-0.4, 0, -0.6, "60 80 240"));
    WriteText("scene.txt", ";QVW demo scene\n[objects]\ncount=2\n1=near.qvx\n2=far.qvx\n");
    EngineString name(InFolder("scene.txt").c_str());
    LoadObjectCommand(name, SCENE);
}

// Draws the cube; with a direction, first asks where the ray from the eye
// along it meets the cube as drawn (0 for nowhere).
double DrawCube(double slot, double x, double angle, const double* ray = nullptr) {
    PushTransform();
    SetTranslation3D(x, 0.9, 0);
    AddRotation(angle, 0, 1, 0);
    AddRotation(25, 1, 0, 0);
    const double t = ray ? RayCollision3D(slot, 0, 0, 0, EYE_Z, ray[0], ray[1], ray[2]) : 0;
    DrawObject3D(slot, 0);
    PopTransform();
    return t;
}

// The mark on the ray: just in front of the hit, or 3 units out on a miss.
void DrawMark(const double* ray, double t) {
    const double length = std::sqrt(ray[0] * ray[0] + ray[1] * ray[1] + ray[2] * ray[2]);
    const double along = (t > 0 ? t - 0.1 : 3) / length;
    SelectTexture3D(-1, 0);
    PushTransform();
    SetTranslation3D(ray[0] * along, ray[1] * along, EYE_Z + ray[2] * along);
    DrawObject3D(t > 0 ? HIT_MARK : MISS_MARK, 0);
    PopTransform();
}

}  // namespace

int main() {
    screenWidth = 320;
    screenHeight = 240;
    framesPerSecond = 60;
    // Without a screen no frame is shown and no key read: the demo would
    // turn its cubes for ever. The start-up has said what failed.
    if (EngineStartup(nullptr, 0, "", 0, "demo3d") != 0) return EXIT_FAILURE;
    if (!mkdtemp(folder)) return 1;
    LoadTexture();
    BuildCubes();
    LoadScene();
    BuildDemoMark(HIT_MARK, 0xFF00FF);
    BuildDemoMark(MISS_MARK, 0xFFFF00);
    RemoveFolder();  // everything is loaded: the files are not needed any more
    double angle = 0, speed = 2;
    int frame = 0;
    for (;;) {
        if (KeyState(KEY_LEFT) != 0 && speed > -8) speed -= 0.25;
        if (KeyState(KEY_RIGHT) != 0 && speed < 8) speed += 0.25;
        angle += speed;
        // The frame presentation left the front end in flat 2D.
        EnterMode3D(0.5, 50, 60);
        SetCamera3D(0, 0, EYE_Z, 0, 0, 0);
        SelectTexture3D(TEXTURE, 0);
        // Towards a point that swings across the left cube and past it.
        const double ray[3] = {-1.7 + 1.3 * SinDegrees(frame * 0.8), 0.9 + 0.4 * CosDegrees(frame * 1.3), -EYE_Z};
        ++frame;
        const double t = DrawCube(CUBE, -1.7, angle, ray);
        DrawCube(CUBE_COPY, 1.7, angle);
        PushTransform();
        SetTranslation3D(0, -1.3, 0);
        AddRotation(20 * SinDegrees(angle), 0, 1, 0);
        DrawObject3D(SCENE, 0);
        PopTransform();
        DrawMark(ray, t);
        char text[32];
        std::snprintf(text, sizeof text, t > 0 ? "ray hits at %.2f" : "ray misses", t);
        PrintText(EngineString(text), 8, 212);
        PrintText(EngineString("built"), 48, 8);
        PrintText(EngineString("loaded back"), 216, 8);
        PrintText(EngineString("<- -> speed   Esc quits"), 70, 228);
        PresentFrame();
    }
}
