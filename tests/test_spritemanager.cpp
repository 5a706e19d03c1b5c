// The sprite queue by layer, the drawn rectangle, and fonts printing through it.
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntexturemanager.h"
#include "tests/testdata.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Exercises the sprite queue and the fonts that print through it, checking both the queued entries
// and the pixels they become. Each test starts the graphics device, then the file, texture, sprite
// and font managers, and writes small solid DDS files into its own folder. A test draws or prints,
// looks at the waiting entries through QueueEntry, then renders inside a scene and, where pixels
// matter, reads them before the scene ends. The queue is shared by every draw and print in a test,
// so indices keep running on until a render empties it.
struct SpriteTest : ::testing::Test
{
    std::string data;
    void SetUp() override
    {
        TestSupport_StartGraphics(4 * 1024 * 1024);
        ASSERT_TRUE(qnFileManager_Init());
        ASSERT_TRUE(qnTextureManager_Init());
        ASSERT_TRUE(qnSpriteManager_Init());
        ASSERT_TRUE(qnFontManager_Init());
        // The folder is named after the test alone, without its fixture, so two tests of the same
        // name in different fixtures would share files.
        data = TestSupport_OutputFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The string is a member, so this pointer outlives the test body; TearDown sets the base
        // folder back to null before the fixture goes.
        qnPlatform_SetBaseFolder(data.c_str());
        qnFileManager_SetDataPath("data");
        // The path is joined without a separator, so the output folder must already end in one.
        TestData_WriteFile(data + "data/red.dds", TestData_MakeSolidDDS(64, 32, {255, 0, 0, 255}));
        TestData_WriteFile(data + "data/green.dds", TestData_MakeSolidDDS(8, 8, {0, 255, 0, 255}));
    }
    void TearDown() override
    {
        // Shut down in the reverse of the order in SetUp: fonts hold sprites, and sprites draw
        // from textures.
        qnFontManager_Shutdown();
        qnSpriteManager_Shutdown();
        qnTextureManager_Shutdown();
        qnFileManager_Shutdown();
        ::testing::internal::CaptureStdout();
        TestSupport_StopGraphics();
        // Only what is printed while graphics stop is searched, as the capture begins after the
        // managers have shut down.
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos);
        qnPlatform_SetBaseFolder(nullptr);
    }
};

struct Queued
{
    qnSprite *pSprite;
    qnFixed x, y;
    int32_t layer;
};

// Entries are indexed from 0 in the order they were queued, whatever their layer. A bad index
// fails the test without stopping it, and the zeroed entry comes back with a null sprite.
Queued QueueEntry(uint32_t i)
{
    Queued q = {};
    EXPECT_TRUE(qnSpriteManager_GetQueued(i, &q.pSprite, &q.x, &q.y, &q.layer));
    return q;
}

TEST_F(SpriteTest, QueueClampsLayersAndHoldsTwoHundredFiftySixEntries)
{
    qnSprite *pSprite = qnSprite_Create("red.dds");
    ASSERT_NE(pSprite, nullptr);
    // Sizes and positions are 16.16 fixed point, so the 64 by 32 texture gives a sprite of 64 by
    // 32 whole units.
    EXPECT_EQ(pSprite->width, 64 << 16);
    EXPECT_EQ(pSprite->height, 32 << 16);
    EXPECT_TRUE(qnSprite_Draw(pSprite, 0, 0, 0));
    EXPECT_TRUE(qnSprite_Draw(pSprite, 0, 0, 15));
    // Layers are clamped to 1 to 10 when queued: 0 becomes 1 and 15 becomes 10.
    EXPECT_EQ(QueueEntry(0).layer, 1);
    EXPECT_EQ(QueueEntry(1).layer, 10);
    // Two entries are already waiting, so these 254 fill the queue to exactly 256.
    for (int i = 2; i < 256; ++i)
        EXPECT_TRUE(qnSprite_Draw(pSprite, 0, 0, 5));
    EXPECT_FALSE(qnSprite_Draw(pSprite, 0, 0, 5)) << "the 257th entry of a frame";
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    qnSpriteManager_Render();
    qnGraphicsDevice_EndScene();
    EXPECT_EQ(qnSpriteManager_GetNumberOfQueued(), 0u);
}

