// qnlevelart: draws the default levels' textures as PNG files.
//   qnlevelart OUTDIR [NAME ...]
// writes OUTDIR/NAME.png for every NAME given (all of them without names); qnlevel then turns them
// into DXT1 textures. Every texture tiles: its noise repeats with the image. Walls are drawn one
// storey high with the floor at the bottom edge, roads with u along the street and v across it.
#include "tools/imagedraw.h"
#include "tools/toolhelp.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

// Constants

static constexpr float kPi = 3.14159265f;

// Records

struct Image
{
    // Pixels are stored row by row from the top, width * height of them; both sizes must be above
    // zero and the vector filled before At is called, since At divides by the sizes.
    int width = 0, height = 0;
    std::vector<ImageColour> pixels;
    // Both coordinates wrap, so a drawing that runs past one edge continues at the opposite one,
    // as a tile needs. The second modulo handles negatives: at width 128, x = -1 gives -1, then
    // 127.
    ImageColour &At(int x, int y)
    {
        x = ((x % width) + width) % width;
        y = ((y % height) + height) % height;
        return pixels[(size_t)y * width + x];
    }
};

// One row of kArt. The name serves both as the command-line argument and as the file's stem, and
// Draw receives an image that already has this size and is filled with opaque black.
struct ArtEntry
{
    const char *pName;
    int width, height;
    void (*Draw)(Image *pImage);
};

// Internal functions: noise

