#include "qnengine/qnskinmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnstring.h"

#include <cstring>

// Records

struct qnSkinManager
{
    qnFreeListDirectory *pSkinGeoms;
    qnFreeList *pSkins;
    qnFreeList *pAnimHierarchies;
    qnFreeListDirectory *pAnimSequences;
};

// A bone still to be posed, with the matrix of its parent (null at the root).
// A skin keeps room for n + 1 of these after its n bone matrices.
struct qnSkinBoneVisit
{
    const qnBone *pBone;
    const qnMatrix *pParentMatrix;
};

// Module globals

static qnSkinManager g_skinManager;

// Internal functions

static void qnSkin_DestroyEntity(qnEntity *pEntity)
{
    qnSkin_Destroy((qnSkin *)pEntity);
}

static void qnSkin_RenderEntity(qnEntity *pEntity)
{
    qnSkin_Render((qnSkin *)pEntity);
}

static constexpr qnEntityClass s_skinClass = {EntityClass_Skin, qnSkin_DestroyEntity, nullptr, qnSkin_RenderEntity};

static void qnSkin_DestroyBlock(void *pBlock)
{
    qnSkin_Destroy((qnSkin *)pBlock);
}

static void qnSkinGeom_DestroyBlock(void *pBlock)
{
    qnSkinGeom_Destroy((qnSkinGeom *)pBlock);
}

// Allocates n elements of the given size plus extra bytes, summed in 64 bits.
static void *qnSkin_AllocateArray(uint32_t numberOfElements, uint32_t elementSize, uint64_t extraSize)
{
    uint64_t size = (uint64_t)numberOfElements * elementSize + extraSize;
    if (size == 0 || size > UINT32_MAX)
        return nullptr;
    return qnMALLOC((uint32_t)size);
}

// Whether every vertex names one of the first numberOfBones bones.
static bool qnSkinGeom_AreBoneIndicesBelow(const qnSkinGeom *pSkinGeom, uint32_t numberOfBones)
{
    for (uint32_t i = 0; i < pSkinGeom->numberOfVerts; ++i)
    {
        const int32_t boneIndex = pSkinGeom->pVerts[i].boneIndex;
        if (boneIndex < 0 || (uint32_t)boneIndex >= numberOfBones)
            return false;
    }
    return true;
}

// The index of a linked bone, or numberOfBones when the link does not point
// at a bone of this hierarchy's array.
static uint32_t qnAnimHierarchy_GetLinkIndex(const qnAnimHierarchy *pAnimHierarchy, const qnBone *pLink)
{
    const uintptr_t offset = (uintptr_t)pLink - (uintptr_t)pAnimHierarchy->pBones;
    if (offset % sizeof(qnBone) != 0 || offset / sizeof(qnBone) >= pAnimHierarchy->numberOfBones)
        return pAnimHierarchy->numberOfBones;
    return (uint32_t)(offset / sizeof(qnBone));
}

// Whether the links form one tree from the root that reaches every bone
// exactly once. Links come from files: a cycle would make every walk over the
// bones endless, and a bone reached twice or never would be posed wrongly.
static bool qnAnimHierarchy_IsTree(const qnAnimHierarchy *pAnimHierarchy)
{
    const uint32_t numberOfBones = pAnimHierarchy->numberOfBones;
    if (numberOfBones == 0 || !pAnimHierarchy->pRootBone)
        return false;
    // A mark per bone and a stack of bone indices, for this check only. Every
    // bone is marked when it is pushed, so the stack never holds more than
    // numberOfBones entries.
    uint32_t *pStack = (uint32_t *)qnSkin_AllocateArray(numberOfBones, sizeof(uint32_t) + 1, 0);
    if (!pStack)
        return false;
    uint8_t *pMarks = (uint8_t *)(pStack + numberOfBones);
    std::memset(pMarks, 0, numberOfBones);

    bool bTree = true;
    uint32_t numberOfMarks = 0;
    uint32_t top = 0;
    const uint32_t root = qnAnimHierarchy_GetLinkIndex(pAnimHierarchy, pAnimHierarchy->pRootBone);
    if (root < numberOfBones)
    {
        pMarks[root] = 1;
        pStack[top++] = root;
        numberOfMarks = 1;
    }
    while (top && bTree)
    {
        const qnBone *pBone = &pAnimHierarchy->pBones[pStack[--top]];
        const qnBone *pLinks[2] = {pBone->pFirstChild, pBone->pNextSibling};
        for (const qnBone *pLink : pLinks)
        {
            if (!pLink)
                continue;
            const uint32_t index = qnAnimHierarchy_GetLinkIndex(pAnimHierarchy, pLink);
            if (index >= numberOfBones || pMarks[index])
            {
                bTree = false;
                break;
            }
            pMarks[index] = 1;
            pStack[top++] = index;
            ++numberOfMarks;
        }
    }
    for (uint32_t i = 0; i < numberOfBones && bTree; ++i)
        bTree = pAnimHierarchy->pBones[i].index == i;
    qnFREE(pStack);
    return bTree && numberOfMarks == numberOfBones;
}

