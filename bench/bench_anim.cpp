// A runner's skeleton per frame: sampling a 20-bone hierarchy from its
// sequence, and the whole layer work (two samples, a blend, two subtree
// copies into the body).
#include "qnengine/qnanimation.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
constexpr uint32_t kNumberOfBones = 20;
constexpr uint32_t kNumberOfFrames = 30;

// A pool and the animation pools of the benchmark's own, whatever ran before it.
bool StartAnimation()
{
    qnMath_InitSinTable();
    return qnMemoryManager_Init(4 << 20) && qnAnimation_Init();
}

void StopAnimation()
{
    qnAnimation_Shutdown();
    qnMemoryManager_Shutdown();
}

// Turns about random axes and small offsets, so that every blend does real work.
qnAnimSequence *MakeSequence(void)
{
    qnAnimSequence *pSequence = qnAnimSequence_Create(kNumberOfBones, kNumberOfFrames);
    if (!pSequence)
        return nullptr;
    qnAnimSequence_SetFramesPerSecond(pSequence, 30);
    srand(7);
    for (uint32_t b = 0; b < kNumberOfBones; ++b)
    {
        for (uint32_t f = 0; f < kNumberOfFrames; ++f)
        {
            qnVector axis = qnVector_Make(rand() % kOne - kOne / 2, kOne / 2, rand() % kOne - kOne / 2);
            axis = qnVector_Normalise(axis);
            qnAnimKeyFrame *pKeyFrame = qnAnimSequence_GetKeyFrame(pSequence, b, f);
            qnMath_MakeAxisRotationQuat(&pKeyFrame->rotation, &axis, rand() % qnMATH_HALF_PI);
            pKeyFrame->transform = qnVector_Make(rand() % kOne, kOne / 4 + rand() % kOne, rand() % kOne);
        }
    }
    return pSequence;
}

// A chain of bones, each the child of the one before, with 2 as the upper body.
qnAnimHierarchy *MakeHierarchy(void)
{
    qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(kNumberOfBones);
    if (!pHierarchy)
        return nullptr;
    qnAnimHierarchy_SetRootBone(pHierarchy, qnAnimHierarchy_GetBone(pHierarchy, 0));
    for (uint32_t i = 1; i < kNumberOfBones; ++i)
        qnBone_AddChild(qnAnimHierarchy_GetBone(pHierarchy, i / 2), qnAnimHierarchy_GetBone(pHierarchy, i));
    return pHierarchy;
}

void BM_AnimHierarchyUpdate(benchmark::State &state)
{
    if (!StartAnimation())
    {
        state.SkipWithError("no memory pool");
        StopAnimation();
        return;
    }
    qnAnimSequence *pSequence = MakeSequence();
    qnAnimHierarchy *pHierarchy = MakeHierarchy();
    qnAnimHierarchy_SetAnimSequence(pHierarchy, pSequence);
    for (auto _ : state)
    {
        qnAnimHierarchy_Update(pHierarchy, 33, true);
        benchmark::DoNotOptimize(pHierarchy->pBones[kNumberOfBones - 1].keyFrame);
    }
    state.SetItemsProcessed(state.iterations() * kNumberOfBones);
    qnAnimHierarchy_Destroy(pHierarchy);
    qnAnimSequence_Destroy(pSequence);
    StopAnimation();
}
BENCHMARK(BM_AnimHierarchyUpdate);

// Lower layer played, upper layer blending in from a held pose, both
// composed into the body's hierarchy.
void BM_AnimRunnerLayers(benchmark::State &state)
{
    if (!StartAnimation())
    {
        state.SkipWithError("no memory pool");
        StopAnimation();
        return;
    }
    qnAnimSequence *pSequence = MakeSequence();
    qnAnimHierarchy *pBody = MakeHierarchy();
    qnAnimHierarchy *pLower = qnAnimHierarchy_Clone(pBody);
    qnAnimHierarchy *pUpper = qnAnimHierarchy_Clone(pBody);
    qnAnimHierarchy *pUpperBlend = qnAnimHierarchy_Clone(pBody);
    qnAnimHierarchy_SetAnimSequence(pLower, pSequence);
    qnAnimHierarchy_SetAnimSequence(pUpper, pSequence);
    qnAnimHierarchy_SetTime(pUpper, 500);
    qnAnimHierarchy_Update(pUpper, 0, true);
    qnAnimHierarchy_CopyPose(pUpper, pUpperBlend);
    for (auto _ : state)
    {
        qnAnimHierarchy_Update(pLower, 33, true);
        qnAnimHierarchy_Update(pUpper, 0, true);
        qnAnimHierarchy_Blend(pUpperBlend, pUpper, kOne / 3, pUpper);
        qnBone_CopyPose(qnAnimHierarchy_GetBone(pLower, 0), qnAnimHierarchy_GetBone(pBody, 0));
        qnBone_CopyPose(qnAnimHierarchy_GetBone(pUpper, 2), qnAnimHierarchy_GetBone(pBody, 2));
        benchmark::DoNotOptimize(pBody->pBones[kNumberOfBones - 1].keyFrame);
    }
    qnAnimHierarchy_Destroy(pUpperBlend);
    qnAnimHierarchy_Destroy(pUpper);
    qnAnimHierarchy_Destroy(pLower);
    qnAnimHierarchy_Destroy(pBody);
    qnAnimSequence_Destroy(pSequence);
    StopAnimation();
}
BENCHMARK(BM_AnimRunnerLayers);

} // namespace
