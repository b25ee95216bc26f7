// The 3D device: construction, projection and camera, cull modes, the depth
// clear, the transform stack, the builder and drawing.
#include "scene3d/spectrel3d.h"

#include <cmath>
#include <cstring>

#include "device3d_fixture.h"
#include "renderer/fixed_math.h"
#include "renderer/render.h"

namespace {

bool Identity(const float m[16]) {
    for (int i = 0; i < 16; ++i)
        if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
    return true;
}

TEST(Spectrel3DMade, WithTheTwoDDeviceAndEmptySlots) {
    OpenGLSpectrel* device2D = reinterpret_cast<OpenGLSpectrel*>(0x1000);  // stored, never used here
    Spectrel3D* device = new Spectrel3D(device2D);
    EXPECT_EQ(device->device2D, device2D);
    EXPECT_EQ(device->normalsMode, 2);
    EXPECT_EQ(device->currentLevel, 0);
    EXPECT_TRUE(Identity(device->transformLevels[0].composite));
    ASSERT_EQ(device->slots.count, OBJECT_SLOT_COUNT);
    EXPECT_EQ(device->slots.capacity, 4224);  // 128 x (4096 / 128 + 1)
    for (int i = 0; i < OBJECT_SLOT_COUNT; ++i) {
        const ObjectSlot& slot = device->slots.data[i];
        ASSERT_EQ(slot.multiPart, 0);
        ASSERT_EQ(slot.parts.count, 0);
        ASSERT_EQ(slot.parts.data, nullptr);  // no memory until the slot is used
        ASSERT_EQ(slot.textureCount, 0);
    }
    EXPECT_EQ(buildObjectIndex, -1);
    delete device;
}

using Device = Device3D;

TEST_F(Device, PerspectiveTakesTheViewportsShape) {
    device3D->PushLevel();
    device3D->PushLevel();
    device3D->SetCameraUp(1, 0, 0);
    device->SelectTexture(3);
    device3D->SetPerspective(1, 100, 60);
    const float aspect = 320.0f / 240.0f;
    EXPECT_EQ(aspect, 1.3333334f);
    const FixedMatrix expected =
        BuildPerspectiveMatrix(FloatToFixed(60), FloatToFixed(aspect), FloatToFixed(1), FloatToFixed(100));
    EXPECT_EQ(std::memcmp(&renderState.projection, &expected, sizeof expected), 0);
    EXPECT_EQ(renderState.depthTestEnabled, 1);
    EXPECT_EQ(renderState.geometry.cullMode, 0);
    EXPECT_EQ(currentTexture, -1);
    EXPECT_EQ(device3D->currentLevel, 0);
    EXPECT_TRUE(Identity(device3D->transformLevels[0].composite));
    EXPECT_EQ(device3D->cameraUp[0], 0.0f);
    EXPECT_EQ(device3D->cameraUp[1], 1.0f);

    // Without a viewport there is no shape: a square.
    device->viewportHeight = 0;
    device3D->SetPerspective(1, 100, 60);
    const FixedMatrix square = BuildPerspectiveMatrix(FloatToFixed(60), 0x10000, FloatToFixed(1), FloatToFixed(100));
    EXPECT_EQ(std::memcmp(&renderState.projection, &square, sizeof square), 0);
}

TEST_F(Device, CameraUsesTheUpVector) {
    device3D->SetPerspective(1, 100, 60);
    RenderLookAt(1, 2, 3, 0, 0, 0, 0, 1, 0);
    const FixedMatrix upY = renderState.modelview[renderState.matrixTop];
    RenderLookAt(1, 2, 3, 0, 0, 0, 1, 0, 0);
    const FixedMatrix upX = renderState.modelview[renderState.matrixTop];
    RenderLoadIdentity();
    device3D->PushLevel();
    EXPECT_EQ(device3D->SetCamera(1, 2, 3, 0, 0, 0), 1);
    EXPECT_EQ(std::memcmp(&renderState.modelview[renderState.matrixTop], &upY, sizeof upY), 0);
    EXPECT_EQ(device3D->currentLevel, 0);
    device3D->SetCameraUp(1, 0, 0);
    device3D->SetCamera(1, 2, 3, 0, 0, 0);
    EXPECT_EQ(std::memcmp(&renderState.modelview[renderState.matrixTop], &upX, sizeof upX), 0);
}

TEST_F(Device, CullModes) {
    struct Case {
        int mode;
        int cull;  // the front end's cull mode afterwards
    } cases[] = {{1, 1}, {2, 1}, {-1, 2}, {7, 2}, {0, 0}, {-2, 0}};
    for (const Case& c : cases) {
        device3D->SetCullMode(c.mode);
        EXPECT_EQ(renderState.geometry.cullMode, c.cull) << c.mode;
    }
}

// The clear fills with the far value: afterwards everything in view draws.
TEST_F(Device, DepthClearLetsEveryFragmentPass) {
    std::memset(screenSurface.depth, 0, 320 * 240 * 2);
    BuildSquare(1, 0, 0x0000FF);
    LookAtOrigin();
    device3D->DrawObject(1, 0);
    EXPECT_EQ(Count(RED565), 0);
    device3D->ClearDepthBuffer();
    for (int i = 0; i < 320 * 240; ++i) ASSERT_EQ(screenSurface.depth[i], 0xFFFF);
    device3D->DrawObject(1, 0);
    EXPECT_GT(Count(RED565), 1000);
    EXPECT_EQ(screenSurface.back[120 * 320 + 160], RED565);
}

// Transform stack ----------------------------------------------------------

const float* Composite() {
    device3D->ComputeObjectTransform();
    return device3D->transformLevels[device3D->currentLevel].composite;
}

// The composite applied to a point.
void Apply(const float m[16], const float p[3], float out[3]) {
    for (int i = 0; i < 3; ++i) out[i] = m[i] * p[0] + m[4 + i] * p[1] + m[8 + i] * p[2] + m[12 + i];
}

TEST_F(Device, RotationsAboutTheAxes) {
    const float sn = std::sin(90 * DEGREES_TO_RADIANS), cs = std::cos(90 * DEGREES_TO_RADIANS);
    struct Case {
        float x, y, z;
        std::vector<std::pair<int, float>> elements;  // elements besides the identity's
    } cases[] = {
        {0, 0, 1, {{0, cs}, {1, sn}, {4, -sn}, {5, cs}}},
        {0, 0, 2, {{0, cs}, {1, sn}, {4, -sn}, {5, cs}}},  // the length does not matter
        {0, 0, -2, {{0, cs}, {1, -sn}, {4, sn}, {5, cs}}},
        {3, 0, 0, {{5, cs}, {6, sn}, {9, -sn}, {10, cs}}},
        {-1, 0, 0, {{5, cs}, {6, -sn}, {9, sn}, {10, cs}}},
        {0, 0.5f, 0, {{0, cs}, {2, -sn}, {8, sn}, {10, cs}}},
        {0, -1, 0, {{0, cs}, {2, sn}, {8, -sn}, {10, cs}}},
    };
    for (const Case& c : cases) {
        device3D->ResetLevelZero();
        device3D->AddLevelRotation(90, c.x, c.y, c.z);
        float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        for (auto [i, v] : c.elements) expected[i] = v;
        EXPECT_EQ(std::memcmp(Composite(), expected, sizeof expected), 0) << c.x << " " << c.y << " " << c.z;
    }
}

TEST_F(Device, RotationAboutAnyAxisIsCounterClockwise) {
    device3D->ResetLevelZero();
    device3D->AddLevelRotation(120, 1, 1, 1);  // cycles the axes: x -> y -> z -> x
    const float x[3] = {1, 0, 0};
    float out[3];
    Apply(Composite(), x, out);
    EXPECT_NEAR(out[0], 0.0f, 1e-6f);
    EXPECT_NEAR(out[1], 1.0f, 1e-6f);
    EXPECT_NEAR(out[2], 0.0f, 1e-6f);
    // No axis, or one of length 0.0001 or less: no rotation, the rest applies.
    for (float tiny : {0.0f, 5e-5f}) {
        device3D->SetLevelTranslation(1, 2, 3);
        device3D->AddLevelRotation(90, tiny, tiny, 0);
        const float* m = Composite();
        EXPECT_EQ(m[0], 1.0f);
        EXPECT_EQ(m[1], 0.0f);
        EXPECT_EQ(m[13], 2.0f);
    }
}

TEST_F(Device, LevelOrderScaleRotationTranslationMatrices) {
    device3D->SetLevelScaling(2, 1, 1);
    device3D->SetLevelTranslation(5, 0, 0);  // keeps the scale
    device3D->AddLevelRotation(90, 0, 0, 1);
    const float point[3] = {1, 0, 0};
    float out[3];
    Apply(Composite(), point, out);  // scaled to (2,0,0), turned to (0,2,0), moved
    EXPECT_NEAR(out[0], 5.0f, 1e-6f);
    EXPECT_NEAR(out[1], 2.0f, 1e-6f);

    // Appended matrices act after the level's own transform, the last first.
    device3D->ResetLevelZero();
    float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    device3D->AppendLevelMatrix(move);
    device3D->AppendLevelMatrix(scale);
    Apply(Composite(), point, out);
    EXPECT_EQ(out[0], 3.0f);

    // A translation of 0 and a scale of 1 leave the level the identity.
    device3D->SetLevelScaling(1, 1, 1);
    device3D->SetLevelTranslation(0, 0, 0);
    EXPECT_TRUE(Identity(Composite()));
    // A translation drops the rotations before it.
    device3D->AddLevelRotation(90, 0, 0, 1);
    device3D->SetLevelTranslation(0, 0, 0);
    EXPECT_EQ(device3D->transformLevels[0].rotationCount, 0);
    EXPECT_TRUE(Identity(Composite()));
}

// A rotation added after a computed level is composed onto that result,
// the level's whole transform applied once more.
TEST_F(Device, RotationsAfterAComputeCompose) {
    device3D->AddLevelRotation(30, 0, 0, 1);
    const float* m = Composite();
    EXPECT_NEAR(std::atan2(m[1], m[0]), 30 * DEGREES_TO_RADIANS, 1e-6);
    device3D->AddLevelRotation(30, 0, 0, 1);
    m = Composite();  // 30, then 30 + 30 more
    EXPECT_NEAR(std::atan2(m[1], m[0]), 90 * DEGREES_TO_RADIANS, 1e-6);
    // At most 16 rotations and 16 matrices: the rest are dropped.
    device3D->ResetLevelZero();
    for (int i = 0; i < 17; ++i) device3D->AddLevelRotation(i < 16 ? 5 : 90, 0, 0, 1);
    m = Composite();
    EXPECT_NEAR(std::atan2(m[1], m[0]), 80 * DEGREES_TO_RADIANS, 1e-5);
    float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1};
    device3D->ResetLevelZero();
    for (int i = 0; i < 20; ++i) device3D->AppendLevelMatrix(move);
    EXPECT_EQ(device3D->transformLevels[0].matrixCount, MAX_LEVEL_MATRICES);
    EXPECT_EQ(Composite()[12], 16.0f);
}

