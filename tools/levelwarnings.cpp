// The warnings about a built level.
#include "tools/levelwarnings.h"

#include "tools/descreader.h"

#include "qnengine/qncollision.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

// Constants

static constexpr const char *kKinds[] = {"overlap", "placement", "hotspot", "edge", "name", "reach", "slivers"};
static constexpr double kTouch = 1e-3;          // solids closer than this in depth only touch
static constexpr double kTrickMulRadius = 0.15; // the pick-up's sphere
// The count itself is still accepted: 64 triangles give no warning, 65 do.
static constexpr uint32_t kGatheredTriangles = 64;

// Records

namespace
{
// The state of one LevelWarnings_Check call, handed to every check. The pointers are borrowed from
// the caller, and only Warn changes the result.
struct Checker
{
    const LevelCheckInput *pInput;
    const std::set<std::string> *pAllowed;
    LevelDiag *pDiag;
    bool bSayAllowed;
    LevelWarningsResult result;
};

// A convex solid for the overlap test: its corners and the directions to test.
struct Hull
{
    // A corner is stored once for each face that uses it, and an edge likewise; the repeats cost
    // time in OverlapDepth but do not change its answer.
    std::vector<LevelVec3> corners;
    std::vector<LevelVec3> axes;
    std::vector<LevelVec3> edges;
    // The bounds start inside out so that the first corner sets them. A shape without faces keeps
    // them so, and the bounding box test in CheckOverlaps then drops each pair it is in.
    LevelVec3 min = {1e30, 1e30, 1e30}, max = {-1e30, -1e30, -1e30};
};
} // namespace

// Internal functions

static void Warn(Checker *pChecker, const char *pKind, const LevelPlace &place, const std::string &text)
{
    // The three counts overlap. With "reach" allowed and bSayAllowed false, three reach warnings
    // and one overlap give count 4, strict 1 and unsaid 3, and only the overlap is written to
    // pDiag.
    pChecker->result.count++;
    bool bAllowed = pChecker->pAllowed->count(pKind) != 0;
    if (!bAllowed)
        pChecker->result.strict++;
    if (bAllowed && !pChecker->bSayAllowed)
        pChecker->result.unsaid++;
    else
        LevelDiag_Warning(pChecker->pDiag, place, text + " [" + pKind + "]");
}

static std::string Number(double value)
{
    char text[32];
    // Rounding comes first so that %g drops the trailing zeros: 2.3456 gives "2.35" and 3.0 gives
    // "3". %g keeps six significant digits, so 12345.67 gives "12345.7".
    std::snprintf(text, sizeof(text), "%g", std::round(value * 100) / 100);
    return text;
}

static std::string Point(const LevelVec3 &p)
{
    return "(" + Number(p.x) + ", " + Number(p.y) + ", " + Number(p.z) + ")";
}

// "[[block]] \"Dock\"" or "[[block]] at line 12".
static std::string ShapeLabel(const LevelShape &shape)
{
    std::string label = std::string("[[") + LevelReach_ShapeTable(shape) + "]]";
    return shape.name.empty() ? label + " at line " + std::to_string(shape.place.line) : label + " \"" + shape.name + "\"";
}

static Hull HullOf(const LevelShape &shape)
{
    Hull hull;
    std::vector<LevelFace> faces;
    LevelGeom_ShapeFaces(shape, true, &faces);
    for (const LevelFace &face : faces)
    {
        hull.axes.push_back(face.normal);
        for (size_t i = 0; i < face.verts.size(); ++i)
        {
            const LevelVec3 &p = face.verts[i];
            hull.corners.push_back(p);
            // The modulo closes the loop: the last corner's edge runs back to the first.
            hull.edges.push_back(LevelVec3_Sub(face.verts[(i + 1) % face.verts.size()], p));
            hull.min = {std::min(hull.min.x, p.x), std::min(hull.min.y, p.y), std::min(hull.min.z, p.z)};
            hull.max = {std::max(hull.max.x, p.x), std::max(hull.max.y, p.y), std::max(hull.max.z, p.z)};
        }
    }
    return hull;
}

