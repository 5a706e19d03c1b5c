/*
 * Loads the character table into one static array of fixed-size records and answers lookups from
 * it. CharacterManager_Init copies the cell texts out, so the table is destroyed before it returns
 * and the getters read only the array. Callers get a record by index from
 * CharacterManager_GetCharacterInfo and hand it to the name, skin and animation getters. Those
 * getters return pointers into the record itself, so the texts belong to the manager and the next
 * Init overwrites them.
 */
#include "game/charactermanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"

#include <cstring>

// Constants

#define COLUMN_NAME 0
#define COLUMN_INFO1 1
#define COLUMN_INFO2 2
#define COLUMN_VALUE 3
#define COLUMN_SKIN 4
#define COLUMN_FIRST_ANIM 5
// Follows the animation columns: with 21 animations from column 5, the colouring pairs start at
// column 26, so adding an animation to the enum shifts them in the table too.
#define COLUMN_FIRST_COLOURING (COLUMN_FIRST_ANIM + CharacterAnim_Max)

// Records

struct CharacterManager
{
    uint32_t numberOfCharacters;
    CharacterInfo characters[CHARACTERMANAGER_MAX_CHARACTERS];
};

// Module globals

static CharacterManager g_characterManager;

// The animations by name, for messages; the unused one keeps the name the character tool gives it.
static constexpr const char *s_animNames[CharacterAnim_Max] = {
    "Idle",        "Run",  "Sprint",        "VertWallRun", "HorzWallRun", "HorzWallRunMirrored", "Drop",
    "DropAndGrab", "Grab", "ClimbFromGrab", "Climb",       "Jump",        "EdgeJump",            "Land",
    "Spare",       "LandAndRoll", "Vault",  "Balance",     "Slide"};

// Internal functions

// A cell's text, or nothing for a cell beyond a narrow table.
static void CharacterManager_CopyCell(const qnCSVDatabase *pTable, uint32_t row, uint32_t column, char *pOut)
{
    const qnCSVCell *pCell = qnCSVDatabase_GetCell(pTable, row, column);
    // A missing cell copies one byte, the terminator of the empty text, so the field reads as
    // empty.
    std::memcpy(pOut, pCell ? qnCSVDatabase_GetCellString(pCell) : "", pCell ? qnCSV_CELL_SIZE : 1);
    pOut[qnNAME_LENGTH - 1] = 0;
}

// Operations

bool CharacterManager_Init(void)
{
    // Clears the colouring counts, which the loading loop only increments, and leaves no
    // characters if the load then fails.
    std::memset(&g_characterManager, 0, sizeof(g_characterManager));
    qnFileManager_PushFilePath("characters");
    qnCSVDatabase *pTable = qnCSVDatabase_LoadLayered("characters.csv");
    // Popped before the result is checked, so the pushed path is removed on failure as well.
    qnFileManager_PopFilePath();
    if (!pTable)
        return false;

    uint32_t rows = qnCSVDatabase_GetNumberOfRows(pTable);
    // Rows beyond the tenth are ignored.
    g_characterManager.numberOfCharacters = rows < CHARACTERMANAGER_MAX_CHARACTERS ? rows : CHARACTERMANAGER_MAX_CHARACTERS;
    for (uint32_t row = 0; row < g_characterManager.numberOfCharacters; ++row)
    {
        CharacterInfo *pInfo = &g_characterManager.characters[row];
        CharacterManager_CopyCell(pTable, row, COLUMN_NAME, pInfo->name);
        CharacterManager_CopyCell(pTable, row, COLUMN_INFO1, pInfo->info1);
        CharacterManager_CopyCell(pTable, row, COLUMN_INFO2, pInfo->info2);
        const qnCSVCell *pValue = qnCSVDatabase_GetCell(pTable, row, COLUMN_VALUE);
        pInfo->value = pValue ? qnCSVDatabase_GetCellInt(pValue) : 0;
        CharacterManager_CopyCell(pTable, row, COLUMN_SKIN, pInfo->skinFileName);
        for (int anim = 0; anim < CharacterAnim_Max; ++anim)
            CharacterManager_CopyCell(pTable, row, COLUMN_FIRST_ANIM + anim, pInfo->animFileNames[anim]);
        for (uint32_t i = 0; i < CHARACTERMANAGER_MAX_COLOURINGS; ++i)
        {
            // The count doubles as the index of the next free slot; a pair is written there first
            // and counted only once its skin proves non-empty.
            CharacterColouring *pColouring = &pInfo->colourings[pInfo->numberOfColourings];
            const uint32_t column = COLUMN_FIRST_COLOURING + 2 * i;
            CharacterManager_CopyCell(pTable, row, column, pColouring->skinFileName);
            CharacterManager_CopyCell(pTable, row, column + 1, pColouring->name);
            // The first empty skin ends the list, so pairs further along the row are not read.
            if (!pColouring->skinFileName[0])
                break;
            ++pInfo->numberOfColourings;
        }
    }
    qnCSVDatabase_Destroy(pTable);
    return true;
}

