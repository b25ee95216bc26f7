// What loading a mesh may cost: hostile .qvx files (binary and text) that
// ask for far more than they hold fail with "# read error" before they take
// the memory, and what loads, alone or in a scene, stays within its file's
// budget and the ceiling. Memory is counted exactly by the test program's
// operator new (allocation_meter.h).
#include <functional>

#include "allocation_meter.h"
#include "device3d_fixture.h"
#include "qvx_bytes.h"
#include "renderer/render_state.h"
#include "scene3d/qvx_file.h"

namespace {

// What a load may take besides the mesh: names, the front end's table of
// objects at its first size, a scene's parts and its INI data.
constexpr int64_t OUTSIDE_THE_MESH = 64 << 10;

// Strips of `triangles` triangles in each of `frames` frames, in rows of
// 250 across the byte grid.
std::string Strips(int triangles, int frames = 1) {
    std::string s = Header(frames, 2, 0) + Le32(MARKER_STRIP) + Le32(0xFFFFFF);
    for (int f = 0; f < frames; ++f) {
        s += FrameHeader(triangles + 3) + Bytes({0, 0, 0, 0, 0});
        for (int i = 0; i < triangles + 2; ++i)
            s += Bytes({(i / 2) % 250, (i % 2) * 3 + (i / 500) % 250, f % 250, 5, 1});
    }
    return s;
}

// A fan of `corners` corners over `vertices` vertices, then `frames`
// frames of those vertices: every frame repeats the fan.
std::string TextFans(int corners, int frames, int vertices) {
    std::string s = "QVXA 1.0 0 1 255 0 0 " + std::to_string(corners);
    for (int m = 0; m < corners; ++m) s += " " + std::to_string(m % vertices) + " 0";
    s += " " + std::to_string(frames);
    for (int f = 0; f < frames; ++f) {
        s += " " + std::to_string(vertices);
        for (int v = 0; v < vertices; ++v) s += " " + std::to_string(v % 7) + " " + std::to_string(v / 7) + " " + std::to_string(f);
    }
    return s;
}

class MeshBounds : public Device3D {
public:
    void SetUp() override {
        Device3D::SetUp();
        FreeRenderObjects();  // the front end's table starts empty
    }
    // The most `action` held at once.
    static int64_t Peak(const std::function<void()>& action) {
        AllocationMeter meter;
        action();
        return meter.Peak();
    }
};

TEST_F(MeshBounds, FilesThatAskForMoreFailSmall) {
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"frames without vertices", Header(200000, 0, 0) + [] {
             std::string s;
             for (int f = 0; f < 200000; ++f) s += FrameHeader(0);
             return s;
         }()},
        {"a frame of markers only", Header(1, 1, 0) + Le32(MARKER_LIST) + FrameHeader(1000000) +
                                        std::string(5 * 1000000, '\0')},
        {"frames of one triangle", [] {
             std::string s = Header(20000, 2, 0) + Le32(MARKER_LIST) + Le32(0xFF);
             for (int f = 0; f < 20000; ++f)
                 s += FrameHeader(4) + Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9, 0, 0, 0, 1, 0, 9, 0, 0, 1});
             return s;
         }()},
        {"strips past the ceiling", Strips(30000)},
        {"text frames repeating a fan", TextFans(1000, 1000, 1)},
        {"text groups without corners", [] {
             std::string s = "QVXA 1.0 0 500000";
             for (int g = 0; g < 500000; ++g) s += " 0 0 0 0";
             return s + " 1 1 0 0 0";
         }()},
    };
    const std::string path = TempPath("costly.qvx");
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        const int64_t budget = MeshLoadBudget(static_cast<int64_t>(c.bytes.size()));
        MeshObjectX mesh;
        std::string printed;
        const int64_t peak = Peak([&] { printed = Printed([&] { EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), 0); }); });
        EXPECT_EQ(printed, "# read error\n" + path + "\n") << c.what;
        EXPECT_EQ(mesh.frames.count, 0) << c.what;
        EXPECT_LE(peak, budget + OUTSIDE_THE_MESH) << c.what;
        EXPECT_LE(peak, MESH_LOAD_MAX_BYTES + OUTSIDE_THE_MESH) << c.what;
        int loaded = -1;
        EXPECT_LE(Peak([&] { Printed([&] { loaded = device3D->LoadObject(path.c_str(), 5); }); }),
                  budget + OUTSIDE_THE_MESH)
            << c.what;
        EXPECT_EQ(loaded, 0) << c.what;
    }
}

