// The controller that lets the person at the keyboard drive a runner, and the
// movement state machine it runs.
//
// Each frame the controller aims its camera at the runner, samples the
// buttons, runs one step of the machine, tells the runner where the ground
// below it is (for the shadow), moves the camera and prints the state's name.
// The machine is data: g_playerStates holds one row per PlayerState, with up
// to four operations over (runner, controller): enter, exit, update (decide:
// read buttons and hot spots, request the next state) and move (act). A step
// gathers the level triangles near the runner, runs the current state's
// update, makes the one transition it asked for (exit, then enter) and runs
// the current state's move, so a transition takes effect in the frame it is
// asked for.
//
// - Conventions of the runner (game/player.h): 16.16 fixed point, positions at
//   the feet, yaws in degrees facing (sin, 0, cos), speeds and gravity per frame.
// - Held and pressed are the controller's button words compared with the
//   tuning's button masks; a direction is held when any cursor bit is. They
//   come from the input, or from the controller's own button source.
// - Every later test of a frame looks only at the triangles gathered in the
//   tuning's box around the runner, 64 at most: further triangles in the box
//   are not seen that frame.
// - A fall is held to the speed those triangles and the ground probes of the
//   vertical steps cover in a frame, so that it lands on what it crosses
//   however long it lasts; slower falls move as first designed.
// - The hot spot fields keep the last hot spot stored until another is; a
//   state reads them only when the transition into it stored them.
#pragma once

#include "game/player.h"

#define LOCALPLAYERCONTROLLER_MAX_TRIANGLES 64
#define PLAYERSTATE_NAME_LENGTH 24

struct Camera;
struct qnCollisionTriangle;

enum PlayerState : int32_t
{
    PlayerState_Null = 0,
    PlayerState_Idle,
    PlayerState_Run,
    PlayerState_HorzWallRun,
    PlayerState_VertWallRun,
    PlayerState_Balance,
    PlayerState_Slide,
    PlayerState_Drop,
    PlayerState_Jump,
    PlayerState_RunningJump,
    PlayerState_Land,
    PlayerState_EdgeJump,
    PlayerState_LandAndRoll,
    PlayerState_DropAndGrab,
    PlayerState_BlendToGrab,
    PlayerState_Grab,
    PlayerState_ClimbFromGrab,
    PlayerState_Climb,
    PlayerState_Vault,
    PlayerState_Max
};

// A controller's own source of buttons instead of the input (a recorded run): this frame's
// held word and the bits newly held.
typedef void (*LocalPlayerButtonSource)(void *pData, uint32_t *pHeld, uint32_t *pPressed);

struct LocalPlayerController
{
    PlayerState state;                      // current state
    PlayerState previousState;              // the state left by the last transition
    PlayerState nextState;                  // requested; a transition happens when it differs from state
    uint32_t buttonsHeld;                   // this frame
    uint32_t buttonsPressed;                // newly this frame
    int32_t bFlying;                        // debug fly mode: the machine does not run
    int32_t bOnGround;                      // the runner stood on ground after its last vertical test
    Camera *pCamera;                        // follows this runner; owned
    qnFixed speed;                          // ground speed (run, slide, balance, horizontal wall run)
    qnFixed targetYaw;                      // where the runner wants to face or move
    qnVector velocity;                      // displacement per frame used by the moves
    qnVector groundNormal;                  // of the last ground triangle found; (0, 1, 0) at creation
    qnVector grabPos;                       // on the ledge, beam or wall top a grab, climb or vault works from
    HotSpot *pWallRunHotSpot;               // the wall being run on
    HotSpot *pBalanceHotSpot;               // the beam being balanced on
    HotSpot *pEdgeJumpHotSpot;              // the target of the next edge jump
    HotSpot *pHotSpot;                      // the ledge, wall or obstacle of the next grab, climb or vault
    qnVector wallRunStart;                  // where the wall run began, for the limits of its departures
    int32_t bWallRunSpent;                  // a wall run ran out: the next needs the wall-run button held anew
    int32_t bBlocked;                       // the run's last move was stopped short by a wall (with MOVE_ANIMS)
    uint32_t numberOfPotentialCollisionTriangles;
    const qnVector *pVerts;                 // of the level's collision mesh
    const qnCollisionTriangle *pPotentialCollisionTriangles[LOCALPLAYERCONTROLLER_MAX_TRIANGLES];
    LocalPlayerButtonSource pButtonSource;  // where the buttons come from; null: the input
    void *pButtonSourceData;                // handed to it
    qnFixed fallSpeed;                      // how far the last move brought the runner down (0 when it rose)
    qnFixed airTop;                         // the highest the runner has been since it last stood, hung or ran
    int32_t bHardLanding;                   // the landing under way came down from higher than HARD_LANDING_HEIGHT
    int32_t bHeld;                          // set by a time trial (its count, its finish): no buttons reach the machine or the camera
    int32_t bOwnSteering;                   // set: held directions are taken from steeringYaw, not the camera
    qnFixed steeringYaw;                    // the heading a controller that steers itself gives (a route runner's)
};