static void qnAnimHierarchy_DestroyBlock(void *pBlock)
{
    qnAnimHierarchy_Destroy((qnAnimHierarchy *)pBlock);
}

static void qnAnimSequence_DestroyBlock(void *pBlock)
{
    qnAnimSequence_Destroy((qnAnimSequence *)pBlock);
}

// Brings a time into [0, duration): the same pose, as if played forwards.
static int32_t qnAnim_WrapForwards(int32_t time, int32_t duration)
{
    int32_t wrapped = time % duration;
    return wrapped < 0 ? wrapped + duration : wrapped;
}

// Brings a time into (0, duration], the range backward play keeps; 0 itself
// is left alone, being the start that backward play leaves at once.
static int32_t qnAnim_WrapBackwards(int32_t time, int32_t duration)
{
    int32_t wrapped = time % duration;
    return wrapped <= 0 ? wrapped + duration : wrapped;
}

// Operations

bool qnSkinManager_Init(void)
{
    g_skinManager.pSkinGeoms = qnFreeListDirectory_Create(sizeof(qnSkinGeom), qnSKINMANAGER_MAX_SKIN_GEOMS);
    if (!g_skinManager.pSkinGeoms)
        return false;
    g_skinManager.pSkins = qnFreeList_Create(sizeof(qnSkin), qnSKINMANAGER_MAX_SKINS);
    if (!g_skinManager.pSkins)
        return false;
    g_skinManager.pAnimHierarchies = qnFreeList_Create(sizeof(qnAnimHierarchy), qnSKINMANAGER_MAX_ANIM_HIERARCHIES);
    if (!g_skinManager.pAnimHierarchies)
        return false;
    g_skinManager.pAnimSequences = qnFreeListDirectory_Create(sizeof(qnAnimSequence), qnSKINMANAGER_MAX_ANIM_SEQUENCES);
    if (!g_skinManager.pAnimSequences)
        return false;
    return true;
}

void qnSkinManager_Shutdown(void)
{
    // Owners before what they own: skins release geometries, skins and
    // geometries destroy their hierarchies, and a hierarchy only points at
    // the sequence it plays. Every pool is emptied before any is destroyed.
    if (g_skinManager.pSkins)
        qnFreeList_ForEachAllocated(g_skinManager.pSkins, qnSkin_DestroyBlock);
    if (g_skinManager.pSkinGeoms)
        qnFreeListDirectory_ForEach(g_skinManager.pSkinGeoms, qnSkinGeom_DestroyBlock);
    if (g_skinManager.pAnimHierarchies)
        qnFreeList_ForEachAllocated(g_skinManager.pAnimHierarchies, qnAnimHierarchy_DestroyBlock);
    if (g_skinManager.pAnimSequences)
        qnFreeListDirectory_ForEach(g_skinManager.pAnimSequences, qnAnimSequence_DestroyBlock);

    if (g_skinManager.pSkinGeoms)
        qnFreeListDirectory_Destroy(g_skinManager.pSkinGeoms);
    if (g_skinManager.pSkins)
        qnFreeList_Destroy(g_skinManager.pSkins);
    if (g_skinManager.pAnimHierarchies)
        qnFreeList_Destroy(g_skinManager.pAnimHierarchies);
    if (g_skinManager.pAnimSequences)
        qnFreeListDirectory_Destroy(g_skinManager.pAnimSequences);
    g_skinManager.pSkinGeoms = nullptr;
    g_skinManager.pSkins = nullptr;
    g_skinManager.pAnimHierarchies = nullptr;
    g_skinManager.pAnimSequences = nullptr;
}

void qnSkinManager_DestroyAllSkins(void)
{
    if (!g_skinManager.pSkins)
        return;
    // A skin destroys its subtree, other skins among it; the walk skips
    // blocks that have been freed meanwhile.
    qnFreeList_ForEachAllocated(g_skinManager.pSkins, qnSkin_DestroyBlock);
    qnFreeList_Reset(g_skinManager.pSkins);
}

qnSkinGeom *qnSkinManager_FindSkinGeom(const char *pSkinGeomName)
{
    qnASSERT(pSkinGeomName);
    if (!g_skinManager.pSkinGeoms)
        return nullptr;
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_skinManager.pSkinGeoms); pLink;
         pLink = pLink->pNext)
    {
        qnSkinGeom *pSkinGeom = (qnSkinGeom *)pLink->pBlock;
        if (qnString_CompareNoCase(pSkinGeom->name, pSkinGeomName) == 0)
            return pSkinGeom;
    }
    return nullptr;
}

uint32_t qnSkinManager_GetNumberOfSkinGeoms(void)
{
    return g_skinManager.pSkinGeoms ? qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_skinManager.pSkinGeoms) : 0;
}

uint32_t qnSkinManager_GetNumberOfSkins(void)
{
    return g_skinManager.pSkins ? qnFreeList_GetNumberOfAllocatedBlocks(g_skinManager.pSkins) : 0;
}

