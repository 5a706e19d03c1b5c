#include "qnengine/qnentity.h"

#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"

#include <climits>
#include <cstring>

// Constants

#define ENTITY_ALL_PLANES ((1u << qnFrustumPlane_Max) - 1)

// Records

// One level of a running traversal, on the traversal's own stack. Release and
// RemoveChild correct these so that a traversal never follows a pointer to an
// entity that is gone or has moved away.
struct qnEntityVisit
{
    qnEntity *pEntity;     // entity visited at this level; null once it is destroyed
    qnEntity *pNextChild;  // child of pEntity to visit after the current one's subtree
    qnEntityVisit *pOuter; // the level above, null at the traversal's root
};

struct qnEntityModule
{
    qnEntityVisit *pInnermostVisit;  // deepest level of the running traversals, null when none runs
};

// Module globals

static qnEntityModule g_entity;

// Internal functions

static void qnEntity_BeginVisit(qnEntityVisit *pVisit, qnEntity *pEntity)
{
    pVisit->pEntity = pEntity;
    pVisit->pNextChild = nullptr;
    pVisit->pOuter = g_entity.pInnermostVisit;
    g_entity.pInnermostVisit = pVisit;
}

static void qnEntity_EndVisit(qnEntityVisit *pVisit)
{
    g_entity.pInnermostVisit = pVisit->pOuter;
}

// Runs pVisitSubtree on each child in sibling order. The next child is read
// before the current one is visited and kept where RemoveChild can step it on,
// and the walk stops as soon as the visited entity itself is destroyed.
static void qnEntity_VisitChildren(qnEntityVisit *pVisit, void (*pVisitSubtree)(qnEntity *pEntity))
{
    qnEntity *pChild = pVisit->pEntity ? pVisit->pEntity->pFirstChild : nullptr;
    while (pChild)
    {
        pVisit->pNextChild = pChild->pNextSibling;
        pVisitSubtree(pChild);
        if (!pVisit->pEntity)
            break;
        pChild = pVisit->pNextChild;
    }
}

static void qnEntity_UpdateSubtree(qnEntity *pEntity)
{
    qnEntityVisit visit;
    qnEntity_BeginVisit(&visit, pEntity);
    if (pEntity->pUpdateCallback)
        pEntity->pUpdateCallback(pEntity);
    qnEntity_VisitChildren(&visit, qnEntity_UpdateSubtree);
    qnEntity_EndVisit(&visit);
}

static void qnEntity_RenderSubtree(qnEntity *pEntity)
{
    qnEntityVisit visit;
    qnEntity_BeginVisit(&visit, pEntity);
    uint32_t flags = pEntity->flags;
    if (!(flags & EntityFlag_Hidden) && (!(flags & EntityFlag_Cull) || qnEntity_IsVisible(pEntity)))
    {
        if (flags & EntityFlag_AlphaSort)
            qnAlphaSortManager_Add(pEntity);
        else if (pEntity->pRenderCallback)
            pEntity->pRenderCallback(pEntity);
    }
    qnEntity_VisitChildren(&visit, qnEntity_RenderSubtree);
    qnEntity_EndVisit(&visit);
}

static bool qnEntity_IsInSubtree(const qnEntity *pEntity, const qnEntity *pRoot)
{
    for (const qnEntity *p = pEntity; p; p = p->pParent)
    {
        if (p == pRoot)
            return true;
    }
    return false;
}

// One row of the transform scaled by one coordinate: the term that coordinate
// contributes to every transformed point.
static qnVector qnEntity_RowTerm(qnFixed coordinate, const qnVector &row)
{
    return qnVector_Make(qnFixed_Mul(coordinate, row.x), qnFixed_Mul(coordinate, row.y),
                         qnFixed_Mul(coordinate, row.z));
}

// Operations

void qnEntity_Init(qnEntity *pEntity, const qnEntityClass *pEntityClass)
{
    qnASSERT(pEntity && pEntityClass);
    qnASSERT(pEntityClass->pDestroy);
    std::memset(pEntity, 0, sizeof(*pEntity));
    pEntity->pEntityClass = pEntityClass;
    pEntity->pUpdateCallback = pEntityClass->pUpdate;
    pEntity->pRenderCallback = pEntityClass->pRender;
    qnMatrix_Identity(&pEntity->localTransformMatrix);
    qnMatrix_Identity(&pEntity->modellingMatrix);
}

void qnEntity_Destroy(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    pEntity->pEntityClass->pDestroy(pEntity);
}

