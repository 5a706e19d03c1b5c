// The race state on levels built by the tests: the level start from the pak, the runners'
// slots, pause, the quit fade back to the menu, and levels that cannot be raced.
#include "game/charactermanager.h"
#include "game/debugmenu.h"
#include "game/localplayercontroller.h"
#include "game/player.h"
#include "game/racemanager.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnworldmanager.h"
#include "tests/gamefixture.h"
#include "tests/plimrun.h"
#include "tests/testdata.h"
#include "tools/pakwriter.h"
#include "tools/scenewriter.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace
{

constexpr uint32_t kPause = 0x0400;  // F1: "BUTTON_PAUSE" in the shipped configuration
constexpr uint32_t kQuit = 0x4000;   // F5: "BUTTON_QUIT"

// A stand-in for a level's actors: counts the world's update and render traversals.
int s_updates = 0;
int s_renders = 0;
void Counter_Update(qnActor *) { ++s_updates; }
void Counter_Render(qnActor *) { ++s_renders; }
// The name is what ties the "Ticker" actor of the scene to these callbacks, so it must match the
// class name given in MakeScene. An instance is a plain qnActor with no data of its own.
const qnActorClass s_counterClass = {"Counter", sizeof(qnActor), nullptr, nullptr, Counter_Update, Counter_Render};

// Controllers that do nothing: one whose runners need no instance, one that cannot make its
// instance (the runner then fails).
const PlayerControllerClass s_idleController = {};
void *Refusing_Create(Player *) { return nullptr; }
// Filling the slot succeeds with this class; it is the making of the instance that gives null, so
// the failure comes while the race builds its runner.
const PlayerControllerClass s_refusingController = {Refusing_Create};

// A scene: a textured panel, a counter and a route under a world of the given name.
std::vector<uint8_t> MakeScene(const std::string &worldName, bool bWorld = true, const char *pTexture = "panel.dds")
{
    // Problems are reported with EXPECT because the function returns the bytes. Each writer call
    // appends to the same scene, so the order of the calls is the order of the parts in the file.
    std::vector<uint8_t> scene;
    std::string error;
    SceneWriterMeshGeom panel;
    panel.name = "Panel";
    // The box has to enclose the four corners below: a flat square, one unit wide and high, with
    // no depth.
    panel.bbox = {{qnFIXED_ONE, qnFIXED_ONE, 0}, {0, 0, 0}};
    panel.verts = {{0, 0, 0}, {qnFIXED_ONE, 0, 0}, {0, qnFIXED_ONE, 0}, {qnFIXED_ONE, qnFIXED_ONE, 0}};
    panel.vertColours = std::vector<qnColour>(4, qnColour{255, 255, 255, 255});
    panel.textureCoords = {{0, 0}, {qnFIXED_ONE, 0}, {0, qnFIXED_ONE}, {qnFIXED_ONE, qnFIXED_ONE}};
    // One strip over four corners makes two triangles. The texture is a bare file name, without
    // the folder that the chunks of the pak carry in their names.
    panel.primGroups = {{SceneFilePrimitive_TriangleStrip, {0, 1, 2, 3}, pTexture}};
    SceneWriterActor counter{"Ticker", worldName, "Counter", {}};
    SceneWriter_MakeCreationBlock(kSceneWriterIdentity, counter.creationBlock);
    qnMatrix ahead = kSceneWriterIdentity;
    // Moves the panel five units along z, away from the origin where the route begins.
    ahead.pos.z = 5 * qnFIXED_ONE;
    EXPECT_TRUE(SceneWriter_AddMeshGeom(&scene, panel, &error)) << error;
    if (bWorld)
    {
        // The panel's mesh and the counter name this world as their parent, so it is written
        // before them.
        EXPECT_TRUE(SceneWriter_AddWorld(&scene, {worldName, "", "", "", ""}, &error)) << error;
        EXPECT_TRUE(SceneWriter_AddMesh(&scene, {"Sign", worldName, "Panel", "", ahead}, &error)) << error;
        EXPECT_TRUE(SceneWriter_AddActor(&scene, counter, &error)) << error;
    }
    // Stands outside the condition on purpose: a scene without a world still has its route, which
    // is what the case "a scene without a world" expects when it finds a spline and no world.
    EXPECT_TRUE(SceneWriter_AddSpline(&scene, {"Route", "", kSceneWriterIdentity,
                                               {{0, 0, 0}, {0, 0, 10 * qnFIXED_ONE}}},
                                      &error)) << error;
    return scene;
}

std::vector<uint8_t> Pak(const std::vector<PakWriterEntry> &entries)
{
    // A name of this process's own, so that tests running side by side never share the file.
    static int s_count = 0;
    // The process id keeps parallel test programs apart and the counter keeps the paks of one
    // process apart, as in "race-4711-1.pak" followed by "race-4711-2.pak".
    std::string path = std::string(PLIM_TEST_OUTPUT_DIR) + "/race-" + std::to_string(getpid()) + "-" +
                       std::to_string(++s_count) + ".pak",
                error;
    // The error code keeps create_directories from throwing. It is not looked at, because a folder
    // that could not be made shows up as a failed write in the next check.
    std::error_code made;
    std::filesystem::create_directories(PLIM_TEST_OUTPUT_DIR, made);
    EXPECT_TRUE(PakWriter_Write(path.c_str(), entries, &error)) << error;
    std::string bytes = TestFolder_Read(path);
    // The caller wants the bytes, to damage them or to store them under a level's name, so the
    // file itself is of no further use.
    std::remove(path.c_str());
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The test level: the texture first, a scene whose name ends in capitals, then the real scene.
std::vector<uint8_t> TestLevelPak(void)
{
    // The order matters. The decoy stands before the real scene, so a search that ignored the case
    // of the ending would pick it and the world would be called "Decoy". A change to these chunks
    // also changes the file size that a message in the damaged levels test spells out.
    return Pak({{"levels\\test\\panel.dds", TestData_MakeSolidDDS(4, 4, {200, 60, 60, 255})},
                {"levels\\test\\decoy.QNS", MakeScene("Decoy")},
                {"levels\\test\\test.qns", MakeScene("Level")}});
}

struct RaceTest : GameFixture
{
    void SetUp() override
    {
        GameFixture::SetUp();
        // The counters are globals and keep their values from one test to the next in the same
        // process.
        s_updates = s_renders = 0;
        std::vector<uint8_t> pak = TestLevelPak();
        Write("levels/test.pak", std::string(pak.begin(), pak.end()));
        // Replaces the shipped level table, so that level index 0 is the test level.
        Write("levels/levels.csv", "Test,test.pak\r\n");
    }

    // Started with the counter's class registered, one frame in the debug menu.
    void StartInMenu(void)
    {
        Start();
        // Has to follow Start and come before any race: the level's scene asks for the class by
        // name while it is being read.
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_counterClass));
        Frames(1);
        ASSERT_EQ(Game_GetState(), GameState_DebugMenu);
    }

    // Into the race of the level with the given slots filled (the shipped characters in turn),
    // its fade-in over.
    void EnterRace(std::initializer_list<uint32_t> slots, uint32_t levelIndex = 0,
                   const PlayerControllerClass *pController = &s_idleController)
    {
        // The level and the slots are set up before the state changes, because the race reads its
        // setup as it starts.
        RaceManager_SetLevel(levelIndex);
        for (uint32_t slot : slots)
            RaceManager_SetPlayer(slot, slot % CharacterManager_GetNumberOfCharacters(), pController, 0);
        // This asks for the change; it takes place in the frame that follows, which is why one
        // frame is run before the state is checked.
        Game_SetState(GameState_Race);
        Frames(1);
        ASSERT_EQ(Game_GetState(), GameState_Race);
        // Input and counts are easier to reason about once the fade is over, so the tests start
        // from a clear screen.
        FramesUntilTheFadeEnds();
    }
};

