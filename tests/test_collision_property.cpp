// Random spheres, cylinders and boxes against random triangles anywhere in a
// level's extent, checked against a double-precision computation of the same
// query, and contacts checked by pushing the body out along the reported normal.
//
// Tolerances (world units):
// - hit or miss must agree unless the reference is within kDecision of a
//   boundary (the plane, the radius, a height bound);
// - depths agree within kDepth;
// - normals agree within kNormal plus slack / distance, where slack = L^2 / 65536
//   (L the longest edge) is how far the point-in-triangle crossings may be off
//   through 16.16 reciprocals of the edges' extents;
// - a body moved along its normal by depth + kPush no longer touches;
// - the box test (whole units) must report every overlap with the box shrunk by
//   2 units on each side and no overlap with the box grown by 1 unit.
#include "qnengine/qncollision.h"

#include "collisionfixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <sstream>
#include <string>

namespace
{

using namespace collisionfixtures;

// Cases per test. The hit, miss and push quotas at the end of each test are fractions of this, so
// they scale with it.
constexpr int kCases = 20000;
constexpr double kDecision = 0.01;
constexpr double kDepth = 0.005;
constexpr double kNormal = 0.01;
constexpr double kPush = 0.01;
// Slightly above 1/256 unit (about 0.0039). At 0.006 a squared distance is little more than two
// raw 16.16 steps, too few to give a useful length or direction, so such contacts are not
// compared.
constexpr double kNoDirection = 0.006;
constexpr int kReportedFailures = 8;

// Double-precision geometry

struct Vec
{
    double x, y, z;
};

Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec operator*(Vec a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec Cross(Vec a, Vec b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Length(Vec a) { return std::sqrt(Dot(a, a)); }
Vec ToVec(const qnVector &v) { return {D(v.x), D(v.y), D(v.z)}; }
// Rounds to 16.16, so ToVec(ToFixed(v)) is generally not v. The tests convert back after this and
// give the reference the very values the query received.
qnVector ToFixed(Vec v) { return V(v.x, v.y, v.z); }

// Projects p onto the line and clamps the fraction to the segment. For a = (0, 0, 0), b = (4, 0,
// 0) and p = (6, 1, 0), t = 24 / 16 = 1.5 is cut to 1 and b is returned.
Vec ClosestOnSegment(Vec p, Vec a, Vec b)
{
    Vec d = b - a;
    double lengthSquared = Dot(d, d);
    // Clipped outlines can contain two equal corners in a row, and dividing by their zero length
    // would give NaN, which would then spread into every later comparison.
    if (lengthSquared == 0)
        return a;
    double t = std::clamp(Dot(p - a, d) / lengthSquared, 0.0, 1.0);
    return a + d * t;
}

// The expected answer for one query. A value-initialised Reference is a miss, so the early returns
// need only fill in margin. The brace initialisers rely on this field order.
struct Reference
{
    bool bHit;
    double margin;     // distance of the input from a decision boundary
    Vec normal;
    double depth;
    double distance;   // of the contact points, for the normal's tolerance
    bool bDirectional; // the contact has a direction to compare
};

// Random inputs

struct Generator
{
    // The seed is fixed and each test makes its own Generator, so a failure repeats on the next
    // run and the tests do not affect each other's inputs. The standard leaves the distribution's
    // algorithm open, so another library may produce different cases.
    std::mt19937 rng{20240611};

    double Uniform(double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng); }
    // Elements of a braced list are evaluated left to right, so x, y and z take their random
    // numbers in a fixed order. As function arguments the order would be unspecified.
    Vec UniformVec(double extent) { return {Uniform(-extent, extent), Uniform(-extent, extent), Uniform(-extent, extent)}; }

    // Floors, walls and anything between, up to 16 units across, anywhere
    // within +/-150 units.
    Triangle RandomTriangle(double *pLongestEdge)
    {
        for (;;)
        {
            Vec centre = {Uniform(-150, 150), Uniform(-30, 60), Uniform(-150, 150)};
            Vec corners[3];
            // The upper bound is excluded, so the cast gives 0, 1 or 2 with equal chance; 2 leaves
            // the offset unrestricted.
            int kind = (int)Uniform(0, 3);
            // Drawn once per triangle, not per corner: the three corners of a wall must share one
            // heading to lie in one vertical plane.
            double heading = Uniform(0, 6.2831853);
            for (Vec &corner : corners)
            {
                Vec offset = UniformVec(8);
                if (kind == 0)
                    offset.y = Uniform(-0.5, 0.5);  // floor-like
                else if (kind == 1)
                {
                    double along = Uniform(-8, 8);  // wall-like: a vertical plane
                    offset = {std::cos(heading) * along, Uniform(-8, 8), std::sin(heading) * along};
                }
                corner = centre + offset;
            }
            Triangle t = MakeTriangle(ToFixed(corners[0]), ToFixed(corners[1]), ToFixed(corners[2]));
            // The corners are read back after rounding, so the area check and the longest edge
            // describe the triangle that is really tested.
            Vec a = ToVec(t.verts[0]), b = ToVec(t.verts[1]), c = ToVec(t.verts[2]);
            // The cross product's length is twice the area, so triangles under half a square unit
            // are drawn again. A sliver's normal depends heavily on rounding and would make the
            // tolerances meaningless.
            if (Length(Cross(b - a, c - a)) < 1.0)
                continue;
            // Face the triangle either way.
            if (Uniform(0, 1) < 0.5)
                t = MakeTriangle(t.verts[0], t.verts[2], t.verts[1]);
            *pLongestEdge = std::max({Length(b - a), Length(c - b), Length(a - c)});
            // The longest edge was measured before the possible swap of two corners, which
            // reverses the facing but keeps the same three edges.
            return t;
        }
    }

    // A random point spread evenly over the triangle. The pair (u, v) covers a parallelogram, and
    // a pair in its far half is folded back: (0.8, 0.6) becomes (0.2, 0.4).
    Vec PointOn(const Triangle &t)
    {
        double u = Uniform(0, 1), v = Uniform(0, 1);
        if (u + v > 1)
        {
            u = 1 - u;
            v = 1 - v;
        }
        Vec a = ToVec(t.verts[0]), b = ToVec(t.verts[1]), c = ToVec(t.verts[2]);
        return a + (b - a) * u + (c - a) * v;
    }
};

// For a longest edge of 16 this is 256 / 65536, about 0.004. Corner offsets of up to 8 per axis
// keep edges under 28 units, so the slack stays below 0.012.
double CrossingSlack(double longestEdge)
{
    return longestEdge * longestEdge / 65536.0;
}

// Collects failures with their inputs and reports the first few.
struct Failures
{
    int count = 0;
    void Add(const std::string &what)
    {
        // All failures are counted, but only the first eight are printed. The tests check count at
        // the end, so suppressed failures still fail the run.
        if (++count <= kReportedFailures)
            ADD_FAILURE() << what;
    }
};

std::string Describe(const char *pWhat, Vec v)
{
    std::ostringstream s;
    // With coordinates of up to three digits before the point, nine significant digits leave six
    // after it. That is finer than a raw step of about 0.000015, so a printed input can be turned
    // back into the same fixed values.
    s.precision(9);
    s << pWhat << " (" << v.x << ", " << v.y << ", " << v.z << ")";
    return s.str();
}

std::string Describe(const Triangle &t)
{
    return Describe("v0", ToVec(t.verts[0])) + " " + Describe("v1", ToVec(t.verts[1])) + " " +
           Describe("v2", ToVec(t.verts[2]));
}

// Judges one query against its reference in order: hit or miss first, then depth, then direction.
// Each later step makes sense only if the earlier one agreed. Sphere against triangle passes the
// slack from CrossingSlack; the other queries pass 0.
void CompareContact(Failures &failures, const std::string &input, const Reference &ref, bool bHit,
                    const qnCollisionResult &result, double slack)
{
    // Close to a boundary rounding may decide either way, so disagreement there is accepted. Such
    // a case then falls through to the next check, which skips it because only one side has a
    // contact.
    if (ref.margin >= kDecision + slack && bHit != ref.bHit)
    {
        failures.Add(input + (bHit ? ": hit, reference misses" : ": missed, reference hits"));
        return;
    }
    // Below about 1/256 unit a squared distance is 0 in 16.16 and the contact
    // takes its zero rule instead of a direction.
    if (!bHit || !ref.bHit || ref.distance < kNoDirection)
        return;
    // A contact point displaced sideways by s at distance d changes the distance by about s * s /
    // (2 * d), much less than it turns the normal. The floor of 0.01 keeps the tolerance from
    // growing without limit near zero.
    double depthTolerance = kDepth + slack * slack / std::max(ref.distance, 0.01);
    if (std::fabs(D(result.depth) - ref.depth) > depthTolerance)
        failures.Add(input + ": depth " + std::to_string(D(result.depth)) + ", reference " + std::to_string(ref.depth));
    if (ref.bDirectional && ref.distance > 0.05)
    {
        // The same sideways displacement turns the direction by about s / d. With a slack of 0.004
        // at distance 0.1 this allows 0.04 on top of kNormal; shorter contacts allow more, and
        // those up to 0.05 are not compared at all.
        double normalTolerance = kNormal + slack / ref.distance;
        Vec n = ToVec(result.normal);
        if (Length(n - ref.normal) > normalTolerance)
            failures.Add(input + ": " + Describe("normal", n) + " " + Describe("reference", ref.normal));
    }
}

// Sphere against triangle

Reference SphereTriangleReference(Vec c, double r, const Triangle &t)
{
    Vec a = ToVec(t.verts[0]), b = ToVec(t.verts[1]), e = ToVec(t.verts[2]);
    Vec n = ToVec(t.triangle.normal);
    // Signed height of the centre above the plane, using the triangle's own stored normal and
    // distance. Errors in those values are therefore shared with the query and not detected here.
    double dist = Dot(n, c) - D(t.triangle.distance);
    Reference ref = {};
    // Set before the early return so that a miss also carries its margin. A centre 0.003 behind
    // the plane is a miss here, but too close to call.
    ref.margin = std::min(std::fabs(dist), std::fabs(r - dist));
    if (dist < 0 || dist > r)
        return ref;

    Vec p = c - n * dist;
    Vec faceNormal = Cross(b - a, e - a);
    // The projected centre is inside when it lies on the inner side of all three edges. Only signs
    // matter, so the face normal is left unnormalised; taking it from the corners keeps the test
    // valid for either winding.
    bool bInside = Dot(Cross(b - a, p - a), faceNormal) >= 0 && Dot(Cross(e - b, p - b), faceNormal) >= 0 &&
                   Dot(Cross(a - e, p - e), faceNormal) >= 0;
    if (bInside)
    {
        // The right-hand side is built completely before the assignment, so reading ref.margin
        // here yields the old value. Closeness to an edge is not part of the margin; the slack
        // covers that.
        ref = {true, ref.margin, n, r - dist, dist, true};
        return ref;
    }
    // Searching from the projection p is enough: the centre is offset from p at right angles to
    // the plane, so the edge point nearest to p is also nearest to the centre.
    Vec closest = ClosestOnSegment(p, a, b);
    for (Vec q : {ClosestOnSegment(p, b, e), ClosestOnSegment(p, e, a)})
    {
        if (Length(c - q) < Length(c - closest))
            closest = q;
    }
    double m = Length(c - closest);
    ref.margin = std::min(ref.margin, std::fabs(m - r));
    ref.bHit = m <= r;
    // With the centre on the outline there is no direction to normalise, so the triangle's normal
    // stands in and the division by zero is avoided.
    ref.normal = m > 0 ? (c - closest) * (1 / m) : n;
    ref.depth = r - m;
    ref.distance = m;
    ref.bDirectional = true;
    return ref;
}

TEST(CollisionProperty, SpheresAgainstTriangles)
{
    Generator g;
    Failures failures;
    int hits = 0, misses = 0, pushed = 0;
    for (int i = 0; i < kCases; ++i)
    {
        double longestEdge;
        Triangle t = g.RandomTriangle(&longestEdge);
        // Starting from a point on the triangle keeps the body close to it. Independent positions
        // within 300 units would almost always miss and leave the contacts untested.
        Vec c = g.PointOn(t) + g.UniformVec(2);
        double r = g.Uniform(0.1, 1.5);
        qnVector centre = ToFixed(c);
        qnFixed radius = F(r);
        // From here on the reference uses the rounded centre and radius, so a difference in the
        // answer comes from the query and not from the input conversion.
        c = ToVec(centre);
        r = D(radius);

        qnCollisionResult result = {};
        bool bHit = qnCollision_SphereIntersectsTriangle(&centre, radius, &t.triangle, t.verts, &result);
        Reference ref = SphereTriangleReference(c, r, t);
        std::string input = Describe(t) + " " + Describe("centre", c) + " r " + std::to_string(r);
        CompareContact(failures, input, ref, bHit, result, CrossingSlack(longestEdge));
        bHit ? ++hits : ++misses;

        if (bHit && result.depth > 0)
        {
            // Moves the centre along the reported normal by slightly more than the depth: a depth
            // of 0.5 becomes 0.51. This checks the contact without the reference, since a wrong
            // direction or a short depth leaves the sphere touching.
            qnVector moved = ToFixed(c + ToVec(result.normal) * (D(result.depth) + kPush));
            if (qnCollision_SphereIntersectsTriangle(&moved, radius, &t.triangle, t.verts, nullptr))
                failures.Add(input + ": still touching after the push");
            ++pushed;
        }
    }
    EXPECT_EQ(failures.count, 0);
    // Without these quotas a generator that produced only misses, or a query that always answered
    // the same, could leave most checks unexecuted. Each outcome must occur more than 2000 times.
    EXPECT_GT(hits, kCases / 10);
    EXPECT_GT(misses, kCases / 10);
    EXPECT_GT(pushed, kCases / 10);
}

// Vertical cylinder against triangle

struct Point2
{
    double x, z;
};

// Sutherland-Hodgman against one height: keeps the side where sign * (y - height) >= 0.
void ClipAgainstHeight(const Vec *pIn, int count, double height, double sign, Vec *pOut, int *pCount)
{
    *pCount = 0;
    // Cutting a convex outline at one height adds at most one corner, so a triangle has up to four
    // corners after the first cut and five after the second. The callers' arrays of eight are
    // large enough.
    for (int i = 0; i < count; ++i)
    {
        Vec a = pIn[i], b = pIn[(i + 1) % count];
        double da = sign * (a.y - height), db = sign * (b.y - height);
        if (da >= 0)
            pOut[(*pCount)++] = a;
        // The differing sides guarantee that da - db is not 0. For heights 3 and -1 against 0 the
        // fraction is 3 / 4, which lands on height 0. A corner exactly on the height may be
        // written twice, giving a zero-length edge that ClosestOnSegment accepts.
        if ((da >= 0) != (db >= 0))
            pOut[(*pCount)++] = a + (b - a) * (da / (da - db));
    }
}

Reference CylinderTriangleReference(Vec base, double h, double r, const Triangle &t, bool *pAxisInside)
{
    Reference ref = {};
    *pAxisInside = false;
    Vec n = ToVec(t.triangle.normal);
    double planeDist = Dot(n, base) - D(t.triangle.distance);
    ref.margin = std::fabs(planeDist);
    if (planeDist < 0)
        return ref;

    Vec corners[3] = {ToVec(t.verts[0]), ToVec(t.verts[1]), ToVec(t.verts[2])};
    Vec above[8], inside[8];
    int numberAbove, numberInside;
    // The base is cut first and the top second, each reading the previous outline. What remains is
    // the part of the triangle between base.y and base.y + 2 * h.
    ClipAgainstHeight(corners, 3, base.y, 1, above, &numberAbove);
    ClipAgainstHeight(above, numberAbove, base.y + 2 * h, -1, inside, &numberInside);
    if (numberInside == 0)
        return ref;

    // Heights are dropped once the clipping is done, so the remaining distances are purely
    // horizontal, like the push of an upright cylinder.
    Vec axis = {base.x, 0, base.z};
    Vec closest = {};
    double m = 1e30;
    int crossings = 0;
    for (int i = 0; i < numberInside; ++i)
    {
        Vec a = {inside[i].x, 0, inside[i].z}, b = {inside[(i + 1) % numberInside].x, 0, inside[(i + 1) % numberInside].z};
        Vec q = ClosestOnSegment(axis, a, b);
        if (Length(axis - q) < m)
        {
            m = Length(axis - q);
            closest = q;
        }
        // Counts the outline's edges to the +x side of the axis; an odd count means the axis is
        // inside. The strict comparison on both ends counts a shared corner once and skips edges
        // of constant z, so the division is never by zero.
        if ((a.z > axis.z) != (b.z > axis.z) && axis.x < a.x + (b.x - a.x) * (axis.z - a.z) / (b.z - a.z))
            ++crossings;
    }
    *pAxisInside = (crossings & 1) != 0;
    ref.margin = std::min(ref.margin, std::fabs(m - r));
    ref.bHit = m <= r;
    ref.normal = m > 0 ? (axis - closest) * (1 / m) : Vec{0, 0, 0};
    ref.depth = r - m;
    ref.distance = m;
    ref.bDirectional = true;
    return ref;
}

TEST(CollisionProperty, CylindersAgainstTriangles)
{
    Generator g;
    Failures failures;
    int hits = 0, misses = 0, pushed = 0;
    for (int i = 0; i < kCases; ++i)
    {
        double longestEdge;
        Triangle t = g.RandomTriangle(&longestEdge);
        double h = g.Uniform(0.3, 1.5), r = g.Uniform(0.1, 1.0);
        // The base is lowered by the half height, which puts the cylinder's middle near the
        // triangle and makes contact equally likely above and below it.
        Vec b = g.PointOn(t) + g.UniformVec(1.5) - Vec{0, h, 0};
        qnVector base = ToFixed(b);
        qnFixed halfHeight = F(h), radius = F(r);
        b = ToVec(base);
        h = D(halfHeight);
        r = D(radius);

        qnCollisionResult result = {};
        bool bHit = qnCollision_CylinderIntersectsTriangle(&base, halfHeight, radius, &t.triangle, t.verts, &result);
        bool bAxisInside;
        Reference ref = CylinderTriangleReference(b, h, r, t, &bAxisInside);
        std::string input = Describe(t) + " " + Describe("base", b) + " h " + std::to_string(h) + " r " + std::to_string(r);
        // No slack is given: the push comes from the nearest point of the clipped outline, so no
        // inside test can shift the contact point.
        CompareContact(failures, input, ref, bHit, result, 0);
        if (bHit && result.normal.y != 0)
            failures.Add(input + ": normal not horizontal");
        bHit ? ++hits : ++misses;

        // Pushing away from the outline separates only an axis outside it.
        if (bHit && result.depth > 0 && !bAxisInside && ref.margin > kDecision)
        {
            Vec n = ToVec(result.normal);
            // Only x and z move, so the cylinder keeps its height range and is clipped against the
            // same part of the triangle.
            qnVector moved = ToFixed(b + Vec{n.x, 0, n.z} * (D(result.depth) + kPush));
            if (qnCollision_CylinderIntersectsTriangle(&moved, halfHeight, radius, &t.triangle, t.verts, nullptr))
                failures.Add(input + ": still touching after the push");
            ++pushed;
        }
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_GT(hits, kCases / 10);
    EXPECT_GT(misses, kCases / 10);
    // This quota is half the others because a push is tested only for hits with an outside axis
    // and a clear margin.
    EXPECT_GT(pushed, kCases / 20);
}

// Cylinder against cylinder and sphere against cylinder

TEST(CollisionProperty, CylindersAgainstCylinders)
{
    Generator g;
    Failures failures;
    int hits = 0, misses = 0;
    for (int i = 0; i < kCases; ++i)
    {
        Vec a = {g.Uniform(-150, 150), g.Uniform(-30, 60), g.Uniform(-150, 150)};
        Vec b = a + Vec{g.Uniform(-2, 2), g.Uniform(-3, 3), g.Uniform(-2, 2)};
        qnVector baseA = ToFixed(a), baseB = ToFixed(b);
        qnFixed hA = F(g.Uniform(0.2, 1.5)), hB = F(g.Uniform(0.2, 1.5));
        qnFixed rA = F(g.Uniform(0.1, 1)), rB = F(g.Uniform(0.1, 1));
        a = ToVec(baseA);
        b = ToVec(baseB);

        Vec offset = {a.x - b.x, 0, a.z - b.z};
        // dy is A's base height relative to B's. The ranges meet from -2 * hA, where B starts at
        // A's top, to 2 * hB, where A stands on B. With both half heights 1 that is -2 to 2.
        double d = Length(offset), reach = D(rA) + D(rB), dy = a.y - b.y;
        Reference ref = {};
        ref.bHit = dy >= -2 * D(hA) && dy <= 2 * D(hB) && d <= reach;
        // The nearest of three boundaries: the two height limits and the summed radii. Any one of
        // them within kDecision makes the case too close to judge.
        ref.margin = std::min({std::fabs(dy + 2 * D(hA)), std::fabs(dy - 2 * D(hB)), std::fabs(d - reach)});
        ref.normal = d > 0 ? offset * (1 / d) : Vec{0, 0, 0};
        ref.depth = reach - d;
        ref.distance = d;
        ref.bDirectional = true;

        qnCollisionResult result = {};
        bool bHit = qnCollision_CylinderIntersectsCylinder(&baseA, hA, rA, &baseB, hB, rB, &result);
        std::string input = Describe("A", a) + " " + Describe("B", b);
        CompareContact(failures, input, ref, bHit, result, 0);
        bHit ? ++hits : ++misses;

        if (bHit && result.depth > 0)
        {
            // The normal points away from B, so A is the body to move. B stays in place.
            qnVector moved = ToFixed(a + ToVec(result.normal) * (D(result.depth) + kPush));
            if (qnCollision_CylinderIntersectsCylinder(&moved, hA, rA, &baseB, hB, rB, nullptr))
                failures.Add(input + ": A still touches B after the push");
        }
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_GT(hits, kCases / 10);
    EXPECT_GT(misses, kCases / 10);
}

TEST(CollisionProperty, SpheresAgainstCylinders)
{
    Generator g;
    Failures failures;
    int hits = 0, misses = 0;
    for (int i = 0; i < kCases; ++i)
    {
        Vec b = {g.Uniform(-150, 150), g.Uniform(-30, 60), g.Uniform(-150, 150)};
        // The height range is lopsided because the position is the base and the tallest cylinder
        // reaches 3 above it, so this covers centres below, beside and above the body.
        Vec s = b + Vec{g.Uniform(-2, 2), g.Uniform(-1, 3.5), g.Uniform(-2, 2)};
        qnVector base = ToFixed(b), centre = ToFixed(s);
        qnFixed h = F(g.Uniform(0.2, 1.5)), rc = F(g.Uniform(0.1, 1)), rs = F(g.Uniform(0.05, 1));
        b = ToVec(base);
        s = ToVec(centre);

        // The solid cylinder's point nearest the centre.
        Vec offset = {s.x - b.x, 0, s.z - b.z};
        double d = Length(offset);
        // Start with the centre itself, its height clamped to the cylinder. If it is also outside
        // the radius, the next step pulls it in to the side: at distance 2 with radius 0.5 the
        // offset is scaled by 0.25.
        Vec nearest = {s.x, std::clamp(s.y, b.y, b.y + 2 * D(h)), s.z};
        if (d > D(rc))
            nearest = Vec{b.x, nearest.y, b.z} + offset * (D(rc) / d);
        Vec delta = s - nearest;
        double m = Length(delta);
        // The factor -1 / m turns the offset round, so the normal runs from the sphere to the
        // cylinder. With the centre inside, m is 0, the depth is the full radius, and there is no
        // direction to compare.
        Reference ref = {m <= D(rs), std::fabs(m - D(rs)), m > 0 ? delta * (-1 / m) : Vec{0, 0, 0}, D(rs) - m, m, m > 0};

        qnCollisionResult result = {};
        bool bHit = qnCollision_SphereIntersectsCylinder(&centre, rs, &base, h, rc, &result);
        std::string input = Describe("centre", s) + " " + Describe("base", b);
        CompareContact(failures, input, ref, bHit, result, 0);
        bHit ? ++hits : ++misses;

        // The sphere separates against its normal.
        if (bHit && result.depth > 0 && (result.normal.x || result.normal.y || result.normal.z))
        {
            // Subtracts the normal, since it points into the cylinder and the sphere is the body
            // being moved. Hits without a normal are left out because there is no way to push
            // them.
            qnVector moved = ToFixed(s - ToVec(result.normal) * (D(result.depth) + kPush));
            if (qnCollision_SphereIntersectsCylinder(&moved, rs, &base, h, rc, nullptr))
                failures.Add(input + ": still touching after the push");
        }
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_GT(hits, kCases / 10);
    EXPECT_GT(misses, kCases / 10);
}

// Triangle against axis-aligned box

// The published separating-axis test in double precision.
bool TriangleOverlapsBox(Vec centre, Vec half, Vec a, Vec b, Vec c)
{
    // Positions are taken relative to the box's centre, so the box projects onto any axis as the
    // interval from -radius to +radius.
    Vec v[3] = {a - centre, b - centre, c - centre};
    Vec e[3] = {v[1] - v[0], v[2] - v[1], v[0] - v[2]};
    const Vec axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    // True when the three corners project wholly beyond one end of the box's interval. With radius
    // 2 and projections 3, 4 and 5 the smallest exceeds 2, so the axis separates. The strict
    // comparisons make touching count as overlap.
    auto separatedOn = [&](Vec axis) {
        double p0 = Dot(v[0], axis), p1 = Dot(v[1], axis), p2 = Dot(v[2], axis);
        double radius = half.x * std::fabs(axis.x) + half.y * std::fabs(axis.y) + half.z * std::fabs(axis.z);
        return std::min({p0, p1, p2}) > radius || std::max({p0, p1, p2}) < -radius;
    };
    for (Vec axis : axes)
    {
        if (separatedOn(axis))
            return false;
    }
    if (separatedOn(Cross(e[0], e[1])))
        return false;
    // Nine more axes, each edge crossed with each box axis. A parallel pair gives the zero vector,
    // for which everything projects to 0 and 0 > 0 is false, so it cannot produce a false
    // separation.
    for (Vec edge : e)
    {
        for (Vec axis : axes)
        {
            if (separatedOn(Cross(edge, axis)))
                return false;
        }
    }
    // For two convex shapes these thirteen axes are enough: if none separates them, they overlap.
    return true;
}

TEST(CollisionProperty, BoxesAgainstTriangles)
{
    Generator g;
    Failures failures;
    int overlaps = 0, separate = 0;
    for (int i = 0; i < kCases; ++i)
    {
        double longestEdge;
        Triangle t = g.RandomTriangle(&longestEdge);
        Vec centre = g.PointOn(t) + g.UniformVec(6);
        Vec half = {g.Uniform(1, 6), g.Uniform(1, 6), g.Uniform(1, 6)};
        qnBBox box = {ToFixed(centre + half), ToFixed(centre - half)};
        Vec max = ToVec(box.max), min = ToVec(box.min);
        // Centre and half size are recomputed from the rounded corners, so the reference tests the
        // same box as the query.
        centre = (max + min) * 0.5;
        half = (max - min) * 0.5;

        bool bOverlap = qnCollision_TriangleIntersectsBBox(&box, &t.triangle, t.verts);
        Vec a = ToVec(t.verts[0]), b = ToVec(t.verts[1]), c = ToVec(t.verts[2]);
        std::string input = Describe(t) + " " + Describe("max", max) + " " + Describe("min", min);
        // Boxes with a half size of 2 or less would shrink to nothing or turn inside out, so the
        // missed-overlap check leaves them out. The check against the grown box still applies.
        bool bShrinkable = half.x > 2 && half.y > 2 && half.z > 2;
        if (!bOverlap && bShrinkable && TriangleOverlapsBox(centre, half - Vec{2, 2, 2}, a, b, c))
            failures.Add(input + ": misses a triangle that overlaps the box shrunk by 2");
        // Between the shrunk and the grown box either answer passes, which leaves room for the
        // query's whole-unit flooring. Outside that band a wrong answer in either direction is a
        // failure.
        if (bOverlap && !TriangleOverlapsBox(centre, half + Vec{1, 1, 1}, a, b, c))
            failures.Add(input + ": reports a triangle clear of the box grown by 1");
        bOverlap ? ++overlaps : ++separate;
    }
    EXPECT_EQ(failures.count, 0);
    EXPECT_GT(overlaps, kCases / 10);
    EXPECT_GT(separate, kCases / 10);
}

} // namespace
