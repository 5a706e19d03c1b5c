// Worlds: one at a time, owning the level's sky, collision mesh, navigation
// map and children, each destroyed exactly once however the world goes; the
// sky drawn around the camera through the real device.
#include "qnengine/qnactormanager.h"
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnworldmanager.h"
#include "tests/testsupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <string>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
// The race's projection: the far plane at 200.
constexpr qnFixed kFov = 0xC8EB;
constexpr qnFixed kNear = 0x1999;
constexpr qnFixed kFar = 0xC80000;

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

// An untextured square of one colour across x and y at depth z, seen from
// the front by a camera looking along +z or, when bFacingBack, along -z.
struct Square
{
    qnFixed z;
    qnFixed halfSize;
    qnColour colour;
    bool bFacingBack;
};

// A mesh whose geometry holds the squares, one primitive group each.
qnMesh *MakeMesh(std::initializer_list<Square> squares)
{
    const uint32_t numberOfVerts = 4 * (uint32_t)squares.size();
    qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
    qnMesh *pMesh = qnMesh_Create();
    qnVector *pVerts = pMeshGeom ? qnMeshGeom_CreateVerts(pMeshGeom, numberOfVerts) : nullptr;
    qnColour *pColours = pMeshGeom ? qnMeshGeom_CreateVertColours(pMeshGeom, numberOfVerts) : nullptr;
    if (!pMesh || !pVerts || !pColours)
        return nullptr;
    qnBBox bbox = {{INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX}};
    uint16_t base = 0;
    for (const Square &square : squares)
    {
        const qnFixed h = square.halfSize;
        bbox.max = qnVector_Make(std::max(bbox.max.x, h), std::max(bbox.max.y, h), std::max(bbox.max.z, square.z));
        bbox.min = qnVector_Make(std::min(bbox.min.x, -h), std::min(bbox.min.y, -h), std::min(bbox.min.z, square.z));
        const qnVector corners[4] = {{-h, h, square.z}, {h, h, square.z}, {-h, -h, square.z}, {h, -h, square.z}};
        for (int i = 0; i < 4; ++i)
        {
            pVerts[base + i] = corners[i];
            pColours[base + i] = square.colour;
        }
        const uint16_t front[6] = {0, 1, 2, 2, 1, 3};
        const uint16_t back[6] = {0, 2, 1, 2, 3, 1};
        qnPrimGroup *pPrimGroup = qnPrimGroup_Create(6);
        qnMaterial *pMaterial = qnMaterial_Create();
        if (!pPrimGroup || !pMaterial)
            return nullptr;
        for (int i = 0; i < 6; ++i)
            qnPrimGroup_GetVertIndices(pPrimGroup)[i] = (uint16_t)(base + (square.bFacingBack ? back : front)[i]);
        qnPrimGroup_SetPrimitiveType(pPrimGroup, qnPrimitiveType_Triangles);
        qnPrimGroup_SetMaterial(pPrimGroup, pMaterial);
        base = (uint16_t)(base + 4);
        if (!qnMeshGeom_AddPrimGroup(pMeshGeom, pPrimGroup))
            return nullptr;
    }
    qnMeshGeom_SetBBox(pMeshGeom, &bbox);
    qnMesh_SetMeshGeom(pMesh, pMeshGeom);
    return pMesh;
}

