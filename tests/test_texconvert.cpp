// DXT1 encoding and DDS files: round trips through an independent decoder,
// one-bit alpha, refused sizes, the header layout, and the generated data.
#include "tools/texconvert.h"

#include "qnengine/qnddsformat.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

// Reference decoder: endpoints expanded by bit replication; four colours when the first
// endpoint is above the second (thirds), else three (the mean) and transparent black.
std::vector<uint8_t> DecodeDXT1(const std::vector<uint8_t> &blocks, int width, int height)
{
    // Blocks are stored row by row at 8 bytes each, and the pointer moves on in the inner loop.
    // Both sides must be multiples of four, or the edge pixels left over stay zero.
    std::vector<uint8_t> rgba((size_t)width * height * 4);
    const uint8_t *pBlock = blocks.data();
    for (int by = 0; by < height / 4; ++by)
    {
        for (int bx = 0; bx < width / 4; ++bx, pBlock += 8)
        {
            // Each endpoint is a little-endian 16-bit word with red in the top 5 bits, green in
            // the middle 6 and blue in the low 5.
            int c[2] = {pBlock[0] | pBlock[1] << 8, pBlock[2] | pBlock[3] << 8};
            int palette[4][4];
            for (int e = 0; e < 2; ++e)
            {
                int r = c[e] >> 11, g = (c[e] >> 5) & 63, b = c[e] & 31;
                // Repeating the top bits at the bottom makes the range reach both ends: 31 becomes
                // 248 | 7 = 255, where a plain shift would stop at 248.
                palette[e][0] = r << 3 | r >> 2;
                palette[e][1] = g << 2 | g >> 4;
                palette[e][2] = b << 3 | b >> 2;
                palette[e][3] = 255;
            }
            for (int k = 0; k < 3; ++k)
            {
                if (c[0] > c[1])
                {
                    // With channel values 255 and 0 the thirds are 170 and 85.
                    palette[2][k] = (2 * palette[0][k] + palette[1][k]) / 3;
                    palette[3][k] = (palette[0][k] + 2 * palette[1][k]) / 3;
                }
                else
                {
                    palette[2][k] = (palette[0][k] + palette[1][k]) / 2;
                    palette[3][k] = 0;
                }
            }
            palette[2][3] = 255;
            palette[3][3] = c[0] > c[1] ? 255 : 0;
            // Two bits choose the colour of each texel, starting from the lowest bits and going
            // row by row: texel 5, in row 1 and column 1, uses bits 10 and 11. The cast keeps the
            // top byte from being shifted into the sign bit of an int.
            uint32_t bits = pBlock[4] | pBlock[5] << 8 | pBlock[6] << 16 | (uint32_t)pBlock[7] << 24;
            for (int i = 0; i < 16; ++i)
            {
                const int *pColour = palette[(bits >> (2 * i)) & 3];
                // Block position times four plus the place inside the block. For by = 1, bx = 2, i
                // = 6 that is row 4 + 1 = 5 and column 8 + 2 = 10.
                uint8_t *pOut = &rgba[(((size_t)by * 4 + i / 4) * width + bx * 4 + i % 4) * 4];
                for (int k = 0; k < 4; ++k)
                    pOut[k] = (uint8_t)pColour[k];
            }
        }
    }
    return rgba;
}

// Colour errors are taken per channel over the opaque pixels only, while alpha is checked on every
// pixel.
struct ErrorStats
{
    int maxError = 0;
    double meanError = 0;
    int wrongAlpha = 0;   // pixels whose decoded alpha is not the source's one-bit alpha
};

ErrorStats Compare(const TexImage &source, const std::vector<uint8_t> &decoded)
{
    ErrorStats stats;
    long sum = 0, count = 0;
    for (size_t i = 0; i < (size_t)source.width * source.height; ++i)
    {
        bool bOpaque = source.rgba[i * 4 + 3] >= TEXCONVERT_ALPHA_THRESHOLD;
        if (decoded[i * 4 + 3] != (bOpaque ? 255 : 0))
            ++stats.wrongAlpha;
        // A transparent texel decodes to black whatever colour the source had there, so its colour
        // would only distort the error.
        if (!bOpaque)
            continue;
        for (int k = 0; k < 3; ++k)
        {
            int e = std::abs(source.rgba[i * 4 + k] - decoded[i * 4 + k]);
            stats.maxError = e > stats.maxError ? e : stats.maxError;
            sum += e;
            ++count;
        }
    }
    // The count is of channels, three to an opaque pixel, and it is zero for an image with no
    // opaque pixel, which must not divide.
    stats.meanError = count ? (double)sum / count : 0;
    return stats;
}

