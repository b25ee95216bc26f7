#include "graphics/opengl_spectrel.h"

#include <sys/time.h>

#include <cstdio>
#include <cstring>

#include "core/packrell.h"
#include "graphics/screen.h"
#include "renderer/render.h"
#include "scene3d/spectrel3d.h"

OpenGLSpectrel* graphicsDevice = nullptr;
int currentFont = 0;
double pauseOffsetMs = 0.0;
double currentFrameMs = 0.0;
double previousFrameMs = 0.0;

namespace {

ClockOrigin WallClockNow() {
    timeval now;
    gettimeofday(&now, nullptr);
    return {static_cast<long>(now.tv_sec), static_cast<long>(now.tv_usec)};
}

double MillisecondsSince(const ClockOrigin& origin) {
    const ClockOrigin now = WallClockNow();
    return static_cast<double>(now.seconds - origin.seconds) * 1000.0 +
           static_cast<double>(now.microseconds - origin.microseconds) / 1000.0;
}

// Truncates a command's coordinate; values beyond the int range saturate.
int ToInt(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

int SlotFromNumber(double value, int count) {
    if (!(value > 0.0)) return 0;
    if (value >= count - 1) return count - 1;
    return static_cast<int>(value);
}

}  // namespace

OpenGLSpectrel::OpenGLSpectrel()
    : imageInfo(new ImageInfo[SPRITE_SLOT_COUNT]()),
      alphaFactor(0.0f),
      targets(),
      currentTarget(-1),
      images(),
      screens(),
      displayWidth(0),
      displayHeight(0),
      fullScreen(0),
      viewportX(0),
      viewportY(0),
      viewportWidth(0),
      viewportHeight(0),
      transparentColor(DEFAULT_TRANSPARENT_COLOR),
      fontKeyColor(0),
      ready(0),
      nextFrameMs(0.0),
      frameTimeMs(0.0),
      // The clock starts with the device. Counting from 1970 instead made
      // the start-up's random seed saturate to one value, so every game
      // dealt the same board.
      clockOrigin(WallClockNow()) {
    for (int i = 0; i < SPRITE_SLOT_COUNT; ++i) FreeSprite(i);
    for (int i = 0; i < OFFSCREEN_SCREEN_COUNT; ++i) FreeOffscreenScreen(i);
}

OpenGLSpectrel::~OpenGLSpectrel() {
    UseBackBuffer();
    for (int i = 0; i < SPRITE_SLOT_COUNT; ++i) FreeSprite(i);
    for (int i = 0; i < OFFSCREEN_SCREEN_COUNT; ++i) FreeOffscreenScreen(i);
    delete[] imageInfo;
    imageInfo = nullptr;
}

int OpenGLSpectrel::InitGraphics(void*, int width, int height, int, int framesPerSecond, int, int) {
    SetFrameRate(framesPerSecond);
    displayWidth = width;
    displayHeight = height;
    fullScreen = 0;
    if (!InitVideo(&screenSurface, width, height)) return 0;
    nextFrameMs = ClockMs();
    SetViewport(0, 0, 0, 0);
    ready = 1;
    return 1;
}

void OpenGLSpectrel::SetViewport(int x, int y, int w, int h) {
    ScreenSurface& s = screenSurface;
    if (w <= 0 || h <= 0) {
        w = s.width;
        h = s.height;
    }
    viewportX = x;
    viewportY = y;
    viewportWidth = w;
    viewportHeight = h;
    const int left = x > 0 ? x : 0;
    const int top = y > 0 ? y : 0;
    s.clipX = ClampInt(left, 0, s.width);
    s.clipY = ClampInt(top, 0, s.height);
    s.clipWidth = ClampInt(w, 0, s.width - s.clipX);
    s.clipHeight = ClampInt(h, 0, s.height - s.clipY);
    RenderCullFace(0x404);
    RenderLoadIdentity();
    RenderEnableDepthTest(0);
    RenderViewport(x, y, w, h);
    RenderOrtho(0, w, h, 0, -1.0f, 1.0f);
}

void OpenGLSpectrel::SetFrameRate(int framesPerSecond) {
    frameTimeMs = framesPerSecond > 0 ? 1000.0 / framesPerSecond : 2.0;
}

int OpenGLSpectrel::EnterFullScreen() {
    fullScreen = 1;
    return 1;
}

int OpenGLSpectrel::LeaveFullScreen() {
    fullScreen = 0;
    return 1;
}

void OpenGLSpectrel::FreeSprite(int slot) {
    if (slot < 0 || slot >= SPRITE_SLOT_COUNT) return;
    ImageInfo& info = imageInfo[slot];
    if (ready) info.platformWords[0] = info.platformWords[1] = 0;
    info.texWidth = info.texHeight = -1;
    info.imageWidth = info.imageHeight = 0;
    FreeImageRecord(&images[slot]);
}

void OpenGLSpectrel::FreeOffscreenScreen(int screen) {
    if (screen < 0 || screen >= OFFSCREEN_SCREEN_COUNT) return;
    FreeImageRecord(&screens[screen]);
}

void OpenGLSpectrel::DrawOffscreenScreen(int screen) {
    if (screen < 0 || screen >= OFFSCREEN_SCREEN_COUNT) return;
    const ImageRecord& picture = screens[screen];
    if (picture.height == 0 || !screenSurface.back) return;
    DrawImageRegion(&picture, 0, 0, 0, 0, picture.width, picture.height);
}

void OpenGLSpectrel::UseBackBuffer() { currentTarget = -1; }

double OpenGLSpectrel::ShowScreen() {
    ScreenSurface& s = screenSurface;
    UseBackBuffer();
    FlipBuffers(&s);
    if (screens[0].height != 0) BlitBackgroundImage(&screens[0]);
    else ClearBackBuffer(&s);
    if (s.depth) std::memset(s.depth, 0xFF, static_cast<size_t>(s.width) * s.height * 2);
    const double start = ClockMs();
    double now = start;
    while (nextFrameMs >= now) now = ClockMs();
    nextFrameMs += frameTimeMs;
    if (frameTimeMs > 0.0)
        while (now > nextFrameMs) nextFrameMs += frameTimeMs;
    return (now - start) + 1.0;
}

double OpenGLSpectrel::ClockMs() const { return MillisecondsSince(clockOrigin); }

double EngineClockMs() {
    if (graphicsDevice) return graphicsDevice->ClockMs();
    return MillisecondsSince(ClockOrigin{0, 0});
}

double GetTimer() { return EngineClockMs() - pauseOffsetMs; }

double GetFrameTime() {
    const double difference = currentFrameMs - previousFrameMs;
    return difference > 0.0 ? difference : 1.0;
}

void PresentFrame() {
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return;
    previousFrameMs = currentFrameMs;
    currentFrameMs = device->ClockMs();
    if (!device->ready) return;
    if (device3D) device3D->SetMode3D(0);
    device->ShowScreen();
    SetScreenAlphaMode(&screenSurface, 0);
    device->alphaFactor = 1.0f;
    device->DrawOffscreenScreen(0);
    device->SetViewport(0, 0, 0, 0);
}

void ClearBackground() {
    if (!graphicsDevice) return;
    graphicsDevice->FreeOffscreenScreen(0);
    ClearBackBuffer(&screenSurface);
}

void GetScreenSize(double& width, double& height) {
    width = graphicsDevice ? graphicsDevice->displayWidth : 0;
    height = graphicsDevice ? graphicsDevice->displayHeight : 0;
}

void GetFontSize(double& width, double& height) {
    width = height = 0.0;
    if (!graphicsDevice) return;
    const FontRecord& font = graphicsDevice->fonts[currentFont];
    width = font.cellWidth;
    height = font.cellHeight;
}

void LoadFont(EngineString& name, double slot) {
    currentFont = SlotFromNumber(slot, FONT_SLOT_COUNT);
    if (!graphicsDevice) return;
    FontRecord* font = &graphicsDevice->fonts[currentFont];
    char path[RESOLVE_BUFFER_SIZE];
    std::snprintf(path, sizeof path, "%s", name.Chars());
    const bool found = std::strlen(name.Chars()) < sizeof path &&
                       ResolveResourceFile(resourceArchive, path, path, sizeof path) != 0;
    if (found) {
        name.AssignCString(path);
        if (LoadFontFile(font, path, graphicsDevice->fontKeyColor)) return;
    }
    // A missing or unreadable font file must not leave the slot without
    // glyphs: text would silently vanish.
    LoadBuiltInFont(font);
}

void PrintText(const EngineString& text, double x, double y) {
    if (!graphicsDevice || !screenSurface.back) return;
    DrawFontText(&graphicsDevice->fonts[currentFont], text.Chars(), ToInt(x), ToInt(y));
}
