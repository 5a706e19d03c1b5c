// A 32-bit FNV-1a hash: quick, order-sensitive sums of bytes, for telling apart states and
// messages that should match (not for security). Start from qnHASH_START and fold in bytes,
// text or little-endian words in order.
#pragma once

#include <cstddef>
#include <cstdint>

#define qnHASH_START 2166136261u

inline uint32_t qnHash_Bytes(uint32_t hash, const void *pData, size_t size)
{
    const uint8_t *pBytes = (const uint8_t *)pData;
    for (size_t i = 0; i < size; ++i)
        hash = (hash ^ pBytes[i]) * 16777619u;
    return hash;
}

inline uint32_t qnHash_Text(uint32_t hash, const char *pText) // up to the terminating zero
{
    for (const char *p = pText; *p; ++p)
        hash = (hash ^ (uint8_t)*p) * 16777619u;
    return hash;
}

inline uint32_t qnHash_Word(uint32_t hash, uint32_t word) // its four bytes, lowest first
{
    for (int shift = 0; shift < 32; shift += 8)
        hash = (hash ^ ((word >> shift) & 0xFFu)) * 16777619u;
    return hash;
}
