/*
 * Turns indexed vertex records into clipped, projected primitives for the rasterizer. A Draw call
 * sets primitiveMode and runs the routine the vertex shader chose. ProcessVertices transforms each
 * index's record into the shared vertices array through a small cache, and PushIndex collects slot
 * numbers and flushes a full batch. Each Flush clips the batch against the planes its vertices
 * leave, projects the vertices still referenced, submits what survives and empties the batch, so
 * slot numbers are valid only until the next flush. ProcessTriangleList instead transforms a whole
 * record array once and sends only triangles that leave the view volume through batches.
 */
#include "renderer/geometry.h"

#include <cstring>

#include "renderer/fixed_math.h"
#include "renderer/render_state.h"

// ---------------------------------------------------------------------------
// Set-up
// ---------------------------------------------------------------------------

void GeometryProcessor::SetVertexAttribPointer(int index, int32_t stride, const void* pointer) {
    // Only slots 0 to 7 are kept and any other index is ignored; Record reads slot 0 alone.
    if (index < 0 || index >= 8) return;
    attribs[index].stride = stride;
    attribs[index].pointer = pointer;
}

void GeometryProcessor::SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
    // Half sizes truncate, so a width of 321 gives 160. The centre is kept in 16.16: x = 0 and
    // width = 320 give centerX = 160 << 16.
    halfWidth = width / 2;
    halfHeight = height / 2;
    centerX = WrapShl(WrapAdd(x, halfWidth), 16);
    centerY = WrapShl(WrapAdd(y, halfHeight), 16);
}

void GeometryProcessor::SetDepthRange(int32_t nearVal, int32_t farVal) {
    // Sum and difference are taken in 64 bits so extreme ends cannot overflow. Near 0 and far
    // 0x10000 give 0x8000 for both, mapping z = -1 to 0 and z = 1 to 0x10000.
    depthCenter = Low32(((int64_t)nearVal + farVal) / 2);
    depthHalfRange = Low32(((int64_t)farVal - nearVal) / 2);
}

template <class V> void GeometryProcessor::SetVertexShader() {
    // Both routines are set together, so DrawTriangles and DrawTriangleList run the same shader.
    vertexRoutine = &GeometryProcessor::ProcessVertices<V>;
    listRoutine = &GeometryProcessor::ProcessTriangleList<V>;
}

void GeometryProcessor::SetVertexShaderIndex(int k) {
    // An index outside 0 to 7 leaves the current routines as they are.
    switch (k) {
        case 0: SetVertexShader<VertShader<0>>(); break;
        case 1: SetVertexShader<VertShader<1>>(); break;
        case 2: SetVertexShader<VertShader<2>>(); break;
        case 3: SetVertexShader<VertShader<3>>(); break;
        case 4: SetVertexShader<VertShader<4>>(); break;
        case 5: SetVertexShader<VertShader<5>>(); break;
        case 6: SetVertexShader<VertShader<6>>(); break;
        case 7: SetVertexShader<VertShader<7>>(); break;
        default: break;
    }
}

void GeometryProcessor::DrawTriangles(int32_t count, const int32_t* idx) {
    // primitiveMode must be set before the routine runs, because PushIndex takes its batch limit
    // from it and Flush takes its clipper and submitter from it.
    primitiveMode = 0;
    if (vertexRoutine) (this->*vertexRoutine)(count, idx);
}

void GeometryProcessor::DrawTriangleList(int32_t count, const int32_t* idx, int32_t vertexTotal) {
    primitiveMode = 0;
    if (listRoutine) (this->*listRoutine)(count, idx, vertexTotal);
}

void GeometryProcessor::DrawLines(int32_t count, const int32_t* idx) {
    primitiveMode = 1;
    if (vertexRoutine) (this->*vertexRoutine)(count, idx);
}

void GeometryProcessor::DrawPoints(int32_t count, const int32_t* idx) {
    primitiveMode = 2;
    if (vertexRoutine) (this->*vertexRoutine)(count, idx);
}

