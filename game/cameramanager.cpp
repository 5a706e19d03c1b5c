#include "game/cameramanager.h"

#include "game/gameconfig.h"
#include "qnengine/qnassert.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qntexturemanager.h"

#include <cstring>
#include <initializer_list>

// Constants

#define CAMERA_HALF (qnFIXED_ONE / 2)
#define CAMERA_DEGREES_360 (360 << 16)
#define CAMERA_SINE_HALF_STEP 8           // radians, raw units: half of one entry of the sine table
#define CAMERA_STREAK_FOLDER "Sprites"
#define CAMERA_STREAK_TEXTURE "streak.dds"
#define CAMERA_STREAK_SCROLL 5242          // 0.08 of the texture per frame
#define CAMERA_STREAK_NEAR_X 13107         // 0.2: the strip's far end, near the middle of the view
#define CAMERA_STREAK_FAR_X 32768          // 0.5: its near end, at the edge
#define CAMERA_STREAK_HALF_HEIGHT 19660    // 0.3
#define CAMERA_STREAK_DEPTH (2 << 16)

// Records

struct CameraManager
{
    CameraSettings settings;
    qnFixed streakIntensity;                // 0 .. 1.0
    qnFixed streakOffset1, streakOffset2;   // scrolling u of the strips' two ends
    qnTextureInterface *pStreakTexture;     // loaded on first use, kept for the run
    int32_t bStreakTextureTried;            // a missing texture is reported once, not every frame
};

// Module globals

static CameraManager g_cameraManager;

static constexpr GameConfigRow s_cameraSettingsRows[] = {
    GAME_CONFIG_ROW("FLYCAM_TURNSPEED", Fixed, CameraSettings, flyCamTurnSpeed),
    GAME_CONFIG_ROW("FLYCAM_MOVESPEED", Fixed, CameraSettings, flyCamMoveSpeed),
    GAME_CONFIG_ROW("CAMERA_ANGLE", Fixed, CameraSettings, cameraAngle),
    GAME_CONFIG_ROW("CAMERA_DISTANCE", Fixed, CameraSettings, cameraDistance),
    GAME_CONFIG_ROW("CAMERA_ROTSPEED", Fixed, CameraSettings, cameraRotSpeed),
};
static_assert(GameConfig_FillsRecord(s_cameraSettingsRows, sizeof(CameraSettings)), "one row for every field");

const GameConfigTable g_cameraSettingsTable = GAME_CONFIG_TABLE(s_cameraSettingsRows, CameraSettings);

// Internal functions

static qnFixed Camera_Radians(qnFixed degrees)
{
    return qnFixed_Mul(degrees, qnMATH_DEGREES_TO_RADIANS);
}

static uint32_t Camera_GetButtonsHeld(const Camera *pCamera)
{
    return pCamera->pButtonsHeld ? *pCamera->pButtonsHeld : qnInput_GetButtons();
}

static void Camera_UpdateFly(Camera *pCamera)
{
    const CameraSettings &settings = g_cameraManager.settings;
    const uint32_t held = Camera_GetButtonsHeld(pCamera);
    qnFixed forward = 0, sideways = 0;
    if (held & qnButton_3)
        pCamera->pitch += settings.flyCamTurnSpeed;
    if (held & qnButton_1)
        pCamera->pitch -= settings.flyCamTurnSpeed;
    if (held & qnButton_2)
        pCamera->yaw -= settings.flyCamTurnSpeed;
    if (held & qnButton_4)
        pCamera->yaw += settings.flyCamTurnSpeed;
    if (held & qnButton_Up)
        forward += settings.flyCamMoveSpeed;
    if (held & qnButton_Down)
        forward -= settings.flyCamMoveSpeed;
    if (held & qnButton_Left)
        sideways -= settings.flyCamMoveSpeed;
    if (held & qnButton_Right)
        sideways += settings.flyCamMoveSpeed;

    // Yaw about the vertical, then pitch about the camera's own horizontal axis: never a roll.
    const qnVector vertical = {0, qnFIXED_ONE, 0};
    qnQuat rotation, pitched;
    qnMatrix yawed, orientation;
    qnMath_MakeAxisRotationQuat(&rotation, &vertical, Camera_Radians(pCamera->yaw));
    qnMath_QuatToMatrix(&rotation, &yawed);
    qnMath_RotateQuatAxis(&rotation, &yawed.right, Camera_Radians(pCamera->pitch), &pitched);
    qnMath_QuatToMatrix(&pitched, &orientation);
    orientation.pos = qnVector_Add(qnVector_Add(pCamera->matrix.pos, qnVector_Scale(orientation.at, forward)),
                                   qnVector_Scale(orientation.right, sideways));
    pCamera->matrix = orientation;
}

