// Fixed scenes in every shader combination, compared by a checksum of the
// whole colour and depth buffers. The constants were taken from the plain
// per-pixel drawers; any faster path must keep every pixel and every depth
// value, so a change in any constant is a fault, never a new baseline.
#include <cmath>
#include <cstdio>
#include <string>

#include "raster_fixture.h"
#include "renderer/fixed_math.h"

namespace {

uint64_t Fnv(uint64_t h, const std::vector<uint16_t>& values) {
    for (uint16_t v : values) {
        h = (h ^ (v & 0xFF)) * 1099511628211ull;
        h = (h ^ (v >> 8)) * 1099511628211ull;
    }
    return h;
}

const uint64_t FNV_START = 14695981039346656037ull;

struct TextureSize {
    int width, height;
};
// Powers of two, other sizes, and single texels in either direction.
const TextureSize TEXTURE_SIZES[] = {{64, 64}, {16, 256}, {37, 23}, {1, 1}, {5, 1}, {1, 7}, {256, 256}};

// How a triangle's vertex colours are chosen: the drawers may treat white
// and flat colours apart, so each kind must be drawn.
enum ColorMode { COLOR_RANDOM, COLOR_FLAT, COLOR_WHITE, COLOR_NEARLY_WHITE, COLOR_OUT_OF_RANGE, COLOR_MODES };

}  // namespace

class SceneChecksum : public RasterTest {
protected:
    SceneRandom rng{0};
    uint64_t hash = FNV_START;

    // Folds both buffers into the running checksum and starts afresh.
    void Fold() {
        hash = Fnv(hash, color);
        hash = Fnv(hash, depth);
        Clear(0x0841, 0xFFFF);
    }

    int32_t Coordinate(int32_t centre, int32_t size) { return centre + rng.Range(-size, size); }

    void RandomVaryings(ClipVertex* v, int mode, bool spriteLike) {
        int32_t flat[3] = {rng.Range(0, 0x10000), rng.Range(0, 0x10000), rng.Range(0, 0x10000)};
        bool inOneTile = rng.OneIn(2);
        int32_t tileU = rng.Range(-3, 3) * 0x10000, tileV = rng.Range(-3, 3) * 0x10000;
        for (int k = 0; k < 3; ++k) {
            int32_t* a = v[k].varyings;
            if (spriteLike) {
                // Texture coordinates follow x and y alone, as unrotated sprites have them.
                a[0] = tileU + (v[k].x - v[0].x) * 37;
                a[1] = tileV + (v[k].y - v[0].y) * 53;
            } else if (inOneTile) {
                a[0] = tileU + rng.Range(0, 0xFFFF);
                a[1] = tileV + rng.Range(0, 0xFFFF);
            } else {
                a[0] = rng.Range(-0x30000, 0x30000);
                a[1] = rng.Range(-0x30000, 0x30000);
            }
            for (int c = 0; c < 3; ++c) {
                int32_t value = rng.Range(0, 0x10000);
                if (mode == COLOR_FLAT) value = flat[c];
                if (mode == COLOR_WHITE || (mode == COLOR_NEARLY_WHITE && k < 2)) value = 0x10000;
                if (mode == COLOR_OUT_OF_RANGE) value = rng.Range(-0x400, 0x10400);
                a[2 + c] = value;
            }
            a[5] = rng.Range(-0x100000, 0x1200000);
        }
    }

    // One random triangle; sizes from below a pixel to far beyond the screen.
    void RandomTriangle(ClipVertex* v) {
        static const int32_t SIZES[] = {6, 40, 130, 400, 1600, 5000};
        int32_t size = SIZES[rng.Next() % 6];
        int32_t cx = rng.Range(-1600, 6700), cy = rng.Range(-1600, 5400);
        bool spriteLike = rng.OneIn(3);
        for (int k = 0; k < 3; ++k) {
            v[k].x = Coordinate(cx, size);
            v[k].y = Coordinate(cy, size);
        }
        if (spriteLike) {
            // A right triangle with axis-parallel legs, in either winding.
            v[1].x = v[0].x;
            v[2].y = v[rng.OneIn(2) ? 0 : 1].y;
        }
        uint32_t zBase = rng.Next() >> 2;
        for (int k = 0; k < 3; ++k) {
            v[k].z = rng.OneIn(8) ? (int32_t)rng.Next() : (int32_t)(zBase + (rng.Next() >> 8));
            v[k].w = rng.Range(0x2000, 0x80000);
        }
        RandomVaryings(v, (int)(rng.Next() % COLOR_MODES), spriteLike);
        if (rng.OneIn(2)) std::swap(v[1], v[2]);  // the other winding is dropped
    }