TEST_F(SpriteTest, BackLayersFirstAndQueueOrderWithinALayer)
{
    qnSprite *pRed = qnSprite_Create("red.dds");
    qnSprite *pGreen = qnSprite_Create("green.dds");
    ASSERT_TRUE(pRed && pGreen);
    // The green texture is only 8 by 8; at the red one's size, either sprite would hide the other
    // completely.
    qnSprite_SetDisplaySize(pGreen, 64 << 16, 32 << 16);
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    // Layer 1 is drawn last, on top, although it was queued first.
    qnSprite_Draw(pGreen, 0, 0, 1);
    qnSprite_Draw(pRed, 0, 0, 3);
    // Same layer: the later entry covers the earlier one.
    qnSprite_Draw(pRed, 100 << 16, 0, 4);
    qnSprite_Draw(pGreen, 100 << 16, 0, 4);
    qnSpriteManager_Render();
    EXPECT_EQ(TestSupport_ReadPixel(10, 10).g, 255);
    // Pixel 210 is unit 105, inside the pair that spans units 100 to 164.
    EXPECT_EQ(TestSupport_ReadPixel(210, 10).g, 255);
    EXPECT_EQ(TestSupport_ReadPixel(210, 10).r, 0);
    qnGraphicsDevice_EndScene();
}

TEST_F(SpriteTest, CentredScalingGrowsAboutTheMiddle)
{
    qnSprite *pSprite = qnSprite_Create("red.dds");
    ASSERT_NE(pSprite, nullptr);
    qnSprite_SetScale(pSprite, 2 << 16, 2 << 16);
    qnSprite_SetFlags(pSprite, SpriteFlag_Centred);
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    // Unscaled, the sprite would cover x 100 to 164 and y 100 to 132, with its middle at (132,
    // 116). Doubled to 128 by 64 about that point, it starts at 132 - 64 = 68 and 116 - 32 = 84.
    qnSprite_Draw(pSprite, 100 << 16, 100 << 16, 1);
    qnSpriteManager_Render();
    TestSupport_SavePicture("sprite-centred");
    // x 68 to 196 and y 84 to 148 in virtual units; a unit is two pixels.
    struct Probe
    {
        // The edges fall at pixels 136 and 392 across, 168 and 296 down. The probes sit within a
        // pixel or so of them on either side, so a small shift or a wrong scale shows up.
        int x, y;
        bool bInside;
    } probes[] = {{137, 169, true}, {391, 169, true}, {137, 295, true}, {391, 295, true},
                  {135, 200, false}, {393, 200, false}, {200, 167, false}, {200, 297, false}};
    for (const Probe &p : probes)
        EXPECT_EQ(TestSupport_ReadPixel(p.x, p.y).r == 255, p.bInside) << p.x << "," << p.y;
    qnGraphicsDevice_EndScene();
}

// Builds a font description of 4 leading bytes and 256 records of 8 bytes, 4 + 256 * 8 = 2052. A
// record is found by character code, so 'A' (65) starts at byte 524. Records left at zero have no
// width and therefore no glyph.
std::vector<uint8_t> MakeFontDescription()
{
    std::vector<uint8_t> description(2052, 0);
    auto glyph = [&](int code, int page, int x, int y, int w, int h) {
        uint8_t *p = &description[4 + code * 8];
        p[0] = (uint8_t)page, p[1] = (uint8_t)x, p[2] = (uint8_t)y, p[3] = (uint8_t)w, p[4] = (uint8_t)h;
    };
    glyph('A', 0, 0, 0, 6, 8);
    glyph('B', 0, 8, 0, 7, 8);
    // This glyph lies on page 1, so the font needs a second texture.
    glyph(200, 1, 0, 0, 5, 8);
    glyph('C', 0, 0, 0, 0, 8); // zero width: no glyph
    return description;
}

