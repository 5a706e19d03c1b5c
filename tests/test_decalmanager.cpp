// Decals: defaults and size, billboards, life and fade to the render that
// destroys the decal, destruction in the middle of the traversal and the
// blended pass, and the pool.
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qntexturemanager.h"
#include "tests/testdata.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Draws small trees of decals with the real engine and checks what is submitted, what survives and
// how the links stand afterwards. A frame has two steps: the traversal draws plain decals and only
// lists the alpha-sorted ones, then the blended pass draws that list and empties it. A decal can
// die in either step, taking its children along, so the tests compare triangles, two for each
// decal drawn, with the number of decals left. Shutting the engine down after each test also
// checks that nothing was leaked.
constexpr qnFixed kOne = qnFIXED_ONE;

struct DecalTest : ::testing::Test
{
    std::string data;
    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        data = TestSupport_OutputFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        qnPlatform_SetBaseFolder(data.c_str());
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 2 * 1024 * 1024));
        qnFileManager_SetDataPath("data");
        // Solid white, so that a pixel covered by an untinted decal reads 255 in red.
        TestData_WriteFile(data + "data/Sprites/Shadow.dds", TestData_MakeSolidDDS(8, 8, {255, 255, 255, 255}));
        qnTextureManager_PushTextureFilePath("Sprites");
    }
    void TearDown() override
    {
        qnTextureManager_PopTextureFilePath();
        ::testing::internal::CaptureStdout();
        // Shutdown prints its report of unreleased resources, so the output is captured around
        // this call and searched for the word.
        qnEngine_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos)
            << "every pool and texture is given back";
        qnPlatform_SetBaseFolder(nullptr);
    }

    // Returns a decal on the z axis, by default in front of a camera at the origin. The transform
    // is set before attaching, and attaching does not apply the parent's, so a child of a decal at
    // z 5 also stands at 5, not at 10.
    static qnDecal *MakeDecal(qnEntity *pParent, qnFixed z = 5 * kOne)
    {
        qnDecal *pDecal = qnDecal_Create("Shadow.dds");
        // A fatal ASSERT is only allowed in a function returning void, so a failure is recorded
        // here and null goes back to the caller.
        EXPECT_NE(pDecal, nullptr);
        if (!pDecal)
            return nullptr;
        qnMatrix m;
        qnMatrix_Identity(&m);
        m.pos.z = z;
        qnEntity_SetLocalTransformMatrix(&pDecal->entity, &m);
        if (pParent)
            qnEntity_AddChild(pParent, &pDecal->entity);
        return pDecal;
    }

    // A hidden decal stands in for the level's world: it only holds the tree.
    static qnDecal *MakeRoot()
    {
        qnDecal *pRoot = MakeDecal(nullptr, 0);
        // Hiding skips only the entity itself, so the children are still drawn. The root adds no
        // triangles but does count in the number of decals.
        if (pRoot)
            qnEntity_SetFlags(&pRoot->entity, qnEntity_GetFlags(&pRoot->entity) | EntityFlag_Hidden);
        return pRoot;
    }

    // One race frame's drawing: camera at the origin looking along +z, the
    // scene traversal, then the blended pass. Returns the triangles submitted.
    static uint32_t RenderFrame(qnEntity *pRoot, const qnMatrix *pCamera = nullptr)
    {
        qnGraphicsDevice_BeginScene();
        qnGraphicsDevice_SetPerspectiveProjection(0xC8EB, 0x1999, 0xC80000);
        qnMatrix identity;
        qnMatrix_Identity(&identity);
        qnGraphicsDevice_SetCameraMatrix(pCamera ? pCamera : &identity);
        qnEntity_RenderTree(pRoot);
        // Must follow the traversal, which has only listed the alpha-sorted decals so far.
        qnAlphaSortManager_Render();
        uint32_t numberOfTriangles = g_graphicsDevice.numberOfTriangles;
        qnGraphicsDevice_EndScene();
        return numberOfTriangles;
    }
};