struct WorldManagerTest : ::testing::Test
{
    void SetUp() override
    {
        g_log.clear();
        TestSupport_StartGraphics(4 * 1024 * 1024);
        qnMath_InitSinTable();
        ASSERT_TRUE(qnMaterialManager_Init());
        ASSERT_TRUE(qnAlphaSortManager_Init());
        ASSERT_TRUE(qnMeshManager_Init());
        ASSERT_TRUE(qnActorManager_Init());
        ASSERT_TRUE(qnCollisionMeshManager_Init());
        ASSERT_TRUE(qnNavigationManager_Init());
        ASSERT_TRUE(qnWorldManager_Init());
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_loggingClass));
        poolBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
        qnGraphicsDevice_SetPerspectiveProjection(kFov, kNear, kFar);
    }
    void TearDown() override
    {
        // In the engine's shutdown order.
        qnWorldManager_Shutdown();
        qnNavigationManager_Shutdown();
        qnCollisionMeshManager_Shutdown();
        qnActorManager_Shutdown();
        qnMeshManager_Shutdown();
        qnAlphaSortManager_Shutdown();
        qnMaterialManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "world memory left at shutdown";
        TestSupport_StopGraphics();
    }

    // A world as the scene reader leaves it: a sky (with a mesh of its own
    // below it), a collision mesh and a navigation map with arrays of their
    // own, and actors below the world.
    qnWorld *CreateLevel(void)
    {
        qnWorld *pWorld = qnWorld_Create();
        qnMesh *pSky = MakeMesh({{0, kOne, {0, 0, 255, 255}, false}});
        qnMesh *pUnderSky = MakeMesh({{0, kOne, {0, 255, 0, 255}, false}});
        qnCollisionMesh *pCollisionMesh = qnCollisionMesh_Create();
        qnNavigationMap *pNavigationMap = qnNavigationMap_Create();
        qnActor *pFirst = qnActor_Create("first", "Logging", nullptr);
        qnActor *pUnderFirst = qnActor_Create("underFirst", "Logging", nullptr);
        qnActor *pSecond = qnActor_Create("second", "Logging", nullptr);
        if (!pWorld || !pSky || !pUnderSky || !pCollisionMesh || !pNavigationMap || !pFirst || !pUnderFirst ||
            !pSecond)
            return nullptr;
        if (!qnCollisionMesh_AllocateVerts(pCollisionMesh, 3) || !qnCollisionMesh_AllocateTriangles(pCollisionMesh, 1) ||
            !qnNavigationMap_AllocateVerts(pNavigationMap, 3) || !qnNavigationMap_AllocateCells(pNavigationMap, 1))
            return nullptr;
        qnEntity_AddChild(&pSky->entity, &pUnderSky->entity);
        qnWorld_SetSkyMesh(pWorld, pSky);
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

// A mesh, a collision mesh and a navigation map stay alive beside the level's,
// so that a part destroyed twice shows as one free record too many.
TEST_F(WorldManagerTest, EveryWayOfDestroyingAWorldReleasesEachPartOnce)
{
    qnMesh *pOtherMesh = qnMesh_Create();
    qnCollisionMesh *pOtherCollisionMesh = qnCollisionMesh_Create();
    qnNavigationMap *pOtherNavigationMap = qnNavigationMap_Create();
    ASSERT_TRUE(pOtherMesh && pOtherCollisionMesh && pOtherNavigationMap);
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
        // of each kind, the other mesh and collision mesh among them.
        {"a change of game state",
         [](qnWorld *) {
             qnWorldManager_DestroyAllWorlds();
             qnCollisionMeshManager_DestroyAllCollisionMeshes();
             qnActorManager_DestroyAllActors();
             qnMeshManager_DestroyAllMeshes();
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
        EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 0u) << c.pWhy << ": the sky's geometry released";
        EXPECT_EQ(CountFreeNavigationMaps(), qnNAVIGATIONMANAGER_MAX_MAPS - 1u) << c.pWhy;
        if (!c.bOthersSurvive)
            continue;
        EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 1u) << c.pWhy << ": the sky and the mesh below it, once each";
        EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), qnCOLLISIONMESH_POOL_SIZE - 1u) << c.pWhy;
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), baseBlocks) << c.pWhy << ": every array freed";
    }
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 0u);
    EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), (uint32_t)qnCOLLISIONMESH_POOL_SIZE);
    qnNavigationMap_Destroy(pOtherNavigationMap);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks) << "every pool whole again";
}

TEST_F(WorldManagerTest, WorldWithoutSkyDrawsOnlyItsChildren)
{
    qnWorld *pWorld = qnWorld_Create();
    qnActor *pChild = qnActor_Create("child", "Logging", nullptr);
    ASSERT_TRUE(pWorld && pChild);
    qnEntity_AddChild(&pWorld->entity, &pChild->entity);
    qnGraphicsDevice_SetClearColour({0, 0, 0, 0});
    qnGraphicsDevice_BeginScene();
    qnEntity_RenderTree(&pWorld->entity);
    const qnColour centre = TestSupport_ReadPixel(320, 240);
    qnGraphicsDevice_EndScene();
    EXPECT_EQ(g_log, "render:child ");
    EXPECT_TRUE(centre.r == 0 && centre.g == 0 && centre.b == 0) << "nothing drawn of the world's own";
}

