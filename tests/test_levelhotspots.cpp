// The hot spot helpers: for each kind of move, the line or wall of the placed hot spot lies where
// the runner's reach (the tuning of content/gameConfig.txt) finds it, and the move then puts the
// runner where the level can hold it. The runner's rules are restated here from the game's
// description of hot spots, in 16.16 with the engine's own segment and box test.
#include "tools/leveldesc.h"
#include "tools/levelgeometry.h"
#include "tools/levelhotspots.h"

#include "qnengine/qncollision.h"
#include "qnengine/qnmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace
{
// Roof and Roof2 are both 6 high with a gap of 4 between them, which the plank bridges and the
// edge jump crosses. Dock and Rail stand well apart along x, so a runner placed at one obstacle is
// out of reach of the others. Each kind of move is written once, which lets the tests look a hot
// spot up by its flag.
const char *kLevel = R"(
scene = 'levels\h\h.qns'
[world]
name = "H"
[[block]]
name = "Roof"
min = [0, 0, 0]
max = [10, 6, 8]
[[block]]
name = "Roof2"
min = [14, 0, 0]
max = [24, 6, 8]
[[block]]
name = "Dock"
min = [30, 0, 0]
max = [36, 1, 3]
[[block]]
name = "Rail"
min = [40, 0, 0]
max = [44, 0.7, 0.2]
[[beam]]
name = "Plank"
from = [10, 6, 2]
to = [14, 6, 2]
[[ledge]]
block = "Roof"
side = "+x"
flags = ["NoClimbFromGrab"]
[[wallrun]]
block = "Roof"
side = "-z"
[[climb]]
block = "Dock"
side = "-z"
[[vault]]
block = "Rail"
[[edgejump]]
from = "Roof"
side = "+x"
to = "Roof2"
both = true
)";

// Tuning from the game's configuration, as the runner reads it.
struct Tuning
{
    std::map<std::string, double> values;

    // Each line is a key, a comma and a number; blank lines, lines starting with '#' and lines
    // without a comma are skipped. A repeated key keeps its last value. A file that cannot be
    // opened leaves the map empty, which shows up as a failure in Get.
    Tuning()
    {
        std::ifstream file(std::string(PLIM_SOURCE_DIR) + "/content/gameConfig.txt");
        std::string line;
        while (std::getline(file, line))
        {
            size_t comma = line.find(',');
            if (line.empty() || line[0] == '#' || comma == std::string::npos)
                continue;
            values[line.substr(0, comma)] = std::atof(line.c_str() + comma + 1);
        }
    }
    // A missing key fails the test but does not stop it, and reads as 0. The checks after it may
    // then fail too, so the first message is the one to read.
    double Get(const std::string &key) const
    {
        auto found = values.find(key);
        EXPECT_NE(found, values.end()) << key;
        return found == values.end() ? 0 : found->second;
    }
    qnFixed Fixed(const std::string &key) const
    {
        return LevelGeom_ToFixed(Get(key));
    }
    // Builds six keys from the prefix, such as GRAB_BBOX_MAX_X. The maximum corner comes first, as
    // qnBBox lays it out.
    qnBBox Box(const std::string &prefix) const
    {
        return {{Fixed(prefix + "_MAX_X"), Fixed(prefix + "_MAX_Y"), Fixed(prefix + "_MAX_Z")},
                {Fixed(prefix + "_MIN_X"), Fixed(prefix + "_MIN_Y"), Fixed(prefix + "_MIN_Z")}};
    }
    qnBBox Cube() const
    {
        qnFixed r = Fixed("RADIUS");
        return {{r, r, r}, {-r, -r, -r}};
    }
    // The parts are read in the runner's own frame: x to the right, y up, z forward. Rotated turns
    // them into world directions.
    LevelVec3 Offset(const std::string &prefix) const
    {
        return {Get(prefix + "_X"), Get(prefix + "_Y"), Get(prefix + "_Z")};
    }
};

// A hot spot as the runner meets it: the world box in 16.16 and a set of flag bits. The targets
// are names of other hot spots, to be looked up with Named.
struct Spot
{
    qnBBox box;
    uint32_t flags;
    std::string name, target1, target2;
};

