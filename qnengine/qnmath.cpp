/*
 * Computes trigonometry, roots, rotations, matrices, quaternions and planes in 16.16 fixed point;
 * floating point serves only to fill the sine table. qnMath_InitSinTable must run before anything
 * that needs a sine or cosine, since g_math holds zeros until then. Reciprocals and inverse square
 * roots start from small seed tables and are refined by Newton steps; lengths, normalising and the
 * matrix-to-quaternion conversion build on them. Vectors are rows multiplied from the left, so in
 * a product the left matrix acts first; right, up and at are the rows of the rotation, and pos is
 * the translation.
 */
#include "qnengine/qnmath.h"

#include "qnengine/qnassert.h"

#include <cmath>

// Constants

#define FIXED_TWO 0x20000
#define FIXED_THREE 0x30000
#define FIXED_HALF 0x8000
#define DEGREES_360 0x1680000
#define DEGREES_180 0xB40000
// 1 / sqrt(2) in 16.16, rounded down.
#define INV_SQRT_TWO 46340
#define INV_SQRT_SMALL_INPUT 8     // raw units
#define INV_SQRT_SMALL_SCALE 7     // the result's factor is 2 to this

// Entry i is 0.5 / (1 + i/8) in 16.16, for a value whose three bits below the leading one are i:
// entry 4 is 0.5 / 1.5 = 21845.
static constexpr int32_t s_reciprocalSeeds[8] = {32768, 29127, 26214, 23831, 21845, 20164, 18724, 17476};
// Entry i is 1 / sqrt(2 * (1 + i/8)) in 16.16: entry 1 is 1 / sqrt(2.25) = 43690.
static constexpr int32_t s_invSqrtSeeds[8] = {46340, 43690, 41448, 39519, 37837, 36352, 35030, 33842};

// The accurate arctangent works in units of 2^-30 radian: atan(2^-i) for each of its steps, rounded.
#define ATAN_FRACTION_BITS 30
#define ATAN_HALF_PI 1686629713LL
#define ATAN_VECTOR_BITS 40        // the vector is scaled to this many bits before the steps
static constexpr int64_t s_atanSteps[] = {
    843314857, 497837829, 263043837, 133525159, 67021687, 33543516, 16775851, 8388437, 4194283, 2097149,
    1048576,   524288,    262144,    131072,    65536,    32768,    16384,    8192,    4096,    2048,
    1024,      512,       256,       128,       64,       32,       16,       8,       4,       2};

// Records

struct qnMathTables
{
    // One entry more than 0 .. 2*pi needs: angles in the last sixteenth of a
    // step below 2*pi index it.
    qnFixed sinTable[qnMATH_SIN_TABLE_SIZE + 1];
};

// Module globals

static qnMathTables g_math;

// Internal functions

// Leading zero bits of a 32-bit value, found by halving.
static int qnMath_CountLeadingZeros(uint32_t x)
{
    if (x == 0)
        return 32;
    int n = 0;
    // Each test that finds the top part empty counts it and shifts it out. For 65536 the counts
    // are 8, 4, 2 and 1, which makes 15.
    if ((x & 0xFFFF0000u) == 0) { n += 16; x <<= 16; }
    if ((x & 0xFF000000u) == 0) { n += 8; x <<= 8; }
    if ((x & 0xF0000000u) == 0) { n += 4; x <<= 4; }
    if ((x & 0xC0000000u) == 0) { n += 2; x <<= 2; }
    if ((x & 0x80000000u) == 0) { n += 1; }
    return n;
}

// The three bits below the leading one, as a seed table index. Values below 8
// have fewer than three such bits; they are shifted up rather than read as 0,
// which would leave a seed too far off for the Newton steps to recover.
static int qnMath_SeedIndex(uint32_t x, int n)
{
    // For 3.0 (196608, n = 14) the shift by 14 leaves 12, whose low three bits are 4, meaning 1.5
    // times a power of two. The raw value 3 (n = 30) is shifted up by 2 and gives the same 4.
    return n > 28 ? (int)((x << (n - 28)) & 7) : (int)((x >> (28 - n)) & 7);
}