// Value noise with a period of `period` lattice cells, so that it tiles.
static float Noise(float x, float y, int period, uint32_t seed)
{
    // Floor rather than a plain cast keeps the fraction in 0..1 below zero too: -0.25 gives cell
    // -1 and fraction 0.75.
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float fx = x - ix, fy = y - iy;
    // Wrapping the lattice index makes the noise repeat: with period 8, corner 8 reads the same
    // value as corner 0, so the right edge meets the left without a step.
    auto corner = [&](int cx, int cy) {
        return ImageDraw_CellRandom(((cx % period) + period) % period, ((cy % period) + period) % period, seed);
    };
    // The smoothing curve has zero slope at both ends, which hides the lattice lines; a fraction
    // of 0.25 becomes 0.156. The corners are then blended across x first and y second.
    float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    float top = corner(ix, iy) + (corner(ix + 1, iy) - corner(ix, iy)) * sx;
    float bottom = corner(ix, iy + 1) + (corner(ix + 1, iy + 1) - corner(ix, iy + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Fractal noise over the unit square (u, v in 0..1), tiling, octaves from `base` cells.
static float Fractal(float u, float v, int base, int octaves, uint32_t seed)
{
    // At least one octave is needed, or the final division is 0 / 0.
    float sum = 0, weight = 0.5f, total = 0;
    int cells = base;
    for (int i = 0; i < octaves; ++i)
    {
        // Each octave passes its own cell count as the period, so it repeats after exactly one
        // unit of u and v. The count doubles each time: base 8 with 5 octaves uses 8, 16, 32, 64
        // and 128 cells. The seed step keeps the octaves from sharing lattice values.
        sum += Noise(u * cells, v * cells, cells, seed + (uint32_t)i * 17u) * weight;
        total += weight;
        weight *= 0.5f;
        cells *= 2;
    }
    // Dividing by the summed weights keeps the result in the range of a single octave whatever the
    // count; three octaves weigh 0.5 + 0.25 + 0.125 = 0.875.
    return sum / total;
}

// Overwrites the whole image, and paint is not given the old colour, so a drawing calls this first
// and lays its Rect and Window details on top.
static void Fill(Image *pImage, const std::function<ImageColour(float, float, int, int)> &paint)
{
    for (int y = 0; y < pImage->height; ++y)
    {
        for (int x = 0; x < pImage->width; ++x)
        {
            // Sampled at pixel centres: at width 128, u runs from 0.0039 to 0.9961 and reaches
            // neither 0 nor 1.
            float u = (x + 0.5f) / pImage->width, v = (y + 0.5f) / pImage->height;
            pImage->At(x, y) = paint(u, v, x, y);
        }
    }
}

// Rectangle in pixels, right and bottom edges excluded.
static void Rect(Image *pImage, int x0, int y0, int x1, int y1, const std::function<ImageColour(const ImageColour &, int, int)> &paint)
{
    // Paint receives the present colour, so it can blend with what lies below or ignore it. An
    // empty or reversed rectangle draws nothing.
    for (int y = y0; y < y1; ++y)
    {
        for (int x = x0; x < x1; ++x)
            pImage->At(x, y) = paint(pImage->At(x, y), x, y);
    }
}

// Internal functions: materials

// Courses of bricks, `rows` of them over the image, `perRow` bricks across, shifted half a brick
// every other course.
static void Bricks(Image *pImage, int rows, int perRow, const ImageColour &brick, const ImageColour &mortar, uint32_t seed)
{
    // Kept as floats because the courses need not be whole pixels: 256 pixels over 40 rows gives
    // 6.4 each. The number of rows should be even, or two unshifted courses would meet where the
    // tile repeats.
    float rowHeight = (float)pImage->height / rows, brickWidth = (float)pImage->width / perRow;
    Fill(pImage, [&](float u, float v, int x, int y) {
        int row = (int)(y / rowHeight);
        float shift = (row % 2) ? brickWidth / 2 : 0;
        // The brick cut by the right edge wraps round to column 0, so both halves of it share one
        // tone across the seam. With 11 bricks on 128 pixels, x = 123 in a shifted course becomes
        // 0.8, which is column 0.
        float bx = std::fmod(x + shift, (float)pImage->width);
        int column = (int)(bx / brickWidth);
        float inRow = y - row * rowHeight, inBrick = bx - column * brickWidth;
        float grain = Fractal(u, v, 32, 3, seed);
        // The joint lies along the top and left of each brick only, as the next brick supplies the
        // other two sides. A limit of 1.2 makes it one or two pixels wide, depending on where the
        // course starts.
        if (inRow < 1.2f || inBrick < 1.2f)
            return ImageDraw_Scale(mortar, 0.85f + 0.3f * grain);
        // Keyed on column and row rather than on the pixel, so a whole brick takes one tone; the
        // grain then varies it pixel by pixel.
        float tone = 0.8f + 0.35f * ImageDraw_CellRandom(column, row, seed);
        ImageColour c = ImageDraw_Scale(brick, tone * (0.85f + 0.3f * grain));
        // Some bricks are burnt darker.
        if (ImageDraw_CellRandom(column, row, seed + 5) > 0.9f)
            c = ImageDraw_Scale(c, 0.7f);
        return c;
    });
}

// Fine grain plus broad stains. A stain darkens only where its noise exceeds 0.5: with n = 0.5 and
// stain = 0.75 the factor is 0.82 + 0.15 - 0.06 = 0.91.
static ImageColour Concrete(float u, float v, const ImageColour &base, uint32_t seed)
{
    float n = Fractal(u, v, 8, 5, seed);
    float stain = Fractal(u, v, 2, 3, seed + 99);
    return ImageDraw_Scale(base, 0.82f + 0.3f * n - 0.12f * ImageDraw_Clamp01(stain * 2 - 1));
}

// Glass with the sky in it: lighter toward the top, a soft diagonal reflection.
static ImageColour Glass(float u, float v, const ImageColour &tint, float seedShift)
{
    // Falls from 1.0 at the top of the pane to 0.55 at the bottom.
    float sky = 1.0f - 0.45f * v;
    // A bell curve across the line u + 0.6v + seedShift = 0.7, with a peak of 0.35. With no shift
    // it runs from u = 0.7 at the top to u = 0.1 at the bottom; a larger seedShift moves it left.
    float streak = std::exp(-std::pow((u + v * 0.6f + seedShift - 0.7f) * 6.0f, 2.0f)) * 0.35f;
    ImageColour c = ImageDraw_Scale(tint, sky);
    return ImageDraw_Mix(c, ImageDraw_Hex(0xE8F2FF), ImageDraw_Clamp01(streak));
}

// Painted in layers, so the order matters: the frame colour fills the whole rectangle, the glass
// covers all but the border, and the optional bars go over the glass.
static void Window(Image *pImage, int x0, int y0, int x1, int y1, const ImageColour &frame, const ImageColour &glassTint,
                   bool bCross, uint32_t seed)
{
    // The frame scales with the window's width but stays at least two pixels: a width of 123 gives
    // 8.
    int border = std::max(2, (x1 - x0) / 14);
    Rect(pImage, x0, y0, x1, y1, [&](const ImageColour &, int, int) { return frame; });
    // Drawn once per window from its corner and seed, so the whole pane is either lit or dark.
    // Moving the window or changing the image size can change the outcome.
    float lit = ImageDraw_CellRandom(x0, y0, seed) > 0.75f ? 1.0f : 0.0f;
    Rect(pImage, x0 + border, y0 + border, x1 - border, y1 - border, [&](const ImageColour &, int x, int y) {
        // Measured over the outer rectangle, frame included, so the glass itself does not quite
        // span 0..1.
        float u = (float)(x - x0) / (x1 - x0), v = (float)(y - y0) / (y1 - y0);
        ImageColour c = Glass(u, v, glassTint, ImageDraw_CellRandom(x0, y1, seed) * 0.3f);
        // A warm lit room behind some windows.
        return ImageDraw_Mix(c, ImageDraw_Hex(0xE8C890), lit * 0.35f * (0.6f + 0.4f * v));
    });
    if (bCross)
    {
        // The upright stands in the middle and the crossbar two fifths down: y0 = 40 and y1 = 184
        // give 97. Splitting the border into border / 2 and (border + 1) / 2 keeps the full width
        // when it is odd: 5 becomes 2 + 3.
        int mx = (x0 + x1) / 2, my = y0 + (y1 - y0) * 2 / 5;
        Rect(pImage, mx - border / 2, y0, mx + (border + 1) / 2, y1, [&](const ImageColour &, int, int) { return frame; });
        Rect(pImage, x0, my - border / 2, x1, my + (border + 1) / 2, [&](const ImageColour &, int, int) { return frame; });
    }
}

// Internal functions: the textures

static void DrawBrick(Image *pImage)
{
    Bricks(pImage, 32, 11, ImageDraw_Hex(0x9A4A32), ImageDraw_Hex(0xB8B0A4), 11);
}

static void DrawBrickWindow(Image *pImage)
{
    // One bay of one storey: 4 units wide, 3 high. Sill at a quarter of the height.
    Bricks(pImage, 40, 14, ImageDraw_Hex(0x8E5038), ImageDraw_Hex(0xB4AC9E), 12);
    // The layout below is in percent of the image. Multiplying before dividing matters in
    // integers: 256 * 22 / 100 is 56, while 22 / 100 alone would be 0.
    int w = pImage->width, h = pImage->height;
    Rect(pImage, w * 22 / 100, h * 10 / 100, w * 78 / 100, h * 16 / 100, [&](const ImageColour &c, int x, int y) {
        return ImageDraw_Mix(c, ImageDraw_Hex(0xC8C0B0), 0.85f * (0.9f + 0.1f * ImageDraw_CellRandom(x, y, 3)));
    });
    // The window starts and ends on the same expressions as the lintel's lower edge and the sill's
    // upper edge, so rounding leaves no gap between them.
    Window(pImage, w * 26 / 100, h * 16 / 100, w * 74 / 100, h * 72 / 100, ImageDraw_Hex(0xE8E4DA), ImageDraw_Hex(0x4A6480), true, 21);
    Rect(pImage, w * 22 / 100, h * 72 / 100, w * 78 / 100, h * 77 / 100, [&](const ImageColour &, int x, int y) {
        return ImageDraw_Scale(ImageDraw_Hex(0xD0C8B8), 0.9f + 0.1f * ImageDraw_CellRandom(x, y, 4));
    });
}

static void DrawYellowBrickWindow(Image *pImage)
{
    Bricks(pImage, 40, 14, ImageDraw_Hex(0xC8A870), ImageDraw_Hex(0x9C9488), 13);
    int w = pImage->width, h = pImage->height;
    // The two windows mirror each other about the middle, 18 to 46 and 54 to 82 percent, and have
    // separate seeds for their light and reflection.
    Window(pImage, w * 18 / 100, h * 18 / 100, w * 46 / 100, h * 74 / 100, ImageDraw_Hex(0x3A4A3A), ImageDraw_Hex(0x50708C), false, 31);
    Window(pImage, w * 54 / 100, h * 18 / 100, w * 82 / 100, h * 74 / 100, ImageDraw_Hex(0x3A4A3A), ImageDraw_Hex(0x50708C), false, 32);
    Rect(pImage, w * 14 / 100, h * 74 / 100, w * 86 / 100, h * 78 / 100, [&](const ImageColour &, int, int) { return ImageDraw_Hex(0xE0DCD0); });
}

static void DrawOffice(Image *pImage)
{
    // A storey of concrete bands with a ribbon of glass.
    int w = pImage->width, h = pImage->height;
    // The four windows below each take a quarter of the width and share their edges, so
    // neighbouring frames touch, also across the tile's seam.
    Fill(pImage, [&](float u, float v, int, int) { return Concrete(u, v, ImageDraw_Hex(0xC4C0B8), 41); });
    for (int i = 0; i < 4; ++i)
        Window(pImage, w * i / 4, h * 22 / 100, w * (i + 1) / 4, h * 74 / 100, ImageDraw_Hex(0x5A5E62), ImageDraw_Hex(0x405C78), false, 42 + i);
    // Darkens the last two rows, which marks the joint between storeys when the texture is
    // stacked.
    Rect(pImage, 0, h - 2, w, h, [&](const ImageColour &c, int, int) { return ImageDraw_Scale(c, 0.7f); });
}

static void DrawGlass(Image *pImage)
{
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        // At width 256 the pane number changes at x = 86 and 171, while the mullions cover 85 to
        // 87 and 170 to 172, so the change of tone is hidden beneath them.
        int column = x * 3 / w, row = y * 2 / h;
        float tone = 0.9f + 0.2f * ImageDraw_CellRandom(column, row, 51);
        // Wrapping v * 2 restarts the sky gradient in each of the two rows of panes; the column
        // shifts the reflection so that it breaks from pane to pane.
        ImageColour c = ImageDraw_Scale(Glass(u, std::fmod(v * 2, 1.0f), ImageDraw_Hex(0x3E7C8C), column * 0.2f), tone);
        bool bMullion = (x % (w / 3)) < 3 || (y % (h / 2)) < 3;
        return bMullion ? ImageDraw_Hex(0x2A3034) : c;
    });
}

static void DrawShop(Image *pImage)
{
    // A ground floor: a shop window, a door, and a coloured fascia above.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int, int) { return Concrete(u, v, ImageDraw_Hex(0xB8B2A6), 61); });
    Rect(pImage, 0, h * 6 / 100, w, h * 24 / 100, [&](const ImageColour &, int x, int y) {
        // Stripes are a fixed 12 pixels wide, whatever the image size: x = 0 to 11 takes the first
        // colour, 12 to 23 the second.
        bool bStripe = ((x / 12) % 2) == 0;
        return ImageDraw_Scale(bStripe ? ImageDraw_Hex(0x2E6A4A) : ImageDraw_Hex(0xE8E0C8), 0.92f + 0.08f * ImageDraw_CellRandom(x, y, 62));
    });
    Window(pImage, w * 6 / 100, h * 30 / 100, w * 62 / 100, h * 92 / 100, ImageDraw_Hex(0x303438), ImageDraw_Hex(0x566E84), false, 63);
    // The door is a Window with a dark tint that reaches the bottom edge, where the floor is.
    Window(pImage, w * 70 / 100, h * 34 / 100, w * 92 / 100, h * 100 / 100, ImageDraw_Hex(0x4A3020), ImageDraw_Hex(0x3A3028), false, 64);
}

static void DrawConcrete(Image *pImage)
{
    Fill(pImage, [&](float u, float v, int, int) { return Concrete(u, v, ImageDraw_Hex(0xA8A6A0), 71); });
}

static void DrawAsphalt(Image *pImage)
{
    // Also the ground coat for DrawRoad and DrawCrossing, which call it before painting their
    // markings, since it overwrites everything.
    Fill(pImage, [&](float u, float v, int x, int y) {
        float n = Fractal(u, v, 16, 4, 81);
        float speck = ImageDraw_CellRandom(x, y, 82) > 0.93f ? 0.12f : 0.0f;
        return ImageDraw_Scale(ImageDraw_Hex(0x3C3E42), 0.8f + 0.35f * n + speck);
    });
}

static void DrawRoad(Image *pImage)
{
    // u along the street (one repeat is 8 units: a 3-unit dash and a gap), v across it.
    DrawAsphalt(pImage);
    int w = pImage->width, h = pImage->height;
    // Blends the marking with the asphalt by a random share per pixel, so the paint looks worn.
    auto paint = [&](const ImageColour &c, int x, int y) {
        float worn = 0.75f + 0.25f * ImageDraw_CellRandom(x, y, 83);
        return ImageDraw_Mix(c, ImageDraw_Hex(0xE8E8E0), worn);
    };
    Rect(pImage, 0, h * 48 / 100, w * 3 / 8, h * 52 / 100, paint);
    // The edge lines run the full width and so join from tile to tile. Mixing a fifth of the
    // asphalt back in makes them fainter than the centre dash.
    Rect(pImage, 0, h * 5 / 100, w, h * 7 / 100, [&](const ImageColour &c, int x, int y) { return ImageDraw_Mix(paint(c, x, y), c, 0.2f); });
    Rect(pImage, 0, h * 93 / 100, w, h * 95 / 100, [&](const ImageColour &c, int x, int y) { return ImageDraw_Mix(paint(c, x, y), c, 0.2f); });
    // A darker line where tyres run.
    Rect(pImage, 0, h * 22 / 100, w, h * 30 / 100, [&](const ImageColour &c, int, int) { return ImageDraw_Scale(c, 0.9f); });
    Rect(pImage, 0, h * 70 / 100, w, h * 78 / 100, [&](const ImageColour &c, int, int) { return ImageDraw_Scale(c, 0.9f); });
}

static void DrawCrossing(Image *pImage)
{
    // Zebra stripes across the street (along v), between lines.
    DrawAsphalt(pImage);
    int w = pImage->width, h = pImage->height;
    for (int i = 0; i < 6; ++i)
    {
        // Stripes start at 6, 22, 38, 54, 70 and 86 percent. Their height is computed apart from
        // y0, so rounding cannot make them differ: at 128 pixels each is 10 high.
        int y0 = h * (6 + i * 16) / 100;
        Rect(pImage, w * 10 / 100, y0, w * 90 / 100, y0 + h * 8 / 100, [&](const ImageColour &c, int x, int y) {
            return ImageDraw_Mix(c, ImageDraw_Hex(0xECECE4), 0.8f + 0.2f * ImageDraw_CellRandom(x, y, 91));
        });
    }
}

static void DrawPaving(Image *pImage)
{
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        // Four by four slabs. With a size divisible by 4 the slab number changes exactly where a
        // joint begins, every 32 pixels at 128.
        int sx = x * 4 / w, sy = y * 4 / h;
        bool bJoint = (x % (w / 4)) < 2 || (y % (h / 4)) < 2;
        // One tone per slab, with a different seed from the concrete's grain.
        float tone = 0.88f + 0.18f * ImageDraw_CellRandom(sx, sy, 101);
        ImageColour c = ImageDraw_Scale(Concrete(u, v, ImageDraw_Hex(0xB4B0A8), 102), tone);
        return bJoint ? ImageDraw_Scale(c, 0.6f) : c;
    });
}

