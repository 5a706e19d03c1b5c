// Materials and their texture handles, primitive groups, mesh geometry shared
// by name, the low-detail switch, billboards, the destroy-all sweep and
// drawing through the real device.
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qntexturemanager.h"
#include "tests/testdata.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
// Fixed-point like kOne, with 65536 to the unit: the near plane 0x1999 is about 0.1 and the far
// plane 0xC80000 is 200.
constexpr qnFixed kFov = 0xC8EB;
constexpr qnFixed kNear = 0x1999;
constexpr qnFixed kFar = 0xC80000;

// Runs each test with a real graphics device and all the managers a mesh needs. The managers are
// shut down in the reverse order of their start, so meshes go before the materials they use and
// materials before their textures.
struct MeshTest : ::testing::Test
{
    void SetUp() override
    {
        TestSupport_StartGraphics(4 * 1024 * 1024);
        qnMath_InitSinTable();
        ASSERT_TRUE(qnFileManager_Init());
        ASSERT_TRUE(qnTextureManager_Init());
        ASSERT_TRUE(qnMaterialManager_Init());
        ASSERT_TRUE(qnAlphaSortManager_Init());
        ASSERT_TRUE(qnMeshManager_Init());
        // One folder per test: tests run in parallel and each writes its texture.
        std::string data = TestSupport_OutputFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        qnPlatform_SetBaseFolder(data.c_str());
        qnFileManager_SetDataPath("data");
        // The path is joined without a separator, so the output folder's name has to end in one.
        // The tests then load the file as "red.dds", relative to the data path set above.
        TestData_WriteFile(data + "data/red.dds", TestData_MakeSolidDDS(8, 8, {255, 0, 0, 255}));
        qnGraphicsDevice_SetPerspectiveProjection(kFov, kNear, kFar);
        // An identity camera sits at the origin looking along +z, so a mesh moved to z = 5 is in
        // front of it and one at z = -5 behind it.
        qnMatrix identity;
        qnMatrix_Identity(&identity);
        qnGraphicsDevice_SetCameraMatrix(&identity);
    }
    void TearDown() override
    {
        qnMeshManager_Shutdown();
        qnAlphaSortManager_Shutdown();
        qnMaterialManager_Shutdown();
        qnTextureManager_Shutdown();
        qnFileManager_Shutdown();
        // Has to come after the last manager's shutdown, when nothing may be left allocated, and
        // before the graphics stop. A test that loses a mesh part outside the managers' reach
        // fails here.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "every manager gave back all it took";
        TestSupport_StopGraphics();
        qnPlatform_SetBaseFolder(nullptr);
    }
};

// A unit square facing the camera (clockwise on screen from the front), as
// one group of two triangles; untextured unless a texture is given.
qnMeshGeom *MakeSquare(const char *pName, qnTextureInterface *pTexture = nullptr, uint32_t flags = 0)
{
    qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
    if (!pMeshGeom)
        return nullptr;
    qnMeshGeom_SetName(pMeshGeom, pName);
    qnMeshGeom_SetFlags(pMeshGeom, flags);
    // The first corner is the maximum and the second the minimum. The box is flat in z, as the
    // square is.
    const qnBBox bbox = {{kOne, kOne, 0}, {-kOne, -kOne, 0}};
    qnMeshGeom_SetBBox(pMeshGeom, &bbox);
    qnVector *pVerts = qnMeshGeom_CreateVerts(pMeshGeom, 4);
    qnColour *pColours = qnMeshGeom_CreateVertColours(pMeshGeom, 4);
    qnTextureCoord *pCoords = qnMeshGeom_CreateTextureCoords(pMeshGeom, 4);
    // Top left, top right, bottom left, bottom right. The texture coordinates below follow from
    // this order: bit 0 of i picks the column and bit 1 the row, so corner 2 gets (0, 1).
    const qnVector corners[4] = {{-kOne, kOne, 0}, {kOne, kOne, 0}, {-kOne, -kOne, 0}, {kOne, -kOne, 0}};
    for (int i = 0; i < 4; ++i)
    {
        pVerts[i] = corners[i];
        pColours[i] = {255, 255, 255, 255};
        pCoords[i] = {(i & 1) * kOne, (i >> 1) * kOne};
    }
    qnPrimGroup *pPrimGroup = qnPrimGroup_Create(6);
    // Both triangles run clockwise as seen by the camera: top left, top right, bottom left, then
    // bottom left, top right, bottom right. Turning one round would make it face away.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, qnPrimGroup_GetVertIndices(pPrimGroup));
    qnPrimGroup_SetPrimitiveType(pPrimGroup, GL_TRIANGLES);
    qnMaterial *pMaterial = qnMaterial_Create();
    // The material takes over the caller's handle and doesn't add one. A texture loaded once and
    // passed in here is therefore given back along with the material, and the caller must not
    // release it again.
    qnMaterial_SetTexture(pMaterial, pTexture);
    qnPrimGroup_SetMaterial(pPrimGroup, pMaterial);
    // Comes after the arrays are created, because the group's indices are checked against their
    // sizes. Once accepted, the group belongs to the geometry.
    EXPECT_TRUE(qnMeshGeom_AddPrimGroup(pMeshGeom, pPrimGroup));
    return pMeshGeom;
}

