// The states that work from a hot spot: the wall runs, balancing on a beam, and the ledge moves.
#include "game/hotspotmanager.h"
#include "game/playerstates.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qncollision.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnmath.h"

// Constants

#define PLAYERSTATES_HALF (qnFIXED_ONE / 2)

#define PLAYERSTATES_ANIM_HORZWALLRUN_BLEND 150
#define PLAYERSTATES_ANIM_VERTWALLRUN_BLEND 120
#define PLAYERSTATES_ANIM_BALANCE_BLEND 200
#define PLAYERSTATES_ANIM_DROPANDGRAB_BLEND 200
#define PLAYERSTATES_ANIM_GRAB_BLEND 150
#define PLAYERSTATES_ANIM_HANG_BLEND 50
#define PLAYERSTATES_ANIM_CLIMB_BLEND 50
#define PLAYERSTATES_MOVE_BALANCE 200         // ms onto the beam
#define PLAYERSTATES_MOVE_DROPANDGRAB 200     // ms to the drop point
#define PLAYERSTATES_MOVE_GRAB 150            // ms to the hanging place
#define PLAYERSTATES_MOVE_CLIMB 200           // ms to where a climb or vault starts
#define PLAYERSTATES_VAULT_MAX_RATE (3 << 16) // a vault at pace plays at most this much faster
#define PLAYERSTATES_WALL_PUSH (qnFIXED_ONE / 20) // a vertical run out of height pushes off the wall this much a frame

// Internal functions

static void PlayerStates_ClearRenderOffset(Player *pPlayer)
{
    const qnVector none = {0, 0, 0};
    Player_SetRenderOffset(pPlayer, &none);
}

// The wall-run button still held and a wall still in reach, which becomes the wall run on.
static bool PlayerStates_KeepWallRun(Player *pPlayer, LocalPlayerController *pController)
{
    if (!PlayerStates_IsHeld(pController, Player_GetTuning()->buttonWallRun))
        return false;
    HotSpot *pWall = Player_FindWallRunHotSpot(pPlayer);
    if (pWall)
        pController->pWallRunHotSpot = pWall;
    return pWall != nullptr;
}

// How much faster than as made a vault plays to carry the runner over at its speed: the vault's
// root travels so far in its time, the runner goes so far a frame. Never slower than as made.
static qnFixed PlayerStates_VaultRate(const Player *pPlayer, qnFixed speed)
{
    qnAnimSequence *pVault = pPlayer->pAnimSequences[CharacterAnim_Vault];
    const uint32_t last = qnAnimSequence_GetNumberOfFrames(pVault) - 1;
    const qnVector travel = qnVector_Sub(qnAnimSequence_GetKeyFrame(pVault, 0, last)->transform,
                                         qnAnimSequence_GetKeyFrame(pVault, 0, 0)->transform);
    const qnVector across = {travel.x, 0, travel.z};
    const qnFixed distance = qnVector_Length(across);
    const qnFixed frames = qnFixed_FromInt((int32_t)qnEngine_GetFrameTime());
    if (speed <= 0 || distance <= 0)
        return qnFIXED_ONE;
    // duration x speed / (distance x frame time): the frames the animation lasts over those the run needs.
    const int64_t rate = ((int64_t)qnAnimSequence_GetDuration(pVault) * speed << 16) /
                         (((int64_t)distance * frames) >> 16);
    return rate < qnFIXED_ONE ? qnFIXED_ONE : rate > PLAYERSTATES_VAULT_MAX_RATE ? PLAYERSTATES_VAULT_MAX_RATE : (qnFixed)rate;
}

static void PlayerStates_SetAnimSpeed(Player *pPlayer, qnFixed rate)
{
    Player_SetUpperBodyAnimSpeed(pPlayer, rate);
    Player_SetLowerBodyAnimSpeed(pPlayer, rate);
}

// How far the runner has come across since its wall run began.
static qnFixed PlayerStates_WallRunTravelled(const Player *pPlayer, const LocalPlayerController *pController)
{
    const qnVector d = qnVector_Sub(*Player_GetPosition(pPlayer), pController->wallRunStart);
    const qnVector across = {d.x, 0, d.z};
    return qnVector_Length(across);
}

