/*
 * Runs pooled particle emitters as engine entities: an entity class table routes destroy, update
 * and render calls to the emitter functions. Each update first spawns particles into dead slots,
 * then ages and moves the live ones through replaceable spawn and update operations. Rendering
 * turns live particles into camera-facing quads in one shared draw buffer and draws them before
 * returning, so emitters must not render at the same time. qnParticleManager_Init has to succeed
 * before an emitter can be created, and a particle slot counts as free when its life is 0 or less.
 */
#include "qnengine/qnparticlemanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnrandom.h"
#include "qnengine/qntexturemanager.h"

#include <cstring>

// Constants

#define PARTICLE_FADE_NONE 0x7FFFFFFF
#define PARTICLE_VERTS_PER_PARTICLE 4
#define PARTICLE_INDICES_PER_PARTICLE 6
// With 128 particles this is 512 vertices and 768 indices; the highest index, 511, fits the 16-bit
// index type.
#define PARTICLE_MAX_VERTS (qnPARTICLE_MAX_PARTICLES * PARTICLE_VERTS_PER_PARTICLE)
#define PARTICLE_MAX_INDICES (qnPARTICLE_MAX_PARTICLES * PARTICLE_INDICES_PER_PARTICLE)
// dt * 65 as a fixed value is dt in roughly seconds.
#define PARTICLE_FORCE_TIME_SCALE 65
// The box grows by a quarter beyond the estimated reach.
#define PARTICLE_BBOX_MARGIN 0x14000
// A box extent is held below this so that the frustum test's corner sums
// (three rotated terms plus the position) stay within 16.16.
#define PARTICLE_BBOX_MAX_EXTENT 0x20000000

// Records

// One draw buffer shared by every emitter: the quads of up to 128 particles.
struct qnParticleDrawBuffer
{
    // Positions and colours are rewritten from slot 0 by each emitter that draws, so they hold
    // nothing worth keeping between draws.
    qnVector verts[PARTICLE_MAX_VERTS];
    qnColour vertColours[PARTICLE_MAX_VERTS];
    qnTextureCoord textureCoords[PARTICLE_MAX_VERTS];  // constant
    uint16_t vertIndices[PARTICLE_MAX_INDICES];         // constant
};

struct qnParticleManager
{
    qnFreeList *pEmitterList;
    // Compared with the entity's distance from the near plane in qnParticleEmitter_GetFadeScale.
    qnFixed fadeStart, fadeEnd;
    qnParticleDrawBuffer drawBuffer;
};

// Module globals

static qnParticleManager g_particleManager;

// Internal functions

static void qnParticleEmitter_DestroyEntity(qnEntity *pEntity)
{
    // The cast in these three adapters holds only while the entity is the first member of
    // qnParticleEmitter.
    qnParticleEmitter_Destroy((qnParticleEmitter *)pEntity);
}

static void qnParticleEmitter_UpdateEntity(qnEntity *pEntity)
{
    qnParticleEmitter_Update((qnParticleEmitter *)pEntity);
}

static void qnParticleEmitter_RenderEntity(qnEntity *pEntity)
{
    qnParticleEmitter_Render((qnParticleEmitter *)pEntity);
}

static void qnParticleEmitter_DestroyBlock(void *pBlock)
{
    qnParticleEmitter_Destroy((qnParticleEmitter *)pBlock);
}

static constexpr qnEntityClass s_particleEmitterClass = {EntityClass_ParticleEmitter, qnParticleEmitter_DestroyEntity,
                                                         qnParticleEmitter_UpdateEntity,
                                                         qnParticleEmitter_RenderEntity};

// The stride is the emitter's own particleSize, since a particle type may append fields after the
// qnParticle part. Plain qnParticle indexing would land inside the wrong record.
static inline qnParticle *qnParticleEmitter_ParticleAt(const qnParticleEmitter *pParticleEmitter, uint32_t index)
{
    return (qnParticle *)(pParticleEmitter->pParticles + (size_t)index * pParticleEmitter->particleSize);
}

// A value from max down to min inclusive. A range given the wrong way round
// would divide by zero or by a negative count; it is read from its lower end.
static qnFixed qnParticle_Random(qnFixed max, qnFixed min)
{
    // The limits are widened to 64 bits so that neither the difference nor the + 1 can overflow,
    // even for the full 32-bit range.
    int64_t low = min, high = max;
    if (high < low)
    {
        low = max;
        high = min;
    }
    uint32_t random = qnRandom_Get();
    // For max 5 and min 3 the span is 3, so a random value of 10 gives 10 % 3 + 3 = 4. Equal
    // limits give a span of 1 and return that limit, though a random number is still consumed.
    return (qnFixed)((int64_t)random % (high - low + 1) + low);
}

