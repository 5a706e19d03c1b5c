// Placing hot spots from the geometry.
#include "tools/levelhotspots.h"

#include "tools/descreader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

// Constants

static constexpr double kHalf = LEVELHOTSPOT_HALF_THICKNESS;
// Heights above a wall's foot that the default tuning's reach boxes cover.
static constexpr double kClimbLow = 0.5, kClimbHigh = 1.5;
// AddVault compares strictly, so a height equal to either limit, or a thickness equal to
// kVaultThick, is still accepted.
static constexpr double kVaultLow = 0.3, kVaultHigh = 1.1, kVaultThick = 0.5;
// An edge jump's apex is (distance + rise) x 0.3 (default tuning) and must clear the rise.
static constexpr double kEdgeJumpRatio = 0.3;

// Records

struct HelperContext
{
    // Borrowed pointers: the context lives on the stack of one LevelHotSpots_Build call and owns
    // nothing.
    const LevelDesc *pDesc;
    LevelDiag *pDiag;
    std::vector<LevelHotSpotOut> *pHotSpots;
    // Cleared by Fail and never set again, so one error anywhere makes the whole build fail even
    // though later helpers still run.
    bool bOk = true;
    // How many automatic names each kind has used, indexed by the LevelHelper_ kind. Slot 7
    // belongs to balance beams, which are shapes and have no helper kind, so a helper kind must
    // not take the value 7.
    int counters[8] = {};
};

// An edge of a box's top: the coordinate of the face across, the range along it, and the axes.
struct Edge
{
    // When false the edge runs along z, and "across" means x.
    bool bAlongX;        // the edge runs along x (the side is +z or -z)
    double face;         // x (or z) of the face
    // Multiplying a difference of faces by this gives a distance away from the block, whichever
    // side it is: from face 2 to face -1 on the -x side is (-1 - 2) * -1 = 3.
    double outward;      // +1 or -1: the side's direction on the across axis
    double from, to;     // along the edge
};

// Internal functions

static std::string Metres(double value)
{
    // Rounding to thousandths keeps floating point noise out of the messages, and %g drops
    // trailing zeros: 0.80004 prints as 0.8 and 2.0 as 2.
    char text[32];
    std::snprintf(text, sizeof(text), "%g", std::round(value * 1000.0) / 1000.0);
    return text;
}

// Reports and marks the build as failed but does not stop anything: a caller that cannot go on
// must return by itself, and one that can goes on to report further errors.
static void Fail(HelperContext *pContext, const LevelPlace &place, const std::string &text)
{
    LevelDiag_Error(pContext->pDiag, place, text);
    pContext->bOk = false;
}

// Returns the first shape of that name, or null. The pointer leads into desc.shapes and holds only
// while that vector is unchanged.
static const LevelShape *FindShape(const LevelDesc &desc, const std::string &name)
{
    for (const LevelShape &shape : desc.shapes)
    {
        // Unnamed shapes carry an empty name, so without this test a helper with an empty name
        // would match the first of them.
        if (!name.empty() && shape.name == name)
            return &shape;
    }
    return nullptr;
}

// Null is returned only after the error has been reported, so callers just return. pKey is the key
// shown in the message, since an edge jump looks up two blocks under different keys.
static const LevelShape *FindBlock(HelperContext *pContext, const LevelHelper &helper, const std::string &name,
                                   const char *pKey)
{
    const LevelShape *pShape = FindShape(*pContext->pDesc, name);
    if (!pShape)
    {
        std::vector<std::string> names;
        for (const LevelShape &shape : pContext->pDesc->shapes)
        {
            if (!shape.name.empty())
                names.push_back(shape.name);
        }
        Fail(pContext, helper.place,
             std::string("'") + pKey + "' names no shape: \"" + name + "\"" + DescReader_DidYouMean(name, names));
    }
    else if (pShape->kind != LevelShape_Box)
    {
        Fail(pContext, helper.place, std::string("'") + pKey + "' must name a [[block]]; \"" + name + "\" is not one");
        // The callers read min and max as a box's extents, so a shape of another kind must not
        // reach them.
        pShape = nullptr;
    }
    return pShape;
}

