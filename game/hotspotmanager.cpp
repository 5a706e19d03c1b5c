#include "game/hotspotmanager.h"

#include "game/game.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncollision.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

// Constants

#define HOTSPOT_BOX_COLOUR_RED 255
// Yaws are degrees in 16.16, counted from +Z towards +X, the same convention HotSpot_Facing turns
// into a vector.
#define HOTSPOT_YAW_PLUS_Z 0
#define HOTSPOT_YAW_PLUS_X (90 << 16)
#define HOTSPOT_YAW_MINUS_Z (180 << 16)
#define HOTSPOT_YAW_MINUS_X (270 << 16)
#define HOTSPOT_REACH_SLACK (qnFIXED_ONE / 64)  // far beyond the rounding of the segment test

// Records

struct HotSpotManager
{
    qnFreeListDirectory *pHotSpots;  // live hot spots in creation order
};

// Module globals

static HotSpotManager g_hotSpotManager;

// Internal functions

static HotSpot *HotSpot_FromLink(const qnFreeListLink *pLink)
{
    return (HotSpot *)pLink->pBlock;
}

// Null without a directory, so every walk over the list is simply empty before HotSpotManager_Init
// or after HotSpotManager_Shutdown.
static const qnFreeListLink *HotSpotManager_GetFirstLink(void)
{
    return g_hotSpotManager.pHotSpots ? qnFreeListDirectory_GetFirstLink(g_hotSpotManager.pHotSpots) : nullptr;
}

// Strictly longer: a box square in plan counts as long in Z. The line, wall and jump code all
// choose the long side this way and must agree on it.
static bool HotSpot_IsLongerInX(const HotSpot *pHotSpot)
{
    const qnBBox &box = pHotSpot->bbox;
    return box.max.x - box.min.x > box.max.z - box.min.z;
}

// Unit vector on the ground plan for a yaw in degrees: the +Z axis turned about Y, so yaw 0 gives
// (0, 0, 1).
static qnVector HotSpot_Facing(qnFixed yaw)
{
    const qnVector ahead = {0, 0, qnFIXED_ONE};
    qnVector facing;
    qnMath_RotateVectorY(&ahead, qnFixed_Mul(yaw, qnMATH_DEGREES_TO_RADIANS), &facing);
    return facing;
}

// Jump crossings are worked in 64 bits: a jump almost parallel to a face crosses its plane far
// away, further than 32 bits hold, and a wrapped crossing could land inside the box. Within the
// range of 32 bits every value is the same as in 32-bit arithmetic.
static int64_t HotSpot_Mul64(int64_t a, int64_t b)
{
    // The product carries 32 fraction bits and the shift drops 16 of them: 3.0 times 0.5 is 196608
    // * 32768 >> 16 = 98304, which is 1.5.
    return (a * b) >> 16;
}

static qnFixed HotSpot_Clamp(int64_t value, qnFixed min, qnFixed max)
{
    // The comparisons run in 64 bits and the cast is reached only by a value between min and max,
    // so it cannot cut bits off.
    return value < min ? min : value > max ? max : (qnFixed)value;
}

struct HotSpotCrossing
{
    int64_t x, z;
};

// Where the jump from pos along d meets the plane at that height on one axis: t = (face - from) / along.
static HotSpotCrossing HotSpot_Cross(const qnVector *pPos, const qnVector &d, qnFixed face, qnFixed from, qnFixed along)
{
    // The reciprocal needs a non-zero along; the callers make sure of it by testing its sign
    // first. From x = 10 to a face at x = 4 with d.x = -0.5, t is -6 * -2 = 12, and the crossing's
    // z is the runner's plus 12 * d.z.
    const int64_t t = HotSpot_Mul64((int64_t)face - from, qnMath_Reciprocal(along));
    return {pPos->x + HotSpot_Mul64(d.x, t), pPos->z + HotSpot_Mul64(d.z, t)};
}

// Dot product of d with the offset from the runner to (x, z). As d has unit length, this is how
// far along the jump the point lies.
static int64_t HotSpot_DistanceAlong(const qnVector *pPos, const qnVector &d, qnFixed x, qnFixed z)
{
    return HotSpot_Mul64((int64_t)x - pPos->x, d.x) + HotSpot_Mul64((int64_t)z - pPos->z, d.z);
}

