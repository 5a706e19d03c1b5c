// The whole game racing a small level built in code, its slot 0 driven by the keyboard
// controller: a floor of 4-unit squares round the origin, a slope too steep to stand on north
// of it, a step and a wall a little taller beside it, a tall block apart on a floor of its own, and corners
// crowded with tiny triangles.
// Tests place the runner, make hot spots with the hot spot manager and run the movement
// machine a frame at a time with the button words they choose.
#pragma once

#include "game/cameramanager.h"
#include "game/gameconfig.h"
#include "game/hotspotmanager.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "qnengine/qnmath.h"
#include "tests/collisionfixtures.h"
#include "tests/gamefixture.h"
#include "tools/pakwriter.h"
#include "tools/scenewriter.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace movement
{

using collisionfixtures::D;
using collisionfixtures::F;
using collisionfixtures::V;

// Heights of the level's step and wall, against the shipped step height.
constexpr double kStepHeight = 0.4;
constexpr double kWallHeight = kStepHeight + 0.05;
// A tall block standing east of the floor, x 20..24, z -10..-6, on a floor of its own, x 16..28, z -14..-2.
constexpr double kTallHeight = 3;
// The slope: 5 up over 4 along +z, its normal's y 0.62.
constexpr double kSlopeFrom = 12, kSlopeTo = 16, kSlopeRise = 5;
// Places with tiny triangles gathered before the floor under them: 63 and 64 of them.
const qnVector kCrowded63 = {F(40), 0, F(0)};
const qnVector kCrowded64 = {F(60), 0, F(0)};

struct LevelMesh
{
    std::vector<qnVector> verts;
    std::vector<sceneFileCollisionTriangle> triangles;

    // A triangle whose normal points along `outward` (the winding is chosen to match).
    void Triangle(double ax, double ay, double az, double bx, double by, double bz, double cx, double cy, double cz,
                  double ox, double oy, double oz)
    {
        double ux = bx - ax, uy = by - ay, uz = bz - az, wx = cx - ax, wy = cy - ay, wz = cz - az;
        double nx = uy * wz - uz * wy, ny = uz * wx - ux * wz, nz = ux * wy - uy * wx;
        double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= length, ny /= length, nz /= length;
        bool bFlip = nx * ox + ny * oy + nz * oz < 0;
        uint16_t first = (uint16_t)verts.size();
        verts.push_back(V(ax, ay, az));
        verts.push_back(bFlip ? V(cx, cy, cz) : V(bx, by, bz));
        verts.push_back(bFlip ? V(bx, by, bz) : V(cx, cy, cz));
        if (bFlip)
            nx = -nx, ny = -ny, nz = -nz;
        sceneFileCollisionTriangle triangle = {};
        triangle.vertIndices[0] = first;
        triangle.vertIndices[1] = (uint16_t)(first + 1);
        triangle.vertIndices[2] = (uint16_t)(first + 2);
        triangle.normal = V(nx, ny, nz);
        triangle.distance = F(nx * ax + ny * ay + nz * az);
        triangles.push_back(triangle);
    }

    // Corners in order round the quad; the diagonal runs from the first to the third.
    void Quad(const double (&p)[4][3], double ox, double oy, double oz)
    {
        Triangle(p[0][0], p[0][1], p[0][2], p[1][0], p[1][1], p[1][2], p[2][0], p[2][1], p[2][2], ox, oy, oz);
        Triangle(p[0][0], p[0][1], p[0][2], p[2][0], p[2][1], p[2][2], p[3][0], p[3][1], p[3][2], ox, oy, oz);
    }

    void Floor(double x0, double z0, double x1, double z1, double y)
    {
        Quad({{x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}}, 0, 1, 0);
    }

    // An axis-aligned box standing on y = 0: its top and four sides.
    void Block(double x0, double z0, double x1, double z1, double height)
    {
        Floor(x0, z0, x1, z1, height);
        Quad({{x0, 0, z0}, {x1, 0, z0}, {x1, height, z0}, {x0, height, z0}}, 0, 0, -1);
        Quad({{x0, 0, z1}, {x1, 0, z1}, {x1, height, z1}, {x0, height, z1}}, 0, 0, 1);
        Quad({{x0, 0, z0}, {x0, 0, z1}, {x0, height, z1}, {x0, height, z0}}, -1, 0, 0);
        Quad({{x1, 0, z0}, {x1, 0, z1}, {x1, height, z1}, {x1, height, z0}}, 1, 0, 0);
    }

    // A floor square under `place` preceded in the mesh by `decoys` tiny triangles inside the
    // gathering box but clear of the runner.
    void Crowded(const qnVector &place, int decoys)
    {
        const double x = D(place.x), z = D(place.z);
        for (int i = 0; i < decoys; ++i)
        {
            const double dx = -1.5 + 0.04 * i;
            Triangle(x + dx, 0, z + 1.5, x + dx + 0.02, 0, z + 1.5, x + dx, 0, z + 1.52, 0, 1, 0);
        }
        Floor(x - 1, z - 1, x + 1, z + 1, 0);
    }
};

inline LevelMesh MovementLevel_Mesh(void)
{
    LevelMesh mesh;
    for (int x = -12; x < 12; x += 4)
    {
        for (int z = -12; z < 12; z += 4)
            mesh.Floor(x, z, x + 4, z + 4, 0);
    }
    mesh.Quad({{-4, 0, kSlopeFrom}, {4, 0, kSlopeFrom}, {4, kSlopeRise, kSlopeTo}, {-4, kSlopeRise, kSlopeTo}}, 0, 1, 0);
    mesh.Block(6, -10, 10, -6, kStepHeight);
    mesh.Block(-10, -10, -6, -6, kWallHeight);
    mesh.Block(20, -10, 24, -6, kTallHeight);
    mesh.Floor(16, -14, 28, -2, 0);
    mesh.Crowded(kCrowded63, 63);
    mesh.Crowded(kCrowded64, 64);
    return mesh;
}

// The level's pak written to path: a world with the mesh, or (bCollision false) a world without one.
inline void MovementLevel_WritePak(const std::string &path, bool bCollision)
{
    std::vector<uint8_t> scene;
    std::string error;
    if (bCollision)
    {
        const LevelMesh mesh = MovementLevel_Mesh();
        EXPECT_TRUE(SceneWriter_AddCollisionMesh(&scene, {"Ground", mesh.verts, mesh.triangles}, &error)) << error;
    }
    EXPECT_TRUE(SceneWriter_AddWorld(&scene, {"Yard", "", "", bCollision ? "Ground" : "", ""}, &error)) << error;
    EXPECT_TRUE(PakWriter_Write(path.c_str(), {{"levels\\yard\\yard.qns", scene}}, &error)) << error;
}

// Symbolic buttons of the table rows, turned into the tuning's masks when a row runs.
enum Button : uint32_t
{
    B_Up = 0x1,
    B_Down = 0x2,
    B_Left = 0x4,
    B_Right = 0x8,
    B_Jump = 0x10,
    B_Sprint = 0x20,
    B_WallRun = 0x40,
    B_Grab = 0x80,
    B_Climb = 0x100,  // climb from a hang
    B_Let = 0x200,    // drop from a hang
};

inline uint32_t Buttons(uint32_t symbolic)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    uint32_t word = symbolic & 0xF;
    const std::pair<uint32_t, uint32_t> actions[] = {
        {B_Jump, pTuning->buttonJump},         {B_Sprint, pTuning->buttonSprint},
        {B_WallRun, pTuning->buttonWallRun},   {B_Grab, pTuning->buttonGrab},
        {B_Climb, pTuning->buttonClimbFromGrab}, {B_Let, pTuning->buttonDropFromGrab}};
    for (const auto &action : actions)
    {
        if (symbolic & action.first)
            word |= action.second;
    }
    return word;
}

