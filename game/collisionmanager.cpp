/*
 * Holds the pool of collision objects and finds overlaps by walking all of them for each query.
 * The object and sphere queries differ only in the engine test they wrap in a lambda;
 * CollisionManager_Collect does the filtering and writes the shared contact array. Moving or
 * resizing an object merely stores values, so its effect shows at the next query.
 * CollisionManager_Init has to come before the first object is created.
 */
#include "game/collisionmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncollision.h"
#include "qnengine/qnfreelistdirectory.h"

#include <cstring>

// Records

struct CollisionManager
{
    qnFreeListDirectory *pObjects;                            // live objects in creation order
    CollisionContact contacts[COLLISIONMANAGER_MAX_CONTACTS]; // the last query's
};

// Module globals

static CollisionManager g_collisionManager;

// Internal functions

static const qnFreeListLink *CollisionManager_GetFirstLink(void)
{
    // Without a pool there is no first link, so a query made before start-up or after shutdown
    // finds no contacts.
    return g_collisionManager.pObjects ? qnFreeListDirectory_GetFirstLink(g_collisionManager.pObjects) : nullptr;
}

// Adapter for qnFreeListDirectory_ForEach, which passes just the block while freeing also needs
// the pool.
static void CollisionManager_FreeObject(void *pBlock)
{
    qnFreeListDirectory_Free(g_collisionManager.pObjects, pBlock);
}

// Offered every enabled object in creation order (but pSkip); keeps the contacts the test reports.
template <typename Test>
static uint32_t CollisionManager_Collect(const CollisionObject *pSkip, CollisionContact **ppContacts, Test test)
{
    uint32_t count = 0;
    // The count limit keeps the write index inside the array. It holds 23 contacts, enough for 24
    // objects less the tested one; a sphere touching all 24 reports the 23 oldest.
    for (const qnFreeListLink *pLink = CollisionManager_GetFirstLink(); pLink && count < COLLISIONMANAGER_MAX_CONTACTS;
         pLink = pLink->pNext)
    {
        CollisionObject *pObject = (CollisionObject *)pLink->pBlock;
        if (pObject == pSkip || !pObject->bEnabled || pObject->shape != CollisionShape_Cylinder)
            continue;
        // The slot is claimed only when count advances, so after a miss the next object uses the
        // same one.
        CollisionContact *pContact = &g_collisionManager.contacts[count];
        qnCollisionResult result;
        if (test(pObject, &result))
        {
            pContact->normal = result.normal;
            pContact->depth = result.depth;
            pContact->pCollisionObject = pObject;
            ++count;
        }
    }
    // With no hits the caller's pointer is left untouched, so the returned count must be checked
    // before reading it. Callers wanting just the count may pass null.
    if (count > 0 && ppContacts)
        *ppContacts = g_collisionManager.contacts;
    return count;
}

// Operations

bool CollisionManager_Init(void)
{
    // This clears the pool pointer as well, so a second start needs CollisionManager_Shutdown
    // first.
    std::memset(&g_collisionManager, 0, sizeof(g_collisionManager));
    g_collisionManager.pObjects = qnFreeListDirectory_Create(sizeof(CollisionObject), COLLISIONMANAGER_MAX_OBJECTS);
    return g_collisionManager.pObjects != nullptr;
}

void CollisionManager_Shutdown(void)
{
    CollisionManager_DestroyAllObjects();
    if (g_collisionManager.pObjects)
        qnFreeListDirectory_Destroy(g_collisionManager.pObjects);
    // Clearing the pointer makes the pool checks in the other functions treat the manager as not
    // started.
    g_collisionManager.pObjects = nullptr;
}

void CollisionManager_DestroyAllObjects(void)
{
    if (g_collisionManager.pObjects)
        qnFreeListDirectory_ForEach(g_collisionManager.pObjects, CollisionManager_FreeObject);
}