// The cosine between the facing and the direction from the runner to a landing point; false when
// the point gives no direction. A direction too long for a 32-bit square is halved until it fits.
static bool HotSpot_ScoreDirection(qnFixed vx, qnFixed vz, const qnVector &facing, qnFixed *pScore)
{
    int64_t squared;
    // Halving both parts keeps the direction. An offset of (200, 200) squares to 80000, beyond the
    // 32767 that 16.16 can hold; one halving gives 100 * 100 * 2 = 20000, which fits.
    while ((squared = HotSpot_Mul64(vx, vx) + HotSpot_Mul64(vz, vz)) > INT32_MAX)
    {
        vx >>= 1;
        vz >>= 1;
    }
    const qnFixed r = qnMath_InvSqrt((qnFixed)squared);
    // Without this test a zero r would score 0, and a landing point with no direction could beat a
    // negative minimum score.
    if (r == 0)
        return false;
    *pScore = qnFixed_Mul(qnFixed_Mul(vx, r), facing.x) + qnFixed_Mul(qnFixed_Mul(vz, r), facing.z);
    return true;
}

// The world box around a query box placed by its frame (a rotation and a translation), made
// larger by HOTSPOT_REACH_SLACK: a line in a hot spot's box that misses it cannot pass through the
// query box, however the segment test rounds. In 64 bits, like the boxes it is compared with.
struct HotSpotReach
{
    // Indexed by axis: 0 is x, 1 is y, 2 is z.
    int64_t max[3], min[3];
};

static HotSpotReach HotSpot_GetReach(const qnBBox *pBBox, const qnMatrix *pM)
{
    // Split into centre and half size, because rotation moves the centre but only mixes the half
    // sizes. The division may lose one raw unit, which the slack covers.
    const int64_t centre[3] = {((int64_t)pBBox->max.x + pBBox->min.x) / 2, ((int64_t)pBBox->max.y + pBBox->min.y) / 2,
                               ((int64_t)pBBox->max.z + pBBox->min.z) / 2};
    const int64_t half[3] = {((int64_t)pBBox->max.x - pBBox->min.x) / 2, ((int64_t)pBBox->max.y - pBBox->min.y) / 2,
                             ((int64_t)pBBox->max.z - pBBox->min.z) / 2};
    const qnVector *rows[3] = {&pM->right, &pM->up, &pM->at};
    const qnFixed pos[3] = {pM->pos.x, pM->pos.y, pM->pos.z};
    HotSpotReach reach;
    for (int axis = 0; axis < 3; ++axis)
    {
        int64_t mid = pos[axis], extent = HOTSPOT_REACH_SLACK;
        for (int row = 0; row < 3; ++row)
        {
            // The part of this matrix row that points along the world axis. The centre takes it
            // with its sign; the extent takes its absolute value, since a corner may lie on either
            // side. With half sizes 1 in x and 2 in z, a 45 degree turn gives a world x extent of
            // about 0.71 + 1.41 = 2.12, plus the slack.
            const int64_t m = axis == 0 ? rows[row]->x : axis == 1 ? rows[row]->y : rows[row]->z;
            mid += HotSpot_Mul64(centre[row], m);
            extent += HotSpot_Mul64(half[row], m < 0 ? -m : m);
        }
        reach.max[axis] = mid + extent;
        reach.min[axis] = mid - extent;
    }
    return reach;
}

// Boxes that only touch count as in reach. bHeight false leaves y out and compares the ground plan
// alone.
static bool HotSpot_IsInReach(const HotSpot *pHotSpot, const HotSpotReach &reach, bool bHeight)
{
    const qnBBox &box = pHotSpot->bbox;
    return box.max.x >= reach.min[0] && box.min.x <= reach.max[0] && box.max.z >= reach.min[2] &&
           box.min.z <= reach.max[2] && (!bHeight || (box.max.y >= reach.min[1] && box.min.y <= reach.max[1]));
}

