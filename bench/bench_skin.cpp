// A runner's body per frame on the CPU: bone matrices from a 20-bone pose,
// and moving 2,000 vertices by their bones' matrices.
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnskinmanager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
constexpr uint32_t kNumberOfBones = 20;
constexpr uint32_t kNumberOfVerts = 2000;

// A pool and the skin and animation pools of the benchmark's own, whatever ran before it.
bool StartSkins()
{
    qnMath_InitSinTable();
    return qnMemoryManager_Init(4 << 20) && qnSkinManager_Init();
}

// Destroys what is left of the skin with the pools.
void StopSkins()
{
    qnSkinManager_Shutdown();
    qnMemoryManager_Shutdown();
}

// A body-like tree (bone i hangs from bone i / 2) turned about random axes,
// and vertices spread over the bones round robin.
qnSkin *MakeSkin(void)
{
    qnSkinGeom *pSkinGeom = qnSkinGeom_Create();
    qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(kNumberOfBones);
    qnSkinVert *pVerts = pSkinGeom && pHierarchy ? qnSkinGeom_CreateVerts(pSkinGeom, kNumberOfVerts) : nullptr;
    if (!pVerts)
        return nullptr;
    srand(11);
    for (uint32_t i = 0; i < kNumberOfVerts; ++i)
    {
        pVerts[i].pos = qnVector_Make(rand() % kOne - kOne / 2, rand() % kOne, rand() % kOne - kOne / 2);
        pVerts[i].boneIndex = (int32_t)(i % kNumberOfBones);
    }
    qnAnimHierarchy_SetRootBone(pHierarchy, qnAnimHierarchy_GetBone(pHierarchy, 0));
    for (uint32_t i = 0; i < kNumberOfBones; ++i)
    {
        qnBone *pBone = qnAnimHierarchy_GetBone(pHierarchy, i);
        qnAnimKeyFrame keyFrame;
        qnVector axis = qnVector_Normalise(qnVector_Make(rand() % kOne - kOne / 2, kOne / 2, rand() % kOne - kOne / 2));
        qnMath_MakeAxisRotationQuat(&keyFrame.rotation, &axis, rand() % qnMATH_HALF_PI);
        keyFrame.transform = qnVector_Make(rand() % kOne, kOne / 4 + rand() % kOne, rand() % kOne);
        qnBone_SetKeyFrame(pBone, &keyFrame);
        if (i > 0)
            qnBone_AddChild(qnAnimHierarchy_GetBone(pHierarchy, i / 2), pBone);
    }
    if (!qnSkinGeom_SetAnimHierarchy(pSkinGeom, pHierarchy))
        return nullptr;
    qnSkin *pSkin = qnSkin_Create();
    qnSkinGeom_AddRef(pSkinGeom);
    if (!pSkin || !qnSkin_SetSkinGeom(pSkin, pSkinGeom))
        return nullptr;
    return pSkin;
}

void BM_SkinDeform(benchmark::State &state)
{
    qnSkin *pSkin = StartSkins() ? MakeSkin() : nullptr;
    if (!pSkin)
    {
        state.SkipWithError("could not build the skin");
        StopSkins();
        return;
    }
    for (auto _ : state)
    {
        qnSkin_Deform(pSkin);
        benchmark::DoNotOptimize(pSkin->pVerts);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNumberOfVerts);
    StopSkins();
}
BENCHMARK(BM_SkinDeform);

void BM_SkinUpdateBoneMatrices(benchmark::State &state)
{
    qnSkin *pSkin = StartSkins() ? MakeSkin() : nullptr;
    if (!pSkin)
    {
        state.SkipWithError("could not build the skin");
        StopSkins();
        return;
    }
    for (auto _ : state)
    {
        qnSkin_UpdateBoneMatrices(pSkin, qnSkin_GetAnimHierarchy(pSkin));
        benchmark::DoNotOptimize(pSkin->pBoneModellingMatrices);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kNumberOfBones);
    StopSkins();
}
BENCHMARK(BM_SkinUpdateBoneMatrices);

// What a posed skin costs per frame: the new pose's matrices, then the vertices.
void BM_SkinFrame(benchmark::State &state)
{
    qnSkin *pSkin = StartSkins() ? MakeSkin() : nullptr;
    if (!pSkin)
    {
        state.SkipWithError("could not build the skin");
        StopSkins();
        return;
    }
    for (auto _ : state)
    {
        qnSkin_UpdateBoneMatrices(pSkin, qnSkin_GetAnimHierarchy(pSkin));
        qnSkin_Deform(pSkin);
        benchmark::DoNotOptimize(pSkin->pVerts);
        benchmark::ClobberMemory();
    }
    StopSkins();
}
BENCHMARK(BM_SkinFrame);

} // namespace
