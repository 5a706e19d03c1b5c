// Compares two PNG pictures of one frame within the tolerance of imagecompare.h.
// Usage: plim_imagecompare A.png B.png [DIFFERENCE.png]
// Exit status 0 when they agree; 1 when they do not (the difference picture, if
// named, shows every differing channel eight times brighter); 2 when a picture
// cannot be read or the sizes differ.
#include "tests/windows/imagecompare.h"

#include <cstdio>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
    {
        std::fprintf(stderr, "usage: plim_imagecompare A.png B.png [DIFFERENCE.png]\n");
        return 2;
    }
    int width[2], height[2], channels;
    stbi_uc *pPixels[2];
    for (int i = 0; i < 2; ++i)
    {
        pPixels[i] = stbi_load(argv[1 + i], &width[i], &height[i], &channels, 3);
        if (!pPixels[i])
        {
            std::fprintf(stderr, "plim_imagecompare: cannot read '%s': %s\n", argv[1 + i], stbi_failure_reason());
            return 2;
        }
    }
    if (width[0] != width[1] || height[0] != height[1])
    {
        std::fprintf(stderr, "plim_imagecompare: %dx%d and %dx%d pictures\n", width[0], height[0], width[1], height[1]);
        return 2;
    }
    ImageCompareResult result = ImageCompare_Compare(pPixels[0], pPixels[1], width[0], height[0]);
    bool bAgree = ImageCompare_Agree(result);
    std::printf("%s: %u pixels differ by more than %d (%u allowed), largest difference %d at (%d, %d)\n",
                bAgree ? "agree" : "DIFFER", result.numberOfDifferentPixels, IMAGECOMPARE_CHANNEL_TOLERANCE,
                result.maxDifferentPixels, result.largestDifference, result.worstX, result.worstY);
    if (!bAgree && argc == 4)
    {
        size_t size = (size_t)width[0] * (size_t)height[0] * 3;
        std::vector<uint8_t> difference(size);
        for (size_t i = 0; i < size; ++i)
        {
            int d = 8 * std::abs((int)pPixels[0][i] - (int)pPixels[1][i]);
            difference[i] = (uint8_t)(d > 255 ? 255 : d);
        }
        stbi_write_png(argv[3], width[0], height[0], 3, difference.data(), width[0] * 3);
    }
    stbi_image_free(pPixels[0]);
    stbi_image_free(pPixels[1]);
    return bAgree ? 0 : 1;
}
