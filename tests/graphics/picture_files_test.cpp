#include "graphics/picture_files.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/rgba_buffer.h"
#include "graphics/upper_memory.h"
#include "support/captured_output.h"

#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "support/allocation_meter.h"
#include "support/child_check.h"
#include "support/special_files.h"
#include "support/test_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Per test, as ctest runs the tests side by side.
std::string TempPath(const std::string& name) {
    return testing::TempDir() + "qor_" + testing::UnitTest::GetInstance()->current_test_info()->name() + "_" + name;
}

void WriteFile(const std::string& path, const Bytes& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    if (!b.empty()) {
        ASSERT_EQ(std::fwrite(b.data(), 1, b.size(), f), b.size());
    }
    std::fclose(f);
}

Bytes ReadFile(const std::string& path) {
    Bytes b;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return b;
    int c;
    while ((c = std::fgetc(f)) != EOF) b.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return b;
}

void Put(Bytes& b, size_t at, uint32_t v, int n) {
    if (b.size() < at + n) b.resize(at + n);
    for (int i = 0; i < n; ++i) b[at + i] = i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0;
}

// A BMP with the 40-byte header; `rows` are the file's rows as stored
// (bottom row first), `palette` entries of 4 bytes go between header and data.
Bytes Bmp(int32_t w, int32_t h, int bits, const Bytes& rows, const Bytes& palette = {}, uint32_t compression = 0) {
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    const uint32_t offset = 54 + static_cast<uint32_t>(palette.size());
    Put(b, 2, offset + static_cast<uint32_t>(rows.size()), 4);
    Put(b, 10, offset, 4);
    Put(b, 14, 40, 4);
    Put(b, 18, static_cast<uint32_t>(w), 4);
    Put(b, 22, static_cast<uint32_t>(h), 4);
    Put(b, 26, 1, 2);
    Put(b, 28, static_cast<uint32_t>(bits), 2);
    Put(b, 30, compression, 4);
    Put(b, 34, 0, 20);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), rows.begin(), rows.end());
    return b;
}

struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};
std::ostream& operator<<(std::ostream& os, const Rgba& p) {
    return os << "(" << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a) << ")";
}
Rgba At(const RgbaBuffer& b, int x, int y) {
    const uint8_t* p = b.pixels + (static_cast<size_t>(y) * b.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

int LoadBmpBytes(RgbaBuffer* buffer, const Bytes& bytes, int key = -1) {
    const std::string path = TempPath("load.bmp");
    WriteFile(path, bytes);
    return buffer->LoadBmp(path.c_str(), key);
}

TEST(BmpReader, Reads24And32BitRowsWithTheirPadding) {
    // 3 x 2, 24-bit: rows of 9 bytes + 3 padding; stored bottom row first.
    const Bytes rows24 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0xEE, 0xEE, 0xEE,
                          10, 11, 12, 13, 14, 15, 16, 17, 18, 0xEE, 0xEE, 0xEE};
    RgbaBuffer b;
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(3, 2, 24, rows24)), 1);
    ASSERT_EQ(b.width, 3);
    ASSERT_EQ(b.height, 2);
    EXPECT_EQ(At(b, 0, 0), (Rgba{12, 11, 10, 255}));  // top row is the file's last
    EXPECT_EQ(At(b, 2, 1), (Rgba{9, 8, 7, 255}));
    // 32-bit: 12-byte rows without padding, the fourth byte ignored.
    const Bytes rows32 = {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99};
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(3, 1, 32, rows32)), 1);
    EXPECT_EQ(At(b, 1, 0), (Rgba{6, 5, 4, 255}));
    // A negative height gives the same picture flipped.
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(3, -2, 24, rows24)), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{12, 11, 10, 255}));
    EXPECT_EQ(b.height, 2);
}

Bytes Masks(uint32_t red, uint32_t green, uint32_t blue) {
    Bytes m;
    Put(m, 0, red, 4);
    Put(m, 4, green, 4);
    Put(m, 8, blue, 4);
    return m;
}

// Compressed data read as pixels would load as garbage: only uncompressed
// files and 32-bit bit fields in the reader's own byte order load.
TEST(BmpReader, CompressionItDoesNotDecodeIsRefused) {
    const Bytes rows8 = {0, 1, 2, 0};  // also a valid run-length stream of one run
    const Bytes rows24 = {1, 2, 3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const Bytes rows32 = {1, 2, 3, 99, 4, 5, 6, 99};
    const Bytes palette(3 * 4, 0x40);
    struct Case {
        const char* what;
        Bytes file;
        int loads;
    } cases[] = {
        {"run lengths, 8 bits", Bmp(3, 1, 8, rows8, palette, 1), 0},
        {"run lengths, 4 bits", Bmp(3, 1, 8, rows8, palette, 2), 0},
        {"run-length field on 24 bits", Bmp(2, 1, 24, rows24, {}, 1), 0},
        {"JPEG", Bmp(2, 1, 24, rows24, {}, 4), 0},
        {"PNG", Bmp(2, 1, 24, rows24, {}, 5), 0},
        {"alpha bit fields", Bmp(2, 1, 32, rows32, Masks(0xFF0000, 0xFF00, 0xFF), 6), 0},
        {"bit fields on 24 bits", Bmp(2, 1, 24, rows24, Masks(0xFF0000, 0xFF00, 0xFF), 3), 0},
        {"bit fields, red and blue swapped", Bmp(2, 1, 32, rows32, Masks(0xFF, 0xFF00, 0xFF0000), 3), 0},
        {"bit fields, 5-6-5 masks", Bmp(2, 1, 32, rows32, Masks(0xF800, 0x7E0, 0x1F), 3), 0},
        {"no compression", Bmp(2, 1, 32, rows32), 1},
        {"bit fields blue, green, red", Bmp(2, 1, 32, rows32, Masks(0xFF0000, 0xFF00, 0xFF), 3), 1},
    };
    for (const Case& c : cases) {
        RgbaBuffer b;
        ASSERT_EQ(LoadBmpBytes(&b, c.file), c.loads) << c.what;
        if (!c.loads) {
            EXPECT_EQ(b.pixels, nullptr) << c.what;
            continue;
        }
        EXPECT_EQ(At(b, 0, 0), (Rgba{3, 2, 1, 255})) << c.what;
        EXPECT_EQ(At(b, 1, 0), (Rgba{6, 5, 4, 255})) << c.what;
    }
}

TEST(BmpReader, PalettesAndTheKeyColour) {
    Bytes palette(256 * 4, 0);
    for (int i = 0; i < 256; ++i) {
        palette[i * 4 + 0] = static_cast<uint8_t>(i);        // blue
        palette[i * 4 + 2] = static_cast<uint8_t>(255 - i);  // red
    }
    const Bytes rows = {0, 255, 7, 0};  // 3 pixels, 1 padding byte
    RgbaBuffer b;
    const Bytes file = Bmp(3, 1, 8, rows, palette);
    ASSERT_EQ(LoadBmpBytes(&b, file), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(At(b, 1, 0), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(At(b, 2, 0), (Rgba{248, 0, 7, 255}));

    // A short palette: indices past it read black.
    const Bytes shortPalette(2 * 4, 0x40);
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(3, 1, 8, {1, 2, 0, 0}, shortPalette)), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{0x40, 0x40, 0x40, 255}));
    EXPECT_EQ(At(b, 1, 0), (Rgba{0, 0, 0, 255}));

    // Magenta as key: exactly that colour becomes (0, 0, 0, 0).
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(2, 1, 24, {255, 0, 255, 254, 0, 255, 0, 0}), 0xFF00FF), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{0, 0, 0, 0}));
    EXPECT_EQ(At(b, 1, 0), (Rgba{255, 0, 254, 255}));
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(2, 1, 24, {255, 0, 255, 254, 0, 255, 0, 0}), -1), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{255, 0, 255, 255}));
}

