/*
 * Drives a double-buffered 16-bit screen through mapped device registers. InitVideo maps the video
 * registers, the blitter and both frame buffers, raises the clocks, and takes a depth buffer from
 * upper memory. Drawing goes to the back buffer in one of two ways: through blitter operations
 * (clears, opaque fills, image copies, each ended by Settle before the processor touches pixels)
 * or pixel by pixel through the surface's pixelWriter. FlipBuffers swaps back and front at
 * vertical sync, keeping the physical addresses in step with the pointers. The global surface's
 * destructor restores the saved clock registers and then shuts upper memory down.
 */
#include "graphics/screen.h"

#include "graphics/upper_memory.h"
#include "platform/device_io.h"
#include "renderer/render.h"

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <utility>

// The blending pixel writers read their alpha from this global surface, not from the surface they
// are drawing on.
ScreenSurface screenSurface;
void* videoRegisters;
// The physical addresses behind s->back and s->front, swapped together with them in FlipBuffers.
// The blitter reaches the back buffer only through backPhysical.
uint32_t backPhysical = FRAME_BUFFER_B;
uint32_t frontPhysical = FRAME_BUFFER_A;

namespace {

constexpr uint32_t VIDEO_PHYSICAL = 0xC0000000u;
constexpr uint32_t VIDEO_SIZE = 0x10000;
constexpr uint32_t BLITTER_PHYSICAL = 0xE0020000u;
constexpr uint32_t BLITTER_SIZE = 0x100;
// One RGB565 frame: at 320 x 240 that is 153600 bytes.
constexpr uint32_t FRAME_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT * 2;
// Bytes per frame-buffer row (640 at 320 wide), also used as the blitter's destination stride.
constexpr uint32_t FRAME_STRIDE = SCREEN_WIDTH * 2;

// Video registers (16-bit).
constexpr uint32_t R_CLOCK_ENABLE_A = 0x0904;
constexpr uint32_t R_CLOCK_ENABLE_B = 0x090A;
constexpr uint32_t R_CPU_PLL = 0x0910;
constexpr uint32_t R_STATUS = 0x1182;
constexpr uint32_t R_ADDR1_LO = 0x290E, R_ADDR1_HI = 0x2910;
constexpr uint32_t R_ADDR2_LO = 0x2912, R_ADDR2_HI = 0x2914;
constexpr uint16_t STATUS_VSYNC = 0x10;
constexpr uint16_t PLL_240MHZ = 0x5904;
constexpr uint16_t PLL_200MHZ = 0x4904;

// Blitter registers (32-bit).
constexpr uint32_t B_DST_CTRL = 0x00, B_DST_ADDR = 0x04, B_DST_STRIDE = 0x08;
constexpr uint32_t B_SRC_CTRL = 0x0C, B_SRC_ADDR = 0x10, B_SRC_STRIDE = 0x14;
constexpr uint32_t B_PATTERN = 0x20, B_FG = 0x24, B_BG = 0x28, B_SIZE = 0x2C;
constexpr uint32_t B_OP = 0x30, B_START = 0x34;

void* blitter;
uint16_t savedClockA;
uint16_t savedClockB;
uint16_t* secondFrameBuffer;  // mapped once per process

void SetReg16(uint32_t offset, uint16_t value) { DeviceWrite16(videoRegisters, offset, value); }
uint16_t GetReg16(uint32_t offset) { return DeviceRead16(videoRegisters, offset); }
void SetBlit(uint32_t offset, uint32_t value) { DeviceWrite32(blitter, offset, value); }

// Polls bit 0 of the start register. Each operation ends with Settle's wait, so the blitter is
// normally idle when the registers for the next one are written.
void WaitBlitterIdle() {
    while (DeviceRead32(blitter, B_START) & 1) DevicePause();
}

// A do-nothing operation (raster operation 0xAA keeps the destination) that
// the blitter needs after every real one before the processor may touch
// the pixels again.
void Settle() {
    WaitBlitterIdle();
    SetBlit(B_DST_CTRL, 0x60);
    SetBlit(B_DST_ADDR, FRAME_BUFFER_A);
    SetBlit(B_DST_STRIDE, 4);
    SetBlit(B_SRC_CTRL, 0x120);
    SetBlit(B_PATTERN, 0x30);
    SetBlit(B_FG, 0xFFFFFFFFu);
    SetBlit(B_BG, 0xFFFFFFFFu);
    SetBlit(B_SIZE, 0x10020);
    SetBlit(B_OP, 0x7AA);
    SetBlit(B_START, 1);
    WaitBlitterIdle();
}

// The caller has already loaded every register but the start. The trailing Settle is what lets the
// processor read or write the pixels afterwards.
void StartAndSettle() {
    WaitBlitterIdle();
    SetBlit(B_START, 1);
    WaitBlitterIdle();
    Settle();
}

// Width goes in the low half-word and height in the high one: Size(320, 240) is 0x00F00140.
uint32_t Size(int w, int h) { return static_cast<uint32_t>(w) | (static_cast<uint32_t>(h) << 16); }

// The blitter takes addresses of whole 32-bit words; a first pixel in the
// upper half-word of its word is marked in the control register instead.
// Which half it is follows from the pixel's byte address, not from x alone:
// a picture of odd width has rows of an odd number of pixels, so on its odd
// rows an even x lies in the upper half of a word.
constexpr uint32_t CTRL_ODD_HALF = 0x10;

struct BlitAddress {
    uint32_t word;     // the pixel's address rounded down to 4
    uint32_t oddHalf;  // CTRL_ODD_HALF when the pixel is the word's upper half
};

// Example: a picture 3 pixels wide has a stride of 6 bytes. From a word-aligned base, pixel (0, 1)
// lies at byte base + 6, so it gets word base + 4 with the odd-half mark.
BlitAddress PixelAddress(uint32_t base, int x, int y, uint32_t stride) {
    const uint32_t byte = base + static_cast<uint32_t>(y) * stride + static_cast<uint32_t>(x) * 2;
    return {byte & ~3u, (byte & 2u) ? CTRL_ODD_HALF : 0u};
}

// Reads backPhysical on each call, so after a flip it addresses the new back buffer.
BlitAddress BackAddress(int x, int y) { return PixelAddress(backPhysical, x, y, FRAME_STRIDE); }

// source is a physical address with its own stride in bytes. No clipping happens here: the
// rectangle is used as given. Nothing is done when the blitter is unmapped or the size is empty.
void CopyRect(uint32_t source, int sx, int sy, int stride, int dx, int dy, int w, int h, uint32_t op) {
    if (!blitter || w <= 0 || h <= 0) return;
    const BlitAddress to = BackAddress(dx, dy);
    const BlitAddress from = PixelAddress(source, sx, sy, static_cast<uint32_t>(stride));
    SetBlit(B_DST_CTRL, 0x20 | to.oddHalf);
    SetBlit(B_DST_ADDR, to.word);
    SetBlit(B_DST_STRIDE, FRAME_STRIDE);
    SetBlit(B_SRC_ADDR, from.word);
    SetBlit(B_SRC_STRIDE, static_cast<uint32_t>(stride));
    SetBlit(B_PATTERN, 0);
    SetBlit(B_SRC_CTRL, 0x1A0 | from.oddHalf);
    SetBlit(B_OP, op);
    SetBlit(B_SIZE, Size(w, h));
    StartAndSettle();
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// A surface drawn on before any alpha mode is set writes colours directly.
ScreenSurface::ScreenSurface() : pixelWriter(WritePixelPlain) {}

// The depth buffer is freed before ShutdownUpperMemory because it lives in upper memory. The
// blitter is left idle before the processor PLL is lowered.
ScreenSurface::~ScreenSurface() {
    if (!videoRegisters) return;  // never opened: nothing to restore
    if (depth) UpperFree(depth);
    depth = nullptr;
    std::printf("Cleaning up...");
    std::fflush(stdout);
    SetReg16(R_CLOCK_ENABLE_A, savedClockA);
    SetReg16(R_CLOCK_ENABLE_B, savedClockB);
    if (blitter) WaitBlitterIdle();
    SetReg16(R_CPU_PLL, PLL_200MHZ);
    ShutdownUpperMemory();
}

// Can be called again. The previous depth buffer is freed, the second frame buffer's mapping is
// reused, and the clip rectangle is reset to the whole surface. Returns 1 only once the depth
// buffer exists and is attached to the renderer.
int InitVideo(ScreenSurface* s, int width, int height) {
    // The frame buffers, blitter strides and full-screen clear are built for
    // 320 x 240; a larger surface would draw past the frame buffers.
    if (width <= 0 || height <= 0 || width > SCREEN_WIDTH || height > SCREEN_HEIGHT) return 0;
    if (!InitUpperMemory()) return 0;
    if (s->depth) UpperFree(s->depth);
    s->depth = nullptr;
    s->width = width;
    s->height = height;
    s->clipX = 0;
    s->clipY = 0;
    s->clipWidth = width;
    s->clipHeight = height;
    s->front = nullptr;

    const int fd = UpperMemoryFd();
    videoRegisters = DeviceMap(fd, VIDEO_PHYSICAL, VIDEO_SIZE);
    blitter = DeviceMap(fd, BLITTER_PHYSICAL, BLITTER_SIZE);
    std::printf("Got blitter at: %p\n", blitter);
    if (!videoRegisters || !blitter) {
        std::printf("InitVideo: cannot map the video registers\n");
        videoRegisters = nullptr;
        blitter = nullptr;
        return 0;
    }

    // These values are what the destructor writes back.
    savedClockA = GetReg16(R_CLOCK_ENABLE_A);
    savedClockB = GetReg16(R_CLOCK_ENABLE_B);
    SetReg16(R_CLOCK_ENABLE_B, 0xFFFF);
    SetReg16(R_CLOCK_ENABLE_A, static_cast<uint16_t>(GetReg16(R_CLOCK_ENABLE_A) | 0x0400));

    s->front = static_cast<uint16_t*>(DeviceMap(fd, FRAME_BUFFER_A, FRAME_BYTES));
    if (!secondFrameBuffer) secondFrameBuffer = static_cast<uint16_t*>(DeviceMap(fd, FRAME_BUFFER_B, FRAME_BYTES));
    s->back = secondFrameBuffer;
    if (!s->front || !s->back) {
        std::printf("InitVideo: cannot map the frame buffers\n");
        return 0;
    }

    SetReg16(R_CPU_PLL, PLL_240MHZ);
    SetReg16(R_ADDR2_LO, 0x1000);
    SetReg16(R_ADDR1_LO, GetReg16(R_ADDR2_LO));
    SetReg16(R_ADDR2_HI, 0x0310);
    SetReg16(R_ADDR1_HI, GetReg16(R_ADDR2_HI));
    // Resetting both addresses puts them back in step with s->front (A) and s->back (B) as just
    // mapped. Without this, a call made after an odd number of flips would leave them swapped
    // against the pointers.
    backPhysical = FRAME_BUFFER_B;
    frontPhysical = FRAME_BUFFER_A;

    SetBlit(B_DST_CTRL, 0x60);
    SetBlit(B_DST_ADDR, FRAME_BUFFER_A);
    SetBlit(B_SRC_CTRL, 0x100);
    SetBlit(B_PATTERN, 0);
    SetBlit(B_SIZE, 0x10008);
    SetBlit(B_OP, 0x3AA);
    SetBlit(B_START, 1);
    WaitBlitterIdle();

    // backPhysical was just set to FRAME_BUFFER_B, so this clears the buffer s->back maps.
    ClearBackBuffer(s);
    std::printf("BackBuffer is %p (virtual)\n", static_cast<void*>(s->back));

    // One 16-bit depth value per surface pixel: 153600 bytes at 320 x 240.
    s->depth = static_cast<uint16_t*>(UpperMalloc(static_cast<uint32_t>(width * height * 2)));
    if (!s->depth) return 0;
    RenderAttachFrame(s->back, s->depth, width, height);
    return 1;
}

// Waits for the blitter so no pending operation is still writing into the buffer about to be
// shown. It then waits for the sync bit to clear and set again, so the display address changes at
// the start of a sync period. The alpha mode returns to plain on every flip, so callers must set
// it again for each frame.
void FlipBuffers(ScreenSurface* s) {
    if (!videoRegisters) return;
    std::swap(backPhysical, frontPhysical);
    std::swap(s->back, s->front);
    WaitBlitterIdle();
    while (GetReg16(R_STATUS) & STATUS_VSYNC) DevicePause();
    while (!(GetReg16(R_STATUS) & STATUS_VSYNC)) DevicePause();
    SetReg16(R_ADDR2_LO, static_cast<uint16_t>(frontPhysical & 0xFFFF));
    SetReg16(R_ADDR2_HI, static_cast<uint16_t>(frontPhysical >> 16));
    RenderSetTargets(s->back, s->depth);
    s->pixelWriter = WritePixelPlain;
    s->alpha = 0;
}

// Ignores the surface: it always clears the full SCREEN_WIDTH x SCREEN_HEIGHT of the back buffer.
void ClearBackBuffer(ScreenSurface*) {
    if (!blitter) return;
    SetBlit(B_DST_CTRL, 0x20);
    SetBlit(B_DST_ADDR, backPhysical);
    SetBlit(B_DST_STRIDE, FRAME_STRIDE);
    SetBlit(B_PATTERN, 0x30);
    SetBlit(B_FG, 0);
    SetBlit(B_BG, 0);
    SetBlit(B_SIZE, Size(SCREEN_WIDTH, SCREEN_HEIGHT));
    SetBlit(B_OP, 0x3F0);
    StartAndSettle();
}

void FillScreenRect(ScreenSurface* s, int x, int y, int w, int h, uint16_t colour) {
    if (s->width == 0 || s->height == 0 || !s->back) return;
    // x and y are relative to the clip origin. A negative size extends the rectangle left or up
    // from x, y. The 64-bit values keep sums of extreme arguments from overflowing. Example: clip
    // (10, 20, 100, 50), x = 95, w = 20 gives x0 = 105 and right = 110, so rw = 5.
    int64_t x0 = x, y0 = y, rw = w, rh = h;
    if (rw < 0) { x0 += rw; rw = -rw; }
    if (rh < 0) { y0 += rh; rh = -rh; }
    // Clipping at 0 before the origin is added keeps the fill from reaching left of or above the
    // viewport.
    if (x0 < 0) { rw += x0; x0 = 0; }
    if (y0 < 0) { rh += y0; y0 = 0; }
    x0 += s->clipX;
    y0 += s->clipY;
    // The surface bounds also hold, should a viewport reach past the screen.
    if (x0 < 0) { rw += x0; x0 = 0; }
    if (y0 < 0) { rh += y0; y0 = 0; }
    const int64_t right = Clamp(s->clipX + s->clipWidth, 0, s->width);
    const int64_t bottom = Clamp(s->clipY + s->clipHeight, 0, s->height);
    if (x0 + rw > right) rw = right - x0;
    if (y0 + rh > bottom) rh = bottom - y0;
    if (rw <= 0 || rh <= 0) return;
    const int fx = static_cast<int>(x0), fy = static_cast<int>(y0);
    const int fw = static_cast<int>(rw), fh = static_cast<int>(rh);
    // With no alpha, the colour goes to the blitter as both foreground and background. Otherwise
    // each pixel passes through pixelWriter.
    if (s->alpha == 0) {
        if (!blitter) return;
        const BlitAddress to = BackAddress(fx, fy);
        SetBlit(B_DST_CTRL, 0x20 | to.oddHalf);
        SetBlit(B_DST_ADDR, to.word);
        SetBlit(B_DST_STRIDE, FRAME_STRIDE);
        SetBlit(B_SRC_CTRL, 0);
        SetBlit(B_PATTERN, 0x30);
        SetBlit(B_FG, colour);
        SetBlit(B_BG, colour);
        SetBlit(B_SIZE, Size(fw, fh));
        SetBlit(B_OP, 0x7F0);
        StartAndSettle();
        return;
    }
    for (int row = fy; row < fy + fh; ++row) {
        uint16_t* p = s->back + row * s->width + fx;
        for (int i = 0; i < fw; ++i) s->pixelWriter(p + i, colour);
    }
}

// Copies a w x h source rectangle into the back buffer at dx, dy, with no key.
void BlitImage(uint32_t source, int sx, int sy, int stride, int dx, int dy, int w, int h) {
    CopyRect(source, sx, sy, stride, dx, dy, w, h, 0x7CC);
}

void BlitImageKeyed(uint32_t source, int sx, int sy, int stride, int dx, int dy, int w, int h, uint16_t key) {
    // The key colour travels in the operation word's upper half-word.
    CopyRect(source, sx, sy, stride, dx, dy, w, h, (uint32_t{key} << 16) | 0xFCC);
}

namespace {

// A level or upright line, most of what the screens draw (frames, screen
// edges): the points Bresenham would visit, one run inside the bounds,
// written without a bounds test per point.
void PlotStraightLine(ScreenSurface* s, int x0, int y0, int x1, int y1, uint16_t colour, int left, int top, int right,
                      int bottom) {
    // Coordinates are offset by the clip origin and then clamped to the bounds. The 64-bit
    // arithmetic keeps that from overflowing. Example: y = 10 from x -5 to 400 with bounds 0 to
    // 320 gives x = 0, lastX = 319, and 320 points.
    const int64_t x = std::max<int64_t>(int64_t{std::min(x0, x1)} + s->clipX, left);
    const int64_t y = std::max<int64_t>(int64_t{std::min(y0, y1)} + s->clipY, top);
    const int64_t lastX = std::min<int64_t>(int64_t{std::max(x0, x1)} + s->clipX, int64_t{right} - 1);
    const int64_t lastY = std::min<int64_t>(int64_t{std::max(y0, y1)} + s->clipY, int64_t{bottom} - 1);
    if (x > lastX || y > lastY) return;
    uint16_t* p = s->back + y * s->width + x;
    // A single point (x0 == x1 and y0 == y1) takes the vertical branch and yields a count of 1.
    const int64_t count = x0 == x1 ? lastY - y + 1 : lastX - x + 1;
    const int64_t step = x0 == x1 ? s->width : 1;
    // The plain case stores directly instead of calling through the pointer for each point.
    if (s->pixelWriter == WritePixelPlain) {
        for (int64_t i = 0; i < count; ++i, p += step) *p = colour;
        return;
    }
    for (int64_t i = 0; i < count; ++i, p += step) s->pixelWriter(p, colour);
}

// Bresenham, plotting only the points inside [left, right) x [top, bottom)
// of the surface (bounds in surface pixels).
void PlotLine(ScreenSurface* s, int x0, int y0, int x1, int y1, uint16_t colour, int left, int top, int right,
              int bottom) {
    if (!s->back) return;
    if (x0 == x1 || y0 == y1) return PlotStraightLine(s, x0, y0, x1, y1, colour, left, top, right, bottom);
    // Integer Bresenham: e tracks twice the error along the minor axis. Example: (0,0) to (4,2)
    // plots (0,0), (1,0), (2,1), (3,1), (4,2), which is dx + 1 points.
    const int dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
    const int sx = x1 > x0 ? 1 : x1 < x0 ? -1 : 0;
    const int sy = y1 > y0 ? 1 : y1 < y0 ? -1 : 0;
    auto plot = [=](int x, int y) {
        x += s->clipX;
        y += s->clipY;
        // Each point is tested after the offset, so a long line mostly outside the bounds still
        // walks its whole length.
        if (x >= left && x < right && y >= top && y < bottom) s->pixelWriter(s->back + y * s->width + x, colour);
    };
    int x = x0, y = y0;
    if (dx > dy) {
        int e = 2 * dy - dx;
        for (int i = 0; i <= dx; ++i) {
            plot(x, y);
            x += sx;
            if (e > 0) {
                y += sy;
                e += 2 * dy - 2 * dx;
            } else {
                e += 2 * dy;
            }
        }
    } else {
        int e = 2 * dx - dy;
        for (int i = 0; i <= dy; ++i) {
            plot(x, y);
            y += sy;
            if (e > 0) {
                x += sx;
                e += 2 * dx - 2 * dy;
            } else {
                e += 2 * dx;
            }
        }
    }
}

}  // namespace

void DrawScreenLine(ScreenSurface* s, int x0, int y0, int x1, int y1, uint16_t colour) {
    // The bounds are the whole surface. Only the clip origin applies, not the clip size.
    PlotLine(s, x0, y0, x1, y1, colour, 0, 0, s->width, s->height);
}

void DrawClippedScreenLine(ScreenSurface* s, int x0, int y0, int x1, int y1, uint16_t colour) {
    // The viewport intersected with the surface, with left and top floored at 0.
    const int left = s->clipX > 0 ? s->clipX : 0, top = s->clipY > 0 ? s->clipY : 0;
    const int right = std::min(s->clipX + s->clipWidth, s->width);
    const int bottom = std::min(s->clipY + s->clipHeight, s->height);
    PlotLine(s, x0, y0, x1, y1, colour, left, top, right, bottom);
}

void SetScreenAlphaMode(ScreenSurface* s, int16_t alpha) {
    int a = alpha;
    // Clamps to -255..255: -300 becomes -255. Negative values select the translucent writer and
    // positive ones the additive writer, both weighted by the value's magnitude / 256.
    if (a <= -256) a = -255;
    if (a >= 255) a = 255;
    s->alpha = a;
    s->pixelWriter = a == 0 ? WritePixelPlain : a < 0 ? WritePixelTranslucent : WritePixelAdditive;
}

namespace {
// The red, green and blue fields of RGB565, each blended in place without shifting.
constexpr uint32_t FIELD_MASKS[3] = {0xF800, 0x07E0, 0x001F};
}

void WritePixelPlain(uint16_t* pixel, uint16_t colour) { *pixel = colour; }

void WritePixelTranslucent(uint16_t* pixel, uint16_t colour) {
    const uint32_t a = static_cast<uint32_t>(-screenSurface.alpha);
    const uint32_t s = colour, d = *pixel;
    uint32_t out = 0;
    // Each field is (source x a + destination x (256 - a)) >> 8, masked. Example: with a = 128, a
    // blue of 31 over 0 gives 15.
    for (uint32_t m : FIELD_MASKS) out |= ((((s & m) * a) >> 8) + (((d & m) * (256 - a)) >> 8)) & m;
    *pixel = static_cast<uint16_t>(out);
}

// Each field saturates at its mask and is masked again, so the bits that the
// scaled source carries below a field's lowest bit never spill into the next
// field down.
void WritePixelAdditive(uint16_t* pixel, uint16_t colour) {
    const uint32_t a = static_cast<uint32_t>(screenSurface.alpha);
    const uint32_t s = colour, d = *pixel;
    uint32_t out = 0;
    for (uint32_t m : FIELD_MASKS) {
        uint32_t field = (d & m) + (((s & m) * a) >> 8);
        // Example: alpha 255 with red source 0xF800 adds 0xF708. Over a destination red of 0x8000
        // the sum passes 0xF800, so the field saturates to 0xF800.
        if (field > m) field = m;
        out |= field & m;
    }
    *pixel = static_cast<uint16_t>(out);
}
