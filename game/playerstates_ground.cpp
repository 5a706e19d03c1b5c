// The states in which the runner stands, runs, slides, falls, jumps and lands.
#include "game/cameramanager.h"
#include "game/hotspotmanager.h"
#include "game/playerstates.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qnmath.h"

// Constants

#define PLAYERSTATES_HALF (qnFIXED_ONE / 2)
#define PLAYERSTATES_RUN_STOP_SPEED (qnFIXED_ONE / 2)      // below it, with no direction held, Run stands still
#define PLAYERSTATES_RUN_TURN_LIMIT (45 << 16)             // a wish further off the facing slows the runner to turn
#define PLAYERSTATES_WALL_AHEAD_FROM_RUN (-55705)          // -0.85: wall normal . facing at most this runs up the wall
#define PLAYERSTATES_WALL_AHEAD_FROM_JUMP 55705            // +0.85: from the air nearly every wall is run up
#define PLAYERSTATES_STREAK_INTENSITY (qnFIXED_ONE / 4)

#define PLAYERSTATES_ANIM_IDLE_BLEND 200
#define PLAYERSTATES_ANIM_RUN_BLEND 100
#define PLAYERSTATES_ANIM_SLIDE_BLEND 200
#define PLAYERSTATES_ANIM_DROP_BLEND 150
#define PLAYERSTATES_ANIM_JUMP_BLEND 50
#define PLAYERSTATES_ANIM_LAND_UPPER_BLEND 60
#define PLAYERSTATES_ANIM_LAND_LOWER_BLEND 100
#define PLAYERSTATES_ANIM_ROLL_BLEND 100
#define PLAYERSTATES_ANIM_PUSH_BLEND 150
#define PLAYERSTATES_PUSH_HEIGHT (13 * qnFIXED_ONE / 10)  // where the hands press on a wall pushed against

// Internal functions

// The state a fall or jump lands in: a slide on steep ground, otherwise the landing given; with the
// moves flowing, a landing that carries a run across the ground and a direction held runs on at
// the speed it carried (at most the sprint's). A fall from higher than HARD_LANDING_HEIGHT lands
// hard: in the landing, played to its end whatever is held (an edge jump still rolls).
static PlayerState PlayerStates_Landing(const Player *pPlayer, LocalPlayerController *pController, PlayerState landing)
{
    if (PlayerStates_IsSteep(pController))
        return PlayerState_Slide;
    const PlayerTuning *pTuning = Player_GetTuning();
    pController->bHardLanding = landing == PlayerState_Land && pTuning->hardLandingHeight > 0 &&
                                (int64_t)pController->airTop - Player_GetPosition(pPlayer)->y > pTuning->hardLandingHeight;
    if (pController->bHardLanding)
        return PlayerState_Land;
    const qnVector across = {pController->velocity.x, 0, pController->velocity.z};
    if (landing != PlayerState_Land || !pTuning->bMoveFlow || !PlayerStates_IsDirectionHeld(pController) ||
        (across.x == 0 && across.z == 0))
        return landing;
    const qnFixed speed = qnVector_Length(across);
    pController->speed = speed < pTuning->sprintSpeed ? speed : pTuning->sprintSpeed;
    return PlayerState_Run;
}

// Landing, or catching a ledge, from a jump: the rows Jump, RunningJump and EdgeJump share.
static bool PlayerStates_LandOrGrab(Player *pPlayer, LocalPlayerController *pController, PlayerState landing)
{
    if (pController->bOnGround)
    {
        LocalPlayerController_SetNextState(pController, PlayerStates_Landing(pPlayer, pController, landing));
        return true;
    }
    return PlayerStates_IsHeld(pController, Player_GetTuning()->buttonGrab) &&
           PlayerStates_RequestWith(pController, Player_FindGrabHotSpot(pPlayer), &pController->pHotSpot,
                                    PlayerState_BlendToGrab);
}

// Off the ground: onto the ledge the query finds while grab is held, falling otherwise.
static void PlayerStates_DropOrGrab(Player *pPlayer, LocalPlayerController *pController,
                                    HotSpot *(*pFindGrab)(const Player *pPlayer))
{
    // The request is part of the condition: when it succeeds it has already stored the hot spot
    // and chosen DropAndGrab. Drop follows when grab is not held or nothing was found, so one of
    // the two is requested on every call. Idle passes the query with the tuning's grab box, Run
    // and Slide the one that looks within a radius.
    if (!(PlayerStates_IsHeld(pController, Player_GetTuning()->buttonGrab) &&
          PlayerStates_RequestWith(pController, pFindGrab(pPlayer), &pController->pHotSpot, PlayerState_DropAndGrab)))
        LocalPlayerController_SetNextState(pController, PlayerState_Drop);
}

