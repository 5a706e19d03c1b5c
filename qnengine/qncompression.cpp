#include "qnengine/qncompression.h"

#include "qnengine/qnassert.h"

#include <cstring>

// Constants

#define qnCOMPRESSION_HASH_SIZE 4096
#define qnCOMPRESSION_ITEM_MAX 16       // longest copy, and the tail that is always literal
#define qnCOMPRESSION_GROUP_ITEMS 16    // items per control word
#define qnCOMPRESSION_MAX_OFFSET 4095
// Items are emitted in groups of 16 while a whole group of the longest copies still fits.
#define qnCOMPRESSION_GROUP_SOURCE (qnCOMPRESSION_ITEM_MAX * qnCOMPRESSION_GROUP_ITEMS)

// Module globals

// For copies of distance 2 to 7: how far the source moves after the first four bytes, and back
// after the next four, so that the rest can move 8 bytes at a time.
static constexpr int32_t s_patternStep[8] = {0, 1, 2, 1, 0, 4, 4, 4};
static constexpr int32_t s_patternBack[8] = {0, 0, 0, -1, -4, 1, 2, 3};

// Internal functions

static inline uint32_t qnCompression_Hash(const uint8_t *p)
{
    // Unsigned arithmetic: only bits 4..15 of the product are used, and they do not depend on
    // whether the product is taken as signed.
    uint32_t key = ((((uint32_t)p[0] << 4) ^ p[1]) << 4) ^ p[2];
    return ((40543u * key) >> 4) & 0xFFF;
}

static uint32_t qnCompression_Store(const uint8_t *pSource, uint32_t sourceLength, uint8_t *pDestination)
{
    pDestination[0] = qnCOMPRESSION_METHOD_STORED;
    pDestination[1] = pDestination[2] = pDestination[3] = 0;
    if (sourceLength)
        std::memcpy(pDestination + qnCOMPRESSION_HEADER_SIZE, pSource, sourceLength);
    return sourceLength + qnCOMPRESSION_HEADER_SIZE;
}

// One copy item: offset <= output position, 1 <= offset, the bytes fit the capacity.
static inline void qnCompression_CopyItem(uint8_t *pOut, uint32_t offset, uint32_t length)
{
    const uint8_t *pFrom = pOut - offset;
    for (uint32_t i = 0; i < length; ++i)
        pOut[i] = pFrom[i];
}

// Operations

uint32_t qnCompression_Compress(const uint8_t *pSource, uint32_t sourceLength, uint8_t *pDestination)
{
    qnASSERT(pDestination && (pSource || sourceLength == 0));

    // Positions + 1, so that an all-zero table means every slot is empty.
    uint32_t hash[qnCOMPRESSION_HASH_SIZE];
    std::memset(hash, 0, sizeof(hash));

    const uint32_t maxOne = sourceLength > qnCOMPRESSION_ITEM_MAX ? sourceLength - qnCOMPRESSION_ITEM_MAX : 0;
    const uint32_t maxGroup =
        sourceLength > qnCOMPRESSION_GROUP_SOURCE ? sourceLength - qnCOMPRESSION_GROUP_SOURCE : 0;

    pDestination[0] = qnCOMPRESSION_METHOD_COMPRESSED;
    pDestination[1] = pDestination[2] = pDestination[3] = 0;
    uint32_t out = qnCOMPRESSION_HEADER_SIZE;
    uint32_t controlAt = out;
    out += 2;
    uint32_t control = 0;
    uint32_t controlBits = 0;
    uint32_t in = 0;

    for (;;)
    {
        // One group can add 16 two-byte items and a control word: the destination's margin.
        if (out > sourceLength)
            return qnCompression_Store(pSource, sourceLength, pDestination);

        uint32_t items = qnCOMPRESSION_GROUP_ITEMS;
        if (in >= maxGroup)
        {
            items = 1;
            if (in == sourceLength)
                break;
        }

        for (; items; --items)
        {
            bool bCopy = false;
            if (in < maxOne)
            {
                uint32_t slot = qnCompression_Hash(pSource + in);
                uint32_t candidate = hash[slot];
                hash[slot] = in + 1;
                if (candidate)
                {
                    uint32_t from = candidate - 1;
                    uint32_t offset = in - from;
                    const uint8_t *p = pSource + from;
                    const uint8_t *s = pSource + in;
                    if (offset <= qnCOMPRESSION_MAX_OFFSET && p[0] == s[0] && p[1] == s[1] && p[2] == s[2])
                    {
                        uint32_t length = 3;
                        while (length < qnCOMPRESSION_ITEM_MAX && p[length] == s[length])
                            ++length;
                        pDestination[out++] = (uint8_t)(((offset & 0xF00) >> 4) | (length - 1));
                        pDestination[out++] = (uint8_t)(offset & 0xFF);
                        in += length;
                        control = (control >> 1) | 0x8000;
                        bCopy = true;
                    }
                }
            }
            if (!bCopy)
            {
                pDestination[out++] = pSource[in++];
                control >>= 1;
            }
            ++controlBits;
        }

        if (controlBits == qnCOMPRESSION_GROUP_ITEMS)
        {
            pDestination[controlAt] = (uint8_t)(control & 0xFF);
            pDestination[controlAt + 1] = (uint8_t)(control >> 8);
            controlAt = out;
            out += 2;
            control = 0;
            controlBits = 0;
        }
    }

    control >>= qnCOMPRESSION_GROUP_ITEMS - controlBits;
    pDestination[controlAt] = (uint8_t)(control & 0xFF);
    pDestination[controlAt + 1] = (uint8_t)(control >> 8);
    // A control word with no item after it is not written.
    if (controlAt + 2 == out)
        out -= 2;
    return out;
}

