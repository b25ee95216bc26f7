// What loading a mesh may cost: hostile .qvx files (binary and text) that
// ask for more than their bound fail with "# malloc error" before they take
// the memory, and ordinary content, the engine's own saved objects and the
// parts of a scene load, each within its file's budget. What is held is
// counted exactly by the test program's operator new (held_memory_meter.h).
#include <cmath>
#include <cstdio>
#include <functional>

#include "device3d_fixture.h"
#include "support/held_memory_meter.h"
#include "qvx_bytes.h"
#include "renderer/render_state.h"
#include "scene3d/commands3d.h"
#include "scene3d/qvx_file.h"
#include "support/allocation_meter.h"
#include "support/special_files.h"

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
        for (int i = 0; i < triangles + 2; ++i) {
            const char vertex[] = {static_cast<char>((i / 2) % 250), static_cast<char>((i % 2) * 3 + (i / 500) % 250),
                                   static_cast<char>(f % 250), 5, 1};
            s.append(vertex, sizeof vertex);
        }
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

// Ordinary text content -------------------------------------------------

// `frames` frames of one triangle with normals (3,536 bytes for 90).
std::string TextTriangleFrames(int frames) {
    std::string s = "QVXA 1.1 0 1 9 9 9 3 0 0 1 0 2 0\n" + std::to_string(frames) + "\n";
    for (int f = 0; f < frames; ++f) s += "3 0 0 " + std::to_string(f) + " 0 0 1 1 0 0 0 0 1 0 1 0 0 0 1\n";
    return s;
}

// The same without normals, in one-digit coordinates: the fewest bytes a
// frame that holds its triangle's corners can have.
std::string TextSmallestTriangleFrames(int frames) {
    std::string s = "QVXA 1.0 0 1 9 9 9 3 0 0 1 0 2 0\n" + std::to_string(frames) + "\n";
    for (int f = 0; f < frames; ++f) s += "3 0 0 0 1 0 0 0 1 " + std::to_string(f % 10) + "\n";
    return s;
}

// A cube of six four-cornered faces turning about y over `frames` frames.
std::string TextTurningCube(int frames) {
    static const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1}, {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    std::string s = "QVXA 1.0 0 6\n";
    for (const auto& face : faces) {
        s += "200 120 40 4";
        for (int corner : face) s += " " + std::to_string(corner) + " 0";
        s += "\n";
    }
    s += std::to_string(frames) + "\n";
    char line[64];
    for (int f = 0; f < frames; ++f) {
        s += "8\n";
        const double turn = 6.283185307 * f / frames, c = std::cos(turn), n = std::sin(turn);
        for (int v = 0; v < 8; ++v) {
            const double x = v & 1 ? 1 : -1, y = v & 2 ? 1 : -1, z = v & 4 ? 1 : -1;
            std::snprintf(line, sizeof line, "%.2f %.0f %.2f\n", c * x + n * z, y, c * z - n * x);
            s += line;
        }
    }
    return s;
}

// A textured model of `triangles` triangles over `vertices` vertices in
// `frames` frames of small integer coordinates.
std::string TextAnimatedModel(int triangles, int vertices, int frames) {
    std::string s = "QVXA 1.0 " + std::to_string(vertices);
    for (int v = 0; v < vertices; ++v) s += " 0." + std::to_string(v % 10) + " 0." + std::to_string(v / 10 % 10);
    s += "\n" + std::to_string(triangles) + "\n";
    for (int t = 0; t < triangles; ++t) {
        s += "180 160 140 3";
        for (int corner : {t % vertices, (t + 1) % vertices, (t + 11) % vertices})
            s += " " + std::to_string(corner) + " " + std::to_string(corner);
        s += "\n";
    }
    s += std::to_string(frames) + "\n";
    for (int f = 0; f < frames; ++f) {
        s += std::to_string(vertices) + "\n";
        for (int v = 0; v < vertices; ++v)
            s += std::to_string(v % 13 * 7 + f % 5) + " " + std::to_string(v / 13 * 9) + " " +
                 std::to_string((v * 31 + f) % 97) + "\n";
    }
    return s;
}

