// Every command that saves a file, that builds on the heap what a program
// asked for, or that talks to the network, with each of its heap requests
// refused in turn (support/refusal_sweep.h): none may end the program, each
// answers as on success or in its failure form, a saved file holds its old
// bytes or all its new ones, and the command works again afterwards. The
// loaders are in the table too, so that what was mended in them stays so.
//
// A row: a name, what it needs once (prepare) and in each child (setup),
// the command, how its result reads, and the files it saves. The state a
// row's lambdas share lives in the row's own record, made before the sweep
// and copied into each child by the fork. Texts the test hands a command
// are made before the command runs, so that only the command's own
// requests are counted.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/archive_builder.h"
#include "core/file_channels.h"
#include "core/ini.h"
#include "core/line_files.h"
#include "core/packrell.h"
#include "core/runtime.h"
#include "core/string_functions.h"
#include "game/menus.h"
#include "graphics/commands2d.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/picture_files.h"
#include "input_sound/sound_builder.h"
#include "input_sound/sound_commands.h"
#include "input_sound/sound_device.h"
#include "net/http_download.h"
#include "net/script_server.h"
#include "net/session_fixture.h"
#include "platform/desktop/emu_process_control.h"
#include "scene3d/commands3d.h"
#include "scene3d/spectrel3d.h"
#include "support/allocation_refusal.h"
#include "support/child_check.h"
#include "support/refusal_sweep.h"
#include "support/test_folder.h"

namespace {

using sessiontest::Str;
using sessiontest::Text;

// An INI file of two sections, CR LF as saves write it.
const std::string OLD_INI = "[s]\r\nk=old\r\nother=1\r\n[t]\r\nx=2\r\n";
// A line file of several lines, and the line a command puts into it.
const std::string OLD_LINES = "line zero\r\nline one, to be changed\r\nline two\r\nline three\r\n";
const std::string OLD_BYTES = "old bytes, which a save keeps or replaces whole";
// A square of two triangles and a single triangle, as text meshes.
const std::string SQUARE_QVX =
    "QVXA 1.0 0 1 255 0 0 4 0 0 1 0 2 0 3 0 1 4 -1 -1 0 1 -1 0 1 1 0 -1 1 0\n";
const std::string TRIANGLE_QVX = "QVXA 1.0 0 1 0 255 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0\n";

// Every name a command is handed is longer than any text a string type
// keeps in its own record (a std::string keeps 15 bytes, others up to 32 or
// so): a copy of a name or a path on the heap is then a request the sweep
// refuses. Some live in a folder, so that a path put together from a folder
// and a name is one too.
const std::string FOLDER = "a-folder-whose-name-is-longer-than-any-inline-text";
std::string InFolder(const std::string& name) { return FOLDER + "/" + name; }
const std::string SAVED_INI = "settings-saved-under-a-name-of-over-32-bytes.ini";
const std::string NEXT_INI = "settings-read-next-under-a-name-of-over-32-bytes.ini";
const std::string SAVED_LINES = InFolder("lines-saved-under-a-name-of-over-32-bytes.txt");
const std::string NEXT_LINES = "lines-read-next-under-a-name-of-over-32-bytes.txt";
const std::string SPRITE_BMP = InFolder("a-sprite-under-a-name-of-over-32-bytes.bmp");
const std::string ARCHIVE = "resources-of-the-sweep-under-a-long-name.prl";

void MakeFolder() { CHILD_CHECK(mkdir(FOLDER.c_str(), 0755) == 0 || errno == EEXIST); }

void Write(const std::string& name, const std::string& bytes) {
    if (name.find('/') != std::string::npos) MakeFolder();
    CHILD_CHECK(WriteSweepFile(name, bytes));
}

// The picture every sprite loader here reads: 12 x 12 pixels, as BMP bytes.
constexpr int SPRITE_SIDE = 12;

std::string SpriteBytes() {
    uint8_t bgr[SPRITE_SIDE * SPRITE_SIDE * 3];
    for (int i = 0; i < SPRITE_SIDE * SPRITE_SIDE * 3; ++i) bgr[i] = static_cast<uint8_t>(i * 7);
    const std::string folder = NewTestFolder("picture");
    const std::string path = folder + "/picture.bmp";
    SaveImageFile(path.c_str(), bgr, SPRITE_SIDE, SPRITE_SIDE, SPRITE_SIDE, SPRITE_SIDE, 0);
    std::string bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        for (int c; (c = std::fgetc(in)) != EOF;) bytes += static_cast<char>(c);
        std::fclose(in);
    }
    return bytes;
}

// An archive of members that are nowhere else, read by the resource holder.
void WriteArchive(const std::vector<std::pair<std::string, std::string>>& members) {
    std::vector<test_archive::Entry> entries;
    for (const auto& member : members) entries.push_back({member.first, test_archive::LzoMember(member.second)});
    const test_archive::Bytes bytes = test_archive::BuildArchive(entries);
    Write(ARCHIVE, std::string(bytes.begin(), bytes.end()));
    SelectPackedArchive(resourceArchive, ARCHIVE.c_str());
}

// In the row's process: a resource holder, and a folder of its own for what
// it extracts (the variable set, whatever the caller's environment says).
void PrepareArchive() {
    const std::string extracted = NewTestFolder("extracted");
    setenv("QOR_EXTRACT_DIR", extracted.c_str(), 1);
    if (!resourceArchive) resourceArchive = NewPackrellArchive();
}

std::string Read(const char* section, const char* key) {
    return Text(ReadIniValue(EngineString(section), EngineString(key)));
}

// Answers for a command whose result is a number: 1.0 on success, 0.0 in
// its failure form.
SweepAnswer FromFlag(double result) {
    if (result == 1.0) return Succeeded();
    if (result == 0.0) return FailedInItsForm();
    return Wrong("answered " + std::to_string(result));
}

