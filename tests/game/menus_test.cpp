// The start menu with its settings file, the hand-over screen, the recruitment
// message, the winner screen and the main loop's hand-out of a click.
#include "screen_fixture.h"

#include "core/ini.h"
#include "game/engine_calls.h"
#include "game/game_main.h"
#include "game/menus.h"
#include "game/screens.h"
#include "graphics/rgba_buffer.h"
#include "graphics/image.h"
#include "platform/desktop/emu_control.h"
#include "support/captured_output.h"
#include "support/held_memory_meter.h"
#include "support/program_end_expect.h"

#include <algorithm>
#include <unistd.h>

namespace {

void OnScreen(const char* screen) {
    screenState = screen;
    phaseState = "";
    stepState = "";
}

std::string Settings() { return ReadWholeFile("config.ini"); }

// The start menu as the game enters it: the settings file open.
void OpenStartMenu() {
    ReadSettings();
    OnScreen("startmenu");
}

// A pixel of a full-screen picture as the screen shows it.
uint16_t PicturePixel(const char* name, int x, int y) {
    RgbaBuffer picture;
    if (!picture.LoadBmp(name, -1)) return 0;
    const uint8_t* p = picture.pixels + (static_cast<size_t>(y) * picture.width + x) * 4;
    return ColorToRgb565(p[0] | (p[1] << 8) | (p[2] << 16));
}

}  // namespace

using StartMenu = ScreenTest;

TEST_F(StartMenu, EveryOptionButtonSetsAndSavesItsValueAtOnce) {
    OpenStartMenu();
    struct Case {
        double x, y;  // the button's top-left corner
        const char* key;
        double* setting;
        double value;
    } cases[] = {
        {165, 46, "playercount", &playerCount, 1}, {165, 69, "playercount", &playerCount, 2},
        {165, 92, "playercount", &playerCount, 3}, {205, 46, "playercount", &playerCount, 4},
        {205, 69, "playercount", &playerCount, 5}, {205, 92, "playercount", &playerCount, 6},
        {11, 157, "dices", &diceOption, 2},        {11, 180, "dices", &diceOption, 3},
        {103, 157, "bonuses", &bonusOption, 0},    {103, 180, "bonuses", &bonusOption, 1},
        {195, 157, "fog", &fogOption, 1},          {195, 180, "fog", &fogOption, 0},
    };
    for (const Case& c : cases) {
        // Both inclusive corners hit; one pixel beyond misses.
        for (auto [dx, dy] : {std::pair{0, 0}, {18, 14}}) {
            *c.setting = -7;
            ClickAt(c.x + dx, c.y + dy);
            const int frames = EmuPresentCount();
            EXPECT_EQ(HandleStartMenuClick(), 1) << c.key << c.value;
            EXPECT_EQ(*c.setting, c.value);
            EXPECT_EQ(EmuPresentCount(), frames + 1);
            const std::string line = std::string(c.key) + "=" + std::to_string(static_cast<int>(c.value)) + "\r\n";
            EXPECT_NE(Settings().find(line), std::string::npos) << Settings();
        }
        for (auto [dx, dy] : {std::pair{-1, 0}, {0, -1}, {19, 14}, {18, 15}}) {
            *c.setting = -7;
            ClickAt(c.x + dx, c.y + dy);
            EXPECT_EQ(HandleStartMenuClick(), 0);
            EXPECT_EQ(*c.setting, -7);
        }
        *c.setting = c.value;
    }
}

TEST_F(StartMenu, SettingsFileHoldsExactlyTheWrittenKeys) {
    OpenStartMenu();
    EXPECT_EQ(Settings(), "");  // nothing is written before a choice
    ClickAt(183, 60);
    EXPECT_EQ(HandleStartMenuClick(), 1);
    EXPECT_EQ(playerCount, 1);
    EXPECT_EQ(Settings(), "[config]\r\nplayercount=1\r\n");
    for (auto [x, y] : {std::pair{184, 60}, {183, 61}}) {
        ClickAt(x, y);
        const int frames = EmuPresentCount();
        EXPECT_EQ(HandleStartMenuClick(), 0);
        EXPECT_EQ(EmuPresentCount(), frames);  // a miss draws nothing
    }
    ClickAt(20, 185);   // dice "3vs3"
    HandleStartMenuClick();
    ClickAt(20, 185);   // again: written again
    HandleStartMenuClick();
    ClickAt(200, 160);  // fog "yes"
    HandleStartMenuClick();
    EXPECT_EQ(Settings(), "[config]\r\nplayercount=1\r\ndices=3\r\nfog=1\r\n");

    // A later run reads what was chosen.
    playerCount = diceOption = fogOption = 0;
    ReadSettings();
    EXPECT_EQ(playerCount, 1);
    EXPECT_EQ(diceOption, 3);
    EXPECT_EQ(fogOption, 1);
}

