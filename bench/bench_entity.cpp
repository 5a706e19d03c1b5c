// The frustum test per entity: eight corner transforms and 48 plane tests,
// plus fetching the world-space frustum from the device.
#include "bench/benchsupport.h"
#include "qnengine/qnentity.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
constexpr int kNumberOfEntities = 1024;

void Bench_DestroyNothing(qnEntity *)
{
}

constexpr qnEntityClass kBenchClass = {EntityClass_Mesh, Bench_DestroyNothing, nullptr, nullptr};

// The device of the benchmark's own on the shared window, released at its end.
bool StartDevice()
{
    qnPlatformWindow *pWindow = BenchSupport_GetWindow();
    if (!pWindow)
        return false;
    qnGraphicsDevice_Init(pWindow, 16, 640, 480);
    qnMath_InitSinTable();
    return true;
}

// Boxes spread in front of, beside and behind a turned camera, about half of them visible.
void BM_EntityIsVisible(benchmark::State &state)
{
    if (!StartDevice())
    {
        state.SkipWithError("no offscreen OpenGL context");
        return;
    }
    qnGraphicsDevice_SetPerspectiveProjection(0xC8EB, 0x1999, 0xC80000);
    qnMatrix camera;
    qnVector yAxis = qnVector_Make(0, kOne, 0);
    qnMath_MakeAxisRotationMatrix(&camera, &yAxis, qnMATH_QUARTER_PI / 2);
    camera.pos = qnVector_Make(3 * kOne, 2 * kOne, -5 * kOne);
    qnGraphicsDevice_SetCameraMatrix(&camera);

    static qnEntity s_entities[kNumberOfEntities];
    srand(1);
    for (qnEntity &entity : s_entities)
    {
        qnEntity_Init(&entity, &kBenchClass);
        qnFixed size = (rand() % 4 + 1) * kOne;
        qnBBox box = {{size, size, size}, {-size, -size, -size}};
        qnEntity_SetBBox(&entity, &box);
        qnMatrix m;
        qnMath_MakeAxisRotationMatrix(&m, &yAxis, rand() % qnMATH_TWO_PI);
        m.pos = qnVector_Make((rand() % 200 - 100) * kOne, (rand() % 20 - 10) * kOne, (rand() % 300 - 50) * kOne);
        qnEntity_SetLocalTransformMatrix(&entity, &m);
    }

    int numberOfVisible = 0;
    for (auto _ : state)
    {
        for (qnEntity &entity : s_entities)
            numberOfVisible += qnEntity_IsVisible(&entity);
        benchmark::DoNotOptimize(numberOfVisible);
    }
    state.SetItemsProcessed(state.iterations() * kNumberOfEntities);
    state.counters["visible"] = (double)numberOfVisible / (double)(state.iterations() * kNumberOfEntities);
    qnGraphicsDevice_Shutdown();
}
BENCHMARK(BM_EntityIsVisible);

} // namespace