// For a block with x 2 to 6 and z 0 to 3, the +z side gives face 3, outward +1 and the range 2 to
// 6 along x; the -x side gives face 2, outward -1 and the range 0 to 3 along z.
static Edge EdgeOf(const LevelShape &block, LevelSide side)
{
    Edge edge;
    edge.bAlongX = side == LevelSide_PosZ || side == LevelSide_NegZ;
    edge.outward = (side == LevelSide_PosX || side == LevelSide_PosZ) ? 1.0 : -1.0;
    if (edge.bAlongX)
    {
        edge.face = side == LevelSide_PosZ ? block.max.z : block.min.z;
        edge.from = block.min.x;
        edge.to = block.max.x;
    }
    else
    {
        edge.face = side == LevelSide_PosX ? block.max.x : block.min.x;
        edge.from = block.min.z;
        edge.to = block.max.z;
    }
    return edge;
}

// A world box from ranges along the edge, across it and up.
static void SetBox(LevelHotSpotOut *pHotSpot, const Edge &edge, double alongFrom, double alongTo, double acrossA,
                   double acrossB, double yLow, double yHigh)
{
    // The across values may come in either order, because edge jumps step from a face by a signed
    // depth that is negative on the -x and -z sides. The ranges along and up are not sorted and
    // must come low value first.
    double acrossLow = std::min(acrossA, acrossB), acrossHigh = std::max(acrossA, acrossB);
    if (edge.bAlongX)
    {
        pHotSpot->cornerA = {alongFrom, yLow, acrossLow};
        pHotSpot->cornerB = {alongTo, yHigh, acrossHigh};
    }
    else
    {
        pHotSpot->cornerA = {acrossLow, yLow, alongFrom};
        pHotSpot->cornerB = {acrossHigh, yHigh, alongTo};
    }
}

// The count goes up before it is used, so names start at 1, as in "G1". Nothing here looks at
// names given by hand; a clash is caught by the duplicate check at the end of LevelHotSpots_Build.
static std::string AutoName(HelperContext *pContext, int kind, const char *pPrefix)
{
    return std::string(pPrefix) + std::to_string(++pContext->counters[kind]);
}

// The range along an edge kept inset from both ends; false when nothing thicker than the box is left.
static bool InsetRange(HelperContext *pContext, const LevelHelper &helper, const Edge &edge, double *pFrom, double *pTo)
{
    *pFrom = edge.from + helper.inset;
    *pTo = edge.to - helper.inset;
    // The line follows the longer side: the box must stay longer along the edge than across.
    if (*pTo - *pFrom <= 2 * kHalf)
    {
        Fail(pContext, helper.place, "the edge is too short for the inset: " + Metres(edge.to - edge.from) +
                                         " units less twice " + Metres(helper.inset));
        return false;
    }
    return true;
}

// Shared by ledges and climbs, which differ only in flag, name prefix and the climb's height
// check. The kind selects both that check and the name counter.
static void AddLineHelper(HelperContext *pContext, const LevelHelper &helper, uint32_t flag, const char *pPrefix,
                          int kind)
{
    const LevelShape *pBlock = FindBlock(pContext, helper, helper.block, "block");
    if (!pBlock)
        return;
    if (kind == LevelHelper_Climb)
    {
        // Measured from the block's own foot, not from the ground around it. A wrong height does
        // not return, so an edge too short for the inset is reported in the same run.
        double height = pBlock->max.y - pBlock->min.y;
        if (height < kClimbLow || height > kClimbHigh)
            Fail(pContext, helper.place, "a climb needs a wall " + Metres(kClimbLow) + " to " + Metres(kClimbHigh) +
                                             " high; \"" + helper.block + "\" is " + Metres(height) + " high");
    }
    Edge edge = EdgeOf(*pBlock, helper.side);
    double from, to;
    if (!InsetRange(pContext, helper, edge, &from, &to))
        return;
    LevelHotSpotOut hotSpot;
    hotSpot.place = helper.place;
    hotSpot.name = helper.name.empty() ? AutoName(pContext, kind, pPrefix) : helper.name;
    hotSpot.flags = flag | helper.extraFlags;
    // The box is centred on the top edge itself, half a thickness to each side of the face and
    // above and below the top, so its long centre line is the edge.
    SetBox(&hotSpot, edge, from, to, edge.face - kHalf, edge.face + kHalf, pBlock->max.y - kHalf, pBlock->max.y + kHalf);
    pContext->pHotSpots->push_back(hotSpot);
}

