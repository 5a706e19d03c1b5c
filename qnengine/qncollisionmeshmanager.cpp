/*
 * Keeps collision meshes in a fixed-size pool and answers box and segment queries against them,
 * with an optional grid over x and z that lets a query skip distant triangles. Building the index
 * first plans the grid's shape and entry count, then makes one allocation and fills it. A query
 * turns its widened bounds into a stream of candidate indices in ascending order and runs the
 * exact triangle test on each. The pool lives in one module global, so the manager's Init has to
 * succeed before meshes are created. The grid is derived from the vertex and triangle arrays:
 * replacing or freeing either drops it, but editing them in place does not, so it must then be
 * built again.
 */
#include "qnengine/qncollisionmeshmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>

// Constants

// The grid is sized for about this many triangles a cell, its cells no narrower than the
// smallest size (whole units) and no more than the largest count along either axis.
#define COLLISIONGRID_TRIANGLES_PER_CELL 8
#define COLLISIONGRID_SMALLEST_CELL 4
#define COLLISIONGRID_MOST_CELLS 256
// A query whose bounds cover more cells than this walks the whole mesh instead.
#define COLLISIONGRID_MOST_QUERY_CELLS 16
// Bounds of queries are widened by this, so that a triangle the whole-unit box test may still
// count (it is good to a unit) is always among those looked at.
#define COLLISIONGRID_QUERY_MARGIN (qnFIXED_ONE + 4)

// Records

// Cells in rows along z, columns along x; a cell's list is its part of pEntries, from
// pCellStarts[cell] up to pCellStarts[cell + 1], triangle indices in ascending order.
struct qnCollisionGrid
{
    qnFixed minX, minZ;              // the corner of cell 0
    int64_t cellWidth, cellDepth;    // raw 16.16, at least 1; wider than 32,768 units in a wide level of few triangles
    uint32_t columns, rows;
    uint32_t numberOfEntries;
    uint32_t size;                   // bytes of the whole allocation
    uint32_t *pCellStarts;           // columns * rows + 1
    uint32_t *pEntries;
};

// The shape of a grid over some arrays, before anything is allocated.
struct qnCollisionGridLayout
{
    qnFixed minX, minZ;
    int64_t cellWidth, cellDepth;
    uint32_t columns, rows;
    // 64 bits, because each triangle may be counted in up to 256 * 256 cells; the sum is only
    // narrowed once the whole allocation is known to fit 32 bits.
    uint64_t numberOfEntries;
};

// The candidates of one query: the lists of the cells its bounds cover, merged in ascending
// order without repeats, or every triangle when the query covers too many cells.
struct qnCollisionCandidates
{
    // One read position for each non-empty cell, running up to the matching pEnd. The pointers
    // lead into the mesh's grid, so the index must stay in place while a query is under way.
    const uint32_t *pNext[COLLISIONGRID_MOST_QUERY_CELLS];
    const uint32_t *pEnd[COLLISIONGRID_MOST_QUERY_CELLS];
    uint32_t numberOfLists;
    bool bAll;
    uint32_t next, count;            // when walking every triangle
};

struct qnCollisionMeshManager
{
    // Null before Init and after Shutdown, which the manager's functions take to mean there is
    // nothing to destroy or count.
    qnFreeList *pCollisionMeshList;
};

// Module globals

static qnCollisionMeshManager g_collisionMeshManager;

// Internal functions

static void qnCollisionMeshManager_DestroyBlock(void *pBlock)
{
    // Gives the free list's walk a callback of the type it wants; the full destroy is used so that
    // a mesh's arrays and index go along with its record.
    qnCollisionMesh_Destroy((qnCollisionMesh *)pBlock);
}

// One array of count * elementSize bytes, or null when the size does not fit
// the allocator's 32 bits or the pool has no room.
static void *qnCollisionMeshManager_AllocateArray(uint32_t count, uint32_t elementSize)
{
    // Multiplied in 64 bits so that a large count can't wrap to a small size: 400,000,000 elements
    // of 12 bytes make 4,800,000,000, which is over the limit and gives null.
    uint64_t size = (uint64_t)count * elementSize;
    if (size > UINT32_MAX)
        return nullptr;
    return qnMALLOC((uint32_t)size);
}