// A wall run that ran out of height or length: off the wall, falling, and no new run until the
// button is held anew.
static void PlayerStates_EndWallRun(LocalPlayerController *pController)
{
    pController->velocity.y = 0;
    pController->bWallRunSpent = true;
    LocalPlayerController_SetNextState(pController, PlayerState_Drop);
}

// The grab position and yaw of the stored ledge, then a blend move to the place the offset
// (in the frame of a runner facing yaw + turn) gives from it.
static void PlayerStates_MoveToLedge(Player *pPlayer, LocalPlayerController *pController, const qnVector *pOffset,
                                     qnFixed turn, int32_t duration)
{
    HotSpot_GetGrabPosition(pController->pHotSpot, Player_GetPosition(pPlayer), &pController->grabPos,
                            &pController->targetYaw);
    const qnFixed yaw = pController->targetYaw + turn;
    const qnVector target = qnVector_Add(pController->grabPos, PlayerStates_RotateOffset(pOffset, yaw));
    Player_StartBlendMove(pPlayer, &target, yaw, duration);
}

// Operations: HorzWallRun

void PlayerStates_HorzWallRunEnter(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    Player_SetHeightBlend(pPlayer, PLAYERSTATES_HALF);
    qnVector wallRunPos, n;
    HotSpot_GetWallRunPosition(pController->pWallRunHotSpot, Player_GetPosition(pPlayer), &wallRunPos, &n);
    qnVector pos = qnVector_Add(wallRunPos, qnVector_Scale(n, pTuning->radius));
    pos.y += pTuning->horzWallRunHeight;
    Player_SetPosition(pPlayer, &pos);

    // Along the wall: the facing with its part toward the wall taken away. Facing straight away
    // from the wall leaves nothing of it; the run then goes a quarter turn round from the normal.
    const qnVector f = PlayerStates_Facing(Player_GetYaw(pPlayer));
    qnVector along = qnVector_Sub(f, qnVector_Scale(n, qnVector_Dot(n, f)));
    if (qnVector_Dot(along, along) == 0)
        along = {n.z, 0, -n.x};
    const qnVector direction = qnVector_Normalise(along);
    pController->targetYaw = PlayerStates_Heading(&direction);
    Player_SetYaw(pPlayer, pController->targetYaw);

    // The wall's side, from the sign of a cross product that 32 bits could not hold.
    const int64_t side = (int64_t)direction.z * n.x - (int64_t)direction.x * n.z;
    const bool bMirrored = side > 0;
    PlayerStates_SetAnim(pPlayer, bMirrored ? CharacterAnim_HorzWallRunMirrored : CharacterAnim_HorzWallRun,
                         PLAYERSTATES_ANIM_HORZWALLRUN_BLEND, true);
    const qnVector offset = {bMirrored ? -pTuning->horzWallRunOffset : pTuning->horzWallRunOffset, 0, 0};
    Player_SetRenderOffset(pPlayer, &offset);

    pController->speed = pTuning->horzWallRunSpeed;
    pController->velocity = qnVector_Scale(PlayerStates_Facing(pController->targetYaw), pController->speed);
    pController->velocity.y = 0;
    pController->wallRunStart = pos;
}

void PlayerStates_HorzWallRunExit(Player *pPlayer, LocalPlayerController *)
{
    Player_SetHeightBlend(pPlayer, qnFIXED_ONE);
    PlayerStates_ClearRenderOffset(pPlayer);
}

void PlayerStates_HorzWallRunUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    const qnFixed length = Player_GetTuning()->wallRunHorzLength;
    if (!PlayerStates_KeepWallRun(pPlayer, pController))
        LocalPlayerController_SetNextState(pController, PlayerState_Drop);
    else if (length > 0 && PlayerStates_WallRunTravelled(pPlayer, pController) >= length)
        PlayerStates_EndWallRun(pController);
}

