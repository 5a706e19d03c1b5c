// Drawing a level's preview: the plan in software, the view through the engine.
#include "tools/levelpreview.h"

#include "tools/fontbake.h"
#include "tools/scenewriter.h"

#include "qnengine/qnactormanager.h"
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// Constants

static constexpr int kPlan = LEVELPREVIEW_PLAN_SIZE;
// The plan fills the left side below the header; the view stands to its right after the gap, with
// the legend under it. The picture is only header plus plan high, so the view and the legend's
// rows must fit within the plan's height.
static constexpr int kViewWidth = LEVELPREVIEW_VIEW_WIDTH, kViewHeight = LEVELPREVIEW_VIEW_HEIGHT;
static constexpr int kGap = 12;
static constexpr int kHeader = 34;
static constexpr int kWidth = kPlan + kGap + kViewWidth;
static constexpr int kHeight = kHeader + kPlan;
static constexpr uint32_t kMemoryPoolSize = 10485760;   // the game's pool
static constexpr double kFieldOfView = 0.785;

// Records

namespace
{
// The order of the members matters: the background fill in LevelPreview_Render indexes from r with
// 0, 1 and 2, and the braced colours below list red, green, blue.
struct Rgb
{
    uint8_t r, g, b;
};

// A canvas in memory that the drawing functions below write through Set. It is built as an
// aggregate in LevelPreview_Render, so width, height and pixels must stay first and in this order.
struct Picture
{
    int width, height;
    std::vector<uint8_t> pixels;   // rows top first, three bytes each
    // Lowered to kPlan while the plan is drawn, because the view is already in the picture by then
    // and long labels near the plan's right edge would run into it.
    int clipRight = 1 << 30;       // what is drawn stays left of this

    // Blends c over the pixel; alpha runs from 0 (no change) to 255 (replace). Points outside the
    // picture or the clip are dropped, so callers need not clip their shapes. Example: 236 over 34
    // at alpha 128 gives (34 * 127 + 236 * 128) / 255 = 135.
    void Set(int x, int y, Rgb c, int alpha = 255)
    {
        if (x < 0 || y < 0 || x >= width || y >= height || x >= clipRight)
            return;
        uint8_t *p = pixels.data() + ((size_t)y * width + x) * 3;
        p[0] = (uint8_t)((p[0] * (255 - alpha) + c.r * alpha) / 255);
        p[1] = (uint8_t)((p[1] * (255 - alpha) + c.g * alpha) / 255);
        p[2] = (uint8_t)((p[2] * (255 - alpha) + c.b * alpha) / 255);
    }
};

// World metres to plan pixels: x east to the right, z north up.
struct PlanFrame
{
    // minX and maxZ are the world's north-west corner of the plan, which lands on pixel (left,
    // top); scale is in pixels per metre. With minX = -50 and scale = 8, x = 0 falls 400 pixels
    // right of left.
    double minX, maxZ, scale;
    int left, top;
    double X(double x) const { return left + (x - minX) * scale; }
    // Z is subtracted from maxZ because picture rows grow downwards while north is up, so a box's
    // min.z gives the larger row.
    double Y(double z) const { return top + (maxZ - z) * scale; }
};

// One row of kKinds: the flag that picks a hot spot's kind, and the name and colour under which
// plan and legend show it.
struct Kind
{
    uint32_t flag;
    const char *pName;
    Rgb colour;
};
} // namespace

static constexpr Rgb kPaper = {34, 38, 46};
static constexpr Rgb kInk = {236, 236, 232};
static constexpr Rgb kOutline = {20, 22, 26};
static constexpr Rgb kUnreached = {235, 60, 60};
static constexpr Rgb kRoute = {255, 255, 255};
static constexpr Rgb kRunningRoute = {255, 168, 40};
static constexpr Rgb kTrickMul = {255, 205, 40};
static constexpr Rgb kStart = {60, 230, 90};
static constexpr Rgb kCheckpoint = {255, 120, 200};
// The order carries meaning: DrawHotSpots takes the first row whose flag is set, uses the row's
// index to stagger the labels, and draws jump arrows in the colour of row 0, so edge jump must
// stay first.
static constexpr Kind kKinds[] = {
    {HotSpotFlag_EdgeJump, "edge jump", {90, 150, 255}}, {HotSpotFlag_Grab, "ledge", {255, 150, 40}},
    {HotSpotFlag_Climb, "climb", {250, 240, 80}},      {HotSpotFlag_WallRun, "wall run", {60, 225, 235}},
    {HotSpotFlag_Vault, "vault", {120, 240, 120}},     {HotSpotFlag_Balance, "beam", {240, 110, 240}},
};

// Internal functions: drawing

