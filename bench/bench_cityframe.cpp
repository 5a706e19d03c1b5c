// A frame of the default city drawn through the offscreen device as the race draws it (the level
// tree, then the blended pass with the sky behind everything), until the rasteriser has finished
// the picture: from the race's start, from a runner's eye in a street of the route, and from
// above the roofs with most of the city in view. The counters are what the device drew.
#include "bench/benchsupport.h"
#include "tests/levelstart.h"

#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmeshmanager.h"

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
constexpr uint32_t kGamePool = 10485760;

struct View
{
    const char *pName;
    double x, y, z, yaw, pitch;   // degrees; yaw 0 faces +z, pitch down
};

constexpr View kViews[] = {
    {"race start", 0, 0, 0, 0, 0},
    {"street", -26, 1.7, -26, 90, 5},
    {"over the roofs", 40, 26, -82, -38, 11},
};

qnMatrix Camera(const View &view)
{
    const double a = view.yaw * M_PI / 180, p = view.pitch * M_PI / 180;
    auto f = [](double v) { return (qnFixed)std::lround(v * 65536); };
    const double at[3] = {std::sin(a) * std::cos(p), -std::sin(p), std::cos(a) * std::cos(p)};
    const double right[3] = {std::cos(a), 0, -std::sin(a)};
    const double up[3] = {at[1] * right[2] - at[2] * right[1], at[2] * right[0] - at[0] * right[2],
                          at[0] * right[1] - at[1] * right[0]};
    return {{f(right[0]), f(right[1]), f(right[2])}, {f(up[0]), f(up[1]), f(up[2])}, {f(at[0]), f(at[1]), f(at[2])},
            {f(view.x), f(view.y), f(view.z)}};
}

void DrawFrame(qnWorld *pWorld, const qnMatrix &camera)
{
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetPerspectiveProjection(51435, 6553, 200 << 16);
    qnGraphicsDevice_SetCameraMatrix(&camera);
    qnMeshManager_SetLodDistance(80 << 16);
    qnEntity_RenderTree(&pWorld->entity);
    qnAlphaSortManager_Render();
    qnGraphicsDevice_EndScene();
    glFinish();
}

void BM_CityFrame(benchmark::State &state)
{
    const View &view = kViews[state.range(0)];
    LevelStart level;
    if (!BenchSupport_StartEngine(kGamePool) || !LevelStart_StartGame() || !(level = LevelStart_Load("city.pak")).pWorld)
        state.SkipWithError("no engine, or the city did not load");
    else
    {
        const qnMatrix camera = Camera(view);
        // The first frame uploads the textures.
        DrawFrame(level.pWorld, camera);
        for (auto _ : state)
            DrawFrame(level.pWorld, camera);
        const qnDrawCounts *pCounts = qnGraphicsDevice_GetDrawCounts();
        state.counters["triangles"] = qnGraphicsDevice_GetNumberOfTriangles();
        state.counters["batches"] = pCounts->draws;
        state.counters["texture changes"] = pCounts->textureChanges;
    }
    state.SetLabel(view.pName);
    LevelStart_Unload(&level);
    LevelStart_StopGame();
    BenchSupport_StopEngine();
}
BENCHMARK(BM_CityFrame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
