// The race: the game state that loads a level from its pak file, creates one
// runner per filled player slot, updates and draws the level every frame,
// pauses, and quits back to the state it was started from with a fade.
//
// The menus fill the setup (the level and up to four slots) before they
// change to the race state; leaving the race destroys what entering made and
// clears the setup, so every race needs new slots. The menus fill slot 0 with
// the keyboard's runner and as many of the others as "CPU_RUNNERS" (or the
// command line) asks for with route-following runners.
//
// A ghost runs a recorded run from where it started, often where the live runner starts too:
// with "GHOST_BESIDE" it starts a step to the first free side of that runner instead (its right,
// its left, behind, ahead), on ground within a step of its own and clear of the level and the
// other runners; where no side is free it stays, as first designed. A time trial's ghost, the
// best run raced again, starts where that run did.
//
// A race that cannot be raced as it was set up (its level does not load, or
// a filled slot's runner cannot be built) says why in a line on standard
// output and keeps the reason (RaceManager_GetFailure). As first designed it
// is raced all the same, black without a level and with the slot empty;
// "REFUSE_BROKEN_RACE" TRUE refuses it instead: the game goes straight back
// to the state the race was started from, which can show the reason.
#pragma once

#include "qnengine/qntypes.h"

#define RACEMANAGER_MAX_PLAYERS 4

struct GameConfigTable;
struct LevelInfo;
struct Player;
struct PlayerControllerClass;
struct qnFileStream;
struct qnSpline;
struct qnWorld;

// Where a slot's runner is put once it is made, instead of the level's origin.
struct RaceStart
{
    int32_t bSet;
    qnVector pos;                                                     // the runner's feet
    qnFixed yaw;                                                      // degrees
};

// How a race is made up beyond the first design, read from the configuration by
// g_raceSettingsTable as each race starts; every key missing plays as first designed.
struct RaceSettings
{
    int32_t bGhostBeside;       // "GHOST_BESIDE": a ghost made where another runner stands starts a step to a free side
    int32_t bRouteRunnerPhysics; // "ROUTE_RUNNER_PHYSICS": route runners run through the movement machine (game/cpuplayercontroller.h)
};

struct RaceSetup
{
    uint32_t levelIndex;                                              // row of the level table
    uint32_t characterIndices[RACEMANAGER_MAX_PLAYERS];               // row of the character table
    const PlayerControllerClass *pControllerClasses[RACEMANAGER_MAX_PLAYERS]; // null: the slot is empty
    uint32_t playerFlags[RACEMANAGER_MAX_PLAYERS];                    // PlayerFlag bits the slot's runner is made with
    RaceStart starts[RACEMANAGER_MAX_PLAYERS];                        // unset: the level's origin, facing +z
};

extern const GameConfigTable g_raceSettingsTable;     // every race key, in the configuration's order

bool RaceManager_Init(void);                          // zeroes the setup and the race
void RaceManager_Shutdown(void);                      // nothing to release
void RaceManager_SetLevel(uint32_t levelIndex);
void RaceManager_SetPlayer(uint32_t playerIndex, uint32_t characterIndex, const PlayerControllerClass *pControllerClass,
                           uint32_t flags);           // fills a slot
void RaceManager_SetPlayerStart(uint32_t playerIndex, const qnVector *pPos, qnFixed yaw); // where the slot's runner starts
void RaceManager_ClearPlayer(uint32_t playerIndex);   // empties a slot of the setup
Player *RaceManager_GetPlayer(uint32_t playerIndex);  // the slot's runner; null for an empty slot or a runner that failed
int32_t RaceManager_GetPlayerSlot(const Player *pPlayer); // the slot of a runner of the race; -1 for one in none
qnWorld *RaceManager_GetWorld(void);                  // the level's world; null outside a race or when the level has none
qnSpline *RaceManager_GetSpline(void);                // the level's route; null when it has none
const RaceSetup *RaceManager_GetSetup(void);          // what the menus set, for inspection
const RaceSettings *RaceManager_GetSettings(void);    // as read when the last race started
void RaceManager_AddCpuPlayers(void);                 // after slot 0: slots 1 up to "CPU_RUNNERS" (0 to 3) follow the route, characters after slot 0's
void RaceManager_SetCpuPlayerOverride(int32_t numberOfCpuPlayers); // 0 to 3 stand for "CPU_RUNNERS" in every race; negative: the key again
uint32_t RaceManager_GetNumberOfCpuPlayers(void);     // what RaceManager_AddCpuPlayers fills: the override, or "CPU_RUNNERS"
bool RaceManager_IsPaused(void);
// Reads a level's scene as the race does (its pak opened, the scene's folder pushed): pRead is
// handed the open scene. False, with a message naming the pak, when there is no scene to read.
typedef void (*RaceManagerSceneReader)(qnFileStream *pStream, const char *pSceneChunkName, void *pData);
bool RaceManager_ReadLevelScene(const LevelInfo *pLevelInfo, RaceManagerSceneReader pRead, void *pData);
bool RaceManager_SetRoute(const qnVector *pKnots, uint32_t numberOfKnots); // the race's route becomes these knots (its runners run them, not the level's running route); false without room
void RaceManager_Restart(void);                       // leaves the race and enters it again, its setup kept, next frame
const char *RaceManager_GetFailure(void);             // why the last race entered cannot be raced as set up; empty when it can

// The state's handlers.
void RaceManager_Enter(void);                         // loads the level, creates the runners, fades in (or refuses the race)
void RaceManager_Exit(void);                          // destroys them and clears the setup
void RaceManager_Update(void);                        // the level's update or "PAUSED"; the pause and quit buttons
void RaceManager_Render(void);                        // the level in perspective
