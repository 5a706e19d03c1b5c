// The level's running route: the way route runners that run, rather than glide, take round the
// level, through the moves it offers (game/cpuplayercontroller.h). A level holds it as
// "RunningRoute" actors (game/gameformat.h), each a block of up to 12 knots that says where they
// stand in the route; the actors are refused once their knots are kept, so none remains in the
// level tree. The route is the knots from the first up to the first that no block gave.
//
// A block whose knots lie outside the route a level holds (more than 12, none, or past the 240th
// knot) is left out with a line that says so; a knot given twice takes the later block's.
#pragma once

#include "game/gameformat.h"
#include "qnengine/qnactormanager.h"

extern const qnActorClass g_runningRouteActorClass; // registered with the game's actor classes

int32_t RunningRoute_Create(qnActor *pActor, const void *pCreationBlock); // keeps the block's knots; always refuses the actor
void RunningRoute_Reset(void);                         // no running route: as each race starts and ends
uint32_t RunningRoute_GetNumberOfKnots(void);          // 0 when the level has none
const qnVector *RunningRoute_GetKnots(void);           // world positions, in order
