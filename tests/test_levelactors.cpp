// The level's actors as the game's classes make them: trick multipliers that spin in their
// corona and are collected by the first runner to touch them, scenery actors that only carry
// what hangs below them, and levels whose trick multipliers or hot spots are broken, which load
// without them and leave nothing behind. The trick multiplier's files are the shipped ones,
// copied beside each test's scene so that a test can damage them.
#include "game/collisionmanager.h"
#include "game/hotspotmanager.h"
#include "game/trickmul.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"
#include "tests/levelstart.h"
#include "tests/scenefixture.h"

#include <cmath>
#include <filesystem>
#include <functional>

namespace
{

// A stand-in for a runner: an actor that owns a cylinder and answers the pick-up message as told.
struct TestRunner
{
    // Must stay the first member: the callbacks below get a qnActor pointer and cast it straight
    // to TestRunner.
    qnActor actor;
    CollisionObject *pCylinder;
    int32_t answer;      // to ActorMessage_PickUp
    // PlaceRunner sets neither this nor updates, yet the tests expect exact counts, so both rely
    // on starting at zero when the actor is created.
    int messages;        // pick-up messages received
    int updates;
};

void TestRunner_Update(qnActor *pActor)
{
    ++((TestRunner *)pActor)->updates;
}

// The runner owns its cylinder, so destroying the actor, as happens when its world is destroyed,
// must release the cylinder too. Otherwise it would outlive the runner and show up as a leftover
// block in the tests that count them.
void TestRunner_Destroy(qnActor *pActor)
{
    CollisionManager_DestroyObject(((TestRunner *)pActor)->pCylinder);
}

int32_t TestRunner_Message(qnActor *pActor, int32_t message, intptr_t)
{
    TestRunner *pRunner = (TestRunner *)pActor;
    // Other messages get 0 and are not counted, so messages holds pick-up offers alone.
    if (message != ActorMessage_PickUp)
        return 0;
    ++pRunner->messages;
    return pRunner->answer;
}

// The size covers the whole TestRunner, not just its actor, which leaves room for the cylinder and
// the counters behind it. PlaceRunner finds the class by this name, so SetUp has to register it
// before a runner can be made.
const qnActorClass s_testRunnerClass = {"TestRunner", sizeof(TestRunner), nullptr, TestRunner_Destroy,
                                        TestRunner_Update, nullptr, TestRunner_Message};

// An unrotated matrix at a position given in world units. Each coordinate is rounded to the
// nearest 16.16 step rather than cut off: 0.1 is 6553.6 steps and becomes 6554.
qnMatrix At(double x, double y, double z)
{
    qnMatrix matrix = kSceneWriterIdentity;
    matrix.pos = {(qnFixed)std::lround(x * 65536), (qnFixed)std::lround(y * 65536), (qnFixed)std::lround(z * 65536)};
    return matrix;
}

struct LevelActorsTest : SceneFixture
{
    // The world of the running test, or null. A test that destroys it itself must set it back to
    // null, or TearDown would destroy it a second time.
    qnWorld *pWorld = nullptr;

