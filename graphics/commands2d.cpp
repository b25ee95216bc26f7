// The 2D drawing and text commands: generated code's doubles converted for
// the 2D device, results converted back.
#include "graphics/commands2d.h"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/number_text.h"
#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"

namespace {

// Colours are 0xBBGGRR values passed on as the device's int.
int ToColour(double v) { return static_cast<int>(TruncateToUnsigned(v)); }

// Any number selects some slot. For example, -3 gives slot 0 and 1e9 gives the last slot.
int FontSlot(double v) {
    const int k = TruncateToInt(v);
    return k >= FONT_SLOT_COUNT - 1 ? FONT_SLOT_COUNT - 1 : k <= 0 ? 0 : k;
}

// Every command below except SelectFont does nothing, or yields 0, when this is null.
OpenGLSpectrel* Device() { return graphicsDevice; }

}  // namespace

void ClearBackground() {
    if (!Device()) return;
    // Screen 0, the background that Loadbmp sets, is freed before the back buffer is cleared.
    Device()->FreeOffscreenScreen(0);
    ClearBackBuffer(&screenSurface);
}

// The fraction is clamped before it is narrowed to the surface's 16-bit
// mode: a large fraction gives full strength instead of a wrapped one.
void SetAlphaMode(double value) {
    OpenGLSpectrel* device = Device();
    if (!device) return;
    const float a = NarrowToFloat(value);
    // NaN (the only value for which a != a) and zero both mean opaque: mode 0 with factor 1.
    if (!(a == a) || a == 0.0f) {
        SetScreenAlphaMode(&screenSurface, 0);
        device->alphaFactor = 1.0f;
        return;
    }
    // The fraction is scaled to -255..255 and truncated toward zero. For example, 0.5 gives mode
    // 127 with factor 0.5, and 3 gives mode 255 with factor 1. A tiny -0.001 truncates to 0, so it
    // is forced to -1 and stays translucent instead of turning opaque.
    double v = static_cast<double>(a) * 255.0;
    v = v > 255.0 ? 255.0 : v < -255.0 ? -255.0 : v;
    int mode = static_cast<int>(v);
    if (a < 0.0f) {
        if (mode > -1) mode = -1;
        device->alphaFactor = -a < 1.0f ? -a : 1.0f;
    } else {
        if (mode < 1) mode = 1;
        device->alphaFactor = a < 1.0f ? a : 1.0f;
    }
    SetScreenAlphaMode(&screenSurface, static_cast<int16_t>(mode));
}

void SetDisplayOption(double flag) {
    // Any non-zero flag turns the option on, NaN included.
    if (Device()) Device()->SetDisplayOption(flag != 0.0);
}

void GetScreenSize(double& width, double& height) {
    width = Device() ? Device()->displayWidth : 0;
    height = Device() ? Device()->displayHeight : 0;
}

void SetViewport(double x, double y, double w, double h) {
    if (Device()) Device()->SetViewport(TruncateToInt(x), TruncateToInt(y), TruncateToInt(w), TruncateToInt(h));
}

void SetTransparentColor(double colour) {
    if (Device()) Device()->SetTransparentColor(ToColour(colour));
}

double IsFullScreen() { return Device() && Device()->fullScreen ? 1.0 : 0.0; }

void DrawSprite(double slot, double x, double y) {
    if (Device()) Device()->DrawSprite(TruncateToInt(slot), NarrowToFloat(x), NarrowToFloat(y));
}

void DrawStretchedSprite(double slot, double x, double y, double w, double h) {
    if (Device()) Device()->DrawStretchedSprite(TruncateToInt(slot), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(w), NarrowToFloat(h));
}

// Keeps the zoomed picture centred where the unzoomed sprite's centre is.
void DrawZoomedSprite(double slot, double x, double y, double sx, double sy) {
    OpenGLSpectrel* device = Device();
    const int s = TruncateToInt(slot);
    // The slot is range-checked here because it indexes imageInfo directly.
    if (!device || s < 0 || s >= SPRITE_SLOT_COUNT) return;
    const double w = device->imageInfo[s].imageWidth, h = device->imageInfo[s].imageHeight;
    const double zw = w * sx, zh = h * sy;
    // The stretched picture is shifted left and up by half its growth. For example, a
    // 32-pixel-wide sprite at sx 2 is 64 wide and starts 16 pixels left of x, so its centre stays
    // at x + 16.
    const double left = (zw - w) * -0.5 + x, top = (zh - h) * -0.5 + y;
    device->DrawStretchedSprite(s, NarrowToFloat(left), NarrowToFloat(top), NarrowToFloat(zw), NarrowToFloat(zh));
}

void DrawRotatedSprite(double slot, double x, double y, double angle) {
    // A rotation is drawn as a roto-zoom at scale 1.
    if (Device()) Device()->DrawRotoZoomSprite(TruncateToInt(slot), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(angle), 1.0f);
}

void DrawRotoZoomSprite(double slot, double x, double y, double angle, double scale) {
    if (Device())
        Device()->DrawRotoZoomSprite(TruncateToInt(slot), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(angle), NarrowToFloat(scale));
}

void DrawAnimFrame(double slot, double frame, double x, double y) {
    if (Device()) Device()->DrawAnimFrame(TruncateToInt(slot), TruncateToInt(frame), NarrowToFloat(x), NarrowToFloat(y));
}

void DrawRotoZoomAnimFrame(double slot, double frame, double x, double y, double angle, double scale) {
    if (Device())
        Device()->DrawRotoZoomAnimFrame(TruncateToInt(slot), TruncateToInt(frame), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(angle),
                                        NarrowToFloat(scale));
}