static qnVector qnParticle_RandomVector(const qnVector &max, const qnVector &min)
{
    // Drawn x, y, z in turn.
    qnVector v;
    // Separate statements fix the order of the draws; as arguments of one call, C++ would leave
    // that order open.
    v.x = qnParticle_Random(max.x, min.x);
    v.y = qnParticle_Random(max.y, min.y);
    v.z = qnParticle_Random(max.z, min.z);
    return v;
}

// A fixed-point product that saturates at the 32-bit range instead of wrapping,
// for the box estimate, whose lifetime squared easily leaves 16.16.
static int64_t qnParticle_SaturatingMul(int64_t a, int64_t b)
{
    // Both factors fit in 32 bits, so the 64-bit product cannot overflow. 300.0 * 300.0 would be
    // 90000.0, beyond the 16.16 limit of just under 32768.0, and returns INT32_MAX.
    int64_t product = (a * b) >> 16;
    if (product > INT32_MAX)
        return INT32_MAX;
    if (product < INT32_MIN)
        return INT32_MIN;
    return product;
}

// Estimates the reach along one axis as offset + direction * speed * lifetime + force * lifetime
// squared / 2 + half size, plus the margin. Offset 1.0, direction 1.0, speed 2.0, lifetime 3.0, no
// force and half size 1.0 sum to 8.0 and return 10.0.
static qnFixed qnParticle_Extent(qnFixed posOffset, qnFixed direction, qnFixed speed, qnFixed lifetime, qnFixed force,
                                 qnFixed halfSize)
{
    int64_t travel = qnParticle_SaturatingMul(qnParticle_SaturatingMul(direction, speed), lifetime);
    int64_t fall = qnParticle_SaturatingMul(
        qnParticle_SaturatingMul(qnParticle_SaturatingMul(force, lifetime), lifetime), qnFIXED_ONE / 2);
    // Each term fits in 32 bits, so the 64-bit sum and the margin product below have room to
    // spare.
    int64_t extent = (int64_t)posOffset + travel + fall + halfSize;
    // A negative direction or force can pull the sum below zero; its size is what counts, because
    // the caller mirrors the result into both box corners.
    if (extent < 0)
        extent = -extent;
    extent = (extent * PARTICLE_BBOX_MARGIN) >> 16;
    // The cap is 8192.0 in 16.16.
    return extent > PARTICLE_BBOX_MAX_EXTENT ? PARTICLE_BBOX_MAX_EXTENT : (qnFixed)extent;
}

static qnFixed qnParticle_Abs(qnFixed value)
{
    return value < 0 ? -value : value;
}

static qnFixed qnParticle_Max(qnFixed a, qnFixed b)
{
    return a > b ? a : b;
}

// The texture coordinates and indices of every slot never change. Corners
// run top-left, top-right, bottom-left, bottom-right.
static void qnParticleManager_FillConstantBuffers(void)
{
    static constexpr qnTextureCoord s_cornerCoords[PARTICLE_VERTS_PER_PARTICLE] = {
        {0, qnFIXED_ONE}, {qnFIXED_ONE, qnFIXED_ONE}, {0, 0}, {qnFIXED_ONE, 0}};
    // Two triangles share the edge between corners 1 and 2 and wind the same way. Slot 2 starts at
    // vertex 8 and gets the indices 8, 9, 10, 10, 9, 11.
    static constexpr uint16_t s_cornerIndices[PARTICLE_INDICES_PER_PARTICLE] = {0, 1, 2, 2, 1, 3};
    qnParticleDrawBuffer &buffer = g_particleManager.drawBuffer;
    for (uint32_t i = 0; i < qnPARTICLE_MAX_PARTICLES; ++i)
    {
        for (uint32_t corner = 0; corner < PARTICLE_VERTS_PER_PARTICLE; ++corner)
            buffer.textureCoords[i * PARTICLE_VERTS_PER_PARTICLE + corner] = s_cornerCoords[corner];
        for (uint32_t k = 0; k < PARTICLE_INDICES_PER_PARTICLE; ++k)
            buffer.vertIndices[i * PARTICLE_INDICES_PER_PARTICLE + k] =
                (uint16_t)(i * PARTICLE_VERTS_PER_PARTICLE + s_cornerIndices[k]);
    }
}

// Alpha scale for the emitter's distance: 1.0 up to fadeStart, falling to 0
// at fadeEnd; -1 when the emitter lies beyond fadeEnd and is not drawn.
static qnFixed qnParticleEmitter_GetFadeScale(const qnParticleEmitter *pParticleEmitter)
{
    const qnFixed fadeStart = g_particleManager.fadeStart, fadeEnd = g_particleManager.fadeEnd;
    qnFixed distance = pParticleEmitter->entity.closestDistanceFromNearPlane;
    // The order of these two tests protects the division below: whatever passes both lies above
    // fadeStart and not above fadeEnd, so fadeEnd - fadeStart is positive there.
    if (distance > fadeEnd)
        return -1;
    if (distance <= fadeStart)
        return qnFIXED_ONE;
    // With fadeStart 10.0, fadeEnd 20.0 and distance 15.0 the scale is about 1.0 - 5.0 * 0.1 =
    // 0.5.
    qnFixed scale = qnFIXED_ONE - qnFixed_Mul(distance - fadeStart, qnMath_Reciprocal(fadeEnd - fadeStart));
    // The reciprocal is rounded: keep the scale inside 0 .. 1.0 so that alpha cannot wrap.
    if (scale < 0)
        return 0;
    return scale > qnFIXED_ONE ? qnFIXED_ONE : scale;
}

