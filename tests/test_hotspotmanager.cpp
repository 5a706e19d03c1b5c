// The hot spot manager: the line of a box, where a jump lands, where a ledge is
// grabbed, whether a wall is within reach and which way it faces, which hot spot
// each query finds, which target an edge jump chooses, and how names link.
// Expectations are worked by hand in world units; values that pass through a
// sine or a reciprocal are compared within kTolerance.
#include "game/game.h"
#include "game/hotspotmanager.h"
#include "tests/testsupport.h"
#include "qnengine/qnengine.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include "collisionfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

using namespace collisionfixtures;

// The facing of a yaw is made with the game's 1143 for pi/180: a few hundredths off over ten units.
constexpr double kTolerance = 0.05;

// Callers give the minimum corner first, but qnBBox holds the maximum corner first, so the two are
// swapped here. Boxes written out in raw units elsewhere in these tests have to follow the stored
// order.
qnBBox Box(double x0, double y0, double z0, double x1, double y1, double z1)
{
    return {V(x1, y1, z1), V(x0, y0, z0)};
}

// A runner's hot spot frame: turned by yaw degrees about the vertical (forward is the facing), at pos.
qnMatrix Frame(double yaw, const qnVector &pos)
{
    // At yaw 0 the runner faces +z with +x to its right; at 90 it faces +x with -z to its right.
    // Standard sines are used instead of the engine's table, so the frame does not share the
    // table's rounding.
    const double a = yaw * M_PI / 180;
    return {V(std::cos(a), 0, -std::sin(a)), V(0, 1, 0), V(std::sin(a), 0, std::cos(a)), pos};
}

qnFixed Yaw(double degrees)
{
    // Yaws are passed in fixed-point degrees, not radians.
    return F(degrees);
}

void ExpectPoint(const qnVector &p, double x, double y, double z, const std::string &why)
{
    EXPECT_NEAR(D(p.x), x, kTolerance) << why;
    EXPECT_NEAR(D(p.y), y, kTolerance) << why;
    EXPECT_NEAR(D(p.z), z, kTolerance) << why;
}

struct HotSpotTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(1 << 20));
        qnMath_InitSinTable();
        ASSERT_TRUE(HotSpotManager_Init());
    }
    void TearDown() override
    {
        HotSpotManager_Shutdown();
        // Checking between the two shutdowns catches a leak: the hot spot manager has to have
        // returned every block by now, and the memory manager still has to be running to count
        // them.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
        qnMemoryManager_Shutdown();
    }

    static HotSpot *Make(const qnBBox &box, uint32_t flags, const char *pName = "", const char *pTarget1 = "",
                         const char *pTarget2 = "")
    {
        // The manager owns the hot spot, and the tests drop the pointer at the next reset. A
        // failed creation is reported with EXPECT, since ASSERT cannot be used in a function that
        // returns a value.
        HotSpot *pHotSpot = HotSpotManager_CreateHotSpot(&box, flags, pName, pTarget1, pTarget2);
        EXPECT_NE(pHotSpot, nullptr);
        return pHotSpot;
    }
};

TEST_F(HotSpotTest, TheLineRunsAlongTheLongerSideThroughTheMiddle)
{
    struct Case
    {
        // The line follows x only when the x side is strictly longer, so a square box gives a line
        // along z. In the last case the box is 3 raw units long in x, and the middle of -1 and 0
        // is -1 / 2 = 0; a shift would round it down to -1.
        const char *pWhy;
        qnBBox box;
        qnVector start, end;
    } cases[] = {
        {"longer in x: along x at the middle of z and y", Box(-5, 2, 9, 5, 3, 11), V(-5, 2.5, 10), V(5, 2.5, 10)},
        {"longer in z: along z", Box(1, 0, -4, 2, 1, 4), V(1.5, 0.5, -4), V(1.5, 0.5, 4)},
        {"square: along z", Box(0, 0, 0, 2, 2, 2), V(1, 1, 0), V(1, 1, 2)},
        {"middles of raw -1 and 0 truncate toward zero, to 0", {{0, 0, 0}, {-3, -1, -1}}, {-3, 0, 0}, {0, 0, 0}},
    };
    for (const Case &c : cases)
    {
        HotSpot *pHotSpot = Make(c.box, HotSpotFlag_Grab);
        qnVector start, end;
        HotSpot_GetLine(pHotSpot, &start, &end);
        // These are compared as raw units, without a tolerance, because finding the line takes
        // nothing but comparisons and halving.
        EXPECT_EQ(std::vector<qnFixed>({start.x, start.y, start.z, end.x, end.y, end.z}),
                  std::vector<qnFixed>({c.start.x, c.start.y, c.start.z, c.end.x, c.end.y, c.end.z}))
            << c.pWhy;
    }
}

