// BMP reading into an RgbaBuffer (8-bit palette, 24-bit and 32-bit pixels,
// with the 12-byte and 40-byte headers), and the RgbaBuffer's storage.
//
// Only uncompressed pixels are decoded. Run-length data read as pixels is
// garbage that loads "successfully", so any compression is refused but the
// 32-bit bit fields in the one layout the reader's byte order already gives:
// blue, green, red, unused.
//
// Every size in a BMP header comes from outside: widths, heights, the
// palette and the data offset are checked against the file's real length,
// and the picture against the room the caller gives it in upper memory,
// before anything is allocated.
#include "graphics/picture_files.h"
#include "graphics/rgba_buffer.h"

#include <cstdlib>
#include <cstring>

int RgbaBuffer::Resize(int newWidth, int newHeight) {
    const int64_t n = int64_t{newWidth} * newHeight * 4;
    if (newWidth < 0 || newHeight < 0 || n > MAX_PICTURE_PIXELS * 4) return 0;
    if (capacity < n || !pixels) {
        std::free(pixels);
        pixels = static_cast<uint8_t*>(std::malloc(n ? static_cast<size_t>(n) : 1));
        capacity = pixels ? static_cast<int>(n) : 0;
        if (!pixels) {
            width = height = 0;
            return 0;
        }
    }
    width = newWidth;
    height = newHeight;
    std::memset(pixels, 0, static_cast<size_t>(n));
    return 1;
}

void RgbaBuffer::Free() {
    std::free(pixels);
    pixels = nullptr;
    width = height = capacity = 0;
}

namespace {

uint32_t U16(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | (U16(p + 2) << 16); }

bool ReadExact(FILE* f, void* dst, size_t n) { return n == 0 || std::fread(dst, 1, n, f) == n; }

long FileLength(FILE* f) {
    const long here = std::ftell(f);
    if (here < 0 || std::fseek(f, 0, SEEK_END) != 0) return -1;
    const long end = std::ftell(f);
    if (std::fseek(f, here, SEEK_SET) != 0) return -1;
    return end;
}

struct BmpHeader {
    uint32_t dataOffset;
    uint32_t headerSize;
    int64_t width, height;
    int bits;
};

constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_BITFIELDS = 3;
constexpr uint32_t RED_MASK = 0x00FF0000, GREEN_MASK = 0x0000FF00, BLUE_MASK = 0x000000FF;

// The three masks follow the 40-byte header.
bool DecodableCompression(FILE* f, uint32_t compression, int bits) {
    if (compression == BI_RGB) return true;
    if (compression != BI_BITFIELDS || bits != 32) return false;
    uint8_t masks[12];
    return ReadExact(f, masks, sizeof masks) && U32(masks) == RED_MASK && U32(masks + 4) == GREEN_MASK &&
           U32(masks + 8) == BLUE_MASK;
}

bool ReadHeader(FILE* f, BmpHeader* h) {
    uint8_t fileHeader[18];
    if (!ReadExact(f, fileHeader, sizeof fileHeader) || fileHeader[0] != 'B' || fileHeader[1] != 'M')
        return false;
    h->dataOffset = U32(fileHeader + 10);
    h->headerSize = U32(fileHeader + 14);
    uint8_t info[36];
    if (h->headerSize == 12) {
        if (!ReadExact(f, info, 8)) return false;
        h->width = U16(info);
        h->height = U16(info + 2);
        h->bits = static_cast<int>(U16(info + 6));
        return true;
    }
    if (h->headerSize != 40 || !ReadExact(f, info, 36)) return false;
    h->width = static_cast<int32_t>(U32(info));
    h->height = static_cast<int32_t>(U32(info + 4));
    h->bits = static_cast<int>(U16(info + 10));
    return DecodableCompression(f, U32(info + 12), h->bits);
}

// Palette of an 8-bit picture: the entries that lie between the header and
// the pixel data, at most 256; indices past them read as black.
bool ReadPalette(FILE* f, const BmpHeader& h, uint8_t palette[256][3]) {
    std::memset(palette, 0, 256 * 3);
    const uint32_t headerEnd = 14 + h.headerSize;
    if (h.bits != 8 || h.dataOffset <= headerEnd) return true;
    const uint32_t entrySize = h.headerSize == 12 ? 3 : 4;
    uint32_t entries = (h.dataOffset - headerEnd) / entrySize;
    if (entries > 256) entries = 256;
    uint8_t raw[256 * 4];
    if (!ReadExact(f, raw, entries * entrySize)) return false;
    for (uint32_t i = 0; i < entries; ++i) {
        palette[i][0] = raw[i * entrySize + 2];  // stored B, G, R
        palette[i][1] = raw[i * entrySize + 1];
        palette[i][2] = raw[i * entrySize + 0];
    }
    return true;
}

// One file row into the picture's row: A = 255 and R, G, B from the palette
// entry a byte names or from the bytes B, G, R (a 32-bit pixel's fourth byte
// is ignored); a pixel of the key colour becomes (0, 0, 0, 0).
void DecodeRow(const uint8_t* src, int bits, const uint8_t (*palette)[3], int keyColour, uint8_t* dst, int width) {
    const int bytesPerPixel = bits / 8;
    for (int x = 0; x < width; ++x, src += bytesPerPixel, dst += 4) {
        if (bits == 8) {
            std::memcpy(dst, palette[*src], 3);
        } else {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
        }
        dst[3] = 255;
        if (static_cast<int>(dst[0] | dst[1] << 8 | dst[2] << 16) == keyColour) std::memset(dst, 0, 4);
    }
}

}  // namespace

