// Font baking with FreeType. Glyphs are rasterised with the font's own hinting
// in monochrome at small sizes, where thresholded anti-aliasing would break
// strokes, and thresholded from anti-aliased coverage at larger ones, since a
// DXT1 texel is either opaque or transparent anyway.
#include "tools/fontbake.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Constants

static constexpr int kMonochromeBelow = 16;       // pixel sizes under this use monochrome hinting
// Half coverage is enough: 127 stays transparent and 128 becomes ink.
static constexpr int kCoverageThreshold = 128;    // anti-aliased coverage from which a texel is ink
static constexpr int kPadding = 1;                // empty texels around every glyph, so filtering never reaches a neighbour
// Ordered by area, each twice the one before, so the first size that takes every glyph on one page
// is also the smallest.
static constexpr int kPageSizes[][2] = {{32, 32}, {64, 32}, {64, 64}, {128, 64}, {128, 128}, {256, 128}, {256, 256}};

struct FontBakeRange
{
    int first, last;
};
// Codes 127 to 159 are control characters and get no record. The codes also index the
// description's glyph table in FontBake_Bake.
static constexpr FontBakeRange kRanges[] = {{32, 126}, {160, 255}};

// Records

// A rendered glyph before packing: its cell and its ink.
struct FontBakeGlyph
{
    int code = 0;
    int cellWidth = 0;
    int inkLeft = 0;                  // column of the first ink column within the cell
    int inkTop = 0;                   // rows above the baseline of the first ink row
    int inkWidth = 0, inkHeight = 0;
    std::vector<uint8_t> ink;         // 1 per ink texel
    // Set by FontBake_Pack: the top left texel of the cell, padding not included.
    int page = 0, x = 0, y = 0;
};

// FreeType library and face, released together.
struct FontBakeFace
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face goes first, because closing the library also frees its faces and the face would
    // then be released twice. The tests cover a FontBake_Open that stopped halfway.
    ~FontBakeFace()
    {
        if (face)
            FT_Done_Face(face);
        if (library)
            FT_Done_FreeType(library);
    }
};

// Internal functions

static bool FontBake_SetError(std::string *pError, const char *pFormat, ...) __attribute__((format(printf, 2, 3)));
// Returns false in every case, so a caller can report and fail in one statement. The text is cut
// at 511 characters, and a null pError drops it.
static bool FontBake_SetError(std::string *pError, const char *pFormat, ...)
{
    if (pError)
    {
        char message[512];
        va_list arguments;
        va_start(arguments, pFormat);
        std::vsnprintf(message, sizeof(message), pFormat, arguments);
        va_end(arguments);
        *pError = message;
    }
    return false;
}

// On failure whatever was already opened stays in pFace, and the destructor of the caller's
// FontBakeFace releases it.
static bool FontBake_Open(FontBakeFace *pFace, const char *pFontFile, int pixelSize, std::string *pError)
{
    if (FT_Init_FreeType(&pFace->library) != 0)
        return FontBake_SetError(pError, "cannot start FreeType");
    if (FT_New_Face(pFace->library, pFontFile, 0, &pFace->face) != 0)
        return FontBake_SetError(pError, "cannot read the font '%s'", pFontFile);
    if (pixelSize <= 0 || FT_Set_Pixel_Sizes(pFace->face, 0, (FT_UInt)pixelSize) != 0)
        return FontBake_SetError(pError, "the font '%s' cannot be set to %d pixels", pFontFile, pixelSize);
    return true;
}

static bool FontBake_IsInk(const FT_Bitmap &bitmap, int column, int row)
{
    const uint8_t *pRow = bitmap.buffer + (ptrdiff_t)row * bitmap.pitch;
    // One bit per texel, the leftmost in the highest bit: column 10 is in byte 1, shifted right by
    // 5.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
        return (pRow[column >> 3] >> (7 - (column & 7))) & 1;
    return pRow[column] >= kCoverageThreshold;
}

