// Polygons and animation frames through the front end, and off-screen
// targets, drawn through the 2D commands and compared pixel by pixel.
#include "device2d_fixture.h"

namespace {

using Polygons2D = Device2D;

// Bounding box and count of the pixels that are not 0.
struct Box {
    int minX = 320, minY = 240, maxX = -1, maxY = -1, count = 0;
};
Box LitBox() {
    Box b;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            if (screenSurface.back[y * 320 + x]) {
                b.minX = std::min(b.minX, x), b.maxX = std::max(b.maxX, x);
                b.minY = std::min(b.minY, y), b.maxY = std::max(b.maxY, y);
                ++b.count;
            }
    return b;
}

// 64 x 32 sheet of 16 x 16 frames: frame f has red 10 * (f + 1), its right
// half full green.
std::string Sheet() {
    return Device2D::WritePng("sheet.png", 64, 32, [](int x, int y) -> std::vector<uint8_t> {
        const int f = (y / 16) * 4 + x / 16;
        return {static_cast<uint8_t>(10 * (f + 1)), static_cast<uint8_t>(x % 16 < 8 ? 0 : 255), 0, 255};
    });
}

void Square(int x0, int y0, int x1, int y1, double colour) {
    AddPolygonVertex(x0, y0, 0, 0, colour);
    AddPolygonVertex(x0, y1, 0, 0, colour);
    AddPolygonVertex(x1, y1, 0, 0, colour);
    AddPolygonVertex(x1, y0, 0, 0, colour);
}

TEST_F(Polygons2D, FilledPolygonInTheViewport) {
    BeginPolygon(-1);
    Square(10, 10, 30, 30, 255);
    DrawPolygon();
    Box b = LitBox();
    EXPECT_EQ(b.minX, 10);
    EXPECT_EQ(b.minY, 10);
    EXPECT_EQ(b.maxX, 29);
    EXPECT_EQ(b.maxY, 29);
    EXPECT_EQ(b.count, 400);
    EXPECT_EQ(Back(15, 15), 0xF800);
    // Drawn again without a new BeginPolygon: the same four vertices.
    const std::vector<uint16_t> once = Snapshot();
    DrawPolygon();
    EXPECT_EQ(polygonList.count, 4);
    EXPECT_EQ(Snapshot(), once);

    // Positions are relative to the viewport and clipped to it.
    ClearBackground();
    SetViewport(100, 50, 16, 16);
    DrawPolygon();
    b = LitBox();
    EXPECT_EQ(b.minX, 110);
    EXPECT_EQ(b.minY, 60);
    EXPECT_EQ(b.maxX, 115);
    EXPECT_EQ(b.maxY, 65);
    EXPECT_EQ(b.count, 36);
    EXPECT_EQ(Back(112, 62), 0xF800);
    SetViewport(0, 0, 0, 0);

    // A new polygon starts an empty list; a list longer than the first
    // capacity keeps every vertex.
    BeginPolygon(-1);
    EXPECT_EQ(polygonList.count, 0);
    for (int i = 0; i < 600; ++i) AddPolygonVertex(i % 7, i % 5, 0, 0, 0);
    EXPECT_EQ(polygonList.count, 600);
    EXPECT_EQ(polygonList.data[599].x, 599 % 7);
}

TEST_F(Polygons2D, VertexColourAlphaAndTextureUnits) {
    ASSERT_EQ(Load(Sheet(), 5), 1.0);
    SetAlphaMode(0.5);
    BeginPolygon(5);
    AddPolygonVertex(1, 2, 16, 8, 0x8000ff);  // the transparent colour
    AddPolygonVertex(3, 4, 32, 32, 0x336699);
    SetAlphaMode(0);
    ASSERT_EQ(polygonList.count, 2);
    const PolygonVertex& a = polygonList.data[0];
    const PolygonVertex& b = polygonList.data[1];
    EXPECT_EQ(a.a, 0.0f);
    EXPECT_EQ(b.a, 0.5f);
    EXPECT_EQ(a.u, 16.0f / 64);
    EXPECT_EQ(a.v, (32.0f - 8) / 32);
    EXPECT_EQ(b.v, 0.0f);
    EXPECT_FLOAT_EQ(b.r, 0x99 / 255.0f);
    EXPECT_FLOAT_EQ(b.g, 0x66 / 255.0f);
    EXPECT_FLOAT_EQ(b.b, 0x33 / 255.0f);
    EXPECT_EQ(currentTexture, 5);
    BeginPolygon(-1);
    EXPECT_EQ(currentTexture, -1);
}

TEST_F(Polygons2D, TexturedPolygonShowsThePicture) {
    ASSERT_EQ(Load(Sheet(), 5), 1.0);
    BeginPolygon(5);
    AddPolygonVertex(0, 0, 0, 0, 0xFFFFFF);
    AddPolygonVertex(0, 32, 0, 32, 0xFFFFFF);
    AddPolygonVertex(64, 32, 64, 32, 0xFFFFFF);
    AddPolygonVertex(64, 0, 64, 0, 0xFFFFFF);
    DrawPolygon();
    EXPECT_EQ(LitBox().count, 64 * 32);
    // Frame by frame, left (red only) and right (red and green) halves.
    for (int f = 0; f < 8; ++f) {
        const int x = (f % 4) * 16, y = (f / 4) * 16;
        const uint16_t red = static_cast<uint16_t>(((10 * (f + 1)) >> 3) << 11);
        EXPECT_EQ(Back(x + 3, y + 8), red) << f;
        EXPECT_EQ(Back(x + 12, y + 8), red | 0x07E0) << f;
    }
}

TEST_F(Polygons2D, StretchedAndTurnedAnimationFrames) {
    ASSERT_EQ(Load(Sheet(), 5), 1.0);
    device->SetAnimFrameSize(5, 16, 16);
    const uint16_t left = static_cast<uint16_t>((60 >> 3) << 11), right = left | 0x07E0;  // frame 5

    DrawRotoZoomAnimFrame(5, 5, 10, 10, 0, 1);
    Box b = LitBox();
    EXPECT_EQ(b.minX, 10);
    EXPECT_EQ(b.minY, 10);
    EXPECT_EQ(b.maxX, 25);
    EXPECT_EQ(b.maxY, 25);
    EXPECT_EQ(b.count, 256);
    EXPECT_EQ(Back(13, 17), left);
    EXPECT_EQ(Back(22, 17), right);

    // Stretched to 32 x 32 from (10, 10).
    ClearBackground();
    DrawStretchedAnimFrame(5, 5, 10, 10, 32, 32);
    b = LitBox();
    EXPECT_EQ(b.minX, 10);
    EXPECT_EQ(b.minY, 10);
    EXPECT_EQ(b.maxX, 41);
    EXPECT_EQ(b.count, 32 * (b.maxY - 9));
    EXPECT_EQ(Back(20, 25), left);
    EXPECT_EQ(Back(35, 25), right);

    // A quarter turn, doubled, about the frame's centre (18, 18): a 32 x 32
    // square from (2, 2) whose left half (red only) is now at the bottom.
    ClearBackground();
    DrawRotoZoomAnimFrame(5, 5, 10, 10, 90, 2);
    b = LitBox();
    EXPECT_EQ(b.minX, 2);
    EXPECT_EQ(b.minY, 2);
    EXPECT_EQ(b.maxX, 33);
    EXPECT_EQ(b.maxY, 33);
    for (int x = 4; x < 32; x += 3) {
        EXPECT_EQ(Back(x, 8), right) << x;
        EXPECT_EQ(Back(x, 28), left) << x;
    }
}

// A checkerboard of 0x1111 / 0x2222 in the back buffer's top-left corner.
void Checker() {
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) screenSurface.back[y * 320 + x] = ((x + y) & 1) ? 0x1111 : 0x2222;
}

