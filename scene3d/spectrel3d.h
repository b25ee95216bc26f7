// Spectrel3D: the engine's one 3D device: 4096 object slots, a 16-level
// transform stack, the camera's up vector and the normals mode. It draws
// through the render front end into the screen's colour and depth buffers,
// with the 2D device's pictures as textures. Made once by the engine
// start-up (device3D) with the 2D device; the programs' commands are in
// scene3d/commands3d.h.
//
// Slot numbers outside 0..4095, frames an object lacks and pushes past the
// top level are ignored: nothing is read or written outside a table.
// All numbers are single precision; matrices are 16 floats, column-major
// (element 4 x column + row, translation in 12, 13, 14).
#pragma once

#include <cstdint>

#include "core/grow_array.h"
#include "scene3d/mesh.h"
#include "scene3d/vec3f.h"

class OpenGLSpectrel;

constexpr int OBJECT_SLOT_COUNT = 4096;
constexpr int TRANSFORM_LEVEL_COUNT = 16;
constexpr int MAX_LEVEL_ROTATIONS = 16;
constexpr int MAX_LEVEL_MATRICES = 16;
// A scene names at most this many objects; a larger count loads this many.
constexpr int MAX_SCENE_PARTS = 4096;
constexpr float DEGREES_TO_RADIANS = 0.017453292f;

// One object: a single mesh or built object (part 0), or a scene of parts.
struct ObjectSlot {
    uint8_t multiPart = 0;  // nonzero for a scene, whose every part is drawn
    // Parts past `count` are emptied records kept for their render objects,
    // which the next load or build of the slot reuses.
    GrowArray<MeshObjectX> parts{1, 1};
    int textureCount = 0;  // textures named by the slot's scene
};

struct LevelRotation {
    float angle;  // degrees
    float x, y, z;
};

// One level of the object transform stack: parameters, and the matrix they
// make, computed when something needs it.
struct TransformLevel {
    int matrixCount;
    int rotationCount;
    LevelRotation rotations[MAX_LEVEL_ROTATIONS];
    float scale[3];
    float translation[3];
    float matrices[MAX_LEVEL_MATRICES][16];
    float composite[16];  // the starting matrix while !valid, else the result
    int valid;
};

class Spectrel3D {
public:
    explicit Spectrel3D(OpenGLSpectrel* device2D);
    virtual ~Spectrel3D();
    Spectrel3D(const Spectrel3D&) = delete;
    Spectrel3D& operator=(const Spectrel3D&) = delete;

    // Projection, camera, render state --------------------------------------
    // Perspective with the 2D viewport's aspect (1 without a viewport), depth
    // test on, no culling, no texture, up vector (0, 1, 0), stack at level 0.
    void SetPerspective(float nearPlane, float farPlane, float fieldOfView);
    // The camera's view matrix; the stack back at an identity level 0. 1.
    int SetCamera(float eyeX, float eyeY, float eyeZ, float targetX, float targetY, float targetZ);
    void SetCameraUp(float x, float y, float z);
    // 0 none, 1 back faces, -1 front faces; any other value changes nothing.
    void SetCullMode(int mode);
    // Fills the depth buffer with the far value, as each presented frame does.
    void ClearDepthBuffer();

    // Object builder (one object at a time) ----------------------------------
    // Group kinds: 0 list, 2 fan, any other strip.
    void StartObject(int slot, int groupKind);
    void NewObjectGroup(int groupKind);
    void AddObjectVertex(float x, float y, float z, float u, float v, uint32_t colour);
    // Quantises, makes normals by normalsMode and render lists; an object of
    // 2 vertices or fewer (markers counted) is left as one empty part, and so
    // is one without the memory to be packed or to have its normals, or one
    // a vertex or group of which found no memory, as a mesh file that cannot
    // be loaded for want of memory leaves its slot.
    void FinishObject();

    // Loading and saving -----------------------------------------------------
    // A ";QVW" scene or a .qvx mesh into the slot (emptied first); 1 when the
    // slot holds a mesh with a vertex, or a scene.
    int LoadObject(const char* name, int slot);
    int LoadScene(const char* name, ObjectSlot& slot, int colourKey);
    // Part 0 of the slot as a binary .qvx file; 0 when the slot has no part
    // or the file could not be written.
    int SaveObject(const char* name, int slot);

    // Transform stack --------------------------------------------------------
    void ResetLevelZero();
    void PushLevel();
    void PopLevel();  // at level 0: ResetLevelZero
    // Both restart the level from the one below: its rotations and matrices go.
    void SetLevelTranslation(float x, float y, float z);
    void SetLevelScaling(float x, float y, float z);
    // Composed onto the level's last result unless a translation or scaling
    // restarted it; at most 16 of each per level.
    void AddLevelRotation(float angleDegrees, float axisX, float axisY, float axisZ);
    void AppendLevelMatrix(const float m[16]);
    void ComputeObjectTransform();

