/*
 * Loads textures by file name and hands them out behind a common header whose function pointers
 * copy, release and bind. qnTextureManager_Load picks the kind by extension: a .dds file becomes a
 * shared, reference-counted texture, an .ifl list becomes an animation that owns its frames.
 * Frames load through the same call, so lists can contain lists; the folder stack makes their
 * names resolve beside the list and also bounds the nesting. qnTextureManager_Update moves the
 * animations on, and binding one binds its current frame. Init must come before loading, and
 * releasing everything invalidates the pointers handed out.
 */
#include "qnengine/qntexturemanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnstring.h"
#include "qnengine/qntextureloader_opengl.h"

#include <cstdio>
#include <cstring>

// Constants

#define PATH_LENGTH 256
// Longest frame name kept from a list; the parser's buffer has one byte more for the terminator.
#define IFL_NAME_LIMIT 255
#define IFL_DEFAULT_DURATION 1000
#define IFL_DURATION_UNIT 33
// Larger counts are not frame counts; keeps 33 * count inside 32 bits.
#define IFL_MAX_COUNT 1000000

// Records

struct qnTextureManager
{
    // The directory is walked both to find a loaded texture by name and to release what is left.
    qnFreeListDirectory *pTextureDirectory;
    qnFreeListDirectory *pTextureAnimDirectory;
    // Only the top folder is used when a name is resolved; lower entries are not joined to it, so
    // each entry has to be a full folder path.
    char textureFilePathStack[qnTEXTURE_PATH_STACK_DEPTH][PATH_LENGTH];
    // Number of folders pushed, so the top one is at this index minus 1, and 0 means none.
    int32_t textureFilePathStackPtr;
};

// What the list parser expects next. In "a.dds 3" with a line end, 'a' starts the name, the space
// ends it, '3' gives the duration and adds the frame, and the rest is skipped up to the line end.
enum qnIFLState
{
    IFLState_BetweenLines = 1,
    IFLState_Name,
    IFLState_Duration,
    IFLState_RestOfLine,
};

// Module globals

static qnTextureManager g_textureManager;

// Internal functions

static void qnTextureManager_CopyName(char *pDestination, const char *pSource)
{
    // Longer names are cut, with the terminator kept.
    std::snprintf(pDestination, qnTEXTURE_NAME_LENGTH, "%s", pSource);
}

// Appends text to a path, cutting it at the buffer's end.
static size_t qnTextureManager_Append(char *pPath, size_t length, const char *pText)
{
    while (*pText && length < PATH_LENGTH - 1)
        pPath[length++] = *pText++;
    // length is at most 255 here, so the terminator stays inside the buffer.
    pPath[length] = 0;
    return length;
}

// The top texture folder, a backslash and the name; the name alone without a
// folder. Longer results are cut to the buffer.
static void qnTextureManager_ResolvePath(const char *pFileName, char *pPath)
{
    int32_t top = g_textureManager.textureFilePathStackPtr - 1;
    size_t length = 0;
    pPath[0] = 0;
    // An empty folder counts as none, which lets a list without a folder hide the one below it on
    // the stack. With "fx" on top, "smoke.dds" becomes "fx\smoke.dds".
    if (top >= 0 && g_textureManager.textureFilePathStack[top][0])
    {
        length = qnTextureManager_Append(pPath, length, g_textureManager.textureFilePathStack[top]);
        length = qnTextureManager_Append(pPath, length, "\\");
    }
    qnTextureManager_Append(pPath, length, pFileName);
}

// Hands out the same object again, so each copy needs a release of its own.
static qnTextureInterface *qnTexture_CopyOperation(qnTextureInterface *pInterface)
{
    qnTexture *pTexture = (qnTexture *)pInterface;
    pTexture->referenceCount++;
    return pInterface;
}

// Does not look at the reference count: the release operation calls it when the count runs out,
// qnTextureManager_ReleaseAll calls it regardless.
static void qnTexture_Free(qnTexture *pTexture)
{
    if (pTexture->pData)
        qnTextureLoader_Release(pTexture->pData);
    qnFreeListDirectory_Free(g_textureManager.pTextureDirectory, pTexture);
}

static void qnTexture_ReleaseOperation(qnTextureInterface *pInterface)
{
    qnTexture *pTexture = (qnTexture *)pInterface;
    if (--pTexture->referenceCount <= 0)
        qnTexture_Free(pTexture);
}