// The last hot spot with the flag whose line passes through the placed box.
static HotSpot *HotSpotManager_FindOnLine(uint32_t flag, const qnBBox *pBBox, const qnMatrix *pBBoxMatrix)
{
    qnASSERT(pBBox && pBBoxMatrix);
    const HotSpotReach reach = HotSpot_GetReach(pBBox, pBBoxMatrix);
    HotSpot *pFound = nullptr;
    // The walk never stops at a hit, because a later hot spot replaces an earlier one. The reach
    // test only saves work: the segment test decides.
    for (const qnFreeListLink *pLink = HotSpotManager_GetFirstLink(); pLink; pLink = pLink->pNext)
    {
        HotSpot *pHotSpot = HotSpot_FromLink(pLink);
        if (!(pHotSpot->flags & flag) || !HotSpot_IsInReach(pHotSpot, reach, true))
            continue;
        qnVector start, end;
        HotSpot_GetLine(pHotSpot, &start, &end);
        if (qnCollision_LineIntersectsBBox(pBBox, pBBoxMatrix, &start, &end))
            pFound = pHotSpot;
    }
    return pFound;
}

// Operations

bool HotSpotManager_Init(void)
{
    std::memset(&g_hotSpotManager, 0, sizeof(g_hotSpotManager));
    g_hotSpotManager.pHotSpots = qnFreeListDirectory_Create(sizeof(HotSpot), HOTSPOT_MAX_HOTSPOTS);
    return g_hotSpotManager.pHotSpots != nullptr;
}

// The hot spots live in the directory's blocks, so pointers handed out earlier must not be used
// after this. Clearing the pointer lets a second call pass and makes later creations return null.
void HotSpotManager_Shutdown(void)
{
    if (g_hotSpotManager.pHotSpots)
        qnFreeListDirectory_Destroy(g_hotSpotManager.pHotSpots);
    g_hotSpotManager.pHotSpots = nullptr;
}

// The directory itself is kept, so hot spots can be created again without another
// HotSpotManager_Init.
void HotSpotManager_Reset(void)
{
    if (g_hotSpotManager.pHotSpots)
        qnFreeListDirectory_Reset(g_hotSpotManager.pHotSpots);
}

// Returns null when there is no directory or it has no block to give; callers must expect that.
// The names are copied into the record, so the caller's strings need not outlive the call.
HotSpot *HotSpotManager_CreateHotSpot(const qnBBox *pBBox, uint32_t flags, const char *pName, const char *pTarget1Name,
                                      const char *pTarget2Name)
{
    qnASSERT(pBBox);
    if (!g_hotSpotManager.pHotSpots)
        return nullptr;
    HotSpot *pHotSpot = (HotSpot *)qnFreeListDirectory_Allocate(g_hotSpotManager.pHotSpots);
    if (!pHotSpot)
        return nullptr;
    // Leaves both target pointers null until HotSpotManager_LinkTargets fills them; the edge jump
    // search relies on null meaning no target.
    std::memset(pHotSpot, 0, sizeof(*pHotSpot));
    pHotSpot->bbox = *pBBox;
    pHotSpot->flags = flags;
    HotSpotName_Copy(pHotSpot->name, pName ? pName : "");
    HotSpotName_Copy(pHotSpot->target1Name, pTarget1Name ? pTarget1Name : "");
    HotSpotName_Copy(pHotSpot->target2Name, pTarget2Name ? pTarget2Name : "");
    return pHotSpot;
}

// Compares every hot spot with every other, so it belongs after the last creation: one made later
// is neither linked nor found as a target. A hot spot never becomes its own target, and one
// matching both target names is taken as the first target only.
void HotSpotManager_LinkTargets(void)
{
    for (const qnFreeListLink *pLink = HotSpotManager_GetFirstLink(); pLink; pLink = pLink->pNext)
    {
        HotSpot *pHotSpot = HotSpot_FromLink(pLink);
        for (const qnFreeListLink *pOther = HotSpotManager_GetFirstLink(); pOther; pOther = pOther->pNext)
        {
            HotSpot *pTarget = HotSpot_FromLink(pOther);
            if (pTarget == pHotSpot)
                continue;
            // A later match replaces an earlier one; a name that matches nothing leaves the link as it was.
            if (HotSpotName_Equal(pHotSpot->target1Name, pTarget->name))
                pHotSpot->pTarget1 = pTarget;
            else if (HotSpotName_Equal(pHotSpot->target2Name, pTarget->name))
                pHotSpot->pTarget2 = pTarget;
        }
    }
}

