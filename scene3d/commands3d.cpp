// The 3D commands: generated code's doubles converted for the 3D device.
#include "scene3d/commands3d.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <new>

#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "scene3d/spectrel3d.h"

TextureSelection textureSelection = {-1, -1, 0};
int savedCullMode = 0;

namespace {

float ToFloat(double v) {
    if (v > FLT_MAX) return HUGE_VALF;
    if (v < -FLT_MAX) return -HUGE_VALF;
    return static_cast<float>(v);
}

uint32_t ToUnsigned(double v) {
    if (v >= 4294967295.0) return 0xFFFFFFFFu;
    if (v > 0.0) return static_cast<uint32_t>(v);
    return 0;
}

Spectrel3D* Device() { return device3D; }

// Scratch points the line and point commands hand over by address.
Vec3f lineStart, lineEnd, pointPosition;

}  // namespace

void SetTextureMode3D(double n) { textureSelection.mode = TruncateToInt(n); }

// Mode, camera, viewport -------------------------------------------------

void EnterMode3D(double nearPlane, double farPlane, double fieldOfViewDegrees) {
    if (!Device()) return;
    Device()->SetPerspective(ToFloat(nearPlane), ToFloat(farPlane), ToFloat(fieldOfViewDegrees));
    savedCullMode = 0;
    Device()->SetCullMode(0);
    textureSelection.image = textureSelection.second = -1;
    if (graphicsDevice) graphicsDevice->SelectTexture(-1);
}

void ResetViewport3D() {
    if (graphicsDevice) graphicsDevice->SetViewport(0, 0, 0, 0);
}

void SetCamera3D(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ) {
    if (Device())
        Device()->SetCamera(ToFloat(eyeX), ToFloat(eyeY), ToFloat(eyeZ), ToFloat(targetX), ToFloat(targetY),
                            ToFloat(targetZ));
}

void SetCameraUp3D(double x, double y, double z) {
    if (Device()) Device()->SetCameraUp(ToFloat(x), ToFloat(y), ToFloat(z));
}

void SetCullMode3D(double n) {
    if (!Device()) return;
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
    if (Device()) Device()->SetLevelTranslation(ToFloat(x), ToFloat(y), ToFloat(z));
}

void SetScaling3D(double x, double y, double z) {
    if (Device()) Device()->SetLevelScaling(ToFloat(x), ToFloat(y), ToFloat(z));
}

void AddRotation(double angleDegrees, double axisX, double axisY, double axisZ) {
    if (Device()) Device()->AddLevelRotation(ToFloat(angleDegrees), ToFloat(axisX), ToFloat(axisY), ToFloat(axisZ));
}

void MultMatrix3D(const NumberArray& matrix) {
    if (!Device() || !matrix.data || matrix.size0 != 16 || matrix.size1 != 0 || matrix.size2 != 0 ||
        matrix.size3 != 0)
        return;
    float m[16];
    for (int i = 0; i < 16; ++i) m[i] = ToFloat(matrix.data[i]);
    Device()->AppendLevelMatrix(m);
}

// Objects ----------------------------------------------------------------

void StartObject3D(double slot) {
    if (Device()) Device()->StartObject(TruncateToInt(slot), 1);
}

void AddVertex3D(double x, double y, double z, double u, double v, double colour) {
    if (Device())
        Device()->AddObjectVertex(ToFloat(x), ToFloat(y), ToFloat(z), ToFloat(u), ToFloat(v), ToUnsigned(colour));
}

void NewStrip3D() {
    if (Device()) Device()->NewObjectGroup(1);
}

void FinishObject3D() {
    if (Device()) Device()->FinishObject();
}

void SetNormalsMode3D(double n) {
    if (Device()) Device()->normalsMode = TruncateToInt(n) % 3;
}

void SaveObjectCommand(const EngineString& name, double slot) {
    if (Device()) Device()->SaveObject(name.Chars(), TruncateToInt(slot));
}

void SelectTexture3D(double image, double second) {
    textureSelection.image = TruncateToInt(image);
    textureSelection.second = TruncateToInt(second);
    if (graphicsDevice) graphicsDevice->SelectTexture(textureSelection.image);
}

