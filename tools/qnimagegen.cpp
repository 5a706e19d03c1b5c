// qnimagegen: draws the game's default 2D images as PNG files.
//   qnimagegen OUTDIR [NAME ...]
// writes OUTDIR/NAME.png for every NAME given (all of them without names);
// names are data paths without extension, such as "Sprites/Shadow". qntex then
// turns them into DDS textures. Front-end pages are drawn in units of the
// 320x240 virtual screen they are stretched over; sprites in texels. The
// program's icon ("icons/plimN", N pixels square) is drawn in 64 units at every
// size, so each size is the same drawing.
#include "tools/fontbake.h"
#include "tools/imagedraw.h"
#include "tools/toolhelp.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <functional>
#include <string>
#include <vector>

// Constants

static constexpr int kSubsamples = 4;             // per texel and axis
// An em of 7.5 units is rasterised at 60 pixels. Text_Make multiplies by this and Text_Coverage
// uses it again to find the pixel, so both must use the same value.
static constexpr float kTextDensity = 8.0f;       // text is rasterised at this many pixels per unit, then sampled
static constexpr float kScreenWide = 320.0f;
static constexpr float kScreenHigh = 240.0f;
// Over 320x240 units this gives 1.6 texels per unit across and about 2.13 down. A circle in units
// is therefore an ellipse in the file and turns round again once stretched over the screen.
static constexpr int kPageSize = 512;             // front-end pages: a power of two, stretched to the screen

// Records

// Straight alpha, rows top first; positions are in units with y up from the bottom edge.
struct Canvas
{
    // Size in texels; pixels holds width * height entries and texel (column, row) is at row *
    // width + column.
    int width = 0, height = 0;
    float unitsWide = 0, unitsHigh = 0;
    std::vector<ImageColour> pixels;
};

struct Point
{
    float x, y;
};

// A line of text as coverage, placed in units.
struct TextMask
{
    // Text_Make fills the bitmap and the ink box, Text_Centre then sets left and baseline. The ink
    // box is relative to those two, with y up, so it stays valid wherever the text is placed.
    FontBakeText text;
    float left = 0, baseline = 0;       // units
    float inkLeft = 0, inkRight = 0, inkBottom = 0, inkTop = 0; // ink box in units
};

// Canvas_Fill skips a point whose coverage is zero or less, and asks for its colour only
// otherwise.
typedef std::function<float(float, float)> Shape;    // coverage 0..1 at a point
// The alpha of the returned colour scales the coverage, which is how glows and shadows get their
// strength.
typedef std::function<ImageColour(float, float)> Paint;   // colour at a point

// Draw creates the canvas itself, at the size the image needs, and returns false when it cannot
// finish, as when a font cannot be rasterised.
struct ImageEntry
{
    const char *pName;
    bool (*Draw)(Canvas *pCanvas);
};

// Internal functions: colour

// Piecewise gradient through stops given as (position, colour), positions rising.
static ImageColour Gradient(const std::vector<std::pair<float, ImageColour>> &stops, float v)
{
    // Needs at least one stop, and holds the end colours outside the range. With the menu sky's
    // stops at 55, 88, 125, 175 and 240, v = 100 passes 88 and stops at 125, so it mixes the
    // second and third colours.
    if (v <= stops.front().first)
        return stops.front().second;
    for (size_t i = 1; i < stops.size(); ++i)
        if (v <= stops[i].first)
            return ImageDraw_Mix(stops[i - 1].second, stops[i].second, ImageDraw_Smooth(stops[i - 1].first, stops[i].first, v));
    return stops.back().second;
}

// Internal functions: canvas

static void Canvas_Create(Canvas *pCanvas, int width, int height, float unitsWide, float unitsHigh, ImageColour fill)
{
    pCanvas->width = width;
    pCanvas->height = height;
    pCanvas->unitsWide = unitsWide;
    pCanvas->unitsHigh = unitsHigh;
    pCanvas->pixels.assign((size_t)width * height, fill);
}

static void Canvas_CreatePage(Canvas *pCanvas)
{
    Canvas_Create(pCanvas, kPageSize, kPageSize, kScreenWide, kScreenHigh, ImageDraw_Hex(0x000000));
}

// One unit is one texel here, so drawing functions can use texel numbers directly, still with y
// up.
static void Canvas_CreateSprite(Canvas *pCanvas, int width, int height, ImageColour fill)
{
    Canvas_Create(pCanvas, width, height, (float)width, (float)height, fill);
}

// Paints the shape within a box of units, averaging coverage and colour over the subsamples
// of each texel, and lays the result over what is there.
static void Canvas_Fill(Canvas *pCanvas, float x0, float y0, float x1, float y1, const Shape &shape, const Paint &paint)
{
    // The box is turned into texel rows and columns, rounded outward, with y flipped because rows
    // run downward. On a page, y from 70 to 72 gives rows floor(358.4) = 358 up to, but not
    // including, ceil(362.7) = 363.
    float texelsPerUnitX = pCanvas->width / pCanvas->unitsWide;
    float texelsPerUnitY = pCanvas->height / pCanvas->unitsHigh;
    int column0 = (int)std::floor(x0 * texelsPerUnitX), column1 = (int)std::ceil(x1 * texelsPerUnitX);
    int row0 = (int)std::floor((pCanvas->unitsHigh - y1) * texelsPerUnitY), row1 = (int)std::ceil((pCanvas->unitsHigh - y0) * texelsPerUnitY);
    // Clamping lets callers pass boxes that hang over the edge, as clouds and buildings do; a box
    // wholly outside leaves an empty loop.
    column0 = column0 < 0 ? 0 : column0;
    row0 = row0 < 0 ? 0 : row0;
    column1 = column1 > pCanvas->width ? pCanvas->width : column1;
    row1 = row1 > pCanvas->height ? pCanvas->height : row1;
    for (int row = row0; row < row1; ++row)
    {
        for (int column = column0; column < column1; ++column)
        {
            float coverage = 0;
            ImageColour sum = {0, 0, 0, 0};
            for (int sy = 0; sy < kSubsamples; ++sy)
            {
                for (int sx = 0; sx < kSubsamples; ++sx)
                {
                    // Samples sit at the centres of a 4x4 grid in the texel, at 0.125, 0.375,
                    // 0.625 and 0.875 of its width, and are turned back into units for the shape
                    // and the paint.
                    float x = (column + (sx + 0.5f) / kSubsamples) / texelsPerUnitX;
                    float y = pCanvas->unitsHigh - (row + (sy + 0.5f) / kSubsamples) / texelsPerUnitY;
                    float c = shape(x, y);
                    if (c <= 0)
                        continue;
                    ImageColour p = paint(x, y);
                    // Weighting the colour by coverage times alpha keeps nearly transparent
                    // samples from tinting the average.
                    float w = c * p.a;
                    coverage += w;
                    sum.r += p.r * w;
                    sum.g += p.g * w;
                    sum.b += p.b * w;
                }
            }
            // An untouched texel keeps its colour, and the divisions below never see zero.
            if (coverage <= 0)
                continue;
            // If 8 of the 16 samples are covered by a paint of alpha 0.5, coverage is 4 and alpha
            // is 4 / 16 = 0.25. The colour is divided by coverage instead, so it stays unscaled by
            // alpha.
            float alpha = coverage / (kSubsamples * kSubsamples);
            ImageColour source = {sum.r / coverage, sum.g / coverage, sum.b / coverage, alpha};
            ImageColour &d = pCanvas->pixels[(size_t)row * pCanvas->width + column];
            // Source over destination for straight alpha. Over an empty texel the result takes the
            // source's colour and alpha; over an opaque one it stays opaque.
            float outAlpha = source.a + d.a * (1 - source.a);
            if (outAlpha <= 0)
                continue;
            // The three channels need the old d.a, so alpha has to be stored last.
            d.r = (source.r * source.a + d.r * d.a * (1 - source.a)) / outAlpha;
            d.g = (source.g * source.a + d.g * d.a * (1 - source.a)) / outAlpha;
            d.b = (source.b * source.a + d.b * d.a * (1 - source.a)) / outAlpha;
            d.a = outAlpha;
        }
    }
}

