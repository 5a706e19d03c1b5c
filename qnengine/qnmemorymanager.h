// The one memory pool of the program: variable-sized blocks carved first fit
// out of a pool obtained once at start-up, each remembered with the source
// file and line that asked for it. What is never freed is reported at shutdown.
#pragma once

#include <cstdint>

#define qnMEMORY_NUMBER_OF_BLOCKS 4096
// Bookkeeping at the top of the pool: 4096 block records and room for 4096 spare indices.
#define qnMEMORY_BOOKKEEPING_SIZE (qnMEMORY_NUMBER_OF_BLOCKS * 16 + qnMEMORY_NUMBER_OF_BLOCKS * 4)
// Block sizes are rounded to this, so that every block can hold pointers.
#define qnMEMORY_ALIGNMENT 8

struct qnMemoryBlock
{
    int32_t bUsed;      // 1 while handed out
    uint32_t size;      // bytes, a multiple of qnMEMORY_ALIGNMENT
    uint32_t offset;    // from the start of the pool
    int16_t prevBlock;  // previous record in address order, -1 for none
    int16_t nextBlock;  // next record in address order, -1 for none
};
static_assert(sizeof(qnMemoryBlock) == 16);

// What the pool holds now and the most it has held since Init. Kept after Shutdown, so that a
// program can report the figures of its whole run once everything is released.
struct qnMemoryUsage
{
    uint32_t usedBytes;          // in blocks handed out
    uint32_t usedBlocks;
    uint32_t highWaterBytes;     // the most bytes handed out at once
    uint32_t highWaterBlocks;    // the most blocks handed out at once
    uint32_t highWaterEnd;       // the furthest end of a used block from the pool's start
    uint32_t highWaterRecords;   // the most block records in the list at once (of 4096)
    uint32_t allocatableSize;    // of the pool the figures are of
    uint32_t refusedRequests;    // requests refused (nothing fitted, or a size of 0), each said with its source line
};

bool qnMemoryManager_Init(uint32_t sizeOfMemoryPool);                  // obtains the pool; false if the system refuses
void *qnMemoryManager_Allocate(uint32_t size, const char *pFile, int line); // first fit; null when nothing fits or size is 0
void qnMemoryManager_Free(void *pMemory);                              // releases a block; unknown pointers are ignored
void qnMemoryManager_TraceUnresolvedAllocations(void);                 // prints every block still in use
void qnMemoryManager_Shutdown(void);                                   // traces, then returns the pool to the system

// Inspection, for tests and tools.
uint32_t qnMemoryManager_GetNumberOfUsedBlocks(void);     // blocks handed out
uint32_t qnMemoryManager_GetNumberOfSpareBlocks(void);    // records on the spare stack
uint32_t qnMemoryManager_GetLargestFreeBlock(void);       // size of the largest free block
uint32_t qnMemoryManager_GetAllocatableSize(void);        // size of the allocatable area
const qnMemoryBlock *qnMemoryManager_GetBlocks(void);     // the 4096 block records
int16_t qnMemoryManager_GetFirstBlock(void);              // first record in address order
const qnMemoryUsage *qnMemoryManager_GetUsage(void);      // now and at the most; those of the last pool after Shutdown

#define qnMALLOC(size) qnMemoryManager_Allocate((size), __FILE__, __LINE__)
#define qnFREE(pMemory) qnMemoryManager_Free(pMemory)
