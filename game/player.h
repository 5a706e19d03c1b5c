// The runner: one competitor of a race, an actor of class "Player" whose body
// is a character's skin played by two animation layers, with a collision
// cylinder, a ground shadow and a controller that decides what it does. The
// runner decides nothing itself: its controller calls the operations below
// every frame, from the runner's own update.
//
// Where it stands. The position of a runner is the base of its cylinder, the
// point between its feet; height, radius and ground tests are relative to it.
// The body is drawn at the position plus the render offset (given in the
// runner's own frame: x to the side, z forward), its height following the
// position's by heightBlend each frame. Yaws are 16.16 degrees; the facing of
// yaw a is (sin a, 0, cos a). Character models face their own -z, so the
// runner's local transform is turned half round from its facing.
//
// Animation. The lower layer plays bone 0 and everything below it and carries
// the root motion in bone 0; the upper layer plays bone 2, its following
// siblings and their descendants, laid over the lower. Starting an animation
// with a blend time freezes the old pose and fades it into the new
// animation's first frame, which starts to play once the blend has ended; the
// first animation of a layer, or a blend time of 0, cuts in. Starting the
// animation a layer already plays changes nothing.
//
// Runner tuning: one record of values shared by every runner, read from the
// configuration through g_playerTuningTable when the first runner is made and
// kept for the run. Buttons are bits of the button word; every other value is
// 16.16 fixed point, lengths in world units, speeds per frame; a key missing
// from the file reads as 0. Boxes in the runner's frame extend forward along
// +z and sideways along x.
//
// Building a runner: a character file that cannot be used is said in its file's fault line,
// naming the character, which of its files it is and what is wrong ("RUNNER's Run animation is
// empty"); why the last creation failed is kept for the race to say.
//
// Ownership: everything Player_Create makes (skin, hierarchies, sequences,
// cylinder, shadow, controller instance) belongs to the runner and goes with
// it; nothing is allocated after creation.
#pragma once

#include "game/charactermanager.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qntypes.h"

#include <cstdint>

struct CollisionObject;
struct GameConfigTable;
struct HotSpot;
struct Player;
struct qnAnimHierarchy;
struct qnAnimSequence;
struct qnDecal;
struct qnSkin;

// One constant record per kind of controller; any operation may be null.
struct PlayerControllerClass
{
    void *(*pCreate)(Player *pPlayer);                      // the controller instance, or null (the runner then fails)
    void (*pDestroy)(Player *pPlayer, void *pController);   // releases the instance
    void (*pUpdate)(Player *pPlayer, void *pController);    // once per frame, from the runner's update
    void (*pRender)(Player *pPlayer, void *pController);    // when the runner is drawn
};

enum PlayerFlag : uint32_t
{
    PlayerFlag_Ghost = 0x1,   // neither collides nor is collided with; drawn half transparent
};

struct PlayerTuning
{
    uint32_t buttonJump;          // pressed: jump, running jump, edge jump, climb or vault
    uint32_t buttonFly;           // pressed: toggle the free-flying debug camera
    uint32_t buttonSprint;        // held while running: sprint
    uint32_t buttonWallRun;       // held: start and keep a wall run
    uint32_t buttonGrab;          // held: grab a ledge within reach
    uint32_t buttonClimbFromGrab; // pressed while hanging: pull up
    uint32_t buttonDropFromGrab;  // pressed while hanging: let go

    qnFixed runSpeed;             // target speed when running; above it the sprint animation plays
    qnFixed sprintSpeed;          // target speed while sprinting
    qnFixed horzWallRunSpeed;     // speed along the wall in a horizontal wall run
    qnFixed vertWallRunSpeed;     // upward speed in a vertical wall run
    qnFixed vertWallRunBoost;     // forward and upward speed when a vertical wall run ends
    qnFixed balanceSpeed;         // walking speed on a beam
    qnFixed slideSpeed;           // speed of a slide
    qnFixed accelBlend;           // fraction of the way to the target speed covered per frame when accelerating
    qnFixed decelBlend;           // fraction of the speed lost per frame when not accelerating
    qnFixed turnBlend;            // fraction of the way to the wished yaw per frame, not accelerating or in the air
    qnFixed runTurnBlend;         // the same while accelerating to the run speed
    qnFixed sprintTurnBlend;      // the same while accelerating to the sprint speed
    qnFixed gravity;              // downward acceleration per frame per frame, for falls and jumps
    qnFixed edgeJumpGravity;      // the same for edge jumps
    qnFixed height;               // of the runner; the cylinder's half-height is half of it
    qnFixed radius;               // of the runner
    qnFixed stepHeight;           // ground searched this far above and below the feet
    qnFixed standingJumpHeight;   // apex height of a standing jump
    qnFixed runningJumpHeight;    // apex height of a running jump
    qnFixed runningJumpDistance;  // take-off to landing of a running jump
    qnFixed edgeJumpRatio;        // apex height of an edge jump per unit of distance plus rise to its target

