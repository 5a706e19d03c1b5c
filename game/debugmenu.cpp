#include "game/debugmenu.h"

#include "game/charactermanager.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/levelmanager.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/trialmanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qntexturemanager.h"

#include <cstring>

// Constants

#define DEBUGMENU_FADE_TIME 500
#define DEBUGMENU_TEXT_LAYER 1
#define DEBUGMENU_NAME_X 50
#define DEBUGMENU_MARKER_X 40
#define DEBUGMENU_TOP_ROW_Y 220
#define DEBUGMENU_ROW_HEIGHT 10

// Module globals

DebugMenuVars g_debugMenuVars;

// Internal functions

static qnColour DebugMenu_Black(void)
{
    return qnColour_Make(0, 0, 0, 0);
}

static void DebugMenu_ReleaseTexture(qnTextureInterface **ppTexture)
{
    if (*ppTexture)
        qnTexture_Release(*ppTexture);
    *ppTexture = nullptr;
}

static void DebugMenu_Print(int32_t x, int32_t row, const char *pText)
{
    // Names are shown as they are, per-cent signs included.
    qnFont_Print(Game_GetFont(), qnFixed_FromInt(x), qnFixed_FromInt(DEBUGMENU_TOP_ROW_Y - DEBUGMENU_ROW_HEIGHT * row),
                 DEBUGMENU_TEXT_LAYER, "%s", pText);
}

// UP and DOWN move the highlight with wrap-around; the list is queued with the marker beside the
// highlighted row. Returns true when BUTTON1 chose it.
static bool DebugMenu_UpdateList(uint32_t pressed, int32_t *pSelection, int32_t numberOfRows,
                                 const char *(*pGetName)(uint32_t row))
{
    if (pressed & qnButton_Up)
        *pSelection -= 1;
    else if (pressed & qnButton_Down)
        *pSelection += 1;
    if (*pSelection >= numberOfRows)
        *pSelection = 0;
    else if (*pSelection < 0)
        *pSelection = numberOfRows - 1;

    for (int32_t row = 0; row < numberOfRows; ++row)
    {
        DebugMenu_Print(DEBUGMENU_NAME_X, row, pGetName((uint32_t)row));
        if (row == *pSelection)
            DebugMenu_Print(DEBUGMENU_MARKER_X, row, "*");
    }
    return (pressed & qnButton_1) != 0;
}

static const char *DebugMenu_GetLevelName(uint32_t row)
{
    return LevelManager_GetLevelInfo(row)->name;
}

static const char *DebugMenu_GetCharacterName(uint32_t row)
{
    return CharacterManager_GetName(CharacterManager_GetCharacterInfo(row));
}

static const char *DebugMenu_GetTrialName(uint32_t row)
{
    const TrialInfo *pTrial = row ? TrialManager_GetTrial(row - 1) : nullptr;
    return pTrial ? pTrial->name : "FREE RUN";
}

// The level's trials, when it has any and trials are on: otherwise straight to the characters.
static void DebugMenu_ChooseLevel(void)
{
    g_debugMenuVars.trialSelection = 0;
    g_debugMenuVars.numberOfTrials =
        TrialManager_GetSettings()->bTrials ? (int32_t)TrialManager_ReadLevel((uint32_t)g_debugMenuVars.levelSelection) : 0;
    g_debugMenuVars.menuStage =
        g_debugMenuVars.numberOfTrials ? DebugMenuStage_SelectTrial : DebugMenuStage_SelectCharacter;
}

// Operations

void DebugMenu_Enter(void)
{
    g_debugMenuVars.levelSelection = 0;
    g_debugMenuVars.characterSelection = 0;
    g_debugMenuVars.menuStage = DebugMenuStage_SelectLevel;
    g_debugMenuVars.trialSelection = 0;
    g_debugMenuVars.numberOfTrials = 0;
    qnTextureManager_PushTextureFilePath("Sprites");
    g_debugMenuVars.pGrainTexture = qnTextureManager_Load("Grain.dds");
    g_debugMenuVars.pCharTexture = qnTextureManager_Load("Char.dds");
    g_debugMenuVars.pMenuBGTexture = qnTextureManager_Load("MenuBG.dds");
    qnTextureManager_PopTextureFilePath();
    Game_FadeIn(DEBUGMENU_FADE_TIME, DebugMenu_Black());
}

void DebugMenu_Exit(void)
{
    DebugMenu_ReleaseTexture(&g_debugMenuVars.pMenuBGTexture);
    DebugMenu_ReleaseTexture(&g_debugMenuVars.pCharTexture);
    DebugMenu_ReleaseTexture(&g_debugMenuVars.pGrainTexture);
}

void DebugMenu_Update(void)
{
    uint32_t pressed = qnInput_GetButtonsPressed();
    if (pressed & Game_GetConfigButtons("BUTTON_QUIT"))
    {
        Game_Quit();
        return;
    }

    if (g_debugMenuVars.menuStage == DebugMenuStage_SelectLevel)
    {
        if (DebugMenu_UpdateList(pressed, &g_debugMenuVars.levelSelection, (int32_t)LevelManager_GetNumberOfLevels(),
                                 DebugMenu_GetLevelName))
            DebugMenu_ChooseLevel();
        return;
    }
    if (g_debugMenuVars.menuStage == DebugMenuStage_SelectTrial)
    {
        if (DebugMenu_UpdateList(pressed, &g_debugMenuVars.trialSelection, g_debugMenuVars.numberOfTrials + 1,
                                 DebugMenu_GetTrialName))
            g_debugMenuVars.menuStage = DebugMenuStage_SelectCharacter;
        return;
    }
    if (g_debugMenuVars.menuStage == DebugMenuStage_SelectCharacter)
    {
        // A race needs a character: with none there is nothing to choose, only to quit.
        int32_t numberOfCharacters = (int32_t)CharacterManager_GetNumberOfCharacters();
        if (numberOfCharacters == 0)
            DebugMenu_Print(DEBUGMENU_NAME_X, 0, "NO CHARACTERS TO RACE WITH");
        else if (DebugMenu_UpdateList(pressed, &g_debugMenuVars.characterSelection, numberOfCharacters,
                                      DebugMenu_GetCharacterName))
        {
            g_debugMenuVars.menuStage = DebugMenuStage_FadeOut;
            Game_FadeOut(DEBUGMENU_FADE_TIME, DebugMenu_Black());
        }
        return;
    }
    // The chosen list stays under the fade; the race starts in the first update after it has ended.
    if (g_debugMenuVars.menuStage == DebugMenuStage_FadeOut)
    {
        DebugMenu_UpdateList(0, &g_debugMenuVars.characterSelection, (int32_t)CharacterManager_GetNumberOfCharacters(),
                             DebugMenu_GetCharacterName);
        if (!Game_IsFading())
            g_debugMenuVars.menuStage = DebugMenuStage_StartRace;
    }
    if (g_debugMenuVars.menuStage == DebugMenuStage_StartRace)
    {
        RaceManager_SetLevel((uint32_t)g_debugMenuVars.levelSelection);
        RaceManager_SetPlayer(0, (uint32_t)g_debugMenuVars.characterSelection, &g_localPlayerControllerClass, 0);
        RaceManager_AddCpuPlayers();
        TrialManager_SetTrial(g_debugMenuVars.trialSelection ? DebugMenu_GetTrialName((uint32_t)g_debugMenuVars.trialSelection)
                                                             : nullptr);
        Game_SetState(GameState_Race);
    }
}

void DebugMenu_Render(void)
{
}
