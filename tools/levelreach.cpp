// The graph of where a runner can get, and its search.
#include "tools/levelreach.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <tuple>

// Constants

static constexpr double kHeadroom = 0.95;     // of the runner's height, free above a place to stand
static constexpr double kLedgeBand = 0.35;    // a top this close to a line's height is that line's top
// Running out of frames leaves the landing at -1, the same answer as a flight that is lost.
static constexpr int kMaxFrames = 400;        // of a flight before it is given up
// Added to the lowest ground, so it has to stay negative: with the lowest ground at 2, a flight
// ends once it is below -58.
static constexpr double kFloorOfFlight = -60; // a flight this far below the lowest ground is lost

// Records

namespace
{
// Nodes share one numbering: surface s is node s, and hot spot h is node surfaces + h. Edges have
// one direction, so a drop or a slide gives no way back unless another move adds it. FindSurfaces
// must have run before the edges are sized, as it settles how many surfaces there are.
struct Graph
{
    // Both pointers are borrowed; the space and the tuning have to outlive the graph.
    const LevelSpace *pSpace;
    const LevelTuning *pTuning;
    // The way back from an entry to its column, needed when only the entry is at hand and its
    // place in x and z is wanted.
    std::vector<int> squareOf;                // per entry
    // A surface number is a group of joined entries, not a height. It indexes the edges directly,
    // so test for -1 before using it.
    std::vector<int> surface;                 // per entry, -1 where no one stands
    int surfaces = 0;
    std::vector<std::vector<int>> edges;      // per node: surfaces first, then hot spots
    // Stays at 1e30 when there is nowhere to stand, which makes a flight give up on its first
    // frame.
    double lowest = 0;                        // of all ground
};

// A hot spot's line: along the longer horizontal side through the middle of the shorter one.
struct Line
{
    // Chooses which world axis the along and across values below stand for; whoever turns them
    // back into x and z has to look at it.
    bool bAlongX;
    double across;        // z (along x) or x (along z) of the line
    double from, to;      // along
    // The middle of the box's height, neither its top nor its bottom.
    double y;
};

// Holds an entry index, not a surface number; AddFlight turns one into the other.
struct Fall
{
    int entry = -1;       // where it lands, -1 for nowhere
};

// The union of surfaces while they are being found.
struct Sets
{
    // An element that is its own parent is the root that stands for its set.
    std::vector<int> parent;
    int Find(int a)
    {
        // Each element passed is hung on its grandparent, which shortens later searches. With the
        // chain 3, 2, 1, 0, looking up 3 moves it under 1 and then ends at the root 0.
        while (parent[a] != a)
            a = parent[a] = parent[parent[a]];
        return a;
    }
    // Root is hung on root, so whole sets merge. Joining two members of one set makes the root its
    // own parent again, which changes nothing.
    void Join(int a, int b) { parent[Find(a)] = Find(b); }
};
} // namespace

// Internal functions: the grid

static const LevelSpaceEntry *Column(const Graph &graph, int square, uint32_t *pCount, uint32_t *pFirst)
{
    *pFirst = graph.pSpace->first[square];
    // Element i of the result is entry *pFirst + i of the whole space, which is how GroundNear
    // gets back to a global index.
    return LevelSpace_Entries(*graph.pSpace, square, pCount);
}

// Relies on the entries of a column running from low to high, so that entry + 1 is the next face
// above. `end` is one past the column's last entry; without it the top entry would be compared
// with the next column's first.
static bool Standable(const LevelSpace &space, const LevelTuning &tuning, uint32_t entry, uint32_t end)
{
    const LevelSpaceEntry &e = space.entries[entry];
    if (!e.bUp)
        return false;
    // Nothing lies above the topmost face, so there is no headroom to measure.
    if (entry + 1 == end)
        return true;
    const LevelSpaceEntry &next = space.entries[entry + 1];
    // An upward face straight above another one means the lower is buried in an overlapping solid.
    // Otherwise the next face is a ceiling: a runner 1.8 tall needs 1.71 below it.
    return !next.bUp && next.height - e.height >= tuning.height * kHeadroom;
}

// Whether height y of the square is inside a solid: the first face above it looks up.
static bool SolidAt(const Graph &graph, int square, double y)
{
    uint32_t count, first;
    const LevelSpaceEntry *pEntries = Column(graph, square, &count, &first);
    for (uint32_t i = 0; i < count; ++i)
    {
        // The comparison is strict, so a height exactly on a top counts as outside the solid below
        // it. That lets feet rest on a surface without being inside it.
        if (pEntries[i].height > y)
            return pEntries[i].bUp;
    }
    // No face above means open air.
    return false;
}

// Whether a runner's body with its feet at y fits in the square: nothing solid from a step above
// the feet to the head.
static bool BodyFits(const Graph &graph, int square, double y)
{
    const LevelTuning &t = *graph.pTuning;
    // The extra 0.02 keeps a top exactly one step higher from counting as a wall. This test finds
    // a body that would begin inside a solid; the loop below finds faces that cut through it
    // higher up.
    if (SolidAt(graph, square, y + t.stepHeight + 0.02))
        return false;
    uint32_t count, first;
    const LevelSpaceEntry *pEntries = Column(graph, square, &count, &first);
    for (uint32_t i = 0; i < count; ++i)
    {
        // Either kind of face blocks here. With a step of 0.5, a height of 1.8 and feet at 3,
        // faces between 3.52 and 4.8 block, while a ceiling at exactly 4.8 does not.
        if (pEntries[i].height > y + t.stepHeight + 0.02 && pEntries[i].height < y + t.height)
            return false;
    }
    return true;
}

// The place a runner stands on within a step of y in the square: the highest, or -1.
static int GroundNear(const Graph &graph, int square, double yLow, double yHigh)
{
    uint32_t count, first;
    const LevelSpaceEntry *pEntries = Column(graph, square, &count, &first);
    // Runs from the top down so that the first match is the highest. The index is unsigned, so it
    // is tested before it is lowered, and an empty column does no rounds.
    for (uint32_t i = count; i-- > 0;)
    {
        int entry = (int)(first + i);
        // Both limits are inclusive, and slides are accepted as well as ground, since both have a
        // surface number.
        if (pEntries[i].height <= yHigh && pEntries[i].height >= yLow && graph.surface[entry] >= 0)
            return entry;
    }
    return -1;
}

