// Drawing helpers shared by the tools that draw the default images (qnimagegen, qnlevelart):
// straight-alpha float colours, mixing, hashes that make repeatable noise, and PNG output.
// Every helper is deterministic, so the generated data is the same on every build.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Red, green, blue and alpha from 0 to 1; alpha is straight (not premultiplied).
struct ImageColour
{
    float r, g, b, a;
};

ImageColour ImageDraw_Hex(uint32_t rgb, float alpha = 1.0f);                  // 0xRRGGBB
ImageColour ImageDraw_Mix(const ImageColour &a, const ImageColour &b, float t); // a to b, every channel
ImageColour ImageDraw_Scale(const ImageColour &c, float s);                    // brighter or darker, alpha kept
float ImageDraw_Clamp01(float v);
float ImageDraw_Smooth(float edge0, float edge1, float v);                     // smoothstep from edge0 to edge1

// Two families of repeatable randomness; each drawing keeps to the one it was made with.
uint32_t ImageDraw_Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0);           // mixes three words
float ImageDraw_Random01(uint32_t a, uint32_t b = 0, uint32_t c = 0);          // in [0, 1), from ImageDraw_Hash
uint32_t ImageDraw_CellHash(int x, int y, uint32_t seed);                      // of a lattice cell
float ImageDraw_CellRandom(int x, int y, uint32_t seed);                       // in [0, 1], from ImageDraw_CellHash

// Rows top first, each channel clamped and rounded to 8 bits; makes the folder. False on failure.
bool ImageDraw_WritePNG(const std::string &path, int width, int height, const std::vector<ImageColour> &pixels);