// How deep two convex solids overlap along the axis that separates them best; at most kTouch
// when they only touch or stand apart.
static double OverlapDepth(const Hull &a, const Hull &b, bool bBoxes)
{
    // This is the separating axis test: two convex solids are apart exactly when their projections
    // on some face normal, or on some cross product of their edges, are apart. The least overlap
    // over the axes tried is the depth, so each further axis can only lower it.
    double depth = 1e30;
    auto test = [&](const LevelVec3 &axisIn) {
        double length = std::sqrt(LevelVec3_Dot(axisIn, axisIn));
        // Parallel edges have a cross product of about zero, which gives no direction and would
        // spoil the division below.
        if (length < 1e-9)
            return;
        LevelVec3 axis = {axisIn.x / length, axisIn.y / length, axisIn.z / length};
        double a0 = 1e30, a1 = -1e30, b0 = 1e30, b1 = -1e30;
        for (const LevelVec3 &p : a.corners)
        {
            double d = LevelVec3_Dot(p, axis);
            a0 = std::min(a0, d);
            a1 = std::max(a1, d);
        }
        for (const LevelVec3 &p : b.corners)
        {
            double d = LevelVec3_Dot(p, axis);
            b0 = std::min(b0, d);
            b1 = std::max(b1, d);
        }
        // Spans 0 to 4 and 3 to 6 give min(4, 6) - max(0, 3) = 1. Spans 0 to 2 and 5 to 6 give 2 -
        // 5 = -3, a gap, so a negative depth means the solids stand apart.
        depth = std::min(depth, std::min(a1, b1) - std::max(a0, b0));
    };
    for (const LevelVec3 &axis : {LevelVec3{1, 0, 0}, LevelVec3{0, 1, 0}, LevelVec3{0, 0, 1}})
        test(axis);
    // The world axes settle two boxes, as long as both lie along those axes. For other shapes a
    // depth already within kTouch is final too, since more axes cannot raise it.
    if (bBoxes || depth <= kTouch)
        return depth;
    for (const LevelVec3 &axis : a.axes)
        test(axis);
    for (const LevelVec3 &axis : b.axes)
        test(axis);
    // Face normals alone miss solids that pass each other edge to edge, so every pair of edges
    // gives an axis as well. This is the costly part, growing with the product of both edge
    // counts, and the early return above spares most of it for separated pairs.
    for (const LevelVec3 &ea : a.edges)
    {
        for (const LevelVec3 &eb : b.edges)
            test(LevelVec3_Cross(ea, eb));
    }
    return depth;
}