TEST(BmpReader, CoreHeaderWithThreeBytePalette) {
    Bytes b = {'B', 'M'};
    const uint32_t offset = 26 + 256 * 3;
    Put(b, 10, offset, 4);
    Put(b, 14, 12, 4);
    Put(b, 18, 2, 2);  // width
    Put(b, 20, 1, 2);  // height
    Put(b, 22, 1, 2);
    Put(b, 24, 8, 2);
    for (int i = 0; i < 256; ++i) {
        b.push_back(static_cast<uint8_t>(i));
        b.push_back(1);
        b.push_back(2);
    }
    for (uint8_t v : {5, 6, 0, 0}) b.push_back(v);
    RgbaBuffer rgba;
    ASSERT_EQ(LoadBmpBytes(&rgba, b), 1);
    EXPECT_EQ(At(rgba, 0, 0), (Rgba{2, 1, 5, 255}));
    EXPECT_EQ(At(rgba, 1, 0), (Rgba{2, 1, 6, 255}));
}

TEST(BmpReader, BrokenFilesFailAndLeaveTheBufferEmpty) {
    const Bytes good = Bmp(2, 2, 24, Bytes(16, 7));
    struct Case {
        const char* what;
        Bytes bytes;
    };
    auto with = [&](size_t at, uint32_t v, int n) {
        Bytes b = good;
        Put(b, at, v, n);
        return b;
    };
    const Case cases[] = {
        {"empty", {}},
        {"short header", Bytes(good.begin(), good.begin() + 30)},
        {"bad magic", with(0, 'X', 1)},
        {"header size 20", with(14, 20, 4)},
        {"width 0", with(18, 0, 4)},
        {"negative width", with(18, 0xFFFFFFFE, 4)},
        {"height 0", with(22, 0, 4)},
        {"most negative height", with(22, 0x80000000u, 4)},
        {"huge width", with(18, 0x7FFFFFFF, 4)},
        {"huge width and height", [&] { Bytes b = with(18, 0x7FFFFFFF, 4); Put(b, 22, 0x7FFFFFFF, 4); return b; }()},
        {"huge width, negative height", [&] { Bytes b = with(18, 0x53530003, 4); Put(b, 22, 0x80000001u, 4); return b; }()},
        {"larger than upper memory", [&] { Bytes b = with(18, 8192, 4); Put(b, 22, 4096, 4); return b; }()},
        {"16 bits", with(28, 16, 2)},
        {"data offset past the end", with(10, 5000, 4)},
        {"data offset inside the header", with(10, 20, 4)},
        {"short pixel data", Bytes(good.begin(), good.end() - 1)},
        {"palette cut short", [&] { Bytes b = Bmp(2, 1, 8, {0, 0, 0, 0}, Bytes(1024, 1)); b.resize(300); return b; }()},
    };
    for (const Case& c : cases) {
        RgbaBuffer b;
        ASSERT_EQ(LoadBmpBytes(&b, good), 1);
        EXPECT_EQ(LoadBmpBytes(&b, c.bytes), 0) << c.what;
        EXPECT_EQ(b.pixels, nullptr) << c.what;
        EXPECT_EQ(b.width, 0) << c.what;
        EXPECT_EQ(b.capacity, 0) << c.what;
    }
    RgbaBuffer b;
    EXPECT_EQ(b.LoadBmp(TempPath("does-not-exist.bmp").c_str(), -1), 0);
    EXPECT_EQ(b.LoadBmp("", -1), 0);
}

TEST(BmpReader, KeepsALargeEnoughBlock) {
    RgbaBuffer b;
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(4, 4, 24, Bytes(48, 1))), 1);
    uint8_t* block = b.pixels;
    EXPECT_EQ(b.capacity, 64);
    ASSERT_EQ(LoadBmpBytes(&b, Bmp(2, 2, 24, Bytes(16, 1))), 1);
    EXPECT_EQ(b.pixels, block);
    EXPECT_EQ(b.capacity, 64);
}

// The pixel rows go straight into the picture: a load asks the heap for the
// RGBA block and little more (a file row, the stream's buffer), never for a
// copy of the file's pixel data beside it; the rows come out bottom-up.
TEST(BmpReader, RowsGoStraightIntoThePicture) {
    const int w = 510, h = 256;
    Bytes palette;
    for (int i = 0; i < 256; ++i) palette.insert(palette.end(), {uint8_t(i), uint8_t(255 - i), 7, 0});
    for (int bits : {8, 24, 32}) {
        const int stride = (w * bits / 8 + 3) & ~3;
        Bytes rows(static_cast<size_t>(stride) * h);
        for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 / stride + i);
        const std::string path = TempPath("rows.bmp");
        WriteFile(path, Bmp(w, h, bits, rows, bits == 8 ? palette : Bytes{}));
        RgbaBuffer b;
        size_t requested;
        {
            AllocationMeter meter;
            ASSERT_EQ(b.LoadBmp(path.c_str(), -1), 1) << bits;
            requested = meter.Requested();
        }
        EXPECT_LE(requested, size_t{w} * h * 4 + stride + (16 << 10)) << bits;
        const uint8_t* top = &rows[static_cast<size_t>(h - 1) * stride];  // the file's last row
        const uint8_t* bgr = bits == 8 ? &palette[top[0] * 4] : top;
        EXPECT_EQ(At(b, 0, 0), (Rgba{bgr[2], bgr[1], bgr[0], 255})) << bits;
    }
}

// Writes a PNG of the given colour type and depth with libpng directly.
void WritePng(const std::string& path, int w, int h, int colourType, int depth, const Bytes& rowData,
              const Bytes& palette = {}, const Bytes& trns = {}, int interlace = PNG_INTERLACE_NONE) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(setjmp(png_jmpbuf(png)), 0);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, depth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> pal;
    for (size_t i = 0; i + 2 < palette.size(); i += 3) pal.push_back({palette[i], palette[i + 1], palette[i + 2]});
    if (!pal.empty()) png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
    if (!trns.empty()) png_set_tRNS(png, info, trns.data(), static_cast<int>(trns.size()), nullptr);
    png_write_info(png, info);
    const size_t rowBytes = rowData.size() / h;
    std::vector<png_bytep> rows;
    for (int y = 0; y < h; ++y) rows.push_back(const_cast<png_bytep>(rowData.data() + y * rowBytes));
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

TEST(PngReader, ExpandsToGreyRgbOrRgba) {
    RgbaBuffer b;
    const std::string path = TempPath("kinds.png");
    WritePng(path, 2, 1, PNG_COLOR_TYPE_RGB, 8, {255, 0, 255, 1, 2, 3});
    ASSERT_EQ(b.LoadPng(path.c_str(), 0xFF00FF), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{0, 0, 0, 0}));  // the key applies to RGB pictures
    EXPECT_EQ(At(b, 1, 0), (Rgba{1, 2, 3, 255}));

    WritePng(path, 2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, {255, 0, 255, 255, 9, 8, 7, 0});
    ASSERT_EQ(b.LoadPng(path.c_str(), 0xFF00FF), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{255, 0, 255, 255}));  // not to RGBA ones
    EXPECT_EQ(At(b, 1, 0), (Rgba{9, 8, 7, 0}));

    WritePng(path, 3, 1, PNG_COLOR_TYPE_GRAY, 8, {0, 128, 255});
    ASSERT_EQ(b.LoadPng(path.c_str(), -1), 1);
    EXPECT_EQ(At(b, 1, 0), (Rgba{128, 128, 128, 255}));

    WritePng(path, 4, 1, PNG_COLOR_TYPE_GRAY, 2, {0x1B});  // 2-bit grey: 0, 1, 2, 3
    ASSERT_EQ(b.LoadPng(path.c_str(), -1), 1);
    EXPECT_EQ(At(b, 3, 0), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(At(b, 1, 0), (Rgba{85, 85, 85, 255}));

    WritePng(path, 1, 1, PNG_COLOR_TYPE_RGB, 16, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC});
    ASSERT_EQ(b.LoadPng(path.c_str(), -1), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{0x12, 0x56, 0x9A, 255}));

    // A palette with a transparency chunk comes out with an alpha channel.
    WritePng(path, 2, 1, PNG_COLOR_TYPE_PALETTE, 8, {0, 1}, {10, 20, 30, 40, 50, 60}, {0});
    ASSERT_EQ(b.LoadPng(path.c_str(), -1), 1);
    EXPECT_EQ(At(b, 0, 0), (Rgba{10, 20, 30, 0}));
    EXPECT_EQ(At(b, 1, 0), (Rgba{40, 50, 60, 255}));

    // Grey with alpha has two channels and is refused.
    WritePng(path, 1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {1, 2});
    CapturedOutput captured;
    EXPECT_EQ(b.LoadPng(path.c_str(), -1), 0);
    EXPECT_EQ(captured.Take(), "");
}

