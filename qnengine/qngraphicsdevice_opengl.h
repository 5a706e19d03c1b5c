// The only module that talks to OpenGL: the rendering context, the frame, the
// camera and its inverse, the projection and view frustum, the triangle count,
// render-state setters and the read-back of the frame. Callers hand it
// fixed-point geometry; it converts to floating point at the boundary and
// submits in immediate mode. Callers name primitives and render states with
// the device's own enumerations and never see a GL header.
//
// The picture always has the size given to initialisation. A window of another
// size (resized, fullscreen) shows it as large as fits with its shape kept and
// black bars beside it: a window at least that large gets the picture drawn at
// its own size and then scaled up from a copy, so every pixel is the same as in
// a window of the picture's size; a smaller one gets it drawn straight into the
// smaller rectangle. Read-backs give the picture at its own size.
#pragma once

#include "qnengine/qntypes.h"

#include <cstdint>

struct qnPlatformWindow;

// The values of these enumerations are OpenGL's own: scene files store blend
// factors and primitive types as such numbers, and they pass through unchanged.

enum qnPrimitiveType : uint32_t
{
    qnPrimitiveType_Points = 0x0000,
    qnPrimitiveType_Lines = 0x0001,
    qnPrimitiveType_LineLoop = 0x0002,
    qnPrimitiveType_LineStrip = 0x0003,
    qnPrimitiveType_Triangles = 0x0004,
    qnPrimitiveType_TriangleStrip = 0x0005,
    qnPrimitiveType_TriangleFan = 0x0006,
};

// Capabilities switched with qnGraphicsDevice_Enable and qnGraphicsDevice_Disable.
enum qnRenderState : uint32_t
{
    qnRenderState_CullFace = 0x0B44,
    qnRenderState_Fog = 0x0B60,
    qnRenderState_DepthTest = 0x0B71,
    qnRenderState_AlphaTest = 0x0BC0,
    qnRenderState_Blend = 0x0BE2,
};

enum qnCompareFunc : uint32_t
{
    qnCompareFunc_Never = 0x0200,
    qnCompareFunc_Less = 0x0201,
    qnCompareFunc_Equal = 0x0202,
    qnCompareFunc_LessEqual = 0x0203,
    qnCompareFunc_Greater = 0x0204,
    qnCompareFunc_NotEqual = 0x0205,
    qnCompareFunc_GreaterEqual = 0x0206,
    qnCompareFunc_Always = 0x0207,
};

enum qnBlendFactor : uint32_t
{
    qnBlendFactor_Zero = 0x0000,
    qnBlendFactor_One = 0x0001,
    qnBlendFactor_SrcColour = 0x0300,
    qnBlendFactor_OneMinusSrcColour = 0x0301,
    qnBlendFactor_SrcAlpha = 0x0302,
    qnBlendFactor_OneMinusSrcAlpha = 0x0303,
    qnBlendFactor_DstAlpha = 0x0304,
    qnBlendFactor_OneMinusDstAlpha = 0x0305,
    qnBlendFactor_DstColour = 0x0306,
    qnBlendFactor_OneMinusDstColour = 0x0307,
    qnBlendFactor_SrcAlphaSaturate = 0x0308,
};

// Frustum planes, in this order.
enum qnFrustumPlane
{
    qnFrustumPlane_Near,
    qnFrustumPlane_Far,
    qnFrustumPlane_Left,
    qnFrustumPlane_Right,
    qnFrustumPlane_Top,
    qnFrustumPlane_Bottom,
    qnFrustumPlane_Max
};

// How the picture meets the window in the current frame.
enum qnPictureFit
{
    qnPictureFit_Exact,   // the window is the picture's size
    qnPictureFit_Scaled,  // larger: drawn at its own size, then scaled up from a copy
    qnPictureFit_Shrunk,  // smaller in some direction: drawn into the smaller rectangle
};

// A rectangle of the window, in pixels from the bottom-left corner.
struct qnPictureRect
{
    int32_t x, y, width, height;
};

// The immediate-mode work of a frame besides its triangles.
struct qnDrawCounts
{
    uint32_t draws;            // primitive batches (glBegin ... glEnd)
    uint32_t vertices;         // vertices submitted
    uint32_t textureChanges;   // textures bound or texturing switched off
};

// Fragments of a frame as the driver counts them, when it does (a query object of each kind).
struct qnFragmentCounter
{
    int32_t bWanted;                 // count while frames are drawn
    int32_t bLookedUp;               // the driver was asked what it can count
    int32_t bAvailable;              // it counts shaded fragments and those passing the depth test
    uint32_t queries[2];             // shaded, passed
    int32_t bRunning;                // in the frame being drawn
    int32_t bCounted;                // the last presented frame was counted
    uint32_t shaded, passed;         // of the last presented frame
};

