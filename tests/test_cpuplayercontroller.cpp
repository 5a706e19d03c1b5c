// Route-following runners in races of levels built by the tests (a world and a route, nothing
// else): the steps from knot to knot against a model of the route in real numbers, a race with
// no route, two runners sharing a route, and how the menus fill the slots after the keyboard's
// from "CPU_RUNNERS" or the command line's override, the characters taken in turn.
#include "game/charactermanager.h"
#include "game/cpuplayercontroller.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnskinmanager.h"
#include "tests/collisionfixtures.h"
#include "tests/gamefixture.h"
#include "tools/pakwriter.h"
#include "tools/scenewriter.h"

#include <cmath>
#include <filesystem>
#include <vector>

namespace
{

using collisionfixtures::D;
using collisionfixtures::F;

struct Point
{
    double x, y, z;
};

constexpr Point kStart = {-2, 0, 0};
constexpr double kStep = 0.2;
constexpr double kReach = 0.5;

Point Position(const Player *pPlayer)
{
    const qnVector *pPos = Player_GetPosition(pPlayer);
    return {D(pPos->x), D(pPos->y), D(pPos->z)};
}

double Distance(const Point &a, const Point &b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

const CpuPlayerController *Controller(const Player *pPlayer)
{
    return (const CpuPlayerController *)pPlayer->pController;
}

// One runner alone on the route, frame by frame: a knot nearer than 0.5 is passed without a step,
// any other is walked toward by 0.2.
struct Model
{
    Point pos = kStart;
    uint32_t knotIndex = 0;
    bool bStepped = false;      // the last frame moved (and turned) the runner rather than passing a knot
    double closestCall = 1e9;   // nearest any distance came to the reach: the route must not be a coin toss

    void Frame(const std::vector<Point> &knots)
    {
        bStepped = false;
        if (knotIndex >= knots.size())
            return;
        const Point &knot = knots[knotIndex];
        const double distance = Distance(knot, pos);
        closestCall = std::min(closestCall, std::abs(distance - kReach));
        if (distance < kReach)
        {
            ++knotIndex;
            return;
        }
        pos = {pos.x + (knot.x - pos.x) / distance * kStep, pos.y + (knot.y - pos.y) / distance * kStep,
               pos.z + (knot.z - pos.z) / distance * kStep};
        bStepped = true;
    }
};

struct CpuPlayerTest : GameFixture
{
    // The level table's only level: a world and, unless there are no knots, a route through them.
    void WriteLevel(const std::vector<Point> &knots)
    {
        std::vector<uint8_t> scene;
        std::string error;
        ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Level", "", "", "", ""}, &error)) << error;
        if (!knots.empty())
        {
            SceneWriterSpline route{"Route", "", kSceneWriterIdentity, {}};
            for (const Point &knot : knots)
                route.knots.push_back({F(knot.x), F(knot.y), F(knot.z)});
            ASSERT_TRUE(SceneWriter_AddSpline(&scene, route, &error)) << error;
        }
        ASSERT_TRUE(PakWriter_Write((data + "levels/route.pak").c_str(), {{"levels\\route\\route.qns", scene}}, &error))
            << error;
        Write("levels/levels.csv", "Route,route.pak\r\n");
    }

    // Started, then into the race with that many route-following runners in slots 0 on: after
    // this, every runner has had its first update.
    void Race(uint32_t numberOfRunners)
    {
        Start();
        Frames(1);
        RaceManager_SetLevel(0);
        for (uint32_t i = 0; i < numberOfRunners; ++i)
            RaceManager_SetPlayer(i, i % CharacterManager_GetNumberOfCharacters(), &g_cpuPlayerControllerClass, 0);
        Game_SetState(GameState_Race);
        Frames(1);
        ASSERT_EQ(Game_GetState(), GameState_Race);
        for (uint32_t i = 0; i < numberOfRunners; ++i)
            ASSERT_NE(RaceManager_GetPlayer(i), nullptr) << i;
    }
};

TEST_F(CpuPlayerTest, TheRunnerWalksFromKnotToKnotInStraightLinesFacingEachAndStopsAtTheLast)
{
    struct Case
    {
        const char *pWhy;
        std::vector<Point> knots;
        int frames;
    } cases[] = {
        {"a knot 0.4 from the start is passed in the first frame, and the next headed for from the second",
         {{-2, 0, 0.4}, {-2, 0, 3.4}}, 30},
        {"one knot: walked to, then stood at", {{1, 0, 4}}, 40},
        {"knots at different heights: up and down through the air in straight lines", {{-2, 3, 4}, {-2, 1, 9}}, 70},
        {"turns: each knot faced at once", {{-2, 0, 3}, {2, 0, 3}, {2, 0, -1}}, 70},
        {"a knot 190 away, farther than a 16.16 square holds, is headed for all the same", {{-2, 0, 190}}, 30},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        WriteLevel(c.knots);
        Model model;
        model.Frame(c.knots);
        Race(1);
        Player *pPlayer = RaceManager_GetPlayer(0);
        for (int frame = 1; frame <= c.frames; ++frame)
        {
            SCOPED_TRACE("after frame " + std::to_string(frame));
            const CpuPlayerController *pController = Controller(pPlayer);
            const Point pos = Position(pPlayer);
            ASSERT_LT(Distance(pos, model.pos), 0.03) << "at (" << pos.x << ", " << pos.y << ", " << pos.z
                                                      << "), not (" << model.pos.x << ", " << model.pos.y << ", "
                                                      << model.pos.z << ")";
            ASSERT_EQ(pController->knotIndex, model.knotIndex);
            if (frame == 1 && model.pos.z == kStart.z)
            {
                EXPECT_EQ(Player_GetPosition(pPlayer)->z, 0) << "not a step in the frame a knot is passed";
            }
            // After a step it faces the knot it heads for (the engine's arctangent is a few
            // degrees off); in the frame a knot is passed it neither moves nor turns. Once past
            // the last it plays Idle on both layers, Run before.
            const bool bDone = model.knotIndex >= c.knots.size();
            if (!bDone && model.bStepped)
            {
                const Point &knot = c.knots[model.knotIndex];
                if (std::hypot(knot.x - pos.x, knot.z - pos.z) > kReach)
                {
                    double wanted = std::atan2(knot.x - pos.x, knot.z - pos.z) * 180 / M_PI;
                    double yaw = D(Player_GetYaw(pPlayer)) - wanted;
                    yaw = std::remainder(yaw, 360.0);
                    EXPECT_LT(std::abs(yaw), 5.0) << "facing the knot";
                }
            }
            // The state changes with the frame after the last knot was passed.
            if (pController->state == CpuPlayerState_Idle)
            {
                EXPECT_TRUE(bDone);
            }
            const CharacterAnim anim =
                pController->state == CpuPlayerState_Idle ? CharacterAnim_Idle : CharacterAnim_Run;
            EXPECT_STREQ(CpuPlayerController_GetStateName(pController),
                         pController->state == CpuPlayerState_Idle ? "Idle" : "Run");
            EXPECT_EQ(pPlayer->lowerBodyAnim, anim);
            EXPECT_EQ(pPlayer->upperBodyAnim, anim);
            EXPECT_TRUE(pPlayer->bLowerBodyAnimLooping && pPlayer->bUpperBodyAnimLooping);
            model.Frame(c.knots);
            Frames(1);
        }
        EXPECT_GT(model.closestCall, 0.02) << "the route is chosen so that no step decides a knot by a hair";
        if (c.knots.size() < 3 && model.knotIndex >= c.knots.size())
        {
            EXPECT_EQ(Controller(pPlayer)->state, CpuPlayerState_Idle) << "stopped for good";
            EXPECT_LT(Distance(Position(pPlayer), c.knots.back()), kReach) << "at the last knot";
        }
        Game_Quit();
        ASSERT_FALSE(Game_Update());
        bStarted = false;
    }
}

TEST_F(CpuPlayerTest, WithoutARouteTheRunnerRunsOnTheSpot)
{
    WriteLevel({});
    Race(1);
    ASSERT_EQ(RaceManager_GetSpline(), nullptr);
    Frames(30);
    Player *pPlayer = RaceManager_GetPlayer(0);
    EXPECT_EQ(Controller(pPlayer)->state, CpuPlayerState_Run);
    EXPECT_EQ(pPlayer->lowerBodyAnim, CharacterAnim_Run);
    EXPECT_EQ(Player_GetPosition(pPlayer)->x, -2 << 16);
    EXPECT_EQ(Player_GetPosition(pPlayer)->z, 0);
}

TEST_F(CpuPlayerTest, TwoRunnersOnOneRoutePushEachOtherApartAndBothFollowItToTheEnd)
{
    // Both start at the same point; the route turns twice and ends on a rise.
    const std::vector<Point> knots = {{-2, 0, 5}, {4, 0, 5}, {4, 1, 0}};
    WriteLevel(knots);
    Race(2);
    Player *pPlayers[2] = {RaceManager_GetPlayer(0), RaceManager_GetPlayer(1)};
    uint32_t lastKnots[2] = {0, 0};
    bool bApart = true;
    int frame = 0;
    for (; frame < 200 && (Controller(pPlayers[0])->state != CpuPlayerState_Idle ||
                           Controller(pPlayers[1])->state != CpuPlayerState_Idle);
         ++frame)
    {
        const Point a = Position(pPlayers[0]), b = Position(pPlayers[1]);
        bApart = bApart && std::hypot(a.x - b.x, a.z - b.z) > 0.59;
        for (int i = 0; i < 2; ++i)
        {
            // Pushed or not, each passes every knot in order.
            EXPECT_GE(Controller(pPlayers[i])->knotIndex, lastKnots[i]);
            EXPECT_LE(Controller(pPlayers[i])->knotIndex, lastKnots[i] + 1);
            lastKnots[i] = Controller(pPlayers[i])->knotIndex;
        }
        Frames(1);
    }
    EXPECT_TRUE(bApart) << "their bodies (0.3 in radius) never overlap after the first step";
    EXPECT_LT(frame, 200) << "both reach the end";
    for (Player *pPlayer : pPlayers)
    {
        EXPECT_EQ(Controller(pPlayer)->knotIndex, 3u);
        EXPECT_LT(Distance(Position(pPlayer), knots.back()), 1.0) << "beside the last knot";
        EXPECT_NEAR(Position(pPlayer).y, 1.0, 0.25) << "risen with the route: pushes are sideways";
    }
}

// Runners that come to the end in single file: the first stops at the last knot, and each after
// it, held back from the knot by the one that has stopped ahead, stops behind it, clear of it,
// rather than pressing against it on the spot for good.
TEST_F(CpuPlayerTest, RunnersInSingleFileStopInALineAtTheRoutesEnd)
{
    const Point knot = {-2, 0, 6};
    WriteLevel({knot});
    Race(3);
    Player *pPlayers[3] = {RaceManager_GetPlayer(0), RaceManager_GetPlayer(1), RaceManager_GetPlayer(2)};
    for (int i = 1; i < 3; ++i)
    {
        const qnVector behind = {F(kStart.x), 0, F(kStart.z - i)};
        Player_SetPosition(pPlayers[i], &behind);
    }
    Frames(60);
    Point ends[3];
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE("runner " + std::to_string(i));
        EXPECT_EQ(Controller(pPlayers[i])->state, CpuPlayerState_Idle) << "stopped";
        EXPECT_EQ(Controller(pPlayers[i])->knotIndex, 1u) << "past the route's end";
        EXPECT_EQ(pPlayers[i]->lowerBodyAnim, CharacterAnim_Idle);
        ends[i] = Position(pPlayers[i]);
        EXPECT_LT(Distance(ends[i], knot), kReach + i * (0.6 + kStep)) << "in line behind the knot";
        if (i > 0)
        {
            EXPECT_GT(Distance(ends[i], ends[i - 1]), 0.59) << "clear of the one ahead";
        }
    }
    Frames(30);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Distance(Position(pPlayers[i]), ends[i]), 0) << "runner " << i << " stands still";
}