// One frame of a grid of `columns` x `rows` four-cornered cells.
std::string TextTable(int columns, int rows) {
    const int across = columns + 1;
    std::string s = "QVXA 1.0 0\n" + std::to_string(columns * rows) + "\n";
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c) {
            const int v = r * across + c;
            s += "9 6 3 4";
            for (int corner : {v, v + 1, v + across + 1, v + across}) s += " " + std::to_string(corner) + " 0";
            s += "\n";
        }
    s += "1\n" + std::to_string(across * (rows + 1)) + "\n";
    for (int v = 0; v < across * (rows + 1); ++v)
        s += std::to_string(v % across) + " 0 " + std::to_string(v / across) + "\n";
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
        HeldMemoryMeter meter;
        action();
        return meter.Peak();
    }
    // A load into a slot emptied first, so that what the slot held does not
    // hide what the load takes.
    struct Load {
        int result;
        int64_t peak;
        std::string printed;
    };
    static Load LoadInto(const std::string& path, int slot) {
        Printed([slot] { device3D->LoadObject(TempPath("nothing-here.qvx").c_str(), slot); });
        Load load = {-1, 0, ""};
        load.peak =
            Peak([&] { load.printed = Printed([&] { load.result = device3D->LoadObject(path.c_str(), slot); }); });
        return load;
    }
};

// Hostile files of announced counts: 60 MiB, which their counts say they
// fill, zeros after the counts.
constexpr int64_t ANNOUNCING_FILE_BYTES = int64_t{60} << 20;
constexpr int64_t FILE_HEADER_BYTES = 24;
constexpr int64_t FRAME_HEADER_BYTES = 28;
constexpr int64_t VERTEX_BYTES = 5;
// What loading one may ask for in all (malloc included): far below what
// the bound would let such a file take.
constexpr size_t ANNOUNCING_FILE_MAX_REQUESTS = size_t{1} << 20;

// Files whose meshes could never fit, and files that ask for more than
// their size lets them, fail with "# malloc error" before they take the
// memory: announced counts, frames that repeat a small file's triangles,
// a mesh past the ceiling.
TEST_F(MeshBounds, FilesThatAskForMoreFailSmall) {
    struct Case {
        const char* what;
        std::string bytes;
        int64_t sparseSize;  // 0: the bytes are the file; else zeros follow them up to this size
    } cases[] = {
        {"60 MiB of frames without vertices",
         Header(static_cast<int32_t>((ANNOUNCING_FILE_BYTES - FILE_HEADER_BYTES) / FRAME_HEADER_BYTES), 0, 0),
         ANNOUNCING_FILE_BYTES},
        {"60 MiB of one frame of markers",
         Header(1, 1, 0) + Le32(MARKER_LIST) +
             FrameHeader(static_cast<int32_t>((ANNOUNCING_FILE_BYTES - FILE_HEADER_BYTES - 4 - FRAME_HEADER_BYTES) /
                                              VERTEX_BYTES)),
         ANNOUNCING_FILE_BYTES},
        {"frames of one triangle", [] {
             std::string s = Header(20000, 2, 0) + Le32(MARKER_LIST) + Le32(0xFF);
             for (int f = 0; f < 20000; ++f)
                 s += FrameHeader(4) + Bytes({0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9, 0, 0, 0, 1, 0, 9, 0, 0, 1});
             return s;
         }(), 0},
        {"strips past the ceiling", Strips(400000), 0},
        {"text frames repeating a fan", TextFans(1000, 1000, 1), 0},
        {"text groups without corners in every frame", [] {
             std::string s = "QVXA 1.0 0 20000";
             for (int g = 0; g < 20000; ++g) s += " 0 0 0 0";
             s += " 1000";
             for (int f = 0; f < 1000; ++f) s += " 0";
             return s;
         }(), 0},
    };
    const std::string path = TempPath("costly.qvx");
    for (const Case& c : cases) {
        if (c.sparseSize) ASSERT_TRUE(special_files::MakeSparse(path, c.bytes, c.sparseSize)) << c.what;
        else WriteFile(path, c.bytes);
        const int64_t budget = MeshLoadBudget(c.sparseSize ? c.sparseSize : static_cast<int64_t>(c.bytes.size()));
        MeshObjectX mesh;
        std::string printed;
        size_t requested = 0;
        const int64_t peak = Peak([&] {
            printed = Printed([&] {
                AllocationMeter requests;
                EXPECT_EQ(LoadQvx(mesh, path.c_str(), 0), 0);
                requested = requests.Requested();
            });
        });
        EXPECT_EQ(printed, "# malloc error\n" + path + "\n") << c.what;
        EXPECT_EQ(mesh.frames.count, 0) << c.what;
        EXPECT_LE(peak, budget + OUTSIDE_THE_MESH) << c.what;
        if (c.sparseSize) {
            EXPECT_LE(requested, ANNOUNCING_FILE_MAX_REQUESTS) << c.what;
        }
        const Load load = LoadInto(path, 5);
        EXPECT_EQ(load.result, 0) << c.what;
        EXPECT_LE(load.peak, budget + OUTSIDE_THE_MESH) << c.what;
    }
}

