// The shipped city raced by the whole game: its hot spots linked and drawn as red wire boxes, its
// trick multipliers spinning in their coronas, its scenery standing where the level put it, the
// view from a camera that only tests add (a fixed one, a chase camera following a fixed target,
// and the speed streaks at full intensity), both shipped characters standing on the street in
// their shadows, three route-following runners on the plaza drawing the route, and falls from
// high over the plaza that land on it. The pictures are saved with the test output.
#include "game/cameramanager.h"
#include "game/cpuplayercontroller.h"
#include "game/hotspotmanager.h"
#include "game/localplayercontroller.h"
#include "game/player.h"
#include "game/racemanager.h"
#include "game/trickmul.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnworldmanager.h"
#include "tests/gamefixture.h"
#include "tests/viewmatrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

// Where a world point lands in the picture (pixels from the bottom left) seen from the camera.
struct Pixel
{
    double x, y;
};
Pixel Project(const qnMatrix &camera, double x, double y, double z)
{
    auto dot = [&](const qnVector &axis) {
        return ((x - camera.pos.x / 65536.0) * axis.x + (y - camera.pos.y / 65536.0) * axis.y +
                (z - camera.pos.z / 65536.0) * axis.z) / 65536.0;
    };
    const double fov = 51435 / 65536.0, depth = dot(camera.at);
    return {320 + 320 * dot(camera.right) / depth / std::tan(fov / 2),
            240 + 240 * dot(camera.up) / depth / std::tan(0.75 * fov / 2)};
}

// A controller that stands its runner on the south street facing the camera, both layers playing
// Idle on the road's ground, and hands the test's fixed view to the graphics device as a runner's
// camera will.
const double kStandX[] = {-8.6, -7.4};
constexpr double kStandZ = -26;
int s_nextStand = 0;
qnMatrix s_view;
void *Standing_Create(Player *pPlayer)
{
    const qnVector pos = {(qnFixed)std::lround(kStandX[s_nextStand++ % 2] * 65536), 0, (qnFixed)(kStandZ * 65536)};
    Player_SetPosition(pPlayer, &pos);
    Player_SetYaw(pPlayer, 180 << 16);
    Player_SetLowerBodyAnimLooping(pPlayer, true);
    Player_SetUpperBodyAnimLooping(pPlayer, true);
    Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Idle, 200);
    Player_SetUpperBodyAnim(pPlayer, CharacterAnim_Idle, 200);
    return pPlayer;
}
void Standing_Update(Player *pPlayer, void *)
{
    Player_SetGroundHeight(pPlayer, 0);
    Player_SetNoGround(pPlayer, false);
    qnGraphicsDevice_SetCameraMatrix(&s_view);
}
const PlayerControllerClass s_standingController = {Standing_Create, nullptr, Standing_Update};

// Frames after the fade-in that bring the route-following runners round the plaza.
constexpr int kPlazaFrames = 100;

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

    // Into the city race, its fade-in over, and the test's camera in the level: with no runners,
    // or with the keyboard's and three route-following runners.
    void EnterCity(int32_t cameraState, const qnMatrix &view, bool bCpuRunners = false)
    {
        Start();
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_testCameraClass));
        Frames(1);
        RaceManager_SetLevel(0);
        if (bCpuRunners)
        {
            // As the launcher's "--cpu-runners 3" fills a race.
            RaceManager_SetCpuPlayerOverride(3);
            RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
            RaceManager_AddCpuPlayers();
        }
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
    EnterCity(CameraState_Null, ViewMatrix_Look(-3, 3.5, -44, 8, 6));

    const uint32_t hotSpots = HotSpotManager_GetNumberOfHotSpots();
    EXPECT_GT(hotSpots, 30u);
    for (uint32_t i = 0; i < hotSpots; ++i)
    {
        const HotSpot *pHotSpot = HotSpotManager_GetHotSpot(i);
        if (pHotSpot->flags & HotSpotFlag_EdgeJump)
        {
            EXPECT_NE(pHotSpot->pTarget1, nullptr) << "the race linked every edge jump: " << i;
        }
    }
    const std::vector<TrickMul *> trickMuls = TrickMuls();
    ASSERT_EQ(trickMuls.size(), 18u);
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
    EnterCity(CameraState_Chase, ViewMatrix_Look(1, 6, -40, 0, 10));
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
    // A heading of a whole turn, in the runner's degrees (radians over 1143/65536).
    const double heading = (std::atan2(-1.0, 14.0) + 2 * M_PI) * 65536 / 1143;
    EXPECT_NEAR(CameraManager_GetCameraYaw(s_pCamera) / 65536.0, heading, 0.05)
        << "still on the side it came from, looking at the target";
    Picture("race-chase");
    EXPECT_GT(Count(IsGold, 280, 160, 360, 320), 500) << "the trick multiplier in the middle of the view";
    EXPECT_GT(Count(IsCoronaBlue, 200, 100, 440, 380), 20) << "its corona round it";
}

