/*
 * Keeps a fixed pool of navigation map records and the heap arrays each record owns: vertices,
 * cells and the packed path table. The pool pointer is module state, so qnNavigationManager_Init
 * must succeed before a map can be created. A caller creates a map, asks for its arrays and fills
 * them through the returned pointers; a count becomes non-zero once its arrays exist. A route
 * query reads a 2-bit neighbour slot from the table, then turns it into a cell index through the
 * start cell's neighbour list.
 */
#include "qnengine/qnnavigationmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>

// Records

struct qnNavigationManager
{
    qnFreeList *pNavigationMaps;
};

// Module globals

static qnNavigationManager g_navigationManager;

// Internal functions

static void qnNavigationMap_DestroyBlock(void *pBlock)
{
    // This gives the block back to the list being walked, so the walk has to cope with blocks
    // freed under it.
    qnNavigationMap_Destroy((qnNavigationMap *)pBlock);
}

// A word holds sixteen 2-bit entries. The extra word is added even on exact multiples: 15 cells
// take 1 word, 16 take 2. Allocation, size and lookup share this width, and table data read into a
// map must use it too.
static uint32_t qnNavigationMap_GetWordsPerRow(uint32_t numberOfCells)
{
    return numberOfCells / 16 + 1;
}

// Cells and table go together because the cell count sizes both. Either pointer may be null, which
// AllocateCells relies on when its second allocation fails.
static void qnNavigationMap_FreeCells(qnNavigationMap *pNavigationMap)
{
    if (pNavigationMap->pCells)
        qnFREE(pNavigationMap->pCells);
    if (pNavigationMap->pPathTable)
        qnFREE(pNavigationMap->pPathTable);
    pNavigationMap->pCells = nullptr;
    pNavigationMap->pPathTable = nullptr;
    pNavigationMap->numberOfCells = 0;
}

// Operations

bool qnNavigationManager_Init(void)
{
    g_navigationManager.pNavigationMaps = qnFreeList_Create(sizeof(qnNavigationMap), qnNAVIGATIONMANAGER_MAX_MAPS);
    return g_navigationManager.pNavigationMaps != nullptr;
}

void qnNavigationManager_Shutdown(void)
{
    if (!g_navigationManager.pNavigationMaps)
        return;
    // Maps go before the pool, since destroying one returns its record to it.
    qnNavigationManager_DestroyAllNavigationMaps();
    qnFreeList_Destroy(g_navigationManager.pNavigationMaps);
    g_navigationManager.pNavigationMaps = nullptr;
}

void qnNavigationManager_DestroyAllNavigationMaps(void)
{
    if (!g_navigationManager.pNavigationMaps)
        return;
    qnFreeList_ForEachAllocated(g_navigationManager.pNavigationMaps, qnNavigationMap_DestroyBlock);
    qnFreeList_Reset(g_navigationManager.pNavigationMaps);
}

qnNavigationMap *qnNavigationMap_Create(void)
{
    if (!g_navigationManager.pNavigationMaps)
        return nullptr;
    qnNavigationMap *pNavigationMap = (qnNavigationMap *)qnFreeList_Allocate(g_navigationManager.pNavigationMaps);
    if (!pNavigationMap)
        return nullptr;
    // Null pointers and zero counts let the allocation calls and Destroy work on a map that was
    // never filled.
    std::memset(pNavigationMap, 0, sizeof(*pNavigationMap));
    return pNavigationMap;
}

void qnNavigationMap_Destroy(qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    if (pNavigationMap->pVerts)
        qnFREE(pNavigationMap->pVerts);
    pNavigationMap->pVerts = nullptr;
    pNavigationMap->numberOfVerts = 0;
    qnNavigationMap_FreeCells(pNavigationMap);
    // The record goes back last, as it holds the pointers to the arrays freed above.
    qnFreeList_Free(g_navigationManager.pNavigationMaps, pNavigationMap);
}

void qnNavigationMap_SetName(qnNavigationMap *pNavigationMap, const char *pName)
{
    qnASSERT(pNavigationMap && pName);
    size_t length = 0;
    while (length < qnNAME_LENGTH - 1 && pName[length])
    {
        pNavigationMap->name[length] = pName[length];
        ++length;
    }
    // The copy stops at qnNAME_LENGTH - 1 at the latest, so at least one zero is written here and
    // no tail of a longer earlier name remains.
    std::memset(pNavigationMap->name + length, 0, qnNAME_LENGTH - length);
}

const char *qnNavigationMap_GetName(const qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    return pNavigationMap->name;
}