// Answers for a text that is `good` on success and `failure` in the failure
// form.
SweepAnswer FromText(const std::string& text, const std::string& good, const std::string& failure) {
    if (text == good) return Succeeded();
    if (text == failure) return FailedInItsForm();
    return Wrong("read \"" + text + "\"");
}

// The 2D device on the stand-in, with the 3D device over it, as the engine's
// start-up makes them; sprite 3 holds a small picture.
void PrepareDevices() {
    auto* device = new OpenGLSpectrel();
    graphicsDevice = device;
    if (device->InitGraphics(nullptr, 320, 240, 16, 60, 0, 1) != 1) return;
    device3D = new Spectrel3D(device);
    device3D->ClearDepthBuffer();
    const std::string folder = NewTestFolder("sprite");
    const std::string picture = folder + "/sprite.bmp";
    CHILD_CHECK(WriteSweepFile(picture, SpriteBytes()));
    EngineString name(picture.c_str());
    LOADSPRITE(name, 3);
    for (int x = 0; x < 320; x += 8) DrawRect(x, x % 240, 8, 8, x * 997);
}

int TrianglesOf(int slot, int part) {
    const MeshObjectX& p = device3D->slots[slot].parts[part];
    return p.frames.count ? p.frames[0].triangles.count / 3 : 0;
}

// INI saves -------------------------------------------------------------------

// The table is loaded, changed and saved by the next open or the shutdown;
// the change itself (the text type's own requests) is not counted.
struct IniSave {
    EngineString saved{SAVED_INI.c_str()}, next{NEXT_INI.c_str()}, section{"s"}, key{"k"}, value{"new"};
    bool atShutdown = false;
};

SweepRow IniSaveRow(const char* name, bool atShutdown) {
    auto state = std::make_shared<IniSave>();
    state->atShutdown = atShutdown;
    SweepRow row;
    row.name = name;
    row.savedFiles = {SAVED_INI};
    row.setup = [] {
        Write(SAVED_INI, OLD_INI);
        Write(NEXT_INI, "[b]\r\nk=b\r\n");
    };
    row.command = [state] {
        OpenIniFile(state->saved);
        {
            UncountedAllocations change;
            WriteIniValue(state->section, state->key, state->value);
        }
        if (state->atShutdown)
            ShutdownIni();
        else
            OpenIniFile(state->next);
    };
    // The next file is loaded whole or not at all; after the shutdown there
    // is no table, and the saved file says it all.
    row.result = [state] {
        if (state->atShutdown) return Succeeded();
        return FromText(Read("b", "k"), "b", "NO_DATA");
    };
    return row;
}

// The game's settings: SaveSetting writes the key, saves and reloads.
// The game's settings file has the game's own short name.
struct GameSetting {
    EngineString config{"config.ini"};
};

SweepRow GameSettingRow() {
    auto state = std::make_shared<GameSetting>();
    SweepRow row;
    row.name = "GameSaveSetting";
    row.savedFiles = {"config.ini"};
    // The game makes the section, key and value it writes as texts, which
    // end the program by the text type's own rule when they find no memory.
    row.mayEndOnText = true;
    row.setup = [state] {
        Write("config.ini", "[config]\r\nplayercount=3\r\ndices=2\r\nbonuses=0\r\nfog=1\r\n");
        OpenIniFile(state->config);
    };
    row.command = [] { SaveSetting("playercount", 5); };
    // The setting saved and read back; or the old value (the save failed)
    // or none (the reload failed).
    row.result = [] {
        const std::string value = Read("config", "playercount");
        if (value == "5") return Succeeded();
        if (value == "3" || value == "NO_DATA") return FailedInItsForm();
        return Wrong("playercount reads \"" + value + "\"");
    };
    return row;
}

// Line files -------------------------------------------------------------------

// A line put into a.txt while b.txt is cached: the put switches to a.txt,
// and the read of b.txt switches back and so writes a.txt back. At exit the
// flush writes it back instead.
struct LineSave {
    EngineString a{SAVED_LINES.c_str()}, b{NEXT_LINES.c_str()}, text{"changed"}, out{"room for the answer"};
    bool atExit = false;
};

SweepRow LineSaveRow(const char* name, bool atExit) {
    auto state = std::make_shared<LineSave>();
    state->atExit = atExit;
    SweepRow row;
    row.name = name;
    row.savedFiles = {SAVED_LINES};
    row.mayEndOnText = !atExit;  // GetFileLine hands the line back
    row.setup = [state] {
        Write(SAVED_LINES, OLD_LINES);
        Write(NEXT_LINES, "b zero\r\n");
        GetFileLine(state->b, 0, state->out);
    };
    row.command = [state] {
        runtimeErrorNumber = 0;
        PutFileLine(state->a, 1, state->text);
        if (state->atExit)
            FlushLineFile();
        else
            GetFileLine(state->b, 0, state->out);
    };
    // A file that could not be loaded reads "NO_FILE" (run-time error 3 set).
    row.result = [state] {
        if (state->atExit) return Succeeded();
        return FromText(Text(state->out), "b zero", "NO_FILE");
    };
    return row;
}

// Objects and pictures -----------------------------------------------------------

const std::string SAVED_OBJECT = InFolder("an-object-saved-under-a-name-of-over-32-bytes.qvx");

struct ObjectSave {
    EngineString file{SAVED_OBJECT.c_str()};
};

