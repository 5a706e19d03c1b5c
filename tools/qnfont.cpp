// qnfont: bakes a TrueType font into a game font.
//   qnfont [--font FILE.ttf | --bold] [--size PIXELS] [--page MAX] [--preview FILE.png] NAME
// writes NAME.qnf and its pages NAME0.dds, NAME1.dds ... (the game derives the
// page names from the font name). A glyph's texels are units of the 320x240
// virtual screen, so --size is the em size in those units.
#include "tools/fontbake.h"
#include "tools/toolhelp.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>


// Turns a command line into bake options, has the font baked and its files written, and can then
// draw sample text from the baked glyphs in memory. The argument loop fills one options record and
// two file names; baking, writing and the preview follow in that order, each running only if the
// step before it succeeded. The preview reads the same result that was written, so it shows the
// glyph boxes and pages the font files were made from. Failures end in exit status 1, wrong
// arguments in the usage text.
static constexpr int kPreviewScale = 2;   // the virtual screen is shown at twice its size
// Each byte indexes the glyph table directly, so the accented letters are written as hex escapes:
// they stay single Latin-1 bytes whatever encoding the source is saved in.
static constexpr const char *kPreviewLines[] = {
    "ABCDEFGHIJKLMNOPQRSTUVWXYZ",
    "abcdefghijklmnopqrstuvwxyz",
    "0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
    "\xC0\xC9\xCE\xD5\xDC \xE7\xF1\xDF \xA1\xBF \xA9\xAE\xB0\xB1",
    "30fps  1234 Triangles  ENGLISH",
};

// The help, and the manual page made from it.
static constexpr const char *s_usages[] = {
    "[--font FILE.ttf | --bold] [--size PIXELS] [--page MAX] [--preview FILE.png] NAME",
};
// Only the help text comes from this table. The argument loop in main tests the options itself, so
// a new option needs an entry in both places.
static constexpr ToolHelpItem s_options[] = {
    {"--font FILE.ttf", "the TrueType font to bake (default " FONTBAKE_DEFAULT_FONT ")"},
    {"--bold", "bake " FONTBAKE_DEFAULT_BOLD_FONT},
    {"--size PIXELS", "the em size in texels, which are units of the 320x240 screen (default 16)"},
    {"--page MAX", "the largest page's width and height, at most 256 (default 256)"},
    {"--preview FILE.png", "also write a picture of sample text drawn with the baked glyphs"},
};
static constexpr ToolHelpSection s_sections[] = {
    TOOLHELP_SECTION("Options", nullptr, s_options),
    TOOLHELP_TEXT("Exit status", "0 when the font is written, 1 when it cannot be baked or written, 2 for a wrong "
                                 "command line."),
    TOOLHELP_TEXT("See also", TOOLHELP_TOOLS_GUIDE),
};
static constexpr ToolHelp s_help = {
    "qnfont", "bakes a TrueType font into a game font", s_usages, std::size(s_usages),
    "qnfont writes NAME.qnf and its pages NAME0.dds, NAME1.dds ...: white glyphs of the printable Latin-1 "
    "characters on transparent texels. A glyph's texels are units of the game's 320x240 virtual screen.",
    s_sections, std::size(s_sections)};

