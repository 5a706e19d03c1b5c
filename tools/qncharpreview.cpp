// Drawing a character's contact sheet through the engine.
#include "tools/qncharpreview.h"

#include "tools/fontbake.h"
#include "tools/scenewriter.h"

#include "qnengine/qnengine.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qnskinmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

// Constants

static constexpr int kCell = CHARPREVIEW_CELL_SIZE;
static constexpr int kGap = CHARPREVIEW_GAP;
static constexpr int kHeader = CHARPREVIEW_HEADER;
// Height in pixels of the band Label darkens at the top of a cell; the text starts one row down
// and is clipped to the remaining 14 rows.
static constexpr int kLabelHeight = 15;
static constexpr uint32_t kMemoryPoolSize = 8 * 1024 * 1024;
static constexpr double kFieldOfView = 0.785;        // radians, as the race draws
static constexpr double kPitch = 12.0;               // degrees the camera looks down
static constexpr double kFloorHalfSize = 3.0;        // metres
static constexpr double kFloorSquare = 0.5;
static constexpr qnColour kSky = {170, 190, 210, 255};
static constexpr uint8_t kPaper[3] = {40, 44, 52};

// Records (in no namespace of their own they would be one with other tools' records of the same names)

namespace
{
// A scene handed to the engine's reader from memory.
struct MemoryStream
{
    // Must stay the first member: the callbacks receive a qnFileStream pointer and cast it back to
    // MemoryStream.
    qnFileStream stream;
    // Borrowed, not owned; the vector must outlive the stream and keep its size while it is read.
    const std::vector<uint8_t> *pData;
};

// Bounds in metres. It starts inside out, so the first vertex GrowBox adds sets both ends on each
// axis; a box that never got a vertex stays inverted.
struct Box
{
    double min[3] = {1e30, 1e30, 1e30};
    double max[3] = {-1e30, -1e30, -1e30};
};
} // namespace

// Module globals: none.

// Internal functions: streams

static int Memory_Read(void *pBuffer, int elementSize, int count, qnFileStream *pFileStream)
{
    MemoryStream *pStream = (MemoryStream *)pFileStream;
    if (elementSize <= 0 || count <= 0)
        return 0;
    // Computed in 64 bits so that size times count cannot overflow before it is clamped to what is
    // left.
    int64_t wanted = (int64_t)elementSize * count;
    int64_t left = (int64_t)pStream->pData->size() - pFileStream->position;
    // Only whole elements are delivered, as with fread. With 10 bytes left and a request for 10
    // elements of 4 bytes, min(40, 10) / 4 * 4 = 8 bytes are copied, the position moves by 8 and
    // the result is 2.
    int64_t length = std::min(wanted, left) / elementSize * elementSize;
    std::memcpy(pBuffer, pStream->pData->data() + pFileStream->position, (size_t)length);
    pFileStream->position += (int32_t)length;
    return (int)(length / elementSize);
}

static int Memory_Seek(qnFileStream *pFileStream, int offset, int origin)
{
    // Origins follow fseek: 0 counts from the start, 1 from the current position, and other values
    // from the end.
    int64_t base = origin == 0 ? 0 : origin == 1 ? pFileStream->position : pFileStream->size;
    int64_t position = base + offset;
    // A refused seek leaves the position as it was. The position exactly at the end is allowed, so
    // it stays within 0 to size and Memory_Read never computes a negative remainder.
    if (position < 0 || position > pFileStream->size)
        return -1;
    pFileStream->position = (int32_t)position;
    return 0;
}

static int Memory_Tell(qnFileStream *pFileStream)
{
    return pFileStream->position;
}

static int Memory_Close(qnFileStream *)
{
    return 0;
}

// The stream starts at position 0 and keeps a pointer to `data`, so the argument has to be a named
// vector that lives as long as the stream, not a temporary.
static MemoryStream OpenMemory(const std::vector<uint8_t> &data)
{
    MemoryStream stream = {};
    stream.stream.size = (int32_t)data.size();
    stream.stream.Read = Memory_Read;
    stream.stream.Seek = Memory_Seek;
    stream.stream.Tell = Memory_Tell;
    stream.stream.Close = Memory_Close;
    stream.pData = &data;
    return stream;
}

// Internal functions: the scene around the body

