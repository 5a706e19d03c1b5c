// Sound files (".qnw"): the input is read as a loose file and again from memory (as a pak chunk
// is); both must give the same sound or none, a sound read must hold what its header said, and
// a few frames of every variant are mixed, looping or not, at several pitches. The manager is
// started anew for every input, and then no block may be left.
#include "fuzz/fuzzsupport.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnsoundformat.h"
#include "qnengine/qnsoundmanager.h"

#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartCore(4 << 20);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    qnSoundManager_Init();
    FuzzSupport_WriteFile("input.qnw", pData, size);
    qnSound *pLoose = qnSoundManager_LoadSound("input");
    qnFileStream *pMemory = FuzzSupport_OpenMemory(pData, size);
    qnSound *pRead = qnSound_Read(pMemory, "memory");
    pMemory->Close(pMemory);
    FuzzSupport_Check((pLoose != nullptr) == (pRead != nullptr), "the two streams disagree");
    if (pLoose && pRead)
    {
        FuzzSupport_Check(pLoose->numberOfVariants == pRead->numberOfVariants &&
                              std::memcmp(pLoose->firstSamples, pRead->firstSamples, sizeof(pLoose->firstSamples)) == 0,
                          "the two streams read other sounds");
        FuzzSupport_Check(pLoose->numberOfVariants >= 1 && pLoose->numberOfVariants <= qnSOUNDFILE_MAX_VARIANTS,
                          "a number of variants past its bounds");
        for (uint32_t v = 0; v < pLoose->numberOfVariants; ++v)
        {
            for (qnFixed pitch : {qnFIXED_ONE, 3 * qnFIXED_ONE + 17, qnFIXED_ONE / 7})
            {
                qnSoundPlay play = {qnFIXED_ONE, pitch, v, v % 2 == 1, {qnFIXED_ONE, 0, 2 * qnFIXED_ONE}};
                qnSoundManager_Play(pLoose, &play);
            }
        }
        int16_t out[2 * 600];
        qnSoundManager_Update();
        qnSoundManager_Mix(out, 600);
        qnSoundManager_Update();
        qnSoundManager_Mix(out, 300);
    }
    qnSoundManager_Shutdown();
    FuzzSupport_CheckBlocks(baseline, "sounds freed");
    return 0;
}
