// Skeletal animation: frame arithmetic of looping, backward and clamped play,
// sampling from the bone-major key frames, blends, subtree pose copies,
// clones and the two pools.
#include "qnengine/qnanimation.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnskinmanager.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

// Full weight in the fixed-point format, written as 65536 in the blend factors expected below. Key
// frames sit at whole multiples of it, so samples can be compared exactly rather than within a
// tolerance.
constexpr qnFixed kOne = qnFIXED_ONE;
// With the same rotation in both frames, a sample can differ in its translation alone, which is
// what the sampling tests compare.
constexpr qnQuat kIdentity = {0, 0, 0, kOne};

// The skin manager's pools live in the memory manager's pool, so memory starts first and stops
// last. A test may leave sequences and hierarchies alive, because qnSkinManager_Shutdown must
// destroy them before the blocks are counted.
struct AnimationTest : ::testing::Test
{
    void SetUp() override
    {
        // These 1048576 bytes have to hold the full pools of hierarchies and sequences at once,
        // yet be too few for the 100000 key frames that one failing case asks for. Check both when
        // changing the size.
        ASSERT_TRUE(qnMemoryManager_Init(1 << 20));
        ASSERT_TRUE(qnSkinManager_Init());
        poolBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }
    void TearDown() override
    {
        qnSkinManager_Shutdown();
        // The count is read between the two shutdowns: the pools have been given up by then, so
        // zero is the right number, and the memory manager is still there to answer.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "animation memory left at shutdown";
        qnMemoryManager_Shutdown();
    }

    uint32_t poolBlocks = 0;  // what the empty pools themselves take
};

// Key frame of bone b at frame f: translation (f, b, 0), so that a sampled
// pose tells which row and which frames it came from.
qnAnimSequence *MakeSequence(uint32_t numberOfBones, uint32_t numberOfFrames, uint32_t framesPerSecond)
{
    // Null goes back to the caller, which has to check it. The ASSERT macros cannot be used here,
    // since they return without a value.
    qnAnimSequence *pSequence = qnAnimSequence_Create(numberOfBones, numberOfFrames);
    if (!pSequence)
        return nullptr;
    // A rate of 0 may be passed: such a sequence has duration 0 and holds frame 0.
    qnAnimSequence_SetFramesPerSecond(pSequence, framesPerSecond);
    // Bone 2 at frame 7 gets x = 7.0 and y = 2.0. As x grows by 1.0 a frame, a sample between
    // frames 2 and 3 has x = 2 x 65536 plus the blend factor, while y is the same in both frames
    // and names the row.
    for (uint32_t b = 0; b < numberOfBones; ++b)
        for (uint32_t f = 0; f < numberOfFrames; ++f)
            *qnAnimSequence_GetKeyFrame(pSequence, b, f) = {kIdentity, {(qnFixed)f * kOne, (qnFixed)b * kOne, 0}};
    return pSequence;
}

// Links a hierarchy from a parent table (-1: the root), children in index order.
void Link(qnAnimHierarchy *pHierarchy, const int *pParents)
{
    // The table needs an entry for each bone of the hierarchy. A parent may have a higher index
    // than its child: the clone test hangs bone 0 under bone 2 before bone 2 is made the root.
    for (uint32_t i = 0; i < qnAnimHierarchy_GetNumberOfBones(pHierarchy); ++i)
    {
        qnBone *pBone = qnAnimHierarchy_GetBone(pHierarchy, i);
        if (pParents[i] < 0)
            qnAnimHierarchy_SetRootBone(pHierarchy, pBone);
        else
            qnBone_AddChild(qnAnimHierarchy_GetBone(pHierarchy, (uint32_t)pParents[i]), pBone);
    }
}

// The mark is stored as a raw number, not scaled by 1.0. Giving two poses different marks shows in
// x which bones were written, and y holds the index of the bone a key frame came from.
void SetMarks(qnAnimHierarchy *pHierarchy, qnFixed mark)
{
    for (uint32_t i = 0; i < qnAnimHierarchy_GetNumberOfBones(pHierarchy); ++i)
        qnAnimHierarchy_GetBone(pHierarchy, i)->keyFrame = {kIdentity, {mark, (qnFixed)i, 0}};
}

