/*
 * Draws a time trial over the race's picture, reading everything from a TrialRun that it leaves
 * unchanged. TrialHud_Render leads each frame: first the next gate in the level's own space, then
 * the flat arrow and panel on a 320 by 240 screen, then the texts, which the results replace once
 * the run is finished. That order matters, since the gate needs the race's perspective and the
 * flat parts replace it. The state kept between frames is one font, loaded by TrialHud_Load and
 * released by TrialHud_Unload; without it the game's font stands in.
 */
#include "game/trialhud.h"

#include "game/charactermanager.h"
#include "game/debugmenu.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/player.h"
#include "game/racemanager.h"
#include "game/trialmanager.h"
#include "game/trickmanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// Constants

#define TRIALHUD_FONT_FOLDER "fonts"
#define TRIALHUD_FONT_NAME "hud"
#define TRIALHUD_SPACE_WIDTH (5 << 16)
// Screen units run from the bottom-left corner with y up: the clock at 218 stands near the top,
// the key tips at 12 near the foot.
#define TRIALHUD_SCREEN_WIDTH 320
#define TRIALHUD_SCREEN_HEIGHT 240
#define TRIALHUD_TEXT_LAYER 1
// A higher layer lies under a lower one, so a shadow stays behind its own text and behind that of
// its neighbours.
#define TRIALHUD_SHADOW_LAYER 2
#define TRIALHUD_SPLIT_FRAMES 75          // a split stands this long
#define TRIALHUD_FLASH_FRAMES 45          // a trick's name
#define TRIALHUD_GO_FRAMES 30             // "GO!" after the count
#define TRIALHUD_COUNT_SCALE (5 << 15)    // 2.5 times the picture's font
#define TRIALHUD_POST (qnFIXED_ONE / 8)   // half the thickness of a gate's posts and bar
#define TRIALHUD_BEAM_HEIGHT (40 << 16)   // the beam of light above the next gate
#define TRIALHUD_BEAM_HALF_WIDTH (qnFIXED_ONE / 3)
#define TRIALHUD_ARROW_INSET (14 << 16)   // from the picture's edge to the arrow's tip
#define TRIALHUD_ARROW_HEAD (11 << 16)     // from its tip to the back of its head
#define TRIALHUD_ARROW_HALF_WIDTH (8 << 16)
#define TRIALHUD_ARROW_LENGTH (22 << 16)   // from its tip to the end of its shaft
#define TRIALHUD_ARROW_SHAFT_HALF_WIDTH (3 << 16)
#define TRIALHUD_IN_VIEW 58982            // 0.9: a gate this far out from the middle is still in view
// The race's view (its field of view is 45 degrees across, three quarters of that up and down):
// 1/tan of half of each.
#define TRIALHUD_FOCAL_X 158217           // 2.414
#define TRIALHUD_FOCAL_Y 216080           // 3.297

// Records

enum TrialHudAlign
{
    TrialHudAlign_Left,
    TrialHudAlign_Centre,
    TrialHudAlign_Right
};

struct TrialHud
{
    qnFont *pFont;                        // the picture's font; null: the game's stands in
    int32_t bTried;
};

// Module globals

static TrialHud g_trialHud;

static const qnColour s_white = {255, 255, 255, 255};
static const qnColour s_grey = {170, 176, 190, 255};
static const qnColour s_shadow = {0, 0, 0, 200};
static const qnColour s_ahead = {90, 240, 110, 255};
static const qnColour s_behind = {255, 84, 70, 255};
static const qnColour s_gold = {255, 206, 64, 255};
static const qnColour s_silver = {210, 218, 232, 255};
static const qnColour s_bronze = {214, 132, 74, 255};
static const qnColour s_gate = {80, 220, 255, 255};
static const qnColour s_finish = {255, 206, 64, 255};

// Best first, so medal - 1 is the next better medal; TrialHud_DrawResults counts on that order.
static const char *const s_medalNames[TrialMedal_Max] = {"GOLD", "SILVER", "BRONZE"};

// Internal functions: texts

static qnFont *TrialHud_BigFont(void)
{
    // Looked up at each use and not stored, so texts work before TrialHud_Load, after
    // TrialHud_Unload and when the font did not load.
    return g_trialHud.pFont ? g_trialHud.pFont : Game_GetFont();
}

// Whatever is neither gold nor silver comes out bronze, a negative "no medal" too, so callers test
// for that first.
static qnColour TrialHud_MedalColour(int32_t medal)
{
    return medal == TrialMedal_Gold ? s_gold : medal == TrialMedal_Silver ? s_silver : s_bronze;
}

