#include "game/player.h"

#include "game/collisionmanager.h"
#include "game/gameconfig.h"
#include "game/hotspotmanager.h"
#include "game/racemanager.h"
#include "game/runnerevents.h"
#include "game/trickmul.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qnassert.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Constants

#define PLAYER_FOLDER "characters"
#define PLAYER_TEXTURE_FOLDER "characters\\textures"
#define PLAYER_SHADOW_FOLDER "Sprites"
#define PLAYER_SHADOW_TEXTURE "Shadow.dds"
#define PLAYER_SHADOW_ALPHA 75
#define PLAYER_SHADOW_LIFT 327               // raw 16.16 units, about 0.005 above the ground
#define PLAYER_SHADOW_HEIGHT (2 << 16)       // a root this high above the ground or higher casts none
#define PLAYER_GHOST_ALPHA 128
#define PLAYER_UPPER_BODY_BONE 2             // the upper layer: this bone, its following siblings, their descendants
#define PLAYER_DEGREES_180 (180 << 16)
#define PLAYER_FAILURE_LENGTH 256

// Records

struct PlayerModule
{
    PlayerTuning tuning;
    bool bTuningUnread;   // until the first runner of the run is made
    char failure[PLAYER_FAILURE_LENGTH];  // why the last Player_Create failed
};

// A kind of chunk a character's file is read for, named for messages.
struct PlayerPartKind
{
    uint32_t type;
    const char *pName;        // "skin"
    const char *pWithArticle; // "a skin"
};

// One of the character's files, for messages: whose it is and what it is to the runner.
struct PlayerPart
{
    const char *pCharacter;   // the character's name
    char role[48];            // "skin", "Run animation"
    const char *pFileName;    // as the character table names it
    PlayerPartKind kind;
};

// One animation layer's fields, so that both layers share their code.
struct PlayerLayer
{
    // The layer's current pose, which is also where a blend is written. The blend hierarchy beside
    // it keeps the frozen pose of the animation before.
    qnAnimHierarchy *pAnimHierarchy;
    qnAnimHierarchy *pBlendAnimHierarchy;
    // These three point at the runner's own fields, so a change made through the layer lasts. The
    // speed and looping flag below are copies, so a layer is built afresh for each call and not
    // kept.
    int32_t *pAnim;
    int32_t *pBlendTime;
    int32_t *pBlendDuration;
    qnFixed speed;
    bool bLooping;
};

// Module globals

