// Character descriptions and qnchar: mistakes are reported at their place, the skeleton must split
// into the runner's two animation layers, the tool writes everything or nothing, and its contact
// sheet shows the body in every cell.
#include "tests/plimrun.h"
#include "tests/testfolder.h"
#include "tools/qncharbuild.h"
#include "tools/qnchardesc.h"
#include "tools/qncharpreview.h"
#include "tools/texconvert.h"

#include "qnengine/qnsceneformat.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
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
// Works only behind kPalette, since "body" is looked up among the [colours]. Each copy takes three
// lines, on which the places expected in the tests below depend.
const std::string kColouring = "[[colouring]]\nname = \"Other\"\ncolours = { body = [1, 2, 3] }\n";

// An animation set for it: every slot one standing key, except the one left out.
std::string Set(const std::string &bones = "[\"pelvis\", \"legs\", \"spine\"]", int leftOut = -1)
{
    std::string text = "bones = " + bones + "\n";
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        // Slots count from 0, so the default of -1 matches none and the set is complete.
        if (slot == leftOut)
            continue;
        std::string file = CharDesc_SlotName(slot);
        // The file part is the slot's name in small letters, which the builder puts behind the
        // character's prefix: HorzWallRun becomes tester_horzwallrun.qns.
        for (char &c : file)
            c = (char)std::tolower((unsigned char)c);
        text += std::string("[[animation]]\nslot = \"") + CharDesc_SlotName(slot) + "\"\nfile = \"" + file +
                "\"\nlength = 100\n  [[animation.key]]\n  t = 0\n  ground = 0\n";
    }
    return text;
}

// Changes the first occurrence only, so in a set it is the first slot, Idle, that gets the
// mistake. If the text to replace is not there the test fails, as the case would otherwise run on
// unchanged input.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// Reads both descriptions and builds; the messages, empty when it built.
std::string Messages(const std::string &character, const std::string &set)
{
    // Each step runs only if the one before it succeeded, so a mistake in the character hides
    // those in the set, and the builder sees only descriptions that parsed. The names bad.toml and
    // set.toml given here are the ones in the messages.
    CharDesc desc;
    CharAnimSet animSet;
    CharDiag diag;
    CharBuildResult result;
    if (CharDesc_ParseCharacter(character, "bad.toml", &desc, &diag) &&
        CharDesc_ParseAnimSet(set, "set.toml", &animSet, &diag))
        CharBuild_Build(desc, animSet, &result, &diag);
    return CharDiag_Text(diag);
}

// One triangle of a built body: its corners relative to its bone's joint, and its colour.
struct BodyTriangle
{
    // The first index is the corner, the second the axis x, y or z, in metres. A height in here is
    // measured from the joint, so it has to have the joint's height added before it compares with
    // a description.
    double p[3][3];
    uint32_t colour;   // red in the lowest byte

    // Half the length of the cross product of the two edges leaving the first corner. Corners
    // (0,0,0), (1,0,0) and (0,1,0) give the product (0,0,1) and so 0.5; the direction in which the
    // corners run makes no difference.
    double Area() const
    {
        double u[3], v[3];
        for (int i = 0; i < 3; ++i)
            u[i] = p[1][i] - p[0][i], v[i] = p[2][i] - p[0][i];
        const double c[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
        return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) / 2;
    }
};