// A line of text at a height, aligned on x and scaled, with a shadow down and to the right when asked.
static void TrialHud_TextScaled(qnFont *pFont, qnFixed scale, int32_t x, int32_t y, TrialHudAlign align, qnColour colour,
                                bool bShadow, const char *pText)
{
    if (!pFont)
        return;
    qnFixed left = qnFixed_FromInt(x);
    if (align != TrialHudAlign_Left)
    {
        // The font measures at its own size, so the width is scaled before it shifts the text: a
        // digit 10 wide at scale 2.5 takes 25, and centred on 160 it starts at 147.5.
        const qnFixed width = qnFixed_Mul(qnFont_GetTextWidth(pFont, pText), scale);
        left -= align == TrialHudAlign_Centre ? width / 2 : width;
    }
    // The shadow is offset by the scale itself, one unit of the font's own size: 1 for plain text,
    // 2.5 for the count.
    if (bShadow)
        qnFont_PrintTintedScaled(pFont, left + scale, qnFixed_FromInt(y) - scale, TRIALHUD_SHADOW_LAYER, s_shadow, scale,
                                 "%s", pText);
    qnFont_PrintTintedScaled(pFont, left, qnFixed_FromInt(y), TRIALHUD_TEXT_LAYER, colour, scale, "%s", pText);
}

// The attribute has the compiler check the arguments against the format: pFormat is the seventh
// parameter and its values start at the eighth, so a parameter added before them moves both
// numbers.
static void TrialHud_Text(qnFont *pFont, int32_t x, int32_t y, TrialHudAlign align, qnColour colour, bool bShadow,
                          const char *pFormat, ...) __attribute__((format(printf, 7, 8)));
static void TrialHud_Text(qnFont *pFont, int32_t x, int32_t y, TrialHudAlign align, qnColour colour, bool bShadow,
                          const char *pFormat, ...)
{
    char text[128];
    va_list arguments;
    va_start(arguments, pFormat);
    // Text past 127 characters is cut. The result goes on as plain text behind a "%s", so a
    // percent sign in a name is not read as a format again.
    std::vsnprintf(text, sizeof(text), pFormat, arguments);
    va_end(arguments);
    TrialHud_TextScaled(pFont, qnFIXED_ONE, x, y, align, colour, bShadow, text);
}

// The sign is written apart from the number, because a gap under a second has no whole part to
// carry it: -340 gives "-0.34". Hundredths are cut, not rounded, so 1239 gives "+1.23", and zero
// reads "+0.00".
static void TrialHud_FormatDelta(char *pText, size_t size, int32_t milliseconds)
{
    const uint32_t magnitude = (uint32_t)(milliseconds < 0 ? -milliseconds : milliseconds);
    std::snprintf(pText, size, "%c%u.%02u", milliseconds < 0 ? '-' : '+', magnitude / 1000, magnitude % 1000 / 10);
}

// Slot 0 is the player; the other slots are named by the character the race's setup gives them, so
// this must be called while that setup still stands.
static const char *TrialHud_RunnerName(uint32_t slot)
{
    if (slot == 0)
        return "YOU";
    const CharacterInfo *pCharacter = CharacterManager_GetCharacterInfo(RaceManager_GetSetup()->characterIndices[slot]);
    return pCharacter ? CharacterManager_GetName(pCharacter) : "?";
}

// Internal functions: shapes

static void TrialHud_Quad(const qnVector &a, const qnVector &b, const qnVector &c, const qnVector &d, qnColour ab,
                          qnColour cd)
{
    // The corners arrive in order round the edge, but a triangle strip needs them crosswise, hence
    // d before c: the triangles are a b d and b d c. With a and b in one colour and c and d in the
    // other, the shade runs evenly from edge ab to edge cd.
    const qnVector verts[4] = {a, b, d, c};
    const qnColour colours[4] = {ab, ab, cd, cd};
    static const uint16_t indices[4] = {0, 1, 2, 3};
    qnGraphicsDevice_DrawPrimitives(verts, colours, nullptr, indices, 4, qnPrimitiveType_TriangleStrip);
}

// Clamped before it is narrowed to a byte: 300 becomes 255, where the bare cast would give 44.
static qnColour TrialHud_WithAlpha(qnColour colour, int32_t alpha)
{
    colour.a = (uint8_t)(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha);
    return colour;
}