TEST_F(AnimationTest, DurationIsWholeMilliseconds)
{
    // The duration is frames x 1000 / rate without the fraction: 10 x 1000 / 30 = 333.3 gives 333,
    // and 1 x 1000 / 2000 = 0.5 gives 0.
    struct Case
    {
        const char *pWhy;
        uint32_t frames, rate, duration;
    } cases[] = {
        {"10 frames at 30 per second, truncated", 10, 30, 333},
        {"a whole number of frames per second", 30, 30, 1000},
        {"no rate: no duration rather than a division by zero", 10, 0, 0},
        {"shorter than a millisecond", 1, 2000, 0},
    };
    for (const Case &c : cases)
    {
        qnAnimSequence *pSequence = MakeSequence(1, c.frames, c.rate);
        ASSERT_NE(pSequence, nullptr) << c.pWhy;
        EXPECT_EQ(qnAnimSequence_GetDuration(pSequence), c.duration) << c.pWhy;
        qnAnimSequence_Destroy(pSequence);
    }
}

// The position is time x rate / 1000. At 70 ms and 30 frames per second that is 2100 / 1000: frame
// 2, remainder 100, and a factor of 100 x 65536 / 1000 = 6553 once truncated. Backwards the pair
// is swapped to 3 and 2 and the factor becomes 65536 - 6553, which is the same point between the
// two frames.
TEST_F(AnimationTest, TimeSelectsTwoFramesAndABlend)
{
    struct Case
    {
        const char *pWhy;
        uint32_t frames, rate;
        bool bLoop;
        // The start time is set directly and may lie outside the sequence; a negative elapsed time
        // plays backwards.
        int32_t startTime, elapsed;
        // The time after the step. With a duration of 333, looping takes 330 + 10 to 340 - 333 =
        // 7, 0 - 10 to 333 - 10 = 323, and -50 + 10 = -40 to 293. Without looping the time is
        // clamped to 0 or 333 instead.
        int32_t time;
        uint32_t currentFrame, nextFrame;
        // The weight of nextFrame: 0 shows currentFrame alone, 65536 shows nextFrame alone. In the
        // whole-frame case the time 100 falls on frame 3, which wraps to 0, so the full weight
        // lies on nextFrame 0 and currentFrame 1 adds nothing.
        qnFixed deltaBlend;
    } cases[] = {
        // 10 frames at 30 per second last 333 ms.
        {"looping wraps past the end: 340 -> 7, p = 210", 10, 30, true, 330, 10, 7, 0, 1, 13762},
        {"looping on the last frame blends into frame 0", 10, 30, true, 290, 10, 300, 9, 0, 0},
        {"not looping, the last frame blends into itself", 10, 30, false, 290, 10, 300, 9, 9, 0},
        {"not looping past the end holds the last frame", 10, 30, false, 330, 10, 333, 9, 9, 0},
        {"not looping before the start holds the first", 10, 30, false, 5, -10, 0, 0, 0, 0},
        {"not looping forwards between frames", 10, 30, false, 60, 10, 70, 2, 3, 6553},
        {"not looping backwards: from the later frame, complementary factor", 10, 30, false, 100, -30, 70, 3, 2,
         65536 - 6553},
        {"elapsed 0 re-samples the same time", 10, 30, true, 70, 0, 70, 2, 3, 6553},
        {"looping backwards from 0 wraps to 323", 10, 30, true, 0, -10, 323, 0, 9, 65536 - 45219},
        {"looping backwards by exactly the duration stays at its end", 10, 30, true, 0, -333, 333, 0, 9,
         65536 - 64880},
        // 3 frames at 30 per second last exactly 100 ms: the end of backward
        // play is frame 3, which must be frame 0 again, not a read past the row.
        {"looping backwards to the end of a whole-frame duration", 3, 30, true, 0, -100, 100, 1, 0, 65536},
        {"a time set past the end while looping backwards is wrapped", 10, 30, true, 1000, -1, 333, 0, 9,
         65536 - 64880},
        {"a negative time set while looping forwards is wrapped", 10, 30, true, -50, 10, 293, 8, 9, 51773},
        {"no rate holds frame 0", 10, 0, true, 50, 33, 0, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        qnAnimSequence *pSequence = MakeSequence(1, c.frames, c.rate);
        qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(1);
        ASSERT_TRUE(pSequence && pHierarchy);
        // Sequence and hierarchy both have one bone here; a different number of bones would be
        // asserted.
        qnAnimHierarchy_SetAnimSequence(pHierarchy, pSequence);
        qnAnimHierarchy_SetTime(pHierarchy, c.startTime);
        qnAnimFrames frames;
        // Calling AdvanceTime directly checks the choice of frames apart from the blending of
        // poses, which the next test covers through qnAnimHierarchy_Update.
        qnAnimHierarchy_AdvanceTime(pHierarchy, c.elapsed, c.bLoop, &frames);
        EXPECT_EQ(qnAnimHierarchy_GetTime(pHierarchy), c.time) << c.pWhy;
        EXPECT_EQ(frames.currentFrame, c.currentFrame) << c.pWhy;
        EXPECT_EQ(frames.nextFrame, c.nextFrame) << c.pWhy;
        EXPECT_EQ(frames.deltaBlend, c.deltaBlend) << c.pWhy;
        // The hierarchy goes first, so that it is never left pointing at a destroyed sequence.
        qnAnimHierarchy_Destroy(pHierarchy);
        qnAnimSequence_Destroy(pSequence);
    }
}

TEST_F(AnimationTest, UpdateSamplesEveryBonesOwnRow)
{
    qnAnimSequence *pSequence = MakeSequence(3, 10, 30);
    qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(3);
    ASSERT_TRUE(pSequence && pHierarchy);
    // A mark that no key frame contains: still finding 77 afterwards proves that attaching a
    // sequence leaves the pose alone until the first update.
    SetMarks(pHierarchy, 77);
    qnAnimHierarchy_SetAnimSequence(pHierarchy, pSequence);
    EXPECT_EQ(qnAnimHierarchy_GetBone(pHierarchy, 2)->keyFrame.transform.x, 77) << "setting a sequence changed the pose";

    // An elapsed time of 0 still samples, which is how a pose can be shown without moving the time
    // on.
    qnAnimHierarchy_Update(pHierarchy, 0, true);
    for (uint32_t b = 0; b < 3; ++b)
    {
        const qnVector &t = qnAnimHierarchy_GetBone(pHierarchy, b)->keyFrame.transform;
        EXPECT_EQ(t.x, 0) << "a fresh sequence shows frame 0, bone " << b;
        EXPECT_EQ(t.y, (qnFixed)b * kOne) << "bone " << b << " read another bone's row";
    }

    // Time 340 wraps to 7: frame 0 blended towards frame 1 by 13762.
    qnAnimHierarchy_SetTime(pHierarchy, 330);
    // Frame 0 has x = 0 and frame 1 has x = 1.0, so the sampled x equals the blend factor itself:
    // 7 x 30 = 210 thousandths, or 13762 of 65536. The y values agree in both frames and must come
    // through the blend unchanged.
    qnAnimHierarchy_Update(pHierarchy, 10, true);
    for (uint32_t b = 0; b < 3; ++b)
    {
        const qnVector &t = qnAnimHierarchy_GetBone(pHierarchy, b)->keyFrame.transform;
        EXPECT_EQ(t.x, 13762) << "bone " << b;
        EXPECT_EQ(t.y, (qnFixed)b * kOne) << "bone " << b;
    }

    // Without a sequence an update changes nothing.
    qnAnimHierarchy *pIdle = qnAnimHierarchy_Create(3);
    // Mark 5 and time 0 must both survive the update, so a hierarchy without a sequence neither
    // writes its pose nor counts time.
    SetMarks(pIdle, 5);
    qnAnimHierarchy_Update(pIdle, 33, true);
    EXPECT_EQ(qnAnimHierarchy_GetBone(pIdle, 1)->keyFrame.transform.x, 5);
    EXPECT_EQ(qnAnimHierarchy_GetTime(pIdle), 0);

    qnAnimHierarchy_Destroy(pIdle);
    qnAnimHierarchy_Destroy(pHierarchy);
    qnAnimSequence_Destroy(pSequence);
}

TEST_F(AnimationTest, BackwardPlayGivesTheForwardPoseAtEveryTime)
{
    // At 30 frames per second the duration is truncated to 333 ms; at 25 it is exactly 400 ms.
    // Both kinds of sequence end have to give matching poses.
    for (uint32_t rate : {30u, 25u})
    {
        qnAnimSequence *pSequence = MakeSequence(1, 10, rate);
        qnAnimHierarchy *pForwards = qnAnimHierarchy_Create(1);
        qnAnimHierarchy *pBackwards = qnAnimHierarchy_Create(1);
        ASSERT_TRUE(pSequence && pForwards && pBackwards);
        qnAnimHierarchy_SetAnimSequence(pForwards, pSequence);
        qnAnimHierarchy_SetAnimSequence(pBackwards, pSequence);
        const int32_t duration = (int32_t)qnAnimSequence_GetDuration(pSequence);
        for (bool bLoop : {true, false})
        {
            // The two ends are left out, so that time - 1 and time + 1 stay within 0 and the
            // duration and neither player wraps or is clamped on its way to the time compared.
            for (int32_t time = 1; time < duration; ++time)
            {
                // Both hierarchies arrive at the same time, one by a step of +1 and the other by a
                // step of -1. The direction of the step is thus the one difference between them.
                qnAnimHierarchy_SetTime(pForwards, time - 1);
                qnAnimHierarchy_Update(pForwards, 1, bLoop);
                qnAnimHierarchy_SetTime(pBackwards, time + 1);
                qnAnimHierarchy_Update(pBackwards, -1, bLoop);
                ASSERT_EQ(qnAnimHierarchy_GetTime(pBackwards), time);
                // Equality is exact because the two factors add up to 65536. At 70 ms, forwards
                // gives 2 x 65536 + 6553 = 137625, and backwards gives 3 x 65536 - 58983 = 137625.
                // Truncating the backward factor on its own could leave the poses one unit apart.
                ASSERT_EQ(pForwards->pBones[0].keyFrame.transform.x, pBackwards->pBones[0].keyFrame.transform.x)
                    << "rate " << rate << (bLoop ? ", looping" : "") << ", time " << time;
            }
        }
        qnAnimHierarchy_Destroy(pBackwards);
        qnAnimHierarchy_Destroy(pForwards);
        qnAnimSequence_Destroy(pSequence);
    }
}

TEST_F(AnimationTest, BlendRunsFromAToB)
{
    qnAnimHierarchy *pA = qnAnimHierarchy_Create(2);
    qnAnimHierarchy *pB = qnAnimHierarchy_Create(2);
    qnAnimHierarchy *pOut = qnAnimHierarchy_Create(2);
    ASSERT_TRUE(pA && pB && pOut);
    // B's rotation is A's negated: the same orientation, which a blend must not cancel.
    const qnQuat q = {0, 0xB504, 0, 0xB504};  // a quarter turn about y
    // Negating all four components gives the same orientation. Averaging the two as they stand
    // would give zero, which is no rotation at all.
    const qnQuat minusQ = {-q.x, -q.y, -q.z, -q.w};
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Each axis has its own job: x runs from 0 to 2.0, z crosses zero from -4.0 to 4.0, and y
        // is the bone number in both poses, so it shows that bones are paired by index.
        pA->pBones[i].keyFrame = {q, {0, (qnFixed)i * kOne, -4 * kOne}};
        pB->pBones[i].keyFrame = {minusQ, {2 * kOne, (qnFixed)i * kOne, 4 * kOne}};
    }

    struct Case
    {
        const char *pWhy;
        // Values outside 0 to 1.0 are clamped, not extrapolated. A quarter gives x = 2.0 / 4 = 0.5
        // and z = -4.0 + 8.0 / 4 = -2.0.
        qnFixed t;
        qnFixed x, z;
    } cases[] = {
        {"t = 0 keeps A", 0, 0, -4 * kOne},
        {"below 0 keeps A", -kOne, 0, -4 * kOne},
        {"t = 1.0 gives B", kOne, 2 * kOne, 4 * kOne},
        {"above 1.0 gives B", 3 * kOne, 2 * kOne, 4 * kOne},
        {"a quarter of the way", kOne / 4, kOne / 2, -2 * kOne},
    };
    for (const Case &c : cases)
    {
        qnAnimHierarchy_Blend(pA, pB, c.t, pOut);
        for (uint32_t i = 0; i < 2; ++i)
        {
            const qnAnimKeyFrame &k = pOut->pBones[i].keyFrame;
            EXPECT_EQ(k.transform.x, c.x) << c.pWhy << ", bone " << i;
            EXPECT_EQ(k.transform.y, (qnFixed)i * kOne) << c.pWhy << ", bone " << i;
            EXPECT_EQ(k.transform.z, c.z) << c.pWhy << ", bone " << i;
        }
    }
    // Once B's rotation is turned round, both inputs are equal to q, so the halfway result must be
    // q to the last digit.
    qnAnimHierarchy_Blend(pA, pB, kOne / 2, pOut);
    EXPECT_EQ(pOut->pBones[0].keyFrame.rotation.w, q.w) << "the negated rotation was not turned round first";
    EXPECT_EQ(pOut->pBones[0].keyFrame.rotation.y, q.y);

    // In place, the output being B: halfway between A and B.
    qnAnimHierarchy_Blend(pA, pB, kOne / 2, pB);
    EXPECT_EQ(pB->pBones[1].keyFrame.transform.x, kOne);
    EXPECT_EQ(pB->pBones[1].keyFrame.transform.z, 0);
    EXPECT_EQ(pB->pBones[1].keyFrame.rotation.w, q.w);

    qnAnimHierarchy_Destroy(pOut);
    qnAnimHierarchy_Destroy(pB);
    qnAnimHierarchy_Destroy(pA);
}