static void CheckOverlaps(Checker *pChecker)
{
    const LevelDesc &desc = *pChecker->pInput->pDesc;
    std::vector<int> solids;
    std::vector<Hull> hulls;
    for (size_t i = 0; i < desc.shapes.size(); ++i)
    {
        const LevelShape &shape = desc.shapes[i];
        // Only shapes that collide can put inner faces in a runner's way, and floors are left out,
        // so a block sunk into a floor is no overlap. Both lists grow together: hulls[k] belongs
        // to shape solids[k].
        if (shape.bCollide && shape.kind != LevelShape_Floor)
        {
            solids.push_back((int)i);
            hulls.push_back(HullOf(shape));
        }
    }
    for (size_t j = 0; j < solids.size(); ++j)
    {
        // Each pair is met once, with the later shape of the description as the second; the
        // warning is placed at that one and names the line of the first.
        for (size_t i = 0; i < j; ++i)
        {
            const Hull &a = hulls[i], &b = hulls[j];
            // Bounding boxes that are apart or only touch on one axis rule the pair out before the
            // exact test.
            if (a.max.x - kTouch <= b.min.x || b.max.x - kTouch <= a.min.x || a.max.y - kTouch <= b.min.y ||
                b.max.y - kTouch <= a.min.y || a.max.z - kTouch <= b.min.z || b.max.z - kTouch <= a.min.z)
                continue;
            const LevelShape &first = desc.shapes[solids[i]], &second = desc.shapes[solids[j]];
            bool bBoxes = (first.kind == LevelShape_Box || first.kind == LevelShape_Beam) &&
                          (second.kind == LevelShape_Box || second.kind == LevelShape_Beam);
            if (OverlapDepth(a, b, bBoxes) <= kTouch)
                continue;
            // The region named is what the two bounding boxes share, so for slanted solids it can
            // be larger than the real overlap. Boxes spanning x 0 to 4 and 3 to 6 are reported
            // from 3 to 4.
            LevelVec3 lo = {std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y), std::max(a.min.z, b.min.z)};
            LevelVec3 hi = {std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y), std::min(a.max.z, b.max.z)};
            Warn(pChecker, "overlap", second.place,
                 ShapeLabel(second) + " overlaps " + ShapeLabel(first) + " (line " + std::to_string(first.place.line) +
                     ") from " + Point(lo) + " to " + Point(hi) +
                     ": a runner meets the faces inside as walls; let them meet face to face");
        }
    }
}

// A point that should stand on the ground: inside a solid deeper than a step, or more than a step
// above the ground below.
// A shape's label, or the mesh's, for an owner of LevelSpace::triangleOwner.
static std::string OwnerLabel(const LevelDesc &desc, int owner)
{
    // Owners from 0 up index desc.shapes, and negative ones count meshes down from -1: owner -1 is
    // meshes[0], owner -2 is meshes[1].
    if (owner >= 0)
        return ShapeLabel(desc.shapes[owner]);
    return "[[mesh]] \"" + desc.meshes[-1 - owner].name + "\"";
}

static LevelPlace OwnerPlace(const LevelDesc &desc, int owner)
{
    return owner >= 0 ? desc.shapes[owner].place : desc.meshes[-1 - owner].place;
}

// A point that should stand on the ground: inside a solid deeper than a step, or more than a step
// above the ground below.
static void CheckStanding(Checker *pChecker, const LevelPlace &place, const std::string &what, const LevelVec3 &p)
{
    const LevelSpace &space = *pChecker->pInput->pSpace;
    const double step = pChecker->pInput->pTuning->stepHeight;
    double ground, top;
    int owner;
    // top and owner are read only after the call has returned true, so the order of the condition
    // matters. With a step of 0.3, a point 0.5 below the top is warned about here, while one 0.2
    // below it goes on to the ground test.
    if (LevelSpace_IsInsideSolid(space, p, &top, &owner) && top - p.y > step)
    {
        Warn(pChecker, "placement", place,
             what + " " + Point(p) + " is inside " + OwnerLabel(*pChecker->pInput->pDesc, owner) + ", " +
                 Number(top - p.y) + " below its top: put it on the ground");
        // A point inside a solid gets this one warning and no second one about its ground.
        return;
    }
    if (!LevelSpace_GroundBelow(space, p, step, &ground, nullptr))
        Warn(pChecker, "placement", place, what + " " + Point(p) + " has no ground below it");
    else if (p.y - ground > step)
        Warn(pChecker, "placement", place,
             what + " " + Point(p) + " floats " + Number(p.y - ground) + " above the ground (more than a step, " +
                 Number(step) + "): put it at y = " + Number(ground));
}

