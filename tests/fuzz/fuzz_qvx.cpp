// Loads arbitrary bytes as a .qvx mesh file (binary or text), builds its
// normals, render lists and bounds, saves it and loads the saved file: the
// reload must hold the same mesh.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "renderer/render_state.h"
#include "scene3d/mesh.h"
#include "scene3d/qvx_file.h"

namespace {

// A folder of this process in memory (the mesh writer syncs every file),
// removed when the process ends.
std::string processFolder;
void RemoveFolder() { std::filesystem::remove_all(processFolder); }
std::string Folder() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    processFolder = std::string(base) + "/qor-fuzz-qvx-" + std::to_string(getpid());
    mkdir(processFolder.c_str(), 0700);
    std::atexit(RemoveFolder);
    return processFolder + "/";
}

void Same(bool condition) {
    if (!condition) std::abort();
}

template <typename T>
bool SameList(const GrowArray<T>& a, const GrowArray<T>& b, int count) {
    return count <= a.count && count <= b.count &&
           (count == 0 || std::memcmp(a.data, b.data, sizeof(T) * static_cast<size_t>(count)) == 0);
}

void ExpectSameMesh(const MeshObject& a, const MeshObject& b) {
    Same(a.frames.count == b.frames.count && a.colours.count == b.colours.count);
    Same(SameList(a.colours, b.colours, a.colours.count));
    const int pairs = a.uCoords.count < a.vCoords.count ? a.uCoords.count : a.vCoords.count;
    Same(b.uCoords.count == pairs && SameList(a.uCoords, b.uCoords, pairs) && SameList(a.vCoords, b.vCoords, pairs));
    for (int f = 0; f < a.frames.count; ++f) {
        const MeshFrame &x = a.frames[f], &y = b.frames[f];
        Same(x.packed.count == y.packed.count);
        Same(std::memcmp(x.quantOrigin, y.quantOrigin, sizeof x.quantOrigin) == 0);
        Same(std::memcmp(x.quantScale, y.quantScale, sizeof x.quantScale) == 0);
        for (int k = 0; k < x.packed.count; ++k) {
            const PackedVertex &p = x.packed[k], &q = y.packed[k];
            Same(p.x == q.x && p.y == q.y && p.z == q.z && p.normalIndex == q.normalIndex &&
                 p.colourIndex == q.colourIndex);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = Folder();
    static const std::string input = folder + "input.qvx", saved = folder + "saved.qvx";
    FILE* file = std::fopen(input.c_str(), "wb");
    if (!file) return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    std::fflush(stdout);
    {
        MeshObjectX mesh;
        if (LoadQvx(mesh, input.c_str(), size > 0 && data[0] & 1)) {
            mesh.ComputeNormals(1, size > 1 && data[1] & 1, 1);
            mesh.BuildRenderLists();
            mesh.ComputeBounds();
            Same(SaveQvx(mesh, saved.c_str()) == 1);
            MeshObjectX reloaded;
            Same(LoadQvx(reloaded, saved.c_str(), 0) == 1);
            ExpectSameMesh(mesh, reloaded);
            reloaded.BuildRenderLists();
            reloaded.ComputeBounds();
        }
    }
    // Render objects are never released by their users; start afresh.
    FreeRenderObjects();
    return 0;
}
