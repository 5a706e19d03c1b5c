/*
 * Turns a level description's checkpoints, trials and running knots into scene actors, and checks
 * separately that gates and trial routes work against the collision triangles. Trials name their
 * checkpoints, and the names are resolved to positions in the description's list, the same numbers
 * the checkpoint actors carry, so that list must not be reordered between the steps. Knots are
 * split over as many fixed-size blocks as they need. Building and checking both carry on after an
 * error, so one run reports every fault they find, and return false at the end.
 */
#include "tools/leveltrials.h"

#include "tools/levelgeometry.h"

#include <cstdio>
#include <cstring>

// Internal functions

static std::string LevelTrials_Where(const LevelVec3 &p)
{
    char text[96];
    std::snprintf(text, sizeof(text), "(%g, %g, %g)", p.x, p.y, p.z);
    return text;
}

// The first match wins when names repeat; -1 when there is none, which each caller handles in its
// own way.
static int LevelTrials_FindCheckpoint(const LevelDesc &desc, const std::string &name)
{
    for (size_t i = 0; i < desc.checkpoints.size(); ++i)
    {
        if (desc.checkpoints[i].name == name)
            return (int)i;
    }
    return -1;
}

// Rounds to the nearest millisecond: 12.3456 s becomes 12346. The time must not be negative, as
// the result is unsigned.
static uint32_t LevelTrials_Milliseconds(double seconds)
{
    return (uint32_t)(seconds * 1000.0 + 0.5);
}

template <typename Block> static void LevelTrials_Add(const LevelDesc &desc, const std::string &name, const char *pClass,
                                                      const Block &block, std::vector<SceneWriterActor> *pActors)
{
    // The block is copied byte for byte into the actor's fixed-size buffer, so a block type of
    // another size must stop the build here rather than overrun the buffer or leave part of it
    // unset.
    static_assert(sizeof(Block) == qnSCENEFILE_CREATION_BLOCK_SIZE);
    SceneWriterActor actor;
    actor.name = name;
    actor.parentName = desc.worldName;
    actor.className = pClass;
    std::memcpy(actor.creationBlock, &block, sizeof(block));
    pActors->push_back(actor);
}

// Operations

TrialGate LevelTrials_Gate(const LevelCheckpoint &checkpoint)
{
    // The same placement and conversions as in the checkpoint's creation block, so that the checks
    // judge the gate the game is given.
    const qnMatrix placement = LevelGeom_PlacementMatrix(checkpoint.at, checkpoint.facing);
    return {placement.pos, placement.at, LevelGeom_ToFixed(checkpoint.width), LevelGeom_ToFixed(checkpoint.height)};
}

