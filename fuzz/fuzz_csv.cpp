// Comma-separated tables: any text parses to a grid or to nothing, every cell
// of the grid is a terminated text folded to capitals, the converters (a list
// of key names among them) take every cell, and destroying the table gives
// back all it took. The same text loaded as a file gives the same grid, or
// nothing with a fault that names the file in printable text; no request of
// either is refused by the memory manager (whose message names an engine
// source line, not the file). Laid over a shipped table as a player's copy, it
// leaves the shipped rows and adds up.
#include "fuzz/fuzzsupport.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnkeynames.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>
#include <filesystem>

// A shipped table for the input to be laid over as a player's copy.
static const char s_shipped[] = "RUN,0.15\r\nJUMP,S\r\nJUMP,A\r\n";

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartCore(4 << 20);
    std::filesystem::create_directories(FuzzSupport_Folder() + "player");
    FuzzSupport_WriteFile("layered.csv", s_shipped, sizeof(s_shipped) - 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    if (size > UINT32_MAX)
        return 0;
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    const uint32_t refused = qnMemoryManager_GetUsage()->refusedRequests;
    qnCSVDatabase *pTable = qnCSVDatabase_Parse((const char *)pData, (uint32_t)size);
    if (pTable)
    {
        const uint32_t rows = qnCSVDatabase_GetNumberOfRows(pTable);
        const uint32_t columns = qnCSVDatabase_GetNumberOfColumns(pTable);
        FuzzSupport_Check(rows && columns, "a table without cells");
        for (uint32_t row = 0; row < rows; ++row)
        {
            for (uint32_t column = 0; column < columns; ++column)
            {
                const qnCSVCell *pCell = qnCSVDatabase_GetCell(pTable, row, column);
                FuzzSupport_Check(pCell, "a cell inside the grid is missing");
                const char *pText = qnCSVDatabase_GetCellString(pCell);
                const void *pEnd = std::memchr(pText, 0, qnCSV_CELL_SIZE);
                FuzzSupport_Check(pEnd, "a cell without its terminator");
                for (const char *p = pText; p != pEnd; ++p)
                    FuzzSupport_Check(*p < 'a' || *p > 'z', "a cell not folded to capitals");
                (void)qnCSVDatabase_GetCellBool(pCell);
                (void)qnCSVDatabase_GetCellInt(pCell);
                (void)qnCSVDatabase_GetCellFixed(pCell);
                uint32_t keys = 0;
                char stray[qnCSV_CELL_SIZE];
                (void)qnKeyNames_ParseList(pText, &keys, stray, sizeof(stray));
                for (; keys; keys >>= 8)
                    FuzzSupport_Check(qnKeyNames_GetName(keys & 0xFF), "a list of keys holds a code no key has");
            }
            FuzzSupport_Check(!qnCSVDatabase_GetCell(pTable, row, columns), "a cell right of the grid");
        }
        FuzzSupport_Check(!qnCSVDatabase_GetCell(pTable, rows, 0), "a cell below the grid");
    }

    FuzzSupport_WriteFile("fuzz.csv", pData, size);
    qnFileManager_ClearFaults();
    qnCSVDatabase *pLoaded = qnCSVDatabase_Load("fuzz.csv");
    // Loading holds the text and the grid at once: only a grid too large for both may be refused on its own.
    const bool bTooLarge = !pLoaded && std::strstr(qnFileManager_GetFault(), "too large for the engine");
    FuzzSupport_Check(pLoaded ? pTable != nullptr : !pTable || bTooLarge, "a file loads otherwise than its text parses");
    if (pLoaded)
    {
        FuzzSupport_Check(qnCSVDatabase_GetNumberOfRows(pLoaded) == qnCSVDatabase_GetNumberOfRows(pTable) &&
                              qnCSVDatabase_GetNumberOfColumns(pLoaded) == qnCSVDatabase_GetNumberOfColumns(pTable) &&
                              std::memcmp(pLoaded->pCells, pTable->pCells,
                                          (size_t)pLoaded->numberOfRows * pLoaded->numberOfColumns * qnCSV_CELL_SIZE) == 0,
                          "a file loads to another grid than its text parses to");
        qnCSVDatabase_Destroy(pLoaded);
    }
    else
    {
        FuzzSupport_Check(qnFileManager_IsFaultReported() && qnFileManager_GetFault()[0], "a refused table says nothing");
        FuzzSupport_Check(std::strstr(qnFileManager_GetFaultFile(), "fuzz.csv") != nullptr,
                          "a refused table's fault does not name its file");
        FuzzSupport_CheckPrintable(qnFileManager_GetFault(), "a fault that would drive the terminal");
    }
    FuzzSupport_Check(qnMemoryManager_GetUsage()->refusedRequests == refused,
                      "the memory manager refused a request: its message names a source line, not the file");
    // The same text as a player's copy of a table: the shipped rows stay, each perhaps replaced,
    // and the copy's other rows come after them. The parsed grid goes first: it may fill the pool
    // so far that not even the shipped table would fit beside it.
    const uint32_t players = pTable ? qnCSVDatabase_GetNumberOfRows(pTable) : 0;
    if (pTable)
        qnCSVDatabase_Destroy(pTable);
    FuzzSupport_WriteFile("player/layered.csv", pData, size);
    qnFileManager_SetPlayerPath("player");
    qnCSVDatabase *pLayered = qnCSVDatabase_LoadLayered("layered.csv");
    qnFileManager_SetPlayerPath(nullptr);
    FuzzSupport_Check(pLayered != nullptr, "a player's copy took the shipped table away");
    FuzzSupport_Check(qnCSVDatabase_GetNumberOfRows(pLayered) >= 3 && qnCSVDatabase_GetNumberOfRows(pLayered) <= 3 + players,
                      "the layered table's rows do not add up");
    qnCSVDatabase_Destroy(pLayered);
    FuzzSupport_CheckBlocks(baseline, "CSV table destroyed");
    return 0;
}
