/*
 * Runs time trials from the level's blocks to the player's record. The Take functions fill a table
 * of checkpoints and trials, which TrialManager_LinkLevel checks so that trials with all their
 * gates are offered. TrialManager_PrepareRace then picks the named trial, its route, ghost and
 * starts, TrialManager_StartRace holds the runners for the count, and TrialManager_Update moves
 * the race on by one frame per call. TrialManager_EndRace wipes the run and releases the ghost's
 * buttons. All of it shares one static record, in which a null run.pTrial means that no trial is
 * raced and the start, update and render calls do nothing.
 */
#include "game/trialmanager.h"

#include "game/charactermanager.h"
#include "game/cpuplayercontroller.h"
#include "game/gameconfig.h"
#include "game/gamesounds.h"
#include "game/ghostplayercontroller.h"
#include "game/levelmanager.h"
#include "game/localplayercontroller.h"
#include "game/player.h"
#include "game/profilemanager.h"
#include "game/runnerevents.h"
#include "game/trialhud.h"
#include "qnengine/qnassert.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnstring.h"

#include <cstdio>
#include <cstring>

// Constants

#define TRIALMANAGER_MAX_FAULTS 8
#define TRIALMANAGER_FINISH_RUN_ON (3 * qnFIXED_ONE)  // the route through the gates ends this far past the finish
#define TRIALMANAGER_RESULTS_WAIT 15                  // frames the results stand before BUTTON1 runs it again

// A best run is kept whole: its frames, from the one before the race, fit what a run file holds.
static_assert(TRIAL_MAX_TIME / TRIALMANAGER_FRAME_TIME + TRIALMANAGER_COUNT_FRAMES + 2 <= TRIALRECORDS_MAX_RUN_FRAMES);

// Records

// A block of the level the game could not use, to be named when the level is linked.
struct TrialFault
{
    char what[16];                       // "checkpoint", "trial", "route"
    char name[qnNAME_LENGTH];
    const char *pFault;
};

// Checkpoints and trials sit at the index their block names, so gaps are normal and bPresent tells
// a filled entry from an empty one. All zeros is the empty level.
struct TrialLevel
{
    TrialCheckpoint checkpoints[TRIAL_MAX_CHECKPOINTS];
    TrialInfo trials[TRIAL_MAX_TRIALS];
    // Stops at TRIALMANAGER_MAX_FAULTS; later faults are dropped. Linking sets it back to zero.
    uint32_t numberOfFaults;
    TrialFault faults[TRIALMANAGER_MAX_FAULTS];
};

struct TrialManager
{
    TrialSettings settings;
    int32_t bPlayerFilesOff;                           // recorded runs keep away from the player's files
    char trialName[TRIAL_NAME_LENGTH];                 // the trial of the races to come
    int32_t ownGhostSlot;                              // the slot this module gave a ghost in the setup; -1 for none
    // run.pTrial points into this table, so it has to stay as it is while a trial is raced.
    TrialLevel level;
    TrialRun run;
    GhostButtons *pGhostButtons;                       // the best run, for the ghost; owned
    uint32_t numberOfGhostFrames;
    uint32_t numberOfButtonRuns;                       // this attempt's buttons, run-length
    // Set when a change of buttons finds no free entry. The recording is then incomplete, and the
    // finish does not write it.
    int32_t bButtonsFull;
    TrialButtonRun buttonRuns[TRIALRECORDS_MAX_RUN_LINES];
};

// Module globals

static TrialManager g_trialManager;

// The assert below fails the build when a field of TrialSettings has no row here, so a new setting
// needs both.
static constexpr GameConfigRow s_trialSettingsRows[] = {
    GAME_CONFIG_ROW("TRIALS", Boolean, TrialSettings, bTrials),
    GAME_CONFIG_ROW("TRIAL_GHOST", Boolean, TrialSettings, bTrialGhost),
    GAME_CONFIG_ROW("BUTTON_RESTART", Buttons, TrialSettings, buttonRestart),
};
static_assert(GameConfig_FillsRecord(s_trialSettingsRows, sizeof(TrialSettings)), "one row for every field");
const GameConfigTable g_trialSettingsTable = GAME_CONFIG_TABLE(s_trialSettingsRows, TrialSettings);

// Internal functions: the level

static void TrialManager_NoteFault(const char *pWhat, const char *pName, const char *pFault)
{
    TrialLevel &level = g_trialManager.level;
    if (level.numberOfFaults >= TRIALMANAGER_MAX_FAULTS)
        return;
    TrialFault &fault = level.faults[level.numberOfFaults++];
    std::snprintf(fault.what, sizeof(fault.what), "%s", pWhat);
    std::snprintf(fault.name, sizeof(fault.name), "%s", pName);
    // Kept by pointer, not copied, so the text must stay valid until the level is linked and the
    // faults are printed.
    fault.pFault = pFault;
}

