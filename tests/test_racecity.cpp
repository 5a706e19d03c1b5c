// The shipped city raced by the whole game: its hot spots linked and drawn as red wire boxes, its
// trick multipliers spinning in their coronas, its scenery standing where the level put it, and
// the view from a camera that only tests add (until runners exist nothing else looks at the
// race): a fixed one, a chase camera following a fixed target, and the speed streaks at full
// intensity. The pictures are saved with the test output.
#include "game/cameramanager.h"
#include "game/hotspotmanager.h"
#include "game/racemanager.h"
#include "game/trickmul.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnworldmanager.h"
#include "tests/gamefixture.h"

#include <cmath>
#include <vector>

namespace
{

// The test's camera, updated by an actor of the level as a runner's controller will update its own.
Camera *s_pCamera = nullptr;
void TestCamera_Update(qnActor *)
{
    if (s_pCamera)
        CameraManager_UpdateCamera(s_pCamera);
}
const qnActorClass s_testCameraClass = {"TestCamera", sizeof(qnActor), nullptr, nullptr, TestCamera_Update};

// The frame as presented, read before the swap.
std::vector<qnColour> s_frame;
const char *s_pPictureName = nullptr;
void TakePicture(void *)
{
    s_frame.assign(640 * 480, {});
    qnGraphicsDevice_ReadPixels(0, 0, 640, 480, s_frame.data());
    if (s_pPictureName)
        TestSupport_SavePicture(s_pPictureName);
}

// Turned by yaw degrees (facing (sin, 0, cos)) and pitched down by pitch degrees, at pos.
qnMatrix Look(double x, double y, double z, double yaw, double pitch)
{
    const double a = yaw * M_PI / 180, p = pitch * M_PI / 180;
    auto f = [](double v) { return (qnFixed)std::lround(v * 65536); };
    const double at[3] = {std::sin(a) * std::cos(p), -std::sin(p), std::cos(a) * std::cos(p)};
    const double right[3] = {std::cos(a), 0, -std::sin(a)};
    const double up[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                          at[0] * right[1] - at[1] * right[0]};
    return {{f(right[0]), f(right[1]), f(right[2])}, {f(up[0]), f(up[1]), f(up[2])}, {f(at[0]), f(at[1]), f(at[2])},
            {f(x), f(y), f(z)}};
}

bool IsBoxRed(const qnColour &c)
{
    return c.r > 200 && c.g < 40 && c.b < 40;
}

bool IsGold(const qnColour &c)
{
    return c.r > 150 && c.g > 100 && c.b < 80;
}

bool IsCoronaBlue(const qnColour &c)
{
    return c.b > c.r + 30 && c.b > 140;
}

struct RaceCityTest : GameFixture
{
    void TearDown() override
    {
        qnPlatform_SetPresentHook(nullptr, nullptr);
        if (s_pCamera)
            CameraManager_DestroyCamera(s_pCamera);
        s_pCamera = nullptr;
        GameFixture::TearDown();
    }

    // Into the city race with no runners, its fade-in over, and the test's camera in the level.
    void EnterCity(int32_t cameraState, const qnMatrix &view)
    {
        Start();
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_testCameraClass));
        Frames(1);
        RaceManager_SetLevel(0);
        Game_SetState(GameState_Race);
        Frames(1);
        ASSERT_EQ(Game_GetState(), GameState_Race);
        ASSERT_NE(RaceManager_GetWorld(), nullptr);
        s_pCamera = CameraManager_CreateCamera();
        ASSERT_NE(s_pCamera, nullptr);
        CameraManager_SetCameraState(s_pCamera, cameraState);
        s_pCamera->matrix = view;
        qnActor *pEye = qnActor_Create("Eye", "TestCamera", nullptr);
        ASSERT_NE(pEye, nullptr);
        qnEntity_AddChild(&RaceManager_GetWorld()->entity, &pEye->entity);
        FramesUntilTheFadeEnds();
    }

    // One more frame, read as presented and saved under the name.
    void Picture(const char *pName)
    {
        s_pPictureName = pName;
        s_frame.clear();
        qnPlatform_SetPresentHook(TakePicture, nullptr);
        Frames(1);
        qnPlatform_SetPresentHook(nullptr, nullptr);
        ASSERT_EQ(s_frame.size(), 640u * 480u);
    }

    static int Count(bool (*pTest)(const qnColour &), int x0 = 0, int y0 = 0, int x1 = 640, int y1 = 480)
    {
        int count = 0;
        for (int y = y0; y < y1; ++y)
        {
            for (int x = x0; x < x1; ++x)
                count += pTest(s_frame[(size_t)y * 640 + x]);
        }
        return count;
    }

    static std::vector<TrickMul *> TrickMuls()
    {
        std::vector<TrickMul *> trickMuls;
        for (qnEntity *pChild = qnEntity_GetFirstChild(&RaceManager_GetWorld()->entity); pChild;
             pChild = qnEntity_GetNextSibling(pChild))
        {
            if (qnEntity_GetClassId(pChild) == EntityClass_Actor &&
                qnActor_GetActorClass((qnActor *)pChild) == &g_trickMulActorClass)
                trickMuls.push_back((TrickMul *)pChild);
        }
        return trickMuls;
    }
};