// The action buttons, then the values, in the configuration's order, each value with the range
// it is safe in (README's runner tuning says why each is where it is), then the departures.
static constexpr GameConfigRow s_playerTuningRows[] = {
    GAME_CONFIG_ROW("BUTTON_JUMP", Buttons, PlayerTuning, buttonJump),
    GAME_CONFIG_ROW("BUTTON_FLY", Buttons, PlayerTuning, buttonFly),
    GAME_CONFIG_ROW("BUTTON_SPRINT", Buttons, PlayerTuning, buttonSprint),
    GAME_CONFIG_ROW("BUTTON_WALLRUN", Buttons, PlayerTuning, buttonWallRun),
    GAME_CONFIG_ROW("BUTTON_GRAB", Buttons, PlayerTuning, buttonGrab),
    GAME_CONFIG_ROW("BUTTON_CLIMBFROMGRAB", Buttons, PlayerTuning, buttonClimbFromGrab),
    GAME_CONFIG_ROW("BUTTON_DROPFROMGRAB", Buttons, PlayerTuning, buttonDropFromGrab),
    GAME_CONFIG_RANGED_ROW("RUN_SPEED", Fixed, PlayerTuning, runSpeed, 0.05, 0.5),
    GAME_CONFIG_RANGED_ROW("SPRINT_SPEED", Fixed, PlayerTuning, sprintSpeed, 0.05, 0.5),
    GAME_CONFIG_RANGED_ROW("HORZWALLRUN_SPEED", Fixed, PlayerTuning, horzWallRunSpeed, 0.1, 0.4),
    GAME_CONFIG_RANGED_ROW("VERTWALLRUN_SPEED", Fixed, PlayerTuning, vertWallRunSpeed, 0.05, 0.25),
    GAME_CONFIG_RANGED_ROW("VERTWALLRUN_BOOST", Fixed, PlayerTuning, vertWallRunBoost, 0.1, 0.3),
    GAME_CONFIG_RANGED_ROW("BALANCE_SPEED", Fixed, PlayerTuning, balanceSpeed, 0.02, 0.15),
    GAME_CONFIG_RANGED_ROW("SLIDE_SPEED", Fixed, PlayerTuning, slideSpeed, 0.1, 0.4),
    GAME_CONFIG_RANGED_ROW("ACCEL_BLEND", Fixed, PlayerTuning, accelBlend, 0.02, 1.0),
    GAME_CONFIG_RANGED_ROW("DECEL_BLEND", Fixed, PlayerTuning, decelBlend, 0.02, 1.0),
    GAME_CONFIG_RANGED_ROW("TURN_BLEND", Fixed, PlayerTuning, turnBlend, 0.02, 1.0),
    GAME_CONFIG_RANGED_ROW("RUN_TURN_BLEND", Fixed, PlayerTuning, runTurnBlend, 0.02, 1.0),
    GAME_CONFIG_RANGED_ROW("SPRINT_TURN_BLEND", Fixed, PlayerTuning, sprintTurnBlend, 0.02, 1.0),
    GAME_CONFIG_RANGED_ROW("GRAVITY", Fixed, PlayerTuning, gravity, 0.01, 0.05),
    GAME_CONFIG_RANGED_ROW("EDGEJUMP_GRAVITY", Fixed, PlayerTuning, edgeJumpGravity, 0.008, 0.04),
    GAME_CONFIG_RANGED_ROW("HEIGHT", Fixed, PlayerTuning, height, 1.5, 2.0),
    GAME_CONFIG_RANGED_ROW("RADIUS", Fixed, PlayerTuning, radius, 0.2, 0.4),
    GAME_CONFIG_RANGED_ROW("STEP_HEIGHT", Fixed, PlayerTuning, stepHeight, 0.2, 0.6),
    GAME_CONFIG_RANGED_ROW("STANDINGJUMP_HEIGHT", Fixed, PlayerTuning, standingJumpHeight, 0.3, 1.5),
    GAME_CONFIG_RANGED_ROW("RUNNINGJUMP_HEIGHT", Fixed, PlayerTuning, runningJumpHeight, 0.8, 2.0),
    GAME_CONFIG_RANGED_ROW("RUNNINGJUMP_DISTANCE", Fixed, PlayerTuning, runningJumpDistance, 6.3, 9.0),
    GAME_CONFIG_RANGED_ROW("EDGEJUMP_RATIO", Fixed, PlayerTuning, edgeJumpRatio, 0.3, 0.6),
    GAME_CONFIG_RANGED_ROW("POTENTIALCOLLISION_BBOX_MIN_X", Fixed, PlayerTuning,
                           potentialCollisionBBox.min.x, -4.0, -1.0),
    GAME_CONFIG_RANGED_ROW("POTENTIALCOLLISION_BBOX_MIN_Y", Fixed, PlayerTuning,
                           potentialCollisionBBox.min.y, -3.0, -1.0),
    GAME_CONFIG_RANGED_ROW("POTENTIALCOLLISION_BBOX_MIN_Z", Fixed, PlayerTuning,
                           potentialCollisionBBox.min.z, -4.0, -1.0),
    GAME_CONFIG_RANGED_ROW("POTENTIALCOLLISION_BBOX_MAX_X", Fixed, PlayerTuning,
                           potentialCollisionBBox.max.x, 1.0, 4.0),
    GAME_CONFIG_RANGED_ROW("POTENTIALCOLLISION_BBOX_MAX_Y", Fixed, PlayerTuning,
                           potentialCollisionBBox.max.y, 2.0, 4.0),
    GAME_CONFIG_RANGED_ROW("POTENTIALCOLLISION_BBOX_MAX_Z", Fixed, PlayerTuning,
                           potentialCollisionBBox.max.z, 1.0, 4.0),
    GAME_CONFIG_RANGED_ROW("WALLRUN_BBOX_MIN_X", Fixed, PlayerTuning, wallRunBBox.min.x, -1.5, -0.5),
    GAME_CONFIG_RANGED_ROW("WALLRUN_BBOX_MIN_Y", Fixed, PlayerTuning, wallRunBBox.min.y, 0.0, 1.0),
    GAME_CONFIG_RANGED_ROW("WALLRUN_BBOX_MIN_Z", Fixed, PlayerTuning, wallRunBBox.min.z, -1.0, 0.0),
    GAME_CONFIG_RANGED_ROW("WALLRUN_BBOX_MAX_X", Fixed, PlayerTuning, wallRunBBox.max.x, 0.5, 1.5),
    GAME_CONFIG_RANGED_ROW("WALLRUN_BBOX_MAX_Y", Fixed, PlayerTuning, wallRunBBox.max.y, 1.0, 2.5),
    GAME_CONFIG_RANGED_ROW("WALLRUN_BBOX_MAX_Z", Fixed, PlayerTuning, wallRunBBox.max.z, 0.5, 1.5),
    GAME_CONFIG_RANGED_ROW("BALANCE_BBOX_MIN_X", Fixed, PlayerTuning, balanceBBox.min.x, -1.0, -0.1),
    GAME_CONFIG_RANGED_ROW("BALANCE_BBOX_MIN_Y", Fixed, PlayerTuning, balanceBBox.min.y, -1.0, 0.0),
    GAME_CONFIG_RANGED_ROW("BALANCE_BBOX_MIN_Z", Fixed, PlayerTuning, balanceBBox.min.z, -1.0, 0.0),
    GAME_CONFIG_RANGED_ROW("BALANCE_BBOX_MAX_X", Fixed, PlayerTuning, balanceBBox.max.x, 0.1, 1.0),
    GAME_CONFIG_RANGED_ROW("BALANCE_BBOX_MAX_Y", Fixed, PlayerTuning, balanceBBox.max.y, 0.0, 1.0),
    GAME_CONFIG_RANGED_ROW("BALANCE_BBOX_MAX_Z", Fixed, PlayerTuning, balanceBBox.max.z, 0.3, 1.0),
    GAME_CONFIG_RANGED_ROW("GRAB_BBOX_MIN_X", Fixed, PlayerTuning, grabBBox.min.x, -1.0, -0.1),
    GAME_CONFIG_RANGED_ROW("GRAB_BBOX_MIN_Y", Fixed, PlayerTuning, grabBBox.min.y, 0.5, 1.75),
    GAME_CONFIG_RANGED_ROW("GRAB_BBOX_MIN_Z", Fixed, PlayerTuning, grabBBox.min.z, -0.5, 0.35),
    GAME_CONFIG_RANGED_ROW("GRAB_BBOX_MAX_X", Fixed, PlayerTuning, grabBBox.max.x, 0.1, 1.0),
    GAME_CONFIG_RANGED_ROW("GRAB_BBOX_MAX_Y", Fixed, PlayerTuning, grabBBox.max.y, 2.25, 3.0),
    GAME_CONFIG_RANGED_ROW("GRAB_BBOX_MAX_Z", Fixed, PlayerTuning, grabBBox.max.z, 0.35, 1.5),
    GAME_CONFIG_RANGED_ROW("CLIMB_BBOX_MIN_X", Fixed, PlayerTuning, climbBBox.min.x, -1.0, -0.1),
    GAME_CONFIG_RANGED_ROW("CLIMB_BBOX_MIN_Y", Fixed, PlayerTuning, climbBBox.min.y, 0.0, 0.5),
    GAME_CONFIG_RANGED_ROW("CLIMB_BBOX_MIN_Z", Fixed, PlayerTuning, climbBBox.min.z, -0.5, 0.5),
    GAME_CONFIG_RANGED_ROW("CLIMB_BBOX_MAX_X", Fixed, PlayerTuning, climbBBox.max.x, 0.1, 1.0),
    GAME_CONFIG_RANGED_ROW("CLIMB_BBOX_MAX_Y", Fixed, PlayerTuning, climbBBox.max.y, 1.5, 2.5),
    GAME_CONFIG_RANGED_ROW("CLIMB_BBOX_MAX_Z", Fixed, PlayerTuning, climbBBox.max.z, 0.6, 1.5),
    GAME_CONFIG_RANGED_ROW("VAULT_BBOX_MIN_X", Fixed, PlayerTuning, vaultBBox.min.x, -1.0, -0.1),
    GAME_CONFIG_RANGED_ROW("VAULT_BBOX_MIN_Y", Fixed, PlayerTuning, vaultBBox.min.y, 0.0, 0.3),
    GAME_CONFIG_RANGED_ROW("VAULT_BBOX_MIN_Z", Fixed, PlayerTuning, vaultBBox.min.z, -0.5, 0.5),
    GAME_CONFIG_RANGED_ROW("VAULT_BBOX_MAX_X", Fixed, PlayerTuning, vaultBBox.max.x, 0.1, 1.0),
    GAME_CONFIG_RANGED_ROW("VAULT_BBOX_MAX_Y", Fixed, PlayerTuning, vaultBBox.max.y, 1.1, 2.0),
    GAME_CONFIG_RANGED_ROW("VAULT_BBOX_MAX_Z", Fixed, PlayerTuning, vaultBBox.max.z, 0.6, 1.5),
    GAME_CONFIG_RANGED_ROW("GRAB_OFFSET_X", Fixed, PlayerTuning, grabOffset.x, -0.5, 0.5),
    GAME_CONFIG_RANGED_ROW("GRAB_OFFSET_Y", Fixed, PlayerTuning, grabOffset.y, -2.5, 0.5),
    GAME_CONFIG_RANGED_ROW("GRAB_OFFSET_Z", Fixed, PlayerTuning, grabOffset.z, -1.0, 1.0),
    GAME_CONFIG_RANGED_ROW("DROPANDGRAB_OFFSET_X", Fixed, PlayerTuning, dropAndGrabOffset.x, -0.5, 0.5),
    GAME_CONFIG_RANGED_ROW("DROPANDGRAB_OFFSET_Y", Fixed, PlayerTuning, dropAndGrabOffset.y, -2.5, 0.5),
    GAME_CONFIG_RANGED_ROW("DROPANDGRAB_OFFSET_Z", Fixed, PlayerTuning, dropAndGrabOffset.z, -1.0, 1.0),
    GAME_CONFIG_RANGED_ROW("CLIMBFROMGRAB_OFFSET_X", Fixed, PlayerTuning, climbFromGrabOffset.x, -0.5, 0.5),
    GAME_CONFIG_RANGED_ROW("CLIMBFROMGRAB_OFFSET_Y", Fixed, PlayerTuning, climbFromGrabOffset.y, -2.5, 0.5),
    GAME_CONFIG_RANGED_ROW("CLIMBFROMGRAB_OFFSET_Z", Fixed, PlayerTuning, climbFromGrabOffset.z, -1.0, 1.0),
    GAME_CONFIG_RANGED_ROW("CLIMB_OFFSET_X", Fixed, PlayerTuning, climbOffset.x, -0.5, 0.5),
    GAME_CONFIG_RANGED_ROW("CLIMB_OFFSET_Y", Fixed, PlayerTuning, climbOffset.y, -2.5, 0.5),
    GAME_CONFIG_RANGED_ROW("CLIMB_OFFSET_Z", Fixed, PlayerTuning, climbOffset.z, -1.0, 1.0),
    GAME_CONFIG_RANGED_ROW("VAULT_OFFSET_X", Fixed, PlayerTuning, vaultOffset.x, -0.5, 0.5),
    GAME_CONFIG_RANGED_ROW("VAULT_OFFSET_Y", Fixed, PlayerTuning, vaultOffset.y, -2.5, 0.5),
    GAME_CONFIG_RANGED_ROW("VAULT_OFFSET_Z", Fixed, PlayerTuning, vaultOffset.z, -1.0, 1.0),
    GAME_CONFIG_RANGED_ROW("VERTWALLRUN_OFFSET_X", Fixed, PlayerTuning, vertWallRunOffset.x, -0.3, 0.3),
    GAME_CONFIG_RANGED_ROW("VERTWALLRUN_OFFSET_Y", Fixed, PlayerTuning, vertWallRunOffset.y, -0.3, 0.3),
    GAME_CONFIG_RANGED_ROW("VERTWALLRUN_OFFSET_Z", Fixed, PlayerTuning, vertWallRunOffset.z, -0.3, 0.3),
    GAME_CONFIG_RANGED_ROW("SLIDE_OFFSET_X", Fixed, PlayerTuning, slideOffset.x, -0.3, 0.3),
    GAME_CONFIG_RANGED_ROW("SLIDE_OFFSET_Y", Fixed, PlayerTuning, slideOffset.y, -0.3, 0.3),
    GAME_CONFIG_RANGED_ROW("SLIDE_OFFSET_Z", Fixed, PlayerTuning, slideOffset.z, -0.3, 0.3),
    GAME_CONFIG_RANGED_ROW("HORZWALLRUN_HEIGHT", Fixed, PlayerTuning, horzWallRunHeight, 0.0, 0.5),
    GAME_CONFIG_RANGED_ROW("HORZWALLRUN_OFFSET", Fixed, PlayerTuning, horzWallRunOffset, 0.0, 0.3),
    GAME_CONFIG_RANGED_ROW("MIN_GROUNDPLANE_Y", Fixed, PlayerTuning, minGroundPlaneY, 0.6, 0.9),
    GAME_CONFIG_ROW("MOVE_FLOW", Boolean, PlayerTuning, bMoveFlow),
    GAME_CONFIG_ROW("MOVE_ANIMS", Boolean, PlayerTuning, bMoveAnims),
    GAME_CONFIG_RANGED_ROW("WALLRUN_VERT_HEIGHT", Fixed, PlayerTuning, wallRunVertHeight, 1.0, 30.0),
    GAME_CONFIG_RANGED_ROW("WALLRUN_HORZ_HEIGHT", Fixed, PlayerTuning, wallRunHorzHeight, 0.0, 2.0),
    GAME_CONFIG_RANGED_ROW("WALLRUN_HORZ_LENGTH", Fixed, PlayerTuning, wallRunHorzLength, 1.0, 30.0),
    GAME_CONFIG_RANGED_ROW("WALLRUN_VERT_ANGLE", Fixed, PlayerTuning, wallRunVertAngle, 10.0, 80.0),
    GAME_CONFIG_RANGED_ROW("BALANCE_ANGLE", Fixed, PlayerTuning, balanceAngle, 5.0, 90.0),
    GAME_CONFIG_RANGED_ROW("HARD_LANDING_HEIGHT", Fixed, PlayerTuning, hardLandingHeight, 2.0, 100.0),
};
static_assert(GameConfig_FillsRecord(s_playerTuningRows, sizeof(PlayerTuning)), "one row for every field");
static_assert(GameConfig_RangesAreSound(s_playerTuningRows), "every range runs from low to high");

