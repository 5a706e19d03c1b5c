// The qnscene tool, run from the build tree on scenes written by the scene
// writer: dump says what each chunk holds; check finds every reference that
// does not resolve and reads the scene as the game does.
#include "game/gameformat.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnworldmanager.h"
#include "tests/hotspotreport.h"
#include "tests/levelstart.h"
#include "tests/scenefixture.h"

#include <cmath>
#include <cstdlib>
#include <functional>

namespace
{

// Adds the tool to the scene fixture. A test builds a scene in memory, writes it to disk, calls
// Run and then asks Says about the output, which is that of the latest run alone.
struct QnSceneTest : SceneFixture
{
    std::string output;

    // Runs qnscene; returns its exit status and keeps what it printed.
    int Run(const std::string &arguments)
    {
        const std::string outputPath = folder + "out.txt";
        // The shell sees the arguments as they are, so a name with a backslash needs single quotes
        // or a doubled backslash to reach the tool whole.
        std::string command = std::string(PLIM_BIN_DIR) + "/qnscene " + arguments + " > " + outputPath + " 2>&1";
        int status = std::system(command.c_str());
        output = TestFolder_Read(outputPath);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A plain search for the exact characters. Tests that must pin a whole message put the colon
    // before it and the line end after it into the text.
    bool Says(const std::string &text) const { return output.find(text) != std::string::npos; }

    std::string ScenePath() const { return folder + "data/scene.qns"; }

    // The ledge that the fixture level's hot spot names as its target.
    void AddLedge()
    {
        SceneWriterHotSpot ledge;
        ledge.cornerB = SceneFixture_Vector(2, 1, 1);
        ledge.flags = HotSpotFlag_Grab;
        // The name makes the link: the fixture's hot spot asks for target 1 "Ledge", and while
        // nothing has that name, check counts it as a problem.
        SceneWriterActor actor{"Ledge", "Level", "HotSpot", {}};
        ASSERT_TRUE(SceneWriter_MakeHotSpotCreationBlock(ledge, actor.creationBlock, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddActor(&scene, actor, &error)) << error;
    }
};

TEST_F(QnSceneTest, DumpListsEveryChunkAndWhatItsBodyHolds)
{
    BuildLevel();
    WriteDataFile("scene.qns", scene);
    ASSERT_EQ(Run("dump " + ScenePath()), 0) << output;
    // The counts depend on each other: a strip of 4 indices makes 4 - 2 = 2 triangles and a list
    // of 3 makes 1, together the 3 triangles of the geometry line. The numbers in square brackets
    // are places in the file counted from 0, so a chunk added to the fixture ahead of the world
    // changes them as well as the total of 12.
    const char *pExpected[] = {
        "12 chunks",
        "[0] MeshGeom \"BoxGeom\", 754 bytes at 0",
        "4 vertices, 4 colours, 4 texture coordinates, 2 groups, flags 0x0, box (1.000, 1.000, 0.000) to "
        "(0.000, 0.000, 0.000), 3 triangles",
        "group 0: 4 indices, triangle strip (2 triangles), texture \"wall.dds\"",
        "group 1: 3 indices, triangle list (1 triangle), texture none",
        "[5] World \"Level\"",
        "sky \"Sky\", collision mesh \"Ground\", navigation map \"Walk\"",
        "Mesh \"Crate1\", parent \"Level\"",
        "geometry \"BoxGeom\", low detail \"BoxLow\", at (3.000, 0.000, -2.000)",
        "class \"HotSpot\", at (0.000, 1.000, 5.000), corner A (-1.000, 0.000, -1.000), corner B (1.000, 2.000, 1.000), "
        "target 1 \"Ledge\", target 2 none, flags 0x21 (EdgeJump, Balance)",
        "ParticleEmitter \"Spark\", parent \"Crate1\"",
        "texture \"spark.dds\", 16 particles, start half width 0.250",
        "start colour (128, 128, 255, 255), end colour (64, 64, 128, 128), source blend 0x302, destination blend 0x1, "
        "one every 120 ms, living 800 ms, effects 0x2 (size)",
        "3 vertices, 1 cell",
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
    // Cuts into the end of the scene. The pak is built around the shortened bytes and is sound
    // itself, so the damage met is the scene's own, and the chunks before it, such as the world,
    // can still be shown.
    bytes.resize(bytes.size() - 10);
    std::string pakError;
    ASSERT_TRUE(PakWriter_Write((folder + "level.pak").c_str(), {{"levels\\city.qns", bytes}}, &pakError)) << pakError;
    // Four backslashes in the source are two in the command, and the shell turns the unquoted pair
    // into one. Status 1 is for a scene that was read and found damaged; the 2 below is for one
    // that the pak does not hold.
    EXPECT_EQ(Run("dump " + folder + "level.pak levels\\\\city.qns"), 1) << output;
    EXPECT_TRUE(Says("[5] World \"Level\"")) << output;
    EXPECT_TRUE(Says("damaged: runs past the end of the file")) << output;
    EXPECT_EQ(Run("dump " + folder + "level.pak levels/missing.qns"), 2) << output;
}

// Each row a scene of one damaged chunk, and what dump says of it.
TEST_F(QnSceneTest, DumpSaysWhatIsWrongInsideABody)
{
    // Puts any bytes under any type number, for bodies too short for their type and for a type
    // that does not exist.
    auto raw = [](std::vector<uint8_t> *pScene, uint32_t type, std::vector<uint8_t> body) {
        std::string rawError;
        EXPECT_TRUE(SceneWriter_AddChunk(pScene, type, "Bad", "", body, &rawError)) << rawError;
    };
    SceneWriterMeshGeom badIndex = SceneSample_QuadGeom("Bad");
    // The quad has 4 vertices, so 9 is out of range. The message names it by its place, group 1,
    // index 1, both counted from 0.
    badIndex.primGroups[1].vertIndices = {0, 9, 2};
    SceneWriterMeshGeom fewColours = SceneSample_QuadGeom("Bad");
    // With 2 colours for 4 vertices, an index must be below 2, the length of the shortest array.
    // Vertex 2 is the first to fail, although it has a position.
    fewColours.vertColours.resize(2);
    SceneWriterSkinGeom badBone;
    badBone.name = "Bad";
    badBone.verts = {{{0, 0, 0}, 0}};
    badBone.vertColours = {{255, 255, 255, 255}};
    badBone.textureCoords = {{0, 0}};
    // The last number of a bone is its next sibling, and -1 means none. Bone 1 asks for 5 where
    // bones 0 and 1 exist.
    badBone.bones = {{{}, 1, -1}, {{}, -1, 5}};
    // Two bad triangles and a sound one: the message names vertex 7 of the first and counts the
    // second as 1 more.
    SceneWriterCollisionMesh badTriangles{"Bad", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{{0, 1, 7}}, {{8, 1, 2}}, {{0, 1, 2}}}};
    SceneWriterNavigationMap badCell{"Bad", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, {0, 1, 2}, {-1, 3, -1}}}, {0}};
    SceneWriterParticleEmitter crowd;
    crowd.name = "Bad";
    crowd.textureFileName = "spark.dds";
    crowd.numberOfParticles = 200;
    SceneWriterActor unended{"Bad", "", "HotSpot", {}};
    // Fills the name to its last byte, so that no zero ends it. The rest of the block stays zero
    // from the empty braces.
    std::memset(unended.creationBlock + offsetof(HotSpotCreationBlock, target1Name), 'x', qnSCENEFILE_NAME_LENGTH);
    // Three 32-bit numbers, low byte first, and then 3 bytes: enough for the header to be read,
    // too few for the key frames that follow it.
    const std::vector<uint8_t> shortKeys = {2, 0, 0, 0, 1, 0, 0, 0, 30, 0, 0, 0, 1, 2, 3};

