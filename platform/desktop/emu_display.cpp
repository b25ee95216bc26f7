// Desktop stand-in for the console's display: a presented frame is shown in
// an SDL2 window (320 x 240 at an integer scale) when a display is there, and
// can be written as PNG files for headless runs.
//
// Settings (environment, never the program's command line):
//   QOR_HEADLESS=1     no window even when a display is there
//   QOR_SCALE=n        window scale 1..8 (default 2)
//   QOR_DUMP_DIR=dir   write every presented frame as dir/frame_NNNNN.png (a
//                      relative dir from where the program was started; made
//                      when missing)
#include "platform/desktop/clock_stand_in.h"
#include "platform/desktop/emu_control.h"
#include "platform/desktop/emu_input_internal.h"
#include "platform/desktop/emu_internal.h"
#include "platform/desktop/stand_in_message.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <png.h>
#include <poll.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int W = EMU_FRAME_WIDTH;
constexpr int H = EMU_FRAME_HEIGHT;

// The frame buffer last shown. Like the console's display, the stand-in
// shows the buffer itself rather than a copy: the program draws into the
// other buffer until it shows that one, so nothing needs copying.
const uint16_t* presented;
int presentCount;
uint32_t presentedAddress;

enum class WindowMode { Undecided, Headless, Open };
WindowMode windowState = WindowMode::Undecided;
SDL_Window* window;
SDL_Renderer* renderer;
SDL_Texture* texture;

// A window destroyed from outside (xkill, a window manager's kill) or whose
// display connection broke: the program ends the normal way, as after a
// close, and nothing is drawn or reported for it any more.
bool windowGone;
XErrorHandler previousErrorHandler;
Window xWindow;
Display* xDisplay;

void LoseWindow() {
    if (windowGone) return;
    windowGone = true;
    emuInput.endRequested = true;
    StandInMessage("the window was destroyed; ending the program");
}

int OnXError(Display* display, XErrorEvent* error) {
    if (!windowGone && !(error->error_code == BadWindow && error->resourceid == xWindow))
        return previousErrorHandler ? previousErrorHandler(display, error) : 0;
    LoseWindow();
    return 0;
}

// Xlib would report the lost connection and end the process at once;
// returning from both lets the program end itself.
int OnXConnectionError(Display*) {
    LoseWindow();
    return 0;
}
void OnXConnectionLost(Display*, void*) { LoseWindow(); }

// On X the connection itself is watched: waking a thousand times a second
// must cost no more than the wait, where SDL would read the connection
// several times over on each wake. Events that a reply brought in while
// drawing wait at most `ms`.
bool WaitForEvent(int ms) {
    if (!xDisplay) return SDL_WaitEventTimeout(nullptr, ms) != 0;
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || XEventsQueued(xDisplay, QueuedAlready) > 0) return true;
    XFlush(xDisplay);
    pollfd connection{ConnectionNumber(xDisplay), POLLIN, 0};
    return poll(&connection, 1, ms) != 0;
}

void WatchForDestruction() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    xWindow = info.info.x11.window;
    xDisplay = info.info.x11.display;
    previousErrorHandler = XSetErrorHandler(OnXError);
    XSetIOErrorHandler(OnXConnectionError);
    XSetIOErrorExitHandler(info.info.x11.display, OnXConnectionLost, nullptr);
}

bool HeadlessAsked() {
    const char* h = std::getenv("QOR_HEADLESS");
    return h && *h && std::strcmp(h, "0") != 0;
}

bool NoDisplay() { return !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"); }

int Scale() {
    const char* s = std::getenv("QOR_SCALE");
    int scale = s ? std::atoi(s) : 2;
    return scale < 1 ? 1 : scale > 8 ? 8 : scale;
}

void OpenWindow() {
    windowState = WindowMode::Headless;
    // SDL (here, or the mixer's audio start later) would turn SIGINT and
    // SIGTERM into quit events, which a headless run never reads: keep the
    // ordinary signal behaviour so such a run can be stopped.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (HeadlessAsked()) return;
    if (NoDisplay()) {
        StandInMessage("no display, running headless (QOR_INPUT_SCRIPT drives it, "
                       "QOR_DUMP_DIR keeps its frames; see README)");
        return;
    }
    // Only a desktop display: left to itself SDL would go on to KMSDRM (a
    // real device of this machine) or an off-screen driver when X or Wayland
    // cannot be reached.
    if (!std::getenv("SDL_VIDEODRIVER"))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("DISPLAY") ? "x11" : "wayland");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        StandInMessage("no display (%s), running headless", SDL_GetError());
        return;
    }
    const int scale = Scale();
    window = SDL_CreateWindow("qor", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              W * scale, H * scale, 0);
    renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB565,
                                           SDL_TEXTUREACCESS_STREAMING, W, H)
                       : nullptr;
    if (!texture) {
        StandInMessage("cannot open a window (%s), running headless", SDL_GetError());
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        renderer = nullptr;
        window = nullptr;
        return;
    }
    windowState = WindowMode::Open;
    WatchForDestruction();
}