// Taking the array by reference makes sizeof the whole field, so a longer name is cut and still
// terminated. The wanted trial's name and the level's trial names both pass through here, so a
// long name is cut alike on both sides and still matches.
static void TrialManager_CopyName(char (&field)[TRIAL_NAME_LENGTH], const char *pName)
{
    std::snprintf(field, sizeof(field), "%s", pName);
}

// The actors of a scene that carry trials are read one by one; nothing else of the level is.
static void TrialManager_ScanScene(qnFileStream *pStream, const char *, void *)
{
    pStream->Seek(pStream, 0, 0);
    while (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Actor))
    {
        // The chunk's own header begins here. Both the entity reader and the skip below need the
        // stream put back to this place.
        const int start = pStream->Tell(pStream);
        struct
        {
            sceneFileChunkHeader header;
            char className[qnSCENEFILE_NAME_LENGTH];
        } head = {};
        const bool bRead = pStream->Read(&head, 1, (int)sizeof(head), pStream) == (int)sizeof(head);
        // The file's name field may fill all its bytes, so it is terminated before it is compared.
        head.className[sizeof(head.className) - 1] = 0;
        const bool bTrials = bRead && (qnString_CompareNoCase(head.className, GAME_ACTORCLASS_CHECKPOINT) == 0 ||
                                       qnString_CompareNoCase(head.className, GAME_ACTORCLASS_TRIAL) == 0 ||
                                       qnString_CompareNoCase(head.className, GAME_ACTORCLASS_TRIALROUTE) == 0);
        // Its class takes the block and refuses the actor, as when the level is raced.
        if (bTrials && pStream->Seek(pStream, start, 0) == 0)
        {
            if (qnEntity *pEntity = qnSceneFileManager_ReadEntity(pStream))
                qnEntity_Destroy(pEntity);
        }
        // Skipping starts from the header again, however far the entity reader went. If the
        // position has not moved past the start the scan stops, as the loop would otherwise find
        // the same chunk for ever.
        if (pStream->Seek(pStream, start, 0) != 0 || !qnSceneFileManager_SkipChunk(pStream) ||
            pStream->Tell(pStream) <= start)
            break;
    }
}

// Internal functions: the race

static Player *TrialManager_GetPlayer(uint32_t slot)
{
    return RaceManager_GetPlayer(slot);
}

// An unknown character gives an empty string rather than null, so the record key is always made
// from a real string.
static const char *TrialManager_CharacterName(uint32_t characterIndex)
{
    const CharacterInfo *pCharacter = CharacterManager_GetCharacterInfo(characterIndex);
    return pCharacter ? CharacterManager_GetName(pCharacter) : "";
}

// The class is compared before the cast because the controllers are different types. A ghost's
// controller is used as a LocalPlayerController, so the two must keep bHeld in the same place.
// Empty slots and other controller classes are left alone.
static void TrialManager_Hold(uint32_t slot, bool bHeld)
{
    Player *pPlayer = TrialManager_GetPlayer(slot);
    if (!pPlayer || !pPlayer->pController)
        return;
    if (pPlayer->pControllerClass == &g_localPlayerControllerClass || GhostPlayerController_IsGhost(pPlayer))
        ((LocalPlayerController *)pPlayer->pController)->bHeld = bHeld;
    else if (pPlayer->pControllerClass == &g_cpuPlayerControllerClass)
        ((CpuPlayerController *)pPlayer->pController)->bHeld = bHeld;
}

static void TrialManager_HoldAll(bool bHeld)
{
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
        TrialManager_Hold(slot, bHeld);
}

// Nothing is checked here: the gate must be below numberOfGates and the trial an offered one,
// since linking is what proves that each of its checkpoints is present.
static const TrialGate &TrialManager_Gate(const TrialInfo *pTrial, uint32_t gate)
{
    return g_trialManager.level.checkpoints[pTrial->gates[gate]].gate;
}

