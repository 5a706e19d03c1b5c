// Primitive groups: one run of indexed primitives of a mesh or skin geometry,
// drawn with one material. A group's header and its 16-bit vertex indices are
// one allocation; the groups of a geometry form a doubly linked list in
// drawing order, owned by the geometry.
#pragma once

#include "qnengine/qntypes.h"

struct qnMaterial;

struct qnPrimGroup
{
    uint32_t numberOfVertIndices;  // fixed at creation
    uint32_t primitiveType;        // a qnPrimitiveType as stored, handed to the device unchanged
    qnMaterial *pMaterial;         // owned; null until set
    qnPrimGroup *pPrev;            // previous group of the same geometry
    qnPrimGroup *pNext;            // next group of the same geometry
    // numberOfVertIndices unsigned 16-bit indices follow the header.
};

qnPrimGroup *qnPrimGroup_Create(uint32_t numberOfVertIndices);      // zero-filled; null when memory runs out
void qnPrimGroup_Destroy(qnPrimGroup *pPrimGroup);                  // destroys the material, frees the block; links untouched
uint32_t qnPrimGroup_GetNumberOfVertIndices(const qnPrimGroup *pPrimGroup);
uint16_t *qnPrimGroup_GetVertIndices(qnPrimGroup *pPrimGroup);      // the indices, right after the header
void qnPrimGroup_SetPrimitiveType(qnPrimGroup *pPrimGroup, uint32_t primitiveType);
uint32_t qnPrimGroup_GetPrimitiveType(const qnPrimGroup *pPrimGroup);
void qnPrimGroup_SetMaterial(qnPrimGroup *pPrimGroup, qnMaterial *pMaterial); // the group takes ownership
qnMaterial *qnPrimGroup_GetMaterial(const qnPrimGroup *pPrimGroup);
void qnPrimGroup_SetNext(qnPrimGroup *pPrimGroup, qnPrimGroup *pNext);  // only where no link is set yet
void qnPrimGroup_SetPrev(qnPrimGroup *pPrimGroup, qnPrimGroup *pPrev);  // only where no link is set yet
qnPrimGroup *qnPrimGroup_GetNext(const qnPrimGroup *pPrimGroup);
qnPrimGroup *qnPrimGroup_GetPrev(const qnPrimGroup *pPrimGroup);
bool qnPrimGroup_AreVertIndicesBelow(const qnPrimGroup *pPrimGroup, uint32_t limit); // every index < limit

// Chains, as a geometry keeps them (first and last group).
void qnPrimGroup_AppendToChain(qnPrimGroup **ppFirst, qnPrimGroup **ppLast, qnPrimGroup *pPrimGroup); // links it after the last
void qnPrimGroup_DestroyChain(qnPrimGroup *pFirst);                  // every group from pFirst on
uint32_t qnPrimGroup_GetChainLength(const qnPrimGroup *pFirst);      // groups from pFirst on
void qnPrimGroup_DrawChain(const qnPrimGroup *pFirst, const qnVector *pVerts, const qnColour *pVertColours,
                           const qnTextureCoord *pTextureCoords);    // per group: its material, then its primitives
