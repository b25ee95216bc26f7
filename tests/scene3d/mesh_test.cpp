// The mesh model: the normal table, quantising, normals, render lists and
// bounds, with the worked numbers of the format.
#include <array>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <vector>

#include "mesh_fixture.h"
#include "renderer/fixed_math.h"

namespace {

TEST(NormalTable, HoldsTheFormatsUnitDirections) {
    EXPECT_EQ(NORMAL_TABLE[0][0], -0.525731f);
    EXPECT_EQ(NORMAL_TABLE[0][1], 0.0f);
    EXPECT_EQ(NORMAL_TABLE[0][2], 0.850651f);
    EXPECT_EQ(NORMAL_TABLE[161][0], -0.688191f);
    EXPECT_EQ(NORMAL_TABLE[161][1], -0.587785f);
    EXPECT_EQ(NORMAL_TABLE[161][2], -0.425325f);
    for (const auto& t : NORMAL_TABLE) EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 1.0f, 2e-6f);
}

TEST(NormalTable, NearestEntries) {
    struct Case {
        float x, y, z;
        int index;
    } cases[] = {
        {0, 0, 1, 5},     // exactly an entry: found at once
        {0, 0, 5, 5},     // length does not matter
        {0, 0, 0, 0},     // a zero direction
        {1, 0, 0, 52},    {0, 0, -1, 84}, {-1, 0, 0, 143},
        {0, 1, 1, 8},     // halfway between entries 7 and 8: the later one
        {1, 1, 0, 43},    // nearest of several, ties resolved to the later entry
    };
    for (const Case& c : cases) EXPECT_EQ(NearestNormalIndex(c.x, c.y, c.z), c.index) << c.x << " " << c.y << " " << c.z;
    EXPECT_EQ(NormalEntry(200), NORMAL_TABLE[0]);
    EXPECT_EQ(NormalEntry(161), NORMAL_TABLE[161]);
}

// The lookup measures only the entries near a direction; it must pick what
// measuring the whole table picks, for every direction of a dense sweep over
// the six faces of the cube (the lookup's cells have edges on its grid
// lines), for directions exactly halfway between two neighbouring entries
// and at the middle of three (ties), for the entries themselves at any
// length, for directions too short to be brought to unit length, and for
// directions that are not finite.
TEST(NormalTable, TheLookupPicksWhatTheScanPicks) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::array<float, 3>> directions;
    constexpr int GRID = 65;  // steps of 1/32 of a face
    for (int axis = 0; axis < 3; ++axis)
        for (float sign : {1.0f, -1.0f})
            for (int i = 0; i < GRID; ++i)
                for (int j = 0; j < GRID; ++j) {
                    std::array<float, 3> d;
                    d[axis] = sign;
                    d[(axis + 1) % 3] = -1.0f + 2.0f * i / (GRID - 1);
                    d[(axis + 2) % 3] = -1.0f + 2.0f * j / (GRID - 1);
                    directions.push_back(d);
                }
    auto sum = [](std::initializer_list<int> entries) {
        std::array<float, 3> d = {0, 0, 0};
        for (int e : entries)
            for (int a = 0; a < 3; ++a) d[a] += NORMAL_TABLE[e][a];
        return d;
    };
    auto near = [](int a, int b) {
        const float* p = NORMAL_TABLE[a];
        const float* q = NORMAL_TABLE[b];
        return p[0] * q[0] + p[1] * q[1] + p[2] * q[2] > 0.85f;  // neighbours are about 0.3 radians apart
    };
    int ties = 0;
    for (int a = 0; a < NORMAL_TABLE_SIZE; ++a) {
        for (float scale : {1.0f, 3.0f, -1.0f, 1e-3f, 1e-4f, 1e4f})
            directions.push_back({NORMAL_TABLE[a][0] * scale, NORMAL_TABLE[a][1] * scale, NORMAL_TABLE[a][2] * scale});
        for (int b = a + 1; b < NORMAL_TABLE_SIZE; ++b) {
            if (!near(a, b)) continue;
            directions.push_back(sum({a, b}));
            ++ties;
            for (int c = b + 1; c < NORMAL_TABLE_SIZE; ++c)
                if (near(a, c) && near(b, c)) directions.push_back(sum({a, b, c}));
        }
    }
    for (const std::array<float, 3>& d :
         std::vector<std::array<float, 3>>{{0, 0, 0}, {1e-4f, 0, 0}, {2e-4f, -1e-4f, 3e-5f}, {nan, 0, 1}, {inf, 0, 0},
                                          {-inf, inf, 0}, {1e30f, 1e30f, 0}, {3e19f, 0, 0}, {1e-20f, 1e-20f, 0}})
        directions.push_back(d);
    EXPECT_GT(ties, 400);
    for (const std::array<float, 3>& d : directions)
        ASSERT_EQ(NearestNormalIndex(d[0], d[1], d[2]), ScanNormalTable(d[0], d[1], d[2]))
            << d[0] << " " << d[1] << " " << d[2];
}

