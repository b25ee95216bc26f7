// Loading object slots from .qvx meshes and ";QVW" scenes, saving part 0.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/file_lookup.h"
#include "core/ini.h"
#include "core/packrell.h"
#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "platform/regular_file.h"
#include "scene3d/qvx_file.h"
#include "scene3d/scene_loading.h"
#include "scene3d/spectrel3d.h"

namespace {

const char SCENE_TAG[4] = {';', 'Q', 'V', 'W'};

bool StartsAsScene(const char* name) {
    char found[NO_CASE_NAME_SIZE];
    if (!name || !GetNoCaseName4Input(name, found)) return false;
    FILE* file = OpenRegularFile(found, INI_FILE_MAX_BYTES);
    if (!file) return false;
    char head[4];
    const bool read = std::fread(head, 1, 4, file) == 4;
    std::fclose(file);
    return read && std::memcmp(head, SCENE_TAG, 4) == 0;
}

// Scene counts: truncated and saturated, never below 0, at most `limit`.
int SceneCount(IniState& scene, const char* section, const char* key, int limit) {
    const int n = TruncateToInt(StringToNumber(SceneValue(scene, section, key)));
    return n < 0 ? 0 : n > limit ? limit : n;
}

int TextureNumber(IniState& scene, const std::string& key) {
    const int n = TruncateToInt(StringToNumber(SceneValue(scene, "objects", key.c_str())));
    return n > 0 ? n - 1 : n;
}

// The scene file's folder: up to and including its last slash or backslash.
std::string SceneFolder(const char* name) {
    const std::string path(name);
    const size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

// A part whose name is missing or does not resolve stays empty; it never
// reads the file of the entry before it.
void LoadScenePart(IniState& scene, const std::string& folder, int number, MeshObjectX& part) {
    const std::string key = std::to_string(number);
    const EngineString* name = FindSceneValue(scene, "objects", key.c_str());
    char path[PACKRELL_PATH_SIZE];
    if (name && ResolveResourceFile(resourceArchive, (folder + name->Chars()).c_str(), path, sizeof path))
        LoadQvx(part, path, 0);
    part.ta = TextureNumber(scene, key + "ta");
    part.tb = TextureNumber(scene, key + "tb");
    part.BuildRenderLists();
    part.ComputeBounds();
}

}  // namespace

const EngineString* FindSceneValue(IniState& scene, const char* section, const char* key) {
    for (int s = 0; s < scene.sections.count; ++s) {
        IniSection& found = scene.sections[s];
        if (strcasecmp(found.name.Chars(), section) != 0) continue;
        for (int e = 0; e < found.entries.count; ++e)
            if (strcasecmp(found.entries[e].key.Chars(), key) == 0) return &found.entries[e].value;
        return nullptr;  // only the first section of a name counts
    }
    return nullptr;
}

EngineString SceneValue(IniState& scene, const char* section, const char* key) {
    const EngineString* value = FindSceneValue(scene, section, key);
    return value ? EngineString(*value) : EngineString("NO_DATA");
}

// Parts are emptied, not destroyed: their render objects serve the next
// load or build of the slot.
void Spectrel3D::EmptySlot(ObjectSlot& slot) {
    for (int i = 0; i < slot.parts.count; ++i) {
        slot.parts[i].Clear(1);
        slot.parts[i].ta = slot.parts[i].tb = 0;
    }
    slot.parts.Empty();
    slot.multiPart = 0;
    slot.textureCount = 0;
}

bool Spectrel3D::ResizeParts(ObjectSlot& slot, int n) {
    if (n > slot.parts.capacity && !slot.parts.Rebuild(n)) return false;
    slot.parts.count = n;
    return true;
}

int Spectrel3D::LoadObject(const char* name, int slotNumber) {
    ObjectSlot* slot = Slot(slotNumber);
    if (!slot) return 0;
    EmptySlot(*slot);
    if (StartsAsScene(name)) return LoadScene(name, *slot, device2D ? device2D->transparentColor : 0);
    if (!ResizeParts(*slot, 1)) return 0;
    MeshObjectX& part = slot->parts[0];
    if (!LoadQvx(part, name, 0) || part.frames.count == 0 || part.frames[0].packed.count == 0) return 0;
    part.BuildRenderLists();
    part.ComputeBounds();
    return 1;
}

// The scene's texture pictures are not read: nothing keeps or binds them
// (a scene that names textures draws with the program's selection), so the
// count is all the device holds of them.
int Spectrel3D::LoadScene(const char* name, ObjectSlot& slot, int) {
    slot.multiPart = 1;
    IniState scene;
    EngineString path(name);
    LoadIniFile(scene, path);
    slot.textureCount = SceneCount(scene, "textures", "count", 0x7FFFFFFF);
    const std::string folder = SceneFolder(name);
    const int parts = SceneCount(scene, "objects", "count", MAX_SCENE_PARTS);
    if (!ResizeParts(slot, parts)) return 1;
    for (int i = 1; i <= parts; ++i) LoadScenePart(scene, folder, i, slot.parts[i - 1]);
    SaveIniFile(scene);
    return 1;
}

int Spectrel3D::SaveObject(const char* name, int slotNumber) {
    ObjectSlot* slot = Slot(slotNumber);
    if (!slot || slot->parts.count == 0) return 0;
    return SaveQvx(slot->parts[0], name);
}

void LoadObjectCommand(EngineString& name, double slot) {
    char* buffer = name.GetBuffer(NO_CASE_NAME_SIZE);
    if (!ResolveResourceFile(resourceArchive, buffer, buffer, NO_CASE_NAME_SIZE)) return;
    name.UpdateLength();
    if (device3D) device3D->LoadObject(name.Chars(), TruncateToInt(slot));
}
