// Navigation maps: the layout of the next-step table as tools write it, the
// steps read from it, array replacement and the pool of 16 maps.
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnnavigationmanager.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Pins down the navigation map interface by writing the next-step table by hand and reading it
// back through the accessors. An entry has 2 bits: a slot from 0 to 2 in the neighbour list of the
// `from` cell, or 3 for no step; GetNextCell turns the slot into a cell index, or -1. The fixture
// starts a memory pool of 1 MB and then the map pool inside it, and notes the blocks in use at
// that moment, so that the tests can measure what allocation and release leave behind against that
// number.
struct NavigationManagerTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(1 << 20));
        ASSERT_TRUE(qnNavigationManager_Init());
        poolBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }
    void TearDown() override
    {
        // The maps go first because their arrays live in the memory pool. The block count has to
        // be read between the two shutdowns: after the maps are released and while the memory
        // manager is still up.
        qnNavigationManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "navigation memory left at shutdown";
        qnMemoryManager_Shutdown();
    }

    uint32_t poolBlocks = 0;  // what the empty pool itself takes
};

// An entry sits in word from * (cells / 16 + 1) + to / 16, at bit 2 * (to % 16), as a word holds
// 16 entries. For 1000 cells a row has 62 + 1 = 63 words and the table 1000 * 63 * 4 = 252000
// bytes; goal 998 is in word 62 of its row, at bit 2 * 6 = 12. The extra word is there even when
// the count divides by 16, so a tool that rounds up instead would misplace the rows of a 16-cell
// map.
TEST_F(NavigationManagerTest, PathTableRowsHaveCellsOver16PlusOneWords)
{
    struct Case
    {
        const char *pWhy;
        uint32_t numberOfCells;
        uint32_t tableSize;
        // One entry, written into the raw table as a tool would, and where it lives.
        uint32_t from, to, word, shift;
    } cases[] = {
        {"15 cells: rows of 1 word", 15, 60, 1, 14, 1, 28},
        {"16 cells: rows of 2 words, the second never used", 16, 128, 1, 15, 2, 30},
        {"17 cells: goal 16 opens the second word", 17, 136, 2, 16, 5, 0},
        {"one cell", 1, 4, 0, 0, 0, 0},
        {"1000 cells: 63 words a row", 1000, 252000, 999, 998, 999 * 63 + 62, 12},
    };
    for (const Case &c : cases)
    {
        qnNavigationMap *pMap = qnNavigationMap_Create();
        ASSERT_NE(pMap, nullptr);
        ASSERT_NE(qnNavigationMap_AllocateCells(pMap, c.numberOfCells), nullptr) << c.pWhy;
        EXPECT_EQ(qnNavigationMap_GetPathTableSize(pMap), c.tableSize) << c.pWhy;

        // Every entry 3, but the one under test 1.
        uint32_t *pTable = qnNavigationMap_GetPathTable(pMap);
        std::memset(pTable, 0xFF, c.tableSize);
        // Clearing the upper bit turns the 3 into a 1. All pairs are then read, so a wrong row
        // length shows up as well as a wrong shift: the changed entry would appear at another
        // pair.
        pTable[c.word] &= ~(2u << c.shift);
        for (uint32_t from = 0; from < c.numberOfCells; ++from)
            for (uint32_t to = 0; to < c.numberOfCells; ++to)
                ASSERT_EQ(qnNavigationMap_GetPathTableEntry(pMap, from, to), (from == c.from && to == c.to) ? 1u : 3u)
                    << c.pWhy << ": from " << from << " to " << to;
        qnNavigationMap_Destroy(pMap);
    }
}

// A strip of three cells, 0 - 1 - 2, and cell 3 on its own:
//
//   cell 0: neighbours (1, -1, -1)   cell 1: (-1, 0, 2)   cell 2: (-1, -1, 1)
//
// Next-step slots, row by row (3 = itself or out of reach):
constexpr uint32_t kSlots[4][4] = {
    {3, 0, 0, 3},
    {1, 3, 2, 3},
    {2, 2, 3, 3},
    {3, 3, 3, 3},
};

