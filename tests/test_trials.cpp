// Time trials: the gates' rule (passed in one step, the right way, within the gate), routes checked
// against it; trick scores; the player's records; and trials raced on a level of the tests' own.
#include "game/debugmenu.h"
#include "game/gameformat.h"
#include "game/ghostplayercontroller.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/trialmanager.h"
#include "game/trialrecords.h"
#include "game/trickmanager.h"
#include "game/trickscore.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/collisionfixtures.h"
#include "tests/gamefixture.h"
#include "tests/testfolder.h"
#include "tools/levelbuilder.h"
#include "tools/leveldesc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>

using namespace collisionfixtures;

namespace
{
// A gate 6 wide and 4 high with its foot at the origin, passed along +z.
constexpr TrialGate kGate = {{0, 0, 0}, {0, 0, qnFIXED_ONE}, 6 * qnFIXED_ONE, 4 * qnFIXED_ONE};
} // namespace

// Each case is one step from a point to another, tested against kGate, which spans x from -3 to 3
// on the plane z = 0. The plane belongs to the far side: landing on it counts and starting on it
// does not, so a runner who stops exactly on the plane and goes on is counted once, not twice.
TEST(TrialGate, PassedOnlyThroughTheGateTheRightWay)
{
    struct Case
    {
        const char *pWhy;
        // The two ends of the step. Whether it lies within the gate is judged where the step meets
        // the plane, not at either end: the slant from x = -4 to x = 2 crosses halfway, at x = -1,
        // and passes although it began outside the width.
        qnVector from, to;
        bool bPassed;
    } cases[] = {
        {"through the middle", V(0, 0, -0.1), V(0, 0, 0.1), true},
        {"landing on its plane counts", V(0, 0, -0.1), V(0, 0, 0), true},
        {"starting on its plane does not", V(0, 0, 0), V(0, 0, 0.1), false},
        {"backwards", V(0, 0, 0.1), V(0, 0, -0.1), false},
        {"at its edge", V(3, 0, -0.1), V(3, 0, 0.1), true},
        {"beside it", V(3.1, 0, -0.1), V(3.1, 0, 0.1), false},
        {"on a slant through it: where the step meets the plane counts", V(-4, 1, -1), V(2, 1, 1), true},
        {"over its top", V(0, 4.1, -0.1), V(0, 4.1, 0.1), false},
        {"a little under its foot, as on a slope", V(0, -0.5, -0.1), V(0, -0.5, 0.1), true},
        {"in the street below a roof gate", V(0, -5, -0.1), V(0, -5, 0.1), false},
        {"a long step over it", V(0, 0, -10), V(0, 0, 10), true},
        {"alongside, never crossing", V(-2, 0, -1), V(-2, 0, -0.5), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrialGate_IsPassed(kGate, c.from, c.to), c.bPassed) << c.pWhy;

    // A gate facing +x (90 degrees) measures its width along z.
    const TrialGate turned = {V(10, 0, 0), {qnFIXED_ONE, 0, 0}, 2 * qnFIXED_ONE, qnFIXED_ONE};
    // The gate is 2 wide, so it reaches 1 to either side of its middle, now along z: 0.9 is inside
    // and 1.1 is outside.
    EXPECT_TRUE(TrialGate_IsPassed(turned, V(9.9, 0, 0.9), V(10.1, 0, 0.9)));
    EXPECT_FALSE(TrialGate_IsPassed(turned, V(9.9, 0, 1.1), V(10.1, 0, 1.1)));
}

TEST(TrialGate, ARouteMustPassEveryGateInOrder)
{
    const TrialGate gates[] = {kGate,
                               {V(0, 0, 10), {0, 0, qnFIXED_ONE}, 6 * qnFIXED_ONE, 4 * qnFIXED_ONE},
                               {V(10, 0, 20), {qnFIXED_ONE, 0, 0}, 6 * qnFIXED_ONE, 4 * qnFIXED_ONE}};
    struct Case
    {
        const char *pWhy;
        std::vector<qnVector> route;
        // The index of the first gate not passed, or -1 when the route passes them all. Gate 0 is
        // where the route begins and cannot be missed, so an empty route misses gate 1. In the
        // case with the wrong side the route passes gate 1, goes round to x = 15 and comes back
        // through x = 10 against the gate's facing, so it misses gate 2.
        int missed;
    } cases[] = {
        {"knot by knot", {V(0, 0, 15), V(5, 0, 20), V(12, 0, 20)}, -1},
        {"one leg through two gates", {V(0, 0, 20), V(15, 0, 20)}, -1},
        {"stopping short of the second", {V(0, 0, 8)}, 1},
        {"the last gate from the wrong side", {V(0, 0, 15), V(15, 0, 15), V(15, 0, 20), V(5, 0, 20)}, 2},
        {"no knots at all", {}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrialGate_FirstMissed(gates, 3, c.route.data(), (uint32_t)c.route.size()), c.missed) << c.pWhy;
}

// ---- Trick scores ---------------------------------------------------------------------------

namespace
{
// Runs the trick code on a small table of its own, in a folder made for the test, so the expected
// scores do not hang on the game's own table. A vault is worth 50 and a climb 40; one row names no
// move of the game, and a slide has no row at all.
struct TrickScoreTest : ::testing::Test
{
    std::string folder;
    void SetUp() override
    {
        // Room for the ghost of an hour's run.
        ASSERT_TRUE(qnMemoryManager_Init(4 << 20));
        ASSERT_TRUE(qnFileManager_Init());
        folder = TestFolder_Make();
        ASSERT_TRUE(TestFolder_Write(folder + "data/characters/tricks.csv",
                                     "Kong Vault,Not a move of the game,150,0,FALSE\r\nVault,,50,0,FALSE\r\n"
                                     "Climb,,40,0,FALSE\r\n"));
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
        // Last, because it needs the table written and the base folder and data path pointing at
        // it. TearDown undoes the steps in reverse.
        ASSERT_TRUE(TrickManager_Init());
    }
    void TearDown() override
    {
        TrickManager_Shutdown();
        qnFileManager_Shutdown();
        qnMemoryManager_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }
};
} // namespace

// A sequence is a text of steps: V and C begin a vault and a climb, M collects a trick multiplier,
// "in N" and "out N" pass N frames in a trick's state and out of one.
TEST_F(TrickScoreTest, TricksChainWithinTheWindowAndMultipliersDoubleTheChain)
{
    struct Case
    {
        const char *pWhy;
        const char *pSteps;
        // The expected score adds the points of a chain, multiplies them by the number of its
        // tricks and doubles that for each multiplier collected in it. For "V M out 5 M C" that is
        // (50 + 40) * 2 * 4 = 720. Chains banked apart are simply added: 180 + 50 = 230 in the
        // last case.
        uint32_t tricks, score;
    } cases[] = {
        {"one trick scores its table points", "V in 20 out 61", 1, 50},
        {"two within the window chain: points times length", "V in 20 out 30 C in 20", 2, (50 + 40) * 2},
        {"the window's last frame still chains", "V in 1 out 60 C", 2, (50 + 40) * 2},
        {"a frame past it starts anew", "V in 1 out 61 C", 2, 50 + 40},
        {"time in a trick's state holds the window open", "V in 300 out 60 C", 2, (50 + 40) * 2},
        {"a multiplier mid-chain doubles it", "V out 10 M out 10 C", 2, (50 + 40) * 2 * 2},
        {"two multipliers double it twice", "V M out 5 M C", 2, (50 + 40) * 2 * 4},
        {"a multiplier with no chain running starts one", "M out 30 V", 1, 50 * 2},
        {"a multiplier whose window passes with no trick is worth nothing", "M out 61 V", 1, 50},
        {"a chain banked leaves the next one on its own", "V C out 61 V", 3, (50 + 40) * 2 + 50},
    };
    for (const Case &c : cases)
    {
        TrickScore score;
        TrickScore_Reset(&score);
        std::istringstream steps(c.pSteps);
        // Read word by word. V, C and M act at once and take no frame; only "in" and "out" let
        // time pass, and the number after them is read in the last branch.
        for (std::string step; steps >> step;)
        {
            if (step == "V")
                TrickScore_Trick(&score, TrickScore_GetTrickForState(PlayerState_Vault));
            else if (step == "C")
                TrickScore_Trick(&score, TrickScore_GetTrickForState(PlayerState_Climb));
            else if (step == "M")
                TrickScore_Multiplier(&score);
            else
            {
                int frames = 0;
                steps >> frames;
                // One step for each frame. True means the player is in a trick's state, which
                // keeps the window open however long it lasts; false uses up one of the 60 frames
                // in which the next trick still joins the chain.
                for (int i = 0; i < frames; ++i)
                    TrickScore_Step(&score, step == "in");
            }
        }
        // Several sequences end with their chain still running. Finishing closes it, so the totals
        // below cover the last chain too.
        TrickScore_Finish(&score);
        EXPECT_EQ(score.numberOfTricks, c.tricks) << c.pWhy;
        EXPECT_EQ(score.score, c.score) << c.pWhy;
    }
    // -1 is the answer for a state that scores nothing, so callers have to tell it from a trick's
    // index.
    EXPECT_EQ(TrickScore_GetTrickForState(PlayerState_Run), -1) << "running is no trick";
    EXPECT_EQ(TrickScore_GetTrickForState(PlayerState_Slide), -1) << "a move whose trick the table lacks";
}

// ---- Records --------------------------------------------------------------------------------

namespace
{
// Takes the folder and the managers from TrickScoreTest and adds the key of one record: a level, a
// trial and a character, which together name its files.
struct TrialRecordsTest : TrickScoreTest
{
    TrialRecordKey key;
    void SetUp() override
    {
        TrickScoreTest::SetUp();
        TrialRecords_MakeKey("City", "Old Town", "Dash", &key);
    }
    // The names go into the file name in upper case and with the space as an underscore, so "Old
    // Town" becomes OLD_TOWN. The table of the record and the script of its best run differ only
    // in the extension.
    std::string Record() const { return folder + "data/records/trial-CITY-OLD_TOWN-DASH.txt"; }
    std::string Run() const { return folder + "data/records/trial-CITY-OLD_TOWN-DASH.run"; }
};
} // namespace

TEST_F(TrialRecordsTest, ARecordIsWrittenWholeAndReadBack)
{
    std::filesystem::create_directories(folder + "data/records");
    // Three runs with a best of 61380 ms and two splits. The splits rise and the last equals the
    // best time; a record without that would be refused when read.
    const TrialRecord record = {3, 61380, 900, 1250, 2, {30030, 61380}};
    ASSERT_TRUE(TrialRecords_Write(&key, &record));
    EXPECT_FALSE(std::filesystem::exists(Record() + ".tmp")) << "written beside, then renamed over it";
    EXPECT_NE(TestFolder_Read(Record()).find("Trial,OLD_TOWN\r\nLevel,CITY\r\nCharacter,DASH\r\nRuns,3\r\nBest,61380\r\n"),
              std::string::npos)
        << TestFolder_Read(Record());
    TrialRecord read;
    ASSERT_TRUE(TrialRecords_Read(&key, 2, &read));
    // Compared as bytes, so the unused splits count too. The initializer left them 0 in the record
    // written, and the reader has to clear them in the one it fills.
    EXPECT_EQ(std::memcmp(&read, &record, sizeof(read)), 0);
    // The second argument is the number of splits the trial has now. The file holds 2, so asking
    // for 3 makes the whole record unusable: it is renamed, and the next read finds no file.
    EXPECT_FALSE(TrialRecords_Read(&key, 3, &read)) << "the trial's gates changed since";
    EXPECT_TRUE(std::filesystem::exists(Record() + ".damaged")) << "and the record is kept aside, not lost";
    EXPECT_FALSE(std::filesystem::exists(Record()));
    EXPECT_FALSE(TrialRecords_Read(&key, 2, &read)) << "none now";
    // The same variable held 61380 after the first read, so a 0 shows that a failed read clears
    // the record instead of leaving old values in it.
    EXPECT_EQ(read.bestTime, 0u);
}

TEST_F(TrialRecordsTest, ADamagedRecordIsNamedKeptAsideAndReadAsNone)
{
    struct Case
    {
        const char *pWhy;
        const char *pText;
        // A part of the message expected. Keys and values are quoted in upper case there, which is
        // why "fast" in the file is looked for as 'FAST'.
        const char *pSaid;
    } cases[] = {
        {"a time that is no number", "Runs,1\r\nBest,fast\r\nSplit,1\r\n", "'BEST' holds 'FAST', not a whole number"},
        {"a time past an hour", "Runs,1\r\nBest,3600001\r\n", "'BEST' holds '3600001'"},
        {"splits that fall", "Runs,1\r\nBest,900\r\nSplit,500\r\nSplit,400\r\n", "do not rise gate by gate"},
        {"a last split that is not the best", "Runs,1\r\nBest,900\r\nSplit,500\r\nSplit,800\r\n", "last split is not"},
        {"splits and no best", "Runs,1\r\nSplit,500\r\nSplit,900\r\n", "splits but no best time"},
        {"a best and no run", "Best,900\r\nSplit,500\r\nSplit,900\r\n", "a best time but no run"},
        {"an empty file, which is no table", "", "it is not a table of keys and values"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Written anew for each case, since the read before moved the file aside.
        ASSERT_TRUE(TestFolder_Write(Record(), c.pText));
        // The copy the case before set aside is removed, so the one compared below can only come
        // from this case.
        std::filesystem::remove(Record() + ".damaged");
        TrialRecord read;
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(TrialRecords_Read(&key, 2, &read));
        const std::string said = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("Records 'records\\trial-CITY-OLD_TOWN-DASH.txt' are damaged"), std::string::npos) << said;
        EXPECT_NE(said.find(c.pSaid), std::string::npos) << said;
        EXPECT_NE(said.find("kept as 'trial-CITY-OLD_TOWN-DASH.txt.damaged'"), std::string::npos) << said;
        EXPECT_EQ(TestFolder_Read(Record() + ".damaged"), c.pText) << "nothing is lost";
        EXPECT_EQ(read.bestTime, 0u);
    }
    // Not everything incomplete is damage. A player may have runs and a score without a finish
    // that counts as a best, and a key the reader does not know is skipped.
    ASSERT_TRUE(TestFolder_Write(Record(), "Runs,2\r\nSomeNewKey,x\r\nBestScore,40\r\n"));
    TrialRecord read;
    EXPECT_TRUE(TrialRecords_Read(&key, 2, &read)) << "runs and no best yet, an unknown key passed over";
    EXPECT_EQ(read.runs, 2u);
    EXPECT_EQ(read.bestScore, 40u);
}

TEST_F(TrialRecordsTest, TheBestRunIsAScriptFromTheFrameBeforeTheRace)
{
    std::filesystem::create_directories(folder + "data/records");
    // Each entry is a number of frames and the buttons held through them. They add up to 3 + 2 + 1
    // + 2 = 8 frames. The file puts one more in front, "1 -", for the frame before the race;
    // reading the run back drops it again.
    const TrialButtonRun runs[] = {{3, 0}, {2, qnButton_Up}, {1, qnButton_Up | qnButton_1}, {2, qnButton_Up}};
    ASSERT_TRUE(TrialRecords_WriteRun(&key, runs, 4, 1234));
    const std::string text = TestFolder_Read(Run());
    EXPECT_NE(text.find("# plim --trial CITY:OLD_TOWN:DASH --input THIS_FILE plays it again\r\n1 -\r\n3 -\r\n2 UP\r\n"
                        "1 UP+BUTTON1\r\n"),
              std::string::npos)
        << text;
    uint32_t frames = 0;
    GhostButtons *pButtons = TrialRecords_ReadRun(&key, &frames);
    ASSERT_NE(pButtons, nullptr);
    ASSERT_EQ(frames, 8u) << "every frame of the race, the one before it left out";
    // Frames 0 to 2 hold nothing, so frame 3 is the first with UP. The file stores only what is
    // held; what is newly pressed is worked out from the frame before. UP is therefore pressed in
    // frame 3 and not in frame 4, and in frame 5 only BUTTON1 is new while UP stays held.
    EXPECT_EQ(pButtons[3].held, (uint32_t)qnButton_Up);
    EXPECT_EQ(pButtons[3].pressed, (uint32_t)qnButton_Up) << "newly held";
    EXPECT_EQ(pButtons[4].pressed, 0u);
    EXPECT_EQ(pButtons[5].pressed, (uint32_t)qnButton_1);
    // The caller owns the array that was read and frees it.
    qnFREE(pButtons);

    // The longest best run: an hour of the clock, 33 ms a frame, after the count and the frame before.
    const TrialButtonRun longest[] = {{90, 0}, {TRIAL_MAX_TIME / 33 + 1, qnButton_Up}};
    ASSERT_TRUE(TrialRecords_WriteRun(&key, longest, 2, TRIAL_MAX_TIME));
    pButtons = TrialRecords_ReadRun(&key, &frames);
    EXPECT_NE(pButtons, nullptr) << "an hour's run reads back";
    // An hour is 3600000 ms, and 3600000 / 33 gives 109090 whole frames. One more and the 90 of
    // the count make 109181.
    EXPECT_EQ(frames, 90u + TRIAL_MAX_TIME / 33 + 1);
    // The check above does not end the test, so the pointer can be null here.
    if (pButtons)
        qnFREE(pButtons);

    // The third line spells its number as a word. The message has to name that line, and the file
    // is kept aside as a damaged record is. Lines that end in LF alone are read as well.
    ASSERT_TRUE(TestFolder_Write(Run(), "1 -\n10 UP\nforty UP\n"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(TrialRecords_ReadRun(&key, &frames), nullptr);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("line 3 is not '<frames> <buttons>'"), std::string::npos) << said;
    EXPECT_TRUE(std::filesystem::exists(Run() + ".damaged"));
}

// ---- Trials raced -----------------------------------------------------------------------------

namespace
{
// A yard: a floor, a rail to vault across the way and gates before and after it.
const char *const kYard = R"(scene = 'levels\yard\yard.qns'
[world]
name = "Yard"
[[floor]]
min = [-30, -30]
max = [30, 30]
[[block]]
name = "Rail"
min = [-3, 0, 5.9]
max = [3, 0.7, 6.1]
[[vault]]
block = "Rail"
[[checkpoint]]
name = "Start"
at = [0, 0, -3]
[[checkpoint]]
name = "A"
at = [0, 0, 3]
[[checkpoint]]
name = "B"
at = [0, 0, 10]
[[checkpoint]]
name = "Wrong"
at = [0, 0, 3]
facing = 180
[[trial]]
name = "Line"
checkpoints = ["Start", "A", "B"]
gold = 3.0
silver = 4.0
bronze = 6.0
[[trial]]
name = "Skip"
checkpoints = ["Start", "B", "A"]
gold = 3.0
silver = 4.0
bronze = 6.0
[[trial]]
name = "Wrong"
checkpoints = ["Start", "Wrong"]
gold = 3.0
silver = 4.0
bronze = 6.0
)";

// What a frame of a trial left behind.
struct TrialFrame
{
    // The position along the course in whole units, from the 16.16 fixed point of pos. The
    // comparisons of places use this one, and the ghost's uses the exact pos.
    double z;
    qnVector pos;
    uint32_t clock, nextGate;
    TrialPhase phase;
};

// Builds the yard from its text into a level file in the test's data folder and races on it. The
// frames vector keeps what each Frame call left behind, so a test can look back over a race; its
// length also tells RunTheLine how far the count has got.
struct TrialRaceTest : GameFixture
{
    std::vector<TrialFrame> frames;

    void SetUp() override
    {
        GameFixture::SetUp();
        LevelDesc desc;
        LevelDiag diag;
        LevelBuildResult result;
        // The parse and the build share one diagnosis, and the build is skipped when the parse
        // fails, so the text printed belongs to the step that went wrong.
        ASSERT_TRUE(LevelDesc_Parse(kYard, "yard.toml", &desc, &diag) &&
                    LevelBuilder_Build(desc, LevelBuildOptions(), &result, &diag))
            << LevelDiag_Text(diag);
        std::string error;
        ASSERT_TRUE(LevelBuilder_WritePak((data + "levels/yard.pak").c_str(), result, &error)) << error;
        // The only level in the list, so its index is 0, the one Race asks for.
        Write("levels/levels.csv", "Yard,yard.pak\r\n");
        Trials(true);
    }

    // Writes the test's configuration from the one in the game's data, with or without the keys
    // that turn trials on, give the ghost and set the restart button. It replaces the whole file,
    // so it is called before the game starts and before a test adds keys of its own.
    void Trials(bool bOn)
    {
        const std::string config = TestFolder_Read(std::string(PLIM_DATA_DIR) + "/gameConfig.txt");
        Write("gameConfig.txt", config + (bOn ? "TRIALS,TRUE\r\nTRIAL_GHOST,TRUE\r\nBUTTON_RESTART,BUTTON9\r\n" : ""));
    }

    // Starts the game, lets one frame pass and goes straight to the race without the menu. The
    // level, the player and the trial are set first, since entering the race state begins the race
    // with them. The trial's name is matched without regard to case: the tests say "line" for
    // "Line".
    void Race(const char *pTrial)
    {
        Start();
        Frames(1);
        RaceManager_SetLevel(0);
        RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
        TrialManager_SetTrial(pTrial);
        Game_SetState(GameState_Race);
    }

    // A frame with those keys held; what it left is kept.
    void Frame(uint32_t keys)
    {
        Hold(keys);
        Frames(1);
        const TrialRun *pRun = TrialManager_GetRun();
        const Player *pPlayer = RaceManager_GetPlayer(0);
        ASSERT_NE(pPlayer, nullptr);
        const qnVector pos = *Player_GetPosition(pPlayer);
        frames.push_back({pos.z / 65536.0, pos, pRun->clock, pRun->runners[0].nextGate, pRun->phase});
    }

    // Through the count, then running ahead, jumping at the rail.
    void RunTheLine(uint32_t maxFrames)
    {
        // Counts the frames already kept, so a test that has played part of the count goes on from
        // there. After a new race or a restart, frames has to be cleared first, or the count would
        // be taken as over.
        while (frames.size() < TRIALMANAGER_COUNT_FRAMES)
            Frame(0);
        bool bJumped = false;
        // Ends at the finish or after maxFrames, so a trial that cannot be finished does not run
        // on for ever. The caller checks the phase to see which it was.
        for (uint32_t i = 0; i < maxFrames && TrialManager_GetRun()->phase == TrialPhase_Running; ++i)
        {
            // The rail begins at z = 5.9, so the jump goes out in the first frame after the runner
            // was seen past 5. bJumped keeps it to a single frame; UP stays held throughout.
            const bool bJump = !bJumped && frames.back().z > 5.0;
            bJumped = bJumped || bJump;
            Frame(qnButton_Up | (bJump ? (uint32_t)qnButton_1 : 0u));
        }
    }
};
} // namespace

// The count holds the runner at the start gate; the clock is the frames since it ended, 33 ms
// each, and a split is the clock in the frame the feet crossed the gate's plane.
TEST_F(TrialRaceTest, TheClockAndSplitsAreExactToTheFrame)
{
    Race("line");
    RunTheLine(300);
    const TrialRun *pRun = TrialManager_GetRun();
    ASSERT_EQ(pRun->phase, TrialPhase_Finished);
    for (size_t i = 0; i < TRIALMANAGER_COUNT_FRAMES; ++i)
    {
        // The start gate stands at z = -3. Neither the clock nor the runner may move while the
        // count lasts.
        EXPECT_EQ(frames[i].clock, 0u) << i;
        EXPECT_DOUBLE_EQ(frames[i].z, -3.0) << "held at the start gate, frame " << i;
    }
    EXPECT_EQ(frames[TRIALMANAGER_COUNT_FRAMES].clock, 33u) << "the first free frame";
    const struct
    {
        uint32_t gate;
        double z;
    } gates[] = {{1, 3.0}, {2, 10.0}};
    for (const auto &gate : gates)
    {
        size_t crossed = 0;
        // Looks for the first frame that ended on or past the plane when the one before ended
        // short of it. The search starts at 1 and stops at the first hit, so 0 is free to mean
        // that the gate was not crossed.
        for (size_t i = 1; i < frames.size() && !crossed; ++i)
            crossed = frames[i - 1].z < gate.z && frames[i].z >= gate.z ? i : 0;
        ASSERT_NE(crossed, 0u) << "gate " << gate.gate;
        EXPECT_EQ(pRun->splits[gate.gate], frames[crossed].clock) << "gate " << gate.gate;
        // The first free frame has the index TRIALMANAGER_COUNT_FRAMES and reads 33, hence the +
        // 1. A gate crossed 40 frames after that one is split at 41 * 33 = 1353 ms.
        EXPECT_EQ(frames[crossed].clock, (crossed + 1 - TRIALMANAGER_COUNT_FRAMES) * 33u) << "gate " << gate.gate;
        EXPECT_EQ(frames[crossed - 1].nextGate, gate.gate) << "not before";
    }
    EXPECT_EQ(pRun->runners[0].finishTime, pRun->splits[2]);
    EXPECT_EQ(pRun->score.numberOfTricks, 1u) << "the vault over the rail";
    EXPECT_EQ(pRun->score.score, 50u);
    // The medal is worked out here from the yard's limits of 3, 4 and 6 seconds, so the test holds
    // whatever the exact time of the run is.
    const uint32_t time = pRun->runners[0].finishTime;
    const int32_t medal = time <= 3000 ? (int32_t)TrialMedal_Gold
                          : time <= 4000 ? (int32_t)TrialMedal_Silver
                          : time <= 6000 ? (int32_t)TrialMedal_Bronze
                                         : -1;
    EXPECT_EQ(pRun->medal, medal) << time;
    const qnVector held = *Player_GetPosition(RaceManager_GetPlayer(0));
    // UP stays held for twenty more frames after the finish. The runner may slide on a little
    // while it stops, but less than 2 units.
    for (int i = 0; i < 20; ++i)
        Frame(qnButton_Up);
    EXPECT_TRUE(RaceManager_GetPlayer(0)->pController && ((LocalPlayerController *)RaceManager_GetPlayer(0)->pController)->bHeld)
        << "through the finish the runner is held";
    EXPECT_LT(std::fabs(Player_GetPosition(RaceManager_GetPlayer(0))->z - held.z), 2 << 16) << "it stops";
}

TEST_F(TrialRaceTest, GatesCountOnlyNextAndTheRightWay)
{
    struct Case
    {
        const char *pTrial;
        const char *pWhy;
        // The gate awaited at the end; 0 is the start gate, so a race begins at 1. In "skip" the
        // runner passes A at z = 3 while B is awaited, then B at z = 10 raises it to 2. In "wrong"
        // the only gate faces back towards the start, so it stays at 1.
        uint32_t nextGate;
    } cases[] = {
        {"skip", "B is next, so A passed first does not count; B then does, and A is not met again", 2},
        {"wrong", "a gate passed backwards does not count", 1},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Race(c.pTrial);
        // The frames of the case before would make RunTheLine take the count as already played.
        frames.clear();
        RunTheLine(150);
        // Neither trial can be finished by running ahead, so all 150 frames are used and the phase
        // must still be running.
        EXPECT_EQ(TrialManager_GetRun()->phase, TrialPhase_Running);
        EXPECT_EQ(TrialManager_GetRun()->runners[0].nextGate, c.nextGate);
        EXPECT_GT(frames.back().z, 11.0) << "past every gate";
        // Race starts the game anew for each case, so it is ended here. After the request to quit,
        // the next update answers false.
        Game_Quit();
        EXPECT_FALSE(Game_Update());
        bStarted = false;
    }
}

// The restart key mid-run, and BUTTON1 on the results: the race is entered again with everything
// cleared; after a finish, the best run's ghost races beside the runner, frame for frame.
TEST_F(TrialRaceTest, ARestartClearsEverythingAndTheNextAttemptRacesTheBestRunsGhost)
{
    Race("line");
    // UP is held through the count as well, then for 40 free frames, so there is a clock and a
    // position for the restart to clear.
    while (frames.size() < TRIALMANAGER_COUNT_FRAMES + 40)
        Frame(qnButton_Up);
    ASSERT_GT(frames.back().clock, 0u);
    Frame(qnButton_9);
    // The race begins again, so its first frame is to be the first entry here too. The best run is
    // later compared with the ghost by index.
    frames.clear();
    Frame(0);
    // The same object serves all the attempts: this pointer is used again below after the second
    // restart, and shows the new race then.
    const TrialRun *pRun = TrialManager_GetRun();
    EXPECT_EQ(pRun->phase, TrialPhase_Count);
    EXPECT_EQ(pRun->clock, 0u);
    EXPECT_EQ(pRun->runners[0].nextGate, 1u);
    EXPECT_EQ(pRun->frame, 1u) << "the race was entered again";
    EXPECT_DOUBLE_EQ(frames.back().z, -3.0) << "back at the start gate";
    EXPECT_EQ(RaceManager_GetPlayer(1), nullptr) << "no best yet, no ghost";

    RunTheLine(300);
    ASSERT_EQ(pRun->phase, TrialPhase_Finished);
    // A copy, because frames goes on growing while the ghost's race is played. It starts with the
    // first frame of the count, the Frame(0) above, which RunTheLine went on from.
    const std::vector<TrialFrame> best = frames;
    EXPECT_TRUE(std::filesystem::exists(data + "records/trial-YARD-LINE-RUNNER.txt"));
    EXPECT_TRUE(std::filesystem::exists(data + "records/trial-YARD-LINE-RUNNER.run"));
    EXPECT_NE(TestFolder_Read(data + "records/profile0.txt").find("Cash,50\r\n"), std::string::npos)
        << "slot 0's profile earned the score";

    // Twenty frames with nothing held let the results come up and release UP, so BUTTON1 arrives
    // there as a new press.
    for (int i = 0; i < 20; ++i)
        Frame(0);
    Frame(qnButton_1);
    // The ghost's frames are the best run's, from the same first frame of the race.
    for (size_t i = 0; i < best.size(); ++i)
    {
        // The live runner gets no keys, so whatever moves on the course is the ghost, which takes
        // the second player's place.
        Frame(0);
        const Player *pGhost = RaceManager_GetPlayer(1);
        ASSERT_NE(pGhost, nullptr) << "the best run's ghost";
        ASSERT_TRUE(pGhost->flags & PlayerFlag_Ghost);
        const qnVector &ghost = *Player_GetPosition(pGhost);
        // Compared bit for bit, without a tolerance. The ghost is given the recorded buttons from
        // the same start, and the same steps in fixed point must lead to the same positions; a
        // shift of one frame would show here.
        ASSERT_EQ(std::memcmp(&ghost, &best[i].pos, sizeof(ghost)), 0) << "frame " << i;
    }
    EXPECT_TRUE(pRun->bHasBest);
    EXPECT_DOUBLE_EQ(frames.back().z, -3.0) << "the live runner, holding nothing, stayed at the start";
}

// A finish after the trial's hour counts as a run and adds its score, but is no best: a record
// holding it would be damaged when read next, and lost with the runs before it.
TEST_F(TrialRaceTest, AFinishPastAnHourIsARunButNoBest)
{
    Race("line");
    // The count is played out first, because the clock is held at 0 until it ends.
    while (frames.size() < TRIALMANAGER_COUNT_FRAMES)
        Frame(0);
    // The runner dawdled for an hour at the start.
    const_cast<TrialRun *>(TrialManager_GetRun())->clock = TRIAL_MAX_TIME;
    // The clock goes on from the full hour, so any finish now lies past it. The count is already
    // in frames, so RunTheLine starts running at once.
    RunTheLine(300);
    const TrialRun *pRun = TrialManager_GetRun();
    ASSERT_EQ(pRun->phase, TrialPhase_Finished);
    EXPECT_GT(pRun->runners[0].finishTime, (uint32_t)TRIAL_MAX_TIME);
    EXPECT_FALSE(pRun->bNewBest);
    // The script of a run is kept for the best one only, so this finish leaves none, though the
    // record below is written.
    EXPECT_FALSE(std::filesystem::exists(data + "records/trial-YARD-LINE-RUNNER.run"));
    TrialRecordKey key;
    TrialRecords_MakeKey("Yard", "Line", "Runner", &key);
    TrialRecord record;
    ::testing::internal::CaptureStdout();
    // The record has a run and a score but neither a best nor splits, which the reader accepts.
    // The output is captured so that a refusal shows its reason in the failure.
    const bool bRead = TrialRecords_Read(&key, 2, &record);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(bRead) << "the record reads back whole: " << said;
    EXPECT_EQ(record.runs, 1u);
    EXPECT_EQ(record.bestTime, 0u);
    EXPECT_EQ(record.bestScore, 50u);
}

// With the key missing the race is the first design's: a trial named for it is not run.
TEST_F(TrialRaceTest, WithoutTheKeyThereIsNoTrial)
{
    // Writes the configuration again without the trial keys. SetUp had turned them on, so this has
    // to come before Race starts the game.
    Trials(false);
    Race("line");
    Frame(0);
    EXPECT_EQ(TrialManager_GetRun()->pTrial, nullptr);
    EXPECT_EQ(frames.back().pos.z, 0) << "the runner at the level's origin, not at the start gate";
    EXPECT_EQ(TrialManager_GetRun()->phase, TrialPhase_None);
}

// The menu lists a level's trials, headed by a free run, between the level and the runner; the
// back button steps back through them, and the trial chosen is the race's.
TEST_F(TrialRaceTest, TheMenuOffersTheLevelsTrialsBetweenTheLevelAndTheRunner)
{
    // Added to the file SetUp wrote, and before Start, so the game comes up with the back button
    // set.
    Write("gameConfig.txt", TestFolder_Read(data + "gameConfig.txt") + "BUTTON_BACK,BUTTON11\r\n");
    // Each press lasts one frame with an empty frame after it, so the next press is a new one even
    // for the same button. The presses fall on the odd frames: the level in frame 1, down in 3,
    // the trial in 5, back in 7 and 9, then the level again in 11, down twice, and the last two
    // choices in 17 and 19.
    Start("1 BUTTON1\n1 -\n1 DOWN\n1 -\n1 BUTTON1\n1 -\n1 BUTTON11\n1 -\n1 BUTTON11\n1 -\n"
          "1 BUTTON1\n1 -\n1 DOWN\n1 -\n1 DOWN\n1 -\n1 BUTTON1\n1 -\n1 BUTTON1\n");
    struct Step
    {
        // Frames to run before the check. Added up they give 1, 3, 5, 7, 9, 11, 17 and 19, each
        // the frame of a press just handled. The selection stays at 1 when going back to the
        // level, and starts at 0 again when the level is chosen anew.
        uint32_t frames;
        int32_t stage, trial;
    } steps[] = {
        {1, DebugMenuStage_SelectTrial, 0},     {2, DebugMenuStage_SelectTrial, 1},
        {2, DebugMenuStage_SelectCharacter, 1}, {2, DebugMenuStage_SelectTrial, 1},
        {2, DebugMenuStage_SelectLevel, 1},     {2, DebugMenuStage_SelectTrial, 0},
        {6, DebugMenuStage_SelectCharacter, 2}, {2, DebugMenuStage_FadeOut, 2},
    };
    uint32_t frame = 0;
    for (const Step &step : steps)
    {
        Frames(step.frames);
        frame += step.frames;
        EXPECT_EQ(g_debugMenuVars.menuStage, step.stage) << "frame " << frame;
        EXPECT_EQ(g_debugMenuVars.trialSelection, step.trial) << "frame " << frame;
    }
    // The free run is not counted here, but it does take place 0 in the list. The places 1 to 3
    // are Line, Skip and Wrong, so the choice of 2 has to race Skip.
    EXPECT_EQ(g_debugMenuVars.numberOfTrials, 3);
    // The fade lasts some frames more. The loop waits for the race but gives up after 30, so the
    // assertion below fails instead of the test hanging.
    for (int i = 0; i < 30 && Game_GetState() != GameState_Race; ++i)
        Frames(1);
    ASSERT_EQ(Game_GetState(), GameState_Race);
    ASSERT_NE(TrialManager_GetRun()->pTrial, nullptr);
    EXPECT_STREQ(TrialManager_GetRun()->pTrial->name, "Skip");
}

// Choosing a trial in the menu reads each runner's best there from the player's records, for the
// runners' list to show with the medal it won; a runner without a record has none.
TEST_F(TrialRaceTest, TheRunnersListKnowsEachRunnersBestInTheChosenTrial)
{
    // Written before the game starts. The splits rise and the last equals the best, 3500, as a
    // record has to; otherwise it would be set aside as damaged and the runner would have no best.
    Write("records/trial-YARD-LINE-RUNNER.txt",
          "Trial,Line\r\nLevel,YARD\r\nCharacter,RUNNER\r\nRuns,2\r\nBest,3500\r\nBestRunScore,50\r\nBestScore,50\r\n"
          "Split,1700\r\nSplit,3500\r\n");
    // Chooses the level, moves from the free run down to Line and chooses it. That takes five
    // frames, and the sixth leaves the menu at the list of runners.
    Start("1 BUTTON1\n1 -\n1 DOWN\n1 -\n1 BUTTON1\n");
    Frames(6);
    ASSERT_EQ(g_debugMenuVars.menuStage, DebugMenuStage_SelectCharacter);
    ASSERT_EQ(g_debugMenuVars.trialSelection, 1);
    ASSERT_GE(CharacterManager_GetNumberOfCharacters(), 2u);
    // One place for each runner, in the order of the characters; 0 stands for no record.
    EXPECT_EQ(g_debugMenuVars.bestTimes[0], 3500u);
    EXPECT_EQ(g_debugMenuVars.bestTimes[1], 0u) << "no record of the second runner";
    // The manager numbers the trials without the free run, so the menu's place 1 is trial 0 here.
    const TrialInfo *pLine = TrialManager_GetTrial(0);
    ASSERT_NE(pLine, nullptr);
    // The limits belong to the better medal: gold asks for 3.0 seconds, so 3000 ms still wins it
    // and 3001 is silver. Past the bronze limit of 6000 the answer is -1, no medal. The 3500 is
    // the time of the record above.
    const struct
    {
        uint32_t time;
        int32_t medal;
    } medals[] = {{3000, TrialMedal_Gold}, {3001, TrialMedal_Silver}, {3500, TrialMedal_Silver},
                  {6000, TrialMedal_Bronze}, {6001, -1}};
    for (const auto &m : medals)
        EXPECT_EQ(TrialManager_GetMedal(pLine, m.time), m.medal) << m.time;
}
