// Character descriptions and qnchar: mistakes are reported at their place, the skeleton must split
// into the runner's two animation layers, the tool writes everything or nothing, and its contact
// sheet shows the body in every cell.
#include "tests/plimrun.h"
#include "tests/testfolder.h"
#include "tools/qncharbuild.h"
#include "tools/qnchardesc.h"
#include "tools/qncharpreview.h"
#include "tools/texconvert.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
// The least skeleton a runner can have: the root, the legs' root and the upper body.
const std::string kCharacter = "name = \"Tester\"\n"
                               "files = \"tester\"\n"
                               "animations = \"set.toml\"\n"
                               "ambient = 1.0\n"
                               "[[bone]]\n"
                               "name = \"pelvis\"\n"
                               "at = [0, 1, 0]\n"
                               "  [[bone.part]]\n"
                               "  shape = \"box\"\n"
                               "  min = [-0.2, 0, -0.1]\n"
                               "  max = [0.2, 1.8, 0.1]\n"
                               "  colour = [0, 255, 0]\n"
                               "[[bone]]\n"
                               "name = \"legs\"\n"
                               "parent = \"pelvis\"\n"
                               "at = [0, 1, 0]\n"
                               "[[bone]]\n"
                               "name = \"spine\"\n"
                               "parent = \"pelvis\"\n"
                               "at = [0, 1.1, 0]\n";

// A palette for it, and a colouring that gives one of its colours again.
const std::string kPalette = "[colours]\nbody = [0, 255, 0]\n";
const std::string kColouring = "[[colouring]]\nname = \"Other\"\ncolours = { body = [1, 2, 3] }\n";

// An animation set for it: every slot one standing key, except the one left out.
std::string Set(const std::string &bones = "[\"pelvis\", \"legs\", \"spine\"]", int leftOut = -1)
{
    std::string text = "bones = " + bones + "\n";
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        if (slot == leftOut)
            continue;
        std::string file = CharDesc_SlotName(slot);
        for (char &c : file)
            c = (char)std::tolower((unsigned char)c);
        text += std::string("[[animation]]\nslot = \"") + CharDesc_SlotName(slot) + "\"\nfile = \"" + file +
                "\"\nlength = 100\n  [[animation.key]]\n  t = 0\n  ground = 0\n";
    }
    return text;
}

std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Reads both descriptions and builds; the messages, empty when it built.
std::string Messages(const std::string &character, const std::string &set)
{
    CharDesc desc;
    CharAnimSet animSet;
    CharDiag diag;
    CharBuildResult result;
    if (CharDesc_ParseCharacter(character, "bad.toml", &desc, &diag) &&
        CharDesc_ParseAnimSet(set, "set.toml", &animSet, &diag))
        CharBuild_Build(desc, animSet, &result, &diag);
    return CharDiag_Text(diag);
}

size_t CountFiles(const std::string &folder)
{
    size_t count = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        count += it->is_regular_file() ? 1 : 0;
    return count;
}
} // namespace