// Squares are numbered row by row along x. With 10 to a row and a cell of 0.5, square 23 is column
// 3 of row 2, so its centre lies 1.75 and 1.25 from the grid's minimum corner.
static void Centre(const LevelSpace &space, int square, double *pX, double *pZ)
{
    *pX = space.minX + (square % space.nx + 0.5) * space.cell;
    *pZ = space.minZ + (square / space.nx + 0.5) * space.cell;
}

// A body flown from p with a horizontal velocity and an upward speed under gravity, frame by
// frame: stopped by walls (it then falls straight down where it is), landing on the first place
// to stand within a step of its feet once it no longer rises.
static Fall Fly(const Graph &graph, LevelVec3 p, double vx, double vz, double vy, double gravity)
{
    // Speeds and gravity are per frame, not per second, because each round adds them once without
    // a time factor.
    const LevelTuning &t = *graph.pTuning;
    Fall fall;
    double lastY = p.y;
    for (int frame = 0; frame < kMaxFrames; ++frame)
    {
        // Gravity acts before the move. A caller that wants the first frame to rise at full speed
        // therefore adds one gravity to vy beforehand.
        vy -= gravity;
        LevelVec3 next = {p.x + vx, p.y + vy, p.z + vz};
        // Two steps across, as the game moves.
        for (int half = 1; half <= 2 && (vx != 0 || vz != 0); ++half)
        {
            // Testing the halfway point as well keeps a fast body from passing through a wall
            // thinner than one frame's travel. The feet are taken at the lower end of the frame's
            // vertical move, the stricter choice against low obstacles.
            int square = LevelSpace_Square(*graph.pSpace, p.x + vx * half / 2, p.z + vz * half / 2);
            if (square >= 0 && !BodyFits(graph, square, std::min(p.y, next.y)))
            {
                // Zero speed also ends the loop over the halves. The body goes back to where the
                // frame began in x and z, not to the halfway point, but keeps its vertical move.
                vx = vz = 0;
                next.x = p.x;
                next.z = p.z;
            }
        }
        lastY = p.y;
        p = next;
        int square = LevelSpace_Square(*graph.pSpace, p.x, p.z);
        // Outside the grid there is nothing to land on, so the flight ends with no landing; this
        // also keeps a negative square from reaching GroundNear.
        if (square < 0 || p.y < graph.lowest + kFloorOfFlight)
            return fall;
        // While rising, the ground just left is still within a step of the feet and would end the
        // jump at once.
        if (vy <= 0)
        {
            // The window covers the whole fall of this frame, so a fast body cannot skip a thin
            // floor. Falling from 5 to 4.2 with a step of 0.5 looks from 3.7 to 5.5 and takes the
            // highest place there.
            int entry = GroundNear(graph, square, p.y - t.stepHeight, std::max(lastY, p.y) + t.stepHeight);
            if (entry >= 0)
            {
                fall.entry = entry;
                return fall;
            }
        }
    }
    return fall;
}

// Takes node numbers and ignores -1, so callers can pass the result of a failed lookup. Duplicate
// edges are kept; they cost a little time in the search but do not change its result.
static void AddEdge(Graph *pGraph, int from, int to)
{
    if (from >= 0 && to >= 0 && from != to)
        pGraph->edges[from].push_back(to);
}

// A lost flight adds nothing. One that lands on the surface it left is dropped by AddEdge.
static void AddFlight(Graph *pGraph, int from, const Fall &fall)
{
    if (fall.entry >= 0)
        AddEdge(pGraph, from, pGraph->surface[fall.entry]);
}

// Internal functions: the surfaces and the moves between them

static void FindSurfaces(Graph *pGraph)
{
    // Works in three passes: mark the entries that can be stood on, join neighbours into sets,
    // then number the sets. The sides and slopes of the world play no part after this; other moves
    // ask only for the surface number.
    const LevelSpace &space = *pGraph->pSpace;
    const LevelTuning &t = *pGraph->pTuning;
    size_t entries = space.entries.size();
    pGraph->squareOf.assign(entries, -1);
    pGraph->surface.assign(entries, -1);
    std::vector<bool> standable(entries, false);
    pGraph->lowest = 1e30;
    // The end of a column is the start of the next, so `first` needs one element more than there
    // are squares.
    for (int square = 0; square < space.nx * space.nz; ++square)
    {
        uint32_t first = space.first[square], end = space.first[square + 1];
        for (uint32_t e = first; e < end; ++e)
        {
            pGraph->squareOf[e] = square;
            standable[e] = Standable(space, t, e, end);
            if (standable[e])
                pGraph->lowest = std::min(pGraph->lowest, (double)space.entries[e].height);
        }
    }
    Sets sets;
    sets.parent.resize(entries);
    for (size_t e = 0; e < entries; ++e)
        sets.parent[e] = (int)e;
    // Ground joins ground, and slide joins slide, within a step.
    for (int square = 0; square < space.nx * space.nz; ++square)
    {
        int i = square % space.nx, j = square / space.nx;
        // Joining works both ways, so looking towards +x and +z visits each neighbouring pair
        // once. The -1 at the end of a row also keeps square + 1 from running on into the next
        // row.
        const int neighbours[2] = {i + 1 < space.nx ? square + 1 : -1, j + 1 < space.nz ? square + space.nx : -1};
        for (uint32_t e = space.first[square]; e < space.first[square + 1]; ++e)
        {
            if (!standable[e])
                continue;
            for (int n : neighbours)
            {
                if (n < 0)
                    continue;
                for (uint32_t f = space.first[n]; f < space.first[n + 1]; ++f)
                {
                    // Only neighbours have to be within a step, not the whole set: with a step of
                    // 0.5, a stair of 0, 0.4 and 0.8 becomes one surface. Ground and slide stay
                    // apart because movement between them may go one way only, and inside a
                    // surface every place counts as reachable from every other.
                    if (standable[f] && space.entries[f].bWalkable == space.entries[e].bWalkable &&
                        std::fabs(space.entries[f].height - space.entries[e].height) <= t.stepHeight)
                        sets.Join((int)e, (int)f);
                }
            }
        }
    }
    // Roots are scattered entry indices; this gives them consecutive numbers from 0 so that
    // surfaces can index plain vectors.
    std::map<int, int> numbers;
    for (size_t e = 0; e < entries; ++e)
    {
        if (!standable[e])
            continue;
        int root = sets.Find((int)e);
        auto found = numbers.find(root);
        // The size before insertion is the next free number, so the numbers follow the order in
        // which the sets are first met.
        if (found == numbers.end())
            found = numbers.emplace(root, (int)numbers.size()).first;
        pGraph->surface[e] = found->second;
    }
    pGraph->surfaces = (int)numbers.size();
}

