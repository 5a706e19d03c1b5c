// The race's cameras driven by held keys: the chase camera closing in on its distance and
// elevation, freezing, swinging round, and straight above or below its target; the fly camera
// turning, pitching without a roll and moving; and the streaks' intensity.
#include "game/cameramanager.h"
#include "game/gameconfig.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"

#include "collisionfixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

namespace
{

using namespace collisionfixtures;

// Button masks under the names of the keys the tests hold; they are combined with |, as in the
// case that holds Q and E together.
constexpr uint32_t kW = qnButton_3, kS = qnButton_1, kD = qnButton_4, kQ = qnButton_5, kE = qnButton_6;

// Turning 3 degrees and moving 0.5 a frame; chasing at 4 units, 30 degrees up, swinging 90 a frame.
const char *const kConfig = "FLYCAM_TURNSPEED,3.0\r\nFLYCAM_MOVESPEED,0.5\r\nCAMERA_ANGLE,30.0\r\n"
                            "CAMERA_DISTANCE,4.0\r\nCAMERA_ROTSPEED,90.0\r\n";

double Length(const qnVector &v)
{
    return std::sqrt(D(v.x) * D(v.x) + D(v.y) * D(v.y) + D(v.z) * D(v.z));
}

// Height is left out because it converges separately from the distance, by its own halving.
double HorizontalDistance(const Camera *pCamera)
{
    const qnVector &p = pCamera->matrix.pos, &t = pCamera->target;
    return std::hypot(D(p.x) - D(t.x), D(p.z) - D(t.z));
}

// The camera manager starts after the config is loaded, and TearDown undoes that order: camera,
// manager, config, files, memory. Blocks are counted just before the memory manager goes.
struct CameraTest : ::testing::Test
{
    Camera *pCamera = nullptr;

    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(1 << 20));
        ASSERT_TRUE(qnFileManager_Init());
        qnMath_InitSinTable();
        qnInput_Init();
        TestSupport_InstallFakeKeys();
        UseConfig(kConfig);
    }
    void TearDown() override
    {
        if (pCamera)
            CameraManager_DestroyCamera(pCamera);
        CameraManager_Shutdown();
        Game_UnloadConfig();
        TestSupport_RemoveFakeKeys();
        qnFileManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
        qnMemoryManager_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // The data path is relative to the base folder, so bin and data are made side by side and the
    // base is set to bin. The config has to be loaded before CameraManager_Init.
    static void UseConfig(const std::string &text)
    {
        const std::string folder = TestFolder_Make();
        ASSERT_TRUE(TestFolder_Write(folder + "data/gameConfig.txt", text));
        std::filesystem::create_directories(folder + "bin");
        qnPlatform_SetBaseFolder((folder + "bin/").c_str());
        qnFileManager_SetDataPath("..\\data");
        ASSERT_TRUE(Game_LoadConfig());
        ASSERT_TRUE(CameraManager_Init());
    }

    // A camera in that state at pos, its target at the origin, looking at it.
    void Place(int32_t state, const qnVector &pos)
    {
        // This overwrites pCamera, so a test that places several cameras has to destroy the
        // previous one first; TearDown destroys just the last.
        pCamera = CameraManager_CreateCamera();
        ASSERT_NE(pCamera, nullptr);
        CameraManager_SetCameraState(pCamera, state);
        CameraManager_SetCameraPosition(pCamera, &pos);
        const qnVector origin = {0, 0, 0};
        CameraManager_SetCameraTarget(pCamera, &origin);
    }

    void Frames(int count, uint32_t keys = 0)
    {
        TestSupport_SetKeys(keys);
        for (int i = 0; i < count; ++i)
        {
            // The input is read before the camera is updated, so that the keys set above count
            // from the first frame on.
            qnInput_Update();
            CameraManager_UpdateCamera(pCamera);
        }
        TestSupport_SetKeys(0);
    }

    // A sound view: unit rows, the view direction at the smoothed target, no roll.
    void ExpectSoundView(const char *pWhy) const
    {
        const qnMatrix &m = pCamera->matrix;
        EXPECT_NEAR(Length(m.at), 1, 0.01) << pWhy;
        EXPECT_NEAR(Length(m.right), 1, 0.01) << pWhy;
        EXPECT_NEAR(Length(m.up), 1, 0.01) << pWhy;
        // Compared exactly: even a slight roll would give the right row a height.
        EXPECT_EQ(m.right.y, 0) << pWhy << ": the right row stays level";
    }
};

