/*
 * Plays key-framed sequences into bone hierarchies in fixed-point arithmetic. The records of both
 * kinds come from the two pools in g_animation, while the key frames, marks and bone arrays they
 * point at are separate allocations released by the matching destroy call. An update first turns
 * elapsed milliseconds into two frame numbers and a blend weight, then interpolates those frames
 * into each bone's current pose, which can afterwards be copied or blended between hierarchies of
 * equal bone count. qnAnimation_Init has to run first, since without its pool a create returns
 * null. Links read from outside should pass qnAnimHierarchy_IsTree before a walk or a clone relies
 * on them.
 */
#include "qnengine/qnanimation.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>

// Records

struct qnAnimation
{
    qnFreeList *pAnimHierarchies;
    qnFreeListDirectory *pAnimSequences;
};

// Module globals

static qnAnimation g_animation;

// Internal functions

// The index of a linked bone, or numberOfBones when the link does not point
// at a bone of this hierarchy's array.
static uint32_t qnAnimHierarchy_GetLinkIndex(const qnAnimHierarchy *pAnimHierarchy, const qnBone *pLink)
{
    // Subtracted as integers because the link may point anywhere, and pointer subtraction is only
    // defined within one array. A link below the array wraps to a huge offset and fails the range
    // test; one into the middle of a bone fails the remainder test.
    const uintptr_t offset = (uintptr_t)pLink - (uintptr_t)pAnimHierarchy->pBones;
    if (offset % sizeof(qnBone) != 0 || offset / sizeof(qnBone) >= pAnimHierarchy->numberOfBones)
        return pAnimHierarchy->numberOfBones;
    return (uint32_t)(offset / sizeof(qnBone));
}

// Adapts the typed destroy to the pool walk's void pointer callback. It frees the visited block
// into the very pool being walked.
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
    // The remainder takes the sign of the time, so negative results are shifted up: with a
    // duration of 1000, 1250 gives 250 and -250 gives 750. The duration must not be 0;
    // qnAnimHierarchy_AdvanceTime returns before that case gets here.
    int32_t wrapped = time % duration;
    return wrapped < 0 ? wrapped + duration : wrapped;
}

// Brings a time into (0, duration], the range backward play keeps; 0 itself
// is left alone, being the start that backward play leaves at once.
static int32_t qnAnim_WrapBackwards(int32_t time, int32_t duration)
{
    // A whole multiple becomes the duration rather than 0: with 1000, both 2000 and -1000 give
    // 1000. An input of 0 would too, so it is the caller that keeps 0 by not calling for it.
    int32_t wrapped = time % duration;
    return wrapped <= 0 ? wrapped + duration : wrapped;
}

// Operations

bool qnAnimation_Init(void)
{
    g_animation.pAnimHierarchies = qnFreeList_Create(sizeof(qnAnimHierarchy), qnANIMATION_MAX_ANIM_HIERARCHIES);
    if (!g_animation.pAnimHierarchies)
        return false;
    g_animation.pAnimSequences = qnFreeListDirectory_Create(sizeof(qnAnimSequence), qnANIMATION_MAX_ANIM_SEQUENCES);
    // The first pool stays allocated on this failure; qnAnimation_Shutdown tests each pointer and
    // so can release a half-finished start.
    if (!g_animation.pAnimSequences)
        return false;
    return true;
}

void qnAnimation_Shutdown(void)
{
    // A hierarchy only points at the sequence it plays: hierarchies first.
    // Both pools are emptied before either is destroyed.
    if (g_animation.pAnimHierarchies)
        qnFreeList_ForEachAllocated(g_animation.pAnimHierarchies, qnAnimHierarchy_DestroyBlock);
    // The destroy callbacks free through g_animation, so the pool pointers must stay set until
    // both walks are done.
    if (g_animation.pAnimSequences)
        qnFreeListDirectory_ForEach(g_animation.pAnimSequences, qnAnimSequence_DestroyBlock);

    if (g_animation.pAnimHierarchies)
        qnFreeList_Destroy(g_animation.pAnimHierarchies);
    if (g_animation.pAnimSequences)
        qnFreeListDirectory_Destroy(g_animation.pAnimSequences);
    // With the pointers cleared, a second shutdown does nothing and later creates return null.
    g_animation.pAnimHierarchies = nullptr;
    g_animation.pAnimSequences = nullptr;
}