// Whether a world-axis box lies wholly outside one of the planes: then none of it is in the picture.
static bool HotSpotManager_IsOutOfView(const qnBBox &box, const qnPlane *pPlanes)
{
    for (int i = 0; i < qnFrustumPlane_Max; ++i)
    {
        bool bAnyInside = false;
        for (int corner = 0; corner < 8 && !bAnyInside; ++corner)
        {
            const qnVector point = qnVector_Make((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                                                 (corner & 4) ? box.max.z : box.min.z);
            bAnyInside = qnVector_Dot(pPlanes[i].normal, point) - pPlanes[i].distance >= 0;
        }
        if (!bAnyInside)
            return true;
    }
    return false;
}

void HotSpotManager_Render(void)
{
    // Drawn as first designed unless the configuration turns them off.
    if (Game_GetSettings()->debugHotSpots < 0)
        return;
    qnMatrix identity;
    qnMatrix_Identity(&identity);
    const qnColour red = qnColour_Make(HOTSPOT_BOX_COLOUR_RED, 0, 0, 0);
    qnPlane planes[qnFrustumPlane_Max];
    qnGraphicsDevice_GetViewFrustum(planes);
    for (const qnFreeListLink *pLink = HotSpotManager_GetFirstLink(); pLink; pLink = pLink->pNext)
    {
        const qnBBox &box = HotSpot_FromLink(pLink)->bbox;
        if (!HotSpotManager_IsOutOfView(box, planes))
            qnGraphicsDevice_DrawBox(&box.max.x, &identity, red);
    }
}

uint32_t HotSpotManager_GetNumberOfHotSpots(void)
{
    return g_hotSpotManager.pHotSpots ? qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_hotSpotManager.pHotSpots) : 0;
}

// Index in creation order, null past the end. Each call walks from the start: index 2 steps over
// two links and returns the third hot spot.
HotSpot *HotSpotManager_GetHotSpot(uint32_t index)
{
    for (const qnFreeListLink *pLink = HotSpotManager_GetFirstLink(); pLink; pLink = pLink->pNext, --index)
    {
        if (index == 0)
            return HotSpot_FromLink(pLink);
    }
    return nullptr;
}

// Tests the same middle line that HotSpot_GetGrabPosition later takes its point from, so the two
// fit together.
HotSpot *HotSpotManager_FindGrabHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix)
{
    return HotSpotManager_FindOnLine(HotSpotFlag_Grab, pBBox, pBBoxMatrix);
}

HotSpot *HotSpotManager_FindClimbHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix)
{
    return HotSpotManager_FindOnLine(HotSpotFlag_Climb, pBBox, pBBoxMatrix);
}

HotSpot *HotSpotManager_FindBalanceHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix)
{
    return HotSpotManager_FindOnLine(HotSpotFlag_Balance, pBBox, pBBoxMatrix);
}

HotSpot *HotSpotManager_FindVaultHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix)
{
    return HotSpotManager_FindOnLine(HotSpotFlag_Vault, pBBox, pBBoxMatrix);
}

HotSpot *HotSpotManager_FindWallRunHotSpot(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix)
{
    qnASSERT(pBBox && pBBoxMatrix);
    // The wall is sampled at the query box's mid height, which may lie outside the hot spot's own
    // heights: only the ground plan can rule a wall out beforehand.
    const HotSpotReach reach = HotSpot_GetReach(pBBox, pBBoxMatrix);
    HotSpot *pFound = nullptr;
    // As with the line searches, the last match in creation order wins, so the loop runs to the
    // end.
    for (const qnFreeListLink *pLink = HotSpotManager_GetFirstLink(); pLink; pLink = pLink->pNext)
    {
        HotSpot *pHotSpot = HotSpot_FromLink(pLink);
        if ((pHotSpot->flags & HotSpotFlag_WallRun) && HotSpot_IsInReach(pHotSpot, reach, false) &&
            HotSpot_IsWallRunInBox(pHotSpot, pBBox, pBBoxMatrix))
            pFound = pHotSpot;
    }
    return pFound;
}

