#include "game/cpuplayercontroller.h"

#include "game/collisionmanager.h"
#include "game/racemanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnsplinemanager.h"

#include <cstring>

// Constants

#define CPUPLAYER_START_X (-2 << 16)           // every route-following runner starts at (-2, 0, 0)
#define CPUPLAYER_STEP 13107                   // 0.2 a frame, truncated
#define CPUPLAYER_REACH (1 << 15)              // a knot nearer than 0.5 is reached
#define CPUPLAYER_BLEND_TIME 200               // ms from one animation to the next
#define CPUPLAYER_DRAWN_LEGS 64                // legs of the route drawn ahead of a runner's knot, and as many behind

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
    const qnVector start = {CPUPLAYER_START_X, 0, 0};
    Player_SetPosition(pPlayer, &start);
    return pThis;
}

void CpuPlayerController_Destroy(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    qnFREE(pController);
}

void CpuPlayerController_Update(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    CpuPlayerController *pThis = (CpuPlayerController *)pController;
    // Held (a time trial's count), the runner idles where it was put; its run waits.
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
    const qnSpline *pSpline = RaceManager_GetSpline();
    if (!pSpline)
        return;
    const uint32_t numberOfKnots = qnSpline_GetNumberOfKnots(pSpline);
    qnVector from, to;
    // The legs round the knot it heads for, whatever the route's length: a route of up to as many
    // knots as that is drawn whole, and a longer one costs a frame no more.
    const uint32_t knotIndex = pThis->knotIndex;
    const uint32_t first = knotIndex > CPUPLAYER_DRAWN_LEGS ? knotIndex - CPUPLAYER_DRAWN_LEGS : 0;
    const uint64_t end = (uint64_t)knotIndex + CPUPLAYER_DRAWN_LEGS;
    for (uint32_t i = first; i + 1 < numberOfKnots && i < end; ++i)
    {
        qnSpline_GetKnotPosition(pSpline, i, &from);
        qnSpline_GetKnotPosition(pSpline, i + 1, &to);
        qnGraphicsDevice_DrawLine(&from, &to, qnColour_Make(0, 255, 0, 255));
    }
    if (pThis->knotIndex < numberOfKnots)
    {
        qnSpline_GetKnotPosition(pSpline, pThis->knotIndex, &to);
        qnGraphicsDevice_DrawLine(Player_GetPosition(pPlayer), &to, qnColour_Make(255, 0, 0, 255));
    }
}

const char *CpuPlayerController_GetStateName(const CpuPlayerController *pController)
{
    qnASSERT(pController && pController->state >= CpuPlayerState_Null && pController->state < CpuPlayerState_Max);
    return s_stateNames[pController->state];
}