static void DrawKerb(Image *pImage)
{
    Fill(pImage, [&](float u, float v, int, int) { return Concrete(u, v, ImageDraw_Hex(0xC8C6C0), 111); });
}

static void DrawGravel(Image *pImage)
{
    Fill(pImage, [&](float u, float v, int x, int y) {
        float n = Fractal(u, v, 32, 3, 121);
        float stone = ImageDraw_CellRandom(x, y, 122);
        ImageColour c = ImageDraw_Mix(ImageDraw_Hex(0x7A746C), ImageDraw_Hex(0xA89C8C), n);
        // Squaring the random value keeps most stones dull and a few bright: 0.5 gives a factor of
        // 0.86, 1.0 gives 1.2.
        return ImageDraw_Scale(c, 0.75f + 0.45f * stone * stone);
    });
}

static void DrawTar(Image *pImage)
{
    int h = pImage->height;
    Fill(pImage, [&](float u, float v, int, int y) {
        float n = Fractal(u, v, 8, 4, 131);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0x4A4A4E), 0.8f + 0.3f * n);
        // A two-pixel seam at the top of each quarter; since the height divides by 4, the spacing
        // stays even across the tile's edge.
        return (y % (h / 4)) < 2 ? ImageDraw_Scale(c, 0.7f) : c;
    });
}