TEST_F(Device, PushAndPop) {
    device3D->SetLevelTranslation(1, 2, 3);
    device3D->PushLevel();
    EXPECT_EQ(device3D->currentLevel, 1);
    const TransformLevel& level = device3D->transformLevels[1];
    EXPECT_EQ(level.valid, 1);
    EXPECT_EQ(level.composite[12], 1.0f);  // the level below's result
    device3D->SetLevelTranslation(10, 0, 0);
    EXPECT_EQ(Composite()[12], 11.0f);
    device3D->PopLevel();
    EXPECT_EQ(Composite()[12], 1.0f);
    device3D->PopLevel();  // at level 0: reset
    EXPECT_TRUE(Identity(Composite()));
    device3D->PopLevel();
    EXPECT_EQ(device3D->currentLevel, 0);

    // The stack has 16 levels: pushes past the top change nothing.
    for (int i = 0; i < 40; ++i) device3D->PushLevel();
    EXPECT_EQ(device3D->currentLevel, TRANSFORM_LEVEL_COUNT - 1);
    device3D->SetLevelTranslation(0, 7, 0);
    device3D->PushLevel();
    EXPECT_EQ(Composite()[13], 7.0f);
    device3D->PopLevel();
    EXPECT_EQ(device3D->currentLevel, TRANSFORM_LEVEL_COUNT - 2);
}

