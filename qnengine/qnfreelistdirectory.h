// A free list whose allocated blocks are also chained in allocation order,
// so that a manager can walk its live objects directly.
#pragma once

#include "qnengine/qnfreelist.h"

struct qnFreeListLink
{
    void *pBlock;
    qnFreeListLink *pPrev;
    qnFreeListLink *pNext;
};

struct qnFreeListDirectory
{
    qnFreeList *pBlockList;
    qnFreeList *pLinkList;        // link i travels with block i
    qnFreeListLink *pFirstLink;   // oldest allocation
    qnFreeListLink *pLastLink;    // newest allocation
};

// Creates the directory as made at the caller's place in the source (its pool is listed there).
#define qnFreeListDirectory_Create(blockSize, numberOfBlocks) \
    qnFreeListDirectory_CreateAt((blockSize), (numberOfBlocks), __FILE__, __LINE__)
qnFreeListDirectory *qnFreeListDirectory_CreateAt(uint32_t blockSize, uint32_t numberOfBlocks, const char *pFile,
                                                  int line); // null when memory runs out
void qnFreeListDirectory_Destroy(qnFreeListDirectory *pFreeListDirectory);
void *qnFreeListDirectory_Allocate(qnFreeListDirectory *pFreeListDirectory);        // null when full
void qnFreeListDirectory_Free(qnFreeListDirectory *pFreeListDirectory, void *pBlock);
void qnFreeListDirectory_Reset(qnFreeListDirectory *pFreeListDirectory);
void qnFreeListDirectory_ForEach(qnFreeListDirectory *pFreeListDirectory, qnFreeListCallback callback); // allocation order; callback may free its block
qnFreeListLink *qnFreeListDirectory_GetFirstLink(const qnFreeListDirectory *pFreeListDirectory);
uint32_t qnFreeListDirectory_GetBlockIndex(const qnFreeListDirectory *pFreeListDirectory, const void *pBlock);
void *qnFreeListDirectory_GetBlock(const qnFreeListDirectory *pFreeListDirectory, uint32_t index);
uint32_t qnFreeListDirectory_GetNumberOfBlocks(const qnFreeListDirectory *pFreeListDirectory);
uint32_t qnFreeListDirectory_GetNumberOfFreeBlocks(const qnFreeListDirectory *pFreeListDirectory);
uint32_t qnFreeListDirectory_GetNumberOfAllocatedBlocks(const qnFreeListDirectory *pFreeListDirectory);