// Writes the four world-space corners and colours of one particle into slot k.
static void qnParticleEmitter_FillSlot(const qnParticleEmitter *pParticleEmitter, const qnParticle *pParticle,
                                       const qnMatrix *pCamera, qnFixed fadeScale, uint32_t slot)
{
    qnParticleDrawBuffer &buffer = g_particleManager.drawBuffer;
    // Particle positions are relative to the emitter, so live particles follow it when it moves.
    qnVector center = qnMatrix_TransformPoint(&pParticleEmitter->entity.modellingMatrix, pParticle->pos);
    qnASSERT((&pParticle->pos) != (&center));

    // The rotation about the view axis, as qnMath_RotateVectorZ computes it,
    // with the sine and cosine taken once for the four corners.
    const qnFixed angle = qnFixed_Mul(pParticle->rotation, qnMATH_DEGREES_TO_RADIANS);
    // Rotation is kept in degrees and converted to radians just above for these calls.
    const qnFixed s = qnMath_Sin(angle), c = qnMath_Cos(angle);
    const qnFixed w = pParticle->halfWidth, h = pParticle->halfHeight;
    // The corner order must match the constant texture coordinates and indices, or the picture is
    // flipped or the quad folds over.
    const qnFixed cornerX[PARTICLE_VERTS_PER_PARTICLE] = {-w, w, -w, w};
    const qnFixed cornerY[PARTICLE_VERTS_PER_PARTICLE] = {h, h, -h, -h};

    qnColour colour = pParticle->colour;
    // Alpha 200 at a scale of 0.5 becomes 200 * 32768 >> 16 = 100. A scale no higher than 1.0
    // keeps the result within 8 bits.
    colour.a = (uint8_t)(((int32_t)colour.a * fadeScale) >> 16);

    qnVector *pVerts = &buffer.verts[slot * PARTICLE_VERTS_PER_PARTICLE];
    qnColour *pColours = &buffer.vertColours[slot * PARTICLE_VERTS_PER_PARTICLE];
    for (uint32_t corner = 0; corner < PARTICLE_VERTS_PER_PARTICLE; ++corner)
    {
        // Corner offsets go along the camera axes and skip the modelling matrix, so turning or
        // scaling the emitter moves the particle centres but does not turn or resize the quads.
        qnVector vr;
        vr.x = qnFixed_Mul(cornerX[corner], c) - qnFixed_Mul(cornerY[corner], s);
        vr.y = qnFixed_Mul(cornerX[corner], s) + qnFixed_Mul(cornerY[corner], c);
        qnVector &v = pVerts[corner];
        qnASSERT((&vr) != (&v));
        // vr.z is 0: the camera's at axis adds nothing.
        v.x = qnFixed_Mul(vr.x, pCamera->right.x) + qnFixed_Mul(vr.y, pCamera->up.x) + center.x;
        v.y = qnFixed_Mul(vr.x, pCamera->right.y) + qnFixed_Mul(vr.y, pCamera->up.y) + center.y;
        v.z = qnFixed_Mul(vr.x, pCamera->right.z) + qnFixed_Mul(vr.y, pCamera->up.z) + center.z;
        pColours[corner] = colour;
    }
}

// Operations

bool qnParticleManager_Init(void)
{
    // This also forgets an existing pool, so a second Init needs a Shutdown before it.
    std::memset(&g_particleManager, 0, sizeof(g_particleManager));
    // With both distances at the largest value, no emitter lies beyond the end and GetFadeScale
    // returns 1.0 at every distance until SetFadeDistances is called.
    g_particleManager.fadeStart = PARTICLE_FADE_NONE;
    g_particleManager.fadeEnd = PARTICLE_FADE_NONE;
    g_particleManager.pEmitterList = qnFreeList_Create(sizeof(qnParticleEmitter), qnPARTICLE_MAX_EMITTERS);
    if (!g_particleManager.pEmitterList)
        return false;
    // Must follow the clear above, which would wipe these buffers. Nothing writes them again
    // later.
    qnParticleManager_FillConstantBuffers();
    return true;
}

void qnParticleManager_Shutdown(void)
{
    if (g_particleManager.pEmitterList)
    {
        // Emitters go first because destroying one hands its block back to the list that is
        // destroyed next.
        qnParticleManager_DestroyAllParticleEmitters();
        qnFreeList_Destroy(g_particleManager.pEmitterList);
    }
    g_particleManager.pEmitterList = nullptr;
}