    void SetUp() override
    {
        SceneFixture::SetUp();
        std::error_code copyError;
        // With no options given, copy takes the files directly in the folder but does not descend
        // into subfolders. It makes only the last folder of the destination path, so the data
        // folder must already be there, which is why the base SetUp runs first.
        std::filesystem::copy(PLIM_DATA_DIR "/Actors", folder + "data/Actors", copyError);
        ASSERT_FALSE(copyError) << copyError.message();
        ASSERT_TRUE(LevelStart_StartGame());
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_testRunnerClass));
        // Taken last, so that blocks held by the started game and the registered class belong to
        // the baseline and only what a test allocates counts as new.
        baselineBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }
    void TearDown() override
    {
        // The world goes before the game is stopped, because destroying its runners calls back
        // into the collision manager. The pointer is null if SetUp failed early or the test has
        // already destroyed its world.
        if (pWorld)
            qnWorld_Destroy(pWorld);
        LevelStart_StopGame();
        SceneFixture::TearDown();
    }

    // A trick multiplier made as a level's scene object makes it, under the world.
    TrickMul *PlaceTrickMul(double x, double y, double z)
    {
        uint8_t block[qnSCENEFILE_CREATION_BLOCK_SIZE];
        SceneWriter_MakeCreationBlock(At(x, y, z), block);
        qnActor *pActor = qnActor_Create("", "TrickMul", block);
        // An ASSERT cannot be used in a function that returns a value, so a failure is recorded
        // here and null is returned for the caller to check.
        EXPECT_NE(pActor, nullptr);
        if (pActor)
            qnEntity_AddChild(&pWorld->entity, &pActor->entity);
        return (TrickMul *)pActor;
    }

    // A runner standing at the position, after everything already under the world.
    TestRunner *PlaceRunner(double x, double y, double z, int32_t answer = 1)
    {
        TestRunner *pRunner = (TestRunner *)qnActor_Create("", "TestRunner", nullptr);
        EXPECT_NE(pRunner, nullptr);
        pRunner->answer = answer;
        pRunner->pCylinder = CollisionManager_CreateObject(CollisionShape_Cylinder, &pRunner->actor);
        // The first number is half the height: 0.9 x 65536 = 58982.4. The second is the radius:
        // 0.3 x 65536 = 19660.8, rounded up to 19661.
        CollisionObject_SetCylinder(pRunner->pCylinder, 58982, 19661);  // 1.8 high, radius 0.3
        Move(pRunner, x, y, z);
        // Children are updated in sibling order, so a runner placed after a trick multiplier has
        // its update after the trick multiplier's in the same frame. The collecting test depends
        // on this order.
        qnEntity_AddChild(&pWorld->entity, &pRunner->actor.entity);
        return pRunner;
    }

    // Moves the cylinder alone. The actor's own matrix stays as it was, which is enough here
    // because touching is decided by the collision objects.
    static void Move(TestRunner *pRunner, double x, double y, double z)
    {
        const qnVector pos = At(x, y, z).pos;
        CollisionObject_SetPosition(pRunner->pCylinder, &pos);
    }

    void Frame() { qnEntity_UpdateTree(&pWorld->entity); }

    // Looks at the world's direct children only, which is where both PlaceTrickMul and the levels
    // put trick multipliers. Each match adds 1, as the condition is a bool. The class id must be
    // tested first, because the cast to qnActor holds only for actors and a level also has a mesh,
    // the crate, among the children.
    uint32_t TrickMulsInTheWorld() const
    {
        uint32_t count = 0;
        for (qnEntity *pChild = qnEntity_GetFirstChild(&pWorld->entity); pChild; pChild = qnEntity_GetNextSibling(pChild))
            count += qnEntity_GetClassId(pChild) == EntityClass_Actor &&
                     qnActor_GetActorClass((qnActor *)pChild) == &g_trickMulActorClass;
        return count;
    }
};

// The angle is kept in degrees as 16.16, so each frame adds 655360. After 9 frames it is 90
// degrees, and the model's at vector has turned from +z to +x: x is sin 90 = 1 and z is cos 90 =
// 0.
TEST_F(LevelActorsTest, ATrickMultiplierSpinsTenDegreesAFrameInItsCorona)
{
    pWorld = qnWorld_Create();
    TrickMul *pTrickMul = PlaceTrickMul(2, 1, 3);
    ASSERT_NE(pTrickMul, nullptr);
    ASSERT_NE(pTrickMul->pMesh, nullptr);
    ASSERT_NE(pTrickMul->pCorona, nullptr);
    EXPECT_EQ(qnEntity_GetParent(pTrickMul->pMesh), &pTrickMul->actor.entity);
    EXPECT_EQ(qnEntity_GetParent(&pTrickMul->pCorona->entity), &pTrickMul->actor.entity);
    EXPECT_EQ(qnEntity_GetFlags(&pTrickMul->pCorona->entity), (uint32_t)(EntityFlag_AlphaSort | EntityFlag_Cull));
    EXPECT_EQ(qnParticleEmitter_GetNumberOfParticles(pTrickMul->pCorona), 40u);

    // The frame counts are totals and must rise from case to case, since done carries on from the
    // case before. The last case goes past a full turn to show that 370 degrees is kept as 370 and
    // not folded back to 10.
    struct Case
    {
        int frames;      // in all, from the start
        double degrees;  // the spin by then
    } cases[] = {{1, 10}, {9, 90}, {18, 180}, {36, 360}, {37, 370}};
    int done = 0;
    for (const Case &c : cases)
    {
        for (; done < c.frames; ++done)
            Frame();
        EXPECT_EQ(pTrickMul->angle, (qnFixed)(c.degrees * 65536)) << "never wrapped";
        const qnMatrix *pMatrix = qnEntity_GetModellingMatrix(pTrickMul->pMesh);
        const double a = c.degrees * M_PI / 180;
        EXPECT_NEAR(pMatrix->at.x / 65536.0, std::sin(a), 0.01) << c.frames << " frames";
        EXPECT_NEAR(pMatrix->at.z / 65536.0, std::cos(a), 0.01) << c.frames << " frames";
        EXPECT_EQ(pMatrix->pos.x, 2 * qnFIXED_ONE) << "the model turns in place";
        EXPECT_EQ(qnEntity_GetModellingMatrix(&pTrickMul->pCorona->entity)->pos.z, 3 * qnFIXED_ONE);
    }
}

