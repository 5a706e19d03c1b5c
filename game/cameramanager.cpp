#include "game/cameramanager.h"

#include "game/gameconfig.h"
#include "game/racemanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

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
#define CAMERA_BODY_DROP (1 << 16)        // the middle of the body, below the target
#define CAMERA_MOVING_SQUARED 26          // (0.02 a frame)^2 in 16.16: the target counts as moving
#define CAMERA_RAISE_RATE 26214           // 0.4 of the way up to a raise a frame
#define CAMERA_RAISE_ANGLES {45 << 16, 70 << 16} // degrees tried, in turn, when collision leaves too little room

// How the camera stands for each framing (CameraFraming): the distance as a share of the
// configured one, the elevation (0: the configured), how far ahead of the target along the followed
// heading it looks, the follow's rate as a share of the configured one, whether it follows a target
// that stands still, and how far off straight behind it stands, away from a wall.
struct CameraFramingDesc
{
    qnFixed distanceScale;
    qnFixed angle;              // degrees
    qnFixed lookAhead;
    qnFixed rateScale;
    int32_t bFollowStill;
    qnFixed sideAngle;          // degrees
};

static constexpr CameraFramingDesc s_framings[CameraFraming_Max] = {
    {qnFIXED_ONE, 0, 0, qnFIXED_ONE, 0, 0},              // ground
    {72090, 5 << 16, 0, 2 << 16, 1, 0},                 // hang: 1.1 of the distance, 5 degrees up, twice as quick
    {88474, 35 << 16, 0, qnFIXED_ONE, 1, 0},             // beam: 1.35, 35 degrees up
    {qnFIXED_ONE, 15 << 16, 0, 98304, 1, 35 << 16},      // wall run: 15 degrees up, 1.5 times as quick, 35 off the wall
    {75366, 28 << 16, 98304, 32768, 0, 0},               // air: 1.15, 28 degrees up, 1.5 ahead, half as quick
};

// Records

struct CameraManager
{
    CameraSettings settings;
    qnFixed streakIntensity;                // 0 .. 1.0
    qnFixed streakOffset1, streakOffset2;   // scrolling u of the strips' two ends
    // Owned here and given back in CameraManager_Shutdown.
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
    GAME_CONFIG_ROW("CAMERA_COLLISION", Boolean, CameraSettings, bCollision),
    GAME_CONFIG_ROW("CAMERA_MARGIN", Fixed, CameraSettings, margin),
    GAME_CONFIG_ROW("CAMERA_MIN_DISTANCE", Fixed, CameraSettings, minDistance),
    GAME_CONFIG_ROW("CAMERA_EASE_OUT", Fixed, CameraSettings, easeOut),
    GAME_CONFIG_ROW("CAMERA_FOLLOW", Boolean, CameraSettings, bFollow),
    GAME_CONFIG_ROW("CAMERA_FOLLOW_RATE", Fixed, CameraSettings, followRate),
    GAME_CONFIG_ROW("CAMERA_FOLLOW_DELAY", Integer, CameraSettings, followDelay),
    GAME_CONFIG_ROW("CAMERA_FRAMING", Boolean, CameraSettings, bFraming),
};
// Stops the build when CameraSettings gains a field that no row fills, which would otherwise stay
// unset without notice.
static_assert(GameConfig_FillsRecord(s_cameraSettingsRows, sizeof(CameraSettings)), "one row for every field");

const GameConfigTable g_cameraSettingsTable = GAME_CONFIG_TABLE(s_cameraSettingsRows, CameraSettings);

// Internal functions

static qnFixed Camera_Radians(qnFixed degrees)
{
    // With the factor 1143, 90 degrees become 102870, or 1.5697, a little under the exact 1.5708.
    return qnFixed_Mul(degrees, qnMATH_DEGREES_TO_RADIANS);
}

// The word is read afresh at each update, so whoever sets pButtonsHeld must keep it alive as long
// as the camera uses it.
static uint32_t Camera_GetButtonsHeld(const Camera *pCamera)
{
    return pCamera->pButtonsHeld ? *pCamera->pButtonsHeld : qnInput_GetButtons();
}

// From where it stands, looking at lookAt, level: no roll.
static void Camera_Face(Camera *pCamera)
{
    qnMatrix &m = pCamera->matrix;
    const qnVector delta = qnVector_Sub(pCamera->lookAt, m.pos);
    m.at = qnVector_Normalise(delta);
    const qnVector right = {m.at.z, 0, -m.at.x};
    m.right = qnVector_Normalise(right);
    const qnVector up = qnVector_Cross(m.at, m.right);
    m.up = qnVector_Normalise(up);
}