static void CheckPlacements(Checker *pChecker)
{
    const LevelCheckInput &input = *pChecker->pInput;
    const LevelDesc &desc = *input.pDesc;
    const LevelTuning &t = *input.pTuning;
    for (const LevelActor &actor : desc.actors)
    {
        if (actor.className != GAME_ACTORCLASS_TRICKMUL)
            continue;
        const LevelVec3 &p = actor.position;
        int owner;
        double ground;
        // The tests run from worst to mildest and give at most one warning; the last one reads the
        // ground that the call before it found. It compares the sphere's lowest point with the
        // runner's height: for a height of 1.8 above ground at 0, a centre at 1.9 passes (1.75)
        // and one at 2.0 does not (1.85).
        if (LevelSpace_IsInsideSolid(*input.pSpace, p, nullptr, &owner))
            Warn(pChecker, "placement", actor.place,
                 "the trick multiplier at " + Point(p) + " is inside " + OwnerLabel(desc, owner) +
                     ": no runner can touch it there");
        else if (!LevelSpace_GroundBelow(*input.pSpace, p, 0, &ground, nullptr))
            Warn(pChecker, "placement", actor.place, "the trick multiplier at " + Point(p) + " has no ground below it");
        else if (p.y - kTrickMulRadius > ground + t.height)
            Warn(pChecker, "placement", actor.place,
                 "the trick multiplier at " + Point(p) + " floats " + Number(p.y - ground) +
                     " above the ground: a runner standing below reaches " + Number(t.height + kTrickMulRadius) +
                     " (it is collected by touch); put it about 1 above the ground");
    }
    // Knots are counted from 1 in the messages, and all of a route's warnings are placed at the
    // route's table, so the number is what tells them apart.
    for (size_t k = 0; k < desc.routeKnots.size(); ++k)
        CheckStanding(pChecker, desc.routePlace, "route knot " + std::to_string(k + 1), desc.routeKnots[k]);
    for (size_t k = 0; k < desc.runningKnots.size(); ++k)
        CheckStanding(pChecker, desc.runningPlace, "running route knot " + std::to_string(k + 1), desc.runningKnots[k]);
    for (const LevelCheckpoint &checkpoint : desc.checkpoints)
        CheckStanding(pChecker, checkpoint.place, "checkpoint \"" + checkpoint.name + "\" at", checkpoint.at);
    CheckStanding(pChecker, desc.bWorld ? desc.worldPlace : LevelPlace(), "the start", LevelWarnings_Start(desc));
}

static void CheckHotSpots(Checker *pChecker)
{
    const LevelCheckInput &input = *pChecker->pInput;
    const std::vector<LevelHotSpotOut> &hotSpots = input.pResult->hotSpots;
    // The targets of all hot spots are gathered first, because a hot spot may be named by one that
    // comes after it.
    std::set<std::string> targets;
    for (const LevelHotSpotOut &h : hotSpots)
    {
        targets.insert(h.target1);
        targets.insert(h.target2);
    }
    for (size_t h = 0; h < hotSpots.size(); ++h)
    {
        const LevelHotSpotOut &hotSpot = hotSpots[h];
        // A hot spot without flags is fine as the landing of an edge jump. The names are compared
        // exactly, so a target that differs in letter case does not count.
        if (!hotSpot.flags && !targets.count(hotSpot.name))
            Warn(pChecker, "hotspot", hotSpot.place,
                 "hot spot \"" + hotSpot.name + "\" has no flags and no edge jump names it: it offers nothing (give it "
                 "'flags', such as [\"Grab\"])");
        // This check also runs without tuning, hence the test of pReach. Its hotSpots list is
        // indexed like the build result's, and misfit holds the end of the sentence, empty when
        // the hot spot fits.
        if (input.pReach && !input.pReach->hotSpots[h].misfit.empty())
            Warn(pChecker, "hotspot", hotSpot.place, "hot spot \"" + hotSpot.name + "\" is " + input.pReach->hotSpots[h].misfit);
    }
}