TEST_F(DecalTest, DefaultsAndHalfSizes)
{
    qnDecal *pDecal = qnDecal_Create("Shadow.dds");
    ASSERT_NE(pDecal, nullptr);
    EXPECT_EQ(qnEntity_GetClassId(&pDecal->entity), EntityClass_Decal);
    EXPECT_EQ(qnEntity_GetFlags(&pDecal->entity), (uint32_t)EntityFlag_AlphaSort) << "always drawn blended";
    EXPECT_EQ(pDecal->entity.pUpdateCallback, nullptr);
    EXPECT_EQ(pDecal->halfWidth, kOne);
    EXPECT_EQ(pDecal->halfHeight, kOne);
    EXPECT_EQ(qnColour_ToWord(pDecal->colour), 0xFFFFFFFFu);
    EXPECT_EQ(pDecal->srcBlend, (uint32_t)qnBlendFactor_SrcAlpha);
    EXPECT_EQ(pDecal->destBlend, (uint32_t)qnBlendFactor_OneMinusSrcAlpha);
    EXPECT_EQ(pDecal->life, 0);
    EXPECT_EQ(pDecal->flags, 0);
    // The size is given in full and stored halved: a width of 3 becomes 1.5.
    qnDecal_SetSize(pDecal, 3 * kOne, kOne);
    EXPECT_EQ(pDecal->halfWidth, 3 * kOne / 2);
    EXPECT_EQ(pDecal->halfHeight, kOne / 2);
    // These are raw fixed-point units: shifting -3 right by one rounds down to -2, where a
    // division by 2 would give -1.
    qnDecal_SetSize(pDecal, -3, 0);
    EXPECT_EQ(pDecal->halfWidth, -2) << "an arithmetic shift";
}

TEST_F(DecalTest, BillboardsFaceTheCamera)
{
    // The camera looks along +x; a decal in its own XY plane is seen edge on.
    qnMatrix camera;
    qnVector yAxis = {0, kOne, 0};
    qnMath_MakeAxisRotationMatrix(&camera, &yAxis, qnMATH_HALF_PI);
    struct Case
    {
        uint16_t flags;
        bool bSeen;
        const char *pWhy;
    } cases[] = {
        {0, false, "edge on: no pixel covered"},
        {DecalFlag_Billboard, true, "turned square to the screen at its own place"},
    };
    for (const Case &c : cases)
    {
        qnDecal *pRoot = MakeRoot();
        qnDecal *pDecal = MakeDecal(&pRoot->entity, 0);
        ASSERT_TRUE(pRoot && pDecal);
        // The decal was made at the origin; moving it to x 5 puts it ahead of the turned camera.
        // Its rotation stays identity, so only the flag can turn it.
        qnMatrix m = *qnEntity_GetLocalTransformMatrix(&pDecal->entity);
        m.pos.x = 5 * kOne;
        qnEntity_SetLocalTransformMatrix(&pDecal->entity, &m);
        qnDecal_SetFlags(pDecal, c.flags);

        // RenderFrame would end the scene before returning, so its steps are written out here to
        // read the pixel while the scene is open.
        qnGraphicsDevice_BeginScene();
        qnGraphicsDevice_SetPerspectiveProjection(0xC8EB, 0x1999, 0xC80000);
        qnGraphicsDevice_SetCameraMatrix(&camera);
        qnEntity_RenderTree(&pRoot->entity);
        qnAlphaSortManager_Render();
        EXPECT_EQ(TestSupport_ReadPixel(320, 300).r == 255, c.bSeen) << c.pWhy;
        qnGraphicsDevice_EndScene();
        qnDecal_Destroy(pRoot);
    }
}

