// glTF meshes in levels: a part made here (tests/gltfsample.h) is read as a .glb and as a .gltf
// with its .bin and .png, turned into the level's frame with its faces outward, its texture
// converted to DXT1, its triangles colliding when asked; a file that lies about its data or
// names files outside its folder is refused with a message; and a runner races up the part.
#include "tests/gltfsample.h"
#include "tests/plimrun.h"
#include "tests/testfolder.h"
#include "tools/levelbuilder.h"
#include "tools/leveldesc.h"
#include "tools/levelgltf.h"
#include "tools/texconvert.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace
{
// A 4 by 4 texture, as a PNG file's bytes.
std::vector<uint8_t> SamplePng(const std::string &folder)
{
    // Sixteen pixels of four bytes, all of one value. The PNG is written to disk and read back,
    // and tex.png stays in the folder: later steps copy it as the .gltf's image and compare sizes
    // with it. The folder's name must end in a separator, since the file name is joined straight
    // to it.
    std::vector<uint8_t> pixels(4 * 4 * 4, 200);
    std::string error, path = folder + "tex.png";
    EXPECT_TRUE(TexConvert_WritePNG(path.c_str(), 4, 4, 4, pixels.data(), &error)) << error;
    std::string bytes = TestFolder_Read(path);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// The text of a level with a floor and one mesh. The order of its lines matters: a test below
// expects an error at the line and column of the 'file' value. The scene's folder, levels\g, is
// also where the converted texture is expected.
std::string Level(const std::string &file, bool bCollide)
{
    return "scene = 'levels\\g\\g.qns'\n[world]\nname = \"G\"\n[[floor]]\nmin = [-20, -20]\nmax = [20, 20]\n"
           "[[mesh]]\nname = \"Ramp\"\nfile = \"" + file + "\"\nat = [0, 0, 0]\ncollide = " +
           (bCollide ? "true" : "false") + "\n";
}

bool Build(const std::string &folder, const std::string &text, LevelDesc *pDesc, LevelBuildResult *pResult,
           std::string *pMessages)
{
    LevelDiag diag;
    bool bBuilt = LevelDesc_Parse(text, folder + "g.toml", pDesc, &diag) &&
                  LevelBuilder_Build(*pDesc, LevelBuildOptions(), pResult, &diag);
    *pMessages = LevelDiag_Text(diag);
    return bBuilt;
}
} // namespace

TEST(LevelGltf, ThePartReadsTheSameFromAGlbAndAGltfInTheLevelsFrame)
{
    const std::string folder = TestFolder_Make();
    GltfSampleFiles files = GltfSample_Ramp(SamplePng(folder));
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.glb", std::string(files.glb.begin(), files.glb.end())));
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.gltf", files.json));
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.bin", std::string(files.bin.begin(), files.bin.end())));
    // The same PNG that was given to the sample, so both forms of the part carry one image.
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.png", TestFolder_Read(folder + "tex.png")));
    LevelGltfModel models[2];
    for (int i = 0; i < 2; ++i)
    {
        std::string error;
        ASSERT_TRUE(LevelGltf_Load(folder + (i ? "ramp.gltf" : "ramp.glb"), &models[i], &error)) << error;
    }
    ASSERT_EQ(models[0].triangles.size(), 12u) << "the slope 2, its sides 1 each, the platform's top, back and sides 2 each";
    ASSERT_EQ(models[1].triangles.size(), models[0].triangles.size());
    for (size_t t = 0; t < models[0].triangles.size(); ++t)
    {
        // Compared exactly, since both files carry the same numbers. The order of triangles and
        // corners must agree as well.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(models[0].triangles[t].corners[c].z, models[1].triangles[t].corners[c].z);
    }
    ASSERT_EQ(models[0].materials.size(), 1u);
    // 0.9 * 255 is 229.5, which rounds up to 230.
    EXPECT_EQ(models[0].materials[0].colour.g, 230) << "base colour factor 0.9";
    ASSERT_EQ(models[0].images.size(), 1u);
    EXPECT_EQ(models[0].images[0].bytes.size(), TestFolder_Read(folder + "tex.png").size()) << "the image, still encoded";

    // Rising to the north, and every face looking out of the solid.
    const LevelGltfTriangle &slope = models[0].triangles[0];
    double maxZ = -1e9;
    for (const LevelGltfTriangle &t : models[0].triangles)
    {
        for (const LevelVec3 &p : t.corners)
            maxZ = std::max(maxZ, p.z);
        LevelVec3 middle = {(t.corners[0].x + t.corners[1].x + t.corners[2].x) / 3, (t.corners[0].y + t.corners[1].y + t.corners[2].y) / 3,
                            (t.corners[0].z + t.corners[1].z + t.corners[2].z) / 3};
        LevelVec3 n = LevelVec3_Cross(LevelVec3_Sub(t.corners[1], t.corners[0]), LevelVec3_Sub(t.corners[2], t.corners[0]));
        // A point within the part, 0.4 above its base. The slope runs into a flat top, a convex
        // outline, so this one point lies behind every face and serves for all twelve triangles.
        // Turning -z into north by negating z alone would mirror the part and turn each triangle
        // inward, which this check would catch.
        LevelVec3 inside = {0, 0.4, 4.5};
        EXPECT_GT(LevelVec3_Dot(n, LevelVec3_Sub(middle, inside)), 0) << "outward";
    }
    EXPECT_EQ(maxZ, 8.0) << "glTF's -z is the level's north";
    // Ground that rises to the north leans back to the south, so its normal has a positive y and a
    // negative z. A part turned the wrong way round would still pass the outward check, but not
    // this one.
    LevelVec3 n = LevelVec3_Cross(LevelVec3_Sub(slope.corners[1], slope.corners[0]), LevelVec3_Sub(slope.corners[2], slope.corners[0]));
    EXPECT_GT(n.y, 0);
    EXPECT_LT(n.z, 0) << "the slope faces the runner coming from the south";
}

TEST(LevelGltf, APartsTextureIsConvertedAndItsTrianglesCollideWhenAsked)
{
    const std::string folder = TestFolder_Make();
    GltfSampleFiles files = GltfSample_Ramp(SamplePng(folder));
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.glb", std::string(files.glb.begin(), files.glb.end())));
    for (bool bCollide : {false, true})
    {
        // Fresh for each pass, so that files and faces of the first build can't satisfy the checks
        // of the second.
        LevelDesc desc;
        LevelBuildResult result;
        std::string messages;
        ASSERT_TRUE(Build(folder, Level("ramp.glb", bCollide), &desc, &result, &messages)) << messages;
        bool bTexture = false;
        // Looks for the file by its name, which starts with the mesh's name in the level, Ramp. It
        // must be there whether or not the part collides.
        for (const LevelFile &file : result.files)
            bTexture = bTexture || file.name == "levels\\g\\Ramp_0.dds";
        EXPECT_TRUE(bTexture) << "the material's image, as a DDS beside the scene";
        size_t meshFaces = 0;
        // Counts the faces that belong to the level's first mesh, one for each of the part's 12
        // triangles. The floor's faces must not carry 0 here, or the pass without collision could
        // not count none.
        for (const LevelFace &face : result.worldFaces)
            meshFaces += face.mesh == 0;
        EXPECT_EQ(meshFaces, bCollide ? 12u : 0u) << "in the level's collision: " << bCollide;
    }
}

// An image the decoder would mishandle never reaches it: the level is refused, naming the glTF
// file and what is wrong with its image.
TEST(LevelGltf, AnImageTheDecoderWouldMishandleIsRefusedNamingTheFile)
{
    const std::string folder = TestFolder_Make();
    std::vector<uint8_t> png = SamplePng(folder);
    // An empty IDAT chunk (its length, type and CRC) before the image data.
    const uint8_t emptyIdat[12] = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    // A PNG starts with an 8-byte signature and the IHDR chunk of 25 bytes (length 4, type 4, data
    // 13, CRC 4), so offset 33 is the first place where another chunk can stand.
    png.insert(png.begin() + 33, emptyIdat, emptyIdat + 12);
    GltfSampleFiles files = GltfSample_Ramp(png);
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.glb", std::string(files.glb.begin(), files.glb.end())));
    LevelDesc desc;
    LevelBuildResult result;
    std::string messages;
    // The mesh does not collide here, and the build must still fail: the image is checked whatever
    // the part is used for.
    EXPECT_FALSE(Build(folder, Level("ramp.glb", false), &desc, &result, &messages));
    EXPECT_NE(messages.find("ramp.glb: image \"image 0\": a PNG image whose data begins with an empty IDAT chunk"),
              std::string::npos)
        << messages;
}

TEST(LevelGltf, FilesThatLieOrReachOutAreRefused)
{
    const std::string folder = TestFolder_Make();
    GltfSampleFiles files = GltfSample_Ramp(SamplePng(folder));
    // These good copies lie one folder above the one the cases use as their own. The path
    // ../ramp.bin therefore names a file that exists, and its refusal is about the place, not
    // about a missing file.
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.bin", std::string(files.bin.begin(), files.bin.end())));
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.png", TestFolder_Read(folder + "tex.png")));
    // Changes the first match in the sample's JSON and leaves the rest alone. If the sample's text
    // changes and a pattern is no longer found, the test fails here instead of trying an unharmed
    // file.
    auto replaced = [&](const std::string &from, const std::string &to) {
        std::string json = files.json;
        size_t at = json.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? json : json.replace(at, from.size(), to);
    };
    // A .glb states its whole length in its header, so half of one contradicts itself.
    std::vector<uint8_t> shortGlb(files.glb.begin(), files.glb.begin() + (long)files.glb.size() / 2);
    // Each text case spoils one thing in a good file. Putting 9999 in front of a count of 26 asks
    // for 999926 elements; pointing the indices at accessor 0 gives them the positions, which are
    // not whole numbers; a count of 3 leaves indices that name later vertices.
    struct Case
    {
        const char *pWhy;
        std::string bytes;
        bool bBinary;
        const char *pExpected;
    } cases[] = {
        {"a buffer outside its folder", replaced("\"uri\":\"ramp.bin\"", "\"uri\":\"../ramp.bin\""), false,
         "lies outside the glTF file's folder"},
        {"an absolute buffer", replaced("\"uri\":\"ramp.bin\"", "\"uri\":\"/etc/hostname\""), false,
         "lies outside the glTF file's folder"},
        {"positions past their view", replaced("\"count\":", "\"count\":9999"), false, "reach past the data the file holds"},
        {"indices that are not whole numbers", replaced("\"indices\":2", "\"indices\":0"), false, "wrong type"},
        // 26 corners: the slope 4, its sides 3 each, the platform's top and back 4, its sides 4 each.
        {"an index past the vertices", replaced("\"count\":26,\"type\":\"VEC3\"", "\"count\":3,\"type\":\"VEC3\""),
         false, "an index names a vertex the primitive does not have"},
        {"a material it does not have", replaced("\"material\":0", "\"material\":7"), false, "material"},
        {"not glTF at all", "hello", false, ""},
        {"a .glb cut in half", std::string(shortGlb.begin(), shortGlb.end()), true, ""},
    };
    for (const Case &c : cases)
    {
        LevelGltfSource source;
        source.bBinary = c.bBinary;
        source.folder = folder + "inner";
        // Does nothing when the folder is already there, so each case may call it again.
        std::filesystem::create_directories(source.folder);
        if (!c.bBinary)
        {
            // The buffer and image are in place and whole, so a refusal can come only from what
            // the case changed.
            TestFolder_Write(source.folder + "/ramp.bin", std::string(files.bin.begin(), files.bin.end()));
            TestFolder_Write(source.folder + "/ramp.png", TestFolder_Read(folder + "tex.png"));
        }
        LevelGltfModel model;
        std::string error;
        EXPECT_FALSE(LevelGltf_Read((const uint8_t *)c.bytes.data(), c.bytes.size(), source, &model, &error)) << c.pWhy;
        EXPECT_NE(error.find(c.pExpected), std::string::npos) << c.pWhy << ": " << error;
        EXPECT_FALSE(error.empty()) << c.pWhy;
        // A refusal must leave no triangles behind, even when it comes late in the reading.
        EXPECT_TRUE(model.triangles.empty()) << c.pWhy;
    }
    // A level names the file at its place.
    LevelDesc desc;
    LevelBuildResult result;
    std::string messages;
    EXPECT_FALSE(Build(folder, Level("nosuch.glb", true), &desc, &result, &messages));
    EXPECT_NE(messages.find("g.toml:9:8: 'file' \"nosuch.glb\": cannot be opened"), std::string::npos) << messages;
}

// The runner runs north from the floor up the part's slope onto its platform, 1 high, when the
// part collides; through it, on the floor, when it does not.
TEST(LevelGltf, ARunnerRacesUpThePart)
{
    const std::string folder = TestFolder_Make();
    GltfSampleFiles files = GltfSample_Ramp(SamplePng(folder));
    ASSERT_TRUE(TestFolder_Write(folder + "ramp.glb", std::string(files.glb.begin(), files.glb.end())));
    // The stream is a temporary, destroyed at the end of the statement, so the script is written
    // out and closed before the game reads it. Its 70 and 20 make 90, within the 92 frames of the
    // run.
    std::ofstream(folder + "script.txt") << "70 UP\n20 -\n";
    for (bool bCollide : {true, false})
    {
        ASSERT_TRUE(TestFolder_Write(folder + "g.toml", Level("ramp.glb", bCollide)));
        PlimRun build = RunProgram("", PLIM_BIN_DIR "/qnlevel", folder + "g.toml --pak " + folder + "g.pak --quiet");
        // Both passes use the same file names. If the second build failed and the test went on, it
        // would race the first pass's level.
        ASSERT_EQ(build.status, 0) << build.output;
        PlimRun run = RunPlim("--headless --no-pacing --frames 92 --race " + folder + "g.pak --start 0,0,-3,0 --input " +
                              folder + "script.txt --trace " + folder + "trace.txt");
        ASSERT_EQ(run.status, 0) << run.output;
        std::ifstream trace(folder + "trace.txt");
        std::string line, last;
        // Only the last line is kept: where the runner ends up is what counts.
        while (std::getline(trace, line))
            last = line;
        std::istringstream words(last.substr(last.find(" local ") + 7));
        std::string state;
        double x, y, z;
        words >> state >> x >> y >> z;
        // Checked in both passes: from its start at z = -3 the runner must get past 5. Without
        // this, a height of 0 could also mean a runner that stopped in front of the part instead
        // of passing through it.
        EXPECT_GT(z, 5.0) << last;
        EXPECT_NEAR(y, bCollide ? 1.0 : 0.0, 0.05) << (bCollide ? "on the platform" : "through the part") << ": " << last;
    }
}
