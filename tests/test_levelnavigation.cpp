// Navigation maps of the level builder: cells over the walkable ground, and the next-step table
// computed by shortest paths, proved against the exhaustive depth-first search that defines it.
#include "tools/leveldesc.h"
#include "tools/levelgeometry.h"
#include "tools/levelnavigation.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace
{
// The definition itself: every path from `from` that repeats no cell, neighbour slots tried in the
// order 0, 1, 2; for each goal, the first slot of the first path strictly cheaper than all before,
// starting from the largest 32-bit value. One search from `from` enumerates the paths to every goal
// in the same order as a search per goal would.
struct Exhaustive
{
    const LevelNavMap *pMap;
    std::vector<bool> visited;
    std::vector<uint64_t> best;
    std::vector<uint32_t> slot;

    void Search(uint32_t cell, uint64_t cost, uint32_t firstSlot, int depth)
    {
        if (depth > 0 && cost < best[cell])
        {
            best[cell] = cost;
            slot[cell] = firstSlot;
        }
        const qnNavigationCell &c = pMap->cells[cell];
        for (uint32_t i = 0; i < 3; ++i)
        {
            int32_t next = c.neighbours[i];
            if (next < 0 || visited[(size_t)next])
                continue;
            visited[(size_t)next] = true;
            Search((uint32_t)next, cost + (uint32_t)c.costs[i], depth == 0 ? i : firstSlot, depth + 1);
            visited[(size_t)next] = false;
        }
    }

    void Entries(uint32_t from, std::vector<uint32_t> *pEntries)
    {
        size_t n = pMap->cells.size();
        visited.assign(n, false);
        best.assign(n, 0xFFFFFFFFu);
        slot.assign(n, 3);
        visited[from] = true;
        Search(from, 0, 3, 0);
        *pEntries = slot;
        (*pEntries)[from] = 3;
    }
};

// A grid of squares, each split into two triangles along a random diagonal, corners jittered so
// that costs differ, some squares left out (holes and separate islands). With bTies the costs are
// replaced by small whole numbers, so that many paths cost the same and the order decides.
LevelNavMap RandomMap(std::mt19937 *pRandom, int columns, int rows, bool bTies)
{
    LevelNavMap map;
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    for (int j = 0; j <= rows; ++j)
    {
        for (int i = 0; i <= columns; ++i)
            map.verts.push_back(LevelGeom_ToFixedVector({i * 2.0 + jitter(*pRandom), 0, j * 2.0 + jitter(*pRandom)}));
    }
    auto vert = [&](int i, int j) { return (uint32_t)(j * (columns + 1) + i); };
    for (int j = 0; j < rows; ++j)
    {
        for (int i = 0; i < columns; ++i)
        {
            if ((*pRandom)() % 6 == 0)
                continue;
            qnNavigationCell a = {}, b = {};
            if ((*pRandom)() % 2)
            {
                uint32_t first[3] = {vert(i, j), vert(i + 1, j), vert(i + 1, j + 1)};
                uint32_t second[3] = {vert(i, j), vert(i + 1, j + 1), vert(i, j + 1)};
                std::copy(first, first + 3, a.vertIndices);
                std::copy(second, second + 3, b.vertIndices);
            }
            else
            {
                uint32_t first[3] = {vert(i + 1, j), vert(i + 1, j + 1), vert(i, j + 1)};
                uint32_t second[3] = {vert(i, j + 1), vert(i, j), vert(i + 1, j)};
                std::copy(first, first + 3, a.vertIndices);
                std::copy(second, second + 3, b.vertIndices);
            }
            map.cells.push_back(a);
            map.cells.push_back(b);
        }
    }
    LevelNav_LinkCells(&map);
    if (bTies)
    {
        for (qnNavigationCell &cell : map.cells)
        {
            for (int i = 0; i < 3; ++i)
                cell.costs[i] = 1 + (qnFixed)((*pRandom)() % 3);
        }
    }
    return map;
}
} // namespace

TEST(LevelNavigation, TableMatchesTheExhaustiveSearchOnSmallMaps)
{
    std::mt19937 random(20240611);
    int maps = 0, pairs = 0, reached = 0;
    for (int round = 0; round < 160; ++round)
    {
        int columns = 1 + (int)(random() % 4), rows = 1 + (int)(random() % 3);
        LevelNavMap map = RandomMap(&random, columns, rows, round % 2 == 1);
        if (map.cells.empty())
            continue;
        ++maps;
        LevelNav_ComputePathTable(&map);
        uint32_t n = (uint32_t)map.cells.size();
        ASSERT_EQ(map.pathTable.size(), (size_t)LevelNav_RowWords(n) * n);
        Exhaustive search{&map};
        for (uint32_t from = 0; from < n; ++from)
        {
            std::vector<uint32_t> expected;
            search.Entries(from, &expected);
            for (uint32_t to = 0; to < n; ++to)
            {
                ++pairs;
                reached += expected[to] != 3;
                ASSERT_EQ(LevelNav_GetEntry(map, from, to), expected[to])
                    << "round " << round << ", " << n << " cells, from " << from << " to " << to
                    << (round % 2 ? " (whole-number costs, many ties)" : "");
            }
        }
    }
    EXPECT_GT(maps, 100);
    EXPECT_GT(reached, pairs / 2) << "most pairs should be connected for the test to mean much";
}