static qnFixed qnMath_ShiftLeft(qnFixed value, int shift)
{
    // Shifted as unsigned, because moving bits into or past the sign of a signed value can
    // overflow.
    return (qnFixed)((uint32_t)value << shift);
}

static qnFixed qnMath_ReduceAngle(qnFixed angle)
{
    // The remainder takes the sign of the angle, so a negative one needs one more turn to land in
    // 0 up to, but not including, 2*pi.
    int32_t reduced = angle % qnMATH_TWO_PI;
    if (reduced < 0)
        reduced += qnMATH_TWO_PI;
    return reduced;
}

// Degrees brought into 0 .. 360 (360 itself stays).
static qnFixed qnMath_ReduceDegrees(qnFixed a)
{
    if (a > DEGREES_360)
        return (a - DEGREES_360) % DEGREES_360;
    // -90 becomes 270, while -360 becomes 360 and not 0.
    if (a < 0)
        return DEGREES_360 - ((-a) % DEGREES_360);
    return a;
}

// Multiplies a row vector by the rotation rows only; callers that need the translation add pos
// themselves.
static qnVector qnMath_RowTimes3x3(const qnVector &row, const qnMatrix *pM)
{
    return qnVector_Make(qnFixed_Mul(row.x, pM->right.x) + qnFixed_Mul(row.y, pM->up.x) + qnFixed_Mul(row.z, pM->at.x),
                         qnFixed_Mul(row.x, pM->right.y) + qnFixed_Mul(row.y, pM->up.y) + qnFixed_Mul(row.z, pM->at.y),
                         qnFixed_Mul(row.x, pM->right.z) + qnFixed_Mul(row.y, pM->up.z) + qnFixed_Mul(row.z, pM->at.z));
}

// Reads an element by row and column number, so that qnMath_MatrixToQuat can permute the axes
// instead of spelling out each case.
static qnFixed qnMath_MatrixElement(const qnMatrix *pM, int row, int column)
{
    const qnVector *pRow = row == 0 ? &pM->right : row == 1 ? &pM->up : &pM->at;
    return column == 0 ? pRow->x : column == 1 ? pRow->y : pRow->z;
}

// Operations: scalars

void qnMath_InitSinTable(void)
{
    // The loop includes the index qnMATH_SIN_TABLE_SIZE, to fill the extra last entry. One step is
    // 1/4096 radian.
    for (int i = 0; i <= qnMATH_SIN_TABLE_SIZE; ++i)
        g_math.sinTable[i] = (qnFixed)(std::sin(i / 4096.0) * 65536.0);
}

qnFixed qnMath_Sin(qnFixed angle)
{
    // A table step of 1/4096 radian is 16 raw units, hence the shift by 4: 1.0 radian (65536)
    // reads entry 4096.
    return g_math.sinTable[qnMath_ReduceAngle(angle) >> 4];
}

qnFixed qnMath_Cos(qnFixed angle)
{
    // Reduced before the quarter turn is added, so that angles near the top of
    // the range do not wrap round to the other sign.
    return qnMath_Sin(qnMath_ReduceAngle(angle) + qnMATH_HALF_PI);
}

// Scales a seed by the position of the leading bit, then refines it. For 3.0, n is 14 and e is -2,
// so the seed 21845 * 4 is shifted down by 2 to 21845, which is already 1/3. The sign is set aside
// first and put back at the end.
qnFixed qnMath_Reciprocal(qnFixed x)
{
    if (x == 0)
        return 0x7FFFFFFF;
    bool bNegative = x < 0;
    // Unsigned, so that the magnitude of -32768.0 stays positive.
    uint32_t magnitude = bNegative ? 0u - (uint32_t)x : (uint32_t)x;
    // 1/x of the two smallest magnitudes does not fit: the largest value stands in, as for 0.
    if (magnitude <= 2)
        return bNegative ? -0x7FFFFFFF : 0x7FFFFFFF;

    int n = qnMath_CountLeadingZeros(magnitude);
    qnFixed g = s_reciprocalSeeds[qnMath_SeedIndex(magnitude, n)] * 4;
    int e = n - 16;
    g = e <= 0 ? g >> -e : qnMath_ShiftLeft(g, e);

    // Newton step g = g * (2 - x * g), which squares the relative error: a seed that is off by 1/8
    // comes to about 1/64 and then 1/4096, apart from rounding.
    for (int i = 0; i < 2; ++i)
    {
        // The product is taken in 64 bits from the unsigned magnitude, which for -32768.0 does not
        // fit a qnFixed.
        qnFixed xg = (qnFixed)(((int64_t)magnitude * g) >> 16);
        g = qnFixed_Mul(g, FIXED_TWO - xg);
    }
    return bNegative ? -g : g;
}