// Sample text on a dark ground, as the game draws it: cell after cell, each advancing by its width.
static bool Qnfont_WritePreview(const FontBakeResult &result, const char *pPath)
{
    // First pass: measure the picture. The 8 in height is a margin of 4 above and 4 below the
    // lines; each line gets 8 at the left and 8 at the right.
    int width = 8, height = 8;
    for (const char *pLine : kPreviewLines)
    {
        int lineWidth = 8;
        // The cast to unsigned matters: with a signed char, a byte such as 0xC0 would become a
        // negative index.
        for (const unsigned char *p = (const unsigned char *)pLine; *p; ++p)
            lineWidth += result.description.glyphs[*p].width;
        width = lineWidth + 8 > width ? lineWidth + 8 : width;
        height += result.cellHeight + 2;
    }
    std::vector<uint8_t> rgb((size_t)width * height * kPreviewScale * kPreviewScale * 3);
    for (size_t i = 0; i < rgb.size(); i += 3)
    {
        rgb[i] = 40;
        rgb[i + 1] = 48;
        rgb[i + 2] = 64;
    }
    int y = 4;
    for (const char *pLine : kPreviewLines)
    {
        int x = 8;
        for (const unsigned char *p = (const unsigned char *)pLine; *p; ++p)
        {
            const qnFontGlyph &glyph = result.description.glyphs[*p];
            const TexImage &page = result.pages[glyph.page];
            for (int row = 0; row < glyph.height; ++row)
            {
                for (int column = 0; column < glyph.width; ++column)
                {
                    // Byte 3 of a texel is its alpha. Texels less than half opaque are left as
                    // background, so the preview has hard edges and no blending.
                    if (page.rgba[((size_t)(glyph.y + row) * page.width + glyph.x + column) * 4 + 3] < 128)
                        continue;
                    // One texel becomes a block of kPreviewScale squared pixels: at scale 2, texel
                    // column 10 fills pixel columns 20 and 21.
                    for (int sy = 0; sy < kPreviewScale; ++sy)
                    {
                        for (int sx = 0; sx < kPreviewScale; ++sx)
                        {
                            size_t px = (size_t)(x + column) * kPreviewScale + sx;
                            size_t py = (size_t)(y + row) * kPreviewScale + sy;
                            uint8_t *pOut = &rgb[(py * width * kPreviewScale + px) * 3];
                            pOut[0] = pOut[1] = pOut[2] = 255;
                        }
                    }
                }
            }
            x += glyph.width;
        }
        // The step equals what the measuring pass added per line; if one changes, the other must
        // too, or the last line runs out of the buffer.
        y += result.cellHeight + 2;
    }
    return TexConvert_WritePNG(pPath, width * kPreviewScale, height * kPreviewScale, 3, rgb.data(), nullptr);
}

int main(int argc, char **argv)
{
    if (ToolHelp_Handle(s_help, argc, argv))
        return 0;
    FontBakeOptions options;
    const char *pName = nullptr;
    const char *pPreview = nullptr;
    for (int i = 1; i < argc; ++i)
    {
        const char *pArgument = argv[i];
        // An option that needs a value but comes last fails its test here, falls through to the
        // final branch because it starts with a dash, and gets the usage text. A second name ends
        // there too.
        bool bHasValue = i + 1 < argc;
        if (std::strcmp(pArgument, "--bold") == 0)
            options.pFontFile = FONTBAKE_DEFAULT_BOLD_FONT;
        else if (std::strcmp(pArgument, "--font") == 0 && bHasValue)
            options.pFontFile = argv[++i];
        else if (std::strcmp(pArgument, "--size") == 0 && bHasValue)
            options.pixelSize = std::atoi(argv[++i]);
        else if (std::strcmp(pArgument, "--page") == 0 && bHasValue)
            options.maxPageSize = std::atoi(argv[++i]);
        else if (std::strcmp(pArgument, "--preview") == 0 && bHasValue)
            pPreview = argv[++i];
        else if (pArgument[0] != '-' && !pName)
            pName = pArgument;
        else
            return ToolHelp_Usage(s_help);
    }
    if (!pName)
        return ToolHelp_Usage(s_help);

    FontBakeResult result;
    std::string error;
    // Writing is tried only after a successful bake, and both report through the same error
    // string.
    if (!FontBake_Bake(options, &result, &error) || !FontBake_Write(result, pName, &error))
    {
        std::fprintf(stderr, "qnfont: %s: %s\n", pName, error.c_str());
        return 1;
    }
    // By now the font files are written, so a failed preview gives status 1 but leaves the font in
    // place.
    if (pPreview && !Qnfont_WritePreview(result, pPreview))
    {
        std::fprintf(stderr, "qnfont: cannot write '%s'\n", pPreview);
        return 1;
    }
    int numberOfGlyphs = 0;
    // Characters with an empty box in either direction are not counted.
    for (const qnFontGlyph &glyph : result.description.glyphs)
        numberOfGlyphs += glyph.width && glyph.height ? 1 : 0;
    std::printf("qnfont: %s: %d glyphs in cells %d texels high, %zu page(s) of %dx%d\n", pName, numberOfGlyphs, result.cellHeight,
                result.pages.size(), result.pages[0].width, result.pages[0].height);
    return 0;
}
