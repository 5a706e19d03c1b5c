/*
 * Opens, reads, writes and replaces files for the rest of the engine, behind one stream record
 * whose function pointers lead either to the C library or to a pak chunk unpacked in memory. An
 * open request is joined to a root and the top folder of a stack, then tried among the player's
 * files, in the open pak and in the data path, in that order. Whole-file writes go through a
 * platform write that is put in place or dropped when it ends. Roots, folder stack, pak contents
 * and the latest fault share one static record, so a new fault replaces the one before. Zero that
 * record with Init before setting paths, and shut down while the memory manager still runs,
 * because chunks and pak data come from its pool.
 */
#include "qnengine/qnfilemanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncompression.h"
#include "qnengine/qnhash.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnstring.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Constants

#define qnPAK_FILE_HEADER_SIZE 4
// 256 bytes of name, then two 4-byte sizes: 256 + 4 + 4 = 264.
#define qnPAK_CHUNK_HEADER_SIZE 264
// Room for a path once the platform has put the base folder in front of it.
#define qnFILEMANAGER_HOST_PATH_LENGTH 1024
#define qnFILEMANAGER_FAULT_LENGTH 256
// Faults said lately, remembered so that none is said twice.
#define qnFILEMANAGER_SAID_FAULTS 64
// A compressed block restores to at most this many times its length (a 2-byte item copies 16 bytes).
#define qnPAK_MAX_EXPANSION 8
// GetWriteFault recognises and strips this exact prefix, so faults about writing must begin with
// it.
#define qnFILEMANAGER_CANNOT_WRITE "cannot be written: "
// Takes a string, an unsigned long long and an unsigned int, in that order; callers cast the size
// to match.
#define qnFILEMANAGER_TOO_LARGE "too large for the engine: %s needs %llu bytes, and its memory pool has at most %u free in one block"

// Records

struct qnFileFault
{
    char file[qnFILEMANAGER_DESCRIPTION_LENGTH];   // quoted, as messages show it; empty when none
    // Text without a closing full stop, which SayFault adds when it prints.
    char what[qnFILEMANAGER_FAULT_LENGTH];
    // Set once SayFault has dealt with the fault, even when it printed nothing because of a repeat
    // or quiet mode.
    int32_t bReported;
};

// Everything the functions here share. The chunk list and the pak data belong to the open pak and
// are freed together; the paths and the fault outlive it.
struct qnFileManager
{
    char dataPath[qnFILEMANAGER_PATH_LENGTH];
    char playerPath[qnFILEMANAGER_PATH_LENGTH];
    char filePathStack[qnFILEMANAGER_STACK_DEPTH][qnFILEMANAGER_PATH_LENGTH];
    // Number of folders pushed, so the top one is at this minus one, and 0 means no folder.
    int32_t filePathStackPtr;
    // Composed while a pak is being opened and kept after it closes, so that streams still open on
    // its chunks can be described.
    char pakFilePath[qnFILEMANAGER_PATH_LENGTH];
    // Chunks in the order of their headers in the file. Offsets, stored sums and chunk indices all
    // depend on that order.
    qnPakChunk *pFirstChunk;
    qnPakChunk *pLastChunk;
    int32_t bPakFileOpen;
    int32_t bPakFileWrite;
    int32_t bPakFileSums;        // the open pak ends in sums of its chunks
    // The compressed bytes of all chunks, back to back; null when the pak stores no data.
    uint8_t *pPakFileData;
    qnFileFault fault;
    uint32_t saidFaults[qnFILEMANAGER_SAID_FAULTS];  // hashes of faults printed, oldest overwritten first
    // Counts on past the table's size: its remainder picks the next slot to overwrite.
    uint32_t numberOfSaidFaults;
    int32_t bQuiet;                                  // nothing is printed
};

// Module globals

static qnFileManager g_fileManager;

// Internal functions

// Copies at most 255 characters; null or empty leaves the entry empty.
static void qnFileManager_CopyName(char *pTo, const char *pFrom)
{
    pTo[0] = 0;
    if (pFrom)
    {
        std::strncpy(pTo, pFrom, qnFILEMANAGER_PATH_LENGTH - 1);
        // strncpy writes no terminator when the source fills the whole length, so the last byte is
        // set by hand.
        pTo[qnFILEMANAGER_PATH_LENGTH - 1] = 0;
    }
}

// Adds the text or, when it would not fit with its terminator, returns false and leaves the path
// as it was. With room for 255 characters, 250 used and 5 more fit; 6 more are refused.
static bool qnFileManager_Append(char *pPath, const char *pText)
{
    size_t used = std::strlen(pPath);
    size_t length = std::strlen(pText);
    if (used + length > qnFILEMANAGER_PATH_LENGTH - 1)
        return false;
    std::memcpy(pPath + used, pText, length + 1);
    return true;
}

// Root (the data path or the player path), top folder, file name, joined by backslashes. Only
// the top entry of the stack takes part. A path that would not fit is refused rather than cut, so
// that it can never name another file; the buffer then holds as much as fitted, for the message.
static bool qnFileManager_ComposePath(char *pPath, const char *pFileName, const char *pRoot, bool bFolder)
{
    // Emptied first because Append looks for the end of the text already there.
    pPath[0] = 0;
    bool bFits = true;
    if (pRoot && pRoot[0])
        bFits = qnFileManager_Append(pPath, pRoot) && qnFileManager_Append(pPath, "\\");
    // With root "data", top folder "maps" and name "a.bin" the result is "data\maps\a.bin"; with a
    // null root it is "maps\a.bin", the form in which chunks are looked up. An empty top entry
    // adds no backslash.
    if (bFits && bFolder && g_fileManager.filePathStackPtr > 0)
    {
        const char *pTop = g_fileManager.filePathStack[g_fileManager.filePathStackPtr - 1];
        if (pTop[0])
            bFits = qnFileManager_Append(pPath, pTop) && qnFileManager_Append(pPath, "\\");
    }
    return bFits && qnFileManager_Append(pPath, pFileName);
}

// A path below the player path lies in a folder of the host's: messages name it in the host's
// one form, not as the host's folder joined to the engine's names with backslashes.
static void qnFileManager_ShowPath(char *pShown, size_t size, const char *pPath)
{
    const size_t rootLength = std::strlen(g_fileManager.playerPath);
    char host[qnFILEMANAGER_HOST_PATH_LENGTH];
    // An empty player path has to be ruled out first, since a comparison of zero characters
    // matches every path. If the host form cannot be made, the path is shown as it came.
    const bool bPlayer = rootLength && std::strncmp(pPath, g_fileManager.playerPath, rootLength) == 0 &&
                         qnPlatform_ResolvePath(pPath, true, host, sizeof(host));
    std::snprintf(pShown, size, "%s", bPlayer ? host : pPath);
}

// Leaves an empty list that chunks can be appended to again. It also serves after a failed read,
// when part of the headers have been linked.
static void qnFileManager_FreeChunks(void)
{
    qnPakChunk *pChunk = g_fileManager.pFirstChunk;
    while (pChunk)
    {
        // Read before the chunk is freed, as its link goes with it.
        qnPakChunk *pNext = pChunk->pNext;
        qnFREE(pChunk);
        pChunk = pNext;
    }
    g_fileManager.pFirstChunk = nullptr;
    g_fileManager.pLastChunk = nullptr;
}

