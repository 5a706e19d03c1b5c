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
uint64_t s_microsecondsSlept;

void OverrunningSleep(uint32_t microseconds)
{
    s_microsecondsSlept += microseconds + s_sleepOverrun;
    TestSupport_AdvanceClockMicroseconds(microseconds + (uint64_t)s_sleepOverrun);
}

// The engine started again on a fake clock that moves on by a step at every read, sleeping or not.
bool RestartPaced(uint32_t stepPerRead, bool bSleep, uint32_t overrun)
{
    qnEngine_Shutdown();
    TestSupport_InstallFakeClock();
    TestSupport_SetClockStepPerRead(stepPerRead);
    if (!qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 2 * 1024 * 1024))
        return false;
    qnEngine_SetFrameSleep(bSleep);
    s_sleepOverrun = overrun;
    return true;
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
        ASSERT_TRUE(RestartPaced(100, false, c.overrun));
        qnEngine_EndFrame();
        qnEngine_SetFrameSleep(c.bSleep);
        uint32_t last = qnTimer_GetTime(), start = 0;
        for (uint32_t frame = 0; frame < kLearning + kFrames; ++frame)
        {
            if (frame == kLearning)
            {
                start = last;
                s_microsecondsSlept = 0;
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
            EXPECT_GE(s_microsecondsSlept, kFrames * (34 - kWork - 2 - 2) * 1000u) << c.pWhy << ": the wait was spent awake";
        else
            EXPECT_EQ(s_microsecondsSlept, 0u) << c.pWhy;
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
        ASSERT_TRUE(RestartPaced(10, bSleep, 0));
        qnEngine_SetFramePeriodExact(true);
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

// Asleep, the exact period is waited awake only for a fraction of a millisecond a frame, however
// late the host's sleeps wake: the margin they end by follows their lateness, and no frame ends
// late once it has been learnt.
TEST_F(EngineTest, AsleepTheExactPeriodIsSpentAwakeOnlyAMomentAFrame)
{
    struct Case
    {
        uint32_t overrun;  // microseconds the host's sleep wakes late
        const char *pWhy;
    } cases[] = {
        {0, "a sleep that wakes on time"},
        {400, "a little late, as a loaded machine's"},
        {3000, "later than the first margin"},
    };
    constexpr uint32_t kWork = 6, kLearning = 60, kFrames = 240;
    qnPlatform_SetSleepSource(OverrunningSleep);
    for (const Case &c : cases)
    {
        ASSERT_TRUE(RestartPaced(10, true, c.overrun));
        qnEngine_SetFramePeriodExact(true);
        const uint64_t frequency = qnPlatform_GetCounterFrequency();
        uint64_t start = 0, last = 0;
        for (uint32_t frame = 0; frame < kLearning + kFrames; ++frame)
        {
            if (frame == kLearning)
            {
                start = last = qnPlatform_GetCounter();
                s_microsecondsSlept = 0;
            }
            TestSupport_AdvanceClock(kWork);
            qnEngine_EndFrame();
            const uint64_t now = qnPlatform_GetCounter();
            if (frame >= kLearning)
            {
                EXPECT_LT((now - last) * 1000000 / frequency, 1000000 / 30 + 50) << c.pWhy << ": frame " << frame << " ended late";
            }
            last = now;
        }
        const uint64_t elapsed = (last - start) * 1000000 / frequency;
        const uint64_t awake = elapsed - kFrames * kWork * 1000 - s_microsecondsSlept;
        EXPECT_LE(awake / kFrames, 400u) << c.pWhy << ": microseconds a frame waited awake";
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
