// The picture and font loading commands, and the background cross-fade.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/packrell.h"
#include "graphics/commands2d.h"
#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"

namespace {

constexpr double CROSS_FADE_MS = 1500.0;

// Resolves the name through the resource archive (a plain file first) and
// leaves the path that opens in the string. The path is built in a buffer
// large enough for any path the archive hands back, so a long name or a
// long extracted path fails instead of running past the string's room; a
// buffer that finds no memory fails as a name that does not resolve.
bool ResolveName(EngineString& name) {
    const size_t length = std::strlen(name.Chars());
    const size_t size = length + 1 > size_t(PACKRELL_PATH_SIZE) ? length + 1 : size_t(PACKRELL_PATH_SIZE);
    const std::unique_ptr<char[]> path(new (std::nothrow) char[size]);
    if (!path) return false;
    std::memcpy(path.get(), name.Chars(), length + 1);
    if (!ResolveResourceFile(resourceArchive, path.get(), path.get(), static_cast<int>(size))) return false;
    // A path longer than the string's room (an extracted member's) is the
    // loader's own text: without memory for it the name does not resolve.
    return name.TryAssignCString(path.get());
}

double SpriteNotLoaded(const char* name, bool report) {
    if (report) std::printf("LOADSPRITE: failed to open file: %s\n", name);
    return 0.0;
}

double LoadSpriteWithKey(EngineString& name, int slot, int keyColour, bool report) {
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return 0.0;
    device->FreeSprite(slot);
    if (!ResolveName(name)) return SpriteNotLoaded(name.Chars(), report);
    return device->LoadSprite(slot, name.Chars(), keyColour);
}

void SetFadeStrength(double t) { SetAlphaMode(t); }

}  // namespace

double LOADSPRITE(EngineString& fileName, double slot) {
    const int transparent = graphicsDevice ? graphicsDevice->transparentColor : DEFAULT_TRANSPARENT_COLOR;
    return LoadSpriteWithKey(fileName, TruncateToInt(slot), transparent, true);
}

double LoadSpriteQuiet(EngineString& fileName, double slot) {
    return LoadSpriteWithKey(fileName, TruncateToInt(slot), DEFAULT_TRANSPARENT_COLOR, false);
}

void LoadAnimSprite(EngineString& fileName, double slot, double frameWidth, double frameHeight) {
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return;
    // The copy is the loader's own text: without memory for it the sprite
    // is not loaded, as for a missing file, and the frame size stays.
    EngineString copy;
    if (copy.TryAssignCStringExact(fileName.Chars())) {
        LOADSPRITE(copy, slot);
    } else {
        device->FreeSprite(TruncateToInt(slot));
        SpriteNotLoaded(fileName.Chars(), true);
    }
    int w = 0, h = 0;
    device->GetSpriteSize(TruncateToInt(slot), w, h);
    if (w > 0) device->SetAnimFrameSize(TruncateToInt(slot), TruncateToInt(frameWidth), TruncateToInt(frameHeight));
}

void LoadFont(EngineString& fileName, double slot) {
    SelectFont(slot);
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return;
    if (ResolveName(fileName) && device->LoadFont(currentFont, fileName.Chars())) return;
    // A missing or unreadable font file must not leave the slot without
    // glyphs: text would silently vanish.
    LoadBuiltInFont(&device->fonts[currentFont]);
}

void Loadbmp(EngineString& fileName) {
    OpenGLSpectrel* device = graphicsDevice;
    std::puts("Loadbmp");
    std::puts("Packrelling");
    if (!device) return;
    if (!ResolveName(fileName)) {
        std::puts("failed");
        device->FreeOffscreenScreen(0);
        ClearBackBuffer(&screenSurface);
        return;
    }
    std::puts("OK?");
    if (device->LoadOffscreenScreen(0, fileName.Chars())) {
        device->DrawOffscreenScreen(0);
    } else {
        device->FreeOffscreenScreen(0);
        ClearBackBuffer(&screenSurface);
    }
}

void CrossFadeBackground(EngineString& fileName) {
    OpenGLSpectrel* device = graphicsDevice;
    if (!device || !ResolveName(fileName)) return;
    device->GrabScreen(2);
    device->LoadOffscreenScreen(1, fileName.Chars());
    device->FreeOffscreenScreen(0);
    ClearBackBuffer(&screenSurface);
    const double end = device->ClockMs() + CROSS_FADE_MS;
    float t = 0.9f;
    do {
        SetFadeStrength(t);
        device->DrawOffscreenScreen(2);
        SetFadeStrength(1.0 - t);
        device->DrawOffscreenScreen(1);
        PresentFrame();
        t = static_cast<float>((end - device->ClockMs()) / CROSS_FADE_MS);
    } while (t > 0.0f && t < 1.0f);
    device->FreeOffscreenScreen(1);
    device->FreeOffscreenScreen(2);
    device->LoadOffscreenScreen(0, fileName.Chars());
    SetAlphaMode(0);
    device->DrawOffscreenScreen(0);
    PresentFrame();
}
