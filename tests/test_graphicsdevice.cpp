// The graphics device against a real offscreen OpenGL context.
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testsupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr qnFixed kFov = 0xC8EB, kNear = 0x1999, kFar = 0xC80000;

struct GraphicsDeviceTest : ::testing::Test
{
    void SetUp() override
    {
        TestSupport_StartGraphics();
        qnMath_InitSinTable();
    }
    void TearDown() override
    {
        // Several tests read pixels in mid-frame and return without ending the scene. Closing it
        // here, while the context still exists, keeps an open frame from outliving the test that
        // began it.
        if (g_graphicsDevice.bSceneOpen)
            qnGraphicsDevice_EndScene();
        TestSupport_StopGraphics();
    }
};

void ExpectMatrix(GLenum which, const float (&expected)[16], float tolerance, const char *pWhat)
{
    // OpenGL hands the matrix back column by column, so elements 0 to 2, 4 to 6 and 8 to 10 are
    // the images of the x, y and z axes and 12 to 14 the translation. The element number in a
    // failure message therefore tells a wrong axis from a wrong position.
    float m[16];
    glGetFloatv(which, m);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], expected[i], tolerance) << pWhat << " element " << i;
}

qnMatrix Translation(qnFixed x, qnFixed y, qnFixed z)
{
    qnMatrix m;
    qnMatrix_Identity(&m);
    m.pos = qnVector_Make(x, y, z);
    return m;
}

TEST_F(GraphicsDeviceTest, StartsWithIdentityCameraSoModellingMatricesLoadUnchanged)
{
    qnMatrix m = Translation(0x18000, -0x20000, 0x30000);
    m.right = qnVector_Make(0, 0, -qnFIXED_ONE);
    m.at = qnVector_Make(qnFIXED_ONE, 0, 0);
    qnGraphicsDevice_SetModellingMatrix(&m);
    // Each group of four is one vector of the matrix and its fourth component: right, up (still
    // the identity's), at, then pos. The raw position 0x18000, -0x20000, 0x30000 is 1.5, -2, 3,
    // which a float holds exactly, so the tolerance can be tiny.
    const float expected[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 1.5f, -2, 3, 1};
    ExpectMatrix(GL_MODELVIEW_MATRIX, expected, 1e-6f, "model-view");
}

TEST_F(GraphicsDeviceTest, ModellingMatrixIsRelativeToTheCamera)
{
    // A camera turned a quarter about y and moved; the camera's own matrix as
    // a modelling matrix must land at the view origin unrotated.
    qnMatrix camera;
    qnVector yAxis = qnVector_Make(0, qnFIXED_ONE, 0);
    qnMath_MakeAxisRotationMatrix(&camera, &yAxis, qnMATH_HALF_PI);
    camera.pos = qnVector_Make(0x50000, 0x20000, -0x30000);
    qnGraphicsDevice_SetCameraMatrix(&camera);
    // The camera is set first, so that the matrix loaded after it is combined with the new view; a
    // matrix times its own inverse is the identity. The turn has been through fixed-point sines
    // and products by then, hence the wider tolerance of 2e-3.
    qnGraphicsDevice_SetModellingMatrix(&camera);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    ExpectMatrix(GL_MODELVIEW_MATRIX, identity, 2e-3f, "camera in its own view");
}