uint32_t qnAnimation_GetNumberOfAnimHierarchies(void)
{
    return g_animation.pAnimHierarchies ? qnFreeList_GetNumberOfAllocatedBlocks(g_animation.pAnimHierarchies) : 0;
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
    // The ends are copied, not computed, so they carry no rounding, and a t outside 0 to 1.0 is
    // clamped to the nearer key frame.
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
    // The two weights add up to exactly 1.0. For x going from 2.0 to 4.0 at t = 0.25 the sum is
    // 1.5 + 1.0 = 2.5.
    const qnFixed oneMinusT = qnFIXED_ONE - t;
    pOut->transform.x = qnFixed_Mul(pA->transform.x, oneMinusT) + qnFixed_Mul(pB->transform.x, t);
    pOut->transform.y = qnFixed_Mul(pA->transform.y, oneMinusT) + qnFixed_Mul(pB->transform.y, t);
    pOut->transform.z = qnFixed_Mul(pA->transform.z, oneMinusT) + qnFixed_Mul(pB->transform.z, t);
}

qnAnimSequence *qnAnimSequence_Create(uint32_t numberOfBones, uint32_t numberOfFrames)
{
    if (!g_animation.pAnimSequences)
        return nullptr;
    // The counts come from files: a size beyond 32 bits fails instead of wrapping.
    uint64_t size = (uint64_t)numberOfBones * numberOfFrames * sizeof(qnAnimKeyFrame);
    // Refusing a zero count means every sequence has at least one bone and one frame, which the
    // play code relies on when it takes numberOfFrames - 1 as the last frame.
    if (size == 0 || size > UINT32_MAX)
        return nullptr;

    qnAnimSequence *pAnimSequence = (qnAnimSequence *)qnFreeListDirectory_Allocate(g_animation.pAnimSequences);
    if (!pAnimSequence)
        return nullptr;
    // Clears whatever the pool block held. The rate starts at 0, so the duration is 0 until a rate
    // is set, and pMarks starts null, which qnAnimSequence_SetMarks and the destroy call hand to
    // qnFREE.
    std::memset(pAnimSequence, 0, sizeof(*pAnimSequence));
    pAnimSequence->pKeyFrames = (qnAnimKeyFrame *)qnMALLOC((uint32_t)size);
    if (!pAnimSequence->pKeyFrames)
    {
        // Gives the record back, or each failed allocation would use up a pool entry for good.
        qnFreeListDirectory_Free(g_animation.pAnimSequences, pAnimSequence);
        return nullptr;
    }
    pAnimSequence->numberOfBones = numberOfBones;
    pAnimSequence->numberOfFrames = numberOfFrames;
    return pAnimSequence;
}

// Replaces the whole set of marks. The old array is released before the new one is read, so pMarks
// must not point into the sequence's own marks, and any failure leaves the sequence with none.
bool qnAnimSequence_SetMarks(qnAnimSequence *pAnimSequence, const qnAnimMark *pMarks, uint32_t numberOfMarks)
{
    qnASSERT(pAnimSequence && (pMarks || numberOfMarks == 0));
    pAnimSequence->numberOfMarks = 0;
    qnFREE(pAnimSequence->pMarks);
    pAnimSequence->pMarks = nullptr;
    if (numberOfMarks > qnANIMATION_MAX_MARKS)
        return false;
    // Comparing neighbours is enough to prove the order. Equal times are allowed: 100, 100, 250
    // passes, while 100, 90 fails. Times are not compared with the duration.
    for (uint32_t i = 1; i < numberOfMarks; ++i)
    {
        if (pMarks[i].time < pMarks[i - 1].time)
            return false;
    }
    if (numberOfMarks == 0)
        return true;
    pAnimSequence->pMarks = (qnAnimMark *)qnMALLOC(numberOfMarks * sizeof(qnAnimMark));
    if (!pAnimSequence->pMarks)
        return false;
    std::memcpy(pAnimSequence->pMarks, pMarks, numberOfMarks * sizeof(qnAnimMark));
    // Set only once the array is filled, so the count never promises marks that are not there.
    pAnimSequence->numberOfMarks = numberOfMarks;
    return true;
}

