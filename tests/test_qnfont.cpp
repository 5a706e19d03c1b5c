// Baked fonts: description size, glyph cells and advances, packing, page files,
// refused sizes, and the fonts the build generated.
#include "tools/fontbake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace
{

// Lies under the build's test output folder and not in a fresh folder per run, so files of an
// earlier run may still be there when the test writes.
const std::filesystem::path kOutput = std::filesystem::path(PLIM_TEST_OUTPUT_DIR) / "qnfont";

// A failed bake is reported with its error, but the result is still returned, since a function
// with a return value cannot use ASSERT. Only the packing test passes a smaller page limit.
FontBakeResult Bake(int pixelSize, int maxPageSize = qnFONT_MAX_PAGE_SIZE)
{
    FontBakeOptions options;
    options.pixelSize = pixelSize;
    options.maxPageSize = maxPageSize;
    FontBakeResult result;
    std::string error;
    EXPECT_TRUE(FontBake_Bake(options, &result, &error)) << error;
    return result;
}

bool IsInk(const TexImage &page, int x, int y)
{
    // The fourth byte of a texel is its alpha. Any value but 0 counts as ink, so the faint edge of
    // a smoothed glyph does too.
    return page.rgba[((size_t)y * page.width + x) * 4 + 3] != 0;
}

} // namespace

