// The "HotSpot" actor class: each placed scene object becomes a world-space
// hot spot of the hot spot manager, and the actor itself is refused, so no
// entity remains in the level tree for it.
//
// The creation block (game/gameformat.h, HotSpotCreationBlock) gives an
// oriented box: the box around its corners placed by the matrix, on the world
// axes, is the hot spot. Its name is the actor's (its scene chunk's); every
// name keeps its first 16 characters. A block-less actor makes nothing, and a
// hot spot beyond the manager's 1,024 is dropped without a word.
#pragma once

#include "qnengine/qnactormanager.h"

extern const qnActorClass g_hotSpotActorClass; // registered second of the game's actor classes

int32_t HotSpotCreator_Create(qnActor *pActor, const void *pCreationBlock); // makes the hot spot; always refuses the actor
