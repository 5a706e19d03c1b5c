// Hot spots of a level: those typed by hand, and those the helpers place from the geometry so that
// the line or wall of each lies where its move needs it.
//
// Every hot spot is an axis-aligned box; the game takes its line along the longer horizontal side,
// through the middle of the shorter side, at the middle height, and the wall of a wall run as the
// vertical plane through that middle. So each helper makes a box thin across (2 x
// LEVELHOTSPOT_HALF_THICKNESS) whose middle is the edge or face it stands for:
// - ledge (Grab): the roof edge, at the top of the wall's face; the runner hangs below it;
// - climb (Climb): the top edge of a low wall (0.5 to 1.5 above its base, the reach of the
//   default tuning), at the face;
// - vault (Vault): the middle of a low obstacle's top (0.3 to 1.1 high, at most 0.5 thick), along
//   its longer side, so that it can be vaulted from either side;
// - wall run (WallRun): the face itself, from its foot to its top;
// - beam (Balance): the beam's top centre line, where the runner's feet are;
// - edge jump (EdgeJump): a strip along the take-off roof's edge, 1 unit deep, that the runner's
//   feet overlap, naming a landing box that stands on the other roof (its bottom is the roof's
//   top) starting 1 unit behind that roof's edge, so the landing point is on solid roof.
// Ends of edges are kept `inset` away from the corners.
#pragma once

#include "tools/leveldesc.h"

#include <string>
#include <vector>

#define LEVELHOTSPOT_HALF_THICKNESS 0.1
#define LEVELHOTSPOT_EDGE_DEPTH 1.0      // take-off strip of an edge jump
#define LEVELHOTSPOT_LANDING_OFFSET 1.0  // landing box starts this far behind the far roof's edge
#define LEVELHOTSPOT_LANDING_DEPTH 2.0
#define LEVELHOTSPOT_BOX_HEIGHT 0.5      // height of edge and landing boxes above the roof

struct LevelHotSpotOut
{
    LevelPlace place;              // of the helper or hot spot it came from
    std::string name;              // at most 16 characters, never empty
    LevelVec3 cornerA, cornerB;    // box in the object's own space
    LevelVec3 position;            // placement of the object
    double yaw = 0;
    uint32_t flags = 0;
    std::string target1, target2;
};

// All hot spots of the description, hand-typed first, then the beams', then the helpers' in order.
// Messages for helpers naming missing shapes, edges that do not fit, duplicate names and targets
// that name no hot spot; false on any.
bool LevelHotSpots_Build(const LevelDesc &desc, std::vector<LevelHotSpotOut> *pHotSpots, LevelDiag *pDiag);
// The world-space box of a hot spot as the game makes it (corners placed, then boxed).
void LevelHotSpots_WorldBox(const LevelHotSpotOut &hotSpot, LevelVec3 *pMax, LevelVec3 *pMin);