static void qnTexture_BindOperation(qnTextureInterface *pInterface)
{
    qnGraphicsDevice_SetTexture(((qnTexture *)pInterface)->pData);
}

// Declared ahead because the allocation below stores both in the header, while their definitions
// need that allocation.
static qnTextureInterface *qnTextureAnim_CopyOperation(qnTextureInterface *pInterface);
static void qnTextureAnim_ReleaseOperation(qnTextureInterface *pInterface);

static void qnTextureAnim_BindOperation(qnTextureInterface *pInterface)
{
    qnTextureAnim *pAnim = (qnTextureAnim *)pInterface;
    qnASSERT(pAnim->pCurrentFrame);
    // Goes through the frame's own bind operation, so a frame that is itself a list binds its
    // current frame in turn.
    qnTexture_Bind(pAnim->pCurrentFrame->pTexture);
}

static qnTextureAnim *qnTextureAnim_Allocate(const char *pName)
{
    qnTextureAnim *pAnim = (qnTextureAnim *)qnFreeListDirectory_Allocate(g_textureManager.pTextureAnimDirectory);
    if (!pAnim)
        return nullptr;
    // Zeroing leaves the animation without a frame. It must get one before it is bound or updated,
    // since both assert a current frame.
    std::memset(pAnim, 0, sizeof(*pAnim));
    pAnim->header.type = TextureType_TextureAnim;
    qnTextureManager_CopyName(pAnim->header.name, pName);
    pAnim->header.pCopy = qnTextureAnim_CopyOperation;
    pAnim->header.pRelease = qnTextureAnim_ReleaseOperation;
    pAnim->header.pBind = qnTextureAnim_BindOperation;
    return pAnim;
}

// Appends a frame that owns pTexture; false (the texture released) when no frame can be allocated.
static bool qnTextureAnim_AddFrame(qnTextureAnim *pAnim, qnTextureInterface *pTexture, uint32_t duration)
{
    qnTextureAnimFrame *pFrame = (qnTextureAnimFrame *)qnMALLOC(sizeof(qnTextureAnimFrame));
    if (!pFrame)
    {
        // Ownership passed to this function with the call, so the caller must not release the
        // texture again after a failure.
        qnTexture_Release(pTexture);
        return false;
    }
    std::memset(pFrame, 0, sizeof(*pFrame));
    pFrame->pTexture = pTexture;
    pFrame->duration = duration;
    pFrame->pPrev = pAnim->pLastFrame;
    if (pAnim->pLastFrame)
        pAnim->pLastFrame->pNext = pFrame;
    else
        pAnim->pFirstFrame = pAnim->pCurrentFrame = pFrame;
    pAnim->pLastFrame = pFrame;
    return true;
}

// Animations carry no reference count: one release ends the animation, gives up its frames'
// textures and frees the frames. A frame that is a list is released the same way, one level down.
static void qnTextureAnim_ReleaseOperation(qnTextureInterface *pInterface)
{
    qnTextureAnim *pAnim = (qnTextureAnim *)pInterface;
    qnTextureAnimFrame *pFrame = pAnim->pFirstFrame;
    while (pFrame)
    {
        // Read before the frame is freed, as the link lives inside it.
        qnTextureAnimFrame *pNext = pFrame->pNext;
        qnTexture_Release(pFrame->pTexture);
        qnFREE(pFrame);
        pFrame = pNext;
    }
    qnFreeListDirectory_Free(g_textureManager.pTextureAnimDirectory, pAnim);
}

// Every owner plays its own animation: the copy starts again at the first frame.
static qnTextureInterface *qnTextureAnim_CopyOperation(qnTextureInterface *pInterface)
{
    qnTextureAnim *pSource = (qnTextureAnim *)pInterface;
    // Allocated before its frames are copied, so that an outer list is older than the lists inside
    // it; qnTextureManager_ReleaseAll depends on that order.
    qnTextureAnim *pCopy = qnTextureAnim_Allocate(pSource->header.name);
    if (!pCopy)
        return nullptr;
    pCopy->header.width = pSource->header.width;
    pCopy->header.height = pSource->header.height;
    for (qnTextureAnimFrame *pFrame = pSource->pFirstFrame; pFrame; pFrame = pFrame->pNext)
    {
        // A plain texture only gains a reference here, while a nested list is copied in full.
        qnTextureInterface *pFrameTexture = qnTexture_Copy(pFrame->pTexture);
        if (!pFrameTexture || !qnTextureAnim_AddFrame(pCopy, pFrameTexture, pFrame->duration))
        {
            // A frame that could not be added has already released its texture, so what remains to
            // undo is the partial copy.
            qnTextureAnim_ReleaseOperation(&pCopy->header);
            return nullptr;
        }
    }
    return &pCopy->header;
}

