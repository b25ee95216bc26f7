// The 3D commands: generated code's doubles converted for the 3D device.
#include "scene3d/commands3d.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "scene3d/collision.h"
#include "scene3d/spectrel3d.h"

// Shared with the device side. EnterMode3D puts image and second back to -1, SetTextureMode3D sets
// mode, and the draw commands select image again before every draw.
TextureSelection textureSelection = {-1, -1, 0};
// Set only by SetCullMode3D and EnterMode3D (to 0), so that DrawSprite3DCommand can put the cull
// mode back after forcing its own.
int savedCullMode = 0;

namespace {

// device3D can be absent, so every command that reaches the 3D device calls this first and does
// nothing when it is null.
Spectrel3D* Device() { return device3D; }

// Scratch points the line and point commands hand over by address.
Vec3f lineStart, lineEnd, pointPosition;

}  // namespace

// No device check here: the mode is stored even when no 3D device exists.
void SetTextureMode3D(double n) { textureSelection.mode = TruncateToInt(n); }

// Mode, camera, viewport -------------------------------------------------

void EnterMode3D(double nearPlane, double farPlane, double fieldOfViewDegrees) {
    if (!Device()) return;
    Device()->SetPerspective(NarrowToFloat(nearPlane), NarrowToFloat(farPlane), NarrowToFloat(fieldOfViewDegrees));
    // Culling is reset to none on every entry and recorded, so a sprite drawn afterwards restores
    // 0 rather than an older mode.
    savedCullMode = 0;
    Device()->SetCullMode(0);
    // Both images are dropped and the graphics device is told -1, so objects draw untextured until
    // SelectTexture3D is called again.
    textureSelection.image = textureSelection.second = -1;
    if (graphicsDevice) graphicsDevice->SelectTexture(-1);
}

void ResetViewport3D() {
    // This needs graphicsDevice, not device3D, so it works without a 3D device.
    if (graphicsDevice) graphicsDevice->SetViewport(0, 0, 0, 0);
}

void SetCamera3D(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ) {
    if (Device())
        Device()->SetCamera(NarrowToFloat(eyeX), NarrowToFloat(eyeY), NarrowToFloat(eyeZ), NarrowToFloat(targetX), NarrowToFloat(targetY),
                            NarrowToFloat(targetZ));
}

void SetCameraUp3D(double x, double y, double z) {
    if (Device()) Device()->SetCameraUp(NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z));
}

void SetCullMode3D(double n) {
    if (!Device()) return;
    // The double maps to -1, 0 or 1. For example, 0.5 gives 1, -3 gives -1, and NaN gives 0
    // because both comparisons are false for it.
    savedCullMode = n > 0.0 ? 1 : n < 0.0 ? -1 : 0;
    Device()->SetCullMode(savedCullMode);
}

void ClearDepth3D() {
    if (Device()) Device()->ClearDepthBuffer();
}

// Transform stack --------------------------------------------------------

void PushTransform() {
    if (Device()) Device()->PushLevel();
}

void PopTransform() {
    if (Device()) Device()->PopLevel();
}

void SetTranslation3D(double x, double y, double z) {
    if (Device()) Device()->SetLevelTranslation(NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z));
}

void SetScaling3D(double x, double y, double z) {
    if (Device()) Device()->SetLevelScaling(NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z));
}

void AddRotation(double angleDegrees, double axisX, double axisY, double axisZ) {
    if (Device()) Device()->AddLevelRotation(NarrowToFloat(angleDegrees), NarrowToFloat(axisX), NarrowToFloat(axisY), NarrowToFloat(axisZ));
}

void MultMatrix3D(const NumberArray& matrix) {
    // Anything but a one-dimensional array of exactly 16 elements is ignored silently, with no
    // runtime error.
    if (!Device() || !matrix.data || matrix.size0 != 16 || matrix.size1 != 0 || matrix.size2 != 0 ||
        matrix.size3 != 0)
        return;
    float m[16];
    // Elements are narrowed in storage order and handed over unchanged, so the column-major layout
    // is the caller's.
    for (int i = 0; i < 16; ++i) m[i] = NarrowToFloat(matrix.data[i]);
    Device()->AppendLevelMatrix(m);
}

// Objects ----------------------------------------------------------------

void StartObject3D(double slot) {
    // The 1 opens the object's first group as a strip, the same group kind NewStrip3D opens with
    // NewObjectGroup(1).
    if (Device()) Device()->StartObject(TruncateToInt(slot), 1);
}