template <typename T> static T qnCollisionGrid_Min(T a, T b)
{
    return a < b ? a : b;
}

template <typename T> static T qnCollisionGrid_Max(T a, T b)
{
    return a < b ? b : a;
}

// The x and z bounds of a triangle.
static void qnCollisionGrid_TriangleBounds(const qnVector *pVerts, const qnCollisionTriangle &triangle, qnFixed *pMinX,
                                           qnFixed *pMinZ, qnFixed *pMaxX, qnFixed *pMaxZ)
{
    // The vertex indices are used unchecked, so each must lie within the vertex array. Height is
    // left out because the grid divides only x and z.
    const qnVector &a = pVerts[triangle.vertIndices[0]];
    const qnVector &b = pVerts[triangle.vertIndices[1]];
    const qnVector &c = pVerts[triangle.vertIndices[2]];
    *pMinX = qnCollisionGrid_Min(a.x, qnCollisionGrid_Min(b.x, c.x));
    *pMaxX = qnCollisionGrid_Max(a.x, qnCollisionGrid_Max(b.x, c.x));
    *pMinZ = qnCollisionGrid_Min(a.z, qnCollisionGrid_Min(b.z, c.z));
    *pMaxZ = qnCollisionGrid_Max(a.z, qnCollisionGrid_Max(b.z, c.z));
}

// The cell a coordinate falls in; one beyond the grid falls in the nearest edge cell. It never
// decreases as the coordinate grows, so bounds that overlap fall in cell ranges that overlap.
static uint32_t qnCollisionGrid_Cell(int64_t value, int64_t origin, int64_t size, uint32_t count)
{
    // Also keeps the division below to positive differences. The count must be at least 1, or
    // count - 1 would wrap.
    if (value <= origin)
        return 0;
    int64_t cell = (value - origin) / size;
    return cell >= (int64_t)count ? count - 1 : (uint32_t)cell;
}

// The square root rounded down, found in integers one binary digit at a time from the top. For 10,
// the first bit that fits is 4, leaving 6 with root 4; then bit 1 fits as 6 >= 5, and the root
// becomes 2 + 1 = 3.
static uint32_t qnCollisionGrid_SquareRoot(uint64_t value)
{
    uint64_t root = 0;
    for (uint64_t bit = 1ull << 62; bit; bit >>= 2)
    {
        if (value >= root + bit)
        {
            value -= root + bit;
            root = (root >> 1) + bit;
        }
        else
        {
            root >>= 1;
        }
    }
    return (uint32_t)root;
}

// Gives the first and last column and row, both inclusive, that a triangle's bounds reach; the
// caller does the looping. Since the bounds are used and not the triangle's own outline, a slanted
// triangle is also listed in cells it doesn't touch. Planning and both passes of the build share
// this function, which is what keeps the planned entry count equal to the number of entries
// written.
static void qnCollisionGrid_ForEachTriangleCell(const qnCollisionGridLayout &layout, const qnVector *pVerts,
                                                const qnCollisionTriangle &triangle, uint32_t *pFirstColumn,
                                                uint32_t *pLastColumn, uint32_t *pFirstRow, uint32_t *pLastRow)
{
    qnFixed minX, minZ, maxX, maxZ;
    qnCollisionGrid_TriangleBounds(pVerts, triangle, &minX, &minZ, &maxX, &maxZ);
    *pFirstColumn = qnCollisionGrid_Cell(minX, layout.minX, layout.cellWidth, layout.columns);
    *pLastColumn = qnCollisionGrid_Cell(maxX, layout.minX, layout.cellWidth, layout.columns);
    *pFirstRow = qnCollisionGrid_Cell(minZ, layout.minZ, layout.cellDepth, layout.rows);
    *pLastRow = qnCollisionGrid_Cell(maxZ, layout.minZ, layout.cellDepth, layout.rows);
}

