// What the race and the controllers share about a runner: the record of a
// controller's operations and the flags a runner is given with its slot.
#pragma once

#include <cstdint>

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