SweepRow SaveObjectRow() {
    auto state = std::make_shared<ObjectSave>();
    SweepRow row;
    row.name = "SaveObjectCommand";
    row.savedFiles = {SAVED_OBJECT};
    row.prepare = [] {
        PrepareDevices();
        device3D->StartObject(20, 1);
        for (int i = 0; i < 4; ++i) device3D->AddObjectVertex(i & 1 ? 1 : -1, i & 2 ? 1 : -1, 0, 0, 0, 0xFF);
        device3D->FinishObject();
    };
    row.setup = [] { Write(SAVED_OBJECT, OLD_BYTES); };
    row.command = [state] { SaveObjectCommand(state->file, 20); };
    row.result = [] { return Succeeded(); };  // the saved file says it all
    return row;
}

struct PictureSave {
    EngineString file;
    bool screen = false;
    double saved = -1;
};

SweepRow PictureSaveRow(const char* name, const std::string& file, bool screen) {
    auto state = std::make_shared<PictureSave>();
    state->file = file.c_str();
    state->screen = screen;
    SweepRow row;
    row.name = name;
    row.savedFiles = {file};
    row.prepare = PrepareDevices;
    row.setup = [state] { Write(state->file.Chars(), OLD_BYTES); };
    row.command = [state] { state->saved = state->screen ? SaveScreen(state->file) : SaveSprite(state->file, 3); };
    row.result = [state] { return FromFlag(state->saved); };
    return row;
}

// An object built in code, with a normal shared by the vertices at one
// position: a square of two triangles, or, as a load without memory fails,
// an empty slot.
SweepRow BuildObjectRow() {
    SweepRow row;
    row.name = "FinishObject3D";
    row.prepare = PrepareDevices;
    row.setup = [] { SetNormalsMode3D(2); };
    // The vertices are given uncounted: the finish builds the object.
    row.command = [] {
        {
            UncountedAllocations vertices;
            StartObject3D(21);
            AddVertex3D(-1, -1, 0, 0, 0, 255);
            AddVertex3D(1, -1, 0, 1, 0, 255);
            AddVertex3D(-1, 1, 0, 0, 1, 255);
            AddVertex3D(1, 1, 0, 1, 1, 255);
        }
        FinishObject3D();
    };
    row.result = [] {
        const double triangles = TriangleCount(21);
        if (triangles == 0) return FailedInItsForm();
        if (triangles != 2) return Wrong(std::to_string(triangles) + " triangles");
        NumberArray face;
        FaceQuery(21, 0, 0, face);
        const double nz = *face.At(0, 8);
        if (nz != 1 && nz != -1) return Wrong("the first corner's normal has z " + std::to_string(nz));
        return Succeeded();
    };
    return row;
}

// Channels and folders ---------------------------------------------------------

// A line longer than a short text's room, written through an open channel.
struct ChannelWrite {
    EngineString file{InFolder("a-channel-under-a-name-of-over-32-bytes.txt").c_str()};
    EngineString line{"a line longer than any text kept without the heap"};
};

SweepRow ChannelRow() {
    auto state = std::make_shared<ChannelWrite>();
    SweepRow row;
    row.name = "WriteChannelLine";
    row.setup = [state] {
        MakeFolder();
        OpenChannel(1, state->file, 0);
    };
    row.command = [state] { WriteChannelLine(1, state->line); };
    // Written in place: a failed write ends the program (error 3), which the
    // sweep catches; the bytes are the channel's own business.
    row.result = [] { return Succeeded(); };
    return row;
}

// Folders, channels and texts handed back ---------------------------------------------

// The listing of a folder of one folder and one file (besides "." and ".."):
// whole, or none of it (0) as a folder that cannot be opened. A refused name
// or array of names ends the program by its own rule.
struct Listing {
    EngineString pattern{"*.ini"};
    StringArray out;
    double answer = -1;
};

SweepRow ListDirectoryRow() {
    auto state = std::make_shared<Listing>();
    SweepRow row;
    row.name = "ListDirectory";
    row.mayEndOnText = true;
    row.mayEndOnArray = true;
    row.setup = [] {
        Write(InFolder("a-file-in-the-folder.txt"), "x");
        Write(SAVED_INI, OLD_INI);
    };
    row.command = [state] { state->answer = ListDirectory(state->pattern, state->out); };
    row.result = [state] {
        if (state->answer == 0 && state->out.size0 == 0) return FailedInItsForm();
        if (state->answer != 1 + 65536 * 3 || state->out.size0 != 4)
            return Wrong("answered " + std::to_string(state->answer) + " with " + std::to_string(state->out.size0) +
                         " names");
        if (Text(*state->out.At(3)) != SAVED_INI) return Wrong("the file listed is " + Text(*state->out.At(3)));
        return Succeeded();
    };
    return row;
}

// A text of three long fields: all three, or none (0) as the empty text.
struct Split {
    EngineString text{"the-first-field-longer-than-32-bytes|the-second-field-longer-than-32|the-third"};
    EngineString delimiters{"|"};
    StringArray fields;
    double answer = -1;
};

SweepRow SplitStringRow() {
    auto state = std::make_shared<Split>();
    SweepRow row;
    row.name = "SplitString";
    row.mayEndOnText = true;  // the copy of the text, and the fields
    row.mayEndOnArray = true;
    row.command = [state] { state->answer = SplitString(state->text, state->fields, state->delimiters); };
    row.result = [state] {
        if (state->answer == 0 && state->fields.size0 == 0) return FailedInItsForm();
        if (state->answer != 3 || state->fields.size0 != 3 || Text(*state->fields.At(2)) != "the-third")
            return Wrong("answered " + std::to_string(state->answer));
        return Succeeded();
    };
    return row;
}

// A number written as a line through an open channel: no text is made, so
// nothing ends the program; the bytes are the channel's own business.
struct NumberLine {
    EngineString file{InFolder("numbers-written-under-a-name-of-over-32-bytes.txt").c_str()};
};

