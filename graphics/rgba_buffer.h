// RgbaBuffer: a decoded picture of R, G, B, A bytes, rows top first, as the
// BMP and PNG readers produce it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "graphics/upper_memory.h"

struct ImageRecord;

// Every picture loaded becomes RGB565 images in upper memory (2 bytes a
// pixel): a larger one than the blocks upper memory can ever hand out,
// however empty, would be decoded only to fail there. This is the bound of
// a picture cut into images of their own, as a font's glyphs are; one
// stored whole must fit where its image is to be stored (see PictureRoom).
constexpr int64_t MAX_PICTURE_PIXELS = int64_t{UPPER_USABLE_BLOCKS} * (UPPER_BLOCK_SIZE / 2);

// The room a picture may take once loaded, handed to a reader, which checks
// it from the header before it allocates anything for the pixels: the
// picture is to become the whole of `image` (see ImageRoom, image.h). A
// reader given none takes any picture within MAX_PICTURE_PIXELS.
struct PictureRoom {
    const ImageRecord* image = nullptr;
    bool refused = false;  // set by a reader that refused the picture for want of upper memory
};

// 1 when a reader may decode a width x height picture: within
// MAX_PICTURE_PIXELS and, given a room (null for none), within it. A
// picture the room's upper memory cannot hold marks it refused; one that
// fits there but has a side longer than an image keeps is refused without
// the mark (image.h, MAX_IMAGE_SIDE).
int PictureFitsRoom(PictureRoom* room, int64_t width, int64_t height);

struct RgbaBuffer {
    int width = 0;
    int height = 0;
    uint8_t* pixels = nullptr;
    int capacity = 0;  // bytes in the pixels block

    RgbaBuffer() = default;
    ~RgbaBuffer() { Free(); }
    RgbaBuffer(const RgbaBuffer&) = delete;
    RgbaBuffer& operator=(const RgbaBuffer&) = delete;

    // Readers: 1 on success, 0 on failure. keyColour is 0xBBGGRR or -1 for
    // none; a decoded pixel of exactly that colour becomes (0, 0, 0, 0).
    // A picture larger than `room` is refused from its header.
    int LoadBmp(const char* fileName, int keyColour, PictureRoom* room = nullptr);
    int LoadPng(const char* fileName, int keyColour, PictureRoom* room = nullptr);
    // The same over a file that is already open (the caller closes it).
    int LoadBmpFile(FILE* file, int keyColour, PictureRoom* room = nullptr);
    int LoadPngFile(FILE* file, const char* nameForMessages, int keyColour, PictureRoom* room = nullptr);

    // Makes room for width x height pixels (keeping a large enough block)
    // and clears them. 0 when the block cannot be allocated.
    int Resize(int newWidth, int newHeight);
    // Releases the block; sizes and capacity become 0.
    void Free();
};
