#include "game/gamesounds.h"

#include "game/charactermanager.h"
#include "game/gameformat.h"
#include "game/localplayercontroller.h"
#include "game/player.h"
#include "game/racemanager.h"
#include "game/runnerevents.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnsoundmanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>
#include <initializer_list>

// Constants

#define GAMESOUNDS_FOLDER "sounds"
// Footsteps sit under the moves; struck at a sprint, metal rings louder and higher.
#define GAMESOUNDS_STEP_VOLUME 0xD999          // 0.85
#define GAMESOUNDS_METAL_SPRINT_PITCH 0x11999  // 1.1
// A ghost is heard as it is seen: fainter than the runners racing.
#define GAMESOUNDS_GHOST_VOLUME 0x6666         // 0.4
// Falls faster than this (units a frame) land hard.
#define GAMESOUNDS_HARD_LANDING 0x4CCC         // 0.3
// The ground is looked for this far above and below the feet.
#define GAMESOUNDS_GROUND_ABOVE 0x4CCC         // 0.3
#define GAMESOUNDS_GROUND_BELOW 0x8000         // 0.5
// The beam creaks again every so many frames while the runner balances.
#define GAMESOUNDS_BALANCE_FRAMES 30
// Wind: silent up to the first speed (a walk), loudest from the second (a long fall); its pitch
// rises with the speed from the first value; its level follows the wished one by a share a frame.
#define GAMESOUNDS_WIND_QUIET_SPEED 0x1999     // 0.1 units a frame
#define GAMESOUNDS_WIND_LOUD_SPEED 0x8000      // 0.5
#define GAMESOUNDS_WIND_LOUDEST 0xCCCC         // 0.8
#define GAMESOUNDS_WIND_PITCH 0xCCCC           // 0.8
#define GAMESOUNDS_WIND_FOLLOW 0x3333          // 0.2
// A runner moved further than this in a frame was placed, not run.
#define GAMESOUNDS_WIND_JUMP (2 * qnFIXED_ONE)

// Records

struct GameSoundsRunner
{
    PlayerState state;            // entered last, as the events told it
    uint32_t framesInState;
};

struct GameSounds
{
    SoundSettings settings;
    bool bOn;
    qnSound *pSounds[GameSound_Max];          // null where one did not load
    qnVoice windVoice, ambienceVoice;
    qnFixed windVolume;
    bool bWindKnown;
    qnVector windLastPos;
    GameSoundsRunner runners[RACEMANAGER_MAX_PLAYERS];
    uint32_t numberOfEvents;
    GameSoundEvent events[GAMESOUNDS_MAX_EVENTS];
};

// Module globals

static constexpr const char *s_soundNames[GameSound_Max] = {
    "step_concrete", "step_metal",   "step_sprint",  "jump",          "land_soft",   "land_hard",
    "roll",          "vault",        "climb",        "grab",          "hang_creak",  "wallrun_horz",
    "wallrun_vert",  "balance_creak", "slide",       "chime",         "wind",        "ambience",
    "menu_move",     "menu_choose",  "trial_count",  "trial_checkpoint", "trial_finish"};

// The sound of entering each movement state; GameSound_Max for none (a landing is heard from its
// own event, a run from its feet).
static constexpr GameSound s_stateSounds[PlayerState_Max] = {
    GameSound_Max,          // Null
    GameSound_Max,          // Idle
    GameSound_Max,          // Run
    GameSound_WallRunHorz,  // HorzWallRun
    GameSound_WallRunVert,  // VertWallRun
    GameSound_BalanceCreak, // Balance
    GameSound_Slide,        // Slide
    GameSound_Max,          // Drop
    GameSound_Jump,         // Jump
    GameSound_Jump,         // RunningJump
    GameSound_Max,          // Land
    GameSound_Jump,         // EdgeJump
    GameSound_Roll,         // LandAndRoll
    GameSound_Grab,         // DropAndGrab
    GameSound_Grab,         // BlendToGrab
    GameSound_HangCreak,    // Grab
    GameSound_Climb,        // ClimbFromGrab
    GameSound_Climb,        // Climb
    GameSound_Vault,        // Vault
};
static_assert(PlayerState_Vault == PlayerState_Max - 1, "a sound (or none) for every movement state");

