// Navigation maps for levels: triangular cells over the walkable ground, their neighbours across
// shared edges, centre-to-centre step costs, and the next-step table the engine reads
// (qnengine/qnnavigationmanager.h).
//
// The table's entry for (from, to) is defined by a depth-first search over every path that visits
// no cell twice, trying neighbour slots 0, 1, 2 in turn: the first slot of the first path found
// that is strictly cheaper than all found before it. Paths ending at `to` are found in the
// lexicographic order of their slot sequences, so that is the first slot of the lexicographically
// smallest slot sequence among the cheapest paths. With every cost positive a cheapest path never
// repeats a cell, and a first step through slot i starts one exactly when costs[i] + d(neighbour)
// = d(from), d being the cheapest cost to `to`; so one Dijkstra search per goal gives the whole
// column, in O(n^2 log n) instead of the search's exponential time. Costs are therefore made at
// least 1 (raw 16.16), and a cost of 2^32 - 1 or more counts as out of reach, as in the search.
#pragma once

#include "tools/leveldesc.h"
#include "tools/levelgeometry.h"

#include "qnengine/qnnavigationmanager.h"

#include <vector>

struct LevelNavMap
{
    std::vector<qnVector> verts;
    std::vector<qnNavigationCell> cells;
    std::vector<uint32_t> pathTable;   // LevelNav_RowWords(cells) words per cell
};

uint32_t LevelNav_RowWords(uint32_t numberOfCells);                                 // numberOfCells / 16 + 1
uint32_t LevelNav_GetEntry(const LevelNavMap &map, uint32_t from, uint32_t to);    // 0 .. 2, or 3 for no step
// Sets index, centres, neighbours across shared edges (corners i and i + 1) and costs.
void LevelNav_LinkCells(LevelNavMap *pMap);
// Fills the path table from the cells' neighbours and costs.
void LevelNav_ComputePathTable(LevelNavMap *pMap);
// Cells over the walkable horizontal faces: a grid of `cell` units, two triangles per square whose
// centre lies on a walkable face and under no shape standing on it. False with a message when the
// map would pass the 16-bit limits of the file or hold no cell.
bool LevelNav_Build(const LevelDesc &desc, const std::vector<LevelFace> &faces, LevelNavMap *pMap, LevelDiag *pDiag);
