// Splines: entities carrying an ordered list of knots in their own space (the
// race route). No curve is defined through the knots; the only evaluation is
// a knot's world position, which follows the spline entity's transform.
#pragma once

#include "qnengine/qnentity.h"

struct qnSplineKnot
{
    qnVector pos;  // in the spline's own space
};
static_assert(sizeof(qnSplineKnot) == 12);

struct qnSpline
{
    qnEntity entity;         // class EntityClass_Spline
    uint32_t numberOfKnots;
    qnSplineKnot *pKnots;    // from the memory manager, in file order
};

#define qnSPLINE_MAX_SPLINES 1

bool qnSplineManager_Init(void);                     // creates the pool of one spline
void qnSplineManager_Shutdown(void);                 // destroys every spline, then the pool
void qnSplineManager_DestroyAllSplines(void);        // destroys every live spline and resets the pool
qnSpline *qnSpline_Create(uint32_t numberOfKnots);   // knots uninitialised; null when the pool is full or the knots do not fit
void qnSpline_Destroy(qnSpline *pSpline);            // frees the knots, releases the entity, returns the block
uint32_t qnSpline_GetNumberOfKnots(const qnSpline *pSpline);
qnSplineKnot *qnSpline_GetKnots(qnSpline *pSpline);  // for the scene reader to fill
void qnSpline_GetKnotPosition(const qnSpline *pSpline, uint32_t index, qnVector *pPos); // knot through the modelling matrix