// The constant shape covers every sample, so this differs from filling texels directly in that the
// paint is still averaged over 16 points, which smooths thin lines and stripes.
static void Canvas_FillAll(Canvas *pCanvas, const Paint &paint)
{
    Canvas_Fill(pCanvas, 0, 0, pCanvas->unitsWide, pCanvas->unitsHigh, [](float, float) { return 1.0f; }, paint);
}

static Paint Solid(ImageColour colour)
{
    // The colour is captured by value, because the function object outlives this call.
    return [colour](float, float) { return colour; };
}

// Internal functions: shapes

static Shape Rect(float x0, float y0, float x1, float y1)
{
    // Left and bottom edges belong to the rectangle, right and top do not, so two that share an
    // edge never both cover a sample on it.
    return [=](float x, float y) { return (x >= x0 && x < x1 && y >= y0 && y < y1) ? 1.0f : 0.0f; };
}

static Shape Circle(float cx, float cy, float radius)
{
    return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius ? 1.0f : 0.0f; };
}

// A disc whose edge fades over the given width: a soft glow or shadow.
static Shape SoftCircle(float cx, float cy, float radius, float softness)
{
    // The fade lies inside the radius: SoftCircle(160, 150, 70, 60) is full up to 10 units from
    // the centre and gone at 70. A box reaching radius on each side therefore holds all of it.
    return [=](float x, float y) { return 1.0f - ImageDraw_Smooth(radius - softness, radius, std::hypot(x - cx, y - cy)); };
}

static Shape Ring(float cx, float cy, float outer, float inner)
{
    return [=](float x, float y) {
        float d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        return d2 <= outer * outer && d2 >= inner * inner ? 1.0f : 0.0f;
    };
}

// Signed distance to the outline: negative inside, zero on it, positive outside. For half sizes of
// 46 and radius 20, the middle of the right edge gives qx = 20, qy = -26 and so 20 + 0 - 20 = 0;
// the centre gives 0 - 26 - 20 = -46.
static float RoundRectDistance(float x, float y, float cx, float cy, float halfWidth, float halfHeight, float radius)
{
    float qx = std::fabs(x - cx) - (halfWidth - radius), qy = std::fabs(y - cy) - (halfHeight - radius);
    float outside = std::hypot(qx > 0 ? qx : 0, qy > 0 ? qy : 0);
    float inside = std::fmin(std::fmax(qx, qy), 0.0f);
    return outside + inside - radius;
}

static Shape RoundRect(float cx, float cy, float halfWidth, float halfHeight, float radius, float softness = 0)
{
    return [=](float x, float y) {
        float d = RoundRectDistance(x, y, cx, cy, halfWidth, halfHeight, radius);
        // Softness fades inward from the outline, so a soft shape never reaches past its half
        // sizes. Zero takes the hard-edged branch.
        return softness > 0 ? 1.0f - ImageDraw_Smooth(-softness, 0, d) : (d <= 0 ? 1.0f : 0.0f);
    };
}

static Shape Polygon(std::vector<Point> points)
{
    // Counts the edges crossed on the way to the right; an odd number means inside. In the notch
    // of the logo's V, at (160, 160), edges lie at about x = 166 and 178, two crossings, so the
    // point is outside. The outline closes itself, as j starts at the last point.
    return [points](float x, float y) {
        bool bInside = false;
        for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++)
        {
            const Point &a = points[i], &b = points[j];
            // Horizontal edges fail the first test, since both ends are on the same side of y, so
            // the division never has a zero divisor.
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x)
                bInside = !bInside;
        }
        return bInside ? 1.0f : 0.0f;
    };
}

// Where both shapes cover: one cut to the outline of the other.
static Shape Within(Shape shape, Shape outline)
{
    // Taking the smaller coverage keeps the soft rim of an outline: a hard shape fades out with it
    // instead of ending in a step.
    return [=](float x, float y) { return std::fmin(shape(x, y), outline(x, y)); };
}

static float SegmentDistance(float x, float y, Point a, Point b)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    // Clamping t to the segment makes points beyond an end measure to that end, which gives
    // strokes their round caps. The two points must differ, or this divides zero by zero.
    float t = ImageDraw_Clamp01(((x - a.x) * dx + (y - a.y) * dy) / (dx * dx + dy * dy));
    return std::hypot(x - (a.x + t * dx), y - (a.y + t * dy));
}

// Internal functions: text

static bool Text_Make(TextMask *pMask, const char *pFontFile, float emUnits, const char *pString, float spacingUnits)
{
    std::string error;
    // Em size and spacing are converted separately and rounded to whole pixels: 3.2 units of
    // spacing become 26 pixels. Negative spacing, as for "qn", pulls letters together.
    int pixelSize = (int)std::lround(emUnits * kTextDensity);
    if (!FontBake_RenderText(pFontFile, pixelSize, pString, (int)std::lround(spacingUnits * kTextDensity), &pMask->text, &error))
    {
        std::fprintf(stderr, "qnimagegen: %s\n", error.c_str());
        return false;
    }
    const FontBakeText &t = pMask->text;
    // The bounds start crossed, so the first inked pixel sets all four.
    int minX = t.width, maxX = -1, minY = t.height, maxY = -1;
    for (int y = 0; y < t.height; ++y)
    {
        for (int x = 0; x < t.width; ++x)
        {
            // Fainter pixels do not count as ink, so an antialiased fringe cannot shift the
            // centring. They are still drawn, within the margin Text_Draw adds.
            if (t.coverage[(size_t)y * t.width + x] < 32)
                continue;
            minX = x < minX ? x : minX;
            maxX = x > maxX ? x : maxX;
            minY = y < minY ? y : minY;
            maxY = y > maxY ? y : maxY;
        }
    }
    // The right and bottom pixels are inclusive, hence the one added or subtracted: ink in columns
    // 8 to 23 spans 1.0 to 3.0 units. Rows count down while units count up, so the vertical values
    // are measured as baseline minus row.
    pMask->inkLeft = minX / kTextDensity;
    pMask->inkRight = (maxX + 1) / kTextDensity;
    pMask->inkTop = (t.baseline - minY) / kTextDensity;
    pMask->inkBottom = (t.baseline - maxY - 1) / kTextDensity;
    return true;
}

