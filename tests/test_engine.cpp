// Engine start-up, button sampling, frame pacing and the frame-rate figure.
#include "qnengine/qnengine.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qntimer.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

namespace
{

struct EngineTest : ::testing::Test
{
    void SetUp() override
    {
        TestSupport_InstallFakeClock();
        TestSupport_InstallFakeKeys();
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 1024 * 1024));
    }
    void TearDown() override
    {
        qnEngine_Shutdown();
        qnEngine_SetPacing(true);
        TestSupport_RemoveFakeKeys();
        TestSupport_RemoveFakeClock();
    }
};

TEST_F(EngineTest, ButtonsAreHeldEveryFrameAndPressedOnlyInTheFirst)
{
    struct Frame
    {
        uint32_t keys, held, pressed;
        const char *pWhy;
    } frames[] = {
        {0x10, 0x10, 0x10, "S goes down"},
        {0x10, 0x10, 0x00, "S still held: no new press"},
        {0x10, 0x10, 0x00, "third frame held"},
        {0x00, 0x00, 0x00, "released"},
        {0x10, 0x10, 0x10, "pressed again: a new press"},
        {0x30, 0x30, 0x20, "A joins S: only A is new"},
        {0x4000, 0x4000, 0x4000, "F5 alone"},
    };
    for (const Frame &f : frames)
    {
        TestSupport_SetKeys(f.keys);
        qnInput_Update();
        EXPECT_EQ(qnInput_GetButtons(), f.held) << f.pWhy;
        EXPECT_EQ(qnInput_GetButtonsPressed(), f.pressed) << f.pWhy;
    }
}

TEST_F(EngineTest, EndFrameWaitsOutTheFramePeriod)
{
    // Each read of the counter moves it on by a tenth of a millisecond.
    TestSupport_SetClockStepPerRead(100);
    uint32_t start = qnTimer_GetTime();
    qnEngine_EndFrame();
    uint32_t first = qnTimer_GetTime();
    EXPECT_GE(first - start, 33u);
    EXPECT_LE(first - start, 35u);
    qnEngine_EndFrame();
    EXPECT_GE(qnTimer_GetTime() - first, 33u) << "measured from the end of the previous frame";
}

TEST_F(EngineTest, EndFrameDoesNotWaitWithoutPacing)
{
    qnEngine_SetPacing(false);
    // The clock is frozen: a waiting EndFrame would never return.
    qnEngine_EndFrame();
    EXPECT_EQ(qnTimer_GetTime(), 0u);
}

TEST_F(EngineTest, FrameRateIsMeasuredOverTenFrames)
{
    for (int frame = 1; frame <= 20; ++frame)
    {
        TestSupport_AdvanceClock(40);
        qnEngine_EndFrame();
        EXPECT_EQ(qnEngine_GetFPS(), frame < 10 ? 0u : 25u) << "after frame " << frame;
        EXPECT_EQ(qnEngine_GetFrameTime(), 33u);
    }
    // Ten slower frames bring the figure down.
    for (int frame = 1; frame <= 10; ++frame)
    {
        TestSupport_AdvanceClock(100);
        qnEngine_EndFrame();
    }
    EXPECT_EQ(qnEngine_GetFPS(), 10u);
}

} // namespace