// Builder ------------------------------------------------------------------

const MeshObjectX& Part(int slot, int part = 0) { return device3D->slots[slot].parts[part]; }

TEST_F(Device, BuilderEdgeCases) {
    // A strip of three: four build vertices with the marker, one triangle.
    device3D->StartObject(7, 1);
    EXPECT_EQ(buildObjectIndex, 7);
    device3D->AddObjectVertex(0, 0, 0, 0, 0, 0x0000FF);
    device3D->AddObjectVertex(1, 0, 0, 0, 0, 0xFFFFFFFF);
    EXPECT_EQ(Part(7).frames[0].buildVertices[1].r, 1.0f);
    EXPECT_EQ(Part(7).frames[0].buildVertices[1].g, 0.0f);
    EXPECT_EQ(Part(7).frames[0].buildVertices[2].g, 1.0f);  // a marker value: white
    device3D->AddObjectVertex(0, 1, 0, 0, 0, 0x0000FF);
    device3D->FinishObject();
    EXPECT_EQ(buildObjectIndex, -1);
    EXPECT_EQ(device3D->slots[7].multiPart, 0);
    ASSERT_EQ(device3D->slots[7].parts.count, 1);
    EXPECT_EQ(Part(7).frames[0].packed.count, 4);
    // The white vertex carries the list marker's value: the strip of
    // three becomes a list of one vertex after it, so no triangle.
    EXPECT_EQ(Part(7).frames[0].triangles.count, 0);

    struct Case {
        int vertices;
        int packed;     // -1: the part is emptied
        int triangles;
    } cases[] = {{3, 4, 1}, {2, 3, 0}, {1, -1, 0}, {0, -1, 0}, {5, 6, 3}};
    for (const Case& c : cases) {
        device3D->StartObject(8, 1);
        for (int i = 0; i < c.vertices; ++i) device3D->AddObjectVertex(i % 2, i / 2, 0, 0, 0, 0x00FF00);
        device3D->FinishObject();
        ASSERT_EQ(device3D->slots[8].parts.count, 1);
        if (c.packed < 0) {
            EXPECT_EQ(Part(8).frames.count, 0) << c.vertices;
            continue;
        }
        EXPECT_EQ(Part(8).frames[0].packed.count, c.packed) << c.vertices;
        EXPECT_EQ(Part(8).frames[0].triangles.count, 3 * c.triangles) << c.vertices;
    }
    // A second finish does nothing.
    device3D->FinishObject();
    EXPECT_EQ(Part(8).frames[0].packed.count, 6);
}