// The gate: two posts, a bar across their tops and a faint curtain between, and a beam of light
// going up from it that shows over the roofs; pulsing, added to the picture's light.
static void TrialHud_DrawGate(const TrialGate &gate, qnColour colour, uint32_t frame)
{
    // The wrap at 360 keeps the product with 12 inside 16.16: it reaches at most 359 * 12 = 4308,
    // and the format ends just under 32768. An unwrapped frame would overflow it from 2731 on.
    const qnFixed pulse = qnMath_Sin(qnFixed_FromInt((int32_t)(frame % 360)) * 12 / 100);
    // The sine swings this by 60 either way, so it stays within 90 to 210 and the parts drawn with
    // a fifth, a third or half of it keep their proportions as it pulses.
    const int32_t glow = 150 + (qnFixed_Mul(pulse, 60 << 16) >> 16);
    // The facing turned a quarter about the upright axis: a gate that faces +z, (0, 0, 1), spans
    // +x, (1, 0, 0). It has the length of the facing, so the gate gets its full width only from a
    // level facing of length one.
    const qnVector across = {gate.facing.z, 0, -gate.facing.x};
    const qnVector up = {0, qnFIXED_ONE, 0};
    const qnVector half = qnVector_Scale(across, gate.width / 2);
    const qnVector left = qnVector_Sub(gate.foot, half), right = qnVector_Add(gate.foot, half);
    const qnVector top = qnVector_Scale(up, gate.height);
    const qnVector postX = qnVector_Scale(across, TRIALHUD_POST), postZ = qnVector_Scale(gate.facing, TRIALHUD_POST);
    const qnColour strong = TrialHud_WithAlpha(colour, glow), faint = TrialHud_WithAlpha(colour, glow / 5);

    // Each post is two flat strips crossing at right angles, one along the gate and one along its
    // facing, so that one of them still shows when the other is seen edge on.
    for (const qnVector &foot : {left, right})
    {
        const qnVector head = qnVector_Add(foot, top);
        TrialHud_Quad(qnVector_Sub(head, postX), qnVector_Add(head, postX), qnVector_Add(foot, postX),
                      qnVector_Sub(foot, postX), strong, strong);
        TrialHud_Quad(qnVector_Sub(head, postZ), qnVector_Add(head, postZ), qnVector_Add(foot, postZ),
                      qnVector_Sub(foot, postZ), strong, strong);
    }
    // The bar is crossed in the same way, one strip upright and one lying flat, so it shows from
    // the level of the gate as well as from above or below.
    const qnVector barUp = qnVector_Scale(up, TRIALHUD_POST);
    const qnVector leftTop = qnVector_Add(left, top), rightTop = qnVector_Add(right, top);
    TrialHud_Quad(qnVector_Add(leftTop, barUp), qnVector_Add(rightTop, barUp), qnVector_Sub(rightTop, barUp),
                  qnVector_Sub(leftTop, barUp), strong, strong);
    TrialHud_Quad(qnVector_Add(leftTop, postZ), qnVector_Add(rightTop, postZ), qnVector_Sub(rightTop, postZ),
                  qnVector_Sub(leftTop, postZ), strong, strong);
    // The curtain grows stronger toward the ground: at a glow of 150 its alpha is 30 along the bar
    // and 50 at the foot.
    TrialHud_Quad(leftTop, rightTop, right, left, faint, TrialHud_WithAlpha(colour, glow / 3));

    // The beam starts where the gate ends and fades from half the glow to nothing at its upper
    // end, so it has no visible edge in the sky. Its two crossed strips keep it visible from any
    // side.
    const qnVector middleTop = qnVector_Add(gate.foot, top);
    const qnVector beamUp = qnVector_Add(middleTop, qnVector_Scale(up, TRIALHUD_BEAM_HEIGHT));
    for (const qnVector &side : {across, gate.facing})
    {
        const qnVector w = qnVector_Scale(side, TRIALHUD_BEAM_HALF_WIDTH);
        TrialHud_Quad(qnVector_Sub(beamUp, w), qnVector_Add(beamUp, w), qnVector_Add(middleTop, w),
                      qnVector_Sub(middleTop, w), TrialHud_WithAlpha(colour, 0), TrialHud_WithAlpha(colour, glow / 2));
    }
}

// Where a point stands in the picture: true with its place on the screen when it lies in view;
// otherwise the direction toward it from the picture's middle (x right, y up).
static bool TrialHud_Project(const qnVector &point, qnFixed *pX, qnFixed *pY)
{
    const qnMatrix &camera = *qnGraphicsDevice_GetCameraMatrix();
    const qnVector d = qnVector_Sub(point, camera.pos);
    const qnFixed cx = qnVector_Dot(d, camera.right), cy = qnVector_Dot(d, camera.up), cz = qnVector_Dot(d, camera.at);
    // The division below needs a depth well above zero: near zero the quotient would leave 16.16,
    // and a negative depth would mirror the point to the wrong side.
    if (cz > qnFIXED_ONE / 2)
    {
        const qnFixed inverse = qnMath_Reciprocal(cz);
        // 1 is the picture's edge on either axis. A point 10 ahead and 3 to the right lands at 0.3
        // * 2.414 = 0.72 and counts as in view; one 4 to the right lands at 0.97, past the 0.9
        // limit, and gets the arrow though it is still just inside the picture.
        const qnFixed nx = qnFixed_Mul(qnFixed_Mul(cx, inverse), TRIALHUD_FOCAL_X);
        const qnFixed ny = qnFixed_Mul(qnFixed_Mul(cy, inverse), TRIALHUD_FOCAL_Y);
        *pX = nx;
        *pY = ny;
        return nx > -TRIALHUD_IN_VIEW && nx < TRIALHUD_IN_VIEW && ny > -TRIALHUD_IN_VIEW && ny < TRIALHUD_IN_VIEW;
    }
    // Behind: toward its side, and down (turn round) when it is nearly straight behind.
    const qnFixed depth = cz < 0 ? -cz : cz;
    *pX = cx;
    *pY = cx > -depth / 3 && cx < depth / 3 ? -depth : cy;
    // Here the pair is a distance in the level and not a share of the picture. That serves the
    // arrow, which uses the direction and drops the length.
    return false;
}

