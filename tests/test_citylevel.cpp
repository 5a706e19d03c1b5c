// The shipped levels as the build makes them: the city and the docks, loaded from their paks as the
// race's level start loads them, the city rendered from above the streets (the picture is saved
// with the test output), and both inspected with the content tools from the build tree.
#include "tests/hotspotreport.h"
#include "tests/levelfixture.h"
#include "tests/levelstart.h"
#include "tests/plimrun.h"
#include "tests/testsupport.h"

#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qnworldmanager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{
// The game's memory pool.
constexpr uint32_t kGamePool = 10485760;

class CityLevelTest : public BuiltLevelTest
{
protected:
    CityLevelTest() : BuiltLevelTest(kGamePool)
    {
    }

    // A camera at pos, turned by yaw degrees (facing (sin, 0, cos)) and pitched down by pitch degrees.
    static qnMatrix Camera(double x, double y, double z, double yaw, double pitch)
    {
        // With yaw -38 and pitch 11 the view direction comes to about (-0.60, -0.19, 0.77): toward
        // -x and +z, and slightly down.
        double a = yaw * M_PI / 180, p = pitch * M_PI / 180;
        // Rounds to the nearest 16.16 fixed-point value, so 1.0 becomes 65536.
        auto f = [](double v) { return (qnFixed)std::lround(v * 65536); };
        double at[3] = {std::sin(a) * std::cos(p), -std::sin(p), std::cos(a) * std::cos(p)};
        double right[3] = {std::cos(a), 0, -std::sin(a)};
        // The cross product of at and right. With no yaw or pitch, at (0, 0, 1) and right (1, 0,
        // 0) give up (0, 1, 0).
        double up[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                        at[0] * right[1] - at[1] * right[0]};
        return {{f(right[0]), f(right[1]), f(right[2])}, {f(up[0]), f(up[1]), f(up[2])}, {f(at[0]), f(at[1]), f(at[2])},
                {f(x), f(y), f(z)}};
    }

    // One frame as the race draws it; the colours of a grid of pixels, read before presenting.
    std::vector<qnColour> Draw(const qnMatrix &camera, bool bSkyOnly, const char *pPicture)
    {
        qnGraphicsDevice_BeginScene();
        qnGraphicsDevice_SetPerspectiveProjection(51435, 6553, 200 << 16);
        qnGraphicsDevice_SetCameraMatrix(&camera);
        qnMeshManager_SetLodDistance(80 << 16);
        // The sky is drawn by the blended pass, behind whatever came before it.
        if (bSkyOnly)
            qnWorld_Render(m_level.pWorld);
        else
            qnEntity_RenderTree(&m_level.pWorld->entity);
        // Needed for both kinds of frame: a sky-only frame would stay without its sky if this pass
        // were left out.
        qnAlphaSortManager_Render();
        std::vector<qnColour> grid;
        // Samples every 20th pixel, row by row: 24 rows of 32 make 768 colours, and pixel (x, y)
        // is at index y / 20 * 32 + x / 20. The caller's rows and columns must match this step.
        for (int y = 0; y < 480; y += 20)
        {
            for (int x = 0; x < 640; x += 20)
                grid.push_back(TestSupport_ReadPixel(x, y));
        }
        if (pPicture)
            TestSupport_SavePicture(pPicture);
        qnGraphicsDevice_EndScene();
        return grid;
    }