TEST(PngReader, DamagedFilesFailCleanly) {
    const std::string path = TempPath("damaged.png");
    Bytes rows(64 * 64 * 3);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    WritePng(path, 64, 64, PNG_COLOR_TYPE_RGB, 8, rows);
    const Bytes good = ReadFile(path);
    ASSERT_GT(good.size(), 200u);
    struct Case {
        const char* what;
        Bytes bytes;
    };
    Bytes cut(good.begin(), good.begin() + good.size() / 2);
    Bytes flipped = good;
    for (size_t i = 60; i < flipped.size() - 20; i += 17) flipped[i] ^= 0x5A;  // pixel data only
    Bytes header(good.begin(), good.begin() + 20);
    Bytes notPng = good;
    notPng[1] = 'X';
    const Case cases[] = {{"cut after a sound header", cut}, {"damaged pixel data", flipped},
                          {"cut inside the header", header}, {"bad signature", notPng}, {"empty", {}}};
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        RgbaBuffer b;
        EXPECT_EQ(b.LoadPng(path.c_str(), -1), 0) << c.what;
    }
    WriteFile(path, good);
    RgbaBuffer b;
    EXPECT_EQ(b.LoadPng(path.c_str(), -1), 1);  // the reader state recovered
    EXPECT_EQ(b.width, 64);
    EXPECT_EQ(b.LoadPng(TempPath("missing.png").c_str(), -1), 0);
}

