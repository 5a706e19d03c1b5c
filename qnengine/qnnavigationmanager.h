// Navigation maps: triangular cells with their adjacency and step costs, and
// a precomputed next-step table over every pair of cells, so that finding the
// first step towards a goal is one word read and a shift.
//
// Path table: one row per start cell of (numberOfCells / 16 + 1) 32-bit words.
// The entry for (from, to) is the 2-bit field at bit 2 * (to % 16) of word
// from * (numberOfCells / 16 + 1) + to / 16: the neighbour slot (0, 1, 2) of
// cell `from` through which a cheapest path to `to` leaves, or 3 when `to` is
// `from` itself or cannot be reached. The table is made by a tool and read
// with the map.
#pragma once

#include "qnengine/qntypes.h"

// The same 52 bytes in memory and in scene files.
struct qnNavigationCell
{
    uint32_t index;           // own place in the cell array
    uint32_t vertIndices[3];  // corners, into the vertex array
    int32_t neighbours[3];    // cell across edge i (corners i and i + 1), -1 for none
    qnVector centre;          // average of the corners
    qnFixed costs[3];         // centre-to-centre distance to neighbour i
};
static_assert(sizeof(qnNavigationCell) == 52);

struct qnNavigationMap
{
    char name[qnNAME_LENGTH];  // empty for maps read from scene files
    uint32_t numberOfVerts;
    uint32_t numberOfCells;
    uint32_t *pPathTable;      // owned; sized with the cells
    qnVector *pVerts;          // owned
    qnNavigationCell *pCells;  // owned
};

#define qnNAVIGATIONMANAGER_MAX_MAPS 16
// Entry of the path table for a goal that is the start itself or out of reach.
#define qnNAVIGATION_NO_STEP 3

bool qnNavigationManager_Init(void);                  // creates the pool of 16 maps
void qnNavigationManager_Shutdown(void);              // destroys every map, then the pool
void qnNavigationManager_DestroyAllNavigationMaps(void); // destroys every live map and makes the pool whole

qnNavigationMap *qnNavigationMap_Create(void);         // empty map; null when the pool is full
void qnNavigationMap_Destroy(qnNavigationMap *pNavigationMap);  // frees the three arrays, returns the record
void qnNavigationMap_SetName(qnNavigationMap *pNavigationMap, const char *pName); // at most 31 characters kept
const char *qnNavigationMap_GetName(const qnNavigationMap *pNavigationMap);
qnVector *qnNavigationMap_AllocateVerts(qnNavigationMap *pNavigationMap, uint32_t numberOfVerts); // replaces the vertices; null (count 0) on failure
qnNavigationCell *qnNavigationMap_AllocateCells(qnNavigationMap *pNavigationMap, uint32_t numberOfCells); // replaces cells and table; null (count 0) on failure
uint32_t qnNavigationMap_GetNumberOfVerts(const qnNavigationMap *pNavigationMap);
qnVector *qnNavigationMap_GetVerts(qnNavigationMap *pNavigationMap);
uint32_t qnNavigationMap_GetNumberOfCells(const qnNavigationMap *pNavigationMap);
qnNavigationCell *qnNavigationMap_GetCells(qnNavigationMap *pNavigationMap);
uint32_t *qnNavigationMap_GetPathTable(qnNavigationMap *pNavigationMap);
uint32_t qnNavigationMap_GetPathTableSize(const qnNavigationMap *pNavigationMap);       // bytes: (cells / 16 + 1) * cells * 4
uint32_t qnNavigationMap_GetPathTableEntry(const qnNavigationMap *pNavigationMap, uint32_t from, uint32_t to); // slot 0 .. 2, or 3 for no step
int32_t qnNavigationMap_GetNextCell(const qnNavigationMap *pNavigationMap, uint32_t from, uint32_t to);       // cell to step to, -1 for none
