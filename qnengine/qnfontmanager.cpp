/*
 * Loads bitmap fonts from a description and its texture pages, and turns formatted text into
 * queued sprites. A font lives in a fixed pool and owns one sprite per visible glyph; the pool and
 * one text buffer shared by all prints sit in a module global, so qnFontManager_Init must run
 * before the first load. The print functions differ only in the style, colour, scale and outline
 * they pass to qnFont_Queue, which formats the text, then walks it byte by byte, drawing and
 * advancing x.
 */
#include "qnengine/qnfontmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntexturemanager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

// Constants

#define NAME_LENGTH 256
#define INITIAL_SPACE_WIDTH 2

// Records

struct qnFontManager
{
    qnFreeList *pFontPool;
    char textBuffer[qnFONT_TEXT_BUFFER_LENGTH];
};

// Module globals

static qnFontManager g_fontManager;

// Internal functions

static void qnFontManager_DestroyCallback(void *pBlock)
{
    qnFont_Destroy((qnFont *)pBlock);
}

// Fills the header and glyph table from the font's description in the current folder. The font is
// touched only after a complete read, so a missing or short file leaves it as it was.
static bool qnFont_ReadDescription(qnFont *pFont, const char *pName)
{
    char fileName[NAME_LENGTH];
    std::snprintf(fileName, sizeof(fileName), qnFONT_DESCRIPTION_FORMAT, pName);
    qnFileStream *pStream = qnFileManager_Open(fileName, "rb");
    if (!pStream)
        return false;
    qnFontFile description;
    // An element size of 1 makes the result a byte count for both kinds of stream, since loose
    // files return elements read and pak chunks return bytes.
    int length = pStream->Read ? pStream->Read(&description, 1, sizeof(description), pStream) : 0;
    bool bRead = length == (int)sizeof(description);
    // The fault is reported before Close, because closing frees the stream that names the file.
    if (!bRead)
        qnFileManager_ReportFault(pStream, "too short for a font description: %d of its %d bytes", length < 0 ? 0 : length,
                                  (int)sizeof(description));
    pStream->Close(pStream);
    if (!bRead)
        return false;
    std::memcpy(pFont->header, &description.header, sizeof(pFont->header));
    std::memcpy(pFont->glyphs, description.glyphs, sizeof(pFont->glyphs));
    return true;
}

// Creates a sprite for each glyph that has an area. On failure the sprites made so far stay in
// pGlyphSprites, and the caller releases them through qnFont_Destroy.
static bool qnFont_CreateGlyphSprites(qnFont *pFont, const char *pName)
{
    for (int i = 0; i < qnFONT_NUMBER_OF_GLYPHS; ++i)
    {
        const qnFontGlyph &glyph = pFont->glyphs[i];
        // The slot stays null, which printing and measuring take to mean that the character has no
        // glyph.
        if (!glyph.width || !glyph.height)
            continue;
        char pageName[NAME_LENGTH];
        // A font named "menu" with a glyph on page 1 gives "menu1.dds".
        std::snprintf(pageName, sizeof(pageName), qnFONT_PAGE_FORMAT, pName, glyph.page);
        qnSprite *pSprite = qnSprite_Create(pageName);
        if (!pSprite)
            return false;
        qnSprite_SetSourcePosition(pSprite, qnFixed_FromInt(glyph.x), qnFixed_FromInt(glyph.y));
        qnSprite_SetSize(pSprite, qnFixed_FromInt(glyph.width), qnFixed_FromInt(glyph.height));
        qnSprite_SetFlags(pSprite, SpriteFlag_Blend);
        pFont->pGlyphSprites[i] = pSprite;
    }
    return true;
}

// How a text is queued: plainly, scaled (and shaded), or tinted.
enum qnFontStyle
{
    qnFontStyle_Plain,
    qnFontStyle_Scaled,
    qnFontStyle_Tinted
};

