#include "game/localplayercontroller.h"

#include "game/cameramanager.h"
#include "game/game.h"
#include "game/hotspotmanager.h"
#include "game/playerstates.h"
#include "game/racemanager.h"
#include "game/runnerevents.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>

// Constants

#define LOCALPLAYERCONTROLLER_DIRECTIONS 0x000F
#define LOCALPLAYERCONTROLLER_CAMERA_TARGET_LIFT (qnFIXED_ONE / 2)  // above the root bone
#define LOCALPLAYERCONTROLLER_SHADOW_DEPTH (100 << 16)              // ground searched this far below the root
#define LOCALPLAYERCONTROLLER_NAME_X (4 << 16)
#define LOCALPLAYERCONTROLLER_NAME_Y (220 << 16)
#define LOCALPLAYERCONTROLLER_NAME_LAYER 1
#define LOCALPLAYERCONTROLLER_DEGREES_360 (360 << 16)

// Offsets of the wished direction from the camera's heading, by the four direction bits
// (UP 1, DOWN 2, LEFT 4, RIGHT 8); opposite or three or four directions wish straight ahead.
static constexpr qnFixed s_wishOffsets[16] = {
    0,         // none
    0,         // UP
    180 << 16, // DOWN
    0,         // UP + DOWN
    270 << 16, // LEFT
    315 << 16, // UP + LEFT
    225 << 16, // DOWN + LEFT
    0,         // UP + DOWN + LEFT
    90 << 16,  // RIGHT
    45 << 16,  // UP + RIGHT
    135 << 16, // DOWN + RIGHT
    0,         // UP + DOWN + RIGHT
    0,         // LEFT + RIGHT
    0,         // UP + LEFT + RIGHT
    0,         // DOWN + LEFT + RIGHT
    0,         // all four
};

// Module globals

const PlayerControllerClass g_localPlayerControllerClass = {LocalPlayerController_Create, LocalPlayerController_Destroy,
                                                            LocalPlayerController_Update, nullptr};

const PlayerStateDesc g_playerStates[PlayerState_Max] = {
    {"Null", nullptr, nullptr, nullptr, nullptr},
    {"Idle", PlayerStates_IdleEnter, PlayerStates_IdleExit, PlayerStates_IdleUpdate, PlayerStates_IdleMove},
    {"Run", PlayerStates_RunEnter, PlayerStates_RunExit, PlayerStates_RunUpdate, PlayerStates_RunMove},
    {"HorzWallRun", PlayerStates_HorzWallRunEnter, PlayerStates_HorzWallRunExit, PlayerStates_HorzWallRunUpdate,
     PlayerStates_HorzWallRunMove},
    {"VertWallRun", PlayerStates_VertWallRunEnter, PlayerStates_VertWallRunExit, PlayerStates_VertWallRunUpdate,
     PlayerStates_MoveByVelocity},
    {"Balance", PlayerStates_BalanceEnter, PlayerStates_BalanceExit, PlayerStates_BalanceUpdate,
     PlayerStates_BalanceMove},
    {"Slide", PlayerStates_SlideEnter, PlayerStates_SlideExit, PlayerStates_SlideUpdate, PlayerStates_SlideMove},
    {"Drop", PlayerStates_DropEnter, nullptr, PlayerStates_DropUpdate, PlayerStates_DropMove},
    {"Jump", PlayerStates_JumpEnter, nullptr, PlayerStates_JumpUpdate, PlayerStates_JumpMove},
    {"RunningJump", PlayerStates_RunningJumpEnter, nullptr, PlayerStates_JumpUpdate, PlayerStates_JumpMove},
    {"Land", PlayerStates_LandEnter, nullptr, PlayerStates_LandUpdate, nullptr},
    {"EdgeJump", PlayerStates_EdgeJumpEnter, PlayerStates_EdgeJumpExit, PlayerStates_EdgeJumpUpdate,
     PlayerStates_EdgeJumpMove},
    {"LandAndRoll", PlayerStates_LandAndRollEnter, PlayerStates_LandAndRollExit, PlayerStates_AnimFinished, nullptr},
    {"DropAndGrab", PlayerStates_DropAndGrabEnter, PlayerStates_DropAndGrabExit, PlayerStates_DropAndGrabUpdate,
     PlayerStates_BlendMove},
    {"BlendToGrab", PlayerStates_BlendToGrabEnter, nullptr, PlayerStates_BlendToGrabUpdate, PlayerStates_BlendMove},
    {"Grab", PlayerStates_GrabEnter, nullptr, PlayerStates_GrabUpdate, nullptr},
    {"ClimbFromGrab", PlayerStates_ClimbFromGrabEnter, PlayerStates_ClimbExit, PlayerStates_AnimFinishedToIdle,
     nullptr},
    {"Climb", PlayerStates_ClimbEnter, PlayerStates_ClimbExit, PlayerStates_AnimFinished, PlayerStates_BlendMove},
    {"Vault", PlayerStates_VaultEnter, PlayerStates_VaultExit, PlayerStates_AnimFinished, PlayerStates_BlendMove},
};