TEST_F(GraphicsDeviceTest, PerspectiveProjectionAndFrustumPlanes)
{
    qnGraphicsDevice_SetPerspectiveProjection(kFov, kNear, kFar);
    float fov = kFov / 65536.0f, n = kNear / 65536.0f, f = kFar / 65536.0f;
    // The 4:3 shape enters by scaling the angle, not its tangent: the vertical field of view is
    // 0.75 of the horizontal one. That makes sx about 2.42 and sy about 3.30, where scaling the
    // tangent would have given about 3.22.
    float sx = 1.0f / std::tan(fov / 2), sy = 1.0f / std::tan(0.75f * fov * 0.5f);
    // The 1 in element 11 copies view z into w, so the eye looks along +z. After the division by
    // w, depth is f / (f - n) * (1 - n / z), which is 0 at the near plane and 1 at the far one.
    const float expected[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, f / (f - n), 1, 0, 0, -f * n / (f - n), 0};
    ExpectMatrix(GL_PROJECTION_MATRIX, expected, 1e-4f, "projection");

    const qnPlane *p = g_graphicsDevice.frustumPlanes;
    // A point is inside a plane when its dot product with the normal is at least the distance. The
    // near plane therefore reads z >= n, and the far plane, whose normal is turned back towards
    // the eye, reads -z >= -f, which is why its distance is negative.
    EXPECT_EQ(p[qnFrustumPlane_Near].normal.z, qnFIXED_ONE);
    EXPECT_EQ(p[qnFrustumPlane_Near].distance, kNear);
    EXPECT_EQ(p[qnFrustumPlane_Far].normal.z, -qnFIXED_ONE);
    EXPECT_EQ(p[qnFrustumPlane_Far].distance, -kFar);
    // Side planes pass through the eye and face inwards.
    struct Side
    {
        qnFrustumPlane plane;
        // The normals follow from the clip limits before normalising: a point is right of the left
        // edge when sx * x + z >= 0, which gives (sx, 0, 1), and below the top edge when -sy * y +
        // z >= 0, which gives (0, -sy, 1). The z part is 1 for all four, so it is not stored.
        float x, y;
    } sides[] = {{qnFrustumPlane_Left, sx, 0}, {qnFrustumPlane_Right, -sx, 0},
                 {qnFrustumPlane_Top, 0, -sy}, {qnFrustumPlane_Bottom, 0, sy}};
    for (const Side &s : sides)
    {
        float length = std::sqrt(s.x * s.x + s.y * s.y + 1);
        EXPECT_NEAR(p[s.plane].normal.x / 65536.0f, s.x / length, 2e-3f) << "plane " << s.plane;
        EXPECT_NEAR(p[s.plane].normal.y / 65536.0f, s.y / length, 2e-3f) << "plane " << s.plane;
        EXPECT_NEAR(p[s.plane].normal.z / 65536.0f, 1 / length, 2e-3f) << "plane " << s.plane;
        EXPECT_EQ(p[s.plane].distance, 0) << "plane " << s.plane;
    }
}

TEST_F(GraphicsDeviceTest, WorldFrustumFollowsTheCamera)
{
    qnGraphicsDevice_SetPerspectiveProjection(kFov, kNear, kFar);
    qnPlane planes[qnFrustumPlane_Max];
    // No camera has been set yet, so the identity camera is in force and the world planes must
    // equal the view planes. The distances may differ by one raw unit, 1/65536, for rounding in
    // the transform.
    qnGraphicsDevice_GetViewFrustum(planes);
    for (int i = 0; i < qnFrustumPlane_Max; ++i)
    {
        EXPECT_EQ(planes[i].normal.x, g_graphicsDevice.frustumPlanes[i].normal.x) << i;
        EXPECT_EQ(planes[i].normal.z, g_graphicsDevice.frustumPlanes[i].normal.z) << i;
        EXPECT_NEAR(planes[i].distance, g_graphicsDevice.frustumPlanes[i].distance, 1) << i;
    }
    qnMatrix camera = Translation(0, 0, 5 * qnFIXED_ONE);
    qnGraphicsDevice_SetCameraMatrix(&camera);
    qnGraphicsDevice_GetViewFrustum(planes);
    // Moving a plane adds the dot product of its normal and the camera position to its distance.
    // With the camera at z = 5 the near plane gains 5, while the far plane, with normal z of -1,
    // loses 5 and goes from -200 to -205.
    EXPECT_NEAR(planes[qnFrustumPlane_Near].distance, kNear + 5 * qnFIXED_ONE, 1);
    EXPECT_NEAR(planes[qnFrustumPlane_Far].distance, -kFar - 5 * qnFIXED_ONE, 1) << "far plane at z = 205 facing back";
}

