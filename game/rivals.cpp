#include "game/rivals.h"

#include "game/gameconfig.h"

// Records

struct Rivals
{
    RivalSettings settings;
};

// Module globals

static Rivals g_rivals;

// The rivals keys, in the configuration's order.
static constexpr GameConfigRow s_rivalSettingsRows[] = {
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
