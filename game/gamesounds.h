// The game's sounds: what the runners did (the runner events) turned into sounds where they did
// it, the wind of the keyboard's runner's speed, the city's hum, and the menus' and trials' tones.
//
// Sound is a departure from the first design, which is silent: with "SOUND_VOLUME" missing or 0
// nothing is loaded, no output is opened and every operation here does nothing. "SOUND_VOLUME"
// (0 to 100) is the master volume; "SOUND_AMBIENCE" (0 to 100) the city's hum under it, none at 0.
//
// Every sound started is also written into this frame's list (emptied as each frame begins), for
// the launcher's --sound-log and for tests; the list is kept whether an output plays it or not.
#pragma once

#include "game/gameconfig.h"
#include "qnengine/qntypes.h"

#include <cstdint>

#define GAMESOUNDS_MAX_EVENTS 32

enum GameSound : int32_t
{
    GameSound_StepConcrete,
    GameSound_StepMetal,
    GameSound_StepSprint,
    GameSound_Jump,
    GameSound_LandSoft,
    GameSound_LandHard,
    GameSound_Roll,
    GameSound_Vault,
    GameSound_Climb,
    GameSound_Grab,
    GameSound_HangCreak,
    GameSound_WallRunHorz,
    GameSound_WallRunVert,
    GameSound_BalanceCreak,
    GameSound_Slide,
    GameSound_Chime,
    GameSound_Wind,
    GameSound_Ambience,
    GameSound_MenuMove,
    GameSound_MenuChoose,
    GameSound_TrialCount,
    GameSound_TrialCheckpoint,
    GameSound_TrialFinish,
    GameSound_Max
};

struct SoundSettings
{
    int32_t volume;      // "SOUND_VOLUME", 0 to 100: 0 is the silent game
    int32_t ambience;    // "SOUND_AMBIENCE", 0 to 100
};

extern const GameConfigTable g_soundSettingsTable;

// One sound started this frame.
struct GameSoundEvent
{
    GameSound sound;
    int32_t slot;        // the runner's slot; -1 for none (menus, loops)
    uint32_t variant;
    qnFixed volume;      // before the master volume and the distance
};

bool GameSounds_Init(void);                    // reads the keys; with sound, loads the sounds and opens the output (a failure of either leaves it silent); true
void GameSounds_Shutdown(void);
bool GameSounds_IsOn(void);                    // SOUND_VOLUME above 0
void GameSounds_BeginFrame(void);              // empties the frame's list
void GameSounds_EndFrame(void);                // hears from the camera and hands the voices to the mixer
void GameSounds_Play(GameSound sound);         // flat, at full volume: menus and trials
void GameSounds_EnterRace(void);               // the city's hum and the wind start
void GameSounds_ExitRace(void);                // every voice stops
void GameSounds_UpdateRace(bool bPaused);      // after the race's update: this frame's runner events, and the wind
uint32_t GameSounds_GetNumberOfEvents(void);
const GameSoundEvent *GameSounds_GetEvent(uint32_t index); // null past the last
const char *GameSounds_GetName(GameSound sound); // its file's name ("step_concrete")