void qnParticleManager_DestroyAllParticleEmitters(void)
{
    if (!g_particleManager.pEmitterList)
        return;
    // The walk checks each block afresh, so emitters destroyed with an earlier one's subtree are passed over.
    qnFreeList_ForEachAllocated(g_particleManager.pEmitterList, qnParticleEmitter_DestroyBlock);
    // Runs after the walk, once the emitters have released their textures and particle memory; a
    // reset alone would not run that clean-up.
    qnFreeList_Reset(g_particleManager.pEmitterList);
}

// If fadeStart is not below fadeEnd there is no gradual fade: emitters are drawn at full alpha up
// to fadeEnd and not at all beyond it.
void qnParticleManager_SetFadeDistances(qnFixed fadeStart, qnFixed fadeEnd)
{
    g_particleManager.fadeStart = fadeStart;
    g_particleManager.fadeEnd = fadeEnd;
}

uint32_t qnParticleManager_GetNumberOfParticleEmitters(void)
{
    if (!g_particleManager.pEmitterList)
        return 0;
    return qnFreeList_GetNumberOfAllocatedBlocks(g_particleManager.pEmitterList);
}

// Returns null for too many particles, a missing or exhausted pool, or a failed allocation or
// texture load. A null particle type gives plain qnParticle records with the default operations.
// Sizes, speeds, colours and lifetime start at zero, so the caller must set at least a lifetime
// before default particles can live.
qnParticleEmitter *qnParticleEmitter_Create(const char *pTextureFileName, uint32_t numberOfParticles,
                                            const qnParticleType *pParticleType)
{
    qnASSERT(pTextureFileName);
    if (numberOfParticles > qnPARTICLE_MAX_PARTICLES || !g_particleManager.pEmitterList)
        return nullptr;
    // Emission, drawing and the default operations read every record as a qnParticle.
    qnASSERT(!pParticleType || pParticleType->particleSize == 0 || pParticleType->particleSize >= sizeof(qnParticle));

    qnParticleEmitter *pParticleEmitter = (qnParticleEmitter *)qnFreeList_Allocate(g_particleManager.pEmitterList);
    if (!pParticleEmitter)
        return nullptr;
    // The clear comes before the first possible failure, as Destroy decides by null pointers what
    // there is to release.
    std::memset(pParticleEmitter, 0, sizeof(*pParticleEmitter));
    qnEntity_Init(&pParticleEmitter->entity, &s_particleEmitterClass);
    if (pParticleType)
    {
        pParticleEmitter->userData = pParticleType->userData;
        pParticleEmitter->particleSize = pParticleType->particleSize;
        pParticleEmitter->pSpawn = pParticleType->pSpawn;
        pParticleEmitter->pUpdate = pParticleType->pUpdate;
    }
    if (pParticleEmitter->particleSize == 0)
        pParticleEmitter->particleSize = sizeof(qnParticle);

    // At most 128 records of a size given by code: the product fits in 32 bits.
    const uint32_t poolSize = numberOfParticles * pParticleEmitter->particleSize;
    // Records are zeroed because a life of 0 marks a free slot: Emit can use the whole pool at
    // once and Render skips it until then.
    pParticleEmitter->pParticles = (uint8_t *)qnMALLOC(poolSize);
    if (pParticleEmitter->pParticles)
        std::memset(pParticleEmitter->pParticles, 0, poolSize);
    pParticleEmitter->pTexture = qnTextureManager_Load(pTextureFileName);
    // Both results are tested together; Destroy copes with either one missing and also returns the
    // block.
    if (!pParticleEmitter->pParticles || !pParticleEmitter->pTexture)
    {
        qnParticleEmitter_Destroy(pParticleEmitter);
        return nullptr;
    }

    pParticleEmitter->entity.flags |= EntityFlag_AlphaSort;
    // Each operation falls back on its own, so a particle type may replace just the spawn or just
    // the update.
    if (!pParticleEmitter->pSpawn)
        pParticleEmitter->pSpawn = qnParticle_Spawn;
    if (!pParticleEmitter->pUpdate)
        pParticleEmitter->pUpdate = qnParticle_Update;
    pParticleEmitter->numberOfParticles = numberOfParticles;
    // Source alpha with a destination factor of one adds light to the picture, so an alpha faded
    // to 0 adds nothing.
    pParticleEmitter->srcBlend = qnBlendFactor_SrcAlpha;
    pParticleEmitter->destBlend = qnBlendFactor_One;
    return pParticleEmitter;
}