void PlayerStates_HorzWallRunMove(Player *pPlayer, LocalPlayerController *pController)
{
    // Over a run of a set length the feet follow an arc up the wall and back: 4 h t (1 - t) above
    // where it began, t the part of the length the frame ends at.
    const PlayerTuning *pTuning = Player_GetTuning();
    const qnFixed height = pTuning->wallRunHorzHeight, length = pTuning->wallRunHorzLength;
    if (height > 0 && length > 0)
    {
        const int64_t along = (int64_t)PlayerStates_WallRunTravelled(pPlayer, pController) + pController->speed;
        qnFixed t = (qnFixed)((along << 16) / length);
        t = t > qnFIXED_ONE ? qnFIXED_ONE : t;
        const qnFixed arc = qnFixed_Mul(4 * height, qnFixed_Mul(t, qnFIXED_ONE - t));
        pController->velocity.y = pController->wallRunStart.y + arc - Player_GetPosition(pPlayer)->y;
    }
    PlayerStates_MoveByVelocity(pPlayer, pController);
}

// Operations: VertWallRun

void PlayerStates_VertWallRunEnter(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    qnVector wallRunPos, n;
    HotSpot_GetWallRunPosition(pController->pWallRunHotSpot, Player_GetPosition(pPlayer), &wallRunPos, &n);
    const qnVector pos = qnVector_Add(wallRunPos, qnVector_Scale(n, pTuning->radius));
    Player_SetPosition(pPlayer, &pos);
    pController->wallRunStart = pos;
    // Square to the wall.
    pController->targetYaw = PlayerStates_Heading(&n) + PLAYERSTATES_DEGREES_180;
    Player_SetYaw(pPlayer, pController->targetYaw);
    pController->velocity = {0, pTuning->vertWallRunSpeed, 0};
    Player_SetRenderOffset(pPlayer, &pTuning->vertWallRunOffset);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_VertWallRun, PLAYERSTATES_ANIM_VERTWALLRUN_BLEND, true);
}

void PlayerStates_VertWallRunExit(Player *pPlayer, LocalPlayerController *)
{
    PlayerStates_ClearRenderOffset(pPlayer);
}

void PlayerStates_VertWallRunUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    if (!PlayerStates_KeepWallRun(pPlayer, pController))
    {
        // Past the top of the wall (or let go): thrown forward over it and up before the fall.
        const qnVector facing = PlayerStates_Facing(Player_GetYaw(pPlayer));
        pController->velocity = {qnFixed_Mul(facing.x, pTuning->vertWallRunBoost), pTuning->vertWallRunBoost,
                                 qnFixed_Mul(facing.z, pTuning->vertWallRunBoost)};
        LocalPlayerController_SetNextState(pController, PlayerState_Drop);
        return;
    }
    if (PlayerStates_IsHeld(pController, pTuning->buttonGrab) &&
        PlayerStates_RequestWith(pController, Player_FindGrabHotSpot(pPlayer), &pController->pHotSpot,
                                 PlayerState_BlendToGrab))
        return;
    if (pTuning->wallRunVertHeight > 0 &&
        Player_GetPosition(pPlayer)->y - pController->wallRunStart.y >= pTuning->wallRunVertHeight)
    {
        // Out of height with no ledge caught: pushed off the wall, falling.
        qnVector wallRunPos, n;
        HotSpot_GetWallRunPosition(pController->pWallRunHotSpot, Player_GetPosition(pPlayer), &wallRunPos, &n);
        pController->velocity = qnVector_Scale(n, PLAYERSTATES_WALL_PUSH);
        PlayerStates_EndWallRun(pController);
    }
}

// Operations: Balance

void PlayerStates_BalanceEnter(Player *pPlayer, LocalPlayerController *pController)
{
    qnVector start, end, balancePos;
    HotSpot_GetLine(pController->pBalanceHotSpot, &start, &end);
    qnCollision_GetClosestPointOnLine(Player_GetPosition(pPlayer), &start, &end, &balancePos);
    // Along the beam the way the runner faced.
    qnVector direction = qnVector_Normalise(qnVector_Sub(end, start));
    if (qnVector_Dot(direction, PlayerStates_Facing(Player_GetYaw(pPlayer))) < 0)
        direction = qnVector_Scale(direction, -qnFIXED_ONE);
    pController->targetYaw = PlayerStates_Heading(&direction);
    Player_StartBlendMove(pPlayer, &balancePos, pController->targetYaw, PLAYERSTATES_MOVE_BALANCE);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Balance, PLAYERSTATES_ANIM_BALANCE_BLEND, true);
}