const GameConfigTable g_playerTuningTable = GAME_CONFIG_TABLE(s_playerTuningRows, PlayerTuning);

static PlayerModule g_player = {{}, true, ""};

static constexpr PlayerPartKind s_skinKind = {SceneFileChunk_Skin, "skin", "a skin"};
static constexpr PlayerPartKind s_animationKind = {SceneFileChunk_AnimSequence, "animation", "an animation"};

// The actor functions take a qnActor and cast it to Player. The size given here is what makes room
// for the whole runner behind that pointer.
const qnActorClass g_playerActorClass = {GAME_ACTORCLASS_PLAYER, sizeof(Player), Player_CreateActor,
                                         Player_Destroy, Player_Update, Player_Render, Player_HandleMessage};

// Internal functions

static qnFixed Player_Radians(qnFixed degrees)
{
    // Both factors are 16.16, and so is the product: 90.0 degrees gives about 1.571.
    return qnFixed_Mul(degrees, qnMATH_DEGREES_TO_RADIANS);
}

static PlayerLayer Player_UpperLayer(Player *pThis)
{
    // The initialisers follow the order of PlayerLayer's fields, so reordering the struct means
    // reordering both of these functions.
    return {pThis->pUpperBodyAnimHierarchy, pThis->pUpperBodyBlendAnimHierarchy, &pThis->upperBodyAnim,
            &pThis->upperBodyBlendTime, &pThis->upperBodyBlendDuration, pThis->upperBodyAnimSpeed,
            pThis->bUpperBodyAnimLooping != 0};
}

static PlayerLayer Player_LowerLayer(Player *pThis)
{
    return {pThis->pLowerBodyAnimHierarchy, pThis->pLowerBodyBlendAnimHierarchy, &pThis->lowerBodyAnim,
            &pThis->lowerBodyBlendTime, &pThis->lowerBodyBlendDuration, pThis->lowerBodyAnimSpeed,
            pThis->bLowerBodyAnimLooping != 0};
}

// Why the runner could not be built, kept for the race ("no collision cylinder is free"). Always
// false, for the caller to return.
__attribute__((format(printf, 1, 2))) static bool Player_Fail(const char *pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    std::vsnprintf(g_player.failure, sizeof(g_player.failure), pFormat, arguments);
    va_end(arguments);
    return false;
}

// What is wrong with one of the character's files: said in the file's own fault line ("RUNNER's
// Run animation is empty"), the stream's, or for a file that did not open, the one the file
// manager noted; and kept for the race ("its Run animation, RUNNER_RUN.QNS, is empty").
__attribute__((format(printf, 3, 4))) static bool Player_FailPart(const qnFileStream *pStream, const PlayerPart &part,
                                                                const char *pFormat, ...)
{
    char why[160];
    va_list arguments;
    va_start(arguments, pFormat);
    std::vsnprintf(why, sizeof(why), pFormat, arguments);
    va_end(arguments);
    if (pStream)
        qnFileManager_ReportFault(pStream, "%s's %s %s", part.pCharacter, part.role, why);
    else
        qnFileManager_ReportFileFault(qnFileManager_GetFaultFile(), "%s's %s %s", part.pCharacter, part.role, why);
    return Player_Fail("its %s, %s, %s", part.role, part.pFileName, why);
}

static int32_t Player_GetStreamLength(qnFileStream *pStream)
{
    if (pStream->Seek(pStream, 0, 2) != 0)
        return -1;
    const int32_t length = pStream->Tell(pStream);
    pStream->Seek(pStream, 0, 0);
    return length;
}

// A file in which the chunk looked for was not found: empty, cut short of a whole chunk, or
// holding the other kind of the character's files in its place.
static bool Player_FailWithoutChunk(qnFileStream *pStream, const PlayerPart &part, const PlayerPartKind &other)
{
    const int32_t length = Player_GetStreamLength(pStream);
    if (length == 0)
        return Player_FailPart(pStream, part, "is empty");
    if (length > 0 && (uint32_t)length < sizeof(sceneFileChunkHeader))
        return Player_FailPart(pStream, part, "is cut short: its %d bytes hold no whole chunk", (int)length);
    if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, other.type))
        return Player_FailPart(pStream, part, "holds %s, not %s", other.pWithArticle, part.kind.pWithArticle);
    return Player_FailPart(pStream, part, "holds no %s", part.kind.pName);
}

// An animation chunk that did not read, at start: cut short by the end of the file, claiming more
// key frames than it holds, or otherwise damaged (or no room left for it).
static bool Player_FailUnreadAnimation(qnFileStream *pStream, const PlayerPart &part, int32_t start)
{
    sceneFileChunkHeader header = {};
    sceneFileAnimSequenceHeader animation = {};
    const int32_t length = Player_GetStreamLength(pStream);
    pStream->Seek(pStream, start, 0);
    const bool bHeader = pStream->Read(&header, 1, (int)sizeof(header), pStream) == (int)sizeof(header);
    const bool bAnimation =
        bHeader && pStream->Read(&animation, 1, (int)sizeof(animation), pStream) == (int)sizeof(animation);
    header.name[sizeof(header.name) - 1] = 0;
    const uint64_t keyFrames = (uint64_t)animation.numberOfBones * animation.numberOfFrames * sizeof(qnAnimKeyFrame);
    if (bHeader && (int64_t)start + header.size > length)
        return Player_FailPart(pStream, part,
                               "is cut short: its animation '%s' at byte %d runs past the end of the file", header.name,
                               (int)start);
    if (bAnimation && keyFrames + sizeof(header) + sizeof(animation) > header.size)
        return Player_FailPart(pStream, part,
                               "is damaged: its animation '%s' at byte %d claims %u bones by %u frames, more than it "
                               "holds",
                               header.name, (int)start, animation.numberOfBones, animation.numberOfFrames);
    return Player_FailPart(pStream, part,
                           "does not load: its animation '%s' at byte %d is damaged, or no room is left for it",
                           header.name, (int)start);
}

