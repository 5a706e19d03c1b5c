// The race's cameras.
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
