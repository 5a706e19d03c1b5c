// Compressed blocks: a 4-byte header (byte 0: 0 = LZRW1, 1 = stored) and the payload.
#pragma once

#include <cstdint>

#define qnCOMPRESSION_METHOD_COMPRESSED 0
#define qnCOMPRESSION_METHOD_STORED 1
#define qnCOMPRESSION_HEADER_SIZE 4
// The destination of a compression must hold the source length plus this.
#define qnCOMPRESSION_OVERRUN 34

// Writes a block of the source; the destination holds sourceLength + qnCOMPRESSION_OVERRUN bytes.
uint32_t qnCompression_Compress(const uint8_t *pSource, uint32_t sourceLength, uint8_t *pDestination);
// Restores a block into a destination of destinationCapacity bytes. Returns the number of bytes
// written, or -1 when the block is malformed: it would write past the capacity, copy from before
// the start of its output, or ends inside an item. Bytes between the returned length and the
// capacity may be overwritten (whole 16-byte moves), never bytes past the capacity.
int32_t qnCompression_Decompress(const uint8_t *pBlock, uint32_t blockLength, uint8_t *pDestination,
                                 uint32_t destinationCapacity);
