// Drives the 3D commands with arbitrary sequences and numbers: slots,
// frames, transform levels, NaNs and infinities from outside must never
// crash, hang or write outside a table or the frame buffers. Drawing goes
// into a small viewport so that each run stays quick. The queries run on
// whatever the sequence built, loaded and transformed, with their debug
// drawing on or off; their answers must stay in range.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "graphics/commands2d.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"
#include "renderer/render_state.h"
#include "scene3d/commands3d.h"
#include "scene3d/spectrel3d.h"

namespace {

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    uint8_t Byte() { return pos < size ? data[pos++] : 0; }
    // A double from one byte (a table of telling values, or a small number)
    // or from eight raw bytes.
    double Number() {
        const uint8_t tag = Byte();
        static const double table[] = {0,    1,     -1,     2,     0.5,  -0.5,     3,       4095,   4096, 4097,
                                       -4096, 15,   16,     17,    90,   -90,      360,     1e30,   -1e30, 1e300,
                                       -1e300, NAN, INFINITY, -INFINITY, 1e-40, 3e9, -3e9, 2147483648.0, 100, 0.1};
        constexpr size_t count = sizeof table / sizeof table[0];
        if (tag < count) return table[tag];
        if (tag < 240) return (tag - 135) / 8.0;
        double v = 0.0;
        if (pos + 8 <= size) {
            std::memcpy(&v, data + pos, 8);
            pos += 8;
        }
        return v;
    }
};

// A folder of this process in memory (the mesh writer syncs every file),
// removed when the process ends.
std::string processFolder;
void RemoveFolder() { std::filesystem::remove_all(processFolder); }
std::string Folder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    processFolder = std::string(base) + "/qor-fuzz-3d-" + std::to_string(getpid());
    mkdir(processFolder.c_str(), 0700);
    std::atexit(RemoveFolder);
    return processFolder + "/";
}

void WriteText(const std::string& path, const char* text) {
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text, f);
        std::fclose(f);
    }
}

OpenGLSpectrel* Setup(const std::string& folder) {
    setenv("QOR_HEADLESS", "1", 0);
    OpenGLSpectrel* device = new OpenGLSpectrel();
    graphicsDevice = device;
    if (!device->InitGraphics(nullptr, 320, 240, 16, 60, 0, 1)) std::abort();
    RgbaBuffer rgba;
    rgba.Resize(16, 8);
    for (int i = 0; i < 16 * 8; ++i) {
        rgba.pixels[i * 4] = static_cast<uint8_t>(i * 9);
        rgba.pixels[i * 4 + 3] = i % 7 ? 255 : 0;
    }
    MakeImageFromRgba(&device->images[1], rgba, DEFAULT_TRANSPARENT_COLOR);
    WriteText(folder + "tri.qvx", "QVXA 1.1 3 0 0 1 0 0 1 1 255 0 0 3 0 0 1 1 2 2 2 3 0 0 0 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1"
                                  " 3 0 0 1 0 0 1 2 0 0 0 0 1 0 2 0 0 0 1");
    WriteText(folder + "scene.txt", ";QVW\n[textures]\ncount=1\n1=none.png\n[objects]\ncount=3\n1=tri.qvx\n"
                                    "2=saved.qvx\n3=missing.qvx\n1ta=1\n");
    return device;
}

void Expect(bool condition) {
    if (!condition) std::abort();
}

bool IsTruth(double v) { return v == 0.0 || v == 1.0; }

bool Same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The triangles of frame f, counted over the slot's parts in order, as the
// first corner of each; empty when a part that has frames lacks that one (the
// numbering then means nothing).
std::vector<const RenderVertex*> FrameTriangles(const ObjectSlot& slot, int f) {
    std::vector<const RenderVertex*> triangles;
    for (int i = 0; i < slot.parts.count; ++i) {
        const MeshObjectX& part = slot.parts[i];
        if (part.frames.count == 0) continue;
        if (f < 0 || f >= part.frames.count) return {};
        const GrowArray<RenderVertex>& list = part.frames[f].triangles;
        for (int k = 0; k + 2 < list.count; k += 3) triangles.push_back(&list[k]);
    }
    return triangles;
}

// The array is always 3 x 9. A query that names a triangle answers its three
// corners, bit for bit, in order; one that names none (no slot, a frame a
// part lacks, an index that is negative, NaN or past the last) stays all 0.
void Face(double slot, double frame, double index) {
    NumberArray face;
    face.Dimension(7);
    FaceQuery(slot, frame, index, face);
    Expect(face.size0 == 3 && face.size1 == 9);
    const ObjectSlot* s = device3D->Slot(TruncateToInt(slot));
    const std::vector<const RenderVertex*> triangles =
        s ? FrameTriangles(*s, TruncateToInt(frame)) : std::vector<const RenderVertex*>();
    const bool named = index >= 0.0 && index < static_cast<double>(triangles.size());
    const RenderVertex none{};
    for (int r = 0; r < 3; ++r) {
        const RenderVertex& v = named ? triangles[static_cast<size_t>(index)][r] : none;
        const double columns[9] = {v.x, v.y, v.z, v.u, v.v, static_cast<double>(v.colour), v.nx, v.ny, v.nz};
        for (int c = 0; c < 9; ++c) Expect(Same(*face.At(r, c), columns[c]));
    }
}

