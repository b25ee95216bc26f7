// PNG reading into an RgbaBuffer and RGBA PNG writing, through libpng.
//
// libpng reports errors by longjmp to the handler set with setjmp, so every
// call into it that can fail runs inside such a guard (rows included: damage
// after a sound header is a failed load, not a crash). The guarded functions
// hold no C++ objects with destructors, which the jump would skip.
//
// A chunk's length comes from the file, and libpng allocates (and clears) a
// text or profile chunk at the length it announces; its own chunk limit only
// warns. So the ancillary chunks the reader has no use for are read through
// without being kept, and everything libpng allocates goes through a
// counting allocator with a cap: a file of a hundred bytes announcing a 2 GB
// chunk fails at its end instead of costing 2 GB, a picture with a large
// text still loads, and whatever a file holds besides its rows costs at
// most PNG_STATE_MEMORY.
//
// A picture costs what it decodes to, whatever its file: the header is
// refused when the picture's RGB565 copy does not fit the room it is given,
// the rows go straight into the RgbaBuffer (no second picture-sized block),
// and the reading ends with the picture's last row. libpng would go on to
// inflate whatever image data the file still holds (a 16 MB file can hold
// 16 GB of it, minutes of work); once every row is decoded, the reader
// takes only a few more bytes, enough for the stream's end and the checksum
// of the chunk that holds it, which are checked as before, and leaves the
// rest unread. What libpng already took in is still inflated: it takes the
// image data in pieces of PNG_IDAT_PIECE bytes.
#include "graphics/picture_files.h"
#include "graphics/rgba_buffer.h"
#include "graphics/upper_memory.h"

#include "core/text_file_io.h"

#include <png.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

// What libpng may hold for a picture besides its two row buffers: its own
// state, zlib's window, a palette and the small ancillary chunks it keeps.
constexpr size_t PNG_STATE_MEMORY = 4 << 20;
// The longest ancillary chunk libpng reads whole, and the most a compressed
// one may expand to. Beyond it libpng only warns; the cap is what holds.
constexpr png_alloc_size_t PNG_CHUNK_MAX_BYTES = 1 << 20;
// Ancillary chunks kept per picture; more are read through and dropped.
constexpr png_uint_32 PNG_CHUNKS_KEPT = 128;
// Chunks sized by the file that nothing here uses (text, colour profiles,
// suggested palettes, calibrations, Exif), each name ended by a NUL.
constexpr png_byte SKIPPED_CHUNKS[] = "tEXt\0zTXt\0iTXt\0iCCP\0sPLT\0pCAL\0sCAL\0eXIf";
constexpr int CHUNK_NAME_BYTES = 5;
// libpng's default for either side, set here since the row buffers granted
// below grow with the width.
constexpr png_uint_32 PNG_SIDE_MAX = 1000000;
// Each block carries its size in front of it, for the free function, which
// libpng hands only the pointer; the size keeps the block aligned.
constexpr size_t BLOCK_HEADER = alignof(std::max_align_t);
// What the reader still reads once the last row is decoded: the end of the
// zlib stream, the rest of its chunk and the checksums, and at most a small
// chunk that holds the stream's last bytes. Encoders end the stream with
// the last row, so a few dozen bytes are the rule; more is data past the
// picture, which is left unread (and uninflated). A good picture loads
// either way: the bound only ends the checking of data it does not need.
constexpr size_t PNG_TAIL_MAX_BYTES = 256;
// The pieces libpng takes the image data in (its own default is 8 KB):
// once the last row is decoded, the rest of the piece in hand is inflated
// all the same, up to a thousand times its size. 2 KB keeps that to 2 MB
// for about 1 % more work on an ordinary picture.
constexpr size_t PNG_IDAT_PIECE = 2048;
// The seven passes of an Adam7 interlaced picture.
constexpr int ADAM7_PASSES = 7;

struct PngMemory {
    size_t inUse;
    size_t cap;
};

