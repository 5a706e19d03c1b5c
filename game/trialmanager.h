// Time trials: a level's gates and the trials that run through them, and the trial raced.
//
// With "TRIALS" on (a departure from the first design; missing, the race is the first design's),
// a race whose setup names one of the level's trials is a time trial:
// - The race's runners start at the start gate, facing its way through, and are held through a
//   3-2-1 count (TRIALMANAGER_COUNT_FRAMES); then the clock runs in game time, 33 ms a frame, so a
//   recorded run replays to the same time.
// - Each runner passes the trial's gates in order (a gate counts only next, and only the right way,
//   game/gameformat.h TrialGate_IsPassed); the keyboard's runner (slot 0) is told each split
//   against its best and its tricks are scored (game/trickscore.h). Its finish holds it and shows
//   the results: its time, best, medal, tricks and score, and everyone who has finished, in order.
// - "BUTTON_RESTART" (any time) or BUTTON1 (on the results) runs the trial again: the race is left
//   and entered afresh, its setup kept.
// - Route runners start spread across the start gate and follow the trial's route (its own knots,
//   or the gates' feet and on past the finish).
// - With the player's files in use: the finish adds to the player's record of the level, trial and
//   character (game/trialrecords.h), a new best keeps the run, slot 0's profile earns the score as
//   cash (saved at once), and with "TRIAL_GHOST" the next attempt races the best run's ghost.
//
// Levels place the trials as "Checkpoint", "Trial" and "TrialRoute" actors (game/trialcreator.h);
// the race (or a menu, TrialManager_ReadLevel) takes their blocks, then links them: a trial whose
// gates are not all the level's checkpoints is not offered.
#pragma once

#include "game/gameformat.h"
#include "game/racemanager.h"
#include "game/trialrecords.h"
#include "game/trickscore.h"
#include "qnengine/qntypes.h"

#define TRIALMANAGER_COUNT_FRAMES 90     // held for 3, 2, 1: a second each
#define TRIALMANAGER_COUNT_STEP_FRAMES 30 // each number of the count shows for this long
#define TRIALMANAGER_FRAME_TIME 33       // ms of game time a frame
#define TRIALMANAGER_START_SPACING (3 << 15)  // 1.5 across the start gate between route runners

struct GameConfigTable;
struct GhostButtons;

// The keys, read once at start-up.
struct TrialSettings
{
    int32_t bTrials;          // "TRIALS": races can be time trials
    int32_t bTrialGhost;      // "TRIAL_GHOST": a trial races the ghost of the player's best run
    uint32_t buttonRestart;   // "BUTTON_RESTART": runs the trial again
};

extern const GameConfigTable g_trialSettingsTable;

struct TrialCheckpoint
{
    int32_t bPresent;
    char name[TRIAL_NAME_LENGTH];
    TrialGate gate;
};

struct TrialInfo
{
    int32_t bPresent;                         // its block was taken
    int32_t bOffered;                         // linked: every gate is a checkpoint of the level
    uint32_t index;
    char name[TRIAL_NAME_LENGTH];
    uint32_t numberOfGates;
    uint32_t gates[TRIAL_MAX_GATES];          // checkpoint indices
    uint32_t medalTimes[TrialMedal_Max];      // ms
    uint32_t numberOfRouteKnots;              // its own route's, once linked; 0: through the gates
    uint64_t knotsGiven;                      // a bit a knot the route blocks gave
    qnVector routeKnots[TRIAL_MAX_ROUTE_KNOTS];
};

enum TrialPhase : int32_t
{
    TrialPhase_None,       // no trial in this race
    TrialPhase_Count,      // 3-2-1, the runners held
    TrialPhase_Running,    // the clock runs
    TrialPhase_Finished    // slot 0 is through the finish: the results
};

struct TrialRunner
{
    int32_t bTracked;      // passes gates: every runner but a ghost
    uint32_t nextGate;     // of the trial's gates; numberOfGates once finished
    uint32_t finishTime;   // ms
    qnVector lastPos;      // its feet a frame ago
};

struct TrialRun
{
    const TrialInfo *pTrial;                  // null: no trial in this race
    TrialPhase phase;
    uint32_t frame;                           // race frames of the attempt
    uint32_t clock;                           // ms since the count ended (it runs on after slot 0's finish)
    TrialRunner runners[RACEMANAGER_MAX_PLAYERS];
    uint32_t splits[TRIAL_MAX_GATES];         // slot 0's clock at each gate it passed, by gate
    uint32_t lastGate;                        // the gate slot 0 passed last; 0 for none
    uint32_t lastGateFrame;                   // the frame it did
    TrickScore score;                         // slot 0's
    int32_t bRecords;                         // the player's files are in use
    TrialRecordKey key;
    TrialRecord record;                       // the best before this attempt
    int32_t bHasBest;
    int32_t medal;                            // TrialMedal, or -1 for none
    int32_t bNewBest;
    uint32_t numberOfFinishers;
    uint32_t finishers[RACEMANAGER_MAX_PLAYERS]; // slots in the order they finished
    int32_t ghostSlot;                        // the best run's ghost; -1 for none
};

bool TrialManager_Init(void);                 // the settings; always true
void TrialManager_Shutdown(void);             // the picture's font, if loaded
const TrialSettings *TrialManager_GetSettings(void);
void TrialManager_UsePlayerFiles(bool bUse);  // records, the ghost and cash; off for recorded runs, which must repeat

// The level's trials, from its scene's blocks.
void TrialManager_ResetLevel(void);           // none
void TrialManager_TakeCheckpoint(const char *pName, const CheckpointCreationBlock *pBlock);
void TrialManager_TakeTrial(const char *pName, const TrialCreationBlock *pBlock);
void TrialManager_TakeRoute(const char *pName, const TrialRouteCreationBlock *pBlock);
void TrialManager_LinkLevel(const char *pLevelName, bool bSay); // offers the trials whose gates are all there; bSay: names what is left out
uint32_t TrialManager_ReadLevel(uint32_t levelIndex); // only a level's trials, for a menu; how many it offers
uint32_t TrialManager_GetNumberOfTrials(void);        // offered
const TrialInfo *TrialManager_GetTrial(uint32_t index);   // the index-th offered; null past the last
const TrialInfo *TrialManager_FindTrial(const char *pName); // offered, by name in any letter case; null for none
const TrialCheckpoint *TrialManager_GetCheckpoint(uint32_t index); // null for none
int32_t TrialManager_GetMedal(const TrialInfo *pTrial, uint32_t time); // the TrialMedal a time wins; -1: none
// A character's best time in a trial of a level from the player's records, for a menu; 0: none yet
// (or the player's files are off).
uint32_t TrialManager_GetBestTime(uint32_t levelIndex, const TrialInfo *pTrial, uint32_t characterIndex);

// The trial of the races to come (kept when a race is entered again).
void TrialManager_SetTrial(const char *pName);    // null or empty: none
const char *TrialManager_GetTrialName(void);      // empty for none

// The race's calls.
void TrialManager_PrepareRace(void);          // after the level is read: link, route, starts, ghost
void TrialManager_StartRace(void);            // after the runners are made: the count, runners held
void TrialManager_Update(void);               // after the level's update: clock, gates, tricks, finish, restart
void TrialManager_Render(void);               // after the level is drawn: the gate, then the picture's parts
void TrialManager_EndRace(bool bRestarting);  // the race is left; entered again, the trial stays set

const TrialRun *TrialManager_GetRun(void);    // this race's attempt
const TrialGate *TrialManager_GetNextGate(uint32_t slot); // the gate a runner heads for; null when none
