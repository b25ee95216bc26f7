// A whole index list drawn at once (the front end's path) must give exactly
// the pixels and depth values of one DrawTriangles call per triangle, for any
// order of indices: repeated ones, ones far apart, ones that share a slot of
// the list's vertex cache.
#include <cmath>
#include <string>

#include "raster_fixture.h"

namespace {

enum ListKind { LIST_RANDOM, LIST_FAN, LIST_STRIP, LIST_FAR_APART, LIST_KINDS };
const char* const LIST_NAMES[LIST_KINDS] = {"random", "fan", "strip", "far apart"};

// More vertices than the list's vertex cache has entries, so that indices
// of one triangle meet in one entry.
constexpr int VERTEX_COUNT = 400;

// Indices of `kind`, `count` of them (not always whole triangles).
std::vector<int32_t> MakeIndices(SceneRandom& rng, ListKind kind, int count) {
    std::vector<int32_t> idx;
    for (int i = 0; (int)idx.size() < count; ++i) {
        int32_t next;
        switch (kind) {
            case LIST_FAN: next = i % 3 == 0 ? 0 : i / 3 + i % 3; break;
            case LIST_STRIP: {
                // Triangle t is (t, t + 1, t + 2), every odd one turned.
                int t = i / 3, k = i % 3;
                next = k == 2 ? t + 2 : (t % 2 == 0) == (k == 0) ? t : t + 1;
                break;
            }
            case LIST_FAR_APART: next = rng.Range(0, 5) + 64 * rng.Range(0, VERTEX_COUNT / 64 - 1); break;
            default: {
                uint32_t pick = rng.Next() % 4;
                if (pick == 0 && !idx.empty()) {
                    next = idx[idx.size() - 1 - rng.Next() % std::min<size_t>(idx.size(), 3)];
                } else if (pick == 1 && !idx.empty()) {
                    next = idx.back() + 64 * rng.Range(-3, 3);
                    if (next < 0 || next >= VERTEX_COUNT) next = idx.back();
                } else {
                    next = rng.Range(0, VERTEX_COUNT - 1);
                }
            }
        }
        idx.push_back(next);
    }
    return idx;
}

}  // namespace

class TriangleList : public RasterTest {
protected:
    SceneRandom rng{0};
    std::vector<uint16_t> eachColor = std::vector<uint16_t>(W * H), eachDepth = std::vector<uint16_t>(W * H);
    RenderObject mesh;

    // Random vertices; with `clipped`, far enough out that the perspective
    // view cuts many triangles on every side and behind the near plane.
    void MakeVertices(bool clipped, bool flatColor) {
        const int32_t reach = clipped ? 0x40000 : 0xF000;
        int32_t flat[3] = {rng.Range(0, 0x10000), rng.Range(0, 0x10000), rng.Range(0, 0x10000)};
        mesh.vertexList.count = 0;
        for (int i = 0; i < VERTEX_COUNT; ++i) {
            FixedVertex v;
            v.x = rng.Range(-reach, reach);
            v.y = rng.Range(-reach, reach);
            v.z = rng.Range(-reach, reach);
            v.nx = rng.Range(-0x10000, 0x10000);
            v.ny = rng.Range(-0x10000, 0x10000);
            v.nz = rng.Range(-0x10000, 0x10000);
            v.r = flatColor ? flat[0] : rng.Range(0, 0x10000);
            v.g = flatColor ? flat[1] : rng.Range(0, 0x10000);
            v.b = flatColor ? flat[2] : rng.Range(0, 0x10000);
            v.u = rng.Range(-0x20000, 0x20000);
            v.v = rng.Range(-0x20000, 0x20000);
            ASSERT_TRUE(mesh.vertexList.Append(v));
        }
    }

    // Combination k = 8T + 4C + 2L + D of the front end.
    void SetState(int k, bool clipped, const std::vector<uint16_t>& texture) {
        if (k & 8)
            RenderBindTexture(texture.data(), 16, 8);
        else
            RenderBindTexture(nullptr, 0, 0);
        mesh.hasTexCoords = 1;
        mesh.hasColors = (k & 4) ? 1 : 0;
        mesh.hasNormals = 1;
        // Lighting has no switch of its own in the front end.
        renderState.lightingEnabled = (k & 2) ? 1 : 0;
        renderState.lightDir[0] = 0x4000;
        renderState.lightDir[1] = 0x9000;
        renderState.lightDir[2] = 0xB000;
        RenderEnableDepthTest(k & 1);
        RenderLoadIdentity();
        if (clipped) {
            RenderPerspective(70, 4.0f / 3.0f, 0.5f, 6);
            RenderLookAt(0.2f, 0.3f, 3, 0, 0, 0, 0, 1, 0);
        } else {
            RenderOrtho(-1, 1, -1, 1, 1.0f, -1.0f);  // the identity: the vertices are inside
        }
    }

    // Draws `idx` both ways and compares; returns the pixels drawn.
    int DrawBothWays(const std::vector<int32_t>& idx, const std::string& what) {
        mesh.indexList.count = 0;
        for (int32_t i : idx) EXPECT_TRUE(mesh.indexList.Append(i));
        Clear(0x0841, 0xFFFF);
        mesh.Draw();
        // The draw left its vertex routine, drawers, vertices and matrix
        // installed: the same triangles again, one call each.
        std::fill(eachColor.begin(), eachColor.end(), 0x0841);
        std::fill(eachDepth.begin(), eachDepth.end(), 0xFFFF);
        RenderSetTargets(eachColor.data(), eachDepth.data());
        for (size_t j = 0; j + 3 <= idx.size(); j += 3) renderState.geometry.DrawTriangles(3, &idx[j]);
        RenderSetTargets(color.data(), depth.data());
        int differ = 0, first = -1;
        for (int i = 0; i < W * H; ++i) {
            if (color[i] == eachColor[i] && depth[i] == eachDepth[i]) continue;
            differ += 1;
            if (first < 0) first = i;
        }
        EXPECT_EQ(differ, 0) << what << ": first at (" << first % W << ", " << first / W << ")";
        return CountWritten(0x0841);
    }
};

