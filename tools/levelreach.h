// Where a runner can get on foot from the start: a graph of the level's surfaces and hot spots
// joined by the moves the tuning allows, searched from the ground below the start.
//
// The surfaces are the places a runner can stand (an upward face with room above it for the
// runner's height), sampled on the level space's grid and joined where neighbouring squares
// differ by no more than a step; ground steeper than the tuning allows is a slide, left only
// downhill. The moves between them:
// - walking off an edge and dropping onto whatever lies below (a fall costs nothing);
// - a running jump in eight directions from every metre of ground, flown frame by frame as the
//   game flies it (apex RUNNINGJUMP_HEIGHT, RUNNINGJUMP_DISTANCE long at the take-off height and
//   on down when the ground is lower), stopped by walls and landing within a step;
// - the hot spots' moves: an edge jump to its targets (refused, as the game refuses it, when the
//   landing stands too high for EDGEJUMP_RATIO); a climb from the ground in front of the low
//   wall to its top; a vault over the obstacle; a beam from one end to the other; a ledge
//   grabbed from below (standing or jumping), from the roof above, or from a vertical wall run,
//   pulled up onto its top (unless it is NoClimbFromGrab) or let go; a vertical wall run from the
//   ground beside the wall up to its hot spot's top (or the configuration's limit), thrown
//   forward by VERTWALLRUN_BOOST, and a horizontal one along the wall and off its ends.
// These follow the game's rules closely but not frame by frame everywhere: a move found here
// is one a designer should be able to make, and one not found usually cannot be made.
#pragma once

#include "tools/leveldesc.h"
#include "tools/levelhotspots.h"
#include "tools/levelspace.h"
#include "tools/leveltuning.h"

#include <string>
#include <vector>

struct LevelReachHotSpot
{
    bool bReached = false;
    LevelVec3 max, min;                 // the world box as the game makes it
    std::string misfit;                 // what its move needs and the level lacks there; "" when it fits
};

// The top of a named shape that a runner could stand on.
struct LevelReachRoof
{
    int shape = -1;                     // index into the description's shapes
    double area = 0;                    // square metres of it a runner can stand on
    double height = 0;                  // its highest standing place
    bool bReached = false;
};

// A reached place from which a runner falls off the level: nothing below, no wall in the way.
struct LevelReachFallOff
{
    int shape = -1;                     // of the ground at the edge, -1 for a mesh
    LevelVec3 at;                       // the last ground before the edge
    const char *pSide = "";             // the way off: "+x", "-x", "+z", "-z"
};

struct LevelReach
{
    bool bStart = false;                // ground was found below the start
    LevelVec3 start;                    // the start as given
    std::vector<int> surface;           // per grid entry: its surface, -1 where no one stands
    std::vector<bool> surfaceReached;   // per surface
    std::vector<LevelReachHotSpot> hotSpots; // per hot spot, in the order given
    std::vector<LevelReachRoof> roofs;  // named shapes with a top to stand on, in description order
    std::vector<LevelReachFallOff> fallOffs; // one per shape and side
    std::vector<bool> checkpointReached;    // per checkpoint: the ground at its foot is reached
};

// Searches the graph from the ground below start (within a step above it).
void LevelReach_Compute(const LevelDesc &desc, const LevelSpace &space, const std::vector<LevelHotSpotOut> &hotSpots,
                        const LevelTuning &tuning, const LevelVec3 &start, LevelReach *pReach);
// What a runner reaches, for --report: the hot spots and roofs, reached or not.
std::string LevelReach_Report(const LevelDesc &desc, const std::vector<LevelHotSpotOut> &hotSpots,
                              const LevelReach &reach);
// "block", "ramp", "prism", "floor", "beam": the table a shape is written in, without brackets.
const char *LevelReach_ShapeTable(const LevelShape &shape);
