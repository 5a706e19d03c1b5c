#include "qnengine/qngraphicsdevice_opengl.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnplatform.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// Constants

#define FIXED_TO_FLOAT(value) ((float)(value) * (1.0f / 65536.0f))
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
#define GL_SAMPLES_PASSED 0x8914
#endif
#ifndef GL_QUERY_RESULT
#define GL_QUERY_RESULT 0x8866
#endif
#define QN_GL_FRAGMENT_SHADER_INVOCATIONS 0x82F4

// Framebuffer objects and their blit: OpenGL 3.0 and GL_ARB_framebuffer_object name them
// alike, the older EXT pair the same with an "EXT" after each name; the values are shared.
#define QN_GL_FRAMEBUFFER 0x8D40
#define QN_GL_READ_FRAMEBUFFER 0x8CA8
#define QN_GL_DRAW_FRAMEBUFFER 0x8CA9
#define QN_GL_READ_FRAMEBUFFER_BINDING 0x8CAA
#define QN_GL_RENDERBUFFER 0x8D41
#define QN_GL_COLOR_ATTACHMENT0 0x8CE0
#define QN_GL_DEPTH_ATTACHMENT 0x8D00
#define QN_GL_FRAMEBUFFER_COMPLETE 0x8CD5
#define QN_GL_RGB565 0x8D62
#define QN_GL_DEPTH_COMPONENT16 0x81A5
#define QN_GL_DEPTH_COMPONENT24 0x81A6
#define QN_GL_DEPTH_COMPONENT32 0x81A7
#define QN_GL_LOWER_LEFT 0x8CA1
#define QN_GL_UPPER_LEFT 0x8CA2
#define QN_GL_NEGATIVE_ONE_TO_ONE 0x935E
#define QN_GL_BGRA 0x80E1

typedef void (APIENTRY *qnGenObjects)(GLsizei n, GLuint *pIds);
typedef void (APIENTRY *qnDeleteObjects)(GLsizei n, const GLuint *pIds);
typedef void (APIENTRY *qnBindObject)(GLenum target, GLuint id);
typedef void (APIENTRY *qnRenderbufferStorage)(GLenum target, GLenum format, GLsizei width, GLsizei height);
typedef void (APIENTRY *qnFramebufferRenderbuffer)(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                                   GLuint renderbuffer);
typedef GLenum (APIENTRY *qnCheckFramebufferStatus)(GLenum target);
typedef void (APIENTRY *qnClipControl)(GLenum origin, GLenum depth);
typedef void (APIENTRY *qnBlitFramebuffer)(GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,
                                           GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask, GLenum filter);

// The framebuffer entry points, looked up on the first frame a larger window asks for.
struct qnGraphicsDeviceFramebuffers
{
    qnGenObjects glGenFramebuffers;
    qnDeleteObjects glDeleteFramebuffers;
    qnBindObject glBindFramebuffer;
    qnGenObjects glGenRenderbuffers;
    qnDeleteObjects glDeleteRenderbuffers;
    qnBindObject glBindRenderbuffer;
    qnRenderbufferStorage glRenderbufferStorage;
    qnFramebufferRenderbuffer glFramebufferRenderbuffer;
    qnCheckFramebufferStatus glCheckFramebufferStatus;
    qnBlitFramebuffer glBlitFramebuffer;
    qnClipControl glClipControl;
};

typedef void (*qnGenQueries)(GLsizei n, GLuint *pIds);
typedef void (*qnDeleteQueries)(GLsizei n, const GLuint *pIds);
typedef void (*qnBeginQuery)(GLenum target, GLuint id);
typedef void (*qnEndQuery)(GLenum target);
typedef void (*qnGetQueryObjectuiv)(GLuint id, GLenum name, GLuint *pValue);

// The query entry points, looked up when fragment counting is first asked for.
struct qnGraphicsDeviceQueries
{
    qnGenQueries glGenQueries;
    qnDeleteQueries glDeleteQueries;
    qnBeginQuery glBeginQuery;
    qnEndQuery glEndQuery;
    qnGetQueryObjectuiv glGetQueryObjectuiv;
};

