#include "launcher/screenshot.h"

#include "qnengine/qngraphicsdevice_opengl.h"

#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

bool Screenshot_Write(const char *pPath)
{
    int width = qnGraphicsDevice_GetWidth();
    int height = qnGraphicsDevice_GetHeight();
    if (width <= 0 || height <= 0)
        return false;
    size_t rowSize = (size_t)width * 3;
    unsigned char *pPixels = (unsigned char *)std::malloc(rowSize * (size_t)height * 2);
    if (!pPixels)
        return false;
    unsigned char *pFlipped = pPixels + rowSize * (size_t)height;

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pPixels);
    // GL rows run bottom-up; PNG rows top-down.
    for (int y = 0; y < height; ++y)
        std::memcpy(pFlipped + rowSize * (size_t)y, pPixels + rowSize * (size_t)(height - 1 - y), rowSize);
    bool bResult = stbi_write_png(pPath, width, height, 3, pFlipped, (int)rowSize) != 0;
    std::free(pPixels);
    return bResult;
}
