#include "qnengine/qncsvdatabase.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Constants

#define qnCSV_CR 13
#define qnCSV_LF 10

// Records

// One pass over the text. The sizing pass counts rows and columns; the filling pass writes the
// cells of a grid of the counted size.
struct qnCSVScan
{
    const char *pText;
    uint32_t length;            // up to the first zero byte
    bool bSizing;
    uint32_t numberOfRows;      // sizing: counted; filling: the grid's
    uint32_t numberOfColumns;
    qnCSVCell *pCells;          // filling only
};

// Internal functions

static void qnCSVDatabase_StoreField(qnCSVScan *pScan, uint32_t row, uint32_t column, uint32_t start,
                                     uint32_t length)
{
    // The passes disagree on a few odd lines (a quoted field after blanks, say), so the
    // filling pass never trusts its position to lie inside the grid.
    if (pScan->bSizing || row >= pScan->numberOfRows || column >= pScan->numberOfColumns)
        return;
    if (length > qnCSV_CELL_SIZE - 1)
        length = qnCSV_CELL_SIZE - 1;
    char *pCell = pScan->pCells[(size_t)row * pScan->numberOfColumns + column].text;
    std::memcpy(pCell, pScan->pText + start, length);
    pCell[length] = 0;
}

static void qnCSVDatabase_Scan(qnCSVScan *pScan)
{
    const char *pText = pScan->pText;
    const uint32_t end = pScan->length;
    uint32_t i = 0;
    uint32_t row = 0;
    uint32_t column = 0;
    uint32_t mostColumns = 0;
    bool bComment = false;

    for (;;)
    {
        // Here a field would start.
        if (i == end || pText[i] == qnCSV_CR)
        {
            if (bComment)
            {
                // The whole line is dropped: forget the fields it wrote before the '#'.
                if (!pScan->bSizing && row < pScan->numberOfRows)
                    std::memset(pScan->pCells + (size_t)row * pScan->numberOfColumns, 0,
                                (size_t)pScan->numberOfColumns * sizeof(qnCSVCell));
            }
            else if (column > 0)
            {
                if (column > mostColumns)
                    mostColumns = column;
                ++row;
            }
            column = 0;
            bComment = false;
            if (i == end)
                break;
            ++i;
            continue;
        }

        char c = pText[i];
        // The sizing pass takes a blank for the start of a field; the filling pass skips it.
        if (c == qnCSV_LF || (!pScan->bSizing && (c == ' ' || c == '\t')))
        {
            ++i;
            continue;
        }
        if (c == ',')
        {
            ++column;
            ++i;
            continue;
        }
        if (c == '#')
        {
            bComment = true;
            while (i < end && pText[i] != qnCSV_CR)
                ++i;
            continue;
        }

        uint32_t start;
        uint32_t length;
        if (c == '"')
        {
            start = ++i;
            while (i < end && pText[i] != '"' && pText[i] != qnCSV_CR)
                ++i;
            length = i - start;
            // What follows the closing quote up to the separator is ignored.
            while (i < end && pText[i] != ',' && pText[i] != qnCSV_CR)
                ++i;
        }
        else
        {
            start = i;
            while (i < end && pText[i] != ',' && pText[i] != qnCSV_CR)
                ++i;
            length = i - start;
        }
        qnCSVDatabase_StoreField(pScan, row, column, start, length);
        ++column;
        if (i < end && pText[i] == ',')
            ++i;
    }

    if (pScan->bSizing)
    {
        pScan->numberOfRows = row;
        pScan->numberOfColumns = mostColumns;
    }
}

// The grid of the text; what is wrong with a file's text is said against its stream (none: silent).
static qnCSVDatabase *qnCSVDatabase_ParseText(const qnFileStream *pFileStream, const char *pText, uint32_t length)
{
    qnASSERT(pText || length == 0);
    // The text ends at its first zero byte.
    const void *pZero = length ? std::memchr(pText, 0, length) : nullptr;
    if (pZero)
        length = (uint32_t)((const char *)pZero - pText);

    qnCSVScan scan = {pText, length, true, 0, 0, nullptr};
    qnCSVDatabase_Scan(&scan);
    uint64_t gridSize = (uint64_t)scan.numberOfRows * scan.numberOfColumns * sizeof(qnCSVCell);
    if (gridSize == 0)
    {
        // Lines ended by LF alone make one long line, which a '#' at its start drops whole.
        if (pFileStream)
        {
            const bool bLineFeedsOnly = std::memchr(pText, qnCSV_LF, length) && !std::memchr(pText, qnCSV_CR, length);
            qnFileManager_ReportFault(pFileStream, "not a table: no line holds a field%s",
                                      bLineFeedsOnly ? " (its lines end in LF alone; a table's end in CR LF)" : "");
        }
        return nullptr;
    }
    if (!qnFileManager_FitsInMemory(gridSize))
    {
        if (pFileStream)
        {
            char what[96];
            std::snprintf(what, sizeof(what), "a table of %u rows and %u columns", scan.numberOfRows, scan.numberOfColumns);
            qnFileManager_ReportTooLarge(pFileStream, what, gridSize);
        }
        return nullptr;
    }

    qnCSVDatabase *pCSVDatabase = (qnCSVDatabase *)qnMALLOC(sizeof(qnCSVDatabase));
    if (!pCSVDatabase)
        return nullptr;
    scan.pCells = (qnCSVCell *)qnMALLOC((uint32_t)gridSize);
    if (!scan.pCells)
    {
        qnFREE(pCSVDatabase);
        return nullptr;
    }
    std::memset(scan.pCells, 0, (size_t)gridSize);
    scan.bSizing = false;
    qnCSVDatabase_Scan(&scan);

    uint32_t numberOfCells = scan.numberOfRows * scan.numberOfColumns;
    for (uint32_t i = 0; i < numberOfCells; ++i)
        qnString_ToUpper(scan.pCells[i].text);

    pCSVDatabase->numberOfColumns = scan.numberOfColumns;
    pCSVDatabase->numberOfRows = scan.numberOfRows;
    pCSVDatabase->pCells = scan.pCells;
    return pCSVDatabase;
}