// A wall run begun with a direction and the wall-run button held: up the wall when the runner
// faces it closely enough (wall normal . facing at most the threshold), along it otherwise. The
// first design's thresholds differ from the ground and from the air; WALLRUN_VERT_ANGLE gives
// one angle off square to the wall for both.
static bool PlayerStates_StartWallRun(Player *pPlayer, LocalPlayerController *pController, qnFixed threshold)
{
    if (!PlayerStates_WantsWallRun(pController))
        return false;
    const qnFixed angle = Player_GetTuning()->wallRunVertAngle;
    if (angle > 0)
        threshold = -qnMath_Cos(qnFixed_Mul(angle, qnMATH_DEGREES_TO_RADIANS));
    HotSpot *pWall = Player_FindWallRunHotSpot(pPlayer);
    if (!pWall)
        return false;
    qnVector wallRunPos, wallRunNormal;
    HotSpot_GetWallRunPosition(pWall, Player_GetPosition(pPlayer), &wallRunPos, &wallRunNormal);
    const qnVector facing = PlayerStates_Facing(Player_GetYaw(pPlayer));
    const PlayerState state =
        qnVector_Dot(wallRunNormal, facing) <= threshold ? PlayerState_VertWallRun : PlayerState_HorzWallRun;
    return PlayerStates_RequestWith(pController, pWall, &pController->pWallRunHotSpot, state);
}

// The beam a run steps onto: the one the balance query finds, and with BALANCE_ANGLE only when the
// runner runs along it within that angle, never across it from beside.
static HotSpot *PlayerStates_FindBeamAhead(const Player *pPlayer)
{
    HotSpot *pBeam = Player_FindBalanceHotSpot(pPlayer);
    const qnFixed angle = Player_GetTuning()->balanceAngle;
    if (!pBeam || angle <= 0)
        return pBeam;
    qnVector start, end;
    HotSpot_GetLine(pBeam, &start, &end);
    const qnVector line = qnVector_Normalise({end.x - start.x, 0, end.z - start.z});
    const qnFixed along = qnVector_Dot(line, PlayerStates_Facing(Player_GetYaw(pPlayer)));
    const qnFixed least = qnMath_Cos(qnFixed_Mul(angle, qnMATH_DEGREES_TO_RADIANS));
    return along >= least || along <= -least ? pBeam : nullptr;
}

// Sprint and run share their phases: the lower layer changes at the same fraction of the
// stride, with no blend, and only the upper layer blends.
static void PlayerStates_SwapStride(Player *pPlayer, CharacterAnim anim)
{
    // This pointer stays in use across the switch: before it, the hierarchy gives the old
    // animation's time and duration, after it the new duration. The old values must therefore be
    // read first.
    qnAnimHierarchy *pLower = Player_GetLowerBodyAnimHierarchy(pPlayer);
    const qnAnimSequence *pOld = qnAnimHierarchy_GetAnimSequence(pLower);
    const qnFixed duration = (qnFixed)qnAnimSequence_GetDuration(pOld);
    // The fraction is time over duration in 16.16: 300 ms into a 600 ms stride gives 0.5. Both
    // numbers are converted to 16.16 first, so they must stay below 32768 ms.
    const qnFixed fraction =
        qnFixed_Mul(qnFixed_FromInt(qnAnimHierarchy_GetTime(pLower)), qnMath_Reciprocal(qnFixed_FromInt(duration)));
    // A blend time of 0 cuts in. With a blend the new animation would be held at its first frame
    // until the blend ended, and the feet would lose their place in the stride.
    Player_SetLowerBodyAnim(pPlayer, anim, 0);
    const qnFixed newDuration = (qnFixed)qnAnimSequence_GetDuration(qnAnimHierarchy_GetAnimSequence(pLower));
    // A plain integer times a 16.16 fraction is a plain integer again, so the result is in
    // milliseconds: 0.5 of a 400 ms stride sets the time to 200.
    qnAnimHierarchy_SetTime(pLower, qnFixed_Mul(newDuration, fraction));
}