// A mesh drawing the given geometry, with its own reference on it.
qnMesh *MakeMesh(qnMeshGeom *pMeshGeom, qnMeshGeom *pLodMeshGeom = nullptr)
{
    // The geometry starts with a count of 0 and each mesh adds one reference, so it goes with the
    // last mesh unless a test holds a reference of its own.
    qnMesh *pMesh = qnMesh_Create();
    qnMesh_SetMeshGeom(pMesh, pMeshGeom);
    if (pLodMeshGeom)
        qnMesh_SetLodMeshGeom(pMesh, pLodMeshGeom);
    return pMesh;
}

qnMatrix Translation(qnFixed x, qnFixed y, qnFixed z)
{
    qnMatrix m;
    qnMatrix_Identity(&m);
    m.pos = qnVector_Make(x, y, z);
    return m;
}

// The 16-bit frame buffer dithers: red within a step of its 5 and 6 bits.
bool IsRed(qnColour colour)
{
    // A 5-bit channel moves in steps of about 8. Full red that is dithered down one step is still
    // at least 240, and a dark channel that is raised one step stays below 16.
    return colour.r >= 240 && colour.g < 16 && colour.b < 16;
}

int32_t ReferenceCount(qnTextureInterface *pTexture)
{
    // The interface has to be a plain texture, such as qnTextureManager_Load returns, for this
    // cast to be valid.
    return ((qnTexture *)pTexture)->referenceCount;
}

TEST_F(MeshTest, MaterialsHoldOneTextureHandleEach)
{
    qnTextureInterface *pTexture = qnTextureManager_Load("red.dds");
    ASSERT_NE(pTexture, nullptr);
    qnMaterial *pMaterial = qnMaterial_Create();
    qnMaterial_SetTexture(pMaterial, pTexture);
    qnMaterial *pCopy = qnMaterial_Copy(pMaterial);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(qnMaterial_GetTexture(pCopy), pTexture) << "a plain texture is shared";
    // One reference comes from the load, which the first material took over, and one from the
    // copy.
    EXPECT_EQ(ReferenceCount(pTexture), 2) << "the copy took its own handle";
    qnMaterial_Destroy(pCopy);
    EXPECT_EQ(ReferenceCount(pTexture), 1);

    qnMaterial *pUntextured = qnMaterial_Create();
    qnMaterial *pUntexturedCopy = qnMaterial_Copy(pUntextured);
    ASSERT_NE(pUntexturedCopy, nullptr);
    EXPECT_EQ(qnMaterial_GetTexture(pUntexturedCopy), nullptr);
    qnGraphicsDevice_BeginScene();
    // The textured material is applied first, so that the untextured one has to switch texturing
    // off and can't pass on a state that was off already.
    qnMaterial_Apply(pMaterial);
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    qnMaterial_Apply(pUntexturedCopy);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "no texture draws untextured";
    qnGraphicsDevice_EndScene();

    qnMaterial_Destroy(pMaterial);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u) << "the last handle unloads the texture";
    // Clears the two untextured materials, which the test never destroys one by one.
    qnMaterialManager_ReleaseAll();
    EXPECT_EQ(qnMaterialManager_GetNumberOfMaterials(), 0u);
}

