/*
 * Carves allocations out of a single malloc'd pool by walking a list of block records linked by
 * index in address order. The records and a stack of spare record indices sit at the top of the
 * pool, while the table of who asked for what is a separate malloc. Allocating pops a spare record
 * when it splits a free block, and freeing pushes records back as it merges neighbours. All of it
 * works on one global state without locking, so Init must come first and calls must not overlap.
 * After Shutdown only the usage figures remain.
 */
#include "qnengine/qnmemorymanager.h"

#include "qnengine/qnassert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Constants

#define SOURCE_NAME_LENGTH 30

// Records

struct qnAllocationSource
{
    char fileName[SOURCE_NAME_LENGTH];  // base name, zero-terminated (29 characters at most)
    uint16_t line;
};
// 30 characters and a 16-bit line number leave no padding, so the table for 4096 records takes
// 131072 bytes.
static_assert(sizeof(qnAllocationSource) == 32);

struct qnMemoryManager
{
    uint8_t *pMemoryPool;
    qnMemoryBlock *pBlocks;
    // Stack of the record indices that are not in the list; the top is at numberOfSpareBlocks - 1.
    int16_t *pSpareBlocks;
    int16_t firstBlock;
    uint16_t numberOfSpareBlocks;
    // Runs parallel to pBlocks: entry i describes the block held by record i.
    qnAllocationSource *pAllocationSources;
    uint32_t sizeOfMemoryPool;
    qnMemoryUsage usage;
};

// Module globals

static qnMemoryManager g_memoryManager;

// Internal functions

static void qnMemoryManager_PushSpare(int16_t index)
{
    qnASSERT(g_memoryManager.numberOfSpareBlocks < qnMEMORY_NUMBER_OF_BLOCKS);
    g_memoryManager.pSpareBlocks[g_memoryManager.numberOfSpareBlocks++] = index;
}

// The file's base name: what follows the last folder separator of either kind.
static const char *qnMemoryManager_BaseName(const char *pFile)
{
    const char *pName = pFile;
    for (const char *p = pFile; *p; ++p)
    {
        if (*p == '\\' || *p == '/')
            pName = p + 1;
    }
    return pName;
}

// Overwrites whatever the record's previous use left. Entries are not cleared on free, so they
// mean something only while the block is in use. strncpy does not terminate a name that fills its
// limit, hence the explicit zero.
static void qnMemoryManager_RecordSource(int16_t index, const char *pFile, int line)
{
    qnAllocationSource *pSource = &g_memoryManager.pAllocationSources[index];
    const char *pName = pFile ? qnMemoryManager_BaseName(pFile) : "";
    std::strncpy(pSource->fileName, pName, SOURCE_NAME_LENGTH - 1);
    pSource->fileName[SOURCE_NAME_LENGTH - 1] = 0;
    pSource->line = (uint16_t)line;
}

// Counted as blocks are handed out and returned: a few additions, no walk of the list.
static void qnMemoryManager_CountAllocation(const qnMemoryBlock *pBlock)
{
    qnMemoryUsage &usage = g_memoryManager.usage;
    usage.usedBytes += pBlock->size;
    usage.usedBlocks += 1;
    // Records in the list, free blocks included. It is 4096 - 4095 = 1 after Init and rises by one
    // with each split.
    uint32_t records = qnMEMORY_NUMBER_OF_BLOCKS - g_memoryManager.numberOfSpareBlocks;
    if (usage.usedBytes > usage.highWaterBytes)
        usage.highWaterBytes = usage.usedBytes;
    if (usage.usedBlocks > usage.highWaterBlocks)
        usage.highWaterBlocks = usage.usedBlocks;
    if (pBlock->offset + pBlock->size > usage.highWaterEnd)
        usage.highWaterEnd = pBlock->offset + pBlock->size;
    if (records > usage.highWaterRecords)
        usage.highWaterRecords = records;
}

// A request refused is said with the place that made it, and counted.
static void qnMemoryManager_Refuse(const char *pWhat, const char *pFile, int line)
{
    std::printf("\nqnMemoryManager_Allocate:\n\n%s\nfile '%s', line '%d'\n", pWhat, pFile, line);
    g_memoryManager.usage.refusedRequests++;
}

