// Skins: bone matrices from a pose, CPU deformation, geometry shared and
// counted by skins, refusal of skeletons that are not one tree and of
// vertices naming missing bones, the destroy-all sweep (also from a game-state
// change) and drawing through the real device.
#include "game/game.h"
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnskinmanager.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

// Drives skins with small hand-made skeletons and compares the outcome in fixed point. The helpers
// build from the bottom up: key frames, a hierarchy, a geometry that takes the hierarchy over, and
// a skin that holds a reference to the geometry. The tests then deform a skin and read its
// vertices, count what is left after a destroy, or read pixels back from the device. SkinTest
// starts the managers itself and checks at the end that no memory block is left, while
// SkinGameTest runs the game and lets a state change do the sweep.
constexpr qnFixed kOne = qnFIXED_ONE;
// A quarter turn about y as a quaternion: sqrt(0.5) in y and w.
constexpr qnFixed kRootHalf = 46341;
// Counted in raw fixed-point units, not in whole units: it covers rounding such as that of
// kRootHalf, which is itself a rounded value.
constexpr qnFixed kTolerance = 2;

struct SkinTest : ::testing::Test
{
    void SetUp() override
    {
        TestSupport_StartGraphics(4 * 1024 * 1024);
        // A failed ASSERT here skips the test body, but GoogleTest still runs TearDown, so the
        // shutdowns below are also called after a start that got only part of the way.
        ASSERT_TRUE(qnMaterialManager_Init());
        ASSERT_TRUE(qnAlphaSortManager_Init());
        ASSERT_TRUE(qnMeshManager_Init());
        ASSERT_TRUE(qnSkinManager_Init());
    }
    void TearDown() override
    {
        // Runs against the order of SetUp. Skins go first because they can hold meshes as children
        // and materials through their geometry's groups.
        qnSkinManager_Shutdown();
        qnMeshManager_Shutdown();
        qnAlphaSortManager_Shutdown();
        qnMaterialManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "every manager gave back all it took";
        TestSupport_StopGraphics();
    }
};

// One bone of a skeleton: its parent (-1 for the root), whether it turns a
// quarter about y, and its translation relative to the parent.
struct BoneSpec
{
    // An index into the same vector. The parent may stand after its child there, and a negative
    // value marks the root.
    int32_t parent;
    bool bQuarterTurn;
    qnVector transform;
};

qnAnimKeyFrame KeyFrame(bool bQuarterTurn, qnVector transform)
{
    qnAnimKeyFrame keyFrame;
    // Components are x, y, z, w. The turn takes +z to +x, so a translation of (0, 0, 1) below a
    // turned bone ends up as (1, 0, 0).
    keyFrame.rotation = bQuarterTurn ? qnQuat{0, kRootHalf, 0, kRootHalf} : qnQuat{0, 0, 0, kOne};
    keyFrame.transform = transform;
    return keyFrame;
}

qnAnimHierarchy *MakeHierarchy(const std::vector<BoneSpec> &bones)
{
    // All bones exist from here on, so the single pass below can link a bone to a parent that
    // stands later in the vector. The caller owns the hierarchy until a geometry accepts it.
    qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create((uint32_t)bones.size());
    for (uint32_t i = 0; i < bones.size(); ++i)
    {
        qnBone *pBone = qnAnimHierarchy_GetBone(pHierarchy, i);
        const qnAnimKeyFrame keyFrame = KeyFrame(bones[i].bQuarterTurn, bones[i].transform);
        qnBone_SetKeyFrame(pBone, &keyFrame);
        if (bones[i].parent < 0)
            qnAnimHierarchy_SetRootBone(pHierarchy, pBone);
        else
            qnBone_AddChild(qnAnimHierarchy_GetBone(pHierarchy, (uint32_t)bones[i].parent), pBone);
    }
    return pHierarchy;
}