static qnTextureInterface *qnTextureManager_LoadTexture(const char *pFileName)
{
    // The name is compared as the caller gave it, before a folder is added, and without regard to
    // case. A match skips the file and adds a reference.
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_textureManager.pTextureDirectory); pLink;
         pLink = pLink->pNext)
    {
        qnTexture *pTexture = (qnTexture *)pLink->pBlock;
        if (qnString_CompareNoCase(pTexture->header.name, pFileName) == 0)
            return qnTexture_CopyOperation(&pTexture->header);
    }

    char path[PATH_LENGTH];
    qnTextureManager_ResolvePath(pFileName, path);
    qnFileStream *pStream = qnFileManager_OpenInDataPath(path, "rb");
    if (!pStream)
        return nullptr;
    uint16_t width = 0, height = 0;
    uint32_t textureHandle = qnTextureLoader_LoadDDS(pStream, &width, &height);
    // Closed before the result is looked at, so success and failure both leave no stream open.
    pStream->Close(pStream);
    if (!textureHandle)
        return nullptr;

    qnTexture *pTexture = (qnTexture *)qnFreeListDirectory_Allocate(g_textureManager.pTextureDirectory);
    if (!pTexture)
    {
        // No texture record owns the GL texture yet, so it has to be deleted here.
        qnTextureLoader_Release(textureHandle);
        return nullptr;
    }
    std::memset(pTexture, 0, sizeof(*pTexture));
    pTexture->header.type = TextureType_Texture;
    qnTextureManager_CopyName(pTexture->header.name, pFileName);
    pTexture->header.width = width;
    pTexture->header.height = height;
    pTexture->header.pCopy = qnTexture_CopyOperation;
    pTexture->header.pRelease = qnTexture_ReleaseOperation;
    pTexture->header.pBind = qnTexture_BindOperation;
    pTexture->pData = textureHandle;
    // This first reference belongs to the caller.
    pTexture->referenceCount = 1;
    return &pTexture->header;
}

static bool qnTextureManager_IsWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// After a line end at p: the LF of a CR LF pair is still to be skipped.
static qnIFLState qnTextureManager_StateAfterLineEnd(const char *p, const char *pEnd)
{
    // Example: in CR LF the parser is moved to the rest of the line, where the LF then ends it; a
    // lone CR or LF ends the line at once.
    return (*p == '\r' && p + 1 < pEnd && p[1] == '\n') ? IFLState_RestOfLine : IFLState_BetweenLines;
}

// A decimal count as the standard conversion reads it, bounded so that it cannot overflow.
static uint32_t qnTextureManager_ReadCount(const char *pText, const char *pEnd)
{
    while (pText < pEnd && (*pText == ' ' || *pText == '\t'))
        ++pText;
    bool bNegative = false;
    if (pText < pEnd && (*pText == '+' || *pText == '-'))
        bNegative = *pText++ == '-';
    uint32_t value = 0;
    // The loop stops once the value reaches 1,000,000, so it can get to 9,999,999 at most before
    // the cut below; 33 times the limit is 33,000,000. Text without digits gives 0.
    while (pText < pEnd && *pText >= '0' && *pText <= '9' && value < IFL_MAX_COUNT)
        value = value * 10 + (uint32_t)(*pText++ - '0');
    if (value > IFL_MAX_COUNT)
        value = IFL_MAX_COUNT;
    return bNegative ? 0 : value;
}