static const GLenum s_fragmentQueryTargets[2] = {QN_GL_FRAGMENT_SHADER_INVOCATIONS, GL_SAMPLES_PASSED};

// Module globals

static qnGraphicsDeviceQueries g_queries;
static qnGraphicsDeviceFramebuffers g_framebuffers;

qnGraphicsDevice g_graphicsDevice;

// Internal functions

static void qnGraphicsDevice_ColourToFloats(qnColour colour, float *pOut)
{
    pOut[0] = colour.r / 255.0f;
    pOut[1] = colour.g / 255.0f;
    pOut[2] = colour.b / 255.0f;
    pOut[3] = colour.a / 255.0f;
}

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
    glPushAttrib(GL_TEXTURE_BIT | GL_PIXEL_MODE_BIT);
    if (!g_graphicsDevice.pictureTexture)
    {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.width),
                     qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.height), 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
        g_graphicsDevice.pictureTexture = texture;
    }
    glBindTexture(GL_TEXTURE_2D, g_graphicsDevice.pictureTexture);
    glReadBuffer(GL_BACK);
    const qnPictureRect &rect = g_graphicsDevice.drawRect;
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, rect.x, rect.y, rect.width, rect.height);
    glPopAttrib();
}

// Draws the copied picture into a rectangle of the window, every other state kept. Whole
// multiples of the picture's size take each pixel as a block; other sizes are filtered, their
// samples kept half a texel inside the picture so that nothing beside it bleeds in.
static void qnGraphicsDevice_ShowPicture(const qnPictureRect &rect, bool bClearWindow)
{
    const float textureWidth = (float)qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.width);
    const float textureHeight = (float)qnGraphicsDevice_PowerOfTwoAtLeast(g_graphicsDevice.height);
    bool bWholeMultiple = rect.width % g_graphicsDevice.width == 0 && rect.height % g_graphicsDevice.height == 0;
    float inset = bWholeMultiple ? 0.0f : 0.5f;
    float u0 = inset / textureWidth, u1 = (g_graphicsDevice.width - inset) / textureWidth;
    float v0 = inset / textureHeight, v1 = (g_graphicsDevice.height - inset) / textureHeight;

    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    glDisable(GL_SCISSOR_TEST);
    if (bClearWindow)
    {
        int windowWidth, windowHeight;
        qnPlatform_GetDrawableSize(g_graphicsDevice.hWnd, &windowWidth, &windowHeight);
        glViewport(0, 0, windowWidth, windowHeight);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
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
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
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

    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopAttrib();
}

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

// One entry point, its name followed by the suffix of the extension that brings it.
template <typename Entry> static bool qnGraphicsDevice_LookUp(Entry *pEntry, const char *pName, const char *pSuffix)
{
    char name[64];
    std::snprintf(name, sizeof(name), "%s%s", pName, pSuffix);
    *pEntry = (Entry)qnPlatform_GetGLProcAddress(name);
    return *pEntry != nullptr;
}

// Framebuffer objects and the blit, where the driver names them. Entry points are asked for only
// once the extension string (or the version) says they exist: some platforms hand out an entry
// for any name.
static bool qnGraphicsDevice_LookUpFramebuffers(void)
{
    const char *pVersion = (const char *)glGetString(GL_VERSION);
    int major = 0, minor = 0;
    if (!pVersion || std::sscanf(pVersion, "%d.%d", &major, &minor) != 2)
        major = minor = 0;
    const char *pSuffix = nullptr;
    if (major >= 3 || qnGraphicsDevice_HasExtension("GL_ARB_framebuffer_object"))
        pSuffix = "";
    else if (qnGraphicsDevice_HasExtension("GL_EXT_framebuffer_object") &&
             qnGraphicsDevice_HasExtension("GL_EXT_framebuffer_blit"))
        pSuffix = "EXT";
    if (!pSuffix)
        return false;
    qnGraphicsDeviceFramebuffers &f = g_framebuffers;
    bool bFound = qnGraphicsDevice_LookUp(&f.glGenFramebuffers, "glGenFramebuffers", pSuffix);
    bFound = qnGraphicsDevice_LookUp(&f.glDeleteFramebuffers, "glDeleteFramebuffers", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glBindFramebuffer, "glBindFramebuffer", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glGenRenderbuffers, "glGenRenderbuffers", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glDeleteRenderbuffers, "glDeleteRenderbuffers", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glBindRenderbuffer, "glBindRenderbuffer", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glRenderbufferStorage, "glRenderbufferStorage", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glFramebufferRenderbuffer, "glFramebufferRenderbuffer", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glCheckFramebufferStatus, "glCheckFramebufferStatus", pSuffix) && bFound;
    bFound = qnGraphicsDevice_LookUp(&f.glBlitFramebuffer, "glBlitFramebuffer", pSuffix) && bFound;
    // Rows counted from the top, as a window's are.
    const bool bClipControl = major > 4 || (major == 4 && minor >= 5) || qnGraphicsDevice_HasExtension("GL_ARB_clip_control");
    return bClipControl && qnGraphicsDevice_LookUp(&f.glClipControl, "glClipControl", "") && bFound;
}