// Each render draws first and then takes the 33 ms frame time off a positive life: 100, 67, 34, 1,
// and then -1 instead of -32. From render 5 on every channel drops by one, so after render n it
// holds 259 - n: 254 after the 5th, 1 after the 258th. The 259th draws once more, reaches zero and
// destroys the decal.
TEST_F(DecalTest, LifeCountsDownThenEveryRenderFadesUntilTheTwoHundredFiftyNinth)
{
    qnDecal *pRoot = MakeRoot();
    qnDecal *pFading = MakeDecal(&pRoot->entity);
    qnDecal *pPermanent = MakeDecal(&pRoot->entity);
    ASSERT_TRUE(pRoot && pFading && pPermanent);
    qnDecal_SetLife(pFading, 100);
    // Life keeps its default of 0, and the colour is unlike the fading decal's, so a fade applied
    // to the wrong decal would show.
    qnDecal_SetColour(pPermanent, {255, 255, 255, 75});

    struct Checkpoint
    {
        int render;
        int16_t life;
        uint8_t channel;
        const char *pWhy;
    } checkpoints[] = {
        {1, 67, 255, "counting down after drawing"},
        {2, 34, 255, ""},
        {3, 1, 255, ""},
        {4, -1, 255, "not positive: -1, the fade starts with the next render"},
        {5, -1, 254, "one step lower in every channel"},
        {6, -1, 253, ""},
        {258, -1, 1, "the last step before clear"},
    };
    size_t next = 0;
    for (int render = 1; render <= 258; ++render)
    {
        ASSERT_EQ(RenderFrame(&pRoot->entity), 4u) << "both decals drawn at render " << render;
        // The checkpoints are in ascending order of render, so one index is enough; the check
        // after the loop proves that none was skipped.
        if (next < qnARRAY_COUNT(checkpoints) && checkpoints[next].render == render)
        {
            const Checkpoint &c = checkpoints[next++];
            EXPECT_EQ(pFading->life, c.life) << "render " << render << ": " << c.pWhy;
            // The multiplication copies the channel into all four bytes, 254 giving 0xFEFEFEFE, so
            // the order of the channels does not matter.
            EXPECT_EQ(qnColour_ToWord(pFading->colour), c.channel * 0x01010101u) << "render " << render << ": " << c.pWhy;
        }
    }
    EXPECT_EQ(next, qnARRAY_COUNT(checkpoints));
    EXPECT_EQ(RenderFrame(&pRoot->entity), 4u) << "the 259th render still draws the decal, then it goes";
    // The hidden root and the permanent decal.
    EXPECT_EQ(qnDecalManager_GetNumberOfDecals(), 2u);
    EXPECT_EQ(qnEntity_GetFirstChild(&pRoot->entity), &pPermanent->entity) << "it has left the tree";
    EXPECT_EQ(RenderFrame(&pRoot->entity), 2u);
    EXPECT_EQ(qnColour_ToWord(pPermanent->colour), qnColour_ToWord({255, 255, 255, 75})) << "life 0 never fades";
}

