// Engine start-up, button sampling, frame pacing and the frame-rate figure.
#include "qnengine/qnengine.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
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
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 2 * 1024 * 1024));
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

// A host sleep that wakes a fixed time late (microseconds), and what the loop slept in all.
uint32_t s_sleepOverrun;
uint32_t s_millisecondsSlept;

void OverrunningSleep(uint32_t milliseconds)
{
    s_millisecondsSlept += milliseconds;
    TestSupport_AdvanceClockMicroseconds(milliseconds * 1000ull + s_sleepOverrun);
}

// Sleeping through the wait keeps the frame period of the busy wait: a sleep that ends late
// costs a few late frames while the loop learns how early to stop, and none after that.
TEST_F(EngineTest, SleepingThroughTheWaitKeepsTheFramePeriod)
{
    struct Case
    {
        bool bSleep;
        uint32_t overrun;  // microseconds the host's sleep wakes late
        const char *pWhy;
    } cases[] = {
        {false, 0, "the busy wait"},
        {true, 0, "a sleep that wakes on time"},
        {true, 1000, "less late than the first margin"},
        {true, 2500, "past the frame's end by less than a millisecond: it widens"},
        {true, 5000, "later than the first margin: it widens"},
    };
    // The learning is over after ten frames; then fifty frames take what they take waiting busily.
    constexpr uint32_t kLearning = 10, kFrames = 50, kWork = 6;
    qnPlatform_SetSleepSource(OverrunningSleep);
    for (const Case &c : cases)
    {
        qnEngine_Shutdown();
        TestSupport_InstallFakeClock();
        TestSupport_SetClockStepPerRead(100);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 2 * 1024 * 1024));
        qnEngine_EndFrame();
        qnEngine_SetFrameSleep(c.bSleep);
        s_sleepOverrun = c.overrun;
        uint32_t last = qnTimer_GetTime(), start = 0;
        for (uint32_t frame = 0; frame < kLearning + kFrames; ++frame)
        {
            if (frame == kLearning)
            {
                start = last;
                s_millisecondsSlept = 0;
            }
            TestSupport_AdvanceClock(kWork);
            qnEngine_EndFrame();
            uint32_t now = qnTimer_GetTime();
            // The clock is read in whole milliseconds, so a period may show one less.
            EXPECT_GE(now - last, 33u) << c.pWhy << ": frame " << frame << " ended early";
            last = now;
        }
        EXPECT_NEAR(last - start, kFrames * 34, 1) << c.pWhy << ": the frames' period is the busy wait's";
        if (c.bSleep)
            EXPECT_GE(s_millisecondsSlept, kFrames * (34 - kWork - 2 - c.overrun / 1000 - 2)) << c.pWhy << ": the wait was spent awake";
        else
            EXPECT_EQ(s_millisecondsSlept, 0u) << c.pWhy;
    }
    qnPlatform_SetSleepSource(nullptr);
}

// The exact period: frames end 1000/30 ms apart on average (30 a second, not 29.4), each no
// sooner than its step of the counter, asleep or not; a late frame does not hurry the next ones.
TEST_F(EngineTest, TheExactPeriodPacesThirtyFramesASecond)
{
    constexpr uint32_t kWork = 6;
    qnPlatform_SetSleepSource(OverrunningSleep);
    for (bool bSleep : {false, true})
    {
        qnEngine_Shutdown();
        TestSupport_InstallFakeClock();
        TestSupport_SetClockStepPerRead(10);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 2 * 1024 * 1024));
        qnEngine_SetFramePeriodExact(true);
        qnEngine_SetFrameSleep(bSleep);
        s_sleepOverrun = 0;
        const uint64_t frequency = qnPlatform_GetCounterFrequency();
        const uint64_t start = qnPlatform_GetCounter();
        uint64_t last = start;
        for (uint32_t frame = 1; frame <= 300; ++frame)
        {
            TestSupport_AdvanceClock(kWork);
            qnEngine_EndFrame();
            const uint64_t now = qnPlatform_GetCounter();
            EXPECT_GE((now - start) * 30, frame * frequency) << "frame " << frame << " ended before its step";
            EXPECT_LT(now - last, frequency / 30 + frequency / 1000) << "frame " << frame;
            last = now;
        }
        // 300 frames in 10 s, to within the counter's reads.
        EXPECT_NEAR((double)(last - start) / (double)frequency, 10.0, 0.002) << (bSleep ? "asleep" : "busy");
        // A frame that takes 50 ms: the next ends a whole period after it.
        TestSupport_AdvanceClock(50);
        qnEngine_EndFrame();
        const uint64_t late = qnPlatform_GetCounter();
        TestSupport_AdvanceClock(kWork);
        qnEngine_EndFrame();
        EXPECT_NEAR((double)(qnPlatform_GetCounter() - late) / (double)frequency, 1.0 / 30, 0.0005);
        EXPECT_EQ(qnEngine_GetFrameTime(), 33u) << "game time per frame is unchanged";
    }
    qnPlatform_SetSleepSource(nullptr);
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