TEST_F(MeshTest, TheMaterialPoolRefusesThe1025th)
{
    // The materials are left for the manager's shutdown in TearDown, whose memory check then also
    // covers a full pool.
    for (int i = 0; i < qnMATERIAL_MAX_MATERIALS; ++i)
        ASSERT_NE(qnMaterial_Create(), nullptr) << i;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qnMaterial_Create(), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nqnMaterial_Create:\n\nUnable to create new material.\n");
}

TEST_F(MeshTest, GroupIndicesMustLieInEveryArrayPresent)
{
    // Four positions, three colours, four texture coordinates.
    struct Case
    {
        // An index fits if it is smaller than the size of each array that exists. Index 3 is
        // therefore fine for four positions but not for three colours, and without a colour array
        // that limit falls away.
        uint16_t largestIndex;
        bool bColours;
        bool bAccepted;
        const char *pWhy;
    } cases[] = {
        {2, true, true, "within all three arrays"},
        {3, true, false, "beyond the colours"},
        {3, false, true, "no colour array to miss"},
        {4, false, false, "beyond the positions"},
        {0xFFFF, false, false, "the largest index"},
    };
    for (const Case &c : cases)
    {
        qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
        qnMeshGeom_CreateVerts(pMeshGeom, 4);
        if (c.bColours)
            qnMeshGeom_CreateVertColours(pMeshGeom, 3);
        qnMeshGeom_CreateTextureCoords(pMeshGeom, 4);
        qnPrimGroup *pPrimGroup = qnPrimGroup_Create(3);
        uint16_t *pIndices = qnPrimGroup_GetVertIndices(pPrimGroup);
        pIndices[0] = 0;
        // The largest index sits in the middle, so a check of only the first or last one would
        // miss it.
        pIndices[1] = c.largestIndex;
        pIndices[2] = 1;
        EXPECT_EQ(qnMeshGeom_AddPrimGroup(pMeshGeom, pPrimGroup), c.bAccepted) << c.pWhy;
        EXPECT_EQ(qnMeshGeom_GetNumberOfPrimGroups(pMeshGeom), c.bAccepted ? 1u : 0u) << c.pWhy;
        // A refused group still belongs to the caller. Without this it would stay allocated, while
        // an accepted group goes with the geometry below.
        if (!c.bAccepted)
            qnPrimGroup_Destroy(pPrimGroup);
        qnMeshGeom_Destroy(pMeshGeom);
    }
}

TEST_F(MeshTest, GroupsChainInOrderAndALinkIsSetOnlyOnce)
{
    qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
    qnMeshGeom_CreateVerts(pMeshGeom, 1);
    qnPrimGroup *pGroups[3];
    for (qnPrimGroup *&pPrimGroup : pGroups)
    {
        // A group without indices has nothing that could lie outside the arrays, so it is accepted
        // and still takes its place in the chain.
        pPrimGroup = qnPrimGroup_Create(0);
        ASSERT_TRUE(qnMeshGeom_AddPrimGroup(pMeshGeom, pPrimGroup));
    }
    EXPECT_EQ(qnMeshGeom_GetFirstPrimGroup(pMeshGeom), pGroups[0]);
    EXPECT_EQ(qnPrimGroup_GetNext(pGroups[0]), pGroups[1]);
    EXPECT_EQ(qnPrimGroup_GetPrev(pGroups[2]), pGroups[1]);
    EXPECT_EQ(qnPrimGroup_GetNext(pGroups[2]), nullptr);
    EXPECT_EQ(qnMeshGeom_GetNumberOfPrimGroups(pMeshGeom), 3u);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The first group already has a successor. Replacing it would cut the second group out of the
    // chain, so the setter stops the program, and the same holds for the back link.
    EXPECT_DEATH(qnPrimGroup_SetNext(pGroups[0], pGroups[2]), "pPrimGroup && !pPrimGroup->pNext");
    EXPECT_DEATH(qnPrimGroup_SetPrev(pGroups[1], pGroups[2]), "pPrimGroup && !pPrimGroup->pPrev");
    // The two deaths happened in child processes, so the chain here is intact and is destroyed
    // with its geometry.
    qnMeshGeom_Destroy(pMeshGeom);
}