// Yaw is in degrees: 0 faces +z, 90 +x, 180 -z and 270 -x.
LevelVec3 Facing(double yaw)
{
    return {std::sin(yaw * M_PI / 180), 0, std::cos(yaw * M_PI / 180)};
}

// The runner's hot spot frame: at is the facing, right is (cos, 0, -sin), the feet at pos.
qnMatrix RunnerFrame(const LevelVec3 &feet, double yaw)
{
    // The origin is at the feet, so the reach boxes are measured up from the ground and not from
    // the middle of the body.
    return LevelGeom_PlacementMatrix(feet, yaw);
}

// An offset in the frame of a runner facing yaw, added to a point.
LevelVec3 Rotated(const LevelVec3 &base, const LevelVec3 &offset, double yaw)
{
    // At yaw 270 the facing is (-1, 0, 0) and the right is (0, 0, 1). An offset of z = -0.5, half
    // a unit behind the runner, then moves the point by +0.5 in x, away from a wall that faces +x.
    LevelVec3 f = Facing(yaw), right = {f.z, 0, -f.x};
    return {base.x + offset.x * right.x + offset.z * f.x, base.y + offset.y, base.z + offset.x * right.z + offset.z * f.z};
}

// Reduces a box to its centre line along the longer horizontal side, at half its height. A box
// that is square from above takes the z direction. Both ends share the exact same middle
// coordinate across the line, which GrabPosition relies on.
void Line(const qnBBox &b, qnVector *pStart, qnVector *pEnd)
{
    qnFixed midX = (b.max.x + b.min.x) / 2, midY = (b.max.y + b.min.y) / 2, midZ = (b.max.z + b.min.z) / 2;
    if (b.max.x - b.min.x > b.max.z - b.min.z)
    {
        *pStart = {b.min.x, midY, midZ};
        *pEnd = {b.max.x, midY, midZ};
    }
    else
    {
        *pStart = {midX, midY, b.min.z};
        *pEnd = {midX, midY, b.max.z};
    }
}

bool LineInReach(const Spot &spot, const qnBBox &reach, const LevelVec3 &feet, double yaw)
{
    qnVector start, end;
    Line(spot.box, &start, &end);
    qnMatrix frame = RunnerFrame(feet, yaw);
    return qnCollision_LineIntersectsBBox(&reach, &frame, &start, &end);
}

// Unlike LineInReach, the height is settled first by comparing the two vertical ranges, where
// touching counts as overlap. The line is then laid at the middle of the reach itself, so only the
// horizontal position decides, and a tall wall can be met at any height.
bool WallInReach(const Spot &spot, const qnBBox &reach, const LevelVec3 &feet, double yaw)
{
    qnMatrix frame = RunnerFrame(feet, yaw);
    const qnBBox &b = spot.box;
    if (frame.pos.y + reach.max.y < b.min.y || frame.pos.y + reach.min.y > b.max.y)
        return false;
    qnFixed h = frame.pos.y + ((reach.max.y + reach.min.y) >> 1);
    qnVector start, end;
    if (b.max.x - b.min.x > b.max.z - b.min.z)
    {
        start = {b.max.x, h, (b.max.z + b.min.z) >> 1};
        end = {b.min.x, h, (b.max.z + b.min.z) >> 1};
    }
    else
    {
        start = {(b.max.x + b.min.x) >> 1, h, b.max.z};
        end = {(b.max.x + b.min.x) >> 1, h, b.min.z};
    }
    return qnCollision_LineIntersectsBBox(&reach, &frame, &start, &end);
}

// Where the wall is for a runner at pos, and its normal toward the runner.
void WallRunPosition(const Spot &spot, const LevelVec3 &pos, LevelVec3 *pWall, LevelVec3 *pNormal)
{
    // The runner's position is moved onto the wall's middle plane without being clamped to the
    // wall's ends, so the caller has to check the reach first. The normal is chosen by the side
    // the runner is on; exactly on the plane it comes out as -1.
    const qnBBox &b = spot.box;
    if (b.max.x - b.min.x > b.max.z - b.min.z)
    {
        double midZ = ((b.max.z + b.min.z) >> 1) / 65536.0;
        *pWall = {pos.x, pos.y, midZ};
        *pNormal = {0, 0, midZ < pos.z ? 1.0 : -1.0};
    }
    else
    {
        double midX = ((b.max.x + b.min.x) >> 1) / 65536.0;
        *pWall = {midX, pos.y, pos.z};
        *pNormal = {midX < pos.x ? 1.0 : -1.0, 0, 0};
    }
}