static void DrawMetal(Image *pImage)
{
    int w = pImage->width;
    Fill(pImage, [&](float u, float v, int x, int) {
        // Sixteen whole waves across the image, so the ridges meet at the seam; the number must
        // stay whole. At width 128 a ridge is 8 pixels, brightest at x = 2 (1.0) and darkest at x
        // = 6 (0.6).
        float ridge = 0.8f + 0.2f * std::sin(x * 2 * kPi * 16 / w);
        float n = Fractal(u, v, 4, 4, 141);
        return ImageDraw_Scale(ImageDraw_Hex(0x8C949C), ridge * (0.85f + 0.25f * n));
    });
}

static void DrawWood(Image *pImage)
{
    int h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        int plank = y * 4 / h;
        // The first octave covers one noise cell along u but sixteen along v, which stretches the
        // grain lengthwise. The offset and seed per plank keep neighbouring planks from continuing
        // each other's grain.
        float grain = Fractal(u * 0.25f + plank * 0.37f, v * 4.0f, 4, 4, 151 + (uint32_t)plank);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0x8A6440), 0.75f + 0.4f * grain + 0.1f * ImageDraw_CellRandom(plank, 0, 152));
        (void)x;
        return (y % (h / 4)) < 2 ? ImageDraw_Scale(c, 0.55f) : c;
    });
}

static void DrawGrass(Image *pImage)
{
    Fill(pImage, [&](float u, float v, int x, int y) {
        float n = Fractal(u, v, 8, 5, 161);
        // The smooth noise chooses between two greens, while the separate random value per pixel
        // gives the look of blades.
        return ImageDraw_Scale(ImageDraw_Mix(ImageDraw_Hex(0x3E6A2C), ImageDraw_Hex(0x6A8A3A), n), 0.85f + 0.3f * ImageDraw_CellRandom(x, y, 162));
    });
}

static void DrawPaint(Image *pImage)
{
    // Painted sheet metal: red with a white band and panel lines.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        // Both comparisons are strict: at height 256 the white band covers rows 116 to 147.
        ImageColour c = (y > h * 45 / 100 && y < h * 58 / 100) ? ImageDraw_Hex(0xF0F0EC) : ImageDraw_Hex(0xB8262A);
        c = ImageDraw_Scale(c, 0.9f + 0.15f * Fractal(u, v, 4, 3, 171));
        // Applied after the colour is chosen, so the panel lines at x = 0 and at half the width
        // cross the white band too.
        return (x % (w / 2)) < 2 ? ImageDraw_Scale(c, 0.6f) : c;
    });
}

