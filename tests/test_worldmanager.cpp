// Worlds: one at a time, owning the level's collision mesh, navigation map,
// sky and children, each destroyed exactly once however the world goes.
#include "qnengine/qnactormanager.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnworldmanager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

std::string g_log;  // what the test actors did, in order

void LoggingActor_Destroy(qnActor *pActor)
{
    g_log += "destroy:";
    g_log += qnEntity_GetName(&pActor->entity);
    g_log += ' ';
}

void LoggingActor_Render(qnActor *pActor)
{
    g_log += "render:";
    g_log += qnEntity_GetName(&pActor->entity);
    g_log += ' ';
}

const qnActorClass s_loggingClass = {"Logging", 0, nullptr, LoggingActor_Destroy, nullptr, LoggingActor_Render,
                                     nullptr};

// Takes navigation maps until the pool refuses, gives them back, and says how many it got.
uint32_t CountFreeNavigationMaps(void)
{
    qnNavigationMap *pMaps[qnNAVIGATIONMANAGER_MAX_MAPS + 1] = {};
    uint32_t count = 0;
    while (count <= qnNAVIGATIONMANAGER_MAX_MAPS && (pMaps[count] = qnNavigationMap_Create()))
        ++count;
    for (uint32_t i = 0; i < count; ++i)
        qnNavigationMap_Destroy(pMaps[i]);
    return count;
}

struct WorldManagerTest : ::testing::Test
{
    void SetUp() override
    {
        g_log.clear();
        ASSERT_TRUE(qnMemoryManager_Init(2 << 20));
        ASSERT_TRUE(qnActorManager_Init());
        ASSERT_TRUE(qnCollisionMeshManager_Init());
        ASSERT_TRUE(qnNavigationManager_Init());
        ASSERT_TRUE(qnWorldManager_Init());
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_loggingClass));
        poolBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }
    void TearDown() override
    {
        qnWorldManager_Shutdown();
        qnNavigationManager_Shutdown();
        qnCollisionMeshManager_Shutdown();
        qnActorManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "world memory left at shutdown";
        qnMemoryManager_Shutdown();
    }

    // A world as the scene reader leaves it: collision mesh and navigation
    // map with arrays of their own, and actors below it.
    qnWorld *CreateLevel(void)
    {
        qnWorld *pWorld = qnWorld_Create();
        qnCollisionMesh *pCollisionMesh = qnCollisionMesh_Create();
        qnNavigationMap *pNavigationMap = qnNavigationMap_Create();
        qnActor *pFirst = qnActor_Create("first", "Logging", nullptr);
        qnActor *pUnderFirst = qnActor_Create("underFirst", "Logging", nullptr);
        qnActor *pSecond = qnActor_Create("second", "Logging", nullptr);
        if (!pWorld || !pCollisionMesh || !pNavigationMap || !pFirst || !pUnderFirst || !pSecond)
            return nullptr;
        if (!qnCollisionMesh_AllocateVerts(pCollisionMesh, 3) || !qnCollisionMesh_AllocateTriangles(pCollisionMesh, 1) ||
            !qnNavigationMap_AllocateVerts(pNavigationMap, 3) || !qnNavigationMap_AllocateCells(pNavigationMap, 1))
            return nullptr;
        qnWorld_SetCollisionMesh(pWorld, pCollisionMesh);
        qnWorld_SetNavigationMap(pWorld, pNavigationMap);
        qnEntity_AddChild(&pWorld->entity, &pFirst->entity);
        qnEntity_AddChild(&pFirst->entity, &pUnderFirst->entity);
        qnEntity_AddChild(&pWorld->entity, &pSecond->entity);
        return pWorld;
    }

    uint32_t poolBlocks = 0;  // what the empty managers themselves take
};

TEST_F(WorldManagerTest, OneWorldAtATime)
{
    qnWorld *pWorld = qnWorld_Create();
    ASSERT_NE(pWorld, nullptr);
    EXPECT_EQ(qnEntity_GetClassId(&pWorld->entity), EntityClass_World);
    EXPECT_EQ(qnWorld_GetSkyMesh(pWorld), nullptr);
    EXPECT_EQ(qnWorld_GetCollisionMesh(pWorld), nullptr);
    EXPECT_EQ(qnWorld_GetNavigationMap(pWorld), nullptr);
    EXPECT_EQ(pWorld->entity.pUpdateCallback, nullptr) << "a world does nothing in the update traversal";
    EXPECT_EQ(qnWorld_Create(), nullptr) << "a second world while one exists";
    qnEntity_Destroy(&pWorld->entity);  // through the entity class
    EXPECT_EQ(qnWorldManager_GetNumberOfWorlds(), 0u);
    EXPECT_NE(qnWorld_Create(), nullptr) << "the block came back";
    // Left alive on purpose: shutdown must destroy it.
}