png_voidp CappedMalloc(png_structp png, png_alloc_size_t size) {
    PngMemory* memory = static_cast<PngMemory*>(png_get_mem_ptr(png));
    const size_t room = memory->cap - memory->inUse;
    if (room < BLOCK_HEADER || size > room - BLOCK_HEADER) return nullptr;
    unsigned char* block = static_cast<unsigned char*>(std::malloc(size + BLOCK_HEADER));
    if (!block) return nullptr;
    const size_t bytes = size;
    std::memcpy(block, &bytes, sizeof bytes);
    memory->inUse += size + BLOCK_HEADER;
    return block + BLOCK_HEADER;
}

void CappedFree(png_structp png, png_voidp pointer) {
    if (!pointer) return;
    PngMemory* memory = static_cast<PngMemory*>(png_get_mem_ptr(png));
    unsigned char* block = static_cast<unsigned char*>(pointer) - BLOCK_HEADER;
    size_t bytes;
    std::memcpy(&bytes, block, sizeof bytes);
    memory->inUse -= bytes + BLOCK_HEADER;
    std::free(block);
}

// The two row buffers libpng makes once the header is known: a row of at
// most 8 bytes per pixel (16-bit RGBA), the width rounded up to 8 pixels,
// and a few bytes of libpng's padding each.
size_t RowMemory(png_uint_32 width) { return 2 * ((size_t(width) + 8) * 8 + 128 + BLOCK_HEADER); }

// The one PNG open for reading.
FILE* readFile;
bool ownsReadFile;
PngMemory readMemory;
png_structp readState;
png_infop readInfo;
int readHeight;
int readPasses;
size_t readRowBytes;
// Rows libpng has still to decode (counted down as it decodes them), the
// bytes read since the last one, and whether the reading ended there.
png_uint_32 rowsToDecode;
size_t tailBytes;
bool stoppedAfterLastRow;

// The rows libpng decodes: every row, or of an interlaced picture the rows
// of each pass that holds pixels.
png_uint_32 DecodedRows(png_structp png, png_infop info) {
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) return height;
    png_uint_32 rows = 0;
    for (int pass = 0; pass < ADAM7_PASSES; ++pass)
        if (PNG_PASS_COLS(width, pass) != 0) rows += PNG_PASS_ROWS(height, pass);
    return rows;
}

// Runs on each decoded row, before libpng stores it and reads on.
void CountDecodedRow(png_structp, png_row_infop, png_bytep) {
    if (rowsToDecode > 0) --rowsToDecode;
}

void ReadCallback(png_structp png, png_bytep data, size_t length) {
    if (rowsToDecode == 0) {
        if (length > PNG_TAIL_MAX_BYTES - tailBytes) {
            stoppedAfterLastRow = true;
            png_error(png, "data past the last row");
        }
        tailBytes += length;
    }
    FILE* f = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, f) != length) png_error(png, "file ends early");
}

void WriteCallback(png_structp png, png_bytep data, size_t length) {
    FILE* f = static_cast<FILE*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, f) != length) png_error(png, "write failed");
}

void FlushCallback(png_structp) {}

// libpng's own warnings and errors go nowhere: a failed load is reported
// through the result, as for BMP files.
void SilentWarning(png_structp, png_const_charp) {}
void SilentError(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool ReadHeaderGuarded(png_structp png, png_infop info, PictureRoom* room) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, readFile, ReadCallback);
    png_set_user_limits(png, PNG_SIDE_MAX, PNG_SIDE_MAX);
    png_set_chunk_cache_max(png, PNG_CHUNKS_KEPT);
    png_set_chunk_malloc_max(png, PNG_CHUNK_MAX_BYTES);
    png_set_compression_buffer_size(png, PNG_IDAT_PIECE);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, SKIPPED_CHUNKS, sizeof SKIPPED_CHUNKS / CHUNK_NAME_BYTES);
    png_read_info(png, info);
    // libpng makes the row buffers when the transforms are settled below:
    // only a picture small enough to load is given room for them.
    const png_uint_32 width = png_get_image_width(png, info);
    if (!PictureFitsRoom(room, width, png_get_image_height(png, info))) return false;
    readMemory.cap += RowMemory(width);
    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (depth < 8) png_set_packing(png);
    readPasses = png_set_interlace_handling(png);
    png_set_read_user_transform_fn(png, CountDecodedRow);
    png_read_update_info(png, info);
    rowsToDecode = DecodedRows(png, info);
    return true;
}