// ---------------------------------------------------------------------------
// Vertex stage
// ---------------------------------------------------------------------------

// The matrix's form, as far as the products that can be left out go:
// AFFINE, its last row is (0, 0, 0, 1), so that w is 1.0 for every vertex
// (0x10000 * 0x10000 >> 16); SCALING, also no entry off the diagonal in its
// first three columns, as the 2D projections have it. A product by 0 adds
// nothing to the sum.
template <class V, MatrixForm FORM> void GeometryProcessor::TransformVertex(const FixedVertex& p, ClipVertex* out) {
    // Row k is m[4k] to m[4k + 3], and its translation term is multiplied by an implied w of 1.0.
    // The sum is built in unsigned 64 bits so the adds wrap, then shifted back to 16.16 and cut to
    // its low 32 bits.
    const int32_t* m = renderState.mvp.m;
    auto row = [&p, m](int k) {
        uint64_t sum = (uint64_t)((int64_t)m[4 * k + 3] * 0x10000);
        if (FORM != MatrixForm::SCALING || k == 0) sum += (uint64_t)((int64_t)m[4 * k] * p.x);
        if (FORM != MatrixForm::SCALING || k == 1) sum += (uint64_t)((int64_t)m[4 * k + 1] * p.y);
        if (FORM != MatrixForm::SCALING || k == 2) sum += (uint64_t)((int64_t)m[4 * k + 2] * p.z);
        return Low32((int64_t)sum >> 16);
    };
    out->x = row(0);
    out->y = row(1);
    out->z = row(2);
    out->w = FORM == MatrixForm::GENERAL ? row(3) : 0x10000;
    // Varyings are packed in the order the fragment stage reads them: u and v, then r, g and b,
    // then light, each group only when the shader has it.
    int slot = 0;
    if (V::T) {
        out->varyings[slot++] = p.u;
        out->varyings[slot++] = p.v;
    }
    if (V::C) {
        out->varyings[slot++] = p.r;
        out->varyings[slot++] = p.g;
        out->varyings[slot++] = p.b;
    }
    if (V::L) {
        const int32_t* l = renderState.lightDir;
        uint64_t dot =
            (uint64_t)((int64_t)p.nx * l[0]) + (uint64_t)((int64_t)p.ny * l[1]) + (uint64_t)((int64_t)p.nz * l[2]);
        int32_t d = Low32((int64_t)dot >> 16);
        // The 16.16 dot product d is mapped to 0.5 + d/2 and scaled by 31. For d = 1.0 this gives
        // 0x8000 + 0x8000 = 0x10000, times 31 = 31.0; d = -1.0 gives 0.
        out->varyings[slot++] = WrapMul(WrapAdd(0x8000, FixedMul(0x8000, d)), 31);
    }
}

// The vertex record of index i in slot 0: FixedVertex records `stride`
// bytes apart.
const FixedVertex& GeometryProcessor::Record(int32_t i) const {
    // The stride is counted in bytes, so it may be larger than a FixedVertex.
    const uint8_t* base = static_cast<const uint8_t*>(attribs[0].pointer);
    return *reinterpret_cast<const FixedVertex*>(base + (ptrdiff_t)i * attribs[0].stride);
}

template <class V> void GeometryProcessor::ProcessVertices(int32_t count, const int32_t* idx) {
    // A direct-mapped cache on the low four bits of the index: a recent index reuses its slot,
    // while one evicted by an index with the same low bits is transformed again. A key of -1 marks
    // an empty entry.
    struct CacheEntry {
        int32_t key, slot;
    } cache[16];
    auto emptyCache = [&cache]() {
        for (CacheEntry& e : cache) e.key = -1;
    };
    emptyCache();
    // n must follow vertexCount, because a cached slot is an index into vertices.
    int32_t n = 0;
    PrepareBatch();
    for (int32_t j = 0; j < count; ++j) {
        int32_t i = idx[j];
        CacheEntry& entry = cache[i & 15];
        if (entry.key != i) {
            ClipVertex* slot = AllocVertex();
            if (!slot) return;  // cannot happen: a batch flushes long before
            TransformVertex<V>(Record(i), slot);
            entry.key = i;
            entry.slot = n++;
        }
        // A flush empties the vertex array, so every cached slot is stale and both the cache and n
        // start over.
        if (PushIndex(entry.slot)) {
            emptyCache();
            n = 0;
        }
    }
    Flush();
}