// A run held up by a wall: going at a good part of the run's speed, it covered less than half
// of its move, and something stands before it at the height of the hands (a rail below them is
// run at as first designed).
static bool PlayerStates_IsPushingAWall(const Player *pPlayer, LocalPlayerController *pController,
                                        const qnVector &moved)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    const int64_t wanted = qnFixed_Mul(pController->velocity.x, pController->velocity.x) +
                           qnFixed_Mul(pController->velocity.z, pController->velocity.z);
    const int64_t covered = qnFixed_Mul(moved.x, moved.x) + qnFixed_Mul(moved.z, moved.z);
    if (pController->speed <= pTuning->runSpeed / 2 || covered * 4 >= wanted)
        return false;
    const qnVector ahead = qnVector_Scale(PlayerStates_Facing(Player_GetYaw(pPlayer)), pTuning->radius / 2);
    qnVector hands = qnVector_Add(*Player_GetPosition(pPlayer), ahead);
    hands.y += PLAYERSTATES_PUSH_HEIGHT;
    return LocalPlayerController_SphereTouches(pController, &hands, pTuning->radius);
}

// The speed picks the animation, not the sprint button: after sprint is released the sprint
// animation goes on until the speed has come down to runSpeed.
static void PlayerStates_AnimateRun(Player *pPlayer, qnFixed speed)
{
    const CharacterAnim lower = Player_GetLowerBodyAnim(pPlayer);
    const qnFixed runSpeed = Player_GetTuning()->runSpeed;
    if (speed > 0)
    {
        const CharacterAnim anim = speed > runSpeed ? CharacterAnim_Sprint : CharacterAnim_Run;
        const CharacterAnim other = speed > runSpeed ? CharacterAnim_Run : CharacterAnim_Sprint;
        Player_SetUpperBodyAnim(pPlayer, anim, PLAYERSTATES_ANIM_RUN_BLEND);
        // Only a change between the two strides is swapped in phase. From any other animation the
        // lower layer blends, and if it already plays the wanted one the call below changes
        // nothing.
        if (lower == other)
            PlayerStates_SwapStride(pPlayer, anim);
        else
            Player_SetLowerBodyAnim(pPlayer, anim, PLAYERSTATES_ANIM_RUN_BLEND);
    }
    else if (speed == 0 && lower != CharacterAnim_Idle)
    {
        // A speed of exactly 0 occurs within Run too: a runner that starts with a wish far off its
        // facing turns on the spot without gaining speed, and stands in Idle while it does.
        Player_SetUpperBodyAnim(pPlayer, CharacterAnim_Idle, PLAYERSTATES_ANIM_RUN_BLEND);
        Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Idle, PLAYERSTATES_ANIM_RUN_BLEND);
    }
}

// The point an edge jump aims at: where the jump along the runner's yaw meets the target box kept
// three radii from its ends, or, on a box too short for that, with the one radius the query that
// chose it used; failing both, the middle of the box's foot.
static qnVector PlayerStates_EdgeJumpTarget(Player *pPlayer, const HotSpot *pTarget)
{
    const qnVector *pPos = Player_GetPosition(pPlayer);
    const qnFixed yaw = Player_GetYaw(pPlayer), radius = Player_GetTuning()->radius;
    qnVector target;
    // The second call is made only when the first finds no point, so the wider margin wins
    // wherever the box allows it.
    if (HotSpot_GetJumpTargetPosition(pTarget, pPos, yaw, 3 * radius, &target) ||
        HotSpot_GetJumpTargetPosition(pTarget, pPos, yaw, radius, &target))
        return target;
    const qnBBox &box = pTarget->bbox;
    // The height is the box's lowest y, not its middle, because the target is a place for the
    // feet.
    return {(box.max.x + box.min.x) / 2, box.min.y, (box.max.z + box.min.z) / 2};
}

// Operations: Idle

void PlayerStates_IdleEnter(Player *pPlayer, LocalPlayerController *)
{
    // Snapping to the ground moves the position at once; at half weight the drawn body closes half
    // the gap each frame. After a step of 8 units it is 4, then 2, then 1 unit behind.
    Player_SetHeightBlend(pPlayer, PLAYERSTATES_HALF);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Idle, PLAYERSTATES_ANIM_IDLE_BLEND, true);
}