TEST_F(MeshTest, GeometryIsSharedByNameAndGoesWithItsLastMesh)
{
    qnMeshGeom *pMeshGeom = MakeSquare("Crate", nullptr, MeshGeomFlag_AlphaSort);
    EXPECT_EQ(pMeshGeom->referenceCount, 0) << "no mesh uses it yet";
    // The lookup takes no reference itself; only the mesh does. Two lookups and two meshes give a
    // count of 2.
    qnMesh *pFirst = MakeMesh(qnMeshManager_FindMeshGeom("crate"));
    qnMesh *pSecond = MakeMesh(qnMeshManager_FindMeshGeom("CRATE"));
    EXPECT_EQ(qnMesh_GetMeshGeom(pSecond), pMeshGeom) << "found ignoring letter case";
    EXPECT_EQ(pMeshGeom->referenceCount, 2);
    EXPECT_EQ(qnEntity_GetFlags(&pFirst->entity), (uint32_t)(EntityFlag_Cull | EntityFlag_AlphaSort))
        << "culled, and blended as the geometry says";
    EXPECT_EQ(qnEntity_GetBBox(&pFirst->entity)->max.x, kOne) << "the geometry's box";

    qnMesh_Destroy(pFirst);
    EXPECT_EQ(qnMeshManager_FindMeshGeom("Crate"), pMeshGeom) << "still used by the second mesh";
    EXPECT_EQ(pMeshGeom->referenceCount, 1);
    // Drops the count from 1 to 0, which destroys the geometry and with it the groups and their
    // materials. A count of 0 before the first mesh does no such thing.
    qnMesh_Destroy(pSecond);
    EXPECT_EQ(qnMeshManager_FindMeshGeom("Crate"), nullptr);
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 0u);
    EXPECT_EQ(qnMaterialManager_GetNumberOfMaterials(), 0u) << "its groups' materials went with it";
}

TEST_F(MeshTest, LowDetailFromExactlyTheLodDistance)
{
    // The normal geometry is two triangles, the low-detail one a single triangle.
    qnMeshGeom *pNormal = MakeSquare("Normal");
    qnMeshGeom *pLow = MakeSquare("Low");
    // Draws only the first three of the six indices, so the triangle count tells which geometry
    // was used.
    pLow->pFirstPrimGroup->numberOfVertIndices = 3;
    // Held by the test, so that they outlive the meshes of each case.
    qnMeshGeom_AddRef(pNormal);
    qnMeshGeom_AddRef(pLow);
    qnMeshManager_SetLodDistance(80 * kOne);
    struct Case
    {
        // Distances are fixed-point: 655 / 65536 is just under 0.01, which puts the second case at
        // 79.99. The switch includes the limit itself.
        qnFixed distance;
        bool bLod;
        uint32_t triangles;
        const char *pWhy;
    } cases[] = {
        {80 * kOne, true, 1, "at exactly the distance: low detail"},
        {80 * kOne - 655, true, 2, "at 79.99: normal"},
        {1000 * kOne, false, 2, "no low-detail geometry: always normal"},
    };
    for (const Case &c : cases)
    {
        qnMesh *pMesh = MakeMesh(pNormal, c.bLod ? pLow : nullptr);
        // Written by hand because the test calls qnMesh_Render directly and doesn't go through the
        // tree, which leaves the distance entirely to the case.
        pMesh->entity.closestDistanceFromNearPlane = c.distance;
        qnGraphicsDevice_BeginScene();
        qnMesh_Render(pMesh);
        // Each case expects its own figure and not a running sum, so the count has to start again
        // with each scene.
        EXPECT_EQ(g_graphicsDevice.numberOfTriangles, c.triangles) << c.pWhy;
        qnGraphicsDevice_EndScene();
        qnMesh_Destroy(pMesh);
    }
    qnMeshGeom_Release(pNormal);
    qnMeshGeom_Release(pLow);
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 0u);
}