// Operations

bool qnMemoryManager_Init(uint32_t sizeOfMemoryPool)
{
    // Drops the pointers of any earlier pool, so Shutdown has to run before a second Init.
    std::memset(&g_memoryManager, 0, sizeof(g_memoryManager));
    qnASSERT(sizeOfMemoryPool > qnMEMORY_BOOKKEEPING_SIZE);

    g_memoryManager.pMemoryPool = (uint8_t *)std::malloc(sizeOfMemoryPool);
    if (!g_memoryManager.pMemoryPool)
        return false;
    g_memoryManager.pAllocationSources =
        (qnAllocationSource *)std::malloc(qnMEMORY_NUMBER_OF_BLOCKS * sizeof(qnAllocationSource));
    // The pool already obtained stays held after this failure until Shutdown frees it. pBlocks is
    // still null, which makes Allocate refuse and Free return at once.
    if (!g_memoryManager.pAllocationSources)
        return false;
    std::memset(g_memoryManager.pAllocationSources, 0, qnMEMORY_NUMBER_OF_BLOCKS * sizeof(qnAllocationSource));
    g_memoryManager.sizeOfMemoryPool = sizeOfMemoryPool;

    uint8_t *pTop = g_memoryManager.pMemoryPool + sizeOfMemoryPool;
    g_memoryManager.pBlocks = (qnMemoryBlock *)(pTop - qnMEMORY_NUMBER_OF_BLOCKS * sizeof(qnMemoryBlock));
    // 8192 bytes hold 4096 indices of 2 bytes. The bookkeeping size reserves twice that, so the
    // stack starts well above the end of the allocatable area.
    g_memoryManager.pSpareBlocks = (int16_t *)((uint8_t *)g_memoryManager.pBlocks - 8192);

    qnMemoryBlock *pFirst = &g_memoryManager.pBlocks[0];
    pFirst->bUsed = 0;
    // Rounded down so that every block starts aligned, whatever the pool size.
    pFirst->size = (sizeOfMemoryPool - qnMEMORY_BOOKKEEPING_SIZE) & ~(uint32_t)(qnMEMORY_ALIGNMENT - 1);
    pFirst->offset = 0;
    pFirst->prevBlock = -1;
    pFirst->nextBlock = -1;
    g_memoryManager.firstBlock = 0;

    // Popping hands out record 1 first, then 2, and so on.
    for (int i = 0; i < qnMEMORY_NUMBER_OF_BLOCKS - 1; ++i)
        g_memoryManager.pSpareBlocks[i] = (int16_t)(qnMEMORY_NUMBER_OF_BLOCKS - 1 - i);
    // Record 0 is left out because it already describes the whole free area.
    g_memoryManager.numberOfSpareBlocks = qnMEMORY_NUMBER_OF_BLOCKS - 1;
    g_memoryManager.usage.allocatableSize = pFirst->size;
    g_memoryManager.usage.highWaterRecords = 1;
    return true;
}

