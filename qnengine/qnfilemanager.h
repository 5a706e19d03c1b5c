// Every data file is opened here: paths are composed from the data path and
// the top of a folder stack; chunks of an open pak file take precedence over
// loose files; loose files and pak chunks are read through the same stream.
//
// Files the game writes go to the player path when one is set (an installed game,
// whose data folder cannot be written), and are then looked for there before the
// pak and the data path. Without a player path everything stays in the data path.
#pragma once

#include "qnengine/qnplatform.h"

#include <cstdint>

#define qnFILEMANAGER_PATH_LENGTH 256
#define qnFILEMANAGER_STACK_DEPTH 16
// Chunks of one pak file the engine holds (each is a block of the memory pool); a pak with more is refused.
#define qnFILEMANAGER_MAX_PAK_CHUNKS 1024
// Room for a file's description in messages: a chunk's name and the pak file's path.
#define qnFILEMANAGER_DESCRIPTION_LENGTH (2 * qnFILEMANAGER_PATH_LENGTH + 16)

struct qnFileWrite;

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
    qnFileWrite *pWrite;                      // a loose file written whole ("wb"): put in place when closed
    int32_t bWriteFailed;                     // a write fell short, or the writer gave up: closing leaves the old file
};

// Pak file layout, little-endian: uint32 numberOfChunks, then the chunk headers, then every
// chunk's stored data in header order.
//
// A pak written by the tools then ends in the sums of what it holds, so that a damaged chunk is
// named when it is opened and never read half-right:
//   uint32 chunkSums[numberOfChunks]  FNV-1a (qnengine/qnhash.h) of each chunk's stored bytes, in header order
//   qnPakSums                         the last 16 bytes of the file
// A reader of the first form reads the sums as bytes after the last chunk's data, which no chunk
// addresses, so such a pak still reads there. A pak whose chunks' data runs to its end has no sums
// (whatever its last bytes hold) and is read as it always was.
struct qnPakChunkHeader
{
    char fileName[256];          // relative to the data path: folder, backslash, file name
    uint32_t uncompressedSize;
    uint32_t compressedSize;     // stored bytes: a compressed block
};
static_assert(sizeof(qnPakChunkHeader) == 264);

#define qnPAK_SUMS_MARK "QNPAKSUM"
struct qnPakSums
{
    uint32_t directorySum;       // FNV-1a of the chunk count, every chunk header and the chunk sums, as stored
    uint32_t numberOfChunks;     // the file's own count again
    char mark[8];                // qnPAK_SUMS_MARK, without a terminator
};
static_assert(sizeof(qnPakSums) == 16);

