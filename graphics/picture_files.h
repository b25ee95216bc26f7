// Picture files: BMP and PNG read into an RgbaBuffer (see rgba_buffer.h),
// and RGB pictures written as BMP or PNG.
#pragma once

#include "graphics/rgba_buffer.h"

#include <cstdint>
#include <cstdio>

// The largest picture file read (fonts are pictures too): a picture of the
// whole upper memory's size, stored uncompressed at 32 bits, with room for
// a palette and a PNG's other chunks. A larger file, or one that is not a
// regular file, does not open.
constexpr int64_t PICTURE_FILE_MAX_BYTES = int64_t{UPPER_WINDOW_SIZE} / 2 * 4 + (int64_t{1} << 20);

// Opening of picture files by name, through the case-insensitive lookup.
FILE* OpenBmpForReading(const char* fileName);
FILE* OpenPngForReading(const char* fileName);

// Writes a picture of width x height from a B, G, R source of rowLength
// pixels per row and rowCount rows (top first). The name decides the format:
// ".png" in any case gives PNG, anything else BMP. `transparentReadBack` is
// the 2D device's transparent colour as read back from the screen
// (0xRRGGBB00); source pixels of that colour become transparent (PNG) or
// the bytes 128, 0, 255 (BMP). 1 on success, 0 on failure.
//
// Both formats are saved through ReplaceFileSafely (core/text_file_io.h),
// with its lines: the new file is written beside the old one and replaces
// it only when whole, so a failed write (a full card) keeps the old picture.
// No memory for the copy a PNG is written from is a save that cannot write
// as well: "can't write to file: %s\n", 0, and the old picture stays.
int SaveImageFile(const char* fileName, const uint8_t* bgr, int width, int height, int rowLength,
                  int rowCount, uint32_t transparentReadBack);

// The PNG layer. Only one PNG is open for reading at a time. A picture the
// room refuses (see rgba_buffer.h; without one, one larger than its RGB565
// copy could ever take of upper memory) does not open; reading ends with
// the picture's last row, whatever image data the file holds past it.
int OpenPngReader(const char* fileName, int* width, int* height, int* rowBytes, int* channels,
                  PictureRoom* room = nullptr);
int OpenPngReaderFile(FILE* file, const char* nameForMessages, int* width, int* height, int* rowBytes, int* channels,
                      PictureRoom* room = nullptr);
// Reads every row into a block of rowBytes x height bytes. 1, or 0 when the
// pixel data is damaged.
int ReadPngRows(uint8_t* block);
void ClosePngReader();
// Writes B, G, R, A pixels (width x 4 bytes per row, top first) as an RGBA
// PNG, replacing the file safely as SaveImageFile does; 0 for a picture the
// reader would refuse.
int SavePng(const char* fileName, const uint8_t* bgra, int width, int height);