// The point of the line nearest pos and the axis-aligned yaw facing the line from pos's side.
LevelVec3 GrabPosition(const Spot &spot, const LevelVec3 &pos, double *pYaw)
{
    qnVector start, end, point, grab;
    Line(spot.box, &start, &end);
    point = LevelGeom_ToFixedVector(pos);
    qnCollision_GetClosestPointOnLine(&point, &start, &end, &grab);
    // Equal x at both ends means that the line runs along z, so the runner faces along x. From x =
    // 10.5 beside a line at x = 10 the yaw is 270, back toward the line.
    if (start.x == end.x)
        *pYaw = pos.x > start.x / 65536.0 ? 270 : 90;
    else
        *pYaw = pos.z > start.z / 65536.0 ? 180 : 0;
    return {grab.x / 65536.0, grab.y / 65536.0, grab.z / 65536.0};
}

// Where a jump from pos along yaw first meets the box seen from above, a margin from the ends.
bool JumpTarget(const Spot &spot, const LevelVec3 &pos, double yaw, double margin, LevelVec3 *pTarget)
{
    LevelVec3 d = Facing(yaw);
    double maxX = spot.box.max.x / 65536.0, minX = spot.box.min.x / 65536.0;
    double maxZ = spot.box.max.z / 65536.0, minZ = spot.box.min.z / 65536.0, minY = spot.box.min.y / 65536.0;
    // Only the longer side is drawn in by the margin. A box long in x but no longer than two
    // margins drops to the second test, which then fails as well because its z side is shorter
    // still, so the box keeps its size and its limits cannot cross.
    if (maxX - minX > maxZ - minZ && maxX - minX > 2 * margin)
    {
        maxX -= margin;
        minX += margin;
    }
    else if (maxZ - minZ > 2 * margin)
    {
        maxZ -= margin;
        minZ += margin;
    }
    // The jump must start outside the box in x and move toward it, which also means that d.x is
    // not zero when it divides. At yaw 180 the sine is a tiny number rather than 0; t then becomes
    // huge and the range test on z rejects the hit.
    if ((pos.x > maxX && d.x < 0) || (pos.x < minX && d.x > 0))
    {
        // Facing has unit length, so t is the horizontal distance to the near side.
        double t = ((d.x < 0 ? maxX : minX) - pos.x) / d.x;
        double z = pos.z + d.z * t;
        if (z >= minZ && z <= maxZ)
        {
            *pTarget = {pos.x + d.x * t, minY, z};
            return true;
        }
    }
    // The sides across z are tried only after those across x gave no hit.
    if ((pos.z > maxZ && d.z < 0) || (pos.z < minZ && d.z > 0))
    {
        double t = ((d.z < 0 ? maxZ : minZ) - pos.z) / d.z;
        double x = pos.x + d.x * t;
        if (x >= minX && x <= maxX)
        {
            *pTarget = {x, minY, pos.z + d.z * t};
            return true;
        }
    }
    return false;
}

class LevelHotSpotsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qnMath_InitSinTable();
        LevelDiag diag;
        // A fatal failure here keeps the test body from running, so the tests may count on a
        // filled m_spots.
        ASSERT_TRUE(LevelDesc_Parse(kLevel, "hotspots.toml", &m_desc, &diag)) << LevelDiag_Text(diag);
        std::vector<LevelHotSpotOut> hotSpots;
        ASSERT_TRUE(LevelHotSpots_Build(m_desc, &hotSpots, &diag)) << LevelDiag_Text(diag);
        for (const LevelHotSpotOut &h : hotSpots)
        {
            LevelVec3 max, min;
            LevelHotSpots_WorldBox(h, &max, &min);
            m_spots.push_back({{LevelGeom_ToFixedVector(max), LevelGeom_ToFixedVector(min)}, h.flags, h.name,
                               h.target1, h.target2});
        }
    }

    // Returns the first hot spot, in the order they were built, that has a bit of flag set; an
    // empty name matches every hot spot. On a miss the test is marked as failed and an empty
    // static spot is returned, so the reference stays valid while the test runs on.
    const Spot &Find(uint32_t flag, const std::string &name = "") const
    {
        for (const Spot &spot : m_spots)
        {
            if ((spot.flags & flag) && (name.empty() || spot.name == name))
                return spot;
        }
        static Spot none{};
        ADD_FAILURE() << "no hot spot with flag " << flag << " " << name;
        return none;
    }
    const Spot &Named(const std::string &name) const
    {
        for (const Spot &spot : m_spots)
        {
            if (spot.name == name)
                return spot;
        }
        static Spot none{};
        ADD_FAILURE() << "no hot spot named " << name;
        return none;
    }

    LevelDesc m_desc;
    // Find and Named hand out references into this vector, so it must not grow after SetUp.
    std::vector<Spot> m_spots;
    Tuning m_tuning;
};

