// The game's collision cylinders: contacts between cylinders and with a sphere, the shared
// contact list, disabled objects, and the pool's limits.
#include "game/collisionmanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include "collisionfixtures.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace collisionfixtures;

// A runner's cylinder: 1.8 high, radius 0.3.
constexpr double kHalfHeight = 0.9, kRadius = 0.3;

// Each test runs with its own 1 MiB memory pool and a newly started collision manager, so no
// object or contact carries over between tests.
struct CollisionManagerTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(1 << 20));
        ASSERT_TRUE(CollisionManager_Init());
    }
    void TearDown() override
    {
        // The order matters. The collision manager gives its memory back first, then the block
        // count is read while the memory manager still runs, and only then does that go too.
        CollisionManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
        qnMemoryManager_Shutdown();
    }

    // Places a cylinder whose position is the middle of its base: with pos at height 0 it spans 0
    // to 1.8, as the sphere cases show. EXPECT is used because ASSERT cannot return from a
    // function that gives back a value; the null test then keeps the setters off a failed
    // creation.
    static CollisionObject *Runner(const qnVector &pos)
    {
        CollisionObject *pObject = CollisionManager_CreateObject(CollisionShape_Cylinder, nullptr);
        EXPECT_NE(pObject, nullptr);
        if (pObject)
        {
            CollisionObject_SetPosition(pObject, &pos);
            CollisionObject_SetCylinder(pObject, F(kHalfHeight), F(kRadius));
        }
        return pObject;
    }
};

