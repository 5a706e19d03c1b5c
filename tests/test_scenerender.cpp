// One small scene built in code and drawn the way a race frame draws it: a
// ground mesh holding a textured mesh, a billboard under a turned and scaled
// parent, a skin bent by its animation, an additive particle emitter and a
// decal, through the real device from a fixed camera. The picture is checked
// where each object must and must not be, and kept in the test output.
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnrandom.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qntexturemanager.h"
#include "tests/testdata.h"
#include "tests/testsupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
constexpr qnColour kSky = {64, 96, 160, 255};
constexpr qnColour kGround = {128, 128, 128, 255};
constexpr qnColour kCrate = {255, 0, 0, 255};       // the texture's colour; the vertices are white
constexpr qnColour kSkinColour = {0, 255, 0, 255};
constexpr qnColour kBillboard = {255, 255, 0, 255};
constexpr qnColour kBlack = {0, 0, 0, 255};
// The skin's bones: each a bar this long and twice this wide.
constexpr qnFixed kBoneLength = kOne;
constexpr qnFixed kBoneHalfWidth = kOne / 5;
constexpr int kNumberOfUpdates = 8;

qnVector V(float x, float y, float z)
{
    return qnVector_Make((qnFixed)std::lround(x * 65536), (qnFixed)std::lround(y * 65536),
                         (qnFixed)std::lround(z * 65536));
}

qnMatrix Place(qnVector pos)
{
    qnMatrix m;
    qnMatrix_Identity(&m);
    m.pos = pos;
    return m;
}

// A quad of corners top-left, top-right, bottom-left, bottom-right (clockwise
// on screen from its front), one colour, as one group of two triangles.
qnMeshGeom *MakeQuad(const char *pName, const qnVector (&corners)[4], qnColour colour,
                     qnTextureInterface *pTexture = nullptr, uint32_t flags = 0)
{
    qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
    qnMeshGeom_SetName(pMeshGeom, pName);
    qnMeshGeom_SetFlags(pMeshGeom, flags);
    qnVector *pVerts = qnMeshGeom_CreateVerts(pMeshGeom, 4);
    qnColour *pColours = qnMeshGeom_CreateVertColours(pMeshGeom, 4);
    qnTextureCoord *pCoords = qnMeshGeom_CreateTextureCoords(pMeshGeom, 4);
    qnBBox bbox = {corners[0], corners[0]};
    for (int i = 0; i < 4; ++i)
    {
        pVerts[i] = corners[i];
        pColours[i] = colour;
        pCoords[i] = {(i & 1) * kOne, (i >> 1) * kOne};
        bbox.max = {std::max(bbox.max.x, corners[i].x), std::max(bbox.max.y, corners[i].y),
                    std::max(bbox.max.z, corners[i].z)};
        bbox.min = {std::min(bbox.min.x, corners[i].x), std::min(bbox.min.y, corners[i].y),
                    std::min(bbox.min.z, corners[i].z)};
    }
    qnMeshGeom_SetBBox(pMeshGeom, &bbox);
    qnPrimGroup *pPrimGroup = qnPrimGroup_Create(6);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, qnPrimGroup_GetVertIndices(pPrimGroup));
    qnPrimGroup_SetPrimitiveType(pPrimGroup, qnPrimitiveType_Triangles);
    qnMaterial *pMaterial = qnMaterial_Create();
    qnMaterial_SetTexture(pMaterial, pTexture);
    qnPrimGroup_SetMaterial(pPrimGroup, pMaterial);
    EXPECT_TRUE(qnMeshGeom_AddPrimGroup(pMeshGeom, pPrimGroup));
    return pMeshGeom;
}

// An upright square of the given half size facing the camera.
qnMeshGeom *MakeSquare(const char *pName, qnFixed h, qnColour colour, qnTextureInterface *pTexture = nullptr,
                       uint32_t flags = 0)
{
    return MakeQuad(pName, {{-h, h, 0}, {h, h, 0}, {-h, -h, 0}, {h, -h, 0}}, colour, pTexture, flags);
}

