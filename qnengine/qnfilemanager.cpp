#include "qnengine/qnfilemanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncompression.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnstring.h"

#include <cstdio>
#include <cstring>

// Constants

#define qnPAK_FILE_HEADER_SIZE 4
#define qnPAK_CHUNK_HEADER_SIZE 264
// Room for a path once the platform has put the base folder in front of it.
#define qnFILEMANAGER_HOST_PATH_LENGTH 1024

// Records

struct qnFileManager
{
    char dataPath[qnFILEMANAGER_PATH_LENGTH];
    char playerPath[qnFILEMANAGER_PATH_LENGTH];
    char filePathStack[qnFILEMANAGER_STACK_DEPTH][qnFILEMANAGER_PATH_LENGTH];
    int32_t filePathStackPtr;
    char pakFilePath[qnFILEMANAGER_PATH_LENGTH];
    qnPakChunk *pFirstChunk;
    qnPakChunk *pLastChunk;
    int32_t bPakFileOpen;
    int32_t bPakFileWrite;
    uint8_t *pPakFileData;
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
        pTo[qnFILEMANAGER_PATH_LENGTH - 1] = 0;
    }
}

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
    pPath[0] = 0;
    bool bFits = true;
    if (pRoot && pRoot[0])
        bFits = qnFileManager_Append(pPath, pRoot) && qnFileManager_Append(pPath, "\\");
    if (bFits && bFolder && g_fileManager.filePathStackPtr > 0)
    {
        const char *pTop = g_fileManager.filePathStack[g_fileManager.filePathStackPtr - 1];
        if (pTop[0])
            bFits = qnFileManager_Append(pPath, pTop) && qnFileManager_Append(pPath, "\\");
    }
    return bFits && qnFileManager_Append(pPath, pFileName);
}

static void qnFileManager_FreeChunks(void)
{
    qnPakChunk *pChunk = g_fileManager.pFirstChunk;
    while (pChunk)
    {
        qnPakChunk *pNext = pChunk->pNext;
        qnFREE(pChunk);
        pChunk = pNext;
    }
    g_fileManager.pFirstChunk = nullptr;
    g_fileManager.pLastChunk = nullptr;
}

static void qnFileManager_FreePakData(void)
{
    if (g_fileManager.pPakFileData)
        qnFREE(g_fileManager.pPakFileData);
    g_fileManager.pPakFileData = nullptr;
}

static uint32_t qnFileManager_ReadU32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static const qnPakChunk *qnFileManager_FindChunk(const char *pName)
{
    for (const qnPakChunk *pChunk = g_fileManager.pFirstChunk; pChunk; pChunk = pChunk->pNext)
    {
        if (qnString_CompareNoCase(pChunk->header.fileName, pName) == 0)
            return pChunk;
    }
    return nullptr;
}

// Loose-file streams: the standard library's buffered I/O.

static int qnFileManager_LooseRead(void *pBuffer, int elementSize, int count, qnFileStream *pFileStream)
{
    qnASSERT(pBuffer && pFileStream);
    if (elementSize <= 0 || count <= 0)
        return 0;
    return (int)std::fread(pBuffer, (size_t)elementSize, (size_t)count, (FILE *)pFileStream->handle);
}

static int qnFileManager_LooseWrite(const void *pBuffer, int elementSize, int count, qnFileStream *pFileStream)
{
    qnASSERT(pBuffer && pFileStream);
    if (elementSize <= 0 || count <= 0)
        return 0;
    return (int)std::fwrite(pBuffer, (size_t)elementSize, (size_t)count, (FILE *)pFileStream->handle);
}

static int qnFileManager_LooseSeek(qnFileStream *pFileStream, int offset, int origin)
{
    qnASSERT(pFileStream);
    static constexpr int s_origins[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (origin < 0 || origin > 2)
        return -1;
    return std::fseek((FILE *)pFileStream->handle, offset, s_origins[origin]);
}

static int qnFileManager_LooseTell(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    long position = std::ftell((FILE *)pFileStream->handle);
    return position > INT32_MAX ? -1 : (int)position;
}

static int qnFileManager_LooseClose(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    int result = std::fclose((FILE *)pFileStream->handle);
    qnFREE(pFileStream);
    return result;
}

// Memory streams over a decompressed pak chunk; 0 <= position <= size always holds.

static int qnFileManager_MemoryRead(void *pBuffer, int elementSize, int count, qnFileStream *pFileStream)
{
    qnASSERT(pBuffer && pFileStream);
    if (elementSize <= 0 || count <= 0)
        return 0;
    int64_t wanted = (int64_t)elementSize * count;
    int64_t left = (int64_t)pFileStream->size - pFileStream->position;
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
    case 2: target = (int64_t)pFileStream->size - offset; break;
    default: return -1;
    }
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
    qnFREE(pFileStream->handle);
    qnFREE(pFileStream);
    return 0;
}