SweepRow ChannelNumberRow() {
    auto state = std::make_shared<NumberLine>();
    SweepRow row;
    row.name = "WriteChannelLineNumber";
    row.setup = [state] {
        MakeFolder();
        OpenChannel(2, state->file, 0);
    };
    row.command = [] { WriteChannelLineNumber(2, -1234.5678); };
    row.result = [] { return Succeeded(); };
    return row;
}

// Opened for reading under a name in another letter case: 1, or 0 as a file
// that cannot be read.
struct ChannelOpen {
    EngineString name{InFolder("A-CHANNEL-READ-UNDER-A-NAME-OF-OVER-32-BYTES.TXT").c_str()};
    double opened = -1;
};

SweepRow OpenChannelRow() {
    auto state = std::make_shared<ChannelOpen>();
    SweepRow row;
    row.name = "OpenChannel";
    row.setup = [] { Write(InFolder("a-channel-read-under-a-name-of-over-32-bytes.txt"), OLD_LINES); };
    row.command = [state] { state->opened = OpenChannel(3, state->name, 1); };
    row.result = [state] {
        const SweepAnswer answer = FromFlag(state->opened);
        if (answer.kind == SweepAnswer::SUCCEEDED && fileChannels[3].size != static_cast<int>(OLD_LINES.size()))
            return Wrong("the channel's size is " + std::to_string(fileChannels[3].size));
        return answer;
    };
    return row;
}

// The file queries, under a name in another letter case: what they answer
// for the file, or as for a file not found.
struct FileQuery {
    EngineString name{InFolder("A-FILE-ASKED-ABOUT-UNDER-A-NAME-OF-OVER-32.BIN").c_str()};
    bool size = false;
    double answer = -1;
};

SweepRow FileQueryRow(const char* name, bool size) {
    auto state = std::make_shared<FileQuery>();
    state->size = size;
    SweepRow row;
    row.name = name;
    row.setup = [] { Write(InFolder("a-file-asked-about-under-a-name-of-over-32.bin"), OLD_BYTES); };
    row.command = [state] { state->answer = state->size ? GetFileSize(state->name) : FileExists(state->name); };
    row.result = [state] {
        const double whole = state->size ? static_cast<double>(OLD_BYTES.size()) : 1.0;
        if (state->answer == whole) return Succeeded();
        if (state->answer == 0) return FailedInItsForm();
        return Wrong("answered " + std::to_string(state->answer));
    };
    return row;
}

// A copy into a folder: the copy whole, or no copy at all.
struct Copy {
    EngineString source{"a-file-copied-under-a-name-of-over-32-bytes.bin"};
    EngineString destination{InFolder("the-copy-made-under-a-name-of-over-32-bytes.bin").c_str()};
};

SweepRow CopyFileRow() {
    auto state = std::make_shared<Copy>();
    SweepRow row;
    row.name = "CopyFile";
    row.savedFiles = {state->destination.Chars()};
    row.setup = [state] {
        MakeFolder();
        Write(state->source.Chars(), std::string(10000, 'c') + OLD_BYTES);
    };
    row.command = [state] { CopyFile(state->source, state->destination); };
    row.result = [] { return Succeeded(); };  // the copy says it all
    return row;
}

// The folder where it stands, at a short path and at one deeper than the
// system names at once: the command goes down to it, asks, and comes back,
// so that the sweep's own look at the folder stays where it was.
struct CurrentDirectory {
    std::vector<std::string> parts;
    std::string expected;
    EngineString answer;
};

SweepRow CurrentDirectoryRow(const char* name, int depth) {
    auto state = std::make_shared<CurrentDirectory>();
    for (int i = 0; i < depth; ++i) state->parts.emplace_back(200, static_cast<char>('a' + i));
    SweepRow row;
    row.name = name;
    row.setup = [state] {
        char cwd[PATH_MAX];
        state->expected = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : "";
        for (const std::string& part : state->parts) {
            CHILD_CHECK(mkdir(part.c_str(), 0755) == 0 && chdir(part.c_str()) == 0);
            state->expected += part + "/";
        }
        for (size_t i = 0; i < state->parts.size(); ++i) CHILD_CHECK(chdir("..") == 0);
    };
    row.command = [state] {
        for (const std::string& part : state->parts) CHILD_CHECK(chdir(part.c_str()) == 0);
        state->answer = GetCurrentDirectory();
        for (size_t i = 0; i < state->parts.size(); ++i) CHILD_CHECK(chdir("..") == 0);
    };
    row.result = [state] { return FromText(Text(state->answer), state->expected, ""); };
    return row;
}

// The network -----------------------------------------------------------------------

struct Addresses {
    EngineString answer;
};

SweepRow LocalAddressesRow() {
    auto state = std::make_shared<Addresses>();
    SweepRow row;
    row.name = "ListLocalAddresses";
    row.prepare = [] { networkSession = NewNetworkSession(); };
    row.command = [state] { state->answer = ListLocalAddresses(); };
    row.result = [state] {
        const std::string list = Text(state->answer);
        if (list.empty()) return FailedInItsForm();
        if (list.find("127.0.0.1:0") == std::string::npos) return Wrong("listed \"" + list + "\"");
        return Succeeded();
    };
    return row;
}

// A download from a server on the loopback: each run has a server of its own
// in the row's process, which sends the page and closes in order.
struct Download {
    std::unique_ptr<httptest::ScriptServer> servers[2];
    int ports[2] = {0, 0};
    int run = 0;
    EngineString server{"127.0.0.1"}, path{"/page.txt"};
    EngineString file{InFolder("a-page-downloaded-under-a-long-name.txt").c_str()};
    double stored = -1;
};

