// The 3D device: building a mesh of 1k, 10k and 50k triangles through the
// builder (quantising, shared normals, render lists, bounds), and drawing it
// each frame turned a little further, through the device next to the same
// render object drawn straight through the front end, and next to Mesa's
// off-screen renderer (RGB565 colour, 16-bit depth, nearest texels, one
// thread) given the same triangles and matrices. The side-by-side cases
// alternate the two renderers in every iteration and first check that both
// cover about the same pixels.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "graphics/opengl_spectrel.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"
#include "renderer/render.h"
#include "renderer/render_state.h"
#include "scene3d/spectrel3d.h"

#ifdef QOR_HAVE_OSMESA
#include <GL/osmesa.h>
#endif

namespace {

// The frame size shared by every path; ClearFrame and the pixel comparisons take W x H pixels of 2
// bytes each, matching the 16 bits asked of InitGraphics.
constexpr int W = 320, H = 240;
constexpr int TEXTURE_SLOT = 1;
// The device, the front end and the Mesa projection all read these same constants, so the three
// paths project the sphere identically.
constexpr float NEAR_PLANE = 0.5f, FAR_PLANE = 20.0f, FIELD_OF_VIEW = 60.0f;
constexpr float EYE_Z = 3.2f;

// Rows and columns of a sphere of about n triangles (2 per cell).
void SphereGrid(int n, int& rows, int& columns) {
    // Each size gives exactly n triangles: 1000 gives 10 rows of 50 columns (10 x 50 x 2), 10000
    // gives 50 x 100, and 50000 gives 125 x 200. Other values of n lose the remainder of the
    // division.
    rows = n <= 1000 ? 10 : n <= 10000 ? 50 : 125;
    columns = n / (2 * rows);
}

// A textured sphere, one strip per ring, all vertices white.
void BuildSphere(Spectrel3D& device, int slot, int n) {
    int rows, columns;
    SphereGrid(n, rows, columns);
    // Each ring r emits columns + 1 vertex pairs, one on latitude r and one on r + 1, which makes
    // 2 x columns triangles per ring and rows x columns x 2 in all.
    device.StartObject(slot, 1);
    for (int r = 0; r < rows; ++r) {
        // Every ring after the first opens its own group, so rings do not join into one strip.
        if (r > 0) device.NewObjectGroup(1);
        // The loop runs to columns inclusive: the last pair repeats the first position with u = 4
        // instead of 0, giving the seam its own texture coordinates.
        for (int c = 0; c <= columns; ++c)
            for (int k = 0; k < 2; ++k) {
                // k = 0 is the ring's lower edge and k = 1 its upper edge; lat runs from -pi/2 at
                // r + k = 0 to pi/2 at r + k = rows.
                const float lat = 3.14159265f * (static_cast<float>(r + k) / rows - 0.5f);
                const float lon = 6.2831853f * static_cast<float>(c) / columns;
                // Points lie on the unit sphere; u spans 0 to 4 around and v spans 0 to 2 from
                // pole to pole, so the texture repeats four times around and twice top to bottom.
                device.AddObjectVertex(std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon),
                                       4.0f * c / columns, 2.0f * (r + k) / rows, 0xFFFFFF);
            }
    }
    device.FinishObject();
}

// Process-wide set-up: one headless screen, one checkerboard texture and one device, which every
// benchmark shares through TheStage.
struct Stage {
    OpenGLSpectrel* screen;
    Spectrel3D* device;
    Stage() {
        // The last argument 0 keeps any value already set in the environment.
        setenv("QOR_HEADLESS", "1", 0);
        screen = new OpenGLSpectrel();
        // The globals graphicsDevice and device3D are pointed at these objects, so code that
        // reaches them through the globals sees this stage.
        graphicsDevice = screen;
        // Without a screen no benchmark can run, so start-up aborts.
        if (!screen->InitGraphics(nullptr, W, H, 16, 60, 0, 1)) std::abort();
        RgbaBuffer rgba;
        rgba.Resize(64, 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                uint8_t* p = rgba.pixels + (y * 64 + x) * 4;
                // 8 x 8 texel cells alternate, and the red channel switches between 40 and 230.
                // Green rises with x and blue with y, up to 189 at texel 63, so every texel
                // differs from its neighbours.
                const bool dark = ((x / 8) + (y / 8)) % 2;
                p[0] = dark ? 40 : 230, p[1] = static_cast<uint8_t>(x * 3), p[2] = static_cast<uint8_t>(y * 3), p[3] = 255;
            }
        MakeImageFromRgba(&screen->images[TEXTURE_SLOT], rgba, -1);
        device = new Spectrel3D(screen);
        device3D = device;
    }
    const ImageRecord& Texture() const { return screen->images[TEXTURE_SLOT]; }
};