TEST_F(MeshTest, ABillboardFacesTheScreenUnderARotatedAndScaledParent)
{
    // Camera turned 30 degrees about y and moved; parent turned 90 degrees
    // about y, scaled by 2 and moved; the child sits one unit along the
    // parent's x axis, at (5, 0, -2) in the world.
    qnMatrix camera;
    const qnVector yAxis = qnVector_Make(0, kOne, 0);
    qnMath_MakeAxisRotationMatrix(&camera, &yAxis, 30 * qnMATH_DEGREES_TO_RADIANS);
    camera.pos = qnVector_Make(kOne, 2 * kOne, 3 * kOne);
    qnGraphicsDevice_SetCameraMatrix(&camera);
    // The rows are the x, y and z axes and then the position. The child's local (1, 0, 0) becomes
    // one x axis plus the position: (0, 0, -2) + (5, 0, 0) = (5, 0, -2).
    const qnMatrix parentMatrix = {{0, 0, -2 * kOne}, {0, 2 * kOne, 0}, {2 * kOne, 0, 0}, {5 * kOne, 0, 0}};
    const qnVector world = qnVector_Make(5 * kOne, 0, -2 * kOne);

    struct Case
    {
        uint32_t flags;
        float axisLength;
        const char *pWhy;
    } cases[] = {
        {MeshGeomFlag_Billboard, 1.0f, "a billboard: the camera's axes, unscaled"},
        {0, 2.0f, "an ordinary mesh keeps its parent's scale"},
    };
    for (const Case &c : cases)
    {
        qnMesh *pParent = MakeMesh(MakeSquare("Parent"));
        qnMesh *pChild = MakeMesh(MakeSquare("Child", nullptr, c.flags));
        qnEntity_AddChild(&pParent->entity, &pChild->entity);
        qnMatrix childMatrix = Translation(kOne, 0, 0);
        qnEntity_SetLocalTransformMatrix(&pChild->entity, &childMatrix);
        // The parent is moved after the child was attached and placed, so the child's world
        // position has to follow the change.
        qnEntity_SetLocalTransformMatrix(&pParent->entity, &parentMatrix);

        qnGraphicsDevice_BeginScene();
        qnMesh_Render(pChild);
        float m[16];
        // Reads back the matrix the mesh was drawn with. OpenGL stores it by columns, so elements
        // 12 to 14 are the position and each group of four before them is one axis in view space.
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        qnGraphicsDevice_EndScene();

        // The view-space position of the child's world position.
        const qnVector view = qnMatrix_TransformPoint(&g_graphicsDevice.invViewMatrix, world);
        // The position must be the same in both cases, since a billboard gives up its parent's
        // rotation and scale but not its place. Dividing by 65536 turns fixed-point into float.
        EXPECT_NEAR(m[12], view.x / 65536.0f, 1e-3f) << c.pWhy;
        EXPECT_NEAR(m[13], view.y / 65536.0f, 1e-3f) << c.pWhy;
        EXPECT_NEAR(m[14], view.z / 65536.0f, 1e-3f) << c.pWhy;
        for (int row = 0; row < 3; ++row)
        {
            const float *r = m + row * 4;
            // The parent scales by 2, so an ordinary child has axes of length 2, while a
            // billboard's have length 1.
            EXPECT_NEAR(std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]), c.axisLength, 1e-3f) << c.pWhy;
            if (c.flags & MeshGeomFlag_Billboard)
            {
                // With a length of 1 and a 1 on the diagonal, the other two parts of the axis must
                // be 0, so the axes match the screen's exactly.
                EXPECT_NEAR(r[row], 1.0f, 1e-3f) << "square to the screen: row " << row;
            }
        }
        qnMesh_Destroy(pParent);
    }
}

