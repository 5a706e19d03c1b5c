// The game's own vocabulary in scene files: the names of its actor classes,
// the creation blocks those classes read, and the hot spot flags. The game's
// creators read these records; the level builder writes them and the scene
// inspector shows them, all from this one header (the engine's own records
// are in qnengine/qnsceneformat.h).
//
// - Little-endian; integers 32 bits; coordinates and matrix elements 16.16
//   fixed point; a matrix is the rows right, up, at, pos.
// - A creation block is the 212 bytes of an actor chunk after its class name;
//   every one starts with the actor's local transform.
// - Names are 32-byte fields holding at most 31 characters and a NUL, padded
//   with zeros; the hot spot manager keeps only the first 16 characters.
// - Records follow each other without padding.
#pragma once

#include "qnengine/qncollision.h"
#include "qnengine/qnsceneformat.h"

#include <cstddef>
#include <cstdint>

// The engine's memory pool in the game: what the game loads must fit in it, and the tools judge
// files against it.
#define GAME_MEMORY_POOL_SIZE 10485760

// What the ground is made of, where the level says: the `reserved` field of a collision triangle
// holds it (0, plain ground, everywhere else). The level builder takes it from the texture of the
// face the triangle comes from; the game plays footsteps by it.
enum GameSurface : uint16_t
{
    GameSurface_Plain = 0,
    GameSurface_Metal = 1,
    GameSurface_Max
};

struct GameSurfaceTexture
{
    const char *pTexture;
    GameSurface surface;
};

inline constexpr GameSurfaceTexture kGameSurfaceTextures[] = {{"metal", GameSurface_Metal}, {"container", GameSurface_Metal}};

// Limits of the hot spot manager that levels must respect.
#define HOTSPOT_NAME_LENGTH 16    // characters kept of a hot spot's name and of its target names
#define HOTSPOT_MAX_HOTSPOTS 1024 // hot spots of one level

// The names of the game's actor classes, as scene files name them; literals, so that
// actor class records (whose names are arrays) can hold them.
#define GAME_ACTORCLASS_PLAYER "Player"
#define GAME_ACTORCLASS_HOTSPOT "HotSpot"
#define GAME_ACTORCLASS_TRICKMUL "TrickMul"
#define GAME_ACTORCLASS_HELICOPTER "Helicopter"
#define GAME_ACTORCLASS_AEROPLANE "Aeroplane"
#define GAME_ACTORCLASS_SPINNER "Spinner"
#define GAME_ACTORCLASS_CHECKPOINT "Checkpoint"
#define GAME_ACTORCLASS_TRIAL "Trial"
#define GAME_ACTORCLASS_TRIALROUTE "TrialRoute"
#define GAME_ACTORCLASS_RUNNINGROUTE "RunningRoute"

// A level's running route: the way route runners that run (rather than glide) take round it,
// through the moves the level offers, as "RunningRoute" blocks of knots.
#define RUNNING_ROUTE_BLOCK_KNOTS 12     // knots one "RunningRoute" block holds
#define RUNNING_ROUTE_MAX_KNOTS 240      // knots of a level's running route

// Time trials: gates placed in a level, and the trials that run through them. A checkpoint's or a
// trial's name is 1 to 15 characters (a field of 16 with its NUL), letters, digits, '_' and '-'.
#define TRIAL_NAME_LENGTH 16
#define TRIAL_MAX_CHECKPOINTS 64         // checkpoints of one level
#define TRIAL_MAX_TRIALS 8               // trials of one level
#define TRIAL_MAX_GATES 32               // checkpoints one trial runs through, its start and finish included
#define TRIAL_MAX_ROUTE_KNOTS 64         // knots of one trial's route
#define TRIAL_ROUTE_BLOCK_KNOTS 12       // knots one "TrialRoute" block holds
#define TRIAL_MAX_TIME 3600000           // milliseconds: a medal time is at most an hour

