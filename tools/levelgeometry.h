// Level geometry: the faces of the description's shapes, turned into mesh geometry (16.16 vertices,
// texture coordinates and vertex colours shaded by face direction, one primitive group per
// texture) and into collision triangles (unit normals, plane distances).
//
// Winding: the graphics device culls front faces with OpenGL's counter-clockwise rule, so what is
// drawn are the triangles whose corners run clockwise on the screen. In the engine's frame (x
// right, y up, z forward, the same handedness as the view) that is every triangle a, b, c whose
// (b - a) x (c - a) points toward the viewer. Every face here is wound so that this product points
// out of the solid, which is also the collision plane's front side. The sky is seen from inside, so
// its product points toward its centre.
#pragma once

#include "tools/leveldesc.h"

#include "qnengine/qncollision.h"
#include "qnengine/qntypes.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

struct LevelVec2
{
    double u = 0, v = 0;
};

// A convex planar polygon: corners wound so that (b - a) x (c - a) is along `normal`.
struct LevelFace
{
    std::vector<LevelVec3> verts;
    std::vector<LevelVec2> uvs;
    LevelVec3 normal;                     // unit
    const LevelSurface *pSurface = nullptr;
    bool bCollide = false;
    bool bWalkable = false;
    int shape = -1;                       // index of the description's shape it belongs to, or -1
    int mesh = -1;                        // index of the description's mesh it belongs to, or -1
};

// One mesh geometry being filled: separate vertices per face (flat shading), a group per texture.
struct LevelRenderGeom
{
    std::vector<qnVector> verts;
    std::vector<qnColour> colours;
    std::vector<qnTextureCoord> textureCoords;
    std::vector<std::string> groupTextures;          // texture name without extension, "" for none
    std::vector<std::vector<uint16_t>> groupIndices;
    qnBBox bbox = {};
};

struct LevelCollisionGeom
{
    std::vector<qnVector> verts;
    std::vector<qnCollisionTriangle> triangles;
    std::map<std::tuple<qnFixed, qnFixed, qnFixed>, uint32_t> vertIndex; // welding by exact position
    bool bFull = false;                               // a vertex did not fit the 16-bit indices
};

LevelVec3 LevelVec3_Sub(const LevelVec3 &a, const LevelVec3 &b);
LevelVec3 LevelVec3_Cross(const LevelVec3 &a, const LevelVec3 &b);
double LevelVec3_Dot(const LevelVec3 &a, const LevelVec3 &b);
LevelVec3 LevelVec3_Normalise(const LevelVec3 &a);
qnFixed LevelGeom_ToFixed(double value);                               // metres to 16.16, rounded
qnVector LevelGeom_ToFixedVector(const LevelVec3 &v);

// Faces of one shape in its own space. bBottom adds the downward face where the shape has one.
void LevelGeom_ShapeFaces(const LevelShape &shape, bool bBottom, std::vector<LevelFace> *pFaces);
// The sky: a sphere of the given radius around the origin, seen from inside; v runs from the
// zenith (0) to the nadir (1), u around the horizon scaleU times.
void LevelGeom_SkyFaces(const LevelSky &sky, std::vector<LevelFace> *pFaces);
// Turns faces pFaces[first...] about the vertical axis by yaw degrees (facing (sin, 0, cos)) and moves them.
void LevelGeom_Place(std::vector<LevelFace> *pFaces, size_t first, const LevelVec3 &position, double yaw);
// The matrix of that placement, rows right, up, at, pos.
qnMatrix LevelGeom_PlacementMatrix(const LevelVec3 &position, double yaw);
// Brightness of a face: ambient light, sky light from above and the sun.
double LevelGeom_Shade(const LevelVec3 &normal, const LevelVec3 &sun, double ambient);

// Appends faces as triangles, coloured by their tint shaded by LevelGeom_Shade (an ambient below 0
// leaves them unshaded, as the sky is); false (nothing added) past 65,536 vertices.
bool LevelGeom_AddRenderFaces(LevelRenderGeom *pGeom, const std::vector<LevelFace> &faces, const LevelVec3 &sun,
                              double ambient);
void LevelGeom_FinishRenderGeom(LevelRenderGeom *pGeom);               // computes the box

// Appends the colliding faces, split until no edge is longer than cell; degenerate triangles are
// dropped. Returns false when the vertices no longer fit 16-bit indices.
bool LevelGeom_AddCollisionFaces(LevelCollisionGeom *pGeom, const std::vector<LevelFace> &faces, double cell);
// Plane of a triangle of fixed-point corners: unit normal of (b - a) x (c - a) and the distance
// normal . a as the engine computes it. False for a degenerate triangle.
bool LevelGeom_MakeCollisionTriangle(const qnVector &a, const qnVector &b, const qnVector &c, qnCollisionTriangle *pTriangle);
