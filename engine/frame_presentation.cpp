#include "engine/frame.h"

#include <cstdint>

#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "input_sound/input_commands.h"
#include "input_sound/input_device.h"
#include "scene3d/spectrel3d.h"

namespace {

// Every frame reads the button word: the joystick commands decode the word
// as last read, and the quit combination must work in a program that only
// presents frames.
bool QuitComboHeld() {
    if (!inputDevice) return false;
    inputDevice->ReadButtons();
    inputDevice->freshSample = 1;
    if (!quitComboEnabled) return false;
    const uint32_t both = BUTTON_VOLUME_UP | BUTTON_VOLUME_DOWN;
    return (inputDevice->buttons & both) == both;
}

}  // namespace

void PresentEngineFrame() {
    OpenGLSpectrel* device = graphicsDevice;
    if (!device) return;
    AdvanceFrameClock(*device);
    if (QuitComboHeld()) {
        SetRuntimeError(0);
        EndProgram();
    }
    if (!device->ready) return;
    if (device3D) device3D->SetMode3D(0);
    ShowFrame(*device);
    SetTextureMode3D(0);
}
