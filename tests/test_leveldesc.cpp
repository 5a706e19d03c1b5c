// Errors in level descriptions: each is a message naming the file and the place, and qnlevel
// stops with a non-zero status. Limits of the engine's pools are checked before anything is written.
#include "tests/plimrun.h"
#include "tests/testfolder.h"
#include "tools/leveldesc.h"
#include "tools/levelbuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
const std::string kWorld = "scene = 'levels\\t\\t.qns'\n[world]\nname = \"T\"\n";

// Reads and builds a description; the messages, empty when it built.
std::string Messages(const std::string &text)
{
    // All three are fresh on each call, so no message of one case can leak into the next.
    LevelDesc desc;
    LevelDiag diag;
    LevelBuildResult result;
    // "bad.toml" is just the label that messages carry; the description comes from the string and
    // no such file is needed here. A failed parse skips the build, so a half-read description does
    // not reach the builder.
    if (LevelDesc_Parse(text, "bad.toml", &desc, &diag))
        LevelBuilder_Build(desc, LevelBuildOptions(), &result, &diag);
    // Parser and builder write to the same diag, so a case can expect a message from either stage
    // without saying which one finds the mistake.
    return LevelDiag_Text(diag);
}

// count copies of the text, joined by commas.
std::string Numbers(int count, const std::string &text)
{
    // The separator goes before each copy but the first, so no comma trails: Numbers(3, "1") gives
    // "1, 1, 1", and a count of 0 gives an empty string.
    std::string joined;
    for (int i = 0; i < count; ++i)
        joined += (i ? ", " : "") + text;
    return joined;
}

// pMake is a plain function pointer, so a lambda passed here may capture nothing. It returns a
// reference, so the string it names must outlive the call; the callers use a static one for that.
std::string Repeat(int count, const std::string &(*pMake)(int))
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += pMake(i);
    // Each piece is copied into the text before pMake runs again, so the maker may reuse one
    // buffer for all its pieces.
    return text;
}
} // namespace

