// Stand-ins for the engine commands of engine_calls.h until the 2D, input and
// sound commands are wired. Loading and drawing already go through the 2D
// device's pictures and fonts, so the game can be seen; the input stand-ins
// answer as an idle console (no key down, no touch) and the sound stand-ins as
// an empty slot.
#include "game/engine_calls.h"

#include "core/packrell.h"
#include "core/number_text.h"
#include "graphics/image.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

int Trunc(double v) {
    if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
    if (v >= 2147483647.0) return 2147483647;
    return static_cast<int>(v);
}

uint32_t Colour(double v) {
    if (!(v > 0)) return 0;
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v);
}

// Resolves the name in place; false when it does not resolve.
bool Resolve(EngineString& name) {
    char path[RESOLVE_BUFFER_SIZE];
    if (std::strlen(name.Chars()) >= sizeof path) return false;
    std::snprintf(path, sizeof path, "%s", name.Chars());
    if (ResolveResourceFile(resourceArchive, path, path, sizeof path) == 0) return false;
    name.AssignCString(path);
    return true;
}

bool LoadPicture(const char* path, int key, ImageRecord* image) {
    RgbaBuffer rgba;
    if (!rgba.LoadBmp(path, key) && !rgba.LoadPng(path, key)) return false;
    MakeImageFromRgba(image, rgba, key);
    return image->height != 0;
}

}  // namespace

double LOADSPRITE(EngineString& fileName, double slot) {
    OpenGLSpectrel* device = graphicsDevice;
    const int s = Trunc(slot);
    if (!device || s < 0 || s >= SPRITE_SLOT_COUNT) return 0;
    device->FreeSprite(s);
    if (!Resolve(fileName)) {
        std::printf("LOADSPRITE: failed to open file: %s\n", fileName.Chars());
        return 0;
    }
    if (!LoadPicture(fileName.Chars(), device->transparentColor, &device->images[s])) return 0;
    ImageInfo& info = device->imageInfo[s];
    info.imageWidth = info.texWidth = static_cast<int16_t>(device->images[s].width);
    info.imageHeight = info.texHeight = static_cast<int16_t>(device->images[s].height);
    return 1;
}

void Loadbmp(EngineString& fileName) {
    std::puts("Loadbmp");
    std::puts("Packrelling");
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return;
    const bool found = Resolve(fileName);
    if (found) std::puts("OK?");
    else std::puts("failed");
    device->FreeOffscreenScreen(0);
    if (found && LoadPicture(fileName.Chars(), -1, &device->screens[0])) {
        device->DrawOffscreenScreen(0);
        return;
    }
    device->FreeOffscreenScreen(0);
    if (screenSurface.back) ClearBackBuffer(&screenSurface);
}

void DrawSprite(double slot, double x, double y) {
    const int s = Trunc(slot);
    if (!graphicsDevice || !screenSurface.back || s < 0 || s >= SPRITE_SLOT_COUNT) return;
    const ImageRecord& picture = graphicsDevice->images[s];
    if (picture.height == 0) return;
    DrawImageRegion(&picture, Trunc(x), Trunc(y), 0, 0, picture.width, picture.height);
}

void SelectFont(double slot) {
    const int k = Trunc(slot);
    currentFont = k >= FONT_SLOT_COUNT - 1 ? FONT_SLOT_COUNT - 1 : k <= 0 ? 0 : k;
}

void PrintNumber(double value, double x, double y) { PrintText(NumberToString(value), x, y); }

void DrawLine(double x1, double y1, double x2, double y2, double colour) {
    if (!graphicsDevice || !screenSurface.back) return;
    DrawScreenLine(&screenSurface, Trunc(x1), Trunc(y1), Trunc(x2), Trunc(y2), ColorToRgb565(Colour(colour)));
}

void DrawRect(double x, double y, double w, double h, double colour) {
    if (!graphicsDevice || !screenSurface.back) return;
    if (w < 0) {
        x += w + 1;
        w = -w;
    }
    if (h < 0) {
        y += h + 1;
        h = -h;
    }
    FillScreenRect(&screenSurface, Trunc(x), Trunc(y), Trunc(w), Trunc(h), ColorToRgb565(Colour(colour)));
}

double KeyState(double) { return 0; }
void ReadMouse(double& x, double& y, double& left, double& right) {
    x = y = left = right = 0;
}
void WaitForTap() {}
void SetPointerVisible(double) {}

double LoadSound(EngineString&, double, double) { return 1; }
// An empty slot: no cue plays, so nothing waits for one.
double PlaySound(double, double, double) { return -1; }
double IsSoundPlaying(double) { return 0; }
