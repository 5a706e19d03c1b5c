// The keyboard controller beyond its transition table: the wished direction and the angle
// difference, the ground probe and its limits, steps and walls, the edge jump's two open
// cases, the stride-matched swap, walking a beam both ways, the side of a horizontal wall run,
// the boost off a vertical one, letting go of a ledge, and fly mode.
#include "game/cpuplayercontroller.h"
#include "game/playerstates.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnworldmanager.h"
#include "tests/movementfixture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace movement
{
namespace
{

TEST(LocalPlayerControllerDirections, TheWishIsTheCameraHeadingTurnedByTheDirectionsHeld)
{
    Camera camera = {};
    qnMatrix_Identity(&camera.matrix);
    LocalPlayerController controller = {};
    controller.pCamera = &camera;
    const struct
    {
        uint32_t held;
        double offset;
    } cases[] = {
        {0, 0},      {B_Up, 0},           {B_Up | B_Right, 45},     {B_Right, 90},
        {B_Down | B_Right, 135}, {B_Down, 180}, {B_Down | B_Left, 225}, {B_Left, 270},
        {B_Up | B_Left, 315},     {B_Up | B_Down, 0}, {B_Left | B_Right, 0},  {B_Up | B_Left | B_Right, 0},
        {0xF, 0},    {B_Up | 0x70, 0},     // other buttons do not turn the wish
    };
    for (const auto &c : cases)
    {
        controller.buttonsHeld = c.held;
        EXPECT_NEAR(D(LocalPlayerController_GetWishYaw(&controller)), c.offset, 0.01) << std::hex << c.held;
    }
    // Seen from a camera looking along +x, UP wishes +x: the offset is added to the heading (in the
    // runner's degrees, whose quarter turn is 90.06).
    camera.matrix.at = {qnFIXED_ONE, 0, 0};
    controller.buttonsHeld = B_Right;
    EXPECT_NEAR(D(LocalPlayerController_GetWishYaw(&controller)), 180, 0.1);
}

TEST(LocalPlayerControllerDirections, TheAngleDifferenceIsTheShortWayRoundEvenWholeTurnsApart)
{
    const struct
    {
        double a, b, difference;
    } cases[] = {
        {10, 50, 40},  {50, 10, 40},   {350, 10, 20}, {10, 350, 20}, {0, 180, 180}, {90, 270, 180},
        {-170, 170, 20},
        // A runner's yaw runs to 720, a wish from -180: whole turns apart they still differ by the angle.
        {600, -120, 0}, {600, 60, 180}, {700, -170, 150}, {-180, 495, 45},
    };
    for (const auto &c : cases)
        EXPECT_NEAR(D(LocalPlayerController_GetAngleDifference(F(c.a), F(c.b))), c.difference, 0.001)
            << c.a << " " << c.b;
}

// Degrees between two yaws, whatever turns apart.
double Turn(qnFixed a, double b)
{
    return D(LocalPlayerController_GetAngleDifference(a, F(b)));
}

struct LocalPlayerControllerTest : MovementFixture
{
    const PlayerTuning *pTuning = nullptr;

    void SetUp() override
    {
        MovementFixture::SetUp();
        EnterRace();
        pTuning = Player_GetTuning();
    }

    // The triangles near where the runner stands, as a frame gathers them.
    void GatherAt(const qnVector &pos)
    {
        Place(pos);
        LocalPlayerController_GatherPotentialCollisionTriangles(pPlayer, pController);
    }

    bool GroundAt(double x, double z, double *pHeight = nullptr)
    {
        qnFixed height = 0;
        const qnVector pos = V(x, 0, z);
        bool bFound = LocalPlayerController_FindGround(pController, &pos, F(1), F(1), &height);
        if (pHeight)
            *pHeight = D(height);
        return bFound;
    }
};

TEST_F(LocalPlayerControllerTest, TheGroundProbeFindsTheHighestUpwardSurfaceCrossingTheSegment)
{
    GatherAt(V(8, 0, -8));
    qnFixed height = 0;
    // Under the step stand both its top and the floor: the top is higher, and its normal is kept.
    pController->groundNormal = {0, 0, 0};
    const qnVector over = V(8, 0.2, -8);
    ASSERT_TRUE(LocalPlayerController_FindGround(pController, &over, F(1), F(1), &height));
    EXPECT_NEAR(D(height), kStepHeight, 0.002);
    EXPECT_EQ(pController->groundNormal.y, qnFIXED_ONE);
    // Without a height asked for the normal is left alone.
    pController->groundNormal = {0, 0, 0};
    EXPECT_TRUE(LocalPlayerController_FindGround(pController, &over, F(1), F(1), nullptr));
    EXPECT_EQ(pController->groundNormal.y, 0);
    // The block's sides (horizontal normals) and its underside are never ground: below the floor,
    // a probe through the step's top from under it finds only what faces up.
    const qnVector under = V(8, -0.5, -8);
    EXPECT_FALSE(LocalPlayerController_FindGround(pController, &under, F(0.4), F(0.4), &height));
    // Ground 100 or less below is found; further down it is not.
    GatherAt(V(0, 0, 0));
    for (const auto &c : {std::pair<double, bool>{99.99, true}, {100.01, false}})
    {
        const qnVector high = V(1, c.first, 1);
        EXPECT_EQ(LocalPlayerController_FindGround(pController, &high, 0, F(100), &height), c.second) << c.first;
    }
}

TEST_F(LocalPlayerControllerTest, StandingExactlyOnATriangleEdgeOrCornerStillFindsTheGround)
{
    GatherAt(V(0, 0, 0));
    // The floor's squares are 4 wide from -12, cut along their diagonals.
    const std::pair<double, double> points[] = {
        {2, 2},       // on a diagonal
        {-2, -2},     // on another
        {4, 1.3},     // on an edge between two squares
        {1.3, 4},     // and across
        {4, 4},       // where four squares meet
        {0, 0},       // and another corner
        {0.7, 0.7},   // on the diagonal away from its ends
    };
    for (const auto &p : points)
    {
        double height = -1;
        EXPECT_TRUE(GroundAt(p.first, p.second, &height)) << p.first << ", " << p.second;
        EXPECT_NEAR(height, 0, 0.002);
    }
}

TEST_F(LocalPlayerControllerTest, OnlyTheFirst64TrianglesInTheGatheringBoxAreTested)
{
    // Decoys come first in the mesh: after 63 of them the floor is still gathered, after 64 it is not.
    for (const auto &c : {std::pair<qnVector, bool>{kCrowded63, true}, {kCrowded64, false}})
    {
        GatherAt(qnVector_Add(c.first, V(0.3, 0, -0.3)));
        EXPECT_EQ(pController->numberOfPotentialCollisionTriangles, 64u);
        EXPECT_EQ(GroundAt(D(c.first.x) + 0.3, D(c.first.z) - 0.3), c.second) << D(c.first.x);
    }
}

TEST_F(LocalPlayerControllerTest, AStepOfTheStepHeightIsClimbedAndAWallJustTallerIsPushedAgainst)
{
    ASSERT_NEAR(D(pTuning->stepHeight), kStepHeight, 1e-4) << "the level's step is built for the shipped tuning";
    // Toward the step (x 6..10, z -10..-6) and the wall (x -10..-6), from the south, along -z.
    const struct
    {
        double x;
        double standsAt;   // height after the moves
        double reachesZ;   // where the feet end up
    } cases[] = {{8, kStepHeight, -6.7}, {-8, 0, -6 + D(pTuning->radius)}};
    for (const auto &c : cases)
    {
        Place(V(c.x, 0, -5.5));
        for (int frame = 0; frame < 12; ++frame)
        {
            LocalPlayerController_GatherPotentialCollisionTriangles(pPlayer, pController);
            pController->velocity = V(0, 0, -0.1);
            LocalPlayerController_MoveHorizontal(pPlayer, pController, 2);
            LocalPlayerController_SnapToGround(pPlayer, pController);
        }
        const qnVector *pPos = Player_GetPosition(pPlayer);
        EXPECT_NEAR(D(pPos->y), c.standsAt, 0.002) << c.x;
        EXPECT_NEAR(D(pPos->z), c.reachesZ, 0.01) << c.x;
        EXPECT_TRUE(pController->bOnGround);
    }
}

// Falling, the runner looks for ground after every vertical step: a fall fast enough to step
// past a floor in one step, and a fall that comes over the tall block's edge just below its top
// (where the wall cylinder, raised a step, passes over it), both land on what they crossed.
TEST_F(LocalPlayerControllerTest, AFallLandsOnWhatItCrossesHoweverFastAndHoweverCloseToAnEdge)
{
    const struct
    {
        const char *pWhat;
        qnVector start, velocity;
        double landsAt;
    } cases[] = {
        {"a fall of 1.5 a frame onto the floor", V(2, 1.0, 2), V(0, -1.5, 0), 0},
        {"over the tall block's edge 0.2 below its top", V(19.7, kTallHeight - 0.2, -8), V(0.35, -0.25, 0),
         kTallHeight},
    };
    for (const auto &c : cases)
    {
        Place(c.start);
        Enter(PlayerState_Drop);
        pController->velocity = c.velocity;
        for (int frame = 0; frame < 4 && pController->state == PlayerState_Drop; ++frame)
            Step();
        EXPECT_EQ(pController->state, PlayerState_Land) << c.pWhat;
        EXPECT_NEAR(D(Player_GetPosition(pPlayer)->y), c.landsAt, 0.002) << c.pWhat;
    }
}

// A long fall speeds up by the gravity a frame until it falls as fast as the gathering box and
// the probes of its three vertical steps cover (the box's 1.0 below the feet with the shipped
// tuning), and no faster: from any height, at whatever point of a frame it meets the floor, it
// lands there. Below that speed it falls as first designed.
TEST_F(LocalPlayerControllerTest, AFallFromAnyHeightLandsOnTheFloor)
{
    const double fastest = D(LocalPlayerController_GetFastestFall(3));
    ASSERT_NEAR(fastest, std::min(-D(pTuning->potentialCollisionBBox.min.y), 3 * D(pTuning->stepHeight)), 1e-4);
    ASSERT_GT(fastest, 0.5);
    std::vector<std::pair<double, const char *>> heights = {
        {20, "slower than the bound all the way down"},
        {40, "the city's tower"},
        {60, "where a fall without a bound first passed through the street"},
        {200, "the top of a level"},
        {400, "the top of a level to its bottom, the most a level allows"},
        {16000, "where a 16.16 height would wrap once the fall had sped past"},
    };
    // Every point of a frame at which the floor can be met, at the bound's speed.
    for (double h = 60; h < 61; h += 0.05)
        heights.push_back({h, "a frame's worth of heights"});
    for (const auto &c : heights)
    {
        SCOPED_TRACE(std::to_string(c.first) + " m: " + c.second);
        Place(V(2, c.first, 2));
        pController->velocity = V(0, 0, 0);
        Enter(PlayerState_Drop);
        double y = D(Player_GetPosition(pPlayer)->y), speed = c.first - y, worst = speed;
        bool bFirstDesign = true;   // each frame fell by the gravity more than the one before
        const int limit = (int)(c.first / fastest) + 100;
        int frames = 0;
        for (; frames < limit && pController->state == PlayerState_Drop; ++frames)
        {
            Step();
            const double now = D(Player_GetPosition(pPlayer)->y), drop = y - now;
            if (!pController->bOnGround && pController->state == PlayerState_Drop && drop < fastest - 0.001)
                bFirstDesign = bFirstDesign && std::abs(drop - (speed + D(pTuning->gravity))) < 0.001;
            worst = std::max(worst, drop);
            speed = drop, y = now;
        }
        ASSERT_EQ(pController->state, PlayerState_Land) << "after " << frames << " frames, at " << y;
        EXPECT_NEAR(D(Player_GetPosition(pPlayer)->y), 0, 0.002);
        EXPECT_LE(worst, fastest + 0.001) << "never faster than the bound";
        EXPECT_TRUE(bFirstDesign) << "below the bound, the gravity adds to the fall each frame";
    }
}

TEST_F(LocalPlayerControllerTest, AnEdgeJumpAimsWhereItCanAndAlwaysRises)
{
    const qnFixed standing = pTuning->standingJumpHeight, gravity = pTuning->edgeJumpGravity;
    const double rise = D(qnMath_Sqrt(qnFixed_Mul(2 * gravity, standing)));
    const struct
    {
        const char *pWhy;
        qnVector pos;
        double yaw;
        qnBBox landing;      // world box of the target
        qnVector expected;   // where the jump is aimed
        double minimumRise;  // of the take-off speed
    } cases[] = {
        // Standing over the end of a landing box too short to keep three radii from its ends, and
        // jumping back into it: only the one radius of the query that chose it gives a point.
        {"a short target box", V(1.4, 0, 0.5), 270, {V(1.5, 0.5, 1), V(0, 0, 0)}, V(1.5 - D(pTuning->radius), 0, 0.5),
         0},
        // A target far below: (distance + rise) x ratio would be below 0; it rises as a standing jump.
        {"a target far below", V(0, 8, 0), 0, {V(1, 0.5, 4), V(-1, 0, 3)}, V(0, 0, 3), rise},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        HotSpotManager_Reset();
        Place(c.pos, c.yaw);
        const qnBBox strip = {qnVector_Add(c.pos, V(1, 0.5, 1)), qnVector_Sub(c.pos, V(1, 0.1, 1))};
        HotSpotManager_CreateHotSpot(&strip, HotSpotFlag_EdgeJump, "Strip", "Target", nullptr);
        HotSpot *pTarget = HotSpotManager_CreateHotSpot(&c.landing, 0, "Target", nullptr, nullptr);
        HotSpotManager_LinkTargets();
        ASSERT_EQ(Player_FindEdgeJumpHotSpot(pPlayer), pTarget) << "the query chooses the target";
        pController->pEdgeJumpHotSpot = pTarget;
        Enter(PlayerState_EdgeJump);
        ASSERT_EQ(pController->state, PlayerState_EdgeJump);
        EXPECT_GE(D(pPlayer->jumpVelocity.y), c.minimumRise - 0.001) << "the jump rises";
        EXPECT_GT(pPlayer->jumpVelocity.y, 0);
        // Flown out, the feet come down where the jump was aimed.
        StepWhile(PlayerState_EdgeJump, 200);
        EXPECT_EQ(pController->state, PlayerState_LandAndRoll);
        const qnVector *pPos = Player_GetPosition(pPlayer);
        EXPECT_NEAR(D(pPos->x), D(c.expected.x), 0.25);
        EXPECT_NEAR(D(pPos->z), D(c.expected.z), 0.35);
        EXPECT_NEAR(D(pPos->y), D(c.expected.y), 0.01);
    }
}

TEST_F(LocalPlayerControllerTest, SprintAndRunSwapAtTheSameFractionOfTheStride)
{
    Place(V(0, 0, -8));
    Enter(PlayerState_Run, Buttons(B_Up));
    // Past the blend into the run.
    for (int frame = 0; frame < 5; ++frame)
        Step(Buttons(B_Up));
    const struct
    {
        CharacterAnim from, to;
        bool bSprint;
    } cases[] = {{CharacterAnim_Sprint, CharacterAnim_Run, false}, {CharacterAnim_Run, CharacterAnim_Sprint, true}};
    for (const auto &c : cases)
    {
        Player_SetLowerBodyAnim(pPlayer, c.from, 0);
        Player_SetUpperBodyAnim(pPlayer, c.from, 0);
        qnAnimHierarchy *pLower = Player_GetLowerBodyAnimHierarchy(pPlayer);
        const int32_t fromDuration = (int32_t)qnAnimSequence_GetDuration(pPlayer->pAnimSequences[c.from]);
        const int32_t toDuration = (int32_t)qnAnimSequence_GetDuration(pPlayer->pAnimSequences[c.to]);
        qnAnimHierarchy_SetTime(pLower, fromDuration * 4 / 10);
        pController->speed = c.bSprint ? pTuning->sprintSpeed : pTuning->runSpeed;
        pController->buttonsHeld = Buttons(c.bSprint ? B_Up | B_Sprint : B_Up);
        pController->buttonsPressed = 0;
        LocalPlayerController_RunStates(pPlayer, pController);
        EXPECT_EQ(Player_GetLowerBodyAnim(pPlayer), c.to);
        EXPECT_NEAR(qnAnimHierarchy_GetTime(pLower), toDuration * 0.4, toDuration * 0.02) << "40 % into the stride";
        EXPECT_EQ(pPlayer->lowerBodyBlendDuration, 0) << "the legs do not blend";
        EXPECT_EQ(pPlayer->upperBodyBlendDuration, 100) << "the upper body does";
    }
}

TEST_F(LocalPlayerControllerTest, OnABeamAheadWalksOnBackWalksBackwardsAndAcrossStandsStill)
{
    const qnBBox beam = {V(0.1, 0.1, 6), V(-0.1, -0.1, -6)};
    HotSpot *pBeam = HotSpotManager_CreateHotSpot(&beam, HotSpotFlag_Balance, "Beam", nullptr, nullptr);
    const struct
    {
        double facing;      // the runner's yaw when it steps on
        uint32_t held;
        double walkYaw;     // the way it then faces along the beam
        double dz;          // per frame
        double animSpeed;
    } cases[] = {
        {10, B_Up, 0, D(pTuning->balanceSpeed), 1},
        {10, B_Down, 0, -D(pTuning->balanceSpeed), -1},
        {10, B_Right, 0, 0, 0},
        {10, 0, 0, 0, 0},
        // Stepping on against the beam's direction walks it from its end to its start.
        {170, B_Down, 180, -D(pTuning->balanceSpeed), 1},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.held * 1000 + c.facing);
        Place(V(0.05, 0, 0), c.facing);
        pController->pBalanceHotSpot = pBeam;
        Enter(PlayerState_Balance);
        EXPECT_LT(Turn(pController->targetYaw, c.walkYaw), 0.05);
        while (!Player_IsBlendMoveFinished(pPlayer))
            Step();
        const double z = D(Player_GetPosition(pPlayer)->z);
        Step(Buttons(c.held));
        EXPECT_EQ(pController->state, PlayerState_Balance);
        EXPECT_NEAR(D(Player_GetPosition(pPlayer)->z) - z, c.dz, 0.002);
        EXPECT_NEAR(D(Player_GetPosition(pPlayer)->x), 0, 0.001) << "held on the line";
        EXPECT_EQ(pPlayer->lowerBodyAnimSpeed, F(c.animSpeed));
    }
    Step(Buttons(B_Right));
    ASSERT_EQ(pPlayer->lowerBodyAnimSpeed, 0);
    Step(0, Buttons(B_Jump));
    EXPECT_EQ(pController->state, PlayerState_Jump);
    EXPECT_EQ(pPlayer->lowerBodyAnimSpeed, qnFIXED_ONE) << "leaving the beam plays forwards again";
}

TEST_F(LocalPlayerControllerTest, AHorizontalWallRunGoesAlongTheWallWithTheBodyTowardIt)
{
    const double radius = D(pTuning->radius), lift = D(pTuning->horzWallRunHeight);
    const double offset = D(pTuning->horzWallRunOffset);
    const struct
    {
        bool bWallAlongZ;   // the wall's line; it stands 1 from the runner on +x or +z
        double yaw;
        double runYaw;
        bool bMirrored;     // the wall on the runner's left
    } cases[] = {
        {true, 30, 0, false},    // facing 30 degrees into a wall on the right: along it
        {true, 150, 180, true},
        {false, 60, 90, true},   // a wall on the left
        {false, 300, 270, false},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.yaw);
        HotSpotManager_Reset();
        const qnBBox box = c.bWallAlongZ ? qnBBox{V(1.1, 3, 4), V(0.9, 0, -4)} : qnBBox{V(4, 3, 1.1), V(-4, 0, 0.9)};
        pController->pWallRunHotSpot = HotSpotManager_CreateHotSpot(&box, HotSpotFlag_WallRun, "Wall", nullptr, nullptr);
        Place(V(0, 0, 0), c.yaw);
        Enter(PlayerState_HorzWallRun, Buttons(B_Up | B_WallRun));
        EXPECT_LT(Turn(Player_GetYaw(pPlayer), c.runYaw), 0.1);
        EXPECT_EQ(Player_GetLowerBodyAnim(pPlayer),
                  c.bMirrored ? CharacterAnim_HorzWallRunMirrored : CharacterAnim_HorzWallRun);
        EXPECT_NEAR(D(pPlayer->renderOffset.x), c.bMirrored ? -offset : offset, 1e-4);
        const qnVector *pPos = Player_GetPosition(pPlayer);
        EXPECT_NEAR(D(c.bWallAlongZ ? pPos->x : pPos->z), 1 - radius, 0.002) << "a radius from the wall";
        EXPECT_NEAR(D(pPos->y), lift, 0.002) << "lifted, and kept there";
        EXPECT_NEAR(D(pController->speed), D(pTuning->horzWallRunSpeed), 1e-4);
    }
}