// The route through the gates when the trial has none of its own: every gate's foot after the
// start, then on past the finish, so that a route runner crosses it.
static uint32_t TrialManager_MakeRoute(const TrialInfo *pTrial, qnVector (&knots)[TRIAL_MAX_ROUTE_KNOTS + 1])
{
    // A route of the trial's own is used whole, without the added knot past the finish. Linking
    // has set the count to zero if any knot was missing, which leads to the route built below.
    if (pTrial->numberOfRouteKnots)
    {
        std::memcpy(knots, pTrial->routeKnots, pTrial->numberOfRouteKnots * sizeof(qnVector));
        return pTrial->numberOfRouteKnots;
    }
    uint32_t count = 0;
    for (uint32_t gate = 1; gate < pTrial->numberOfGates; ++gate)
        knots[count++] = TrialManager_Gate(pTrial, gate).foot;
    const TrialGate &finish = TrialManager_Gate(pTrial, pTrial->numberOfGates - 1);
    // With five gates the loop gives the feet of gates 1 to 4, and this adds a fifth knot three
    // units beyond gate 4 in its facing direction.
    knots[count++] = qnVector_Add(finish.foot, qnVector_Scale(finish.facing, TRIALMANAGER_FINISH_RUN_ON));
    return count;
}

static void TrialManager_SetStarts(const TrialInfo *pTrial)
{
    const TrialGate &start = TrialManager_Gate(pTrial, 0);
    const qnFixed yaw = qnFixed_Mul(qnMath_GetAngleY(&start.facing), qnMATH_RADIANS_TO_DEGREES);
    // The facing turned a quarter about the vertical: (0, 0, 1) gives (1, 0, 0). As facing is
    // level and of unit length, so is this, and the spacing below is a true distance.
    const qnVector across = {start.facing.z, 0, -start.facing.x};
    const RaceSetup *pSetup = RaceManager_GetSetup();
    // Route runners beside the keyboard's, on alternate sides; a ghost where the keyboard's stands.
    int32_t sideSteps = 0;
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        if (!pSetup->pControllerClasses[slot])
            continue;
        qnVector pos = start.foot;
        if (pSetup->pControllerClasses[slot] == &g_cpuPlayerControllerClass)
        {
            ++sideSteps;
            // Integer division pairs the runners: the first to fourth get steps of 1, -1, 2 and
            // -2, which leaves the middle to the keyboard's runner.
            const int32_t steps = (sideSteps + 1) / 2 * ((sideSteps & 1) ? 1 : -1);
            pos = qnVector_Add(pos, qnVector_Scale(across, steps * TRIALMANAGER_START_SPACING));
        }
        RaceManager_SetPlayerStart(slot, &pos, yaw);
    }
}

// The best run's ghost takes the first slot the race leaves free, unless a ghost races already.
static void TrialManager_PlaceGhost(uint32_t characterIndex)
{
    TrialManager &m = g_trialManager;
    const RaceSetup *pSetup = RaceManager_GetSetup();
    int32_t freeSlot = -1;
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        if (pSetup->pControllerClasses[slot] == &g_ghostPlayerControllerClass)
            return;
        // The first free slot is remembered, but the search goes on, since a ghost may already
        // stand in a later slot.
        if (!pSetup->pControllerClasses[slot] && freeSlot < 0)
            freeSlot = (int32_t)slot;
    }
    if (freeSlot < 0)
        return;
    // The pointer is overwritten without a release, so TrialManager_EndRace must have run since
    // the last ghost was placed. Null means there is no run to show, and the race goes on without
    // a ghost.
    m.pGhostButtons = TrialRecords_ReadRun(&m.run.key, &m.numberOfGhostFrames);
    if (!m.pGhostButtons)
        return;
    GhostPlayerController_SetButtons(m.pGhostButtons, m.numberOfGhostFrames);
    RaceManager_SetPlayer((uint32_t)freeSlot, characterIndex, &g_ghostPlayerControllerClass, PlayerFlag_Ghost);
    // Noted twice because the two live for different times: the run's copy is wiped when the race
    // ends, while this one survives a restart so that the next preparation can clear the slot.
    m.ownGhostSlot = freeSlot;
    m.run.ghostSlot = freeSlot;
}

// Called once a frame, the count included, until slot 0 finishes. A button held for 12 frames and
// then let go for 5 becomes two entries, {12, button} and {5, 0}.
static void TrialManager_RecordButtons(void)
{
    TrialManager &m = g_trialManager;
    const uint32_t held = qnInput_GetButtons();
    if (m.numberOfButtonRuns && m.buttonRuns[m.numberOfButtonRuns - 1].held == held)
    {
        m.buttonRuns[m.numberOfButtonRuns - 1].numberOfFrames++;
        return;
    }
    if (m.numberOfButtonRuns >= TRIALRECORDS_MAX_RUN_LINES)
    {
        m.bButtonsFull = 1;
        return;
    }
    m.buttonRuns[m.numberOfButtonRuns++] = {1, held};
}