TEST_F(RaceCityTest, TheSpeedStreaksAddLightAtTheSidesOfTheViewOnly)
{
    EnterCity(CameraState_Null, ViewMatrix_Look(-3, 3.5, -44, 8, 6));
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

TEST_F(RaceCityTest, RunnersOfBothCharactersStandOnTheStreetInTheirShadows)
{
    // From 4.5 along the street, a little above head height, looking at the two runners.
    s_view = ViewMatrix_Look(-8, 1.6, -30.5, 0, 8);
    s_nextStand = 0;
    Start();
    Frames(1);
    RaceManager_SetLevel(0);
    RaceManager_SetPlayer(0, 0, &s_standingController, 0);
    RaceManager_SetPlayer(1, 1, &s_standingController, 0);
    Game_SetState(GameState_Race);
    Frames(1);
    ASSERT_EQ(Game_GetState(), GameState_Race);
    Player *pPlayers[2] = {RaceManager_GetPlayer(0), RaceManager_GetPlayer(1)};
    ASSERT_TRUE(pPlayers[0] && pPlayers[1]);
    EXPECT_EQ(qnActor_GetActorClass(&pPlayers[0]->actor), &g_playerActorClass);
    FramesUntilTheFadeEnds();
    Frames(10);

    Picture("race-runners");
    // Paused, the same frame is drawn with everything, without the bodies, without the shadows.
    Press(0x0400);
    Picture(nullptr);
    const std::vector<qnColour> all = s_frame;
    auto without = [&](auto part) {
        for (Player *pPlayer : pPlayers)
        {
            qnEntity *pEntity = part(pPlayer);
            qnEntity_SetFlags(pEntity, qnEntity_GetFlags(pEntity) ^ EntityFlag_Hidden);
        }
        Picture(nullptr);
        for (Player *pPlayer : pPlayers)
        {
            qnEntity *pEntity = part(pPlayer);
            qnEntity_SetFlags(pEntity, qnEntity_GetFlags(pEntity) ^ EntityFlag_Hidden);
        }
        return s_frame;
    };
    const std::vector<qnColour> noBodies = without([](Player *p) { return &p->pSkin->entity; });
    const std::vector<qnColour> noShadows = without([](Player *p) { return &p->pShadow->entity; });
    auto brightness = [](const qnColour &c) { return c.r + c.g + c.b; };

    const Pixel middle = Project(s_view, (kStandX[0] + kStandX[1]) / 2, 0, kStandZ);
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i == 0 ? "Runner" : "Dash");
        const bool bLeft = Project(s_view, kStandX[i], 0, kStandZ).x < middle.x;
        // The body: the pixels it covers, on its own half of the picture.
        int count = 0, top = -1, bottom = 480;
        double sumX = 0;
        for (int y = 0; y < 480; ++y)
        {
            for (int x = bLeft ? 0 : (int)middle.x; x < (bLeft ? (int)middle.x : 640); ++x)
            {
                const size_t p = (size_t)y * 640 + x;
                if (std::abs(brightness(all[p]) - brightness(noBodies[p])) > 24)
                {
                    ++count;
                    sumX += x;
                    top = std::max(top, y);
                    bottom = std::min(bottom, y);
                }
            }
        }
        ASSERT_GT(count, 4000) << "the body is drawn";
        const Pixel feet = Project(s_view, kStandX[i], 0, kStandZ);
        EXPECT_NEAR(sumX / count, feet.x, 10) << "standing at its position";
        EXPECT_NEAR(bottom, feet.y, 12) << "its feet on the road, the toes nearer the camera";
        EXPECT_GT(top, Project(s_view, kStandX[i], 1.6, kStandZ).y) << "taller than 1.6";
        EXPECT_LT(top, Project(s_view, kStandX[i], 1.9, kStandZ).y) << "shorter than 1.9";

        // The shadow: darker road round the feet, at the root's place on the ground.
        qnVector root;
        Player_GetRootPosition(pPlayers[i], &root);
        const Pixel under = Project(s_view, root.x / 65536.0, 0, root.z / 65536.0);
        const Pixel knee = Project(s_view, kStandX[i], 0.5, kStandZ);
        int shadow = 0, high = 0;
        double shadowX = 0, shadowY = 0;
        for (int y = 0; y < 480; ++y)
        {
            for (int x = bLeft ? 0 : (int)middle.x; x < (bLeft ? (int)middle.x : 640); ++x)
            {
                const size_t p = (size_t)y * 640 + x;
                if (brightness(noShadows[p]) - brightness(all[p]) > 12)
                {
                    ++shadow;
                    shadowX += x;
                    shadowY += y;
                    high += y > knee.y;
                }
            }
        }
        ASSERT_GT(shadow, 300) << "the shadow is drawn";
        EXPECT_NEAR(shadowX / shadow, under.x, 6) << "under the root";
        EXPECT_NEAR(shadowY / shadow, under.y, 6) << "on the ground";
        EXPECT_EQ(high, 0) << "nothing of it above the knees";
    }
}