// A geometry of the given vertices (bone index, position) with one group over
// them and no skeleton yet.
qnSkinGeom *MakeSkinGeomWithoutBones(const char *pName, const std::vector<qnSkinVert> &verts)
{
    qnSkinGeom *pSkinGeom = qnSkinGeom_Create();
    qnSkinGeom_SetName(pSkinGeom, pName);
    qnSkinVert *pVerts = qnSkinGeom_CreateVerts(pSkinGeom, (uint32_t)verts.size());
    qnColour *pColours = qnSkinGeom_CreateVertColours(pSkinGeom, (uint32_t)verts.size());
    for (size_t i = 0; i < verts.size(); ++i)
    {
        // The bone index goes in unchecked, as there is no skeleton yet to compare it with;
        // qnSkinGeom_SetAnimHierarchy does that later.
        pVerts[i] = verts[i];
        pColours[i] = {255, 255, 255, 255};
    }
    qnPrimGroup *pPrimGroup = qnPrimGroup_Create((uint32_t)verts.size());
    for (uint32_t i = 0; i < verts.size(); ++i)
        qnPrimGroup_GetVertIndices(pPrimGroup)[i] = (uint16_t)i;
    // Four vertices make a square as a strip of two triangles. Other counts, such as the single
    // vertex of the deform cases, are set up as points.
    qnPrimGroup_SetPrimitiveType(pPrimGroup, verts.size() == 4 ? qnPrimitiveType_TriangleStrip : qnPrimitiveType_Points);
    qnPrimGroup_SetMaterial(pPrimGroup, qnMaterial_Create());
    EXPECT_TRUE(qnSkinGeom_AddPrimGroup(pSkinGeom, pPrimGroup));
    return pSkinGeom;
}

qnSkinGeom *MakeSkinGeom(const char *pName, const std::vector<BoneSpec> &bones, const std::vector<qnSkinVert> &verts)
{
    qnSkinGeom *pSkinGeom = MakeSkinGeomWithoutBones(pName, verts);
    // The vertices have to be in place first, because accepting a skeleton includes checking that
    // each vertex names one of its bones.
    EXPECT_TRUE(qnSkinGeom_SetAnimHierarchy(pSkinGeom, MakeHierarchy(bones)));
    return pSkinGeom;
}

// A skin of the geometry, with the reference the scene reader would add for it.
qnSkin *MakeSkin(qnSkinGeom *pSkinGeom)
{
    qnSkin *pSkin = qnSkin_Create();
    // A new geometry has no references, so two skins bring the count to 2. Destroying the last
    // skin brings it back to 0, and the geometry and its skeleton go too. A geometry may therefore
    // be passed in again only while another skin still holds it.
    qnSkinGeom_AddRef(pSkinGeom);
    EXPECT_TRUE(qnSkin_SetSkinGeom(pSkin, pSkinGeom));
    return pSkin;
}

void ExpectNear(const qnVector &actual, const qnVector &expected, const char *pWhy)
{
    EXPECT_NEAR(actual.x, expected.x, kTolerance) << pWhy;
    EXPECT_NEAR(actual.y, expected.y, kTolerance) << pWhy;
    EXPECT_NEAR(actual.z, expected.z, kTolerance) << pWhy;
}