// Renders every code of the ranges the font has; the cell is as wide as the advance, widened
// only where ink would fall outside it.
static bool FontBake_RenderGlyphs(FT_Face face, int pixelSize, std::vector<FontBakeGlyph> *pGlyphs, std::string *pError)
{
    bool bMonochrome = pixelSize < kMonochromeBelow;
    // The mono target selects hinting for whole texels and FT_LOAD_MONOCHROME the one-bit
    // rendering; FontBake_IsInk tells the two kinds of bitmap apart by their pixel mode.
    FT_Int32 loadFlags = FT_LOAD_RENDER | (bMonochrome ? (FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) : FT_LOAD_TARGET_NORMAL);
    for (const FontBakeRange &range : kRanges)
    {
        for (int code = range.first; code <= range.last; ++code)
        {
            FT_UInt index = FT_Get_Char_Index(face, (FT_ULong)code);
            // Index 0 is the font's missing-character glyph. Skipping it keeps placeholder boxes
            // out of the pages and leaves that code's record zero.
            if (index == 0 || FT_Load_Glyph(face, index, loadFlags) != 0)
                continue;
            // The slot belongs to the face and the next load overwrites it, so the ink is copied
            // into the glyph below.
            const FT_GlyphSlot slot = face->glyph;
            if (slot->format != FT_GLYPH_FORMAT_BITMAP)
                continue;
            const FT_Bitmap &bitmap = slot->bitmap;

            FontBakeGlyph glyph;
            glyph.code = code;
            // The advance is in 26.6 fixed point and is rounded to the nearest texel: 8.5 is 544,
            // and (544 + 32) >> 6 gives 9.
            int advance = (int)((slot->advance.x + 32) >> 6);
            // Ink that starts left of the pen is moved right to column 0: a bitmap_left of -2
            // gives shift 2 and inkLeft 0, while 1 stays 1.
            int shift = slot->bitmap_left < 0 ? -slot->bitmap_left : 0;
            glyph.inkLeft = slot->bitmap_left + shift;
            glyph.inkTop = slot->bitmap_top;
            glyph.inkWidth = (int)bitmap.width;
            glyph.inkHeight = (int)bitmap.rows;
            glyph.cellWidth = advance > glyph.inkLeft + glyph.inkWidth ? advance : glyph.inkLeft + glyph.inkWidth;
            if (glyph.cellWidth <= 0)
                continue;
            glyph.ink.resize((size_t)glyph.inkWidth * glyph.inkHeight);
            for (int row = 0; row < glyph.inkHeight; ++row)
                for (int column = 0; column < glyph.inkWidth; ++column)
                    glyph.ink[(size_t)row * glyph.inkWidth + column] = FontBake_IsInk(bitmap, column, row) ? 1 : 0;
            pGlyphs->push_back(std::move(glyph));
        }
    }
    if (pGlyphs->empty())
        return FontBake_SetError(pError, "the font has none of the characters 32..126");
    return true;
}

// Places the glyphs in rows on pages of the given size; false when one page is not enough and
// bSinglePage is set, or when a glyph does not fit on a page at all.
static bool FontBake_Pack(std::vector<FontBakeGlyph> *pGlyphs, int cellHeight, int pageWidth, int pageHeight, bool bSinglePage,
                          int *pNumberOfPages)
{
    // The position starts inside the border and each step adds one padding, so neighbours share a
    // single empty texel.
    int page = 0, x = kPadding, y = kPadding;
    for (FontBakeGlyph &glyph : *pGlyphs)
    {
        // A glyph that passes this test fits at the start of a row on an empty page, so the
        // wrapping below needs no second test.
        if (glyph.cellWidth + 2 * kPadding > pageWidth || cellHeight + 2 * kPadding > pageHeight)
            return false;
        // On a page 32 wide, cells of 8 go to x 1, 10 and 19; the fourth would need 28 + 8 + 1 =
        // 37 and starts a new row.
        if (x + glyph.cellWidth + kPadding > pageWidth)
        {
            x = kPadding;
            y += cellHeight + kPadding;
        }
        if (y + cellHeight + kPadding > pageHeight)
        {
            if (bSinglePage)
                return false;
            ++page;
            x = kPadding;
            y = kPadding;
        }
        // A failed attempt leaves positions behind; a later successful call starts from the first
        // glyph and overwrites them all.
        glyph.page = page;
        glyph.x = x;
        glyph.y = y;
        x += glyph.cellWidth + kPadding;
    }
    *pNumberOfPages = page + 1;
    return true;
}

// Operations

