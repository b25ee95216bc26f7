/*
 * Implements the 2D device's screen state, sprite slots, off-screen screens, picture saving and
 * clock. A sprite slot pairs an ImageRecord in images with its sizes in imageInfo: a load frees
 * the slot, reads the file into an RGBA buffer through ReadImagePicture, builds the picture with
 * MakeImageFromRgba, and records the RGBA size. Saves widen the RGB565 pixels to B, G, R bytes for
 * SaveImageFile, with the transparent colour as it reads back from the back buffer. InitGraphics
 * sets the frame time, opens video, starts the limiter and sets the viewport before marking the
 * device ready. ClockMs counts from when the device was constructed.
 */
#include "graphics/opengl_spectrel.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "core/text_file_io.h"
#include "graphics/picture_files.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "renderer/render.h"

OpenGLSpectrel* graphicsDevice = nullptr;
int currentFont = 0;

namespace {

// ClockMs subtracts two of these field by field, so the microsecond part may go negative and the
// seconds part balances it: from 1.9 s to 2.1 s gives 1000 ms - 800 ms = 200 ms.
ClockOrigin WallClockNow() {
    const PlatformWallTime now = PlatformWallClock();
    return {now.seconds, now.microseconds};
}

int ClampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool ValidSprite(int slot) { return slot >= 0 && slot < SPRITE_SLOT_COUNT; }
bool ValidScreen(int screen) { return screen >= 0 && screen < OFFSCREEN_SCREEN_COUNT; }

// Lets GrabSprite add x + w in 64 bits and saturate, so x = INT32_MAX with w = 10 gives INT32_MAX
// instead of overflowing.
int64_t ClampInt64(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v; }

// Saturates instead of wrapping: 40000 becomes 32767, not a negative size.
int16_t Narrow16(int v) { return static_cast<int16_t>(ClampInt(v, -32768, 32767)); }

// LoadSprite casts the RGBA sizes straight to int16_t, relying on ReadImagePicture refusing any
// side over MAX_IMAGE_SIDE.
static_assert(MAX_IMAGE_SIDE <= INT16_MAX, "a picture read keeps its sizes in ImageInfo's 16 bits");

// Reads a picture file as BMP, else PNG, to become `image`.
bool ReadPicture(RgbaBuffer* rgba, const char* fileName, int keyColour, const ImageRecord* image) {
    // A null name fails here instead of reaching the reader.
    return fileName && ReadImagePicture(rgba, fileName, keyColour, image);
}

// Widens RGB565 pixels into the B, G, R bytes the picture writers take;
// null when there is no memory for them (a whole screen's are 230 KB).
std::unique_ptr<uint8_t[]> WidenToBgr(const ImageRecord& picture) {
    // Three bytes per pixel: a 320 x 240 picture is 76800 pixels, 230400 bytes.
    const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    std::unique_ptr<uint8_t[]> bgr(new (std::nothrow) uint8_t[pixels * 3]);
    if (!bgr) return bgr;
    for (size_t i = 0; i < pixels; ++i) {
        const uint16_t p = picture.pixels[i];
        // Each channel's bits move to the top of its byte with the low bits zero, so full blue
        // (31) becomes 248, not 255.
        bgr[i * 3] = static_cast<uint8_t>((p & 31) << 3);
        bgr[i * 3 + 1] = static_cast<uint8_t>(((p >> 5) & 63) << 2);
        bgr[i * 3 + 2] = static_cast<uint8_t>((p >> 11) << 3);
    }
    return bgr;
}

// A picture without memory for its widened bytes is a save that cannot
// write: it says so, and the file under the name stays as it was.
int SaveWidened(const char* fileName, const ImageRecord& picture, int width, int height, uint32_t transparent) {
    const std::unique_ptr<uint8_t[]> bgr = WidenToBgr(picture);
    if (!bgr) {
        ReportCannotWrite(fileName);
        return 0;
    }
    // The saved size may be smaller than the picture, whose full size is passed with it; the
    // widened bytes are released when this returns.
    return SaveImageFile(fileName, bgr.get(), width, height, picture.width, picture.height, transparent);
}

}  // namespace

OpenGLSpectrel::OpenGLSpectrel()
    : imageInfo(),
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
    // Every slot starts empty (texWidth -1); ready is still 0, so FreeSprite leaves platformWords
    // alone.
    for (int i = 0; i < SPRITE_SLOT_COUNT; ++i) FreeSprite(i);
    for (int i = 0; i < OFFSCREEN_SCREEN_COUNT; ++i) FreeOffscreenScreen(i);
}