// The window's own colour and depth formats as renderbuffer formats; false for any other.
static bool qnGraphicsDevice_WindowFormats(GLenum *pColour, GLenum *pDepth)
{
    GLint red = 0, green = 0, blue = 0, alpha = 0, depth = 0;
    glGetIntegerv(GL_RED_BITS, &red);
    glGetIntegerv(GL_GREEN_BITS, &green);
    glGetIntegerv(GL_BLUE_BITS, &blue);
    glGetIntegerv(GL_ALPHA_BITS, &alpha);
    glGetIntegerv(GL_DEPTH_BITS, &depth);
    if (red == 5 && green == 6 && blue == 5 && alpha == 0)
        *pColour = QN_GL_RGB565;
    else if (red == 8 && green == 8 && blue == 8 && (alpha == 0 || alpha == 8))
        *pColour = alpha ? GL_RGBA8 : GL_RGB8;
    else
        return false;
    if (depth == 16)
        *pDepth = QN_GL_DEPTH_COMPONENT16;
    else if (depth == 24)
        *pDepth = QN_GL_DEPTH_COMPONENT24;
    else if (depth == 32)
        *pDepth = QN_GL_DEPTH_COMPONENT32;
    else
        return false;
    return true;
}

static void qnGraphicsDevice_DestroyPictureTarget(void)
{
    qnPictureTarget &target = g_graphicsDevice.pictureTarget;
    if (target.framebuffer)
        g_framebuffers.glDeleteFramebuffers(1, &target.framebuffer);
    if (target.renderbuffers[0] || target.renderbuffers[1])
        g_framebuffers.glDeleteRenderbuffers(2, target.renderbuffers);
    target.framebuffer = 0;
    target.renderbuffers[0] = target.renderbuffers[1] = 0;
    target.bAvailable = 0;
}

// The framebuffer a scaled picture is drawn into, made on the first frame that needs it; false
// (for good) where the driver has none, or none in the window's formats.
static bool qnGraphicsDevice_MakePictureTarget(void)
{
    qnPictureTarget &target = g_graphicsDevice.pictureTarget;
    if (target.bLookedUp)
        return target.bAvailable != 0;
    target.bLookedUp = 1;
    target.bSoftware = qnGraphicsDevice_IsSoftware();
    GLenum colourFormat = 0, depthFormat = 0;
    if (!qnGraphicsDevice_LookUpFramebuffers() || !qnGraphicsDevice_WindowFormats(&colourFormat, &depthFormat))
        return false;
    const qnGraphicsDeviceFramebuffers &f = g_framebuffers;
    f.glGenFramebuffers(1, &target.framebuffer);
    f.glGenRenderbuffers(2, target.renderbuffers);
    const GLenum formats[2] = {colourFormat, depthFormat};
    const GLenum attachments[2] = {QN_GL_COLOR_ATTACHMENT0, QN_GL_DEPTH_ATTACHMENT};
    f.glBindFramebuffer(QN_GL_FRAMEBUFFER, target.framebuffer);
    for (int i = 0; i < 2; ++i)
    {
        f.glBindRenderbuffer(QN_GL_RENDERBUFFER, target.renderbuffers[i]);
        f.glRenderbufferStorage(QN_GL_RENDERBUFFER, formats[i], g_graphicsDevice.width, g_graphicsDevice.height);
        f.glFramebufferRenderbuffer(QN_GL_FRAMEBUFFER, attachments[i], QN_GL_RENDERBUFFER, target.renderbuffers[i]);
    }
    f.glBindRenderbuffer(QN_GL_RENDERBUFFER, 0);
    const bool bComplete = f.glCheckFramebufferStatus(QN_GL_FRAMEBUFFER) == QN_GL_FRAMEBUFFER_COMPLETE;
    f.glBindFramebuffer(QN_GL_FRAMEBUFFER, 0);
    target.bAvailable = 1;
    if (!bComplete)
        qnGraphicsDevice_DestroyPictureTarget();
    return bComplete;
}