qnFixed qnMath_InvSqrt(qnFixed x)
{
    if (x == 0)
        return 0x7FFFFFFF;
    // Answered directly so that 1.0 stays exact; the rounded seed and factor would start slightly
    // below it.
    if (x == qnFIXED_ONE)
        return qnFIXED_ONE;
    // Below 8 units the seed has fewer than three bits to come from, and the Newton steps keep
    // only a few significant bits of x times a large estimate: the value is taken 4^7 times
    // larger, where both are sound, and the result 2^7 times larger again.
    if ((uint32_t)x < INV_SQRT_SMALL_INPUT)
        return qnMath_ShiftLeft(qnMath_InvSqrt(x << (2 * INV_SQRT_SMALL_SCALE)), INV_SQRT_SMALL_SCALE);

    int n = qnMath_CountLeadingZeros((uint32_t)x);
    qnFixed g = s_invSqrtSeeds[qnMath_SeedIndex((uint32_t)x, n)] * 2;
    int e = n - 16;
    // The result scales with 2 to the power e/2. An even e is a plain shift; for an odd one the
    // shift is rounded up and the multiplication by 1 / sqrt(2) below takes half a step off. For
    // 4.0, e is -3: 92680 is shifted down by 1 to 46340, then multiplied to about 32767, or 0.5.
    if (e <= 0)
        g >>= (-e) >> 1;
    else
        g = qnMath_ShiftLeft(g, (e >> 1) + (e & 1));
    if (e & 1)
        g = qnFixed_Mul(g, INV_SQRT_TWO);

    // Newton step g = g/2 * (3 - x * g * g). Here x is multiplied by one g at a time, because g *
    // g alone loses its bits for a large x: at 10000.0 g is about 655, and its square only 6 or 7
    // raw units.
    for (int i = 0; i < 3; ++i)
        g = qnFixed_Mul(g >> 1, FIXED_THREE - qnFixed_Mul(qnFixed_Mul(x, g), g));
    return g;
}

qnFixed qnMath_Sqrt(qnFixed x)
{
    return qnMath_Reciprocal(qnMath_InvSqrt(x));
}

// Approximates the angle as linear in r = (x - |y|) / (x + |y|), which runs from 1 on the x axis
// to -1 on the y axis. For x = y, r is 0 and the angle pi/4. The formula is exact at multiples of
// 45 degrees and up to about 0.07 radian off between them; qnMath_Atan2Accurate is the closer one.
qnFixed qnMath_Atan2(qnFixed y, qnFixed x)
{
    // Using 1 raw unit for a y of 0 keeps the divisor from being 0 when x is 0 too.
    qnFixed a = y == 0 ? 1 : (y < 0 ? -y : y);
    qnFixed angle;
    if (x >= 0)
    {
        qnFixed r = qnFixed_Mul(x - a, qnMath_Reciprocal(x + a));
        angle = qnMATH_QUARTER_PI - qnFixed_Mul(qnMATH_QUARTER_PI, r);
    }
    else
    {
        // The left half-plane mirrors the ratio around 3*pi/4: for x = -|y|, r is 0, and near the
        // negative x axis r approaches -1 and the angle pi.
        qnFixed r = qnFixed_Mul(x + a, qnMath_Reciprocal(a - x));
        angle = 3 * qnMATH_QUARTER_PI - qnFixed_Mul(qnMATH_QUARTER_PI, r);
    }
    return y < 0 ? -angle : angle;
}

