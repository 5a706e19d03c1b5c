/*
 * Reads levels.csv into one array of LevelInfo records, a row each, and hands them out by index.
 * The array and its count live in a single static record that the functions below share. Levels
 * can also be appended at run time, which replaces the whole array, so a pointer from
 * LevelManager_GetLevelInfo holds only until the next successful LevelManager_AddLevel or the
 * shutdown.
 */
#include "game/levelmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"

#include <cstdio>
#include <cstring>

// Records

struct LevelManager
{
    uint32_t numberOfLevels;
    LevelInfo *pLevelInfos;
};

// Module globals

static LevelManager g_levelManager;

// Internal functions

// A cell's text, or nothing for a cell beyond a one-column table.
static void LevelManager_CopyCell(const qnCSVDatabase *pTable, uint32_t row, uint32_t column, char *pOut)
{
    const qnCSVCell *pCell = qnCSVDatabase_GetCell(pTable, row, column);
    // A present cell is copied at its full fixed size, whatever its text length, so pOut needs
    // room for qnCSV_CELL_SIZE bytes.
    std::memcpy(pOut, pCell ? qnCSVDatabase_GetCellString(pCell) : "", pCell ? qnCSV_CELL_SIZE : 1);
    pOut[qnNAME_LENGTH - 1] = 0;
}

static void LevelManager_CopyText(char *pOut, size_t size, const char *pText)
{
    std::strncpy(pOut, pText, size - 1);
    pOut[size - 1] = 0;
}

// Operations

bool LevelManager_Init(void)
{
    std::memset(&g_levelManager, 0, sizeof(g_levelManager));
    qnFileManager_PushFilePath("levels");
    qnCSVDatabase *pTable = qnCSVDatabase_LoadLayered("levels.csv");
    // Popped before the result is tested, so a failed load leaves the path stack balanced too.
    qnFileManager_PopFilePath();
    if (!pTable)
        return false;

    // A table without rows asks for nothing, which the memory manager refuses. The records of a
    // table too long for the pool are refused against the table's file.
    uint32_t rows = qnCSVDatabase_GetNumberOfRows(pTable);
    // Multiplied in 64 bits so that a huge row count cannot wrap to a small size and pass the
    // check; it is narrowed only afterwards.
    const uint64_t size = (uint64_t)rows * sizeof(LevelInfo);
    if (!qnFileManager_FitsInMemory(size))
    {
        char what[64];
        std::snprintf(what, sizeof(what), "a list of %u levels", rows);
        qnFileManager_ReportFileTooLarge(qnCSVDatabase_GetFile(pTable), what, size);
        qnCSVDatabase_Destroy(pTable);
        return false;
    }
    g_levelManager.pLevelInfos = (LevelInfo *)qnMALLOC((uint32_t)size);
    if (!g_levelManager.pLevelInfos)
    {
        qnCSVDatabase_Destroy(pTable);
        return false;
    }
    // Set only once the array exists: after a failed start the count stays 0 and every lookup
    // gives null.
    g_levelManager.numberOfLevels = rows;
    for (uint32_t row = 0; row < rows; ++row)
    {
        LevelManager_CopyCell(pTable, row, 0, g_levelManager.pLevelInfos[row].name);
        LevelManager_CopyCell(pTable, row, 1, g_levelManager.pLevelInfos[row].pakFileName);
    }
    qnCSVDatabase_Destroy(pTable);
    return true;
}

void LevelManager_Shutdown(void)
{
    qnFREE(g_levelManager.pLevelInfos);
    std::memset(&g_levelManager, 0, sizeof(g_levelManager));
}

uint32_t LevelManager_GetNumberOfLevels(void)
{
    return g_levelManager.numberOfLevels;
}

const LevelInfo *LevelManager_GetLevelInfo(uint32_t index)
{
    return index < g_levelManager.numberOfLevels ? &g_levelManager.pLevelInfos[index] : nullptr;
}

int32_t LevelManager_AddLevel(const char *pName, const char *pPakFileName)
{
    qnASSERT(pName && pPakFileName);
    // An overlong pak file name is refused, while an overlong level name is merely cut. The count
    // limit keeps the returned index within int32_t.
    if (std::strlen(pPakFileName) >= sizeof(LevelInfo::pakFileName) || g_levelManager.numberOfLevels >= INT32_MAX)
        return -1;
    uint32_t numberOfLevels = g_levelManager.numberOfLevels;
    LevelInfo *pLevelInfos = (LevelInfo *)qnMALLOC((numberOfLevels + 1) * (uint32_t)sizeof(LevelInfo));
    if (!pLevelInfos)
        return -1;
    if (numberOfLevels)
        std::memcpy(pLevelInfos, g_levelManager.pLevelInfos, numberOfLevels * sizeof(LevelInfo));
    std::memset(&pLevelInfos[numberOfLevels], 0, sizeof(LevelInfo));
    LevelManager_CopyText(pLevelInfos[numberOfLevels].name, sizeof(LevelInfo::name), pName);
    LevelManager_CopyText(pLevelInfos[numberOfLevels].pakFileName, sizeof(LevelInfo::pakFileName), pPakFileName);
    // The old array goes only after its records are copied; a failed allocation returns earlier
    // with the list unchanged.
    qnFREE(g_levelManager.pLevelInfos);
    g_levelManager.pLevelInfos = pLevelInfos;
    g_levelManager.numberOfLevels = numberOfLevels + 1;
    // The old count is the new record's index: with 4 levels present, the added one is 4.
    return (int32_t)numberOfLevels;
}
