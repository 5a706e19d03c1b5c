// Playthroughs of the shipped levels: input scripts from tests/playthroughs, each pressing keys as
// a player would from a known place, run by the whole game and checked from its per-frame trace:
// the states visited in order, where the runner is at chosen frames and where it ends. Every
// script also plays in the game itself:
//   build/bin/plim --race city --start X,Y,Z,YAW --input tests/playthroughs/NAME.txt
// with the start its "# start" line gives (and the level its "# level" line names, the city
// without one).
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "launcher/trace.h"
#include "qnengine/qnactormanager.h"
#include "tests/gamefixture.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Place
{
    int frame;          // 0: the last frame
    double x, y, z;
};

struct Playthrough
{
    const char *pScript;            // in tests/playthroughs, without ".txt"
    const char *pStates;            // every state entered, in order, separated by spaces
    std::vector<Place> places;      // where the runner is at those frames (feet, to 5 cm)
    int trickMultipliersCollected;
    uint32_t level = 0;             // the row of the level table: 0 the city, 1 the docks
};

// Frames are counted as the trace counts them: frame 1 is the debug menu, the race's first is 2.
const Playthrough s_playthroughs[] = {
    {"run_and_sprint", "Idle Run Idle", {{22, 0, 0.15, 1.82}, {62, 0, 0.15, 10.85}, {0, 0, 0.15, 14.38}}, 0},
    {"standing_jump", "Idle Jump Land Idle", {{17, 0, 0.74, 0}, {0, 0, 0.15, 0}}, 0},
    {"running_jump_over_a_gap", "Idle Run RunningJump Land Idle", {{0, -49.92, 18, -59.97}}, 0},
    {"slide_down_the_slope", "Idle Run Slide Idle", {{0, -1.18, 0.15, 10.01}}, 0},
    {"drop_off_a_roof", "Idle Run Drop Land Idle", {{0, -5, 0.15, -34.09}}, 0},
    {"drop_and_grab_then_climb", "Idle Run DropAndGrab Grab ClimbFromGrab Idle",
     {{70, -5, 6, -37.65}, {0, -5, 8, -38.5}}, 0},
    {"ledge_refuses_climbing", "Idle Run VertWallRun BlendToGrab Grab Drop Land Idle",
     {{80, 39.65, 4.15, -4.99}, {0, 39.65, 0.15, -4.99}}, 0},
    {"climb_the_dock", "Idle Run Climb Idle", {{0, 7, 1.15, 8.45}}, 0},
    {"vault_a_rail", "Idle Run Vault Idle", {{0, -2, 0.15, -8.9}}, 0},
    {"edge_jump_and_roll", "Idle Run EdgeJump LandAndRoll Idle", {{0, -47.58, 18, -59.96}}, 0},
    {"wall_run_along_right", "Idle Run HorzWallRun Drop Land Idle", {{40, 39.7, 0.45, -5.92}, {0, 39.7, 0.15, -0.72}}, 0},
    {"wall_run_along_left", "Idle Run HorzWallRun Drop Land Idle", {{40, 39.7, 0.45, -4.08}, {0, 39.7, 0.15, -9.28}}, 0},
    {"wall_run_up_and_over", "Idle Run VertWallRun Drop Land Idle", {{0, 6.99, 6.15, 12.9}}, 0},
    {"wall_run_up_into_a_grab", "Idle Run VertWallRun BlendToGrab Grab ClimbFromGrab Idle",
     {{55, 7, 4.15, 11.65}, {0, 7, 6.15, 12.5}}, 0},
    {"balance_along_the_plank", "Idle Run Balance RunningJump Land Idle",
     {{92, -51.16, 18, -50}, {150, -53.56, 18, -50}, {0, -53.66, 0.15, -32.44}}, 0},
    {"collect_a_trick_multiplier", "Idle Run Idle", {{0, 0.85, 0, -25.98}}, 1},
    {"docks_wall_run_over_the_gap", "Idle Run HorzWallRun Drop Land Idle Run Idle", {{50, -30.14, 5.5, 0.7}, {0, -35.36, 5.2, 0.7}},
     1, 1},
    {"docks_edge_jump_and_slide", "Idle Run EdgeJump LandAndRoll Idle Run Slide Idle", {{0, -52.28, 0, -0.3}}, 0, 1},
    {"docks_leap_onto_the_ship", "Idle Run EdgeJump LandAndRoll Idle", {{0, 52.32, 13, -24.62}}, 0, 1},
};