qnFixed qnMath_Atan2Accurate(qnFixed y, qnFixed x)
{
    if (x == 0 && y == 0)
        return 0;
    // A quarter turn brings the vector into the right half-plane; then each step turns it by
    // atan(2^-i) toward the x axis (shifts and sums only) and adds up the angle turned.
    int64_t vx = x, vy = y, angle = 0;
    if (vx < 0)
    {
        // Both components change, so the old x is kept for the second assignment.
        const int64_t oldX = vx;
        vx = vy >= 0 ? vy : -vy;
        vy = vy >= 0 ? -oldX : oldX;
        angle = y >= 0 ? ATAN_HALF_PI : -ATAN_HALF_PI;
    }
    const int64_t larger = vx > (vy < 0 ? -vy : vy) ? vx : (vy < 0 ? -vy : vy);
    int bits = 0;
    // Scaling both components alike keeps the angle and gives the later shifts, of up to 29
    // places, bits to work on. The larger component cannot be 0 here, since (0, 0) has already
    // returned; with 0 the loop would not end.
    while ((larger << bits) < (1LL << (ATAN_VECTOR_BITS - 1)))
        ++bits;
    vx <<= bits;
    vy <<= bits;
    // Every step is taken, even once vy is 0, since later steps turn back what earlier ones
    // overshot. The steps also lengthen the vector, by about 1.65 in all, which fits easily in 64
    // bits and does not affect the angle.
    for (int i = 0; i < (int)qnARRAY_COUNT(s_atanSteps); ++i)
    {
        // Both shifted values are taken before either component changes, since each update needs
        // the other's old value.
        const int64_t dx = vx >> i, dy = vy >> i;
        if (vy > 0)
        {
            vx += dy;
            vy -= dx;
            angle += s_atanSteps[i];
        }
        else
        {
            vx -= dy;
            vy += dx;
            angle -= s_atanSteps[i];
        }
    }
    // To 16.16, rounded.
    constexpr int shift = ATAN_FRACTION_BITS - 16;
    // Half a unit is added before the shift by 14: pi/4, 843314857, becomes 51472.
    return (qnFixed)((angle + (1LL << (shift - 1))) >> shift);
}

// Blends two angles in degrees along the shorter way round. From 350 to 10 at t = 0.5, d is -340,
// so 10 counts as 370 and the result is 360. Results are not reduced again and may exceed 360.
qnFixed qnMath_LerpAngle(qnFixed a, qnFixed b, qnFixed t)
{
    a = qnMath_ReduceDegrees(a);
    b = qnMath_ReduceDegrees(b);
    qnFixed d = b - a;
    qnFixed oneMinusT = qnFIXED_ONE - t;
    // Angles exactly 180 degrees apart fail this test and are blended by way of 360.
    if ((d < 0 ? -d : d) < DEGREES_180)
        return qnFixed_Mul(a, oneMinusT) + qnFixed_Mul(b, t);
    if (d > 0)
        return qnFixed_Mul(a + DEGREES_360, oneMinusT) + qnFixed_Mul(b, t);
    return qnFixed_Mul(a, oneMinusT) + qnFixed_Mul(b + DEGREES_360, t);
}

// Operations: vectors

void qnMath_RotateVectorX(const qnVector *pIn, qnFixed angle, qnVector *pOut)
{
    qnASSERT(pIn && pOut);
    qnFixed s = qnMath_Sin(angle), c = qnMath_Cos(angle);
    // The input is copied first so that pOut may be the same vector as pIn; the Y and Z turns do
    // likewise.
    qnVector in = *pIn;
    pOut->x = in.x;
    pOut->y = qnFixed_Mul(in.y, c) - qnFixed_Mul(in.z, s);
    pOut->z = qnFixed_Mul(in.y, s) + qnFixed_Mul(in.z, c);
}

void qnMath_RotateVectorY(const qnVector *pIn, qnFixed angle, qnVector *pOut)
{
    qnASSERT(pIn && pOut);
    qnFixed s = qnMath_Sin(angle), c = qnMath_Cos(angle);
    qnVector in = *pIn;
    pOut->x = qnFixed_Mul(in.z, s) + qnFixed_Mul(in.x, c);
    pOut->y = in.y;
    pOut->z = qnFixed_Mul(in.z, c) - qnFixed_Mul(in.x, s);
}