// Quantising ---------------------------------------------------------------

MeshObjectX Quantised(const std::vector<RenderVertex>& vertices) {
    MeshObjectX mesh;
    MeshFrame frame;
    for (const RenderVertex& v : vertices) frame.buildVertices.Append(v);
    mesh.frames.Append(frame);
    mesh.Quantise();
    return mesh;
}

TEST(Quantise, WorkedRanges) {
    // All in the plane x = 5: scale 1, origin -5.
    MeshObjectX plane = Quantised({Build(5, 0, 0, 1), Build(5, 1, 2, 1), Build(5, 2, 1, 1)});
    const MeshFrame& p = plane.frames[0];
    EXPECT_EQ(p.quantScale[0], 1.0f);
    EXPECT_EQ(p.quantOrigin[0], -5.0f);
    EXPECT_EQ(p.packed[1].x, 0);

    // min 0, max 1: 1 / (1/255) comes out 254.99998, byte 254.
    MeshObjectX unit = Quantised({Build(0, 0, 0, 1), Build(1, 0, 0, 1)});
    EXPECT_EQ(unit.frames[0].packed[0].x, 0);
    EXPECT_EQ(unit.frames[0].packed[1].x, 254);
    // min -1, max 2: the top is exactly 255; 0.5 gives 127.
    MeshObjectX wide = Quantised({Build(-1, 0, 0, 1), Build(2, 0, 0, 1), Build(0.5f, 0, 0, 1)});
    EXPECT_EQ(wide.frames[0].packed[0].x, 0);
    EXPECT_EQ(wide.frames[0].packed[1].x, 255);
    EXPECT_EQ(wide.frames[0].packed[2].x, 127);
    EXPECT_EQ(wide.frames[0].quantScale[0], 3.0f / 255.0f);
    EXPECT_EQ(wide.frames[0].quantOrigin[0], 1.0f / (3.0f / 255.0f));
    // A zero normal gives entry 0; markers take no part in the range.
    MeshObjectX marked = Quantised({Build(0, 0, 0, MARKER_STRIP), Build(10, 0, 0, 1), Build(20, 0, 0, 1)});
    EXPECT_EQ(marked.frames[0].quantOrigin[0], -10.0f / (10.0f / 255.0f));
    EXPECT_EQ(marked.frames[0].packed[1].normalIndex, 0);
    EXPECT_TRUE(marked.frames[0].buildVertices.count == 0);
    EXPECT_EQ(marked.normalsValid, 0);
}

