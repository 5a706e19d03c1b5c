// The tricks a character can unlock, read once from "characters\tricks.csv".
// A trick's row is its bit in a profile's set of unlocked tricks, and its name
// is how a profile file refers to it.
#pragma once

#include "qnengine/qntypes.h"

#define TRICKMANAGER_MAX_TRICKS 32   // the bits of a character's unlocked-trick set

struct Trick
{
    char name[qnNAME_LENGTH];          // column 0; written to and matched in profile files
    char description[qnNAME_LENGTH];   // column 1
    int32_t value1;                    // column 2, an integer
    int32_t value2;                    // column 3, an integer
    int32_t bFlag;                     // column 4, "TRUE" or anything else
    char reserved[64];                 // zero
};

bool TrickManager_Init(void);                                   // the first 32 rows; false when the table cannot be loaded
void TrickManager_Shutdown(void);                               // nothing to release
uint32_t TrickManager_GetNumberOfTricks(void);
const Trick *TrickManager_GetTrick(uint32_t index);             // null past the last trick
const char *TrickManager_GetName(const Trick *pTrick);
const char *TrickManager_GetDescription(const Trick *pTrick);
int32_t TrickManager_GetValue1(const Trick *pTrick);
int32_t TrickManager_GetValue2(const Trick *pTrick);
bool TrickManager_GetFlag(const Trick *pTrick);
