// The binary .qvx mesh file: the loader (which hands text files on to the
// "QVXA" reader) and the writer. Bytes are encoded and decoded one by one,
// little-endian, whatever the host's byte order and structure layout.
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/file_lookup.h"
#include "core/text_file_io.h"
#include "platform/regular_file.h"
#include "scene3d/qvx_file.h"

namespace {

// Vertex count plus six floats (4 + 6 × 4 = 28 bytes), the least room a frame can take in the
// file, used to check frameCount against the bytes left.
constexpr int FRAME_HEADER_BYTES = 28;
// One byte each for x, y, z and two index bytes, as WriteQvx lays them out.
constexpr int VERTEX_BYTES = 5;

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Reads from a file whose remaining length is known, so that every count can
// be checked against the bytes that could still hold its elements before
// anything is allocated.
struct ByteReader {
    FILE* file;
    // Bytes still unread; Bytes refuses any read longer than this, so counts can be weighed
    // against it before storage is reserved.
    int64_t remaining;

    // Fails without consuming anything when fewer than n bytes remain; a short fread also fails
    // and leaves remaining unchanged.
    bool Bytes(uint8_t* out, int n) {
        if (remaining < n || std::fread(out, 1, static_cast<size_t>(n), file) != static_cast<size_t>(n)) return false;
        remaining -= n;
        return true;
    }
    bool U32(uint32_t& v) {
        uint8_t b[4];
        if (!Bytes(b, 4)) return false;
        // Lowest byte first: bytes 01 02 03 04 give 0x04030201 on any host.
        v = b[0] | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
            static_cast<uint32_t>(b[3]) << 24;
        return true;
    }
    bool I32(int32_t& v) {
        uint32_t u;
        if (!U32(u)) return false;
        // Copies the bits rather than converting the value, so 0xFFFFFFFF becomes -1.
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool F32(float& v) {
        uint32_t u;
        if (!U32(u)) return false;
        std::memcpy(&v, &u, 4);
        return true;
    }
    bool F64(double& v) {
        uint32_t low, high;
        if (!U32(low) || !U32(high)) return false;
        // The double is stored as two little-endian 32-bit halves, low half first, matching
        // ByteWriter::F64.
        const uint64_t bits = low | static_cast<uint64_t>(high) << 32;
        std::memcpy(&v, &bits, 8);
        return true;
    }
};

// ReadError covers short or malformed input, while MallocError covers a cost over budget or a
// failed reservation; LoadQvx prints a different line for each.
enum class ReadResult { Ok, ReadError, MallocError };

// What the mesh read so far will cost, against the file's budget. A count
// is weighed before its storage is taken, at the least its elements can
// cost: frames yet to be read as frames without vertices, a frame's vertices
// as vertices without triangles.
struct Cost {
    int64_t budget = 0;
    int64_t fixed = 0;  // colour table, texture coordinates, frame records, kept build vertices
    MeshExpansion frames;