// Built on first use and then shared, so the screen and device stay the same across all benchmarks
// and arguments.
Stage& TheStage() {
    static Stage stage;
    return stage;
}

// Slot 10 + n / 1000 holds the sphere of n triangles.
int SphereSlot(int n) {
    Stage& s = TheStage();
    // 1000, 10000 and 50000 triangles land in slots 11, 20 and 60. BM_BuildMesh rebuilds in slot
    // 1, which none of these use.
    const int slot = 10 + n / 1000;
    // The sphere is built only once per slot; later calls find parts filled and reuse it, so the
    // draw benchmarks time only drawing.
    if (s.device->slots[slot].parts.count == 0) BuildSphere(*s.device, slot, n);
    return slot;
}

// Whole degrees from 0 to 359, repeating, so each iteration turns the sphere one degree further.
float AngleOf(int64_t frame) { return static_cast<float>(frame % 360); }

void ClearFrame() {
    // A zero colour counts as uncovered in CoverageMismatch.
    std::memset(screenSurface.back, 0, W * H * 2);
    // Every depth byte set to 0xFF makes each 16-bit depth 0xFFFF, the farthest value, so nothing
    // left from the last frame hides the new one.
    std::memset(screenSurface.depth, 0xFF, W * H * 2);
}

void DrawThroughDevice(int slot, float angle) {
    Spectrel3D& d = *TheStage().device;
    d.SetPerspective(NEAR_PLANE, FAR_PLANE, FIELD_OF_VIEW);
    d.SetCamera(0, 0, EYE_Z, 0, 0, 0);
    TheStage().screen->SelectTexture(TEXTURE_SLOT);
    // Rotation about y by the frame's angle first, then 20 degrees about x; ModelMatrix rebuilds
    // this same order for the other paths.
    d.AddLevelRotation(angle, 0, 1, 0);
    d.AddLevelRotation(20, 1, 0, 0);
    d.DrawObject(slot, 0);
}

// m = m x a as the device multiplies, so that both paths hand the front end
// the same floats.
void MultiplyInto(float m[16], const float a[16]) {
    float r[16];
    // Column j of r is m times column j of a, with element 4 x j + i as row i of column j. The
    // result goes to a temporary because m is read throughout the sum.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            r[4 * j + i] = m[i] * a[4 * j] + m[4 + i] * a[4 * j + 1] + m[8 + i] * a[4 * j + 2] + m[12 + i] * a[4 * j + 3];
    std::memcpy(m, r, sizeof r);
}

// The device's transform for the rotation about y by `angle`, then about x
// by 20 degrees: Rx x Ry.
void ModelMatrix(float angle, float m[16]) {
    const float a = angle * DEGREES_TO_RADIANS, b = 20 * DEGREES_TO_RADIANS;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b);
    // Both matrices are stored column by column: rx puts sb in row 2 of column 1, and ry puts -sa
    // in row 2 of column 0.
    const float rx[16] = {1, 0, 0, 0, 0, cb, sb, 0, 0, -sb, cb, 0, 0, 0, 0, 1};
    const float ry[16] = {ca, 0, -sa, 0, 0, 1, 0, 0, sa, 0, ca, 0, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Identity times Rx times Ry gives Rx Ry, so Ry reaches a vertex first, the same order as the
    // device's two AddLevelRotation calls.
    std::memcpy(m, identity, sizeof identity);
    MultiplyInto(m, rx);
    MultiplyInto(m, ry);
}