// The grid over the vertices' extent seen from above, and how many entries its cells hold.
static qnCollisionGridLayout qnCollisionGrid_Plan(const qnVector *pVerts, const qnCollisionTriangle *pTriangles,
                                                  uint32_t numberOfTriangles)
{
    // Zero columns stand for no grid, and qnCollisionGrid_Size turns that into a size of 0.
    qnCollisionGridLayout layout = {};
    if (!numberOfTriangles)
        return layout;
    // Started inside out, so that the first triangle sets all four limits. Vertices that no
    // triangle uses don't widen the extent.
    qnFixed minX = INT32_MAX, minZ = INT32_MAX, maxX = INT32_MIN, maxZ = INT32_MIN;
    for (uint32_t i = 0; i < numberOfTriangles; ++i)
    {
        qnFixed x0, z0, x1, z1;
        qnCollisionGrid_TriangleBounds(pVerts, pTriangles[i], &x0, &z0, &x1, &z1);
        minX = qnCollisionGrid_Min(minX, x0);
        minZ = qnCollisionGrid_Min(minZ, z0);
        maxX = qnCollisionGrid_Max(maxX, x1);
        maxZ = qnCollisionGrid_Max(maxZ, z1);
    }
    // Whole units from here: the cell's side for the wanted share of triangles a cell.
    const uint64_t width = (uint64_t)(((int64_t)maxX - minX) >> 16) + 1;
    // The subtraction is done in 64 bits because two coordinates of opposite sign can lie further
    // apart than 32 signed bits hold.
    const uint64_t depth = (uint64_t)(((int64_t)maxZ - minZ) >> 16) + 1;
    // The side of a square cell whose area holds the wanted share of triangles if they are spread
    // evenly. With 100 triangles over 200 by 100 units, 200 * 100 * 8 / 100 = 1600 and the side is
    // 40, which gives 5 columns and 3 rows.
    uint32_t side = qnCollisionGrid_SquareRoot(width * depth * COLLISIONGRID_TRIANGLES_PER_CELL / numberOfTriangles);
    // Also keeps the side from being 0 in the divisions below: 1000 triangles over 10 by 10 units
    // give 800 / 1000 = 0, so the side becomes 4.
    side = qnCollisionGrid_Max(side, (uint32_t)COLLISIONGRID_SMALLEST_CELL);
    // Rounded up so that a part cell at the far edge still counts. When the cap applies, as for
    // 2000 units at a side of 4 (500 cells cut to 256), the cells are made wider below instead of
    // leaving part of the extent out.
    layout.columns = (uint32_t)qnCollisionGrid_Min<uint64_t>((width + side - 1) / side, COLLISIONGRID_MOST_CELLS);
    layout.rows = (uint32_t)qnCollisionGrid_Min<uint64_t>((depth + side - 1) / side, COLLISIONGRID_MOST_CELLS);
    // Raw sizes that cover the extent exactly in that many cells.
    const int64_t rawWidth = (int64_t)maxX - minX + 1, rawDepth = (int64_t)maxZ - minZ + 1;
    // Rounded up so that the columns together are never narrower than the extent: a raw width of
    // 10 in 3 columns gives cells of 4, covering 12. The raw width counts both end values, so it
    // is at least 1 and so is the cell, even when every x is the same.
    layout.cellWidth = (rawWidth + layout.columns - 1) / layout.columns;
    layout.cellDepth = (rawDepth + layout.rows - 1) / layout.rows;
    layout.minX = minX;
    layout.minZ = minZ;
    // A second walk is needed because the cell ranges depend on the finished corner, sizes and
    // counts above.
    for (uint32_t i = 0; i < numberOfTriangles; ++i)
    {
        uint32_t c0, c1, r0, r1;
        qnCollisionGrid_ForEachTriangleCell(layout, pVerts, pTriangles[i], &c0, &c1, &r0, &r1);
        // A triangle takes one entry in each cell of its range, so one reaching over 2 columns and
        // 3 rows adds 6.
        layout.numberOfEntries += (uint64_t)(c1 - c0 + 1) * (r1 - r0 + 1);
    }
    return layout;
}

