// How the race's rivals read, beyond the first design: each behind a key read as a race starts
// through g_rivalSettingsTable, and every key missing looks as first designed.
//
// - Colours ("RIVAL_COLOURS"): a runner whose character an earlier slot's runner plays too wears
//   the character's next colouring (game/charactermanager.h), so four runners of one character
//   differ at a glance; the first keeps the character's own.
// - Names ("RIVAL_NAMES"): above each rival (every runner but the keyboard's own) its name, the
//   name of the colouring it wears (its character's for the character's own; "GHOST" for a
//   ghost), small in the names font, ringed in near black, centred over its head; where names
//   would cross, the farther rival's stands above the nearer's. A name is left out when the
//   rival stands behind the camera or nearer than a metre to it, farther than
//   RIVALS_NAME_DISTANCE, off the picture, or behind the level.
// - The route runners' lines ("DEBUG_ROUTE", a switch): the route and the line to the knot ahead
//   are a debug aid, drawn as first designed with the key missing or TRUE, and left out with it
//   FALSE.
#pragma once

#include "qnengine/qntypes.h"

#include <cstdint>

struct GameConfigTable;
struct Player;
struct RaceSetup;

#define RIVALS_NAME_DISTANCE (40 << 16)  // metres from the camera within which names are drawn

struct RivalSettings
{
    int32_t bColours;      // "RIVAL_COLOURS"
    int32_t bNames;        // "RIVAL_NAMES"
    int32_t debugRoute;    // "DEBUG_ROUTE", a switch: -1 FALSE (no lines), 1 TRUE, 0 missing (both draw them)
};

extern const GameConfigTable g_rivalSettingsTable;   // every rivals key, in the configuration's order

void Rivals_ReadSettings(void);                      // as a race starts
const RivalSettings *Rivals_GetSettings(void);       // as read when the last race started
uint32_t Rivals_GetColouring(const RaceSetup *pSetup, uint32_t slot); // what the slot's runner wears: 0 its character's own
const char *Rivals_GetName(const Player *pPlayer);   // the name shown above a rival
void Rivals_DrawNames(qnFixed fieldOfView);          // in the race's render, after the camera's view is set: queues each name
bool Rivals_Init(void);                              // a game manager: nothing loaded yet; always true
void Rivals_Shutdown(void);                          // releases the names font
