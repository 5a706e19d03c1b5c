// Fixed-capacity pools of equal-sized blocks: a block array and a stack of
// free block pointers, one allocation from the memory manager.
#pragma once

#include <cstddef>
#include <cstdint>

struct qnFreeList
{
    uint32_t blockSize;
    uint32_t numberOfBlocks;
    uint32_t numberOfFreeBlocks;  // entries on the free stack
    uint8_t *pBlockArray;         // block i at pBlockArray + i * blockSize
    void **pFreeStack;            // entries 0 .. numberOfFreeBlocks - 1 are free blocks
};

typedef void (*qnFreeListCallback)(void *pBlock);

qnFreeList *qnFreeList_Create(uint32_t blockSize, uint32_t numberOfBlocks); // null when memory runs out
void qnFreeList_Destroy(qnFreeList *pFreeList);
void *qnFreeList_Allocate(qnFreeList *pFreeList);               // null when full; contents not cleared
void qnFreeList_Free(qnFreeList *pFreeList, void *pBlock);      // last released, first reused
void qnFreeList_Reset(qnFreeList *pFreeList);                   // all free; allocations in address order again
void qnFreeList_ForEachAllocated(qnFreeList *pFreeList, qnFreeListCallback callback); // address order; callback may free its block
uint32_t qnFreeList_GetBlockIndex(const qnFreeList *pFreeList, const void *pBlock);
void *qnFreeList_GetBlock(const qnFreeList *pFreeList, uint32_t index);
uint32_t qnFreeList_GetNumberOfBlocks(const qnFreeList *pFreeList);
uint32_t qnFreeList_GetNumberOfFreeBlocks(const qnFreeList *pFreeList);
uint32_t qnFreeList_GetNumberOfAllocatedBlocks(const qnFreeList *pFreeList);
