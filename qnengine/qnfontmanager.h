// Bitmap fonts: a description of 256 glyph rectangles (".qnf") and texture
// pages; printing queues one sprite per glyph.
#pragma once

#include "qnengine/qnfontformat.h"
#include "qnengine/qntypes.h"

#define qnFONT_MAX_FONTS 4
#define qnFONT_TEXT_BUFFER_LENGTH 1024

struct qnSprite;

struct qnFont
{
    uint8_t header[4];
    qnFontGlyph glyphs[qnFONT_NUMBER_OF_GLYPHS];
    qnSprite *pGlyphSprites[qnFONT_NUMBER_OF_GLYPHS];
    qnFixed spaceWidth;    // advance of a space
};

bool qnFontManager_Init(void);                       // creates the font pool
void qnFontManager_Shutdown(void);                   // destroys every font, then the pool
qnFont *qnFont_Load(const char *pName);              // "<name>.qnf" and pages "<name><page>.dds" in the current folder
void qnFont_Destroy(qnFont *pFont);
void qnFont_SetSpaceWidth(qnFont *pFont, qnFixed advance);
// Formats and queues the text with its bottom-left corner at (x, y); returns the number of characters.
int qnFont_Print(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, const char *pString, ...)
    __attribute__((format(printf, 5, 6)));
// The same, each glyph ringed by four copies one unit left, right, below and above in the outline's
// colour, queued one layer further back: legible on any picture.
int qnFont_PrintOutlined(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, qnColour outline, const char *pString, ...)
    __attribute__((format(printf, 6, 7)));
// The same in a colour of the caller's (glyphs are white), the glyph sprites left as they are.
int qnFont_PrintTinted(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, qnColour colour, const char *pString, ...)
    __attribute__((format(printf, 6, 7)));
// The same, each glyph and advance scaled from the text's bottom-left corner.
int qnFont_PrintTintedScaled(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, qnColour colour, qnFixed scale,
                             const char *pString, ...) __attribute__((format(printf, 7, 8)));
// How far the text advances printed unscaled: glyph widths and spaces, characters without a glyph taking none.
qnFixed qnFont_GetTextWidth(const qnFont *pFont, const char *pText);
// The same, scaled about each glyph's centre and drawn as a dark half-transparent shade.
int qnFont_PrintScaled(qnFont *pFont, qnFixed x, qnFixed y, qnFixed scale, int32_t layer, const char *pString, ...)
    __attribute__((format(printf, 6, 7)));
