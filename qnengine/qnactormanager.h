// Actors: entities whose behaviour comes from an actor class that the game
// registers by name. Scene files create actors by class name with a creation
// block; the game creates its runners by class name with none. Every actor
// takes one cleared 1024-byte block of the actor pool, whatever its class.
//
// Destroying an actor from inside a traversal (its own update included) is
// safe: the entity traversals never touch a destroyed entity again.
#pragma once

#include "qnengine/qnentity.h"

#define qnACTOR_BLOCK_SIZE 1024           // room for the whole record of any class
#define qnACTOR_MAX_ACTORS 256
#define qnACTOR_MAX_CLASSES 64
#define qnACTOR_CREATION_BLOCK_SIZE 212   // the local matrix (48 bytes), then 164 bytes for the class

struct qnActor;

typedef int32_t (*qnActorCreateOperation)(qnActor *pActor, const void *pCreationBlock);
typedef void (*qnActorOperation)(qnActor *pActor);
typedef int32_t (*qnActorMessageOperation)(qnActor *pActor, int32_t message, intptr_t parameter);

// Static data of the game, kept registered from start-up to shutdown.
struct qnActorClass
{
    char name[qnNAME_LENGTH];         // NUL-terminated; matched without regard to ASCII case
    uint32_t size;                    // bytes of the class's whole actor record; at most qnACTOR_BLOCK_SIZE
    qnActorCreateOperation pCreate;   // completes a new actor, 0 refuses it; null accepts every actor
    qnActorOperation pDestroy;        // releases what the class attached; null for nothing
    qnActorOperation pUpdate;         // run by the update traversal; null for none
    qnActorOperation pRender;         // run by the render traversal; null for none
    qnActorMessageOperation pMessage; // answers a message; null answers 0
};

struct qnActor
{
    qnEntity entity;                  // class EntityClass_Actor
    const qnActorClass *pActorClass;  // the class's own fields follow, cleared at creation
};
static_assert(sizeof(qnActor) <= qnACTOR_BLOCK_SIZE);

bool qnActorManager_Init(void);                                         // creates the class directory and the actor pool
void qnActorManager_Shutdown(void);                                     // destroys every actor, then the pool, then the directory; safe if never started
void qnActorManager_DestroyAllActors(void);                             // destroys every live actor in creation order and makes the pool whole
bool qnActorManager_RegisterActorClass(const qnActorClass *pActorClass); // false when larger than a block or the directory is full

qnActor *qnActor_Create(const char *pName, const char *pClassName,
                        const void *pCreationBlock);                    // null for an unknown class, a full pool or a refusal
void qnActor_Destroy(qnActor *pActor);                                  // the class's destroy, the children, then the block
int32_t qnActor_SendMessage(qnActor *pActor, int32_t message, intptr_t parameter); // the class's answer; 0 when it has none
const qnActorClass *qnActor_GetActorClass(const qnActor *pActor);

// Inspection, for tests and tools.
uint32_t qnActorManager_GetNumberOfActors(void);                        // live actors; 0 when not started
qnActor *qnActorManager_GetNextActor(const qnActor *pActor);            // live actors in creation order: null gives the first, the last null
uint32_t qnActorManager_GetNumberOfActorClasses(void);                  // registered classes; 0 when not started