// The actor classes the game registers, in its order.
enum GameActorClass
{
    GameActorClass_Player,        // the runners, made by the race
    GameActorClass_HotSpot,       // becomes a hot spot; no actor remains
    GameActorClass_TrickMul,      // trick multiplier: a spinning pick-up
    GameActorClass_Helicopter,    // scenery: what hangs below it is drawn
    GameActorClass_Aeroplane,
    GameActorClass_Spinner,
    GameActorClass_Checkpoint,    // a trial's gate; no actor remains
    GameActorClass_Trial,         // a time trial through the gates; no actor remains
    GameActorClass_TrialRoute,    // knots of a trial's route; no actor remains
    GameActorClass_RunningRoute,  // knots of the level's running route; no actor remains
    GameActorClass_Max
};

// Kinds of move a hot spot offers; a hot spot may offer several.
enum HotSpotFlag : uint32_t
{
    HotSpotFlag_EdgeJump = 0x01,        // an edge to jump from toward a target
    HotSpotFlag_Grab = 0x02,            // a ledge to grab and hang from
    HotSpotFlag_Climb = 0x04,           // a wall to climb from the ground
    HotSpotFlag_WallRun = 0x08,         // a wall to run on
    HotSpotFlag_Vault = 0x10,           // an obstacle to vault
    HotSpotFlag_Balance = 0x20,         // a beam to balance on
    HotSpotFlag_NoClimbFromGrab = 0x40, // hanging from this ledge, no pulling up
    HotSpotFlag_Reset = 0x80            // a reset zone: target 1 marks where a runner is put back
};

// The creation block of a "HotSpot" actor: an oriented box, its flags and two
// target names. The hot spot is the world box around the placed corners.
struct HotSpotCreationBlock
{
    qnMatrix matrix;
    qnVector cornerA;                          // box corners in the object's own space, either order
    qnVector cornerB;
    char target1Name[qnSCENEFILE_NAME_LENGTH]; // name of the first target hot spot, empty for none
    char target2Name[qnSCENEFILE_NAME_LENGTH];
    uint32_t flags;                            // HotSpotFlag bits
    uint8_t reserved[72];                      // not read
};

// The creation block of a "TrickMul" actor: only its placement is read.
struct TrickMulCreationBlock
{
    qnMatrix matrix;
    uint8_t reserved[qnSCENEFILE_CREATION_BLOCK_SIZE - sizeof(qnMatrix)];
};

// The medals of a time trial, best first.
enum TrialMedal
{
    TrialMedal_Gold,
    TrialMedal_Silver,
    TrialMedal_Bronze,
    TrialMedal_Max
};

// The creation block of a "Checkpoint" actor: a gate runners pass through. The matrix places it: its
// translation is the middle of the gate's foot, on the ground it stands on, and its at row (level,
// unit length) the way runners pass through. The gate is width across that way and height up from
// its foot. The actor's name is the checkpoint's.
struct CheckpointCreationBlock
{
    qnMatrix matrix;
    uint32_t index;                          // its number among the level's checkpoints, from 0: what trials name
    qnFixed width;                           // across the way through
    qnFixed height;                          // up from the foot
    uint8_t reserved[152];                   // not read
};

// The creation block of a "Trial" actor: a time trial through checkpoints in order, from the start
// gate (the first) to the finish (the last), with the designer's medal times. The actor's name is
// the trial's. Its route runners follow the knots of its "TrialRoute" blocks, or the gates when it
// has none.
struct TrialCreationBlock
{
    qnMatrix matrix;                         // not read
    uint32_t index;                          // its number among the level's trials, from 0
    uint32_t numberOfGates;                  // 2 to TRIAL_MAX_GATES
    uint32_t gates[TRIAL_MAX_GATES];         // checkpoint indices in the order they are run through
    uint32_t medalTimes[TrialMedal_Max];     // milliseconds, gold below silver below bronze
    uint32_t numberOfRouteKnots;             // in its "TrialRoute" blocks; 0: the route runs through the gates
    uint8_t reserved[12];                    // not read
};