// Builds the strip with its table filled in, or returns null if an allocation fails. AllocateCells
// makes the table along with the cells, so the table pointer is fetched after it. The caller
// destroys the map.
qnNavigationMap *MakeStrip()
{
    qnNavigationMap *pMap = qnNavigationMap_Create();
    qnNavigationCell *pCells = pMap ? qnNavigationMap_AllocateCells(pMap, 4) : nullptr;
    if (!pCells)
        return nullptr;
    const int32_t neighbours[4][3] = {{1, -1, -1}, {-1, 0, 2}, {-1, -1, 1}, {-1, -1, -1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        pCells[i] = {};
        pCells[i].index = i;
        std::memcpy(pCells[i].neighbours, neighbours[i], sizeof(neighbours[i]));
    }
    // 4 cells: one word per row, goal g at bits 2g and 2g + 1.
    uint32_t *pTable = qnNavigationMap_GetPathTable(pMap);
    for (uint32_t from = 0; from < 4; ++from)
    {
        // Entries are ORed in, which sets bits but cannot clear them, so the word has to start at
        // zero. Row 1 becomes 1 | 3 << 2 | 2 << 4 | 3 << 6 = 0xED.
        pTable[from] = 0;
        for (uint32_t to = 0; to < 4; ++to)
            pTable[from] |= kSlots[from][to] << (2 * to);
    }
    return pMap;
}

// From 0 to 2 the entry is 0, and slot 0 of cell 0 holds cell 1, so the step is 1. Asking again
// from 1 gives entry 2, which leads to cell 2. The result -1 stands both for having arrived and
// for a goal out of reach; a caller who must tell them apart has to compare the cells.
TEST_F(NavigationManagerTest, NextCellFollowsTheTable)
{
    qnNavigationMap *pMap = MakeStrip();
    ASSERT_NE(pMap, nullptr);
    struct Case
    {
        const char *pWhy;
        uint32_t from, to;
        int32_t next;
    } cases[] = {
        {"a cell for itself has no step", 1, 1, -1},
        {"to the far end, through the middle", 0, 2, 1},
        {"back the other way", 2, 0, 1},
        {"a direct neighbour", 1, 2, 2},
        {"the lone cell is out of reach", 0, 3, -1},
        {"nothing is reached from the lone cell", 3, 1, -1},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(qnNavigationMap_GetPathTableEntry(pMap, c.from, c.to), kSlots[c.from][c.to]) << c.pWhy;
        EXPECT_EQ(qnNavigationMap_GetNextCell(pMap, c.from, c.to), c.next) << c.pWhy;
    }

    // A table from a file may name a slot without a neighbour, or a
    // neighbour that is not a cell: neither is a step.
    qnNavigationMap_GetPathTable(pMap)[0] = 1u << 4;  // from 0 to 2 through slot 1, which is -1
    EXPECT_EQ(qnNavigationMap_GetNextCell(pMap, 0, 2), -1);
    // The map has cells 0 to 3, so 4 is the first index out of range. Row 0 still names slot 1 for
    // goal 2, which makes this the neighbour that gets read.
    qnNavigationMap_GetCells(pMap)[0].neighbours[1] = 4;
    EXPECT_EQ(qnNavigationMap_GetNextCell(pMap, 0, 2), -1);
    qnNavigationMap_Destroy(pMap);
}

// A new allocation takes the place of the old array. One that cannot be met still gives up the old
// array and leaves a null pointer and a zero count, so earlier data does not survive a failed
// call.
TEST_F(NavigationManagerTest, ArraysAreReplacedAndFailuresLeaveCountsAtZero)
{
    qnNavigationMap *pMap = qnNavigationMap_Create();
    ASSERT_NE(pMap, nullptr);
    EXPECT_STREQ(qnNavigationMap_GetName(pMap), "");
    qnNavigationMap_SetName(pMap, "CITY_0123456789_0123456789_0123456789");
    EXPECT_STREQ(qnNavigationMap_GetName(pMap), "CITY_0123456789_0123456789_0123") << "31 characters kept";

    qnVector *pVerts = qnNavigationMap_AllocateVerts(pMap, 6);
    ASSERT_NE(pVerts, nullptr);
    EXPECT_EQ(qnNavigationMap_GetVerts(pMap), pVerts);
    EXPECT_EQ(qnNavigationMap_GetNumberOfVerts(pMap), 6u);
    qnNavigationCell *pCells = qnNavigationMap_AllocateCells(pMap, 20);
    ASSERT_NE(pCells, nullptr);
    EXPECT_EQ(qnNavigationMap_GetCells(pMap), pCells);
    EXPECT_EQ(qnNavigationMap_GetNumberOfCells(pMap), 20u);
    const uint32_t usedBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    EXPECT_EQ(usedBlocks, poolBlocks + 3) << "vertices, cells and table";

    ASSERT_NE(qnNavigationMap_AllocateVerts(pMap, 9), nullptr);
    ASSERT_NE(qnNavigationMap_AllocateCells(pMap, 7), nullptr);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), usedBlocks) << "the old arrays were not freed";

    // 2048 cells need rows of 2048 / 16 + 1 = 129 words, a table of 2048 * 129 * 4 = 1056768
    // bytes, just above the 1048576 of the pool. At 12 bytes a vertex, 0x15555556 vertices take
    // 0x100000008 bytes; cut to 32 bits that is 8, which would fit.
    struct Case
    {
        const char *pWhy;
        uint32_t numberOfVerts, numberOfCells;
    } cases[] = {
        {"none", 0, 0},
        {"more than the memory pool holds", 1 << 20, 1 << 15},
        {"cells that fit with a table that does not: the cells go again", 1 << 20, 2048},
        {"sizes beyond 32 bits must not wrap to small arrays", 0x15555556, 0xFFFFFFFF},
    };
    for (const Case &c : cases)
    {
        // Small arrays come first so that the failing calls have something to release; without
        // them a leak of the old arrays would go unnoticed.
        ASSERT_NE(qnNavigationMap_AllocateVerts(pMap, 3), nullptr);
        ASSERT_NE(qnNavigationMap_AllocateCells(pMap, 3), nullptr);
        EXPECT_EQ(qnNavigationMap_AllocateVerts(pMap, c.numberOfVerts), nullptr) << c.pWhy;
        EXPECT_EQ(qnNavigationMap_AllocateCells(pMap, c.numberOfCells), nullptr) << c.pWhy;
        EXPECT_EQ(qnNavigationMap_GetNumberOfVerts(pMap), 0u) << c.pWhy << ": a count without vertices";
        EXPECT_EQ(qnNavigationMap_GetNumberOfCells(pMap), 0u) << c.pWhy << ": a count without cells";
        EXPECT_EQ(qnNavigationMap_GetVerts(pMap), nullptr) << c.pWhy;
        EXPECT_EQ(qnNavigationMap_GetCells(pMap), nullptr) << c.pWhy;
        EXPECT_EQ(qnNavigationMap_GetPathTable(pMap), nullptr) << c.pWhy;
        EXPECT_EQ(qnNavigationMap_GetPathTableSize(pMap), 0u) << c.pWhy;
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks) << c.pWhy << ": arrays left allocated";
    }
    qnNavigationMap_Destroy(pMap);
}