void CharacterManager_Shutdown(void)
{
    // Only the count is reset, which is enough for every index to give null.
    g_characterManager.numberOfCharacters = 0;
}

uint32_t CharacterManager_GetNumberOfCharacters(void)
{
    return g_characterManager.numberOfCharacters;
}

const CharacterInfo *CharacterManager_GetCharacterInfo(uint32_t index)
{
    return index < g_characterManager.numberOfCharacters ? &g_characterManager.characters[index] : nullptr;
}

const char *CharacterManager_GetName(const CharacterInfo *pCharacterInfo)
{
    qnASSERT(pCharacterInfo);
    return pCharacterInfo->name;
}

const char *CharacterManager_GetSkinFileName(const CharacterInfo *pCharacterInfo)
{
    qnASSERT(pCharacterInfo);
    return pCharacterInfo->skinFileName;
}

const char *CharacterManager_GetAnimFileName(const CharacterInfo *pCharacterInfo, int32_t characterAnim)
{
    qnASSERT(pCharacterInfo && characterAnim > CharacterAnim_Null && characterAnim < CharacterAnim_Max);
    return pCharacterInfo->animFileNames[characterAnim];
}

const char *CharacterManager_GetAnimName(int32_t characterAnim)
{
    qnASSERT(characterAnim > CharacterAnim_Null && characterAnim < CharacterAnim_Max);
    return s_animNames[characterAnim];
}

// The colourings taken in turn: n is the character's own, its first, second, ... and round again.
static const CharacterColouring *CharacterManager_GetColouring(const CharacterInfo *pCharacterInfo, uint32_t colouring)
{
    // The extra one stands for the character's own skin. With 2 colourings, 0 gives null (its
    // own), 1 and 2 give entries 0 and 1, and 3 is its own again.
    const uint32_t which = colouring % (pCharacterInfo->numberOfColourings + 1);
    return which ? &pCharacterInfo->colourings[which - 1] : nullptr;
}

const char *CharacterManager_GetColouringSkinFileName(const CharacterInfo *pCharacterInfo, uint32_t colouring)
{
    qnASSERT(pCharacterInfo);
    const CharacterColouring *pColouring = CharacterManager_GetColouring(pCharacterInfo, colouring);
    return pColouring ? pColouring->skinFileName : pCharacterInfo->skinFileName;
}

const char *CharacterManager_GetColouringName(const CharacterInfo *pCharacterInfo, uint32_t colouring)
{
    qnASSERT(pCharacterInfo);
    const CharacterColouring *pColouring = CharacterManager_GetColouring(pCharacterInfo, colouring);
    // A colouring with a skin but no name goes by the character's name.
    return pColouring && pColouring->name[0] ? pColouring->name : pCharacterInfo->name;
}