// Stepping onto slides, sliding down them, and dropping off edges; an edge into nothing is a
// fall off the level.
static void AddWalksAndDrops(Graph *pGraph, std::vector<std::vector<LevelReachFallOff>> *pFallOffs)
{
    const LevelSpace &space = *pGraph->pSpace;
    const LevelTuning &t = *pGraph->pTuning;
    // The side names below run in the same order as these directions; change the two together.
    static constexpr int kDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    static constexpr const char *kSides[4] = {"+x", "-x", "+z", "-z"};
    for (int square = 0; square < space.nx * space.nz; ++square)
    {
        int i = square % space.nx, j = square / space.nx;
        for (uint32_t e = space.first[square]; e < space.first[square + 1]; ++e)
        {
            int from = pGraph->surface[e];
            if (from < 0)
                continue;
            const LevelSpaceEntry &here = space.entries[e];
            for (int d = 0; d < 4; ++d)
            {
                int ni = i + kDirections[d][0], nj = j + kDirections[d][1];
                // The border of the grid is not examined, so it gives neither a drop nor a fall
                // off the level.
                if (ni < 0 || nj < 0 || ni >= space.nx || nj >= space.nz)
                    continue;
                int n = nj * space.nx + ni;
                // A wall or low ceiling next door, measured at the height of these feet, stops the
                // runner from leaving this way.
                if (!BodyFits(*pGraph, n, here.height))
                    continue;
                int landing = -1;
                bool bAnyBelow = false;
                // Goes from the top of the neighbouring column downwards, so the first place to
                // stand within reach is the one a runner would meet first.
                for (uint32_t f = space.first[n + 1]; f-- > space.first[n];)
                {
                    const LevelSpaceEntry &there = space.entries[f];
                    if (there.height > here.height + t.stepHeight)
                        continue;
                    // An upward face that is no place to stand still counts, so an edge above it
                    // is not reported as a fall off the level.
                    bAnyBelow = bAnyBelow || there.bUp;
                    if (pGraph->surface[f] >= 0)
                    {
                        landing = (int)f;
                        break;
                    }
                }
                if (landing >= 0)
                {
                    const LevelSpaceEntry &there = space.entries[landing];
                    bool bStep = std::fabs(there.height - here.height) <= t.stepHeight;
                    // Onto a slide within a step; down a slide; off any edge.
                    if (!bStep || here.bWalkable != there.bWalkable)
                    {
                        // Leaving a slide by stepping up onto ground is not allowed. Stepping down
                        // from it is, and ground may step onto a slide in either direction.
                        if (bStep && !here.bWalkable && there.height > here.height)
                            continue;
                        AddEdge(pGraph, from, pGraph->surface[landing]);
                    }
                }
                else if (!bAnyBelow)
                {
                    // Filed under the surface it starts from, so that falls from places nobody
                    // reaches can be left out later. The position is the centre of the last
                    // square, not the edge itself.
                    LevelReachFallOff fallOff;
                    fallOff.shape = space.faces[here.face].shape;
                    double x, z;
                    Centre(space, square, &x, &z);
                    fallOff.at = {x, here.height, z};
                    fallOff.pSide = kSides[d];
                    (*pFallOffs)[from].push_back(fallOff);
                }
            }
        }
    }
}

static void AddRunningJumps(Graph *pGraph)
{
    const LevelSpace &space = *pGraph->pSpace;
    const LevelTuning &t = *pGraph->pTuning;
    // The speeds below divide by gravity and by the launch speed; without a positive height and
    // distance there is no jump to try.
    if (t.gravity <= 0 || t.runningJumpHeight <= 0 || t.runningJumpDistance <= 0)
        return;
    // The launch speed that just reaches the jump height. With gravity 0.01 and height 0.5 it is
    // 0.1, the flight takes 20 frames, and a distance of 5 then needs 0.25 a frame.
    double vy = std::sqrt(2 * t.gravity * t.runningJumpHeight);
    double speed = t.runningJumpDistance / (2 * vy / t.gravity);
    // Every metre or so of ground.
    int stride = std::max(1, (int)std::lround(1.0 / space.cell));
    // Trying each square would cost many more flights for nearly the same jumps. A cell of 0.25
    // gives a stride of 4, and a cell larger than a metre still gives 1.
    for (int j = 0; j < space.nz; j += stride)
    {
        for (int i = 0; i < space.nx; i += stride)
        {
            int square = j * space.nx + i;
            for (uint32_t e = space.first[square]; e < space.first[square + 1]; ++e)
            {
                int from = pGraph->surface[e];
                // Slides are left out: a running jump needs ground to run on.
                if (from < 0 || !space.entries[e].bWalkable)
                    continue;
                double x, z;
                Centre(space, square, &x, &z);
                for (int d = 0; d < 8; ++d)
                {
                    // Eight headings, 45 degrees apart: 0 points to +z and 2 to +x.
                    double a = d * M_PI / 4;
                    // The added gravity makes up for the one Fly takes off before its first move.
                    Fall fall = Fly(*pGraph, {x, space.entries[e].height, z}, std::sin(a) * speed, std::cos(a) * speed,
                                    vy + t.gravity, t.gravity);
                    AddFlight(pGraph, from, fall);
                }
            }
        }
    }
}