void PutBe32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk announcing `length` bytes and holding `data`, with the checksum of
// what it holds.
Bytes Chunk(const char* type, const Bytes& data, uint32_t length) {
    Bytes b;
    PutBe32(b, length);
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    b.insert(b.end(), typed.begin(), typed.end());
    PutBe32(b, static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    return b;
}

Bytes Chunk(const char* type, const Bytes& data) { return Chunk(type, data, static_cast<uint32_t>(data.size())); }

// What reading one small picture may ask for in all: libpng's state and
// zlib's window, the file's buffer, the picture; nothing in proportion to
// what a chunk announces.
constexpr size_t PNG_LOAD_MEMORY = 1 << 20;

// Ancillary chunks are sized by the file: the reader never takes what a
// chunk announces on trust, so a small file cannot cost gigabytes, and a
// picture whose text is too large to keep still loads without it.
TEST(PngReader, ChunksCostNoMoreThanTheirFileHolds) {
    const std::string path = TempPath("chunks.png");
    Bytes rows(16 * 16 * 3, 0x44);
    WritePng(path, 16, 16, PNG_COLOR_TYPE_RGB, 8, rows);
    const Bytes good = ReadFile(path);
    const size_t afterHeader = 8 + 25;  // signature and IHDR
    ASSERT_EQ(std::string(good.begin() + 12, good.begin() + 16), "IHDR");
    const Bytes head(good.begin(), good.begin() + afterHeader);
    const Bytes pixels(good.begin() + afterHeader, good.end());
    auto file = [&](const Bytes& chunk, bool withPixels) {
        Bytes b = head;
        b.insert(b.end(), chunk.begin(), chunk.end());
        if (withPixels) b.insert(b.end(), pixels.begin(), pixels.end());
        return b;
    };
    // A real picture cut after its header, then a chunk announcing 2 GB and
    // holding a hundred bytes: 141 bytes in all.
    auto announcing2Gb = [&](const char* type) {
        Bytes b = head;
        PutBe32(b, 0x7FFFFFF0);
        b.insert(b.end(), type, type + 4);
        const std::string text = std::string("Comment") + '\0' + std::string(92, 'A');
        b.insert(b.end(), text.begin(), text.end());
        return b;
    };
    // Text that inflates to 16 MB from a few dozen KB.
    Bytes bomb = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    {
        const Bytes text(16 << 20, 'z');
        uLongf packedSize = compressBound(static_cast<uLong>(text.size()));
        Bytes packed(packedSize);
        ASSERT_EQ(compress2(packed.data(), &packedSize, text.data(), static_cast<uLong>(text.size()), Z_BEST_SPEED),
                  Z_OK);
        bomb.insert(bomb.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
    }
    Bytes largeText = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    largeText.resize(6 << 20, 't');
    Bytes manyTexts;
    for (int i = 0; i < 2000; ++i) {
        const Bytes chunk = Chunk("tEXt", {'N', 'o', 't', 'e', 0, 'x'});
        manyTexts.insert(manyTexts.end(), chunk.begin(), chunk.end());
    }
    struct Case {
        const char* what;
        Bytes bytes;
        int loads;
    } cases[] = {
        {"tEXt announcing 2 GB", announcing2Gb("tEXt"), 0},
        {"zTXt announcing 2 GB", announcing2Gb("zTXt"), 0},
        {"iTXt announcing 2 GB", announcing2Gb("iTXt"), 0},
        {"iCCP announcing 2 GB", announcing2Gb("iCCP"), 0},
        {"eXIf announcing 2 GB", announcing2Gb("eXIf"), 0},
        {"unknown chunk announcing 2 GB", announcing2Gb("qoRx"), 0},
        {"zTXt inflating to 16 MB", file(Chunk("zTXt", bomb), true), 1},
        {"2000 small tEXt chunks", file(manyTexts, true), 1},
        {"tEXt of 6 MB", file(Chunk("tEXt", largeText), true), 1},
    };
    ASSERT_EQ(cases[0].bytes.size(), 141u);
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        RgbaBuffer b;
        AllocationMeter meter(PNG_LOAD_MEMORY);
        EXPECT_EQ(b.LoadPng(path.c_str(), -1), c.loads) << c.what;
        EXPECT_LE(meter.Requested(), PNG_LOAD_MEMORY) << c.what;
        if (c.loads) {
            EXPECT_EQ(At(b, 15, 15), (Rgba{0x44, 0x44, 0x44, 255})) << c.what;
        }
    }
}

// The reader's memory grows with the width for libpng's row buffers: the
// widest picture libpng reads loads in the layouts with the largest rows.
TEST(PngReader, TheWidestPicturesLoad) {
    const std::string path = TempPath("wide.png");
    const int wide = 1000000;
    struct Case {
        const char* what;
        int colourType;
        int depth;
        int interlace;
    } cases[] = {
        {"16-bit RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_NONE},
        {"16-bit RGBA, interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, PNG_INTERLACE_ADAM7},
    };
    for (const Case& c : cases) {
        Bytes row(size_t(wide) * 8);
        for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(i / 8);
        WritePng(path, wide, 1, c.colourType, c.depth, row, {}, {}, c.interlace);
        RgbaBuffer b;
        ASSERT_EQ(b.LoadPng(path.c_str(), -1), 1) << c.what;
        EXPECT_EQ(b.width, wide) << c.what;
        EXPECT_EQ(At(b, wide - 1, 0).r, uint8_t(wide - 1)) << c.what;
    }
}

TEST(PngReader, OpenReaderHandsBackTheLayout) {
    const std::string path = TempPath("layout.png");
    WritePng(path, 3, 2, PNG_COLOR_TYPE_RGB_ALPHA, 8, Bytes(24, 5));
    int w = 0, h = 0, rowBytes = 0, channels = 0;
    ASSERT_EQ(OpenPngReader(path.c_str(), &w, &h, &rowBytes, &channels), 1);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(h, 2);
    EXPECT_EQ(rowBytes, 12);
    EXPECT_EQ(channels, 4);
    Bytes block(24);
    EXPECT_EQ(ReadPngRows(block.data()), 1);
    EXPECT_EQ(block[23], 5);
    ClosePngReader();
    EXPECT_EQ(ReadPngRows(block.data()), 0);  // nothing open
}

// Appends one byte string to another (GCC 12 warns wrongly about the
// vector's own range insert once it is inlined here).
void Append(Bytes& to, const Bytes& from) { std::copy(from.begin(), from.end(), std::back_inserter(to)); }

// Raw deflate data of each piece in turn, from one compressor, each ended
// on a byte boundary (a sync flush).
std::vector<Bytes> Deflated(const std::vector<Bytes>& pieces) {
    z_stream z{};
    std::vector<Bytes> out;
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK) return out;
    for (const Bytes& piece : pieces) {
        Bytes packed(compressBound(static_cast<uLong>(piece.size())) + 64);
        z.next_in = const_cast<Bytef*>(piece.data());
        z.avail_in = static_cast<uInt>(piece.size());
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        deflate(&z, Z_SYNC_FLUSH);
        packed.resize(packed.size() - z.avail_out);
        out.push_back(packed);
    }
    deflateEnd(&z);
    return out;
}

// Deflate data of `data` from a fresh compressor: it refers to nothing
// before it.
Bytes Deflated(const Bytes& data) { return Deflated(std::vector<Bytes>{data})[0]; }

constexpr size_t MIB = size_t{1} << 20;

// A MiB of zeros as deflate data, first as it begins a stream's zeros, then
// as it follows a MiB of zeros (referring back only into zeros): streams
// of zeros of any length without compressing them.
const std::vector<Bytes>& MibsOfZeros() {
    static const std::vector<Bytes> pieces = Deflated(std::vector<Bytes>{Bytes(MIB), Bytes(MIB)});
    return pieces;
}

// A zlib stream of `head` followed by `zeroMibs` MiB of zeros and then
// `zeroTail` (fewer than a MiB) zeros: header, blocks, the last block, and the
// checksum of all of it. *headEnd gets where the blocks of `head` end.
Bytes ZlibStream(const Bytes& head, size_t zeroMibs, size_t zeroTail, size_t* headEnd = nullptr) {
    Bytes out = {0x78, 0x01};
    const Bytes h = Deflated(head);
    Append(out, h);
    if (headEnd) *headEnd = out.size();
    for (size_t i = 0; i < zeroMibs; ++i) Append(out, MibsOfZeros()[i == 0 ? 0 : 1]);
    if (zeroTail > 0) {
        const Bytes tail = Deflated(Bytes(zeroTail));
        Append(out, tail);
    }
    out.push_back(0x03);  // a last block of fixed codes holding only its end
    out.push_back(0x00);
    // Zeros leave the checksum's first sum as it is and add it to the second
    // once per byte.
    const uLong sums = adler32(adler32(0, nullptr, 0), head.data(), static_cast<uInt>(head.size()));
    const uint64_t a = sums & 0xFFFF;
    const uint64_t zeros = uint64_t{zeroMibs} * MIB + zeroTail;
    const uint64_t b = ((sums >> 16) + (zeros % 65521) * a) % 65521;
    PutBe32(out, static_cast<uint32_t>(b << 16 | a));
    return out;
}

Bytes Signature() { return {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}; }

Bytes Ihdr(uint32_t w, uint32_t h, uint8_t colourType, uint8_t depth = 8, uint8_t interlace = 0) {
    Bytes data;
    PutBe32(data, w);
    PutBe32(data, h);
    for (uint8_t v : {depth, colourType, uint8_t{0}, uint8_t{0}, interlace}) data.push_back(v);
    return Chunk("IHDR", data);
}

// A PNG of the given header and image chunks; *streamAt gets where the
// image data begins in the file.
Bytes PngFileOfChunks(const Bytes& ihdr, const std::vector<Bytes>& idats, size_t* streamAt = nullptr) {
    Bytes file = Signature();
    Append(file, ihdr);
    if (streamAt) *streamAt = file.size() + 8;
    for (const Bytes& data : idats) Append(file, Chunk("IDAT", data));
    Append(file, Chunk("IEND", {}));
    return file;
}

// The same with the image stream cut into chunks of at most `idatBytes`.
Bytes PngFile(const Bytes& ihdr, const Bytes& stream, size_t idatBytes, size_t* streamAt = nullptr) {
    std::vector<Bytes> idats;
    for (size_t at = 0; at < stream.size(); at += idatBytes) {
        const size_t n = std::min(idatBytes, stream.size() - at);
        idats.emplace_back(stream.begin() + static_cast<long>(at), stream.begin() + static_cast<long>(at + n));
    }
    return PngFileOfChunks(ihdr, idats, streamAt);
}

// What a picture may ask for besides its RGBA block: libpng's state and
// zlib's window, a few rows, the file's buffer (about 60 KB in all for the
// pictures below, whose rows are 2 KB at most).
constexpr size_t PNG_READER_OVERHEAD = 96 << 10;

// A whole PNG of w x h pixels of zeros (a file of a few KB per MiB of
// rows, each a filter byte and the pixels).
Bytes ZerosPng(uint32_t w, uint32_t h, uint8_t colourType, int channels) {
    const uint64_t n = uint64_t{h} * (1 + uint64_t{w} * channels);
    return PngFile(Ihdr(w, h, colourType), ZlibStream({}, n / MIB, n % MIB), 8192);
}

// A picture costs what it decodes to, whatever its file holds: read with no
// room given (as a font is), a picture whose RGB565 copy could never fit in
// upper memory, however empty, is refused from its header, before anything
// is sized from it.
TEST(PngReader, APictureUpperMemoryCouldNeverHoldIsRefusedFromItsHeader) {
    const std::string path = TempPath("huge.png");
    // Upper memory hands out at most UPPER_USABLE_BLOCKS of 1 KB, 512
    // pixels each: 4096 x 3990 needs 31,920 of them, a row more 31,928.
    struct Case {
        const char* what;
        Bytes file;
        int opens;
    } cases[] = {
        {"RGBA 4096 x 4096, a 65 KB file", ZerosPng(4096, 4096, PNG_COLOR_TYPE_RGB_ALPHA, 4), 0},
        {"grey 4096 x 4096", ZerosPng(4096, 4096, PNG_COLOR_TYPE_GRAY, 1), 0},
        {"RGB 4096 x 3991", ZerosPng(4096, 3991, PNG_COLOR_TYPE_RGB, 3), 0},
        {"RGBA 4096 x 3990", ZerosPng(4096, 3990, PNG_COLOR_TYPE_RGB_ALPHA, 4), 1},
        {"grey 16000 x 1000", ZerosPng(16000, 1000, PNG_COLOR_TYPE_GRAY, 1), 1},
    };
    ASSERT_LT(cases[0].file.size(), size_t{70000});
    for (const Case& c : cases) {
        WriteFile(path, c.file);
        int w = 0, h = 0, rowBytes = 0, channels = 0;
        {
            AllocationMeter meter(PNG_LOAD_MEMORY);
            EXPECT_EQ(OpenPngReader(path.c_str(), &w, &h, &rowBytes, &channels), c.opens) << c.what;
            ClosePngReader();
            EXPECT_LE(meter.Requested(), PNG_LOAD_MEMORY) << c.what;
        }
        if (c.opens) continue;
        RgbaBuffer b;
        AllocationMeter meter(PNG_LOAD_MEMORY);
        EXPECT_EQ(b.LoadPng(path.c_str(), -1), 0) << c.what;
        EXPECT_LE(meter.Requested(), PNG_LOAD_MEMORY) << c.what;
    }
}

// One layout of a picture file: its rows as stored and the RGBA pixel each
// stored pixel decodes to.
struct Layout {
    const char* what;
    int colourType;
    int depth;
    Bytes palette, trns;
};

uint8_t Sample(int x, int y, int c) { return static_cast<uint8_t>(x * 3 + y * 5 + c * 71 + (x * y >> 3)); }

int Samples(int colourType) {
    if (colourType == PNG_COLOR_TYPE_RGB_ALPHA) return 4;
    return colourType == PNG_COLOR_TYPE_RGB ? 3 : 1;
}

Bytes StoredRows(const Layout& l, int w, int h) {
    Bytes rows;
    for (int y = 0; y < h; ++y) {
        if (l.depth == 2) {  // grey, four pixels a byte, the first in the top bits
            for (int x = 0; x < w; x += 4) {
                uint8_t byte = 0;
                for (int i = 0; i < 4; ++i) byte |= x + i < w ? (Sample(x + i, y, 0) & 3) << (6 - 2 * i) : 0;
                rows.push_back(byte);
            }
            continue;
        }
        for (int x = 0; x < w; ++x) {
            for (int c = 0; c < Samples(l.colourType); ++c) {
                const uint8_t v = l.colourType == PNG_COLOR_TYPE_PALETTE ? Sample(x, y, c) % 4 : Sample(x, y, c);
                rows.push_back(v);
                if (l.depth == 16) rows.push_back(static_cast<uint8_t>(~v));
            }
        }
    }
    return rows;
}

Rgba Expected(const Layout& l, int x, int y) {
    const uint8_t v = Sample(x, y, 0);
    switch (l.colourType) {
        case PNG_COLOR_TYPE_GRAY: {
            const uint8_t grey = l.depth == 2 ? static_cast<uint8_t>((v & 3) * 85) : v;
            return {grey, grey, grey, 255};
        }
        case PNG_COLOR_TYPE_PALETTE: {
            const int i = v % 4;
            const uint8_t alpha = static_cast<size_t>(i) < l.trns.size() ? l.trns[i] : 255;
            return {l.palette[i * 3], l.palette[i * 3 + 1], l.palette[i * 3 + 2], alpha};
        }
        case PNG_COLOR_TYPE_RGB: return {v, Sample(x, y, 1), Sample(x, y, 2), 255};
        default: return {v, Sample(x, y, 1), Sample(x, y, 2), Sample(x, y, 3)};
    }
}

const Layout LAYOUTS[] = {
    {"grey", PNG_COLOR_TYPE_GRAY, 8, {}, {}},
    {"2-bit grey", PNG_COLOR_TYPE_GRAY, 2, {}, {}},
    {"RGB", PNG_COLOR_TYPE_RGB, 8, {}, {}},
    {"16-bit RGB", PNG_COLOR_TYPE_RGB, 16, {}, {}},
    {"RGBA", PNG_COLOR_TYPE_RGB_ALPHA, 8, {}, {}},
    {"palette with transparency", PNG_COLOR_TYPE_PALETTE, 8, {10, 20, 30, 40, 50, 60, 70, 80, 90, 200, 210, 220},
     {0, 128}},
};

// Rows are decoded straight into the picture: loading costs the RGBA block
// and libpng's few rows, not a second block of the picture's size, and
// every layout comes out pixel for pixel as stored, interlaced or not.
TEST(PngReader, RowsGoStraightIntoThePicture) {
    const std::string path = TempPath("layouts.png");
    const int w = 512, h = 256;
    for (const Layout& l : LAYOUTS) {
        for (int interlace : {PNG_INTERLACE_NONE, PNG_INTERLACE_ADAM7}) {
            const std::string what = std::string(l.what) + (interlace ? ", interlaced" : "");
            WritePng(path, w, h, l.colourType, l.depth, StoredRows(l, w, h), l.palette, l.trns, interlace);
            RgbaBuffer b;
            size_t requested;
            {
                AllocationMeter meter;
                ASSERT_EQ(b.LoadPng(path.c_str(), 0x0A0B0C), 1) << what;
                requested = meter.Requested();
            }
            EXPECT_LE(requested, size_t{w} * h * 4 + PNG_READER_OVERHEAD) << what;
            ASSERT_EQ(b.width, w) << what;
            ASSERT_EQ(b.height, h) << what;
            int wrong = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) wrong += !(At(b, x, y) == Expected(l, x, y));
            EXPECT_EQ(wrong, 0) << what << ": first " << At(b, 0, 0) << " for " << Expected(l, 0, 0);
        }
    }
}

// The image stream of a file: its IDAT chunks' data, joined.
Bytes ImageStream(const Bytes& file) {
    Bytes stream;
    for (size_t at = 8; at + 12 <= file.size();) {
        const uint32_t length =
            uint32_t{file[at]} << 24 | uint32_t{file[at + 1]} << 16 | uint32_t{file[at + 2]} << 8 | file[at + 3];
        if (std::memcmp(&file[at + 4], "IDAT", 4) == 0)
            Append(stream,
                   Bytes(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + length)));
        at += 12 + length;
    }
    return stream;
}

