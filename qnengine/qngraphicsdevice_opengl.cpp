/*
 * The engine's fixed-point vertices, matrices and colours are turned here into immediate-mode
 * OpenGL calls, with the state held in one global device. Init must come first, because it clears
 * the device and creates the context the other calls draw through. Each frame then runs from
 * BeginScene, which decides where the picture lies in the window and clears it, through the state
 * and draw calls, to EndScene, which stretches the picture if needed, swaps the buffers and hands
 * the frame's counts to the getters. The projection and camera setters also feed the frustum that
 * GetViewFrustum returns, and the camera's inverse goes into each modelling matrix.
 */
#include "qnengine/qngraphicsdevice_opengl.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnplatform.h"

#include <GL/gl.h>

#include <cmath>
#include <cstring>

// Constants

#define FIXED_TO_FLOAT(value) ((float)(value) * (1.0f / 65536.0f))
// The cast cuts off whatever lies below 1/65536 instead of rounding: 0.5 becomes 32768, while
// 0.00001 becomes 0.
#define FLOAT_TO_FIXED(value) ((qnFixed)((value) * 65536.0f))

// The device's names are handed to OpenGL unchanged.
static_assert(qnPrimitiveType_Points == GL_POINTS && qnPrimitiveType_Lines == GL_LINES &&
              qnPrimitiveType_LineLoop == GL_LINE_LOOP && qnPrimitiveType_LineStrip == GL_LINE_STRIP &&
              qnPrimitiveType_Triangles == GL_TRIANGLES && qnPrimitiveType_TriangleStrip == GL_TRIANGLE_STRIP &&
              qnPrimitiveType_TriangleFan == GL_TRIANGLE_FAN);
static_assert(qnRenderState_CullFace == GL_CULL_FACE && qnRenderState_Fog == GL_FOG &&
              qnRenderState_DepthTest == GL_DEPTH_TEST && qnRenderState_AlphaTest == GL_ALPHA_TEST &&
              qnRenderState_Blend == GL_BLEND);
static_assert(qnCompareFunc_Never == GL_NEVER && qnCompareFunc_Less == GL_LESS && qnCompareFunc_Equal == GL_EQUAL &&
              qnCompareFunc_LessEqual == GL_LEQUAL && qnCompareFunc_Greater == GL_GREATER &&
              qnCompareFunc_NotEqual == GL_NOTEQUAL && qnCompareFunc_GreaterEqual == GL_GEQUAL &&
              qnCompareFunc_Always == GL_ALWAYS);
static_assert(qnBlendFactor_Zero == GL_ZERO && qnBlendFactor_One == GL_ONE &&
              qnBlendFactor_SrcColour == GL_SRC_COLOR && qnBlendFactor_OneMinusSrcColour == GL_ONE_MINUS_SRC_COLOR &&
              qnBlendFactor_SrcAlpha == GL_SRC_ALPHA && qnBlendFactor_OneMinusSrcAlpha == GL_ONE_MINUS_SRC_ALPHA &&
              qnBlendFactor_DstAlpha == GL_DST_ALPHA && qnBlendFactor_OneMinusDstAlpha == GL_ONE_MINUS_DST_ALPHA &&
              qnBlendFactor_DstColour == GL_DST_COLOR && qnBlendFactor_OneMinusDstColour == GL_ONE_MINUS_DST_COLOR &&
              qnBlendFactor_SrcAlphaSaturate == GL_SRC_ALPHA_SATURATE);
static_assert(sizeof(qnColour) == 4, "a pixel read back as RGBA bytes is one qnColour");

#ifndef GL_SAMPLES_PASSED
// A gl.h that stops at an early OpenGL version lacks these names, so they are supplied when
// absent.
#define GL_SAMPLES_PASSED 0x8914
#endif
#ifndef GL_QUERY_RESULT
#define GL_QUERY_RESULT 0x8866
#endif
#define QN_GL_FRAGMENT_SHADER_INVOCATIONS 0x82F4

typedef void (*qnGenQueries)(GLsizei n, GLuint *pIds);
typedef void (*qnDeleteQueries)(GLsizei n, const GLuint *pIds);
typedef void (*qnBeginQuery)(GLenum target, GLuint id);
typedef void (*qnEndQuery)(GLenum target);
typedef void (*qnGetQueryObjectuiv)(GLuint id, GLenum name, GLuint *pValue);

// The query entry points, looked up when fragment counting is first asked for.
struct qnGraphicsDeviceQueries
{
    // The five pointers are filled together by qnGraphicsDevice_LookUpFragmentQueries. Test the
    // counter's bAvailable before calling through them, since it is set once all five are known to
    // be non-null.
    qnGenQueries glGenQueries;
    qnDeleteQueries glDeleteQueries;
    qnBeginQuery glBeginQuery;
    qnEndQuery glEndQuery;
    qnGetQueryObjectuiv glGetQueryObjectuiv;
};

// The order is shared with the counter's queries array and with EndFragmentCount, which takes
// entry 0 as the shaded count and entry 1 as the passed count. Reordering one without the others
// swaps the figures.
static const GLenum s_fragmentQueryTargets[2] = {QN_GL_FRAGMENT_SHADER_INVOCATIONS, GL_SAMPLES_PASSED};