// A box from (0, 3, 2) to (4, 3.4, 2.5) gives a line along x from 0 to 4, at z 2.25 and height
// 3.2. A box with equal sides runs along z, because the comparison is strict.
static Line LineOf(const LevelReachHotSpot &h)
{
    Line line;
    line.bAlongX = h.max.x - h.min.x > h.max.z - h.min.z;
    line.across = line.bAlongX ? (h.max.z + h.min.z) / 2 : (h.max.x + h.min.x) / 2;
    line.from = line.bAlongX ? h.min.x : h.min.z;
    line.to = line.bAlongX ? h.max.x : h.max.z;
    line.y = (h.max.y + h.min.y) / 2;
    return line;
}

// The places to stand in a strip beside a line: across from `near` to `far` (signed, from the
// line), along its whole length, heights from low to high.
static std::vector<int> Beside(const Graph &graph, const Line &line, double nearOffset, double farOffset, double low,
                               double high)
{
    const LevelSpace &space = *graph.pSpace;
    std::vector<int> found;
    // Callers multiply both offsets by a side of +1 or -1, so the nearer one may be the larger:
    // -0.05 and -0.8 become the range -0.8 to -0.05.
    double a0 = std::min(nearOffset, farOffset), a1 = std::max(nearOffset, farOffset);
    // Half a cell, so that sampling does not step over a square lying under the strip. The small
    // allowance in the loops keeps the far end in despite rounding, and the set removes the
    // repeated squares.
    double step = space.cell / 2;
    std::set<int> squares;
    for (double along = line.from; along <= line.to + 1e-9; along += step)
    {
        for (double across = a0; across <= a1 + 1e-9; across += step)
        {
            double x = line.bAlongX ? along : line.across + across;
            double z = line.bAlongX ? line.across + across : along;
            int square = LevelSpace_Square(space, x, z);
            if (square >= 0)
                squares.insert(square);
        }
    }
    for (int square : squares)
    {
        for (uint32_t e = space.first[square]; e < space.first[square + 1]; ++e)
        {
            // Entries of one column are judged separately, so a floor and a roof above it can both
            // be found if the height range takes in both.
            double h = space.entries[e].height;
            if (graph.surface[e] >= 0 && h >= low && h <= high)
                found.push_back((int)e);
        }
    }
    return found;
}

// Expects entries that have a surface, as Beside returns them. The result is sorted and without
// repeats, so a wide strip of ground yields one edge and not hundreds.
static std::vector<int> SurfacesOf(const Graph &graph, const std::vector<int> &entries)
{
    std::set<int> surfaces;
    for (int e : entries)
        surfaces.insert(graph.surface[e]);
    return std::vector<int>(surfaces.begin(), surfaces.end());
}

// The side of a line its top lies on: +1, -1, or 0 for neither.
static int TopSide(const Graph &graph, const Line &line)
{
    // The positive side is tried first and wins when both sides have ground at the line's height.
    // Positive means greater z for a line along x, and greater x for a line along z.
    for (int s : {1, -1})
    {
        if (!Beside(graph, line, s * 0.05, s * 0.8, line.y - kLedgeBand, line.y + kLedgeBand).empty())
            return s;
    }
    return 0;
}

// Places along a line, a step apart, `offset` across from it.
static std::vector<LevelVec3> AlongLine(const Line &line, double offset, double y)
{
    std::vector<LevelVec3> points;
    double length = line.to - line.from;
    // Rounded up, so the gaps are at most a metre: a length of 2.5 gives 3 gaps and 4 points. A
    // line without length still gives its point, twice.
    int count = std::max(1, (int)std::ceil(length / 1.0));
    for (int k = 0; k <= count; ++k)
    {
        double along = line.from + length * k / count;
        points.push_back(line.bAlongX ? LevelVec3{along, y, line.across + offset}
                                      : LevelVec3{line.across + offset, y, along});
    }
    return points;
}

// Rounds to centimetres and drops trailing zeros: 1.2345 becomes "1.23" and 2 stays "2".
static std::string Metres(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", std::round(value * 100) / 100);
    return text;
}

// Whether exactly one side of a line, at its middle, is inside a solid: a wall along it.
static bool WallAlong(const LevelSpace &space, const Line &line, double y)
{
    // Sampled at a quarter, half and three quarters of the length, so a gap at one of them does
    // not hide the wall.
    int sides = 0;
    for (double along : {line.from + (line.to - line.from) * 0.25, (line.from + line.to) / 2,
                         line.from + (line.to - line.from) * 0.75})
    {
        bool bInside[2];
        for (int k = 0; k < 2; ++k)
        {
            double offset = k ? -0.15 : 0.15;
            LevelVec3 p = line.bAlongX ? LevelVec3{along, y, line.across + offset} : LevelVec3{line.across + offset, y, along};
            bInside[k] = LevelSpace_IsInsideSolid(space, p, nullptr, nullptr);
        }
        // Both sides solid means the line is buried, and both open means it hangs in the air;
        // neither counts as a wall.
        sides += bInside[0] != bInside[1];
    }
    return sides > 0;
}