struct FontTest : SpriteTest
{
    void SetUp() override
    {
        // The base must run first: it sets the data folder and starts the managers used here.
        SpriteTest::SetUp();
        TestData_WriteFile(data + "data/fonts/tiny.qnf", MakeFontDescription());
        // A page's texture is named after the font with the page number added.
        TestData_WriteFile(data + "data/fonts/tiny0.dds", TestData_MakeSolidDDS(16, 8, {255, 255, 255, 255}));
        TestData_WriteFile(data + "data/fonts/tiny1.dds", TestData_MakeSolidDDS(8, 8, {255, 255, 255, 255}));
    }
    // Pushes the fonts folder only for the load and pops it even when the load fails, so later
    // lookups are unaffected. The result may be null, and callers check it.
    qnFont *LoadTiny()
    {
        qnFileManager_PushFilePath("fonts");
        qnFont *pFont = qnFont_Load("tiny");
        qnFileManager_PopFilePath();
        return pFont;
    }
};

TEST_F(FontTest, GlyphsAdvanceByTheirWidthAndSpacesByTheSpaceWidth)
{
    qnFont *pFont = LoadTiny();
    ASSERT_NE(pFont, nullptr);
    EXPECT_EQ(qnSpriteManager_GetNumberOfSprites(), 3u) << "one sprite per existing glyph";
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 2u) << "glyphs of one page share its texture";

    // The return value counts characters handled, not sprites queued; the next print returns 5
    // though it queues three.
    EXPECT_EQ(qnFont_Print(pFont, 10 << 16, 20 << 16, 1, "AB"), 2);
    ASSERT_EQ(qnSpriteManager_GetNumberOfQueued(), 2u);
    EXPECT_EQ(QueueEntry(0).x, 10 << 16);
    EXPECT_EQ(QueueEntry(1).x, 16 << 16);
    EXPECT_EQ(QueueEntry(1).y, 20 << 16);

    // A space moves on by the raw space width; a character without a glyph not at all.
    EXPECT_EQ(qnFont_Print(pFont, 0, 0, 1, "A CA%c", 200), 5);
    // Entry 2 is the first A, at 0. The second A follows 6 units of glyph and a space of 2 raw
    // fixed-point steps, and C adds nothing.
    EXPECT_EQ(QueueEntry(3).x, (6 << 16) + 2);
    EXPECT_EQ(QueueEntry(4).x, (12 << 16) + 2);
    EXPECT_EQ(QueueEntry(4).pSprite, pFont->pGlyphSprites[200]) << "codes above 127 have glyphs too";
    qnFont_SetSpaceWidth(pFont, 4 << 16);
    qnFont_Print(pFont, 0, 0, 1, " A");
    EXPECT_EQ(QueueEntry(5).x, 4 << 16);
    qnGraphicsDevice_BeginScene();
    qnSpriteManager_Render();
    qnGraphicsDevice_EndScene();
}

// A text's width is how far printing it advances, so that a line can be fitted before it is printed.
TEST_F(FontTest, TextWidthIsHowFarItsPrintAdvances)
{
    qnFont *pFont = LoadTiny();
    ASSERT_NE(pFont, nullptr);
    qnFont_SetSpaceWidth(pFont, 4 << 16);
    const struct
    {
        const char *pText;
        // With a space of 4 units, "A B" is 6 + 4 + 7 = 17, "ACA" is 6 + 0 + 6 = 12, and the glyph
        // of code 200 with a space is 5 + 4 = 9.
        int32_t width;
    } cases[] = {{"", 0}, {"AB", 13}, {"A B", 17}, {"ACA", 12}, {"\xc8 ", 9}};
    for (const auto &c : cases)
    {
        EXPECT_EQ(qnFont_GetTextWidth(pFont, c.pText), c.width << 16) << c.pText;
        // The extra A is the last entry queued, so its x marks where the text before it ended,
        // even when that text is empty or ends in a space.
        qnFont_Print(pFont, 0, 0, 1, "%sA", c.pText);
        EXPECT_EQ(QueueEntry(qnSpriteManager_GetNumberOfQueued() - 1).x, c.width << 16)
            << "the next glyph stands where the text ends: " << c.pText;
    }
    qnGraphicsDevice_BeginScene();
    qnSpriteManager_Render();
    qnGraphicsDevice_EndScene();
}