void *qnMemoryManager_Allocate(uint32_t size, const char *pFile, int line)
{
    if (size == 0)
    {
        qnMemoryManager_Refuse("Zero size memory allocation.", pFile, line);
        return nullptr;
    }
    // Rounding up a size above 0xFFFFFFF8 would wrap to 0, and a rounded size of 0 would fit the
    // first free block.
    if (!g_memoryManager.pBlocks || size > 0xFFFFFFFFu - (qnMEMORY_ALIGNMENT - 1))
    {
        qnMemoryManager_Refuse("Failed memory allocation.", pFile, line);
        return nullptr;
    }
    // For example, 13 becomes (13 + 7) & ~7 = 16.
    uint32_t roundedSize = (size + (qnMEMORY_ALIGNMENT - 1)) & ~(uint32_t)(qnMEMORY_ALIGNMENT - 1);

    qnMemoryBlock *pBlocks = g_memoryManager.pBlocks;
    for (int16_t index = g_memoryManager.firstBlock; index != -1; index = pBlocks[index].nextBlock)
    {
        qnMemoryBlock *pBlock = &pBlocks[index];
        if (pBlock->bUsed || pBlock->size < roundedSize)
            continue;

        pBlock->bUsed = 1;
        // Splits off the remainder: a request of 16 from a free 64 at offset 0 leaves a free 48 at
        // offset 16. With no spare record left the whole block is handed out instead, so the
        // request still succeeds but uses more than it asked for.
        if (pBlock->size > roundedSize && g_memoryManager.numberOfSpareBlocks > 0)
        {
            int16_t restIndex = g_memoryManager.pSpareBlocks[--g_memoryManager.numberOfSpareBlocks];
            qnMemoryBlock *pRest = &pBlocks[restIndex];
            pRest->bUsed = 0;
            pRest->size = pBlock->size - roundedSize;
            pRest->offset = pBlock->offset + roundedSize;
            pRest->prevBlock = index;
            pRest->nextBlock = pBlock->nextBlock;
            if (pBlock->nextBlock != -1)
                pBlocks[pBlock->nextBlock].prevBlock = restIndex;
            pBlock->nextBlock = restIndex;
            pBlock->size = roundedSize;
        }
        qnMemoryManager_RecordSource(index, pFile, line);
        // Must follow the split, so that the size counted is the one Free will later subtract.
        qnMemoryManager_CountAllocation(pBlock);
        return g_memoryManager.pMemoryPool + pBlock->offset;
    }

    qnMemoryManager_Refuse("Failed memory allocation.", pFile, line);
    return nullptr;
}

// Finds the block by its exact start offset, walking the list; a pointer into the middle of a
// block matches nothing and is ignored. Merging at once keeps two free blocks from ever being
// adjacent, so looking at one neighbour on each side is enough.
void qnMemoryManager_Free(void *pMemory)
{
    if (!g_memoryManager.pBlocks || !pMemory)
        return;
    uint8_t *pBytes = (uint8_t *)pMemory;
    if (pBytes < g_memoryManager.pMemoryPool || pBytes >= g_memoryManager.pMemoryPool + g_memoryManager.sizeOfMemoryPool)
        return;
    uint32_t offset = (uint32_t)(pBytes - g_memoryManager.pMemoryPool);

    qnMemoryBlock *pBlocks = g_memoryManager.pBlocks;
    for (int16_t index = g_memoryManager.firstBlock; index != -1; index = pBlocks[index].nextBlock)
    {
        qnMemoryBlock *pBlock = &pBlocks[index];
        if (pBlock->offset != offset)
            continue;
        // Freeing a free block would push its record twice.
        if (!pBlock->bUsed)
            return;
        // Subtracted before the merge below can enlarge pBlock->size.
        g_memoryManager.usage.usedBytes -= pBlock->size;
        g_memoryManager.usage.usedBlocks -= 1;

        int16_t prevIndex = pBlock->prevBlock;
        int16_t nextIndex = pBlock->nextBlock;
        qnMemoryBlock *pPrev = prevIndex != -1 ? &pBlocks[prevIndex] : nullptr;
        qnMemoryBlock *pNext = nextIndex != -1 ? &pBlocks[nextIndex] : nullptr;

        // The earlier block absorbs this one, and the next as well if it is free: 16 + 32 + 48
        // become one block of 96 and two records go back to the stack. The retired record of the
        // freed block keeps bUsed at 1; it is reset when the record is popped again.
        if (pPrev && !pPrev->bUsed)
        {
            qnMemoryManager_PushSpare(index);
            pPrev->size += pBlock->size;
            if (pNext && !pNext->bUsed)
            {
                qnMemoryManager_PushSpare(nextIndex);
                pPrev->size += pNext->size;
                pPrev->nextBlock = pNext->nextBlock;
                if (pNext->nextBlock != -1)
                    pBlocks[pNext->nextBlock].prevBlock = prevIndex;
            }
            else
            {
                pPrev->nextBlock = nextIndex;
                if (pNext)
                    pNext->prevBlock = prevIndex;
            }
        }
        else
        {
            pBlock->bUsed = 0;
            if (pNext && !pNext->bUsed)
            {
                qnMemoryManager_PushSpare(nextIndex);
                pBlock->size += pNext->size;
                pBlock->nextBlock = pNext->nextBlock;
                if (pNext->nextBlock != -1)
                    pBlocks[pNext->nextBlock].prevBlock = index;
            }
        }
        return;
    }
}