TEST_F(RaceTest, TheLevelIsTheFirstSceneOfThePakWithItsTexturesAndRoute)
{
    // The menu is started before the capture begins, so that what the game prints at its start
    // does not count as output of the level.
    StartInMenu();
    ::testing::internal::CaptureStdout();
    EnterRace({0});
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "") << "the scene and its texture are found in the pak";
    qnWorld *pWorld = RaceManager_GetWorld();
    ASSERT_NE(pWorld, nullptr);
    EXPECT_STREQ(qnEntity_GetName(&pWorld->entity), "Level") << "a name ending in \".QNS\" is not a scene";
    EXPECT_NE(RaceManager_GetSpline(), nullptr);
    EXPECT_EQ(qnWorldManager_GetNumberOfWorlds(), 1u) << "one world only: the decoy was not read";
    EXPECT_GT(s_updates, 0);
    EXPECT_GT(s_renders, 0);
    // A folder left behind would change where later files are looked for.
    EXPECT_EQ(qnFileManager_GetFilePath(), nullptr) << "every folder pushed for the level is popped";
    EXPECT_EQ(qnFileManager_GetNumberOfPakFileChunks(), 0u) << "the pak is closed once the level is read";
}

TEST_F(RaceTest, EveryFilledSlotGetsARunnerAndOnlyThose)
{
    // Read before the first case overwrites the file, as the last case needs the shipped table
    // again.
    const std::string shipped = TestFolder_Read(data + "characters/characters.csv");
    struct Case
    {
        const char *pWhy;
        std::string characters;   // the character table
        const PlayerControllerClass *pController;
        std::initializer_list<uint32_t> slots;
        // Indexed by slot, not by runner: with slots 0 and 2 filled, entries 0 and 2 are true and
        // the gap at 1 must stay empty.
        bool bRunners[RACEMANAGER_MAX_PLAYERS];
    } cases[] = {
        {"slots 0 and 2", shipped, &s_idleController, {0, 2}, {true, false, true, false}},
        {"all four", shipped, &s_idleController, {0, 1, 2, 3}, {true, true, true, true}},
        {"characters without files: every runner fails, the race goes on", "Ann\r\nBob\r\n", &s_idleController,
         {0, 2}, {false, false, false, false}},
        {"a controller that cannot start: every runner fails", shipped, &s_refusingController, {0, 1},
         {false, false, false, false}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Written before the game starts, so that each case's run begins with its own table. With
        // the two names "Ann" and "Bob", slots 0 and 2 both take character 0, as 2 % 2 is 0.
        Write("characters/characters.csv", c.characters);
        StartInMenu();
        // Counted in the menu, before the race allocates anything, and compared once the game is
        // back in the menu. A difference means that something of the race was not freed.
        uint32_t blocks = qnMemoryManager_GetNumberOfUsedBlocks();
        ::testing::internal::CaptureStdout();
        EnterRace(c.slots, 0, c.pController);
        ::testing::internal::GetCapturedStdout();
        int runners = 0;
        for (uint32_t i = 0; i < RACEMANAGER_MAX_PLAYERS; ++i)
        {
            Player *pPlayer = RaceManager_GetPlayer(i);
            EXPECT_EQ(pPlayer != nullptr, c.bRunners[i]) << "slot " << i;
            if (pPlayer)
            {
                EXPECT_EQ(qnEntity_GetParent(&pPlayer->actor.entity), &RaceManager_GetWorld()->entity)
                    << "slot " << i << ": the runner races in the level";
            }
            runners += c.bRunners[i];
        }
        // The counter comes with the scene, so with slots 0 and 2 filled there are 1 + 2 = 3
        // actors, and a runner that failed must not leave one behind.
        EXPECT_EQ(qnActorManager_GetNumberOfActors(), 1u + (uint32_t)runners) << "the counter and the runners";
        Press(kQuit);
        FramesUntilTheFadeEnds();
        // The first frame after the fade asks for the menu and the second carries out the change.
        Frames(2);
        EXPECT_EQ(Game_GetState(), GameState_DebugMenu);
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), blocks) << "the runners went with the race";
        // The case ends its own run: quitting makes the next update return false, and bStarted
        // then records that no game is running before the next case starts one.
        Game_Quit();
        EXPECT_FALSE(Game_Update());
        bStarted = false;
    }
}