// What slot 0 did this frame, for its score.
static void TrialManager_ScoreTricks(void)
{
    TrialRun &run = g_trialManager.run;
    // The list of events ends at the first null. Other runners' events are in it too, so each
    // one's slot is checked.
    for (uint32_t i = 0; const RunnerEvent *pEvent = RunnerEvents_GetEvent(i); ++i)
    {
        if (pEvent->slot != 0)
            continue;
        if (pEvent->type == RunnerEvent_StateEntered)
            TrickScore_Trick(&run.score, TrickScore_GetTrickForState(pEvent->value));
        else if (pEvent->type == RunnerEvent_TrickMulCollected)
            TrickScore_Multiplier(&run.score);
    }
    // Whether a trick is still going on is read from the controller's present state, not from the
    // events, which only tell of states entered. Any controller but the keyboard's counts as not
    // in a trick.
    const Player *pPlayer = TrialManager_GetPlayer(0);
    bool bInTrick = false;
    if (pPlayer && pPlayer->pController && pPlayer->pControllerClass == &g_localPlayerControllerClass)
        bInTrick = TrickScore_GetTrickForState(((const LocalPlayerController *)pPlayer->pController)->state) >= 0;
    // Stepped once per running frame, after the frame's events, so a trick begun in this frame is
    // already in the score.
    TrickScore_Step(&run.score, bInTrick);
}

// Slot 0 is through the finish: its medal, its record and its run kept, its cash.
static void TrialManager_Finish(void)
{
    // Called from TrialManager_PassGates, which must have set slot 0's finishTime and last split
    // beforehand, as both are read here.
    TrialManager &m = g_trialManager;
    TrialRun &run = m.run;
    const TrialInfo *pTrial = run.pTrial;
    // From the next frame on this stops the recording and the scoring. The clock runs on, so that
    // the route runners still get times of their own.
    run.phase = TrialPhase_Finished;
    TrickScore_Finish(&run.score);
    TrialManager_Hold(0, true);
    const uint32_t time = run.runners[0].finishTime;
    run.medal = TrialManager_GetMedal(pTrial, time);
    // A time past the hour a record holds is a run, but no best.
    run.bNewBest = time <= TRIAL_MAX_TIME && (!run.bHasBest || time < run.record.bestTime);
    // With the player's files off the medal and the new best are still worked out for the results,
    // but no record, run or cash is kept.
    if (!run.bRecords)
        return;

    // The changes go into a copy, so run.record still holds the best from before this race for the
    // results to be compared with.
    TrialRecord record = run.record;
    record.runs++;
    if (run.score.score > record.bestScore)
        record.bestScore = run.score.score;
    if (run.bNewBest)
    {
        record.bestTime = time;
        record.bestRunScore = run.score.score;
        // The start gate has no split, so everything moves down by one: with five gates there are
        // four splits, gate 1 goes to splits[0] and gate 4, the finish, to splits[3], which equals
        // the best time.
        record.numberOfSplits = pTrial->numberOfGates - 1;
        for (uint32_t gate = 1; gate < pTrial->numberOfGates; ++gate)
            record.splits[gate - 1] = run.splits[gate];
        // The run is kept first: a record names a best whose run is there.
        if (!m.bButtonsFull && !TrialRecords_WriteRun(&run.key, m.buttonRuns, m.numberOfButtonRuns, time))
            std::printf("\nThe best run of trial '%s' could not be written among the player's files.\n", pTrial->name);
    }
    if (!TrialRecords_Write(&run.key, &record))
        std::printf("\nThe record of trial '%s' could not be written among the player's files.\n", pTrial->name);

    Profile *pProfile = ProfileManager_GetProfile(0);
    // Added in 64 bits so that the sum cannot overflow before it is capped: 2147483000 and a score
    // of 1000 make 2147484000, which is stored as 2147483647.
    const int64_t cash = (int64_t)ProfileManager_GetCash(pProfile) + run.score.score;
    ProfileManager_SetCash(pProfile, cash > INT32_MAX ? INT32_MAX : (int32_t)cash);
    if (!ProfileManager_SaveProfile(0))
        std::printf("\nProfile 0 could not be saved with the cash of trial '%s'.\n", pTrial->name);
}