void ShowInWindow() {
    if (windowGone) return;
    SDL_UpdateTexture(texture, nullptr, presented, W * 2);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    EmuPumpWindowEvents();
}

// Written with the engine's own widening (low bits 0), so a dumped frame
// converts back to exactly the RGB565 pixels that were shown. A picture
// that could not be finished (no memory for the encoder, a full disk) is
// removed rather than left truncated, where it would pass for a frame; what
// was named is removed only when it is a regular file, never a device.
bool WritePng(const char* path) {
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    struct stat opened;
    const bool regular = fstat(fileno(f), &opened) == 0 && S_ISREG(opened.st_mode);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    static png_byte row[W * 3];
    volatile bool ok = false;
    if (info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, W, H, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < H; ++y) {
            for (int x = 0; x < W; ++x) {
                const uint16_t p = presented[y * W + x];
                row[x * 3 + 0] = static_cast<png_byte>((p >> 11) << 3);
                row[x * 3 + 1] = static_cast<png_byte>(((p >> 5) & 63) << 2);
                row[x * 3 + 2] = static_cast<png_byte>((p & 31) << 3);
            }
            png_write_row(png, row);
        }
        png_write_end(png, info);
        ok = true;
    }
    png_destroy_write_struct(&png, info ? &info : nullptr);
    const bool written = std::fclose(f) == 0 && ok;
    if (!written && regular) std::remove(path);
    return written;
}

// The dump folder as QOR_DUMP_DIR last named it, the path it leads to and
// whether that folder is there. It is looked at again only when the name
// changes, so a folder that cannot be made is said once, not at every frame.
struct DumpFolder {
    char named[PATH_MAX];
    char path[PATH_MAX];
    bool made;
} dumpFolder;

// `name` as a path from the folder the program was started in; false when it
// does not fit.
bool FromStartFolder(const char* name, char* path) {
    const char* start = EmuStartFolder();
    const int n = name[0] == '/' || !*start ? std::snprintf(path, PATH_MAX, "%s", name)
                                            : std::snprintf(path, PATH_MAX, "%s/%s", start, name);
    return n >= 0 && n < PATH_MAX;
}

bool FolderNotMade(const char* path, int why) {
    StandInMessage("cannot make the dump folder %s (%s); no frames are written", path, std::strerror(why));
    return false;
}

bool MakeFolder(const char* path) {
    if (mkdir(path, 0777) == 0) return true;
    const int why = errno;
    struct stat info;
    return (stat(path, &info) == 0 && S_ISDIR(info.st_mode)) || FolderNotMade(path, why);
}

void Dump() {
    bool made = false;
    const char* dir = EmuDumpFolder(&made);
    if (!made) return;
    char path[PATH_MAX];
    const int length = std::snprintf(path, sizeof path, "%s/frame_%05d.png", dir, presentCount);
    if (length < 0 || length >= PATH_MAX || !WritePng(path)) StandInMessage("cannot write %s", path);
}

}  // namespace

void EmuShowFrame(const uint16_t* frame) {
    presented = frame;
    const uint8_t* base = static_cast<const uint8_t*>(EmuPhysicalToHost(EMU_UPPER_PHYSICAL, 1));
    presentedAddress = base ? EMU_UPPER_PHYSICAL +
                                  static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(frame) - base)
                            : 0;
    ++presentCount;
    if (windowState == WindowMode::Undecided) OpenWindow();
    if (windowState == WindowMode::Open) ShowInWindow();
    Dump();
    EmuClockProgress();
    EmuInputOnFrame();
}

bool EmuDecideWindow() {
    if (windowState == WindowMode::Undecided) OpenWindow();
    return windowState == WindowMode::Open;
}

bool EmuWaitWindowEvent(int ms) {
    if (windowState != WindowMode::Open || windowGone) return false;
    // Without an event nothing the program reads has changed.
    if (WaitForEvent(ms)) EmuPumpWindowEvents();
    return true;
}

const char* EmuDumpFolder(bool* made) {
    *made = false;
    const char* named = std::getenv("QOR_DUMP_DIR");
    if (!named || !*named) return nullptr;
    if (std::strncmp(named, dumpFolder.named, sizeof dumpFolder.named - 1) != 0) {
        std::snprintf(dumpFolder.named, sizeof dumpFolder.named, "%s", named);
        // A path too long for the system is left cut short: nothing under it
        // can be opened either.
        dumpFolder.made = FromStartFolder(named, dumpFolder.path) ? MakeFolder(dumpFolder.path)
                                                                  : FolderNotMade(dumpFolder.path, ENAMETOOLONG);
    }
    *made = dumpFolder.made;
    return dumpFolder.path;
}

bool EmuWriteFramePng(const char* path) { return presentCount > 0 && WritePng(path); }

int EmuPresentCount() { return presentCount; }
uint32_t EmuPresentedAddress() { return presentedAddress; }
const uint16_t* EmuPresentedFrame() { return presentCount ? presented : nullptr; }