int32_t qnCompression_Decompress(const uint8_t *pBlock, uint32_t blockLength, uint8_t *pDestination,
                                 uint32_t destinationCapacity)
{
    qnASSERT(pBlock || blockLength == 0);
    qnASSERT(pDestination || destinationCapacity == 0);

    if (blockLength < qnCOMPRESSION_HEADER_SIZE)
        return -1;
    if (pBlock[0] == qnCOMPRESSION_METHOD_STORED)
    {
        uint32_t length = blockLength - qnCOMPRESSION_HEADER_SIZE;
        if (length > destinationCapacity || length > INT32_MAX)
            return -1;
        if (length)
            std::memcpy(pDestination, pBlock + qnCOMPRESSION_HEADER_SIZE, length);
        return (int32_t)length;
    }
    if (destinationCapacity > INT32_MAX)
        destinationCapacity = INT32_MAX;

    const uint8_t *pIn = pBlock + qnCOMPRESSION_HEADER_SIZE;
    const uint8_t *const pInEnd = pBlock + blockLength;
    uint8_t *pOut = pDestination;
    uint8_t *const pOutEnd = pDestination + destinationCapacity;

    // A whole control word with its 16 items of at most two bytes, plus a 16-byte literal move
    // at the last of them; and their output of at most 16 bytes each: inside these margins a
    // group runs without bounds checks.
    const uint32_t groupInput = 2 + qnCOMPRESSION_GROUP_ITEMS * 2 + 16;
    const uint32_t groupOutput = qnCOMPRESSION_GROUP_ITEMS * qnCOMPRESSION_ITEM_MAX;

    while (pIn < pInEnd)
    {
        if ((uint32_t)(pInEnd - pIn) >= groupInput && (uint32_t)(pOutEnd - pOut) >= groupOutput)
        {
            // Bit 16 stops the count of literals at the end of the group.
            uint32_t control = (uint32_t)pIn[0] | ((uint32_t)pIn[1] << 8) | 0x10000;
            pIn += 2;
            while (control != 1)
            {
                if (!(control & 1))
                {
                    // A run of literals in one 16-byte move; bytes past the run are overwritten
                    // by later items, and the group margin keeps the move inside both buffers.
                    uint32_t run = (uint32_t)__builtin_ctz(control);
                    std::memcpy(pOut, pIn, 16);
                    pOut += run;
                    pIn += run;
                    control >>= run;
                    continue;
                }
                uint32_t length = (pIn[0] & 0x0F) + 1;
                uint32_t offset = ((uint32_t)(pIn[0] & 0xF0) << 4) | pIn[1];
                pIn += 2;
                control >>= 1;
                if (offset == 0 || offset > (uint32_t)(pOut - pDestination))
                    return -1;
                const uint8_t *pFrom = pOut - offset;
                // Whole 8- or 16-byte moves may run past the item's end in the same way.
                if (offset >= 16)
                {
                    std::memcpy(pOut, pFrom, 16);
                }
                else if (offset >= 8)
                {
                    std::memcpy(pOut, pFrom, 8);
                    std::memcpy(pOut + 8, pFrom + 8, 8);
                }
                else if (offset == 1)
                {
                    std::memset(pOut, *pFrom, 16);
                }
                else
                {
                    // A short period: four bytes one by one, four more from a source moved on so
                    // that the pattern continues, then the source stepped back by a whole number of
                    // periods to 8 or more behind, so that the last 8 move in one.
                    pOut[0] = pFrom[0];
                    pOut[1] = pFrom[1];
                    pOut[2] = pFrom[2];
                    pOut[3] = pFrom[3];
                    pFrom += s_patternStep[offset];
                    std::memcpy(pOut + 4, pFrom, 4);
                    pFrom -= s_patternBack[offset];
                    std::memcpy(pOut + 8, pFrom, 8);
                }
                pOut += length;
            }
            continue;
        }

        // Near either end: every item checked on its own.
        if (pInEnd - pIn < 2)
            return -1;
        uint32_t control = (uint32_t)pIn[0] | ((uint32_t)pIn[1] << 8);
        pIn += 2;
        // A control word must be followed by at least one item.
        if (pIn == pInEnd)
            return -1;
        for (uint32_t bit = 0; bit < qnCOMPRESSION_GROUP_ITEMS && pIn < pInEnd; ++bit, control >>= 1)
        {
            if (!(control & 1))
            {
                if (pOut == pOutEnd)
                    return -1;
                *pOut++ = *pIn++;
                continue;
            }
            if (pInEnd - pIn < 2)
                return -1;
            uint32_t length = (pIn[0] & 0x0F) + 1;
            uint32_t offset = ((uint32_t)(pIn[0] & 0xF0) << 4) | pIn[1];
            pIn += 2;
            if (offset == 0 || offset > (uint32_t)(pOut - pDestination) || length > (uint32_t)(pOutEnd - pOut))
                return -1;
            qnCompression_CopyItem(pOut, offset, length);
            pOut += length;
        }
    }
    return (int32_t)(pOut - pDestination);
}
