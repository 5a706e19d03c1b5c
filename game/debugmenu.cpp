#include "game/debugmenu.h"

#include "game/charactermanager.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/gamesounds.h"
#include "game/levelmanager.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/trialhud.h"
#include "game/trialmanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnkeynames.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnstring.h"
#include "qnengine/qntexturemanager.h"

#include <cstdio>
#include <cstring>

// Constants

#define DEBUGMENU_FADE_TIME 500
#define DEBUGMENU_TEXT_LAYER 1
#define DEBUGMENU_NAME_X 50
#define DEBUGMENU_MARKER_X 40
#define DEBUGMENU_DETAIL_X 130             // a row's times, right of its name
#define DEBUGMENU_DETAIL_LENGTH 48
#define DEBUGMENU_TOP_ROW_Y 220
#define DEBUGMENU_ROW_HEIGHT 10
// The title above the list and the line of keys along the foot of the screen.
#define DEBUGMENU_TITLE_X 40
#define DEBUGMENU_TITLE_Y 230
#define DEBUGMENU_HINT_X 8
#define DEBUGMENU_HINT_Y 6
#define DEBUGMENU_HINT_LENGTH 160
#define DEBUGMENU_MESSAGE_X 10
#define DEBUGMENU_MESSAGE_WIDTH 300
// A row above the line of keys at the foot of the screen.
#define DEBUGMENU_MESSAGE_ROW 16           // the message's heading; its text in the rows below
#define DEBUGMENU_MESSAGE_LAST_ROW 20

// Module globals

DebugMenuVars g_debugMenuVars;

// Internal functions

static qnColour DebugMenu_Black(void)
{
    return qnColour_Make(0, 0, 0, 0);
}

// Takes the pointer's address so that it can be cleared, which makes a repeated release do
// nothing.
static void DebugMenu_ReleaseTexture(qnTextureInterface **ppTexture)
{
    if (*ppTexture)
        qnTexture_Release(*ppTexture);
    *ppTexture = nullptr;
}

static void DebugMenu_PrintAt(int32_t x, int32_t y, const char *pText)
{
    // Names are shown as they are, per-cent signs included.
    qnFont_Print(Game_GetFont(), qnFixed_FromInt(x), qnFixed_FromInt(y), DEBUGMENU_TEXT_LAYER, "%s", pText);
}

static void DebugMenu_Print(int32_t x, int32_t row, const char *pText)
{
    DebugMenu_PrintAt(x, DEBUGMENU_TOP_ROW_Y - DEBUGMENU_ROW_HEIGHT * row, pText);
}

// The text broken at spaces into lines that fit the message's width, from the row given down to
// the last row of the screen; a word wider than a line stands alone.
static void DebugMenu_PrintWrapped(int32_t row, const char *pText)
{
    const qnFont *pFont = Game_GetFont();
    char line[qnFONT_TEXT_BUFFER_LENGTH];
    while (*pText && row <= DEBUGMENU_MESSAGE_LAST_ROW)
    {
        size_t fits = 0;
        for (size_t end = 0; pText[end] && end < sizeof(line) - 1;)
        {
            size_t next = end;
            while (pText[next] == ' ')
                ++next;
            while (pText[next] && pText[next] != ' ')
                ++next;
            const size_t length = next < sizeof(line) - 1 ? next : sizeof(line) - 1;
            std::memcpy(line, pText, length);
            line[length] = 0;
            if (fits && qnFont_GetTextWidth(pFont, line) > qnFixed_FromInt(DEBUGMENU_MESSAGE_WIDTH))
                break;
            fits = end = length;
        }
        line[fits] = 0;
        DebugMenu_Print(DEBUGMENU_MESSAGE_X, row++, line);
        pText += fits;
        while (*pText == ' ')
            ++pText;
    }
}

// UP and DOWN move the highlight with wrap-around; the list is queued with the marker beside the
// highlighted row and, where pGetDetail writes any, a detail to the right of each name. Returns
// true when BUTTON1 chose it.
static bool DebugMenu_UpdateList(uint32_t pressed, int32_t *pSelection, int32_t numberOfRows,
                                 const char *(*pGetName)(uint32_t row),
                                 void (*pGetDetail)(uint32_t row, char *pOut, size_t outSize) = nullptr)
{
    if (pressed & qnButton_Up)
        *pSelection -= 1;
    else if (pressed & qnButton_Down)
        *pSelection += 1;
    if ((pressed & (qnButton_Up | qnButton_Down)) && numberOfRows > 1)
        GameSounds_Play(GameSound_MenuMove);
    if ((pressed & qnButton_1) && numberOfRows > 0)
        GameSounds_Play(GameSound_MenuChoose);
    if (*pSelection >= numberOfRows)
        *pSelection = 0;
    else if (*pSelection < 0)
        *pSelection = numberOfRows - 1;

    for (int32_t row = 0; row < numberOfRows; ++row)
    {
        DebugMenu_Print(DEBUGMENU_NAME_X, row, pGetName((uint32_t)row));
        char detail[DEBUGMENU_DETAIL_LENGTH] = "";
        if (pGetDetail)
            pGetDetail((uint32_t)row, detail, sizeof(detail));
        if (detail[0])
            DebugMenu_Print(DEBUGMENU_DETAIL_X, row, detail);
        if (row == *pSelection)
            DebugMenu_Print(DEBUGMENU_MARKER_X, row, "*");
    }
    return (pressed & qnButton_1) != 0;
}