// Also the clean-up path for a half-built emitter from Create, hence the checks before each
// release. The pointer is dead afterwards.
void qnParticleEmitter_Destroy(qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    if (pParticleEmitter->pTexture)
        qnTexture_Release(pParticleEmitter->pTexture);
    pParticleEmitter->pTexture = nullptr;
    if (pParticleEmitter->pParticles)
        qnFREE(pParticleEmitter->pParticles);
    pParticleEmitter->pParticles = nullptr;
    pParticleEmitter->numberOfParticles = 0;
    // The entity lives inside the block, so it is released before the block returns to the pool.
    qnEntity_Release(&pParticleEmitter->entity);
    qnFreeList_Free(g_particleManager.pEmitterList, pParticleEmitter);
}

qnTextureInterface *qnParticleEmitter_GetTexture(const qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    return pParticleEmitter->pTexture;
}

uint32_t qnParticleEmitter_GetNumberOfParticles(const qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    return pParticleEmitter->numberOfParticles;
}

// The index counts slots, dead ones included. Ask for each index anew rather than stepping the
// returned pointer, whose type may be smaller than the emitter's record.
qnParticle *qnParticleEmitter_GetParticle(qnParticleEmitter *pParticleEmitter, uint32_t index)
{
    qnASSERT(pParticleEmitter);
    qnASSERT(index < pParticleEmitter->numberOfParticles);
    return qnParticleEmitter_ParticleAt(pParticleEmitter, index);
}

// Sizes are half extents, measured from the particle's centre. Live particles keep their size
// unless the size effect is on, in which case the next update uses the new values.
void qnParticleEmitter_SetStartSize(qnParticleEmitter *pParticleEmitter, qnFixed halfWidth, qnFixed halfHeight)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->startHalfWidth = halfWidth;
    pParticleEmitter->startHalfHeight = halfHeight;
}

void qnParticleEmitter_GetStartSize(const qnParticleEmitter *pParticleEmitter, qnFixed *pHalfWidth, qnFixed *pHalfHeight)
{
    qnASSERT(pParticleEmitter && pHalfWidth && pHalfHeight);
    *pHalfWidth = pParticleEmitter->startHalfWidth;
    *pHalfHeight = pParticleEmitter->startHalfHeight;
}

// The default update uses the end size only with ParticleEffect_Size set, while the box
// calculation counts it regardless.
void qnParticleEmitter_SetEndSize(qnParticleEmitter *pParticleEmitter, qnFixed halfWidth, qnFixed halfHeight)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->endHalfWidth = halfWidth;
    pParticleEmitter->endHalfHeight = halfHeight;
}

void qnParticleEmitter_GetEndSize(const qnParticleEmitter *pParticleEmitter, qnFixed *pHalfWidth, qnFixed *pHalfHeight)
{
    qnASSERT(pParticleEmitter && pHalfWidth && pHalfHeight);
    *pHalfWidth = pParticleEmitter->endHalfWidth;
    *pHalfHeight = pParticleEmitter->endHalfHeight;
}

// Either order of the limits works when spawning, because the random draw swaps them if needed.
// The same holds for spin, offset and direction.
void qnParticleEmitter_SetSpeed(qnParticleEmitter *pParticleEmitter, qnFixed max, qnFixed min)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->maxSpeed = max;
    pParticleEmitter->minSpeed = min;
}

void qnParticleEmitter_GetSpeed(const qnParticleEmitter *pParticleEmitter, qnFixed *pMax, qnFixed *pMin)
{
    qnASSERT(pParticleEmitter && pMax && pMin);
    *pMax = pParticleEmitter->maxSpeed;
    *pMin = pParticleEmitter->minSpeed;
}

// Degrees per unit of frame time, applied by the default update only with ParticleEffect_Spin set.
void qnParticleEmitter_SetSpin(qnParticleEmitter *pParticleEmitter, qnFixed max, qnFixed min)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->maxSpin = max;
    pParticleEmitter->minSpin = min;
}

void qnParticleEmitter_GetSpin(const qnParticleEmitter *pParticleEmitter, qnFixed *pMax, qnFixed *pMin)
{
    qnASSERT(pParticleEmitter && pMax && pMin);
    *pMax = pParticleEmitter->maxSpin;
    *pMin = pParticleEmitter->minSpin;
}

// Offsets are in the emitter's own space; the modelling matrix is applied when drawing.
void qnParticleEmitter_SetPosOffset(qnParticleEmitter *pParticleEmitter, const qnVector *pMax, const qnVector *pMin)
{
    qnASSERT(pParticleEmitter && pMax && pMin);
    pParticleEmitter->maxPosOffset = *pMax;
    pParticleEmitter->minPosOffset = *pMin;
}

void qnParticleEmitter_GetPosOffset(const qnParticleEmitter *pParticleEmitter, qnVector *pMax, qnVector *pMin)
{
    qnASSERT(pParticleEmitter && pMax && pMin);
    *pMax = pParticleEmitter->maxPosOffset;
    *pMin = pParticleEmitter->minPosOffset;
}

