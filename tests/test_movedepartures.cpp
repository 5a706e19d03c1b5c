// The moves with the departures of gameConfig.txt turned on, beyond the transitions the state
// table tests: the speed a flowing move hands on to the run, the vault at pace, the wall runs'
// limits and the angle that chooses between them, the angle a run steps onto a beam within, the
// animations of the running jump and of a run into a wall, the hard landing of a long fall.
#include "game/playerstates.h"
#include "qnengine/qnanimation.h"
#include "tests/movementfixture.h"

#include <string>
#include <utility>

namespace movement
{
namespace
{

constexpr double kVertHeight = 2, kHorzHeight = 1, kHorzLength = 4;

struct MoveDeparturesTest : MovementFixture
{
    const PlayerTuning *pTuning = nullptr;

    void SetUp() override
    {
        MovementFixture::SetUp();
        departures = "MOVE_FLOW,TRUE\r\nWALLRUN_VERT_HEIGHT,2.0\r\nWALLRUN_HORZ_HEIGHT,1.0\r\n"
                     "WALLRUN_HORZ_LENGTH,4.0\r\nWALLRUN_VERT_ANGLE,50\r\nBALANCE_ANGLE,30\r\nMOVE_ANIMS,TRUE\r\n"
                     "HARD_LANDING_HEIGHT,6.0\r\n";
        EnterRace();
        pTuning = Player_GetTuning();
    }