TEST(Quantise, ColoursAndTextureCoordinates) {
    MeshObjectX mesh = Quantised({Build(0, 0, 0, MARKER_FAN, 9, 9), Build(1, 0, 0, 0x0000FF, 0.25f, 0.5f),
                                  Build(0, 1, 0, 0x00FF00, 1, 0), Build(0, 0, 1, 0x0000FF, 0.5f, 1)});
    ASSERT_EQ(mesh.colours.count, 3);  // the marker, red, green
    EXPECT_EQ(mesh.colours[0], MARKER_FAN);
    EXPECT_EQ(mesh.colours[1], 0x0000FFu);
    EXPECT_EQ(mesh.colours[2], 0x00FF00u);
    const int expected[] = {0, 1, 2, 1};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(mesh.frames[0].packed[k].colourIndex, expected[k]);
    ASSERT_EQ(mesh.uCoords.count, 4);  // the marker's pair included
    EXPECT_EQ(mesh.uCoords[0], 9.0f);
    EXPECT_EQ(mesh.uCoords[1], 0.25f);
    EXPECT_EQ(mesh.vCoords[1], 0.5f);
}

TEST(Quantise, CoordinatesStayInTheByteRange) {
    struct Case {
        float c;
        int byte;
    } cases[] = {{NAN, 0}, {-3, 0}, {0.5f, 0}, {254.9f, 254}, {255, 255}, {300, 255}, {INFINITY, 255}, {-INFINITY, 0}};
    for (const Case& c : cases) EXPECT_EQ(QuantiseCoordinate(c.c, 1.0f, 0.0f), c.byte) << c.c;
    // A NaN coordinate in a frame leaves a usable mesh.
    MeshObjectX mesh = Quantised({Build(NAN, 0, 0, 1), Build(1, 2, 3, 1), Build(2, 2, 2, 1)});
    EXPECT_EQ(mesh.frames[0].packed.count, 3);
}

// Past 252 colours a new colour takes the nearest one already there: a byte
// index that wrapped could name a marker and start a new run.
TEST(Quantise, ColourTableKeepsRoomForTheMarkers) {
    std::vector<RenderVertex> vertices;
    std::vector<int> number;  // colour number of each vertex, -1 for a marker
    const uint32_t markers[] = {MARKER_STRIP, MARKER_LIST, MARKER_FAN, FIRST_MARKER_VALUE};
    for (int i = 0; i < 300; ++i) {
        if (i % 80 == 0) {
            vertices.push_back(Build(0, 0, 0, markers[i / 80]));
            number.push_back(-1);
        }
        // Red i, and green 1 from 256 on.
        vertices.push_back(Build(static_cast<float>(i), 0, 0, static_cast<uint32_t>(i & 0xFF) | (i >> 8) << 8));
        number.push_back(i);
    }
    MeshObjectX mesh = Quantised(vertices);
    EXPECT_EQ(mesh.colours.count, 256);
    const MeshFrame& frame = mesh.frames[0];
    for (int k = 0; k < frame.packed.count; ++k) {
        const uint32_t stored = mesh.colours[frame.packed[k].colourIndex];
        const int i = number[static_cast<size_t>(k)];
        const uint32_t expected = i < 0     ? vertices[static_cast<size_t>(k)].colour
                                  : i < 252 ? static_cast<uint32_t>(i)  // its own entry
                                  : i < 256 ? 251u                      // red 251 is the nearest
                                            : static_cast<uint32_t>(i - 256);  // the same red without green
        EXPECT_EQ(stored, expected) << "vertex " << k;
    }
}

// Normals --------------------------------------------------------------------

uint8_t Normal(const MeshObject& mesh, int k) { return mesh.frames[0].packed[k].normalIndex; }

TEST(ComputeNormals, FansAreWalkedAsFans) {
    // Apex A over a rim R1..R4: triangles (A R1 R2) (A R2 R3) (A R3 R4).
    MeshObjectX fan;
    SetPacked(fan, {At(0, 0, 0, 0), At(2, 2, 2, 1), At(3, 2, 1, 1), At(2, 3, 1, 1), At(1, 2, 1, 1), At(2, 1, 1, 1)},
              {MARKER_FAN, 0xFFFFFF});
    fan.ComputeNormals(1, 0, 0);
    EXPECT_EQ(fan.normalsValid, 1);
    // R4 lies only in (A, R3, R4): n = (R4 - R3) x (R3 - A) = (1, 1, -1). A
    // walk as a strip would give it the rim plane's normal instead.
    EXPECT_EQ(Normal(fan, 5), NearestNormalIndex(1, 1, -1));
    EXPECT_NE(Normal(fan, 5), NearestNormalIndex(0, 0, 1));
    EXPECT_NE(Normal(fan, 5), NearestNormalIndex(0, 0, -1));
}

