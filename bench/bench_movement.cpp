// The keyboard controller in the shipped city: one frame of it (the triangles gathered round
// the runner, the state's update and move with their probes and collision steps, the shadow's
// ground probe, the chase camera) while the runner runs across the plaza with UP held, and the
// gathering pass alone. The runner is put back at its start every 120 frames, before it reaches
// the far side.
#include "bench/cityrace.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qninput.h"
#include "qnengine/qnworldmanager.h"

#include <benchmark/benchmark.h>

namespace
{

const qnVector kStart = {0, 9830, -5 << 16}; // the plaza, on its paving, 0.15 up
constexpr int kFramesPerRun = 120;

uint32_t HoldUp(void)
{
    return 0x0001;
}

void Measure(benchmark::State &state, void (*pFrame)(const CityRace &race))
{
    CityRace race;
    if (!CityRace_Start(kStart, 0, &race))
    {
        state.SkipWithError("no window, data or city race");
        return;
    }
    qnPlatform_SetKeySource(HoldUp);
    int frame = 0;
    for (auto _ : state)
    {
        if (++frame == kFramesPerRun)
        {
            frame = 0;
            Player_SetPosition(race.pPlayer, &kStart);
        }
        pFrame(race);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["gathered"] = race.pController->numberOfPotentialCollisionTriangles;
    state.counters["meshTriangles"] =
        qnCollisionMesh_GetNumberOfTriangles(qnWorld_GetCollisionMesh(RaceManager_GetWorld()));
    qnPlatform_SetKeySource(nullptr);
    CityRace_Stop();
}

void BM_LocalControllerFrame(benchmark::State &state)
{
    Measure(state, [](const CityRace &race) {
        qnInput_Update();
        LocalPlayerController_Update(race.pPlayer, race.pController);
    });
}
BENCHMARK(BM_LocalControllerFrame);

void BM_LocalControllerGathering(benchmark::State &state)
{
    Measure(state, [](const CityRace &race) {
        LocalPlayerController_GatherPotentialCollisionTriangles(race.pPlayer, race.pController);
    });
}
BENCHMARK(BM_LocalControllerGathering);

} // namespace
