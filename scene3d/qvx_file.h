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

// The largest mesh file read, in either form; a larger one (or one that is
// not a regular file) is a failed load.
constexpr int64_t MESH_FILE_MAX_BYTES = int64_t{64} << 20;

// What loading a mesh may cost in memory: everything the file expands to
// (its parse, the packed frames, and the triangle lists, render objects and
// collision trees the callers build, with the scratch of building them, as
// MeshExpansion counts them) stays within MESH_LOAD_BYTES_PER_FILE_BYTE
// bytes per byte of the file plus MESH_LOAD_BASE_BYTES, and never passes
// MESH_LOAD_MAX_BYTES, a quarter of the console's 64 MB (one scene's parts
// together included). A file that would cost more is a read error, found
// while it is read, before the memory is taken.
// The multiple is what the costliest real content needs, so that every mesh
// loads again from the binary file SaveQvx writes of it: a frame of one
// triangle is 43 bytes of a binary file and costs the front end's smallest
// render lists, 24 KiB (at most 588 bytes a byte; a strip vertex of 5 bytes
// becomes a triangle of some 900 bytes). The base is the scratch of
// building the largest frame's lists when that frame is small.
constexpr int64_t MESH_LOAD_BYTES_PER_FILE_BYTE = 640;
constexpr int64_t MESH_LOAD_BASE_BYTES = int64_t{128} << 10;
constexpr int64_t MESH_LOAD_MAX_BYTES = int64_t{16} << 20;
// The bound for a file of this size, within `ceiling`.
int64_t MeshLoadBudget(int64_t fileBytes, int64_t ceiling = MESH_LOAD_MAX_BYTES);

// 1 when the mesh was read. `keepBuildVertices` also decodes each frame of a
// binary file into its buildVertices.
int LoadQvx(MeshObject& mesh, const char* fileName, uint8_t keepBuildVertices);
// The same within a smaller ceiling (a scene's parts share one).
int LoadQvxWithin(MeshObject& mesh, const char* fileName, uint8_t keepBuildVertices, int64_t ceiling);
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
// has a version above 1.1 or would cost more than its MeshLoadBudget (the
// parse, the float frames it converts to and the mesh those make).
int ParseQvxText(QvxTextMesh& mesh, const char* fileName, int64_t ceiling = MESH_LOAD_MAX_BYTES);
void ConvertQvxText(const QvxTextMesh& text, MeshObject& mesh);
