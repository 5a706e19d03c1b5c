// The memory pool: first fit, splitting, merging, record exhaustion, the leak report.
#include "qnengine/qnmemorymanager.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Exercises the block allocator through its public calls and checks the records it keeps. The
// fixture gives its tests a fresh pool of 4096 allocatable bytes, while the plain tests create and
// shut down pools themselves, some of another size. After changing the pool, many tests walk the
// linked block list, since a wrong split or merge shows there as a gap, an overlap or a broken
// back link. The spare-record count is the second check: a split takes a record and a merge gives
// one back.
constexpr uint32_t kArea = 4096;
constexpr uint32_t kPool = kArea + qnMEMORY_BOOKKEEPING_SIZE;

struct MemoryManagerTest : ::testing::Test
{
    // A fatal failure here makes gtest skip the test body, so no test allocates from a pool that
    // was not created.
    void SetUp() override { ASSERT_TRUE(qnMemoryManager_Init(kPool)); }
    void TearDown() override { qnMemoryManager_Shutdown(); }

    // Walks the block list and checks it covers the area in address order.
    void ExpectWholeList()
    {
        const qnMemoryBlock *pBlocks = qnMemoryManager_GetBlocks();
        uint32_t offset = 0;
        // -1 ends the list in both directions, so the first block must carry it as its back link.
        int16_t prev = -1;
        for (int16_t i = qnMemoryManager_GetFirstBlock(); i != -1; i = pBlocks[i].nextBlock)
        {
            EXPECT_EQ(pBlocks[i].offset, offset) << "gap or overlap at block " << i;
            EXPECT_EQ(pBlocks[i].prevBlock, prev) << "back link of block " << i;
            offset += pBlocks[i].size;
            prev = i;
        }
        // The sizes must add up to the whole area; a tail missing from the list would pass the
        // checks in the loop but fail here.
        EXPECT_EQ(offset, qnMemoryManager_GetAllocatableSize());
    }

    // Looks up the size in the record of the block starting at p, used or free, and returns 0 if
    // no block starts there.
    uint32_t BlockSizeOf(void *p)
    {
        const qnMemoryBlock *pBlocks = qnMemoryManager_GetBlocks();
        // The block records fill the last 65536 bytes of the pool, so stepping back by the rest of
        // the pool's size reaches its start, where offset 0 lies. The sum uses kPool and holds
        // only for a pool of that size.
        uint8_t *pStart = (uint8_t *)qnMemoryManager_GetBlocks() - (kPool - 65536);
        for (int16_t i = qnMemoryManager_GetFirstBlock(); i != -1; i = pBlocks[i].nextBlock)
        {
            if (pStart + pBlocks[i].offset == (uint8_t *)p)
                return pBlocks[i].size;
        }
        return 0;
    }
};

TEST_F(MemoryManagerTest, SizesRoundUpToThePointerSize)
{
    // Sizes go up to the next multiple of 8: 9 becomes 16 and 100 becomes 104.
    struct Case
    {
        uint32_t request;
        uint32_t blockSize;
    } cases[] = {{1, 8}, {4, 8}, {8, 8}, {9, 16}, {100, 104}};
    for (const Case &c : cases)
    {
        void *p = qnMALLOC(c.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(BlockSizeOf(p), c.blockSize) << "request of " << c.request;
        EXPECT_EQ((uintptr_t)p % qnMEMORY_ALIGNMENT, 0u);
        qnFREE(p);
    }
    ExpectWholeList();
}

TEST_F(MemoryManagerTest, FirstFitTakesTheLowestFreeBlock)
{
    void *a = qnMALLOC(64);
    void *b = qnMALLOC(64);
    void *c = qnMALLOC(64);
    qnFREE(a);
    // c borders the free remainder of the area, so the two merge into one large block starting at
    // c.
    qnFREE(c);
    // Both a's hole and the space after b fit; the lower address wins.
    EXPECT_EQ(qnMALLOC(32), a);
    // Too large for a's remaining 32 bytes: the block after b, where c was.
    EXPECT_EQ(qnMALLOC(48), c);
    (void)b;
    ExpectWholeList();
}

TEST_F(MemoryManagerTest, FreeingInAnyOrderRestoresOneBlock)
{
    // The orders cover the different merges: ascending joins each block to the one before it,
    // descending to the one after it, and the mixed orders end by filling a hole between two free
    // blocks.
    const int orders[][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}};
    for (const auto &order : orders)
    {
        void *p[4];
        for (void *&q : p)
            q = qnMALLOC(100);
        for (int i : order)
            qnFREE(p[i]);
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
        EXPECT_EQ(qnMemoryManager_GetLargestFreeBlock(), kArea);
        // One free block covers the area and holds one record, so all the others are spare.
        EXPECT_EQ(qnMemoryManager_GetNumberOfSpareBlocks(), qnMEMORY_NUMBER_OF_BLOCKS - 1u);
        ExpectWholeList();
    }
}

