// Fixed-capacity pools: reuse order, visiting live blocks while releasing them,
// the directory's chain and its link-per-block pairing, exhaustion and creation
// failure inside a small memory pool.
#include "qnengine/qnfreelist.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qnmemorymanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

// Runs one set of tests over two kinds of block pool and a second set over the directory's linked
// chain. Each entry of kPools hides a pool behind plain function pointers taking void pointers,
// and PoolTest receives one entry as its parameter. Both fixtures start a small memory manager
// before a test and expect it empty afterwards, so a test has to destroy the pools it makes. The
// for-each callback is given nothing but a block, so the pool it belongs to and the list of visits
// travel in g_visit, which has to be filled before each walk. The directory tests read the chain
// itself and compare it with the expected order of the live blocks.
constexpr uint32_t kArea = 65536;

// The two kinds of pool behind one set of operations, so that the behaviour
// they share is tested once for both.
struct Pool
{
    // Serves as the printed form of the parameter and as the suffix of the test's name.
    const char *pName;
    bool bVisitsInAllocationOrder;  // a directory walks its chain; a free list scans addresses
    void *(*create)(uint32_t blockSize, uint32_t numberOfBlocks);
    void (*destroy)(void *pPool);
    void *(*allocate)(void *pPool);
    void (*release)(void *pPool, void *pBlock);
    void (*reset)(void *pPool);
    void (*forEach)(void *pPool, qnFreeListCallback callback);
    // Turns a block into its position in the pool, which lets the tests compare small numbers
    // instead of addresses. The block pointer below is the inverse.
    uint32_t (*index)(void *pPool, void *pBlock);
    void *(*block)(void *pPool, uint32_t index);
    uint32_t (*allocated)(void *pPool);
    // The usage listing identifies a pool by this pointer. For a directory it is the list of its
    // blocks, not the list of its links.
    const qnFreeList *(*blocks)(void *pPool);  // the list of the blocks handed out
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. Without it a Pool
// would be shown as a dump of its bytes.
void PrintTo(const Pool &pool, std::ostream *pStream)
{
    *pStream << pool.pName;
}

// The casts check nothing, so a pool may only be handed to the functions of the entry that created
// it.
#define AS_LIST(p) ((qnFreeList *)(p))
#define AS_DIR(p) ((qnFreeListDirectory *)(p))

// The lambdas capture nothing, which is what lets them convert to the plain function pointers of
// Pool. The Create calls stand here and not in the tests, so every pool of one kind made through
// this table comes from the same source line. The usage test relies on that when it makes a second
// pool and expects the same entry.
const Pool kPools[] = {
    {"FreeList", false,
     [](uint32_t b, uint32_t n) -> void * { return qnFreeList_Create(b, n); },
     [](void *p) { qnFreeList_Destroy(AS_LIST(p)); },
     [](void *p) { return qnFreeList_Allocate(AS_LIST(p)); },
     [](void *p, void *b) { qnFreeList_Free(AS_LIST(p), b); },
     [](void *p) { qnFreeList_Reset(AS_LIST(p)); },
     [](void *p, qnFreeListCallback c) { qnFreeList_ForEachAllocated(AS_LIST(p), c); },
     [](void *p, void *b) { return qnFreeList_GetBlockIndex(AS_LIST(p), b); },
     [](void *p, uint32_t i) { return qnFreeList_GetBlock(AS_LIST(p), i); },
     [](void *p) { return qnFreeList_GetNumberOfAllocatedBlocks(AS_LIST(p)); },
     [](void *p) -> const qnFreeList * { return AS_LIST(p); }},
    {"Directory", true,
     [](uint32_t b, uint32_t n) -> void * { return qnFreeListDirectory_Create(b, n); },
     [](void *p) { qnFreeListDirectory_Destroy(AS_DIR(p)); },
     [](void *p) { return qnFreeListDirectory_Allocate(AS_DIR(p)); },
     [](void *p, void *b) { qnFreeListDirectory_Free(AS_DIR(p), b); },
     [](void *p) { qnFreeListDirectory_Reset(AS_DIR(p)); },
     [](void *p, qnFreeListCallback c) { qnFreeListDirectory_ForEach(AS_DIR(p), c); },
     [](void *p, void *b) { return qnFreeListDirectory_GetBlockIndex(AS_DIR(p), b); },
     [](void *p, uint32_t i) { return qnFreeListDirectory_GetBlock(AS_DIR(p), i); },
     [](void *p) { return qnFreeListDirectory_GetNumberOfAllocatedBlocks(AS_DIR(p)); },
     [](void *p) -> const qnFreeList * { return AS_DIR(p)->pBlockList; }},
};

// Holds the start and the stop that both fixtures share. It is not a test fixture itself, so each
// of them forwards SetUp and TearDown to it.
struct MemoryPoolFixture
{
    // The bookkeeping is added on top, so the full kArea bytes stay available for blocks. The
    // creation test depends on this when it takes the whole area with one filler.
    void Start() { ASSERT_TRUE(qnMemoryManager_Init(kArea + qnMEMORY_BOOKKEEPING_SIZE)); }
    void Stop()
    {
        // Has to come before the shutdown, while the manager can still count its blocks.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "a pool leaked memory";
        qnMemoryManager_Shutdown();
    }
};

struct PoolTest : ::testing::TestWithParam<Pool>, MemoryPoolFixture
{
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // Allocates and returns the block indices in order; -1 for a null result.
    std::vector<int> AllocateIndices(void *pPool, int count)
    {
        std::vector<int> indices;
        for (int i = 0; i < count; ++i)
        {
            void *pBlock = GetParam().allocate(pPool);
            // A full pool gives -1, which cannot be mistaken for an index, and the index function
            // is not called with a null block.
            indices.push_back(pBlock ? (int)GetParam().index(pPool, pBlock) : -1);
        }
        return indices;
    }
};

// What a for-each callback sees and which blocks it gives back.
struct Visit
{
    const Pool *pPool;
    void *pInstance;
    std::vector<int> visited;
    // Decides from the index alone whether the callback gives the block back during the walk.
    bool (*shouldRelease)(int index);
};
// Shared by the callback and the tests. A test assigns the whole record to start a walk with an
// empty list of visits.
Visit g_visit;

// Notes the block first and only then perhaps releases it, so the walk meets a block that is freed
// while it is being visited. The walk must have found its way to the next block without relying on
// this one.
void RecordAndMaybeRelease(void *pBlock)
{
    int index = (int)g_visit.pPool->index(g_visit.pInstance, pBlock);
    g_visit.visited.push_back(index);
    if (g_visit.shouldRelease(index))
        g_visit.pPool->release(g_visit.pInstance, pBlock);
}

// The free blocks form a stack. Block 1 is released before block 0, so 0 comes back first and 1
// second. Block 2 is still out, which makes the third request fail.
TEST_P(PoolTest, LastReleasedIsFirstReused)
{
    const Pool &pool = GetParam();
    void *p = pool.create(16, 3);
    ASSERT_NE(p, nullptr);
    // Four requests to a pool of three, so the last one shows what a full pool returns.
    EXPECT_EQ(AllocateIndices(p, 4), (std::vector<int>{0, 1, 2, -1})) << "address order, then full";
    pool.release(p, pool.block(p, 1));
    pool.release(p, pool.block(p, 0));
    EXPECT_EQ(AllocateIndices(p, 3), (std::vector<int>{0, 1, -1}));
    pool.destroy(p);
}

TEST_P(PoolTest, ResetFreesEverythingAndRestoresAddressOrder)
{
    const Pool &pool = GetParam();
    void *p = pool.create(16, 4);
    ASSERT_NE(p, nullptr);
    std::vector<void *> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(pool.allocate(p));
    // Leaves the pool in disorder before the reset: blocks 0, 1 and 3 are out and only 2 is free.
    // A reset that merely cleared the count would then hand out blocks in the wrong order.
    pool.release(p, blocks[2]);
    pool.release(p, blocks[0]);
    pool.allocate(p); // takes block 0 again
    pool.reset(p);
    EXPECT_EQ(pool.allocated(p), 0u);
    // Five requests for four blocks show both the restored order and that the capacity did not
    // grow.
    EXPECT_EQ(AllocateIndices(p, 5), (std::vector<int>{0, 1, 2, 3, -1}));
    pool.destroy(p);
}

TEST_P(PoolTest, FullPoolHandsOutDistinctAlignedBlocksThatKeepTheirContents)
{
    const Pool &pool = GetParam();
    // An odd block size: the free stack after the block array must still not overlap it.
    constexpr uint32_t kSize = 13, kCount = 7;
    // Seven blocks of 13 bytes make 91 bytes, which is not a multiple of 4 or 8.
    void *p = pool.create(kSize, kCount);
    ASSERT_NE(p, nullptr);
    uint8_t *pBlocks[kCount];
    for (uint32_t i = 0; i < kCount; ++i)
    {
        pBlocks[i] = (uint8_t *)pool.allocate(p);
        ASSERT_NE(pBlocks[i], nullptr);
        EXPECT_EQ(pool.index(p, pBlocks[i]), i);
        // Each block gets its own byte value, from 0xA0 for block 0 to 0xA6 for block 6. A write
        // that strays from one block into another therefore shows up in the comparison below.
        std::memset(pBlocks[i], 0xA0 + i, kSize);
    }
    EXPECT_EQ((uintptr_t)pBlocks[0] % 8, 0u) << "the block array holds pointers";
    EXPECT_EQ(pool.allocate(p), nullptr);
    EXPECT_EQ(pool.allocated(p), kCount);
    // Releasing writes the free stack; the blocks still in use must not change.
    for (uint32_t i = 0; i < kCount; i += 2)
        pool.release(p, pBlocks[i]);
    // Blocks 0, 2, 4 and 6 have been released, so only 1, 3 and 5 must still hold their pattern.
    for (uint32_t i = 1; i < kCount; i += 2)
    {
        for (uint32_t b = 0; b < kSize; ++b)
            ASSERT_EQ(pBlocks[i][b], 0xA0 + i) << "block " << i << " byte " << b;
    }
    pool.destroy(p);
}

// Each case starts with a new pool, because the case before may have left blocks released. The
// same walk runs with a callback that releases none, all or the even ones of the blocks it is
// given.
TEST_P(PoolTest, ForEachVisitsLiveBlocksOnceWhileTheCallbackReleasesThem)
{
    const Pool &pool = GetParam();
    struct Case
    {
        const char *pWhy;
        bool (*shouldRelease)(int index);
    } cases[] = {
        {"keeps every block", [](int) { return false; }},
        {"releases every block it is given", [](int) { return true; }},
        {"releases every other block", [](int index) { return index % 2 == 0; }},
    };
    for (const Case &c : cases)
    {
        void *p = pool.create(16, 6);
        ASSERT_NE(p, nullptr);
        // The walk over the fresh pool adds nothing to the list, so the walk further down can go
        // on with the same record.
        g_visit = {&pool, p, {}, c.shouldRelease};
        pool.forEach(p, RecordAndMaybeRelease);
        EXPECT_TRUE(g_visit.visited.empty()) << "a fresh pool has nothing to visit";

        // Allocate 0..5, release 1 and 3, allocate again: block 3 comes back last.
        std::vector<void *> blocks;
        for (int i = 0; i < 6; ++i)
            blocks.push_back(pool.allocate(p));
        pool.release(p, blocks[1]);
        pool.release(p, blocks[3]);
        // Block 3 was released last and is therefore on top of the free stack. Block 1 stays free,
        // which leaves 0, 2, 3, 4 and 5 live.
        ASSERT_EQ(pool.allocate(p), blocks[3]);
        // The directory appended block 3 to the end of its chain when it was handed out again,
        // while the free list meets it at its address between 2 and 4.
        std::vector<int> expected = pool.bVisitsInAllocationOrder ? std::vector<int>{0, 2, 4, 5, 3}
                                                                  : std::vector<int>{0, 2, 3, 4, 5};

        pool.forEach(p, RecordAndMaybeRelease);
        EXPECT_EQ(g_visit.visited, expected) << c.pWhy;

        // The survivors are visited again, and nothing else.
        std::vector<int> survivors;
        // Keeps the order of the first walk. When the even blocks are released, the free list is
        // left with 3, 5 and the directory with 5, 3.
        for (int index : expected)
        {
            if (!c.shouldRelease(index))
                survivors.push_back(index);
        }
        // A new record with a callback that keeps everything, so this walk only looks at what the
        // first one left.
        g_visit = {&pool, p, {}, [](int) { return false; }};
        pool.forEach(p, RecordAndMaybeRelease);
        EXPECT_EQ(g_visit.visited, survivors) << c.pWhy;
        EXPECT_EQ(pool.allocated(p), survivors.size()) << c.pWhy;
        // In two of the three cases blocks are still out here. Destroying the pool gives its
        // memory back all the same, as the check in TearDown confirms.
        pool.destroy(p);
    }
}

TEST_P(PoolTest, CreationFailureLeavesNothingAllocated)
{
    const Pool &pool = GetParam();
    // Keeps whatever the failing creations print out of the test log.
    testing::internal::CaptureStdout();
    // Leave `room` bytes free and grow it until creation succeeds: every
    // intermediate failure (of either list or of the directory record) must
    // give back whatever it had already taken.
    uint32_t failures = 0;
    // Runs at most 513 rounds, from 0 to 4096 in steps of 8. The block data alone needs 24 * 16 =
    // 384 bytes, so the first rounds are bound to fail.
    for (uint32_t room = 0; room <= 4096; room += 8)
    {
        void *pFiller = qnMALLOC(kArea - room);
        ASSERT_NE(pFiller, nullptr);
        void *p = pool.create(24, 16);
        if (p)
            pool.destroy(p);
        else
            ++failures;
        // The filler must be the only block in use, both after a failed creation and after one
        // that succeeded and was destroyed again.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 1u) << "room " << room;
        // Freed before the loop may end, so that the next round, or the check after the loop,
        // starts from an empty area.
        qnFREE(pFiller);
        if (p)
            break;
    }
    EXPECT_GT(failures, 0u);
    // The bound is 513, the count reached if every round had failed.
    EXPECT_LT(failures, 4096u / 8 + 1) << "never succeeded";

    // A size past 4 GiB must fail rather than wrap into a small allocation.
    EXPECT_EQ(pool.create(0x10000, 0x10000), nullptr);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
    testing::internal::GetCapturedStdout();
}

// The listing of pools by the place that made them: each pool once, how full it came to be, kept
// after it is destroyed, started afresh when its place makes another.
TEST_P(PoolTest, ListedOnceUnderItsPlaceWithTheMostAllocatedAtOnce)
{
    // Searches by address, so it finds a pool only while its entry still points to it. An entry
    // whose pool was destroyed holds a null pointer and has to be reached by its index.
    auto findListed = [](const qnFreeList *pList) -> int {
        for (uint32_t i = 0; i < qnFreeList_GetNumberOfUsages(); ++i)
        {
            if (qnFreeList_GetUsage(i).pFreeList == pList)
                return (int)i;
        }
        return -1;
    };
    void *pPool = GetParam().create(16, 4);
    ASSERT_NE(pPool, nullptr);
    // The index is kept for the rest of the test, because it still leads to the entry once the
    // pool is gone.
    const int listed = findListed(GetParam().blocks(pPool));
    ASSERT_GE(listed, 0) << "not listed";
    // This is a copy of the entry, so it is fetched again after each change to the pool.
    qnFreeListUsage usage = qnFreeList_GetUsage((uint32_t)listed);
    EXPECT_NE(std::string(usage.pFile).find("test_freelist.cpp"), std::string::npos) << usage.pFile;
    EXPECT_EQ(usage.blockSize, 16u);
    EXPECT_EQ(usage.numberOfBlocks, 4u);
    uint32_t samePlace = 0;
    // Counts the live entries that share the source line. A directory is built from two lists, and
    // this would give 2 if its link list had an entry of its own.
    for (uint32_t i = 0; i < qnFreeList_GetNumberOfUsages(); ++i)
        samePlace += qnFreeList_GetUsage(i).line == usage.line && qnFreeList_GetUsage(i).pFreeList ? 1 : 0;
    EXPECT_EQ(samePlace, 1u) << "a directory's link list is not listed apart";

    void *a = GetParam().allocate(pPool);
    void *b = GetParam().allocate(pPool);
    GetParam().allocate(pPool);
    GetParam().release(pPool, a);
    GetParam().release(pPool, b);
    GetParam().allocate(pPool);
    // The number of blocks out went 3, 2, 1 and back to 2, so the current figure and the highest
    // one differ.
    usage = qnFreeList_GetUsage((uint32_t)listed);
    EXPECT_EQ(usage.numberOfAllocatedBlocks, 2u);
    EXPECT_EQ(usage.highWaterMark, 3u) << "three were out at once";
    GetParam().reset(pPool);
    EXPECT_EQ(qnFreeList_GetUsage((uint32_t)listed).highWaterMark, 3u) << "a reset keeps the figure";

    GetParam().destroy(pPool);
    usage = qnFreeList_GetUsage((uint32_t)listed);
    EXPECT_EQ(usage.pFreeList, nullptr);
    EXPECT_EQ(usage.numberOfAllocatedBlocks, 0u);
    EXPECT_EQ(usage.highWaterMark, 3u) << "the figure outlives the pool";

    // Runs the same Create call in kPools again, which is what makes it the same place.
    pPool = GetParam().create(16, 4);
    ASSERT_NE(pPool, nullptr);
    EXPECT_EQ(findListed(GetParam().blocks(pPool)), listed) << "the same place, the same entry";
    EXPECT_EQ(qnFreeList_GetUsage((uint32_t)listed).highWaterMark, 0u) << "a new pool starts its own figures";
    GetParam().destroy(pPool);
}

// The suffix names the kind of pool in the test's full name. GoogleTest accepts only unique names
// made of letters, digits and underscores here.
INSTANTIATE_TEST_SUITE_P(BothPools, PoolTest, ::testing::ValuesIn(kPools),
                         [](const ::testing::TestParamInfo<Pool> &p) { return std::string(p.param.pName); });

// Works on the directory's own functions and fields, since a plain free list has no chain to
// compare with.
struct DirectoryTest : ::testing::Test, MemoryPoolFixture
{
    void SetUp() override { Start(); }
    void TearDown() override { Stop(); }

