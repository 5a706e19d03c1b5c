// How the race's rivals read, beyond the first design: each behind a key read as a race starts
// through g_rivalSettingsTable, and every key missing looks as first designed.
//
// - Colours ("RIVAL_COLOURS"): a runner whose character an earlier slot's runner plays too wears
//   the character's next colouring (game/charactermanager.h), so four runners of one character
//   differ at a glance; the first keeps the character's own.
// - The route runners' lines ("DEBUG_ROUTE", a switch): the route and the line to the knot ahead
//   are a debug aid, drawn as first designed with the key missing or TRUE, and left out with it
//   FALSE.
#pragma once

#include "qnengine/qntypes.h"

struct GameConfigTable;
struct RaceSetup;

struct RivalSettings
{
    int32_t bColours;      // "RIVAL_COLOURS"
    int32_t debugRoute;    // "DEBUG_ROUTE": a GameConfigSwitch
};

extern const GameConfigTable g_rivalSettingsTable;   // every rivals key, in the configuration's order

void Rivals_ReadSettings(void);                      // as a race starts
const RivalSettings *Rivals_GetSettings(void);       // as read when the last race started
uint32_t Rivals_GetColouring(const RaceSetup *pSetup, uint32_t slot); // what the slot's runner wears: 0 its character's own