// An arrow at the edge of the picture, pointing from its middle along (x, y).
static void TrialHud_DrawArrow(qnFixed x, qnFixed y, qnColour colour)
{
    // Brought to at most 1 on either axis first, so that squares stay within 16.16.
    const qnFixed ax = x < 0 ? -x : x, ay = y < 0 ? -y : y, largest = ax > ay ? ax : ay;
    // A pair this close to zero gives no direction to point in, and its reciprocal would be very
    // large, so no arrow is drawn.
    if (largest < qnFIXED_ONE / 256)
        return;
    const qnFixed inverse = qnMath_Reciprocal(largest);
    const qnFixed ux = qnFixed_Mul(x, inverse), uy = qnFixed_Mul(y, inverse);
    // Scaled so, the sum of squares lies between 1 and 2. For (300, -400) the pair becomes (0.75,
    // -1), the sum 1.5625 and its inverse root 0.8, which gives the unit direction (0.6, -0.8);
    // 300 squared would not have fitted.
    const qnFixed norm = qnMath_InvSqrt(qnFixed_Mul(ux, ux) + qnFixed_Mul(uy, uy));
    const qnFixed dx = qnFixed_Mul(ux, norm), dy = qnFixed_Mul(uy, norm);
    // Out from the middle until the inset edge is met: the side met first is the one the larger
    // share of the direction leads to, and only that share is divided by (it is at least 0.7).
    const qnFixed halfWidth = qnFixed_FromInt(TRIALHUD_SCREEN_WIDTH / 2) - TRIALHUD_ARROW_INSET;
    const qnFixed halfHeight = qnFixed_FromInt(TRIALHUD_SCREEN_HEIGHT / 2) - TRIALHUD_ARROW_INSET;
    const qnFixed adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    // Compares adx / halfWidth with ady / halfHeight without dividing; the products need 64 bits.
    // With half sizes of 146 and 106, the direction (0.6, -0.8) gives 63.6 against 116.8, so the
    // lower edge is met first: t is 106 / 0.8 = 132.5 and the tip lies at (239.5, 14).
    const bool bSide = (int64_t)adx * halfHeight >= (int64_t)ady * halfWidth;
    const qnFixed t = bSide ? qnFixed_Mul(halfWidth, qnMath_Reciprocal(adx)) : qnFixed_Mul(halfHeight, qnMath_Reciprocal(ady));
    const qnVector tip = {qnFixed_FromInt(TRIALHUD_SCREEN_WIDTH / 2) + qnFixed_Mul(dx, t),
                          qnFixed_FromInt(TRIALHUD_SCREEN_HEIGHT / 2) + qnFixed_Mul(dy, t), 0};
    // A head and a shaft behind it, over a dark copy a little larger so that it reads on any ground.
    const qnVector along = {dx, dy, 0}, across = {-dy, dx, 0};
    // Places a corner relative to the tip: back runs toward the tail, so a negative value lies
    // ahead of the tip, and side runs to the left of the pointing direction.
    auto at = [&](qnFixed back, qnFixed side) {
        return qnVector_Add(qnVector_Sub(tip, qnVector_Scale(along, back)), qnVector_Scale(across, side));
    };
    // The first triangle is the head, the other two the shaft. The shaft starts at head - 1, the
    // smallest fixed-point step inside the head: the two meet without a gap, and a wider overlap
    // would show as a darker band in the half transparent copy.
    static const uint16_t indices[9] = {0, 1, 2, 3, 4, 5, 3, 5, 6};
    for (int pass = 0; pass < 2; ++pass)
    {
        // The dark copy is drawn first and the coloured arrow over it, with a rim of 1.5 left
        // showing: the copy reaches from 1.5 ahead of the tip to 23.5 behind it.
        const qnFixed grow = pass == 0 ? qnFIXED_ONE * 3 / 2 : 0;
        const qnFixed head = TRIALHUD_ARROW_HEAD + grow, half = TRIALHUD_ARROW_HALF_WIDTH + grow;
        const qnFixed shaft = TRIALHUD_ARROW_SHAFT_HALF_WIDTH + grow, length = TRIALHUD_ARROW_LENGTH + grow;
        const qnVector verts[7] = {at(-grow, 0),         at(head, half),       at(head, -half),     at(head - 1, shaft),
                                   at(length, shaft),    at(length, -shaft),   at(head - 1, -shaft)};
        const qnColour shade = pass == 0 ? qnColour{0, 0, 0, 160} : colour;
        const qnColour colours[7] = {shade, shade, shade, shade, shade, shade, shade};
        qnGraphicsDevice_DrawPrimitives(verts, colours, nullptr, indices, 9, qnPrimitiveType_Triangles);
    }
}