qnVector *qnNavigationMap_AllocateVerts(qnNavigationMap *pNavigationMap, uint32_t numberOfVerts)
{
    qnASSERT(pNavigationMap);
    // The old array goes first, and with it its count: a failure must not
    // leave a count that describes no array.
    if (pNavigationMap->pVerts)
        qnFREE(pNavigationMap->pVerts);
    pNavigationMap->pVerts = nullptr;
    pNavigationMap->numberOfVerts = 0;

    // The count comes from a file: a size beyond 32 bits fails instead of wrapping.
    uint64_t size = (uint64_t)numberOfVerts * sizeof(qnVector);
    if (size > UINT32_MAX)
        return nullptr;
    pNavigationMap->pVerts = (qnVector *)qnMALLOC((uint32_t)size);
    if (pNavigationMap->pVerts)
        pNavigationMap->numberOfVerts = numberOfVerts;
    return pNavigationMap->pVerts;
}

qnNavigationCell *qnNavigationMap_AllocateCells(qnNavigationMap *pNavigationMap, uint32_t numberOfCells)
{
    qnASSERT(pNavigationMap);
    qnNavigationMap_FreeCells(pNavigationMap);

    uint64_t cellsSize = (uint64_t)numberOfCells * sizeof(qnNavigationCell);
    // The table grows with the square of the cell count: 100 cells need 7 * 100 * 4 = 2800 bytes,
    // 131071 cells still fit in 32 bits, and 131072 are refused.
    uint64_t tableSize = (uint64_t)qnNavigationMap_GetWordsPerRow(numberOfCells) * numberOfCells * 4;
    if (cellsSize > UINT32_MAX || tableSize > UINT32_MAX)
        return nullptr;
    pNavigationMap->pCells = (qnNavigationCell *)qnMALLOC((uint32_t)cellsSize);
    if (!pNavigationMap->pCells)
        return nullptr;
    pNavigationMap->pPathTable = (uint32_t *)qnMALLOC((uint32_t)tableSize);
    if (!pNavigationMap->pPathTable)
    {
        // Cells without a table must not survive, because a route query reads both.
        qnNavigationMap_FreeCells(pNavigationMap);
        return nullptr;
    }
    pNavigationMap->numberOfCells = numberOfCells;
    return pNavigationMap->pCells;
}

uint32_t qnNavigationMap_GetNumberOfVerts(const qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    return pNavigationMap->numberOfVerts;
}

qnVector *qnNavigationMap_GetVerts(qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    return pNavigationMap->pVerts;
}

uint32_t qnNavigationMap_GetNumberOfCells(const qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    return pNavigationMap->numberOfCells;
}

qnNavigationCell *qnNavigationMap_GetCells(qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    return pNavigationMap->pCells;
}

uint32_t *qnNavigationMap_GetPathTable(qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    return pNavigationMap->pPathTable;
}

uint32_t qnNavigationMap_GetPathTableSize(const qnNavigationMap *pNavigationMap)
{
    qnASSERT(pNavigationMap);
    const uint32_t numberOfCells = pNavigationMap->numberOfCells;
    // This cannot wrap, since AllocateCells refused larger tables. An empty map gives 0.
    return qnNavigationMap_GetWordsPerRow(numberOfCells) * numberOfCells * 4;
}

uint32_t qnNavigationMap_GetPathTableEntry(const qnNavigationMap *pNavigationMap, uint32_t from, uint32_t to)
{
    qnASSERT(pNavigationMap && from < pNavigationMap->numberOfCells && to < pNavigationMap->numberOfCells);
    // With 40 cells a row is 3 words: from 2 to 21 reads word 2 * 3 + 1 = 7 and shifts it by 2 * 5
    // = 10.
    const uint32_t word =
        pNavigationMap->pPathTable[from * qnNavigationMap_GetWordsPerRow(pNavigationMap->numberOfCells) + to / 16];
    return (word >> (2 * (to % 16))) & 3;
}

int32_t qnNavigationMap_GetNextCell(const qnNavigationMap *pNavigationMap, uint32_t from, uint32_t to)
{
    // The entry is masked to 0 .. 3 and 3 leaves below, so the slot stays within the three
    // neighbours.
    const uint32_t slot = qnNavigationMap_GetPathTableEntry(pNavigationMap, from, to);
    if (slot == qnNAVIGATION_NO_STEP)
        return -1;
    // Cells and table come from a file: a step to a missing or unknown
    // neighbour is no step at all.
    const int32_t next = pNavigationMap->pCells[from].neighbours[slot];
    if (next < 0 || (uint32_t)next >= pNavigationMap->numberOfCells)
        return -1;
    return next;
}