static void CheckNames(Checker *pChecker)
{
    const LevelDesc &desc = *pChecker->pInput->pDesc;
    // The text is taken by value, so folding leaves the caller's name as it was.
    auto folded = [](std::string text) {
        for (char &c : text)
            c = (char)std::tolower((unsigned char)c);
        return text;
    };
    std::map<std::string, const LevelShape *> shapes;
    for (const LevelShape &shape : desc.shapes)
    {
        if (shape.name.empty())
            continue;
        auto found = shapes.find(folded(shape.name));
        // After "Dock", a shape named "dock" is warned about and the map keeps "Dock", so a later
        // "DOCK" is compared with "Dock" too. Exact repeats give no warning here; they only
        // replace the entry with the later shape.
        if (found != shapes.end() && found->second->name != shape.name)
            Warn(pChecker, "name", shape.place,
                 ShapeLabel(shape) + " differs from " + ShapeLabel(*found->second) + " (line " +
                     std::to_string(found->second->place.line) + ") only by letter case: helpers name shapes exactly; "
                     "give them names that differ");
        else
            shapes[folded(shape.name)] = &shape;
    }
    // Hot spots are checked apart from shapes, so a hot spot and a shape may share a name in any
    // case.
    std::map<std::string, const LevelHotSpotOut *> hotSpots;
    for (const LevelHotSpotOut &h : pChecker->pInput->pResult->hotSpots)
    {
        auto found = hotSpots.find(folded(h.name));
        if (found != hotSpots.end() && found->second->name != h.name)
            Warn(pChecker, "name", h.place,
                 "hot spot \"" + h.name + "\" differs from \"" + found->second->name + "\" (line " +
                     std::to_string(found->second->place.line) +
                     ") only by letter case: the game links targets exactly; give them names that differ");
        else
            hotSpots[folded(h.name)] = &h;
    }
}

static void CheckFallOffs(Checker *pChecker)
{
    const LevelCheckInput &input = *pChecker->pInput;
    for (const LevelReachFallOff &fallOff : input.pReach->fallOffs)
    {
        const LevelDesc &desc = *input.pDesc;
        // A negative shape index means that the edge belongs to no shape, and the warning then
        // goes to the world's table.
        LevelPlace place = fallOff.shape >= 0 ? desc.shapes[fallOff.shape].place : desc.worldPlace;
        std::string what = fallOff.shape >= 0 ? "this " + ShapeLabel(desc.shapes[fallOff.shape]) : "the level";
        Warn(pChecker, "edge", place,
             "a runner can fall off the level past the " + std::string(fallOff.pSide) + " side of " + what + " near " +
                 Point(fallOff.at) + ": nothing lies below and no wall stands in the way; put an edge wall there, "
                 "higher than a jump");
    }
}

static void CheckReach(Checker *pChecker)
{
    const LevelCheckInput &input = *pChecker->pInput;
    const LevelReach &reach = *input.pReach;
    const LevelDesc &desc = *input.pDesc;
    // Reach is counted from the start, so without one there is nothing to judge and no warning is
    // given.
    if (!reach.bStart)
        return;
    // The index h serves both the reach's list and the build result's, which must keep the same
    // order; the same holds for checkpointReached and desc.checkpoints below.
    for (size_t h = 0; h < reach.hotSpots.size(); ++h)
    {
        // A hot spot with no flags offers nothing to reach; an edge jump's landing goes with its jump.
        if (!reach.hotSpots[h].bReached && input.pResult->hotSpots[h].flags)
        {
            const LevelHotSpotOut &hotSpot = input.pResult->hotSpots[h];
            Warn(pChecker, "reach", hotSpot.place,
                 "hot spot \"" + hotSpot.name + "\" cannot be reached on foot from the start (qnlevel --report lists "
                 "what can)");
        }
    }
    for (size_t c = 0; c < desc.checkpoints.size(); ++c)
    {
        if (!reach.checkpointReached[c])
            Warn(pChecker, "reach", desc.checkpoints[c].place,
                 "checkpoint \"" + desc.checkpoints[c].name + "\" cannot be reached on foot from the start");
    }
    // Small roofs are passed over: an unreached top with an area of 3.9 gives no warning, one of
    // 4.0 does.
    for (const LevelReachRoof &roof : reach.roofs)
    {
        if (!roof.bReached && roof.area >= 4.0)
            Warn(pChecker, "reach", desc.shapes[roof.shape].place,
                 "the top of " + ShapeLabel(desc.shapes[roof.shape]) + " (" + Number(roof.height) +
                     " high) cannot be reached on foot from the start: give it a way up (a wall run, a ledge, a "
                     "climb, a ramp, an edge jump from a roof that can be reached)");
    }
}