// Opens one of the character's files in the current folder; one that is not named or does not
// open is said.
static qnFileStream *Player_OpenPart(const PlayerPart &part)
{
    if (!part.pFileName[0])
    {
        Player_Fail("its %s is named nowhere in the character table", part.role);
        return nullptr;
    }
    qnFileStream *pStream = qnFileManager_Open(part.pFileName, "rb");
    if (!pStream)
    {
        const char *pFault = qnFileManager_GetFault();
        if (std::strcmp(pFault, "missing") == 0)
            Player_FailPart(nullptr, part, "is missing");
        else
            Player_FailPart(nullptr, part, "cannot be read: %s", pFault);
    }
    return pStream;
}

// The body, with a skeleton large enough to split into the two layers.
static bool Player_LoadSkin(Player *pThis, const PlayerPart &part)
{
    qnFileStream *pStream = Player_OpenPart(part);
    if (!pStream)
        return false;
    bool bLoaded = false;
    if (!qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Skin))
        Player_FailWithoutChunk(pStream, part, s_animationKind);
    // Strictly: a body missing a part is no body. The reader has said which part.
    else if (!(pThis->pSkin = (qnSkin *)qnSceneFileManager_ReadEntityTree(pStream, false)))
        Player_FailPart(pStream, part, "does not load");
    else
    {
        qnEntity_AddChild(&pThis->actor.entity, &pThis->pSkin->entity);
        // A skeleton too small to split into the two layers would be posed out of its bones.
        const uint32_t numberOfBones = qnAnimHierarchy_GetNumberOfBones(qnSkin_GetAnimHierarchy(pThis->pSkin));
        if (numberOfBones <= PLAYER_UPPER_BODY_BONE)
            Player_FailPart(pStream, part, "has %u bones, and the two layers of a runner need %d at least",
                            numberOfBones, PLAYER_UPPER_BODY_BONE + 1);
        else
            bLoaded = true;
    }
    pStream->Close(pStream);
    return bLoaded;
}

// One animation, made for the skin's skeleton.
static qnAnimSequence *Player_LoadAnimation(const PlayerPart &part, uint32_t numberOfBones)
{
    qnFileStream *pStream = Player_OpenPart(part);
    if (!pStream)
        return nullptr;
    qnAnimSequence *pAnimSequence = nullptr;
    if (!qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_AnimSequence))
        Player_FailWithoutChunk(pStream, part, s_skinKind);
    else
    {
        const int32_t start = pStream->Tell(pStream);
        pAnimSequence = qnSceneFileManager_ReadAnimSequence(pStream);
        if (!pAnimSequence)
            Player_FailUnreadAnimation(pStream, part, start);
        // Made for another skeleton, it would be posed out of the skin's bones.
        else if (qnAnimSequence_GetNumberOfBones(pAnimSequence) != numberOfBones)
            Player_FailPart(pStream, part, "moves %u bones, and the skin has %u",
                            qnAnimSequence_GetNumberOfBones(pAnimSequence), numberOfBones);
        // The marks of its footfalls follow it when it has any: damaged, they are a damaged animation.
        else if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_AnimMarks) &&
                 !qnSceneFileManager_ReadAnimMarks(pStream, pAnimSequence))
        {
            Player_FailPart(pStream, part, "its footfall marks are damaged");
            qnAnimSequence_Destroy(pAnimSequence);
            pAnimSequence = nullptr;
        }
    }
    pStream->Close(pStream);
    return pAnimSequence;
}

// The body, its four layer hierarchies and its animations, from the character's folder. What
// was made stays attached when a later part fails; each part that fails is said, with the file
// and what is wrong with it.
static bool Player_LoadCharacter(Player *pThis, const CharacterInfo *pCharacterInfo)
{
    // Another colouring's body is the same body in other colours: its skin in the character's place.
    PlayerPart part = {CharacterManager_GetName(pCharacterInfo), "skin",
                       CharacterManager_GetColouringSkinFileName(pCharacterInfo, pThis->colouring), s_skinKind};
    if (part.pFileName != CharacterManager_GetSkinFileName(pCharacterInfo))
        std::snprintf(part.role, sizeof(part.role), "skin of %s",
                      CharacterManager_GetColouringName(pCharacterInfo, pThis->colouring));
    if (!Player_LoadSkin(pThis, part))
        return false;
    const qnAnimHierarchy *pBody = qnSkin_GetAnimHierarchy(pThis->pSkin);
    const uint32_t numberOfBones = qnAnimHierarchy_GetNumberOfBones(pBody);
    qnAnimHierarchy **ppLayers[] = {&pThis->pUpperBodyAnimHierarchy, &pThis->pUpperBodyBlendAnimHierarchy,
                                    &pThis->pLowerBodyAnimHierarchy, &pThis->pLowerBodyBlendAnimHierarchy};
    for (qnAnimHierarchy **ppLayer : ppLayers)
    {
        *ppLayer = qnAnimHierarchy_Clone(pBody);
        if (!*ppLayer)
            return Player_Fail("no animation hierarchy is free for its layers");
    }

    part.kind = s_animationKind;
    for (int32_t anim = 0; anim < CharacterAnim_Max; ++anim)
    {
        part.pFileName = CharacterManager_GetAnimFileName(pCharacterInfo, anim);
        // An animation of a later move the character does not bring: its stand-in plays.
        if (anim >= CharacterAnim_FirstOptional && !part.pFileName[0])
            continue;
        std::snprintf(part.role, sizeof(part.role), "%s animation", CharacterManager_GetAnimName(anim));
        qnAnimSequence *pAnimSequence = Player_LoadAnimation(part, numberOfBones);
        pThis->pAnimSequences[anim] = pAnimSequence;
        if (!pAnimSequence || qnAnimSequence_GetNumberOfBones(pAnimSequence) != numberOfBones)
            return false;
    }
    return true;
}

// A ghost is drawn half transparent, through the blended pass.
static void Player_MakeGhost(Player *pThis)
{
    // Switched off, not destroyed: the runner's position is kept in this object, and a ghost still
    // has to move.
    CollisionObject_SetEnabled(pThis->pCollisionObject, 0);
    qnSkinGeom *pSkinGeom = qnSkin_GetSkinGeom(pThis->pSkin);
    // The alpha is written into the skin's own vertex colours. 128 of 255 is about half, and the
    // colours themselves stay as loaded.
    qnColour *pVertColours = qnSkinGeom_GetVertColours(pSkinGeom);
    for (uint32_t i = 0; i < qnSkinGeom_GetNumberOfVertColours(pSkinGeom); ++i)
        pVertColours[i].a = PLAYER_GHOST_ALPHA;
    qnEntity_SetFlags(&pThis->pSkin->entity, qnEntity_GetFlags(&pThis->pSkin->entity) | EntityFlag_AlphaSort);
}

// The animation that plays for anim: itself, or for an optional one the character lacks, the one
// its move first played.
static CharacterAnim Player_PlayedAnim(const Player *pThis, CharacterAnim anim)
{
    static constexpr CharacterAnim s_standIns[CharacterAnim_Max - CharacterAnim_FirstOptional] = {
        CharacterAnim_Jump, // RunningJump
        CharacterAnim_Run,  // WallPush
    };
    return pThis->pAnimSequences[anim] || anim < CharacterAnim_FirstOptional
               ? anim
               : s_standIns[anim - CharacterAnim_FirstOptional];
}

static void Player_SetLayerAnim(Player *pThis, const PlayerLayer &layer, CharacterAnim anim, int32_t blendTime)
{
    anim = Player_PlayedAnim(pThis, anim);
    if (*layer.pAnim == anim)
        return;
    qnAnimHierarchy_SetAnimSequence(layer.pAnimHierarchy, pThis->pAnimSequences[anim]);
    // The layer still holds the last pose of the old animation: it is frozen and fades out.
    if (blendTime != 0 && *layer.pAnim != CharacterAnim_Null)
    {
        qnAnimHierarchy_CopyPose(layer.pAnimHierarchy, layer.pBlendAnimHierarchy);
        *layer.pBlendTime = 0;
        *layer.pBlendDuration = blendTime;
    }
    *layer.pAnim = anim;
}

