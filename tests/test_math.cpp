// Fixed-point maths against double precision: table trigonometry, Newton
// reciprocals, the arctangent, angle blending, rotations, quaternions and the
// matrix and plane helpers.
#include "qnengine/qnmath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{

qnFixed ToFixed(double value)
{
    return (qnFixed)std::lround(value * 65536.0);
}

double ToDouble(qnFixed value)
{
    return value / 65536.0;
}

qnVector ToFixed(double x, double y, double z)
{
    return qnVector_Make(ToFixed(x), ToFixed(y), ToFixed(z));
}

qnVector UnitAxis(double x, double y, double z)
{
    double length = std::sqrt(x * x + y * y + z * z);
    return ToFixed(x / length, y / length, z / length);
}

// The angle the table actually sees: the argument reduced by the fixed-point 2*pi.
double ReducedRadians(int64_t angle)
{
    int64_t r = angle % qnMATH_TWO_PI;
    return (r < 0 ? r + qnMATH_TWO_PI : r) / 65536.0;
}

// Right-handed rotation of v about the unit axis u (Rodrigues).
void RotateReference(const double v[3], const double u[3], double angle, double out[3])
{
    double c = std::cos(angle), s = std::sin(angle), dot = u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
    double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    for (int i = 0; i < 3; ++i)
        out[i] = v[i] * c + cross[i] * s + u[i] * dot * (1 - c);
}

// Largest difference between two matrices, in fixed-point units.
int MatrixDifference(const qnMatrix &a, const qnMatrix &b)
{
    const qnFixed *pA = &a.right.x, *pB = &b.right.x;
    int worst = 0;
    for (int i = 0; i < 12; ++i)
        worst = std::max(worst, std::abs(pA[i] - pB[i]));
    return worst;
}

// Quaternions q and -q are the same rotation.
int QuatDifference(const qnQuat &a, const qnQuat &b)
{
    const qnFixed *pA = &a.x, *pB = &b.x;
    int same = 0, opposite = 0;
    for (int i = 0; i < 4; ++i)
    {
        same = std::max(same, std::abs(pA[i] - pB[i]));
        opposite = std::max(opposite, std::abs(pA[i] + pB[i]));
    }
    return std::min(same, opposite);
}