const PlayerStateFraming g_playerStateFramings[PlayerState_Max] = {
    {CameraFraming_Ground, 0},  // Null
    {CameraFraming_Ground, 0},  // Idle
    {CameraFraming_Ground, 0},  // Run
    {CameraFraming_WallRun, 0}, // HorzWallRun
    {CameraFraming_Hang, 1},    // VertWallRun: facing the wall
    {CameraFraming_Beam, 1},    // Balance: along the beam
    {CameraFraming_Ground, 0},  // Slide
    {CameraFraming_Air, 0},     // Drop
    {CameraFraming_Air, 0},     // Jump
    {CameraFraming_Air, 0},     // RunningJump
    {CameraFraming_Ground, 0},  // Land
    {CameraFraming_Air, 0},     // EdgeJump
    {CameraFraming_Ground, 0},  // LandAndRoll
    {CameraFraming_Hang, 1},    // DropAndGrab: the ledge it turns to face
    {CameraFraming_Hang, 1},    // BlendToGrab
    {CameraFraming_Hang, 1},    // Grab
    {CameraFraming_Hang, 1},    // ClimbFromGrab
    {CameraFraming_Ground, 0},  // Climb
    {CameraFraming_Ground, 0},  // Vault
};

// Internal functions

// What the camera is to follow this frame: the heading, the framing of the state, and for a run
// along a wall the side the wall is not on.
static void LocalPlayerController_FrameCamera(Player *pPlayer, LocalPlayerController *pController)
{
    const PlayerStateFraming &framing = g_playerStateFramings[pController->state];
    const qnFixed yaw = framing.bTargetYaw ? pController->targetYaw : Player_GetYaw(pPlayer);
    int32_t side = 0;
    if (framing.framing == CameraFraming_WallRun && pController->pWallRunHotSpot)
    {
        qnVector wallRunPos, n;
        HotSpot_GetWallRunPosition(pController->pWallRunHotSpot, Player_GetPosition(pPlayer), &wallRunPos, &n);
        const qnVector f = PlayerStates_Facing(yaw);
        // Positive: the wall's normal points to the runner's right.
        const int64_t across = (int64_t)f.z * n.x - (int64_t)f.x * n.z;
        side = across > 0 ? 1 : across < 0 ? -1 : 0;
    }
    CameraManager_SetFollow(pController->pCamera, yaw, framing.framing, side);
}

static qnCollisionMesh *LocalPlayerController_GetCollisionMesh(void)
{
    // No world and a world without a mesh both give null; creation then chooses fly mode and
    // gathering does nothing.
    qnWorld *pWorld = RaceManager_GetWorld();
    return pWorld ? qnWorld_GetCollisionMesh(pWorld) : nullptr;
}

// A transition as the runners' events tell it: the state entered and the one left, and a landing
// when the runner came down from the air onto its feet (or a slope).
static void LocalPlayerController_PostTransition(const Player *pPlayer, const LocalPlayerController *pController)
{
    RunnerEvents_Post(pPlayer, RunnerEvent_StateEntered, pController->state, pController->previousState);
    const PlayerState from = pController->previousState, to = pController->state;
    const bool bFromAir = from == PlayerState_Drop || from == PlayerState_Jump || from == PlayerState_RunningJump ||
                          from == PlayerState_EdgeJump;
    // Moves that flow land straight into a run (or a stand) without the landing state between.
    const bool bToGround = to == PlayerState_Land || to == PlayerState_LandAndRoll || to == PlayerState_Slide ||
                           to == PlayerState_Run || to == PlayerState_Idle;
    if (bFromAir && bToGround)
        RunnerEvents_Post(pPlayer, RunnerEvent_Landed, pController->fallSpeed, 0);
}

