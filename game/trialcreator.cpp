#include "game/trialcreator.h"

#include "game/gameformat.h"
#include "game/trialmanager.h"
#include "qnengine/qnassert.h"

#include <cstring>

// Module globals

// No class fields, and nothing to destroy, update or draw: the actors never live.
const qnActorClass g_checkpointActorClass = {GAME_ACTORCLASS_CHECKPOINT, 0, TrialCreator_CreateCheckpoint};
const qnActorClass g_trialActorClass = {GAME_ACTORCLASS_TRIAL, 0, TrialCreator_CreateTrial};
const qnActorClass g_trialRouteActorClass = {GAME_ACTORCLASS_TRIALROUTE, 0, TrialCreator_CreateRoute};

// Internal functions

// The block is file bytes: read through the layout, whatever its alignment, and handed on.
template <typename Block, void (*pTake)(const char *, const Block *)>
static int32_t TrialCreator_Take(qnActor *pActor, const void *pCreationBlock)
{
    qnASSERT(pActor);
    if (pCreationBlock)
    {
        Block block;
        std::memcpy(&block, pCreationBlock, sizeof(block));
        pTake(qnEntity_GetName(&pActor->entity), &block);
    }
    return 0;
}

// Operations

int32_t TrialCreator_CreateCheckpoint(qnActor *pActor, const void *pCreationBlock)
{
    return TrialCreator_Take<CheckpointCreationBlock, TrialManager_TakeCheckpoint>(pActor, pCreationBlock);
}

int32_t TrialCreator_CreateTrial(qnActor *pActor, const void *pCreationBlock)
{
    return TrialCreator_Take<TrialCreationBlock, TrialManager_TakeTrial>(pActor, pCreationBlock);
}

int32_t TrialCreator_CreateRoute(qnActor *pActor, const void *pCreationBlock)
{
    return TrialCreator_Take<TrialRouteCreationBlock, TrialManager_TakeRoute>(pActor, pCreationBlock);
}