TEST_F(HotSpotTest, AJumpLandsWhereItFirstMeetsTheBoxSeenFromAbove)
{
    // A ledge along x, 10 long, its near face at z = 10, standing at y = 3.
    const qnBBox ledge = Box(-5, 3, 10, 5, 3.25, 10.25);
    struct Case
    {
        // The jump is a ray on the ground plane from the starting point, and the landing takes the
        // height of the box's bottom. In the first case the ray runs up x = 5, the margin of 1
        // shortens the ledge to -4 .. 4, and the crossing at z = 10 is clamped to x = 4.
        const char *pWhy;
        qnBBox box;
        // When faces on both axes lie ahead, each crossing is clamped to the box and the point
        // further along the ray wins. From (-10, -4) at 45 degrees the x face is crossed at z = 6,
        // clamped to (0, 2), and the z face at x = -6, clamped to (0, 0). Along the direction (1,
        // 1) they measure 16 and 14, so (0, 2) is the landing.
        qnVector from;
        double yaw, margin;
        bool bLands;
        double x, y, z;
    } cases[] = {
        {"aimed at the very end: lands a margin inside the long side", ledge, V(5, 0, 0), 0, 1, true, 4, 3, 10},
        {"aimed at the middle: on the near face", ledge, V(0, 0, 0), 0, 1, true, 0, 3, 10},
        {"a box of twice the margin is not shrunk", Box(-1, 0, 10, 1, 0.25, 10.25), V(1, 0, 0), 0, 1, true, 1, 0, 10},
        {"a box longer than twice the margin is", Box(-1, 0, 10, 1, 0.25, 10.25), V(1, 0, 0), 0, 0.5, true, 0.5, 0, 10},
        {"between the x faces, facing it along -z: the near z face", ledge, V(0, 0, 20), 180, 1, true, 0, 3, 10.25},
        {"crossing the near x face", Box(2, 1, -1, 4, 2, 1), V(-10, 0, 0.5), 90, 0, true, 2, 1, 0.5},
        {"past a corner: the x face's clamped point lies further along", Box(0, 0, 0, 2, 1, 2), V(-10, 0, -4), 45, 0,
         true, 0, 0, 2},
        {"past a corner: the z face's clamped point lies further along", Box(0, 0, 0, 2, 1, 2), V(-4, 0, -10), 45, 0,
         true, 2, 0, 0},
        {"only an x face ahead: its clamped point", Box(0, 0, 0, 2, 1, 2), V(-10, 0, -4), 135, 0, true, 0, 0, 0},
        {"moving away on both axes", Box(0, 0, 0, 2, 1, 2), V(10, 0, 10), 45, 0, false, 0, 0, 0},
        {"standing over the box", Box(0, 0, 0, 2, 1, 2), V(1, 5, 1), 30, 0, false, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        HotSpotManager_Reset();
        HotSpot *pHotSpot = Make(c.box, HotSpotFlag_Grab);
        const qnVector untouched = V(99, 99, 99);
        // The output starts at a point that no case expects, so an untouched result cannot pass
        // for a landing, and a refused jump can be seen to have written nothing.
        qnVector landing = untouched;
        ASSERT_EQ(HotSpot_GetJumpTargetPosition(pHotSpot, &c.from, Yaw(c.yaw), F(c.margin), &landing), c.bLands)
            << c.pWhy;
        if (c.bLands)
            ExpectPoint(landing, c.x, c.y, c.z, c.pWhy);
        else
            EXPECT_EQ(landing.x, untouched.x) << c.pWhy << ": no point, and the output is left alone";
    }
}

// A jump nearly parallel to a face crosses that face's plane tens of thousands of units away,
// further than 32 bits hold: the crossing must not wrap round to a point beside the box.
TEST_F(HotSpotTest, AJumpAlmostAlongAFaceDoesNotWrapIntoTheBox)
{
    HotSpot *pHotSpot = Make(Box(0, 0, 0, 0.5, 1, 50), HotSpotFlag_Grab);
    // Facing +z and a hair towards +x, from a run-up chosen so that the 16.16 distance to the
    // x face, d.x * t, is a whole 2^32 too large: wrapped, the jump would cross at once.
    const qnFixed yaw = 918;  // 0.014 degrees
    const qnVector ahead = {0, 0, qnFIXED_ONE};
    qnVector facing;
    // The facing is worked out with the engine's own table and constant, so that the run-up below
    // fits the exact raw value the jump will use and not the ideal sine.
    qnMath_RotateVectorY(&ahead, qnFixed_Mul(yaw, qnMATH_DEGREES_TO_RADIANS), &facing);
    ASSERT_GT(facing.x, 0);
    // With a facing.x of 16 raw units, for example, the reciprocal is 2^28 and the run-up 2^48 /
    // 2^28 = 2^20, or 16 units. Their product shifted down by 16 is then 2^32, whose low 32 bits
    // are zero: kept in 32 bits, the distance would look like none at all.
    const qnFixed runUp = (qnFixed)(((int64_t)1 << 48) / qnMath_Reciprocal(facing.x));
    const qnVector from = {-runUp, 0, F(10)};
    qnVector landing;
    ASSERT_TRUE(HotSpot_GetJumpTargetPosition(pHotSpot, &from, yaw, 0, &landing));
    // The true crossing lies far beyond the box in +z, so it is clamped to the end at z = 50. A
    // wrapped distance would have put it near the start, at z = 10.
    ExpectPoint(landing, 0, 0, 50, "the corner the far crossing is clamped to");
}

TEST_F(HotSpotTest, AGrabFacesTheLineFromThePositionsSide)
{
    struct Case
    {
        // The grab point is the nearest point of the ledge's line, with its height taken from the
        // line: the ledge from 2 to 2.5 gives 2.25 whatever the height of the position. The side
        // the position is on decides the yaw.
        const char *pWhy;
        qnBBox box;
        qnVector pos;
        double x, y, z, yaw;
    } cases[] = {
        {"ledge along x approached from larger z: facing -z", Box(-5, 2, 9.75, 5, 2.5, 10.25), V(1, 0, 12), 1, 2.25, 10, 180},
        {"ledge along x approached from smaller z: facing +z", Box(-5, 2, 9.75, 5, 2.5, 10.25), V(1, 0, 8), 1, 2.25, 10, 0},
        {"beyond the end of the line: its end", Box(-5, 2, 9.75, 5, 2.5, 10.25), V(8, 2, 12), 5, 2.25, 10, 180},
        {"ledge along z approached from larger x: facing -x", Box(9.75, 2, -5, 10.25, 2.5, 5), V(12, 0, 3), 10, 2.25, 3, 270},
        {"ledge along z approached from smaller x: facing +x", Box(9.75, 2, -5, 10.25, 2.5, 5), V(8, 0, 3), 10, 2.25, 3, 90},
    };
    for (const Case &c : cases)
    {
        HotSpotManager_Reset();
        HotSpot *pHotSpot = Make(c.box, HotSpotFlag_Grab);
        qnVector grab;
        // A starting value of -1 matches no expected yaw, so a yaw that is not written is noticed.
        // The results are whole quarter turns between 0 and 270, which is why they are compared
        // exactly.
        qnFixed yaw = -1;
        HotSpot_GetGrabPosition(pHotSpot, &c.pos, &grab, &yaw);
        ExpectPoint(grab, c.x, c.y, c.z, c.pWhy);
        EXPECT_EQ(yaw, F(c.yaw)) << c.pWhy;
    }
}

TEST_F(HotSpotTest, AWallRunsThroughTheBoxOnlyWhereTheHeightsMeet)
{
    // A wall along x at z = 10 from the ground to 4 high, and one along z at x = -3.
    const qnBBox alongX = Box(-5, 0, 9.75, 5, 4, 10.25), alongZ = Box(-3.25, 0, -5, -2.75, 4, 5);
    // The runner's reach: 0.3 to either side, 1 ahead, from its feet to 2 up.
    const qnBBox reach = Box(-0.3, 0, 0, 0.3, 2, 1);
    struct Case
    {
        // Seen from above, the wall counts as its middle line, taken into the runner's frame. From
        // z = 9.5 facing +z the line at z = 10 is 0.5 ahead, inside the reach of 0 to 1; from z =
        // 8 it is 2 ahead and missed.
        const char *pWhy;
        qnBBox wall;
        // Height is judged by the whole extent of the wall, not by the line. With the feet at -1.5
        // the reach ends at 0.5, well below the line's height of 2, yet it overlaps the wall's 0
        // to 4 and counts.
        qnMatrix frame;
        bool bInBox;
    } cases[] = {
        {"facing the wall from half a unit away", alongX, Frame(0, V(0, 0, 9.5)), true},
        {"from the other side, facing it", alongX, Frame(180, V(0, 0, 10.5)), true},
        {"facing away from it", alongX, Frame(180, V(0, 0, 9.5)), false},
        {"two units short of it", alongX, Frame(0, V(0, 0, 8)), false},
        {"above its top", alongX, Frame(0, V(0, 4.5, 9.5)), false},
        {"feet below its foot, reach over it", alongX, Frame(0, V(0, -1.5, 9.5)), true},
        {"past its end", alongX, Frame(0, V(6, 0, 9.5)), false},
        {"a wall along z, facing it", alongZ, Frame(270, V(-2.5, 1, 0)), true},
        {"a wall along z, beside it", alongZ, Frame(0, V(-2.5, 1, 0)), false},
    };
    for (const Case &c : cases)
    {
        HotSpotManager_Reset();
        HotSpot *pHotSpot = Make(c.wall, HotSpotFlag_WallRun);
        EXPECT_EQ(HotSpot_IsWallRunInBox(pHotSpot, &reach, &c.frame), c.bInBox) << c.pWhy;
        // The wall is the one hot spot in the manager, so the search has to agree with the direct
        // test: the wall itself or null.
        EXPECT_EQ(HotSpotManager_FindWallRunHotSpot(&reach, &c.frame), c.bInBox ? pHotSpot : nullptr) << c.pWhy;
    }
}

TEST_F(HotSpotTest, TheWallRunPositionIsOnTheWallAndItsNormalPointsBack)
{
    struct Case
    {
        const char *pWhy;
        qnBBox wall;
        qnVector pos;
        // The point keeps the height of the position: from y = 1 it is at y = 1, although the
        // middle of the wall is at 2. This differs from a grab, which takes the height of the
        // line. The normal is a unit axis pointing to the side the position is on.
        qnVector onWall, normal;
    } cases[] = {
        {"along x, from larger z", Box(-5, 0, 9.75, 5, 4, 10.25), V(2, 1, 12), V(2, 1, 10), V(0, 0, 1)},
        {"along x, from smaller z", Box(-5, 0, 9.75, 5, 4, 10.25), V(2, 1, 8), V(2, 1, 10), V(0, 0, -1)},
        {"along z, from larger x", Box(-3.25, 0, -5, -2.75, 4, 5), V(0, 2, 3), V(-3, 2, 3), V(1, 0, 0)},
        {"along z, from smaller x", Box(-3.25, 0, -5, -2.75, 4, 5), V(-6, 2, 3), V(-3, 2, 3), V(-1, 0, 0)},
    };
    for (const Case &c : cases)
    {
        HotSpotManager_Reset();
        HotSpot *pHotSpot = Make(c.wall, HotSpotFlag_WallRun);
        qnVector onWall, normal;
        HotSpot_GetWallRunPosition(pHotSpot, &c.pos, &onWall, &normal);
        EXPECT_EQ(std::vector<qnFixed>({onWall.x, onWall.y, onWall.z, normal.x, normal.y, normal.z}),
                  std::vector<qnFixed>({c.onWall.x, c.onWall.y, c.onWall.z, c.normal.x, c.normal.y, c.normal.z}))
            << c.pWhy;
    }
}

TEST_F(HotSpotTest, EachBoxQueryFindsTheLastOfItsKindInReach)
{
    // Four ledges along x at z = 1 (in reach) or z = 5 (out of reach), some offering more than one move.
    HotSpot *pGrab = Make(Box(-2, 1, 0.75, 2, 1.25, 1.25), HotSpotFlag_Grab);
    // Flags combine as bits, so this ledge can be found by two queries. It has the same box as the
    // one before it, which leaves the order of creation as the only difference between the two
    // grabs.
    HotSpot *pGrabAndClimb = Make(Box(-2, 1, 0.75, 2, 1.25, 1.25), HotSpotFlag_Grab | HotSpotFlag_Climb);
    HotSpot *pFarVault = Make(Box(-2, 1, 4.75, 2, 1.25, 5.25), HotSpotFlag_Vault);
    HotSpot *pBeam = Make(Box(-2, 1, 0.75, 2, 1.25, 1.25), HotSpotFlag_Balance);
    const qnBBox reach = Box(-0.5, 0, 0, 0.5, 2, 1.5);
    const qnMatrix frame = Frame(0, V(0, 0, 0));
    EXPECT_EQ(HotSpotManager_FindGrabHotSpot(&reach, &frame), pGrabAndClimb) << "the later of two grabs, not the nearer";
    EXPECT_EQ(HotSpotManager_FindClimbHotSpot(&reach, &frame), pGrabAndClimb) << "one hot spot answers two kinds";
    EXPECT_EQ(HotSpotManager_FindBalanceHotSpot(&reach, &frame), pBeam);
    EXPECT_EQ(HotSpotManager_FindVaultHotSpot(&reach, &frame), nullptr) << "the only vault is out of reach";
    EXPECT_EQ(HotSpotManager_FindWallRunHotSpot(&reach, &frame), nullptr) << "no wall of any kind";
    // From z = 6 and facing -z, the reach of 0 to 1.5 covers world z from 4.5 to 6. That takes in
    // the vault's line at z = 5 and leaves the grabs at z = 1 five units ahead, out of reach.
    const qnMatrix turned = Frame(180, V(0, 0, 6));
    EXPECT_EQ(HotSpotManager_FindVaultHotSpot(&reach, &turned), pFarVault) << "the box turns with the frame";
    EXPECT_EQ(HotSpotManager_FindGrabHotSpot(&reach, &turned), nullptr);
    (void)pGrab;
}

TEST_F(HotSpotTest, AnEdgeJumpChoosesTheTargetMostNearlyAhead)
{
    // The edge the runner stands on, and landing boxes around it.
    const qnBBox edgeBox = Box(-1, 0, -0.5, 1, 0.5, 0.5);
    const qnBBox ahead = Box(-1, 0, 5, 1, 0.25, 6), behind = Box(-1, 0, -6, 1, 0.25, -5);
    const qnBBox aheadAndRight = Box(3, 0, 3, 4, 0.25, 4), behindRight = Box(3, 0, -6, 4, 0.25, -5);
    const qnBBox cube = Box(-0.4, -0.4, -0.4, 0.4, 0.4, 0.4);
    struct Target
    {
        const char *pName;
        qnBBox box;
    };
    struct Case
    {
        const char *pWhy;
        std::vector<Target> targets;  // the edge's targets 1 and 2 name the first two
        qnVector runner;
        // A score is the cosine of the angle between the facing and the direction to the landing
        // point. For the diagonal box that point is (3, 3.3), with the margin of 0.3 taken off
        // along z, so facing +z gives 3.3 / sqrt(3 * 3 + 3.3 * 3.3) = 0.74.
        double yaw, minimumScore;
        // On equal scores the first target stays, so a later one has to be strictly better. The
        // box queries do the opposite and return the last match.
        int chosen;                   // index into targets, -1 for none
    } cases[] = {
        {"facing +z: the target ahead", {{"Ahead", ahead}, {"Behind", behind}}, V(0, 0, 0), 0, 0, 0},
        {"facing -z: the target behind", {{"Ahead", ahead}, {"Behind", behind}}, V(0, 0, 0), 180, 0, 1},
        {"no landing point on a target behind", {{"Behind", behind}}, V(0, 0, 0), 0, 0, -1},
        {"a landing behind scores below 0, which a minimum of 0 refuses", {{"BehindRight", behindRight}}, V(0, 0, 0), 10,
         0, -1},
        {"... and a minimum of -1 takes", {{"BehindRight", behindRight}}, V(0, 0, 0), 10, -1, 0},
        {"about 45 degrees off scores 0.74", {{"Diagonal", aheadAndRight}}, V(0, 0, 0), 0, 0.7, 0},
        {"... which a minimum of 0.8 refuses", {{"Diagonal", aheadAndRight}}, V(0, 0, 0), 0, 0.8, -1},
        {"target 2 straighter ahead than target 1", {{"Diagonal", aheadAndRight}, {"Ahead", ahead}}, V(0, 0, 0), 0, 0, 1},
        {"equal scores keep the first found", {{"Ahead", ahead}, {"Twin", ahead}}, V(0, 0, 0), 0, 0, 0},
        {"the runner's box must overlap the edge", {{"Ahead", ahead}}, V(0, 0, -2), 0, 0, -1},
        {"touching the edge is overlapping", {{"Ahead", ahead}}, V(0, 0, -0.9), 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        HotSpotManager_Reset();
        // The edge is made before its targets, which works because creation stores just the names.
        // A case with one target leaves the second name empty; no hot spot here has an empty name,
        // so that link stays null.
        Make(edgeBox, HotSpotFlag_EdgeJump, "Edge", c.targets.size() > 0 ? c.targets[0].pName : "",
             c.targets.size() > 1 ? c.targets[1].pName : "");
        std::vector<HotSpot *> targets;
        for (const Target &t : c.targets)
            targets.push_back(Make(t.box, HotSpotFlag_Grab, t.pName));
        HotSpotManager_LinkTargets();
        const qnMatrix frame = Frame(0, c.runner);
        // The facing is passed as a yaw of its own, while the frame stays unturned and gives the
        // runner's position. With the half-width of 0.4, a runner at z = -0.9 reaches exactly to
        // the edge box at -0.5, and one at z = -2 stops short at -1.6.
        HotSpot *pChosen = HotSpotManager_FindEdgeJumpTarget(&cube, &frame, Yaw(c.yaw), F(0.3), F(c.minimumScore));
        EXPECT_EQ(pChosen, c.chosen < 0 ? nullptr : targets[c.chosen]) << c.pWhy;
    }

    // The query box's rotation is ignored: only the runner's position places it.
    HotSpotManager_Reset();
    Make(edgeBox, HotSpotFlag_EdgeJump, "Edge", "Ahead");
    HotSpot *pAhead = Make(ahead, HotSpotFlag_Grab, "Ahead");
    HotSpotManager_LinkTargets();
    // This box extends forwards only, so a rotation would matter. Placed unturned at z = -1 it
    // covers -1 to -0.1 and overlaps the edge, which begins at -0.5; turned by the frame it would
    // cover -1.9 to -1 and miss.
    const qnBBox onlyForward = Box(-0.4, -0.4, 0, 0.4, 0.4, 0.9);
    const qnMatrix turned = Frame(180, V(0, 0, -1));
    EXPECT_EQ(HotSpotManager_FindEdgeJumpTarget(&onlyForward, &turned, 0, F(0.3), 0), pAhead);
}

TEST_F(HotSpotTest, TargetNamesLinkByTheirWholeSixteenCharacterFields)
{
    struct Spot
    {
        // A target left out of a list is a null pointer here and is turned into an empty string
        // before creation. An empty name is compared like any other, so it does link when some hot
        // spot has an empty name.
        const char *pName, *pTarget1, *pTarget2;
    };
    struct Case
    {
        const char *pWhy;
        std::vector<Spot> spots;     // spot 0 is the one whose links are checked
        // Each hot spot is tried against target 1 first and against target 2 only if that does not
        // match, so one name given twice fills just the first link. Later matches overwrite
        // earlier ones.
        int target1, target2;        // indices of spots, -1 for none
    } cases[] = {
        {"each name to its hot spot", {{"Edge", "Land", "Far"}, {"Far"}, {"Land"}}, 2, 1},
        {"the last created of a name wins", {{"Edge", "Land", ""}, {"Land"}, {"Land"}}, 2, -1},
        {"letter case counts", {{"Edge", "Land", ""}, {"LAND"}}, -1, -1},
        {"a name that names nothing", {{"Edge", "Nowhere", ""}, {"Land"}}, -1, -1},
        {"a hot spot never links to itself", {{"Self", "Self", ""}}, -1, -1},
        {"one name for both targets links only the first", {{"Edge", "Land", "Land"}, {"Land"}}, 1, -1},
        {"a name of exactly 16 characters", {{"Edge", "SixteenCharsLong", ""}, {"SixteenCharsLong"}}, 1, -1},
        {"longer names match on their first 16", {{"Edge", "SixteenCharsLong+1", ""}, {"SixteenCharsLong+2"}}, 1, -1},
        {"a 15-character prefix is another name", {{"Edge", "SixteenCharsLong", ""}, {"SixteenCharsLon"}}, -1, -1},
        {"an empty target links to a hot spot with an empty name", {{"Edge", "", "Land"}, {"Land"}, {""}}, 2, 1},
        {"... the last such", {{"Edge", "", ""}, {""}, {""}}, 2, -1},
    };
    for (const Case &c : cases)
    {
        HotSpotManager_Reset();
        std::vector<HotSpot *> spots;
        for (const Spot &s : c.spots)
            spots.push_back(Make(Box(0, 0, 0, 1, 1, 1), HotSpotFlag_EdgeJump, s.pName, s.pTarget1 ? s.pTarget1 : "",
                                 s.pTarget2 ? s.pTarget2 : ""));
        HotSpotManager_LinkTargets();
        EXPECT_EQ(spots[0]->pTarget1, c.target1 < 0 ? nullptr : spots[c.target1]) << c.pWhy;
        EXPECT_EQ(spots[0]->pTarget2, c.target2 < 0 ? nullptr : spots[c.target2]) << c.pWhy;
    }
}

TEST_F(HotSpotTest, NamesKeepSixteenCharactersWithoutATerminator)
{
    HotSpot *pHotSpot = Make(Box(0, 0, 0, 1, 1, 1), 0, "ABCDEFGHIJKLMNOPQRSTU", "Short", "ABCDEFGHIJKLMNOP");
    // The field has no terminator when the name fills it, so the string must be built with an
    // explicit length; reading up to a zero byte would run on past the field.
    EXPECT_EQ(std::string(pHotSpot->name, sizeof(pHotSpot->name)), "ABCDEFGHIJKLMNOP");
    // The six characters are the name and its terminator, and ten more zeros make up the sixteen.
    // The padding matters because names are compared as whole fields: stray bytes after a short
    // name would keep it from linking.
    EXPECT_EQ(std::string(pHotSpot->target1Name, sizeof(pHotSpot->target1Name)), std::string("Short", 6) + std::string(10, '\0'));
    EXPECT_EQ(std::string(pHotSpot->target2Name, sizeof(pHotSpot->target2Name)), "ABCDEFGHIJKLMNOP");
}

TEST_F(HotSpotTest, TheManagerHoldsAThousandAndTwentyFourHotSpotsUntilReset)
{
    const qnBBox box = Box(0, 0, 0, 1, 1, 1);
    for (int i = 0; i < HOTSPOT_MAX_HOTSPOTS; ++i)
        ASSERT_NE(HotSpotManager_CreateHotSpot(&box, 0, "", "", ""), nullptr) << i;
    // A full manager answers with null instead of growing, so code that creates hot spots has to
    // check the result. The refused call must not raise the count either.
    EXPECT_EQ(HotSpotManager_CreateHotSpot(&box, 0, "", "", ""), nullptr) << "the 1025th is refused";
    EXPECT_EQ(HotSpotManager_GetNumberOfHotSpots(), (uint32_t)HOTSPOT_MAX_HOTSPOTS);
    HotSpotManager_Reset();
    EXPECT_EQ(HotSpotManager_GetNumberOfHotSpots(), 0u);
    EXPECT_EQ(HotSpotManager_GetHotSpot(0), nullptr);
    EXPECT_NE(HotSpotManager_CreateHotSpot(&box, 0, "", "", ""), nullptr);
}

TEST_F(HotSpotTest, AResetZoneHoldsItsPointAndPutsTheRunnerOnItsTarget)
{
    Make(Box(0, 0, 0, 10, 10, 10), HotSpotFlag_Grab, "NotAZone");
    HotSpot *pZone = Make(Box(0, -5, 0, 10, 0, 10), HotSpotFlag_Reset, "Zone", "Start");
    Make(Box(-10, -5, -10, 10, 0, 10), HotSpotFlag_Reset, "Later");
    Make(Box(2, 1, 4, 4, 2, 8), 0, "Start");
    HotSpotManager_LinkTargets();
    // The first point lies on the zone's own limits in x and y, inside the later zone and also
    // inside the grab box made before both. It must find the zone made first, which shows that the
    // flag is checked and that this search stops at the first match, unlike the reach queries.
    const qnVector inBoth = V(10, 0, 5), outside = V(5, 1, 5);
    EXPECT_EQ(HotSpotManager_FindResetHotSpot(&inBoth), pZone) << "the first zone in creation order, bounds included";
    EXPECT_EQ(HotSpotManager_FindResetHotSpot(&outside), nullptr) << "only reset zones count";
    qnVector reset;
    // The position comes from the zone's linked target, so the links must have been made first.
    // The target's box gives (2 + 4) / 2 = 3, its lowest y of 1 and (4 + 8) / 2 = 6.
    HotSpot_GetResetPosition(pZone, &reset);
    ExpectPoint(reset, 3, 1, 6, "the bottom middle of the target's box");
}

} // namespace

namespace
{

// The debug boxes: drawn as first designed while the key is missing, none when DEBUG_HOTSPOTS is
// FALSE, and only those in view.
struct HotSpotBoxesTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 4 << 20));
        ASSERT_TRUE(HotSpotManager_Init());
    }
    void TearDown() override
    {
        // The settings are global and outlive the test. Putting the value back to 0, which stands
        // for a missing key, keeps the -1 set by the test from hiding the boxes in a later one.
        g_gameVars.settings.debugHotSpots = 0;
        HotSpotManager_Shutdown();
        qnEngine_Shutdown();
    }

    // Batches drawn for the boxes seen from the origin, looking along +z.
    static uint32_t DrawnBoxes(void)
    {
        qnGraphicsDevice_BeginScene();
        qnGraphicsDevice_SetPerspectiveProjection(51435, 6553, 200 << 16);
        qnMatrix camera;
        qnMatrix_Identity(&camera);
        // The view has to be complete before the boxes are rendered, since the projection and the
        // camera decide which of them are in view.
        qnGraphicsDevice_SetCameraMatrix(&camera);
        HotSpotManager_Render();
        qnGraphicsDevice_EndScene();
        // The counts are read after the scene has ended. Nothing else is drawn in the frame, so
        // the number of draws is the number of boxes.
        return qnGraphicsDevice_GetDrawCounts()->draws;
    }
};

