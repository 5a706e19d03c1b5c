// Mesh geometry built in memory for the drawing tests: a quad as one group of
// two triangles, untextured unless a texture is given.
#pragma once

#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnprimgroup.h"

#include <gtest/gtest.h>

#include <algorithm>

// Corners top-left, top-right, bottom-left, bottom-right (clockwise on screen
// from its front), one colour; the box is the corners' own. Null when the pool is full.
inline qnMeshGeom *MeshSample_MakeQuad(const char *pName, const qnVector (&corners)[4], qnColour colour,
                                       qnTextureInterface *pTexture = nullptr, uint32_t flags = 0)
{
    qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
    if (!pMeshGeom)
        return nullptr;
    qnMeshGeom_SetName(pMeshGeom, pName);
    qnMeshGeom_SetFlags(pMeshGeom, flags);
    qnVector *pVerts = qnMeshGeom_CreateVerts(pMeshGeom, 4);
    qnColour *pColours = qnMeshGeom_CreateVertColours(pMeshGeom, 4);
    qnTextureCoord *pCoords = qnMeshGeom_CreateTextureCoords(pMeshGeom, 4);
    qnBBox bbox = {corners[0], corners[0]};
    for (int i = 0; i < 4; ++i)
    {
        pVerts[i] = corners[i];
        pColours[i] = colour;
        pCoords[i] = {(i & 1) * qnFIXED_ONE, (i >> 1) * qnFIXED_ONE};
        bbox.max = {std::max(bbox.max.x, corners[i].x), std::max(bbox.max.y, corners[i].y),
                    std::max(bbox.max.z, corners[i].z)};
        bbox.min = {std::min(bbox.min.x, corners[i].x), std::min(bbox.min.y, corners[i].y),
                    std::min(bbox.min.z, corners[i].z)};
    }
    qnMeshGeom_SetBBox(pMeshGeom, &bbox);
    qnPrimGroup *pPrimGroup = qnPrimGroup_Create(6);
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    std::copy(indices, indices + 6, qnPrimGroup_GetVertIndices(pPrimGroup));
    qnPrimGroup_SetPrimitiveType(pPrimGroup, GL_TRIANGLES);
    qnMaterial *pMaterial = qnMaterial_Create();
    qnMaterial_SetTexture(pMaterial, pTexture);
    qnPrimGroup_SetMaterial(pPrimGroup, pMaterial);
    EXPECT_TRUE(qnMeshGeom_AddPrimGroup(pMeshGeom, pPrimGroup));
    return pMeshGeom;
}

// An upright square of the given half size facing the camera, at z 0.
inline qnMeshGeom *MeshSample_MakeSquare(const char *pName, qnFixed halfSize, qnColour colour,
                                         qnTextureInterface *pTexture = nullptr, uint32_t flags = 0)
{
    const qnFixed h = halfSize;
    return MeshSample_MakeQuad(pName, {{-h, h, 0}, {h, h, 0}, {-h, -h, 0}, {h, -h, 0}}, colour, pTexture, flags);
}
