/*
 * Prints the cost of a run as text. Apart from one processor-time baseline it holds no figures of
 * its own: it reads them from the frame statistics, the view tally, the memory manager and the
 * pools. Stats_Start comes first, since it clears the frame statistics and takes that baseline;
 * Stats_StartMeasuring then switches on the closer timing and the fragment counts. Stats_Print
 * goes through the game states, the races, the memory and the pools, and ends with the processor
 * time.
 */
#include "launcher/stats.h"

#include "game/game.h"
#include "game/viewtally.h"
#include "qnengine/qnframestats.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"

#include <algorithm>
#include <cstring>
#include <string>

// Constants

#define STATS_MAX_POOLS_SHOWN 8
// In thousandths, which is why the lines that use it are labelled 99%.
#define STATS_PERCENTILE 990

// Indexed by game state, so the order has to follow the GameState values. A state added there
// without a name here would leave a null pointer for the %s in Stats_PrintSection.
static const char *const s_sectionNames[GameState_Max] = {"no state", "debug menu", "front end", "race"};

// Records

struct StatsRun
{
    uint64_t processTimeAtStart;   // microseconds
};

// Module globals

static StatsRun g_statsRun;

// Internal functions

static double Stats_Milliseconds(uint64_t microseconds)
{
    return (double)microseconds / 1000.0;
}

static double Stats_Share(uint64_t part, uint64_t whole)
{
    // Nothing out of nothing counts as 0%, which keeps the division away from zero; 3 of 12 gives
    // 25.0.
    return whole ? 100.0 * (double)part / (double)whole : 0.0;
}

static void Stats_PrintTally(FILE *pFile, const char *pName, const qnFrameTally &tally)
{
    std::fprintf(pFile, "    %-8s mean %7.2f ms   99%% %7.2f ms   worst %7.2f ms\n", pName,
                 Stats_Milliseconds(qnFrameTally_GetMean(&tally)),
                 Stats_Milliseconds(qnFrameTally_GetPercentile(&tally, STATS_PERCENTILE)),
                 Stats_Milliseconds(tally.worst));
}

static void Stats_PrintCount(FILE *pFile, const char *pName, const qnFrameCount &count, uint64_t frames)
{
    // The mean is a whole number with its remainder dropped: 1999 triangles over 1000 frames print
    // as 1. The worst belongs to one frame and is not divided.
    std::fprintf(pFile, "  %s %llu (worst %u)", pName, (unsigned long long)(frames ? count.total / frames : 0),
                 count.worst);
}

static void Stats_PrintSection(FILE *pFile, uint32_t index, const qnFrameSection &s)
{
    std::fprintf(pFile, "  %s: %llu frames\n", s_sectionNames[index], (unsigned long long)s.update.count);
    Stats_PrintTally(pFile, "update", s.update);
    Stats_PrintTally(pFile, "render", s.render);
    Stats_PrintTally(pFile, "both", s.work);
    if (s.period.count)
        std::fprintf(pFile, "    period   mean %7.2f ms   spread %.2f ms   best %.2f ms   99%% %.2f ms   worst %.2f ms\n",
                     Stats_Milliseconds(qnFrameTally_GetMean(&s.period)),
                     Stats_Milliseconds(qnFrameTally_GetSpread(&s.period)), Stats_Milliseconds(s.period.best),
                     Stats_Milliseconds(qnFrameTally_GetPercentile(&s.period, STATS_PERCENTILE)),
                     Stats_Milliseconds(s.period.worst));
    std::fprintf(pFile, "    per frame:");
    Stats_PrintCount(pFile, "triangles", s.triangles, s.update.count);
    Stats_PrintCount(pFile, "batches", s.draws, s.update.count);
    Stats_PrintCount(pFile, "vertices", s.vertices, s.update.count);
    Stats_PrintCount(pFile, "texture changes", s.textureChanges, s.update.count);
    std::fprintf(pFile, "\n");
    const uint64_t pixels = (uint64_t)qnGraphicsDevice_GetWidth() * (uint64_t)qnGraphicsDevice_GetHeight();
    if (s.fragmentFrames && pixels)
    {
        // Frames times pixels, so a total divided by it is a mean for one pixel in one frame: 500
        // fragments over 2 frames of 100 pixels give 2.50. A worst value belongs to one frame and
        // is divided by the pixels alone.
        const double frames = (double)s.fragmentFrames * (double)pixels;
        std::fprintf(pFile, "    fragments per pixel: shaded %.2f (worst frame %.2f), passing the depth test %.2f (worst %.2f)\n",
                     (double)s.fragmentsShaded.total / frames, (double)s.fragmentsShaded.worst / (double)pixels,
                     (double)s.fragmentsPassed.total / frames, (double)s.fragmentsPassed.worst / (double)pixels);
    }
    if (s.numberOfEntries)
        std::fprintf(pFile, "    entered %u times: the last took %.2f ms, the longest %.2f ms\n", s.numberOfEntries,
                     Stats_Milliseconds(s.lastEntry), Stats_Milliseconds(s.worstEntry));
    std::fprintf(pFile, "    first frame done %.2f ms after the program started\n", Stats_Milliseconds(s.firstFrameDone));
}