TEST_F(NavigationManagerTest, SixteenMapsAndDestroyAllMakesThePoolWhole)
{
    // The second round fills the pool again, which fails if the first one freed the arrays but
    // left a map record taken.
    for (int round = 0; round < 2; ++round)
    {
        for (int i = 0; i < qnNAVIGATIONMANAGER_MAX_MAPS; ++i)
        {
            qnNavigationMap *pMap = qnNavigationMap_Create();
            ASSERT_NE(pMap, nullptr) << "round " << round << ", map " << i;
            ASSERT_NE(qnNavigationMap_AllocateVerts(pMap, 3), nullptr);
            ASSERT_NE(qnNavigationMap_AllocateCells(pMap, 1), nullptr);
        }
        EXPECT_EQ(qnNavigationMap_Create(), nullptr) << "a 17th map";
        qnNavigationManager_DestroyAllNavigationMaps();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks) << "arrays left allocated";
    }
    // Left alive on purpose: shutdown must free it.
    ASSERT_NE(qnNavigationMap_AllocateCells(qnNavigationMap_Create(), 30), nullptr);
}

// EXPECT_DEATH runs the call in a child process and looks for the text in its error output, so the
// assertion has to print its condition. The parent process carries on unharmed, which is why the
// map made here is still alive and gets destroyed.
TEST_F(NavigationManagerTest, NullArgumentsAreAsserted)
{
    EXPECT_DEATH(qnNavigationMap_Destroy(nullptr), "pNavigationMap");
    EXPECT_DEATH(qnNavigationMap_GetPathTableSize(nullptr), "pNavigationMap");
    qnNavigationMap *pMap = qnNavigationMap_Create();
    ASSERT_NE(pMap, nullptr);
    EXPECT_DEATH(qnNavigationMap_SetName(pMap, nullptr), "pNavigationMap && pName");
    qnNavigationMap_Destroy(pMap);
}

} // namespace