// Row y of the picture goes to first + y * stride. An interlaced picture
// is read pass by pass over the same rows, each pass adding its pixels.
void ReadEveryRow(png_structp png, uint8_t* first, size_t stride) {
    for (int pass = 0; pass < readPasses; ++pass)
        for (int y = 0; y < readHeight; ++y) png_read_row(png, first + static_cast<size_t>(y) * stride, nullptr);
}

// The reading stopped after the last row is a whole picture; any other
// error is a failed load.
bool ReadRowsGuarded(png_structp png, uint8_t* first, size_t stride) {
    if (setjmp(png_jmpbuf(png))) return stoppedAfterLastRow;
    ReadEveryRow(png, first, stride);
    return true;
}

}  // namespace

void ClosePngReader() {
    if (readState) png_destroy_read_struct(&readState, readInfo ? &readInfo : nullptr, nullptr);
    readState = nullptr;
    readInfo = nullptr;
    if (readFile && ownsReadFile) std::fclose(readFile);
    readFile = nullptr;
    ownsReadFile = false;
}

int OpenPngReaderFile(FILE* file, const char* name, int* width, int* height, int* rowBytes, int* channels,
                      PictureRoom* room) {
    ClosePngReader();
    if (!file) return 0;
    readFile = file;
    // Until the header is read, no row is decoded and nothing is past them.
    rowsToDecode = UINT32_MAX;
    tailBytes = 0;
    stoppedAfterLastRow = false;
    // The installed library's own version: a state made for another version
    // is refused by libpng, and no PNG would load.
    readMemory = PngMemory{0, PNG_STATE_MEMORY};
    readState = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning, &readMemory,
                                         CappedMalloc, CappedFree);
    readInfo = readState ? png_create_info_struct(readState) : nullptr;
    if (!readInfo || !ReadHeaderGuarded(readState, readInfo, room)) {
        ClosePngReader();
        return 0;
    }
    const int ch = png_get_channels(readState, readInfo);
    const int depth = png_get_bit_depth(readState, readInfo);
    const int colourType = png_get_color_type(readState, readInfo);
    const int64_t w = png_get_image_width(readState, readInfo);
    const int64_t h = png_get_image_height(readState, readInfo);
    const int64_t bytes = static_cast<int64_t>(png_get_rowbytes(readState, readInfo));
    int ok = 1;
    if (ch != 1 && ch != 3 && ch != 4) {
        ok = 0;
    } else if (depth != 8) {
        std::printf("File %s has bit depth %d.\n", name, depth);
        std::printf("Only bit depth of 8 is supported.\n");
        ok = 0;
    } else if (colourType != PNG_COLOR_TYPE_GRAY && colourType != PNG_COLOR_TYPE_RGB &&
               colourType != PNG_COLOR_TYPE_RGB_ALPHA) {
        std::printf("File %s has unsupported color type.\n", name);
        std::printf("Types GRAY, RGB and RGB_ALPHA are supported.\n");
        ok = 0;
    } else if (h == 0 || w == 0 || bytes < w * ch || bytes * h > MAX_PICTURE_PIXELS * 4) {
        ok = 0;  // too large for upper memory, or sizes that do not agree
    }
    if (!ok) {
        ClosePngReader();
        return 0;
    }
    readHeight = static_cast<int>(h);
    readRowBytes = static_cast<size_t>(bytes);
    *width = static_cast<int>(w);
    *height = readHeight;
    *rowBytes = static_cast<int>(bytes);
    *channels = ch;
    return 1;
}

