// The "QVXA" text form of .qvx meshes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/file_lookup.h"
#include "core/runtime.h"
#include "platform/regular_file.h"
#include "scene3d/qvx_file.h"

namespace {

constexpr int TOKEN_LIMIT = sizeof(QvxTextMesh::token) - 1;
constexpr int COMMENT_READ = 512;

bool IsSeparator(int c) { return c == '\t' || c == ' ' || c == '\r' || c == '\n'; }

// A comment is read in one piece of at most 512 characters: reading goes on
// after its line feed, or after those characters when the line is longer.
void SkipComment(FILE* file) {
    for (int i = 0; i < COMMENT_READ; ++i) {
        const int c = std::fgetc(file);
        if (c == EOF || c == '\n') return;
    }
}

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

}  // namespace

float ReadQvxToken(QvxTextMesh& mesh, FILE* file) {
    std::memset(mesh.token, 0, sizeof mesh.token);
    int c = std::fgetc(file);
    while (c != EOF && (IsSeparator(c) || c == '#')) {
        if (c == '#') SkipComment(file);
        c = std::fgetc(file);
    }
    int length = 0;
    while (c != EOF && !IsSeparator(c)) {
        if (c == '#') {
            SkipComment(file);
            break;
        }
        if (length < TOKEN_LIMIT) mesh.token[length++] = static_cast<char>(c);
        c = std::fgetc(file);
    }
    mesh.atEnd = length == 0;
    if (length == 0) return 0.0f;
    return NarrowToFloat(std::strtod(mesh.token, nullptr));
}

namespace {

// Counts, indices and colour parts: truncated, saturating, NaN 0.
int ReadInt(QvxTextMesh& mesh, FILE* file) { return TruncateToInt(ReadQvxToken(mesh, file)); }

// The parse's lists double their room as they grow, from room for one: the
// engine's rule would copy a long list at every step of 128 and give every
// group's few corners room for 512. False when there is no memory for it.
template <typename T>
bool Push(GrowArray<T>& list, T value) {
    list.initialCapacity = 1;
    list.growthStep = list.capacity > 0 ? list.capacity : 1;
    if (!list.Reserve(list.count + 1)) return false;
    list.data[list.count++] = std::move(value);
    return true;
}

// What the parse so far, the float frames it converts to and the mesh
// those make will cost, against the file's budget. A list that grows may
// hold three times its elements for a moment (the old array and the new
// one of twice the room).
constexpr int64_t GROWING = 3;

struct TextCost {
    int64_t budget = 0;
    int64_t parse = 0;
    int64_t perFrame = 1;   // float vertices of a frame: a separator and the corners of each group
    int64_t triangles = 0;  // of each frame: a group of n corners is a fan of n - 2
    int64_t frames = 0;
    int64_t converted = 0;  // what the frames counted so far convert to
    MeshExpansion expansion;

    // One more frame of the mesh: its record, float vertices and everything
    // MeshExpansion counts, with the texture coordinates and colour table
    // every mesh has. Kept as it grows: the check runs for every vertex read.
    void AddFrame() {
        ++frames;
        expansion.AddFrame(static_cast<int>(perFrame), static_cast<int>(triangles));
        converted = (frames + 1) * static_cast<int64_t>(sizeof(MeshFrame)) +
                    frames * (perFrame + 1) * static_cast<int64_t>(sizeof(RenderVertex)) +
                    2 * (perFrame + 1) * static_cast<int64_t>(sizeof(float)) +
                    (MAX_COLOUR_ENTRIES + 1) * static_cast<int64_t>(sizeof(uint32_t)) + expansion.Bytes();
    }
    bool Add(int64_t bytes) {
        parse += GROWING * bytes;
        return parse <= budget;
    }
    bool Allows() const { return parse + converted <= budget; }
};

// Every count loop stops at the end of the file: a huge count in a short
// file reads what is there instead of endless zeros.
bool ReadUvs(QvxTextMesh& mesh, FILE* file, TextCost& cost) {
    const int count = ReadInt(mesh, file);
    for (int i = 0; i < count; ++i) {
        const float u = ReadQvxToken(mesh, file);
        if (mesh.atEnd) return true;
        if (!cost.Add(2 * static_cast<int64_t>(sizeof(float))) || !Push(mesh.uvs, u) ||
            !Push(mesh.uvs, ReadQvxToken(mesh, file)))
            return false;
    }
    return true;
}

bool ReadGroups(QvxTextMesh& mesh, FILE* file, TextCost& cost) {
    const int count = ReadInt(mesh, file);
    for (int i = 0; i < count; ++i) {
        QvxTextGroup group;
        group.r = ReadInt(mesh, file);
        if (mesh.atEnd) return true;
        if (!cost.Add(sizeof(QvxTextGroup))) return false;
        group.g = ReadInt(mesh, file);
        group.b = ReadInt(mesh, file);
        const int corners = ReadInt(mesh, file);
        for (int m = 0; m < corners && !mesh.atEnd; ++m) {
            const int vertex = ReadInt(mesh, file);
            if (mesh.atEnd) break;
            if (!cost.Add(2 * static_cast<int64_t>(sizeof(int))) || !Push(group.vertexIndices, vertex) ||
                !Push(group.uvIndices, ReadInt(mesh, file)))
                return false;
        }
        if (!Push(mesh.groups, std::move(group))) return false;
        if (mesh.atEnd) return true;
    }
    return true;
}

int64_t VerticesPerFrame(const QvxTextMesh& mesh) {
    int64_t n = 1;
    for (int i = 0; i < mesh.groups.count; ++i) n += 1 + static_cast<int64_t>(mesh.groups[i].vertexIndices.count);
    return n;
}

int64_t TrianglesPerFrame(const QvxTextMesh& mesh) {
    int64_t n = 0;
    for (int i = 0; i < mesh.groups.count; ++i) n += std::max(0, mesh.groups[i].vertexIndices.count - 2);
    return n;
}

// False when the frames would pass the budget: each is counted, with the
// mesh it makes, before it is read.
bool ReadFrames(QvxTextMesh& mesh, FILE* file, bool withNormals, TextCost& cost) {
    const int count = ReadInt(mesh, file);
    cost.perFrame = VerticesPerFrame(mesh);
    cost.triangles = TrianglesPerFrame(mesh);
    for (int f = 0; f < count; ++f) {
        const int vertices = ReadInt(mesh, file);
        if (mesh.atEnd) return true;
        cost.AddFrame();
        if (!cost.Add(sizeof(GrowArray<QvxTextVertex>)) || !cost.Allows()) return false;
        GrowArray<QvxTextVertex> frame;
        for (int i = 0; i < vertices; ++i) {
            QvxTextVertex v = {ReadQvxToken(mesh, file), 0, 0, 0, 0, 0};
            if (mesh.atEnd) break;
            if (!cost.Add(sizeof(QvxTextVertex)) || !cost.Allows()) return false;
            v.y = ReadQvxToken(mesh, file);
            v.z = ReadQvxToken(mesh, file);
            if (withNormals) {
                v.nx = ReadQvxToken(mesh, file);
                v.ny = ReadQvxToken(mesh, file);
                v.nz = ReadQvxToken(mesh, file);
            }
            if (!Push(frame, v)) return false;
        }
        if (!Push(mesh.frames, std::move(frame))) return false;
    }
    return true;
}

}  // namespace