    bool Allows(int64_t more) const { return fixed + frames.Bytes() + more <= budget; }
    // With(0).Bytes() - frames.Bytes() is what one frame without vertices adds, so count times it
    // is the least the unread frames can cost.
    bool AllowsFrames(int64_t count) const { return Allows(count * (With(0).Bytes() - frames.Bytes())); }
    // Weighs the mesh with one more frame of this many vertices and no triangles, before its
    // storage is taken.
    bool AllowsVertices(int vertices) const { return fixed + With(vertices).Bytes() <= budget; }
    // Works on a copy, so the recorded frames are unchanged.
    MeshExpansion With(int vertices) const {
        MeshExpansion more = frames;
        more.AddFrame(vertices, 0);
        return more;
    }
};

ReadResult ReadColoursAndUvs(ByteReader& in, MeshObject& mesh, int32_t colourCount, int32_t uvCount, Cost& cost) {
    // One extra element of each list is counted. For example, 10 colours and 3 texture pairs add
    // 11 × 4 + 2 × 4 × 4 = 76 bytes.
    cost.fixed += (static_cast<int64_t>(colourCount) + 1) * static_cast<int64_t>(sizeof(uint32_t)) +
                  2 * (static_cast<int64_t>(uvCount) + 1) * static_cast<int64_t>(sizeof(float));
    // Checked before ReserveExactly so an over-budget table is never allocated.
    if (!cost.Allows(0)) return ReadResult::MallocError;
    if (!ReserveExactly(mesh.colours, colourCount) || !ReserveExactly(mesh.uCoords, uvCount) ||
        !ReserveExactly(mesh.vCoords, uvCount))
        return ReadResult::MallocError;
    for (int i = 0; i < colourCount; ++i)
        if (!in.U32(mesh.colours.data[mesh.colours.count++])) return ReadResult::ReadError;
    for (int i = 0; i < uvCount; ++i)
        if (!in.F32(mesh.uCoords.data[mesh.uCoords.count++]) || !in.F32(mesh.vCoords.data[mesh.vCoords.count++]))
            return ReadResult::ReadError;
    return ReadResult::Ok;
}

// The frame's vertices are allocated only when the mesh with them could
// still fit its budget, and counted with the frame's triangles once read.
ReadResult ReadFrame(ByteReader& in, const MeshObject& mesh, MeshFrame& frame, Cost& cost) {
    int32_t vertexCount = 0;
    if (!in.I32(vertexCount) || vertexCount < 0) return ReadResult::ReadError;
    for (float* field : {frame.quantOrigin, frame.quantScale})
        for (int a = 0; a < 3; ++a)
            if (!in.F32(field[a])) return ReadResult::ReadError;
    // 1000 vertices need 5000 bytes. A count the file cannot hold is a read error, tested before
    // the budget so a truncated file is not reported as a malloc error.
    if (static_cast<int64_t>(vertexCount) * VERTEX_BYTES > in.remaining) return ReadResult::ReadError;
    if (!cost.AllowsVertices(vertexCount)) return ReadResult::MallocError;
    if (!ReserveExactly(frame.packed, vertexCount)) return ReadResult::MallocError;
    for (int i = 0; i < vertexCount; ++i) {
        uint8_t b[VERTEX_BYTES];
        if (!in.Bytes(b, VERTEX_BYTES)) return ReadResult::ReadError;
        // Two fields the file does not carry are set to 0.
        frame.packed.data[frame.packed.count++] = PackedVertex{b[0], b[1], b[2], b[3], 0, 0, b[4]};
    }
    // The frame is recorded with its real triangle count only once it has been read, and the final
    // Allows(0) catches triangles that push the mesh over budget.
    cost.frames.AddFrame(vertexCount, FrameTriangleCount(mesh, frame));
    return cost.Allows(0) ? ReadResult::Ok : ReadResult::MallocError;
}

// Decodes each packed vertex through mesh.DecodeVertex; the count is set only after every slot is
// filled.
void KeepBuildVertices(const MeshObject& mesh, MeshFrame& frame) {
    if (!ReserveExactly(frame.buildVertices, frame.packed.count)) return;
    for (int k = 0; k < frame.packed.count; ++k) mesh.DecodeVertex(frame, k, frame.buildVertices.data[k]);
    frame.buildVertices.count = frame.packed.count;
}

ReadResult ReadBinary(ByteReader& in, MeshObject& mesh, uint8_t keepBuildVertices, Cost& cost) {
    double version = 0;
    int32_t frameCount = 0, colourCount = 0, uvCount = 0;
    if (!in.F64(version) || !in.I32(frameCount) || !in.I32(colourCount) || !in.I32(uvCount))
        return ReadResult::ReadError;
    // An exact match is needed. The version line is printed before Fail adds its own two lines.
    if (version != QVX_VERSION) {
        std::printf("Wrong .qvx version.\n");
        return ReadResult::ReadError;
    }
    // Minimum bytes that must remain: for 2 frames, 3 colours and 1 texture pair that is 12 + 8 +
    // 56 = 76. Products are taken in int64, so 32-bit counts cannot overflow.
    if (frameCount < 0 || colourCount < 0 || uvCount < 0 ||
        static_cast<int64_t>(colourCount) * 4 + static_cast<int64_t>(uvCount) * 8 +
                static_cast<int64_t>(frameCount) * FRAME_HEADER_BYTES >
            in.remaining)
        return ReadResult::ReadError;
    ReadResult r = ReadColoursAndUvs(in, mesh, colourCount, uvCount, cost);
    if (r != ReadResult::Ok) return r;
    cost.fixed += (static_cast<int64_t>(frameCount) + 1) * static_cast<int64_t>(sizeof(MeshFrame));
    if (!cost.AllowsFrames(frameCount)) return ReadResult::MallocError;
    if (!ReserveExactly(mesh.frames, frameCount)) return ReadResult::MallocError;
    for (int f = 0; f < frameCount; ++f) {
        // The count grows before the frame is read, so a half-read frame is still in mesh.frames
        // when Fail calls mesh.Clear.
        MeshFrame& frame = mesh.frames.data[mesh.frames.count++];
        InitMeshFrame(frame);
        if ((r = ReadFrame(in, mesh, frame, cost)) != ReadResult::Ok) return r;
        if (keepBuildVertices) {
            // The decoded copies are fixed cost, checked before decoding.
            cost.fixed += (static_cast<int64_t>(frame.packed.count) + 1) * static_cast<int64_t>(sizeof(RenderVertex));
            if (!cost.Allows(0)) return ReadResult::MallocError;
            KeepBuildVertices(mesh, frame);
        }
    }
    // Set only after every frame has been read.
    mesh.normalsValid = 1;
    return ReadResult::Ok;
}

// Prints the message and the file name, empties the mesh and returns 0 so callers can return its
// result directly.
int Fail(MeshObject& mesh, const char* message, const char* fileName) {
    std::printf("%s\n%s\n", message, fileName);
    mesh.Clear(1);
    return 0;
}

int LoadText(MeshObject& mesh, const char* fileName) {
    QvxTextMesh text;
    // outOfRoom separates a parse stopped by budget or memory from any other parse failure.
    if (!ParseQvxText(text, fileName)) return Fail(mesh, text.outOfRoom ? "# malloc error" : "# read error", fileName);
    if (!ConvertQvxText(text, mesh) || !mesh.Quantise()) return Fail(mesh, "# malloc error", fileName);
    return 1;
}

}  // namespace

int64_t MeshLoadBudget(int64_t fileBytes) {
    // The size is clamped to the range 0 to MESH_LOAD_MAX_BYTES before multiplying, so the product
    // fits int64. A 1000-byte file gets 1536 × 1000 + 131072 = 1,667,072 bytes, and a 200,000-byte
    // file reaches the cap.
    const int64_t bytes = fileBytes < 0 ? 0 : fileBytes > MESH_LOAD_MAX_BYTES ? MESH_LOAD_MAX_BYTES : fileBytes;
    const int64_t budget = MESH_LOAD_BYTES_PER_FILE_BYTE * bytes + MESH_LOAD_BASE_BYTES;
    return budget < MESH_LOAD_MAX_BYTES ? budget : MESH_LOAD_MAX_BYTES;
}

int LoadQvx(MeshObject& mesh, const char* fileName, uint8_t keepBuildVertices) {
    // Cleared first, so every early return leaves the mesh empty.
    mesh.Clear(1);
    char found[NO_CASE_NAME_SIZE];
    if (!fileName || !GetNoCaseName4Input(fileName, found)) return 0;
    int64_t length = 0;
    File file(OpenRegularFile(found, MESH_FILE_MAX_BYTES, &length));
    if (!file) return 0;
    ByteReader in{file.get(), length};
    int32_t magic = 0;
    // Anything whose first four bytes are not the magic goes to the text reader; the handle is
    // closed first because ParseQvxText opens the file again from fileName.
    if (!in.I32(magic) || magic != QVX_MAGIC) {
        file.reset();
        return LoadText(mesh, fileName);
    }
    Cost cost;
    // The budget follows the length OpenRegularFile reported.
    cost.budget = MeshLoadBudget(length);
    const ReadResult r = ReadBinary(in, mesh, keepBuildVertices, cost);
    if (r == ReadResult::ReadError) return Fail(mesh, "# read error", fileName);
    if (r == ReadResult::MallocError) return Fail(mesh, "# malloc error", fileName);
    return 1;
}

// Writing ----------------------------------------------------------------

namespace {

struct ByteWriter {
    FILE* file;
    // Once a write comes up short, the && stops every later fwrite.
    bool ok = true;