// Does nothing when no data was loaded, as after a pak that failed early or stores no bytes.
static void qnFileManager_FreePakData(void)
{
    if (g_fileManager.pPakFileData)
        qnFREE(g_fileManager.pPakFileData);
    g_fileManager.pPakFileData = nullptr;
}

// Reads a little-endian value byte by byte, whatever the host's byte order or the pointer's
// alignment: 08 01 00 00 gives 264. Widening before the shifts keeps the top byte out of a signed
// int's sign bit.
static uint32_t qnFileManager_ReadU32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

// Walks the list and returns the first chunk whose name compares equal without regard to case, so
// of two such names the earlier one in the pak wins.
static const qnPakChunk *qnFileManager_FindChunk(const char *pName)
{
    for (const qnPakChunk *pChunk = g_fileManager.pFirstChunk; pChunk; pChunk = pChunk->pNext)
    {
        if (qnString_CompareNoCase(pChunk->header.fileName, pName) == 0)
            return pChunk;
    }
    return nullptr;
}

// Internal functions: faults

static void qnFileManager_Describe(const qnFileStream *pFileStream, char *pDescription)
{
    // The buffer must hold qnFILEMANAGER_DESCRIPTION_LENGTH bytes. A stream gets its path before
    // it is opened, so a failure to open can already be described by name.
    if (!pFileStream || !pFileStream->path[0])
        std::snprintf(pDescription, qnFILEMANAGER_DESCRIPTION_LENGTH, "(a stream without a name)");
    else if (pFileStream->bInPak)
        std::snprintf(pDescription, qnFILEMANAGER_DESCRIPTION_LENGTH, "'%s' in '%s'", pFileStream->path,
                      g_fileManager.pakFilePath);
    else
        std::snprintf(pDescription, qnFILEMANAGER_DESCRIPTION_LENGTH, "'%s'", pFileStream->path);
}

// Names in a fault come from files: it is kept as it can be shown, so that none drives the terminal.
static void qnFileManager_KeepFault(const char *pDescription, const char *pFormat, va_list arguments)
{
    qnFileFault *pFault = &g_fileManager.fault;
    // Formatted into a local buffer first, so that an argument may point at the text of the fault
    // being replaced.
    char what[qnFILEMANAGER_FAULT_LENGTH];
    std::vsnprintf(what, sizeof(what), pFormat, arguments);
    qnString_CopyPrintable(pFault->file, sizeof(pFault->file), pDescription);
    qnString_CopyPrintable(pFault->what, sizeof(pFault->what), what);
    // A new fault starts unsaid, which is how OpenStream knows that it still has to print it.
    pFault->bReported = 0;
}

// Notes a fault without saying it.
__attribute__((format(printf, 2, 3))) static void qnFileManager_NoteFault(const char *pDescription, const char *pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    qnFileManager_KeepFault(pDescription, pFormat, arguments);
    va_end(arguments);
}

// Takes a va_list because a variadic function cannot pass its own arguments on to another one.
// NoteStreamFault and ReportFault both come through here and differ in whether the fault is then
// printed.
static void qnFileManager_KeepStreamFault(const qnFileStream *pFileStream, const char *pFormat, va_list arguments)
{
    char description[qnFILEMANAGER_DESCRIPTION_LENGTH];
    qnFileManager_Describe(pFileStream, description);
    qnFileManager_KeepFault(description, pFormat, arguments);
}

// For faults met while a stream is being opened: OpenStream decides at its end whether the kept
// fault needs a line of its own.
__attribute__((format(printf, 2, 3))) static void qnFileManager_NoteStreamFault(const qnFileStream *pFileStream,
                                                                              const char *pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    qnFileManager_KeepStreamFault(pFileStream, pFormat, arguments);
    va_end(arguments);
}

// Prints the kept fault unless it was said lately.
static void qnFileManager_SayFault(void)
{
    qnFileFault *pFault = &g_fileManager.fault;
    // Set before the search for repeats, so that a repeated or silenced fault counts as dealt with
    // too.
    pFault->bReported = 1;
    // The file's text feeds the hash of the fault's text, so the same fault in two files is said
    // for both.
    uint32_t hash = qnHash_Text(qnHash_Text(qnHASH_START, pFault->file), pFault->what);
    // The number of slots in use: after 5 faults the first 5 are searched, after 200 all 64.
    uint32_t said = g_fileManager.numberOfSaidFaults < qnFILEMANAGER_SAID_FAULTS ? g_fileManager.numberOfSaidFaults
                                                                                 : qnFILEMANAGER_SAID_FAULTS;
    for (uint32_t i = 0; i < said; ++i)
    {
        if (g_fileManager.saidFaults[i] == hash)
            return;
    }
    // Once 64 faults have been said, the next goes to slot 64 % 64 = 0, over the oldest. The hash
    // is kept in quiet mode as well, so a fault silenced now is not printed soon after quiet mode
    // ends.
    g_fileManager.saidFaults[g_fileManager.numberOfSaidFaults++ % qnFILEMANAGER_SAID_FAULTS] = hash;
    if (!g_fileManager.bQuiet)
        std::printf("\nFile %s: %s.\n", pFault->file, pFault->what);
}

// Loose-file streams: the standard library's buffered I/O.

static int qnFileManager_LooseRead(void *pBuffer, int elementSize, int count, qnFileStream *pFileStream)
{
    qnASSERT(pBuffer && pFileStream);
    // A request for nothing is answered with 0 before the casts to size_t, which would turn a
    // negative count into a huge one.
    if (elementSize <= 0 || count <= 0)
        return 0;
    return (int)std::fread(pBuffer, (size_t)elementSize, (size_t)count, (FILE *)pFileStream->handle);
}

static int qnFileManager_LooseWrite(const void *pBuffer, int elementSize, int count, qnFileStream *pFileStream)
{
    qnASSERT(pBuffer && pFileStream);
    if (elementSize <= 0 || count <= 0)
        return 0;
    const int written = (int)std::fwrite(pBuffer, (size_t)elementSize, (size_t)count, (FILE *)pFileStream->handle);
    // A file missing a part is never put in place; why is said once, naming the file.
    if (written != count && !pFileStream->bWriteFailed)
    {
        // Set before the report: later failed writes on this stream stay silent, and LooseClose
        // sees from it that the file must be dropped.
        pFileStream->bWriteFailed = 1;
        qnFileManager_ReportFault(pFileStream, qnFILEMANAGER_CANNOT_WRITE "%s", std::strerror(errno));
    }
    return written;
}

static int qnFileManager_LooseSeek(qnFileStream *pFileStream, int offset, int origin)
{
    qnASSERT(pFileStream);
    // The stream's origins 0, 1 and 2 (start, current, end) are mapped by table, so they need not
    // equal the library's constants.
    static constexpr int s_origins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2)
        return -1;
    return std::fseek((FILE *)pFileStream->handle, offset, s_origins[origin]);
}

static int qnFileManager_LooseTell(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    long position = std::ftell((FILE *)pFileStream->handle);
    // A position that an int cannot hold is reported as -1, the value ftell itself returns on
    // failure.
    return position > INT32_MAX ? -1 : (int)position;
}