void AddVertex3D(double x, double y, double z, double u, double v, double colour) {
    // The colour saturates to an unsigned 32-bit value: negative gives 0, and too large gives
    // 0xFFFFFFFF.
    if (Device())
        Device()->AddObjectVertex(NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z), NarrowToFloat(u), NarrowToFloat(v), TruncateToUnsigned(colour));
}

void NewStrip3D() {
    if (Device()) Device()->NewObjectGroup(1);
}

void FinishObject3D() {
    if (Device()) Device()->FinishObject();
}

void SetNormalsMode3D(double n) {
    // The remainder keeps the sign of the truncated value: 4 gives 1 and 5 gives 2, while -1 stays
    // -1 and falls under "none".
    if (Device()) Device()->normalsMode = TruncateToInt(n) % 3;
}

void SaveObjectCommand(const EngineString& name, double slot) {
    if (Device()) Device()->SaveObject(name.Chars(), TruncateToInt(slot));
}

void SelectTexture3D(double image, double second) {
    textureSelection.image = TruncateToInt(image);
    // Only the first image is passed to graphicsDevice here. The second is only stored in the
    // shared selection.
    textureSelection.second = TruncateToInt(second);
    if (graphicsDevice) graphicsDevice->SelectTexture(textureSelection.image);
}

void DrawObject3D(double slot, double frame) {
    if (!Device()) return;
    // The stored image is selected again before each draw, so the object uses
    // textureSelection.image whatever the graphics device selected since.
    if (graphicsDevice) graphicsDevice->SelectTexture(textureSelection.image);
    const int f = TruncateToInt(frame);
    // This is the same call DrawObjectEx3D makes for a equal to frame, b equal to 0 and s equal to
    // 0.
    Device()->DrawObject(TruncateToInt(slot), f, f, 0.0f, 0);
}

void DrawObjectEx3D(double slot, double frame, double a, double b, double s) {
    if (!Device()) return;
    if (graphicsDevice) graphicsDevice->SelectTexture(textureSelection.image);
    // Any nonzero s gives 1, and so does NaN, since NaN compares unequal to 0.
    Device()->DrawObject(TruncateToInt(slot), TruncateToInt(frame), TruncateToInt(a), NarrowToFloat(b), s != 0.0 ? 1 : 0);
}

// Queries ----------------------------------------------------------------

namespace {

// Debug drawing colours, 0xBBGGRR.
constexpr uint32_t DEBUG_RED = 0xFF, DEBUG_GREEN = 0xFF00, DEBUG_YELLOW = 0xFFFF;

// Returns null without a device. Callers treat a null from Slot the same way, as no object.
const ObjectSlot* SlotOf(double slot) { return Device() ? Device()->Slot(TruncateToInt(slot)) : nullptr; }

Vec3f PointOf(double x, double y, double z) { return Vec3f{NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z)}; }

// Triangle t occupies vertices 3t to 3t+2 of the flat list. Each becomes one row of nine columns,
// with the colour widened to double.
void WriteTriangle(const GrowArray<RenderVertex>& list, int triangle, NumberArray& result) {
    for (int r = 0; r < 3; ++r) {
        const RenderVertex& v = list[3 * triangle + r];
        const double columns[9] = {v.x, v.y, v.z, v.u, v.v, static_cast<double>(v.colour), v.nx, v.ny, v.nz};
        for (int c = 0; c < 9; ++c) *result.At(r, c) = columns[c];
    }
}

}  // namespace

double TriangleCount(double slot) {
    const ObjectSlot* s = SlotOf(slot);
    // Vertices are summed over the parts before dividing by 3, in 64 bits so large lists cannot
    // overflow. Parts of 9 and 6 vertices give 15 / 3 = 5.
    int64_t vertices = 0;
    for (int i = 0; s && i < s->parts.count; ++i)
        if (s->parts[i].frames.count > 0) vertices += s->parts[i].frames[0].triangles.count;
    return static_cast<double>(vertices / 3);
}

