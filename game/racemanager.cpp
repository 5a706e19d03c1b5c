#include "game/racemanager.h"

#include "game/cameramanager.h"
#include "game/charactermanager.h"
#include "game/cpuplayercontroller.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/gamesounds.h"
#include "game/hotspotmanager.h"
#include "game/levelmanager.h"
#include "game/localplayercontroller.h"
#include "game/player.h"
#include "game/rivals.h"
#include "game/runnerevents.h"
#include "game/runningroute.h"
#include "game/trialmanager.h"
#include "game/viewtally.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Constants

#define RACE_FADE_TIME 500
#define RACE_TEXT_LAYER 1
#define RACE_SCENE_EXTENSION ".qns"
#define RACE_FIELD_OF_VIEW 51435         // 0.785 radians
#define RACE_NEAR_PLANE 6553             // 0.1
#define RACE_FAR_PLANE (200 << 16)
#define RACE_LOD_DISTANCE (60 << 16)     // while the level loads
#define RACE_RENDER_LOD_DISTANCE (80 << 16)
#define RACE_PARTICLE_FADE_START (50 << 16)
#define RACE_PARTICLE_FADE_END (60 << 16)
#define RACE_PAUSED_X (140 << 16)
#define RACE_PAUSED_Y (100 << 16)
#define RACE_CPU_RUNNERS_KEY "CPU_RUNNERS"
#define RACE_FAILURE_LENGTH 320
#define RACE_GHOST_STEP qnFIXED_ONE              // how far beside a runner a ghost starts
#define RACE_GHOST_KNEES (qnFIXED_ONE / 2)       // the way to the side is clear at these heights
#define RACE_GHOST_HEAD (qnFIXED_ONE * 8 / 5)

// Records

struct RaceState
{
    qnWorld *pWorld;
    qnSpline *pSpline;
    Player *pPlayers[RACEMANAGER_MAX_PLAYERS];
    int32_t bPaused;
    int32_t bQuitting;       // the quit fade is running; the race ends when it has
    int32_t bRefused;        // it cannot be raced as set up, and goes back where it came from
};

struct RaceManager
{
    RaceSettings settings;
    RaceSetup setup;
    RaceState race;
    int32_t bCpuPlayersOverridden;   // the command line, not the configuration, says how many
    uint32_t numberOfCpuPlayers;     // then this many
    char failure[RACE_FAILURE_LENGTH]; // why the last race entered cannot be raced as set up
    int32_t bRestarting;             // the race is left to be entered again with the same setup
};

// Module globals

static RaceManager g_raceManager;

// The race keys, in the configuration's order.
static constexpr GameConfigRow s_raceSettingsRows[] = {
    GAME_CONFIG_ROW("GHOST_BESIDE", Boolean, RaceSettings, bGhostBeside),
    GAME_CONFIG_ROW("ROUTE_RUNNER_PHYSICS", Boolean, RaceSettings, bRouteRunnerPhysics),
};
static_assert(GameConfig_FillsRecord(s_raceSettingsRows, sizeof(RaceSettings)), "one row for every field");
const GameConfigTable g_raceSettingsTable = GAME_CONFIG_TABLE(s_raceSettingsRows, RaceSettings);

// Internal functions

static qnColour RaceManager_Black(void)
{
    return qnColour_Make(0, 0, 0, 0);
}

// Keeps the first reason the race cannot be raced as set up; later ones have been said already.
__attribute__((format(printf, 1, 2))) static void RaceManager_Fail(const char *pFormat, ...)
{
    if (g_raceManager.failure[0])
        return;
    va_list arguments;
    va_start(arguments, pFormat);
    std::vsnprintf(g_raceManager.failure, sizeof(g_raceManager.failure), pFormat, arguments);
    va_end(arguments);
}

// The first chunk whose name ends in the scene extension, written exactly so.
static const char *RaceManager_FindSceneChunk(void)
{
    static constexpr size_t extensionLength = sizeof(RACE_SCENE_EXTENSION) - 1;
    for (uint32_t i = 0; const qnPakChunk *pChunk = qnFileManager_GetPakFileChunk(i); ++i)
    {
        const char *pName = pChunk->header.fileName;
        size_t length = std::strlen(pName);
        if (length >= extensionLength && std::strcmp(pName + length - extensionLength, RACE_SCENE_EXTENSION) == 0)
            return pName;
    }
    return nullptr;
}