// Left long in a level, a trick multiplier's angle stays within its 16.16 range (it would pass
// 32,768 degrees after 109 s) and the model turns on without a jerk: at every frame it faces as
// ten degrees a frame, turned by the engine's radians, would face it.
TEST_F(LevelActorsTest, ATrickMultiplierSpinsSmoothlyForHours)
{
    pWorld = qnWorld_Create();
    TrickMul *pTrickMul = PlaceTrickMul(0, 1, 0);
    ASSERT_NE(pTrickMul, nullptr);
    // The engine's own integer constant is used, not an exact value, because any rounding in it
    // adds up over 60,000 frames and must be the same on both sides of the comparison. The 64-bit
    // type keeps the product with the frame count from overflowing.
    constexpr int64_t kRadiansAFrame = 10 * qnMATH_DEGREES_TO_RADIANS;
    // Totals in rising order again. At ten degrees a frame, frame 1260 stands at 12,600 degrees,
    // which is exactly 35 turns. Frame 3276 would reach 32,760 and frame 3277 would reach 32,770,
    // the first beyond the 32,768 that a signed 16.16 number can hold.
    const struct
    {
        int frames;
        const char *pWhy;
    } cases[] = {
        {1260, "the last frame before the angle is first taken back"},
        {1261, "the frame it is taken back"},
        {1262, "the frame after"},
        {3277, "where an angle never taken back would leave its range"},
        {3278, "and the frame after"},
        {60000, "over half an hour on"},
    };
    int done = 0;
    for (const auto &c : cases)
    {
        for (; done < c.frames; ++done)
        {
            Frame();
            // Checked at every frame, not just at the cases, because an angle that ran over its
            // range would turn negative and might be positive again by the next case.
            ASSERT_GE(pTrickMul->angle, 0) << "frame " << done + 1;
        }
        // The remainder is taken while the number is still a 16.16 integer, so no precision is
        // lost. The division by 65536 then gives radians for sin and cos.
        const double turned = (double)((kRadiansAFrame * c.frames) % qnMATH_TWO_PI) / 65536;
        const qnMatrix *pMatrix = qnEntity_GetModellingMatrix(pTrickMul->pMesh);
        EXPECT_NEAR(pMatrix->at.x / 65536.0, std::sin(turned), 0.01) << c.frames << " frames: " << c.pWhy;
        EXPECT_NEAR(pMatrix->at.z / 65536.0, std::cos(turned), 0.01) << c.frames << " frames: " << c.pWhy;
    }
}

TEST_F(LevelActorsTest, ARunnerWalkingThroughATrickMultiplierCollectsIt)
{
    pWorld = qnWorld_Create();
    // Placed before the runner so that it is the earlier sibling. It is then removed from the
    // world while the tree is being walked, and the update count below shows that the walk still
    // reaches the runner behind it.
    PlaceTrickMul(0, 1, 0);
    TestRunner *pRunner = PlaceRunner(-2, 0, 0);
    const uint32_t actors = qnActorManager_GetNumberOfActors();
    const uint32_t emitters = qnParticleManager_GetNumberOfParticleEmitters();
    // 0.1 a frame along x: the sphere of 0.15 reaches the cylinder's side (0.3 from its axis) at x = -0.45.
    int collectedAt = 0;
    for (int frame = 1; frame <= 30; ++frame)
    {
        // The cylinder is moved before the frame runs, so frame n is tested at x = -2 + 0.1n.
        // Frame 15 stands at -0.5, still out of reach, and frame 16 at -0.4 touches.
        Move(pRunner, -2 + 0.1 * frame, 0, 0);
        Frame();
        EXPECT_EQ(pRunner->updates, frame) << "the runner after it is still updated, in the frame it is collected too";
        if (!collectedAt && TrickMulsInTheWorld() == 0)
            collectedAt = frame;
    }
    EXPECT_EQ(collectedAt, 16) << "collected at x = -0.4, the first step within 0.45";
    EXPECT_EQ(pRunner->messages, 1);
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), actors - 1);
    EXPECT_EQ(qnParticleManager_GetNumberOfParticleEmitters(), emitters - 1) << "the corona went with it";
}