TEST(LevelDesc, MistakesAreReportedAtTheirPlace)
{
    struct Case
    {
        const char *pWhy;
        std::string text;
        // A fragment of the message, not the whole of it. It is cut short where the rest varies or
        // is long, such as the folder after "no nosuch.png in" or the remainder of a 32-letter
        // name.
        const char *pExpected;
    } cases[] = {
        {"TOML syntax", std::string(kWorld) + "[[block]\n", "bad.toml:4:"},
        {"a misspelt key, at the key", std::string(kWorld) + "[[block]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\ntextur = \"x\"\n",
         "bad.toml:7:1: unknown key 'textur' in [[block]]"},
        {"a name longer than its field", std::string(kWorld) + "[[mesh]]\nname = \"" + std::string(32, 'm') +
                                             "\"\n  [[mesh.part]]\n  min = [0, 0, 0]\n  max = [1, 1, 1]\n",
         "bad.toml:5:8: 'name' \"mmmm"},
        {"a hot spot name longer than 16", std::string(kWorld) + "[[hotspot]]\nname = \"seventeen_letters\"\n"
                                                                 "corner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n",
         "its field holds at most 16"},
        {"a side that does not exist", std::string(kWorld) + "[[block]]\nname = \"A\"\nmin = [0, 0, 0]\nmax = [4, 4, 4]\n"
                                                             "[[ledge]]\nblock = \"A\"\nside = \"+y\"\n",
         "bad.toml:10:8: 'side' must be one of"},
        {"an unknown flag", std::string(kWorld) + "[[hotspot]]\nname = \"H\"\ncorner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n"
                                                  "flags = [\"Grab\", \"Hang\"]\n",
         "bad.toml:8:18: unknown hot spot flag \"Hang\""},
        {"a helper naming no shape", std::string(kWorld) + "[[ledge]]\nblock = \"Nowhere\"\nside = \"+x\"\n",
         "bad.toml:4:1: 'block' names no shape: \"Nowhere\""},
        {"a target naming no hot spot", std::string(kWorld) + "[[hotspot]]\nname = \"H\"\ncorner_a = [0, 0, 0]\n"
                                                              "corner_b = [1, 1, 1]\ntargets = [\"Gone\"]\n",
         "target \"Gone\" of hot spot \"H\" names no hot spot"},
        {"two hot spots of one name", std::string(kWorld) + "[[hotspot]]\nname = \"H\"\ncorner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n"
                                                            "[[hotspot]]\nname = \"H\"\ncorner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n",
         "bad.toml:8:1: two hot spots are named \"H\""},
        {"an obstacle too tall to vault", std::string(kWorld) + "[[block]]\nname = \"W\"\nmin = [0, 0, 0]\nmax = [4, 2, 0.2]\n"
                                                                "[[vault]]\nblock = \"W\"\n",
         "bad.toml:8:1: a vault needs an obstacle 0.3 to 1.1 high; \"W\" is 2 high"},
        {"a roof too high to jump to", std::string(kWorld) + "[[block]]\nname = \"A\"\nmin = [0, 0, 0]\nmax = [4, 4, 4]\n"
                                                             "[[block]]\nname = \"B\"\nmin = [6, 0, 0]\nmax = [10, 9, 4]\n"
                                                             "[[edgejump]]\nfrom = \"A\"\nside = \"+x\"\nto = \"B\"\n",
         "too high above \"A\""},
        {"a beam off the axes", std::string(kWorld) + "[[beam]]\nfrom = [0, 5, 0]\nto = [4, 5, 3]\n",
         "bad.toml:4:1: [[beam]]: 'from' and 'to' must differ along x or along z only"},
        {"a scene that the race would not take", "scene = 'levels\\t\\t.QNS'\n[world]\nname = \"T\"\n",
         "bad.toml:1:9: 'scene' must end in \".qns\""},
        {"a shape outside the level", std::string(kWorld) + "[[block]]\nmin = [190, 0, 0]\nmax = [210, 4, 4]\n",
         "bad.toml:6:7: 'max' holds 210, outside the level's +/-200 units"},
        {"too many particles for an emitter", std::string(kWorld) + "[[emitter]]\nat = [0, 5, 0]\ntexture = \"smoke\"\n"
                                                                    "particles = 129\n",
         "bad.toml:7:13: an emitter holds 1 to 128 particles"},
        {"an empty random range", std::string(kWorld) + "[[emitter]]\nat = [0, 5, 0]\ntexture = \"smoke\"\nspeed = [1, 2]\n",
         "bad.toml:7:9: 'speed': every maximum must be at least its minimum"},
        {"a missing texture", std::string(kWorld) + "[[block]]\nmin = [0, 0, 0]\nmax = [4, 4, 4]\ntexture = \"nosuch\"\n",
         "bad.toml:7:11: texture \"nosuch\" not found: no nosuch.png in"},
        {"an unknown actor class", std::string(kWorld) + "[[actor]]\nclass = \"Tank\"\nname = \"A\"\nat = [0, 0, 0]\n",
         "bad.toml:5:9: unknown actor class \"Tank\""},
        {"a running route's knot that is no point", std::string(kWorld) + "[route]\nknots = [[0, 0, 0]]\nrunning = [[1, 2]]\n",
         "bad.toml:6:12: every knot must be [x, y, z]"},
        {"a running route outside the level", std::string(kWorld) + "[route]\nknots = [[0, 0, 0]]\nrunning = [[0, 0, 300]]\n",
         "bad.toml:6:12: knot 0 lies outside the level's +/-200 units"},
        {"a running route longer than a level holds",
         std::string(kWorld) + "[route]\nknots = [[0, 0, 0]]\nrunning = [" + [] {
             std::string knots;
             // 241 knots are one more than the limit of 240. The remainder keeps z between 0 and
             // 99, inside the level's +/-200 units, so the count is the mistake and not a knot's
             // place.
             for (int i = 0; i < 241; ++i)
                 knots += "[0, 0, " + std::to_string(i % 100) + "], ";
             // The list ends in a comma and a space before the closing bracket, which TOML allows
             // in an array.
             return knots;
         }() + "]\n",
         "bad.toml:6:11: the running route holds at most 240 knots"},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(c.text);
        // EXPECT rather than ASSERT lets the remaining cases run after one fails, and pWhy tells
        // which row of the table it was.
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages;
    }
}