// Placed anew or given a new behaviour: the chase starts from where the camera is, with nothing
// yet known of what stands in its way.
static void Camera_Restart(Camera *pCamera)
{
    pCamera->chasePos = pCamera->matrix.pos;
    pCamera->viewDistance = 0;
    pCamera->viewRaise = 0;
    pCamera->followTime = 0;
    pCamera->lastTarget = pCamera->target;
}

// Builds the orientation anew from the stored pitch and yaw, so rounding does not pile up in the
// matrix; the position alone is carried over. The chase update never writes those angles, so a
// camera switched to flying turns to its last flown direction.
static void Camera_UpdateFly(Camera *pCamera)
{
    const CameraSettings &settings = g_cameraManager.settings;
    const uint32_t held = Camera_GetButtonsHeld(pCamera);
    // Speeds are summed, so opposite keys held together cancel out.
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
    // Moves along the new axes, so a turn made in this frame already counts and a pitched camera
    // climbs or sinks as it goes forward. The old position must be read here, before the matrix is
    // overwritten.
    orientation.pos = qnVector_Add(qnVector_Add(pCamera->matrix.pos, qnVector_Scale(orientation.at, forward)),
                                   qnVector_Scale(orientation.right, sideways));
    pCamera->matrix = orientation;
}

// Radians from a to b the short way round, -pi .. pi.
static qnFixed Camera_RadiansBetween(qnFixed a, qnFixed b)
{
    qnFixed d = (b - a) % qnMATH_TWO_PI;
    if (d > qnMATH_PI)
        d -= qnMATH_TWO_PI;
    else if (d < -qnMATH_PI)
        d += qnMATH_TWO_PI;
    return d;
}

// How far along the way from the target (of that length) the camera may stand: a fan of five rays,
// to the end and to four points the margin round it, and the margin kept in front of the nearest hit.
static qnFixed Camera_ClearDistance(const qnCollisionMesh *pMesh, const qnVector &target, const qnVector &way,
                                    qnFixed length)
{
    const qnFixed margin = g_cameraManager.settings.margin;
    const qnVector end = qnVector_Add(target, way);
    qnVector side = {way.z, 0, -way.x};
    side = qnVector_Dot(side, side) > 0 ? qnVector_Scale(qnVector_Normalise(side), margin) : qnVector_Make(margin, 0, 0);
    const qnVector lift = {0, margin, 0};
    const qnVector ends[5] = {end, qnVector_Add(end, side), qnVector_Sub(end, side), qnVector_Add(end, lift),
                              qnVector_Sub(end, lift)};
    qnFixed nearest = qnFIXED_ONE;
    for (const qnVector &rayEnd : ends)
    {
        qnCollisionCast hit;
        if (qnCollisionMesh_CastSegment(pMesh, &target, &rayEnd, &hit) && hit.fraction < nearest)
            nearest = hit.fraction;
    }
    // And the body below the target: a view that clears the head over an edge can still lose the rest.
    const qnVector body = {target.x, target.y - CAMERA_BODY_DROP, target.z};
    qnCollisionCast hit;
    if (qnCollisionMesh_CastSegment(pMesh, &body, &end, &hit) && hit.fraction < nearest)
        nearest = hit.fraction;
    if (nearest == qnFIXED_ONE)
        return length;
    const qnFixed clear = qnFixed_Mul(length, nearest) - margin;
    return clear > 0 ? clear : 0;
}

// The way from the target, turned up to an elevation (degrees) if it is lower, its heading and
// length kept.
static qnVector Camera_Raise(const qnVector &way, qnFixed length, qnFixed elevation)
{
    const qnFixed angle = Camera_Radians(elevation);
    const qnFixed rise = qnFixed_Mul(qnMath_Sin(angle), length);
    const qnFixed across = qnMath_Sqrt(qnFixed_Mul(way.x, way.x) + qnFixed_Mul(way.z, way.z));
    if (elevation <= 0 || way.y >= rise || across <= 0)
        return way;
    const qnFixed scale = qnFixed_Mul(qnMath_Cos(angle), qnFixed_Mul(length, qnMath_Reciprocal(across)));
    return {qnFixed_Mul(way.x, scale), rise, qnFixed_Mul(way.z, scale)};
}

