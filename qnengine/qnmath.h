// Fixed-point mathematics.
//
// Conventions
// - Scalars are signed 32-bit 16.16 fixed point: 1.0 = 0x10000.
// - A product a*b is the 64-bit product shifted right arithmetically by 16 and
//   truncated to 32 bits (qnFixed_Mul). Sums and differences wrap in 32 bits.
// - Matrix and vector products shift every term before the terms are added.
// - Angles given to the trigonometric operations are radians: pi/2 = 102943,
//   2*pi = 411774. Game code keeps yaws in degrees (pi/180 = 1143, 180/pi = 3754936).
// - Points are row vectors: p*M = p.x*right + p.y*up + p.z*at + pos. y is up.
//   A child's world matrix is its local matrix times its parent's.
// - Rotations are right-handed: a positive angle about y takes (0, 0, 1) to
//   (sin, 0, cos).
// - Square roots are qnMath_Reciprocal(qnMath_InvSqrt(x)).
#pragma once

#include "qnengine/qntypes.h"

// Constants

#define qnMATH_PI 205887
#define qnMATH_HALF_PI 102943
#define qnMATH_QUARTER_PI 51471
#define qnMATH_TWO_PI 411774
#define qnMATH_DEGREES_TO_RADIANS 1143
#define qnMATH_RADIANS_TO_DEGREES 3754936
#define qnMATH_SIN_TABLE_SIZE 25735

// Scalar helpers

inline qnFixed qnFixed_Mul(qnFixed a, qnFixed b)
{
    return (qnFixed)(((int64_t)a * (int64_t)b) >> 16);
}

inline qnFixed qnFixed_FromInt(int32_t value)
{
    return (qnFixed)((uint32_t)value << 16);
}

inline int32_t qnFixed_ToInt(qnFixed value)
{
    return value >> 16;
}

// Scalar operations

void qnMath_InitSinTable(void);                               // fills the sine table; once, at engine start
qnFixed qnMath_Sin(qnFixed angle);                             // table sine of an angle in radians
qnFixed qnMath_Cos(qnFixed angle);                             // sine of angle + pi/2
qnFixed qnMath_Reciprocal(qnFixed x);                          // 1/x by two Newton steps; 0 gives 0x7FFFFFFF, +-1 and +-2 units saturate
qnFixed qnMath_InvSqrt(qnFixed x);                             // 1/sqrt(x) by three Newton steps; 0 gives 0x7FFFFFFF
qnFixed qnMath_Sqrt(qnFixed x);                                // qnMath_Reciprocal(qnMath_InvSqrt(x))
qnFixed qnMath_Atan2(qnFixed y, qnFixed x);                    // first-order arctangent, -pi .. pi
qnFixed qnMath_Atan2Accurate(qnFixed y, qnFixed x);            // -pi .. pi within a unit (under 0.001 degree); (0, 0) gives 0
qnFixed qnMath_LerpAngle(qnFixed a, qnFixed b, qnFixed t);     // degrees, the short way round; result 0 .. 720

// Vector operations (pOut may be pIn unless stated)

void qnMath_RotateVectorX(const qnVector *pIn, qnFixed angle, qnVector *pOut);
void qnMath_RotateVectorY(const qnVector *pIn, qnFixed angle, qnVector *pOut);
void qnMath_RotateVectorZ(const qnVector *pIn, qnFixed angle, qnVector *pOut);
qnFixed qnMath_GetAngleX(const qnVector *pIn);                 // atan2(z, y)
qnFixed qnMath_GetAngleY(const qnVector *pIn);                 // atan2(x, z): heading, 0 along +z
qnFixed qnMath_GetAngleZ(const qnVector *pIn);                 // atan2(x, y)
void qnMath_RotateVectorAxis(const qnVector *pIn, const qnVector *pAxis, qnFixed angle, qnVector *pOut); // pIn != pOut

// Matrix and quaternion operations

void qnMath_MakeAxisRotationMatrix(qnMatrix *pOut, const qnVector *pAxis, qnFixed angle);
void qnMath_RotateMatrixAxis(const qnMatrix *pIn, const qnVector *pAxis, qnFixed angle, qnMatrix *pOut); // pIn != pOut
void qnMath_MakeAxisRotationQuat(qnQuat *pOut, const qnVector *pAxis, qnFixed angle);
void qnMath_QuatMultiply(const qnQuat *pIn1, const qnQuat *pIn2, qnQuat *pOut);
void qnMath_RotateQuatAxis(const qnQuat *pIn, const qnVector *pAxis, qnFixed angle, qnQuat *pOut);
void qnMath_QuatBlend(const qnQuat *pIn1, const qnQuat *pIn2, qnFixed t, qnQuat *pOut);  // not normalised
void qnMath_QuatToMatrix(const qnQuat *pIn, qnMatrix *pOut);
void qnMath_MatrixToQuat(const qnMatrix *pIn, qnQuat *pOut);

// Vector helpers

inline qnVector qnVector_Make(qnFixed x, qnFixed y, qnFixed z)
{
    qnVector v = {x, y, z};
    return v;
}

inline qnVector qnVector_Add(const qnVector &a, const qnVector &b)
{
    return qnVector_Make(a.x + b.x, a.y + b.y, a.z + b.z);
}

inline qnVector qnVector_Sub(const qnVector &a, const qnVector &b)
{
    return qnVector_Make(a.x - b.x, a.y - b.y, a.z - b.z);
}

inline qnVector qnVector_Scale(const qnVector &a, qnFixed s)
{
    return qnVector_Make(qnFixed_Mul(a.x, s), qnFixed_Mul(a.y, s), qnFixed_Mul(a.z, s));
}

inline qnFixed qnVector_Dot(const qnVector &a, const qnVector &b)
{
    return qnFixed_Mul(a.x, b.x) + qnFixed_Mul(a.y, b.y) + qnFixed_Mul(a.z, b.z);
}

inline qnVector qnVector_Cross(const qnVector &a, const qnVector &b)
{
    return qnVector_Make(qnFixed_Mul(a.y, b.z) - qnFixed_Mul(a.z, b.y),
                         qnFixed_Mul(a.z, b.x) - qnFixed_Mul(a.x, b.z),
                         qnFixed_Mul(a.x, b.y) - qnFixed_Mul(a.y, b.x));
}

qnFixed qnVector_Length(const qnVector &a);                    // sqrt of the dot product with itself
qnVector qnVector_Normalise(const qnVector &a);                // a times the inverse square root of its squared length

// Matrix helpers

void qnMatrix_Identity(qnMatrix *pOut);
void qnMatrix_Multiply(const qnMatrix *pA, const qnMatrix *pB, qnMatrix *pOut);       // row-vector product A*B: A first, then B; pOut must be neither
qnVector qnMatrix_TransformPoint(const qnMatrix *pM, const qnVector &p);              // p*M with translation
qnVector qnMatrix_RotateVector(const qnMatrix *pM, const qnVector &v);                // v*M without translation
void qnMatrix_InverseRigid(const qnMatrix *pIn, qnMatrix *pOut);                      // transpose of the 3x3 part and the matching pos; pOut != pIn

// Plane helpers

void qnPlane_Normalise(qnPlane *pPlane);                       // scales all four components by 1/|normal|
void qnPlane_Transform(const qnPlane *pIn, const qnMatrix *pMatrix, qnPlane *pOut); // into the matrix's space; pOut != pIn