    // Row `row` of the level table, loaded as the race loads it: the pak it names, the world with
    // its sky, collision mesh and navigation map, and the route of so many knots.
    void Load(uint32_t row, const char *pPak, const char *pWorld, uint32_t knots)
    {
        std::string pak = LevelStart_PakFileName(row);
        EXPECT_EQ(pak, pPak) << "the level table's row " << row << " (cells are folded to capitals)";
        m_level = LevelStart_Load(pak.c_str());
        ASSERT_NE(m_level.pWorld, nullptr) << "the world tree";
        ASSERT_NE(m_level.pSpline, nullptr) << "the route spline";
        EXPECT_STREQ(qnEntity_GetName(&m_level.pWorld->entity), pWorld);
        EXPECT_NE(qnWorld_GetSkyMesh(m_level.pWorld), nullptr);
        ASSERT_NE(qnWorld_GetCollisionMesh(m_level.pWorld), nullptr);
        EXPECT_GT(qnCollisionMesh_GetNumberOfTriangles(qnWorld_GetCollisionMesh(m_level.pWorld)), 1000u);
        ASSERT_NE(qnWorld_GetNavigationMap(m_level.pWorld), nullptr);
        EXPECT_GT(qnNavigationMap_GetNumberOfCells(qnWorld_GetNavigationMap(m_level.pWorld)), 100u);
        EXPECT_EQ(qnSpline_GetNumberOfKnots(m_level.pSpline), knots);
    }

    // The hot spots of the loaded level: every one named, names unique, every target linked and
    // every edge jump landing somewhere; the kinds of move they offer, together.
    static uint32_t CheckHotSpots(void)
    {
        const uint32_t numberOfHotSpots = HotSpotManager_GetNumberOfHotSpots();
        std::set<std::string> names;
        uint32_t kinds = 0;
        for (uint32_t i = 0; i < numberOfHotSpots; ++i)
        {
            const HotSpot *pHotSpot = HotSpotManager_GetHotSpot(i);
            std::string name(pHotSpot->name, strnlen(pHotSpot->name, sizeof(pHotSpot->name)));
            names.insert(name);
            kinds |= pHotSpot->flags;
            EXPECT_FALSE(name.empty());
            EXPECT_EQ(pHotSpot->pTarget1 != nullptr, pHotSpot->target1Name[0] != 0) << name << ": target 1 links";
            EXPECT_EQ(pHotSpot->pTarget2 != nullptr, pHotSpot->target2Name[0] != 0) << name << ": target 2 links";
            if (pHotSpot->flags & HotSpotFlag_EdgeJump)
            {
                EXPECT_NE(pHotSpot->pTarget1, nullptr) << name << ": an edge jump lands somewhere";
            }
        }
        EXPECT_EQ(names.size(), numberOfHotSpots) << "hot spot names are unique";
        return kinds;
    }

    // The actors left in the loaded level's tree, by class name.
    std::map<std::string, uint32_t> Actors(void) const
    {
        std::map<std::string, uint32_t> actors;
        for (qnEntity *pChild = qnEntity_GetFirstChild(&m_level.pWorld->entity); pChild; pChild = qnEntity_GetNextSibling(pChild))
        {
            if (qnEntity_GetClassId(pChild) == EntityClass_Actor)
                ++actors[qnActor_GetActorClass((qnActor *)pChild)->name];
        }
        return actors;
    }
};

// What a tool printed; it must succeed.
std::string RunTool(const std::string &command)
{
    // The whole command line, arguments included, goes in as the program. A failure is recorded
    // with EXPECT, since ASSERT cannot be used in a function that returns a value, and the output
    // is still handed back for the caller's own checks.
    PlimRun run = RunProgram("", command, "");
    EXPECT_EQ(run.status, 0) << command << "\n" << run.output;
    return run.output;
}
} // namespace