uint32_t qnSkinManager_GetNumberOfAnimHierarchies(void)
{
    return g_skinManager.pAnimHierarchies ? qnFreeList_GetNumberOfAllocatedBlocks(g_skinManager.pAnimHierarchies) : 0;
}

void qnAnim_CopyKeyFrame(const qnAnimKeyFrame *pIn, qnAnimKeyFrame *pOut)
{
    qnASSERT(pIn && pOut);
    *pOut = *pIn;
}

void qnAnim_InterpolateKeyFrames(const qnAnimKeyFrame *pA, const qnAnimKeyFrame *pB, qnFixed t,
                                 qnAnimKeyFrame *pOut)
{
    qnASSERT(pA && pB && pOut);
    if (t <= 0)
    {
        *pOut = *pA;
        return;
    }
    if (t >= qnFIXED_ONE)
    {
        *pOut = *pB;
        return;
    }
    // Component by component: pOut may be pA or pB.
    qnMath_QuatBlend(&pA->rotation, &pB->rotation, t, &pOut->rotation);
    const qnFixed oneMinusT = qnFIXED_ONE - t;
    pOut->transform.x = qnFixed_Mul(pA->transform.x, oneMinusT) + qnFixed_Mul(pB->transform.x, t);
    pOut->transform.y = qnFixed_Mul(pA->transform.y, oneMinusT) + qnFixed_Mul(pB->transform.y, t);
    pOut->transform.z = qnFixed_Mul(pA->transform.z, oneMinusT) + qnFixed_Mul(pB->transform.z, t);
}

qnAnimSequence *qnAnimSequence_Create(uint32_t numberOfBones, uint32_t numberOfFrames)
{
    if (!g_skinManager.pAnimSequences)
        return nullptr;
    // The counts come from files: a size beyond 32 bits fails instead of wrapping.
    uint64_t size = (uint64_t)numberOfBones * numberOfFrames * sizeof(qnAnimKeyFrame);
    if (size == 0 || size > UINT32_MAX)
        return nullptr;

    qnAnimSequence *pAnimSequence = (qnAnimSequence *)qnFreeListDirectory_Allocate(g_skinManager.pAnimSequences);
    if (!pAnimSequence)
        return nullptr;
    std::memset(pAnimSequence, 0, sizeof(*pAnimSequence));
    pAnimSequence->pKeyFrames = (qnAnimKeyFrame *)qnMALLOC((uint32_t)size);
    if (!pAnimSequence->pKeyFrames)
    {
        qnFreeListDirectory_Free(g_skinManager.pAnimSequences, pAnimSequence);
        return nullptr;
    }
    pAnimSequence->numberOfBones = numberOfBones;
    pAnimSequence->numberOfFrames = numberOfFrames;
    return pAnimSequence;
}

void qnAnimSequence_Destroy(qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    qnFREE(pAnimSequence->pKeyFrames);
    pAnimSequence->pKeyFrames = nullptr;
    qnFreeListDirectory_Free(g_skinManager.pAnimSequences, pAnimSequence);
}

void qnAnimSequence_SetName(qnAnimSequence *pAnimSequence, const char *pName)
{
    qnASSERT(pAnimSequence && pName);
    size_t length = 0;
    while (length < qnNAME_LENGTH - 1 && pName[length])
    {
        pAnimSequence->name[length] = pName[length];
        ++length;
    }
    std::memset(pAnimSequence->name + length, 0, qnNAME_LENGTH - length);
}

const char *qnAnimSequence_GetName(const qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    return pAnimSequence->name;
}

void qnAnimSequence_SetFramesPerSecond(qnAnimSequence *pAnimSequence, uint32_t framesPerSecond)
{
    qnASSERT(pAnimSequence);
    pAnimSequence->framesPerSecond = framesPerSecond;
}

uint32_t qnAnimSequence_GetFramesPerSecond(const qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    return pAnimSequence->framesPerSecond;
}

uint32_t qnAnimSequence_GetNumberOfBones(const qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    return pAnimSequence->numberOfBones;
}

uint32_t qnAnimSequence_GetNumberOfFrames(const qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    return pAnimSequence->numberOfFrames;
}

uint32_t qnAnimSequence_GetDuration(const qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    // The rate comes from a file; 0 must not divide. Durations stay within
    // the signed range of play times.
    if (pAnimSequence->framesPerSecond == 0)
        return 0;
    uint64_t duration = (uint64_t)pAnimSequence->numberOfFrames * 1000 / pAnimSequence->framesPerSecond;
    return duration > INT32_MAX ? (uint32_t)INT32_MAX : (uint32_t)duration;
}

qnAnimKeyFrame *qnAnimSequence_GetKeyFrame(qnAnimSequence *pAnimSequence, uint32_t boneIndex, uint32_t frame)
{
    qnASSERT(pAnimSequence && boneIndex < pAnimSequence->numberOfBones && frame < pAnimSequence->numberOfFrames);
    return &pAnimSequence->pKeyFrames[(size_t)boneIndex * pAnimSequence->numberOfFrames + frame];
}