qnMesh *MakeMesh(qnEntity *pParent, qnMeshGeom *pMeshGeom, const qnMatrix &local)
{
    qnMesh *pMesh = qnMesh_Create();
    qnMesh_SetMeshGeom(pMesh, pMeshGeom);
    qnEntity_SetLocalTransformMatrix(&pMesh->entity, &local);
    if (pParent)
        qnEntity_AddChild(pParent, &pMesh->entity);
    return pMesh;
}

// A plain entity that only carries a transform for its children.
void Group_Destroy(qnEntity *pEntity)
{
    qnEntity_Release(pEntity);
}
constexpr qnEntityClass kGroupClass = {0, Group_Destroy, nullptr, nullptr};

// Two bars, one per bone, stacked: bone 1 sits on top of bone 0.
qnSkinGeom *MakeTwoBoneSkinGeom(void)
{
    qnSkinGeom *pSkinGeom = qnSkinGeom_Create();
    qnSkinGeom_SetName(pSkinGeom, "Arm");
    qnSkinVert *pVerts = qnSkinGeom_CreateVerts(pSkinGeom, 8);
    qnColour *pColours = qnSkinGeom_CreateVertColours(pSkinGeom, 8);
    const qnFixed w = kBoneHalfWidth, l = kBoneLength;
    for (int32_t bone = 0; bone < 2; ++bone)
    {
        const qnVector corners[4] = {{-w, l, 0}, {w, l, 0}, {-w, 0, 0}, {w, 0, 0}};
        for (int i = 0; i < 4; ++i)
        {
            pVerts[bone * 4 + i] = {corners[i], bone};
            pColours[bone * 4 + i] = kSkinColour;
        }
    }
    qnPrimGroup *pPrimGroup = qnPrimGroup_Create(12);
    const uint16_t indices[12] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
    std::copy(indices, indices + 12, qnPrimGroup_GetVertIndices(pPrimGroup));
    qnPrimGroup_SetPrimitiveType(pPrimGroup, qnPrimitiveType_Triangles);
    qnPrimGroup_SetMaterial(pPrimGroup, qnMaterial_Create());
    EXPECT_TRUE(qnSkinGeom_AddPrimGroup(pSkinGeom, pPrimGroup));

    // Rest pose: straight up.
    qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(2);
    qnBone *pRoot = qnAnimHierarchy_GetBone(pHierarchy, 0);
    qnBone *pUpper = qnAnimHierarchy_GetBone(pHierarchy, 1);
    const qnAnimKeyFrame onTop = {{0, 0, 0, kOne}, {0, l, 0}};
    qnBone_SetKeyFrame(pUpper, &onTop);
    qnAnimHierarchy_SetRootBone(pHierarchy, pRoot);
    qnBone_AddChild(pRoot, pUpper);
    EXPECT_TRUE(qnSkinGeom_SetAnimHierarchy(pSkinGeom, pHierarchy));
    return pSkinGeom;
}

// Two frames at 10 per second: straight, then the upper bone a quarter turn
// about z at the joint.
qnAnimSequence *MakeBendSequence(void)
{
    qnAnimSequence *pSequence = qnAnimSequence_Create(2, 2);
    qnAnimSequence_SetName(pSequence, "Bend");
    qnAnimSequence_SetFramesPerSecond(pSequence, 10);
    const qnVector zAxis = {0, 0, kOne};
    qnQuat quarterTurn;
    qnMath_MakeAxisRotationQuat(&quarterTurn, &zAxis, -qnMATH_HALF_PI);
    for (uint32_t frame = 0; frame < 2; ++frame)
    {
        *qnAnimSequence_GetKeyFrame(pSequence, 0, frame) = {{0, 0, 0, kOne}, {0, 0, 0}};
        *qnAnimSequence_GetKeyFrame(pSequence, 1, frame) = {frame ? quarterTurn : qnQuat{0, 0, 0, kOne},
                                                            {0, kBoneLength, 0}};
    }
    return pSequence;
}

