// Building navigation maps and their next-step tables.
#include "tools/levelnavigation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <queue>
#include <utility>

// Constants

static constexpr uint64_t kUnreached = 0xFFFFFFFFu;   // the search's starting best: never improved on
// Measured from the ground under a square's centre: a kerb 0.3 high leaves the square open, a box
// 0.5 high closes it.
static constexpr double kStandingClearance = 0.4;     // a shape rising more than this above the ground blocks it
static constexpr double kHeadroom = 1.8;              // shapes entirely above this leave the ground free
// With 2000 cells a row takes 126 words, so the table is 2000 x 126 x 4 = 1,008,000 bytes. Each
// open square makes two cells, so the limit is reached at 1000 open squares.
static constexpr uint32_t kMaxCells = 2000;           // the table grows with the square of the cells: 1 MB here
static constexpr double kMaxSquares = 1000000;        // of the grid over the walkable ground, each looked at

// Internal functions

static void SetEntry(LevelNavMap *pMap, uint32_t from, uint32_t to, uint32_t slot)
{
    uint32_t rowWords = LevelNav_RowWords((uint32_t)pMap->cells.size());
    uint32_t &word = pMap->pathTable[from * rowWords + to / 16];
    uint32_t shift = 2 * (to % 16);
    word = (word & ~(3u << shift)) | (slot << shift);
}

// Highest walkable horizontal face over (x, z); false when there is none.
static bool GroundAt(const std::vector<const LevelFace *> &walkable, double x, double z, double *pHeight)
{
    bool bFound = false;
    for (const LevelFace *pFace : walkable)
    {
        double xMin = 1e300, xMax = -1e300, zMin = 1e300, zMax = -1e300;
        for (const LevelVec3 &p : pFace->verts)
        {
            xMin = std::min(xMin, p.x);
            xMax = std::max(xMax, p.x);
            zMin = std::min(zMin, p.z);
            zMax = std::max(zMax, p.z);
        }
        // Walkable faces are rectangles (floors and tops of blocks), so their box is their area.
        if (x >= xMin && x <= xMax && z >= zMin && z <= zMax)
        {
            // One vertex is enough for the height because the faces are level.
            double y = pFace->verts[0].y;
            if (!bFound || y > *pHeight)
                *pHeight = y;
            bFound = true;
        }
    }
    return bFound;
}

// Tells whether a colliding shape is in the way of someone standing at this point. The test is
// made at the single point given, with no allowance for body width, so a shape that covers part of
// a square but not its centre does not close it.
static bool Blocked(const LevelDesc &desc, double x, double z, double ground)
{
    for (const LevelShape &shape : desc.shapes)
    {
        // Floors never block, and neither does the block being stood on, as its top is no higher
        // than the ground height passed in.
        if (!shape.bCollide || shape.kind == LevelShape_Floor)
            continue;
        double xMin = shape.min.x, xMax = shape.max.x, zMin = shape.min.z, zMax = shape.max.z;
        double yMin = shape.min.y, yMax = shape.max.y;
        // A prism is described by centre, radius and height, and is tested as the square around
        // its circle, so points near that square's corners count as blocked too.
        if (shape.kind == LevelShape_Prism)
        {
            xMin = shape.centre.x - shape.radius;
            xMax = shape.centre.x + shape.radius;
            zMin = shape.centre.z - shape.radius;
            zMax = shape.centre.z + shape.radius;
            yMin = shape.centre.y;
            yMax = shape.centre.y + shape.height;
        }
        // With the ground at 0, a slab from 1.5 to 1.7 blocks because it hangs into the headroom,
        // while one starting at 1.8 or higher does not. Points exactly on a side are outside.
        if (x > xMin && x < xMax && z > zMin && z < zMax && yMax > ground + kStandingClearance &&
            yMin < ground + kHeadroom)
            return true;
    }
    return false;
}

// Operations

uint32_t LevelNav_RowWords(uint32_t numberOfCells)
{
    return numberOfCells / 16 + 1;
}