    void DrawRandomTriangles(int count) {
        for (int i = 0; i < count; ++i) {
            ClipVertex v[3];
            RandomTriangle(v);
            r.SubmitTriangle(&v[0], &v[1], &v[2]);
        }
    }

    void DrawLinesAndPoints() {
        for (int i = 0; i < 40; ++i) {
            ClipVertex v[3];
            RandomTriangle(v);
            r.SubmitLine(&v[0], &v[1]);
            r.SubmitPoint(&v[2]);
        }
    }

    // Every texture size, key on and off, three clip rectangles, row
    // skipping, and the affine or the perspective fill.
    void DrawRasterScenes(int combination, bool perspective) {
        r.SetFragmentShaderIndex(combination);
        r.subdivisionEnabled = perspective ? 1 : 0;
        const int clips[3][4] = {{0, 0, W, H}, {13, 7, 290, 220}, {100, 100, 1, 1}};
        std::vector<std::vector<uint16_t>> textures;
        for (const TextureSize& size : TEXTURE_SIZES) {
            // Kept to the end: the scenes after this loop still read the last one.
            textures.push_back(MakeTexture(rng, size.width, size.height));
            RenderBindTexture(textures.back().data(), size.width, size.height);
            for (int key = 0; key < 2; ++key) {
                RenderSetColorKey(0xF810, (uint8_t)key);
                for (const auto& clip : clips) {
                    r.SetClipRect(clip[0], clip[1], clip[2], clip[3]);
                    r.areaThreshold = perspective && rng.OneIn(2) ? 40000 : 0;
                    DrawRandomTriangles(clip[2] == 1 ? 20 : 60);
                }
                Fold();
            }
        }
        r.SetClipRect(0, 0, W, H);
        r.rowSkipMask = 1;
        r.rowSkipOffset = 1;
        DrawRandomTriangles(40);
        DrawLinesAndPoints();
        r.rowSkipMask = 0;
        r.rowSkipOffset = 0;
        Fold();
    }

    // Flags of the front end that make combination k: texture bound, colours,
    // normals with lighting on, depth test.
    void SetFrontState(int k, const std::vector<uint16_t>& texture, int width, int height) {
        if (k & 8)
            RenderBindTexture(texture.data(), width, height);
        else
            RenderBindTexture(nullptr, 0, 0);
        renderState.lightingEnabled = (k & 2) ? 1 : 0;
        renderState.lightDir[0] = 0x4000;
        renderState.lightDir[1] = 0x9000;
        renderState.lightDir[2] = 0xB000;
        RenderEnableDepthTest(k & 1);
    }