void DrawThroughFrontEnd(int slot, float angle) {
    const ImageRecord& t = TheStage().Texture();
    const float aspect = static_cast<float>(W) / H;
    RenderPerspective(FIELD_OF_VIEW, aspect, NEAR_PLANE, FAR_PLANE);
    RenderEnableDepthTest(1);
    // Culling is off here, as it is for Mesa, so both sides of each triangle are drawn.
    RenderCullFace(0);
    RenderBindTexture(t.pixels, t.width, t.height);
    RenderSetColorKey(t.key, t.keyEnabled);
    RenderLookAt(0, 0, EYE_Z, 0, 0, 0, 0, 1, 0);
    float m[16];
    ModelMatrix(angle, m);
    // The push and pop keep the model matrix from piling up across frames.
    RenderPushMatrix();
    RenderMultMatrix(m);
    // Draws the render list kept in the first part of the sphere's slot, so this path draws the
    // same render object that the device draws.
    RenderDrawObjects(TheStage().device->slots[slot].parts[0].renderIds[0], 1);
    RenderPopMatrix();
}

void BM_BuildMesh(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Spectrel3D& device = *TheStage().device;
    // Each iteration rebuilds the whole sphere into slot 1, replacing the last build.
    for (auto _ : state) BuildSphere(device, 1, n);
    const MeshFrame& frame = device.slots[1].parts[0].frames[0];
    // The triangle list holds three vertices per triangle, so n triangles need 3n entries; any
    // other count marks the run as failed.
    if (frame.triangles.count / 3 != n) state.SkipWithError("wrong triangle count");
    state.counters["triangles"] = frame.triangles.count / 3;
    // A rate of 1e-3 per iteration, inverted, becomes seconds / (1e-3 x iterations), which is
    // milliseconds per build.
    state.counters["ms_per_build"] =
        benchmark::Counter(1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildMesh)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void TriangleRate(benchmark::State& state, int n) {
    // n per iteration as a rate: n x iterations / elapsed seconds, which is triangles per second.
    state.counters["triangles_per_s"] = benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DrawDevice(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), slot = SphereSlot(n);
    int64_t frame = 0;
    for (auto _ : state) {
        // The clear runs inside the timed loop, so these two benchmarks include it in their times.
        ClearFrame();
        DrawThroughDevice(slot, AngleOf(frame++));
    }
    TriangleRate(state, n);
}
BENCHMARK(BM_DrawDevice)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void BM_DrawFrontEnd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), slot = SphereSlot(n);
    int64_t frame = 0;
    for (auto _ : state) {
        ClearFrame();
        DrawThroughFrontEnd(slot, AngleOf(frame++));
    }
    TriangleRate(state, n);
}
BENCHMARK(BM_DrawFrontEnd)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// Device and front end alternating, the same frame each: the device's cost
// over the front end's in per cent.
void BM_DeviceOverFrontEnd(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), slot = SphereSlot(n);
    // Both paths first draw angle 33 once, and any pixel that differs between them skips the case
    // before timing starts.
    ClearFrame();
    DrawThroughDevice(slot, 33);
    // A copy is needed because the next ClearFrame wipes the back buffer.
    const std::vector<uint16_t> viaDevice(screenSurface.back, screenSurface.back + W * H);
    ClearFrame();
    DrawThroughFrontEnd(slot, 33);
    if (std::memcmp(viaDevice.data(), screenSurface.back, W * H * 2) != 0) {
        state.SkipWithError("the two paths draw different pixels");
        return;
    }
    double device = 0, front = 0;
    int64_t frame = 0;
    for (auto _ : state) {
        const float angle = AngleOf(frame++);
        // The clears fall outside t0 to t1 and t2 to t3, so only the draws are summed.
        ClearFrame();
        const Clock::time_point t0 = Clock::now();
        DrawThroughDevice(slot, angle);
        const Clock::time_point t1 = Clock::now();
        ClearFrame();
        const Clock::time_point t2 = Clock::now();
        DrawThroughFrontEnd(slot, angle);
        const Clock::time_point t3 = Clock::now();
        device += Seconds(t0, t1);
        front += Seconds(t2, t3);
    }
    // Total triangles over the summed seconds of that path alone.
    state.counters["device_tri_per_s"] = n * static_cast<double>(state.iterations()) / device;
    state.counters["front_end_tri_per_s"] = n * static_cast<double>(state.iterations()) / front;
    // For example, device 1.2 s against front end 1.0 s gives 20; a faster device gives a negative
    // value.
    state.counters["device_overhead_pct"] = 100.0 * (device - front) / front;
}
BENCHMARK(BM_DeviceOverFrontEnd)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