TEST_F(RaceTest, PauseFreezesTheLevelButKeepsDrawingIt)
{
    StartInMenu();
    EnterRace({0});
    Hold(kPause);
    Frames(1);
    EXPECT_TRUE(RaceManager_IsPaused());
    // Taken after the frame of the press, so whatever that frame still updated or drew is not part
    // of the comparison.
    int updates = s_updates, renders = s_renders;
    // The key is let go before the ten frames, so the pause has to last by itself and not by the
    // key being held.
    Hold(0);
    Frames(10);
    EXPECT_EQ(s_updates, updates) << "paused: the level is not updated";
    // One render traversal a frame: ten frames add exactly ten.
    EXPECT_EQ(s_renders, renders + 10) << "paused: the level is still drawn";

    Press(kPause);
    EXPECT_FALSE(RaceManager_IsPaused());
    EXPECT_EQ(s_updates, updates + 1) << "the frame of the second press is still paused, the next one runs";
}

TEST_F(RaceTest, QuitFadesOutForSixteenFramesThenReturnsToTheMenuAndClearsTheSetup)
{
    StartInMenu();
    EnterRace({0, 2});
    // Holds the key for one counted frame instead of using Press, which runs on past the frame of
    // the press and would spoil the count of the fade.
    Hold(kQuit);
    Frames(1);
    Hold(0);
    EXPECT_TRUE(Game_IsFading());
    // The frame of the press has already run, so the helper has 15 frames left to count and the 1
    // added here makes 16.
    EXPECT_EQ(FramesUntilTheFadeEnds() + 1, 16) << "500 ms from a clear screen, counting the frame of the press";
    EXPECT_EQ(Game_GetState(), GameState_Race);
    Frames(1);
    EXPECT_EQ(Game_GetState(), GameState_Race) << "the first update after the fade asks for the change";
    Frames(1);
    EXPECT_EQ(Game_GetState(), GameState_DebugMenu) << "the change happens at the start of the next frame";
    EXPECT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectLevel);

    EXPECT_EQ(RaceManager_GetWorld(), nullptr);
    EXPECT_EQ(RaceManager_GetSpline(), nullptr);
    // The setup is reached through a pointer and looked at after the race has gone. A null
    // controller class is what marks a slot as empty, so a slot left over here would put a runner
    // into the next race.
    const RaceSetup *pSetup = RaceManager_GetSetup();
    for (uint32_t i = 0; i < RACEMANAGER_MAX_PLAYERS; ++i)
    {
        EXPECT_EQ(RaceManager_GetPlayer(i), nullptr) << "slot " << i;
        EXPECT_EQ(pSetup->pControllerClasses[i], nullptr) << "a new race needs new slots";
    }
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u);
}