TEST(CharacterDesc, MistakesAreReportedAtTheirPlace)
{
    const std::string set = Set();
    struct Case
    {
        const char *pWhy;
        std::string character, set;
        const char *pExpected;
    } cases[] = {
        {"TOML syntax", kCharacter, "bones = [\"pelvis\",\n[[animation]]\n", "set.toml:2:"},
        {"a misspelt key, at the key", kCharacter, Replace(set, "length = 100", "lenght = 100"),
         "set.toml:5:1: unknown key 'lenght' in [[animation]]"},
        {"a slot the runner does not have", kCharacter, Replace(set, "slot = \"Idle\"", "slot = \"Walk\""),
         "set.toml:3:8: unknown slot \"Walk\""},
        {"a slot left out", kCharacter, Set("[\"pelvis\", \"legs\", \"spine\"]", 16),
         "set.toml: the set has no animation for Vault"},
        {"keys out of time order", kCharacter, Replace(set, "  ground = 0\n", "  ground = 0\n  [[animation.key]]\n  t = 0\n"),
         "set.toml:9:3: keys must follow in time: t 0 is not after 0"},
        {"a key past the end", kCharacter, Replace(set, "  t = 0\n", "  t = 150\n"), "set.toml:6:3: t 150 is past the end"},
        {"a misspelt bone in a key", kCharacter, Replace(set, "  ground = 0\n", "  ground = 0\n  pelvs = 10\n"),
         "set.toml:9:3: unknown key 'pelvs' in [[animation.key]]"},
        {"a grip without hands", kCharacter, Replace(set, "  ground = 0\n", "  grip = [0, 2, 0]\n"),
         "set.toml:6:3: 'grip' needs the set's 'hands'"},
        {"a name that would split its cell", Replace(kCharacter, "\"Tester\"", "\"Test, er\""), set,
         "bad.toml:1:8: 'name' \"Test, er\" may hold only printable ASCII characters, no commas or quotes"},
        {"a text longer than its field", Replace(kCharacter, "ambient", "info1 = \"" + std::string(32, 'i') + "\"\nambient"),
         set, "bad.toml:4:9: 'info1' \"iiii"},
        {"a colour not in the palette", Replace(kCharacter, "colour = [0, 255, 0]", "colour = \"teal\""), set,
         "bad.toml:12:12: colour \"teal\" is not in [colours]"},
        {"a limb with nothing to reach",
         kCharacter + "  [[bone.part]]\n  shape = \"limb\"\n  width = 0.1\n  depth = 0.1\n  colour = [1, 2, 3]\n", set,
         "bad.toml:21:3: a limb of bone \"spine\" needs 'to'"},
        {"bones named otherwise than the set's", Replace(kCharacter, "\"spine\"", "\"torso\""), set,
         "bad.toml:17:1: bone 2 is \"torso\"; the animation set \"set.toml\" has \"spine\" there"},
        {"a set of more bones", kCharacter, Set("[\"pelvis\", \"legs\", \"spine\", \"head\"]"),
         "bad.toml: the character has 3 bones; the animation set \"set.toml\" animates 4"},
        {"Idle's first key off the ground", kCharacter, Replace(set, "  ground = 0\n", "  root = [0, 0, 0]\n"),
         "set.toml:6:3: Idle's first key must be at t 0 with ground = 0"},
        {"file names too long for the table", Replace(kCharacter, "\"tester\"", "\"a_long_file_prefix\""), set,
         "bad.toml:2:9: file name \"a_long_file_prefix_horzwallrun.qns\" of HorzWallRun is 34 characters long"},
        {"a colouring of a colour not in the palette",
         kCharacter + "[[colouring]]\nname = \"Other\"\ncolours = { teal = [1, 2, 3] }\n", set,
         "bad.toml:23:20: colour \"teal\" is not in [colours]"},
        {"a colouring that changes nothing", kCharacter + "[[colouring]]\nname = \"Other\"\ncolours = {}\n", set,
         "bad.toml:23:11: a colouring's 'colours' must be a table of names of [colours] and [red, green, blue]"},
        {"more colourings than the other runners of a race",
         kCharacter + kPalette + Replace(kColouring, "Other", "A") + Replace(kColouring, "Other", "B") +
             Replace(kColouring, "Other", "C") + Replace(kColouring, "Other", "D"),
         set, "bad.toml:32:1: a character has at most 3 colourings, one for each other runner of a race"},
        {"two colourings of one name", kCharacter + kPalette + kColouring + kColouring, set,
         "bad.toml:26:1: two colourings are named \"Other\""},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(c.character, c.set);
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages;
    }
    EXPECT_EQ(Messages(kCharacter, set), "") << "the unchanged descriptions build";
}