    // 2D: sprites, rotated sprites and coloured polygons as the 2D device
    // draws them, partly off screen.
    void DrawTwoDScene(int k) {
        RenderCullFace(0x404);
        RenderLoadIdentity();
        RenderOrtho(0, W, H, 0, -1.0f, 1.0f);
        RenderEnableDepthTest(k & 1);
        for (int i = 0; i < 30; ++i) {
            float cx = (float)rng.Range(-40, 360), cy = (float)rng.Range(-40, 280);
            float half = (float)rng.Range(1, 90) + 0.25f;
            float angle = rng.OneIn(2) ? 0.0f : (float)rng.Range(0, 6283) / 1000.0f;
            float cs = std::cos(angle) * half, sn = std::sin(angle) * half;
            const float corner[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            bool flatColor = rng.OneIn(2);
            float data[4 * 8];
            for (int c = 0; c < 4; ++c) {
                float x = cx + corner[c][0] * cs - corner[c][1] * sn;
                float y = cy + corner[c][0] * sn + corner[c][1] * cs;
                float tint = flatColor ? 0.5f : (float)rng.Range(0, 100) / 100.0f;
                float values[8] = {x, y, (corner[c][0] + 1) * 1.5f, (1 - corner[c][1]) / 2, tint, 1.0f - tint, 1, 1};
                for (int j = 0; j < 8; ++j) data[c * 8 + j] = values[j];
            }
            RenderDrawPrimitives(6, 4, data, 0, 0, 1, (k & 4) ? 1 : 0, 1);
        }
    }

    // A sphere-like mesh with tiled coordinates, stored as an object.
    int BuildMesh(int hasColors) {
        const int rings = 12, segs = 16;
        std::vector<float> data;
        auto point = [&](int ri, int si) {
            float th = 3.14159265f * (float)ri / rings, ph = 2 * 3.14159265f * (float)si / segs;
            float x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
            float v[12] = {x,
                           y,
                           z,
                           x,
                           y,
                           z,
                           (float)si / segs * 4,
                           (float)ri / rings * 2,
                           0.5f + 0.5f * x,
                           0.5f + 0.5f * y,
                           0.5f + 0.5f * z,
                           1};
            data.insert(data.end(), v, v + 12);
        };
        for (int ri = 0; ri < rings; ++ri)
            for (int si = 0; si < segs; ++si)
                for (int c : {0, 1, 2, 0, 2, 3}) point(ri + (c == 1 || c == 2), si + (c >= 2));
        int n = RenderAllocObjects(1);
        RenderBeginObject(n);
        RenderDrawPrimitives(4, (int)(data.size() / 12), data.data(), 1, 1, 1, hasColors, 1);
        RenderEndObject();
        return n;
    }

    // A strip of triangles in clip space (identity matrices) where one
    // triangle sticks out past x = w and others touch that plane exactly.
    int BuildPlaneToucher(int hasColors) {
        const float strip[6][2] = {{-0.5f, -0.5f}, {-0.5f, 0.5f}, {1.0f, -0.25f},
                                   {1.0f, 0.75f},  {1.5f, 0.0f},  {0.25f, 0.9f}};
        std::vector<float> data;
        for (int i = 0; i < 6; ++i) {
            float v[12] = {strip[i][0], strip[i][1], 0.25f * (float)i - 0.5f, 0, 0, 1, 0.3f * (float)i,
                           0.7f,        1,           0.2f * (float)i,         1, 1};
            data.insert(data.end(), v, v + 12);
        }
        int n = RenderAllocObjects(1);
        RenderBeginObject(n);
        RenderDrawPrimitives(5, 6, data.data(), 1, 1, 1, hasColors, 1);
        RenderEndObject();
        return n;
    }

    // 3D: perspective, look-at, the matrix stack, every cull mode, a floor
    // through the near plane, and the plane toucher.
    void DrawThreeDScene(int k) {
        int mesh = BuildMesh((k & 4) ? 1 : 0);
        int toucher = BuildPlaneToucher((k & 4) ? 1 : 0);
        RenderPerspective(70, 4.0f / 3.0f, 0.5f, 50);
        RenderLookAt(0.3f, 0.8f, 3.2f, 0, 0, 0, 0, 1, 0);
        RenderEnableDepthTest(k & 1);
        const int culls[3] = {0x404, 0x405, 0};
        for (int i = 0; i < 9; ++i) {
            RenderCullFace(culls[i % 3]);
            RenderPushMatrix();
            float s = 0.4f + 0.3f * (float)i;
            const float place[16] = {s,
                                     0,
                                     0.1f * (float)i,
                                     0,
                                     0,
                                     s,
                                     0,
                                     0,
                                     -0.1f * (float)i,
                                     0,
                                     s,
                                     0,
                                     (float)(i % 3) - 1.0f,
                                     (float)(i / 3) - 1.0f,
                                     1.5f - (float)i * 0.5f,
                                     1};
            RenderMultMatrix(place);
            RenderDrawObjects(mesh, 1);
            RenderPopMatrix();
        }
        const float floor[4][12] = {{-30, -1, -40, 0, 1, 0, 0, 0, 1, 1, 1, 1},
                                    {30, -1, -40, 0, 1, 0, 9, 0, 0.5f, 1, 1, 1},
                                    {30, -1, 8, 0, 1, 0, 9, 7, 1, 0.25f, 1, 1},
                                    {-30, -1, 8, 0, 1, 0, 0, 7, 1, 1, 0, 1}};
        float data[48];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 12; ++j) data[i * 12 + j] = floor[3 - i][j];
        RenderCullFace(0);
        RenderDrawPrimitives(6, 4, data, 1, 1, 1, (k & 4) ? 1 : 0, 1);
        renderState.projection = IdentityMatrix();
        RenderLoadIdentity();
        RenderDrawObjects(toucher, 1);
    }

    // A long fan around the screen's centre, its rim partly off the screen
    // at varying depths: far more vertices than the list's vertex cache has
    // entries, as a 2D polygon can have.
    void DrawLongFan(int k) {
        RenderCullFace(0x404);
        RenderLoadIdentity();
        RenderOrtho(0, W, H, 0, -1.0f, 1.0f);
        RenderEnableDepthTest(k & 1);
        const int n = 150;
        std::vector<float> data;
        for (int i = 0; i < n; ++i) {
            float a = 6.2831853f * (float)i / (float)(n - 1);
            float radius = i == 0 ? 0.0f : (float)rng.Range(30, 200);
            float x = 160 + radius * std::cos(a), y = 120 - radius * std::sin(a);
            float tint = (float)rng.Range(0, 100) / 100.0f;
            float v[12] = {x, y, (float)rng.Range(-90, 90) / 100.0f, 0, 0, 1, x / 40, y / 30, tint, 1 - tint, 0.5f, 1};
            data.insert(data.end(), v, v + 12);
        }
        RenderDrawPrimitives(6, n, data.data(), 1, 1, 1, (k & 4) ? 1 : 0, 1);
    }

