// Hot spot queries: every query one runner makes in a frame (the grab, nearby grab, climb,
// balance, vault and wall-run box queries with the shipped tuning's boxes, and the edge-jump
// target query), over the built city's hot spots and over the manager's full 1,024. The runner
// stands at a round of places near the hot spots and along the route, facing each way in turn.
#include "bench/benchsupport.h"
#include "game/gameconfig.h"
#include "game/hotspotmanager.h"
#include "game/player.h"
#include "tests/collisionfixtures.h"
#include "tests/levelstart.h"

#include "qnengine/qnengine.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
using collisionfixtures::F;

constexpr uint32_t kGamePool = 10485760;

struct RunnerPlace
{
    qnMatrix frame;   // the runner's hot spot frame: forward along +z
    qnFixed yaw;
};

RunnerPlace Place(double x, double y, double z, double yaw)
{
    const double a = yaw * M_PI / 180;
    return {{{F(std::cos(a)), 0, F(-std::sin(a))}, {0, qnFIXED_ONE, 0}, {F(std::sin(a)), 0, F(std::cos(a))},
             {F(x), F(y), F(z)}},
            F(yaw)};
}

// Standing a little in front of every hot spot, at the foot of its box, facing each way in turn.
std::vector<RunnerPlace> PlacesNearTheHotSpots(void)
{
    std::vector<RunnerPlace> places;
    for (uint32_t i = 0; i < HotSpotManager_GetNumberOfHotSpots(); ++i)
    {
        const qnBBox &box = HotSpotManager_GetHotSpot(i)->bbox;
        const double x = (box.max.x + box.min.x) / 131072.0, z = (box.max.z + box.min.z) / 131072.0;
        places.push_back(Place(x - 0.5, box.min.y / 65536.0, z - 0.5, (i % 4) * 90.0));
    }
    return places;
}

// The runner's tuning as the shipped configuration gives it.
bool ReadTuning(PlayerTuning *pTuning)
{
    if (!Game_LoadConfig())
        return false;
    Game_ReadConfigTable(&g_playerTuningTable, pTuning);
    Game_UnloadConfig();
    return true;
}

void StopGame(void)
{
    LevelStart_StopGame();
    BenchSupport_StopEngine();
}

// The engine, the game's managers and the shipped tuning; false (the benchmark skipped) without them.
bool StartGame(benchmark::State &state, PlayerTuning *pTuning)
{
    if (BenchSupport_StartEngine(kGamePool) && LevelStart_StartGame() && ReadTuning(pTuning))
        return true;
    state.SkipWithError("no engine, game managers or configuration");
    StopGame();
    return false;
}

// One frame of one runner's questions; returns how many found something.
int AskEverything(const PlayerTuning &tuning, const RunnerPlace &place)
{
    const qnFixed r = tuning.radius;
    const qnBBox cube = {{r, r, r}, {-r, -r, -r}};
    const qnMatrix *pFrame = &place.frame;
    int found = 0;
    found += HotSpotManager_FindGrabHotSpot(&tuning.grabBBox, pFrame) != nullptr;
    found += HotSpotManager_FindGrabHotSpot(&cube, pFrame) != nullptr;
    found += HotSpotManager_FindClimbHotSpot(&tuning.climbBBox, pFrame) != nullptr;
    found += HotSpotManager_FindBalanceHotSpot(&tuning.balanceBBox, pFrame) != nullptr;
    found += HotSpotManager_FindVaultHotSpot(&tuning.vaultBBox, pFrame) != nullptr;
    found += HotSpotManager_FindWallRunHotSpot(&tuning.wallRunBBox, pFrame) != nullptr;
    found += HotSpotManager_FindEdgeJumpTarget(&cube, pFrame, place.yaw, r, 0) != nullptr;
    return found;
}

void RunFrames(benchmark::State &state, const PlayerTuning &tuning, const std::vector<RunnerPlace> &places)
{
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        found += AskEverything(tuning, places[next]);
        next = next + 1 < places.size() ? next + 1 : 0;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["hot spots"] = HotSpotManager_GetNumberOfHotSpots();
    state.counters["found per frame"] = (double)found / (double)state.iterations();
}

void BM_HotSpotQueriesOfAFrameInTheCity(benchmark::State &state)
{
    PlayerTuning tuning = {};
    if (!StartGame(state, &tuning))
        return;
    LevelStart level = LevelStart_Load("city.pak");
    if (!level.pWorld)
        state.SkipWithError("the city did not load");
    else
        RunFrames(state, tuning, PlacesNearTheHotSpots());
    LevelStart_Unload(&level);
    StopGame();
}
BENCHMARK(BM_HotSpotQueriesOfAFrameInTheCity);

// 1,024 hot spots over +/-200 units, 12.5 apart: ledges, walls, beams and vaults along x and z,
// and edges with a landing box beside them.
void BM_HotSpotQueriesOfAFrameAmongTheMost(benchmark::State &state)
{
    PlayerTuning tuning = {};
    if (!StartGame(state, &tuning))
        return;
    static const uint32_t kinds[] = {HotSpotFlag_Grab,  HotSpotFlag_Grab | HotSpotFlag_Climb, HotSpotFlag_WallRun,
                                     HotSpotFlag_Vault, HotSpotFlag_Balance,                  HotSpotFlag_EdgeJump};
    for (int i = 0; i < HOTSPOT_MAX_HOTSPOTS; ++i)
    {
        const double x = -195 + 12.5 * (i % 32), z = -195 + 12.5 * (i / 32), y = (i % 7) * 1.5;
        const uint32_t kind = kinds[i % 6];
        const bool bAlongX = (i / 6) % 2 == 0;
        const double halfLength = kind == HotSpotFlag_EdgeJump ? 0.5 : 3, halfWidth = 0.1;
        const double hx = bAlongX ? halfLength : halfWidth, hz = bAlongX ? halfWidth : halfLength;
        const double height = kind == HotSpotFlag_WallRun ? 4 : 0.2;
        const qnBBox box = {{F(x + hx), F(y + height), F(z + hz)}, {F(x - hx), F(y), F(z - hz)}};
        char name[16], landing[16];
        std::snprintf(name, sizeof(name), "H%d", i);
        std::snprintf(landing, sizeof(landing), "H%d", i + 1);
        HotSpotManager_CreateHotSpot(&box, kind, name, kind == HotSpotFlag_EdgeJump ? landing : "", "");
    }
    HotSpotManager_LinkTargets();
    RunFrames(state, tuning, PlacesNearTheHotSpots());
    HotSpotManager_Reset();
    StopGame();
}
BENCHMARK(BM_HotSpotQueriesOfAFrameAmongTheMost);
} // namespace