TEST_F(LocalPlayerControllerTest, AVerticalWallRunFacesTheWallAndLettingGoThrowsTheRunnerUpAndOn)
{
    const qnBBox box = {V(4, 6, 1.1), V(-4, 0, 0.9)};
    pController->pWallRunHotSpot = HotSpotManager_CreateHotSpot(&box, HotSpotFlag_WallRun, "Wall", nullptr, nullptr);
    Place(V(0, 0, 0), 25);
    Enter(PlayerState_VertWallRun, Buttons(B_Up | B_WallRun));
    EXPECT_LT(Turn(Player_GetYaw(pPlayer), 0), 0.05) << "square to the wall";
    EXPECT_NEAR(D(Player_GetPosition(pPlayer)->z), 1 - D(pTuning->radius), 0.002);
    for (int frame = 0; frame < 5; ++frame)
        Step(Buttons(B_Up | B_WallRun));
    EXPECT_NEAR(D(Player_GetPosition(pPlayer)->y), 6 * D(pTuning->vertWallRunSpeed), 0.01) << "up without gravity";
    Step(Buttons(B_Up));
    EXPECT_EQ(pController->state, PlayerState_Drop);
    EXPECT_NEAR(D(pController->velocity.z), D(pTuning->vertWallRunBoost), 1e-4) << "thrown on along the facing";
    EXPECT_EQ(pController->velocity.y, pTuning->vertWallRunBoost - pTuning->gravity) << "and up, gravity from then on";
}