// Another collision mesh and navigation map stay alive beside the level's, so
// that a part destroyed twice shows as one free record too many.
TEST_F(WorldManagerTest, EveryWayOfDestroyingAWorldReleasesEachPartOnce)
{
    qnCollisionMesh *pOtherCollisionMesh = qnCollisionMesh_Create();
    qnNavigationMap *pOtherNavigationMap = qnNavigationMap_Create();
    ASSERT_TRUE(pOtherCollisionMesh && pOtherNavigationMap);
    const uint32_t baseBlocks = qnMemoryManager_GetNumberOfUsedBlocks();

    struct Case
    {
        const char *pWhy;
        void (*pDestroy)(qnWorld *pWorld);
        bool bOthersSurvive;
    } cases[] = {
        {"qnWorld_Destroy", [](qnWorld *pWorld) { qnWorld_Destroy(pWorld); }, true},
        {"the entity class", [](qnWorld *pWorld) { qnEntity_Destroy(&pWorld->entity); }, true},
        {"destroy-all", [](qnWorld *) { qnWorldManager_DestroyAllWorlds(); }, true},
        // The game's change of state: the world goes first, then what is left
        // of each kind, the other collision mesh among them.
        {"a change of game state",
         [](qnWorld *) {
             qnWorldManager_DestroyAllWorlds();
             qnCollisionMeshManager_DestroyAllCollisionMeshes();
             qnActorManager_DestroyAllActors();
         },
         false},
    };
    for (const Case &c : cases)
    {
        g_log.clear();
        qnWorld *pWorld = CreateLevel();
        ASSERT_NE(pWorld, nullptr) << c.pWhy;
        c.pDestroy(pWorld);
        EXPECT_EQ(g_log, "destroy:first destroy:underFirst destroy:second ") << c.pWhy;
        EXPECT_EQ(qnWorldManager_GetNumberOfWorlds(), 0u) << c.pWhy;
        EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u) << c.pWhy;
        EXPECT_EQ(CountFreeNavigationMaps(), qnNAVIGATIONMANAGER_MAX_MAPS - 1u) << c.pWhy;
        if (!c.bOthersSurvive)
            continue;
        EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), qnCOLLISIONMESH_POOL_SIZE - 1u) << c.pWhy;
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), baseBlocks) << c.pWhy << ": every array freed";
    }
    EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), (uint32_t)qnCOLLISIONMESH_POOL_SIZE);
    qnNavigationMap_Destroy(pOtherNavigationMap);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks) << "every pool whole again";
}

TEST_F(WorldManagerTest, WorldWithoutSkyDrawsOnlyItsChildren)
{
    qnWorld *pWorld = CreateLevel();
    ASSERT_NE(pWorld, nullptr);
    qnEntity_RenderTree(&pWorld->entity);
    EXPECT_EQ(g_log, "render:first render:underFirst render:second ");
}

TEST_F(WorldManagerTest, NullArgumentsAreProgrammingErrors)
{
    qnWorld *pWorld = qnWorld_Create();
    ASSERT_NE(pWorld, nullptr);
    EXPECT_DEATH(qnWorld_Destroy(nullptr), "pWorld");
    EXPECT_DEATH(qnWorld_Render(nullptr), "pWorld");
    EXPECT_DEATH(qnWorld_GetSkyMesh(nullptr), "pWorld");
    EXPECT_DEATH(qnWorld_GetCollisionMesh(nullptr), "pWorld");
    EXPECT_DEATH(qnWorld_GetNavigationMap(nullptr), "pWorld");
    EXPECT_DEATH(qnWorld_SetSkyMesh(pWorld, nullptr), "pWorld && pSkyMesh");
    EXPECT_DEATH(qnWorld_SetCollisionMesh(pWorld, nullptr), "pWorld && pCollisionMesh");
    EXPECT_DEATH(qnWorld_SetNavigationMap(pWorld, nullptr), "pWorld && pNavigationMap");
}

}  // namespace
