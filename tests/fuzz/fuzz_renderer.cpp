// Drives the render front end with arbitrary state and vertex data: nothing
// may be written outside the attached buffers, and nothing may crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "renderer/render.h"

namespace {

// Hands out the fuzz input front to back as raw values; a read that would pass the end returns a
// zero value and pins pos at size, so every later read is zero too and the input never runs short.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    template <typename T>
    T Get() {
        T v{};
        if (pos + sizeof(T) <= size) {
            std::memcpy(&v, data + pos, sizeof(T));
            pos += sizeof(T);
        } else {
            pos = size;
        }
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int w = 48, h = 32;
    // Exactly sized buffers: AddressSanitizer reports any stray write.
    std::vector<uint16_t> color(w * h), depth(w * h, 0xFFFF), texture(16 * 8, 0x1234);
    Reader in{data, size};
    RenderAttachFrame(color.data(), depth.data(), w, h);
    uint8_t flags = in.Get<uint8_t>();
    RenderEnableDepthTest(flags & 1);
    RenderCullFace((flags & 2) ? 0x404 : (flags & 4) ? 0x405 : 0);
    // Width is 1 + bits 5..7 and height 1 + bits 4..6, each 1..8, so the texture claims at most 64
    // of the 128 texels allocated; bit 7 also chooses object drawing below.
    if (flags & 8) RenderBindTexture(texture.data(), 1 + (flags >> 5), 1 + ((flags >> 4) & 7));
    else RenderBindTexture(nullptr, 0, 0);
    // C++ leaves the order of these argument reads unspecified, so which bytes reach which
    // parameter depends on the compiler; the number of bytes consumed does not.
    RenderSetColorKey(in.Get<uint16_t>(), in.Get<uint8_t>() & 1);
    RenderViewport(in.Get<int16_t>(), in.Get<int16_t>(), in.Get<int16_t>(), in.Get<int16_t>());
    RenderLoadIdentity();
    uint8_t mode = in.Get<uint8_t>();
    if (mode & 1) {
        RenderPerspective(in.Get<float>(), in.Get<float>(), in.Get<float>(), in.Get<float>());
        RenderLookAt(in.Get<float>(), in.Get<float>(), in.Get<float>(), in.Get<float>(), in.Get<float>(),
                     in.Get<float>(), in.Get<float>(), in.Get<float>(), in.Get<float>());
    } else {
        RenderOrtho(in.Get<int16_t>(), in.Get<int16_t>(), in.Get<int16_t>(), in.Get<int16_t>(), -1.0f, 1.0f);
    }
    if (mode & 2) {
        float m[16];
        for (float& f : m) f = in.Get<float>();
        RenderPushMatrix();
        RenderMultMatrix(m);
    }
    // Bits 2..3 of mode pick type 4, 5 or 6 (mode 0x0C gives 3 % 3 = 0, type 4); bits 4..7 set the
    // vertex layout.
    int type = 4 + (mode >> 2) % 3;
    int hasZ = (mode >> 4) & 1, hasNormals = (mode >> 5) & 1, hasColors = (mode >> 6) & 1, slot = mode >> 7;
    // Floats per vertex: 2, plus z, plus 2 or 3 for normals, plus 2 always, plus 4 when colours or
    // the slot bit is set; all on gives 2 + 1 + 3 + 2 + 4 = 12.
    size_t perVertex = 2 + hasZ + (hasNormals ? 2 + hasZ : 0) + 2 + ((hasColors || slot) ? 4 : 0);
    // Vertices are counted from the floats still left, so each comes from real input, and the cap
    // keeps the array at most 64 x 12 floats.
    size_t floats = (in.size - in.pos) / sizeof(float);
    int count = (int)(floats / perVertex);
    if (count > 64) count = 64;
    std::vector<float> verts(perVertex * (size_t)count);
    for (float& f : verts) f = in.Get<float>();
    bool asObject = (flags >> 7) & 1;
    if (asObject) {
        int n = RenderAllocObjects(2);
        RenderBeginObject(n + 1);
        RenderDrawPrimitives(type, count, verts.data(), hasZ, hasNormals, 1, hasColors, slot);
        RenderEndObject();
        RenderDrawObjects(n, 2);
    } else {
        RenderDrawPrimitives(type, count, verts.data(), hasZ, hasNormals, 1, hasColors, slot);
    }
    RenderPopMatrix();
    // Leave nothing pointing at buffers about to be freed.
    RenderAttachFrame(nullptr, nullptr, 0, 0);
    RenderBindTexture(nullptr, 0, 0);
    return 0;
}
