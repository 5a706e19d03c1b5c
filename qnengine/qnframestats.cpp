/*
 * Measures how long each phase of a frame takes and gathers the results per section of the
 * program. A frame runs from qnFrameStats_BeginFrame through any number of qnFrameStats_BeginPhase
 * calls to qnFrameStats_EndFrame, which adds the record to its section's tallies and hands it to
 * the observer. Outside a frame, phase and end calls are ignored. Times are kept in microseconds,
 * and tallies hold a histogram with logarithmic steps from which percentiles are later read. All
 * state is one module global, which qnFrameStats_Reset clears and restarts.
 */
#include "qnengine/qnframestats.h"

#include "qnengine/qnassert.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnplatform.h"

#include <cmath>
#include <cstring>

// Constants

// Below this many microseconds every value has its own step; above, 32 steps per doubling.
#define FRAMESTATS_EXACT_LIMIT 64
// Must stay a power of two, as it also serves as a bit mask, and must match the five bits that the
// shifts by doubling - 5 select.
#define FRAMESTATS_STEPS_PER_DOUBLING 32

// Records

struct qnFrameStats
{
    qnFrameSection sections[qnFRAMESTATS_MAX_SECTIONS];
    qnFrameRecord frame;         // being measured
    qnFrameRecord lastFrame;
    uint64_t programStart;       // counter
    uint64_t phaseStart;         // counter at the start of the running phase
    uint64_t lastFrameEnd;       // counter; 0 before the first frame
    qnFramePhase phase;
    bool bInFrame;
    const qnFrameObserver *pObserver;   // kept by a reset
    bool bRenderFinish;                 // kept by a reset
};


// Module globals

static qnFrameStats g_frameStats;

// Internal functions

static uint64_t qnFrameStats_Microseconds(uint64_t from, uint64_t to)
{
    // With 10,000,000 ticks per second, 25,000,000 ticks give 2,000,000 for the whole seconds plus
    // 500,000 for the rest. A zero frequency or a counter that did not advance gives 0.
    uint64_t frequency = qnPlatform_GetCounterFrequency();
    if (frequency == 0 || to <= from)
        return 0;
    uint64_t ticks = to - from;
    // Whole seconds apart from the rest, so that a long run does not overflow.
    return ticks / frequency * 1000000u + ticks % frequency * 1000000u / frequency;
}

static uint32_t qnFrameStats_Clamp(uint64_t value)
{
    return value > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)value;
}

// Maps a value to its histogram step. For 100 the leading bit is 6 and the next five bits are 18,
// so the bucket is 64 + 0 + 18 = 82, shared with 101. The largest 32-bit value lands in bucket
// 895, so the histogram needs at least 896 entries.
static uint32_t qnFrameStats_Bucket(uint32_t value)
{
    if (value < FRAMESTATS_EXACT_LIMIT)
        return value;
    uint32_t doubling = 31;
    while (!(value & (1u << doubling)))
        --doubling;
    // 2^6 .. 2^31: the five bits below the leading one pick the step.
    uint32_t step = (value >> (doubling - 5)) & (FRAMESTATS_STEPS_PER_DOUBLING - 1);
    return FRAMESTATS_EXACT_LIMIT + (doubling - 6) * FRAMESTATS_STEPS_PER_DOUBLING + step;
}

// The middle of a step, the value a percentile in it is given.
static uint32_t qnFrameStats_BucketMiddle(uint32_t bucket)
{
    if (bucket < FRAMESTATS_EXACT_LIMIT)
        return bucket;
    // Inverse of qnFrameStats_Bucket: bucket 82 gives doubling 6 and step 18, hence a width of 2,
    // a low end of 100 and a middle of 101.
    uint32_t doubling = 6 + (bucket - FRAMESTATS_EXACT_LIMIT) / FRAMESTATS_STEPS_PER_DOUBLING;
    uint32_t step = (bucket - FRAMESTATS_EXACT_LIMIT) % FRAMESTATS_STEPS_PER_DOUBLING;
    uint64_t width = 1ull << (doubling - 5);
    uint64_t low = (1ull << doubling) + step * width;
    return qnFrameStats_Clamp(low + width / 2);
}

// Relies on a zeroed tally: the count test lets the first value become the best, while the worst
// can start from 0.
static void qnFrameStats_Add(qnFrameTally *pTally, uint32_t value)
{
    if (pTally->count == 0 || value < pTally->best)
        pTally->best = value;
    if (value > pTally->worst)
        pTally->worst = value;
    pTally->count += 1;
    pTally->total += value;
    pTally->totalSquares += (uint64_t)value * value;
    pTally->histogram[qnFrameStats_Bucket(value)] += 1;
}

