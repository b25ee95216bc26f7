/*
 * Builds the demo's cube and mark into object slots with the 3D commands, and writes a square as
 * mesh-file text; each build opens the slot with StartObject3D, adds vertices, then closes it with
 * FinishObject3D.
 */
#include "tools/demo3d/demo_objects.h"

#include "scene3d/commands3d.h"

void BuildDemoCube(double slot) {
    // Each face gives four unit corners in strip order, which are scaled by 0.8 to a side of 1.6.
    static const int faces[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}},     {{1, -1, -1}, {-1, -1, -1}, {1, 1, -1}, {-1, 1, -1}},
        {{1, -1, 1}, {1, -1, -1}, {1, 1, 1}, {1, 1, -1}},     {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, -1}, {-1, 1, 1}},
        {{-1, 1, 1}, {1, 1, 1}, {-1, 1, -1}, {1, 1, -1}},     {{-1, -1, -1}, {1, -1, -1}, {-1, -1, 1}, {1, -1, 1}},
    };
    static const double uv[4][2] = {{0, 0.98}, {0.98, 0.98}, {0, 0}, {0.98, 0}};
    StartObject3D(slot);
    for (int f = 0; f < 6; ++f) {
        // A new strip before every face after the first keeps faces from joining.
        if (f > 0) NewStrip3D();
        for (int k = 0; k < 4; ++k)
            AddVertex3D(0.8 * faces[f][k][0], 0.8 * faces[f][k][1], 0.8 * faces[f][k][2], uv[k][0], uv[k][1], 0xFFFFFF);
    }
    FinishObject3D();
}

void BuildDemoMark(double slot, double colour) {
    StartObject3D(slot);
    // Corners come in the cube's strip order, e.g. k=1 gives (0.08, -0.08).
    for (int k = 0; k < 4; ++k) AddVertex3D(k % 2 ? 0.08 : -0.08, k < 2 ? -0.08 : 0.08, 0, 0, 0, colour);
    FinishObject3D();
}

std::string DemoSquareText(double x, double y, double z, const char* rgb) {
    std::string corners;
    for (int k = 0; k < 4; ++k) {
        // k runs (-,-), (+,-), (+,+), (-,+), going round the square's edge.
        const double cx = x + (k == 1 || k == 2 ? 0.8 : -0.8), cy = y + (k >= 2 ? 0.8 : -0.8);
        corners += " " + std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(z);
    }
    return std::string("QVXA 1.0 0 1 ") + rgb + " 4 0 0 1 0 2 0 3 0 1 4" + corners + "\n";
}