// The sky: blue ahead along +z, yellow behind, a green mesh hanging below it
// nearer than the blue; the level: a red square 100 along +z from the camera,
// beyond the sky, or a half-transparent white one in the blended pass. The
// camera stands far from the origin, where the sky was built, so the sky is seen
// only if it follows the camera. The frame is drawn as the race draws it: the
// tree, then the blended pass, which draws the sky first.
TEST_F(WorldManagerTest, SkyIsDrawnAroundTheCameraBehindEverything)
{
    const qnVector cameraPos = qnVector_Make(1000 * kOne, 0, 0);
    struct Case
    {
        const char *pWhy;
        qnMatrix camera;
        qnColour level;       // of the square in the level; alpha 0 for none
        qnColour expected;
    } cases[] = {
        {"the sky follows the camera", {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, cameraPos}, {}, {0, 0, 255, 255}},
        {"and keeps its own orientation", {{-kOne, 0, 0}, {0, kOne, 0}, {0, 0, -kOne}, cameraPos}, {},
         {255, 255, 0, 255}},
        {"the level in front of it although farther away", {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, cameraPos},
         {255, 0, 0, 255}, {255, 0, 0, 255}},
        {"a blended square blends with the sky behind it", {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, cameraPos},
         {255, 255, 255, 128}, {128, 128, 255, 255}},
    };
    for (const Case &c : cases)
    {
        qnWorld *pWorld = qnWorld_Create();
        qnMesh *pSky = MakeMesh({{50 * kOne, 60 * kOne, {0, 0, 255, 255}, false},
                                 {-50 * kOne, 60 * kOne, {255, 255, 0, 255}, true}});
        qnMesh *pUnderSky = MakeMesh({{25 * kOne, 60 * kOne, {0, 255, 0, 255}, false}});
        ASSERT_TRUE(pWorld && pSky && pUnderSky);
        qnEntity_AddChild(&pSky->entity, &pUnderSky->entity);
        qnWorld_SetSkyMesh(pWorld, pSky);
        if (c.level.a)
        {
            qnMesh *pLevel = MakeMesh({{100 * kOne, 60 * kOne, c.level, false}});
            ASSERT_NE(pLevel, nullptr);
            if (c.level.a < 255)
                qnEntity_SetFlags(&pLevel->entity, qnEntity_GetFlags(&pLevel->entity) | EntityFlag_AlphaSort);
            const qnMatrix placement = {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, cameraPos};
            qnEntity_SetLocalTransformMatrix(&pLevel->entity, &placement);
            qnEntity_AddChild(&pWorld->entity, &pLevel->entity);
        }

        qnGraphicsDevice_SetCameraMatrix(&c.camera);
        qnGraphicsDevice_BeginScene();
        qnEntity_RenderTree(&pWorld->entity);
        qnAlphaSortManager_Render();
        const qnColour centre = TestSupport_ReadPixel(320, 240);
        const GLboolean bDepthTest = glIsEnabled(GL_DEPTH_TEST);
        qnGraphicsDevice_EndScene();
        EXPECT_TRUE(bDepthTest) << c.pWhy << ": the depth test is on after the sky";
        // The 16-bit frame buffer keeps 5 or 6 bits a channel.
        EXPECT_NEAR(centre.r, c.expected.r, 8) << c.pWhy;
        EXPECT_NEAR(centre.g, c.expected.g, 8) << c.pWhy;
        EXPECT_NEAR(centre.b, c.expected.b, 8) << c.pWhy;
        qnWorld_Destroy(pWorld);
    }
}

// A level torn down between the tree and the blended pass (a state change in the frame) takes its
// sky out of the pass: neither it nor the red mesh made next in its block is drawn.
TEST_F(WorldManagerTest, SkyDestroyedBeforeTheBlendedPassIsNotDrawn)
{
    qnWorld *pWorld = qnWorld_Create();
    qnMesh *pSky = MakeMesh({{50 * kOne, 60 * kOne, {0, 0, 255, 255}, false}});
    ASSERT_TRUE(pWorld && pSky);
    qnWorld_SetSkyMesh(pWorld, pSky);
    qnGraphicsDevice_SetClearColour({0, 0, 0, 0});
    const qnMatrix camera = {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, {0, 0, 0}};
    qnGraphicsDevice_SetCameraMatrix(&camera);
    qnGraphicsDevice_BeginScene();
    qnEntity_RenderTree(&pWorld->entity);
    qnWorld_Destroy(pWorld);
    qnMesh *pNext = MakeMesh({{50 * kOne, 60 * kOne, {255, 0, 0, 255}, false}});
    ASSERT_NE(pNext, nullptr);
    qnAlphaSortManager_Render();
    const qnColour centre = TestSupport_ReadPixel(320, 240);
    qnGraphicsDevice_EndScene();
    EXPECT_TRUE(centre.r == 0 && centre.g == 0 && centre.b == 0) << "the destroyed sky's block was drawn";
    qnMesh_Destroy(pNext);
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