// The default spawn normalises the drawn direction, so its length does not change the speed. The
// box calculation, in contrast, uses the maximum direction as given.
void qnParticleEmitter_SetDirection(qnParticleEmitter *pParticleEmitter, const qnVector *pMax, const qnVector *pMin)
{
    qnASSERT(pParticleEmitter && pMax && pMin);
    pParticleEmitter->maxDirection = *pMax;
    pParticleEmitter->minDirection = *pMin;
}

void qnParticleEmitter_GetDirection(const qnParticleEmitter *pParticleEmitter, qnVector *pMax, qnVector *pMin)
{
    qnASSERT(pParticleEmitter && pMax && pMin);
    *pMax = pParticleEmitter->maxDirection;
    *pMin = pParticleEmitter->minDirection;
}

// The default update applies the force only with ParticleEffect_Force set, but the box calculation
// includes it either way.
void qnParticleEmitter_SetForce(qnParticleEmitter *pParticleEmitter, const qnVector *pForce)
{
    qnASSERT(pParticleEmitter && pForce);
    pParticleEmitter->force = *pForce;
}

void qnParticleEmitter_GetForce(const qnParticleEmitter *pParticleEmitter, qnVector *pForce)
{
    qnASSERT(pParticleEmitter && pForce);
    *pForce = pParticleEmitter->force;
}

void qnParticleEmitter_SetColours(qnParticleEmitter *pParticleEmitter, qnColour startColour, qnColour endColour)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->startColour = startColour;
    pParticleEmitter->endColour = endColour;
}

void qnParticleEmitter_GetColours(const qnParticleEmitter *pParticleEmitter, qnColour *pStartColour, qnColour *pEndColour)
{
    qnASSERT(pParticleEmitter && pStartColour && pEndColour);
    *pStartColour = pParticleEmitter->startColour;
    *pEndColour = pParticleEmitter->endColour;
}

void qnParticleEmitter_SetBlend(qnParticleEmitter *pParticleEmitter, uint32_t srcBlend, uint32_t destBlend)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->srcBlend = srcBlend;
    pParticleEmitter->destBlend = destBlend;
}

void qnParticleEmitter_GetBlend(const qnParticleEmitter *pParticleEmitter, uint32_t *pSrcBlend, uint32_t *pDestBlend)
{
    qnASSERT(pParticleEmitter && pSrcBlend && pDestBlend);
    *pSrcBlend = pParticleEmitter->srcBlend;
    *pDestBlend = pParticleEmitter->destBlend;
}

// Measured in the units of qnEngine_GetFrameTime. An interval of 0 emits one particle per unit of
// elapsed time.
void qnParticleEmitter_SetEmissionInterval(qnParticleEmitter *pParticleEmitter, uint32_t interval)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->emissionInterval = interval;
}

uint32_t qnParticleEmitter_GetEmissionInterval(const qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    return pParticleEmitter->emissionInterval;
}

// Stores the reciprocal alongside, so that the update can find the fraction of life left by a
// multiplication. Changing particleLifetime without it would put the size and colour blends out of
// step.
void qnParticleEmitter_SetParticleLifetime(qnParticleEmitter *pParticleEmitter, int32_t lifetime)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->particleLifetime = lifetime;
    pParticleEmitter->inverseParticleLifetime = qnMath_Reciprocal(qnFixed_FromInt(lifetime));
}

int32_t qnParticleEmitter_GetParticleLifetime(const qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    return pParticleEmitter->particleLifetime;
}

void qnParticleEmitter_SetEffectFlags(qnParticleEmitter *pParticleEmitter, uint32_t effectFlags)
{
    qnASSERT(pParticleEmitter);
    pParticleEmitter->effectFlags = effectFlags;
}

uint32_t qnParticleEmitter_GetEffectFlags(const qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    return pParticleEmitter->effectFlags;
}

// The setters do not refresh the box, so call this after changing sizes, speeds, offsets,
// directions, force or lifetime. It takes the larger magnitude of each speed and offset range and
// builds a box symmetric about the emitter's origin.
void qnParticleEmitter_CalculateBBox(qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    const qnParticleEmitter &e = *pParticleEmitter;
    const qnFixed lifetime = qnFixed_FromInt(e.particleLifetime);
    const qnFixed speed = qnParticle_Max(qnParticle_Abs(e.maxSpeed), qnParticle_Abs(e.minSpeed));
    const qnFixed halfWidth = qnParticle_Max(e.startHalfWidth, e.endHalfWidth);
    const qnFixed halfHeight = qnParticle_Max(e.startHalfHeight, e.endHalfHeight);
    const qnVector posOffset = qnVector_Make(
        qnParticle_Max(qnParticle_Abs(e.maxPosOffset.x), qnParticle_Abs(e.minPosOffset.x)),
        qnParticle_Max(qnParticle_Abs(e.maxPosOffset.y), qnParticle_Abs(e.minPosOffset.y)),
        qnParticle_Max(qnParticle_Abs(e.maxPosOffset.z), qnParticle_Abs(e.minPosOffset.z)));

    qnBBox box;
    box.max.x = qnParticle_Extent(posOffset.x, e.maxDirection.x, speed, lifetime, e.force.x, halfWidth);
    box.max.y = qnParticle_Extent(posOffset.y, e.maxDirection.y, speed, lifetime, e.force.y, halfHeight);
    // Quads turn with the camera, so their width can extend along z as well.
    box.max.z = qnParticle_Extent(posOffset.z, e.maxDirection.z, speed, lifetime, e.force.z, halfWidth);
    box.min = qnVector_Make(-box.max.x, -box.max.y, -box.max.z);
    qnEntity_SetBBox(&pParticleEmitter->entity, &box);
}