// A colouring is the same body in its own skin file, named after the character's with its number,
// each face of a part whose palette colour it gives again in its colour (here unshaded: the
// ambient is 1), and the row of the table names its file and its name after the animations.
TEST(CharacterColouring, IsTheSameBodyInItsOwnColoursAndEndsTheRow)
{
    CharDesc desc;
    CharAnimSet set;
    CharDiag diag;
    CharBuildResult result;
    const std::string character = Replace(kCharacter, "colour = [0, 255, 0]", "colour = \"body\"") + kPalette + kColouring;
    ASSERT_TRUE(CharDesc_ParseCharacter(character, "tester.toml", &desc, &diag) &&
                CharDesc_ParseAnimSet(Set(), "set.toml", &set, &diag) && CharBuild_Build(desc, set, &result, &diag))
        << CharDiag_Text(diag);
    auto count = [](const std::vector<uint8_t> &data, const std::vector<uint8_t> &colour) {
        size_t n = 0;
        for (size_t i = 0; i + colour.size() <= data.size(); i += 4)
            n += std::equal(colour.begin(), colour.end(), data.begin() + (long)i);
        return n;
    };
    const CharFile *pOwn = nullptr, *pOther = nullptr;
    for (const CharFile &file : result.files)
    {
        pOwn = file.name == "characters\\tester.qns" ? &file : pOwn;
        pOther = file.name == "characters\\tester_c1.qns" ? &file : pOther;
    }
    ASSERT_NE(pOwn, nullptr);
    ASSERT_NE(pOther, nullptr);
    // The box's six faces of four corners.
    EXPECT_EQ(count(pOwn->data, {0, 255, 0, 255}), 24u);
    EXPECT_EQ(count(pOther->data, {0, 255, 0, 255}), 0u);
    EXPECT_EQ(count(pOther->data, {1, 2, 3, 255}), 24u);
    EXPECT_EQ(pOther->data.size(), pOwn->data.size()) << "the same body";
    const std::string end = ",tester_slide.qns,tester_c1.qns,Other";
    EXPECT_EQ(result.csvRow.substr(result.csvRow.size() - end.size()), end);
}

TEST(CharacterSkeleton, OnlyASkeletonSplitIntoTheTwoLayersBuilds)
{
    // Bones pelvis, legs, spine, thigh: each case gives the parents of bones 0 to 3.
    struct Case
    {
        const char *pWhy;
        const char *pParents[4];
        const char *pExpected;  // "" when it builds
    } cases[] = {
        {"the runner's rule: the thigh below the legs' root", {"", "pelvis", "pelvis", "legs"}, ""},
        {"a leg hanging from bone 0 after bone 2 would move with the upper body", {"", "pelvis", "pelvis", "pelvis"},
         "bad.toml:4:1: bone 0 \"pelvis\" must have exactly two children, bone 1 (the legs hang under it) and bone 2 "
         "(the upper body); it has \"legs\", \"spine\", \"thigh\""},
        {"the upper body below the legs", {"", "pelvis", "legs", "legs"}, "must have exactly two children"},
        {"bone 0 with a parent", {"spine", "pelvis", "pelvis", "legs"},
         "bone 0 is the root and carries the root motion: it has no parent"},
        {"a parent that comes after its child", {"", "pelvis", "thigh", "legs"},
         "'parent' must name a bone before this one; \"thigh\" is not"},
        {"a second root", {"", "pelvis", "pelvis", ""}, "bone \"thigh\" needs a 'parent' (only bone 0 is a root)"},
    };
    const char *pNames[4] = {"pelvis", "legs", "spine", "thigh"};
    for (const Case &c : cases)
    {
        std::string character = "name = \"Tester\"\nfiles = \"tester\"\nanimations = \"set.toml\"\n";
        for (int i = 0; i < 4; ++i)
        {
            character += std::string("[[bone]]\nname = \"") + pNames[i] + "\"\n";
            if (*c.pParents[i])
                character += std::string("parent = \"") + c.pParents[i] + "\"\n";
            character += "at = [0, " + std::to_string(1.0 - 0.2 * i) + ", 0]\n  [[bone.part]]\n  shape = \"ball\"\n"
                         "  centre = [0, 1, 0]\n  colour = [9, 9, 9]\n";
        }
        std::string messages = Messages(character, Set("[\"pelvis\", \"legs\", \"spine\", \"thigh\"]"));
        if (*c.pExpected)
            EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages;
        else
            EXPECT_EQ(messages, "") << c.pWhy;
    }
}