static void AddWallRun(HelperContext *pContext, const LevelHelper &helper)
{
    const LevelShape *pBlock = FindBlock(pContext, helper, helper.block, "block");
    if (!pBlock)
        return;
    Edge edge = EdgeOf(*pBlock, helper.side);
    double from, to;
    if (!InsetRange(pContext, helper, edge, &from, &to))
        return;
    // A negative 'bottom' or 'top' counts as not given and falls back to the block's own foot or
    // top. Given values are heights in the level, not above the block's foot.
    double bottom = helper.bottom >= 0 ? helper.bottom : pBlock->min.y;
    double top = helper.top >= 0 ? helper.top : pBlock->max.y;
    // One value may be given and the other taken from the block: 'top' 2 on a block whose foot is
    // at 3 is refused here. The negated test also refuses a NaN.
    if (!(top > bottom))
    {
        Fail(pContext, helper.place, "the wall run's 'top' must be above its 'bottom'");
        return;
    }
    LevelHotSpotOut hotSpot;
    hotSpot.place = helper.place;
    hotSpot.name = helper.name.empty() ? AutoName(pContext, LevelHelper_WallRun, "W") : helper.name;
    hotSpot.flags = HotSpotFlag_WallRun | helper.extraFlags;
    // Unlike a ledge's thin box about the top edge, this one covers the wall face over the whole
    // height from bottom to top.
    SetBox(&hotSpot, edge, from, to, edge.face - kHalf, edge.face + kHalf, bottom, top);
    pContext->pHotSpots->push_back(hotSpot);
}

static void AddVault(HelperContext *pContext, const LevelHelper &helper)
{
    const LevelShape *pBlock = FindBlock(pContext, helper, helper.block, "block");
    if (!pBlock)
        return;
    double height = pBlock->max.y - pBlock->min.y;
    if (height < kVaultLow || height > kVaultHigh)
        Fail(pContext, helper.place, "a vault needs an obstacle " + Metres(kVaultLow) + " to " + Metres(kVaultHigh) +
                                         " high; \"" + helper.block + "\" is " + Metres(height) + " high");
    // The smaller of the two horizontal sizes counts as the thickness, so the obstacle may lie
    // along either axis and the helper's side is not used.
    double dx = pBlock->max.x - pBlock->min.x, dz = pBlock->max.z - pBlock->min.z;
    // The runner starts the vault a little before the middle of the top, from either side.
    if (std::min(dx, dz) > kVaultThick)
        Fail(pContext, helper.place, "a vault obstacle is at most " + Metres(kVaultThick) + " thick; \"" + helper.block +
                                         "\" is " + Metres(std::min(dx, dz)));
    // Along the obstacle's longer side, through the middle of its top.
    Edge edge;
    // With x 0 to 4 and z 1 to 1.4, the edge runs along x from 0 to 4 with its "face" at 1.2, the
    // middle of the top. A square top runs along z.
    edge.bAlongX = dx > dz;
    // There is no side here; InsetRange and SetBox do not read this field.
    edge.outward = 1;
    edge.face = edge.bAlongX ? (pBlock->max.z + pBlock->min.z) / 2 : (pBlock->max.x + pBlock->min.x) / 2;
    edge.from = edge.bAlongX ? pBlock->min.x : pBlock->min.z;
    edge.to = edge.bAlongX ? pBlock->max.x : pBlock->max.z;
    double from, to;
    if (!InsetRange(pContext, helper, edge, &from, &to))
        return;
    LevelHotSpotOut hotSpot;
    hotSpot.place = helper.place;
    hotSpot.name = helper.name.empty() ? AutoName(pContext, LevelHelper_Vault, "V") : helper.name;
    hotSpot.flags = HotSpotFlag_Vault | helper.extraFlags;
    SetBox(&hotSpot, edge, from, to, edge.face - kHalf, edge.face + kHalf, pBlock->max.y - kHalf, pBlock->max.y + kHalf);
    pContext->pHotSpots->push_back(hotSpot);
}