// The first row whose first cell is the text; UINT32_MAX for none.
static uint32_t qnCSVDatabase_FindFirst(const qnCSVDatabase *pCSVDatabase, const char *pText)
{
    for (uint32_t row = 0; row < pCSVDatabase->numberOfRows; ++row)
    {
        if (std::strcmp(pCSVDatabase->pCells[(size_t)row * pCSVDatabase->numberOfColumns].text, pText) == 0)
            return row;
    }
    return UINT32_MAX;
}

// A whole table from a stream just opened (null: the opening failed and has said why), which it
// closes.
static qnCSVDatabase *qnCSVDatabase_ReadStream(qnFileStream *pFile)
{
    if (!pFile)
        return nullptr;

    int size = -1;
    if (pFile->Seek && pFile->Tell && pFile->Read && pFile->Seek(pFile, 0, 2) == 0)
    {
        size = pFile->Tell(pFile);
        if (pFile->Seek(pFile, 0, 0) != 0)
            size = -1;
    }
    qnCSVDatabase *pCSVDatabase = nullptr;
    // An empty file is no table.
    if (size == 0)
        qnFileManager_ReportFault(pFile, "empty");
    else if (size < 0)
        qnFileManager_ReportFault(pFile, "its size cannot be found");
    else if (!qnFileManager_FitsInMemory((uint32_t)size))
        qnFileManager_ReportTooLarge(pFile, "its text", (uint32_t)size);
    else if (char *pText = (char *)qnMALLOC((uint32_t)size))
    {
        if (pFile->Read(pText, 1, size, pFile) == size)
            pCSVDatabase = qnCSVDatabase_ParseText(pFile, pText, (uint32_t)size);
        else
            qnFileManager_ReportFault(pFile, "it cannot be read whole");
        qnFREE(pText);
    }
    if (pFile->Close)
        pFile->Close(pFile);
    return pCSVDatabase;
}

// Whether a row of pOver takes the place of a row of pBase: the first of its first cell in pOver,
// which pBase has too.
static bool qnCSVDatabase_ReplacesARow(const qnCSVDatabase *pBase, const qnCSVDatabase *pOver, uint32_t overRow)
{
    const char *pKey = pOver->pCells[(size_t)overRow * pOver->numberOfColumns].text;
    return qnCSVDatabase_FindFirst(pOver, pKey) == overRow && qnCSVDatabase_FindFirst(pBase, pKey) != UINT32_MAX;
}