// One row of the machine; any operation may be null.
struct PlayerStateDesc
{
    char name[PLAYERSTATE_NAME_LENGTH];
    void (*pEnter)(Player *pPlayer, LocalPlayerController *pController);
    void (*pExit)(Player *pPlayer, LocalPlayerController *pController);
    void (*pUpdate)(Player *pPlayer, LocalPlayerController *pController);
    void (*pMove)(Player *pPlayer, LocalPlayerController *pController);
};

// How the camera frames the runner in a state (with "CAMERA_FRAMING"): a CameraFraming, and
// whether the camera stands behind the wished yaw (the ledge faced, the beam's way) rather than
// the way the runner faces.
struct PlayerStateFraming
{
    int32_t framing;
    int32_t bTargetYaw;
};

extern const PlayerControllerClass g_localPlayerControllerClass; // the menus give it to slot 0
extern const PlayerStateDesc g_playerStates[PlayerState_Max];    // indexed by PlayerState
extern const PlayerStateFraming g_playerStateFramings[PlayerState_Max]; // indexed by PlayerState

// The controller class's operations
void *LocalPlayerController_Create(Player *pPlayer);                // the record and its camera; null without memory
void LocalPlayerController_Destroy(Player *pPlayer, void *pController);
void LocalPlayerController_Update(Player *pPlayer, void *pController); // one frame: camera target, buttons, machine, ground, camera, name
void LocalPlayerController_PrintStateName(const LocalPlayerController *pController); // at the top left, unless its camera is locked

// The machine
void LocalPlayerController_SetNextState(LocalPlayerController *pController, PlayerState state); // the last request of a frame counts
void LocalPlayerController_RunStates(Player *pPlayer, LocalPlayerController *pController);      // gather, update, transition (told as runner events), move
const char *LocalPlayerController_GetStateName(const LocalPlayerController *pController);       // of the current state

// Moving through the level, over the gathered triangles
void LocalPlayerController_GatherPotentialCollisionTriangles(Player *pPlayer, LocalPlayerController *pController);
bool LocalPlayerController_FindGround(LocalPlayerController *pController, const qnVector *pPos, qnFixed up, qnFixed down,
                                      qnFixed *pGroundHeight); // highest upward surface crossing the segment; a height also keeps its normal
void LocalPlayerController_MoveHorizontal(Player *pPlayer, LocalPlayerController *pController, int32_t numberOfSteps);
void LocalPlayerController_MoveVertical(Player *pPlayer, LocalPlayerController *pController, int32_t numberOfSteps); // a fall no faster than below
qnFixed LocalPlayerController_GetFastestFall(int32_t numberOfSteps); // a frame's fall the gathering and the probes of that many steps cover; 0: no bound
void LocalPlayerController_SnapToGround(Player *pPlayer, LocalPlayerController *pController); // within a step up or down
bool LocalPlayerController_PushOutOfWalls(Player *pPlayer, LocalPlayerController *pController, qnVector *pPos);
bool LocalPlayerController_PushOutOfCeilingOrFloor(Player *pPlayer, LocalPlayerController *pController, qnVector *pPos);
bool LocalPlayerController_SphereTouches(const LocalPlayerController *pController, const qnVector *pCentre,
                                         qnFixed radius);             // whether a sphere there touches a gathered triangle

// Directions
qnFixed LocalPlayerController_GetWishYaw(const LocalPlayerController *pController); // camera heading (or its own) plus the held directions
qnFixed LocalPlayerController_GetAngleDifference(qnFixed a, qnFixed b);              // unsigned, 0 to 180 degrees
