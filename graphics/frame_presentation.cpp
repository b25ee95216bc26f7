// Frame presentation on the 2D device: the frame clock, the flip, the next
// back buffer and the frame limiter. What a frame does beyond the 2D device
// (the quit combination, leaving 3D mode) is the engine's frame
// presentation, which the engine installs as the presenter before main.
#include <cstring>

#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "platform/clock.h"
#include "renderer/render.h"

double pauseOffsetMs = 0.0;
double currentFrameMs = 0.0;
double previousFrameMs = 0.0;

namespace {
FramePresenter framePresenter = PresentDeviceFrame;
}  // namespace

double OpenGLSpectrel::ShowScreen() {
    ScreenSurface& s = screenSurface;
    UseBackBuffer();
    FlipBuffers(&s);
    if (screens[0].height != 0) BlitBackgroundImage(&screens[0]);
    else ClearBackBuffer(&s);
    // A buffer nothing has written since its last clear is still clear.
    if (s.depth && RenderDepthNeedsClear(s.depth)) {
        std::memset(s.depth, 0xFF, static_cast<size_t>(s.width) * s.height * 2);
        RenderDepthCleared();
    }
    const double start = ClockMs();
    double now = start;
    // Spins rather than sleeps: a sleep overshoots by a scheduler tick and
    // the frames would drift off their grid. (Where the platform can wait
    // without drifting, it does so inside the loop.)
    while (nextFrameMs >= now) {
        PlatformAwaitClock(nextFrameMs - now);
        now = ClockMs();
    }
    nextFrameMs += frameTimeMs;
    // A late frame skips the grid points it missed instead of shortening
    // the frames after it.
    if (frameTimeMs > 0.0)
        while (now > nextFrameMs) nextFrameMs += frameTimeMs;
    return (now - start) + 1.0;
}

double GetTimer() { return EngineClockMs() - pauseOffsetMs; }

double GetFrameTime() {
    const double difference = currentFrameMs - previousFrameMs;
    return difference > 0.0 ? difference : 1.0;
}

void AdvanceFrameClock(OpenGLSpectrel& device) {
    previousFrameMs = currentFrameMs;
    currentFrameMs = device.ClockMs();
}

void ShowFrame(OpenGLSpectrel& device) {
    if (device.ShowScreen() == 0.0) {
        SetRuntimeError(0);
        EndProgram();
    }
    SetScreenAlphaMode(&screenSurface, 0);
    device.alphaFactor = 1.0f;
    device.DrawOffscreenScreen(0);
    device.SetViewport(0, 0, 0, 0);
}

void PresentDeviceFrame() {
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return;
    AdvanceFrameClock(*device);
    if (device->ready) ShowFrame(*device);
}

void SetFramePresenter(FramePresenter presenter) {
    framePresenter = presenter ? presenter : PresentDeviceFrame;
}

void PresentFrame() { framePresenter(); }
