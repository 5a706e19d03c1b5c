// The debug menu through the game's real state table, driven by input scripts as the
// launcher's --input drives it.
#include "game/charactermanager.h"
#include "game/debugmenu.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "qnengine/qninput.h"
#include "tests/gamefixture.h"

namespace
{

// Plays input scripts into the running game and checks the debug menu's stage and selections after
// a known number of frames. The fixture writes three levels and three characters before any start,
// so selections run from 0 to 2. Each script line gives a number of frames and the buttons held in
// them, with "-" for none. Tests that start the game again must first end it, clear the fixture's
// flag and uninstall the options.
struct DebugMenuTest : GameFixture
{
    void SetUp() override
    {
        GameFixture::SetUp();
        // The third name holds a percent sign, which would be taken for a conversion if the name
        // were ever used as a printf format.
        Write("levels/levels.csv", "Docks,missing.pak\r\nRoofs,missing.pak\r\n100% Park,missing.pak\r\n");
        Write("characters/characters.csv", "Ann\r\nBob\r\nCid\r\n");
    }
};

TEST_F(DebugMenuTest, UpAndDownWrapAroundBothLists)
{
    // A "1 -" line releases the button so that the next press counts as new. Three separate DOWN
    // presses go 0, 1, 2 and back to 0, while DOWN held for 20 frames only reaches 1.
    struct Case
    {
        const char *pWhy;
        const char *pScript;
        int32_t stage, level, character;
    } cases[] = {
        {"UP on the first level selects the last", "1 UP\n", DebugMenuStage_SelectLevel, 2, 0},
        {"DOWN on the last level selects the first", "1 DOWN\n1 -\n1 DOWN\n1 -\n1 DOWN\n", DebugMenuStage_SelectLevel, 0, 0},
        {"a held key moves once", "20 DOWN\n", DebugMenuStage_SelectLevel, 1, 0},
        {"UP wins over DOWN", "1 UP+DOWN\n", DebugMenuStage_SelectLevel, 2, 0},
        {"BUTTON1 chooses the level; the characters wrap alike", "1 DOWN\n1 -\n1 BUTTON1\n1 -\n1 UP\n",
         DebugMenuStage_SelectCharacter, 1, 2},
        {"BUTTON1 chooses only the level in its frame", "1 UP\n1 BUTTON1\n1 -\n", DebugMenuStage_SelectCharacter, 2, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Start(c.pScript);
        // The longest script lasts 20 frames, so 30 run past the end of each one and the values
        // read have settled.
        Frames(30);
        EXPECT_EQ(Game_GetState(), GameState_DebugMenu);
        EXPECT_EQ(g_debugMenuVars.menuStage, c.stage);
        EXPECT_EQ(g_debugMenuVars.levelSelection, c.level);
        EXPECT_EQ(g_debugMenuVars.characterSelection, c.character);
        Game_Quit();
        EXPECT_FALSE(Game_Update());
        // The game has already ended inside the loop, so the flag is cleared by hand before the
        // next start.
        bStarted = false;
        Options_Uninstall();
    }
}

TEST_F(DebugMenuTest, TwoChoicesThenAFadeStartTheRace)
{
    // Frame 1 enters the menu and moves down; frame 3 chooses the level, frame 5 the character.
    Start("1 DOWN\n1 -\n1 BUTTON1\n1 -\n1 BUTTON1\n");
    Frames(4);
    ASSERT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectCharacter) << "one press chooses one list";
    Frames(1);
    ASSERT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_FadeOut);
    ASSERT_TRUE(Game_IsFading());
    // At 33 ms a frame, 15 frames make 495 ms and 16 make 528, so the sixteenth is the first to
    // reach 500.
    EXPECT_EQ(FramesUntilTheFadeEnds() + 1, 16) << "500 ms, counting the frame of the choice";
    EXPECT_EQ(Game_GetState(), GameState_DebugMenu);