#ifdef QOR_HAVE_OSMESA

// Mesa's off-screen renderer with the same frame: RGB565 colour, 16-bit
// depth, the texture sampled nearest, the triangles of the sphere's list.
class MesaStage {
public:
    MesaStage() {
        // llvmpipe would otherwise spread a frame over every core.
        setenv("LP_NUM_THREADS", "0", 1);
        // The context has 16 depth bits and no stencil or accumulation buffer.
        context = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
        // On failure the constructor returns with ready still false, and BM_DrawVersusMesa skips.
        // The colour member is already sized to W x H before this body runs, so OSMesa draws
        // straight into it.
        if (!context || !OSMesaMakeCurrent(context, colour.data(), GL_UNSIGNED_SHORT_5_6_5, W, H)) return;
        renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const ImageRecord& t = TheStage().Texture();
        // The front end reads texture rows from the bottom (v = 0 is the
        // last row); GL from its first row: the rows go up reversed.
        std::vector<uint16_t> rows(static_cast<size_t>(t.width) * t.height);
        for (int y = 0; y < t.height; ++y)
            std::memcpy(&rows[static_cast<size_t>(y) * t.width], t.pixels + static_cast<size_t>(t.height - 1 - y) * t.width,
                        static_cast<size_t>(t.width) * 2);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // Rows are packed at 2 bytes per texel, so each row starts right after the last.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, t.width, t.height, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, rows.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        // The texel colour replaces the vertex colour, which matches the white vertices of the
        // sphere.
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glEnable(GL_TEXTURE_2D);
        glEnable(GL_DEPTH_TEST);
        // Depth is cleared to 1.0, the farthest value, as in ClearFrame.
        glDepthFunc(GL_LEQUAL);
        glDisable(GL_CULL_FACE);
        // With dithering off, the RGB565 output is not dithered.
        glDisable(GL_DITHER);
        glViewport(0, 0, W, H);
        ready = true;
    }
    ~MesaStage() {
        if (context) OSMesaDestroyContext(context);
    }
    // The triangle list of the sphere as Mesa's vertex arrays.
    void Load(int slot) {
        // The same list that BM_BuildMesh checks: the first frame of part 0. Only positions and
        // texture coordinates are copied.
        const GrowArray<RenderVertex>& list = TheStage().device->slots[slot].parts[0].frames[0].triangles;
        positions.resize(static_cast<size_t>(list.count) * 3);
        uvs.resize(static_cast<size_t>(list.count) * 2);
        for (int i = 0; i < list.count; ++i) {
            const RenderVertex& v = list[i];
            float* p = &positions[static_cast<size_t>(i) * 3];
            p[0] = v.x, p[1] = v.y, p[2] = v.z;
            uvs[static_cast<size_t>(i) * 2] = v.u;
            uvs[static_cast<size_t>(i) * 2 + 1] = v.v;
        }
        // A vertex count, three per triangle, for glDrawArrays.
        count = list.count;
    }
    void Clear() {
        glClearColor(0, 0, 0, 0);
        glClearDepth(1.0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void Draw(float angle) {
        glMatrixMode(GL_PROJECTION);
        const float f = 1.0f / std::tan(FIELD_OF_VIEW * DEGREES_TO_RADIANS / 2), aspect = static_cast<float>(W) / H;
        // Column-major perspective from the shared constants: f = 1/tan(30 degrees), about 1.732,
        // and f / aspect about 1.299. The depth terms are 20.5 / -19.5, about -1.051, and 20 /
        // -19.5, about -1.026.
        const float projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, (FAR_PLANE + NEAR_PLANE) / (NEAR_PLANE - FAR_PLANE),
                                      -1, 0, 0, 2 * FAR_PLANE * NEAR_PLANE / (NEAR_PLANE - FAR_PLANE), 0};
        glLoadMatrixf(projection);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glTranslatef(0, 0, -EYE_Z);  // the camera at (0, 0, EYE_Z) looking at the origin
        float m[16];
        ModelMatrix(angle, m);
        glMultMatrixf(m);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glTexCoordPointer(2, GL_FLOAT, 0, uvs.data());
        glDrawArrays(GL_TRIANGLES, 0, count);
        // glFinish makes the draw complete before Draw returns, so the timer around it covers the
        // whole frame.
        glFinish();
    }
    // Mesa's rows run bottom-up.
    bool Covered(int x, int y) const { return colour[static_cast<size_t>(H - 1 - y) * W + x] != 0; }

    bool ready = false;
    const char* renderer = "";

private:
    OSMesaContext context = nullptr;
    std::vector<uint16_t> colour = std::vector<uint16_t>(W * H);
    GLuint texture = 0;
    std::vector<float> positions, uvs;
    int count = 0;
};

// Built on the first Mesa benchmark; the context is destroyed when the static is torn down at
// exit.
MesaStage& TheMesa() {
    static MesaStage mesa;
    return mesa;
}

// Pixels covered by both, by one only, out of those covered by either.
double CoverageMismatch(int& ours, int& theirs) {
    int either = 0, one = 0;
    ours = theirs = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const bool a = screenSurface.back[y * W + x] != 0, b = TheMesa().Covered(x, y);
            // a is our pixel, b is Mesa's at the same screen position; one counts those where just
            // one side drew.
            ours += a, theirs += b, either += a || b, one += a != b;
        }
    // For example, 1000 pixels covered by either with 15 by only one gives 0.015. A frame where
    // neither drew returns 1.0, so it fails the 2 per cent check.
    return either ? static_cast<double>(one) / either : 1.0;
}

