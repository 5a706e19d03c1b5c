#include "game/cpuplayercontroller.h"

#include "game/cameramanager.h"
#include "game/collisionmanager.h"
#include "game/gameconfig.h"
#include "game/hotspotmanager.h"
#include "game/localplayercontroller.h"
#include "game/playerstates.h"
#include "game/racemanager.h"
#include "game/rivals.h"
#include "game/runningroute.h"
#include "qnengine/qnassert.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>

// Constants

#define CPUPLAYER_START_X (-2 << 16)           // every route-following runner starts at (-2, 0, 0)
#define CPUPLAYER_STEP 13107                   // 0.2 a frame, truncated
#define CPUPLAYER_REACH (1 << 15)              // a knot nearer than 0.5 is reached
#define CPUPLAYER_BLEND_TIME 200               // ms from one animation to the next
#define CPUPLAYER_DRAWN_LEGS 64                // legs of the route drawn ahead of a runner's knot, and as many behind

// A runner that runs (with "ROUTE_RUNNER_PHYSICS").
#define CPUPLAYER_RUN_REACH qnFIXED_ONE        // a knot within this across ...
#define CPUPLAYER_RUN_RISE qnFIXED_ONE         // ... and this up or down is reached
#define CPUPLAYER_RUN_PASSED (3 * qnFIXED_ONE / 2) // past a knot along its leg, within this of it across
#define CPUPLAYER_SPRINT_FROM (6 * qnFIXED_ONE) // sprints toward a knot farther than this ...
#define CPUPLAYER_SPRINT_ANGLE (20 << 16)      // ... and no further off its facing
#define CPUPLAYER_EDGE_AHEAD (7 * qnFIXED_ONE / 10) // looks this far ahead for the ground ending
#define CPUPLAYER_GAP_LEG (3 * qnFIXED_ONE)    // jumps a gap when the knot is at least this far
#define CPUPLAYER_GAP_DROP (3 * qnFIXED_ONE)   // and no more than this below
#define CPUPLAYER_LEG_MARGIN (3 * qnFIXED_ONE / 10) // a hot spot this near the leg lies across it
#define CPUPLAYER_TARGET_MARGIN qnFIXED_ONE    // an edge jump lands this near the knot
#define CPUPLAYER_WALL_CLIMB (2 * qnFIXED_ONE) // a knot this far above is run up to
#define CPUPLAYER_WALL_ALONG 19660             // 0.3: a leg along a wall runs this little toward it
#define CPUPLAYER_WALL_NEAR (3 * qnFIXED_ONE / 2) // and stays this near it
#define CPUPLAYER_WALL_FACING (-55705)         // -0.85: the facing a run up a wall starts from
#define CPUPLAYER_TRY_AFTER 60                 // frames no nearer the knot before a jump is tried
#define CPUPLAYER_GIVE_UP_AFTER 150            // frames no nearer before the knot is given up
#define CPUPLAYER_PROGRESS (qnFIXED_ONE / 20)  // nearer by this counts as coming nearer
#define CPUPLAYER_DIRECTION_UP 0x0001          // the direction bit it holds: ahead, along its own heading

// Records

// The knots a runner follows: the level's running route, or its route.
struct CpuPlayerRoute
{
    uint32_t numberOfKnots;
    const qnSpline *pSpline;   // null: the running route's knots
    const qnVector *pKnots;
};

// Module globals

const PlayerControllerClass g_cpuPlayerControllerClass = {CpuPlayerController_Create, CpuPlayerController_Destroy,
                                                          CpuPlayerController_Update, CpuPlayerController_Render};

static const char *const s_stateNames[CpuPlayerState_Max] = {"Null", "Idle", "Run"};

// Internal functions