// The skin's part of the update traversal, as a runner's animation layers do
// it: play the sequence once through, then pose the bones.
void Skin_PlayOnce(qnEntity *pEntity)
{
    qnSkin *pSkin = (qnSkin *)pEntity;
    qnAnimHierarchy *pHierarchy = qnSkin_GetAnimHierarchy(pSkin);
    qnAnimHierarchy_Update(pHierarchy, (int32_t)qnEngine_GetFrameTime(), false);
    qnSkin_UpdateBoneMatrices(pSkin, pHierarchy);
}

// The pixel a world point lands on (origin bottom-left), through the
// device's view and the projection it loaded.
void ToScreen(const qnVector &world, int *pX, int *pY)
{
    const qnVector view = qnMatrix_TransformPoint(&g_graphicsDevice.invViewMatrix, world);
    float projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    const float z = view.z / 65536.0f;
    *pX = (int)std::lround(320 + 320 * projection[0] * (view.x / 65536.0f) / z);
    *pY = (int)std::lround(240 + 240 * projection[5] * (view.y / 65536.0f) / z);
}

struct SceneRenderTest : ::testing::Test
{
    // The billboard's parent; kept here so that it outlives the tree even
    // when the test stops early and shutdown sweeps what is left.
    qnEntity holder;
    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        // As the game starts: the program's folder, and the shipped data beside it.
        qnPlatform_SetBaseFolder(PLIM_SHIPPED_BIN_DIR "/");
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 10485760));
        qnFileManager_SetDataPath("..\\data");
        // The crate's texture is the test's own, written beside the pictures
        // (the output folder lies next to the data folder in the build tree).
        TestData_WriteFile(TestSupport_OutputFolder("scene") + "Crate.dds", TestData_MakeSolidDDS(8, 8, kCrate));
        qnRandom_Seed(1);
    }
    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        qnEngine_Shutdown();
        const std::string report = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(report.find("Unresolved"), std::string::npos) << "the memory manager found unfreed blocks:\n"
                                                                << report;
        qnPlatform_SetBaseFolder(nullptr);
    }
};

