// Small scene objects described for the scene writer, shared by the tests and
// the fuzz corpus: one quad of geometry, and one skinned body with two bones.
#pragma once

#include "tools/scenewriter.h"

#include <vector>

// A textured quad over four vertices, in two groups: a strip with a texture, and a plain triangle.
inline SceneWriterMeshGeom SceneSample_QuadGeom(const char *pName, const char *pTexture = "wall.dds")
{
    SceneWriterMeshGeom geom;
    geom.name = pName;
    geom.bbox = {{qnFIXED_ONE, qnFIXED_ONE, 0}, {0, 0, 0}};
    geom.verts = {{0, 0, 0}, {qnFIXED_ONE, 0, 0}, {0, qnFIXED_ONE, 0}, {qnFIXED_ONE, qnFIXED_ONE, 0}};
    geom.vertColours = std::vector<qnColour>(4, qnColour{255, 255, 255, 255});
    geom.textureCoords = {{0, 0}, {qnFIXED_ONE, 0}, {0, qnFIXED_ONE}, {qnFIXED_ONE, qnFIXED_ONE}};
    geom.primGroups = {{SceneFilePrimitive_TriangleStrip, {0, 1, 2, 3}, pTexture},
                       {SceneFilePrimitive_Triangles, {0, 1, 2}, ""}};
    return geom;
}

// "BodyGeom": two bones, the second a child of the first; three vertices, one group textured "wall.dds".
inline SceneWriterSkinGeom SceneSample_BodyGeom(void)
{
    SceneWriterSkinGeom geom;
    geom.name = "BodyGeom";
    geom.rootBoneIndex = 0;
    geom.verts = {{{0, 0, 0}, 0}, {{qnFIXED_ONE, 0, 0}, 1}, {{0, qnFIXED_ONE, 0}, 1}};
    geom.vertColours = std::vector<qnColour>(3, qnColour{1, 2, 3, 4});
    geom.textureCoords = std::vector<qnTextureCoord>(3, qnTextureCoord{5, 6});
    geom.primGroups = {{SceneFilePrimitive_Triangles, {0, 1, 2}, "wall.dds"}};
    geom.bones = {{{{0, 0, 0, qnFIXED_ONE}, {0, qnFIXED_ONE, 0}}, 1, -1},
                  {{{0, 46341, 0, 46341}, {0, 2 * qnFIXED_ONE, 0}}, -1, -1}};
    return geom;
}
