// The front end's page sequence, on the shipped data.
#include "game/frontend.h"
#include "game/game.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnspritemanager.h"
#include "tests/gamefixture.h"
#include "tests/testdata.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

namespace
{

// Plays the front end frame by frame through Game_Update and reads its page, fade and font from
// g_frontEndVars. The first fixture runs on the shipped data with fake keys and pacing switched
// off. Game_Quit only asks for the end and the next Game_Update carries it out, so TearDown calls
// both unless the test has already seen the game end. The second group starts the game once per
// damaged file and looks for the message in the captured output.
struct FrontEndTest : ::testing::Test
{
    void SetUp() override
    {
        TestSupport_InstallFakeKeys();
        qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
        qnEngine_SetPacing(false);
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(Game_Init(TestSupport_GetWindow(), 16, 640, 480));
        Game_SetState(GameState_FrontEnd);
    }
    void TearDown() override
    {
        if (!bEnded)
        {
            Game_Quit();
            Game_Update();
        }
        qnEngine_SetPacing(true);
        qnPlatform_SetBaseFolder(nullptr);
        TestSupport_RemoveFakeKeys();
    }

    bool bEnded = false;  // the game has shut itself down
};

// The third page is expected by frame 265 at the latest, 1 + 2 * 132, which leaves at least 135 of
// the 400 frames for the menu to fade in.
TEST_F(FrontEndTest, LogoPagesFadeInStayAndFadeOutThenTheMenuPageStays)
{
    int pageLoadedAt[3] = {-1, -1, -1};
    for (int frame = 1; frame <= 400; ++frame)
    {
        ASSERT_TRUE(Game_Update());
        int page = g_frontEndVars.loadedPage;
        // Keeps the first frame in which each page was seen and ignores values outside the array,
        // such as a negative one.
        if (page >= 0 && page < 3 && pageLoadedAt[page] < 0)
            pageLoadedAt[page] = frame;
    }
    EXPECT_EQ(pageLoadedAt[0], 1) << "the first page loads in the first frame";
    // A second shown after a second of fading in, and a second of fading out:
    // about four seconds at 30 frames per second.
    int gap = pageLoadedAt[1] - pageLoadedAt[0];
    // About 120 frames are expected, and the range leaves room for fades that do not end on an
    // exact second.
    EXPECT_GE(gap, 118);
    EXPECT_LE(gap, 132);
    EXPECT_EQ(pageLoadedAt[2] - pageLoadedAt[1], gap) << "both logo pages take the same time";
    EXPECT_EQ(g_frontEndVars.page, 2) << "the sequence ends on the menu page";
    EXPECT_EQ(g_frontEndVars.fadeStage, FadeStage_Shown);
    EXPECT_EQ(Game_GetFadeColour().a, 0);
    EXPECT_NE(g_frontEndVars.pFont, nullptr);
}

TEST_F(FrontEndTest, TheQuitButtonEndsTheProgramAfterTheFrame)
{
    // The first page loads in the first frame, so there are sprites to destroy by the time the
    // game ends.
    for (int frame = 0; frame < 10; ++frame)
        ASSERT_TRUE(Game_Update());
    TestSupport_SetKeys(0x4000); // F5: "BUTTON_QUIT" in the shipped configuration
    // A false result means the frame has already shut the game down. TearDown must then not ask
    // for it again.
    bEnded = !Game_Update();
    EXPECT_TRUE(bEnded);
    EXPECT_EQ(qnSpriteManager_GetNumberOfSprites(), 0u) << "shutdown destroyed the page and glyph sprites";
}

struct FrontEndPagesTest : GameFixture
{
};

TEST_F(FrontEndPagesTest, ADamagedPageOrFontIsNamedOnceAndTheSequenceGoesOn)
{
    const std::vector<uint8_t> dxt5 = TestData_MakeDDS(4, 4, {{1, 2, 3, 255}}, "DXT5");
    struct Case
    {
        const char *pFile;
        std::string bytes;
        const char *pLine;
    } cases[] = {
        {"FRONTEND/title/vorlanix.dds", std::string(dxt5.begin(), dxt5.end()),
         "\nFile '..\\data\\frontend\\title\\vorlanix.dds': not a DXT1 texture (its format is 'DXT5').\n"},
        {"FRONTEND/backs/menubg.dds", "DDS ", "\nFile '..\\data\\frontend\\backs\\menubg.dds': too short for a DDS texture"},
        {"FRONTEND/FONT/FEFONT1.dds", std::string(dxt5.begin(), dxt5.end()),
         "\nFile '..\\data\\FRONTEND\\FONT\\FEFONT1.dds': not a DXT1 texture"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pFile);
        // Called by hand because every case needs a start of its own, with TearDown below as its
        // partner.
        SetUp();
        Write("gameConfig.txt", "DEBUG_MENU,FALSE\r\nBUTTON_QUIT,BUTTON11\r\n");
        // The damaged file has to be in place before Start, so that the front end meets it when it
        // loads its pages.
        Write(c.pFile, c.bytes);
        ::testing::internal::CaptureStdout();
        Start();
        // Long enough for both logo pages at their slowest, 265 frames.
        Frames(300);
        const std::string out = ::testing::internal::GetCapturedStdout();
        const size_t at = out.find(c.pLine);
        EXPECT_NE(at, std::string::npos) << out;
        // Searches again from just behind the first hit, so a message repeated on later frames
        // would be found.
        EXPECT_EQ(out.find(c.pLine, at + 1), std::string::npos) << "said once: " << out;
        EXPECT_EQ(g_frontEndVars.page, 2) << "the pages go on without the picture";
        TearDown();
        // Cleared by hand because TearDown has already run here, and the test framework calls it
        // once more after the last case.
        bStarted = false;
    }
}

} // namespace
