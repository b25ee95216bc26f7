// Render front end: the global render state, its setters, the matrix stack
// and projections, primitive lists, render objects and the draw dispatch.
#include "renderer/render.h"

#include <cstdlib>
#include <cstring>

#include "renderer/fixed_math.h"
#include "renderer/render_state.h"

// Every entry point in this file reads and writes this one object; InitRenderStatics gives its
// fields their starting values.
RenderState renderState;

namespace {

// 16.16 factor applied to half the field of view before FixedSin and FixedCos; 1143 / 65536 is
// about 0.01744 per degree.
const int32_t DEG_TO_RAD_FIXED = 1143;

// The immediate record of primitive lists drawn at once.
RenderObject immediateRecord;

// Defined after renderState and immediateRecord, so within this file both are constructed before
// this constructor runs InitRenderStatics during static initialisation.
struct RenderStatics {
    RenderStatics() { InitRenderStatics(); }
} renderStatics;

// (a << 16) / b in 64 bits, truncating, low 32 bits; b = 0 is the caller's
// business.
int32_t FixedDiv(int32_t a, int32_t b) { return Low32((int64_t)a * 65536 / b); }

// Shared by InitRenderStatics, RenderAttachFrame and FreeRenderObjects: the whole object table
// goes at once, not single objects.
void ReleaseObjects() { renderState.objects.Free(); }

// Applies the requested viewport and the buffer size to the clip rectangle.
void ApplyBufferBounds() {
    // The stride serves as the width bound. With no colour buffer both bounds are 0, so the clip
    // rectangle is empty and nothing can be drawn.
    int32_t width = renderState.colorBuffer ? renderState.stride : 0;
    int32_t height = renderState.colorBuffer ? renderState.bufferHeight : 0;
    renderState.rasterizer.SetBufferBounds(width, height);
}

}  // namespace

// 0x10000 is 1.0 in 16.16; entries 0, 5, 10 and 15 are the diagonal of the row-major 4x4 layout
// used throughout.
FixedMatrix IdentityMatrix() {
    FixedMatrix r = {};
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = 0x10000;
    return r;
}

// Row-major product, r[row][col] = sum of a[row][k] * b[k][col]. The four 32.32 products are
// summed in uint64_t so overflow wraps instead of being undefined, then shifted back to 16.16.
// Example: 0x10000 * 0x10000 = 2^32, and >> 16 gives 0x10000 = 1.0.
FixedMatrix MultiplyMatrix(const FixedMatrix& a, const FixedMatrix& b) {
    FixedMatrix r;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            uint64_t sum = 0;
            for (int k = 0; k < 4; ++k) sum += (uint64_t)((int64_t)a.m[4 * row + k] * b.m[4 * k + col]);
            r.m[4 * row + col] = Low32((int64_t)sum >> 16);
        }
    }
    return r;
}

