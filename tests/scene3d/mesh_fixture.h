// Shared pieces of the 3D tests: meshes written down vertex by vertex, files
// in the test process's private folder, and captured standard output.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "renderer/render_state.h"
#include "scene3d/mesh.h"
#include "tests/support/captured_output.h"
#include "tests/support/test_folder.h"

// A packed vertex at bytes (x, y, z) with colour-table entry c.
inline PackedVertex At(int x, int y, int z, int c, int normal = 0) {
    return PackedVertex{static_cast<uint8_t>(x), static_cast<uint8_t>(y), static_cast<uint8_t>(z),
                        static_cast<uint8_t>(normal), 0, 0, static_cast<uint8_t>(c)};
}

// A one-frame mesh with origin 0 and scale 1 (bytes are coordinates).
inline void SetPacked(MeshObject& mesh, const std::vector<PackedVertex>& vertices, const std::vector<uint32_t>& colours) {
    mesh.Clear(1);
    for (uint32_t c : colours) mesh.colours.Append(c);
    MeshFrame frame;
    for (const PackedVertex& p : vertices) frame.packed.Append(p);
    mesh.frames.Append(frame);
}

// A float vertex for build lists.
inline RenderVertex Build(float x, float y, float z, uint32_t colour, float u = 0, float v = 0) {
    RenderVertex r = {};
    r.x = x, r.y = y, r.z = z, r.u = u, r.v = v;
    SetVertexColour(r, colour);
    return r;
}

// A path in this test process's fresh folder.
inline std::string TempPath(const std::string& name) {
    static const std::string folder = NewTestFolder("scene3d") + "/";
    return folder + name;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What `action` printed on standard output.
inline std::string Printed(const std::function<void()>& action) {
    std::fflush(stdout);
    CapturedOutput captured;
    action();
    std::fflush(stdout);
    return captured.Take();
}

// The render object a frame was stored in.
inline const RenderObject& RenderObjectOf(const MeshObject& mesh, int frame) {
    return renderState.objects[mesh.renderIds[frame]];
}