TEST(LevelDesc, CountsBeyondTheEnginesPoolsAreRefused)
{
    // Static for two reasons: a lambda without captures can still use it, as Repeat's function
    // pointer demands, and the reference returned stays valid after the lambda ends. Each call
    // overwrites the last piece, which Repeat has already appended.
    static std::string s_part;
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pExpected;
    } cases[] = {
        {"1,025 hot spots",
         kWorld + Repeat(1025, [](int i) -> const std::string & {
             // The number makes every name different, since two hot spots of one name are an error
             // of their own. 1025 is one above the limit.
             return s_part = "[[hotspot]]\nname = \"H" + std::to_string(i) + "\"\ncorner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n";
         }),
         "1025 hot spots; the game holds at most 1024"},
        {"253 actors, with room kept for four runners",
         kWorld + Repeat(253, [](int i) -> const std::string & {
             // Each of these tables counts as an actor. 253 plus the 4 kept for the runners is
             // 257, one more than the 256 the engine holds. The remainder keeps x from 0 to 99,
             // inside the level.
             return s_part = "[[trickmul]]\nat = [" + std::to_string(i % 100) + ", 1, 0]\n";
         }),
         "253 actors; the engine holds 256 and keeps 4 for the runners"},
        {"257 meshes",
         kWorld + Repeat(257, [](int i) -> const std::string & {
             // Every mesh has its own name and one small box, so the number of meshes is what goes
             // over and not the size of any one of them.
             return s_part = "[[mesh]]\nname = \"M" + std::to_string(i) + "\"\n  [[mesh.part]]\n  min = [0, 0, 0]\n"
                                                                          "  max = [1, 1, 1]\n";
         }),
         "the level needs 257 meshes"},
        {"more than 65,536 vertices in a geometry",
         kWorld + "[[mesh]]\nname = \"Big\"\n" + Repeat(171, [](int i) -> const std::string & {
             // The [[mesh]] header is written once and all 171 parts belong to it. The expected
             // 65664 vertices are 384 for each 64-sided prism; 170 prisms would make 65280 and
             // still fit under 65536, so 171 is the smallest count that fails.
             return s_part = "  [[mesh.part]]\n  shape = \"prism\"\n  centre = [" + std::to_string(i % 50) +
                             ", 0, 0]\n  radius = 1\n  height = 1\n  sides = 64\n";
         }),
         "bad.toml:4:1: mesh \"Big\" has 65664 vertices; a geometry holds at most 65536"},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(c.text);
        // The messages are cut at 2000 characters because a description with hundreds of tables
        // could otherwise flood the test's output.
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages.substr(0, 2000);
    }
    // The counterpart to the refusals: the same hot spot table, used once, gives no message at
    // all. So it is the count that the first case is refused for, not something in the table
    // itself.
    EXPECT_EQ(Messages(kWorld + std::string("[[hotspot]]\nname = \"H\"\ncorner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n")), "")
        << "one hot spot builds";
}

