#include "qnengine/qntextureloader_opengl.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnddsformat.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"

#include <GL/gl.h>

#include <cstdio>

// Constants

// Larger textures than this are not data we made; refusing them keeps sizes far from overflow.
#define DDS_MAX_SIZE 8192

#ifndef GL_TEXTURE_MAX_LEVEL
#define GL_TEXTURE_MAX_LEVEL 0x813D
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
// Supplies the constant where the platform's gl.h does not define it.
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#endif

typedef void (*qnCompressedTexImage2D)(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                                       GLsizei height, GLint border, GLsizei imageSize, const void *pData);

// Records

struct qnTextureLoader
{
    bool bLookedUp;
    bool bMipmaps;            // upload every level a file holds and filter between them
    bool bExpand;             // the GL draws in software: blocks are expanded to texels before they go to it
    qnCompressedTexImage2D glCompressedTexImage2DARB;
};

// Module globals

static qnTextureLoader g_textureLoader;

// Internal functions

static bool qnTextureLoader_ReadAll(qnFileStream *pFileStream, void *pBuffer, int size)
{
    // Loose files count elements, memory streams bytes: one element of one byte suits both.
    return pFileStream->Read && pFileStream->Read(pBuffer, 1, size, pFileStream) == size;
}

// A DXT1 colour widened to 8 bits a channel by repeating its high bits.
static void qnTextureLoader_Widen(uint32_t colour, int32_t *pRGB)
{
    const uint32_t r = colour >> 11, g = (colour >> 5) & 63, b = colour & 31;
    pRGB[0] = (int32_t)(r << 3 | r >> 2);
    pRGB[1] = (int32_t)(g << 2 | g >> 4);
    pRGB[2] = (int32_t)(b << 3 | b >> 2);
}

// One row of DXT1 blocks (four rows of texels) as RGBA bytes, rows of width texels: four colours
// when the first endpoint is above the second, else three and transparent black. The colours
// between the endpoints are weighed in 256ths as Mesa's software rasteriser weighs them when it
// samples the blocks itself, so that the texels it is given are the ones it would have decoded.
static void qnTextureLoader_ExpandBlockRow(const uint8_t *pBlocks, uint32_t width, uint32_t rows, uint8_t *pRGBA)
{
    for (uint32_t bx = 0; bx * 4 < width; ++bx, pBlocks += qnDDS_DXT1_BLOCK_SIZE)
    {
        const uint32_t c0 = pBlocks[0] | (uint32_t)pBlocks[1] << 8, c1 = pBlocks[2] | (uint32_t)pBlocks[3] << 8;
        int32_t palette[4][4];
        qnTextureLoader_Widen(c0, palette[0]);
        qnTextureLoader_Widen(c1, palette[1]);
        for (int k = 0; k < 3; ++k)
        {
            const int32_t a = palette[0][k], b = palette[1][k];
            palette[2][k] = c0 > c1 ? (a * 171 + b * 85) >> 8 : (a + b + 1) >> 1;
            palette[3][k] = c0 > c1 ? (a * 86 + b * 170) >> 8 : 0;
        }
        palette[0][3] = palette[1][3] = palette[2][3] = 255;
        palette[3][3] = c0 > c1 ? 255 : 0;
        const uint32_t indices = pBlocks[4] | (uint32_t)pBlocks[5] << 8 | (uint32_t)pBlocks[6] << 16 |
                                 (uint32_t)pBlocks[7] << 24;
        for (uint32_t y = 0; y < rows; ++y)
        {
            for (uint32_t x = 0; x < 4 && bx * 4 + x < width; ++x)
            {
                const int32_t *pColour = palette[(indices >> (2 * (y * 4 + x))) & 3];
                uint8_t *pTexel = pRGBA + ((size_t)y * width + bx * 4 + x) * 4;
                for (int k = 0; k < 4; ++k)
                    pTexel[k] = (uint8_t)pColour[k];
            }
        }
    }
}