static void Camera_UpdateChase(Camera *pCamera)
{
    const CameraSettings &settings = g_cameraManager.settings;
    const uint32_t held = Camera_GetButtonsHeld(pCamera);
    // Held still while D is down.
    if (held & qnButton_4)
        return;

    pCamera->lookAt = qnVector_Add(qnVector_Scale(pCamera->lookAt, CAMERA_HALF), qnVector_Scale(pCamera->target, CAMERA_HALF));
    const qnVector d = qnVector_Sub(pCamera->matrix.pos, pCamera->target);
    const qnFixed squared = qnFixed_Mul(d.x, d.x) + qnFixed_Mul(d.z, d.z);
    const qnFixed h = qnMath_Reciprocal(qnMath_InvSqrt(squared));
    const qnFixed hd = qnFixed_Mul(h, CAMERA_HALF) + qnFixed_Mul(settings.cameraDistance, CAMERA_HALF);
    qnVector offset;
    if (squared > 0)
    {
        const qnFixed k = qnFixed_Mul(qnMath_Reciprocal(h), hd);
        offset = {qnFixed_Mul(d.x, k), 0, qnFixed_Mul(d.z, k)};
    }
    else
    {
        // Straight above or below the target there is no direction to keep the distance along:
        // the camera stays behind the target along its last heading.
        const qnFixed heading = qnMath_GetAngleY(&pCamera->matrix.at);
        offset = {-qnFixed_Mul(qnMath_Sin(heading), hd), 0, -qnFixed_Mul(qnMath_Cos(heading), hd)};
    }

    const bool bLeft = (held & qnButton_5) != 0, bRight = (held & qnButton_6) != 0;
    if (bLeft != bRight)
        qnMath_RotateVectorY(&offset, Camera_Radians(bLeft ? -settings.cameraRotSpeed : settings.cameraRotSpeed), &offset);
    offset.y = qnFixed_Mul(d.y, CAMERA_HALF) +
               qnFixed_Mul(qnFixed_Mul(qnMath_Sin(Camera_Radians(settings.cameraAngle)), hd), CAMERA_HALF);
    const qnVector pos = qnVector_Add(pCamera->target, offset);
    pCamera->matrix.pos = pos;

    const qnVector delta = qnVector_Sub(pCamera->lookAt, pos);
    qnMatrix &m = pCamera->matrix;
    m.at = qnVector_Normalise(delta);
    const qnVector right = {m.at.z, 0, -m.at.x};
    m.right = qnVector_Normalise(right);
    const qnVector up = qnVector_Cross(m.at, m.right);
    m.up = qnVector_Normalise(up);
}

// Operations

bool CameraManager_Init(void)
{
    std::memset(&g_cameraManager, 0, sizeof(g_cameraManager));
    g_cameraManager.streakOffset2 = qnFIXED_ONE;
    Game_ReadConfigTable(&g_cameraSettingsTable, &g_cameraManager.settings);
    return true;
}

void CameraManager_Shutdown(void)
{
    if (g_cameraManager.pStreakTexture)
        qnTexture_Release(g_cameraManager.pStreakTexture);
    g_cameraManager.pStreakTexture = nullptr;
    g_cameraManager.bStreakTextureTried = 0;
}

Camera *CameraManager_CreateCamera(void)
{
    Camera *pCamera = (Camera *)qnMALLOC(sizeof(Camera));
    if (!pCamera)
        return nullptr;
    std::memset(pCamera, 0, sizeof(*pCamera));
    pCamera->state = CameraState_Fly;
    qnMatrix_Identity(&pCamera->matrix);
    return pCamera;
}

void CameraManager_DestroyCamera(Camera *pCamera)
{
    qnASSERT(pCamera);
    qnFREE(pCamera);
}

void CameraManager_SetCameraState(Camera *pCamera, int32_t state)
{
    qnASSERT(pCamera && state >= CameraState_Null && state < CameraState_Max);
    pCamera->state = state;
}

void CameraManager_SetCameraTarget(Camera *pCamera, const qnVector *pTarget)
{
    qnASSERT(pCamera && pTarget);
    pCamera->target = *pTarget;
}

void CameraManager_SetCameraPosition(Camera *pCamera, const qnVector *pPos)
{
    qnASSERT(pCamera && pPos);
    pCamera->matrix.pos = *pPos;
}

const qnVector *CameraManager_GetCameraPosition(const Camera *pCamera)
{
    qnASSERT(pCamera);
    return &pCamera->matrix.pos;
}

qnFixed CameraManager_GetCameraYaw(const Camera *pCamera)
{
    qnASSERT(pCamera);
    // Steering follows this heading every frame, and the runner's heading feeds back into it through
    // the chase, so any error bends a straight run: the first-order arctangent (off by up to 3
    // degrees between the diagonals) turned every run toward the nearest diagonal. The radians are
    // turned into degrees as the inverse of the runner's facing (degrees times 1143, a truncated
    // pi/180, reduced by the sine's turn of 411774) rather than with 180/pi, whose mismatch would
    // turn every run too; hence a yaw from 0 to 360.26 for a whole turn.
    const qnVector &at = pCamera->matrix.at;
    int64_t radians = qnMath_Atan2Accurate(at.x, at.z);
    if (radians < 0)
        radians += qnMATH_TWO_PI;
    // The facing's sine is the table entry at or below its angle (steps of 16 units): half a step
    // more makes it the entry nearest the view's heading, where always the one below would turn
    // every run a little clockwise.
    radians += CAMERA_SINE_HALF_STEP;
    const qnFixed yaw = (qnFixed)((radians * qnFIXED_ONE + qnMATH_DEGREES_TO_RADIANS / 2) / qnMATH_DEGREES_TO_RADIANS);
    // A runner brings a yaw of a full turn or more back by 360, a quarter of a degree away from the
    // direction meant: the sliver just short of a full turn, which no yaw of a runner faces, is +z.
    return yaw >= CAMERA_DEGREES_360 ? 0 : yaw;
}