OpenGLSpectrel::~OpenGLSpectrel() {
    // Any active off-screen target is left before the slots holding pictures are freed.
    UseBackBuffer();
    for (int i = 0; i < SPRITE_SLOT_COUNT; ++i) FreeSprite(i);
    for (int i = 0; i < OFFSCREEN_SCREEN_COUNT; ++i) FreeOffscreenScreen(i);
    // currentTexture names a slot of the global device, so it is reset only when that device is
    // this one.
    if (graphicsDevice == this) currentTexture = -1;
}

int OpenGLSpectrel::InitGraphics(void*, int width, int height, int, int framesPerSecond, int, int) {
    SetFrameRate(framesPerSecond);
    displayWidth = width;
    displayHeight = height;
    fullScreen = 0;
    // On failure ready stays 0 and the viewport is not set.
    if (!InitVideo(&screenSurface, width, height)) return 0;
    // The frame limiter's next frame is due from now.
    nextFrameMs = ClockMs();
    SetViewport(0, 0, 0, 0);
    ready = 1;
    return 1;
}

void OpenGLSpectrel::SetViewport(int x, int y, int w, int h) {
    ScreenSurface& s = screenSurface;
    // Only the size falls back to the whole surface; x and y are kept as given.
    if (w <= 0 || h <= 0) {
        w = s.width;
        h = s.height;
    }
    viewportX = x;
    viewportY = y;
    viewportWidth = w;
    viewportHeight = h;
    // The clip rectangle stays inside the surface: on a 320-wide surface, x = 300 and w = 100 give
    // clipX 300 and clipWidth 20, while the render viewport gets the unclipped values.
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
    // Top 0 and bottom h make y grow downward, as rows do in the back buffer.
    RenderOrtho(0, w, h, 0, -1.0f, 1.0f);
}

