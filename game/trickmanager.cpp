/*
 * Copies a CSV table into one static array at start-up and hands out read-only pointers into it.
 * TrickManager_Init must run first; until then the count is zero and TrickManager_GetTrick finds
 * nothing. The getters take the pointer it returns, which stays valid because the array is static,
 * though another TrickManager_Init rewrites what it points to.
 */
#include "game/trickmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"

#include <cstring>

// Constants

#define COLUMN_NAME 0
#define COLUMN_DESCRIPTION 1
#define COLUMN_VALUE1 2
#define COLUMN_VALUE2 3
#define COLUMN_FLAG 4

// Records

struct TrickManager
{
    uint32_t numberOfTricks;
    Trick tricks[TRICKMANAGER_MAX_TRICKS];
};

// Names and descriptions are copied from cells whole.
static_assert(qnCSV_CELL_SIZE <= sizeof(Trick::name) && qnCSV_CELL_SIZE <= sizeof(Trick::description));

// Module globals

static TrickManager g_trickManager;

// Internal functions

// Cells beyond a narrow table read as empty text.
static const char *TrickManager_CellText(const qnCSVDatabase *pTable, uint32_t row, uint32_t column)
{
    const qnCSVCell *pCell = qnCSVDatabase_GetCell(pTable, row, column);
    // The empty string lets TrickManager_Init copy the result without a null test.
    return pCell ? qnCSVDatabase_GetCellString(pCell) : "";
}

// Operations

bool TrickManager_Init(void)
{
    // Clearing first means a failed load leaves a count of zero, not tricks from an earlier load.
    std::memset(&g_trickManager, 0, sizeof(g_trickManager));
    qnFileManager_PushFilePath("characters");
    qnCSVDatabase *pTable = qnCSVDatabase_Load("tricks.csv");
    // Popped before the result is tested, so the failure return leaves the folder stack balanced
    // too.
    qnFileManager_PopFilePath();
    if (!pTable)
        return false;

    uint32_t rows = qnCSVDatabase_GetNumberOfRows(pTable);
    // Rows past the array are dropped: 40 rows give 32 tricks, 5 rows give 5.
    g_trickManager.numberOfTricks = rows < TRICKMANAGER_MAX_TRICKS ? rows : TRICKMANAGER_MAX_TRICKS;
    for (uint32_t row = 0; row < g_trickManager.numberOfTricks; ++row)
    {
        Trick *pTrick = &g_trickManager.tricks[row];
        // Cells hold at most 31 characters and their terminator.
        std::strcpy(pTrick->name, TrickManager_CellText(pTable, row, COLUMN_NAME));
        std::strcpy(pTrick->description, TrickManager_CellText(pTable, row, COLUMN_DESCRIPTION));
        const qnCSVCell *pValue1 = qnCSVDatabase_GetCell(pTable, row, COLUMN_VALUE1);
        const qnCSVCell *pValue2 = qnCSVDatabase_GetCell(pTable, row, COLUMN_VALUE2);
        const qnCSVCell *pFlag = qnCSVDatabase_GetCell(pTable, row, COLUMN_FLAG);
        // A cell missing from a narrow table counts as 0 here, and as false for the flag below.
        pTrick->value1 = pValue1 ? qnCSVDatabase_GetCellInt(pValue1) : 0;
        pTrick->value2 = pValue2 ? qnCSVDatabase_GetCellInt(pValue2) : 0;
        pTrick->bFlag = pFlag && qnCSVDatabase_GetCellBool(pFlag);
    }
    // The records hold copies of the text, so nothing points into the table once it is destroyed.
    qnCSVDatabase_Destroy(pTable);
    return true;
}

void TrickManager_Shutdown(void)
{
}

uint32_t TrickManager_GetNumberOfTricks(void)
{
    return g_trickManager.numberOfTricks;
}

const Trick *TrickManager_GetTrick(uint32_t index)
{
    // The index is unsigned, so a -1 passed in becomes 4294967295 and yields null as well.
    return index < g_trickManager.numberOfTricks ? &g_trickManager.tricks[index] : nullptr;
}

const char *TrickManager_GetName(const Trick *pTrick)
{
    // TrickManager_GetTrick can return null, so callers must test its result before using this or
    // the getters below.
    qnASSERT(pTrick);
    return pTrick->name;
}

const char *TrickManager_GetDescription(const Trick *pTrick)
{
    qnASSERT(pTrick);
    return pTrick->description;
}

int32_t TrickManager_GetValue1(const Trick *pTrick)
{
    qnASSERT(pTrick);
    return pTrick->value1;
}

int32_t TrickManager_GetValue2(const Trick *pTrick)
{
    qnASSERT(pTrick);
    return pTrick->value2;
}

bool TrickManager_GetFlag(const Trick *pTrick)
{
    qnASSERT(pTrick);
    return pTrick->bFlag != 0;
}