// Gives the slot, 0 to 2, of the neighbour to step to next, or 3 when there is no step. Neither
// index is checked, so both must be below the number of cells.
uint32_t LevelNav_GetEntry(const LevelNavMap &map, uint32_t from, uint32_t to)
{
    uint32_t rowWords = LevelNav_RowWords((uint32_t)map.cells.size());
    return (map.pathTable[from * rowWords + to / 16] >> (2 * (to % 16))) & 3u;
}

// Fills in index, centre, neighbours and costs from the vertices and vertex indices. The first
// pass finishes the centres of all cells and collects who has which edge; the second needs both,
// since a cost reads the neighbour's centre. It must run before LevelNav_ComputePathTable.
void LevelNav_LinkCells(LevelNavMap *pMap)
{
    // Each edge by its two corners, smaller index first, to the cells and slots that have it.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<std::pair<uint32_t, int>>> edges;
    for (uint32_t c = 0; c < pMap->cells.size(); ++c)
    {
        qnNavigationCell &cell = pMap->cells[c];
        cell.index = c;
        // Three fixed-point coordinates can add up to more than 32 bits hold, so they are summed
        // in 64 bits before dividing.
        int64_t sum[3] = {0, 0, 0};
        for (int i = 0; i < 3; ++i)
        {
            const qnVector &v = pMap->verts[cell.vertIndices[i]];
            sum[0] += v.x;
            sum[1] += v.y;
            sum[2] += v.z;
            // Slot i is the edge from corner i to the next, wrapping from 2 to 0. Adjacent cells
            // may run along it in opposite directions, so the indices are ordered to give both the
            // same key.
            uint32_t a = cell.vertIndices[i], b = cell.vertIndices[(i + 1) % 3];
            edges[{std::min(a, b), std::max(a, b)}].push_back({c, i});
        }
        cell.centre = {(qnFixed)(sum[0] / 3), (qnFixed)(sum[1] / 3), (qnFixed)(sum[2] / 3)};
    }
    for (qnNavigationCell &cell : pMap->cells)
    {
        for (int i = 0; i < 3; ++i)
        {
            cell.neighbours[i] = -1;
            cell.costs[i] = 0;
            uint32_t a = cell.vertIndices[i], b = cell.vertIndices[(i + 1) % 3];
            // The first other cell in the list is taken. Cells were added in ascending order, so
            // if more than two share an edge, the lowest other index is chosen.
            for (const auto &other : edges[{std::min(a, b), std::max(a, b)}])
            {
                if (other.first != cell.index)
                {
                    cell.neighbours[i] = (int32_t)other.first;
                    break;
                }
            }
            // An edge on the border of the map keeps -1 and a cost of 0; readers must test the
            // neighbour before using the cost.
            if (cell.neighbours[i] < 0)
                continue;
            const qnVector &p = cell.centre, &q = pMap->cells[(size_t)cell.neighbours[i]].centre;
            // The differences are taken in double, since two far-apart fixed-point values could
            // overflow when subtracted as integers. The cost goes back to fixed point, where 65536
            // is one unit.
            double dx = (q.x - (double)p.x) / 65536.0, dy = (q.y - (double)p.y) / 65536.0, dz = (q.z - (double)p.z) / 65536.0;
            double distance = std::round(std::sqrt(dx * dx + dy * dy + dz * dz) * 65536.0);
            // Every step costs something, so that a cheapest path never comes back to a cell.
            cell.costs[i] = (qnFixed)std::clamp(distance, 1.0, 2147483647.0);
        }
    }
}

