#include "game/runningroute.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnentity.h"

#include <cstdio>
#include <cstring>

// Records

struct RunningRoute
{
    qnVector knots[RUNNING_ROUTE_MAX_KNOTS];
    uint8_t bGiven[RUNNING_ROUTE_MAX_KNOTS];   // a block has given the knot
};

// Module globals

static RunningRoute g_runningRoute;

// No class fields, and nothing to destroy, update or draw: the actor never lives.
const qnActorClass g_runningRouteActorClass = {GAME_ACTORCLASS_RUNNINGROUTE, 0, RunningRoute_Create};

// Operations

int32_t RunningRoute_Create(qnActor *pActor, const void *pCreationBlock)
{
    qnASSERT(pActor);
    if (!pCreationBlock)
        return 0;
    // The block is file bytes: read through the layout, whatever its alignment.
    RunningRouteCreationBlock block;
    std::memcpy(&block, pCreationBlock, sizeof(block));
    if (const char *pFault = RunningRouteCreationBlock_GetFault(block))
    {
        std::printf("\nThe running route's block '%s' is left out: %s.\n", qnEntity_GetName(&pActor->entity), pFault);
        return 0;
    }
    for (uint32_t i = 0; i < block.numberOfKnots; ++i)
    {
        g_runningRoute.knots[block.firstKnot + i] = block.knots[i];
        g_runningRoute.bGiven[block.firstKnot + i] = 1;
    }
    return 0;
}

void RunningRoute_Reset(void)
{
    std::memset(&g_runningRoute, 0, sizeof(g_runningRoute));
}

uint32_t RunningRoute_GetNumberOfKnots(void)
{
    uint32_t count = 0;
    while (count < RUNNING_ROUTE_MAX_KNOTS && g_runningRoute.bGiven[count])
        ++count;
    return count;
}

const qnVector *RunningRoute_GetKnots(void)
{
    return g_runningRoute.knots;
}