// The creation block of a "TrialRoute" actor: some of the knots of a trial's route.
struct TrialRouteCreationBlock
{
    qnMatrix matrix;                         // not read
    uint32_t trialIndex;                     // the trial whose route this is
    uint32_t firstKnot;                      // where its knots stand in the route
    uint32_t numberOfKnots;                  // 1 to TRIAL_ROUTE_BLOCK_KNOTS
    qnVector knots[TRIAL_ROUTE_BLOCK_KNOTS]; // world positions
    uint8_t reserved[8];                     // not read
};

// The creation block of a "RunningRoute" actor: some of the knots of the level's running route.
struct RunningRouteCreationBlock
{
    qnMatrix matrix;                          // not read
    uint32_t firstKnot;                       // where its knots stand in the route
    uint32_t numberOfKnots;                   // 1 to RUNNING_ROUTE_BLOCK_KNOTS
    qnVector knots[RUNNING_ROUTE_BLOCK_KNOTS]; // world positions
    uint8_t reserved[12];                     // not read
};

static_assert(sizeof(HotSpotCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(offsetof(HotSpotCreationBlock, cornerA) == 48);
static_assert(offsetof(HotSpotCreationBlock, cornerB) == 60);
static_assert(offsetof(HotSpotCreationBlock, target1Name) == 72);
static_assert(offsetof(HotSpotCreationBlock, target2Name) == 104);
static_assert(offsetof(HotSpotCreationBlock, flags) == 136);
static_assert(sizeof(TrickMulCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(sizeof(CheckpointCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(offsetof(CheckpointCreationBlock, index) == 48);
static_assert(offsetof(CheckpointCreationBlock, width) == 52);
static_assert(offsetof(CheckpointCreationBlock, height) == 56);
static_assert(sizeof(TrialCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(offsetof(TrialCreationBlock, index) == 48);
static_assert(offsetof(TrialCreationBlock, numberOfGates) == 52);
static_assert(offsetof(TrialCreationBlock, gates) == 56);
static_assert(offsetof(TrialCreationBlock, medalTimes) == 184);
static_assert(offsetof(TrialCreationBlock, numberOfRouteKnots) == 196);
static_assert(sizeof(TrialRouteCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(offsetof(TrialRouteCreationBlock, trialIndex) == 48);
static_assert(offsetof(TrialRouteCreationBlock, firstKnot) == 52);
static_assert(offsetof(TrialRouteCreationBlock, numberOfKnots) == 56);
static_assert(offsetof(TrialRouteCreationBlock, knots) == 60);
static_assert(sizeof(RunningRouteCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(offsetof(RunningRouteCreationBlock, firstKnot) == 48);
static_assert(offsetof(RunningRouteCreationBlock, numberOfKnots) == 52);
static_assert(offsetof(RunningRouteCreationBlock, knots) == 56);

// The world box of a placed "HotSpot" object, as the game's hot spot creator makes it and as
// tools report it: the box's eight corners (either corner may be the larger on any axis) placed
// by the matrix, then boxed on the world axes. A rotated object gives a box larger than itself.
// Products are 16.16, each term shifted before the terms are summed.
constexpr qnBBox HotSpotCreationBlock_GetBox(const HotSpotCreationBlock &block)
{
    const qnVector &a = block.cornerA, &b = block.cornerB;
    const qnVector corners[8] = {{b.x, a.y, b.z}, {a.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z},
                                 {b.x, a.y, a.z}, {a.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z}};
    auto mul = [](qnFixed x, qnFixed y) { return (qnFixed)(((int64_t)x * y) >> 16); };
    // Sums wrap in 32 bits, as everywhere in the game.
    auto add = [](qnFixed x, qnFixed y) { return (qnFixed)((uint32_t)x + (uint32_t)y); };
    const qnMatrix &m = block.matrix;
    qnBBox box = {};
    for (int i = 0; i < 8; ++i)
    {
        const qnVector &c = corners[i];
        const qnFixed p[3] = {
            add(add(add(mul(c.x, m.right.x), mul(c.y, m.up.x)), mul(c.z, m.at.x)), m.pos.x),
            add(add(add(mul(c.x, m.right.y), mul(c.y, m.up.y)), mul(c.z, m.at.y)), m.pos.y),
            add(add(add(mul(c.x, m.right.z), mul(c.y, m.up.z)), mul(c.z, m.at.z)), m.pos.z)};
        qnFixed *pMax[3] = {&box.max.x, &box.max.y, &box.max.z};
        qnFixed *pMin[3] = {&box.min.x, &box.min.y, &box.min.z};
        for (int axis = 0; axis < 3; ++axis)
        {
            if (i == 0 || p[axis] > *pMax[axis])
                *pMax[axis] = p[axis];
            if (i == 0 || p[axis] < *pMin[axis])
                *pMin[axis] = p[axis];
        }
    }
    return box;
}

// A trial's gate as the game runs it, and as tools check routes against it: its foot, the level unit
// vector of the way through, its width across that way and its height.
struct TrialGate
{
    qnVector foot;
    qnVector facing;
    qnFixed width;
    qnFixed height;
};

#define TRIAL_GATE_BELOW qnFIXED_ONE   // a runner's feet pass this far under a gate's foot and still count

// Whether feet moving from `from` to `to` in one step pass the gate the right way: they cross its
// plane from behind it to in front of it (backwards does not count), within half its width of the
// middle and from just under its foot to its top. Products are 16.16 taken in 64 bits.
constexpr bool TrialGate_IsPassed(const TrialGate &gate, const qnVector &from, const qnVector &to)
{
    auto along = [&](const qnVector &p, qnFixed dx, qnFixed dz) {
        return ((int64_t)(p.x - gate.foot.x) * dx + (int64_t)(p.z - gate.foot.z) * dz) >> 16;
    };
    const int64_t s0 = along(from, gate.facing.x, gate.facing.z);
    const int64_t s1 = along(to, gate.facing.x, gate.facing.z);
    if (!(s0 < 0 && s1 >= 0))
        return false;
    // Where the step meets the plane, as a fraction of the step.
    const int64_t t = ((-s0) << 16) / (s1 - s0);
    const qnVector q = {(qnFixed)(from.x + (((int64_t)to.x - from.x) * t >> 16)),
                        (qnFixed)(from.y + (((int64_t)to.y - from.y) * t >> 16)),
                        (qnFixed)(from.z + (((int64_t)to.z - from.z) * t >> 16))};
    int64_t across = along(q, gate.facing.z, -gate.facing.x);
    if (across < 0)
        across = -across;
    const int64_t up = (int64_t)q.y - gate.foot.y;
    return across <= gate.width / 2 && up >= -TRIAL_GATE_BELOW && up <= gate.height;
}

// The first of a trial's gates after its start that a route (from the start gate's foot, then
// along its knots) does not pass in order; -1 when it passes them all. A leg may pass several gates:
// the next gate is looked for from the leg that passed the last.
constexpr int TrialGate_FirstMissed(const TrialGate *pGates, uint32_t numberOfGates, const qnVector *pRoute,
                                    uint32_t numberOfKnots)
{
    uint32_t leg = 0;
    for (uint32_t g = 1; g < numberOfGates; ++g)
    {
        bool bPassed = false;
        for (; leg < numberOfKnots && !bPassed; ++leg)
            bPassed = TrialGate_IsPassed(pGates[g], leg == 0 ? pGates[0].foot : pRoute[leg - 1], pRoute[leg]);
        if (bPassed)
            --leg;
        else
            return (int)g;
    }
    return -1;
}

// Whether a gate stands where runners can pass it, over a level's collision triangles: its foot
// (looked at a little above the ground it stands on) and its middle out of every solid, and ground
// below its foot. Null when it does; otherwise what is wrong.
inline const char *TrialGate_GetPlacementFault(const TrialGate &gate, const qnCollisionTriangle *pTriangles,
                                               uint32_t numberOfTriangles, const qnVector *pVerts)
{
    const qnVector foot = {gate.foot.x, gate.foot.y + qnFIXED_ONE / 10, gate.foot.z};
    const qnVector middle = {gate.foot.x, gate.foot.y + gate.height / 2, gate.foot.z};
    qnFixed height;
    if (qnCollision_IsInsideSolid(&foot, pTriangles, numberOfTriangles, pVerts) ||
        qnCollision_IsInsideSolid(&middle, pTriangles, numberOfTriangles, pVerts))
        return "stands inside a solid or below the ground";
    if (!qnCollision_GetHeightAboveGround(&foot, pTriangles, numberOfTriangles, pVerts, &height))
        return "has no ground below it";
    return nullptr;
}

// What is wrong with a "Trial" block taken alone (its gates are checked against the level's
// checkpoints once all are read); null when nothing.
constexpr const char *TrialCreationBlock_GetFault(const TrialCreationBlock &block)
{
    if (block.index >= TRIAL_MAX_TRIALS)
        return "its index lies past the trials a level holds";
    if (block.numberOfGates < 2 || block.numberOfGates > TRIAL_MAX_GATES)
        return "it does not run through 2 to 32 checkpoints";
    for (uint32_t i = 0; i < block.numberOfGates; ++i)
    {
        if (block.gates[i] >= TRIAL_MAX_CHECKPOINTS)
            return "it names a checkpoint past those a level holds";
        if (i > 0 && block.gates[i] == block.gates[i - 1])
            return "a checkpoint follows itself";
    }
    const uint32_t *pTimes = block.medalTimes;
    if (!(pTimes[TrialMedal_Gold] > 0 && pTimes[TrialMedal_Gold] < pTimes[TrialMedal_Silver] &&
          pTimes[TrialMedal_Silver] < pTimes[TrialMedal_Bronze] && pTimes[TrialMedal_Bronze] <= TRIAL_MAX_TIME))
        return "its medal times do not rise from gold to bronze within an hour";
    if (block.numberOfRouteKnots > TRIAL_MAX_ROUTE_KNOTS)
        return "its route holds more knots than a trial takes";
    return nullptr;
}

// The same for a "Checkpoint" block.
constexpr const char *CheckpointCreationBlock_GetFault(const CheckpointCreationBlock &block)
{
    if (block.index >= TRIAL_MAX_CHECKPOINTS)
        return "its index lies past the checkpoints a level holds";
    if (block.width <= 0 || block.height <= 0)
        return "its width or height is not above 0";
    if (block.matrix.at.x == 0 && block.matrix.at.z == 0)
        return "its way through (the at row) is not level";
    return nullptr;
}

// The same for a "TrialRoute" block.
constexpr const char *TrialRouteCreationBlock_GetFault(const TrialRouteCreationBlock &block)
{
    if (block.trialIndex >= TRIAL_MAX_TRIALS)
        return "it names a trial past those a level holds";
    if (block.numberOfKnots < 1 || block.numberOfKnots > TRIAL_ROUTE_BLOCK_KNOTS ||
        block.firstKnot > TRIAL_MAX_ROUTE_KNOTS - block.numberOfKnots)
        return "its knots lie outside the route a trial takes";
    return nullptr;
}

// The same for a "RunningRoute" block.
constexpr const char *RunningRouteCreationBlock_GetFault(const RunningRouteCreationBlock &block)
{
    if (block.numberOfKnots < 1 || block.numberOfKnots > RUNNING_ROUTE_BLOCK_KNOTS ||
        block.firstKnot > RUNNING_ROUTE_MAX_KNOTS - block.numberOfKnots)
        return "its knots lie outside the running route a level holds";
    return nullptr;
}

// Hot spot names (the object's name and both target names) are fields of HOTSPOT_NAME_LENGTH
// characters: copied up to the first NUL or that many characters and padded with NULs, so a name
// of exactly that length has no terminator. Two names are the same when the whole fields are,
// byte for byte: letter case counts.
constexpr void HotSpotName_Copy(char (&field)[HOTSPOT_NAME_LENGTH], const char *pName)
{
    int i = 0;
    for (; i < HOTSPOT_NAME_LENGTH && pName[i]; ++i)
        field[i] = pName[i];
    for (; i < HOTSPOT_NAME_LENGTH; ++i)
        field[i] = 0;
}

constexpr bool HotSpotName_Equal(const char (&a)[HOTSPOT_NAME_LENGTH], const char (&b)[HOTSPOT_NAME_LENGTH])
{
    for (int i = 0; i < HOTSPOT_NAME_LENGTH; ++i)
    {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// Field descriptions (see qnsceneformat.h), for tools that show these records.

// The flags by the names designers write them with.
inline constexpr sceneFileValueName kHotSpotFlagNames[] = {
    {HotSpotFlag_EdgeJump, "EdgeJump"}, {HotSpotFlag_Grab, "Grab"},
    {HotSpotFlag_Climb, "Climb"},       {HotSpotFlag_WallRun, "WallRun"},
    {HotSpotFlag_Vault, "Vault"},       {HotSpotFlag_Balance, "Balance"},
    {HotSpotFlag_NoClimbFromGrab, "NoClimbFromGrab"},
    {HotSpotFlag_Reset, "Reset"},       {0, nullptr}};

inline constexpr sceneFileField kHotSpotCreationBlockFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(HotSpotCreationBlock, matrix)},
    {.pLabel = "corner A", .kind = SceneFileField_Vector, qnSCENEFILE_FIELD(HotSpotCreationBlock, cornerA)},
    {.pLabel = "corner B", .kind = SceneFileField_Vector, qnSCENEFILE_FIELD(HotSpotCreationBlock, cornerB)},
    {.pLabel = "target 1", .kind = SceneFileField_Name, qnSCENEFILE_FIELD(HotSpotCreationBlock, target1Name)},
    {.pLabel = "target 2", .kind = SceneFileField_Name, qnSCENEFILE_FIELD(HotSpotCreationBlock, target2Name)},
    {.pLabel = "flags", .kind = SceneFileField_Flags, qnSCENEFILE_FIELD(HotSpotCreationBlock, flags),
     .pNames = kHotSpotFlagNames},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(HotSpotCreationBlock, reserved)},
};

inline constexpr sceneFileField kTrickMulCreationBlockFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(TrickMulCreationBlock, matrix)},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(TrickMulCreationBlock, reserved)},
};

inline constexpr sceneFileField kCheckpointCreationBlockFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(CheckpointCreationBlock, matrix)},
    {.pLabel = "index", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(CheckpointCreationBlock, index)},
    {.pLabel = "width", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(CheckpointCreationBlock, width)},
    {.pLabel = "height", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(CheckpointCreationBlock, height)},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(CheckpointCreationBlock, reserved)},
};

inline constexpr sceneFileField kTrialCreationBlockFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(TrialCreationBlock, matrix)},
    {.pLabel = "index", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialCreationBlock, index)},
    {.pLabel = "gates", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialCreationBlock, numberOfGates)},
    {.pLabel = "checkpoints", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialCreationBlock, gates)},
    {.pLabel = "gold, silver, bronze", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialCreationBlock, medalTimes),
     .pUnit = "ms"},
    {.pLabel = "route knots", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialCreationBlock, numberOfRouteKnots)},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(TrialCreationBlock, reserved)},
};