uint32_t qnAnimSequence_GetNumberOfMarks(const qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    return pAnimSequence->numberOfMarks;
}

const qnAnimMark *qnAnimSequence_GetMark(const qnAnimSequence *pAnimSequence, uint32_t index)
{
    qnASSERT(pAnimSequence);
    return index < pAnimSequence->numberOfMarks ? &pAnimSequence->pMarks[index] : nullptr;
}

// A hierarchy still playing this sequence keeps its pointer and would read freed memory at its
// next update. Destroy it or give it another sequence first.
void qnAnimSequence_Destroy(qnAnimSequence *pAnimSequence)
{
    qnASSERT(pAnimSequence);
    qnFREE(pAnimSequence->pKeyFrames);
    pAnimSequence->pKeyFrames = nullptr;
    qnFREE(pAnimSequence->pMarks);
    pAnimSequence->pMarks = nullptr;
    qnFreeListDirectory_Free(g_animation.pAnimSequences, pAnimSequence);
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
    // length is at most qnNAME_LENGTH - 1 here, so at least one zero is written and the name is
    // always terminated. The fill also wipes the tail of a longer earlier name.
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
    // Rounded down: 30 frames at 24 per second last 1250 ms, 10 frames at 30 last 333 ms. The
    // product is formed in 64 bits because frames * 1000 passes 32 bits at about 4.3 million
    // frames.
    uint64_t duration = (uint64_t)pAnimSequence->numberOfFrames * 1000 / pAnimSequence->framesPerSecond;
    return duration > INT32_MAX ? (uint32_t)INT32_MAX : (uint32_t)duration;
}

qnAnimKeyFrame *qnAnimSequence_GetKeyFrame(qnAnimSequence *pAnimSequence, uint32_t boneIndex, uint32_t frame)
{
    qnASSERT(pAnimSequence && boneIndex < pAnimSequence->numberOfBones && frame < pAnimSequence->numberOfFrames);
    // With 30 frames per bone, bone 2 at frame 5 is entry 65. qnAnimHierarchy_Update computes the
    // same layout by itself, so the two must change together.
    return &pAnimSequence->pKeyFrames[(size_t)boneIndex * pAnimSequence->numberOfFrames + frame];
}

void qnBone_SetKeyFrame(qnBone *pBone, const qnAnimKeyFrame *pAnimKeyFrame)
{
    qnASSERT(pBone && pAnimKeyFrame);
    pBone->keyFrame = *pAnimKeyFrame;
}

// Returns the live pose inside the bone, not a copy: writes through it take effect at once and
// last until the next update samples over them.
qnAnimKeyFrame *qnBone_GetKeyFrame(qnBone *pBone)
{
    qnASSERT(pBone);
    return &pBone->keyFrame;
}

void qnBone_SetFirstChild(qnBone *pBone, qnBone *pFirstChild)
{
    qnASSERT(pBone);
    // Replaces the head of the child list; the former children are not unlinked from each other.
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
    // Walks the links rather than the bones, so that an empty list needs no special case. The
    // child's own pNextSibling is left as it is: siblings it already has come along, and adding
    // the last child a second time would link it to itself and make later walks endless.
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

// Follows the input's links, and the output must have a link wherever the input has one. Extra
// output bones keep their pose. Siblings recurse as well as children, so the stack depth grows
// with long sibling chains too.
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
    if (!g_animation.pAnimHierarchies)
        return nullptr;
    uint64_t size = (uint64_t)numberOfBones * sizeof(qnBone);
    if (size == 0 || size > UINT32_MAX)
        return nullptr;

    qnAnimHierarchy *pAnimHierarchy = (qnAnimHierarchy *)qnFreeList_Allocate(g_animation.pAnimHierarchies);
    if (!pAnimHierarchy)
        return nullptr;
    // Leaves the root, the sequence and the time empty, so an update does nothing until a sequence
    // is set.
    std::memset(pAnimHierarchy, 0, sizeof(*pAnimHierarchy));
    pAnimHierarchy->pBones = (qnBone *)qnMALLOC((uint32_t)size);
    if (!pAnimHierarchy->pBones)
    {
        qnFreeList_Free(g_animation.pAnimHierarchies, pAnimHierarchy);
        return nullptr;
    }
    // Every link starts as null. The rotations are all zero too, which is not a unit quaternion,
    // so the poses need to be set or sampled before use.
    std::memset(pAnimHierarchy->pBones, 0, (size_t)size);
    // The index picks the bone's row of key frames during an update and must stay below
    // numberOfBones.
    for (uint32_t i = 0; i < numberOfBones; ++i)
        pAnimHierarchy->pBones[i].index = i;
    pAnimHierarchy->numberOfBones = numberOfBones;
    return pAnimHierarchy;
}