// Places the text so that its ink box is centred on the point.
static void Text_Centre(TextMask *pMask, float cx, float cy)
{
    // With ink from 1 to 3 units and cx = 160, left becomes 158 and the ink covers 159 to 161.
    // Centring on ink rather than on advance widths ignores blank space beside the letters.
    pMask->left = cx - (pMask->inkLeft + pMask->inkRight) / 2;
    pMask->baseline = cy - (pMask->inkTop + pMask->inkBottom) / 2;
}

static float Text_Coverage(const TextMask &mask, float x, float y)
{
    const FontBakeText &t = mask.text;
    // Pixel values belong to pixel centres, hence the half: 1 unit right of left gives 7.5, midway
    // between pixels 7 and 8. The four pixels around the point are then blended.
    float px = (x - mask.left) * kTextDensity - 0.5f;
    float py = (mask.baseline - y) * kTextDensity + t.baseline - 0.5f;
    int x0 = (int)std::floor(px), y0 = (int)std::floor(py);
    float fx = px - x0, fy = py - y0;
    auto at = [&](int cx, int cy) -> float {
        // Outside the bitmap counts as blank, so letters touching its border fade out and
        // neighbours past the edge are never read.
        if (cx < 0 || cy < 0 || cx >= t.width || cy >= t.height)
            return 0.0f;
        return t.coverage[(size_t)cy * t.width + cx] / 255.0f;
    };
    float top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * fx;
    float bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

static void Text_Draw(Canvas *pCanvas, const TextMask &mask, const Paint &paint, float offsetX = 0, float offsetY = 0)
{
    // The shape keeps only a pointer to the caller's mask. That holds because Canvas_Fill has
    // finished with the shape when it returns; a shape that is kept longer would need a copy.
    TextMask const *pMask = &mask;
    float margin = 1.0f;
    // The offset moves the box one way and the sampling point back the other, so one mask can be
    // drawn several times, as for a drop shadow, without changing its placement.
    Canvas_Fill(pCanvas, mask.left + mask.inkLeft + offsetX - margin, mask.baseline + mask.inkBottom + offsetY - margin,
                mask.left + mask.inkRight + offsetX + margin, mask.baseline + mask.inkTop + offsetY + margin,
                [pMask, offsetX, offsetY](float x, float y) { return Text_Coverage(*pMask, x - offsetX, y - offsetY); }, paint);
}

// On failure nothing of this text is drawn and false is passed up, which makes the image's Draw
// function fail and the program stop.
static bool Text_DrawCentred(Canvas *pCanvas, const char *pFontFile, float emUnits, const char *pString, float spacingUnits, float cx,
                             float cy, const Paint &paint)
{
    TextMask mask;
    if (!Text_Make(&mask, pFontFile, emUnits, pString, spacingUnits))
        return false;
    Text_Centre(&mask, cx, cy);
    Text_Draw(pCanvas, mask, paint);
    return true;
}

// Internal functions: shared motifs

// A runner in mid-leap, as a pictogram of round-ended strokes; (cx, cy) is the hip, size its height.
static Shape Runner(float cx, float cy, float size)
{
    // A stroke covers every point within radius of the segment from a to b.
    struct Stroke
    {
        Point a, b;
        float radius;
    };
    // Laid out on a figure about 34 units tall, leaning into the jump.
    static const Stroke kStrokes[] = {
        {{2.5f, 11.0f}, {-2.0f, -1.5f}, 2.9f},    // torso
        {{2.0f, 10.0f}, {7.5f, 7.0f}, 1.7f},      // front upper arm
        {{7.5f, 7.0f}, {12.5f, 10.5f}, 1.5f},     // front forearm
        {{1.5f, 10.0f}, {-4.5f, 6.5f}, 1.7f},     // back upper arm
        {{-4.5f, 6.5f}, {-8.5f, 1.5f}, 1.5f},     // back forearm
        {{-2.0f, -1.5f}, {6.0f, -3.0f}, 2.3f},    // front thigh
        {{6.0f, -3.0f}, {5.0f, -11.5f}, 2.0f},    // front shin
        {{5.0f, -11.5f}, {7.5f, -12.5f}, 1.3f},   // front foot
        {{-2.0f, -1.5f}, {-7.5f, -8.5f}, 2.3f},   // back thigh
        {{-7.5f, -8.5f}, {-15.5f, -7.0f}, 2.0f},  // back shin
        {{-15.5f, -7.0f}, {-17.0f, -9.5f}, 1.3f}, // back foot
    };
    // The head's top is at 19.6 and the front foot's lowest point at -13.8, about 34 apart; size
    // 46 thus gives a scale of about 1.35.
    float scale = size / 34.0f;
    return [=](float x, float y) {
        // The point is moved into the figure's own coordinates, so the stroke table never needs
        // scaling. The table is static, which lets the returned function use it after this call
        // has ended.
        float fx = (x - cx) / scale, fy = (y - cy) / scale;
        if ((fx - 5.5f) * (fx - 5.5f) + (fy - 16.0f) * (fy - 16.0f) <= 3.6f * 3.6f)
            return 1.0f;
        // The first stroke that covers the point settles it, so overlapping limbs do not add up at
        // the joints.
        for (const Stroke &s : kStrokes)
            if (SegmentDistance(fx, fy, s.a, s.b) <= s.radius)
                return 1.0f;
        return 0.0f;
    };
}

// A row of buildings from the ground up, seeded; heights rise towards the edges by the given amount.
static void Skyline(Canvas *pCanvas, uint32_t seed, float minHeight, float maxHeight, float edgeLift, ImageColour colour, float windowChance,
                    float keepClearX0, float keepClearX1, float clearHeight)
{
    // Starts beyond the left edge so that a building is already under way at x = 0. Each random
    // value is keyed by seed, building number i and a number of its own from 1 to 9; reusing one
    // would tie two properties together.
    float x = -4.0f;
    uint32_t i = 0;
    while (x < pCanvas->unitsWide + 4)
    {
        float width = 12.0f + 22.0f * ImageDraw_Random01(seed, i, 1);
        float centre = x + width / 2;
        // Zero in the middle and 1 at the canvas edge. Squaring keeps the centre low: halfway out,
        // an edgeLift of 70 adds only 17.5.
        float edge = std::fabs(centre - pCanvas->unitsWide / 2) / (pCanvas->unitsWide / 2);
        float height = minHeight + (maxHeight - minHeight) * ImageDraw_Random01(seed, i, 2) + edgeLift * edge * edge;
        // Judged by the building's centre, so a wide one centred just outside may reach into the
        // gap. The cut varies by up to 6 units to avoid a flat line of roofs, and it limits the
        // body only: a crown or antenna still goes on top.
        if (centre > keepClearX0 && centre < keepClearX1 && height > clearHeight)
            height = clearHeight - 6.0f * ImageDraw_Random01(seed, i, 7);
        Canvas_Fill(pCanvas, x, 0, x + width, height, Rect(x, 0, x + width, height), Solid(colour));

        // Roof details: a stepped crown on some, an antenna on others.
        float roll = ImageDraw_Random01(seed, i, 3);
        // One roll decides: below 0.3 a crown, from 0.3 to 0.5 an antenna, otherwise a plain roof.
        if (roll < 0.3f)
        {
            float inset = width * 0.22f;
            float crown = 3.0f + 5.0f * ImageDraw_Random01(seed, i, 4);
            Canvas_Fill(pCanvas, x + inset, height, x + width - inset, height + crown, Rect(x + inset, height, x + width - inset, height + crown),
                        Solid(colour));
        }
        else if (roll < 0.5f)
        {
            float ax = x + width * (0.3f + 0.4f * ImageDraw_Random01(seed, i, 5));
            float top = height + 8.0f + 14.0f * ImageDraw_Random01(seed, i, 6);
            Canvas_Fill(pCanvas, ax - 0.5f, height, ax + 0.5f, top, Rect(ax - 0.45f, height, ax + 0.45f, top), Solid(colour));
        }

        if (windowChance > 0)
        {
            const float windowWidth = 1.8f, windowHeight = 2.2f, gapX = 2.2f, gapY = 2.8f;
            // A building 25 wide and 30 high gets (25 - 4) / 4 = 5 columns and (30 - 6) / 5 = 4
            // rows. The last column's gap is taken off, so the block is 17.8 wide and starts 3.6
            // from the wall on both sides.
            int columns = (int)((width - 4) / (windowWidth + gapX));
            int rows = (int)((height - 6) / (windowHeight + gapY));
            float startX = x + (width - (columns * (windowWidth + gapX) - gapX)) / 2;
            for (int r = 0; r < rows; ++r)
            {
                for (int c = 0; c < columns; ++c)
                {
                    // Multiplying i by a number far larger than the rows of a building keeps rows
                    // of different buildings from sharing a key.
                    float chance = ImageDraw_Random01(seed, i * 977 + r, (uint32_t)c + 11);
                    // Windows above the chance stay dark, so a windowChance of 0.22 lights roughly
                    // a fifth of them.
                    if (chance > windowChance)
                        continue;
                    float wx = startX + c * (windowWidth + gapX);
                    float wy = 4.0f + r * (windowHeight + gapY);
                    static const uint32_t kWarm[] = {0xFFD37A, 0xFFE9B8, 0xFFB45A, 0xBFE6FF};
                    ImageColour lit = ImageDraw_Hex(kWarm[ImageDraw_Hash(seed, i, (uint32_t)(r * 31 + c)) % 4], 0.55f + 0.45f * ImageDraw_Random01(seed, i + 5, (uint32_t)(r * 31 + c)));
                    Canvas_Fill(pCanvas, wx, wy, wx + windowWidth, wy + windowHeight, Rect(wx, wy, wx + windowWidth, wy + windowHeight), Solid(lit));
                }
            }
        }
        // About one building in four is followed by a gap of 2 to 6 units. Widths are at least 12,
        // so the loop always moves on and ends.
        x += width + (ImageDraw_Random01(seed, i, 8) < 0.25f ? 2.0f + 4.0f * ImageDraw_Random01(seed, i, 9) : 0.0f);
        ++i;
    }
}

// Internal functions: the images

static bool Draw_Vorlanix(Canvas *pCanvas)
{
    Canvas_CreatePage(pCanvas);
    Canvas_FillAll(pCanvas, [](float x, float y) {
        float d = std::hypot((x - 160) * 0.9f, y - 140);
        return ImageDraw_Mix(ImageDraw_Hex(0x241b52), ImageDraw_Hex(0x06050e), ImageDraw_Smooth(0, 210, d));
    });
    const ImageColour orange = ImageDraw_Hex(0xFFB347), pink = ImageDraw_Hex(0xFF3C78);
    // Captures the two colours by reference, so it must not outlive this function. The range 112
    // to 188 matches the ring, 150 plus or minus 37, so ring and letter share a single sweep.
    Paint accent = [&](float, float y) { return ImageDraw_Mix(pink, orange, ImageDraw_Smooth(112, 188, y)); };

    // Emblem: a ring holding a V, over a warm glow.
    Canvas_Fill(pCanvas, 90, 80, 230, 220, SoftCircle(160, 150, 70, 60), Solid(ImageDraw_Hex(0xFF5E62, 0.22f)));
    Canvas_Fill(pCanvas, 120, 110, 200, 190, Ring(160, 150, 37, 32), accent);
    Canvas_Fill(pCanvas, 130, 120, 190, 180,
                Polygon({{138, 171}, {150, 171}, {160, 143}, {170, 171}, {182, 171}, {165.5f, 128}, {154.5f, 128}}), accent);

    if (!Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_BOLD_FONT, 21, "VORLANIX", 3.2f, 160, 88, Solid(ImageDraw_Hex(0xF5F2FF))))
        return false;
    // The box is larger than the bar itself, leaving the shape to set the edges; the bar is only
    // about two and a half texels high, and the subsamples give it soft edges.
    Canvas_Fill(pCanvas, 120, 70, 200, 72, Rect(126, 70.6f, 194, 71.8f),
                [&](float x, float) { return ImageDraw_Mix(orange, pink, ImageDraw_Smooth(126, 194, x)); });
    return Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_FONT, 7.5f, "INTERACTIVE", 3.0f, 160, 58, Solid(ImageDraw_Hex(0xA99FD6)));
}