TEST(LevelDesc, QnlevelExitsWithTheMessagesOnAnError)
{
    // File names are joined straight onto this path, here and in the tests below, so it has to end
    // in a separator.
    std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "bad.toml", std::string(kWorld) + "[[block]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\ncolor = 1\n"));
    ASSERT_TRUE(TestFolder_Write(folder + "good.toml", std::string(kWorld) + "[[block]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\n"));
    // The good file differs from the bad one just by the missing color line, so the pair shows
    // that the status follows the unknown key. The expected text is searched for as a fragment,
    // because the program is given a full path here and may print it before the file name.
    struct Case
    {
        const char *pFile;
        int status;
        const char *pExpected;
    } cases[] = {{"bad.toml", 1, "bad.toml:7:1: unknown key 'color' in [[block]]"},
                 {"good.toml", 0, "levels\\t\\t.qns with"},
                 {"fifo.toml", 1, "fifo.toml: cannot be opened: not a regular file"}};
    // A FIFO nobody writes to: reading it would wait for ever.
    ASSERT_EQ(mkfifo((folder + "fifo.toml").c_str(), 0600), 0);
    for (const Case &c : cases)
    {
        PlimRun run = RunProgram("", PLIM_BIN_DIR "/qnlevel", folder + c.pFile + " --pak " + folder + "out.pak");
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.pExpected), std::string::npos) << run.output;
    }
}

namespace
{
// Runs qnlevel from the folder, so that the file is named as the messages name it.
PlimRun RunQnlevel(const std::string &folder, const std::string &arguments, const char *pPrefix = "")
{
    // The shell changes folder first, so relative names in the arguments, and files the program
    // writes by relative name, stay in the test folder. pPrefix comes between the cd and the
    // program, which lets a caller wrap qnlevel in another command such as timeout.
    return RunProgram("cd " + folder + " && " + pPrefix, PLIM_BIN_DIR "/qnlevel", arguments);
}
} // namespace

