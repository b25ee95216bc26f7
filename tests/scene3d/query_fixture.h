// Objects for the collision queries: parts made of exact float triangles
// (no quantising), put into slots of the 3D device.
#pragma once

#include <vector>

#include "device3d_fixture.h"
#include "scene3d/collision.h"

// Corners as x, y, z triples, three per triangle.
using Corners = std::vector<float>;

// A part with one frame per corner list, bounds computed as loading does.
inline MeshObjectX ExactPart(const std::vector<Corners>& frames) {
    MeshObjectX part;
    for (const Corners& corners : frames) {
        MeshFrame frame;
        for (size_t i = 0; i + 2 < corners.size(); i += 3) {
            RenderVertex v = {};
            v.x = corners[i], v.y = corners[i + 1], v.z = corners[i + 2];
            frame.triangles.Append(v);
        }
        part.frames.Append(frame);
    }
    part.ComputeBounds();
    return part;
}

inline void SetParts(int slot, const std::vector<MeshObjectX>& parts) {
    ObjectSlot& s = device3D->slots[slot];
    s.parts.Empty();
    for (const MeshObjectX& p : parts) s.parts.Append(p);
    s.multiPart = parts.size() > 1 ? 1 : 0;
}

class Queries : public Device3D {
public:
    void SetUp() override {
        Device3D::SetUp();
        device3D->ResetLevelZero();
    }
};