template <class V, MatrixForm FORM> void GeometryProcessor::TransformList(int32_t vertexTotal) {
    // Every record below vertexTotal is transformed, whether a triangle uses it or not.
    for (int32_t i = 0; i < vertexTotal; ++i) {
        ListVertex& e = listVertices.data[i];
        ClipVertex& v = e.vertex;
        TransformVertex<V, FORM>(Record(i), &v);
        // Inside when no distance to a plane (ClipDistance) is negative.
        int32_t distances = WrapSub(v.w, v.x) | WrapAdd(v.w, v.x) | WrapSub(v.w, v.y) | WrapAdd(v.w, v.y) |
                            WrapSub(v.w, v.z) | WrapAdd(v.w, v.z);
        // OR-ing the six distances sets the sign bit exactly when at least one is negative, so one
        // compare stands for the whole outcode.
        e.outside = distances < 0;
        // Only inside vertices are projected, in place. Outside ones keep clip coordinates, and
        // triangles that use them are transformed again from their records by ProcessVertices.
        if (!e.outside) ProjectVertex(v);
    }
}

namespace {
// The form of the combined matrix (TransformVertex).
MatrixForm FormOfMatrix(const int32_t* m) {
    // Row 3 is m[12] to m[15]; unless it is (0, 0, 0, 1.0), w varies per vertex. The next six
    // entries are the off-diagonal terms of the first three columns. The translation column m[3],
    // m[7], m[11] may hold anything.
    if (m[12] != 0 || m[13] != 0 || m[14] != 0 || m[15] != 0x10000) return MatrixForm::GENERAL;
    if (m[1] != 0 || m[2] != 0 || m[4] != 0 || m[6] != 0 || m[8] != 0 || m[9] != 0) return MatrixForm::AFFINE;
    return MatrixForm::SCALING;
}
}  // namespace

// Every vertex is transformed once and, when it lies inside the view
// volume, projected. A triangle whose vertices all lie inside is drawn from
// them as its own batch would draw it: clipping leaves such a batch alone
// and projection is the same for every copy of a vertex. Any other triangle
// goes through a batch of its own, so that it is clipped against the planes
// its own vertices leave and no others. A triangle with an index outside
// the records is not drawn: there is no vertex to draw it from.
template <class V> void GeometryProcessor::ProcessTriangleList(int32_t count, const int32_t* idx, int32_t vertexTotal) {
    if (count < 3) return;
    // A negative total leaves no record present, so no triangle is drawn.
    if (vertexTotal < 0) vertexTotal = 0;
    auto present = [vertexTotal](const int32_t* t) {
        // The unsigned casts make a negative index compare as huge, so one test rejects both ends
        // of the range.
        return (uint32_t)t[0] < (uint32_t)vertexTotal && (uint32_t)t[1] < (uint32_t)vertexTotal &&
               (uint32_t)t[2] < (uint32_t)vertexTotal;
    };
    if (!listVertices.Reserve(vertexTotal)) {  // no room for the vertices: a batch each
        for (int32_t j = 0; 3 * j + 3 <= count; ++j)
            if (present(idx + 3 * j)) ProcessVertices<V>(3, idx + 3 * j);
        return;
    }
    // The form is found once per list, so the transform is specialised for the whole list.
    switch (FormOfMatrix(renderState.mvp.m)) {
        case MatrixForm::SCALING: TransformList<V, MatrixForm::SCALING>(vertexTotal); break;
        case MatrixForm::AFFINE: TransformList<V, MatrixForm::AFFINE>(vertexTotal); break;
        default: TransformList<V, MatrixForm::GENERAL>(vertexTotal); break;
    }
    const ListVertex* lv = listVertices.data;
    // Only whole triples are read, so one or two trailing indices are ignored.
    for (int32_t j = 0; 3 * j + 3 <= count; ++j) {
        const int32_t* t = idx + 3 * j;
        if (!present(t)) continue;
        int32_t a = t[0], b = t[1], c = t[2];
        // A single outside vertex sends the triangle through a batch that transforms its three
        // records again.
        if (lv[a].outside | lv[b].outside | lv[c].outside) {
            ProcessVertices<V>(3, t);
            continue;
        }
        SubmitCulled(&lv[a].vertex, &lv[b].vertex, &lv[c].vertex);
    }
}