// For each goal, a cheapest-first search runs backwards over the links, giving every cell's cost
// to that goal; each cell then stores the slot that starts its cheapest way. Doing it by goal
// fills one column of the table per search. Neighbours and costs must already be set.
void LevelNav_ComputePathTable(LevelNavMap *pMap)
{
    uint32_t n = (uint32_t)pMap->cells.size();
    // All bits set makes every entry 3, meaning no step. The goal's entry for itself and those of
    // cells with no way to it keep this value.
    pMap->pathTable.assign((size_t)LevelNav_RowWords(n) * n, 0xFFFFFFFFu);
    // Steps into each cell: (from cell, cost).
    std::vector<std::vector<std::pair<uint32_t, uint64_t>>> into(n);
    // The links are turned around because the search starts at the goal and has to know who can
    // step into a cell. A link need not have a partner in the other direction, so neighbours alone
    // would not tell.
    for (uint32_t c = 0; c < n; ++c)
    {
        const qnNavigationCell &cell = pMap->cells[c];
        for (int i = 0; i < 3; ++i)
        {
            if (cell.neighbours[i] >= 0 && (uint32_t)cell.neighbours[i] < n)
                into[(size_t)cell.neighbours[i]].push_back({c, (uint64_t)(uint32_t)cell.costs[i]});
        }
    }
    std::vector<uint64_t> distance(n);
    typedef std::pair<uint64_t, uint32_t> Item;
    for (uint32_t goal = 0; goal < n; ++goal)
    {
        std::fill(distance.begin(), distance.end(), std::numeric_limits<uint64_t>::max());
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        distance[goal] = 0;
        queue.push({0, goal});
        while (!queue.empty())
        {
            Item item = queue.top();
            queue.pop();
            // A cell is queued again each time its cost drops, and older entries stay in the
            // queue. Those no longer match the recorded cost and are skipped.
            if (item.first != distance[item.second])
                continue;
            for (const auto &step : into[item.second])
            {
                uint64_t d = item.first + step.second;
                if (d < distance[step.first])
                {
                    distance[step.first] = d;
                    queue.push({d, step.first});
                }
            }
        }
        for (uint32_t from = 0; from < n; ++from)
        {
            if (from == goal || distance[from] >= kUnreached)
                continue;
            const qnNavigationCell &cell = pMap->cells[from];
            for (uint32_t slot = 0; slot < 3; ++slot)
            {
                int32_t next = cell.neighbours[slot];
                // The neighbour must have been reached: adding a cost to the untouched maximum
                // would wrap around to a small number.
                if (next < 0 || (uint32_t)next >= n || distance[(size_t)next] == std::numeric_limits<uint64_t>::max())
                    continue;
                // The slot lies on a cheapest way when its cost plus the neighbour's remaining
                // cost equals this cell's own. If 5 + 12 = 17 and the cell's cost is 17, the slot
                // fits; on a tie the lowest slot wins. As costs are at least 1, the remaining cost
                // falls with each step, so following the table ends at the goal.
                if ((uint64_t)(uint32_t)cell.costs[slot] + distance[(size_t)next] == distance[from])
                {
                    SetEntry(pMap, from, goal, slot);
                    break;
                }
            }
        }
    }
}