void qnBone_SetKeyFrame(qnBone *pBone, const qnAnimKeyFrame *pAnimKeyFrame)
{
    qnASSERT(pBone && pAnimKeyFrame);
    pBone->keyFrame = *pAnimKeyFrame;
}

qnAnimKeyFrame *qnBone_GetKeyFrame(qnBone *pBone)
{
    qnASSERT(pBone);
    return &pBone->keyFrame;
}

void qnBone_SetFirstChild(qnBone *pBone, qnBone *pFirstChild)
{
    qnASSERT(pBone);
    pBone->pFirstChild = pFirstChild;
}

qnBone *qnBone_GetFirstChild(const qnBone *pBone)
{
    qnASSERT(pBone);
    return pBone->pFirstChild;
}

void qnBone_SetNextSibling(qnBone *pBone, qnBone *pNextSibling)
{
    qnASSERT(pBone);
    pBone->pNextSibling = pNextSibling;
}

qnBone *qnBone_GetNextSibling(const qnBone *pBone)
{
    qnASSERT(pBone);
    return pBone->pNextSibling;
}

void qnBone_AddChild(qnBone *pBone, qnBone *pChildBone)
{
    qnASSERT(pBone && pChildBone);
    qnBone **ppLink = &pBone->pFirstChild;
    while (*ppLink)
        ppLink = &(*ppLink)->pNextSibling;
    *ppLink = pChildBone;
}

uint32_t qnBone_GetIndex(const qnBone *pBone)
{
    qnASSERT(pBone);
    return pBone->index;
}

void qnBone_CopyPose(const qnBone *pInput, qnBone *pOutput)
{
    qnASSERT(pInput && pOutput);
    pOutput->keyFrame = pInput->keyFrame;
    if (pInput->pNextSibling)
    {
        qnASSERT(pOutput->pNextSibling);
        qnBone_CopyPose(pInput->pNextSibling, pOutput->pNextSibling);
    }
    if (pInput->pFirstChild)
    {
        qnASSERT(pOutput->pFirstChild);
        qnBone_CopyPose(pInput->pFirstChild, pOutput->pFirstChild);
    }
}

qnAnimHierarchy *qnAnimHierarchy_Create(uint32_t numberOfBones)
{
    if (!g_skinManager.pAnimHierarchies)
        return nullptr;
    uint64_t size = (uint64_t)numberOfBones * sizeof(qnBone);
    if (size == 0 || size > UINT32_MAX)
        return nullptr;

    qnAnimHierarchy *pAnimHierarchy = (qnAnimHierarchy *)qnFreeList_Allocate(g_skinManager.pAnimHierarchies);
    if (!pAnimHierarchy)
        return nullptr;
    std::memset(pAnimHierarchy, 0, sizeof(*pAnimHierarchy));
    pAnimHierarchy->pBones = (qnBone *)qnMALLOC((uint32_t)size);
    if (!pAnimHierarchy->pBones)
    {
        qnFreeList_Free(g_skinManager.pAnimHierarchies, pAnimHierarchy);
        return nullptr;
    }
    std::memset(pAnimHierarchy->pBones, 0, (size_t)size);
    for (uint32_t i = 0; i < numberOfBones; ++i)
        pAnimHierarchy->pBones[i].index = i;
    pAnimHierarchy->numberOfBones = numberOfBones;
    return pAnimHierarchy;
}

void qnAnimHierarchy_Destroy(qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    qnFREE(pAnimHierarchy->pBones);
    pAnimHierarchy->pBones = nullptr;
    qnFreeList_Free(g_skinManager.pAnimHierarchies, pAnimHierarchy);
}

qnAnimHierarchy *qnAnimHierarchy_Clone(const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    qnAnimHierarchy *pClone = qnAnimHierarchy_Create(pAnimHierarchy->numberOfBones);
    if (!pClone)
        return nullptr;

    // Links are carried over as indices, so that they point into the clone.
    const qnBone *pSource = pAnimHierarchy->pBones;
    qnBone *pBones = pClone->pBones;
    if (pAnimHierarchy->pRootBone)
        pClone->pRootBone = &pBones[pAnimHierarchy->pRootBone - pSource];
    for (uint32_t i = 0; i < pAnimHierarchy->numberOfBones; ++i)
    {
        pBones[i].keyFrame = pSource[i].keyFrame;
        pBones[i].index = pSource[i].index;
        pBones[i].pFirstChild = pSource[i].pFirstChild ? &pBones[pSource[i].pFirstChild - pSource] : nullptr;
        pBones[i].pNextSibling = pSource[i].pNextSibling ? &pBones[pSource[i].pNextSibling - pSource] : nullptr;
    }
    return pClone;
}

uint32_t qnAnimHierarchy_GetNumberOfBones(const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    return pAnimHierarchy->numberOfBones;
}

void qnAnimHierarchy_SetRootBone(qnAnimHierarchy *pAnimHierarchy, qnBone *pBone)
{
    qnASSERT(pAnimHierarchy && pBone);
    pAnimHierarchy->pRootBone = pBone;
}

qnBone *qnAnimHierarchy_GetRootBone(const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    return pAnimHierarchy->pRootBone;
}

