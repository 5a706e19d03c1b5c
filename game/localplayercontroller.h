// The controller that lets the person at the keyboard drive a runner.
#pragma once

#include "game/player.h"

extern const PlayerControllerClass g_localPlayerControllerClass; // the menus give it to slot 0