void qnEntity_Release(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    // Running traversals and the blended pass forget the entity before any of it goes.
    for (qnEntityVisit *pVisit = g_entity.pInnermostVisit; pVisit; pVisit = pVisit->pOuter)
    {
        if (pVisit->pEntity == pEntity)
            pVisit->pEntity = nullptr;
    }
    qnAlphaSortManager_Remove(pEntity);

    // Always the current first child: a child's destroy operation may take
    // its later siblings with it, so a next pointer read beforehand could be stale.
    while (qnEntity *pChildEntity = pEntity->pFirstChild)
    {
        qnEntity_Destroy(pChildEntity);
        // A destroy operation that does not release its entity would loop here forever.
        qnASSERT(pEntity->pFirstChild != pChildEntity);
    }
    if (pEntity->pParent)
        qnEntity_RemoveChild(pEntity->pParent, pEntity);
}

void qnEntity_SetName(qnEntity *pEntity, const char *pName)
{
    qnASSERT(pEntity && pName);
    size_t length = 0;
    while (length < qnNAME_LENGTH - 1 && pName[length])
    {
        pEntity->name[length] = pName[length];
        ++length;
    }
    std::memset(pEntity->name + length, 0, qnNAME_LENGTH - length);
}

const char *qnEntity_GetName(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return pEntity->name;
}

int32_t qnEntity_GetClassId(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return pEntity->pEntityClass->classId;
}

void qnEntity_SetUpdateCallback(qnEntity *pEntity, qnEntityOperation pUpdate)
{
    qnASSERT(pEntity);
    pEntity->pUpdateCallback = pUpdate;
}

void qnEntity_SetRenderCallback(qnEntity *pEntity, qnEntityOperation pRender)
{
    qnASSERT(pEntity);
    pEntity->pRenderCallback = pRender;
}

void qnEntity_Update(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    if (pEntity->pUpdateCallback)
        pEntity->pUpdateCallback(pEntity);
}

void qnEntity_Render(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    if (pEntity->pRenderCallback)
        pEntity->pRenderCallback(pEntity);
}

void qnEntity_SetLocalTransformMatrix(qnEntity *pEntity, const qnMatrix *pMatrix)
{
    qnASSERT(pEntity && pMatrix);
    pEntity->localTransformMatrix = *pMatrix;
    qnEntity_UpdateModellingMatrix(pEntity);
}

const qnMatrix *qnEntity_GetLocalTransformMatrix(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return &pEntity->localTransformMatrix;
}

const qnMatrix *qnEntity_GetModellingMatrix(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return &pEntity->modellingMatrix;
}

void qnEntity_UpdateModellingMatrix(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    if (pEntity->pParent)
    {
        const qnMatrix *pParentMatrix = &pEntity->pParent->modellingMatrix;
        qnASSERT((&pEntity->localTransformMatrix) != (&pEntity->modellingMatrix) &&
                 (pParentMatrix) != (&pEntity->modellingMatrix) &&
                 (pParentMatrix) != (&pEntity->localTransformMatrix));
        qnMatrix_Multiply(&pEntity->localTransformMatrix, pParentMatrix, &pEntity->modellingMatrix);
    }
    else
    {
        pEntity->modellingMatrix = pEntity->localTransformMatrix;
    }
    for (qnEntity *pChild = pEntity->pFirstChild; pChild; pChild = pChild->pNextSibling)
        qnEntity_UpdateModellingMatrix(pChild);
}

void qnEntity_SetBBox(qnEntity *pEntity, const qnBBox *pBBox)
{
    qnASSERT(pEntity && pBBox);
    pEntity->bbox = *pBBox;
}

const qnBBox *qnEntity_GetBBox(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return &pEntity->bbox;
}

qnFixed qnEntity_GetClosestDistanceFromNearPlane(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return pEntity->closestDistanceFromNearPlane;
}

void qnEntity_SetFlags(qnEntity *pEntity, uint32_t flags)
{
    qnASSERT(pEntity);
    pEntity->flags = flags;
}

uint32_t qnEntity_GetFlags(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return pEntity->flags;
}

qnEntity *qnEntity_GetParent(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return pEntity->pParent;
}

qnEntity *qnEntity_GetFirstChild(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return pEntity->pFirstChild;
}

qnEntity *qnEntity_GetNextSibling(const qnEntity *pEntity)
{
    qnASSERT(pEntity);
    return pEntity->pNextSibling;
}

void qnEntity_AddChild(qnEntity *pEntity, qnEntity *pChildEntity)
{
    qnASSERT(pEntity && pChildEntity);
    // An entity below itself would make every traversal endless.
    qnASSERT(!qnEntity_IsInSubtree(pEntity, pChildEntity));
    if (pChildEntity->pParent)
        qnEntity_RemoveChild(pChildEntity->pParent, pChildEntity);

    if (!pEntity->pFirstChild)
    {
        pEntity->pFirstChild = pChildEntity;
        pChildEntity->pPrevSibling = nullptr;
    }
    else
    {
        pEntity->pLastChild->pNextSibling = pChildEntity;
        pChildEntity->pPrevSibling = pEntity->pLastChild;
    }
    pChildEntity->pNextSibling = nullptr;
    pEntity->pLastChild = pChildEntity;
    pChildEntity->pParent = pEntity;
}