TEST(LevelDesc, NumbersThatWouldMakeEndlessWorkAreRefusedAtTheirPlaceAtOnce)
{
    const std::string folder = TestFolder_Make();
    const std::string floor = "[[floor]]\nmin = [-30, -30]\nmax = [30, 30]\nwalkable = true\n";
    struct Case
    {
        const char *pWhy;
        std::string text;
        // Knots are numbered from 0 in messages, so "knot 1" is the second one, and its column 21
        // is the bracket that opens it. The megabyte name is expected by its first letters alone.
        const char *pExpected;
    } cases[] = {
        {"a floor of huge coordinates", kWorld + "[[floor]]\nmin = [-3e9, -3e9]\nmax = [3e9, 3e9]\n",
         "bad.toml:5:7: 'min' holds -3e+09, outside the level's +/-200 units"},
        {"a block of a huge size", kWorld + "[[block]]\nat = [0, 0, 0]\nsize = [1e12, 4, 6]\n",
         "bad.toml:6:8: 'size' holds 1e+12, longer than the level's 400 units"},
        {"a prism of a huge radius", kWorld + "[[prism]]\ncentre = [0, 0, 0]\nradius = 1e30\nheight = 2\n",
         "bad.toml:6:10: 'radius' holds 1e+30, longer than the level's 400 units"},
        {"a collision cell below the engine's precision", "scene = 'levels\\t\\t.qns'\n[world]\nname = \"T\"\ncollision_cell = 0.00001\n" + floor,
         "bad.toml:4:18: 'collision_cell' must be at least 0.25"},
        {"a tile too small to hold a shape", "scene = 'levels\\t\\t.qns'\n[world]\nname = \"T\"\ntile = 1e-300\n" + floor,
         "bad.toml:4:8: 'tile' must be at least 1"},
        {"a navigation grid far over the limit", kWorld + "[navigation]\ncell = 0.001\n" + floor,
         "bad.toml:4:1: a 'cell' of 0.001000 makes a grid of 3600000000 squares over the walkable ground"},
        {"a navigation map over the limit", kWorld + "[navigation]\ncell = 0.5\n" + floor,
         "bad.toml:4:1: the navigation map has more than 2000 cells"},
        {"a texture scale of 1e300", kWorld + floor + "scale = 1e300\n",
         "bad.toml:8:9: 'scale' must be from 0.05 to 400 metres a repeat"},
        {"a tile of 1e308", "scene = 'levels\\t\\t.qns'\n[world]\nname = \"T\"\ntile = 1e308\n" + floor,
         "bad.toml:4:8: 'tile' must be at most 400, the level's length"},
        {"an 'at' of 100,003 numbers", kWorld + "[[trickmul]]\nat = [" + Numbers(100003, "1") + "]\n",
         "bad.toml:5:6: 'at' must be an array of 3 numbers"},
        {"a name of a megabyte",
         kWorld + "[[trickmul]]\nat = [0, 1, 0]\nname = \"" + std::string(1 << 20, 'n') + "\"\n",
         "bad.toml:6:8: 'name' \"nnnn"},
        {"a knot far outside the level", kWorld + floor + "[route]\nknots = [[0, 0, 1], [0, 1e300, 0]]\n",
         "bad.toml:9:21: knot 1 lies outside the level's +/-200 units"},
        {"a route of 100,003 knots", kWorld + floor + "[route]\nknots = [" + Numbers(100003, "[0, 0, 1]") + "]\n",
         "bad.toml:9:9: 'knots' holds 100003 items; at most 4096"},
        {"a yaw of 1e300 degrees", kWorld + "[[mesh]]\nname = \"M\"\nyaw = 1e300\n  [[mesh.part]]\n  min = [0, 0, 0]\n"
                                            "  max = [1, 1, 1]\n",
         "bad.toml:6:7: 'yaw' must be a number from -360 to 360"},
        {"an emitter's force beyond 16.16",
         kWorld + "[[emitter]]\nat = [0, 5, 0]\ntexture = \"smoke\"\nforce = [0, -1e300, 0]\n",
         "bad.toml:7:9: 'force' holds -1e+300; each number must be from -32767 to 32767"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        ASSERT_TRUE(TestFolder_Write(folder + "bad.toml", c.text));
        // A steady clock does not jump when the system time is set, so the measured time cannot be
        // wrong for that reason.
        const auto start = std::chrono::steady_clock::now();
        // The timeout turns endless work into a failure instead of a test that hangs: a run that
        // is stopped after 60 seconds ends with timeout's own status, not the 1 expected below.
        // The 5-second limit further down is the real demand.
        PlimRun run = RunQnlevel(folder, "bad.toml --pak out.pak", "timeout 60");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.pExpected), std::string::npos) << run.output.substr(0, 2000);
        // This matters most for the name of 1048576 letters and the arrays of 100003 items: a
        // message that quoted such a value in full would be far longer than 1000 bytes.
        EXPECT_LT(run.output.size(), 1000u) << "a short message, whatever the value: " << run.output.substr(0, 2000);
        EXPECT_LT(seconds, 5.0) << "refused before the work, not after it";
    }
}