qnBone *qnAnimHierarchy_GetBone(qnAnimHierarchy *pAnimHierarchy, uint32_t boneIndex)
{
    qnASSERT(pAnimHierarchy && boneIndex < pAnimHierarchy->numberOfBones);
    return &pAnimHierarchy->pBones[boneIndex];
}

void qnAnimHierarchy_SetAnimSequence(qnAnimHierarchy *pAnimHierarchy, qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    qnASSERT(pAnimHierarchy && pAnimHierarchy->numberOfBones == pAnimSequence->numberOfBones);
    pAnimHierarchy->pAnimSequence = pAnimSequence;
    pAnimHierarchy->time = 0;
}

qnAnimSequence *qnAnimHierarchy_GetAnimSequence(const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    return pAnimHierarchy->pAnimSequence;
}

void qnAnimHierarchy_SetTime(qnAnimHierarchy *pAnimHierarchy, int32_t time)
{
    qnASSERT(pAnimHierarchy);
    pAnimHierarchy->time = time;
}

int32_t qnAnimHierarchy_GetTime(const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    return pAnimHierarchy->time;
}

void qnAnimHierarchy_AdvanceTime(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop,
                                 qnAnimFrames *pFrames)
{
    qnASSERT(pAnimHierarchy && pAnimHierarchy->pAnimSequence && pFrames);
    const qnAnimSequence *pAnimSequence = pAnimHierarchy->pAnimSequence;
    const uint32_t numberOfFrames = pAnimSequence->numberOfFrames;
    const int32_t duration = (int32_t)qnAnimSequence_GetDuration(pAnimSequence);
    const bool bForwards = bLoop ? elapsed >= 0 : elapsed > 0;
    int32_t time = pAnimHierarchy->time + elapsed;

    // A sequence too short to last a millisecond (or with no rate) has
    // nothing to play between frames: it holds its first frame.
    if (duration == 0)
    {
        pAnimHierarchy->time = 0;
        *pFrames = {0, 0, 0};
        return;
    }

    if (bLoop)
    {
        // Any time outside the range is wrapped, not only the side the play
        // direction leaves by: a time set from outside must never select a
        // frame past the end.
        if (bForwards && (time >= duration || time < 0))
            time = qnAnim_WrapForwards(time, duration);
        else if (!bForwards && (time < 0 || time > duration))
            time = qnAnim_WrapBackwards(time, duration);
    }
    else if (time >= duration)
    {
        pAnimHierarchy->time = duration;
        *pFrames = {numberOfFrames - 1, numberOfFrames - 1, 0};
        return;
    }
    else if (time < 0)
    {
        pAnimHierarchy->time = 0;
        *pFrames = {0, 0, 0};
        return;
    }
    pAnimHierarchy->time = time;

    const uint64_t p = (uint64_t)(uint32_t)time * pAnimSequence->framesPerSecond;
    uint32_t f = (uint32_t)(p / 1000);
    const int32_t r = (int32_t)(p - (uint64_t)f * 1000);
    const qnFixed fraction = (r * 65536) / 1000;
    // Backward looping keeps the time in 1 .. duration; where the duration is
    // a whole number of frames, its end is frame N, which is frame 0 again.
    if (f >= numberOfFrames)
        f -= numberOfFrames;

    uint32_t following = f + 1;
    if (following == numberOfFrames)
        following = bLoop ? 0 : f;
    if (bForwards)
        *pFrames = {f, following, fraction};
    else
        *pFrames = {following, f, 65536 - fraction};
}

void qnAnimHierarchy_Update(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop)
{
    qnASSERT(pAnimHierarchy);
    if (!pAnimHierarchy->pAnimSequence)
        return;
    qnAnimFrames frames;
    qnAnimHierarchy_AdvanceTime(pAnimHierarchy, elapsed, bLoop, &frames);

    const qnAnimSequence *pAnimSequence = pAnimHierarchy->pAnimSequence;
    const qnAnimKeyFrame *pKeyFrames = pAnimSequence->pKeyFrames;
    const uint32_t numberOfFrames = pAnimSequence->numberOfFrames;
    qnBone *pBones = pAnimHierarchy->pBones;
    for (uint32_t i = 0; i < pAnimHierarchy->numberOfBones; ++i)
    {
        const qnAnimKeyFrame *pRow = pKeyFrames + (size_t)pBones[i].index * numberOfFrames;
        qnAnim_InterpolateKeyFrames(&pRow[frames.currentFrame], &pRow[frames.nextFrame], frames.deltaBlend,
                                    &pBones[i].keyFrame);
    }
}

void qnAnimHierarchy_CopyPose(const qnAnimHierarchy *pInput, qnAnimHierarchy *pOutput)
{
    qnASSERT(pInput && pOutput && pInput->numberOfBones == pOutput->numberOfBones);
    for (uint32_t i = 0; i < pInput->numberOfBones; ++i)
        pOutput->pBones[i].keyFrame = pInput->pBones[i].keyFrame;
}

