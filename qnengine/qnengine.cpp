#include "qnengine/qnengine.h"

#include "qnengine/qnactormanager.h"
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnrandom.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnsoundmanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qntimer.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>

// Constants

// The wait ends this many milliseconds after the previous frame's end: the first whole number
// at which (now - last) * fps >= 1000.
#define ENGINE_FRAME_PERIOD ((1000 + qnENGINE_TARGET_FPS - 1) / qnENGINE_TARGET_FPS)
// A sleep ends this long before the frame's end at first; each sleep that wakes at or past the
// frame's end widens the gap by a millisecond, up to the largest step a system timer is known to
// take, and each run of that many frames woken in time narrows it again by one, back to the first.
#define ENGINE_SLEEP_MARGIN 2
#define ENGINE_MAX_SLEEP_MARGIN 17
#define ENGINE_SLEEP_NARROWING_FRAMES 300

// Records

struct qnFrameTiming
{
    uint32_t lastFrameTime;
    uint32_t frameCount;
    uint32_t accumulatedTime;
    uint32_t framesPerSecond;
    uint32_t targetFramesPerSecond;
    uint32_t frameTime;
};

struct qnEngineStartArguments
{
    qnPlatformWindow *pWindow;
    int32_t colourDepth;
    uint16_t width, height;
    uint32_t memoryPoolSize;
};

struct qnEngineManager
{
    const char *pName;
    bool (*pInit)(void);
    void (*pShutdown)(void);
};

struct qnEngine
{
    qnFrameTiming timing;
    qnEngineStartArguments arguments;
    bool bNoPacing;
    bool bFrameSleep;
    bool bExactPeriod;      // frames end at 1000/30 ms steps of the counter, not whole milliseconds
    uint64_t periodStart;   // counter at the start of the run of frames that have kept their steps
    uint64_t periodFrames;  // frames ended since then
    uint32_t sleepMargin;   // milliseconds before the frame's end that a sleep stops
    uint32_t framesInTime;  // sleeps in a row that woke before the frame's end
};

// Module globals

static qnEngine g_engine;

// Internal functions

static bool qnEngine_InitMemoryManager(void)
{
    return qnMemoryManager_Init(g_engine.arguments.memoryPoolSize);
}

// Sleeps until shortly before the frame's end, millisecondsLeft from now, so that the wait on
// the counter that finishes it is short, and learns from when the sleep woke how early the next
// one must stop: bEnded tells whether the frame's end had come by then.
static void qnEngine_SleepThroughWait(uint32_t millisecondsLeft, bool (*pEnded)(void))
{
    if (millisecondsLeft <= g_engine.sleepMargin)
        return;
    qnPlatform_Sleep(millisecondsLeft - g_engine.sleepMargin);
    // Woken with nothing left to wait, by however little: the frame may end late.
    if (pEnded())
    {
        g_engine.framesInTime = 0;
        if (g_engine.sleepMargin < ENGINE_MAX_SLEEP_MARGIN)
            g_engine.sleepMargin += 1;
    }
    else if (++g_engine.framesInTime == ENGINE_SLEEP_NARROWING_FRAMES)
    {
        g_engine.framesInTime = 0;
        if (g_engine.sleepMargin > ENGINE_SLEEP_MARGIN)
            g_engine.sleepMargin -= 1;
    }
}

// The first design's end of a frame: the first whole millisecond 1000/30 ms after the last.
static bool qnEngine_HasMillisecondPeriodEnded(void)
{
    const qnFrameTiming &t = g_engine.timing;
    return (qnTimer_GetTime() - t.lastFrameTime) * t.targetFramesPerSecond >= 1000;
}

// The exact end of the frame on the counter: the next of the steps of 1/30 s counted from the
// start of the run (no drift, however long it lasts).
static uint64_t qnEngine_GetExactFrameEnd(void)
{
    const uint64_t frequency = qnPlatform_GetCounterFrequency();
    const uint64_t frames = g_engine.periodFrames + 1;
    return g_engine.periodStart + frames / qnENGINE_TARGET_FPS * frequency +
           frames % qnENGINE_TARGET_FPS * frequency / qnENGINE_TARGET_FPS;
}

static bool qnEngine_HasExactPeriodEnded(void)
{
    return qnPlatform_GetCounter() >= qnEngine_GetExactFrameEnd();
}

// Waits for the frame's exact end. A frame that ends late starts a new run from now: the frames
// after it keep the period, without hurrying to make up what was lost.
static void qnEngine_WaitForExactEnd(void)
{
    const uint64_t frequency = qnPlatform_GetCounterFrequency();
    const uint64_t end = qnEngine_GetExactFrameEnd();
    uint64_t now = qnPlatform_GetCounter();
    if (frequency == 0 || now >= end)
    {
        g_engine.periodStart = now;
        g_engine.periodFrames = 0;
        return;
    }
    if (g_engine.bFrameSleep)
        qnEngine_SleepThroughWait((uint32_t)((end - now) * 1000 / frequency), qnEngine_HasExactPeriodEnded);
    while (qnPlatform_GetCounter() < end)
    {
    }
    g_engine.periodFrames += 1;
}

static bool qnEngine_InitGraphicsDevice(void)
{
    const qnEngineStartArguments &a = g_engine.arguments;
    return qnGraphicsDevice_Init(a.pWindow, a.colourDepth, a.width, a.height) != 0;
}