TEST(LevelDesc, QnlevelNeverWritesOutsideItsFolderNorLosesTheOldPak)
{
    const std::string folder = TestFolder_Make();
    const std::string block = "[[block]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\n";
    // The scenes are aimed at places the checks below look at. From data/inner, two steps up lead
    // to escaped.qns in the test folder itself, and the absolute path leads to /tmp. The last
    // texture reaches the parser as a\\b, which TOML reads as a\b: a backslash counts as a folder
    // separator just as a slash does.
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pExpected;
    } cases[] = {
        {"a scene above the data folder", "scene = '..\\..\\escaped.qns'\n[world]\nname = \"T\"\n" + block,
         "bad.toml:1:9: 'scene' must lie below the data folder"},
        {"a scene with an absolute path", "scene = '\\tmp\\escaped.qns'\n[world]\nname = \"T\"\n" + block,
         "bad.toml:1:9: 'scene' must lie below the data folder"},
        {"a texture above the textures' folder", kWorld + block + "texture = \"../../escaped\"\n",
         "bad.toml:7:11: 'texture' \"../../escaped\" names a file of the textures' folder"},
        {"a texture in another folder", kWorld + block + "texture = \"a\\\\b\"\n", "'texture' \"a\\b\" names a file"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        ASSERT_TRUE(TestFolder_Write(folder + "bad.toml", c.text));
        PlimRun run = RunQnlevel(folder, "bad.toml --folder data/inner");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.pExpected), std::string::npos) << run.output;
        // Not even the output folder may have been made, which shows that the refusal comes before
        // any preparation for writing.
        EXPECT_FALSE(std::filesystem::exists(folder + "data")) << "nothing is written";
        EXPECT_FALSE(std::filesystem::exists(folder + "escaped.qns"));
        EXPECT_FALSE(std::filesystem::exists("/tmp/escaped.qns"));
    }

    // No link inside the data folder is written through: the level is refused before any file is.
    ASSERT_TRUE(TestFolder_Write(folder + "good.toml", kWorld + block));
    // data has no separator at its end and outside has one; the link makers below rely on this
    // when they add "/levels" to the one and "mine.qns" to the other.
    const std::string data = folder + "data", outside = folder + "outside/";
    struct Link
    {
        const char *pWhy;
        void (*pMake)(const std::string &data, const std::string &outside);
    } links[] = {
        {"the levels folder", [](const std::string &d, const std::string &o) {
             // Here a folder on the way to the scene is the link. Followed, it would put
             // levels\t\t.qns at t/t.qns in the outside folder.
             std::filesystem::create_directory_symlink(o, d + "/levels");
         }},
        {"the scene's file", [](const std::string &d, const std::string &o) {
             // The folders are real here and the last step alone is a link, so a check of the
             // folders would not be enough. They must exist before the link can be made in them.
             std::filesystem::create_directories(d + "/levels/t");
             std::filesystem::create_symlink(o + "mine.qns", d + "/levels/t/t.qns");
         }},
    };
    for (const Link &link : links)
    {
        SCOPED_TRACE(link.pWhy);
        // Both folders are cleared and built again for each case, since the link of the case
        // before would still be in place. remove_all deletes a symbolic link itself and does not
        // go into what it points to.
        std::filesystem::remove_all(data);
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(data);
        ASSERT_TRUE(TestFolder_Write(outside + "mine.qns", "mine"));
        link.pMake(data, outside);
        PlimRun run = RunQnlevel(folder, "good.toml --folder data");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("' is a symbolic link"), std::string::npos) << run.output;
        // A default-made iterator marks the end, so the distance is the number of entries. It must
        // be 1, for mine.qns; a new folder such as t would make it 2. The check after it covers
        // the other way to do harm, overwriting mine.qns in place.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1)
            << "nothing written through the link";
        EXPECT_EQ(TestFolder_Read(outside + "mine.qns"), "mine");
    }

    // A pak whose write fails part-way (a file size limit, as a full disk) leaves the old pak whole.
    ASSERT_TRUE(TestFolder_Write(folder + "level.pak", "the old pak"));
    // The double quote opened in the prefix is closed at the end of the arguments, so sh runs the
    // whole as one command. ulimit -f 1 allows files of one block. Going over it raises SIGXFSZ,
    // which would kill the program before it could report or tidy up; ignored by the trap, a
    // setting that survives exec, the write returns an error instead.
    PlimRun run = RunQnlevel(folder, "good.toml --pak level.pak\"", "sh -c \"trap '' XFSZ; ulimit -f 1; exec");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("cannot be written"), std::string::npos) << run.output;
    EXPECT_EQ(TestFolder_Read(folder + "level.pak"), "the old pak");
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << "no half-written pak is left: " << entry.path();
}

TEST(LevelDesc, ANameRefusedForWhatItHoldsShowsItOnOneLine)
{
    // A newline inside a name, written as \x0A: shown, and the message stays one line.
    std::string messages = Messages(kWorld + "[[mesh]]\nname = \"a\\nb\"\n  [[mesh.part]]\n  min = [0, 0, 0]\n"
                                             "  max = [1, 1, 1]\n");
    // The C++ text holds a backslash and an n, which TOML turns into a real newline within the
    // name. The whole text is compared here, not a fragment, so a second message or a raw line
    // break would fail the test.
    EXPECT_EQ(messages, "bad.toml:5:8: 'name' \"a\\x0Ab\" may hold only printable ASCII characters\n");
}