TEST_F(Device, GroupsAndNormalModes) {
    device3D->StartObject(2, 0);
    device3D->NewObjectGroup(5);
    device3D->NewObjectGroup(2);
    const GrowArray<RenderVertex>& build = Part(2).frames[0].buildVertices;
    EXPECT_EQ(build[0].colour, MARKER_LIST);
    EXPECT_EQ(build[1].colour, MARKER_STRIP);
    EXPECT_EQ(build[2].colour, MARKER_FAN);
    EXPECT_EQ(build[2].r, 1.0f);

    // Mode 0: every normal is the zero normal's entry; modes 1 and 2 compute them.
    for (int mode : {0, 1, 2}) {
        device3D->normalsMode = mode;
        device3D->StartObject(2, 1);
        device3D->AddObjectVertex(0, 0, 0, 0, 0, 0xFFFFFF);
        device3D->AddObjectVertex(1, 0, 0, 0, 0, 0xFFFFFF);
        device3D->AddObjectVertex(0, 1, 0, 0, 0, 0xFFFFFF);
        device3D->FinishObject();
        const MeshObjectX& part = Part(2);
        EXPECT_EQ(part.frames[0].packed[1].normalIndex, mode == 0 ? 0 : 84) << mode;
        EXPECT_EQ(part.normalsValid, mode == 0 ? 0 : 1);
        EXPECT_EQ(part.frames[0].triangles.count, 3);
        EXPECT_GT(part.frames[0].boundRadius, 0.0f);
    }
}