// Collects the targets of every edge hot spot the runner's box touches and returns the one whose
// landing point lies closest to the facing direction, or null. Here reach is no distance limit: it
// is passed on as the margin kept from the ends of a target's long side. The targets' own flags
// are not looked at.
HotSpot *HotSpotManager_FindEdgeJumpTarget(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix, qnFixed yaw, qnFixed reach,
                                           qnFixed minimumScore)
{
    qnASSERT(pBBox && pBBoxMatrix);
    // The query box only moves with the runner; its rotation is ignored.
    const qnVector &p = pBBoxMatrix->pos;
    const qnBBox world = {qnVector_Add(p, pBBox->max), qnVector_Add(p, pBBox->min)};
    const qnVector facing = HotSpot_Facing(yaw);
    // Starting from the minimum makes one comparison do both jobs: a target must score strictly
    // above it. With 0.5, a landing point 60 degrees or more off the facing is refused.
    qnFixed best = minimumScore;
    HotSpot *pResult = nullptr;
    for (const qnFreeListLink *pLink = HotSpotManager_GetFirstLink(); pLink; pLink = pLink->pNext)
    {
        const HotSpot *pEdge = HotSpot_FromLink(pLink);
        const qnBBox &box = pEdge->bbox;
        if (!(pEdge->flags & HotSpotFlag_EdgeJump) || world.min.x > box.max.x || world.max.x < box.min.x ||
            world.min.y > box.max.y || world.max.y < box.min.y || world.min.z > box.max.z || world.max.z < box.min.z)
            continue;
        for (HotSpot *pTarget : {pEdge->pTarget1, pEdge->pTarget2})
        {
            qnVector landing;
            qnFixed score;
            // Ties keep the target found first.
            if (pTarget && HotSpot_GetJumpTargetPosition(pTarget, &p, yaw, reach, &landing) &&
                HotSpot_ScoreDirection(landing.x - p.x, landing.z - p.z, facing, &score) && score > best)
            {
                best = score;
                pResult = pTarget;
            }
        }
    }
    return pResult;
}

// Unlike the other searches, this returns the first match in creation order. Points on the box's
// faces count as inside.
HotSpot *HotSpotManager_FindResetHotSpot(const qnVector *pPos)
{
    qnASSERT(pPos);
    for (const qnFreeListLink *pLink = HotSpotManager_GetFirstLink(); pLink; pLink = pLink->pNext)
    {
        HotSpot *pHotSpot = HotSpot_FromLink(pLink);
        const qnBBox &box = pHotSpot->bbox;
        if ((pHotSpot->flags & HotSpotFlag_Reset) && pPos->x >= box.min.x && pPos->x <= box.max.x &&
            pPos->y >= box.min.y && pPos->y <= box.max.y && pPos->z >= box.min.z && pPos->z <= box.max.z)
            return pHotSpot;
    }
    return nullptr;
}

// The middle line along the box's longer side, from min to max. A box of x 0 to 10, y 3 to 5, z 0
// to 2 gives (0, 4, 1) to (10, 4, 1).
void HotSpot_GetLine(const HotSpot *pHotSpot, qnVector *pStartOfLine, qnVector *pEndOfLine)
{
    qnASSERT(pHotSpot && pStartOfLine && pEndOfLine);
    const qnBBox &box = pHotSpot->bbox;
    const qnFixed midX = (box.max.x + box.min.x) / 2;
    const qnFixed midY = (box.max.y + box.min.y) / 2;
    const qnFixed midZ = (box.max.z + box.min.z) / 2;
    if (HotSpot_IsLongerInX(pHotSpot))
    {
        *pStartOfLine = {box.min.x, midY, midZ};
        *pEndOfLine = {box.max.x, midY, midZ};
    }
    else
    {
        *pStartOfLine = {midX, midY, box.min.z};
        *pEndOfLine = {midX, midY, box.max.z};
    }
}