static void Line(Picture *pPicture, double x0, double y0, double x1, double y1, Rgb c, double width = 1.0)
{
    double length = std::hypot(x1 - x0, y1 - y0);
    // Two samples per pixel of length leave no gaps. At least one step keeps the division below
    // valid when both ends coincide, which then draws a dot.
    int steps = std::max(1, (int)std::ceil(length * 2));
    int r = (int)std::ceil(width / 2);
    for (int i = 0; i <= steps; ++i)
    {
        double x = x0 + (x1 - x0) * i / steps, y = y0 + (y1 - y0) * i / steps;
        for (int dy = -r; dy <= r; ++dy)
        {
            for (int dx = -r; dx <= r; ++dx)
            {
                // The round stamp at each sample. Width 1 gives the limit 0.5, so only the centre
                // pixel; width 2 gives 1.25, a cross of five pixels; width 3 gives 2.5, a full 3 x
                // 3 block. Width 1.5 gives 0.8125 and so looks the same as 1.
                if (dx * dx + dy * dy <= width * width / 4 + 0.25)
                    pPicture->Set((int)std::lround(x) + dx, (int)std::lround(y) + dy, c);
            }
        }
    }
}

static void Disc(Picture *pPicture, double cx, double cy, double radius, Rgb c)
{
    // The bounds are one pixel wider than the radius because the casts cut off fractions; the
    // distance test inside decides what is drawn.
    for (int y = (int)(cy - radius - 1); y <= (int)(cy + radius + 1); ++y)
    {
        for (int x = (int)(cx - radius - 1); x <= (int)(cx + radius + 1); ++x)
        {
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                pPicture->Set(x, y, c);
        }
    }
}

static void Rect(Picture *pPicture, double x0, double y0, double x1, double y1, Rgb c, double width)
{
    // The corners may come in any order, since Line draws either way; callers rely on it, because
    // PlanFrame::Y turns min.z into the lower edge.
    Line(pPicture, x0, y0, x1, y0, c, width);
    Line(pPicture, x1, y0, x1, y1, c, width);
    Line(pPicture, x1, y1, x0, y1, c, width);
    Line(pPicture, x0, y1, x0, y0, c, width);
}

// Text with a dark halo so that it reads over anything; returns its width.
static int Text(Picture *pPicture, int x, int y, const std::string &text, Rgb c, int size = 12, bool bBold = false)
{
    FontBakeText label;
    std::string error;
    // A label that cannot be rendered is left out and counts as 0 wide, so the picture is still
    // made and the legend just closes up.
    if (!FontBake_RenderText(bBold ? FONTBAKE_DEFAULT_BOLD_FONT : FONTBAKE_DEFAULT_FONT, size, text.c_str(), 0, &label,
                             &error))
        return 0;
    // The whole halo goes down before any letter. In a single pass, the halo of each pixel would
    // darken letter pixels already drawn beside it.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int row = 0; row < label.height; ++row)
        {
            for (int column = 0; column < label.width; ++column)
            {
                int coverage = label.coverage[(size_t)row * label.width + column];
                if (!coverage)
                    continue;
                if (pass == 0)
                {
                    // Each covered pixel darkens its 3 x 3 surroundings at three fifths of its
                    // coverage: 255 becomes alpha 153. Neighbouring stamps overlap and add up, so
                    // the halo is darkest close to the strokes.
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            pPicture->Set(x + column + dx, y + row + dy, kOutline, coverage * 3 / 5);
                }
                else
                    pPicture->Set(x + column, y + row, c, coverage);
            }
        }
    }
    return label.width;
}

// Internal functions: the plan

static Rgb HeightColour(double height, double highest)
{
    // The square root spreads out the low heights, where a linear scale would leave them nearly
    // alike: 5 m in a level 20 m high gives t = 0.5 rather than 0.25, hence the colour (153, 154,
    // 147). The divisor is kept at 1 or more, so a flat level does not divide by zero.
    double t = std::clamp(std::sqrt(std::max(0.0, height) / std::max(1.0, highest)), 0.0, 1.0);
    return {(uint8_t)(78 + t * 150), (uint8_t)(84 + t * 140), (uint8_t)(92 + t * 110)};
}

