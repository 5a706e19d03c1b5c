// Pictures of a level for its designer: a plan from above, labelled (blocks shaded by height,
// hot spots by kind with their names, the route and its knots, trick multipliers and the start,
// what a runner cannot reach marked), beside a three-quarter view of the whole level drawn by
// the engine's own renderer from the built scene, as the race draws it.
#pragma once

#include "tools/levelbuilder.h"
#include "tools/levelreach.h"
#include "tools/levelspace.h"

#include <cstdint>
#include <string>
#include <vector>

struct LevelPreviewInput
{
    const LevelDesc *pDesc;
    const LevelBuildResult *pResult;
    const LevelSpace *pSpace;
    const LevelReach *pReach;   // null: nothing is marked unreachable
};

#define LEVELPREVIEW_PLAN_SIZE 1100      // pixels, the plan's square
#define LEVELPREVIEW_VIEW_WIDTH 1100     // pixels, the engine's view
#define LEVELPREVIEW_VIEW_HEIGHT 825

bool LevelPreview_Render(const LevelPreviewInput &input, std::vector<uint8_t> *pPng, std::string *pError); // a PNG in memory