TEST_F(LocalPlayerControllerTest, LettingGoOfALedgeCannotBeFollowedByANewGrabUntilTheRunnerHasLeftDrop)
{
    Place(V(0, 5, 0));
    const qnVector ledgeAt = qnVector_Add(V(0, 5, 0), Centre(pTuning->grabBBox));
    pController->pHotSpot = Line(ledgeAt, true, 1, HotSpotFlag_Grab, "Ledge");
    Enter(PlayerState_Grab);
    Step(Buttons(B_Grab), Buttons(B_Let));
    ASSERT_EQ(pController->state, PlayerState_Drop);
    ASSERT_EQ(pController->previousState, PlayerState_Grab);
    Step(Buttons(B_Grab));
    EXPECT_EQ(pController->state, PlayerState_Drop) << "the ledge is in reach, grab held, and still no grab";
    // Once through another state, the same ledge is caught again.
    Place(V(0, 5, 0));
    Enter(PlayerState_Drop);
    Step(Buttons(B_Grab));
    EXPECT_EQ(pController->state, PlayerState_BlendToGrab);
}

TEST_F(LocalPlayerControllerTest, FlyModeHoldsTheMachineAndDropsTheRunnerWhereTheCameraWas)
{
    const uint32_t fly = pTuning->buttonFly;
    Place(V(2, 0, 2));
    Hold(0);
    Frames(3);
    Press(fly);
    EXPECT_TRUE(pController->bFlying);
    EXPECT_EQ(pController->pCamera->state, CameraState_Fly);
    const PlayerState state = pController->state;
    const qnVector before = *Player_GetPosition(pPlayer);
    Hold(B_Up);
    Frames(10);
    EXPECT_EQ(Player_GetPosition(pPlayer)->z, before.z) << "the runner stands still while the camera flies";
    EXPECT_EQ(pController->state, state);
    Hold(fly);
    Frames(1);
    EXPECT_FALSE(pController->bFlying);
    EXPECT_EQ(pController->pCamera->state, CameraState_Chase);
    const qnVector *pCamera = CameraManager_GetCameraPosition(pController->pCamera);
    const qnVector *pPos = Player_GetPosition(pPlayer);
    EXPECT_TRUE(pPos->x == pCamera->x && pPos->y == pCamera->y && pPos->z == pCamera->z) << "dropped at the camera";
    EXPECT_EQ(pController->state, state) << "in the state it was in";
}

