// Conversion of RGBA images into the DDS files the texture reader takes: DXT1,
// top level only. Pixels with alpha below one half become DXT1's transparent
// texels; every other pixel is opaque. Shared by the content tools.
#pragma once

#include "qnengine/qnddsformat.h"

#include <cstdint>
#include <string>
#include <vector>

#define TEXCONVERT_ALPHA_THRESHOLD 128   // alpha below this is transparent

// Rows top first, four bytes per pixel: red, green, blue, alpha.
struct TexImage
{
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
};

bool TexConvert_CheckSize(int width, int height, const char *pName, std::string *pError); // positive multiples of 4; else an error naming pName and the size
void TexConvert_EncodeBlock(const uint8_t *pPixels, uint8_t *pBlock);              // 16 RGBA pixels, row by row, into one 8-byte DXT1 block
bool TexConvert_EncodeDXT1(const uint8_t *pRGBA, int width, int height, std::vector<uint8_t> *pBlocks); // blocks row by row, top first; false for a bad size
void TexConvert_DecodeDXT1(const uint8_t *pBlocks, int width, int height, uint8_t *pRGBA); // back to RGBA, for previews and measurements
// Whole file in memory; with bMipChain every level below the top follows it, down to 1x1, each a
// box-filtered half of the one before (a texel half covered or more stays opaque).
bool TexConvert_EncodeDDS(const TexImage &image, const char *pName, std::vector<uint8_t> *pFile, std::string *pError,
                          bool bMipChain = false);
bool TexConvert_WriteDDS(const TexImage &image, const char *pPath, std::string *pError,
                         bool bMipChain = false); // encodes and writes, creating folders
TexImage TexConvert_HalveImage(const TexImage &image); // the next level of a mip chain
bool TexConvert_LoadPNG(const char *pPath, TexImage *pImage, std::string *pError);  // any PNG, expanded to RGBA
bool TexConvert_DecodeImage(const uint8_t *pData, size_t size, int maxSide, TexImage *pImage,
                            std::string *pError);                                   // a PNG or JPEG in memory, no side above maxSide
bool TexConvert_WriteFile(const char *pPath, const void *pData, size_t size, std::string *pError); // creates the folders on the way; whole or not at all
bool TexConvert_WritePNG(const char *pPath, int width, int height, int channels, const uint8_t *pPixels,
                         std::string *pError);                                       // rows top-down, 3 or 4 channels; as WriteFile
