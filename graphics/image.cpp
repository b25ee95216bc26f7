#include "graphics/image.h"

#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"
#include "graphics/upper_memory.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// The part of the screen that drawing may reach, relative to the clip
// origin: the clip rectangle, cut back to the surface should a viewport
// reach past it.
struct Reach {
    int64_t left, top, right, bottom;
};

Reach ClipReach() {
    const ScreenSurface& s = screenSurface;
    Reach r;
    r.left = s.clipX < 0 ? -int64_t{s.clipX} : 0;
    r.top = s.clipY < 0 ? -int64_t{s.clipY} : 0;
    r.right = std::min<int64_t>(s.clipWidth, int64_t{s.width} - s.clipX);
    r.bottom = std::min<int64_t>(s.clipHeight, int64_t{s.height} - s.clipY);
    return r;
}

int64_t Min64(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Max64(int64_t a, int64_t b) { return a > b ? a : b; }

void ReportOutOfMemory() { std::printf("Out of memory\n"); }

void OutOfMemory(ImageRecord* image) {
    ReportOutOfMemory();
    FreeImageRecord(image);
}

// The bytes of a width x height picture's pixel block, or more than any
// run when they do not fit 32 bits. Sizes from a grab can reach 2^32 each;
// their product is only formed once it is known to fit.
int64_t PixelBytes(int64_t width, int64_t height) {
    const bool fits = width >= 0 && height >= 0 && (width == 0 || height <= int64_t{UINT32_MAX} / 2 / width);
    return fits ? width * height * 2 : int64_t{UINT32_MAX} + 1;
}

// Both blocks of a width x height picture, pixels first; false (and
// nothing kept) when either cannot be had.
bool AllocateBlocks(ImageRecord* image, int64_t width, int64_t height) {
    const int64_t bytes = PixelBytes(width, height);
    image->pixels = bytes <= UINT32_MAX ? static_cast<uint16_t*>(UpperMalloc(static_cast<uint32_t>(bytes))) : nullptr;
    image->rowFlags = height <= UINT32_MAX ? static_cast<uint8_t*>(UpperMalloc(static_cast<uint32_t>(height))) : nullptr;
    if (image->pixels && image->rowFlags) return true;
    if (image->pixels) UpperFree(image->pixels);
    if (image->rowFlags) UpperFree(image->rowFlags);
    image->pixels = nullptr;
    image->rowFlags = nullptr;
    return false;
}

// Whether AllocateBlocks would have both blocks of a width x height
// picture for `image`, its old blocks freed first.
bool BlocksWouldFit(const ImageRecord* image, int64_t width, int64_t height) {
    const int64_t bytes = PixelBytes(width, height);
    return bytes <= UINT32_MAX && height <= UINT32_MAX &&
           UpperWouldGrant({static_cast<uint32_t>(bytes), static_cast<uint32_t>(height)},
                           {image->pixels, image->rowFlags});
}

uint16_t* BackPixel(int64_t x, int64_t y) {
    return screenSurface.back + (y + screenSurface.clipY) * screenSurface.width + (x + screenSurface.clipX);
}

}  // namespace

uint16_t ColorToRgb565(uint32_t c) {
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

void InitImageRecord(ImageRecord* image) { *image = ImageRecord{}; }

void FreeImageRecord(ImageRecord* image) {
    if (image->pixels) UpperFree(image->pixels);
    if (image->rowFlags) UpperFree(image->rowFlags);
    image->pixels = nullptr;
    image->rowFlags = nullptr;
    image->width = 0;
    image->height = 0;
    image->keyEnabled = 0;
}

void MakeImageFromRgba(ImageRecord* image, const RgbaBuffer& rgba, int keyColour, ImageRect* rect) {
    FreeImageRecord(image);
    image->key = ColorToRgb565(static_cast<uint32_t>(keyColour));
    ImageRect r{0, rgba.width - 1, 0, rgba.height - 1};
    if (rect) {
        // A rectangle reaching outside the picture is cut to it, so no pixel
        // is read before or after the pixel block.
        if (rect->x2 > rgba.width - 1) rect->x2 = rgba.width - 1;
        if (rect->y2 > rgba.height - 1) rect->y2 = rgba.height - 1;
        if (rect->x1 < 0) rect->x1 = 0;
        if (rect->y1 < 0) rect->y1 = 0;
        r = *rect;
    }
    if (!rgba.pixels || r.x2 < r.x1 || r.y2 < r.y1) return;
    const int width = r.x2 - r.x1 + 1, height = r.y2 - r.y1 + 1;
    if (!AllocateBlocks(image, width, height)) return OutOfMemory(image);
    image->width = width;
    image->height = height;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rgba.pixels + (static_cast<size_t>(y + r.y1) * rgba.width + r.x1) * 4;
        uint16_t* dst = image->pixels + static_cast<size_t>(y) * width;
        uint8_t flag = 0;
        for (int x = 0; x < width; ++x, src += 4) {
            if (src[3] == 0) {
                dst[x] = image->key;
                flag = 1;
            } else {
                dst[x] = static_cast<uint16_t>(((src[0] >> 3) << 11) | ((src[1] >> 2) << 5) | (src[2] >> 3));
            }
        }
        image->rowFlags[y] = flag;
        if (flag) image->keyEnabled = 1;
    }
    if (!image->keyEnabled) image->key = NO_COLOR_KEY;
}

