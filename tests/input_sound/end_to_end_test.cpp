// A whole headless run driven by an input script (QOR_INPUT_SCRIPT): the
// d-pad moves a drawn pointer, a tap marks its place, a line is typed in the
// text entry and a sound plays through SDL's disk audio driver. The dumped
// frames and the audio file show each step.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/test_folder.h"
#include <vector>

#include "core/runtime.h"
#include "engine/startup.h"
#include "graphics/opengl_spectrel.h"
#include "graphics/rgba_buffer.h"
#include "graphics/screen.h"
#include "input_sound/input_commands.h"
#include "input_sound/input_device.h"
#include "input_sound/sound_commands.h"
#include "platform/desktop/emu_process_control.h"
#include "script_file.h"

namespace {

// Pure colours in RGB565; Frame::At packs the dumped PNG pixels the same way, so a marker can be
// found by exact comparison.
constexpr uint16_t RED = 0xF800, GREEN = 0x07E0, BLUE = 0x001F;
// Shared by the InputText call and by TextRight, which scans the eight rows starting here.
constexpr int TEXT_X = 10, TEXT_Y = 200;

// A 6x6 square with its top-left corner at (x, y), so a tap marker at (200, 60) covers up to (205,
// 65).
void Marker(int x, int y, uint16_t colour) { FillScreenRect(&screenSurface, x, y, 6, 6, colour); }

// The program under test, as a game would be written against the commands.
[[noreturn]] void RunProgram(const std::string& folder) {
    // The engine's read link is fixed to a program path inside the test folder, where beep.wav is
    // written before the run.
    EmuSetReadLink(EMU_LINK_FIXED, (folder + "/prog.gpe").c_str());
    // Buffered output is flushed first, then standard output is sent to standard error, where
    // EXPECT_EXIT matches the printed lines.
    std::fflush(stdout);
    dup2(2, 1);
    EngineStartup(nullptr, 0, "", 0, "qor");
    EngineString beep("beep.wav");
    // The expected output needs "loaded: 1" here.
    std::printf("loaded: %g\n", LoadSound(beep, 1, 0));

    int x = inputDevice->pointerX, y = inputDevice->pointerY;
    // Key code 28 is Start, and 205 and 208 are right and down, as the key code test pairs them;
    // each held frame adds 2, and the expected output allows x from 120 to 199 and y from 100 to
    // 149.
    while (!KeyState(28)) {
        if (KeyState(205)) x += 2;
        if (KeyState(208)) y += 2;
        Marker(x, y, RED);
        PresentFrame();
    }
    std::printf("pointer: %d %d\n", x, y);

    // The wait returns on the scripted "tap 200 60", so ReadMouse then reports that place.
    WaitForTap();
    double mx, my, left, right;
    ReadMouse(mx, my, left, right);
    std::printf("tap: %g %g\n", mx, my);
    Marker(static_cast<int>(mx), static_cast<int>(my), GREEN);

    EngineString text("Name:");
    // The script presses stick, stick, A, B, stick, which appends "99, 9" to the starting text
    // "Name:".
    InputText(text, TEXT_X, TEXT_Y);
    std::printf("typed: %s\n", text.Chars());

    // The expected output requires the id printed here to be 256.
    const double id = PlaySound(1, 0, 1);
    std::printf("sound: %g\n", id);
    // This loop never returns: frames keep being presented for the later dump, and KeyState polls
    // input so the scripted quit is seen, ending the process with code 0 after printing "exit".
    for (;;) {
        // The blue marker appears only while the sound plays, and sound.png is checked for it.
        if (IsSoundPlaying(id)) Marker(150, 150, BLUE);
        KeyState(0);
        PresentFrame();
    }
}

// Writes a 16-bit stereo 44.1 kHz PCM WAV of a sine tone and returns its path, or an empty string
// if the file cannot be opened; for 300 ms that is 13230 frames of 4 bytes.
std::string ToneWav(const std::string& path, int ms) {
    const int frames = 44100 * ms / 1000;
    std::string wav = "RIFF";
    // Both helpers append their value little-endian, the order WAV needs.
    auto u32 = [&wav](uint32_t v) { for (int i = 0; i < 4; ++i) wav += static_cast<char>(v >> (8 * i)); };
    auto u16 = [&wav](uint16_t v) { wav += static_cast<char>(v); wav += static_cast<char>(v >> 8); };
    // The RIFF size counts the 36 header bytes after this field plus the data, so 36 + 52920 for
    // 300 ms.
    u32(36 + frames * 4);
    wav += "WAVEfmt ";
    // The fmt chunk holds: size 16, PCM format 1, 2 channels, 44100 Hz, 176400 bytes a second,
    // 4-byte frames and 16 bits a sample.
    u32(16); u16(1); u16(2); u32(44100); u32(44100 * 4); u16(4); u16(16);
    wav += "data";
    u32(frames * 4);
    for (int i = 0; i < frames; ++i) {
        // An amplitude of 10000 stays well above the 5000 the audio check later demands.
        const auto s = static_cast<uint16_t>(static_cast<int16_t>(10000 * std::sin(i * 0.0627)));
        u16(s);
        u16(s);
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return "";
    std::fwrite(wav.data(), 1, wav.size(), f);
    std::fclose(f);
    return path;
}

// A dumped frame loaded from a PNG; ok stays false if loading fails, and the test asserts on it
// before any pixel is read.
struct Frame {
    RgbaBuffer picture;
    bool ok = false;
    explicit Frame(const std::string& path) { ok = picture.LoadPng(path.c_str(), -1) == 1; }
    uint16_t At(int x, int y) const {
        // Four bytes a pixel, rows one after another, red first.
        const uint8_t* p = picture.pixels + (static_cast<size_t>(y) * picture.width + x) * 4;
        // Keeps the top 5, 6 and 5 bits of red, green and blue; full green 255 becomes 63 << 5,
        // which is 0x07E0 and matches GREEN.
        return static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    }
    // The rightmost lit column of the text row, or -1.
    int TextRight() const {
        int right = -1;
        for (int y = TEXT_Y; y < TEXT_Y + 8; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (At(x, y) != 0 && x > right) right = x;
        return right;
    }
    // Scans rows top to bottom, each left to right, so the coordinates reported are those of the
    // topmost, then leftmost pixel of that colour.
    bool Has(uint16_t colour, int* left = nullptr, int* top = nullptr) const {
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (At(x, y) == colour) {
                    if (left) *left = x;
                    if (top) *top = y;
                    return true;
                }
        return false;
    }
};

// The folder is chosen once and handed to the re-run child by environment.
std::string SharedFolder() {
    // In the re-run child the variable is already set, so it reuses the parent's folder instead of
    // making a new one.
    if (const char* folder = std::getenv("QOR_TEST_RUN_FOLDER")) return folder;
    const std::string folder = NewTestFolder("run");
    // This must be set before EXPECT_EXIT starts the child, or the two processes would use
    // different folders.
    setenv("QOR_TEST_RUN_FOLDER", folder.c_str(), 1);
    return folder;
}

TEST(ScriptedRun, MovesThePointerTapsTypesALineAndPlaysASound) {
    // A fresh process, so that the stand-in reads QOR_INPUT_SCRIPT at its
    // first device open as a run of the program does.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string folder = SharedFolder();
    ASSERT_FALSE(folder.empty());
    ASSERT_FALSE(ToneWav(folder + "/beep.wav", 300).empty());
    // Each dump records one phase: pointer.png after the d-pad moves, entry.png after the tap,
    // typed.png after typing and sound.png once the sound starts.
    const std::string script =
        "# d-pad: right, then down, then Start\n"
        "wait 2 frames\nhold right\nwait 10 frames\nrelease right\n"
        "hold down\nwait 5 frames\nrelease down\nwait 1 frames\n"
        "dump " + folder + "/pointer.png\npress start\n"
        "wait 200 ms\ntap 200 60\nwait 3 frames\ndump " + folder + "/entry.png\n"
        "press stick\npress stick\npress a\npress b\npress stick\nwait 1 frames\n"
        "dump " + folder + "/typed.png\npress start\n"
        "wait 3 frames\ndump " + folder + "/sound.png\nwait 40 frames\nquit\n";
    FILE* f = std::fopen((folder + "/script.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(script.c_str(), f);
    std::fclose(f);
    // All of these must be in the environment before EXPECT_EXIT starts the child; the disk audio
    // driver writes the mixed output to audio.raw.
    setenv("QOR_INPUT_SCRIPT", (folder + "/script.txt").c_str(), 1);
    setenv("QOR_WATCHDOG", "60", 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", (folder + "/audio.raw").c_str(), 1);

    // The (.|\n)* parts let other output fall between the checked lines, and the pointer line
    // accepts a range rather than exact numbers.
    EXPECT_EXIT(RunProgram(folder), ::testing::ExitedWithCode(0),
                "loaded: 1\n(.|\n)*pointer: 1[2-9][0-9] 1[0-4][0-9]\ntap: 200 60\n"
                "typed: Name:99, 9\nsound: 256(.|\n)*\nexit\n");
    // The variables are cleared and the audio driver put back to dummy so that later tests in this
    // process are unaffected.
    for (const char* name : {"QOR_INPUT_SCRIPT", "QOR_WATCHDOG", "SDL_DISKAUDIOFILE", "QOR_TEST_RUN_FOLDER"})
        unsetenv(name);
    setenv("SDL_AUDIODRIVER", "dummy", 1);

    Frame pointer(folder + "/pointer.png"), entry(folder + "/entry.png"), typed(folder + "/typed.png"),
        sound(folder + "/sound.png");
    ASSERT_TRUE(pointer.ok && entry.ok && typed.ok && sound.ok);
    int left = 0, top = 0;
    ASSERT_TRUE(pointer.Has(RED, &left, &top));
    // The pointer started at (100, 100) and was held right for 10 frames but down only 5.
    EXPECT_GT(left, 110);  // from (100, 100), right more than down
    EXPECT_GT(top, 104);
    EXPECT_FALSE(pointer.Has(GREEN));
    // The tap marker must be in both later frames, with its left edge at exactly x = 200.
    for (const Frame* frame : {&entry, &typed}) {
        EXPECT_EQ(frame->At(200, 60), GREEN);
        EXPECT_EQ(frame->At(205, 65), GREEN);
        EXPECT_NE(frame->At(199, 60), GREEN);
    }
    // "Name:" and the cursor at most; then nine or ten characters of 8 pixels.
    EXPECT_GT(entry.TextRight(), TEXT_X + 8 * 4);
    EXPECT_LE(entry.TextRight(), TEXT_X + 8 * 6);
    EXPECT_GT(typed.TextRight(), TEXT_X + 8 * 9);
    EXPECT_LE(typed.TextRight(), TEXT_X + 8 * 11);
    EXPECT_TRUE(sound.Has(BLUE));

    // The disk driver's file is read as 16-bit samples; the loudest must exceed 5000, which
    // silence would not.
    FILE* audio = std::fopen((folder + "/audio.raw").c_str(), "rb");
    ASSERT_NE(audio, nullptr);
    int loudest = 0;
    int16_t sample;
    while (std::fread(&sample, 2, 1, audio) == 1) loudest = std::max(loudest, std::abs(int{sample}));
    std::fclose(audio);
    EXPECT_GT(loudest, 5000);
    // The folder is removed only on success, so a failed run leaves its frames and audio behind to
    // inspect.
    if (!HasFailure()) {
        EXPECT_EQ(std::system(("rm -rf '" + folder + "'").c_str()), 0);
    }
}

}  // namespace
