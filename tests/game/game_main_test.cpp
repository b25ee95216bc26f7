// The program's command line, the game's start-up (resources, tables,
// settings, start menu) and the click wait's idle poll.
#include "screen_fixture.h"

#include "core/ini.h"
#include "game/engine_calls.h"
#include "game/game_main.h"
#include "game/screens.h"
#include "platform/desktop/emu_control.h"
#include "support/allocation_meter.h"

#include <cstdio>
#include <string>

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
// fit; the start-up's own cases are in the engine's tests).
TEST(ProgramStartDeathTest, NoMemoryForThe2DDeviceEndsTheProgramWithItsLine) {
    EXPECT_EXIT(
        {
            AllocationMeter meter(SPRITE_SLOT_COUNT * (sizeof(ImageRecord) + sizeof(ImageInfo)) - 1);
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

// A settings file the reader accepts, 4 MiB, with no memory for its text is
// read as no file: the game starts on its defaults, and with the memory
// there the next settings are read.
TEST_F(GameStartup, SettingsWithoutMemoryForThemGiveTheDefaults) {
    std::string text = "[config]\r\nfog=1\r\ndices=3\r\nplayercount=5\r\nbonuses=1\r\nsfx=1\r\n[more]\r\n";
    const std::string line = "key=" + std::string(80, 'v') + "\r\n";
    text.reserve(size_t(INI_FILE_MAX_BYTES));
    while (text.size() + line.size() <= size_t(INI_FILE_MAX_BYTES)) text += line;
    WriteSettings(text.c_str());
    {
        AllocationMeter meter(static_cast<size_t>(INI_FILE_MAX_BYTES));
        StartGameState();
    }
    ExpectDefaultSettings();
    WriteSettings("[config]\r\nfog=1\r\ndices=3\r\nplayercount=5\r\nbonuses=1\r\nsfx=1\r\n");
    StartGameState();
    EXPECT_EQ(playerCount, 5);
    EXPECT_EQ(fogOption, 1);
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