TEST_F(Polygons2D, OffscreenTargetCreation) {
    CreateOffscreenTarget(1, 9, 100, 1);
    EXPECT_EQ(device->imageInfo[9].texWidth, 128);
    EXPECT_EQ(device->imageInfo[9].texHeight, 2);
    EXPECT_EQ(device->imageInfo[9].imageWidth, 100);
    EXPECT_EQ(device->imageInfo[9].imageHeight, 1);
    EXPECT_EQ(device->targets[1].sprite, 9);
    const ImageRecord& picture = device->images[9];
    ASSERT_EQ(picture.width, 128);
    EXPECT_EQ(picture.pixels[0], 0xF810);
    EXPECT_EQ(picture.keyEnabled, 1);
    // Target numbers outside 0..31 do nothing; sizes are bounded by the screen.
    for (double t : {32.0, -1.0}) {
        CreateOffscreenTarget(t, 10, 8, 8);
        UseOffscreenTarget(t);
        EXPECT_EQ(device->currentTarget, -1);
    }
    EXPECT_EQ(device->images[10].width, 0);
    CreateOffscreenTarget(2, 10, 100000, -7);
    EXPECT_EQ(device->imageInfo[10].imageWidth, 320);
    EXPECT_EQ(device->imageInfo[10].imageHeight, 1);
    EXPECT_EQ(device->imageInfo[10].texWidth, 512);
}