// An open field, 120 by 120 round the origin, as the third level.
struct FieldFixture : MovementFixture
{
    void SetUp() override
    {
        MovementFixture::SetUp();
        LevelMesh mesh;
        mesh.Floor(-60, -60, 60, 60, 0);
        // A block out of the straight runs' way, for the camera to meet.
        mesh.Block(40, 40, 48, 48, 4);
        std::vector<uint8_t> scene;
        std::string error;
        ASSERT_TRUE(SceneWriter_AddCollisionMesh(&scene, {"Ground", mesh.verts, mesh.triangles}, &error)) << error;
        ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Field", "", "", "Ground", ""}, &error)) << error;
        ASSERT_TRUE(PakWriter_Write((data + "levels/field.pak").c_str(), {{"levels\\field\\field.qns", scene}}, &error))
            << error;
        Write("levels/levels.csv", "Yard,yard.pak\r\nBare,bare.pak\r\nField,field.pak\r\n");
    }

    // Into the field's race with the runner started at the origin facing yaw, as --start puts it.
    void EnterField(double yaw)
    {
        const qnVector origin = {0, 0, 0};
        EnterRace(2, &origin, yaw);
    }

    // Frames of the runner's own update (controller, camera, body) with the keys held, unrendered.
    void Run(uint32_t held, int frames)
    {
        Hold(held);
        for (int i = 0; i < frames; ++i)
        {
            qnInput_Update();
            Player_Update((qnActor *)pPlayer);
        }
    }
};

