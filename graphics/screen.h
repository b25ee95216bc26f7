// The screen surface and the console's video hardware: two 320 x 240 RGB565
// frame buffers in upper memory, the blitter for clears, fills and copies, a
// flip at vertical sync, and the per-pixel writer for blended drawing.
#pragma once

#include <cstdint>

using PixelWriter = void (*)(uint16_t* pixel, uint16_t colour);

struct ScreenSurface {
    int alpha = 0;  // -255..255: 0 opaque, negative translucent, positive additive
    uint16_t* front = nullptr;
    uint16_t* back = nullptr;
    int width = 0;
    int height = 0;
    int clipX = 0;
    int clipY = 0;
    int clipWidth = 0;
    int clipHeight = 0;
    uint16_t* depth = nullptr;
    PixelWriter pixelWriter;

    ScreenSurface();
    ~ScreenSurface();  // restores the video registers at exit
    ScreenSurface(const ScreenSurface&) = delete;
    ScreenSurface& operator=(const ScreenSurface&) = delete;
};

extern ScreenSurface screenSurface;

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 240;
constexpr uint32_t FRAME_BUFFER_A = 0x3101000;  // shown first
constexpr uint32_t FRAME_BUFFER_B = 0x3381000;  // drawn first

// The console's I/O register window (physical 0xC0000000, 64 KB), mapped by
// InitVideo; null until the screen is open. Accessed only through
// DeviceRead16 / DeviceWrite16 (platform/device_io.h).
extern void* videoRegisters;

// Physical addresses of the frame buffers being drawn and shown.
extern uint32_t backPhysical;
extern uint32_t frontPhysical;

// Opens the screen. Returns 1, or 0 when upper memory, the registers, the
// blitter or a frame buffer cannot be mapped (start-up then gives up).
int InitVideo(ScreenSurface* surface, int width, int height);
void FlipBuffers(ScreenSurface* surface);
void ClearBackBuffer(ScreenSurface* surface);
void FillScreenRect(ScreenSurface* surface, int x, int y, int w, int h, uint16_t colour);
void BlitImage(uint32_t sourcePhysical, int sx, int sy, int sourceStride, int dx, int dy, int w, int h);
void BlitImageKeyed(uint32_t sourcePhysical, int sx, int sy, int sourceStride, int dx, int dy, int w,
                    int h, uint16_t key);
void DrawScreenLine(ScreenSurface* surface, int x0, int y0, int x1, int y1, uint16_t colour);
// The same line with only the points inside the clip rectangle written.
void DrawClippedScreenLine(ScreenSurface* surface, int x0, int y0, int x1, int y1, uint16_t colour);
void SetScreenAlphaMode(ScreenSurface* surface, int16_t alpha);

// The three pixel writers that SetScreenAlphaMode chooses from.
void WritePixelPlain(uint16_t* pixel, uint16_t colour);
void WritePixelTranslucent(uint16_t* pixel, uint16_t colour);
void WritePixelAdditive(uint16_t* pixel, uint16_t colour);