int ParseQvxText(QvxTextMesh& mesh, const char* fileName) {
    mesh.outOfRoom = false;
    mesh.groups.Free();
    mesh.uvs.Free();
    mesh.frames.Free();
    char found[NO_CASE_NAME_SIZE];
    if (!fileName || !GetNoCaseName4Input(fileName, found)) return 0;
    int64_t length = 0;
    File file(OpenRegularFile(found, MESH_FILE_MAX_BYTES, &length));
    if (!file) return 0;
    ReadQvxToken(mesh, file.get());
    if (std::strcmp(mesh.token, "QVXA") != 0) return 0;
    const float version = ReadQvxToken(mesh, file.get());
    if (version > 1.1f) return 0;
    TextCost cost;
    cost.budget = MeshLoadBudget(length);
    if (!ReadUvs(mesh, file.get(), cost) || !ReadGroups(mesh, file.get(), cost) ||
        !ReadFrames(mesh, file.get(), version >= 1.1f, cost)) {
        // What was read goes at once: the caller reports the failure.
        mesh.outOfRoom = true;
        mesh.groups.Free();
        mesh.uvs.Free();
        mesh.frames.Free();
        return 0;
    }
    return 1;
}

namespace {

RenderVertex Corner(const QvxTextMesh& text, const GrowArray<QvxTextVertex>& vertices, const QvxTextGroup& group,
                    int m) {
    RenderVertex v = {};
    const int index = group.vertexIndices[m];
    if (index >= 0 && index < vertices.count) {
        const QvxTextVertex& p = vertices[index];
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.nx = p.nx, v.ny = p.ny, v.nz = p.nz;
    }
    const int uv = group.uvIndices[m];
    if (uv >= 0 && uv < text.uvs.count / 2) {
        v.u = text.uvs[2 * uv];
        v.v = text.uvs[2 * uv + 1];
    }
    const uint32_t colour = static_cast<uint32_t>(group.r & 0xFF) | static_cast<uint32_t>(group.g & 0xFF) << 8 |
                            static_cast<uint32_t>(group.b & 0xFF) << 16;
    SetVertexColour(v, colour);
    return v;
}

}  // namespace

// Corners that name a vertex or texture pair the file does not have get
// zeros.
bool ConvertQvxText(const QvxTextMesh& text, MeshObject& mesh) {
    mesh.Clear(1);
    if (text.frames.count == 0) return true;
    if (!ReserveExactly(mesh.frames, text.frames.count)) return false;
    RenderVertex separator = {};
    SetVertexColour(separator, MARKER_FAN);
    const int perFrame = static_cast<int>(VerticesPerFrame(text));
    for (int f = 0; f < text.frames.count; ++f) {
        MeshFrame& frame = mesh.frames.data[mesh.frames.count++];
        InitMeshFrame(frame);
        GrowArray<RenderVertex>& out = frame.buildVertices;
        if (!ReserveExactly(out, perFrame)) return false;
        for (int g = 0; g < text.groups.count; ++g) {
            const QvxTextGroup& group = text.groups[g];
            out.data[out.count++] = separator;
            for (int m = 0; m < group.vertexIndices.count; ++m)
                out.data[out.count++] = Corner(text, text.frames[f], group, m);
        }
    }
    return true;
}