// Where the camera stands, wanting to stand at wanted, with the level's geometry in the way: in
// front of the first hit at once, back out by a share of the way a frame; and where that leaves it
// nearer than the least distance, rising by degrees to a higher way that has room.
static qnVector Camera_KeepInFront(Camera *pCamera, const qnVector &wanted)
{
    const CameraSettings &settings = g_cameraManager.settings;
    qnWorld *pWorld = RaceManager_GetWorld();
    const qnCollisionMesh *pMesh = pWorld ? qnWorld_GetCollisionMesh(pWorld) : nullptr;
    const qnVector &target = pCamera->target;
    const qnVector level = qnVector_Sub(wanted, target);
    const qnFixed length = qnVector_Length(level);
    if (!pMesh || length <= settings.margin)
        return wanted;

    // How high it would rise now: not at all while the wanted way has room.
    qnFixed rise = 0;
    qnFixed best = Camera_ClearDistance(pMesh, target, level, length);
    for (qnFixed elevation : CAMERA_RAISE_ANGLES)
    {
        if (best >= settings.minDistance)
            break;
        const qnFixed clear = Camera_ClearDistance(pMesh, target, Camera_Raise(level, length, elevation), length);
        if (clear > best)
        {
            best = clear;
            rise = elevation;
        }
    }
    // Up quickly, a body sinking out of sight below an edge is lost in a few frames; down as it eases out.
    const qnFixed rate = rise > pCamera->viewRaise ? CAMERA_RAISE_RATE : settings.easeOut;
    pCamera->viewRaise += qnFixed_Mul(rise - pCamera->viewRaise, rate);
    const qnVector way = Camera_Raise(level, length, pCamera->viewRaise);
    const qnFixed clear = pCamera->viewRaise > 0 ? Camera_ClearDistance(pMesh, target, way, length) : best;
    if (pCamera->viewDistance == 0 || clear < pCamera->viewDistance)
        pCamera->viewDistance = clear;
    else
        pCamera->viewDistance += qnFixed_Mul(clear - pCamera->viewDistance, settings.easeOut);
    return qnVector_Add(target, qnVector_Scale(way, qnFixed_Mul(pCamera->viewDistance, qnMath_Reciprocal(length))));
}

// Swings the offset from the target round behind the followed heading, once the target has moved
// long enough with no swing key held (or at once, for framings that follow a still target).
static void Camera_Follow(Camera *pCamera, const CameraFramingDesc &framing, bool bSwing, qnVector *pOffset)
{
    const CameraSettings &settings = g_cameraManager.settings;
    const qnVector moved = qnVector_Sub(pCamera->target, pCamera->lastTarget);
    const bool bMoving = qnFixed_Mul(moved.x, moved.x) + qnFixed_Mul(moved.z, moved.z) > CAMERA_MOVING_SQUARED;
    pCamera->lastTarget = pCamera->target;
    if (bSwing || !(bMoving || framing.bFollowStill))
    {
        pCamera->followTime = 0;
        return;
    }
    pCamera->followTime += qnENGINE_FRAME_TIME;
    if (pCamera->followTime < settings.followDelay)
        return;
    const qnFixed behind =
        Camera_Radians(pCamera->followYaw - pCamera->followSide * framing.sideAngle) + qnMATH_PI;
    const qnFixed gap = Camera_RadiansBetween(qnMath_Atan2Accurate(pOffset->x, pOffset->z), behind);
    qnMath_RotateVectorY(pOffset, qnFixed_Mul(gap, qnFixed_Mul(settings.followRate, framing.rateScale)), pOffset);
}

static void Camera_UpdateChase(Camera *pCamera)
{
    const CameraSettings &settings = g_cameraManager.settings;
    const uint32_t held = Camera_GetButtonsHeld(pCamera);
    // Held still while D is down, as first designed; the follow takes the place of that.
    if ((held & qnButton_4) && !settings.bFollow)
        return;

    const CameraFramingDesc &framing = s_framings[settings.bFraming ? pCamera->framing : CameraFraming_Ground];
    const qnFixed distance = qnFixed_Mul(settings.cameraDistance, framing.distanceScale);
    const qnFixed angle = framing.angle ? framing.angle : settings.cameraAngle;
    qnVector aim = pCamera->target;
    if (framing.lookAhead)
    {
        const qnVector ahead = {0, 0, framing.lookAhead};
        qnVector turned;
        qnMath_RotateVectorY(&ahead, Camera_Radians(pCamera->followYaw), &turned);
        aim = qnVector_Add(aim, turned);
    }
    pCamera->lookAt = qnVector_Add(qnVector_Scale(pCamera->lookAt, CAMERA_HALF), qnVector_Scale(aim, CAMERA_HALF));
    // With collision the chase goes on from where it would stand with nothing in the way.
    const qnVector from = settings.bCollision ? pCamera->chasePos : pCamera->matrix.pos;
    const qnVector d = qnVector_Sub(from, pCamera->target);
    const qnFixed squared = qnFixed_Mul(d.x, d.x) + qnFixed_Mul(d.z, d.z);
    const qnFixed h = qnMath_Reciprocal(qnMath_InvSqrt(squared));
    const qnFixed hd = qnFixed_Mul(h, CAMERA_HALF) + qnFixed_Mul(distance, CAMERA_HALF);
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
    if (settings.bFollow)
        Camera_Follow(pCamera, framing, bLeft || bRight, &offset);
    offset.y = qnFixed_Mul(d.y, CAMERA_HALF) +
               qnFixed_Mul(qnFixed_Mul(qnMath_Sin(Camera_Radians(angle)), hd), CAMERA_HALF);
    qnVector pos = qnVector_Add(pCamera->target, offset);
    pCamera->chasePos = pos;
    if (settings.bCollision)
        pos = Camera_KeepInFront(pCamera, pos);
    pCamera->matrix.pos = pos;

    Camera_Face(pCamera);
}

