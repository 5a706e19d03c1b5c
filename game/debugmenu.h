// The debug menu: a text list of the levels, then of the characters, moved
// through with UP and DOWN and chosen with BUTTON1; it then fades out and
// starts a race of the chosen level with the keyboard driving slot 0. With
// time trials on ("TRIALS"), a level that has trials is followed by a list of
// them, headed by a free race, each with its gold time, before the characters, each with its best
// time in the chosen trial and the medal it won. Back from a race that
// was refused, it says why below the list until a level is chosen.
#pragma once

#include "game/charactermanager.h"

#include <cstddef>
#include <cstdint>

enum DebugMenuStage
{
    DebugMenuStage_SelectLevel,
    DebugMenuStage_SelectCharacter,
    DebugMenuStage_FadeOut,
    DebugMenuStage_StartRace,
    DebugMenuStage_SelectTrial,   // between the level and the character, when the level has trials
};

struct qnTextureInterface;

struct DebugMenuVars
{
    int32_t levelSelection;
    int32_t characterSelection;
    int32_t menuStage;
    int32_t trialSelection;        // 0: a free race; then the level's trials in order
    int32_t numberOfTrials;        // of the chosen level
    uint32_t bestTimes[CHARACTERMANAGER_MAX_CHARACTERS]; // ms, in the chosen trial; 0: none yet
    int32_t bShowRefusal;          // until a level is chosen: why the race it came back from was refused
    qnTextureInterface *pGrainTexture;
    qnTextureInterface *pCharTexture;
    qnTextureInterface *pMenuBGTexture;
};

extern DebugMenuVars g_debugMenuVars;

void DebugMenu_Enter(void);    // first stage; loads the menu textures and fades in
void DebugMenu_Exit(void);     // releases the textures
void DebugMenu_Update(void);   // the buttons, the stages, and the list queued as text
void DebugMenu_Render(void);   // nothing: the text is queued by the update
// The keys that hold any of the buttons, as the menus name them: "S/SPACE/ENTER" (empty when
// no key does); the race's own prompts name them alike.
void DebugMenu_DescribeKeys(uint32_t buttons, char *pOut, size_t outSize);