// The body at a position stays out of a solid face: its distance to the face is at least the radius.
void ExpectClear(double distance, double radius, const char *pWhat)
{
    // The tolerance allows for positions that went through 16.16, whose step is about 0.000015.
    EXPECT_GE(distance, radius - 1e-4) << pWhat;
}
} // namespace

TEST_F(LevelHotSpotsTest, LedgeIsTheRoofEdgeGrabbedFromAboveAndFromBelow)
{
    const Spot &ledge = Find(HotSpotFlag_Grab);
    EXPECT_TRUE(ledge.flags & HotSpotFlag_NoClimbFromGrab);
    qnVector start, end;
    Line(ledge.box, &start, &end);
    EXPECT_EQ(start.x, 10 << 16) << "the line is on the wall's face";
    EXPECT_EQ(start.y, 6 << 16) << "at the roof's height";
    // Running off the roof: the feet are a step past the edge when the ground is lost.
    EXPECT_TRUE(LineInReach(ledge, m_tuning.Cube(), {10.15, 6, 4}, 90)) << "drop and grab from a run";
    // Jumping at the wall from the street, hands near the roof.
    double radius = m_tuning.Get("RADIUS");
    EXPECT_TRUE(LineInReach(ledge, m_tuning.Box("GRAB_BBOX"), {10 + radius + 0.05, 4.2, 4}, 270)) << "grab from a jump";
    // Hanging: the body below the edge, outside the wall.
    double yaw;
    LevelVec3 grab = GrabPosition(ledge, {10.5, 4.2, 4}, &yaw);
    EXPECT_EQ(yaw, 270) << "facing the wall";
    LevelVec3 hang = Rotated(grab, m_tuning.Offset("GRAB_OFFSET"), yaw);
    // At yaw 270 the hanging body is at x = 10 - GRAB_OFFSET_Z, so the offset has to be negative
    // and at least a radius long.
    ExpectClear(hang.x - 10, radius, "hanging body inside the wall");
    EXPECT_NEAR(hang.y, 6 + m_tuning.Get("GRAB_OFFSET_Y"), 1e-4);
}

TEST_F(LevelHotSpotsTest, WallRunIsTheFaceAlongAndUpItsWholeHeight)
{
    const Spot &wall = Find(HotSpotFlag_WallRun);
    double radius = m_tuning.Get("RADIUS");
    qnBBox reach = m_tuning.Box("WALLRUN_BBOX");
    // Along the wall: running +x beside the -z face at z = 0.
    LevelVec3 alongside = {5, 0, -radius};
    EXPECT_TRUE(WallInReach(wall, reach, alongside, 90));
    LevelVec3 at, normal;
    WallRunPosition(wall, alongside, &at, &normal);
    EXPECT_EQ(normal.z, -1.0) << "the normal points from the wall to the runner";
    EXPECT_NEAR(at.z, 0, 1e-4) << "the wall is the face: the runner runs touching it at its radius";
    // Up the wall: facing it squarely, the run goes vertical.
    LevelVec3 facing = {5, 0, -0.5};
    EXPECT_TRUE(WallInReach(wall, reach, facing, 0));
    WallRunPosition(wall, facing, &at, &normal);
    // The facing is +z and the normal -z, so the product is -1, well past the limit.
    EXPECT_LE(LevelVec3_Dot(normal, Facing(0)), -0.85) << "a head-on wall starts a vertical wall run";
    // Near the top the wall still holds; past the top it ends, throwing the runner over.
    EXPECT_TRUE(WallInReach(wall, reach, {5, 6 - 0.25, -0.5}, 0));
    // Only the height differs from the line before. With the wall's top at 6, the two together
    // hold the bottom of the reach between 0.15 and 0.25 above the feet, so a change to that
    // tuning value shows up here.
    EXPECT_FALSE(WallInReach(wall, reach, {5, 6 - 0.15, -0.5}, 0));
    EXPECT_FALSE(WallInReach(wall, reach, {-1, 0, -radius}, 90)) << "past the wall's end";
}