// Ends the stream and frees its record, whatever the result. For a whole-file write this is the
// moment when the new file is put in place or dropped, so the caller must look at the result: 0
// means closed and, for such a write, kept.
static int qnFileManager_LooseClose(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    int result;
    if (qnFileWrite *pWrite = pFileStream->pWrite)
    {
        // A whole file that could not be put in place (a full disk shows here at the latest) is
        // said, naming it: its writer's caller knows only that it failed.
        const bool bKeep = !pFileStream->bWriteFailed;
        // EndWrite comes first in the expression so that it also runs for a write being dropped.
        // The second test then makes a dropped write count as a failure even if ending it went
        // well.
        const bool bKept = qnFileManager_EndWrite(pWrite, bKeep) && bKeep;
        // A write given up earlier is not reported here, since EndWrite notes no new fault for it
        // and the one kept may be about something else.
        if (bKeep && !bKept)
            qnFileManager_SayFault();
        result = bKept ? 0 : -1;
        qnFREE(pWrite);
    }
    else
    {
        // Streams that write without a write record are those whose mode does not start with "w",
        // such as "a" or "r+"; they change the file itself and have nothing to put in place.
        result = pFileStream->bWriting ? (qnPlatform_CloseWrittenFile((FILE *)pFileStream->handle) ? 0 : -1)
                                       : std::fclose((FILE *)pFileStream->handle);
    }
    qnFREE(pFileStream);
    return result;
}

// Memory streams over a decompressed pak chunk; 0 <= position <= size always holds.

static int qnFileManager_MemoryRead(void *pBuffer, int elementSize, int count, qnFileStream *pFileStream)
{
    qnASSERT(pBuffer && pFileStream);
    if (elementSize <= 0 || count <= 0)
        return 0;
    // Multiplied in 64 bits, as the product of two ints can exceed 32.
    int64_t wanted = (int64_t)elementSize * count;
    int64_t left = (int64_t)pFileStream->size - pFileStream->position;
    // Takes the smaller of the request and the rest of the chunk, so the copy stops at the end.
    // The result counts bytes: 3 elements of 4 bytes with 10 bytes left copy 10 and return 10.
    int32_t length = (int32_t)(wanted < left ? wanted : left);
    std::memcpy(pBuffer, (const uint8_t *)pFileStream->handle + pFileStream->position, (size_t)length);
    pFileStream->position += length;
    return length;
}

static int qnFileManager_MemorySeek(qnFileStream *pFileStream, int offset, int origin)
{
    qnASSERT(pFileStream);
    int64_t target;
    switch (origin)
    {
    case 0: target = offset; break;
    case 1: target = (int64_t)pFileStream->position + offset; break;
    // Origin 2 counts backwards from the end: with a size of 100, offset 10 leads to position 90,
    // and a negative offset is refused.
    case 2: target = (int64_t)pFileStream->size - offset; break;
    default: return -1;
    }
    // The position changes after this check has passed, so a refused seek leaves it where it was.
    // The end itself is allowed; a read there returns 0.
    if (target < 0 || target > pFileStream->size)
        return -1;
    pFileStream->position = (int32_t)target;
    return 0;
}

static int qnFileManager_MemoryTell(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    return pFileStream->position;
}

static int qnFileManager_MemoryClose(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    // The stream owns its unpacked copy of the chunk, so both blocks go back to the pool here and
    // the caller's pointer is dead afterwards.
    qnFREE(pFileStream->handle);
    qnFREE(pFileStream);
    return 0;
}

// "r+" counts as writing because of its plus sign; "r" and "rb" do not. The answer decides whether
// the player's folders are created and whether a search may fall back to the data path.
static bool qnFileManager_IsWriteMode(const char *pMode)
{
    return std::strpbrk(pMode, "wa+") != nullptr;
}

// A whole file written ("w" modes) goes through the one writer; the rest opens as it is.
static FILE *qnFileManager_OpenLooseFile(qnFileStream *pStream, const char *pPath, const char *pMode,
                                         const char **ppError)
{
    *ppError = nullptr;
    // Modes that read, append or update need the file itself, so they skip the write record made
    // below.
    if (pMode[0] != 'w')
        return qnPlatform_OpenFile(pPath, pMode);
    char hostPath[qnFILEMANAGER_HOST_PATH_LENGTH];
    qnFileWrite *pWrite = nullptr;
    if (!qnPlatform_ResolvePath(pPath, true, hostPath, sizeof(hostPath)))
        *ppError = "the path is too long";
    else if (!(pWrite = (qnFileWrite *)qnMALLOC(sizeof(qnFileWrite))))
        *ppError = "no memory for the write";
    // Reached with no record either because the path did not resolve or because the pool was out
    // of memory; the error text tells which.
    if (!pWrite)
        return nullptr;
    if (!qnPlatform_BeginFileWrite(&pWrite->platform, hostPath))
    {
        // The error text stays null here, which sends OpenLoose to the platform for the reason.
        qnFREE(pWrite);
        return nullptr;
    }
    // Copied into the write because EndWrite gets the write and not the stream, and must still
    // name the file in a fault.
    qnFileManager_Describe(pStream, pWrite->description);
    // From here the stream owns the record, and LooseClose ends and frees it.
    pStream->pWrite = pWrite;
    return pWrite->platform.pFile;
}

// Fills in a stream made by the caller and hands it the file. On failure the reason is noted but
// not printed, and the caller still owns the stream's memory.
static bool qnFileManager_OpenLoose(qnFileStream *pStream, const char *pPath, const char *pMode)
{
    const char *pError;
    FILE *pFile = qnFileManager_OpenLooseFile(pStream, pPath, pMode, &pError);
    if (!pFile)
    {
        qnFileManager_NoteStreamFault(pStream, "%s", pError ? pError : qnPlatform_GetFileError());
        return false;
    }
    // Tells LooseClose how to close a stream that has no write record.
    pStream->bWriting = qnFileManager_IsWriteMode(pMode);
    pStream->handle = pFile;
    pStream->Read = qnFileManager_LooseRead;
    pStream->Write = qnFileManager_LooseWrite;
    pStream->Seek = qnFileManager_LooseSeek;
    pStream->Tell = qnFileManager_LooseTell;
    pStream->Close = qnFileManager_LooseClose;
    return true;
}

