// The scene writer: chunks laid out byte for byte, and names that do not fit
// refused rather than cut.
#include "tools/scenewriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Builds scene chunks in a byte vector and reads them back at fixed offsets, so that a change of
// field order, size or padding fails a comparison. Small readers turn the bytes into 32-bit
// numbers or text and check the zeros behind a name. The first three tests pin the layout of
// chunks that are accepted. The last one runs a table of inputs at and beyond their limits, where
// a refusal must give an error text and leave the scene's bytes alone.
uint32_t GetU32(const std::vector<uint8_t> &bytes, size_t offset)
{
    uint32_t value;
    // Copied rather than cast, since a value need not be aligned: the second primitive group of
    // the mesh test begins at byte 422. The caller must make sure that four bytes are there.
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

std::string GetText(const std::vector<uint8_t> &bytes, size_t offset, size_t fieldSize)
{
    const char *p = (const char *)bytes.data() + offset;
    // A name that fills its field without a NUL comes back fieldSize characters long and does not
    // run on into the next field.
    return std::string(p, strnlen(p, fieldSize));
}

// The field from the first NUL on holds only zeros.
bool IsZeroPadded(const std::vector<uint8_t> &bytes, size_t offset, size_t fieldSize)
{
    size_t i = strnlen((const char *)bytes.data() + offset, fieldSize);
    for (; i < fieldSize; ++i)
    {
        if (bytes[offset + i])
            return false;
    }
    return true;
}

TEST(SceneWriterTest, WorldAndSplineChunksAreLaidOutByteForByte)
{
    std::vector<uint8_t> scene;
    std::string error;
    ASSERT_TRUE(SceneWriter_AddWorld(&scene, {"Level", "", "Sky", "", "Nav"}, &error)) << error;
    qnMatrix matrix = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}, {10, 11, 12}};
    ASSERT_TRUE(SceneWriter_AddSpline(&scene, {"Route", "", matrix, {{-1, -2, -3}, {13, 14, 15}}}, &error)) << error;

    // World: header 72 + three names of 32.
    ASSERT_EQ(scene.size(), 168u + 72u + 52u + 24u);
    EXPECT_EQ(GetU32(scene, 0), 168u) << "size covers header and body";
    EXPECT_EQ(GetText(scene, 4, 32), "Level");
    EXPECT_EQ(GetText(scene, 36, 32), "") << "a root names no parent";
    EXPECT_EQ(GetU32(scene, 68), (uint32_t)SceneFileChunk_World);
    EXPECT_EQ(GetText(scene, 72, 32), "Sky");
    EXPECT_EQ(GetText(scene, 104, 32), "");
    EXPECT_EQ(GetText(scene, 136, 32), "Nav");
    // GetText stops at the first NUL, so stray bytes behind a name would go unseen without this
    // pass.
    for (size_t field : {4, 36, 72, 104, 136})
        EXPECT_TRUE(IsZeroPadded(scene, field, 32)) << "field at " << field;

    // Spline: matrix by rows, count, knots as x, y, z.
    const size_t s = 168;
    // 72 for the header, 48 for the matrix, 4 for the count and 2 x 12 for the knots. The size
    // counts from this chunk's start, not from the start of the scene.
    EXPECT_EQ(GetU32(scene, s), 148u);
    EXPECT_EQ(GetU32(scene, s + 68), (uint32_t)SceneFileChunk_Spline);
    for (uint32_t i = 0; i < 12; ++i)
        EXPECT_EQ(GetU32(scene, s + 72 + 4 * i), i + 1) << "matrix element " << i;
    EXPECT_EQ(GetU32(scene, s + 120), 2u);
    EXPECT_EQ(GetU32(scene, s + 124), (uint32_t)-1);
    EXPECT_EQ(GetU32(scene, s + 144), 15u) << "second knot z";
}