void qnMath_RotateVectorZ(const qnVector *pIn, qnFixed angle, qnVector *pOut)
{
    qnASSERT(pIn && pOut);
    qnFixed s = qnMath_Sin(angle), c = qnMath_Cos(angle);
    qnVector in = *pIn;
    pOut->x = qnFixed_Mul(in.x, c) - qnFixed_Mul(in.y, s);
    pOut->y = qnFixed_Mul(in.x, s) + qnFixed_Mul(in.y, c);
    pOut->z = in.z;
}

// Measured from +y toward +z, the direction in which qnMath_RotateVectorX turns.
qnFixed qnMath_GetAngleX(const qnVector *pIn)
{
    qnASSERT(pIn);
    return qnMath_Atan2(pIn->z, pIn->y);
}

// Measured from +z toward +x, the direction in which qnMath_RotateVectorY turns.
qnFixed qnMath_GetAngleY(const qnVector *pIn)
{
    qnASSERT(pIn);
    return qnMath_Atan2(pIn->x, pIn->z);
}

// Measured from +y toward +x, against the direction of qnMath_RotateVectorZ: (1, 0, 0) gives about
// pi/2, and turning it by that angle brings it to +y.
qnFixed qnMath_GetAngleZ(const qnVector *pIn)
{
    qnASSERT(pIn);
    return qnMath_Atan2(pIn->x, pIn->y);
}

void qnMath_RotateVectorAxis(const qnVector *pIn, const qnVector *pAxis, qnFixed angle, qnVector *pOut)
{
    qnASSERT(pIn && pAxis && pOut);
    qnASSERT((pIn) != (pOut));
    qnMatrix rotationMatrix;
    qnMath_MakeAxisRotationMatrix(&rotationMatrix, pAxis, angle);
    *pOut = qnMath_RowTimes3x3(*pIn, &rotationMatrix);
}

// Operations: matrices and quaternions

void qnMath_MakeAxisRotationMatrix(qnMatrix *pOut, const qnVector *pAxis, qnFixed angle)
{
    // The axis must have unit length, or the result also scales. Around (0, 0, 1) the right row
    // becomes (c, s, 0), the same turn as qnMath_RotateVectorZ.
    qnASSERT(pOut && pAxis);
    qnFixed c = qnMath_Cos(angle), s = qnMath_Sin(angle);
    qnFixed t = qnFIXED_ONE - c;
    qnFixed x = pAxis->x, y = pAxis->y, z = pAxis->z;
    auto tab = [t](qnFixed a, qnFixed b) { return qnFixed_Mul(qnFixed_Mul(t, a), b); };
    pOut->right = qnVector_Make(c + tab(x, x), tab(x, y) + qnFixed_Mul(s, z), tab(x, z) - qnFixed_Mul(s, y));
    pOut->up = qnVector_Make(tab(x, y) - qnFixed_Mul(s, z), c + tab(y, y), tab(y, z) + qnFixed_Mul(s, x));
    pOut->at = qnVector_Make(tab(x, z) + qnFixed_Mul(s, y), tab(y, z) - qnFixed_Mul(s, x), c + tab(z, z));
    pOut->pos = qnVector_Make(0, 0, 0);
}

void qnMath_RotateMatrixAxis(const qnMatrix *pIn, const qnVector *pAxis, qnFixed angle, qnMatrix *pOut)
{
    qnASSERT(pIn && pAxis && pOut);
    qnMatrix rotationMatrix;
    qnASSERT((pIn) != (pOut) && (&rotationMatrix) != (pOut));
    qnMath_MakeAxisRotationMatrix(&rotationMatrix, pAxis, angle);
    pOut->right = qnMath_RowTimes3x3(pIn->right, &rotationMatrix);
    pOut->up = qnMath_RowTimes3x3(pIn->up, &rotationMatrix);
    pOut->at = qnMath_RowTimes3x3(pIn->at, &rotationMatrix);
    // The position is turned as well, so the whole transform swings around the origin and not
    // around its own place.
    pOut->pos = qnMath_RowTimes3x3(pIn->pos, &rotationMatrix);
}