static constexpr GameConfigRow s_soundSettingsRows[] = {
    GAME_CONFIG_ROW("SOUND_VOLUME", Integer, SoundSettings, volume),
    GAME_CONFIG_ROW("SOUND_AMBIENCE", Integer, SoundSettings, ambience),
};
static_assert(GameConfig_FillsRecord(s_soundSettingsRows, sizeof(SoundSettings)), "one row for every field");
const GameConfigTable g_soundSettingsTable = GAME_CONFIG_TABLE(s_soundSettingsRows, SoundSettings);

static GameSounds g_gameSounds;

// Internal functions

static qnFixed GameSounds_Percent(int32_t percent)
{
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    return (qnFixed)((int64_t)percent * qnFIXED_ONE / 100);
}

static void GameSounds_Log(GameSound sound, int32_t slot, uint32_t variant, qnFixed volume)
{
    if (g_gameSounds.numberOfEvents < GAMESOUNDS_MAX_EVENTS)
        g_gameSounds.events[g_gameSounds.numberOfEvents++] = {sound, slot, variant, volume};
}

// Starts a sound, heard from pPos when there is one; 0 when it did not load or found no voice.
static qnVoice GameSounds_Start(GameSound sound, int32_t slot, qnFixed volume, qnFixed pitch, const qnVector *pPos)
{
    qnSound *pSound = g_gameSounds.pSounds[sound];
    if (!pSound)
        return 0;
    qnSoundPlay play = {volume, pitch, qnSound_PickVariant(pSound), pPos != nullptr, pPos ? *pPos : qnVector{}};
    const qnVoice voice = qnSoundManager_Play(pSound, &play);
    GameSounds_Log(sound, slot, play.variant, volume);
    return voice;
}

// What the feet stand on: the surface of the level's ground triangle just below them.
static GameSurface GameSounds_SurfaceAt(const qnVector &feet)
{
    const qnWorld *pWorld = RaceManager_GetWorld();
    const qnCollisionMesh *pMesh = pWorld ? qnWorld_GetCollisionMesh(pWorld) : nullptr;
    if (!pMesh)
        return GameSurface_Plain;
    const qnVector start = {feet.x, feet.y + GAMESOUNDS_GROUND_ABOVE, feet.z};
    const qnVector end = {feet.x, feet.y - GAMESOUNDS_GROUND_BELOW, feet.z};
    qnCollisionCast hit;
    if (!qnCollisionMesh_CastSegment(pMesh, &start, &end, &hit) ||
        hit.triangleIndex >= qnCollisionMesh_GetNumberOfTriangles(pMesh))
        return GameSurface_Plain;
    const uint16_t surface = qnCollisionMesh_GetTriangles(pMesh)[hit.triangleIndex].reserved;
    return surface < GameSurface_Max ? (GameSurface)surface : GameSurface_Plain;
}

