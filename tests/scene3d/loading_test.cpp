// Loading slots from mesh files and ";QVW" scenes written into the test
// process's private folder, and saving them.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/packrell.h"
#include "device3d_fixture.h"
#include "support/allocation_meter.h"
#include "support/held_memory_meter.h"
#include "scene3d/commands3d.h"
#include "scene3d/qvx_file.h"

namespace {

// A text mesh: one square as a fan of two triangles at depth z.
std::string SquareText(float z) {
    const std::string zs = std::to_string(z);
    return "QVXA 1.0 0 1 255 0 0 4 0 0 1 0 2 0 3 0 1 4 -1 -1 " + zs + " 1 -1 " + zs + " 1 1 " + zs + " -1 1 " + zs +
           "\n";
}
const std::string TRIANGLE_TEXT = "QVXA 1.0 0 1 0 255 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0\n";

class Loading : public Device3D {
public:
    void SetUp() override {
        Device3D::SetUp();
        folder = NewTestFolder("loading") + "/";
    }
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = folder + name;
        WriteFile(path, text);
        return path;
    }
    int Load(const std::string& path, int slot) {
        int result = -1;
        Printed([&] { result = device3D->LoadObject(path.c_str(), slot); });
        return result;
    }
    static int Triangles(int slot, int part) {
        const MeshObjectX& p = device3D->slots[slot].parts[part];
        return p.frames.count ? p.frames[0].triangles.count / 3 : -1;
    }
    std::string folder;
};

TEST_F(Loading, SingleMeshes) {
    const std::string square = Write("square.qvx", SquareText(0));
    EXPECT_EQ(Load(square, 10), 1);
    const ObjectSlot& slot = device3D->slots[10];
    EXPECT_EQ(slot.multiPart, 0);
    EXPECT_EQ(slot.textureCount, 0);
    ASSERT_EQ(slot.parts.count, 1);
    EXPECT_LE(slot.parts.capacity, 2);  // what it needs, no reserve of hundreds of parts
    EXPECT_EQ(Triangles(10, 0), 2);
    EXPECT_NEAR(slot.parts[0].frames[0].boundRadius, std::sqrt(2.0f), 0.02f);

    // A mesh whose first frame is empty does not count as loaded.
    const std::string empty = Write("empty.qvx", "QVXA 1.0 0 0 1 0");
    EXPECT_EQ(Load(empty, 10), 0);
    EXPECT_EQ(slot.parts.count, 1);
    EXPECT_EQ(slot.parts[0].frames[0].packed.count, 0);
    // Nor does a missing or broken file; the slot keeps nothing of before.
    EXPECT_EQ(Load(square, 10), 1);
    EXPECT_EQ(Load(folder + "missing.qvx", 10), 0);
    EXPECT_EQ(slot.parts[0].frames.count, 0);
    const std::string broken = Write("broken.qvx", "QVXA 7");
    EXPECT_EQ(Printed([&] { device3D->LoadObject(broken.c_str(), 10); }), "# read error\n" + broken + "\n");
}

TEST_F(Loading, ReloadingDoesNotGrowTheRenderTable) {
    const std::string square = Write("square.qvx", SquareText(0));
    Load(square, 11);
    const int table = renderState.objects.count;
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Load(square, 11), 1);
    EXPECT_EQ(renderState.objects.count, table);
}

