// What qnlevel says about a level that builds but plays badly, and where a runner can get: the
// mistakes a new designer makes each give a placed warning that says what to do; the reach of a
// runner follows the tuning's moves (a wall run takes it up, a wall too high for anything stops
// it, a height limit on wall runs shortens them); the shipped levels are reached end to end; --strict
// stops the build on a warning and --allow lets a kind through.
#include "tests/plimrun.h"
#include "tests/testfolder.h"
#include "tools/levelbuilder.h"
#include "tools/leveldesc.h"
#include "tools/levelreach.h"
#include "tools/levelspace.h"
#include "tools/leveltuning.h"
#include "tools/levelpreview.h"
#include "tools/levelwarnings.h"
#include "tools/texconvert.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace
{
// A yard 40 square inside an edge wall 4 high, the start in its middle: nothing to warn about.
const std::string kYard = R"(scene = 'levels\y\y.qns'
[world]
name = "Y"
[[floor]]
min = [-20, -20]
max = [20, 20]
[[block]]
min = [-21, 0, -21]
max = [-20, 4, 21]
[[block]]
min = [20, 0, -21]
max = [21, 4, 21]
[[block]]
min = [-20, 0, -21]
max = [20, 4, -20]
[[block]]
min = [-20, 0, 20]
max = [20, 4, 21]
)";

struct Checked
{
    std::string messages;
    LevelDesc desc;
    LevelBuildResult result;
    LevelSpace space;
    LevelReach reach;
    LevelWarningsResult warnings;
};

// Reads, builds and checks a description as qnlevel does, with the tuning text given (the
// shipped configuration by default).
void Check(const std::string &text, Checked *pOut, const std::string &extraTuning = "")
{
    LevelDiag diag;
    LevelTuning tuning;
    std::string error;
    ASSERT_TRUE(LevelTuning_Load(PLIM_SOURCE_DIR "/content/gameConfig.txt", &tuning, &error)) << error;
    if (!extraTuning.empty())
    {
        std::string config = TestFolder_Read(PLIM_SOURCE_DIR "/content/gameConfig.txt");
        LevelTuning_Parse(extraTuning + config, &tuning);
    }
    if (LevelDesc_Parse(text, "bad.toml", &pOut->desc, &diag) &&
        LevelBuilder_Build(pOut->desc, LevelBuildOptions(), &pOut->result, &diag))
    {
        LevelSpace_Build(&pOut->space, pOut->result.worldFaces, 0.5, tuning.minGroundPlaneY, pOut->desc.collisionCell);
        LevelReach_Compute(pOut->desc, pOut->space, pOut->result.hotSpots, tuning, {0, 0, 0}, &pOut->reach);
        LevelCheckInput input = {&pOut->desc, &pOut->result, &pOut->space, &pOut->reach, &tuning};
        pOut->warnings = LevelWarnings_Check(input, {}, true, &diag);
    }
    pOut->messages = LevelDiag_Text(diag);
}

bool Reached(const Checked &checked, const std::string &shapeName)
{
    for (const LevelReachRoof &roof : checked.reach.roofs)
    {
        if (checked.desc.shapes[roof.shape].name == shapeName)
            return roof.bReached;
    }
    ADD_FAILURE() << "no roof of " << shapeName;
    return false;
}
} // namespace

TEST(LevelWarnings, ACleanYardGivesNone)
{
    Checked checked;
    Check(kYard + "[[trickmul]]\nat = [3, 1, 3]\n[route]\nknots = [[0, 0, 0], [5, 0, 5]]\n", &checked);
    EXPECT_EQ(checked.messages, "");
    EXPECT_EQ(checked.warnings.count, 0);
}