// Calls the fill function once per pixel, row by row, with a pointer to its four RGBA bytes. The
// parameter is a plain function pointer, so the lambdas passed in cannot capture anything.
TexImage MakeImage(int width, int height, void (*pFill)(int x, int y, uint8_t *pPixel))
{
    TexImage image;
    image.width = width;
    image.height = height;
    image.rgba.resize((size_t)width * height * 4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pFill(x, y, &image.rgba[((size_t)y * width + x) * 4]);
    return image;
}

// Puts a little-endian word together byte by byte, so neither the alignment nor the machine's byte
// order matters. It checks no bounds: the caller must first know that four bytes exist at the
// offset.
uint32_t ReadWord(const std::vector<uint8_t> &bytes, size_t offset)
{
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | (uint32_t)bytes[offset + 3] << 24;
}

// A file that cannot be opened gives an empty vector, so callers check the size before they use
// the bytes.
std::vector<uint8_t> ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// Tolerances, per channel against the source. A block holds two 5:6:5 colours and the points
// between them: colours along one line (a ramp) stay within rounding to 5 bits (4); a flat
// block within the rounding the single-colour fit leaves (1); colours spread over a plane,
// as where red follows x and green y, cannot all lie on the line and may miss by up to the
// block's span (12 here); with transparent texels only the mean lies between the two.
TEST(TexConvert, RoundTripStaysWithinDXT1Error)
{
    struct Case
    {
        const char *pWhat;
        TexImage image;
        int maxError;
        double meanError;
    } cases[] = {
        {"a grey ramp", MakeImage(64, 16, [](int x, int, uint8_t *p) {
             // Four texels across a block differ by 4 each, for example 0, 4, 8 and 12, so a block
             // spans 12 levels.
             p[0] = p[1] = p[2] = (uint8_t)(x * 4);
             p[3] = 255;
         }),
         4, 1.5},
        {"red along x, green along y", MakeImage(64, 64, [](int x, int y, uint8_t *p) {
             p[0] = (uint8_t)(x * 4);
             p[1] = (uint8_t)(y * 4);
             p[2] = (uint8_t)((x + y) * 2);
             p[3] = 255;
         }),
         12, 3.0},
        {"a flat colour per block", MakeImage(32, 32, [](int x, int y, uint8_t *p) {
             // Dividing by 4 first gives all 16 texels of a block the same hash and so the same
             // colour. The last product is unsigned, so it may wrap without harm.
             uint32_t h = (uint32_t)(x / 4 * 7919 + y / 4 * 104729) * 2654435761u;
             p[0] = (uint8_t)(h >> 8);
             p[1] = (uint8_t)(h >> 16);
             p[2] = (uint8_t)(h >> 24);
             p[3] = 255;
         }),
         1, 0.5},
        {"the same plane with a transparent disc cut out", MakeImage(64, 64, [](int x, int y, uint8_t *p) {
             p[0] = (uint8_t)(x * 4);
             p[1] = (uint8_t)(255 - y * 4);
             p[2] = 96;
             // A disc of radius 20 about (32, 32). Its edge runs through blocks, which then hold
             // opaque and transparent texels together.
             p[3] = (x - 32) * (x - 32) + (y - 32) * (y - 32) < 20 * 20 ? 0 : 255;
         }),
         12, 3.5},
        {"white glyph-like strokes on transparent texels", MakeImage(32, 32, [](int x, int y, uint8_t *p) {
             // White and the unused black are exact in 5:6:5, which is why this case allows no
             // error at all.
             bool bInk = (x % 7 < 2) || (y % 5 == 0);
             p[0] = p[1] = p[2] = bInk ? 255 : 0;
             p[3] = bInk ? 255 : 0;
         }),
         0, 0.0},
    };
    for (const Case &c : cases)
    {
        std::vector<uint8_t> blocks;
        ASSERT_TRUE(TexConvert_EncodeDXT1(c.image.rgba.data(), c.image.width, c.image.height, &blocks)) << c.pWhat;
        // Eight bytes for 16 pixels is half a byte per pixel: 64x16 gives 512 bytes, or 64 blocks.
        ASSERT_EQ(blocks.size(), (size_t)c.image.width * c.image.height / 2) << c.pWhat;
        ErrorStats stats = Compare(c.image, DecodeDXT1(blocks, c.image.width, c.image.height));
        EXPECT_EQ(stats.wrongAlpha, 0) << c.pWhat;
        EXPECT_LE(stats.maxError, c.maxError) << c.pWhat;
        EXPECT_LE(stats.meanError, c.meanError) << c.pWhat;
    }
}

// Alpha below one half is transparent, from one half up opaque, whatever else is in the block.
TEST(TexConvert, AlphaBecomesOneBit)
{
    // The values lie close around the limit (127, 128, 129) and at both ends, mixed within one
    // block, so opaque and transparent texels must share its two endpoints.
    static const uint8_t kAlpha[16] = {0, 1, 127, 128, 129, 200, 254, 255, 0, 64, 255, 128, 127, 255, 10, 255};
    uint8_t pixels[64];
    for (int i = 0; i < 16; ++i)
    {
        pixels[i * 4 + 0] = (uint8_t)(40 + i * 12);
        pixels[i * 4 + 1] = 200;
        pixels[i * 4 + 2] = (uint8_t)(250 - i * 10);
        pixels[i * 4 + 3] = kAlpha[i];
    }
    std::vector<uint8_t> block(8);
    TexConvert_EncodeBlock(pixels, block.data());
    std::vector<uint8_t> decoded = DecodeDXT1(block, 4, 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i * 4 + 3], kAlpha[i] >= 128 ? 255 : 0) << "pixel " << i << " with alpha " << (int)kAlpha[i];

    // A lone opaque pixel keeps its colour within 5:6:5 rounding.
    std::memset(pixels, 0, sizeof(pixels));
    const uint8_t colour[4] = {201, 77, 14, 255};
    // Pixel 5 is row 1, column 1. The other 15 were cleared to alpha 0 and must not pull the
    // colour towards black.
    std::memcpy(&pixels[5 * 4], colour, 4);
    TexConvert_EncodeBlock(pixels, block.data());
    decoded = DecodeDXT1(block, 4, 4);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(decoded[i * 4 + 3], i == 5 ? 255 : 0) << "pixel " << i;
    // The nearest codes for 201, 77 and 14 are 24, 19 and 2, which expand to 198, 77 and 16:
    // errors of 3, 0 and 2.
    for (int k = 0; k < 3; ++k)
        EXPECT_LE(std::abs(decoded[5 * 4 + k] - colour[k]), 4) << "channel " << k;
}

