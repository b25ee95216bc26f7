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
// MESH_LOAD_MAX_BYTES. A file that would cost more is refused as storage
// that cannot be had ("# malloc error"), found while it is read, before the
// memory is taken; each part of a scene has the bound of a mesh loaded alone.
// The multiple stops a small file from asking for gigabytes; it is what the
// costliest ordinary content needs, so that every mesh the engine saves and
// every text mesh whose frames hold their corners loads: a frame of one
// triangle costs the front end's smallest render lists, 24 KiB, and some
// 26 KiB with its float frame and text parse, in as few as 20 bytes of text
// (a vertex count and nine one-digit coordinates: 1,330 bytes a byte) or 43
// bytes of the binary form SaveQvx writes (600 bytes a byte); a strip vertex
// of 5 bytes becomes a triangle of some 900 bytes. The base is the scratch
// of building the largest frame's lists when that frame is small. The
// ceiling is four times the console's 64 MB: no mesh the console could hold
// is refused by it, and there storage runs out long before it.
constexpr int64_t MESH_LOAD_BYTES_PER_FILE_BYTE = 1536;
constexpr int64_t MESH_LOAD_BASE_BYTES = int64_t{128} << 10;
constexpr int64_t MESH_LOAD_MAX_BYTES = int64_t{256} << 20;
// The bound for a file of this size.
int64_t MeshLoadBudget(int64_t fileBytes);

// 1 when the mesh was read. `keepBuildVertices` also decodes each frame of a
// binary file into its buildVertices.
int LoadQvx(MeshObject& mesh, const char* fileName, uint8_t keepBuildVertices);
// Writes the binary form through a temporary file beside the target, so a
// failed write (a full card) keeps the old file; 1 when the new file is in place.
int SaveQvx(const MeshObject& mesh, const char* fileName);

// The text form's parse record.
struct QvxTextGroup {
    int r = 0, g = 0, b = 0;
    GrowArray<int> vertexIndices;
    GrowArray<int> uvIndices;
};
struct QvxTextVertex {
    float x, y, z, nx, ny, nz;
};
struct QvxTextMesh {
    char token[1024] = {};  // longer tokens are cut to 1023 characters
    bool atEnd = false;     // the last token found the end of the file
    bool outOfRoom = false;  // the parse stopped: the mesh would pass its bound, or memory ran out
    GrowArray<QvxTextGroup> groups;
    GrowArray<float> uvs;  // u, v pairs
    GrowArray<GrowArray<QvxTextVertex>> frames;
};

// The next token's value; 0 when the file ends before one starts.
float ReadQvxToken(QvxTextMesh& mesh, FILE* file);
// 1 when read; 0 when the file cannot be opened, does not start with "QVXA",
// has a version above 1.1, or would cost more than its MeshLoadBudget (the
// parse, the float frames it converts to and the mesh those make) or than
// the memory there is; then `outOfRoom` is set.
int ParseQvxText(QvxTextMesh& mesh, const char* fileName);
// False when the memory for a frame could not be had.
bool ConvertQvxText(const QvxTextMesh& text, MeshObject& mesh);