// Lays a square grid over the bounds of the walkable faces, keeps the squares whose centre is
// open, splits each into two triangles with shared corners, then links the cells and fills the
// path table. It returns false after reporting an error; the map may then be partly filled,
// without links or table, and must not be used.
bool LevelNav_Build(const LevelDesc &desc, const std::vector<LevelFace> &faces, LevelNavMap *pMap, LevelDiag *pDiag)
{
    *pMap = LevelNavMap();
    std::vector<const LevelFace *> walkable;
    double xMin = 1e300, xMax = -1e300, zMin = 1e300, zMax = -1e300;
    for (const LevelFace &face : faces)
    {
        if (!face.bWalkable)
            continue;
        walkable.push_back(&face);
        for (const LevelVec3 &p : face.verts)
        {
            xMin = std::min(xMin, p.x);
            xMax = std::max(xMax, p.x);
            zMin = std::min(zMin, p.z);
            zMax = std::max(zMax, p.z);
        }
    }
    if (walkable.empty())
    {
        LevelDiag_Error(pDiag, desc.navigation.place, "[navigation] finds no walkable ground (mark floors or blocks walkable = true)");
        return false;
    }
    const double step = desc.navigation.cell;
    // Every square of the grid is looked at, so its size is checked before any of them is.
    const double squares = std::ceil((xMax - xMin) / step) * std::ceil((zMax - zMin) / step);
    // Written as a negated comparison so that a result that is not a number is refused as well.
    // Ground of 100 by 100 with a cell of 0.05 gives 2000 x 2000 = 4,000,000 squares and stops
    // here, before memory is taken for them.
    if (!(squares <= kMaxSquares))
    {
        LevelDiag_Error(pDiag, desc.navigation.place,
                        "a 'cell' of " + std::to_string(step) + " makes a grid of " + std::to_string((uint64_t)std::min(squares, 1e18)) +
                            " squares over the walkable ground, more than the " + std::to_string((uint64_t)kMaxSquares) +
                            " looked at; a map holds at most " + std::to_string(kMaxCells) + " cells (make 'cell' larger)");
        return false;
    }
    // Rounding up lets the last column or row reach past the ground. For a width of 10 and a cell
    // of 3 there are four columns, but the last centre lies at 10.5, off the ground, so that
    // column stays closed.
    int columns = (int)std::ceil((xMax - xMin) / step), rows = (int)std::ceil((zMax - zMin) / step);
    // Squares whose centre stands on free walkable ground, with that ground's height.
    std::vector<double> height((size_t)columns * rows, 0.0);
    std::vector<bool> open((size_t)columns * rows, false);
    for (int j = 0; j < rows; ++j)
    {
        for (int i = 0; i < columns; ++i)
        {
            double x = xMin + (i + 0.5) * step, z = zMin + (j + 0.5) * step, y = 0;
            // The order matters: Blocked needs the ground height that GroundAt has just written.
            if (GroundAt(walkable, x, z, &y) && !Blocked(desc, x, z, y))
            {
                open[(size_t)j * columns + i] = true;
                height[(size_t)j * columns + i] = y;
            }
        }
    }
    // Corners shared by open squares; a corner stands at the highest ground around it.
    std::map<std::pair<int, int>, uint32_t> cornerIndex;
    std::vector<double> cornerHeight;
    // Returns the vertex index for a grid corner, making it on first use. Corners must be shared
    // in this way, because LevelNav_LinkCells recognises neighbours by equal vertex indices and
    // not by equal positions. cornerHeight and the map's vertices grow together, so one index
    // serves both.
    auto corner = [&](int i, int j, double y) {
        auto found = cornerIndex.find({i, j});
        if (found != cornerIndex.end())
        {
            cornerHeight[found->second] = std::max(cornerHeight[found->second], y);
            return found->second;
        }
        uint32_t index = (uint32_t)cornerHeight.size();
        cornerIndex[{i, j}] = index;
        cornerHeight.push_back(y);
        pMap->verts.push_back(LevelGeom_ToFixedVector({xMin + i * step, y, zMin + j * step}));
        return index;
    };
    for (int j = 0; j < rows; ++j)
    {
        for (int i = 0; i < columns; ++i)
        {
            if (!open[(size_t)j * columns + i])
                continue;
            // Past the limit the count is all that is left to say.
            if (pMap->cells.size() > kMaxCells)
                break;
            double y = height[(size_t)j * columns + i];
            // The square is cut along the diagonal from c00 to c11. Both triangles use those two
            // indices, which makes them neighbours across the cut.
            uint32_t c00 = corner(i, j, y), c10 = corner(i + 1, j, y), c11 = corner(i + 1, j + 1, y),
                     c01 = corner(i, j + 1, y);
            qnNavigationCell a = {}, b = {};
            a.vertIndices[0] = c00;
            a.vertIndices[1] = c10;
            a.vertIndices[2] = c11;
            b.vertIndices[0] = c00;
            b.vertIndices[1] = c11;
            b.vertIndices[2] = c01;
            pMap->cells.push_back(a);
            pMap->cells.push_back(b);
        }
    }
    // Vertices were stored with the height of the first square that used them; a later square may
    // have raised the corner, so heights are written again once all squares are in. This has to
    // come before linking, which derives centres and costs from them.
    for (size_t v = 0; v < pMap->verts.size(); ++v)
        pMap->verts[v].y = LevelGeom_ToFixed(cornerHeight[v]);
    if (pMap->cells.empty() || pMap->cells.size() > kMaxCells)
    {
        LevelDiag_Error(pDiag, desc.navigation.place,
                        "the navigation map has " + std::string(pMap->cells.empty() ? "no" : "more than " + std::to_string(kMaxCells)) +
                            " cells; it needs 1 to " + std::to_string(kMaxCells) + " (change 'cell')");
        return false;
    }
    // Linking comes first, as the path table is worked out from the neighbours and costs it sets.
    LevelNav_LinkCells(pMap);
    LevelNav_ComputePathTable(pMap);
    return true;
}