    // The setup is filled one frame before the state changes, so this step and the next must stay
    // separate to see both.
    Frames(1);
    const RaceSetup *pSetup = RaceManager_GetSetup();
    EXPECT_EQ(pSetup->levelIndex, 1u);
    EXPECT_EQ(pSetup->characterIndices[0], 0u);
    EXPECT_EQ(pSetup->pControllerClasses[0], &g_localPlayerControllerClass) << "slot 0 is the keyboard's";
    EXPECT_EQ(pSetup->pControllerClasses[1], nullptr);
    EXPECT_EQ(Game_GetState(), GameState_DebugMenu) << "the first update after the fade asks for the race";
    Frames(1);
    EXPECT_EQ(Game_GetState(), GameState_Race);
}

TEST_F(DebugMenuTest, TheQuitButtonEndsTheProgramFromEitherStage)
{
    for (const char *pScript : {"5 -\n1 BUTTON11\n", "1 BUTTON1\n1 -\n1 BUTTON11\n"})
    {
        SCOPED_TRACE(pScript);
        Start(pScript);
        bool bRunning = true;
        // The limit turns a quit that never comes into a failure instead of an endless loop; the
        // scripts press the button in frames 6 and 3.
        for (int frame = 0; frame < 10 && bRunning; ++frame)
            bRunning = Game_Update();
        EXPECT_FALSE(bRunning) << "F5 ends the program after its frame";
        bStarted = false;
        Options_Uninstall();
    }
}

// The keys a player chooses hold the buttons from the start; a button that goes back takes the
// character list back to the levels, and quits from there.
TEST_F(DebugMenuTest, ChosenKeysAndTheBackButton)
{
    std::string config = TestFolder_Read(data + "gameConfig.txt");
    // Appended to the existing text so that the other options keep their values, and written
    // before the start that reads them.
    Write("gameConfig.txt", config + "KEY_BUTTON1,Return+Space\r\nBUTTON_BACK,BUTTON11\r\n");
    Start("1 DOWN\n1 BUTTON1\n1 -\n1 BUTTON11\n1 -\n");
    // Each key takes one byte, the first in the lowest: 40 is Return and 44, shifted up by 8, is
    // Space. The index is the button's number plus 3.
    EXPECT_EQ(qnInput_GetButtonKeys(4), 40u | 44u << 8) << "BUTTON1 on Return and Space";
    EXPECT_EQ(qnInput_GetButtonKeys(10), 58u) << "BUTTON7 on its own F1";
    Frames(3);
    ASSERT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectCharacter);
    Frames(2);
    EXPECT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectLevel) << "back, not quit";
    EXPECT_EQ(g_debugMenuVars.levelSelection, 1) << "on the level chosen before";
    Game_Quit();
    EXPECT_FALSE(Game_Update());
    bStarted = false;
    Options_Uninstall();

    Start("1 BUTTON11\n");
    // The first update already enters the menu and acts on the button, so a single call is enough.
    // The changed configuration file is still in place.
    EXPECT_FALSE(Game_Update()) << "the back button quits from the levels";
    bStarted = false;
}

TEST_F(DebugMenuTest, WithoutCharactersNoRaceStarts)
{
    // Tries to choose a character, moves DOWN in the empty list, where wrapping meets a count of
    // 0, and tries again.
    Start("1 BUTTON1\n1 -\n1 BUTTON1\n1 -\n1 DOWN\n1 -\n1 BUTTON1\n");
    // The table always holds a row once loaded; a table emptied after the start stands for none.
    CharacterManager_Shutdown();
    ASSERT_EQ(CharacterManager_GetNumberOfCharacters(), 0u);
    // Long enough for the 7 frames of script and a 16-frame fade, so a race begun by mistake would
    // show in the state.
    Frames(40);
    EXPECT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectCharacter);
    EXPECT_FALSE(Game_IsFading());
    EXPECT_EQ(Game_GetState(), GameState_DebugMenu);
    EXPECT_EQ(RaceManager_GetSetup()->pControllerClasses[0], nullptr);
}

} // namespace