ClipVertex* GeometryProcessor::AllocVertex() {
    if (vertexCount >= MAX_VERTICES) return nullptr;
    return &vertices[vertexCount++];
}

int32_t GeometryProcessor::PushIndex(int32_t slot) {
    if (indexCount >= MAX_INDICES) return 0;
    indices[indexCount++] = slot;
    // Each limit is a whole number of primitives (32 triangles, lines or points), so a flush never
    // splits one. An unknown mode has limit 0 and never flushes here. A return of 1 tells the
    // caller that its slots are gone.
    int32_t limit = primitiveMode == 0 ? 96 : primitiveMode == 1 ? 64 : primitiveMode == 2 ? 32 : 0;
    if (limit == 0 || indexCount < limit) return 0;
    Flush();
    return 1;
}

void GeometryProcessor::Flush() {
    switch (primitiveMode) {
        case 0: FlushTriangles(); break;
        case 1: FlushLines(); break;
        case 2: FlushPoints(); break;
        default: break;
    }
}

void GeometryProcessor::FlushTriangles() {
    // Clipping comes first because it may add vertices and append triangles; projection then
    // covers exactly the slots that the surviving indices reference.
    ClipTriangles();
    ProjectVertices();
    // The bound is read after clipping, so appended fan triangles are submitted too. A dropped
    // triangle has all three entries at -1, so testing the first is enough.
    for (int32_t j = 0; 3 * j + 3 <= indexCount; ++j) {
        int32_t ia = indices[3 * j];
        if (ia < 0) continue;
        SubmitCulled(&vertices[ia], &vertices[indices[3 * j + 1]], &vertices[indices[3 * j + 2]]);
    }
    vertexCount = 0;
    indexCount = 0;
}

void GeometryProcessor::SubmitCulled(const ClipVertex* a, const ClipVertex* b, const ClipVertex* c) {
    // Twice the signed screen area, from the edges a - b and c - b. For example, a = (16, 0), b =
    // (0, 0) and c = (0, 16) give 16 * 16 - 0 = 256 > 0, which is passed on as a, b, c.
    int32_t cross =
        WrapSub(WrapMul(WrapSub(c->y, b->y), WrapSub(a->x, b->x)), WrapMul(WrapSub(a->y, b->y), WrapSub(c->x, b->x)));
    // The rasterizer always receives one winding. cullMode 1 drops triangles with positive area
    // and cullMode 2 drops the rest; a zero-area triangle counts as not positive.
    if (cross > 0) {
        if (cullMode != 1) rasterizer->SubmitTriangle(a, b, c);
    } else {
        if (cullMode != 2) rasterizer->SubmitTriangle(c, b, a);
    }
}

void GeometryProcessor::FlushLines() {
    ClipLines();
    ProjectVertices();
    for (int32_t j = 0; 2 * j + 2 <= indexCount; ++j) {
        if (indices[2 * j] < 0) continue;
        rasterizer->SubmitLine(&vertices[indices[2 * j]], &vertices[indices[2 * j + 1]]);
    }
    vertexCount = 0;
    indexCount = 0;
}

