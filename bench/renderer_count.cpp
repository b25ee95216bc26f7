// Instructions of the renderer on the console's CPU: draws one workload of
// renderer_workloads.h, after one draw that fills the renderer's caches,
// between two marker functions that a qemu-arm plugin counting executed
// instructions finds by address. scripts/arm_instructions.sh builds it for
// the ARM (not part of the CMake build: it needs no Google Benchmark) and
// prints the counts per pixel or per triangle.
//
//   renderer_count WORK STATE [tinygl]
//
// WORK is fill, tri8, tri32 or tri128 (triangles of 8, 32 or 128 pixels),
// STATE T, TD or TCD. Prints the pixels or triangles that the counted draws
// cover: "units N pixel" or "units N triangle". QOR_COUNT_DRAWS in the
// environment sets how many draws are counted (default 2; 0 leaves only
// the set-up, which a profile subtracts). Built with
// QOR_COUNT_TINYGL, "tinygl" draws the same work with TinyGL instead,
// through the side-by-side benchmark's TinyGL calls, with its matched
// coverage (legs one pixel shorter, no depth writes in T) so that both draw
// the same pixels.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "renderer_workloads.h"

extern "C" __attribute__((noinline)) void CountBegin() { asm volatile(""); }
extern "C" __attribute__((noinline)) void CountEnd() { asm volatile(""); }

// The counted draw between the markers; out of line, so that callgrind
// (--toggle-collect=CountedDraw) counts the same on a development machine.
template <class Draw> __attribute__((noinline)) void CountedDraw(const Draw& draw) {
    CountBegin();
    draw();
    CountEnd();
}

#ifdef QOR_COUNT_TINYGL
extern "C" {
void tgl_init(const unsigned char* rgb256);
void tgl_state(int k);
void tgl_clear(void);
void tgl_draw(int quads, const float* v, int nverts, int colored);
void tgl_depth_mask(int on);
}
#endif

namespace {

// Counted draws of each workload, unless QOR_COUNT_DRAWS says otherwise.
int Repeats() {
    const char* draws = std::getenv("QOR_COUNT_DRAWS");
    return draws ? std::atoi(draws) : 2;
}
const int REPEATS = Repeats();

int Leg(const std::string& work) { return work == "tri8" ? 4 : work == "tri32" ? 8 : work == "tri128" ? 16 : 0; }

int Usage() {
    std::fprintf(stderr, "usage: renderer_count fill|tri8|tri32|tri128 T|TD|TCD [tinygl]\n");
    return 2;
}

void CountProject(bool fill, int leg, int state) {
    using namespace workloads;
    Target target;
    target.SetState(state);
    bool colored = state == STATE_TCD;
    std::vector<float> v = FlipV(fill ? FillQuads(colored) : SmallTriangles(leg));
    for (int run = 0; run <= REPEATS; ++run) {
        if (fill) target.Clear();
        auto draw = [&] {
            if (fill)
                DrawFill(v, colored);
            else
                DrawTriangles(v, colored);
        };
        if (run == 0)
            draw();
        else
            CountedDraw(draw);
    }
}

#ifdef QOR_COUNT_TINYGL
void CountTinyGl(bool fill, int leg, int state) {
    using namespace workloads;
    static unsigned char rgb[256 * 256 * 3];
    for (int i = 0; i < 256 * 256; i++) {
        rgb[3 * i] = (unsigned char)(i & 255);
        rgb[3 * i + 1] = (unsigned char)((i >> 8) & 255);
        rgb[3 * i + 2] = (unsigned char)((i * 7) & 255);
    }
    tgl_init(rgb);
    tgl_state(state);
    tgl_depth_mask(state != STATE_T);
    bool colored = state == STATE_TCD;
    std::vector<float> v = fill ? FillQuads(colored) : SmallTriangles(leg - 1);
    for (int run = 0; run <= REPEATS; ++run) {
        if (fill) tgl_clear();
        auto draw = [&] {
            if (fill)
                tgl_draw(1, v.data(), 4 * FILL_LAYERS, colored);
            else
                tgl_draw(0, v.data(), 3 * BATCH_TRIANGLES, colored);
        };
        if (run == 0)
            draw();
        else
            CountedDraw(draw);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return Usage();
    std::string work = argv[1], stateName = argv[2];
    bool fill = work == "fill";
    int leg = Leg(work);
    int state = -1;
    for (int s = 0; s < workloads::STATE_COUNT; ++s)
        if (stateName == workloads::StateName(s)) state = s;
    if ((!fill && leg == 0) || state < 0) return Usage();
    bool tinygl = argc > 3 && std::strcmp(argv[3], "tinygl") == 0;
    if (tinygl) {
#ifdef QOR_COUNT_TINYGL
        CountTinyGl(fill, leg, state);
#else
        std::fprintf(stderr, "renderer_count: built without TinyGL\n");
        return 2;
#endif
    } else {
        CountProject(fill, leg, state);
    }
    if (fill)
        std::printf("units %d pixel\n", REPEATS * workloads::FILL_LAYERS * workloads::WIDTH * workloads::HEIGHT);
    else
        std::printf("units %d triangle\n", REPEATS * workloads::BATCH_TRIANGLES);
    return 0;
}