TEST(LevelWarnings, EachMistakeIsSaidAtItsPlaceWithWhatToDo)
{
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pExpected;
    } cases[] = {
        {"overlapping blocks", kYard + "[[block]]\nname = \"A\"\nmin = [0, 0, 5]\nmax = [4, 4, 9]\n"
                                       "[[block]]\nname = \"B\"\nmin = [3, 0, 8]\nmax = [6, 1, 12]\n",
         "bad.toml:23:1: warning: [[block]] \"B\" overlaps [[block]] \"A\" (line 19) from (3, 0, 8) to (4, 1, 9)"},
        {"blocks only touching", kYard + "[[block]]\nmin = [0, 0, 5]\nmax = [4, 4, 9]\n[[block]]\nmin = [4, 0, 5]\nmax = [6, 1, 9]\n",
         ""},
        {"a trick multiplier in a wall", kYard + "[[block]]\nname = \"W\"\nmin = [0, 0, 5]\nmax = [4, 4, 6]\n"
                                                 "[[trickmul]]\nat = [2, 1, 5.5]\n",
         "bad.toml:23:1: warning: the trick multiplier at (2, 1, 5.5) is inside [[block]] \"W\": no runner can touch it"},
        {"a trick multiplier out of reach", kYard + "[[trickmul]]\nat = [2, 6, 2]\n",
         "floats 6 above the ground: a runner standing below reaches 1.95"},
        {"a route knot in the air", kYard + "[route]\nknots = [[0, 0, 0], [0, 3, 5]]\n",
         "bad.toml:19:1: warning: route knot 2 (0, 3, 5) floats 3 above the ground (more than a step, 0.4): put it at y = 0"},
        {"a checkpoint in the air", kYard + "[[checkpoint]]\nname = \"Gate\"\nat = [0, 2, 5]\n",
         "bad.toml:19:1: warning: checkpoint \"Gate\" at (0, 2, 5) floats 2 above the ground (more than a step, 0.4)"},
        {"a hot spot with no flags", kYard + "[[hotspot]]\nname = \"H\"\ncorner_a = [1, 0, 1]\ncorner_b = [2, 1, 2]\n",
         "bad.toml:19:1: warning: hot spot \"H\" has no flags and no edge jump names it: it offers nothing"},
        {"a climb with no wall", kYard + "[[hotspot]]\nname = \"C\"\ncorner_a = [1, 1, 1]\ncorner_b = [4, 1.2, 1.2]\n"
                                         "flags = [\"Climb\"]\n",
         "warning: hot spot \"C\" is a climb with no top along its line to climb onto [hotspot]"},
        {"a wall run in the open", kYard + "[[hotspot]]\nname = \"W\"\ncorner_a = [1, 0, 1]\ncorner_b = [4, 3, 1.2]\n"
                                           "flags = [\"WallRun\"]\n",
         "warning: hot spot \"W\" is a wall run with no wall along its middle"},
        {"a ledge with no top", kYard + "[[hotspot]]\nname = \"G\"\ncorner_a = [1, 2, 1]\ncorner_b = [4, 2.2, 1.2]\n"
                                        "flags = [\"Grab\"]\n",
         "warning: hot spot \"G\" is a ledge with no top along its line to stand on"},
        {"no edge wall", "scene = 'levels\\y\\y.qns'\n[world]\nname = \"Y\"\n[[floor]]\nmin = [-20, -20]\nmax = [20, 20]\n",
         "bad.toml:4:1: warning: a runner can fall off the level past the -x side of this [[floor]] at line 4"},
        {"names that differ by case", kYard + "[[block]]\nname = \"Shed\"\nmin = [0, 0, 5]\nmax = [4, 4, 9]\n"
                                              "[[block]]\nname = \"shed\"\nmin = [8, 0, 5]\nmax = [12, 4, 9]\n",
         "bad.toml:23:1: warning: [[block]] \"shed\" differs from [[block]] \"Shed\" (line 19) only by letter case"},
        {"a helper naming a shape in the wrong case", kYard + "[[block]]\nname = \"Warehouse\"\nmin = [0, 0, 5]\n"
                                                              "max = [4, 4, 9]\n[[ledge]]\nblock = \"warehouse\"\nside = \"+x\"\n",
         "bad.toml:23:1: 'block' names no shape: \"warehouse\" (did you mean \"Warehouse\"?"},
        {"a text value without quotes", "scene = 'levels\\y\\y.qns'\n[world]\nname = Yard\n",
         "bad.toml:3:8: a text value needs quotes: write \"Yard\""},
        {"a roof with no way up", kYard + "[[block]]\nname = \"Shed\"\nmin = [0, 0, 5]\nmax = [4, 4, 9]\n",
         "bad.toml:19:1: warning: the top of [[block]] \"Shed\" (4 high) cannot be reached on foot from the start"},
    };
    for (const Case &c : cases)
    {
        Checked checked;
        Check(c.text, &checked);
        if (*c.pExpected)
            EXPECT_NE(checked.messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << checked.messages;
        else
            EXPECT_EQ(checked.messages, "") << c.pWhy;
    }
}