// While a blend runs the new animation holds its first frame under the fading old pose; it
// plays once the blend has ended.
static void Player_AnimateLayer(const PlayerLayer &layer, int32_t frameTime)
{
    // The time is advanced before the test, so on the frame where a blend runs out both fields
    // return to zero and the new animation plays at once, with that whole frame's time.
    if (*layer.pBlendDuration != 0)
    {
        *layer.pBlendTime += frameTime;
        if (*layer.pBlendTime >= *layer.pBlendDuration)
            *layer.pBlendTime = *layer.pBlendDuration = 0;
    }
    if (*layer.pBlendDuration != 0)
    {
        // A step of zero evaluates the first frame afresh. The hierarchy still holds last frame's
        // mixture, and blending on top of that would count the new animation twice.
        qnAnimHierarchy_Update(layer.pAnimHierarchy, 0, layer.bLooping);
        // The share of the new pose: 50 of 200 gives 16384, a quarter. The product needs 64 bits,
        // because a time of 32768 or more times 65536 no longer fits in 32. The duration is not
        // zero here, so the division holds.
        const qnFixed weight = (qnFixed)((int64_t)*layer.pBlendTime * qnFIXED_ONE / *layer.pBlendDuration);
        qnAnimHierarchy_Blend(layer.pBlendAnimHierarchy, layer.pAnimHierarchy, weight, layer.pAnimHierarchy);
    }
    else
    {
        // The speed scales the time played: at 0.5 a frame time of 1000 moves the animation on by
        // 500.
        qnAnimHierarchy_Update(layer.pAnimHierarchy, qnFixed_Mul(frameTime, layer.speed), layer.bLooping);
    }
}

// The feet that struck the ground as the lower layer played on from its time before: the marks
// from that time up to (not including) its time now, round the end of a loop that wrapped. A
// blend holds the layer still, and a layer played backwards or not at all strikes nothing.
static void Player_PostFootfalls(const Player *pThis, int32_t before)
{
    const qnAnimSequence *pSequence = qnAnimHierarchy_GetAnimSequence(pThis->pLowerBodyAnimHierarchy);
    if (!pSequence || pThis->lowerBodyBlendDuration != 0 || pThis->lowerBodyAnimSpeed <= 0 ||
        pThis->lowerBodyAnim == CharacterAnim_Null)
        return;
    const int32_t after = qnAnimHierarchy_GetTime(pThis->pLowerBodyAnimHierarchy);
    const bool bWrapped = after < before;
    for (uint32_t i = 0; const qnAnimMark *pMark = qnAnimSequence_GetMark(pSequence, i); ++i)
    {
        const bool bPassed = bWrapped ? pMark->time >= before || pMark->time < after
                                      : pMark->time >= before && pMark->time < after;
        if (bPassed)
            RunnerEvents_Post(pThis, RunnerEvent_FootContact, (int32_t)pMark->kind, pThis->lowerBodyAnim);
    }
}

// Height of the jump t ticks after take-off, vy t - g t^2 / 2, in 64 bits: the same values as
// 16.16 products of t and t^2, without wrapping on a long fall.
static int64_t Player_JumpHeight(qnFixed vy, qnFixed gravity, int64_t t)
{
    // With raw values vy 1000, g 10 and t 3 this is 3000 - 45 = 2955. The minus is applied before
    // the shift, so an odd product rounds down, and the cast to 64 bits comes before the first
    // multiplication.
    return (int64_t)vy * t + ((-(int64_t)gravity * t * t) >> 1);
}

static HotSpot *Player_FindHotSpot(const Player *pThis, const qnBBox *pBBox,
                                   HotSpot *(*pFind)(const qnBBox *pBBox, const qnMatrix *pBBoxMatrix))
{
    // The boxes are given in the runner's own frame, so the matrix is what places and turns them
    // in the world. It is made anew for each query, from the position at that moment.
    qnMatrix frame;
    Player_GetHotSpotMatrix(pThis, &frame);
    return pFind(pBBox, &frame);
}

// The cube of the runner's radius about its position.
static qnBBox Player_ReachCube(void)
{
    // Taken from the tuning on each call, so a newly read radius counts at once. A radius of 0.5
    // gives a cube 1.0 wide.
    const qnFixed r = g_player.tuning.radius;
    return {{r, r, r}, {-r, -r, -r}};
}

// Operations: tuning

void Player_ReadTuning(void)
{
    // Runners already made keep their collision cylinder, since its height and radius are handed
    // over in Player_Create. The other values are looked up when used.
    Game_ReadConfigTable(&g_playerTuningTable, &g_player.tuning);
}

const PlayerTuning *Player_GetTuning(void)
{
    // Points at the shared record itself, so a pointer kept by a caller shows the new values after
    // the tuning is read again.
    return &g_player.tuning;
}

const char *Player_GetFailure(void)
{
    return g_player.failure;
}

// Operations: life cycle

int32_t Player_CreateActor(qnActor *pActor, const void *pCreationBlock)
{
    qnASSERT(pActor);
    // The race makes its runners with no creation block and builds them with Player_Create. A
    // scene object of this class has nothing to build a runner from, and a runner never built
    // cannot be updated: it is refused, and the level loads without it.
    return pCreationBlock == nullptr;
}

bool Player_Create(Player *pThis, const PlayerControllerClass *pControllerClass, uint32_t characterIndex,
                   uint32_t flags, uint32_t colouring)
{
    qnASSERT(pThis && pControllerClass && characterIndex < CharacterManager_GetNumberOfCharacters());
    if (g_player.bTuningUnread)
    {
        Player_ReadTuning();
        g_player.bTuningUnread = false;
    }
    qnWorld *pWorld = RaceManager_GetWorld();
    if (pWorld)
        qnEntity_AddChild(&pWorld->entity, &pThis->actor.entity);
    pThis->upperBodyAnim = CharacterAnim_Null;
    pThis->lowerBodyAnim = CharacterAnim_Null;
    pThis->upperBodyAnimSpeed = qnFIXED_ONE;
    pThis->lowerBodyAnimSpeed = qnFIXED_ONE;
    pThis->heightBlend = qnFIXED_ONE;
    pThis->flags = flags;
    pThis->colouring = colouring;
    g_player.failure[0] = 0;

    // The body and its animations lie in the characters' folder, the body's textures below it.
    const bool bFolder = qnFileManager_PushFilePath(PLAYER_FOLDER);
    const bool bTextureFolder = qnTextureManager_PushTextureFilePath(PLAYER_TEXTURE_FOLDER) != 0;
    const CharacterInfo *pCharacterInfo = CharacterManager_GetCharacterInfo(characterIndex);
    const bool bLoaded = bFolder && bTextureFolder ? Player_LoadCharacter(pThis, pCharacterInfo)
                                                   : Player_Fail("its folders cannot be entered");
    if (bTextureFolder)
        qnTextureManager_PopTextureFilePath();
    if (bFolder)
        qnFileManager_PopFilePath();
    if (!bLoaded)
        return false;

    pThis->pCollisionObject = CollisionManager_CreateObject(CollisionShape_Cylinder, &pThis->actor);
    if (!pThis->pCollisionObject)
        return Player_Fail("no collision cylinder is free");
    CollisionObject_SetCylinder(pThis->pCollisionObject, g_player.tuning.height / 2, g_player.tuning.radius);

    if (qnTextureManager_PushTextureFilePath(PLAYER_SHADOW_FOLDER))
    {
        pThis->pShadow = qnDecal_Create(PLAYER_SHADOW_TEXTURE);
        qnTextureManager_PopTextureFilePath();
    }
    if (!pThis->pShadow)
        return Player_Fail("its shadow, " PLAYER_SHADOW_FOLDER "\\" PLAYER_SHADOW_TEXTURE
                           ", does not load, or no decal is free");
    qnDecal_SetColour(pThis->pShadow, {255, 255, 255, PLAYER_SHADOW_ALPHA});
    // Hidden until the first update has found where it lies.
    qnEntity_SetFlags(&pThis->pShadow->entity, qnEntity_GetFlags(&pThis->pShadow->entity) | EntityFlag_Hidden);
    // The shadow lies in world axes, so it is the world's child, not the runner's.
    if (pWorld)
        qnEntity_AddChild(&pWorld->entity, &pThis->pShadow->entity);

    if (flags & PlayerFlag_Ghost)
        Player_MakeGhost(pThis);

    pThis->pControllerClass = pControllerClass;
    if (pControllerClass->pCreate)
    {
        pThis->pController = pControllerClass->pCreate(pThis);
        if (!pThis->pController)
            return Player_Fail("its controller cannot start");
    }
    return true;
}