PictureRoom ImageRoom(const ImageRecord* image) {
    PictureRoom room;
    room.image = image;
    return room;
}

// Sides of at most 2^31 each (a BMP's), so the product is exact. The room
// is asked first: a picture too large for upper memory is reported as
// such, whatever its sides.
int PictureFitsRoom(PictureRoom* room, int64_t width, int64_t height) {
    const bool fits = width * height <= MAX_PICTURE_PIXELS;
    if (!room || !room->image) return fits;
    if (!fits || !BlocksWouldFit(room->image, width, height)) {
        room->refused = true;
        return 0;
    }
    return width <= MAX_IMAGE_SIDE && height <= MAX_IMAGE_SIDE;
}

int ReadImagePicture(RgbaBuffer* rgba, const char* fileName, int keyColour, const ImageRecord* image) {
    PictureRoom room = ImageRoom(image);
    if (rgba->LoadBmp(fileName, keyColour, &room) || rgba->LoadPng(fileName, keyColour, &room)) return 1;
    if (room.refused) {
        ReportUpperOutOfMemory();
        ReportOutOfMemory();
    }
    return 0;
}

void GrabImage(ImageRecord* image, int x1, int y1, int x2, int y2, int keyColour) {
    FreeImageRecord(image);
    const int64_t width = x1 > x2 ? int64_t{x1} - x2 : int64_t{x2} - x1;
    const int64_t height = y1 > y2 ? int64_t{y1} - y2 : int64_t{y2} - y1;
    const ScreenSurface& s = screenSurface;
    // Wholly outside: nothing to copy, and a record with sizes but no pixels
    // would send later readers past a null block, so it stays empty.
    if (x1 + width < 0 || x1 >= s.clipWidth || y1 + height < 0 || y1 >= s.clipHeight) return;
    // Measured against the reachable part of the clip rectangle, so that no
    // pixel is left unwritten should a viewport reach past the screen.
    const Reach reach = ClipReach();
    const bool partly = x1 < reach.left || y1 < reach.top || x1 + width > reach.right || y1 + height > reach.bottom;
    if (!AllocateBlocks(image, width, height)) return OutOfMemory(image);
    image->width = static_cast<int>(width);
    image->height = static_cast<int>(height);
    image->key = ColorToRgb565(static_cast<uint32_t>(keyColour));
    if (partly)
        for (int64_t i = 0; i < width * height; ++i) image->pixels[i] = image->key;
    for (int64_t y = 0; y < height; ++y) image->rowFlags[y] = partly;
    image->keyEnabled = partly;

    const int64_t left = Max64(x1, reach.left), right = Min64(x1 + width, reach.right);
    const int64_t top = Max64(y1, reach.top), bottom = Min64(y1 + height, reach.bottom);
    if (s.back)
        for (int64_t y = top; y < bottom; ++y) {
            uint16_t* dst = image->pixels + (y - y1) * width;
            for (int64_t x = left; x < right; ++x) {
                const uint16_t p = *BackPixel(x, y);
                dst[x - x1] = p;
                if (p == image->key) {
                    image->rowFlags[y - y1] = 1;
                    image->keyEnabled = 1;
                }
            }
        }
    if (!image->keyEnabled) image->key = NO_COLOR_KEY;
}

