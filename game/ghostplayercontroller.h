// The ghost: a recorded run played again beside the live runners. Its runner
// is made with PlayerFlag_Ghost (half transparent, no collision) and driven by
// the local controller's movement machine, the recorded buttons standing in
// for the input; its camera follows it locked, so it never takes the view, and
// its moves leave the view's speed streaks alone.
//
// The run's buttons are set before the race starts, one pair of words for
// every frame the ghost's race runs (paused frames left out, as the race does
// not update then); past the last pair it holds nothing. One run at a time:
// every ghost made plays it from its first frame.
#pragma once

#include "game/player.h"

// What the input held in one frame of the recorded run, and the bits newly held then.
struct GhostButtons
{
    uint32_t held;
    uint32_t pressed;
};

extern const PlayerControllerClass g_ghostPlayerControllerClass; // create and update below; destroy the local controller's

void GhostPlayerController_SetButtons(const GhostButtons *pButtons, uint32_t numberOfFrames); // kept, not copied; null: none
void *GhostPlayerController_Create(Player *pPlayer);   // a local controller with the run's buttons and a locked camera
void GhostPlayerController_Update(Player *pPlayer, void *pController); // the local controller's frame; the view's streaks untouched
bool GhostPlayerController_IsGhost(const Player *pPlayer); // driven by this class
