#include "scene3d/spectrel3d.h"

#include "core/runtime.h"

Spectrel3D* device3D = nullptr;
int buildObjectIndex = -1;

Spectrel3D::Spectrel3D(OpenGLSpectrel* device)
    : slots(128, 512), transformLevels(), currentLevel(0), device2D(device), cameraUp(), normalsMode(2) {
    if (slots.Reserve(OBJECT_SLOT_COUNT)) {
        for (int i = 0; i < OBJECT_SLOT_COUNT; ++i) slots.data[i] = ObjectSlot();
        slots.count = OBJECT_SLOT_COUNT;
    }
}

Spectrel3D::~Spectrel3D() = default;

TextureSelection textureSelection = {-1, -1, 0};

void SetTextureMode3D(double n) {
    textureSelection.mode = TruncateToInt(n);
}