// The black bars beside the picture, cleared one by one: the picture's own rectangle is blitted over.
static void qnGraphicsDevice_ClearBars(int32_t windowWidth, int32_t windowHeight, const qnPictureRect &rect)
{
    const qnPictureRect bars[4] = {
        {0, 0, rect.x, windowHeight},
        {rect.x + rect.width, 0, windowWidth - rect.x - rect.width, windowHeight},
        {rect.x, 0, rect.width, rect.y},
        {rect.x, rect.y + rect.height, rect.width, windowHeight - rect.y - rect.height},
    };
    glPushAttrib(GL_COLOR_BUFFER_BIT | GL_SCISSOR_BIT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_SCISSOR_TEST);
    for (const qnPictureRect &bar : bars)
    {
        if (bar.width <= 0 || bar.height <= 0)
            continue;
        glScissor(bar.x, bar.y, bar.width, bar.height);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    glPopAttrib();
}

// Whole multiples of the picture's size take each pixel as a block; other sizes are filtered.
static bool qnGraphicsDevice_IsWholeMultiple(const qnPictureRect &rect)
{
    return rect.width % g_graphicsDevice.width == 0 && rect.height % g_graphicsDevice.height == 0;
}

// The picture in the framebuffer object read back for the window system to scale; false (nothing
// read) where it does not.
static bool qnGraphicsDevice_HandPictureToWindowSystem(void)
{
    const qnPictureTarget &target = g_graphicsDevice.pictureTarget;
    if (!target.bSoftware || target.cheapest > qnPictureScaling_WindowSystem)
        return false;
    uint32_t *pPixels = qnPlatform_BeginWindowPicture(g_graphicsDevice.hWnd, g_graphicsDevice.width, g_graphicsDevice.height);
    if (!pPixels)
        return false;
    // Its rows run from the top, as the window system's do; each pixel's bytes are blue, green,
    // red and a fourth: the words the window system takes.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, g_graphicsDevice.width, g_graphicsDevice.height, QN_GL_BGRA, GL_UNSIGNED_BYTE, pPixels);
    return true;
}

// The picture drawn into the framebuffer object, blitted into its rectangle of the window.
static void qnGraphicsDevice_BlitPicture(void)
{
    const qnGraphicsDeviceFramebuffers &f = g_framebuffers;
    const qnPictureRect &rect = g_graphicsDevice.pictureRect;
    int windowWidth, windowHeight;
    qnPlatform_GetDrawableSize(g_graphicsDevice.hWnd, &windowWidth, &windowHeight);
    f.glBindFramebuffer(QN_GL_READ_FRAMEBUFFER, g_graphicsDevice.pictureTarget.framebuffer);
    f.glBindFramebuffer(QN_GL_DRAW_FRAMEBUFFER, 0);
    qnGraphicsDevice_ClearBars(windowWidth, windowHeight, rect);
    const bool bWholeMultiple = qnGraphicsDevice_IsWholeMultiple(rect);
    glPushAttrib(GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    f.glBlitFramebuffer(0, g_graphicsDevice.height, g_graphicsDevice.width, 0, rect.x, rect.y, rect.x + rect.width,
                        rect.y + rect.height, GL_COLOR_BUFFER_BIT, bWholeMultiple ? GL_NEAREST : GL_LINEAR);
    glPopAttrib();
}

static bool qnGraphicsDevice_LookUpFragmentQueries(void)
{
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    if (counter.bLookedUp)
        return counter.bAvailable != 0;
    counter.bLookedUp = 1;
    if (!qnGraphicsDevice_HasExtension("GL_ARB_pipeline_statistics_query") ||
        !qnGraphicsDevice_HasExtension("GL_ARB_occlusion_query"))
        return false;
    g_queries.glGenQueries = (qnGenQueries)qnPlatform_GetGLProcAddress("glGenQueries");
    g_queries.glDeleteQueries = (qnDeleteQueries)qnPlatform_GetGLProcAddress("glDeleteQueries");
    g_queries.glBeginQuery = (qnBeginQuery)qnPlatform_GetGLProcAddress("glBeginQuery");
    g_queries.glEndQuery = (qnEndQuery)qnPlatform_GetGLProcAddress("glEndQuery");
    g_queries.glGetQueryObjectuiv = (qnGetQueryObjectuiv)qnPlatform_GetGLProcAddress("glGetQueryObjectuiv");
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
    counter.bCounted = counter.bRunning;
    if (!counter.bRunning)
        return;
    counter.bRunning = 0;
    GLuint values[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        g_queries.glEndQuery(s_fragmentQueryTargets[i]);
        g_queries.glGetQueryObjectuiv(counter.queries[i], GL_QUERY_RESULT, &values[i]);
    }
    counter.shaded = values[0];
    counter.passed = values[1];
}

// Row r of a column-major 4x4 matrix, converted to a plane and normalised.
static void qnGraphicsDevice_MakeFrustumPlane(const float *pM, int row, float sign, qnPlane *pPlane)
{
    pPlane->normal.x = FLOAT_TO_FIXED(pM[3] + sign * pM[row]);
    pPlane->normal.y = FLOAT_TO_FIXED(pM[7] + sign * pM[4 + row]);
    pPlane->normal.z = FLOAT_TO_FIXED(pM[11] + sign * pM[8 + row]);
    pPlane->distance = FLOAT_TO_FIXED(pM[15] + sign * pM[12 + row]);
    qnPlane_Normalise(pPlane);
}

// Operations

int qnGraphicsDevice_Init(qnPlatformWindow *hWnd, int32_t colourDepth, uint16_t width, uint16_t height)
{
    std::memset(&g_graphicsDevice, 0, sizeof(g_graphicsDevice));
    g_graphicsDevice.hWnd = hWnd;
    g_graphicsDevice.colourDepth = colourDepth;
    g_graphicsDevice.width = width;
    g_graphicsDevice.height = height;
    g_graphicsDevice.bSceneOpen = 0;
    g_graphicsDevice.pictureTarget.scaling = qnPictureScaling_None;
    qnMatrix_Identity(&g_graphicsDevice.cameraMatrix);
    qnMatrix_Identity(&g_graphicsDevice.invViewMatrix);

    // Double-buffered RGBA at the asked colour depth with a 16-bit depth buffer.
    g_graphicsDevice.hGLRC = qnPlatform_CreateGLContext(hWnd, colourDepth, 16);

    glEnable(GL_TEXTURE_2D);
    glShadeModel(GL_SMOOTH);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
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
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    if (counter.bAvailable)
    {
        g_queries.glDeleteQueries(2, counter.queries);
        counter = {};
    }
    qnGraphicsDevice_DestroyPictureTarget();
    if (g_graphicsDevice.pictureTexture)
    {
        GLuint texture = g_graphicsDevice.pictureTexture;
        glDeleteTextures(1, &texture);
        g_graphicsDevice.pictureTexture = 0;
    }
    qnPlatform_DestroyGLContext(g_graphicsDevice.hGLRC);
    g_graphicsDevice.hGLRC = nullptr;
}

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
    g_graphicsDevice.pictureTarget.bDrawing = 0;
    g_graphicsDevice.pictureRect = qnGraphicsDevice_FitPicture(windowWidth, windowHeight);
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
        glPushAttrib(GL_COLOR_BUFFER_BIT);
        glDisable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glPopAttrib();
        glViewport(rect.x, rect.y, rect.width, rect.height);
        glScissor(rect.x, rect.y, rect.width, rect.height);
        glEnable(GL_SCISSOR_TEST);
    }
    else if (g_graphicsDevice.pictureFit == qnPictureFit_Scaled &&
             g_graphicsDevice.pictureTarget.cheapest <= qnPictureScaling_Blit && qnGraphicsDevice_MakePictureTarget())
    {
        // Drawn into the framebuffer object, its rows from the top as a window's are; scaled into
        // the window at the end.
        g_framebuffers.glBindFramebuffer(QN_GL_FRAMEBUFFER, g_graphicsDevice.pictureTarget.framebuffer);
        g_framebuffers.glClipControl(QN_GL_UPPER_LEFT, QN_GL_NEGATIVE_ONE_TO_ONE);
        g_graphicsDevice.pictureTarget.bDrawing = 1;
        g_graphicsDevice.drawRect = {0, 0, g_graphicsDevice.width, g_graphicsDevice.height};
        glViewport(0, 0, g_graphicsDevice.width, g_graphicsDevice.height);
    }
    else
    {
        // The picture at its own size in the top-left corner. Rasterisers that count rows from
        // the top (Mesa's do) then compute every pixel exactly as in a window of its size.
        g_graphicsDevice.drawRect = {0, windowHeight - g_graphicsDevice.height, g_graphicsDevice.width,
                                     g_graphicsDevice.height};
        const qnPictureRect &rect = g_graphicsDevice.drawRect;
        glViewport(rect.x, rect.y, rect.width, rect.height);
    }
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    g_graphicsDevice.bSceneOpen = 1;
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    if (counter.bWanted && counter.bAvailable)
    {
        for (int i = 0; i < 2; ++i)
            g_queries.glBeginQuery(s_fragmentQueryTargets[i], counter.queries[i]);
        counter.bRunning = 1;
    }
}