static void qnFrameStats_Count(qnFrameCount *pCount, uint32_t value)
{
    pCount->total += value;
    if (value > pCount->worst)
        pCount->worst = value;
}

// Operations

void qnFrameStats_Reset(void)
{
    // The observer and the finish setting are saved around the clearing. A frame in progress is
    // dropped, so its remaining calls do nothing until the next qnFrameStats_BeginFrame.
    const qnFrameObserver *pObserver = g_frameStats.pObserver;
    const bool bRenderFinish = g_frameStats.bRenderFinish;
    std::memset(&g_frameStats, 0, sizeof(g_frameStats));
    g_frameStats.pObserver = pObserver;
    g_frameStats.bRenderFinish = bRenderFinish;
    g_frameStats.programStart = qnPlatform_GetCounter();
}

// Every frame starts in the update phase, so time before the first qnFrameStats_BeginPhase counts
// as update.
void qnFrameStats_BeginFrame(void)
{
    std::memset(&g_frameStats.frame, 0, sizeof(g_frameStats.frame));
    g_frameStats.phase = qnFramePhase_Update;
    g_frameStats.phaseStart = qnPlatform_GetCounter();
    g_frameStats.bInFrame = true;
}

// Charges the time since the last change to the phase being left, then starts the new one. A phase
// may be entered more than once in a frame; its times add up.
void qnFrameStats_BeginPhase(qnFramePhase phase)
{
    qnASSERT(phase < qnFramePhase_Max);
    if (!g_frameStats.bInFrame)
        return;
    const qnFrameObserver *pObserver = g_frameStats.pObserver;
    if (g_frameStats.phase == qnFramePhase_Render && phase != qnFramePhase_Render)
    {
        // Both steps run before the counter is read, so their time is charged to the render phase.
        if (pObserver && pObserver->pRenderEnding)
            pObserver->pRenderEnding();
        if (g_frameStats.bRenderFinish)
            qnGraphicsDevice_Finish();
    }
    // One reading both ends the old phase and starts the new one, so no time is lost between them.
    uint64_t now = qnPlatform_GetCounter();
    uint32_t &spent = g_frameStats.frame.phases[g_frameStats.phase];
    spent = qnFrameStats_Clamp(spent + qnFrameStats_Microseconds(g_frameStats.phaseStart, now));
    g_frameStats.phase = phase;
    g_frameStats.phaseStart = now;
}

void qnFrameStats_EndFrame(uint32_t section)
{
    qnASSERT(section < qnFRAMESTATS_MAX_SECTIONS);
    if (!g_frameStats.bInFrame)
        return;
    // Charges the phase still running, and the counter it read serves as the frame's end. If that
    // phase was render, the observer's hook and the optional finish run here as well.
    qnFrameStats_BeginPhase(qnFramePhase_Wait);
    uint64_t now = g_frameStats.phaseStart;
    g_frameStats.bInFrame = false;

    qnFrameRecord &frame = g_frameStats.frame;
    frame.section = section;
    // The first frame after a reset has no predecessor, so its period stays 0 and is kept out of
    // the period tally below.
    if (g_frameStats.lastFrameEnd)
        frame.period = qnFrameStats_Clamp(qnFrameStats_Microseconds(g_frameStats.lastFrameEnd, now));
    g_frameStats.lastFrameEnd = now;
    frame.triangles = qnGraphicsDevice_GetNumberOfTriangles();
    const qnDrawCounts *pCounts = qnGraphicsDevice_GetDrawCounts();
    frame.draws = pCounts->draws;
    frame.vertices = pCounts->vertices;
    frame.textureChanges = pCounts->textureChanges;
    const bool bFragments = qnGraphicsDevice_GetFragmentCounts(&frame.fragmentsShaded, &frame.fragmentsPassed);

    qnFrameSection &s = g_frameStats.sections[section];
    const uint32_t update = frame.phases[qnFramePhase_Update];
    const uint32_t render = frame.phases[qnFramePhase_Render];
    qnFrameStats_Add(&s.update, update);
    qnFrameStats_Add(&s.render, render);
    qnFrameStats_Add(&s.work, update + render);
    if (frame.period)
        qnFrameStats_Add(&s.period, frame.period);
    qnFrameStats_Count(&s.triangles, frame.triangles);
    qnFrameStats_Count(&s.draws, frame.draws);
    qnFrameStats_Count(&s.vertices, frame.vertices);
    qnFrameStats_Count(&s.textureChanges, frame.textureChanges);
    // Fragment counts are not available for every frame, so fragmentFrames, not the number of
    // frames, is the divisor for their averages.
    if (bFragments)
    {
        s.fragmentFrames += 1;
        qnFrameStats_Count(&s.fragmentsShaded, frame.fragmentsShaded);
        qnFrameStats_Count(&s.fragmentsPassed, frame.fragmentsPassed);
    }
    if (const uint32_t entry = frame.phases[qnFramePhase_StateChange])
    {
        s.numberOfEntries += 1;
        s.lastEntry = entry;
        if (entry > s.worstEntry)
            s.worstEntry = entry;
    }
    // The first picture was handed over when its render ended; the wait after it is not counted.
    if (!s.firstFrameDone)
    {
        // firstFrameDone is also the flag that the section has shown a frame, hence the minimum of
        // 1. With 5,000,000 since the start and a wait of 4,000 it becomes 4,996,000.
        uint64_t sinceStart = qnFrameStats_Microseconds(g_frameStats.programStart, now);
        uint32_t wait = frame.phases[qnFramePhase_Wait];
        s.firstFrameDone = sinceStart > wait ? sinceStart - wait : 1;
    }
    // The observer receives a pointer to this stored copy, which the next completed frame
    // overwrites.
    g_frameStats.lastFrame = frame;
    if (g_frameStats.pObserver && g_frameStats.pObserver->pFrameEnded)
        g_frameStats.pObserver->pFrameEnded(&g_frameStats.lastFrame);
}