namespace
{
// Two gates and a trial through them, for the cases below to spoil one thing each.
const std::string kGates = "[[checkpoint]]\nname = \"Start\"\nat = [0, 0, 0]\n"
                           "[[checkpoint]]\nname = \"Finish\"\nat = [0, 0, 20]\nwidth = 8\nheight = 3\nfacing = 90\n";

std::string Trial(const std::string &checkpoints, const std::string &medals, const std::string &more = "")
{
    return "[[trial]]\nname = \"Dash\"\ncheckpoints = " + checkpoints + "\n" + medals + more;
}

// The times rise from gold to bronze, as a trial requires; cases that need a bad or missing medal
// write their own lines instead.
const std::string kMedals = "gold = 20.0\nsilver = 25.0\nbronze = 30.0\n";
} // namespace

TEST(LevelDesc, CheckpointsAndTrialsAreReadWithTheirDefaults)
{
    LevelDesc desc;
    LevelDiag diag;
    // Only the parser is called, so the test is about what is read from the text and needs no
    // ground under the gates.
    ASSERT_TRUE(LevelDesc_Parse(kWorld + kGates + Trial("[\"Start\", \"Finish\"]", kMedals, "route = [[0, 0, 10], [1, 0, 25]]\n"),
                                "good.toml", &desc, &diag))
        << LevelDiag_Text(diag);
    ASSERT_EQ(desc.checkpoints.size(), 2u);
    // "Start" gives nothing but a name and a place, so 6 wide, 4 high and facing 0 are the
    // parser's defaults. "Finish" sets all three itself, which shows that given values replace
    // them.
    EXPECT_EQ(desc.checkpoints[0].width, 6.0);
    EXPECT_EQ(desc.checkpoints[0].height, 4.0);
    EXPECT_EQ(desc.checkpoints[0].facing, 0.0);
    EXPECT_EQ(desc.checkpoints[1].width, 8.0);
    EXPECT_EQ(desc.checkpoints[1].facing, 90.0);
    ASSERT_EQ(desc.trials.size(), 1u);
    EXPECT_EQ(desc.trials[0].checkpoints, (std::vector<std::string>{"Start", "Finish"}));
    // The middle of three different times, so medals stored in the wrong order would show up here.
    EXPECT_EQ(desc.trials[0].medalTimes[TrialMedal_Silver], 25.0);
    EXPECT_EQ(desc.trials[0].route.size(), 2u);
}

TEST(LevelDesc, TrialMistakesAreReportedAtTheirPlace)
{
    // In the checkpoints line the array opens at column 15, the second name is at 25 and a third
    // after "Finish" at 35, so the message points at the entry and not at the line alone. "DASH"
    // against "Dash" shows that trial names are compared without regard to case.
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pExpected;
    } cases[] = {
        {"a trial through one gate", Trial("[\"Start\"]", kMedals), "bad.toml:15:15: a trial runs through 2 to 32 checkpoints"},
        {"a gate that is not the level's", Trial("[\"Start\", \"Fountain\"]", kMedals),
         "bad.toml:15:25: trial \"Dash\" names no checkpoint \"Fountain\""},
        {"a gate twice in a row", Trial("[\"Start\", \"Finish\", \"Finish\"]", kMedals),
         "bad.toml:15:35: checkpoint \"Finish\" follows itself"},
        {"medals out of order", Trial("[\"Start\", \"Finish\"]", "gold = 20.0\nsilver = 19.0\nbronze = 30.0\n"),
         "bad.toml:17:10: the medal times must rise: gold < silver < bronze"},
        {"a medal missing", Trial("[\"Start\", \"Finish\"]", "gold = 20.0\nsilver = 25.0\n"), "[[trial]] needs 'bronze'"},
        {"a name that would not make a file name", "[[trial]]\nname = \"Old Town\"\n", "bad.toml:14:8: 'name' \"Old Town\" may hold only letters"},
        {"a name longer than 15", "[[checkpoint]]\nname = \"SixteenLettersXY\"\nat = [0, 0, 0]\n", "its field holds at most 15"},
        {"two trials of one name in another case",
         Trial("[\"Start\", \"Finish\"]", kMedals) + "[[trial]]\nname = \"DASH\"\ncheckpoints = [\"Finish\", \"Start\"]\n" + kMedals,
         "bad.toml:19:1: two trials are named \"DASH\""},
        {"a route knot outside the level", Trial("[\"Start\", \"Finish\"]", kMedals, "route = [[0, 0, 500]]\n"),
         "knot 0 lies outside the level's +/-200 units"},
        {"an unknown key", Trial("[\"Start\", \"Finish\"]", kMedals, "platinum = 10\n"), "unknown key 'platinum' in [[trial]]"},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(kWorld + kGates + c.text);
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages;
    }
}