void qnGraphicsDevice_EndScene(void)
{
    qnGraphicsDevice_EndFragmentCount();
    qnPictureTarget &target = g_graphicsDevice.pictureTarget;
    target.scaling = qnPictureScaling_None;
    if (target.bDrawing)
    {
        g_framebuffers.glClipControl(QN_GL_LOWER_LEFT, QN_GL_NEGATIVE_ONE_TO_ONE);
        if (qnGraphicsDevice_HandPictureToWindowSystem())
        {
            target.scaling = qnPictureScaling_WindowSystem;
        }
        else
        {
            qnGraphicsDevice_BlitPicture();
            target.scaling = qnPictureScaling_Blit;
        }
        g_framebuffers.glBindFramebuffer(QN_GL_FRAMEBUFFER, 0);
        g_graphicsDevice.bPictureScaled = 1;
    }
    else if (g_graphicsDevice.pictureFit == qnPictureFit_Scaled)
    {
        qnGraphicsDevice_CopyPicture();
        qnGraphicsDevice_ShowPicture(g_graphicsDevice.pictureRect, true);
        g_graphicsDevice.bPictureScaled = 1;
        target.scaling = qnPictureScaling_Copy;
    }
    else if (g_graphicsDevice.pictureFit == qnPictureFit_Shrunk)
    {
        glDisable(GL_SCISSOR_TEST);
    }
    // A buffer swap hands the frame's commands to the driver, but an offscreen surface has no
    // swap: without a flush a software rasteriser keeps queueing every frame's work, and the
    // process grows without end.
    glFlush();
    const qnPictureRect &rect = g_graphicsDevice.pictureRect;
    if (target.scaling == qnPictureScaling_WindowSystem)
        qnPlatform_ShowWindowPicture(g_graphicsDevice.hWnd, rect.x, rect.y, rect.width, rect.height,
                                     !qnGraphicsDevice_IsWholeMultiple(rect));
    else
        qnPlatform_SwapBuffers(g_graphicsDevice.hWnd);
    g_graphicsDevice.bSceneOpen = 0;
    g_graphicsDevice.numberOfTrianglesLastFrame = g_graphicsDevice.numberOfTriangles;
    g_graphicsDevice.numberOfTriangles = 0;
    g_graphicsDevice.drawCountsLastFrame = g_graphicsDevice.drawCounts;
    g_graphicsDevice.drawCounts = {};
}