void PlayerStates_IdleExit(Player *pPlayer, LocalPlayerController *)
{
    // The weight is kept in the runner, not in the state, so it is put back here; otherwise the
    // next state would inherit the lag in its drawn height.
    Player_SetHeightBlend(pPlayer, qnFIXED_ONE);
}

void PlayerStates_IdleUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    // The order is the priority. Steepness is asked only once there is ground, and it comes before
    // the jump button, so a runner on steep ground slides first and can jump from the slide.
    if (!pController->bOnGround)
        PlayerStates_DropOrGrab(pPlayer, pController, Player_FindGrabHotSpot);
    else if (PlayerStates_IsSteep(pController))
        LocalPlayerController_SetNextState(pController, PlayerState_Slide);
    else if (PlayerStates_IsPressed(pController, pTuning->buttonJump))
        LocalPlayerController_SetNextState(pController, PlayerState_Jump);
    else if (PlayerStates_IsDirectionHeld(pController))
        LocalPlayerController_SetNextState(pController, PlayerState_Run);
}

void PlayerStates_IdleMove(Player *pPlayer, LocalPlayerController *pController)
{
    LocalPlayerController_SnapToGround(pPlayer, pController);
}

// Operations: Run

void PlayerStates_RunEnter(Player *pPlayer, LocalPlayerController *pController)
{
    Player_SetHeightBlend(pPlayer, PLAYERSTATES_HALF);
    // A run from standing starts from nothing; a move that flows into it hands on its speed.
    if (!Player_GetTuning()->bMoveFlow || pController->previousState == PlayerState_Idle)
        pController->speed = 0;
    pController->velocity = {0, 0, 0};
    pController->bBlocked = false;
    Player_SetUpperBodyAnimLooping(pPlayer, true);
    Player_SetLowerBodyAnimLooping(pPlayer, true);
}

void PlayerStates_RunExit(Player *pPlayer, LocalPlayerController *)
{
    Player_SetHeightBlend(pPlayer, qnFIXED_ONE);
}

void PlayerStates_RunUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    HotSpot **ppHotSpot = &pController->pHotSpot;
    if (!pController->bOnGround)
    {
        PlayerStates_DropOrGrab(pPlayer, pController, Player_FindNearbyGrabHotSpot);
        return;
    }
    if (PlayerStates_IsSteep(pController))
    {
        LocalPlayerController_SetNextState(pController, PlayerState_Slide);
        return;
    }
    if (PlayerStates_IsPressed(pController, pTuning->buttonJump))
    {
        if (!PlayerStates_RequestWith(pController, Player_FindClimbHotSpot(pPlayer), ppHotSpot, PlayerState_Climb) &&
            !PlayerStates_RequestWith(pController, Player_FindVaultHotSpot(pPlayer), ppHotSpot, PlayerState_Vault) &&
            !PlayerStates_RequestWith(pController, Player_FindEdgeJumpHotSpot(pPlayer), &pController->pEdgeJumpHotSpot,
                                      PlayerState_EdgeJump))
            LocalPlayerController_SetNextState(pController, PlayerState_RunningJump);
        return;
    }
    if (PlayerStates_RequestWith(pController, PlayerStates_FindBeamAhead(pPlayer), &pController->pBalanceHotSpot,
                                 PlayerState_Balance) ||
        PlayerStates_StartWallRun(pPlayer, pController, PLAYERSTATES_WALL_AHEAD_FROM_RUN))
        return;
    if (!PlayerStates_IsDirectionHeld(pController) && pController->speed < PLAYERSTATES_RUN_STOP_SPEED)
        LocalPlayerController_SetNextState(pController, PlayerState_Idle);
}

