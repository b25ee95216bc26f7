// Canvas: an RGB drawing surface for the generator, with the few shapes the
// game's pictures are made of. Integer arithmetic only, so every run draws the
// same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

// The 2D device's transparent colour 0x8000ff (red 255, green 0, blue 128):
// sprite pixels of exactly this colour are not drawn.
constexpr Rgb SPRITE_KEY{255, 0, 128};
// Font pictures are cut with key colour 0: black is transparent there.
constexpr Rgb FONT_KEY{0, 0, 0};

// 0xBBGGRR (the game's colour values) to Rgb.
Rgb FromBgr(uint32_t bbggrr);
// a + (b - a) * num / den per channel.
Rgb Mix(Rgb a, Rgb b, int num, int den);
Rgb Darker(Rgb c, int percent);   // towards black
Rgb Lighter(Rgb c, int percent);  // towards white

class Canvas {
public:
    Canvas(int width, int height, Rgb fill = Rgb{});

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Inside(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }
    Rgb Get(int x, int y) const;
    void Set(int x, int y, Rgb c);  // ignores pixels off the canvas
    // Mixes alpha/256 of c into the pixel.
    void Blend(int x, int y, Rgb c, int alpha);

    void FillRect(int x, int y, int w, int h, Rgb c);
    void FrameRect(int x, int y, int w, int h, Rgb c);
    // Rounded corners of radius r; outside the rounding the pixels stay.
    void FillRoundRect(int x, int y, int w, int h, int r, Rgb c);
    void Line(int x1, int y1, int x2, int y2, Rgb c);
    void ThickLine(int x1, int y1, int x2, int y2, int radius, Rgb c);
    void FillCircle(int cx, int cy, int r, Rgb c);
    void FillTriangle(int x1, int y1, int x2, int y2, int x3, int y3, Rgb c);
    // Vertical gradient from top to bottom colour.
    void Gradient(int x, int y, int w, int h, Rgb top, Rgb bottom);
    // Draws another canvas at (x, y), skipping its pixels of colour `skip`.
    void Paste(const Canvas& other, int x, int y, Rgb skip);

    // Writes the canvas with the engine's picture writer (BMP, or PNG when
    // the name ends in ".png"). True on success.
    bool Save(const std::string& path) const;
    // B, G, R bytes, rows top first (the writer's source form).
    const std::vector<uint8_t>& Bgr() const { return bgr_; }

private:
    int width_;
    int height_;
    std::vector<uint8_t> bgr_;
};

// A raised button face exactly covering x..x+w-1, y..y+h-1: a light top-left
// edge, a dark bottom-right edge and a flat face.
void DrawButton(Canvas& c, int x, int y, int w, int h, Rgb face);
// A dark panel with a light rim, rounded by r pixels.
void DrawPanel(Canvas& c, int x, int y, int w, int h, int r, Rgb face, Rgb rim);