// Frees whatever Player_Create got to, each part tested on its own. Each pointer is cleared
// afterwards, so a second call finds nothing left to free. The actor's own memory is not freed
// here.
void Player_Destroy(qnActor *pActor)
{
    qnASSERT(pActor);
    // The cast relies on the actor being the first member of Player; the same holds in the other
    // functions of the actor class.
    Player *pThis = (Player *)pActor;
    // The controller goes first, while the body, shadow and collision object it may still use
    // exist.
    if (pThis->pControllerClass && pThis->pControllerClass->pDestroy && pThis->pController)
        pThis->pControllerClass->pDestroy(pThis, pThis->pController);
    pThis->pController = nullptr;
    // The shadow hangs under the world and not under the runner, so it has to be freed on its own.
    if (pThis->pShadow)
        qnDecal_Destroy(pThis->pShadow);
    pThis->pShadow = nullptr;
    if (pThis->pCollisionObject)
        CollisionManager_DestroyObject(pThis->pCollisionObject);
    pThis->pCollisionObject = nullptr;
    // Taken by reference, so that the null is written into the runner's array and not into a copy.
    for (qnAnimSequence *&pAnimSequence : pThis->pAnimSequences)
    {
        if (pAnimSequence)
            qnAnimSequence_Destroy(pAnimSequence);
        pAnimSequence = nullptr;
    }
    for (qnAnimHierarchy **ppLayer : {&pThis->pUpperBodyAnimHierarchy, &pThis->pUpperBodyBlendAnimHierarchy,
                                      &pThis->pLowerBodyAnimHierarchy, &pThis->pLowerBodyBlendAnimHierarchy})
    {
        if (*ppLayer)
            qnAnimHierarchy_Destroy(*ppLayer);
        *ppLayer = nullptr;
    }
    if (pThis->pSkin)
        qnSkin_Destroy(pThis->pSkin);
    pThis->pSkin = nullptr;
}

void Player_Update(qnActor *pActor)
{
    Player *pThis = (Player *)pActor;
    // The controller class is stored last: a runner without one was never built.
    qnASSERT(pThis && pThis->pControllerClass);
    if (pThis->pControllerClass->pUpdate)
        pThis->pControllerClass->pUpdate(pThis, pThis->pController);
    // Comes after the controller, which sets the position and yaw, and before the shadow, which is
    // placed from the drawn matrix and the new pose. In another order the shadow would lag a frame
    // behind the body.
    Player_UpdateTransform(pThis, true);
    Player_UpdateAnimation(pThis);
    Player_UpdateShadow(pThis);
}

void Player_Render(qnActor *pActor)
{
    Player *pThis = (Player *)pActor;
    qnASSERT(pThis);
    // Unlike the update, this accepts a runner that was never built and does nothing for it.
    if (pThis->pControllerClass && pThis->pControllerClass->pRender)
        pThis->pControllerClass->pRender(pThis, pThis->pController);
}

int32_t Player_HandleMessage(qnActor *pActor, int32_t message, intptr_t)
{
    qnASSERT(pActor);
    // Answers 1 to the pick-up message and 0 to any other. The third argument is not looked at.
    return message == ActorMessage_PickUp ? 1 : 0;
}

// Operations: position and orientation

void Player_SetPosition(Player *pThis, const qnVector *pPos)
{
    qnASSERT(pThis && pPos);
    // Moves the collision object alone. The body is drawn at the new place after the next
    // Player_UpdateTransform.
    CollisionObject_SetPosition(pThis->pCollisionObject, pPos);
}

const qnVector *Player_GetPosition(const Player *pThis)
{
    qnASSERT(pThis);
    return CollisionObject_GetPosition(pThis->pCollisionObject);
}

void Player_GetRootPosition(const Player *pThis, qnVector *pPos)
{
    qnASSERT(pThis && pPos);
    // Bone 0 of the lower layer, taken through the drawn matrix, so the render offset and the
    // blended height are included. This can differ from Player_GetPosition.
    const qnBone *pRoot = qnAnimHierarchy_GetBone(pThis->pLowerBodyAnimHierarchy, 0);
    *pPos = qnMatrix_TransformPoint(qnEntity_GetLocalTransformMatrix(&pThis->actor.entity), pRoot->keyFrame.transform);
}

void Player_SetYaw(Player *pThis, qnFixed yaw)
{
    qnASSERT(pThis);
    // In 16.16 degrees and not wrapped to a range. The drawn body turns at the next
    // Player_UpdateTransform.
    pThis->yaw = yaw;
}

qnFixed Player_GetYaw(const Player *pThis)
{
    qnASSERT(pThis);
    return pThis->yaw;
}

void Player_SetRenderOffset(Player *pThis, const qnVector *pRenderOffset)
{
    qnASSERT(pThis && pRenderOffset);
    // Measured in the runner's own frame, since Player_UpdateTransform turns it by the yaw. It
    // stays in force until another is set.
    pThis->renderOffset = *pRenderOffset;
}

void Player_SetHeightBlend(Player *pThis, qnFixed weight)
{
    qnASSERT(pThis);
    // From 0, which keeps the height last drawn, to 1.0, which follows the position at once.
    pThis->heightBlend = weight;
}

CollisionObject *Player_GetCollisionObject(const Player *pThis)
{
    qnASSERT(pThis);
    return pThis->pCollisionObject;
}

// Gives the frame in which hot spot boxes are placed. The axes come from the last
// Player_UpdateTransform and the position is the current one, so a yaw set since then does not
// show yet.
void Player_GetHotSpotMatrix(const Player *pThis, qnMatrix *pMatrix)
{
    qnASSERT(pThis && pMatrix);
    // The drawn transform turned back half round, so that at is the facing; at the runner's
    // position, not where the body is drawn.
    const qnMatrix *pLocal = qnEntity_GetLocalTransformMatrix(&pThis->actor.entity);
    // Half a turn about y negates x and z and leaves y alone. At yaw 0 the drawn right is (-1, 0,
    // 0) and at is (0, 0, -1), which become (1, 0, 0) and (0, 0, 1) here.
    pMatrix->right = {-pLocal->right.x, pLocal->right.y, -pLocal->right.z};
    pMatrix->up = {-pLocal->up.x, pLocal->up.y, -pLocal->up.z};
    pMatrix->at = {-pLocal->at.x, pLocal->at.y, -pLocal->at.z};
    pMatrix->pos = *Player_GetPosition(pThis);
}

void Player_SetGroundHeight(Player *pThis, qnFixed height)
{
    qnASSERT(pThis);
    // A height in the world. Player_UpdateShadow lays the shadow on it and sizes the shadow by the
    // root's distance above it.
    pThis->groundHeight = height;
}

void Player_SetNoGround(Player *pThis, bool bNoGround)
{
    qnASSERT(pThis);
    // While this is set the shadow is hidden, whatever ground height was last given.
    pThis->bNoGround = bNoGround;
}