// Runners that passed their next gate this frame.
static void TrialManager_PassGates(void)
{
    // Each tracked runner's step from its last position to the present one is tested against its
    // next gate alone. Gates therefore count in order, one a frame at most, and a later gate run
    // through early does nothing.
    TrialRun &run = g_trialManager.run;
    const TrialInfo *pTrial = run.pTrial;
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        TrialRunner &runner = run.runners[slot];
        const Player *pPlayer = TrialManager_GetPlayer(slot);
        if (!pPlayer || !runner.bTracked)
            continue;
        const qnVector pos = *Player_GetPosition(pPlayer);
        // Route runners go on through the gates after the keyboard's has finished.
        if (run.phase != TrialPhase_Count && runner.nextGate < pTrial->numberOfGates &&
            TrialGate_IsPassed(TrialManager_Gate(pTrial, runner.nextGate), runner.lastPos, pos))
        {
            // The index passed is kept while nextGate moves on. With five gates, passing gate 4
            // makes nextGate 5, which marks the runner as finished and fails the test above from
            // then on.
            const uint32_t gate = runner.nextGate++;
            if (slot == 0)
            {
                run.splits[gate] = run.clock;
                run.lastGate = gate;
                run.lastGateFrame = run.frame;
                GameSounds_Play(gate + 1 == pTrial->numberOfGates ? GameSound_TrialFinish : GameSound_TrialCheckpoint);
            }
            if (runner.nextGate == pTrial->numberOfGates)
            {
                runner.finishTime = run.clock;
                // Reached once per runner, so the list is the order of arrival. Runners that
                // finish in the same frame are listed by slot, the lowest first.
                run.finishers[run.numberOfFinishers++] = slot;
                if (slot == 0)
                    TrialManager_Finish();
            }
        }
        // Updated during the count as well, so the first test after the go covers one frame's
        // movement only.
        runner.lastPos = pos;
    }
}

// Operations: settings

bool TrialManager_Init(void)
{
    std::memset(&g_trialManager, 0, sizeof(g_trialManager));
    Game_ReadConfigTable(&g_trialSettingsTable, &g_trialManager.settings);
    // Zero is a real slot, so after the wipe both ghost slots have to be set to -1 by hand.
    g_trialManager.ownGhostSlot = -1;
    g_trialManager.run.ghostSlot = -1;
    return true;
}

void TrialManager_Shutdown(void)
{
    TrialHud_Unload();
    if (g_trialManager.pGhostButtons)
        qnFREE(g_trialManager.pGhostButtons);
    g_trialManager.pGhostButtons = nullptr;
}

const TrialSettings *TrialManager_GetSettings(void)
{
    return &g_trialManager.settings;
}

void TrialManager_UsePlayerFiles(bool bUse)
{
    // Stored the other way round, so that the zeroed record of TrialManager_Init starts with the
    // player's files in use.
    g_trialManager.bPlayerFilesOff = !bUse;
}

// Operations: the level

void TrialManager_ResetLevel(void)
{
    // Trials and checkpoints are handed out as pointers into this table, so those taken earlier
    // show blank entries after this. It has to come before a level's blocks are taken, or the last
    // level's entries remain among them.
    std::memset(&g_trialManager.level, 0, sizeof(g_trialManager.level));
}

void TrialManager_TakeCheckpoint(const char *pName, const CheckpointCreationBlock *pBlock)
{
    qnASSERT(pName && pBlock);
    if (const char *pFault = CheckpointCreationBlock_GetFault(*pBlock))
    {
        TrialManager_NoteFault("checkpoint", pName, pFault);
        return;
    }
    // The index is used without a further test, so the fault check above must come first. A second
    // checkpoint with the same index replaces the first.
    TrialCheckpoint &checkpoint = g_trialManager.level.checkpoints[pBlock->index];
    checkpoint.bPresent = 1;
    TrialManager_CopyName(checkpoint.name, pName);
    // The way through is taken level and of unit length, whatever the block's matrix holds.
    qnVector facing = {pBlock->matrix.at.x, 0, pBlock->matrix.at.z};
    // Leaving out the height shortens the vector, so it is scaled back to unit length: (0, 0.6,
    // 0.8) becomes (0, 0, 0.8), and times 1.25 that is (0, 0, 1).
    facing = qnVector_Scale(facing, qnMath_InvSqrt(qnVector_Dot(facing, facing)));
    checkpoint.gate = {pBlock->matrix.pos, facing, pBlock->width, pBlock->height};
}

void TrialManager_TakeTrial(const char *pName, const TrialCreationBlock *pBlock)
{
    qnASSERT(pName && pBlock);
    if (const char *pFault = TrialCreationBlock_GetFault(*pBlock))
    {
        TrialManager_NoteFault("trial", pName, pFault);
        return;
    }
    TrialInfo &trial = g_trialManager.level.trials[pBlock->index];
    // Its route's blocks may have come first.
    const uint64_t knotsGiven = trial.knotsGiven;
    // The knots and the bits that tell which were given are set aside over the wipe and put back,
    // so the trial and its route blocks may come in either order.
    qnVector knots[TRIAL_MAX_ROUTE_KNOTS];
    std::memcpy(knots, trial.routeKnots, sizeof(knots));
    std::memset(&trial, 0, sizeof(trial));
    trial.bPresent = 1;
    trial.index = pBlock->index;
    TrialManager_CopyName(trial.name, pName);
    trial.numberOfGates = pBlock->numberOfGates;
    std::memcpy(trial.gates, pBlock->gates, sizeof(trial.gates));
    std::memcpy(trial.medalTimes, pBlock->medalTimes, sizeof(trial.medalTimes));
    trial.numberOfRouteKnots = pBlock->numberOfRouteKnots;
    trial.knotsGiven = knotsGiven;
    std::memcpy(trial.routeKnots, knots, sizeof(knots));
}

