#include "qnengine/qntextureloader_opengl.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnddsformat.h"
#include "qnengine/qnfilemanager.h"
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
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#endif

typedef void (*qnCompressedTexImage2D)(GLenum target, GLint level, GLenum internalFormat, GLsizei width,
                                       GLsizei height, GLint border, GLsizei imageSize, const void *pData);

// Records

struct qnTextureLoader
{
    bool bLookedUp;
    bool bMipmaps;            // upload every level a file holds and filter between them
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
    g_textureLoader.glCompressedTexImage2DARB(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, (GLsizei)width,
                                              (GLsizei)height, 0, (GLsizei)imageSize, pBuffer);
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
            g_textureLoader.glCompressedTexImage2DARB(GL_TEXTURE_2D, (GLint)levels, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT,
                                                      (GLsizei)w, (GLsizei)h, 0, (GLsizei)levelSize, pBuffer);
        }
    }
    if (levels > 1)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, (GLint)levels - 1);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, levels > 1 ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    qnFREE(pBuffer);

    *pWidth = (uint16_t)width;
    *pHeight = (uint16_t)height;
    return textureHandle;
}

void qnTextureLoader_SetMipmaps(bool bMipmaps)
{
    g_textureLoader.bMipmaps = bMipmaps;
}

void qnTextureLoader_Release(uint32_t pData)
{
    qnASSERT(pData);
    GLuint textureHandle = pData;
    glDeleteTextures(1, &textureHandle);
}