Bytes Inflated(const Bytes& stream) {
    Bytes out(1 << 20);
    uLongf n = out.size();
    if (uncompress(out.data(), &n, stream.data(), static_cast<uLong>(stream.size())) != Z_OK) return {};
    out.resize(n);
    return out;
}

// Reading ends with the picture's last row: image data that goes on past
// it (here 64 MiB of zeros, in a file of 65 KB) is neither inflated nor
// read, so what a picture costs is set by the picture, not by its file.
// What the reader did read is still checked as before.
TEST(PngReader, ReadingEndsWithThePicturesLastRow) {
    const std::string path = TempPath("long.png");
    // The rows, then the stream going on, as one image chunk or many.
    struct Case {
        const char* what;
        int w, h, interlace;
        size_t idatBytes;
    } cases[] = {
        {"16 x 16, one image chunk", 16, 16, PNG_INTERLACE_NONE, SIZE_MAX},
        {"16 x 16, chunks of 8 KB", 16, 16, PNG_INTERLACE_NONE, 8192},
        {"16 x 16 interlaced", 16, 16, PNG_INTERLACE_ADAM7, SIZE_MAX},
        {"3 x 5 interlaced, chunks of 1 KB", 3, 5, PNG_INTERLACE_ADAM7, 1024},
        {"1 x 1 interlaced", 1, 1, PNG_INTERLACE_ADAM7, SIZE_MAX},
        {"9 x 2 interlaced", 9, 2, PNG_INTERLACE_ADAM7, 8192},
    };
    const Layout& rgb = LAYOUTS[2];
    for (const Case& c : cases) {
        WritePng(path, c.w, c.h, rgb.colourType, rgb.depth, StoredRows(rgb, c.w, c.h), {}, {}, c.interlace);
        const Bytes rows = Inflated(ImageStream(ReadFile(path)));
        ASSERT_FALSE(rows.empty()) << c.what;
        size_t headEnd = 0, streamAt = 0;
        const Bytes stream = ZlibStream(rows, 64, 0, &headEnd);
        const Bytes file = PngFile(Ihdr(c.w, c.h, PNG_COLOR_TYPE_RGB, 8, static_cast<uint8_t>(c.interlace)), stream,
                                   c.idatBytes, &streamAt);
        WriteFile(path, file);
        FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        RgbaBuffer b;
        EXPECT_EQ(b.LoadPngFile(f, "long.png", -1), 1) << c.what;
        const long readBytes = std::ftell(f);
        std::fclose(f);
        // The reader takes its input in pieces of a few KB, and a few bytes
        // more after the last row.
        EXPECT_LE(readBytes, static_cast<long>(streamAt + headEnd + 16384)) << c.what;
        EXPECT_GT(file.size(), size_t{60000}) << c.what;
        ASSERT_EQ(b.width, c.w) << c.what;
        int wrong = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) wrong += !(At(b, x, y) == Expected(rgb, x, y));
        EXPECT_EQ(wrong, 0) << c.what;
    }
}

// Ending with the last row skips no check of what was read: a file cut or
// damaged at the end of its pixel data still fails, also where the stream's
// last bytes have an image chunk of their own; the same files whole load.
TEST(PngReader, TheEndOfThePixelDataIsStillChecked) {
    const std::string path = TempPath("ends.png");
    const Layout& rgb = LAYOUTS[2];
    WritePng(path, 40, 30, rgb.colourType, rgb.depth, StoredRows(rgb, 40, 30));
    const Bytes ihdr = Ihdr(40, 30, PNG_COLOR_TYPE_RGB);
    const Bytes stream = ImageStream(ReadFile(path));
    ASSERT_GT(stream.size(), 100u);
    const size_t split = stream.size() - 6;  // the last block's end and the stream's checksum
    const std::vector<Bytes> apart = {Bytes(stream.begin(), stream.begin() + static_cast<long>(split)),
                                      Bytes(stream.begin() + static_cast<long>(split), stream.end())};
    Bytes badSum = stream;
    badSum[split + 5] ^= 1;  // the stream checksum's last byte
    const Bytes whole = PngFileOfChunks(ihdr, {stream});
    const Bytes twoChunks = PngFileOfChunks(ihdr, apart);
    const size_t iend = whole.size() - 12;  // in both
    auto cut = [](const Bytes& file, size_t n) { return Bytes(file.begin(), file.begin() + static_cast<long>(n)); };
    auto flipped = [](Bytes file, size_t at) {
        file[at] ^= 1;
        return file;
    };
    struct Case {
        const char* what;
        Bytes bytes;
        int loads;
    } cases[] = {
        {"whole", whole, 1},
        {"without IEND", cut(whole, iend), 1},
        {"cut inside the last image chunk's checksum", cut(whole, iend - 2), 0},
        {"cut inside the stream's checksum", cut(whole, iend - 6), 0},
        {"the last image chunk's checksum damaged", flipped(whole, iend - 1), 0},
        {"the stream's checksum damaged", PngFileOfChunks(ihdr, {badSum}), 0},
        {"the stream's end in a chunk of its own", twoChunks, 1},
        {"that chunk cut", cut(twoChunks, iend - 6), 0},
        {"that chunk's checksum damaged", flipped(twoChunks, iend - 1), 0},
        {"the first chunk's checksum damaged", flipped(twoChunks, iend - 12 - 6 - 1), 0},
    };
    for (const Case& c : cases) {
        WriteFile(path, c.bytes);
        RgbaBuffer b;
        EXPECT_EQ(b.LoadPng(path.c_str(), -1), c.loads) << c.what;
    }
}