// One direction of an edge jump: the take-off strip on `from` and the landing box on `to`.
static void AddEdgeJumpPair(HelperContext *pContext, const LevelHelper &helper, const LevelShape &from, LevelSide side,
                            const LevelShape &to, const std::string &takeOffName, const std::string &landingName)
{
    // Indexed by the side, so the entries depend on the enum's order: +x, -x, +z, -z. AddEdgeJump
    // holds the same table.
    static constexpr LevelSide kOpposite[LevelSide_Max] = {LevelSide_NegX, LevelSide_PosX, LevelSide_NegZ, LevelSide_PosZ};
    Edge edgeFrom = EdgeOf(from, side), edgeTo = EdgeOf(to, kOpposite[side]);
    // Positive only when the facing side of `to` lies beyond the chosen side of `from`; blocks
    // that touch or overlap give zero or less and are refused.
    double gap = (edgeTo.face - edgeFrom.face) * edgeFrom.outward;
    if (!(gap > 0))
    {
        Fail(pContext, helper.place, "\"" + to.name + "\" does not stand beyond the " + LevelDesc_SideName(side) +
                                         " side of \"" + from.name + "\"");
        return;
    }
    // The stretch both edges share, less the inset at each end: edges 0 to 6 and 4 to 10 with an
    // inset of 0.25 leave 4.25 to 5.75. Edges that do not overlap give a negative length, which
    // the test below refuses too.
    double alongFrom = std::max(edgeFrom.from, edgeTo.from) + helper.inset;
    double alongTo = std::min(edgeFrom.to, edgeTo.to) - helper.inset;
    if (alongTo - alongFrom < 1.0)
    {
        Fail(pContext, helper.place, "the edges of \"" + from.name + "\" and \"" + to.name +
                                         "\" face each other over less than 1 unit (after the inset)");
        return;
    }
    // The size of the landing block across the edge, in the direction of the jump.
    double depthTo = edgeTo.bAlongX ? to.max.z - to.min.z : to.max.x - to.min.x;
    // The extra 0.5 guarantees that the landing box computed below is at least 0.25 deep with
    // another 0.25 of roof left behind it.
    if (depthTo < LEVELHOTSPOT_LANDING_OFFSET + 0.5)
    {
        Fail(pContext, helper.place, "the roof of \"" + to.name + "\" is too shallow to land on");
        return;
    }
    // Measured to the near side of the landing box, not to the edge of the roof.
    double distance = gap + LEVELHOTSPOT_LANDING_OFFSET;
    double rise = to.max.y - from.max.y;
    // This refuses a rise of 3/7 of the distance or more: over 3.5 units a rise of 1.5 gives (3.5
    // + 1.5) * 0.3 = 1.5 and fails. A landing lower than the take-off passes, as its rise is
    // negative.
    if (rise >= (distance + rise) * kEdgeJumpRatio)
    {
        Fail(pContext, helper.place, "the roof of \"" + to.name + "\" is too high above \"" + from.name +
                                         "\" for an edge jump over " + Metres(distance) + " units");
        return;
    }
    // The direction of the jump along the across axis. Subtracting it goes back onto the roof of
    // `from`; adding it goes on over the roof of `to`.
    double o = edgeFrom.outward;
    LevelHotSpotOut takeOff;
    takeOff.place = helper.place;
    takeOff.name = takeOffName;
    takeOff.flags = HotSpotFlag_EdgeJump;
    // The link is by name, so it must be the very name the landing gets below.
    takeOff.target1 = landingName;
    SetBox(&takeOff, edgeFrom, alongFrom, alongTo, edgeFrom.face - o * LEVELHOTSPOT_EDGE_DEPTH, edgeFrom.face,
           from.max.y - kHalf, from.max.y + LEVELHOTSPOT_BOX_HEIGHT);
    pContext->pHotSpots->push_back(takeOff);

    // Cut short on a shallow roof so that the box ends 0.25 before the far edge.
    double landingDepth = std::min(LEVELHOTSPOT_LANDING_DEPTH, depthTo - LEVELHOTSPOT_LANDING_OFFSET - 0.25);
    LevelHotSpotOut landing;
    landing.place = helper.place;
    landing.name = landingName;
    SetBox(&landing, edgeTo, alongFrom, alongTo, edgeTo.face + o * LEVELHOTSPOT_LANDING_OFFSET,
           edgeTo.face + o * (LEVELHOTSPOT_LANDING_OFFSET + landingDepth), to.max.y,
           to.max.y + LEVELHOTSPOT_BOX_HEIGHT);
    pContext->pHotSpots->push_back(landing);
}