static void GameSounds_HearEvent(const RunnerEvent &event)
{
    const Player *pPlayer = event.slot >= 0 && event.slot < RACEMANAGER_MAX_PLAYERS
                                ? RaceManager_GetPlayer((uint32_t)event.slot)
                                : nullptr;
    const qnFixed volume = pPlayer && (pPlayer->flags & PlayerFlag_Ghost) ? GAMESOUNDS_GHOST_VOLUME : qnFIXED_ONE;
    GameSoundsRunner *pRunner = pPlayer ? &g_gameSounds.runners[event.slot] : nullptr;
    switch (event.type)
    {
    case RunnerEvent_FootContact:
    {
        const bool bMetal = GameSounds_SurfaceAt(event.pos) == GameSurface_Metal;
        const bool bSprint = event.other == CharacterAnim_Sprint;
        // Sprinting on metal rings the same sheet, struck harder.
        const GameSound sound = bMetal ? GameSound_StepMetal : bSprint ? GameSound_StepSprint : GameSound_StepConcrete;
        const bool bRinging = bSprint && bMetal;
        GameSounds_Start(sound, event.slot, bRinging ? volume : qnFixed_Mul(volume, GAMESOUNDS_STEP_VOLUME),
                         bRinging ? GAMESOUNDS_METAL_SPRINT_PITCH : qnFIXED_ONE, &event.pos);
        break;
    }
    case RunnerEvent_StateEntered:
        if (event.value >= 0 && event.value < PlayerState_Max)
        {
            if (pRunner)
                *pRunner = {(PlayerState)event.value, 0};
            if (s_stateSounds[event.value] != GameSound_Max)
                GameSounds_Start(s_stateSounds[event.value], event.slot, volume, qnFIXED_ONE, &event.pos);
        }
        break;
    case RunnerEvent_Landed:
        GameSounds_Start(event.value > GAMESOUNDS_HARD_LANDING ? GameSound_LandHard : GameSound_LandSoft, event.slot,
                         volume, qnFIXED_ONE, &event.pos);
        break;
    case RunnerEvent_TrickMulCollected:
        GameSounds_Start(GameSound_Chime, event.slot, volume, qnFIXED_ONE, &event.pos);
        break;
    case RunnerEvent_Max:
        break;
    }
}

// The beam goes on creaking under a runner that stays on it.
static void GameSounds_UpdateRunners(void)
{
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        GameSoundsRunner &runner = g_gameSounds.runners[slot];
        const Player *pPlayer = RaceManager_GetPlayer(slot);
        if (!pPlayer || runner.state != PlayerState_Balance)
            continue;
        if (++runner.framesInState % GAMESOUNDS_BALANCE_FRAMES == 0)
            GameSounds_Start(GameSound_BalanceCreak, (int32_t)slot,
                             (pPlayer->flags & PlayerFlag_Ghost) ? GAMESOUNDS_GHOST_VOLUME : qnFIXED_ONE, qnFIXED_ONE,
                             Player_GetPosition(pPlayer));
    }
}

// The wind in the ears of the keyboard's runner: louder and higher the faster it goes, and still
// while the race is paused.
static void GameSounds_UpdateWind(bool bPaused)
{
    const Player *pPlayer = RaceManager_GetPlayer(0);
    qnFixed speed = 0;
    if (pPlayer)
    {
        const qnVector pos = *Player_GetPosition(pPlayer);
        const qnVector moved = qnVector_Sub(pos, g_gameSounds.windLastPos);
        bool bPlaced = false;
        for (qnFixed c : {moved.x, moved.y, moved.z})
            bPlaced = bPlaced || c > GAMESOUNDS_WIND_JUMP || c < -GAMESOUNDS_WIND_JUMP;
        if (g_gameSounds.bWindKnown && !bPaused && !bPlaced)
            speed = qnVector_Length(moved);
        g_gameSounds.windLastPos = pos;
        g_gameSounds.bWindKnown = true;
    }
    qnFixed wished = 0;
    if (speed > GAMESOUNDS_WIND_QUIET_SPEED)
    {
        qnFixed share = (qnFixed)((int64_t)(speed - GAMESOUNDS_WIND_QUIET_SPEED) * qnFIXED_ONE /
                                  (GAMESOUNDS_WIND_LOUD_SPEED - GAMESOUNDS_WIND_QUIET_SPEED));
        share = share > qnFIXED_ONE ? qnFIXED_ONE : share;
        wished = qnFixed_Mul(qnFixed_Mul(share, share), GAMESOUNDS_WIND_LOUDEST);
    }
    g_gameSounds.windVolume += qnFixed_Mul(wished - g_gameSounds.windVolume, GAMESOUNDS_WIND_FOLLOW);
    const qnFixed pitch = GAMESOUNDS_WIND_PITCH + (speed > GAMESOUNDS_WIND_LOUD_SPEED ? GAMESOUNDS_WIND_LOUD_SPEED : speed);
    qnSoundManager_SetVoice(g_gameSounds.windVoice, g_gameSounds.windVolume, pitch, nullptr);
}

