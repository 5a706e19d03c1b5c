// The frame: the state-change protocol, the fade and its overlay.
#include "game/game.h"
#include "qnengine/qnengine.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnplatform.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// Drives the game's frame function with a table of recording states and compares the log of their
// calls with the expected order. The other tests step a fade one frame at a time and read its
// colour, or read pixels just before the picture is shown. A requested state change waits for the
// next Game_Update, and so does the shutdown asked for by Game_Quit. The table must be set before
// Game_Init and is taken out again after the final frame.
std::vector<std::string> s_log;
// The state whose Update asks for a change to s_changeTo; -1 means none does.
int32_t s_changeInUpdateOf = -1;
int32_t s_changeTo = 0;

// The state table holds plain functions without arguments, so the state's number is built into
// each set of functions as a template parameter.
template <int State>
struct Recorder
{
    static void Enter() { s_log.push_back("enter" + std::to_string(State)); }
    static void Exit() { s_log.push_back("exit" + std::to_string(State)); }
    static void Update()
    {
        s_log.push_back("update" + std::to_string(State));
        if (s_changeInUpdateOf == State)
        {
            Game_SetState(s_changeTo);
            // Makes the request happen once. Otherwise the state would ask again each time it was
            // updated.
            s_changeInUpdateOf = -1;
        }
    }
    static void Render() { s_log.push_back("render" + std::to_string(State)); }
    static constexpr GameStateFuncs kFuncs = {Enter, Exit, Update, Render};
};

// Indexed by state number, so the order matters. The null state has no functions, and the log
// therefore shows nothing for it.
const GameStateFuncs s_recordingStates[GameState_Max] = {
    {nullptr, nullptr, nullptr, nullptr}, Recorder<1>::kFuncs, Recorder<2>::kFuncs, Recorder<3>::kFuncs};

struct GameTest : ::testing::Test
{
    void SetUp() override
    {
        s_log.clear();
        s_changeInUpdateOf = -1;
        qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
        qnEngine_SetPacing(false);
        Game_SetStateTable(s_recordingStates);
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(Game_Init(TestSupport_GetWindow(), 16, 640, 480));
        // Drops anything logged during the start, so a test sees only its own frames.
        s_log.clear();
    }
    void TearDown() override
    {
        Game_Quit();
        // Game_Quit alone does not end the game; this frame does, and it has to run before the
        // table is removed.
        EXPECT_FALSE(Game_Update()) << "the frame after Game_Quit ends the program";
        Game_SetStateTable(nullptr);
        qnEngine_SetPacing(true);
        qnPlatform_SetBaseFolder(nullptr);
    }
};

TEST_F(GameTest, ChangeRequestedInUpdateTakesEffectAtTheNextFrame)
{
    Game_SetState(1);
    ASSERT_TRUE(Game_Update());
    EXPECT_EQ(Game_GetState(), 1);
    EXPECT_EQ(Game_GetPreviousState(), GameState_Null);

    // The request is made inside the second frame, which still renders state 1. The third frame
    // then runs exit1 and enter3 before its update.
    s_changeInUpdateOf = 1;
    s_changeTo = 3;
    ASSERT_TRUE(Game_Update());
    ASSERT_TRUE(Game_Update());
    const std::vector<std::string> expected = {
        "enter1", "update1", "render1",           // first frame enters state 1
        "update1", "render1",                     // state 1 asks for 3 and is still rendered
        "exit1", "enter3", "update3", "render3",  // the change runs before the update
    };
    EXPECT_EQ(s_log, expected);
    EXPECT_EQ(Game_GetState(), 3);
    EXPECT_EQ(Game_GetPreviousState(), 1);
}

// Runs frames until the fade stops, returning the alpha after each frame.
std::vector<int> FadeFrames(int limit)
{
    std::vector<int> alphas;
    // The limit ends the loop if a fade does not stop. The alpha of the last frame is recorded
    // before the check, so the final value is in the list.
    while ((int)alphas.size() < limit)
    {
        EXPECT_TRUE(Game_Update());
        alphas.push_back(Game_GetFadeColour().a);
        if (!Game_IsFading())
            break;
    }
    return alphas;
}