TEST(SceneWriterTest, MeshGeometryArraysFollowTheHeaderInOrder)
{
    SceneWriterMeshGeom geom;
    geom.name = "Box";
    geom.flags = SceneFileGeomFlag_AlphaBlend;
    geom.bbox = {{1, 2, 3}, {-1, -2, -3}};
    geom.verts = {{5, 6, 7}, {8, 9, 10}};
    // One colour and one texture coordinate for two vertices: the writer takes arrays of unequal
    // length, and the offsets below follow each array's own length.
    geom.vertColours = {{1, 2, 3, 4}};
    geom.textureCoords = {{11, 12}};
    geom.primGroups = {{SceneFilePrimitive_TriangleStrip, {0, 1, 1}, "wall.dds"}, {SceneFilePrimitive_Triangles, {}, ""}};
    std::vector<uint8_t> scene;
    std::string error;
    ASSERT_TRUE(SceneWriter_AddMeshGeom(&scene, geom, &error)) << error;

    const size_t b = 72;
    EXPECT_EQ(GetU32(scene, b), 2u);
    EXPECT_EQ(GetU32(scene, b + 4), 1u);
    EXPECT_EQ(GetU32(scene, b + 8), 1u);
    EXPECT_EQ(GetU32(scene, b + 12), 2u);
    EXPECT_EQ(GetU32(scene, b + 16), 1u);
    EXPECT_EQ(GetU32(scene, b + 20), 1u) << "box maximum x";
    EXPECT_EQ(GetU32(scene, b + 32), (uint32_t)-1) << "box minimum x";
    // 44 is five 32-bit words and two box corners of 12 bytes. Two vertices of 12, one colour of 4
    // and one coordinate pair of 8 put the arrays at 116, 140 and 144 and the first group at 152.
    const size_t verts = b + 44, colours = verts + 24, coords = colours + 4, group = coords + 8;
    EXPECT_EQ(GetU32(scene, verts + 12), 8u);
    EXPECT_EQ(GetU32(scene, colours), 0x04030201u) << "red in the lowest byte";
    EXPECT_EQ(GetU32(scene, coords + 4), 12u);
    EXPECT_EQ(GetU32(scene, group), 3u);
    EXPECT_EQ(GetU32(scene, group + 4), 5u);
    EXPECT_EQ(GetU32(scene, group + 8), 0x00010000u) << "16-bit indices 0, 1";
    // 14 is two words and three indices of 2 bytes. An odd number of indices gets no padding, so
    // what follows is no longer aligned to 4.
    EXPECT_EQ(GetText(scene, group + 14, 256), "wall.dds");
    const size_t group2 = group + 14 + 256;
    EXPECT_EQ(GetU32(scene, group2), 0u);
    EXPECT_EQ(GetU32(scene, group2 + 4), 4u);
    EXPECT_EQ(scene.size(), group2 + 8 + 256);
    EXPECT_EQ(GetU32(scene, 0), scene.size());
}

TEST(SceneWriterTest, HotSpotCreationBlockPlacesEveryField)
{
    SceneWriterHotSpot hotSpot;
    // Just the translation is set; the check of right.x below relies on the default matrix having
    // qnFIXED_ONE there.
    hotSpot.matrix.pos = {100, 200, 300};
    hotSpot.cornerA = {1, 2, 3};
    hotSpot.cornerB = {4, 5, 6};
    hotSpot.target1Name = "LedgeA";
    hotSpot.target2Name = "LedgeB";
    hotSpot.flags = 0x81;
    SceneWriterActor actor{"Spot1", "Level", "HotSpot", {}};
    std::string error;
    // Fills the block inside the actor, so it has to come before the actor is written.
    ASSERT_TRUE(SceneWriter_MakeHotSpotCreationBlock(hotSpot, actor.creationBlock, &error)) << error;
    std::vector<uint8_t> scene;
    ASSERT_TRUE(SceneWriter_AddActor(&scene, actor, &error)) << error;

    ASSERT_EQ(scene.size(), 72u + 244u);
    EXPECT_EQ(GetText(scene, 36, 32), "Level");
    EXPECT_EQ(GetText(scene, 72, 32), "HotSpot");
    const size_t block = 72 + 32;
    EXPECT_EQ(GetU32(scene, block), (uint32_t)qnFIXED_ONE) << "matrix right.x";
    EXPECT_EQ(GetU32(scene, block + 36), 100u) << "translation x";
    EXPECT_EQ(GetU32(scene, block + 48), 1u) << "corner A x";
    EXPECT_EQ(GetU32(scene, block + 68), 6u) << "corner B z";
    EXPECT_EQ(GetText(scene, block + 72, 32), "LedgeA");
    EXPECT_EQ(GetText(scene, block + 104, 32), "LedgeB");
    EXPECT_EQ(GetU32(scene, block + 136), 0x81u);
    // The body of 244 is a class name of 32 and a block of 212. Matrix 48, corners 24, names 64
    // and flags 4 use 140 of the block, which leaves 72 bytes that must be zero.
    for (size_t i = block + 140; i < scene.size(); ++i)
        ASSERT_EQ(scene[i], 0) << "reserved byte " << i - block;
}