CollisionObject *CollisionManager_CreateObject(CollisionShape shape, qnActor *pOwner)
{
    qnASSERT(shape == CollisionShape_Cylinder);
    if (!g_collisionManager.pObjects)
        return nullptr;
    CollisionObject *pObject = (CollisionObject *)qnFreeListDirectory_Allocate(g_collisionManager.pObjects);
    if (!pObject)
        return nullptr;
    // A new object is a cylinder of no size at the origin until its position and dimensions are
    // set.
    std::memset(pObject, 0, sizeof(*pObject));
    pObject->bEnabled = 1;
    pObject->shape = shape;
    pObject->pOwner = pOwner;
    return pObject;
}

void CollisionManager_DestroyObject(CollisionObject *pCollisionObject)
{
    qnASSERT(pCollisionObject);
    // Contacts from an earlier query may still point to this object and must not be followed after
    // the free.
    qnFreeListDirectory_Free(g_collisionManager.pObjects, pCollisionObject);
}

uint32_t CollisionManager_GetNumberOfObjects(void)
{
    return g_collisionManager.pObjects ? qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_collisionManager.pObjects) : 0;
}

uint32_t CollisionManager_TestObject(CollisionObject *pCollisionObject, CollisionContact **ppContacts)
{
    qnASSERT(pCollisionObject);
    if (!pCollisionObject->bEnabled || pCollisionObject->shape != CollisionShape_Cylinder)
        return 0;
    const CollisionObject *pA = pCollisionObject;
    // The tested object goes in first because the direction of the normal depends on the argument
    // order.
    return CollisionManager_Collect(pA, ppContacts, [pA](const CollisionObject *pB, qnCollisionResult *pResult) {
        return qnCollision_CylinderIntersectsCylinder(&pA->pos, pA->halfHeight, pA->radius, &pB->pos, pB->halfHeight,
                                                      pB->radius, pResult);
    });
}

uint32_t CollisionManager_TestSphere(const qnVector *pSphereCenter, qnFixed radius, CollisionContact **ppContacts)
{
    qnASSERT(pSphereCenter);
    // A null skip matches no live object, so every enabled cylinder is offered to the sphere.
    return CollisionManager_Collect(nullptr, ppContacts, [=](const CollisionObject *pB, qnCollisionResult *pResult) {
        return qnCollision_SphereIntersectsCylinder(pSphereCenter, radius, &pB->pos, pB->halfHeight, pB->radius, pResult);
    });
}

void CollisionObject_SetEnabled(CollisionObject *pCollisionObject, int32_t bEnabled)
{
    qnASSERT(pCollisionObject);
    pCollisionObject->bEnabled = bEnabled;
}

void CollisionObject_SetPosition(CollisionObject *pCollisionObject, const qnVector *pPos)
{
    qnASSERT(pCollisionObject && pCollisionObject->shape == CollisionShape_Cylinder);
    qnASSERT(pPos);
    pCollisionObject->pos = *pPos;
}

const qnVector *CollisionObject_GetPosition(const CollisionObject *pCollisionObject)
{
    qnASSERT(pCollisionObject && pCollisionObject->shape == CollisionShape_Cylinder);
    // This points into the object itself: it follows later moves and ends with the object.
    return &pCollisionObject->pos;
}

void CollisionObject_SetCylinder(CollisionObject *pCollisionObject, qnFixed halfHeight, qnFixed radius)
{
    qnASSERT(pCollisionObject && pCollisionObject->shape == CollisionShape_Cylinder);
    // Half the height is stored: 1.0 (65536) with the base at y = 0 reaches up to y = 2.0.
    pCollisionObject->halfHeight = halfHeight;
    pCollisionObject->radius = radius;
}

void CollisionObject_GetCylinder(const CollisionObject *pCollisionObject, qnFixed *pHalfHeight, qnFixed *pRadius)
{
    qnASSERT(pCollisionObject && pCollisionObject->shape == CollisionShape_Cylinder);
    qnASSERT(pHalfHeight && pRadius);
    *pHalfHeight = pCollisionObject->halfHeight;
    *pRadius = pCollisionObject->radius;
}

qnActor *CollisionObject_GetOwner(const CollisionObject *pCollisionObject)
{
    qnASSERT(pCollisionObject);
    return pCollisionObject->pOwner;
}