void BM_DrawVersusMesa(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0)), slot = SphereSlot(n);
    MesaStage& mesa = TheMesa();
    if (!mesa.ready) {
        state.SkipWithError("no OSMesa RGB565 context");
        return;
    }
    // Loaded per run, because each argument draws a different slot.
    mesa.Load(slot);
    ClearFrame();
    DrawThroughDevice(slot, 33);
    mesa.Clear();
    mesa.Draw(33);
    int ours = 0, theirs = 0;
    const double mismatch = CoverageMismatch(ours, theirs);
    if (mismatch > 0.02) {
        state.SkipWithError("the two renderers cover different pixels");
        return;
    }
    double own = 0, peer = 0;
    int64_t frame = 0;
    for (auto _ : state) {
        const float angle = AngleOf(frame++);
        ClearFrame();
        // Both clears fall before t0, so neither renderer's time includes clearing.
        mesa.Clear();
        const Clock::time_point t0 = Clock::now();
        DrawThroughDevice(slot, angle);
        const Clock::time_point t1 = Clock::now();
        mesa.Draw(angle);
        const Clock::time_point t2 = Clock::now();
        own += Seconds(t0, t1);
        peer += Seconds(t1, t2);
    }
    state.counters["qor_tri_per_s"] = n * static_cast<double>(state.iterations()) / own;
    state.counters["mesa_tri_per_s"] = n * static_cast<double>(state.iterations()) / peer;
    // Above 1 means Mesa took longer than the device for the same frames.
    state.counters["mesa_time_over_qor"] = peer / own;
    state.counters["coverage_mismatch_pct"] = 100.0 * mismatch;
    state.counters["qor_pixels"] = ours;
    state.counters["mesa_pixels"] = theirs;
    // The label is GL_RENDERER's text, or empty if no context was made.
    state.SetLabel(mesa.renderer);
}
BENCHMARK(BM_DrawVersusMesa)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

#endif

}  // namespace
