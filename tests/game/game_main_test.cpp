// The program's command line, the game's start-up (resources, tables,
// settings, start menu) and the click wait's idle poll.
#include "screen_fixture.h"

#include "core/ini.h"
#include "game/engine_calls.h"
#include "game/game_main.h"
#include "game/screens.h"
#include "platform/desktop/emu_control.h"
#include "support/held_memory_meter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

void WriteSettings(const char* text) {
    FILE* f = std::fopen("config.ini", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    std::fclose(f);
}

}  // namespace

TEST(CommandLine, EveryArgumentIsFollowedByOneSpace) {
    const char* args[] = {"/opt/qor/qor", "a", "b"};
    EXPECT_STREQ(BuildCommandLine(3, args).Chars(), "/opt/qor/qor a b ");
    EXPECT_STREQ(BuildCommandLine(1, args).Chars(), "/opt/qor/qor ");
    EXPECT_STREQ(BuildCommandLine(0, args).Chars(), "");
}

// qor with no memory for the 2D device ends with status 1 and the
// start-up's line (the device and its records of every sprite slot do not
// fit; the start-up's own cases are in the engine's tests). The program's
// operator new is the held-memory meter's, so that meter refuses it.
TEST(ProgramStartDeathTest, NoMemoryForThe2DDeviceEndsTheProgramWithItsLine) {
    EXPECT_EXIT(
        {
            HeldMemoryMeter meter(SPRITE_SLOT_COUNT * (sizeof(ImageRecord) + sizeof(ImageInfo)) - 1);
            ProgramStart("qor ");
        },
        ::testing::ExitedWithCode(1), ::testing::Eq("qor: cannot open the screen: no memory for the 2D device\n"));
}

using GameStartup = ScreenTest;

TEST_F(GameStartup, LoadsEverySpriteFontAndSoundTheScreensDraw) {
    for (int slot = 0; slot <= 22; ++slot) {
        EXPECT_GT(graphicsDevice->images[slot].width, 0) << slot;
        EXPECT_GT(graphicsDevice->images[slot].height, 0) << slot;
    }
    for (int font = 1; font <= 7; ++font) EXPECT_GT(graphicsDevice->fonts[font].cellWidth, 0) << font;
    // Each player's font is its own: the digits differ in colour.
    EXPECT_NE(TextInk(2, "5", 0, 0), TextInk(3, "5", 0, 0));
}

TEST_F(GameStartup, ReadsTheSettingsFileAndPlacesThePointer) {
    WriteSettings("[config]\r\nfog=1\r\ndices=3\r\nplayercount=5\r\nbonuses=1\r\nsoundvolume=0.5\r\nsfx=1\r\n");
    cursorX = cursorY = 0;
    StartGameState();
    EXPECT_EQ(fogOption, 1);
    EXPECT_EQ(diceOption, 3);
    EXPECT_EQ(playerCount, 5);
    EXPECT_EQ(bonusOption, 1);
    EXPECT_EQ(soundVolume, 0.5);
    EXPECT_EQ(soundEnabled, 1);
    EXPECT_EQ(inputMode, 2);
    EXPECT_EQ(cursorX, 160);
    EXPECT_EQ(cursorY, 120);
    EXPECT_EQ(NumberAt(playerColors, 1), 244);
    EXPECT_EQ(NumberAt(goodsBonusTable, 1, 3), 10);
}

TEST_F(GameStartup, MissingOrStrangeSettingsStillGiveAPlayableGame) {
    StartGameState();  // no file
    EXPECT_EQ(playerCount, 1);
    EXPECT_EQ(diceOption, 2);
    EXPECT_EQ(bonusOption, 0);
    EXPECT_EQ(fogOption, 0);
    EXPECT_EQ(soundEnabled, 0);
    WriteSettings("[config]\r\nplayercount=9\r\ndices=0\r\nbonuses=-1\r\nfog=yes\r\n");
    StartGameState();
    EXPECT_EQ(playerCount, 1);
    EXPECT_EQ(diceOption, 2);
    EXPECT_EQ(bonusOption, 0);
    EXPECT_EQ(fogOption, 0);
}

// A settings file the reader accepts, 4 MiB, read with too little memory
// for it, wherever the load runs out (its text, its table, its keys and
// values), is read as no file: the game starts on its defaults, never ends,
// and with the memory there the next settings are read. The caps, of a heap
// that gets back what the failed load gave up, run in quarter megabytes
// from the file's size to what the start-up holds at most.
TEST_F(GameStartup, SettingsWithoutMemoryForThemGiveTheDefaults) {
    std::string text = "[config]\r\nfog=1\r\ndices=3\r\nplayercount=5\r\nbonuses=1\r\nsfx=1\r\n[more]\r\n";
    const std::string line = "key=" + std::string(80, 'v') + "\r\n";
    text.reserve(size_t(INI_FILE_MAX_BYTES));
    while (text.size() + line.size() <= size_t(INI_FILE_MAX_BYTES)) text += line;
    const char* small = "[config]\r\nfog=1\r\ndices=3\r\nplayercount=5\r\nbonuses=1\r\nsfx=1\r\n";
    // What the start-up holds at most, from where each of the sweep's starts
    // begins: the small settings read.
    WriteSettings(small);
    StartGameState();
    WriteSettings(text.c_str());
    int64_t whole = 0;
    {
        HeldMemoryMeter meter;
        StartGameState();
        whole = meter.Peak();
    }
    ASSERT_EQ(playerCount, 5);
    constexpr int64_t QUARTER_MB = int64_t{1} << 18;
    std::vector<int64_t> caps;
    for (int64_t cap = INI_FILE_MAX_BYTES; cap < whole; cap += QUARTER_MB) caps.push_back(cap);
    caps.push_back(whole);
    for (const int64_t cap : caps) {
        SCOPED_TRACE(cap);
        WriteSettings(text.c_str());
        {
            HeldMemoryMeter meter(cap);
            StartGameState();
        }
        const bool read = playerCount == 5;
        // No room for the text, or room for all of it.
        if (cap <= INI_FILE_MAX_BYTES || cap >= whole) {
            EXPECT_EQ(read, cap >= whole);
        }
        if (read) {
            EXPECT_EQ(fogOption, 1);
        } else {
            ExpectDefaultSettings();
        }
        WriteSettings(small);
        StartGameState();
        EXPECT_EQ(playerCount, 5);
        EXPECT_EQ(fogOption, 1);
    }
}

TEST_F(GameStartup, EntersTheStartMenuOverItsPicture) {
    playerCount = 2;
    inputMode = 1;
    EnterStartMenu();
    EXPECT_TRUE(screenState.EqualsCString("startmenu") == 1);
    EXPECT_EQ(phaseState.Length() + stepState.Length(), 0);
    const Pixels frame = PresentedFrame();
    EXPECT_TRUE(Shows(frame, SpriteInk(SPRITE_OPTION_BUTTON, 165, 46)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "X", 171, 71)));
    EXPECT_TRUE(Shows(frame, SpriteInk(16, 257, 0)));
}

TEST_F(GameStartup, AnIdlePollMovesNothingAndPresentsNoFrame) {
    inputMode = 0;
    cursorX = 160;
    cursorY = 120;
    clickTaken = 0;
    const int frames = EmuPresentCount();
    for (int i = 0; i < 5; ++i) PollPointer();
    EXPECT_EQ(EmuPresentCount(), frames);
    EXPECT_EQ(cursorX, 160);
    EXPECT_EQ(cursorY, 120);
    EXPECT_EQ(clickTaken, 0);
    EXPECT_EQ(pointerChanged, 0);
}
