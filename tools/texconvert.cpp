// DXT1 encoding. Opaque blocks go through stb_dxt; blocks holding transparent
// pixels use DXT1's three-colour mode (first endpoint not above the second,
// index 3 transparent), which stb_dxt does not produce, so they are fitted here.
#include "tools/texconvert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include "qnengine/qnfilemanager.h"
#include "qnengine/qnplatform.h"

// Constants

static constexpr int kChannelMax[3] = {31, 63, 31};   // 5:6:5 endpoint components
static constexpr int kIndexTransparent = 3;
// Each step tries at most 12 moves, so a block costs at most 288 evaluations here.
static constexpr int kClimbSteps = 24;                // bound on the endpoint search per block

// Records

// An endpoint pair in 5:6:5 components, with the indices and the squared error it gives.
struct TexConvertFit
{
    // Two endpoints of red, green and blue, each within kChannelMax. Their order is free during
    // the search; only the packing at the end puts the smaller value first.
    int q[2][3];
    // 0 and 1 name the endpoints and 2 their midpoint. Entries of transparent pixels are never set
    // by the fit and never read when the block is written.
    uint8_t index[16];
    // Summed over opaque pixels in 8-bit units. At worst it is 16 * 3 * 255 * 255 = 3121200, which
    // an int holds easily.
    int error;
};

// Internal functions

static int TexConvert_Expand(int value, int channel)
{
    // Repeats the top bits in the freed low bits so that the full range is reached: a red of 31
    // gives 248 | 7 = 255, where a plain shift would stop at 248.
    return channel == 1 ? (value << 2) | (value >> 4) : (value << 3) | (value >> 2);
}

// Components must already be in range, since nothing is masked here and a red of 31 alone gives
// 0xF800. The packed value also serves as the number whose order selects the block's mode.
static uint16_t TexConvert_Pack(const int q[3])
{
    return (uint16_t)((q[0] << 11) | (q[1] << 5) | q[2]);
}

static void TexConvert_Quantize(const float colour[3], int q[3])
{
    for (int c = 0; c < 3; ++c)
    {
        // Rounds to the nearest step: 128 becomes 16 in red or blue (15.56) and 32 in green
        // (31.62).
        int v = (int)std::lround(colour[c] * kChannelMax[c] / 255.0f);
        // The clamp is needed because fitted endpoints can lie outside 0 to 255, and an
        // out-of-range component would spill into its neighbour when packed.
        q[c] = v < 0 ? 0 : (v > kChannelMax[c] ? kChannelMax[c] : v);
    }
}

// Picks for every opaque pixel the nearest of the three colours and sums the squared error.
static void TexConvert_EvaluateThreeColour(TexConvertFit *pFit, const uint8_t *pPixels, const bool *pOpaque)
{
    int palette[3][3];
    for (int c = 0; c < 3; ++c)
    {
        palette[0][c] = TexConvert_Expand(pFit->q[0][c], c);
        palette[1][c] = TexConvert_Expand(pFit->q[1][c], c);
        // The same truncating division as in TexConvert_DecodeDXT1, so the error measured here is
        // the one that decoder would show.
        palette[2][c] = (palette[0][c] + palette[1][c]) / 2;
    }
    pFit->error = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (!pOpaque[i])
            continue;
        // The starting error exceeds the largest a pixel can have (3 * 255 * 255 = 195075), so the
        // first colour is always taken. On a tie the lower index stays, because the comparison
        // below is strict.
        int best = 0, bestError = 1 << 30;
        for (int k = 0; k < 3; ++k)
        {
            int e = 0;
            for (int c = 0; c < 3; ++c)
            {
                int d = pPixels[i * 4 + c] - palette[k][c];
                e += d * d;
            }
            if (e < bestError)
            {
                bestError = e;
                best = k;
            }
        }
        pFit->index[i] = (uint8_t)best;
        pFit->error += bestError;
    }
}