TEST_F(LevelHotSpotsTest, ClimbIsTheTopOfTheLowWallReachedFromTheGround)
{
    const Spot &climb = Find(HotSpotFlag_Climb);
    EXPECT_TRUE(LineInReach(climb, m_tuning.Box("CLIMB_BBOX"), {33, 0, -0.5}, 0));
    double yaw;
    LevelVec3 grab = GrabPosition(climb, {33, 0, -0.5}, &yaw);
    LevelVec3 start = Rotated(grab, m_tuning.Offset("CLIMB_OFFSET"), yaw);
    // The dock is 1 high, so the climb's offset has to bring the feet down by about 1 from the
    // grabbed line.
    EXPECT_NEAR(start.y, 0, 0.05) << "the climb starts with the feet on the ground";
    ExpectClear(-start.z, m_tuning.Get("RADIUS"), "the climb starts inside the wall");
}

TEST_F(LevelHotSpotsTest, VaultIsTheObstaclesMiddleReachedFromEitherSide)
{
    const Spot &vault = Find(HotSpotFlag_Vault);
    qnBBox reach = m_tuning.Box("VAULT_BBOX");
    struct Side
    {
        LevelVec3 feet;
        double yaw;
        // The z of the side of the rail this runner comes from; the rail is 0.2 thick.
        double face;
    } sides[] = {{{42, 0, -0.5}, 0, 0.0}, {{42, 0, 0.7}, 180, 0.2}};
    for (const Side &side : sides)
    {
        EXPECT_TRUE(LineInReach(vault, reach, side.feet, side.yaw)) << "approach facing " << side.yaw;
        double yaw;
        LevelVec3 grab = GrabPosition(vault, side.feet, &yaw);
        // The line runs along x at the middle of the rail, z = 0.1. The runner at 0.7 is beyond it
        // and gets 180, the one at -0.5 gets 0, so each faces the way it came.
        EXPECT_EQ(yaw, side.yaw);
        LevelVec3 start = Rotated(grab, m_tuning.Offset("VAULT_OFFSET"), yaw);
        EXPECT_NEAR(start.y, 0, 0.05) << "the vault starts on the ground";
        // The offset counts from the middle of the rail, so it must step back by the radius and
        // another 0.1 to clear the near face.
        ExpectClear(std::fabs(start.z - side.face), m_tuning.Get("RADIUS"), "the vault starts inside the obstacle");
    }
}

TEST_F(LevelHotSpotsTest, BeamLineIsWhereTheFeetGoAndIsNotReachedFromTheSide)
{
    const Spot &beam = Find(HotSpotFlag_Balance);
    qnBBox reach = m_tuning.Box("BALANCE_BBOX");
    EXPECT_TRUE(LineInReach(beam, reach, {9.8, 6, 2}, 90)) << "walking from the roof onto the beam";
    EXPECT_TRUE(LineInReach(beam, reach, {14.2, 6, 2}, 270)) << "and from the other roof";
    // This runner is level with the beam but stands at z = 3.5 facing away from it, and the beam
    // only begins at x = 10.
    EXPECT_FALSE(LineInReach(beam, reach, {8.0, 6, 3.5}, 0)) << "running past on the roof";
    double yaw;
    // The position is a little above and beside the line, so the result shows that the runner is
    // drawn onto it.
    LevelVec3 on = GrabPosition(beam, {12, 6.1, 2.05}, &yaw);
    EXPECT_NEAR(on.y, 6, 1e-4) << "balancing with the feet on the beam's top";
    EXPECT_NEAR(on.z, 2, 1e-4);
}

