// Pak files: the input is written as a pak and opened; every chunk it lists
// opens, by name and by its place, reads to its recorded size, seeks within it,
// and closes; closing the pak gives back every block. A pak or a chunk that is
// refused leaves a fault in printable text.
#include "fuzz/fuzzsupport.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnstring.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartCore(4 << 20);
    return 0;
}

static void Fuzz_ReadChunk(const qnPakChunk *pChunk)
{
    // Of chunks whose names differ only in letter case, the first is the one that opens.
    for (const qnPakChunk *pOther = qnFileManager_GetPakFileChunk(0); pOther != pChunk; pOther = pOther->pNext)
    {
        if (qnString_CompareNoCase(pOther->header.fileName, pChunk->header.fileName) == 0)
        {
            pChunk = pOther;
            break;
        }
    }
    qnFileStream *pStream = qnFileManager_Open(pChunk->header.fileName, "rb");
    // A chunk whose block does not restore to its recorded size does not open.
    if (!pStream)
        return;
    FuzzSupport_Check(pStream->Write == nullptr, "a pak chunk opened for writing");
    uint8_t buffer[512];
    uint64_t total = 0;
    int length;
    while ((length = pStream->Read(buffer, 1, sizeof(buffer), pStream)) > 0)
        total += (uint64_t)length;
    FuzzSupport_Check(total == pChunk->header.uncompressedSize, "a chunk reads to another size than recorded");
    FuzzSupport_Check(pStream->Seek(pStream, 0, 2) == 0 && pStream->Tell(pStream) == (int)total,
                      "the end of a chunk is not its size");
    FuzzSupport_Check(pStream->Seek(pStream, (int)total + 1, 0) == -1, "a seek past the end of a chunk");
    FuzzSupport_Check(pStream->Seek(pStream, 0, 0) == 0 && pStream->Read(buffer, 4, 2, pStream) == (int)(total < 8 ? total : 8),
                      "a chunk does not read again from its start");
    FuzzSupport_Check(pStream->Close(pStream) == 0, "a chunk does not close");
}

static void Fuzz_CheckFault(void)
{
    FuzzSupport_Check(qnFileManager_GetFault()[0] && qnFileManager_GetFaultFile()[0], "a refusal without a fault");
    for (const char *pText : {qnFileManager_GetFault(), qnFileManager_GetFaultFile()})
        FuzzSupport_CheckPrintable(pText, "a fault that would drive the terminal");
}

// A chunk opened by its place restores to its recorded size, or is refused with a fault.
static void Fuzz_ReadChunkAt(uint32_t index)
{
    qnFileManager_ClearFaults();
    qnFileStream *pStream = qnFileManager_OpenPakFileChunk(index);
    if (!pStream)
    {
        Fuzz_CheckFault();
        return;
    }
    FuzzSupport_Check(pStream->size == (int)qnFileManager_GetPakFileChunk(index)->header.uncompressedSize,
                      "a chunk restores to another size than recorded");
    FuzzSupport_Check(pStream->Close(pStream) == 0, "a chunk does not close");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    FuzzSupport_WriteFile("fuzz.pak", pData, size);
    qnFileManager_ClearFaults();
    if (qnFileManager_OpenPakFile("fuzz.pak", false))
    {
        const uint32_t numberOfChunks = qnFileManager_GetNumberOfPakFileChunks();
        FuzzSupport_Check(numberOfChunks <= qnFILEMANAGER_MAX_PAK_CHUNKS, "more chunks than the engine holds");
        for (uint32_t i = 0; i < numberOfChunks; ++i)
        {
            Fuzz_ReadChunk(qnFileManager_GetPakFileChunk(i));
            Fuzz_ReadChunkAt(i);
        }
        FuzzSupport_Check(qnFileManager_GetPakFileChunk(numberOfChunks) == nullptr, "a chunk past the last");
        FuzzSupport_Check(qnFileManager_ClosePakFile(), "an open pak does not close");
    }
    else
        Fuzz_CheckFault();
    FuzzSupport_CheckBlocks(baseline, "pak closed");
    return 0;
}