// Only the pointer is kept, so the observer must outlive its use here; null turns it off.
void qnFrameStats_SetObserver(const qnFrameObserver *pObserver)
{
    g_frameStats.pObserver = pObserver;
}

void qnFrameStats_SetRenderFinish(bool bFinish)
{
    g_frameStats.bRenderFinish = bFinish;
}

bool qnFrameStats_GetRenderFinish(void)
{
    return g_frameStats.bRenderFinish;
}

const qnFrameSection *qnFrameStats_GetSection(uint32_t section)
{
    return section < qnFRAMESTATS_MAX_SECTIONS ? &g_frameStats.sections[section] : nullptr;
}

const qnFrameRecord *qnFrameStats_GetLastFrame(void)
{
    return &g_frameStats.lastFrame;
}

// Counts from the last qnFrameStats_Reset, which sets programStart.
uint64_t qnFrameStats_GetTimeSinceStart(void)
{
    return qnFrameStats_Microseconds(g_frameStats.programStart, qnPlatform_GetCounter());
}

// The rank is rounded up: 950 per mille of 30 frames is 28.5, so the 29th smallest value is
// sought. The first and last ranks return the exact best and worst; those between are only as fine
// as the histogram's steps. An empty tally gives 0.
uint32_t qnFrameTally_GetPercentile(const qnFrameTally *pTally, uint32_t perMille)
{
    qnASSERT(pTally && perMille <= 1000);
    if (pTally->count == 0)
        return 0;
    // The smallest value at or below which that share of the frames lies.
    uint64_t rank = (pTally->count * perMille + 999) / 1000;
    if (rank <= 1)
        return pTally->best;
    if (rank >= pTally->count)
        return pTally->worst;
    uint64_t seen = 0;
    for (uint32_t bucket = 0; bucket < qnFRAMESTATS_HISTOGRAM_SIZE; ++bucket)
    {
        seen += pTally->histogram[bucket];
        if (seen >= rank)
        {
            uint32_t value = qnFrameStats_BucketMiddle(bucket);
            // A step's middle may lie outside what was measured.
            return value > pTally->worst ? pTally->worst : value < pTally->best ? pTally->best : value;
        }
    }
    return pTally->worst;
}

uint32_t qnFrameTally_GetMean(const qnFrameTally *pTally)
{
    qnASSERT(pTally);
    // Adding half the count rounds to the nearest whole: a total of 11 over 4 values gives 13 / 4
    // = 3.
    return pTally->count ? (uint32_t)((pTally->total + pTally->count / 2) / pTally->count) : 0;
}

// Standard deviation computed from the running sums, without keeping the values. For 10 and 20 the
// mean square is 250 and the squared mean 225, so the result is 5.
uint32_t qnFrameTally_GetSpread(const qnFrameTally *pTally)
{
    qnASSERT(pTally);
    if (pTally->count < 2)
        return 0;
    double n = (double)pTally->count;
    double mean = (double)pTally->total / n;
    double variance = (double)pTally->totalSquares / n - mean * mean;
    // Rounding can push the variance of nearly equal values slightly below zero, which the square
    // root must not receive.
    return variance > 0.0 ? (uint32_t)(std::sqrt(variance) + 0.5) : 0;
}