TEST_F(Loading, ScenesCountsAndTextureNumbers) {
    Write("a.qvx", SquareText(0));
    Write("b.qvx", TRIANGLE_TEXT);
    struct Case {
        std::string text;
        int parts, textures;
        std::vector<std::pair<int, int>> ta_tb;  // per part
    } cases[] = {
        {";QVW\n", 0, 0, {}},
        {";QVW\n[textures]\ncount=3\n1=t.png\n[objects]\ncount=2.9\n1=a.qvx\n2=b.qvx\n1ta=3\n1tb=0\n2ta=-2\n", 2, 3,
         {{2, 0}, {-2, 0}}},
        {";QVW scene\n[OBJECTS]\nCount=1\n1=b.qvx\n1TA=1\n1Tb=9\n", 1, 0, {{0, 8}}},
        {";QVW\n[textures]\ncount=-4\n[objects]\ncount=-2\n1=a.qvx\n", 0, 0, {}},
        {";QVW\n[textures]\ncount=1e20\n[objects]\ncount=nan\n", 0, 2147483647, {}},
        // Only the first section of a name is searched.
        {";QVW\n[objects]\ncount=1\n1=b.qvx\n[objects]\ncount=2\n2=a.qvx\n", 1, 0, {{0, 0}}},
    };
    for (const Case& c : cases) {
        const std::string scene = Write("scene.txt", c.text);
        EXPECT_EQ(Load(scene, 12), 1) << c.text;
        const ObjectSlot& slot = device3D->slots[12];
        EXPECT_EQ(slot.multiPart, 1);
        EXPECT_EQ(slot.textureCount, c.textures) << c.text;
        ASSERT_EQ(slot.parts.count, c.parts) << c.text;
        for (int i = 0; i < c.parts; ++i) {
            EXPECT_EQ(slot.parts[i].ta, c.ta_tb[static_cast<size_t>(i)].first) << c.text;
            EXPECT_EQ(slot.parts[i].tb, c.ta_tb[static_cast<size_t>(i)].second) << c.text;
            EXPECT_GT(Triangles(12, i), 0) << c.text;
        }
    }
    // A count far beyond any scene loads the most a slot takes, all empty.
    const std::string huge = Write("huge.txt", ";QVW\n[objects]\ncount=1e12\n");
    EXPECT_EQ(Load(huge, 12), 1);
    EXPECT_EQ(device3D->slots[12].parts.count, MAX_SCENE_PARTS);
}

// An entry whose mesh is missing, unreadable or unnamed leaves its part
// empty: it never loads the entry before it.
TEST_F(Loading, ScenePartsThatFailStayEmpty) {
    Write("a.qvx", SquareText(0));
    Write("bad.qvx", "QVXA 3");
    const std::string scene =
        Write("parts.txt", ";QVW\n[objects]\ncount=5\n1=a.qvx\n2=missing.qvx\n3=a.qvx\n4=bad.qvx\n");
    std::string printed = Printed([&] { EXPECT_EQ(device3D->LoadObject(scene.c_str(), 13), 1); });
    EXPECT_NE(printed.find("# read error\n" + folder + "bad.qvx\n"), std::string::npos);
    const ObjectSlot& slot = device3D->slots[13];
    ASSERT_EQ(slot.parts.count, 5);
    EXPECT_EQ(Triangles(13, 0), 2);
    EXPECT_EQ(slot.parts[1].frames.count, 0);
    EXPECT_EQ(Triangles(13, 2), 2);
    EXPECT_EQ(slot.parts[3].frames.count, 0);
    EXPECT_EQ(slot.parts[4].frames.count, 0);  // no name at all

    // Loading a single mesh over the scene empties every part of it.
    EXPECT_EQ(Load(folder + "a.qvx", 13), 1);
    EXPECT_EQ(slot.multiPart, 0);
    EXPECT_EQ(slot.parts.count, 1);
    for (int i = 1; i < 5; ++i) EXPECT_EQ(slot.parts.data[i].frames.data, nullptr);
}