static qnFixed Fixed(double value)
{
    // 16.16 fixed point, rounded to nearest rather than truncated: 0.07 becomes 4587.52, stored as
    // 4588. With 16 integer bits, values must stay within about ±32768.
    return (qnFixed)std::lround(value * 65536.0);
}

static qnVector Vector(double x, double y, double z)
{
    return {Fixed(x), Fixed(y), Fixed(z)};
}

// Appends four vertices of its own for each quad, never sharing them with a neighbour, so each
// quad keeps one flat colour. It forms two triangles over them: with 8 vertices already present
// the indices are 8, 9, 10 and 8, 10, 11. Indices are 16 bits wide, which limits one geometry to
// 65536 vertices; the floor and its mark use 580 and each prop adds 24.
static void AddQuad(SceneWriterMeshGeom *pGeom, const qnVector (&corners)[4], qnColour colour)
{
    uint16_t first = (uint16_t)pGeom->verts.size();
    for (const qnVector &corner : corners)
    {
        pGeom->verts.push_back(corner);
        pGeom->vertColours.push_back(colour);
        pGeom->textureCoords.push_back({0, 0});
        for (int axis = 0; axis < 3; ++axis)
        {
            // Walks x, y and z as an array from the address of x, which relies on the three lying
            // next to each other in that order.
            const qnFixed value = (&corner.x)[axis];
            (&pGeom->bbox.max.x)[axis] = std::max((&pGeom->bbox.max.x)[axis], value);
            (&pGeom->bbox.min.x)[axis] = std::min((&pGeom->bbox.min.x)[axis], value);
        }
    }
    // Corners run clockwise seen from the front: the side the graphics device draws.
    pGeom->primGroups[0].vertIndices.insert(pGeom->primGroups[0].vertIndices.end(),
                                            {first, (uint16_t)(first + 1), (uint16_t)(first + 2), first,
                                             (uint16_t)(first + 2), (uint16_t)(first + 3)});
}

static qnColour ShadeProp(const CharColour &colour, double shade)
{
    // The fraction is dropped: a red of 150 at shade 0.45 gives 67. The shade has to stay between
    // 0 and 1 for the result to fit a byte.
    return {(uint8_t)(colour.r * shade), (uint8_t)(colour.g * shade), (uint8_t)(colour.b * shade), 255};
}

// The floor (a checker with the runner's position marked) and the props, as one mesh tree.
static std::vector<uint8_t> MakeStage(const CharAnimOut &anim, std::string *pError)
{
    SceneWriterMeshGeom floor;
    // The slot number keeps the name distinct for each animation's stage; the mesh below finds its
    // geometry by this same name.
    floor.name = "Floor" + std::to_string(anim.slot);
    // AddQuad only ever widens this box, so it starts from the integer extremes; starting from
    // zero would force the origin into the bounds.
    floor.bbox = {{INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX}};
    floor.primGroups.resize(1);
    double y = anim.floor;
    // 2 * 3.0 / 0.5 gives 12 squares along each side, 144 in all.
    int squares = (int)(2 * kFloorHalfSize / kFloorSquare);
    for (int i = 0; i < squares; ++i)
    {
        for (int j = 0; j < squares; ++j)
        {
            double x0 = -kFloorHalfSize + i * kFloorSquare, z0 = -kFloorHalfSize + j * kFloorSquare;
            double x1 = x0 + kFloorSquare, z1 = z0 + kFloorSquare;
            qnColour colour = (i + j) % 2 ? qnColour{150, 152, 156, 255} : qnColour{126, 128, 133, 255};
            AddQuad(&floor, {Vector(x0, y, z0), Vector(x0, y, z1), Vector(x1, y, z1), Vector(x1, y, z0)}, colour);
        }
    }
    // Half the diagonal of the diamond that marks the origin. It lies 4 mm above y = 0 so that it
    // does not share a plane with a floor at height 0, where the two would flicker through each
    // other.
    const double m = 0.07;
    AddQuad(&floor, {Vector(-m, 0.004, 0), Vector(0, 0.004, m), Vector(m, 0.004, 0), Vector(0, 0.004, -m)},
            {220, 30, 30, 255});
    // Each face of a box: its corners (bit 0 picks the maximum x, bit 1 y, bit 2 z) and its shade.
    static constexpr struct
    {
        // Corner 6 is binary 110: minimum x, maximum y, maximum z. The faces below are, in order,
        // top, bottom, minimum z, maximum z, minimum x and maximum x, each listed in the winding
        // AddQuad expects; reordering the corners of a face can make it disappear.
        int corners[4];
        // Fixed per face instead of lit, so that adjoining sides of a prop differ in brightness
        // and its edges can be seen.
        double shade;
    } kFaces[6] = {{{2, 6, 7, 3}, 1.0}, {{0, 1, 5, 4}, 0.45}, {{0, 2, 3, 1}, 0.8},
                   {{5, 7, 6, 4}, 0.6}, {{4, 6, 2, 0}, 0.7}, {{1, 3, 7, 5}, 0.9}};
    for (const CharProp &prop : anim.props)
    {
        auto corner = [&prop](int i) {
            return Vector((i & 1) ? prop.max.x : prop.min.x, (i & 2) ? prop.max.y : prop.min.y,
                          (i & 4) ? prop.max.z : prop.min.z);
        };
        for (const auto &face : kFaces)
            AddQuad(&floor, {corner(face.corners[0]), corner(face.corners[1]), corner(face.corners[2]), corner(face.corners[3])},
                    ShadeProp(prop.colour, face.shade));
    }
    SceneWriterMesh mesh;
    mesh.name = floor.name;
    mesh.meshGeomName = floor.name;
    mesh.bbox = floor.bbox;
    std::vector<uint8_t> scene;
    // If either part cannot be written, the scene is emptied; DrawSheet takes an empty scene as
    // failure.
    if (!SceneWriter_AddMesh(&scene, mesh, pError) || !SceneWriter_AddMeshGeom(&scene, floor, pError))
        scene.clear();
    return scene;
}

