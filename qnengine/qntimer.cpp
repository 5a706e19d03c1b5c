#include "qnengine/qntimer.h"

#include "qnengine/qnplatform.h"

// Records

struct qnTimer
{
    uint64_t ticksPerMillisecond;
    uint64_t startCount;
};

// Module globals

static qnTimer g_timer;

// Operations

void qnTimer_Init(void)
{
    g_timer.ticksPerMillisecond = qnPlatform_GetCounterFrequency() / 1000;
    g_timer.startCount = qnPlatform_GetCounter();
}

uint32_t qnTimer_GetTime(void)
{
    // A counter slower than 1 kHz would divide by zero.
    if (g_timer.ticksPerMillisecond == 0)
        return 0;
    return (uint32_t)((qnPlatform_GetCounter() - g_timer.startCount) / g_timer.ticksPerMillisecond);
}

void qnTimer_Shutdown(void)
{
}