// A band of distant buildings standing on the horizon, drawn over a sky already painted: `far`
// paler and lower behind, `near` darker with lit windows; heights in degrees of elevation, the
// image covering `degreesAcross` of the horizon (the sky's u repeats), so that the band tiles.
struct SkylineLayer
{
    ImageColour colour;
    float minWidth, maxWidth;       // degrees
    float minHeight, maxHeight;     // degrees above the horizon
    float towers;                   // share of buildings twice as tall
    float gaps;                     // share of low gaps between them
    float windows;                  // share of windows lit
    uint32_t seed;
};

static void Skyline(Image *pImage, float degreesAcross, const SkylineLayer &layer, const ImageColour &haze)
{
    const int w = pImage->width, h = pImage->height;
    const float pxPerDegreeX = w / degreesAcross, pxPerDegreeY = h / 180.0f;
    const int horizon = h / 2;
    // The buildings' feet go well below the horizon: seen from a roof the level's edge hides the
    // sky only a few degrees down, and the city goes on there.
    const int feet = horizon + (int)std::lround(7.0f * pxPerDegreeY);
    int x = 0;
    for (uint32_t i = 0; x < w; ++i)
    {
        float r = ImageDraw_Random01(layer.seed, i, 1);
        int width = std::max(3, (int)std::lround((layer.minWidth + (layer.maxWidth - layer.minWidth) * r) * pxPerDegreeX));
        // The last building closes the loop exactly.
        if (w - (x + width) < (int)(layer.minWidth * pxPerDegreeX))
            width = w - x;
        float height = layer.minHeight + (layer.maxHeight - layer.minHeight) * ImageDraw_Random01(layer.seed, i, 2);
        if (ImageDraw_Random01(layer.seed, i, 3) < layer.towers)
            height *= 2.0f;
        if (ImageDraw_Random01(layer.seed, i, 4) < layer.gaps)
            height *= 0.3f;
        int top = horizon - (int)std::lround(height * pxPerDegreeY);
        // Stepped tops on some, a mast on the tallest.
        int step = ImageDraw_Random01(layer.seed, i, 5) < 0.35f ? width / 3 : 0;
        float tone = 0.9f + 0.2f * ImageDraw_Random01(layer.seed, i, 6);
        for (int px = x; px < x + width; ++px)
        {
            bool bEdge = px - x < step || x + width - 1 - px < step;
            int columnTop = bEdge ? top + (horizon - top) / 4 : top;
            for (int py = columnTop; py < feet; ++py)
            {
                // Hazier toward the ground, as distance and dust make it.
                float low = ImageDraw_Clamp01((float)(py - columnTop) / std::max(1, feet - columnTop));
                ImageColour c = ImageDraw_Mix(ImageDraw_Scale(layer.colour, tone), haze, 0.08f + 0.3f * low * low);
                int wx = px - x, wy = py - columnTop;
                bool bWindow = layer.windows > 0 && wx % 4 == 2 && wy % 3 == 1 && wx > 0 && px < x + width - 2;
                if (bWindow && ImageDraw_CellRandom(px / 4, py / 3, layer.seed + 7) < layer.windows)
                    c = ImageDraw_Mix(c, ImageDraw_Hex(0xF4E2B0), 0.55f);
                else if (bWindow)
                    c = ImageDraw_Scale(c, 0.93f);
                pImage->At(px, py) = c;
            }
        }
        if (height > layer.maxHeight * 1.5f && ImageDraw_Random01(layer.seed, i, 8) < 0.5f)
        {
            int mast = x + width / 2, mastTop = top - (int)std::lround(2.5f * pxPerDegreeY);
            for (int py = mastTop; py < top; ++py)
                pImage->At(mast, py) = ImageDraw_Mix(layer.colour, haze, 0.3f);
        }
        x += width;
    }
}

// A sky's colours from the zenith down: zenith to `high` down to `highAt` of the way to the
// horizon, then to the horizon by a power; below the horizon to the ground. A band of clouds
// stretched along the horizon, `stretch` times wider than high.
struct SkyColours
{
    ImageColour zenith, high, horizon, ground;
    float highAt, power;
    float cloudV, cloudWidth, stretch, threshold, gain, cloudAmount;
    ImageColour cloud;
    uint32_t seed;
};

static ImageColour SkyGradient(const SkyColours &sky, float u, float v)
{
    if (v >= 0.5f)
        return ImageDraw_Mix(sky.horizon, sky.ground, ImageDraw_Clamp01((v - 0.5f) * 6.0f));
    float t = v / 0.5f;
    ImageColour c = t < sky.highAt ? ImageDraw_Mix(sky.zenith, sky.high, t / sky.highAt)
                                   : ImageDraw_Mix(sky.high, sky.horizon, std::pow((t - sky.highAt) / (1.0f - sky.highAt), sky.power));
    float band = std::exp(-std::pow((v - sky.cloudV) * sky.cloudWidth, 2.0f));
    float cloud = ImageDraw_Clamp01((Fractal(u, std::fmod(v * sky.stretch, 1.0f), 4, 5, sky.seed) - sky.threshold) * sky.gain) * band;
    return ImageDraw_Mix(c, sky.cloud, cloud * sky.cloudAmount);
}

static void DrawSky(Image *pImage)
{
    // v from the zenith (0) to the nadir (1); the horizon at half. Clouds gather above the horizon,
    // and the rest of the city stands on it. The image goes round half the horizon (u repeats twice).
    // The race looks out level, so the blue comes down close to the horizon.
    const SkyColours sky = {ImageDraw_Hex(0x2E5E9E), ImageDraw_Hex(0x6A9AD0), ImageDraw_Hex(0xD8E4EC), ImageDraw_Hex(0x9AA4A8),
                            0.8f, 2.0f, 0.41f, 9.0f, 3.0f, 0.45f, 3.5f, 0.9f, ImageDraw_Hex(0xF6F8FA), 181};
    Fill(pImage, [&](float u, float v, int, int) { return SkyGradient(sky, u, v); });
    Skyline(pImage, 180.0f, {ImageDraw_Hex(0x98A8BC), 2.5f, 7.0f, 1.5f, 4.0f, 0.15f, 0.1f, 0.0f, 185}, sky.horizon);
    Skyline(pImage, 180.0f, {ImageDraw_Hex(0x607088), 1.2f, 4.0f, 0.8f, 3.5f, 0.2f, 0.25f, 0.18f, 186}, sky.horizon);
}