// Least-squares endpoints for the current indices (weights 1, 0 and one half); false when they are degenerate.
static bool TexConvert_SolveEndpoints(const TexConvertFit &fit, const uint8_t *pPixels, const bool *pOpaque, float endpoints[2][3])
{
    // Row k tells how much of each endpoint is in palette colour k. With the indices held fixed,
    // each pixel is approximated by a * first + b * second, which makes the best endpoints a
    // linear problem.
    static constexpr float kWeight[3][2] = {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 0.5f}};
    float aa = 0, ab = 0, bb = 0, ax[3] = {}, bx[3] = {};
    for (int i = 0; i < 16; ++i)
    {
        if (!pOpaque[i])
            continue;
        float a = kWeight[fit.index[i]][0], b = kWeight[fit.index[i]][1];
        aa += a * a;
        ab += a * b;
        bb += b * b;
        for (int c = 0; c < 3; ++c)
        {
            ax[c] += a * pPixels[i * 4 + c];
            bx[c] += b * pPixels[i * 4 + c];
        }
    }
    float det = aa * bb - ab * ab;
    // The determinant vanishes when all opaque pixels share one index, for then only one mixture
    // of the endpoints is known. With n pixels at index 0, for example, aa is n while ab and bb
    // are 0. The caller then keeps its earlier endpoints.
    if (std::fabs(det) < 1e-6f)
        return false;
    for (int c = 0; c < 3; ++c)
    {
        // Cramer's rule on the 2x2 normal equations, solved per channel with a shared determinant.
        // One pixel of 100 at index 0 and one of 200 at index 1 give back 100 and 200.
        endpoints[0][c] = (ax[c] * bb - bx[c] * ab) / det;
        endpoints[1][c] = (bx[c] * aa - ax[c] * ab) / det;
    }
    return true;
}

// Endpoints at the extremes of the opaque colours along their principal axis.
static void TexConvert_PrincipalEndpoints(const uint8_t *pPixels, const bool *pOpaque, int count, float endpoints[2][3])
{
    float mean[3] = {};
    for (int i = 0; i < 16; ++i)
        if (pOpaque[i])
            for (int c = 0; c < 3; ++c)
                mean[c] += pPixels[i * 4 + c];
    // The count must be the number of opaque pixels and not zero; the caller skips the whole fit
    // for a block without any.
    for (int c = 0; c < 3; ++c)
        mean[c] /= (float)count;

    float cov[3][3] = {};
    for (int i = 0; i < 16; ++i)
    {
        if (!pOpaque[i])
            continue;
        float d[3];
        for (int c = 0; c < 3; ++c)
            d[c] = pPixels[i * 4 + c] - mean[c];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cov[r][c] += d[r] * d[c];
    }
    // Power iteration from the grey axis finds the dominant direction in a few steps.
    float axis[3] = {1.0f, 1.0f, 1.0f};
    // Each step multiplies the axis by the covariance matrix and scales it back to length 1, which
    // turns it towards the direction of greatest spread. A block of one colour has no covariance,
    // so the loop stops at once and the axis stays grey.
    for (int step = 0; step < 8; ++step)
    {
        float next[3];
        for (int r = 0; r < 3; ++r)
            next[r] = cov[r][0] * axis[0] + cov[r][1] * axis[1] + cov[r][2] * axis[2];
        float length = std::sqrt(next[0] * next[0] + next[1] * next[1] + next[2] * next[2]);
        if (length < 1e-6f)
            break;
        for (int r = 0; r < 3; ++r)
            axis[r] = next[r] / length;
    }
    // This is 3 for the untouched grey axis and about 1 after a step. Dividing by it makes t a
    // multiple of the axis in both cases, so mean + t * axis is the true projection.
    float lengthSquared = axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2];
    // Zero is a fair start for both bounds, because the mean itself projects to 0 and lies between
    // the extremes.
    float tMin = 0, tMax = 0;
    for (int i = 0; i < 16; ++i)
    {
        if (!pOpaque[i])
            continue;
        float t = 0;
        for (int c = 0; c < 3; ++c)
            t += (pPixels[i * 4 + c] - mean[c]) * axis[c];
        t /= lengthSquared;
        tMin = t < tMin ? t : tMin;
        tMax = t > tMax ? t : tMax;
    }
    // For greys of 100 and 200 in equal number the mean is 150 and t runs from about -86.6 to 86.6
    // along (0.577, 0.577, 0.577), which returns endpoints of 100 and 200.
    for (int c = 0; c < 3; ++c)
    {
        endpoints[0][c] = mean[c] + tMin * axis[c];
        endpoints[1][c] = mean[c] + tMax * axis[c];
    }
}

