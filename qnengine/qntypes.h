// Types shared by every engine and game module.
//
// Every real number is a signed 32-bit 16.16 fixed-point value (1.0 = 65536).
// Boxes are six such values, the maximum corner first, then the minimum corner.
#pragma once

#include <cstddef>
#include <cstdint>

typedef int32_t qnFixed;

#define qnFIXED_ONE 0x10000

struct qnVector
{
    qnFixed x, y, z;
};

struct qnQuat
{
    qnFixed x, y, z, w;
};

// 3x4 affine matrix; points are row vectors: p' = p.x*right + p.y*up + p.z*at + pos.
struct qnMatrix
{
    qnVector right;
    qnVector up;
    qnVector at;
    qnVector pos;
};

struct qnTextureCoord
{
    qnFixed u, v;
};

// Four bytes red, green, blue, alpha in that order; as a 32-bit word red is the lowest byte.
struct qnColour
{
    uint8_t r, g, b, a;
};

// A point p is on the inner side when normal . p - distance >= 0.
struct qnPlane
{
    qnVector normal;
    qnFixed distance;
};

// Maximum corner first, then minimum corner.
struct qnBBox
{
    qnVector max;
    qnVector min;
};

static_assert(sizeof(qnVector) == 12);
static_assert(sizeof(qnQuat) == 16);
static_assert(sizeof(qnMatrix) == 48);
static_assert(sizeof(qnTextureCoord) == 8);
static_assert(sizeof(qnColour) == 4);
static_assert(sizeof(qnPlane) == 16);
static_assert(sizeof(qnBBox) == 24);

// Object names: at most 31 characters in a 32-byte field.
#define qnNAME_LENGTH 32

#define qnARRAY_COUNT(a) (sizeof(a) / sizeof((a)[0]))