static void DrawSmoke(Image *pImage)
{
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int, int) {
        float dx = u - 0.5f, dy = v - 0.5f;
        // Zero at the centre, 1 at the middle of each side and about 1.41 in the corners.
        float d = std::sqrt(dx * dx + dy * dy) * 2.0f;
        // The noise pushes the rim in or out to make it ragged: at noise 0.5 the puff ends at d =
        // 0.85, at 0.3 it ends at 0.92.
        float edge = d + 0.35f * (Fractal(u, v, 4, 3, 191) - 0.5f);
        float shade = 0.75f + 0.25f * (1.0f - d) + 0.1f * Fractal(u, v, 8, 3, 192);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0xD0D0D0), shade);
        // The only drawing here that sets alpha itself. It is fully on or off, which suits the
        // one-bit alpha of DXT1.
        c.a = edge < 0.85f ? 1.0f : 0.0f;
        return c;
    });
    (void)w;
    (void)h;
}

static void DrawWater(Image *pImage)
{
    // Still water seen from above: deep green-blue, lighter ripples and the sky's glints.
    Fill(pImage, [&](float u, float v, int, int) {
        float ripple = Fractal(u, v, 4, 4, 201);
        float fine = Fractal(u, v, 16, 2, 202);
        ImageColour c = ImageDraw_Mix(ImageDraw_Hex(0x1E4A5A), ImageDraw_Hex(0x3E7A88), ripple);
        float glint = ImageDraw_Smooth(0.62f, 0.72f, fine * 0.6f + ripple * 0.4f);
        return ImageDraw_Mix(c, ImageDraw_Hex(0xC8DEE6), glint * 0.55f);
    });
}

static void DrawSpray(Image *pImage)
{
    // A soft droplet: white-blue, fading out from the middle.
    Fill(pImage, [&](float u, float v, int, int) {
        float dx = u - 0.5f, dy = v - 0.5f;
        float d = std::sqrt(dx * dx + dy * dy) * 2.0f;
        ImageColour c = ImageDraw_Mix(ImageDraw_Hex(0xFFFFFF), ImageDraw_Hex(0xB8D4EC), d);
        c.a = ImageDraw_Clamp01(1.0f - d) * (0.7f + 0.3f * Fractal(u, v, 4, 2, 211));
        return c;
    });
}

static void DrawLeaves(Image *pImage)
{
    // Clumps of leaves: dark hollows between lit tufts.
    Fill(pImage, [&](float u, float v, int x, int y) {
        float clump = Fractal(u, v, 6, 4, 221);
        float leaf = ImageDraw_CellRandom(x / 2, y / 2, 222);
        ImageColour c = ImageDraw_Mix(ImageDraw_Hex(0x1E3A16), ImageDraw_Hex(0x5E8A32), ImageDraw_Smooth(0.35f, 0.7f, clump));
        return ImageDraw_Scale(c, 0.8f + 0.35f * leaf);
    });
}

// The docks' evening: a warm horizon under a violet zenith, the sun low in the west (u 0.25 of
// each repeat), and the far shore's town and cranes dark against it.
static void DrawDusk(Image *pImage)
{
    // Long thin clouds lit from below.
    const SkyColours sky = {ImageDraw_Hex(0x2A2E5E), ImageDraw_Hex(0x8A6A9A), ImageDraw_Hex(0xF0B070), ImageDraw_Hex(0x6A5A58),
                            0.7f, 1.5f, 0.38f, 7.0f, 4.0f, 0.5f, 3.0f, 0.7f, ImageDraw_Hex(0xF8C8A0), 231};
    const ImageColour horizon = sky.horizon;
    Fill(pImage, [&](float u, float v, int, int) {
        ImageColour c = SkyGradient(sky, u, v);
        if (v < 0.5f)
        {
            // The sun's glow.
            float du = std::fabs(u - 0.25f), dv = (0.5f - v) * 2.0f;
            float glow = std::exp(-(du * du * 60.0f + dv * dv * 30.0f));
            c = ImageDraw_Mix(c, ImageDraw_Hex(0xFFE8B0), glow * 0.8f);
            if (du * du * 400.0f + (v - 0.47f) * (v - 0.47f) * 1600.0f < 1.0f)
                c = ImageDraw_Hex(0xFFF4D8);
        }
        return c;
    });
    Skyline(pImage, 180.0f, {ImageDraw_Hex(0x6A4A5A), 3.0f, 9.0f, 0.6f, 2.5f, 0.1f, 0.2f, 0.0f, 241}, horizon);
    Skyline(pImage, 180.0f, {ImageDraw_Hex(0x3A2A36), 1.5f, 5.0f, 0.5f, 2.0f, 0.1f, 0.35f, 0.25f, 242}, horizon);
    // Gantry cranes on the far shore: legs, a boom and a cab.
    const int w = pImage->width, h = pImage->height;
    const float pxPerDegreeX = w / 180.0f, pxPerDegreeY = h / 180.0f;
    const int horizonY = h / 2;
    for (int i = 0; i < 6; ++i)
    {
        int x = (int)(ImageDraw_Random01(243, (uint32_t)i) * w);
        int legs = (int)(1.2f * pxPerDegreeX), top = horizonY - (int)((5.0f + 2.0f * ImageDraw_Random01(244, (uint32_t)i)) * pxPerDegreeY);
        ImageColour crane = ImageDraw_Hex(0x2E2230);
        for (int py = top; py < horizonY + 4; ++py)
        {
            pImage->At(x, py) = crane;
            pImage->At(x + legs, py) = crane;
        }
        int boom = (int)(4.0f * pxPerDegreeX);
        for (int px = x - boom / 3; px < x + boom; ++px)
        {
            pImage->At(px, top) = crane;
            pImage->At(px, top + 1) = crane;
        }
        Rect(pImage, x, top + 2, x + legs + 1, top + 5, [&](const ImageColour &, int, int) { return crane; });
    }
}