TEST(SceneWriterTest, TooLongNamesAreRefusedAndTheSceneIsUnchanged)
{
    // 31 characters and their NUL fill a 32-byte field exactly; one more leaves no room for the
    // NUL. The same holds for 255 and 256 in a texture field.
    const std::string n31(31, 'n'), n32(32, 'n'), t255(255, 't'), t256(256, 't');
    struct Case
    {
        const char *pWhy;
        bool bWritten;
        std::function<bool(std::vector<uint8_t> *, std::string *)> add;
    } cases[] = {
        {"31-character chunk name fits", true,
         [&](auto *p, auto *e) { return SceneWriter_AddWorld(p, {n31, n31, n31, n31, n31}, e); }},
        {"32-character chunk name", false, [&](auto *p, auto *e) { return SceneWriter_AddWorld(p, {n32}, e); }},
        {"32-character parent name", false, [&](auto *p, auto *e) { return SceneWriter_AddWorld(p, {"W", n32}, e); }},
        {"32-character sky mesh name", false,
         [&](auto *p, auto *e) { return SceneWriter_AddWorld(p, {"W", "", n32}, e); }},
        {"32-character geometry name", false,
         [&](auto *p, auto *e) { return SceneWriter_AddMesh(p, {"M", "", n32}, e); }},
        {"32-character actor class", false,
         [&](auto *p, auto *e) { return SceneWriter_AddActor(p, {"A", "", n32, {}}, e); }},
        {"255-character texture name fits", true,
         [&](auto *p, auto *e) { return SceneWriter_AddMeshGeom(p, {"G", 0, {}, {}, {}, {}, {{4, {}, t255}}}, e); }},
        {"256-character texture name", false,
         [&](auto *p, auto *e) { return SceneWriter_AddMeshGeom(p, {"G", 0, {}, {}, {}, {}, {{4, {}, t256}}}, e); }},
        {"256-character emitter texture", false,
         [&](auto *p, auto *e) {
             SceneWriterParticleEmitter emitter;
             emitter.textureFileName = t256;
             return SceneWriter_AddParticleEmitter(p, emitter, e);
         }},
        {"name holding a NUL", false,
         [&](auto *p, auto *e) { return SceneWriter_AddWorld(p, {std::string("a\0b", 3)}, e); }},
        {"6 key frames for 2 bones of 2 frames", false,
         [&](auto *p, auto *e) { return SceneWriter_AddAnimSequence(p, {"S", 2, 2, 30, std::vector<sceneFileKeyFrame>(6)}, e); }},
        {"path table one word short", false,
         [&](auto *p, auto *e) {
             // 17 cells take 34 words, two for each cell, so 33 is one short.
             return SceneWriter_AddNavigationMap(p, {"N", {}, std::vector<sceneFileNavigationCell>(17), std::vector<uint32_t>(33)}, e);
         }},
    };
    for (const Case &c : cases)
    {
        // With bytes already in the scene, a refusal that clears, shortens or extends it shows up.
        std::vector<uint8_t> scene = {1, 2, 3};
        std::string error;
        EXPECT_EQ(c.add(&scene, &error), c.bWritten) << c.pWhy;
        EXPECT_EQ(error.empty(), c.bWritten) << c.pWhy << ": " << error;
        if (!c.bWritten)
        {
            EXPECT_EQ(scene, (std::vector<uint8_t>{1, 2, 3})) << c.pWhy;
        }
    }

    SceneWriterHotSpot hotSpot;
    hotSpot.target2Name = n32;
    uint8_t block[qnSCENEFILE_CREATION_BLOCK_SIZE];
    std::string error;
    EXPECT_FALSE(SceneWriter_MakeHotSpotCreationBlock(hotSpot, block, &error)) << "32-character target name";
}

} // namespace