void DrawImageRegion(const ImageRecord* image, int x, int y, int sx1, int sy1, int sx2, int sy2) {
    if (!image->pixels || !screenSurface.back) return;
    const int64_t ox = int64_t{x} - sx1, oy = int64_t{y} - sy1;
    const Reach reach = ClipReach();
    // Source columns and rows outside the picture are dropped like those
    // that land outside the clip rectangle.
    const int64_t c1 = Max64(Max64(sx1, 0), reach.left - ox);
    const int64_t c2 = Min64(Min64(sx2, image->width), reach.right - ox);
    const int64_t r1 = Max64(Max64(sy1, 0), reach.top - oy);
    const int64_t r2 = Min64(Min64(sy2, image->height), reach.bottom - oy);
    if (c1 >= c2 || r1 >= r2) return;
    const int w = static_cast<int>(c2 - c1), h = static_cast<int>(r2 - r1);
    const ScreenSurface& s = screenSurface;
    if (s.alpha == 0) {
        const int dx = static_cast<int>(ox + c1 + s.clipX), dy = static_cast<int>(oy + r1 + s.clipY);
        const uint32_t source = UpperToPhysical(image->pixels);
        if (image->keyEnabled)
            BlitImageKeyed(source, static_cast<int>(c1), static_cast<int>(r1), image->width * 2, dx, dy, w, h, image->key);
        else
            BlitImage(source, static_cast<int>(c1), static_cast<int>(r1), image->width * 2, dx, dy, w, h);
        return;
    }
    for (int64_t r = r1; r < r2; ++r) {
        const bool skipKey = image->keyEnabled && image->rowFlags[r];
        const uint16_t* src = image->pixels + r * image->width;
        for (int64_t c = c1; c < c2; ++c) {
            if (skipKey && src[c] == image->key) continue;
            s.pixelWriter(BackPixel(ox + c, oy + r), src[c]);
        }
    }
}

void DrawImageStretched(const ImageRecord* image, int x1, int y1, int x2, int y2) {
    if (!image->pixels || !screenSurface.back) return;
    const int64_t left = Min64(x1, x2), right = Max64(x1, x2);
    const int64_t top = Min64(y1, y2), bottom = Max64(y1, y2);
    // A zero-width rectangle would divide by zero below.
    if (bottom == top || right == left) return;
    const Reach reach = ClipReach();
    const int64_t c1 = Max64(left, reach.left), c2 = Min64(right, reach.right);
    const int64_t r1 = Max64(top, reach.top), r2 = Min64(bottom, reach.bottom);
    if (c1 >= c2 || r1 >= r2) return;
    const int64_t stepX = 65536 / (right - left), stepY = 65536 / (bottom - top);
    const ScreenSurface& s = screenSurface;
    // Source column of every visible destination column, worked out once per
    // call; the reach is never wider than the screen.
    int32_t columns[SCREEN_WIDTH];
    const int64_t visible = Min64(c2 - c1, SCREEN_WIDTH);
    for (int64_t i = 0; i < visible; ++i)
        columns[i] = static_cast<int32_t>(Min64(((c1 + i - left) * image->width * stepX) >> 16, image->width - 1));
    const bool keyed = image->keyEnabled != 0;
    for (int64_t y = r1; y < r2; ++y) {
        const int64_t row = Min64(((y - top) * image->height * stepY) >> 16, image->height - 1);
        const uint16_t* src = image->pixels + row * image->width;
        uint16_t* dst = BackPixel(c1, y);
        for (int64_t i = 0; i < visible; ++i) {
            const uint16_t p = src[columns[i]];
            if (keyed && p == image->key) continue;
            if (s.alpha == 0)
                dst[i] = p;
            else
                s.pixelWriter(dst + i, p);
        }
    }
}

void BlitBackgroundImage(const ImageRecord* image) {
    if (!image->pixels) return;
    BlitImage(UpperToPhysical(image->pixels), 0, 0, image->width * 2, 0, 0,
              image->width < SCREEN_WIDTH ? image->width : SCREEN_WIDTH,
              image->height < SCREEN_HEIGHT ? image->height : SCREEN_HEIGHT);
}

namespace {

// The engine's polynomial sine in 16.16, for degrees.
int32_t FixedSine(float a) {
    // Far-out or non-finite angles are folded first so the loops below end.
    if (!std::isfinite(a)) a = 0.0f;
    if (a > 3600.0f || a < -3600.0f) a = std::fmod(a, 360.0f);
    while (a > 360.0f) a -= 360.0f;
    while (a < 0.0f) a += 360.0f;
    if (a > 180.0f) a = 180.0f - a;
    const float r = a / 57.296f;
    float y = 1.2732446f * r - 0.40528795f * r * std::fabs(r);
    y = y + 0.225f * (y * std::fabs(y) - y);
    return static_cast<int32_t>(y * 65536.0f);
}

}  // namespace