// The triangles of the skin geometry in a built skin scene, read from its bytes.
std::vector<BodyTriangle> BodyOf(const std::vector<uint8_t> &scene)
{
    std::vector<BodyTriangle> triangles;
    // Goes from chunk to chunk as long as a whole header still fits. A chunk's size includes its
    // header, so adding it leads straight to the next one.
    for (size_t at = 0; at + sizeof(sceneFileChunkHeader) <= scene.size();)
    {
        sceneFileChunkHeader chunk;
        // The headers and vertices are copied out and not read through a cast pointer, because an
        // offset into the bytes need not be aligned for the struct.
        std::memcpy(&chunk, &scene[at], sizeof(chunk));
        if (chunk.type == SceneFileChunk_SkinGeom)
        {
            size_t body = at + sizeof(chunk);
            sceneFileSkinGeomHeader header;
            std::memcpy(&header, &scene[body], sizeof(header));
            // The arrays lie one behind the other without gaps: vertices, then colours of 4 bytes,
            // then texture coordinates of 8 bytes, then the primitive groups. A change to the
            // format's order or sizes has to be followed here.
            const size_t verts = body + sizeof(header), colours = verts + header.numberOfVerts * sizeof(sceneFileSkinVertex);
            size_t group = colours + header.numberOfVertColours * 4 + header.numberOfTextureCoords * 8;
            for (uint32_t g = 0; g < header.numberOfPrimGroups; ++g)
            {
                sceneFilePrimGroupHeader groupHeader;
                std::memcpy(&groupHeader, &scene[group], sizeof(groupHeader));
                const size_t indices = group + sizeof(groupHeader);
                // The indices are taken as a plain list, three for each triangle. The condition
                // stops before a last group of fewer than three.
                for (uint32_t i = 0; i + 2 < groupHeader.numberOfVertIndices; i += 3)
                {
                    BodyTriangle triangle;
                    for (int corner = 0; corner < 3; ++corner)
                    {
                        uint16_t index;
                        std::memcpy(&index, &scene[indices + (i + corner) * 2], 2);
                        sceneFileSkinVertex vertex;
                        std::memcpy(&vertex, &scene[verts + index * sizeof(vertex)], sizeof(vertex));
                        // Positions are fixed-point numbers with 16 fraction bits, so a stored
                        // 32768 is 0.5 m. This rounding is one reason why the tests compare with a
                        // tolerance.
                        triangle.p[corner][0] = vertex.pos.x / 65536.0;
                        triangle.p[corner][1] = vertex.pos.y / 65536.0;
                        triangle.p[corner][2] = vertex.pos.z / 65536.0;
                        // The first corner's colour stands for the whole triangle, which holds for
                        // faces of one flat colour. Colours share the vertices' index, so the same
                        // number finds both.
                        if (corner == 0)
                            std::memcpy(&triangle.colour, &scene[colours + index * 4], 4);
                    }
                    triangles.push_back(triangle);
                }
                // A group's indices, of 2 bytes each, are followed by one material header, which
                // is stepped over to reach the next group.
                group = indices + groupHeader.numberOfVertIndices * 2 + sizeof(sceneFileMaterialHeader);
            }
        }
        // A size of zero would keep the loop on the same chunk for ever, so it jumps past the end
        // instead.
        at += chunk.size ? chunk.size : scene.size();
    }
    return triangles;
}

size_t CountFiles(const std::string &folder)
{
    size_t count = 0;
    std::error_code error;
    // A folder that does not exist sets the error and gives the end iterator, so the count is 0.
    // The search goes through subfolders and counts temporary files too, which lets a test tell
    // that nothing at all was written.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, error);
         it != std::filesystem::recursive_directory_iterator(); ++it)
        count += it->is_regular_file() ? 1 : 0;
    return count;
}
} // namespace