// Bone 0 is the root; 1, 2 and 3 are its children in that order; 5 hangs
// under 1 and 4 under 2.
constexpr int kParents[6] = {-1, 0, 0, 0, 2, 1};

TEST_F(AnimationTest, CopyPoseTakesTheBoneItsFollowingSiblingsAndTheirDescendants)
{
    struct Case
    {
        const char *pWhy;
        uint32_t start;
        // Starting at bone 2, the copy takes its sibling 3 and its child 4. It leaves out bone 1,
        // an earlier sibling, and with it bone 5, which hangs under 1.
        bool copied[6];
    } cases[] = {
        {"from the root: everything", 0, {true, true, true, true, true, true}},
        {"from the first child: every child and all below", 1, {false, true, true, true, true, true}},
        {"from a middle child: it, the later sibling, its own child", 2, {false, false, true, true, true, false}},
        {"from the last child: only it", 3, {false, false, false, true, false, false}},
        {"from a leaf", 4, {false, false, false, false, true, false}},
    };
    qnAnimHierarchy *pInput = qnAnimHierarchy_Create(6);
    qnAnimHierarchy *pOutput = qnAnimHierarchy_Create(6);
    ASSERT_TRUE(pInput && pOutput);
    Link(pInput, kParents);
    Link(pOutput, kParents);
    SetMarks(pInput, 1);
    for (const Case &c : cases)
    {
        // The output is marked afresh for each case, since bones copied by the previous case would
        // otherwise look copied here too.
        SetMarks(pOutput, 2);
        // The copy walks both trees in step through their links, so it has to start at matching
        // bones of hierarchies that are linked alike.
        qnBone_CopyPose(qnAnimHierarchy_GetBone(pInput, c.start), qnAnimHierarchy_GetBone(pOutput, c.start));
        for (uint32_t i = 0; i < 6; ++i)
            EXPECT_EQ(pOutput->pBones[i].keyFrame.transform.x, c.copied[i] ? 1 : 2) << c.pWhy << ", bone " << i;
    }

    // The whole pose, regardless of links.
    SetMarks(pOutput, 2);
    // This call goes by bone index and needs equal bone counts, not matching links.
    qnAnimHierarchy_CopyPose(pInput, pOutput);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(pOutput->pBones[i].keyFrame.transform.x, 1) << "bone " << i;

    qnAnimHierarchy_Destroy(pOutput);
    qnAnimHierarchy_Destroy(pInput);
}