void qnAnimHierarchy_Blend(const qnAnimHierarchy *pInputA, const qnAnimHierarchy *pInputB, qnFixed t,
                           qnAnimHierarchy *pOutput)
{
    qnASSERT(pInputA && pInputB && pOutput && pInputA->numberOfBones == pInputB->numberOfBones &&
             pInputB->numberOfBones == pOutput->numberOfBones);
    for (uint32_t i = 0; i < pOutput->numberOfBones; ++i)
        qnAnim_InterpolateKeyFrames(&pInputA->pBones[i].keyFrame, &pInputB->pBones[i].keyFrame, t,
                                    &pOutput->pBones[i].keyFrame);
}

qnSkinGeom *qnSkinGeom_Create(void)
{
    if (!g_skinManager.pSkinGeoms)
        return nullptr;
    qnSkinGeom *pSkinGeom = (qnSkinGeom *)qnFreeListDirectory_Allocate(g_skinManager.pSkinGeoms);
    if (pSkinGeom)
        std::memset(pSkinGeom, 0, sizeof(*pSkinGeom));
    return pSkinGeom;
}

qnSkinGeom *qnSkinGeom_AddRef(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    pSkinGeom->referenceCount += 1;
    return pSkinGeom;
}

void qnSkinGeom_Release(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    pSkinGeom->referenceCount -= 1;
    if (pSkinGeom->referenceCount <= 0)
        qnSkinGeom_Destroy(pSkinGeom);
}

void qnSkinGeom_Destroy(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    qnFREE(pSkinGeom->pVerts);
    qnFREE(pSkinGeom->pVertColours);
    qnFREE(pSkinGeom->pTextureCoords);
    qnPrimGroup_DestroyChain(pSkinGeom->pFirstPrimGroup);
    if (pSkinGeom->pAnimHierarchy)
        qnAnimHierarchy_Destroy(pSkinGeom->pAnimHierarchy);
    std::memset(pSkinGeom, 0, sizeof(*pSkinGeom));
    qnFreeListDirectory_Free(g_skinManager.pSkinGeoms, pSkinGeom);
}

void qnSkinGeom_SetName(qnSkinGeom *pSkinGeom, const char *pName)
{
    qnASSERT(pSkinGeom && pName);
    size_t length = 0;
    while (length < qnNAME_LENGTH - 1 && pName[length])
    {
        pSkinGeom->name[length] = pName[length];
        ++length;
    }
    std::memset(pSkinGeom->name + length, 0, qnNAME_LENGTH - length);
}

const char *qnSkinGeom_GetName(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->name;
}

void qnSkinGeom_SetFlags(qnSkinGeom *pSkinGeom, uint32_t flags)
{
    qnASSERT(pSkinGeom);
    pSkinGeom->flags = flags;
}

uint32_t qnSkinGeom_GetFlags(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->flags;
}

qnSkinVert *qnSkinGeom_CreateVerts(qnSkinGeom *pSkinGeom, uint32_t numberOfVerts)
{
    qnASSERT(pSkinGeom && numberOfVerts);
    qnFREE(pSkinGeom->pVerts);
    pSkinGeom->numberOfVerts = 0;
    pSkinGeom->pVerts = (qnSkinVert *)qnSkin_AllocateArray(numberOfVerts, sizeof(qnSkinVert), 0);
    if (pSkinGeom->pVerts)
        pSkinGeom->numberOfVerts = numberOfVerts;
    return pSkinGeom->pVerts;
}

qnColour *qnSkinGeom_CreateVertColours(qnSkinGeom *pSkinGeom, uint32_t numberOfVertColours)
{
    qnASSERT(pSkinGeom && numberOfVertColours);
    qnFREE(pSkinGeom->pVertColours);
    pSkinGeom->numberOfVertColours = 0;
    pSkinGeom->pVertColours = (qnColour *)qnSkin_AllocateArray(numberOfVertColours, sizeof(qnColour), 0);
    if (pSkinGeom->pVertColours)
        pSkinGeom->numberOfVertColours = numberOfVertColours;
    return pSkinGeom->pVertColours;
}

qnTextureCoord *qnSkinGeom_CreateTextureCoords(qnSkinGeom *pSkinGeom, uint32_t numberOfTextureCoords)
{
    qnASSERT(pSkinGeom && numberOfTextureCoords);
    qnFREE(pSkinGeom->pTextureCoords);
    pSkinGeom->numberOfTextureCoords = 0;
    pSkinGeom->pTextureCoords =
        (qnTextureCoord *)qnSkin_AllocateArray(numberOfTextureCoords, sizeof(qnTextureCoord), 0);
    if (pSkinGeom->pTextureCoords)
        pSkinGeom->numberOfTextureCoords = numberOfTextureCoords;
    return pSkinGeom->pTextureCoords;
}

uint32_t qnSkinGeom_GetNumberOfVerts(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->numberOfVerts;
}

qnSkinVert *qnSkinGeom_GetVerts(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pVerts;
}

uint32_t qnSkinGeom_GetNumberOfVertColours(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->numberOfVertColours;
}

qnColour *qnSkinGeom_GetVertColours(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pVertColours;
}