// The world tree and the route from the open scene of the level (pData) the race is of.
static void RaceManager_ReadWorldAndRoute(qnFileStream *pStream, const char *pSceneChunkName, void *pData)
{
    const LevelInfo *pLevelInfo = (const LevelInfo *)pData;
    RaceState *pRace = &g_raceManager.race;
    // A world that does not load has been named by the reader, with what it found wrong.
    if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_World))
    {
        pRace->pWorld = (qnWorld *)qnSceneFileManager_ReadEntityTree(pStream, true);
        if (!pRace->pWorld)
            RaceManager_Fail("%s cannot be raced: its world, in %s, does not load", pLevelInfo->name, pSceneChunkName);
    }
    else
    {
        qnFileManager_ReportFault(pStream, "the scene holds no world");
        RaceManager_Fail("%s cannot be raced: its scene, %s, holds no world", pLevelInfo->name, pSceneChunkName);
    }
    pStream->Seek(pStream, 0, 0);
    if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Spline))
        pRace->pSpline = qnSceneFileManager_ReadSpline(pStream);
}

// The scene opened with its folder pushed on both folder stacks, so that its files and textures
// are found beside it in the pak, and handed to pRead. False when it cannot be opened.
static bool RaceManager_ReadScene(const char *pSceneChunkName, RaceManagerSceneReader pRead, void *pData)
{
    char folder[qnFILEMANAGER_PATH_LENGTH] = "";
    const char *pFileName = pSceneChunkName;
    if (const char *pSlash = std::strrchr(pSceneChunkName, '\\'))
    {
        size_t folderLength = (size_t)(pSlash - pSceneChunkName);
        std::memcpy(folder, pSceneChunkName, folderLength);
        folder[folderLength] = 0;
        pFileName = pSlash + 1;
    }

    qnFileManager_PushFilePath(folder);
    qnTextureManager_PushTextureFilePath(folder);
    qnFileStream *pStream = qnFileManager_Open(pFileName, "rb");
    if (pStream)
    {
        pRead(pStream, pSceneChunkName, pData);
        pStream->Close(pStream);
    }
    qnTextureManager_PopTextureFilePath();
    qnFileManager_PopFilePath();
    return pStream != nullptr;
}

// The level's scene read by pRead; with bRace, what keeps it from being raced is the race's failure.
static bool RaceManager_ReadSceneOfLevel(const LevelInfo *pLevelInfo, RaceManagerSceneReader pRead, void *pData,
                                         bool bRace)
{
    bool bRead = false;
    qnFileManager_PushFilePath("levels");
    if (qnFileManager_OpenPakFile(pLevelInfo->pakFileName, false))
    {
        if (const char *pSceneChunkName = RaceManager_FindSceneChunk())
        {
            bRead = RaceManager_ReadScene(pSceneChunkName, pRead, pData);
            if (!bRead && bRace)
                RaceManager_Fail("%s cannot be raced: its scene, %s, cannot be read", pLevelInfo->name, pSceneChunkName);
        }
        else
        {
            std::printf("\nLevel '%s': the pak file '%s' holds no scene.\n", pLevelInfo->name, pLevelInfo->pakFileName);
            if (bRace)
                RaceManager_Fail("%s cannot be raced: its pak file, %s, holds no scene", pLevelInfo->name,
                                 pLevelInfo->pakFileName);
        }
        qnFileManager_ClosePakFile();
    }
    else
    {
        // The file manager notes what is wrong with a pak file, and says nothing; a level designer
        // is not left guessing.
        std::printf("\nLevel '%s': the pak file '%s' cannot be read: %s.\n", pLevelInfo->name,
                    pLevelInfo->pakFileName, qnFileManager_GetFault());
        if (bRace)
            RaceManager_Fail("%s cannot be raced: its pak file, %s, cannot be read: %s", pLevelInfo->name,
                             pLevelInfo->pakFileName, qnFileManager_GetFault());
    }
    qnFileManager_PopFilePath();
    return bRead;
}

// A slot's runner that cannot be made: said, with the character and why.
static void RaceManager_FailPlayer(const LevelInfo *pLevelInfo, uint32_t slot, const char *pWhy)
{
    const uint32_t characterIndex = g_raceManager.setup.characterIndices[slot];
    const char *pCharacter = CharacterManager_GetName(CharacterManager_GetCharacterInfo(characterIndex));
    std::printf("\nRace of %s: %s, of slot %u, cannot race: %s.\n", pLevelInfo->name, pCharacter, slot, pWhy);
    RaceManager_Fail("%s cannot race: %s", pCharacter, pWhy);
}