bool FontBake_Bake(const FontBakeOptions &options, FontBakeResult *pResult, std::string *pError)
{
    FontBakeFace face;
    if (!FontBake_Open(&face, options.pFontFile, options.pixelSize, pError))
        return false;
    std::vector<FontBakeGlyph> glyphs;
    if (!FontBake_RenderGlyphs(face.face, options.pixelSize, &glyphs, pError))
        return false;

    // One line cell for all: from the highest ink or the ascender down to the lowest ink or the descender.
    const FT_Size_Metrics &metrics = face.face->size->metrics;
    // Both are rounded up so that no part of a row is lost: an ascender of 14.25 is 912, and (912
    // + 63) >> 6 gives 15. The descender is negative below the baseline, hence the sign change.
    int ascent = (int)((metrics.ascender + 63) >> 6);
    int descent = (int)((-metrics.descender + 63) >> 6);
    for (const FontBakeGlyph &glyph : glyphs)
    {
        if (glyph.inkHeight == 0)
            continue;
        ascent = glyph.inkTop > ascent ? glyph.inkTop : ascent;
        descent = glyph.inkHeight - glyph.inkTop > descent ? glyph.inkHeight - glyph.inkTop : descent;
    }
    int cellHeight = ascent + descent;
    for (const FontBakeGlyph &glyph : glyphs)
    {
        // Checked before packing, because the records store width and height as bytes and the
        // casts below would wrap.
        if (glyph.cellWidth > 255 || cellHeight > 255)
            return FontBake_SetError(pError,
                                     "character %d is %dx%d texels at %d pixels; glyph records hold at most 255x255, so bake at a smaller size",
                                     glyph.code, glyph.cellWidth, cellHeight, options.pixelSize);
    }

    int maxPage = options.maxPageSize > 0 && options.maxPageSize < qnFONT_MAX_PAGE_SIZE ? options.maxPageSize : qnFONT_MAX_PAGE_SIZE;
    int pageWidth = 0, pageHeight = 0, numberOfPages = 0;
    for (const auto &size : kPageSizes)
    {
        if (size[0] <= maxPage && size[1] <= maxPage && FontBake_Pack(&glyphs, cellHeight, size[0], size[1], true, &numberOfPages))
        {
            pageWidth = size[0];
            pageHeight = size[1];
            break;
        }
    }
    if (pageWidth == 0)
    {
        pageWidth = pageHeight = 4;
        // Finds the largest power of two within maxPage: 200 gives 128.
        while (pageWidth * 2 <= maxPage)
            pageWidth = pageHeight = pageWidth * 2;
        // Without bSinglePage, packing fails only for a cell larger than the page.
        if (!FontBake_Pack(&glyphs, cellHeight, pageWidth, pageHeight, false, &numberOfPages))
            return FontBake_SetError(pError, "glyphs of %d texels in height do not fit on pages of %dx%d", cellHeight, pageWidth, pageHeight);
        if (numberOfPages > 255)
            return FontBake_SetError(pError, "the glyphs need %d pages; page numbers are bytes", numberOfPages);
    }

    // Codes that were not rendered keep a record of zeroes. The tag is copied as three bytes,
    // without a terminator.
    std::memset(&pResult->description, 0, sizeof(pResult->description));
    std::memcpy(pResult->description.header.tag, "QNF", 3);
    pResult->description.header.numberOfPages = (uint8_t)numberOfPages;
    pResult->pages.assign((size_t)numberOfPages, TexImage());
    for (TexImage &page : pResult->pages)
    {
        page.width = pageWidth;
        page.height = pageHeight;
        page.rgba.assign((size_t)pageWidth * pageHeight * 4, 0);
    }
    for (const FontBakeGlyph &glyph : glyphs)
    {
        qnFontGlyph &record = pResult->description.glyphs[glyph.code];
        record.page = (uint8_t)glyph.page;
        record.x = (uint8_t)glyph.x;
        record.y = (uint8_t)glyph.y;
        record.width = (uint8_t)glyph.cellWidth;
        record.height = (uint8_t)cellHeight;
        TexImage &page = pResult->pages[(size_t)glyph.page];
        for (int row = 0; row < glyph.inkHeight; ++row)
        {
            // Lines every glyph up on the same baseline: with ascent 15 and inkTop 9 the ink
            // starts in row 6. As ascent and descent cover the ink of all glyphs, the row stays
            // within the cell.
            int cellRow = ascent - glyph.inkTop + row;
            for (int column = 0; column < glyph.inkWidth; ++column)
            {
                if (!glyph.ink[(size_t)row * glyph.inkWidth + column])
                    continue;
                uint8_t *pTexel = &page.rgba[(((size_t)glyph.y + cellRow) * pageWidth + glyph.x + glyph.inkLeft + column) * 4];
                pTexel[0] = pTexel[1] = pTexel[2] = pTexel[3] = 255;
            }
        }
    }
    pResult->cellHeight = cellHeight;
    pResult->baseline = ascent;
    return true;
}