// A B, G, R source picture with distinct pixels.
Bytes Source(int rowLength, int rowCount) {
    Bytes s(static_cast<size_t>(rowLength) * rowCount * 3);
    for (int y = 0; y < rowCount; ++y)
        for (int x = 0; x < rowLength; ++x) {
            uint8_t* p = &s[(static_cast<size_t>(y) * rowLength + x) * 3];
            p[0] = static_cast<uint8_t>(x * 8);
            p[1] = static_cast<uint8_t>(y * 4);
            p[2] = static_cast<uint8_t>(100 + x + y);
        }
    return s;
}

TEST(SaveImageFile, BmpReadsBackAsTheSamePicture) {
    const std::string path = TempPath("saved.bmp");
    Bytes src = Source(5, 4);  // rows of 5 pixels, the picture is 3 x 2
    src[0] = 0x10;              // pixel (0, 0) in the key colour 0x201000FF..: B 0x10, G 0x20, R 0x30
    src[1] = 0x20;
    src[2] = 0x30;
    {
        CapturedOutput quiet;
        ASSERT_EQ(SaveImageFile(path.c_str(), src.data(), 3, 2, 5, 4, 0x30201000), 1);
    }
    const Bytes file = ReadFile(path);
    ASSERT_EQ(file.size(), 54u + 12 * 2);  // 9 bytes of pixels padded to 12
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(file[28], 24);
    RgbaBuffer b;
    ASSERT_EQ(b.LoadBmp(path.c_str(), -1), 1);
    ASSERT_EQ(b.width, 3);
    ASSERT_EQ(b.height, 2);
    EXPECT_EQ(At(b, 0, 0), (Rgba{255, 0, 128, 255}));  // the key pixel as 128, 0, 255 (B, G, R)
    for (int y = 0; y < 2; ++y)
        for (int x = (y == 0); x < 3; ++x) {
            const uint8_t* p = &src[(y * 5 + x) * 3];
            EXPECT_EQ(At(b, x, y), (Rgba{p[2], p[1], p[0], 255})) << x << "," << y;
        }
}

TEST(SaveImageFile, PngUsesTheLastSourceRowsAndMakesKeyPixelsTransparent) {
    for (const char* name : {"a.png", "b.PNG", "c.Png"}) {
        const std::string path = TempPath(name);
        Bytes src = Source(4, 5);
        uint8_t* key = &src[(4 * 4 + 1) * 3];  // source row 4, pixel 1 = picture row 2
        key[0] = 1;
        key[1] = 2;
        key[2] = 3;
        {
            CapturedOutput quiet;
            ASSERT_EQ(SaveImageFile(path.c_str(), src.data(), 2, 3, 4, 5, 0x03020100), 1) << name;
        }
        const Bytes file = ReadFile(path);
        ASSERT_GE(file.size(), 8u);
        EXPECT_EQ(file[1], 'P');
        RgbaBuffer b;
        ASSERT_EQ(b.LoadPng(path.c_str(), -1), 1);
        ASSERT_EQ(b.width, 2);
        ASSERT_EQ(b.height, 3);
        EXPECT_EQ(At(b, 1, 2), (Rgba{0, 0, 255, 0}));
        const uint8_t* p = &src[(2 * 4 + 0) * 3];  // picture row 0 = source row 2
        EXPECT_EQ(At(b, 0, 0), (Rgba{p[2], p[1], p[0], 255}));
    }
}

TEST(SaveImageFile, NameDecidesTheFormatAndEmptyPicturesFail) {
    const Bytes src = Source(2, 2);
    CapturedOutput captured;
    for (const std::string& path : {TempPath("plain"), TempPath("x.bmp"), TempPath("a.pngx"), std::string(".png")}) {
        ASSERT_EQ(SaveImageFile(path.c_str(), src.data(), 2, 2, 2, 2, 0), 1) << path;
        EXPECT_EQ(ReadFile(path)[0], 'B') << path;  // a name of only ".png" is too short to be PNG
    }
    std::remove(".png");
    EXPECT_EQ(SaveImageFile(TempPath("e.bmp").c_str(), nullptr, 2, 2, 2, 2, 0), 0);
    EXPECT_EQ(SaveImageFile(TempPath("e.bmp").c_str(), src.data(), 0, 2, 2, 2, 0), 0);
    EXPECT_EQ(SaveImageFile(TempPath("e.png").c_str(), src.data(), 3, 2, 2, 2, 0), 0);
    EXPECT_EQ(SaveImageFile(TempPath("e.bmp").c_str(), src.data(), 2, 3, 2, 2, 0), 0);
    EXPECT_EQ(SaveImageFile("/nonexistent-dir/x.bmp", src.data(), 2, 2, 2, 2, 0), 0);
    EXPECT_EQ(SavePng("/nonexistent-dir/x.png", src.data(), 1, 1), 0);
    const std::string out = captured.Take();
    EXPECT_NE(out.find("can't write to file: /nonexistent-dir/x.bmp\n"), std::string::npos);

    // An empty name names no file; both formats say so in the same lines.
    std::fflush(stdout);
    CapturedOutput empty;
    EXPECT_EQ(SaveImageFile("", src.data(), 2, 2, 2, 2, 0), 0);
    std::fflush(stdout);
    EXPECT_EQ(empty.Take(),
              "fopen(\"\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\n"
              "ok, write mode - simply fopen now (0)\ncan't write to file: \n");
    CapturedOutput emptyPng;
    EXPECT_EQ(SavePng("", src.data(), 1, 1), 0);
    std::fflush(stdout);
    EXPECT_EQ(emptyPng.Take(),
              "fopen(\"\", \"rb\") failed.\nGetNoCaseName4Input - bailing out\n"
              "ok, write mode - simply fopen now (0)\ncan't write to file: \n");
}

// A card that fills up while a picture is saved: the save fails, says so,
// and the picture that was there stays as it was, with nothing beside it.
TEST(SaveImageFile, AFailedWriteKeepsTheOldPicture) {
    // A screen of noise: 230 KB as BMP, about as much as PNG.
    Bytes screen(320 * 240 * 3);
    uint32_t seed = 1;
    for (uint8_t& byte : screen) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 23);
    }
    const Bytes small = Source(4, 4);
    for (const char* name : {"picture.bmp", "picture.png"}) {
        const std::string folder = NewTestFolder("full-card");
        ASSERT_FALSE(folder.empty());
        const std::string path = folder + "/" + name;
        {
            CapturedOutput quiet;
            ASSERT_EQ(SaveImageFile(path.c_str(), small.data(), 4, 4, 4, 4, 0), 1) << name;
        }
        const Bytes old = ReadFile(path);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Files of this process cannot grow past 64 KB: writing on fails
            // as it does on a full card.
            const rlimit limit = {64 << 10, 64 << 10};
            signal(SIGXFSZ, SIG_IGN);
            CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &limit) == 0);
            CapturedOutput lines;
            const int saved = SaveImageFile(path.c_str(), screen.data(), 320, 240, 320, 240, 0);
            std::fflush(stdout);
            const std::string printed = lines.Take();
            const std::string last = "can't write to file: " + path + "\n";
            CHILD_CHECK(saved == 0);
            CHILD_CHECK(printed.size() >= last.size() &&
                        printed.compare(printed.size() - last.size(), last.size(), last) == 0);
            std::fflush(nullptr);
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << name;
        EXPECT_EQ(ReadFile(path), old) << name;
        EXPECT_EQ(FolderEntries(folder), std::set<std::string>{name});
        // Without the limit the same save goes through.
        CapturedOutput quiet;
        EXPECT_EQ(SaveImageFile(path.c_str(), screen.data(), 320, 240, 320, 240, 0), 1) << name;
        EXPECT_GT(ReadFile(path).size(), size_t{64 << 10}) << name;
    }
}

}  // namespace

