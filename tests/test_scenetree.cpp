// Entity trees from scene files: every entity kind as the writer lays it out,
// geometry shared by name, failed children in both modes, chunks that are
// their own ancestors, and geometry bodies that lie.
#include "game/gameformat.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"
#include "tests/scenefixture.h"

#include <functional>

namespace
{

// Stand-in actor classes: one that accepts and keeps the creation block it was
// given, one that refuses.
uint8_t s_lastCreationBlock[qnSCENEFILE_CREATION_BLOCK_SIZE];
int s_creations;

// Returning 1 accepts the actor. The block goes into a static buffer because the test reads it
// back after the stream is closed, without going through the actor.
int32_t KeepBlock(qnActor *, const void *pCreationBlock)
{
    ++s_creations;
    // A null block leaves the buffer as the last creation left it. Otherwise the whole fixed size
    // is copied, so a block passed here must have at least qnSCENEFILE_CREATION_BLOCK_SIZE
    // readable bytes.
    if (pCreationBlock)
        std::memcpy(s_lastCreationBlock, pCreationBlock, sizeof(s_lastCreationBlock));
    return 1;
}

// Returning 0 turns the actor down, which the tree reader has to treat like any other child that
// cannot be built.
int32_t Refuse(qnActor *, const void *)
{
    return 0;
}

// Both classes need static storage: the manager is handed their addresses, and
// LevelComesBackAsWritten compares an actor's class pointer with &s_hotSpotClass. An instance is a
// bare qnActor with no data of its own.
const qnActorClass s_hotSpotClass = {"HotSpot", sizeof(qnActor), KeepBlock};
const qnActorClass s_refuserClass = {"Refuser", sizeof(qnActor), Refuse};

// Tests append chunks to the fixture's scene bytes with the Add helpers, then ReadTree opens those
// bytes as a stream and builds entities from them. Each test destroys what it got and expects
// NewBlocks to be 0. Shape turns a tree into one string, so a single comparison checks names,
// nesting and order.
struct SceneTreeTest : SceneFixture
{
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_hotSpotClass));
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_refuserClass));
        s_creations = 0;
        // The texture named by the sample box geometry. The failure case that needs a missing
        // texture asks for lost.dds instead.
        WriteDataFile("wall.dds", TestData_MakeSolidDDS(4, 4, {200, 100, 50, 255}));
    }

    // The tree from the first chunk of that type.
    qnEntity *ReadTree(uint32_t type, bool bSkipFailedChildren, bool bPak = false)
    {
        // Null comes back both when there is no chunk of this type and when the reader gives the
        // tree up, so a test expecting null must be sure the chunk is there. The tree is used
        // after the stream is closed and must not depend on it.
        qnFileStream *pStream = Open(bPak);
        qnEntity *pEntity = nullptr;
        // With no name and no parent given, the search stops at the first chunk of the type. The
        // reader then carries on from where the search left the stream, so nothing may move it in
        // between.
        if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, type))
            pEntity = qnSceneFileManager_ReadEntityTree(pStream, bSkipFailedChildren);
        Close(pStream);
        return pEntity;
    }

    // Names of the subtree in pre-order, children in brackets: "Level(Crate1(Lid),Crate2)".
    static std::string Shape(const qnEntity *pEntity)
    {
        std::string shape = qnEntity_GetName(pEntity);
        // A nameless entity still needs a mark, or it would vanish from the string and a lost
        // child could go unnoticed.
        if (shape.empty())
            shape = "-";
        const qnEntity *pChild = qnEntity_GetFirstChild(pEntity);
        // A leaf is its bare name; brackets appear only where there are children.
        if (!pChild)
            return shape;
        shape += "(";
        // The comma depends on a following sibling, so the last child gets none: a nameless child
        // followed by Lid under Crate1 gives "Crate1(-,Lid)".
        for (; pChild; pChild = qnEntity_GetNextSibling(pChild))
            shape += Shape(pChild) + (qnEntity_GetNextSibling(pChild) ? "," : "");
        return shape + ")";
    }

    // Counts from 0 in sibling order. For index 1 the loop steps once and stops when the counter
    // reads 0. An index past the last child gives null.
    static qnEntity *Child(qnEntity *pEntity, int index)
    {
        qnEntity *pChild = qnEntity_GetFirstChild(pEntity);
        while (pChild && index--)
            pChild = qnEntity_GetNextSibling(pChild);
        return pChild;
    }

    // An empty parent name makes a root mesh. A failed ASSERT leaves only this helper, so the
    // calling test runs on with the chunk absent and its later checks fail too.
    void AddMesh(const char *pName, const char *pParentName, const char *pGeomName = "BoxGeom")
    {
        ASSERT_TRUE(SceneWriter_AddMesh(&scene, {pName, pParentName, pGeomName}, &error)) << error;
    }

    void AddGeom(const SceneWriterMeshGeom &geom)
    {
        ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, geom, &error)) << error;
    }

    void AddAnimSequence()
    {
        // Two by two needs 2 * 2 = 4 key frames, each with no rotation (w is one) and no offset.
        SceneWriterAnimSequence sequence{"Wave", 2, 2, 30, std::vector<sceneFileKeyFrame>(4, {{0, 0, 0, qnFIXED_ONE}, {}})};
        ASSERT_TRUE(SceneWriter_AddAnimSequence(&scene, sequence, &error)) << error;
    }
};