void FaceQuery(double slot, double frame, double index, NumberArray& result) {
    // Dimensioning comes first so that every early return leaves a zeroed 3 x 9 array.
    result.Dimension(3, 9);
    const ObjectSlot* s = SlotOf(slot);
    // Written as !(index >= 0) so that NaN is rejected along with negative values.
    if (!s || !(index >= 0.0)) return;
    const int f = TruncateToInt(frame);
    // Triangles are numbered across the parts' lists of that frame: without
    // it in every part the numbering means nothing.
    for (int i = 0; i < s->parts.count; ++i)
        if (s->parts[i].frames.count > 0 && (f < 0 || f >= s->parts[i].frames.count)) return;
    // Kept as a double so a fractional index compares without truncation. With parts of 4 and 3
    // triangles, index 5 fails 5 < 4, makes before 4, then passes 5 < 7 and gives triangle 1 of
    // the second part.
    double before = 0.0;
    for (int i = 0; i < s->parts.count; ++i) {
        const MeshObjectX& part = s->parts[i];
        // Parts without frames are skipped in the numbering, as they were skipped by the frame
        // check above.
        if (part.frames.count == 0) continue;
        const GrowArray<RenderVertex>& list = part.frames[f].triangles;
        const int count = list.count / 3;
        if (index < before + count) {
            // A fractional remainder truncates here: index 2.5 in the first part gives triangle 2.
            WriteTriangle(list, static_cast<int>(index - before), result);
            return;
        }
        before += count;
    }
}

double SphereCollision3D(double slot, double frame, double radius, double x, double y, double z) {
    if (!Device()) return 0.0;
    const Vec3f centre = PointOf(x, y, z);
    const float r = NarrowToFloat(radius);
    const int hit = Device()->SphereObjectQuery(TruncateToInt(slot), TruncateToInt(frame), r, centre.x, centre.y, centre.z);
    // A hit is drawn red at width 5, and a miss green at width 1.
    if (debugMode) Device()->DrawDebugSphere(&centre, r, hit ? DEBUG_RED : DEBUG_GREEN, hit ? 5.0f : 1.0f);
    return hit ? 1.0 : 0.0;
}

double BoxCollision3D(double slot, double frame, double x, double y, double z, double size, double height) {
    if (!Device()) return 0.0;
    const Vec3f centre = PointOf(x, y, z);
    // The box is described by half-axes. Size 2 and height 4 give a0 = (1,0,0) along x, a1 =
    // (0,0,1) along z and a2 = (0,2,0) along y.
    const float half = NarrowToFloat(size) / 2.0f, halfHeight = NarrowToFloat(height) / 2.0f;
    const Vec3f a0{half, 0.0f, 0.0f}, a1{0.0f, 0.0f, half}, a2{0.0f, halfHeight, 0.0f};
    const int hit = Device()->BoxObjectQuery(TruncateToInt(slot), TruncateToInt(frame), &centre, &a0, &a1, &a2);
    if (debugMode) Device()->DrawDebugBox(&centre, &a0, &a1, &a2, hit ? DEBUG_RED : DEBUG_GREEN, hit ? 5.0f : 1.0f);
    return hit ? 1.0 : 0.0;
}

double RayCollision3D(double slot, double frame, double x, double y, double z, double dx, double dy, double dz) {
    if (!Device()) return 0.0;
    const Vec3f start = PointOf(x, y, z), along = PointOf(dx, dy, dz);
    const float t = Device()->RayObjectQuery(TruncateToInt(slot), TruncateToInt(frame), start.x, start.y, start.z,
                                             along.x, along.y, along.z);
    if (debugMode) {
        const Vec3f end{start.x + along.x, start.y + along.y, start.z + along.z};
        // Colours are red for no hit (t is 0), yellow for a hit behind the start and green for one
        // ahead. The line is drawn from the start to start + along.
        const uint32_t colour = t == 0.0f ? DEBUG_RED : t < 0.0f ? DEBUG_YELLOW : DEBUG_GREEN;
        Device()->DrawLine3D(&start, &end, colour, t == 0.0f ? 1.0f : 5.0f);
    }
    // The float is returned unchanged, so 0 stands both for no hit and for the only result without
    // one.
    return t;
}

void WorldToScreenCommand(double x, double y, double z, double&, double&, double&) {
    const Vec3f point = PointOf(x, y, z);
    Vec3f result{0.0f, 0.0f, 0.0f};
    // The projected point is discarded and the three outputs are never written, so they keep the
    // caller's values.
    WorldToScreen(&point, &result);
}

void ScreenToWorldCommand(double x, double y, double z, double&, double&, double&) {
    // y is flipped against the screen height before the call. With a height of 240, y = 0 becomes
    // 239.
    const Vec3f point{NarrowToFloat(x), static_cast<float>(screenSurface.height - 1) - NarrowToFloat(y), NarrowToFloat(z)};
    Vec3f result{0.0f, 0.0f, 0.0f};
    ScreenToWorld(&point, &result);
}

// Accepted, no visible effect -------------------------------------------