static void DrawContainer(Image *pImage)
{
    // A container's side, pale so that a tint paints it: ribs across, a frame round it, rust and
    // a stencilled band. One repeat is one container, 6 long and 2.6 high.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        float rib = 0.82f + 0.18f * std::fabs(std::sin(x * 2 * kPi * 24 / w));
        float n = Fractal(u, v, 4, 4, 251);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0xE8E4DC), rib * (0.88f + 0.18f * n));
        float rust = ImageDraw_Clamp01((Fractal(u, v, 8, 4, 252) - 0.62f) * 4.0f) * (0.4f + 0.6f * v);
        c = ImageDraw_Mix(c, ImageDraw_Hex(0x7A4A2A), rust * 0.6f);
        bool bFrame = y < h * 5 / 100 || y > h * 94 / 100 || x < w * 2 / 100 || x > w * 98 / 100;
        if (bFrame)
            c = ImageDraw_Scale(c, 0.7f);
        if (y > h * 12 / 100 && y < h * 18 / 100 && x > w * 8 / 100 && x < w * 30 / 100 && ((x / 3) % 3) != 0)
            c = ImageDraw_Scale(c, 0.55f);
        return c;
    });
}

static void DrawCladding(Image *pImage)
{
    // A warehouse's steel cladding, one storey of 4: pale blue-grey sheets, ribbed, streaked with
    // rust under a band of high windows.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int) {
        float rib = 0.85f + 0.15f * std::sin(x * 2 * kPi * 12 / w);
        float streak = Fractal(u * 8.0f, v * 0.5f, 2, 3, 261);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0x9AAAB4), rib * (0.9f + 0.15f * Fractal(u, v, 4, 3, 262)));
        return ImageDraw_Mix(c, ImageDraw_Hex(0x8A5A3A), ImageDraw_Clamp01((streak - 0.6f) * 2.5f) * v * 0.5f);
    });
    for (int i = 0; i < 3; ++i)
        Window(pImage, w * (4 + i * 32) / 100, h * 8 / 100, w * (28 + i * 32) / 100, h * 26 / 100, ImageDraw_Hex(0x4A5258),
               ImageDraw_Hex(0x6A7A88), false, 263 + (uint32_t)i);
}

static void DrawQuay(Image *pImage)
{
    // Concrete slabs of the quay, 4 a side, worn and stained, with the joints between them.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        bool bJoint = (x % (w / 2)) < 2 || (y % (h / 2)) < 2;
        float tone = 0.9f + 0.15f * ImageDraw_CellRandom(x * 2 / w, y * 2 / h, 271);
        ImageColour c = ImageDraw_Scale(Concrete(u, v, ImageDraw_Hex(0xA09A90), 272), tone);
        float oil = ImageDraw_Clamp01((Fractal(u, v, 3, 3, 273) - 0.65f) * 3.0f);
        c = ImageDraw_Mix(c, ImageDraw_Hex(0x3A3634), oil * 0.5f);
        return bJoint ? ImageDraw_Scale(c, 0.55f) : c;
    });
}

static void DrawHull(Image *pImage)
{
    // A ship's side: dark red paint over plates, rust running down from the seams.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        bool bSeam = (x % (w / 4)) < 2 || (y % (h / 2)) < 2;
        float n = Fractal(u, v, 4, 4, 281);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0x7A2A26), 0.85f + 0.25f * n);
        float run = Fractal(u * 6.0f, v * 0.4f, 2, 3, 282) * (1.0f - v * 0.3f);
        c = ImageDraw_Mix(c, ImageDraw_Hex(0x9A5A2A), ImageDraw_Clamp01((run - 0.55f) * 3.0f) * 0.6f);
        return bSeam ? ImageDraw_Scale(c, 0.7f) : c;
    });
}

static void DrawHazard(Image *pImage)
{
    // Yellow and black diagonal stripes, worn, for the crane's steel and the quay's edges.
    int w = pImage->width;
    Fill(pImage, [&](float u, float v, int x, int y) {
        bool bBlack = ((x + y) * 4 / w) % 2 == 0;
        ImageColour c = bBlack ? ImageDraw_Hex(0x26241E) : ImageDraw_Hex(0xE0B020);
        return ImageDraw_Scale(c, 0.85f + 0.2f * Fractal(u, v, 8, 3, 291));
    });
}

static void DrawCrate(Image *pImage)
{
    // A wooden crate's face: boards behind a frame and a diagonal brace.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        int board = y * 5 / h;
        float grain = Fractal(u * 0.3f + board * 0.31f, v * 5.0f, 4, 3, 301 + (uint32_t)board);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0xB08850), 0.75f + 0.35f * grain);
        if ((y % (h / 5)) < 2)
            c = ImageDraw_Scale(c, 0.6f);
        bool bFrame = x < w / 10 || x > w * 9 / 10 || y < h / 10 || y > h * 9 / 10;
        bool bBrace = std::abs(x - y) < w / 14;
        if (bFrame || bBrace)
            c = ImageDraw_Scale(ImageDraw_Hex(0x9A7444), 0.85f + 0.3f * grain);
        return c;
    });
}

