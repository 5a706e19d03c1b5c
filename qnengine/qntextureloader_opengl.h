// Reads DXT1 DDS textures into OpenGL.
#pragma once

#include <cstdint>

struct qnFileStream;

// The texture's GL name, or 0 when the stream is not a DXT1 texture we can read.
uint32_t qnTextureLoader_LoadDDS(qnFileStream *pFileStream, uint16_t *pWidth, uint16_t *pHeight);
void qnTextureLoader_Release(uint32_t pData);               // deletes one GL texture
// True: a file's mip chain is uploaded too (the levels it holds whole) and drawn from the level
// nearest a pixel's footprint, filtered within it (blending two levels costs a software rasteriser a
// third more of the frame for no difference to see at 640x480); false, as first designed: the top level only, filtered within it. A file
// without a chain loads the same either way.
void qnTextureLoader_SetMipmaps(bool bMipmaps);