// A scene that finds no memory, wherever its load asks for it (the file's
// text, its table and every name, key and value in it, the slot's parts,
// each part's path and mesh), loads as far as it can: a table that cannot
// be had reads as a scene file that cannot be read (no parts), a part as one
// whose mesh cannot be read (empty). Nothing throws or ends the program, and
// the next scene loads. The scene is 50,000 sections after its own. The
// caps run from less than its text to all the load asks for: in megabytes of
// a heap that gets back what is freed (which the sanitizer build refuses as
// well), then, of a heap that gets nothing back, the last few in the parts'
// loads.
TEST_F(Loading, ASceneWithoutMemoryForItLoadsWhatFits) {
    Write("a.qvx", SquareText(0));
    mkdir((folder + "sub").c_str(), 0755);
    Write("sub/b.qvx", TRIANGLE_TEXT);
    std::string text = ";QVW\n[textures]\ncount=2\n[objects]\ncount=2\n1=a.qvx\n2=sub/b.qvx\n1ta=2\n2tb=1\n";
    constexpr int FILLER_SECTIONS = 50000;
    text.reserve(text.size() + size_t(FILLER_SECTIONS) * 68);
    for (int i = 0; i < FILLER_SECTIONS; ++i) {
        char header[24];  // room for any int, which the compiler checks
        std::snprintf(header, sizeof header, "[s%05d]\r\n", i);
        text += header;
        text += "key=" + std::string(52, 'v') + "\r\n";
    }
    const std::string scene = Write("big.txt", text);
    const std::string small = Write("small.txt", ";QVW\n[objects]\ncount=1\n1=sub/b.qvx\n");
    // What a load asks for once the slot has its parts and render objects
    // from a load before, as every load of the sweep has.
    size_t whole = 0;
    for (int i = 0; i < 2; ++i) {
        Printed([&] {
            AllocationMeter meter;
            EXPECT_EQ(device3D->LoadObject(scene.c_str(), 12), 1);
            whole = meter.Requested();
        });
    }
    ASSERT_EQ(device3D->slots[12].parts.count, 2);
    constexpr size_t MB = size_t{1} << 20;
    struct Case {
        size_t cap;
        bool givesBack;  // a held-memory meter's cap, else an allocation meter's
    } cases[] = {
        {1 * MB, true},         {3 * MB, true},         {5 * MB, true},        {6 * MB, true},
        {7 * MB, true},         {8 * MB, true},         {9 * MB, true},        {10 * MB, true},
        {11 * MB, true},        {12 * MB, true},        {whole - 65536, false}, {whole - 16384, false},
        {whole - 4096, false},  {whole - 1024, false},  {whole - 256, false},  {whole - 64, false},
        {whole - 1, false},     {whole, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cap);
        int result = -1;
        Printed([&] {
            if (c.givesBack) {
                HeldMemoryMeter meter(int64_t(c.cap));
                result = device3D->LoadObject(scene.c_str(), 12);
            } else {
                AllocationMeter meter(c.cap);
                result = device3D->LoadObject(scene.c_str(), 12);
            }
        });
        EXPECT_EQ(result, 1);
        const ObjectSlot& slot = device3D->slots[12];
        EXPECT_EQ(slot.multiPart, 1);
        // The table was had (the texture count read) or not, and with it
        // the parts; each part holds its mesh or nothing.
        EXPECT_TRUE(slot.textureCount == 2 || slot.textureCount == 0) << slot.textureCount;
        EXPECT_TRUE(slot.parts.count == 2 || slot.parts.count == 0) << slot.parts.count;
        if (slot.textureCount == 0) {
            EXPECT_EQ(slot.parts.count, 0);
        }
        if (slot.parts.count == 2) {
            EXPECT_EQ(slot.parts[0].ta, 1);
            EXPECT_EQ(slot.parts[1].tb, 0);
            EXPECT_TRUE(Triangles(12, 0) == 2 || slot.parts[0].frames.count == 0);
            EXPECT_TRUE(Triangles(12, 1) == 1 || slot.parts[1].frames.count == 0);
        }
        if (!c.givesBack && c.cap >= whole) {
            EXPECT_EQ(slot.textureCount, 2);
            ASSERT_EQ(slot.parts.count, 2);
            EXPECT_EQ(Triangles(12, 0), 2);
            EXPECT_EQ(Triangles(12, 1), 1);
        }
        EXPECT_EQ(Load(small, 12), 1);
        ASSERT_EQ(device3D->slots[12].parts.count, 1);
        EXPECT_EQ(Triangles(12, 0), 1);
    }
}