// Both runners stand 0.1 from the trick multiplier's axis, well within the touching distance of
// 0.45, so the first frame already decides. The second frame shows whether anyone is asked again:
// two refusals a frame give two messages each, while a collected trick multiplier sends no more.
TEST_F(LevelActorsTest, OfTwoRunnersTouchingItTheOlderCollectsItOnce)
{
    struct Case
    {
        const char *pWhy;
        int32_t olderAnswer, newerAnswer;
        int olderMessages, newerMessages;
        bool bCollected;
    } cases[] = {
        {"both would: the older cylinder collects it, the newer is never asked", 1, 1, 1, 0, true},
        {"the older declines: the newer collects it", 0, 1, 1, 1, true},
        {"neither takes it: it stays, and asks again next frame", 0, 0, 2, 2, false},
    };
    for (const Case &c : cases)
    {
        pWorld = qnWorld_Create();
        PlaceTrickMul(0, 1, 0);
        // The order of these two calls matters: it makes pOlder's cylinder the first to be
        // created, and that decides who is asked first.
        TestRunner *pOlder = PlaceRunner(0.1, 0, 0, c.olderAnswer);
        TestRunner *pNewer = PlaceRunner(-0.1, 0, 0, c.newerAnswer);
        Frame();
        Frame();
        EXPECT_EQ(TrickMulsInTheWorld(), c.bCollected ? 0u : 1u) << c.pWhy;
        EXPECT_EQ(pOlder->messages, c.olderMessages) << c.pWhy;
        EXPECT_EQ(pNewer->messages, c.newerMessages) << c.pWhy;
        // Destroyed inside the loop so that each case starts with an empty world and its blocks
        // can be counted on their own.
        qnWorld_Destroy(pWorld);
        pWorld = nullptr;
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy;
    }
}

TEST_F(LevelActorsTest, SceneryActorsCarryWhatHangsBelowThemAndNeverMove)
{
    WriteDataFile("wall.dds", TestData_MakeSolidDDS(4, 4, {200, 100, 50, 255}));
    ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, SceneSample_QuadGeom("BoxGeom"), &error)) << error;
    ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Level", "", "", "", ""}, &error)) << error;
    const char *pClasses[] = {"Helicopter", "Aeroplane", "Spinner"};
    for (const char *pClass : pClasses)
    {
        // The class name serves as the actor's name as well, and the mesh added below names it as
        // its parent to hang under this actor.
        SceneWriterActor actor{pClass, "Level", pClass, {}};
        SceneWriter_MakeCreationBlock(At(5, 10, 0), actor.creationBlock);
        ASSERT_TRUE(SceneWriter_AddActor(&scene, actor, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddMesh(&scene, {std::string(pClass) + "Body", pClass, "BoxGeom", "", At(0, 1, 0)}, &error));
    }
    qnFileStream *pStream = Open();
    ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_World));
    pWorld = (qnWorld *)qnSceneFileManager_ReadEntityTree(pStream, true);
    Close(pStream);
    ASSERT_NE(pWorld, nullptr);
    std::vector<qnMatrix> before;
    int index = 0;
    for (qnEntity *pActor = qnEntity_GetFirstChild(&pWorld->entity); pActor; pActor = qnEntity_GetNextSibling(pActor))
    {
        // Stops before a fourth child could index past the end of pClasses.
        ASSERT_LT(index, 3);
        EXPECT_STREQ(qnActor_GetActorClass((qnActor *)pActor)->name, pClasses[index++]);
        EXPECT_EQ(qnActor_SendMessage((qnActor *)pActor, ActorMessage_PickUp, 0), 1) << "answers every message";
        qnEntity *pBody = qnEntity_GetFirstChild(pActor);
        ASSERT_NE(pBody, nullptr) << "the mesh below it is kept";
        // Copied before the first frame, so a movement in the very first update would be noticed
        // as well. The later comparison is byte for byte, with no tolerance.
        before.push_back(*qnEntity_GetModellingMatrix(pBody));
    }
    EXPECT_EQ(index, 3);
    for (int frame = 0; frame < 30; ++frame)
        Frame();
    index = 0;
    for (qnEntity *pActor = qnEntity_GetFirstChild(&pWorld->entity); pActor; pActor = qnEntity_GetNextSibling(pActor))
        EXPECT_EQ(std::memcmp(qnEntity_GetModellingMatrix(qnEntity_GetFirstChild(pActor)), &before[index++], sizeof(qnMatrix)), 0);
}

