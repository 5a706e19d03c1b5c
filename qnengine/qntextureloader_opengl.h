// Reads DXT1 DDS textures into OpenGL.
#pragma once

#include <cstdint>

struct qnFileStream;

// The texture's GL name, or 0 when the stream is not a DXT1 texture we can read.
uint32_t qnTextureLoader_LoadDDS(qnFileStream *pFileStream, uint16_t *pWidth, uint16_t *pHeight);
void qnTextureLoader_Release(uint32_t pData);               // deletes one GL texture