TEST_F(CollisionManagerTest, RunnersTouchingEachOtherArePushedApart)
{
    // Two radii of 0.3 reach 0.6, and the depth is what remains after the horizontal distance: 0.6
    // - 0.4 = 0.2. The normal points from the other cylinder towards the tested one, so a
    // neighbour at +x gives -1 in x. At distance 0 no direction exists, and both normal and depth
    // are expected to be 0.
    struct Case
    {
        const char *pWhy;
        qnVector other;
        uint32_t count;
        double nx, nz, depth;
    } cases[] = {
        {"0.4 apart along x: pushed along -x by 0.2", V(0.4, 0, 0), 1, -1, 0, 0.2},
        {"0.5 apart along z, one a step higher", V(0, 0.5, -0.5), 1, 0, 1, 0.1},
        {"exactly on top of each other: still touching", {0, 2 * F(kHalfHeight), F(0.1)}, 1, 0, -1, 0.5},
        {"at the same point: a zero normal, so neither is pushed", V(0, 0, 0), 1, 0, 0, 0},
        {"0.7 apart: no contact", V(0.7, 0, 0), 0, 0, 0, 0},
        {"above its head: no contact", V(0, 1.9, 0), 0, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        // Clears the previous case's pair, which would otherwise be counted as extra contacts.
        CollisionManager_DestroyAllObjects();
        CollisionObject *pTested = Runner(V(0, 0, 0));
        CollisionObject *pOther = Runner(c.other);
        CollisionContact *pContacts = nullptr;
        ASSERT_EQ(CollisionManager_TestObject(pTested, &pContacts), c.count) << c.pWhy;
        if (!c.count)
        {
            EXPECT_EQ(pContacts, nullptr) << c.pWhy << ": no list is handed out for no contacts";
            continue;
        }
        ASSERT_NE(pContacts, nullptr);
        EXPECT_EQ(pContacts[0].pCollisionObject, pOther) << c.pWhy;
        EXPECT_NEAR(D(pContacts[0].normal.x), c.nx, 0.002) << c.pWhy;
        // The push stays horizontal even when the cylinders stand at different heights, so y is
        // compared exactly, while x, z and the depth get a small tolerance.
        EXPECT_EQ(pContacts[0].normal.y, 0) << c.pWhy;
        EXPECT_NEAR(D(pContacts[0].normal.z), c.nz, 0.002) << c.pWhy;
        EXPECT_NEAR(D(pContacts[0].depth), c.depth, 0.002) << c.pWhy;
    }
}

TEST_F(CollisionManagerTest, ASphereTouchesTheCylindersItReaches)
{
    // The sphere's radius is 0.15, the cylinder's side is at 0.3 and its top at 1.8. A centre at x
    // = 0.45 leaves a gap of exactly 0.15, which still counts as touching; at 0.5 the gap is 0.2
    // and it doesn't.
    struct Case
    {
        const char *pWhy;
        qnVector centre;
        bool bTouches;
    } cases[] = {
        {"at the runner's waist", V(0.3, 0.9, 0), true},
        {"0.15 beside its side", V(0.45, 0.9, 0), true},
        {"0.2 beside its side", V(0.5, 0.9, 0), false},
        {"0.1 above its top", V(0, 1.9, 0), true},
        {"0.2 above its top", V(0, 2.0, 0), false},
        {"0.1 below its feet", V(0, -0.1, 0), true},
    };
    CollisionObject *pRunner = Runner(V(0, 0, 0));
    for (const Case &c : cases)
    {
        CollisionContact *pContacts = nullptr;
        ASSERT_EQ(CollisionManager_TestSphere(&c.centre, F(0.15), &pContacts), c.bTouches ? 1u : 0u) << c.pWhy;
        if (c.bTouches)
        {
            EXPECT_EQ(pContacts[0].pCollisionObject, pRunner) << c.pWhy;
        }
    }
}

TEST_F(CollisionManagerTest, ADisabledObjectNeitherFindsNorIsFound)
{
    CollisionObject *pGhost = Runner(V(0, 0, 0));
    CollisionObject *pRunner = Runner(V(0.2, 0, 0));
    CollisionObject_SetEnabled(pGhost, 0);
    // The point lies 0.1 from both axes, inside both cylinders, so a count of 1 shows that only
    // the disabled one was left out.
    const qnVector waist = V(0.1, 0.9, 0);
    CollisionContact *pContacts = nullptr;
    EXPECT_EQ(CollisionManager_TestObject(pGhost, &pContacts), 0u) << "the ghost finds nobody";
    EXPECT_EQ(CollisionManager_TestObject(pRunner, &pContacts), 0u) << "nobody finds the ghost";
    ASSERT_EQ(CollisionManager_TestSphere(&waist, F(0.15), &pContacts), 1u) << "nor does a sphere";
    EXPECT_EQ(pContacts[0].pCollisionObject, pRunner);
    CollisionObject_SetEnabled(pGhost, 1);
    // The pair stands 0.2 apart, well within 0.6. This contact shows that the zeros above came
    // from the disabled state and not from the distance.
    EXPECT_EQ(CollisionManager_TestObject(pRunner, &pContacts), 1u) << "enabled again, it is found";
}

TEST_F(CollisionManagerTest, TwentyFourObjectsAtMostAndOneSharedListOfTwentyThree)
{
    std::vector<CollisionObject *> objects;
    // All cylinders share one point, so each touches every other.
    for (int i = 0; i < COLLISIONMANAGER_MAX_OBJECTS; ++i)
        objects.push_back(Runner(V(0, 0, 0)));
    EXPECT_EQ(CollisionManager_CreateObject(CollisionShape_Cylinder, nullptr), nullptr) << "the 25th is refused";

    CollisionContact *pContacts = nullptr;
    ASSERT_EQ(CollisionManager_TestObject(objects[5], &pContacts), 23u) << "every other object, in creation order";
    EXPECT_EQ(pContacts[0].pCollisionObject, objects[0]);
    // Entries 0 to 4 are objects 0 to 4; skipping object 5 moves object 6 into entry 5.
    EXPECT_EQ(pContacts[5].pCollisionObject, objects[6]) << "the tested object is skipped";
    const qnVector waist = V(0, 0.9, 0);
    CollisionContact *pSphereContacts = nullptr;
    EXPECT_EQ(CollisionManager_TestSphere(&waist, F(0.15), &pSphereContacts), 23u) << "24 touch, the list holds 23";
    EXPECT_EQ(pSphereContacts, pContacts) << "both queries fill the one list";
    // The sphere skips no object, so entry 5 is now object 5, read through the pointer from the
    // earlier query. Contacts needed later must be copied before the next query.
    EXPECT_EQ(pContacts[5].pCollisionObject, objects[5]) << "the sphere's contacts replaced the cylinder's";

    // A later query that finds fewer overwrites the front of the list.
    const qnVector aside = V(5, 0, 0);
    CollisionObject_SetPosition(objects[23], &aside);
    // 0.2 from the moved cylinder's axis and about 5 from the rest, so one contact is expected, in
    // entry 0.
    const qnVector near = V(5.2, 0.9, 0);
    ASSERT_EQ(CollisionManager_TestSphere(&near, F(0.15), &pContacts), 1u);
    EXPECT_EQ(pContacts[0].pCollisionObject, objects[23]);

    CollisionManager_DestroyObject(objects[0]);
    EXPECT_EQ(CollisionManager_GetNumberOfObjects(), 23u);
    EXPECT_NE(CollisionManager_CreateObject(CollisionShape_Cylinder, nullptr), nullptr) << "a freed place is taken again";
}

} // namespace