static bool Draw_Engine(Canvas *pCanvas)
{
    Canvas_CreatePage(pCanvas);
    Canvas_FillAll(pCanvas, [](float x, float y) {
        ImageColour base = ImageDraw_Mix(ImageDraw_Hex(0x031217), ImageDraw_Hex(0x0C3340), ImageDraw_Smooth(0, 240, y));
        // A faint grid, fading out towards the edges.
        float gx = std::fabs(std::fmod(x + 8, 16.0f) - 8), gy = std::fabs(std::fmod(y + 8, 16.0f) - 8);
        // gx is the distance to the nearest multiple of 16, so each line is 0.7 units wide. That
        // is narrower than a texel on the vertical scale would make crisp, so averaging keeps it
        // even.
        float line = (gx < 0.35f || gy < 0.35f) ? 1.0f : 0.0f;
        float fade = 1.0f - ImageDraw_Smooth(40, 190, std::hypot(x - 160, (y - 130) * 1.2f));
        base = ImageDraw_Mix(base, ImageDraw_Hex(0x3FD9E0), line * 0.10f * fade);
        return ImageDraw_Mix(base, ImageDraw_Hex(0x000000), ImageDraw_Smooth(120, 260, std::hypot(x - 160, y - 120)) * 0.6f);
    });

    // The badge: a rounded square in a cyan-to-blue sweep, on a soft shadow.
    Canvas_Fill(pCanvas, 100, 70, 220, 195, RoundRect(160, 134, 50, 50, 22, 8), Solid(ImageDraw_Hex(0x000000, 0.45f)));
    // The sweep runs from 0 at the top left corner of the badge, (114, 186), to 1 at the bottom
    // right, (206, 94), where the two terms add up to 184.
    Canvas_Fill(pCanvas, 110, 90, 210, 190, RoundRect(160, 140, 46, 46, 20), [](float x, float y) {
        float t = ImageDraw_Clamp01(((x - 114) + (186 - y)) / 184.0f);
        return ImageDraw_Mix(ImageDraw_Hex(0x3CF2D2), ImageDraw_Hex(0x2E62FF), t);
    });
    // A light sheen across the top half.
    Canvas_Fill(pCanvas, 110, 140, 210, 190, RoundRect(160, 140, 46, 46, 20),
                [](float, float y) { return ImageDraw_Hex(0xFFFFFF, 0.16f * ImageDraw_Smooth(140, 186, y)); });

    // Drawn after the sheen so that the sheen does not lighten the letters.
    if (!Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_BOLD_FONT, 60, "qn", -1.0f, 160, 140, Solid(ImageDraw_Hex(0x03161C))))
        return false;
    if (!Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_FONT, 7, "POWERED BY", 3.0f, 160, 212, Solid(ImageDraw_Hex(0x7FB8C4))))
        return false;
    if (!Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_BOLD_FONT, 17, "QN ENGINE", 4.0f, 160, 66, Solid(ImageDraw_Hex(0xF2FBFF))))
        return false;
    // 0xB7 is the Latin-1 middle dot. The spaces after it also end the escape; a digit placed
    // directly behind it would be read as part of the number.
    return Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_FONT, 6, "16.16 FIXED POINT  \xB7  30 FRAMES A SECOND", 1.5f, 160, 44,
                            Solid(ImageDraw_Hex(0x5C97A6)));
}