TEST_F(RaceTest, PausedRaceStillQuits)
{
    StartInMenu();
    EnterRace({0});
    Press(kPause);
    // Taken once the pause is in force. The fade and the way back to the menu must then go by
    // without a single update of the level.
    int updates = s_updates;
    Press(kQuit);
    FramesUntilTheFadeEnds();
    Frames(2);
    EXPECT_EQ(Game_GetState(), GameState_DebugMenu);
    EXPECT_EQ(s_updates, updates) << "the picture stays frozen under the fade";
}

// Damages one size of the first chunk header of a pak (at 256 the size, at 260 the stored size).
// A pak of one chunk in the first form, without the sums the writer adds, whose chunk header says
// another size.
std::vector<uint8_t> WithFirstChunkSize(std::vector<uint8_t> pak, uint32_t size, size_t at = 256)
{
    // Cuts off what the writer put at the end, so that the changed header is judged by itself and
    // not by a sum. The length of the cut fits the paks of one chunk that the callers pass.
    pak.resize(pak.size() - sizeof(uint32_t) - sizeof(qnPakSums));
    // The first four bytes of the pak hold the number of chunks, and the offset counts from the
    // header after them. With the default 256 the bytes 260 to 263 change; with 260 it is the
    // bytes 264 to 267.
    std::memcpy(pak.data() + 4 + at, &size, sizeof(size));
    return pak;
}

std::vector<uint8_t> WithByteFlipped(std::vector<uint8_t> pak, size_t at)
{
    // Flipping a bit changes the byte whatever its value was. The sums stay in place here, since
    // they are what must notice the damage.
    pak[at] ^= 0x01;
    return pak;
}