// Works in three stages, each keeping its result only if the error falls: endpoints from the
// principal axis, one least-squares refinement, then a descent in single steps. The block is
// written afterwards, with the endpoints ordered for the three-colour mode.
static void TexConvert_EncodeThreeColourBlock(const uint8_t *pPixels, uint8_t *pBlock)
{
    bool opaque[16];
    int count = 0;
    for (int i = 0; i < 16; ++i)
    {
        opaque[i] = pPixels[i * 4 + 3] >= TEXCONVERT_ALPHA_THRESHOLD;
        count += opaque[i] ? 1 : 0;
    }

    // The zeroes matter for a block with no opaque pixel: both endpoints stay 0, which is
    // three-colour mode, and every index becomes 3, so the bytes are four of 0x00 and four of
    // 0xFF.
    TexConvertFit best = {};
    if (count > 0)
    {
        float endpoints[2][3];
        TexConvert_PrincipalEndpoints(pPixels, opaque, count, endpoints);
        TexConvert_Quantize(endpoints[0], best.q[0]);
        TexConvert_Quantize(endpoints[1], best.q[1]);
        TexConvert_EvaluateThreeColour(&best, pPixels, opaque);

        // The copy carries the indices that the solver reads. New endpoints can change which
        // colour is nearest, so the pixels are assigned again before the errors are compared.
        TexConvertFit refined = best;
        if (TexConvert_SolveEndpoints(refined, pPixels, opaque, endpoints))
        {
            TexConvert_Quantize(endpoints[0], refined.q[0]);
            TexConvert_Quantize(endpoints[1], refined.q[1]);
            TexConvert_EvaluateThreeColour(&refined, pPixels, opaque);
            // Rounding to 5:6:5 can undo what the exact solution gained, so the refined fit has to
            // prove itself.
            if (refined.error < best.error)
                best = refined;
        }

        // Rounding both endpoints on their own loses the half steps the mid colour offers; a
        // short descent over single-step moves of each component recovers them.
        for (int step = 0; step < kClimbSteps && best.error > 0; ++step)
        {
            // All moves start from best, and the one with the lowest error is applied after the
            // loops. There are up to 12: two endpoints, three components, one step up or down.
            TexConvertFit candidate = best, bestMove = best;
            for (int e = 0; e < 2; ++e)
            {
                for (int c = 0; c < 3; ++c)
                {
                    for (int delta = -1; delta <= 1; delta += 2)
                    {
                        int v = best.q[e][c] + delta;
                        if (v < 0 || v > kChannelMax[c])
                            continue;
                        // Undoes the previous trial, so that each candidate differs from best in a
                        // single component.
                        candidate = best;
                        candidate.q[e][c] = v;
                        TexConvert_EvaluateThreeColour(&candidate, pPixels, opaque);
                        if (candidate.error < bestMove.error)
                            bestMove = candidate;
                    }
                }
            }
            // No single step helps, so the search has settled. Requiring a strict fall also keeps
            // it from wandering between fits of equal error.
            if (bestMove.error >= best.error)
                break;
            best = bestMove;
        }
    }

    uint16_t c0 = TexConvert_Pack(best.q[0]);
    uint16_t c1 = TexConvert_Pack(best.q[1]);
    // The mode is chosen by the endpoint order; the three colours do not change when both are swapped.
    bool bSwap = c0 > c1;
    // Equal endpoints need no swap, as they already select three-colour mode.
    if (bSwap)
    {
        uint16_t t = c0;
        c0 = c1;
        c1 = t;
    }
    uint32_t bits = 0;
    for (int i = 0; i < 16; ++i)
    {
        uint32_t index = kIndexTransparent;
        if (opaque[i])
        {
            index = best.index[i];
            // Exchanges 0 and 1 to follow the swapped endpoints, while 2, the midpoint, stays.
            // With endpoints 0xF800 and 0x001F, a red pixel of index 0 must become 1 once 0x001F
            // comes first.
            if (bSwap && index < 2)
                index ^= 1;
        }
        // Two bits a pixel from the lowest up: pixel 5 lands in bits 10 and 11, which is in the
        // second index byte.
        bits |= index << (2 * i);
    }
    // Written byte by byte, low byte first, so the result does not depend on the byte order of the
    // machine.
    pBlock[0] = (uint8_t)c0;
    pBlock[1] = (uint8_t)(c0 >> 8);
    pBlock[2] = (uint8_t)c1;
    pBlock[3] = (uint8_t)(c1 >> 8);
    for (int i = 0; i < 4; ++i)
        pBlock[4 + i] = (uint8_t)(bits >> (8 * i));
}

