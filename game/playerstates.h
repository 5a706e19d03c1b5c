// Inside the local player controller: the movement states' operations, reached by the rest of
// the game only through g_playerStates, and the small helpers they share. Ground and air states
// live in playerstates_ground.cpp, wall, beam and ledge states in playerstates_wall.cpp.
#pragma once

#include "game/localplayercontroller.h"

#define PLAYERSTATES_DEGREES_180 (180 << 16)

// Shared helpers (localplayercontroller.cpp)
qnVector PlayerStates_Facing(qnFixed yaw);                            // (sin, 0, cos) of a yaw in degrees
qnFixed PlayerStates_Heading(const qnVector *pVector);                 // degrees of (x, z), 0 along +z
qnVector PlayerStates_RotateOffset(const qnVector *pOffset, qnFixed yaw); // from the frame of a runner facing yaw
bool PlayerStates_IsHeld(const LocalPlayerController *pController, uint32_t buttons);
bool PlayerStates_IsPressed(const LocalPlayerController *pController, uint32_t buttons);
bool PlayerStates_IsDirectionHeld(const LocalPlayerController *pController);
bool PlayerStates_IsSteep(const LocalPlayerController *pController);   // the ground normal is too steep to stand on
// A direction and the wall-run button held, and no wall run just spent: a wall run may begin.
bool PlayerStates_WantsWallRun(const LocalPlayerController *pController);
void PlayerStates_SetAnim(Player *pPlayer, CharacterAnim anim, int32_t blendTime, bool bLoop); // both layers
void PlayerStates_MoveByVelocity(Player *pPlayer, LocalPlayerController *pController); // the velocity: two steps across, three up or down
// A row that works from a hot spot: when one was found it is stored in the field and the state
// requested; false when none was.
bool PlayerStates_RequestWith(LocalPlayerController *pController, HotSpot *pFound, HotSpot **ppField, PlayerState state);

// Ground and air states (playerstates_ground.cpp)
void PlayerStates_IdleEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_IdleExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_IdleUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_IdleMove(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_RunEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_RunExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_RunUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_RunMove(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_SlideEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_SlideExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_SlideUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_SlideMove(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_DropEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_DropUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_DropMove(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_JumpEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_RunningJumpEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_JumpUpdate(Player *pPlayer, LocalPlayerController *pController);  // Jump and RunningJump
void PlayerStates_JumpMove(Player *pPlayer, LocalPlayerController *pController);    // Jump and RunningJump
void PlayerStates_LandEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_LandUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_EdgeJumpEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_EdgeJumpExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_EdgeJumpUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_EdgeJumpMove(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_LandAndRollEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_LandAndRollExit(Player *pPlayer, LocalPlayerController *pController);
// The lower-body animation has finished: Idle (ClimbFromGrab).
void PlayerStates_AnimFinishedToIdle(Player *pPlayer, LocalPlayerController *pController);
// The lower-body animation has finished: the state after a move (LandAndRoll, Climb and Vault).
void PlayerStates_AnimFinished(Player *pPlayer, LocalPlayerController *pController);
// Where a move that ends on the ground goes on: Idle, or with the moves flowing and a direction
// held, Run at the speed the move carried.
PlayerState PlayerStates_AfterMove(const LocalPlayerController *pController);

// Wall, beam and ledge states (playerstates_wall.cpp)
void PlayerStates_HorzWallRunEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_HorzWallRunExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_HorzWallRunUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_HorzWallRunMove(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_VertWallRunEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_VertWallRunExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_VertWallRunUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_BalanceEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_BalanceExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_BalanceUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_BalanceMove(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_DropAndGrabEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_DropAndGrabExit(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_DropAndGrabUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_BlendMove(Player *pPlayer, LocalPlayerController *pController);  // every state that follows a blend move
void PlayerStates_BlendToGrabEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_BlendToGrabUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_GrabEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_GrabUpdate(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_ClimbFromGrabEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_ClimbExit(Player *pPlayer, LocalPlayerController *pController);  // ClimbFromGrab and Climb
void PlayerStates_ClimbEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_VaultEnter(Player *pPlayer, LocalPlayerController *pController);
void PlayerStates_VaultExit(Player *pPlayer, LocalPlayerController *pController);
