// Where the frames' time goes. Each frame is cut into phases on the high-resolution counter
// (the update, a state change within it, the render until the buffer swap returns, the wait
// for the frame's end) and tallied under a section (the game passes its state), together with
// what the graphics device drew. Each section also keeps how long the state change into it took
// and when its first frame was done, counted from the program's start.
//
// Durations are microseconds. A tally keeps the exact count, total, sum of squares, best and
// worst, and a histogram of 32 steps per doubling (values below 64 exactly), so that a
// percentile is within 1.6 % of the true figure however long the run. Figures are kept until
// Reset, across engine starts and shutdowns, so that a program can report its whole run at exit.
//
// Render to completion: asked for (as --stats does), the render phase ends only when the picture is
// done, as a window's buffer swap waits for it; without it, a picture drawn offscreen is handed
// over and the rasteriser's threads may still be drawing it during the next frame.
//
// An observer (a benchmark driving the game) is told when a frame's render is about to end, in
// time to add to it (waiting until the picture is done), and when the frame's figures are in.
#pragma once

#include <cstdint>

enum qnFramePhase
{
    qnFramePhase_Update,       // from the frame's start, less any state change
    qnFramePhase_StateChange,  // the old state's exit, the level's clean-up and the new state's enter
    qnFramePhase_Render,       // from the scene's start until the buffer swap returns
    qnFramePhase_Wait,         // the pacing until the frame's end
    qnFramePhase_Max
};

#define qnFRAMESTATS_MAX_SECTIONS 8
#define qnFRAMESTATS_HISTOGRAM_SIZE (64 + 26 * 32)

struct qnFrameTally
{
    uint64_t count;
    uint64_t total;           // microseconds
    uint64_t totalSquares;    // for the spread
    uint32_t best, worst;
    uint32_t histogram[qnFRAMESTATS_HISTOGRAM_SIZE];
};

// What the device drew in a frame: a total and a worst frame.
struct qnFrameCount
{
    uint64_t total;
    uint32_t worst;
};

// One frame as measured, microseconds.
struct qnFrameRecord
{
    uint32_t phases[qnFramePhase_Max];
    uint32_t period;          // from the end of the previous frame; 0 for the first
    uint32_t triangles, draws, vertices, textureChanges;
    uint32_t fragmentsShaded, fragmentsPassed;  // as the driver counted them; both 0 when it did not
    uint32_t section;
};

struct qnFrameSection
{
    qnFrameTally update;      // the update, without a state change
    qnFrameTally render;
    qnFrameTally work;        // update and render together
    qnFrameTally period;      // one frame's end to the next one's: what the player sees
    qnFrameCount triangles, draws, vertices, textureChanges;
    qnFrameCount fragmentsShaded, fragmentsPassed;
    uint64_t fragmentFrames;           // frames whose fragments the driver counted
    uint32_t numberOfEntries;          // state changes into the section
    uint32_t lastEntry, worstEntry;    // their durations
    uint64_t firstFrameDone;           // microseconds from the program's start to the end of the first frame's render; 0 before
};

struct qnFrameObserver
{
    void (*pRenderEnding)(void);                     // the render phase ends when it returns; may be null
    void (*pFrameEnded)(const qnFrameRecord *pFrame); // the frame's figures are in; may be null
};

void qnFrameStats_Reset(void);                       // forgets every figure; the program's start is now; keeps the observer
void qnFrameStats_SetObserver(const qnFrameObserver *pObserver); // null for none; the record must outlive its use
void qnFrameStats_SetRenderFinish(bool bFinish);     // the render phase waits until the picture is done; kept by a reset
bool qnFrameStats_GetRenderFinish(void);
void qnFrameStats_BeginFrame(void);                  // the frame starts, in its update
void qnFrameStats_BeginPhase(qnFramePhase phase);    // the running phase ends and this one starts
void qnFrameStats_EndFrame(uint32_t section);        // the frame ends: its figures go to the section
const qnFrameSection *qnFrameStats_GetSection(uint32_t section); // null past the last section
const qnFrameRecord *qnFrameStats_GetLastFrame(void); // the frame that ended last
uint64_t qnFrameStats_GetTimeSinceStart(void);       // microseconds since the last Reset
uint32_t qnFrameTally_GetPercentile(const qnFrameTally *pTally, uint32_t perMille); // 0 with no count
uint32_t qnFrameTally_GetMean(const qnFrameTally *pTally);
uint32_t qnFrameTally_GetSpread(const qnFrameTally *pTally); // standard deviation