void GeometryProcessor::FlushPoints() {
    ClipPoints();
    ProjectVertices();
    for (int32_t j = 0; j < indexCount; ++j)
        if (indices[j] >= 0) rasterizer->SubmitPoint(&vertices[indices[j]]);
    vertexCount = 0;
    indexCount = 0;
}

// ---------------------------------------------------------------------------
// Clipping and projection
// ---------------------------------------------------------------------------

int32_t ClipDistance(const ClipVertex& v, int plane) {
    // Planes run +x, -x, +y, -y, +z, -z: the distance is w minus or plus the coordinate, and it is
    // negative outside. Any plane number above 4 is treated as the last plane.
    switch (plane) {
        case 0: return WrapSub(v.w, v.x);
        case 1: return WrapAdd(v.w, v.x);
        case 2: return WrapSub(v.w, v.y);
        case 3: return WrapAdd(v.w, v.y);
        case 4: return WrapSub(v.w, v.z);
        default: return WrapAdd(v.w, v.z);
    }
}

uint32_t ClipOutcode(const ClipVertex& v) {
    // Bit k is set when the vertex is outside plane k.
    uint32_t code = 0;
    for (int plane = 0; plane < 6; ++plane)
        if (ClipDistance(v, plane) < 0) code |= 1u << plane;
    return code;
}

int32_t ClipParameter(int32_t dA, int32_t dB) {
    // The fraction dA / (dA - dB) where the distance reaches zero, in units of 2^-24. The 16.16
    // reciprocal times the 16.16 distance has 32 fraction bits, and the shift by 8 leaves 24. For
    // example, dA = 1.0 and dB = -1.0 give 0x8000, then 0x800000, which is halfway.
    int32_t r = swr::RasterReciprocal(WrapSub(dA, dB));
    int64_t t = (int64_t)Low32(((int64_t)r * dA) >> 8);
    // The reciprocal of a tiny difference overflows; outside [0, 1] the cut
    // point would leave the edge and make spikes.
    if (t < 0) return 0;
    if (t > 0x1000000) return 0x1000000;
    return (int32_t)t;
}

int32_t GeometryProcessor::InterpolateVertex(int32_t t, int32_t from, int32_t to) {
    // The new vertex is appended to the batch. The result is -1 when the array is full, and
    // callers then drop the primitive.
    ClipVertex* out = AllocVertex();
    if (!out) return -1;
    const ClipVertex& a = vertices[from];
    const ClipVertex& b = vertices[to];
    // The product of t and the difference is taken in 64 bits and shifted by 24, so t = 0x800000
    // gives the midpoint.
    auto lerp = [t](int32_t va, int32_t vb) { return WrapAdd(va, Low32(((int64_t)t * WrapSub(vb, va)) >> 24)); };
    out->x = lerp(a.x, b.x);
    out->y = lerp(a.y, b.y);
    out->z = lerp(a.z, b.z);
    out->w = lerp(a.w, b.w);
    // Only the varyings the rasterizer reads are blended, at most 8. The rest are zeroed, all of
    // them for a negative count.
    int32_t n = rasterizer->GetVaryingCount();
    if (n > 8) n = 8;
    for (int i = 0; i < n; ++i) out->varyings[i] = lerp(a.varyings[i], b.varyings[i]);
    for (int i = n < 0 ? 0 : n; i < 8; ++i) out->varyings[i] = 0;
    return (int32_t)(out - vertices);
}

