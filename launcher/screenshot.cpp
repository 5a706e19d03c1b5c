#include "launcher/screenshot.h"

#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"

#include <cstdlib>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

bool Screenshot_Write(const char *pPath, const char **ppError)
{
    const char *pError = "cannot be written: the frame cannot be read back";
    if (!ppError)
        ppError = &pError;
    *ppError = pError;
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
    // Encoded in memory and written whole, so that a file that cannot be written (a missing
    // folder, a full disk) is noticed and no part of it is left.
    std::vector<uint8_t> png;
    auto append = [](void *pContext, void *pData, int size) {
        std::vector<uint8_t> *pBytes = (std::vector<uint8_t> *)pContext;
        pBytes->insert(pBytes->end(), (uint8_t *)pData, (uint8_t *)pData + size);
    };
    bool bEncoded = stbi_write_png_to_func(append, &png, width, height, 3, pRGB, width * 3) != 0;
    std::free(pPixels);
    if (!bEncoded)
    {
        *ppError = "cannot be written: the picture cannot be encoded";
        return false;
    }
    if (!qnFileManager_WriteHostFile(pPath, png.data(), png.size()))
    {
        *ppError = qnFileManager_GetFault();
        return false;
    }
    return true;
}