// Whether two runners' feet stand nearer than their cylinders allow, seen from above.
static bool RaceManager_AreTouching(const qnVector *pA, const qnVector *pB)
{
    const qnFixed reach = 2 * Player_GetTuning()->radius;
    const int64_t dx = (int64_t)pA->x - pB->x, dz = (int64_t)pA->z - pB->z;
    return ((dx * dx + dz * dz) >> 16) < (((int64_t)reach * reach) >> 16);
}

// Whether a ghost may start with its feet at pPos, having come there from pFrom: the way there
// clear at knee and head height, the body touching nothing, ground within a step of pFrom's feet
// (then put at *pGround), and no other runner within reach.
static bool RaceManager_IsFreeForGhost(const Player *pGhost, const qnVector *pFrom, const qnVector *pPos,
                                       qnFixed *pGround)
{
    const qnCollisionMesh *pMesh = qnWorld_GetCollisionMesh(g_raceManager.race.pWorld);
    if (!pMesh)
        return false;
    const PlayerTuning *pTuning = Player_GetTuning();
    static constexpr qnFixed s_heights[] = {RACE_GHOST_KNEES, RACE_GHOST_HEAD};
    for (qnFixed height : s_heights)
    {
        const qnVector from = {pFrom->x, pFrom->y + height, pFrom->z}, to = {pPos->x, pPos->y + height, pPos->z};
        if (qnCollisionMesh_CastSegment(pMesh, &from, &to, nullptr))
            return false;
    }
    const qnCollisionTriangle *pTriangles = qnCollisionMesh_GetTriangles(pMesh);
    const uint32_t numberOfTriangles = qnCollisionMesh_GetNumberOfTriangles(pMesh);
    const qnVector *pVerts = qnCollisionMesh_GetVerts(pMesh);
    const qnVector probe = {pPos->x, pPos->y + pTuning->stepHeight, pPos->z};
    qnFixed above;
    if (!qnCollision_GetHeightAboveGround(&probe, pTriangles, numberOfTriangles, pVerts, &above) ||
        above > 2 * pTuning->stepHeight)
        return false;
    *pGround = probe.y - above;
    // From a step above the feet, as the runner's walls are tested.
    const qnVector body = {pPos->x, *pGround + pTuning->stepHeight, pPos->z};
    const qnFixed halfHeight = (pTuning->height - pTuning->stepHeight) / 2;
    for (uint32_t i = 0; i < numberOfTriangles; ++i)
    {
        qnCollisionResult result;
        if (qnCollision_CylinderIntersectsTriangle(&body, halfHeight, pTuning->radius, &pTriangles[i], pVerts, &result))
            return false;
    }
    for (const Player *pOther : g_raceManager.race.pPlayers)
    {
        if (pOther && pOther != pGhost && RaceManager_AreTouching(Player_GetPosition(pOther), pPos))
            return false;
    }
    return true;
}

// A ghost made where another runner stands steps to the first free side of it.
static void RaceManager_PlaceGhostBeside(Player *pGhost)
{
    const Player *pCrowded = nullptr;
    for (const Player *pOther : g_raceManager.race.pPlayers)
    {
        if (!pCrowded && pOther && pOther != pGhost &&
            RaceManager_AreTouching(Player_GetPosition(pOther), Player_GetPosition(pGhost)))
            pCrowded = pOther;
    }
    if (!pCrowded)
        return;
    const qnVector base = *Player_GetPosition(pCrowded);
    // Right, left, behind and ahead of the runner it would stand in.
    static constexpr qnFixed s_turns[] = {90 << 16, 270 << 16, 180 << 16, 0};
    for (qnFixed turn : s_turns)
    {
        const qnVector ahead = {0, 0, RACE_GHOST_STEP};
        qnVector side;
        qnMath_RotateVectorY(&ahead, qnFixed_Mul(Player_GetYaw(pCrowded) + turn, qnMATH_DEGREES_TO_RADIANS), &side);
        qnVector pos = qnVector_Add(base, side);
        qnFixed ground;
        if (RaceManager_IsFreeForGhost(pGhost, &base, &pos, &ground))
        {
            pos.y = ground;
            Player_SetPosition(pGhost, &pos);
            Player_UpdateTransform(pGhost, false);
            return;
        }
    }
}