// Internal functions: drawing

// Looking at the middle of the box from `view` degrees round from the runner's front toward its
// right, far enough back that the whole box fits.
static qnMatrix FrameCamera(const Box &box, double view)
{
    double centre[3], radius = 0;
    for (int axis = 0; axis < 3; ++axis)
    {
        centre[axis] = (box.min[axis] + box.max[axis]) / 2;
        // Sums the squares of the half extents, so the root is half the box's diagonal: the radius
        // of the sphere around it. Fitting the sphere makes the framing hold from every view
        // angle.
        radius += (box.max[axis] - box.min[axis]) * (box.max[axis] - box.min[axis]) / 4;
    }
    // The lower limit keeps the camera from moving right up to a very small body.
    radius = std::max(std::sqrt(radius), 0.5);
    // A sphere of radius r just touches the edges of the view cone at r / sin(half the angle);
    // 1.15 adds a margin. A body 0.6 by 1.8 by 0.6 m has radius 0.995 and puts the camera about
    // 2.99 m away.
    double distance = 1.15 * radius / std::sin(kFieldOfView / 2);
    // The label covers the top of the cell: the body sits a little lower.
    centre[1] += 0.08 * radius;
    double yaw = view * M_PI / 180, pitch = kPitch * M_PI / 180;
    // The runner faces -z and its right is -x: the camera stands at (-sin, ., -cos) of the view.
    double toCamera[3] = {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    double at[3] = {-toCamera[0], -toCamera[1], -toCamera[2]};
    // The cross product of world up (0, 1, 0) and `at`, hence level. Its length is the cosine of
    // the pitch, so it must be normalised, and a pitch of 90 degrees would make it zero.
    double right[3] = {at[2], 0, -at[0]};
    double length = std::sqrt(right[0] * right[0] + right[2] * right[2]);
    right[0] /= length;
    right[2] /= length;
    // `at` cross `right`. Both are unit length and perpendicular, so this needs no normalising.
    double up[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                    at[0] * right[1] - at[1] * right[0]};
    return {{Fixed(right[0]), Fixed(right[1]), Fixed(right[2])},
            {Fixed(up[0]), Fixed(up[1]), Fixed(up[2])},
            {Fixed(at[0]), Fixed(at[1]), Fixed(at[2])},
            {Fixed(centre[0] + toCamera[0] * distance), Fixed(centre[1] + toCamera[1] * distance),
             Fixed(centre[2] + toCamera[2] * distance)}};
}

// Puts the skin at one moment of a sequence. The time is set outright on each call, which lets
// DrawSheet go through the cells twice from the beginning. The bone matrices come last because
// they are taken from the updated hierarchy.
static void Pose(qnSkin *pSkin, qnAnimSequence *pSequence, int32_t time, bool bLoop)
{
    qnAnimHierarchy *pHierarchy = qnSkin_GetAnimHierarchy(pSkin);
    qnAnimHierarchy_SetAnimSequence(pHierarchy, pSequence);
    qnAnimHierarchy_SetTime(pHierarchy, time);
    qnAnimHierarchy_Update(pHierarchy, 0, bLoop);
    qnSkin_UpdateBoneMatrices(pSkin, pHierarchy);
}

// Widens the box by the skin as last posed, so Pose must run first. Repeated calls accumulate over
// several poses.
static void GrowBox(Box *pBox, qnSkin *pSkin)
{
    qnSkin_Deform(pSkin);
    uint32_t count = qnSkinGeom_GetNumberOfVerts(qnSkin_GetSkinGeom(pSkin));
    for (uint32_t i = 0; i < count; ++i)
    {
        const qnVector &v = pSkin->pVerts[i];
        // From 16.16 fixed point back to metres.
        const double p[3] = {v.x / 65536.0, v.y / 65536.0, v.z / 65536.0};
        for (int axis = 0; axis < 3; ++axis)
        {
            pBox->min[axis] = std::min(pBox->min[axis], p[axis]);
            pBox->max[axis] = std::max(pBox->max[axis], p[axis]);
        }
    }
}

// A loop ends where it began, so its cells divide the duration by their number and leave the end
// out; other animations divide by one less, so the last cell shows the final pose. If there were 5
// cells, 1000 ms would give 0, 200 ... 800 for a loop and 0, 250 ... 1000 otherwise.
static int32_t CellTime(const CharAnimOut &anim, int cell)
{
    return anim.bLoop ? (int32_t)(anim.duration * cell / CHARPREVIEW_TIMES)
                      : (int32_t)(anim.duration * cell / (CHARPREVIEW_TIMES - 1));
}

// Anti-aliased text over the sheet (rows top first), clipped to a width and height.
static void DrawText(std::vector<uint8_t> *pSheet, int sheetWidth, int x, int y, int width, int height, const char *pFont,
                     int size, const std::string &text)
{
    FontBakeText label;
    std::string error;
    // A label that cannot be rendered is left out without failing the sheet.
    if (!FontBake_RenderText(pFont, size, text.c_str(), 0, &label, &error))
        return;
    // Clipping is against the given width and height only; the caller must choose an area that
    // lies inside the sheet.
    for (int row = 0; row < label.height && row < height; ++row)
    {
        for (int column = 0; column < label.width && column < width; ++column)
        {
            // Coverage weighs the light text (240) against what is already there: over a paper
            // value of 40, coverage 128 gives (40 * 127 + 240 * 128) / 255 = 140.
            int coverage = label.coverage[(size_t)row * label.width + column];
            uint8_t *p = pSheet->data() + ((size_t)(y + row) * sheetWidth + x + column) * 3;
            for (int c = 0; c < 3; ++c)
                p[c] = (uint8_t)((p[c] * (255 - coverage) + 240 * coverage) / 255);
        }
    }
}

// The cell's label on a darkened band along its top.
static void Label(std::vector<uint8_t> *pSheet, int sheetWidth, int x, int y, const std::string &text)
{
    for (int row = 0; row < kLabelHeight; ++row)
    {
        uint8_t *p = pSheet->data() + ((size_t)(y + row) * sheetWidth + x) * 3;
        // Stops one pixel short of the cell's right edge, which leaves a thin line between the
        // bands of neighbouring cells. The text below ends at the same column: 3 + (kCell - 4) =
        // kCell - 1.
        for (int i = 0; i < (kCell - 1) * 3; ++i)
            p[i] = (uint8_t)(p[i] * 2 / 5);
    }
    DrawText(pSheet, sheetWidth, x + 3, y + 1, kCell - 4, kLabelHeight - 1, FONTBAKE_DEFAULT_FONT, 11, text);
}

static void WritePng(void *pContext, void *pData, int size)
{
    // Appends, so the caller empties the vector before encoding.
    std::vector<uint8_t> *pPng = (std::vector<uint8_t> *)pContext;
    pPng->insert(pPng->end(), (uint8_t *)pData, (uint8_t *)pData + size);
}

// Built files carry the folder and a backslash in their names, while the skin and animations are
// named without them. The pointer refers into `result`, and is null when no name matches.
static const std::vector<uint8_t> *FindFile(const CharBuildResult &result, const std::string &fileName)
{
    for (const CharFile &file : result.files)
    {
        if (file.name == std::string(CHAR_FOLDER) + "\\" + fileName)
            return &file.data;
    }
    return nullptr;
}

// Reads the skin and the sequences as the runner does, then draws every cell.
static bool DrawSheet(const CharBuildResult &result, std::vector<uint8_t> *pSheet, int sheetWidth, std::string *pError)
{
    // The result of FindFile is dereferenced directly here and for each animation: a build result
    // passed in must hold the files it names.
    MemoryStream skinStream = OpenMemory(*FindFile(result, result.skinFileName));
    qnEntity *pSkinEntity = qnSceneFileManager_FindChunk(&skinStream.stream, nullptr, nullptr, SceneFileChunk_Skin)
                                ? qnSceneFileManager_ReadEntityTree(&skinStream.stream, false)
                                : nullptr;
    if (!pSkinEntity)
    {
        *pError = "the engine does not read the skin " + result.skinFileName;
        return false;
    }
    // The stream was positioned at a skin chunk, so the entity read from it is a qnSkin.
    qnSkin *pSkin = (qnSkin *)pSkinEntity;
    bool bDrawn = true;
    std::vector<qnColour> pixels((size_t)kCell * kCell);
    // The first animation that fails ends the loop, after its own cleanup below.
    for (size_t index = 0; index < result.anims.size() && bDrawn; ++index)
    {
        const CharAnimOut &anim = result.anims[index];
        MemoryStream animStream = OpenMemory(*FindFile(result, anim.fileName));
        qnAnimSequence *pSequence =
            qnSceneFileManager_FindChunk(&animStream.stream, nullptr, nullptr, SceneFileChunk_AnimSequence)
                ? qnSceneFileManager_ReadAnimSequence(&animStream.stream)
                : nullptr;
        // Built anew for each animation, since floor height and props differ. The vector has to
        // outlive stageStream, which reads from it.
        std::vector<uint8_t> stageScene = MakeStage(anim, pError);
        MemoryStream stageStream = OpenMemory(stageScene);
        qnEntity *pStage = !stageScene.empty() && qnSceneFileManager_FindChunk(&stageStream.stream, nullptr, nullptr,
                                                                                SceneFileChunk_Mesh)
                               ? qnSceneFileManager_ReadEntityTree(&stageStream.stream, false)
                               : nullptr;
        // The bone counts must agree because the sequence is about to drive this skin's hierarchy.
        if (!pSequence || !pStage ||
            qnAnimSequence_GetNumberOfBones(pSequence) != qnAnimHierarchy_GetNumberOfBones(qnSkin_GetAnimHierarchy(pSkin)))
        {
            *pError = "the engine does not read " + anim.fileName + " for this skin";
            bDrawn = false;
        }
        else
        {
            Box box;
            // A first pass over all the cells measures the body without drawing. One camera then
            // serves the whole animation, so movement and size can be compared from cell to cell;
            // a box per cell would recentre each pose.
            for (int cell = 0; cell < CHARPREVIEW_TIMES; ++cell)
            {
                Pose(pSkin, pSequence, CellTime(anim, cell), anim.bLoop);
                GrowBox(&box, pSkin);
            }
            qnMatrix camera = FrameCamera(box, anim.view);
            // Animations fill the sheet row by row. If there were 2 blocks to a row, index 5 would
            // land in row 2, block 1.
            int row = (int)index / CHARPREVIEW_BLOCKS, block = (int)index % CHARPREVIEW_BLOCKS;
            for (int cell = 0; cell < CHARPREVIEW_TIMES; ++cell)
            {
                int32_t time = CellTime(anim, cell);
                // Posed again, because the measuring pass left the skin at the last cell's time.
                Pose(pSkin, pSequence, time, anim.bLoop);
                qnGraphicsDevice_BeginScene();
                qnGraphicsDevice_SetPerspectiveProjection(Fixed(kFieldOfView), Fixed(0.05), Fixed(200));
                qnGraphicsDevice_SetCameraMatrix(&camera);
                qnEntity_RenderTree(pStage);
                qnEntity_RenderTree(pSkinEntity);
                qnGraphicsDevice_ReadPixels(0, 0, kCell, kCell, pixels.data());
                qnGraphicsDevice_EndScene();
                // Cells of one animation touch; the gap comes only between blocks.
                int x0 = block * (CHARPREVIEW_TIMES * kCell + kGap) + cell * kCell;
                int y0 = kHeader + row * kCell;
                // The frame's rows run bottom-up.
                for (int y = 0; y < kCell; ++y)
                {
                    const qnColour *pRow = pixels.data() + (size_t)(kCell - 1 - y) * kCell;
                    uint8_t *pOut = pSheet->data() + ((size_t)(y0 + y) * sheetWidth + x0) * 3;
                    for (int x = 0; x < kCell; ++x)
                    {
                        pOut[x * 3 + 0] = pRow[x].r;
                        pOut[x * 3 + 1] = pRow[x].g;
                        pOut[x * 3 + 2] = pRow[x].b;
                    }
                }
                // Comes after the pixels are copied, since the band darkens what is already in the
                // sheet.
                Label(pSheet, sheetWidth, x0, y0, anim.name + "  " + std::to_string(time) + " ms");
            }
        }
        // Either may be null here when only one of the two could be read.
        if (pStage)
            qnEntity_Destroy(pStage);
        if (pSequence)
            qnAnimSequence_Destroy(pSequence);
    }
    qnEntity_Destroy(pSkinEntity);
    return bDrawn;
}

// Operations

bool CharPreview_Render(const CharBuildResult &result, const std::string &title, std::vector<uint8_t> *pPng,
                        std::string *pError)
{
    // Rounds up so that a partly filled last row still gets its space.
    int rows = ((int)result.anims.size() + CHARPREVIEW_BLOCKS - 1) / CHARPREVIEW_BLOCKS;
    int width = CHARPREVIEW_BLOCKS * CHARPREVIEW_TIMES * kCell + (CHARPREVIEW_BLOCKS - 1) * kGap;
    int height = kHeader + rows * kCell;
    // Three bytes per pixel with no padding between rows; all the offsets into the sheet rely on
    // this.
    std::vector<uint8_t> sheet((size_t)width * height * 3);
    for (size_t i = 0; i < sheet.size(); ++i)
        sheet[i] = kPaper[i % 3];

    // Must come before the video starts. The final 0 keeps a driver already chosen in the
    // environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The window is the size of a single cell: each cell is drawn into it in turn and read back.
    qnPlatformWindow *pWindow = qnPlatform_InitVideo(true) ? qnPlatform_CreateWindow("qnchar", kCell, kCell) : nullptr;
    if (!pWindow)
    {
        *pError = "no OpenGL context for the preview";
        qnPlatform_ShutdownVideo();
        return false;
    }
    qnEngine_SetPacing(false);
    bool bDrawn = qnEngine_Init(pWindow, 16, kCell, kCell, kMemoryPoolSize);
    if (!bDrawn)
        *pError = "the engine does not start";
    else
    {
        qnGraphicsDevice_SetClearColour(kSky);
        bDrawn = DrawSheet(result, &sheet, width, pError);
    }
    // Runs in the reverse order of the start, and also when the engine did not start or drawing
    // failed. The sheet is ordinary memory, so the title and the PNG need none of this.
    qnEngine_Shutdown();
    qnPlatform_DestroyWindow(pWindow);
    qnPlatform_ShutdownVideo();
    if (!bDrawn)
        return false;

    DrawText(&sheet, width, 8, 5, width - 16, kHeader - 5, FONTBAKE_DEFAULT_BOLD_FONT, 15, title);
    // Emptied only once drawing has succeeded; earlier failures leave the caller's bytes
    // untouched.
    pPng->clear();
    if (!stbi_write_png_to_func(WritePng, pPng, width, height, 3, sheet.data(), width * 3))
    {
        *pError = "the sheet cannot be encoded as PNG";
        return false;
    }
    return true;
}