static void AddEdgeJump(HelperContext *pContext, const LevelHelper &helper)
{
    // Both names are looked up before either is tested, so two wrong names are reported together.
    const LevelShape *pFrom = FindBlock(pContext, helper, helper.block, "from");
    const LevelShape *pTo = FindBlock(pContext, helper, helper.to, "to");
    if (!pFrom || !pTo)
        return;
    // One number serves the whole jump: "E1a" takes off for "E1b", and with bBoth "E1c" takes off
    // on the second block for "E1d" on the first.
    std::string base = helper.name.empty() ? AutoName(pContext, LevelHelper_EdgeJump, "E") : helper.name;
    static constexpr LevelSide kOpposite[LevelSide_Max] = {LevelSide_NegX, LevelSide_PosX, LevelSide_NegZ, LevelSide_PosZ};
    AddEdgeJumpPair(pContext, helper, *pFrom, helper.side, *pTo, base + "a", base + "b");
    // The way back has its own checks, and its rise has the opposite sign, so a jump that is too
    // high one way can still be accepted the other way.
    if (helper.bBoth)
        AddEdgeJumpPair(pContext, helper, *pTo, kOpposite[helper.side], *pFrom, base + "c", base + "d");
}

// Height and across position are read from the beam's `from` end alone, so the box fits a level
// beam that runs along x or z. Equal z values mean along x; anything else is treated as along z.
static void AddBeam(HelperContext *pContext, const LevelShape &beam)
{
    LevelHotSpotOut hotSpot;
    hotSpot.place = beam.place;
    hotSpot.name = beam.balanceName.empty() ? "B" + std::to_string(++pContext->counters[7]) : beam.balanceName;
    hotSpot.flags = HotSpotFlag_Balance;
    // The line is the beam's top centre line, where the feet go; the box is thin around it.
    bool bAlongX = beam.from.z == beam.to.z;
    Edge edge;
    // Only the axis and the face are filled in, as SetBox reads nothing else of the edge; the
    // range is passed separately.
    edge.bAlongX = bAlongX;
    edge.face = bAlongX ? beam.from.z : beam.from.x;
    // The beam may be described from either end, and SetBox needs the lower value first.
    double from = bAlongX ? std::min(beam.from.x, beam.to.x) : std::min(beam.from.z, beam.to.z);
    double to = bAlongX ? std::max(beam.from.x, beam.to.x) : std::max(beam.from.z, beam.to.z);
    // The same rule as in InsetRange: the box must be longer along the beam than across it. No
    // inset is taken off here.
    if (to - from <= 2 * kHalf)
    {
        Fail(pContext, beam.place, "a beam must be longer than " + Metres(2 * kHalf) + " units");
        return;
    }
    SetBox(&hotSpot, edge, from, to, edge.face - kHalf, edge.face + kHalf, beam.from.y - kHalf, beam.from.y + kHalf);
    pContext->pHotSpots->push_back(hotSpot);
}

// Operations

