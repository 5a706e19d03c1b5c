// Trick multipliers ("TrickMul" actors): spinning pick-ups with a glowing
// particle corona, placed by levels and removed when a runner touches them.
//
// A trick multiplier's model is the first mesh of "Actors\TrickMul.qns", its
// corona a particle emitter of "Actors\Corona.dds"; both are children of the
// actor. One that finds either missing or damaged is refused, and the level
// loads without it; so is one placed inside the model's own scene, which
// would load that scene without end. Each frame it turns 10 degrees about the vertical (the
// angle is taken back by 35 turns of the engine's radians once it reaches them, 42 s on, so it
// never leaves its range) and asks the collision manager for the cylinders
// within 0.15 of its position; the first whose owner answers the pick-up
// message collects it: the actor destroys itself inside its own update. Its
// local transform is taken as its world position, so trick multipliers stand
// directly under the level's world.
#pragma once

#include "qnengine/qnactormanager.h"

struct qnParticleEmitter;

// Messages the game's actors send each other.
enum ActorMessage : int32_t
{
    ActorMessage_PickUp = 1,   // "may I be collected by you?": non-zero answers yes (runners do)
};

struct TrickMul
{
    qnActor actor;
    qnEntity *pMesh;               // the model, a child of the actor
    qnParticleEmitter *pCorona;    // the glow, a child of the actor
    qnFixed angle;                 // degrees turned so far, from 0, less whole wraps
};

extern const qnActorClass g_trickMulActorClass; // registered third of the game's actor classes

int32_t TrickMul_Create(qnActor *pActor, const void *pCreationBlock); // 1 accepts; 0 without a block, model or corona
void TrickMul_Destroy(qnActor *pActor);       // the corona, then the model
void TrickMul_Update(qnActor *pActor);        // spins; collected by the first runner touching it
int32_t TrickMul_HandleMessage(qnActor *pActor, int32_t message, intptr_t parameter); // answers 1 to every message