TEST_F(SceneTreeTest, LevelComesBackAsWritten)
{
    // The skipping read goes through the pak, so a child that failed to load would not make the
    // root null. The Shape comparison below is what catches it.
    BuildLevel();
    qnEntity *pRoot = ReadTree(SceneFileChunk_World, true, true);
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(Shape(pRoot), "Level(Crate1(-,Lid),Crate2,Spot)") << "children in file order; the emitter keeps no name";

    // The world and its three parts; the sky is no child.
    ASSERT_EQ(qnEntity_GetClassId(pRoot), EntityClass_World);
    qnWorld *pWorld = (qnWorld *)pRoot;
    // The sky hangs on the world by its own pointer, so Shape does not show it and it has to be
    // checked separately.
    ASSERT_NE(qnWorld_GetSkyMesh(pWorld), nullptr);
    EXPECT_STREQ(qnEntity_GetName(&qnWorld_GetSkyMesh(pWorld)->entity), "Sky");
    qnCollisionMesh *pGround = qnWorld_GetCollisionMesh(pWorld);
    ASSERT_NE(pGround, nullptr);
    EXPECT_EQ(qnCollisionMesh_GetNumberOfTriangles(pGround), 1u);
    EXPECT_EQ(qnCollisionMesh_GetTriangles(pGround)[0].vertIndices[1], 2);
    ASSERT_NE(qnWorld_GetNavigationMap(pWorld), nullptr);
    EXPECT_EQ(qnNavigationMap_GetNumberOfCells(qnWorld_GetNavigationMap(pWorld)), 1u);

    // The first crate: geometry with its arrays and groups, low detail, the file's transform, box and flags.
    qnEntity *pCrate1 = Child(pRoot, 0);
    // The class check must come before the cast: the cast itself is unchecked, and the mesh calls
    // after it would read a different kind of entity as a mesh.
    ASSERT_EQ(qnEntity_GetClassId(pCrate1), EntityClass_Mesh);
    qnMesh *pMesh = (qnMesh *)pCrate1;
    qnMeshGeom *pGeom = qnMesh_GetMeshGeom(pMesh);
    ASSERT_NE(pGeom, nullptr);
    EXPECT_STREQ(qnMeshGeom_GetName(pGeom), "BoxGeom");
    EXPECT_EQ(qnMeshGeom_GetNumberOfVerts(pGeom), 4u);
    EXPECT_EQ(qnMeshGeom_GetVerts(pGeom)[3].y, qnFIXED_ONE);
    EXPECT_EQ(qnMeshGeom_GetTextureCoords(pGeom)[1].u, qnFIXED_ONE);
    EXPECT_EQ(qnMeshGeom_GetBBox(pGeom)->max.x, qnFIXED_ONE);
    ASSERT_EQ(qnMeshGeom_GetNumberOfPrimGroups(pGeom), 2u);
    qnPrimGroup *pStrip = qnMeshGeom_GetFirstPrimGroup(pGeom);
    EXPECT_EQ(qnPrimGroup_GetPrimitiveType(pStrip), (uint32_t)SceneFilePrimitive_TriangleStrip);
    EXPECT_EQ(qnPrimGroup_GetNumberOfVertIndices(pStrip), 4u);
    EXPECT_EQ(qnPrimGroup_GetVertIndices(pStrip)[3], 3);
    // Fatal, because the next line reads the texture's name through this pointer.
    ASSERT_NE(qnMaterial_GetTexture(qnPrimGroup_GetMaterial(pStrip)), nullptr);
    EXPECT_STREQ(qnMaterial_GetTexture(qnPrimGroup_GetMaterial(pStrip))->name, "wall.dds");
    EXPECT_EQ(qnMaterial_GetTexture(qnPrimGroup_GetMaterial(qnPrimGroup_GetNext(pStrip))), nullptr) << "untextured";
    ASSERT_NE(qnMesh_GetLodMeshGeom(pMesh), nullptr);
    EXPECT_STREQ(qnMeshGeom_GetName(qnMesh_GetLodMeshGeom(pMesh)), "BoxLow");
    // Positions are 16.16 fixed point, so 3 * qnFIXED_ONE is three whole units.
    EXPECT_EQ(qnEntity_GetLocalTransformMatrix(pCrate1)->pos.x, 3 * qnFIXED_ONE);
    EXPECT_EQ(qnEntity_GetBBox(pCrate1)->max.z, qnFIXED_ONE) << "the file's box, not the geometry's";
    EXPECT_EQ(qnEntity_GetFlags(pCrate1), 2u) << "the file's flags";

    // Shared by name, whatever the case: the sky, both crates and the lid hold the one geometry.
    qnEntity *pCrate2 = Child(pRoot, 1);
    // Comparing pointers, not names, proves that the second crate did not get a copy of its own.
    EXPECT_EQ(qnMesh_GetMeshGeom((qnMesh *)pCrate2), pGeom);
    EXPECT_EQ(qnMesh_GetLodMeshGeom((qnMesh *)pCrate2), nullptr) << "no low-detail name, no low detail";
    EXPECT_EQ(pGeom->referenceCount, 4);
    // BoxGeom and BoxLow, however many meshes use them.
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 2u);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 2u) << "wall and spark";

    // The emitter and its parameters.
    qnEntity *pSpark = Child(pCrate1, 0);
    ASSERT_EQ(qnEntity_GetClassId(pSpark), EntityClass_ParticleEmitter);
    qnParticleEmitter *pEmitter = (qnParticleEmitter *)pSpark;
    EXPECT_EQ(qnParticleEmitter_GetNumberOfParticles(pEmitter), 16u);
    qnFixed max, min;
    qnParticleEmitter_GetSpeed(pEmitter, &max, &min);
    // Raw fixed-point values: 65 / 65536 is about 0.001 and 32 / 65536 about 0.0005. Such small
    // numbers would be lost if the reader scaled or rounded them.
    EXPECT_EQ(max, 65);
    EXPECT_EQ(min, 32);
    qnColour start, end;
    qnParticleEmitter_GetColours(pEmitter, &start, &end);
    EXPECT_EQ(end.a, 128);
    EXPECT_EQ(qnParticleEmitter_GetParticleLifetime(pEmitter), 800);
    EXPECT_EQ(qnParticleEmitter_GetEmissionInterval(pEmitter), 120u);
    EXPECT_EQ(qnParticleEmitter_GetEffectFlags(pEmitter), 2u);
    qnParticleEmitter_GetSpin(pEmitter, &max, &min);
    // A negative value shows that the sign survives the trip through the file.
    EXPECT_EQ(min, -90);
    qnVector maxVector, minVector;
    qnParticleEmitter_GetDirection(pEmitter, &maxVector, &minVector);
    EXPECT_EQ(minVector.z, -qnFIXED_ONE);
    qnParticleEmitter_GetPosOffset(pEmitter, &maxVector, &minVector);
    EXPECT_EQ(maxVector.x, qnFIXED_ONE / 10);
    qnParticleEmitter_GetForce(pEmitter, &maxVector);
    // Integer division drops the fraction: -65536 / 100 is -655. The expected value has to be
    // worked out the same way as the written one.
    EXPECT_EQ(maxVector.y, -qnFIXED_ONE / 100);
    uint32_t srcBlend, destBlend;
    qnParticleEmitter_GetBlend(pEmitter, &srcBlend, &destBlend);
    // OpenGL's GL_SRC_ALPHA and GL_ONE, which together give additive blending; the file holds the
    // raw GL values.
    EXPECT_EQ(srcBlend, 0x302u);
    EXPECT_EQ(destBlend, 1u);
    EXPECT_TRUE(qnEntity_GetFlags(pSpark) & EntityFlag_Cull);

    // The actor got its creation block whole; the matrix placed it.
    qnEntity *pSpot = Child(pRoot, 2);
    ASSERT_EQ(qnEntity_GetClassId(pSpot), EntityClass_Actor);
    EXPECT_EQ(qnActor_GetActorClass((qnActor *)pSpot), &s_hotSpotClass);
    EXPECT_EQ(qnEntity_GetLocalTransformMatrix(pSpot)->pos.z, 5 * qnFIXED_ONE);
    HotSpotCreationBlock block;
    // Copied out instead of cast, because a plain byte array need not be aligned for the struct.
    std::memcpy(&block, s_lastCreationBlock, sizeof(block));
    EXPECT_EQ(block.cornerB.y, 2 * qnFIXED_ONE);
    EXPECT_STREQ(block.target1Name, "Ledge");
    EXPECT_EQ(block.flags, 0x21u);

    qnEntity_Destroy(pRoot);
    // The geometry was shared by reference count, so it may go only when the sky, both crates and
    // the lid have all released it.
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 0u) << "the last mesh took its geometry along";
    EXPECT_EQ(NewBlocks(), 0u) << "the world owned everything read";
}

