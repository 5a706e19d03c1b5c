// Route runners that run ("ROUTE_RUNNER_PHYSICS"): driven through the movement machine round the
// city's running route, their feet measured against the level's surfaces every frame, the moves
// the route asks for taken, and the lap finished in time; and, on a small level built here, a
// knot no runner can reach given up for the next.
#include "game/cpuplayercontroller.h"
#include "game/hotspotmanager.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/runnerevents.h"
#include "game/runningroute.h"
#include "game/trialmanager.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnworldmanager.h"
#include "tests/collisionfixtures.h"
#include "tests/gamefixture.h"
#include "tests/movementfixture.h"
#include "tests/testfolder.h"

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace
{

using collisionfixtures::D;
using collisionfixtures::F;

// The feet stand on the ground within this (the fixed point of a slope's snap).
constexpr double kOnGround = 0.1;
// A lap of the running route at a runner's pace, and then some: 80 seconds.
constexpr int kLapFrames = 2400;

const char *StateName(int32_t state)
{
    return state >= 0 && state < PlayerState_Max ? g_playerStates[state].name : "?";
}

struct RouteRunnerTest : GameFixture
{
    // The game as first designed with route runners that run (or as shipped); with them in slots
    // 0 to count - 1.
    void Race(uint32_t levelIndex, uint32_t count, bool bShipped = false)
    {
        Write("gameConfig.txt", bShipped ? TestFolder_Read(PLIM_SHIPPED_DATA_DIR "/gameConfig.txt")
                                         : TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt") + "ROUTE_RUNNER_PHYSICS,TRUE\r\n");
        Start();
        // The tuning is read once a run, by its first runner: this test's is read again.
        Player_ReadTuning();
        Frames(1);
        RaceManager_SetLevel(levelIndex);
        for (uint32_t i = 0; i < count; ++i)
            RaceManager_SetPlayer(i, i % CharacterManager_GetNumberOfCharacters(), &g_cpuPlayerControllerClass, 0);
        Game_SetState(GameState_Race);
        Frames(1);
        ASSERT_EQ(Game_GetState(), GameState_Race);
        for (uint32_t i = 0; i < count; ++i)
        {
            Player *pPlayer = RaceManager_GetPlayer(i);
            ASSERT_NE(pPlayer, nullptr);
            ASSERT_NE(((const CpuPlayerController *)pPlayer->pController)->pMachine, nullptr) << "it runs";
        }
    }
};

// States in which a runner stands, runs, slides or balances on something, or is carried by a
// move's animation from where it stood: its feet are on a surface.
bool IsOnSurface(int32_t state)
{
    switch (state)
    {
    case PlayerState_Idle:
    case PlayerState_Run:
    case PlayerState_Slide:
    case PlayerState_Land:
    case PlayerState_LandAndRoll:
    case PlayerState_Balance:
    case PlayerState_Climb:
    case PlayerState_Vault:
        return true;
    default:
        return false;
    }
}

// Whether a runner's feet are inside a solid of the level: a little above them is inside one.
bool FeetInsideSolid(const qnCollisionMesh *pMesh, const qnVector &feet)
{
    const qnVector lifted = {feet.x, feet.y + F(0.1), feet.z};
    return qnCollision_IsInsideSolid(&lifted, qnCollisionMesh_GetTriangles(pMesh),
                                     qnCollisionMesh_GetNumberOfTriangles(pMesh), qnCollisionMesh_GetVerts(pMesh));
}

// Three runners round the city's running route, with the moves as first designed and as shipped
// (flowing on, wall runs of a height and a length): in every frame each one's feet are out of every
// solid, and in every state on the ground they stand on it; they are above it only falling,
// jumping, on a wall or hanging. Each passes within reach of every knot, takes the route's moves,
// and finishes the lap in time; as shipped it runs on into the next.
struct RouteRunnerLapTest : RouteRunnerTest, ::testing::WithParamInterface<bool>
{
};

TEST_P(RouteRunnerLapTest, RunnersRunTheCitysRunningRouteWithTheirFeetOnItsSurfacesAndItsMoves)
{
    Race(0, 3, GetParam());
    const qnCollisionMesh *pMesh = qnWorld_GetCollisionMesh(RaceManager_GetWorld());
    ASSERT_NE(pMesh, nullptr);
    const qnCollisionTriangle *pTriangles = qnCollisionMesh_GetTriangles(pMesh);
    const uint32_t numberOfTriangles = qnCollisionMesh_GetNumberOfTriangles(pMesh);
    const qnVector *pVerts = qnCollisionMesh_GetVerts(pMesh);
    const uint32_t numberOfKnots = RunningRoute_GetNumberOfKnots();
    ASSERT_GE(numberOfKnots, 20u) << "the city has a running route";

    struct Runner
    {
        std::vector<double> nearest;   // across, to each knot
        std::set<std::string> states;  // entered
        int finished = -1;             // the frame it passed the last knot
        double worstOnGround = 0;
        std::string worstWhere;
    } runners[3];
    for (Runner &runner : runners)
        runner.nearest.assign(numberOfKnots, 1e9);

    int failures = 0;
    for (int frame = 1; frame <= kLapFrames && failures < 10; ++frame)
    {
        Frames(1);
        for (uint32_t e = 0; e < RunnerEvents_GetNumberOfEvents(); ++e)
        {
            const RunnerEvent *pEvent = RunnerEvents_GetEvent(e);
            if (pEvent->type == RunnerEvent_StateEntered && pEvent->slot < 3)
                runners[pEvent->slot].states.insert(StateName(pEvent->value));
        }
        for (uint32_t slot = 0; slot < 3; ++slot)
        {
            const Player *pPlayer = RaceManager_GetPlayer(slot);
            const CpuPlayerController *pThis = (const CpuPlayerController *)pPlayer->pController;
            const int32_t state = pThis->pMachine->state;
            Runner &runner = runners[slot];
            const qnVector feet = *Player_GetPosition(pPlayer);
            const std::string where = "runner " + std::to_string(slot) + " at frame " + std::to_string(frame) + " (" +
                                      StateName(state) + ") at (" + std::to_string(D(feet.x)) + ", " +
                                      std::to_string(D(feet.y)) + ", " + std::to_string(D(feet.z)) + ")";
            for (uint32_t k = 0; k < numberOfKnots; ++k)
            {
                const qnVector &knot = RunningRoute_GetKnots()[k];
                runner.nearest[k] = std::min(runner.nearest[k], std::hypot(D(knot.x - feet.x), D(knot.z - feet.z)));
            }
            if (runner.finished < 0 && (pThis->knotIndex >= numberOfKnots || pThis->laps > 0))
                runner.finished = frame;

            // Never into a solid: a little above the feet is out of everything.
            const qnVector lifted = {feet.x, feet.y + F(0.1), feet.z};
            if (FeetInsideSolid(pMesh, feet))
            {
                ADD_FAILURE() << where << ": the feet are inside a solid";
                ++failures;
            }
            // How far the feet stand above the ground below them, or, where that is off, above the
            // ground a little way round them: at a roof's edge the feet may stand just past it, as
            // the runner's own probe allows.
            double above = 1e9;
            for (const qnVector &offset : {qnVector{0, 0, 0}, qnVector{F(0.15), 0, 0}, qnVector{-F(0.15), 0, 0},
                                           qnVector{0, 0, F(0.15)}, qnVector{0, 0, -F(0.15)}})
            {
                const qnVector probe = qnVector_Add(lifted, offset);
                qnFixed height = 0;
                if (std::abs(above) > kOnGround &&
                    qnCollision_GetHeightAboveGround(&probe, pTriangles, numberOfTriangles, pVerts, &height) &&
                    std::abs(D(height) - 0.1) < std::abs(above))
                    above = D(height) - 0.1;
            }
            if (IsOnSurface(state))
            {
                if (std::abs(above) > std::abs(runner.worstOnGround))
                {
                    runner.worstOnGround = above;
                    runner.worstWhere = where;
                }
                if (std::abs(above) > kOnGround)
                {
                    ADD_FAILURE() << where << ": the feet are " << above << " above the ground";
                    ++failures;
                }
            }
        }
    }
    const char *const moves[] = {"Vault", "Climb", "VertWallRun", "Grab", "ClimbFromGrab", "RunningJump",
                                 "Slide", "HorzWallRun", "Drop"};
    for (uint32_t slot = 0; slot < 3; ++slot)
    {
        SCOPED_TRACE("runner " + std::to_string(slot));
        const Runner &runner = runners[slot];
        EXPECT_GT(runner.finished, 0) << "the lap is finished within " << kLapFrames << " frames";
        for (uint32_t k = 0; k < numberOfKnots; ++k)
            EXPECT_LT(runner.nearest[k], 1.5) << "knot " << k << " is passed, not given up";
        for (const char *pMove : moves)
            EXPECT_EQ(runner.states.count(pMove), 1u) << pMove;
        // As shipped the city's route, ending where it began, is run again; as first designed the
        // runner stands at its end.
        const CpuPlayerController *pThis = (const CpuPlayerController *)RaceManager_GetPlayer(slot)->pController;
        if (GetParam())
        {
            EXPECT_EQ(pThis->laps, 1u) << "a second lap begun";
            EXPECT_GT(pThis->knotIndex, 0u) << "and under way";
            EXPECT_LT(pThis->knotIndex, numberOfKnots);
        }
        else
        {
            EXPECT_EQ(pThis->laps, 0u);
            EXPECT_EQ(pThis->knotIndex, numberOfKnots) << "it stands at the route's end";
        }
        std::printf("runner %u: the lap in %d frames; on the ground within %.4f (%s)\n", slot, runner.finished,
                    runner.worstOnGround, runner.worstWhere.c_str());
    }
}

INSTANTIATE_TEST_SUITE_P(City, RouteRunnerLapTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &param) { return param.param ? "AsShipped" : "FirstDesignMoves"; });

// The shipped trials raced as shipped: the keyboard's runner stands at the start while the two
// route runners the game brings run the trial's route through every gate to its finish, each
// within a bound a little above its pace (the trial's comment), the feet never inside a solid.
struct ShippedTrial
{
    uint32_t levelIndex;
    const char *pTrial;
    uint32_t finishWithin; // ms on the trial's clock
};

void PrintTo(const ShippedTrial &trial, std::ostream *pOut) { *pOut << trial.pTrial; }

const ShippedTrial s_shippedTrials[] = {
    {0, "Streets", 76000},
    {0, "Rooftops", 48000},
    {1, "Harbour", 88000},
};

struct RouteRunnerTrialTest : RouteRunnerTest, ::testing::WithParamInterface<ShippedTrial>
{
};

TEST_P(RouteRunnerTrialTest, BothRouteRunnersFinishTheTrialInTimeOutOfEverySolid)
{
    const ShippedTrial &trial = GetParam();
    Write("gameConfig.txt", TestFolder_Read(PLIM_SHIPPED_DATA_DIR "/gameConfig.txt"));
    Start();
    Player_ReadTuning();
    Frames(1);
    RaceManager_SetLevel(trial.levelIndex);
    RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
    RaceManager_AddCpuPlayers();
    TrialManager_SetTrial(trial.pTrial);
    Game_SetState(GameState_Race);
    Frames(1);
    const TrialRun *pRun = TrialManager_GetRun();
    ASSERT_NE(pRun->pTrial, nullptr) << "a trial of the level";
    ASSERT_EQ(RaceManager_GetNumberOfCpuPlayers(), 2u) << "as shipped";
    const qnCollisionMesh *pMesh = qnWorld_GetCollisionMesh(RaceManager_GetWorld());
    ASSERT_NE(pMesh, nullptr);
    const uint32_t frames = TRIALMANAGER_COUNT_FRAMES + trial.finishWithin / TRIALMANAGER_FRAME_TIME;
    int failures = 0;
    for (uint32_t frame = 0; frame < frames && failures < 10; ++frame)
    {
        Frames(1);
        for (uint32_t slot = 1; slot <= 2; ++slot)
        {
            const Player *pPlayer = RaceManager_GetPlayer(slot);
            ASSERT_NE(pPlayer, nullptr);
            const qnVector feet = *Player_GetPosition(pPlayer);
            if (FeetInsideSolid(pMesh, feet))
            {
                ADD_FAILURE() << "runner " << slot << " at frame " << frame << " ("
                              << StateName(((const CpuPlayerController *)pPlayer->pController)->pMachine->state) << ") at ("
                              << D(feet.x) << ", " << D(feet.y) << ", " << D(feet.z) << "): the feet are inside a solid";
                ++failures;
            }
        }
    }
    for (uint32_t slot = 1; slot <= 2; ++slot)
    {
        const TrialRunner &runner = pRun->runners[slot];
        const qnVector feet = *Player_GetPosition(RaceManager_GetPlayer(slot));
        EXPECT_EQ(runner.nextGate, pRun->pTrial->numberOfGates)
            << "runner " << slot << " has not passed the finish in time; it stands at (" << D(feet.x) << ", " << D(feet.y) << ", "
            << D(feet.z) << ") before gate " << runner.nextGate;
        std::printf("%s: runner %u finished in %.3f s\n", trial.pTrial, slot, runner.finishTime / 1000.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, RouteRunnerTrialTest, ::testing::ValuesIn(s_shippedTrials),
                         [](const ::testing::TestParamInfo<ShippedTrial> &param) { return param.param.pTrial; });

// On a level built here, a knot in the air above the floor: the runner runs under it, tries a
// jump now and then, gives it up after five seconds no nearer and runs on to the next.
struct RouteRunnerYardTest : RouteRunnerTest
{
    void SetUp() override
    {
        GameFixture::SetUp();
        const movement::LevelMesh mesh = movement::MovementLevel_Mesh();
        std::vector<uint8_t> scene;
        std::string error;
        ASSERT_TRUE(SceneWriter_AddCollisionMesh(&scene, {"Ground", mesh.verts, mesh.triangles}, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Yard", "", "", "Ground", ""}, &error)) << error;
        // Level 0: a knot in the air above the floor; level 1: north along x = 0 across the floor.
        const std::vector<qnVector> routes[] = {{{F(-2), 0, F(-4)}, {0, F(5), F(3)}, {F(4), 0, F(6)}},
                                                {{0, 0, F(-3)}, {0, 0, F(10)}}};
        std::string table;
        for (size_t i = 0; i < qnARRAY_COUNT(routes); ++i)
        {
            std::vector<uint8_t> level = scene;
            SceneWriterSpline route{"Route", "", kSceneWriterIdentity, routes[i]};
            ASSERT_TRUE(SceneWriter_AddSpline(&level, route, &error)) << error;
            const std::string name = "yard" + std::to_string(i);
            ASSERT_TRUE(PakWriter_Write((data + "levels/" + name + ".pak").c_str(),
                                        {{"levels\\" + name + "\\" + name + ".qns", level}}, &error))
                << error;
            table += name + "," + name + ".pak\r\n";
        }
        Write("levels/levels.csv", table);
    }
};

// Hot spots made along the floor's leg north: a move is taken where it lies across the leg, and
// not where it offers itself off it (an edge jump that lands away to the side).
TEST_F(RouteRunnerYardTest, AMoveIsTakenWhereItLiesAcrossTheLegAndNotBesideIt)
{
    const struct
    {
        const char *pWhy;
        double landingX;        // of an edge jump's landing box; NAN: none
        uint32_t flags;         // of a line across the leg at z = 2 (or along it, for a beam)
        PlayerState move;
        bool bTaken;
    } cases[] = {
        {"an edge jump landing on the leg", 0, HotSpotFlag_EdgeJump, PlayerState_EdgeJump, true},
        {"an edge jump landing off to the side", 7, HotSpotFlag_EdgeJump, PlayerState_EdgeJump, false},
        {"a rail across the leg", NAN, HotSpotFlag_Vault, PlayerState_Vault, true},
        {"a beam along the leg", NAN, HotSpotFlag_Balance, PlayerState_Balance, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Race(1, 1);
        const bool bBeam = c.flags == HotSpotFlag_Balance;
        const qnVector centre = bBeam ? qnVector{0, 0, F(4)} : qnVector{0, c.flags == HotSpotFlag_Vault ? F(0.6) : 0, F(2)};
        movement::MovementFixture::Line(centre, !bBeam, bBeam ? 2 : 1, c.flags, "Line", "Landing");
        if (!std::isnan(c.landingX))
        {
            const qnBBox landing = {{F(c.landingX + 1), F(0.2), F(7)}, {F(c.landingX - 1), 0, F(6)}};
            HotSpotManager_CreateHotSpot(&landing, 0, "Landing", nullptr, nullptr);
        }
        HotSpotManager_LinkTargets();
        bool bTaken = false;
        const CpuPlayerController *pThis = (const CpuPlayerController *)RaceManager_GetPlayer(0)->pController;
        for (int frame = 0; frame < 300 && pThis->state != CpuPlayerState_Idle; ++frame)
        {
            Frames(1);
            bTaken = bTaken || pThis->pMachine->state == c.move;
        }
        EXPECT_EQ(bTaken, c.bTaken);
        EXPECT_EQ(pThis->state, CpuPlayerState_Idle) << "the route is run to its end";
        Game_Quit();
        ASSERT_FALSE(Game_Update());
        bStarted = false;
    }
}

TEST_F(RouteRunnerYardTest, AKnotNoRunnerCanReachIsGivenUpForTheNext)
{
    Race(0, 1);
    const Player *pPlayer = RaceManager_GetPlayer(0);
    const CpuPlayerController *pThis = (const CpuPlayerController *)pPlayer->pController;
    int givenUp = -1, jumps = 0;
    for (int frame = 1; frame <= 600 && pThis->state != CpuPlayerState_Idle; ++frame)
    {
        const uint32_t knotIndex = pThis->knotIndex;
        Frames(1);
        for (uint32_t e = 0; e < RunnerEvents_GetNumberOfEvents(); ++e)
        {
            const RunnerEvent *pEvent = RunnerEvents_GetEvent(e);
            jumps += pEvent->type == RunnerEvent_StateEntered &&
                     (pEvent->value == PlayerState_Jump || pEvent->value == PlayerState_RunningJump);
        }
        if (knotIndex == 1 && pThis->knotIndex == 2)
            givenUp = frame;
    }
    EXPECT_GT(givenUp, 150) << "not before five seconds no nearer";
    EXPECT_LT(givenUp, 400);
    EXPECT_GE(jumps, 1) << "a jump is tried first";
    EXPECT_EQ(pThis->state, CpuPlayerState_Idle) << "the last knot is reached";
    const qnVector *pFeet = Player_GetPosition(pPlayer);
    EXPECT_LT(std::hypot(D(pFeet->x) - 4, D(pFeet->z) - 6), 1.0);
    EXPECT_NEAR(D(pFeet->y), 0, kOnGround) << "on the floor";
}

// A level's running route as the game keeps it from its "RunningRoute" blocks, in any order: the
// knots from the first up to the first no block gave, a knot given twice the later block's, and a
// block whose knots lie outside the route a level holds left out with a line that says so.
TEST_F(RouteRunnerTest, TheRunningRouteIsItsBlocksKnotsUpToTheFirstNoneGave)
{
    Start();
    auto give = [](const char *pName, uint32_t first, uint32_t count, double z) {
        RunningRouteCreationBlock block = {};
        block.firstKnot = first;
        block.numberOfKnots = count;
        for (uint32_t k = 0; k < count && k < RUNNING_ROUTE_BLOCK_KNOTS; ++k)
            block.knots[k] = {F(k), 0, F(z)};
        EXPECT_EQ(qnActor_Create(pName, GAME_ACTORCLASS_RUNNINGROUTE, &block), nullptr) << "no actor remains";
    };
    RunningRoute_Reset();
    EXPECT_EQ(RunningRoute_GetNumberOfKnots(), 0u);
    give("second", 12, 12, 2);
    EXPECT_EQ(RunningRoute_GetNumberOfKnots(), 0u) << "nothing from the first knot";
    give("first", 0, 12, 1);
    give("fourth", 36, 5, 4);
    EXPECT_EQ(RunningRoute_GetNumberOfKnots(), 24u) << "up to the third block's, which none gave";
    give("again", 12, 1, 9);
    EXPECT_EQ(RunningRoute_GetKnots()[12].z, F(9)) << "the later block's";
    EXPECT_EQ(RunningRoute_GetKnots()[13].z, F(2));
    ::testing::internal::CaptureStdout();
    give("long", 24, 13, 3);
    give("past", RUNNING_ROUTE_MAX_KNOTS - 2, 3, 3);
    give("empty", 24, 0, 3);
    const std::string out = ::testing::internal::GetCapturedStdout();
    for (const char *pName : {"long", "past", "empty"})
        EXPECT_NE(out.find("The running route's block '" + std::string(pName) +
                           "' is left out: its knots lie outside the running route a level holds."),
                  std::string::npos)
            << out;
    EXPECT_EQ(RunningRoute_GetNumberOfKnots(), 24u);
    RunningRoute_Reset();
}

} // namespace