    // A sphere-like mesh whose triangles share their vertices and come in a
    // shuffled order, so that the indices of one triangle lie far apart;
    // drawn several times, turned and in every cull mode.
    void DrawShuffledMesh(int k) {
        const int rings = 10, segs = 14;
        RenderObject mesh;
        auto at = [](int ri, int si) { return ri * (segs + 1) + si; };
        for (int ri = 0; ri <= rings; ++ri)
            for (int si = 0; si <= segs; ++si) {
                float th = 3.14159265f * (float)ri / rings, ph = 2 * 3.14159265f * (float)si / segs;
                float x = std::sin(th) * std::cos(ph), y = std::cos(th), z = std::sin(th) * std::sin(ph);
                FixedVertex v;
                v.x = v.nx = FloatToFixed(x);
                v.y = v.ny = FloatToFixed(y);
                v.z = v.nz = FloatToFixed(z);
                v.r = rng.Range(0, 0x10000);
                v.g = rng.Range(0, 0x10000);
                v.b = rng.Range(0, 0x10000);
                v.u = FloatToFixed((float)si / segs * 3);
                v.v = FloatToFixed((float)ri / rings * 2);
                ASSERT_TRUE(mesh.vertexList.Append(v));
            }
        std::vector<int32_t> triangles;
        for (int ri = 0; ri < rings; ++ri)
            for (int si = 0; si < segs; ++si) {
                int32_t quad[6] = {at(ri, si), at(ri + 1, si),     at(ri + 1, si + 1),
                                   at(ri, si), at(ri + 1, si + 1), at(ri, si + 1)};
                triangles.insert(triangles.end(), quad, quad + 6);
            }
        for (size_t t = triangles.size() / 3; t > 1; --t) {
            size_t other = rng.Next() % t;
            for (int c = 0; c < 3; ++c) std::swap(triangles[3 * (t - 1) + c], triangles[3 * other + c]);
        }
        for (int32_t i : triangles) ASSERT_TRUE(mesh.indexList.Append(i));
        mesh.hasTexCoords = 1;
        mesh.hasColors = (k & 4) ? 1 : 0;
        mesh.hasNormals = 1;
        RenderPerspective(70, 4.0f / 3.0f, 0.5f, 50);
        RenderLookAt(0.3f, -0.4f, 2.6f, 0, 0, 0, 0, 1, 0);
        RenderEnableDepthTest(k & 1);
        const int culls[3] = {0x404, 0x405, 0};
        for (int i = 0; i < 6; ++i) {
            RenderCullFace(culls[i % 3]);
            RenderPushMatrix();
            // Scaled, turned about y and moved: column-major.
            float s = 0.5f + 0.35f * (float)i, c = std::cos((float)i), n = std::sin((float)i);
            float place[16] = {};
            place[0] = place[10] = s * c;
            place[2] = s * n;
            place[8] = -s * n;
            place[5] = s;
            place[12] = (float)(i % 3) - 1.0f;
            place[13] = (float)(i / 3) - 0.5f;
            place[14] = 1.0f - (float)i * 0.4f;
            place[15] = 1;
            RenderMultMatrix(place);
            mesh.Draw();
            RenderPopMatrix();
        }
    }

    // Two front-end scenes in every combination k, each drawn from the same
    // state, from random numbers seeded by `seed` + k, and folded on its own;
    // the checksums compared with `expected`.
    template <class First, class Second>
    void CheckFrontEndScenes(const uint64_t* expected, uint64_t seed, First first, Second second) {
        for (int k = 0; k < SHADER_COMBINATION_COUNT; ++k) {
            rng.state = seed + (uint64_t)k;
            hash = FNV_START;
            std::vector<uint16_t> texture = MakeTexture(rng, 32, 16);
            InitRenderStatics();
            RenderAttachFrame(color.data(), depth.data(), W, H);
            RenderViewport(0, 0, W, H);
            Clear(0x0841, 0xFFFF);
            SetFrontState(k, texture, 32, 16);
            first(k);
            Fold();
            SetFrontState(k, texture, 32, 16);
            second(k);
            Fold();
            EXPECT_EQ(hash, expected[k]) << "combination " << k << ": 0x" << std::hex << hash;
        }
    }
};