void PlayerStates_RunMove(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    const qnFixed yaw = Player_GetYaw(pPlayer);
    const bool bDirection = PlayerStates_IsDirectionHeld(pController);
    if (bDirection)
        pController->targetYaw = LocalPlayerController_GetWishYaw(pController);

    qnFixed newYaw;
    if (bDirection && LocalPlayerController_GetAngleDifference(yaw, pController->targetYaw) < PLAYERSTATES_RUN_TURN_LIMIT)
    {
        const bool bSprint = PlayerStates_IsHeld(pController, pTuning->buttonSprint);
        const qnFixed targetSpeed = bSprint ? pTuning->sprintSpeed : pTuning->runSpeed;
        pController->speed = qnFixed_Mul(pController->speed, qnFIXED_ONE - pTuning->accelBlend) +
                             qnFixed_Mul(targetSpeed, pTuning->accelBlend);
        newYaw = qnMath_LerpAngle(yaw, pController->targetYaw, bSprint ? pTuning->sprintTurnBlend : pTuning->runTurnBlend);
    }
    else
    {
        pController->speed = qnFixed_Mul(pController->speed, qnFIXED_ONE - pTuning->decelBlend);
        newYaw = qnMath_LerpAngle(yaw, pController->targetYaw, pTuning->turnBlend);
    }
    Player_SetYaw(pPlayer, newYaw);
    // Stopped by a wall the last frame, with their own animations the runner pushes against it.
    if (pTuning->bMoveAnims && pController->bBlocked && Player_HasAnim(pPlayer, CharacterAnim_WallPush))
        PlayerStates_SetAnim(pPlayer, CharacterAnim_WallPush, PLAYERSTATES_ANIM_PUSH_BLEND, true);
    else
        PlayerStates_AnimateRun(pPlayer, pController->speed);

    pController->velocity = qnVector_Scale(PlayerStates_Facing(newYaw), pController->speed);
    const qnVector from = *Player_GetPosition(pPlayer);
    LocalPlayerController_MoveHorizontal(pPlayer, pController, 2);
    LocalPlayerController_SnapToGround(pPlayer, pController);
    pController->bBlocked =
        pTuning->bMoveAnims && PlayerStates_IsPushingAWall(pPlayer, pController, qnVector_Sub(*Player_GetPosition(pPlayer), from));
}

// Operations: Slide

void PlayerStates_SlideEnter(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    LocalPlayerController_SnapToGround(pPlayer, pController);
    // Down the slope: the heading of the ground's normal.
    pController->targetYaw = PlayerStates_Heading(&pController->groundNormal);
    // The yaw is set at once, without a turn. A normal of (0.6, 0.8, 0) belongs to ground falling
    // toward +x and gives a heading of 90 degrees. SlideMove keeps to this yaw for the whole
    // slide, even if the slope bends.
    Player_SetYaw(pPlayer, pController->targetYaw);
    pController->speed = pTuning->slideSpeed;
    Player_SetRenderOffset(pPlayer, &pTuning->slideOffset);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Slide, PLAYERSTATES_ANIM_SLIDE_BLEND, false);
}

void PlayerStates_SlideExit(Player *pPlayer, LocalPlayerController *)
{
    // The render offset stays in the runner until it is replaced, so without this the next state
    // would draw the body shifted.
    const qnVector none = {0, 0, 0};
    Player_SetRenderOffset(pPlayer, &none);
}

void PlayerStates_SlideUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    if (!pController->bOnGround)
        PlayerStates_DropOrGrab(pPlayer, pController, Player_FindNearbyGrabHotSpot);
    else if (PlayerStates_IsPressed(pController, pTuning->buttonJump))
    {
        if (!PlayerStates_RequestWith(pController, Player_FindEdgeJumpHotSpot(pPlayer), &pController->pEdgeJumpHotSpot,
                                      PlayerState_EdgeJump))
            LocalPlayerController_SetNextState(pController, PlayerState_RunningJump);
    }
    else if (!PlayerStates_IsSteep(pController))
        LocalPlayerController_SetNextState(pController, PlayerStates_AfterMove(pController));
}

void PlayerStates_SlideMove(Player *pPlayer, LocalPlayerController *pController)
{
    pController->velocity = qnVector_Scale(PlayerStates_Facing(Player_GetYaw(pPlayer)), pController->speed);
    LocalPlayerController_MoveHorizontal(pPlayer, pController, 2);
    LocalPlayerController_SnapToGround(pPlayer, pController);
}

// Operations: Drop

void PlayerStates_DropEnter(Player *pPlayer, LocalPlayerController *)
{
    // The velocity stays: a runner that runs off an edge keeps going.
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Drop, PLAYERSTATES_ANIM_DROP_BLEND, false);
}