TEST_F(SceneTreeTest, SkinComesBackWithItsSkeleton)
{
    SceneWriterSkinGeom body = SceneSample_BodyGeom();
    // Has to be set before the geometry is added, as adding writes it into the scene bytes.
    body.flags = 7;
    ASSERT_TRUE(SceneWriter_AddSkinGeom(&scene, body, &error)) << error;
    qnMatrix matrix = kSceneWriterIdentity;
    matrix.pos.y = 7;
    // The geometry is named in lower case here and in its own case by the twin. Both must find the
    // same chunk, which the pointer comparison below confirms.
    ASSERT_TRUE(SceneWriter_AddSkin(&scene, {"Body", "", "bodygeom", matrix, 4}, &error)) << error;
    ASSERT_TRUE(SceneWriter_AddSkin(&scene, {"Twin", "Body", "BodyGeom"}, &error)) << error;

    // Not skipping, so a twin that failed would make the whole read return null.
    qnEntity *pRoot = ReadTree(SceneFileChunk_Skin, false);
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(Shape(pRoot), "Body(Twin)");
    qnSkin *pSkin = (qnSkin *)pRoot;
    EXPECT_EQ(qnEntity_GetLocalTransformMatrix(pRoot)->pos.y, 7);
    EXPECT_EQ(qnEntity_GetFlags(pRoot), 4u);
    qnSkinGeom *pGeom = qnSkin_GetSkinGeom(pSkin);
    ASSERT_NE(pGeom, nullptr);
    EXPECT_EQ(qnSkin_GetSkinGeom((qnSkin *)Child(pRoot, 0)), pGeom) << "shared by name";
    EXPECT_EQ(pGeom->referenceCount, 2) << "one reference per skin";
    EXPECT_EQ(qnSkinGeom_GetFlags(pGeom), 7u);
    ASSERT_EQ(qnSkinGeom_GetNumberOfVerts(pGeom), 3u);
    // The second vertex follows the second bone, so a reader that left every bone index at 0 would
    // be caught here.
    EXPECT_EQ(qnSkinGeom_GetVerts(pGeom)[1].boneIndex, 1);
    EXPECT_EQ(qnSkinGeom_GetVerts(pGeom)[1].pos.x, qnFIXED_ONE);
    EXPECT_EQ(qnSkinGeom_GetVertColours(pGeom)[2].a, 4);
    EXPECT_EQ(qnSkinGeom_GetNumberOfPrimGroups(pGeom), 1u);

    qnAnimHierarchy *pSkeleton = qnSkinGeom_GetAnimHierarchy(pGeom);
    ASSERT_NE(pSkeleton, nullptr);
    ASSERT_EQ(qnAnimHierarchy_GetNumberOfBones(pSkeleton), 2u);
    qnBone *pRootBone = qnAnimHierarchy_GetRootBone(pSkeleton);
    // The skeleton is a chain of two: bone 0 is the root with no sibling, and bone 1 is its first
    // child.
    EXPECT_EQ(pRootBone, qnAnimHierarchy_GetBone(pSkeleton, 0));
    EXPECT_EQ(qnBone_GetFirstChild(pRootBone), qnAnimHierarchy_GetBone(pSkeleton, 1));
    EXPECT_EQ(qnBone_GetNextSibling(pRootBone), nullptr);
    // 46341 is 65536 * 0.7071, the sine of 45 degrees. A unit quaternion holds the sine of half
    // the angle, so this is a quarter turn about y.
    EXPECT_EQ(qnBone_GetKeyFrame(qnAnimHierarchy_GetBone(pSkeleton, 1))->rotation.y, 46341);
    EXPECT_EQ(qnBone_GetKeyFrame(qnAnimHierarchy_GetBone(pSkeleton, 1))->transform.y, 2 * qnFIXED_ONE);

    qnEntity_Destroy(pRoot);
    EXPECT_EQ(qnSkinManager_GetNumberOfSkinGeoms(), 0u);
    EXPECT_EQ(NewBlocks(), 0u);
}