TEST_F(CameraTest, TheChaseCameraClosesHalfTheGapToItsDistanceEveryFrame)
{
    Place(CameraState_Chase, V(10, 0, 0));
    struct Case
    {
        int frames;      // in all
        double distance; // horizontal
        // The first frame brings the distance from 10 to 7. The height aimed at is then 0.5 x 7 =
        // 3.5, and half the way from 0 is 1.75. The second aims at 0.5 x 5.5 = 2.75 and reaches
        // (1.75 + 2.75) / 2 = 2.25.
        double height;   // y: halfway each frame towards sin 30 x the distance between
    } cases[] = {{1, 7, 1.75}, {2, 5.5, 2.25}, {3, 4.75, 2.3125}, {40, 4, 2}};
    int done = 0;
    for (const Case &c : cases)
    {
        // The case counts are totals, so just the frames still missing are run on the same camera.
        Frames(c.frames - done);
        done = c.frames;
        EXPECT_NEAR(HorizontalDistance(pCamera), c.distance, 0.01) << c.frames << " frames";
        EXPECT_NEAR(D(pCamera->matrix.pos.y), c.height, 0.01) << c.frames << " frames";
        EXPECT_NEAR(D(pCamera->matrix.pos.z), 0, 0.01) << "on the side it started";
    }
    ExpectSoundView("converged");
    // The camera has settled at (4, 2, 0), sqrt(20) away from the origin, so the x part of its
    // unit view direction is -4 / sqrt(20).
    EXPECT_NEAR(D(pCamera->matrix.at.x), -4 / std::sqrt(20.0), 0.01) << "looking at the target";
}

TEST_F(CameraTest, HoldingDFreezesTheChaseButTurnsTheFlyCameraRight)
{
    Place(CameraState_Chase, V(10, 0, 0));
    Frames(1);
    const Camera before = *pCamera;
    Frames(3, kD);
    // The whole struct is compared, so a change to any field of the camera while D is held is
    // noticed.
    EXPECT_EQ(std::memcmp(&before, pCamera, sizeof(Camera)), 0) << "nothing moves while D is held";
    Frames(1);
    // One frame took the distance from 10 to 7; after the freeze the next halves the gap again,
    // from 7 to 5.5.
    EXPECT_NEAR(HorizontalDistance(pCamera), 5.5, 0.01) << "and the chase goes on from there";

    CameraManager_SetCameraState(pCamera, CameraState_Fly);
    Frames(30, kD);
    // 30 frames x 3 degrees. The exact 90 also needs the yaw to start from 0, so the chase must
    // not have changed it.
    EXPECT_EQ(pCamera->yaw, F(90)) << "3 degrees a frame";
    EXPECT_NEAR(D(CameraManager_GetCameraYaw(pCamera)), 90, 0.5) << "looking along +x";
}

TEST_F(CameraTest, QAndESwingTheChaseCameraRoundItsTarget)
{
    struct Case
    {
        const char *pWhy;
        uint32_t keys;
        double x, z;
    } cases[] = {
        {"Q: 90 degrees one way", kQ, 0, 4},
        {"E: 90 degrees the other", kE, 0, -4},
        {"both: not at all", kQ | kE, 4, 0},
        {"neither", 0, 4, 0},
    };
    for (const Case &c : cases)
    {
        if (pCamera)
            CameraManager_DestroyCamera(pCamera);
        // The camera starts where a chase settles, 4 away and 2 up, so any movement in this frame
        // comes from the swing.
        Place(CameraState_Chase, V(4, 2, 0));
        Frames(1, c.keys);
        EXPECT_NEAR(D(pCamera->matrix.pos.x), c.x, 0.02) << c.pWhy;
        EXPECT_NEAR(D(pCamera->matrix.pos.z), c.z, 0.02) << c.pWhy;
        EXPECT_NEAR(HorizontalDistance(pCamera), 4, 0.02) << c.pWhy;
    }
}

// Straight above or below its target the chase camera has no horizontal direction of its own: it
// takes up its distance behind the target along the heading it had.
TEST_F(CameraTest, StraightAboveOrBelowItsTargetTheChaseCameraKeepsItsHeading)
{
    struct Case
    {
        const char *pWhy;
        double y;         // above the target
        double heading;   // of the view before the frame
        double x, z;      // after: half the distance behind, along the heading
    } cases[] = {
        {"above, looking along +z", 5, 0, 0, -2},
        {"above, looking along +x", 5, 90, -2, 0},
        {"below, looking along -z", -3, 180, 0, 2},
    };
    for (const Case &c : cases)
    {
        if (pCamera)
            CameraManager_DestroyCamera(pCamera);
        Place(CameraState_Chase, V(0, c.y, 0));
        // Heading 0 looks along +z and 90 along +x, hence sine for x and cosine for z.
        const double a = c.heading * M_PI / 180;
        // Written after Place, so that the view holds the heading under test when the frame
        // begins. The right row is set to match, at a right angle to it.
        pCamera->matrix.at = V(std::sin(a), 0, std::cos(a));
        pCamera->matrix.right = V(std::cos(a), 0, -std::sin(a));
        // The horizontal distance starts at 0 and closes half the gap to 4, which puts the camera
        // 2 behind the target.
        Frames(1);
        EXPECT_NEAR(D(pCamera->matrix.pos.x), c.x, 0.02) << c.pWhy;
        EXPECT_NEAR(D(pCamera->matrix.pos.z), c.z, 0.02) << c.pWhy;
        ExpectSoundView(c.pWhy);
        Frames(40);
        EXPECT_NEAR(HorizontalDistance(pCamera), 4, 0.02) << c.pWhy << ": and on to its distance from there";
    }
}