// One frame of a list: its texture, loaded beside the list, for that long. False (said against
// the list) when the list holds too many or the frame's texture does not load.
static bool qnTextureManager_AddListFrame(const qnFileStream *pList, qnTextureAnim *pAnim, uint32_t *pNumberOfFrames,
                                          const char *pName, uint32_t duration)
{
    if (*pNumberOfFrames >= qnTEXTURE_MAX_FRAMES)
    {
        qnFileManager_ReportFault(pList, "it lists more than %d frames, the most the engine holds in one list",
                                  qnTEXTURE_MAX_FRAMES);
        return false;
    }
    // The list's folder is on top of the stack at this point, so the name resolves beside the
    // list. A name ending in .ifl comes back into the list loader.
    qnTextureInterface *pFrameTexture = qnTextureManager_Load(pName);
    if (!pFrameTexture)
    {
        qnFileManager_ReportFault(pList, "its frame %u, '%s', does not load", *pNumberOfFrames + 1, pName);
        return false;
    }
    // Counted before the frame is added; should that fail, the caller gives up the whole list, so
    // the count no longer matters.
    ++*pNumberOfFrames;
    return qnTextureAnim_AddFrame(pAnim, pFrameTexture, duration);
}

// Frame lines: a name, optionally followed by a count of 33 ms steps (1000 ms without one).
static bool qnTextureManager_ParseList(const qnFileStream *pList, qnTextureAnim *pAnim, const char *pText, uint32_t size)
{
    // Walks the text one character at a time and adds a frame once the character that settles its
    // duration is seen. A name that runs up to the very end of the text is therefore not added. On
    // failure the frames added so far stay with the animation, and the caller releases them.
    uint32_t numberOfFrames = 0;
    const char *pEnd = pText + size;
    qnIFLState state = IFLState_BetweenLines;
    const char *pStart = pText;
    char name[IFL_NAME_LIMIT + 1];
    for (const char *p = pText; p < pEnd; ++p)
    {
        char c = *p;
        switch (state)
        {
        case IFLState_BetweenLines:
            // Blank lines and indentation are passed over here.
            if (!qnTextureManager_IsWhitespace(c))
            {
                pStart = p;
                state = IFLState_Name;
            }
            break;
        case IFLState_Name:
            // The length check caps the copy at 255 characters, leaving the last byte of the
            // buffer for the terminator.
            if (qnTextureManager_IsWhitespace(c) || p - pStart >= IFL_NAME_LIMIT)
            {
                size_t length = (size_t)(p - pStart);
                std::memcpy(name, pStart, length);
                name[length] = 0;
                // A line end right after the name ends the line there, so that
                // the next line is read whatever the line ends.
                if (c == '\n' || c == '\r')
                {
                    if (!qnTextureManager_AddListFrame(pList, pAnim, &numberOfFrames, name, IFL_DEFAULT_DURATION))
                        return false;
                    state = qnTextureManager_StateAfterLineEnd(p, pEnd);
                }
                else
                {
                    state = IFLState_Duration;
                }
            }
            break;
        case IFLState_Duration:
            // Leaves the switch and stays in this state, so several blanks may stand between name
            // and count.
            if (c == ' ' || c == '\t')
                break;
            {
                uint32_t duration = IFL_DEFAULT_DURATION;
                // A line end means blanks followed the name but no count, so the default of 1000
                // ms stays. A count of 3 gives 99 ms, a count of 0 gives 0 ms.
                if (c != '\r' && c != '\n')
                    duration = IFL_DURATION_UNIT * qnTextureManager_ReadCount(p, pEnd);
                if (!qnTextureManager_AddListFrame(pList, pAnim, &numberOfFrames, name, duration))
                    return false;
                // Reading the count did not move p, so its digits are skipped with the rest of the
                // line.
                state = (c == '\r' || c == '\n') ? qnTextureManager_StateAfterLineEnd(p, pEnd) : IFLState_RestOfLine;
            }
            break;
        case IFLState_RestOfLine:
            if (c == '\r' || c == '\n')
                state = IFLState_BetweenLines;
            break;
        }
    }
    return true;
}