// Scans from slot 0 and fills dead slots until count is met or the pool ends. Requests beyond the
// free slots are dropped, not queued.
void qnParticleEmitter_Emit(qnParticleEmitter *pParticleEmitter, uint32_t count)
{
    qnASSERT(pParticleEmitter);
    uint32_t numberSpawned = 0;
    for (uint32_t i = 0; i < pParticleEmitter->numberOfParticles && numberSpawned < count; ++i)
    {
        qnParticle *pParticle = qnParticleEmitter_ParticleAt(pParticleEmitter, i);
        if (pParticle->life <= 0)
        {
            // One record per call, with no elapsed time. A custom spawn must set a life above 0,
            // or the slot counts as spawned here yet stays free.
            pParticleEmitter->pSpawn(pParticleEmitter, pParticleEmitter->userData, pParticle, 1, 0);
            ++numberSpawned;
        }
    }
}

void qnParticleEmitter_Update(qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    const uint32_t elapsed = qnEngine_GetFrameTime();
    pParticleEmitter->emissionTime += elapsed;
    // The comparison is strict, so an interval just reached waits for the next frame. At 16 per
    // frame, an interval of 50 passes 16, 32 and 48, then emits 64 / 50 = 1 particle.
    if (pParticleEmitter->emissionInterval < pParticleEmitter->emissionTime)
    {
        // The remainder is dropped: emissions come on whole multiples of the frame.
        uint32_t count = pParticleEmitter->emissionInterval
                             ? pParticleEmitter->emissionTime / pParticleEmitter->emissionInterval
                             : pParticleEmitter->emissionTime;
        qnParticleEmitter_Emit(pParticleEmitter, count);
        pParticleEmitter->emissionTime = 0;
    }
    // Runs after the emission, so new particles are already aged and moved by this frame's time.
    // The operation receives the whole pool, dead slots included, and must step by particleSize.
    pParticleEmitter->pUpdate(pParticleEmitter, pParticleEmitter->userData, (qnParticle *)pParticleEmitter->pParticles,
                              pParticleEmitter->numberOfParticles, elapsed);
}

void qnParticleEmitter_Render(qnParticleEmitter *pParticleEmitter)
{
    qnASSERT(pParticleEmitter);
    // Tested before the buffer is filled, so an emitter beyond the fade range costs no vertex
    // work.
    const qnFixed fadeScale = qnParticleEmitter_GetFadeScale(pParticleEmitter);
    if (fadeScale < 0)
        return;

    const qnMatrix *pCamera = qnGraphicsDevice_GetCameraMatrix();
    uint32_t numberFilled = 0;
    for (uint32_t i = 0; i < pParticleEmitter->numberOfParticles; ++i)
    {
        const qnParticle *pParticle = qnParticleEmitter_ParticleAt(pParticleEmitter, i);
        // The slot number advances only for live particles, which packs the quads without gaps for
        // a single draw. It stays within the buffer because Create limits the pool to
        // qnPARTICLE_MAX_PARTICLES.
        if (pParticle->life > 0)
            qnParticleEmitter_FillSlot(pParticleEmitter, pParticle, pCamera, fadeScale, numberFilled++);
    }
    if (numberFilled == 0)
        return;

    qnParticleDrawBuffer &buffer = g_particleManager.drawBuffer;
    qnMatrix identity;
    qnMatrix_Identity(&identity);
    qnTexture_Bind(pParticleEmitter->pTexture);
    // Factors from a scene file go to the device as stored.
    qnGraphicsDevice_SetBlendFunc((qnBlendFactor)pParticleEmitter->srcBlend, (qnBlendFactor)pParticleEmitter->destBlend);
    // The corners are already in world space.
    qnGraphicsDevice_SetModellingMatrix(&identity);
    // Culling is off just for this draw and is switched on afterwards whatever its earlier state,
    // so later drawing starts with it enabled.
    qnGraphicsDevice_Disable(qnRenderState_CullFace);
    qnGraphicsDevice_DrawPrimitives(buffer.verts, buffer.vertColours, buffer.textureCoords, buffer.vertIndices,
                                    numberFilled * PARTICLE_INDICES_PER_PARTICLE, qnPrimitiveType_Triangles);
    qnGraphicsDevice_Enable(qnRenderState_CullFace);
}

