// Every data file is opened here: paths are composed from the data path and
// the top of a folder stack; chunks of an open pak file take precedence over
// loose files; loose files and pak chunks are read through the same stream.
//
// Files the game writes go to the player path when one is set (an installed game,
// whose data folder cannot be written), and are then looked for there before the
// pak and the data path. Without a player path everything stays in the data path.
#pragma once

#include <cstdint>

#define qnFILEMANAGER_PATH_LENGTH 256
#define qnFILEMANAGER_STACK_DEPTH 16
// Chunks of one pak file the engine holds (each is a block of the memory pool); a pak with more is refused.
#define qnFILEMANAGER_MAX_PAK_CHUNKS 1024
// Room for a file's description in messages: a chunk's name and the pak file's path.
#define qnFILEMANAGER_DESCRIPTION_LENGTH (2 * qnFILEMANAGER_PATH_LENGTH + 16)

struct qnFileStream
{
    void *handle;        // FILE* of a loose file, or the decompressed data of a pak chunk
    int32_t position;    // read position of a memory stream
    int32_t size;        // size of a memory stream
    int (*Read)(void *pBuffer, int elementSize, int count, qnFileStream *pFileStream);   // loose: elements read; memory: bytes read
    int (*Write)(const void *pBuffer, int elementSize, int count, qnFileStream *pFileStream); // null for pak chunks
    int (*Seek)(qnFileStream *pFileStream, int offset, int origin);  // origin 0 start, 1 current, 2 end; 0 on success
    int (*Tell)(qnFileStream *pFileStream);
    int (*Close)(qnFileStream *pFileStream);  // closes and frees the stream; a written loose file is flushed to the disk
    char path[qnFILEMANAGER_PATH_LENGTH];     // as opened: the loose file's path, or the chunk's name
    int32_t bInPak;                           // a chunk of the open pak file
    int32_t bWriting;                         // opened for writing
};

// Pak file layout: uint32 numberOfChunks, then the chunk headers, then every chunk's stored data in header order.
struct qnPakChunkHeader
{
    char fileName[256];          // relative to the data path: folder, backslash, file name
    uint32_t uncompressedSize;
    uint32_t compressedSize;     // stored bytes: a compressed block
};
static_assert(sizeof(qnPakChunkHeader) == 264);

struct qnPakChunk
{
    qnPakChunkHeader header;
    uint32_t offset;             // of its data within the pak's data block
    qnPakChunk *pNext;
    qnPakChunk *pPrev;
};

bool qnFileManager_Init(void);
void qnFileManager_Shutdown(void);                                  // closes a pak file left open
void qnFileManager_SetDataPath(const char *pPath);                  // null or empty clears it
const char *qnFileManager_GetDataPath(void);                        // empty when cleared
void qnFileManager_SetPlayerPath(const char *pPath);                // where written files go; null or empty: the data path
const char *qnFileManager_GetPlayerPath(void);                      // empty when the data path holds the player's files
const char *qnFileManager_GetWritePath(void);                       // the player path, or else the data path
bool qnFileManager_UsePlayerFolder(const char *pName);              // when the data folder cannot be written: the platform's folder pName; true when in use
bool qnFileManager_PushFilePath(const char *pFolder);               // false when 16 are pushed; null or empty: the data path itself
void qnFileManager_PopFilePath(void);
const char *qnFileManager_GetFilePath(void);                        // top folder, or null
qnFileStream *qnFileManager_Open(const char *pFileName, const char *pMode);           // in the current folder; null on failure
qnFileStream *qnFileManager_OpenInDataPath(const char *pFileName, const char *pMode); // ignoring the folder stack
bool qnFileManager_Exists(const char *pFileName);                   // a loose file of the current folder can be read (player's files or data); says nothing
bool qnFileManager_Rename(const char *pFromName, const char *pToName); // written files in the current folder; replaces pToName
bool qnFileManager_Delete(const char *pFileName);                    // a written file in the current folder; false if it could not
bool qnFileManager_ReplaceFile(const char *pFileName, const void *pData, uint32_t size); // written whole in the current folder (as NAME.tmp, then renamed over it), or not at all
bool qnFileManager_OpenPakFile(const char *pName, bool bWrite);     // in the current folder; one at a time
bool qnFileManager_ClosePakFile(void);                              // false when none is open
uint32_t qnFileManager_GetNumberOfPakFileChunks(void);
const qnPakChunk *qnFileManager_GetPakFileChunk(uint32_t index);    // null past the end
qnFileStream *qnFileManager_OpenPakFileChunk(uint32_t index);       // that chunk itself, whatever its name; null (the fault noted) on failure

// A file named in the host's own form (tools, screenshots), written whole: first beside it under
// a name of its own, flushed to the disk, then renamed over the old file. On failure the old file
// is left as it was, nothing else remains, and the fault names the file and the system's reason.
bool qnFileManager_WriteHostFile(const char *pHostPath, const void *pData, uint64_t size);

// Faults: what is wrong with a data file, said in one line that names it ("\nFile '<path>': <what>.\n";
// a pak chunk is named with its pak file). A reader that finds a file damaged reports it at once;
// a fault is said once until the faults are cleared. The last fault is kept, said or not: a file
// the file manager cannot find is only noted (its own message has said so), as is a pak file it
// cannot open, for the caller to say in its own words.
void qnFileManager_ReportFault(const qnFileStream *pFileStream, const char *pFormat, ...)
    __attribute__((format(printf, 2, 3)));                          // prints and keeps the fault
void qnFileManager_ReportFileFault(const char *pDescription, const char *pFormat, ...)
    __attribute__((format(printf, 2, 3)));                          // the same for a file described by the caller ("'name'")
void qnFileManager_ReportTooLarge(const qnFileStream *pFileStream, const char *pWhat, uint64_t size); // more than the pool holds in one block
bool qnFileManager_FitsInMemory(uint64_t size);                     // the pool holds a block of that size now
const char *qnFileManager_GetFaultFile(void);                       // the last fault's file, quoted; empty when none
const char *qnFileManager_GetFault(void);                           // what is wrong with it; empty when none
bool qnFileManager_IsFaultReported(void);                           // the last fault has been printed
void qnFileManager_ClearFaults(void);                               // forgets the last fault and which were said