// A step is a whole number. Fading out, 15 steps of 16 give 240 and the next would give 256, so it
// is held at 255. Fading in, 31 steps of 8 leave 7, and the last step is held at 0.
TEST_F(GameTest, FadesStepByTheFrameTimeAndEndThemselves)
{
    const qnColour black = qnColour_Make(0, 0, 0, 0);
    Game_FadeOut(500, black);
    std::vector<int> out = FadeFrames(100);
    ASSERT_EQ(out.size(), 16u) << "33 * 255 / 500 = 16 per frame";
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[14], 240);
    EXPECT_EQ(out[15], 255);

    Game_FadeIn(1000, black);
    std::vector<int> in = FadeFrames(100);
    ASSERT_EQ(in.size(), 32u) << "33 * 255 / 1000 = 8 per frame";
    EXPECT_EQ(in[0], 247);
    EXPECT_EQ(in[31], 0);
}

TEST_F(GameTest, ZeroDurationFadesActAtOnce)
{
    // The alpha of 77 must not survive: a fade out with no duration ends at 255 within the call,
    // without a frame.
    Game_FadeOut(0, qnColour_Make(10, 20, 30, 77));
    EXPECT_EQ(Game_GetFadeColour().a, 255);
    EXPECT_FALSE(Game_IsFading());
    EXPECT_EQ(Game_GetFadeColour().r, 10);
    Game_FadeIn(0, qnColour_Make(1, 2, 3, 200));
    EXPECT_EQ(Game_GetFadeColour().a, 0) << "the argument's alpha byte is ignored";
    EXPECT_EQ(Game_GetFadeColour().b, 3);
    EXPECT_FALSE(Game_IsFading());
}

TEST_F(GameTest, ANewFadeKeepsTheCurrentAlpha)
{
    Game_FadeOut(500, qnColour_Make(255, 0, 0, 0));
    // Five steps of 16 bring the alpha to 80 while the fade is still running.
    FadeFrames(5);
    ASSERT_EQ(Game_GetFadeColour().a, 80);
    Game_FadeIn(1000, qnColour_Make(0, 0, 255, 0));
    EXPECT_EQ(Game_GetFadeColour().a, 80);
    ASSERT_TRUE(Game_Update());
    // The new fade goes on from 80 with its own step of 8 and takes its own colour at once.
    EXPECT_EQ(Game_GetFadeColour().a, 72);
    EXPECT_EQ(Game_GetFadeColour().b, 255);
    EXPECT_EQ(Game_GetFadeColour().r, 0);
}

struct Pixel
{
    qnColour centre, corner;
    // Shows that the hook really ran, since old pixel values would otherwise pass for new ones.
    bool bTaken;
};
Pixel s_pixel;

// Reads the picture before the swap, because OpenGL leaves the back buffer undefined after it.
void ReadPixelsBeforeSwap(void *)
{
    s_pixel = {TestSupport_ReadPixel(320, 240), TestSupport_ReadPixel(0, 0), true};
    TestSupport_SavePicture("fade");
}

TEST_F(GameTest, FadeOverlayBlendsItsColourOverTheClearedFrame)
{
    qnGraphicsDevice_SetClearColour(qnColour_Make(0, 0, 255, 255));
    Game_FadeOut(1000, qnColour_Make(255, 0, 0, 0));
    // Fifteen steps of 8 reach 120, and the frame below adds one more to make 128.
    for (int i = 0; i < 15; ++i)
        ASSERT_TRUE(Game_Update());
    // One frame more: alpha 128 of 255 over the blue clear.
    s_pixel.bTaken = false;
    // Installed for a single frame, so the pixels belong to the alpha that is checked.
    qnPlatform_SetPresentHook(ReadPixelsBeforeSwap, nullptr);
    ASSERT_TRUE(Game_Update());
    qnPlatform_SetPresentHook(nullptr, nullptr);
    ASSERT_TRUE(s_pixel.bTaken);
    ASSERT_EQ(Game_GetFadeColour().a, 128);
    // The centre and a corner must agree, which shows that the overlay reaches the edge of the
    // frame.
    for (const qnColour &c : {s_pixel.centre, s_pixel.corner})
    {
        // Red is 255 * 128 / 255 = 128, and the blue left over is 127. The tolerance leaves room
        // for rounding in the blend and in the frame's colours.
        EXPECT_NEAR(c.r, 128, 8);
        EXPECT_EQ(c.g, 0);
        EXPECT_NEAR(c.b, 127, 8);
    }
    qnGraphicsDevice_SetClearColour(qnColour_Make(0, 0, 0, 0));
}

} // namespace