static bool qnFileManager_OpenLoose(qnFileStream *pStream, const char *pPath, const char *pMode)
{
    FILE *pFile = qnPlatform_OpenFile(pPath, pMode);
    if (!pFile)
        return false;
    pStream->handle = pFile;
    pStream->Read = qnFileManager_LooseRead;
    pStream->Write = qnFileManager_LooseWrite;
    pStream->Seek = qnFileManager_LooseSeek;
    pStream->Tell = qnFileManager_LooseTell;
    pStream->Close = qnFileManager_LooseClose;
    return true;
}

// The chunk is decompressed whole; a block that does not restore exactly its recorded size is
// refused.
static bool qnFileManager_OpenChunk(qnFileStream *pStream, const qnPakChunk *pChunk)
{
    uint32_t size = pChunk->header.uncompressedSize;
    if (size > INT32_MAX)
        return false;
    // An empty file still gets a block of its own, so that it opens like an empty loose file.
    uint8_t *pData = (uint8_t *)qnMALLOC(size ? size : 1);
    if (!pData)
        return false;
    int32_t length = qnCompression_Decompress(g_fileManager.pPakFileData + pChunk->offset,
                                              pChunk->header.compressedSize, pData, size);
    if (length != (int32_t)size)
    {
        qnFREE(pData);
        return false;
    }
    pStream->handle = pData;
    pStream->position = 0;
    pStream->size = (int32_t)size;
    pStream->Read = qnFileManager_MemoryRead;
    pStream->Write = nullptr;
    pStream->Seek = qnFileManager_MemorySeek;
    pStream->Tell = qnFileManager_MemoryTell;
    pStream->Close = qnFileManager_MemoryClose;
    return true;
}

static bool qnFileManager_IsWriteMode(const char *pMode)
{
    return std::strpbrk(pMode, "wa+") != nullptr;
}

// The player path starts empty: a file written there gets its folders first.
static bool qnFileManager_OpenPlayerFile(qnFileStream *pStream, const char *pPath, const char *pMode)
{
    if (qnFileManager_IsWriteMode(pMode))
    {
        char folder[qnFILEMANAGER_PATH_LENGTH];
        std::strcpy(folder, pPath);
        char *pEnd = std::strrchr(folder, '\\');
        char *pSlash = std::strrchr(folder, '/');
        pEnd = pSlash > pEnd ? pSlash : pEnd;
        if (pEnd)
            *pEnd = 0;
        if (pEnd && !qnPlatform_CreateFolders(folder))
            return false;
    }
    return qnFileManager_OpenLoose(pStream, pPath, pMode);
}

static qnFileStream *qnFileManager_OpenStream(const char *pFileName, const char *pMode, bool bFolder)
{
    qnASSERT(pFileName && pMode);
    char path[qnFILEMANAGER_PATH_LENGTH];
    path[0] = 0;
    bool bOpened = false;

    qnFileStream *pStream = (qnFileStream *)qnMALLOC(sizeof(qnFileStream));
    if (pStream)
    {
        std::memset(pStream, 0, sizeof(*pStream));
        // The player's files first: what is written goes only there, what is read is
        // looked for there before the pak and the data path.
        bool bPlayerPath = g_fileManager.playerPath[0] != 0;
        if (bPlayerPath && qnFileManager_ComposePath(path, pFileName, g_fileManager.playerPath, bFolder))
            bOpened = qnFileManager_OpenPlayerFile(pStream, path, pMode);
        if (!bOpened && !(bPlayerPath && qnFileManager_IsWriteMode(pMode)))
        {
            const qnPakChunk *pChunk = nullptr;
            if (g_fileManager.bPakFileOpen && qnFileManager_ComposePath(path, pFileName, nullptr, bFolder))
                pChunk = qnFileManager_FindChunk(path);
            if (pChunk)
                bOpened = qnFileManager_OpenChunk(pStream, pChunk);
            else if (qnFileManager_ComposePath(path, pFileName, g_fileManager.dataPath, bFolder))
                bOpened = qnFileManager_OpenLoose(pStream, path, pMode);
        }
    }

    if (bOpened)
        return pStream;
    if (pStream)
        qnFREE(pStream);
    std::printf("\nFailed to open file '%s'.\n", path);
    return nullptr;
}