TEST_F(RaceCityTest, ThreeRouteFollowingRunnersCrossThePlazaDrawingTheRouteAndTheirWay)
{
    // High above the plaza's south side, looking north and down over the kiosk.
    const qnMatrix view = ViewMatrix_Look(-4, 16, -24, 0, 38);
    EnterCity(CameraState_Null, view, true);
    std::vector<Player *> runners;
    for (uint32_t slot = 1; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        ASSERT_NE(RaceManager_GetPlayer(slot), nullptr) << slot;
        runners.push_back(RaceManager_GetPlayer(slot));
    }
    Frames(kPlazaFrames);

    Picture("race-cpu-runners");
    // Paused, the same frame without the runners' bodies, then without the runners at all.
    Press(0x0400);
    auto hidden = [&](auto part) {
        for (Player *pPlayer : runners)
            qnEntity_SetFlags(part(pPlayer), qnEntity_GetFlags(part(pPlayer)) ^ EntityFlag_Hidden);
    };
    Picture(nullptr);
    const std::vector<qnColour> all = s_frame;
    hidden([](Player *p) { return &p->pSkin->entity; });
    Picture(nullptr);
    const std::vector<qnColour> lines = s_frame;
    hidden([](Player *p) { return &p->actor.entity; });
    Picture(nullptr);
    const std::vector<qnColour> level = s_frame;
    hidden([](Player *p) { return &p->actor.entity; });
    hidden([](Player *p) { return &p->pSkin->entity; });

    auto green = [](const qnColour &c) { return c.r < 64 && c.g > 192 && c.b < 64; };
    int bodies = 0, route = 0, toKnots = 0, routeAlone = 0;
    for (size_t p = 0; p < all.size(); ++p)
    {
        bodies += std::memcmp(&all[p], &lines[p], 3) != 0;
        route += green(lines[p]);
        routeAlone += green(level[p]);
        toKnots += IsBoxRed(lines[p]) && !IsBoxRed(level[p]);
    }
    EXPECT_GT(bodies, 600) << "three runners, small from up there";
    EXPECT_GT(route, 300) << "the route in green";
    EXPECT_EQ(routeAlone, 0) << "drawn by the runners, not the level";
    EXPECT_GT(toKnots, 30) << "red lines to the knots they head for";
    for (Player *pPlayer : runners)
    {
        const CpuPlayerController *pController = (const CpuPlayerController *)pPlayer->pController;
        EXPECT_EQ(pController->state, CpuPlayerState_Run);
        EXPECT_GT(pController->knotIndex, 1u) << "on their way";
    }
}

} // namespace

// Dropped high over the plaza, the runner lands on its pavement (0.15 up), from the heights at
// which a fall once sped through the street as from the tower's 40.
struct CityFallTest : GameFixture
{
};

TEST_F(CityFallTest, AFallFromHighOverThePlazaLandsOnIt)
{
    Start();
    Frames(1);
    for (double height : {40.0, 60.0, 80.0, 150.0, 200.0})
    {
        SCOPED_TRACE(std::to_string(height) + " m");
        RaceManager_SetLevel(0);
        RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
        const qnVector start = {0, (qnFixed)(height * 65536), 0};
        RaceManager_SetPlayerStart(0, &start, 0);
        Game_SetState(GameState_Race);
        Frames(1);
        Player *pPlayer = RaceManager_GetPlayer(0);
        ASSERT_NE(pPlayer, nullptr);
        const LocalPlayerController *pController = (const LocalPlayerController *)pPlayer->pController;
        int frames = 0;
        while (pController->state != PlayerState_Land && frames < 400)
        {
            Frames(1);
            ++frames;
        }
        EXPECT_EQ(pController->state, PlayerState_Land) << "after " << frames << " frames";
        EXPECT_NEAR(Player_GetPosition(pPlayer)->y / 65536.0, 0.15, 0.002);
        Game_SetState(GameState_DebugMenu);
        Frames(1);
    }
}