// Shared body of every print function. Spaces only move x, and characters without a glyph are
// skipped without an advance. The result counts the formatted bytes, including spaces and skipped
// characters, or is 0 when formatting fails.
static int qnFont_Queue(qnFont *pFont, qnFixed x, qnFixed y, qnFixed scale, qnFontStyle style, qnColour colour,
                        int32_t layer, const qnColour *pOutline, const char *pString, va_list arguments)
{
    // Scaled prints shade and scale the glyph sprites themselves; tinted ones only their entries.
    const bool bScaled = style == qnFontStyle_Scaled;
    const bool bAdvanceScaled = bScaled || style == qnFontStyle_Tinted;
    int length = std::vsnprintf(g_fontManager.textBuffer, sizeof(g_fontManager.textBuffer), pString, arguments);
    if (length < 0)
        return 0;
    // vsnprintf returns the length the whole text would have had, so a longer text is cut to the
    // 1023 bytes the buffer holds before its terminator.
    if (length >= (int)sizeof(g_fontManager.textBuffer))
        length = (int)sizeof(g_fontManager.textBuffer) - 1;

    for (int i = 0; i < length; ++i)
    {
        // The unsigned type keeps codes above 127 from becoming negative indices where char is
        // signed.
        uint8_t code = (uint8_t)g_fontManager.textBuffer[i];
        if (code == ' ')
        {
            x += bAdvanceScaled ? qnFixed_Mul(pFont->spaceWidth, scale) : pFont->spaceWidth;
            continue;
        }
        qnSprite *pSprite = pFont->pGlyphSprites[code];
        if (!pSprite)
            continue;
        if (bScaled)
        {
            // These act on the font's own glyph sprite, so they must precede the draw call below.
            qnSprite_SetScale(pSprite, scale, scale);
            qnSprite_SetFlags(pSprite, SpriteFlag_Centred | SpriteFlag_Blend);
            qnSprite_SetColour(pSprite, qnColour_Make(32, 32, 32, 128));
        }
        if (pOutline)
        {
            // The outline copies use the unscaled one-unit offsets and go to layer + 1, behind the
            // glyph itself.
            static constexpr qnFixed s_ring[4][2] = {{-qnFIXED_ONE, 0}, {qnFIXED_ONE, 0}, {0, -qnFIXED_ONE}, {0, qnFIXED_ONE}};
            for (const auto &offset : s_ring)
                qnSprite_DrawTinted(pSprite, x + offset[0], y + offset[1], layer + 1, *pOutline);
        }
        if (style == qnFontStyle_Tinted)
            qnSprite_DrawTinted(pSprite, x, y, layer, colour, scale);
        else
            qnSprite_Draw(pSprite, x, y, layer);
        // The advance comes from the glyph table, not from the sprite. A glyph 10 wide moves x by
        // 10 in plain style and by 5 in the other two at half scale.
        qnFixed advance = qnFixed_FromInt(pFont->glyphs[code].width);
        x += bAdvanceScaled ? qnFixed_Mul(advance, scale) : advance;
    }
    return length;
}

// Operations

bool qnFontManager_Init(void)
{
    std::memset(&g_fontManager, 0, sizeof(g_fontManager));
    g_fontManager.pFontPool = qnFreeList_Create(sizeof(qnFont), qnFONT_MAX_FONTS);
    return g_fontManager.pFontPool != nullptr;
}

// Fonts are destroyed before the pool because each owns sprites that freeing the pool's memory
// alone would not release. Clearing the globals makes a second call do nothing.
void qnFontManager_Shutdown(void)
{
    if (g_fontManager.pFontPool)
    {
        qnFreeList_ForEachAllocated(g_fontManager.pFontPool, qnFontManager_DestroyCallback);
        qnFreeList_Destroy(g_fontManager.pFontPool);
    }
    std::memset(&g_fontManager, 0, sizeof(g_fontManager));
}

