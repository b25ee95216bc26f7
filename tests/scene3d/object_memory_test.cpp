// Objects built in code, and saved, on a heap that runs short.
#include <cmath>
#include <cstring>
#include <string>

#include "device3d_fixture.h"
#include "scene3d/commands3d.h"
#include "support/held_memory_meter.h"
#include "tests/core/short_heap_save.h"

namespace {

class ObjectMemory : public Device3D {
public:
    // A wavy strip of `columns` pairs of vertices in the slot, through the
    // commands, with the heap; FinishObject3D is left to the test.
    static void StartStrip(int slot, int columns) {
        StartObject3D(slot);
        for (int i = 0; i < columns; ++i) {
            const double x = i * 0.1, z = std::sin(i * 0.3);
            AddVertex3D(x, -1, z, 0, 0, 0x3050F0);
            AddVertex3D(x, 1, z, 1, 1, 0x3050F0);
        }
    }
    static int TriangleVertices(int slot) {
        const ObjectSlot& s = device3D->slots[slot];
        return s.parts.count && s.parts[0].frames.count ? s.parts[0].frames[0].triangles.count : 0;
    }
    // Whether two slots hold the same triangles, normals included.
    static bool SameTriangles(int a, int b) {
        const int n = TriangleVertices(a);
        if (n != TriangleVertices(b)) return false;
        const RenderVertex* x = device3D->slots[a].parts[0].frames[0].triangles.data;
        const RenderVertex* y = device3D->slots[b].parts[0].frames[0].triangles.data;
        return std::memcmp(x, y, sizeof(RenderVertex) * static_cast<size_t>(n)) == 0;
    }
};

// A vertex that finds no memory while an object is built leaves the object
// without triangles when it is finished: the strip's later triangles would
// otherwise join the wrong corners. The heap runs out in the middle of the
// strip, over the growth of its list, and comes back before its end; the
// same strip built with the heap is whole.
TEST_F(ObjectMemory, AnObjectThatLostAVertexIsFinishedWithoutTriangles) {
    constexpr int COLUMNS = 400;
    SetNormalsMode3D(0);
    StartStrip(1, COLUMNS);
    FinishObject3D();
    ASSERT_EQ(TriangleVertices(1), 3 * (2 * COLUMNS - 2));

    StartObject3D(2);
    for (int i = 0; i < COLUMNS; ++i) {
        const double x = i * 0.1, z = std::sin(i * 0.3);
        HeldMemoryMeter meter(i >= COLUMNS / 4 && i < COLUMNS * 3 / 4 ? 0 : -1);
        AddVertex3D(x, -1, z, 0, 0, 0x3050F0);
        AddVertex3D(x, 1, z, 1, 1, 0x3050F0);
    }
    FinishObject3D();
    EXPECT_EQ(TriangleVertices(2), 0);

    StartStrip(2, COLUMNS);
    FinishObject3D();
    EXPECT_TRUE(SameTriangles(1, 2));
}

// An object built in code that finds no memory where it is finished (its
// packing, its normals, its render lists) is whole, normals and all, or has
// no triangles, as a mesh file that cannot be loaded for want of memory;
// nothing throws. The caps run over what finishing holds at once, of a heap
// that gets back what is freed, in each normals mode. The next object built
// with the heap is whole.
TEST_F(ObjectMemory, AnObjectFinishedWithoutMemoryIsWholeOrHasNoTriangles) {
    constexpr int COLUMNS = 400;
    const struct {
        double mode;
        const char* what;
    } cases[] = {{0, "no normals"}, {1, "a normal per vertex"}, {2, "vertices at one position share a normal"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetNormalsMode3D(c.mode);
        StartStrip(1, COLUMNS);
        int64_t peak = 0;
        {
            HeldMemoryMeter meter;
            FinishObject3D();
            peak = meter.Peak();
        }
        ASSERT_EQ(TriangleVertices(1), 3 * (2 * COLUMNS - 2));
        constexpr int STEPS = 128;
        int whole = 0;
        for (int step = 0; step <= STEPS; ++step) {
            const int64_t cap = peak * step / STEPS;
            SCOPED_TRACE(cap);
            StartStrip(2, COLUMNS);
            {
                HeldMemoryMeter meter(cap);
                FinishObject3D();
            }
            ASSERT_EQ(device3D->slots[2].parts.count, 1);
            const bool isWhole = SameTriangles(1, 2);
            EXPECT_TRUE(isWhole || TriangleVertices(2) == 0);
            whole += isWhole;
            if (step == STEPS) {
                EXPECT_TRUE(isWhole);
            }
        }
        EXPECT_LT(whole, STEPS + 1);  // some cap was short
        StartStrip(2, COLUMNS);
        FinishObject3D();
        EXPECT_TRUE(SameTriangles(1, 2));
    }
    SetNormalsMode3D(0);
}

// Saving an object (the device's save under SaveObjectCommand) on a heap
// that runs short writes the whole file or fails as a save that cannot
// write, keeping the old file.
TEST_F(ObjectMemory, AnObjectSavedWithoutMemoryIsWholeOrTheOldFileStays) {
    StartStrip(4, 50);
    FinishObject3D();
    const std::string path = NewTestFolder("object-saves") + "/an-object-saved-by-the-program.qvx";
    const short_heap::Save save = {"an object", path, path, [&] { return device3D->SaveObject(path.c_str(), 4) == 1; }};
    short_heap::ExpectWholeOrOld<HeldMemoryMeter>(save);
}

}  // namespace
