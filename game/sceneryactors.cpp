/*
 * Three actor classes share one create handler and one message handler, and since their record is
 * a bare qnActor they keep no state between calls.
 */
#include "game/sceneryactors.h"

#include "game/gameformat.h"

// Module globals

// The actor alone; nothing to destroy, update or draw of their own.
const qnActorClass g_helicopterActorClass = {GAME_ACTORCLASS_HELICOPTER, sizeof(qnActor), SceneryActor_Create, nullptr,
                                             nullptr, nullptr, SceneryActor_HandleMessage};
const qnActorClass g_aeroplaneActorClass = {GAME_ACTORCLASS_AEROPLANE, sizeof(qnActor), SceneryActor_Create, nullptr,
                                            nullptr, nullptr, SceneryActor_HandleMessage};
const qnActorClass g_spinnerActorClass = {GAME_ACTORCLASS_SPINNER, sizeof(qnActor), SceneryActor_Create, nullptr,
                                          nullptr, nullptr, SceneryActor_HandleMessage};

// Operations

int32_t SceneryActor_Create(qnActor *, const void *)
{
    // Nonzero accepts the actor; the creation block is not looked at, so an actor made without one
    // is accepted too.
    return 1;
}

int32_t SceneryActor_HandleMessage(qnActor *, int32_t, intptr_t)
{
    return 1;
}