TEST_F(AnimationTest, CloneHasItsOwnTreeAndPose)
{
    // The root need not be bone 0.
    const int parents[4] = {2, 2, -1, 0};
    qnAnimHierarchy *pSource = qnAnimHierarchy_Create(4);
    qnAnimSequence *pSequence = MakeSequence(4, 2, 30);
    ASSERT_TRUE(pSource && pSequence);
    Link(pSource, parents);
    SetMarks(pSource, 9);
    qnAnimHierarchy_SetAnimSequence(pSource, pSequence);
    // A time other than 0, and a sequence attached above, so that the clone's time of 0 and null
    // sequence are seen to be reset and not merely copied.
    qnAnimHierarchy_SetTime(pSource, 20);

    qnAnimHierarchy *pClone = qnAnimHierarchy_Clone(pSource);
    ASSERT_NE(pClone, nullptr);
    EXPECT_EQ(qnAnimHierarchy_GetNumberOfBones(pClone), 4u);
    EXPECT_EQ(qnAnimHierarchy_GetRootBone(pClone), qnAnimHierarchy_GetBone(pClone, 2));
    EXPECT_EQ(qnAnimHierarchy_GetAnimSequence(pClone), nullptr);
    EXPECT_EQ(qnAnimHierarchy_GetTime(pClone), 0);
    // Turns a link into a bone index, with -1 for no link, so that links of two hierarchies can be
    // compared although their pointers differ. The range check catches a clone whose links still
    // lead into the source.
    auto indexIn = [](qnAnimHierarchy *pHierarchy, const qnBone *pBone) -> int {
        if (!pBone)
            return -1;
        EXPECT_TRUE(pBone >= pHierarchy->pBones && pBone < pHierarchy->pBones + pHierarchy->numberOfBones)
            << "a link points outside its own hierarchy";
        return (int)(pBone - pHierarchy->pBones);
    };
    for (uint32_t i = 0; i < 4; ++i)
    {
        qnBone *pBone = qnAnimHierarchy_GetBone(pClone, i);
        EXPECT_EQ(qnBone_GetIndex(pBone), i);
        // The expected shape is root 2 with the children 0 and 1, and bone 3 under 0. Equal child
        // and sibling indices for the four bones mean an equal tree.
        EXPECT_EQ(indexIn(pClone, qnBone_GetFirstChild(pBone)), indexIn(pSource, pSource->pBones[i].pFirstChild))
            << "bone " << i;
        EXPECT_EQ(indexIn(pClone, qnBone_GetNextSibling(pBone)), indexIn(pSource, pSource->pBones[i].pNextSibling))
            << "bone " << i;
        EXPECT_EQ(pBone->keyFrame.transform.x, 9) << "bone " << i;
    }

    // Writing to the clone and then reading the source shows that the two do not share their
    // bones.
    SetMarks(pClone, 3);
    EXPECT_EQ(pSource->pBones[1].keyFrame.transform.x, 9) << "posing the clone moved the source";

    // An unlinked hierarchy clones without a root.
    qnAnimHierarchy *pLoose = qnAnimHierarchy_Create(2);
    qnAnimHierarchy *pLooseClone = qnAnimHierarchy_Clone(pLoose);
    ASSERT_NE(pLooseClone, nullptr);
    EXPECT_EQ(qnAnimHierarchy_GetRootBone(pLooseClone), nullptr);

    qnAnimHierarchy_Destroy(pLooseClone);
    qnAnimHierarchy_Destroy(pLoose);
    qnAnimHierarchy_Destroy(pClone);
    qnAnimHierarchy_Destroy(pSource);
    qnAnimSequence_Destroy(pSequence);
}