TEST(LevelNavigation, TiesGoToTheLowestSlotOfTheFirstCheapestPathAndTheLayoutIsTheEngines)
{
    // A ring of four cells: 0 reaches 2 through 1 (slot 0, costs 5 + 1) or through 3 (slot 1, 1 + 5).
    LevelNavMap map;
    map.cells.resize(17);
    auto link = [&](uint32_t a, int slot, uint32_t b, qnFixed cost) {
        map.cells[a].neighbours[slot] = (int32_t)b;
        map.cells[a].costs[slot] = cost;
    };
    for (qnNavigationCell &cell : map.cells)
        cell.neighbours[0] = cell.neighbours[1] = cell.neighbours[2] = -1;
    link(0, 0, 1, 5);
    link(1, 0, 2, 1);
    link(0, 1, 3, 1);
    link(3, 0, 2, 5);
    link(2, 2, 0, 1);
    LevelNav_ComputePathTable(&map);
    EXPECT_EQ(LevelNav_RowWords(17), 2u) << "17 cells: rows of 17 / 16 + 1 words";
    EXPECT_EQ(LevelNav_RowWords(15), 1u);
    EXPECT_EQ(LevelNav_GetEntry(map, 0, 2), 0u) << "equal costs: the path through slot 0 is found first";
    EXPECT_EQ(LevelNav_GetEntry(map, 0, 3), 1u);
    EXPECT_EQ(LevelNav_GetEntry(map, 1, 3), 0u) << "1 -> 2 -> 0 -> 3";
    EXPECT_EQ(LevelNav_GetEntry(map, 2, 2), 3u) << "a cell for itself";
    EXPECT_EQ(LevelNav_GetEntry(map, 0, 16), 3u) << "a cell out of reach";
    EXPECT_EQ(LevelNav_GetEntry(map, 16, 0), 3u) << "a cell without neighbours";
    // The engine's bit layout: word from * rowWords + to / 16, bits 2 * (to % 16).
    EXPECT_EQ((map.pathTable[0 * 2 + 0] >> (2 * 3)) & 3u, 1u);
    EXPECT_EQ(map.pathTable[0 * 2 + 1] & 3u, 3u) << "goal 16 lives in the row's second word";
}

TEST(LevelNavigation, CellsCoverTheWalkableGroundAroundWhatStandsOnIt)
{
    const char *pText = R"(
scene = 'levels\n\n.qns'
[world]
name = "N"
[navigation]
cell = 2.0
[[floor]]
min = [0, 0]
max = [12, 8]
walkable = true
[[block]]
min = [4, 0, 2]
max = [8, 3, 6]
)";
    LevelDesc desc;
    LevelDiag diag;
    ASSERT_TRUE(LevelDesc_Parse(pText, "nav.toml", &desc, &diag)) << LevelDiag_Text(diag);
    std::vector<LevelFace> faces;
    for (const LevelShape &shape : desc.shapes)
        LevelGeom_ShapeFaces(shape, false, &faces);
    LevelNavMap map;
    ASSERT_TRUE(LevelNav_Build(desc, faces, &map, &diag)) << LevelDiag_Text(diag);
    EXPECT_EQ(map.cells.size(), (size_t)2 * (6 * 4 - 2 * 2)) << "two triangles per open square";
    for (const qnNavigationCell &cell : map.cells)
    {
        double x = cell.centre.x / 65536.0, z = cell.centre.z / 65536.0;
        EXPECT_FALSE(x > 4 && x < 8 && z > 2 && z < 6) << "a cell under the block";
        for (int i = 0; i < 3; ++i)
        {
            if (cell.neighbours[i] < 0)
                continue;
            EXPECT_GT(cell.costs[i], 0);
            const qnNavigationCell &other = map.cells[(size_t)cell.neighbours[i]];
            bool bBack = false;
            for (int k = 0; k < 3; ++k)
                bBack = bBack || other.neighbours[k] == (int32_t)cell.index;
            EXPECT_TRUE(bBack) << "neighbours across a shared edge know each other";
        }
    }
    // Around the block: from one side to the other the first step exists for every pair.
    for (uint32_t from = 0; from < map.cells.size(); ++from)
    {
        for (uint32_t to = 0; to < map.cells.size(); ++to)
            EXPECT_EQ(LevelNav_GetEntry(map, from, to) == 3, from == to) << from << " to " << to;
    }
}