TEST(TexConvert, SizesNotMultiplesOfFourAreRefused)
{
    struct Case
    {
        int width, height;
    } cases[] = {{6, 4}, {4, 6}, {2, 2}, {0, 4}, {4, 0}, {-4, 4}, {130, 128}};
    for (const Case &c : cases)
    {
        TexImage image;
        image.width = c.width;
        image.height = c.height;
        // Zero and negative sizes get an empty buffer, since a negative product cast to size_t
        // would ask for a huge one. The encoder therefore has to refuse the size before it reads a
        // pixel.
        image.rgba.assign(c.width > 0 && c.height > 0 ? (size_t)c.width * c.height * 4 : 0, 255);
        std::vector<uint8_t> file;
        std::string error;
        EXPECT_FALSE(TexConvert_EncodeDDS(image, "odd.png", &file, &error)) << c.width << "x" << c.height;
        std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        // The message must tell the user which file is wrong and what size it has, such as "6x4".
        EXPECT_NE(error.find("odd.png"), std::string::npos) << error;
        EXPECT_NE(error.find(size), std::string::npos) << error;
        EXPECT_FALSE(TexConvert_EncodeDXT1(image.rgba.data(), c.width, c.height, &file)) << size;
    }
}

// Read byte by byte, not through the header record, so the record's layout is checked too.
TEST(TexConvert, DDSHeaderHoldsWhatReadersUse)
{
    TexImage image;
    image.width = 16;
    image.height = 8;
    image.rgba.assign(16 * 8 * 4, 255);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(TexConvert_EncodeDDS(image, "wall.png", &file, &error)) << error;
    // The magic takes 4 bytes and the description 124. The offsets below count from the start of
    // the file, so each is 4 more than the place within the description.
    ASSERT_EQ(file.size(), 128u + 16 * 8 / 2);
    EXPECT_EQ(std::memcmp(file.data(), "DDS ", 4), 0);
    EXPECT_EQ(ReadWord(file, 4), 124u) << "surface description size";
    EXPECT_EQ(ReadWord(file, 8), 0x81007u) << "flags: caps, height, width, pixel format, linear size";
    EXPECT_EQ(ReadWord(file, 12), 8u) << "height";
    EXPECT_EQ(ReadWord(file, 16), 16u) << "width";
    EXPECT_EQ(ReadWord(file, 20), 64u) << "linear size: 8 blocks of 8 bytes";
    EXPECT_EQ(ReadWord(file, 28), 0u) << "mip levels";
    EXPECT_EQ(ReadWord(file, 76), 32u) << "pixel format size";
    EXPECT_EQ(ReadWord(file, 80), 4u) << "pixel format flags: four-character code";
    EXPECT_EQ(std::memcmp(&file[84], "DXT1", 4), 0);
    EXPECT_EQ(ReadWord(file, 108), 0x1000u) << "caps: texture";
}