int RgbaBuffer::LoadBmpFile(FILE* f, int keyColour, PictureRoom* room) {
    BmpHeader h{};
    uint8_t palette[256][3];
    uint8_t* row = nullptr;
    bool ok = f && ReadHeader(f, &h) && ReadPalette(f, h, palette);
    if (ok && h.height < 0) h.height = -h.height;  // top-down files are read bottom-up all the same
    ok = ok && (h.bits == 8 || h.bits == 24 || h.bits == 32) && h.width > 0 && h.height > 0 &&
         h.dataOffset >= 14 + h.headerSize && PictureFitsRoom(room, h.width, h.height);
    // Only sizes that passed the checks above are multiplied.
    const int bytesPerPixel = ok ? h.bits / 8 : 0;
    const int64_t stride = ok ? (h.width * bytesPerPixel + 3) & ~int64_t{3} : 0;
    const int64_t dataBytes = stride * (ok ? h.height : 0);
    if (ok) {
        const long length = FileLength(f);
        ok = length >= 0 && int64_t{h.dataOffset} + dataBytes <= length &&
             std::fseek(f, static_cast<long>(h.dataOffset), SEEK_SET) == 0;
    }
    // The rows are read one at a time into the picture, so a large picture
    // costs its RGBA block and one file row, not a second copy of its data.
    if (ok) row = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(stride)));
    ok = ok && row && Resize(static_cast<int>(h.width), static_cast<int>(h.height));
    for (int fileRow = 0; ok && fileRow < height; ++fileRow) {
        ok = ReadExact(f, row, static_cast<size_t>(stride));
        if (ok)
            DecodeRow(row, h.bits, palette, keyColour, pixels + static_cast<size_t>(height - 1 - fileRow) * width * 4,
                      width);
    }
    std::free(row);
    if (!ok) {
        Free();
        return 0;
    }
    return 1;
}

int RgbaBuffer::LoadBmp(const char* fileName, int keyColour, PictureRoom* room) {
    FILE* f = OpenBmpForReading(fileName);
    if (!f) {
        Free();
        return 0;
    }
    const int result = LoadBmpFile(f, keyColour, room);
    std::fclose(f);
    return result;
}