// Operations

bool GameSounds_Init(void)
{
    std::memset(&g_gameSounds, 0, sizeof(g_gameSounds));
    Game_ReadConfigTable(&g_soundSettingsTable, &g_gameSounds.settings);
    if (g_gameSounds.settings.volume <= 0)
        return true;
    g_gameSounds.bOn = true;
    // A sound that does not load is missed alone; the file manager has said which.
    qnFileManager_PushFilePath(GAMESOUNDS_FOLDER);
    for (int32_t sound = 0; sound < GameSound_Max; ++sound)
        g_gameSounds.pSounds[sound] = qnSoundManager_LoadSound(s_soundNames[sound]);
    qnFileManager_PopFilePath();
    qnFileManager_ClearFaults();
    qnSoundManager_SetMasterVolume(GameSounds_Percent(g_gameSounds.settings.volume));
    qnSoundManager_OpenOutput();
    return true;
}

void GameSounds_Shutdown(void)
{
    if (g_gameSounds.bOn)
    {
        qnSoundManager_StopAll();
        qnSoundManager_CloseOutput();
    }
    std::memset(&g_gameSounds, 0, sizeof(g_gameSounds));
}

bool GameSounds_IsOn(void)
{
    return g_gameSounds.bOn;
}

void GameSounds_BeginFrame(void)
{
    g_gameSounds.numberOfEvents = 0;
}

void GameSounds_EndFrame(void)
{
    if (!g_gameSounds.bOn)
        return;
    qnSoundManager_SetListener(qnGraphicsDevice_GetCameraMatrix());
    qnSoundManager_Update();
}

void GameSounds_Play(GameSound sound)
{
    qnASSERT(sound >= 0 && sound < GameSound_Max);
    if (g_gameSounds.bOn)
        GameSounds_Start(sound, -1, qnFIXED_ONE, qnFIXED_ONE, nullptr);
}

void GameSounds_EnterRace(void)
{
    if (!g_gameSounds.bOn)
        return;
    std::memset(g_gameSounds.runners, 0, sizeof(g_gameSounds.runners));
    g_gameSounds.bWindKnown = false;
    g_gameSounds.windVolume = 0;
    if (g_gameSounds.settings.ambience > 0)
        g_gameSounds.ambienceVoice = GameSounds_Start(GameSound_Ambience, -1,
                                                      GameSounds_Percent(g_gameSounds.settings.ambience), qnFIXED_ONE,
                                                      nullptr);
    g_gameSounds.windVoice = GameSounds_Start(GameSound_Wind, -1, 0, GAMESOUNDS_WIND_PITCH, nullptr);
}

void GameSounds_ExitRace(void)
{
    if (!g_gameSounds.bOn)
        return;
    qnSoundManager_StopAll();
    g_gameSounds.windVoice = g_gameSounds.ambienceVoice = 0;
}

void GameSounds_UpdateRace(bool bPaused)
{
    if (!g_gameSounds.bOn)
        return;
    // A paused race did nothing this frame: its events are last frame's.
    if (!bPaused)
    {
        for (uint32_t i = 0; const RunnerEvent *pEvent = RunnerEvents_GetEvent(i); ++i)
            GameSounds_HearEvent(*pEvent);
        GameSounds_UpdateRunners();
    }
    GameSounds_UpdateWind(bPaused);
}

uint32_t GameSounds_GetNumberOfEvents(void)
{
    return g_gameSounds.numberOfEvents;
}

const GameSoundEvent *GameSounds_GetEvent(uint32_t index)
{
    return index < g_gameSounds.numberOfEvents ? &g_gameSounds.events[index] : nullptr;
}

const char *GameSounds_GetName(GameSound sound)
{
    return sound >= 0 && sound < GameSound_Max ? s_soundNames[sound] : "?";
}
