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
};

bool CameraManager_Init(void);                                   // reads the settings; always true
void CameraManager_Shutdown(void);                               // nothing to release
Camera *CameraManager_CreateCamera(void);                        // flying, at the origin looking along +z; null without memory
void CameraManager_DestroyCamera(Camera *pCamera);
void CameraManager_SetCameraState(Camera *pCamera, int32_t state);
void CameraManager_SetCameraTarget(Camera *pCamera, const qnVector *pTarget);
void CameraManager_SetCameraPosition(Camera *pCamera, const qnVector *pPos);
const qnVector *CameraManager_GetCameraPosition(const Camera *pCamera);
qnFixed CameraManager_GetCameraYaw(const Camera *pCamera);       // heading of the view direction, degrees (+x is 90)
void CameraManager_UpdateCamera(Camera *pCamera);                // the state's behaviour, then the view unless locked
void CameraManager_SetStreakIntensity(qnFixed intensity);        // held to 0 .. 1.0: opacity of the speed streaks
qnFixed CameraManager_GetStreakIntensity(void);
const CameraSettings *CameraManager_GetSettings(void);           // as read at start-up
void CameraManager_Render(void);                                 // the speed streaks, fixed in the view, additive
