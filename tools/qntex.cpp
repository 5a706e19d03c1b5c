// qntex: converts PNG images into DXT1 DDS textures the game reads.
//   qntex IN.png OUT.dds [IN.png OUT.dds ...]
// Pixels with alpha below one half become transparent texels. Sizes must be
// multiples of 4. Each file holds the whole mip chain after the top level (each level a
// box-filtered half of the one before, down to 1x1); the game reads the chain with
// TEXTURE_MIPMAPS, and only the top level without it. Every pair is tried; the exit status is 1 if any failed.
#include "tools/texconvert.h"
#include "tools/toolhelp.h"

#include <cstdio>
#include <cstring>
#include <iterator>

// The help, and the manual page made from it.
static constexpr const char *s_usages[] = {"IN.png OUT.dds [IN.png OUT.dds ...]"};
static constexpr ToolHelpItem s_options[] = {
};
static constexpr ToolHelpSection s_sections[] = {
    TOOLHELP_SECTION("Options", nullptr, s_options),
    TOOLHELP_TEXT("Exit status", "0 when every image was converted, 1 when any failed (each pair is tried), 2 for "
                                 "a wrong command line."),
    TOOLHELP_TEXT("See also", TOOLHELP_TOOLS_GUIDE),
};
static constexpr ToolHelp s_help = {
    "qntex", "converts PNG images into the DXT1 DDS textures the game reads", s_usages, std::size(s_usages),
    "qntex converts each IN.png into OUT.dds: DXT1, with its whole mip chain (each level half the one before, down to 4 by 4). Sizes must be multiples of 4 (the game "
    "wants powers of two); pixels with alpha below one half become transparent texels.",
    s_sections, std::size(s_sections)};

int main(int argc, char **argv)
{
    if (ToolHelp_Handle(s_help, argc, argv))
        return 0;
    if (argc < 3 || (argc - 1) % 2 != 0)
        return ToolHelp_Usage(s_help);
    int failures = 0;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        std::string error;
        TexImage image;
        if (!TexConvert_LoadPNG(argv[i], &image, &error) || !TexConvert_CheckSize(image.width, image.height, argv[i], &error) ||
            !TexConvert_WriteDDS(image, argv[i + 1], &error, true))
        {
            std::fprintf(stderr, "qntex: %s\n", error.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