static uint64_t qnCollisionGrid_Size(const qnCollisionGridLayout &layout)
{
    if (!layout.columns)
        return 0;
    // The extra start marks the end of the last cell's list, so that pCellStarts[cell + 1] can be
    // read for any cell.
    return sizeof(qnCollisionGrid) + ((uint64_t)layout.columns * layout.rows + 1) * sizeof(uint32_t) +
           layout.numberOfEntries * sizeof(uint32_t);
}

// Starts the candidates of a query bounded by [minX, maxX] and [minZ, maxZ] (raw, already widened).
static void qnCollisionCandidates_Begin(const qnCollisionMesh *pMesh, int64_t minX, int64_t minZ, int64_t maxX,
                                        int64_t maxZ, qnCollisionCandidates *pCandidates)
{
    // Set up for the whole walk first, so that each early return below leaves a complete and
    // correct query that is merely slower.
    pCandidates->numberOfLists = 0;
    pCandidates->bAll = true;
    pCandidates->next = 0;
    pCandidates->count = pMesh->numberOfTriangles;
    const qnCollisionGrid *pGrid = pMesh->pGrid;
    // Bounds that are inside out would make c1 - c0 or r1 - r0 wrap below, so such a query walks
    // the whole mesh.
    if (!pGrid || maxX < minX || maxZ < minZ)
        return;
    const uint32_t c0 = qnCollisionGrid_Cell(minX, pGrid->minX, pGrid->cellWidth, pGrid->columns);
    const uint32_t c1 = qnCollisionGrid_Cell(maxX, pGrid->minX, pGrid->cellWidth, pGrid->columns);
    const uint32_t r0 = qnCollisionGrid_Cell(minZ, pGrid->minZ, pGrid->cellDepth, pGrid->rows);
    const uint32_t r1 = qnCollisionGrid_Cell(maxZ, pGrid->minZ, pGrid->cellDepth, pGrid->rows);
    // This limit is also what keeps the lists within the fixed arrays of qnCollisionCandidates,
    // since a cell adds at most one.
    if ((uint64_t)(c1 - c0 + 1) * (r1 - r0 + 1) > COLLISIONGRID_MOST_QUERY_CELLS)
        return;
    pCandidates->bAll = false;
    for (uint32_t row = r0; row <= r1; ++row)
    {
        for (uint32_t column = c0; column <= c1; ++column)
        {
            const uint32_t cell = row * pGrid->columns + column;
            const uint32_t *pFirst = pGrid->pEntries + pGrid->pCellStarts[cell];
            const uint32_t *pLast = pGrid->pEntries + pGrid->pCellStarts[cell + 1];
            // Empty cells are left out so that Next has fewer lists to compare at each step.
            if (pFirst == pLast)
                continue;
            pCandidates->pNext[pCandidates->numberOfLists] = pFirst;
            pCandidates->pEnd[pCandidates->numberOfLists] = pLast;
            pCandidates->numberOfLists += 1;
        }
    }
}

// The next candidate in mesh order; false when there are no more.
static bool qnCollisionCandidates_Next(qnCollisionCandidates *pCandidates, uint32_t *pIndex)
{
    if (pCandidates->bAll)
    {
        if (pCandidates->next >= pCandidates->count)
            return false;
        *pIndex = pCandidates->next++;
        return true;
    }
    // A merge by looking at the head of each list; with at most 16 lists a plain scan is enough.
    // Lists {3, 7} and {3, 5} give 3 and both move on, then 5, then 7. This relies on each list
    // being in ascending order, as BuildIndex writes it.
    uint32_t lowest = UINT32_MAX;
    bool bAny = false;
    for (uint32_t i = 0; i < pCandidates->numberOfLists; ++i)
    {
        if (pCandidates->pNext[i] != pCandidates->pEnd[i] && (!bAny || *pCandidates->pNext[i] < lowest))
        {
            lowest = *pCandidates->pNext[i];
            bAny = true;
        }
    }
    // Exhaustion is told by the flag and not by the value of lowest, so no triangle index has to
    // be set aside as a marker.
    if (!bAny)
        return false;
    // A triangle listed in several cells is given once.
    for (uint32_t i = 0; i < pCandidates->numberOfLists; ++i)
    {
        if (pCandidates->pNext[i] != pCandidates->pEnd[i] && *pCandidates->pNext[i] == lowest)
            pCandidates->pNext[i] += 1;
    }
    *pIndex = lowest;
    return true;
}