// Module globals

static qnGraphicsDeviceQueries g_queries;

// Init zeroes this whole record, so nothing set in it beforehand survives a start.
qnGraphicsDevice g_graphicsDevice;

// Internal functions

static void qnGraphicsDevice_ColourToFloats(qnColour colour, float *pOut)
{
    // Dividing by 255 rather than 256 makes a full byte exactly 1.0, and 0 stays 0.0.
    pOut[0] = colour.r / 255.0f;
    pOut[1] = colour.g / 255.0f;
    pOut[2] = colour.b / 255.0f;
    pOut[3] = colour.a / 255.0f;
}

// Doubles from 1 until the value is reached: 640 gives 1024, 512 stays 512, and 0 or less gives 1.
// The picture's sides come from 16-bit arguments of Init, so the result is at most 65536 and the
// shift cannot overflow.
static int32_t qnGraphicsDevice_PowerOfTwoAtLeast(int32_t value)
{
    int32_t power = 1;
    while (power < value)
        power <<= 1;
    return power;
}

// The copy a scaled picture is shown from: a texture of powers of two whose bottom-left corner
// holds the picture, made on the first frame that needs it.
static void qnGraphicsDevice_CopyPicture(void)
{
    // Saves the texture binding and the read buffer, both changed below, so that the game's own
    // texture is bound again afterwards.
    glPushAttrib(GL_TEXTURE_BIT | GL_PIXEL_MODE_BIT);
    if (!g_graphicsDevice.pictureTexture)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        // The null pointer reserves storage without filling it; the copy below then writes the
        // corner that is shown. The picture's size is fixed by Init, so one allocation serves
        // every later frame.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.width),
                     qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.height), 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        g_graphicsDevice.pictureTexture = texture;
    }
    glBindTexture(GL_TEXTURE_2D, g_graphicsDevice.pictureTexture);
    // The picture is still in the back buffer at this point, so the copy has to come before the
    // buffer swap.
    glReadBuffer(GL_BACK);
    const qnPictureRect &rect = g_graphicsDevice.drawRect;
    // Moves the picture from its place in the window to texel (0, 0) without passing through main
    // memory.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rect.x, rect.y, rect.width, rect.height);
    glPopAttrib();
}