// The route is drawn round the knot the runner heads for, 64 legs ahead and 64 behind: a short
// route whole, a long one at the cost of a short one, however long.
TEST_F(CpuPlayerTest, ARunnerDrawsTheLegsNearItsKnotWhateverTheRoutesLength)
{
    const struct
    {
        uint32_t knots;
        uint32_t knotIndex;    // set before the frame counted; UINT32_MAX: as the runner left it
        uint32_t legs;         // green lines drawn
    } cases[] = {
        {1, UINT32_MAX, 0},  {2, UINT32_MAX, 1},     {34, UINT32_MAX, 33},  {34, 34, 33},
        {65, UINT32_MAX, 64}, {5000, UINT32_MAX, 64}, {50000, UINT32_MAX, 64}, {50000, 25000, 128},
        {50000, 50000, 63},
    };
    // What a frame draws besides the route's legs: the runner and its red line to a knot.
    uint32_t others = 0;
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.knots) + " knots, heading for " +
                     (c.knotIndex == UINT32_MAX ? std::string("the first") : "knot " + std::to_string(c.knotIndex)));
        // Straight ahead of the start, 5 on, then on north in steps of a centimetre.
        std::vector<Point> knots;
        for (uint32_t i = 0; i < c.knots; ++i)
            knots.push_back({-2, 0, 5 + 0.01 * i});
        WriteLevel(knots);
        Race(1);
        if (c.knotIndex != UINT32_MAX)
            ((CpuPlayerController *)Controller(RaceManager_GetPlayer(0)))->knotIndex = c.knotIndex;
        Frames(1);
        const bool bRedLine = c.knotIndex == UINT32_MAX || c.knotIndex < c.knots;
        const uint32_t draws = qnGraphicsDevice_GetDrawCounts()->draws;
        if (c.knots == 1)
            others = draws;   // no leg, and a red line
        else
            EXPECT_EQ(draws - (others - 1 + bRedLine), c.legs);
        Game_Quit();
        ASSERT_FALSE(Game_Update());
        bStarted = false;
    }
}