// Before the machine first runs, the chase camera stands behind the runner along its facing and
// already looks at it, so that the first directions held are taken from the way the runner looks
// (a view still turning from the level's origin would bend the first run).
static void LocalPlayerController_PlaceCameraBehind(Player *pPlayer, LocalPlayerController *pController,
                                                    const qnVector *pTarget)
{
    const CameraSettings *pSettings = CameraManager_GetSettings();
    const qnVector facing = PlayerStates_Facing(Player_GetYaw(pPlayer));
    qnVector pos = qnVector_Sub(*Player_GetPosition(pPlayer), qnVector_Scale(facing, pSettings->cameraDistance));
    const qnFixed elevation = qnFixed_Mul(pSettings->cameraAngle, qnMATH_DEGREES_TO_RADIANS);
    pos.y += Player_GetTuning()->height + qnFixed_Mul(qnMath_Sin(elevation), pSettings->cameraDistance);
    CameraManager_SetCameraPosition(pController->pCamera, &pos);
    CameraManager_LookAt(pController->pCamera, pTarget);
}

// Operations: shared by the states

qnVector PlayerStates_Facing(qnFixed yaw)
{
    const qnVector ahead = {0, 0, qnFIXED_ONE};
    qnVector facing;
    // Yaws are kept in degrees while the rotation takes radians, hence the conversion. A yaw of 0
    // gives +z and one of 90 gives +x.
    qnMath_RotateVectorY(&ahead, qnFixed_Mul(yaw, qnMATH_DEGREES_TO_RADIANS), &facing);
    return facing;
}

// The way back from PlayerStates_Facing: a direction to a yaw in degrees. Whole turns are lost on
// the way, so compare the result with a stored yaw through
// LocalPlayerController_GetAngleDifference, not by subtraction.
qnFixed PlayerStates_Heading(const qnVector *pVector)
{
    return qnFixed_Mul(qnMath_GetAngleY(pVector), qnMATH_RADIANS_TO_DEGREES);
}

// Turns an offset given in the runner's frame, forward along +z, into world axes. The result is
// still an offset, so the caller adds the position it is relative to.
qnVector PlayerStates_RotateOffset(const qnVector *pOffset, qnFixed yaw)
{
    qnVector rotated;
    qnMath_RotateVectorY(pOffset, qnFixed_Mul(yaw, qnMATH_DEGREES_TO_RADIANS), &rotated);
    return rotated;
}

// A mask of several buttons is satisfied by any one of them, not only by all together.
bool PlayerStates_IsHeld(const LocalPlayerController *pController, uint32_t buttons)
{
    return (pController->buttonsHeld & buttons) != 0;
}

bool PlayerStates_IsPressed(const LocalPlayerController *pController, uint32_t buttons)
{
    return (pController->buttonsPressed & buttons) != 0;
}

// Opposite directions count as held even though they cancel out: LEFT with RIGHT returns true
// here, while the wished yaw is straight ahead.
bool PlayerStates_IsDirectionHeld(const LocalPlayerController *pController)
{
    return (pController->buttonsHeld & LOCALPLAYERCONTROLLER_DIRECTIONS) != 0;
}

bool PlayerStates_WantsWallRun(const LocalPlayerController *pController)
{
    return PlayerStates_IsDirectionHeld(pController) && PlayerStates_IsHeld(pController, Player_GetTuning()->buttonWallRun) &&
           !pController->bWallRunSpent;
}

bool PlayerStates_IsSteep(const LocalPlayerController *pController)
{
    // The y of a unit normal is the cosine of the slope, so a smaller value is a steeper surface:
    // with a limit of 0.7, ground tilted 60 degrees (0.5) is steep and ground tilted 30 degrees
    // (0.87) is not. The normal is that of the last ground found and is kept while the runner is
    // in the air.
    return pController->groundNormal.y < Player_GetTuning()->minGroundPlaneY;
}

void PlayerStates_SetAnim(Player *pPlayer, CharacterAnim anim, int32_t blendTime, bool bLoop)
{
    Player_SetUpperBodyAnim(pPlayer, anim, blendTime);
    Player_SetLowerBodyAnim(pPlayer, anim, blendTime);
    Player_SetUpperBodyAnimLooping(pPlayer, bLoop);
    Player_SetLowerBodyAnimLooping(pPlayer, bLoop);
}