TEST_F(RaceTest, DamagedLevelsSayWhichPakAndChunkFailedAndStillQuit)
{
    // Half of this pak makes the truncated case. Its three headers would need 4 + 3 * 264 = 796
    // bytes and the half has 774, while the chunk count at the front can still be read.
    std::vector<uint8_t> good = TestLevelPak();
    // The case of the lying stored size claims half of the scene's full size. That runs past the
    // end of the file because the scene packs to less than half, so a scene that packed badly
    // would no longer bring out the expected message.
    std::vector<uint8_t> scene = MakeScene("Level");
    const std::vector<uint8_t> dxt5 = TestData_MakeDDS(4, 4, {{1, 2, 3, 255}}, "DXT5");
    // The first image is in the pak and the second is not. The message calls it frame 2, so frames
    // are counted from one.
    const std::string list = "panel.dds\r\nnothere.dds\r\n";
    struct Case
    {
        const char *pWhy;
        const char *pRow;
        std::vector<uint8_t> pak;       // written as "levels/bad.pak" unless empty
        const char *pMessage;           // expected once in the output
        // Kept apart from bWorld, as the two can differ: a scene without a world still gives a
        // route.
        bool bSpline;
        bool bWorld;                    // the level loads without what failed
    } cases[] = {
        {"no pak file", "Bad,missing.pak", {}, "pak file 'MISSING.PAK' cannot be read: missing.", false, false},
        {"no pak file named", "Bad", {}, "pak file '' cannot be read: not a regular file.", false, false},
        {"a truncated pak", "Bad,bad.pak", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2),
         "pak file 'BAD.PAK' cannot be read: its 3 chunk headers do not fit in its 774 bytes.",
         false, false},
        {"a chunk whose stored size lies", "Bad,bad.pak",
         WithFirstChunkSize(Pak({{"levels\\bad\\bad.qns", scene}}), (uint32_t)scene.size() / 2, 260),
         "pak file 'BAD.PAK' cannot be read: the data of chunk 0 'levels\\bad\\bad.qns' runs past the end of the file.", false, false},
        {"a pak without a scene", "Bad,bad.pak", Pak({{"levels\\bad\\panel.dds", TestData_MakeSolidDDS(4, 4, {})}}),
         "pak file 'BAD.PAK' holds no scene", false, false},
        {"a scene without a world", "Bad,bad.pak", Pak({{"levels\\bad\\bad.qns", MakeScene("Level", false)}}),
         "File 'levels\\bad\\bad.qns' in '..\\data\\levels\\BAD.PAK': the scene holds no world.", true, false},
        {"a scene chunk that does not unpack", "Bad,bad.pak",
         WithFirstChunkSize(Pak({{"levels\\bad\\bad.qns", scene}}), (uint32_t)scene.size() + 1),
         "File 'levels\\bad\\bad.qns' in '..\\data\\levels\\BAD.PAK': the chunk's data is damaged", false, false},
        {"a byte of the scene chunk damaged", "Bad,bad.pak",
         WithByteFlipped(Pak({{"levels\\bad\\bad.qns", scene}}), 4 + 264 + 100),
         "File 'levels\\bad\\bad.qns' in '..\\data\\levels\\BAD.PAK': the chunk is damaged: its stored bytes do not "
         "match the pak's sum of them.", false, false},
        {"a damaged texture", "Bad,bad.pak",
         Pak({{"levels\\bad\\panel.dds", dxt5}, {"levels\\bad\\bad.qns", scene}}),
         "File 'levels\\bad\\panel.dds' in '..\\data\\levels\\BAD.PAK': not a DXT1 texture (its format is 'DXT5').", true, true},
        {"a damaged image list", "Bad,bad.pak",
         Pak({{"levels\\bad\\panel.dds", TestData_MakeSolidDDS(4, 4, {})},
              {"levels\\bad\\panel.ifl", std::vector<uint8_t>(list.begin(), list.end())},
              {"levels\\bad\\bad.qns", MakeScene("Level", true, "panel.ifl")}}),
         "File 'levels\\bad\\panel.ifl' in '..\\data\\levels\\BAD.PAK': its frame 2, 'nothere.dds', does not load.", true, true},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Write("levels/levels.csv", std::string(c.pRow) + "\r\n");
        // The pak of the case before would otherwise still be there for a case that brings none of
        // its own.
        std::filesystem::remove(data + "levels/bad.pak");
        if (!c.pak.empty())
            Write("levels/bad.pak", std::string(c.pak.begin(), c.pak.end()));
        StartInMenu();
        // Each case, however far its level got, must come back to this number once the race has
        // been left.
        uint32_t blocks = qnMemoryManager_GetNumberOfUsedBlocks();

        ::testing::internal::CaptureStdout();
        EnterRace({0, 1});
        std::string out = ::testing::internal::GetCapturedStdout();
        const size_t at = out.find(c.pMessage);
        EXPECT_NE(at, std::string::npos) << out;
        // Searches on from just behind the first match. When there was none, at + 1 wraps round to
        // 0 and this search finds nothing either, so the line before is the one that reports it.
        EXPECT_EQ(out.find(c.pMessage, at + 1), std::string::npos) << "said once: " << out;
        EXPECT_EQ(RaceManager_GetWorld() != nullptr, c.bWorld);
        EXPECT_EQ(RaceManager_GetSpline() != nullptr, c.bSpline);
        // Slot 0 is filled in each case, so a runner is expected exactly when there is a world to
        // put it in.
        EXPECT_EQ(RaceManager_GetPlayer(0) != nullptr, c.bWorld) << "no world, no runners";
        EXPECT_EQ(qnFileManager_GetFilePath(), nullptr);

        // The key must work even in a race without a world, or a damaged level would leave the
        // player stuck in it.
        Press(kQuit);
        FramesUntilTheFadeEnds();
        Frames(2);
        EXPECT_EQ(Game_GetState(), GameState_DebugMenu);
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), blocks) << "nothing the race made is left";
        Game_Quit();
        EXPECT_FALSE(Game_Update());
        bStarted = false;
    }
}