// One runner per filled slot. A slot whose runner cannot be made stays empty; the others race.
static void RaceManager_CreatePlayers(const LevelInfo *pLevelInfo)
{
    for (uint32_t i = 0; i < RACEMANAGER_MAX_PLAYERS; ++i)
    {
        if (!g_raceManager.setup.pControllerClasses[i])
            continue;
        qnActor *pActor = qnActor_Create("", "Player", nullptr);
        if (!pActor)
        {
            RaceManager_FailPlayer(pLevelInfo, i, "no actor is free for it");
            continue;
        }
        Player *pPlayer = (Player *)pActor;
        const RaceSetup *pSetup = &g_raceManager.setup;
        if (!Player_Create(pPlayer, pSetup->pControllerClasses[i], pSetup->characterIndices[i], pSetup->playerFlags[i],
                           Rivals_GetColouring(pSetup, i)))
        {
            RaceManager_FailPlayer(pLevelInfo, i, Player_GetFailure()[0] ? Player_GetFailure() : "it cannot be built");
            qnActor_Destroy(pActor);
            continue;
        }
        const RaceStart &start = pSetup->starts[i];
        if (start.bSet)
        {
            Player_SetPosition(pPlayer, &start.pos);
            Player_SetYaw(pPlayer, start.yaw);
            Player_UpdateTransform(pPlayer, false);
        }
        g_raceManager.race.pPlayers[i] = pPlayer;
    }
    // A time trial's ghost races the best run from where that run started, as the trial put it.
    if (!g_raceManager.settings.bGhostBeside || TrialManager_GetRun()->pTrial)
        return;
    for (Player *pPlayer : g_raceManager.race.pPlayers)
    {
        if (pPlayer && (pPlayer->flags & PlayerFlag_Ghost))
            RaceManager_PlaceGhostBeside(pPlayer);
    }
}

// While paused nothing updates: "PAUSED", and the keyboard's runner's state as it stood.
static void RaceManager_PrintPaused(void)
{
    qnFont_Print(Game_GetFont(), RACE_PAUSED_X, RACE_PAUSED_Y, RACE_TEXT_LAYER, "PAUSED");
    const Player *pWatched = g_raceManager.race.pPlayers[0];
    if (pWatched && pWatched->pControllerClass == &g_localPlayerControllerClass && pWatched->pController)
        LocalPlayerController_PrintStateName((const LocalPlayerController *)pWatched->pController);
}

// Operations

bool RaceManager_Init(void)
{
    std::memset(&g_raceManager, 0, sizeof(g_raceManager));
    ViewTally_Reset();
    return true;
}

void RaceManager_Shutdown(void)
{
}

void RaceManager_SetLevel(uint32_t levelIndex)
{
    qnASSERT(levelIndex < LevelManager_GetNumberOfLevels());
    g_raceManager.setup.levelIndex = levelIndex;
}

void RaceManager_SetPlayer(uint32_t playerIndex, uint32_t characterIndex, const PlayerControllerClass *pControllerClass,
                           uint32_t flags)
{
    qnASSERT(playerIndex < RACEMANAGER_MAX_PLAYERS && characterIndex < CharacterManager_GetNumberOfCharacters() &&
             pControllerClass);
    RaceSetup *pSetup = &g_raceManager.setup;
    pSetup->characterIndices[playerIndex] = characterIndex;
    pSetup->pControllerClasses[playerIndex] = pControllerClass;
    pSetup->playerFlags[playerIndex] = flags;
}

void RaceManager_ClearPlayer(uint32_t playerIndex)
{
    qnASSERT(playerIndex < RACEMANAGER_MAX_PLAYERS);
    RaceSetup *pSetup = &g_raceManager.setup;
    pSetup->characterIndices[playerIndex] = 0;
    pSetup->pControllerClasses[playerIndex] = nullptr;
    pSetup->playerFlags[playerIndex] = 0;
    pSetup->starts[playerIndex] = {};
}

void RaceManager_SetPlayerStart(uint32_t playerIndex, const qnVector *pPos, qnFixed yaw)
{
    qnASSERT(playerIndex < RACEMANAGER_MAX_PLAYERS && pPos);
    g_raceManager.setup.starts[playerIndex] = {1, *pPos, yaw};
}