// Reads the chunk headers and the data block from an open pak file. Every count and size is
// checked against the file's length before it is used.
static bool qnFileManager_ReadPak(FILE *pFile)
{
    if (std::fseek(pFile, 0, SEEK_END) != 0)
        return false;
    long fileLength = std::ftell(pFile);
    if (fileLength < qnPAK_FILE_HEADER_SIZE || std::fseek(pFile, 0, SEEK_SET) != 0)
        return false;

    uint8_t header[qnPAK_CHUNK_HEADER_SIZE];
    if (std::fread(header, qnPAK_FILE_HEADER_SIZE, 1, pFile) != 1)
        return false;
    uint32_t numberOfChunks = qnFileManager_ReadU32(header);
    uint64_t headersEnd = qnPAK_FILE_HEADER_SIZE + (uint64_t)numberOfChunks * qnPAK_CHUNK_HEADER_SIZE;
    if (headersEnd > (uint64_t)fileLength)
        return false;

    uint64_t dataSize = 0;
    for (uint32_t i = 0; i < numberOfChunks; ++i)
    {
        if (std::fread(header, qnPAK_CHUNK_HEADER_SIZE, 1, pFile) != 1)
            return false;
        // The name must end within its field.
        if (!std::memchr(header, 0, sizeof(qnPakChunkHeader::fileName)))
            return false;
        qnPakChunk *pChunk = (qnPakChunk *)qnMALLOC(sizeof(qnPakChunk));
        if (!pChunk)
            return false;
        std::memset(pChunk, 0, sizeof(*pChunk));
        std::memcpy(pChunk->header.fileName, header, sizeof(pChunk->header.fileName));
        pChunk->header.uncompressedSize = qnFileManager_ReadU32(header + 256);
        pChunk->header.compressedSize = qnFileManager_ReadU32(header + 260);
        pChunk->offset = (uint32_t)dataSize;
        dataSize += pChunk->header.compressedSize;

        pChunk->pPrev = g_fileManager.pLastChunk;
        if (g_fileManager.pLastChunk)
            g_fileManager.pLastChunk->pNext = pChunk;
        else
            g_fileManager.pFirstChunk = pChunk;
        g_fileManager.pLastChunk = pChunk;
    }

    // The stored data runs exactly to the end of the file.
    if (headersEnd + dataSize != (uint64_t)fileLength || dataSize > UINT32_MAX)
        return false;
    if (dataSize)
    {
        g_fileManager.pPakFileData = (uint8_t *)qnMALLOC((uint32_t)dataSize);
        if (!g_fileManager.pPakFileData)
            return false;
        if (std::fread(g_fileManager.pPakFileData, (size_t)dataSize, 1, pFile) != 1)
            return false;
    }
    return true;
}

// Operations

bool qnFileManager_Init(void)
{
    std::memset(&g_fileManager, 0, sizeof(g_fileManager));
    return true;
}

void qnFileManager_Shutdown(void)
{
    if (g_fileManager.bPakFileOpen)
        qnFileManager_ClosePakFile();
}

void qnFileManager_SetDataPath(const char *pPath)
{
    qnFileManager_CopyName(g_fileManager.dataPath, pPath);
}

const char *qnFileManager_GetDataPath(void)
{
    return g_fileManager.dataPath;
}

void qnFileManager_SetPlayerPath(const char *pPath)
{
    qnFileManager_CopyName(g_fileManager.playerPath, pPath);
}

const char *qnFileManager_GetPlayerPath(void)
{
    return g_fileManager.playerPath;
}

const char *qnFileManager_GetWritePath(void)
{
    return g_fileManager.playerPath[0] ? g_fileManager.playerPath : g_fileManager.dataPath;
}