TEST_F(MemoryManagerTest, FreeBetweenTwoFreeBlocksMergesAllThree)
{
    void *a = qnMALLOC(64);
    void *b = qnMALLOC(64);
    void *c = qnMALLOC(64);
    void *d = qnMALLOC(64); // keeps c's successor in use
    qnFREE(a);
    qnFREE(c);
    // Counted while a and c are separate free blocks with b in use between them. Freeing b turns
    // three records into one, hence two more spares.
    uint32_t spares = qnMemoryManager_GetNumberOfSpareBlocks();
    qnFREE(b);
    EXPECT_EQ(qnMemoryManager_GetNumberOfSpareBlocks(), spares + 2);
    EXPECT_EQ(qnMALLOC(192), a) << "a, b and c form one block at a";
    (void)d;
    ExpectWholeList();
}

TEST_F(MemoryManagerTest, FreeingTheLastBlockMergesIntoItsPredecessor)
{
    // Fill the area exactly so that the last block has no successor.
    void *a = qnMALLOC(kArea / 2);
    // An exact fit: 2048 bytes are left and 2048 requested, so no free remainder follows b.
    void *b = qnMALLOC(kArea / 2);
    ASSERT_NE(b, nullptr);
    qnFREE(a);
    qnFREE(b);
    EXPECT_EQ(qnMemoryManager_GetLargestFreeBlock(), kArea);
    ExpectWholeList();
}

TEST(MemoryManager, WithoutSpareRecordsTheWholeBlockIsHandedOut)
{
    const uint32_t area = 65536;
    ASSERT_TRUE(qnMemoryManager_Init(area + qnMEMORY_BOOKKEEPING_SIZE));
    // 4095 small blocks use every spare record; the last record holds the rest.
    for (int i = 0; i < qnMEMORY_NUMBER_OF_BLOCKS - 1; ++i)
        ASSERT_NE(qnMALLOC(8), nullptr);
    EXPECT_EQ(qnMemoryManager_GetNumberOfSpareBlocks(), 0u);
    // 4095 blocks of 8 take 32760 of the 65536 bytes, leaving 32776 in the last block.
    EXPECT_EQ(qnMemoryManager_GetLargestFreeBlock(), area - 8u * (qnMEMORY_NUMBER_OF_BLOCKS - 1));
    ASSERT_NE(qnMALLOC(8), nullptr);
    EXPECT_EQ(qnMemoryManager_GetLargestFreeBlock(), 0u) << "no record to split with: the whole block went";
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), (uint32_t)qnMEMORY_NUMBER_OF_BLOCKS);
    // Blocks are still allocated at shutdown, so what it prints is captured and dropped to keep it
    // out of the test output.
    testing::internal::CaptureStdout();
    qnMemoryManager_Shutdown();
    testing::internal::GetCapturedStdout();
}

TEST_F(MemoryManagerTest, FailuresReturnNullAndSayWhere)
{
    testing::internal::CaptureStdout();
    EXPECT_EQ(qnMemoryManager_Allocate(0, "a\\b\\zero.cpp", 7), nullptr);
    EXPECT_EQ(qnMemoryManager_Allocate(kArea + 8, "big.cpp", 9), nullptr);
    // Rounding this size up to a multiple of 8 in 32 bits would wrap to 0, so it must be refused
    // and not treated as a tiny request.
    EXPECT_EQ(qnMemoryManager_Allocate(0xFFFFFFFFu, "huge.cpp", 10), nullptr);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Zero size memory allocation.\nfile 'a\\b\\zero.cpp', line '7'"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed memory allocation.\nfile 'big.cpp', line '9'"), std::string::npos) << out;
    EXPECT_NE(out.find("file 'huge.cpp', line '10'"), std::string::npos) << out;
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
    EXPECT_EQ(qnMemoryManager_GetUsage()->refusedRequests, 3u) << "each refusal counted";
}

TEST_F(MemoryManagerTest, UnknownAndRepeatedFreesChangeNothing)
{
    uint8_t *p = (uint8_t *)qnMALLOC(64);
    void *q = qnMALLOC(64);
    qnFREE(nullptr);
    // Inside the pool and aligned, but not the start of a block.
    qnFREE(p + 8);
    int onStack;
    qnFREE(&onStack);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 2u);
    qnFREE(p);
    uint32_t spares = qnMemoryManager_GetNumberOfSpareBlocks();
    qnFREE(p);
    EXPECT_EQ(qnMemoryManager_GetNumberOfSpareBlocks(), spares) << "a second free must not return a record twice";
    qnFREE(q);
    ExpectWholeList();
}

