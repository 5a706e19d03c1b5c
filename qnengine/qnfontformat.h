// Bitmap font descriptions (".qnf"): a 4-byte header and one 8-byte glyph
// record per character code 0..255, in code order, 2,052 bytes in all. Glyphs
// are cut out of DDS pages named after the font and the page number, in the
// description's folder. A glyph's width is also its advance; its height is the
// line cell, so glyphs sit on a common baseline; x, y is its top-left texel.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "file records are read in place");

#define qnFONT_NUMBER_OF_GLYPHS 256
#define qnFONT_FILE_SIZE 2052
#define qnFONT_DESCRIPTION_FORMAT "%s.qnf"   // from the font name
#define qnFONT_PAGE_FORMAT "%s%d.dds"        // from the font name and a glyph's page
#define qnFONT_MAX_PAGE_SIZE 256             // x and y are bytes, so a page is at most 256 texels wide and high

// Written by the baker for tools; the engine keeps it without interpreting it.
struct qnFontFileHeader
{
    char tag[3];              // "QNF"
    uint8_t numberOfPages;    // page files 0 .. numberOfPages - 1
};

struct qnFontGlyph
{
    uint8_t page;             // number of the texture page
    uint8_t x, y;             // top-left texel in the page
    uint8_t width, height;    // texels; a glyph with either 0 does not exist
    uint8_t unused[3];
};

struct qnFontFile
{
    qnFontFileHeader header;
    qnFontGlyph glyphs[qnFONT_NUMBER_OF_GLYPHS];
};

static_assert(sizeof(qnFontFileHeader) == 4);
static_assert(sizeof(qnFontGlyph) == 8);
static_assert(sizeof(qnFontFile) == qnFONT_FILE_SIZE);
static_assert(offsetof(qnFontFile, glyphs) == 4);