uint32_t qnSkinGeom_GetNumberOfTextureCoords(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->numberOfTextureCoords;
}

qnTextureCoord *qnSkinGeom_GetTextureCoords(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pTextureCoords;
}

bool qnSkinGeom_AddPrimGroup(qnSkinGeom *pSkinGeom, qnPrimGroup *pPrimGroup)
{
    qnASSERT(pSkinGeom && pPrimGroup);
    // As for mesh geometry: every index must be valid in every array present.
    uint32_t limit = pSkinGeom->numberOfVerts;
    if (pSkinGeom->pVertColours && pSkinGeom->numberOfVertColours < limit)
        limit = pSkinGeom->numberOfVertColours;
    if (pSkinGeom->pTextureCoords && pSkinGeom->numberOfTextureCoords < limit)
        limit = pSkinGeom->numberOfTextureCoords;
    if (!qnPrimGroup_AreVertIndicesBelow(pPrimGroup, limit))
        return false;
    qnPrimGroup_AppendToChain(&pSkinGeom->pFirstPrimGroup, &pSkinGeom->pLastPrimGroup, pPrimGroup);
    return true;
}

qnPrimGroup *qnSkinGeom_GetFirstPrimGroup(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pFirstPrimGroup;
}

uint32_t qnSkinGeom_GetNumberOfPrimGroups(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return qnPrimGroup_GetChainLength(pSkinGeom->pFirstPrimGroup);
}

bool qnSkinGeom_SetAnimHierarchy(qnSkinGeom *pSkinGeom, qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pSkinGeom && pAnimHierarchy);
    // Vertices are filled before the skeleton is attached, so both can be
    // checked here, where a bad file is still refused as a whole.
    if (!qnAnimHierarchy_IsTree(pAnimHierarchy) ||
        !qnSkinGeom_AreBoneIndicesBelow(pSkinGeom, pAnimHierarchy->numberOfBones))
        return false;
    if (pSkinGeom->pAnimHierarchy && pSkinGeom->pAnimHierarchy != pAnimHierarchy)
        qnAnimHierarchy_Destroy(pSkinGeom->pAnimHierarchy);
    pSkinGeom->pAnimHierarchy = pAnimHierarchy;
    return true;
}

qnAnimHierarchy *qnSkinGeom_GetAnimHierarchy(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pAnimHierarchy;
}

qnSkin *qnSkin_Create(void)
{
    if (!g_skinManager.pSkins)
        return nullptr;
    qnSkin *pSkin = (qnSkin *)qnFreeList_Allocate(g_skinManager.pSkins);
    if (!pSkin)
        return nullptr;
    std::memset(pSkin, 0, sizeof(*pSkin));
    qnEntity_Init(&pSkin->entity, &s_skinClass);
    return pSkin;
}

void qnSkin_Destroy(qnSkin *pSkin)
{
    qnASSERT(pSkin);
    if (pSkin->pAnimHierarchy)
        qnAnimHierarchy_Destroy(pSkin->pAnimHierarchy);
    qnFREE(pSkin->pBoneModellingMatrices);
    qnFREE(pSkin->pVerts);
    if (pSkin->pSkinGeom)
        qnSkinGeom_Release(pSkin->pSkinGeom);
    pSkin->pAnimHierarchy = nullptr;
    pSkin->pBoneModellingMatrices = nullptr;
    pSkin->pVerts = nullptr;
    pSkin->pSkinGeom = nullptr;
    qnEntity_Release(&pSkin->entity);
    qnFreeList_Free(g_skinManager.pSkins, pSkin);
}

bool qnSkin_SetSkinGeom(qnSkin *pSkin, qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkin && pSkinGeom);
    qnASSERT(!pSkin->pSkinGeom);
    // Checked again here, not only when the skeleton was attached: the
    // vertex array may have been filled since, and rendering trusts it.
    const qnAnimHierarchy *pGeomHierarchy = pSkinGeom->pAnimHierarchy;
    if (!pGeomHierarchy || !pSkinGeom->pVerts || !qnSkinGeom_AreBoneIndicesBelow(pSkinGeom, pGeomHierarchy->numberOfBones))
        return false;

    const uint32_t numberOfBones = pGeomHierarchy->numberOfBones;
    pSkin->pVerts = (qnVector *)qnSkin_AllocateArray(pSkinGeom->numberOfVerts, sizeof(qnVector), 0);
    pSkin->pBoneModellingMatrices = (qnMatrix *)qnSkin_AllocateArray(
        numberOfBones, sizeof(qnMatrix), ((uint64_t)numberOfBones + 1) * sizeof(qnSkinBoneVisit));
    pSkin->pAnimHierarchy =
        pSkin->pVerts && pSkin->pBoneModellingMatrices ? qnAnimHierarchy_Clone(pGeomHierarchy) : nullptr;
    if (!pSkin->pAnimHierarchy)
    {
        qnFREE(pSkin->pVerts);
        qnFREE(pSkin->pBoneModellingMatrices);
        pSkin->pVerts = nullptr;
        pSkin->pBoneModellingMatrices = nullptr;
        return false;
    }
    pSkin->numberOfBones = numberOfBones;
    qnSkin_UpdateBoneMatrices(pSkin, pSkin->pAnimHierarchy);
    pSkin->pSkinGeom = pSkinGeom;
    return true;
}