void OpenGLSpectrel::SetFrameRate(int framesPerSecond) {
    // 60 fps gives 16.67 ms a frame; zero or negative gives 2 ms.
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

void OpenGLSpectrel::SetTransparentColor(int colour) {
    transparentColor = colour;
    fontKeyColor = colour;
}

int OpenGLSpectrel::ReadBackTransparentColor() {
    // A transparent colour of 0 is returned as 0 without probing the back buffer.
    if (transparentColor == 0) return 0;
    const ScreenSurface& s = screenSurface;
    // The probe pixel is 4 right and 4 down from the clip corner, written through the surface's
    // current pixel writer so the result shows that writer's effect.
    const int px = s.clipX + 4, py = s.clipY + 4;
    uint16_t v = 0;
    if (s.back && px >= 0 && px < s.width && py >= 0 && py < s.height) {
        uint16_t* pixel = s.back + py * s.width + px;
        const uint16_t old = *pixel;
        s.pixelWriter(pixel, ColorToRgb565(static_cast<uint32_t>(transparentColor)));
        v = *pixel;
        // Written back as it was: through a blending writer the old value
        // would be mixed into itself and the probe pixel would change.
        *pixel = old;
    }
    // Widened back to 8 bits and packed as 0xRRGGBB00: 0xF800 gives 0xF8000000.
    const int red = (v >> 11) << 3, green = ((v >> 5) & 63) << 2, blue = (v & 31) << 3;
    return static_cast<int>((static_cast<uint32_t>(red) << 24) | (static_cast<uint32_t>(green) << 16) |
                            (static_cast<uint32_t>(blue) << 8));
}

int OpenGLSpectrel::LoadSprite(int slot, const char* fileName, int keyColour) {
    if (!ValidSprite(slot)) return 0;
    // Freed before reading, so any failure leaves the slot empty.
    FreeSprite(slot);
    RgbaBuffer rgba;
    // The read refuses a picture whose upper-memory room for this slot cannot be had.
    if (!ReadPicture(&rgba, fileName, keyColour, &images[slot])) return 0;
    MakeImageFromRgba(&images[slot], rgba, keyColour);
    // Null pixels means MakeImageFromRgba found no upper memory; the slot stays empty.
    if (!images[slot].pixels) return 0;  // out of upper memory
    ImageInfo& info = imageInfo[slot];
    info.texWidth = info.imageWidth = static_cast<int16_t>(rgba.width);
    info.texHeight = info.imageHeight = static_cast<int16_t>(rgba.height);
    return 1;
}

void OpenGLSpectrel::FreeSprite(int slot) {
    if (!ValidSprite(slot)) return;
    ImageInfo& info = imageInfo[slot];
    // frameWidth and frameHeight are not touched, so an animation frame size survives emptying.
    if (ready) info.platformWords[0] = info.platformWords[1] = 0;
    info.texWidth = info.texHeight = -1;
    info.imageWidth = info.imageHeight = 0;
    FreeImageRecord(&images[slot]);
}

int OpenGLSpectrel::GrabSprite(int slot, int x, int y, int w, int h) {
    if (!ValidSprite(slot)) return 0;
    const int64_t x2 = int64_t{x} + w, y2 = int64_t{y} + h;
    GrabImage(&images[slot], x, y, static_cast<int>(ClampInt64(x2)), static_cast<int>(ClampInt64(y2)),
              transparentColor);
    ImageInfo& info = imageInfo[slot];
    // The recorded sizes are the requested w and h, saturated to 16 bits, not the grabbed
    // picture's.
    info.texWidth = info.imageWidth = Narrow16(w);
    info.texHeight = info.imageHeight = Narrow16(h);
    return 1;
}

void OpenGLSpectrel::GetSpriteSize(int slot, int& width, int& height) const {
    width = height = 0;
    if (!ValidSprite(slot)) return;
    width = images[slot].width;
    height = images[slot].height;
}

void OpenGLSpectrel::SetAnimFrameSize(int slot, int frameWidth, int frameHeight) {
    if (!ValidSprite(slot)) return;
    imageInfo[slot].frameWidth = static_cast<int16_t>(frameWidth);
    imageInfo[slot].frameHeight = static_cast<int16_t>(frameHeight);
}

int OpenGLSpectrel::LoadOffscreenScreen(int screen, const char* fileName) {
    if (!ValidScreen(screen)) return 0;
    RgbaBuffer rgba;
    // Key -1 is passed for screens; a refused read returns before the record changes, so the old
    // picture stays.
    if (!ReadPicture(&rgba, fileName, -1, &screens[screen])) return 0;
    MakeImageFromRgba(&screens[screen], rgba, -1);
    return screens[screen].pixels ? 1 : 0;
}

void OpenGLSpectrel::GrabScreen(int screen) {
    if (!ValidScreen(screen)) return;
    GrabImage(&screens[screen], 0, 0, screenSurface.width, screenSurface.height, transparentColor);
}

void OpenGLSpectrel::FreeOffscreenScreen(int screen) {
    if (!ValidScreen(screen)) return;
    FreeImageRecord(&screens[screen]);
}

void OpenGLSpectrel::DrawOffscreenScreen(int screen) {
    if (!ValidScreen(screen)) return;
    const ImageRecord& picture = screens[screen];
    // An empty screen or a missing back buffer draws nothing.
    if (picture.height == 0 || !screenSurface.back) return;
    DrawImageRegion(&picture, 0, 0, 0, 0, picture.width, picture.height);
}

int OpenGLSpectrel::SaveSprite(int slot, const char* fileName) {
    if (!ValidSprite(slot) || !images[slot].pixels || !fileName) return 0;
    const ImageRecord& picture = images[slot];
    const ImageInfo& info = imageInfo[slot];
    // The picture's own size bounds what is read: an off-screen target
    // still drawn on is larger than its recorded size, a grab may be smaller.
    const int width = info.imageWidth > 0 && info.imageWidth < picture.width ? info.imageWidth : picture.width;
    const int height = info.imageHeight > 0 && info.imageHeight < picture.height ? info.imageHeight : picture.height;
    return SaveWidened(fileName, picture, width, height, static_cast<uint32_t>(ReadBackTransparentColor()));
}

int OpenGLSpectrel::SaveScreen(const char* fileName) {
    if (!fileName || !screenSurface.back) return 0;
    ImageRecord picture;
    // A local record, freed below whatever the save returns.
    GrabImage(&picture, 0, 0, screenSurface.width, screenSurface.height, transparentColor);
    int result = 0;
    if (picture.pixels) {
        // The display size only cuts the saved area when it is smaller than the surface.
        const int width = displayWidth > 0 && displayWidth < picture.width ? displayWidth : picture.width;
        const int height = displayHeight > 0 && displayHeight < picture.height ? displayHeight : picture.height;
        result = SaveWidened(fileName, picture, width, height, static_cast<uint32_t>(ReadBackTransparentColor()));
    }
    FreeImageRecord(&picture);
    return result;
}

double OpenGLSpectrel::ClockMs() const {
    const ClockOrigin now = WallClockNow();
    // Milliseconds since clockOrigin, taken in the constructor.
    return static_cast<double>(now.seconds - clockOrigin.seconds) * 1000.0 +
           static_cast<double>(now.microseconds - clockOrigin.microseconds) / 1000.0;
}

double EngineClockMs() {
    if (graphicsDevice) return graphicsDevice->ClockMs();
    const ClockOrigin now = WallClockNow();
    // Without a device the count is absolute, from the platform wall clock's own origin.
    return static_cast<double>(now.seconds) * 1000.0 + static_cast<double>(now.microseconds) / 1000.0;
}
