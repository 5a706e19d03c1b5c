// qntex: converts PNG images into DXT1 DDS textures the game reads.
//   qntex IN.png OUT.dds [IN.png OUT.dds ...]
// Pixels with alpha below one half become transparent texels. Sizes must be
// multiples of 4. Each file holds the whole mip chain after the top level (each level a
// box-filtered half of the one before, down to 1x1); the game reads the chain with
// TEXTURE_MIPMAPS, and only the top level without it. Every pair is tried; the exit status is 1 if any failed.
#include "tools/texconvert.h"

#include <cstdio>
#include <cstring>

static void Qntex_Usage(void)
{
    std::fprintf(stderr, "usage: qntex IN.png OUT.dds [IN.png OUT.dds ...]\n"
                         "Converts PNG images into DXT1 DDS textures with their whole mip chain (sizes multiples of 4).\n");
}

int main(int argc, char **argv)
{
    if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
    {
        Qntex_Usage();
        return 0;
    }
    if (argc < 3 || (argc - 1) % 2 != 0)
    {
        Qntex_Usage();
        return 2;
    }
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
