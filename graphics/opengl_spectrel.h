// OpenGLSpectrel: the engine's one 2D drawing device (sprite slots,
// off-screen screens, fonts, off-screen targets, viewport, frame clock).
//
// The device owns every picture the program draws. It is made once by the
// engine start-up (graphicsDevice) and deleted by the shutdown. It draws
// straight into the back buffer of the screen surface: sprites and shapes by
// the blitter and the processor, polygons and turned or stretched animation
// frames through the software-GL front end.
//
// Every position is relative to the current viewport's corner and clipped to
// it. Colours are 0xBBGGRR integers (red in the low byte). Slot, screen,
// font and target numbers outside their ranges are ignored (results 0).
//
// The commands that programs call are in graphics/commands2d.h.
#pragma once

#include <cstdint>

#include "core/engine_string.h"
#include "core/grow_array.h"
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
    int sprite;       // the sprite slot holding the target's picture
    uint8_t created;  // 0 until CreateOffscreenTarget: a zeroed record names sprite 0
};

// One vertex of a 2D polygon, as the front end reads it.
struct PolygonVertex {
    float x, y;
    float u, v;  // texture units; v counts up from the picture's bottom row
    float r, g, b;
    float a;     // alphaFactor, or 0 for the transparent colour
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

    // Screen and state ------------------------------------------------------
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
    void SetDisplayOption(bool) {}
    // The 3D text and sprite calls have no counterpart on this console.
    void DrawText3D(int, const char*, float, float, float, float) {}
    void DrawSprite3D(int, float, float, float, float) {}
    // Sets the transparent colour and the font key colour.
    void SetTransparentColor(int colour);
    // The transparent colour as it reads back from the back buffer, 0xRRGGBB00.
    int ReadBackTransparentColor();

    // Image bank ------------------------------------------------------------
    // 1, or 0 (slot left empty) when the file is neither BMP nor PNG.
    int LoadSprite(int slot, const char* fileName, int keyColour);
    void FreeSprite(int slot);
    int GrabSprite(int slot, int x, int y, int w, int h);
    void GetSpriteSize(int slot, int& width, int& height) const;
    void SetAnimFrameSize(int slot, int frameWidth, int frameHeight);
    // 1, or 0 with the old picture kept.
    int LoadOffscreenScreen(int screen, const char* fileName);
    void GrabScreen(int screen);
    void FreeOffscreenScreen(int screen);
    void DrawOffscreenScreen(int screen);
    // Picture files: the result of SaveImageFile, 0 for an empty slot. No
    // memory for the picture widened to B, G, R bytes is a save that cannot
    // write ("can't write to file: %s\n", 0; the old file stays).
    int SaveSprite(int slot, const char* fileName);
    int SaveScreen(const char* fileName);

    // Drawing on the processor and the blitter ------------------------------
    void DrawSprite(int slot, float x, float y);
    void DrawStretchedSprite(int slot, float x, float y, float w, float h);
    void DrawAnimFrame(int slot, int frame, float x, float y);
    void DrawRotoZoomSprite(int slot, float x, float y, float angle, float scale);
    void SetPixel(float x, float y, int colour);
    int GetPixel(int x, int y) const;
    void DrawLine(float x1, float y1, float x2, float y2, int colour);
    void FillRect(float x, float y, float w, float h, int colour);
    void PrintText(int font, const char* text, float x, float y);
    int LoadFont(int font, const char* fileName);
    void GetFontSize(int font, int& width, int& height) const;
    uint8_t SpriteCollision(int slotA, int slotB, int xa, int ya, int xb, int yb) const;
    uint8_t AnimFrameCollision(int slotA, int frameA, int xa, int ya, int slotB, int frameB, int xb,
                               int yb) const;

    // Drawing through the front end, off-screen targets ----------------------
    void SelectTexture(int slot);
    void BeginPolygon(int slot);
    void AddPolygonVertex(int x, int y, float u, float v, int colour);
    void DrawPolygon();
    void DrawRotoZoomAnimFrame(int slot, int frame, float x, float y, float angle, float scale);
    void DrawStretchedAnimFrame(int slot, int frame, float x, float y, float w, float h);
    void CreateOffscreenTarget(int target, int slot, int w, int h);
    void UseOffscreenTarget(int target);
    // Leaves an active off-screen target; drawing goes to the back buffer.
    void UseBackBuffer();

    // Frame presentation ----------------------------------------------------
    // Flip, next back buffer, depth clear, frame limiter. Milliseconds waited + 1.
    double ShowScreen();
    // The device's millisecond clock, counted from clockOrigin.
    double ClockMs() const;

    // Part of the device, as every table of it is: the start-up makes the
    // whole device in one allocation that tells when the memory is not there.
    ImageInfo imageInfo[SPRITE_SLOT_COUNT];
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

private:
    // The frame rectangle of an animation frame; false when there is none.
    bool FrameRect(int slot, int frame, int& sx, int& sy) const;
    bool BindTexture(int slot);
};

extern OpenGLSpectrel* graphicsDevice;
extern int currentFont;  // 0..31
// Sprite slot bound as texture, -1 = none.
extern int currentTexture;
extern GrowArray<PolygonVertex> polygonList;

// The frame clock, set by the start-up; GetTimer counts from pauseOffsetMs.
extern double pauseOffsetMs;
extern double currentFrameMs;
extern double previousFrameMs;

// The steps of a presented frame (graphics/frame_presentation.cpp).
// The frame clock moves on: the current frame's time becomes the previous.
void AdvanceFrameClock(OpenGLSpectrel& device);
// Flip and frame limiter, then a fresh back buffer from the background
// picture with the blending and viewport put back; a screen that can no
// longer be shown ends the program.
void ShowFrame(OpenGLSpectrel& device);
// PresentFrame on the 2D device alone: the clock, and the frame when the
// device is ready.
void PresentDeviceFrame();
// What PresentFrame runs: PresentDeviceFrame until the layer that owns every
// device installs its own (null puts PresentDeviceFrame back).
using FramePresenter = void (*)();
void SetFramePresenter(FramePresenter presenter);

// The engine's millisecond clock: the device's clock, or the platform's
// wall clock in milliseconds while there is no device.
double EngineClockMs();

#include "graphics/commands2d.h"