    struct Case
    {
        const char *pWhy;
        std::function<void(std::vector<uint8_t> *)> add;
        const char *pSaid;
    };
    const Case cases[] = {
        {"an index past the vertices", [&](auto *p) { SceneWriter_AddMeshGeom(p, badIndex, &error); },
         "group 1, index 1: vertex 9 of 4"},
        {"indices must lie inside the shortest of the three arrays",
         [&](auto *p) { SceneWriter_AddMeshGeom(p, fewColours, &error); }, "group 0, index 2: vertex 2 of 2 (and 1 more among the indices)"},
        {"a bone linking past the bones", [&](auto *p) { SceneWriter_AddSkinGeom(p, badBone, &error); },
         "bone 1: next sibling 5 of 2"},
        {"bad triangles are counted, the first is named",
         [&](auto *p) { SceneWriter_AddCollisionMesh(p, badTriangles, &error); },
         "triangle 0: vertex 7 of 3 (and 1 more among the triangles)"},
        {"a neighbour past the cells", [&](auto *p) { SceneWriter_AddNavigationMap(p, badCell, &error); },
         "cell 0: neighbour 3 of 1"},
        {"a spline without knots", [&](auto *p) { SceneWriter_AddSpline(p, {"Bad"}, &error); }, "needs at least 1 knot"},
        {"more particles than an emitter holds", [&](auto *p) { SceneWriter_AddParticleEmitter(p, crowd, &error); },
         "holds more than 128 particles"},
        {"a creation block's name without its NUL", [&](auto *p) { SceneWriter_AddActor(p, unended, &error); },
         "the target 1 name has no end"},
        {"key frames cut short", [&](auto *p) { raw(p, SceneFileChunk_AnimSequence, shortKeys); },
         "the key frames run past the end of the chunk"},
        {"a body shorter than its header", [&](auto *p) { raw(p, SceneFileChunk_Mesh, {1, 2, 3}); },
         "the body is shorter than its header"},
        {"a type no reader knows", [&](auto *p) { raw(p, 42, {}); }, "no chunk type 42 exists"},
    };
    for (const Case &c : cases)
    {
        // Starts empty for each case, so the damaged chunk is the only one in the file and the
        // message cannot come from another.
        std::vector<uint8_t> bytes;
        c.add(&bytes);
        WriteDataFile("scene.qns", bytes);
        EXPECT_EQ(Run("dump " + ScenePath()), 1) << c.pWhy << "\n" << output;
        EXPECT_TRUE(Says(std::string("damaged: ") + c.pSaid)) << c.pWhy << "\n" << output;
    }
}

TEST_F(QnSceneTest, CheckPassesASoundLevelAndSaysWhatTheGameReads)
{
    BuildLevel();
    AddLedge();
    std::string pakError;
    // The scene names its textures without a folder, as wall.dds and spark.dds. In the pak they
    // lie in levels, beside city.qns.
    ASSERT_TRUE(PakWriter_Write((folder + "level.pak").c_str(),
                                {{"levels\\city.qns", scene},
                                 {"levels\\wall.dds", TestData_MakeSolidDDS(4, 4, {1, 2, 3, 255})},
                                 {"levels\\spark.dds", TestData_MakeSolidDDS(4, 4, {1, 2, 3, 255})}},
                                &pakError))
        << pakError;
    ASSERT_EQ(Run("check " + folder + "level.pak 'levels\\city.qns'"), 0) << output;
    EXPECT_TRUE(Says("read as a level: World \"Level\" with 5 entities and 2 hot spots")) << output;
    // The kinds add up to 3 for 2 hot spots because the fixture's one is both an edge jump and a
    // balance. Its target 1 is the ledge and its target 2 is none, hence 1 target linked.
    EXPECT_TRUE(Says("hot spots as the game builds them: 2 hot spots (EdgeJump 1, Grab 1, Balance 1), 1 target linked"))
        << output;
    EXPECT_TRUE(Says("route: 2 knots")) << output;
    EXPECT_TRUE(Says("0 problems")) << output;
}

TEST_F(QnSceneTest, CheckJudgesAPakAsTheGameWould)
{
    BuildLevel();
    AddLedge();
    const std::vector<uint8_t> texture = TestData_MakeSolidDDS(4, 4, {1, 2, 3, 255});
    std::vector<PakWriterEntry> many = {{"levels\\yard\\yard.qns", scene}};
    // The scene is already the first entry, so 1024 fillers make 1025 chunks.
    for (int i = 1; i <= qnFILEMANAGER_MAX_PAK_CHUNKS; ++i)
        many.push_back({"levels\\yard\\f" + std::to_string(i), {1}});
    // Status 2 means that the pak itself is refused, before its scene is judged. The last case
    // holds 12 << 20 = 12582912 bytes in one chunk.
    struct Case
    {
        const char *pWhy;
        std::vector<PakWriterEntry> entries;
        int status;
        const char *pSays;
    } cases[] = {
        {"textures the pak lacks, loose in its data folder, where the game finds them",
         {{"levels\\yard\\yard.qns", scene}}, 0, "0 problems"},
        {"more chunks than the engine holds", many, 2, "it holds 1025 chunks, and the engine holds at most 1024"},
        {"more than the game's pool holds",
         {{"levels\\yard\\yard.qns", scene}, {"levels\\yard\\big.bin", std::vector<uint8_t>(12 << 20, 7)}}, 2,
         "too large for the engine"},
    };
    // The pak is data/levels/yard.pak and its scene is levels\yard\yard.qns, so a loose file in
    // data/levels/yard has the path that it would have inside the pak. The texture names in the
    // scene are bare and are looked for beside it.
    TestData_WriteFile(folder + "data/levels/yard/wall.dds", texture);
    TestData_WriteFile(folder + "data/levels/yard/spark.dds", texture);
    for (Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Written by hand: the writer itself refuses more chunks than the engine holds.
        std::vector<uint8_t> pak(4, 0);
        std::vector<uint8_t> data;
        // The pak is a 4-byte count, the headers, then the blocks in the same order. A header
        // holds the name in 256 bytes, the size of the data at 256 and that of the block at 260. A
        // block is a 4-byte head and the data unchanged, so a filler of 1 byte gives 1 and 5.
        SceneFixture_PutU32(&pak, 0, (uint32_t)c.entries.size());
        for (const PakWriterEntry &entry : c.entries)
        {
            std::vector<uint8_t> header(264, 0);
            std::memcpy(header.data(), entry.name.data(), entry.name.size());
            SceneFixture_PutU32(&header, 256, (uint32_t)entry.data.size());
            SceneFixture_PutU32(&header, 260, (uint32_t)entry.data.size() + 4);
            pak.insert(pak.end(), header.begin(), header.end());
            data.insert(data.end(), {1, 0, 0, 0});
            data.insert(data.end(), entry.data.begin(), entry.data.end());
        }
        pak.insert(pak.end(), data.begin(), data.end());
        TestData_WriteFile(folder + "data/levels/yard.pak", pak);
        EXPECT_EQ(Run("check " + folder + "data/levels/yard.pak 'levels\\yard\\yard.qns'"), c.status) << output;
        EXPECT_TRUE(Says(c.pSays)) << output;
    }
}

TEST_F(QnSceneTest, CheckReportsEveryReferenceThatDoesNotResolve)
{
    BuildLevel();
    // With the ledge in place the fixture's own hot spot resolves and adds nothing to the count
    // below.
    AddLedge();
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Stray", "Nobody", "BoxGeom"}, &error));
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Hollow", "Level", "Missing", "AlsoMissing"}, &error));
    ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, SceneSample_QuadGeom("LostGeom", "lost.dds"), &error));
    ASSERT_TRUE(SceneWriter_AddActor(&scene, {"Ufo", "Level", "Saucer", {}}, &error));
    ASSERT_TRUE(SceneWriter_AddActor(&scene, {"Stowaway", "Level", "Player", {}}, &error));
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Ember", "Spark", "BoxGeom"}, &error));
    ASSERT_TRUE(SceneWriter_AddMesh(&scene, {"Loop", "Loop", "BoxGeom"}, &error));
    ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Other", "", "NoSky", "NoGround", "NoMap"}, &error));
    WriteDataFile("scene.qns", scene);
    // Makes a reference of the fixture itself fail, that of its emitter, beside the ones added
    // above.
    std::remove((folder + "data/spark.dds").c_str());

    EXPECT_EQ(Run("check " + ScenePath()), 1) << output;
    // The 12 are Stray's parent, Hollow's two geometries, the two textures, Ufo's class,
    // Stowaway's refusal, Ember's parent, Loop's ancestry, and the sky, ground and map of the
    // second world. Another bad reference in the scene changes the total. The world read is still
    // Level, which comes before Other in the file.
    const char *pExpected[] = {
        "Mesh \"Stray\" at",                 "parent \"Nobody\" is not in the file",
        "MeshGeom \"Missing\" is not in the file", "MeshGeom \"AlsoMissing\" is not in the file",
        "texture \"lost.dds\" cannot be loaded",   "texture \"spark.dds\" cannot be loaded",
        "class \"Saucer\" is not one of the game's actor classes",
        "parent \"Spark\" is a particle emitter, which takes no children",
        "Mesh \"Loop\" at",                  "is its own ancestor through parent \"Loop\"",
        "Mesh \"NoSky\" is not in the file", "CollisionMesh \"NoGround\" is not in the file",
        "NavigationMap \"NoMap\" is not in the file",
        "actor \"Stowaway\" of class Player is refused: runners are made by the race, not placed",
        "read as a level: World \"Level\" with 4 entities", "12 problems",
    };
    for (const char *pText : pExpected)
        EXPECT_TRUE(Says(pText)) << "missing: " << pText << "\n" << output;
}