// A trial with a fault is reported but its actors are still added, so the caller must heed the
// result before using the list.
bool LevelTrials_Build(const LevelDesc &desc, std::vector<SceneWriterActor> *pActors, LevelDiag *pDiag)
{
    bool bOk = true;
    for (size_t i = 0; i < desc.checkpoints.size(); ++i)
    {
        const LevelCheckpoint &checkpoint = desc.checkpoints[i];
        CheckpointCreationBlock block = {};
        block.matrix = LevelGeom_PlacementMatrix(checkpoint.at, checkpoint.facing);
        // Trial gates refer to checkpoints by this number.
        block.index = (uint32_t)i;
        block.width = LevelGeom_ToFixed(checkpoint.width);
        block.height = LevelGeom_ToFixed(checkpoint.height);
        LevelTrials_Add(desc, checkpoint.name, GAME_ACTORCLASS_CHECKPOINT, block, pActors);
    }
    for (size_t i = 0; i < desc.trials.size(); ++i)
    {
        const LevelTrial &trial = desc.trials[i];
        TrialCreationBlock block = {};
        block.matrix = LevelGeom_PlacementMatrix({}, 0);
        block.index = (uint32_t)i;
        // The full count is stored even when the loop below stops at TRIAL_MAX_GATES to stay
        // inside the array, so the count can exceed the gates copied.
        block.numberOfGates = (uint32_t)trial.checkpoints.size();
        for (size_t k = 0; k < trial.checkpoints.size() && k < TRIAL_MAX_GATES; ++k)
            block.gates[k] = (uint32_t)LevelTrials_FindCheckpoint(desc, trial.checkpoints[k]);
        // Medal times are written in seconds in the description and held in whole milliseconds in
        // the block.
        for (int medal = 0; medal < TrialMedal_Max; ++medal)
            block.medalTimes[medal] = LevelTrials_Milliseconds(trial.medalTimes[medal]);
        // The length of the whole route; the knots themselves travel in the route actors below.
        block.numberOfRouteKnots = (uint32_t)trial.route.size();
        // The reader took these apart already; what it let through the game must take as well.
        if (const char *pFault = TrialCreationBlock_GetFault(block))
        {
            LevelDiag_Error(pDiag, trial.place, "trial \"" + trial.name + "\": " + pFault);
            bOk = false;
        }
        LevelTrials_Add(desc, trial.name, GAME_ACTORCLASS_TRIAL, block, pActors);
        // With K knots to a block, a route of 2K + 1 gives three actors, starting at knots 0, K
        // and 2K, the last holding one knot. An empty route gives none.
        for (size_t first = 0; first < trial.route.size(); first += TRIAL_ROUTE_BLOCK_KNOTS)
        {
            TrialRouteCreationBlock route = {};
            route.matrix = block.matrix;
            route.trialIndex = (uint32_t)i;
            route.firstKnot = (uint32_t)first;
            // numberOfKnots is both the write position and the final count; it starts at 0 because
            // the block is zeroed for each round.
            for (size_t k = first; k < trial.route.size() && k < first + TRIAL_ROUTE_BLOCK_KNOTS; ++k)
                route.knots[route.numberOfKnots++] = LevelGeom_ToFixedVector(trial.route[k]);
            LevelTrials_Add(desc, trial.name + "-route" + std::to_string(first / TRIAL_ROUTE_BLOCK_KNOTS),
                            GAME_ACTORCLASS_TRIALROUTE, route, pActors);
        }
    }
    // Split like a trial's route, but these knots belong to no trial, so firstKnot alone places a
    // block in the sequence.
    for (size_t first = 0; first < desc.runningKnots.size(); first += RUNNING_ROUTE_BLOCK_KNOTS)
    {
        RunningRouteCreationBlock route = {};
        route.matrix = LevelGeom_PlacementMatrix({}, 0);
        route.firstKnot = (uint32_t)first;
        for (size_t k = first; k < desc.runningKnots.size() && k < first + RUNNING_ROUTE_BLOCK_KNOTS; ++k)
            route.knots[route.numberOfKnots++] = LevelGeom_ToFixedVector(desc.runningKnots[k]);
        LevelTrials_Add(desc, "running" + std::to_string(first / RUNNING_ROUTE_BLOCK_KNOTS),
                        GAME_ACTORCLASS_RUNNINGROUTE, route, pActors);
    }
    return bOk;
}

bool LevelTrials_Check(const LevelDesc &desc, const qnCollisionTriangle *pTriangles, uint32_t numberOfTriangles,
                       const qnVector *pVerts, LevelDiag *pDiag)
{
    bool bOk = true;
    for (const LevelCheckpoint &checkpoint : desc.checkpoints)
    {
        if (const char *pFault = TrialGate_GetPlacementFault(LevelTrials_Gate(checkpoint), pTriangles, numberOfTriangles,
                                                             pVerts))
        {
            LevelDiag_Error(pDiag, checkpoint.place,
                            "checkpoint \"" + checkpoint.name + "\" at " + LevelTrials_Where(checkpoint.at) + " " +
                                pFault + ": no runner can pass it");
            bOk = false;
        }
    }
    for (const LevelTrial &trial : desc.trials)
    {
        // A trial may go without a route; then there is nothing to test against its gates.
        if (trial.route.empty())
            continue;
        // Gates are gathered in the trial's order, not the level's, because the route has to pass
        // them in that order.
        std::vector<TrialGate> gates;
        for (const std::string &name : trial.checkpoints)
        {
            int index = LevelTrials_FindCheckpoint(desc, name);
            if (index >= 0)
                gates.push_back(LevelTrials_Gate(desc.checkpoints[(size_t)index]));
        }
        std::vector<qnVector> route;
        for (const LevelVec3 &knot : trial.route)
            route.push_back(LevelGeom_ToFixedVector(knot));
        // An unknown name leaves gates shorter than the trial's list: A, X, B without X gives two
        // gates for three names, and a missed index of 1 would blame X instead of B. The route
        // test is then skipped.
        const int missed = gates.size() == trial.checkpoints.size()
                               ? TrialGate_FirstMissed(gates.data(), (uint32_t)gates.size(), route.data(),
                                                       (uint32_t)route.size())
                               : -1;
        if (missed >= 0)
        {
            // missed counts from 0 and the message from 1, so a first gate not passed reads as
            // gate 1.
            LevelDiag_Error(pDiag, trial.routePlace,
                            "the route of trial \"" + trial.name + "\" does not pass checkpoint \"" +
                                trial.checkpoints[(size_t)missed] + "\" (gate " + std::to_string(missed + 1) +
                                ") the right way after the gates before it: route runners would never finish");
            bOk = false;
        }
    }
    return bOk;
}