// The runner tests the first 64 triangles of its gathering box: places where more meet it.
static void CheckSlivers(Checker *pChecker)
{
    const LevelCheckInput &input = *pChecker->pInput;
    const LevelSpace &space = *input.pSpace;
    const LevelTuning &t = *input.pTuning;
    const LevelTuningBox &g = t.potentialCollisionBox;
    // Keys missing from the configuration read as 0, which leaves the box without width; there is
    // then nothing to gather.
    if (g.maxX <= g.minX || g.maxZ <= g.minZ)
        return;
    const LevelCollisionGeom &collision = space.collision;
    const std::vector<int> &shapeOf = space.triangleOwner;
    // Triangles by the 4-metre squares their boxes cover.
    const double bucket = 4.0;
    std::map<std::pair<int, int>, std::vector<uint32_t>> buckets;
    for (uint32_t i = 0; i < collision.triangles.size(); ++i)
    {
        double x0 = 1e30, x1 = -1e30, z0 = 1e30, z1 = -1e30;
        for (uint16_t v : collision.triangles[i].vertIndices)
        {
            // Collision vertices are in fixed point with 65536 to the unit, so 98304 is 1.5.
            x0 = std::min(x0, collision.verts[v].x / 65536.0);
            x1 = std::max(x1, collision.verts[v].x / 65536.0);
            z0 = std::min(z0, collision.verts[v].z / 65536.0);
            z1 = std::max(z1, collision.verts[v].z / 65536.0);
        }
        // floor is needed because a cast alone rounds toward zero and would put -0.5 in square 0
        // rather than -1. A triangle from x = -1 to x = 5 goes into the squares -1, 0 and 1.
        for (int bz = (int)std::floor(z0 / bucket); bz <= (int)std::floor(z1 / bucket); ++bz)
        {
            for (int bx = (int)std::floor(x0 / bucket); bx <= (int)std::floor(x1 / bucket); ++bx)
                buckets[{bx, bz}].push_back(i);
        }
    }
    // The owners already warned about, so that a finely cut shape gives one warning and not one
    // for each place on it.
    std::set<int> said;
    // About one place in each metre is looked at: cells of 0.25 give a stride of 4. Cells of 4
    // would round to 0, and the loops below would never advance, so the stride is at least 1.
    int stride = std::max(1, (int)std::lround(1.0 / space.cell));
    for (int j = 0; j < space.nz; j += stride)
    {
        for (int i = 0; i < space.nx; i += stride)
        {
            int square = j * space.nx + i;
            // A square can hold several heights, stored one after another; its entries run from
            // first[square] up to first[square + 1], so first needs one element more than there
            // are squares.
            for (uint32_t e = space.first[square]; e < space.first[square + 1]; ++e)
            {
                int surface = input.pReach->surface[e];
                // Only ground that a runner can get to matters. The surface list is indexed by
                // entry, like space.entries, and a negative value is no surface.
                if (surface < 0 || !input.pReach->surfaceReached[surface])
                    continue;
                // The runner is placed at the middle of the square, hence the half cell, at the
                // height of this entry.
                LevelVec3 p = {space.minX + (i + 0.5) * space.cell, space.entries[e].height, space.minZ + (j + 0.5) * space.cell};
                // The upper corner comes first and the lower one second. The box is in fixed point
                // because the collision test works on the fixed-point vertices.
                qnBBox box = {LevelGeom_ToFixedVector({p.x + g.maxX, p.y + g.maxY, p.z + g.maxZ}),
                              LevelGeom_ToFixedVector({p.x + g.minX, p.y + g.minY, p.z + g.minZ})};
                // A triangle that covers several squares is found once in each, so the set keeps
                // it from being counted twice.
                std::set<uint32_t> met;
                std::map<int, int> byShape;
                // The box is spread over squares by the same rule as the triangles, so a triangle
                // that meets it shares at least one square with it.
                for (int bz = (int)std::floor((p.z + g.minZ) / bucket); bz <= (int)std::floor((p.z + g.maxZ) / bucket); ++bz)
                {
                    for (int bx = (int)std::floor((p.x + g.minX) / bucket); bx <= (int)std::floor((p.x + g.maxX) / bucket); ++bx)
                    {
                        auto found = buckets.find({bx, bz});
                        if (found == buckets.end())
                            continue;
                        for (uint32_t tri : found->second)
                        {
                            // The lookup comes first, sparing a second intersection test for a
                            // triangle already counted.
                            if (!met.count(tri) &&
                                qnCollision_TriangleIntersectsBBox(&box, &collision.triangles[tri], collision.verts.data()))
                            {
                                met.insert(tri);
                                byShape[shapeOf[tri]]++;
                            }
                        }
                    }
                }
                if (met.size() <= kGatheredTriangles)
                    continue;
                // More than 64 triangles were met, so byShape is not empty and the result can be
                // read. On a tie the first key wins, which is the lowest owner number: with 35
                // triangles each of owners 2 and 5, the warning goes to 2.
                int worst = std::max_element(byShape.begin(), byShape.end(), [](const auto &a, const auto &b) {
                                return a.second < b.second;
                            })->first;
                // insert reports whether the owner is new. The place and the count in the message
                // are therefore those of the first crowded spot found for it, not of the worst
                // one.
                if (!said.insert(worst).second)
                    continue;
                const LevelDesc &desc = *input.pDesc;
                std::string what = OwnerLabel(desc, worst);
                Warn(pChecker, "slivers", OwnerPlace(desc, worst),
                     std::to_string(met.size()) + " collision triangles meet a runner's gathering box at " + Point(p) +
                         ", most of them of " + what + "; the runner tests the first " +
                         std::to_string(kGatheredTriangles) + " and can lose the ground there: build long faces of " +
                         "lengths no longer than 'collision_cell'");
            }
        }
    }
}