// Hot spots the game keeps and links by its own rules, and the tool reporting the same: names cut
// to 16 characters, the last of a name winning, targets that name nothing, an edge jump with no
// target, a box turned 45 degrees, and more hot spots than the game keeps.
TEST_F(QnSceneTest, CheckReportsTheHotSpotsAsTheGameBuildsThem)
{
    ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Level", "", "", "", ""}, &error)) << error;
    // In the table, Edge finds Land but not Nowhere, and Lonely jumps to nothing. The roof's
    // landing is found although its name ends in Too, because both names are cut to
    // TheLandingOnTheR. The take-off's other target, land, is not found, since letter case counts
    // here. That makes three problems.
    struct Spot
    {
        const char *pName, *pTarget1, *pTarget2;
        uint32_t flags;
        double yaw;
    } spots[] = {
        {"Edge", "Land", "Nowhere", HotSpotFlag_EdgeJump, 0},
        {"Land", "", "", HotSpotFlag_Grab, 0},
        {"Land", "", "", HotSpotFlag_Grab | HotSpotFlag_Climb, 45},
        {"Lonely", "", "", HotSpotFlag_EdgeJump, 0},
        {"TheTakeOffFromTheRoof", "TheLandingOnTheRoofTop", "land", HotSpotFlag_EdgeJump, 0},
        {"TheLandingOnTheRoofTopToo", "", "", HotSpotFlag_Vault, 0},
    };
    int index = 0;
    for (const Spot &spot : spots)
    {
        SceneWriterHotSpot hotSpot;
        const double a = spot.yaw * M_PI / 180;
        // Rounds to fixed point, where 65536 is one: at 45 degrees both values are 0.70710678 *
        // 65536 = 46340.95, kept as 46341. At 0 degrees the rows below form the identity.
        const qnFixed c = (qnFixed)std::lround(std::cos(a) * 65536), sn = (qnFixed)std::lround(std::sin(a) * 65536);
        hotSpot.matrix = {{c, 0, -sn}, {0, qnFIXED_ONE, 0}, {sn, 0, c}, SceneFixture_Vector(3 * index++, 0, 10)};
        hotSpot.cornerA = SceneFixture_Vector(-1, 0, 0);
        hotSpot.cornerB = SceneFixture_Vector(1, 1, 2);
        hotSpot.target1Name = spot.pTarget1;
        hotSpot.target2Name = spot.pTarget2;
        hotSpot.flags = spot.flags;
        SceneWriterActor actor{spot.pName, "Level", "HotSpot", {}};
        ASSERT_TRUE(SceneWriter_MakeHotSpotCreationBlock(hotSpot, actor.creationBlock, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddActor(&scene, actor, &error)) << error;
    }
    SceneWriterHotSpot filler;
    filler.cornerB = SceneFixture_Vector(1, 1, 1);
    SceneWriterActor fillerActor{"Filler", "Level", "HotSpot", {}};
    ASSERT_TRUE(SceneWriter_MakeHotSpotCreationBlock(filler, fillerActor.creationBlock, &error)) << error;
    // The 6 spots of the table are already in the scene, so these make 1030. As the first 1024 are
    // kept, the table's spots stay and the last 6 fillers drop out, which leaves the links as they
    // are.
    for (int i = 0; i < HOTSPOT_MAX_HOTSPOTS; ++i)
        ASSERT_TRUE(SceneWriter_AddActor(&scene, fillerActor, &error)) << error;
    ASSERT_TRUE(SceneWriter_AddSpline(&scene, {"Route", "", kSceneWriterIdentity, {{0, 0, 0}}}, &error)) << error;
    WriteDataFile("scene.qns", scene);

    // The game: the level read with its actor classes, then the targets linked.
    ASSERT_TRUE(LevelStart_StartGame());
    qnFileStream *pStream = Open();
    ASSERT_TRUE(qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_World));
    qnWorld *pWorld = (qnWorld *)qnSceneFileManager_ReadEntityTree(pStream, true);
    Close(pStream);
    ASSERT_NE(pWorld, nullptr);
    // Linking waits until the whole tree is read, because a target may stand later in the file
    // than the spot that names it: Edge comes before Land.
    HotSpotManager_LinkTargets();
    // Taken while the world still stands, since the world and the game are gone before the tool
    // runs.
    const HotSpotReport game = HotSpotReport_FromGame();
    qnWorld_Destroy(pWorld);
    LevelStart_StopGame();
    ASSERT_EQ(game.problems.size(), 3u) << "\"Nowhere\", \"land\" and the lonely edge";

    EXPECT_EQ(Run("check " + ScenePath()), 1) << output;
    EXPECT_TRUE(Says(game.summary + "\n")) << "the game: " << game.summary << "\nthe tool:\n" << output;
    for (const std::string &problem : game.problems)
        EXPECT_TRUE(Says(": " + problem + "\n")) << "the game: " << problem << "\nthe tool:\n" << output;
    EXPECT_TRUE(Says("1030 hot spots: the game keeps the first 1024 and drops the rest")) << output;
    // Three are the game's own problems, and the fourth is the line about the hot spots dropped.
    EXPECT_TRUE(Says(": 4 problems")) << output;
}

