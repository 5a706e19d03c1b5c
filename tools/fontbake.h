// Baking TrueType fonts into the game's bitmap fonts: a ".qnf" description and
// its DXT1 pages of white glyphs on transparent texels. Every glyph is a cell
// as wide as its advance and as high as the line, with the baseline at the same
// row in every cell, since the description keeps no bearings. Also renders
// anti-aliased text for drawn content.
#pragma once

#include "qnengine/qnfontformat.h"
#include "tools/texconvert.h"

#include <string>
#include <vector>

#define FONTBAKE_DEFAULT_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
#define FONTBAKE_DEFAULT_BOLD_FONT "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"

struct FontBakeOptions
{
    const char *pFontFile = FONTBAKE_DEFAULT_FONT;
    int pixelSize = 16;                       // nominal size (em) in texels; one texel is one unit of the virtual screen
    int maxPageSize = qnFONT_MAX_PAGE_SIZE;   // pages are powers of two up to this, the smallest that holds every glyph
};

struct FontBakeResult
{
    qnFontFile description;
    std::vector<TexImage> pages;              // RGBA, one per page number
    int cellHeight = 0;                       // height of every glyph cell
    int baseline = 0;                         // rows from the top of a cell to the baseline
};

// Anti-aliased coverage of one line of text, rows top first.
struct FontBakeText
{
    int width = 0;
    int height = 0;
    int baseline = 0;                         // rows from the top to the baseline
    std::vector<uint8_t> coverage;            // 0..255 per pixel
};

bool FontBake_Bake(const FontBakeOptions &options, FontBakeResult *pResult, std::string *pError); // codes 32..126 and 160..255 the font has
bool FontBake_Write(const FontBakeResult &result, const char *pName, std::string *pError);          // pName.qnf and pName0.dds, pName1.dds ...
bool FontBake_RenderText(const char *pFontFile, int pixelSize, const char *pString, int letterSpacing, FontBakeText *pText, std::string *pError); // Latin-1 text, kerned