// With its chain, a texture holds every level down to 1x1, each the box-filtered half of the one
// before: colours averaged over the texels that are opaque, a texel opaque when half of those
// below it or more are.
TEST(TexConvert, TheMipChainHalvesEachLevelDownToOneTexel)
{
    TexImage image;
    image.width = 8;
    image.height = 4;
    image.rgba.resize(8 * 4 * 4);
    for (int i = 0; i < 8 * 4; ++i)
    {
        const int x = i % 8, y = i / 8;
        uint8_t *p = &image.rgba[(size_t)i * 4];
        p[0] = (uint8_t)(x < 4 ? 200 : 40);
        p[1] = (uint8_t)(y * 60);
        p[2] = 90;
        p[3] = (uint8_t)(x == 7 && y < 2 ? 0 : 255);   // half of one 2x2 corner transparent
    }
    std::vector<uint8_t> file;
    ASSERT_TRUE(TexConvert_EncodeDDS(image, "chain", &file, nullptr, true));
    EXPECT_EQ(ReadWord(file, 28), 4u) << "8x4, 4x2, 2x1, 1x1";
    EXPECT_EQ(ReadWord(file, 8) & 0x20000u, 0x20000u) << "the mip count is set";
    EXPECT_EQ(ReadWord(file, 108), 0x401008u) << "caps: texture, complex, mipmap";
    EXPECT_EQ(file.size(), 128u + 16 + 8 + 8 + 8) << "a block a level once under 4 texels";

    const TexImage half = TexConvert_HalveImage(image);
    ASSERT_EQ(half.width, 4);
    ASSERT_EQ(half.height, 2);
    const uint8_t *p = &half.rgba[0];
    EXPECT_EQ(p[0], 200);
    EXPECT_EQ(p[1], 30) << "rows 0 and 1: 0 and 60";
    EXPECT_EQ(half.rgba[(3 * 4) + 3], 255) << "two of four opaque stays opaque";
    EXPECT_EQ(half.rgba[(3 * 4) + 0], 40);
    const TexImage quarter = TexConvert_HalveImage(TexConvert_HalveImage(half));
    EXPECT_EQ(quarter.width, 1);
    EXPECT_EQ(quarter.height, 1);

    std::vector<uint8_t> topOnly;
    ASSERT_TRUE(TexConvert_EncodeDDS(image, "top", &topOnly, nullptr));
    EXPECT_EQ(topOnly.size(), 128u + 16) << "without the chain, the top level alone";
}

// Every texture the build generated is one the game's reader takes, and the animated list
// names frames that exist beside it, one per CR LF line.
TEST(TexConvert, GeneratedTexturesAreReadable)
{
    int numberOfTextures = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(PLIM_DATA_DIR))
    {
        if (entry.path().extension() != ".dds")
            continue;
        std::vector<uint8_t> file = ReadFile(entry.path());
        ASSERT_GE(file.size(), 128u) << entry.path();
        uint32_t height = ReadWord(file, 12), width = ReadWord(file, 16);
        EXPECT_EQ(std::memcmp(&file[84], "DXT1", 4), 0) << entry.path();
        EXPECT_TRUE(width % 4 == 0 && height % 4 == 0 && width > 0 && height > 0) << entry.path();
        // The top level, then the rest of the chain the header counts (level art and qntex's images).
        const uint32_t levels = ReadWord(file, 28) > 1 ? ReadWord(file, 28) : 1;
        uint64_t size = 128;
        for (uint32_t level = 0; level < levels; ++level)
            size += qnDDS_GetDXT1LevelSize(width, height, level);
        EXPECT_EQ(file.size(), size) << entry.path();
        ++numberOfTextures;
    }
    EXPECT_GE(numberOfTextures, 16);

    std::filesystem::path list = std::filesystem::path(PLIM_DATA_DIR) / "Sprites" / "Blink.ifl";
    std::vector<uint8_t> bytes = ReadFile(list);
    std::string text(bytes.begin(), bytes.end());
    ASSERT_FALSE(text.empty()) << list;
    ASSERT_EQ(text.substr(text.size() - 2), "\r\n") << "the last line needs its line end";
    int frames = 0;
    for (size_t start = 0; start < text.size();)
    {
        size_t end = text.find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        std::string name = text.substr(start, text.find(' ', start) - start);
        EXPECT_TRUE(std::filesystem::exists(list.parent_path() / name)) << name;
        ++frames;
        start = end + 2;
    }
    EXPECT_GE(frames, 2);
}