// Clips the triple at `first` by the planes set in `planes`; false when the
// triangle is dropped (entries left at -1).
bool GeometryProcessor::ClipOneTriangle(int32_t first, uint32_t planes) {
    // One spare entry holds a copy of the first vertex, so edge i always runs from poly[i] to
    // poly[i + 1].
    int32_t poly[MAX_POLYGON + 1];
    int32_t next[MAX_POLYGON + 1];
    int n = 3;
    for (int k = 0; k < 3; ++k) poly[k] = indices[first + k];
    // The triple is marked as dropped up front, so every early return leaves it skipped by
    // FlushTriangles.
    for (int k = 0; k < 3; ++k) indices[first + k] = -1;
    for (int plane = 0; plane < 6; ++plane) {
        if (!(planes & (1u << plane))) continue;
        int m = 0;
        poly[n] = poly[0];
        for (int i = 0; i < n; ++i) {
            int32_t pa = poly[i], pb = poly[i + 1];
            int32_t dA = ClipDistance(vertices[pa], plane);
            int32_t dB = ClipDistance(vertices[pb], plane);
            // A vertex lying on the plane, at distance 0, is kept.
            if (dA >= 0) {
                if (m >= MAX_POLYGON) return false;
                next[m++] = pa;
            }
            // An edge gets a cut point when one end is strictly inside and the other is on or
            // beyond the plane.
            if ((dB <= 0 && dA > 0) || (dA <= 0 && dB > 0)) {
                // When dB is negative the cut runs from pb, otherwise from pa. An edge with one
                // end outside is therefore computed from its outside end in either walking
                // direction, giving the same point for both triangles that share it.
                int32_t v = dB < 0 ? InterpolateVertex(ClipParameter(dB, dA), pb, pa)
                                   : InterpolateVertex(ClipParameter(dA, dB), pa, pb);
                if (v < 0 || m >= MAX_POLYGON) return false;
                next[m++] = v;
            }
        }
        if (m < 3) return false;
        std::memcpy(poly, next, sizeof(int32_t) * (size_t)m);
        n = m;
    }
    // A polygon of n vertices fans into n - 2 triangles: the first reuses the original entries and
    // n - 3 are appended. A quad p0..p3 keeps (p0, p1, p2) and appends (p0, p2, p3). If the
    // appended triangles would not fit, the whole triangle is dropped.
    if (indexCount + 3 * (n - 3) > MAX_INDICES) return false;
    indices[first] = poly[0];
    indices[first + 1] = poly[1];
    indices[first + 2] = poly[2];
    for (int k = 3; k < n; ++k) {
        indices[indexCount++] = poly[0];
        indices[indexCount++] = poly[k - 1];
        indices[indexCount++] = poly[k];
    }
    return true;
}

void GeometryProcessor::ClipTriangles() {
    uint32_t batch = 0;
    // Every triangle is clipped against each plane that any vertex of the batch leaves. A plane
    // the triangle does not cross keeps all of its vertices.
    for (int32_t i = 0; i < vertexCount; ++i) batch |= ClipOutcode(vertices[i]);
    if (batch == 0) return;
    // startCount stops the loop at the original triples, so the appended fan triangles, which are
    // already clipped, are not clipped again.
    int32_t startCount = indexCount;
    for (int32_t j = 0; 3 * j + 3 <= startCount; ++j) ClipOneTriangle(3 * j, batch);
}

void GeometryProcessor::ClipLines() {
    uint32_t codes[MAX_VERTICES];
    uint32_t batch = 0;
    // Outcodes are kept per slot so that only an endpoint outside some plane gets a new vertex.
    for (int32_t i = 0; i < vertexCount; ++i) batch |= codes[i] = ClipOutcode(vertices[i]);
    if (batch == 0) return;
    for (int32_t j = 0; 2 * j + 2 <= indexCount; ++j) {
        int32_t a = indices[2 * j], b = indices[2 * j + 1];
        indices[2 * j] = indices[2 * j + 1] = -1;
        if (a < 0 || b < 0) continue;
        // tA and tB are the largest fractions cut from the a end and from the b end over all
        // planes.
        int32_t tA = 0, tB = 0;
        bool dropped = false;
        for (int plane = 0; plane < 6 && !dropped; ++plane) {
            if (!(batch & (1u << plane))) continue;
            int32_t dA = ClipDistance(vertices[a], plane);
            int32_t dB = ClipDistance(vertices[b], plane);
            if (dA < 0 && dB < 0) {
                dropped = true;
            } else if (dA < 0) {
                int32_t t = ClipParameter(dA, dB);
                if (t > tA) tA = t;
            } else if (dB < 0) {
                int32_t t = ClipParameter(dB, dA);
                if (t > tB) tB = t;
            }
            // The sum passes 0xFFFFFF only when the two cuts cover the whole length, which leaves
            // nothing of the line.
            if ((int64_t)tA + tB > 0xFFFFFF) dropped = true;
        }
        if (dropped) continue;
        int32_t na = a, nb = b;
        // Each new end is measured from its own endpoint towards the other, matching the fraction
        // ClipParameter gave from that end.
        if (codes[a] != 0) na = InterpolateVertex(tA, a, b);
        if (codes[b] != 0) nb = InterpolateVertex(tB, b, a);
        // With no room for a new end, the line stays dropped because its entries are still -1.
        if (na < 0 || nb < 0) continue;
        indices[2 * j] = na;
        indices[2 * j + 1] = nb;
    }
}