// Every case is read twice from the same bytes. Skipping must lose just the bad child and keep its
// neighbours; not skipping must give back nothing and leave nothing behind.
TEST_F(SceneTreeTest, AFailedChildIsLeftOutOrFailsTheWholeTree)
{
    struct Case
    {
        const char *pWhy;
        // Takes the fixture as an argument, since the lambdas capture nothing. An ASSERT inside
        // one ends only that lambda.
        std::function<void(SceneTreeTest *)> add;  // the bad child of "Level", between two good ones
    } cases[] = {
        {"an actor class nobody registered",
         [](SceneTreeTest *t) { ASSERT_TRUE(SceneWriter_AddActor(&t->scene, {"Bad", "Level", "Ghost", {}}, &t->error)); }},
        {"a class that refuses the actor",
         [](SceneTreeTest *t) { ASSERT_TRUE(SceneWriter_AddActor(&t->scene, {"Bad", "Level", "Refuser", {}}, &t->error)); }},
        {"a mesh whose geometry is not in the file", [](SceneTreeTest *t) { t->AddMesh("Bad", "Level", "Nowhere"); }},
        {"a mesh whose low detail is not in the file (its own geometry read for nothing)",
         [](SceneTreeTest *t) {
             // No other mesh uses OwnGeom, so when the low detail fails nobody else holds it and
             // the reader itself has to let it go.
             t->AddGeom(SceneSample_QuadGeom("OwnGeom"));
             ASSERT_TRUE(SceneWriter_AddMesh(&t->scene, {"Bad", "Level", "OwnGeom", "Nowhere"}, &t->error));
         }},
        {"a mesh whose texture is not in the data folder",
         [](SceneTreeTest *t) {
             // The failure lies two steps down: the mesh finds its geometry, and the geometry
             // cannot get its texture.
             t->AddGeom(SceneSample_QuadGeom("LostGeom", "lost.dds"));
             t->AddMesh("Bad", "Level", "LostGeom");
         }},
        {"a spline that names a parent: no entity",
         [](SceneTreeTest *t) { ASSERT_TRUE(SceneWriter_AddSpline(&t->scene, {"Bad", "Level", kSceneWriterIdentity, {{}}}, &t->error)); }},
        {"a good mesh whose own child fails",
         [](SceneTreeTest *t) {
             // Bad is sound in itself, so skipping drops only Worse and keeps Bad, while not
             // skipping has to carry the failure up two levels to the root.
             t->AddMesh("Bad", "Level");
             t->AddMesh("Worse", "Bad", "Nowhere");
         }},
    };
    for (const Case &c : cases)
    {
        scene.clear();
        ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Level"}, &error));
        AddGeom(SceneSample_QuadGeom("BoxGeom"));
        AddMesh("First", "Level");
        c.add(this);
        // Last follows the bad child, which shows that the reader finds its place again after a
        // failure.
        AddMesh("Last", "Level", "BoxLow");
        // Written after the mesh that names it, so a reader that only looked backwards for
        // geometry would lose Last.
        AddGeom(SceneSample_QuadGeom("BoxLow", ""));

        qnEntity *pRoot = ReadTree(SceneFileChunk_World, true);
        ASSERT_NE(pRoot, nullptr) << c.pWhy;
        // The expected tree is picked by the words "own child" in the case's description.
        // Rewording that case, or using those words in another, changes what is expected.
        std::string expected = std::string(c.pWhy).find("own child") != std::string::npos ? "Level(First,Bad,Last)"
                                                                                           : "Level(First,Last)";
        EXPECT_EQ(Shape(pRoot), expected) << c.pWhy << ": skipping failed children";
        qnEntity_Destroy(pRoot);
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy;

        EXPECT_EQ(ReadTree(SceneFileChunk_World, false), nullptr) << c.pWhy << ": not skipping";
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy << ": nothing left of the failed tree";
        // The managers' counts are checked besides the memory blocks, so an object still
        // registered is reported by its kind.
        EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms(), 0u) << c.pWhy;
        EXPECT_EQ(qnMaterialManager_GetNumberOfMaterials(), 0u) << c.pWhy;
        EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u) << c.pWhy;
        EXPECT_EQ(qnWorldManager_GetNumberOfWorlds(), 0u) << c.pWhy;
        EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u) << c.pWhy;
    }
}