// Returns the renderer to its start-up state: no buffers, no drawers, no texture, zeroed matrices,
// an empty clip rectangle and no render objects.
void InitRenderStatics() {
    RenderState& s = renderState;
    s.depthBuffer = nullptr;
    s.colorBuffer = nullptr;
    s.stride = 0;
    s.bufferHeight = 0;
    swr::RasterizerSubdivAffine& r = s.rasterizer;
    r.triangleDrawer = nullptr;
    r.lineDrawer = nullptr;
    r.pointDrawer = nullptr;
    r.varyingCount = 0;
    r.areaThreshold = 0;
    r.subdivisionEnabled = 1;
    r.rowSkipOffset = 0;
    r.rowSkipMask = 0;
    // No buffer yet: nothing may be drawn until a frame is attached.
    r.boundWidth = 0;
    r.boundHeight = 0;
    r.SetClipRect(0, 0, 0, 0);
    GeometryProcessor& g = s.geometry;
    std::memset(g.attribs, 0, sizeof g.attribs);
    g.vertexRoutine = nullptr;
    g.listRoutine = nullptr;
    g.primitiveMode = 0;
    g.vertexCount = 0;
    g.indexCount = 0;
    g.centerX = g.centerY = 0;
    g.halfWidth = g.halfHeight = 0;
    g.depthHalfRange = g.depthCenter = 0x1FFFFFFF;
    // 2 is the value RenderCullFace stores for 0x404, so culling starts as that mode selects.
    g.cullMode = 2;
    s.projection = FixedMatrix{};
    for (FixedMatrix& m : s.modelview) m = FixedMatrix{};
    s.mvp = FixedMatrix{};
    s.lightDir[0] = s.lightDir[1] = s.lightDir[2] = 0;
    s.lightingEnabled = 0;
    s.depthTestEnabled = 0;
    s.matrixTop = 0;
    // -1 means no object is open, so RenderDrawPrimitives draws at once.
    s.currentObject = -1;
    ReleaseObjects();
    s.texture = nullptr;
    s.colorKey = 0;
    s.colorKeyEnabled = 0;
    s.textureWidth = 0;
    s.textureHeight = 0;
    // Makes RenderDepthNeedsClear answer true until RenderDepthCleared is called.
    s.depthWritten = true;
}

void FreeRenderObjects() { ReleaseObjects(); }

// Frees the immediate record's lists and the geometry's list vertices; the next
// RenderDrawPrimitives reserves its lists again before writing.
void FreePrimitiveBuffers() {
    immediateRecord.vertexList.Free();
    immediateRecord.indexList.Free();
    renderState.geometry.listVertices.Free();
}

// ---------------------------------------------------------------------------
// Targets and state
// ---------------------------------------------------------------------------

void RenderAttachFrame(uint16_t* colorBuffer, uint16_t* depthBuffer, int stride, int height) {
    renderState.colorBuffer = colorBuffer;
    renderState.depthBuffer = depthBuffer;
    // Negative sizes are clamped to 0, which leaves an empty clip rectangle rather than a negative
    // bound.
    renderState.stride = stride < 0 ? 0 : stride;
    renderState.bufferHeight = height < 0 ? 0 : height;
    renderState.colorKey = 0xF810;
    renderState.colorKeyEnabled = 1;
    // Any object still open is closed here because ReleaseObjects below removes the table it
    // indexes.
    renderState.currentObject = -1;
    renderState.depthTestEnabled = 0;
    renderState.depthWritten = true;
    ReleaseObjects();
    // Every attach turns the rasterizer's subdivision flag off.
    renderState.rasterizer.subdivisionEnabled = 0;
    // Must follow the stores above: ApplyBufferBounds reads the new colour buffer, stride and
    // height.
    ApplyBufferBounds();
}

void RenderSetTargets(uint16_t* colorBuffer, uint16_t* depthBuffer) {
    renderState.colorBuffer = colorBuffer;
    // A different depth buffer may hold anything, so the flag is raised before the pointer
    // changes; the query then reports true for it until RenderDepthCleared.
    if (depthBuffer != renderState.depthBuffer) renderState.depthWritten = true;
    renderState.depthBuffer = depthBuffer;
    ApplyBufferBounds();
}

bool RenderDepthNeedsClear(const uint16_t* depthBuffer) {
    // Any pointer other than the attached depth buffer always needs a clear.
    return depthBuffer != renderState.depthBuffer || renderState.depthWritten;
}

void RenderDepthCleared() { renderState.depthWritten = false; }

void RenderSetColorKey(uint16_t key, uint8_t enabled) {
    renderState.colorKey = key;
    renderState.colorKeyEnabled = enabled;
}

void RenderBindTexture(const uint16_t* pixels, int width, int height) {
    // A texture without texels cannot be sampled: treat it as unbound.
    if (width < 1 || height < 1) pixels = nullptr;
    renderState.texture = pixels;
    // Width and height stay 0 whenever no texture is bound, including after a size below 1.
    renderState.textureWidth = pixels ? width : 0;
    renderState.textureHeight = pixels ? height : 0;
}

