// The game configuration: "gameConfig.txt", a table of key and value rows read
// once at start-up. Keys are capitals (the loader folds every cell); action
// buttons are stored as button names and turned into bits when asked for.
#pragma once

#include "qnengine/qntypes.h"

#include <cstdint>

struct qnCSVCell;

bool Game_LoadConfig(void);                          // "gameConfig.txt" directly in the data path; false if it did not load
const qnCSVCell *Game_GetConfigCell(const char *pKey); // value of the first row with exactly this key, or null
const char *Game_GetConfigString(const char *pKey);  // null when missing
bool Game_GetConfigBool(const char *pKey);           // true only for "TRUE"; false when missing
qnFixed Game_GetConfigFixed(const char *pKey);       // decimal text as 16.16; 0 when missing
uint32_t Game_GetConfigButtons(const char *pKey);    // union of the named buttons' bits; 0 when missing
