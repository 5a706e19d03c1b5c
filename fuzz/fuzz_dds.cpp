// DDS textures: any stream gives a GL texture of the size its header states,
// read from data the stream really held, or nothing; either way every block
// goes back.
#include "fuzz/fuzzsupport.h"
#include "qnengine/qnddsformat.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qntextureloader_opengl.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartEngine(4 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    if (size > INT32_MAX)
        return 0;
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    // Half the inputs are read with their mip chains as well.
    qnTextureLoader_SetMipmaps(size % 2 == 1);
    qnFileStream *pStream = FuzzSupport_OpenMemory(pData, size);
    uint16_t width = 0, height = 0;
    uint32_t texture = qnTextureLoader_LoadDDS(pStream, &width, &height);
    pStream->Close(pStream);
    if (texture)
    {
        FuzzSupport_Check(width && height, "a texture without texels");
        const uint64_t blocks = (uint64_t)((width + 3) / 4) * ((height + 3) / 4);
        FuzzSupport_Check(sizeof(qnDDSFileHeader) + blocks * qnDDS_DXT1_BLOCK_SIZE <= size,
                          "a texture of more blocks than the stream held");
        qnTextureLoader_Release(texture);
    }
    FuzzSupport_CheckBlocks(baseline, "DDS read");
    return 0;
}