// Expects the boxes of all hot spots to be filled in, in the same order as the hot spots, since
// wall runs and edge jumps look at other hot spots too. The flags are handled one after another
// and may be combined; a later misfit replaces an earlier one.
static void AddHotSpotMoves(Graph *pGraph, const std::vector<LevelHotSpotOut> &hotSpots,
                            std::vector<LevelReachHotSpot> &boxes)
{
    const LevelTuning &t = *pGraph->pTuning;
    const int base = pGraph->surfaces;
    auto node = [base](size_t h) { return base + (int)h; };
    for (size_t h = 0; h < hotSpots.size(); ++h)
    {
        const LevelHotSpotOut &hotSpot = hotSpots[h];
        Line line = LineOf(boxes[h]);
        uint32_t flags = hotSpot.flags;
        if (flags & HotSpotFlag_Grab)
        {
            int top = TopSide(*pGraph, line);
            // The runner hangs on the side facing away from the top.
            int out = top ? -top : 1;
            if (!top && !(flags & HotSpotFlag_NoClimbFromGrab))
                boxes[h].misfit = "a ledge with no top along its line to stand on after pulling up (flag it NoClimbFromGrab "
                                  "if none is meant)";
            std::vector<int> topSurfaces =
                top ? SurfacesOf(*pGraph, Beside(*pGraph, line, top * 0.05, top * 0.8, line.y - kLedgeBand,
                                                 line.y + kLedgeBand))
                    : std::vector<int>();
            // From the top one can always lower oneself to the ledge; the way back up exists only
            // when climbing from the grab is allowed.
            for (int s : topSurfaces)
            {
                AddEdge(pGraph, s, node(h));
                if (!(flags & HotSpotFlag_NoClimbFromGrab))
                    AddEdge(pGraph, node(h), s);
            }
            // From below, standing or jumping; on both sides when there is no top.
            for (int s : top ? std::vector<int>{out} : std::vector<int>{1, -1})
            {
                double jump = std::max(t.standingJumpHeight, t.runningJumpHeight);
                // The ledge has to come within the grab box, with a jump added to its upper reach.
                // For a line at 3, a box from 1.5 to 2.2 and a jump of 0.5, the ground may lie
                // between 0.3 and 1.5.
                for (int g : SurfacesOf(*pGraph, Beside(*pGraph, line, s * 0.05, s * 1.2, line.y - t.grabBox.maxY - jump,
                                                       line.y - t.grabBox.minY)))
                    AddEdge(pGraph, g, node(h));
                // Letting go from hanging.
                for (const LevelVec3 &p : AlongLine(line, s * (t.radius + 0.35), line.y - 2.0))
                    AddFlight(pGraph, node(h), Fly(*pGraph, p, 0, 0, 0, t.gravity));
            }
        }
        if (flags & HotSpotFlag_Climb)
        {
            int top = TopSide(*pGraph, line);
            if (!top)
                boxes[h].misfit = "a climb with no top along its line to climb onto";
            if (top)
            {
                // The strip lies on the side opposite the top and is at least 0.6 deep. With a
                // climb box from 1 to 2 and a line at 3, the ground in front must lie between 1
                // and 2.
                std::vector<int> fronts = Beside(*pGraph, line, -top * 0.05, -top * std::max(0.6, t.climbBox.maxZ),
                                                 line.y - t.climbBox.maxY, line.y - t.climbBox.minY);
                if (fronts.empty())
                    boxes[h].misfit = "a climb with no wall " + Metres(t.climbBox.minY) + " to " + Metres(t.climbBox.maxY) +
                                      " high in front of its line (the ground in front must lie that far below it)";
                std::vector<int> tops = SurfacesOf(*pGraph, Beside(*pGraph, line, top * 0.05, top * 0.9,
                                                                   line.y - kLedgeBand, line.y + kLedgeBand));
                // The edges lead from the ground to the node and from there to the top, so a climb
                // only goes up; coming down is left to the drops.
                for (int g : SurfacesOf(*pGraph, fronts))
                    AddEdge(pGraph, g, node(h));
                for (int s : tops)
                    AddEdge(pGraph, node(h), s);
            }
        }
        if (flags & HotSpotFlag_Vault)
        {
            // A point just under the middle of the line has to be inside the obstacle.
            LevelVec3 middle = line.bAlongX ? LevelVec3{(line.from + line.to) / 2, line.y - 0.15, line.across}
                                            : LevelVec3{line.across, line.y - 0.15, (line.from + line.to) / 2};
            if (!LevelSpace_IsInsideSolid(*pGraph->pSpace, middle, nullptr, nullptr))
                boxes[h].misfit = "a vault with no obstacle under its line";
            // A vault works in both directions, each with its own starts and landings.
            for (int s : {1, -1})
            {
                std::vector<int> starts = SurfacesOf(*pGraph, Beside(*pGraph, line, -s * 0.05, -s * std::max(0.6, t.vaultBox.maxZ),
                                                                     line.y - t.vaultBox.maxY, line.y - t.vaultBox.minY));
                // The landing may lie at any depth, as its lower limit is practically open, but
                // not above the line.
                std::vector<int> ends = SurfacesOf(*pGraph, Beside(*pGraph, line, s * 0.3, s * 2.0, -1e30, line.y));
                for (int g : starts)
                {
                    AddEdge(pGraph, g, node(h));
                    // The landing hangs on the starting surface, not on the node. Were it on the
                    // node, arriving from one side would also open the landings meant for the
                    // other.
                    for (int e : ends)
                        AddEdge(pGraph, g, e);
                }
            }
        }
        if (flags & HotSpotFlag_Balance)
        {
            // The ends of the beam, and anything to stand on along it.
            Line ends = line;
            // Works on a copy, a metre longer at each end, so that platforms the beam rests
            // against are found.
            ends.from -= 1.0;
            ends.to += 1.0;
            std::vector<int> standing = SurfacesOf(*pGraph, Beside(*pGraph, ends, -0.6, 0.6, line.y - t.stepHeight,
                                                                   line.y + t.stepHeight));
            if (standing.empty())
                boxes[h].misfit = "a beam with nothing to step on or off it at its line's height";
            for (int g : standing)
            {
                // Both directions: whatever can be stepped on from can also be stepped off to, so
                // the beam links all these surfaces with one another.
                AddEdge(pGraph, g, node(h));
                AddEdge(pGraph, node(h), g);
            }
        }
        if (flags & HotSpotFlag_WallRun)
        {
            const LevelReachHotSpot &box = boxes[h];
            if (!WallAlong(*pGraph->pSpace, line, line.y))
                boxes[h].misfit = "a wall run with no wall along its middle (a face of a solid within 0.15 of it)";
            for (int s : {1, -1})
            {
                // Ground on the open side, in the wall run's reach.
                std::vector<int> starts = Beside(*pGraph, line, s * 0.05, s * std::max(0.6, t.wallRunBox.maxZ + t.radius),
                                                 box.min.y - t.wallRunBox.maxY - t.runningJumpHeight,
                                                 box.max.y - t.wallRunBox.minY);
                // One start a surface, decimetre of height and metre along the wall.
                struct Start
                {
                    // Keeps the exact height and place; only the key below is coarse.
                    int surface;
                    double y, along;
                };
                std::map<std::tuple<int, int, int>, Start> startsBy;
                for (int e : starts)
                {
                    double x, z;
                    Centre(*pGraph->pSpace, pGraph->squareOf[e], &x, &z);
                    double y = pGraph->pSpace->entries[e].height, along = line.bAlongX ? x : z;
                    // At height 2.34 and 7.8 along, the key holds 23 and 7; a later entry with the
                    // same key replaces the earlier one. Rounding down and not towards zero keeps
                    // places on either side of zero in different groups.
                    startsBy[{pGraph->surface[e], (int)std::floor(y * 10), (int)std::floor(along)}] = {pGraph->surface[e], y, along};
                }
                for (const auto &entry : startsBy)
                {
                    const Start &start = entry.second;
                    int from = start.surface;
                    double y = start.y;
                    // The flights below also hang on the starting surface, because how high and
                    // how far a run gets depends on where it begins.
                    AddEdge(pGraph, from, node(h));
                    // Up the wall to where the reach leaves the hot spot, then the throw over the top;
                    // held to the configuration's rise, the runner is pushed off and falls back instead.
                    double top = box.max.y - t.wallRunBox.minY;
                    bool bThrown = true;
                    // A limit of 0 means none. With the box's top at 5 and a reach starting at 1,
                    // the climb ends at 4; from ground at 0 a limit of 3 ends it at 3, and then
                    // there is no throw.
                    if (t.vertWallRunMaxRise > 0 && y + t.vertWallRunMaxRise < top)
                    {
                        top = y + t.vertWallRunMaxRise;
                        bThrown = false;
                    }
                    // Ground already at or above that height leaves nothing to run up.
                    if (top > y)
                    {
                        if (bThrown)
                        {
                            // Thrown from points along the whole wall, because the roof behind may
                            // not run its full length. The horizontal speed points from the
                            // runner's side across the line, and the upward speed has the first
                            // frame's gravity added.
                            for (const LevelVec3 &p : AlongLine(line, s * t.radius, top))
                                AddFlight(pGraph, from,
                                          Fly(*pGraph, p, line.bAlongX ? 0 : -s * t.vertWallRunBoost,
                                              line.bAlongX ? -s * t.vertWallRunBoost : 0, t.vertWallRunBoost + t.gravity,
                                              t.gravity));
                        }
                        // Ledges the hands pass on the way up.
                        for (size_t g = 0; g < hotSpots.size(); ++g)
                        {
                            if (!(hotSpots[g].flags & HotSpotFlag_Grab))
                                continue;
                            Line ledge = LineOf(boxes[g]);
                            double wallAcross = line.across + s * t.radius;
                            // The ledge has to run the same way as the wall and share some length
                            // with it; merely touching at the ends is not enough.
                            bool bOverlap = ledge.bAlongX == line.bAlongX && ledge.from < line.to && ledge.to > line.from;
                            // Measured from the runner, who is a radius away from the wall. The
                            // ledge may lie anywhere between the reach of the hands at the start
                            // and their reach at the top of the run. The edge goes to the ledge's
                            // node, whose own moves carry on from there.
                            if (bOverlap && std::fabs(ledge.across - wallAcross) <= t.grabBox.maxZ + 0.1 &&
                                ledge.y <= top + t.grabBox.maxY && ledge.y >= y + t.grabBox.minY)
                                AddEdge(pGraph, from, node(g));
                        }
                    }
                    // Along the wall, at the lifted height, to its end or as far as the configuration
                    // lets it run, and off.
                    double lifted = y + t.horzWallRunHeight;
                    for (int direction : {1, -1})
                    {
                        double along = direction > 0 ? line.to : line.from;
                        // A limit of 0 means the run goes to the end of the wall. From 3 along a
                        // wall from 0 to 20, a limit of 8 leaves at 11 one way and at 0 the other.
                        if (t.horzWallRunMaxLength > 0)
                            along = direction > 0 ? std::min(along, start.along + t.horzWallRunMaxLength)
                                                  : std::max(along, start.along - t.horzWallRunMaxLength);
                        LevelVec3 p = line.bAlongX ? LevelVec3{along, lifted, line.across + s * t.radius}
                                                   : LevelVec3{line.across + s * t.radius, lifted, along};
                        // The runner keeps the speed of the run and starts to fall at once, with
                        // no upward push.
                        double v = direction * t.horzWallRunSpeed;
                        AddFlight(pGraph, from, Fly(*pGraph, p, line.bAlongX ? v : 0, line.bAlongX ? 0 : v, 0, t.gravity));
                    }
                }
            }
        }
        if (flags & HotSpotFlag_EdgeJump)
        {
            const LevelReachHotSpot &box = boxes[h];
            // Half the box's shorter side, so that the strip covers the whole box and not just one
            // side of its line.
            double half = line.bAlongX ? (box.max.z - box.min.z) / 2 : (box.max.x - box.min.x) / 2;
            std::vector<int> launches = Beside(*pGraph, line, -half, half, box.min.y - t.stepHeight, box.max.y);
            std::vector<int> launchSurfaces = SurfacesOf(*pGraph, launches);
            if (launches.empty())
                boxes[h].misfit = "an edge jump with no roof under its take-off box";
            for (int s : launchSurfaces)
                AddEdge(pGraph, s, node(h));
            // The highest ground under the box counts as the launch height, which makes the rise
            // to the target as small as it can be. It is used only when there is a launch.
            double launchY = -1e30;
            for (int e : launches)
                launchY = std::max(launchY, (double)pGraph->pSpace->entries[e].height);
            for (const std::string *pTarget : {&hotSpot.target1, &hotSpot.target2})
            {
                // Linked by exact name, the last of a name winning, as the game links them.
                int target = -1;
                for (size_t g = 0; g < hotSpots.size(); ++g)
                {
                    // Both names are cut to the same length before they are compared. An empty
                    // target matches nothing, and a hot spot is never its own target.
                    if (g != h && !pTarget->empty() && hotSpots[g].name.substr(0, HOTSPOT_NAME_LENGTH) ==
                                                           pTarget->substr(0, HOTSPOT_NAME_LENGTH))
                        target = (int)g;
                }
                if (target < 0 || launches.empty())
                    continue;
                const LevelReachHotSpot &to = boxes[target];
                // The jump is measured in plan from the middle of this box to the nearest point of
                // the target's box. From (0, 0) to a box with x from 4 to 6 and z from -1 to 1,
                // that is (4, 0), a distance of 4.
                double cx = (box.max.x + box.min.x) / 2, cz = (box.max.z + box.min.z) / 2;
                double jx = std::clamp(cx, to.min.x, to.max.x), jz = std::clamp(cz, to.min.z, to.max.z);
                double distance = std::hypot(jx - cx, jz - cz), rise = to.min.y - launchY;
                // The game gives no speed to a jump whose apex would not clear the landing.
                if (rise >= (distance + rise) * t.edgeJumpRatio)
                {
                    boxes[h].misfit = "an edge jump whose target \"" + *pTarget + "\" stands " + Metres(rise) +
                                      " higher: over " + Metres(distance) + " the jump rises " +
                                      Metres((distance + rise) * t.edgeJumpRatio) + " (EDGEJUMP_RATIO), and the game "
                                      "refuses it";
                    continue;
                }
                // Leads to the target's node, so a target that is itself an edge jump can carry on
                // to its own targets without ground in between.
                AddEdge(pGraph, node(h), node(target));
                Line landing = LineOf(to);
                double landingHalf = landing.bAlongX ? (to.max.z - to.min.z) / 2 : (to.max.x - to.min.x) / 2;
                // The landing is ground under the target's box within a step of its bottom, and it
                // hangs on the target's node.
                for (int g : SurfacesOf(*pGraph, Beside(*pGraph, landing, -landingHalf, landingHalf,
                                                       to.min.y - t.stepHeight, to.min.y + t.stepHeight)))
                    AddEdge(pGraph, node(target), g);
            }
        }
    }
}