// The chunk is decompressed whole; a block whose bytes do not match the pak's sum of them, or that
// does not restore exactly its recorded size, is refused.
static bool qnFileManager_OpenChunk(qnFileStream *pStream, const qnPakChunk *pChunk)
{
    uint32_t size = pChunk->header.uncompressedSize;
    // Set with the name ahead of the checks, so that each fault noted below names both the chunk
    // and its pak.
    pStream->bInPak = 1;
    std::snprintf(pStream->path, sizeof(pStream->path), "%s", pChunk->header.fileName);
    // A pak with sums: bytes that do not add up to theirs are not read at all.
    if (g_fileManager.bPakFileSums &&
        qnHash_Bytes(qnHASH_START, g_fileManager.pPakFileData + pChunk->offset, pChunk->header.compressedSize) !=
            pChunk->storedSum)
    {
        qnFileManager_NoteStreamFault(pStream, "the chunk is damaged: its stored bytes do not match the pak's sum of them");
        return false;
    }
    // A size its stored block could never restore to is a lie: nothing is allocated for it.
    if ((uint64_t)size > (uint64_t)pChunk->header.compressedSize * qnPAK_MAX_EXPANSION || size > INT32_MAX)
    {
        // With 100 stored bytes a recorded size of 800 passes and 801 is refused. The limit of
        // INT32_MAX is there because a stream keeps its size and position in signed 32 bits.
        qnFileManager_NoteStreamFault(pStream, "the chunk claims %u bytes, more than its %u stored bytes can restore to",
                                      size, pChunk->header.compressedSize);
        return false;
    }
    // An empty file still gets a block of its own, so that it opens like an empty loose file.
    if (!qnFileManager_FitsInMemory(size ? size : 1))
    {
        qnFileManager_NoteStreamFault(pStream, qnFILEMANAGER_TOO_LARGE, "the chunk", (unsigned long long)size,
                                      qnMemoryManager_GetLargestFreeBlock());
        return false;
    }
    // An empty chunk gets a block of 1 byte while its size stays 0, so MemoryClose has a handle to
    // free.
    uint8_t *pData = (uint8_t *)qnMALLOC(size ? size : 1);
    if (!pData)
        return false;
    int32_t length = qnCompression_Decompress(g_fileManager.pPakFileData + pChunk->offset,
                                              pChunk->header.compressedSize, pData, size);
    // The cast keeps its value because sizes above INT32_MAX were refused earlier.
    if (length != (int32_t)size)
    {
        qnFREE(pData);
        qnFileManager_NoteStreamFault(pStream, "the chunk's data is damaged: it does not restore to its %u bytes", size);
        return false;
    }
    pStream->handle = pData;
    pStream->position = 0;
    pStream->size = (int32_t)size;
    pStream->Read = qnFileManager_MemoryRead;
    // A chunk cannot be written: code that may be handed any stream has to test this pointer
    // before calling it, as ReplaceFile does.
    pStream->Write = nullptr;
    pStream->Seek = qnFileManager_MemorySeek;
    pStream->Tell = qnFileManager_MemoryTell;
    pStream->Close = qnFileManager_MemoryClose;
    return true;
}

// The player path starts empty: a file written there gets its folders first.
static bool qnFileManager_OpenPlayerFile(qnFileStream *pStream, const char *pPath, const char *pMode)
{
    if (qnFileManager_IsWriteMode(pMode))
    {
        char folder[qnFILEMANAGER_PATH_LENGTH];
        // The path comes from ComposePath, so it fits a buffer of the same length.
        std::strcpy(folder, pPath);
        char *pEnd = std::strrchr(folder, '\\');
        char *pSlash = std::strrchr(folder, '/');
        // Both kinds of separator are searched for, because the player path may use slashes while
        // the joined parts use backslashes; the later of the two ends the folder.
        pEnd = pSlash > pEnd ? pSlash : pEnd;
        if (pEnd)
            *pEnd = 0;
        if (pEnd && !qnPlatform_CreateFolders(folder))
            return false;
    }
    return qnFileManager_OpenLoose(pStream, pPath, pMode);
}

// Where a file read may be found: the player's files, the pak and the data path, or either side.
enum qnFileManagerLayers
{
    qnFileManagerLayers_All,
    qnFileManagerLayers_Shipped,
    qnFileManagerLayers_Player,
};

// The common route of the open functions that take a file name. It returns a stream that the
// caller must close through its Close pointer, or null after printing what failed. bFolder chooses
// whether the top folder of the stack takes part, and layers which of the places are searched.
static qnFileStream *qnFileManager_OpenStream(const char *pFileName, const char *pMode, bool bFolder,
                                              qnFileManagerLayers layers = qnFileManagerLayers_All)
{
    qnASSERT(pFileName && pMode);
    char path[qnFILEMANAGER_PATH_LENGTH];
    path[0] = 0;
    bool bOpened = false;

    qnFileStream *pStream = (qnFileStream *)qnMALLOC(sizeof(qnFileStream));
    if (pStream)
    {
        // Null pointers and cleared flags are relied on later: Close looks at pWrite, and Describe
        // at bInPak and the path.
        std::memset(pStream, 0, sizeof(*pStream));
        // The player's files first: what is written goes only there, what is read is
        // looked for there before the pak and the data path.
        bool bPlayerPath = g_fileManager.playerPath[0] != 0 && layers != qnFileManagerLayers_Shipped;
        bool bFits = true;
        if (bPlayerPath)
        {
            bFits = qnFileManager_ComposePath(path, pFileName, g_fileManager.playerPath, bFolder);
            if (bFits)
            {
                qnFileManager_ShowPath(pStream->path, sizeof(pStream->path), path);
                bOpened = qnFileManager_OpenPlayerFile(pStream, path, pMode);
            }
        }
        // The search goes on after the player's files unless the path was too long, the caller
        // wants those files alone, or this is a write: with a player path set, a failed write must
        // not land in the data path instead.
        if (bFits && !bOpened && layers != qnFileManagerLayers_Player && !(bPlayerPath && qnFileManager_IsWriteMode(pMode)))
        {
            const qnPakChunk *pChunk = nullptr;
            // Chunk names carry no root, so the name is composed without one. A name too long for
            // this simply finds no chunk, and the data path is tried.
            if (g_fileManager.bPakFileOpen && qnFileManager_ComposePath(path, pFileName, nullptr, bFolder))
                pChunk = qnFileManager_FindChunk(path);
            // A chunk that is found settles the matter: if it is damaged, the open fails and a
            // loose file of the same name is not used in its place.
            if (pChunk)
                bOpened = qnFileManager_OpenChunk(pStream, pChunk);
            else if ((bFits = qnFileManager_ComposePath(path, pFileName, g_fileManager.dataPath, bFolder)))
            {
                // Replaces the name left by a failed try among the player's files, so that
                // messages speak of the file tried last.
                std::snprintf(pStream->path, sizeof(pStream->path), "%s", path);
                bOpened = qnFileManager_OpenLoose(pStream, path, pMode);
            }
        }
        if (!bFits)
            qnFileManager_NoteFault("(a path cut short)", "the path '%s' is longer than %d characters", path,
                                    qnFILEMANAGER_PATH_LENGTH - 1);
    }

    if (bOpened)
        return pStream;
    // A failed open leaves nothing else to free: OpenLoose and OpenChunk give back what they took
    // before they return false.
    if (pStream)
        qnFREE(pStream);
    if (!g_fileManager.bQuiet)
    {
        char shown[qnFILEMANAGER_HOST_PATH_LENGTH];
        qnFileManager_ShowPath(shown, sizeof(shown), path);
        std::printf("\nFailed to open file '%s'.\n", shown);
    }
    // That message says "missing"; anything else is said in a line of its own.
    if (!g_fileManager.fault.bReported && std::strcmp(g_fileManager.fault.what, "missing") != 0)
        qnFileManager_SayFault();
    return nullptr;
}

// The last 16 bytes of a pak whose chunks' data does not run to its end: its sums' record, when
// they hold the mark (false, with the fault noted, when they cannot be read).
static bool qnFileManager_ReadPakSums(FILE *pFile, long fileLength, qnPakSums *pSums, bool *pbMarked)
{
    uint8_t footer[sizeof(qnPakSums)];
    *pbMarked = false;
    // A file too short to hold the record has no sums. That is not a read error, so the result is
    // true with the mark reported absent.
    if ((uint64_t)fileLength < sizeof(footer))
        return true;
    if (std::fseek(pFile, fileLength - (long)sizeof(footer), SEEK_SET) != 0 || std::fread(footer, sizeof(footer), 1, pFile) != 1)
        return false;
    // The fields are picked out of the bytes one by one, so the host's byte order does not matter.
    pSums->directorySum = qnFileManager_ReadU32(footer);
    pSums->numberOfChunks = qnFileManager_ReadU32(footer + 4);
    std::memcpy(pSums->mark, footer + 8, sizeof(pSums->mark));
    *pbMarked = std::memcmp(pSums->mark, qnPAK_SUMS_MARK, sizeof(pSums->mark)) == 0;
    return true;
}