// Drawn straight into the rasterizer: random triangles, lines and points.
TEST_F(SceneChecksum, RasterizerScenesInEveryCombination) {
    static const uint64_t EXPECTED[2][SHADER_COMBINATION_COUNT] = {
        {
            0x6a685b3cac76441eull,
            0xc26e988334732afull,
            0x1b6d5b6ea522c5c4ull,
            0xb93a62b7f0a26a59ull,
            0xe77c3b2e5e4019dbull,
            0x3b38720dea8d29f5ull,
            0x5ccade134dd51b99ull,
            0x6a30948743380909ull,
            0xf1f5f777b1cd7528ull,
            0xe494c779ccab060aull,
            0xf5008f2c8cbbcc7eull,
            0x1b4f62f57da0dafaull,
            0x2108279823493193ull,
            0x7e09d15e83f300f0ull,
            0xfccce43f73580b59ull,
            0x5123651a4a9860d3ull,
        },
        {
            0x71c8e1672a7eec39ull,
            0x6ac4ab29be76a43full,
            0x1cf6a2019c034b7cull,
            0x107391944b71425eull,
            0xbe094ac6f1cb861aull,
            0x27d9371f005d5a72ull,
            0xadf94c3ae70cc000ull,
            0x454a6752bcc40b0dull,
            0xef44d878c7c953d8ull,
            0xaf521fae43be0ea5ull,
            0x7988fd27f33ad8e2ull,
            0xafec6c68d341ec7ull,
            0x38c3d4a55a7a02a8ull,
            0x48bf48276f8008edull,
            0x9f94a99521ff9525ull,
            0x4c642d2b4a6e05aeull,
        },
    };
    for (int perspective = 0; perspective < 2; ++perspective) {
        for (int k = 0; k < SHADER_COMBINATION_COUNT; ++k) {
            rng.state = 1000 + k;
            hash = FNV_START;
            Clear(0x0841, 0xFFFF);
            DrawRasterScenes(k, perspective != 0);
            EXPECT_EQ(hash, EXPECTED[perspective][k])
                << "combination " << k << (perspective ? " perspective" : " affine") << ": 0x" << std::hex << hash;
        }
    }
}

// Through the front end, as the 2D and 3D devices draw.
TEST_F(SceneChecksum, FrontEndScenesInEveryCombination) {
    static const uint64_t EXPECTED[SHADER_COMBINATION_COUNT] = {
        0xda38f7d65a4c1bedull, 0xef32c6750a4de7bcull, 0x1e34e8093c5ec1b9ull, 0x74addcf5be4c6a47ull,
        0xd230baf78f3146e3ull, 0x64f35ac64b016251ull, 0xfa597a83caea7d99ull, 0xde2c2c628e757242ull,
        0x9d02a024f46ce844ull, 0x3bbc7daddb5ae01dull, 0xf9a10d9e850adf1eull, 0xa5c9efefe80f9016ull,
        0x81e2baff9871d7a5ull, 0x7244582f25467073ull, 0xc9c5ba3bdc0fac01ull, 0x64229264c9243605ull,
    };
    CheckFrontEndScenes(
        EXPECTED, 2000, [this](int k) { DrawTwoDScene(k); }, [this](int k) { DrawThreeDScene(k); });
}

// Lists longer than the vertex cache of the list path: a long fan and a mesh
// of shared vertices in shuffled order.
TEST_F(SceneChecksum, LongListsInEveryCombination) {
    static const uint64_t EXPECTED[SHADER_COMBINATION_COUNT] = {
        0x653c3c20729d63e2ull, 0xb61a0d93793a96c3ull, 0xbf24e83c48f11fffull, 0x201730372a844869ull,
        0xba49f3a8bb769806ull, 0xc34f6cad8a7250f4ull, 0x283eb6d11d7ddbd7ull, 0x95201f4578dd8e27ull,
        0x1031eca10edbe65cull, 0xc6ea094a453f0bf5ull, 0xc3047c3b7c8e47caull, 0x9965b1a2fd64e58dull,
        0x1950c95739d4539eull, 0xdd0424742ea0a9aaull, 0x68c24e27ce127034ull, 0x6a84ec96fd532febull,
    };
    CheckFrontEndScenes(
        EXPECTED, 3000, [this](int k) { DrawLongFan(k); }, [this](int k) { DrawShuffledMesh(k); });
}