// y0 is the lower edge and y1 the upper, since y runs up. The corners go round from the top left,
// as TrialHud_Quad needs them.
static void TrialHud_DrawPanel(int32_t x0, int32_t y0, int32_t x1, int32_t y1, qnColour colour)
{
    const qnVector a = {qnFixed_FromInt(x0), qnFixed_FromInt(y1), 0}, b = {qnFixed_FromInt(x1), qnFixed_FromInt(y1), 0};
    const qnVector c = {qnFixed_FromInt(x1), qnFixed_FromInt(y0), 0}, d = {qnFixed_FromInt(x0), qnFixed_FromInt(y0), 0};
    TrialHud_Quad(a, b, c, d, colour, colour);
}

// Internal functions: the picture's parts

static void TrialHud_DrawTop(const TrialRun *pRun)
{
    const TrialInfo *pTrial = pRun->pTrial;
    qnFont *pSmall = Game_GetFont();
    char text[32];
    TrialHud_FormatTime(text, sizeof(text), pRun->clock);
    TrialHud_Text(TrialHud_BigFont(), 160, 218, TrialHudAlign_Centre, s_white, true, "%s", text);
    const uint32_t next = pRun->runners[0].nextGate;
    // The total leaves gate 0 out and the last gate is announced as the finish: with 6 gates the
    // line runs up to "GATE 4 OF 5", and index 5 reads "FINISH NEXT".
    if (next + 1 >= pTrial->numberOfGates)
        TrialHud_Text(pSmall, 160, 207, TrialHudAlign_Centre, s_finish, true, "FINISH NEXT");
    else
        TrialHud_Text(pSmall, 160, 207, TrialHudAlign_Centre, s_grey, true, "GATE %u OF %u", next, pTrial->numberOfGates - 1);
    if (pRun->bHasBest)
    {
        TrialHud_FormatTime(text, sizeof(text), pRun->record.bestTime);
        TrialHud_Text(pSmall, 316, 220, TrialHudAlign_Right, s_grey, true, "BEST %s", text);
    }
}

// The first key that holds any of the buttons, as the menus name it ("ENTER"); "?" when none does.
static void TrialHud_FirstKey(uint32_t buttons, char *pOut, size_t size)
{
    // The keys come as one text with slashes between them, so ending it at the first slash leaves
    // the first key. The cut is made in the caller's buffer.
    DebugMenu_DescribeKeys(buttons, pOut, size);
    if (char *pSlash = std::strchr(pOut, '/'))
        *pSlash = 0;
    if (!pOut[0])
        std::snprintf(pOut, size, "?");
}

// The keys of each action a trial asks for, at the foot of the picture while the runners are held:
// a new player learns what they do before the clock runs.
static void TrialHud_DrawKeyTips(void)
{
    // The buttons are taken from the runner's tuning and their keys looked up on each draw, so the
    // tips show the keys now bound and not a fixed text.
    const PlayerTuning *pTuning = Player_GetTuning();
    char jump[32], sprint[32], wallRun[32], grab[32];
    DebugMenu_DescribeKeys(pTuning->buttonJump, jump, sizeof(jump));
    DebugMenu_DescribeKeys(pTuning->buttonSprint, sprint, sizeof(sprint));
    DebugMenu_DescribeKeys(pTuning->buttonWallRun, wallRun, sizeof(wallRun));
    DebugMenu_DescribeKeys(pTuning->buttonGrab, grab, sizeof(grab));
    TrialHud_Text(Game_GetFont(), 160, 22, TrialHudAlign_Centre, s_white, true, "%s JUMP, VAULT, CLIMB   %s SPRINT", jump,
                  sprint);
    TrialHud_Text(Game_GetFont(), 160, 12, TrialHudAlign_Centre, s_white, true, "%s WALL RUN   %s GRAB A LEDGE", wallRun,
                  grab);
}

