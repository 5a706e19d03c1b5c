/*
 * Supplies colour arithmetic, repeatable noise and PNG output for drawing code. Everything but the
 * PNG writer computes its result from its arguments alone, so calls can come in any order. Colours
 * may leave the 0 to 1 range while they are mixed and scaled; ImageDraw_WritePNG clamps them at
 * the end.
 */
#include "tools/imagedraw.h"

#include <cmath>
#include <filesystem>

#include "tools/texconvert.h"

// Operations

ImageColour ImageDraw_Hex(uint32_t rgb, float alpha)
{
    return {((rgb >> 16) & 255) / 255.0f, ((rgb >> 8) & 255) / 255.0f, (rgb & 255) / 255.0f, alpha};
}

ImageColour ImageDraw_Mix(const ImageColour &a, const ImageColour &b, float t)
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

ImageColour ImageDraw_Scale(const ImageColour &c, float s)
{
    return {c.r * s, c.g * s, c.b * s, c.a};
}

float ImageDraw_Clamp01(float v)
{
    return v < 0 ? 0 : (v > 1 ? 1 : v);
}

float ImageDraw_Smooth(float edge0, float edge1, float v)
{
    // With edge0 above edge1 the ramp falls instead of rising: edges 1 and 0 turn v 0.25 into t
    // 0.75.
    float t = ImageDraw_Clamp01((v - edge0) / (edge1 - edge0));
    return t * t * (3 - 2 * t);
}

uint32_t ImageDraw_Hash(uint32_t a, uint32_t b, uint32_t c)
{
    uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u ^ (c + 0x165667B1u) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

float ImageDraw_Random01(uint32_t a, uint32_t b, uint32_t c)
{
    // 24 bits fit a float exactly, and dividing by 2^24 keeps the largest value below 1.
    return (ImageDraw_Hash(a, b, c) & 0xFFFFFF) / 16777216.0f;
}

uint32_t ImageDraw_CellHash(int x, int y, uint32_t seed)
{
    uint32_t h = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return h ^ (h >> 16);
}

float ImageDraw_CellRandom(int x, int y, uint32_t seed)
{
    // Divides by the largest masked value, so 1 itself can occur.
    return (ImageDraw_CellHash(x, y, seed) & 0xFFFFFF) / 16777215.0f;
}

bool ImageDraw_WritePNG(const std::string &path, int width, int height, const std::vector<ImageColour> &pixels)
{
    // The product is taken in size_t, so large sides do not overflow int.
    if (width <= 0 || height <= 0 || pixels.size() != (size_t)width * height)
        return false;
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t i = 0; i < pixels.size(); ++i)
    {
        const ImageColour &c = pixels[i];
        rgba[i * 4 + 0] = (uint8_t)std::lround(ImageDraw_Clamp01(c.r) * 255);
        rgba[i * 4 + 1] = (uint8_t)std::lround(ImageDraw_Clamp01(c.g) * 255);
        rgba[i * 4 + 2] = (uint8_t)std::lround(ImageDraw_Clamp01(c.b) * 255);
        rgba[i * 4 + 3] = (uint8_t)std::lround(ImageDraw_Clamp01(c.a) * 255);
    }
    return TexConvert_WritePNG(path.c_str(), width, height, 4, rgba.data(), nullptr);
}
