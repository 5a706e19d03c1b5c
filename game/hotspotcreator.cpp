#include "game/hotspotcreator.h"

#include "game/gameformat.h"
#include "game/hotspotmanager.h"
#include "qnengine/qnassert.h"

#include <cstring>

// Module globals

// No class fields, and nothing to destroy, update or draw: the actor never lives.
const qnActorClass g_hotSpotActorClass = {GAME_ACTORCLASS_HOTSPOT, 0, HotSpotCreator_Create};

// Operations

int32_t HotSpotCreator_Create(qnActor *pActor, const void *pCreationBlock)
{
    qnASSERT(pActor);
    if (!pCreationBlock)
        return 0;
    // The block is file bytes: read through the layout, whatever its alignment.
    HotSpotCreationBlock block;
    std::memcpy(&block, pCreationBlock, sizeof(block));
    const qnBBox box = HotSpotCreationBlock_GetBox(block);
    // A full manager drops the hot spot; the level goes on loading.
    HotSpotManager_CreateHotSpot(&box, block.flags, qnEntity_GetName(&pActor->entity), block.target1Name,
                                 block.target2Name);
    return 0;
}