// Operations

bool LevelWarnings_IsKind(const std::string &kind)
{
    // The names here must match the kinds the checks hand to Warn letter for letter, so a new kind
    // has to be added to kKinds as well.
    for (const char *pKind : kKinds)
    {
        if (kind == pKind)
            return true;
    }
    return false;
}

LevelVec3 LevelWarnings_Start(const LevelDesc &)
{
    // The description is not consulted: every level starts at the origin, and CheckPlacements
    // tests that point like a knot.
    return {0, 0, 0};
}

LevelWarningsResult LevelWarnings_Check(const LevelCheckInput &input, const std::set<std::string> &allowed,
                                        bool bSayAllowed, LevelDiag *pDiag)
{
    // The values follow the order of Checker's members, with the counts starting at zero.
    Checker checker{&input, &allowed, pDiag, bSayAllowed, {}};
    // A description without a world gets no checks and a result of zeros.
    if (!input.pDesc->bWorld)
        return checker.result;
    // Warnings come out in the order of these calls. The three checks here do without the runner's
    // tuning.
    CheckNames(&checker);
    CheckOverlaps(&checker);
    CheckHotSpots(&checker);
    // The four checks below read the tuning or the reach without testing for null, so they may run
    // only when both are given.
    if (input.pTuning && input.pReach)
    {
        CheckPlacements(&checker);
        CheckFallOffs(&checker);
        CheckReach(&checker);
        CheckSlivers(&checker);
    }
    return checker.result;
}