// Depends on the input alone, so that ViewCamera and the plan, which each call it, cover the same
// square of ground.
static PlanFrame FramePlan(const LevelPreviewInput &input)
{
    const LevelDesc &desc = *input.pDesc;
    // What a designer places, not the far edge of the ground: the hot spots, the route, the actors
    // and the named shapes, with some room round them.
    double minX = 1e30, maxX = -1e30, minZ = 1e30, maxZ = -1e30;
    auto grow = [&](double x, double z) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minZ = std::min(minZ, z);
        maxZ = std::max(maxZ, z);
    };
    for (const LevelShape &shape : desc.shapes)
    {
        // Only named shapes count, so a large unnamed ground does not shrink everything else to a
        // few pixels.
        if (shape.name.empty())
            continue;
        if (shape.kind == LevelShape_Prism)
        {
            // A prism is bounded by the circle round it, whatever its number of sides.
            grow(shape.centre.x - shape.radius, shape.centre.z - shape.radius);
            grow(shape.centre.x + shape.radius, shape.centre.z + shape.radius);
        }
        else
        {
            grow(shape.min.x, shape.min.z);
            grow(shape.max.x, shape.max.z);
        }
    }
    for (const LevelHotSpotOut &h : input.pResult->hotSpots)
    {
        LevelVec3 max, min;
        LevelHotSpots_WorldBox(h, &max, &min);
        grow(min.x, min.z);
        grow(max.x, max.z);
    }
    for (const LevelVec3 &knot : desc.routeKnots)
        grow(knot.x, knot.z);
    for (const LevelVec3 &knot : desc.runningKnots)
        grow(knot.x, knot.z);
    for (const LevelCheckpoint &checkpoint : desc.checkpoints)
        grow(checkpoint.at.x, checkpoint.at.z);
    for (const LevelActor &actor : desc.actors)
        grow(actor.position.x, actor.position.z);
    // The origin is always included. It keeps the bounds finite for a description with nothing
    // else to frame, and it is where the start is drawn when no reach is given.
    grow(0, 0);
    // The longer extent sets a square, with 8 m of room at either end, centred on the middle of
    // both axes. With x from -20 to 60 and z from 0 to 40, size is 80 + 16 = 96, minX is 20 - 48 =
    // -28 and maxZ is 20 + 48 = 68.
    double size = std::max(maxX - minX, maxZ - minZ) + 16.0;
    PlanFrame frame;
    frame.scale = kPlan / size;
    frame.minX = (minX + maxX) / 2 - size / 2;
    frame.maxZ = (minZ + maxZ) / 2 + size / 2;
    frame.left = 0;
    frame.top = kHeader;
    return frame;
}

static void DrawGround(Picture *pPicture, const LevelPreviewInput &input, const PlanFrame &frame)
{
    const LevelSpace &space = *input.pSpace;
    double highest = 1;
    for (const LevelSpaceEntry &e : space.entries)
        highest = std::max(highest, (double)e.height);
    for (int py = 0; py < kPlan; ++py)
    {
        for (int px = 0; px < kPlan; ++px)
        {
            // The inverse of PlanFrame::X and Y, taken at the pixel's centre. Here py counts from
            // the top of the plan, so frame.top is added only when the pixel is set.
            double x = frame.minX + (px + 0.5) / frame.scale, z = frame.maxZ - (py + 0.5) / frame.scale;
            int square = LevelSpace_Square(space, x, z);
            // Where the space has no square, the paper colour stays.
            if (square < 0)
                continue;
            uint32_t count;
            const LevelSpaceEntry *pEntries = LevelSpace_Entries(space, square, &count);
            // The highest face looking up is what is seen from above.
            for (uint32_t i = count; i-- > 0;)
            {
                if (!pEntries[i].bUp)
                    continue;
                Rgb c = HeightColour(pEntries[i].height, highest);
                if (!pEntries[i].bWalkable)
                    c = {(uint8_t)(c.r * 0.8), (uint8_t)(c.g * 0.7), (uint8_t)(c.b * 0.55)};
                // The reach data is indexed by an entry's place in the whole space, not within its
                // square, hence the offset by the square's first entry. A negative surface number
                // is never hatched, and nothing is hatched without reach data.
                uint32_t entry = space.first[square] + i;
                bool bUnreached = input.pReach && input.pReach->surface[entry] >= 0 &&
                                  !input.pReach->surfaceReached[input.pReach->surface[entry]];
                // Unreached places are hatched red.
                if (bUnreached && ((px + py) / 4) % 2 == 0)
                    c = {(uint8_t)((c.r + 2 * kUnreached.r) / 3), (uint8_t)(c.g / 2), (uint8_t)(c.b / 2)};
                pPicture->Set(px, py + frame.top, c);
                break;
            }
        }
    }
}

static void DrawShapes(Picture *pPicture, const LevelDesc &desc, const PlanFrame &frame)
{
    // All outlines are drawn before any name, so that no shape's edge crosses the label of
    // another.
    for (const LevelShape &shape : desc.shapes)
    {
        if (!shape.bCollide || shape.kind == LevelShape_Floor)
            continue;
        if (shape.kind == LevelShape_Prism)
        {
            for (int i = 0; i < shape.sides; ++i)
            {
                // Corners sit half a step off north, so a four-sided prism has them at 45, 135,
                // 225 and 315 degrees and its sides run along the axes. Sine goes to x and cosine
                // to z, so angles turn clockwise from north.
                double a0 = 2 * M_PI * (i + 0.5) / shape.sides, a1 = 2 * M_PI * (i + 1.5) / shape.sides;
                Line(pPicture, frame.X(shape.centre.x + shape.radius * std::sin(a0)), frame.Y(shape.centre.z + shape.radius * std::cos(a0)),
                     frame.X(shape.centre.x + shape.radius * std::sin(a1)), frame.Y(shape.centre.z + shape.radius * std::cos(a1)),
                     kOutline, 1.5);
            }
        }
        else
            Rect(pPicture, frame.X(shape.min.x), frame.Y(shape.min.z), frame.X(shape.max.x), frame.Y(shape.max.z), kOutline, 1.5);
    }
    for (const LevelShape &shape : desc.shapes)
    {
        // Beams get no label here, as they have hot spots of their own, which DrawHotSpots names.
        if (shape.name.empty() || shape.kind == LevelShape_Beam)
            continue;
        double cx = shape.kind == LevelShape_Prism ? shape.centre.x : (shape.min.x + shape.max.x) / 2;
        double cz = shape.kind == LevelShape_Prism ? shape.centre.z : (shape.min.z + shape.max.z) / 2;
        // A prism's centre.y is its foot, so its height is added; the other kinds store their top
        // directly.
        double top = shape.kind == LevelShape_Prism ? shape.centre.y + shape.height : shape.max.y;
        char height[32];
        // Rounded to tenths first, and %g drops trailing zeros: 2.46 prints as 2.5m and 3.04 as
        // 3m.
        std::snprintf(height, sizeof(height), " %gm", std::round(top * 10) / 10);
        Text(pPicture, (int)frame.X(cx) - 20, (int)frame.Y(cz) - 7, shape.name + height, kInk, 11);
    }
}