void Player_UpdateTransform(Player *pThis, bool bBlendHeight)
{
    qnASSERT(pThis);
    qnVector offset;
    // The offset is turned by the plain yaw, without the half turn given to the body below.
    qnMath_RotateVectorY(&pThis->renderOffset, Player_Radians(pThis->yaw), &offset);
    qnVector pos = qnVector_Add(*Player_GetPosition(pThis), offset);
    if (bBlendHeight)
    {
        // The matrix still holds the previous transform here, so this is the height last drawn.
        // With 1.0 drawn, a true height of 2.0 and a weight of 0.25, the body is drawn at 1.25 and
        // comes closer with each call.
        const qnFixed drawnHeight = qnEntity_GetLocalTransformMatrix(&pThis->actor.entity)->pos.y;
        pos.y = qnFixed_Mul(drawnHeight, qnFIXED_ONE - pThis->heightBlend) + qnFixed_Mul(pos.y, pThis->heightBlend);
    }
    // The models face their own -z: the body is turned half round from the facing.
    const qnVector forward = {0, 0, qnFIXED_ONE};
    qnVector d;
    // This becomes the matrix's at axis. Right is (d.z, 0, -d.x), which is at right angles to it,
    // and up is always the world's y, so the body turns but never tilts.
    qnMath_RotateVectorY(&forward, Player_Radians(pThis->yaw + PLAYER_DEGREES_180), &d);
    const qnMatrix transform = {{d.z, 0, -d.x}, {0, qnFIXED_ONE, 0}, {d.x, 0, d.z}, pos};
    qnEntity_SetLocalTransformMatrix(&pThis->actor.entity, &transform);
}

// Operations: animation

void Player_SetUpperBodyAnim(Player *pThis, CharacterAnim anim, int32_t blendTime)
{
    // The animation is used as an index into the runner's sequences, so the null animation cannot
    // be set through here.
    qnASSERT(pThis && anim > CharacterAnim_Null && anim < CharacterAnim_Max);
    Player_SetLayerAnim(pThis, Player_UpperLayer(pThis), anim, blendTime);
}

void Player_SetLowerBodyAnim(Player *pThis, CharacterAnim anim, int32_t blendTime)
{
    qnASSERT(pThis && anim > CharacterAnim_Null && anim < CharacterAnim_Max);
    Player_SetLayerAnim(pThis, Player_LowerLayer(pThis), anim, blendTime);
}

bool Player_HasAnim(const Player *pThis, CharacterAnim anim)
{
    qnASSERT(pThis && anim > CharacterAnim_Null && anim < CharacterAnim_Max);
    return pThis->pAnimSequences[anim] != nullptr;
}

CharacterAnim Player_GetLowerBodyAnim(const Player *pThis)
{
    qnASSERT(pThis);
    return (CharacterAnim)pThis->lowerBodyAnim;
}

void Player_SetUpperBodyAnimLooping(Player *pThis, bool bLoop)
{
    qnASSERT(pThis);
    // Read at each update and not when an animation is set, so it acts on the one now playing and
    // carries over to the next.
    pThis->bUpperBodyAnimLooping = bLoop;
}

void Player_SetLowerBodyAnimLooping(Player *pThis, bool bLoop)
{
    qnASSERT(pThis);
    pThis->bLowerBodyAnimLooping = bLoop;
}

void Player_SetLowerBodyAnimSpeed(Player *pThis, qnFixed speed)
{
    qnASSERT(pThis);
    // 1.0 is the normal pace and 2.0 twice that. It outlasts a change of animation, and has no
    // effect while a blend holds the first frame.
    pThis->lowerBodyAnimSpeed = speed;
}

void Player_SetUpperBodyAnimSpeed(Player *pThis, qnFixed speed)
{
    qnASSERT(pThis);
    pThis->upperBodyAnimSpeed = speed;
}

qnAnimHierarchy *Player_GetLowerBodyAnimHierarchy(const Player *pThis)
{
    qnASSERT(pThis);
    return pThis->pLowerBodyAnimHierarchy;
}

bool Player_IsLowerBodyAnimFinished(const Player *pThis)
{
    qnASSERT(pThis);
    const qnAnimHierarchy *pLower = pThis->pLowerBodyAnimHierarchy;
    const qnAnimSequence *pAnimSequence = qnAnimHierarchy_GetAnimSequence(pLower);
    // A layer without an animation has a duration of zero and so counts as finished at time zero.
    const int64_t duration = pAnimSequence ? qnAnimSequence_GetDuration(pAnimSequence) : 0;
    return qnAnimHierarchy_GetTime(pLower) >= duration;
}

void Player_UpdateAnimation(Player *pThis)
{
    qnASSERT(pThis);
    const int32_t frameTime = (int32_t)qnEngine_GetFrameTime();
    Player_AnimateLayer(Player_UpperLayer(pThis), frameTime);
    const int32_t lowerTimeBefore = qnAnimHierarchy_GetTime(pThis->pLowerBodyAnimHierarchy);
    Player_AnimateLayer(Player_LowerLayer(pThis), frameTime);
    Player_PostFootfalls(pThis, lowerTimeBefore);

    // The body: the lower layer everywhere, then the upper layer's bones over it.
    qnAnimHierarchy *pBody = qnSkin_GetAnimHierarchy(pThis->pSkin);
    qnBone_CopyPose(qnAnimHierarchy_GetBone(pThis->pLowerBodyAnimHierarchy, 0), qnAnimHierarchy_GetBone(pBody, 0));
    qnBone_CopyPose(qnAnimHierarchy_GetBone(pThis->pUpperBodyAnimHierarchy, PLAYER_UPPER_BODY_BONE),
                    qnAnimHierarchy_GetBone(pBody, PLAYER_UPPER_BODY_BONE));
    qnSkin_UpdateBoneMatrices(pThis->pSkin, pBody);
}

void Player_AlignToAnimStart(Player *pThis, CharacterAnim anim, bool bTurnAround)
{
    qnASSERT(pThis && anim > CharacterAnim_Null && anim < CharacterAnim_Max);
    const qnMatrix transform = *qnEntity_GetLocalTransformMatrix(&pThis->actor.entity);
    qnBone *pRoot = qnAnimHierarchy_GetBone(pThis->pLowerBodyAnimHierarchy, 0);
    const qnVector currentRoot = qnMatrix_TransformPoint(&transform, pRoot->keyFrame.transform);
    const qnAnimKeyFrame *pStart = qnAnimSequence_GetKeyFrame(pThis->pAnimSequences[Player_PlayedAnim(pThis, anim)], 0, 0);
    qnVector start = pStart->transform;
    // Played facing the other way, the new animation's root stands mirrored about the position.
    if (bTurnAround)
    {
        start.x = -start.x;
        start.z = -start.z;
    }
    const qnVector newRoot = qnMatrix_TransformPoint(&transform, start);
    const qnVector pos = qnVector_Add(transform.pos, qnVector_Sub(currentRoot, newRoot));
    Player_SetPosition(pThis, &pos);
    Player_UpdateTransform(pThis, false);
    // Until the layer is next evaluated the root shows where the new animation starts.
    qnAnim_CopyKeyFrame(pStart, &pRoot->keyFrame);
}

// Operations: motions and collision

bool Player_MoveAgainstPlayers(Player *pThis, qnVector *pPos)
{
    qnASSERT(pThis && pPos);
    // The test works on the collision object, so it has to stand at the wanted position first. It
    // is still there on return, while pPos holds the corrected one.
    Player_SetPosition(pThis, pPos);
    CollisionContact *pContacts = nullptr;
    const uint32_t numberOfContacts = CollisionManager_TestObject(pThis->pCollisionObject, &pContacts);
    // Pushed out sideways only; the caller places the runner where it ends up.
    for (uint32_t i = 0; i < numberOfContacts; ++i)
    {
        // Each contact pushes along its normal by its depth, so a normal of (1, 0, 0) and a depth
        // of 0.1 add 0.1 to x. Several contacts add up, and the y part is left out.
        pPos->x += qnFixed_Mul(pContacts[i].normal.x, pContacts[i].depth);
        pPos->z += qnFixed_Mul(pContacts[i].normal.z, pContacts[i].depth);
    }
    return numberOfContacts > 0;
}

// Begins a straight glide to a place and yaw, carried on by one Player_UpdateBlendMove a frame.
// Position and yaw are taken as they are now, so a change to either must come before this call.
// The duration is later divided by, hence above zero.
void Player_StartBlendMove(Player *pThis, const qnVector *pTargetPos, qnFixed targetYaw, int32_t duration)
{
    qnASSERT(pThis && pTargetPos && duration > 0);
    pThis->blendMoveTime = 0;
    pThis->blendMoveDuration = duration;
    pThis->blendMoveStartYaw = pThis->yaw;
    pThis->blendMoveEndYaw = targetYaw;
    pThis->blendMoveStartPos = *Player_GetPosition(pThis);
    pThis->blendMoveEndPos = *pTargetPos;
}