TEST_F(SkinTest, VerticesFollowTheirBonesDownTheTree)
{
    struct Case
    {
        std::vector<BoneSpec> bones;
        // Position first, relative to the bone, then the index of the one bone that moves it.
        qnSkinVert vert;
        // Worked for the fourth case: the vertex (0, 0, 1) plus the child's translation (0, 0, 1)
        // is (0, 0, 2). The root's quarter turn makes that (2, 0, 0), and its own translation (0,
        // 1, 0) gives (2, 1, 0). In the last case bones 3, 2 and 0 add up to (1, 0, 2), and the
        // step up of bone 1, a sibling of bone 2, must not appear.
        qnVector expected;
        const char *pWhy;
    } cases[] = {
        {{{-1, false, {0, kOne, 0}}, {0, false, {0, kOne, 0}}}, {{kOne, 0, 0}, 1}, {kOne, 2 * kOne, 0},
         "a child one up from a root one up: its vertex at (1, 2, 0)"},
        {{{-1, false, {0, kOne, 0}}, {0, false, {0, kOne, 0}}}, {{kOne, 0, 0}, 0}, {kOne, kOne, 0},
         "a vertex of the root moves by the root only"},
        {{{-1, true, {0, kOne, 0}}, {0, false, {0, 0, kOne}}}, {{0, 0, 0}, 1}, {kOne, kOne, 0},
         "the root's quarter turn swings the child's translation before the root's is added"},
        {{{-1, true, {0, kOne, 0}}, {0, false, {0, 0, kOne}}}, {{0, 0, kOne}, 1}, {2 * kOne, kOne, 0},
         "and turns the child's vertices with it"},
        {{{1, false, {0, kOne, 0}}, {-1, false, {0, kOne, 0}}}, {{kOne, 0, 0}, 0}, {kOne, 2 * kOne, 0},
         "a root stored after its child: parents first whatever the order in the array"},
        {{{-1, false, {kOne, 0, 0}}, {0, false, {0, kOne, 0}}, {0, false, {0, 0, kOne}}, {2, false, {0, 0, kOne}}},
         {{0, 0, 0}, 3},
         {kOne, 0, 2 * kOne},
         "siblings before children, yet the grandchild of the second child sees its parent"},
    };
    for (const Case &c : cases)
    {
        qnSkin *pSkin = MakeSkin(MakeSkinGeom("Body", c.bones, {c.vert}));
        // No matrix update is needed before this: a skin that has just been given its geometry
        // deforms into the rest pose.
        qnSkin_Deform(pSkin);
        ExpectNear(pSkin->pVerts[0], c.expected, c.pWhy);
        // The skin holds the sole reference, so the geometry and skeleton of this case go with it
        // before the next case builds its own.
        qnSkin_Destroy(pSkin);
    }
}

TEST_F(SkinTest, TwoSkinsOfOneGeometryPoseApart)
{
    qnSkinGeom *pSkinGeom =
        MakeSkinGeom("Body", {{-1, false, {0, kOne, 0}}, {0, false, {0, kOne, 0}}}, {{{kOne, 0, 0}, 1}});
    qnSkin *pPosed = MakeSkin(pSkinGeom);
    qnSkin *pOther = MakeSkin(pSkinGeom);
    EXPECT_EQ(pSkinGeom->referenceCount, 2);
    EXPECT_NE(qnSkin_GetAnimHierarchy(pPosed), qnSkinGeom_GetAnimHierarchy(pSkinGeom)) << "each skin its own clone";

    const qnAnimKeyFrame raised = KeyFrame(false, qnVector_Make(0, 3 * kOne, 0));
    qnBone_SetKeyFrame(qnAnimHierarchy_GetBone(qnSkin_GetAnimHierarchy(pPosed), 1), &raised);
    // A new key frame alone does not move the vertices. The matrices are rebuilt from the
    // hierarchy first, and the deform then applies them: root 1 up plus bone 3 up puts the vertex
    // at 4.
    qnSkin_UpdateBoneMatrices(pPosed, qnSkin_GetAnimHierarchy(pPosed));
    qnSkin_Deform(pPosed);
    qnSkin_Deform(pOther);
    ExpectNear(pPosed->pVerts[0], {kOne, 4 * kOne, 0}, "the posed skin moved");
    ExpectNear(pOther->pVerts[0], {kOne, 2 * kOne, 0}, "the other kept the rest pose");
    const qnAnimKeyFrame *pRest = qnBone_GetKeyFrame(qnAnimHierarchy_GetBone(qnSkinGeom_GetAnimHierarchy(pSkinGeom), 1));
    EXPECT_EQ(pRest->transform.y, kOne) << "the geometry's rest pose is untouched";

    qnSkin_Destroy(pPosed);
    EXPECT_EQ(qnSkinManager_FindSkinGeom("BODY"), pSkinGeom) << "still used, found ignoring case";
    qnSkin_Destroy(pOther);
    EXPECT_EQ(qnSkinManager_FindSkinGeom("Body"), nullptr) << "the last skin took the geometry with it";
    EXPECT_EQ(qnAnimation_GetNumberOfAnimHierarchies(), 0u) << "and the geometry its skeleton";
}