// Operations

const char *LevelReach_ShapeTable(const LevelShape &shape)
{
    // The result is a string literal, so callers need not copy or free it. A kind not listed falls
    // through to the general word at the end.
    switch (shape.kind)
    {
    case LevelShape_Box:
        return "block";
    case LevelShape_Wedge:
        return "ramp";
    case LevelShape_Prism:
        return "prism";
    case LevelShape_Floor:
        return "floor";
    case LevelShape_Beam:
        return "beam";
    case LevelShape_Diamond:
        return "part";
    }
    return "shape";
}

// The steps depend on each other: surfaces first, then the edges sized by them, then the hot
// spots' boxes, then the moves, and only then the search. The result is cleared before `start` is
// read, so `start` must not refer to a member of *pReach.
void LevelReach_Compute(const LevelDesc &desc, const LevelSpace &space, const std::vector<LevelHotSpotOut> &hotSpots,
                        const LevelTuning &tuning, const LevelVec3 &start, LevelReach *pReach)
{
    *pReach = LevelReach();
    pReach->start = start;
    Graph graph;
    graph.pSpace = &space;
    graph.pTuning = &tuning;
    FindSurfaces(&graph);
    // Sized once for surfaces and hot spots together, since the functions that add moves index it
    // without growing it.
    graph.edges.assign((size_t)graph.surfaces + hotSpots.size(), {});
    std::vector<std::vector<LevelReachFallOff>> fallOffs((size_t)graph.surfaces);
    for (const LevelHotSpotOut &hotSpot : hotSpots)
    {
        LevelReachHotSpot box;
        // The maximum goes before the minimum in this call.
        LevelHotSpots_WorldBox(hotSpot, &box.max, &box.min);
        pReach->hotSpots.push_back(box);
    }
    AddWalksAndDrops(&graph, &fallOffs);
    AddRunningJumps(&graph);
    // Comes after the loop that fills the boxes, because one hot spot's moves may depend on the
    // box of another further down the list.
    AddHotSpotMoves(&graph, hotSpots, pReach->hotSpots);

    // From the ground under the start.
    std::vector<bool> reached(graph.edges.size(), false);
    int square = LevelSpace_Square(space, start.x, start.z);
    // There is no lower limit, so a start in mid-air counts as standing on the highest ground
    // beneath it, at most a step above its own height.
    int first = square >= 0 ? GroundNear(graph, square, -1e30, start.y + tuning.stepHeight) : -1;
    pReach->bStart = first >= 0;
    std::deque<int> queue;
    if (first >= 0)
    {
        // From here on the whole surface counts as reached, not just the square under the start.
        reached[graph.surface[first]] = true;
        queue.push_back(graph.surface[first]);
    }
    while (!queue.empty())
    {
        int n = queue.front();
        queue.pop_front();
        for (int next : graph.edges[n])
        {
            // Marked when queued, not when taken out, so each node enters the queue at most once
            // and cycles come to an end.
            if (!reached[next])
            {
                reached[next] = true;
                queue.push_back(next);
            }
        }
    }
    pReach->surface = graph.surface;
    // The first part of the nodes are the surfaces; the rest are hot spots and go to their own
    // records below.
    pReach->surfaceReached.assign(reached.begin(), reached.begin() + graph.surfaces);
    for (size_t h = 0; h < hotSpots.size(); ++h)
        pReach->hotSpots[h].bReached = reached[(size_t)graph.surfaces + h];

    // The checkpoints, by the ground at their foot.
    for (const LevelCheckpoint &checkpoint : desc.checkpoints)
    {
        int at = LevelSpace_Square(space, checkpoint.at.x, checkpoint.at.z);
        int entry = at >= 0 ? GroundNear(graph, at, checkpoint.at.y - tuning.stepHeight, checkpoint.at.y + tuning.stepHeight) : -1;
        // One value is stored for each checkpoint, also when there is no ground at its foot, so
        // the list keeps the order of desc.checkpoints.
        pReach->checkpointReached.push_back(entry >= 0 && reached[graph.surface[entry]]);
    }

    // The roofs of named shapes.
    std::map<int, LevelReachRoof> roofs;
    for (size_t e = 0; e < space.entries.size(); ++e)
    {
        int surface = graph.surface[e];
        int shape = space.faces[space.entries[e].face].shape;
        // The test for a negative shape has to come before its name is looked up. Slides are left
        // out, so a roof's area counts only what can be walked on.
        if (surface < 0 || shape < 0 || desc.shapes[shape].name.empty() || !space.entries[e].bWalkable)
            continue;
        LevelReachRoof &roof = roofs[shape];
        roof.shape = shape;
        // Each entry stands for one square of the grid: with a cell of 0.5, 40 entries make 10
        // square metres.
        roof.area += space.cell * space.cell;
        roof.height = std::max(roof.height, (double)space.entries[e].height);
        // One reached surface is enough to count the whole roof as reached, even if other parts of
        // it are cut off.
        roof.bReached = roof.bReached || reached[surface];
    }
    for (const auto &roof : roofs)
        pReach->roofs.push_back(roof.second);

    // One fall a shape and side, from the places reached.
    std::set<std::pair<int, std::string>> said;
    for (int s = 0; s < graph.surfaces; ++s)
    {
        if (!reached[s])
            continue;
        for (const LevelReachFallOff &fallOff : fallOffs[s])
        {
            // The side is copied into a string so that the set compares its text and not the
            // pointer. The first place found for a shape and side is the one reported.
            if (said.insert({fallOff.shape, fallOff.pSide}).second)
                pReach->fallOffs.push_back(fallOff);
        }
    }
}

