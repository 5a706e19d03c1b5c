// The scenery actor classes, "Helicopter", "Aeroplane" and "Spinner": they
// accept their scene objects and give them no behaviour of their own, so
// whatever a level hangs below them is drawn as part of the level and never
// moves by itself. None of them collides with runners.
#pragma once

#include "qnengine/qnactormanager.h"

extern const qnActorClass g_helicopterActorClass; // fourth of the game's actor classes
extern const qnActorClass g_aeroplaneActorClass;  // fifth
extern const qnActorClass g_spinnerActorClass;    // sixth

int32_t SceneryActor_Create(qnActor *pActor, const void *pCreationBlock);  // accepts every actor
int32_t SceneryActor_HandleMessage(qnActor *pActor, int32_t message, intptr_t parameter); // answers 1 to every message
