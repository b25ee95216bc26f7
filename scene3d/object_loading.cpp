// Loading object slots from .qvx meshes and ";QVW" scenes, saving part 0.
#include <strings.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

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

// A part's keys: its number (at most 11 characters as an int), "ta" or "tb",
// and the terminator.
constexpr size_t PART_KEY_SIZE = 16;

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

// A scene's number: the value read as a number where it stands in the
// table (a missing one reads as "NO_DATA" would, 0).
double SceneNumber(IniState& scene, const char* section, const char* key) {
    const EngineString* value = FindSceneValue(scene, section, key);
    return value ? StringToNumber(*value) : 0;
}

// Scene counts: truncated and saturated, never below 0, at most `limit`.
int SceneCount(IniState& scene, const char* section, const char* key, int limit) {
    const int n = TruncateToInt(SceneNumber(scene, section, key));
    return n < 0 ? 0 : n > limit ? limit : n;
}

int TextureNumber(IniState& scene, const char* key) {
    const int n = TruncateToInt(SceneNumber(scene, "objects", key));
    return n > 0 ? n - 1 : n;
}

// The length of the scene file's folder: up to and including its last slash
// or backslash.
size_t SceneFolderLength(const char* name) {
    size_t length = 0;
    for (size_t i = 0; name[i]; ++i)
        if (name[i] == '/' || name[i] == '\\') length = i + 1;
    return length;
}

// The part's file: the scene's folder (the first `folderLength` bytes of
// `scene`) followed by the part's name, in a buffer of its own, or null when
// no memory holds it.
std::unique_ptr<char[]> PartPath(const char* scene, size_t folderLength, const char* name) {
    const size_t nameLength = std::strlen(name);
    std::unique_ptr<char[]> path(new (std::nothrow) char[folderLength + nameLength + 1]);
    if (!path) return path;
    std::memcpy(path.get(), scene, folderLength);
    std::memcpy(path.get() + folderLength, name, nameLength + 1);
    return path;
}

// A part whose name is missing or does not resolve stays empty; it never
// reads the file of the entry before it. A part whose file's path finds no
// memory stays empty as well, as one whose file cannot be read.
void LoadScenePart(IniState& scene, const char* sceneName, size_t folderLength, int number, MeshObjectX& part) {
    char key[PART_KEY_SIZE];
    std::snprintf(key, sizeof key, "%d", number);
    const EngineString* name = FindSceneValue(scene, "objects", key);
    if (name) {
        const std::unique_ptr<char[]> joined = PartPath(sceneName, folderLength, name->Chars());
        char path[PACKRELL_PATH_SIZE];
        if (joined && ResolveResourceFile(resourceArchive, joined.get(), path, sizeof path)) LoadQvx(part, path, 0);
    }
    std::snprintf(key, sizeof key, "%dta", number);
    part.ta = TextureNumber(scene, key);
    std::snprintf(key, sizeof key, "%dtb", number);
    part.tb = TextureNumber(scene, key);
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
//
// Memory that cannot be had fails the scene as a file that cannot be read
// (no parts), or a part as one whose mesh cannot be read; nothing here
// throws or ends the program.
int Spectrel3D::LoadScene(const char* name, ObjectSlot& slot, int) {
    slot.multiPart = 1;
    IniState scene;
    EngineString path;
    if (!path.TryAssignCStringExact(name)) return 1;
    LoadIniFile(scene, path);
    slot.textureCount = SceneCount(scene, "textures", "count", 0x7FFFFFFF);
    const size_t folderLength = SceneFolderLength(name);
    const int parts = SceneCount(scene, "objects", "count", MAX_SCENE_PARTS);
    if (!ResizeParts(slot, parts)) return 1;
    for (int i = 1; i <= parts; ++i) LoadScenePart(scene, name, folderLength, i, slot.parts[i - 1]);
    SaveIniFile(scene);
    return 1;
}

int Spectrel3D::SaveObject(const char* name, int slotNumber) {
    ObjectSlot* slot = Slot(slotNumber);
    if (!slot || slot->parts.count == 0) return 0;
    return SaveQvx(slot->parts[0], name);
}

// The name is resolved in a buffer of the stack and then given to `name`:
// growing the program's text to resolve it in place could find no memory,
// which fails the load as a name that does not resolve does.
void LoadObjectCommand(EngineString& name, double slot) {
    char path[NO_CASE_NAME_SIZE];
    if (!ResolveResourceFile(resourceArchive, name.Chars(), path, NO_CASE_NAME_SIZE)) return;
    if (!name.TryAssignCStringExact(path)) return;
    if (device3D) device3D->LoadObject(name.Chars(), TruncateToInt(slot));
}