// By the names the drivers give their renderers: Mesa's and Windows' own.
bool qnGraphicsDevice_IsSoftware(void)
{
    const char *pRenderer = (const char *)glGetString(GL_RENDERER);
    static const char *const s_softwareRenderers[] = {"llvmpipe", "softpipe", "Software Rasterizer", "GDI Generic"};
    for (const char *pName : s_softwareRenderers)
    {
        if (pRenderer && std::strstr(pRenderer, pName))
            return true;
    }
    return false;
}

void qnGraphicsDevice_SetPictureScaling(qnPictureScaling cheapest)
{
    g_graphicsDevice.pictureTarget.cheapest = cheapest;
}

qnPictureScaling qnGraphicsDevice_GetPictureScaling(void)
{
    return g_graphicsDevice.pictureTarget.scaling;
}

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
    rect.x = (windowWidth - rect.width) / 2;
    rect.y = (windowHeight - rect.height) / 2;
    return rect;
}

uint32_t qnGraphicsDevice_GetNumberOfTriangles(void)
{
    return g_graphicsDevice.numberOfTrianglesLastFrame;
}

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

void qnGraphicsDevice_SetClearColour(qnColour colour)
{
    float c[4];
    qnGraphicsDevice_ColourToFloats(colour, c);
    glClearColor(c[0], c[1], c[2], c[3]);
}

