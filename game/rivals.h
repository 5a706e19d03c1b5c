// How the race's rivals read, beyond the first design: each behind a key read as a race starts
// through g_rivalSettingsTable, and every key missing looks as first designed.
//
// - The route runners' lines ("DEBUG_ROUTE", a switch): the route and the line to the knot ahead
//   are a debug aid, drawn as first designed with the key missing or TRUE, and left out with it
//   FALSE.
#pragma once

#include "qnengine/qntypes.h"

struct GameConfigTable;

struct RivalSettings
{
    int32_t debugRoute;    // "DEBUG_ROUTE": a GameConfigSwitch
};

extern const GameConfigTable g_rivalSettingsTable;   // every rivals key, in the configuration's order

void Rivals_ReadSettings(void);                      // as a race starts
const RivalSettings *Rivals_GetSettings(void);       // as read when the last race started
