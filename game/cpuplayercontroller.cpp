#include "game/cpuplayercontroller.h"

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

// One step along the route: a knot within reach counts as passed (the runner stays where it is
// this frame), any other is walked toward, face first.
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
    Player_SetYaw(pPlayer, qnFixed_Mul(qnMath_GetAngleY(&direction), qnMATH_RADIANS_TO_DEGREES));
    qnVector newPos = qnVector_Add(pos, qnVector_Scale(direction, CPUPLAYER_STEP));
    Player_MoveAgainstPlayers(pPlayer, &newPos);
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
    for (uint32_t i = 0; i + 1 < numberOfKnots; ++i)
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
