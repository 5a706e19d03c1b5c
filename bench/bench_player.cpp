// The runners' bodies per frame, on the shipped characters: one runner's update (its
// controller, the drawn transform, both animation layers with their blends, composing the
// body, the bone matrices and the shadow), one body's skin deformation, and a whole frame of
// four runners, a Runner and a Dash twice each. The controller switches the lower layer
// between Run and Sprint and the upper between Run and Idle every ten frames with the blend
// times the moves use, so that most frames blend one layer or both.
#include "bench/benchsupport.h"
#include "game/charactermanager.h"
#include "game/gameconfig.h"
#include "game/player.h"
#include "tests/levelstart.h"

#include "qnengine/qnengine.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnskinmanager.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr uint32_t kGamePool = 10485760;
constexpr int kRunners = 4;

struct Stride
{
    int frame;
};

void *Stride_Create(Player *pPlayer)
{
    static Stride s_strides[kRunners];
    static int s_next = 0;
    Stride *pStride = &s_strides[s_next++ % kRunners];
    pStride->frame = 0;
    Player_SetLowerBodyAnimLooping(pPlayer, true);
    Player_SetUpperBodyAnimLooping(pPlayer, true);
    Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Run, 0);
    Player_SetUpperBodyAnim(pPlayer, CharacterAnim_Run, 0);
    return pStride;
}

void Stride_Update(Player *pPlayer, void *pController)
{
    Stride *pStride = (Stride *)pController;
    const bool bOdd = (++pStride->frame / 10) % 2 != 0;
    Player_SetLowerBodyAnim(pPlayer, bOdd ? CharacterAnim_Sprint : CharacterAnim_Run, 200);
    Player_SetUpperBodyAnim(pPlayer, bOdd ? CharacterAnim_Idle : CharacterAnim_Run, 150);
    Player_SetYaw(pPlayer, Player_GetYaw(pPlayer) + (1 << 16));
    Player_SetGroundHeight(pPlayer, 0);
}

const PlayerControllerClass s_strideController = {Stride_Create, nullptr, Stride_Update};

// The engine and the game's managers the runners use, and four runners; false when any is missing.
bool StartRunners(Player **ppPlayers)
{
    if (!BenchSupport_StartEngine(kGamePool) || !LevelStart_StartGame() || !Game_LoadConfig() ||
        !CharacterManager_Init() || CharacterManager_GetNumberOfCharacters() < 2)
        return false;
    for (int i = 0; i < kRunners; ++i)
    {
        qnActor *pActor = qnActor_Create("", "Player", nullptr);
        if (!pActor || !Player_Create((Player *)pActor, &s_strideController, i % 2, 0))
            return false;
        ppPlayers[i] = (Player *)pActor;
        // A few frames in, so that the layers play and blend as in a race.
        for (int frame = 0; frame < 25; ++frame)
            Player_Update(pActor);
    }
    return true;
}

void StopRunners(void)
{
    qnActorManager_DestroyAllActors();
    CharacterManager_Shutdown();
    Game_UnloadConfig();
    LevelStart_StopGame();
    BenchSupport_StopEngine();
}

// Runs the frame body over four fresh runners, items counted per runner the body handles.
void Measure(benchmark::State &state, int runnersPerIteration, void (*pFrame)(Player **ppPlayers))
{
    Player *pPlayers[kRunners] = {};
    if (!StartRunners(pPlayers))
        state.SkipWithError("no engine, game managers, configuration or characters");
    else
    {
        for (auto _ : state)
        {
            pFrame(pPlayers);
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(state.iterations() * runnersPerIteration);
        state.counters["bones"] = qnAnimHierarchy_GetNumberOfBones(pPlayers[0]->pLowerBodyAnimHierarchy);
        state.counters["vertices"] = qnSkinGeom_GetNumberOfVerts(qnSkin_GetSkinGeom(pPlayers[0]->pSkin));
    }
    StopRunners();
}

void BM_PlayerUpdate(benchmark::State &state)
{
    Measure(state, 1, [](Player **ppPlayers) { Player_Update(&ppPlayers[0]->actor); });
}
BENCHMARK(BM_PlayerUpdate);

void BM_PlayerSkinDeform(benchmark::State &state)
{
    Measure(state, 1, [](Player **ppPlayers) {
        qnSkin_Deform(ppPlayers[0]->pSkin);
        benchmark::DoNotOptimize(ppPlayers[0]->pSkin->pVerts);
    });
}
BENCHMARK(BM_PlayerSkinDeform);

// What the runners cost the CPU in a frame of a full race: four updates and four bodies.
void BM_PlayerFrameOfFourRunners(benchmark::State &state)
{
    Measure(state, kRunners, [](Player **ppPlayers) {
        for (int i = 0; i < kRunners; ++i)
        {
            Player_Update(&ppPlayers[i]->actor);
            qnSkin_Deform(ppPlayers[i]->pSkin);
        }
    });
}
BENCHMARK(BM_PlayerFrameOfFourRunners);

} // namespace
