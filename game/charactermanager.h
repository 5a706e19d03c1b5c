// The playable characters, read once from "characters\characters.csv": a row is a character, its
// name, two texts and a number for the menus, its skin's scene and one scene per animation, and
// after them each other colouring of its body as a skin's scene and the name of the runner who
// wears it (the race dresses a second runner of a character in them with "RIVAL_COLOURS").
#pragma once

#include "qnengine/qntypes.h"

#define CHARACTERMANAGER_MAX_CHARACTERS 10
#define CHARACTERMANAGER_MAX_COLOURINGS 3   // beside a character's own: one for each other runner of a race

// The animations a character brings, by column of the table after the skin. Those from
// CharacterAnim_FirstOptional on came with moves added later: a character may leave their cells
// empty, and then plays the animation those moves first played.
enum CharacterAnim
{
    CharacterAnim_Null = -1,
    CharacterAnim_Idle,
    CharacterAnim_Run,
    CharacterAnim_Sprint,
    CharacterAnim_VertWallRun,
    CharacterAnim_HorzWallRun,
    CharacterAnim_HorzWallRunMirrored,
    CharacterAnim_Drop,
    CharacterAnim_DropAndGrab,
    CharacterAnim_Grab,
    CharacterAnim_ClimbFromGrab,
    CharacterAnim_Climb,
    CharacterAnim_Jump,
    CharacterAnim_EdgeJump,
    CharacterAnim_Land,
    CharacterAnim_Unused14,        // loaded, never played
    CharacterAnim_LandAndRoll,
    CharacterAnim_Vault,
    CharacterAnim_Balance,
    CharacterAnim_Slide,
    CharacterAnim_RunningJump,     // optional: a running jump's own (in place of Jump)
    CharacterAnim_WallPush,        // optional: running into a wall, pushing against it (in place of Run or Sprint)
    CharacterAnim_Max,
    CharacterAnim_FirstOptional = CharacterAnim_RunningJump
};

// Another colouring of a character's body: its skin, and the name of the runner who wears it.
struct CharacterColouring
{
    char skinFileName[qnNAME_LENGTH];
    char name[qnNAME_LENGTH];
};

struct CharacterInfo
{
    char name[qnNAME_LENGTH];
    char info1[qnNAME_LENGTH];
    char info2[qnNAME_LENGTH];
    int32_t value;
    char skinFileName[qnNAME_LENGTH];
    char animFileNames[CharacterAnim_Max][qnNAME_LENGTH];
    // Beyond the first design: after the animations, pairs of a skin and a name, up to the first
    // pair whose skin is empty.
    uint32_t numberOfColourings;
    CharacterColouring colourings[CHARACTERMANAGER_MAX_COLOURINGS];
};

bool CharacterManager_Init(void);                                    // false when the table cannot be loaded
void CharacterManager_Shutdown(void);
uint32_t CharacterManager_GetNumberOfCharacters(void);
const CharacterInfo *CharacterManager_GetCharacterInfo(uint32_t index);    // null past the last character
const char *CharacterManager_GetName(const CharacterInfo *pCharacterInfo);
const char *CharacterManager_GetSkinFileName(const CharacterInfo *pCharacterInfo);
const char *CharacterManager_GetAnimFileName(const CharacterInfo *pCharacterInfo, int32_t characterAnim);
const char *CharacterManager_GetAnimName(int32_t characterAnim);     // "Idle" ... "Slide", for messages
// The skin of colouring n (0: the character's own, then its other colourings round and round), and
// the name of the runner who wears it (the character's for its own).
const char *CharacterManager_GetColouringSkinFileName(const CharacterInfo *pCharacterInfo, uint32_t colouring);
const char *CharacterManager_GetColouringName(const CharacterInfo *pCharacterInfo, uint32_t colouring);