static void DrawHotSpots(Picture *pPicture, const LevelPreviewInput &input, const PlanFrame &frame)
{
    const std::vector<LevelHotSpotOut> &hotSpots = input.pResult->hotSpots;
    // World boxes by hot spot index, worked out once because the arrows below look up both ends of
    // each jump.
    std::vector<LevelVec3> maxes(hotSpots.size()), mins(hotSpots.size());
    for (size_t h = 0; h < hotSpots.size(); ++h)
        LevelHotSpots_WorldBox(hotSpots[h], &maxes[h], &mins[h]);
    // Edge jumps first, as arrows to their targets, under everything else.
    for (size_t h = 0; h < hotSpots.size(); ++h)
    {
        if (!(hotSpots[h].flags & HotSpotFlag_EdgeJump))
            continue;
        for (size_t g = 0; g < hotSpots.size(); ++g)
        {
            // Targets are found by name. A jump with two targets gets an arrow to each, and an
            // unused target matches nothing because hot spot names are never empty.
            if (hotSpots[g].name != hotSpots[h].target1 && hotSpots[g].name != hotSpots[h].target2)
                continue;
            double x0 = frame.X((maxes[h].x + mins[h].x) / 2), y0 = frame.Y((maxes[h].z + mins[h].z) / 2);
            double x1 = frame.X((maxes[g].x + mins[g].x) / 2), y1 = frame.Y((maxes[g].z + mins[g].z) / 2);
            Line(pPicture, x0, y0, x1, y1, kKinds[0].colour, 2);
            // The angle is taken in picture space, after z has been flipped, so the two 9-pixel
            // strokes of the head, half a radian to either side, fold back along the drawn line.
            double a = std::atan2(y1 - y0, x1 - x0);
            for (double side : {-0.5, 0.5})
                Line(pPicture, x1, y1, x1 - 9 * std::cos(a + side), y1 - 9 * std::sin(a + side), kKinds[0].colour, 2);
        }
    }
    for (size_t h = 0; h < hotSpots.size(); ++h)
    {
        const Kind *pKind = nullptr;
        int kindIndex = 0;
        for (const Kind &kind : kKinds)
        {
            // A hot spot with several flags takes the first matching row of kKinds; one with none
            // of them stays grey.
            if (!pKind && (hotSpots[h].flags & kind.flag))
            {
                pKind = &kind;
                kindIndex = (int)(&kind - kKinds);
            }
        }
        // The reach results run parallel to the hot spots, index for index. Without them
        // everything counts as reached.
        bool bReached = !input.pReach || input.pReach->hotSpots[h].bReached;
        Rgb c = pKind ? pKind->colour : Rgb{170, 170, 170};
        double x0 = frame.X(mins[h].x), y0 = frame.Y(mins[h].z), x1 = frame.X(maxes[h].x), y1 = frame.Y(maxes[h].z);
        Rect(pPicture, x0, y0, x1, y1, c, 3);
        // A box without flags, such as the landing box of an edge jump, is outlined but not named,
        // which keeps the plan readable.
        if (!hotSpots[h].flags)
            continue;
        Rgb label = bReached ? c : kUnreached;
        // Each kind a line of its own, so that a ledge and a wall run on one face both show.
        int y = (int)std::min(y0, y1) - 2 + (kindIndex - 2) * 11;
        // Labels step 11 pixels per kind from the box's top edge: an edge jump (0) starts 24 above
        // it, a climb (2) 2 above, a wall run (3) 9 below. The returned width places the "x" just
        // after the name.
        int width = Text(pPicture, (int)std::max(x0, x1) + 4, y, hotSpots[h].name, label, 12, true);
        if (!bReached)
            Text(pPicture, (int)std::max(x0, x1) + 6 + width, y, "x", kUnreached, 12, true);
    }
}