// The camera's heading is what UP steers by, and the runner's heading is what the camera follows:
// every error of the heading is fed back each frame. Held UP must run straight at any heading.
TEST_F(FieldFixture, HoldingUpRunsStraightAtEveryHeading)
{
    EnterField(0);
    for (int heading = 0; heading < 360; heading += 15)
    {
        // Back at the origin facing the heading, the machine and the camera started afresh there.
        Place(V(0, 0, 0), heading);
        pController->state = PlayerState_Null;
        pController->nextState = PlayerState_Idle;
        Run(B_Up, 2);
        const qnVector start = *Player_GetPosition(pPlayer);
        // The runner's own facing: its degrees are turned into radians with 1143.
        const double facing = heading * 1143 / 65536.0;
        double worstSideways = 0;
        for (int frame = 0; frame < 300; ++frame)
        {
            Run(B_Up, 1);
            const qnVector &pos = *Player_GetPosition(pPlayer);
            const double x = D(pos.x - start.x), z = D(pos.z - start.z);
            worstSideways = std::max(worstSideways, std::fabs(x * std::cos(facing) - z * std::sin(facing)));
        }
        const qnVector &end = *Player_GetPosition(pPlayer);
        EXPECT_GT(std::hypot(D(end.x - start.x), D(end.z - start.z)), 40) << heading << ": at running speed";
        EXPECT_LT(Turn(Player_GetYaw(pPlayer), heading), 0.1) << heading << ": the yaw it started with";
        EXPECT_LT(worstSideways, 0.05) << heading << ": metres off the line it started on";
        Run(0, 30);
    }
}