// A scene of many parts, each named by a long path, that finds no memory
// wherever its load asks for it (its table, the parts, each part's path and
// the look-ups of it, each mesh) loads as far as it can and never ends the
// program; the next scene loads. The paths are 888 bytes, so every look-up
// of one would need the heap for a copy of it. The caps run over what a
// load holds at once, of a heap that gets back what is freed (which the
// sanitizer build refuses as well), then over all it asks for, of a heap
// that gets nothing back.
TEST_F(Loading, ASceneOfLongPartPathsWithoutMemoryLoadsWhatFits) {
    constexpr int PARTS = 256;
    constexpr size_t PATH_LENGTH = 888;
    constexpr int FOLDERS = 3;
    std::string part;
    for (int i = 0; i < FOLDERS; ++i) {
        part += std::string(200, char('d' + i)) + "/";
        ASSERT_EQ(mkdir((folder + part).c_str(), 0755), 0);
    }
    ASSERT_LT(folder.size() + part.size() + 4, PATH_LENGTH);
    part += std::string(PATH_LENGTH - folder.size() - part.size() - 4, 'm') + ".qvx";
    ASSERT_EQ(Write(part, TRIANGLE_TEXT).size(), PATH_LENGTH);
    std::string text = ";QVW\n[objects]\ncount=" + std::to_string(PARTS) + "\n";
    for (int i = 1; i <= PARTS; ++i) text += std::to_string(i) + "=" + part + "\n";
    const std::string scene = Write("long_paths.txt", text);
    const std::string small = Write("small.txt", ";QVW\n[objects]\ncount=1\n1=" + part + "\n");
    // What a load holds at once and asks for in all, after the small scene,
    // as every load of the sweep comes.
    int64_t held = 0;
    size_t whole = 0;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(Load(small, 12), 1);
        Printed([&] {
            HeldMemoryMeter holding;
            AllocationMeter asking;
            EXPECT_EQ(device3D->LoadObject(scene.c_str(), 12), 1);
            held = holding.Peak();
            whole = asking.Requested();
        });
    }
    ASSERT_EQ(device3D->slots[12].parts.count, PARTS);
    EXPECT_EQ(Load(small, 12), 1);
    constexpr int STEPS = 16;
    for (int step = 0; step <= 2 * STEPS; ++step) {
        const bool givesBack = step <= STEPS;
        const size_t cap = givesBack ? size_t(held) * size_t(step) / STEPS : whole * size_t(step - STEPS) / STEPS;
        SCOPED_TRACE((givesBack ? "holding " : "asking for ") + std::to_string(cap));
        int result = -1;
        Printed([&] {
            if (givesBack) {
                HeldMemoryMeter meter(static_cast<int64_t>(cap));
                result = device3D->LoadObject(scene.c_str(), 12);
            } else {
                AllocationMeter meter(cap);
                result = device3D->LoadObject(scene.c_str(), 12);
            }
        });
        EXPECT_EQ(result, 1);
        const ObjectSlot& slot = device3D->slots[12];
        EXPECT_EQ(slot.multiPart, 1);
        EXPECT_TRUE(slot.parts.count == PARTS || slot.parts.count == 0) << slot.parts.count;
        // Each part holds its mesh, or nothing of it, or its frame without
        // the triangles drawn from it.
        int loaded = 0;
        for (int i = 0; i < slot.parts.count; ++i) {
            const int triangles = slot.parts[i].frames.count ? Triangles(12, i) : 0;
            EXPECT_TRUE(triangles == 0 || triangles == 1) << i << ": " << triangles;
            loaded += triangles;
        }
        if (step == STEPS || step == 2 * STEPS) {
            EXPECT_EQ(loaded, PARTS);
        }
        EXPECT_EQ(Load(small, 12), 1);
        ASSERT_EQ(device3D->slots[12].parts.count, 1);
        EXPECT_EQ(Triangles(12, 0), 1);
    }
}