namespace {

TEST(PictureFiles, NamesAreLookedUpWithoutRegardToLetterCase) {
    const Bytes src = Source(3, 2);
    CapturedOutput captured;
    ASSERT_EQ(SaveImageFile(TempPath("Mixed.BMP").c_str(), src.data(), 3, 2, 3, 2, 0), 1);
    ASSERT_EQ(SaveImageFile(TempPath("Other.PNG").c_str(), src.data(), 3, 2, 3, 2, 0), 1);
    RgbaBuffer bmp, png;
    const int bmpLoaded = bmp.LoadBmp(TempPath("mixed.bmp").c_str(), -1);
    const int pngLoaded = png.LoadPng(TempPath("OTHER.png").c_str(), -1);
    const std::string log = captured.Take();
    EXPECT_EQ(bmpLoaded, 1);
    EXPECT_EQ(pngLoaded, 1);
    EXPECT_EQ(bmp.width, 3);
    EXPECT_EQ(png.width, 3);
    EXPECT_NE(log.find("luckily"), std::string::npos);
}

}  // namespace

namespace {

// Neither reader waits on a FIFO or reads a device for ever, and a file
// over the cap is not read at all.
TEST(PictureFiles, WhatIsNoRegularFileOrTooLargeDoesNotLoad) {
    using namespace special_files;
    const std::string path = TempPath("odd.bmp");
    for (Kind kind : {FIFO, DEV_ZERO, FOLDER}) {
        ASSERT_TRUE(Make(kind, path));
        RgbaBuffer b;
        EXPECT_EQ(b.LoadBmp(path.c_str(), -1), 0) << KindName(kind);
        {
            CapturedOutput quiet;
            EXPECT_EQ(b.LoadPng(path.c_str(), -1), 0) << KindName(kind);
        }
        Remove(path);
    }
    const Bytes header = Bmp(4096, 4096, 32, {});
    ASSERT_TRUE(MakeSparse(path, std::string(header.begin(), header.end()), PICTURE_FILE_MAX_BYTES + 1));
    RgbaBuffer b;
    EXPECT_EQ(b.LoadBmp(path.c_str(), -1), 0);
    // Within the file cap, but its RGB565 copy could never fit in upper
    // memory (as with PNG): refused before its pixels are read.
    ASSERT_TRUE(MakeSparse(path, std::string(header.begin(), header.end()), 54 + 4096 * 4096 * 4));
    EXPECT_EQ(b.LoadBmp(path.c_str(), -1), 0);
    const Bytes fits = Bmp(4096, 3990, 32, {});
    ASSERT_TRUE(MakeSparse(path, std::string(fits.begin(), fits.end()), 54 + 4096 * 3990 * 4));
    EXPECT_EQ(b.LoadBmp(path.c_str(), -1), 1);  // the largest that fits: a picture of zeros
    b.Free();
    ASSERT_TRUE(MakeSparse(path, "\x89PNG\r\n\x1a\n", PICTURE_FILE_MAX_BYTES + 1));
    EXPECT_EQ(b.LoadPng(path.c_str(), -1), 0);
    std::remove(path.c_str());
}

}  // namespace

namespace {

// Pictures loaded as images through the 2D device, over a fresh upper
// memory (setting the window up again clears its table) and with no screen
// open: every block but the reserved runs is free.
class ImagePictures : public testing::Test {
protected:
    void SetUp() override {
        ShutdownUpperMemory();
        CapturedOutput quiet;
        ASSERT_EQ(InitUpperMemory(), 1);
    }
    void TearDown() override {
        for (void* run : taken_) UpperFree(run);
    }

    // A picture of zeros in either format, a PNG of a few KB or a sparse BMP.
    std::string Picture(const char* format, uint32_t w, uint32_t h) {
        const std::string path = TempPath(std::to_string(w) + "x" + std::to_string(h) + format);
        if (std::string(format) == ".png") {
            WriteFile(path, ZerosPng(w, h, PNG_COLOR_TYPE_RGB_ALPHA, 4));
        } else {
            const Bytes header = Bmp(static_cast<int32_t>(w), static_cast<int32_t>(h), 24, {});
            const int64_t stride = (int64_t{w} * 3 + 3) / 4 * 4;
            EXPECT_TRUE(special_files::MakeSparse(path, std::string(header.begin(), header.end()), 54 + stride * h));
        }
        return path;
    }

    // Takes runs of `bytes` until none is left: every run still free is
    // shorter.
    void TakeRunsOf(uint32_t bytes) {
        CapturedOutput quiet;  // the allocator's line for the last one
        while (void* run = UpperMalloc(bytes)) taken_.push_back(run);
    }

    // Takes runs of `bytes`, then every block left (in runs of 64 blocks
    // first, which keeps the searches short): upper memory is full, and
    // its last runs are of one block.
    void FillWithRunsOf(uint32_t bytes) {
        TakeRunsOf(bytes);
        TakeRunsOf(64 * 1024);
        TakeRunsOf(1024);
    }

    // Frees `count` one-block runs that lie side by side.
    void FreeAdjacentBlocks(int count) {
        for (size_t first = 0; first + count <= taken_.size(); ++first) {
            bool adjacent = true;
            for (int i = 0; adjacent && i < count; ++i)
                adjacent = GetUpperSize(taken_[first + i]) == 1024 &&
                           UpperToPhysical(taken_[first + i]) == UpperToPhysical(taken_[first]) + 1024u * i;
            if (!adjacent) continue;
            for (int i = 0; i < count; ++i) UpperFree(taken_[first + i]);
            taken_.erase(taken_.begin() + static_cast<std::ptrdiff_t>(first),
                         taken_.begin() + static_cast<std::ptrdiff_t>(first) + count);
            return;
        }
        ADD_FAILURE() << "no " << count << " one-block runs side by side";
    }

    // The line of an image refused for want of upper memory: the
    // allocator's (no line end), then the image's.
    static constexpr const char* OUT_OF_UPPER_MEMORY = "UpperMalloc out of mem!Out of memory\n";

    // Loads the picture into sprite slot 0 or off-screen screen 0 and says
    // whether it was refused as it should be: no image, with `lines`
    // printed, for no more heap than its header costs.
    ::testing::AssertionResult Refused(const std::string& path, bool screen,
                                       const std::string& expected = OUT_OF_UPPER_MEMORY) {
        CapturedOutput out;
        size_t heap = 0;
        int loaded = 0;
        {
            AllocationMeter meter(MIB);
            loaded = screen ? device_.LoadOffscreenScreen(0, path.c_str()) : device_.LoadSprite(0, path.c_str(), -1);
            heap = meter.Requested();
        }
        const std::string lines = out.Take();
        if (loaded || heap > MIB || lines != expected)
            return ::testing::AssertionFailure()
                   << "loaded " << loaded << ", " << heap << " bytes of heap, printed \"" << lines << "\"";
        return ::testing::AssertionSuccess();
    }