void PlayerStates_MoveByVelocity(Player *pPlayer, LocalPlayerController *pController)
{
    // Horizontal travel comes first, so that the ground test of the vertical part is made where
    // the runner ends up this frame and not where it started.
    LocalPlayerController_MoveHorizontal(pPlayer, pController, 2);
    LocalPlayerController_MoveVertical(pPlayer, pController, 3);
}

// Stores the hot spot and requests the state that uses it as one act. When nothing was found
// neither the field nor the request changes, so an update can try several moves in turn and stop
// at the first that returns true.
bool PlayerStates_RequestWith(LocalPlayerController *pController, HotSpot *pFound, HotSpot **ppField, PlayerState state)
{
    if (!pFound)
        return false;
    *ppField = pFound;
    LocalPlayerController_SetNextState(pController, state);
    return true;
}

// Operations: the controller class

void *LocalPlayerController_Create(Player *pPlayer)
{
    qnASSERT(pPlayer);
    LocalPlayerController *pController = (LocalPlayerController *)qnMALLOC(sizeof(LocalPlayerController));
    if (!pController)
        return nullptr;
    std::memset(pController, 0, sizeof(*pController));
    pController->nextState = PlayerState_Idle;
    pController->pCamera = CameraManager_CreateCamera();
    // Without memory for its camera the controller cannot be: the runner fails instead.
    if (!pController->pCamera)
    {
        qnFREE(pController);
        return nullptr;
    }
    // The camera's keys are the buttons this controller sampled (the input's, or its source's).
    pController->pCamera->pButtonsHeld = &pController->buttonsHeld;
    pController->groundNormal = {0, qnFIXED_ONE, 0};
    // Without level geometry the runner cannot move: the controller starts with the free camera.
    pController->bFlying = LocalPlayerController_GetCollisionMesh() == nullptr;
    CameraManager_SetCameraState(pController->pCamera, pController->bFlying ? CameraState_Fly : CameraState_Chase);
    return pController;
}

void LocalPlayerController_Destroy(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    LocalPlayerController *pThis = (LocalPlayerController *)pController;
    // The camera has to go before the record, which holds the only pointer to it here.
    if (pThis->pCamera)
        CameraManager_DestroyCamera(pThis->pCamera);
    qnFREE(pThis);
}

void LocalPlayerController_Update(Player *pPlayer, void *pController)
{
    qnASSERT(pPlayer && pController);
    LocalPlayerController *pThis = (LocalPlayerController *)pController;
    const PlayerTuning *pTuning = Player_GetTuning();

    qnVector target;
    Player_GetRootPosition(pPlayer, &target);
    target.y += LOCALPLAYERCONTROLLER_CAMERA_TARGET_LIFT;
    // Before the machine first runs, the runner wishes the way it faces: a runner started facing
    // elsewhere than +z would otherwise turn there at its first jump or landing.
    if (pThis->state == PlayerState_Null && !pThis->bFlying)
    {
        LocalPlayerController_PlaceCameraBehind(pPlayer, pThis, &target);
        pThis->targetYaw = Player_GetYaw(pPlayer);
    }
    CameraManager_SetCameraTarget(pThis->pCamera, &target);

    if (pThis->pButtonSource)
    {
        pThis->pButtonSource(pThis->pButtonSourceData, &pThis->buttonsHeld, &pThis->buttonsPressed);
    }
    else
    {
        pThis->buttonsHeld = qnInput_GetButtons();
        pThis->buttonsPressed = qnInput_GetButtonsPressed();
    }
    // A held runner stands: its source is read all the same, so a recorded run keeps its frames.
    if (pThis->bHeld)
    {
        pThis->buttonsHeld = 0;
        pThis->buttonsPressed = 0;
    }
    CameraManager_SetSteering(pThis->pCamera, pThis->buttonsHeld & LOCALPLAYERCONTROLLER_DIRECTIONS);
    if (!pThis->bFlying)
        LocalPlayerController_RunStates(pPlayer, pThis);

    // The ground under the root, for the shadow; its normal is what the next frame's update reads.
    qnVector root;
    Player_GetRootPosition(pPlayer, &root);
    qnFixed groundHeight;
    if (LocalPlayerController_FindGround(pThis, &root, 0, LOCALPLAYERCONTROLLER_SHADOW_DEPTH, &groundHeight))
    {
        Player_SetGroundHeight(pPlayer, groundHeight);
        Player_SetNoGround(pPlayer, false);
    }
    else
    {
        Player_SetNoGround(pPlayer, true);
    }

    LocalPlayerController_FrameCamera(pPlayer, pThis);
    CameraManager_UpdateCamera(pThis->pCamera);

    if (pThis->buttonsPressed & pTuning->buttonFly)
    {
        pThis->bFlying = !pThis->bFlying;
        CameraManager_SetCameraState(pThis->pCamera, pThis->bFlying ? CameraState_Fly : CameraState_Chase);
        // Out of fly mode the runner is dropped where the free camera was.
        if (!pThis->bFlying)
            Player_SetPosition(pPlayer, CameraManager_GetCameraPosition(pThis->pCamera));
    }

    LocalPlayerController_PrintStateName(pThis);
}

