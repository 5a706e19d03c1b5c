// What one runner's queries of the level cost as the level grows, at the city's density of
// triangles (tests/collisionlevels.h): the gathering pass (the runner's box, the first 64 in mesh
// order) and a camera's cast, through the mesh's index and, for comparison, walking every
// triangle as first designed. Goal: the gathering pass within 10 % from 6,000 to 200,000
// triangles (compare the Gather rows' times across their triangle counts).
#include "bench/benchsupport.h"
#include "tests/collisionlevels.h"

#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace
{

constexpr uint32_t kPool = 32u << 20;
constexpr uint32_t kMaxGathered = 64;

struct Place
{
    qnBBox box;          // a runner's gathering box at its feet
    qnVector body, eye;  // a camera's cast from the body to the eye
};

// Runners at places spread over the level, standing on the ground or a roof.
std::vector<Place> Places(double extent)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> where(-extent * 0.95, extent * 0.95);
    std::uniform_real_distribution<double> height(0, 12);
    std::vector<Place> places;
    for (int i = 0; i < 256; ++i)
    {
        const double x = where(rng), z = where(rng), y = height(rng);
        auto f = collisionlevels::ToFixed;
        Place place;
        place.box = {{f(x + 2), f(y + 3), f(z + 2)}, {f(x - 2), f(y - 1), f(z - 2)}};
        place.body = {f(x), f(y + 1.5), f(z)};
        place.eye = {f(x - 3.5), f(y + 3), f(z - 3.5)};
        places.push_back(place);
    }
    return places;
}

// Runs the query over the places on a level of about that many triangles, indexed or not.
template <typename Query> void RunOnLevel(benchmark::State &state, bool bIndex, Query query)
{
    if (!BenchSupport_StartEngine(kPool))
    {
        state.SkipWithError("the engine did not start");
        return;
    }
    const collisionlevels::Level level =
        collisionlevels::MakeBlocks(collisionlevels::CellsPerSideFor((uint32_t)state.range(0)));
    qnCollisionMesh *pMesh = collisionlevels::MakeMesh(level, bIndex);
    if (!pMesh)
    {
        BenchSupport_StopEngine();
        state.SkipWithError("no room for the level");
        return;
    }
    const std::vector<Place> places = Places(level.extent);
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        found += query(pMesh, places[next]);
        next = (next + 1) % places.size();
    }
    state.counters["triangles"] = (double)level.triangles.size();
    state.counters["found"] = (double)found / (double)state.iterations();
    state.counters["index_bytes"] = (double)qnCollisionMesh_GetIndexSize(pMesh);
    qnCollisionMesh_Destroy(pMesh);
    BenchSupport_StopEngine();
}

uint32_t Gather(const qnCollisionMesh *pMesh, const Place &place)
{
    const qnCollisionTriangle *gathered[kMaxGathered];
    uint32_t count = qnCollisionMesh_GatherTriangles(pMesh, &place.box, gathered, kMaxGathered);
    benchmark::DoNotOptimize(gathered);
    return count;
}

uint32_t Cast(const qnCollisionMesh *pMesh, const Place &place)
{
    qnCollisionCast hit;
    return qnCollisionMesh_CastSegment(pMesh, &place.body, &place.eye, &hit) ? 1 : 0;
}

void BM_GatherIndexed(benchmark::State &state)
{
    RunOnLevel(state, true, Gather);
}
BENCHMARK(BM_GatherIndexed)->Arg(6000)->Arg(20000)->Arg(60000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_GatherWholeWalk(benchmark::State &state)
{
    RunOnLevel(state, false, Gather);
}
BENCHMARK(BM_GatherWholeWalk)->Arg(6000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_CastIndexed(benchmark::State &state)
{
    RunOnLevel(state, true, Cast);
}
BENCHMARK(BM_CastIndexed)->Arg(6000)->Arg(200000)->Unit(benchmark::kMicrosecond);

void BM_CastWholeWalk(benchmark::State &state)
{
    RunOnLevel(state, false, Cast);
}
BENCHMARK(BM_CastWholeWalk)->Arg(6000)->Arg(200000)->Unit(benchmark::kMicrosecond);

} // namespace