static void TexConvert_EncodeOpaqueBlock(const uint8_t *pPixels, uint8_t *pBlock)
{
    stb_compress_dxt_block(pBlock, pPixels, 0, STB_DXT_HIGHQUAL);
    // Equal endpoints put the block in three-colour mode, where index 3 would be transparent;
    // all three colours are the same then, so index 0 shows the same texel opaque.
    uint16_t c0 = (uint16_t)(pBlock[0] | (pBlock[1] << 8));
    uint16_t c1 = (uint16_t)(pBlock[2] | (pBlock[3] << 8));
    // In four-colour mode index 3 is an ordinary mixed colour and must be left alone.
    if (c0 > c1)
        return;
    for (int i = 0; i < 16; ++i)
    {
        // One byte holds a row of four pixels. Index byte 0xE4 holds 0, 1, 2, 3 from its low end,
        // and clearing the last leaves 0x24.
        uint8_t *pByte = &pBlock[4 + i / 4];
        int shift = 2 * (i % 4);
        if (((*pByte >> shift) & 3) == kIndexTransparent)
            *pByte = (uint8_t)(*pByte & ~(3 << shift));
    }
}

// Operations

bool TexConvert_CheckSize(int width, int height, const char *pName, std::string *pError)
{
    if (width > 0 && height > 0 && width % 4 == 0 && height % 4 == 0)
        return true;
    if (pError)
    {
        char message[512];
        std::snprintf(message, sizeof(message),
                      "'%s' is %dx%d texels; DXT1 textures need a width and height that are positive multiples of 4",
                      pName ? pName : "image", width, height);
        *pError = message;
    }
    return false;
}

// A single pixel under the threshold moves the whole block to three-colour mode, since the mode
// belongs to the block. Fully opaque blocks take the other path and so can use two mixed colours
// instead of one.
void TexConvert_EncodeBlock(const uint8_t *pPixels, uint8_t *pBlock)
{
    for (int i = 0; i < 16; ++i)
    {
        if (pPixels[i * 4 + 3] < TEXCONVERT_ALPHA_THRESHOLD)
        {
            TexConvert_EncodeThreeColourBlock(pPixels, pBlock);
            return;
        }
    }
    TexConvert_EncodeOpaqueBlock(pPixels, pBlock);
}