// Reads the chunk headers, the data block and the sums (when it has them) from an open pak file.
// Every count and size is checked against the file's length (and the engine's limits) before it is
// used, and the headers against their sum; what is wrong is noted against the pak file. The form
// follows from the sizes: a pak whose chunks' data runs to its end has no sums (whatever its last
// bytes hold), one with sums has exactly their room left after the data, and the mark at its end.
static bool qnFileManager_ReadPak(FILE *pFile, const char *pDescription)
{
    // The length is taken first by seeking to the end, since the checks below measure the headers
    // and the data against it.
    if (std::fseek(pFile, 0, SEEK_END) != 0)
        return false;
    long fileLength = std::ftell(pFile);
    if (fileLength < 0 || std::fseek(pFile, 0, SEEK_SET) != 0)
        return false;
    if (fileLength < qnPAK_FILE_HEADER_SIZE)
    {
        qnFileManager_NoteFault(pDescription, "too short for a pak file (%ld bytes)", fileLength);
        return false;
    }

    uint8_t header[qnPAK_CHUNK_HEADER_SIZE];
    if (std::fread(header, qnPAK_FILE_HEADER_SIZE, 1, pFile) != 1)
        return false;
    // The directory sum runs over the 4-byte count, then each chunk header, then each stored sum,
    // in file order. Changing that order or leaving a part out would make paks with sums fail the
    // comparison at the end.
    uint32_t directorySum = qnHash_Bytes(qnHASH_START, header, qnPAK_FILE_HEADER_SIZE);
    uint32_t numberOfChunks = qnFileManager_ReadU32(header);
    // 3 chunks give 4 + 3 * 264 = 796. The product is made in 64 bits, since a large count from
    // the file could wrap in 32 and pass the check.
    uint64_t headersEnd = qnPAK_FILE_HEADER_SIZE + (uint64_t)numberOfChunks * qnPAK_CHUNK_HEADER_SIZE;
    if (headersEnd > (uint64_t)fileLength)
    {
        qnFileManager_NoteFault(pDescription, "its %u chunk headers do not fit in its %ld bytes", numberOfChunks,
                                fileLength);
        return false;
    }
    if (numberOfChunks > qnFILEMANAGER_MAX_PAK_CHUNKS)
    {
        qnFileManager_NoteFault(pDescription, "it holds %u chunks, and the engine holds at most %d", numberOfChunks,
                                qnFILEMANAGER_MAX_PAK_CHUNKS);
        return false;
    }

    uint64_t dataSize = 0;
    for (uint32_t i = 0; i < numberOfChunks; ++i)
    {
        if (std::fread(header, qnPAK_CHUNK_HEADER_SIZE, 1, pFile) != 1)
            return false;
        directorySum = qnHash_Bytes(directorySum, header, qnPAK_CHUNK_HEADER_SIZE);
        // The name must end within its field.
        if (!std::memchr(header, 0, sizeof(qnPakChunkHeader::fileName)))
        {
            qnFileManager_NoteFault(pDescription, "the name of chunk %u has no end", i);
            return false;
        }
        // The chunk joins the list in the same round, so when a later check fails OpenPakFile
        // frees it along with the others.
        qnPakChunk *pChunk = (qnPakChunk *)qnMALLOC(sizeof(qnPakChunk));
        if (!pChunk)
            return false;
        std::memset(pChunk, 0, sizeof(*pChunk));
        std::memcpy(pChunk->header.fileName, header, sizeof(pChunk->header.fileName));
        // The sizes follow the 256-byte name: the unpacked size at 256, the stored size at 260.
        pChunk->header.uncompressedSize = qnFileManager_ReadU32(header + 256);
        pChunk->header.compressedSize = qnFileManager_ReadU32(header + 260);
        // Counted from the start of the data block, not of the file: stored sizes of 100, 50 and
        // 30 give offsets 0, 100 and 150.
        pChunk->offset = (uint32_t)dataSize;
        dataSize += pChunk->header.compressedSize;

        pChunk->pPrev = g_fileManager.pLastChunk;
        if (g_fileManager.pLastChunk)
            g_fileManager.pLastChunk->pNext = pChunk;
        else
            g_fileManager.pFirstChunk = pChunk;
        g_fileManager.pLastChunk = pChunk;
        // Checked after each chunk rather than once at the end, so the fault names the first chunk
        // that does not fit.
        if (headersEnd + dataSize > (uint64_t)fileLength)
        {
            qnFileManager_NoteFault(pDescription, "the data of chunk %u '%s' runs past the end of the file", i,
                                    pChunk->header.fileName);
            return false;
        }
    }

    // The stored data runs exactly to the end of the file, or to the room of the sums.
    const uint64_t dataEnd = headersEnd + dataSize;
    // One 4-byte sum for each chunk plus the closing record: with 3 chunks and a 16-byte record, 3
    // * 4 + 16 = 28 bytes.
    const uint64_t sumsSize = (uint64_t)numberOfChunks * sizeof(uint32_t) + sizeof(qnPakSums);
    qnPakSums sums;
    bool bSums = false;
    if (dataEnd != (uint64_t)fileLength)
    {
        if (!qnFileManager_ReadPakSums(pFile, fileLength, &sums, &bSums))
            return false;
        // Without the mark the bytes after the data belong to nothing known, so the pak is refused
        // instead of being read as one without sums.
        if (!bSums)
        {
            qnFileManager_NoteFault(pDescription, "%llu bytes follow the data of the last chunk",
                                    (unsigned long long)((uint64_t)fileLength - dataEnd));
            return false;
        }
        if (sums.numberOfChunks != numberOfChunks)
        {
            qnFileManager_NoteFault(pDescription, "its sums are for %u chunks, and it holds %u", sums.numberOfChunks,
                                    numberOfChunks);
            return false;
        }
        if (dataEnd + sumsSize != (uint64_t)fileLength)
        {
            // With the data ending at 1000, sums of 28 bytes require a length of 1028. A length of
            // 1020 means that data and sums overlap, and 1040 leaves 12 bytes between them.
            if (dataEnd + sumsSize > (uint64_t)fileLength)
                qnFileManager_NoteFault(pDescription, "the data of its chunks runs into its sums");
            else
                qnFileManager_NoteFault(pDescription, "%llu bytes follow the data of the last chunk, before its sums",
                                        (unsigned long long)((uint64_t)fileLength - sumsSize - dataEnd));
            return false;
        }
        // Reading the closing record moved the file position to the end, so it goes back to where
        // the data starts. A pak without sums is still there after its last header.
        if (std::fseek(pFile, (long)headersEnd, SEEK_SET) != 0)
            return false;
    }
    if (dataSize)
    {
        // Passing this check also means that the size fits the 32-bit argument of the allocation
        // below.
        if (!qnFileManager_FitsInMemory(dataSize))
        {
            qnFileManager_NoteFault(pDescription, qnFILEMANAGER_TOO_LARGE, "its chunks' data",
                                    (unsigned long long)dataSize, qnMemoryManager_GetLargestFreeBlock());
            return false;
        }
        g_fileManager.pPakFileData = (uint8_t *)qnMALLOC((uint32_t)dataSize);
        if (!g_fileManager.pPakFileData)
            return false;
        // Read as one element, so a short read gives 0 and counts as a failure.
        if (std::fread(g_fileManager.pPakFileData, (size_t)dataSize, 1, pFile) != 1)
        {
            qnFileManager_NoteFault(pDescription, "it cannot be read");
            return false;
        }
    }
    if (bSums)
    {
        for (qnPakChunk *pChunk = g_fileManager.pFirstChunk; pChunk; pChunk = pChunk->pNext)
        {
            // The sums follow the data directly, so reading simply goes on. The header buffer is
            // reused for its first 4 bytes.
            if (std::fread(header, sizeof(uint32_t), 1, pFile) != 1)
                return false;
            directorySum = qnHash_Bytes(directorySum, header, sizeof(uint32_t));
            pChunk->storedSum = qnFileManager_ReadU32(header);
        }
        // This covers the headers and the stored sums, not the data. Each chunk's data is compared
        // with its own sum when OpenChunk opens it.
        if (directorySum != sums.directorySum)
        {
            qnFileManager_NoteFault(pDescription, "its chunk directory is damaged: it does not match the sum the pak ends in");
            return false;
        }
    }
    g_fileManager.bPakFileSums = bSums;
    return true;
}

