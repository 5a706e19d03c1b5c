// The levels a race can be run in, read once from "levels\levels.csv".
#pragma once

#include "qnengine/qnfilemanager.h"
#include "qnengine/qntypes.h"

struct LevelInfo
{
    char name[qnNAME_LENGTH];                     // shown in the debug menu
    char pakFileName[qnFILEMANAGER_PATH_LENGTH];  // in the folder "levels"; the table's cells hold 31 characters
};

bool LevelManager_Init(void);                          // false when the table cannot be loaded or holds no level
void LevelManager_Shutdown(void);                      // frees the records
uint32_t LevelManager_GetNumberOfLevels(void);
const LevelInfo *LevelManager_GetLevelInfo(uint32_t index); // null past the last level
int32_t LevelManager_AddLevel(const char *pName, const char *pPakFileName); // a level the table does not list: its index, -1 if refused
