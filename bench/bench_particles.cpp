// A full emitter of 128 particles per frame: advancing it (with every effect
// on and the dead slots refilled), filling the shared buffer and submitting
// it through the real offscreen device, and the whole frame including the
// rasteriser's work.
#include "bench/benchsupport.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnrandom.h"
#include "qnengine/qntexturemanager.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;


// The trick multiplier's corona grown to a full pool: every effect on, an
// emission every frame, so the pool stays full as particles die.
qnParticleEmitter *MakeFullEmitter()
{
    qnTextureManager_PushTextureFilePath("Actors");
    qnParticleEmitter *pEmitter = qnParticleEmitter_Create("Corona.dds", qnPARTICLE_MAX_PARTICLES, nullptr);
    qnTextureManager_PopTextureFilePath();
    if (!pEmitter)
        return nullptr;
    const qnVector maxPos = {kOne / 2, kOne / 2, kOne / 2}, minPos = {-kOne / 2, -kOne / 2, -kOne / 2};
    const qnVector maxDirection = {kOne, kOne, kOne}, minDirection = {-kOne, -kOne, -kOne};
    const qnVector force = {0, kOne / 4, 0};
    qnParticleEmitter_SetStartSize(pEmitter, kOne / 4, kOne / 4);
    qnParticleEmitter_SetEndSize(pEmitter, 0, 0);
    qnParticleEmitter_SetSpeed(pEmitter, 65, 32);
    qnParticleEmitter_SetSpin(pEmitter, kOne / 4, -kOne / 4);
    qnParticleEmitter_SetPosOffset(pEmitter, &maxPos, &minPos);
    qnParticleEmitter_SetDirection(pEmitter, &maxDirection, &minDirection);
    qnParticleEmitter_SetForce(pEmitter, &force);
    qnParticleEmitter_SetColours(pEmitter, {128, 128, 255, 255}, {64, 64, 128, 128});
    qnParticleEmitter_SetEmissionInterval(pEmitter, 0);
    qnParticleEmitter_SetParticleLifetime(pEmitter, 800);
    qnParticleEmitter_SetEffectFlags(pEmitter, ParticleEffect_Force | ParticleEffect_Size | ParticleEffect_Spin |
                                                   ParticleEffect_Colour);
    qnMatrix m;
    qnMatrix_Identity(&m);
    m.pos = qnVector_Make(0, 0, 5 * kOne);
    qnEntity_SetLocalTransformMatrix(&pEmitter->entity, &m);
    qnRandom_Seed(5489);
    // Long enough for the oldest particles to have died and been replaced.
    for (int frame = 0; frame < 40; ++frame)
        qnParticleEmitter_Update(pEmitter);
    return pEmitter;
}

// The engine of the benchmark's own on the offscreen window and a full emitter, or null once the
// benchmark is marked skipped.
qnParticleEmitter *StartWithFullEmitter(benchmark::State &state)
{
    if (!BenchSupport_StartEngine(4 << 20))
    {
        state.SkipWithError("no offscreen OpenGL context");
        BenchSupport_StopEngine();
        return nullptr;
    }
    qnParticleEmitter *pEmitter = MakeFullEmitter();
    if (!pEmitter)
    {
        state.SkipWithError("no emitter");
        BenchSupport_StopEngine();
    }
    return pEmitter;
}

void StopWithEmitter(qnParticleEmitter *pEmitter)
{
    qnParticleEmitter_Destroy(pEmitter);
    BenchSupport_StopEngine();
}

uint32_t CountAlive(qnParticleEmitter *pEmitter)
{
    uint32_t count = 0;
    for (uint32_t i = 0; i < qnParticleEmitter_GetNumberOfParticles(pEmitter); ++i)
        count += qnParticleEmitter_GetParticle(pEmitter, i)->life > 0;
    return count;
}

void OpenScene()
{
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetPerspectiveProjection(0xC8EB, 0x1999, 0xC80000);
    qnMatrix camera;
    qnMatrix_Identity(&camera);
    qnGraphicsDevice_SetCameraMatrix(&camera);
    qnGraphicsDevice_Enable(qnRenderState_Blend);
    qnGraphicsDevice_SetDepthMask(0);
}

void CloseScene()
{
    qnGraphicsDevice_SetDepthMask(1);
    qnGraphicsDevice_Disable(qnRenderState_Blend);
    qnGraphicsDevice_EndScene();
}

// One 33 ms step of the whole pool: emission into dead slots, then every
// particle aged, moved, sized, spun and coloured.
void BM_ParticleEmitterUpdate(benchmark::State &state)
{
    qnParticleEmitter *pEmitter = StartWithFullEmitter(state);
    if (!pEmitter)
        return;
    for (auto _ : state)
    {
        qnParticleEmitter_Update(pEmitter);
        benchmark::ClobberMemory();
    }
    state.counters["alive"] = CountAlive(pEmitter);
    state.SetItemsProcessed(state.iterations() * qnPARTICLE_MAX_PARTICLES);
    StopWithEmitter(pEmitter);
}
BENCHMARK(BM_ParticleEmitterUpdate);

// Filling the 128 quads on the CPU and handing them to the device in one
// immediate-mode submission, without waiting for the rasteriser.
void BM_ParticleEmitterRender(benchmark::State &state)
{
    qnParticleEmitter *pEmitter = StartWithFullEmitter(state);
    if (!pEmitter)
        return;
    OpenScene();
    uint32_t frames = 0;
    for (auto _ : state)
    {
        qnParticleEmitter_Render(pEmitter);
        // A fresh frame now and then, so that the driver's queue stays short.
        if (++frames % 64 == 0)
        {
            state.PauseTiming();
            CloseScene();
            OpenScene();
            state.ResumeTiming();
        }
    }
    CloseScene();
    state.counters["alive"] = CountAlive(pEmitter);
    state.SetItemsProcessed(state.iterations() * qnPARTICLE_MAX_PARTICLES);
    StopWithEmitter(pEmitter);
}
BENCHMARK(BM_ParticleEmitterRender);

// The emitter's whole frame: update, fill, submit, and the software
// rasteriser finishing the 256 blended triangles.
void BM_ParticleEmitterFrameFinished(benchmark::State &state)
{
    qnParticleEmitter *pEmitter = StartWithFullEmitter(state);
    if (!pEmitter)
        return;
    OpenScene();
    for (auto _ : state)
    {
        qnParticleEmitter_Update(pEmitter);
        qnParticleEmitter_Render(pEmitter);
        glFinish();
    }
    CloseScene();
    state.SetItemsProcessed(state.iterations() * qnPARTICLE_MAX_PARTICLES);
    StopWithEmitter(pEmitter);
}
BENCHMARK(BM_ParticleEmitterFrameFinished);

} // namespace
