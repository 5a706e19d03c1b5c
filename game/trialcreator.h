// The actor classes of time trials: "Checkpoint", "Trial" and "TrialRoute". Each placed scene
// object gives its creation block (game/gameformat.h) to the trial manager, and the actor itself is
// refused, so no entity remains in the level tree for it. A block the game cannot use is named
// with what is wrong and left out.
#pragma once

#include "qnengine/qnactormanager.h"

extern const qnActorClass g_checkpointActorClass;  // registered after the first six of the game's classes
extern const qnActorClass g_trialActorClass;
extern const qnActorClass g_trialRouteActorClass;

int32_t TrialCreator_CreateCheckpoint(qnActor *pActor, const void *pCreationBlock); // a gate; always refuses the actor
int32_t TrialCreator_CreateTrial(qnActor *pActor, const void *pCreationBlock);      // a trial; always refuses
int32_t TrialCreator_CreateRoute(qnActor *pActor, const void *pCreationBlock);      // knots of a route; always refuses
