// The tolerance by which pictures of the Windows program must agree with this build's.
#include "tests/windows/imagecompare.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

// The limit the cases lean on comes from this size: 4,000 pixels allow 2, so the rows below put 2
// and 3 changed pixels on either side of it. Another size would move the limit, and those rows
// would have to move with it.
constexpr int kWidth = 100, kHeight = 40; // 4,000 pixels: two may differ

// A picture with a bright bar on a dark gradient, changed by the case.
std::vector<uint8_t> Picture(const std::function<void(int x, int y, uint8_t *pRGB)> &change = nullptr)
{
    std::vector<uint8_t> pixels((size_t)kWidth * kHeight * 3);
    for (int y = 0; y < kHeight; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            uint8_t *p = &pixels[((size_t)y * kWidth + x) * 3];
            bool bBar = x >= 40 && x < 50;
            // Outside the bar red stays at 49 or below and green at 78 or below, and the cases'
            // steps of 2 and 3 wrap no byte anywhere. Adding 200 to the bar's green does wrap: 240
            // becomes 184, still 56 away.
            p[0] = bBar ? 250 : (uint8_t)(x / 2);
            p[1] = bBar ? 240 : (uint8_t)(y * 2);
            p[2] = bBar ? 230 : 20;
            // The change runs after the base colours are set, so it can add to them. An empty
            // function has to be skipped because calling one throws.
            if (change)
                change(x, y, p);
        }
    }
    return pixels;
}

TEST(ImageCompare, PicturesAgreeUpToARoundingStepAndAFewEdgePixels)
{
    struct Case
    {
        std::function<void(int, int, uint8_t *)> change;
        bool bAgree;
        uint32_t numberOfDifferentPixels;
        const char *pWhy;
    } cases[] = {
        {nullptr, true, 0, "the same picture"},
        {[](int, int, uint8_t *p) { p[0] += 2, p[2] -= 2; }, true, 0, "every pixel a rounding step off"},
        {[](int x, int y, uint8_t *p) { p[1] += (x == 40 && y < 2) ? 200 : 0; }, true, 2, "two edge pixels"},
        {[](int x, int y, uint8_t *p) { p[1] += (x == 40 && y < 3) ? 200 : 0; }, false, 3, "one edge pixel too many"},
        {[](int, int, uint8_t *p) { p[2] += 3; }, false, kWidth * kHeight, "a whole picture three steps off (a fade a frame late)"},
        {[](int x, int, uint8_t *p) {
             if (x == 40 || x == 50)
                 p[0] = x == 40 ? 20 : 250, p[1] = x == 40 ? 0 : 240, p[2] = x == 40 ? 20 : 230;
         },
         false, 2 * kHeight, "the bar one pixel to the right"},
    };
    std::vector<uint8_t> reference = Picture();
    for (const Case &c : cases)
    {
        std::vector<uint8_t> other = Picture(c.change);
        ImageCompareResult result = ImageCompare_Compare(reference.data(), other.data(), kWidth, kHeight);
        EXPECT_EQ(result.maxDifferentPixels, 2u);
        EXPECT_EQ(result.numberOfDifferentPixels, c.numberOfDifferentPixels) << c.pWhy;
        EXPECT_EQ(ImageCompare_Agree(result), c.bAgree) << c.pWhy;
    }
}

TEST(ImageCompare, LargestDifferenceIsFoundWhereItIs)
{
    std::vector<uint8_t> reference = Picture();
    // Only blue at (7, 31) changes, from 20 to 120, which gives the 100 expected below. Column and
    // row differ, so swapped coordinates would show.
    std::vector<uint8_t> other = Picture([](int x, int y, uint8_t *p) { p[2] = (x == 7 && y == 31) ? 120 : p[2]; });
    ImageCompareResult result = ImageCompare_Compare(reference.data(), other.data(), kWidth, kHeight);
    EXPECT_EQ(result.largestDifference, 100);
    EXPECT_EQ(result.worstX, 7);
    EXPECT_EQ(result.worstY, 31);
}

} // namespace