void DebugMenu_DescribeKeys(uint32_t buttons, char *pOut, size_t outSize)
{
    pOut[0] = 0;
    size_t used = 0;
    for (uint32_t button = 0; button < qnINPUT_NUMBER_OF_BUTTONS; ++button)
    {
        if (!(buttons & (1u << button)))
            continue;
        for (uint32_t codes = qnInput_GetButtonKeys(button); codes; codes >>= 8)
        {
            const char *pName = qnKeyNames_GetName(codes & 0xFF);
            if (!pName)
                continue;
            // The two a player knows by other names.
            if (std::strcmp(pName, "Return") == 0)
                pName = "Enter";
            else if (std::strcmp(pName, "Escape") == 0)
                pName = "Esc";
            int written = std::snprintf(pOut + used, outSize - used, "%s%s", used ? "/" : "", pName);
            if (written < 0 || (size_t)written >= outSize - used)
                return;
            used += (size_t)written;
        }
    }
    qnString_ToUpper(pOut);
}

// Appends "   KEYS WHAT" to the hint when any key holds the buttons.
static void DebugMenu_AddToHint(char *pHint, size_t hintSize, uint32_t buttons, const char *pWhat)
{
    char keys[DEBUGMENU_HINT_LENGTH];
    DebugMenu_DescribeKeys(buttons, keys, sizeof(keys));
    size_t used = std::strlen(pHint);
    if (keys[0])
        std::snprintf(pHint + used, hintSize - used, "%s%s %s", used ? "   " : "", keys, pWhat);
}

// The title of the list on show, and along the foot of the screen the keys that work in it.
static void DebugMenu_PrintTitleAndKeys(const char *pTitle, bool bCanGoBack)
{
    DebugMenu_PrintAt(DEBUGMENU_TITLE_X, DEBUGMENU_TITLE_Y, pTitle);
    char hint[DEBUGMENU_HINT_LENGTH] = "";
    DebugMenu_AddToHint(hint, sizeof(hint), qnButton_Up | qnButton_Down, "MOVE");
    DebugMenu_AddToHint(hint, sizeof(hint), qnButton_1, "CHOOSE");
    const uint32_t backButtons = bCanGoBack ? Game_GetSettings()->backButtons : 0;
    DebugMenu_AddToHint(hint, sizeof(hint), backButtons, "BACK");
    // Where a button both goes back and quits, going back wins.
    DebugMenu_AddToHint(hint, sizeof(hint), Game_GetConfigButtons("BUTTON_QUIT") & ~backButtons, "QUIT");
    DebugMenu_PrintAt(DEBUGMENU_HINT_X, DEBUGMENU_HINT_Y, hint);
}

