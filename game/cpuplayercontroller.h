// The route-following controller: drives a runner that nobody steers along the
// race's route, knot after knot, and stops it at the last knot.
//
// As first designed it glides: in a straight line from one knot to the next
// at 0.2 a frame, turned at once to face the knot ahead, with no movement
// states, no hot spots and no level collision, climbing and sinking with the
// knots through the air, so a level's route keeps its knots on the ground and
// its legs clear of buildings. Only other runners push it aside. A runner that
// one already stopped at the last knot holds back stops behind it, so runners
// that end together queue clear of each other. The controller tells the
// runner that the ground is at its feet, so the shadow lies under it.
//
// With "ROUTE_RUNNER_PHYSICS" (and a level to stand on) it runs instead: it
// drives the movement machine the keyboard's runner uses (a LocalPlayerController
// whose buttons it makes itself and whose directions it takes from its own
// heading, toward the knot ahead), so the runner keeps its feet on the ground,
// falls where the route leaves it, slides down slopes and takes the moves the
// level offers along the route: where a vault, climb or edge jump lies across
// the leg it presses jump, over a gap with the knot across it it jumps, at a
// wall-run wall with the knot high above it runs up and catches the ledge,
// along one it runs on it (once a leg), hanging it pulls up (or lets go where
// the ledge refuses), and beams it walks. It sprints on long straight legs. A knot counts
// as reached within a metre across and a metre up or down, or once the runner
// has gone past it along its leg; a knot it cannot come nearer on its feet for
// two seconds is tried with a jump, and after five given up for the next. Such
// a runner follows the level's running route (game/runningroute.h) when the
// level has one, its route otherwise.
//
// Every runner it drives starts at (-2, 0, 0), whatever the level: a level's
// route begins near there. A race without a route leaves it running on the
// spot (one that runs stands).
#pragma once

#include "game/player.h"

#include <cstdint>

struct LocalPlayerController;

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
    // Beyond the first design, with "ROUTE_RUNNER_PHYSICS".
    LocalPlayerController *pMachine; // the movement machine it drives, owned; null: it glides
    uint32_t buttonsHeld;            // what it holds this frame, for the machine
    uint32_t buttonsPressed;         // of them, newly
    uint32_t stuckFrames;            // frames since it last came nearer the knot ahead
    qnFixed nearest;                 // across, the nearest it has come to that knot
    uint32_t wallRunKnot;            // one more than the knot whose leg it has run along a wall; 0: none
};

extern const PlayerControllerClass g_cpuPlayerControllerClass; // create, destroy, update and render below

void *CpuPlayerController_Create(Player *pPlayer);                   // at the start point with the run requested; null when memory runs out
void CpuPlayerController_Destroy(Player *pPlayer, void *pController); // frees the instance (and its machine)
void CpuPlayerController_Update(Player *pPlayer, void *pController);  // the requested animation, then a step toward the knot ahead (or the machine's frame)
void CpuPlayerController_Render(Player *pPlayer, void *pController);  // the route near its knot in green, a red line from the runner to that knot; not with "DEBUG_ROUTE" FALSE
const char *CpuPlayerController_GetStateName(const CpuPlayerController *pController); // "Null", "Idle" or "Run"; a runner that runs, its movement state's
