#include "qnengine/qnfreelistdirectory.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnmemorymanager.h"

// The block list and the link list are always reset together and popped and
// pushed in step, so their free stacks hold the same index sequence: the link
// popped with block i is link i, and a block's link is found by its index.

// Operations

qnFreeListDirectory *qnFreeListDirectory_CreateAt(uint32_t blockSize, uint32_t numberOfBlocks, const char *pFile,
                                                  int line)
{
    qnASSERT(blockSize && numberOfBlocks);

    // All three at the caller's place: a leak names the manager, and the pool is listed under it
    // once (the link list, made while the block list lives, is not listed apart).
    qnFreeList *pBlockList = qnFreeList_CreateAt(blockSize, numberOfBlocks, pFile, line);
    qnFreeList *pLinkList =
        pBlockList ? qnFreeList_CreateAt(sizeof(qnFreeListLink), numberOfBlocks, pFile, line) : nullptr;
    qnFreeListDirectory *pFreeListDirectory =
        pLinkList ? (qnFreeListDirectory *)qnMemoryManager_Allocate(sizeof(qnFreeListDirectory), pFile, line) : nullptr;
    if (!pFreeListDirectory)
    {
        if (pLinkList)
            qnFreeList_Destroy(pLinkList);
        if (pBlockList)
            qnFreeList_Destroy(pBlockList);
        return nullptr;
    }

    pFreeListDirectory->pBlockList = pBlockList;
    pFreeListDirectory->pLinkList = pLinkList;
    pFreeListDirectory->pFirstLink = nullptr;
    pFreeListDirectory->pLastLink = nullptr;
    return pFreeListDirectory;
}

void qnFreeListDirectory_Destroy(qnFreeListDirectory *pFreeListDirectory)
{
    qnASSERT(pFreeListDirectory);
    qnFreeList_Destroy(pFreeListDirectory->pLinkList);
    qnFreeList_Destroy(pFreeListDirectory->pBlockList);
    qnFREE(pFreeListDirectory);
}

void *qnFreeListDirectory_Allocate(qnFreeListDirectory *pFreeListDirectory)
{
    qnASSERT(pFreeListDirectory);
    void *pBlock = qnFreeList_Allocate(pFreeListDirectory->pBlockList);
    if (!pBlock)
        return nullptr;
    qnFreeListLink *pLink = (qnFreeListLink *)qnFreeList_Allocate(pFreeListDirectory->pLinkList);
    qnASSERT(pLink);

    pLink->pBlock = pBlock;
    pLink->pPrev = pFreeListDirectory->pLastLink;
    pLink->pNext = nullptr;
    if (pFreeListDirectory->pLastLink)
        pFreeListDirectory->pLastLink->pNext = pLink;
    else
        pFreeListDirectory->pFirstLink = pLink;
    pFreeListDirectory->pLastLink = pLink;
    return pBlock;
}

void qnFreeListDirectory_Free(qnFreeListDirectory *pFreeListDirectory, void *pBlock)
{
    qnASSERT(pFreeListDirectory && pBlock);
    uint32_t index = qnFreeList_GetBlockIndex(pFreeListDirectory->pBlockList, pBlock);
    qnFreeListLink *pLink = (qnFreeListLink *)qnFreeList_GetBlock(pFreeListDirectory->pLinkList, index);

    if (pLink->pPrev)
        pLink->pPrev->pNext = pLink->pNext;
    else
        pFreeListDirectory->pFirstLink = pLink->pNext;
    if (pLink->pNext)
        pLink->pNext->pPrev = pLink->pPrev;
    else
        pFreeListDirectory->pLastLink = pLink->pPrev;

    qnFreeList_Free(pFreeListDirectory->pBlockList, pBlock);
    qnFreeList_Free(pFreeListDirectory->pLinkList, pLink);
}

void qnFreeListDirectory_Reset(qnFreeListDirectory *pFreeListDirectory)
{
    qnASSERT(pFreeListDirectory);
    qnFreeList_Reset(pFreeListDirectory->pBlockList);
    qnFreeList_Reset(pFreeListDirectory->pLinkList);
    pFreeListDirectory->pFirstLink = nullptr;
    pFreeListDirectory->pLastLink = nullptr;
}

void qnFreeListDirectory_ForEach(qnFreeListDirectory *pFreeListDirectory, qnFreeListCallback callback)
{
    qnASSERT(pFreeListDirectory && callback);
    qnFreeListLink *pLink = pFreeListDirectory->pFirstLink;
    while (pLink)
    {
        // Read before the call: the callback may release its block and with it the link.
        qnFreeListLink *pNext = pLink->pNext;
        callback(pLink->pBlock);
        pLink = pNext;
    }
}

qnFreeListLink *qnFreeListDirectory_GetFirstLink(const qnFreeListDirectory *pFreeListDirectory)
{
    qnASSERT(pFreeListDirectory);
    return pFreeListDirectory->pFirstLink;
}

uint32_t qnFreeListDirectory_GetBlockIndex(const qnFreeListDirectory *pFreeListDirectory, const void *pBlock)
{
    qnASSERT(pFreeListDirectory);
    return qnFreeList_GetBlockIndex(pFreeListDirectory->pBlockList, pBlock);
}

void *qnFreeListDirectory_GetBlock(const qnFreeListDirectory *pFreeListDirectory, uint32_t index)
{
    qnASSERT(pFreeListDirectory);
    return qnFreeList_GetBlock(pFreeListDirectory->pBlockList, index);
}

uint32_t qnFreeListDirectory_GetNumberOfBlocks(const qnFreeListDirectory *pFreeListDirectory)
{
    qnASSERT(pFreeListDirectory);
    return qnFreeList_GetNumberOfBlocks(pFreeListDirectory->pBlockList);
}

uint32_t qnFreeListDirectory_GetNumberOfFreeBlocks(const qnFreeListDirectory *pFreeListDirectory)
{
    qnASSERT(pFreeListDirectory);
    return qnFreeList_GetNumberOfFreeBlocks(pFreeListDirectory->pBlockList);
}

uint32_t qnFreeListDirectory_GetNumberOfAllocatedBlocks(const qnFreeListDirectory *pFreeListDirectory)
{
    qnASSERT(pFreeListDirectory);
    return qnFreeList_GetNumberOfAllocatedBlocks(pFreeListDirectory->pBlockList);
}