// Parents are given by name, so chunks can form a ring. The reader has to stop where a chunk would
// become its own descendant: for A under B and B under A, read from A, it keeps A and B and
// refuses the second visit to A.
TEST_F(SceneTreeTest, ChunksThatAreTheirOwnAncestorsAreFailedChildren)
{
    struct Case
    {
        const char *pWhy;
        // In the last case the first A is a root and the second A a child of B. The second A is
        // kept, being another chunk of the same name, but its child B is already above it and is
        // refused. A check by name alone would give A(B) instead.
        std::vector<std::pair<std::string, std::string>> meshes;  // name, parent; the first is read
        const char *pSkipped;                                      // the tree when skipping failed children
    } cases[] = {
        {"a mesh naming itself", {{"Loop", "loop"}}, "Loop"},
        {"two naming each other", {{"A", "B"}, {"B", "A"}}, "A(B)"},
        {"three in a ring", {{"A", "C"}, {"B", "A"}, {"C", "B"}}, "A(B(C))"},
        {"a grandchild named as the root: the ring closes through a namesake", {{"A", ""}, {"B", "A"}, {"A", "B"}},
         "A(B(A))"},
    };
    AddGeom(SceneSample_QuadGeom("BoxGeom"));
    // Kept as the start of every case, so each one adds its meshes to the same geometry.
    const std::vector<uint8_t> geometry = scene;
    for (const Case &c : cases)
    {
        scene = geometry;
        for (const auto &mesh : c.meshes)
            AddMesh(mesh.first.c_str(), mesh.second.c_str());
        std::vector<uint8_t> bytes = scene;
        qnFileStream *pStream = Open();
        // Searching by name starts the read at the case's first mesh; where two share the name A,
        // that is the one written first.
        ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, c.meshes[0].first.c_str(), nullptr, SceneFileChunk_Mesh));
        qnEntity *pRoot = qnSceneFileManager_ReadEntityTree(pStream, true);
        Close(pStream);
        ASSERT_NE(pRoot, nullptr) << c.pWhy;
        EXPECT_EQ(Shape(pRoot), c.pSkipped) << c.pWhy;
        qnEntity_Destroy(pRoot);

        // Opened afresh, because the first read has moved the stream.
        pStream = Open();
        ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, c.meshes[0].first.c_str(), nullptr, SceneFileChunk_Mesh));
        EXPECT_EQ(qnSceneFileManager_ReadEntityTree(pStream, false), nullptr) << c.pWhy << ": not skipping";
        Close(pStream);
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy;
    }
}