// Any non-zero flag is stored as 1.
void RenderEnableDepthTest(int flag) { renderState.depthTestEnabled = flag != 0 ? 1 : 0; }

void RenderCullFace(int mode) {
    // 0x404 maps to cull mode 2, 0x405 to 1, and every other value to 0.
    int32_t cull = mode == 0x404 ? 2 : mode == 0x405 ? 1 : 0;
    renderState.geometry.SetCullMode(cull);
}

void RenderViewport(int x, int y, int width, int height) {
    renderState.geometry.SetViewport(x, y, width, height);
    // The clip rectangle is set from the same numbers, but SetClipRect still limits it to the
    // buffer bounds.
    renderState.rasterizer.SetClipRect(x, y, width, height);
}

// ---------------------------------------------------------------------------
// Matrix stack and projections
// ---------------------------------------------------------------------------

void RenderLoadIdentity() { renderState.modelview[renderState.matrixTop] = IdentityMatrix(); }

void RenderPushMatrix() {
    // Index 15 is the last of the 16 entries: a push there changes nothing, and the following pop
    // then goes below the level the caller expects.
    if (renderState.matrixTop >= 15) return;
    // The new top starts as a copy of the current one, so later multiplies change only the pushed
    // level.
    renderState.modelview[renderState.matrixTop + 1] = renderState.modelview[renderState.matrixTop];
    renderState.matrixTop += 1;
}

void RenderPopMatrix() {
    if (renderState.matrixTop > 0) renderState.matrixTop -= 1;
}

// A null pointer is ignored.
void RenderMultMatrix(const float m[16]) {
    if (!m) return;
    FixedMatrix f;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) f.m[4 * r + c] = FloatToFixed(m[4 * c + r]);
    FixedMatrix& top = renderState.modelview[renderState.matrixTop];
    // Post-multiplies (top = top * f), so the new transform applies to vertices before the
    // existing ones, as in GL.
    top = MultiplyMatrix(top, f);
}

// Example: l = 0, r = 320.0 gives m[0] = FixedDiv(0x20000, 320 << 16) = 409 (about 2/320) and m[3]
// = -(320 << 16) * 65536 / (320 << 16) = -0x10000, so x = 0 maps to -1.0.
FixedMatrix BuildOrthoMatrix(int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f) {
    int32_t w = WrapSub(r, l), h = WrapSub(t, b), d = WrapSub(f, n);
    // Equal planes have no projection; fall back as the perspective does.
    if (w == 0 || h == 0 || d == 0) return IdentityMatrix();
    FixedMatrix m = {};
    m.m[0] = FixedDiv(0x20000, w);
    m.m[3] = FixedDiv(WrapNeg(WrapAdd(l, r)), w);
    m.m[5] = FixedDiv(0x20000, h);
    m.m[7] = FixedDiv(WrapNeg(WrapAdd(b, t)), h);
    m.m[10] = FixedDiv(-0x20000, d);
    m.m[11] = FixedDiv(WrapNeg(WrapAdd(n, f)), d);
    m.m[15] = 0x10000;
    return m;
}

// Row 3 gets -1.0 in the z column, so the projected w is -z. Width, height or depth of 0 would
// divide by zero and gives the identity instead.
FixedMatrix BuildFrustumMatrix(int32_t l, int32_t r, int32_t b, int32_t t, int32_t n, int32_t f) {
    int32_t w = WrapSub(r, l), h = WrapSub(t, b), d = WrapSub(f, n);
    if (w == 0 || h == 0 || d == 0) return IdentityMatrix();
    FixedMatrix m = {};
    m.m[0] = FixedDiv(WrapMul(2, n), w);
    m.m[2] = FixedDiv(WrapAdd(l, r), w);
    m.m[5] = FixedDiv(WrapMul(2, n), h);
    m.m[6] = FixedDiv(WrapAdd(b, t), h);
    m.m[10] = FixedDiv(WrapNeg(WrapAdd(n, f)), d);
    m.m[11] = FixedDiv(WrapNeg(FixedMul(WrapMul(2, f), n)), d);
    m.m[14] = -0x10000;
    return m;
}

