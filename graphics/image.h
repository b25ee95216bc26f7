// ImageRecord: the engine's RGB565 picture in upper memory, with a colour key
// and per-row transparency flags. Sprites, off-screen screens, font glyphs
// and 3D textures are all ImageRecords. Positions are relative to the screen
// surface's clip origin.
#pragma once

#include <cstdint>

struct PictureRoom;
struct RgbaBuffer;

constexpr uint16_t DEFAULT_COLOR_KEY = 0xF810;
constexpr uint16_t NO_COLOR_KEY = 0xFFFF;  // key of a picture without transparent pixels

struct ImageRecord {
    int width = 0;
    int height = 0;
    uint16_t key = DEFAULT_COLOR_KEY;
    uint8_t keyEnabled = 0;
    uint16_t* pixels = nullptr;  // width x height, rows top first (upper memory)
    uint8_t* rowFlags = nullptr;  // 1 when the row may hold key pixels (upper memory)
};

// Inclusive rectangle of an RgbaBuffer.
struct ImageRect {
    int x1, x2, y1, y2;
};

// 0xBBGGRR to RGB565, keeping the top 5, 6 and 5 bits.
uint16_t ColorToRgb565(uint32_t bbggrr);

void InitImageRecord(ImageRecord* image);
void FreeImageRecord(ImageRecord* image);

// Builds the picture from the RGBA picture or, when `rect` is given, from
// that rectangle of it (clamped to the picture, written back to the caller).
void MakeImageFromRgba(ImageRecord* image, const RgbaBuffer& rgba, int keyColour, ImageRect* rect = nullptr);
// The longest side of a picture read to become an image: the 2D device
// keeps image sizes in 16 bits.
constexpr int MAX_IMAGE_SIDE = 32767;
// The room for a picture to become the whole of `image`: its RGB565 pixels
// and its row flags, each a run of upper memory that the allocator must be
// able to hand out once the image's old picture is freed (MakeImageFromRgba
// frees it first, then asks for the two runs in that order).
PictureRoom ImageRoom(const ImageRecord* image);
// Reads a BMP, else PNG, file into `rgba` to become `image`
// (MakeImageFromRgba next). A picture is refused from its header, before
// anything is decoded or the image changed: one ImageRoom(image) cannot
// hold with the lines MakeImageFromRgba and the allocator print when a run
// is not there ("UpperMalloc out of mem!", then "Out of memory"), one with
// a side longer than MAX_IMAGE_SIDE without a line. So a picture read here
// is never lost for want of upper memory after decoding. 1 when read,
// else 0.
int ReadImagePicture(RgbaBuffer* rgba, const char* fileName, int keyColour, const ImageRecord* image);
// Copies the back-buffer rectangle with corner (x1, y1), |x1 - x2| wide and
// |y1 - y2| high; parts outside the clip rectangle become key pixels.
void GrabImage(ImageRecord* image, int x1, int y1, int x2, int y2, int keyColour);

// Draws [sx1, sx2) x [sy1, sy2) of the picture with (sx1, sy1) at (x, y).
void DrawImageRegion(const ImageRecord* image, int x, int y, int sx1, int sy1, int sx2, int sy2);
// Draws the whole picture scaled into [min x, max x) x [min y, max y).
void DrawImageStretched(const ImageRecord* image, int x1, int y1, int x2, int y2);
// Copies the top-left 320 x 240 (at most) of the picture to (0, 0).
void BlitBackgroundImage(const ImageRecord* image);

// Builds in `dest` a copy of `source` turned by `angle` degrees about its
// centre (counter-clockwise on the screen), on a square 1.42 times the
// larger side.
void RotateImage(const ImageRecord* source, float angle, ImageRecord* dest);

// 1 when the two placed pictures touch with a visible pixel, else 0.
int ImagesCollide(const ImageRecord* a, int xa, int ya, const ImageRecord* b, int xb, int yb);
// The same for a frame (fx, fy, fw, fh) of each picture placed at (x, y).
int ImageRegionsCollide(const ImageRecord* a, int xa, int ya, int fxa, int fya, int fwa, int fha,
                        const ImageRecord* b, int xb, int yb, int fxb, int fyb, int fwb, int fhb);