TEST(QnFont, AdvancesGrowWithSizeAndEveryPrintableGlyphExists)
{
    const int kSizes[] = {9, 16, 24};
    FontBakeResult results[3];
    // All sizes are baked before any check, because the loop below compares each size with the
    // next smaller one.
    for (int i = 0; i < 3; ++i)
        results[i] = Bake(kSizes[i]);
    for (int code = 32; code <= 126; ++code)
    {
        for (int i = 0; i < 3; ++i)
        {
            const qnFontGlyph &glyph = results[i].description.glyphs[code];
            EXPECT_GT(glyph.width, 0) << "code " << code << " at " << kSizes[i];
            EXPECT_EQ(glyph.height, results[i].cellHeight) << "code " << code << " at " << kSizes[i];
            // Bounds the advance to 1.2 times the size: at 9 pixels the limit is 10.8, so a width
            // of 10 passes and 11 does not.
            EXPECT_LE(glyph.width, kSizes[i] * 1.2) << "code " << code << " at " << kSizes[i];
            if (i > 0)
            {
                // Equal widths are allowed, since a narrow glyph may round to the same number of
                // pixels at two sizes.
                EXPECT_GE(glyph.width, results[i - 1].description.glyphs[code].width) << "code " << code << " at " << kSizes[i];
            }
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        const qnFontGlyph *pGlyphs = results[i].description.glyphs;
        EXPECT_GT(pGlyphs['W'].width, pGlyphs['i'].width) << "at " << kSizes[i];
        EXPECT_EQ(pGlyphs['0'].width, pGlyphs['8'].width) << "figures share one width, at " << kSizes[i];
        EXPECT_GE(results[i].cellHeight, kSizes[i]) << "the line holds ascender and descender";
        EXPECT_EQ(pGlyphs[0].width, 0) << "control codes have no glyph";
        EXPECT_EQ(pGlyphs[127].width, 0);
    }
}

// Glyph cells never overlap and keep an empty texel around them, so filtering cannot pick
// up a neighbour; every visible character has ink in its cell. Forced onto small pages,
// the glyphs spread over several, all of them written.
TEST(QnFont, GlyphsArePackedApartAndPagesAreWritten)
{
    // Pages of 64 texels take at most two rows of glyphs: a cell is at least 24 high, and two rows
    // with their empty lines need 51 texels where three would need 76. The printable characters at
    // this size cannot fit into that, so more than one page must come out.
    FontBakeResult result = Bake(24, 64);
    ASSERT_GT(result.pages.size(), 1u);
    ASSERT_EQ(result.description.header.numberOfPages, result.pages.size());
    // For every page, which code has claimed each texel; -1 means none yet.
    std::vector<std::vector<int>> owner;
    for (const TexImage &page : result.pages)
        owner.push_back(std::vector<int>((size_t)page.width * page.height, -1));
    for (int code = 0; code < qnFONT_NUMBER_OF_GLYPHS; ++code)
    {
        const qnFontGlyph &glyph = result.description.glyphs[code];
        // A code without a glyph has width 0 and no cell to check.
        if (!glyph.width)
            continue;
        // An ASSERT, because the page number is used as an index straight after.
        ASSERT_LT(glyph.page, result.pages.size()) << "code " << code;
        const TexImage &page = result.pages[glyph.page];
        // Also an ASSERT: the loops below step one texel outside the cell on each side, and this
        // keeps them on the page. On a page 64 wide, a glyph at x = 40 may be 23 wide, with its
        // border in column 63; at 24 the border would be column 64, off the page.
        ASSERT_TRUE(glyph.x >= 1 && glyph.y >= 1 && glyph.x + glyph.width < page.width && glyph.y + glyph.height < page.height)
            << "code " << code << " leaves no border on its page";
        bool bInk = false;
        for (int y = glyph.y - 1; y <= glyph.y + glyph.height; ++y)
        {
            for (int x = glyph.x - 1; x <= glyph.x + glyph.width; ++x)
            {
                int &cell = owner[glyph.page][(size_t)y * page.width + x];
                bool bBorder = x < glyph.x || y < glyph.y || x == glyph.x + glyph.width || y == glyph.y + glyph.height;
                // Border texels must be empty but are not claimed, so neighbours may share them. A
                // glyph at x = 1 with width 10 fills columns 1 to 10, and the next may start at
                // 12, with column 11 as the border of both.
                if (bBorder)
                {
                    EXPECT_FALSE(IsInk(page, x, y)) << "ink beside code " << code;
                    continue;
                }
                EXPECT_EQ(cell, -1) << "codes " << cell << " and " << code << " overlap";
                cell = code;
                bInk = bInk || IsInk(page, x, y);
            }
        }
        // The space is left out because it has a width but nothing to draw.
        if (code > 32 && code < 127)
        {
            EXPECT_TRUE(bInk) << "code " << code << " has no ink";
        }
    }

    std::filesystem::create_directories(kOutput);
    // A base name without an extension: the description becomes small.qnf and the pages
    // small0.dds, small1.dds and so on.
    std::string name = (kOutput / "small").string();
    std::string error;
    ASSERT_TRUE(FontBake_Write(result, name.c_str(), &error)) << error;
    EXPECT_EQ(std::filesystem::file_size(name + ".qnf"), (uintmax_t)qnFONT_FILE_SIZE);
    for (size_t page = 0; page < result.pages.size(); ++page)
        EXPECT_TRUE(std::filesystem::exists(name + std::to_string(page) + ".dds")) << "page " << page;
}

TEST(QnFont, GlyphsLargerThanARecordHoldsAreRefused)
{
    FontBakeOptions options;
    // A cell for 300 pixels is higher than the 255 that the message must name as the limit.
    options.pixelSize = 300;
    FontBakeResult result;
    std::string error;
    EXPECT_FALSE(FontBake_Bake(options, &result, &error));
    EXPECT_NE(error.find("255"), std::string::npos) << error;

    // Back to a size that the first test bakes without trouble, so that only the font file can be
    // the reason for the refusal.
    options.pixelSize = 16;
    options.pFontFile = "/nonexistent/font.ttf";
    EXPECT_FALSE(FontBake_Bake(options, &result, &error));
    EXPECT_NE(error.find("/nonexistent/font.ttf"), std::string::npos) << error;
}

// The fonts the game loads: "font" from "fonts" and "FEFONT" from "FRONTEND\FONT", each a
// 2,052-byte description whose pages lie beside it under the font's name.
TEST(QnFont, GeneratedFontsAreComplete)
{
    const char *kFonts[] = {"fonts/font", "FRONTEND/FONT/FEFONT"};
    for (const char *pFont : kFonts)
    {
        std::filesystem::path base = std::filesystem::path(PLIM_DATA_DIR) / pFont;
        std::string description = base.string() + ".qnf";
        // The size is checked before the file is read into the structure; file_size throws when
        // there is no such file, which fails the test as well.
        ASSERT_EQ(std::filesystem::file_size(description), (uintmax_t)qnFONT_FILE_SIZE) << description;
        qnFontFile file;
        FILE *pFile = std::fopen(description.c_str(), "rb");
        ASSERT_NE(pFile, nullptr);
        // Reads the description as a single item, so fread returns 1 only if every byte of it
        // arrived.
        ASSERT_EQ(std::fread(&file, sizeof(file), 1, pFile), 1u);
        std::fclose(pFile);
        // Starts at 33, past the space. For each visible character the page it refers to must
        // exist, so a page that no glyph uses is not asked for.
        for (int code = 33; code <= 126; ++code)
        {
            const qnFontGlyph &glyph = file.glyphs[code];
            ASSERT_TRUE(glyph.width && glyph.height) << pFont << " code " << code;
            EXPECT_TRUE(std::filesystem::exists(base.string() + std::to_string(glyph.page) + ".dds")) << pFont << " page " << (int)glyph.page;
        }
    }
}