bool qnFileManager_UsePlayerFolder(const char *pName)
{
    g_fileManager.playerPath[0] = 0;
    if (qnPlatform_IsFolderWritable(g_fileManager.dataPath))
        return false;
    // A folder whose name would not fit leaves the player's files in the data path.
    char folder[qnFILEMANAGER_PATH_LENGTH];
    if (!qnPlatform_GetUserDataFolder(pName, folder, sizeof(folder)))
        return false;
    size_t length = std::strlen(folder);
    while (length > 1 && (folder[length - 1] == '/' || folder[length - 1] == '\\'))
        folder[--length] = 0;
    std::memcpy(g_fileManager.playerPath, folder, length + 1);
    return true;
}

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

qnFileStream *qnFileManager_OpenInDataPath(const char *pFileName, const char *pMode)
{
    return qnFileManager_OpenStream(pFileName, pMode, false);
}

bool qnFileManager_Rename(const char *pFromName, const char *pToName)
{
    qnASSERT(pFromName && pToName);
    char from[qnFILEMANAGER_PATH_LENGTH], to[qnFILEMANAGER_PATH_LENGTH];
    char hostFrom[qnFILEMANAGER_HOST_PATH_LENGTH], hostTo[qnFILEMANAGER_HOST_PATH_LENGTH];
    const char *pRoot = qnFileManager_GetWritePath();
    return qnFileManager_ComposePath(from, pFromName, pRoot, true) && qnFileManager_ComposePath(to, pToName, pRoot, true) &&
           qnPlatform_ResolvePath(from, false, hostFrom, sizeof(hostFrom)) &&
           qnPlatform_ResolvePath(to, true, hostTo, sizeof(hostTo)) && std::rename(hostFrom, hostTo) == 0;
}

bool qnFileManager_Delete(const char *pFileName)
{
    qnASSERT(pFileName);
    char path[qnFILEMANAGER_PATH_LENGTH];
    char hostPath[qnFILEMANAGER_HOST_PATH_LENGTH];
    return qnFileManager_ComposePath(path, pFileName, qnFileManager_GetWritePath(), true) &&
           qnPlatform_ResolvePath(path, false, hostPath, sizeof(hostPath)) && std::remove(hostPath) == 0;
}

bool qnFileManager_OpenPakFile(const char *pName, bool bWrite)
{
    qnASSERT(pName);
    // Paks are built by the tools; the game only reads them.
    if (g_fileManager.bPakFileOpen || bWrite)
        return false;
    qnFileManager_FreeChunks();
    qnFileManager_FreePakData();
    // A pak among the player's files comes first, as every file read does.
    FILE *pFile = nullptr;
    if (g_fileManager.playerPath[0] &&
        qnFileManager_ComposePath(g_fileManager.pakFilePath, pName, g_fileManager.playerPath, true))
        pFile = qnPlatform_OpenFile(g_fileManager.pakFilePath, "rb");
    if (!pFile && qnFileManager_ComposePath(g_fileManager.pakFilePath, pName, g_fileManager.dataPath, true))
        pFile = qnPlatform_OpenFile(g_fileManager.pakFilePath, "rb");
    if (!pFile)
        return false;
    bool bRead = qnFileManager_ReadPak(pFile);
    std::fclose(pFile);
    if (!bRead)
    {
        qnFileManager_FreeChunks();
        qnFileManager_FreePakData();
        return false;
    }
    g_fileManager.bPakFileOpen = 1;
    g_fileManager.bPakFileWrite = 0;
    return true;
}

bool qnFileManager_ClosePakFile(void)
{
    if (!g_fileManager.bPakFileOpen)
        return false;
    qnFileManager_FreeChunks();
    qnFileManager_FreePakData();
    g_fileManager.bPakFileOpen = 0;
    g_fileManager.bPakFileWrite = 0;
    return true;
}

uint32_t qnFileManager_GetNumberOfPakFileChunks(void)
{
    uint32_t count = 0;
    for (const qnPakChunk *pChunk = g_fileManager.pFirstChunk; pChunk; pChunk = pChunk->pNext)
        ++count;
    return count;
}

const qnPakChunk *qnFileManager_GetPakFileChunk(uint32_t index)
{
    const qnPakChunk *pChunk = g_fileManager.pFirstChunk;
    for (; pChunk && index; --index)
        pChunk = pChunk->pNext;
    return pChunk;
}