void qnGraphicsDevice_SetPerspectiveProjection(qnFixed fov, qnFixed nearZ, qnFixed farZ)
{
    float fovF = FIXED_TO_FLOAT(fov);
    float n = FIXED_TO_FLOAT(nearZ);
    float f = FIXED_TO_FLOAT(farZ);
    float aspect = (float)g_graphicsDevice.height / (float)g_graphicsDevice.width;

    float m[16] = {};
    m[0] = 1.0f / std::tan(fovF / 2.0f);
    // The vertical angle is the horizontal one scaled by the aspect ratio.
    m[5] = 1.0f / std::tan(aspect * fovF * 0.5f);
    m[10] = f / (f - n);
    m[11] = 1.0f;
    m[14] = -f * n / (f - n);
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(m);
    glMatrixMode(GL_MODELVIEW);

    qnPlane *pPlanes = g_graphicsDevice.frustumPlanes;
    pPlanes[qnFrustumPlane_Near].normal = qnVector_Make(0, 0, qnFIXED_ONE);
    pPlanes[qnFrustumPlane_Near].distance = nearZ;
    pPlanes[qnFrustumPlane_Far].normal = qnVector_Make(0, 0, -qnFIXED_ONE);
    pPlanes[qnFrustumPlane_Far].distance = -farZ;
    qnGraphicsDevice_MakeFrustumPlane(m, 0, 1.0f, &pPlanes[qnFrustumPlane_Left]);
    qnGraphicsDevice_MakeFrustumPlane(m, 0, -1.0f, &pPlanes[qnFrustumPlane_Right]);
    qnGraphicsDevice_MakeFrustumPlane(m, 1, -1.0f, &pPlanes[qnFrustumPlane_Top]);
    qnGraphicsDevice_MakeFrustumPlane(m, 1, 1.0f, &pPlanes[qnFrustumPlane_Bottom]);
}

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
    projection[10] = 1.0f / (100.0f - 0.1f);
    projection[14] = 0.1f / (0.1f - 100.0f);
    projection[15] = 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection);
    glMatrixMode(GL_MODELVIEW);
}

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
    qnMatrix_Multiply(pMatrix, &g_graphicsDevice.invViewMatrix, &modellingMatrix);

    const qnMatrix &m = modellingMatrix;
    float finalMatrix[16] = {
        FIXED_TO_FLOAT(m.right.x), FIXED_TO_FLOAT(m.right.y), FIXED_TO_FLOAT(m.right.z), 0.0f,
        FIXED_TO_FLOAT(m.up.x),    FIXED_TO_FLOAT(m.up.y),    FIXED_TO_FLOAT(m.up.z),    0.0f,
        FIXED_TO_FLOAT(m.at.x),    FIXED_TO_FLOAT(m.at.y),    FIXED_TO_FLOAT(m.at.z),    0.0f,
        FIXED_TO_FLOAT(m.pos.x),   FIXED_TO_FLOAT(m.pos.y),   FIXED_TO_FLOAT(m.pos.z),   1.0f,
    };
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(finalMatrix);
}