TEST_F(DecalTest, ADecalThatDiesInItsRenderTakesItsChildrenAndIsNeverTouchedAgain)
{
    // The dying decal A has a child B; C is A's next sibling. Whether A is
    // drawn by the traversal or by the blended pass, B must be neither
    // listed nor drawn once A has destroyed it, and C must still be drawn.
    struct Case
    {
        bool bAlphaSorted;
        bool bDyingRoot;
        // Two for A, drawn once more as it dies, and two for C where there is one; B never adds
        // any.
        uint32_t triangles;
        uint32_t decalsLeft;
        const char *pWhy;
    } cases[] = {
        {true, false, 4, 2, "in the blended pass: B's entry, listed after A, is dropped"},
        {false, false, 4, 2, "in the traversal: A's subtree is abandoned, C is still visited"},
        {true, true, 2, 0, "the traversal's own root dies in the pass"},
        {false, true, 2, 0, "the traversal's own root dies in the traversal"},
    };
    for (const Case &c : cases)
    {
        // When A is itself the root there is no sibling C, and nothing may be left afterwards.
        qnDecal *pRoot = c.bDyingRoot ? nullptr : MakeRoot();
        qnDecal *pA = MakeDecal(pRoot ? &pRoot->entity : nullptr);
        qnDecal *pB = MakeDecal(&pA->entity);
        qnDecal *pC = pRoot ? MakeDecal(&pRoot->entity) : nullptr;
        ASSERT_TRUE(pA && pB);
        // One step from clear and, with life -1, already fading: the very first render destroys A.
        qnDecal_SetColour(pA, {0, 0, 0, 1});
        qnDecal_SetLife(pA, -1);
        // Without its alpha-sort flag A is drawn, and dies, in the traversal, before B is reached.
        // With the flag, A and B are both listed before A dies in the pass. B and C keep the flag
        // in either case.
        if (!c.bAlphaSorted)
            qnEntity_SetFlags(&pA->entity, 0);

        EXPECT_EQ(RenderFrame(pRoot ? &pRoot->entity : &pA->entity), c.triangles) << c.pWhy;
        EXPECT_EQ(qnDecalManager_GetNumberOfDecals(), c.decalsLeft) << c.pWhy;
        EXPECT_EQ(qnAlphaSortManager_GetNumberOfEntities(), 0u) << c.pWhy << ": the pass empties its list";
        if (pRoot)
        {
            EXPECT_EQ(qnEntity_GetFirstChild(&pRoot->entity), &pC->entity) << c.pWhy;
            EXPECT_EQ(qnEntity_GetNextSibling(&pC->entity), nullptr) << c.pWhy;
            // The freed records are taken again and the next frame draws exactly what lives.
            qnDecal *pNew = MakeDecal(&pRoot->entity);
            ASSERT_NE(pNew, nullptr);
            // C and the new decal, two triangles each. A stale link or list entry pointing at a
            // reused record would change the count.
            EXPECT_EQ(RenderFrame(&pRoot->entity), 4u) << c.pWhy;
        }
        qnDecalManager_DestroyAllDecals();
    }
}

TEST_F(DecalTest, PoolOfOneHundredTwentyEightAndDestroyAll)
{
    // Taken before any decal exists, so that the same figure after the destruction shows that no
    // block was kept.
    const uint32_t usedBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    EXPECT_EQ(qnDecal_Create("missing.dds"), nullptr) << "an unloadable texture";
    EXPECT_EQ(qnDecalManager_GetNumberOfDecals(), 0u) << "the refused decal gives its record back";

    qnDecal *pDecals[qnDECAL_MAX_DECALS];
    for (qnDecal *&pDecal : pDecals)
    {
        pDecal = qnDecal_Create("Shadow.dds");
        ASSERT_NE(pDecal, nullptr);
    }
    EXPECT_EQ(qnDecal_Create("Shadow.dds"), nullptr) << "the 129th decal";
    // Parents after and before their children in the pool: each is destroyed once.
    qnEntity_AddChild(&pDecals[9]->entity, &pDecals[3]->entity);
    // This makes the chain 9, 3, 4, and the next line puts 127 under 0. Going through the decals
    // in order, destroying 0 already takes 127 and destroying 3 takes 4, so those records must be
    // found free when their turn comes.
    qnEntity_AddChild(&pDecals[3]->entity, &pDecals[4]->entity);
    qnEntity_AddChild(&pDecals[0]->entity, &pDecals[127]->entity);
    qnAlphaSortManager_Add(&pDecals[3]->entity);  // listed when the level goes

    qnDecalManager_DestroyAllDecals();
    EXPECT_EQ(qnDecalManager_GetNumberOfDecals(), 0u);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u) << "every texture handle is released";
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), usedBlocks);
    // No traversal runs here, so a triangle could only come from the entry listed for decal 3
    // before the destruction.
    qnGraphicsDevice_BeginScene();
    qnAlphaSortManager_Render();
    EXPECT_EQ(g_graphicsDevice.numberOfTriangles, 0u) << "a destroyed decal is not drawn by the pass";
    qnGraphicsDevice_EndScene();
    // Filling all 128 places again shows that no record was lost or freed twice. These decals are
    // left for the engine's shutdown to clear.
    for (qnDecal *&pDecal : pDecals)
    {
        pDecal = qnDecal_Create("Shadow.dds");
        ASSERT_NE(pDecal, nullptr) << "the whole pool is free again";
    }
}

} // namespace
