// The collision queries on the console's CPU: rays, spheres or cones against
// a sphere of 1000 triangles (the collision benchmark's mesh), between two
// marker functions, so that scripts/query_instructions.sh can count the
// guest instructions in between with the qemu plugin of
// ../shared/tools/arm-icount. Argument: ray, sphere or cone. Prints the
// number of queries and of hits.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "scene3d/spectrel3d.h"

extern "C" __attribute__((noinline)) void CountBegin() { asm volatile(""); }
extern "C" __attribute__((noinline)) void CountEnd() { asm volatile(""); }

namespace {

constexpr int ROWS = 10, COLUMNS = 50;  // 1000 triangles
constexpr int QUERIES = 64;
constexpr float PI = 3.14159265f;

// A small fixed generator: the same shapes on every build.
struct Numbers {
    uint32_t state = 12345;
    float Next(float a, float b) {
        state = state * 1664525u + 1013904223u;
        return a + (b - a) * static_cast<float>(state >> 8) / 16777216.0f;
    }
    void Direction(float d[3]) {
        for (;;) {
            const float x = Next(-1, 1), y = Next(-1, 1), z = Next(-1, 1), l = std::sqrt(x * x + y * y + z * z);
            if (l > 0.1f && l <= 1) {
                d[0] = x / l, d[1] = y / l, d[2] = z / l;
                return;
            }
        }
    }
};

void Corner(int r, int c, MeshFrame& frame) {
    const float lat = 0.95f * PI * (static_cast<float>(r) / ROWS - 0.5f);
    const float lon = 2 * PI * static_cast<float>(c % COLUMNS) / COLUMNS;
    RenderVertex v;
    std::memset(&v, 0, sizeof v);
    v.x = std::cos(lat) * std::cos(lon), v.y = std::sin(lat), v.z = std::cos(lat) * std::sin(lon);
    frame.triangles.Append(v);
}

}  // namespace

int main(int argc, char** argv) {
    const char* kind = argc > 1 ? argv[1] : "sphere";
    const bool rays = std::strcmp(kind, "ray") == 0, cones = std::strcmp(kind, "cone") == 0;
    Spectrel3D device(nullptr);
    {
        MeshObjectX part;
        MeshFrame frame;
        for (int r = 0; r < ROWS; ++r)
            for (int c = 0; c < COLUMNS; ++c) {
                for (int k : {0, 1, 2}) Corner(r + (k == 2), c + (k == 1), frame);
                for (int k : {0, 1, 2}) Corner(r + (k != 0), c + (k != 2), frame);
            }
        part.frames.Append(frame);
        part.ComputeBounds();
        device.slots[1].parts.Append(part);
    }
    device.ResetLevelZero();
    // Shapes from 3 units away: rays towards a point within 1.3 of the
    // centre, cones of half-angle 1 to 10 degrees towards one within 3 (about
    // half of them miss), spheres of radius 0.03 to 0.3 within 1.6 of it.
    Numbers n;
    float shapes[QUERIES][7];
    for (float* s : shapes) {
        n.Direction(s);
        if (rays || cones) {
            float target[3], l = 0;
            n.Direction(target);
            const float r = n.Next(0, cones ? 3.0f : 1.3f);
            for (int i = 0; i < 3; ++i) s[i] *= 3, s[3 + i] = target[i] * r - s[i], l += s[3 + i] * s[3 + i];
            for (int i = 3; i < 6; ++i) s[i] /= std::sqrt(l);
            if (cones) s[6] = n.Next(1, 10);
        } else {
            const float r = n.Next(0, 1.6f);
            for (int i = 0; i < 3; ++i) s[i] *= r;
            s[6] = n.Next(0.03f, 0.3f);
        }
    }
    int hits = 0;
    CountBegin();
    for (const float* s : shapes)
        hits += rays    ? device.RayObjectQuery(1, 0, s[0], s[1], s[2], s[3], s[4], s[5]) != 0.0f
                : cones ? device.ConeObjectQuery(1, 0, s[0], s[1], s[2], s[3], s[4], s[5], s[6]) != 0.0f
                        : device.SphereObjectQuery(1, 0, s[6], s[0], s[1], s[2]);
    CountEnd();
    std::printf("%s: %d queries, %d hits\n", rays ? "ray" : cones ? "cone" : "sphere", QUERIES, hits);
    return 0;
}