// The menu background: a city at sunset, with the glow left clear where the menu prints its text.
static bool Draw_MenuBackground(Canvas *pCanvas)
{
    Canvas_CreatePage(pCanvas);
    Canvas_FillAll(pCanvas, [](float, float y) {
        return Gradient({{55, ImageDraw_Hex(0xFFC47E)}, {88, ImageDraw_Hex(0xF2804F)}, {125, ImageDraw_Hex(0xB8446C)}, {175, ImageDraw_Hex(0x4A1D5C)}, {240, ImageDraw_Hex(0x140B2C)}}, y);
    });
    // Thin clouds drifting across the upper sky.
    for (uint32_t i = 0; i < 9; ++i)
    {
        // Cloud centres lie between y = 140 and 225 and anywhere across the page, so some run over
        // the side and are clipped. Those below 175 take the warmer tint.
        float cy = 140 + 85 * ImageDraw_Random01(31, i);
        float cx = 320 * ImageDraw_Random01(32, i);
        float half = 25 + 45 * ImageDraw_Random01(33, i);
        float thick = 1.2f + 1.8f * ImageDraw_Random01(34, i);
        ImageColour colour = cy < 175 ? ImageDraw_Hex(0xFFB08A, 0.30f) : ImageDraw_Hex(0x8A4A8C, 0.35f);
        Canvas_Fill(pCanvas, cx - half - 4, cy - 4, cx + half + 4, cy + 4, RoundRect(cx, cy, half, thick, thick), Solid(colour));
    }
    // The sun, cut by widening bands towards the horizon.
    Canvas_Fill(pCanvas, 100, 20, 220, 110, SoftCircle(160, 62, 55, 45), Solid(ImageDraw_Hex(0xFFE2A0, 0.35f)));
    Canvas_Fill(pCanvas, 120, 24, 200, 100,
                [](float x, float y) {
                    if ((x - 160) * (x - 160) + (y - 62) * (y - 62) > 34 * 34)
                        return 0.0f;
                    // Bands begin under y = 66 and repeat every 5.5 units. The gap starts at 0.6
                    // and grows by 0.07 per unit, so near the bottom of the disc, 38 units down,
                    // about 3.3 of each 5.5 are cut away.
                    float below = 66 - y;
                    if (below <= 0)
                        return 1.0f;
                    float period = 5.5f;
                    float gap = 0.6f + below * 0.07f;
                    return std::fmod(below, period) < gap ? 0.0f : 1.0f;
                },
                [](float, float y) { return ImageDraw_Mix(ImageDraw_Hex(0xFF8A5C), ImageDraw_Hex(0xFFF3C0), ImageDraw_Smooth(30, 95, y)); });
    // Far towers in the haze, then the near city with its lights.
    Skyline(pCanvas, 7, 30, 62, 40, ImageDraw_Hex(0x9A4A72), 0.0f, 96, 224, 84);
    // Must follow the far row, as each fill covers what is already there. Only this row has a
    // window chance above zero.
    Skyline(pCanvas, 8, 14, 42, 70, ImageDraw_Hex(0x2A1030), 0.22f, 92, 228, 70);
    // Ground over the feet of the buildings. Window rows start at y = 4, so the strip does not cut
    // into them.
    Canvas_Fill(pCanvas, 0, 0, 320, 5, Rect(0, 0, 320, 4), Solid(ImageDraw_Hex(0x12060F)));
    return true;
}