qnSkinGeom *qnSkin_GetSkinGeom(const qnSkin *pSkin)
{
    qnASSERT(pSkin);
    return pSkin->pSkinGeom;
}

qnAnimHierarchy *qnSkin_GetAnimHierarchy(const qnSkin *pSkin)
{
    qnASSERT(pSkin);
    return pSkin->pAnimHierarchy;
}

void qnSkin_UpdateBoneMatrices(qnSkin *pSkin, const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pSkin && pAnimHierarchy);
    qnASSERT(pAnimHierarchy->numberOfBones == pSkin->numberOfBones);
    const uint32_t numberOfBones = pSkin->numberOfBones;
    if (!pAnimHierarchy->pRootBone || numberOfBones == 0)
        return;

    // Depth first without recursion, siblings before children, each bone
    // after its parent. A tree visits every bone once; the bound keeps a
    // hierarchy linked otherwise from walking forever or past the stack,
    // which grows by at most one entry per visit.
    qnSkinBoneVisit *pStack = (qnSkinBoneVisit *)(pSkin->pBoneModellingMatrices + numberOfBones);
    uint32_t top = 0;
    pStack[top++] = {pAnimHierarchy->pRootBone, nullptr};
    for (uint32_t visits = 0; top && visits < numberOfBones; ++visits)
    {
        const qnSkinBoneVisit visit = pStack[--top];
        const qnBone *pBone = visit.pBone;
        const qnMatrix *pParentMatrix = visit.pParentMatrix;
        qnASSERT(pBone->index < numberOfBones);

        qnMatrix boneMatrix;
        qnMath_QuatToMatrix(&pBone->keyFrame.rotation, &boneMatrix);
        boneMatrix.pos = pBone->keyFrame.transform;
        qnASSERT((&boneMatrix) != (&pSkin->pBoneModellingMatrices[pBone->index]) &&
                 (pParentMatrix) != (&pSkin->pBoneModellingMatrices[pBone->index]));
        qnMatrix *pBoneModellingMatrix = &pSkin->pBoneModellingMatrices[pBone->index];
        if (pParentMatrix)
            qnMatrix_Multiply(&boneMatrix, pParentMatrix, pBoneModellingMatrix);
        else
            *pBoneModellingMatrix = boneMatrix;

        if (pBone->pFirstChild)
            pStack[top++] = {pBone->pFirstChild, pBoneModellingMatrix};
        if (pBone->pNextSibling)
            pStack[top++] = {pBone->pNextSibling, pParentMatrix};
    }
}

void qnSkin_Deform(qnSkin *pSkin)
{
    qnASSERT(pSkin && pSkin->pSkinGeom);
    // Bone indices were checked when the geometry was given to the skin.
    const qnSkinVert *pSrcVerts = pSkin->pSkinGeom->pVerts;
    qnVector *pDestVerts = pSkin->pVerts;
    const qnMatrix *pMatrices = pSkin->pBoneModellingMatrices;
    const uint32_t numberOfVerts = pSkin->pSkinGeom->numberOfVerts;
    // No destination may overwrite a source: checked once for the two whole
    // arrays rather than vertex by vertex, which would cost the loop a tenth.
    qnASSERT((const void *)(pDestVerts + numberOfVerts) <= (const void *)pSrcVerts ||
             (const void *)(pSrcVerts + numberOfVerts) <= (const void *)pDestVerts);
    for (uint32_t i = 0; i < numberOfVerts; ++i)
    {
        const qnMatrix &m = pMatrices[pSrcVerts[i].boneIndex];
        const qnVector &p = pSrcVerts[i].pos;
        pDestVerts[i].x = qnFixed_Mul(p.x, m.right.x) + qnFixed_Mul(p.y, m.up.x) + qnFixed_Mul(p.z, m.at.x) + m.pos.x;
        pDestVerts[i].y = qnFixed_Mul(p.x, m.right.y) + qnFixed_Mul(p.y, m.up.y) + qnFixed_Mul(p.z, m.at.y) + m.pos.y;
        pDestVerts[i].z = qnFixed_Mul(p.x, m.right.z) + qnFixed_Mul(p.y, m.up.z) + qnFixed_Mul(p.z, m.at.z) + m.pos.z;
    }
}

void qnSkin_Render(qnSkin *pSkin)
{
    qnASSERT(pSkin);
    const qnSkinGeom *pSkinGeom = pSkin->pSkinGeom;
    if (!pSkinGeom)
        return;
    qnSkin_Deform(pSkin);
    qnGraphicsDevice_SetModellingMatrix(&pSkin->entity.modellingMatrix);
    qnPrimGroup_DrawChain(pSkinGeom->pFirstPrimGroup, pSkin->pVerts, pSkinGeom->pVertColours,
                          pSkinGeom->pTextureCoords);
}