TEST(LevelReach, TheTuningsMovesTakeARunnerWhereTheLevelLets)
{
    // A shed to run up, a tower too high for any move, a low dock to climb, and a roof beside the
    // shed's to edge-jump to.
    const std::string level = kYard + R"([[block]]
name = "Shed"
min = [0, 0, 5]
max = [6, 5, 11]
[[wallrun]]
block = "Shed"
side = "-z"
[[block]]
name = "Next"
min = [9, 0, 5]
max = [15, 5.5, 11]
[[edgejump]]
from = "Shed"
side = "+x"
to = "Next"
[[block]]
name = "Tower"
min = [-15, 0, 5]
max = [-9, 12, 11]
[[block]]
name = "Dock"
min = [-8, 0, -10]
max = [-4, 1, -6]
[[climb]]
block = "Dock"
side = "+z"
)";
    // As first designed, a wall run rises as far as its hot spot goes (the first row of a key counts).
    Checked checked;
    Check(level, &checked, "WALLRUN_VERT_HEIGHT,0\r\n");
    EXPECT_TRUE(Reached(checked, "Shed")) << "up the wall run and over the top\n" << checked.messages;
    EXPECT_TRUE(Reached(checked, "Next")) << "by the edge jump";
    EXPECT_FALSE(Reached(checked, "Tower")) << "no way up";
    EXPECT_TRUE(Reached(checked, "Dock")) << "climbed";
    for (const LevelReachHotSpot &h : checked.reach.hotSpots)
        EXPECT_TRUE(h.bReached);

    // With wall runs held to 3 above their start, the shed's 5 is out of reach, and so what lies beyond.
    Checked limited;
    Check(level, &limited, "WALLRUN_VERT_HEIGHT,3.0\r\n");
    EXPECT_FALSE(Reached(limited, "Shed"));
    EXPECT_FALSE(Reached(limited, "Next"));
}

// Under the tuning as first designed and as shipped (whose wall runs rise at most 7 m), every hot
// spot, checkpoint and roof of the shipped levels is reached on foot (--strict: not one warning),
// the sites of the city once reached only by the fly camera among them.
TEST(LevelReach, TheShippedLevelsAreReachedEndToEndOnFoot)
{
    struct Case
    {
        const char *pLine;
        const char *pWhy;
    };
    struct Level
    {
        const char *pDescription;
        std::vector<Case> cases;
    } levels[] = {
        {PLIM_SOURCE_DIR "/content/levels/city.toml",
         {
             {"reached     E1a", "the south-east stepped roofs' edge jumps, up the fire escape"},
             {"reached     E3a", "the north-west flats' edge jumps, from the garage"},
             {"reached     [[block]] \"Tower\"", "the glass tower, up its tiers"},
             {"reached     [[block]] \"Helipad\"", "the helipad on it"},
             {"reached     [[block]] \"Office\"", "the glass office, from the skybridge"},
             {"reached     [[block]] \"Mill\"", "the mill, from the gantry"},
             {"reached     TTa", "the south-west towers' edge jump, from the laundry"},
             {"reached     [[block]] \"Kiosk\"", "up the ramp"},
         }},
        {PLIM_SOURCE_DIR "/content/levels/docks.toml",
         {
             {"reached     StackWall", "the wall run over the gap in the yard, from the containers caught below"},
             {"reached     Girder", "the crane's girder, up the containers and the leg"},
             {"reached     CraneLeapb", "the bridge of the ship, leapt onto from the crane"},
             {"checkpoints: 7 of 7 reached", "the trial's gates"},
         }},
    };
    for (const Level &level : levels)
    {
        for (const char *pConfig : {PLIM_DATA_DIR "/gameConfig.txt", PLIM_SHIPPED_DATA_DIR "/gameConfig.txt"})
        {
            SCOPED_TRACE(std::string(level.pDescription) + " under " + pConfig);
            PlimRun run = RunProgram("", PLIM_BIN_DIR "/qnlevel",
                                     std::string(level.pDescription) + " --textures " PLIM_BINARY_DIR
                                     "/content/levels/textures --config " + pConfig + " --report --strict --quiet");
            ASSERT_EQ(run.status, 0) << run.output;
            for (const Case &c : level.cases)
                EXPECT_NE(run.output.find(c.pLine), std::string::npos) << c.pWhy << "\n" << run.output;
            EXPECT_EQ(run.output.find("UNREACHED   G"), std::string::npos) << "every ledge\n" << run.output;
        }
    }
}

