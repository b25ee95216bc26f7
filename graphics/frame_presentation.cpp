// Frame presentation: the frame clock, the quit combination, the flip, the
// next back buffer and the frame limiter.
#include <cstring>

#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "input_sound/input_device.h"
#include "scene3d/spectrel3d.h"

double pauseOffsetMs = 0.0;
double currentFrameMs = 0.0;
double previousFrameMs = 0.0;
uint8_t quitComboEnabled = 1;

namespace {

constexpr uint32_t BUTTON_VOLUME_UP = 1u << 16;
constexpr uint32_t BUTTON_VOLUME_DOWN = 1u << 17;

bool QuitComboHeld() {
    if (!inputDevice) return false;
    inputDevice->freshSample = 1;
    if (!quitComboEnabled) return false;
    const uint32_t both = BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN;
    return (inputDevice->buttons & both) == both;
}

}  // namespace

double OpenGLSpectrel::ShowScreen() {
    ScreenSurface& s = screenSurface;
    UseBackBuffer();
    FlipBuffers(&s);
    if (screens[0].height != 0) BlitBackgroundImage(&screens[0]);
    else ClearBackBuffer(&s);
    if (s.depth) std::memset(s.depth, 0xFF, static_cast<size_t>(s.width) * s.height * 2);
    const double start = ClockMs();
    double now = start;
    // Spins rather than sleeps: a sleep overshoots by a scheduler tick and
    // the frames would drift off their grid.
    while (nextFrameMs >= now) now = ClockMs();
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

void PresentFrame() {
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return;
    previousFrameMs = currentFrameMs;
    currentFrameMs = device->ClockMs();
    if (QuitComboHeld()) {
        SetRuntimeError(0);
        EndProgram();
    }
    if (!device->ready) return;
    if (device3D) device3D->SetMode3D(0);
    if (device->ShowScreen() == 0.0) {
        SetRuntimeError(0);
        EndProgram();
    }
    SetScreenAlphaMode(&screenSurface, 0);
    device->alphaFactor = 1.0f;
    device->DrawOffscreenScreen(0);
    device->SetViewport(0, 0, 0, 0);
    SetTextureMode3D(0);
}