// Returns null when the pool is full or when the description or a page sprite cannot be made; a
// partly built font is destroyed first. The caller owns the result until qnFont_Destroy or the
// manager's shutdown.
qnFont *qnFont_Load(const char *pName)
{
    qnASSERT(pName);
    qnFont *pFont = (qnFont *)qnFreeList_Allocate(g_fontManager.pFontPool);
    if (!pFont)
        return nullptr;
    // Null sprite pointers let qnFont_Destroy run on a font whose loading stopped at any point.
    std::memset(pFont, 0, sizeof(*pFont));
    if (!qnFont_ReadDescription(pFont, pName))
    {
        qnFont_Destroy(pFont);
        return nullptr;
    }
    // The pages lie beside the description.
    bool bPushed = qnTextureManager_PushTextureFilePath(qnFileManager_GetFilePath()) != 0;
    // The texture path is popped only if the push succeeded, and before the result is tested, so a
    // failed load leaves that stack balanced too.
    bool bCreated = qnFont_CreateGlyphSprites(pFont, pName);
    if (bPushed)
        qnTextureManager_PopTextureFilePath();
    if (!bCreated)
    {
        qnFont_Destroy(pFont);
        return nullptr;
    }
    pFont->spaceWidth = INITIAL_SPACE_WIDTH;
    return pFont;
}

// Releases the glyph sprites, then returns the block to the pool, after which the pointer must not
// be used.
void qnFont_Destroy(qnFont *pFont)
{
    qnASSERT(pFont);
    for (qnSprite *&pSprite : pFont->pGlyphSprites)
    {
        if (pSprite)
            qnSprite_Destroy(pSprite);
        pSprite = nullptr;
    }
    qnFreeList_Free(g_fontManager.pFontPool, pFont);
}

void qnFont_SetSpaceWidth(qnFont *pFont, qnFixed advance)
{
    qnASSERT(pFont);
    pFont->spaceWidth = advance;
}

int qnFont_Print(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, const char *pString, ...)
{
    qnASSERT(pFont && pString);
    va_list arguments;
    va_start(arguments, pString);
    // Plain style ignores both the scale and the empty colour passed here.
    int length = qnFont_Queue(pFont, x, y, qnFIXED_ONE, qnFontStyle_Plain, {}, layer, nullptr, pString, arguments);
    va_end(arguments);
    return length;
}

int qnFont_PrintOutlined(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, qnColour outline, const char *pString, ...)
{
    qnASSERT(pFont && pString);
    va_list arguments;
    va_start(arguments, pString);
    int length = qnFont_Queue(pFont, x, y, qnFIXED_ONE, qnFontStyle_Plain, {}, layer, &outline, pString, arguments);
    va_end(arguments);
    return length;
}

int qnFont_PrintTinted(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, qnColour colour, const char *pString, ...)
{
    qnASSERT(pFont && pString);
    va_list arguments;
    va_start(arguments, pString);
    int length = qnFont_Queue(pFont, x, y, qnFIXED_ONE, qnFontStyle_Tinted, colour, layer, nullptr, pString, arguments);
    va_end(arguments);
    return length;
}

int qnFont_PrintTintedScaled(qnFont *pFont, qnFixed x, qnFixed y, int32_t layer, qnColour colour, qnFixed scale,
                             const char *pString, ...)
{
    qnASSERT(pFont && pString);
    va_list arguments;
    va_start(arguments, pString);
    int length = qnFont_Queue(pFont, x, y, scale, qnFontStyle_Tinted, colour, layer, nullptr, pString, arguments);
    va_end(arguments);
    return length;
}

// Follows the same advance rules as qnFont_Queue in plain style, so the two must change together.
// Glyphs 8 and 6 wide with a space between them give 14 plus the space width. The text is taken
// literally, without formatting or the buffer's length limit.
qnFixed qnFont_GetTextWidth(const qnFont *pFont, const char *pText)
{
    qnASSERT(pFont && pText);
    qnFixed width = 0;
    for (const char *p = pText; *p; ++p)
    {
        const uint8_t code = (uint8_t)*p;
        if (code == ' ')
            width += pFont->spaceWidth;
        else if (pFont->pGlyphSprites[code])
            width += qnFixed_FromInt(pFont->glyphs[code].width);
    }
    return width;
}

int qnFont_PrintScaled(qnFont *pFont, qnFixed x, qnFixed y, qnFixed scale, int32_t layer, const char *pString, ...)
{
    qnASSERT(pFont && pString);
    va_list arguments;
    va_start(arguments, pString);
    int length = qnFont_Queue(pFont, x, y, scale, qnFontStyle_Scaled, {}, layer, nullptr, pString, arguments);
    va_end(arguments);
    return length;
}