TEST_F(SkinTest, SkeletonsThatAreNotOneTreeAndMissingBonesAreRefused)
{
    // Three bones; each case breaks the links or the vertices in one way.
    enum Break
    {
        Break_None,
        Break_Cycle,         // the last bone's child is the root
        Break_SharedChild,   // bone 2 is both bone 1's sibling and bone 1's child
        Break_Unreachable,   // bone 2 hangs from nothing
        Break_NoRoot,
        Break_ForeignLink,   // a link into another hierarchy
        Break_NegativeBone,  // a vertex of bone -1
        Break_BoneTooLarge,  // a vertex of bone 3
    };
    struct Case
    {
        Break what;
        bool bAccepted;
    } cases[] = {
        {Break_None, true},         {Break_Cycle, false},      {Break_SharedChild, false},
        {Break_Unreachable, false}, {Break_NoRoot, false},     {Break_ForeignLink, false},
        {Break_NegativeBone, false}, {Break_BoneTooLarge, false},
    };
    // Supplies the bone for the link that leaves the skeleton. No geometry takes this hierarchy
    // over, so the test destroys it after the loop.
    qnAnimHierarchy *pForeign = qnAnimHierarchy_Create(1);
    for (const Case &c : cases)
    {
        qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(3);
        qnBone *b[3] = {qnAnimHierarchy_GetBone(pHierarchy, 0), qnAnimHierarchy_GetBone(pHierarchy, 1),
                        qnAnimHierarchy_GetBone(pHierarchy, 2)};
        if (c.what != Break_NoRoot)
            qnAnimHierarchy_SetRootBone(pHierarchy, b[0]);
        // The sound tree is bone 0 as the root with bones 1 and 2 as its children. The conditions
        // around these calls leave out or add one link each.
        qnBone_AddChild(b[0], b[1]);
        // Without this link a walk from the root reaches two of the three bones, and bone 2 would
        // have no parent to take its matrix from.
        if (c.what != Break_Unreachable)
            qnBone_AddChild(b[0], b[2]);
        // Closes a loop from bone 2 back to the root, which a walk that does not keep count would
        // never leave.
        if (c.what == Break_Cycle)
            qnBone_SetFirstChild(b[2], b[0]);
        // Bone 2 can now be reached along two paths, so a walk from the root would meet four bones
        // in a skeleton of three.
        if (c.what == Break_SharedChild)
            qnBone_SetFirstChild(b[1], b[2]);
        if (c.what == Break_ForeignLink)
            qnBone_SetFirstChild(b[2], qnAnimHierarchy_GetBone(pForeign, 0));
        // Valid indices are 0 to 2. The sound case uses 2, the highest, and the two bad ones lie
        // just outside at either end.
        const int32_t bone = c.what == Break_NegativeBone ? -1 : c.what == Break_BoneTooLarge ? 3 : 2;

        // The first vertex is valid in each case, so a check that looked no further would miss the
        // bad index in the second.
        qnSkinGeom *pSkinGeom = MakeSkinGeomWithoutBones("Body", {{{0, 0, 0}, 0}, {{0, 0, 0}, bone}});
        EXPECT_EQ(qnSkinGeom_SetAnimHierarchy(pSkinGeom, pHierarchy), c.bAccepted) << c.what;
        if (!c.bAccepted)
        {
            EXPECT_EQ(qnSkinGeom_GetAnimHierarchy(pSkinGeom), nullptr) << "refused, not taken: " << c.what;
            // Ownership passes to the geometry only on success, so a refused hierarchy still
            // belongs to the test.
            qnAnimHierarchy_Destroy(pHierarchy);
        }
        // As the scene reader does: a reference for the skin first, given
        // back by the skin, or by the reader when the skin refuses.
        qnSkin *pSkin = qnSkin_Create();
        qnSkinGeom_AddRef(pSkinGeom);
        // After a refusal the geometry has no skeleton, and the skin must turn it down as well.
        const bool bSet = qnSkin_SetSkinGeom(pSkin, pSkinGeom);
        EXPECT_EQ(bSet, c.bAccepted) << "a skin needs a sound geometry: " << c.what;
        qnSkin_Destroy(pSkin);
        // A skin that refused the geometry never held the reference, so destroying the skin did
        // not give it back. Releasing it here takes the geometry away; on the accepted path the
        // skin has already done so, and a second release would touch a destroyed geometry.
        if (!bSet)
            qnSkinGeom_Release(pSkinGeom);
        EXPECT_EQ(qnSkinManager_GetNumberOfSkinGeoms(), 0u) << c.what;
    }
    qnAnimHierarchy_Destroy(pForeign);
}