TEST_F(AnimationTest, SequencesAreNamedAndLaidOutBoneMajor)
{
    qnAnimSequence *pSequence = MakeSequence(2, 3, 24);
    ASSERT_NE(pSequence, nullptr);
    // The name given has 36 characters; the first 31 are kept and the rest is cut off.
    qnAnimSequence_SetName(pSequence, "RUN_0123456789_0123456789_0123456789");
    EXPECT_STREQ(qnAnimSequence_GetName(pSequence), "RUN_0123456789_0123456789_01234") << "31 characters kept";
    EXPECT_EQ(qnAnimSequence_GetNumberOfBones(pSequence), 2u);
    EXPECT_EQ(qnAnimSequence_GetNumberOfFrames(pSequence), 3u);
    EXPECT_EQ(qnAnimSequence_GetFramesPerSecond(pSequence), 24u);
    // Bone 1, frame 0 follows bone 0, frame 2 in the one block.
    EXPECT_EQ(qnAnimSequence_GetKeyFrame(pSequence, 1, 0), qnAnimSequence_GetKeyFrame(pSequence, 0, 2) + 1);
    EXPECT_EQ(qnAnimSequence_GetKeyFrame(pSequence, 0, 0), pSequence->pKeyFrames);
    qnAnimSequence_Destroy(pSequence);
}

