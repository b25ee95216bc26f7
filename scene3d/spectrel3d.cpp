// The 3D device: its slots, projection, camera, cull mode and depth clear.
#include "scene3d/spectrel3d.h"

#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "renderer/render.h"

Spectrel3D* device3D = nullptr;
int buildObjectIndex = -1;

namespace {

constexpr int CULL_FRONT = 0x404;
constexpr int CULL_BACK = 0x405;
// The depth buffer's far value: every fragment passes it.
constexpr uint16_t DEPTH_FAR = 0xFFFF;

}  // namespace

// The stack and the up vector get defined values at once, so drawing before
// the first perspective works with an identity transform.
Spectrel3D::Spectrel3D(OpenGLSpectrel* device)
    : slots(128, 512), transformLevels(), currentLevel(0), device2D(device), cameraUp{0, 1, 0}, normalsMode(2) {
    if (slots.Reserve(OBJECT_SLOT_COUNT)) slots.count = OBJECT_SLOT_COUNT;
    ResetLevelZero();
}

Spectrel3D::~Spectrel3D() = default;

ObjectSlot* Spectrel3D::Slot(int slot) {
    if (slot < 0 || slot >= slots.count) return nullptr;
    return &slots[slot];
}

void Spectrel3D::SelectNoTexture() {
    if (device2D) device2D->SelectTexture(-1);
}

void Spectrel3D::SetPerspective(float nearPlane, float farPlane, float fieldOfView) {
    cameraUp[0] = 0.0f;
    cameraUp[1] = 1.0f;
    cameraUp[2] = 0.0f;
    // Before the screen has a viewport there is no shape to take: a square.
    float aspect = 1.0f;
    if (device2D && device2D->viewportWidth > 0 && device2D->viewportHeight > 0)
        aspect = static_cast<float>(device2D->viewportWidth) / static_cast<float>(device2D->viewportHeight);
    RenderPerspective(fieldOfView, aspect, nearPlane, farPlane);
    RenderEnableDepthTest(1);
    ResetLevelZero();
    RenderCullFace(0);
    SelectNoTexture();
}

int Spectrel3D::SetCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ) {
    RenderLookAt(eyeX, eyeY, eyeZ, targetX, targetY, targetZ, cameraUp[0], cameraUp[1], cameraUp[2]);
    ResetLevelZero();
    return 1;
}

void Spectrel3D::SetCameraUp(float x, float y, float z) {
    cameraUp[0] = x;
    cameraUp[1] = y;
    cameraUp[2] = z;
}

void Spectrel3D::SetCullMode(int mode) {
    if (mode == 0) RenderCullFace(0);
    else if (mode == 1) RenderCullFace(CULL_BACK);
    else if (mode == -1) RenderCullFace(CULL_FRONT);
}

// Clearing to 0 would make every later fragment fail the depth test.
void Spectrel3D::ClearDepthBuffer() {
    ScreenSurface& s = screenSurface;
    if (!s.depth || s.width <= 0 || s.height <= 0) return;
    const long n = static_cast<long>(s.width) * s.height;
    for (long i = 0; i < n; ++i) s.depth[i] = DEPTH_FAR;
}