static bool Draw_Title(Canvas *pCanvas)
{
    Canvas_CreatePage(pCanvas);
    Canvas_FillAll(pCanvas, [](float, float y) {
        return Gradient({{0, ImageDraw_Hex(0x3B2E6E)}, {70, ImageDraw_Hex(0x2A3372)}, {150, ImageDraw_Hex(0x0E1536)}, {240, ImageDraw_Hex(0x03040C)}}, y);
    });
    // Stars: one at most per cell, brighter ones rarer.
    for (uint32_t cy = 0; cy < 30; ++cy)
    {
        // Cells are 6 units wide: 54 of them span 324 and 30 rows from y = 70 reach 250, enough to
        // cover the sky to the page's edges.
        for (uint32_t cx = 0; cx < 54; ++cx)
        {
            if (ImageDraw_Random01(cx, cy, 41) > 0.38f)
                continue;
            float x = (cx + ImageDraw_Random01(cx, cy, 42)) * 6.0f, y = 70 + (cy + ImageDraw_Random01(cx, cy, 43)) * 6.0f;
            float bright = ImageDraw_Random01(cx, cy, 44);
            // Squaring the brightness keeps most stars small; radii run from 0.35 to 0.95, well
            // inside the 2-unit box.
            float radius = 0.35f + 0.6f * bright * bright;
            Canvas_Fill(pCanvas, x - 2, y - 2, x + 2, y + 2, SoftCircle(x, y, radius, radius * 0.8f),
                        Solid(ImageDraw_Hex(bright > 0.8f ? 0xFFF4D8 : 0xC8D4FF, 0.45f + 0.55f * bright)));
        }
    }
    // A full moon low on the right, with a runner leaping across it.
    const float moonX = 250, moonY = 96, moonRadius = 36;
    Canvas_Fill(pCanvas, moonX - 80, moonY - 80, moonX + 80, moonY + 80, SoftCircle(moonX, moonY, 80, 55), Solid(ImageDraw_Hex(0xC9C6FF, 0.18f)));
    Canvas_Fill(pCanvas, moonX - moonRadius, moonY - moonRadius, moonX + moonRadius, moonY + moonRadius, Circle(moonX, moonY, moonRadius),
                [=](float x, float y) { return ImageDraw_Mix(ImageDraw_Hex(0xFFF8E2), ImageDraw_Hex(0xE6DDBE), ImageDraw_Clamp01((moonX + moonRadius - x + moonY + moonRadius - y) / 150)); });
    // Each entry is an offset from the moon's centre and a radius. All five lie fully within the
    // disc; a new one must too, as nothing clips it to the moon.
    static const float kCraters[][3] = {{-12, 10, 7}, {9, 16, 4.5f}, {14, -6, 8}, {-6, -15, 5}, {-20, -4, 3.5f}};
    for (const auto &crater : kCraters)
        Canvas_Fill(pCanvas, moonX + crater[0] - crater[2], moonY + crater[1] - crater[2], moonX + crater[0] + crater[2], moonY + crater[1] + crater[2],
                    SoftCircle(moonX + crater[0], moonY + crater[1], crater[2], crater[2] * 0.6f), Solid(ImageDraw_Hex(0xB8AE90, 0.35f)));

    // The gap from 214 to 288 frames the moon, whose lower rim is at 96 - 36 = 60; buildings
    // centred in it are cut to 58 here and 50 in the near row.
    Skyline(pCanvas, 3, 28, 60, 30, ImageDraw_Hex(0x1E2452), 0.0f, 214, 288, 58);
    Skyline(pCanvas, 4, 12, 44, 50, ImageDraw_Hex(0x070919), 0.18f, 212, 292, 50);
    Canvas_Fill(pCanvas, moonX - 28, moonY - 26, moonX + 28, moonY + 28, Runner(moonX - 1, moonY + 2, 46), Solid(ImageDraw_Hex(0x070919)));

    // The title, with a drop shadow, and its strapline.
    TextMask title;
    // Made separately rather than with Text_DrawCentred, since the same mask is drawn twice and
    // its placed ink box is needed for the gradient.
    if (!Text_Make(&title, FONTBAKE_DEFAULT_BOLD_FONT, 76, "PLIM", 2.0f))
        return false;
    Text_Centre(&title, 142, 182);
    Text_Draw(pCanvas, title, Solid(ImageDraw_Hex(0x000000, 0.55f)), 2.5f, -2.5f);
    // Taking the ends of the gradient from the ink box makes it span the letters exactly, whatever
    // height the font gives them.
    float top = title.baseline + title.inkTop, bottom = title.baseline + title.inkBottom;
    Text_Draw(pCanvas, title, [=](float, float y) { return ImageDraw_Mix(ImageDraw_Hex(0xFF6A1A), ImageDraw_Hex(0xFFE66E), ImageDraw_Smooth(bottom, top, y)); });
    if (!Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_BOLD_FONT, 9, "FREE RUNNING", 5.0f, 142, 137, Solid(ImageDraw_Hex(0xD3DBFF))))
        return false;
    return Text_DrawCentred(pCanvas, FONTBAKE_DEFAULT_FONT, 5.5f, "VORLANIX  \xB7  QN ENGINE", 1.5f, 160, 9, Solid(ImageDraw_Hex(0xA9B2E2, 0.9f)));
}

// A black disc for the runner's shadow: solid in the middle and dithered towards the rim,
// since a DXT1 texel is opaque or transparent; filtering and the decal's alpha soften it.
static bool Draw_Shadow(Canvas *pCanvas)
{
    static const int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Canvas_CreateSprite(pCanvas, 64, 64, ImageDraw_Hex(0x000000, 0.0f));
    for (int row = 0; row < 64; ++row)
    {
        for (int column = 0; column < 64; ++column)
        {
            // Reaches 1 at 30 texels from the centre, so a border of about 2 texels stays
            // transparent.
            float r = std::hypot(column + 0.5f - 32, row + 0.5f - 32) / 30.0f;
            float density = 1.0f - ImageDraw_Smooth(0.45f, 1.0f, r);
            // Thresholds run from 1/32 to 31/32 in steps of 1/16. A density of 0.5 exceeds those
            // of entries 0 to 7, so 8 of every 16 texels are set.
            bool bOn = density > (kBayer[row & 3][column & 3] + 0.5f) / 16.0f;
            // Written directly instead of through Canvas_Fill, whose averaging would give the
            // partial alpha that the dither is there to avoid.
            pCanvas->pixels[(size_t)row * 64 + column] = ImageDraw_Hex(0x000000, bOn ? 1.0f : 0.0f);
        }
    }
    return true;
}

// Speed lines along u, which the camera scrolls; black adds nothing under additive blending.
static bool Draw_Streak(Canvas *pCanvas)
{
    Canvas_CreateSprite(pCanvas, 128, 64, ImageDraw_Hex(0x000000));
    for (uint32_t i = 0; i < 22; ++i)
    {
        float y = 2 + 60 * ImageDraw_Random01(51, i);
        float thickness = 0.6f + 1.2f * ImageDraw_Random01(52, i);
        // Lengths stay between 30 and 100, under the width of 128, so one extra copy to the left
        // is enough to wrap. A line from 100 to 160 is clipped at 128, and its copy from -28 to 32
        // supplies the rest.
        float start = 128 * ImageDraw_Random01(53, i), length = 30 + 70 * ImageDraw_Random01(54, i);
        float brightness = 0.35f + 0.65f * ImageDraw_Random01(55, i);
        ImageColour colour = ImageDraw_Mix(ImageDraw_Hex(0x9FC8FF), ImageDraw_Hex(0xFFFFFF), ImageDraw_Random01(56, i));
        // Each line wraps around in u, so the texture repeats without a seam.
        for (int wrap = -1; wrap <= 0; ++wrap)
        {
            float x0 = start + wrap * 128.0f;
            Canvas_Fill(pCanvas, x0, y - thickness, x0 + length, y + thickness, Rect(x0, y - thickness / 2, x0 + length, y + thickness / 2),
                        [=](float x, float) {
                            // t runs from 0 to 1 along the line, which brightens over the first
                            // quarter and fades after 0.55. Using each copy's own x0 keeps the
                            // brightness continuous across the seam.
                            float t = (x - x0) / length;
                            return ImageDraw_Mix(ImageDraw_Hex(0x000000), colour, brightness * ImageDraw_Smooth(0, 0.25f, t) * (1 - ImageDraw_Smooth(0.55f, 1.0f, t)));
                        });
        }
    }
    return true;
}