TEST_F(MemoryManagerTest, LeakReportNamesTheBaseNameAndLine)
{
    // The results are dropped on purpose so that both blocks stay allocated for the report. The
    // two paths cover both kinds of separator.
    qnMemoryManager_Allocate(16, "qnengine\\deep\\folder\\qnsomething_with_a_long_name.cpp", 321);
    qnMemoryManager_Allocate(16, "game/player.cpp", 12);
    void *freed = qnMemoryManager_Allocate(16, "freed.cpp", 1);
    qnFREE(freed);
    testing::internal::CaptureStdout();
    qnMemoryManager_TraceUnresolvedAllocations();
    std::string out = testing::internal::GetCapturedStdout();
    // 29 characters of the base name are kept.
    EXPECT_NE(out.find("Unresolved memory allocation.\nfile 'qnsomething_with_a_long_name.', line '321'"),
              std::string::npos) << out;
    EXPECT_NE(out.find("file 'player.cpp', line '12'"), std::string::npos) << out;
    EXPECT_EQ(out.find("freed.cpp"), std::string::npos) << out;
}

// The figures a program reports at exit: what is in use and the most that was, counted as blocks
// come and go, and still there once the pool is gone.
TEST(MemoryManager, UsageFollowsAllocationsAndOutlivesThePool)
{
    ASSERT_TRUE(qnMemoryManager_Init(kPool));
    // The pointer is fetched once and read again after later calls, so it must refer to the live
    // figures, not a snapshot.
    const qnMemoryUsage *pUsage = qnMemoryManager_GetUsage();
    EXPECT_EQ(pUsage->allocatableSize, kArea);
    void *a = qnMALLOC(100);  // 104 bytes
    void *b = qnMALLOC(1000);
    void *c = qnMALLOC(8);
    qnFREE(b);
    // d takes 16 of the 1000 bytes b left, and the other 984 become a free block with its own
    // record.
    void *d = qnMALLOC(16);  // first fit: where b was
    struct Figure
    {
        uint32_t value, expected;
        // The array copies the values now, before the frees below change them.
        const char *pWhat;
    } figures[] = {
        {pUsage->usedBytes, 104 + 8 + 16, "bytes in use"},
        {pUsage->usedBlocks, 3, "blocks in use"},
        {pUsage->highWaterBytes, 104 + 1000 + 8, "the most bytes at once: a, b and c"},
        {pUsage->highWaterBlocks, 3, "the most blocks at once"},
        {pUsage->highWaterEnd, 104 + 1000 + 8, "c's end is the furthest reach"},
        {pUsage->highWaterRecords, 5, "a, d, the rest of b's block, c and the free rest"},
    };
    for (const Figure &f : figures)
        EXPECT_EQ(f.value, f.expected) << f.pWhat;
    qnFREE(a);
    qnFREE(c);
    qnFREE(d);
    EXPECT_EQ(pUsage->usedBytes, 0u);
    qnMemoryManager_Shutdown();
    EXPECT_EQ(qnMemoryManager_GetUsage()->highWaterBytes, 104u + 1000 + 8) << "kept for the report at exit";
    ASSERT_TRUE(qnMemoryManager_Init(kPool));
    EXPECT_EQ(qnMemoryManager_GetUsage()->highWaterBytes, 0u) << "a new pool starts its own figures";
    qnMemoryManager_Shutdown();
}

TEST(MemoryManager, TenMegabytePoolHasTheDocumentedArea)
{
    ASSERT_TRUE(qnMemoryManager_Init(10485760));
    // The difference of 81920 bytes is the bookkeeping.
    EXPECT_EQ(qnMemoryManager_GetAllocatableSize(), 10403840u);
    EXPECT_EQ(qnMemoryManager_GetLargestFreeBlock(), 10403840u);
    qnMemoryManager_Shutdown();
}

TEST(MemoryManagerDeathTest, PoolMustHoldTheBookkeeping)
{
    // A pool exactly as large as the bookkeeping leaves no allocatable byte, so the limit is
    // strict. The call runs in a child process, so its abort does not end the test run.
    EXPECT_DEATH(qnMemoryManager_Init(qnMEMORY_BOOKKEEPING_SIZE), "sizeOfMemoryPool > ");
}

} // namespace