SweepRow DownloadRow() {
    auto state = std::make_shared<Download>();
    SweepRow row;
    row.name = "DownloadFile";
    row.savedFiles = {state->file.Chars()};
    row.beforeChild = [state] {
        for (int i = 0; i < 2; ++i) {
            state->servers[i] = std::make_unique<httptest::ScriptServer>(std::vector<httptest::Step>{
                httptest::Send("HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\nthe new page, all of it")});
            state->ports[i] = state->servers[i]->Port();
        }
    };
    row.afterChild = [state] {
        for (auto& server : state->servers) server.reset();
    };
    row.setup = [state] { Write(state->file.Chars(), OLD_BYTES); };
    row.command = [state] {
        state->stored = DownloadFile(state->server, state->path, state->ports[state->run & 1], state->file);
        ++state->run;
    };
    row.result = [state] { return FromFlag(state->stored); };
    return row;
}

// A download from a port nobody listens on: it fails, and the file keeps its
// old bytes, whatever is refused.
struct NoServer {
    EngineString server{"127.0.0.1"}, path{"/page.txt"};
    EngineString file{InFolder("a-page-never-downloaded-under-a-long-name.txt").c_str()};
    int port = 0;
    double stored = -1;
};

SweepRow DownloadWithoutServerRow() {
    auto state = std::make_shared<NoServer>();
    SweepRow row;
    row.name = "DownloadFileWithoutAServer";
    row.savedFiles = {state->file.Chars()};
    row.prepare = [state] { state->port = sessiontest::FreePort(); };
    row.setup = [state] { Write(state->file.Chars(), OLD_BYTES); };
    row.command = [state] { state->stored = DownloadFile(state->server, state->path, state->port, state->file); };
    // Failing is what it does with memory too.
    row.result = [state] {
        if (state->stored == 0.0) return Succeeded();
        return Wrong("answered " + std::to_string(state->stored));
    };
    return row;
}

// True once the peer's connection has been closed by the other end.
bool ClosedByHost(int fd) {
    pollfd entry = {fd, POLLIN, 0};
    char chunk[4096];
    while (poll(&entry, 1, 0) > 0) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n <= 0) return n == 0 || (errno != EAGAIN && errno != EINTR);
    }
    return false;
}

// What a session waits for under a refusal may never come (the request
// that would have carried it was refused): the commands' own waits, and the
// test's, end sooner then, so that the children that lose something do not
// each wait the whole budget. What comes later is answered in its failure
// form, which a refused run may give. Without a refusal the waits are the
// session's and the session tests' own.
constexpr int REFUSED_WAIT_MS = 100;

void SetWaitBudget() {
    networkSession->waitBudgetMs = AllocationRefusalRefuses() ? REFUSED_WAIT_MS : NET_WAIT_BUDGET_MS;
}

// How long the test waits for what the session sends.
int WaitMs() { return AllocationRefusalRefuses() ? REFUSED_WAIT_MS : rawpeer::WAIT_MS; }

// Waits, as the session tests do, for a round after which the condition
// holds or the network thread is gone.
template <class Condition>
void AfterRounds(Condition condition) {
    sessiontest::AfterRounds(condition, WaitMs());
}

// A session hosted here, joined by a stand-in console on the loopback that
// sends the host's player one text.
struct Hosting {
    EngineString port, hostName{"Host"}, hostId{"101"};
    int portNumber = 0;
    rawpeer::Peer guests[2];
    int run = 0;
    double hosted = -1;
    std::string id, received;
};

SweepRow SessionHostRow() {
    auto state = std::make_shared<Hosting>();
    SweepRow row;
    row.name = "SessionHostedWithAMessage";
    row.mayEndOnText = true;  // CreateLocalPlayer and ReceiveMessage hand texts back
    row.prepare = [] { networkSession = NewNetworkSession(); };
    row.setup = [state] {
        state->portNumber = sessiontest::FreePort();
        state->port = Str(std::to_string(state->portNumber));
    };
    row.command = [state] {
        const int run = state->run++;
        state->id.clear();
        state->received.clear();
        SetWaitBudget();
        state->hosted = HostSession(state->port);
        if (state->hosted != 1.0) return;
        const EngineString id = CreateLocalPlayer(state->hostName);
        rawpeer::Peer& guest = state->guests[run & 1];
        {
            // The host takes a text only from a player it has given an id.
            UncountedAllocations standIn;
            state->id = Text(id);
            rawpeer::Received answer;
            if (!guest.Connect(state->portNumber) || !guest.Send(rawpeer::Announce("Guest")) ||
                !guest.NextOfType(2, answer, WaitMs()))
                return;
            guest.Send(rawpeer::Message(3, 5, 101, answer.destination, rawpeer::TextPayload("hello")));
        }
        EngineString text;
        AfterRounds([&] {
            text = ReceiveMessage(state->hostId);
            return text.Length() > 0 || ClosedByHost(guest.fd());
        });
        UncountedAllocations standIn;
        state->received = Text(text);
    };
    row.result = [state] {
        if (state->hosted == 0.0 || state->id == "-1") return FailedInItsForm();
        if (state->hosted != 1.0 || state->id != "101") return Wrong("hosted " + state->id);
        return FromText(state->received, "hello", "");
    };
    return row;
}

// A host in a process of its own, forked from the row's process before it
// has anything of the network: it hosts, makes its player and serves until
// the row's process ends. Its port, or 0.
int StartHostProcess() {
    int channel[2];
    if (pipe(channel) != 0) return 0;
    const pid_t host = fork();
    if (host == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(channel[0]);
        networkSession = NewNetworkSession();
        int port = 0;
        for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
            const int candidate = sessiontest::FreePort();
            if (HostSession(Str(std::to_string(candidate))) == 1.0) port = candidate;
        }
        CreateLocalPlayer(Str("Host"));
        if (write(channel[1], &port, sizeof port) != sizeof port) _exit(1);
        for (;;) pause();
    }
    close(channel[1]);
    int port = 0;
    if (host < 0 || read(channel[0], &port, sizeof port) != sizeof port) port = 0;
    close(channel[0]);
    return port;
}

