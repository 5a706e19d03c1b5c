#include "qnengine/qntextureloader_opengl.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnddsformat.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"

#include <GL/gl.h>

#include <cstdio>
#include <cstring>

// Constants

// Larger textures than this are not data we made; refusing them keeps sizes far from overflow.
#define DDS_MAX_SIZE 8192
// Bytes of a decoded texel: red, green, blue, alpha.
#define DDS_TEXEL_SIZE 4
// The inner colours of a four-colour block, as weights of the second end in 256ths.
#define DDS_THIRD_WEIGHT 85
#define DDS_TWO_THIRDS_WEIGHT 170

#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#endif

typedef void (*qnCompressedTexImage2D)(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                                       GLsizei height, GLint border, GLsizei imageSize, const void *pData);

// Records

struct qnTextureLoader
{
    bool bLookedUp;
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

static uint16_t qnTextureLoader_ReadU16(const uint8_t *p)
{
    return (uint16_t)(p[0] | p[1] << 8);
}

// A 5-6-5 end colour widened to 8 bits a channel by repeating each channel's top bits.
static void qnTextureLoader_Widen(uint16_t colour, uint8_t *pTexel)
{
    pTexel[0] = (uint8_t)(((colour >> 8) & 0xF8) | ((colour >> 13) & 0x07));
    pTexel[1] = (uint8_t)(((colour >> 3) & 0xFC) | ((colour >> 9) & 0x03));
    pTexel[2] = (uint8_t)(((colour << 3) & 0xF8) | ((colour >> 2) & 0x07));
    pTexel[3] = 255;
}

// One block's 16 texels into the image at (x0, y0), clipped at its edges. Its colours are the two
// ends and, when the first end is the greater, two between them a third and two thirds of the way;
// else their middle and transparent black. The in-between colours are weighed in 256ths and
// rounded exactly as Mesa's software rasteriser does when it samples a compressed texture, so
// that every texel is the one it would have sampled (a test holds the two together).
static void qnTextureLoader_DecodeBlock(const uint8_t *pBlock, uint8_t *pImage, uint32_t width, uint32_t height,
                                        uint32_t x0, uint32_t y0)
{
    const uint16_t end0 = qnTextureLoader_ReadU16(pBlock), end1 = qnTextureLoader_ReadU16(pBlock + 2);
    const bool bFourColours = end0 > end1;
    uint8_t colours[4][DDS_TEXEL_SIZE];
    qnTextureLoader_Widen(end0, colours[0]);
    qnTextureLoader_Widen(end1, colours[1]);
    for (int c = 0; c < 3; ++c)
    {
        const uint32_t a = colours[0][c], b = colours[1][c];
        colours[2][c] = (uint8_t)(bFourColours ? (a * (256 - DDS_THIRD_WEIGHT) + b * DDS_THIRD_WEIGHT) >> 8 : (a + b + 1) >> 1);
        colours[3][c] = (uint8_t)(bFourColours ? (a * (256 - DDS_TWO_THIRDS_WEIGHT) + b * DDS_TWO_THIRDS_WEIGHT) >> 8 : 0);
    }
    colours[2][3] = 255;
    colours[3][3] = bFourColours ? 255 : 0;
    const uint32_t indices = (uint32_t)qnTextureLoader_ReadU16(pBlock + 4) | (uint32_t)qnTextureLoader_ReadU16(pBlock + 6) << 16;
    for (uint32_t j = 0; j < 4 && y0 + j < height; ++j)
    {
        for (uint32_t i = 0; i < 4 && x0 + i < width; ++i)
        {
            const uint32_t index = (indices >> (2 * (4 * j + i))) & 3;
            std::memcpy(pImage + ((size_t)(y0 + j) * width + x0 + i) * DDS_TEXEL_SIZE, colours[index], DDS_TEXEL_SIZE);
        }
    }
}

// A software rasteriser decodes a compressed block at every texel it fetches, four fetches to a
// filtered sample, and that was half the cost of a city frame: the texture is handed to the GL
// decoded instead, texel for texel what it would have decoded itself, so the picture is the same.
// False without room in the pool for the decoded image; the blocks are handed over then.
static bool qnTextureLoader_UploadDecoded(const uint8_t *pBlocks, uint32_t width, uint32_t height)
{
    const uint32_t size = width * height * DDS_TEXEL_SIZE;
    if (qnMemoryManager_GetLargestFreeBlock() < size)
        return false;
    uint8_t *pImage = (uint8_t *)qnMALLOC(size);
    if (!pImage)
        return false;
    const uint32_t blocksPerRow = (width + 3) / 4;
    for (uint32_t y = 0; y < height; y += 4)
    {
        for (uint32_t x = 0; x < width; x += 4)
            qnTextureLoader_DecodeBlock(pBlocks + ((y / 4) * blocksPerRow + x / 4) * qnDDS_DXT1_BLOCK_SIZE, pImage, width,
                                        height, x, y);
    }
    // Rows of four-byte texels meet any row alignment.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, (GLsizei)width, (GLsizei)height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pImage);
    qnFREE(pImage);
    return true;
}

// Operations

uint32_t qnTextureLoader_LoadDDS(qnFileStream *pFileStream, uint16_t *pWidth, uint16_t *pHeight)
{
    qnASSERT(pFileStream && pWidth && pHeight);
    if (!g_textureLoader.bLookedUp)
    {
        g_textureLoader.glCompressedTexImage2DARB =
            (qnCompressedTexImage2D)qnPlatform_GetGLProcAddress("glCompressedTexImage2DARB");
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

    GLuint textureHandle = 0;
    glGenTextures(1, &textureHandle);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, textureHandle);
    if (!qnTextureLoader_UploadDecoded((const uint8_t *)pBuffer, width, height))
        g_textureLoader.glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, (GLsizei)width,
                                                  (GLsizei)height, 0, (GLsizei)imageSize, pBuffer);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    qnFREE(pBuffer);

    *pWidth = (uint16_t)width;
    *pHeight = (uint16_t)height;
    return textureHandle;
}

void qnTextureLoader_Release(uint32_t pData)
{
    qnASSERT(pData);
    GLuint textureHandle = pData;
    glDeleteTextures(1, &textureHandle);
}
