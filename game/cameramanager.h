// The race's cameras, and the speed streaks drawn over the view.
//
// A camera belongs to a local player controller, which gives it a target
// point every frame and chooses its behaviour: the chase camera follows the
// target at the configured distance and elevation and swings round it on two
// keys; the fly camera is a free debug camera steered from the keyboard. After
// its update a camera hands its matrix to the graphics device as the view.
//
// - Angles are 16.16 degrees, turned into radians by multiplying with 1143.
// - Keys are held buttons of the input (qnInput_GetButtons), or of the word a
//   controller with its own buttons points pButtonsHeld at: the fly camera
//   pitches on BUTTON3/BUTTON1, turns on BUTTON2/BUTTON4 and moves on the
//   cursor keys; the chase camera freezes while BUTTON4 is held and swings on
//   BUTTON5/BUTTON6 (both held: not at all).
// - The chase camera closes half the gap to its set distance every frame and
//   eases its height halfway towards the set elevation. Straight above or below
//   its target it takes up its distance along its last heading.
//
// Camera settings: read from the configuration through g_cameraSettingsTable
// when the camera manager starts, as 16.16 values; a missing key reads as 0
// (a chase camera at distance 0 closes in on its target).
//
// Beyond the first design, each behind a key that is off when missing:
// - Collision ("CAMERA_COLLISION"): the chase camera casts from its target to
//   where it would stand, along a fan of rays "CAMERA_MARGIN" round it, against
//   the level's collision mesh and stands that margin in front of the first
//   hit; it eases back out ("CAMERA_EASE_OUT" of the way a frame) when the way
//   clears, and closer than "CAMERA_MIN_DISTANCE" it rises instead.
// - Follow ("CAMERA_FOLLOW"): once the target has moved for
//   "CAMERA_FOLLOW_DELAY" ms with no swing key held, the camera swings round
//   behind the heading its controller gives ("CAMERA_FOLLOW_RATE" of the way a
//   frame); D no longer freezes it. Steering then takes the camera's heading
//   as it was when the directions held last changed (CameraManager_GetSteeringYaw),
//   so that a held direction keeps its meaning while the camera swings.
// - Framing ("CAMERA_FRAMING"): the controller says what its runner is doing
//   (CameraFraming) and the camera stands as a constant table says for it.
#pragma once

#include "qnengine/qntypes.h"

struct GameConfigTable;

struct CameraSettings
{
    qnFixed flyCamTurnSpeed;  // degrees per frame of fly camera pitch and yaw
    qnFixed flyCamMoveSpeed;  // units per frame of fly camera movement
    qnFixed cameraAngle;      // elevation of the chase camera above its target, degrees
    qnFixed cameraDistance;   // horizontal distance of the chase camera from its target
    qnFixed cameraRotSpeed;   // degrees per frame the chase camera swings round its target
    int32_t bCollision;       // "CAMERA_COLLISION": kept in front of level geometry
    qnFixed margin;           // "CAMERA_MARGIN": kept this far from geometry, and the fan's radius
    qnFixed minDistance;      // "CAMERA_MIN_DISTANCE": never closer to the target; rises instead
    qnFixed easeOut;          // "CAMERA_EASE_OUT": of the way back out covered a frame, 0 .. 1.0
    int32_t bFollow;          // "CAMERA_FOLLOW": swings round behind the runner's heading
    qnFixed followRate;       // "CAMERA_FOLLOW_RATE": of the way round covered a frame, 0 .. 1.0
    int32_t followDelay;      // "CAMERA_FOLLOW_DELAY": ms of moving before the follow starts
    int32_t bFraming;         // "CAMERA_FRAMING": stands as the runner's move asks
};

// What the followed runner is doing, for the framing; the table in cameramanager.cpp says how the
// camera stands for each.
enum CameraFraming : int32_t
{
    CameraFraming_Ground = 0, // running and standing: as configured
    CameraFraming_Hang,       // hanging, climbing from a hang, running up a wall: back from the wall, below the ledge
    CameraFraming_Beam,       // balancing: higher and further back, so that the drop reads
    CameraFraming_WallRun,    // along a wall: to the side away from it
    CameraFraming_Air,        // falling and jumping: higher, looking ahead to the landing
    CameraFraming_Max
};

extern const GameConfigTable g_cameraSettingsTable; // every camera key, in the configuration's order

enum CameraState : int32_t
{
    CameraState_Null = 0,     // stands still
    CameraState_Fly = 1,
    CameraState_Chase = 2,
    CameraState_Max = 3
};

struct Camera
{
    int32_t bLocked;          // set: the matrix is not handed to the graphics device
    int32_t state;            // CameraState
    qnFixed pitch;            // fly camera, degrees
    qnFixed yaw;              // fly camera, degrees
    qnVector target;          // the point followed, set every frame by the controller
    qnVector lookAt;          // the chase camera's smoothed target
    qnMatrix matrix;          // world matrix: right, up, at (the view direction), pos
    const uint32_t *pButtonsHeld; // the held word its keys are read from; null: the input's
    // Beyond the first design (see the keys above).
    qnVector chasePos;        // where the chase would stand with nothing in the way
    qnFixed viewDistance;     // from the target, along the way to chasePos, after collision; 0: not yet
    qnFixed viewRaise;        // degrees the way to chasePos is turned up to, to find room
    qnFixed followYaw;        // the heading to stand behind, degrees; given every frame by the controller
    int32_t followSide;       // +1 or -1: which side the framing's side angle goes; 0: none
    int32_t framing;          // CameraFraming
    int32_t followTime;       // ms the target has moved with no swing key held
    qnVector lastTarget;      // last frame's target
    qnFixed steeringYaw;      // the heading steering takes while the directions held stay the same
    uint32_t steeringDirections; // the directions held when it was taken
};

bool CameraManager_Init(void);                                   // reads the settings; always true
void CameraManager_Shutdown(void);                               // nothing to release
Camera *CameraManager_CreateCamera(void);                        // flying, at the origin looking along +z; null without memory
void CameraManager_DestroyCamera(Camera *pCamera);
void CameraManager_SetCameraState(Camera *pCamera, int32_t state);
void CameraManager_SetCameraTarget(Camera *pCamera, const qnVector *pTarget);
void CameraManager_SetCameraPosition(Camera *pCamera, const qnVector *pPos);
void CameraManager_LookAt(Camera *pCamera, const qnVector *pPoint);   // turns it to look at the point from where it stands, and chase it from there
const qnVector *CameraManager_GetCameraPosition(const Camera *pCamera);
qnFixed CameraManager_GetCameraYaw(const Camera *pCamera);       // heading of the view direction, 0 .. 360 of the runner's degrees (+x is 90.06)
qnFixed CameraManager_GetSteeringYaw(const Camera *pCamera);     // what held directions are relative to: the yaw, or with the follow the yaw they were first held at
void CameraManager_SetSteering(Camera *pCamera, uint32_t directions); // each frame before steering: the direction bits held now
void CameraManager_SetFollow(Camera *pCamera, qnFixed yaw, int32_t framing, int32_t side); // each frame before the update: the heading to stand behind and the framing
void CameraManager_UpdateCamera(Camera *pCamera);                // the state's behaviour, then the view unless locked
void CameraManager_SetStreakIntensity(qnFixed intensity);        // held to 0 .. 1.0: opacity of the speed streaks
qnFixed CameraManager_GetStreakIntensity(void);
const CameraSettings *CameraManager_GetSettings(void);           // as read at start-up
void CameraManager_Render(void);                                 // the speed streaks, fixed in the view, additive
