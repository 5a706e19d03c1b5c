// Errors in level descriptions: each is a message naming the file and the place, and qnlevel
// stops with a non-zero status. Limits of the engine's pools are checked before anything is written.
#include "tests/testfolder.h"
#include "tools/leveldesc.h"
#include "tools/levelbuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace
{
const std::string kWorld = "scene = 'levels\\t\\t.qns'\n[world]\nname = \"T\"\n";

// Reads and builds a description; the messages, empty when it built.
std::string Messages(const std::string &text)
{
    LevelDesc desc;
    LevelDiag diag;
    LevelBuildResult result;
    if (LevelDesc_Parse(text, "bad.toml", &desc, &diag))
        LevelBuilder_Build(desc, LevelBuildOptions(), &result, &diag);
    return LevelDiag_Text(diag);
}

std::string Repeat(int count, const std::string &(*pMake)(int))
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += pMake(i);
    return text;
}
} // namespace

TEST(LevelDesc, MistakesAreReportedAtTheirPlace)
{
    struct Case
    {
        const char *pWhy;
        std::string text;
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
         "bad.toml:4:1: the shape reaches (210, 4, 4), outside the level's +/-200 units"},
        {"too many particles for an emitter", std::string(kWorld) + "[[emitter]]\nat = [0, 5, 0]\ntexture = \"smoke\"\n"
                                                                    "particles = 129\n",
         "bad.toml:7:13: an emitter holds 1 to 128 particles"},
        {"an empty random range", std::string(kWorld) + "[[emitter]]\nat = [0, 5, 0]\ntexture = \"smoke\"\nspeed = [1, 2]\n",
         "bad.toml:7:9: 'speed': every maximum must be at least its minimum"},
        {"a missing texture", std::string(kWorld) + "[[block]]\nmin = [0, 0, 0]\nmax = [4, 4, 4]\ntexture = \"nosuch\"\n",
         "bad.toml:7:11: texture \"nosuch\" not found: no nosuch.png in"},
        {"an unknown actor class", std::string(kWorld) + "[[actor]]\nclass = \"Tank\"\nname = \"A\"\nat = [0, 0, 0]\n",
         "bad.toml:5:9: unknown actor class \"Tank\""},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(c.text);
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages;
    }
}

TEST(LevelDesc, CountsBeyondTheEnginesPoolsAreRefused)
{
    static std::string s_part;
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pExpected;
    } cases[] = {
        {"1,025 hot spots",
         kWorld + Repeat(1025, [](int i) -> const std::string & {
             return s_part = "[[hotspot]]\nname = \"H" + std::to_string(i) + "\"\ncorner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n";
         }),
         "1025 hot spots; the game holds at most 1024"},
        {"253 actors, with room kept for four runners",
         kWorld + Repeat(253, [](int i) -> const std::string & {
             return s_part = "[[trickmul]]\nat = [" + std::to_string(i % 100) + ", 1, 0]\n";
         }),
         "253 actors; the engine holds 256 and keeps 4 for the runners"},
        {"257 meshes",
         kWorld + Repeat(257, [](int i) -> const std::string & {
             return s_part = "[[mesh]]\nname = \"M" + std::to_string(i) + "\"\n  [[mesh.part]]\n  min = [0, 0, 0]\n"
                                                                          "  max = [1, 1, 1]\n";
         }),
         "the level needs 257 meshes"},
        {"more than 65,536 vertices in a geometry",
         kWorld + "[[mesh]]\nname = \"Big\"\n" + Repeat(171, [](int i) -> const std::string & {
             return s_part = "  [[mesh.part]]\n  shape = \"prism\"\n  centre = [" + std::to_string(i % 50) +
                             ", 0, 0]\n  radius = 1\n  height = 1\n  sides = 64\n";
         }),
         "bad.toml:4:1: mesh \"Big\" has 65664 vertices; a geometry holds at most 65536"},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(c.text);
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages.substr(0, 2000);
    }
    EXPECT_EQ(Messages(kWorld + std::string("[[hotspot]]\nname = \"H\"\ncorner_a = [0, 0, 0]\ncorner_b = [1, 1, 1]\n")), "")
        << "one hot spot builds";
}

TEST(LevelDesc, QnlevelExitsWithTheMessagesOnAnError)
{
    std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "bad.toml", std::string(kWorld) + "[[block]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\ncolor = 1\n"));
    ASSERT_TRUE(TestFolder_Write(folder + "good.toml", std::string(kWorld) + "[[block]]\nmin = [0, 0, 0]\nmax = [1, 1, 1]\n"));
    struct Case
    {
        const char *pFile;
        int status;
        const char *pExpected;
    } cases[] = {{"bad.toml", 1, "bad.toml:7:1: unknown key 'color' in [[block]]"}, {"good.toml", 0, "levels\\t\\t.qns with"}};
    for (const Case &c : cases)
    {
        std::string command = std::string(PLIM_BIN_DIR "/qnlevel ") + folder + c.pFile + " --pak " + folder + "out.pak 2>&1";
        std::string output;
        FILE *pPipe = popen(command.c_str(), "r");
        ASSERT_NE(pPipe, nullptr);
        char buffer[4096];
        size_t length;
        while ((length = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
            output.append(buffer, length);
        int status = pclose(pPipe);
        EXPECT_EQ(WEXITSTATUS(status), c.status) << output;
        EXPECT_NE(output.find(c.pExpected), std::string::npos) << output;
    }
}
