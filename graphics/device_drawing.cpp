// The 2D device's drawing on the processor and the blitter: sprites, animation
// frames, turned sprites, pixels, lines, rectangles, text and collisions.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"

namespace {

bool ValidSprite(int slot) { return slot >= 0 && slot < SPRITE_SLOT_COUNT; }
bool ValidFont(int font) { return font >= 0 && font < FONT_SLOT_COUNT; }

// Float to int toward zero; far-out and non-finite values saturate (NaN 0)
// instead of being undefined.
int Trunc(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int>(v);
}

uint16_t Rgb565(int colour) { return ColorToRgb565(static_cast<uint32_t>(colour)); }

}  // namespace

// A frame size wider than the picture (also an emptied slot that kept its
// frame size) leaves no whole frame per row; such a slot, negative frame
// numbers and frames past the picture's end have no frame at all, rather
// than dividing by zero or reading outside the picture.
bool OpenGLSpectrel::FrameRect(int slot, int frame, int& sx, int& sy) const {
    if (!ValidSprite(slot) || frame < 0) return false;
    const ImageInfo& info = imageInfo[slot];
    if (info.frameWidth <= 0 || info.frameHeight <= 0) return false;
    const int perRow = info.imageWidth / info.frameWidth;
    if (perRow <= 0) return false;
    sx = (frame % perRow) * info.frameWidth;
    // A frame below the picture's last row has nothing to show.
    const int64_t row = static_cast<int64_t>(frame / perRow) * info.frameHeight;
    if (row >= info.imageHeight) return false;
    sy = static_cast<int>(row);
    return true;
}

void OpenGLSpectrel::DrawSprite(int slot, float x, float y) {
    if (!ValidSprite(slot)) return;
    const ImageRecord& picture = images[slot];
    DrawImageRegion(&picture, Trunc(x), Trunc(y), 0, 0, picture.width, picture.height);
}

void OpenGLSpectrel::DrawStretchedSprite(int slot, float x, float y, float w, float h) {
    if (!ValidSprite(slot)) return;
    DrawImageStretched(&images[slot], Trunc(x), Trunc(y), Trunc(x + w), Trunc(y + h));
}

void OpenGLSpectrel::DrawAnimFrame(int slot, int frame, float x, float y) {
    int sx = 0, sy = 0;
    if (!FrameRect(slot, frame, sx, sy)) return;
    const ImageInfo& info = imageInfo[slot];
    DrawImageRegion(&images[slot], Trunc(x), Trunc(y), sx, sy, sx + info.frameWidth, sy + info.frameHeight);
}

void OpenGLSpectrel::DrawRotoZoomSprite(int slot, float x, float y, float angle, float scale) {
    if (!ValidSprite(slot) || !images[slot].pixels) return;
    const ImageRecord& picture = images[slot];
    ImageRecord turned;
    RotateImage(&picture, angle, &turned);
    const int tw = turned.width, th = turned.height;
    if (scale == 1.0f) {
        const int64_t left = int64_t{Trunc(x)} - (tw - picture.width) / 2;
        const int64_t top = int64_t{Trunc(y)} - (th - picture.height) / 2;
        if (left >= INT32_MIN && top >= INT32_MIN)
            DrawImageRegion(&turned, static_cast<int>(left), static_cast<int>(top), 0, 0, tw, th);
    } else {
        const float zw = std::fabs(scale * static_cast<float>(tw));
        const float zh = std::fabs(scale * static_cast<float>(th));
        const int left = Trunc((zw - static_cast<float>(picture.width)) * -0.5f + x);
        const int top = Trunc((zh - static_cast<float>(picture.height)) * -0.5f + y);
        const int64_t right = int64_t{left} + Trunc(zw), bottom = int64_t{top} + Trunc(zh);
        if (right <= INT32_MAX && bottom <= INT32_MAX)
            DrawImageStretched(&turned, left, top, static_cast<int>(right), static_cast<int>(bottom));
    }
    FreeImageRecord(&turned);
}

void OpenGLSpectrel::SetPixel(float x, float y, int colour) {
    ScreenSurface& s = screenSurface;
    const int64_t px = int64_t{Trunc(x)} + s.clipX, py = int64_t{Trunc(y)} + s.clipY;
    if (!s.back || px < 0 || px >= s.width || py < 0 || py >= s.height) return;
    s.pixelWriter(s.back + py * s.width + px, Rgb565(colour));
}

int OpenGLSpectrel::GetPixel(int x, int y) const {
    const ScreenSurface& s = screenSurface;
    const int64_t px = int64_t{x} + s.clipX, py = int64_t{y} + s.clipY;
    uint32_t v = 0;
    if (s.back && px >= 0 && px < s.width && py >= 0 && py < s.height) v = s.back[py * s.width + px];
    const uint32_t red = (v >> 11) << 3, green = ((v >> 5) & 63) << 2, blue = (v & 31) << 3;
    return static_cast<int>((blue << 16) | (green << 8) | red);
}

