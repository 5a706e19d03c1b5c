// Five player profiles: a name, cash and, per character of the character
// table, four statistics and the set of unlocked tricks. They are read at
// start-up from "records\profile0.txt" to "profile4.txt" and can be written
// back in the same text format:
//
//     Name,<name>                  lines end in CR LF
//     Cash,<integer>
//                                  then, for every character of the table:
//     CharacterStats,<character>   an empty line before and after
//         Jump,<integer>           each statistic indented by a tab
//         Balance,<integer>
//         Sprint,<integer>
//         TrickSpeed,<integer>
//         UnlockTrick,<trick>      once per unlocked trick, in table order
//
//     EndCharacterStats
//
// Blocks are keyed by the character's name and tricks by theirs, so a file
// stays valid when the tables grow: a block or trick the tables no longer
// know is skipped, unknown keys are ignored, and later lines win.
//
// Names are written so that they read back as they were: in quotes where a
// comma or a leading '#', quote or blank would change them, and a name no
// field can hold is followed by "NameCodes,<code>,<code>..." (one decimal
// byte code a cell), which the reader takes in its place.
#pragma once

#include "game/charactermanager.h"
#include "qnengine/qntypes.h"

#define PROFILEMANAGER_MAX_PROFILES 5

struct CharacterStats
{
    int32_t jump;
    int32_t balance;
    int32_t sprint;
    int32_t trickSpeed;
    uint32_t unlockedTricks;   // bit n: trick n of the trick table
};

struct Profile
{
    char name[qnNAME_LENGTH];
    int32_t cash;
    CharacterStats characterStats[CHARACTERMANAGER_MAX_CHARACTERS]; // by character index
};

bool ProfileManager_Init(void);                       // loads the five profiles; a missing file leaves its profile zeroed; always true
void ProfileManager_Shutdown(void);                   // nothing to release
Profile *ProfileManager_GetProfile(int32_t profileIndex);
bool ProfileManager_SaveProfile(int32_t profileIndex); // replaces "records\profile<i>.txt" whole or not at all; false when it could not
void ProfileManager_ClearProfile(Profile *pProfile);  // zeroes it
void ProfileManager_SetName(Profile *pProfile, const char *pName); // at most 31 characters
const char *ProfileManager_GetName(const Profile *pProfile);
void ProfileManager_SetCash(Profile *pProfile, int32_t cash);
int32_t ProfileManager_GetCash(const Profile *pProfile);
CharacterStats *ProfileManager_GetCharacterStats(Profile *pProfile, int32_t characterIndex);
void ProfileManager_SetJump(CharacterStats *pCharacterStats, int32_t jump);
int32_t ProfileManager_GetJump(const CharacterStats *pCharacterStats);
void ProfileManager_SetBalance(CharacterStats *pCharacterStats, int32_t balance);
int32_t ProfileManager_GetBalance(const CharacterStats *pCharacterStats);
void ProfileManager_SetSprint(CharacterStats *pCharacterStats, int32_t sprint);
int32_t ProfileManager_GetSprint(const CharacterStats *pCharacterStats);
void ProfileManager_SetTrickSpeed(CharacterStats *pCharacterStats, int32_t trickSpeed);
int32_t ProfileManager_GetTrickSpeed(const CharacterStats *pCharacterStats);
void ProfileManager_UnlockTrick(CharacterStats *pCharacterStats, int32_t trickIndex);
bool ProfileManager_IsTrickUnlocked(const CharacterStats *pCharacterStats, int32_t trickIndex);