// Operations: manager

bool qnCollisionMeshManager_Init(void)
{
    std::memset(&g_collisionMeshManager, 0, sizeof(g_collisionMeshManager));
    g_collisionMeshManager.pCollisionMeshList = qnFreeList_Create(sizeof(qnCollisionMesh), qnCOLLISIONMESH_POOL_SIZE);
    return g_collisionMeshManager.pCollisionMeshList != nullptr;
}

void qnCollisionMeshManager_Shutdown(void)
{
    if (!g_collisionMeshManager.pCollisionMeshList)
        return;
    // The meshes go before the pool, because destroying one returns its record to the list that is
    // freed next.
    qnCollisionMeshManager_DestroyAllCollisionMeshes();
    qnFreeList_Destroy(g_collisionMeshManager.pCollisionMeshList);
    // Makes a second Shutdown do nothing.
    g_collisionMeshManager.pCollisionMeshList = nullptr;
}

void qnCollisionMeshManager_DestroyAllCollisionMeshes(void)
{
    qnFreeList *pList = g_collisionMeshManager.pCollisionMeshList;
    if (!pList)
        return;
    // Each mesh is destroyed before the reset because the reset is given only the list, while the
    // pointers to the arrays and the index are held in the records.
    qnFreeList_ForEachAllocated(pList, qnCollisionMeshManager_DestroyBlock);
    qnFreeList_Reset(pList);
}

uint32_t qnCollisionMeshManager_GetNumberOfFreeMeshes(void)
{
    qnFreeList *pList = g_collisionMeshManager.pCollisionMeshList;
    return pList ? qnFreeList_GetNumberOfFreeBlocks(pList) : 0;
}

// Operations: meshes

qnCollisionMesh *qnCollisionMesh_Create(void)
{
    qnCollisionMesh *pCollisionMesh = (qnCollisionMesh *)qnFreeList_Allocate(g_collisionMeshManager.pCollisionMeshList);
    if (!pCollisionMesh)
        return nullptr;
    // The clearing matters beyond tidiness: the Free functions release any pointer that isn't
    // null, and the Allocate functions call them first, so leftover bytes in a record would be
    // taken for live arrays.
    std::memset(pCollisionMesh, 0, sizeof(*pCollisionMesh));
    return pCollisionMesh;
}

void qnCollisionMesh_Destroy(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    // What the mesh owns is released before its record, since the record holds the only pointers
    // the mesh keeps to it.
    qnCollisionMesh_FreeIndex(pCollisionMesh);
    qnCollisionMesh_FreeVerts(pCollisionMesh);
    qnCollisionMesh_FreeTriangles(pCollisionMesh);
    qnFreeList_Free(g_collisionMeshManager.pCollisionMeshList, pCollisionMesh);
}

qnVector *qnCollisionMesh_AllocateVerts(qnCollisionMesh *pCollisionMesh, uint32_t numberOfVerts)
{
    qnASSERT(pCollisionMesh && numberOfVerts);
    // The old array and the index go before the new request, which makes room in the pool but
    // means a failed allocation leaves the mesh with no vertices. Pointers from an earlier
    // GetVerts are no longer valid after this.
    qnCollisionMesh_FreeVerts(pCollisionMesh);
    pCollisionMesh->pVerts = (qnVector *)qnCollisionMeshManager_AllocateArray(numberOfVerts, sizeof(qnVector));
    if (pCollisionMesh->pVerts)
        pCollisionMesh->numberOfVerts = numberOfVerts;
    return pCollisionMesh->pVerts;
}