// The description goes last, so it is written only once all its pages are. It is the struct's raw
// bytes, which makes the layout of qnFontFile the file format.
bool FontBake_Write(const FontBakeResult &result, const char *pName, std::string *pError)
{
    char path[4096];
    for (size_t page = 0; page < result.pages.size(); ++page)
    {
        std::snprintf(path, sizeof(path), qnFONT_PAGE_FORMAT, pName, (int)page);
        if (!TexConvert_WriteDDS(result.pages[page], path, pError))
            return false;
    }
    std::snprintf(path, sizeof(path), qnFONT_DESCRIPTION_FORMAT, pName);
    return TexConvert_WriteFile(path, &result.description, sizeof(result.description), pError);
}

// Leaves pText alone if the font cannot be opened. A character the font lacks is drawn as glyph 0,
// unlike in baking, where it is skipped.
bool FontBake_RenderText(const char *pFontFile, int pixelSize, const char *pString, int letterSpacing, FontBakeText *pText, std::string *pError)
{
    FontBakeFace face;
    if (!FontBake_Open(&face, pFontFile, pixelSize, pError))
        return false;
    FT_Face ft = face.face;
    bool bKerning = FT_HAS_KERNING(ft);
    const FT_Size_Metrics &metrics = ft->size->metrics;
    int ascent = (int)((metrics.ascender + 63) >> 6);
    int descent = (int)((-metrics.descender + 63) >> 6);

    // Two passes: the first measures, the second draws at the same pen positions.
    int leftmost = 0;
    for (int pass = 0; pass < 2; ++pass)
    {
        long pen = 0;   // 26.6
        int right = 0;
        FT_UInt previous = 0;
        for (const unsigned char *p = (const unsigned char *)pString; *p; ++p)
        {
            FT_UInt index = FT_Get_Char_Index(ft, *p);
            if (bKerning && previous && index)
            {
                FT_Vector kerning;
                if (FT_Get_Kerning(ft, previous, index, FT_KERNING_DEFAULT, &kerning) == 0)
                    pen += kerning.x;
            }
            previous = index;
            if (FT_Load_Glyph(ft, index, FT_LOAD_RENDER | FT_LOAD_TARGET_LIGHT) != 0)
                continue;
            const FT_GlyphSlot slot = ft->glyph;
            const FT_Bitmap &bitmap = slot->bitmap;
            // The pen keeps its fraction, and only the drawn position is cut to whole pixels.
            int left = (int)(pen >> 6) + slot->bitmap_left;
            if (pass == 0)
            {
                ascent = slot->bitmap_top > ascent ? slot->bitmap_top : ascent;
                descent = (int)bitmap.rows - slot->bitmap_top > descent ? (int)bitmap.rows - slot->bitmap_top : descent;
                right = left + (int)bitmap.width > right ? left + (int)bitmap.width : right;
                // Never above 0. If the first letter starts at -2 and the ink ends at 50, the
                // image is 52 wide and everything is drawn 2 to the right.
                leftmost = left < leftmost ? left : leftmost;
            }
            else
            {
                for (int row = 0; row < (int)bitmap.rows; ++row)
                {
                    int y = ascent - slot->bitmap_top + row;
                    for (int column = 0; column < (int)bitmap.width; ++column)
                    {
                        int x = left - leftmost + column;
                        if (x < 0 || x >= pText->width || y < 0 || y >= pText->height)
                            continue;
                        uint8_t value = bitmap.buffer[(ptrdiff_t)row * bitmap.pitch + column];
                        uint8_t &out = pText->coverage[(size_t)y * pText->width + x];
                        // Keeps the stronger coverage where neighbouring letters overlap, so the
                        // later one does not erase the earlier.
                        out = value > out ? value : out;
                    }
                }
            }
            // Whole pixels of spacing become 26.6 units. The spacing after the last letter adds no
            // width, as right follows the bitmaps and not the pen.
            pen += slot->advance.x + (long)letterSpacing * 64;
        }
        if (pass == 0)
        {
            // An empty string still gives an image one pixel wide and one line high.
            pText->width = right - leftmost > 0 ? right - leftmost : 1;
            pText->height = ascent + descent;
            pText->baseline = ascent;
            pText->coverage.assign((size_t)pText->width * pText->height, 0);
        }
    }
    return true;
}
