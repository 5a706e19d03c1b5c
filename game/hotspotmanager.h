// Hot spots: the boxes a level places to offer every move beyond running and
// jumping (ledges, climbable walls, wall runs, vaults, beams, edge jumps and
// reset zones), and the questions a runner asks of them.
//
// - Boxes are world-space and axis-aligned, maximum corner first, 16.16.
// - The line of a hot spot runs along the longer horizontal side of its box
//   (along z when both are equal), through the middle of the shorter side at
//   mid height; ledges, beams, climbable walls and vault obstacles are used
//   through it. A wall-run hot spot's wall is the vertical plane through that
//   line. Middles are halved with truncation toward zero.
// - Names are 16-character fields (game/gameformat.h): a name of exactly 16
//   characters has no terminator, and names compare byte for byte over the
//   whole field, letter case included. An empty target name therefore links
//   to a hot spot whose name is empty, if there is one (the level builder
//   gives every hot spot a name and refuses empty and unknown targets).
// - Every query walks the hot spots in creation order and keeps the last one
//   that qualifies, not the nearest; null (or false) means no move is offered.
// - A query box is given in the frame of a matrix, a rotation and a translation
//   (for a runner, its hot spot frame: forward along +z, sideways along x,
//   vertical up axis). Hot spots whose boxes lie clear of the placed query box
//   are passed over before the segment test, which they could not pass.
// - Yaws are 16.16 degrees; the facing of yaw a is (sin a, 0, cos a).
#pragma once

#include "game/gameformat.h"
#include "qnengine/qntypes.h"

struct HotSpot
{
    qnBBox bbox;                              // world space, axis-aligned
    uint32_t flags;                           // HotSpotFlag bits: the moves offered here
    char name[HOTSPOT_NAME_LENGTH];           // from the scene object; NUL-padded, unterminated at 16
    char target1Name[HOTSPOT_NAME_LENGTH];    // the first target's name (edge jumps, reset zones)
    char target2Name[HOTSPOT_NAME_LENGTH];
    HotSpot *pTarget1;                        // linked by name at race start; null for none
    HotSpot *pTarget2;
};

// Manager
bool HotSpotManager_Init(void);                     // room for HOTSPOT_MAX_HOTSPOTS; false when memory runs out
void HotSpotManager_Shutdown(void);                 // safe when never started
void HotSpotManager_Reset(void);                    // removes every hot spot (race exit)
HotSpot *HotSpotManager_CreateHotSpot(const qnBBox *pBBox, uint32_t flags, const char *pName, const char *pTarget1Name,
                                      const char *pTarget2Name); // null when full; names cut to 16 characters
void HotSpotManager_LinkTargets(void);              // target names to hot spots; the last created of a name wins
void HotSpotManager_Render(void);                   // every box in view as a red wire box, unless DEBUG_HOTSPOTS is FALSE
uint32_t HotSpotManager_GetNumberOfHotSpots(void);  // live hot spots; 0 when not started
HotSpot *HotSpotManager_GetHotSpot(uint32_t index); // in creation order; null past the end

// Queries: the last hot spot of the kind whose line passes through the placed box, or null.
HotSpot *HotSpotManager_FindGrabHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix);
HotSpot *HotSpotManager_FindClimbHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix);
HotSpot *HotSpotManager_FindBalanceHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix);
HotSpot *HotSpotManager_FindVaultHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix);
HotSpot *HotSpotManager_FindWallRunHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix); // the wall in the box
HotSpot *HotSpotManager_FindEdgeJumpTarget(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix, qnFixed yaw, qnFixed reach,
                                           qnFixed minimumScore); // the target of an overlapping edge landing most nearly ahead
HotSpot *HotSpotManager_FindResetHotSpot(const qnVector *pPos);   // the first reset zone holding the point, bounds included

// Geometry of one hot spot
void HotSpot_GetLine(const HotSpot *pHotSpot, qnVector *pStartOfLine, qnVector *pEndOfLine);
void HotSpot_GetGrabPosition(const HotSpot *pHotSpot, const qnVector *pPos, qnVector *pGrabPos,
                             qnFixed *pGrabYaw);  // the line's point nearest pPos, and the yaw facing the line from there
bool HotSpot_GetJumpTargetPosition(const HotSpot *pHotSpot, const qnVector *pPos, qnFixed yaw, qnFixed margin,
                                   qnVector *pJumpTargetPos); // where a jump along yaw meets the box from above; false: none
bool HotSpot_IsWallRunInBox(const HotSpot *pHotSpot, const qnBBox *pBBox,
                            const qnMatrix *pBBoxMatrix);    // the wall, at the box's mid height, passes through the box
void HotSpot_GetWallRunPosition(const HotSpot *pHotSpot, const qnVector *pPos, qnVector *pWallRunPos,
                                qnVector *pWallRunNormal);   // pPos moved onto the wall; the normal points back to pPos
uint32_t HotSpot_GetFlags(const HotSpot *pHotSpot);
void HotSpot_GetResetPosition(const HotSpot *pHotSpot, qnVector *pResetPos); // bottom middle of target 1's box