// Draws the copied picture into a rectangle of the window, every other state kept. Whole
// multiples of the picture's size take each pixel as a block; other sizes are filtered, their
// samples kept half a texel inside the picture so that nothing beside it bleeds in.
static void qnGraphicsDevice_ShowPicture(const qnPictureRect &rect, bool bClearWindow)
{
    // These must be the sizes CopyPicture allocated, because texture coordinates are fractions of
    // the whole texture. A 640 by 480 picture lies in a 1024 by 512 texture, so unfiltered it ends
    // at u = 640 / 1024 = 0.625 and v = 480 / 512 = 0.9375.
    const float textureWidth = (float)qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.width);
    const float textureHeight = (float)qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.height);
    // For a 640 by 480 picture, 1280 by 960 counts as a whole multiple and 960 by 720 does not.
    // The picture's own size counts too, which lets ReadPixels get back unfiltered colours.
    bool bWholeMultiple = rect.width % g_graphicsDevice.width == 0 && rect.height % g_graphicsDevice.height == 0;
    float inset = bWholeMultiple ? 0.0f : 0.5f;
    float u0 = inset / textureWidth, u1 = (g_graphicsDevice.width - inset) / textureWidth;
    float v0 = inset / textureHeight, v1 = (g_graphicsDevice.height - inset) / textureHeight;

    // The attribute stack holds enables, viewport, clear colour and texture settings but not the
    // contents of the matrices, so the three matrices are pushed one by one on their own stacks.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    // The texture matrix would otherwise transform the corner coordinates computed above.
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    // A scissor rectangle limits glClear as well as drawing, and would keep the clear from
    // reaching the bars.
    glDisable(GL_SCISSOR_TEST);
    // Clearing blackens the bars around the rectangle. ReadPixels passes false when it puts the
    // picture back for a read, as it reads nothing outside that rectangle.
    if (bClearWindow)
    {
        int windowWidth, windowHeight;
        qnPlatform_GetDrawableSize(g_graphicsDevice.hWnd, &windowWidth, &windowHeight);
        glViewport(0, 0, windowWidth, windowHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    // With identity matrices the strip's corners at -1 and 1 fall on the edges of this viewport,
    // so the viewport alone places and scales the picture.
    glViewport(rect.x, rect.y, rect.width, rect.height);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    // The copy holds colours the window can show exactly: dithering would move some of them.
    glDisable(GL_DITHER);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, g_graphicsDevice.pictureTexture);
    GLint filter = bWholeMultiple ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    // Takes the texel's colour as it is, without blending in the vertex colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    // The corners run bottom left, bottom right, top left, top right, which a strip joins into two
    // triangles. The copy's first row is the picture's bottom row, so v0 belongs to the bottom.
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(u0, v0);
    glVertex2f(-1.0f, -1.0f);
    glTexCoord2f(u1, v0);
    glVertex2f(1.0f, -1.0f);
    glTexCoord2f(u0, v1);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(u1, v1);
    glVertex2f(1.0f, 1.0f);
    glEnd();

    // A pop acts on the stack of the selected mode, so each mode is chosen before its pop. The
    // attributes come last and bring back the caller's own matrix mode with the rest.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

// Searches the space-separated extension list for a whole name. A bare strstr would also find
// GL_ARB_occlusion_query inside GL_ARB_occlusion_query2, so a match must start the list or follow
// a space, and must end at a space or at the list's end. A null list gives false.
static bool qnGraphicsDevice_HasExtension(const char *pName)
{
    const char *pExtensions = (const char *)glGetString(GL_EXTENSIONS);
    const size_t length = std::strlen(pName);
    for (const char *p = pExtensions; p && (p = std::strstr(p, pName)) != nullptr; p += length)
    {
        if ((p == pExtensions || p[-1] == ' ') && (p[length] == ' ' || p[length] == '\0'))
            return true;
    }
    return false;
}

// Needs a current context, since both the extension list and the entry points come from it. The
// outcome is remembered in the counter, so later calls return at once.
static bool qnGraphicsDevice_LookUpFragmentQueries(void)
{
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    if (counter.bLookedUp)
        return counter.bAvailable != 0;
    // Set before the tests, so that a failure is remembered too and is not tried again on each
    // request.
    counter.bLookedUp = 1;
    // The two figures are taken as a pair, so a driver offering one of the extensions counts
    // nothing.
    if (!qnGraphicsDevice_HasExtension("GL_ARB_pipeline_statistics_query") ||
        !qnGraphicsDevice_HasExtension("GL_ARB_occlusion_query"))
        return false;
    g_queries.glGenQueries = (qnGenQueries)qnPlatform_GetGLProcAddress("glGenQueries");
    g_queries.glDeleteQueries = (qnDeleteQueries)qnPlatform_GetGLProcAddress("glDeleteQueries");
    g_queries.glBeginQuery = (qnBeginQuery)qnPlatform_GetGLProcAddress("glBeginQuery");
    g_queries.glEndQuery = (qnEndQuery)qnPlatform_GetGLProcAddress("glEndQuery");
    g_queries.glGetQueryObjectuiv = (qnGetQueryObjectuiv)qnPlatform_GetGLProcAddress("glGetQueryObjectuiv");
    // Leaving here keeps bAvailable at 0, and BeginScene then starts no query through a null
    // pointer.
    if (!g_queries.glGenQueries || !g_queries.glDeleteQueries || !g_queries.glBeginQuery || !g_queries.glEndQuery ||
        !g_queries.glGetQueryObjectuiv)
        return false;
    g_queries.glGenQueries(2, counter.queries);
    counter.bAvailable = 1;
    return true;
}

// Ends the frame's counts, if they run, and waits for their figures.
static void qnGraphicsDevice_EndFragmentCount(void)
{
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    // Copied before bRunning is cleared, so that GetFragmentCounts can tell whether the frame just
    // ended was counted.
    counter.bCounted = counter.bRunning;
    if (!counter.bRunning)
        return;
    counter.bRunning = 0;
    GLuint values[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        g_queries.glEndQuery(s_fragmentQueryTargets[i]);
        // Asking for the result blocks until the driver has it, so a counted frame takes longer to
        // end than an uncounted one.
        g_queries.glGetQueryObjectuiv(counter.queries[i], GL_QUERY_RESULT, &values[i]);
    }
    counter.shaded = values[0];
    counter.passed = values[1];
}

// Row r of a column-major 4x4 matrix, converted to a plane and normalised.
static void qnGraphicsDevice_MakeFrustumPlane(const float *pM, int row, float sign, qnPlane *pPlane)
{
    // In clip space a visible point keeps x and y between -w and w. Adding a row to row 3 gives
    // the plane w + x >= 0, subtracting it gives w - x >= 0, so the normal points inwards. Row r
    // of a column-major matrix sits at r, 4 + r, 8 + r and 12 + r.
    pPlane->normal.x = FLOAT_TO_FIXED(pM[3] + sign * pM[row]);
    pPlane->normal.y = FLOAT_TO_FIXED(pM[7] + sign * pM[4 + row]);
    pPlane->normal.z = FLOAT_TO_FIXED(pM[11] + sign * pM[8 + row]);
    // With the perspective matrix built here both terms are 0, so the four side planes pass
    // through the eye.
    pPlane->distance = FLOAT_TO_FIXED(pM[15] + sign * pM[12 + row]);
    qnPlane_Normalise(pPlane);
}

// Operations

int qnGraphicsDevice_Init(qnPlatformWindow *hWnd, int32_t colourDepth, uint16_t width, uint16_t height)
{
    // Texture and query names from an earlier start are forgotten here without being deleted, so
    // Shutdown has to run before a second Init.
    std::memset(&g_graphicsDevice, 0, sizeof(g_graphicsDevice));
    g_graphicsDevice.hWnd = hWnd;
    g_graphicsDevice.colourDepth = colourDepth;
    g_graphicsDevice.width = width;
    g_graphicsDevice.height = height;
    g_graphicsDevice.bSceneOpen = 0;
    qnMatrix_Identity(&g_graphicsDevice.cameraMatrix);
    qnMatrix_Identity(&g_graphicsDevice.invViewMatrix);

    // Double-buffered RGBA at the asked colour depth with a 16-bit depth buffer.
    g_graphicsDevice.hGLRC = qnPlatform_CreateGLContext(hWnd, colourDepth, 16);

    // OpenGL state belongs to a context, so these defaults can be set only after the context above
    // has been created.
    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Linear fog is the mode that uses the distances given to SetFogStart and SetFogEnd.
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glViewport(0, 0, width, height);
    glEnable(GL_CULL_FACE);
    // With counter-clockwise fronts this keeps triangles that run clockwise on screen.
    glCullFace(GL_FRONT);
    return 1;
}

void qnGraphicsDevice_Shutdown(void)
{
    // The queries and the texture live in the context, so they are deleted before it is destroyed.
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    if (counter.bAvailable)
    {
        g_queries.glDeleteQueries(2, counter.queries);
        // Clears bLookedUp as well, so that a new context is asked for its entry points afresh.
        counter = {};
    }
    if (g_graphicsDevice.pictureTexture)
    {
        GLuint texture = g_graphicsDevice.pictureTexture;
        glDeleteTextures(1, &texture);
        g_graphicsDevice.pictureTexture = 0;
    }
    qnPlatform_DestroyGLContext(g_graphicsDevice.hGLRC);
    g_graphicsDevice.hGLRC = nullptr;
}

// Compares the window with the picture to choose how the picture is shown, sets the viewport to
// match, clears, and starts the fragment queries. EndScene and ReadPixels rely on the fit and
// rectangles chosen here, so they hold for the whole frame.
void qnGraphicsDevice_BeginScene(void)
{
    // The window may have changed size since the last frame (or have none: then it is the picture's).
    int windowWidth, windowHeight;
    qnPlatform_GetDrawableSize(g_graphicsDevice.hWnd, &windowWidth, &windowHeight);
    if (windowWidth <= 0 || windowHeight <= 0)
    {
        windowWidth = g_graphicsDevice.width;
        windowHeight = g_graphicsDevice.height;
    }
    g_graphicsDevice.bPictureScaled = 0;
    g_graphicsDevice.pictureRect = qnGraphicsDevice_FitPicture(windowWidth, windowHeight);
    // For a 640 by 480 picture, a 1280 by 720 window is Scaled, while 600 by 900 is Shrunk because
    // one side is too small, however tall the other.
    if (windowWidth == g_graphicsDevice.width && windowHeight == g_graphicsDevice.height)
        g_graphicsDevice.pictureFit = qnPictureFit_Exact;
    else if (windowWidth >= g_graphicsDevice.width && windowHeight >= g_graphicsDevice.height)
        g_graphicsDevice.pictureFit = qnPictureFit_Scaled;
    else
        g_graphicsDevice.pictureFit = qnPictureFit_Shrunk;

    if (g_graphicsDevice.pictureFit == qnPictureFit_Shrunk)
    {
        // Black bars, then the picture's own clear and drawing kept within its rectangle.
        const qnPictureRect &rect = g_graphicsDevice.drawRect = g_graphicsDevice.pictureRect;
        // Keeps the game's clear colour, which the picture's own clear further down needs again.
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
        glViewport(rect.x, rect.y, rect.width, rect.height);
        // The viewport does not limit glClear; without the scissor the picture's clear would paint
        // the game's colour over the black bars.
        glScissor(rect.x, rect.y, rect.width, rect.height);
        glEnable(GL_SCISSOR_TEST);
    }
    else
    {
        // The picture at its own size in the top-left corner. Rasterisers that count rows from
        // the top (Mesa's do) then compute every pixel exactly as in a window of its size.
        g_graphicsDevice.drawRect = {0, windowHeight - g_graphicsDevice.height, g_graphicsDevice.width,
                                     g_graphicsDevice.height};
        // OpenGL counts rows from the bottom, so the top-left corner has a y above 0: a 480 row
        // picture in a 720 row window starts at 240.
        const qnPictureRect &rect = g_graphicsDevice.drawRect;
        glViewport(rect.x, rect.y, rect.width, rect.height);
    }
    // glClear obeys the depth mask. Depth writes must be on again by now, or the previous frame's
    // depths stay.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_graphicsDevice.bSceneOpen = 1;
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    if (counter.bWanted && counter.bAvailable)
    {
        for (int i = 0; i < 2; ++i)
            g_queries.glBeginQuery(s_fragmentQueryTargets[i], counter.queries[i]);
        // Kept apart from bWanted, so that a query begun here is ended by EndScene even if
        // counting is switched off during the frame.
        counter.bRunning = 1;
    }
}

// Finishes the frame in a fixed order: counts, scaling, flush, swap, then the change-over of the
// figures.
void qnGraphicsDevice_EndScene(void)
{
    // Ended before the scaled copy is drawn, so that the stretched rectangle's fragments are not
    // counted as the game's.
    qnGraphicsDevice_EndFragmentCount();
    if (g_graphicsDevice.pictureFit == qnPictureFit_Scaled)
    {
        qnGraphicsDevice_CopyPicture();
        qnGraphicsDevice_ShowPicture(g_graphicsDevice.pictureRect, true);
        // Tells ReadPixels that the stretched picture now covers the one drawn at its own size.
        g_graphicsDevice.bPictureScaled = 1;
    }
    else if (g_graphicsDevice.pictureFit == qnPictureFit_Shrunk)
    {
        // Undoes the scissor from BeginScene, which would otherwise clip drawing and clears
        // outside the scene.
        glDisable(GL_SCISSOR_TEST);
    }
    // A buffer swap hands the frame's commands to the driver, but an offscreen surface has no
    // swap: without a flush a software rasteriser keeps queueing every frame's work, and the
    // process grows without end.
    glFlush();
    qnPlatform_SwapBuffers(g_graphicsDevice.hWnd);
    g_graphicsDevice.bSceneOpen = 0;
    // The getters report the finished frame while the running counts start again from 0, so a
    // reader does not see a half-counted frame.
    g_graphicsDevice.numberOfTrianglesLastFrame = g_graphicsDevice.numberOfTriangles;
    g_graphicsDevice.numberOfTriangles = 0;
    g_graphicsDevice.drawCountsLastFrame = g_graphicsDevice.drawCounts;
    g_graphicsDevice.drawCounts = {};
}

// Finds the largest centred rectangle of the picture's shape, by comparing cross products instead
// of rounded ratios. For 640 by 480 in 1280 by 720, 1280 * 480 = 614400 exceeds 720 * 640 =
// 460800, so the width is 720 * 640 / 480 = 960 and x is 160. The products are 64-bit to avoid
// overflow. A size of 0 or less returns the window's rectangle and avoids dividing by 0.
qnPictureRect qnGraphicsDevice_FitPicture(int32_t windowWidth, int32_t windowHeight)
{
    int64_t width = g_graphicsDevice.width, height = g_graphicsDevice.height;
    qnPictureRect rect = {0, 0, windowWidth, windowHeight};
    if (width <= 0 || height <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return rect;
    // Bars at the sides when the window is wider than the picture's shape, else above and below.
    if ((int64_t)windowWidth * height > (int64_t)windowHeight * width)
        rect.width = (int32_t)((int64_t)windowHeight * width / height);
    else
        rect.height = (int32_t)((int64_t)windowWidth * height / width);
    // Halving rounds down, so an odd pixel left over goes to the right or the top bar.
    rect.x = (windowWidth - rect.width) / 2;
    rect.y = (windowHeight - rect.height) / 2;
    return rect;
}

uint32_t qnGraphicsDevice_GetNumberOfTriangles(void)
{
    return g_graphicsDevice.numberOfTrianglesLastFrame;
}

// The pointer leads into the device itself, so the figures behind it change at the next EndScene.
// Copy them to keep them.
const qnDrawCounts *qnGraphicsDevice_GetDrawCounts(void)
{
    return &g_graphicsDevice.drawCountsLastFrame;
}

int32_t qnGraphicsDevice_GetWidth(void)
{
    return g_graphicsDevice.width;
}

int32_t qnGraphicsDevice_GetHeight(void)
{
    return g_graphicsDevice.height;
}

// Shows at the next BeginScene, whose clear uses this colour.
void qnGraphicsDevice_SetClearColour(qnColour colour)
{
    float c[4];
    qnGraphicsDevice_ColourToFloats(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
}

// Loads the projection and keeps the matching six planes in view space. The angle is the full
// horizontal one in radians, and farZ must be greater than nearZ, since their difference is a
// divisor.
void qnGraphicsDevice_SetPerspectiveProjection(qnFixed fov, qnFixed nearZ, qnFixed farZ)
{
    float fovF = FIXED_TO_FLOAT(fov);
    float n = FIXED_TO_FLOAT(nearZ);
    float f = FIXED_TO_FLOAT(farZ);
    // Height over width, so 640 by 480 gives 0.75. A horizontal angle of 90 degrees then makes
    // m[0] = 1 and m[5] = 1 / tan(0.589), about 1.50.
    float aspect = (float)g_graphicsDevice.height / (float)g_graphicsDevice.width;

    float m[16] = {};
    m[0] = 1.0f / std::tan(fovF / 2.0f);
    // The vertical angle is the horizontal one scaled by the aspect ratio.
    m[5] = 1.0f / std::tan(aspect * fovF * 0.5f);
    // The camera looks along positive z and w becomes z. After the division by w the depth is 0 at
    // nearZ and 1 at farZ: at z = n the two terms cancel, and at z = f they add up to f, divided
    // by w = f.
    m[10] = f / (f - n);
    m[11] = 1.0f;
    m[14] = -f * n / (f - n);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);

    qnPlane *pPlanes = g_graphicsDevice.frustumPlanes;
    // Near and far are written directly: a point between them has normal * p >= distance for both.
    // With farZ = 100, a point at z = 10 gives -10 >= -100.
    pPlanes[qnFrustumPlane_Near].normal = qnVector_Make(0, 0, qnFIXED_ONE);
    pPlanes[qnFrustumPlane_Near].distance = nearZ;
    pPlanes[qnFrustumPlane_Far].normal = qnVector_Make(0, 0, -qnFIXED_ONE);
    pPlanes[qnFrustumPlane_Far].distance = -farZ;
    qnGraphicsDevice_MakeFrustumPlane(m, 0, 1.0f, &pPlanes[qnFrustumPlane_Left]);
    qnGraphicsDevice_MakeFrustumPlane(m, 0, -1.0f, &pPlanes[qnFrustumPlane_Right]);
    qnGraphicsDevice_MakeFrustumPlane(m, 1, -1.0f, &pPlanes[qnFrustumPlane_Top]);
    qnGraphicsDevice_MakeFrustumPlane(m, 1, 1.0f, &pPlanes[qnFrustumPlane_Bottom]);
}

// Maps virtual coordinates onto the whole picture, with (0, 0) at the bottom left. With a virtual
// width of 320 in a 640 picture, x = 320 is scaled to 640, shifted to 320 and projected to 1. Both
// matrices are replaced, so 3D drawing needs the perspective projection and a modelling matrix set
// again. The virtual sizes must not be 0.
void qnGraphicsDevice_SetScreenProjection(uint16_t virtualWidth, uint16_t virtualHeight)
{
    float width = (float)g_graphicsDevice.width;
    float height = (float)g_graphicsDevice.height;

    float modelView[16] = {};
    modelView[0] = width / virtualWidth;
    modelView[5] = height / virtualHeight;
    modelView[10] = 1.0f;
    modelView[12] = -width / 2.0f;
    modelView[13] = -height / 2.0f;
    modelView[15] = 1.0f;
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(modelView);

    float projection[16] = {};
    projection[0] = 2.0f / width;
    projection[5] = 2.0f / height;
    // Depth becomes (z - 0.1) / 99.9, so z = 0.1 lands on 0 and z = 100 on 1.
    projection[10] = 1.0f / (100.0f - 0.1f);
    projection[14] = 0.1f / (0.1f - 100.0f);
    projection[15] = 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
}

// Stores the camera and works out its inverse once for the modelling matrices that follow. The
// matrix already loaded in OpenGL is not touched, so set the camera before the modelling matrix.
void qnGraphicsDevice_SetCameraMatrix(const qnMatrix *pMatrix)
{
    qnASSERT((pMatrix) != (&g_graphicsDevice.invViewMatrix));
    g_graphicsDevice.cameraMatrix = *pMatrix;
    qnMatrix_InverseRigid(&g_graphicsDevice.cameraMatrix, &g_graphicsDevice.invViewMatrix);
}

const qnMatrix *qnGraphicsDevice_GetCameraMatrix(void)
{
    return &g_graphicsDevice.cameraMatrix;
}

void qnGraphicsDevice_SetModellingMatrix(const qnMatrix *pMatrix)
{
    qnMatrix modellingMatrix;
    qnASSERT((pMatrix) != (&modellingMatrix) && (&g_graphicsDevice.invViewMatrix) != (&modellingMatrix));
    // The object's matrix comes first and the camera's inverse second: points go from object to
    // world to view.
    qnMatrix_Multiply(pMatrix, &g_graphicsDevice.invViewMatrix, &modellingMatrix);

    const qnMatrix &m = modellingMatrix;
    // OpenGL reads 16 floats column by column, so each axis and then the position fills one
    // column, and no transposing is needed.
    float finalMatrix[16] = {
        FIXED_TO_FLOAT(m.right.x), FIXED_TO_FLOAT(m.right.y), FIXED_TO_FLOAT(m.right.z), 0.0f,
        FIXED_TO_FLOAT(m.up.x),    FIXED_TO_FLOAT(m.up.y),    FIXED_TO_FLOAT(m.up.z),    0.0f,
        FIXED_TO_FLOAT(m.at.x),    FIXED_TO_FLOAT(m.at.y),    FIXED_TO_FLOAT(m.at.z),    0.0f,
        FIXED_TO_FLOAT(m.pos.x),   FIXED_TO_FLOAT(m.pos.y),   FIXED_TO_FLOAT(m.pos.z),   1.0f,
    };
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(finalMatrix);
}

// Moves the view-space planes into the world with the camera matrix. The result is as recent as
// the last projection and camera set, and pPlanes needs room for qnFrustumPlane_Max planes.
void qnGraphicsDevice_GetViewFrustum(qnPlane *pPlanes)
{
    qnASSERT(pPlanes);
    for (int i = 0; i < qnFrustumPlane_Max; ++i)
        qnPlane_Transform(&g_graphicsDevice.frustumPlanes[i], &g_graphicsDevice.cameraMatrix, &pPlanes[i]);
}

void qnGraphicsDevice_SetTexture(uint32_t texture)
{
    // Counts calls, so binding the texture that is already bound adds one too.
    g_graphicsDevice.drawCounts.textureChanges += 1;
    if (texture)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    else
    {
        // Texture 0 means untextured: with texturing off the vertex colours are drawn plain.
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

// Sends each indexed vertex to OpenGL in turn, and is allowed only between BeginScene and
// EndScene. Colours and texture coordinates may be null, in which case the values last set in
// OpenGL stay in force. The arrays given must reach as far as the highest index.
void qnGraphicsDevice_DrawPrimitives(const qnVector *pVerts, const qnColour *pVertColours,
                                     const qnTextureCoord *pTextureCoords, const uint16_t *pVertIndices,
                                     uint32_t numberOfIndices, qnPrimitiveType primitiveType)
{
    qnASSERT(g_graphicsDevice.bSceneOpen && pVerts && pVertIndices);

    glBegin(primitiveType);
    for (uint32_t k = 0; k < numberOfIndices; ++k)
    {
        // One index picks the position, colour and coordinates together. glVertex3f must come
        // last, since it emits the vertex with the attributes current at that moment.
        uint16_t i = pVertIndices[k];
        if (pTextureCoords)
            glTexCoord2f(FIXED_TO_FLOAT(pTextureCoords[i].u), FIXED_TO_FLOAT(pTextureCoords[i].v));
        if (pVertColours)
            glColor4f(pVertColours[i].r / 255.0f, pVertColours[i].g / 255.0f, pVertColours[i].b / 255.0f,
                      pVertColours[i].a / 255.0f);
        glVertex3f(FIXED_TO_FLOAT(pVerts[i].x), FIXED_TO_FLOAT(pVerts[i].y), FIXED_TO_FLOAT(pVerts[i].z));
    }
    glEnd();

    g_graphicsDevice.drawCounts.draws += 1;
    // Indices are counted, so a vertex shared by two triangles of a list counts twice.
    g_graphicsDevice.drawCounts.vertices += numberOfIndices;
    // A list of 36 indices adds 12 triangles and a strip of 6 adds 4. The test for at least 2
    // keeps the unsigned subtraction from wrapping. Fans, lines and points add none.
    if (primitiveType == qnPrimitiveType_Triangles)
        g_graphicsDevice.numberOfTriangles += numberOfIndices / 3;
    else if (primitiveType == qnPrimitiveType_TriangleStrip && numberOfIndices >= 2)
        g_graphicsDevice.numberOfTriangles += numberOfIndices - 2;
}

int qnGraphicsDevice_Enable(qnRenderState capability)
{
    glEnable(capability);
    return 1;
}

int qnGraphicsDevice_Disable(qnRenderState capability)
{
    glDisable(capability);
    return 1;
}

int qnGraphicsDevice_SetBlendFunc(qnBlendFactor sourceFactor, qnBlendFactor destinationFactor)
{
    glBlendFunc(sourceFactor, destinationFactor);
    return 1;
}

int qnGraphicsDevice_SetAlphaFunc(qnCompareFunc comparison, qnFixed reference)
{
    // The reference is 16.16 fixed point, so 32768 compares alpha with 0.5.
    glAlphaFunc(comparison, FIXED_TO_FLOAT(reference));
    return 1;
}

int qnGraphicsDevice_SetDepthMask(int bFlag)
{
    glDepthMask(bFlag ? GL_TRUE : GL_FALSE);
    return 1;
}

void qnGraphicsDevice_SetDepthRange(qnFixed nearDepth, qnFixed farDepth)
{
    glDepthRange(FIXED_TO_FLOAT(nearDepth), FIXED_TO_FLOAT(farDepth));
}

int qnGraphicsDevice_SetFogStart(qnFixed distance)
{
    glFogf(GL_FOG_START, FIXED_TO_FLOAT(distance));
    return 1;
}

int qnGraphicsDevice_SetFogEnd(qnFixed distance)
{
    glFogf(GL_FOG_END, FIXED_TO_FLOAT(distance));
    return 1;
}

void qnGraphicsDevice_SetFogColour(qnColour colour)
{
    float c[4];
    qnGraphicsDevice_ColourToFloats(colour, c);
    glFogfv(GL_FOG_COLOR, c);
}

// Takes its end points in world coordinates, hence the identity matrix. Texturing is left off and
// the modelling matrix replaced, so the caller must set its own again before drawing anything
// else.
void qnGraphicsDevice_DrawLine(const qnVector *pStart, const qnVector *pEnd, qnColour colour)
{
    qnASSERT(pStart && pEnd);
    qnVector verts[2] = {*pStart, *pEnd};
    qnColour vertColours[2] = {colour, colour};
    static const uint16_t vertIndices[2] = {0, 1};
    qnMatrix identity;
    qnMatrix_Identity(&identity);
    qnGraphicsDevice_SetTexture(0);
    qnGraphicsDevice_SetModellingMatrix(&identity);
    qnGraphicsDevice_DrawPrimitives(verts, vertColours, nullptr, vertIndices, 2, qnPrimitiveType_Lines);
}

// Draws the box's edges in the space of pMatrix. pBox holds one corner's x, y, z and then the
// opposite corner's. As with DrawLine, the texture and the modelling matrix are changed for
// whatever follows.
void qnGraphicsDevice_DrawBox(const qnFixed *pBox, const qnMatrix *pMatrix, qnColour colour)
{
    qnASSERT(pBox && pMatrix);
    // The eight corners and twelve edges are the same whichever corner comes first.
    const qnVector l = qnVector_Make(pBox[0], pBox[1], pBox[2]);
    const qnVector h = qnVector_Make(pBox[3], pBox[4], pBox[5]);
    qnVector verts[8] = {
        {h.x, l.y, h.z}, {l.x, l.y, h.z}, {l.x, h.y, h.z}, {h.x, h.y, h.z},
        {h.x, l.y, l.z}, {l.x, l.y, l.z}, {l.x, h.y, l.z}, {h.x, h.y, l.z},
    };
    qnColour vertColours[8];
    for (qnColour &c : vertColours)
        c = colour;
    // Twelve pairs: four edges around the face at h.z, four around the face at l.z, and four
    // joining corner i to corner i + 4.
    static const uint16_t vertIndices[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6,
                                             6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    qnGraphicsDevice_SetTexture(0);
    qnGraphicsDevice_SetModellingMatrix(pMatrix);
    qnGraphicsDevice_DrawPrimitives(verts, vertColours, nullptr, vertIndices, 24, qnPrimitiveType_Lines);
}

// Returns once all earlier commands are complete, where the flush in EndScene merely sends them on
// their way.
void qnGraphicsDevice_Finish(void)
{
    glFinish();
}

// Takes effect at the next BeginScene. The result is false just when counting was asked for and
// the driver cannot do it; switching off succeeds.
bool qnGraphicsDevice_SetFragmentCounting(bool bCount)
{
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    // A frame being counted keeps its counts running until it ends.
    counter.bWanted = bCount && qnGraphicsDevice_LookUpFragmentQueries();
    return counter.bWanted || !bCount;
}

// Gives the figures of the frame that ended last. If that frame was not counted, it returns false
// and leaves both outputs as they were.
bool qnGraphicsDevice_GetFragmentCounts(uint32_t *pShaded, uint32_t *pPassed)
{
    qnASSERT(pShaded && pPassed);
    const qnFragmentCounter &counter = g_graphicsDevice.fragments;
    if (!counter.bCounted)
        return false;
    *pShaded = counter.shaded;
    *pPassed = counter.passed;
    return true;
}

// Coordinates are the picture's own, from its bottom-left corner, with the bottom row first in
// pPixels. The size is compared with what remains beyond x and y, so that a huge width cannot
// overflow a sum.
bool qnGraphicsDevice_ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height, qnColour *pPixels)
{
    qnASSERT(pPixels);
    // Reading outside the window would leave the outer pixels undefined.
    if (x < 0 || y < 0 || width <= 0 || height <= 0 || width > g_graphicsDevice.width - x ||
        height > g_graphicsDevice.height - y)
        return false;
    // A smaller window never holds the picture at its own size.
    if (g_graphicsDevice.pictureFit == qnPictureFit_Shrunk)
        return false;
    // Once scaled into the window the picture is put back at its own size for the read, and
    // shown scaled again.
    const qnPictureRect &rect = g_graphicsDevice.drawRect;
    // EndScene's texture copy still holds the picture, so it can be redrawn here at its own size
    // without filtering.
    if (g_graphicsDevice.bPictureScaled)
        qnGraphicsDevice_ShowPicture(rect, false);
    // A pixel takes 4 bytes, so rows follow each other without padding and pPixels needs exactly
    // width * height entries.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadBuffer(GL_BACK);
    glReadPixels(rect.x + x, rect.y + y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pPixels);
    if (g_graphicsDevice.bPictureScaled)
        qnGraphicsDevice_ShowPicture(g_graphicsDevice.pictureRect, true);
    return true;
}

qnColour qnColour_Make(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
{
    qnColour colour = {r, g, b, a};
    return colour;
}

qnColour qnColour_Lerp(qnColour a, qnColour b, qnFixed t)
{
    // t runs from 0 to 65536, and both ends give a and b exactly. From 100 to 200 at t = 16384 the
    // sum is 100 * 49152 + 200 * 16384 = 8192000, which shifts down to 125. Fractions are dropped.
    auto lerp = [t](uint8_t x, uint8_t y) -> uint8_t {
        return (uint8_t)((int32_t)(x * (65536 - t) + y * t) >> 16);
    };
    return qnColour_Make(lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b), lerp(a.a, b.a));
}

uint32_t qnColour_ToWord(qnColour colour)
{
    // Red goes in the lowest byte whatever the machine's byte order: bytes 0x11, 0x22, 0x33, 0x44
    // give 0x44332211. qnColour_FromWord undoes exactly this layout, so the two must change
    // together.
    return (uint32_t)colour.r | ((uint32_t)colour.g << 8) | ((uint32_t)colour.b << 16) | ((uint32_t)colour.a << 24);
}

qnColour qnColour_FromWord(uint32_t word)
{
    return qnColour_Make((uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24));
}