// A session joined here, on a host in another process: two players of this
// console, and a text from one to the other through the host.
struct Joining {
    EngineString host{"127.0.0.1"}, port, ann{"Ann"}, ben{"Ben"}, text{"hello"};
    double joined = -1, sent = -1;
    std::string annId, benId, received;
};

SweepRow SessionJoinRow() {
    auto state = std::make_shared<Joining>();
    SweepRow row;
    row.name = "SessionJoinedWithAMessage";
    row.mayEndOnText = true;  // CreateLocalPlayer and ReceiveMessage hand texts back
    row.prepare = [state] {
        state->port = Str(std::to_string(StartHostProcess()));
        networkSession = NewNetworkSession();
    };
    row.command = [state] {
        state->annId.clear();
        state->benId.clear();
        state->received.clear();
        state->sent = -1;
        SetWaitBudget();
        state->joined = JoinSession(state->host, state->port);
        if (state->joined != 1.0) return;
        const EngineString ann = CreateLocalPlayer(state->ann);
        const EngineString ben = CreateLocalPlayer(state->ben);
        {
            UncountedAllocations standIn;
            state->annId = Text(ann);
            state->benId = Text(ben);
        }
        if (state->annId == "-1" || state->benId == "-1") return;
        state->sent = SendTextMessage(ann, ben, state->text);
        if (state->sent != 1.0) return;
        EngineString text;
        AfterRounds([&] { return (text = ReceiveMessage(ben)).Length() > 0; });
        UncountedAllocations standIn;
        state->received = Text(text);
    };
    row.result = [state] {
        if (state->joined == 0.0 || state->annId == "-1" || state->benId == "-1" || state->sent == 0.0)
            return FailedInItsForm();
        if (state->joined != 1.0 || state->sent != 1.0) return Wrong("joined or sent neither 1 nor 0");
        return FromText(state->received, "hello", "");
    };
    return row;
}

// Loaders ---------------------------------------------------------------------------

struct IniLoad {
    EngineString file{InFolder("settings-loaded-under-a-name-of-over-32-bytes.ini").c_str()};
};

SweepRow IniLoadRow() {
    auto state = std::make_shared<IniLoad>();
    SweepRow row;
    row.name = "OpenIniFile";
    row.setup = [state] {
        std::string text;
        for (int s = 0; s < 4; ++s) {
            text += "[section" + std::to_string(s) + "]\r\n";
            for (int k = 0; k < 3; ++k) text += "key" + std::to_string(k) + "=value" + std::to_string(s * 3 + k) + "\r\n";
        }
        Write(state->file.Chars(), text);
    };
    row.command = [state] { OpenIniFile(state->file); };
    // The whole table, or none of it: an empty table under the name.
    row.result = [] {
        int found = 0;
        for (int s = 0; s < 4; ++s)
            for (int k = 0; k < 3; ++k) {
                const std::string section = "section" + std::to_string(s), key = "key" + std::to_string(k);
                found += Read(section.c_str(), key.c_str()) == "value" + std::to_string(s * 3 + k);
            }
        if (found == 12) return Succeeded();
        if (found == 0 && iniFile.sections.count == 0) return FailedInItsForm();
        return Wrong(std::to_string(found) + " of 12 values read");
    };
    return row;
}

// Two line files read in turn, so that each run loads both.
struct LineLoad {
    EngineString x{InFolder("lines-loaded-under-a-name-of-over-32-bytes.txt").c_str()};
    EngineString l{"more-lines-loaded-under-a-name-of-over-32-bytes.txt"};
    EngineString outX{"room for the answer"}, outL{"room for the answer"};
};

SweepRow LineLoadRow() {
    auto state = std::make_shared<LineLoad>();
    SweepRow row;
    row.name = "GetFileLine";
    row.mayEndOnText = true;  // the line is handed back
    row.setup = [state] {
        Write(state->x.Chars(), "x zero\r\n");
        Write(state->l.Chars(), OLD_LINES);
        GetFileLine(state->l, 0, state->outL);
    };
    row.command = [state] {
        runtimeErrorNumber = 0;
        GetFileLine(state->x, 0, state->outX);
        GetFileLine(state->l, 2, state->outL);
    };
    row.result = [state] {
        const SweepAnswer x = FromText(Text(state->outX), "x zero", "NO_FILE");
        const SweepAnswer l = FromText(Text(state->outL), "line two", "NO_FILE");
        if (x.kind == SweepAnswer::WRONG) return x;
        if (l.kind == SweepAnswer::WRONG) return l;
        return x.kind == SweepAnswer::SUCCEEDED && l.kind == SweepAnswer::SUCCEEDED ? Succeeded()
                                                                                     : FailedInItsForm();
    };
    return row;
}

// A scene names its meshes beside itself.
const std::string SQUARE_NAME = "a-square-mesh-under-a-name-of-over-32-bytes.qvx";
const std::string TRIANGLE_FILE = "a-triangle-mesh-under-a-name-of-over-32-bytes.qvx";
const std::string SCENE_FILE = InFolder("a-scene-of-two-meshes-under-a-long-name.txt");

// A mesh or a scene loaded by the command into a slot that holds a square.
struct ObjectLoad {
    EngineString name;
    std::string given;
};