// Operations

bool qnFileManager_Init(void)
{
    // Clears the paths, the folder stack and quiet mode too, so anything set before this call is
    // lost.
    std::memset(&g_fileManager, 0, sizeof(g_fileManager));
    return true;
}

// Silences printing alone: faults are still kept and can be asked for.
void qnFileManager_SetQuiet(bool bQuiet)
{
    g_fileManager.bQuiet = bQuiet;
}

// Does nothing when no pak is open, so it may run twice or without a start. The engine's reverse
// order calls it before the memory manager stops, while the blocks can still be freed.
void qnFileManager_Shutdown(void)
{
    if (g_fileManager.bPakFileOpen)
        qnFileManager_ClosePakFile();
}

// Null or empty text leaves no root, and composed paths then start with the folder or the file
// name.
void qnFileManager_SetDataPath(const char *pPath)
{
    qnFileManager_CopyName(g_fileManager.dataPath, pPath);
}

const char *qnFileManager_GetDataPath(void)
{
    return g_fileManager.dataPath;
}

// An empty player path turns the player's layer off: reads begin at the pak, and writes go to the
// data path.
void qnFileManager_SetPlayerPath(const char *pPath)
{
    qnFileManager_CopyName(g_fileManager.playerPath, pPath);
}

const char *qnFileManager_GetPlayerPath(void)
{
    return g_fileManager.playerPath;
}

// The root that Rename and Delete work in. It is the one OpenStream writes to, so they act on the
// files the game has written.
const char *qnFileManager_GetWritePath(void)
{
    return g_fileManager.playerPath[0] ? g_fileManager.playerPath : g_fileManager.dataPath;
}

// Chooses where the player's files live and returns true when that is a folder of the user's own.
// False leaves the player path empty, and the player's files stay in the data path.
bool qnFileManager_UsePlayerFolder(const char *pName, const char *pInstalledMark)
{
    g_fileManager.playerPath[0] = 0;
    char mark[qnFILEMANAGER_PATH_LENGTH];
    bool bInstalled = false;
    // The mark is looked for directly in the data path, without the folder stack. Finding it calls
    // for the user's folder even when the data path can be written.
    if (pInstalledMark && qnFileManager_ComposePath(mark, pInstalledMark, g_fileManager.dataPath, false))
    {
        if (FILE *pMark = qnPlatform_OpenFile(mark, "rb"))
        {
            bInstalled = true;
            std::fclose(pMark);
        }
    }
    if (!bInstalled && qnPlatform_IsFolderWritable(g_fileManager.dataPath))
        return false;
    // A folder whose name would not fit leaves the player's files in the data path.
    char folder[qnFILEMANAGER_PATH_LENGTH];
    if (!qnPlatform_GetUserDataFolder(pName, folder, sizeof(folder)))
        return false;
    size_t length = std::strlen(folder);
    // Trailing separators go because ComposePath adds its own: "/home/u/game/" becomes
    // "/home/u/game". The first character is kept, so a lone "/" stays.
    while (length > 1 && (folder[length - 1] == '/' || folder[length - 1] == '\\'))
        folder[--length] = 0;
    std::memcpy(g_fileManager.playerPath, folder, length + 1);
    return true;
}

// Returns false when the stack is full, and nothing is pushed then, so the matching pop must be
// left out. Null pushes an empty entry, which makes names resolve directly below the root until it
// is popped.
bool qnFileManager_PushFilePath(const char *pFolder)
{
    if (g_fileManager.filePathStackPtr >= qnFILEMANAGER_STACK_DEPTH)
        return false;
    qnFileManager_CopyName(g_fileManager.filePathStack[g_fileManager.filePathStackPtr], pFolder);
    g_fileManager.filePathStackPtr++;
    return true;
}

void qnFileManager_PopFilePath(void)
{
    qnASSERT(g_fileManager.filePathStackPtr);
    g_fileManager.filePathStackPtr--;
}

// Null means that the stack is empty, while an empty string is an entry pushed without a folder.
// The pointer leads into the stack, so a push after a pop can change its text.
const char *qnFileManager_GetFilePath(void)
{
    if (g_fileManager.filePathStackPtr == 0)
        return nullptr;
    return g_fileManager.filePathStack[g_fileManager.filePathStackPtr - 1];
}

qnFileStream *qnFileManager_Open(const char *pFileName, const char *pMode)
{
    return qnFileManager_OpenStream(pFileName, pMode, true);
}

// Ignores the folder stack and nothing else: the player's files and the pak are still searched
// before the data path.
qnFileStream *qnFileManager_OpenInDataPath(const char *pFileName, const char *pMode)
{
    return qnFileManager_OpenStream(pFileName, pMode, false);
}

// Skips the player's files, so a copy the player has cannot hide the one in the pak or the data
// path.
qnFileStream *qnFileManager_OpenShipped(const char *pFileName)
{
    return qnFileManager_OpenStream(pFileName, "rb", true, qnFileManagerLayers_Shipped);
}

// Opens the player's own copy or returns null. The file is tried first without a stream, because
// OpenStream would print a message for a missing copy.
qnFileStream *qnFileManager_OpenPlayerCopy(const char *pFileName)
{
    qnASSERT(pFileName);
    char path[qnFILEMANAGER_PATH_LENGTH];
    char hostPath[qnFILEMANAGER_HOST_PATH_LENGTH];
    if (!g_fileManager.playerPath[0] || !qnFileManager_ComposePath(path, pFileName, g_fileManager.playerPath, true) ||
        !qnPlatform_ResolvePath(path, false, hostPath, sizeof(hostPath)))
        return nullptr;
    // Most players have no copy of their own: that is no fault. One that cannot be read is.
    FILE *pFile = qnPlatform_OpenHostFile(hostPath, "rb");
    if (!pFile && std::strcmp(qnPlatform_GetFileError(), "missing") == 0)
        return nullptr;
    // The trial handle has done its work; OpenStream opens the file again as a stream. A copy that
    // exists but cannot be opened goes there too, so that its fault is said.
    if (pFile)
        std::fclose(pFile);
    return qnFileManager_OpenStream(pFileName, "rb", true, qnFileManagerLayers_Player);
}

// Just marks the write as failed. The stream must still be closed, and LooseClose then drops the
// new file and returns -1.
void qnFileManager_GiveUpWrite(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    pFileStream->bWriteFailed = 1;
}