// The length of delta, as the reciprocal of its reciprocal square root. The squared length is a
// 16.16 value, which holds lengths up to about 181 units; a longer delta (a knot farther away
// than that, as a level of +/-200 units allows) is halved until its square fits and its length
// doubled back, rather than wrapping round into nonsense. Shorter ones are measured unchanged.
static qnFixed CpuPlayerController_GetLength(qnVector delta)
{
    int32_t halvings = 0;
    for (;;)
    {
        const int64_t squared = (((int64_t)delta.x * delta.x) >> 16) + (((int64_t)delta.y * delta.y) >> 16) +
                                (((int64_t)delta.z * delta.z) >> 16);
        if (squared <= INT32_MAX)
            break;
        delta = {delta.x >> 1, delta.y >> 1, delta.z >> 1};
        ++halvings;
    }
    return qnMath_Reciprocal(qnMath_InvSqrt(qnVector_Dot(delta, delta))) << halvings;
}

static qnFixed CpuPlayerController_GetAcross(const qnVector &delta)
{
    return CpuPlayerController_GetLength({delta.x, 0, delta.z});
}

static CpuPlayerRoute CpuPlayerController_GetRoute(const CpuPlayerController *pThis)
{
    if (pThis->pMachine && RunningRoute_GetNumberOfKnots())
        return {RunningRoute_GetNumberOfKnots(), nullptr, RunningRoute_GetKnots()};
    const qnSpline *pSpline = RaceManager_GetSpline();
    return {pSpline ? qnSpline_GetNumberOfKnots(pSpline) : 0, pSpline, nullptr};
}

static qnVector CpuPlayerController_GetKnot(const CpuPlayerRoute &route, uint32_t index)
{
    if (!route.pSpline)
        return route.pKnots[index];
    qnVector knot;
    qnSpline_GetKnotPosition(route.pSpline, index, &knot);
    return knot;
}

// Both layers play the state's animation, looping, blended in.
static void CpuPlayerController_EnterState(Player *pPlayer, CpuPlayerState state)
{
    const CharacterAnim anim = state == CpuPlayerState_Run ? CharacterAnim_Run : CharacterAnim_Idle;
    Player_SetLowerBodyAnimLooping(pPlayer, true);
    Player_SetUpperBodyAnimLooping(pPlayer, true);
    Player_SetLowerBodyAnim(pPlayer, anim, CPUPLAYER_BLEND_TIME);
    Player_SetUpperBodyAnim(pPlayer, anim, CPUPLAYER_BLEND_TIME);
}

// Whether the runner, stepped to pPos, would touch a route runner that has passed the route's last
// knot; the runner stays where it is.
static bool CpuPlayerController_MeetsFinishedRunner(Player *pPlayer, const qnVector *pPos, uint32_t numberOfKnots)
{
    const qnVector here = *Player_GetPosition(pPlayer);
    Player_SetPosition(pPlayer, pPos);
    CollisionContact *pContacts = nullptr;
    const uint32_t numberOfContacts = CollisionManager_TestObject(Player_GetCollisionObject(pPlayer), &pContacts);
    Player_SetPosition(pPlayer, &here);
    for (uint32_t i = 0; i < numberOfContacts; ++i)
    {
        const qnActor *pOwner = CollisionObject_GetOwner(pContacts[i].pCollisionObject);
        if (!pOwner || qnActor_GetActorClass(pOwner) != &g_playerActorClass)
            continue;
        const Player *pOther = (const Player *)pOwner;
        if (pOther->pControllerClass == &g_cpuPlayerControllerClass && pOther->pController &&
            ((const CpuPlayerController *)pOther->pController)->knotIndex >= numberOfKnots)
            return true;
    }
    return false;
}

