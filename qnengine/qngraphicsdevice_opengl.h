// The only module that talks to OpenGL: the rendering context, the frame, the
// camera and its inverse, the projection and view frustum, the triangle count,
// and render-state setters. Callers hand it fixed-point geometry; it converts
// to floating point at the boundary and submits in immediate mode.
#pragma once

#include "qnengine/qntypes.h"

#include <GL/gl.h>

struct qnPlatformWindow;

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

struct qnGraphicsDevice
{
    qnPlatformWindow *hWnd;          // window given to initialisation (it is also the drawable)
    void *hGLRC;                     // rendering context
    int32_t bSceneOpen;              // a frame is open
    int32_t colourDepth;             // colour bits asked of the pixel format
    uint32_t numberOfTriangles;      // submitted since the last EndScene
    uint32_t numberOfTrianglesLastFrame;
    int32_t width, height;           // client size in pixels
    qnMatrix cameraMatrix;           // camera's world matrix
    qnMatrix invViewMatrix;          // its rigid inverse
    qnPlane frustumPlanes[qnFrustumPlane_Max]; // view space
};

extern qnGraphicsDevice g_graphicsDevice;

int qnGraphicsDevice_Init(qnPlatformWindow *hWnd, int32_t colourDepth, uint16_t width, uint16_t height); // always 1
void qnGraphicsDevice_Shutdown(void);                          // releases the context
void qnGraphicsDevice_BeginScene(void);                        // clears colour and depth; opens the frame
void qnGraphicsDevice_EndScene(void);                          // presents; latches the triangle count
uint32_t qnGraphicsDevice_GetNumberOfTriangles(void);          // triangles of the last presented frame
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
                                     uint32_t numberOfIndices, GLenum primitiveType);
int qnGraphicsDevice_Enable(GLenum capability);
int qnGraphicsDevice_Disable(GLenum capability);
int qnGraphicsDevice_SetBlendFunc(GLenum sourceFactor, GLenum destinationFactor);
int qnGraphicsDevice_SetAlphaFunc(GLenum comparison, qnFixed reference);
int qnGraphicsDevice_SetDepthMask(int bFlag);
int qnGraphicsDevice_SetFogStart(qnFixed distance);
int qnGraphicsDevice_SetFogEnd(qnFixed distance);
void qnGraphicsDevice_SetFogColour(qnColour colour);
void qnGraphicsDevice_DrawLine(const qnVector *pStart, const qnVector *pEnd, qnColour colour);    // world space
void qnGraphicsDevice_DrawBox(const qnFixed *pBox, const qnMatrix *pMatrix, qnColour colour);     // six values: one corner, then the other

qnColour qnColour_Make(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
qnColour qnColour_Lerp(qnColour a, qnColour b, qnFixed t);     // per channel; t = 0 gives a, 1.0 gives b
uint32_t qnColour_ToWord(qnColour colour);                     // red in the lowest byte
qnColour qnColour_FromWord(uint32_t word);