// The route's lines are a debug aid: drawn as first designed with "DEBUG_ROUTE" missing or TRUE,
// and not at all with it FALSE, as shipped.
TEST_F(CpuPlayerTest, TheRouteIsDrawnUnlessDebugRouteIsFalse)
{
    const std::string first = TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt");
    ASSERT_EQ(first.find("DEBUG_ROUTE"), std::string::npos);
    WriteLevel({{-2, 0, 5}, {-2, 0, 9}, {2, 0, 9}});
    const struct
    {
        const char *pLine;
        uint32_t lines;     // two legs and the red line to the knot ahead, or none
    } cases[] = {{"", 3}, {"DEBUG_ROUTE,TRUE\r\n", 3}, {"DEBUG_ROUTE,FALSE\r\n", 0}};
    uint32_t drawn[3] = {};
    for (size_t i = 0; i < qnARRAY_COUNT(cases); ++i)
    {
        Write("gameConfig.txt", first + cases[i].pLine);
        Race(1);
        Frames(1);
        drawn[i] = qnGraphicsDevice_GetDrawCounts()->draws;
        Game_Quit();
        ASSERT_FALSE(Game_Update());
        bStarted = false;
    }
    for (size_t i = 0; i < qnARRAY_COUNT(cases); ++i)
        EXPECT_EQ(drawn[i], drawn[2] + cases[i].lines) << (cases[i].pLine[0] ? cases[i].pLine : "the key missing");
}