// A race that cannot be raced as it was set up (its level does not load, or the runner of a filled
// slot cannot be built) says why and keeps the reason. As first designed it is raced all the same,
// the slot left empty; with "REFUSE_BROKEN_RACE" TRUE it goes straight back to the menu, which
// says why below its list until a level is chosen.
TEST_F(RaceTest, ARaceThatCannotBeRacedSaysWhyAndIsRefusedWhenTheKeySaysSo)
{
    // Both files are read in their shipped state before the loop. Each round writes its own
    // version from these copies, so no change carries over to the next round.
    const std::string config = TestFolder_Read(data + "gameConfig.txt");
    const std::string characters = TestFolder_Read(data + "characters/characters.csv");
    // Fails the test when the table no longer holds the name to be replaced; the case would
    // otherwise run with sound characters and expect a failure that cannot come.
    auto replaced = [](std::string text, const std::string &from, const std::string &to) {
        const size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? text : text.replace(at, from.size(), to);
    };
    const struct
    {
        const char *pWhy;
        std::string levels, characters;
        std::initializer_list<uint32_t> slots;   // slot 0 the keyboard's runner, the others route runners
        const char *pFailure;                    // kept; empty: the race is raced
        const char *pLine;                       // said once on standard output; null: nothing of the race's own
    } cases[] = {
        {"a race that can be raced", "Test,test.pak\r\n", characters, {0, 1}, "", nullptr},
        {"a level whose pak file is missing", "Bad,missing.pak\r\n", characters, {0},
         "BAD cannot be raced: its pak file, MISSING.PAK, cannot be read: missing", nullptr},
        {"the keyboard's runner without its Run animation", "Test,test.pak\r\n",
         replaced(characters, "runner_run.qns", "nothere.qns"), {0},
         "RUNNER cannot race: its Run animation, NOTHERE.QNS, is missing",
         "Race of TEST: RUNNER, of slot 0, cannot race: its Run animation, NOTHERE.QNS, is missing."},
        {"a route runner without its skin", "Test,test.pak\r\n", replaced(characters, "dash.qns", "nobody.qns"), {0, 1},
         "DASH cannot race: its skin, NOBODY.QNS, is missing",
         "Race of TEST: DASH, of slot 1, cannot race: its skin, NOBODY.QNS, is missing."},
        {"a character the table names no files for", "Test,test.pak\r\n", "Ann\r\n", {0},
         "ANN cannot race: its skin is named nowhere in the character table",
         "Race of TEST: ANN, of slot 0, cannot race: its skin is named nowhere in the character table."},
    };
    for (const auto &c : cases)
    {
        for (const bool bRefuse : {false, true})
        {
            SCOPED_TRACE(std::string(c.pWhy) + (bRefuse ? ", refused" : ", as first designed"));
            // The key is added behind the shipped text, which therefore has to end with a line
            // break for the key to stand on a line of its own.
            Write("gameConfig.txt", config + (bRefuse ? "REFUSE_BROKEN_RACE,TRUE\r\n" : ""));
            Write("levels/levels.csv", c.levels);
            Write("characters/characters.csv", c.characters);
            StartInMenu();
            ::testing::internal::CaptureStdout();
            // Sets the race up by hand instead of through EnterRace, which waits for the fade and
            // insists on the race state; a refused race has left that state by then.
            RaceManager_SetLevel(0);
            for (uint32_t slot : c.slots)
                RaceManager_SetPlayer(slot, slot % CharacterManager_GetNumberOfCharacters(), &s_idleController, 0);
            Game_SetState(GameState_Race);
            Frames(1);
            const std::string out = ::testing::internal::GetCapturedStdout();
            // A race that can be raced is expected to give an empty string and not null, which
            // EXPECT_STREQ tells apart.
            EXPECT_STREQ(RaceManager_GetFailure(), c.pFailure);
            if (c.pLine)
            {
                // The line breaks on both sides make sure that the message is a whole line of its
                // own.
                const size_t at = out.find(std::string("\n") + c.pLine + "\n");
                EXPECT_NE(at, std::string::npos) << out;
                // The match begins at the line break, so the message starts at at + 1, and
                // searching from at + 2 steps past this first copy.
                EXPECT_EQ(out.find(c.pLine, at + 2), std::string::npos) << "said once: " << out;
            }
            // Both are needed: the key set and a reason kept. The first case shows that the key
            // alone does not turn a good race away.
            const bool bRefused = bRefuse && c.pFailure[0];
            // The frame before entered the race and found the reason; a refusal takes effect in
            // this one.
            Frames(1);
            EXPECT_EQ(Game_GetState(), bRefused ? GameState_DebugMenu : GameState_Race) << "the frame after";
            EXPECT_EQ(g_debugMenuVars.bShowRefusal != 0, bRefused);
            if (bRefused)
            {
                EXPECT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectLevel);
                EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u) << "nothing of the race is left";
                // This press chooses the level, which moves the menu on to the characters.
                Press(0x0010);
                EXPECT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectCharacter);
                EXPECT_FALSE(g_debugMenuVars.bShowRefusal) << "a level chosen, the reason is gone";
            }
            Game_Quit();
            EXPECT_FALSE(Game_Update());
            bStarted = false;
        }
    }
}