void DrawObject3D(double slot, double frame) {
    if (!Device()) return;
    if (graphicsDevice) graphicsDevice->SelectTexture(textureSelection.image);
    const int f = TruncateToInt(frame);
    Device()->DrawObject(TruncateToInt(slot), f, f, 0.0f, 0);
}

void DrawObjectEx3D(double slot, double frame, double a, double b, double s) {
    if (!Device()) return;
    if (graphicsDevice) graphicsDevice->SelectTexture(textureSelection.image);
    Device()->DrawObject(TruncateToInt(slot), TruncateToInt(frame), TruncateToInt(a), ToFloat(b), s != 0.0 ? 1 : 0);
}

// Accepted, no visible effect -------------------------------------------

void SetValuePair3D(double a, double b) {
    if (Device()) Device()->SetValuePair(ToFloat(a), ToFloat(b));
}

void SetIndexedColor3D(double index, double value) {
    if (Device()) Device()->SetIndexedColor(TruncateToInt(index), ToUnsigned(value));
}

void SetIndexedColorParams3D(double index, double value, double a, double b, double c, double d, double e, double f,
                             double g) {
    if (Device())
        Device()->SetIndexedColorParams(TruncateToInt(index), ToUnsigned(value), ToFloat(a), ToFloat(b), ToFloat(c),
                                        ToFloat(d), ToFloat(e), ToFloat(f), ToFloat(g), debugMode);
}

void SetVector3D(double x, double y, double z) {
    if (Device()) Device()->SetVector(ToFloat(x), ToFloat(y), ToFloat(z));
}

void SetColorParams3D(double value, double n, double a, double b) {
    if (Device()) Device()->SetColorParams(ToUnsigned(value), TruncateToInt(n), ToFloat(a), ToFloat(b));
}

void SetSwitch3D(double) {}

void DrawText3DCommand(const EngineString& text, double x, double y, double z, double w) {
    if (graphicsDevice) graphicsDevice->DrawText3D(currentFont, text.Chars(), ToFloat(x), ToFloat(y), ToFloat(z), ToFloat(w));
}

void DrawLine3DCommand(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour) {
    if (!Device()) return;
    lineStart = Vec3f{ToFloat(x1), ToFloat(y1), ToFloat(z1)};
    lineEnd = Vec3f{ToFloat(x2), ToFloat(y2), ToFloat(z2)};
    Device()->DrawLine3D(&lineStart, &lineEnd, ToUnsigned(colour), ToFloat(width));
}

void DrawPoint3DCommand(double x, double y, double z, double size, double colour) {
    if (!Device()) return;
    pointPosition = Vec3f{ToFloat(x), ToFloat(y), ToFloat(z)};
    Device()->DrawPoint3D(&pointPosition, ToUnsigned(colour), ToFloat(size));
}

void DrawSprite3DCommand(double sprite, double x, double y, double z, double w) {
    if (!Device() || !graphicsDevice) return;
    const int16_t slot = static_cast<int16_t>(static_cast<uint16_t>(TruncateToInt(sprite)));
    Device()->SetCullMode(-1);
    graphicsDevice->DrawSprite3D(slot, ToFloat(x), ToFloat(y), ToFloat(z), ToFloat(w));
    Device()->SetCullMode(savedCullMode);
}

uint8_t ByteTableEntry(double v) { return static_cast<uint8_t>(ToUnsigned(std::trunc(v * 255.0))); }

void SetByteTable3D(const NumberArray& table) {
    const int n = table.size0;
    if (n < 1 || !table.data) {
        SetRuntimeError(RUNTIME_ERROR_ARRAY_INDEX);
        EndProgram();
    }
    uint8_t* bytes = new (std::nothrow) uint8_t[static_cast<size_t>(n) / 64 * 64 + 64];
    if (!bytes) {
        SetRuntimeError(RUNTIME_ERROR_BAD_ARGUMENT);
        EndProgram();
    }
    for (int i = 0; i < n; ++i) bytes[i] = ByteTableEntry(table.data[i]);
    if (Device()) Device()->SetByteTable(bytes, n);
    delete[] bytes;
}

double EchoNumber3D(double n) { return n; }

double TextPairStub3D(double, const EngineString&, const EngineString&) { return 0.0; }

EngineString EchoText3D(const EngineString& text) { return EngineString(text.Chars()); }
