#include "qnengine/qnfreelist.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnmemorymanager.h"

#include <cstring>

// Constants

// The block array starts right after the header and the free stack right after
// the block array; both start on this boundary so that blocks and stack
// entries can hold pointers.
#define FREELIST_ALIGNMENT 8

static_assert(sizeof(qnFreeList) % FREELIST_ALIGNMENT == 0);

// Records

struct qnFreeListRegistry
{
    qnFreeListUsage usages[qnFREELIST_MAX_USAGES];
    uint32_t numberOfUsages;
};

// Module globals

static qnFreeListRegistry g_freeListRegistry;

// Internal functions

static qnFreeListUsage *qnFreeList_FindUsage(const qnFreeList *pFreeList)
{
    for (uint32_t i = 0; i < g_freeListRegistry.numberOfUsages; ++i)
    {
        if (g_freeListRegistry.usages[i].pFreeList == pFreeList)
            return &g_freeListRegistry.usages[i];
    }
    return nullptr;
}

// The place's entry, else a new one, else one whose pool is gone; null when every entry is live.
static qnFreeListUsage *qnFreeList_UsageOfPlace(const char *pFile, uint32_t line)
{
    qnFreeListRegistry &r = g_freeListRegistry;
    qnFreeListUsage *pGone = nullptr;
    for (uint32_t i = 0; i < r.numberOfUsages; ++i)
    {
        qnFreeListUsage *pUsage = &r.usages[i];
        if (pUsage->line == line && std::strcmp(pUsage->pFile, pFile) == 0)
            return pUsage;
        if (!pUsage->pFreeList && !pGone)
            pGone = pUsage;
    }
    if (r.numberOfUsages < qnFREELIST_MAX_USAGES)
        return &r.usages[r.numberOfUsages++];
    return pGone;
}

static void qnFreeList_List(const qnFreeList *pFreeList, const char *pFile, uint32_t line)
{
    qnFreeListUsage *pUsage = pFile ? qnFreeList_UsageOfPlace(pFile, line) : nullptr;
    if (!pUsage)
        return;
    // A place that makes a pool while its last one lives keeps the first listed: a directory's
    // link list mirrors its block list.
    if (pUsage->pFreeList)
        return;
    *pUsage = {pFile, line, pFreeList->blockSize, pFreeList->numberOfBlocks, 0, 0, pFreeList};
}

static uint64_t qnFreeList_AlignUp(uint64_t size)
{
    return (size + (FREELIST_ALIGNMENT - 1)) & ~(uint64_t)(FREELIST_ALIGNMENT - 1);
}

// Operations

qnFreeList *qnFreeList_CreateAt(uint32_t blockSize, uint32_t numberOfBlocks, const char *pFile, int line)
{
    qnASSERT(blockSize && numberOfBlocks);

    // Summed in 64 bits: a request past 4 GiB fails instead of wrapping into a small block.
    uint64_t blockArraySize = qnFreeList_AlignUp((uint64_t)blockSize * numberOfBlocks);
    uint64_t totalSize = sizeof(qnFreeList) + blockArraySize + (uint64_t)numberOfBlocks * sizeof(void *);
    if (totalSize > 0xFFFFFFFFu)
        return nullptr;

    uint8_t *pMemory = (uint8_t *)qnMemoryManager_Allocate((uint32_t)totalSize, pFile, line);
    if (!pMemory)
        return nullptr;

    qnFreeList *pFreeList = (qnFreeList *)pMemory;
    pFreeList->blockSize = blockSize;
    pFreeList->numberOfBlocks = numberOfBlocks;
    pFreeList->numberOfFreeBlocks = 0;
    pFreeList->highWaterMark = 0;
    pFreeList->pBlockArray = pMemory + sizeof(qnFreeList);
    pFreeList->pFreeStack = (void **)(pFreeList->pBlockArray + blockArraySize);
    qnFreeList_Reset(pFreeList);
    qnFreeList_List(pFreeList, pFile, (uint32_t)line);
    return pFreeList;
}

void qnFreeList_Destroy(qnFreeList *pFreeList)
{
    qnASSERT(pFreeList);
    // The figures outlive the pool.
    if (qnFreeListUsage *pUsage = qnFreeList_FindUsage(pFreeList))
    {
        pUsage->highWaterMark = pFreeList->highWaterMark;
        pUsage->pFreeList = nullptr;
    }
    qnFreeList_Reset(pFreeList);
    qnFREE(pFreeList);
}