void LocalPlayerController_PrintStateName(const LocalPlayerController *pController)
{
    qnASSERT(pController);
    // A runner whose camera never takes the view is not the one watched: its state is not shown.
    // Outlined in near black, it reads on the pale sky as on the street.
    qnFont *pFont = pController->pCamera->bLocked ? nullptr : Game_GetFont();
    if (pFont)
        qnFont_PrintOutlined(pFont, LOCALPLAYERCONTROLLER_NAME_X, LOCALPLAYERCONTROLLER_NAME_Y,
                             LOCALPLAYERCONTROLLER_NAME_LAYER, qnColour_Make(16, 16, 24, 255), "%s",
                             g_playerStates[pController->state].name);
}

// Operations: the machine

void LocalPlayerController_SetNextState(LocalPlayerController *pController, PlayerState state)
{
    // Null is refused as a target, so a runner that has left it never returns. Requesting the
    // current state is allowed and withdraws an earlier request of the same frame, since no
    // transition happens when both are equal.
    qnASSERT(pController && state > PlayerState_Null && state < PlayerState_Max);
    pController->nextState = state;
}

void LocalPlayerController_RunStates(Player *pPlayer, LocalPlayerController *pController)
{
    qnASSERT(pPlayer && pController);
    LocalPlayerController_GatherPotentialCollisionTriangles(pPlayer, pController);
    // A wall run that ran out of height or length is not begun again until the button is let go.
    if (!(pController->buttonsHeld & Player_GetTuning()->buttonWallRun))
        pController->bWallRunSpent = false;
    const PlayerStateDesc *pState = &g_playerStates[pController->state];
    if (pState->pUpdate)
        pState->pUpdate(pPlayer, pController);
    if (pController->nextState != pController->state)
    {
        if (pState->pExit)
            pState->pExit(pPlayer, pController);
        pController->previousState = pController->state;
        pController->state = pController->nextState;
        LocalPlayerController_PostTransition(pPlayer, pController);
        pState = &g_playerStates[pController->state];
        if (pState->pEnter)
            pState->pEnter(pPlayer, pController);
    }
    if (pState->pMove)
    {
        const qnFixed before = Player_GetPosition(pPlayer)->y;
        pState->pMove(pPlayer, pController);
        const qnFixed descent = before - Player_GetPosition(pPlayer)->y;
        pController->fallSpeed = descent > 0 ? descent : 0;
    }
    // A fall is measured from the top of the flight that ends it.
    const PlayerState state = pController->state;
    const qnFixed y = Player_GetPosition(pPlayer)->y;
    const bool bInAir = state == PlayerState_Drop || state == PlayerState_Jump || state == PlayerState_RunningJump ||
                        state == PlayerState_EdgeJump;
    if (!bInAir || y > pController->airTop)
        pController->airTop = y;
}

const char *LocalPlayerController_GetStateName(const LocalPlayerController *pController)
{
    qnASSERT(pController);
    return g_playerStates[pController->state].name;
}

// Operations: moving through the level