void CameraManager_UpdateCamera(Camera *pCamera)
{
    qnASSERT(pCamera);
    if (pCamera->state == CameraState_Fly)
        Camera_UpdateFly(pCamera);
    else if (pCamera->state == CameraState_Chase)
        Camera_UpdateChase(pCamera);
    if (!pCamera->bLocked)
        qnGraphicsDevice_SetCameraMatrix(&pCamera->matrix);
}

void CameraManager_SetStreakIntensity(qnFixed intensity)
{
    g_cameraManager.streakIntensity = intensity < 0 ? 0 : intensity > qnFIXED_ONE ? qnFIXED_ONE : intensity;
}

qnFixed CameraManager_GetStreakIntensity(void)
{
    return g_cameraManager.streakIntensity;
}

const CameraSettings *CameraManager_GetSettings(void)
{
    return &g_cameraManager.settings;
}

void CameraManager_Render(void)
{
    const uint8_t alpha = (uint8_t)(qnFixed_Mul(g_cameraManager.streakIntensity, 255 << 16) >> 16);
    if (!g_cameraManager.bStreakTextureTried)
    {
        g_cameraManager.bStreakTextureTried = 1;
        qnTextureManager_PushTextureFilePath(CAMERA_STREAK_FOLDER);
        g_cameraManager.pStreakTexture = qnTextureManager_Load(CAMERA_STREAK_TEXTURE);
        qnTextureManager_PopTextureFilePath();
    }
    for (qnFixed *pOffset : {&g_cameraManager.streakOffset1, &g_cameraManager.streakOffset2})
    {
        *pOffset += CAMERA_STREAK_SCROLL;
        if (*pOffset > qnFIXED_ONE)
            *pOffset -= qnFIXED_ONE;
    }
    // Without its texture a streak would be a plain white strip. At no opacity the additive
    // strips add nothing: drawing them would shade a third of the picture for no change.
    if (!g_cameraManager.pStreakTexture || alpha == 0)
        return;

    qnTexture_Bind(g_cameraManager.pStreakTexture);
    qnGraphicsDevice_Enable(qnRenderState_Blend);
    qnGraphicsDevice_SetBlendFunc(qnBlendFactor_SrcAlpha, qnBlendFactor_One);
    qnGraphicsDevice_Disable(qnRenderState_CullFace);
    qnGraphicsDevice_Disable(qnRenderState_DepthTest);
    // Fixed in the view: the strips are given in camera space.
    qnGraphicsDevice_SetModellingMatrix(qnGraphicsDevice_GetCameraMatrix());

    // Each strip fades out towards its far end, near the middle of the view.
    const qnFixed u1 = g_cameraManager.streakOffset1, u2 = g_cameraManager.streakOffset2;
    qnVector verts[4] = {{CAMERA_STREAK_NEAR_X, CAMERA_STREAK_HALF_HEIGHT, CAMERA_STREAK_DEPTH},
                         {CAMERA_STREAK_FAR_X, CAMERA_STREAK_HALF_HEIGHT, 0},
                         {CAMERA_STREAK_NEAR_X, -CAMERA_STREAK_HALF_HEIGHT, CAMERA_STREAK_DEPTH},
                         {CAMERA_STREAK_FAR_X, -CAMERA_STREAK_HALF_HEIGHT, 0}};
    const qnColour vertColours[4] = {{255, 255, 255, 0}, {255, 255, 255, alpha}, {255, 255, 255, 0}, {255, 255, 255, alpha}};
    const qnTextureCoord textureCoords[4] = {{u1, qnFIXED_ONE}, {u2, qnFIXED_ONE}, {u1, 0}, {u2, 0}};
    static const uint16_t vertIndices[4] = {0, 1, 2, 3};
    qnGraphicsDevice_DrawPrimitives(verts, vertColours, textureCoords, vertIndices, 4, qnPrimitiveType_TriangleStrip);
    // The left side.
    for (qnVector &v : verts)
        v.x = -v.x;
    qnGraphicsDevice_DrawPrimitives(verts, vertColours, textureCoords, vertIndices, 4, qnPrimitiveType_TriangleStrip);

    qnGraphicsDevice_Enable(qnRenderState_DepthTest);
    qnGraphicsDevice_Enable(qnRenderState_CullFace);
    qnGraphicsDevice_Disable(qnRenderState_Blend);
}
