// Frame figures: the phases of a frame on the counter, what each section keeps, and percentiles
// from the histogram against the exact ones.
#include "qnengine/qnframestats.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace
{

struct FrameStatsTest : ::testing::Test
{
    void SetUp() override
    {
        TestSupport_InstallFakeClock();
        qnFrameStats_Reset();
    }
    void TearDown() override { TestSupport_RemoveFakeClock(); }

    // One frame of the game's shape: update, a state change amid it, render, wait (microseconds).
    static void Frame(uint32_t section, uint32_t update, uint32_t change, uint32_t render, uint32_t wait)
    {
        qnFrameStats_BeginFrame();
        TestSupport_AdvanceClockMicroseconds(update / 2);
        if (change)
        {
            qnFrameStats_BeginPhase(qnFramePhase_StateChange);
            TestSupport_AdvanceClockMicroseconds(change);
            qnFrameStats_BeginPhase(qnFramePhase_Update);
        }
        TestSupport_AdvanceClockMicroseconds(update - update / 2);
        qnFrameStats_BeginPhase(qnFramePhase_Render);
        TestSupport_AdvanceClockMicroseconds(render);
        qnFrameStats_BeginPhase(qnFramePhase_Wait);
        TestSupport_AdvanceClockMicroseconds(wait);
        qnFrameStats_EndFrame(section);
    }
};

TEST_F(FrameStatsTest, PhasesGoToTheirSectionWithTheStateChangeApart)
{
    TestSupport_AdvanceClockMicroseconds(90000);  // start-up before the first frame
    Frame(1, 400, 0, 2000, 31000);
    Frame(3, 700, 25000, 9000, 0);  // the race's level start
    Frame(3, 300, 0, 8000, 25000);
    Frame(3, 500, 0, 10000, 23000);

    const qnFrameRecord *pLast = qnFrameStats_GetLastFrame();
    EXPECT_EQ(pLast->phases[qnFramePhase_Update], 500u);
    EXPECT_EQ(pLast->phases[qnFramePhase_Render], 10000u);
    EXPECT_EQ(pLast->period, 500u + 10000 + 23000);
    EXPECT_EQ(pLast->section, 3u);

    const qnFrameSection *pMenu = qnFrameStats_GetSection(1);
    const qnFrameSection *pRace = qnFrameStats_GetSection(3);
    struct Figure
    {
        uint64_t value, expected;
        const char *pWhat;
    } figures[] = {
        {pMenu->update.count, 1, "one menu frame"},
        {pMenu->firstFrameDone, 90000 + 400 + 2000, "the first menu picture, from the program's start"},
        {pMenu->numberOfEntries, 0, "no state change into the menu was measured"},
        {pRace->update.count, 3, "three race frames"},
        {pRace->update.total, 700 + 300 + 500, "the update without the state change"},
        {pRace->update.worst, 700, "the worst update"},
        {pRace->render.best, 8000, "the best render"},
        {pRace->work.worst, 500 + 10000, "update and render of one frame"},
        {pRace->numberOfEntries, 1, "one level start"},
        {pRace->lastEntry, 25000, "its duration"},
        {pRace->period.count, 3, "every race frame follows another"},
        {pRace->period.worst, 700 + 25000 + 9000, "the period holds the state change"},
        {pRace->firstFrameDone, 90000 + 400 + 2000 + 31000 + 700 + 25000 + 9000, "the race's first picture"},
    };
    for (const Figure &f : figures)
        EXPECT_EQ(f.value, f.expected) << f.pWhat;
    EXPECT_EQ(qnFrameTally_GetMean(&pRace->update), 500u);
    EXPECT_EQ(qnFrameStats_GetSection(qnFRAMESTATS_MAX_SECTIONS), nullptr);

    qnFrameStats_Reset();
    EXPECT_EQ(qnFrameStats_GetSection(3)->update.count, 0u) << "a reset forgets every figure";
}

// Durations spread over four decades, some of them equal: every percentile lies within the
// histogram's step of the exact one, and the exact figures are exact.
TEST_F(FrameStatsTest, PercentilesFollowTheExactOnes)
{
    std::mt19937 random(3);
    std::vector<uint32_t> renders;
    for (int i = 0; i < 5000; ++i)
    {
        uint32_t render = i % 7 == 0 ? 12000 : (uint32_t)(10.0 * std::pow(10.0, (random() % 4000) / 1000.0));
        renders.push_back(render);
        Frame(0, 0, 0, render, 0);
    }
    std::sort(renders.begin(), renders.end());
    const qnFrameTally *pRender = &qnFrameStats_GetSection(0)->render;
    for (uint32_t perMille : {1u, 500u, 900u, 990u, 999u, 1000u})
    {
        size_t rank = (renders.size() * perMille + 999) / 1000;
        double exact = renders[rank - 1];
        double measured = qnFrameTally_GetPercentile(pRender, perMille);
        EXPECT_NEAR(measured, exact, exact * 0.016 + 0.5) << perMille << " per mille";
    }
    EXPECT_EQ(pRender->best, renders.front());
    EXPECT_EQ(pRender->worst, renders.back());
    EXPECT_EQ(qnFrameTally_GetPercentile(pRender, 1000), renders.back());
    uint64_t total = 0;
    for (uint32_t r : renders)
        total += r;
    EXPECT_EQ(pRender->total, total);
    EXPECT_EQ(qnFrameTally_GetPercentile(&qnFrameStats_GetSection(2)->render, 990), 0u) << "no frames, no figure";
}

// A benchmark that waits for the picture at the end of the render has the wait counted in it, and
// sees every frame's figures as they come in; a reset keeps the observer.
TEST_F(FrameStatsTest, ObserverAddsToTheRenderAndSeesEachFrame)
{
    static std::vector<qnFrameRecord> s_frames;
    s_frames.clear();
    static const qnFrameObserver s_observer = {[] { TestSupport_AdvanceClockMicroseconds(3000); },
                                               [](const qnFrameRecord *pFrame) { s_frames.push_back(*pFrame); }};
    qnFrameStats_SetObserver(&s_observer);
    qnFrameStats_Reset();
    Frame(3, 400, 0, 2000, 1000);
    Frame(2, 500, 0, 4000, 0);
    qnFrameStats_SetObserver(nullptr);
    Frame(2, 500, 0, 4000, 0);

    ASSERT_EQ(s_frames.size(), 2u);
    EXPECT_EQ(s_frames[0].section, 3u);
    EXPECT_EQ(s_frames[0].phases[qnFramePhase_Render], 5000u);
    EXPECT_EQ(s_frames[0].phases[qnFramePhase_Wait], 1000u) << "the observer's wait is the render's, not the pacing's";
    EXPECT_EQ(s_frames[1].phases[qnFramePhase_Render], 7000u);
    EXPECT_EQ(qnFrameStats_GetSection(2)->render.total, 7000u + 4000u);
}

} // namespace
