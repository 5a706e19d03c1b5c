// The moves with the departures of gameConfig.txt turned on, beyond the transitions the state
// table tests: the speed a flowing move hands on to the run, the vault at pace.
#include "game/playerstates.h"
#include "tests/movementfixture.h"

namespace movement
{
namespace
{

struct MoveDeparturesTest : MovementFixture
{
    const PlayerTuning *pTuning = nullptr;

    void SetUp() override
    {
        MovementFixture::SetUp();
        departures = "MOVE_FLOW,TRUE\r\n";
        EnterRace();
        pTuning = Player_GetTuning();
    }
};

TEST_F(MoveDeparturesTest, AFlowingMoveHandsItsSpeedOnToTheRun)
{
    ASSERT_TRUE(pTuning->bMoveFlow);
    const double run = D(pTuning->runSpeed), sprint = D(pTuning->sprintSpeed), accel = D(pTuning->accelBlend);
    const qnVector rail = Centre(pTuning->vaultBBox);
    const struct
    {
        const char *pWhy;
        PlayerState from;
        double speed;          // the controller's speed when the move begins
        qnVector velocity;     // and its velocity
        double carried;        // the speed the run takes on
    } cases[] = {
        {"a vault carries the run's speed", PlayerState_Vault, 0.12, {}, 0.12},
        {"a roll carries the run's speed", PlayerState_LandAndRoll, 0.2, {}, 0.2},
        {"a slide runs on at the slide's speed", PlayerState_Slide, 0, {}, D(pTuning->slideSpeed)},
        {"a fall keeps its speed across", PlayerState_Drop, 0, V(0.06, 0, 0.08), 0.1},
        {"a running jump lands at no more than a sprint", PlayerState_RunningJump, 0.15, {}, sprint},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        HotSpotManager_Reset();
        pController->pHotSpot = Line(qnVector_Add(V(0, 0, 0), rail), true, 1, HotSpotFlag_Vault, "Rail");
        Place(V(0, c.from == PlayerState_Drop ? 1 : 0, -4));
        pController->speed = F(c.speed);
        pController->velocity = c.velocity;
        pController->targetYaw = 0;
        Enter(c.from, Buttons(B_Up));
        if (c.from == PlayerState_Slide)
            Place(V(0, 0, -4));   // off the slope's foot: the slide ends on the next frame
        StepWhile(c.from, 150, Buttons(B_Up));
        ASSERT_EQ(pController->state, PlayerState_Run);
        // The run's first frame has blended toward the run's speed once, from what was carried.
        EXPECT_NEAR(D(pController->speed), c.carried * (1 - accel) + run * accel, 0.002);
    }
}

TEST_F(MoveDeparturesTest, AVaultAtPaceGoesOverAsFastAsTheRunnerCame)
{
    const qnVector rail = qnVector_Add(V(0, 0, 0), Centre(pTuning->vaultBBox));
    auto vault = [&](double speed) {
        HotSpotManager_Reset();
        pController->pHotSpot = Line(rail, true, 1, HotSpotFlag_Vault, "Rail");
        Place(V(0, 0, 0));
        pController->speed = F(speed);
        Enter(PlayerState_Vault, Buttons(B_Up));
        return StepWhile(PlayerState_Vault, 150, Buttons(B_Up));
    };
    const int standing = vault(0.01), running = vault(D(pTuning->runSpeed)), sprinting = vault(D(pTuning->sprintSpeed));
    EXPECT_GE(standing, 28) << "from a standstill the vault plays as made (950 ms)";
    EXPECT_LE(running * 2, standing) << "at the run's pace in well under half the time";
    EXPECT_LE(sprinting, running);
    EXPECT_GE(sprinting * 3 + 3, standing) << "at most three times as fast";
    EXPECT_EQ(pPlayer->lowerBodyAnimSpeed, qnFIXED_ONE) << "the run plays at its own speed again";
    EXPECT_EQ(pPlayer->upperBodyAnimSpeed, qnFIXED_ONE);
    EXPECT_GT(D(Player_GetPosition(pPlayer)->z), D(rail.z) + 0.8) << "over the rail";
}

} // namespace
} // namespace movement