TEST_F(SceneTreeTest, ATreeDeeperThanTheLimitEndsThere)
{
    // A chain of 70 meshes, each the parent of the next; the stack is never at risk.
    AddGeom(SceneSample_QuadGeom("BoxGeom"));
    // M0 has no parent, M1 names M0, and so on to M69. The temporary strings live until the end of
    // the whole call, so their c_str() pointers hold throughout AddMesh.
    for (int i = 0; i < 70; ++i)
        AddMesh(("M" + std::to_string(i)).c_str(), i ? ("M" + std::to_string(i - 1)).c_str() : "");
    qnEntity *pRoot = ReadTree(SceneFileChunk_Mesh, true);
    ASSERT_NE(pRoot, nullptr);
    int depth = 0;
    // The root counts as 1, so the limit is a number of levels, root included.
    for (qnEntity *p = pRoot; p; p = qnEntity_GetFirstChild(p))
        ++depth;
    EXPECT_EQ(depth, qnSCENEFILE_MAX_TREE_DEPTH);
    qnEntity_Destroy(pRoot);
    // The chain must be longer than the limit for this to fail. If qnSCENEFILE_MAX_TREE_DEPTH is
    // raised to 70 or more, lengthen the chain.
    EXPECT_EQ(ReadTree(SceneFileChunk_Mesh, false), nullptr);
    EXPECT_EQ(NewBlocks(), 0u);
}