void TrialManager_TakeRoute(const char *pName, const TrialRouteCreationBlock *pBlock)
{
    qnASSERT(pName && pBlock);
    if (const char *pFault = TrialRouteCreationBlock_GetFault(*pBlock))
    {
        TrialManager_NoteFault("route", pName, pFault);
        return;
    }
    // The trial itself may not have come yet, so bPresent is left alone. A route whose trial never
    // comes stays in an entry that is not offered.
    TrialInfo &trial = g_trialManager.level.trials[pBlock->trialIndex];
    for (uint32_t k = 0; k < pBlock->numberOfKnots; ++k)
    {
        trial.routeKnots[pBlock->firstKnot + k] = pBlock->knots[k];
        // One bit for each knot: a block of 4 knots from knot 8 sets bits 8 to 11. The constant is
        // 64 bits wide because knots past 31 need it.
        trial.knotsGiven |= 1ull << (pBlock->firstKnot + k);
    }
}

// Call this once all of a level's blocks are taken, as nothing is offered before it. It may be
// repeated on the same level, since each trial's offer is worked out anew.
void TrialManager_LinkLevel(const char *pLevelName, bool bSay)
{
    qnASSERT(pLevelName);
    TrialLevel &level = g_trialManager.level;
    for (TrialInfo &trial : level.trials)
    {
        if (!trial.bPresent)
            continue;
        trial.bOffered = 1;
        for (uint32_t gate = 0; gate < trial.numberOfGates; ++gate)
        {
            if (!level.checkpoints[trial.gates[gate]].bPresent)
                trial.bOffered = 0;
        }
        if (!trial.bOffered)
            TrialManager_NoteFault("trial", trial.name, "a gate of it is none of the level's checkpoints");
        // One bit for each knot the trial asks for: 12 knots give 0xFFF. Shifting a 64-bit value
        // by 64 is undefined in C++, so a full set has its own case.
        const uint64_t wanted = trial.numberOfRouteKnots >= 64 ? ~0ull : (1ull << trial.numberOfRouteKnots) - 1;
        if (trial.numberOfRouteKnots && (trial.knotsGiven & wanted) != wanted)
        {
            TrialManager_NoteFault("trial", trial.name, "its route leaves knots out, so it runs through the gates");
            // Zero makes TrialManager_MakeRoute build the route from the gates, so the trial is
            // still offered.
            trial.numberOfRouteKnots = 0;
        }
    }
    for (uint32_t i = 0; bSay && i < level.numberOfFaults; ++i)
    {
        const TrialFault &fault = level.faults[i];
        std::printf("\nLevel '%s': %s '%s' is left out: %s.\n", pLevelName, fault.what, fault.name, fault.pFault);
    }
    // Emptied whether printed or not, so faults from a silent reading do not turn up in a later
    // report.
    level.numberOfFaults = 0;
}

// Replaces the level table, whatever it held, and links it without printing. When the level is
// unknown or its scene cannot be read, the table is left without offered trials and the result is
// 0.
uint32_t TrialManager_ReadLevel(uint32_t levelIndex)
{
    TrialManager_ResetLevel();
    const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(levelIndex);
    if (!pLevelInfo || !RaceManager_ReadLevelScene(pLevelInfo, TrialManager_ScanScene, nullptr))
        return 0;
    TrialManager_LinkLevel(pLevelInfo->name, false);
    return TrialManager_GetNumberOfTrials();
}

int32_t TrialManager_GetMedal(const TrialInfo *pTrial, uint32_t time)
{
    qnASSERT(pTrial);
    int32_t won = -1;
    // Goes from the last medal to the first, so the lowest index whose time is met wins. With
    // times of 30000, 40000 and 50000, a run of 35000 meets indices 2 and 1 and gets 1. An equal
    // time is enough, and a slower one than all gives -1.
    for (int32_t medal = TrialMedal_Max - 1; medal >= 0; --medal)
    {
        if (time <= pTrial->medalTimes[medal])
            won = medal;
    }
    return won;
}