// Operations

bool CameraManager_Init(void)
{
    // Also drops the texture pointer, so a restart has to go through CameraManager_Shutdown first.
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
    // Lets CameraManager_Render load the texture again after a new start.
    g_cameraManager.bStreakTextureTried = 0;
}

// The caller owns the camera and returns it through CameraManager_DestroyCamera. Clearing it
// leaves it unlocked and reading the shared input.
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
    Camera_Restart(pCamera);
}

// Leaves lookAt alone: the chase update eases towards the new target, so the view does not jump.
void CameraManager_SetCameraTarget(Camera *pCamera, const qnVector *pTarget)
{
    qnASSERT(pCamera && pTarget);
    pCamera->target = *pTarget;
}

void CameraManager_SetCameraPosition(Camera *pCamera, const qnVector *pPos)
{
    qnASSERT(pCamera && pPos);
    pCamera->matrix.pos = *pPos;
    Camera_Restart(pCamera);
}

void CameraManager_LookAt(Camera *pCamera, const qnVector *pPoint)
{
    qnASSERT(pCamera && pPoint);
    pCamera->lookAt = *pPoint;
    Camera_Face(pCamera);
}

// Points into the camera: the value changes with later updates and is gone once the camera is
// destroyed.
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

qnFixed CameraManager_GetSteeringYaw(const Camera *pCamera)
{
    qnASSERT(pCamera);
    return g_cameraManager.settings.bFollow ? pCamera->steeringYaw : CameraManager_GetCameraYaw(pCamera);
}

void CameraManager_SetSteering(Camera *pCamera, uint32_t directions)
{
    qnASSERT(pCamera);
    // While the camera swings by itself, a held direction keeps the heading it was first held at:
    // else holding LEFT would chase the camera round in circles, and DOWN run at it for ever.
    // Swinging with the keys steers as it always did.
    const bool bSwing = (Camera_GetButtonsHeld(pCamera) & (qnButton_5 | qnButton_6)) != 0;
    if (!directions || directions != pCamera->steeringDirections || bSwing)
        pCamera->steeringYaw = CameraManager_GetCameraYaw(pCamera);
    pCamera->steeringDirections = directions;
}

void CameraManager_SetFollow(Camera *pCamera, qnFixed yaw, int32_t framing, int32_t side)
{
    qnASSERT(pCamera && framing >= 0 && framing < CameraFraming_Max);
    pCamera->followYaw = yaw;
    pCamera->framing = framing;
    pCamera->followSide = side;
}

void CameraManager_UpdateCamera(Camera *pCamera)
{
    qnASSERT(pCamera);
    if (pCamera->state == CameraState_Fly)
        Camera_UpdateFly(pCamera);
    else if (pCamera->state == CameraState_Chase)
        Camera_UpdateChase(pCamera);
    // A locked camera still moves and keeps its own matrix current. One in the null state stays
    // put but still sets the view.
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

// Expects one call per frame, as each call moves the scroll on, even when nothing is drawn.
void CameraManager_Render(void)
{
    // 0.5 gives 127 and 1.0 gives 255. The limits in CameraManager_SetStreakIntensity keep the
    // result within a byte.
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
        // Keeps the offset from growing without end: 68146 becomes 2610, the same place in a
        // repeating texture.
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
    // The left strip is the right one mirrored, which reverses its winding; with culling on, one
    // of the two would vanish.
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

    // Puts back fixed values, not the ones found on entry: later drawing gets depth test and
    // culling on and blending off. The blend function and modelling matrix stay as set here.
    qnGraphicsDevice_Enable(qnRenderState_DepthTest);
    qnGraphicsDevice_Enable(qnRenderState_CullFace);
    qnGraphicsDevice_Disable(qnRenderState_Blend);
}