// Meshes that fit load whole; loading them, render lists, objects and
// trees included, takes no more than their budget.
TEST_F(MeshBounds, WhatLoadsStaysWithinItsBudget) {
    struct Case {
        const char* what;
        std::string bytes;
        int frames, triangles;
    } cases[] = {
        {"one triangle", Strips(1), 1, 1},
        {"strips", Strips(4000), 1, 4000},
        {"frames of strips", Strips(500, 6), 6, 500},
        {"strips near the ceiling", Strips(16000), 1, 16000},
        {"a text fan", TextFans(2000, 1, 1), 1, 1998},
        {"text frames of a fan", TextFans(100, 5, 100), 5, 98},
    };
    const std::string path = TempPath("fits.qvx");
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        const int64_t budget = MeshLoadBudget(static_cast<int64_t>(c.bytes.size()));
        int loaded = -1;
        std::string printed;
        const int64_t peak = Peak([&] { printed = Printed([&] { loaded = device3D->LoadObject(path.c_str(), 6); }); });
        ASSERT_EQ(loaded, 1) << c.what << printed;
        const MeshObjectX& part = device3D->slots[6].parts[0];
        ASSERT_EQ(part.frames.count, c.frames) << c.what;
        for (int f = 0; f < c.frames; ++f) EXPECT_EQ(part.frames[f].triangles.count, 3 * c.triangles) << c.what;
        EXPECT_LE(peak, budget + OUTSIDE_THE_MESH) << c.what;
        EXPECT_LE(BuiltMeshBytes(part), budget) << c.what;
    }
}

// Every mesh that loads loads again from the binary file saved of it, the
// costliest for its size included (frames of one triangle, whose render
// lists are the front end's smallest), from either form.
TEST_F(MeshBounds, SavedMeshesLoadAgain) {
    auto triangleFrames = [](int frames) {
        std::string s = Header(frames, 1, 0) + Le32(0xFF);
        for (int f = 0; f < frames; ++f) s += FrameHeader(3) + Bytes({0, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 9, f % 256, 0, 0});
        return s;
    };
    auto textFrames = [](int frames) {
        std::string s = "QVXA 1.0 0 1 1 2 3 3 0 0 1 0 2 0 " + std::to_string(frames);
        for (int f = 0; f < frames; ++f) s += " 3 0 0 0 1 0 0 0 1 " + std::to_string(f);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        int frames;
    } cases[] = {
        {"binary frames of one triangle", triangleFrames(300), 300},
        {"text frames of one triangle", textFrames(8), 8},
        {"a text fan", TextFans(3000, 1, 3), 1},
        {"strips", Strips(2000, 3), 3},
    };
    const std::string path = TempPath("first.qvx"), saved = TempPath("saved.qvx");
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        MeshObjectX mesh, again;
        ASSERT_EQ(LoadQvx(mesh, path.c_str(), 0), 1) << c.what;
        ASSERT_EQ(mesh.frames.count, c.frames) << c.what;
        ASSERT_EQ(SaveQvx(mesh, saved.c_str()), 1) << c.what;
        EXPECT_EQ(LoadQvx(again, saved.c_str(), 0), 1) << c.what;
        EXPECT_EQ(again.frames.count, c.frames) << c.what;
    }
}

// A scene's parts share the ceiling: a scene naming one large mesh again
// and again loads it while room is left, and the rest fail and stay empty.
TEST_F(MeshBounds, AScenesPartsShareTheCeiling) {
    const std::string folder = NewTestFolder("bounds") + "/";
    WriteFile(folder + "large.qvx", Strips(9000));
    std::string scene = ";QVW\n[objects]\ncount=6\n";
    for (int i = 1; i <= 6; ++i) scene += std::to_string(i) + "=large.qvx\n";
    WriteFile(folder + "scene.txt", scene);
    int loaded = -1;
    std::string printed;
    const int64_t peak = Peak([&] { printed = Printed([&] { loaded = device3D->LoadObject((folder + "scene.txt").c_str(), 7); }); });
    EXPECT_EQ(loaded, 1);
    const ObjectSlot& slot = device3D->slots[7];
    ASSERT_EQ(slot.parts.count, 6);
    int whole = 0;
    int64_t kept = 0;
    for (int i = 0; i < 6; ++i) {
        const MeshObjectX& part = slot.parts[i];
        if (part.frames.count == 1 && part.frames[0].triangles.count == 3 * 9000) ++whole;
        else EXPECT_EQ(part.frames.count, 0) << i;
        kept += BuiltMeshBytes(part);
    }
    EXPECT_GE(whole, 1);
    EXPECT_LT(whole, 6);
    EXPECT_LE(kept, MESH_LOAD_MAX_BYTES);
    EXPECT_NE(printed.find("# read error"), std::string::npos);
    EXPECT_LE(peak, MESH_LOAD_MAX_BYTES + OUTSIDE_THE_MESH);
}

}  // namespace
