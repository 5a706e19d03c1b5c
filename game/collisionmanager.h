// The game's collision objects: a small pool of vertical cylinders, each owned
// by an actor (every runner owns one), and the two questions asked of them:
// which other cylinders does this one touch, and which cylinders does a sphere
// touch (a trick multiplier asks that of the runners).
//
// - A cylinder stands on its base point, the centre of its bottom disc, and
//   spans base.y to base.y + 2 * halfHeight. 16.16 throughout.
// - A disabled object (a ghost runner) neither finds contacts nor is found.
// - Both queries fill one contact list of the manager, in creation order of
//   the objects found, and stop when it is full: a query's contacts are valid
//   until the next query of either kind. Read them before asking again.
// - Contact normals are those of the engine's queries (qnengine/qncollision.h):
//   cylinder against cylinder is horizontal, from the other object towards the
//   tested one, and zero for two objects at the same point (neither is pushed);
//   sphere against cylinder points from the sphere towards the cylinder.
#pragma once

#include "qnengine/qntypes.h"

#define COLLISIONMANAGER_MAX_OBJECTS 24
#define COLLISIONMANAGER_MAX_CONTACTS (COLLISIONMANAGER_MAX_OBJECTS - 1)

struct qnActor;

enum CollisionShape : int32_t
{
    CollisionShape_Cylinder = 0,   // the only shape
};

struct CollisionObject
{
    int32_t bEnabled;      // 1 at creation
    qnActor *pOwner;       // for a runner, its Player
    CollisionShape shape;
    qnVector pos;          // base of the cylinder
    qnFixed halfHeight;
    qnFixed radius;
};

struct CollisionContact
{
    qnVector normal;                      // as the query's collision result
    qnFixed depth;
    CollisionObject *pCollisionObject;    // the object touched
};

bool CollisionManager_Init(void);                    // room for 24 objects; false when memory runs out
void CollisionManager_Shutdown(void);                // destroys every object, then the pool; safe when never started
void CollisionManager_DestroyAllObjects(void);       // every live object
CollisionObject *CollisionManager_CreateObject(CollisionShape shape, qnActor *pOwner); // enabled; null when 24 exist
void CollisionManager_DestroyObject(CollisionObject *pCollisionObject);
uint32_t CollisionManager_GetNumberOfObjects(void);  // live objects; 0 when not started
uint32_t CollisionManager_TestObject(CollisionObject *pCollisionObject,
                                     CollisionContact **ppContacts); // contacts with every other enabled object
uint32_t CollisionManager_TestSphere(const qnVector *pSphereCenter, qnFixed radius,
                                     CollisionContact **ppContacts); // contacts with every enabled object

void CollisionObject_SetEnabled(CollisionObject *pCollisionObject, int32_t bEnabled);
void CollisionObject_SetPosition(CollisionObject *pCollisionObject, const qnVector *pPos);  // the base point
const qnVector *CollisionObject_GetPosition(const CollisionObject *pCollisionObject);
void CollisionObject_SetCylinder(CollisionObject *pCollisionObject, qnFixed halfHeight, qnFixed radius);
void CollisionObject_GetCylinder(const CollisionObject *pCollisionObject, qnFixed *pHalfHeight, qnFixed *pRadius);
qnActor *CollisionObject_GetOwner(const CollisionObject *pCollisionObject);