void qnEntity_RemoveChild(qnEntity *pEntity, qnEntity *pChildEntity)
{
    qnASSERT(pEntity && pChildEntity && pChildEntity->pParent == pEntity);
    // A traversal about to go to this child goes to the one after it instead.
    for (qnEntityVisit *pVisit = g_entity.pInnermostVisit; pVisit; pVisit = pVisit->pOuter)
    {
        if (pVisit->pNextChild == pChildEntity)
            pVisit->pNextChild = pChildEntity->pNextSibling;
    }

    if (pEntity->pFirstChild == pChildEntity)
    {
        qnASSERT(!pChildEntity->pPrevSibling);
        pEntity->pFirstChild = pChildEntity->pNextSibling;
    }
    else
    {
        qnASSERT(pChildEntity->pPrevSibling);
        pChildEntity->pPrevSibling->pNextSibling = pChildEntity->pNextSibling;
    }
    if (pEntity->pLastChild == pChildEntity)
    {
        qnASSERT(!pChildEntity->pNextSibling);
        pEntity->pLastChild = pChildEntity->pPrevSibling;
    }
    else
    {
        qnASSERT(pChildEntity->pNextSibling);
        pChildEntity->pNextSibling->pPrevSibling = pChildEntity->pPrevSibling;
    }
    pChildEntity->pParent = nullptr;
    // A detached entity keeps no links into its old siblings.
    pChildEntity->pPrevSibling = nullptr;
    pChildEntity->pNextSibling = nullptr;
}

void qnEntity_UpdateTree(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    qnEntity_UpdateSubtree(pEntity);
}

void qnEntity_RenderTree(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    qnEntity_RenderSubtree(pEntity);
}

void qnEntity_GetDistanceRange(const qnEntity *pEntity, const qnPlane *pPlane, qnFixed *pNearest, qnFixed *pFarthest)
{
    qnASSERT(pEntity && pPlane && pNearest && pFarthest);
    const qnMatrix &m = pEntity->modellingMatrix;
    const qnBBox &box = pEntity->bbox;
    qnFixed nearest = INT32_MAX, farthest = INT32_MIN;
    for (int corner = 0; corner < 8; ++corner)
    {
        const qnVector local = qnVector_Make((corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                                             (corner & 4) ? box.max.z : box.min.z);
        const qnVector point = qnMatrix_TransformPoint(&m, local);
        const qnFixed distance = qnVector_Dot(pPlane->normal, point) - pPlane->distance;
        nearest = distance < nearest ? distance : nearest;
        farthest = distance > farthest ? distance : farthest;
    }
    *pNearest = nearest;
    *pFarthest = farthest;
}

bool qnEntity_IsVisible(qnEntity *pEntity)
{
    qnASSERT(pEntity);
    qnPlane planes[qnFrustumPlane_Max];
    qnGraphicsDevice_GetViewFrustum(planes);

    // A corner is one x term, one y term and one z term plus pos, so the
    // eight corners share six products per axis instead of 72.
    const qnMatrix &m = pEntity->modellingMatrix;
    const qnBBox &box = pEntity->bbox;
    const qnVector xTerms[2] = {qnEntity_RowTerm(box.min.x, m.right), qnEntity_RowTerm(box.max.x, m.right)};
    const qnVector yTerms[2] = {qnEntity_RowTerm(box.min.y, m.up), qnEntity_RowTerm(box.max.y, m.up)};
    const qnVector zTerms[2] = {qnEntity_RowTerm(box.min.z, m.at), qnEntity_RowTerm(box.max.z, m.at)};

    uint32_t mask = 0;
    qnFixed closestDistance = INT32_MAX;
    for (int corner = 0; corner < 8; ++corner)
    {
        const qnVector &tx = xTerms[corner & 1];
        const qnVector &ty = yTerms[(corner >> 1) & 1];
        const qnVector &tz = zTerms[corner >> 2];
        qnVector point = qnVector_Make(tx.x + ty.x + tz.x + m.pos.x, tx.y + ty.y + tz.y + m.pos.y,
                                       tx.z + ty.z + tz.z + m.pos.z);
        for (int i = 0; i < qnFrustumPlane_Max; ++i)
        {
            qnFixed distance = qnVector_Dot(planes[i].normal, point) - planes[i].distance;
            if (distance >= 0)
                mask |= 1u << i;
            if (i == qnFrustumPlane_Near && distance < closestDistance)
                closestDistance = distance;
        }
    }
    pEntity->closestDistanceFromNearPlane = closestDistance;
    return mask == ENTITY_ALL_PLANES;
}