    void Bytes(const uint8_t* b, size_t n) { ok = ok && std::fwrite(b, 1, n, file) == n; }
    void U32(uint32_t v) {
        // Lowest byte first, mirroring ByteReader::U32.
        const uint8_t b[4] = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
                              static_cast<uint8_t>(v >> 24)};
        Bytes(b, 4);
    }
    void F32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        U32(u);
    }
    void F64(double v) {
        uint64_t bits;
        std::memcpy(&bits, &v, 8);
        U32(static_cast<uint32_t>(bits));
        U32(static_cast<uint32_t>(bits >> 32));
    }
};

bool WriteQvx(const MeshObject& mesh, FILE* file) {
    ByteWriter out{file};
    // Only complete pairs are written, so the interleaved u, v read in ReadColoursAndUvs lines up.
    const int uvCount = mesh.uCoords.count < mesh.vCoords.count ? mesh.uCoords.count : mesh.vCoords.count;
    out.U32(static_cast<uint32_t>(QVX_MAGIC));
    out.F64(QVX_VERSION);
    // Counts go out as uint32 and are read back as I32, which gives the same bits.
    out.U32(static_cast<uint32_t>(mesh.frames.count));
    out.U32(static_cast<uint32_t>(mesh.colours.count));
    out.U32(static_cast<uint32_t>(uvCount));
    for (int i = 0; i < mesh.colours.count; ++i) out.U32(mesh.colours[i]);
    for (int i = 0; i < uvCount; ++i) {
        out.F32(mesh.uCoords[i]);
        out.F32(mesh.vCoords[i]);
    }
    // The loop stops once a write has failed.
    for (int f = 0; f < mesh.frames.count && out.ok; ++f) {
        const MeshFrame& frame = mesh.frames[f];
        out.U32(static_cast<uint32_t>(frame.packed.count));
        for (const float* field : {frame.quantOrigin, frame.quantScale})
            for (int a = 0; a < 3; ++a) out.F32(field[a]);
        for (int i = 0; i < frame.packed.count; ++i) {
            const PackedVertex& p = frame.packed[i];
            const uint8_t b[VERTEX_BYTES] = {p.x, p.y, p.z, p.normalIndex, p.colourIndex};
            out.Bytes(b, VERTEX_BYTES);
        }
    }
    // False when any write was short.
    return out.ok;
}

}  // namespace

int SaveQvx(const MeshObject& mesh, const char* fileName) {
    if (!fileName) return 0;
    const auto write = [&mesh](FILE* file) { return WriteQvx(mesh, file); };
    // Returns 1 only when ReplaceFileSafely reports success with WriteQvx's result.
    return ReplaceFileSafely(fileName, REPLACE_WHATEVER_IS_THERE, write) ? 1 : 0;
}