void PlayerStates_DropUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    if (pController->bOnGround)
        LocalPlayerController_SetNextState(pController, PlayerStates_Landing(pPlayer, pController, PlayerState_Land));
    // Let go of a ledge, the runner falls clear before it can catch one again.
    else if (pController->previousState != PlayerState_Grab &&
             PlayerStates_IsHeld(pController, Player_GetTuning()->buttonGrab))
        PlayerStates_RequestWith(pController, Player_FindGrabHotSpot(pPlayer), &pController->pHotSpot,
                                 PlayerState_BlendToGrab);
}

void PlayerStates_DropMove(Player *pPlayer, LocalPlayerController *pController)
{
    // Gravity is added before the move, so the first frame already falls. From rest with a gravity
    // of 0.5 the frames fall 0.5, 1 and 1.5 units, 3 in all.
    pController->velocity.y -= Player_GetTuning()->gravity;
    PlayerStates_MoveByVelocity(pPlayer, pController);
}

// Operations: Jump and RunningJump

void PlayerStates_JumpEnter(Player *pPlayer, LocalPlayerController *)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    // With no target there is only an apex to reach. The take-off speed depends on the gravity
    // given here, so JumpMove must step with the same one; the edge jump keeps its own pair in the
    // same way.
    Player_StartJump(pPlayer, nullptr, pTuning->standingJumpHeight, pTuning->gravity);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_Jump, PLAYERSTATES_ANIM_JUMP_BLEND, false);
}

void PlayerStates_RunningJumpEnter(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    // Toward the last wished direction, at the runner's own height.
    const qnVector ahead = qnVector_Scale(PlayerStates_Facing(pController->targetYaw), pTuning->runningJumpDistance);
    const qnVector *pPos = Player_GetPosition(pPlayer);
    const qnVector target = {pPos->x + ahead.x, pPos->y, pPos->z + ahead.z};
    Player_StartJump(pPlayer, &target, pTuning->runningJumpHeight, pTuning->gravity);
    PlayerStates_SetAnim(pPlayer, pTuning->bMoveAnims ? CharacterAnim_RunningJump : CharacterAnim_Jump,
                         PLAYERSTATES_ANIM_JUMP_BLEND, false);
}

void PlayerStates_JumpUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    // A wall run is tried only when neither ground nor ledge has claimed the runner this frame.
    if (!PlayerStates_LandOrGrab(pPlayer, pController, PlayerState_Land))
        PlayerStates_StartWallRun(pPlayer, pController, PLAYERSTATES_WALL_AHEAD_FROM_JUMP);
}

void PlayerStates_JumpMove(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    // This turns only the body. targetYaw is not renewed in the air, and the path comes from the
    // parabola begun at take-off, so a held direction does not steer the jump.
    Player_SetYaw(pPlayer, qnMath_LerpAngle(Player_GetYaw(pPlayer), pController->targetYaw, pTuning->turnBlend));
    // The velocity is written anew with each tick's displacement, not accumulated as in DropMove.
    Player_StepJump(pPlayer, pTuning->gravity, &pController->velocity);
    PlayerStates_MoveByVelocity(pPlayer, pController);
}

// Operations: Land

void PlayerStates_LandEnter(Player *pPlayer, LocalPlayerController *pController)
{
    Player_SetHeightBlend(pPlayer, PLAYERSTATES_HALF);
    LocalPlayerController_SnapToGround(pPlayer, pController);
    // The upper layer's shorter blend lets it begin the landing 40 ms before the lower one.
    Player_SetUpperBodyAnim(pPlayer, CharacterAnim_Land, PLAYERSTATES_ANIM_LAND_UPPER_BLEND);
    Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Land, PLAYERSTATES_ANIM_LAND_LOWER_BLEND);
    Player_SetUpperBodyAnimLooping(pPlayer, false);
    Player_SetLowerBodyAnimLooping(pPlayer, false);
}

void PlayerStates_LandUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    if (pController->bHardLanding)
    {
        if (Player_IsLowerBodyAnimFinished(pPlayer))
        {
            pController->bHardLanding = false;
            LocalPlayerController_SetNextState(pController, PlayerState_Idle);
        }
        return;
    }
    if (!PlayerStates_RequestWith(pController, Player_FindBalanceHotSpot(pPlayer), &pController->pBalanceHotSpot,
                                  PlayerState_Balance) &&
        (PlayerStates_IsDirectionHeld(pController) || Player_IsLowerBodyAnimFinished(pPlayer)))
        LocalPlayerController_SetNextState(pController, PlayerState_Idle);
}

// Operations: EdgeJump