qnCollisionTriangle *qnCollisionMesh_AllocateTriangles(qnCollisionMesh *pCollisionMesh, uint32_t numberOfTriangles)
{
    qnASSERT(pCollisionMesh && numberOfTriangles);
    // As for vertices, the old array is gone even if the new one can't be had. Pointers stored by
    // GatherTriangles lead into that array and end with it.
    qnCollisionMesh_FreeTriangles(pCollisionMesh);
    pCollisionMesh->pTriangles =
        (qnCollisionTriangle *)qnCollisionMeshManager_AllocateArray(numberOfTriangles, sizeof(qnCollisionTriangle));
    if (pCollisionMesh->pTriangles)
        pCollisionMesh->numberOfTriangles = numberOfTriangles;
    return pCollisionMesh->pTriangles;
}

void qnCollisionMesh_FreeVerts(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    // The grid's cells were worked out from these positions, so it can't outlive them.
    qnCollisionMesh_FreeIndex(pCollisionMesh);
    if (pCollisionMesh->pVerts)
        qnFREE(pCollisionMesh->pVerts);
    pCollisionMesh->pVerts = nullptr;
    pCollisionMesh->numberOfVerts = 0;
}

void qnCollisionMesh_FreeTriangles(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    // The grid's entries are indices into this array; left in place, they would lead a query to
    // triangles that no longer exist.
    qnCollisionMesh_FreeIndex(pCollisionMesh);
    if (pCollisionMesh->pTriangles)
        qnFREE(pCollisionMesh->pTriangles);
    pCollisionMesh->pTriangles = nullptr;
    pCollisionMesh->numberOfTriangles = 0;
}

void qnCollisionMesh_SetName(qnCollisionMesh *pCollisionMesh, const char *pName)
{
    qnASSERT(pCollisionMesh && pName);
    std::strncpy(pCollisionMesh->name, pName, qnNAME_LENGTH - 1);
    // strncpy writes no terminator when the name fills all the bytes it is given, so the last byte
    // is set here.
    pCollisionMesh->name[qnNAME_LENGTH - 1] = '\0';
}

const char *qnCollisionMesh_GetName(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->name;
}

uint32_t qnCollisionMesh_GetNumberOfVerts(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->numberOfVerts;
}

qnVector *qnCollisionMesh_GetVerts(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->pVerts;
}

uint32_t qnCollisionMesh_GetNumberOfTriangles(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->numberOfTriangles;
}

qnCollisionTriangle *qnCollisionMesh_GetTriangles(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->pTriangles;
}