// With "RIVAL_COLOURS" each runner of a character after the first wears the character's next
// colouring, its own skin; as first designed all four wear the character's own. A colouring whose
// skin is missing leaves its runner out, said as the character's other files are.
TEST_F(CpuPlayerTest, RunnersOfOneCharacterWearItsColouringsInTurn)
{
    WriteLevel({{-2, 0, 5}});
    const std::string first = TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt");
    const struct
    {
        const char *pLine;
        const char *pSkins[4];     // the skin geometry each slot's runner wears
    } cases[] = {
        {"", {"runner", "runner", "runner", "runner"}},
        {"RIVAL_COLOURS,TRUE\r\n", {"runner", "runner_c1", "runner_c2", "runner_c3"}},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pLine[0] ? c.pLine : "the key missing");
        Write("gameConfig.txt", first + c.pLine);
        Start();
        Frames(1);
        RaceManager_SetLevel(0);
        for (uint32_t slot = 0; slot < 4; ++slot)
            RaceManager_SetPlayer(slot, 0, &g_cpuPlayerControllerClass, 0);
        Game_SetState(GameState_Race);
        Frames(1);
        for (uint32_t slot = 0; slot < 4; ++slot)
        {
            const Player *pPlayer = RaceManager_GetPlayer(slot);
            ASSERT_NE(pPlayer, nullptr) << slot;
            EXPECT_STREQ(qnSkinGeom_GetName(qnSkin_GetSkinGeom(pPlayer->pSkin)), c.pSkins[slot]) << slot;
        }
        Game_Quit();
        ASSERT_FALSE(Game_Update());
        bStarted = false;
    }

    std::filesystem::remove(data + "characters/runner_c1.qns");
    Write("gameConfig.txt", first + "RIVAL_COLOURS,TRUE\r\n");
    Start();
    Frames(1);
    RaceManager_SetLevel(0);
    RaceManager_SetPlayer(0, 0, &g_cpuPlayerControllerClass, 0);
    RaceManager_SetPlayer(1, 0, &g_cpuPlayerControllerClass, 0);
    ::testing::internal::CaptureStdout();
    Game_SetState(GameState_Race);
    Frames(1);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("RUNNER's skin of COBALT is missing"), std::string::npos) << out;
    EXPECT_NE(RaceManager_GetPlayer(0), nullptr);
    EXPECT_EQ(RaceManager_GetPlayer(1), nullptr);
}