void HotSpot_GetGrabPosition(const HotSpot *pHotSpot, const qnVector *pPos, qnVector *pGrabPos, qnFixed *pGrabYaw)
{
    qnASSERT(pHotSpot && pPos && pGrabPos);
    qnVector start, end;
    HotSpot_GetLine(pHotSpot, &start, &end);
    qnCollision_GetClosestPointOnLine(pPos, &start, &end, pGrabPos);
    // Facing the line from the side the position is on.
    qnFixed yaw;
    // Equal x means the line runs in Z: a box longer in X always has different x at its ends. For
    // a line at x = 5 and a position at x = 8 the yaw is 270 degrees, facing -X. A position
    // exactly level with the line gets the plus yaw.
    if (start.x == end.x)
        yaw = pPos->x > start.x ? HOTSPOT_YAW_MINUS_X : HOTSPOT_YAW_PLUS_X;
    else
        yaw = pPos->z > start.z ? HOTSPOT_YAW_MINUS_Z : HOTSPOT_YAW_PLUS_Z;
    if (pGrabYaw)
        *pGrabYaw = yaw;
}

// Follows the facing from the position to the box's ground plan and lands at the box's lowest y;
// the position's own height plays no part. Only a face the position is outside of and heading
// towards is tried, so it returns false from inside the plan or when facing away. A path that
// passes beside the box still gives a point, clamped onto it.
bool HotSpot_GetJumpTargetPosition(const HotSpot *pHotSpot, const qnVector *pPos, qnFixed yaw, qnFixed margin,
                                   qnVector *pJumpTargetPos)
{
    qnASSERT(pHotSpot && pPos && pJumpTargetPos);
    const qnVector d = HotSpot_Facing(yaw);
    qnBBox box = pHotSpot->bbox;

    // Kept a margin away from the ends of the long side, when it is long enough to keep.
    const int64_t dx = (int64_t)box.max.x - box.min.x, dz = (int64_t)box.max.z - box.min.z;
    // A side of 0 to 10 with margin 1 becomes 1 to 9; with margin 5 it stays whole, as trimming
    // would leave nothing. When x is longer but too short to trim, z is shorter still and fails
    // the next test too.
    if (dx > dz && dx > 2 * (int64_t)margin)
    {
        box.max.x -= margin;
        box.min.x += margin;
    }
    else if (dz > 2 * (int64_t)margin)
    {
        box.max.z -= margin;
        box.min.z += margin;
    }

    // The candidate coordinates mean something only once their flag is set.
    bool bA = false, bB = false;
    qnFixed ax = 0, az = 0, bx = 0, bz = 0;
    if ((pPos->x > box.max.x && d.x < 0) || (pPos->x < box.min.x && d.x > 0))
    {
        const HotSpotCrossing a = HotSpot_Cross(pPos, d, pPos->x > box.max.x ? box.max.x : box.min.x, pPos->x, d.x);
        if (a.z >= box.min.z && a.z <= box.max.z)
        {
            *pJumpTargetPos = {HotSpot_Clamp(a.x, INT32_MIN, INT32_MAX), box.min.y, (qnFixed)a.z};
            return true;
        }
        // Missed the face, so the nearest point of the box is kept as a candidate. From (0, 0)
        // along (0.6, 0.8) to a box of x 4 to 6, z 1 to 2, the x face is crossed at z = 5.33 and
        // clamps to (4, 2), the z face at x = 0.75 and clamps to (4, 1). They lie 4.0 and 3.2
        // along the jump, so (4, 2) is chosen.
        ax = HotSpot_Clamp(a.x, box.min.x, box.max.x);
        az = HotSpot_Clamp(a.z, box.min.z, box.max.z);
        bA = true;
    }
    if ((pPos->z > box.max.z && d.z < 0) || (pPos->z < box.min.z && d.z > 0))
    {
        const HotSpotCrossing b = HotSpot_Cross(pPos, d, pPos->z > box.max.z ? box.max.z : box.min.z, pPos->z, d.z);
        if (b.x >= box.min.x && b.x <= box.max.x)
        {
            *pJumpTargetPos = {(qnFixed)b.x, box.min.y, HotSpot_Clamp(b.z, INT32_MIN, INT32_MAX)};
            return true;
        }
        bx = HotSpot_Clamp(b.x, box.min.x, box.max.x);
        bz = HotSpot_Clamp(b.z, box.min.z, box.max.z);
        bB = true;
    }

    // Past a corner: the clamped candidate that lies further along the jump.
    if (bA && (!bB || HotSpot_DistanceAlong(pPos, d, ax, az) > HotSpot_DistanceAlong(pPos, d, bx, bz)))
        *pJumpTargetPos = {ax, box.min.y, az};
    else if (bB)
        *pJumpTargetPos = {bx, box.min.y, bz};
    else
        return false;
    return true;
}