TEST(LevelWarnings, StrictStopsTheBuildAndAllowLetsAKindThrough)
{
    std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "y.toml", kYard + "[[block]]\nname = \"Shed\"\nmin = [0, 0, 5]\nmax = [4, 4, 9]\n"));
    struct Case
    {
        const char *pOptions;
        int status;
        bool bWritten;
    } cases[] = {
        {"", 0, true},
        {"--strict", 1, false},
        {"--strict --allow reach", 0, true},
        {"--strict --allow edge", 1, false},
    };
    for (const Case &c : cases)
    {
        std::filesystem::remove(folder + "y.pak");
        PlimRun run = RunProgram("", PLIM_BIN_DIR "/qnlevel", folder + "y.toml --pak " + folder + "y.pak " + c.pOptions);
        EXPECT_EQ(run.status, c.status) << c.pOptions << ": " << run.output;
        EXPECT_EQ(std::filesystem::exists(folder + "y.pak"), c.bWritten) << c.pOptions;
        EXPECT_NE(run.output.find("warning: the top of [[block]] \"Shed\""), std::string::npos) << c.pOptions;
    }
}

TEST(LevelPreview, DrawsThePlanAndTheEnginesView)
{
    std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "y.toml", kYard + "[[block]]\nname = \"Shed\"\nmin = [0, 0, 5]\nmax = [4, 4, 9]\n"
                                                            "[[wallrun]]\nblock = \"Shed\"\nside = \"-z\"\n"));
    PlimRun run = RunProgram("", PLIM_BIN_DIR "/qnlevel", folder + "y.toml --preview " + folder + "y.png --quiet");
    ASSERT_EQ(run.status, 0) << run.output;
    TexImage image;
    std::string error;
    ASSERT_TRUE(TexConvert_LoadPNG((folder + "y.png").c_str(), &image, &error)) << error;
    EXPECT_EQ(image.width, LEVELPREVIEW_PLAN_SIZE + 12 + LEVELPREVIEW_VIEW_WIDTH);
    // The wall run's cyan on the plan, and the engine's view not one colour.
    auto count = [&](int x0, int x1, bool (*pTest)(const uint8_t *)) {
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = x0; x < x1; ++x)
                n += pTest(&image.rgba[((size_t)y * image.width + x) * 4]);
        return n;
    };
    EXPECT_GT(count(0, LEVELPREVIEW_PLAN_SIZE, [](const uint8_t *c) { return c[0] < 90 && c[1] > 200 && c[2] > 200; }), 100);
    EXPECT_GT(count(LEVELPREVIEW_PLAN_SIZE + 12, image.width, [](const uint8_t *c) { return c[0] > 200 && c[1] < 40 && c[2] < 40; }),
              20)
        << "the hot spot's red wire box drawn in the engine's view";
}