// One step along the route: a knot within reach counts as passed (the runner stays where it is
// this frame), any other is walked toward, face first. On the last leg, a runner held back from
// the knot by one that has already finished (the push leaves it no nearer than it was) has come
// to the route's end too: it stops where it is, behind that one, instead of pressing against it
// on the spot for good, so runners that end together stand clear of each other at the last knot.
static void CpuPlayerController_FollowRoute(Player *pPlayer, CpuPlayerController *pThis, const qnSpline *pSpline)
{
    const uint32_t numberOfKnots = qnSpline_GetNumberOfKnots(pSpline);
    // A route of no knots has nothing to follow.
    if (pThis->knotIndex >= numberOfKnots)
    {
        pThis->nextState = CpuPlayerState_Idle;
        return;
    }
    qnVector knot;
    qnSpline_GetKnotPosition(pSpline, pThis->knotIndex, &knot);
    const qnVector pos = *Player_GetPosition(pPlayer);
    const qnVector delta = qnVector_Sub(knot, pos);
    const qnFixed distance = CpuPlayerController_GetLength(delta);
    if (distance < CPUPLAYER_REACH)
    {
        pThis->knotIndex += 1;
        if (pThis->knotIndex >= numberOfKnots)
            pThis->nextState = CpuPlayerState_Idle;
        return;
    }
    const qnVector direction = qnVector_Scale(delta, qnMath_Reciprocal(distance));
    qnVector newPos = qnVector_Add(pos, qnVector_Scale(direction, CPUPLAYER_STEP));
    const bool bMeetsFinished = pThis->knotIndex + 1 == numberOfKnots &&
                                CpuPlayerController_MeetsFinishedRunner(pPlayer, &newPos, numberOfKnots);
    Player_MoveAgainstPlayers(pPlayer, &newPos);
    if (bMeetsFinished && CpuPlayerController_GetLength(qnVector_Sub(knot, newPos)) >= distance)
    {
        Player_SetPosition(pPlayer, &pos);
        pThis->knotIndex = numberOfKnots;
        pThis->nextState = CpuPlayerState_Idle;
        return;
    }
    Player_SetYaw(pPlayer, qnFixed_Mul(qnMath_GetAngleY(&direction), qnMATH_RADIANS_TO_DEGREES));
    Player_SetPosition(pPlayer, &newPos);
}

// Operations: a runner that runs

// Whether the leg from pFrom to pTo, seen from above, passes through the box grown by margin.
static bool CpuPlayerController_LegCrossesBox(const qnVector *pFrom, const qnVector *pTo, const qnBBox *pBox,
                                              qnFixed margin)
{
    // Fractions of the leg, 16.16, clipped to the box's slab on each axis in turn.
    int64_t first = 0, last = qnFIXED_ONE;
    const qnFixed from[2] = {pFrom->x, pFrom->z}, to[2] = {pTo->x, pTo->z};
    const qnFixed low[2] = {pBox->min.x - margin, pBox->min.z - margin};
    const qnFixed high[2] = {pBox->max.x + margin, pBox->max.z + margin};
    for (int axis = 0; axis < 2; ++axis)
    {
        const int64_t d = (int64_t)to[axis] - from[axis];
        if (d == 0)
        {
            if (from[axis] < low[axis] || from[axis] > high[axis])
                return false;
            continue;
        }
        int64_t enter = (((int64_t)low[axis] - from[axis]) << 16) / d;
        int64_t leave = (((int64_t)high[axis] - from[axis]) << 16) / d;
        if (enter > leave)
        {
            const int64_t swap = enter;
            enter = leave;
            leave = swap;
        }
        first = enter > first ? enter : first;
        last = leave < last ? leave : last;
        if (first > last)
            return false;
    }
    return true;
}

// Whether the knot at index is reached from pos: within reach across and up or down, or passed
// along its leg (the runner beyond it, not far to its side), as a move may carry a runner past it.
static bool CpuPlayerController_IsReached(const CpuPlayerRoute &route, uint32_t index, const qnVector &pos)
{
    const qnVector knot = CpuPlayerController_GetKnot(route, index);
    const qnVector delta = qnVector_Sub(knot, pos);
    const qnFixed rise = delta.y < 0 ? -delta.y : delta.y;
    if (rise >= CPUPLAYER_RUN_RISE)
        return false;
    const qnFixed across = CpuPlayerController_GetAcross(delta);
    if (across < CPUPLAYER_RUN_REACH)
        return true;
    if (index == 0 || across >= CPUPLAYER_RUN_PASSED)
        return false;
    // Beyond it: the way from the knot before to this one and the way on from this one to the
    // runner point the same way.
    const qnVector before = CpuPlayerController_GetKnot(route, index - 1);
    const qnVector leg = qnVector_Sub(knot, before), beyond = qnVector_Sub(pos, knot);
    return ((int64_t)leg.x * beyond.x + (int64_t)leg.z * beyond.z) > 0;
}