bool TexConvert_EncodeDXT1(const uint8_t *pRGBA, int width, int height, std::vector<uint8_t> *pBlocks)
{
    // Passing no error string makes a bad size fail silently here; callers wanting the message
    // call TexConvert_CheckSize themselves.
    if (!pRGBA || !pBlocks || !TexConvert_CheckSize(width, height, nullptr, nullptr))
        return false;
    int blocksWide = width / 4, blocksHigh = height / 4;
    // One 8-byte block covers 16 pixels: a 64x32 image has 16 * 8 blocks and takes 1024 bytes.
    pBlocks->resize((size_t)blocksWide * blocksHigh * qnDDS_DXT1_BLOCK_SIZE);
    uint8_t *pOut = pBlocks->data();
    uint8_t pixels[64];
    for (int by = 0; by < blocksHigh; ++by)
    {
        for (int bx = 0; bx < blocksWide; ++bx)
        {
            // Gathers four separate stretches of the image into one contiguous block. In an image
            // 16 wide, block (1, 1) has its row 2 at pixel 6 * 16 + 4 = 100, byte 400.
            for (int row = 0; row < 4; ++row)
                std::memcpy(&pixels[row * 16], &pRGBA[(((size_t)by * 4 + row) * width + (size_t)bx * 4) * 4], 16);
            TexConvert_EncodeBlock(pixels, pOut);
            pOut += qnDDS_DXT1_BLOCK_SIZE;
        }
    }
    return true;
}

// Expects sides that are multiples of 4, since only whole blocks are visited, and an output buffer
// already sized for width * height * 4 bytes.
void TexConvert_DecodeDXT1(const uint8_t *pBlocks, int width, int height, uint8_t *pRGBA)
{
    for (int by = 0; by < height / 4; ++by)
    {
        for (int bx = 0; bx < width / 4; ++bx, pBlocks += qnDDS_DXT1_BLOCK_SIZE)
        {
            uint16_t c0 = (uint16_t)(pBlocks[0] | (pBlocks[1] << 8)), c1 = (uint16_t)(pBlocks[2] | (pBlocks[3] << 8));
            int q[2][3] = {{c0 >> 11, (c0 >> 5) & 63, c0 & 31}, {c1 >> 11, (c1 >> 5) & 63, c1 & 31}};
            uint8_t palette[4][4];
            for (int c = 0; c < 3; ++c)
            {
                int a = TexConvert_Expand(q[0][c], c), b = TexConvert_Expand(q[1][c], c);
                palette[0][c] = (uint8_t)a;
                palette[1][c] = (uint8_t)b;
                // The endpoint order decides the mixtures. Channel values 255 and 0 give 170 and
                // 85 in four-colour mode, but 127 and a transparent black in the other, which
                // equal endpoints select too.
                palette[2][c] = (uint8_t)(c0 > c1 ? (2 * a + b) / 3 : (a + b) / 2);
                palette[3][c] = (uint8_t)(c0 > c1 ? (a + 2 * b) / 3 : 0);
            }
            palette[0][3] = palette[1][3] = palette[2][3] = 255;
            palette[3][3] = c0 > c1 ? 255 : 0;
            for (int i = 0; i < 16; ++i)
            {
                int index = (pBlocks[4 + i / 4] >> (2 * (i % 4))) & 3;
                std::memcpy(&pRGBA[(((size_t)by * 4 + i / 4) * width + (size_t)bx * 4 + i % 4) * 4], palette[index], 4);
            }
        }
    }
}

TexImage TexConvert_HalveImage(const TexImage &image)
{
    TexImage half;
    // Sides round down but never below 1, so 12x4 goes to 6x2, 3x1 and then 1x1.
    half.width = image.width > 1 ? image.width / 2 : 1;
    half.height = image.height > 1 ? image.height / 2 : 1;
    half.rgba.resize((size_t)half.width * half.height * 4);
    for (int y = 0; y < half.height; ++y)
    {
        for (int x = 0; x < half.width; ++x)
        {
            // The two by two texels below (one along a side already 1 texel wide).
            uint32_t sum[3] = {}, opaque = 0, count = 0;
            for (int dy = 0; dy < 2; ++dy)
            {
                for (int dx = 0; dx < 2; ++dx)
                {
                    // The clamp reads the only row or column twice when a side is 1, so count is
                    // still 4 and the weights stay even.
                    const int sx = std::min(x * 2 + dx, image.width - 1), sy = std::min(y * 2 + dy, image.height - 1);
                    const uint8_t *p = &image.rgba[((size_t)sy * image.width + sx) * 4];
                    count += 1;
                    // Transparent texels add no colour; otherwise whatever is stored under them
                    // would tint the edges of the opaque parts.
                    if (p[3] < 128)
                        continue;
                    opaque += 1;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
                }
            }
            uint8_t *q = &half.rgba[((size_t)y * half.width + x) * 4];
            for (int c = 0; c < 3; ++c)
                q[c] = opaque ? (uint8_t)((sum[c] + opaque / 2) / opaque) : 0;
            // Two opaque texels of four give 255, one gives 0. Alpha is thus only ever 0 or 255 in
            // a halved image, whatever the source held.
            q[3] = opaque * 2 >= count ? 255 : 0;
        }
    }
    return half;
}