// Trials as the game takes them: blocks it refuses, gates that are not the level's, routes with
// knots left out, and a gate over no ground are each named; the sound trial is listed.
TEST_F(QnSceneTest, CheckReportsTheTrialsAsTheGameBuildsThem)
{
    BuildLevel();
    // Copies the bytes of whichever block type it is given into the actor, so a block must be a
    // plain struct no larger than creationBlock.
    auto add = [&](const char *pName, const char *pClass, const auto &block) {
        SceneWriterActor actor{pName, "Level", pClass, {}};
        std::memcpy(actor.creationBlock, &block, sizeof(block));
        ASSERT_TRUE(SceneWriter_AddActor(&scene, actor, &error)) << error;
    };
    // The third checkpoint stands at x = 20, where the fixture level has no ground, and is the one
    // reported for it.
    const double feet[][3] = {{0, 0, -5}, {0, 0, 3}, {20, 0, 0}};
    const char *pNames[] = {"Start", "Gate", "Off"};
    for (uint32_t i = 0; i < 3; ++i)
    {
        CheckpointCreationBlock checkpoint = {};
        checkpoint.matrix = kSceneWriterIdentity;
        checkpoint.matrix.pos = SceneFixture_Vector(feet[i][0], feet[i][1], feet[i][2]);
        checkpoint.index = i;
        checkpoint.width = 6 * qnFIXED_ONE;
        checkpoint.height = 4 * qnFIXED_ONE;
        add(pNames[i], GAME_ACTORCLASS_CHECKPOINT, checkpoint);
    }
    TrialCreationBlock good = {};
    good.matrix = kSceneWriterIdentity;
    good.numberOfGates = 2;
    // gates[0] stays 0 from the empty braces, so the trial runs from Start to Gate. Medal times
    // are in milliseconds: 10000 is shown as 10.000 s.
    good.gates[1] = 1;
    good.medalTimes[TrialMedal_Gold] = 10000;
    good.medalTimes[TrialMedal_Silver] = 20000;
    good.medalTimes[TrialMedal_Bronze] = 30000;
    add("Good", GAME_ACTORCLASS_TRIAL, good);
    TrialCreationBlock slow = good;
    slow.index = 1;
    // Silver at 40000 now comes after bronze at 30000, so the times no longer rise from gold to
    // bronze.
    slow.medalTimes[TrialMedal_Silver] = 40000;
    add("Slow", GAME_ACTORCLASS_TRIAL, slow);
    TrialCreationBlock lost = good;
    lost.index = 2;
    // Checkpoints 0 to 2 exist. The message counts gates from one, so gates[1] is its gate 2.
    lost.gates[1] = 7;
    add("Lost", GAME_ACTORCLASS_TRIAL, lost);
    TrialCreationBlock gapped = good;
    gapped.index = 3;
    // Asks for 13 knots while a single full block is given below, so the test needs
    // TRIAL_ROUTE_BLOCK_KNOTS to stay under 13. The block belongs to this trial because its
    // trialIndex equals the index 3 set here.
    gapped.numberOfRouteKnots = 13;
    add("Gapped", GAME_ACTORCLASS_TRIAL, gapped);
    TrialRouteCreationBlock route = {};
    route.matrix = kSceneWriterIdentity;
    route.trialIndex = 3;
    route.numberOfKnots = TRIAL_ROUTE_BLOCK_KNOTS;
    add("Gapped-route0", GAME_ACTORCLASS_TRIALROUTE, route);
    WriteDataFile("scene.qns", scene);

    EXPECT_EQ(Run("check " + ScenePath()), 1) << output;
    const char *pExpected[] = {
        "trials as the game builds them: 3 checkpoints, 4 trials: Good (2 gates, gold 10.000 s, silver 20.000 s, "
        "bronze 30.000 s, through the gates)",
        ": checkpoint \"Off\" at (20.000, 0.000, 0.000) has no ground below it\n",
        ": trial \"Slow\" is refused: its medal times do not rise from gold to bronze within an hour\n",
        ": trial \"Lost\": gate 2 names checkpoint 7, which the level does not have\n",
        ": trial \"Gapped\": its route's blocks leave knots out: route runners run through the gates\n",
        ": 5 problems", // the fixture's hot spot names a ledge it does not have
    };
    for (const char *pText : pExpected)
        EXPECT_TRUE(Says(pText)) << "missing: " << pText << "\n" << output;
}

