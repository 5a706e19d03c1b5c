// Compressed blocks: any block restores within its capacity or fails, the same
// whatever the capacity beyond what it needs, and never writes past it; any
// data compresses within its documented margin and restores to itself.
#include "fuzz/fuzzsupport.h"
#include "qnengine/qncompression.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Every item restores at most 16 bytes from at least one byte of block.
#define FUZZ_COMPRESSION_MAX_GROWTH 16

// Buffers of exactly the size asked for, so that the address sanitizer sees a byte past the end.
static uint8_t *Fuzz_Allocate(size_t size)
{
    uint8_t *p = (uint8_t *)std::malloc(size ? size : 1);
    FuzzSupport_Check(p, "no memory for a buffer");
    return p;
}

static void Fuzz_Decompress(const uint8_t *pData, uint32_t size)
{
    const uint32_t capacity = size * FUZZ_COMPRESSION_MAX_GROWTH + 16;
    uint8_t *pWide = Fuzz_Allocate(capacity);
    int32_t length = qnCompression_Decompress(pData, size, pWide, capacity);
    FuzzSupport_Check(length >= -1 && length <= (int32_t)capacity, "a result outside the capacity");
    if (length >= 0)
    {
        // Exactly the room it needs: the same bytes; one byte less: a failure.
        uint8_t *pExact = Fuzz_Allocate((size_t)length);
        FuzzSupport_Check(qnCompression_Decompress(pData, size, pExact, (uint32_t)length) == length,
                          "a block that fits its exact size fails there");
        FuzzSupport_Check(length == 0 || std::memcmp(pExact, pWide, (size_t)length) == 0,
                          "a block restores differently into less room");
        std::free(pExact);
        if (length > 0)
        {
            uint8_t *pShort = Fuzz_Allocate((size_t)length - 1);
            FuzzSupport_Check(qnCompression_Decompress(pData, size, pShort, (uint32_t)length - 1) == -1,
                              "a block restores into less room than it needs");
            std::free(pShort);
        }
    }
    std::free(pWide);
}

static void Fuzz_RoundTrip(const uint8_t *pData, uint32_t size)
{
    const uint32_t room = size + qnCOMPRESSION_OVERRUN;
    uint8_t *pBlock = Fuzz_Allocate(room);
    uint32_t blockLength = qnCompression_Compress(pData, size, pBlock);
    FuzzSupport_Check(blockLength >= qnCOMPRESSION_HEADER_SIZE && blockLength <= room,
                      "a block longer than its margin");
    uint8_t *pRestored = Fuzz_Allocate(size);
    int32_t length = qnCompression_Decompress(pBlock, blockLength, pRestored, size);
    if (length != (int32_t)size || (size && std::memcmp(pRestored, pData, size) != 0))
    {
        std::fprintf(stderr, "fuzz: %u bytes compress to %u and restore to %d\n", size, blockLength, length);
        __builtin_trap();
    }
    std::free(pRestored);
    std::free(pBlock);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    if (size > (1u << 24))
        return 0;
    Fuzz_Decompress(pData, (uint32_t)size);
    Fuzz_RoundTrip(pData, (uint32_t)size);
    return 0;
}