TEST_F(HotSpotBoxesTest, AreDrawnInViewUnlessTheConfigurationTurnsThemOff)
{
    const qnBBox ahead = Box(-1, -1, 5, 1, 1, 6), behind = Box(-1, -1, -6, 1, 1, -5), beside = Box(30, 0, 2, 31, 1, 3);
    // At z = 2 the view reaches less than a unit to either side, so the corners at x = -50 and 50
    // are outside it and those at z = -2 are behind the camera. A test of the corners alone would
    // drop this box; one against the planes of the view keeps it.
    const qnBBox across = Box(-50, -1, -2, 50, 1, 2);   // its corners all out of view, its middle in it
    for (const qnBBox &box : {ahead, behind, beside, across})
        ASSERT_NE(HotSpotManager_CreateHotSpot(&box, 1, "", "", ""), nullptr);
    EXPECT_EQ(DrawnBoxes(), 2u) << "the missing key draws them, those out of view left out";
    g_gameVars.settings.debugHotSpots = 1;
    EXPECT_EQ(DrawnBoxes(), 2u);
    // The setting has three states: 0 for a missing key and 1 for a true one both draw the boxes,
    // and -1 hides them. Code that reads it cannot treat it as a plain true or false, as both 1
    // and -1 are non-zero.
    g_gameVars.settings.debugHotSpots = -1;
    EXPECT_EQ(DrawnBoxes(), 0u);
}

} // namespace