TEST_F(Polygons2D, DrawingIntoATargetAndBack) {
    CreateOffscreenTarget(0, 20, 40, 30);
    Checker();
    const std::vector<uint16_t> before = Snapshot();
    UseOffscreenTarget(0.5);  // target 0
    EXPECT_EQ(device->currentTarget, 0);
    DrawLine(-50, 10, 500, 10, 0xFFFFFF);
    // Only the target's 40 x 30 area changed.
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x) {
            if (x >= 40 || y >= 30) {
                ASSERT_EQ(Back(x, y), before[y * 320 + x]) << x << "," << y;
            }
        }
    EXPECT_EQ(Back(0, 10), 0xFFFF);
    EXPECT_EQ(Back(0, 0), 0xF810);  // the target's clear picture shows the key colour
    UseOffscreenTarget(-0.5);
    EXPECT_EQ(device->currentTarget, -1);
    EXPECT_EQ(Snapshot(), before);
    // The sprite is now an ordinary 40 x 30 picture holding the line.
    const ImageRecord& picture = device->images[20];
    ASSERT_EQ(picture.width, 40);
    ASSERT_EQ(picture.height, 30);
    EXPECT_EQ(device->imageInfo[20].texWidth, 40);
    for (int x = 0; x < 40; ++x) EXPECT_EQ(picture.pixels[10 * 40 + x], 0xFFFF);
    ClearBackground();
    DrawSprite(20, 100, 100);
    EXPECT_EQ(Back(100, 110), 0xFFFF);
    EXPECT_EQ(Back(100, 100), 0);  // untouched target pixels are transparent
    EXPECT_EQ(CountNot(0), 40);
}

TEST_F(Polygons2D, SwitchingTargetsSavesTheFirst) {
    CreateOffscreenTarget(0, 20, 16, 16);
    CreateOffscreenTarget(1, 21, 16, 16);
    UseOffscreenTarget(0);
    DrawRect(0, 0, 4, 4, 255);
    UseOffscreenTarget(1);
    EXPECT_EQ(device->currentTarget, 1);
    EXPECT_EQ(device->images[20].pixels[0], 0xF800);
    EXPECT_EQ(Back(0, 0), 0xF810);  // target 1's own clear picture
    // The presented frame leaves the target.
    PresentFrame();
    EXPECT_EQ(device->currentTarget, -1);
    EXPECT_EQ(device->images[21].width, 16);
}

TEST_F(Polygons2D, ATargetNeverMadeIsIgnoredAndSpriteZeroKept) {
    WritePng("zero.png", 2, 2, [](int, int) -> std::vector<uint8_t> { return {0, 255, 0, 255}; });
    ASSERT_EQ(Load(testing::TempDir() + "zero.png", 0), 1.0);
    Checker();
    const std::vector<uint16_t> before = Snapshot();
    UseOffscreenTarget(5);
    EXPECT_EQ(device->currentTarget, -1);
    device->UseBackBuffer();
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(device->images[0].width, 2);
    EXPECT_EQ(device->images[0].pixels[0], Rgb(0, 255, 0));
}

}  // namespace
