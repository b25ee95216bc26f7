// PNG reader over arbitrary bytes; a decoded picture is also turned into an
// image in upper memory, read within the room the image has there, as the
// picture loaders do.
#include "graphics/image.h"
#include "graphics/rgba_buffer.h"
#include "graphics/upper_memory.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const int ready = InitUpperMemory();
    if (!ready || size == 0) return 0;
    FILE* f = fmemopen(const_cast<uint8_t*>(data), size, "rb");
    if (!f) return 0;
    RgbaBuffer buffer;
    ImageRecord image;
    PictureRoom room = ImageRoom(&image);
    if (buffer.LoadPngFile(f, "fuzz.png", 0xFF00FF, &room)) {
        MakeImageFromRgba(&image, buffer, 0xFF00FF);
        // A picture the room took has sides an image keeps and finds both
        // of its runs.
        if (buffer.width > MAX_IMAGE_SIDE || buffer.height > MAX_IMAGE_SIDE || !image.pixels) std::abort();
        FreeImageRecord(&image);
    }
    std::fclose(f);
    return 0;
}