TEST_F(LevelHotSpotsTest, EdgeJumpsLandOnTheOtherRoofBothWays)
{
    struct Jump
    {
        const char *pTakeOff;
        LevelVec3 feet;
        double yaw;
        double roofMin, roofMax;   // landing roof in x
    } jumps[] = {{"E1a", {9.7, 6, 4}, 90, 14, 24}, {"E1c", {14.3, 6, 4}, 270, 0, 10}};
    double radius = m_tuning.Get("RADIUS");
    for (const Jump &jump : jumps)
    {
        const Spot &edge = Named(jump.pTakeOff);
        ASSERT_TRUE(edge.flags & HotSpotFlag_EdgeJump);
        // The feet's cube overlaps the edge's box.
        qnBBox cube = m_tuning.Cube();
        qnVector p = LevelGeom_ToFixedVector(jump.feet);
        // Two boxes along the axes overlap only if their ranges meet on all three axes.
        bool bOverlap = p.x + cube.min.x <= edge.box.max.x && p.x + cube.max.x >= edge.box.min.x &&
                        p.y + cube.min.y <= edge.box.max.y && p.y + cube.max.y >= edge.box.min.y &&
                        p.z + cube.min.z <= edge.box.max.z && p.z + cube.max.z >= edge.box.min.z;
        EXPECT_TRUE(bOverlap) << jump.pTakeOff;
        const Spot &landing = Named(edge.target1);
        LevelVec3 target;
        ASSERT_TRUE(JumpTarget(landing, jump.feet, jump.yaw, radius, &target)) << jump.pTakeOff;
        // This call overwrites target, so the checks below judge the landing found with the wider
        // margin.
        ASSERT_TRUE(JumpTarget(landing, jump.feet, jump.yaw, 3 * radius, &target)) << "the jump's own, wider margin";
        EXPECT_NEAR(target.y, 6, 1e-4) << "landing on the roof's top";
        // The first jump must land between x = 15 and 23, the one back between 1 and 9.
        EXPECT_GE(target.x, jump.roofMin + 1.0 - 1e-4) << "a unit inside the far roof";
        EXPECT_LE(target.x, jump.roofMax - 1.0 + 1e-4);
        double distance = std::fabs(target.x - jump.feet.x), rise = target.y - jump.feet.y;
        // Both roofs are 6 high, so the rise is about 0 and the check holds for any clearly
        // positive ratio.
        EXPECT_LT(rise, (distance + rise) * m_tuning.Get("EDGEJUMP_RATIO")) << "the apex clears the landing";
        EXPECT_GT(LevelVec3_Dot(LevelVec3_Normalise(LevelVec3_Sub(target, jump.feet)), Facing(jump.yaw)), 0);
    }
}

TEST(LevelCity, TheSlideIsSteepEnoughToSlideAndTheRampGentleEnoughToWalk)
{
    LevelDesc desc;
    LevelDiag diag;
    ASSERT_TRUE(LevelDesc_Load(PLIM_SOURCE_DIR "/content/levels/city.toml", &desc, &diag)) << LevelDiag_Text(diag);
    double walkable = Tuning().Get("MIN_GROUNDPLANE_Y");
    struct Case
    {
        const char *pName;
        bool bSlides;
    } cases[] = {{"Slide", true}, {"KioskRamp", false}};
    for (const Case &c : cases)
    {
        const LevelShape *pShape = nullptr;
        for (const LevelShape &shape : desc.shapes)
            pShape = shape.name == c.pName ? &shape : pShape;
        ASSERT_NE(pShape, nullptr) << c.pName;
        std::vector<LevelFace> faces;
        LevelGeom_ShapeFaces(*pShape, false, &faces);
        // Stays at 1, flat ground, if the shape has no sloping face, which would make the slide's
        // case fail.
        double slopeY = 1.0;
        for (const LevelFace &face : faces)
        {
            // Walls have a normal y of 0, undersides a negative one and level tops 1, so only the
            // slope passes.
            if (face.normal.y > 0.05 && face.normal.y < 0.999)
                slopeY = face.normal.y;
        }
        // The normal's y is the cosine of the slope's angle, 1 on level ground and about 0.71 at
        // 45 degrees, so a steeper slope gives a smaller value.
        EXPECT_EQ(slopeY < walkable, c.bSlides) << c.pName << ": ground normal y " << slopeY;
    }
}