TEST_F(CameraTest, TheFlyCameraPitchesAboutItsOwnRightAxisAndMovesAlongItsView)
{
    Place(CameraState_Fly, V(0, 0, 0));
    Frames(30, kD);
    Frames(10, kW);
    EXPECT_EQ(pCamera->pitch, F(30));
    const qnMatrix &m = pCamera->matrix;
    EXPECT_NEAR(D(m.right.x), 0, 0.01) << "turned 90 degrees: right is -z";
    EXPECT_NEAR(D(m.right.z), -1, 0.01);
    EXPECT_NEAR(D(m.right.y), 0, 0.001) << "pitching never rolls";
    // The sine of 30 degrees is 0.5; the absolute value leaves open which way W pitches.
    EXPECT_NEAR(std::fabs(D(m.at.y)), 0.5, 0.01) << "30 degrees up or down";
    EXPECT_NEAR(D(CameraManager_GetCameraYaw(pCamera)), 90, 0.5) << "still heading along +x";
    // Levelling the view also prepares the moves below: pitched by 30 degrees, 4 steps of 0.5
    // would cover about 1.73 along x instead of 2.
    Frames(10, kS);
    EXPECT_EQ(pCamera->pitch, 0) << "S pitches back";
    EXPECT_NEAR(D(pCamera->matrix.at.y), 0, 0.01);

    Frames(4, qnButton_Up);
    EXPECT_NEAR(D(pCamera->matrix.pos.x), 2, 0.02) << "0.5 a frame along the view";
    Frames(2, qnButton_Left);
    EXPECT_NEAR(D(pCamera->matrix.pos.z), 1, 0.02) << "left of +x is +z";
}

TEST_F(CameraTest, TheYawOfAViewAlongPlusXIsNinety)
{
    Place(CameraState_Null, V(1, 2, 3));
    // Just the view direction is changed, so the yaw has to be worked out from the matrix and not
    // from the camera's yaw field.
    pCamera->matrix.at = V(1, 0, 0);
    EXPECT_NEAR(D(CameraManager_GetCameraYaw(pCamera)), 90, 0.1);
    Frames(5, kD | qnButton_Up);
    EXPECT_EQ(pCamera->matrix.pos.x, F(1)) << "a camera in the null state stands still";
}

// The follow and the framing as shipped: a tenth of the way round a frame after 300 ms of moving.
const char *const kDepartures = "CAMERA_FOLLOW,TRUE\r\nCAMERA_FOLLOW_RATE,0.1\r\nCAMERA_FOLLOW_DELAY,300\r\n"
                                "CAMERA_FRAMING,TRUE\r\n";

// Degrees of the heading from the target to the camera, 0 .. 360.
double OffsetHeading(const Camera *pCamera)
{
    const qnVector &p = pCamera->matrix.pos, &t = pCamera->target;
    const double heading = std::atan2(D(p.x) - D(t.x), D(p.z) - D(t.z)) * 180 / M_PI;
    return heading < 0 ? heading + 360 : heading;
}

struct FollowTest : CameraTest
{
    void SetUp() override
    {
        CameraTest::SetUp();
        CameraManager_Shutdown();
        Game_UnloadConfig();
        UseConfig(std::string(kConfig) + kDepartures);
    }

    // Frames with the target walking north 0.1 a frame, the runner heading that way.
    void Walk(int count, uint32_t keys = 0, int32_t framing = CameraFraming_Ground)
    {
        TestSupport_SetKeys(keys);
        for (int i = 0; i < count; ++i)
        {
            qnVector target = pCamera->target;
            target.z += F(0.1);
            CameraManager_SetCameraTarget(pCamera, &target);
            CameraManager_SetFollow(pCamera, 0, framing, 0);
            qnInput_Update();
            CameraManager_UpdateCamera(pCamera);
        }
        TestSupport_SetKeys(0);
    }
};

