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
// Bytes looked at to tell text in UTF-16 or UTF-32 by where its zero bytes stand.
#define qnCSV_ENCODING_SAMPLE 512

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

// A line ends at a carriage return or a line feed: CR LF, CR and LF alike end one line (the LF of a
// CR LF then ends an empty line, which is no row).
static bool qnCSVDatabase_IsLineEnd(char c)
{
    return c == qnCSV_CR || c == qnCSV_LF;
}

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
        if (i == end || qnCSVDatabase_IsLineEnd(pText[i]))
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
        if (!pScan->bSizing && (c == ' ' || c == '\t'))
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
            while (i < end && !qnCSVDatabase_IsLineEnd(pText[i]))
                ++i;
            continue;
        }

        uint32_t start;
        uint32_t length;
        if (c == '"')
        {
            start = ++i;
            while (i < end && pText[i] != '"' && !qnCSVDatabase_IsLineEnd(pText[i]))
                ++i;
            length = i - start;
            // What follows the closing quote up to the separator is ignored.
            while (i < end && pText[i] != ',' && !qnCSVDatabase_IsLineEnd(pText[i]))
                ++i;
        }
        else
        {
            start = i;
            while (i < end && pText[i] != ',' && !qnCSVDatabase_IsLineEnd(pText[i]))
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

// Whether most of the first code units of the bytes, read as units of that many bytes, are
// characters of plain text: a tab, a line end, or a character from the space to U+00FF. Text in
// UTF-16 or UTF-32 that is mostly ASCII shows so, with no byte order mark; other bytes do not.
static bool qnCSVDatabase_IsWideText(const uint8_t *pBytes, uint32_t length, uint32_t width, bool bBigEndian)
{
    const uint32_t sample = (length < qnCSV_ENCODING_SAMPLE ? length : qnCSV_ENCODING_SAMPLE) / width;
    uint32_t characters = 0;
    for (uint32_t unit = 0; unit < sample; ++unit)
    {
        uint32_t value = 0;
        for (uint32_t i = 0; i < width; ++i)
        {
            uint32_t byte = pBytes[unit * width + (bBigEndian ? i : width - 1 - i)];
            value = (value << 8) | byte;
        }
        const bool bCharacter = value == '\t' || value == qnCSV_CR || value == qnCSV_LF ||
                                (value >= ' ' && value <= 0xFF && value != 0x7F);
        characters += bCharacter ? 1 : 0;
    }
    return sample > 0 && (uint64_t)characters * 4 >= (uint64_t)sample * 3;
}

// Why bytes are no text a table is read from, or null when they are text. A byte order mark names
// UTF-16 and UTF-32; without one, such text shows by its zero bytes, which stand beside its ASCII
// characters. Any other zero byte with more after it is no text either: the text would end there
// and what follows be lost. Zero bytes at the very end only end the text.
static const char *qnCSVDatabase_FindEncoding(const uint8_t *pBytes, uint32_t length)
{
    static const char *const s_utf16 = "UTF-16 text: save it as UTF-8 or ASCII";
    static const char *const s_utf32 = "UTF-32 text: save it as UTF-8 or ASCII";
    if (length >= 4 && ((pBytes[0] == 0xFF && pBytes[1] == 0xFE && pBytes[2] == 0 && pBytes[3] == 0) ||
                        (pBytes[0] == 0 && pBytes[1] == 0 && pBytes[2] == 0xFE && pBytes[3] == 0xFF)))
        return s_utf32;
    if (length >= 2 && ((pBytes[0] == 0xFF && pBytes[1] == 0xFE) || (pBytes[0] == 0xFE && pBytes[1] == 0xFF)))
        return s_utf16;

    const uint8_t *pZero = (const uint8_t *)std::memchr(pBytes, 0, length);
    if (!pZero)
        return nullptr;
    bool bMore = false;
    for (const uint8_t *p = pZero; p < pBytes + length && !bMore; ++p)
        bMore = *p != 0;
    if (!bMore)
        return nullptr;
    if (qnCSVDatabase_IsWideText(pBytes, length, 4, false) || qnCSVDatabase_IsWideText(pBytes, length, 4, true))
        return s_utf32;
    if (qnCSVDatabase_IsWideText(pBytes, length, 2, false) || qnCSVDatabase_IsWideText(pBytes, length, 2, true))
        return s_utf16;
    return "not text: it holds a zero byte before its end";
}

// The grid of the text; what is wrong with a file's text is said against its stream (none: silent).
static qnCSVDatabase *qnCSVDatabase_ParseText(const qnFileStream *pFileStream, const char *pText, uint32_t length)
{
    qnASSERT(pText || length == 0);
    if (const char *pWhy = qnCSVDatabase_FindEncoding((const uint8_t *)pText, length))
    {
        if (pFileStream)
            qnFileManager_ReportFault(pFileStream, "%s", pWhy);
        return nullptr;
    }
    // A UTF-8 byte order mark (as some editors write) is no part of the first cell.
    if (length >= 3 && std::memcmp(pText, "\xEF\xBB\xBF", 3) == 0)
    {
        pText += 3;
        length -= 3;
    }
    // The text ends at its first zero byte (only zeros follow it).
    const void *pZero = length ? std::memchr(pText, 0, length) : nullptr;
    if (pZero)
        length = (uint32_t)((const char *)pZero - pText);

    qnCSVScan scan = {pText, length, true, 0, 0, nullptr};
    qnCSVDatabase_Scan(&scan);
    uint64_t gridSize = (uint64_t)scan.numberOfRows * scan.numberOfColumns * sizeof(qnCSVCell);
    if (gridSize == 0)
    {
        if (pFileStream)
            qnFileManager_ReportFault(pFileStream, "not a table: no line holds a field");
        return nullptr;
    }
    // The record and its cells are one block: the check counts all that is asked for.
    const uint64_t tableSize = sizeof(qnCSVDatabase) + gridSize;
    if (!qnFileManager_FitsInMemory(tableSize))
    {
        if (pFileStream)
        {
            char what[96];
            std::snprintf(what, sizeof(what), "a table of %u rows and %u columns", scan.numberOfRows, scan.numberOfColumns);
            qnFileManager_ReportTooLarge(pFileStream, what, tableSize);
        }
        return nullptr;
    }

    qnCSVDatabase *pCSVDatabase = (qnCSVDatabase *)qnMALLOC((uint32_t)tableSize);
    if (!pCSVDatabase)
        return nullptr;
    std::memset(pCSVDatabase, 0, (size_t)tableSize);
    scan.pCells = (qnCSVCell *)(pCSVDatabase + 1);
    scan.bSizing = false;
    qnCSVDatabase_Scan(&scan);

    uint32_t numberOfCells = scan.numberOfRows * scan.numberOfColumns;
    for (uint32_t i = 0; i < numberOfCells; ++i)
        qnString_ToUpper(scan.pCells[i].text);

    pCSVDatabase->numberOfColumns = scan.numberOfColumns;
    pCSVDatabase->numberOfRows = scan.numberOfRows;
    pCSVDatabase->pCells = scan.pCells;
    if (pFileStream)
        qnFileManager_DescribeStream(pFileStream, pCSVDatabase->file);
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
    // One block for the record and its cells, as a table read from text.
    const uint64_t tableSize = sizeof(qnCSVDatabase) + (uint64_t)rows * columns * sizeof(qnCSVCell);
    if (tableSize > UINT32_MAX || !qnFileManager_FitsInMemory(tableSize))
        return nullptr;
    qnCSVDatabase *pMerged = (qnCSVDatabase *)qnMALLOC((uint32_t)tableSize);
    if (!pMerged)
        return nullptr;
    std::memset(pMerged, 0, (size_t)tableSize);
    qnCSVCell *pCells = (qnCSVCell *)(pMerged + 1);
    pMerged->numberOfColumns = columns;
    pMerged->numberOfRows = rows;
    pMerged->pCells = pCells;
    // Faults about what the table holds name the shipped file.
    std::memcpy(pMerged->file, pBase->file, sizeof(pMerged->file));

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

const char *qnCSVDatabase_GetFile(const qnCSVDatabase *pCSVDatabase)
{
    qnASSERT(pCSVDatabase);
    return pCSVDatabase->file;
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