TEST_F(CityLevelTest, LoadsAsTheRaceStartsItAndShowsBuildingsAndSky)
{
    Load(0, "CITY.PAK", "City", 34);
    if (HasFatalFailure())
        return;

    // Hot spots: every kind of move, every target linked, and none left in the tree.
    EXPECT_GT(HotSpotManager_GetNumberOfHotSpots(), 30u);
    EXPECT_EQ(CheckHotSpots(), 0x7Fu) << "edge jump, grab, climb, wall run, vault, balance and no-climb-from-grab";
    std::map<std::string, uint32_t> actors = Actors();
    EXPECT_EQ(actors["HotSpot"], 0u);
    EXPECT_EQ(actors["TrickMul"], 18u) << "every trick multiplier found its mesh and corona";
    EXPECT_EQ(actors["Helicopter"] + actors["Spinner"], 2u);

    // A few seconds of the level running, so that the chimney smokes.
    for (int frame = 0; frame < 90; ++frame)
        qnEntity_UpdateTree(&m_level.pWorld->entity);

    // From above the south-east corner of the city, looking across it to the north-west.
    qnMatrix camera = Camera(40, 26, -82, -38, 11);
    std::vector<qnColour> city = Draw(camera, false, "city");
    std::vector<qnColour> sky = Draw(camera, true, nullptr);
    ASSERT_EQ(city.size(), sky.size());
    const int columns = 32, rows = 24;
    int covered = 0, skyLeft = 0;
    for (int row = 0; row < rows; ++row)
    {
        for (int column = 0; column < columns; ++column)
        {
            const qnColour &c = city[row * columns + column], &s = sky[row * columns + column];
            bool bSame = std::abs(c.r - s.r) + std::abs(c.g - s.g) + std::abs(c.b - s.b) < 12;
            // Above the horizon: buildings cover the sky in places, and sky shows above them.
            if (row >= rows / 2)
            {
                covered += !bSame;
                skyLeft += bSame;
            }
        }
    }
    int upper = columns * rows / 2;
    EXPECT_GT(covered, upper / 5) << "buildings stand against the sky";
    EXPECT_GT(skyLeft, upper / 10) << "sky shows above the roofs";
    const qnColour &top = sky[(rows - 1) * columns + columns - 1];
    EXPECT_GT(top.b, top.r + 30) << "the sky is blue above the roofs";
}

// The docks: the second row of the level table, with its own sky, every kind of hot spot but the
// ledge that refuses a pull-up, and its trick multipliers.
TEST_F(CityLevelTest, TheDocksLoadAsTheRaceStartsThem)
{
    Load(1, "DOCKS.PAK", "Docks", 23);
    if (HasFatalFailure())
        return;
    EXPECT_GT(HotSpotManager_GetNumberOfHotSpots(), 30u);
    EXPECT_EQ(CheckHotSpots(), 0x3Fu) << "edge jump, grab, climb, wall run, vault and balance";
    std::map<std::string, uint32_t> actors = Actors();
    EXPECT_EQ(actors["HotSpot"], 0u);
    EXPECT_EQ(actors["TrickMul"], 10u) << "every trick multiplier found its mesh and corona";
}

// The level's regions drawn nearest first give the picture of the tree's order, pixel for pixel:
// from every knot of the route, looking four ways and down from above the roofs.
TEST_F(CityLevelTest, DrawsItsRegionsNearestFirstWithTheSamePicture)
{
    m_level = LevelStart_Load(LevelStart_PakFileName(0).c_str());
    ASSERT_NE(m_level.pWorld, nullptr);
    ASSERT_NE(m_level.pSpline, nullptr);
    auto draw = [this](const qnMatrix &camera, bool bFrontToBack) {
        qnWorld_SetFrontToBack(bFrontToBack);
        qnGraphicsDevice_BeginScene();
        qnGraphicsDevice_SetPerspectiveProjection(51435, 6553, 200 << 16);
        qnGraphicsDevice_SetCameraMatrix(&camera);
        qnMeshManager_SetLodDistance(80 << 16);
        qnWorld_RenderTree(m_level.pWorld);
        qnAlphaSortManager_Render();
        std::vector<qnColour> picture(640 * 480);
        EXPECT_TRUE(qnGraphicsDevice_ReadPixels(0, 0, 640, 480, picture.data()));
        qnGraphicsDevice_EndScene();
        qnWorld_SetFrontToBack(true);
        return picture;
    };
    uint32_t views = 0, differing = 0;
    for (uint32_t knot = 0; knot < qnSpline_GetNumberOfKnots(m_level.pSpline); ++knot)
    {
        qnVector p;
        qnSpline_GetKnotPosition(m_level.pSpline, knot, &p);
        for (int view = 0; view < 5; ++view)
        {
            const double x = p.x / 65536.0, y = p.y / 65536.0 + (view == 4 ? 30 : 2), z = p.z / 65536.0;
            const qnMatrix camera = Camera(x, y, z, view * 90.0 + knot * 13.0, view == 4 ? 50 : 8);
            const std::vector<qnColour> inOrder = draw(camera, false), nearestFirst = draw(camera, true);
            views += 1;
            for (size_t i = 0; i < inOrder.size(); ++i)
            {
                if (std::memcmp(&inOrder[i], &nearestFirst[i], sizeof(qnColour)) != 0)
                {
                    ADD_FAILURE() << "knot " << knot << ", view " << view << ": pixel (" << i % 640 << ", " << i / 640
                                  << ") differs";
                    differing += 1;
                    break;
                }
            }
        }
    }
    EXPECT_GE(views, 20u);
    EXPECT_EQ(differing, 0u);
}