TEST(ComputeNormals, SharedPositionsGetOneNormal) {
    // Two strips meeting at (1,0,0) and (0,1,0), one flat, one tilted.
    const std::vector<PackedVertex> vertices = {At(0, 0, 0, 0), At(0, 0, 0, 1), At(1, 0, 0, 1), At(0, 1, 0, 1),
                                                At(0, 0, 0, 0), At(1, 0, 0, 1), At(0, 1, 0, 1), At(1, 1, 1, 1)};
    MeshObjectX shared, separate;
    SetPacked(shared, vertices, {MARKER_STRIP, 0xFFFFFF});
    SetPacked(separate, vertices, {MARKER_STRIP, 0xFFFFFF});
    shared.ComputeNormals(1, 1, 0);
    separate.ComputeNormals(1, 0, 0);
    EXPECT_EQ(Normal(shared, 2), Normal(shared, 5));
    EXPECT_EQ(Normal(shared, 3), Normal(shared, 6));
    EXPECT_NE(Normal(separate, 2), Normal(separate, 5));
    // The flat strip alone: n = (P2 - P1) x (P1 - P0) = (0, 0, -1).
    EXPECT_EQ(Normal(separate, 1), 84);
    // Every vertex's normal is computed once more only when asked for
    // tangents: valid normals are kept.
    separate.frames[0].packed[1].normalIndex = 7;
    separate.ComputeNormals(1, 0, 0);
    EXPECT_EQ(Normal(separate, 1), 7);
}

TEST(ComputeNormals, TangentsFollowTheTextureDirections) {
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, 0), At(0, 0, 0, 1), At(1, 0, 0, 1), At(0, 1, 0, 1)}, {MARKER_LIST, 0xFFFFFF});
    const float us[] = {0, 0, 1, 0}, vs[] = {0, 0, 0, -1};  // v is negated when decoded: +v along y
    for (int k = 0; k < 4; ++k) {
        mesh.uCoords.Append(us[k]);
        mesh.vCoords.Append(vs[k]);
    }
    mesh.normalsValid = 1;
    mesh.ComputeNormals(1, 0, 1);
    EXPECT_EQ(mesh.frames[0].packed[1].tangentIndex, 52);    // +x
    EXPECT_EQ(mesh.frames[0].packed[1].bitangentIndex, 32);  // +y
    EXPECT_EQ(Normal(mesh, 1), 0);                           // kept
}

// Render lists -----------------------------------------------------------------

// Vertex k at (k, 0, 0): the triangle list read back as vertex numbers.
std::vector<int> Triangles(const MeshObject& mesh, int frame = 0) {
    std::vector<int> out;
    const GrowArray<RenderVertex>& list = mesh.frames[frame].triangles;
    for (int i = 0; i < list.count; ++i) out.push_back(static_cast<int>(list[i].x));
    return out;
}