    qnBBox potentialCollisionBBox; // level triangles gathered in this box around the runner (world axes)
    qnBBox wallRunBBox;            // reach for wall-run hot spots, in the runner's frame
    qnBBox balanceBBox;            // reach for balance hot spots
    qnBBox grabBBox;               // reach for grab hot spots
    qnBBox climbBBox;              // reach for climb hot spots
    qnBBox vaultBBox;              // reach for vault hot spots

    qnVector grabOffset;           // where the runner hangs from the grab position, in the ledge's frame
    qnVector dropAndGrabOffset;    // where a drop-and-grab starts, in the turned-around runner's frame
    qnVector climbFromGrabOffset;  // where a pull-up from hanging starts
    qnVector climbOffset;          // where a climb starts
    qnVector vaultOffset;          // where a vault starts
    qnVector vertWallRunOffset;    // render offset during a vertical wall run
    qnVector slideOffset;          // render offset during a slide

    qnFixed horzWallRunHeight;     // lift when a horizontal wall run starts
    qnFixed horzWallRunOffset;     // sideways render offset during a horizontal wall run
    qnFixed minGroundPlaneY;       // least vertical part of a walkable ground normal; steeper ground slides

    // Departures from the first design: each missing (0, FALSE) plays that part as first designed.
    int32_t bMoveFlow;             // vaults, climbs, rolls, slides and running landings run on with their speed
    int32_t bMoveAnims;            // a running jump and a run into a wall play their own animations, where the character has them
    qnFixed wallRunVertHeight;     // a vertical wall run rises at most this far; 0: as far as the wall goes
    qnFixed wallRunHorzHeight;     // a horizontal wall run arcs up this far over its length; 0: flat
    qnFixed wallRunHorzLength;     // a horizontal wall run ends after this length along the wall; 0: with the wall
    qnFixed wallRunVertAngle;      // degrees off square to a wall within which a wall run goes up it; 0: the first design's
    qnFixed balanceAngle;          // degrees off a beam's line within which a run steps onto it; 0: from any side
    qnFixed hardLandingHeight;     // a fall from higher lands hard: the whole landing, standing; 0: every fall alike
};

struct Player
{
    qnActor actor;                                  // first: a runner is an actor, and so an entity
    const PlayerControllerClass *pControllerClass;  // the operations driving this runner
    void *pController;                              // the class's instance; null when it has none
    qnSkin *pSkin;                                  // the body, a child of the runner
    qnAnimHierarchy *pUpperBodyAnimHierarchy;       // pose of the upper layer
    qnAnimHierarchy *pUpperBodyBlendAnimHierarchy;  // its pose frozen when a blend started
    qnAnimHierarchy *pLowerBodyAnimHierarchy;       // pose of the lower layer; bone 0 carries the root motion
    qnAnimHierarchy *pLowerBodyBlendAnimHierarchy;  // its pose frozen when a blend started
    qnAnimSequence *pAnimSequences[CharacterAnim_Max]; // the character's animations, owned; null for an optional one it lacks
    int32_t upperBodyAnim;                          // CharacterAnim playing on each layer; -1 before the first
    int32_t lowerBodyAnim;
    int32_t upperBodyBlendTime;                     // ms into the layer's blend
    int32_t upperBodyBlendDuration;                 // ms; 0 when the layer is not blending
    qnFixed upperBodyAnimSpeed;                     // 1.0 at creation; a move played at pace may set more
    int32_t lowerBodyBlendTime;
    int32_t lowerBodyBlendDuration;
    qnFixed lowerBodyAnimSpeed;                     // 1.0 at creation; negative plays backwards, 0 freezes
    int32_t bUpperBodyAnimLooping;
    int32_t bLowerBodyAnimLooping;
    CollisionObject *pCollisionObject;              // the cylinder; its base is the runner's position
    qnDecal *pShadow;                               // under the world, not the runner: it lies in world axes
    qnFixed groundHeight;                           // ground below the runner this frame (set by the controller)
    int32_t bNoGround;                              // no ground was found below it this frame
    qnFixed yaw;                                    // degrees; the way the runner faces
    int32_t blendMoveTime;                          // ms into the blend move
    int32_t blendMoveDuration;
    qnFixed blendMoveStartYaw;
    qnFixed blendMoveEndYaw;
    qnFixed heightBlend;                            // weight of the new height in the drawn height, 1.0 at creation
    qnVector blendMoveStartPos;
    qnVector blendMoveEndPos;
    qnVector renderOffset;                          // of the drawn body, in the runner's frame (x side, z forward)
    qnVector jumpVelocity;                          // x and z per tick, y the take-off speed
    uint32_t jumpTicks;                             // ticks into the jump
    uint32_t flags;                                 // PlayerFlag bits
    uint32_t colouring;                             // which of its character's colourings it wears; 0: its own
};
static_assert(sizeof(Player) <= qnACTOR_BLOCK_SIZE);

extern const qnActorClass g_playerActorClass;      // "Player", registered first of the game's actor classes
extern const GameConfigTable g_playerTuningTable;  // every tuning key, in the configuration's order

// Tuning
void Player_ReadTuning(void);                      // fills the tuning from the configuration (the first Player_Create does)
const PlayerTuning *Player_GetTuning(void);        // what every runner reads