static void TrialHud_DrawCount(const TrialRun *pRun)
{
    if (pRun->phase == TrialPhase_Count)
    {
        // Rounded up, so a number stands for its whole step. Were the count 90 frames in steps of
        // 30, frame 0 would give 119 / 30 = 3, frame 30 gives 89 / 30 = 2 and frame 89 gives 30 /
        // 30 = 1.
        const uint32_t left = (TRIALMANAGER_COUNT_FRAMES - pRun->frame + TRIALMANAGER_COUNT_STEP_FRAMES - 1) / TRIALMANAGER_COUNT_STEP_FRAMES;
        // One character holds the number, so the count must have at most nine steps. A frame at
        // the very end of the count works out as 0 and is shown as 1.
        const char digit[2] = {(char)('0' + (left ? left : 1)), 0};
        TrialHud_TextScaled(TrialHud_BigFont(), TRIALHUD_COUNT_SCALE, 160, 140, TrialHudAlign_Centre,
                            left == 1 ? s_gold : s_white, true, digit);
        TrialHud_Text(TrialHud_BigFont(), 160, 184, TrialHudAlign_Centre, s_white, true, "%s", pRun->pTrial->name);
        // The time to beat: the best run's, or the gold medal's before there is one.
        char target[32];
        TrialHud_FormatTime(target, sizeof(target),
                            pRun->bHasBest ? pRun->record.bestTime : pRun->pTrial->medalTimes[TrialMedal_Gold]);
        TrialHud_Text(Game_GetFont(), 160, 124, TrialHudAlign_Centre, pRun->bHasBest ? s_white : s_gold, true, "%s %s",
                      pRun->bHasBest ? "BEST" : "GOLD", target);
        TrialHud_DrawKeyTips();
    }
    else if (pRun->frame < TRIALMANAGER_COUNT_FRAMES + TRIALHUD_GO_FRAMES)
    {
        // The test relies on the frame number running on from the count into the run; were it set
        // back to zero when the clock starts, this would stand for the whole length of the count
        // as well.
        TrialHud_TextScaled(TrialHud_BigFont(), TRIALHUD_COUNT_SCALE, 160, 140, TrialHudAlign_Centre, s_ahead, true, "GO!");
    }
}

static void TrialHud_DrawSplit(const TrialRun *pRun)
{
    // Gate 0 means that no gate has been passed yet, so there is no split to show. Once the run is
    // finished the results take the picture.
    if (!pRun->lastGate || pRun->frame - pRun->lastGateFrame > TRIALHUD_SPLIT_FRAMES ||
        pRun->phase == TrialPhase_Finished)
        return;
    char text[32];
    const uint32_t time = pRun->splits[pRun->lastGate];
    if (pRun->bHasBest)
    {
        // The run keeps its splits by gate number and the record keeps them one place lower: gate
        // 3 compares splits[3] with the record's splits[2]. Both are made signed first, since an
        // unsigned difference would wrap round whenever this run is the faster.
        const int32_t delta = (int32_t)time - (int32_t)pRun->record.splits[pRun->lastGate - 1];
        TrialHud_FormatDelta(text, sizeof(text), delta);
        // An equal time counts as ahead and is shown in green.
        TrialHud_Text(TrialHud_BigFont(), 160, 160, TrialHudAlign_Centre, delta <= 0 ? s_ahead : s_behind, true, "%s", text);
    }
    else
    {
        TrialHud_FormatTime(text, sizeof(text), time);
        TrialHud_Text(TrialHud_BigFont(), 160, 160, TrialHudAlign_Centre, s_white, true, "%s", text);
    }
    TrialHud_Text(Game_GetFont(), 160, 150, TrialHudAlign_Centre, s_grey, true, "GATE %u", pRun->lastGate);
}

static void TrialHud_DrawTricks(const TrialRun *pRun)
{
    const TrickScore &score = pRun->score;
    // -1 stands for nothing to flash. The remaining values are either the multiplier's mark or a
    // row of the trick table, so the mark is tested before the value is used as an index; a row
    // the table does not have draws nothing.
    if (score.flashTrick != -1 && score.flashAge < TRIALHUD_FLASH_FRAMES)
    {
        if (score.flashTrick == TRICKSCORE_FLASH_MULTIPLIER)
            TrialHud_Text(TrialHud_BigFont(), 160, 190, TrialHudAlign_Centre, s_gate, true, "MULTIPLIER X%u",
                          score.flashPoints);
        else if (const Trick *pTrick = TrickManager_GetTrick((uint32_t)score.flashTrick))
            TrialHud_Text(TrialHud_BigFont(), 160, 190, TrialHudAlign_Centre, s_gold, true, "%s +%u",
                          TrickManager_GetName(pTrick), score.flashPoints);
    }
    // A single trick at multiplier 1 gets no combo line, as the flash above already names it with
    // its points.
    if (score.bComboOpen && (score.comboLength > 1 || score.comboMultiplier > 1))
        TrialHud_Text(Game_GetFont(), 160, 180, TrialHudAlign_Centre, s_white, true, "COMBO %u X%u  %u",
                      score.comboLength, score.comboMultiplier, TrickScore_GetComboValue(&score));
    TrialHud_Text(Game_GetFont(), 316, 208, TrialHudAlign_Right, s_grey, true, "SCORE %u", score.score);
}