bool HotSpot_IsWallRunInBox(const HotSpot *pHotSpot, const qnBBox *pBBox, const qnMatrix *pBBoxMatrix)
{
    qnASSERT(pHotSpot && pBBox && pBBoxMatrix);
    const qnBBox &box = pHotSpot->bbox;
    // Only where the wall's height range meets the query box's (the frame's up axis is vertical).
    const qnFixed y = pBBoxMatrix->pos.y;
    if (y + pBBox->max.y < box.min.y || y + pBBox->min.y > box.max.y)
        return false;
    // Mid height of the query box, not of the wall. A wall from 0 to 3 and a query from 2.5 to 4.5
    // meet, though the line is then tested at 3.5, above the wall.
    const qnFixed h = y + ((pBBox->max.y + pBBox->min.y) >> 1);
    qnVector start, end;
    if (HotSpot_IsLongerInX(pHotSpot))
    {
        const qnFixed midZ = (box.max.z + box.min.z) >> 1;
        start = {box.max.x, h, midZ};
        end = {box.min.x, h, midZ};
    }
    else
    {
        const qnFixed midX = (box.max.x + box.min.x) >> 1;
        start = {midX, h, box.max.z};
        end = {midX, h, box.min.z};
    }
    return qnCollision_LineIntersectsBBox(pBBox, pBBoxMatrix, &start, &end);
}

// Moves the position straight onto the wall's middle plane, keeping its height and its place along
// the wall, which is not limited to the wall's ends. The normal points back to the position's
// side: a plane at z = 5 and a position at z = 7 give +Z. A position exactly on the plane gets the
// negative normal.
void HotSpot_GetWallRunPosition(const HotSpot *pHotSpot, const qnVector *pPos, qnVector *pWallRunPos,
                                qnVector *pWallRunNormal)
{
    qnASSERT(pHotSpot && pPos && pWallRunPos && pWallRunNormal);
    const qnBBox &box = pHotSpot->bbox;
    if (HotSpot_IsLongerInX(pHotSpot))
    {
        const qnFixed midZ = (box.max.z + box.min.z) >> 1;
        *pWallRunPos = {pPos->x, pPos->y, midZ};
        *pWallRunNormal = {0, 0, midZ < pPos->z ? qnFIXED_ONE : -qnFIXED_ONE};
    }
    else
    {
        const qnFixed midX = (box.max.x + box.min.x) >> 1;
        *pWallRunPos = {midX, pPos->y, pPos->z};
        *pWallRunNormal = {midX < pPos->x ? qnFIXED_ONE : -qnFIXED_ONE, 0, 0};
    }
}

uint32_t HotSpot_GetFlags(const HotSpot *pHotSpot)
{
    qnASSERT(pHotSpot);
    return pHotSpot->flags;
}

// Needs the first target linked, which HotSpotManager_FindResetHotSpot does not check. The result
// is the middle of the target's floor: x 2 to 6, y 1 to 4, z 0 to 8 gives (4, 1, 4).
void HotSpot_GetResetPosition(const HotSpot *pHotSpot, qnVector *pResetPos)
{
    qnASSERT(pHotSpot && pHotSpot->pTarget1 && pResetPos);
    const qnBBox &box = pHotSpot->pTarget1->bbox;
    *pResetPos = {(box.max.x + box.min.x) / 2, box.min.y, (box.max.z + box.min.z) / 2};
}