TEST_F(FollowTest, TheCameraSwingsRoundBehindAMovingRunnerAfterTheDelayUnlessASwingKeyIsHeld)
{
    // East of the target, which walks north: behind it is south, a heading of 180.
    // Dragged along, as first designed, it drifts round by itself; the follow adds to that.
    Place(CameraState_Chase, V(4, 1, 0));
    Walk(9);
    const double dragged = OffsetHeading(pCamera);
    EXPECT_LT(dragged, 105) << "not before 300 ms of moving";
    Walk(1);
    EXPECT_GT(OffsetHeading(pCamera) - dragged, 5) << "then a tenth of the way round a frame";
    Walk(30);
    EXPECT_NEAR(OffsetHeading(pCamera), 180, 3) << "round behind within a second";
    EXPECT_NEAR(HorizontalDistance(pCamera), 4, 0.2) << "at its distance";

    // Swung a quarter turn with E (90 degrees a frame here): held there while E is held, and for
    // the delay after.
    Walk(1, kE);
    const double swung = OffsetHeading(pCamera);
    EXPECT_NEAR(swung, 270, 3) << "E swings it as ever";
    Walk(20, kE);
    EXPECT_GT(OffsetHeading(pCamera), 250) << "no follow while a swing key is held";
    Walk(5);
    EXPECT_GT(OffsetHeading(pCamera), 250) << "nor for the delay after";
    Walk(30);
    EXPECT_NEAR(OffsetHeading(pCamera), 180, 3) << "then round behind again";

    // D no longer freezes it.
    const qnVector before = pCamera->matrix.pos;
    Walk(3, kD);
    EXPECT_NE(pCamera->matrix.pos.z, before.z) << "holding D, the camera still follows";
}

TEST_F(FollowTest, HangingTheCameraStandsBackFromTheWallBelowTheLedgeEvenWhileTheRunnerHangsStill)
{
    // The runner hangs facing -z (yaw 180): the camera goes round to +z, low.
    Place(CameraState_Chase, V(-4, 3, 0));
    for (int i = 0; i < 60; ++i)
    {
        CameraManager_SetFollow(pCamera, F(180), CameraFraming_Hang, 0);
        CameraManager_UpdateCamera(pCamera);
    }
    EXPECT_NEAR(std::fmod(OffsetHeading(pCamera) + 180, 360), 180, 3) << "behind the hanging runner, out from the wall";
    EXPECT_NEAR(HorizontalDistance(pCamera), 4.4, 0.1) << "a little further back";
    EXPECT_NEAR(D(pCamera->matrix.pos.y), std::sin(5 * M_PI / 180) * 4.4, 0.05) << "5 degrees up";
}

TEST_F(FollowTest, AHeldDirectionKeepsTheHeadingItWasFirstHeldAtWhileTheCameraSwings)
{
    Place(CameraState_Chase, V(0, 1, -4));
    Walk(1);
    CameraManager_SetSteering(pCamera, qnButton_Up);
    const qnFixed held = CameraManager_GetSteeringYaw(pCamera);
    EXPECT_EQ(held, CameraManager_GetCameraYaw(pCamera));
    Walk(1, kQ);
    CameraManager_SetSteering(pCamera, qnButton_Up);
    EXPECT_EQ(CameraManager_GetSteeringYaw(pCamera), CameraManager_GetCameraYaw(pCamera)) << "a swing key steers";
    const qnFixed swung = CameraManager_GetSteeringYaw(pCamera);
    for (int i = 0; i < 20; ++i)
    {
        Walk(1);
        CameraManager_SetSteering(pCamera, qnButton_Up);
    }
    EXPECT_EQ(CameraManager_GetSteeringYaw(pCamera), swung) << "UP held: the heading it was held at";
    EXPECT_NE(CameraManager_GetCameraYaw(pCamera), swung) << "while the camera swung back";
    CameraManager_SetSteering(pCamera, qnButton_Up | qnButton_Left);
    EXPECT_EQ(CameraManager_GetSteeringYaw(pCamera), CameraManager_GetCameraYaw(pCamera)) << "a new set of directions";
}

TEST_F(CameraTest, AsFirstDesignedSteeringIsAlwaysTheCamerasYaw)
{
    Place(CameraState_Chase, V(3, 1, -4));
    Frames(1);
    CameraManager_SetSteering(pCamera, qnButton_Up);
    Frames(2, kQ);
    EXPECT_EQ(CameraManager_GetSteeringYaw(pCamera), CameraManager_GetCameraYaw(pCamera));
}

TEST_F(CameraTest, TheStreakIntensityIsHeldBetweenZeroAndOne)
{
    struct Case
    {
        // Values outside the range are stored as the nearer limit, so 2.0 becomes 1.0 and -0.5
        // becomes 0, while the limits themselves pass unchanged.
        double asked, stored;
    } cases[] = {{0.25, 0.25}, {2.0, 1.0}, {1.0, 1.0}, {-0.5, 0}, {0, 0}};
    for (const Case &c : cases)
    {
        CameraManager_SetStreakIntensity(F(c.asked));
        EXPECT_EQ(CameraManager_GetStreakIntensity(), F(c.stored)) << c.asked;
    }
}

} // namespace