// Writes only the qnParticle part of the record, so a custom spawn can call this first and then
// fill its own extra fields.
void qnParticle_Spawn(qnParticleEmitter *pParticleEmitter, uintptr_t, qnParticle *pParticle, uint32_t, uint32_t)
{
    qnASSERT(pParticleEmitter && pParticle);
    const qnParticleEmitter &e = *pParticleEmitter;
    pParticle->pos = qnParticle_RandomVector(e.maxPosOffset, e.minPosOffset);
    qnVector direction = qnParticle_RandomVector(e.maxDirection, e.minDirection);
    // Dividing by the length gives a unit vector: (3.0, 4.0, 0) becomes about (0.6, 0.8, 0).
    qnVector velocity = qnVector_Scale(direction, qnMath_InvSqrt(qnVector_Dot(direction, direction)));
    // One speed drawn for each component in turn.
    velocity.x = qnFixed_Mul(velocity.x, qnParticle_Random(e.maxSpeed, e.minSpeed));
    // With different speed limits the separate draws also bend the path: a direction of (0.6, 0.8,
    // 0) with draws of 1.0 and 2.0 gives (0.6, 1.6, 0).
    velocity.y = qnFixed_Mul(velocity.y, qnParticle_Random(e.maxSpeed, e.minSpeed));
    velocity.z = qnFixed_Mul(velocity.z, qnParticle_Random(e.maxSpeed, e.minSpeed));
    qnASSERT(&velocity != &pParticle->velocity);
    pParticle->velocity = velocity;
    pParticle->halfWidth = e.startHalfWidth;
    pParticle->halfHeight = e.startHalfHeight;
    pParticle->rotation = 0;
    pParticle->spin = qnParticle_Random(e.maxSpin, e.minSpin);
    pParticle->colour = e.startColour;
    // A positive lifetime is what turns the slot live for Emit, Update and Render.
    pParticle->life = e.particleLifetime;
}

void qnParticle_Update(qnParticleEmitter *pParticleEmitter, uintptr_t, qnParticle *pParticles, uint32_t count,
                       uint32_t elapsed)
{
    qnASSERT(pParticleEmitter && pParticles);
    const qnParticleEmitter &e = *pParticleEmitter;
    const int32_t dt = (int32_t)elapsed;
    // A dt of 16 gives 1040, about 0.016 in 16.16.
    const qnFixed forceScale = dt * PARTICLE_FORCE_TIME_SCALE;
    const uint32_t flags = e.effectFlags;
    uint8_t *pRecord = (uint8_t *)pParticles;
    // Steps in bytes by the emitter's record size, because larger records would break qnParticle
    // pointer steps.
    for (uint32_t i = 0; i < count; ++i, pRecord += e.particleSize)
    {
        qnParticle &p = *(qnParticle *)pRecord;
        if (p.life <= 0)
            continue;
        // A particle that expires in this step is left where it was; its slot is free for the next
        // emission.
        p.life -= dt;
        if (p.life <= 0)
            continue;

        // The fraction of life left: 1.0 at birth, falling to 0.
        const qnFixed f = qnFixed_Mul(e.inverseParticleLifetime, qnFixed_FromInt(p.life));
        // Velocity changes before the position, so this frame's force already affects this frame's
        // movement.
        if (flags & ParticleEffect_Force)
        {
            p.velocity.x += qnFixed_Mul(e.force.x, forceScale);
            p.velocity.y += qnFixed_Mul(e.force.y, forceScale);
            p.velocity.z += qnFixed_Mul(e.force.z, forceScale);
        }
        // dt is a plain integer, so an ordinary product stays in 16.16; qnFixed_Mul would shrink
        // it by 65536. Velocity is therefore distance per unit of frame time.
        p.pos.x += p.velocity.x * dt;
        p.pos.y += p.velocity.y * dt;
        p.pos.z += p.velocity.z * dt;
        if (flags & ParticleEffect_Size)
        {
            // The end size gains weight as f falls: from 1.0 to 3.0 with f at 0.25 gives 3.0 *
            // 0.75 + 1.0 * 0.25 = 2.5.
            p.halfWidth = qnFixed_Mul(e.endHalfWidth, qnFIXED_ONE - f) + qnFixed_Mul(e.startHalfWidth, f);
            p.halfHeight = qnFixed_Mul(e.endHalfHeight, qnFIXED_ONE - f) + qnFixed_Mul(e.startHalfHeight, f);
        }
        if (flags & ParticleEffect_Spin)
            p.rotation += p.spin * dt;
        // The end colour is passed first because f runs from 1.0 at birth down to 0.
        if (flags & ParticleEffect_Colour)
            p.colour = qnColour_Lerp(e.endColour, e.startColour, f);
    }
}