// Both names are taken below the write root and the top folder. The tests run in order, so no file
// is touched unless both paths fit and resolve.
bool qnFileManager_Rename(const char *pFromName, const char *pToName)
{
    qnASSERT(pFromName && pToName);
    char from[qnFILEMANAGER_PATH_LENGTH], to[qnFILEMANAGER_PATH_LENGTH];
    char hostFrom[qnFILEMANAGER_HOST_PATH_LENGTH], hostTo[qnFILEMANAGER_HOST_PATH_LENGTH];
    const char *pRoot = qnFileManager_GetWritePath();
    return qnFileManager_ComposePath(from, pFromName, pRoot, true) && qnFileManager_ComposePath(to, pToName, pRoot, true) &&
           qnPlatform_ResolvePath(from, false, hostFrom, sizeof(hostFrom)) &&
           qnPlatform_ResolvePath(to, true, hostTo, sizeof(hostTo)) && qnPlatform_ReplaceFile(hostFrom, hostTo);
}

// With a player path set this removes the player's file alone; a later read may then find the one
// in the pak or the data path.
bool qnFileManager_Delete(const char *pFileName)
{
    qnASSERT(pFileName);
    char path[qnFILEMANAGER_PATH_LENGTH];
    char hostPath[qnFILEMANAGER_HOST_PATH_LENGTH];
    return qnFileManager_ComposePath(path, pFileName, qnFileManager_GetWritePath(), true) &&
           qnPlatform_ResolvePath(path, false, hostPath, sizeof(hostPath)) && qnPlatform_RemoveFile(hostPath);
}

// Looks for loose files, the player's first, and not into the pak: false does not mean that Open
// would fail.
bool qnFileManager_Exists(const char *pFileName)
{
    qnASSERT(pFileName);
    const char *pRoots[] = {g_fileManager.playerPath, g_fileManager.dataPath};
    for (const char *pRoot : pRoots)
    {
        char path[qnFILEMANAGER_PATH_LENGTH];
        // An empty player path means that there is no such layer, but an empty data path is still
        // tried, as a path without a root.
        if ((pRoot == g_fileManager.playerPath && !pRoot[0]) || !qnFileManager_ComposePath(path, pFileName, pRoot, true))
            continue;
        if (FILE *pFile = qnPlatform_OpenFile(path, "rb"))
        {
            std::fclose(pFile);
            return true;
        }
    }
    return false;
}

// Replaces a file as a whole through a write stream: the new contents take the old file's place
// when Close succeeds. Null data is accepted for size 0, which writes an empty file.
bool qnFileManager_ReplaceFile(const char *pFileName, const void *pData, uint32_t size)
{
    qnASSERT(pFileName && (pData || size == 0));
    // The stream's Write takes its count as an int.
    if (size > (uint32_t)INT32_MAX)
        return false;
    qnFileStream *pStream = qnFileManager_Open(pFileName, "wb");
    if (!pStream)
        return false;
    // An element size of 1 makes the result a number of bytes that can be compared with the size.
    const bool bWritten = !size || (pStream->Write && pStream->Write(pData, 1, (int)size, pStream) == (int)size);
    if (!bWritten)
        qnFileManager_GiveUpWrite(pStream);
    // Closing flushes and puts the file in the old one's place: a full disk shows here at the latest.
    return pStream->Close(pStream) == 0 && bWritten;
}

bool qnFileManager_OpenPakFile(const char *pName, bool bWrite)
{
    qnASSERT(pName);
    // Paks are built by the tools; the game only reads them.
    if (g_fileManager.bPakFileOpen || bWrite)
        return false;
    // ReadPak appends to the list, so it has to start from an empty one.
    qnFileManager_FreeChunks();
    qnFileManager_FreePakData();
    // A pak among the player's files comes first, as every file read does.
    FILE *pFile = nullptr;
    char description[qnFILEMANAGER_DESCRIPTION_LENGTH];
    const char *pRoots[] = {g_fileManager.playerPath, g_fileManager.dataPath};
    for (const char *pRoot : pRoots)
    {
        if (pFile || (pRoot == g_fileManager.playerPath && !pRoot[0]))
            continue;
        // Composed in the shared record because descriptions of chunk streams show the pak's path
        // from there.
        if (!qnFileManager_ComposePath(g_fileManager.pakFilePath, pName, pRoot, true))
        {
            qnFileManager_NoteFault("(a path cut short)", "the path '%s' is longer than %d characters",
                                    g_fileManager.pakFilePath, qnFILEMANAGER_PATH_LENGTH - 1);
            return false;
        }
        std::snprintf(description, sizeof(description), "'%s'", g_fileManager.pakFilePath);
        pFile = qnPlatform_OpenFile(g_fileManager.pakFilePath, "rb");
    }
    if (!pFile)
    {
        qnFileManager_NoteFault(description, "%s", qnPlatform_GetFileError());
        return false;
    }
    bool bRead = qnFileManager_ReadPak(pFile, description);
    std::fclose(pFile);
    if (!bRead)
    {
        // ReadPak may stop with some chunks linked or the data loaded; these are freed so that a
        // later try starts clean.
        qnFileManager_FreeChunks();
        qnFileManager_FreePakData();
        return false;
    }
    // Set after the whole pak has been read and checked, so OpenStream does not search a partly
    // read one.
    g_fileManager.bPakFileOpen = 1;
    g_fileManager.bPakFileWrite = 0;
    return true;
}

// Streams already open on chunks go on working, as each has its own unpacked copy. Pointers from
// GetPakFileChunk are dead after this.
bool qnFileManager_ClosePakFile(void)
{
    if (!g_fileManager.bPakFileOpen)
        return false;
    qnFileManager_FreeChunks();
    qnFileManager_FreePakData();
    g_fileManager.bPakFileOpen = 0;
    g_fileManager.bPakFileWrite = 0;
    g_fileManager.bPakFileSums = 0;
    return true;
}

bool qnFileManager_PakFileHasSums(void)
{
    return g_fileManager.bPakFileOpen && g_fileManager.bPakFileSums;
}

uint32_t qnFileManager_GetNumberOfPakFileChunks(void)
{
    uint32_t count = 0;
    for (const qnPakChunk *pChunk = g_fileManager.pFirstChunk; pChunk; pChunk = pChunk->pNext)
        ++count;
    return count;
}

// Steps along the list from the first chunk, index 0, and returns null when the index lies past
// the end. The cost grows with the index.
const qnPakChunk *qnFileManager_GetPakFileChunk(uint32_t index)
{
    const qnPakChunk *pChunk = g_fileManager.pFirstChunk;
    for (; pChunk && index; --index)
        pChunk = pChunk->pNext;
    return pChunk;
}

// Opens a chunk by its place in the pak, so the player's files cannot stand in for it. Unlike Open
// it prints nothing: a fault found in the chunk is noted for the caller to ask for.
qnFileStream *qnFileManager_OpenPakFileChunk(uint32_t index)
{
    const qnPakChunk *pChunk = qnFileManager_GetPakFileChunk(index);
    if (!pChunk || !g_fileManager.bPakFileOpen)
        return nullptr;
    qnFileStream *pStream = (qnFileStream *)qnMALLOC(sizeof(qnFileStream));
    if (!pStream)
        return nullptr;
    std::memset(pStream, 0, sizeof(*pStream));
    if (qnFileManager_OpenChunk(pStream, pChunk))
        return pStream;
    qnFREE(pStream);
    return nullptr;
}

