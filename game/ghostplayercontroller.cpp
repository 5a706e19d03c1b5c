#include "game/ghostplayercontroller.h"

#include "game/cameramanager.h"
#include "game/localplayercontroller.h"
#include "qnengine/qnassert.h"

// Records

struct GhostPlayerController
{
    const GhostButtons *pButtons;
    uint32_t numberOfFrames;
    uint32_t frame;            // the next pair handed out
};

// Module globals

static GhostPlayerController g_ghostPlayerController;

const PlayerControllerClass g_ghostPlayerControllerClass = {GhostPlayerController_Create, LocalPlayerController_Destroy,
                                                            GhostPlayerController_Update, nullptr};

// Internal functions

static void GhostPlayerController_GetButtons(void *pData, uint32_t *pHeld, uint32_t *pPressed)
{
    GhostPlayerController *pGhost = (GhostPlayerController *)pData;
    if (pGhost->frame < pGhost->numberOfFrames)
    {
        *pHeld = pGhost->pButtons[pGhost->frame].held;
        *pPressed = pGhost->pButtons[pGhost->frame].pressed;
        pGhost->frame++;
        return;
    }
    *pHeld = 0;
    *pPressed = 0;
}

// Operations

void GhostPlayerController_SetButtons(const GhostButtons *pButtons, uint32_t numberOfFrames)
{
    g_ghostPlayerController = {pButtons, pButtons ? numberOfFrames : 0, 0};
}

void *GhostPlayerController_Create(Player *pPlayer)
{
    qnASSERT(pPlayer);
    LocalPlayerController *pController = (LocalPlayerController *)LocalPlayerController_Create(pPlayer);
    if (!pController)
        return nullptr;
    g_ghostPlayerController.frame = 0;
    pController->pButtonSource = GhostPlayerController_GetButtons;
    pController->pButtonSourceData = &g_ghostPlayerController;
    // The camera steers the machine (directions are taken from its heading) and swings on the
    // recorded keys as the run's own camera did, but the view stays the live runner's.
    pController->pCamera->bLocked = 1;
    return pController;
}

bool GhostPlayerController_IsGhost(const Player *pPlayer)
{
    qnASSERT(pPlayer);
    return pPlayer->pControllerClass == &g_ghostPlayerControllerClass;
}

void GhostPlayerController_Update(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    // The speed streaks belong to the view, which is the live runner's: a ghost's fast moves
    // leave them as they were.
    const qnFixed streakIntensity = CameraManager_GetStreakIntensity();
    LocalPlayerController_Update(pPlayer, pController);
    CameraManager_SetStreakIntensity(streakIntensity);
}