bool qnCollisionMesh_BuildIndex(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    // Dropped first, so that each early return below leaves the mesh without an index and queries
    // fall back to the whole walk.
    qnCollisionMesh_FreeIndex(pCollisionMesh);
    const qnCollisionGridLayout layout =
        qnCollisionGrid_Plan(pCollisionMesh->pVerts, pCollisionMesh->pTriangles, pCollisionMesh->numberOfTriangles);
    const uint64_t size = qnCollisionGrid_Size(layout);
    // A size of 0 means the mesh has no triangles, so false isn't always a shortage of memory. The
    // upper limit also proves that the entry count fits the 32-bit field it is stored in below.
    if (!size || size > UINT32_MAX)
        return false;
    uint8_t *pBlock = (uint8_t *)qnMALLOC((uint32_t)size);
    if (!pBlock)
        return false;
    qnCollisionGrid *pGrid = (qnCollisionGrid *)pBlock;
    const uint32_t numberOfCells = layout.columns * layout.rows;
    pGrid->minX = layout.minX;
    pGrid->minZ = layout.minZ;
    pGrid->cellWidth = layout.cellWidth;
    pGrid->cellDepth = layout.cellDepth;
    pGrid->columns = layout.columns;
    pGrid->rows = layout.rows;
    pGrid->numberOfEntries = (uint32_t)layout.numberOfEntries;
    pGrid->size = (uint32_t)size;
    // The starts and then the entries follow the header in the same block, so freeing pGrid
    // releases all three.
    pGrid->pCellStarts = (uint32_t *)(pBlock + sizeof(qnCollisionGrid));
    pGrid->pEntries = pGrid->pCellStarts + numberOfCells + 1;

    // Count each cell's triangles, turn the counts into starts, then fill in mesh order (each
    // cell's start moving up to its end), and move the starts back.
    uint32_t *pStarts = pGrid->pCellStarts;
    // The counts of the first pass are built up from zero, including the extra last start.
    std::memset(pStarts, 0, (numberOfCells + 1) * sizeof(uint32_t));
    const qnVector *pVerts = pCollisionMesh->pVerts;
    // Pass 0 counts into the slot after each cell, so that the running sum turns slot n into the
    // start of cell n. Pass 1 uses those starts as write positions. For cells holding 2, 0 and 3
    // triangles the starts go from 0, 2, 0, 3 to 0, 2, 2, 5, and after filling they stand at 2, 2,
    // 5, 5.
    for (int pass = 0; pass < 2; ++pass)
    {
        // Walking triangles in ascending order in the second pass is what sorts each cell's list,
        // which the merge in qnCollisionCandidates_Next depends on.
        for (uint32_t i = 0; i < pCollisionMesh->numberOfTriangles; ++i)
        {
            uint32_t c0, c1, r0, r1;
            qnCollisionGrid_ForEachTriangleCell(layout, pVerts, pCollisionMesh->pTriangles[i], &c0, &c1, &r0, &r1);
            for (uint32_t row = r0; row <= r1; ++row)
            {
                for (uint32_t column = c0; column <= c1; ++column)
                {
                    const uint32_t cell = row * layout.columns + column;
                    if (pass == 0)
                        pStarts[cell + 1] += 1;
                    else
                        pGrid->pEntries[pStarts[cell]++] = i;
                }
            }
        }
        if (pass == 0)
        {
            for (uint32_t cell = 0; cell < numberOfCells; ++cell)
                pStarts[cell + 1] += pStarts[cell];
        }
    }
    // After filling, each slot holds its cell's end, which is the next cell's start, so all move
    // up one place: 2, 2, 5, 5 becomes 0, 2, 2, 5 again. It runs from the top down so that each
    // value is read before it is overwritten.
    for (uint32_t cell = numberOfCells; cell > 0; --cell)
        pStarts[cell] = pStarts[cell - 1];
    pStarts[0] = 0;
    // Attached only once it is complete, so queries never see a half-filled grid.
    pCollisionMesh->pGrid = pGrid;
    return true;
}

void qnCollisionMesh_FreeIndex(qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    if (pCollisionMesh->pGrid)
        qnFREE(pCollisionMesh->pGrid);
    // Cleared so that a repeated call does nothing and queries go back to walking every triangle.
    pCollisionMesh->pGrid = nullptr;
}

bool qnCollisionMesh_HasIndex(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->pGrid != nullptr;
}

uint32_t qnCollisionMesh_GetIndexSize(const qnCollisionMesh *pCollisionMesh)
{
    qnASSERT(pCollisionMesh);
    return pCollisionMesh->pGrid ? pCollisionMesh->pGrid->size : 0;
}

uint32_t qnCollisionMesh_GetIndexSizeFor(const qnVector *pVerts, const qnCollisionTriangle *pTriangles,
                                         uint32_t numberOfTriangles)
{
    qnASSERT(numberOfTriangles == 0 || (pVerts && pTriangles));
    // Runs the same planning as BuildIndex but allocates nothing, so the answer matches the size
    // of an index built over the same arrays. No triangles give 0.
    const uint64_t size = qnCollisionGrid_Size(qnCollisionGrid_Plan(pVerts, pTriangles, numberOfTriangles));
    // Held at the largest 32-bit value instead of wrapping to a small, misleading size; BuildIndex
    // refuses anything beyond that value.
    return size > UINT32_MAX ? UINT32_MAX : (uint32_t)size;
}

