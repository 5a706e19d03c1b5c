// Comma-separated tables: a grid of 32-byte text cells, folded to capitals.
#pragma once

#include "qnengine/qnfilemanager.h"
#include "qnengine/qntypes.h"

#include <cstdint>

#define qnCSV_CELL_SIZE 32

struct qnCSVCell
{
    char text[qnCSV_CELL_SIZE];
};

// One block of the pool holds the record and, after it, its cells.
struct qnCSVDatabase
{
    uint32_t numberOfColumns;   // most cells in any row
    uint32_t numberOfRows;
    qnCSVCell *pCells;          // row by row
    char file[qnFILEMANAGER_DESCRIPTION_LENGTH]; // what it was read from, as faults name it; empty when parsed from text
};

// Text is read as ASCII or UTF-8 (a UTF-8 byte order mark is skipped); lines end in CR LF, CR or
// LF. Text in UTF-16 or UTF-32, or bytes holding a zero before their end, are no table.
qnCSVDatabase *qnCSVDatabase_Load(const char *pFileName);            // through the file manager; null (the fault said) on failure
// The shipped table (the pak or the data path) with a player's own copy of it laid over it: a row
// of the player's replaces the shipped row of the same first cell, and the others come after.
// Null when the shipped table does not load; a player's copy that is no table is said and left out.
qnCSVDatabase *qnCSVDatabase_LoadLayered(const char *pFileName);
qnCSVDatabase *qnCSVDatabase_Parse(const char *pText, uint32_t length); // the same rules over text in memory
void qnCSVDatabase_Destroy(qnCSVDatabase *pCSVDatabase);
uint32_t qnCSVDatabase_GetNumberOfColumns(const qnCSVDatabase *pCSVDatabase);
uint32_t qnCSVDatabase_GetNumberOfRows(const qnCSVDatabase *pCSVDatabase);
const char *qnCSVDatabase_GetFile(const qnCSVDatabase *pCSVDatabase); // for faults about what the table holds
const qnCSVCell *qnCSVDatabase_GetCell(const qnCSVDatabase *pCSVDatabase, uint32_t row, uint32_t column); // null outside the grid
const char *qnCSVDatabase_GetCellString(const qnCSVCell *pCell);
bool qnCSVDatabase_GetCellBool(const qnCSVCell *pCell);     // "TRUE"
int32_t qnCSVDatabase_GetCellInt(const qnCSVCell *pCell);   // decimal integer, 0 without a number
qnFixed qnCSVDatabase_GetCellFixed(const qnCSVCell *pCell); // decimal real as 16.16, truncated