static void DrawRails(Image *pImage)
{
    // Railway track seen from above, u along it: sleepers across on gravel, two steel rails.
    int w = pImage->width, h = pImage->height;
    Fill(pImage, [&](float u, float v, int x, int y) {
        float n = Fractal(u, v, 16, 3, 311);
        ImageColour c = ImageDraw_Scale(ImageDraw_Hex(0x6A6258), 0.75f + 0.4f * n * ImageDraw_CellRandom(x, y, 312));
        if ((x % (w / 4)) < w / 10 && y > h / 8 && y < h * 7 / 8)
            c = ImageDraw_Scale(ImageDraw_Hex(0x5A4434), 0.8f + 0.3f * n);
        bool bRail = std::abs(y - h * 3 / 10) < 2 || std::abs(y - h * 7 / 10) < 2;
        return bRail ? ImageDraw_Scale(ImageDraw_Hex(0xB4B8BC), 0.9f + 0.2f * n) : c;
    });
}

static void DrawTrickMul(Image *pImage)
{
    // A gem: warm gold with bright facets and a glint.
    Fill(pImage, [&](float u, float v, int, int) {
        // The absolute sine gives diagonal facets with sharp creases where it touches zero. The
        // whole multipliers 3 and 2 make the pattern repeat with the image.
        float facet = std::fabs(std::sin((u * 3 + v * 2) * kPi));
        ImageColour c = ImageDraw_Mix(ImageDraw_Hex(0xFF9A10), ImageDraw_Hex(0xFFF070), facet);
        // A round highlight centred at (0.3, 0.3), fading to about 0.55 at a distance of 0.1.
        float glint = std::exp(-((u - 0.3f) * (u - 0.3f) + (v - 0.3f) * (v - 0.3f)) * 60.0f);
        return ImageDraw_Mix(c, ImageDraw_Hex(0xFFFFFF), ImageDraw_Clamp01(glint));
    });
}

static const ArtEntry kArt[] = {
    {"brick", 128, 128, DrawBrick},
    {"brickwin", 256, 256, DrawBrickWindow},
    {"yellowwin", 256, 256, DrawYellowBrickWindow},
    {"office", 256, 256, DrawOffice},
    {"glass", 256, 256, DrawGlass},
    {"shop", 256, 256, DrawShop},
    {"concrete", 128, 128, DrawConcrete},
    {"asphalt", 128, 128, DrawAsphalt},
    {"road", 256, 256, DrawRoad},
    {"crossing", 128, 128, DrawCrossing},
    {"paving", 128, 128, DrawPaving},
    {"kerb", 64, 64, DrawKerb},
    {"gravel", 128, 128, DrawGravel},
    {"tar", 128, 128, DrawTar},
    {"metal", 128, 128, DrawMetal},
    {"wood", 128, 128, DrawWood},
    {"grass", 128, 128, DrawGrass},
    {"paint", 128, 128, DrawPaint},
    {"sky", 1024, 512, DrawSky},
    {"smoke", 64, 64, DrawSmoke},
    {"trickmul", 64, 64, DrawTrickMul},
    {"water", 128, 128, DrawWater},
    {"spray", 32, 32, DrawSpray},
    {"leaves", 128, 128, DrawLeaves},
    {"dusk", 1024, 512, DrawDusk},
    {"container", 256, 128, DrawContainer},
    {"cladding", 256, 256, DrawCladding},
    {"quay", 128, 128, DrawQuay},
    {"hull", 256, 128, DrawHull},
    {"hazard", 64, 64, DrawHazard},
    {"crate", 128, 128, DrawCrate},
    {"rails", 128, 64, DrawRails},
};

// Operations

// The help, and the manual page made from it; its list of textures is the table above.
static constexpr const char *s_usages[] = {"OUTDIR [NAME ...]"};

int main(int argc, char **argv)
{
    std::vector<std::string> sizes;
    for (const ArtEntry &entry : kArt)
        sizes.push_back(std::to_string(entry.width) + "x" + std::to_string(entry.height));
    std::vector<ToolHelpItem> names;
    for (size_t i = 0; i < std::size(kArt); ++i)
        names.push_back({kArt[i].pName, sizes[i].c_str()});
    const ToolHelpSection sections[] = {
        {"Options", nullptr, nullptr, 0},
        {"Textures", nullptr, names.data(), names.size()},
        TOOLHELP_TEXT("Exit status", "0 when every texture is drawn, 1 when one cannot be written or a name is "
                                     "unknown, 2 for a wrong command line."),
        TOOLHELP_TEXT("See also", "The level guide: docs/levels.md, installed as /usr/share/doc/plim/docs/levels.md; "
                                  "qnlevel --textures OUTDIR builds the default city with them."),
    };
    const ToolHelp help = {
        "qnlevelart", "draws the default levels' textures as PNG files", s_usages, std::size(s_usages),
        "qnlevelart writes OUTDIR/NAME.png for every NAME given, every texture without names. Every texture "
        "tiles; walls are drawn one storey high with the floor at the bottom edge, roads with u along the street.",
        sections, std::size(sections)};
    if (ToolHelp_Handle(help, argc, argv))
        return 0;
    if (argc < 2 || argv[1][0] == '-')
        return ToolHelp_Usage(help);
    std::string folder = argv[1];
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    int failures = 0;
    for (const ArtEntry &entry : kArt)
    {
        bool bWanted = argc == 2;
        for (int i = 2; i < argc; ++i)
            bWanted = bWanted || std::strcmp(argv[i], entry.pName) == 0;
        if (!bWanted)
            continue;
        Image image;
        image.width = entry.width;
        image.height = entry.height;
        image.pixels.assign((size_t)entry.width * entry.height, ImageColour{0, 0, 0, 1});
        entry.Draw(&image);
        std::string path = folder + "/" + entry.pName + ".png";
        if (!ImageDraw_WritePNG(path, image.width, image.height, image.pixels))
        {
            std::fprintf(stderr, "qnlevelart: cannot write %s\n", path.c_str());
            ++failures;
        }
    }
    for (int i = 2; i < argc; ++i)
    {
        bool bKnown = false;
        for (const ArtEntry &entry : kArt)
            bKnown = bKnown || std::strcmp(argv[i], entry.pName) == 0;
        if (!bKnown)
        {
            std::fprintf(stderr, "qnlevelart: no texture named %s\n", argv[i]);
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