TEST_F(Loading, NamesAreRelativeToTheScenesFolder) {
    mkdir((folder + "scenes").c_str(), 0755);
    mkdir((folder + "a\\b").c_str(), 0755);
    Write("chair.qvx", TRIANGLE_TEXT);                    // one triangle
    Write("scenes/chair.qvx", SquareText(0));             // two
    Write("a\\b/chair.qvx", SquareText(0) + " ");         // two
    Write("scenes/room.txt", ";QVW\n[objects]\ncount=1\n1=chair.qvx\n");
    Write("room.txt", ";QVW\n[objects]\ncount=1\n1=chair.qvx\n");
    Write("a\\b/room.txt", ";QVW\n[objects]\ncount=1\n1=chair.qvx\n");
    EXPECT_EQ(Load(folder + "scenes/room.txt", 14), 1);
    EXPECT_EQ(Triangles(14, 0), 2);
    EXPECT_EQ(Load(folder + "a\\b/room.txt", 14), 1);
    EXPECT_EQ(Triangles(14, 0), 2);
    // A name without a folder: its meshes are looked up as they are named.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(folder.c_str()), 0);
    EXPECT_EQ(Load("room.txt", 14), 1);
    EXPECT_EQ(Triangles(14, 0), 1);
    ASSERT_EQ(chdir(cwd), 0);
}

TEST_F(Loading, TheCommandResolvesTheNameInPlace) {
    const std::string square = Write("Square.QVX", SquareText(0));
    BuildSquare(15, 0, 0x00FF00);
    EngineString missing((folder + "nothing.qvx").c_str());
    Printed([&] { LoadObjectCommand(missing, 15); });
    EXPECT_EQ(Triangles(15, 0), 2);  // untouched: the name did not resolve
    EXPECT_EQ(device3D->slots[15].parts[0].colours[1], 0x00FF00u);

    EngineString name((folder + "square.qvx").c_str());  // found regardless of case
    Printed([&] { LoadObjectCommand(name, 15.9); });
    EXPECT_EQ(device3D->slots[15].parts[0].colours[1], 0x0000FFu);
}

// The command whose look-up finds no heap fails as for a name that does not
// resolve, leaving the slot as it was, and the program goes on: with the
// heap back the same name loads. The name is 215 characters.
TEST_F(Loading, TheCommandWithoutHeapFailsAsForAMissingFile) {
    constexpr size_t NAME_LENGTH = 215;
    ASSERT_LT(folder.size() + 4, NAME_LENGTH);
    const std::string path = Write(std::string(NAME_LENGTH - folder.size() - 4, 'm') + ".qvx", TRIANGLE_TEXT);
    ASSERT_EQ(path.size(), NAME_LENGTH);
    BuildSquare(15, 0, 0x00FF00);
    EngineString name(path.c_str());
    Printed([&] {
        HeldMemoryMeter meter(0);
        LoadObjectCommand(name, 15);
    });
    EXPECT_EQ(Triangles(15, 0), 2);
    EXPECT_EQ(device3D->slots[15].parts[0].colours[1], 0x00FF00u);
    EXPECT_STREQ(name.Chars(), path.c_str());
    Printed([&] { LoadObjectCommand(name, 15); });
    EXPECT_EQ(Triangles(15, 0), 1);
}

TEST_F(Loading, SavedObjectsLoadBackEqual) {
    BuildSquare(16, 0.5f, 0x123456);
    const std::string path = folder + "saved.qvx";
    EXPECT_EQ(device3D->SaveObject(path.c_str(), 16), 1);
    SaveObjectCommand(EngineString((folder + "command.qvx").c_str()), 16);
    EXPECT_EQ(ReadFile(folder + "command.qvx"), ReadFile(path));
    EXPECT_EQ(Load(path, 17), 1);
    const MeshObjectX &a = device3D->slots[16].parts[0], &b = device3D->slots[17].parts[0];
    ASSERT_EQ(a.frames[0].triangles.count, b.frames[0].triangles.count);
    for (int i = 0; i < a.frames[0].triangles.count; ++i)
        EXPECT_EQ(std::memcmp(&a.frames[0].triangles[i], &b.frames[0].triangles[i], 8 * sizeof(float)), 0);
    EXPECT_EQ(a.frames[0].boundRadius, b.frames[0].boundRadius);
}

}  // namespace