SweepRow ObjectLoadRow(const char* rowName, const char* file, bool scene) {
    auto state = std::make_shared<ObjectLoad>();
    state->given = file;
    SweepRow row;
    row.name = rowName;
    row.prepare = PrepareDevices;
    row.setup = [state] {
        Write(InFolder(SQUARE_NAME), SQUARE_QVX);
        Write(InFolder(TRIANGLE_FILE), TRIANGLE_QVX);
        Write(TRIANGLE_FILE, TRIANGLE_QVX);
        Write(SCENE_FILE, ";QVW\n[objects]\ncount=2\n1=" + SQUARE_NAME + "\n2=" + TRIANGLE_FILE + "\n");
        device3D->StartObject(22, 1);
        for (int i = 0; i < 4; ++i) device3D->AddObjectVertex(i & 1 ? 1 : -1, i & 2 ? 1 : -1, 0, 0, 0, 0xFF);
        device3D->FinishObject();
    };
    // The name is resolved in place: each run starts from the name given.
    row.command = [state] {
        {
            UncountedAllocations name;
            state->name = state->given.c_str();
        }
        LoadObjectCommand(state->name, 22);
    };
    if (scene) {
        // Each part holds its mesh or nothing of it; without the table, no part.
        row.result = [] {
            const ObjectSlot& slot = device3D->slots[22];
            if (slot.multiPart != 1) return FailedInItsForm();
            if (slot.parts.count == 0) return FailedInItsForm();
            if (slot.parts.count != 2) return Wrong(std::to_string(slot.parts.count) + " parts");
            const int a = TrianglesOf(22, 0), b = TrianglesOf(22, 1);
            if (a == 2 && b == 1) return Succeeded();
            if ((a == 2 || a == 0) && (b == 1 || b == 0)) return FailedInItsForm();
            return Wrong("parts of " + std::to_string(a) + " and " + std::to_string(b) + " triangles");
        };
    } else {
        // The triangle; or the square left as it was (the name found no
        // memory), or a part without triangles (the mesh found none).
        row.result = [] {
            const ObjectSlot& slot = device3D->slots[22];
            if (slot.parts.count != 1) return Wrong(std::to_string(slot.parts.count) + " parts");
            const int triangles = TrianglesOf(22, 0);
            if (triangles == 1) return Succeeded();
            if (triangles == 2 || triangles == 0) return FailedInItsForm();
            return Wrong(std::to_string(triangles) + " triangles");
        };
    }
    return row;
}

// A sprite loaded by LOADSPRITE or LoadAnimSprite: 12 pixels wide, or not
// loaded at all (the slot empty, the frame size as it was), as for a file
// that is missing. LOADSPRITE writes the resolved path back into the name:
// each run starts from the name given.
struct SpriteLoad {
    std::string given;
    EngineString name;
    bool animated = false;
};

constexpr int LOADED_SLOT = 5;

SweepRow SpriteLoadRow(const char* rowName, const std::string& file, bool animated, bool inArchive) {
    auto state = std::make_shared<SpriteLoad>();
    state->given = file;
    state->animated = animated;
    SweepRow row;
    row.name = rowName;
    row.prepare = [inArchive] {
        PrepareDevices();
        if (inArchive) PrepareArchive();
    };
    row.setup = [file, inArchive] {
        if (inArchive)
            WriteArchive({{file, SpriteBytes()}});
        else
            Write(file, SpriteBytes());
        graphicsDevice->FreeSprite(LOADED_SLOT);
        graphicsDevice->SetAnimFrameSize(LOADED_SLOT, 2, 2);
    };
    row.command = [state] {
        {
            // A name with no room to spare, as one read from a settings
            // file: the path it resolves to needs memory of its own.
            UncountedAllocations name;
            state->name.AssignCStringExact(state->given.c_str());
        }
        if (state->animated)
            LoadAnimSprite(state->name, LOADED_SLOT, 3, 4);
        else
            LOADSPRITE(state->name, LOADED_SLOT);
    };
    row.result = [state] {
        const int width = graphicsDevice->images[LOADED_SLOT].width;
        const int frame = graphicsDevice->imageInfo[LOADED_SLOT].frameWidth;
        if (width == 0 && frame == 2) return FailedInItsForm();
        if (width != SPRITE_SIDE || frame != (state->animated ? 3 : 2))
            return Wrong("width " + std::to_string(width) + ", frame width " + std::to_string(frame));
        return Succeeded();
    };
    return row;
}

// The background picture: drawn, or screen 0 empty as for a missing file.
struct Background {
    std::string given = InFolder("a-background-under-a-name-of-over-32-bytes.bmp");
    EngineString name;
};

SweepRow LoadbmpRow() {
    auto state = std::make_shared<Background>();
    SweepRow row;
    row.name = "Loadbmp";
    row.prepare = PrepareDevices;
    row.setup = [state] { Write(state->given, SpriteBytes()); };
    row.command = [state] {
        {
            UncountedAllocations name;
            state->name = state->given.c_str();
        }
        Loadbmp(state->name);
    };
    row.result = [] {
        const int width = graphicsDevice->screens[0].width;
        if (width == SPRITE_SIDE) return Succeeded();
        if (width == 0) return FailedInItsForm();
        return Wrong("a background " + std::to_string(width) + " wide");
    };
    return row;
}

// A sound loaded into a slot: 1, or 0 as a file that cannot be read. The
// sound device is made in each child, on the driver that plays nothing.
struct SoundLoad {
    std::string given;
    EngineString name;
    double loaded = -1;
};

