// Writing RGB pictures as BMP or PNG; the file name decides the format.
#include "graphics/picture_files.h"

#include "core/text_file_io.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

bool EndsInPng(const char* name) {
    const size_t n = std::strlen(name);
    if (n <= 4) return false;
    const char* e = name + n - 4;
    return e[0] == '.' && std::tolower(static_cast<unsigned char>(e[1])) == 'p' &&
           std::tolower(static_cast<unsigned char>(e[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(e[3])) == 'g';
}

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v & 0xFFFF);
    Put16(p + 2, v >> 16);
}

struct Key {
    uint8_t b, g, r;
    bool Matches(const uint8_t* bgr) const { return bgr[0] == b && bgr[1] == g && bgr[2] == r; }
};

// No memory for the B, G, R, A copy is a save that cannot write.
int SaveAsPng(const char* name, const uint8_t* bgr, int width, int height, int rowLength, int rowCount, Key key) {
    uint8_t* bgra = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(width) * height * 4));
    if (!bgra) {
        ReportCannotWrite(name);
        return 0;
    }
    // The picture takes the source's last rows when the source has more.
    for (int k = 0; k < height; ++k) {
        const uint8_t* src = bgr + static_cast<size_t>(rowCount - 1 - k) * rowLength * 3;
        uint8_t* dst = bgra + static_cast<size_t>(height - 1 - k) * width * 4;
        for (int x = 0; x < width; ++x, src += 3, dst += 4) {
            if (key.Matches(src)) {
                dst[0] = 255;
                dst[1] = dst[2] = dst[3] = 0;
            } else {
                std::memcpy(dst, src, 3);
                dst[3] = 255;
            }
        }
    }
    const int result = SavePng(name, bgra, width, height);
    std::free(bgra);
    return result;
}

bool WriteBmp(FILE* f, const uint8_t* bgr, int width, int height, int rowLength, Key key) {
    const uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    uint8_t header[54] = {'B', 'M'};
    Put32(header + 2, stride * static_cast<uint32_t>(height) + 54);
    Put32(header + 10, 54);
    Put32(header + 14, 40);
    Put32(header + 18, static_cast<uint32_t>(width));
    Put32(header + 22, static_cast<uint32_t>(height));
    Put16(header + 26, 1);
    Put16(header + 28, 24);
    Put32(header + 38, 10000);
    Put32(header + 42, 10000);
    uint8_t* row = static_cast<uint8_t*>(std::calloc(stride, 1));
    bool ok = row && std::fwrite(header, 1, sizeof header, f) == sizeof header;
    for (int r = height - 1; ok && r >= 0; --r) {
        const uint8_t* src = bgr + static_cast<size_t>(r) * rowLength * 3;
        for (int x = 0; x < width; ++x, src += 3) {
            static const uint8_t keyBytes[3] = {128, 0, 255};
            std::memcpy(row + x * 3, key.Matches(src) ? keyBytes : src, 3);
        }
        ok = std::fwrite(row, 1, stride, f) == stride;
    }
    std::free(row);
    return ok;
}

// Like every other file the runtime saves, the picture is written beside
// the old one and replaces it only when whole: a card that fills up keeps
// the old picture.
int SaveAsBmp(const char* name, const uint8_t* bgr, int width, int height, int rowLength, Key key) {
    const auto write = [&](FILE* f) { return WriteBmp(f, bgr, width, height, rowLength, key); };
    return ReplaceFileSafely(name, REPLACE_WHATEVER_IS_THERE, write) ? 1 : 0;
}

}  // namespace

int SaveImageFile(const char* fileName, const uint8_t* bgr, int width, int height, int rowLength,
                  int rowCount, uint32_t transparentReadBack) {
    // An empty picture (a grab that found no pixels) has nothing to write.
    if (!fileName || !bgr || width <= 0 || height <= 0 || rowLength < width || rowCount < height ||
        int64_t{width} * height > MAX_PICTURE_PIXELS)
        return 0;
    const Key key{static_cast<uint8_t>(transparentReadBack >> 8), static_cast<uint8_t>(transparentReadBack >> 16),
                  static_cast<uint8_t>(transparentReadBack >> 24)};
    if (EndsInPng(fileName)) return SaveAsPng(fileName, bgr, width, height, rowLength, rowCount, key);
    return SaveAsBmp(fileName, bgr, width, height, rowLength, key);
}