// Reads the whole list into memory, then builds an animation from it, with the list's folder
// pushed while its frames load. The result belongs to the caller alone: loading the same list
// twice gives two animations, each with its own time.
static qnTextureInterface *qnTextureManager_LoadList(const char *pFileName)
{
    char path[PATH_LENGTH];
    qnTextureManager_ResolvePath(pFileName, path);
    char directory[PATH_LENGTH] = "";
    const char *pSlash = std::strrchr(path, '\\');
    // For "fx\fire.ifl" the folder is "fx". Without a backslash it stays empty, and frame names
    // are then used alone.
    if (pSlash)
    {
        std::memcpy(directory, path, (size_t)(pSlash - path));
        directory[pSlash - path] = 0;
    }

    qnFileStream *pStream = qnFileManager_OpenInDataPath(path, "rb");
    if (!pStream)
        return nullptr;
    // Stays -1 when the stream cannot be measured or rewound, in which case no buffer is allocated
    // and the load fails below.
    int size = -1;
    if (pStream->Seek && pStream->Tell && pStream->Seek(pStream, 0, 2) == 0)
    {
        size = pStream->Tell(pStream);
        // Back to the start, or the read would begin at the end of the file.
        if (pStream->Seek(pStream, 0, 0) != 0)
            size = -1;
    }
    // The frames are read while the list is open, so that a fault can name it.
    char *pBuffer = nullptr;
    if (size == 0)
        qnFileManager_ReportFault(pStream, "empty: an image list needs a frame");
    else if (size > 0 && !qnFileManager_FitsInMemory((uint32_t)size))
        qnFileManager_ReportTooLarge(pStream, "its text", (uint32_t)size);
    else if (size > 0)
        pBuffer = (char *)qnMALLOC((uint32_t)size);
    bool bRead = pBuffer && pStream->Read && pStream->Read(pBuffer, 1, size, pStream) == size;
    // Allocated before its frames load, which keeps an outer list older than the lists it
    // contains, as qnTextureManager_ReleaseAll needs.
    qnTextureAnim *pAnim = bRead ? qnTextureAnim_Allocate(pFileName) : nullptr;
    if (!pAnim)
    {
        pStream->Close(pStream);
        qnFREE(pBuffer);
        return nullptr;
    }
    // Lists nested deeper than the folder stack (a list naming itself, say)
    // are refused rather than followed without end.
    bool bPushed = qnTextureManager_PushTextureFilePath(directory) != 0;
    if (!bPushed)
        qnFileManager_ReportFault(pStream, "image lists nest deeper than %d here", qnTEXTURE_PATH_STACK_DEPTH);
    bool bResult = bPushed && qnTextureManager_ParseList(pStream, pAnim, pBuffer, (uint32_t)size);
    // Popped after a failed parse as well, or later loads would look in this list's folder.
    if (bPushed)
        qnTextureManager_PopTextureFilePath();
    qnFREE(pBuffer);

    // A list without frames, or whose frames all last 0 ms, could never be shown or advanced.
    uint32_t totalDuration = 0;
    // Combining with OR gives 0 exactly when each duration is 0, and unlike a sum it cannot wrap
    // round. With only 0 ms frames the loop in qnTextureManager_Update would never end.
    for (qnTextureAnimFrame *pFrame = pAnim->pFirstFrame; pFrame; pFrame = pFrame->pNext)
        totalDuration |= pFrame->duration;
    if (bResult && !pAnim->pFirstFrame)
        qnFileManager_ReportFault(pStream, "it lists no frame (the last line needs a line end)");
    else if (bResult && totalDuration == 0)
        qnFileManager_ReportFault(pStream, "every frame it lists lasts 0 ms");
    // Closed only now, since the reports above name the list through its stream.
    pStream->Close(pStream);
    if (!bResult || !pAnim->pFirstFrame || totalDuration == 0)
    {
        // Also gives up the textures of the frames that did load.
        qnTextureAnim_ReleaseOperation(&pAnim->header);
        return nullptr;
    }
    return &pAnim->header;
}

// Operations

bool qnTextureManager_Init(void)
{
    std::memset(&g_textureManager, 0, sizeof(g_textureManager));
    g_textureManager.pTextureDirectory = qnFreeListDirectory_Create(sizeof(qnTexture), qnTEXTURE_MAX_TEXTURES);
    g_textureManager.pTextureAnimDirectory =
        qnFreeListDirectory_Create(sizeof(qnTextureAnim), qnTEXTURE_MAX_ANIMS);
    // If only one directory could be created it is kept; qnTextureManager_Shutdown checks each
    // pointer by itself and so can clean up after a failed start.
    return g_textureManager.pTextureDirectory && g_textureManager.pTextureAnimDirectory;
}

void qnTextureManager_Shutdown(void)
{
    // The textures must go while both directories still exist, since releasing them returns their
    // blocks.
    qnTextureManager_ReleaseAll();
    if (g_textureManager.pTextureAnimDirectory)
        qnFreeListDirectory_Destroy(g_textureManager.pTextureAnimDirectory);
    if (g_textureManager.pTextureDirectory)
        qnFreeListDirectory_Destroy(g_textureManager.pTextureDirectory);
    std::memset(&g_textureManager, 0, sizeof(g_textureManager));
}