FixedMatrix BuildPerspectiveMatrix(int32_t fovy, int32_t aspect, int32_t n, int32_t f) {
    // Dividing by 0x20000 (2.0) halves the angle; the product with DEG_TO_RAD_FIXED gives roughly
    // radians, e.g. fovy 90 gives half 45.0 and a about 0.785.
    int32_t half = FixedDiv(fovy, 0x20000);
    int32_t a = Low32(((int64_t)half * DEG_TO_RAD_FIXED) >> 16);
    int32_t s = FixedSin(a);
    int32_t d = WrapSub(f, n);
    // Checked before either division: a zero sine, aspect or depth range would divide by zero, so
    // the identity is returned.
    if (d == 0 || s == 0 || aspect == 0) return IdentityMatrix();
    int32_t cot = FixedDiv(FixedCos(a), s);
    FixedMatrix m = {};
    m.m[0] = FixedDiv(cot, aspect);
    m.m[5] = cot;
    m.m[10] = FixedDiv(WrapNeg(WrapAdd(n, f)), d);
    m.m[11] = FixedDiv(FixedMul(WrapMul(-2, n), f), d);
    m.m[14] = -0x10000;
    return m;
}

void RenderOrtho(int left, int right, int bottom, int top, float nearVal, float farVal) {
    // The integer planes become 16.16 through WrapShl, which wraps values of 32768 and above
    // instead of overflowing.
    renderState.projection = BuildOrthoMatrix(WrapShl(left, 16), WrapShl(right, 16), WrapShl(bottom, 16),
                                              WrapShl(top, 16), FloatToFixed(nearVal), FloatToFixed(farVal));
}

void RenderFrustum(float left, float right, float bottom, float top, float nearVal, float farVal) {
    renderState.projection = BuildFrustumMatrix(FloatToFixed(left), FloatToFixed(right), FloatToFixed(bottom),
                                                FloatToFixed(top), FloatToFixed(nearVal), FloatToFixed(farVal));
}

void RenderPerspective(float fovyDegrees, float aspect, float nearVal, float farVal) {
    renderState.projection = BuildPerspectiveMatrix(FloatToFixed(fovyDegrees), FloatToFixed(aspect),
                                                    FloatToFixed(nearVal), FloatToFixed(farVal));
}

namespace {

// Components are 16.16, so the sum of squares is in 32.32 units; uint64_t holds three such squares
// of any int32 without wrapping.
uint64_t SquaredLength(const int32_t v[3]) {
    uint64_t sum = 0;
    for (int i = 0; i < 3; ++i) sum += (uint64_t)((int64_t)v[i] * v[i]);
    return sum;
}

// Unit vector in the direction of v. When the squared length does not fit the
// 32-bit argument of the inverse square root, the vector is first scaled down
// to a length of about 1, where the inverse square root is most precise; the
// direction is the same, and shorter vectors are untouched.
void Normalize(const int32_t v[3], int32_t out[3]) {
    int32_t w[3] = {v[0], v[1], v[2]};
    uint64_t sum = SquaredLength(w);
    // 2^47 in 32.32 units is the first sum whose >> 16 no longer fits the positive int32 range;
    // the loop then halves every component until the sum is below 2^34, a length under 2.0.
    if (sum >= (1ull << 47)) {
        while (sum >= (1ull << 34)) {
            for (int i = 0; i < 3; ++i) w[i] >>= 1;
            sum = SquaredLength(w);
        }
    }
    // sum >> 16 is the squared length in 16.16; its inverse square root times each component gives
    // the unit vector.
    int32_t k = FixedInvSqrt(Low32((int64_t)sum >> 16));
    for (int i = 0; i < 3; ++i) out[i] = FixedMul(k, w[i]);
}

// a x b, each component one 64-bit sum shifted once.
void Cross(const int32_t a[3], const int32_t b[3], int32_t out[3]) {
    auto term = [](int32_t p, int32_t q, int32_t r, int32_t s) {
        // The two 32.32 products are subtracted as uint64_t so the difference wraps instead of
        // overflowing, then shifted once to 16.16.
        return Low32((int64_t)((uint64_t)((int64_t)p * q) - (uint64_t)((int64_t)r * s)) >> 16);
    };
    out[0] = term(a[1], b[2], a[2], b[1]);
    out[1] = term(a[2], b[0], a[0], b[2]);
    out[2] = term(a[0], b[1], a[1], b[0]);
}

}  // namespace

