// The geometric queries case by case: hits, misses, the direction and depth of
// each contact, and the degenerate inputs with their zero rules.
#include "qnengine/qncollision.h"
#include "qnengine/qnmath.h"

#include "collisionfixtures.h"

#include <gtest/gtest.h>

namespace
{

using namespace collisionfixtures;

// About 131 raw steps of 16.16 (0.002 times 65536), so rounding passes but a wrong direction or
// depth does not. Results that must be exact are compared with == or EXPECT_EQ instead.
constexpr double kTolerance = 0.002;  // world units, for values through reciprocals

// The expected push, in doubles so that the tables can be written in world units. Rows that expect
// a miss leave it as {}, and the loops do not compare it then.
struct Contact
{
    double nx, ny, nz, depth;
};

// Checks the normal component by component, so a flipped sign fails even when the depth is right.
// normalTolerance loosens or tightens the direction alone; the depth keeps kTolerance.
void ExpectContact(const qnCollisionResult &result, const Contact &expected, const char *pWhy,
                   double normalTolerance = kTolerance)
{
    EXPECT_NEAR(D(result.normal.x), expected.nx, normalTolerance) << pWhy;
    EXPECT_NEAR(D(result.normal.y), expected.ny, normalTolerance) << pWhy;
    EXPECT_NEAR(D(result.normal.z), expected.nz, normalTolerance) << pWhy;
    EXPECT_NEAR(D(result.depth), expected.depth, kTolerance) << pWhy;
}

// Closest point on a segment

TEST(CollisionClosestPoint, ClampsToTheEndsAndProjectsBetween)
{
    // x, y, z is the expected closest point. In the slanted row the segment runs (2, 2, 0) and the
    // point lies (2, 0, 0) from its start: 4 / 8 puts the foot halfway, at (2, 2, 1). The 300-unit
    // rows have a squared length of 90000 or more, while a signed 16.16 value ends just below
    // 32768.
    struct Case
    {
        const char *pWhy;
        qnVector start, end, point;
        double x, y, z;
    } cases[] = {
        {"between the ends: the foot of the perpendicular", V(0, 0, 0), V(10, 0, 0), V(5, 3, 0), 5, 0, 0},
        {"before the start", V(0, 0, 0), V(10, 0, 0), V(-2, 1, 0), 0, 0, 0},
        {"past the end", V(0, 0, 0), V(10, 0, 0), V(12, 1, 0), 10, 0, 0},
        {"slanted segment", V(1, 1, 1), V(3, 3, 1), V(3, 1, 1), 2, 2, 1},
        {"zero length gives the start", V(3, 3, 3), V(3, 3, 3), V(7, 0, 0), 3, 3, 3},
        {"longer than its squared length fits 32 bits", V(-150, 0, 0), V(150, 0, 0), V(30, 5, 0), 30, 0, 0},
        {"long segment, past its end", V(-150, 0, -150), V(150, 0, 150), V(200, 0, 190), 150, 0, 150},
    };
    for (const Case &c : cases)
    {
        qnVector out;
        // The function returns the pointer it was given for the result, so a call can be nested in
        // another expression; the address itself is compared here, not the point.
        EXPECT_EQ(qnCollision_GetClosestPointOnLine(&c.point, &c.start, &c.end, &out), &out) << c.pWhy;
        EXPECT_NEAR(D(out.x), c.x, kTolerance) << c.pWhy;
        EXPECT_NEAR(D(out.y), c.y, kTolerance) << c.pWhy;
        EXPECT_NEAR(D(out.z), c.z, kTolerance) << c.pWhy;
    }
}

// Coordinates such as 0.3 and 1.7 have no exact 16.16 form, and a point rebuilt from a fraction of
// the segment could land a raw step away. The == comparisons require the clamped result to equal
// the end itself, bit for bit.
TEST(CollisionClosestPoint, EndsAreReturnedExactly)
{
    qnVector start = V(0.3, 1.7, -2), end = V(4.1, 1.7, 5), out;
    qnVector before = V(-5, 0, -9), after = V(9, 3, 12);
    qnCollision_GetClosestPointOnLine(&before, &start, &end, &out);
    EXPECT_TRUE(out.x == start.x && out.y == start.y && out.z == start.z);
    qnCollision_GetClosestPointOnLine(&after, &start, &end, &out);
    EXPECT_TRUE(out.x == end.x && out.y == end.y && out.z == end.z);
}

// Segment against an oriented box

TEST(CollisionLineBox, TheSegmentsPointNearestTheCentreMustBeInTheBox)
{
    qnMatrix translated;
    qnMatrix_Identity(&translated);
    translated.pos = V(10, 0, 0);
    // A quarter turn about y: local x runs along world -z, local z along world +x.
    qnMatrix turned = {V(0, 0, -1), V(0, 1, 0), V(1, 0, 0), V(0, 0, 0)};
    // A qnBBox lists its maximum corner first and its minimum second. Moved by the matrix above,
    // this cube covers x from 9 to 11.
    qnBBox cube = {V(1, 1, 1), V(-1, -1, -1)};
    qnBBox flat = {V(1, 0.1, 1), V(-1, -0.1, -1)};
    // Under the quarter turn the 3-unit half length lies along world z and leaves half a unit
    // along x. That is why z = 2.5 is inside and x = 2.5 is outside in the last two rows.
    qnBBox longX = {V(3, 0.5, 0.5), V(-3, -0.5, -0.5)};

    // The answer depends on one point, the segment's nearest to the box centre. For the off-centre
    // row the centre is (10, 0, 0), and the nearest point lies 0.275 of the way along, at (10.45,
    // -0.45, 0), below the box's -0.1. The segment does pass through the box at x = 10.9, yet
    // false is the expected result, so callers must not read this as a full segment test.
    struct Case
    {
        const char *pWhy;
        const qnBBox *pBox;
        const qnMatrix *pMatrix;
        qnVector start, end;
        bool bHit;
    } cases[] = {
        {"through the middle", &cube, &translated, V(10, -5, 0), V(10, 5, 0), true},
        {"passes above", &cube, &translated, V(5, 2, 0), V(15, 2, 0), false},
        {"nearest point on a face counts", &cube, &translated, V(11, 0, -5), V(11, 0, 5), true},
        {"just outside a face", &cube, &translated, V(11.01, 0, -5), V(11.01, 0, 5), false},
        {"ends inside the box", &cube, &translated, V(10.5, 0.5, 0.5), V(30, 0.5, 0.5), true},
        {"stops short of the box", &cube, &translated, V(0, 0, 0), V(8.9, 0, 0), false},
        {"zero length inside", &cube, &translated, V(10.2, 0, 0), V(10.2, 0, 0), true},
        // Crosses the thin box off-centre, but its point nearest the centre is below it.
        {"crossing off-centre is not seen", &flat, &translated, V(9.9, -1, 0), V(11.9, 1, 0), false},
        {"long side follows the turn", &longX, &turned, V(-5, 0, 2.5), V(5, 0, 2.5), true},
        {"short side follows the turn", &longX, &turned, V(2.5, 0, -5), V(2.5, 0, 5), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qnCollision_LineIntersectsBBox(c.pBox, c.pMatrix, &c.start, &c.end), c.bHit) << c.pWhy;
}

// Point in triangle

TEST(CollisionPointInTriangle, CrossingTestInTheDominantPlane)
{
    Triangle floor = MakeTriangle(0, 0, 0, 0, 0, 4, 4, 0, 0);         // y dropped
    Triangle topEdge = MakeTriangle(0, 0, 4, 4, 0, 4, 0, 0, 0);       // horizontal edge at z = 4
    Triangle wallX = MakeTriangle(2, 0, 0, 2, 4, 0, 2, 0, 4);          // x dropped
    Triangle wallZ = MakeTriangle(0, 0, -3, 4, 0, -3, 0, 4, -3);       // z dropped
    // The cross product of its edges is (0, 16, -8). The y part is the largest, so the test runs
    // in x and z although the triangle is tilted.
    Triangle slope = MakeTriangle(0, 0, 0, 0, 2, 4, 4, 0, 0);          // tilted, still y dropped

    // The two edge rows fix the half-open rule: a point on the edge with the lower z counts as
    // inside and one on the edge with the higher z does not. Code that calls this with a point
    // exactly on a border has to expect either answer, depending on the side.
    struct Case
    {
        const char *pWhy;
        const Triangle *pTriangle;
        qnVector point;
        bool bInside;
    } cases[] = {
        {"inside", &floor, V(1, 0, 1), true},
        {"beyond the hypotenuse", &floor, V(3, 0, 3), false},
        {"outside in u", &floor, V(-0.5, 0, 1), false},
        {"on the lower edge: counts", &floor, V(1, 0, 0), true},
        {"on the upper edge: does not count", &topEdge, V(1, 0, 4), false},
        {"just below the upper edge", &topEdge, V(1, 0, 3.99), true},
        {"wall facing x, inside", &wallX, V(2, 1, 1), true},
        {"wall facing x, outside", &wallX, V(2, 3, 3), false},
        {"wall facing z, inside", &wallZ, V(1, 1, -3), true},
        {"wall facing z, outside", &wallZ, V(3, 3, -3), false},
        {"slope, inside", &slope, V(1, 0.5, 1), true},
        {"slope, outside", &slope, V(3, 1.5, 3), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qnCollision_PointInTriangle(&c.point, &c.pTriangle->triangle, c.pTriangle->verts), c.bInside) << c.pWhy;
}

// Vertical line over a triangle

TEST(CollisionIsOverTriangle, InsideTheProjectionSeenFromAbove)
{
    // This triangle and the 100-unit floor are wound the opposite way from firstEdgeAlongZ, and
    // points inside must be reported for both windings.
    Triangle slope = MakeTriangle(0, 0, 0, 4, 1, 0, 0, 2, 4);
    Triangle wallAlongX = MakeTriangle(0, 0, 1, 4, 0, 1, 0, 3, 1);     // every z equal
    Triangle wallAlongZ = MakeTriangle(1, 0, 0, 1, 0, 4, 1, 3, 0);     // every x equal
    Triangle diagonal = MakeTriangle(0, 0, 0, 4, 0, 4, 0, 3, 0);       // v0 above v2: diagonal wall
    Triangle upright = MakeTriangle(0, 0, 0, 0, 3, 0, 4, 0, 4);        // v1 above v0: diagonal wall
    Triangle big = MakeTriangle(0, 0, 0, 100, 0, 0, 0, 0, 100);        // 100-unit floor
    // Twice its projected area is 300 * 300 = 90000, more than a signed 16.16 number can hold, so
    // the area needs a wider type. Its hypotenuse is the line x + z = 0.
    Triangle huge = MakeTriangle(-150, 0, -150, 150, 0, -150, -150, 0, 150);
    Triangle firstEdgeAlongZ = MakeTriangle(0, 0, 0, 0, 0, 4, 4, 0, 0);  // x1 = x0

    // Just x and z are given, since height plays no part. Unlike the point in triangle test, the
    // vertices and the edge tried here count as over. An upright wall gives false even for a point
    // on its own line, such as (2, 1) on the wall with every z equal to 1. On the 100-unit floor
    // the border is x + z = 100, so 52 + 50 is out and 49 + 50 is in.
    struct Case
    {
        const char *pWhy;
        const Triangle *pTriangle;
        double x, z;
        bool bOver;
    } cases[] = {
        {"inside", &slope, 1, 1, true},
        {"on vertex 0", &slope, 0, 0, true},
        {"on vertex 1", &slope, 4, 0, true},
        {"on vertex 2", &slope, 0, 4, true},
        {"on an edge", &slope, 2, 0, true},
        {"beyond the hypotenuse", &slope, 3, 3, false},
        {"outside the x range", &slope, -1, 1, false},
        {"outside the z range", &slope, 1, 5, false},
        {"first edge along z, inside", &firstEdgeAlongZ, 1, 1, true},
        {"first edge along z, outside", &firstEdgeAlongZ, 3, 3, false},
        {"wall with equal z values", &wallAlongX, 2, 1, false},
        {"wall with equal x values", &wallAlongZ, 1, 2, false},
        // A wall's projection is a line: nothing beside it is over it.
        {"diagonal wall, beside its line", &diagonal, 2, 1, false},
        {"diagonal wall with an upright first edge", &upright, 2, 1, false},
        // Twice the projected area is 10000 square units: its 16.16 reciprocal
        // would be 8% short, reporting points two units past the edge as over.
        {"100-unit floor, 2 units past the hypotenuse", &big, 52, 50, false},
        {"100-unit floor, inside near the hypotenuse", &big, 49, 50, true},
        {"300-unit floor, inside", &huge, -50, -50, true},
        {"300-unit floor, past the hypotenuse", &huge, 10, 10, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qnCollision_IsOverTriangle(F(c.x), F(c.z), &c.pTriangle->triangle, c.pTriangle->verts), c.bOver)
            << c.pWhy;
}

// Sphere against triangle

// Floor facing up: left edge x = -16 (from z = -16 to 16), bottom edge z = -16,
// hypotenuse x + z = 0.
Triangle Floor32()
{
    // The edges from the first vertex run along +z and then +x, and their cross product points
    // along +y. Swapping the last two vertices would turn the floor face down and exchange the
    // rows above and below it.
    return MakeTriangle(-16, 0, -16, -16, 0, 16, 16, 0, -16);
}

TEST(CollisionSphereTriangle, FrontFaceEdgesAndVertices)
{
    Triangle floor = Floor32();
    ASSERT_EQ(floor.triangle.normal.y, qnFIXED_ONE);

    // The sphere has radius 1 and the contact moves it away from the triangle. Beside the left
    // edge the centre is off by (-0.3, 0.4), a distance of 0.5, which gives the normal (-0.6, 0.8,
    // 0) and the depth 1 - 0.5. At a distance of exactly 1 it is still a hit, with depth 0. The
    // face is one-sided: a centre 0.01 below the plane misses although the sphere reaches through
    // it, while a centre in the plane gets the full radius as depth.
    struct Case
    {
        const char *pWhy;
        qnVector centre;
        bool bHit;
        Contact contact;
        double normalTolerance;
    } cases[] = {
        {"face, half sunk", V(-5, 0.5, -5), true, {0, 1, 0, 0.5}, kTolerance},
        {"face, touching exactly", V(-5, 1, -5), true, {0, 1, 0, 0}, kTolerance},
        {"face, just clear", V(-5, 1.01, -5), false, {}, 0},
        {"centre in the plane", V(-5, 0, -5), true, {0, 1, 0, 1}, kTolerance},
        {"behind the face", V(-5, -0.5, -5), false, {}, 0},
        {"just behind the face", V(-5, -0.01, -5), false, {}, 0},
        {"beside an edge: pushed from the edge to the centre", V(-16.3, 0.4, -5), true, {-0.6, 0.8, 0, 0.5}, kTolerance},
        {"beside an edge, level with it", V(-16.6, 0, -5), true, {-1, 0, 0, 0.4}, kTolerance},
        {"beside the hypotenuse", V(-14.7, 0, 15.3), true, {0.7071, 0, 0.7071, 1 - 0.4243}, kTolerance},
        {"off a vertex", V(16.3, 0.4, -16), true, {0.6, 0.8, 0, 0.5}, kTolerance},
        {"off a vertex, touching", V(16.6, 0.8, -16), true, {0.6, 0.8, 0, 0}, kTolerance},
        {"off a vertex, clear", V(16.61, 0.8, -16), false, {}, 0},
        {"beyond the bounds", V(-17.2, 0, 0), false, {}, 0},
        {"far above", V(0, 200, 0), false, {}, 0},
    };
    for (const Case &c : cases)
    {
        qnCollisionResult result = {};
        bool bHit = qnCollision_SphereIntersectsTriangle(&c.centre, F(1), &floor.triangle, floor.verts, &result);
        EXPECT_EQ(bHit, c.bHit) << c.pWhy;
        // The contact is compared when both the table and the call say hit. After a wrong answer
        // the line above has already failed, and the numbers would add noise.
        if (bHit && c.bHit)
            ExpectContact(result, c.contact, c.pWhy, c.normalTolerance);
        // The result is optional: with a null pointer the same yes or no must come back.
        EXPECT_EQ(qnCollision_SphereIntersectsTriangle(&c.centre, F(1), &floor.triangle, floor.verts, nullptr), c.bHit)
            << c.pWhy << " (no result)";
    }
}

TEST(CollisionSegmentTriangle, CrossesFromEitherSideWithinTheTriangle)
{
    Triangle floor = Floor32();
    // The fraction is the crossing's place along the segment: from y = 2 to -2 it is 2 / 4, and
    // from -1 to 3 it is 1 / 4. Both directions count, unlike for the sphere, and so do the two
    // ends, with fractions 0 and 1. A segment lying in the plane, or one of zero length, has no
    // single crossing and is a miss even when it touches the face.
    struct Case
    {
        const char *pWhy;
        qnVector start, end;
        bool bHit;
        double fraction;
    } cases[] = {
        {"down through the face", V(-5, 2, -5), V(-5, -2, -5), true, 0.5},
        {"up through it from behind", V(-5, -1, -5), V(-5, 3, -5), true, 0.25},
        {"slanting through", V(-10, 1, -10), V(-6, -1, -6), true, 0.5},
        {"ending on the face", V(-5, 2, -5), V(-5, 0, -5), true, 1},
        {"starting on the face", V(-5, 0, -5), V(-5, 2, -5), true, 0},
        {"stopping short of it", V(-5, 2, -5), V(-5, 0.1, -5), false, 0},
        {"through the plane past the hypotenuse", V(5, 1, 5), V(5, -1, 5), false, 0},
        {"through the plane beyond its bounds", V(-20, 1, 0), V(-20, -1, 0), false, 0},
        {"lying in the plane", V(-5, 0, -5), V(-4, 0, -4), false, 0},
        {"a point on the face", V(-5, 0, -5), V(-5, 0, -5), false, 0},
    };
    for (const Case &c : cases)
    {
        qnFixed fraction = -1;
        EXPECT_EQ(qnCollision_SegmentIntersectsTriangle(&c.start, &c.end, &floor.triangle, floor.verts, &fraction), c.bHit)
            << c.pWhy;
        // A miss has no crossing, so nothing is asked of the fraction then.
        if (c.bHit)
        {
            EXPECT_NEAR(D(fraction), c.fraction, 0.001) << c.pWhy;
        }
        EXPECT_EQ(qnCollision_SegmentIntersectsTriangle(&c.start, &c.end, &floor.triangle, floor.verts, nullptr), c.bHit)
            << c.pWhy << " (no fraction)";
    }
}

TEST(CollisionSphereTriangle, CentreOnAnOutsideEdgeTakesTheTriangleNormal)
{
    // The right edge x = 2 is outside by the half-open crossing rule, so a centre
    // on it, or less than 1/256 unit past it, reaches the edge search and finds a
    // squared distance of 0: no direction, so the triangle's normal and depth 0.
    Triangle floor = MakeTriangle(0, 0, 0, 2, 0, 2, 2, 0, 0);
    ASSERT_EQ(floor.triangle.normal.y, qnFIXED_ONE);
    // The bound comes from squaring in 16.16: 1/256 squared is exactly one raw step, 1/65536.
    // 0.003 squared is 0.000009, less than that step, and becomes 0.
    const double offsets[] = {0, 0.001, 0.003};
    for (double offset : offsets)
    {
        qnVector centre = V(2 + offset, 0, 1);
        qnCollisionResult result = {};
        ASSERT_TRUE(qnCollision_SphereIntersectsTriangle(&centre, F(0.5), &floor.triangle, floor.verts, &result));
        EXPECT_TRUE(result.normal.x == 0 && result.normal.y == qnFIXED_ONE && result.normal.z == 0)
            << "offset " << offset << ": normal " << D(result.normal.x) << ", " << D(result.normal.y) << ", "
            << D(result.normal.z);
        // Depth 0 here differs from a centre in the plane inside the face, which gets the whole
        // radius. A caller moving the sphere by normal times depth does not move it in this case.
        EXPECT_EQ(result.depth, 0) << "offset " << offset;
    }
    // Past 1/256 unit the offset has a direction again.
    qnVector centre = V(2.01, 0, 1);
    qnCollisionResult result = {};
    ASSERT_TRUE(qnCollision_SphereIntersectsTriangle(&centre, F(0.5), &floor.triangle, floor.verts, &result));
    // 0.01 squared is between 6 and 7 raw steps, so the distance is coarse and the normal's length
    // with it. The check therefore asks for a clear lean along +x and not for exactly 1.
    EXPECT_GT(result.normal.x, F(0.9));
}

// Vertical cylinder against triangle

TEST(CollisionCylinderTriangle, WallsPushHorizontally)
{
    // A wall in the plane x = 0 facing +x; at height 1 it spans z from -9.5 to 9.5.
    Triangle wall = MakeTriangle(0, 0, 10, 0, 0, -10, 0, 20, 0);
    Triangle floor = Floor32();
    Triangle ceiling = MakeTriangle(-10, 5, -10, 20, 5, -10, -10, 5, 20);  // facing down
    // A base behind the wall's plane is a miss, so the rows depend on which way the triangles
    // face.
    ASSERT_EQ(wall.triangle.normal.x, qnFIXED_ONE);
    ASSERT_EQ(ceiling.triangle.normal.y, -qnFIXED_ONE);

    // The depth is the radius 0.5 less the horizontal distance. For the slanted edge the wall ends
    // at z = 9.5 at the base's height, so the axis is off by (0.24, 0.32), a distance of 0.4:
    // normal (0.6, 0, 0.8), depth 0.1. The wall narrows upwards, so the lowest height shared with
    // the cylinder decides. On the floor at (-5, 0, -5) the outline is several units away and
    // nothing pushes.
    struct Case
    {
        const char *pWhy;
        const Triangle *pTriangle;
        qnVector base;
        bool bHit;
        Contact contact;
        double normalTolerance;
    } cases[] = {
        {"against the wall", &wall, V(0.3, 1, 0), true, {1, 0, 0, 0.2}, kTolerance},
        {"clear of the wall", &wall, V(0.6, 1, 0), false, {}, 0},
        {"base behind the wall's plane", &wall, V(-0.3, 1, 0), false, {}, 0},
        {"past the wall's slanted edge", &wall, V(0.24, 1, 9.82), true, {0.6, 0, 0.8, 0.1}, kTolerance},
        {"clear of the slanted edge", &wall, V(0.3, 1, 10.3), false, {}, 0},
        {"slab reaches only the wall's tip", &wall, V(0.2, 19, 0), true, {1, 0, 0, 0.3}, kTolerance},
        {"wall wholly below the base", &wall, V(0.3, 25, 0), false, {}, 0},
        {"floor wholly below the base", &floor, V(-5, 0.5, -5), false, {}, 0},
        {"ceiling wholly above the top", &ceiling, V(0, 0, 0), false, {}, 0},
        // Only the clipped outline within the radius pushes, never its inside.
        {"standing on a floor", &floor, V(-5, 0, -5), false, {}, 0},
        {"standing at a floor's edge", &floor, V(-16.3, 0, -12), true, {-1, 0, 0, 0.2}, kTolerance},
    };
    for (const Case &c : cases)
    {
        qnCollisionResult result = {};
        // The arguments after the base are half the height and the radius: F(1) makes a cylinder
        // reaching 2 units up from its base. Both have the same type, so swapping them would still
        // compile.
        bool bHit = qnCollision_CylinderIntersectsTriangle(&c.base, F(1), F(0.5), &c.pTriangle->triangle,
                                                          c.pTriangle->verts, &result);
        EXPECT_EQ(bHit, c.bHit) << c.pWhy;
        if (bHit && c.bHit)
        {
            ExpectContact(result, c.contact, c.pWhy, c.normalTolerance);
            // Exactly zero, not merely near it: a push from a wall must not lift or sink the
            // cylinder.
            EXPECT_EQ(result.normal.y, 0) << c.pWhy;
        }
    }
}

TEST(CollisionCylinderTriangle, PressedIntoALongWallIsPushedStraightOut)
{
    // Anywhere along walls up to 100 units long the push has no sideways part:
    // the closest point on a long edge is exact, not pulled towards its start.
    const double lengths[] = {10, 50, 100};
    for (double length : lengths)
    {
        Triangle wall = MakeTriangle(0, 0, length / 2, 0, 0, -length / 2, 0, length, 0);
        // Fractions of the wall's length, so on the 100-unit wall the base stands at z = -25, 0
        // and 25, well inside both ends.
        const double places[] = {-0.25, 0, 0.25};
        for (double place : places)
        {
            qnVector base = V(0.25, 0.5, place * length);
            qnCollisionResult result = {};
            ASSERT_TRUE(qnCollision_CylinderIntersectsTriangle(&base, F(0.7), F(0.4), &wall.triangle, wall.verts, &result));
            // The depth is 0.4 - 0.25. At a distance of 0.25 the tolerance on the normal's z lets
            // the closest point slip by about 0.0005 units along the wall, so a small drift
            // towards one end fails.
            ExpectContact(result, {1, 0, 0, 0.15}, ("wall of " + std::to_string(length)).c_str());
        }
    }
}

TEST(CollisionCylinderTriangle, AxisOnTheWallGivesTheZeroRule)
{
    // Clipped to heights 0 to 2 the wall is the line x = 0 from z = 2 to -2,
    // with exact points, so an axis on it (or within 1/256 unit) is at distance 0.
    Triangle wall = MakeTriangle(0, 0, 2, 0, 0, -2, 0, 8, -2);
    ASSERT_EQ(wall.triangle.normal.x, qnFIXED_ONE);
    const double offsets[] = {0, 0.003};
    for (double offset : offsets)
    {
        qnVector base = V(offset, 0, 0);
        // Filled with values other than zero, so the zeros checked below must have been written by
        // the call.
        qnCollisionResult result = {V(1, 1, 1), 123};
        ASSERT_TRUE(qnCollision_CylinderIntersectsTriangle(&base, F(1), F(0.5), &wall.triangle, wall.verts, &result));
        // A hit without a direction: the normal is the zero vector, where the sphere test falls
        // back on the triangle's normal. Callers cannot count on a unit normal after every hit.
        EXPECT_TRUE(result.normal.x == 0 && result.normal.y == 0 && result.normal.z == 0) << "offset " << offset;
        EXPECT_EQ(result.depth, 0) << "offset " << offset;
    }
}

// Cylinder against cylinder

TEST(CollisionCylinderCylinder, HeightOverlapThenDistance)
{
    const qnVector a = V(0, 0, 0);
    // Heights are compared first, then the horizontal distance with the sum of the radii, 1. In
    // the diagonal row B is (0.3, 0.4) away in x and z, a distance of 0.5: the normal from B to A
    // is (-0.6, 0, -0.8) and the depth is 0.5. B's height does not tilt the normal. Touching
    // counts on both tests. On a shared axis there is no direction, so depth is 0 as well, however
    // much they overlap.
    struct Case
    {
        const char *pWhy;
        qnVector b;
        bool bHit;
        Contact contact;
    } cases[] = {
        {"overlapping: A pushed away from B", V(0.8, 0, 0), true, {-1, 0, 0, 0.2}},
        {"touching sides", V(1, 0, 0), true, {-1, 0, 0, 0}},
        {"apart", V(1.01, 0, 0), false, {}},
        {"diagonal", V(0.3, 0.5, 0.4), true, {-0.6, 0, -0.8, 0.5}},
        {"B starts where A ends", V(0.6, 2, 0.8), true, {-0.6, 0, -0.8, 0}},
        {"B starts above A's top", V(0, 2.01, 0), false, {}},
        {"A stands exactly on B: same axis, zero rule", V(0, -2, 0), true, {0, 0, 0, 0}},
        {"A above B's top", V(0, -2.01, 0), false, {}},
        {"same point: zero rule", V(0, 0, 0), true, {0, 0, 0, 0}},
        {"within 1/256 unit: still the zero rule", V(0.003, 0, 0), true, {0, 0, 0, 0}},
        // 256 units apart: the squared distance is 2^32 raw, 0 in 32 bits.
        {"256 units apart", V(256, 0, 0), false, {}},
        {"far apart", V(-180, 0, 150), false, {}},
    };
    for (const Case &c : cases)
    {
        qnCollisionResult result = {};
        bool bHit = qnCollision_CylinderIntersectsCylinder(&a, F(1), F(0.5), &c.b, F(1), F(0.5), &result);
        EXPECT_EQ(bHit, c.bHit) << c.pWhy;
        if (bHit && c.bHit)
            ExpectContact(result, c.contact, c.pWhy);
    }
}

// Sphere against cylinder

TEST(CollisionSphereCylinder, NearestPointOfTheCylinder)
{
    // A runner-sized cylinder and a pick-up sized sphere (radius 0.15).
    const qnVector base = V(0, 0, 0);
    // The cylinder covers y from 0 to 2 with radius 0.5. The normal points from the sphere to the
    // cylinder, the opposite sense to the sphere and triangle test. At the rim the nearest point
    // is (0.5, 2, 0), off by 0.1 in x and y, so the distance is 0.1414. With the centre inside the
    // cylinder the normal is zero but the depth is the sphere's whole radius, unlike the
    // two-cylinder zero rule.
    struct Case
    {
        const char *pWhy;
        qnVector centre;
        bool bHit;
        Contact contact;
    } cases[] = {
        {"0.2 above the top", V(0, 2.2, 0), false, {}},
        {"0.1 above the top: pulled down onto it", V(0, 2.1, 0), true, {0, -1, 0, 0.05}},
        {"0.1 above the top, off the axis", V(0.1, 2.1, 0.2), true, {0, -1, 0, 0.05}},
        {"below the base", V(0, -0.1, 0), true, {0, 1, 0, 0.05}},
        {"too far below", V(0, -0.16, 0), false, {}},
        {"beside: towards the cylinder", V(0.6, 1, 0), true, {-1, 0, 0, 0.05}},
        {"beside, clear", V(0.7, 1, 0), false, {}},
        {"at the top rim", V(0.6, 2.1, 0), true, {-0.7071, -0.7071, 0, 0.15 - 0.1414}},
        {"at the waist, on the axis", V(0, 1, 0), true, {0, 0, 0, 0.15}},
        {"at the waist, off the axis", V(0.2, 1, -0.1), true, {0, 0, 0, 0.15}},
        {"256 units away", V(256, 1, 0), false, {}},
    };
    for (const Case &c : cases)
    {
        qnCollisionResult result = {};
        // The sphere's radius comes before the cylinder, whose base is followed by half its height
        // and then its radius.
        bool bHit = qnCollision_SphereIntersectsCylinder(&c.centre, F(0.15), &base, F(1), F(0.5), &result);
        EXPECT_EQ(bHit, c.bHit) << c.pWhy;
        if (bHit && c.bHit)
            ExpectContact(result, c.contact, c.pWhy);
    }
}

// Triangle against axis-aligned box

TEST(CollisionTriangleBox, SeparatingAxesInWholeUnits)
{
    qnBBox cube = {V(1, 1, 1), V(-1, -1, -1)};
    qnBBox cube2 = {V(2, 2, 2), V(-2, -2, -2)};
    // With a half size of 0, just a triangle floored to the centre's own unit can overlap it.
    qnBBox small = {V(0.9, 0.9, 0.9), V(-0.9, -0.9, -0.9)};   // half size truncates to 0
    qnBBox far = {V(10001, 1, 1), V(9999, -1, -1)};

    Triangle through = MakeTriangle(-3, 0, -3, -3, 0, 3, 3, 0, -3);
    Triangle aside = MakeTriangle(5, 0, -3, 5, 0, 3, 8, 0, 0);
    // The floored plane has x + y + z = 4 and the cube's farthest corner adds up to 3, so they are
    // apart. At 3.5 the floored sum is 3 and meets the corner, though the real plane passes
    // outside it.
    Triangle corner45 = MakeTriangle(4.5, 0, 0, 0, 4.5, 0, 0, 0, 4.5);     // plane x+y+z = 4 in whole units
    Triangle corner35 = MakeTriangle(3.5, 0, 0, 0, 3.5, 0, 0, 0, 3.5);     // floors to x+y+z = 3: the corner
    // Its bounds overlap the box on x, y and z, and its plane z = 0 cuts through it. The edge from
    // (1, 4) to (4, 1) lies on x + y = 5 while the box corner (2, 2) reaches 4, so the axis across
    // that edge is what parts them. In edgeTouch the sum is 4 and the corner is touched, which
    // counts.
    Triangle edgeApart = MakeTriangle(1, 4, 0, 4, 1, 0, 4, 4, 0);           // only an edge axis separates
    Triangle edgeTouch = MakeTriangle(1, 3, 0, 3, 1, 0, 3, 3, 0);
    Triangle aboveHalf = MakeTriangle(-3, 0.5, -3, -3, 0.5, 3, 3, 0.5, -3);
    // -0.5 floors to -1 where +0.5 floors to 0, so the two heights give different answers although
    // both planes cut the real box, which reaches 0.9 either way.
    Triangle belowHalf = MakeTriangle(-3, -0.5, -3, -3, -0.5, 3, 3, -0.5, -3);
    Triangle distant = MakeTriangle(9990, 0, -5, 9990, 0, 5, 10010, 0, 0);
    Triangle spanning = MakeTriangle(-150, 0.5, -150, -150, 0.5, 150, 150, 0.5, -150);
    // All its edges and its cross product are zero, so those axes separate nothing and the box's
    // own axes decide.
    Triangle point = MakeTriangle(0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2, 0.2);

    struct Case
    {
        const char *pWhy;
        const qnBBox *pBox;
        const Triangle *pTriangle;
        bool bOverlap;
    } cases[] = {
        {"cuts through the box", &cube, &through, true},
        {"beside the box on x", &cube, &aside, false},
        {"plane clear of the corner", &cube, &corner45, false},
        {"plane within a unit of the corner: floored onto it", &cube, &corner35, true},
        {"separated only along an edge's cross axis", &cube2, &edgeApart, false},
        {"edge touching the corner", &cube2, &edgeTouch, true},
        {"half a unit above the centre of a box under a unit", &small, &aboveHalf, true},
        {"half a unit below is floored to -1: missed", &small, &belowHalf, false},
        {"far from the origin", &far, &distant, true},
        {"300 units across, through the box", &cube, &spanning, true},
        {"a single point inside", &cube, &point, true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qnCollision_TriangleIntersectsBBox(c.pBox, &c.pTriangle->triangle, c.pTriangle->verts), c.bOverlap)
            << c.pWhy;
}

// The offsets leave 8 bytes for the indices, 12 for the normal and 4 for the distance. Adding,
// resizing or reordering a field of qnCollisionTriangle breaks the match with the stored triangles
// and shows up here.
TEST(CollisionTriangle, LayoutMatchesTheSceneFile)
{
    EXPECT_EQ(sizeof(qnCollisionTriangle), 24u);
    EXPECT_EQ(offsetof(qnCollisionTriangle, vertIndices), 0u);
    EXPECT_EQ(offsetof(qnCollisionTriangle, normal), 8u);
    EXPECT_EQ(offsetof(qnCollisionTriangle, distance), 20u);
}

} // namespace