// Memory that cannot be had, wherever a load needs it, is a malloc error
// that leaves the mesh empty, never an exception or a mesh silently short of
// frames: a text mesh's parse, its float frames and its packed frames, and
// a binary frame's vertices.
TEST_F(MeshBounds, MemoryThatCannotBeHadIsAMallocError) {
    const std::string text = TempPath("refused.qvx"), binary = TempPath("refused-binary.qvx");
    WriteFile(text, TextTurningCube(600));
    WriteFile(binary, Strips(4000));
    // What the text mesh holds at most while it is parsed, and then with its
    // float frames: a load allowed a little more fails in the next step.
    const int64_t parsed = Peak([&] {
        QvxTextMesh parse;
        ParseQvxText(parse, text.c_str());
    });
    const int64_t converted = Peak([&] {
        QvxTextMesh parse;
        MeshObjectX mesh;
        ParseQvxText(parse, text.c_str());
        ConvertQvxText(parse, mesh);
    });
    constexpr int64_t LITTLE = 1 << 10;
    struct Case {
        const char* what;
        std::string path;
        int64_t cap;
    } cases[] = {
        {"the parse", text, LITTLE},
        {"the float frames", text, parsed + LITTLE},
        {"the packed frames", text, converted + LITTLE},
        {"a binary frame", binary, LITTLE},
    };
    for (const Case& c : cases) {
        MeshObjectX mesh;
        int result = -1;
        const std::string printed = Printed([&] {
            HeldMemoryMeter meter(c.cap);
            result = LoadQvx(mesh, c.path.c_str(), 0);
        });
        EXPECT_EQ(result, 0) << c.what;
        EXPECT_EQ(printed, "# malloc error\n" + c.path + "\n") << c.what;
        EXPECT_EQ(mesh.frames.count, 0) << c.what;
    }
    MeshObjectX mesh;
    EXPECT_EQ(LoadQvx(mesh, text.c_str(), 0), 1);  // with the memory it needs
    EXPECT_EQ(mesh.frames.count, 600);
}

// A mesh that fits loads whole and says nothing; loading it, render lists,
// objects and trees included, takes no more than its budget.
struct FittingMesh {
    const char* what;
    std::string bytes;
    int frames, triangles;
};

void ExpectLoadsWithinItsBudget(const FittingMesh& c) {
    const std::string path = TempPath("fits.qvx");
    WriteFile(path, c.bytes);
    const int64_t budget = MeshLoadBudget(static_cast<int64_t>(c.bytes.size()));
    const MeshBounds::Load load = MeshBounds::LoadInto(path, 6);
    ASSERT_EQ(load.result, 1) << c.what << load.printed;
    EXPECT_EQ(load.printed, "") << c.what;
    const MeshObjectX& part = device3D->slots[6].parts[0];
    ASSERT_EQ(part.frames.count, c.frames) << c.what;
    for (int f = 0; f < c.frames; ++f) EXPECT_EQ(part.frames[f].triangles.count, 3 * c.triangles) << c.what;
    EXPECT_LE(load.peak, budget + OUTSIDE_THE_MESH) << c.what;
    EXPECT_LE(BuiltMeshBytes(part), budget) << c.what;
}

TEST_F(MeshBounds, WhatLoadsStaysWithinItsBudget) {
    const FittingMesh cases[] = {
        {"one triangle", Strips(1), 1, 1},
        {"strips", Strips(4000), 1, 4000},
        {"frames of strips", Strips(500, 6), 6, 500},
        {"many strips", Strips(16000), 1, 16000},
        {"a text fan", TextFans(2000, 1, 1), 1, 1998},
        {"text frames of a fan", TextFans(100, 5, 100), 5, 98},
        {"90 text frames of one triangle", TextTriangleFrames(90), 90, 1},
        {"the smallest text frames of one triangle", TextSmallestTriangleFrames(300), 300, 1},
    };
    for (const FittingMesh& c : cases) ExpectLoadsWithinItsBudget(c);
}