TEST_F(CpuPlayerTest, TheMenusFillSlotsOneOnFromTheConfigurationOrTheCommandLine)
{
    // The key is missing from the game as first designed.
    const std::string first = TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt");
    ASSERT_EQ(first.find("CPU_RUNNERS"), std::string::npos);
    struct Case
    {
        const char *pWhy;
        const char *pLine;          // added to the configuration; "" leaves the key missing
        int32_t override;           // as from --cpu-runners; -1 for none
        uint32_t numberOfRunners;
        const char *pWarning;       // said once, however many races start
    } cases[] = {
        {"the key missing", "", -1, 0, nullptr},
        {"two", "CPU_RUNNERS,2\r\n", -1, 2, nullptr},
        {"all three", "CPU_RUNNERS,3\r\n", -1, 3, nullptr},
        {"too many: held to three", "CPU_RUNNERS,7\r\n", -1, 3, "holds '7', not a whole number from 0 to 3: 3 is used"},
        {"below none", "CPU_RUNNERS,-1\r\n", -1, 0, "holds '-1', not a whole number from 0 to 3: 0 is used"},
        {"not a number", "CPU_RUNNERS,two\r\n", -1, 0, "holds 'TWO', not a whole number from 0 to 3: 0 is used"},
        {"not a whole number", "CPU_RUNNERS,1.5\r\n", -1, 1, "holds '1.5', not a whole number from 0 to 3: 1 is used"},
        {"the command line's three over the key's one", "CPU_RUNNERS,1\r\n", 3, 3, nullptr},
        {"the command line's none over the key's three", "CPU_RUNNERS,3\r\n", 0, 0, nullptr},
        {"the command line's two over a bad key, which is then never read", "CPU_RUNNERS,9\r\n", 2, 2, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Write("gameConfig.txt", first + c.pLine);
        Start();
        RaceManager_SetCpuPlayerOverride(c.override);
        ::testing::internal::CaptureStdout();
        for (int race = 0; race < 2; ++race)
        {
            // The keyboard's runner plays the second character; the others follow round the table.
            RaceManager_SetLevel(0);
            RaceManager_SetPlayer(0, 1, &g_localPlayerControllerClass, 0);
            RaceManager_AddCpuPlayers();
            const RaceSetup *pSetup = RaceManager_GetSetup();
            for (uint32_t slot = 1; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
            {
                const bool bFilled = slot <= c.numberOfRunners;
                EXPECT_EQ(pSetup->pControllerClasses[slot], bFilled ? &g_cpuPlayerControllerClass : nullptr) << slot;
                if (bFilled)
                {
                    EXPECT_EQ(pSetup->characterIndices[slot], (1 + slot) % 2) << slot;
                }
            }
            // Into the race and back out, which clears the slots.
            Game_SetState(GameState_Race);
            Frames(2);
            Game_SetState(GameState_DebugMenu);
            Frames(1);
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.pWarning ? "\nFile '..\\data\\gameConfig.txt': the key 'CPU_RUNNERS' " + std::string(c.pWarning) +
                                        ".\n"
                                  : "");
        Game_Quit();
        ASSERT_FALSE(Game_Update());
        bStarted = false;
    }
}

TEST_F(CpuPlayerTest, TheDebugMenuStartsARaceWithTheConfiguredRunners)
{
    WriteLevel({{-2, 0, 3}});
    Write("gameConfig.txt", TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt") + "CPU_RUNNERS,2\r\n");
    // The level, then the second character.
    Start("2 -\n1 BUTTON1\n1 -\n1 DOWN\n1 -\n1 BUTTON1\n");
    for (int frame = 0; frame < 60 && Game_GetState() != GameState_Race; ++frame)
        Frames(1);
    ASSERT_EQ(Game_GetState(), GameState_Race);
    Frames(1);
    const uint32_t characters[] = {1, 0, 1};
    for (uint32_t slot = 0; slot < 3; ++slot)
    {
        Player *pPlayer = RaceManager_GetPlayer(slot);
        ASSERT_NE(pPlayer, nullptr) << slot;
        EXPECT_EQ(RaceManager_GetSetup()->characterIndices[slot], characters[slot]) << slot;
        EXPECT_EQ(pPlayer->pControllerClass, slot ? &g_cpuPlayerControllerClass : &g_localPlayerControllerClass);
    }
    EXPECT_EQ(RaceManager_GetPlayer(3), nullptr);
}

} // namespace