void LocalPlayerController_GatherPotentialCollisionTriangles(Player *pPlayer, LocalPlayerController *pController)
{
    qnASSERT(pPlayer && pController);
    const qnCollisionMesh *pMesh = LocalPlayerController_GetCollisionMesh();
    if (!pMesh)
        return;
    const qnVector &pos = *Player_GetPosition(pPlayer);
    const qnBBox &reach = Player_GetTuning()->potentialCollisionBBox;
    const qnBBox box = {qnVector_Add(pos, reach.max), qnVector_Add(pos, reach.min)};
    // The first 64 in the mesh's order, as a walk over all of them finds them.
    pController->numberOfPotentialCollisionTriangles = qnCollisionMesh_GatherTriangles(
        pMesh, &box, pController->pPotentialCollisionTriangles, LOCALPLAYERCONTROLLER_MAX_TRIANGLES);
    pController->pVerts = qnCollisionMesh_GetVerts(pMesh);
}

bool LocalPlayerController_FindGround(LocalPlayerController *pController, const qnVector *pPos, qnFixed up, qnFixed down,
                                      qnFixed *pGroundHeight)
{
    qnASSERT(pController && pPos);
    const qnVector top = {pPos->x, pPos->y + up, pPos->z};
    const qnVector bottom = {pPos->x, pPos->y - down, pPos->z};
    const qnCollisionTriangle *pBest = nullptr;
    qnFixed bestHeight = 0;
    for (uint32_t i = 0; i < pController->numberOfPotentialCollisionTriangles; ++i)
    {
        const qnCollisionTriangle *pTriangle = pController->pPotentialCollisionTriangles[i];
        const qnVector &n = pTriangle->normal;
        // Walls, ceilings and undersides have a normal that does not point up and can never be
        // ground. The second test asks whether the point lies over the triangle as seen from
        // above, so the plane test below needs only the height.
        if (n.y <= 0 || !qnCollision_IsOverTriangle(pPos->x, pPos->z, pTriangle, pController->pVerts))
            continue;
        const qnFixed d = qnVector_Dot(pController->pVerts[pTriangle->vertIndices[0]], n);
        // Signed distances of both ends of the segment from the triangle's plane. The plane is
        // crossed when the top is on or above it and the bottom on or below it; an end that just
        // touches counts.
        const qnFixed s0 = qnVector_Dot(top, n) - d;
        const qnFixed s1 = qnVector_Dot(bottom, n) - d;
        if (s0 < 0 || s1 > 0)
            continue;
        // Moves down from the top by the share s0 / (s0 - s1) of the segment. For a flat floor at
        // 1.0 and feet at 1.2 with up and down of 0.5, the top is 1.7, s0 is 0.7 and s1 is -0.3,
        // which gives 1.7 - 0.7 = 1.0. The divisor is about n.y times the segment's length, so up
        // + down must be more than zero.
        const qnFixed height = top.y - qnFixed_Mul(qnFixed_Mul(s0, top.y - bottom.y), qnMath_Reciprocal(s0 - s1));
        // The highest crossing wins, so a runner on a platform stands on it and not on the floor
        // beneath. Of two equal heights the first triangle is kept.
        if (!pBest || height > bestHeight)
        {
            pBest = pTriangle;
            bestHeight = height;
        }
    }
    if (pBest && pGroundHeight)
    {
        *pGroundHeight = bestHeight;
        pController->groundNormal = pBest->normal;
    }
    // A caller that passes no height gets a plain yes or no, and the stored ground normal is left
    // alone.
    return pBest != nullptr;
}

// The push of the runners the runner stands in, taken in parts of at most half its radius with the
// walls pushed out of after each but the last (which the caller's step does): pushed past a wall's
// face in one go, as two runners nearly in one another on a wall run are, the runner would stand
// behind it, where the wall no longer holds it. In the open the parts add up to the push exactly.
static void LocalPlayerController_PushAgainstPlayers(Player *pPlayer, LocalPlayerController *pController, qnVector *pPos)
{
    qnVector pushed = *pPos;
    if (!Player_MoveAgainstPlayers(pPlayer, &pushed))
        return;
    const int64_t pushX = (int64_t)pushed.x - pPos->x, pushZ = (int64_t)pushed.z - pPos->z;
    const qnFixed most = Player_GetTuning()->radius / 2;
    const qnVector across = {(qnFixed)pushX, 0, (qnFixed)pushZ};
    const qnFixed length = qnVector_Length(across);
    const int64_t parts = most > 0 && length > most ? length / most + 1 : 1;
    int64_t doneX = 0, doneZ = 0;
    for (int64_t part = 1; part <= parts; ++part)
    {
        const int64_t toX = pushX * part / parts, toZ = pushZ * part / parts;
        pPos->x += (qnFixed)(toX - doneX);
        pPos->z += (qnFixed)(toZ - doneZ);
        doneX = toX;
        doneZ = toZ;
        if (part < parts)
            LocalPlayerController_PushOutOfWalls(pPlayer, pController, pPos);
    }
}