// Levels of a world, a trick multiplier or hot spots, and a crate after them: what is broken is
// left out, the rest loads, and destroying the level leaves nothing behind.
TEST_F(LevelActorsTest, BrokenTrickMultipliersAndHotSpotsAreLeftOutOfALevel)
{
    const std::string actors = folder + "data/Actors/";
    const std::string goodModel = TestFolder_Read(actors + "TrickMul.qns");
    ASSERT_FALSE(goodModel.empty());
    std::vector<uint8_t> geomOnly;
    ASSERT_TRUE(SceneWriter_AddMeshGeom(&geomOnly, SceneSample_QuadGeom("Gem", "trickmul.dds"), &error));
    std::vector<uint8_t> lostGeom;
    ASSERT_TRUE(SceneWriter_AddMesh(&lostGeom, {"Gem", "", "NoSuchGeom"}, &error));
    // A model whose mesh carries a trick multiplier. Making that one needs the same model file
    // again, so loading would never end unless it is refused. The expected result is that even the
    // outer one is left out.
    std::vector<uint8_t> selfHolding;
    ASSERT_TRUE(SceneWriter_AddMeshGeom(&selfHolding, SceneSample_QuadGeom("GemGeom", "trickmul.dds"), &error));
    ASSERT_TRUE(SceneWriter_AddMesh(&selfHolding, {"Gem", "", "GemGeom"}, &error));
    SceneWriterActor inner{"", "Gem", "TrickMul", {}};
    SceneWriter_MakeCreationBlock(At(0, 1, 0), inner.creationBlock);
    ASSERT_TRUE(SceneWriter_AddActor(&selfHolding, inner, &error));
    const auto writeModel = [&](const std::string &bytes) { ASSERT_TRUE(TestFolder_Write(actors + "TrickMul.qns", bytes)); };
    const auto trickMul = [&](std::vector<uint8_t> *pScene) {
        SceneWriterActor actor{"", "Level", "TrickMul", {}};
        SceneWriter_MakeCreationBlock(At(0, 1, 0), actor.creationBlock);
        EXPECT_TRUE(SceneWriter_AddActor(pScene, actor, &error));
    };
    const auto hotSpots = [&](int count) {
        // The count is captured by value because the returned function runs after hotSpots has
        // returned, when its parameter no longer exists.
        return [&, count](std::vector<uint8_t> *pScene) {
            SceneWriterHotSpot hotSpot;
            hotSpot.cornerB = SceneFixture_Vector(1, 1, 1);
            hotSpot.flags = HotSpotFlag_Grab;
            SceneWriterActor actor{"Spot", "Level", "HotSpot", {}};
            EXPECT_TRUE(SceneWriter_MakeHotSpotCreationBlock(hotSpot, actor.creationBlock, &error));
            for (int i = 0; i < count; ++i)
                EXPECT_TRUE(SceneWriter_AddActor(pScene, actor, &error));
        };
    };
    const auto shortHotSpot = [&](std::vector<uint8_t> *pScene) {
        // The class name and 100 bytes of the 212 of a creation block.
        std::vector<uint8_t> body(qnSCENEFILE_NAME_LENGTH + 100, 0);
        std::memcpy(body.data(), "HotSpot", 7);
        EXPECT_TRUE(SceneWriter_AddChunk(pScene, SceneFileChunk_Actor, "Short", "Level", body, &error));
    };
    struct Case
    {
        const char *pWhy;
        std::function<void()> prepare;               // damages the trick multiplier's files
        std::function<void(std::vector<uint8_t> *)> add;
        uint32_t trickMuls, hotSpots;
    } cases[] = {
        {"a sound trick multiplier", [] {}, trickMul, 1, 0},
        {"\"TrickMul.qns\" missing", [&] { std::filesystem::remove(actors + "TrickMul.qns"); }, trickMul, 0, 0},
        {"\"TrickMul.qns\" cut short", [&] { writeModel(goodModel.substr(0, goodModel.size() / 2)); }, trickMul, 0, 0},
        {"\"TrickMul.qns\" without a mesh", [&] { writeModel(std::string(geomOnly.begin(), geomOnly.end())); }, trickMul, 0, 0},
        {"\"TrickMul.qns\" whose mesh lacks its geometry",
         [&] { writeModel(std::string(lostGeom.begin(), lostGeom.end())); }, trickMul, 0, 0},
        {"\"TrickMul.qns\" holding a trick multiplier of its own",
         [&] { writeModel(std::string(selfHolding.begin(), selfHolding.end())); }, trickMul, 0, 0},
        {"\"Corona.dds\" missing", [&] { std::filesystem::remove(actors + "Corona.dds"); }, trickMul, 0, 0},
        {"\"Corona.dds\" not a texture", [&] { ASSERT_TRUE(TestFolder_Write(actors + "Corona.dds", "DDS nonsense")); },
         trickMul, 0, 0},
        {"a hot spot's creation block cut short", [] {}, shortHotSpot, 0, 0},
        {"more than 1,024 hot spots: the first 1,024 are kept", [] {}, hotSpots(HOTSPOT_MAX_HOTSPOTS + 6), 0,
         HOTSPOT_MAX_HOTSPOTS},
    };
    WriteDataFile("wall.dds", TestData_MakeSolidDDS(4, 4, {200, 100, 50, 255}));
    for (const Case &c : cases)
    {
        // Each case begins with a fresh copy of the shipped files, so damage done by one does not
        // reach the next. prepare must therefore come after the copy.
        std::filesystem::remove_all(actors);
        std::filesystem::copy(PLIM_DATA_DIR "/Actors", actors);
        c.prepare();
        scene.clear();
        ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, SceneSample_QuadGeom("BoxGeom"), &error)) << error;
        ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Level", "", "", "", ""}, &error)) << error;
        c.add(&scene);
        // Written after the broken actor on purpose: if the crate turns up as the world's last
        // child, the reader got past the broken chunk and carried on.
        ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Crate", "Level", "BoxGeom"}, &error)) << error;

        ::testing::internal::CaptureStdout();
        qnFileStream *pStream = Open();
        ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_World));
        pWorld = (qnWorld *)qnSceneFileManager_ReadEntityTree(pStream, true);
        Close(pStream);
        ::testing::internal::GetCapturedStdout();
        ASSERT_NE(pWorld, nullptr) << c.pWhy;
        qnEntity *pLast = qnEntity_GetFirstChild(&pWorld->entity);
        while (qnEntity_GetNextSibling(pLast))
            pLast = qnEntity_GetNextSibling(pLast);
        EXPECT_STREQ(qnEntity_GetName(pLast), "Crate") << c.pWhy << ": the rest of the level loads";
        EXPECT_EQ(TrickMulsInTheWorld(), c.trickMuls) << c.pWhy;
        EXPECT_EQ(HotSpotManager_GetNumberOfHotSpots(), c.hotSpots) << c.pWhy;
        Frame();

        qnWorld_Destroy(pWorld);
        pWorld = nullptr;
        HotSpotManager_Reset();
        // With the world gone, anything still counted here was left by a load that gave up
        // halfway, such as a mesh or a texture made before the failure was found.
        EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u) << c.pWhy;
        EXPECT_EQ(qnParticleManager_GetNumberOfParticleEmitters(), 0u) << c.pWhy;
        EXPECT_EQ(qnMeshManager_GetNumberOfMeshes(), 0u) << c.pWhy;
        EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u) << c.pWhy;
        EXPECT_EQ(NewBlocks(), 0u) << c.pWhy << ": nothing leaks";
    }
}

} // namespace