TEST_F(StartMenu, SoundButtonTogglesOnlyZeroAndOne) {
    OpenStartMenu();
    soundEnabled = 0;
    ClickAt(107, 221);
    EXPECT_EQ(HandleStartMenuClick(), 1);
    EXPECT_EQ(soundEnabled, 1);
    EXPECT_EQ(Settings(), "[config]\r\nsfx=1\r\n");
    ClickAt(123, 237);
    EXPECT_EQ(HandleStartMenuClick(), 1);
    EXPECT_EQ(soundEnabled, 0);
    EXPECT_EQ(Settings(), "[config]\r\nsfx=0\r\n");

    soundEnabled = 2;
    ASSERT_EQ(unlink("config.ini"), 0);
    const int frames = EmuPresentCount();
    ClickAt(115, 230);
    EXPECT_EQ(HandleStartMenuClick(), 1);
    EXPECT_EQ(soundEnabled, 2);
    EXPECT_EQ(EmuPresentCount(), frames + 1);  // redrawn, nothing written
    EXPECT_EQ(access("config.ini", F_OK), -1);
}

// A reload of the settings that finds no memory for their table leaves it
// empty; the next choice must not then write a settings file of that one
// key over the file. Its save fails and keeps every setting, and the reload
// after it, with memory, reads them all again. The settings file holds many
// small sections, so that its table, and the load's count of entries per
// section, cost much more than its text: the save, which reads the text
// back, has room under a cap where the reload has none.
TEST_F(StartMenu, AChoiceAfterARefusedReloadNeverShrinksTheSettingsFile) {
    std::string text = "[config]\r\nplayercount=3\r\nfog=0\r\n";
    for (int i = 0; i < 20000; ++i) text += "[s" + std::to_string(i) + "]\r\nk=v\r\n";
    FILE* file = std::fopen("config.ini", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    OpenStartMenu();
    ASSERT_EQ(playerCount, 3);
    {
        HeldMemoryMeter meter(static_cast<int64_t>(text.size()) + 16 * 1024);
        SaveSetting("fog", 1);
    }
    const EngineString section("config");
    ASSERT_STREQ(ReadIniValue(section, "playercount").Chars(), "NO_DATA");  // the reload found no room
    const std::string saved = Settings();
    ASSERT_NE(saved.find("fog=1\r\n"), std::string::npos);
    SaveSetting("dices", 3);
    EXPECT_TRUE(Settings() == saved) << Settings().substr(0, 100);
    EXPECT_STREQ(ReadIniValue(section, "playercount").Chars(), "3");
    EXPECT_STREQ(ReadIniValue(section, "fog").Chars(), "1");
}

// A reload of the settings that finds no memory even for the file's name
// leaves a table named nothing. The next choice is not dropped unseen: its
// save fails with the line of any save that cannot write, the file keeps
// every setting, and the reload after it reads them again.
TEST_F(StartMenu, AChoiceAfterAReloadWithoutItsNameFailsAsASaveThatCannotWrite) {
    const std::string text = "[config]\r\nplayercount=3\r\nfog=0\r\n";
    FILE* file = std::fopen("config.ini", "wb");
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
    std::fclose(file);
    OpenStartMenu();
    const EngineString name("config.ini");
    {
        HeldMemoryMeter meter(0);
        OpenIniFile(name);  // the reload of SaveSetting's, without memory
    }
    ASSERT_STREQ(iniFile.fileName.Chars(), "");
    std::fflush(stdout);
    CapturedOutput output;
    SaveSetting("dices", 3);
    std::fflush(stdout);
    const std::string printed = output.Take();
    EXPECT_NE(printed.find("can't write to file: config.ini\n"), std::string::npos) << printed;
    EXPECT_EQ(Settings(), text);
    const EngineString section("config");
    EXPECT_STREQ(ReadIniValue(section, "playercount").Chars(), "3");
    EXPECT_STREQ(ReadIniValue(section, "dices").Chars(), "NO_DATA");
}

using StartMenuDeathTest = StartMenu;

TEST_F(StartMenuDeathTest, QuitEndsTheProgramWithoutSaving) {
    OpenStartMenu();
    ClickAt(10, 233);
    EXPECT_PROGRAM_END(HandleStartMenuClick(), 0);
    ClickAt(38, 233);
    EXPECT_EQ(HandleStartMenuClick(), 0);
}

TEST_F(StartMenu, NewGameDealsAndHandsOverToPlayerZero) {
    OpenStartMenu();
    for (double count : {1.0, 2.0, 3.0, 6.0}) {
        OnScreen("startmenu");
        playerCount = count;
        currentPlayer = 4;
        ClickAt(214, 221);
        EXPECT_EQ(HandleStartMenuClick(), 1);
        EXPECT_TRUE(screenState.EqualsCString("waitplayer") == 1);
        EXPECT_EQ(phaseState.Length() + stepState.Length(), 0);
        EXPECT_EQ(currentPlayer, 0);
        std::vector<int> owned(6, 0);
        for (double t = 0; t < TERRITORY_COUNT; t += 1) {
            ASSERT_GE(Owner(t), 0);
            ASSERT_LT(Owner(t), 6);
            owned[static_cast<int>(Owner(t))] += 1;
        }
        if (count == 3) {
            std::vector<int> shares(owned.begin(), owned.begin() + 3);
            std::sort(shares.begin(), shares.end());
            EXPECT_EQ(shares, (std::vector<int>{16, 16, 17}));
        }
        const Pixels frame = PresentedFrame();
        EXPECT_EQ(frame[120 * 320 + 160], PicturePixel("img/player0.bmp", 160, 120)) << count;
        EXPECT_EQ(frame[50 * 320 + 100], PicturePixel("img/player0.bmp", 100, 50)) << count;
    }
}

using HandOver = ScreenTest;

TEST_F(HandOver, StartRecruitsAndShowsTheMessageOverTheMap) {
    Own({0, 1, 2, 3, 4, 5}, 2, 1);  // a whole region
    currentPlayer = 2;
    OnScreen("waitplayer");
    ClickAt(196, 170);
    EXPECT_EQ(HandleWaitPlayerClick(), 0);
    ClickAt(197, 153);
    EXPECT_EQ(HandleWaitPlayerClick(), 1);
    EXPECT_TRUE(screenState.EqualsCString("startnachricht") == 1);
    EXPECT_EQ(baseRecruits, 3);
    EXPECT_GT(PlayerAt(2).camp, 0);
    const Pixels frame = PresentedFrame();
    EXPECT_TRUE(Shows(frame, SpriteInk(SPRITE_PORTRAIT_FIRST + 2, 1, 1)));
    EXPECT_TRUE(Shows(frame, TextInk(1, "Recruitment", 109, 65)));
    EXPECT_TRUE(Shows(frame, TextInk(4, "Standard", 111, 95)));
}

TEST_F(HandOver, BackAbandonsTheGameForTheStartMenu) {
    OnScreen("waitplayer");
    ClickAt(29, 234);
    EXPECT_EQ(HandleWaitPlayerClick(), 1);
    EXPECT_TRUE(screenState.EqualsCString("startmenu") == 1);
    const Pixels frame = PresentedFrame();
    EXPECT_TRUE(Shows(frame, TextInk(1, "Players", 175, 17)));
    EXPECT_EQ(frame[5 * 320 + 5], PicturePixel("img/options.bmp", 5, 5));
}

TEST_F(HandOver, RecruitmentOkLeadsToPlacement) {
    OnScreen("startnachricht");
    const int frames = EmuPresentCount();
    for (auto [x, y] : {std::pair{206, 160}, {225, 160}, {210, 155}, {210, 169}}) {
        ClickAt(x, y);
        EXPECT_EQ(HandleRecruitmentMessageClick(), 0);
    }
    EXPECT_EQ(EmuPresentCount(), frames);  // not even a redraw
    ClickAt(207, 156);
    EXPECT_EQ(HandleRecruitmentMessageClick(), 1);
    EXPECT_TRUE(screenState.EqualsCString("map") == 1);
    EXPECT_TRUE(phaseState.EqualsCString("setzen") == 1);
    EXPECT_TRUE(Shows(PresentedFrame(), TextInk(1, "Place", 270, 1)));
}

TEST_F(HandOver, WinnerBackButtonLeadsToTheStartMenu) {
    OnScreen("winner");
    ClickAt(38, 225);
    EXPECT_EQ(HandleClick(), 0);
    EXPECT_TRUE(screenState.EqualsCString("winner") == 1);
    ClickAt(10, 221);
    EXPECT_EQ(HandleClick(), 1);
    EXPECT_TRUE(screenState.EqualsCString("startmenu") == 1);
}

TEST_F(HandOver, OneClickIsHandledByTheScreenItWasMadeOn) {
    // The start button covers the message's ok button.
    OnScreen("waitplayer");
    ClickAt(210, 160);
    EXPECT_EQ(HandleClick(), 1);
    EXPECT_TRUE(screenState.EqualsCString("startnachricht") == 1);
    EXPECT_EQ(HandleClick(), 1);
    EXPECT_TRUE(screenState.EqualsCString("map") == 1);

    // A miss on the start menu reaches no other screen.
    OnScreen("startmenu");
    ClickAt(300, 5);
    EXPECT_EQ(HandleClick(), 0);
    EXPECT_TRUE(screenState.EqualsCString("startmenu") == 1);
}