// Life cycle
int32_t Player_CreateActor(qnActor *pActor, const void *pCreationBlock); // the class's create: only the race's, with no block
bool Player_Create(Player *pThis, const PlayerControllerClass *pControllerClass, uint32_t characterIndex,
                   uint32_t flags, uint32_t colouring = 0); // builds a fresh "Player" actor into a runner (in another colouring of its character: its skin); false leaves it for Player_Destroy
const char *Player_GetFailure(void);               // why the last Player_Create failed ("its Run animation, RUN.QNS, is empty")
void Player_Destroy(qnActor *pActor);              // releases what Player_Create attached; safe after a failed create
void Player_Update(qnActor *pActor);               // controller, drawn transform, animation, shadow
void Player_Render(qnActor *pActor);               // the controller's render; the body and shadow draw themselves
int32_t Player_HandleMessage(qnActor *pActor, int32_t message, intptr_t parameter); // 1 for a pick-up, else 0

// Position and orientation
void Player_SetPosition(Player *pThis, const qnVector *pPos);       // moves the cylinder: the runner's position
const qnVector *Player_GetPosition(const Player *pThis);            // the cylinder's base, read-only
void Player_GetRootPosition(const Player *pThis, qnVector *pPos);   // world position of the lower layer's bone 0
void Player_SetYaw(Player *pThis, qnFixed yaw);
qnFixed Player_GetYaw(const Player *pThis);
void Player_SetRenderOffset(Player *pThis, const qnVector *pRenderOffset); // x to the side, z forward
void Player_SetHeightBlend(Player *pThis, qnFixed weight);          // 1.0 follows the height at once, 0.5 halves the gap a frame
CollisionObject *Player_GetCollisionObject(const Player *pThis);
void Player_GetHotSpotMatrix(const Player *pThis, qnMatrix *pMatrix); // the runner's frame for hot spot boxes: at = facing
void Player_SetGroundHeight(Player *pThis, qnFixed height);
void Player_SetNoGround(Player *pThis, bool bNoGround);
void Player_UpdateTransform(Player *pThis, bool bBlendHeight);      // the drawn transform from position, offset and yaw

// Animation
void Player_SetUpperBodyAnim(Player *pThis, CharacterAnim anim, int32_t blendTime); // starts anim unless playing; blend in ms
void Player_SetLowerBodyAnim(Player *pThis, CharacterAnim anim, int32_t blendTime);
bool Player_HasAnim(const Player *pThis, CharacterAnim anim);      // false for an optional one the character lacks (its stand-in plays)
CharacterAnim Player_GetLowerBodyAnim(const Player *pThis);         // CharacterAnim_Null before the first
void Player_SetUpperBodyAnimLooping(Player *pThis, bool bLoop);
void Player_SetLowerBodyAnimLooping(Player *pThis, bool bLoop);
void Player_SetLowerBodyAnimSpeed(Player *pThis, qnFixed speed);    // negative plays backwards, 0 freezes
void Player_SetUpperBodyAnimSpeed(Player *pThis, qnFixed speed);    // 1.0 as first designed; a move played at pace sets more
qnAnimHierarchy *Player_GetLowerBodyAnimHierarchy(const Player *pThis); // its time may be read and set to switch in step
bool Player_IsLowerBodyAnimFinished(const Player *pThis);           // the lower layer's time has reached its duration
void Player_UpdateAnimation(Player *pThis);                         // blends, both layers, the body's pose and bone matrices
void Player_AlignToAnimStart(Player *pThis, CharacterAnim anim, bool bTurnAround); // moves the runner so anim starts where the root is

// Motions and collision
bool Player_MoveAgainstPlayers(Player *pThis, qnVector *pPos);      // places the runner at pPos, pushes pPos out of the others; true on contact
void Player_StartBlendMove(Player *pThis, const qnVector *pTargetPos, qnFixed targetYaw, int32_t duration); // duration > 0 ms
void Player_UpdateBlendMove(Player *pThis);                         // one frame along it: position and yaw
bool Player_IsBlendMoveFinished(const Player *pThis);
void Player_StartJump(Player *pThis, const qnVector *pTargetPos, qnFixed height, qnFixed gravity); // target or null; height of the apex
void Player_StepJump(Player *pThis, qnFixed gravity, qnVector *pTransform); // this tick's displacement along the parabola
void Player_UpdateShadow(Player *pThis);                            // under the root, sized by its height above the ground

// Hot spot queries, with the tuning's reach boxes in the runner's frame; null when nothing is in reach.
HotSpot *Player_FindGrabHotSpot(const Player *pThis);
HotSpot *Player_FindNearbyGrabHotSpot(const Player *pThis);         // within RADIUS on every axis
HotSpot *Player_FindClimbHotSpot(const Player *pThis);
HotSpot *Player_FindBalanceHotSpot(const Player *pThis);
HotSpot *Player_FindVaultHotSpot(const Player *pThis);
HotSpot *Player_FindWallRunHotSpot(const Player *pThis);
HotSpot *Player_FindEdgeJumpHotSpot(const Player *pThis);           // the target of an edge within RADIUS, most nearly ahead