TEST_F(SkinTest, AVertexChangedAfterTheSkeletonIsCheckedAgainByTheSkin)
{
    qnSkinGeom *pSkinGeom = MakeSkinGeom("Body", {{-1, false, {0, 0, 0}}}, {{{0, 0, 0}, 0}});
    // The geometry has accepted its skeleton by now, and this write through the vertex pointer
    // goes past that check. With one bone, index 0 is the only valid one.
    qnSkinGeom_GetVerts(pSkinGeom)[0].boneIndex = 1;
    qnSkin *pSkin = qnSkin_Create();
    EXPECT_FALSE(qnSkin_SetSkinGeom(pSkin, pSkinGeom));
    EXPECT_EQ(pSkin->pVerts, nullptr) << "nothing kept from the failed attempt";
    EXPECT_EQ(pSkin->pBoneModellingMatrices, nullptr);
    qnSkin_Destroy(pSkin);
    // No reference was added in this test and the skin kept none, so the geometry is destroyed
    // directly instead of being released.
    qnSkinGeom_Destroy(pSkinGeom);
}

TEST_F(SkinTest, DestroyAllSkinsSweepsTreesAndWhatTheyHold)
{
    // Taken after the managers have started, so the blocks of their pools are part of the count
    // that the sweep has to return to.
    const uint32_t blocksAtStart = qnMemoryManager_GetNumberOfUsedBlocks();
    const std::vector<BoneSpec> bones = {{-1, false, {0, kOne, 0}}, {0, false, {0, kOne, 0}}};
    qnSkinGeom *pBody = MakeSkinGeom("Body", bones, {{{0, 0, 0}, 1}});
    qnSkin *pRoot = MakeSkin(pBody);
    // The second skin shares the geometry and hangs under the first, so the sweep meets a skin
    // that can go together with its parent.
    qnEntity_AddChild(&pRoot->entity, &MakeSkin(pBody)->entity);
    // Nothing here keeps a pointer to this skin and it has no parent, so the sweep has to find it
    // through the manager.
    MakeSkin(MakeSkinGeom("Ghost", bones, {{{0, 0, 0}, 0}}));
    // A mesh under a skin goes with it.
    qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
    qnMeshGeom_SetName(pMeshGeom, "Hat");
    qnMesh *pHat = qnMesh_Create();
    qnMesh_SetMeshGeom(pHat, pMeshGeom);
    qnEntity_AddChild(&pRoot->entity, &pHat->entity);
    EXPECT_EQ(qnSkinManager_GetNumberOfSkins(), 3u);

    qnSkinManager_DestroyAllSkins();
    EXPECT_EQ(qnSkinManager_GetNumberOfSkins(), 0u);
    EXPECT_EQ(qnSkinManager_GetNumberOfSkinGeoms(), 0u) << "every geometry lost its last skin";
    EXPECT_EQ(qnAnimation_GetNumberOfAnimHierarchies(), 0u);
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 0u) << "the mesh under the skin";
    EXPECT_EQ(qnMaterialManager_GetNumberOfMaterials(), 0u);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), blocksAtStart) << "nothing but the pools is left";
    // This skin is not destroyed here; the shutdown in TearDown has to deal with it before the
    // memory blocks are counted.
    EXPECT_NE(qnSkin_Create(), nullptr) << "the pool is usable again";
}

