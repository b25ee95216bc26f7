// Engine start-up and shutdown. Both run on the main thread.
#include "engine/startup.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "core/packrell.h"
#include "core/runtime.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/screen.h"
#include "graphics/upper_memory.h"
#include "input_sound/input_device.h"
#include "input_sound/sound_device.h"
#include "net/network_session.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "scene3d/spectrel3d.h"

int screenWidth = 320;
int screenHeight = 240;
int framesPerSecond = 60;
int displayModeFlag = 1;
int screenFlags = 0;
int inputFlags = 1;

namespace {

// A session whose thread would not stop stays allocated here, on purpose
// reachable: nothing reads the pointer, and without volatile the compiler
// drops the store and the variable, so that the record would look lost to
// a leak checker.
NetworkSession* volatile abandonedSession = nullptr;

// Seconds and microseconds of the wall clock folded into 32 bits, so that
// two runs started in different microseconds deal different games.
uint32_t ClockSeed() {
    uint32_t seed = 0;
    if (PlatformSeedOverride(&seed)) return seed;
    const PlatformWallTime now = PlatformWallClock();
    return static_cast<uint32_t>(now.seconds) ^ (static_cast<uint32_t>(now.microseconds) << 12);
}

void SetFrameClocks() {
    const double now = graphicsDevice->ClockMs();
    pauseOffsetMs = now;
    currentFrameMs = now;
    previousFrameMs = now;
}

void ShowLoadingScreen() {
    OpenGLSpectrel* device = graphicsDevice;
    device->ShowScreen();
    device->SetViewport(0, 0, 0, 0);
    double w = 0, h = 0, fw = 0, fh = 0;
    GetScreenSize(w, h);
    EngineString builtIn;
    LoadFont(builtIn, 0);
    EngineString fontFile("smalfont.bmp");
    LoadFont(fontFile, 0);
    GetFontSize(fw, fh);
    const EngineString loading("Loading...");
    PrintText(loading, (w - 10 * fw) * 0.5, (h - fh) * 0.5);
    PresentFrame();
}

// The session's own release sends the leave messages, stops and joins the
// network thread within the session's wait budget and frees everything.
void ReleaseNetworkSession() {
    NetworkSession* session = networkSession;
    networkSession = nullptr;
    if (!DeleteNetworkSession(session)) {
        // The thread still uses the record and its sockets: leave them to
        // it rather than free memory under it. The process is ending.
        std::puts("network thread did not stop");
        abandonedSession = session;
    }
}

// One line on what kept the screen from opening: without a screen the
// program has nothing to show and no buttons to read.
void ReportScreenFailure(const char* name) {
    const char* why = !graphicsDevice ? "no memory for the 2D device"
                      : screenWidth <= 0 || screenHeight <= 0 || screenWidth > SCREEN_WIDTH ||
                              screenHeight > SCREEN_HEIGHT
                          ? "the screen size is not within the console's 320 x 240"
                      : UpperMemoryFd() < 0 ? "/dev/mem cannot be opened or mapped"
                                            : "the video registers or frame buffers cannot be mapped through /dev/mem";
    std::fprintf(stderr, "%s: cannot open the screen: %s\n", name ? name : "", why);
}

}  // namespace

int EngineStartup(void* window, int, const char*, int, const char* name) {
    graphicsDevice = new (std::nothrow) OpenGLSpectrel();
    if (!graphicsDevice || !graphicsDevice->InitGraphics(window, screenWidth, screenHeight, 0, framesPerSecond,
                                                         screenFlags, displayModeFlag != 0)) {
        ReportScreenFailure(name);
        return -1;
    }
    // The program end becomes the exit handler only with a screen open: a
    // start routine whose start-up failed ends with a failure status of its
    // own, which the program end (the menu program, or "exit" with 0) would
    // replace.
    std::atexit(EndProgramAtExit);
    applicationName.AssignCString(name ? name : "");
    inputDevice = new InputDevice();
    soundDevice = new SoundDevice();
    soundSlots = new SoundSlot[SOUND_SLOT_COUNT];
    networkSession = NewNetworkSession();
    device3D = new Spectrel3D(graphicsDevice);
    SeedRandom(ClockSeed());
    if (displayModeFlag != 0) graphicsDevice->EnterFullScreen();
    else graphicsDevice->LeaveFullScreen();
    inputDevice->Open(inputParameter, window, inputFlags != 0);
    currentFont = 0;

    const EngineString directory = FindProgramDirectory();
    SetCurrentDirectory(directory);
    musicArchive = NewPackrellArchive();
    resourceArchive = NewPackrellArchive();
    SelectPackedArchives(directory, directory);

    ClearBackground();
    SetFrameClocks();
    ShowLoadingScreen();
    SetFrameClocks();
    inputDevice->pointerVisible = inputFlags == 0 ? 1 : 0;
    std::puts("Init OK");
    return 0;
}

void EngineShutdown() {
    std::puts("shutdown");
    std::fflush(stdout);
    StopMusic();
    if (graphicsDevice) {
        delete graphicsDevice;
        graphicsDevice = nullptr;
    }
    if (inputDevice) {
        inputDevice->Close();
        delete inputDevice;
        inputDevice = nullptr;
    }
    if (soundSlots) {
        for (int i = SOUND_SLOT_COUNT - 1; i >= 0; --i) soundSlots[i].Free();
        delete[] soundSlots;
        soundSlots = nullptr;
    }
    if (soundDevice) {
        soundDevice->CloseAudio();
        delete soundDevice;
        soundDevice = nullptr;
    }
    if (networkSession) ReleaseNetworkSession();
    if (musicArchive) {
        DeletePackrellArchive(musicArchive);
        musicArchive = nullptr;
    }
    if (resourceArchive) {
        DeletePackrellArchive(resourceArchive);
        resourceArchive = nullptr;
    }
}