inline constexpr sceneFileField kTrialRouteCreationBlockFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(TrialRouteCreationBlock, matrix)},
    {.pLabel = "trial", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialRouteCreationBlock, trialIndex)},
    {.pLabel = "first knot", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialRouteCreationBlock, firstKnot)},
    {.pLabel = "knots", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(TrialRouteCreationBlock, numberOfKnots)},
    {.pLabel = "knots x y z", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(TrialRouteCreationBlock, knots)},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(TrialRouteCreationBlock, reserved)},
};

inline constexpr sceneFileField kRunningRouteCreationBlockFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(RunningRouteCreationBlock, matrix)},
    {.pLabel = "first knot", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(RunningRouteCreationBlock, firstKnot)},
    {.pLabel = "knots", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(RunningRouteCreationBlock, numberOfKnots)},
    {.pLabel = "knots x y z", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(RunningRouteCreationBlock, knots)},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(RunningRouteCreationBlock, reserved)},
};

inline constexpr sceneFileRecord kHotSpotCreationBlockRecord =
    qnSceneFile_Record<HotSpotCreationBlock>(kHotSpotCreationBlockFields);
inline constexpr sceneFileRecord kTrickMulCreationBlockRecord =
    qnSceneFile_Record<TrickMulCreationBlock>(kTrickMulCreationBlockFields);

