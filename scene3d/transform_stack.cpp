// The object transform stack and the drawing of objects under it.
#include <cmath>
#include <cstring>

#include "graphics/opengl_spectrel.h"
#include "renderer/render.h"
#include "scene3d/spectrel3d.h"

namespace {

void Identity(float m[16]) {
    std::memset(m, 0, 16 * sizeof(float));
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// m = m x a, each element's four products summed left to right.
void MultiplyInto(float m[16], const float a[16]) {
    // Built in a temporary because each element of the result reads a whole row of m; writing into
    // m in place would feed already-changed elements into later sums.
    float r[16];
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            r[4 * j + i] = m[i] * a[4 * j] + m[4 + i] * a[4 * j + 1] + m[8 + i] * a[4 * j + 2] +
                           m[12 + i] * a[4 * j + 3];
    std::memcpy(m, r, sizeof r);
}

// Put into the identity, these make a translation matrix (the last column) and a scaling matrix
// (the diagonal).
const int TRANSLATION_ELEMENTS[3] = {12, 13, 14};
const int SCALE_ELEMENTS[3] = {0, 5, 10};

// m = m x (the identity with three elements replaced).
void MultiplyByElements(float m[16], const int elements[3], const float values[3]) {
    float a[16];
    Identity(a);
    for (int k = 0; k < 3; ++k) a[elements[k]] = values[k];
    MultiplyInto(m, a);
}

// Rotations about a coordinate axis need no square root; any other axis is
// normalised, and one of length 0.0001 or less gives no rotation.
bool RotationMatrix(const LevelRotation& rotation, float r[16]) {
    const float a = rotation.angle * DEGREES_TO_RADIANS;
    const float sn = std::sin(a), cs = std::cos(a);
    float x = rotation.x, y = rotation.y, z = rotation.z;
    Identity(r);
    // Only the sign of the axis counts here: (5, 0, 0) gives the same matrix as (1, 0, 0), and
    // (-1, 0, 0) turns the other way by negating the sine.
    if (x != 0.0f && y == 0.0f && z == 0.0f) {
        const float s = x > 0.0f ? sn : -sn;
        r[5] = cs, r[6] = s, r[9] = -s, r[10] = cs;
        return true;
    }
    if (x == 0.0f && y != 0.0f && z == 0.0f) {
        const float s = y > 0.0f ? sn : -sn;
        r[0] = cs, r[2] = -s, r[8] = s, r[10] = cs;
        return true;
    }
    if (x == 0.0f && y == 0.0f && z != 0.0f) {
        const float s = z > 0.0f ? sn : -sn;
        r[0] = cs, r[1] = s, r[4] = -s, r[5] = cs;
        return true;
    }
    const float length = std::sqrt(x * x + y * y + z * z);
    // The negated test also refuses a NaN length, since any comparison with NaN is false.
    if (!(static_cast<double>(length) > 0.0001)) return false;
    x /= length, y /= length, z /= length;
    const float t = 1.0f - cs;
    // The axis-angle rotation listed column by column, then copied into the upper-left 3 x 3 of r.
    const float columns[12] = {x * x * t + cs,     x * y * t + z * sn, x * z * t - y * sn,
                               x * y * t - z * sn, y * y * t + cs,     y * z * t + x * sn,
                               x * z * t + y * sn, y * z * t - x * sn, z * z * t + cs};
    for (int c = 0; c < 3; ++c)
        for (int row = 0; row < 3; ++row) r[4 * c + row] = columns[3 * c + row];
    return true;
}

// These neutral values are the ones ComputeObjectTransform skips, so a cleared level adds nothing
// to its starting matrix.
void ClearParameters(TransformLevel& level) {
    level.matrixCount = 0;
    level.rotationCount = 0;
    for (int a = 0; a < 3; ++a) {
        level.scale[a] = 1.0f;
        level.translation[a] = 0.0f;
    }
}

}  // namespace

// Stack --------------------------------------------------------------------

void Spectrel3D::ResetLevelZero() {
    currentLevel = 0;
    TransformLevel& level = transformLevels[0];
    ClearParameters(level);
    Identity(level.composite);
    // Marked computed, because the identity with neutral parameters is already its own result.
    level.valid = 1;
}

// A push at the top level does nothing: there is no level above to fill.
void Spectrel3D::PushLevel() {
    if (currentLevel >= TRANSFORM_LEVEL_COUNT - 1) return;
    // The level below must hold its finished result before the new level copies it as its starting
    // matrix. The new level is then valid, because its neutral parameters add nothing.
    ComputeObjectTransform();
    const TransformLevel& below = Level();
    ++currentLevel;
    TransformLevel& level = Level();
    ClearParameters(level);
    std::memcpy(level.composite, below.composite, sizeof level.composite);
    level.valid = 1;
}

void Spectrel3D::PopLevel() {
    // The level returned to keeps the result copied up at the push, because none of these methods
    // change a level below the current one.
    if (currentLevel > 0) --currentLevel;
    else ResetLevelZero();
}

void Spectrel3D::RestartLevel() {
    TransformLevel& level = Level();
    // The level restarts from the result of the level below, or from the identity at level 0.
    // Scale and translation are left alone, so SetLevelScaling(2, 2, 2) then
    // SetLevelTranslation(1, 0, 0) keeps the scaling but drops the rotations and matrices.
    if (currentLevel > 0) std::memcpy(level.composite, transformLevels[currentLevel - 1].composite, sizeof level.composite);
    else Identity(level.composite);
    level.valid = 0;
    level.rotationCount = 0;
    level.matrixCount = 0;
}

void Spectrel3D::SetLevelTranslation(float x, float y, float z) {
    RestartLevel();
    float* t = Level().translation;
    t[0] = x, t[1] = y, t[2] = z;
}

void Spectrel3D::SetLevelScaling(float x, float y, float z) {
    RestartLevel();
    float* s = Level().scale;
    s[0] = x, s[1] = y, s[2] = z;
}

void Spectrel3D::AddLevelRotation(float angleDegrees, float axisX, float axisY, float axisZ) {
    TransformLevel& level = Level();
    // There is no restart here: the next compute starts from the composite as it stands, which is
    // the last result if one was computed. A rotation past the sixteenth is dropped but still
    // marks the level for computing.
    level.valid = 0;
    if (level.rotationCount < MAX_LEVEL_ROTATIONS)
        level.rotations[level.rotationCount++] = LevelRotation{angleDegrees, axisX, axisY, axisZ};
}

void Spectrel3D::AppendLevelMatrix(const float m[16]) {
    TransformLevel& level = Level();
    level.valid = 0;
    if (!m || level.matrixCount >= MAX_LEVEL_MATRICES) return;
    std::memcpy(level.matrices[level.matrixCount++], m, 16 * sizeof(float));
}

void Spectrel3D::ComputeObjectTransform() {
    TransformLevel& level = Level();
    if (level.valid) return;
    float* m = level.composite;
    // The product is composite x matrices x translation x rotations (last added first) x scaling.
    // A vertex is therefore scaled, turned by the first rotation added and then by the later ones,
    // and then translated. With rotations A then B, the result is C x T x B x A x S.
    for (int i = 0; i < level.matrixCount; ++i) MultiplyInto(m, level.matrices[i]);
    const float* t = level.translation;
    // A zero translation and a unit scale are skipped, because their matrices would be the
    // identity.
    if (t[0] != 0.0f || t[1] != 0.0f || t[2] != 0.0f) MultiplyByElements(m, TRANSLATION_ELEMENTS, t);
    for (int i = level.rotationCount - 1; i >= 0; --i) {
        float r[16];
        if (RotationMatrix(level.rotations[i], r)) MultiplyInto(m, r);
    }
    const float* s = level.scale;
    if (s[0] != 1.0f || s[1] != 1.0f || s[2] != 1.0f) MultiplyByElements(m, SCALE_ELEMENTS, s);
    level.valid = 1;
}

// Drawing --------------------------------------------------------------------

// Frames the part lacks, and frames without a render object (never built, or
// none could be had), draw nothing.
void Spectrel3D::DrawObjectPart(const MeshObjectX& part, int frame) {
    // Both counts are checked so that neither table is read past its end.
    if (frame < 0 || frame >= part.frames.count || frame >= part.renderIds.count) return;
    const int object = part.renderIds[frame];
    if (object < 0) return;
    // The object transform goes onto the render front end's current matrix and is undone
    // afterwards, so each part starts from the same matrix.
    RenderPushMatrix();
    ComputeObjectTransform();
    RenderMultMatrix(Level().composite);
    RenderDrawObjects(object, 1);
    RenderPopMatrix();
}

void Spectrel3D::DrawObject(int slotNumber, int frame, int, float, uint8_t) {
    const ObjectSlot* slot = Slot(slotNumber);
    if (!slot || slot->parts.count == 0) return;
    if (!slot->multiPart) {
        DrawObjectPart(slot->parts[0], frame);
        return;
    }
    for (int i = 0; i < slot->parts.count; ++i) {
        // Only a scene that names no texture clears the selection, and it does so before each
        // part. A single-part slot draws with whatever texture is selected.
        if (slot->textureCount == 0) SelectNoTexture();
        DrawObjectPart(slot->parts[i], frame);
    }
}