// The texts here carry no shadow, because they stand on the dark panel that TrialHud_Render draws
// from (60, 40) to (260, 200); a line moved or added must stay inside it.
static void TrialHud_DrawResults(const TrialRun *pRun)
{
    const TrialInfo *pTrial = pRun->pTrial;
    qnFont *pBig = TrialHud_BigFont(), *pSmall = Game_GetFont();
    char text[32], best[32];
    TrialHud_FormatTime(text, sizeof(text), pRun->runners[0].finishTime);
    TrialHud_Text(pBig, 160, 182, TrialHudAlign_Centre, s_white, false, "%s", pTrial->name);
    TrialHud_Text(pBig, 160, 162, TrialHudAlign_Centre, s_white, false, "%s", text);
    // A best run with an earlier best reads "NEW BEST!", one without reads "FIRST RECORD!". A run
    // that does not record falls through to the stored best, however fast it was.
    if (pRun->bNewBest && pRun->bRecords)
        TrialHud_Text(pSmall, 160, 150, TrialHudAlign_Centre, s_gold, false, pRun->bHasBest ? "NEW BEST!" : "FIRST RECORD!");
    else if (pRun->bHasBest)
    {
        TrialHud_FormatTime(best, sizeof(best), pRun->record.bestTime);
        TrialHud_Text(pSmall, 160, 150, TrialHudAlign_Centre, s_grey, false, "BEST %s", best);
    }
    if (pRun->medal >= 0)
        TrialHud_Text(pBig, 160, 132, TrialHudAlign_Centre, TrialHud_MedalColour(pRun->medal), false, "%s",
                      s_medalNames[pRun->medal]);
    else
    {
        // Without a medal the line names the bronze time, the easiest one still to reach.
        TrialHud_FormatTime(best, sizeof(best), pTrial->medalTimes[TrialMedal_Bronze]);
        TrialHud_Text(pSmall, 160, 136, TrialHudAlign_Centre, s_grey, false, "NO MEDAL: BRONZE IS %s", best);
    }
    // Names the next medal up: a silver run shows the gold time, a bronze run the silver. Gold has
    // none above it, and a run without a medal is kept out too, as its medal - 1 would index
    // before the table.
    if (pRun->medal > TrialMedal_Gold)
    {
        TrialHud_FormatTime(best, sizeof(best), pTrial->medalTimes[pRun->medal - 1]);
        TrialHud_Text(pSmall, 160, 122, TrialHudAlign_Centre, s_grey, false, "%s IS %s", s_medalNames[pRun->medal - 1],
                      best);
    }
    // The cash earned is the score, in gold after the rest of the line.
    char line[64], cash[16] = "";
    std::snprintf(line, sizeof(line), "TRICKS %u   SCORE %u%s", pRun->score.numberOfTricks, pRun->score.score,
                  pRun->bRecords ? "   CASH +" : "");
    if (pRun->bRecords)
        std::snprintf(cash, sizeof(cash), "%u", pRun->score.score);
    const qnFixed width = qnFont_GetTextWidth(pSmall, line);
    // Two prints are needed for two colours, so they are centred together: with widths of 150 and
    // 20 the line starts at 160 - 85 = 75 and the cash follows at 225.
    const qnFixed left = qnFixed_FromInt(160) - (width + qnFont_GetTextWidth(pSmall, cash)) / 2;
    qnFont_PrintTinted(pSmall, left, qnFixed_FromInt(108), TRIALHUD_TEXT_LAYER, s_white, "%s", line);
    qnFont_PrintTinted(pSmall, left + width, qnFixed_FromInt(108), TRIALHUD_TEXT_LAYER, s_gold, "%s", cash);
    // Rows go down by 10, so four finishers stand at 92, 82, 72 and 62, clear of the keys at 50.
    // More players would need closer rows or a taller panel.
    int32_t y = 92;
    for (uint32_t i = 0; i < pRun->numberOfFinishers && i < RACEMANAGER_MAX_PLAYERS; ++i, y -= 10)
    {
        // Finishers are listed by order of arrival and each entry is a slot, which is what the
        // runner's time and name are looked up by; the place shown is i + 1.
        const uint32_t slot = pRun->finishers[i];
        TrialHud_FormatTime(text, sizeof(text), pRun->runners[slot].finishTime);
        const qnColour colour = slot == 0 ? s_gold : s_white;
        TrialHud_Text(pSmall, 96, y, TrialHudAlign_Left, colour, false, "%u", i + 1);
        TrialHud_Text(pSmall, 110, y, TrialHudAlign_Left, colour, false, "%s", TrialHud_RunnerName(slot));
        TrialHud_Text(pSmall, 224, y, TrialHudAlign_Right, colour, false, "%s", text);
    }
    char again[16], quit[16];
    TrialHud_FirstKey(qnButton_1, again, sizeof(again));
    TrialHud_FirstKey(Game_GetConfigButtons("BUTTON_QUIT"), quit, sizeof(quit));
    std::snprintf(line, sizeof(line), "%s AGAIN      %s QUIT", again, quit);
    TrialHud_Text(pSmall, 160, 50, TrialHudAlign_Centre, s_grey, false, "%s", line);
}

// Operations