    // A wall-run wall along x standing `ahead` in front of the origin, 8 long and 6 high.
    HotSpot *WallAhead(double ahead)
    {
        HotSpotManager_Reset();
        const qnBBox box = {V(4, 6, ahead + 0.1), V(-4, -1, ahead - 0.1)};
        return HotSpotManager_CreateHotSpot(&box, HotSpotFlag_WallRun, "Wall", nullptr, nullptr);
    }
};

// Which wall run a runner facing `yaw` degrees off square to a wall gets, from a run or a jump.
PlayerState WallRunChosen(MovementFixture *pTest, PlayerState from, double yaw)
{
    HotSpotManager_Reset();
    const qnBBox box = {V(4, 3, 0.5), V(-4, -1, 0.3)};
    HotSpotManager_CreateHotSpot(&box, HotSpotFlag_WallRun, "Wall", nullptr, nullptr);
    pTest->Place(V(0, 0, 0));
    pTest->Enter(from);
    pTest->Place(V(0, 0, 0), yaw);
    pTest->Step(Buttons(B_Up | B_WallRun));
    return pTest->pController->state;
}

const struct
{
    PlayerState from;
    double yaw;
    PlayerState firstDesign;   // wall normal . facing against -0.85 from a run, +0.85 from a jump
    PlayerState withAngle;     // within 50 degrees of square up the wall, along it beyond
} kWallRunChoices[] = {
    {PlayerState_Run, 25, PlayerState_VertWallRun, PlayerState_VertWallRun},
    {PlayerState_Run, 40, PlayerState_HorzWallRun, PlayerState_VertWallRun},
    {PlayerState_Run, 60, PlayerState_HorzWallRun, PlayerState_HorzWallRun},
    {PlayerState_Jump, 40, PlayerState_VertWallRun, PlayerState_VertWallRun},
    {PlayerState_Jump, 60, PlayerState_VertWallRun, PlayerState_HorzWallRun},
};

TEST_F(MovementFixture, AsFirstDesignedTheWallRunIsChosenByOneAngleFromARunAndAnotherFromAJump)
{
    EnterRace();
    for (const auto &c : kWallRunChoices)
    {
        SCOPED_TRACE(std::string(g_playerStates[c.from].name) + " " + std::to_string(c.yaw));
        EXPECT_STREQ(g_playerStates[WallRunChosen(this, c.from, c.yaw)].name, g_playerStates[c.firstDesign].name);
    }
}

TEST_F(MoveDeparturesTest, WithAnAngleTheWallRunIsChosenAlikeFromARunAndFromAJump)
{
    for (const auto &c : kWallRunChoices)
    {
        SCOPED_TRACE(std::string(g_playerStates[c.from].name) + " " + std::to_string(c.yaw));
        EXPECT_STREQ(g_playerStates[WallRunChosen(this, c.from, c.yaw)].name, g_playerStates[c.withAngle].name);
    }
}

TEST_F(MoveDeparturesTest, AVerticalWallRunRisesItsHeightThenFallsOffTheWallOrCatchesALedge)
{
    pController->pWallRunHotSpot = WallAhead(0.5);
    Place(V(0, 0, 0));
    Enter(PlayerState_VertWallRun, Buttons(B_Up | B_WallRun));
    StepWhile(PlayerState_VertWallRun, 100, Buttons(B_Up | B_WallRun));
    ASSERT_EQ(pController->state, PlayerState_Drop) << "the wall goes on up: the height ends the run";
    EXPECT_NEAR(D(Player_GetPosition(pPlayer)->y), kVertHeight, D(pTuning->vertWallRunSpeed) + 0.01);
    EXPECT_LT(pController->velocity.z, 0) << "pushed off the wall, away from it";
    EXPECT_LE(pController->velocity.y, 0) << "no boost up: it falls";
    StepWhile(PlayerState_Drop, 100, Buttons(B_Up | B_WallRun));
    StepWhile(PlayerState_Land, 100, Buttons(B_Up | B_WallRun));
    Place(V(0, 0, 0));
    for (int frame = 0; frame < 3; ++frame)
        Step(Buttons(B_Up | B_WallRun));
    EXPECT_EQ(pController->state, PlayerState_Run) << "facing the wall, wall-run still held: not again";
    Step(Buttons(B_Up));
    Step(Buttons(B_Up | B_WallRun));
    EXPECT_EQ(pController->state, PlayerState_VertWallRun) << "held anew, up the wall again";

    // A ledge in reach at the height, grab held: caught rather than fallen from.
    const qnVector ledge = qnVector_Add(V(0, kVertHeight, 0), Centre(pTuning->grabBBox));
    Line(ledge, true, 1, HotSpotFlag_Grab, "Ledge");
    Place(V(0, 0, 0));
    Enter(PlayerState_VertWallRun, Buttons(B_Up | B_WallRun));
    StepWhile(PlayerState_VertWallRun, 100, Buttons(B_Up | B_WallRun | B_Grab));
    EXPECT_EQ(pController->state, PlayerState_BlendToGrab);
}

TEST_F(MoveDeparturesTest, AHorizontalWallRunArcsUpTheWallAndEndsAfterItsLength)
{
    pController->pWallRunHotSpot = WallAhead(1);
    Place(V(0, 0, 0), 80);
    Enter(PlayerState_HorzWallRun, Buttons(B_Up | B_WallRun));
    const qnVector start = pController->wallRunStart;
    double highest = 0, highestAt = 0;
    int frames = 0;
    while (pController->state == PlayerState_HorzWallRun && frames < 100)
    {
        Step(Buttons(B_Up | B_WallRun));
        const qnVector *pPos = Player_GetPosition(pPlayer);
        if (D(pPos->y - start.y) > highest)
        {
            highest = D(pPos->y - start.y);
            highestAt = D(pPos->x - start.x);
        }
        ++frames;
    }
    ASSERT_EQ(pController->state, PlayerState_Drop) << "the wall goes on: the length ends the run";
    EXPECT_NEAR(highest, kHorzHeight, 0.05) << "the arc's top";
    EXPECT_NEAR(highestAt, kHorzLength / 2, D(pTuning->horzWallRunSpeed)) << "half way along";
    EXPECT_NEAR(D(Player_GetPosition(pPlayer)->x - start.x), kHorzLength, D(pTuning->horzWallRunSpeed) + 0.01);
    EXPECT_NEAR(D(pController->velocity.x), D(pTuning->horzWallRunSpeed), 1e-3) << "falling, it goes on along";
}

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


// Whether a runner running with `yaw` degrees off a beam's line, the beam in its balance reach,
// steps onto it.
bool StepsOntoTheBeam(MovementFixture *pTest, double yaw)
{
    HotSpotManager_Reset();
    const qnBBox box = {V(0.1, 0.1, 3), V(-0.1, -0.1, -3)};
    HotSpotManager_CreateHotSpot(&box, HotSpotFlag_Balance, "Beam", nullptr, nullptr);
    pTest->Place(V(0, 0, 0));
    pTest->Enter(PlayerState_Run);
    pTest->Place(V(0, 0, 0), yaw);
    pTest->Step();
    return pTest->pController->state == PlayerState_Balance;
}

const struct
{
    double yaw;
    bool bWithAngle;   // within 30 degrees of the line, either way along it
} kBeamApproaches[] = {{0, true}, {25, true}, {45, false}, {90, false}, {160, true}, {270, false}};

TEST_F(MovementFixture, AsFirstDesignedARunStepsOntoABeamFromAnySide)
{
    EnterRace();
    for (const auto &c : kBeamApproaches)
        EXPECT_TRUE(StepsOntoTheBeam(this, c.yaw)) << c.yaw;
}

TEST_F(MoveDeparturesTest, WithAnAngleARunStepsOntoABeamOnlyAlongIt)
{
    for (const auto &c : kBeamApproaches)
        EXPECT_EQ(StepsOntoTheBeam(this, c.yaw), c.bWithAngle) << c.yaw;
}

// The lower layer's animation after running at the tall block's face for a while, then after
// stepping back from it, and that of a running jump; and after running at the wall a little taller
// than a step, which stops the runner below its hands.
struct Played
{
    CharacterAnim atTheWall, awayFromIt, jumping, atALowWall;
};

Played AnimationsPlayed(MovementFixture *pTest)
{
    Played played;
    pTest->Place(V(22, 0, -11.5));
    pTest->Enter(PlayerState_Run, Buttons(B_Up));
    for (int frame = 0; frame < 40; ++frame)
        pTest->Step(Buttons(B_Up));
    played.atTheWall = Player_GetLowerBodyAnim(pTest->pPlayer);
    pTest->Place(V(22, 0, -12));
    for (int frame = 0; frame < 3; ++frame)
        pTest->Step(Buttons(B_Up));
    played.awayFromIt = Player_GetLowerBodyAnim(pTest->pPlayer);
    pTest->Step(Buttons(B_Up), Buttons(B_Jump));
    EXPECT_EQ(pTest->pController->state, PlayerState_RunningJump);
    played.jumping = Player_GetLowerBodyAnim(pTest->pPlayer);
    pTest->Place(V(-8, 0, -11.5));
    pTest->Enter(PlayerState_Run, Buttons(B_Up));
    for (int frame = 0; frame < 40; ++frame)
        pTest->Step(Buttons(B_Up));
    played.atALowWall = Player_GetLowerBodyAnim(pTest->pPlayer);
    return played;
}

TEST_F(MovementFixture, AsFirstDesignedARunIntoAWallRunsOnTheSpotAndARunningJumpPlaysTheJump)
{
    EnterRace();
    const Played played = AnimationsPlayed(this);
    EXPECT_EQ(played.atTheWall, CharacterAnim_Run);
    EXPECT_EQ(played.awayFromIt, CharacterAnim_Run);
    EXPECT_EQ(played.jumping, CharacterAnim_Jump);
    EXPECT_EQ(played.atALowWall, CharacterAnim_Run);
}

TEST_F(MoveDeparturesTest, WithTheirOwnAnimationsARunnerPushesAgainstAWallAndJumpsItsRunningJump)
{
    const Played played = AnimationsPlayed(this);
    EXPECT_EQ(played.atTheWall, CharacterAnim_WallPush);
    EXPECT_EQ(played.awayFromIt, CharacterAnim_Run) << "free of the wall it runs again";
    EXPECT_EQ(played.jumping, CharacterAnim_RunningJump);
    EXPECT_EQ(played.atALowWall, CharacterAnim_Run) << "nothing at the hands' height to push";
}

// A runner stepping off a height with UP held and moving across, as off a roof's edge: how many
// frames it spends in Land once it is down, and the state it goes on to.
std::pair<int, PlayerState> LandFromHeight(MovementFixture *pTest, double height)
{
    pTest->Place(V(0, height, -4));
    pTest->Enter(PlayerState_Idle, Buttons(B_Up));
    pTest->pController->velocity = V(0, 0, 0.1);
    pTest->pController->targetYaw = 0;
    pTest->StepWhile(PlayerState_Idle, 5, Buttons(B_Up));
    pTest->StepWhile(PlayerState_Drop, 400, Buttons(B_Up));
    const int frames = pTest->StepWhile(PlayerState_Land, 100, Buttons(B_Up));
    return {frames, pTest->pController->state};
}

// As first designed a fall from any height lands alike: with a direction held the landing ends at
// once and the runner stands, to run on.
TEST_F(MovementFixture, AsFirstDesignedAFallFromAnyHeightLandsAlike)
{
    EnterRace();
    for (double height : {4.0, 10.0, 30.0})
    {
        SCOPED_TRACE(std::to_string(height) + " m");
        const auto [frames, after] = LandFromHeight(this, height);
        EXPECT_EQ(frames, 1);
        EXPECT_EQ(after, PlayerState_Idle);
    }
}

// With HARD_LANDING_HEIGHT (6 here) a fall from higher stops in the landing and plays it to its
// end whatever is held; a lower one runs straight on; a fall let go from a hang counts from there.
TEST_F(MoveDeparturesTest, AFallFromHigherThanTheHardLandingHeightStandsThroughTheWholeLanding)
{
    const int landingFrames = (int)qnAnimSequence_GetDuration(pPlayer->pAnimSequences[CharacterAnim_Land]) / 33;
    ASSERT_GT(landingFrames, 5);
    const struct
    {
        const char *pWhy;
        double height;
        bool bHard;
    } cases[] = {
        {"a fall of 4 runs on", 4, false},
        {"a fall under the height runs on", 5.5, false},
        {"a fall over it lands hard", 6.8, true},
        {"a fall of 30 lands hard", 30, true},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        const auto [frames, after] = LandFromHeight(this, c.height);
        if (c.bHard)
        {
            EXPECT_GE(frames, landingFrames) << "the whole landing, UP held all the while";
            EXPECT_EQ(after, PlayerState_Idle);
        }
        else
        {
            EXPECT_EQ(frames, 0);
            EXPECT_EQ(after, PlayerState_Run);
        }
    }
    // Hanging 10 up, let go: the fall is from the hands' height.
    HotSpotManager_Reset();
    pController->pHotSpot = Line(V(0, 12, -4.3), true, 1, HotSpotFlag_Grab, "Ledge");
    Place(V(0, 10, -4));
    Enter(PlayerState_Grab);
    Step(0, Buttons(B_Let));
    pController->velocity = V(0, 0, 0.1);
    StepWhile(PlayerState_Drop, 400, Buttons(B_Up));
    EXPECT_EQ(pController->state, PlayerState_Land);
    EXPECT_GE(StepWhile(PlayerState_Land, 100, Buttons(B_Up)), landingFrames);
}

} // namespace
} // namespace movement