TEST(RenderLists, RunsOfListsStripsAndFans) {
    enum { L = 0, S = 1, F = 2, W = 3, Q = 4 };  // colour entries
    struct Case {
        std::vector<int> stream;  // a colour entry (markers) or a vertex number >= 10
        std::vector<int> triangles;
    } cases[] = {
        {{F, 11, 12, 13}, {11, 12, 13}},
        {{S, 11, 12, 13, 14, 15}, {11, 12, 13, 13, 12, 14, 13, 14, 15}},
        {{S, 11, 12, 13, 14, 15, 16}, {11, 12, 13, 13, 12, 14, 13, 14, 15, 15, 14, 16}},
        {{L, 11, 12, 13, 14, 15}, {11, 12, 13}},
        {{L, 11, 12, S, 13, 14, 15}, {13, 14, 15}},
        {{F, 11, 12, 13, 14, 15}, {11, 12, 13, 11, 13, 14, 11, 14, 15}},
        {{11, 12, 13, 14}, {11, 12, 13}},  // before any marker: a list
        {{F, 11, 12}, {}},
    };
    for (const Case& c : cases) {
        MeshObjectX mesh;
        std::vector<PackedVertex> packed;
        for (int v : c.stream) packed.push_back(v < 10 ? At(0, 0, 0, v) : At(v, 0, 0, W));
        SetPacked(mesh, packed, {MARKER_LIST, MARKER_STRIP, MARKER_FAN, 0xFFFFFF, FIRST_MARKER_VALUE});
        mesh.BuildRenderLists();
        EXPECT_EQ(Triangles(mesh), c.triangles);
        EXPECT_EQ(RenderObjectOf(mesh, 0).vertexList.count, static_cast<int>(c.triangles.size()));
    }
    // The fourth marker value is no run marker when drawing: a white vertex.
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, F), At(11, 0, 0, W), At(12, 0, 0, Q), At(13, 0, 0, W)},
              {MARKER_LIST, MARKER_STRIP, MARKER_FAN, 0xFFFFFF, FIRST_MARKER_VALUE});
    mesh.BuildRenderLists();
    EXPECT_EQ(Triangles(mesh), (std::vector<int>{11, 12, 13}));
}

TEST(RenderLists, VerticesAsTheFrontEndGetsThem) {
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, 0), At(1, 2, 3, 1, 5), At(4, 0, 0, 2), At(0, 4, 0, 1)},
              {MARKER_LIST, 0x0000FF, 0xFFFFFF});
    for (float v : {0.0f, 0.25f, 0.5f, 1.0f}) {
        mesh.uCoords.Append(v * 2);
        mesh.vCoords.Append(v);
    }
    mesh.BuildRenderLists();
    const GrowArray<RenderVertex>& list = mesh.frames[0].triangles;
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list[0].u, 0.5f);
    EXPECT_EQ(list[0].v, -0.25f);  // the stored v, negated
    EXPECT_EQ(list[0].nz, 1.0f);   // entry 5
    EXPECT_EQ(list[0].r, 1.0f);
    EXPECT_EQ(list[0].g, 0.0f);
    const RenderObject& object = RenderObjectOf(mesh, 0);
    EXPECT_EQ(object.hasColors, 1);
    EXPECT_EQ(object.hasNormals, 1);
    EXPECT_EQ(object.hasTexCoords, 1);
    EXPECT_EQ(object.vertexList[0].z, FloatToFixed(3.0f));
    EXPECT_EQ(object.vertexList[0].v, FloatToFixed(-0.25f));
    EXPECT_EQ(object.vertexList[1].r, 0x10000);

    // All white (or markers): the front end is told there are no colours.
    SetPacked(mesh, {At(0, 0, 0, 0), At(1, 2, 3, 1), At(4, 0, 0, 1), At(0, 4, 0, 1)}, {MARKER_LIST, 0xFFFFFF});
    mesh.BuildRenderLists();
    EXPECT_EQ(RenderObjectOf(mesh, 0).hasColors, 0);
}

// Files may hold any byte: indices past their tables decode harmlessly.
TEST(RenderLists, IndicesPastTheirTables) {
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, 0), At(1, 0, 0, 9, 200), At(2, 0, 0, 9), At(3, 0, 0, 9)}, {MARKER_LIST});
    mesh.uCoords.Append(0.5f);  // one pair only
    mesh.vCoords.Append(0.5f);
    mesh.BuildRenderLists();
    const GrowArray<RenderVertex>& list = mesh.frames[0].triangles;
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list[0].colour, 0xFFFFFFu);  // white
    EXPECT_EQ(list[0].r, 1.0f);
    EXPECT_EQ(list[0].u, 0.0f);
    EXPECT_EQ(list[0].v, 0.0f);
    EXPECT_EQ(list[0].nx, NORMAL_TABLE[0][0]);
}

