// The object builder: a mesh made vertex by vertex in one object slot.
#include "scene3d/spectrel3d.h"

namespace {

uint32_t MarkerOfKind(int groupKind) {
    if (groupKind == 0) return MARKER_LIST;
    if (groupKind == 2) return MARKER_FAN;
    return MARKER_STRIP;
}

}  // namespace

// Steps of 128 would copy a large object's vertices over and over while it
// is built; past 1024 the step grows with the list.
void Spectrel3D::AppendBuildVertex(MeshFrame& frame, const RenderVertex& vertex) {
    GrowArray<RenderVertex>& list = frame.buildVertices;
    if (list.count + 1 >= list.capacity && list.capacity >= 1024) list.growthStep = list.capacity / 2;
    if (!list.Append(vertex)) buildLostVertex = true;
}

// A load into the slot being built may have taken its part or frame away.
MeshFrame* Spectrel3D::BuildFrame() {
    ObjectSlot* slot = Slot(buildObjectIndex);
    if (!slot || slot->parts.count == 0 || slot->parts[0].frames.count == 0) return nullptr;
    return &slot->parts[0].frames[0];
}

void Spectrel3D::StartObject(int slotNumber, int groupKind) {
    ObjectSlot* slot = Slot(slotNumber);
    if (!slot) return;
    buildLostVertex = false;
    for (int i = 0; i < slot->parts.count; ++i) slot->parts[i].Clear(0);
    slot->parts.Empty();
    slot->multiPart = 0;
    slot->textureCount = 0;
    if (!ResizeParts(*slot, 1)) return;
    buildObjectIndex = slotNumber;
    MeshObjectX& part = slot->parts[0];
    part.ta = part.tb = 0;
    if (!ReserveExactly(part.frames, 1)) return;
    InitMeshFrame(part.frames.data[part.frames.count++]);
    NewObjectGroup(groupKind);
}

void Spectrel3D::NewObjectGroup(int groupKind) {
    MeshFrame* frame = BuildFrame();
    if (!frame) return;
    RenderVertex marker = {};
    SetVertexColour(marker, MarkerOfKind(groupKind));
    AppendBuildVertex(*frame, marker);
}

void Spectrel3D::AddObjectVertex(float x, float y, float z, float u, float v, uint32_t colour) {
    MeshFrame* frame = BuildFrame();
    if (!frame) return;
    RenderVertex vertex = {};
    vertex.x = x;
    vertex.y = y;
    vertex.z = z;
    vertex.u = u;
    vertex.v = v;
    SetVertexColour(vertex, colour);
    AppendBuildVertex(*frame, vertex);
}

void Spectrel3D::FinishObject() {
    ObjectSlot* slot = Slot(buildObjectIndex);
    buildObjectIndex = -1;
    if (!slot) return;
    slot->multiPart = 0;
    if (slot->parts.count == 0) return;
    MeshObjectX& part = slot->parts[0];
    if (part.frames.count == 0 || part.frames[0].buildVertices.count <= 2) {
        part.Clear(0);
        return;
    }
    // An object that lost a vertex, or cannot have the memory to be packed
    // or to have its normals, is left empty, as a mesh file is that cannot
    // be loaded for want of it.
    const bool normals = normalsMode == 1 || normalsMode == 2;
    if (buildLostVertex || !part.Quantise() || (normals && !part.ComputeNormals(1, normalsMode == 2, 0))) {
        part.Clear(1);
        return;
    }
    // Computing the normals ends by building the render lists of the
    // quantised frames; building them again would give the same lists.
    if (!part.normalsValid) part.BuildRenderLists();
    part.ComputeBounds();
}