// The wall runs a leg asks for at a wall in reach.
enum CpuPlayerWallRun
{
    CpuPlayerWallRun_None,
    CpuPlayerWallRun_Up,      // the knot lies high above, and the runner faces the wall
    CpuPlayerWallRun_Along,   // the leg runs beside the wall at its foot
};

static CpuPlayerWallRun CpuPlayerController_GetWallRun(Player *pPlayer, const qnVector &knot)
{
    HotSpot *pWall = Player_FindWallRunHotSpot(pPlayer);
    if (!pWall)
        return CpuPlayerWallRun_None;
    const qnVector pos = *Player_GetPosition(pPlayer);
    qnVector wallPos, normal;
    HotSpot_GetWallRunPosition(pWall, &pos, &wallPos, &normal);
    if (knot.y - pos.y >= CPUPLAYER_WALL_CLIMB)
        return qnVector_Dot(normal, PlayerStates_Facing(Player_GetYaw(pPlayer))) <= CPUPLAYER_WALL_FACING
                   ? CpuPlayerWallRun_Up
                   : CpuPlayerWallRun_None;
    const qnVector leg = {knot.x - pos.x, 0, knot.z - pos.z};
    const qnFixed length = CpuPlayerController_GetAcross(leg);
    if (length == 0 || knot.y - pos.y > Player_GetTuning()->stepHeight)
        return CpuPlayerWallRun_None;
    const qnFixed toward = qnFixed_Mul(qnVector_Dot(leg, normal), qnMath_Reciprocal(length));
    const qnFixed fromWall = CpuPlayerController_GetAcross(qnVector_Sub(pos, wallPos));
    return toward < CPUPLAYER_WALL_ALONG && toward > -CPUPLAYER_WALL_ALONG && fromWall < CPUPLAYER_WALL_NEAR
               ? CpuPlayerWallRun_Along
               : CpuPlayerWallRun_None;
}

// Whether jump, pressed running now, takes a move that lies along the leg to the knot: a climb up
// to a knot above, a vault across it, an edge jump that lands by the knot, or a running jump over
// a gap with the knot across it.
static bool CpuPlayerController_WantsJump(Player *pPlayer, LocalPlayerController *pMachine, const qnVector &knot)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    const qnVector pos = *Player_GetPosition(pPlayer);
    if (const HotSpot *pClimb = Player_FindClimbHotSpot(pPlayer))
        return knot.y - pos.y > pTuning->stepHeight &&
               CpuPlayerController_LegCrossesBox(&pos, &knot, &pClimb->bbox, CPUPLAYER_LEG_MARGIN);
    if (const HotSpot *pVault = Player_FindVaultHotSpot(pPlayer))
        return CpuPlayerController_LegCrossesBox(&pos, &knot, &pVault->bbox, CPUPLAYER_LEG_MARGIN);
    if (const HotSpot *pTarget = Player_FindEdgeJumpHotSpot(pPlayer))
        return CpuPlayerController_LegCrossesBox(&pos, &knot, &pTarget->bbox, CPUPLAYER_TARGET_MARGIN);
    // The ground ends just ahead, and the knot lies over the gap, not below it.
    const qnVector ahead =
        qnVector_Add(pos, qnVector_Scale(PlayerStates_Facing(Player_GetYaw(pPlayer)), CPUPLAYER_EDGE_AHEAD));
    return !LocalPlayerController_FindGround(pMachine, &ahead, pTuning->stepHeight, pTuning->stepHeight, nullptr) &&
           CpuPlayerController_GetAcross(qnVector_Sub(knot, pos)) >= CPUPLAYER_GAP_LEG &&
           pos.y - knot.y <= CPUPLAYER_GAP_DROP;
}