Player *RaceManager_GetPlayer(uint32_t playerIndex)
{
    qnASSERT(playerIndex < RACEMANAGER_MAX_PLAYERS);
    return g_raceManager.race.pPlayers[playerIndex];
}

int32_t RaceManager_GetPlayerSlot(const Player *pPlayer)
{
    for (uint32_t i = 0; i < RACEMANAGER_MAX_PLAYERS; ++i)
    {
        if (pPlayer && g_raceManager.race.pPlayers[i] == pPlayer)
            return (int32_t)i;
    }
    return -1;
}

qnWorld *RaceManager_GetWorld(void)
{
    return g_raceManager.race.pWorld;
}

qnSpline *RaceManager_GetSpline(void)
{
    return g_raceManager.race.pSpline;
}

const RaceSetup *RaceManager_GetSetup(void)
{
    return &g_raceManager.setup;
}

const RaceSettings *RaceManager_GetSettings(void)
{
    return &g_raceManager.settings;
}

void RaceManager_AddCpuPlayers(void)
{
    RaceSetup *pSetup = &g_raceManager.setup;
    qnASSERT(pSetup->pControllerClasses[0]);
    const uint32_t numberOfCpuPlayers = RaceManager_GetNumberOfCpuPlayers();
    // Each takes the character after the one before, round the table.
    const uint32_t numberOfCharacters = CharacterManager_GetNumberOfCharacters();
    for (uint32_t i = 1; i <= numberOfCpuPlayers; ++i)
        RaceManager_SetPlayer(i, (pSetup->characterIndices[0] + i) % numberOfCharacters, &g_cpuPlayerControllerClass, 0);
}

void RaceManager_SetCpuPlayerOverride(int32_t numberOfCpuPlayers)
{
    qnASSERT(numberOfCpuPlayers < RACEMANAGER_MAX_PLAYERS);
    g_raceManager.bCpuPlayersOverridden = numberOfCpuPlayers >= 0;
    g_raceManager.numberOfCpuPlayers = numberOfCpuPlayers >= 0 ? (uint32_t)numberOfCpuPlayers : 0;
}

uint32_t RaceManager_GetNumberOfCpuPlayers(void)
{
    return g_raceManager.bCpuPlayersOverridden
               ? g_raceManager.numberOfCpuPlayers
               : (uint32_t)Game_GetConfigInteger(RACE_CPU_RUNNERS_KEY, 0, RACEMANAGER_MAX_PLAYERS - 1);
}

bool RaceManager_ReadLevelScene(const LevelInfo *pLevelInfo, RaceManagerSceneReader pRead, void *pData)
{
    qnASSERT(pLevelInfo && pRead);
    return RaceManager_ReadSceneOfLevel(pLevelInfo, pRead, pData, false);
}

bool RaceManager_SetRoute(const qnVector *pKnots, uint32_t numberOfKnots)
{
    qnASSERT(pKnots && numberOfKnots > 0);
    RaceState *pRace = &g_raceManager.race;
    // One spline exists at a time.
    if (pRace->pSpline)
        qnSpline_Destroy(pRace->pSpline);
    pRace->pSpline = qnSpline_Create(numberOfKnots);
    if (!pRace->pSpline)
        return false;
    qnSplineKnot *pOut = qnSpline_GetKnots(pRace->pSpline);
    for (uint32_t i = 0; i < numberOfKnots; ++i)
        pOut[i].pos = pKnots[i];
    // The race's own route (a time trial's) is the one its route runners run too, in place of the
    // level's running route.
    RunningRoute_Reset();
    return true;
}

void RaceManager_Restart(void)
{
    g_raceManager.bRestarting = 1;
    Game_RestartState();
}

bool RaceManager_IsPaused(void)
{
    return g_raceManager.race.bPaused != 0;
}

const char *RaceManager_GetFailure(void)
{
    return g_raceManager.failure;
}