static bool Draw_Grain(Canvas *pCanvas)
{
    Canvas_CreateSprite(pCanvas, 64, 64, ImageDraw_Hex(0x808080));
    for (int row = 0; row < 64; ++row)
    {
        for (int column = 0; column < 64; ++column)
        {
            // Two random values added, less 1, lie between -1 and 1 and mostly near 0, so the grey
            // stays within 0.28 and 0.72 and extreme specks are rare.
            float v = 0.5f + 0.22f * ((ImageDraw_Random01((uint32_t)column, (uint32_t)row, 61) + ImageDraw_Random01((uint32_t)column, (uint32_t)row, 62)) - 1.0f);
            pCanvas->pixels[(size_t)row * 64 + column] = {v, v, v, 1.0f};
        }
    }
    return true;
}

// The character card of the debug menu: a runner on an orange disc.
static bool Draw_Character(Canvas *pCanvas)
{
    Canvas_CreateSprite(pCanvas, 64, 64, ImageDraw_Hex(0x000000, 0.0f));
    Canvas_Fill(pCanvas, 0, 0, 64, 64, Circle(32, 32, 31),
                [](float x, float y) { return ImageDraw_Mix(ImageDraw_Hex(0xFF5A2E), ImageDraw_Hex(0xFFC24A), ImageDraw_Clamp01((x + y) / 110.0f)); });
    // Shares the disc's outer radius of 31, so the white band covers its outermost 2.5 texels. The
    // runner comes last and lies over both.
    Canvas_Fill(pCanvas, 0, 0, 64, 64, Ring(32, 32, 31, 28.5f), Solid(ImageDraw_Hex(0xFFFFFF, 0.85f)));
    Canvas_Fill(pCanvas, 0, 0, 64, 64, Runner(33, 31, 40), Solid(ImageDraw_Hex(0x1A1024)));
    return true;
}

static bool Draw_DebugMenuBackground(Canvas *pCanvas)
{
    Canvas_CreateSprite(pCanvas, 256, 256, ImageDraw_Hex(0x000000));
    Canvas_FillAll(pCanvas, [](float x, float y) {
        ImageColour base = ImageDraw_Mix(ImageDraw_Hex(0x0E1729), ImageDraw_Hex(0x20355C), ImageDraw_Smooth(0, 256, y));
        float stripe = std::fmod(x + y, 24.0f) < 10.0f ? 0.035f : 0.0f;
        float gx = std::fabs(std::fmod(x, 32.0f) - 16), gy = std::fabs(std::fmod(y, 32.0f) - 16);
        float grid = (gx > 15.4f || gy > 15.4f) ? 0.07f : 0.0f;
        return ImageDraw_Mix(base, ImageDraw_Hex(0x9CC4FF), stripe + grid);
    });
    return true;
}

// A white glow for additive particles, bright in the core and falling off to black at the rim:
// neutral, so that the particles' own colour tints it (the trick multiplier's corona is blue).
static bool Draw_Corona(Canvas *pCanvas)
{
    Canvas_CreateSprite(pCanvas, 64, 64, ImageDraw_Hex(0x000000, 0.0f));
    for (int row = 0; row < 64; ++row)
    {
        for (int column = 0; column < 64; ++column)
        {
            float r = std::hypot(column + 0.5f - 32, row + 0.5f - 32) / 32.0f;
            // Corners beyond the rim keep the transparent fill, while texels inside are made
            // opaque below, even where the glow has faded to black.
            if (r > 1.0f)
                continue;
            // A wide glow forced to zero at the rim plus a narrow core. At the centre they sum to
            // 1.6, which the clamp below cuts to 1, giving a solid white middle.
            float glow = std::exp(-r * r * 3.5f) * (1 - ImageDraw_Smooth(0.55f, 1.0f, r)) + 0.6f * std::exp(-r * r * 30.0f);
            ImageColour c = ImageDraw_Mix(ImageDraw_Hex(0x000000), ImageDraw_Hex(0xFFFFFF), ImageDraw_Clamp01(glow));
            c.a = 1.0f;
            pCanvas->pixels[(size_t)row * 64 + column] = c;
        }
    }
    return true;
}

// A beacon lamp in a housing at three brightnesses, the frames of an animated list.
static bool Draw_Lamp(Canvas *pCanvas, float level)
{
    Canvas_CreateSprite(pCanvas, 32, 32, ImageDraw_Hex(0x1C2024));
    Canvas_Fill(pCanvas, 0, 0, 32, 32, Circle(16, 16, 14), Solid(ImageDraw_Hex(0x3A4046)));
    Canvas_Fill(pCanvas, 0, 0, 32, 32, Circle(16, 16, 11.5f), [=](float x, float y) {
        float r = std::hypot(x - 16, y - 16) / 11.5f;
        ImageColour off = ImageDraw_Hex(0x3A0C0C), on = ImageDraw_Mix(ImageDraw_Hex(0xFF2A1A), ImageDraw_Hex(0xFFE0C0), ImageDraw_Clamp01(1 - r * 1.6f));
        // Level 0 gives the unlit colour everywhere. At level 1 the centre is fully lit and the
        // rim 65 percent, so the lens looks domed.
        return ImageDraw_Mix(off, on, level * (1 - 0.35f * r));
    });
    // The highlight keeps an alpha of 0.25 at level 0, so an unlit lamp still shows its glass.
    Canvas_Fill(pCanvas, 0, 0, 32, 32, SoftCircle(12.5f, 20, 3, 2), Solid(ImageDraw_Hex(0xFFFFFF, 0.25f + 0.5f * level)));
    return true;
}