SweepRow LoadSoundRow(const char* rowName, const std::string& file, bool inArchive) {
    auto state = std::make_shared<SoundLoad>();
    state->given = file;
    SweepRow row;
    row.name = rowName;
    row.prepare = [inArchive] {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        if (inArchive) PrepareArchive();
    };
    row.setup = [state, inArchive] {
        const std::string sound = wav::Pcm(1, 22050, 16, 2000);
        if (inArchive)
            WriteArchive({{state->given, sound}});
        else
            Write(state->given, sound);
        soundDevice = new SoundDevice();
        soundSlots = new SoundSlot[SOUND_SLOT_COUNT];
    };
    row.command = [state] {
        {
            // A name with no room to spare, as one read from a settings
            // file: the path it resolves to needs memory of its own.
            UncountedAllocations name;
            state->name.AssignCStringExact(state->given.c_str());
        }
        state->loaded = LoadSound(state->name, 7, 0);
    };
    row.result = [state] { return FromFlag(state->loaded); };
    return row;
}

// Items of the resource archive read as tables and lines, changed and saved.
// A table or lines read from a member are saved as a plain file, whole; one
// that could not be read (the member's extraction or the table refused) is
// never saved, and the member stays what later reads see: no plain file.
struct MemberSave {
    EngineString name, next{NEXT_INI.c_str()}, section{"s"}, key{"k"}, value{"new"};
    EngineString line{"changed"};
    bool lines = false;
};

SweepRow MemberSaveRow(const char* rowName, const std::string& member, bool lines) {
    auto state = std::make_shared<MemberSave>();
    state->name = member.c_str();
    state->lines = lines;
    SweepRow row;
    row.name = rowName;
    row.savedFiles = {member};
    row.prepare = PrepareArchive;
    row.setup = [member, lines] {
        WriteArchive({{member, lines ? OLD_LINES : OLD_INI}});
        Write(NEXT_INI, "[b]\r\nk=b\r\n");
    };
    row.command = [state] {
        if (state->lines) {
            PutFileLine(state->name, 1, state->line);
            FlushLineFile();
            return;
        }
        OpenIniFile(state->name);
        {
            UncountedAllocations change;
            WriteIniValue(state->section, state->key, state->value);
        }
        OpenIniFile(state->next);
    };
    row.result = [] { return Succeeded(); };  // the plain file, or its absence, says it all
    return row;
}

// The table -------------------------------------------------------------------------

std::vector<SweepRow> Table() {
    return {
        IniSaveRow("IniSavedByTheNextOpen", false),
        IniSaveRow("IniSavedAtShutdown", true),
        GameSettingRow(),
        LineSaveRow("LineFileSavedBySwitching", false),
        LineSaveRow("LineFileSavedByTheFlush", true),
        SaveObjectRow(),
        PictureSaveRow("SaveSpriteBmp", "a-sprite-saved-under-a-name-of-over-32-bytes.bmp", false),
        PictureSaveRow("SaveSpritePng", InFolder("a-sprite-saved-under-a-name-of-over-32-bytes.png"), false),
        PictureSaveRow("SaveScreenBmp", InFolder("the-screen-saved-under-a-name-of-over-32-bytes.bmp"), true),
        PictureSaveRow("SaveScreenPng", "the-screen-saved-under-a-name-of-over-32-bytes.png", true),
        BuildObjectRow(),
        ChannelRow(),
        ChannelNumberRow(),
        OpenChannelRow(),
        FileQueryRow("FileExists", false),
        FileQueryRow("GetFileSize", true),
        CopyFileRow(),
        ListDirectoryRow(),
        SplitStringRow(),
        CurrentDirectoryRow("GetCurrentDirectory", 0),
        CurrentDirectoryRow("GetCurrentDirectoryDeeperThanPathMax", 25),
        LocalAddressesRow(),
        DownloadRow(),
        DownloadWithoutServerRow(),
        SessionHostRow(),
        SessionJoinRow(),
        IniLoadRow(),
        LineLoadRow(),
        ObjectLoadRow("LoadObjectCommandMesh", TRIANGLE_FILE.c_str(), false),
        ObjectLoadRow("LoadObjectCommandScene", SCENE_FILE.c_str(), true),
        SpriteLoadRow("LOADSPRITE", SPRITE_BMP, false, false),
        SpriteLoadRow("LoadAnimSprite", SPRITE_BMP, true, false),
        SpriteLoadRow("LOADSPRITEFromTheArchive", "a-sprite-kept-in-the-archive-alone.bmp", false, true),
        LoadbmpRow(),
        LoadSoundRow("LoadSound", InFolder("a-sound-under-a-name-of-over-32-bytes.wav"), false),
        LoadSoundRow("LoadSoundFromTheArchive", "a-sound-kept-in-the-archive-alone.wav", true),
        MemberSaveRow("IniOfTheArchiveSaved", "settings-kept-in-the-archive-alone.ini", false),
        MemberSaveRow("LineFileOfTheArchiveSaved", "lines-kept-in-the-archive-alone.txt", true),
    };
}

class OutOfMemorySweep : public ::testing::TestWithParam<SweepRow> {};

TEST_P(OutOfMemorySweep, NoRefusedRequestEndsTheProgramOrCostsAFile) {
    // Thousands of saves need not wait for the disk: whether a file is whole
    // does not depend on it.
    EmuSetFileSync(false);
    const SweepReport report = RunSweep(GetParam());
    EmuSetFileSync(true);
    ASSERT_TRUE(report.passed) << report.text;
    std::printf("%s\n", report.text.c_str());
    // A row whose command asks for nothing that this build numbers (under
    // the sanitizers only operator new is: the line files ask malloc alone)
    // has refused nothing, so it has shown nothing.
    if (report.requests == 0)
        GTEST_SKIP() << GetParam().name << " makes no request this build can refuse"
                     << (RefusalCoversCRequests() ? "" : " (only operator new is refused here)");
}

INSTANTIATE_TEST_SUITE_P(Commands, OutOfMemorySweep, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<SweepRow>& info) { return info.param.name; });

}  // namespace