TEST_F(CityLevelTest, ContentToolsReadTheBuiltLevels)
{
    const std::string qnscene = PLIM_BIN_DIR "/qnscene ";
    const std::string city = PLIM_DATA_DIR "/levels/city.pak 'levels\\city\\city.qns'";
    std::string check = RunTool(qnscene + "check " + city);
    EXPECT_NE(check.find("World \"City\""), std::string::npos) << check;
    EXPECT_NE(check.find(": 0 problems"), std::string::npos) << check;
    check = RunTool(qnscene + "check " PLIM_DATA_DIR "/levels/docks.pak 'levels\\docks\\docks.qns'");
    EXPECT_NE(check.find("World \"Docks\""), std::string::npos) << check;
    EXPECT_NE(check.find(": 0 problems"), std::string::npos) << check;
    EXPECT_NE(check.find("1 trial: Harbour (7 gates"), std::string::npos) << "the trial's gates\n" << check;
    check = RunTool(qnscene + "check " PLIM_DATA_DIR "/Actors/TrickMul.qns");
    EXPECT_NE(check.find("Mesh \"TrickMul\""), std::string::npos) << check;
    std::string dump = RunTool(qnscene + "dump " + city);
    EXPECT_NE(dump.find("[0] World \"City\""), std::string::npos) << dump.substr(0, 2000);
    EXPECT_NE(dump.find("Actor \"Plank\", parent \"City\""), std::string::npos) << "the beam's hot spot";

    std::string list = RunTool(PLIM_BIN_DIR "/qnpak list " PLIM_DATA_DIR "/levels/city.pak");
    EXPECT_NE(list.find("levels\\city\\city.qns"), std::string::npos) << list;
    EXPECT_NE(list.find("levels\\city\\sky.dds"), std::string::npos) << list;
    EXPECT_LT(list.find("levels\\city\\city.qns"), list.find("levels\\city\\sky.dds")) << "the scene comes first";
}

TEST_F(CityLevelTest, TheToolReportsTheHotSpotsAsTheGameBuildsThem)
{
    for (uint32_t row : {0u, 1u})
    {
        const std::string pak = LevelStart_PakFileName(row);
        SCOPED_TRACE(pak);
        m_level = LevelStart_Load(pak.c_str());
        ASSERT_NE(m_level.pWorld, nullptr);
        const HotSpotReport game = HotSpotReport_FromGame();
        EXPECT_TRUE(game.problems.empty()) << game.problems.front();
        const std::string name = row == 0 ? "city" : "docks";
        const std::string check = RunTool("ASAN_OPTIONS=detect_leaks=0 " PLIM_BIN_DIR "/qnscene check " PLIM_DATA_DIR
                                          "/levels/" + name + ".pak 'levels\\" + name + "\\" + name + ".qns'");
        EXPECT_NE(check.find(game.summary + "\n"), std::string::npos) << "the game: " << game.summary << "\nthe tool:\n" << check;
        LevelStart_Unload(&m_level);
        HotSpotManager_Reset();
    }
}