TEST_F(SceneRenderTest, EveryKindOfObjectDrawsWhereItMustAndTheTrianglesAddUp)
{
    // The tree. The root is the ground: a grey floor at y = 0.
    qnMesh *pGround = MakeMesh(nullptr,
                               MakeQuad("Ground", {V(-10, 0, 14), V(10, 0, 14), V(-10, 0, -1), V(10, 0, -1)}, kGround),
                               Place(V(0, 0, 0)));
    qnEntity *pRoot = &pGround->entity;

    // A square crate face, white vertices, red texture.
    qnTextureInterface *pCrateTexture = qnTextureManager_Load("..\\test-output\\scene\\Crate.dds");
    ASSERT_NE(pCrateTexture, nullptr);
    const qnVector cratePos = V(-2.2f, 1.0f, 5);
    MakeMesh(pRoot, MakeSquare("Crate", kOne * 7 / 10, {255, 255, 255, 255}, pCrateTexture), Place(cratePos));

    // A billboard one unit along the x axis of a parent turned a quarter
    // about y and scaled by 2: it lands two units nearer the camera than the
    // parent, where an ordinary square would stand turned aside and doubled.
    qnEntity_Init(&holder, &kGroupClass);
    qnEntity_SetName(&holder, "BillboardHolder");
    const qnMatrix holderMatrix = {{0, 0, -2 * kOne}, {0, 2 * kOne, 0}, {2 * kOne, 0, 0}, V(2, 1.2f, 7)};
    qnEntity_SetLocalTransformMatrix(&holder, &holderMatrix);
    qnEntity_AddChild(pRoot, &holder);
    const qnVector billboardPos = V(2, 1.2f, 5);
    MakeMesh(&holder, MakeSquare("Sign", kOne * 7 / 10, kBillboard, nullptr, MeshGeomFlag_Billboard),
             Place(V(1, 0, 0)));

    // The skin, standing on the ground, bent by its sequence as it updates.
    qnSkin *pSkin = qnSkin_Create();
    qnSkinGeom *pSkinGeom = MakeTwoBoneSkinGeom();
    qnSkinGeom_AddRef(pSkinGeom);
    ASSERT_TRUE(qnSkin_SetSkinGeom(pSkin, pSkinGeom));
    qnAnimSequence *pBend = MakeBendSequence();
    qnAnimHierarchy_SetAnimSequence(qnSkin_GetAnimHierarchy(pSkin), pBend);
    qnEntity_SetUpdateCallback(&pSkin->entity, Skin_PlayOnce);
    const qnVector skinPos = V(-0.4f, 0.2f, 5);
    const qnMatrix skinMatrix = Place(skinPos);
    qnEntity_SetLocalTransformMatrix(&pSkin->entity, &skinMatrix);
    qnEntity_AddChild(pRoot, &pSkin->entity);

    // Additive glows that stay where they are born, close around the emitter,
    // three born every frame.
    qnParticleEmitter *pEmitter = qnParticleEmitter_Create("Actors\\Corona.dds", 64, nullptr);
    ASSERT_NE(pEmitter, nullptr);
    qnParticleEmitter_SetBlend(pEmitter, qnBlendFactor_SrcAlpha, qnBlendFactor_One);
    qnParticleEmitter_SetColours(pEmitter, {0, 0, 96, 255}, {0, 0, 96, 255});
    qnParticleEmitter_SetStartSize(pEmitter, kOne / 2, kOne / 2);
    const qnVector offsetMax = V(0.3f, 0.3f, 0);
    const qnVector offsetMin = V(-0.3f, -0.3f, 0);
    qnParticleEmitter_SetPosOffset(pEmitter, &offsetMax, &offsetMin);
    const qnVector up = {0, kOne, 0};
    qnParticleEmitter_SetDirection(pEmitter, &up, &up);
    qnParticleEmitter_SetSpeed(pEmitter, 0, 0);
    qnParticleEmitter_SetParticleLifetime(pEmitter, 10000);
    qnParticleEmitter_SetEmissionInterval(pEmitter, 10);
    const qnVector emitterPos = V(0.9f, 2.9f, 8);
    const qnMatrix emitterMatrix = Place(emitterPos);
    qnEntity_SetLocalTransformMatrix(&pEmitter->entity, &emitterMatrix);
    qnEntity_AddChild(pRoot, &pEmitter->entity);

    // The runner's shadow lying face up just above the floor, in front.
    qnDecal *pDecal = qnDecal_Create("Sprites\\Shadow.dds");
    ASSERT_NE(pDecal, nullptr);
    qnDecal_SetSize(pDecal, 2 * kOne, 2 * kOne);
    const qnVector decalPos = V(0, 0.05f, 3.5f);
    const qnMatrix faceUp = {{kOne, 0, 0}, {0, 0, kOne}, {0, -kOne, 0}, decalPos};
    qnEntity_SetLocalTransformMatrix(&pDecal->entity, &faceUp);
    qnEntity_AddChild(pRoot, &pDecal->entity);

    // Attaching leaves every modelling matrix as it was; setting the root's
    // transform once brings the whole tree up to date.
    const qnMatrix origin = Place(V(0, 0, 0));
    qnEntity_SetLocalTransformMatrix(pRoot, &origin);

    // A few frames of updates: the emitter fills up, the skin plays its
    // 200 ms sequence through and stays bent.
    for (int i = 0; i < kNumberOfUpdates; ++i)
        qnEntity_UpdateTree(pRoot);

    // A race frame's drawing, from a camera 2.5 up and 3 back, tipped 10 degrees down.
    qnGraphicsDevice_SetClearColour(kSky);
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetPerspectiveProjection(0xC8EB, 0x1999, 0xC80000);
    qnMatrix camera;
    const qnVector xAxis = {kOne, 0, 0};
    qnMath_MakeAxisRotationMatrix(&camera, &xAxis, 10 * qnMATH_DEGREES_TO_RADIANS);
    camera.pos = V(0, 2.5f, -3);
    qnGraphicsDevice_SetCameraMatrix(&camera);
    qnEntity_RenderTree(pRoot);
    qnAlphaSortManager_Render();

    const float w = kBoneHalfWidth / 65536.0f, l = kBoneLength / 65536.0f;
    struct Probe
    {
        qnVector world;
        qnColour expected;
        const char *pWhy;
    } probes[] = {
        {cratePos, kCrate, "the crate shows its texture's colour, not its white vertices"},
        {qnVector_Add(cratePos, V(0.9f, 0, 0)), kGround, "beside the crate: the floor behind it"},
        {billboardPos, kBillboard, "the billboard where its parent's turn and scale put it"},
        {qnVector_Add(billboardPos, V(0.6f, 0.6f, 0)), kBillboard,
         "near its corner: square to the screen, not turned with its parent"},
        {qnVector_Add(billboardPos, V(1, 0, 0)), kGround, "beyond its unscaled edge: the parent's scale is not used"},
        {qnVector_Add(skinPos, V(0, l / 2, 0)), kSkinColour, "the lower bone stands"},
        {qnVector_Add(skinPos, V(l / 2, l, 0)), kSkinColour, "the upper bone bent a quarter turn at the joint"},
        {qnVector_Add(skinPos, V(0, l * 3 / 2 + w, 0)), kSky, "where the upper bone rests unbent: empty"},
        {emitterPos, {kSky.r, kSky.g, 255, 255}, "the glows add blue to the sky and keep its red and green"},
        {qnVector_Add(emitterPos, V(1.2f, 0, 0)), kSky, "beyond the glows' reach"},
        {decalPos, kBlack, "the shadow's solid middle on the floor"},
        {qnVector_Add(decalPos, V(0.9f, 0, 0.9f)), kGround, "its transparent corner leaves the floor"},
        {qnVector_Add(cratePos, V(0, 1.6f, 0)), kSky, "above the crate"},
    };
    for (const Probe &p : probes)
    {
        int x, y;
        ToScreen(p.world, &x, &y);
        const qnColour c = TestSupport_ReadPixel(x, y);
        // The 16-bit frame buffer dithers within a step of its 5 and 6 bits.
        EXPECT_NEAR(c.r, p.expected.r, 12) << p.pWhy << " at " << x << ", " << y;
        EXPECT_NEAR(c.g, p.expected.g, 12) << p.pWhy << " at " << x << ", " << y;
        EXPECT_NEAR(c.b, p.expected.b, 12) << p.pWhy << " at " << x << ", " << y;
    }
    TestSupport_SavePicture("scene");
    qnGraphicsDevice_EndScene();

    // Two triangles each for the floor, the crate and the billboard, four for
    // the skin's two bars, two for the decal's strip and two for each living
    // particle: three born in each of the eight updates, none dead yet.
    const uint32_t numberOfParticles = 3 * kNumberOfUpdates;
    EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), 2u + 2u + 2u + 4u + 2u + 2u * numberOfParticles);

    qnMesh_Destroy(pGround);
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 0u) << "the root took its whole tree with it";
    EXPECT_EQ(qnSkinManager_GetNumberOfSkins(), 0u);
    EXPECT_EQ(qnParticleManager_GetNumberOfParticleEmitters(), 0u);
    EXPECT_EQ(qnDecalManager_GetNumberOfDecals(), 0u);
    qnAnimSequence_Destroy(pBend);
}

} // namespace