// Cuts the segment to the box [-limit, limit]^2 (Liang-Barsky); false when
// nothing of it is inside.
bool CutToBox(double& x0, double& y0, double& x1, double& y1, double limit) {
    double t0 = 0.0, t1 = 1.0;
    const double dx = x1 - x0, dy = y1 - y0;
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 + limit, limit - x0, y0 + limit, limit - y0};
    for (int i = 0; i < 4; ++i) {
        if (p[i] == 0.0) {
            if (q[i] < 0.0) return false;
            continue;
        }
        const double t = q[i] / p[i];
        if (p[i] < 0.0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    const double ax = x0 + t0 * dx, ay = y0 + t0 * dy;
    x1 = x0 + t1 * dx;
    y1 = y0 + t1 * dy;
    x0 = ax;
    y0 = ay;
    return true;
}

// Lines keep to the viewport like every other drawing, so that a line drawn
// into an off-screen target cannot spill onto the screen around it. A line
// reaching far beyond the screen is first cut to a guard box, so a stray
// coordinate neither overflows the stepping nor walks billions of points.
void OpenGLSpectrel::DrawLine(float x1, float y1, float x2, float y2, int colour) {
    if (!screenSurface.back) return;
    constexpr int GUARD = 1 << 15;
    int a = Trunc(x1), b = Trunc(y1), c = Trunc(x2), d = Trunc(y2);
    const auto far = [](int v) { return v < -GUARD || v > GUARD; };
    if (far(a) || far(b) || far(c) || far(d)) {
        double fa = a, fb = b, fc = c, fd = d;
        if (!CutToBox(fa, fb, fc, fd, GUARD)) return;
        a = static_cast<int>(fa), b = static_cast<int>(fb), c = static_cast<int>(fc), d = static_cast<int>(fd);
    }
    DrawClippedScreenLine(&screenSurface, a, b, c, d, Rgb565(colour));
}

void OpenGLSpectrel::FillRect(float x, float y, float w, float h, int colour) {
    if (!screenSurface.back) return;
    // A negative size reaches left or up from the corner, which stays filled.
    if (w < 0) {
        x = x + (w + 1);
        w = -w;
    }
    if (h < 0) {
        y = y + (h + 1);
        h = -h;
    }
    FillScreenRect(&screenSurface, Trunc(x), Trunc(y), Trunc(w), Trunc(h), Rgb565(colour));
}

void OpenGLSpectrel::PrintText(int font, const char* text, float x, float y) {
    if (!ValidFont(font) || !text || !screenSurface.back) return;
    DrawFontText(&fonts[font], text, Trunc(x), Trunc(y));
}

int OpenGLSpectrel::LoadFont(int font, const char* fileName) {
    if (!ValidFont(font) || !fileName) return 0;
    return LoadFontFile(&fonts[font], fileName, fontKeyColor);
}

void OpenGLSpectrel::GetFontSize(int font, int& width, int& height) const {
    width = height = 0;
    if (!ValidFont(font)) return;
    width = fonts[font].cellWidth;
    height = fonts[font].cellHeight;
}

uint8_t OpenGLSpectrel::SpriteCollision(int slotA, int slotB, int xa, int ya, int xb, int yb) const {
    if (!ValidSprite(slotA) || !ValidSprite(slotB)) return 0;
    return ImagesCollide(&images[slotA], xa, ya, &images[slotB], xb, yb) ? 1 : 0;
}

uint8_t OpenGLSpectrel::AnimFrameCollision(int slotA, int frameA, int xa, int ya, int slotB, int frameB, int xb,
                                           int yb) const {
    if (!ValidSprite(slotA) || !ValidSprite(slotB)) return 0;
    int rect[2][4];
    const int slots[2] = {slotA, slotB}, frames[2] = {frameA, frameB};
    for (int i = 0; i < 2; ++i) {
        const ImageInfo& info = imageInfo[slots[i]];
        if (info.frameWidth == 0) {
            rect[i][0] = rect[i][1] = 0;
            rect[i][2] = info.imageWidth;
            rect[i][3] = info.imageHeight;
            continue;
        }
        int sx = 0, sy = 0;
        if (!FrameRect(slots[i], frames[i], sx, sy)) return 0;
        rect[i][0] = sx;
        rect[i][1] = sy;
        rect[i][2] = info.frameWidth;
        rect[i][3] = info.frameHeight;
    }
    return ImageRegionsCollide(&images[slotA], xa, ya, rect[0][0], rect[0][1], rect[0][2], rect[0][3],
                               &images[slotB], xb, yb, rect[1][0], rect[1][1], rect[1][2], rect[1][3])
               ? 1
               : 0;
}