void GeometryProcessor::ClipPoints() {
    uint32_t codes[MAX_VERTICES];
    uint32_t batch = 0;
    for (int32_t i = 0; i < vertexCount; ++i) batch |= codes[i] = ClipOutcode(vertices[i]);
    if (batch == 0) return;
    // A point outside any plane is removed outright; points are never moved.
    for (int32_t j = 0; j < indexCount; ++j)
        if (indices[j] >= 0 && codes[indices[j]] != 0) indices[j] = -1;
}

void GeometryProcessor::ProjectVertices() {
    bool done[MAX_VERTICES];
    // Per-slot flags make a vertex shared by several indices be projected once. Projecting it
    // again would treat its screen coordinates as clip coordinates.
    for (int32_t i = 0; i < vertexCount; ++i) done[i] = false;
    for (int32_t j = 0; j < indexCount; ++j) {
        int32_t s = indices[j];
        // Dropped entries and slots past vertexCount are skipped, so vertices that nothing
        // references stay unprojected.
        if (s < 0 || s >= vertexCount || done[s]) continue;
        done[s] = true;
        ProjectVertex(vertices[s]);
    }
}

void GeometryProcessor::ProjectVertex(ClipVertex& v) const {
    int32_t x = v.x, y = v.y, z = v.z;
    // The reciprocal of 1.0 is 1.0, and a product by 1.0 changes nothing.
    if (v.w != 0x10000) {
        int32_t q = swr::RasterReciprocal(v.w);
        x = FixedMul(q, x), y = FixedMul(q, y), z = FixedMul(q, z);
    }
    // 16.16 to the rasterizer's 28.4.
    v.x = WrapAdd(WrapMul(x, halfWidth), centerX) >> (16 - SUBPIXEL_BITS);
    // y is negated so that +1.0 lands at centerY - halfHeight. For x, the value 1.0 with halfWidth
    // 160 and centerX 160 << 16 gives 320 << 16, which shifts down to 5120: pixel 320 with four
    // subpixel bits.
    v.y = WrapAdd(WrapMul(WrapNeg(y), halfHeight), centerY) >> (16 - SUBPIXEL_BITS);
    // z from -1 to 1 maps onto the depth range around depthCenter.
    v.z = WrapAdd(depthCenter, FixedMul(z, depthHalfRange));
}

// These instantiations let other files call SetVertexShader for all eight shaders. Each one in
// turn instantiates that shader's ProcessVertices and ProcessTriangleList.
template void GeometryProcessor::SetVertexShader<VertShader<0>>();
template void GeometryProcessor::SetVertexShader<VertShader<1>>();
template void GeometryProcessor::SetVertexShader<VertShader<2>>();
template void GeometryProcessor::SetVertexShader<VertShader<3>>();
template void GeometryProcessor::SetVertexShader<VertShader<4>>();
template void GeometryProcessor::SetVertexShader<VertShader<5>>();
template void GeometryProcessor::SetVertexShader<VertShader<6>>();
template void GeometryProcessor::SetVertexShader<VertShader<7>>();