// Larger ordinary text meshes load: animations of many frames and a large
// single frame, which cost 15 to 45 MB once drawn. Their render lists and
// trees, which the bound does not decide, are left unbuilt: they would cost
// the ARM emulator seconds.
TEST_F(MeshBounds, LargeTextMeshesLoad) {
    const FittingMesh cases[] = {
        {"a cube turning over 600 frames", TextTurningCube(600), 600, 12},
        {"300 triangles in 198 frames", TextAnimatedModel(300, 50, 198), 198, 300},
        {"one frame of 16,000 triangles", TextTable(100, 80), 1, 16000},
    };
    const std::string path = TempPath("large.qvx");
    for (const FittingMesh& c : cases) {
        WriteFile(path, c.bytes);
        MeshObjectX mesh;
        int result = -1;
        EXPECT_EQ(Printed([&] { result = LoadQvx(mesh, path.c_str(), 0); }), "") << c.what;
        EXPECT_EQ(result, 1) << c.what;
        EXPECT_EQ(mesh.frames.count, c.frames) << c.what;
        for (int f = 0; f < mesh.frames.count; ++f)
            EXPECT_EQ(FrameTriangleCount(mesh, mesh.frames[f]), c.triangles) << c.what;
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

// An object of 20,000 triangles built through the commands, saved and
// loaded again: the same triangles.
TEST_F(MeshBounds, ABuiltObjectLoadsAgainEqual) {
    StartObject3D(1);
    for (int strip = 0; strip < 100; ++strip) {
        if (strip > 0) NewStrip3D();
        for (int i = 0; i < 202; ++i)
            AddVertex3D(i / 2 * 0.5, strip + i % 2 * 0.8, (strip * 7 + i) % 11 * 0.1, i / 201.0, strip / 99.0,
                        0x204060 + (strip % 8) * 0x100010);
    }
    FinishObject3D();
    ASSERT_EQ(TriangleCount(1), 20000.0);
    const std::string path = TempPath("built.qvx");
    SaveObjectCommand(EngineString(path.c_str()), 1);
    EngineString name(path.c_str());
    EXPECT_EQ(Printed([&] { LoadObjectCommand(name, 2); }), "");
    ASSERT_EQ(TriangleCount(2), 20000.0);
    NumberArray built, loaded;
    int differing = 0;
    for (int t = 0; t < 20000; ++t) {
        FaceQuery(1, 0, t, built);
        FaceQuery(2, 0, t, loaded);
        for (int corner = 0; corner < 3; ++corner)
            for (int column = 0; column < 9; ++column)
                differing += *built.At(corner, column) != *loaded.At(corner, column);
    }
    EXPECT_EQ(differing, 0);
}

// Each part of a scene has the bound of a mesh loaded alone: four parts
// of 5,000 triangles load whole.
TEST_F(MeshBounds, EveryPartOfASceneLoads) {
    const std::string folder = NewTestFolder("parts") + "/";
    std::string scene = ";QVW\n[objects]\ncount=4\n";
    const std::string part = Strips(5000);
    for (int i = 1; i <= 4; ++i) {
        WriteFile(folder + "part" + std::to_string(i) + ".qvx", part);
        scene += std::to_string(i) + "=part" + std::to_string(i) + ".qvx\n";
    }
    WriteFile(folder + "scene.txt", scene);
    const Load load = LoadInto(folder + "scene.txt", 7);
    EXPECT_EQ(load.result, 1);
    EXPECT_EQ(load.printed, "");
    const ObjectSlot& slot = device3D->slots[7];
    ASSERT_EQ(slot.parts.count, 4);
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(slot.parts[i].frames.count, 1) << i;
        EXPECT_EQ(slot.parts[i].frames[0].triangles.count, 3 * 5000) << i;
    }
    EXPECT_LE(load.peak, 4 * MeshLoadBudget(static_cast<int64_t>(part.size())) + OUTSIDE_THE_MESH);

    // A part past its bound says so and stays empty; the scene loads with
    // the parts that could be had, as it does whatever its parts do.
    WriteFile(folder + "costly.qvx", TextFans(1000, 1000, 1));
    WriteFile(folder + "scene.txt", ";QVW\n[objects]\ncount=3\n1=part1.qvx\n2=costly.qvx\n3=part2.qvx\n");
    const Load partly = LoadInto(folder + "scene.txt", 7);
    EXPECT_EQ(partly.result, 1);
    EXPECT_EQ(partly.printed, "# malloc error\n" + folder + "costly.qvx\n");
    ASSERT_EQ(slot.parts.count, 3);
    EXPECT_EQ(slot.parts[0].frames.count, 1);
    EXPECT_EQ(slot.parts[1].frames.count, 0);
    EXPECT_EQ(slot.parts[2].frames.count, 1);
}

}  // namespace
