// .qvx mesh files: the binary form, and the "QVXA" text form read when a
// file does not start with the binary magic number.
//
// Binary, little-endian, no gaps:
//   int32 QVX_MAGIC, double QVX_VERSION, int32 frameCount, colourCount, uvCount
//   colourCount x uint32 (0xBBGGRR or a marker), uvCount x float u, v
//   per frame: int32 vertexCount, float origin x y z, float scale x y z,
//              vertexCount x {uint8 x, y, z, normalIndex, colourIndex}
//
// Text: "QVXA" version uvCount {u v} groupCount {r g b indexCount {vertex uv}}
//   frameCount {vertexCount {x y z [nx ny nz from version 1.1]}}
// tokens separated by blanks and "#" comments; every group becomes a fan.
//
// Failures print one line each on standard output: "Wrong .qvx version.",
// "# read error" or "# malloc error", then the file name; the mesh is left
// empty and the result is 0. A file that cannot be found prints only the
// lookup's own lines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "scene3d/mesh.h"

constexpr int32_t QVX_MAGIC = 13021975;
constexpr double QVX_VERSION = 1.02;

// Text meshes expand to frames x (groups + corners) float vertices before
// they are packed; a file asking for more than this is a read error rather
// than a demand for gigabytes. Every frame counts at least one.
constexpr int64_t QVX_TEXT_MAX_VERTICES = 1 << 18;
// The largest mesh file read, in either form; a larger one (or one that is
// not a regular file) is a failed load.
constexpr int64_t MESH_FILE_MAX_BYTES = int64_t{64} << 20;

// 1 when the mesh was read. `keepBuildVertices` also decodes each frame of a
// binary file into its buildVertices.
int LoadQvx(MeshObject& mesh, const char* fileName, uint8_t keepBuildVertices);
// Writes the binary form through a temporary file beside the target, so a
// failed write (a full card) keeps the old file; 1 when the new file is in place.
int SaveQvx(const MeshObject& mesh, const char* fileName);

// The text form's parse record.
struct QvxTextGroup {
    int r = 0, g = 0, b = 0;
    std::vector<int> vertexIndices;
    std::vector<int> uvIndices;
};
struct QvxTextVertex {
    float x, y, z, nx, ny, nz;
};
struct QvxTextMesh {
    char token[1024] = {};  // longer tokens are cut to 1023 characters
    bool atEnd = false;     // the last token found the end of the file
    std::vector<QvxTextGroup> groups;
    std::vector<float> uvs;  // u, v pairs
    std::vector<std::vector<QvxTextVertex>> frames;
};

// The next token's value; 0 when the file ends before one starts.
float ReadQvxToken(QvxTextMesh& mesh, FILE* file);
// 1 when read; 0 when the file cannot be opened, does not start with "QVXA",
// has a version above 1.1 or would expand past QVX_TEXT_MAX_VERTICES.
int ParseQvxText(QvxTextMesh& mesh, const char* fileName);
void ConvertQvxText(const QvxTextMesh& text, MeshObject& mesh);
