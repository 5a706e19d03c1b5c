// The whole game on the shipped data racing the city, its slot 0 runner driven by the keyboard
// controller from a place chosen by the caller, for the movement benchmarks and the soak. The
// race is entered as the launcher's --race and --start enter it; frames after that are stepped
// by the caller, without drawing.
#pragma once

#include "bench/benchsupport.h"
#include "game/game.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnplatform.h"

#include <string>

struct CityRace
{
    Player *pPlayer = nullptr;
    LocalPlayerController *pController = nullptr;
};

// Starts the game and its first frame of the city race with the runner at pos facing yaw;
// false (and the game shut down) when the window, the data or the race is missing.
inline bool CityRace_Start(const qnVector &pos, qnFixed yaw, CityRace *pRace)
{
    qnPlatformWindow *pWindow = BenchSupport_GetWindow();
    if (!pWindow)
        return false;
    const std::string bin = std::string(PLIM_DATA_DIR) + "/../bin/";
    qnPlatform_SetBaseFolder(bin.c_str());
    qnEngine_SetPacing(false);
    if (!Game_Init(pWindow, 16, 640, 480) || !Game_Update())
        return false;
    RaceManager_SetLevel(0);
    RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
    RaceManager_SetPlayerStart(0, &pos, yaw);
    Game_SetState(GameState_Race);
    if (!Game_Update() || Game_GetState() != GameState_Race || !RaceManager_GetWorld() || !RaceManager_GetPlayer(0))
    {
        Game_Shutdown();
        return false;
    }
    pRace->pPlayer = RaceManager_GetPlayer(0);
    pRace->pController = (LocalPlayerController *)pRace->pPlayer->pController;
    return true;
}

inline void CityRace_Stop(void)
{
    Game_Shutdown();
    qnPlatform_SetBaseFolder(nullptr);
}