// Takes the description and hot spots that LevelReach_Compute was given, in the same order,
// because the results are matched to them by index alone.
std::string LevelReach_Report(const LevelDesc &desc, const std::vector<LevelHotSpotOut> &hotSpots,
                              const LevelReach &reach)
{
    char line[512];
    std::string text;
    // A line longer than the buffer is cut short, its line break included, but does not overrun
    // it.
    std::snprintf(line, sizeof(line), "%s: on foot from the start (%g, %g, %g)%s\n", desc.fileName.c_str(),
                  reach.start.x, reach.start.y, reach.start.z, reach.bStart ? "" : ": no ground below it, nothing reached");
    text += line;
    size_t hotSpotsReached = 0, roofsReached = 0;
    for (const LevelReachHotSpot &h : reach.hotSpots)
        hotSpotsReached += h.bReached;
    for (const LevelReachRoof &r : reach.roofs)
        roofsReached += r.bReached;
    std::snprintf(line, sizeof(line), "  hot spots: %zu of %zu reached\n", hotSpotsReached, hotSpots.size());
    text += line;
    for (size_t h = 0; h < hotSpots.size(); ++h)
    {
        std::string kinds;
        // The table ends at an entry without a name. Several flags on one hot spot are joined with
        // a plus sign.
        for (const sceneFileValueName *pFlag = kHotSpotFlagNames; pFlag->pName; ++pFlag)
        {
            if (hotSpots[h].flags & pFlag->value)
                kinds += (kinds.empty() ? "" : "+") + std::string(pFlag->pName);
        }
        const LevelReachHotSpot &box = reach.hotSpots[h];
        // Adding both sides, multiplying by 5 and dividing by 10 after rounding gives the middle
        // to one decimal: 3 and 3.5 give 32.5, rounded to 33, so 3.3. The height shown is the
        // bottom of the box, not its middle.
        std::snprintf(line, sizeof(line), "    %-11s %-16s %-22s at (%g, %g, %g)\n", box.bReached ? "reached" : "UNREACHED",
                      hotSpots[h].name.c_str(), kinds.empty() ? "(no flags: a target)" : kinds.c_str(),
                      std::round((box.max.x + box.min.x) * 5) / 10, std::round(box.min.y * 10) / 10,
                      std::round((box.max.z + box.min.z) * 5) / 10);
        text += line;
    }
    if (!desc.checkpoints.empty())
    {
        size_t checkpointsReached = 0;
        for (bool bReached : reach.checkpointReached)
            checkpointsReached += bReached;
        std::snprintf(line, sizeof(line), "  checkpoints: %zu of %zu reached\n", checkpointsReached, desc.checkpoints.size());
        text += line;
        for (size_t c = 0; c < desc.checkpoints.size(); ++c)
        {
            const LevelCheckpoint &checkpoint = desc.checkpoints[c];
            std::snprintf(line, sizeof(line), "    %-11s %-16s at (%g, %g, %g)\n", reach.checkpointReached[c] ? "reached" : "UNREACHED",
                          checkpoint.name.c_str(), checkpoint.at.x, checkpoint.at.y, checkpoint.at.z);
            text += line;
        }
    }
    std::snprintf(line, sizeof(line), "  roofs of named shapes: %zu of %zu reached\n", roofsReached, reach.roofs.size());
    text += line;
    // The roofs come in the order of their shapes, as Compute gathers them in a map keyed by shape
    // index.
    for (const LevelReachRoof &roof : reach.roofs)
    {
        const LevelShape &shape = desc.shapes[roof.shape];
        std::snprintf(line, sizeof(line), "    %-11s [[%s]] %-16s top %g, %g m2\n", roof.bReached ? "reached" : "UNREACHED",
                      LevelReach_ShapeTable(shape), ("\"" + shape.name + "\"").c_str(), std::round(roof.height * 100) / 100,
                      std::round(roof.area));
        text += line;
    }
    return text;
}
