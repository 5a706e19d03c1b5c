// Image lists (".IFL"): the input is written as a list beside three small
// frames and a nested list; it loads as an animated texture that steps
// through its frames, or not at all; releasing it gives back every frame,
// texture and block.
#include "fuzz/fuzzsupport.h"
#include "qnengine/qntexturemanager.h"

#include <string>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartEngine(4 << 20);
    const struct
    {
        const char *pName;
        uint8_t red, green, blue;
    } frames[] = {{"a.dds", 255, 0, 0}, {"b.dds", 0, 255, 0}, {"sub/c.dds", 0, 0, 255}};
    for (const auto &frame : frames)
    {
        std::vector<uint8_t> dds = FuzzSupport_MakeDDS(4, 4, frame.red, frame.green, frame.blue);
        FuzzSupport_WriteFile(frame.pName, dds.data(), dds.size());
    }
    // A list in a folder, naming its frames relative to itself.
    const std::string inner = "c.dds 2\r\n..\\a.dds\r\n";
    FuzzSupport_WriteFile("sub/inner.ifl", inner.data(), inner.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    FuzzSupport_WriteFile("list.ifl", pData, size);
    qnTextureInterface *pTexture = qnTextureManager_Load("list.ifl");
    if (pTexture)
    {
        FuzzSupport_Check(pTexture->type == TextureType_TextureAnim, "a list that is no animated texture");
        const qnTextureAnim *pAnim = (const qnTextureAnim *)pTexture;
        FuzzSupport_Check(pAnim->pFirstFrame && pAnim->pCurrentFrame, "a list without frames");
        // A few frames' worth of time, through every list of lists.
        for (int i = 0; i < 4; ++i)
            qnTextureManager_Update(33);
        qnTexture_Bind(pTexture);
        qnTextureInterface *pCopy = qnTexture_Copy(pTexture);
        if (pCopy)
            qnTexture_Release(pCopy);
        qnTexture_Release(pTexture);
    }
    FuzzSupport_Check(qnTextureManager_GetNumberOfTextures() == 0 && qnTextureManager_GetNumberOfTextureAnims() == 0,
                      "a texture outlives the list that loaded it");
    FuzzSupport_CheckBlocks(baseline, "list released");
    return 0;
}