// What the runner holds this frame, as a person at the keyboard would: ahead toward the knot,
// and the buttons of the move the leg asks for in the state it is in.
static uint32_t CpuPlayerController_ChooseButtons(Player *pPlayer, CpuPlayerController *pThis, const qnVector &knot)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    LocalPlayerController *pMachine = pThis->pMachine;
    const qnVector pos = *Player_GetPosition(pPlayer);
    const qnVector delta = qnVector_Sub(knot, pos);
    uint32_t held = CPUPLAYER_DIRECTION_UP;
    switch (pMachine->state)
    {
    case PlayerState_Run:
    {
        const bool bStuck = pThis->stuckFrames > 0 && pThis->stuckFrames % CPUPLAYER_TRY_AFTER == 0;
        // One run along a wall a leg: a run cut short by its length is not begun again beside it.
        const CpuPlayerWallRun wallRun = CpuPlayerController_GetWallRun(pPlayer, knot);
        if (bStuck || CpuPlayerController_WantsJump(pPlayer, pMachine, knot))
            held |= pTuning->buttonJump;
        else if (wallRun == CpuPlayerWallRun_Up ||
                 (wallRun == CpuPlayerWallRun_Along && pThis->wallRunKnot != pThis->knotIndex + 1))
            held |= pTuning->buttonWallRun;
        if (CpuPlayerController_GetAcross(delta) > CPUPLAYER_SPRINT_FROM &&
            LocalPlayerController_GetAngleDifference(Player_GetYaw(pPlayer), pMachine->steeringYaw) <
                CPUPLAYER_SPRINT_ANGLE)
            held |= pTuning->buttonSprint;
        break;
    }
    case PlayerState_Idle:
        if (pThis->stuckFrames > 0 && pThis->stuckFrames % CPUPLAYER_TRY_AFTER == 0)
            held |= pTuning->buttonJump;
        break;
    case PlayerState_VertWallRun:
        // Up to the top, catching the ledge there if there is one.
        held |= pTuning->buttonWallRun | pTuning->buttonGrab;
        break;
    case PlayerState_HorzWallRun:
        // Along the wall while the leg still runs beside it.
        pThis->wallRunKnot = pThis->knotIndex + 1;
        if (CpuPlayerController_GetWallRun(pPlayer, knot) == CpuPlayerWallRun_Along)
            held |= pTuning->buttonWallRun;
        break;
    case PlayerState_Grab:
        // Up onto the ledge, or down where it refuses.
        held |= HotSpot_GetFlags(pMachine->pHotSpot) & HotSpotFlag_NoClimbFromGrab ? pTuning->buttonDropFromGrab
                                                                                   : pTuning->buttonClimbFromGrab;
        break;
    case PlayerState_Drop:
    case PlayerState_Jump:
    case PlayerState_RunningJump:
    case PlayerState_EdgeJump:
        // Coming down short of a knot above, a ledge in reach is caught.
        if (delta.y > pTuning->stepHeight)
            held |= pTuning->buttonGrab;
        break;
    default:
        break;
    }
    return held;
}

// The frame's buttons for the machine, handed out when it samples them.
static void CpuPlayerController_GetButtons(void *pData, uint32_t *pHeld, uint32_t *pPressed)
{
    const CpuPlayerController *pThis = (const CpuPlayerController *)pData;
    *pHeld = pThis->buttonsHeld;
    *pPressed = pThis->buttonsPressed;
}