struct MovementFixture : GameFixture
{
    Player *pPlayer = nullptr;
    LocalPlayerController *pController = nullptr;
    // Configuration rows ("KEY,VALUE\r\n") added below the game's own before EnterRace starts
    // it: the departures a test plays with. The runner tuning is read with them, and read again
    // without them when the test ends, since a run reads it only once.
    std::string departures;

    void SetUp() override
    {
        GameFixture::SetUp();
        MovementLevel_WritePak(data + "levels/yard.pak", true);
        MovementLevel_WritePak(data + "levels/bare.pak", false);
        Write("levels/levels.csv", "Yard,yard.pak\r\nBare,bare.pak\r\n");
    }

    void TearDown() override
    {
        if (!departures.empty() && bStarted)
        {
            Write("gameConfig.txt", TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt"));
            Game_UnloadConfig();
            EXPECT_TRUE(Game_LoadConfig());
            Player_ReadTuning();
        }
        GameFixture::TearDown();
    }

    // Into the race of a level with the keyboard controller in slot 0, past its first frame; a
    // start puts the runner there facing its yaw (degrees), as --start does.
    void EnterRace(uint32_t levelIndex = 0, const qnVector *pStart = nullptr, double startYaw = 0)
    {
        if (!departures.empty())
            Write("gameConfig.txt", TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt") + departures);
        Start();
        if (!departures.empty())
            Player_ReadTuning();
        Frames(1);
        RaceManager_SetLevel(levelIndex);
        RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
        if (pStart)
            RaceManager_SetPlayerStart(0, pStart, F(startYaw));
        Game_SetState(GameState_Race);
        Frames(1);
        ASSERT_EQ(Game_GetState(), GameState_Race);
        pPlayer = RaceManager_GetPlayer(0);
        ASSERT_NE(pPlayer, nullptr);
        pController = (LocalPlayerController *)pPlayer->pController;
        ASSERT_NE(pController, nullptr);
    }

    // The runner at pos facing yaw, its drawn transform there, the camera looking along +z.
    void Place(const qnVector &pos, double yaw = 0)
    {
        Player_SetPosition(pPlayer, &pos);
        Player_SetYaw(pPlayer, F(yaw));
        Player_UpdateTransform(pPlayer, false);
        qnMatrix_Identity(&pController->pCamera->matrix);
    }

    // One frame of the machine with the button words given, then the runner's body as its
    // own update would draw and animate it.
    void Step(uint32_t held = 0, uint32_t pressed = 0)
    {
        pController->buttonsHeld = held | pressed;
        pController->buttonsPressed = pressed;
        LocalPlayerController_RunStates(pPlayer, pController);
        Player_UpdateTransform(pPlayer, true);
        Player_UpdateAnimation(pPlayer);
    }

    // Steps of the machine until the state is no longer `state`, at most `limit`; how many ran.
    int StepWhile(PlayerState state, int limit, uint32_t held = 0)
    {
        int frames = 0;
        while (pController->state == state && frames < limit)
        {
            Step(held);
            ++frames;
        }
        return frames;
    }

    // The machine begins `state` where the runner stands, as a transition into it would.
    void Enter(PlayerState state, uint32_t held = 0)
    {
        pController->state = PlayerState_Null;
        LocalPlayerController_SetNextState(pController, state);
        Step(held);
    }

    // A thin box round a line through centre, along x or along z, of half length `half`.
    static HotSpot *Line(const qnVector &centre, bool bAlongX, double half, uint32_t flags, const char *pName,
                         const char *pTarget = nullptr)
    {
        const qnFixed t = F(0.1), h = F(half);
        const qnBBox box = {{centre.x + (bAlongX ? h : t), centre.y + t, centre.z + (bAlongX ? t : h)},
                            {centre.x - (bAlongX ? h : t), centre.y - t, centre.z - (bAlongX ? t : h)}};
        return HotSpotManager_CreateHotSpot(&box, flags, pName, pTarget, nullptr);
    }

    static qnVector Centre(const qnBBox &box)
    {
        return {(box.max.x + box.min.x) / 2, (box.max.y + box.min.y) / 2, (box.max.z + box.min.z) / 2};
    }
};

} // namespace movement