void Projections(double x, double y, double z) {
    double a = 1.5, b = 2.5, c = 3.5;
    WorldToScreenCommand(x, y, z, a, b, c);
    ScreenToWorldCommand(x, y, z, a, b, c);
    Expect(a == 1.5 && b == 2.5 && c == 3.5);
}

void Run(Reader& r, const std::string& folder) {
    double a = r.Number(), b = r.Number(), c = r.Number(), d = r.Number(), e = r.Number(), f = r.Number();
    switch (r.Byte() % 42) {
        case 0: EnterMode3D(a, b, c); break;
        case 1: SetCamera3D(a, b, c, d, e, f); break;
        case 2: SetCameraUp3D(a, b, c); break;
        case 3: SetCullMode3D(a); break;
        case 4: ClearDepth3D(); break;
        case 5: PushTransform(); break;
        case 6: PopTransform(); break;
        case 7: SetTranslation3D(a, b, c); break;
        case 8: SetScaling3D(a, b, c); break;
        case 9: AddRotation(a, b, c, d); break;
        case 10: {
            NumberArray m;
            m.Dimension(r.Byte() % 2 ? 16 : r.Byte() % 20, r.Byte() % 4 ? 0 : r.Byte() % 5);
            for (int i = 0; i < 16 && i < m.capacity; ++i) m.data[i] = r.Number();
            MultMatrix3D(m);
            break;
        }
        case 11: StartObject3D(a); break;
        case 12:
        case 13:
        case 14: AddVertex3D(a, b, c, d, e, f); break;
        case 15: NewStrip3D(); break;
        case 16: FinishObject3D(); break;
        case 17: SetNormalsMode3D(a); break;
        case 18: SaveObjectCommand(EngineString((folder + "saved.qvx").c_str()), a); break;
        case 19: {
            EngineString name((folder + (r.Byte() % 2 ? "scene.txt" : r.Byte() % 2 ? "tri.qvx" : "saved.qvx")).c_str());
            LoadObjectCommand(name, a);
            break;
        }
        case 20: SelectTexture3D(a, b); break;
        case 21: SetTextureMode3D(a); break;
        case 22:
        case 23: DrawObject3D(a, b); break;
        case 24: DrawObjectEx3D(a, b, c, d, e); break;
        case 25: ResetViewport3D(); break;
        case 26: graphicsDevice->SetViewport(static_cast<int>(r.Byte()) - 20, r.Byte() - 20, r.Byte() % 80, r.Byte() % 60); break;
        case 27: DrawSprite3DCommand(a, b, c, d, e); break;
        case 28: DrawLine3DCommand(a, b, c, d, e, f, a, b); break;
        case 29: SetIndexedColorParams3D(a, b, c, d, e, f, a, b, c); break;
        case 30: {
            NumberArray table;
            table.Dimension(1 + r.Byte() % 8);
            table.data[0] = a;
            SetByteTable3D(table);
            break;
        }
        case 31: DrawText3DCommand(EngineString("3d"), a, b, c, d); break;
        case 32: device3D->LoadObject((folder + "scene.txt").c_str(), static_cast<int>(r.Byte()) - 8); break;
        case 34: Expect(TriangleCount(a) >= 0.0); break;
        case 35: Face(a, b, c); break;
        case 36: Expect(IsTruth(SphereCollision3D(a, b, c, d, e, f))); break;
        case 37: Expect(IsTruth(BoxCollision3D(a, b, c, d, e, f, r.Number()))); break;
        case 38: Expect(std::isfinite(RayCollision3D(a, b, c, d, e, f, r.Number(), r.Number()))); break;
        case 39: {
            const float cone = device3D->ConeObjectQuery(TruncateToInt(a), TruncateToInt(b), NarrowToFloat(c),
                                                         NarrowToFloat(d), NarrowToFloat(e), NarrowToFloat(f),
                                                         NarrowToFloat(r.Number()), NarrowToFloat(r.Number()),
                                                         NarrowToFloat(r.Number()));
            Expect(cone == 0.0f || cone == 1.0f);
            break;
        }
        case 40: Projections(a, b, c); break;
        case 41: debugMode = !debugMode; break;
        default: SetValuePair3D(a, b); SetVector3D(a, b, c); SetColorParams3D(a, b, c, d); break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = Folder();
    static OpenGLSpectrel* device = Setup(folder);
    std::remove((folder + "saved.qvx").c_str());
    device3D = new Spectrel3D(device);
    buildObjectIndex = -1;
    debugMode = 0;
    device->SetViewport(8, 8, 64, 48);
    Reader r{data, size};
    for (int step = 0; step < 512 && r.pos < size; ++step) Run(r, folder);
    delete device3D;
    device3D = nullptr;
    FreeRenderObjects();
    return 0;
}