// A frame of a runner that runs: the knots it has reached passed, the buttons chosen toward the
// one ahead, then the machine's frame. The view's speed streaks are the keyboard runner's.
static void CpuPlayerController_Run(Player *pPlayer, CpuPlayerController *pThis)
{
    const CpuPlayerRoute route = CpuPlayerController_GetRoute(pThis);
    const qnVector pos = *Player_GetPosition(pPlayer);
    uint32_t held = 0;
    if (pThis->state == CpuPlayerState_Run && !pThis->bHeld && route.numberOfKnots)
    {
        while (pThis->knotIndex < route.numberOfKnots && CpuPlayerController_IsReached(route, pThis->knotIndex, pos))
        {
            ++pThis->knotIndex;
            pThis->stuckFrames = 0;
            pThis->nearest = INT32_MAX;
        }
        if (pThis->knotIndex >= route.numberOfKnots)
            pThis->nextState = CpuPlayerState_Idle;
        else
        {
            const qnVector knot = CpuPlayerController_GetKnot(route, pThis->knotIndex);
            const qnVector delta = qnVector_Sub(knot, pos);
            const qnFixed across = CpuPlayerController_GetAcross(delta);
            // A knot it cannot come nearer on its feet is tried with a jump now and then, and at
            // last given up; up a wall, hanging or in a move's animation it comes no nearer across
            // and is not stuck.
            const PlayerState state = pThis->pMachine->state;
            const bool bAcross = state == PlayerState_Idle || state == PlayerState_Run || state == PlayerState_Slide ||
                                 state == PlayerState_Balance;
            if (across + CPUPLAYER_PROGRESS <= pThis->nearest)
            {
                pThis->nearest = across;
                pThis->stuckFrames = 0;
            }
            else if (bAcross && ++pThis->stuckFrames >= CPUPLAYER_GIVE_UP_AFTER)
            {
                ++pThis->knotIndex;
                pThis->stuckFrames = 0;
                pThis->nearest = INT32_MAX;
            }
            const qnVector ahead = {delta.x, 0, delta.z};
            if (across > 0)
                pThis->pMachine->steeringYaw = PlayerStates_Heading(&ahead);
            held = CpuPlayerController_ChooseButtons(pPlayer, pThis, knot);
        }
    }
    pThis->buttonsPressed = held & ~pThis->buttonsHeld;
    pThis->buttonsHeld = held;
    const qnFixed streakIntensity = CameraManager_GetStreakIntensity();
    LocalPlayerController_Update(pPlayer, pThis->pMachine);
    CameraManager_SetStreakIntensity(streakIntensity);
}

// The machine a runner that runs drives: its buttons its own, its directions from its own
// heading, and its camera never the view's nor moved.
static LocalPlayerController *CpuPlayerController_CreateMachine(Player *pPlayer, CpuPlayerController *pThis)
{
    LocalPlayerController *pMachine = (LocalPlayerController *)LocalPlayerController_Create(pPlayer);
    if (!pMachine)
        return nullptr;
    pMachine->pButtonSource = CpuPlayerController_GetButtons;
    pMachine->pButtonSourceData = pThis;
    pMachine->bOwnSteering = 1;
    pMachine->pCamera->bLocked = 1;
    CameraManager_SetCameraState(pMachine->pCamera, CameraState_Null);
    return pMachine;
}

// Operations

void *CpuPlayerController_Create(Player *pPlayer)
{
    qnASSERT(pPlayer);
    CpuPlayerController *pThis = (CpuPlayerController *)qnMALLOC(sizeof(CpuPlayerController));
    if (!pThis)
        return nullptr;
    std::memset(pThis, 0, sizeof(*pThis));
    pThis->state = CpuPlayerState_Null;
    pThis->nextState = CpuPlayerState_Run;
    pThis->knotIndex = 0;
    pThis->nearest = INT32_MAX;
    const qnVector start = {CPUPLAYER_START_X, 0, 0};
    Player_SetPosition(pPlayer, &start);
    // A runner that runs needs a level to stand on; without one it glides as first designed.
    const qnWorld *pWorld = RaceManager_GetWorld();
    if (RaceManager_GetSettings()->bRouteRunnerPhysics && pWorld && qnWorld_GetCollisionMesh(pWorld))
    {
        pThis->pMachine = CpuPlayerController_CreateMachine(pPlayer, pThis);
        if (!pThis->pMachine)
        {
            qnFREE(pThis);
            return nullptr;
        }
    }
    return pThis;
}