TEST_F(FontTest, ScaledPrintShadesAndScalesTheGlyphs)
{
    qnFont *pFont = LoadTiny();
    ASSERT_NE(pFont, nullptr);
    qnFont_SetSpaceWidth(pFont, 4 << 16);
    EXPECT_EQ(qnFont_PrintScaled(pFont, 0, 0, 2 << 16, 1, "%s", "A B"), 3);
    // Entry 1 is B, as spaces queue nothing. Both the glyph's 6 units and the space's 4 are
    // doubled.
    EXPECT_EQ(QueueEntry(1).x, (12 + 8) << 16);
    qnSprite *pA = pFont->pGlyphSprites['A'];
    // Scaled printing changes the shared glyph sprite itself, and the scale, flags and colour are
    // still set after the call.
    EXPECT_EQ(pA->scaleX, 2 << 16);
    EXPECT_EQ(pA->flags, SpriteFlag_Centred | SpriteFlag_Blend);
    EXPECT_EQ(qnColour_ToWord(pA->colour), 0x80202020u);
    qnGraphicsDevice_BeginScene();
    qnSpriteManager_Render();
    qnGraphicsDevice_EndScene();
}

TEST_F(FontTest, OutlinedPrintRingsEachGlyphOneLayerBehindInTheOutlinesColour)
{
    qnFont *pFont = LoadTiny();
    ASSERT_NE(pFont, nullptr);
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    EXPECT_EQ(qnFont_PrintOutlined(pFont, 20 << 16, 20 << 16, 1, qnColour_Make(0, 0, 255, 255), "A"), 1);
    ASSERT_EQ(qnSpriteManager_GetNumberOfQueued(), 5u) << "four copies round the glyph, then the glyph";
    // The copies are queued in this order: lower x, higher x, lower y, higher y.
    const int offsets[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
    for (uint32_t i = 0; i < 4; ++i)
    {
        EXPECT_EQ(QueueEntry(i).x, (20 + offsets[i][0]) << 16) << i;
        EXPECT_EQ(QueueEntry(i).y, (20 + offsets[i][1]) << 16) << i;
        EXPECT_EQ(QueueEntry(i).layer, 2) << i << ": behind the glyph";
    }
    EXPECT_EQ(QueueEntry(4).layer, 1);
    qnSpriteManager_Render();
    // The glyph covers x 20 to 26 of the 320-wide screen, pixels 40 to 52; the ring reaches a unit
    // (two pixels) further out.
    const qnColour ring = TestSupport_ReadPixel(39, 48), glyph = TestSupport_ReadPixel(46, 48);
    EXPECT_TRUE(ring.b == 255 && ring.r == 0) << "the ring in the outline's colour";
    EXPECT_TRUE(glyph.r == 255 && glyph.g == 255) << "the glyph in its own, on top";
    EXPECT_EQ(qnColour_ToWord(pFont->pGlyphSprites['A']->colour), 0xFFFFFFFFu) << "the glyph's own colour untouched";
    qnGraphicsDevice_EndScene();
}

// A tinted entry is drawn in its own colour; the sprite, and its other entries, keep theirs.
TEST_F(FontTest, TintedTextKeepsTheGlyphsAsTheyAreAndMeasuresAsItPrints)
{
    qnFont *pFont = LoadTiny();
    ASSERT_NE(pFont, nullptr);
    qnFont_SetSpaceWidth(pFont, 4 << 16);
    EXPECT_EQ(qnFont_GetTextWidth(pFont, "A B\x01"), (6 + 4 + 7) << 16) << "no glyph, no advance";
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    EXPECT_EQ(qnFont_PrintTinted(pFont, 0, 0, 1, qnColour_Make(0, 255, 0, 255), "A"), 1);
    qnFont_Print(pFont, 100 << 16, 0, 1, "A");
    // Twice the size from its bottom-left corner: the second glyph stands 12 units on.
    EXPECT_EQ(qnFont_PrintTintedScaled(pFont, 0, 50 << 16, 1, qnColour_Make(0, 0, 255, 255), 2 << 16, "AA"), 2);
    // Entries 0 and 1 came from the two prints before, so 3 is the second scaled A.
    EXPECT_EQ(QueueEntry(3).x, 12 << 16);
    qnSprite *pA = pFont->pGlyphSprites['A'];
    EXPECT_EQ(qnColour_ToWord(pA->colour), 0xFFFFFFFFu) << "the glyph stays white";
    qnSpriteManager_Render();
    const qnColour tinted = TestSupport_ReadPixel(4, 4), plain = TestSupport_ReadPixel(204, 4);
    EXPECT_TRUE(tinted.g > 200 && tinted.r < 50) << "green where tinted";
    EXPECT_TRUE(plain.r > 200 && plain.g > 200) << "white where printed plainly";
    // The pixel is unit (22, 65). The second glyph spans x 12 to 24 and y 50 to 66; unscaled it
    // would end at 18 and 58.
    EXPECT_GT(TestSupport_ReadPixel(44, 130).b, 200) << "a scaled glyph reaches twice as far";
    EXPECT_EQ(pA->scaleX, qnFIXED_ONE) << "and the glyph keeps its own scale";
    qnGraphicsDevice_EndScene();
}

TEST_F(FontTest, LongTextIsCutToTheBuffer)
{
    qnFont *pFont = LoadTiny();
    ASSERT_NE(pFont, nullptr);
    // Spaces queue no sprites, so the limit of 256 entries plays no part and only the text length
    // is tested.
    std::string text(5000, ' ');
    EXPECT_EQ(qnFont_Print(pFont, 0, 0, 1, "%s", text.c_str()), 1023);
}

TEST_F(FontTest, MissingOrShortDescriptionsAndPagesGiveNull)
{
    TestData_WriteFile(data + "data/fonts/short.qnf", std::vector<uint8_t>(100, 1));
    // Only page 0 of this font is written, so the load must fail although one of its textures
    // exists.
    std::vector<uint8_t> description = MakeFontDescription();
    description[4 + 'A' * 8] = 9; // page 9 does not exist
    TestData_WriteFile(data + "data/fonts/nopage.qnf", description);
    TestData_WriteFile(data + "data/fonts/nopage0.dds", TestData_MakeSolidDDS(16, 8, {255, 255, 255, 255}));
    qnFileManager_PushFilePath("fonts");
    ::testing::internal::CaptureStdout();
    for (const char *pName : {"absent", "short", "nopage"})
        EXPECT_EQ(qnFont_Load(pName), nullptr) << pName;
    std::string out = ::testing::internal::GetCapturedStdout();
    qnFileManager_PopFilePath();
    // The message shows the data path, the pushed folder and the name with its extension, joined
    // by backslashes.
    EXPECT_NE(out.find("Failed to open file 'data\\fonts\\absent.qnf'"), std::string::npos) << out;
    // A failed load must leave no sprites or textures behind, including those made before it
    // failed.
    EXPECT_EQ(qnSpriteManager_GetNumberOfSprites(), 0u);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u);
}

} // namespace