    // The chain from the first link, checking back links and the link of each block.
    static std::vector<void *> Chain(const qnFreeListDirectory *pDir)
    {
        std::vector<void *> blocks;
        // Starts as null, so the first link is required to have no predecessor. An empty chain
        // likewise requires the last link to be null.
        const qnFreeListLink *pPrev = nullptr;
        for (const qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(pDir); pLink; pLink = pLink->pNext)
        {
            // The checks in this walk are EXPECTs because GoogleTest's ASSERT macros can be used
            // only in functions that return nothing.
            EXPECT_EQ(pLink->pPrev, pPrev) << "back link";
            EXPECT_EQ(qnFreeList_GetBlockIndex(pDir->pLinkList, pLink),
                      qnFreeListDirectory_GetBlockIndex(pDir, pLink->pBlock))
                << "link i must travel with block i";
            blocks.push_back(pLink->pBlock);
            pPrev = pLink;
        }
        EXPECT_EQ(pDir->pLastLink, pPrev) << "last link";
        return blocks;
    }
};

// Releases first a block from the middle of the chain and then the one at its head, because these
// take different paths through the relinking.
TEST_F(DirectoryTest, ChainFollowsAllocationOrderThroughReleases)
{
    qnFreeListDirectory *pDir = qnFreeListDirectory_Create(32, 4);
    ASSERT_NE(pDir, nullptr);
    void *a = qnFreeListDirectory_Allocate(pDir);
    void *b = qnFreeListDirectory_Allocate(pDir);
    void *c = qnFreeListDirectory_Allocate(pDir);
    qnFreeListDirectory_Free(pDir, b);
    EXPECT_EQ(Chain(pDir), (std::vector<void *>{a, c}));
    qnFreeListDirectory_Free(pDir, a);
    EXPECT_EQ(Chain(pDir), (std::vector<void *>{c}));
    EXPECT_EQ(qnFreeListDirectory_GetFirstLink(pDir)->pBlock, c);
    // a's block is reused, but the new object is the newest in the chain.
    void *d = qnFreeListDirectory_Allocate(pDir);
    EXPECT_EQ(d, a);
    EXPECT_EQ(Chain(pDir), (std::vector<void *>{c, d}));

    // Two blocks are live at this point, so the reset has a chain to drop.
    qnFreeListDirectory_Reset(pDir);
    EXPECT_EQ(qnFreeListDirectory_GetFirstLink(pDir), nullptr);
    EXPECT_EQ(pDir->pLastLink, nullptr);
    EXPECT_EQ(qnFreeListDirectory_Allocate(pDir), qnFreeListDirectory_GetBlock(pDir, 0));
    EXPECT_EQ(qnFreeListDirectory_GetFirstLink(pDir), qnFreeList_GetBlock(pDir->pLinkList, 0)) << "block 0 with link 0";
    qnFreeListDirectory_Destroy(pDir);
}

// Performs 400 random steps on the directory and on a plain vector, and compares the two after
// each step.
TEST_F(DirectoryTest, ChainMatchesAModelUnderMixedUse)
{
    constexpr uint32_t kCount = 12;
    qnFreeListDirectory *pDir = qnFreeListDirectory_Create(8, kCount);
    ASSERT_NE(pDir, nullptr);
    std::vector<void *> model; // live blocks, oldest first
    // The fixed seed gives the same steps on every run, so the step number in a failure message
    // can be reproduced.
    std::mt19937 rng(7);
    for (int step = 0; step < 400; ++step)
    {
        // An empty directory has to allocate and a full one has to release. Between the two a
        // random bit decides, so no step asks a full pool for a block.
        if (model.empty() || (model.size() < kCount && rng() % 2))
        {
            void *pBlock = qnFreeListDirectory_Allocate(pDir);
            ASSERT_NE(pBlock, nullptr);
            model.push_back(pBlock);
        }
        else
        {
            size_t pick = rng() % model.size();
            qnFreeListDirectory_Free(pDir, model[pick]);
            // Erasing keeps the others in order, just as the chain must when a link is taken out.
            model.erase(model.begin() + (long)pick);
        }
        ASSERT_EQ(Chain(pDir), model) << "step " << step;
        ASSERT_EQ(qnFreeListDirectory_GetNumberOfAllocatedBlocks(pDir), model.size());
        ASSERT_EQ(qnFreeListDirectory_GetNumberOfFreeBlocks(pDir), kCount - model.size());
    }
    qnFreeListDirectory_Destroy(pDir);
}

// Each EXPECT_DEATH runs its statement in a child process, so the memory manager and the list of
// this process survive the failures. GoogleTest runs suites whose names end in DeathTest before
// the others.
TEST(FreeListDeathTest, ArgumentsAreChecked)
{
    ASSERT_TRUE(qnMemoryManager_Init(kArea + qnMEMORY_BOOKKEEPING_SIZE));
    // The text is matched against what the dying process prints, here the failed condition. This
    // call has a zero block size and the next a zero block count, so both halves of the condition
    // are tried.
    EXPECT_DEATH(qnFreeList_Create(0, 4), "blockSize && numberOfBlocks");
    EXPECT_DEATH(qnFreeListDirectory_Create(16, 0), "blockSize && numberOfBlocks");
    // A valid list is needed so that the null block alone makes the condition fail.
    qnFreeList *pList = qnFreeList_Create(16, 2);
    ASSERT_NE(pList, nullptr);
    EXPECT_DEATH(qnFreeList_Free(pList, nullptr), "pFreeList && pBlock");
    EXPECT_DEATH(qnFreeListDirectory_ForEach(nullptr, [](void *) {}), "pFreeListDirectory && callback");
    qnFreeList_Destroy(pList);
    qnMemoryManager_Shutdown();
}

} // namespace