void TrialHud_Load(void)
{
    if (g_trialHud.bTried)
        return;
    // Set before the attempt, so a font that fails to load is not looked for again on later calls.
    g_trialHud.bTried = 1;
    qnFileManager_PushFilePath(TRIALHUD_FONT_FOLDER);
    g_trialHud.pFont = qnFont_Load(TRIALHUD_FONT_NAME);
    qnFileManager_PopFilePath();
    if (g_trialHud.pFont)
        qnFont_SetSpaceWidth(g_trialHud.pFont, TRIALHUD_SPACE_WIDTH);
}

void TrialHud_Unload(void)
{
    if (g_trialHud.pFont)
        qnFont_Destroy(g_trialHud.pFont);
    // Clearing the record drops the destroyed font's pointer, so texts go back to the game's font,
    // and lets the next TrialHud_Load try again.
    g_trialHud = {};
}

const char *TrialHud_GetMedalName(int32_t medal)
{
    // Takes any number: one outside the table, such as the negative "no medal", gives an empty
    // text and not a read past the names.
    return medal >= 0 && medal < TrialMedal_Max ? s_medalNames[medal] : "";
}

void TrialHud_FormatTime(char *pText, unsigned size, unsigned milliseconds)
{
    qnASSERT(pText && size);
    // 83456 gives "1:23.45". The hundredths are cut, so a time is not shown slower than it was,
    // and 59999 reads "0:59.99". Minutes are not wrapped into hours.
    std::snprintf(pText, size, "%u:%02u.%02u", milliseconds / 60000, milliseconds / 1000 % 60, milliseconds % 1000 / 10);
}

void TrialHud_Render(const TrialRun *pRun)
{
    qnASSERT(pRun && pRun->pTrial);
    const TrialGate *pNext = TrialManager_GetNextGate(0);
    const bool bFinishNext = pRun->runners[0].nextGate + 1 == pRun->pTrial->numberOfGates;
    const qnColour gateColour = bFinishNext ? s_finish : s_gate;

    qnGraphicsDevice_SetTexture(0);
    qnGraphicsDevice_Enable(qnRenderState_Blend);
    // The gate's strips are seen from both sides, and the panel's and arrow's corners follow no
    // set winding, so culling would drop some of them.
    qnGraphicsDevice_Disable(qnRenderState_CullFace);
    if (pNext && pRun->phase != TrialPhase_Finished)
    {
        qnMatrix identity;
        qnMatrix_Identity(&identity);
        // The gate's corners are already world positions, so a modelling matrix left by an earlier
        // draw would move them.
        qnGraphicsDevice_SetModellingMatrix(&identity);
        // Added light does not depend on the order in which the gate's overlapping strips are
        // drawn, so they need no sorting.
        qnGraphicsDevice_SetBlendFunc(qnBlendFactor_SrcAlpha, qnBlendFactor_One);
        TrialHud_DrawGate(*pNext, gateColour, pRun->frame);
    }

    // The flat parts, on the screen that the sprites are drawn on next.
    qnGraphicsDevice_SetScreenProjection(TRIALHUD_SCREEN_WIDTH, TRIALHUD_SCREEN_HEIGHT);
    // The flat parts must lie over whatever the level left in the depth buffer, and the arrow's
    // coloured pass over its dark one.
    qnGraphicsDevice_Disable(qnRenderState_DepthTest);
    // Ordinary blending from here on: the panel and the arrow's copy are black, and black added as
    // light would not darken anything.
    qnGraphicsDevice_SetBlendFunc(qnBlendFactor_SrcAlpha, qnBlendFactor_OneMinusSrcAlpha);
    // Filled by TrialHud_Project, which the condition calls last, so the arrow reads them only
    // after they are set. It aims at half the gate's height, not at its foot.
    qnFixed x, y;
    if (pNext && pRun->phase == TrialPhase_Running &&
        !TrialHud_Project(qnVector_Add(pNext->foot, {0, pNext->height / 2, 0}), &x, &y))
        TrialHud_DrawArrow(x, y, gateColour);
    if (pRun->phase == TrialPhase_Finished)
        TrialHud_DrawPanel(60, 40, 260, 200, {0, 0, 0, 170});
    // Put back before the texts and before the early return below, so both ways out leave these
    // three states alike.
    qnGraphicsDevice_Enable(qnRenderState_DepthTest);
    qnGraphicsDevice_Enable(qnRenderState_CullFace);
    qnGraphicsDevice_Disable(qnRenderState_Blend);

    if (pRun->phase == TrialPhase_Finished)
    {
        TrialHud_DrawResults(pRun);
        return;
    }
    // The count and the split decide for themselves whether they have anything to show, so they
    // are called in every phase before the finish; the tricks wait until the run is going.
    TrialHud_DrawTop(pRun);
    TrialHud_DrawCount(pRun);
    TrialHud_DrawSplit(pRun);
    if (pRun->phase == TrialPhase_Running)
        TrialHud_DrawTricks(pRun);
}
