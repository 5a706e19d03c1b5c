// Warnings about a level that builds but plays badly: what the game accepts without a word and a
// designer would want to hear about. Each is placed at the table it is about, says what is wrong
// and what to do, and ends with its kind in brackets; --strict makes them errors, except the kinds
// a build allows ("--allow reach").
//
// Kinds:
// - overlap: solids that overlap (the runner meets their inner faces as walls);
// - placement: a trick multiplier, a route knot, a checkpoint or the start inside a solid, or
//   floating above the ground (a runner cannot touch the trick multiplier from the ground; the
//   others should stand on it, within a step);
// - hotspot: a hot spot with no flags (and no edge jump naming it), or whose box meets no wall
//   or edge its move needs (a climb without a low wall, a ledge without a top, a wall run
//   without a wall, ...);
// - edge: a place a runner reaches and falls off the level from, with no edge wall;
// - name: names that differ from another only by letter case;
// - reach: hot spots and roofs of named shapes that a runner cannot reach on foot from the start;
// - slivers: places where more collision triangles meet the runner's gathering box than it tests.
#pragma once

#include "tools/levelbuilder.h"
#include "tools/levelreach.h"
#include "tools/levelspace.h"
#include "tools/leveltuning.h"

#include <set>
#include <string>

struct LevelWarningsResult
{
    int count = 0;           // warnings found
    int strict = 0;          // of those, the ones of kinds not allowed
    int unsaid = 0;          // of those, allowed ones not given (bSayAllowed false)
};

// The world-space faces of the level as the runner meets them, its hot spots and its start.
struct LevelCheckInput
{
    const LevelDesc *pDesc;
    const LevelBuildResult *pResult;
    const LevelSpace *pSpace;
    const LevelReach *pReach;   // null: no tuning, nothing that needs the moves is checked
    const LevelTuning *pTuning; // null likewise
};

// Gives every warning into pDiag; kinds in allowed do not count as strict.
// bSayAllowed false keeps warnings of allowed kinds out of pDiag (a build's log), counting them.
LevelWarningsResult LevelWarnings_Check(const LevelCheckInput &input, const std::set<std::string> &allowed,
                                        bool bSayAllowed, LevelDiag *pDiag);
bool LevelWarnings_IsKind(const std::string &kind); // one of the kinds above

// The start of a race in this level: the origin, facing +z.
LevelVec3 LevelWarnings_Start(const LevelDesc &desc);