inline constexpr sceneFileRecord kCheckpointCreationBlockRecord =
    qnSceneFile_Record<CheckpointCreationBlock>(kCheckpointCreationBlockFields);
inline constexpr sceneFileRecord kTrialCreationBlockRecord =
    qnSceneFile_Record<TrialCreationBlock>(kTrialCreationBlockFields);
inline constexpr sceneFileRecord kTrialRouteCreationBlockRecord =
    qnSceneFile_Record<TrialRouteCreationBlock>(kTrialRouteCreationBlockFields);

static_assert(qnSceneFile_RecordIsSound(kHotSpotCreationBlockRecord));
static_assert(qnSceneFile_RecordIsSound(kCheckpointCreationBlockRecord));
static_assert(qnSceneFile_RecordIsSound(kTrialCreationBlockRecord));
inline constexpr sceneFileRecord kRunningRouteCreationBlockRecord =
    qnSceneFile_Record<RunningRouteCreationBlock>(kRunningRouteCreationBlockFields);
static_assert(qnSceneFile_RecordIsSound(kTrialRouteCreationBlockRecord));
static_assert(qnSceneFile_RecordIsSound(kRunningRouteCreationBlockRecord));
static_assert(qnSceneFile_RecordIsSound(kTrickMulCreationBlockRecord));

