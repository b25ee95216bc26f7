// OpenGLSpectrel: the engine's one 2D drawing device (sprite slots,
// off-screen screens, fonts, off-screen targets, viewport, frame clock), and
// the 2D commands and frame presentation built on it.
//
// The device owns every picture the program draws. It is made once by the
// engine start-up (graphicsDevice) and deleted by the shutdown.
#pragma once

#include <cstdint>

#include "core/engine_string.h"
#include "graphics/font.h"
#include "graphics/image.h"

constexpr int SPRITE_SLOT_COUNT = 65536;
constexpr int SCRATCH_SPRITE = 65503;
constexpr int OFFSCREEN_SCREEN_COUNT = 16;
constexpr int FONT_SLOT_COUNT = 32;
constexpr int OFFSCREEN_TARGET_COUNT = 32;
constexpr int DEFAULT_TRANSPARENT_COLOR = 0x8000ff;

// Sizes of one sprite slot.
struct ImageInfo {
    int platformWords[2];  // reserved; cleared when the slot is emptied on an open screen
    int16_t texWidth;      // size that texture coordinates are divided by; -1 when empty
    int16_t texHeight;
    int16_t imageWidth;    // the picture inside the texture
    int16_t imageHeight;
    int16_t frameWidth;    // animation frame size; 0 = not set; survives emptying
    int16_t frameHeight;
};

struct OffscreenTarget {
    int platformWords[2];
    int sprite;  // the sprite slot holding the target's picture
};

struct ClockOrigin {
    long seconds;
    long microseconds;
};

class OpenGLSpectrel {
public:
    OpenGLSpectrel();
    virtual ~OpenGLSpectrel();
    OpenGLSpectrel(const OpenGLSpectrel&) = delete;
    OpenGLSpectrel& operator=(const OpenGLSpectrel&) = delete;

    // Opens the screen. `window`, `depth`, `flags` and `displayMode` are not
    // used on this console. 1, or 0 when the video hardware could not be set
    // up (nothing may be drawn then).
    int InitGraphics(void* window, int width, int height, int depth, int framesPerSecond, int flags,
                     int displayMode);
    // w or h below 1: the whole screen.
    void SetViewport(int x, int y, int w, int h);
    void SetFrameRate(int framesPerSecond);
    int EnterFullScreen();
    int LeaveFullScreen();
    int IsActive() const { return 1; }

    void FreeSprite(int slot);
    void FreeOffscreenScreen(int screen);
    void DrawOffscreenScreen(int screen);
    // Leaves an active off-screen target; drawing goes to the back buffer.
    void UseBackBuffer();
    // Flip, next back buffer, depth clear, frame limiter. Milliseconds waited + 1.
    double ShowScreen();

    // The device's millisecond clock: wall-clock milliseconds since clockOrigin.
    double ClockMs() const;

    ImageInfo* imageInfo;
    float alphaFactor;
    OffscreenTarget targets[OFFSCREEN_TARGET_COUNT];
    int currentTarget;
    ImageRecord images[SPRITE_SLOT_COUNT];
    ImageRecord screens[OFFSCREEN_SCREEN_COUNT];
    FontRecord fonts[FONT_SLOT_COUNT];
    int displayWidth;
    int displayHeight;
    uint8_t fullScreen;
    int viewportX;
    int viewportY;
    int viewportWidth;
    int viewportHeight;
    int transparentColor;
    int fontKeyColor;
    uint8_t ready;
    double nextFrameMs;
    double frameTimeMs;
    ClockOrigin clockOrigin;  // taken when the device is made
};

extern OpenGLSpectrel* graphicsDevice;
extern int currentFont;  // 0..31

// The frame clock, set by the start-up; GetTimer counts from pauseOffsetMs.
extern double pauseOffsetMs;
extern double currentFrameMs;
extern double previousFrameMs;

// The engine's millisecond clock: the device's clock, or wall-clock
// milliseconds while there is no device.
double EngineClockMs();
double GetTimer();
double GetFrameTime();
void PresentFrame();

// 2D commands used by the start-up.
void ClearBackground();
void GetScreenSize(double& width, double& height);
void GetFontSize(double& width, double& height);
// The current font becomes the slot (clamped to 0..31); the named font file,
// resolved in place, is loaded there, else the built-in font.
void LoadFont(EngineString& name, double slot);
void PrintText(const EngineString& text, double x, double y);