void RotateImage(const ImageRecord* source, float angle, ImageRecord* dest) {
    const int64_t side = int64_t{source->width > source->height ? source->width : source->height} * 142 / 100;
    FreeImageRecord(dest);
    if (side == 0 || !source->pixels) return;
    if (!AllocateBlocks(dest, side, side)) return;
    dest->width = static_cast<int>(side);
    dest->height = static_cast<int>(side);
    dest->key = source->key;
    const int64_t sine = FixedSine(angle), cosine = FixedSine(angle + 90.0f);
    const int64_t half = side >> 1;
    for (int64_t y = 0; y < side; ++y) {
        uint8_t flag = 0;
        uint16_t* dst = dest->pixels + y * side;
        const int64_t dy = y - half;
        for (int64_t x = 0; x < side; ++x) {
            const int64_t dx = x - half;
            const int64_t col = ((dx * cosine) >> 16) - ((dy * sine) >> 16) + source->width / 2;
            const int64_t row = ((dx * sine) >> 16) + ((dy * cosine) >> 16) + source->height / 2;
            const bool inside = col >= 0 && col < source->width && row >= 0 && row < source->height;
            const uint16_t p = inside ? source->pixels[row * source->width + col] : source->key;
            dst[x] = p;
            if (p == dest->key) flag = 1;
        }
        dest->rowFlags[y] = flag;
        if (flag) dest->keyEnabled = 1;
    }
}

int ImagesCollide(const ImageRecord* a, int xa, int ya, const ImageRecord* b, int xb, int yb) {
    return ImageRegionsCollide(a, xa, ya, 0, 0, a->width, a->height, b, xb, yb, 0, 0, b->width, b->height);
}

namespace {

// Screen area of a frame placed at (x, y), cut to where the picture has
// pixels: a frame reaching past the picture has nothing there to touch.
struct Placed {
    const ImageRecord* image;
    int64_t left, top, right, bottom;  // screen
    int64_t shiftX, shiftY;            // picture position = screen - shift
};

Placed Place(const ImageRecord* image, int x, int y, int fx, int fy, int fw, int fh) {
    Placed p;
    p.image = image;
    p.shiftX = int64_t{x} - fx;
    p.shiftY = int64_t{y} - fy;
    const int64_t w = image->pixels ? image->width : 0, h = image->pixels ? image->height : 0;
    p.left = Max64(x, p.shiftX);
    p.right = Min64(int64_t{x} + fw, p.shiftX + w);
    p.top = Max64(y, p.shiftY);
    p.bottom = Min64(int64_t{y} + fh, p.shiftY + h);
    return p;
}

uint16_t PixelAt(const Placed& p, int64_t sx, int64_t sy) {
    return p.image->pixels[(sy - p.shiftY) * p.image->width + (sx - p.shiftX)];
}

}  // namespace

int ImageRegionsCollide(const ImageRecord* a, int xa, int ya, int fxa, int fya, int fwa, int fha,
                        const ImageRecord* b, int xb, int yb, int fxb, int fyb, int fwb, int fhb) {
    const Placed pa = Place(a, xa, ya, fxa, fya, fwa, fha);
    const Placed pb = Place(b, xb, yb, fxb, fyb, fwb, fhb);
    const int64_t left = Max64(pa.left, pb.left), right = Min64(pa.right, pb.right);
    const int64_t top = Max64(pa.top, pb.top), bottom = Min64(pa.bottom, pb.bottom);
    if (left >= right || top >= bottom) return 0;
    if (!a->keyEnabled && !b->keyEnabled) return 1;
    // Every second column and row first: a touching contour is met sooner.
    for (int pass = 0; pass < 4; ++pass) {
        const int64_t startX = left + (pass >> 1), startY = top + (pass & 1);
        for (int64_t x = startX; x < right; x += 2)
            for (int64_t y = startY; y < bottom; y += 2) {
                const bool visibleB = !b->keyEnabled || PixelAt(pb, x, y) != b->key;
                if (!a->keyEnabled) {
                    if (visibleB) return 1;
                } else if (PixelAt(pa, x, y) != a->key && visibleB) {
                    return 1;
                }
            }
    }
    return 0;
}