void qnMemoryManager_TraceUnresolvedAllocations(void)
{
    if (!g_memoryManager.pMemoryPool || !g_memoryManager.pBlocks)
        return;
    qnMemoryBlock *pBlocks = g_memoryManager.pBlocks;
    for (int16_t index = g_memoryManager.firstBlock; index != -1; index = pBlocks[index].nextBlock)
    {
        if (!pBlocks[index].bUsed)
            continue;
        const qnAllocationSource *pSource = &g_memoryManager.pAllocationSources[index];
        std::printf("\nqnMemoryManager_TraceUnresolvedAllocations:\n\nUnresolved memory allocation.\nfile '%s', line '%d'\n",
                    pSource->fileName, (int)pSource->line);
    }
}

void qnMemoryManager_Shutdown(void)
{
    // Has to run before the frees, since it reads both the block list and the source table.
    qnMemoryManager_TraceUnresolvedAllocations();
    std::fflush(stdout);
    std::free(g_memoryManager.pAllocationSources);
    std::free(g_memoryManager.pMemoryPool);
    qnMemoryUsage usage = g_memoryManager.usage;
    // Null pointers make later calls harmless: Allocate refuses, Free returns and the list queries
    // give 0.
    std::memset(&g_memoryManager, 0, sizeof(g_memoryManager));
    g_memoryManager.usage = usage;
}

// Counts by walking the list, independently of usage.usedBlocks, which should agree while the pool
// exists.
uint32_t qnMemoryManager_GetNumberOfUsedBlocks(void)
{
    uint32_t count = 0;
    if (!g_memoryManager.pBlocks)
        return 0;
    for (int16_t index = g_memoryManager.firstBlock; index != -1; index = g_memoryManager.pBlocks[index].nextBlock)
        count += g_memoryManager.pBlocks[index].bUsed ? 1 : 0;
    return count;
}

// At 0, Allocate stops splitting blocks.
uint32_t qnMemoryManager_GetNumberOfSpareBlocks(void)
{
    return g_memoryManager.numberOfSpareBlocks;
}

// The largest request that can succeed now. The total free space may be greater but scattered
// between used blocks.
uint32_t qnMemoryManager_GetLargestFreeBlock(void)
{
    uint32_t largest = 0;
    if (!g_memoryManager.pBlocks)
        return 0;
    for (int16_t index = g_memoryManager.firstBlock; index != -1; index = g_memoryManager.pBlocks[index].nextBlock)
    {
        const qnMemoryBlock *pBlock = &g_memoryManager.pBlocks[index];
        if (!pBlock->bUsed && pBlock->size > largest)
            largest = pBlock->size;
    }
    return largest;
}

uint32_t qnMemoryManager_GetAllocatableSize(void)
{
    if (!g_memoryManager.pMemoryPool)
        return 0;
    // The same sum that sized the first block in Init: a pool of 100001 bytes gives 18081, rounded
    // down to 18080.
    return (g_memoryManager.sizeOfMemoryPool - qnMEMORY_BOOKKEEPING_SIZE) & ~(uint32_t)(qnMEMORY_ALIGNMENT - 1);
}

// Null without a pool. Follow nextBlock from the first record rather than scanning the array,
// because records outside the list hold stale values.
const qnMemoryBlock *qnMemoryManager_GetBlocks(void)
{
    return g_memoryManager.pBlocks;
}

// Stays 0 for the life of a pool, as splits insert after a block and merges keep the earlier
// record. It is also 0 without a pool, so check GetBlocks first.
int16_t qnMemoryManager_GetFirstBlock(void)
{
    return g_memoryManager.firstBlock;
}

// Points at the live figures, not a snapshot; later calls change them and the next Init clears
// them.
const qnMemoryUsage *qnMemoryManager_GetUsage(void)
{
    return &g_memoryManager.usage;
}