void PlayerStates_BalanceExit(Player *pPlayer, LocalPlayerController *)
{
    Player_SetLowerBodyAnimSpeed(pPlayer, qnFIXED_ONE);
}

void PlayerStates_BalanceUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    const bool bDirection = PlayerStates_IsDirectionHeld(pController);
    if (PlayerStates_IsPressed(pController, pTuning->buttonJump))
    {
        // A wish at right angles to the beam jumps off it that way.
        const qnFixed wishYaw = LocalPlayerController_GetWishYaw(pController);
        const qnFixed along =
            qnVector_Dot(PlayerStates_Facing(wishYaw), PlayerStates_Facing(Player_GetYaw(pPlayer)));
        if (bDirection && along < PLAYERSTATES_HALF && along > -PLAYERSTATES_HALF)
        {
            pController->targetYaw = wishYaw;
            LocalPlayerController_SetNextState(pController, PlayerState_RunningJump);
        }
        else
        {
            LocalPlayerController_SetNextState(pController, PlayerState_Jump);
        }
    }
    else if (!(PlayerStates_WantsWallRun(pController) &&
               PlayerStates_RequestWith(pController, Player_FindWallRunHotSpot(pPlayer), &pController->pWallRunHotSpot,
                                        PlayerState_VertWallRun)) &&
             !Player_FindBalanceHotSpot(pPlayer))
    {
        LocalPlayerController_SetNextState(pController, PlayerState_Idle);
    }
}

void PlayerStates_BalanceMove(Player *pPlayer, LocalPlayerController *pController)
{
    if (!Player_IsBlendMoveFinished(pPlayer))
    {
        Player_UpdateBlendMove(pPlayer);
        return;
    }
    const PlayerTuning *pTuning = Player_GetTuning();
    const qnVector f = PlayerStates_Facing(Player_GetYaw(pPlayer));
    qnFixed speed = 0, animSpeed = 0;
    if (PlayerStates_IsDirectionHeld(pController))
    {
        const qnFixed d = qnVector_Dot(PlayerStates_Facing(LocalPlayerController_GetWishYaw(pController)), f);
        // Ahead walks on, back walks backwards with the walk reversed; across stands still.
        if (d > PLAYERSTATES_HALF)
        {
            speed = pTuning->balanceSpeed;
            animSpeed = qnFIXED_ONE;
        }
        else if (d < -PLAYERSTATES_HALF)
        {
            speed = -pTuning->balanceSpeed;
            animSpeed = -qnFIXED_ONE;
        }
    }
    pController->speed = speed;
    pController->velocity = qnVector_Scale(f, speed);
    // No step onto nothing.
    const qnVector testPos = qnVector_Add(*Player_GetPosition(pPlayer), pController->velocity);
    if (!LocalPlayerController_FindGround(pController, &testPos, pTuning->stepHeight, pTuning->stepHeight, nullptr))
    {
        pController->velocity = {0, 0, 0};
        animSpeed = 0;
    }
    Player_SetLowerBodyAnimSpeed(pPlayer, animSpeed);
    LocalPlayerController_MoveHorizontal(pPlayer, pController, 2);

    // Held on the beam's line, except at its very ends, from which the runner may step off.
    qnVector start, end, onLine;
    HotSpot_GetLine(pController->pBalanceHotSpot, &start, &end);
    qnCollision_GetClosestPointOnLine(Player_GetPosition(pPlayer), &start, &end, &onLine);
    const bool bAtStart = onLine.x == start.x && onLine.y == start.y && onLine.z == start.z;
    const bool bAtEnd = onLine.x == end.x && onLine.y == end.y && onLine.z == end.z;
    if (!bAtStart && !bAtEnd)
        Player_SetPosition(pPlayer, &onLine);
}

// Operations: DropAndGrab

void PlayerStates_DropAndGrabEnter(Player *pPlayer, LocalPlayerController *pController)
{
    // To the drop point facing away from the ledge, the way the runner left it.
    PlayerStates_MoveToLedge(pPlayer, pController, &Player_GetTuning()->dropAndGrabOffset, PLAYERSTATES_DEGREES_180,
                             PLAYERSTATES_MOVE_DROPANDGRAB);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_DropAndGrab, PLAYERSTATES_ANIM_DROPANDGRAB_BLEND, false);
}