TEST_F(FieldFixture, AStartedRunnerWishesTheWayItFaces)
{
    EnterField(180);
    Run(0, 5);
    EXPECT_EQ(pController->targetYaw, F(180)) << "the wished yaw starts with the runner's";
    Run(Buttons(B_Jump), 1);
    ASSERT_EQ(pController->state, PlayerState_Jump);
    Run(0, 20);
    EXPECT_LT(Turn(Player_GetYaw(pPlayer), 180), 0.01) << "a standing jump keeps the start's facing";
}

// A runner just north of the field's block, facing north: the camera would stand inside the block.
TEST_F(FieldFixture, WithCollisionTheChaseCameraStandsInFrontOfTheBlockAndEasesBackOutWhenItClears)
{
    const std::string config = TestFolder_Read(data + "gameConfig.txt");
    struct Case
    {
        const char *pWhy;
        const char *pKeys;
        bool bClear;
    } cases[] = {
        {"as first designed: behind the block", "", false},
        {"with collision: in front of it", "CAMERA_COLLISION,TRUE\r\nCAMERA_MARGIN,0.3\r\nCAMERA_MIN_DISTANCE,2.5\r\n"
                                               "CAMERA_EASE_OUT,0.1\r\n", true},
    };
    for (const Case &c : cases)
    {
        if (bStarted)
        {
            Game_Quit();
            EXPECT_FALSE(Game_Update());
            bStarted = false;
        }
        Write("gameConfig.txt", config + c.pKeys);
        const qnVector start = V(44, 0, 49);
        EnterRace(2, &start, 0);
        Run(0, 30);
        const qnVector eye = *CameraManager_GetCameraPosition(pController->pCamera);
        const qnVector target = pController->pCamera->target;
        const qnCollisionMesh *pMesh = qnWorld_GetCollisionMesh(RaceManager_GetWorld());
        EXPECT_EQ(!qnCollisionMesh_CastSegment(pMesh, &target, &eye, nullptr), c.bClear) << c.pWhy;
        if (!c.bClear)
            continue;
        const double near = std::hypot(D(eye.x - target.x), D(eye.z - target.z));
        EXPECT_LT(near, 2) << "pulled in";

        // Running on north, the way clears: the camera goes back out a share of the way a frame.
        double previous = near, widest = 0;
        for (int i = 0; i < 60; ++i)
        {
            Run(B_Up, 1);
            const qnVector &pos = *CameraManager_GetCameraPosition(pController->pCamera);
            const qnVector &aim = pController->pCamera->target;
            const double distance = std::hypot(D(pos.x - aim.x), D(pos.z - aim.z));
            widest = std::max(widest, distance - previous);
            previous = distance;
        }
        EXPECT_LT(widest, 0.4) << "no jump back out in one frame";
        EXPECT_GT(previous, 3.5) << "back out near its distance";
    }
}

