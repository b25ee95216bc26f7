// The 3D commands: conversions of generated code's numbers, the texture
// selection and cull mode they keep, and the commands without an effect.
#include "scene3d/commands3d.h"

#include <cmath>

#include "device3d_fixture.h"
#include "tests/support/program_end_expect.h"

namespace {

using Commands = Device3D;

// Each case pairs a number with the saved mode (its sign: 0.2 gives 1, -7 gives -1) and the
// applied cull value, where mode -1 applies 2; NaN and negative zero give 0, and 1e300 counts as
// any positive number.
TEST_F(Commands, CullModeFromAnyNumber) {
    struct Case {
        double n;
        int mode, cull;
    } cases[] = {{0.2, 1, 1}, {-7, -1, 2}, {0, 0, 0}, {1e300, 1, 1}, {NAN, 0, 0}, {-0.0, 0, 0}};
    for (const Case& c : cases) {
        SetCullMode3D(c.n);
        EXPECT_EQ(savedCullMode, c.mode) << c.n;
        EXPECT_EQ(renderState.geometry.cullMode, c.cull) << c.n;
    }
    // The 3D sprite command turns front faces off for itself only.
    SetCullMode3D(1);
    // After the sprite is drawn, the render state again holds 1, the value mode 1 set before it.
    DrawSprite3DCommand(70000, 1, 2, 3, 4);
    EXPECT_EQ(renderState.geometry.cullMode, 1);
}

// The mode is the integer remainder by 3 keeping the sign: 5 gives 2, -5 gives -2, 1.9 truncates
// to 1, NaN gives 0, and 1e10 first saturates to the largest int, whose remainder is 1.
TEST_F(Commands, NormalsModeKeepsTheRemainder) {
    struct Case {
        double n;
        int mode;
    } cases[] = {{5, 2}, {-1, -1}, {-5, -2}, {3, 0}, {1.9, 1}, {NAN, 0}, {1e10, 2147483647 % 3}};
    for (const Case& c : cases) {
        SetNormalsMode3D(c.n);
        EXPECT_EQ(device3D->normalsMode, c.mode) << c.n;
    }
}

// Entering 3D clears the texture selection to -1, turns a cull mode of -1 back to 0, enables the
// depth test and returns to level 0 although a level was pushed.
TEST_F(Commands, EnteringThreeDimensions) {
    SelectTexture3D(4, 7);
    EXPECT_EQ(textureSelection.image, 4);
    EXPECT_EQ(textureSelection.second, 7);
    EXPECT_EQ(currentTexture, 4);
    SetCullMode3D(-1);
    device3D->PushLevel();
    EnterMode3D(1, 100, 60);
    EXPECT_EQ(textureSelection.image, -1);
    EXPECT_EQ(textureSelection.second, -1);
    EXPECT_EQ(currentTexture, -1);
    EXPECT_EQ(savedCullMode, 0);
    EXPECT_EQ(renderState.geometry.cullMode, 0);
    EXPECT_EQ(renderState.depthTestEnabled, 1);
    EXPECT_EQ(device3D->currentLevel, 0);

    // Truncation toward zero (3.9 gives 3); NaN gives 0 and -1e20 saturates to the lowest int.
    SetTextureMode3D(3.9);
    EXPECT_EQ(textureSelection.mode, 3);
    SetTextureMode3D(NAN);
    EXPECT_EQ(textureSelection.mode, 0);
    SetTextureMode3D(-1e20);
    EXPECT_EQ(textureSelection.mode, -2147483647 - 1);

    // Drawing selects the stored image again, whatever was bound meanwhile.
    SelectTexture3D(9, 0);
    // Binding texture 2 on the device directly does not change the stored selection, so each draw
    // binds 9 again.
    device->SelectTexture(2);
    DrawObject3D(1, 0);
    EXPECT_EQ(currentTexture, 9);
    device->SelectTexture(2);
    DrawObjectEx3D(1, 0, 5, 0.5, 1);
    EXPECT_EQ(currentTexture, 9);

    // The reset restores the full 320-pixel width whatever viewport was set before.
    device->SetViewport(10, 10, 50, 50);
    ResetViewport3D();
    EXPECT_EQ(device->viewportWidth, 320);
}

TEST_F(Commands, TransformCommands) {
    PushTransform();
    SetTranslation3D(1, 2, 3);
    SetScaling3D(2, 2, 2);
    AddRotation(90, 0, 0, 1);
    // Everything set between the push and the pop is dropped, so the composite is the identity:
    // indices 0, 5, 10 and 15 hold 1.
    PopTransform();
    device3D->ComputeObjectTransform();
    const float* m = device3D->transformLevels[0].composite;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m[i], i % 5 == 0 ? 1.0f : 0.0f);  // the parent, unchanged