// Ignores reference counts, so pointers still held by sprites or other owners are dead afterwards;
// those owners have to release theirs first.
void qnTextureManager_ReleaseAll(void)
{
    // Releasing an animated texture can release others (lists of lists), so
    // always take the oldest one left rather than walking links.
    if (g_textureManager.pTextureAnimDirectory)
    {
        // Animations go before textures because their frames still refer to textures. Each pass
        // frees at least the block it took, so the loop ends.
        while (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_textureManager.pTextureAnimDirectory))
            qnTextureAnim_ReleaseOperation((qnTextureInterface *)pLink->pBlock);
    }
    if (g_textureManager.pTextureDirectory)
    {
        while (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_textureManager.pTextureDirectory))
            qnTexture_Free((qnTexture *)pLink->pBlock);
    }
}

void qnTextureManager_Update(uint32_t elapsed)
{
    if (!g_textureManager.pTextureAnimDirectory)
        return;
    // Nested and copied animations have their own blocks in this directory, so each is advanced
    // once here and there is no need to descend into frames.
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_textureManager.pTextureAnimDirectory); pLink;
         pLink = pLink->pNext)
    {
        qnTextureAnim *pTextureAnim = (qnTextureAnim *)pLink->pBlock;
        qnASSERT(pTextureAnim && pTextureAnim->pCurrentFrame);
        // Time spent in the current frame, not since the start of the animation.
        pTextureAnim->time += elapsed;
        // With two frames of 99 ms and 250 ms elapsed, 151 ms are left at the second frame and 52
        // ms back at the first, where it stops. A time equal to the duration keeps the frame. A
        // large step can pass several frames, and what is left over carries into the next call.
        while (pTextureAnim->pCurrentFrame->duration < pTextureAnim->time)
        {
            pTextureAnim->time -= pTextureAnim->pCurrentFrame->duration;
            pTextureAnim->pCurrentFrame = pTextureAnim->pCurrentFrame->pNext ? pTextureAnim->pCurrentFrame->pNext
                                                                            : pTextureAnim->pFirstFrame;
        }
    }
}

// Gives 1 on success and 0 when the stack is full; pop only after a success. The path is copied
// and cut to the buffer, and null is stored as an empty folder.
int qnTextureManager_PushTextureFilePath(const char *pPath)
{
    if (g_textureManager.textureFilePathStackPtr >= qnTEXTURE_PATH_STACK_DEPTH)
        return 0;
    char *pEntry = g_textureManager.textureFilePathStack[g_textureManager.textureFilePathStackPtr++];
    std::snprintf(pEntry, PATH_LENGTH, "%s", pPath ? pPath : "");
    return 1;
}

// Returns the number of folders left, so popping the last one gives 0; that is not a failure.
int qnTextureManager_PopTextureFilePath(void)
{
    qnASSERT(g_textureManager.textureFilePathStackPtr);
    return --g_textureManager.textureFilePathStackPtr;
}

// The caller owns the result and has to release it. Null means no extension, an unsupported one,
// or a file that did not load.
qnTextureInterface *qnTextureManager_Load(const char *pFileName)
{
    qnASSERT(pFileName);
    char fileName[PATH_LENGTH];
    std::snprintf(fileName, sizeof(fileName), "%s", pFileName);
    // The last dot counts: "road.wet.dds" has the extension ".dds".
    const char *pExtension = std::strrchr(fileName, '.');
    if (!pExtension)
        return nullptr;
    if (qnString_CompareNoCase(pExtension, ".dds") == 0)
        return qnTextureManager_LoadTexture(fileName);
    if (qnString_CompareNoCase(pExtension, ".IFL") == 0)
        return qnTextureManager_LoadList(fileName);
    std::printf("\nUnsupported texture format '%s'.\n", fileName);
    return nullptr;
}

// Counts distinct textures, however many references each has; 0 before Init and after Shutdown.
uint32_t qnTextureManager_GetNumberOfTextures(void)
{
    return g_textureManager.pTextureDirectory
               ? qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_textureManager.pTextureDirectory)
               : 0;
}

// Each copy and each nested list counts as an animation of its own.
uint32_t qnTextureManager_GetNumberOfTextureAnims(void)
{
    return g_textureManager.pTextureAnimDirectory
               ? qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_textureManager.pTextureAnimDirectory)
               : 0;
}