struct GameActorClassFormat
{
    const char *pName;
    const sceneFileRecord *pCreationBlock;  // what its create operation reads
};

// Indexed by GameActorClass. The scenery classes read nothing beyond the placement.
inline constexpr GameActorClassFormat kGameActorClasses[GameActorClass_Max] = {
    {GAME_ACTORCLASS_PLAYER, &kSceneFileCreationBlockRecord},
    {GAME_ACTORCLASS_HOTSPOT, &kHotSpotCreationBlockRecord},
    {GAME_ACTORCLASS_TRICKMUL, &kTrickMulCreationBlockRecord},
    {GAME_ACTORCLASS_HELICOPTER, &kSceneFileCreationBlockRecord},
    {GAME_ACTORCLASS_AEROPLANE, &kSceneFileCreationBlockRecord},
    {GAME_ACTORCLASS_SPINNER, &kSceneFileCreationBlockRecord},
    {GAME_ACTORCLASS_CHECKPOINT, &kCheckpointCreationBlockRecord},
    {GAME_ACTORCLASS_TRIAL, &kTrialCreationBlockRecord},
    {GAME_ACTORCLASS_TRIALROUTE, &kTrialRouteCreationBlockRecord},
    {GAME_ACTORCLASS_RUNNINGROUTE, &kRunningRouteCreationBlockRecord},
};