TEST_F(AnimationTest, FullPoolsAndFailedAllocationsGiveNull)
{
    qnAnimHierarchy *pHierarchies[qnANIMATION_MAX_ANIM_HIERARCHIES];
    for (qnAnimHierarchy *&pHierarchy : pHierarchies)
        ASSERT_NE(pHierarchy = qnAnimHierarchy_Create(2), nullptr);
    EXPECT_EQ(qnAnimHierarchy_Create(2), nullptr) << "a 33rd hierarchy";
    EXPECT_EQ(qnAnimHierarchy_Clone(pHierarchies[0]), nullptr) << "a clone into a full pool";
    // One destroyed hierarchy makes room for exactly one more, and a clone takes its record from
    // the same pool as a new hierarchy.
    qnAnimHierarchy_Destroy(pHierarchies[5]);
    EXPECT_NE(pHierarchies[5] = qnAnimHierarchy_Clone(pHierarchies[0]), nullptr) << "the record came back";

    qnAnimSequence *pSequences[qnANIMATION_MAX_ANIM_SEQUENCES];
    for (qnAnimSequence *&pSequence : pSequences)
        ASSERT_NE(pSequence = qnAnimSequence_Create(1, 1), nullptr);
    EXPECT_EQ(qnAnimSequence_Create(1, 1), nullptr) << "a 129th sequence";
    // Left alive on purpose: shutdown must destroy them all.

    qnAnimSequence_Destroy(pSequences[0]);
    // With a free record in each pool again, the null results below must come from the sizes asked
    // for and not from a full pool.
    qnAnimHierarchy_Destroy(pHierarchies[0]);
    // Taken after the two destructions, as the level that each failed creation has to return to.
    const uint32_t usedBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    struct Case
    {
        const char *pWhy;
        // Sequence and hierarchy are tried in the same case. 0x10000 x 0x10000 is 2^32 key frames,
        // so a byte size counted in 32 bits would come out as 0 and the request would look tiny.
        uint32_t sequenceBones, frames, hierarchyBones;
    } cases[] = {
        {"no bones", 0, 10, 0},
        {"no frames", 10, 0, 0},
        {"more than the memory pool holds", 100, 1000, 100000},
        {"a byte size beyond 32 bits must not wrap to a small block", 0x10000, 0x10000, 0x10000000},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(qnAnimSequence_Create(c.sequenceBones, c.frames), nullptr) << c.pWhy;
        EXPECT_EQ(qnAnimHierarchy_Create(c.hierarchyBones), nullptr) << c.pWhy;
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), usedBlocks) << c.pWhy << ": memory left allocated";
    }
    // One record was free in each pool, so a single failed creation that kept its record would
    // make this creation fail.
    EXPECT_NE(qnAnimSequence_Create(1, 1), nullptr) << "failed creations kept the sequence record";
    EXPECT_NE(qnAnimHierarchy_Create(1), nullptr) << "failed creations kept the hierarchy record";
}