TEST(Qnchar, WritesNothingOnAnErrorAndEverythingWithItsSheetOnSuccess)
{
    std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "set.toml", Set()));
    ASSERT_TRUE(TestFolder_Write(folder + "good.toml", kCharacter));
    // Right until the builder checks the skeleton against the set.
    ASSERT_TRUE(TestFolder_Write(folder + "bad.toml", Replace(kCharacter, "\"spine\"", "\"torso\"")));
    const char *pEnvironment = "ASAN_OPTIONS=detect_leaks=0";
    const char *pQnchar = PLIM_BIN_DIR "/qnchar";
    const std::string out = folder + "out";

    PlimRun run = RunProgram(pEnvironment, pQnchar, folder + "bad.toml --folder " + out + " --preview " + folder + "bad.png");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("bad.toml:17:1: bone 2 is \"torso\""), std::string::npos) << run.output;
    EXPECT_EQ(CountFiles(out), 0u) << "nothing written, not even a temporary file";
    EXPECT_FALSE(std::filesystem::exists(folder + "bad.png"));

    run = RunProgram(pEnvironment, pQnchar, folder + "good.toml --folder " + out + " --preview " + folder + "sheet.png");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(CountFiles(out + "/characters"), 1u + CHAR_NUMBER_OF_SLOTS) << "the skin and every animation";
    EXPECT_TRUE(std::filesystem::exists(out + "/characters/tester.qns"));
    EXPECT_TRUE(std::filesystem::exists(out + "/characters/tester_horzwallrunmirrored.qns"));

    // The body is pure green (no shading): every cell of every slot must show some of it.
    TexImage sheet;
    std::string error;
    ASSERT_TRUE(TexConvert_LoadPNG((folder + "sheet.png").c_str(), &sheet, &error)) << error;
    const int cell = CHARPREVIEW_CELL_SIZE;
    EXPECT_EQ(sheet.width, CHARPREVIEW_BLOCKS * CHARPREVIEW_TIMES * cell + (CHARPREVIEW_BLOCKS - 1) * CHARPREVIEW_GAP);
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        for (int time = 0; time < CHARPREVIEW_TIMES; ++time)
        {
            int x0 = (slot % CHARPREVIEW_BLOCKS) * (CHARPREVIEW_TIMES * cell + CHARPREVIEW_GAP) + time * cell;
            int y0 = CHARPREVIEW_HEADER + (slot / CHARPREVIEW_BLOCKS) * cell;
            int green = 0;
            for (int y = y0; y < y0 + cell && y < sheet.height; ++y)
            {
                for (int x = x0; x < x0 + cell; ++x)
                {
                    const uint8_t *p = &sheet.rgba[((size_t)y * sheet.width + x) * 4];
                    green += p[0] < 40 && p[1] > 215 && p[2] < 40;
                }
            }
            EXPECT_GT(green, 300) << CharDesc_SlotName(slot) << ", cell " << time;
        }
    }

    // A failed build leaves what an earlier one wrote.
    run = RunProgram(pEnvironment, pQnchar, folder + "bad.toml --folder " + out);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(CountFiles(out + "/characters"), 1u + CHAR_NUMBER_OF_SLOTS);
}

TEST(Qnchar, RefusesWhatIsNotARegularFileInsteadOfWaitingOnIt)
{
    std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "fifoset.toml", Replace(kCharacter, "\"set.toml\"", "\"fifo.toml\"")));
    // A FIFO nobody writes to: reading it would wait for ever.
    ASSERT_EQ(mkfifo((folder + "fifo.toml").c_str(), 0600), 0);
    struct Case
    {
        const char *pFile;
        const char *pExpected;
    } cases[] = {{"missing.toml", "missing.toml: cannot be opened: missing"},
                 {"fifo.toml", "fifo.toml: cannot be opened: not a regular file"},
                 {"fifoset.toml", "fifoset.toml:3:14: the animation set"},
                 {"fifoset.toml", "fifo.toml\" cannot be opened: not a regular file"}};
    for (const Case &c : cases)
    {
        PlimRun run = RunProgram("ASAN_OPTIONS=detect_leaks=0 timeout 60", PLIM_BIN_DIR "/qnchar", folder + c.pFile);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.pExpected), std::string::npos) << run.output;
    }
}
