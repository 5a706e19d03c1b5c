// Particle emitters: entities that own a fixed pool of particles, spawn them
// at a steady interval with random position, direction, speed and spin, move
// them under a constant force, let them change size, angle and colour over
// their life, and draw every living one as a camera-facing textured quad.
// Emitters are always drawn by the blended pass and fade out with distance.
//
// Every range is given maximum first. Times are milliseconds; a particle slot
// is free while its life is not positive. Nothing is allocated after creation
// and no floating point is used.
#pragma once

#include "qnengine/qnentity.h"
#include "qnengine/qntypes.h"

struct qnTextureInterface;
struct qnParticleEmitter;

#define qnPARTICLE_MAX_EMITTERS 128
#define qnPARTICLE_MAX_PARTICLES 128  // per emitter, and the size of the shared draw buffer

enum qnParticleEffect : uint32_t
{
    ParticleEffect_Force = 1,   // accelerate by the force
    ParticleEffect_Size = 2,    // interpolate the size from start to end
    ParticleEffect_Spin = 4,    // turn the quad by its spin
    ParticleEffect_Colour = 8   // interpolate the colour from start to end
};

struct qnParticle
{
    qnVector pos;                   // in the emitter's space
    qnVector velocity;              // units per millisecond
    qnFixed halfWidth, halfHeight;  // current half size of the quad
    qnFixed rotation;               // degrees about the view axis
    qnFixed spin;                   // degrees per millisecond
    qnColour colour;
    int32_t life;                   // milliseconds left (plain integer); alive while > 0
};
static_assert(sizeof(qnParticle) == 48);

// Initialises one particle; count and elapsed are 1 and 0 when the emitter spawns.
typedef void (*qnParticleSpawnOperation)(qnParticleEmitter *pParticleEmitter, uintptr_t userData,
                                         qnParticle *pParticle, uint32_t count, uint32_t elapsed);
// Advances count particles, particleSize bytes apart, by elapsed milliseconds.
typedef void (*qnParticleUpdateOperation)(qnParticleEmitter *pParticleEmitter, uintptr_t userData,
                                          qnParticle *pParticles, uint32_t count, uint32_t elapsed);

// A particle type a caller may supply at creation; every record starts with a qnParticle.
struct qnParticleType
{
    uintptr_t userData;                // handed to both operations
    uint32_t particleSize;             // bytes per particle; 0 means sizeof(qnParticle)
    qnParticleSpawnOperation pSpawn;   // null: qnParticle_Spawn
    qnParticleUpdateOperation pUpdate; // null: qnParticle_Update
};

struct qnParticleEmitter
{
    qnEntity entity;                   // class EntityClass_ParticleEmitter
    uintptr_t userData;
    uint32_t particleSize;
    qnParticleSpawnOperation pSpawn;
    qnParticleUpdateOperation pUpdate;
    qnTextureInterface *pTexture;      // owned
    uint32_t numberOfParticles;        // at most 128
    uint8_t *pParticles;               // numberOfParticles * particleSize bytes, owned
    qnFixed startHalfWidth, startHalfHeight;
    qnFixed endHalfWidth, endHalfHeight;
    qnFixed maxSpeed, minSpeed;
    qnFixed maxSpin, minSpin;
    qnVector maxPosOffset, minPosOffset;
    qnVector force;                    // acceleration
    qnVector maxDirection, minDirection;
    qnColour startColour, endColour;
    uint32_t srcBlend, destBlend;      // OpenGL blend factors, as stored
    uint32_t emissionInterval;         // milliseconds between emissions
    uint32_t emissionTime;             // milliseconds since the last emission
    int32_t particleLifetime;          // milliseconds
    qnFixed inverseParticleLifetime;   // reciprocal of the lifetime as a fixed value
    uint32_t effectFlags;              // qnParticleEffect bits
};

// Manager
bool qnParticleManager_Init(void);                           // pool of 128 emitters, draw buffer; false when memory runs out
void qnParticleManager_Shutdown(void);                       // destroys every emitter, then the pool
void qnParticleManager_DestroyAllParticleEmitters(void);     // destroys every live emitter and resets the pool
void qnParticleManager_SetFadeDistances(qnFixed fadeStart, qnFixed fadeEnd); // distances from the near plane
uint32_t qnParticleManager_GetNumberOfParticleEmitters(void); // emitters alive

// Emitters
qnParticleEmitter *qnParticleEmitter_Create(const char *pTextureFileName, uint32_t numberOfParticles,
                                            const qnParticleType *pParticleType); // type optional; null when refused