// 0 stands for no best, whether the files are off, the level or character is unknown, or no record
// is found.
uint32_t TrialManager_GetBestTime(uint32_t levelIndex, const TrialInfo *pTrial, uint32_t characterIndex)
{
    qnASSERT(pTrial);
    const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(levelIndex);
    if (g_trialManager.bPlayerFilesOff || !pLevelInfo || !CharacterManager_GetCharacterInfo(characterIndex))
        return 0;
    TrialRecordKey key;
    TrialRecords_MakeKey(pLevelInfo->name, pTrial->name, TrialManager_CharacterName(characterIndex), &key);
    TrialRecord record;
    return TrialRecords_Read(&key, pTrial->numberOfGates - 1, &record) ? record.bestTime : 0;
}

uint32_t TrialManager_GetNumberOfTrials(void)
{
    uint32_t count = 0;
    for (const TrialInfo &trial : g_trialManager.level.trials)
        count += trial.bOffered != 0;
    return count;
}

// The index counts offered trials only, as it goes down just for those: if entries 0, 2 and 5 are
// offered, index 1 gives entry 2. Past the last one the result is null.
const TrialInfo *TrialManager_GetTrial(uint32_t index)
{
    for (const TrialInfo &trial : g_trialManager.level.trials)
    {
        if (trial.bOffered && index-- == 0)
            return &trial;
    }
    return nullptr;
}

const TrialInfo *TrialManager_FindTrial(const char *pName)
{
    qnASSERT(pName);
    for (const TrialInfo &trial : g_trialManager.level.trials)
    {
        if (trial.bOffered && qnString_CompareNoCase(trial.name, pName) == 0)
            return &trial;
    }
    return nullptr;
}

const TrialCheckpoint *TrialManager_GetCheckpoint(uint32_t index)
{
    return index < TRIAL_MAX_CHECKPOINTS && g_trialManager.level.checkpoints[index].bPresent
               ? &g_trialManager.level.checkpoints[index]
               : nullptr;
}

// Operations: the trial raced

void TrialManager_SetTrial(const char *pName)
{
    // Null and the empty string both mean a race without a trial. The name is looked up at the
    // next preparation, so it may be set before the level's blocks are taken.
    TrialManager_CopyName(g_trialManager.trialName, pName ? pName : "");
}

const char *TrialManager_GetTrialName(void)
{
    return g_trialManager.trialName;
}

// Comes after the level's blocks are taken and before TrialManager_StartRace. Each early return
// leaves run.pTrial null, and the race is then run as a plain one.
void TrialManager_PrepareRace(void)
{
    TrialManager &m = g_trialManager;
    std::memset(&m.run, 0, sizeof(m.run));
    m.run.ghostSlot = -1;
    m.numberOfButtonRuns = 0;
    m.bButtonsFull = 0;
    // A ghost this module placed last time is placed anew, or not at all.
    if (m.ownGhostSlot >= 0)
        RaceManager_ClearPlayer((uint32_t)m.ownGhostSlot);
    m.ownGhostSlot = -1;
    const RaceSetup *pSetup = RaceManager_GetSetup();
    const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(pSetup->levelIndex);
    TrialManager_LinkLevel(pLevelInfo ? pLevelInfo->name : "?", true);
    if (!m.settings.bTrials || !m.trialName[0] || !pLevelInfo || !pSetup->pControllerClasses[0])
        return;
    const TrialInfo *pTrial = TrialManager_FindTrial(m.trialName);
    if (!pTrial)
    {
        std::printf("\nLevel '%s' has no trial '%s': the race is run without one.\n", pLevelInfo->name, m.trialName);
        return;
    }
    TrialRun &run = m.run;
    run.pTrial = pTrial;
    qnVector knots[TRIAL_MAX_ROUTE_KNOTS + 1];
    const uint32_t numberOfKnots = TrialManager_MakeRoute(pTrial, knots);
    RaceManager_SetRoute(knots, numberOfKnots);

    // Records are kept by level, trial and character, so the ghost is given slot 0's character,
    // the one its run was made with.
    const uint32_t characterIndex = pSetup->characterIndices[0];
    TrialRecords_MakeKey(pLevelInfo->name, pTrial->name, TrialManager_CharacterName(characterIndex), &run.key);
    run.bRecords = !m.bPlayerFilesOff;
    if (run.bRecords)
    {
        // A record can exist without a best time, as when the finishes so far were past the
        // longest time kept. A bestTime of 0 therefore counts as no best.
        run.bHasBest = TrialRecords_Read(&run.key, pTrial->numberOfGates - 1, &run.record) && run.record.bestTime;
        if (m.settings.bTrialGhost && run.bHasBest)
            TrialManager_PlaceGhost(characterIndex);
    }
    // Last, so that a ghost placed just above is given its start as well.
    TrialManager_SetStarts(pTrial);
}