// A route's legs and its knots, numbered from 1.
static void DrawKnots(Picture *pPicture, const PlanFrame &frame, const std::vector<LevelVec3> &knots, Rgb colour)
{
    // Written as k + 1 < size because size() - 1 would wrap round for an empty list. Legs come
    // first so that the discs and numbers lie on top; a single knot gives a disc and no leg.
    for (size_t k = 0; k + 1 < knots.size(); ++k)
        Line(pPicture, frame.X(knots[k].x), frame.Y(knots[k].z), frame.X(knots[k + 1].x), frame.Y(knots[k + 1].z), colour,
             1.5);
    for (size_t k = 0; k < knots.size(); ++k)
    {
        double x = frame.X(knots[k].x), y = frame.Y(knots[k].z);
        Disc(pPicture, x, y, 3.5, colour);
        Text(pPicture, (int)x + 4, (int)y + 2, std::to_string(k + 1), colour, 10);
    }
}

static void DrawRouteAndActors(Picture *pPicture, const LevelPreviewInput &input, const PlanFrame &frame)
{
    const LevelDesc &desc = *input.pDesc;
    DrawKnots(pPicture, frame, desc.routeKnots, kRoute);
    DrawKnots(pPicture, frame, desc.runningKnots, kRunningRoute);
    for (const LevelActor &actor : desc.actors)
    {
        double x = frame.X(actor.position.x), y = frame.Y(actor.position.z);
        if (actor.className == GAME_ACTORCLASS_TRICKMUL)
        {
            // Seven nested outlines fill a diamond: each has half-width r and half-height 6 - r,
            // so its corners lie on the diamond's edge, from a flat line at r = 6 to an upright
            // one at r = 0.
            for (int r = 6; r >= 0; --r)
                Rect(pPicture, x - r, y - (6 - r), x + r, y + (6 - r), kTrickMul, 1);
        }
        else
        {
            Disc(pPicture, x, y, 4, {200, 200, 255});
            Text(pPicture, (int)x + 6, (int)y - 6, actor.name, {200, 200, 255}, 11);
        }
    }
    // Checkpoints: each gate across its way through, with an arrow through it and its name; the
    // first gate of each trial says so.
    for (size_t c = 0; c < desc.checkpoints.size(); ++c)
    {
        const LevelCheckpoint &checkpoint = desc.checkpoints[c];
        // Facing is in degrees clockwise from north. (fx, fz) points through the gate and (rx, rz)
        // to its right: facing 0 gives (0, 1) and (1, 0), a gate lying east to west; facing 90
        // gives (1, 0) and (0, -1).
        double a = checkpoint.facing * M_PI / 180, half = checkpoint.width / 2;
        double fx = std::sin(a), fz = std::cos(a), rx = std::cos(a), rz = -std::sin(a);
        // A checkpoint beyond the end of the reach list is drawn in the normal colour, as when
        // there is no reach at all.
        Rgb colour = input.pReach && c < input.pReach->checkpointReached.size() && !input.pReach->checkpointReached[c]
                         ? kUnreached
                         : kCheckpoint;
        Line(pPicture, frame.X(checkpoint.at.x - rx * half), frame.Y(checkpoint.at.z - rz * half),
             frame.X(checkpoint.at.x + rx * half), frame.Y(checkpoint.at.z + rz * half), colour, 4);
        double tipX = frame.X(checkpoint.at.x + fx * 2), tipY = frame.Y(checkpoint.at.z + fz * 2);
        Line(pPicture, frame.X(checkpoint.at.x), frame.Y(checkpoint.at.z), tipX, tipY, colour, 2);
        std::string label = checkpoint.name;
        for (const LevelTrial &trial : desc.trials)
        {
            // The empty test must come first, since front() on an empty list is undefined. A gate
            // that opens several trials collects a note for each.
            if (!trial.checkpoints.empty() && trial.checkpoints.front() == checkpoint.name)
                label += " (start of " + trial.name + ")";
        }
        Text(pPicture, (int)frame.X(checkpoint.at.x + rx * half) + 4, (int)frame.Y(checkpoint.at.z + rz * half) - 6, label,
             colour, 12, true);
    }
    // The start: an arrow along +z.
    LevelVec3 start = input.pReach ? input.pReach->start : LevelVec3{0, 0, 0};
    double x = frame.X(start.x), y = frame.Y(start.z);
    // Fourteen rows, each 0.6 pixels wider to either side than the one above, make a solid
    // triangle from its tip 6 pixels above the start to its base 7 below. Being drawn last, it
    // covers whatever lies there.
    for (int i = 0; i < 14; ++i)
        Line(pPicture, x - i * 0.6, y + i - 6, x + i * 0.6, y + i - 6, kStart, 1);
    Text(pPicture, (int)x + 10, (int)y - 4, "START", kStart, 12, true);
}