TEST_F(GraphicsDeviceTest, TrianglesAreCountedPerPrimitiveAndLatchedAtPresent)
{
    // The vertices are all zero, so the triangles have no area. The counts have to come from the
    // number of indices and the primitive type, not from what reaches the screen.
    const qnVector verts[7] = {};
    const uint16_t indices[7] = {0, 1, 2, 3, 4, 5, 6};
    EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), 0u) << "before the first frame";
    struct Case
    {
        // A strip of n indices makes n - 2 triangles and a list makes n / 3 rounded down, so the
        // seventh index of the second case is dropped. Lines add nothing, and the frame's total is
        // 2 + 2 + 0 + 1 = 5.
        uint32_t numberOfIndices;
        qnPrimitiveType type;
        uint32_t triangles;
    } cases[] = {{4, qnPrimitiveType_TriangleStrip, 2}, {7, qnPrimitiveType_Triangles, 2}, {6, qnPrimitiveType_Lines, 0}, {3, qnPrimitiveType_Triangles, 1}};
    qnGraphicsDevice_BeginScene();
    for (const Case &c : cases)
        qnGraphicsDevice_DrawPrimitives(verts, nullptr, nullptr, indices, c.numberOfIndices, c.type);
    EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), 0u) << "the open frame is not reported";
    qnGraphicsDevice_EndScene();
    EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), 5u);
    // An empty frame shows that the running count starts again with each scene: the reported
    // number falls from 5 to 0 instead of staying or adding up.
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_EndScene();
    EXPECT_EQ(qnGraphicsDevice_GetNumberOfTriangles(), 0u);
}

// Draws an untextured quad in virtual screen units.
void DrawScreenQuad(qnFixed x0, qnFixed y0, qnFixed x1, qnFixed y1, qnColour colour)
{
    // The strip starts top left, top right, bottom left, which is clockwise on a screen whose y
    // points up, the way round that survives culling. The first corner must be the lower left one:
    // swapping just the x or just the y values would reverse the winding and nothing would be
    // drawn. A scene must be open.
    const qnVector verts[4] = {{x0, y1, 0}, {x1, y1, 0}, {x0, y0, 0}, {x1, y0, 0}};
    const qnColour colours[4] = {colour, colour, colour, colour};
    const uint16_t indices[4] = {0, 1, 2, 3};
    qnGraphicsDevice_DrawPrimitives(verts, colours, nullptr, indices, 4, qnPrimitiveType_TriangleStrip);
}