    OpenGLSpectrel device_;
    std::vector<void*> taken_;
};

const char* const FORMATS[] = {".png", ".bmp"};

// The RGB565 copy of a picture loaded as an image (a sprite, an off-screen
// screen) takes one unbroken run of upper memory, and the reserved runs
// split the window: the longest run a fresh program has is the 16,384
// blocks below the system's run, 4096 x 2048 pixels. A larger picture is
// refused from its header, however large it would have been.
TEST_F(ImagePictures, APictureNoFreeRunCouldHoldIsRefusedFromItsHeader) {
    for (const char* format : FORMATS) {
        const std::string fits = Picture(format, 4096, 2048);
        ASSERT_EQ(device_.LoadSprite(0, fits.c_str(), -1), 1) << format;
        EXPECT_EQ(device_.images[0].width, 4096);
        EXPECT_EQ(device_.images[0].height, 2048);
        device_.FreeSprite(0);
        ASSERT_EQ(device_.LoadOffscreenScreen(0, fits.c_str()), 1) << format;
        device_.FreeOffscreenScreen(0);
        std::remove(fits.c_str());
        for (const auto& size : {std::pair<uint32_t, uint32_t>{4096, 2049}, {4096, 3990}, {1000000, 16}}) {
            const std::string large = Picture(format, size.first, size.second);
            EXPECT_TRUE(Refused(large, false)) << format << " " << size.first << " x " << size.second;
            EXPECT_TRUE(Refused(large, true)) << format << " " << size.first << " x " << size.second;
            std::remove(large.c_str());
        }
    }
}

// What counts is the run free when the picture is loaded: one that fits in
// an empty upper memory is refused once most of it is taken, and loads
// again when a run is given back.
TEST_F(ImagePictures, APictureThatFitsOnlyWhileUpperMemoryIsFreeIsRefusedOnceItIsTaken) {
    for (const char* format : FORMATS) {
        const std::string path = Picture(format, 2048, 1024);  // 4 MiB in RGB565
        ASSERT_EQ(device_.LoadSprite(0, path.c_str(), -1), 1) << format;
        device_.FreeSprite(0);
        TakeRunsOf(4 << 20);
        EXPECT_TRUE(Refused(path, false)) << format;
        EXPECT_TRUE(Refused(path, true)) << format;
        UpperFree(taken_.back());
        taken_.pop_back();
        EXPECT_EQ(device_.LoadSprite(0, path.c_str(), -1), 1) << format;
        device_.FreeSprite(0);
        std::remove(path.c_str());
    }
}

// An off-screen screen's old picture is freed before the new one is
// stored, so it counts as free room: a screen takes a new picture as large
// as the run its old one holds, and keeps the old one when the new is
// refused.
TEST_F(ImagePictures, AScreenTakesAPictureAsLargeAsTheRunItsOldOneHolds) {
    const std::string path = Picture(".png", 2048, 1024);
    TakeRunsOf(4 << 20);
    UpperFree(taken_.back());  // the one run left that holds the picture
    taken_.pop_back();
    ASSERT_EQ(device_.LoadOffscreenScreen(0, path.c_str()), 1);
    EXPECT_EQ(device_.LoadOffscreenScreen(0, path.c_str()), 1);
    const std::string larger = Picture(".png", 2048, 4096);
    EXPECT_TRUE(Refused(larger, true));
    EXPECT_EQ(device_.screens[0].width, 2048);
    EXPECT_EQ(device_.screens[0].height, 1024);
    device_.FreeOffscreenScreen(0);
    std::remove(path.c_str());
    std::remove(larger.c_str());
}

// The device keeps image sizes in 16 bits: a picture with a longer side is
// refused from its header, however few pixels it has, as a sprite and as a
// screen, without a line and before anything is sized from it; sides up to
// the limit load.
TEST_F(ImagePictures, APictureWithASideTooLongIsRefusedFromItsHeader) {
    const struct {
        const char* format;
        uint32_t w, h;
    } tooLong[] = {{".png", 1000000, 8}, {".png", 16, 500000}, {".bmp", 16, 500000},
                   {".png", 40000, 200}, {".bmp", 40000, 200}, {".bmp", 32768, 1}},
      longest[] = {{".png", 32767, 8}, {".bmp", 8, 32767}};
    for (const auto& c : tooLong) {
        const std::string path = Picture(c.format, c.w, c.h);
        EXPECT_TRUE(Refused(path, false, "")) << c.format << " " << c.w << " x " << c.h;
        EXPECT_TRUE(Refused(path, true, "")) << c.format << " " << c.w << " x " << c.h;
        std::remove(path.c_str());
    }
    for (const auto& c : longest) {
        const std::string path = Picture(c.format, c.w, c.h);
        ASSERT_EQ(device_.LoadSprite(0, path.c_str(), -1), 1) << c.format;
        EXPECT_EQ(device_.images[0].width, static_cast<int>(c.w));
        EXPECT_EQ(device_.images[0].height, static_cast<int>(c.h));
        EXPECT_EQ(device_.imageInfo[0].imageWidth, static_cast<int>(c.w));
        EXPECT_EQ(device_.imageInfo[0].imageHeight, static_cast<int>(c.h));
        ASSERT_EQ(device_.LoadOffscreenScreen(0, path.c_str()), 1) << c.format;
        EXPECT_EQ(device_.screens[0].width, static_cast<int>(c.w));
        std::remove(path.c_str());
    }
}

// An image takes two runs, its pixels and then its row flags: the room
// counts both. With upper memory full but for one run of exactly a
// picture's pixel blocks, the picture is refused from its header; one more
// block anywhere is all it needs.
TEST_F(ImagePictures, TheRoomCountsTheRowFlags) {
    for (const char* format : FORMATS) {
        const std::string path = Picture(format, 2048, 1024);  // 4,096 blocks and one of flags
        FillWithRunsOf(4096 * 1024);
        UpperFree(taken_.front());
        taken_.erase(taken_.begin());
        EXPECT_TRUE(Refused(path, false)) << format;
        EXPECT_TRUE(Refused(path, true)) << format;
        UpperFree(taken_.back());  // a block of its own, far from the run
        taken_.pop_back();
        EXPECT_EQ(device_.LoadSprite(0, path.c_str(), -1), 1) << format;
        EXPECT_EQ(device_.images[0].height, 1024);
        device_.FreeSprite(0);
        for (void* run : taken_) UpperFree(run);
        taken_.clear();
        std::remove(path.c_str());
    }
}

// A screen whose new picture is refused keeps its old one, pixel for
// pixel, even where the new picture's pixels alone would fit the runs the
// old one frees: 256 x 64 pixels and their flags fill a run of 33 blocks,
// which 512 x 33 pixels fill without their flags. Given the blocks its
// flags need, the new picture loads.
TEST_F(ImagePictures, AScreenKeepsItsPictureWhenTheNewOneLacksRoomForItsRowFlags) {
    Bytes rows;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 256; ++x)
            for (int c = 0; c < 3; ++c) rows.push_back(Sample(x, y, c));
    const std::string old = TempPath("old.bmp");
    WriteFile(old, Bmp(256, 64, 24, rows));
    const std::string wide = Picture(".png", 512, 33);
    FillWithRunsOf(33 * 1024);
    UpperFree(taken_.front());
    taken_.erase(taken_.begin());
    ASSERT_EQ(device_.LoadOffscreenScreen(0, old.c_str()), 1);
    const ImageRecord& screen = device_.screens[0];
    const std::vector<uint16_t> before(screen.pixels, screen.pixels + 256 * 64);

    EXPECT_TRUE(Refused(wide, true));
    ASSERT_NE(screen.pixels, nullptr);
    EXPECT_EQ(screen.width, 256);
    EXPECT_EQ(screen.height, 64);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), screen.pixels));

    FreeAdjacentBlocks(1);
    EXPECT_EQ(device_.LoadOffscreenScreen(0, wide.c_str()), 1);
    EXPECT_EQ(screen.width, 512);
    EXPECT_EQ(screen.height, 33);
    device_.FreeOffscreenScreen(0);
    std::remove(old.c_str());
    std::remove(wide.c_str());
}

// A font's glyphs take a run each: a font picture larger than any free run
// still loads whole.
TEST_F(ImagePictures, AFontLargerThanAnyFreeRunStillLoads) {
    TakeRunsOf(4 << 20);
    for (const char* format : FORMATS) {
        const std::string path = Picture(format, 2048, 1024);
        ASSERT_EQ(device_.LoadFont(0, path.c_str()), 1) << format;
        const FontRecord& font = device_.fonts[0];
        EXPECT_EQ(font.glyphCount, 128);
        for (int i = 0; i < font.glyphCount; ++i) {
            ASSERT_NE(font.glyphs[i].pixels, nullptr) << format << " glyph " << i;
            EXPECT_EQ(font.glyphs[i].width, 128);
        }
        std::remove(path.c_str());
    }
}

}  // namespace