void Player_UpdateBlendMove(Player *pThis)
{
    qnASSERT(pThis && pThis->blendMoveDuration > 0);
    pThis->blendMoveTime += (int32_t)qnEngine_GetFrameTime();
    // Held at the end, so that t is exactly 1.0 and s is 0 on the last step: the runner then
    // stands on the target itself, with no rounding left over.
    if (pThis->blendMoveTime > pThis->blendMoveDuration)
        pThis->blendMoveTime = pThis->blendMoveDuration;
    // The product is made in 64 bits, as a time of 32768 or more would overflow 32. A quarter of
    // the duration gives 16384.
    const qnFixed t = (qnFixed)((int64_t)pThis->blendMoveTime * qnFIXED_ONE / pThis->blendMoveDuration);
    const qnFixed s = qnFIXED_ONE - t;
    const qnVector &a = pThis->blendMoveStartPos, &b = pThis->blendMoveEndPos;
    const qnVector pos = {qnFixed_Mul(a.x, s) + qnFixed_Mul(b.x, t), qnFixed_Mul(a.y, s) + qnFixed_Mul(b.y, t),
                          qnFixed_Mul(a.z, s) + qnFixed_Mul(b.z, t)};
    pThis->yaw = qnMath_LerpAngle(pThis->blendMoveStartYaw, pThis->blendMoveEndYaw, t);
    Player_SetPosition(pThis, &pos);
}

bool Player_IsBlendMoveFinished(const Player *pThis)
{
    qnASSERT(pThis);
    // Also true before any move was started, since both fields are then zero.
    return pThis->blendMoveTime >= pThis->blendMoveDuration;
}

// Works out the take-off speed for an apex the given height above the start, in units per tick,
// with gravity per tick squared. Without a target the jump goes straight up. Player_StepJump then
// hands out the motion tick by tick.
void Player_StartJump(Player *pThis, const qnVector *pTargetPos, qnFixed height, qnFixed gravity)
{
    qnASSERT(pThis);
    const qnVector from = *Player_GetPosition(pThis);
    // Cleared before the early return, so that a target out of reach leaves no speed from an older
    // jump: Player_StepJump then just falls.
    pThis->jumpTicks = 0;
    pThis->jumpVelocity = {0, 0, 0};
    // An apex no higher than the target cannot reach it.
    if (pTargetPos && pTargetPos->y - from.y >= height)
        return;
    // With gravity 2 and height 4, vy is the root of 16, so 4.
    const qnFixed vy = qnMath_Sqrt(qnFixed_Mul(2 * gravity, height));
    pThis->jumpVelocity.y = vy;
    if (pTargetPos)
    {
        // Up to the apex, then down the drop to the target's height: the flight time in ticks.
        const qnFixed inverseGravity = qnMath_Reciprocal(gravity);
        // Above zero because of the test before, which keeps the root real. For the same jump and
        // a target 3 above the start the drop is 1, so the flight takes 4 / 2 = 2 ticks up and 1
        // down. A target 6 away along x then needs 2 a tick.
        const qnFixed drop = from.y + height - pTargetPos->y;
        const qnFixed ticks = qnFixed_Mul(vy, inverseGravity) + qnMath_Sqrt(qnFixed_Mul(2 * drop, inverseGravity));
        const qnFixed inverseTicks = qnMath_Reciprocal(ticks);
        pThis->jumpVelocity.x = qnFixed_Mul(pTargetPos->x - from.x, inverseTicks);
        pThis->jumpVelocity.z = qnFixed_Mul(pTargetPos->z - from.z, inverseTicks);
    }
}

// Gives the movement of one tick, to be called once a tick. It does not move the runner. To land
// on the target given to Player_StartJump, the gravity must be the same as there.
void Player_StepJump(Player *pThis, qnFixed gravity, qnVector *pTransform)
{
    qnASSERT(pThis && pTransform);
    const int64_t k = pThis->jumpTicks++;
    const qnFixed vy = pThis->jumpVelocity.y;
    pTransform->x = pThis->jumpVelocity.x;
    // The difference of two heights, and not a speed summed up, so rounding cannot pile up: the
    // steps always add up to the height itself. With vy 4 and gravity 2 they are 3, 1 and -1, for
    // heights of 3, 4 and 3.
    pTransform->y = (qnFixed)(Player_JumpHeight(vy, gravity, k + 1) - Player_JumpHeight(vy, gravity, k));
    pTransform->z = pThis->jumpVelocity.z;
}

void Player_UpdateShadow(Player *pThis)
{
    qnASSERT(pThis);
    qnVector root;
    // Placed under the root bone and not under the position, so the shadow follows the body when
    // an animation carries it away from there.
    Player_GetRootPosition(pThis, &root);
    qnFixed size = 0;
    if (!pThis->bNoGround)
    {
        // Full size just above the ground, none at PLAYER_SHADOW_HEIGHT; none at or below the ground.
        const qnFixed height = root.y - pThis->groundHeight;
        // The size falls evenly with the height: at 0.5 above the ground it is (2 - 0.5) / 2 =
        // 0.75. The bounds also keep it from turning negative.
        if (height > 0 && height <= PLAYER_SHADOW_HEIGHT)
            size = qnFixed_Mul(PLAYER_SHADOW_HEIGHT - height, qnMath_Reciprocal(PLAYER_SHADOW_HEIGHT));
    }
    qnEntity *pShadow = &pThis->pShadow->entity;
    if (size == 0)
    {
        qnEntity_SetFlags(pShadow, qnEntity_GetFlags(pShadow) | EntityFlag_Hidden);
        // Size and place stay as they were, which does not show while hidden. Both are set again
        // whenever the shadow comes back.
        return;
    }
    // Lying flat, its quad's y along the world's z.
    const qnMatrix transform = {{qnFIXED_ONE, 0, 0},
                                {0, 0, qnFIXED_ONE},
                                {0, qnFIXED_ONE, 0},
                                {root.x, pThis->groundHeight + PLAYER_SHADOW_LIFT, root.z}};
    qnEntity_SetLocalTransformMatrix(pShadow, &transform);
    qnEntity_SetFlags(pShadow, qnEntity_GetFlags(pShadow) & ~(uint32_t)EntityFlag_Hidden);
    qnDecal_SetSize(pThis->pShadow, size, size);
}

// Operations: hot spot queries

HotSpot *Player_FindGrabHotSpot(const Player *pThis)
{
    // This and the queries like it differ in just the box and the finder, and the box is read from
    // the tuning at each call.
    return Player_FindHotSpot(pThis, &g_player.tuning.grabBBox, HotSpotManager_FindGrabHotSpot);
}

HotSpot *Player_FindNearbyGrabHotSpot(const Player *pThis)
{
    // The cube reaches equally far on every side, so a hot spot behind the runner can be found as
    // well. It lives on the stack, for the length of the query.
    const qnBBox cube = Player_ReachCube();
    return Player_FindHotSpot(pThis, &cube, HotSpotManager_FindGrabHotSpot);
}

HotSpot *Player_FindClimbHotSpot(const Player *pThis)
{
    return Player_FindHotSpot(pThis, &g_player.tuning.climbBBox, HotSpotManager_FindClimbHotSpot);
}

HotSpot *Player_FindBalanceHotSpot(const Player *pThis)
{
    return Player_FindHotSpot(pThis, &g_player.tuning.balanceBBox, HotSpotManager_FindBalanceHotSpot);
}

HotSpot *Player_FindVaultHotSpot(const Player *pThis)
{
    return Player_FindHotSpot(pThis, &g_player.tuning.vaultBBox, HotSpotManager_FindVaultHotSpot);
}

HotSpot *Player_FindWallRunHotSpot(const Player *pThis)
{
    return Player_FindHotSpot(pThis, &g_player.tuning.wallRunBBox, HotSpotManager_FindWallRunHotSpot);
}

HotSpot *Player_FindEdgeJumpHotSpot(const Player *pThis)
{
    qnMatrix frame;
    // Written out here because this finder also wants the yaw and the radius, which the signature
    // taken by Player_FindHotSpot has no room for.
    Player_GetHotSpotMatrix(pThis, &frame);
    const qnBBox cube = Player_ReachCube();
    return HotSpotManager_FindEdgeJumpTarget(&cube, &frame, pThis->yaw, g_player.tuning.radius, 0);
}