void SetValuePair3D(double a, double b) {
    if (Device()) Device()->SetValuePair(NarrowToFloat(a), NarrowToFloat(b));
}

void SetIndexedColor3D(double index, double value) {
    if (Device()) Device()->SetIndexedColor(TruncateToInt(index), TruncateToUnsigned(value));
}

void SetIndexedColorParams3D(double index, double value, double a, double b, double c, double d, double e, double f,
                             double g) {
    // debugMode is passed through along with the seven parameters.
    if (Device())
        Device()->SetIndexedColorParams(TruncateToInt(index), TruncateToUnsigned(value), NarrowToFloat(a), NarrowToFloat(b), NarrowToFloat(c),
                                        NarrowToFloat(d), NarrowToFloat(e), NarrowToFloat(f), NarrowToFloat(g), debugMode);
}

void SetVector3D(double x, double y, double z) {
    if (Device()) Device()->SetVector(NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z));
}

void SetColorParams3D(double value, double n, double a, double b) {
    if (Device()) Device()->SetColorParams(TruncateToUnsigned(value), TruncateToInt(n), NarrowToFloat(a), NarrowToFloat(b));
}

// Accepts n and ignores it.
void SetSwitch3D(double) {}

void DrawText3DCommand(const EngineString& text, double x, double y, double z, double w) {
    // This uses graphicsDevice and the current font, not device3D.
    if (graphicsDevice) graphicsDevice->DrawText3D(currentFont, text.Chars(), NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z), NarrowToFloat(w));
}

void DrawLine3DCommand(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour) {
    if (!Device()) return;
    lineStart = Vec3f{NarrowToFloat(x1), NarrowToFloat(y1), NarrowToFloat(z1)};
    lineEnd = Vec3f{NarrowToFloat(x2), NarrowToFloat(y2), NarrowToFloat(z2)};
    Device()->DrawLine3D(&lineStart, &lineEnd, TruncateToUnsigned(colour), NarrowToFloat(width));
}

void DrawPoint3DCommand(double x, double y, double z, double size, double colour) {
    if (!Device()) return;
    pointPosition = Vec3f{NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z)};
    Device()->DrawPoint3D(&pointPosition, TruncateToUnsigned(colour), NarrowToFloat(size));
}

void DrawSprite3DCommand(double sprite, double x, double y, double z, double w) {
    if (!Device() || !graphicsDevice) return;
    // The truncated slot keeps only its low 16 bits, read as signed: 65535 gives -1 and 70000
    // gives 4464.
    const int16_t slot = static_cast<int16_t>(static_cast<uint16_t>(TruncateToInt(sprite)));
    // The sprite is drawn with cull mode -1, then savedCullMode is restored, so the program's last
    // SetCullMode3D stays in effect.
    Device()->SetCullMode(-1);
    graphicsDevice->DrawSprite3D(slot, NarrowToFloat(x), NarrowToFloat(y), NarrowToFloat(z), NarrowToFloat(w));
    Device()->SetCullMode(savedCullMode);
}

// v x 255 is truncated and saturated to unsigned, and the cast keeps the low byte. 0.5 gives 127,
// and 1.5 gives 382, whose low byte is 126.
uint8_t ByteTableEntry(double v) { return static_cast<uint8_t>(TruncateToUnsigned(std::trunc(v * 255.0))); }

void SetByteTable3D(const NumberArray& table) {
    const int n = table.size0;
    // Only the first dimension is read: size0 elements are converted from data.
    if (n < 1 || !table.data) {
        SetRuntimeError(RUNTIME_ERROR_ARRAY_INDEX);
        EndProgram();
    }
    // The size is rounded up to the next multiple of 64 above n. For example, 100 gives 128 and 64
    // also gives 128.
    uint8_t* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(n) / 64 * 64 + 64];
    if (!bytes) {
        SetRuntimeError(RUNTIME_ERROR_BAD_ARGUMENT);
        EndProgram();
    }
    for (int i = 0; i < n; ++i) bytes[i] = ByteTableEntry(table.data[i]);
    // The buffer is deleted as soon as the call returns, so it lives only for the duration of
    // SetByteTable.
    if (Device()) Device()->SetByteTable(bytes, n);
    delete[] bytes;
}

// Returns its argument unchanged.
double EchoNumber3D(double n) { return n; }

// Ignores all three arguments and returns 0.
double TextPairStub3D(double, const EngineString&, const EngineString&) { return 0.0; }

// Returns a new EngineString built from the text's characters.
EngineString EchoText3D(const EngineString& text) { return EngineString(text.Chars()); }