// Builds the view matrix as gluLookAt does: forward f, side s = f x up normalised, up u = s x f,
// rows s, u and -f, times a translation by -eye. It replaces the top of the stack rather than
// multiplying into it.
void RenderLookAt(float eyeX, float eyeY, float eyeZ, float centreX, float centreY, float centreZ, float upX, float upY,
                  float upZ) {
    int32_t eye[3] = {FloatToFixed(eyeX), FloatToFixed(eyeY), FloatToFixed(eyeZ)};
    int32_t centre[3] = {FloatToFixed(centreX), FloatToFixed(centreY), FloatToFixed(centreZ)};
    int32_t up[3] = {FloatToFixed(upX), FloatToFixed(upY), FloatToFixed(upZ)};
    int32_t F[3], f[3], S[3], s[3], u[3];
    for (int i = 0; i < 3; ++i) F[i] = WrapSub(centre[i], eye[i]);
    Normalize(F, f);
    Cross(f, up, S);
    Normalize(S, s);
    // s and f are unit length and perpendicular, so their cross product is already unit length and
    // needs no Normalize.
    Cross(s, f, u);
    FixedMatrix R = {};
    for (int i = 0; i < 3; ++i) {
        R.m[i] = s[i];
        R.m[4 + i] = u[i];
        R.m[8 + i] = WrapNeg(f[i]);
    }
    R.m[15] = 0x10000;
    FixedMatrix Tr = IdentityMatrix();
    Tr.m[3] = WrapNeg(eye[0]);
    Tr.m[7] = WrapNeg(eye[1]);
    Tr.m[11] = WrapNeg(eye[2]);
    renderState.modelview[renderState.matrixTop] = MultiplyMatrix(R, Tr);
}

// ---------------------------------------------------------------------------
// Primitive lists and render objects
// ---------------------------------------------------------------------------