// One level of the texture bound: its blocks as they are, or expanded to texels four rows at a
// time (pRows holds four rows of the top level's width). A software rasteriser samples texels
// many times faster than it decodes blocks.
static void qnTextureLoader_UploadLevel(GLint level, uint32_t width, uint32_t height, const uint8_t *pBlocks,
                                        uint32_t size, uint8_t *pRows)
{
    if (!pRows)
    {
        g_textureLoader.glCompressedTexImage2DARB(GL_TEXTURE_2D, level, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                                                  (GLsizei)width, (GLsizei)height, 0, (GLsizei)size, pBlocks);
        return;
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, (GLsizei)width, (GLsizei)height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    const uint32_t blocksAcross = (width + 3) / 4;
    for (uint32_t y = 0; y < height; y += 4)
    {
        const uint32_t rows = height - y < 4 ? height - y : 4;
        qnTextureLoader_ExpandBlockRow(pBlocks + (size_t)(y / 4) * blocksAcross * qnDDS_DXT1_BLOCK_SIZE, width, rows, pRows);
        glTexSubImage2D(GL_TEXTURE_2D, level, 0, (GLint)y, (GLsizei)width, (GLsizei)rows, GL_RGBA, GL_UNSIGNED_BYTE, pRows);
    }
}

// Operations

uint32_t qnTextureLoader_LoadDDS(qnFileStream *pFileStream, uint16_t *pWidth, uint16_t *pHeight)
{
    qnASSERT(pFileStream && pWidth && pHeight);
    if (!g_textureLoader.bLookedUp)
    {
        g_textureLoader.glCompressedTexImage2DARB =
            (qnCompressedTexImage2D)qnPlatform_GetGLProcAddress("glCompressedTexImage2DARB");
        g_textureLoader.bExpand = qnGraphicsDevice_IsSoftware();
        g_textureLoader.bLookedUp = true;
    }
    if (!g_textureLoader.glCompressedTexImage2DARB)
    {
        qnFileManager_ReportFault(pFileStream, "cannot be loaded: the GL driver offers no compressed textures");
        return 0;
    }

    uint32_t dwMagic;
    qnDDSSurfaceDesc surfaceDesc;
    if (!qnTextureLoader_ReadAll(pFileStream, &dwMagic, sizeof(dwMagic)) ||
        !qnTextureLoader_ReadAll(pFileStream, &surfaceDesc, sizeof(surfaceDesc)))
    {
        qnFileManager_ReportFault(pFileStream, "too short for a DDS texture: its header needs %d bytes",
                                  (int)(sizeof(dwMagic) + sizeof(surfaceDesc)));
        return 0;
    }
    if (surfaceDesc.pixelFormat.fourCC != qnDDS_FOURCC_DXT1)
    {
        char format[5] = {};
        for (int i = 0; i < 4; ++i)
        {
            char c = (char)(surfaceDesc.pixelFormat.fourCC >> (8 * i));
            format[i] = c >= 0x20 && c < 0x7F ? c : '?';
        }
        qnFileManager_ReportFault(pFileStream, "not a DXT1 texture (its format is '%s')", format);
        return 0;
    }
    uint32_t height = surfaceDesc.height;
    uint32_t width = surfaceDesc.width;
    if (width == 0 || height == 0 || width > DDS_MAX_SIZE || height > DDS_MAX_SIZE)
    {
        qnFileManager_ReportFault(pFileStream, "a texture of %ux%u texels; the engine loads 1 to %d on each side", width,
                                  height, DDS_MAX_SIZE);
        return 0;
    }

    // Eight bytes per 4x4 block: half a byte per texel, and a whole block for
    // the edges of sizes that are not multiples of 4.
    uint32_t imageSize = ((width + 3) / 4) * ((height + 3) / 4) * qnDDS_DXT1_BLOCK_SIZE;
    if (!qnFileManager_FitsInMemory(imageSize))
    {
        char what[64];
        std::snprintf(what, sizeof(what), "a texture of %ux%u texels", width, height);
        qnFileManager_ReportTooLarge(pFileStream, what, imageSize);
        return 0;
    }
    void *pBuffer = qnMALLOC(imageSize);
    if (!pBuffer)
        return 0;
    if (!qnTextureLoader_ReadAll(pFileStream, pBuffer, (int)imageSize))
    {
        qnFREE(pBuffer);
        qnFileManager_ReportFault(pFileStream, "too short: a texture of %ux%u texels needs %u bytes after its header",
                                  width, height, imageSize);
        return 0;
    }

    // Four rows of texels at a time, where they are expanded; the blocks as they are if there is no room.
    uint8_t *pRows = g_textureLoader.bExpand ? (uint8_t *)qnMALLOC((size_t)width * 4 * 4) : nullptr;
    GLuint textureHandle = 0;
    glGenTextures(1, &textureHandle);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureHandle);
    qnTextureLoader_UploadLevel(0, width, height, (const uint8_t *)pBuffer, imageSize, pRows);
    // The levels below the top, when asked for: as many as the file holds whole, in order.
    uint32_t levels = 1;
    if (g_textureLoader.bMipmaps && surfaceDesc.mipMapCount > 1)
    {
        const uint32_t chain = qnDDS_GetNumberOfLevels(width, height);
        const uint32_t wanted = surfaceDesc.mipMapCount < chain ? surfaceDesc.mipMapCount : chain;
        for (; levels < wanted; ++levels)
        {
            const uint32_t levelSize = (uint32_t)qnDDS_GetDXT1LevelSize(width, height, levels);
            if (!qnTextureLoader_ReadAll(pFileStream, pBuffer, (int)levelSize))
                break;
            const uint32_t w = width >> levels ? width >> levels : 1, h = height >> levels ? height >> levels : 1;
            qnTextureLoader_UploadLevel((GLint)levels, w, h, (const uint8_t *)pBuffer, levelSize, pRows);
        }
    }
    if (levels > 1)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (pRows)
        qnFREE(pRows);
    qnFREE(pBuffer);

    *pWidth = (uint16_t)width;
    *pHeight = (uint16_t)height;
    return textureHandle;
}

void qnTextureLoader_SetMipmaps(bool bMipmaps)
{
    g_textureLoader.bMipmaps = bMipmaps;
}

// Takes the GL name returned by the load, which must not be 0.
void qnTextureLoader_Release(uint32_t pData)
{
    qnASSERT(pData);
    GLuint textureHandle = pData;
    glDeleteTextures(1, &textureHandle);
}
