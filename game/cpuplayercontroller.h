// The route-following controller: drives a runner that nobody steers along the
// race's route spline, knot after knot, in a straight line from one to the
// next at 0.2 a frame, turned at once to face the knot ahead, and stops it at
// the last knot; a runner that one already stopped there holds back stops
// behind it, so runners that end together queue clear of each other. It uses no movement states, no hot spots and no level
// collision: the runner glides through the air from knot to knot, climbing and
// sinking with them, so a level's route keeps its knots on the ground and its
// legs clear of buildings. Only other runners push it aside.
//
// Every runner it drives starts at (-2, 0, 0), whatever the level: a level's
// route begins near there. A race without a route leaves it running on the
// spot. The controller tells the runner that the ground is at its feet, so the
// shadow lies under it on a route over pavements and roofs.
#pragma once

#include "game/player.h"

#include <cstdint>

enum CpuPlayerState : int32_t
{
    CpuPlayerState_Null,   // made, not yet updated
    CpuPlayerState_Idle,   // past the last knot, for good
    CpuPlayerState_Run,    // following the route
    CpuPlayerState_Max
};

struct CpuPlayerController
{
    CpuPlayerState state;
    CpuPlayerState nextState;  // taken, with its animation, at the start of the next update
    uint32_t knotIndex;        // the knot the runner heads for
    int32_t bHeld;             // set by a time trial while it counts down: the runner idles in place
};

extern const PlayerControllerClass g_cpuPlayerControllerClass; // create, destroy, update and render below

void *CpuPlayerController_Create(Player *pPlayer);                   // at the start point with the run requested; null when memory runs out
void CpuPlayerController_Destroy(Player *pPlayer, void *pController); // frees the instance
void CpuPlayerController_Update(Player *pPlayer, void *pController);  // the requested animation, then a step toward the knot ahead
void CpuPlayerController_Render(Player *pPlayer, void *pController);  // the route near its knot in green, a red line from the runner to that knot
const char *CpuPlayerController_GetStateName(const CpuPlayerController *pController); // of the current state: "Null", "Idle" or "Run"