void RaceManager_Enter(void)
{
    std::memset(&g_raceManager.race, 0, sizeof(g_raceManager.race));
    g_raceManager.failure[0] = 0;
    g_raceManager.bRestarting = 0;
    Game_ReadConfigTable(&g_raceSettingsTable, &g_raceManager.settings);
    Rivals_ReadSettings();
    RunningRoute_Reset();
    const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(g_raceManager.setup.levelIndex);
    qnASSERT(pLevelInfo);
    TrialManager_ResetLevel();
    RaceManager_ReadSceneOfLevel(pLevelInfo, RaceManager_ReadWorldAndRoute, (void *)pLevelInfo, true);

    // The hot spots the scene's actors made find their targets.
    HotSpotManager_LinkTargets();
    // A time trial's starts, route and ghost.
    TrialManager_PrepareRace();

    // Without level geometry there is nothing for a runner to stand on.
    if (g_raceManager.race.pWorld)
        RaceManager_CreatePlayers(pLevelInfo);
    GameSounds_EnterRace();
    TrialManager_StartRace();
    ViewTally_BeginRace(pLevelInfo->name);

    qnMeshManager_SetLodDistance(RACE_LOD_DISTANCE);
    qnParticleManager_SetFadeDistances(RACE_PARTICLE_FADE_START, RACE_PARTICLE_FADE_END);
    // Refused, the race is not shown: the state it came from fades in from the black it left.
    if (g_raceManager.failure[0] && Game_GetSettings()->bRefuseBrokenRace)
    {
        g_raceManager.race.bRefused = 1;
        Game_SetState(Game_GetPreviousState());
        return;
    }
    Game_FadeIn(RACE_FADE_TIME, RaceManager_Black());
}

void RaceManager_Exit(void)
{
    RaceState *pRace = &g_raceManager.race;
    GameSounds_ExitRace();
    // First, every hot spot at once, and the running route.
    HotSpotManager_Reset();
    RunningRoute_Reset();
    for (Player *&pPlayer : pRace->pPlayers)
    {
        if (pPlayer)
            qnActor_Destroy((qnActor *)pPlayer);
        pPlayer = nullptr;
    }
    if (pRace->pSpline)
        qnSpline_Destroy(pRace->pSpline);
    pRace->pSpline = nullptr;
    if (pRace->pWorld)
        qnWorld_Destroy(pRace->pWorld);
    pRace->pWorld = nullptr;
    const bool bRestarting = g_raceManager.bRestarting != 0;
    TrialManager_EndRace(bRestarting);
    // A race entered again keeps its slots.
    if (!bRestarting)
        std::memset(&g_raceManager.setup, 0, sizeof(g_raceManager.setup));
}

void RaceManager_Update(void)
{
    RaceState *pRace = &g_raceManager.race;
    if (pRace->bRefused)
        return;
    uint32_t pressed = qnInput_GetButtonsPressed();
    // What the runners do this frame, and only this frame.
    RunnerEvents_Clear();
    if (pRace->bPaused)
        RaceManager_PrintPaused();
    else if (pRace->pWorld)
    {
        qnEntity_UpdateTree(&pRace->pWorld->entity);
        TrialManager_Update();
        // The keyboard's runner is the one the view is for.
        Player *pWatched = pRace->pPlayers[0];
        if (pWatched && pWatched->pControllerClass == &g_localPlayerControllerClass)
            ViewTally_CountFrame(pWatched, qnWorld_GetCollisionMesh(pRace->pWorld));
    }
    GameSounds_UpdateRace(pRace->bPaused != 0);

    if (pressed & Game_GetConfigButtons("BUTTON_PAUSE"))
        pRace->bPaused = !pRace->bPaused;
    if (pressed & Game_GetConfigButtons("BUTTON_QUIT"))
    {
        Game_FadeOut(RACE_FADE_TIME, RaceManager_Black());
        pRace->bQuitting = 1;
    }
    // Back to the menu the race was started from once the picture is black.
    if (pRace->bQuitting && !Game_IsFading())
        Game_SetState(Game_GetPreviousState());
}

void RaceManager_Render(void)
{
    // The view was handed to the graphics device by the active camera during the update.
    qnGraphicsDevice_SetPerspectiveProjection(RACE_FIELD_OF_VIEW, RACE_NEAR_PLANE, RACE_FAR_PLANE);
    if (g_raceManager.race.bRefused)
        return;
    ViewTally_SetPictureReady(true);
    if (qnWorld *pWorld = g_raceManager.race.pWorld)
    {
        qnMeshManager_SetLodDistance(RACE_RENDER_LOD_DISTANCE);
        qnWorld_RenderTree(pWorld);
        qnAlphaSortManager_Render();
    }
    // The hot spots' debug boxes, then the camera's speed streaks over everything, then a time
    // trial's gate and picture; the rivals' names go to the sprite queue.
    HotSpotManager_Render();
    CameraManager_Render();
    TrialManager_Render();
    Rivals_DrawNames(RACE_FIELD_OF_VIEW);
}