TEST_F(MeshTest, DestroyAllMeshesSweepsTreesAndLooseMeshes)
{
    // The managers' own pools are already allocated here, so the comparison at the end is with
    // this figure and not with 0.
    const uint32_t blocksAtStart = qnMemoryManager_GetNumberOfUsedBlocks();
    qnTextureInterface *pTexture = qnTextureManager_Load("red.dds");
    qnMeshGeom *pShared = MakeSquare("Shared", pTexture);
    qnMeshGeom *pUnused = MakeSquare("Unused");
    // A tree (root, two children, a grandchild), a loose mesh, a mesh with low detail.
    qnMesh *pRoot = MakeMesh(pShared);
    qnMesh *pChild = MakeMesh(pShared);
    qnMesh *pGrandchild = MakeMesh(pShared);
    qnEntity_AddChild(&pRoot->entity, &pChild->entity);
    qnEntity_AddChild(&pRoot->entity, &MakeMesh(pShared)->entity);
    qnEntity_AddChild(&pChild->entity, &pGrandchild->entity);
    // The fifth mesh has no parent and also holds a second geometry, so the sweep must release
    // both of its references.
    MakeMesh(pShared, MakeSquare("Low"));
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 5u);

    qnMeshManager_DestroyAllMeshes();
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 0u);
    // Three geometries existed. "Shared" and "Low" lost their last mesh, but "Unused" never had a
    // reference whose release could destroy it.
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 1u) << "only the geometry no mesh ever used is left";
    EXPECT_EQ(qnMeshManager_FindMeshGeom("Unused"), pUnused);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u) << "the shared geometry's material gave back the texture";
    EXPECT_NE(qnMesh_Create(), nullptr) << "the pool is usable again";
    qnMeshManager_DestroyAllMeshes();

    // Removes "Unused" as well, which has no mesh to take it along.
    qnMeshManager_DestroyAllMeshGeoms();
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 0u);
    EXPECT_EQ(qnMaterialManager_GetNumberOfMaterials(), 0u);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), blocksAtStart) << "nothing but the pools is left";
}

TEST_F(MeshTest, ATexturedMeshDrawsWhereItMust)
{
    qnTextureInterface *pTexture = qnTextureManager_Load("red.dds");
    ASSERT_NE(pTexture, nullptr);
    // The square, 2 units wide, 5 units in front of the camera, and a second
    // square behind the camera that culling keeps from the frame.
    qnMesh *pMesh = MakeMesh(MakeSquare("Square", pTexture));
    qnMatrix ahead = Translation(0, 0, 5 * kOne);
    qnEntity_SetLocalTransformMatrix(&pMesh->entity, &ahead);
    // Uses the same geometry as the first mesh, so only the position can explain why one is drawn
    // and the other isn't.
    qnMesh *pBehind = MakeMesh(qnMeshManager_FindMeshGeom("Square"));
    qnMatrix behind = Translation(0, 0, -5 * kOne);
    qnEntity_SetLocalTransformMatrix(&pBehind->entity, &behind);

    qnGraphicsDevice_BeginScene();
    // Goes through the tree call, where culling takes place; the other tests call qnMesh_Render
    // directly.
    qnEntity_RenderTree(&pMesh->entity);
    qnEntity_RenderTree(&pBehind->entity);
    const qnColour centre = TestSupport_ReadPixel(320, 240);
    // The two samples bracket the square's edge: 140 pixels from the centre must be red and 170
    // must not, so a wrong projection or scale shows up.
    const qnColour inside = TestSupport_ReadPixel(320 + 140, 240 - 140);
    const qnColour outside = TestSupport_ReadPixel(320 + 170, 240);
    TestSupport_SavePicture("TexturedMesh");
    qnGraphicsDevice_EndScene();
    EXPECT_TRUE(IsRed(centre)) << "the texture's red at the centre";
    EXPECT_TRUE(IsRed(inside)) << "near a corner of the square";
    // The mask leaves the top byte out, so only the lower three have to be 0.
    EXPECT_EQ(qnColour_ToWord(outside) & 0xFFFFFF, 0u) << "just beyond its right edge";
    EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), 2u) << "one square drawn, the one behind culled";
}

TEST_F(MeshTest, TrianglesCountedByThePrimitiveType)
{
    struct Case
    {
        GLenum type;
        // Six indices make 6 / 3 = 2 separate triangles, or 6 - 2 = 4 in a strip. The strip's two
        // middle triangles repeat an index and cover no area, but they are counted all the same.
        uint32_t triangles;
    } cases[] = {{GL_TRIANGLES, 2}, {GL_TRIANGLE_STRIP, 4}};
    for (const Case &c : cases)
    {
        qnMeshGeom *pMeshGeom = MakeSquare("Six indices");
        qnPrimGroup_SetPrimitiveType(qnMeshGeom_GetFirstPrimGroup(pMeshGeom), c.type);
        qnMesh *pMesh = MakeMesh(pMeshGeom);
        qnGraphicsDevice_BeginScene();
        qnMesh_Render(pMesh);
        qnGraphicsDevice_EndScene();
        EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), c.triangles) << c.type;
        qnMesh_Destroy(pMesh);
    }
}

} // namespace