static void DrawLegend(Picture *pPicture, const LevelPreviewInput &input, int x, int y)
{
    // cx is the running left edge: every entry moves it past its sign, the measured width of its
    // text and a gap of 18, so entries can be renamed or added without new positions.
    int cx = x;
    for (const Kind &kind : kKinds)
    {
        Rect(pPicture, cx, y + 3, cx + 14, y + 13, kind.colour, 3);
        cx += 20 + Text(pPicture, cx + 20, y, kind.pName, kInk, 13) + 18;
    }
    for (int r = 6; r >= 0; --r)
        Rect(pPicture, cx + 7 - r, y + 8 - (6 - r), cx + 7 + r, y + 8 + (6 - r), kTrickMul, 1);
    cx += 20 + Text(pPicture, cx + 20, y, "trick multiplier", kInk, 13) + 18;
    Line(pPicture, cx, y + 8, cx + 16, y + 8, kRoute, 1.5);
    Disc(pPicture, cx + 16, y + 8, 3.5, kRoute);
    cx += 24 + Text(pPicture, cx + 24, y, "route and its knots", kInk, 13) + 18;
    Line(pPicture, cx, y + 8, cx + 16, y + 8, kRunningRoute, 1.5);
    Disc(pPicture, cx + 16, y + 8, 3.5, kRunningRoute);
    cx += 24 + Text(pPicture, cx + 24, y, "running route", kInk, 13) + 18;
    Line(pPicture, cx, y + 8, cx + 16, y + 8, kCheckpoint, 4);
    cx += 22 + Text(pPicture, cx + 22, y, "checkpoint", kInk, 13) + 18;
    y += 24;
    cx = x;
    // Upright stripes of four pixels stand in for the plan's diagonal hatching.
    for (int i = 0; i < 16; ++i)
        Line(pPicture, cx + i, y + 3, cx + i, y + 13, ((i / 4) % 2) ? Rgb{120, 80, 80} : kUnreached, 1);
    cx += 22 + Text(pPicture, cx + 22, y, "red hatching and names marked x: cannot be reached on foot from the start", kInk, 13) + 18;
    if (!input.pReach)
        Text(pPicture, cx, y, "(no tuning: reach not worked out)", kInk, 13);
    y += 24;
    Text(pPicture, x, y, "ground shaded by height, lighter higher; brown: too steep to stand on (slides)", kInk, 13);
}

// Internal functions: the view through the engine

static int32_t AcceptActor(qnActor *, const void *)
{
    return 1;
}

static int32_t RefuseActor(qnActor *, const void *)
{
    return 0;
}

// To 16.16 fixed point, rounded to nearest: 0.785 becomes 51446. Values must stay within about
// 32768 either way to fit 32 bits.
static qnFixed Fixed(double value)
{
    return (qnFixed)std::lround(value * 65536.0);
}