// The players must exist by now, since their positions and flags are read here. The frame and the
// clock start at zero from the wipe in TrialManager_PrepareRace.
void TrialManager_StartRace(void)
{
    TrialRun &run = g_trialManager.run;
    if (!run.pTrial)
        return;
    run.phase = TrialPhase_Count;
    TrickScore_Reset(&run.score);
    run.medal = -1;
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        const Player *pPlayer = TrialManager_GetPlayer(slot);
        TrialRunner &runner = run.runners[slot];
        // A ghost is left out, so it passes no gates and takes no place among the finishers.
        runner.bTracked = pPlayer && !(pPlayer->flags & PlayerFlag_Ghost);
        // Gate 0 is the start line the runners stand on, so the first one to pass is gate 1.
        runner.nextGate = 1;
        if (pPlayer)
            runner.lastPos = *Player_GetPosition(pPlayer);
    }
    TrialManager_HoldAll(true);
    TrialHud_Load();
}

void TrialManager_Update(void)
{
    TrialManager &m = g_trialManager;
    TrialRun &run = m.run;
    if (!run.pTrial)
        return;
    const uint32_t pressed = qnInput_GetButtonsPressed();
    // The count's frames are recorded too, so a ghost's buttons begin at the same point as the
    // race's frames.
    if (run.phase != TrialPhase_Finished)
        TrialManager_RecordButtons();
    run.frame++;
    if (run.phase != TrialPhase_Count)
        run.clock += TRIALMANAGER_FRAME_TIME;
    // A tone as each of 3, 2 and 1 shows, and the gate's tone for the go.
    else if (run.frame == 1 || (run.frame % TRIALMANAGER_COUNT_STEP_FRAMES == 0 && run.frame < TRIALMANAGER_COUNT_FRAMES))
        GameSounds_Play(GameSound_TrialCount);
    // Scored before the gates are tested, so that tricks of the finishing frame are in before the
    // finish closes the score.
    if (run.phase == TrialPhase_Running)
        TrialManager_ScoreTricks();
    TrialManager_PassGates();
    // The phase changes after the clock's step, so the clock first moves in the frame after the
    // go, the first one in which a gate can be passed.
    if (run.phase == TrialPhase_Count && run.frame >= TRIALMANAGER_COUNT_FRAMES)
    {
        GameSounds_Play(GameSound_TrialCheckpoint);
        run.phase = TrialPhase_Running;
        TrialManager_HoldAll(false);
    }
    // On the results the jump button runs it again, once the results have been up a moment (a
    // jump through the finish is not taken for it).
    const bool bResultsUp = run.phase == TrialPhase_Finished && run.frame - run.lastGateFrame > TRIALMANAGER_RESULTS_WAIT;
    // The restart button works in every phase. BUTTON1 has to wait: after a finish in frame 500 it
    // is first taken in frame 516.
    const bool bAgain = (pressed & m.settings.buttonRestart) || (bResultsUp && (pressed & qnButton_1));
    if (bAgain)
        RaceManager_Restart();
}

void TrialManager_Render(void)
{
    if (g_trialManager.run.pTrial)
        TrialHud_Render(&g_trialManager.run);
}

void TrialManager_EndRace(bool bRestarting)
{
    TrialManager &m = g_trialManager;
    // The ghost runner is gone with the race: its buttons go too.
    if (m.pGhostButtons)
    {
        // The ghost controller is made to let go of the buttons before their memory is released.
        GhostPlayerController_SetButtons(nullptr, 0);
        qnFREE(m.pGhostButtons);
        m.pGhostButtons = nullptr;
    }
    m.numberOfGhostFrames = 0;
    std::memset(&m.run, 0, sizeof(m.run));
    m.run.ghostSlot = -1;
    // A restart keeps the trial's name and the ghost's slot, as the next preparation needs them to
    // race the same trial and to clear that slot.
    if (!bRestarting)
    {
        m.trialName[0] = 0;
        m.ownGhostSlot = -1;
    }
}

// The result is never null; outside a trial its pTrial is.
const TrialRun *TrialManager_GetRun(void)
{
    return &g_trialManager.run;
}

// Null when there is no trial, the slot is out of range or its runner has finished. Once the race
// has started, a ghost or an empty slot gives gate 1, because its nextGate never moves.
const TrialGate *TrialManager_GetNextGate(uint32_t slot)
{
    const TrialRun &run = g_trialManager.run;
    if (!run.pTrial || slot >= RACEMANAGER_MAX_PLAYERS || run.runners[slot].nextGate >= run.pTrial->numberOfGates)
        return nullptr;
    return &TrialManager_Gate(run.pTrial, run.runners[slot].nextGate);
}