namespace {

// Replaces dst's content by src's, regrowing as the engine's copy does.
template <typename T> bool CopyList(GrowArray<T>& dst, const GrowArray<T>& src) {
    // dst is rebuilt whenever src's capacity is at least its own, with its count zeroed first so
    // no old entries count as content; a failed rebuild returns false and the caller empties the
    // object.
    if (src.capacity >= dst.capacity) {
        dst.count = 0;
        if (!dst.Rebuild(dst.CapacityFor(src.capacity))) return false;
    }
    if (src.count > 0) std::memcpy(dst.data, src.data, sizeof(T) * (size_t)src.count);
    dst.count = src.count;
    return true;
}

// The triangles that the vertices of a list of `type` complete, in order,
// into `out` (room for 3 x count entries); returns the entries written.
int32_t ListTriangles(int type, int count, int32_t* out) {
    // At most count - 2 triangles come out, so 3 x count entries always suffice. Type 4 ignores
    // leftover vertices; any type but 4, 5 or 6 writes nothing.
    int32_t* o = out;
    auto triangle = [&o](int32_t a, int32_t b, int32_t c) {
        o[0] = a, o[1] = b, o[2] = c;
        o += 3;
    };
    if (type == 4)
        for (int i = 2; i < count; i += 3) triangle(i - 2, i - 1, i);
    else if (type == 5)
        for (int i = 2; i < count; ++i) i % 2 == 0 ? triangle(i - 2, i - 1, i) : triangle(i - 1, i - 2, i);
    else if (type == 6)
        for (int i = 2; i < count; ++i) triangle(0, i - 1, i);
    return (int32_t)(o - out);
}

// Converts `count` vertices of `stride` floats; each flag says whether its
// floats are there (Z: z and nz; NORMALS: nx, ny; TEX: u, v are taken; COLORS:
// r, g, b). Whole records are written: nothing to clear first.
template <bool Z, bool NORMALS, bool TEX, bool COLORS>
void ConvertVertices(const float* p, int count, int stride, FixedVertex* out) {
    // q starts past x, y and z if present, and moves past the normals only when they are there, so
    // it always points at u, v; colours therefore sit at q[2..4] and alpha at q[5] is never read.
    for (int i = 0; i < count; ++i, p += stride) {
        const float* q = p + 2 + Z;
        FixedVertex& v = out[i];
        v.x = FloatToFixed(p[0]);
        v.y = FloatToFixed(p[1]);
        v.z = Z ? FloatToFixed(p[2]) : 0;
        v.nx = NORMALS ? FloatToFixed(q[0]) : 0;
        v.ny = NORMALS ? FloatToFixed(q[1]) : 0;
        v.nz = NORMALS && Z ? FloatToFixed(q[2]) : 0;
        if (NORMALS) q += 2 + Z;
        v.u = TEX ? FloatToFixed(q[0]) : 0;
        v.v = TEX ? FloatToFixed(q[1]) : 0;
        // Without colours each channel is 0x10000 (1.0), so the vertex is white.
        v.r = COLORS ? FloatToFixed(q[2]) : 0x10000;
        v.g = COLORS ? FloatToFixed(q[3]) : 0x10000;
        v.b = COLORS ? FloatToFixed(q[4]) : 0x10000;
    }
}

using Converter = void (*)(const float*, int, int, FixedVertex*);
template <int K> constexpr Converter ConverterOf() {
    // The bits of K give the template flags in the order the CONVERTERS index uses.
    return &ConvertVertices<(K & 8) != 0, (K & 4) != 0, (K & 2) != 0, (K & 1) != 0>;
}
// By 8 Z + 4 NORMALS + 2 TEX + COLORS.
const Converter CONVERTERS[16] = {
    ConverterOf<0>(),  ConverterOf<1>(),  ConverterOf<2>(),  ConverterOf<3>(),  ConverterOf<4>(),  ConverterOf<5>(),
    ConverterOf<6>(),  ConverterOf<7>(),  ConverterOf<8>(),  ConverterOf<9>(),  ConverterOf<10>(), ConverterOf<11>(),
    ConverterOf<12>(), ConverterOf<13>(), ConverterOf<14>(), ConverterOf<15>(),
};

}  // namespace

void RenderDrawPrimitives(int type, int count, const float* data, int hasZ, int hasNormals, int hasTexCoords,
                          int hasColors, int colorSlot) {
    RenderObject& rec = immediateRecord;
    // Negative counts, or a positive count with null data, become 0; the upper bound keeps 3 *
    // count inside int32.
    if (count < 0 || (count > 0 && !data) || count > 0x7FFFFFFF / 3 - 1) count = 0;
    rec.indexList.count = 0;
    rec.vertexList.count = 0;
    // If either reservation fails, count becomes 0 and an empty list is drawn or stored.
    if (!rec.indexList.Reserve(3 * count) || !rec.vertexList.Reserve(count)) count = 0;
    rec.vertexList.count = count;
    rec.hasTexCoords = hasTexCoords;
    rec.hasColors = hasColors;
    rec.hasNormals = hasNormals;
    rec.indexList.count = ListTriangles(type, count, rec.indexList.data);
    bool z = hasZ != 0, normals = hasNormals != 0, tex = hasTexCoords != 0, colors = hasColors != 0;
    // u, v are always two floats; the four colour floats are present whenever hasColors or
    // colorSlot is set. Example: hasZ and hasNormals with colours gives 3 + 3 + 2 + 4 = 12 floats.
    int stride = 2 + z + (normals ? 2 + z : 0) + 2 + (colors || colorSlot ? 4 : 0);
    CONVERTERS[8 * z + 4 * normals + 2 * tex + colors](data, count, stride, rec.vertexList.data);

    int32_t current = renderState.currentObject;
    // With no open object, or a number outside the table, the list is drawn now; otherwise it is
    // copied into the object and nothing is drawn.
    if (current < 0 || current >= renderState.objects.count) {
        rec.Draw();
        return;
    }
    RenderObject& obj = renderState.objects[current];
    if (!CopyList(obj.vertexList, rec.vertexList) || !CopyList(obj.indexList, rec.indexList)) {
        obj.vertexList.count = 0;
        obj.indexList.count = 0;
    }
    obj.hasTexCoords = rec.hasTexCoords;
    obj.hasColors = rec.hasColors;
    obj.hasNormals = rec.hasNormals;
}