void PlayerStates_DropAndGrabExit(Player *pPlayer, LocalPlayerController *pController)
{
    // Hanging where the drop ended, facing the wall.
    Player_AlignToAnimStart(pPlayer, CharacterAnim_Grab, true);
    Player_SetYaw(pPlayer, pController->targetYaw);
}

void PlayerStates_DropAndGrabUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    if (Player_IsLowerBodyAnimFinished(pPlayer))
        LocalPlayerController_SetNextState(pController, PlayerState_Grab);
}

void PlayerStates_BlendMove(Player *pPlayer, LocalPlayerController *)
{
    Player_UpdateBlendMove(pPlayer);
}

// Operations: BlendToGrab

void PlayerStates_BlendToGrabEnter(Player *pPlayer, LocalPlayerController *pController)
{
    PlayerStates_MoveToLedge(pPlayer, pController, &Player_GetTuning()->grabOffset, 0, PLAYERSTATES_MOVE_GRAB);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Grab, PLAYERSTATES_ANIM_GRAB_BLEND, false);
}

void PlayerStates_BlendToGrabUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    if (Player_IsBlendMoveFinished(pPlayer))
        LocalPlayerController_SetNextState(pController, PlayerState_Grab);
}

// Operations: Grab

void PlayerStates_GrabEnter(Player *pPlayer, LocalPlayerController *pController)
{
    pController->velocity = {0, 0, 0};
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Grab, PLAYERSTATES_ANIM_HANG_BLEND, true);
}

void PlayerStates_GrabUpdate(Player *, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    if (!(HotSpot_GetFlags(pController->pHotSpot) & HotSpotFlag_NoClimbFromGrab) &&
        PlayerStates_IsPressed(pController, pTuning->buttonClimbFromGrab))
        LocalPlayerController_SetNextState(pController, PlayerState_ClimbFromGrab);
    else if (PlayerStates_IsPressed(pController, pTuning->buttonDropFromGrab))
        LocalPlayerController_SetNextState(pController, PlayerState_Drop);
}

// Operations: ClimbFromGrab, Climb and Vault

void PlayerStates_ClimbFromGrabEnter(Player *pPlayer, LocalPlayerController *pController)
{
    const qnVector pos = qnVector_Add(
        pController->grabPos, PlayerStates_RotateOffset(&Player_GetTuning()->climbFromGrabOffset, pController->targetYaw));
    Player_SetPosition(pPlayer, &pos);
    Player_SetYaw(pPlayer, pController->targetYaw);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_ClimbFromGrab, 0, false);
}

void PlayerStates_ClimbExit(Player *pPlayer, LocalPlayerController *pController)
{
    // The animation carried the body onto the top: the runner stands there.
    Player_AlignToAnimStart(pPlayer, CharacterAnim_Idle, false);
    pController->bOnGround = true;
}

void PlayerStates_ClimbEnter(Player *pPlayer, LocalPlayerController *pController)
{
    PlayerStates_MoveToLedge(pPlayer, pController, &Player_GetTuning()->climbOffset, 0, PLAYERSTATES_MOVE_CLIMB);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Climb, PLAYERSTATES_ANIM_CLIMB_BLEND, false);
}

void PlayerStates_VaultEnter(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    // With the moves flowing the vault goes over at the runner's pace, the move to where it starts too.
    const qnFixed rate = pTuning->bMoveFlow ? PlayerStates_VaultRate(pPlayer, pController->speed) : qnFIXED_ONE;
    const int32_t duration = (int32_t)(((int64_t)PLAYERSTATES_MOVE_CLIMB << 16) / rate);
    PlayerStates_MoveToLedge(pPlayer, pController, &pTuning->vaultOffset, 0, duration);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Vault, PLAYERSTATES_ANIM_CLIMB_BLEND, false);
    PlayerStates_SetAnimSpeed(pPlayer, rate);
}

void PlayerStates_VaultExit(Player *pPlayer, LocalPlayerController *)
{
    // Unlike a climb the ground is left to the next snap.
    Player_AlignToAnimStart(pPlayer, CharacterAnim_Idle, false);
    PlayerStates_SetAnimSpeed(pPlayer, qnFIXED_ONE);
}
