#include "game/cameramanager.h"

#include "game/gameconfig.h"

// Module globals

static constexpr GameConfigRow s_cameraSettingsRows[] = {
    GAME_CONFIG_ROW("FLYCAM_TURNSPEED", Fixed, CameraSettings, flyCamTurnSpeed),
    GAME_CONFIG_ROW("FLYCAM_MOVESPEED", Fixed, CameraSettings, flyCamMoveSpeed),
    GAME_CONFIG_ROW("CAMERA_ANGLE", Fixed, CameraSettings, cameraAngle),
    GAME_CONFIG_ROW("CAMERA_DISTANCE", Fixed, CameraSettings, cameraDistance),
    GAME_CONFIG_ROW("CAMERA_ROTSPEED", Fixed, CameraSettings, cameraRotSpeed),
};
static_assert(GameConfig_FillsRecord(s_cameraSettingsRows, sizeof(CameraSettings)), "one row for every field");

const GameConfigTable g_cameraSettingsTable = GAME_CONFIG_TABLE(s_cameraSettingsRows, CameraSettings);