    // Drawing ----------------------------------------------------------------
    void DrawObjectPart(const MeshObjectX& part, int frame);
    // A scene draws every part (untextured when it names no texture), any
    // other slot its part 0. `a`, `b` and `flag` are not used by this device.
    void DrawObject(int slot, int frame, int a = 0, float b = 0.0f, uint8_t flag = 0);

    // Collision queries (scene3d/object_queries.cpp) ---------------------------
    // World-space shapes against the triangles of one frame of every part of
    // the object, placed by the current transform level. A slot without
    // parts, a frame a part lacks, a non-finite input, a radius or box that
    // is a point, a zero direction and a singular transform hit nothing.
    // Rigid transforms take the inputs into the object's space; any other
    // (scaled) transform takes the triangles into the world instead.
    // The box's half-axis vectors are perpendicular; one of them 0 makes a
    // rectangle.
    int BoxObjectQuery(int slot, int frame, const Vec3f* centre, const Vec3f* a0, const Vec3f* a1, const Vec3f* a2);
    int SphereObjectQuery(int slot, int frame, float radius, float x, float y, float z);
    // Signed distance along (dx, dy, dz) to the nearest hit ahead of the
    // start, else to the hit behind it nearest the start; 0 for none.
    float RayObjectQuery(int slot, int frame, float x, float y, float z, float dx, float dy, float dz);
    // 1.0 when some triangle reaches into the cone with apex (x, y, z), axis
    // (dx, dy, dz) and the half-angle, kept below 90 degrees; else 0.0.
    float ConeObjectQuery(int slot, int frame, float x, float y, float z, float dx, float dy, float dz,
                          float halfAngleDegrees);
    // The same for one part.
    int BoxPartQuery(const MeshObjectX& part, int frame, const Vec3f* centre, const Vec3f* a0, const Vec3f* a1,
                     const Vec3f* a2);
    int SpherePartQuery(const MeshObjectX& part, int frame, float radius, float x, float y, float z);
    float RayPartQuery(const MeshObjectX& part, int frame, float x, float y, float z, float dx, float dy, float dz);
    float ConePartQuery(const MeshObjectX& part, int frame, float x, float y, float z, float dx, float dy, float dz,
                        float halfAngleDegrees);

    // No counterpart on this console: arguments taken, nothing done ---------
    void SetMode3D(uint8_t) {}
    void SetByteTable(const uint8_t*, int) {}
    void SetColorParams(uint32_t, int, float, float) {}
    void SetValuePair(float, float) {}
    void SetIndexedColorParams(int, uint32_t, float, float, float, float, float, float, float, int) {}
    void SetVector(float, float, float) {}
    void SetIndexedColor(int, uint32_t) {}
    void DrawPoint3D(const Vec3f*, uint32_t, float) {}
    void DrawLine3D(const Vec3f*, const Vec3f*, uint32_t, float) {}
    void DrawDebugSphere(const Vec3f*, float, uint32_t, float) {}
    void DrawDebugBox(const Vec3f*, const Vec3f*, const Vec3f*, const Vec3f*, uint32_t, float) {}

    // The slot of that number, or null outside the table.
    ObjectSlot* Slot(int slot);

    GrowArray<ObjectSlot> slots;
    TransformLevel transformLevels[TRANSFORM_LEVEL_COUNT];
    int currentLevel;
    OpenGLSpectrel* device2D;  // not owned
    float cameraUp[3];
    int normalsMode;  // 1, 2: the two ways FinishObject makes normals; else none

    // The queries' scratch: the last object transform they placed a shape
    // by, what kind it is and its rigid inverse, reused while the current
    // level's transform stays bit for bit the same (scene3d/object_queries.cpp).
    struct QueryPlacement {
        float composite[16];
        float inverse[16];
        int kind = -1;  // none yet
    };
    QueryPlacement lastPlacement;

private:
    TransformLevel& Level() { return transformLevels[currentLevel]; }
    void RestartLevel();
    void EmptySlot(ObjectSlot& slot);
    // Makes the slot hold n empty parts; false when there is no memory.
    bool ResizeParts(ObjectSlot& slot, int n);
    // Frame 0 of part 0 of the object being built, or null.
    MeshFrame* BuildFrame();
    void SelectNoTexture();
    // Appends to the object being built; a vertex that finds no memory marks
    // the object as one FinishObject leaves empty, since without it the
    // triangles after it would join the wrong corners.
    void AppendBuildVertex(MeshFrame& frame, const RenderVertex& vertex);

    bool buildLostVertex = false;
};

extern Spectrel3D* device3D;
// Slot of the object being built, -1 when none.
extern int buildObjectIndex;

// The 3D commands' texture selection: image and second value of
// SelectTexture3D, and the texture mode (image and second value -1, mode 0
// at start). Declared with the device because the frame presentation resets
// the mode after every frame; the other commands are in scene3d/commands3d.h.
struct TextureSelection {
    int image;
    int second;
    int mode;
};
extern TextureSelection textureSelection;
// The command: texture mode = n.
void SetTextureMode3D(double n);