// Named by its script in test output.
void PrintTo(const Playthrough &p, std::ostream *pOut)
{
    *pOut << p.pScript;
}

struct TraceFrame
{
    std::string state;
    double x, y, z;
};

// The slot 0 runner's group of a trace line.
bool ParseTraceLine(const std::string &line, TraceFrame *pFrame)
{
    std::istringstream in(line);
    std::string word, kind;
    unsigned slot;
    while (in >> word && word != "runner")
        ;
    return word == "runner" && (in >> slot >> kind >> pFrame->state >> pFrame->x >> pFrame->y >> pFrame->z) &&
           slot == 0 && kind == "local";
}

struct PlaythroughTest : GameFixture, ::testing::WithParamInterface<Playthrough>
{
};

TEST_P(PlaythroughTest, VisitsItsStatesInOrderAndEndsWhereItShould)
{
    const Playthrough &p = GetParam();
    std::ifstream file(std::string(PLIM_SOURCE_DIR) + "/tests/playthroughs/" + p.pScript + ".txt");
    ASSERT_TRUE(file) << p.pScript;
    std::stringstream text;
    text << file.rdbuf();
    const std::string script = text.str();

    // "# start X,Y,Z,YAW": where the race puts the runner.
    double start[4];
    const size_t at = script.find("# start ");
    ASSERT_NE(at, std::string::npos) << "the script names its start";
    ASSERT_EQ(std::sscanf(script.c_str() + at, "# start %lf,%lf,%lf,%lf", &start[0], &start[1], &start[2], &start[3]), 4);
    Start(script.c_str());
    // The frames the script's steps hold keys for, after the debug menu's.
    int frames = 1;
    for (uint32_t i = 0; i < options.numberOfInputSteps; ++i)
        frames += (int)options.pInputSteps[i].numberOfFrames;
    Frames(1);
    RaceManager_SetLevel(p.level);
    RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
    auto f = [](double v) { return (qnFixed)std::lround(v * 65536); };
    const qnVector startPos = {f(start[0]), f(start[1]), f(start[2])};
    RaceManager_SetPlayerStart(0, &startPos, f(start[3]));
    Game_SetState(GameState_Race);

    std::vector<TraceFrame> trace(2);
    uint32_t actorsAtStart = 0;
    for (int frame = 2; frame <= frames; ++frame)
    {
        Frames(1);
        if (frame == 2)
            actorsAtStart = qnActorManager_GetNumberOfActors();
        char line[1024];
        Trace_FormatFrame((uint32_t)frame, line, sizeof(line));
        TraceFrame traced;
        ASSERT_TRUE(ParseTraceLine(line, &traced)) << line;
        trace.push_back(traced);
    }

    std::string visited;
    for (size_t frame = 2; frame < trace.size(); ++frame)
    {
        if (frame == 2 || trace[frame].state != trace[frame - 1].state)
            visited += (visited.empty() ? "" : " ") + trace[frame].state;
    }
    EXPECT_EQ(visited, p.pStates) << p.pScript;
    for (const Place &place : p.places)
    {
        const size_t frame = place.frame ? (size_t)place.frame : trace.size() - 1;
        ASSERT_LT(frame, trace.size()) << p.pScript;
        const TraceFrame &t = trace[frame];
        EXPECT_NEAR(t.x, place.x, 0.05) << p.pScript << " frame " << frame;
        EXPECT_NEAR(t.y, place.y, 0.05) << p.pScript << " frame " << frame;
        EXPECT_NEAR(t.z, place.z, 0.05) << p.pScript << " frame " << frame;
    }
    EXPECT_EQ(actorsAtStart - qnActorManager_GetNumberOfActors(), (uint32_t)p.trickMultipliersCollected) << p.pScript;
}

// Every move of the game, every state but Null, is reached by at least one playthrough.
TEST(Playthroughs, ReachEveryMove)
{
    for (int state = PlayerState_Idle; state < PlayerState_Max; ++state)
    {
        const std::string name = g_playerStates[state].name;
        bool bReached = false;
        for (const Playthrough &p : s_playthroughs)
        {
            std::istringstream states(p.pStates);
            for (std::string visited; states >> visited;)
                bReached = bReached || visited == name;
        }
        EXPECT_TRUE(bReached) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, PlaythroughTest, ::testing::ValuesIn(s_playthroughs),
                         [](const ::testing::TestParamInfo<Playthrough> &param) { return param.param.pScript; });

} // namespace
