// Spectrel3D: the engine's one 3D device: 4096 object slots, a 16-level
// transform stack, the camera's up vector and the normals mode. It draws
// through the render front end with the 2D device's pictures as textures.
#pragma once

#include <cstdint>

#include "core/grow_array.h"

class OpenGLSpectrel;

constexpr int OBJECT_SLOT_COUNT = 4096;
constexpr int TRANSFORM_LEVEL_COUNT = 16;
constexpr int MAX_LEVEL_ROTATIONS = 16;

// One object: a single mesh or a scene of several. The mesh parts join the
// record together with the mesh objects themselves.
struct ObjectSlot {
    uint8_t multiPart = 0;  // nonzero for a scene, whose every part is drawn
    int partCount = 0;
    int textureCount = 0;   // textures named by the slot's scene
};

struct LevelRotation {
    float angle;
    float x, y, z;
};

// One level of the object transform stack.
struct TransformLevel {
    int matrixCount;
    int rotationCount;
    LevelRotation rotations[MAX_LEVEL_ROTATIONS];
    float scale[3];
    float translation[3];
    float matrices[16][16];
    float composite[16];
    int valid;
};

class Spectrel3D {
public:
    explicit Spectrel3D(OpenGLSpectrel* device2D);
    virtual ~Spectrel3D();
    Spectrel3D(const Spectrel3D&) = delete;
    Spectrel3D& operator=(const Spectrel3D&) = delete;

    // No effect on this console; the frame presentation clears it each frame.
    void SetMode3D(uint8_t) {}

    GrowArray<ObjectSlot> slots;
    TransformLevel transformLevels[TRANSFORM_LEVEL_COUNT];
    int currentLevel;
    OpenGLSpectrel* device2D;  // not owned
    float cameraUp[3];
    int normalsMode;  // 1, 2: the two ways FinishObject makes normals; else none
};

extern Spectrel3D* device3D;
// Slot of the object being built, -1 when none.
extern int buildObjectIndex;

// The 3D texture selection: image and second value of SelectTexture3D, and
// the texture mode. Image and second value -1, mode 0 at start.
struct TextureSelection {
    int image;
    int second;
    int mode;
};
extern TextureSelection textureSelection;
// The command: texture mode = n (the frame presentation resets it to 0).
void SetTextureMode3D(double n);
