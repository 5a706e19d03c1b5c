// Font descriptions (".qnf"): the input is written as a description beside
// four small pages; it loads as a font that prints every character code, or
// not at all; destroying it gives back every sprite, texture and block.
#include "fuzz/fuzzsupport.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntexturemanager.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartEngine(4 << 20);
    for (int page = 0; page < 4; ++page)
    {
        char name[32];
        std::snprintf(name, sizeof(name), "fuzz%d.dds", page);
        std::vector<uint8_t> dds = FuzzSupport_MakeDDS(16, 16, (uint8_t)(page * 60), 255, 255);
        FuzzSupport_WriteFile(name, dds.data(), dds.size());
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    FuzzSupport_WriteFile("fuzz.qnf", pData, size);
    qnFont *pFont = qnFont_Load("fuzz");
    if (pFont)
    {
        // Every code but the terminator, plain and scaled, then drawn and the queue emptied.
        char text[256];
        for (int i = 1; i < 256; ++i)
            text[i - 1] = (char)i;
        text[255] = 0;
        qnGraphicsDevice_BeginScene();
        qnFont_Print(pFont, 0, 0, 1, "%s", text);
        qnSpriteManager_Render();
        qnFont_PrintScaled(pFont, 0, 0, 2 << 16, 1, "%s", text);
        qnSpriteManager_Render();
        qnGraphicsDevice_EndScene();
        qnFont_Destroy(pFont);
    }
    FuzzSupport_Check(qnSpriteManager_GetNumberOfSprites() == 0 && qnTextureManager_GetNumberOfTextures() == 0,
                      "a sprite or a page outlives its font");
    FuzzSupport_CheckBlocks(baseline, "font destroyed");
    return 0;
}
