// DirectDraw Surface files as the texture reader takes them: a four-byte magic,
// a 124-byte surface description, then DXT1 blocks of the top level, top block
// row first. The reader uses only the height, the width and the pixel format's
// four-character code; writers fill the rest as standard DDS readers expect.
// Every field is little-endian.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "file records are read in place");

#define qnDDS_MAGIC 0x20534444u          // "DDS " read as a little-endian word
#define qnDDS_FOURCC_DXT1 0x31545844u    // "DXT1"
#define qnDDS_SURFACE_DESC_SIZE 124u
#define qnDDS_PIXEL_FORMAT_SIZE 32u
#define qnDDS_DXT1_BLOCK_SIZE 8u         // bytes per 4x4 block: half a byte per texel

// Surface description flags: which fields hold values.
enum qnDDSFlag : uint32_t
{
    qnDDSFlag_Caps = 0x1,
    qnDDSFlag_Height = 0x2,
    qnDDSFlag_Width = 0x4,
    qnDDSFlag_Pitch = 0x8,
    qnDDSFlag_PixelFormat = 0x1000,
    qnDDSFlag_MipMapCount = 0x20000,
    qnDDSFlag_LinearSize = 0x80000,
    qnDDSFlag_Depth = 0x800000
};

// Pixel format flags.
enum qnDDSPixelFlag : uint32_t
{
    qnDDSPixelFlag_AlphaPixels = 0x1,
    qnDDSPixelFlag_FourCC = 0x4,
    qnDDSPixelFlag_RGB = 0x40
};

// First capability word.
enum qnDDSCaps : uint32_t
{
    qnDDSCaps_Complex = 0x8,
    qnDDSCaps_Texture = 0x1000,
    qnDDSCaps_MipMap = 0x400000
};

struct qnDDSPixelFormat
{
    uint32_t size;            // 32
    uint32_t flags;           // qnDDSPixelFlag_FourCC for compressed data
    uint32_t fourCC;          // qnDDS_FOURCC_DXT1: the only code the reader accepts
    uint32_t rgbBitCount;
    uint32_t rBitMask, gBitMask, bBitMask, aBitMask;
};

struct qnDDSSurfaceDesc
{
    uint32_t size;                // 124
    uint32_t flags;               // qnDDSFlag_*
    uint32_t height;              // texels; read
    uint32_t width;               // texels; read
    uint32_t pitchOrLinearSize;   // bytes of the top level for compressed data
    uint32_t depth;
    uint32_t mipMapCount;         // levels, the top one included; the further ones are read only when mipmapping
    uint32_t reserved1[11];
    qnDDSPixelFormat pixelFormat; // its fourCC is read
    uint32_t caps;                // qnDDSCaps_*
    uint32_t caps2, caps3, caps4;
    uint32_t reserved2;
};

struct qnDDSFileHeader
{
    uint32_t magic;               // qnDDS_MAGIC; the reader does not compare it
    qnDDSSurfaceDesc surfaceDesc;
};

static_assert(sizeof(qnDDSPixelFormat) == qnDDS_PIXEL_FORMAT_SIZE);
static_assert(sizeof(qnDDSSurfaceDesc) == qnDDS_SURFACE_DESC_SIZE);
static_assert(sizeof(qnDDSFileHeader) == 128);
static_assert(offsetof(qnDDSSurfaceDesc, height) == 8);
static_assert(offsetof(qnDDSSurfaceDesc, width) == 12);
static_assert(offsetof(qnDDSSurfaceDesc, pixelFormat) == 72);
static_assert(offsetof(qnDDSSurfaceDesc, pixelFormat) + offsetof(qnDDSPixelFormat, fourCC) == 80);
static_assert(offsetof(qnDDSSurfaceDesc, caps) == 104);

// Bytes of DXT1 data of the top level: what the reader reads after the header.
constexpr uint64_t qnDDS_GetDXT1Size(uint32_t width, uint32_t height)
{
    return (uint64_t)width * height / 2;
}

// Bytes of DXT1 data of one level of a mip chain (each level half the one before, at least 1).
constexpr uint64_t qnDDS_GetDXT1LevelSize(uint32_t width, uint32_t height, uint32_t level)
{
    const uint64_t w = width >> level ? width >> level : 1, h = height >> level ? height >> level : 1;
    return ((w + 3) / 4) * ((h + 3) / 4) * qnDDS_DXT1_BLOCK_SIZE;
}

// Levels of a whole chain, from that size down to 1x1.
constexpr uint32_t qnDDS_GetNumberOfLevels(uint32_t width, uint32_t height)
{
    uint32_t levels = 1;
    for (uint32_t side = width > height ? width : height; side > 1; side >>= 1)
        ++levels;
    return levels;
}

// The header of a DXT1 file of that size, with that many levels (1: none below the top), as
// the content tools write it.
inline qnDDSFileHeader qnDDS_MakeDXT1Header(uint32_t width, uint32_t height, uint32_t levels = 1)
{
    qnDDSFileHeader header = {};
    header.magic = qnDDS_MAGIC;
    qnDDSSurfaceDesc &desc = header.surfaceDesc;
    desc.size = qnDDS_SURFACE_DESC_SIZE;
    desc.flags = qnDDSFlag_Caps | qnDDSFlag_Height | qnDDSFlag_Width | qnDDSFlag_PixelFormat | qnDDSFlag_LinearSize;
    desc.height = height;
    desc.width = width;
    desc.pitchOrLinearSize = (uint32_t)(((uint64_t)(width + 3) / 4) * ((height + 3) / 4) * qnDDS_DXT1_BLOCK_SIZE);
    desc.pixelFormat.size = qnDDS_PIXEL_FORMAT_SIZE;
    desc.pixelFormat.flags = qnDDSPixelFlag_FourCC;
    desc.pixelFormat.fourCC = qnDDS_FOURCC_DXT1;
    desc.caps = qnDDSCaps_Texture;
    if (levels > 1)
    {
        desc.flags |= qnDDSFlag_MipMapCount;
        desc.mipMapCount = levels;
        desc.caps |= qnDDSCaps_Complex | qnDDSCaps_MipMap;
    }
    return header;
}
