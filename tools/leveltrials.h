// Time trials of a level: its checkpoints and trials as the creation blocks the game reads
// ("Checkpoint", "Trial", "TrialRoute" actors below the world, and the level's running route as
// "RunningRoute" actors, in blocks of RUNNING_ROUTE_BLOCK_KNOTS knots), and the checks that need the
// level's geometry: every gate stands clear of the solids with ground below it, and a route a
// designer gives passes the trial's gates in order.
//
// Checkpoints keep the order of the description: a checkpoint's index is its place there, and
// trials name their gates by it. A route is written in blocks of TRIAL_ROUTE_BLOCK_KNOTS knots.
#pragma once

#include "tools/leveldesc.h"
#include "tools/scenewriter.h"

#include "qnengine/qncollision.h"

#include <vector>

// The gate of a checkpoint in the game's fixed point.
TrialGate LevelTrials_Gate(const LevelCheckpoint &checkpoint);
// The actors of every checkpoint, trial and route, below the world; false with messages on a fault.
bool LevelTrials_Build(const LevelDesc &desc, std::vector<SceneWriterActor> *pActors, LevelDiag *pDiag);
// Whether the gates stand free with ground below and the routes pass them; false with messages.
bool LevelTrials_Check(const LevelDesc &desc, const qnCollisionTriangle *pTriangles, uint32_t numberOfTriangles,
                       const qnVector *pVerts, LevelDiag *pDiag);