void LocalPlayerController_MoveHorizontal(Player *pPlayer, LocalPlayerController *pController, int32_t numberOfSteps)
{
    qnASSERT(pPlayer && pController && numberOfSteps > 0);
    qnVector pos = *Player_GetPosition(pPlayer);
    for (int32_t i = 0; i < numberOfSteps; ++i)
    {
        pos.x += pController->velocity.x / numberOfSteps;
        pos.z += pController->velocity.z / numberOfSteps;
        LocalPlayerController_PushAgainstPlayers(pPlayer, pController, &pos);
        LocalPlayerController_PushOutOfWalls(pPlayer, pController, &pos);
    }
    Player_SetPosition(pPlayer, &pos);
}

qnFixed LocalPlayerController_GetFastestFall(int32_t numberOfSteps)
{
    qnASSERT(numberOfSteps > 0);
    // Ground crossed in a frame lies within the box's reach below the feet at the frame's start,
    // so it was gathered; and a step no longer than the step height ends within the probe's
    // reach above the ground it passed. A box without a bottom (its key missing) bounds nothing.
    const PlayerTuning *pTuning = Player_GetTuning();
    const qnFixed below = -pTuning->potentialCollisionBBox.min.y;
    const int64_t probed = (int64_t)pTuning->stepHeight * numberOfSteps;
    return (qnFixed)(below < probed ? below : probed);
}

void LocalPlayerController_MoveVertical(Player *pPlayer, LocalPlayerController *pController, int32_t numberOfSteps)
{
    qnASSERT(pPlayer && pController && numberOfSteps > 0);
    // A long fall would otherwise outrun the triangles gathered and step past the ground.
    const qnFixed fastest = LocalPlayerController_GetFastestFall(numberOfSteps);
    if (fastest > 0 && pController->velocity.y < -fastest)
        pController->velocity.y = -fastest;
    qnVector pos = *Player_GetPosition(pPlayer);
    const bool bFalling = pController->velocity.y <= 0;
    const qnFixed step = Player_GetTuning()->stepHeight;
    pController->bOnGround = false;
    for (int32_t i = 0; i < numberOfSteps && !pController->bOnGround; ++i)
    {
        pos.y += pController->velocity.y / numberOfSteps;
        LocalPlayerController_PushOutOfCeilingOrFloor(pPlayer, pController, &pos);
        // A falling runner looks for ground after every step and stops at the first that finds it.
        // Looking only once at the end lets a fast fall (a drop from a tower) step through a floor,
        // and lets a runner that comes over a roof's edge less than a step below it sink past the
        // roof into the block; the landing state snaps the runner up onto what was found.
        qnFixed groundHeight;
        if (bFalling)
            pController->bOnGround = LocalPlayerController_FindGround(pController, &pos, step, step, &groundHeight);
    }
    if (pController->bOnGround)
        pController->velocity.y = 0;
    Player_SetPosition(pPlayer, &pos);
}

// Puts the feet exactly on the ground, which LocalPlayerController_MoveVertical does not do. With
// a step height of 0.4, a floor 0.3 lower is followed down, while one 0.5 lower is out of reach:
// bOnGround becomes false and the height stays. The vertical velocity is not touched.
void LocalPlayerController_SnapToGround(Player *pPlayer, LocalPlayerController *pController)
{
    qnASSERT(pPlayer && pController);
    qnVector pos = *Player_GetPosition(pPlayer);
    const qnFixed step = Player_GetTuning()->stepHeight;
    qnFixed groundHeight;
    pController->bOnGround = LocalPlayerController_FindGround(pController, &pos, step, step, &groundHeight);
    if (pController->bOnGround)
        pos.y = groundHeight;
    Player_SetPosition(pPlayer, &pos);
}

