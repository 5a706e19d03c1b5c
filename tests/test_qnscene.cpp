// The qnscene tool, run from the build tree on scenes written by the scene
// writer: dump says what each chunk holds; check finds every reference that
// does not resolve and reads the scene as the game does.
#include "tests/scenefixture.h"

#include <cstdlib>

namespace
{

struct QnSceneTest : SceneFixture
{
    std::string output;

    // Runs qnscene; returns its exit status and keeps what it printed.
    int Run(const std::string &arguments)
    {
        const std::string outputPath = folder + "out.txt";
        // The system's GL driver is unloaded before a leak checker could see its allocations as
        // reachable; the engine's own report covers its pool.
        std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(PLIM_BIN_DIR) + "/qnscene " + arguments + " > " + outputPath + " 2>&1";
        int status = std::system(command.c_str());
        output = TestFolder_Read(outputPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    bool Says(const std::string &text) const { return output.find(text) != std::string::npos; }

    std::string ScenePath() const { return folder + "data/scene.qns"; }
};

TEST_F(QnSceneTest, DumpListsEveryChunkAndWhatItsBodyHolds)
{
    BuildLevel();
    WriteDataFile("scene.qns", scene);
    ASSERT_EQ(Run("dump " + ScenePath()), 0) << output;
    const char *pExpected[] = {
        "12 chunks",
        "[0] MeshGeom \"BoxGeom\", 754 bytes at 0",
        "4 vertices, 4 colours, 4 texture coordinates, 2 groups, 3 triangles; flags 0x0",
        "group 0: triangle strip of 4 indices (2 triangles), texture \"wall.dds\"",
        "group 1: triangles of 3 indices (1 triangle), texture none",
        "[5] World \"Level\"",
        "sky \"Sky\", collision mesh \"Ground\", navigation map \"Walk\"",
        "Mesh \"Crate1\", parent \"Level\"",
        "geometry \"BoxGeom\", low detail \"BoxLow\"; at (3.000, 0.000, -2.000)",
        "class \"HotSpot\"; at (0.000, 1.000, 5.000)",
        "hot spot box (-1.000, 0.000, -1.000) to (1.000, 2.000, 1.000), targets \"Ledge\" and none, flags 0x21",
        "ParticleEmitter \"Spark\", parent \"Crate1\"",
        "texture \"spark.dds\", 16 particles living 800 ms, one every 120 ms, effects 0x2",
        "3 vertices, 1 cell, path table rows of 1 word",
        "3 vertices, 1 triangle",
        "2 knots",
        "knot 1: (0.000, 0.000, 10.000)",
    };
    for (const char *pText : pExpected)
        EXPECT_TRUE(Says(pText)) << "missing: " << pText << "\n" << output;
}

TEST_F(QnSceneTest, DumpReadsAScenePackedInAPakAndShowsDamage)
{
    BuildLevel();
    std::vector<uint8_t> bytes = scene;
    bytes.resize(bytes.size() - 10);
    std::string pakError;
    ASSERT_TRUE(PakWriter_Write((folder + "level.pak").c_str(), {{"levels\\city.qns", bytes}}, &pakError)) << pakError;
    EXPECT_EQ(Run("dump " + folder + "level.pak levels\\\\city.qns"), 1) << output;
    EXPECT_TRUE(Says("[5] World \"Level\"")) << output;
    EXPECT_TRUE(Says("damaged: runs past the end of the file")) << output;
    EXPECT_EQ(Run("dump " + folder + "level.pak levels/missing.qns"), 2) << output;
}

TEST_F(QnSceneTest, CheckPassesASoundLevelAndSaysWhatTheGameReads)
{
    BuildLevel();
    std::string pakError;
    ASSERT_TRUE(PakWriter_Write((folder + "level.pak").c_str(),
                                {{"levels\\city.qns", scene},
                                 {"levels\\wall.dds", TestData_MakeSolidDDS(4, 4, {1, 2, 3, 255})},
                                 {"levels\\spark.dds", TestData_MakeSolidDDS(4, 4, {1, 2, 3, 255})}},
                                &pakError))
        << pakError;
    ASSERT_EQ(Run("check " + folder + "level.pak 'levels\\city.qns'"), 0) << output;
    EXPECT_TRUE(Says("read as a level: World \"Level\" with 5 entities and 1 hot spot")) << output;
    EXPECT_TRUE(Says("route: 2 knots")) << output;
    EXPECT_TRUE(Says("0 problems")) << output;
}

TEST_F(QnSceneTest, CheckReportsEveryReferenceThatDoesNotResolve)
{
    BuildLevel();
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Stray", "Nobody", "BoxGeom"}, &error));
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Hollow", "Level", "Missing", "AlsoMissing"}, &error));
    ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, QuadGeom("LostGeom", "lost.dds"), &error));
    ASSERT_TRUE(SceneWriter_AddActor(&scene, {"Ufo", "Level", "Saucer", {}}, &error));
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Ember", "Spark", "BoxGeom"}, &error));
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Loop", "Loop", "BoxGeom"}, &error));
    ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Other", "", "NoSky", "NoGround", "NoMap"}, &error));
    WriteDataFile("scene.qns", scene);
    std::remove((folder + "data/spark.dds").c_str());

    EXPECT_EQ(Run("check " + ScenePath()), 1) << output;
    const char *pExpected[] = {
        "Mesh \"Stray\" at",                 "parent \"Nobody\" is not in the file",
        "MeshGeom \"Missing\" is not in the file", "MeshGeom \"AlsoMissing\" is not in the file",
        "texture \"lost.dds\" cannot be loaded",   "texture \"spark.dds\" cannot be loaded",
        "class \"Saucer\" is not one of the game's actor classes",
        "parent \"Spark\" is a particle emitter, which takes no children",
        "Mesh \"Loop\" at",                  "is its own ancestor through parent \"Loop\"",
        "Mesh \"NoSky\" is not in the file", "CollisionMesh \"NoGround\" is not in the file",
        "NavigationMap \"NoMap\" is not in the file",
        "read as a level: World \"Level\" with 4 entities", "11 problems",
    };
    for (const char *pText : pExpected)
        EXPECT_TRUE(Says(pText)) << "missing: " << pText << "\n" << output;
}

} // namespace