// From the south-west, high up, looking at the middle of the level, far enough back to hold it.
static qnMatrix ViewCamera(const LevelPreviewInput &input, double *pFar)
{
    // The same square as the plan's, its size recovered from the scale: size = kPlan / scale.
    const LevelSpace &space = *input.pSpace;
    PlanFrame frame = FramePlan(input);
    double size = kPlan / frame.scale;
    double cx = frame.minX + size / 2, cz = frame.maxZ - size / 2;
    double highest = 0;
    for (const LevelSpaceEntry &e : space.entries)
        highest = std::max(highest, (double)e.height);
    // Looking 35 degrees east of north and 38 degrees down, so the viewing direction comes to
    // about (0.45, -0.62, 0.65).
    double yaw = 35 * M_PI / 180, pitch = 38 * M_PI / 180;
    // Tall levels push the camera farther back. A square of 96 m with a highest face of 20 m gives
    // 91.2 + 20 = 111.2, and a far plane at 111.2 + 144 = 255.2.
    double distance = size * 0.95 + highest;
    double at[3] = {std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
    double right[3] = {std::cos(yaw), 0, -std::sin(yaw)};
    // The cross product of at and right. Both are unit vectors at right angles, so up needs no
    // scaling.
    double up[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                    at[0] * right[1] - at[1] * right[0]};
    double target[3] = {cx, highest * 0.15, cz};
    *pFar = distance + size * 1.5;
    // The rows are right, up, forward and position; the position is the target moved back along
    // the viewing direction by distance.
    return {{Fixed(right[0]), Fixed(right[1]), Fixed(right[2])},
            {Fixed(up[0]), Fixed(up[1]), Fixed(up[2])},
            {Fixed(at[0]), Fixed(at[1]), Fixed(at[2])},
            {Fixed(target[0] - at[0] * distance), Fixed(target[1] - at[1] * distance), Fixed(target[2] - at[2] * distance)}};
}

static bool DrawView(const LevelPreviewInput &input, const std::string &dataFolder, std::vector<qnColour> *pPixels,
                     std::string *pError)
{
    const LevelDesc &desc = *input.pDesc;
    // The player and the hot spots get the callback that returns 0; hot spots are instead drawn as
    // boxes from the build result further down. The table is static so that its entries outlive
    // this call, and it is registered before the scene is read.
    static const qnActorClass s_classes[GameActorClass_Max] = {
        {GAME_ACTORCLASS_PLAYER, sizeof(qnActor), RefuseActor},
        {GAME_ACTORCLASS_HOTSPOT, 0, RefuseActor},
        {GAME_ACTORCLASS_TRICKMUL, sizeof(qnActor), AcceptActor},
        {GAME_ACTORCLASS_HELICOPTER, sizeof(qnActor), AcceptActor},
        {GAME_ACTORCLASS_AEROPLANE, sizeof(qnActor), AcceptActor},
        {GAME_ACTORCLASS_SPINNER, sizeof(qnActor), AcceptActor},
    };
    for (const qnActorClass &actorClass : s_classes)
        qnActorManager_RegisterActorClass(&actorClass);
    std::filesystem::path data = dataFolder;
    // The engine's path is split in two: for a data folder /tmp/x/data the base folder is /tmp/x/
    // and the data path is data.
    qnPlatform_SetBaseFolder((data.parent_path().string() + "/").c_str());
    qnFileManager_SetDataPath(data.filename().string().c_str());
    // Scene names use backslashes: levels\a.scn gives the folder levels and the name a.scn. A name
    // without one is used whole. Both path stacks pushed here are popped at the end, whether or
    // not the scene was read.
    size_t slash = desc.scene.rfind('\\');
    std::string folder = slash == std::string::npos ? "" : desc.scene.substr(0, slash);
    std::string name = slash == std::string::npos ? desc.scene : desc.scene.substr(slash + 1);
    qnFileManager_PushFilePath(folder.c_str());
    qnTextureManager_PushTextureFilePath(folder.c_str());
    qnFileStream *pStream = qnFileManager_Open(name.c_str(), "rb");
    // The chunk has to be found before the tree is read from the stream. A file that does not open
    // or has no world chunk ends as a null pWorld, the one failure reported below.
    qnEntity *pWorld = pStream && qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_World)
                           ? qnSceneFileManager_ReadEntityTree(pStream, true)
                           : nullptr;
    if (pStream)
        pStream->Close(pStream);
    bool bDrawn = pWorld != nullptr;
    if (!bDrawn)
        *pError = "the engine does not read the built scene";
    else
    {
        double farPlane;
        qnMatrix camera = ViewCamera(input, &farPlane);
        qnGraphicsDevice_BeginScene();
        // ViewCamera has already filled farPlane. The cap at 30000 keeps it inside what Fixed can
        // hold.
        qnGraphicsDevice_SetPerspectiveProjection(Fixed(kFieldOfView), Fixed(0.5), Fixed(std::min(farPlane, 30000.0)));
        qnGraphicsDevice_SetCameraMatrix(&camera);
        qnMeshManager_SetLodDistance(0x7FFFFFFF);
        qnEntity_RenderTree(pWorld);
        qnAlphaSortManager_Render();
        // The hot spots as the race draws them, red wire boxes; trick multipliers in gold.
        for (const LevelHotSpotOut &h : input.pResult->hotSpots)
        {
            LevelVec3 max, min;
            LevelHotSpots_WorldBox(h, &max, &min);
            // The engine's box order is the maximum corner first, then the minimum.
            qnFixed box[6] = {Fixed(max.x), Fixed(max.y), Fixed(max.z), Fixed(min.x), Fixed(min.y), Fixed(min.z)};
            qnGraphicsDevice_DrawBox(box, &kSceneWriterIdentity, {255, 0, 0, 0});
        }
        for (const LevelActor &actor : desc.actors)
        {
            if (actor.className != GAME_ACTORCLASS_TRICKMUL)
                continue;
            const LevelVec3 &p = actor.position;
            // A trick multiplier has only a position here, so a cube 0.8 m across stands for it.
            qnFixed box[6] = {Fixed(p.x + 0.4), Fixed(p.y + 0.4), Fixed(p.z + 0.4), Fixed(p.x - 0.4), Fixed(p.y - 0.4), Fixed(p.z - 0.4)};
            qnGraphicsDevice_DrawBox(box, &kSceneWriterIdentity, {255, 205, 40, 0});
        }
        // Sized before the read, which writes straight into the buffer. The rows arrive bottom
        // first; LevelPreview_Render turns them over.
        pPixels->resize((size_t)kViewWidth * kViewHeight);
        qnGraphicsDevice_ReadPixels(0, 0, kViewWidth, kViewHeight, pPixels->data());
        qnGraphicsDevice_EndScene();
        qnEntity_Destroy(pWorld);
    }
    qnTextureManager_PopTextureFilePath();
    qnFileManager_PopFilePath();
    return bDrawn;
}

static void WritePng(void *pContext, void *pData, int size)
{
    // The context is the output vector handed to stbi_write_png_to_func. Data is appended, so the
    // vector must be empty before encoding starts.
    std::vector<uint8_t> *pPng = (std::vector<uint8_t> *)pContext;
    pPng->insert(pPng->end(), (uint8_t *)pData, (uint8_t *)pData + size);
}

// Operations

