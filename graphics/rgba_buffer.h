// RgbaBuffer: a decoded picture of R, G, B, A bytes, rows top first, as the
// BMP and PNG readers produce it.
#pragma once

#include <cstdint>
#include <cstdio>

#include "graphics/upper_memory.h"

// Every picture loaded becomes an RGB565 image in upper memory (2 bytes a
// pixel): a larger one than the blocks upper memory can ever hand out,
// however empty, would be decoded only to fail there.
constexpr int64_t MAX_PICTURE_PIXELS = int64_t{UPPER_USABLE_BLOCKS} * (UPPER_BLOCK_SIZE / 2);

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
    int LoadBmp(const char* fileName, int keyColour);
    int LoadPng(const char* fileName, int keyColour);
    // The same over a file that is already open (the caller closes it).
    int LoadBmpFile(FILE* file, int keyColour);
    int LoadPngFile(FILE* file, const char* nameForMessages, int keyColour);

    // Makes room for width x height pixels (keeping a large enough block)
    // and clears them. 0 when the block cannot be allocated.
    int Resize(int newWidth, int newHeight);
    // Releases the block; sizes and capacity become 0.
    void Free();
};