// Pointers to this hierarchy's bones, the root included, are dead after this call.
void qnAnimHierarchy_Destroy(qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    qnFREE(pAnimHierarchy->pBones);
    pAnimHierarchy->pBones = nullptr;
    qnFreeList_Free(g_animation.pAnimHierarchies, pAnimHierarchy);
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
    // The pointer difference is the root's index: a root at place 3 of the source becomes place 3
    // of the clone. This holds only for links inside the source's own array.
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

// Whether the links form one tree from the root that reaches every bone
// exactly once. Links come from files: a cycle would make every walk over the
// bones endless, and a bone reached twice or never would be posed wrongly.
bool qnAnimHierarchy_IsTree(const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    const uint32_t numberOfBones = pAnimHierarchy->numberOfBones;
    if (numberOfBones == 0 || !pAnimHierarchy->pRootBone)
        return false;
    // A mark per bone and a stack of bone indices, for this check only. Every
    // bone is marked when it is pushed, so the stack never holds more than
    // numberOfBones entries.
    const uint64_t size = (uint64_t)numberOfBones * (sizeof(uint32_t) + 1);
    // Being too large or out of memory also gives false, so false does not prove that the links
    // are bad.
    uint32_t *pStack = size <= UINT32_MAX ? (uint32_t *)qnMALLOC((uint32_t)size) : nullptr;
    if (!pStack)
        return false;
    // One allocation serves both: for 10 bones, 40 bytes of stack and then 10 marks. The stack
    // comes first because its entries need the stricter alignment.
    uint8_t *pMarks = (uint8_t *)(pStack + numberOfBones);
    std::memset(pMarks, 0, numberOfBones);

    bool bTree = true;
    uint32_t numberOfMarks = 0;
    uint32_t top = 0;
    const uint32_t root = qnAnimHierarchy_GetLinkIndex(pAnimHierarchy, pAnimHierarchy->pRootBone);
    // A root outside the array pushes nothing; the loop is skipped and the count of 0 fails the
    // final comparison.
    if (root < numberOfBones)
    {
        pMarks[root] = 1;
        pStack[top++] = root;
        numberOfMarks = 1;
    }
    while (top && bTree)
    {
        const qnBone *pBone = &pAnimHierarchy->pBones[pStack[--top]];
        // The root's next sibling is followed like any other, so bones beside the root count as
        // reached.
        const qnBone *pLinks[2] = {pBone->pFirstChild, pBone->pNextSibling};
        for (const qnBone *pLink : pLinks)
        {
            if (!pLink)
                continue;
            const uint32_t index = qnAnimHierarchy_GetLinkIndex(pAnimHierarchy, pLink);
            // A marked target means a cycle, a bone with two parents or a link back to the root.
            if (index >= numberOfBones || pMarks[index])
            {
                // Leaves through the flag instead of returning, so that the stack is still freed
                // below.
                bTree = false;
                break;
            }
            pMarks[index] = 1;
            pStack[top++] = index;
            ++numberOfMarks;
        }
    }
    // A wrong index would make an update sample another bone's row, or read past the key frames.
    for (uint32_t i = 0; i < numberOfBones && bTree; ++i)
        bTree = pAnimHierarchy->pBones[i].index == i;
    qnFREE(pStack);
    // Since no bone is counted twice, an equal count means that none was left unreached.
    return bTree && numberOfMarks == numberOfBones;
}

uint32_t qnAnimHierarchy_GetNumberOfBones(const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pAnimHierarchy);
    return pAnimHierarchy->numberOfBones;
}