// --race asks for one race; one that cannot be raced as asked ends the run at once with status 1
// and the reason, whether the race would have gone on (as first designed) or been refused.
TEST(RaceRun, ARaceThatCannotBeRacedEndsARunOfRaceWithStatusOne)
{
    const std::string folder = TestFolder_Make();
    // The test overwrites the program's data, so it works on an installation of its own.
    const std::string program = PrivateInstall(folder);
    const std::string config = TestFolder_Read(folder + "data/gameConfig.txt");
    const std::string run = TestFolder_Read(folder + "data/characters/runner_run.qns");
    const std::string dash = TestFolder_Read(folder + "data/characters/dash_run.qns");
    const std::string city = TestFolder_Read(folder + "data/levels/city.pak");
    const struct
    {
        const char *pWhy;
        const char *pArguments;
        // The first 100 bytes of the city's pak keep the chunk count but do not reach the end of
        // even one header, which takes 4 + 264 bytes.
        const char *pFile;        // below the data folder, cut to its first 100 bytes
        const char *pReason;
    } cases[] = {
        {"the runner's Run animation cut short", "--race city", "characters/runner_run.qns",
         "RUNNER cannot race: its Run animation, RUNNER_RUN.QNS, is cut short"},
        {"a route runner's cut short", "--race city --cpu-runners 1", "characters/dash_run.qns",
         "DASH cannot race: its Run animation, DASH_RUN.QNS, is cut short"},
        {"the level's pak file cut short", "--race city", "levels/city.pak",
         "CITY cannot be raced: its pak file, CITY.PAK, cannot be read"},
    };
    for (const auto &c : cases)
    {
        for (const bool bRefuse : {false, true})
        {
            SCOPED_TRACE(std::string(c.pWhy) + (bRefuse ? ", refused" : ", as first designed"));
            const std::string key = bRefuse ? "REFUSE_BROKEN_RACE,TRUE\r\n" : "";
            // The files are put back before one of them is damaged, so each round has exactly one
            // fault, and the damage of the round before cannot supply the reason.
            ASSERT_TRUE(TestFolder_Write(folder + "data/gameConfig.txt", config + key));
            ASSERT_TRUE(TestFolder_Write(folder + "data/characters/runner_run.qns", run));
            ASSERT_TRUE(TestFolder_Write(folder + "data/characters/dash_run.qns", dash));
            ASSERT_TRUE(TestFolder_Write(folder + "data/levels/city.pak", city));
            const std::string damaged = folder + "data/" + c.pFile;
            ASSERT_TRUE(TestFolder_Write(damaged, TestFolder_Read(damaged).substr(0, 100)));
            const PlimRun result = RunPlim(std::string("--headless --no-pacing --frames 100 ") + c.pArguments, program);
            // The same status is expected with and without the key, because the run was asked for
            // this one race.
            EXPECT_EQ(result.status, 1) << result.output;
            const std::string said = std::string("plim: --race: the race cannot start: ") + c.pReason;
            EXPECT_NE(result.output.find(said), std::string::npos) << result.output;
        }
    }
}

} // namespace