void qnParticleEmitter_Destroy(qnParticleEmitter *pParticleEmitter);  // texture, pool, entity, record
qnTextureInterface *qnParticleEmitter_GetTexture(const qnParticleEmitter *pParticleEmitter);
uint32_t qnParticleEmitter_GetNumberOfParticles(const qnParticleEmitter *pParticleEmitter);
qnParticle *qnParticleEmitter_GetParticle(qnParticleEmitter *pParticleEmitter, uint32_t index); // slot of the pool
void qnParticleEmitter_SetStartSize(qnParticleEmitter *pParticleEmitter, qnFixed halfWidth, qnFixed halfHeight);
void qnParticleEmitter_GetStartSize(const qnParticleEmitter *pParticleEmitter, qnFixed *pHalfWidth, qnFixed *pHalfHeight);
void qnParticleEmitter_SetEndSize(qnParticleEmitter *pParticleEmitter, qnFixed halfWidth, qnFixed halfHeight);
void qnParticleEmitter_GetEndSize(const qnParticleEmitter *pParticleEmitter, qnFixed *pHalfWidth, qnFixed *pHalfHeight);
void qnParticleEmitter_SetSpeed(qnParticleEmitter *pParticleEmitter, qnFixed max, qnFixed min);
void qnParticleEmitter_GetSpeed(const qnParticleEmitter *pParticleEmitter, qnFixed *pMax, qnFixed *pMin);
void qnParticleEmitter_SetSpin(qnParticleEmitter *pParticleEmitter, qnFixed max, qnFixed min);   // degrees per ms
void qnParticleEmitter_GetSpin(const qnParticleEmitter *pParticleEmitter, qnFixed *pMax, qnFixed *pMin);
void qnParticleEmitter_SetPosOffset(qnParticleEmitter *pParticleEmitter, const qnVector *pMax, const qnVector *pMin);
void qnParticleEmitter_GetPosOffset(const qnParticleEmitter *pParticleEmitter, qnVector *pMax, qnVector *pMin);
void qnParticleEmitter_SetDirection(qnParticleEmitter *pParticleEmitter, const qnVector *pMax, const qnVector *pMin);
void qnParticleEmitter_GetDirection(const qnParticleEmitter *pParticleEmitter, qnVector *pMax, qnVector *pMin);
void qnParticleEmitter_SetForce(qnParticleEmitter *pParticleEmitter, const qnVector *pForce);
void qnParticleEmitter_GetForce(const qnParticleEmitter *pParticleEmitter, qnVector *pForce);
void qnParticleEmitter_SetColours(qnParticleEmitter *pParticleEmitter, qnColour startColour, qnColour endColour);
void qnParticleEmitter_GetColours(const qnParticleEmitter *pParticleEmitter, qnColour *pStartColour, qnColour *pEndColour);
void qnParticleEmitter_SetBlend(qnParticleEmitter *pParticleEmitter, uint32_t srcBlend, uint32_t destBlend);
void qnParticleEmitter_GetBlend(const qnParticleEmitter *pParticleEmitter, uint32_t *pSrcBlend, uint32_t *pDestBlend);
void qnParticleEmitter_SetEmissionInterval(qnParticleEmitter *pParticleEmitter, uint32_t interval); // 0: every free slot, up to 33 a frame
uint32_t qnParticleEmitter_GetEmissionInterval(const qnParticleEmitter *pParticleEmitter);
void qnParticleEmitter_SetParticleLifetime(qnParticleEmitter *pParticleEmitter, int32_t lifetime); // and its reciprocal
int32_t qnParticleEmitter_GetParticleLifetime(const qnParticleEmitter *pParticleEmitter);
void qnParticleEmitter_SetEffectFlags(qnParticleEmitter *pParticleEmitter, uint32_t effectFlags);
uint32_t qnParticleEmitter_GetEffectFlags(const qnParticleEmitter *pParticleEmitter);
void qnParticleEmitter_CalculateBBox(qnParticleEmitter *pParticleEmitter); // box from the parameters; after they are all set
void qnParticleEmitter_Emit(qnParticleEmitter *pParticleEmitter, uint32_t count); // spawns into free slots in pool order
void qnParticleEmitter_Update(qnParticleEmitter *pParticleEmitter);  // entity update: emission, then one 33 ms step
void qnParticleEmitter_Render(qnParticleEmitter *pParticleEmitter);  // entity render, called by the blended pass

// Default particle type
void qnParticle_Spawn(qnParticleEmitter *pParticleEmitter, uintptr_t userData, qnParticle *pParticle, uint32_t count,
                      uint32_t elapsed);  // random birth from the emitter's ranges; only the particle is used
void qnParticle_Update(qnParticleEmitter *pParticleEmitter, uintptr_t userData, qnParticle *pParticles, uint32_t count,
                       uint32_t elapsed); // ages, moves, sizes, spins and colours the living particles