void qnGraphicsDevice_GetViewFrustum(qnPlane *pPlanes)
{
    qnASSERT(pPlanes);
    for (int i = 0; i < qnFrustumPlane_Max; ++i)
        qnPlane_Transform(&g_graphicsDevice.frustumPlanes[i], &g_graphicsDevice.cameraMatrix, &pPlanes[i]);
}

void qnGraphicsDevice_SetTexture(uint32_t texture)
{
    g_graphicsDevice.drawCounts.textureChanges += 1;
    if (texture)
    {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, texture);
    }
    else
    {
        glDisable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
}

void qnGraphicsDevice_DrawPrimitives(const qnVector *pVerts, const qnColour *pVertColours,
                                     const qnTextureCoord *pTextureCoords, const uint16_t *pVertIndices,
                                     uint32_t numberOfIndices, qnPrimitiveType primitiveType)
{
    qnASSERT(g_graphicsDevice.bSceneOpen && pVerts && pVertIndices);

    glBegin(primitiveType);
    for (uint32_t k = 0; k < numberOfIndices; ++k)
    {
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
    g_graphicsDevice.drawCounts.vertices += numberOfIndices;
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
    static const uint16_t vertIndices[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6,
                                             6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
    qnGraphicsDevice_SetTexture(0);
    qnGraphicsDevice_SetModellingMatrix(pMatrix);
    qnGraphicsDevice_DrawPrimitives(verts, vertColours, nullptr, vertIndices, 24, qnPrimitiveType_Lines);
}

void qnGraphicsDevice_Finish(void)
{
    glFinish();
}

bool qnGraphicsDevice_SetFragmentCounting(bool bCount)
{
    qnFragmentCounter &counter = g_graphicsDevice.fragments;
    // A frame being counted keeps its counts running until it ends.
    counter.bWanted = bCount && qnGraphicsDevice_LookUpFragmentQueries();
    return counter.bWanted || !bCount;
}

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
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // The framebuffer object holds the picture until the next frame starts.
    if (g_graphicsDevice.pictureTarget.bDrawing)
    {
        GLint bound = 0;
        glGetIntegerv(QN_GL_READ_FRAMEBUFFER_BINDING, &bound);
        g_framebuffers.glBindFramebuffer(QN_GL_READ_FRAMEBUFFER, g_graphicsDevice.pictureTarget.framebuffer);
        glReadPixels(x, g_graphicsDevice.height - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pPixels);
        g_framebuffers.glBindFramebuffer(QN_GL_READ_FRAMEBUFFER, (GLuint)bound);
        // Its rows run from the top: turned round, bottom-up as the window's.
        for (int32_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
            std::swap_ranges(pPixels + (size_t)top * width, pPixels + (size_t)(top + 1) * width,
                             pPixels + (size_t)bottom * width);
        return true;
    }
    // Once scaled into the window the picture is put back at its own size for the read, and
    // shown scaled again.
    const qnPictureRect &rect = g_graphicsDevice.drawRect;
    if (g_graphicsDevice.bPictureScaled)
        qnGraphicsDevice_ShowPicture(rect, false);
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
    auto lerp = [t](uint8_t x, uint8_t y) -> uint8_t {
        return (uint8_t)((int32_t)(x * (65536 - t) + y * t) >> 16);
    };
    return qnColour_Make(lerp(a.r, b.r), lerp(a.g, b.g), lerp(a.b, b.b), lerp(a.a, b.a));
}

uint32_t qnColour_ToWord(qnColour colour)
{
    return (uint32_t)colour.r | ((uint32_t)colour.g << 8) | ((uint32_t)colour.b << 16) | ((uint32_t)colour.a << 24);
}

qnColour qnColour_FromWord(uint32_t word)
{
    return qnColour_Make((uint8_t)word, (uint8_t)(word >> 8), (uint8_t)(word >> 16), (uint8_t)(word >> 24));
}