TEST(RenderLists, FramesGetConsecutiveObjectsThatRebuildingReuses) {
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, 0), At(1, 0, 0, 1), At(2, 0, 0, 1), At(3, 0, 0, 1)}, {MARKER_STRIP, 0xFFFFFF});
    // A second frame longer than the first: the scratch space follows the largest.
    MeshFrame longer;
    for (int k = 0; k < 40; ++k) longer.packed.Append(k == 0 ? At(0, 0, 0, 0) : At(k, k % 2, 0, 1));
    mesh.frames.Append(longer);
    mesh.BuildRenderLists();
    ASSERT_EQ(mesh.renderIds.count, 2);
    EXPECT_EQ(mesh.renderIds[1], mesh.renderIds[0] + 1);
    EXPECT_EQ(Triangles(mesh, 1).size(), 3u * 37);
    EXPECT_EQ(RenderObjectOf(mesh, 1).vertexList.count, 3 * 37);

    const int table = renderState.objects.count;
    const int first = mesh.renderIds[0];
    for (int i = 0; i < 5; ++i) mesh.BuildRenderLists();
    EXPECT_EQ(renderState.objects.count, table);
    EXPECT_EQ(mesh.renderIds[0], first);
}

TEST(Bounds, CentreAndRadiusOfEachFrame) {
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, 0), At(0, 0, 0, 1), At(3, 0, 0, 1), At(0, 3, 0, 1)}, {MARKER_LIST, 0xFFFFFF});
    mesh.frames.Append(MeshFrame());  // no triangles
    mesh.frames[1].boundRadius = 7;
    mesh.BuildRenderLists();
    mesh.ComputeBounds();
    const MeshFrame& f = mesh.frames[0];
    EXPECT_EQ(f.boundCentre[0], 1.0f);
    EXPECT_EQ(f.boundCentre[1], 1.0f);
    EXPECT_EQ(f.boundCentre[2], 0.0f);
    EXPECT_EQ(f.boundRadius, std::sqrt(5.0f));
    // An empty frame: centre 0 (not the NaN of 0 x 1/0), radius 0.
    for (float c : mesh.frames[1].boundCentre) EXPECT_EQ(c, 0.0f);
    EXPECT_EQ(mesh.frames[1].boundRadius, 0.0f);
}

TEST(MeshLifecycle, ClearKeepsOrFreesStorage) {
    MeshObjectX mesh;
    SetPacked(mesh, {At(0, 0, 0, 0), At(1, 0, 0, 1), At(2, 0, 0, 1), At(3, 0, 0, 1)}, {MARKER_STRIP, 0xFFFFFF});
    mesh.uCoords.Append(1);
    mesh.ta = 3;
    mesh.BuildRenderLists();
    mesh.normalsValid = 1;
    mesh.Clear(0);
    EXPECT_EQ(mesh.frames.count, 0);
    EXPECT_NE(mesh.frames.data, nullptr);
    EXPECT_EQ(mesh.colours.count, 0);
    EXPECT_NE(mesh.colours.data, nullptr);
    EXPECT_EQ(mesh.normalsValid, 0);
    mesh.Clear(1);
    EXPECT_EQ(mesh.frames.data, nullptr);
    EXPECT_EQ(mesh.uCoords.data, nullptr);
    EXPECT_EQ(mesh.ta, 3);
    EXPECT_EQ(mesh.renderIds.count, 1);

    MeshFrame a, b;
    a.packed.Append(At(1, 2, 3, 0));
    a.quantOrigin[1] = 4;
    a.boundRadius = 9;
    CopyMeshFrame(b, a);
    EXPECT_EQ(b.packed.count, 1);
    EXPECT_EQ(b.quantOrigin[1], 4.0f);
    EXPECT_EQ(b.boundRadius, 0.0f);
}

}  // namespace
