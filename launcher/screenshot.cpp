#include "launcher/screenshot.h"

#include "qnengine/qngraphicsdevice_opengl.h"

#include <cstdlib>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

bool Screenshot_Write(const char *pPath)
{
    int width = qnGraphicsDevice_GetWidth();
    int height = qnGraphicsDevice_GetHeight();
    if (width <= 0 || height <= 0)
        return false;
    const size_t numberOfPixels = (size_t)width * (size_t)height;
    qnColour *pPixels = (qnColour *)std::malloc(numberOfPixels * (sizeof(qnColour) + 3));
    if (!pPixels)
        return false;
    if (!qnGraphicsDevice_ReadPixels(0, 0, width, height, pPixels))
    {
        std::free(pPixels);
        return false;
    }
    // The frame's rows run bottom-up, PNG rows top-down; the picture keeps
    // colour only, as the window shows it.
    unsigned char *pRGB = (unsigned char *)(pPixels + numberOfPixels);
    for (int y = 0; y < height; ++y)
    {
        const qnColour *pRow = pPixels + (size_t)(height - 1 - y) * (size_t)width;
        unsigned char *pOut = pRGB + (size_t)y * (size_t)width * 3;
        for (int x = 0; x < width; ++x)
        {
            pOut[x * 3 + 0] = pRow[x].r;
            pOut[x * 3 + 1] = pRow[x].g;
            pOut[x * 3 + 2] = pRow[x].b;
        }
    }
    bool bResult = stbi_write_png(pPath, width, height, 3, pRGB, width * 3) != 0;
    std::free(pPixels);
    return bResult;
}
