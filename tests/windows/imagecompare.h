// Comparison of two pictures of the same frame drawn by two builds of the program.
// Both draw the same fixed-point geometry, so they may differ only where the GL
// paths do: a channel by a rounding step, and a few pixels on triangle edges.
#pragma once

#include <cstdint>
#include <cstdlib>

// A pixel differs when one of its channels differs by more than this.
#define IMAGECOMPARE_CHANNEL_TOLERANCE 2
// At most one pixel in this many may differ (153 of a 640x480 frame).
#define IMAGECOMPARE_PIXELS_PER_DIFFERENCE 2000

struct ImageCompareResult
{
    uint32_t numberOfDifferentPixels; // pixels with a channel beyond the tolerance
    uint32_t maxDifferentPixels;      // how many may differ
    int largestDifference;            // over every channel of every pixel
    int worstX, worstY;               // where it is (top-left origin)
};

// Compares two pictures of width x height pixels of three bytes each, rows top-down.
inline ImageCompareResult ImageCompare_Compare(const uint8_t *pA, const uint8_t *pB, int width, int height)
{
    ImageCompareResult result = {};
    result.maxDifferentPixels = (uint32_t)((uint64_t)width * (uint64_t)height / IMAGECOMPARE_PIXELS_PER_DIFFERENCE);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            size_t offset = ((size_t)y * (size_t)width + (size_t)x) * 3;
            int difference = 0;
            for (int c = 0; c < 3; ++c)
            {
                int d = std::abs((int)pA[offset + c] - (int)pB[offset + c]);
                difference = d > difference ? d : difference;
            }
            if (difference > IMAGECOMPARE_CHANNEL_TOLERANCE)
                result.numberOfDifferentPixels++;
            if (difference > result.largestDifference)
            {
                result.largestDifference = difference;
                result.worstX = x;
                result.worstY = y;
            }
        }
    }
    return result;
}

inline bool ImageCompare_Agree(const ImageCompareResult &result)
{
    return result.numberOfDifferentPixels <= result.maxDifferentPixels;
}