// The managers in start order; shutdown walks the table backwards. Every
// shutdown copes with a manager that never started.
static constexpr qnEngineManager s_managers[] = {
    {"qnMemoryManager", qnEngine_InitMemoryManager, qnMemoryManager_Shutdown},
    {"qnFileManager", qnFileManager_Init, qnFileManager_Shutdown},
    {"qnInput", qnInput_Init, qnInput_Shutdown},
    {"qnGraphicsDevice", qnEngine_InitGraphicsDevice, qnGraphicsDevice_Shutdown},
    {"qnTextureManager", qnTextureManager_Init, qnTextureManager_Shutdown},
    {"qnSpriteManager", qnSpriteManager_Init, qnSpriteManager_Shutdown},
    {"qnFontManager", qnFontManager_Init, qnFontManager_Shutdown},
    {"qnMaterialManager", qnMaterialManager_Init, qnMaterialManager_Shutdown},
    {"qnAlphaSortManager", qnAlphaSortManager_Init, qnAlphaSortManager_Shutdown},
    {"qnMeshManager", qnMeshManager_Init, qnMeshManager_Shutdown},
    {"qnSkinManager", qnSkinManager_Init, qnSkinManager_Shutdown},
    {"qnParticleManager", qnParticleManager_Init, qnParticleManager_Shutdown},
    {"qnDecalManager", qnDecalManager_Init, qnDecalManager_Shutdown},
    {"qnSplineManager", qnSplineManager_Init, qnSplineManager_Shutdown},
    {"qnActorManager", qnActorManager_Init, qnActorManager_Shutdown},
    {"qnCollisionMeshManager", qnCollisionMeshManager_Init, qnCollisionMeshManager_Shutdown},
    {"qnNavigationManager", qnNavigationManager_Init, qnNavigationManager_Shutdown},
    {"qnWorldManager", qnWorldManager_Init, qnWorldManager_Shutdown},
    // Started silent: the game opens the output when its configuration asks for sound.
    {"qnSoundManager", qnSoundManager_Init, qnSoundManager_Shutdown},
};

// Operations

bool qnEngine_Init(qnPlatformWindow *pWindow, int32_t colourDepth, uint16_t width, uint16_t height,
                   uint32_t memoryPoolSize)
{
    bool bNoPacing = g_engine.bNoPacing;
    std::memset(&g_engine, 0, sizeof(g_engine));
    g_engine.bNoPacing = bNoPacing;
    g_engine.sleepMargin = ENGINE_SLEEP_MARGIN;
    g_engine.timing.targetFramesPerSecond = qnENGINE_TARGET_FPS;
    g_engine.timing.frameTime = qnENGINE_FRAME_TIME;
    g_engine.arguments = {pWindow, colourDepth, width, height, memoryPoolSize};

    qnTimer_Init();
    g_engine.periodStart = qnPlatform_GetCounter();
    qnMath_InitSinTable();
    // Every start of the engine draws the same numbers, so a run played again in the same
    // process sees what the first saw.
    qnRandom_Reset();

    for (const qnEngineManager &manager : s_managers)
    {
        if (!manager.pInit())
            return false;
    }
    return true;
}

void qnEngine_Shutdown(void)
{
    for (int i = (int)qnARRAY_COUNT(s_managers) - 1; i >= 0; --i)
        s_managers[i].pShutdown();
    qnTimer_Shutdown();
}

void qnEngine_EndFrame(void)
{
    qnFrameTiming &t = g_engine.timing;
    uint32_t now = qnTimer_GetTime();
    if (!g_engine.bNoPacing && g_engine.bExactPeriod)
    {
        qnEngine_WaitForExactEnd();
        now = qnTimer_GetTime();
    }
    else if (!g_engine.bNoPacing)
    {
        const uint32_t elapsed = now - t.lastFrameTime;
        if (g_engine.bFrameSleep && elapsed < ENGINE_FRAME_PERIOD)
            qnEngine_SleepThroughWait(ENGINE_FRAME_PERIOD - elapsed, qnEngine_HasMillisecondPeriodEnded);
        while ((now - t.lastFrameTime) * t.targetFramesPerSecond < 1000)
            now = qnTimer_GetTime();
    }
    t.accumulatedTime += now - t.lastFrameTime;
    t.frameCount += 1;
    if (t.frameCount == 10)
    {
        if (t.accumulatedTime != 0)
            t.framesPerSecond = 10000 / t.accumulatedTime;
        t.frameCount = 0;
        t.accumulatedTime = 0;
    }
    t.lastFrameTime = now;
}

uint32_t qnEngine_GetFrameTime(void)
{
    return g_engine.timing.frameTime;
}

uint32_t qnEngine_GetFPS(void)
{
    return g_engine.timing.framesPerSecond;
}

void qnEngine_SetPacing(bool bPacing)
{
    g_engine.bNoPacing = !bPacing;
}

void qnEngine_SetFrameSleep(bool bSleep)
{
    g_engine.bFrameSleep = bSleep;
}

void qnEngine_SetFramePeriodExact(bool bExact)
{
    if (bExact && !g_engine.bExactPeriod)
    {
        // The steps count from the end of the frame that asked.
        g_engine.periodStart = qnPlatform_GetCounter();
        g_engine.periodFrames = 0;
    }
    g_engine.bExactPeriod = bExact;
}