    NumberArray array;
    // Flat arrays of 15 and 17 numbers, and then a 4 by 4 array, are each refused; the matrix
    // count stays 0 until a flat array of 16 is given.
    for (double sizes : {15.0, 17.0}) {
        array.Dimension(sizes);
        MultMatrix3D(array);
    }
    array.Dimension(4, 4);
    MultMatrix3D(array);
    EXPECT_EQ(device3D->transformLevels[0].matrixCount, 0);
    array.Dimension(16);
    for (int i = 0; i < 16; ++i) *array.At(i) = i % 5 == 0 ? 1 : 0;
    *array.At(12) = 1e300;  // beyond the float range: an infinity
    MultMatrix3D(array);
    ASSERT_EQ(device3D->transformLevels[0].matrixCount, 1);
    // The one stored matrix keeps the infinity at index 12.
    EXPECT_EQ(device3D->transformLevels[0].matrices[0][12], INFINITY);
}

TEST_F(Commands, BuildingAndDrawingThroughTheCommands) {
    // The slot number is truncated: 20.7 builds into slot 20.
    StartObject3D(20.7);
    EXPECT_EQ(buildObjectIndex, 20);
    AddVertex3D(-1, -1, 0, 0, 0, 0x0000FF);
    AddVertex3D(1, -1, 0, 1, 0, 0x0000FF);
    AddVertex3D(-1, 1, 0, 0, 1, -5);  // a negative colour is black
    NewStrip3D();
    AddVertex3D(NAN, INFINITY, 1e300, 0, 0, 1e12);  // saturated: the list marker's value
    FinishObject3D();
    const MeshObjectX& part = device3D->slots[20].parts[0];
    // One colour is kept per added vertex, the one after the new strip included.
    ASSERT_EQ(part.colours.count, 4);
    EXPECT_EQ(part.colours[2], 0u);
    EXPECT_EQ(part.colours[3], MARKER_LIST);
    EXPECT_EQ(part.frames[0].triangles.count, 3);

    EnterMode3D(1, 100, 60);
    SetCamera3D(0, 0, 5, 0, 0, 0);
    DrawObject3D(20, 0);
    // Red fading to black at the third corner.
    EXPECT_GT(320 * 240 - Count(0), 1000);
    // Row 155, column 160, in 565 format: red is the top five bits and must be at least 25 of 31,
    // while green and blue, the low eleven bits, are zero.
    const uint16_t nearRedCorners = screenSurface.back[(120 + 35) * 320 + 160];
    EXPECT_GE(nearRedCorners >> 11, 25);
    EXPECT_EQ(nearRedCorners & 0x7FF, 0);
}

TEST_F(Commands, CommandsWithoutAnEffect) {
    const struct {
        double v;
        int byte;
    } bytes[] = {{0.5, 127}, {1.0, 255},     {2.0, 254},       {0, 0},     {-1, 0},    {NAN, 0},
                 {1e12, 255}, {0.999, 254}, {INFINITY, 255}, {-INFINITY, 0}, {-1e300, 0}, {1e300, 255}};
    // 0.5 gives 127 and 0.999 gives 254, so the value times 255 is truncated; NaN and negative
    // numbers give 0, and infinity gives 255.
    for (const auto& b : bytes) EXPECT_EQ(ByteTableEntry(b.v), b.byte) << b.v;
    NumberArray table;
    table.Dimension(3, 2);
    SetByteTable3D(table);  // a two-dimensional array: its first dimension
    EXPECT_EQ(EchoNumber3D(-2.5), -2.5);
    EXPECT_EQ(TextPairStub3D(4, EngineString("a"), EngineString("b")), 0.0);
    EXPECT_STREQ(EchoText3D(EngineString("text")).Chars(), "text");

    // The whole screen is compared before and after, so none of these commands may draw anything.
    const std::vector<uint16_t> before = Snapshot();
    SetValuePair3D(1, 2);
    SetIndexedColor3D(3, 0xFF);
    SetIndexedColorParams3D(1, 2, 3, 4, 5, 6, 7, 8, 9);
    SetVector3D(1, 2, 3);
    SetColorParams3D(1, 2, 3, 4);
    SetSwitch3D(1);
    DrawText3DCommand(EngineString("hello"), 1, 2, 3, 4);
    DrawLine3DCommand(0, 0, 0, 1, 1, 1, 2, 0xFFFFFF);
    DrawPoint3DCommand(0, 0, 0, 3, 0xFFFFFF);
    ClearDepth3D();
    EXPECT_EQ(Snapshot(), before);
}

TEST(CommandsEnd, AnEmptyByteTableEndsTheProgram) {
    NumberArray empty;
    // Setting a byte table from an array with no elements ends the program with code 9.
    EXPECT_PROGRAM_END(SetByteTable3D(empty), 9);
}

// Without a device (before the start-up) every command does nothing.
TEST(CommandsWithoutDevices, DoNothing) {
    // The test passes as long as every call returns; nothing is drawn or stored without a device
    // to check.
    ASSERT_EQ(device3D, nullptr);
    EnterMode3D(1, 2, 3);
    SetCamera3D(0, 0, 1, 0, 0, 0);
    StartObject3D(1);
    AddVertex3D(0, 0, 0, 0, 0, 0);
    FinishObject3D();
    DrawObject3D(1, 0);
    PushTransform();
    SetCullMode3D(1);
    ClearDepth3D();
    EngineString name("whatever.qvx");
    LoadObjectCommand(name, 1);
    SaveObjectCommand(name, 1);
    SUCCEED();
}

}  // namespace
