/*
 * Provides colour arithmetic and the Canvas pixel store. Pixels are kept as B, G, R bytes with the
 * top row first, and every shape ends in Set, which drops pixels off the canvas, so shapes may
 * hang over the edges. Rounded rectangles, lines, circles and triangles use integer tests only.
 * Save hands the byte buffer to SaveImageFile, and DrawButton and DrawPanel build bevelled faces
 * from filled rectangles.
 */
#include "tools/assetgen/canvas.h"

#include "graphics/picture_files.h"

#include <algorithm>
#include <cstdlib>

Rgb FromBgr(uint32_t bbggrr) {
    // The low byte is red: for example, 0x8000FF gives red 255, green 0, blue 128.
    return Rgb{static_cast<uint8_t>(bbggrr & 0xFF), static_cast<uint8_t>((bbggrr >> 8) & 0xFF),
               static_cast<uint8_t>((bbggrr >> 16) & 0xFF)};
}

Rgb Mix(Rgb a, Rgb b, int num, int den) {
    // Division truncates towards zero: Mix(100, 200, 1, 3) gives 133 and Mix(200, 100, 1, 3) gives
    // 167. num equal to den gives b exactly, and 0 gives a.
    auto ch = [&](int p, int q) { return static_cast<uint8_t>(p + (q - p) * num / den); };
    return Rgb{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b)};
}

Rgb Darker(Rgb c, int percent) { return Mix(c, Rgb{0, 0, 0}, percent, 100); }
Rgb Lighter(Rgb c, int percent) { return Mix(c, Rgb{255, 255, 255}, percent, 100); }

Canvas::Canvas(int width, int height, Rgb fill)
    : width_(width), height_(height), bgr_(static_cast<size_t>(width) * height * 3) {
    // Every pixel starts as fill, which is black by default.
    FillRect(0, 0, width, height, fill);
}

Rgb Canvas::Get(int x, int y) const {
    // Reads off the canvas return black.
    if (!Inside(x, y)) return Rgb{};
    // The index is computed in size_t so that large width*height products cannot overflow int. The
    // bytes are B, G, R, which is why red is p[2].
    const uint8_t* p = &bgr_[(static_cast<size_t>(y) * width_ + x) * 3];
    return Rgb{p[2], p[1], p[0]};
}

void Canvas::Set(int x, int y, Rgb c) {
    if (!Inside(x, y)) return;
    uint8_t* p = &bgr_[(static_cast<size_t>(y) * width_ + x) * 3];
    p[0] = c.b;
    p[1] = c.g;
    p[2] = c.r;
}

void Canvas::Blend(int x, int y, Rgb c, int alpha) {
    if (!Inside(x, y)) return;
    // An alpha of 256 equals Set; 28 moves each channel 28/256 of the way towards c.
    Set(x, y, Mix(Get(x, y), c, alpha, 256));
}

void Canvas::FillRect(int x, int y, int w, int h, Rgb c) {
    // Bounds are clipped to the canvas, so zero or negative sizes and boxes that lie wholly off
    // the canvas draw nothing.
    for (int j = std::max(y, 0); j < std::min(y + h, height_); ++j)
        for (int i = std::max(x, 0); i < std::min(x + w, width_); ++i) Set(i, j, c);
}

void Canvas::FrameRect(int x, int y, int w, int h, Rgb c) {
    FillRect(x, y, w, 1, c);
    // A height of 1 makes the top and bottom strips the same row; corners are drawn twice, which
    // does no harm.
    FillRect(x, y + h - 1, w, 1, c);
    FillRect(x, y, 1, h, c);
    FillRect(x + w - 1, y, 1, h, c);
}

namespace {

// Whether (i, j) of a w x h box lies outside its corner rounding of radius r.
bool CutByCorner(int i, int j, int w, int h, int r) {
    // cx counts pixels into a corner zone from its inner edge: with r 3, i 0 gives 2 and i 2 gives
    // 0. Outside both corner columns it is -1, so with r 0 nothing is ever cut.
    const int cx = i < r ? r - 1 - i : (i >= w - r ? i - (w - r) : -1);
    const int cy = j < r ? r - 1 - j : (j >= h - r ? j - (h - r) : -1);
    if (cx < 0 || cy < 0) return false;
    // Pixel centres outside the quarter circle are cut.
    return (2 * cx + 1) * (2 * cx + 1) + (2 * cy + 1) * (2 * cy + 1) > 4 * r * r;
}

}  // namespace

void Canvas::FillRoundRect(int x, int y, int w, int h, int r, Rgb c) {
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
            if (!CutByCorner(i, j, w, h, r)) Set(x + i, y + j, c);
}

