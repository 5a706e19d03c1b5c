// The runner, and what the race and the controllers share about it: the
// record of a controller's operations, the flags a runner is given with its
// slot, and the tuning every runner reads.
//
// Runner tuning: one record of values shared by every runner, read from the
// configuration through g_playerTuningTable when the first runner is made and
// kept for the run. Buttons are bits of the button word; every other value is
// 16.16 fixed point, lengths in world units, speeds per frame; a key missing
// from the file reads as 0. Boxes in the runner's frame extend forward along
// +z and sideways along x.
#pragma once

#include "qnengine/qntypes.h"

#include <cstdint>

struct GameConfigTable;
struct Player;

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
};

extern const GameConfigTable g_playerTuningTable; // every tuning key, in the configuration's order
