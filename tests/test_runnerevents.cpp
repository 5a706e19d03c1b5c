// What the runners did, frame by frame: the machine's transitions with the state left, a landing
// with its fall speed, a trick multiplier collected, and a list that holds one frame only.
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/runnerevents.h"
#include "tests/gamefixture.h"

#include <cmath>
#include <fstream>
#include <sstream>
#include <vector>

namespace
{

struct RunnerEventsTest : GameFixture
{
    std::vector<std::vector<RunnerEvent>> frames;   // the events of every race frame

    // Plays a playthrough from its "# start" line and keeps every race frame's events.
    void Play(const char *pName, int raceFrames)
    {
        std::ifstream file(std::string(PLIM_SOURCE_DIR) + "/tests/playthroughs/" + pName + ".txt");
        std::stringstream text;
        text << file.rdbuf();
        const std::string script = text.str();
        double start[4] = {};
        const size_t at = script.find("# start ");
        ASSERT_NE(at, std::string::npos);
        ASSERT_EQ(std::sscanf(script.c_str() + at, "# start %lf,%lf,%lf,%lf", &start[0], &start[1], &start[2], &start[3]), 4);
        Start(("1 -\n" + script).c_str());
        Frames(1);
        auto f = [](double v) { return (qnFixed)std::lround(v * 65536); };
        RaceManager_SetLevel(0);
        RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
        const qnVector pos = {f(start[0]), f(start[1]), f(start[2])};
        RaceManager_SetPlayerStart(0, &pos, f(start[3]));
        Game_SetState(GameState_Race);
        for (int i = 0; i < raceFrames; ++i)
        {
            Frames(1);
            std::vector<RunnerEvent> events;
            for (uint32_t e = 0; const RunnerEvent *pEvent = RunnerEvents_GetEvent(e); ++e)
                events.push_back(*pEvent);
            frames.push_back(events);
        }
    }

    // "Entered/Left" for every transition, in order.
    std::string Transitions() const
    {
        std::string text;
        for (const auto &events : frames)
        {
            for (const RunnerEvent &event : events)
            {
                if (event.type == RunnerEvent_StateEntered)
                    text += std::string(text.empty() ? "" : " ") + g_playerStates[event.value].name + "/" +
                            g_playerStates[event.other].name;
            }
        }
        return text;
    }
};

} // namespace

TEST_F(RunnerEventsTest, AnEdgeJumpToldStateByStateWithTheLandingsFallSpeed)
{
    Play("edge_jump_and_roll", 110);
    EXPECT_EQ(Transitions(), "Idle/Null Run/Idle EdgeJump/Run LandAndRoll/EdgeJump Idle/LandAndRoll");
    int landings = 0, framesWithEvents = 0;
    for (const auto &events : frames)
    {
        // The run's footfalls come every few frames of their own.
        bool bMove = false;
        for (const RunnerEvent &event : events)
            bMove = bMove || event.type != RunnerEvent_FootContact;
        framesWithEvents += bMove;
        for (size_t i = 0; i < events.size(); ++i)
        {
            EXPECT_EQ(events[i].slot, 0);
            if (events[i].type != RunnerEvent_Landed)
                continue;
            ++landings;
            ASSERT_GT(i, 0u);
            EXPECT_EQ(events[i - 1].value, PlayerState_LandAndRoll) << "told right after the landing state";
            // An edge jump between towers of one height comes down at about its take-off speed: some
            // centimetres a frame, however the last tick of the arc falls.
            EXPECT_GT(events[i].value, qnFIXED_ONE / 20) << "the fall speed, per frame";
            EXPECT_LT(events[i].value, qnFIXED_ONE / 2);
        }
    }
    EXPECT_EQ(landings, 1);
    EXPECT_EQ(framesWithEvents, 5) << "each frame's events are gone by the next";
}

TEST_F(RunnerEventsTest, ACollectedTrickMultiplierIsToldOnceAndAFullListCountsWhatItDrops)
{
    Play("collect_a_trick_multiplier", 60);
    int collected = 0;
    for (const auto &events : frames)
    {
        for (const RunnerEvent &event : events)
        {
            if (event.type == RunnerEvent_TrickMulCollected)
            {
                ++collected;
                EXPECT_EQ(event.slot, 0);
                EXPECT_NEAR(event.pos.z / 65536.0, -26, 0.5) << "where the runner was, on the south street";
            }
        }
    }
    EXPECT_EQ(collected, 1);

    RunnerEvents_Clear();
    const Player *pPlayer = RaceManager_GetPlayer(0);
    for (int i = 0; i < RUNNEREVENTS_MAX_EVENTS + 3; ++i)
        RunnerEvents_Post(pPlayer, RunnerEvent_Landed, i, 0);
    EXPECT_EQ(RunnerEvents_GetNumberOfEvents(), (uint32_t)RUNNEREVENTS_MAX_EVENTS);
    EXPECT_EQ(RunnerEvents_GetNumberDropped(), 3u);
    EXPECT_EQ(RunnerEvents_GetEvent(RUNNEREVENTS_MAX_EVENTS - 1)->value, RUNNEREVENTS_MAX_EVENTS - 1) << "the first are kept";
    EXPECT_EQ(RunnerEvents_GetEvent(RUNNEREVENTS_MAX_EVENTS), nullptr);
}