static const char *DebugMenu_GetLevelName(uint32_t row)
{
    // The info is used unchecked, so row must be below the number of levels; the list's loop keeps
    // to that.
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

// A trial's row: the time its gold medal asks for.
static void DebugMenu_GetTrialDetail(uint32_t row, char *pOut, size_t outSize)
{
    const TrialInfo *pTrial = row ? TrialManager_GetTrial(row - 1) : nullptr;
    if (!pTrial)
        return;
    char time[16];
    TrialHud_FormatTime(time, sizeof(time), pTrial->medalTimes[TrialMedal_Gold]);
    std::snprintf(pOut, outSize, "GOLD %s", time);
}

// A runner's row in a trial: its best time there and the medal that won, or that it has none yet.
static void DebugMenu_GetCharacterDetail(uint32_t row, char *pOut, size_t outSize)
{
    const TrialInfo *pTrial =
        g_debugMenuVars.trialSelection ? TrialManager_GetTrial((uint32_t)g_debugMenuVars.trialSelection - 1) : nullptr;
    if (!pTrial || row >= CHARACTERMANAGER_MAX_CHARACTERS)
        return;
    const uint32_t best = g_debugMenuVars.bestTimes[row];
    if (!best)
    {
        std::snprintf(pOut, outSize, "NO TIME YET");
        return;
    }
    char time[16];
    TrialHud_FormatTime(time, sizeof(time), best);
    std::snprintf(pOut, outSize, "BEST %s  %s", time, TrialHud_GetMedalName(TrialManager_GetMedal(pTrial, best)));
}

// The runners' best times in the chosen trial, read from the player's records once as their list opens.
static void DebugMenu_ChooseTrial(void)
{
    std::memset(g_debugMenuVars.bestTimes, 0, sizeof(g_debugMenuVars.bestTimes));
    const TrialInfo *pTrial =
        g_debugMenuVars.trialSelection ? TrialManager_GetTrial((uint32_t)g_debugMenuVars.trialSelection - 1) : nullptr;
    const uint32_t numberOfCharacters = CharacterManager_GetNumberOfCharacters();
    for (uint32_t character = 0; pTrial && character < numberOfCharacters && character < CHARACTERMANAGER_MAX_CHARACTERS;
         ++character)
        g_debugMenuVars.bestTimes[character] =
            TrialManager_GetBestTime((uint32_t)g_debugMenuVars.levelSelection, pTrial, character);
    g_debugMenuVars.menuStage = DebugMenuStage_SelectCharacter;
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
    // Back from a race that was refused, and only then.
    g_debugMenuVars.bShowRefusal = Game_GetPreviousState() == GameState_Race && Game_GetSettings()->bRefuseBrokenRace &&
                                   RaceManager_GetFailure()[0];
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
    const bool bBack = g_debugMenuVars.menuStage == DebugMenuStage_SelectCharacter ||
                       g_debugMenuVars.menuStage == DebugMenuStage_SelectTrial;
    if (bBack && (pressed & Game_GetSettings()->backButtons))
    {
        // Back a list (from the runners to the level's trials, when it has them), shown at once
        // with the one last chosen.
        g_debugMenuVars.menuStage = g_debugMenuVars.menuStage == DebugMenuStage_SelectCharacter && g_debugMenuVars.numberOfTrials
                                        ? DebugMenuStage_SelectTrial
                                        : DebugMenuStage_SelectLevel;
        pressed = 0;
    }
    else if (pressed & Game_GetConfigButtons("BUTTON_QUIT"))
    {
        Game_Quit();
        return;
    }

    if (g_debugMenuVars.menuStage == DebugMenuStage_SelectLevel)
    {
        DebugMenu_PrintTitleAndKeys("PLIM   CHOOSE A LEVEL", false);
        if (DebugMenu_UpdateList(pressed, &g_debugMenuVars.levelSelection, (int32_t)LevelManager_GetNumberOfLevels(),
                                 DebugMenu_GetLevelName))
        {
            DebugMenu_ChooseLevel();
            g_debugMenuVars.bShowRefusal = 0;
        }
        if (g_debugMenuVars.bShowRefusal)
        {
            DebugMenu_Print(DEBUGMENU_MESSAGE_X, DEBUGMENU_MESSAGE_ROW, "The race cannot start:");
            DebugMenu_PrintWrapped(DEBUGMENU_MESSAGE_ROW + 1, RaceManager_GetFailure());
        }
        return;
    }
    if (g_debugMenuVars.menuStage == DebugMenuStage_SelectTrial)
    {
        DebugMenu_PrintTitleAndKeys("PLIM   CHOOSE A TRIAL", true);
        if (DebugMenu_UpdateList(pressed, &g_debugMenuVars.trialSelection, g_debugMenuVars.numberOfTrials + 1,
                                 DebugMenu_GetTrialName, DebugMenu_GetTrialDetail))
            DebugMenu_ChooseTrial();
        return;
    }
    if (g_debugMenuVars.menuStage == DebugMenuStage_SelectCharacter)
    {
        DebugMenu_PrintTitleAndKeys("PLIM   CHOOSE A RUNNER", true);
        // A race needs a character: with none there is nothing to choose, only to quit.
        int32_t numberOfCharacters = (int32_t)CharacterManager_GetNumberOfCharacters();
        if (numberOfCharacters == 0)
            DebugMenu_Print(DEBUGMENU_NAME_X, 0, "NO CHARACTERS TO RACE WITH");
        else if (DebugMenu_UpdateList(pressed, &g_debugMenuVars.characterSelection, numberOfCharacters,
                                      DebugMenu_GetCharacterName, DebugMenu_GetCharacterDetail))
        {
            g_debugMenuVars.menuStage = DebugMenuStage_FadeOut;
            Game_FadeOut(DEBUGMENU_FADE_TIME, DebugMenu_Black());
        }
        return;
    }
    // The chosen list stays under the fade; the race starts in the first update after it has ended.
    if (g_debugMenuVars.menuStage == DebugMenuStage_FadeOut)
    {
        DebugMenu_PrintTitleAndKeys("PLIM   CHOOSE A RUNNER", true);
        DebugMenu_UpdateList(0, &g_debugMenuVars.characterSelection, (int32_t)CharacterManager_GetNumberOfCharacters(),
                             DebugMenu_GetCharacterName, DebugMenu_GetCharacterDetail);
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