struct qnPakChunk
{
    qnPakChunkHeader header;
    uint32_t offset;             // of its data within the pak's data block
    uint32_t storedSum;          // from the pak's sums, when it has them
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
// When the data folder cannot be written, or holds the file pInstalledMark (an installed game's,
// never written whoever runs it, root too): the platform's folder pName. True when in use.
bool qnFileManager_UsePlayerFolder(const char *pName, const char *pInstalledMark = nullptr);
bool qnFileManager_PushFilePath(const char *pFolder);               // false when 16 are pushed; null or empty: the data path itself
void qnFileManager_PopFilePath(void);
const char *qnFileManager_GetFilePath(void);                        // top folder, or null
// In the current folder; null on failure. A file opened with "wb" goes through the one writer
// (below): it takes the place of the old one only when it is closed, whole.
qnFileStream *qnFileManager_Open(const char *pFileName, const char *pMode);
qnFileStream *qnFileManager_OpenInDataPath(const char *pFileName, const char *pMode); // ignoring the folder stack
qnFileStream *qnFileManager_OpenShipped(const char *pFileName);    // for reading in the current folder, passing over the player's copy
qnFileStream *qnFileManager_OpenPlayerCopy(const char *pFileName); // for reading, the player's own copy in the current folder alone; null, without a word, when there is none
void qnFileManager_GiveUpWrite(qnFileStream *pFileStream);         // a stream opened with "wb": closing it leaves the old file as it was
bool qnFileManager_Exists(const char *pFileName);                   // a loose file of the current folder can be read (player's files or data); says nothing
bool qnFileManager_Rename(const char *pFromName, const char *pToName); // a written file in the current folder, over pToName (a damaged file kept aside)
bool qnFileManager_Delete(const char *pFileName);                    // a written file in the current folder; false if it could not
bool qnFileManager_ReplaceFile(const char *pFileName, const void *pData, uint32_t size); // written whole in the current folder through the one writer, or not at all
bool qnFileManager_OpenPakFile(const char *pName, bool bWrite);     // in the current folder; one at a time
bool qnFileManager_ClosePakFile(void);                              // false when none is open
bool qnFileManager_PakFileHasSums(void);                            // the open pak ends in sums, checked as its chunks are opened
uint32_t qnFileManager_GetNumberOfPakFileChunks(void);
const qnPakChunk *qnFileManager_GetPakFileChunk(uint32_t index);    // null past the end
qnFileStream *qnFileManager_OpenPakFileChunk(uint32_t index);       // that chunk itself, whatever its name; null (the fault noted) on failure

// The one writer: every file the game, the launcher and the tools write goes through it. A file
// is written whole, first beside its target under a name of its own, flushed to the disk, then
// renamed over it; a write that fails or is given up leaves the old file as it was, and nothing
// else remains. Only a regular file (or nothing) is replaced, the file a link names rather than
// the link; a character device or a FIFO is written in place, as a stream; anything else (a
// folder, a block device, a socket, a link to nothing) is refused. Every failure is noted as a
// fault that names the file and says why. Paths are in the host's own form.
struct qnFileWrite
{
    qnPlatformFileWrite platform;                      // platform.pFile takes the bytes
    char description[qnFILEMANAGER_DESCRIPTION_LENGTH]; // the file, quoted, as its faults name it
};
bool qnFileManager_BeginWrite(qnFileWrite *pWrite, const char *pHostPath);            // false: the fault noted
// The same for a file of a folder the caller names (a tool's --folder): no link below the folder
// is followed and nothing but a regular file is replaced (refused otherwise); missing folders are made.
bool qnFileManager_BeginWriteBelow(qnFileWrite *pWrite, const char *pFolder, const char *pName);
bool qnFileManager_CheckWriteBelow(const char *pFolder, const char *pName);           // what BeginWriteBelow would refuse, noted; nothing made
bool qnFileManager_EndWrite(qnFileWrite *pWrite, bool bKeep); // bKeep: put in place (false, the fault noted, if that failed); else given up
bool qnFileManager_WriteHostFile(const char *pHostPath, const void *pData, uint64_t size);     // all of it, at once
bool qnFileManager_WriteHostFileBelow(const char *pFolder, const char *pName, const void *pData, uint64_t size);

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
void qnFileManager_ReportFileTooLarge(const char *pDescription, const char *pWhat, uint64_t size); // the same for a file described by the caller
void qnFileManager_DescribeStream(const qnFileStream *pFileStream, char *pDescription); // "'path'" or "'chunk' in 'pak'", as faults name it; qnFILEMANAGER_DESCRIPTION_LENGTH bytes
bool qnFileManager_FitsInMemory(uint64_t size);                     // the pool holds a block of that size now
const char *qnFileManager_GetFaultFile(void);                       // the last fault's file, quoted; empty when none
const char *qnFileManager_GetFault(void);                           // what is wrong with it; empty when none
const char *qnFileManager_GetWriteFault(void);                      // of a write that failed: only why ("missing", ...)
bool qnFileManager_IsFaultReported(void);                           // the last fault has been printed
void qnFileManager_SetQuiet(bool bQuiet);                           // true: nothing is printed (until Init or false)
void qnFileManager_ClearFaults(void);                               // forgets the last fault and which were said