bool LevelHotSpots_Build(const LevelDesc &desc, std::vector<LevelHotSpotOut> *pHotSpots, LevelDiag *pDiag)
{
    HelperContext context{&desc, pDiag, pHotSpots};
    // The list is filled even when the build fails, so the caller must go by the result and not by
    // what the list holds.
    pHotSpots->clear();
    // Hot spots placed by hand go first, then beams, then helpers. When names clash the later one
    // is reported, so a generated hot spot is blamed rather than the one placed by hand.
    for (const LevelHotSpot &hand : desc.hotSpots)
    {
        LevelHotSpotOut hotSpot;
        hotSpot.place = hand.place;
        hotSpot.name = hand.name;
        hotSpot.cornerA = hand.cornerA;
        hotSpot.cornerB = hand.cornerB;
        hotSpot.position = hand.position;
        hotSpot.yaw = hand.yaw;
        hotSpot.flags = hand.flags;
        hotSpot.target1 = hand.target1;
        hotSpot.target2 = hand.target2;
        pHotSpots->push_back(hotSpot);
    }
    for (const LevelShape &shape : desc.shapes)
    {
        if (shape.kind == LevelShape_Beam && shape.bBalance)
            AddBeam(&context, shape);
    }
    for (const LevelHelper &helper : desc.helpers)
    {
        switch (helper.kind)
        {
        case LevelHelper_Ledge:
            AddLineHelper(&context, helper, HotSpotFlag_Grab, "G", LevelHelper_Ledge);
            break;
        case LevelHelper_Climb:
            AddLineHelper(&context, helper, HotSpotFlag_Climb, "C", LevelHelper_Climb);
            break;
        case LevelHelper_WallRun:
            AddWallRun(&context, helper);
            break;
        case LevelHelper_Vault:
            AddVault(&context, helper);
            break;
        case LevelHelper_EdgeJump:
            AddEdgeJump(&context, helper);
            break;
        }
    }

    // Targets link by exact name, and an empty name would link to any unnamed hot spot: every hot
    // spot has a name of its own, and every target names one.
    std::set<std::string> names;
    for (const LevelHotSpotOut &hotSpot : *pHotSpots)
    {
        if (hotSpot.name.size() > HOTSPOT_NAME_LENGTH)
            Fail(&context, hotSpot.place, "hot spot name \"" + hotSpot.name + "\" is longer than " +
                                              std::to_string(HOTSPOT_NAME_LENGTH) + " characters");
        // insert reports false in `second` when the name is already in the set.
        if (!names.insert(hotSpot.name).second)
            Fail(&context, hotSpot.place, "two hot spots are named \"" + hotSpot.name + "\"");
    }
    // Targets are checked in a second pass, once all names are known, because a hot spot may
    // target one that comes later in the list, as each take-off does.
    std::vector<std::string> nameList(names.begin(), names.end());
    for (const LevelHotSpotOut &hotSpot : *pHotSpots)
    {
        // An empty target means no link and is passed over.
        for (const std::string *pTarget : {&hotSpot.target1, &hotSpot.target2})
        {
            if (!pTarget->empty() && !names.count(*pTarget))
                Fail(&context, hotSpot.place, "target \"" + *pTarget + "\" of hot spot \"" + hotSpot.name +
                                                  "\" names no hot spot" + DescReader_DidYouMean(*pTarget, nameList));
        }
    }
    // No single line of the description is at fault for the total, so the error carries an empty
    // place.
    if (pHotSpots->size() > HOTSPOT_MAX_HOTSPOTS)
        Fail(&context, LevelPlace(), std::to_string(pHotSpots->size()) + " hot spots; the game holds at most " +
                                         std::to_string(HOTSPOT_MAX_HOTSPOTS));
    return context.bOk;
}

// Turns all eight corners by the yaw, in degrees about the vertical through the box's own origin,
// then adds the position and takes the extremes. At yaw 90 the corner (1, 0, 0) goes to (0, 0,
// -1). At other angles the result is larger than the turned box: a square of side 2 at 45 degrees
// comes out about 2.83 wide.
void LevelHotSpots_WorldBox(const LevelHotSpotOut &hotSpot, LevelVec3 *pMax, LevelVec3 *pMin)
{
    double s = std::sin(hotSpot.yaw * 3.14159265358979323846 / 180.0);
    double c = std::cos(hotSpot.yaw * 3.14159265358979323846 / 180.0);
    const LevelVec3 &a = hotSpot.cornerA, &b = hotSpot.cornerB;
    bool bFirst = true;
    for (int i = 0; i < 8; ++i)
    {
        // Each bit of i picks one axis from a or b: i = 5 takes a.x, b.y and a.z. All combinations
        // are visited, so cornerA and cornerB need not be sorted.
        LevelVec3 p = {(i & 1) ? a.x : b.x, (i & 2) ? a.y : b.y, (i & 4) ? a.z : b.z};
        LevelVec3 w = {p.x * c + p.z * s + hotSpot.position.x, p.y + hotSpot.position.y,
                       -p.x * s + p.z * c + hotSpot.position.z};
        // Starting from the first corner instead of from zero keeps the origin out of a box that
        // lies wholly to one side of it.
        if (bFirst)
        {
            *pMax = *pMin = w;
            bFirst = false;
        }
        pMax->x = std::max(pMax->x, w.x);
        pMax->y = std::max(pMax->y, w.y);
        pMax->z = std::max(pMax->z, w.z);
        pMin->x = std::min(pMin->x, w.x);
        pMin->y = std::min(pMin->y, w.y);
        pMin->z = std::min(pMin->z, w.z);
    }
}
