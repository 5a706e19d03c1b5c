// A frame of the default city drawn through the offscreen device as the race draws it (the level
// tree, then the blended pass with the sky behind everything), until the rasteriser has finished
// the picture: from the race's start, from a runner's eye in a street of the route, and from
// above the roofs with most of the city in view. The counters are what the device drew.
#include "bench/benchsupport.h"
#include "tests/levelstart.h"
#include "tests/viewmatrix.h"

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
        const qnMatrix camera = ViewMatrix_Look(view.x, view.y, view.z, view.yaw, view.pitch);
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