TEST_F(GraphicsDeviceTest, ScreenProjectionPutsTheOriginBottomLeft)
{
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    qnGraphicsDevice_SetTexture(0);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    // One virtual unit covers two pixels, as 320x240 is stretched over 640x480. This quad fills
    // pixels 0 to 3 on both axes, and the green one fills 636 to 639 across and 476 to 479 up, so
    // the two corner pixels read below lie inside them.
    DrawScreenQuad(0, 0, 2 << 16, 2 << 16, qnColour_Make(255, 0, 0, 255));
    DrawScreenQuad(318 << 16, 238 << 16, 320 << 16, 240 << 16, qnColour_Make(0, 255, 0, 255));
    qnColour bottomLeft = TestSupport_ReadPixel(0, 0);
    qnColour topRight = TestSupport_ReadPixel(639, 479);
    qnColour middle = TestSupport_ReadPixel(320, 240);
    // The mask drops the alpha byte, so that only the colour is compared. Red sits in the lowest
    // byte of the word, which makes pure red 0x0000FF and pure green 0x00FF00.
    EXPECT_EQ(qnColour_ToWord(bottomLeft) & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(qnColour_ToWord(topRight) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(qnColour_ToWord(middle) & 0xFFFFFF, 0u);
}

TEST_F(GraphicsDeviceTest, FrontFacesAreCulledSoClockwiseTrianglesShow)
{
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    const qnVector verts[3] = {{10 << 16, 10 << 16, 0}, {10 << 16, 100 << 16, 0}, {100 << 16, 10 << 16, 0}};
    const qnColour white[3] = {{255, 255, 255, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
    const uint16_t clockwise[3] = {0, 1, 2}, counterClockwise[3] = {0, 2, 1};
    // Both triangles cover the same pixels in the same white, so the one expected to vanish has to
    // go first; after the visible one, the pixel would be white either way. Pixel (40, 40) is
    // virtual (20, 20), well inside the corner at (10, 10).
    qnGraphicsDevice_DrawPrimitives(verts, white, nullptr, counterClockwise, 3, qnPrimitiveType_Triangles);
    EXPECT_EQ(TestSupport_ReadPixel(40, 40).r, 0) << "counter-clockwise on screen is culled";
    qnGraphicsDevice_DrawPrimitives(verts, white, nullptr, clockwise, 3, qnPrimitiveType_Triangles);
    EXPECT_EQ(TestSupport_ReadPixel(40, 40).r, 255) << "clockwise on screen is kept";
}

TEST_F(GraphicsDeviceTest, ReadPixelsGivesARectangleBottomRowFirstAndOnlyInsideTheWindow)
{
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    DrawScreenQuad(0, 0, 2 << 16, 2 << 16, qnColour_Make(255, 0, 0, 255)); // pixels 0 .. 3 on both axes
    qnColour pixels[4 * 4];
    ASSERT_TRUE(qnGraphicsDevice_ReadPixels(2, 2, 4, 4, pixels));
    for (int row = 0; row < 4; ++row)
    {
        // The rectangle starts at pixel (2, 2) and the red quad ends at pixel 3, so two columns
        // and two rows overlap. Row 0 of the result is window row 2, the lowest one asked for.
        for (int column = 0; column < 4; ++column)
            EXPECT_EQ(pixels[row * 4 + column].r, row < 2 && column < 2 ? 255 : 0)
                << "pixel (" << 2 + column << ", " << 2 + row << ")";
    }

    struct Case
    {
        int32_t x, y, width, height;
        const char *pWhy;
    } cases[] = {
        {-1, 0, 2, 1, "starts left of the window"},
        {0, -1, 1, 2, "starts below the window"},
        {639, 0, 2, 1, "runs past the right edge"},
        {0, 479, 1, 2, "runs past the top edge"},
        {0, 0, 0, 1, "no width"},
        {0, 0, 1, -1, "negative height"},
        {1, 0, INT32_MAX, 1, "a width whose end would wrap round"},
    };
    for (const Case &c : cases)
    {
        // The four different bytes make a partial write show up as well as a full one. A refused
        // rectangle must be turned down as a whole, not cut to the part that lies inside the
        // window.
        qnColour sentinel = qnColour_Make(1, 2, 3, 4);
        EXPECT_FALSE(qnGraphicsDevice_ReadPixels(c.x, c.y, c.width, c.height, &sentinel)) << c.pWhy;
        EXPECT_EQ(qnColour_ToWord(sentinel), 0x04030201u) << c.pWhy << ": nothing is written";
    }
}

TEST_F(GraphicsDeviceTest, ThePictureFitsWindowsAsLargeAsItsShapeAllows)
{
    struct Case
    {
        int32_t windowWidth, windowHeight;
        qnPictureRect rect;
        const char *pWhy;
    } cases[] = {
        {640, 480, {0, 0, 640, 480}, "the picture's own size"},
        {1280, 960, {0, 0, 1280, 960}, "twice the size, no bars"},
        {1000, 600, {100, 0, 800, 600}, "wider: bars left and right"},
        {800, 800, {0, 100, 800, 600}, "taller: bars above and below"},
        {1920, 1080, {240, 0, 1440, 1080}, "a 16:9 screen"},
        {641, 480, {0, 0, 640, 480}, "half a pixel of bar is none"},
        {400, 200, {67, 0, 266, 200}, "smaller than the picture"},
        {30000, 1, {14999, 0, 1, 1}, "a sliver keeps a pixel"},
    };
    for (const Case &c : cases)
    {
        // The limiting side is kept and the other follows from 4:3, with fractions dropped. For
        // 400x200 the width is 200 * 4 / 3 = 266, and the bar is (400 - 266) / 2 = 67; for 641x480
        // the bar is 1 / 2 = 0, so the spare column ends up on the right.
        qnPictureRect rect = qnGraphicsDevice_FitPicture(c.windowWidth, c.windowHeight);
        EXPECT_EQ(rect.x, c.rect.x) << c.pWhy;
        EXPECT_EQ(rect.y, c.rect.y) << c.pWhy;
        EXPECT_EQ(rect.width, c.rect.width) << c.pWhy;
        EXPECT_EQ(rect.height, c.rect.height) << c.pWhy;
    }
}

// One frame drawn into a window of some size: what the window shows, and what the device
// reads back as the picture.
struct FittedFrame
{
    int width = 0, height = 0;
    qnPictureScaling scaling = qnPictureScaling_None;
    qnPictureRect rect = {};             // where the window shows the picture
    std::vector<qnColour> window;        // rows bottom-up
    std::vector<qnColour> picture;       // 640x480, empty when it could not be read
    std::vector<qnColour> windowAfterRead;

    // Nothing checks the range, so x and y must lie inside the window and the window must have
    // been captured. The cast comes before the multiplication, which is then done in size_t.
    const qnColour &At(int x, int y) const { return window[(size_t)y * width + x]; }
};

void ReadWindow(int width, int height, std::vector<qnColour> *pPixels)
{
    pPixels->resize((size_t)width * height);
    // Rows of four-byte pixels are a multiple of 4 long at any width, so this alignment adds no
    // padding and the buffer of width * height colours is filled exactly.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pPixels->data());
}

void CaptureFittedFrame(void *pUser)
{
    FittedFrame *pFrame = (FittedFrame *)pUser;
    pFrame->rect = g_graphicsDevice.pictureRect;
    // The order matters: the window is copied before the device reads the picture and again
    // afterwards, so that a read which disturbs the window shows as a difference between the two
    // copies.
    ReadWindow(pFrame->width, pFrame->height, &pFrame->window);
    pFrame->picture.resize(640 * 480);
    // An empty vector stands for a refused read, so callers have to check its size before
    // comparing its contents.
    if (!qnGraphicsDevice_ReadPixels(0, 0, 640, 480, pFrame->picture.data()))
        pFrame->picture.clear();
    ReadWindow(pFrame->width, pFrame->height, &pFrame->windowAfterRead);
}

// A blue clear, a red quad over the bottom-left quarter of the screen and a tilted triangle in
// perspective, whose edges show any pixel that moved, drawn both ways round in other colours, so
// that the picture shows which way round is culled.
FittedFrame DrawFittedFrame(qnPlatformWindow *pWindow, int width, int height,
                            qnPictureScaling cheapest = qnPictureScaling_WindowSystem)
{
    FittedFrame frame;
    // The size has to be in the frame before the scene ends, because the capture sizes its buffers
    // from it.
    frame.width = width;
    frame.height = height;
    EXPECT_TRUE(qnMemoryManager_Init(1024 * 1024));
    qnGraphicsDevice_Init(pWindow, 16, 640, 480);
    qnGraphicsDevice_SetPictureScaling(cheapest);
    qnGraphicsDevice_SetClearColour(qnColour_Make(0, 0, 255, 255));
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetPerspectiveProjection(kFov, kNear, kFar);
    qnMatrix place = Translation(0, 0, 5 * qnFIXED_ONE);
    qnGraphicsDevice_SetModellingMatrix(&place);
    const qnVector verts[3] = {{-qnFIXED_ONE, -qnFIXED_ONE / 3, 0}, {qnFIXED_ONE / 5, qnFIXED_ONE, qnFIXED_ONE}, {qnFIXED_ONE, -qnFIXED_ONE, -qnFIXED_ONE / 2}};
    const qnColour colours[3] = {{255, 255, 0, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}};
    const qnColour otherColours[3] = {{255, 0, 255, 255}, {0, 255, 255, 255}, {128, 128, 128, 255}};
    const uint16_t oneWay[3] = {0, 1, 2}, otherWay[3] = {0, 2, 1};
    qnGraphicsDevice_DrawPrimitives(verts, colours, nullptr, oneWay, 3, qnPrimitiveType_Triangles);
    qnGraphicsDevice_DrawPrimitives(verts, otherColours, nullptr, otherWay, 3, qnPrimitiveType_Triangles);
    qnGraphicsDevice_SetScreenProjection(320, 240);
    DrawScreenQuad(0, 0, 160 << 16, 120 << 16, qnColour_Make(255, 0, 0, 255));
    // The hook receives the address of a local variable. It is set just before the scene ends,
    // which is when the capture is taken, and removed straight after, so it cannot be called with
    // that address once this function has returned.
    qnPlatform_SetPresentHook(CaptureFittedFrame, &frame);
    qnGraphicsDevice_EndScene();
    qnPlatform_SetPresentHook(nullptr, nullptr);
    // The method in use is asked for while the device still exists. It can differ from the one
    // requested: a window smaller than the picture reports qnPictureScaling_None.
    frame.scaling = qnGraphicsDevice_GetPictureScaling();
    qnGraphicsDevice_Shutdown();
    qnMemoryManager_Shutdown();
    return frame;
}

bool IsBlack(const qnColour &c)
{
    return c.r == 0 && c.g == 0 && c.b == 0;
}

TEST(PictureFit, OtherWindowSizesShowTheSamePictureScaledBetweenBlackBars)
{
    qnPlatformWindow *pShared = TestSupport_GetWindow();
    ASSERT_NE(pShared, nullptr);
    // This frame is the standard for all the others. Its window has the picture's own size, so the
    // device has nothing to scale, and the later comparisons are byte for byte against it.
    const FittedFrame reference = DrawFittedFrame(pShared, 640, 480);
    ASSERT_EQ(reference.picture.size(), 640u * 480u);
    EXPECT_EQ(std::memcmp(reference.picture.data(), reference.window.data(), 640 * 480 * sizeof(qnColour)), 0)
        << "a window of the picture's size is the picture";

    struct Case
    {
        int width, height;
        bool bHoldsPicture;  // the device reads back the picture at its own size
        const char *pWhy;
    } cases[] = {
        {1280, 960, true, "twice the size: every pixel a 2x2 block"},
        {2560, 1920, true, "four times the size: every pixel a 4x4 block"},
        {1000, 600, true, "wider: bars left and right"},
        {800, 800, true, "taller: bars above and below"},
        {400, 200, false, "smaller: drawn straight into the rectangle"},
    };
    // Blitted from a framebuffer object where the GL has one, as here (an offscreen window has no
    // window system to scale it); else copied and drawn.
    for (qnPictureScaling scaling : {qnPictureScaling_Blit, qnPictureScaling_Copy})
    {
        for (const Case &c : cases)
        {
            SCOPED_TRACE(std::string(c.pWhy) + (scaling == qnPictureScaling_Blit ? ", blitted" : ", copied and drawn"));
            qnPlatformWindow *pWindow = qnPlatform_CreateWindow("Plim fit", c.width, c.height);
            ASSERT_NE(pWindow, nullptr);
            FittedFrame frame = DrawFittedFrame(pWindow, c.width, c.height, scaling);
            qnPlatform_DestroyWindow(pWindow);
            ASSERT_EQ(frame.window.size(), (size_t)c.width * c.height);
            EXPECT_EQ(frame.scaling, c.bHoldsPicture ? scaling : qnPictureScaling_None);

            const qnPictureRect &rect = frame.rect;
            // Counting the pixels outside the rectangle and the black ones among them gives one
            // check per window. At 1000x600 both must be 200 * 600 = 120000; with no bars both are
            // 0.
            int bars = 0, barPixels = 0;
            for (int y = 0; y < c.height; ++y)
            {
                for (int x = 0; x < c.width; ++x)
                {
                    if (x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height)
                        continue;
                    ++barPixels;
                    bars += IsBlack(frame.At(x, y));
                }
            }
            EXPECT_EQ(bars, barPixels) << "the bars are black";
            // Well inside the red quarter and the blue clear, the picture's own colours.
            auto show = [&](float u, float v) { return frame.At(rect.x + (int)(u * rect.width), rect.y + (int)(v * rect.height)); };
            EXPECT_EQ(qnColour_ToWord(show(0.1f, 0.1f)) & 0xFFFFFF, 0x0000FFu) << "red at the bottom left";
            EXPECT_EQ(qnColour_ToWord(show(0.9f, 0.9f)) & 0xFFFFFF, 0xFF0000u) << "blue at the top right";

            if (!c.bHoldsPicture)
            {
                EXPECT_TRUE(frame.picture.empty()) << "nothing to read at the picture's size";
                continue;
            }
            ASSERT_EQ(frame.picture.size(), reference.picture.size());
            EXPECT_EQ(std::memcmp(frame.picture.data(), reference.picture.data(), 640 * 480 * sizeof(qnColour)), 0)
                << "the picture read back is the one a 640x480 window shows";
            EXPECT_EQ(frame.window.size(), frame.windowAfterRead.size());
            EXPECT_EQ(std::memcmp(frame.window.data(), frame.windowAfterRead.data(), frame.window.size() * sizeof(qnColour)), 0)
                << "reading the picture leaves the window as it was";
            // The block check applies to whole multiples only. A width of 1280 gives 2 and is
            // checked, while 800 gives 1 by integer division, fails the comparison with 640 and is
            // skipped, as its pixels are not equal blocks.
            const int times = rect.width / 640;
            if (rect.width == times * 640 && rect.height == times * 480)
            {
                int differing = 0;
                for (int y = 0; y < rect.height; ++y)
                    for (int x = 0; x < rect.width; ++x)
                        differing += qnColour_ToWord(frame.At(rect.x + x, rect.y + y)) !=
                                     qnColour_ToWord(reference.picture[(size_t)(y / times) * 640 + x / times]);
                EXPECT_EQ(differing, 0) << "each pixel of the picture is a block of " << times << "x" << times;
            }
        }
    }
}

TEST(Colour, LerpAndWordLayout)
{
    // Half of 255 is 127.5, which has to be cut to 127, or 0x7F, in each of the four channels,
    // alpha included.
    qnColour mid = qnColour_Lerp(qnColour_Make(0, 0, 0, 0), qnColour_Make(255, 255, 255, 255), 0x8000);
    EXPECT_EQ(qnColour_ToWord(mid), 0x7F7F7F7Fu);
    qnColour a = qnColour_Make(10, 20, 30, 40), b = qnColour_Make(200, 100, 0, 255);
    EXPECT_EQ(qnColour_ToWord(qnColour_Lerp(a, b, 0)), qnColour_ToWord(a));
    // A weight of exactly one must reach the second colour without losing a unit to rounding, in
    // channels that rise (10 to 200) and in the one that falls (30 to 0).
    EXPECT_EQ(qnColour_ToWord(qnColour_Lerp(a, b, qnFIXED_ONE)), qnColour_ToWord(b));
    EXPECT_EQ(qnColour_ToWord(qnColour_Make(1, 2, 3, 4)), 0x04030201u) << "red in the lowest byte";
    EXPECT_EQ(qnColour_ToWord(qnColour_FromWord(0xA1B2C3D4u)), 0xA1B2C3D4u);
}

TEST_F(GraphicsDeviceTest, SubmissionOutsideAFrameIsAProgrammingError)
{
    // No scene is begun here, so the assertion on bSceneOpen has to stop the call. In the
    // "threadsafe" style GoogleTest starts the test program afresh for each death test instead of
    // only forking it. The expected text is the assertion's own expression, so rewording that
    // assertion means changing it here too.
    const qnVector verts[3] = {};
    const uint16_t indices[3] = {0, 1, 2};
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(qnGraphicsDevice_DrawPrimitives(verts, nullptr, nullptr, indices, 3, qnPrimitiveType_Triangles),
                 "g_graphicsDevice.bSceneOpen && pVerts && pVertIndices");
    // The device's own inverse view matrix is refused as a camera: the argument would be the very
    // matrix that setting a camera has to rewrite.
    qnMatrix *pInverse = &g_graphicsDevice.invViewMatrix;
    EXPECT_DEATH(qnGraphicsDevice_SetCameraMatrix(pInverse), "invViewMatrix");
}

} // namespace