void PlayerStates_EdgeJumpEnter(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    // The target is found along the current yaw, so this must come before the runner is turned
    // toward it below.
    const qnVector target = PlayerStates_EdgeJumpTarget(pPlayer, pController->pEdgeJumpHotSpot);
    const qnVector d = qnVector_Sub(target, *Player_GetPosition(pPlayer));
    // The reciprocal of an inverse square root is the square root: d = (3, -1, 4) gives 25, then
    // 0.2, then a distance of 5. The sum of squares has to fit 16.16, which limits the target to
    // about 181 units across.
    const qnFixed distance = qnMath_Reciprocal(qnMath_InvSqrt(qnFixed_Mul(d.x, d.x) + qnFixed_Mul(d.z, d.z)));
    // Rise adds to the apex and descent takes away from it. With a distance of 5, a d.y of -1 and
    // a ratio of 0.25 the height is 1; with a d.y of -8 it would be negative, and the standing
    // jump's height replaces it.
    qnFixed height = qnFixed_Mul(distance + d.y, pTuning->edgeJumpRatio);
    // A target far below would give no rise at all: the jump rises at least as a standing jump.
    if (height < pTuning->standingJumpHeight)
        height = pTuning->standingJumpHeight;
    Player_StartJump(pPlayer, &target, height, pTuning->edgeJumpGravity);

    const qnVector across = {d.x, 0, d.z};
    pController->targetYaw = PlayerStates_Heading(&across);
    // The runner is turned at once because EdgeJumpMove, unlike JumpMove, never changes the yaw.
    Player_SetYaw(pPlayer, pController->targetYaw);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_EdgeJump, PLAYERSTATES_ANIM_JUMP_BLEND, false);
    CameraManager_SetStreakIntensity(PLAYERSTATES_STREAK_INTENSITY);
}

void PlayerStates_EdgeJumpExit(Player *, LocalPlayerController *)
{
    // Undoes what EdgeJumpEnter switched on, whether the jump ended in a roll, a slide or a grab.
    CameraManager_SetStreakIntensity(0);
}

void PlayerStates_EdgeJumpUpdate(Player *pPlayer, LocalPlayerController *pController)
{
    // The result is not needed: an edge jump has nothing further to try, so unlike the other jumps
    // it cannot turn into a wall run.
    PlayerStates_LandOrGrab(pPlayer, pController, PlayerState_LandAndRoll);
}

void PlayerStates_EdgeJumpMove(Player *pPlayer, LocalPlayerController *pController)
{
    Player_StepJump(pPlayer, Player_GetTuning()->edgeJumpGravity, &pController->velocity);
    PlayerStates_MoveByVelocity(pPlayer, pController);
}

// Operations: LandAndRoll

void PlayerStates_LandAndRollEnter(Player *pPlayer, LocalPlayerController *pController)
{
    LocalPlayerController_SnapToGround(pPlayer, pController);
    PlayerStates_SetAnim(pPlayer, CharacterAnim_LandAndRoll, PLAYERSTATES_ANIM_ROLL_BLEND, false);
}

// The roll's travel is in bone 0, not in the runner's position, so without this the body would
// spring back to where the roll began as soon as Idle played.
void PlayerStates_LandAndRollExit(Player *pPlayer, LocalPlayerController *)
{
    // The roll carries the body forward: the runner stands where it ended.
    Player_AlignToAnimStart(pPlayer, CharacterAnim_Idle, false);
}

void PlayerStates_AnimFinishedToIdle(Player *pPlayer, LocalPlayerController *pController)
{
    // This relies on the entering state having switched looping off, as LandAndRollEnter does, so
    // that the animation's time comes to rest at its duration.
    if (Player_IsLowerBodyAnimFinished(pPlayer))
        LocalPlayerController_SetNextState(pController, PlayerState_Idle);
}

PlayerState PlayerStates_AfterMove(const LocalPlayerController *pController)
{
    return Player_GetTuning()->bMoveFlow && PlayerStates_IsDirectionHeld(pController) ? PlayerState_Run
                                                                                      : PlayerState_Idle;
}

void PlayerStates_AnimFinished(Player *pPlayer, LocalPlayerController *pController)
{
    if (Player_IsLowerBodyAnimFinished(pPlayer))
        LocalPlayerController_SetNextState(pController, PlayerStates_AfterMove(pController));
}