TEST(LevelDesc, GatesMustStandClearOnTheGroundAndRoutesPassThem)
{
    // The floor reaches 30 units from the centre on each side and the kiosk fills x and z from 10
    // to 14 up to a height of 3. So (12, 1, 12) is inside the kiosk, (50, 0, 0) is past the
    // floor's edge and (0, -2, 20) is under it.
    const std::string ground = kWorld + "[[floor]]\nmin = [-30, -30]\nmax = [30, 30]\n"
                                        "[[block]]\nname = \"Kiosk\"\nmin = [10, 0, 10]\nmax = [14, 3, 14]\n";
    // second is pasted in after "at = ", so it may bring further lines with it: "[0, 0,
    // 20]\nfacing = 180" also turns the second gate round.
    auto gates = [](const std::string &second) {
        return "[[checkpoint]]\nname = \"Start\"\nat = [0, 0, 0]\n[[checkpoint]]\nname = \"Next\"\nat = " + second + "\n";
    };
    // The route cases turn on a gate at z = 20. A knot at z = 15 ends before it; one at z = 25
    // lies beyond it but does not count when the gate faces 180. Gates are numbered from 1 in the
    // message, so "Next" is gate 2.
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pExpected;
    } cases[] = {
        {"a gate inside a block", gates("[12, 1, 12]") + Trial("[\"Start\", \"Next\"]", kMedals),
         "checkpoint \"Next\" at (12, 1, 12) stands inside a solid or below the ground"},
        {"a gate below the ground", gates("[0, -2, 20]") + Trial("[\"Start\", \"Next\"]", kMedals),
         "stands inside a solid or below the ground"},
        {"a gate beyond the floor", gates("[50, 0, 0]") + Trial("[\"Start\", \"Next\"]", kMedals),
         "checkpoint \"Next\" at (50, 0, 0) has no ground below it"},
        {"a route that stops short of a gate", gates("[0, 0, 20]") + Trial("[\"Start\", \"Next\"]", kMedals, "route = [[0, 0, 15]]\n"),
         "the route of trial \"Dash\" does not pass checkpoint \"Next\" (gate 2)"},
        {"a route that passes a gate backwards",
         gates("[0, 0, 20]\nfacing = 180") + Trial("[\"Start\", \"Next\"]", kMedals, "route = [[0, 0, 25]]\n"),
         "does not pass checkpoint \"Next\""},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(ground + c.text);
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages;
    }
    // The same gate with its default facing of 0 accepts a route to z = 25, and the knot's x of 1
    // shows that the route need not run through the gate's exact middle. Empty messages also prove
    // that the ground and kiosk shared by the cases above raise no complaint themselves.
    EXPECT_EQ(Messages(ground + gates("[0, 0, 20]") + Trial("[\"Start\", \"Next\"]", kMedals, "route = [[1, 0, 25]]\n")), "")
        << "a sound trial builds";
}