// Rebuilding or reloading a slot reuses its render objects; the front
// end's table does not grow with every rebuild.
TEST_F(Device, RebuildingDoesNotGrowTheRenderTable) {
    BuildSquare(4, 0, 0xFF0000);
    const int table = renderState.objects.count;
    const int object = Part(4).renderIds[0];
    for (int i = 0; i < 10; ++i) BuildSquare(4, static_cast<float>(i), 0xFF0000);
    EXPECT_EQ(renderState.objects.count, table);
    EXPECT_EQ(Part(4).renderIds[0], object);
}

TEST_F(Device, NumbersOutsideTheTablesDoNothing) {
    for (int slot : {-1, OBJECT_SLOT_COUNT, 1 << 30}) {
        device3D->StartObject(slot, 1);
        EXPECT_EQ(buildObjectIndex, -1);
        device3D->AddObjectVertex(0, 0, 0, 0, 0, 0);
        device3D->FinishObject();
        device3D->DrawObject(slot, 0);
        EXPECT_EQ(device3D->LoadObject("x.qvx", slot), 0);
        EXPECT_EQ(device3D->SaveObject(TempPath("never.qvx").c_str(), slot), 0);
    }
    BuildSquare(1, 0, 0x0000FF);
    LookAtOrigin();
    for (int frame : {-1, 1, 1000}) device3D->DrawObject(1, frame);
    EXPECT_EQ(Count(RED565), 0);
    device3D->DrawObject(1, 0);
    EXPECT_GT(Count(RED565), 0);
    // An empty slot draws and saves nothing.
    EXPECT_EQ(device3D->SaveObject(TempPath("never.qvx").c_str(), 99), 0);
    EXPECT_EQ(ReadFile(TempPath("never.qvx")), "");
}

// A load into the slot being built takes its part or frame away: the
// builder's calls then do nothing until the next start.
TEST_F(Device, BuildingIntoASlotThatWasLoadedMeanwhile) {
    device3D->StartObject(3, 1);
    const std::string missing = TempPath("missing.qvx");
    EXPECT_EQ(Printed([&] { EXPECT_EQ(device3D->LoadObject(missing.c_str(), 3), 0); }).find("# read"),
              std::string::npos);
    EXPECT_EQ(buildObjectIndex, 3);
    device3D->NewObjectGroup(1);
    for (int i = 0; i < 5; ++i) device3D->AddObjectVertex(i, 0, 0, 0, 0, 0);
    device3D->FinishObject();
    EXPECT_EQ(buildObjectIndex, -1);
    ASSERT_EQ(device3D->slots[3].parts.count, 1);
    EXPECT_EQ(Part(3).frames.count, 0);
}

TEST_F(Device, SceneSlotsDrawEveryPartSingleMeshesTheFirst) {
    BuildSquare(1, 0, 0x0000FF);
    // Make slot 1 a two-part object by hand: part 1 a green square nearer.
    ObjectSlot& slot = device3D->slots[1];
    MeshObjectX near = slot.parts[0];
    slot.parts.Append(near);
    MeshObjectX& second = slot.parts[1];
    second.colours[1] = 0x00FF00;
    second.frames[0].quantOrigin[0] += 120;  // moved along x
    second.renderFirst = -1;
    second.BuildRenderLists();
    LookAtOrigin();
    device->SelectTexture(5);
    device3D->DrawObject(1, 0);
    EXPECT_GT(Count(RED565), 0);
    EXPECT_EQ(Count(GREEN565), 0);  // a single mesh: part 0 only
    EXPECT_EQ(currentTexture, 5);   // and the selection untouched

    slot.multiPart = 1;
    device3D->DrawObject(1, 0);
    EXPECT_GT(Count(GREEN565), 0);
    EXPECT_EQ(currentTexture, -1);  // a scene without textures: none
    slot.textureCount = 2;
    device->SelectTexture(5);
    device3D->DrawObject(1, 0);
    EXPECT_EQ(currentTexture, 5);
}

}  // namespace