// A world's sky, collision mesh and navigation map are not children, so skipping failed children
// does not excuse them: a part that is named but cannot be loaded fails the world.
TEST_F(SceneTreeTest, WorldPartsAreOptionalButMustLoadWhenNamed)
{
    BuildLevel();
    const std::vector<uint8_t> level = scene;
    struct Case
    {
        const char *pWhy;
        SceneWriterWorld world;
        bool bLoads;
    } cases[] = {
        {"no parts named", {"Alt"}, true},
        {"collision mesh only", {"Alt", "", "", "GROUND"}, true},
        {"a collision mesh that is not in the file", {"Alt", "", "", "Nowhere"}, false},
        {"a sky that is not in the file", {"Alt", "", "Nowhere"}, false},
        {"a navigation map that is not in the file", {"Alt", "", "Sky", "Ground", "Nowhere"}, false},
        {"a sky chunk that is no mesh", {"Alt", "", "Ground"}, false},
    };
    for (const Case &c : cases)
    {
        scene.clear();
        ASSERT_TRUE(SceneWriter_AddWorld(&scene, c.world, &error)) << error;
        // The case's world goes in front of the level because ReadTree takes the first world
        // chunk. The level behind it supplies the parts that can be found.
        scene.insert(scene.end(), level.begin(), level.end());
        qnEntity *pRoot = ReadTree(SceneFileChunk_World, true);
        EXPECT_EQ(pRoot != nullptr, c.bLoads) << c.pWhy;
        if (pRoot)
        {
            qnWorld *pWorld = (qnWorld *)pRoot;
            EXPECT_EQ(qnWorld_GetCollisionMesh(pWorld) != nullptr, !c.world.collisionMeshName.empty()) << c.pWhy;
            // Neither of the cases that load names a sky.
            EXPECT_EQ(qnWorld_GetSkyMesh(pWorld), nullptr) << c.pWhy;
            // The level's crates name "Level" as their parent, so Alt stays childless.
            EXPECT_EQ(Shape(pRoot), "Alt") << c.pWhy << ": nothing names this world";
            qnEntity_Destroy(pRoot);
        }
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy;
        // Collision meshes come from a pool of fixed size. One kept back by a failed world would
        // show here as a missing free slot.
        EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), (uint32_t)qnCOLLISIONMESH_POOL_SIZE) << c.pWhy;
    }
}

TEST_F(SceneTreeTest, ChildrenNamingAParticleEmitterAreNeverRead)
{
    BuildLevel();
    // Ember is a good mesh, so only its parent being an emitter can keep it out.
    AddMesh("Ember", "Spark");
    qnEntity *pRoot = ReadTree(SceneFileChunk_World, false);
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(Shape(pRoot), "Level(Crate1(-,Lid),Crate2,Spot)");
    // Ember would make five. The count also catches a mesh that was read but not attached, which
    // Shape would miss.
    EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 4u) << "sky, two crates and the lid";
    qnEntity_Destroy(pRoot);
}

TEST_F(SceneTreeTest, GeometryBodiesThatLieFailTheObject)
{
    // Offsets into the first chunk, which holds the geometry. Vertices take 12 bytes, colours 4
    // and texture coordinates 8, so the mesh's four vertices fill 96 bytes before its first group.
    // Skin vertices take 16, the last 4 being the bone index.
    const size_t body = sizeof(sceneFileChunkHeader);
    const size_t meshVerts = body + sizeof(sceneFileMeshGeomHeader);
    const size_t meshGroup = meshVerts + 4 * 12 + 4 * 4 + 4 * 8;
    const size_t skinVerts = body + sizeof(sceneFileSkinGeomHeader);
    const size_t skinGroup = skinVerts + 3 * 16 + 3 * 4 + 3 * 8;
    // A group is 8 bytes, its 2-byte indices and a 256-byte name; the skin's only group has three
    // indices. Each bone after it takes 36 bytes, with the first child at 28 and the next sibling
    // at 32.
    const size_t bones = skinGroup + 8 + 3 * 2 + 256;
    struct Case
    {
        const char *pWhy;
        bool bSkin;
        size_t offset;
        uint32_t value;
        // Set for a vertex index, which is 2 bytes. Index 3 is the strip's last, so a 4-byte write
        // there would also change the start of the name behind it.
        bool bHalfWord = false;
    } cases[] = {
        {"mesh: one vertex more than stored", false, body, 5},
        {"mesh: no colours", false, body + 4, 0},
        {"mesh: 2^28 primitive groups", false, body + 12, 1u << 28},
        {"mesh: last group with one index more than stored", false, meshGroup + 8 + 8 + 256, 4},
        {"mesh: group of 2^31 indices", false, meshGroup, 0x80000000u},
        {"mesh: strip index 4 of 4 vertices", false, meshGroup + 8 + 6, 4, true},
        {"skin: vertex moved by bone 2 of 2", true, skinVerts + 16 + 12, 2},
        {"skin: vertex moved by bone -1", true, skinVerts + 12, (uint32_t)-1},
        {"skin: first child bone 2 of 2", true, bones + 28, 2},
        {"skin: next sibling bone -2", true, bones + 36 + 32, (uint32_t)-2},
        {"skin: root bone 2 of 2", true, body + 24, 2},
        {"skin: root bone is the child, so bone 0 is out of the tree", true, body + 24, 1},
        {"skin: one bone more than stored", true, body + 16, 3},
        {"skin: no bones", true, body + 16, 0},
    };
    for (const Case &c : cases)
    {
        scene.clear();
        if (c.bSkin)
        {
            ASSERT_TRUE(SceneWriter_AddSkinGeom(&scene, SceneSample_BodyGeom(), &error));
            ASSERT_TRUE(SceneWriter_AddSkin(&scene, {"Body", "", "BodyGeom"}, &error));
        }
        else
        {
            AddGeom(SceneSample_QuadGeom("BoxGeom"));
            AddMesh("Box", "");
        }
        const uint32_t type = c.bSkin ? SceneFileChunk_Skin : SceneFileChunk_Mesh;
        // The undamaged bytes are read first, so that the refusal below can only come from the one
        // changed value.
        qnEntity *pGood = ReadTree(type, false);
        ASSERT_NE(pGood, nullptr) << c.pWhy << ": the undamaged file reads";
        qnEntity_Destroy(pGood);

        if (c.bHalfWord)
            std::memcpy(scene.data() + c.offset, &c.value, 2);
        else
            SceneFixture_PutU32(&scene, c.offset, c.value);
        EXPECT_EQ(ReadTree(type, false), nullptr) << c.pWhy;
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy;
        // Both counts are unsigned, so their sum is 0 only if each is.
        EXPECT_EQ(qnMeshManager_GetNumberOfMeshGeoms() + qnSkinManager_GetNumberOfSkinGeoms(), 0u) << c.pWhy;
    }
}