// The running route as the game takes it: its knots counted up to the first no block gave, which
// is a problem when a later block gives more, as is a block the game refuses.
TEST_F(QnSceneTest, CheckReportsTheRunningRouteAsTheGameTakesIt)
{
    BuildLevel();
    auto add = [&](const char *pName, uint32_t first, uint32_t count) {
        RunningRouteCreationBlock block = {};
        block.matrix = kSceneWriterIdentity;
        block.firstKnot = first;
        block.numberOfKnots = count;
        SceneWriterActor actor{pName, "Level", GAME_ACTORCLASS_RUNNINGROUTE, {}};
        std::memcpy(actor.creationBlock, &block, sizeof(block));
        ASSERT_TRUE(SceneWriter_AddActor(&scene, actor, &error)) << error;
    };
    add("running0", 0, RUNNING_ROUTE_BLOCK_KNOTS);
    // A block holds 12 knots, so this one starts at 24 and gives 24 to 26, and 12 to 23 are
    // absent. The route therefore ends after 12 knots. The message counts from one, which makes
    // the first absent knot, 12, its knot 13.
    add("running2", 2 * RUNNING_ROUTE_BLOCK_KNOTS, 3);
    // One knot more than a block holds. It starts at 0 like running0, but being refused it changes
    // nothing in the 12 knots counted.
    add("running9", 0, RUNNING_ROUTE_BLOCK_KNOTS + 1);
    WriteDataFile("scene.qns", scene);

    EXPECT_EQ(Run("check " + ScenePath()), 1) << output;
    const char *pExpected[] = {
        "running route as the game takes it: 12 knots\n",
        ": running route block \"running9\" is refused: its knots lie outside the running route a level holds\n",
        ": the running route's blocks leave knot 13 out: the route ends before it\n",
    };
    for (const char *pText : pExpected)
        EXPECT_TRUE(Says(pText)) << "missing: " << pText << "\n" << output;
}

} // namespace