TEST(CharacterDesc, MistakesAreReportedAtTheirPlace)
{
    const std::string set = Set();
    // Each case spoils one thing in a pair of descriptions that otherwise build, so the message
    // can only be about that. The last check of the test confirms that the unspoilt pair gives
    // none.
    struct Case
    {
        const char *pWhy;
        // The expected lines are counted from the text: kCharacter has 20 lines and kPalette two,
        // so the colourings, of three lines each, start at 23, 26, 29 and 32. The fourth is the
        // one too many, hence bad.toml:32:1, and the repeated name is reported at 26:1.
        std::string character, set;
        // Only a part of the messages has to match, so a long one may be cut short here, as with
        // the values of 32 or a million characters.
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
        {"a footfall at the animation's end", kCharacter, Replace(set, "length = 100\n", "length = 100\nleft_footfalls = [100]\n"),
         "set.toml:6:19: 'left_footfalls' must hold times from 0 to below the length (100 ms)"},
        {"footfalls that are no list of times", kCharacter, Replace(set, "length = 100\n", "length = 100\nright_footfalls = 3\n"),
         "set.toml:6:19: 'right_footfalls' must be an array of times (ms)"},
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
        {"an empty name", Replace(kCharacter, "\"Tester\"", "\"\""), set, "bad.toml:1:8: 'name' must not be empty"},
        {"a name of a megabyte", Replace(kCharacter, "\"Tester\"", "\"" + std::string(1 << 20, 'T') + "\""), set,
         "bad.toml:1:8: 'name' \"TTTT"},
        {"a joint at 1e300 m", Replace(kCharacter, "at = [0, 1.1, 0]", "at = [0, 1e300, 0]"), set,
         "bad.toml:20:6: 'at' holds 1e+300; each number must be from -10 to 10"},
        {"a part far outside the body", Replace(kCharacter, "min = [-0.2, 0, -0.1]", "min = [-0.2, 0, -1e9]"), set,
         "bad.toml:10:9: 'min' holds -1e+09; each number must be from -10 to 10"},
        {"a limb a thousand metres wide",
         kCharacter + "  [[bone.part]]\n  shape = \"limb\"\n  to = [0, 2, 0]\n  width = 1000\n  depth = 0.1\n"
                      "  colour = [1, 2, 3]\n",
         set, "bad.toml:24:11: 'width' must be at most 10 m"},
        {"a light of 1e300", Replace(kCharacter, "ambient = 1.0", "light = [1e300, 1, 0]\nambient = 1.0"), set,
         "bad.toml:4:9: 'light' holds 1e+300; each number must be from -32767 to 32767"},
        {"a bone turned 1e300 degrees", kCharacter, Replace(set, "  ground = 0\n", "  ground = 0\n  spine = 1e300\n"),
         "set.toml:9:11: bone 'spine' turns at most 3600 degrees either way"},
        {"a key's root far away", kCharacter, Replace(set, "  ground = 0\n", "  root = [0, 0, 1e300]\n"),
         "set.toml:8:10: 'root' holds 1e+300; each number must be from -10 to 10"},
        {"a set of 100,003 bones", kCharacter,
         Set([] {
             std::string bones = "[";
             // Every name is different, b0 to b100002, so the list is wrong in its length alone.
             // The comma goes in front of each name but the first.
             for (int i = 0; i < 100003; ++i)
                 bones += (i ? ", \"b" : "\"b") + std::to_string(i) + "\"";
             return bones + "]";
         }()),
         "set.toml:1:9: 'bones' holds 100003 items; at most 256"},
        {"a mark on a part the bone lacks",
         Replace(kCharacter, "[[bone]]\nname = \"legs\"",
                 "  [[bone.mark]]\n  centre = [0, 1, -0.1]\n  size = 0.1\n  part = 2\n  colour = [1, 2, 3]\n"
                 "[[bone]]\nname = \"legs\""),
         set, "bad.toml:13:3: 'part' 2: bone \"pelvis\" has 1 [[bone.part]] to paint"},
        {"a mark seen from nowhere",
         Replace(kCharacter, "[[bone]]\nname = \"legs\"",
                 "  [[bone.mark]]\n  centre = [0, 1, -0.1]\n  size = 0.1\n  facing = [0, 0, 0]\n  colour = [1, 2, 3]\n"
                 "[[bone]]\nname = \"legs\""),
         set, "bad.toml:16:12: 'facing' must not be [0, 0, 0]"},
        {"a required slot is not optional", kCharacter, Set("[\"pelvis\", \"legs\", \"spine\"]", CHAR_REQUIRED_SLOTS - 1),
         "set.toml: the set has no animation for Slide"},
    };
    for (const Case &c : cases)
    {
        std::string messages = Messages(c.character, c.set);
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages.substr(0, 2000);
        // This matters for the name of a megabyte and the 100,003 bones: the message must cut such
        // values, not repeat them. The output of a failed check above is cut to the same length.
        EXPECT_LT(messages.size(), 2000u) << c.pWhy << ": short messages, whatever the values";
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
    // The box's colour becomes a palette name, since only a colour given by name can be changed by
    // a colouring. The palette must stand before the colouring that refers to it.
    const std::string character = Replace(kCharacter, "colour = [0, 255, 0]", "colour = \"body\"") + kPalette + kColouring;
    ASSERT_TRUE(CharDesc_ParseCharacter(character, "tester.toml", &desc, &diag) &&
                CharDesc_ParseAnimSet(Set(), "set.toml", &set, &diag) && CharBuild_Build(desc, set, &result, &diag))
        << CharDiag_Text(diag);
    // Steps four bytes at a time and compares whole colours: red, green, blue and 255. It looks
    // through the entire file without knowing its layout, so the test uses colours that are not
    // expected to turn up in the other data.
    auto count = [](const std::vector<uint8_t> &data, const std::vector<uint8_t> &colour) {
        size_t n = 0;
        for (size_t i = 0; i + colour.size() <= data.size(); i += 4)
            n += std::equal(colour.begin(), colour.end(), data.begin() + (long)i);
        return n;
    };
    // The pointers lead into result.files, so they must not be used once result is built a second
    // time further down. They stay null if the file is missing, which the two assertions after the
    // loop catch.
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
    // No green may be left over, and the 24 corners found next have to be the same ones in the new
    // colour.
    EXPECT_EQ(count(pOther->data, {0, 255, 0, 255}), 0u);
    EXPECT_EQ(count(pOther->data, {1, 2, 3, 255}), 24u);
    EXPECT_EQ(pOther->data.size(), pOwn->data.size()) << "the same body";
    const std::string end = ",tester_wallpush.qns,tester_c1.qns,Other";
    EXPECT_EQ(result.csvRow.substr(result.csvRow.size() - end.size()), end);
    // After every animation's cell, that of the last move when the set leaves it out too.
    ASSERT_TRUE(CharDesc_ParseAnimSet(Set("[\"pelvis\", \"legs\", \"spine\"]", CHAR_NUMBER_OF_SLOTS - 1), "set.toml",
                                      &set, &diag) &&
                CharBuild_Build(desc, set, &result, &diag))
        << CharDiag_Text(diag);
    // The missing last animation leaves an empty cell between the two commas. Without it the
    // colouring's file would move into that animation's column, and a reader that goes by position
    // would take it for a move.
    const std::string padded = ",tester_runningjump.qns,,tester_c1.qns,Other";
    EXPECT_EQ(result.csvRow.substr(result.csvRow.size() - padded.size()), padded);
}

TEST(CharacterMarks, APaintedMarkColoursTheFacesOfItsPartWithinItsOutlineAndChangesNoShape)
{
    // The tester's body is one green box, x -0.2 to 0.2, y 0 to 1.8, z -0.1 (its front) to 0.1,
    // on bone 0 whose joint is at y 1; a blue box, the bone's second part, stands behind it.
    const std::string legs = "[[bone]]\nname = \"legs\"";
    // The second box is put in right before the legs' header, because in TOML a [[bone.part]]
    // belongs to the last [[bone]] above it, here the pelvis.
    const std::string plain = Replace(kCharacter, legs, "  [[bone.part]]\n  shape = \"box\"\n  min = [-0.1, 1.2, 0.1]\n"
                                                        "  max = [0.1, 1.5, 0.3]\n  colour = [0, 0, 255]\n" + legs);
    // The first mark is a mirrored pair on the front, the second a turned one on the right side,
    // and the third lies on the blue box. The first two name no part and land on the green box.
    const std::string marks =
        "  [[bone.mark]]\n  centre = [0.1, 1.5, -0.1]\n  size = [0.1, 0.06]\n  both = true\n  colour = [255, 0, 0]\n"
        "  [[bone.mark]]\n  centre = [0.2, 0.5, 0]\n  size = [0.1, 0.2]\n  facing = [1, 0, 0]\n  turn = 90\n"
        "  colour = [255, 255, 0]\n"
        "  [[bone.mark]]\n  centre = [0, 1.35, 0.2]\n  size = 0.05\n  part = 2\n  colour = [255, 0, 255]\n";
    const std::string marked = Replace(plain, legs, marks + legs);
    // Returns the triangles of the first file built, which is the skin. If the build fails the
    // list is empty and the messages are shown.
    auto build = [](const std::string &character) {
        CharDesc desc;
        CharAnimSet set;
        CharDiag diag;
        CharBuildResult result;
        EXPECT_TRUE(CharDesc_ParseCharacter(character, "marked.toml", &desc, &diag) &&
                    CharDesc_ParseAnimSet(Set(), "set.toml", &set, &diag) && CharBuild_Build(desc, set, &result, &diag))
            << CharDiag_Text(diag);
        return result.files.empty() ? std::vector<BodyTriangle>() : BodyOf(result.files[0].data);
    };
    ASSERT_FALSE(build(plain).empty()) << "the body without its marks builds";
    const std::vector<BodyTriangle> after = build(marked);

    std::map<uint32_t, double> areas;
    // The starting values lie far outside the body, so the first corner replaces all of them.
    double low[3] = {1e9, 1e9, 1e9}, high[3] = {-1e9, -1e9, -1e9};
    for (const BodyTriangle &t : after)
    {
        areas[t.colour] += t.Area();
        for (const auto &p : t.p)
        {
            for (int i = 0; i < 3; ++i)
                low[i] = std::min(low[i], p[i]), high[i] = std::max(high[i], p[i]);
        }
        // With red in the lowest byte, 0xff0000ff reads alpha 255, blue 0, green 0, red 255.
        // Yellow, being red and green, is 0xff00ffff.
        if (t.colour == 0xff0000ff)   // red: on the front, in one of the two squares
        {
            for (const auto &p : t.p)
            {
                EXPECT_NEAR(p[2], -0.1, 1e-4) << "on the front face only";
                // The pair's centres are at x 0.1 and -0.1 and each is 0.1 wide, so the distance
                // of |x| from 0.1 may be at most half of that, 0.05.
                EXPECT_LE(std::fabs(std::fabs(p[0]) - 0.1), 0.05 + 1e-4);
                // Corners are relative to the joint at y 1, so 1 is added before comparing with
                // the mark's centre at 1.5. Half its height of 0.06 is the 0.03 allowed.
                EXPECT_LE(std::fabs(p[1] + 1 - 1.5), 0.03 + 1e-4);
            }
        }
        if (t.colour == 0xff00ffff)   // yellow: seen from +x, turned a quarter
        {
            for (const auto &p : t.p)
                EXPECT_NEAR(p[0], 0.2, 1e-4) << "on the side it faces, not through to the other";
        }
    }
    EXPECT_NEAR(areas[0xff0000ff], 2 * 0.1 * 0.06, 1e-4) << "a pair, each its whole outline";
    // Turning the outline by 90 degrees swaps its extents but not its area, 0.1 times 0.2.
    EXPECT_NEAR(areas[0xff00ffff], 0.1 * 0.2, 1e-4);
    EXPECT_NEAR(areas[0xffff00ff], 0.05 * 0.05, 1e-4) << "on the part it names, which stands behind the first";
    // The front, side and top faces are 0.72, 0.36 and 0.08 square metres, each there twice, so
    // 2.32 in all. Painting may cut faces into more triangles, but they have to add up to the
    // same. The third mark is left out because it lies on the other box.
    EXPECT_NEAR(areas[0xff00ff00] + areas[0xff0000ff] + areas[0xff00ffff], 2 * (0.4 * 1.8 + 0.4 * 0.2 + 1.8 * 0.2), 1e-4)
        << "the box keeps its surface, part of it painted";
    EXPECT_EQ(areas.size(), 5u) << "green, blue and the three marks";
    EXPECT_NEAR(low[0], -0.2, 1e-4);
    EXPECT_NEAR(high[0], 0.2, 1e-4);
    // The box starts at y 0 and the joint is at y 1, hence -1. The 0.3 of the next line is the
    // back of the blue box, not of the green one.
    EXPECT_NEAR(low[1], -1, 1e-4) << "no new shape: the body reaches as far as before";
    EXPECT_NEAR(high[2], 0.3, 1e-4);
}

TEST(CharacterSlots, TheSlotsOfLaterMovesMayBeLeftOutLeavingTheirCellsEmpty)
{
    CharDesc desc;
    CharAnimSet set;
    CharDiag diag;
    CharBuildResult result;
    // CHAR_REQUIRED_SLOTS, taken as a slot number, is the first slot that may be missing. The one
    // before it, Slide, is the last that may not, as the table of mistakes above checks.
    ASSERT_TRUE(CharDesc_ParseCharacter(kCharacter, "tester.toml", &desc, &diag) &&
                CharDesc_ParseAnimSet(Set("[\"pelvis\", \"legs\", \"spine\"]", CHAR_REQUIRED_SLOTS), "set.toml", &set,
                                      &diag) &&
                CharBuild_Build(desc, set, &result, &diag))
        << CharDiag_Text(diag);
    // One file for the skin and one for each slot but the missing one, so the two differences
    // cancel out and the sum is the number of slots again.
    EXPECT_EQ(result.files.size(), (size_t)CHAR_NUMBER_OF_SLOTS) << "the skin and every animation but the one left out";
    const std::string row = result.csvRow;
    EXPECT_NE(row.find(",tester_slide.qns,,tester_wallpush.qns"), std::string::npos) << "an empty cell in its place: " << row;
    // The 19 is the length of "tester_wallpush.qns". This character has no colourings, so the last
    // animation's cell also ends the row.
    EXPECT_EQ(row.substr(row.size() - 19), "tester_wallpush.qns") << row;
}

TEST(CharacterSkeleton, OnlyASkeletonSplitIntoTheTwoLayersBuilds)
{
    // Bones pelvis, legs, spine, thigh: each case gives the parents of bones 0 to 3.
    struct Case
    {
        const char *pWhy;
        // An empty string writes no parent line at all, which is how a case makes a root.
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
    // The position in this list is the bone's number, and the rules under test go by number: bone
    // 1 must lead the legs and bone 2 the upper body. The set in each case has the same names in
    // the same order, so only the parents can be wrong.
    const char *pNames[4] = {"pelvis", "legs", "spine", "thigh"};
    for (const Case &c : cases)
    {
        std::string character = "name = \"Tester\"\nfiles = \"tester\"\nanimations = \"set.toml\"\n";
        for (int i = 0; i < 4; ++i)
        {
            character += std::string("[[bone]]\nname = \"") + pNames[i] + "\"\n";
            if (*c.pParents[i])
                character += std::string("parent = \"") + c.pParents[i] + "\"\n";
            // The joints step down by 0.2 m from y 1.0 to 0.4. Every bone gets the same ball, so
            // the cases differ in nothing but their parents.
            character += "at = [0, " + std::to_string(1.0 - 0.2 * i) + ", 0]\n  [[bone.part]]\n  shape = \"ball\"\n"
                         "  centre = [0, 1, 0]\n  colour = [9, 9, 9]\n";
        }
        std::string messages = Messages(character, Set("[\"pelvis\", \"legs\", \"spine\", \"thigh\"]"));
        // An empty text is found in any string, so the case that builds has to be compared for
        // equality; a search would pass whatever was reported.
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
    // Set for the program that is run: if it was built with AddressSanitizer, this turns off the
    // leak check at its exit, which could otherwise change the status compared below.
    const char *pEnvironment = "ASAN_OPTIONS=detect_leaks=0";
    const char *pQnchar = PLIM_BIN_DIR "/qnchar";
    const std::string out = folder + "out";

    PlimRun run = RunProgram(pEnvironment, pQnchar, folder + "bad.toml --folder " + out + " --preview " + folder + "bad.png");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("bad.toml:17:1: bone 2 is \"torso\""), std::string::npos) << run.output;
    // The folder out has not been made by the test, and a missing folder also counts as 0 files,
    // so this holds whether or not the tool created it.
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
    // The sheet lays the slots out in blocks side by side, each with one cell for every time. Gaps
    // stand only between blocks, so there is one fewer than there are blocks.
    EXPECT_EQ(sheet.width, CHARPREVIEW_BLOCKS * CHARPREVIEW_TIMES * cell + (CHARPREVIEW_BLOCKS - 1) * CHARPREVIEW_GAP);
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        for (int time = 0; time < CHARPREVIEW_TIMES; ++time)
        {
            // The remainder picks the block in the row and the quotient below picks the row. Slot
            // 0 at time 1 starts one cell from the left, just under the header; slot
            // CHARPREVIEW_BLOCKS starts at the left edge again, one cell lower.
            int x0 = (slot % CHARPREVIEW_BLOCKS) * (CHARPREVIEW_TIMES * cell + CHARPREVIEW_GAP) + time * cell;
            int y0 = CHARPREVIEW_HEADER + (slot / CHARPREVIEW_BLOCKS) * cell;
            int green = 0;
            // Only the sheet's width is checked above, so the height is tested here to keep a
            // sheet that is too short from being read past its end; its cells then fail for want
            // of green.
            for (int y = y0; y < y0 + cell && y < sheet.height; ++y)
            {
                for (int x = x0; x < x0 + cell; ++x)
                {
                    const uint8_t *p = &sheet.rgba[((size_t)y * sheet.width + x) * 4];
                    // Adds 1 for a pixel that is nearly pure green and 0 otherwise. The margins of
                    // 40 let slightly different shades count while a grey or white background does
                    // not.
                    green += p[0] < 40 && p[1] > 215 && p[2] < 40;
                }
            }
            EXPECT_GT(green, 300) << CharDesc_SlotName(slot) << ", cell " << time;
        }
    }

    // A failed build leaves what an earlier one wrote.
    run = RunProgram(pEnvironment, pQnchar, folder + "bad.toml --folder " + out);
    EXPECT_EQ(run.status, 1) << run.output;
    // The count is the same as after the good build, so the failed one has neither removed files
    // nor left new ones behind.
    EXPECT_EQ(CountFiles(out + "/characters"), 1u + CHAR_NUMBER_OF_SLOTS);

    // No link inside the data folder is written through: the build is refused before any file is.
    const std::string linked = folder + "linked", outside = folder + "outside/";
    struct Link
    {
        const char *pWhy;
        // Makes the link inside the fresh data folder. One case links the whole characters folder,
        // the other just the skin's file within a real one, so both the folder on the way and the
        // file itself have to be looked at.
        void (*pMake)(const std::string &linked, const std::string &outside);
    } links[] = {
        {"the characters folder", [](const std::string &l, const std::string &o) {
             std::filesystem::create_directory_symlink(o, l + "/characters");
         }},
        {"the skin's file", [](const std::string &l, const std::string &o) {
             std::filesystem::create_directories(l + "/characters");
             std::filesystem::create_symlink(o + "mine.qns", l + "/characters/tester.qns");
         }},
    };
    for (const Link &link : links)
    {
        SCOPED_TRACE(link.pWhy);
        // remove_all deletes a link itself and not what it leads to, so the outside folder is
        // removed separately and made anew for each case.
        std::filesystem::remove_all(linked);
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(linked);
        ASSERT_TRUE(TestFolder_Write(outside + "mine.qns", "mine"));
        link.pMake(linked, outside);
        run = RunProgram(pEnvironment, pQnchar, folder + "good.toml --folder " + linked);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("' is a symbolic link"), std::string::npos) << run.output;
        // With the folder linked, a write would add files outside and raise this count. With the
        // file linked it would change mine.qns instead, which the next line checks.
        EXPECT_EQ(CountFiles(outside), 1u) << "nothing written through the link";
        EXPECT_EQ(TestFolder_Read(outside + "mine.qns"), "mine");
    }
}

