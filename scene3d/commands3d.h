// The 3D commands of programs, over device3D (and graphicsDevice for
// textures and the viewport). Every number is a double as generated code
// keeps it: integers are truncated toward zero (saturating, NaN 0), floats
// rounded to single precision (beyond its range: infinities), colours
// 0xBBGGRR taken as unsigned 32-bit values (negative 0, beyond the range
// 0xFFFFFFFF). Without a device the commands do nothing.
//
// The frame presentation puts the front end back into flat 2D after every
// frame: a 3D program calls EnterMode3D and SetCamera3D every frame.
// The texture selection and SetTextureMode3D are in scene3d/spectrel3d.h.
#pragma once

#include <cstdint>

#include "core/arrays.h"
#include "core/engine_string.h"

// The cull mode of the last SetCullMode3D (0 after EnterMode3D).
extern int savedCullMode;

// Mode, camera, viewport -------------------------------------------------
// Perspective over the current viewport, depth test on, no culling, no texture.
void EnterMode3D(double nearPlane, double farPlane, double fieldOfViewDegrees);
void ResetViewport3D();
void SetCamera3D(double eyeX, double eyeY, double eyeZ, double targetX, double targetY, double targetZ);
void SetCameraUp3D(double x, double y, double z);
// n > 0 culls back faces, n < 0 front faces, 0 none.
void SetCullMode3D(double n);
void ClearDepth3D();

// Transform stack --------------------------------------------------------
void PushTransform();
void PopTransform();
void SetTranslation3D(double x, double y, double z);
void SetScaling3D(double x, double y, double z);
void AddRotation(double angleDegrees, double axisX, double axisY, double axisZ);
// Only a one-dimensional array of 16 numbers (column-major) is taken.
void MultMatrix3D(const NumberArray& matrix);

// Objects ----------------------------------------------------------------
// Starts building in the slot with a strip; NewStrip3D starts another.
void StartObject3D(double slot);
void AddVertex3D(double x, double y, double z, double u, double v, double colour);
void NewStrip3D();
void FinishObject3D();
// 1: a normal per vertex; 2: vertices at one position share a normal; else none.
void SetNormalsMode3D(double n);
// The name is resolved in place through the resource archive; a name that
// does not resolve, or whose resolved path finds no memory, leaves the slot
// and the name as they were.
void LoadObjectCommand(EngineString& name, double slot);
void SaveObjectCommand(const EngineString& name, double slot);
void SelectTexture3D(double image, double second);
// Both draw with the selected texture.
void DrawObject3D(double slot, double frame);
void DrawObjectEx3D(double slot, double frame, double a, double b, double s);

// Queries ----------------------------------------------------------------
// The triangles of frame 0, summed over the object's parts.
double TriangleCount(double slot);
// Dimensions `result` as 3 x 9 (all 0) and fills it with triangle `index`
// of the frame, counted over the parts in order: row r is corner r, columns
// x, y, z, u, v (v negated, as drawn), colour, nx, ny, nz. An index that is
// negative, NaN or past the last triangle, or a frame that a part lacks,
// leaves the array 0.
void FaceQuery(double slot, double frame, double index, NumberArray& result);
// 1 or 0. The shapes are in world space; the object stands where the
// current transform level puts it (see Spectrel3D's collision queries).
// With debugMode set each asks the device to draw its shape.
double SphereCollision3D(double slot, double frame, double radius, double x, double y, double z);
// An upright box: a square footprint of side `size` in x-z, `height` along y.
double BoxCollision3D(double slot, double frame, double x, double y, double z, double size, double height);
// Signed distance along (dx, dy, dz) to the hit: the nearest ahead, else
// the one behind nearest the start; 0 for none.
double RayCollision3D(double slot, double frame, double x, double y, double z, double dx, double dy, double dz);
// No projection exists on this console: both leave the results unchanged.
void WorldToScreenCommand(double x, double y, double z, double& screenX, double& screenY, double& screenZ);
void ScreenToWorldCommand(double x, double y, double z, double& worldX, double& worldY, double& worldZ);

// Accepted, no visible effect on this console ----------------------------
void SetValuePair3D(double a, double b);
void SetIndexedColor3D(double index, double value);
void SetIndexedColorParams3D(double index, double value, double a, double b, double c, double d, double e, double f,
                             double g);
void SetVector3D(double x, double y, double z);
void SetColorParams3D(double value, double n, double a, double b);
void SetSwitch3D(double n);
void DrawText3DCommand(const EngineString& text, double x, double y, double z, double w);
void DrawLine3DCommand(double x1, double y1, double z1, double x2, double y2, double z2, double width, double colour);
void DrawPoint3DCommand(double x, double y, double z, double size, double colour);
// The cull mode is left as the last SetCullMode3D set it.
void DrawSprite3DCommand(double sprite, double x, double y, double z, double w);
// Each element as ByteTableEntry gives it; an empty array ends the program
// (error 9).
void SetByteTable3D(const NumberArray& table);
// The low byte of v x 255 taken as an unsigned number: 1.0 gives 255, values
// above 1.0 wrap, negative numbers and NaN give 0.
uint8_t ByteTableEntry(double v);
double EchoNumber3D(double n);
double TextPairStub3D(double n, const EngineString& a, const EngineString& b);
EngineString EchoText3D(const EngineString& text);