namespace
{

// Every chunk of the city's pak is read as its race starts: a byte damaged anywhere in one of them
// is named then, and never read half-right.
struct CityPakTest : GameFixture
{
};

TEST_F(CityPakTest, AByteDamagedInAnyChunkOfTheCitysPakIsNamedWhenTheRaceLoadsIt)
{
    const std::string pakPath = data + "levels/city.pak";
    const std::string good = TestFolder_Read(pakPath);
    // Reads from the undamaged copy, so the offsets worked out below stay right while the file on
    // disk changes. Copying the bytes avoids reading through a pointer that may not be aligned.
    auto u32 = [&](size_t at) {
        uint32_t value;
        std::memcpy(&value, good.data() + at, sizeof(value));
        return value;
    };
    const uint32_t numberOfChunks = u32(0);
    // With no chunks the loops below would pass without testing anything.
    ASSERT_GT(numberOfChunks, 1u);
    // One run of the game serves all the rounds. That works because the pak is opened afresh for
    // each race and closed once the level is read, so a file rewritten in between is seen.
    Start();
    Frames(1);
    ASSERT_EQ(Game_GetState(), GameState_DebugMenu);
    // The data begins behind the count and the headers: with 3 chunks that is 4 + 3 * 264 = 796.
    size_t start = 4 + (size_t)numberOfChunks * 264;
    for (uint32_t chunk = 0; chunk < numberOfChunks; ++chunk)
    {
        // The name field is 256 bytes long, and going through c_str ends the name at its first
        // zero byte.
        const std::string name = good.substr(4 + (size_t)chunk * 264, 256).c_str();
        const uint32_t stored = u32(4 + (size_t)chunk * 264 + 260);
        // The block's method byte, a byte inside it and its last byte.
        for (size_t at : {start, start + stored / 2, start + stored - 1})
        {
            SCOPED_TRACE(name + " at byte " + std::to_string(at));
            std::string damaged = good;
            // Starts from the good bytes each time, so a single bit of the whole pak is wrong and
            // the message can name one chunk only.
            damaged[at] = (char)(damaged[at] ^ 0x20);
            ASSERT_TRUE(TestFolder_Write(pakPath, damaged));
            RaceManager_SetLevel(0);
            RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
            ::testing::internal::CaptureStdout();
            Game_SetState(GameState_Race);
            Frames(1);
            FramesUntilTheFadeEnds();
            const std::string out = ::testing::internal::GetCapturedStdout();
            // The damage is reported but the race state is still entered, as the shipped
            // configuration does not refuse the race.
            ASSERT_EQ(Game_GetState(), GameState_Race);
            EXPECT_NE(out.find("\nFile '" + name + "' in '..\\data\\levels\\CITY.PAK': the chunk is damaged: its stored "
                                                   "bytes do not match the pak's sum of them.\n"),
                      std::string::npos)
                << out;
            // Goes to the menu directly, without the quit key and its fade, and gives the change
            // two frames before the next round sets up its race.
            Game_SetState(GameState_DebugMenu);
            Frames(2);
            ASSERT_EQ(Game_GetState(), GameState_DebugMenu);
        }
        // The blocks lie one behind the other in the order of their headers. With 2 chunks the
        // first starts at 532, and if it stores 1000 bytes the second starts at 1532.
        start += stored;
    }
}

} // namespace