int OpenPngReader(const char* fileName, int* width, int* height, int* rowBytes, int* channels, PictureRoom* room) {
    ClosePngReader();
    FILE* f = OpenPngForReading(fileName);
    if (!f) return 0;
    if (!OpenPngReaderFile(f, fileName, width, height, rowBytes, channels, room)) {
        std::fclose(f);
        return 0;
    }
    ownsReadFile = true;
    return 1;
}

int ReadPngRows(uint8_t* block) {
    if (!readState) return 0;
    return ReadRowsGuarded(readState, block, readRowBytes) ? 1 : 0;
}

namespace {

// A row of 1 or 3 channels, read into the front of its 4-byte pixels, is
// widened in place from its last pixel back: no pixel is written before
// the ones left of it are read.
void WidenRow(uint8_t* row, int w, int channels, int keyColour) {
    for (int x = w - 1; x >= 0; --x) {
        const uint8_t* src = row + static_cast<size_t>(x) * channels;
        uint8_t* dst = row + static_cast<size_t>(x) * 4;
        const uint8_t r = src[0];
        const uint8_t g = channels == 3 ? src[1] : r;
        const uint8_t b = channels == 3 ? src[2] : r;
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
        dst[3] = 255;
        if (channels == 3 && static_cast<int>(r | g << 8 | b << 16) == keyColour) std::memset(dst, 0, 4);
    }
}

// The rows are read straight into the picture's own block, each into the
// front of its row.
int LoadOpenPng(RgbaBuffer* buffer, int w, int h, int rowBytes, int channels, int keyColour) {
    const size_t stride = static_cast<size_t>(w) * 4;
    const int ok = static_cast<size_t>(rowBytes) <= stride && buffer->Resize(w, h) &&
                   ReadRowsGuarded(readState, buffer->pixels, stride);
    ClosePngReader();
    if (!ok) {
        buffer->Free();
        return 0;
    }
    if (channels != 4)
        for (int y = 0; y < h; ++y) WidenRow(buffer->pixels + static_cast<size_t>(y) * stride, w, channels, keyColour);
    return 1;
}

}  // namespace

int RgbaBuffer::LoadPng(const char* fileName, int keyColour, PictureRoom* room) {
    int w, h, rowBytes, channels;
    if (!OpenPngReader(fileName, &w, &h, &rowBytes, &channels, room)) return 0;
    return LoadOpenPng(this, w, h, rowBytes, channels, keyColour);
}

int RgbaBuffer::LoadPngFile(FILE* file, const char* name, int keyColour, PictureRoom* room) {
    int w, h, rowBytes, channels;
    if (!OpenPngReaderFile(file, name, &w, &h, &rowBytes, &channels, room)) return 0;
    return LoadOpenPng(this, w, h, rowBytes, channels, keyColour);
}

namespace {

bool WritePngGuarded(png_structp png, png_infop info, FILE* f, const uint8_t* bgra, int width, int height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_write_fn(png, f, WriteCallback, FlushCallback);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color_16 white{};
    white.red = white.green = white.blue = 255;
    png_set_bKGD(png, info, &white);
    png_write_info(png, info);
    png_set_bgr(png);
    for (int y = 0; y < height; ++y) png_write_row(png, bgra + static_cast<size_t>(y) * width * 4);
    png_write_end(png, info);
    return true;
}

bool WritePng(FILE* f, const uint8_t* bgra, int width, int height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    const bool ok = info && WritePngGuarded(png, info, f, bgra, width, height);
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    return ok;
}

}  // namespace

int SavePng(const char* fileName, const uint8_t* bgra, int width, int height) {
    // A picture the reader would refuse is not written.
    if (!bgra || width <= 0 || height <= 0 || !PictureFitsRoom(nullptr, width, height)) return 0;
    const auto write = [&](FILE* f) { return WritePng(f, bgra, width, height); };
    return ReplaceFileSafely(fileName, REPLACE_WHATEVER_IS_THERE, write) ? 1 : 0;
}