void Canvas::Line(int x1, int y1, int x2, int y2, Rgb c) { ThickLine(x1, y1, x2, y2, 0, c); }

void Canvas::ThickLine(int x1, int y1, int x2, int y2, int radius, Rgb c) {
    const int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    // dy is kept negative, so err = dx+dy is the Bresenham error term, and the walk ends exactly
    // on (x2, y2).
    const int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        if (radius == 0)
            Set(x1, y1, c);
        else
            FillCircle(x1, y1, radius, c);
        if (x1 == x2 && y1 == y2) break;
        const int e2 = 2 * err;
        // Both tests can pass in the same step, which makes a diagonal step.
        if (e2 >= dy) {
            err += dy;
            x1 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y1 += sy;
        }
    }
}

void Canvas::FillCircle(int cx, int cy, int r, Rgb c) {
    for (int j = -r; j <= r; ++j)
        for (int i = -r; i <= r; ++i)
            if (i * i + j * j <= r * r + r) Set(cx + i, cy + j, c);
}

void Canvas::FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, Rgb c) {
    const int minX = std::min({x1, x2, x3}), maxX = std::max({x1, x2, x3});
    const int minY = std::min({y1, y2, y3}), maxY = std::max({y1, y2, y3});
    auto edge = [](int ax, int ay, int bx, int by, int px, int py) {
        return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
    };
    const int area = edge(x1, y1, x2, y2, x3, y3);
    // area is twice the signed area; zero means the points are collinear and nothing is drawn.
    if (area == 0) return;
    for (int y = minY; y <= maxY; ++y)
        for (int x = minX; x <= maxX; ++x) {
            int e1 = edge(x1, y1, x2, y2, x, y), e2 = edge(x2, y2, x3, y3, x, y), e3 = edge(x3, y3, x1, y1, x, y);
            // Flipping the signs for the other winding lets one all-non-negative test work for
            // both vertex orders. Points exactly on an edge count as inside.
            if (area < 0) e1 = -e1, e2 = -e2, e3 = -e3;
            if (e1 >= 0 && e2 >= 0 && e3 >= 0) Set(x, y, c);
        }
}

void Canvas::Gradient(int x, int y, int w, int h, Rgb top, Rgb bottom) {
    // Row j mixes j/(h-1), so the first row is exactly top and the last exactly bottom; h 1 uses a
    // divisor of 1 to avoid dividing by zero.
    for (int j = 0; j < h; ++j) FillRect(x, y + j, w, 1, Mix(top, bottom, j, h > 1 ? h - 1 : 1));
}

void Canvas::Paste(const Canvas& other, int x, int y, Rgb skip) {
    for (int j = 0; j < other.Height(); ++j)
        for (int i = 0; i < other.Width(); ++i) {
            const Rgb c = other.Get(i, j);
            if (c != skip) Set(x + i, y + j, c);
        }
}

bool Canvas::Save(const std::string& path) const {
    // The key handed to the writer is the device's transparent colour as it
    // reads back from an RGB565 screen (0xF8, 0x00, 0x80); the generator never
    // paints that exact colour, so nothing is rewritten on the way out.
    return SaveImageFile(path.c_str(), bgr_.data(), width_, height_, width_, height_, 0xF8008000u) == 1;
}

void DrawButton(Canvas& c, int x, int y, int w, int h, Rgb face) {
    c.FillRect(x, y, w, h, face);
    c.FillRect(x, y, w, 1, Lighter(face, 55));
    c.FillRect(x, y, 1, h, Lighter(face, 55));
    // The dark bottom and right edges are drawn after the light ones, so the top-right and
    // bottom-left corner pixels end up dark.
    c.FillRect(x, y + h - 1, w, 1, Darker(face, 60));
    c.FillRect(x + w - 1, y, 1, h, Darker(face, 60));
    // A second, 30%-darker strip one pixel inside the bottom and right deepens the bevel.
    c.FillRect(x + 1, y + h - 2, w - 2, 1, Darker(face, 30));
    c.FillRect(x + w - 2, y + 1, 1, h - 2, Darker(face, 30));
}

void DrawPanel(Canvas& c, int x, int y, int w, int h, int r, Rgb face, Rgb rim) {
    c.FillRoundRect(x, y, w, h, r, rim);
    // Each ring is inset one pixel with its radius one smaller (never below 0), leaving a
    // one-pixel rim, a one-pixel dark ring and then the face.
    c.FillRoundRect(x + 1, y + 1, w - 2, h - 2, r > 0 ? r - 1 : 0, Darker(rim, 55));
    c.FillRoundRect(x + 2, y + 2, w - 4, h - 4, r > 1 ? r - 2 : 0, face);
}