void CpuPlayerController_Destroy(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    CpuPlayerController *pThis = (CpuPlayerController *)pController;
    if (pThis->pMachine)
        LocalPlayerController_Destroy(pPlayer, pThis->pMachine);
    qnFREE(pController);
}

void CpuPlayerController_Update(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    CpuPlayerController *pThis = (CpuPlayerController *)pController;
    // A runner that runs is animated by its movement states; held (a time trial's count), its
    // machine takes no buttons and it stands where it was put.
    if (pThis->pMachine)
    {
        if (!pThis->bHeld)
            pThis->state = pThis->nextState;
        pThis->pMachine->bHeld = pThis->bHeld;
        CpuPlayerController_Run(pPlayer, pThis);
        return;
    }
    // Held, the runner idles where it was put; its run waits.
    if (pThis->bHeld)
    {
        CpuPlayerController_EnterState(pPlayer, CpuPlayerState_Idle);
    }
    else if (pThis->nextState != pThis->state)
    {
        CpuPlayerController_EnterState(pPlayer, pThis->nextState);
        pThis->state = pThis->nextState;
    }
    const qnSpline *pSpline = RaceManager_GetSpline();
    if (!pThis->bHeld && pThis->state == CpuPlayerState_Run && pSpline)
        CpuPlayerController_FollowRoute(pPlayer, pThis, pSpline);
    // The route's knots lie on the ground, and so do the runner's feet.
    Player_SetGroundHeight(pPlayer, Player_GetPosition(pPlayer)->y);
    Player_SetNoGround(pPlayer, false);
}

void CpuPlayerController_Render(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    const CpuPlayerController *pThis = (const CpuPlayerController *)pController;
    const CpuPlayerRoute route = CpuPlayerController_GetRoute(pThis);
    // A debug aid, drawn as first designed unless the configuration turns it off.
    if (!route.numberOfKnots || Rivals_GetSettings()->debugRoute < 0)
        return;
    const uint32_t numberOfKnots = route.numberOfKnots;
    // The legs round the knot it heads for, whatever the route's length: a route of up to as many
    // knots as that is drawn whole, and a longer one costs a frame no more.
    const uint32_t knotIndex = pThis->knotIndex;
    const uint32_t first = knotIndex > CPUPLAYER_DRAWN_LEGS ? knotIndex - CPUPLAYER_DRAWN_LEGS : 0;
    const uint64_t end = (uint64_t)knotIndex + CPUPLAYER_DRAWN_LEGS;
    for (uint32_t i = first; i + 1 < numberOfKnots && i < end; ++i)
    {
        const qnVector from = CpuPlayerController_GetKnot(route, i), to = CpuPlayerController_GetKnot(route, i + 1);
        qnGraphicsDevice_DrawLine(&from, &to, qnColour_Make(0, 255, 0, 255));
    }
    if (pThis->knotIndex < numberOfKnots)
    {
        const qnVector to = CpuPlayerController_GetKnot(route, pThis->knotIndex);
        qnGraphicsDevice_DrawLine(Player_GetPosition(pPlayer), &to, qnColour_Make(255, 0, 0, 255));
    }
}

const char *CpuPlayerController_GetStateName(const CpuPlayerController *pController)
{
    qnASSERT(pController && pController->state >= CpuPlayerState_Null && pController->state < CpuPlayerState_Max);
    if (pController->pMachine)
        return LocalPlayerController_GetStateName(pController->pMachine);
    return s_stateNames[pController->state];
}