TEST_F(TriangleList, RandomListsGiveThePixelsOfSeparateTriangles) {
    std::vector<uint16_t> texture = MakeTexture(rng, 16, 8);
    const int culls[3] = {0x404, 0x405, 0};
    for (int k = 0; k < SHADER_COMBINATION_COUNT; ++k) {
        int drawn = 0;
        for (int clipped = 0; clipped < 2; ++clipped) {
            for (int kind = 0; kind < LIST_KINDS; ++kind) {
                rng.state = 100 * k + 10 * kind + clipped;
                MakeVertices(clipped != 0, rng.OneIn(3));
                SetState(k, clipped != 0, texture);
                RenderCullFace(culls[rng.Next() % 3]);
                int count = kind == LIST_RANDOM ? rng.Range(3, 300) : rng.Range(200, 300);
                std::vector<int32_t> idx = MakeIndices(rng, (ListKind)kind, count);
                drawn += DrawBothWays(idx, "combination " + std::to_string(k) + (clipped ? " clipped " : " ") +
                                               LIST_NAMES[kind] + " list of " + std::to_string(count));
            }
        }
        EXPECT_GT(drawn, 1000) << "combination " << k;
    }
}

TEST_F(TriangleList, ShortListsOfEveryLength) {
    std::vector<uint16_t> texture = MakeTexture(rng, 16, 8);
    for (int count = 3; count <= 40; ++count) {
        rng.state = 7000 + count;
        MakeVertices(count % 2 != 0, false);
        SetState(13, count % 2 != 0, texture);
        RenderCullFace(0);
        DrawBothWays(MakeIndices(rng, LIST_RANDOM, count), "list of " + std::to_string(count));
    }
}

// A long convex fan, as the 2D device draws a polygon, against the same
// triangles as a list of separate triangles.
TEST_F(TriangleList, LongFanDrawsEveryTriangle) {
    std::vector<uint16_t> texture = MakeTexture(rng, 16, 8);
    std::vector<uint16_t> fanColor(W * H), fanDepth(W * H);
    RenderBindTexture(texture.data(), 16, 8);
    RenderCullFace(0x404);
    RenderLoadIdentity();
    RenderOrtho(0, W, H, 0, -1.0f, 1.0f);
    for (int n : {60, 64, 65, 66, 130, 300}) {
        for (int state = 0; state < 3; ++state) {
            std::vector<float> fan, list;
            for (int i = 0; i < n; ++i) {
                float a = 6.2831853f * (float)i / (float)n;
                float x = 160 + 150 * std::cos(a), y = 120 - 110 * std::sin(a);
                float v[8] = {x, y, 0.01f * x, 0.013f * y, 0.5f + 0.5f * std::sin(3 * a), 0.75f, 0.4f, 1};
                fan.insert(fan.end(), v, v + 8);
            }
            for (int i = 2; i < n; ++i)
                for (int c : {0, i - 1, i}) list.insert(list.end(), &fan[8 * c], &fan[8 * c] + 8);
            int colored = state >= 1, textured = state != 1;
            RenderEnableDepthTest(state == 2);
            Clear(0x0841, 0xFFFF);
            RenderDrawPrimitives(6, n, fan.data(), 0, 0, textured, colored, 1);
            fanColor = color;
            fanDepth = depth;
            Clear(0x0841, 0xFFFF);
            RenderDrawPrimitives(4, (int)list.size() / 8, list.data(), 0, 0, textured, colored, 1);
            int differ = 0;
            for (int i = 0; i < W * H; ++i) differ += fanColor[i] != color[i] || fanDepth[i] != depth[i];
            EXPECT_EQ(differ, 0) << "fan of " << n << " vertices, state " << state;
            EXPECT_GT(CountWritten(0x0841), 40000) << n;
        }
    }
}

// A triangle that names a vertex the record does not have is left out; the
// others are drawn as they would be without it.
TEST_F(TriangleList, TrianglesOutsideTheRecordsAreLeftOut) {
    std::vector<uint16_t> texture = MakeTexture(rng, 16, 8);
    rng.state = 99;
    MakeVertices(false, false);
    SetState(13, false, texture);
    RenderCullFace(0);
    std::vector<int32_t> valid = MakeIndices(rng, LIST_RANDOM, 60), withBad;
    for (size_t j = 0; j < valid.size(); j += 3) {
        withBad.insert(withBad.end(), &valid[j], &valid[j] + 3);
        const int32_t bad[3] = {(int32_t)j % 7, VERTEX_COUNT + (int32_t)j, -1 - (int32_t)j};
        withBad.insert(withBad.end(), bad, bad + 3);
    }
    mesh.indexList.count = 0;
    for (int32_t i : valid) ASSERT_TRUE(mesh.indexList.Append(i));
    Clear(0x0841, 0xFFFF);
    mesh.Draw();
    std::vector<uint16_t> expectColor = color, expectDepth = depth;
    mesh.indexList.count = 0;
    for (int32_t i : withBad) ASSERT_TRUE(mesh.indexList.Append(i));
    Clear(0x0841, 0xFFFF);
    mesh.Draw();
    EXPECT_EQ(color, expectColor);
    EXPECT_EQ(depth, expectDepth);
    EXPECT_GT(CountWritten(0x0841), 1000);
}