void qnAnimHierarchy_SetRootBone(qnAnimHierarchy *pAnimHierarchy, qnBone *pBone)
{
    qnASSERT(pAnimHierarchy && pBone);
    // Stored without checking that the bone belongs to this hierarchy; qnAnimHierarchy_IsTree
    // finds that out.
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
    // Equal counts guarantee a row of key frames for every bone index, so an update does not check
    // again.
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

// Moves the play time, stores it in range and reports the two frames and the weight for it.
// Looping wraps at the ends; otherwise the time stops at 0 or at the duration.
void qnAnimHierarchy_AdvanceTime(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop,
                                 qnAnimFrames *pFrames)
{
    qnASSERT(pAnimHierarchy && pAnimHierarchy->pAnimSequence && pFrames);
    const qnAnimSequence *pAnimSequence = pAnimHierarchy->pAnimSequence;
    const uint32_t numberOfFrames = pAnimSequence->numberOfFrames;
    const int32_t duration = (int32_t)qnAnimSequence_GetDuration(pAnimSequence);
    // A step of 0 counts as forwards when looping and as backwards when not. So a looping step of
    // 0 at exactly the duration wraps to 0.
    const bool bForwards = bLoop ? elapsed >= 0 : elapsed > 0;
    int32_t time = pAnimHierarchy->time + elapsed;

    // A sequence too short to last a millisecond (or with no rate) has
    // nothing to play between frames: it holds its first frame.
    if (duration == 0)
    {
        // This exit must stay ahead of the wrapping, which takes a remainder by the duration.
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
        // The time rests at the duration itself, and both frames are the last one: 29 and 29 for
        // 30 frames. A later negative step plays back from there.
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

    // The position in thousandths of a frame. At 24 frames per second, 100 ms gives 2400: frame 2,
    // remainder 400 and a fraction of 400 * 65536 / 1000 = 26214. The product can pass 32 bits,
    // but the remainder stays below 1000, so the fraction's arithmetic fits an int32_t.
    const uint64_t p = (uint64_t)(uint32_t)time * pAnimSequence->framesPerSecond;
    // The time is at most the duration here, so f is at most numberOfFrames and the single
    // subtraction below brings it into range.
    uint32_t f = (uint32_t)(p / 1000);
    const int32_t r = (int32_t)(p - (uint64_t)f * 1000);
    const qnFixed fraction = (r * 65536) / 1000;
    // Backward looping keeps the time in 1 .. duration; where the duration is
    // a whole number of frames, its end is frame N, which is frame 0 again.
    if (f >= numberOfFrames)
        f -= numberOfFrames;

    // After the last frame a loop blends towards frame 0, while a single play blends the frame
    // with itself and so holds it for its full time.
    uint32_t following = f + 1;
    if (following == numberOfFrames)
        following = bLoop ? 0 : f;
    // Backwards, the pair is swapped and the weight mirrored, which describes the same pose:
    // frames 2 and 3 with fraction 26214 become 3, 2 and 39322.
    if (bForwards)
        *pFrames = {f, following, fraction};
    else
        *pFrames = {following, f, 65536 - fraction};
}

void qnAnimHierarchy_Update(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop)
{
    qnASSERT(pAnimHierarchy);
    // Without a sequence both the pose and the time stay as they are.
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
        // The row is chosen by the bone's stored index, and both frames are then read from that
        // row.
        const qnAnimKeyFrame *pRow = pKeyFrames + (size_t)pBones[i].index * numberOfFrames;
        qnAnim_InterpolateKeyFrames(&pRow[frames.currentFrame], &pRow[frames.nextFrame], frames.deltaBlend,
                                    &pBones[i].keyFrame);
    }
}

// Matches bones by their place in the array and does not compare the links, unlike
// qnBone_CopyPose. The sequence and the time of the output are not touched.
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
    // Each output bone depends only on the input bones at the same place, so writing over an input
    // does not disturb the bones still to come.
    for (uint32_t i = 0; i < pOutput->numberOfBones; ++i)
        qnAnim_InterpolateKeyFrames(&pInputA->pBones[i].keyFrame, &pInputB->pBones[i].keyFrame, t,
                                    &pOutput->pBones[i].keyFrame);
}