void DrawStretchedAnimFrame(double slot, double frame, double x, double y, double w, double h) {
    if (Device())
        Device()->DrawStretchedAnimFrame(TruncateToInt(slot), TruncateToInt(frame), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(w),
                                         NarrowToFloat(h));
}

void GrabSprite(double slot, double x, double y, double w, double h) {
    if (Device()) Device()->GrabSprite(TruncateToInt(slot), TruncateToInt(x), TruncateToInt(y), TruncateToInt(w), TruncateToInt(h));
}

void GrabBackground() {
    if (Device()) Device()->GrabScreen(0);
}

void GetSpriteSize(double slot, double& width, double& height) {
    // Both sizes start at 0, so with no device the result is 0 by 0.
    int w = 0, h = 0;
    if (Device()) Device()->GetSpriteSize(TruncateToInt(slot), w, h);
    width = w;
    height = h;
}

double SpriteCollision(double slotA, double xa, double ya, double slotB, double xb, double yb) {
    if (!Device()) return 0.0;
    return Device()->SpriteCollision(TruncateToInt(slotA), TruncateToInt(slotB), TruncateToInt(xa), TruncateToInt(ya), TruncateToInt(xb), TruncateToInt(yb));
}

double AnimFrameCollision(double slotA, double frameA, double xa, double ya, double slotB, double frameB,
                          double xb, double yb) {
    if (!Device()) return 0.0;
    return Device()->AnimFrameCollision(TruncateToInt(slotA), TruncateToInt(frameA), TruncateToInt(xa), TruncateToInt(ya), TruncateToInt(slotB),
                                        TruncateToInt(frameB), TruncateToInt(xb), TruncateToInt(yb));
}

// Takes an int slot and checks it against SPRITE_SLOT_COUNT before reading imageInfo.
int GetSpriteTextureWord(int slot) {
    if (!Device() || slot < 0 || slot >= SPRITE_SLOT_COUNT) return 0;
    return Device()->imageInfo[slot].platformWords[0];
}

void DrawLine(double x1, double y1, double x2, double y2, double colour) {
    if (Device()) Device()->DrawLine(NarrowToFloat(x1), NarrowToFloat(y1), NarrowToFloat(x2), NarrowToFloat(y2), ToColour(colour));
}

void SetPixel(double x, double y, double colour) {
    if (Device()) Device()->SetPixel(NarrowToFloat(x), NarrowToFloat(y), ToColour(colour));
}

double GetPixel(double x, double y) {
    if (!Device()) return 0.0;
    // The device's pixel is reinterpreted as unsigned 32-bit, so the returned double is never
    // negative.
    return static_cast<uint32_t>(Device()->GetPixel(TruncateToInt(x), TruncateToInt(y)));
}

void DrawRect(double x, double y, double w, double h, double colour) {
    if (Device()) Device()->FillRect(NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(w), NarrowToFloat(h), ToColour(colour));
}

void BeginPolygon(double slot) {
    if (Device()) Device()->BeginPolygon(TruncateToInt(slot));
}

void AddPolygonVertex(double x, double y, double u, double v, double colour) {
    if (Device()) Device()->AddPolygonVertex(TruncateToInt(x), TruncateToInt(y), NarrowToFloat(u), NarrowToFloat(v), ToColour(colour));
}

void DrawPolygon() {
    if (Device()) Device()->DrawPolygon();
}

void CreateOffscreenTarget(double target, double slot, double w, double h) {
    if (Device()) Device()->CreateOffscreenTarget(TruncateToInt(target), TruncateToInt(slot), TruncateToInt(w), TruncateToInt(h));
}

void UseOffscreenTarget(double target) {
    if (!Device()) return;
    // Any negative target, even -0.5, returns to the back buffer. Other targets truncate, so 0.7
    // selects target 0, as does -0.0.
    if (target < 0.0) Device()->UseBackBuffer();
    else Device()->UseOffscreenTarget(TruncateToInt(target));
}

// Only records the slot, without touching the device. The choice takes effect at the next
// GetFontSize or print.
void SelectFont(double slot) { currentFont = FontSlot(slot); }

void GetFontSize(double& width, double& height) {
    int w = 0, h = 0;
    if (Device()) Device()->GetFontSize(currentFont, w, h);
    width = w;
    height = h;
}

void PrintText(const EngineString& text, double x, double y) {
    if (Device()) Device()->PrintText(currentFont, text.Chars(), NarrowToFloat(x), NarrowToFloat(y));
}

void PrintNumber(double value, double x, double y) {
    if (!Device()) return;
    char text[64];
    // The number is formatted by WriteNumberText and then printed like text in the current font.
    WriteNumberText(value, text);
    Device()->PrintText(currentFont, text, NarrowToFloat(x), NarrowToFloat(y));
}

double SaveScreen(const EngineString& fileName) {
    return Device() ? Device()->SaveScreen(fileName.Chars()) : 0.0;
}

double SaveSprite(const EngineString& fileName, double slot) {
    // The device takes the slot before the file name, the reverse of this command's argument
    // order.
    return Device() ? Device()->SaveSprite(TruncateToInt(slot), fileName.Chars()) : 0.0;
}

void SetFrameRate(double framesPerSecond) {
    // Truncated toward zero, so 59.9 asks for 59 frames per second.
    if (Device()) Device()->SetFrameRate(TruncateToInt(framesPerSecond));
}