TEST(Qnchar, RefusesWhatIsNotARegularFileInsteadOfWaitingOnIt)
{
    std::string folder = TestFolder_Make();
    // This character is itself an ordinary file but names the FIFO as its animation set, so that
    // the second file the tool opens is put to the test as well.
    ASSERT_TRUE(TestFolder_Write(folder + "fifoset.toml", Replace(kCharacter, "\"set.toml\"", "\"fifo.toml\"")));
    // A FIFO nobody writes to: reading it would wait for ever.
    ASSERT_EQ(mkfifo((folder + "fifo.toml").c_str(), 0600), 0);
    struct Case
    {
        const char *pFile;
        // The last two cases run the same file, because its message is checked in two pieces: the
        // place in the character's file, and the reason after the set's path, which depends on the
        // test folder.
        const char *pExpected;
    } cases[] = {{"missing.toml", "missing.toml: cannot be opened: missing"},
                 {"fifo.toml", "fifo.toml: cannot be opened: not a regular file"},
                 {"fifoset.toml", "fifoset.toml:3:14: the animation set"},
                 {"fifoset.toml", "fifo.toml\" cannot be opened: not a regular file"}};
    for (const Case &c : cases)
    {
        // The program runs under timeout, so a tool that waits on the FIFO is stopped after 60
        // seconds. timeout then returns 124, not the 1 expected below, and the test fails instead
        // of hanging.
        PlimRun run = RunProgram("ASAN_OPTIONS=detect_leaks=0 timeout 60", PLIM_BIN_DIR "/qnchar", folder + c.pFile);
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find(c.pExpected), std::string::npos) << run.output;
    }
}