TEST_F(MovementFixture, WithoutCollisionGeometryTheControllerStartsFlyingAndTheMachineNeverRuns)
{
    EnterRace(1);
    EXPECT_TRUE(pController->bFlying);
    EXPECT_EQ(pController->pCamera->state, CameraState_Fly);
    Frames(5);
    EXPECT_STREQ(LocalPlayerController_GetStateName(pController), "Null");
}

TEST_F(MovementFixture, WithoutMemoryForItsCameraTheControllerIsRefusedAndLeavesNothing)
{
    EnterRace();
    const uint32_t blocks = qnMemoryManager_GetNumberOfUsedBlocks();
    // A hole that holds the controller's record exactly, and every other free byte taken.
    void *pHole = qnMALLOC(sizeof(LocalPlayerController));
    ASSERT_NE(pHole, nullptr);
    std::vector<void *> taken;
    while (const uint32_t largest = qnMemoryManager_GetLargestFreeBlock())
    {
        void *pBlock = qnMALLOC(largest);
        ASSERT_NE(pBlock, nullptr);
        taken.push_back(pBlock);
    }
    qnFREE(pHole);
    EXPECT_EQ(LocalPlayerController_Create(pPlayer), nullptr);
    for (void *pBlock : taken)
        qnFREE(pBlock);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), blocks) << "the record made before the camera is freed";
}