// The program's icon: the title page's runner leaping across the moon over the night city, on a
// rounded square.
static bool Draw_Icon(Canvas *pCanvas, int size)
{
    // All coordinates below are in 64 units whatever the size. At 16 pixels a texel covers 4x4
    // units, at 256 only a quarter of a unit each way.
    Canvas_Create(pCanvas, size, size, 64, 64, ImageDraw_Hex(0x000000, 0.0f));
    Shape square = RoundRect(32, 32, 29.5f, 29.5f, 12, 0.6f);
    Canvas_Fill(pCanvas, 0, 0, 64, 64, square, [](float, float y) {
        return Gradient({{4, ImageDraw_Hex(0x4A3A86)}, {26, ImageDraw_Hex(0x2A3372)}, {60, ImageDraw_Hex(0x0B1030)}}, y);
    });
    const float moonX = 37, moonY = 37, moonRadius = 17;
    // The glow, 26 units from (37, 37), reaches past the square at 61.5, so it is cut to it. The
    // moon's disc ends at 54 and needs no cutting.
    Canvas_Fill(pCanvas, 0, 0, 64, 64, Within(SoftCircle(moonX, moonY, 26, 10), square), Solid(ImageDraw_Hex(0xC9C6FF, 0.22f)));
    Canvas_Fill(pCanvas, 0, 0, 64, 64, Circle(moonX, moonY, moonRadius), [=](float x, float y) {
        return ImageDraw_Mix(ImageDraw_Hex(0xFFF8E2), ImageDraw_Hex(0xE2D8B6), ImageDraw_Clamp01((moonX + moonRadius - x + moonY + moonRadius - y) / 70));
    });
    // Roofs along the bottom, cut to the square.
    static const float kRoofs[][3] = {{2, 10, 13}, {10, 19, 19}, {19, 27, 11}, {27, 35, 15}, {35, 45, 9}, {45, 53, 17}, {53, 62, 12}};
    // Each roof is left edge, right edge and height. Neighbours share an edge, and together they
    // run from 2 to 62, so the square's rounded corners trim the outer two.
    for (const auto &roof : kRoofs)
        Canvas_Fill(pCanvas, roof[0], 0, roof[1], roof[2], Within(Rect(roof[0], 0, roof[1], roof[2]), square), Solid(ImageDraw_Hex(0x070919)));
    Canvas_Fill(pCanvas, 0, 0, 64, 64, Runner(moonX - 3, moonY + 1, 30), Solid(ImageDraw_Hex(0x070919)));
    // A faint rim, so that the square reads on dark panels too.
    Canvas_Fill(pCanvas, 0, 0, 64, 64, [=](float x, float y) {
        // Keeps the points inside the outline but less than 1.2 units from it. At small sizes that
        // is a fraction of a texel, so the rim simply grows fainter.
        float d = RoundRectDistance(x, y, 32, 32, 29.5f, 29.5f, 12);
        return d <= 0 && d > -1.2f ? 1.0f : 0.0f;
    }, Solid(ImageDraw_Hex(0xFFFFFF, 0.18f)));
    return true;
}

// The image table holds plain function pointers that take only a canvas, so the size is bound as a
// template argument, one function per size.
template <int Size> static bool Draw_IconOfSize(Canvas *pCanvas)
{
    return Draw_Icon(pCanvas, Size);
}

static bool Draw_Blink0(Canvas *pCanvas) { return Draw_Lamp(pCanvas, 1.0f); }
static bool Draw_Blink1(Canvas *pCanvas) { return Draw_Lamp(pCanvas, 0.45f); }
static bool Draw_Blink2(Canvas *pCanvas) { return Draw_Lamp(pCanvas, 0.0f); }

// The name is both what the command line must match exactly and the path written under OUTDIR.
// Order here is the order of the help's list and of drawing when no names are given.
static constexpr ImageEntry kImages[] = {
    {"FRONTEND/title/vorlanix", Draw_Vorlanix},
    {"FRONTEND/title/qn", Draw_Engine},
    {"FRONTEND/backs/menubg", Draw_MenuBackground},
    {"FRONTEND/title/plimboot", Draw_Title},
    {"Sprites/Shadow", Draw_Shadow},
    {"Sprites/streak", Draw_Streak},
    {"Sprites/Grain", Draw_Grain},
    {"Sprites/Char", Draw_Character},
    {"Sprites/MenuBG", Draw_DebugMenuBackground},
    {"Sprites/Blink0", Draw_Blink0},
    {"Sprites/Blink1", Draw_Blink1},
    {"Sprites/Blink2", Draw_Blink2},
    {"Actors/Corona", Draw_Corona},
    // The sizes desktops look for in the hicolor icon theme.
    {"icons/plim16", Draw_IconOfSize<16>},
    {"icons/plim24", Draw_IconOfSize<24>},
    {"icons/plim32", Draw_IconOfSize<32>},
    {"icons/plim48", Draw_IconOfSize<48>},
    {"icons/plim64", Draw_IconOfSize<64>},
    {"icons/plim128", Draw_IconOfSize<128>},
    {"icons/plim256", Draw_IconOfSize<256>},
};

// The help, and the manual page made from it; its list of images is the table above.
static constexpr const char *s_usages[] = {"OUTDIR [NAME ...]"};

int main(int argc, char **argv)
{
    // The help sections keep a pointer into this vector, so it has to be filled before they are
    // built and must not grow afterwards.
    std::vector<ToolHelpItem> names;
    for (const ImageEntry &entry : kImages)
        names.push_back({entry.pName, ""});
    const ToolHelpSection sections[] = {
        {"Options", nullptr, nullptr, 0},
        {"Images", "Names are data paths without the extension.", names.data(), names.size()},
        TOOLHELP_TEXT("Exit status", "0 when every image is drawn, 1 when one cannot be written, 2 for an unknown "
                                     "name or a wrong command line."),
        TOOLHELP_TEXT("See also", TOOLHELP_TOOLS_GUIDE " qntex turns the pictures into the game's textures."),
    };
    const ToolHelp help = {
        "qnimagegen", "draws the game's default front-end pages, sprites and icon as PNG files", s_usages,
        std::size(s_usages),
        "qnimagegen writes OUTDIR/NAME.png for every NAME given, every image without names. Front-end pages are "
        "drawn in units of the 320x240 screen they are stretched over, sprites in texels; the program's icon "
        "(icons/plimN, N pixels square) is the same drawing at every size.",
        sections, std::size(sections)};
    if (ToolHelp_Handle(help, argc, argv))
        return 0;
    if (argc < 2 || argv[1][0] == '-')
        return ToolHelp_Usage(help);
    std::vector<const ImageEntry *> wanted;
    // All names are looked up before anything is drawn, so one unknown name ends with status 2 and
    // no file written. A name given twice is drawn twice.
    for (int i = 2; i < argc; ++i)
    {
        const ImageEntry *pFound = nullptr;
        for (const ImageEntry &entry : kImages)
            if (std::strcmp(entry.pName, argv[i]) == 0)
                pFound = &entry;
        if (!pFound)
        {
            std::fprintf(stderr, "qnimagegen: no image is called '%s'\n", argv[i]);
            return 2;
        }
        wanted.push_back(pFound);
    }
    if (wanted.empty())
        for (const ImageEntry &entry : kImages)
            wanted.push_back(&entry);

    for (const ImageEntry *pEntry : wanted)
    {
        Canvas canvas;
        std::string path = std::string(argv[1]) + "/" + pEntry->pName + ".png";
        // Nothing is written for an image whose drawing failed. The first failure stops the run,
        // and images finished before it stay on disk.
        if (!pEntry->Draw(&canvas) || !ImageDraw_WritePNG(path, canvas.width, canvas.height, canvas.pixels))
        {
            std::fprintf(stderr, "qnimagegen: cannot make '%s'\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