// For each race of the run, how often its view lost the keyboard's runner (a race without one
// counts no frames and is left out).
static void Stats_PrintViews(FILE *pFile)
{
    for (uint32_t i = 0; i < ViewTally_GetNumberOfRaces(); ++i)
    {
        const ViewTallyRace *pRace = ViewTally_GetRace(i);
        if (!pRace->frames)
            continue;
        // The number is the race's place in the run, so a race left out leaves a gap in the
        // numbering.
        std::fprintf(pFile, "  race %u (%s): runner hidden in %u of %u frames (%.1f%%)\n", i + 1,
                     pRace->levelName, pRace->hiddenFrames, pRace->frames,
                     Stats_Share(pRace->hiddenFrames, pRace->frames));
    }
}

static void Stats_PrintMemory(FILE *pFile)
{
    const qnMemoryUsage *pUsage = qnMemoryManager_GetUsage();
    std::fprintf(pFile, "  memory pool: at most %u bytes in use (%.1f%% of %u; target %d%%) in %u blocks, %u of %d block records;"
                        " the furthest block ended at %u bytes\n",
                 pUsage->highWaterBytes, Stats_Share(pUsage->highWaterBytes, pUsage->allocatableSize),
                 pUsage->allocatableSize, STATS_TARGET_POOL_SHARE, pUsage->highWaterBlocks, pUsage->highWaterRecords,
                 qnMEMORY_NUMBER_OF_BLOCKS, pUsage->highWaterEnd);

    // The fullest first; every pool past the target is shown whatever the count.
    qnFreeListUsage pools[qnFREELIST_MAX_USAGES];
    uint32_t numberOfPools = qnFreeList_GetNumberOfUsages();
    for (uint32_t i = 0; i < numberOfPools; ++i)
        pools[i] = qnFreeList_GetUsage(i);
    std::stable_sort(pools, pools + numberOfPools, [](const qnFreeListUsage &a, const qnFreeListUsage &b) {
        // Compares the two shares by cross-multiplying, in 64 bits so that the products can't
        // overflow: 3 of 4 against 5 of 8 is 24 > 20, and the first goes ahead. Equal shares keep
        // the order they were read in.
        return (uint64_t)a.highWaterMark * b.numberOfBlocks > (uint64_t)b.highWaterMark * a.numberOfBlocks;
    });
    std::fprintf(pFile, "  pools, fullest first (target: none above %d%%, but those of one object at a time):\n",
                 STATS_TARGET_POOL_RECORDS);
    for (uint32_t i = 0; i < numberOfPools; ++i)
    {
        const qnFreeListUsage &pool = pools[i];
        double share = Stats_Share(pool.highWaterMark, pool.numberOfBlocks);
        // Exactly 80% is still within the target. A pool of one block can only stand at 0% or
        // 100%, so it is exempt.
        bool bOverTarget = share > STATS_TARGET_POOL_RECORDS && pool.numberOfBlocks > 1;
        // Goes on instead of stopping after the eighth, since full pools of one block may take the
        // first places ahead of a larger pool at 90%, which still has to be shown.
        if (i >= STATS_MAX_POOLS_SHOWN && !bOverTarget)
            continue;
        const char *pName = pool.pFile;
        for (const char *p = pool.pFile; *p; ++p)
        {
            if (*p == '/' || *p == '\\')
                pName = p + 1;
        }
        std::fprintf(pFile, "    %-28s at most %5u of %5u (%5.1f%%) blocks of %u bytes%s\n",
                     (std::string(pName) + ":" + std::to_string(pool.line)).c_str(), pool.highWaterMark,
                     pool.numberOfBlocks, share, pool.blockSize,
                     pool.numberOfBlocks == 1 ? " (one at a time)" : bOverTarget ? " (past the target)" : "");
    }
}

// Operations

void Stats_Start(void)
{
    qnFrameStats_Reset();
    g_statsRun.processTimeAtStart = qnPlatform_GetProcessTime();
}

void Stats_StartMeasuring(void)
{
    qnFrameStats_SetRenderFinish(true);
    qnGraphicsDevice_SetFragmentCounting(true);
}

void Stats_Print(FILE *pFile)
{
    std::fprintf(pFile, "Figures of the run (renders timed until their pictures were done%s):\n",
                 qnFrameStats_GetRenderFinish() ? "" : ": no, until they were handed over");
    for (uint32_t i = 0; i < GameState_Max; ++i)
    {
        const qnFrameSection *pSection = qnFrameStats_GetSection(i);
        if (pSection->update.count)
            Stats_PrintSection(pFile, i, *pSection);
    }
    Stats_PrintViews(pFile);
    Stats_PrintMemory(pFile);
    uint64_t wall = qnFrameStats_GetTimeSinceStart();
    // Summed over the threads, so it can exceed the elapsed time: 3 s of work in 2 s print as
    // 150%.
    uint64_t processor = qnPlatform_GetProcessTime() - g_statsRun.processTimeAtStart;
    std::fprintf(pFile, "  processor time: %.2f s in %.2f s (%.0f%% of one core), every thread of the process\n",
                 (double)processor / 1e6, (double)wall / 1e6, Stats_Share(processor, wall));
    std::fflush(pFile);
}
