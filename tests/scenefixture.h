// A started engine with a data folder of its own, and a scene built with the
// scene writer, opened as a loose file or as a chunk of a pak.
#pragma once

#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/scenesamples.h"
#include "tests/testdata.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"
#include "tools/pakwriter.h"
#include "tools/scenewriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// Little-endian words in place, for damaging a good scene.
inline void SceneFixture_PutU32(std::vector<uint8_t> *pBytes, size_t offset, uint32_t value)
{
    // The bytes are copied in the host's own order, so the little-endian result rests on a
    // little-endian machine. The caller keeps offset + 4 within the vector; memcpy needs no
    // alignment, so an odd offset works too.
    std::memcpy(pBytes->data() + offset, &value, sizeof(value));
}

inline uint32_t SceneFixture_GetU32(const std::vector<uint8_t> &bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

// Whole units to 16.16 fixed point: 3 becomes 3 * 65536 = 196608. Coordinates have to stay between
// -32768 and 32767 to fit.
inline qnVector SceneFixture_Vector(int x, int y, int z)
{
    return {x * qnFIXED_ONE, y * qnFIXED_ONE, z * qnFIXED_ONE};
}

// A test fills scene, through BuildLevel or its own writer calls, and then calls Open, which
// writes out whatever scene holds at that moment. The stream belongs to the test, which gives it
// back with Close before counting blocks.
struct SceneFixture : ::testing::Test
{
    // Paths are made by appending "data" straight to this string, so it has to end in a separator.
    std::string folder;          // holds "data"
    std::vector<uint8_t> scene;  // the scene being built
    std::string error;           // the writer's last refusal
    uint32_t baselineBlocks = 0; // what the started engine itself holds

    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        // The engine comes up before the file manager calls below and before the block count,
        // which reads the memory manager.
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 8 << 20));
        folder = TestFolder_Make();
        std::filesystem::create_directories(folder + "data");
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
        // Taken last, so that whatever the steps above allocated counts as the engine's own and
        // NewBlocks reports what the test added.
        baselineBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }

    // Google Test runs this even when an ASSERT in SetUp stopped it half way. The pak is closed
    // while the engine is still up, and the base folder is cleared so that the next test does not
    // inherit this one's.
    void TearDown() override
    {
        qnFileManager_ClosePakFile();
        qnEngine_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // Blocks allocated since the engine started, once an open pak is closed.
    uint32_t NewBlocks()
    {
        qnFileManager_ClosePakFile();
        // The subtraction is unsigned: with a baseline of 10 and 9 blocks in use it gives
        // 4294967295, so freeing too much fails a comparison with 0 just as a leak does.
        return qnMemoryManager_GetNumberOfUsedBlocks() - baselineBlocks;
    }

    void WriteDataFile(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        // A failed ASSERT leaves this function but not its caller, which carries on with the
        // failure recorded. Building the string from iterators keeps zero bytes in the data.
        ASSERT_TRUE(TestFolder_Write(folder + "data/" + name, std::string(bytes.begin(), bytes.end())));
    }

    // The scene as "data/scene.qns", or as "scene.qns" inside "data/scene.pak" (a memory stream).
    qnFileStream *Open(bool bPak = false) { return OpenBytes(scene, bPak); }

    qnFileStream *OpenBytes(const std::vector<uint8_t> &bytes, bool bPak = false)
    {
        // A pak from an earlier call is closed first, because scene.pak may be about to be
        // rewritten and the loose case must start with no pak open.
        qnFileManager_ClosePakFile();
        if (bPak)
        {
            std::string pakError;
            // EXPECT is used here because ASSERT cannot leave a function that returns a value.
            // After a failure the caller may therefore receive a null stream.
            EXPECT_TRUE(PakWriter_Write((folder + "data/scene.pak").c_str(), {{"scene.qns", bytes}}, &pakError))
                << pakError;
            EXPECT_TRUE(qnFileManager_OpenPakFile("scene.pak", false));
        }
        else
            WriteDataFile("scene.qns", bytes);
        qnFileStream *pStream = qnFileManager_Open("scene.qns", "rb");
        EXPECT_NE(pStream, nullptr);
        return pStream;
    }

    // The function pointer is read from the stream itself, so pStream must not be null.
    static void Close(qnFileStream *pStream) { pStream->Close(pStream); }

    // A small level: a world with sky, collision mesh and navigation map; two
    // crates sharing one geometry, one with low detail, a lid and a spark on
    // the first; a hot spot; and the route. Its textures are written too.
    void BuildLevel()
    {
        // The names must match the texture in SceneSample_QuadGeom's default argument and the one
        // given to the spark below.
        WriteDataFile("wall.dds", TestData_MakeSolidDDS(4, 4, {200, 100, 50, 255}));
        WriteDataFile("spark.dds", TestData_MakeSolidDDS(4, 4, {255, 255, 0, 255}));
        qnMatrix at = kSceneWriterIdentity;
        at.pos = SceneFixture_Vector(3, 0, -2);
        SceneWriterParticleEmitter spark;
        spark.name = "Spark";
        spark.parentName = "Crate1";
        spark.textureFileName = "spark.dds";
        spark.numberOfParticles = 16;
        // A quarter of a unit, 16384. The divisions below truncate toward zero: a hundredth is 655
        // and a tenth 6553.
        spark.startHalfWidth = spark.startHalfHeight = qnFIXED_ONE / 4;
        spark.maxSpeed = 65;
        spark.minSpeed = 32;
        spark.maxDirection = SceneFixture_Vector(1, 1, 1);
        spark.minDirection = SceneFixture_Vector(-1, -1, -1);
        spark.startColour = {128, 128, 255, 255};
        spark.endColour = {64, 64, 128, 128};
        spark.emissionInterval = 120;
        spark.particleLifetime = 800;
        spark.effectFlags = 2;
        spark.srcBlend = 0x302;  // source alpha, one
        spark.destBlend = 1;
        spark.force = {0, -qnFIXED_ONE / 100, 0};
        spark.maxSpin = 90;
        spark.minSpin = -90;
        spark.maxPosOffset = {qnFIXED_ONE / 10, 0, 0};
        spark.minPosOffset = {-qnFIXED_ONE / 10, 0, 0};
        SceneWriterHotSpot hotSpot;
        hotSpot.matrix.pos = SceneFixture_Vector(0, 1, 5);
        hotSpot.cornerA = SceneFixture_Vector(-1, 0, -1);
        hotSpot.cornerB = SceneFixture_Vector(1, 2, 1);
        hotSpot.target1Name = "Ledge";
        hotSpot.flags = 0x21;
        SceneWriterActor spot{"Spot", "Level", "HotSpot", {}};
        // Fills the block that spot was declared with empty, so it has to run before spot is added
        // to the scene.
        ASSERT_TRUE(SceneWriter_MakeHotSpotCreationBlock(hotSpot, spot.creationBlock, &error)) << error;
        // The order 0, 2, 1 makes the winding agree with the upward normal: the edges (9, 0, 18)
        // and (18, 0, 0) have a cross product with y = 18 * 18 = 324. The order 0, 1, 2 would
        // point down.
        SceneWriterCollisionMesh ground{"Ground",
                                        {SceneFixture_Vector(-9, 0, -9), SceneFixture_Vector(9, 0, -9), SceneFixture_Vector(0, 0, 9)},
                                        {{{0, 2, 1}, 0, {0, qnFIXED_ONE, 0}, 0}}};
        SceneWriterNavigationMap walk{"Walk",
                                      {SceneFixture_Vector(-9, 0, -9), SceneFixture_Vector(9, 0, -9), SceneFixture_Vector(0, 0, 9)},
                                      {{0, {0, 1, 2}, {-1, -1, -1}, {0, 0, 0}, {0, 0, 0}}},
                                      {0xFFFFFFFFu}};

        // Objects are added after those they name as parent or part: BoxGeom before Sky, then Sky,
        // Ground and Walk before Level, Level before the crates, and Crate1 before Spark and Lid.
        ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, SceneSample_QuadGeom("BoxGeom"), &error)) << error;
        ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, SceneSample_QuadGeom("BoxLow", ""), &error)) << error;
        ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Sky", "", "BoxGeom"}, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddCollisionMesh(&scene, ground, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddNavigationMap(&scene, walk, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Level", "", "Sky", "Ground", "Walk"}, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Crate1", "Level", "BoxGeom", "BoxLow", at,
                                                 {SceneFixture_Vector(1, 1, 1), SceneFixture_Vector(0, 0, 0)}, 2},
                                        &error)) << error;
        // The capitals are deliberate: the two crates share one geometry only if the lookup of
        // "BoxGeom" ignores case.
        ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Crate2", "Level", "BOXGEOM"}, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddActor(&scene, spot, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddParticleEmitter(&scene, spark, &error)) << error;
        // Its parent lies several objects back, so it has to be found by name and not taken to be
        // the object just before.
        ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Lid", "Crate1", "BoxGeom"}, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddSpline(&scene, {"Route", "", kSceneWriterIdentity,
                                                   {SceneFixture_Vector(0, 0, 0), SceneFixture_Vector(0, 0, 10)}},
                                          &error)) << error;
    }
};