// A runner that another stands nearly in is pushed out of it, but never through a wall: pushed
// past the wall's face in one go (as two runners on one wall run are) it would stand inside the
// block, where the wall no longer holds it.
TEST_F(MovementFixture, ARunnerPushedByAnotherNearlyInItIsStillHeldByTheWall)
{
    Start();
    Frames(1);
    RaceManager_SetLevel(0);
    RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
    RaceManager_SetPlayer(1, 1, &g_cpuPlayerControllerClass, 0);
    Game_SetState(GameState_Race);
    Frames(1);
    pPlayer = RaceManager_GetPlayer(0);
    Player *pOther = RaceManager_GetPlayer(1);
    ASSERT_TRUE(pPlayer && pOther);
    pController = (LocalPlayerController *)pPlayer->pController;
    const double face = 20 - D(Player_GetTuning()->radius);   // the tall block's west face, less the radius
    for (double behind : {0.01, 0.05, 0.3})
    {
        // Running north along the face, the other runner beside it to the west.
        Place(V(face, 0, -9.5), 0);
        Enter(PlayerState_Run, B_Up);
        for (int frame = 0; frame < 3; ++frame)
        {
            const qnVector other = V(face - behind, 0, D(Player_GetPosition(pPlayer)->z));
            Player_SetPosition(pOther, &other);
            Player_UpdateTransform(pOther, false);
            Step(B_Up);
            EXPECT_LE(D(Player_GetPosition(pPlayer)->x), face + 0.01) << behind << " behind, frame " << frame;
        }
    }
}

} // namespace
} // namespace movement
