// Fixed-capacity pools of equal-sized blocks: a block array and a stack of
// free block pointers, one allocation from the memory manager.
//
// Every pool remembers the most blocks it has had allocated at once, and the
// pools are listed by the place in the source that created them, so that a
// program can say at exit how full each pool came to be. A place that creates
// a pool again (the engine started anew) starts its figures again; the figures
// of a destroyed pool are kept until then. While a place's pool lives, another
// made at the same place (a directory's link list) is not listed apart.
#pragma once

#include <cstddef>
#include <cstdint>

struct qnFreeList
{
    uint32_t blockSize;
    uint32_t numberOfBlocks;
    uint32_t numberOfFreeBlocks;  // entries on the free stack
    uint32_t highWaterMark;       // the most blocks allocated at once since creation
    uint8_t *pBlockArray;         // block i at pBlockArray + i * blockSize
    void **pFreeStack;            // entries 0 .. numberOfFreeBlocks - 1 are free blocks
};

// How full a pool came to be, listed under the place that created it.
struct qnFreeListUsage
{
    const char *pFile;                // the creating source file, as the compiler named it
    uint32_t line;
    uint32_t blockSize;
    uint32_t numberOfBlocks;          // capacity
    uint32_t numberOfAllocatedBlocks; // now; 0 once the pool is destroyed
    uint32_t highWaterMark;           // the most allocated at once
    const qnFreeList *pFreeList;      // null once destroyed
};

#define qnFREELIST_MAX_USAGES 64

typedef void (*qnFreeListCallback)(void *pBlock);

// Creates the pool as made at the caller's place in the source.
#define qnFreeList_Create(blockSize, numberOfBlocks) qnFreeList_CreateAt((blockSize), (numberOfBlocks), __FILE__, __LINE__)
qnFreeList *qnFreeList_CreateAt(uint32_t blockSize, uint32_t numberOfBlocks, const char *pFile, int line); // null when memory runs out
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
uint32_t qnFreeList_GetHighWaterMark(const qnFreeList *pFreeList); // the most allocated at once

// The pools listed so far, in the order their places first created one (up to qnFREELIST_MAX_USAGES;
// when the list is full, places whose pools are gone make room for new ones).
uint32_t qnFreeList_GetNumberOfUsages(void);
qnFreeListUsage qnFreeList_GetUsage(uint32_t index);