void qnMath_MakeAxisRotationQuat(qnQuat *pOut, const qnVector *pAxis, qnFixed angle)
{
    qnASSERT(pOut && pAxis);
    // A quaternion holds half the angle: a half turn around z gives about (0, 0, 1, 0). The axis
    // must have unit length for the result to have it too.
    qnFixed half = angle >> 1;
    qnFixed s = qnMath_Sin(half);
    pOut->x = qnFixed_Mul(pAxis->x, s);
    pOut->y = qnFixed_Mul(pAxis->y, s);
    pOut->z = qnFixed_Mul(pAxis->z, s);
    pOut->w = qnMath_Cos(half);
}

// Forms the product pIn1 * pIn2 with eight multiplications in place of sixteen; the sums below
// cancel the unwanted cross terms. As a rotation, pIn2 acts first and pIn1 second. The inputs are
// read into locals, so pOut may be either of them.
void qnMath_QuatMultiply(const qnQuat *pIn1, const qnQuat *pIn2, qnQuat *pOut)
{
    qnASSERT(pIn1 && pIn2 && pOut);
    const qnFixed x1 = pIn1->x, y1 = pIn1->y, z1 = pIn1->z, w1 = pIn1->w;
    const qnFixed x2 = pIn2->x, y2 = pIn2->y, z2 = pIn2->z, w2 = pIn2->w;
    qnFixed A = qnFixed_Mul(w1 + x1, w2 + x2);
    qnFixed B = qnFixed_Mul(z1 - y1, y2 - z2);
    qnFixed C = qnFixed_Mul(w1 - x1, y2 + z2);
    qnFixed D = qnFixed_Mul(y1 + z1, w2 - x2);
    qnFixed E = qnFixed_Mul(x1 + z1, x2 + y2);
    qnFixed F = qnFixed_Mul(x1 - z1, x2 - y2);
    qnFixed G = qnFixed_Mul(w1 + y1, w2 - z2);
    qnFixed H = qnFixed_Mul(w1 - y1, w2 + z2);
    pOut->w = B + (G + H - E - F) / 2;
    pOut->x = A - (E + F + G + H) / 2;
    pOut->y = C + (E - F + G - H) / 2;
    pOut->z = D + (E - F - G + H) / 2;
}

void qnMath_RotateQuatAxis(const qnQuat *pIn, const qnVector *pAxis, qnFixed angle, qnQuat *pOut)
{
    qnASSERT(pIn && pAxis && pOut);
    qnQuat rotation;
    qnMath_MakeAxisRotationQuat(&rotation, pAxis, angle);
    qnQuat in = *pIn;
    // The new rotation stands on the left so that it acts after the existing one, matching
    // qnMath_RotateMatrixAxis.
    qnMath_QuatMultiply(&rotation, &in, pOut);
}

void qnMath_QuatBlend(const qnQuat *pIn1, const qnQuat *pIn2, qnFixed t, qnQuat *pOut)
{
    qnASSERT(pIn1 && pIn2 && pOut);
    qnQuat b = *pIn2;
    qnFixed dot = qnFixed_Mul(pIn1->x, b.x) + qnFixed_Mul(pIn1->y, b.y) + qnFixed_Mul(pIn1->z, b.z) +
                  qnFixed_Mul(pIn1->w, b.w);
    // A quaternion and its negative are the same rotation; flipping one when the dot product is
    // negative blends along the shorter way.
    if (dot < 0)
    {
        b.x = -b.x;
        b.y = -b.y;
        b.z = -b.z;
        b.w = -b.w;
    }
    qnFixed oneMinusT = qnFIXED_ONE - t;
    qnQuat a = *pIn1;
    // A straight blend, not brought back to unit length: halfway from (0, 0, 0, 1) to (0, 0, 1, 0)
    // lies (0, 0, 0.5, 0.5), of length about 0.71.
    pOut->x = qnFixed_Mul(a.x, oneMinusT) + qnFixed_Mul(b.x, t);
    pOut->y = qnFixed_Mul(a.y, oneMinusT) + qnFixed_Mul(b.y, t);
    pOut->z = qnFixed_Mul(a.z, oneMinusT) + qnFixed_Mul(b.z, t);
    pOut->w = qnFixed_Mul(a.w, oneMinusT) + qnFixed_Mul(b.w, t);
}

