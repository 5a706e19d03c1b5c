/*
 * Keeps a pool of spline entities, each owning an array of knots whose length is fixed at
 * creation. The caller creates a spline, fills the array it gets from qnSpline_GetKnots, and reads
 * knots back through the entity's modelling matrix with qnSpline_GetKnotPosition. No curve is
 * evaluated between knots here. The pool must exist before a spline can be created.
 */
#include "qnengine/qnsplinemanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>

// Records

struct qnSplineManager
{
    qnFreeListDirectory *pSplines;
};

// Module globals

static qnSplineManager g_splineManager;

// Internal functions

static void qnSpline_DestroyEntity(qnEntity *pEntity)
{
    // The cast relies on the entity being at the start of qnSpline.
    qnSpline_Destroy((qnSpline *)pEntity);
}

static void qnSpline_DestroyBlock(void *pBlock)
{
    qnSpline_Destroy((qnSpline *)pBlock);
}

static constexpr qnEntityClass s_splineClass = {EntityClass_Spline, qnSpline_DestroyEntity, nullptr, nullptr};

// Operations

bool qnSplineManager_Init(void)
{
    g_splineManager.pSplines = qnFreeListDirectory_Create(sizeof(qnSpline), qnSPLINE_MAX_SPLINES);
    return g_splineManager.pSplines != nullptr;
}

void qnSplineManager_Shutdown(void)
{
    if (!g_splineManager.pSplines)
        return;
    // Comes before the pool goes, since each spline frees its knots and returns its record to that
    // pool.
    qnSplineManager_DestroyAllSplines();
    qnFreeListDirectory_Destroy(g_splineManager.pSplines);
    g_splineManager.pSplines = nullptr;
}

void qnSplineManager_DestroyAllSplines(void)
{
    if (!g_splineManager.pSplines)
        return;
    qnFreeListDirectory_ForEach(g_splineManager.pSplines, qnSpline_DestroyBlock);
    qnFreeListDirectory_Reset(g_splineManager.pSplines);
}

qnSpline *qnSpline_Create(uint32_t numberOfKnots)
{
    if (!g_splineManager.pSplines)
        return nullptr;
    qnSpline *pSpline = (qnSpline *)qnFreeListDirectory_Allocate(g_splineManager.pSplines);
    if (!pSpline)
        return nullptr;
    // Leaves pKnots null, so a size refused below is caught by the same test as a failed
    // allocation.
    std::memset(pSpline, 0, sizeof(*pSpline));
    qnEntity_Init(&pSpline->entity, &s_splineClass);
    pSpline->numberOfKnots = numberOfKnots;

    // The count may come from a file: a byte size that does not fit in 32
    // bits must fail rather than wrap into a short array.
    uint64_t knotBytes = (uint64_t)numberOfKnots * sizeof(qnSplineKnot);
    if (knotBytes <= UINT32_MAX)
        pSpline->pKnots = (qnSplineKnot *)qnMALLOC((uint32_t)knotBytes);
    if (!pSpline->pKnots)
    {
        // The ordinary destroy works on this half-built spline: the entity is already set up, and
        // missing knots are skipped.
        qnSpline_Destroy(pSpline);
        return nullptr;
    }
    return pSpline;
}

void qnSpline_Destroy(qnSpline *pSpline)
{
    qnASSERT(pSpline);
    if (pSpline->pKnots)
        qnFREE(pSpline->pKnots);
    pSpline->pKnots = nullptr;
    pSpline->numberOfKnots = 0;
    // Released while the record is still allocated, because the entity is part of it.
    qnEntity_Release(&pSpline->entity);
    qnFreeListDirectory_Free(g_splineManager.pSplines, pSpline);
}

uint32_t qnSpline_GetNumberOfKnots(const qnSpline *pSpline)
{
    qnASSERT(pSpline);
    return pSpline->numberOfKnots;
}

qnSplineKnot *qnSpline_GetKnots(qnSpline *pSpline)
{
    qnASSERT(pSpline);
    // The array stays the spline's own and is valid until the spline is destroyed.
    return pSpline->pKnots;
}

void qnSpline_GetKnotPosition(const qnSpline *pSpline, uint32_t index, qnVector *pPos)
{
    qnASSERT(pSpline && index < pSpline->numberOfKnots && pPos);
    // The result may not overwrite the knot, which must stay in the spline's space or the next
    // call would transform it twice. With an unrotated matrix at (10, 0, 0), knot (1, 2, 3) gives
    // (11, 2, 3).
    qnASSERT((&pSpline->pKnots[index].pos) != (pPos));
    *pPos = qnMatrix_TransformPoint(&pSpline->entity.modellingMatrix, pSpline->pKnots[index].pos);
}
