// The levels a race can be run in, read once from "levels\levels.csv".
#pragma once

#include "qnengine/qntypes.h"

struct LevelInfo
{
    char name[qnNAME_LENGTH];         // shown in the debug menu
    char pakFileName[qnNAME_LENGTH];  // in the folder "levels"
};

bool LevelManager_Init(void);                          // false when the table cannot be loaded or holds no level
void LevelManager_Shutdown(void);                      // frees the records
uint32_t LevelManager_GetNumberOfLevels(void);
const LevelInfo *LevelManager_GetLevelInfo(uint32_t index); // null past the last level