::testing::AssertionResult VectorNear(const qnVector &v, double x, double y, double z, double tolerance)
{
    if (std::fabs(v.x - x) <= tolerance && std::fabs(v.y - y) <= tolerance && std::fabs(v.z - z) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << v.x << ", " << v.y << ", " << v.z << ") is not within " << tolerance
                                         << " of (" << x << ", " << y << ", " << z << ")";
}

#define EXPECT_VECTOR_NEAR(v, x, y, z, tolerance) EXPECT_TRUE(VectorNear((v), (x), (y), (z), (tolerance)))

struct MathTest : ::testing::Test
{
    static void SetUpTestSuite() { qnMath_InitSinTable(); }
};

// Trigonometry

TEST_F(MathTest, SineTableEdges)
{
    EXPECT_EQ(qnMath_Sin(0), 0);
    EXPECT_NEAR(qnMath_Sin(qnMATH_HALF_PI), qnFIXED_ONE, qnFIXED_ONE / 4096) << "entry 6433";
    EXPECT_EQ(qnMath_Cos(0), qnMath_Sin(qnMATH_HALF_PI));
    EXPECT_EQ(qnMath_Sin(-qnMATH_HALF_PI), qnMath_Sin(qnMATH_TWO_PI - qnMATH_HALF_PI));
    // The last sixteenth of a step below 2*pi indexes one entry past 0 .. 25734;
    // it must read a value near sin(2*pi), not whatever follows the table.
    for (qnFixed angle = 411760; angle < qnMATH_TWO_PI; ++angle)
        EXPECT_NEAR(qnMath_Sin(angle), 0, 16) << "angle " << angle;
}

TEST_F(MathTest, SineAndCosineOverTheWholeRange)
{
    // One table step is 1/4096 radian, so a value may lag by 16 units, plus one for truncation.
    const double tolerance = 17;
    for (int64_t angle = INT32_MIN; angle <= INT32_MAX; angle += 8191)
    {
        double radians = ReducedRadians(angle);
        ASSERT_NEAR(qnMath_Sin((qnFixed)angle), std::sin(radians) * 65536.0, tolerance) << "angle " << angle;
        ASSERT_NEAR(qnMath_Cos((qnFixed)angle), std::cos(radians) * 65536.0, tolerance) << "angle " << angle;
    }
    // Near the top of the range a quarter turn added before reduction would wrap the sign.
    ASSERT_NEAR(qnMath_Cos(INT32_MAX), std::cos(ReducedRadians(INT32_MAX)) * 65536.0, tolerance);
}

TEST_F(MathTest, ReciprocalAndInvSqrtEdgeCases)
{
    struct Case
    {
        const char *pWhy;
        qnFixed (*operation)(qnFixed);
        qnFixed x;
        qnFixed expected;
        int tolerance;
    } cases[] = {
        {"1/2", qnMath_Reciprocal, ToFixed(2.0), ToFixed(0.5), 1},
        {"1/-4", qnMath_Reciprocal, ToFixed(-4.0), ToFixed(-0.25), 1},
        {"1/1 is exact", qnMath_Reciprocal, qnFIXED_ONE, qnFIXED_ONE, 0},
        {"1/0 is the largest value", qnMath_Reciprocal, 0, 0x7FFFFFFF, 0},
        {"1/(1 unit) does not fit", qnMath_Reciprocal, 1, 0x7FFFFFFF, 0},
        {"1/(-2 units) does not fit", qnMath_Reciprocal, -2, -0x7FFFFFFF, 0},
        {"below 8 units the seed still comes from the bits below the top one", qnMath_Reciprocal, 7, 613566757, 61400},
        {"1/-32768", qnMath_Reciprocal, INT32_MIN, -2, 0},
        {"largest value", qnMath_Reciprocal, 0x7FFFFFFF, 2, 0},
        {"1/sqrt(4)", qnMath_InvSqrt, ToFixed(4.0), ToFixed(0.5), 1},
        {"1/sqrt(1) is exact", qnMath_InvSqrt, qnFIXED_ONE, qnFIXED_ONE, 0},
        {"1/sqrt(2) takes the odd-exponent path", qnMath_InvSqrt, ToFixed(2.0), 46341, 2},
        {"1/sqrt(0) is the largest value", qnMath_InvSqrt, 0, 0x7FFFFFFF, 0},
        {"smallest value", qnMath_InvSqrt, 1, 1 << 24, 1 << 24 >> 10},
        {"sqrt(2) from both", qnMath_Sqrt, ToFixed(2.0), ToFixed(std::sqrt(2.0)), 4},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(c.operation(c.x), c.expected, c.tolerance) << c.pWhy;
}

TEST_F(MathTest, ReciprocalAndInvSqrtAccuracyOverTheRange)
{
    // Tolerances: the Newton steps leave a relative error, and the last unit
    // is lost to truncation. Reciprocal: 0.03% + 3 units. Reciprocal square
    // root: 0.1% + 3 units (three steps, but the products of a tiny x with a
    // large estimate keep only a few significant bits).
    for (int64_t x = 3; x <= INT32_MAX; x += 1 + x / 4099)
    {
        double reciprocal = 4294967296.0 / (double)x;
        double invSqrt = 16777216.0 / std::sqrt((double)x);
        ASSERT_NEAR(qnMath_Reciprocal((qnFixed)x), reciprocal, 3 + reciprocal * 3e-4) << "x " << x;
        ASSERT_NEAR(qnMath_Reciprocal((qnFixed)-x), -reciprocal, 3 + reciprocal * 3e-4) << "x " << -x;
        ASSERT_NEAR(qnMath_InvSqrt((qnFixed)x), invSqrt, 3 + invSqrt * 1e-3) << "x " << x;
    }
}

// The plain seed-table method: seed from the three bits below the leading one (index 0 when there
// are fewer), halve or double it by the exponent, then three Newton steps.
qnFixed PlainSeedInvSqrt(qnFixed x)
{
    static constexpr int32_t seeds[8] = {46340, 43690, 41448, 39519, 37837, 36352, 35030, 33842};
    auto mul = [](qnFixed a, qnFixed b) { return (qnFixed)(((int64_t)a * b) >> 16); };
    int n = __builtin_clz((uint32_t)x);
    qnFixed g = seeds[n > 28 ? 0 : (x >> (28 - n)) & 7] * 2;
    int e = n - 16;
    g = e <= 0 ? g >> ((-e) >> 1) : (qnFixed)((uint32_t)g << ((e >> 1) + (e & 1)));
    if (e & 1)
        g = mul(g, 46340);
    for (int i = 0; i < 3; ++i)
        g = mul(g >> 1, 0x30000 - mul(mul(x, g), g));
    return g;
}

TEST_F(MathTest, InvSqrtOfTheSmallestInputsIsAtLeastAsCloseAsThePlainSeedMethod)
{
    // Where the plain method is weakest (a few raw units, a result near 256.0) every input must
    // come at least as close to the exact value as it does.
    for (qnFixed x = 1; x <= 64; ++x)
    {
        const double exact = 16777216.0 / std::sqrt((double)x);
        const double error = std::fabs(qnMath_InvSqrt(x) - exact);
        EXPECT_LE(error, std::fabs(PlainSeedInvSqrt(x) - exact)) << "x " << x << " raw units";
    }
}

TEST_F(MathTest, Atan2)
{
    struct Case
    {
        double y, x, expected;
    } cases[] = {
        {0.0, 1.0, 0.0}, {1.0, 0.0, M_PI / 2}, {-1.0, -1.0, -3 * M_PI / 4}, {1.0, 1.0, M_PI / 4},
        {0.0, -1.0, M_PI}, {-1.0, 0.0, -M_PI / 2}, {2.0, -2.0, 3 * M_PI / 4},
    };
    // On the axes and diagonals the first-order formula is exact up to rounding.
    for (const Case &c : cases)
        EXPECT_NEAR(qnMath_Atan2(ToFixed(c.y), ToFixed(c.x)), c.expected * 65536.0, 4)
            << "atan2(" << c.y << ", " << c.x << ")";

    // Elsewhere it stays within 0.075 radian of the true angle, in every quadrant.
    for (double angle = -3.14; angle < 3.14; angle += 0.01)
    {
        qnFixed got = qnMath_Atan2(ToFixed(3 * std::sin(angle)), ToFixed(3 * std::cos(angle)));
        EXPECT_NEAR(ToDouble(got), angle, 0.075) << "angle " << angle;
    }
}

// The camera's heading, which steering follows every frame, needs the arctangent to a unit of
// the result: an error fed back each frame bends a straight run.
TEST_F(MathTest, Atan2AccurateIsWithinAUnitAtEveryAngleAndLength)
{
    struct Case
    {
        double y, x, expected;
    } cases[] = {
        {0.0, 1.0, 0.0}, {1.0, 0.0, M_PI / 2}, {0.0, -1.0, M_PI}, {-1.0, 0.0, -M_PI / 2}, {0.0, 0.0, 0.0},
    };
    for (const Case &c : cases)
        EXPECT_NEAR(qnMath_Atan2Accurate(ToFixed(c.y), ToFixed(c.x)), c.expected * 65536.0, 1)
            << "atan2(" << c.y << ", " << c.x << ")";

    // Unit vectors as the camera hands them over, the longest values and the shortest.
    for (double length : {1.0, 30000.0, 0.001})
    {
        double worst = 0;
        for (double angle = -3.14159; angle < 3.14159; angle += 0.0007)
        {
            const qnFixed y = ToFixed(length * std::sin(angle)), x = ToFixed(length * std::cos(angle));
            const double exact = std::atan2((double)y, (double)x) * 65536.0;
            worst = std::max(worst, std::fabs(qnMath_Atan2Accurate(y, x) - exact));
        }
        EXPECT_LE(worst, 1.0) << "length " << length << ": the worst error in units of 1/65536 radian";
    }
}

TEST_F(MathTest, LerpAngleTakesTheShortWayRound)
{
    struct Case
    {
        double a, b, t, expected;
        const char *pWhy;
    } cases[] = {
        {350, 10, 0.5, 360, "across 0 upwards, not through 180"},
        {10, 350, 0.5, 360, "across 0 downwards"},
        {-90, 0, 0, 270, "a negative angle is brought into range"},
        {0, 90, 0.5, 45, "the plain case"},
        {400, 0, 0, 40, "above 360 is reduced"},
        {360, 0, 0, 360, "360 itself stays"},
        {90, 270, 0.25, 405, "half a turn apart already goes through 0 (405 is 45)"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qnMath_LerpAngle(ToFixed(c.a), ToFixed(c.b), ToFixed(c.t)), ToFixed(c.expected)) << c.pWhy;
}

// Rotations

TEST_F(MathTest, RotateVectorYTurnsForwardIntoRight)
{
    qnVector v = qnVector_Make(0, 0, qnFIXED_ONE);
    qnMath_RotateVectorY(&v, qnMATH_HALF_PI, &v);
    EXPECT_VECTOR_NEAR(v, qnFIXED_ONE, 0, 0, 16);
}

TEST_F(MathTest, RotationsAreRightHandedAndAgree)
{
    const double v[3] = {0.3, -0.5, 0.8};
    const qnVector in = ToFixed(v[0], v[1], v[2]);
    struct Case
    {
        const char *pName;
        double axis[3];
        void (*axisRotation)(const qnVector *, qnFixed, qnVector *);
    } cases[] = {
        {"x", {1, 0, 0}, qnMath_RotateVectorX},
        {"y", {0, 1, 0}, qnMath_RotateVectorY},
        {"z", {0, 0, 1}, qnMath_RotateVectorZ},
        {"diagonal", {0.6, 0, 0.8}, nullptr},
    };
    for (double angle : {0.7, -2.5, 3.0})
    {
        for (const Case &c : cases)
        {
            double expected[3];
            RotateReference(v, c.axis, angle, expected);
            qnVector axis = ToFixed(c.axis[0], c.axis[1], c.axis[2]);
            qnVector out;
            qnMath_RotateVectorAxis(&in, &axis, ToFixed(angle), &out);
            EXPECT_VECTOR_NEAR(out, expected[0] * 65536.0, expected[1] * 65536.0, expected[2] * 65536.0, 24)
                << "about " << c.pName << " by " << angle;
            if (c.axisRotation)
            {
                c.axisRotation(&in, ToFixed(angle), &out);
                EXPECT_VECTOR_NEAR(out, expected[0] * 65536.0, expected[1] * 65536.0, expected[2] * 65536.0, 24)
                    << "qnMath_RotateVector" << c.pName << " by " << angle;
            }
        }
    }
}

TEST_F(MathTest, QuatBlendOfOppositeSignsKeepsTheRotation)
{
    qnQuat q;
    qnVector axis = UnitAxis(1, 2, 3);
    qnMath_MakeAxisRotationQuat(&q, &axis, ToFixed(1.1));
    qnQuat minusQ = {-q.x, -q.y, -q.z, -q.w};
    qnQuat blend;
    qnMath_QuatBlend(&q, &minusQ, qnFIXED_ONE / 2, &blend);
    EXPECT_NEAR(blend.x, q.x, 1);
    EXPECT_NEAR(blend.y, q.y, 1);
    EXPECT_NEAR(blend.z, q.z, 1);
    EXPECT_NEAR(blend.w, q.w, 1);
}

TEST_F(MathTest, QuaternionAndMatrixOfTheSameAxisRotationAgree)
{
    const double axes[][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}, {-0.2, 0.9, 0.4}};
    for (const auto &a : axes)
    {
        for (double angle : {0.0, 0.5, M_PI / 2, 3.0, -2.0})
        {
            qnVector axis = UnitAxis(a[0], a[1], a[2]);
            qnMatrix fromAxis, fromQuat;
            qnQuat q;
            qnMath_MakeAxisRotationMatrix(&fromAxis, &axis, ToFixed(angle));
            qnMath_MakeAxisRotationQuat(&q, &axis, ToFixed(angle));
            qnMath_QuatToMatrix(&q, &fromQuat);
            // The quaternion reads the table at half the angle and squares its
            // errors in; 40 units is 0.06% of 1.0.
            EXPECT_LE(MatrixDifference(fromAxis, fromQuat), 40)
                << "axis (" << a[0] << ", " << a[1] << ", " << a[2] << "), angle " << angle;
        }
    }
}

TEST_F(MathTest, QuatMultiplyIsTheHamiltonProductInMatrixOrder)
{
    const qnVector axisA = UnitAxis(1, 0, 0), axisB = UnitAxis(0, 1, 1);
    qnQuat a, b, product;
    qnMath_MakeAxisRotationQuat(&a, &axisA, ToFixed(0.9));
    qnMath_MakeAxisRotationQuat(&b, &axisB, ToFixed(-1.3));
    qnMath_QuatMultiply(&a, &b, &product);

    double x1 = ToDouble(a.x), y1 = ToDouble(a.y), z1 = ToDouble(a.z), w1 = ToDouble(a.w);
    double x2 = ToDouble(b.x), y2 = ToDouble(b.y), z2 = ToDouble(b.z), w2 = ToDouble(b.w);
    EXPECT_NEAR(ToDouble(product.w), w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2, 1e-4);
    EXPECT_NEAR(ToDouble(product.x), w1 * x2 + x1 * w2 + y1 * z2 - z1 * y2, 1e-4);
    EXPECT_NEAR(ToDouble(product.y), w1 * y2 - x1 * z2 + y1 * w2 + z1 * x2, 1e-4);
    EXPECT_NEAR(ToDouble(product.z), w1 * z2 + x1 * y2 - y1 * x2 + z1 * w2, 1e-4);

    // Turning a quaternion about an axis matches turning its matrix: the new
    // rotation applies after the old one in both.
    qnQuat turned;
    qnMatrix matrix, turnedMatrix, fromTurned;
    qnMath_RotateQuatAxis(&a, &axisB, ToFixed(-1.3), &turned);
    qnMath_QuatToMatrix(&a, &matrix);
    qnMath_RotateMatrixAxis(&matrix, &axisB, ToFixed(-1.3), &turnedMatrix);
    qnMath_QuatToMatrix(&turned, &fromTurned);
    EXPECT_LE(MatrixDifference(fromTurned, turnedMatrix), 24);
}

TEST_F(MathTest, MatrixToQuatRoundTripOnEveryBranch)
{
    struct Case
    {
        const char *pBranch;
        double axis[3];
        double angle;
    } cases[] = {
        {"positive trace", {1, 2, 3}, 0.8},
        {"x largest", {1, 0.1, 0.2}, 3.0},
        {"y largest", {0.1, 1, 0.2}, 3.0},
        {"z largest", {0.2, 0.1, 1}, 3.0},
        {"half turn about x", {1, 0, 0}, M_PI},
    };
    for (const Case &c : cases)
    {
        qnVector axis = UnitAxis(c.axis[0], c.axis[1], c.axis[2]);
        qnQuat q, back;
        qnMatrix m;
        qnMath_MakeAxisRotationQuat(&q, &axis, ToFixed(c.angle));
        qnMath_QuatToMatrix(&q, &m);
        qnMath_MatrixToQuat(&m, &back);
        EXPECT_LE(QuatDifference(q, back), 4) << c.pBranch;
    }
}

// Matrix, vector and plane helpers

struct RigidFixture
{
    qnMatrix m;
    RigidFixture(double x, double y, double z, double angle, double px, double py, double pz)
    {
        qnVector axis = UnitAxis(x, y, z);
        qnMath_MakeAxisRotationMatrix(&m, &axis, ToFixed(angle));
        m.pos = ToFixed(px, py, pz);
    }
};

TEST_F(MathTest, MatrixProductAppliesTheLeftMatrixFirst)
{
    RigidFixture a(0, 1, 0, M_PI / 2, 1, 2, 3), b(1, 0, 0, 0.4, -5, 0, 7);
    qnMatrix ab;
    qnMatrix_Multiply(&a.m, &b.m, &ab);
    for (const qnVector &p : {ToFixed(0, 0, 0), ToFixed(1, -2, 0.5), ToFixed(10, 4, -3)})
    {
        qnVector once = qnMatrix_TransformPoint(&ab, p);
        qnVector twice = qnMatrix_TransformPoint(&b.m, qnMatrix_TransformPoint(&a.m, p));
        EXPECT_VECTOR_NEAR(once, twice.x, twice.y, twice.z, 12);
    }
    // A direction ignores the translation.
    qnVector v = qnMatrix_RotateVector(&a.m, ToFixed(0, 0, 1));
    EXPECT_VECTOR_NEAR(v, qnFIXED_ONE, 0, 0, 16);
}

TEST_F(MathTest, InverseRigidUndoesTheMatrix)
{
    RigidFixture f(1, 2, -1, 2.2, 4, -3, 9);
    qnMatrix inverse, product, identity;
    qnMatrix_InverseRigid(&f.m, &inverse);
    qnMatrix_Multiply(&f.m, &inverse, &product);
    qnMatrix_Identity(&identity);
    EXPECT_LE(MatrixDifference(product, identity), 8);
    qnVector p = ToFixed(2, 5, -1);
    qnVector back = qnMatrix_TransformPoint(&inverse, qnMatrix_TransformPoint(&f.m, p));
    EXPECT_VECTOR_NEAR(back, p.x, p.y, p.z, 8);
}

TEST_F(MathTest, PlaneTransformKeepsSignedDistances)
{
    RigidFixture f(0.3, 1, 0.2, 1.0, 3, -2, 5);
    qnPlane local = {qnVector_Make(0, 2 * qnFIXED_ONE, 0), 4 * qnFIXED_ONE};
    qnPlane_Normalise(&local);
    // 1/sqrt(4.0) is 0.5 within one unit, scaled by 2 and by 4.
    EXPECT_VECTOR_NEAR(local.normal, 0, qnFIXED_ONE, 0, 2);
    EXPECT_NEAR(local.distance, 2 * qnFIXED_ONE, 4);

    qnPlane world;
    qnPlane_Transform(&local, &f.m, &world);
    for (const qnVector &p : {ToFixed(0, 2, 0), ToFixed(5, 3.5, -1), ToFixed(-2, -1, 4)})
    {
        qnFixed before = qnVector_Dot(local.normal, p) - local.distance;
        qnVector q = qnMatrix_TransformPoint(&f.m, p);
        qnFixed after = qnVector_Dot(world.normal, q) - world.distance;
        EXPECT_NEAR(after, before, 16) << "point (" << ToDouble(p.x) << ", " << ToDouble(p.y) << ", " << ToDouble(p.z) << ")";
    }
}

TEST_F(MathTest, LengthAndNormalise)
{
    qnVector v = ToFixed(3, 0, -4);
    // The square root is the reciprocal of 1/sqrt(25) = 0.2: one unit there is 25 here.
    EXPECT_NEAR(qnVector_Length(v), 5 * qnFIXED_ONE, 32);
    qnVector n = qnVector_Normalise(v);
    EXPECT_VECTOR_NEAR(n, ToFixed(0.6), 0, ToFixed(-0.8), 8);
}

// Assertions

TEST(MathDeathTest, AliasedOutputsAreRefused)
{
    qnMath_InitSinTable();
    qnVector v = qnVector_Make(0, 0, qnFIXED_ONE), axis = qnVector_Make(0, qnFIXED_ONE, 0);
    EXPECT_DEATH(qnMath_RotateVectorAxis(&v, &axis, 0, &v), "\\(pIn\\) != \\(pOut\\)");
    qnMatrix m;
    qnMatrix_Identity(&m);
    EXPECT_DEATH(qnMath_RotateMatrixAxis(&m, &axis, 0, &m),
                 "\\(pIn\\) != \\(pOut\\) && \\(&rotationMatrix\\) != \\(pOut\\)");
    EXPECT_DEATH(qnMath_QuatMultiply(nullptr, nullptr, nullptr), "pIn1 && pIn2 && pOut");
}

} // namespace