TEST_F(SkinTest, APosedSkinDrawsWhereItsBoneTookIt)
{
    // A square around its bone, drawn 5 units ahead; the bone moves it 1.5
    // units to the right.
    qnGraphicsDevice_SetPerspectiveProjection(0xC8EB, 0x1999, 0xC80000);
    qnMatrix identity;
    qnMatrix_Identity(&identity);
    qnGraphicsDevice_SetCameraMatrix(&identity);
    // The square reaches from -0.5 to 0.5 around its bone, and the bone's 1.5 moves it to 1 to 2.
    // It then no longer covers the centre of the screen, which it would cover at the rest
    // position.
    qnSkin *pSkin = MakeSkin(MakeSkinGeom("Square", {{-1, false, {3 * kOne / 2, 0, 0}}},
                                          {{{-kOne / 2, kOne / 2, 0}, 0},
                                           {{kOne / 2, kOne / 2, 0}, 0},
                                           {{-kOne / 2, -kOne / 2, 0}, 0},
                                           {{kOne / 2, -kOne / 2, 0}, 0}}));
    qnMatrix ahead = identity;
    ahead.pos = qnVector_Make(0, 0, 5 * kOne);
    // The distance comes from the entity and the shift to the right from the bone, so the square
    // lands on the tested pixel only if both transforms are applied.
    qnEntity_SetLocalTransformMatrix(&pSkin->entity, &ahead);

    qnGraphicsDevice_BeginScene();
    // The test makes no call to qnSkin_Deform, so setting up and drawing alone must bring the
    // posed vertices to the device.
    qnEntity_RenderTree(&pSkin->entity);
    // 1.5 units at 5 ahead is 232 pixels right of the centre.
    const qnColour moved = TestSupport_ReadPixel(320 + 232, 240);
    const qnColour centre = TestSupport_ReadPixel(320, 240);
    qnGraphicsDevice_EndScene();
    EXPECT_GE(moved.r, 240) << "the square where the bone put it";
    EXPECT_EQ(centre.r, 0) << "nothing left at the rest position";
    EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), 2u);
}

// Level objects go at every game-state change.
struct SkinGameTest : ::testing::Test
{
    // Static, so that it can stand in the state table as a plain function pointer. It leaves one
    // skin hanging under a mesh, the reverse of the nesting in the sweep test, and a second mesh
    // without a parent that shares the geometry.
    static void MakeLevel()
    {
        qnSkin *pSkin = MakeSkin(MakeSkinGeom("Body", {{-1, false, {0, 0, 0}}}, {{{0, 0, 0}, 0}}));
        qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
        qnMeshGeom_SetName(pMeshGeom, "Crate");
        qnMesh *pMesh = qnMesh_Create();
        qnMesh_SetMeshGeom(pMesh, pMeshGeom);
        qnEntity_AddChild(&pMesh->entity, &pSkin->entity);
        qnMesh_SetMeshGeom(qnMesh_Create(), pMeshGeom);
    }
    void SetUp() override
    {
        // Static, so the table still exists when the test body's updates enter a state after SetUp
        // has returned. State 2 is empty, so what is counted after entering it can only be left
        // over from state 1.
        static const GameStateFuncs states[GameState_Max] = {
            {}, {MakeLevel, nullptr, nullptr, nullptr}, {}, {}};
        qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
        qnEngine_SetPacing(false);
        Game_SetStateTable(states);
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(Game_Init(TestSupport_GetWindow(), 16, 640, 480));
    }
    void TearDown() override
    {
        Game_Quit();
        // One more update has to follow the quit and answer false. The state table, pacing and
        // base folder are reset after it, so that later tests in the same process do not inherit
        // them.
        EXPECT_FALSE(Game_Update());
        Game_SetStateTable(nullptr);
        qnEngine_SetPacing(true);
        qnPlatform_SetBaseFolder(nullptr);
    }
};

TEST_F(SkinGameTest, AStateChangeDestroysSkinsAndMeshes)
{
    Game_SetState(1);
    // The counts are read after the update, not straight after the request: MakeLevel has run by
    // then and made one skin and two meshes.
    ASSERT_TRUE(Game_Update());
    EXPECT_EQ(qnSkinManager_GetNumberOfSkins(), 1u);
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 2u);
    Game_SetState(2);
    ASSERT_TRUE(Game_Update());
    EXPECT_EQ(qnSkinManager_GetNumberOfSkins(), 0u);
    EXPECT_EQ(qnSkinManager_GetNumberOfSkinGeoms(), 0u);
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 0u);
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 0u);
}

} // namespace