void *qnFreeList_Allocate(qnFreeList *pFreeList)
{
    qnASSERT(pFreeList);
    if (pFreeList->numberOfFreeBlocks == 0)
        return nullptr;
    pFreeList->numberOfFreeBlocks -= 1;
    uint32_t allocated = pFreeList->numberOfBlocks - pFreeList->numberOfFreeBlocks;
    if (allocated > pFreeList->highWaterMark)
        pFreeList->highWaterMark = allocated;
    return pFreeList->pFreeStack[pFreeList->numberOfFreeBlocks];
}

void qnFreeList_Free(qnFreeList *pFreeList, void *pBlock)
{
    qnASSERT(pFreeList && pBlock);
    qnASSERT(pFreeList->numberOfFreeBlocks < pFreeList->numberOfBlocks);
    pFreeList->pFreeStack[pFreeList->numberOfFreeBlocks] = pBlock;
    pFreeList->numberOfFreeBlocks += 1;
}

void qnFreeList_Reset(qnFreeList *pFreeList)
{
    qnASSERT(pFreeList);
    // Block 0 on top of the stack, so that allocations run in address order.
    const uint32_t n = pFreeList->numberOfBlocks;
    for (uint32_t i = 0; i < n; ++i)
        pFreeList->pFreeStack[n - 1 - i] = pFreeList->pBlockArray + (size_t)i * pFreeList->blockSize;
    pFreeList->numberOfFreeBlocks = n;
}

void qnFreeList_ForEachAllocated(qnFreeList *pFreeList, qnFreeListCallback callback)
{
    qnASSERT(pFreeList && callback);
    for (uint32_t i = 0; i < pFreeList->numberOfBlocks; ++i)
    {
        void *pBlock = pFreeList->pBlockArray + (size_t)i * pFreeList->blockSize;
        // The count is read afresh for every block: the callback may have
        // released the previous one.
        bool bFree = false;
        for (uint32_t j = 0; j < pFreeList->numberOfFreeBlocks && !bFree; ++j)
            bFree = pFreeList->pFreeStack[j] == pBlock;
        if (!bFree)
            callback(pBlock);
    }
}

uint32_t qnFreeList_GetBlockIndex(const qnFreeList *pFreeList, const void *pBlock)
{
    qnASSERT(pFreeList && pBlock);
    const uint8_t *p = (const uint8_t *)pBlock;
    qnASSERT(p >= pFreeList->pBlockArray &&
             p < pFreeList->pBlockArray + (size_t)pFreeList->numberOfBlocks * pFreeList->blockSize);
    return (uint32_t)((size_t)(p - pFreeList->pBlockArray) / pFreeList->blockSize);
}

void *qnFreeList_GetBlock(const qnFreeList *pFreeList, uint32_t index)
{
    qnASSERT(pFreeList);
    qnASSERT(index < pFreeList->numberOfBlocks);
    return pFreeList->pBlockArray + (size_t)index * pFreeList->blockSize;
}

uint32_t qnFreeList_GetNumberOfBlocks(const qnFreeList *pFreeList)
{
    qnASSERT(pFreeList);
    return pFreeList->numberOfBlocks;
}

uint32_t qnFreeList_GetNumberOfFreeBlocks(const qnFreeList *pFreeList)
{
    qnASSERT(pFreeList);
    return pFreeList->numberOfFreeBlocks;
}

uint32_t qnFreeList_GetNumberOfAllocatedBlocks(const qnFreeList *pFreeList)
{
    qnASSERT(pFreeList);
    return pFreeList->numberOfBlocks - pFreeList->numberOfFreeBlocks;
}

uint32_t qnFreeList_GetHighWaterMark(const qnFreeList *pFreeList)
{
    qnASSERT(pFreeList);
    return pFreeList->highWaterMark;
}

uint32_t qnFreeList_GetNumberOfUsages(void)
{
    return g_freeListRegistry.numberOfUsages;
}

qnFreeListUsage qnFreeList_GetUsage(uint32_t index)
{
    qnASSERT(index < g_freeListRegistry.numberOfUsages);
    qnFreeListUsage usage = g_freeListRegistry.usages[index];
    if (usage.pFreeList)
    {
        usage.numberOfAllocatedBlocks = qnFreeList_GetNumberOfAllocatedBlocks(usage.pFreeList);
        usage.highWaterMark = usage.pFreeList->highWaterMark;
    }
    return usage;
}