// The blocks of a level of any size: one under 4 texels on a side is padded by repeating its edge.
static void TexConvert_EncodeLevel(const TexImage &image, std::vector<uint8_t> *pBlocks)
{
    if (image.width % 4 == 0 && image.height % 4 == 0)
    {
        TexConvert_EncodeDXT1(image.rgba.data(), image.width, image.height, pBlocks);
        return;
    }
    // Rounds each side up to the next multiple of 4. A 2x1 level becomes one 4x4 block whose rows
    // all repeat columns 0, 1, 1, 1.
    const int width = (image.width + 3) / 4 * 4, height = (image.height + 3) / 4 * 4;
    std::vector<uint8_t> padded((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
            std::memcpy(&padded[((size_t)y * width + x) * 4],
                        &image.rgba[((size_t)std::min(y, image.height - 1) * image.width + std::min(x, image.width - 1)) * 4], 4);
    }
    TexConvert_EncodeDXT1(padded.data(), width, height, pBlocks);
}

bool TexConvert_EncodeDDS(const TexImage &image, const char *pName, std::vector<uint8_t> *pFile, std::string *pError,
                          bool bMipChain)
{
    if (!TexConvert_CheckSize(image.width, image.height, pName, pError))
        return false;
    // Checked before any pixel is read, because the encoder takes a bare pointer and relies on
    // width and height alone.
    if (image.rgba.size() != (size_t)image.width * image.height * 4)
    {
        if (pError)
            *pError = std::string("'") + (pName ? pName : "image") + "' holds fewer pixels than its size says";
        return false;
    }
    // The same count goes into the header and drives the loop below, so the header always states
    // the number of levels that follow.
    const uint32_t levels = bMipChain ? qnDDS_GetNumberOfLevels((uint32_t)image.width, (uint32_t)image.height) : 1;
    const qnDDSFileHeader header = qnDDS_MakeDXT1Header((uint32_t)image.width, (uint32_t)image.height, levels);
    pFile->assign((const uint8_t *)&header, (const uint8_t *)&header + sizeof(header));
    TexImage level = image;
    std::vector<uint8_t> blocks;
    for (uint32_t i = 0; i < levels; ++i)
    {
        // Each level is halved from the uncompressed pixels of the one before, so compression
        // losses do not add up along the chain.
        if (i > 0)
            level = TexConvert_HalveImage(level);
        TexConvert_EncodeLevel(level, &blocks);
        pFile->insert(pFile->end(), blocks.begin(), blocks.end());
    }
    return true;
}

bool TexConvert_WriteDDS(const TexImage &image, const char *pPath, std::string *pError, bool bMipChain)
{
    // The file is built in memory first, so an image that fails to encode never reaches the disk.
    // The path doubles as the image's name in messages.
    std::vector<uint8_t> file;
    return TexConvert_EncodeDDS(image, pPath, &file, pError, bMipChain) &&
           TexConvert_WriteFile(pPath, file.data(), file.size(), pError);
}

// stb's RGBA pixels into the image, freeing them.
static void TakePixels(unsigned char *pPixels, int width, int height, TexImage *pImage)
{
    // Takes ownership of pPixels, which must be a successful stb result: they are copied into the
    // vector and then freed, so the caller must not use them again.
    pImage->width = width;
    pImage->height = height;
    pImage->rgba.assign(pPixels, pPixels + (size_t)width * height * 4);
    stbi_image_free(pPixels);
}

bool TexConvert_LoadPNG(const char *pPath, TexImage *pImage, std::string *pError)
{
    // Only a regular file is read: a FIFO given by mistake would wait for ever.
    FILE *pFile = qnPlatform_OpenHostFile(pPath, "rb");
    if (!pFile)
    {
        if (pError)
            *pError = std::string("cannot read '") + pPath + "': " + qnPlatform_GetFileError();
        return false;
    }
    int width = 0, height = 0, channels = 0;
    // The final 4 makes stb deliver RGBA whatever the file holds, while channels only receives the
    // file's own count. JPEG data is accepted too, since both decoders are compiled in.
    unsigned char *pPixels = stbi_load_from_file(pFile, &width, &height, &channels, 4);
    // Closed before the result is looked at, so both outcomes release the file.
    std::fclose(pFile);
    if (!pPixels)
    {
        if (pError)
            *pError = std::string("cannot read '") + pPath + "': " + stbi_failure_reason();
        return false;
    }
    TakePixels(pPixels, width, height, pImage);
    return true;
}

// Unlike in TexConvert_LoadPNG, pError must not be null here. The image is changed only on
// success.
bool TexConvert_DecodeImage(const uint8_t *pData, size_t size, int maxSide, TexImage *pImage, std::string *pError)
{
    int width = 0, height = 0, channels = 0;
    // The size is asked first: a header may claim more pixels than memory holds.
    if (size > 0x7FFFFFFF || !stbi_info_from_memory(pData, (int)size, &width, &height, &channels))
    {
        *pError = "not a PNG or JPEG image";
        return false;
    }
    // A side equal to maxSide passes. This test has to come before the full decode, which is what
    // allocates the pixels.
    if (width <= 0 || height <= 0 || width > maxSide || height > maxSide)
    {
        *pError = std::to_string(width) + "x" + std::to_string(height) + " is larger than " + std::to_string(maxSide) +
                  " on a side";
        return false;
    }
    unsigned char *pPixels = stbi_load_from_memory(pData, (int)size, &width, &height, &channels, 4);
    if (!pPixels)
    {
        *pError = std::string("cannot be decoded: ") + stbi_failure_reason();
        return false;
    }
    TakePixels(pPixels, width, height, pImage);
    return true;
}

bool TexConvert_WriteFile(const char *pPath, const void *pData, size_t size, std::string *pError)
{
    std::filesystem::path parent = std::filesystem::path(pPath).parent_path();
    // Taking an error code keeps create_directories from throwing. The code is not examined,
    // because a folder that could not be made shows up as a failure of the write below.
    std::error_code error;
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    // Written beside the old file and renamed over it once whole: a write that fails keeps the old one.
    if (qnFileManager_WriteHostFile(pPath, pData, size))
        return true;
    if (pError)
        *pError = std::string(qnFileManager_GetFaultFile()) + " " + qnFileManager_GetFault();
    return false;
}

bool TexConvert_WritePNG(const char *pPath, int width, int height, int channels, const uint8_t *pPixels,
                         std::string *pError)
{
    std::vector<uint8_t> png;
    // stb hands over the encoded bytes through a callback, and appending works for any number of
    // pieces. The lambda captures nothing, so it converts to the plain function pointer stb wants,
    // and the vector travels as the context.
    auto append = [](void *pContext, void *pData, int size) {
        std::vector<uint8_t> *pBytes = (std::vector<uint8_t> *)pContext;
        pBytes->insert(pBytes->end(), (uint8_t *)pData, (uint8_t *)pData + size);
    };
    // The last argument is the row stride: rows must be tightly packed, such as 300 bytes for 100
    // pixels of 3 channels.
    if (!stbi_write_png_to_func(append, &png, width, height, channels, pPixels, width * channels))
    {
        if (pError)
            *pError = std::string("cannot encode '") + pPath + "'";
        return false;
    }
    return TexConvert_WriteFile(pPath, png.data(), png.size(), pError);
}