TEST_F(AnimationTest, ShutdownLeavesNothingAndARestartHasFullPools)
{
    // The objects are left undestroyed, and their pointers dropped, so that shutdown alone has to
    // release them.
    for (int i = 0; i < 10; ++i)
    {
        ASSERT_NE(qnAnimHierarchy_Create(20), nullptr);
        ASSERT_NE(qnAnimSequence_Create(20, 30), nullptr);
    }
    qnSkinManager_Shutdown();
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
    qnSkinManager_Shutdown();  // a second shutdown finds nothing to do

    ASSERT_TRUE(qnSkinManager_Init());
    // Filling both pools to their limits shows that no record is still marked as used from before
    // the restart.
    for (int i = 0; i < qnANIMATION_MAX_ANIM_HIERARCHIES; ++i)
        ASSERT_NE(qnAnimHierarchy_Create(1), nullptr) << "hierarchy " << i;
    for (int i = 0; i < qnANIMATION_MAX_ANIM_SEQUENCES; ++i)
        ASSERT_NE(qnAnimSequence_Create(1, 1), nullptr) << "sequence " << i;
}

TEST_F(AnimationTest, ProgrammingErrorsAreAsserted)
{
    // These objects are not destroyed here; TearDown's shutdown releases them.
    qnAnimSequence *pSequence = MakeSequence(2, 3, 30);
    qnAnimSequence *pThreeBones = MakeSequence(3, 3, 30);
    qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(2);
    qnAnimHierarchy *pThree = qnAnimHierarchy_Create(3);
    qnAnimHierarchy *pLinked = qnAnimHierarchy_Create(6);
    qnAnimHierarchy *pUnlinked = qnAnimHierarchy_Create(6);
    ASSERT_TRUE(pSequence && pThreeBones && pHierarchy && pThree && pLinked && pUnlinked);
    Link(pLinked, kParents);
    const int rootOnly[6] = {-1, 0, 0, 0, 0, 0};  // one child list of five, no grandchildren
    // Bone 2 of pLinked has the sibling 3 and the child 4. In this tree bone 5 is the last child,
    // so the copy stops at the missing sibling; bone 4 does have a sibling, so the copy gets as
    // far as the missing child.
    Link(pUnlinked, rootOnly);

    struct Case
    {
        const char *pWhy;
        std::function<void()> call;
        // Part of the asserted expression, which must appear in the error output. EXPECT_DEATH
        // reads it as a regular expression, so an expression with brackets or other special
        // characters would need escaping.
        const char *pExpression;
    } cases[] = {
        {"bone past the sequence", [&] { qnAnimSequence_GetKeyFrame(pSequence, 2, 0); },
         "pAnimSequence && boneIndex < pAnimSequence->numberOfBones && frame < pAnimSequence->numberOfFrames"},
        {"frame past the sequence", [&] { qnAnimSequence_GetKeyFrame(pSequence, 0, 3); },
         "frame < pAnimSequence->numberOfFrames"},
        {"no sequence", [&] { qnAnimSequence_Destroy(nullptr); }, "pAnimSequence"},
        {"bone past the hierarchy", [&] { qnAnimHierarchy_GetBone(pHierarchy, 2); },
         "pAnimHierarchy && boneIndex < pAnimHierarchy->numberOfBones"},
        {"a sequence for another skeleton", [&] { qnAnimHierarchy_SetAnimSequence(pHierarchy, pThreeBones); },
         "pAnimHierarchy && pAnimHierarchy->numberOfBones == pAnimSequence->numberOfBones"},
        {"no root", [&] { qnAnimHierarchy_SetRootBone(pHierarchy, nullptr); }, "pAnimHierarchy && pBone"},
        {"poses of different sizes", [&] { qnAnimHierarchy_CopyPose(pHierarchy, pThree); },
         "pInput && pOutput && pInput->numberOfBones == pOutput->numberOfBones"},
        {"blend output of another size", [&] { qnAnimHierarchy_Blend(pHierarchy, pHierarchy, 0, pThree); },
         "pInputB->numberOfBones == pOutput->numberOfBones"},
        {"blend inputs of different sizes", [&] { qnAnimHierarchy_Blend(pHierarchy, pThree, 0, pThree); },
         "pInputA->numberOfBones == pInputB->numberOfBones"},
        {"no key frame", [&] { qnBone_SetKeyFrame(pHierarchy->pBones, nullptr); }, "pBone && pAnimKeyFrame"},
        {"no child", [&] { qnBone_AddChild(pHierarchy->pBones, nullptr); }, "pBone && pChildBone"},
        {"no output bone", [&] { qnBone_CopyPose(pHierarchy->pBones, nullptr); }, "pInput && pOutput"},
        {"output lacks the sibling", [&] { qnBone_CopyPose(&pLinked->pBones[2], &pUnlinked->pBones[5]); },
         "pOutput->pNextSibling"},
        {"output lacks the child", [&] { qnBone_CopyPose(&pLinked->pBones[2], &pUnlinked->pBones[4]); },
         "pOutput->pFirstChild"},
    };
    // EXPECT_DEATH makes the call in a child process, so the abort does not end the test and the
    // objects stay as they were for the next case.
    for (const Case &c : cases)
        EXPECT_DEATH(c.call(), c.pExpression) << c.pWhy;
}

} // namespace