struct qnGraphicsDevice
{
    qnPlatformWindow *hWnd;          // window given to initialisation (it is also the drawable)
    void *hGLRC;                     // rendering context
    int32_t bSceneOpen;              // a frame is open
    int32_t colourDepth;             // colour bits asked of the pixel format
    uint32_t numberOfTriangles;      // submitted since the last EndScene
    uint32_t numberOfTrianglesLastFrame;
    qnDrawCounts drawCounts;         // since the last EndScene
    qnDrawCounts drawCountsLastFrame;
    int32_t width, height;           // the picture's size in pixels
    qnPictureFit pictureFit;         // of the current (or last) frame
    qnPictureRect drawRect;          // where the frame is drawn: the picture's size, or the shrunk rectangle
    qnPictureRect pictureRect;       // where the window shows the picture
    uint32_t pictureTexture;         // the copy a scaled picture is shown from (0 until needed)
    int32_t bPictureScaled;          // the frame's picture has been scaled into the window
    qnMatrix cameraMatrix;           // camera's world matrix
    qnMatrix invViewMatrix;          // its rigid inverse
    qnPlane frustumPlanes[qnFrustumPlane_Max]; // view space
    qnFragmentCounter fragments;
};

extern qnGraphicsDevice g_graphicsDevice;

int qnGraphicsDevice_Init(qnPlatformWindow *hWnd, int32_t colourDepth, uint16_t width, uint16_t height); // always 1
void qnGraphicsDevice_Shutdown(void);                          // releases the context
void qnGraphicsDevice_BeginScene(void);                        // fits the picture to the window, clears colour and depth; opens the frame
void qnGraphicsDevice_EndScene(void);                          // scales the picture into the window when needed, presents; latches the triangle count
qnPictureRect qnGraphicsDevice_FitPicture(int32_t windowWidth, int32_t windowHeight); // the largest rectangle of the picture's shape, centred
uint32_t qnGraphicsDevice_GetNumberOfTriangles(void);          // triangles of the last presented frame
const qnDrawCounts *qnGraphicsDevice_GetDrawCounts(void);      // batches, vertices and texture changes of the last presented frame
int32_t qnGraphicsDevice_GetWidth(void);
int32_t qnGraphicsDevice_GetHeight(void);
void qnGraphicsDevice_SetClearColour(qnColour colour);
void qnGraphicsDevice_SetPerspectiveProjection(qnFixed fov, qnFixed nearZ, qnFixed farZ); // fov in radians; rebuilds the frustum
void qnGraphicsDevice_SetScreenProjection(uint16_t virtualWidth, uint16_t virtualHeight); // 2D: origin bottom-left, y up
void qnGraphicsDevice_SetCameraMatrix(const qnMatrix *pMatrix); // also computes the inverse view
const qnMatrix *qnGraphicsDevice_GetCameraMatrix(void);
void qnGraphicsDevice_SetModellingMatrix(const qnMatrix *pMatrix); // loads matrix * inverse view
void qnGraphicsDevice_GetViewFrustum(qnPlane *pPlanes);        // six world-space planes, near first
void qnGraphicsDevice_SetTexture(uint32_t texture);            // 0 disables texturing
void qnGraphicsDevice_DrawPrimitives(const qnVector *pVerts, const qnColour *pVertColours,
                                     const qnTextureCoord *pTextureCoords, const uint16_t *pVertIndices,
                                     uint32_t numberOfIndices, qnPrimitiveType primitiveType);
int qnGraphicsDevice_Enable(qnRenderState capability);
int qnGraphicsDevice_Disable(qnRenderState capability);
int qnGraphicsDevice_SetBlendFunc(qnBlendFactor sourceFactor, qnBlendFactor destinationFactor);
int qnGraphicsDevice_SetAlphaFunc(qnCompareFunc comparison, qnFixed reference); // reference in 0 .. 1.0
int qnGraphicsDevice_SetDepthMask(int bFlag);
void qnGraphicsDevice_SetDepthRange(qnFixed nearDepth, qnFixed farDepth); // window depths of the near and far planes, 0 .. 1.0; 0 and 1.0 at start
int qnGraphicsDevice_SetFogStart(qnFixed distance);
int qnGraphicsDevice_SetFogEnd(qnFixed distance);
void qnGraphicsDevice_SetFogColour(qnColour colour);
void qnGraphicsDevice_DrawLine(const qnVector *pStart, const qnVector *pEnd, qnColour colour);    // world space
void qnGraphicsDevice_DrawBox(const qnFixed *pBox, const qnMatrix *pMatrix, qnColour colour);     // six values: one corner, then the other
// Measuring. Finish waits until everything submitted is drawn. Fragment counting, when on, counts
// each frame's fragments from the scene's start to its end (before any scaling into the window),
// waiting at the end of the frame for the figures; it is for measuring, not for play.
void qnGraphicsDevice_Finish(void);
bool qnGraphicsDevice_SetFragmentCounting(bool bCount);        // false (and off) when the driver cannot count them
bool qnGraphicsDevice_GetFragmentCounts(uint32_t *pShaded, uint32_t *pPassed); // the last presented frame's; false if it was not counted
bool qnGraphicsDevice_ReadPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                                 qnColour *pPixels); // the frame being drawn or presented, rows bottom-up; false (nothing read) unless the rectangle lies inside the picture and the window holds it at its own size

qnColour qnColour_Make(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
qnColour qnColour_Lerp(qnColour a, qnColour b, qnFixed t);     // per channel; t = 0 gives a, 1.0 gives b
uint32_t qnColour_ToWord(qnColour colour);                     // red in the lowest byte
qnColour qnColour_FromWord(uint32_t word);