// Damaged copies of a good level, as a hostile or broken file would be: the
// reader may refuse any of them, but must never read outside the file, crash
// or keep anything it built for an object it gave up.
TEST_F(SceneTreeTest, DamagedLevelsNeverCrashOrLeak)
{
    BuildLevel();
    // The skin, its geometry and the sequence are added so that damage can fall on those chunks as
    // well.
    ASSERT_TRUE(SceneWriter_AddSkinGeom(&scene, SceneSample_BodyGeom(), &error));
    ASSERT_TRUE(SceneWriter_AddSkin(&scene, {"Body", "Level", "BodyGeom"}, &error));
    AddAnimSequence();
    const std::vector<uint8_t> level = scene;
    // A fixed seed repeats the same damage on every run, so the round number in a failure message
    // is enough to find it again.
    uint32_t seed = 12345;
    // Unsigned arithmetic wraps, as this generator needs. Every call moves the shared seed on, so
    // one call more or less changes all the damage that follows.
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    int loaded = 0;
    for (int round = 0; round < 300; ++round)
    {
        scene = level;
        // A few bytes changed, words made large or small, or the file cut short.
        for (int change = next() % 4 + 1; change > 0; --change)
        {
            // The size cannot be 0 here, because cutting keeps at least one byte.
            size_t at = next() % scene.size();
            switch (next() % 4)
            {
            case 0: scene[at] = (uint8_t)next(); break;
            // The offset is rounded down to a whole word: 10 becomes 8, and the test that 14 bytes
            // exist means bytes 8 to 11 do too.
            case 1: if (at + 4 <= scene.size()) SceneFixture_PutU32(&scene, at & ~(size_t)3, next()); break;
            // Values from 0 to 7 can pass for real counts and indices, so they get further into
            // the reader than large ones.
            case 2: if (at + 4 <= scene.size()) SceneFixture_PutU32(&scene, at & ~(size_t)3, next() % 8); break;
            // Since at is below the size, at + 1 can only shorten the scene or leave it as it is.
            case 3: scene.resize(at + 1); break;
            }
        }
        qnFileStream *pStream = Open();
        if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_World))
        {
            // Even rounds skip failed children and odd rounds do not, so both ways of giving up
            // are tried.
            if (qnEntity *pRoot = qnSceneFileManager_ReadEntityTree(pStream, round % 2 == 0))
            {
                ++loaded;
                qnEntity_Destroy(pRoot);
            }
        }
        for (uint32_t type : {(uint32_t)SceneFileChunk_Spline, (uint32_t)SceneFileChunk_AnimSequence})
        {
            // The search and read before this have moved the stream, so each type is looked for
            // from the start again.
            pStream->Seek(pStream, 0, 0);
            if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, type))
            {
                if (type == SceneFileChunk_Spline)
                {
                    if (qnSpline *pSpline = qnSceneFileManager_ReadSpline(pStream))
                        qnSpline_Destroy(pSpline);
                }
                else if (qnAnimSequence *pSequence = qnSceneFileManager_ReadAnimSequence(pStream))
                    qnAnimSequence_Destroy(pSequence);
            }
        }
        Close(pStream);
        // Fatal, since a block left over in one round would still be counted in the later ones and
        // hide where it came from.
        ASSERT_EQ(NewBlocks(), 0u) << "round " << round;
    }
    // Without this, a reader that refused every level would pass.
    EXPECT_GT(loaded, 0) << "some damage is harmless";
}

} // namespace