// Starts a write at a host path as given, without root or folder stack. After true the caller must
// call EndWrite, to keep the file or to drop it; after false there is nothing to end.
bool qnFileManager_BeginWrite(qnFileWrite *pWrite, const char *pHostPath)
{
    qnASSERT(pWrite && pHostPath);
    std::snprintf(pWrite->description, sizeof(pWrite->description), "'%s'", pHostPath);
    if (qnPlatform_BeginFileWrite(&pWrite->platform, pHostPath))
        return true;
    qnFileManager_NoteFault(pWrite->description, qnFILEMANAGER_CANNOT_WRITE "%s", qnPlatform_GetFileError());
    return false;
}

bool qnFileManager_BeginWriteBelow(qnFileWrite *pWrite, const char *pFolder, const char *pName)
{
    qnASSERT(pWrite && pFolder && pName);
    std::snprintf(pWrite->description, sizeof(pWrite->description), "'%s/%s'", pFolder, pName);
    if (qnPlatform_BeginFileWriteBelow(&pWrite->platform, pFolder, pName))
        return true;
    qnFileManager_NoteFault(pWrite->description, qnFILEMANAGER_CANNOT_WRITE "%s", qnPlatform_GetFileError());
    return false;
}

// Asks the platform about the place without starting a write, so no EndWrite follows. The fault
// has the same form as one from BeginWriteBelow.
bool qnFileManager_CheckWriteBelow(const char *pFolder, const char *pName)
{
    qnASSERT(pFolder && pName);
    if (qnPlatform_CheckFileBelow(pFolder, pName))
        return true;
    char description[qnFILEMANAGER_DESCRIPTION_LENGTH];
    std::snprintf(description, sizeof(description), "'%s/%s'", pFolder, pName);
    qnFileManager_NoteFault(description, qnFILEMANAGER_CANNOT_WRITE "%s", qnPlatform_GetFileError());
    return false;
}

// Ends a write begun earlier, putting the file in place or dropping it. A dropped write notes no
// fault of its own, so the one that explains why it was dropped stays kept.
bool qnFileManager_EndWrite(qnFileWrite *pWrite, bool bKeep)
{
    qnASSERT(pWrite);
    if (qnPlatform_EndFileWrite(&pWrite->platform, bKeep))
        return true;
    if (bKeep)
        qnFileManager_NoteFault(pWrite->description, qnFILEMANAGER_CANNOT_WRITE "%s", qnPlatform_GetFileError());
    return false;
}

// The bytes into a write begun, then put in place; the fault noted when any of it failed.
static bool qnFileManager_WriteWhole(qnFileWrite *pWrite, const void *pData, uint64_t size)
{
    qnASSERT(pData || size == 0);
    bool bWritten = size == 0 || std::fwrite(pData, 1, (size_t)size, pWrite->platform.pFile) == size;
    // Noted before EndWrite runs, because the calls made there could change errno.
    if (!bWritten)
        qnFileManager_NoteFault(pWrite->description, qnFILEMANAGER_CANNOT_WRITE "%s", std::strerror(errno));
    // EndWrite runs even after a failed write, as the begun file has to be dropped; the second
    // test keeps the result false in that case.
    return qnFileManager_EndWrite(pWrite, bWritten) && bWritten;
}

// The write record can live on the stack, as it is begun and ended within this call. Failures are
// noted, not printed; GetWriteFault gives the reason.
bool qnFileManager_WriteHostFile(const char *pHostPath, const void *pData, uint64_t size)
{
    qnFileWrite write;
    return qnFileManager_BeginWrite(&write, pHostPath) && qnFileManager_WriteWhole(&write, pData, size);
}

bool qnFileManager_WriteHostFileBelow(const char *pFolder, const char *pName, const void *pData, uint64_t size)
{
    qnFileWrite write;
    return qnFileManager_BeginWriteBelow(&write, pFolder, pName) && qnFileManager_WriteWhole(&write, pData, size);
}

void qnFileManager_ReportFault(const qnFileStream *pFileStream, const char *pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    qnFileManager_KeepStreamFault(pFileStream, pFormat, arguments);
    va_end(arguments);
    qnFileManager_SayFault();
}

// For files that have no stream: the description is shown as given, so the caller supplies any
// quotes.
void qnFileManager_ReportFileFault(const char *pDescription, const char *pFormat, ...)
{
    qnASSERT(pDescription);
    va_list arguments;
    va_start(arguments, pFormat);
    qnFileManager_KeepFault(pDescription, pFormat, arguments);
    va_end(arguments);
    qnFileManager_SayFault();
}

// The free block is measured at the time of the call, so report before freeing or allocating
// anything else, or the figure will not be the one that refused the size.
void qnFileManager_ReportTooLarge(const qnFileStream *pFileStream, const char *pWhat, uint64_t size)
{
    qnFileManager_ReportFault(pFileStream, qnFILEMANAGER_TOO_LARGE, pWhat, (unsigned long long)size,
                              qnMemoryManager_GetLargestFreeBlock());
}

void qnFileManager_DescribeStream(const qnFileStream *pFileStream, char *pDescription)
{
    qnFileManager_Describe(pFileStream, pDescription);
}

void qnFileManager_ReportFileTooLarge(const char *pDescription, const char *pWhat, uint64_t size)
{
    qnFileManager_ReportFileFault(pDescription, qnFILEMANAGER_TOO_LARGE, pWhat, (unsigned long long)size,
                                  qnMemoryManager_GetLargestFreeBlock());
}

// Tests against the largest single free block, not the total, since an allocation needs one piece.
// With an alignment of 16, a size of 100 would count as 112.
bool qnFileManager_FitsInMemory(uint64_t size)
{
    // Block sizes are rounded up to the pool's alignment.
    uint64_t rounded = (size + qnMEMORY_ALIGNMENT - 1) & ~(uint64_t)(qnMEMORY_ALIGNMENT - 1);
    // Size 0 is refused, which is why OpenChunk asks for 1 byte for an empty chunk.
    return size > 0 && rounded <= qnMemoryManager_GetLargestFreeBlock();
}

const char *qnFileManager_GetFaultFile(void)
{
    return g_fileManager.fault.file;
}

// Points into the kept fault, so the next fault changes the text; copy it if it must last. It is
// empty after a start or ClearFaults, until a fault is kept.
const char *qnFileManager_GetFault(void)
{
    return g_fileManager.fault.what;
}

// Gives the bare reason for a message that already says the write failed: "cannot be written: disk
// full" becomes "disk full". Any other fault comes back whole.
const char *qnFileManager_GetWriteFault(void)
{
    const char *pFault = g_fileManager.fault.what;
    return std::strncmp(pFault, qnFILEMANAGER_CANNOT_WRITE, sizeof(qnFILEMANAGER_CANNOT_WRITE) - 1) == 0
               ? pFault + sizeof(qnFILEMANAGER_CANNOT_WRITE) - 1
               : pFault;
}

// Lets a caller that prints its own message avoid saying the same fault again.
bool qnFileManager_IsFaultReported(void)
{
    return g_fileManager.fault.bReported != 0;
}

void qnFileManager_ClearFaults(void)
{
    std::memset(&g_fileManager.fault, 0, sizeof(g_fileManager.fault));
    // Setting the count to 0 is enough to forget the said faults: the old hashes stay in the table
    // but are not searched.
    g_fileManager.numberOfSaidFaults = 0;
}
