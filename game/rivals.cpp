#include "game/rivals.h"

#include "game/gameconfig.h"
#include "game/racemanager.h"
#include "qnengine/qnassert.h"

// Records

struct Rivals
{
    RivalSettings settings;
};

// Module globals

static Rivals g_rivals;

// The rivals keys, in the configuration's order.
static constexpr GameConfigRow s_rivalSettingsRows[] = {
    GAME_CONFIG_ROW("RIVAL_COLOURS", Boolean, RivalSettings, bColours),
    GAME_CONFIG_ROW("DEBUG_ROUTE", Switch, RivalSettings, debugRoute),
};
static_assert(GameConfig_FillsRecord(s_rivalSettingsRows, sizeof(RivalSettings)), "one row for every field");
const GameConfigTable g_rivalSettingsTable = GAME_CONFIG_TABLE(s_rivalSettingsRows, RivalSettings);

// Operations

void Rivals_ReadSettings(void)
{
    Game_ReadConfigTable(&g_rivalSettingsTable, &g_rivals.settings);
}

const RivalSettings *Rivals_GetSettings(void)
{
    return &g_rivals.settings;
}

uint32_t Rivals_GetColouring(const RaceSetup *pSetup, uint32_t slot)
{
    qnASSERT(pSetup && slot < RACEMANAGER_MAX_PLAYERS);
    if (!g_rivals.settings.bColours)
        return 0;
    // One more than the filled slots before it that play the same character.
    uint32_t colouring = 0;
    for (uint32_t i = 0; i < slot; ++i)
        colouring += pSetup->pControllerClasses[i] && pSetup->characterIndices[i] == pSetup->characterIndices[slot];
    return colouring;
}