void qnMath_QuatToMatrix(const qnQuat *pIn, qnMatrix *pOut)
{
    qnASSERT(pIn && pOut);
    const qnFixed x = pIn->x, y = pIn->y, z = pIn->z, w = pIn->w;
    // The doubled components put the factor 2 into each product below, so xx is 2*x*x. The
    // formulas give a pure rotation only for a quaternion of unit length.
    const qnFixed x2 = x + x, y2 = y + y, z2 = z + z;
    const qnFixed xx = qnFixed_Mul(x, x2), xy = qnFixed_Mul(x, y2), xz = qnFixed_Mul(x, z2);
    const qnFixed yy = qnFixed_Mul(y, y2), yz = qnFixed_Mul(y, z2), zz = qnFixed_Mul(z, z2);
    const qnFixed wx = qnFixed_Mul(w, x2), wy = qnFixed_Mul(w, y2), wz = qnFixed_Mul(w, z2);
    pOut->right = qnVector_Make(qnFIXED_ONE - yy - zz, xy + wz, xz - wy);
    pOut->up = qnVector_Make(xy - wz, qnFIXED_ONE - xx - zz, yz + wx);
    pOut->at = qnVector_Make(xz + wy, yz - wx, qnFIXED_ONE - xx - yy);
    pOut->pos = qnVector_Make(0, 0, 0);
}

void qnMath_MatrixToQuat(const qnMatrix *pIn, qnQuat *pOut)
{
    qnASSERT(pIn && pOut);
    auto m = [pIn](int row, int column) { return qnMath_MatrixElement(pIn, row, column); };
    // For a rotation the trace is 4*w*w - 1, so the root of trace + 1 is 2*w. The identity has
    // trace 3, root 2 and w = 1.
    qnFixed trace = m(0, 0) + m(1, 1) + m(2, 2);
    if (trace > 0)
    {
        qnFixed s = qnMath_Sqrt(trace + qnFIXED_ONE);
        pOut->w = s >> 1;
        // s turns from 2*w into 1 / (4*w), and each difference below is 4*w times a component.
        s = qnFixed_Mul(qnMath_Reciprocal(s), FIXED_HALF);
        pOut->x = qnFixed_Mul(m(1, 2) - m(2, 1), s);
        pOut->y = qnFixed_Mul(m(2, 0) - m(0, 2), s);
        pOut->z = qnFixed_Mul(m(0, 1) - m(1, 0), s);
        return;
    }

    static constexpr int s_next[3] = {1, 2, 0};
    // With w small, the largest diagonal element marks the largest of x, y and z, which keeps the
    // divisor well away from 0. For a half turn around x the diagonal is 1, -1, -1, so i is 0, s
    // is 2 and x is 1.
    int i = 0;
    if (m(0, 0) < m(1, 1))
        i = 1;
    if (m(i, i) < m(2, 2))
        i = 2;
    int j = s_next[i], k = s_next[j];
    qnFixed q[3];
    qnFixed s = qnMath_Sqrt(m(i, i) - m(j, j) - m(k, k) + qnFIXED_ONE);
    q[i] = qnFixed_Mul(s, FIXED_HALF);
    if (s != 0)
        s = qnFixed_Mul(qnMath_Reciprocal(s), FIXED_HALF);
    pOut->w = qnFixed_Mul(m(j, k) - m(k, j), s);
    q[j] = qnFixed_Mul(m(i, j) + m(j, i), s);
    q[k] = qnFixed_Mul(m(i, k) + m(k, i), s);
    pOut->x = q[0];
    pOut->y = q[1];
    pOut->z = q[2];
}

// Operations: vector, matrix and plane helpers

qnFixed qnVector_Length(const qnVector &a)
{
    // The squared length passes through 16.16, so it must stay below 32768, which means a length
    // below about 181.
    return qnMath_Sqrt(qnVector_Dot(a, a));
}