TEST_F(RaceCityTest, TheRaceDrawsTheHotSpotsAndTheSpinningTrickMultipliers)
{
    // From the south street, looking north along x = 0 over the three trick multipliers there.
    EnterCity(CameraState_Null, Look(-3, 3.5, -44, 8, 6));

    const uint32_t hotSpots = HotSpotManager_GetNumberOfHotSpots();
    EXPECT_GT(hotSpots, 30u);
    for (uint32_t i = 0; i < hotSpots; ++i)
    {
        const HotSpot *pHotSpot = HotSpotManager_GetHotSpot(i);
        if (pHotSpot->flags & HotSpotFlag_EdgeJump)
            EXPECT_NE(pHotSpot->pTarget1, nullptr) << "the race linked every edge jump: " << i;
    }
    const std::vector<TrickMul *> trickMuls = TrickMuls();
    ASSERT_EQ(trickMuls.size(), 12u);
    const qnFixed angle = trickMuls[0]->angle;
    EXPECT_GT(angle, 0);
    Frames(3);
    EXPECT_EQ(trickMuls[0]->angle, angle + 3 * (10 << 16)) << "10 degrees a frame";

    Picture("race-city");
    EXPECT_GT(Count(IsBoxRed), 400) << "the hot spots' wire boxes";
    // The corona of the middle multiplier, 18 units ahead a metre up: blue glow near the middle of the view.
    EXPECT_GT(Count(IsGold, 300, 180, 380, 260), 20) << "the middle trick multiplier";

    // Quitting clears every hot spot with the level.
    Press(0x4000);
    FramesUntilTheFadeEnds();
    Frames(2);
    EXPECT_EQ(Game_GetState(), GameState_DebugMenu);
    EXPECT_EQ(HotSpotManager_GetNumberOfHotSpots(), 0u);
}

TEST_F(RaceCityTest, TheChaseCameraFollowsAFixedTarget)
{
    // Behind and above the middle trick multiplier of the south street, chasing it.
    EnterCity(CameraState_Chase, Look(1, 6, -40, 0, 10));
    const qnVector target = {0, 1 << 16, -26 << 16};
    CameraManager_SetCameraTarget(s_pCamera, &target);
    s_pCamera->lookAt = target;
    Frames(40);
    const CameraSettings *pSettings = CameraManager_GetSettings();
    const qnVector &pos = s_pCamera->matrix.pos;
    const double distance = std::hypot((pos.x - target.x) / 65536.0, (pos.z - target.z) / 65536.0);
    EXPECT_NEAR(distance, pSettings->cameraDistance / 65536.0, 0.02) << "at the configured distance";
    const double elevation = std::sin(pSettings->cameraAngle / 65536.0 * M_PI / 180) * distance;
    EXPECT_NEAR((pos.y - target.y) / 65536.0, elevation, 0.02) << "at the configured elevation";
    // The heading comes from the engine's first-order arctangent: a few degrees off.
    EXPECT_NEAR(CameraManager_GetCameraYaw(s_pCamera) / 65536.0, std::atan2(-1.0, 14.0) * 180 / M_PI, 4)
        << "still on the side it came from, looking at the target";
    Picture("race-chase");
    EXPECT_GT(Count(IsGold, 280, 160, 360, 320), 500) << "the trick multiplier in the middle of the view";
    EXPECT_GT(Count(IsCoronaBlue, 200, 100, 440, 380), 20) << "its corona round it";
}

TEST_F(RaceCityTest, TheSpeedStreaksAddLightAtTheSidesOfTheViewOnly)
{
    EnterCity(CameraState_Null, Look(-3, 3.5, -44, 8, 6));
    // Paused, the level stands still between the two pictures; only the streaks differ.
    Press(0x0400);
    Picture(nullptr);
    const std::vector<qnColour> plain = s_frame;
    CameraManager_SetStreakIntensity(qnFIXED_ONE);
    Picture("race-streaks");
    const std::vector<qnColour> streaked = s_frame;
    // Over each strip (the outer fifth of each side) the additive streaks only brighten; over the
    // middle nothing changes.
    int brighter[2] = {0, 0}, darker = 0, middleChanged = 0;
    for (int y = 100; y < 380; ++y)
    {
        for (int x = 0; x < 640; ++x)
        {
            const qnColour &a = plain[(size_t)y * 640 + x], &b = streaked[(size_t)y * 640 + x];
            const int change = (b.r + b.g + b.b) - (a.r + a.g + a.b);
            if (x < 128 || x >= 512)
            {
                brighter[x >= 512] += change > 30;
                darker += change < -6;
            }
            else if (x >= 280 && x < 360)
                middleChanged += change != 0;
        }
    }
    EXPECT_GT(brighter[0], 1000) << "the left strip";
    EXPECT_GT(brighter[1], 1000) << "the right strip";
    EXPECT_EQ(darker, 0) << "additive: nothing gets darker";
    EXPECT_EQ(middleChanged, 0) << "the middle of the view stays clear";
}

} // namespace
