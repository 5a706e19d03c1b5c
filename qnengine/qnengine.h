// The engine as one unit: every manager started in a fixed order and stopped
// in the reverse order, and the frame clock that paces the loop at 30 frames
// per second while every update steps a fixed 33 ms.
#pragma once

#include <cstdint>

struct qnPlatformWindow;

#define qnENGINE_FRAME_TIME 33
#define qnENGINE_TARGET_FPS 30

bool qnEngine_Init(qnPlatformWindow *pWindow, int32_t colourDepth, uint16_t width, uint16_t height,
                   uint32_t memoryPoolSize);     // false at the first manager that fails
void qnEngine_Shutdown(void);                    // every manager in reverse order, then the timer
void qnEngine_EndFrame(void);                    // waits out the frame period, updates the frame rate
uint32_t qnEngine_GetFrameTime(void);            // always 33 ms
uint32_t qnEngine_GetFPS(void);                  // frames per second over the last ten frames
void qnEngine_SetPacing(bool bPacing);           // false: EndFrame does not wait (automation)
void qnEngine_SetFrameSleep(bool bSleep);        // true: EndFrame sleeps through most of the wait, then finishes it on the counter
void qnEngine_SetFramePeriodExact(bool bExact);  // true: frames end at steps of exactly 1000/30 ms of the counter (from this
                                                 // call, a late frame starting the steps again), not at whole milliseconds
                                                 // (34 ms apart); the frame time stays 33 ms
