// The engine's frame presentation: what PresentFrame (graphics/commands2d.h)
// does once the engine is linked. It spans the devices: the frame clock, the
// quit combination of the input device, leaving 3D mode, and the 2D
// device's flip, limiter and fresh back buffer.
#pragma once

// Installed as the frame presenter by the engine's static set-up.
void PresentEngineFrame();