uint32_t qnCollisionMesh_GatherTriangles(const qnCollisionMesh *pCollisionMesh, const qnBBox *pBox,
                                         const qnCollisionTriangle **ppTriangles, uint32_t maxTriangles)
{
    qnASSERT(pCollisionMesh && pBox && (ppTriangles || maxTriangles == 0));
    const qnCollisionTriangle *pTriangles = pCollisionMesh->pTriangles;
    const qnVector *pVerts = pCollisionMesh->pVerts;
    qnCollisionCandidates candidates;
    // Widened in 64 bits, since a corner near the end of the 32-bit range would otherwise wrap
    // round to the other side.
    qnCollisionCandidates_Begin(pCollisionMesh, (int64_t)pBox->min.x - COLLISIONGRID_QUERY_MARGIN,
                                (int64_t)pBox->min.z - COLLISIONGRID_QUERY_MARGIN,
                                (int64_t)pBox->max.x + COLLISIONGRID_QUERY_MARGIN,
                                (int64_t)pBox->max.z + COLLISIONGRID_QUERY_MARGIN, &candidates);
    uint32_t count = 0;
    uint32_t i;
    // The count is checked first, so nothing is stored past maxTriangles. A return equal to
    // maxTriangles doesn't tell whether more triangles meet the box.
    while (count < maxTriangles && qnCollisionCandidates_Next(&candidates, &i))
    {
        if (qnCollision_TriangleIntersectsBBox(pBox, &pTriangles[i], pVerts))
            ppTriangles[count++] = &pTriangles[i];
    }
    return count;
}

bool qnCollisionMesh_CastSegment(const qnCollisionMesh *pCollisionMesh, const qnVector *pStart, const qnVector *pEnd,
                                 qnCollisionCast *pHit)
{
    qnASSERT(pCollisionMesh && pStart && pEnd);
    const qnCollisionTriangle *pTriangles = pCollisionMesh->pTriangles;
    const qnVector *pVerts = pCollisionMesh->pVerts;
    bool bHit = false;
    qnFixed nearest = qnFIXED_ONE;
    uint32_t nearestIndex = 0;
    // Only a triangle whose bounds meet the segment's can be crossed.
    qnCollisionCandidates candidates;
    // The smaller and larger ends are picked on each axis, so the segment may run in any
    // direction. The bounds are a rectangle, so a long slanted segment can cover more cells than
    // the query limit and walk the whole mesh.
    qnCollisionCandidates_Begin(pCollisionMesh, (int64_t)qnCollisionGrid_Min(pStart->x, pEnd->x) - COLLISIONGRID_QUERY_MARGIN,
                                (int64_t)qnCollisionGrid_Min(pStart->z, pEnd->z) - COLLISIONGRID_QUERY_MARGIN,
                                (int64_t)qnCollisionGrid_Max(pStart->x, pEnd->x) + COLLISIONGRID_QUERY_MARGIN,
                                (int64_t)qnCollisionGrid_Max(pStart->z, pEnd->z) + COLLISIONGRID_QUERY_MARGIN, &candidates);
    uint32_t i;
    while (qnCollisionCandidates_Next(&candidates, &i))
    {
        qnFixed fraction;
        // The first hit is taken whatever its fraction, so one exactly at the end of the segment
        // (1.0) still counts although nearest starts there. After that only a strictly smaller
        // fraction wins, so of equal hits the one earliest in mesh order is kept, with or without
        // the index.
        if (qnCollision_SegmentIntersectsTriangle(pStart, pEnd, &pTriangles[i], pVerts, &fraction) &&
            (!bHit || fraction < nearest))
        {
            bHit = true;
            nearest = fraction;
            nearestIndex = i;
        }
    }
    // Without a hit, *pHit is left as it was, so the caller must look at the return value first.
    if (bHit && pHit)
    {
        const qnCollisionTriangle &triangle = pTriangles[nearestIndex];
        pHit->fraction = nearest;
        // The start plus that share of the way to the end: from x = 0 to x = 10 with a fraction of
        // 0.5, the point has x = 5.
        pHit->point = qnVector_Add(*pStart, qnVector_Scale(qnVector_Sub(*pEnd, *pStart), nearest));
        // The start lies behind the triangle's plane when its distance along the normal is less
        // than the plane's own; the normal is then reversed to face the start.
        const bool bBehind = qnVector_Dot(triangle.normal, *pStart) < triangle.distance;
        pHit->normal = bBehind ? qnVector_Make(-triangle.normal.x, -triangle.normal.y, -triangle.normal.z) : triangle.normal;
        pHit->triangleIndex = nearestIndex;
    }
    return bHit;
}