// The rows of pBase, each replaced by the first row of pOver with the same first cell, then the
// other rows of pOver; as wide as the wider. Null when memory runs out.
static qnCSVDatabase *qnCSVDatabase_Merge(const qnCSVDatabase *pBase, const qnCSVDatabase *pOver)
{
    const uint32_t columns = pBase->numberOfColumns > pOver->numberOfColumns ? pBase->numberOfColumns
                                                                            : pOver->numberOfColumns;
    // Each row of pOver is placed once: over the base row it matches, or after them all.
    uint32_t rows = pBase->numberOfRows;
    for (uint32_t overRow = 0; overRow < pOver->numberOfRows; ++overRow)
        rows += qnCSVDatabase_ReplacesARow(pBase, pOver, overRow) ? 0 : 1;
    const uint64_t gridSize = (uint64_t)rows * columns * sizeof(qnCSVCell);
    if (gridSize > UINT32_MAX || !qnFileManager_FitsInMemory(gridSize))
        return nullptr;
    qnCSVDatabase *pMerged = (qnCSVDatabase *)qnMALLOC(sizeof(qnCSVDatabase));
    qnCSVCell *pCells = pMerged ? (qnCSVCell *)qnMALLOC((uint32_t)gridSize) : nullptr;
    if (!pCells)
    {
        if (pMerged)
            qnFREE(pMerged);
        return nullptr;
    }
    std::memset(pCells, 0, (size_t)gridSize);
    pMerged->numberOfColumns = columns;
    pMerged->numberOfRows = rows;
    pMerged->pCells = pCells;

    uint32_t row = 0;
    for (; row < pBase->numberOfRows; ++row)
    {
        const uint32_t overRow = qnCSVDatabase_FindFirst(pOver, pBase->pCells[(size_t)row * pBase->numberOfColumns].text);
        const qnCSVDatabase *pFrom = overRow != UINT32_MAX ? pOver : pBase;
        const uint32_t fromRow = overRow != UINT32_MAX ? overRow : row;
        std::memcpy(pCells + (size_t)row * columns, pFrom->pCells + (size_t)fromRow * pFrom->numberOfColumns,
                    pFrom->numberOfColumns * sizeof(qnCSVCell));
    }
    for (uint32_t overRow = 0; overRow < pOver->numberOfRows; ++overRow)
    {
        if (qnCSVDatabase_ReplacesARow(pBase, pOver, overRow))
            continue;
        std::memcpy(pCells + (size_t)row++ * columns, pOver->pCells + (size_t)overRow * pOver->numberOfColumns,
                    pOver->numberOfColumns * sizeof(qnCSVCell));
    }
    qnASSERT(row == rows);
    return pMerged;
}

// Operations

qnCSVDatabase *qnCSVDatabase_Parse(const char *pText, uint32_t length)
{
    return qnCSVDatabase_ParseText(nullptr, pText, length);
}

qnCSVDatabase *qnCSVDatabase_Load(const char *pFileName)
{
    qnASSERT(pFileName);
    return qnCSVDatabase_ReadStream(qnFileManager_Open(pFileName, "rb"));
}

qnCSVDatabase *qnCSVDatabase_LoadLayered(const char *pFileName)
{
    qnASSERT(pFileName);
    qnCSVDatabase *pShipped = qnCSVDatabase_ReadStream(qnFileManager_OpenShipped(pFileName));
    if (!pShipped)
        return nullptr;
    // A player's copy that is no table has said so; the shipped rows go on alone.
    qnCSVDatabase *pPlayers = qnCSVDatabase_ReadStream(qnFileManager_OpenPlayerCopy(pFileName));
    if (!pPlayers)
        return pShipped;
    qnCSVDatabase *pMerged = qnCSVDatabase_Merge(pShipped, pPlayers);
    qnCSVDatabase_Destroy(pPlayers);
    if (!pMerged)
        return pShipped;
    qnCSVDatabase_Destroy(pShipped);
    return pMerged;
}

void qnCSVDatabase_Destroy(qnCSVDatabase *pCSVDatabase)
{
    qnASSERT(pCSVDatabase);
    qnFREE(pCSVDatabase->pCells);
    qnFREE(pCSVDatabase);
}

uint32_t qnCSVDatabase_GetNumberOfColumns(const qnCSVDatabase *pCSVDatabase)
{
    qnASSERT(pCSVDatabase);
    return pCSVDatabase->numberOfColumns;
}

uint32_t qnCSVDatabase_GetNumberOfRows(const qnCSVDatabase *pCSVDatabase)
{
    qnASSERT(pCSVDatabase);
    return pCSVDatabase->numberOfRows;
}

const qnCSVCell *qnCSVDatabase_GetCell(const qnCSVDatabase *pCSVDatabase, uint32_t row, uint32_t column)
{
    qnASSERT(pCSVDatabase);
    if (row >= pCSVDatabase->numberOfRows || column >= pCSVDatabase->numberOfColumns)
        return nullptr;
    return &pCSVDatabase->pCells[(size_t)row * pCSVDatabase->numberOfColumns + column];
}

const char *qnCSVDatabase_GetCellString(const qnCSVCell *pCell)
{
    qnASSERT(pCell);
    return pCell->text;
}

bool qnCSVDatabase_GetCellBool(const qnCSVCell *pCell)
{
    qnASSERT(pCell);
    return qnString_CompareNoCase(pCell->text, "TRUE") == 0;
}

int32_t qnCSVDatabase_GetCellInt(const qnCSVCell *pCell)
{
    qnASSERT(pCell);
    // strtol saturates where atoi would be undefined; the result is then held to 32 bits.
    long value = std::strtol(pCell->text, nullptr, 10);
    if (value > INT32_MAX)
        return INT32_MAX;
    if (value < INT32_MIN)
        return INT32_MIN;
    return (int32_t)value;
}

qnFixed qnCSVDatabase_GetCellFixed(const qnCSVCell *pCell)
{
    qnASSERT(pCell);
    // The one place the engine reads a real number: text to 16.16, truncated toward zero and
    // held to the range of the format (a value outside it cannot be converted).
    double value = std::strtod(pCell->text, nullptr) * 65536.0;
    if (value != value)
        return 0;
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    return (qnFixed)value;
}