bool LocalPlayerController_PushOutOfWalls(Player *pPlayer, LocalPlayerController *pController, qnVector *pPos)
{
    qnASSERT(pPlayer && pController && pPos);
    const PlayerTuning *pTuning = Player_GetTuning();
    // From a step above the feet to the top of the head: steps lower than that never block.
    const qnFixed halfHeight = (pTuning->height - pTuning->stepHeight) / 2;
    bool bContact = false;
    // The lift serves the tests only and is taken back after the loop, so the caller sees a change
    // in x and z alone.
    pPos->y += pTuning->stepHeight;
    for (uint32_t i = 0; i < pController->numberOfPotentialCollisionTriangles; ++i)
    {
        qnCollisionResult result;
        if (qnCollision_CylinderIntersectsTriangle(pPos, halfHeight, pTuning->radius,
                                                   pController->pPotentialCollisionTriangles[i], pController->pVerts,
                                                   &result))
        {
            // The vertical part of the push is dropped, so a leaning wall cannot lift the runner.
            // Each push moves the position at once and the next triangle is tested from there,
            // which lets the two walls of a corner both act in a single pass.
            pPos->x += qnFixed_Mul(result.normal.x, result.depth);
            pPos->z += qnFixed_Mul(result.normal.z, result.depth);
            bContact = true;
        }
    }
    pPos->y -= pTuning->stepHeight;
    return bContact;
}

bool LocalPlayerController_PushOutOfCeilingOrFloor(Player *pPlayer, LocalPlayerController *pController, qnVector *pPos)
{
    qnASSERT(pPlayer && pController && pPos);
    const PlayerTuning *pTuning = Player_GetTuning();
    // A sphere at the head while rising, at the feet otherwise.
    const qnFixed offset = pController->velocity.y > 0 ? pTuning->height - pTuning->radius : pTuning->radius;
    bool bContact = false;
    pPos->y += offset;
    for (uint32_t i = 0; i < pController->numberOfPotentialCollisionTriangles; ++i)
    {
        qnCollisionResult result;
        if (qnCollision_SphereIntersectsTriangle(pPos, pTuning->radius, pController->pPotentialCollisionTriangles[i],
                                                 pController->pVerts, &result))
        {
            *pPos = qnVector_Add(*pPos, qnVector_Scale(result.normal, result.depth));
            bContact = true;
        }
    }
    // The same offset is taken off again, which turns the pushed centre back into a position at
    // the feet. Unlike the wall test, the push acts on all three axes, so an edge can also shift
    // the runner sideways.
    pPos->y -= offset;
    return bContact;
}

bool LocalPlayerController_SphereTouches(const LocalPlayerController *pController, const qnVector *pCentre,
                                         qnFixed radius)
{
    qnASSERT(pController && pCentre);
    for (uint32_t i = 0; i < pController->numberOfPotentialCollisionTriangles; ++i)
    {
        qnCollisionResult result;
        if (qnCollision_SphereIntersectsTriangle(pCentre, radius, pController->pPotentialCollisionTriangles[i],
                                                 pController->pVerts, &result))
            return true;
    }
    return false;
}

// Operations: directions

qnFixed LocalPlayerController_GetWishYaw(const LocalPlayerController *pController)
{
    qnASSERT(pController && pController->pCamera);
    const qnFixed heading =
        pController->bOwnSteering ? pController->steeringYaw : CameraManager_GetSteeringYaw(pController->pCamera);
    return heading + s_wishOffsets[pController->buttonsHeld & LOCALPLAYERCONTROLLER_DIRECTIONS];
}

qnFixed LocalPlayerController_GetAngleDifference(qnFixed a, qnFixed b)
{
    // Yaws drift apart by whole turns (a runner's yaw runs to 720, a wish from -180): the
    // difference is taken within one turn first.
    int64_t d = (int64_t)a - b;
    // The sign is dropped before the remainder is taken, so the result does not depend on the
    // order of the two yaws.
    if (d < 0)
        d = -d;
    d %= LOCALPLAYERCONTROLLER_DEGREES_360;
    // More than half a turn is shorter the other way round: 350 and 10 differ by 340, which
    // becomes 20. For 700 and -170 the difference of 870 first loses two whole turns and leaves
    // 150, which is returned as it is.
    return (qnFixed)(d > PLAYERSTATES_DEGREES_180 ? LOCALPLAYERCONTROLLER_DEGREES_360 - d : d);
}