bool LevelPreview_Render(const LevelPreviewInput &input, std::vector<uint8_t> *pPng, std::string *pError)
{
    const LevelDesc &desc = *input.pDesc;
    Picture picture{kWidth, kHeight, std::vector<uint8_t>((size_t)kWidth * kHeight * 3)};
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = (&kPaper.r)[i % 3];

    // The view, through the engine, from the built files written where it can read them.
    char scratch[] = "/tmp/qnlevel-preview-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so scratch has to be a writable array, and it
    // holds the real path only after this call.
    if (!mkdtemp(scratch))
    {
        *pError = "no scratch folder for the engine's files";
        return false;
    }
    std::string dataFolder = std::string(scratch) + "/data";
    std::string error;
    bool bDrawn = false;
    std::vector<qnColour> view;
    if (!LevelBuilder_WriteFolder(dataFolder.c_str(), *input.pResult, &error))
        *pError = "cannot lay out the built files: " + error;
    else
    {
        // SDL reads the variable when video starts, so it is set before qnPlatform_InitVideo. The
        // final 0 leaves a driver already set in the environment in force.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        qnPlatformWindow *pWindow =
            qnPlatform_InitVideo(true) ? qnPlatform_CreateWindow("qnlevel", kViewWidth, kViewHeight) : nullptr;
        if (!pWindow)
            *pError = "no OpenGL context for the preview";
        else
        {
            qnEngine_SetPacing(false);
            if (!qnEngine_Init(pWindow, 16, kViewWidth, kViewHeight, kMemoryPoolSize))
                *pError = "the engine does not start";
            else
            {
                qnGraphicsDevice_SetClearColour({150, 176, 205, 255});
                bDrawn = DrawView(input, dataFolder, &view, pError);
            }
            // Taken down in reverse order: engine, window, then video. The base folder is reset
            // because it points into the scratch folder, which is removed next.
            qnEngine_Shutdown();
            qnPlatform_SetBaseFolder(nullptr);
            qnPlatform_DestroyWindow(pWindow);
        }
        qnPlatform_ShutdownVideo();
    }
    std::error_code removeError;
    // Reached on success and failure alike, once the pixels have been copied into view. The
    // error_code form does not throw, and a folder that cannot be removed does not fail the
    // preview.
    std::filesystem::remove_all(scratch, removeError);
    // pError was filled at whichever step failed.
    if (!bDrawn)
        return false;
    int viewLeft = kPlan + kGap;
    for (int y = 0; y < kViewHeight; ++y)
    {
        // OpenGL's rows start at the bottom and the picture's at the top, so row 0 takes the last
        // row read.
        const qnColour *pRow = view.data() + (size_t)(kViewHeight - 1 - y) * kViewWidth;
        for (int x = 0; x < kViewWidth; ++x)
            picture.Set(viewLeft + x, kHeader + y, {pRow[x].r, pRow[x].g, pRow[x].b});
    }

    // The plan.
    PlanFrame frame = FramePlan(input);
    // From here the plan may not draw past its right edge. The layers then go from ground to
    // shapes, hot spots and routes, each over the one before.
    picture.clipRight = kPlan;
    DrawGround(&picture, input, frame);
    DrawShapes(&picture, desc, frame);
    DrawHotSpots(&picture, input, frame);
    DrawRouteAndActors(&picture, input, frame);
    // A scale bar of 10 metres.
    Line(&picture, 14, kHeader + kPlan - 16, 14 + 10 * frame.scale, kHeader + kPlan - 16, kInk, 2);
    Text(&picture, 18 + (int)(10 * frame.scale), kHeader + kPlan - 24, "10 m   north is up", kInk, 12);
    // The clip is lifted again before the title and the legend, which reach across or lie wholly
    // in the right-hand part.
    picture.clipRight = kWidth;

    // Title and legend.
    size_t reached = 0;
    if (input.pReach)
    {
        for (const LevelReachHotSpot &h : input.pReach->hotSpots)
            reached += h.bReached;
    }
    char title[512];
    // A title too long for the buffer is cut short by snprintf. The count of reached hot spots
    // appears only when there is reach data to count.
    std::snprintf(title, sizeof(title), "%s  (%s)   %u hot spots%s, %zu trick multipliers, %zu route knots, %zu checkpoints, %zu trial%s",
                  desc.worldName.c_str(), std::filesystem::path(desc.fileName).filename().string().c_str(),
                  input.pResult->stats.hotSpots,
                  input.pReach ? (", " + std::to_string(reached) + " reached on foot").c_str() : "",
                  (size_t)std::count_if(desc.actors.begin(), desc.actors.end(),
                                        [](const LevelActor &a) { return a.className == GAME_ACTORCLASS_TRICKMUL; }),
                  desc.routeKnots.size(), desc.checkpoints.size(), desc.trials.size(), desc.trials.size() == 1 ? "" : "s");
    Text(&picture, 10, 7, title, kInk, 17, true);
    Text(&picture, viewLeft + 8, kHeader + 6, "the level through the engine, from the south-west; hot spots as red boxes",
         kInk, 13);
    DrawLegend(&picture, input, viewLeft + 8, kHeader + kViewHeight + 16);

    // WritePng appends, so anything the caller left in the vector would end up in front of the
    // PNG.
    pPng->clear();
    if (!stbi_write_png_to_func(WritePng, pPng, kWidth, kHeight, 3, picture.pixels.data(), kWidth * 3))
    {
        *pError = "the picture cannot be encoded as PNG";
        return false;
    }
    return true;
}