void RenderObject::Draw() const {
    int32_t n = indexList.count;
    if (n <= 0) return;
    RenderState& s = renderState;
    // Texturing needs both stored texture coordinates and a bound texture; lighting needs both
    // stored normals and enabled lighting.
    bool textured = hasTexCoords && s.texture != nullptr;
    bool colored = hasColors != 0;
    bool lit = hasNormals && s.lightingEnabled;
    bool depth = s.depthTestEnabled != 0;
    // The vertex shader index is 4T + 2C + L and the fragment index 8T + 4C + 2L + D, the bit
    // layout of FragShader.
    s.geometry.SetVertexShaderIndex(4 * textured + 2 * colored + lit);
    s.rasterizer.SetFragmentShaderIndex(8 * textured + 4 * colored + 2 * lit + depth);
    s.geometry.SetVertexAttribPointer(0, 44, vertexList.data);
    // Shaders and the MVP are set up before the early returns below, so they change even when
    // nothing is drawn.
    s.mvp = MultiplyMatrix(s.projection, s.modelview[s.matrixTop]);
    // Without a depth buffer a depth-tested draw has nowhere to test.
    if (depth && !s.depthBuffer) return;
    // Fewer than three indices cannot form a triangle.
    if (n <= 2) return;
    s.geometry.DrawTriangleList(n, indexList.data, vertexList.count);
}

int RenderAllocObjects(int count) {
    GrowArray<RenderObject>& objects = renderState.objects;
    int32_t first = objects.count;
    // A negative count adds nothing and only reports the current table size.
    if (count < 0) return first;
    int64_t needed = (int64_t)objects.count + count;
    if (needed > 0x7FFFFFFF / 2) return -1;
    if (!objects.Reserve((int)needed)) return -1;
    // Example: with 3 objects, asking for 2 returns 3 and leaves 5; the new objects are numbers 3
    // and 4.
    objects.count = (int)needed;
    return first;
}

int RenderBeginObject(int objectNumber) {
    // Numbers outside the table would write past it: ignored.
    if (objectNumber < 0 || objectNumber >= renderState.objects.count) return objectNumber;
    RenderObject& obj = renderState.objects[objectNumber];
    // Opening an object empties its lists, so the next RenderDrawPrimitives replaces what it held.
    obj.vertexList.count = 0;
    obj.indexList.count = 0;
    renderState.currentObject = objectNumber;
    return objectNumber;
}

void RenderEndObject() { renderState.currentObject = -1; }

void RenderDrawObjects(int first, int count) {
    if (count < 1) return;
    // Only numbers inside the table are drawn.
    int64_t begin = first < 0 ? 0 : first;
    int64_t end = (int64_t)first + count;
    if (end > renderState.objects.count) end = renderState.objects.count;
    for (int64_t i = begin; i < end; ++i) renderState.objects[(int)i].Draw();
}