qnVector qnVector_Normalise(const qnVector &a)
{
    return qnVector_Scale(a, qnMath_InvSqrt(qnVector_Dot(a, a)));
}

void qnMatrix_Identity(qnMatrix *pOut)
{
    qnASSERT(pOut);
    pOut->right = qnVector_Make(qnFIXED_ONE, 0, 0);
    pOut->up = qnVector_Make(0, qnFIXED_ONE, 0);
    pOut->at = qnVector_Make(0, 0, qnFIXED_ONE);
    pOut->pos = qnVector_Make(0, 0, 0);
}

void qnMatrix_Multiply(const qnMatrix *pA, const qnMatrix *pB, qnMatrix *pOut)
{
    qnASSERT(pA && pB && pOut);
    // Rows of pOut are written while pB is still being read, so they must not share storage.
    qnASSERT(pOut != pA && pOut != pB);
    pOut->right = qnMath_RowTimes3x3(pA->right, pB);
    pOut->up = qnMath_RowTimes3x3(pA->up, pB);
    pOut->at = qnMath_RowTimes3x3(pA->at, pB);
    // The position of A goes through the rotation of B before B's own is added: (1, 0, 0) under a
    // quarter turn around z and a shift of (5, 0, 0) ends near (5, 1, 0).
    pOut->pos = qnVector_Add(qnMath_RowTimes3x3(pA->pos, pB), pB->pos);
}

qnVector qnMatrix_TransformPoint(const qnMatrix *pM, const qnVector &p)
{
    qnASSERT(pM);
    return qnVector_Add(qnMath_RowTimes3x3(p, pM), pM->pos);
}

// Leaves pos out, as directions turn but do not move; positions go through
// qnMatrix_TransformPoint.
qnVector qnMatrix_RotateVector(const qnMatrix *pM, const qnVector &v)
{
    qnASSERT(pM);
    return qnMath_RowTimes3x3(v, pM);
}

void qnMatrix_InverseRigid(const qnMatrix *pIn, qnMatrix *pOut)
{
    qnASSERT(pIn && pOut && pIn != pOut);
    // Swapping rows and columns inverts a rotation only, so a matrix with scale or shear does not
    // come out inverted.
    pOut->right = qnVector_Make(pIn->right.x, pIn->up.x, pIn->at.x);
    pOut->up = qnVector_Make(pIn->right.y, pIn->up.y, pIn->at.y);
    pOut->at = qnVector_Make(pIn->right.z, pIn->up.z, pIn->at.z);
    // Needs the three rows of pOut already filled, since the negated position is turned by the
    // inverse rotation.
    pOut->pos = qnMath_RowTimes3x3(qnVector_Make(-pIn->pos.x, -pIn->pos.y, -pIn->pos.z), pOut);
}

void qnPlane_Normalise(qnPlane *pPlane)
{
    qnASSERT(pPlane);
    qnFixed s = qnMath_InvSqrt(qnVector_Dot(pPlane->normal, pPlane->normal));
    pPlane->normal = qnVector_Scale(pPlane->normal, s);
    // The distance takes the same factor as the normal, so the plane stays where it is: normal (0,
    // 2, 0) with distance 6 becomes (0, 1, 0) with 3.
    pPlane->distance = qnFixed_Mul(pPlane->distance, s);
}

void qnPlane_Transform(const qnPlane *pInput, const qnMatrix *pMatrix, qnPlane *pOutput)
{
    qnASSERT(pInput && pMatrix && pOutput);
    qnASSERT((&pInput->normal) != (&pOutput->normal));
    pOutput->normal = qnMath_RowTimes3x3(pInput->normal, pMatrix);
    // Normal times distance is a point on the plane, given a unit normal and a matrix without
    // scale. Moving it and projecting it on the new normal gives the new distance: normal (0, 1,
    // 0) at 3, shifted by (0, 2, 0), ends at 5.
    qnVector origin = qnVector_Add(qnVector_Scale(pOutput->normal, pInput->distance), pMatrix->pos);
    pOutput->distance = qnVector_Dot(pOutput->normal, origin);
}
