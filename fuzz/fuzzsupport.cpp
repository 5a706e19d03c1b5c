/*
 * Gives the fuzz targets an engine to run in, a scratch folder, streams over memory, and checks
 * that end the process. The scratch folder is made on first demand, kept in one shared string and
 * set as the engine's base folder, so what a target writes by name the engine can open by the same
 * name. A target notes the used blocks before an input and compares them afterwards. A failed
 * check prints one line and traps, which the fuzzer records as a crash of that input.
 */
#include "fuzz/fuzzsupport.h"

#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tools/texconvert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

// Constants

// Memory-backed where the host has it: the pak and scene targets write a file per input.
static constexpr const char *s_folderTemplates[] = {"/dev/shm/plim-fuzz-XXXXXX", "/tmp/plim-fuzz-XXXXXX"};

// Records

struct FuzzSupportMemoryStream
{
    // Must stay first: the callbacks cast the stream pointer back to this record, and closing
    // frees the record through it.
    qnFileStream stream;
    // Borrowed: the bytes must outlive the stream, and closing does not free them.
    const uint8_t *pData;
};

// Module globals

static std::string s_folder;

// Internal functions

static void FuzzSupport_RemoveFolder(void)
{
    std::error_code error;
    if (!s_folder.empty())
        std::filesystem::remove_all(s_folder, error);
}

static void FuzzSupport_Fail(const char *pWhat)
{
    std::fprintf(stderr, "fuzz: %s\n", pWhat);
    __builtin_trap();
}

static int FuzzSupport_MemoryRead(void *pBuffer, int elementSize, int count, qnFileStream *pStream)
{
    if (elementSize <= 0 || count <= 0)
        return 0;
    // In 64 bits, so a large element size times count cannot overflow. The result counts bytes,
    // not elements, and may split one: with size 10 at position 6, a read of 2 elements of 4
    // copies and returns 4.
    int64_t wanted = (int64_t)elementSize * count;
    int64_t left = (int64_t)pStream->size - pStream->position;
    int32_t length = (int32_t)(wanted < left ? wanted : left);
    std::memcpy(pBuffer, ((FuzzSupportMemoryStream *)pStream)->pData + pStream->position, (size_t)length);
    pStream->position += length;
    return length;
}

static int FuzzSupport_MemorySeek(qnFileStream *pStream, int offset, int origin)
{
    // An unknown origin is computed as from the end, then refused below. The end itself is a valid
    // target: with size 10, offset 0 from the end gives 10, offset 1 gives -1 and leaves the
    // position alone. Reads rely on the position never passing the size.
    int64_t target = origin == 0 ? offset : origin == 1 ? (int64_t)pStream->position + offset : (int64_t)pStream->size + offset;
    if (origin < 0 || origin > 2 || target < 0 || target > pStream->size)
        return -1;
    pStream->position = (int32_t)target;
    return 0;
}

static int FuzzSupport_MemoryTell(qnFileStream *pStream)
{
    return pStream->position;
}

static int FuzzSupport_MemoryClose(qnFileStream *pStream)
{
    std::free(pStream);
    return 0;
}

// Operations

void FuzzSupport_StartCore(uint32_t memoryPoolSize)
{
    if (!qnMemoryManager_Init(memoryPoolSize) || !qnFileManager_Init())
        FuzzSupport_Fail("the memory and file managers do not start");
    FuzzSupport_Folder();
}

void FuzzSupport_StartEngine(uint32_t memoryPoolSize)
{
    // The final 0 keeps a driver already set in the environment; this must precede the video
    // start, which reads it.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qnPlatformWindow *pWindow = qnPlatform_InitVideo(true) ? qnPlatform_CreateWindow("Plim fuzz", 64, 64) : nullptr;
    if (!pWindow)
        FuzzSupport_Fail("no offscreen window with an OpenGL context");
    qnEngine_SetPacing(false);
    if (!qnEngine_Init(pWindow, 16, 64, 64, memoryPoolSize))
        FuzzSupport_Fail("the engine does not start");
    FuzzSupport_Folder();
}

const std::string &FuzzSupport_Folder(void)
{
    if (s_folder.empty())
    {
        for (const char *pTemplate : s_folderTemplates)
        {
            char path[64];
            // mkdtemp writes the chosen name into its argument, so each try needs a writable copy.
            std::snprintf(path, sizeof(path), "%s", pTemplate);
            if (mkdtemp(path))
            {
                s_folder = std::string(path) + "/";
                break;
            }
        }
        if (s_folder.empty())
            FuzzSupport_Fail("no scratch folder");
        std::atexit(FuzzSupport_RemoveFolder);
        qnPlatform_SetBaseFolder(s_folder.c_str());
        qnFileManager_SetDataPath(nullptr);
    }
    return s_folder;
}

void FuzzSupport_WriteFile(const char *pName, const void *pData, size_t size)
{
    std::string path = FuzzSupport_Folder() + pName;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    FILE *pFile = std::fopen(path.c_str(), "wb");
    // An empty input may come with a null pointer, so nothing is written, yet the file is still
    // created or emptied.
    bool bWritten = pFile && (size == 0 || std::fwrite(pData, 1, size, pFile) == size);
    // Closing flushes, so a full disk may show only here.
    if (!pFile || std::fclose(pFile) != 0 || !bWritten)
        FuzzSupport_Fail("cannot write a scratch file");
}

std::vector<uint8_t> FuzzSupport_MakeDDS(uint32_t width, uint32_t height, uint8_t red, uint8_t green, uint8_t blue)
{
    TexImage image;
    image.width = (int)width;
    image.height = (int)height;
    for (uint32_t i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), {red, green, blue, 255});
    std::vector<uint8_t> file;
    std::string error;
    if (!TexConvert_EncodeDDS(image, "fuzz", &file, &error))
        FuzzSupport_Fail(error.c_str());
    return file;
}

qnFileStream *FuzzSupport_OpenMemory(const uint8_t *pData, size_t size)
{
    // From the C heap, so the stream is not counted among the engine's blocks; zeroing starts the
    // position at 0.
    FuzzSupportMemoryStream *pMemory = (FuzzSupportMemoryStream *)std::calloc(1, sizeof(FuzzSupportMemoryStream));
    if (!pMemory || size > INT32_MAX)
        FuzzSupport_Fail("no memory stream");
    pMemory->pData = pData;
    qnFileStream *pStream = &pMemory->stream;
    pStream->size = (int32_t)size;
    pStream->Read = FuzzSupport_MemoryRead;
    pStream->Seek = FuzzSupport_MemorySeek;
    pStream->Tell = FuzzSupport_MemoryTell;
    pStream->Close = FuzzSupport_MemoryClose;
    return pStream;
}

uint32_t FuzzSupport_UsedBlocks(void)
{
    return qnMemoryManager_GetNumberOfUsedBlocks();
}

void FuzzSupport_CheckBlocks(uint32_t baseline, const char *pWhere)
{
    uint32_t used = qnMemoryManager_GetNumberOfUsedBlocks();
    if (used == baseline)
        return;
    std::fprintf(stderr, "fuzz: %s: %u blocks held where %u were before\n", pWhere, used, baseline);
    // The memory manager's own report names the file and line of every block (on standard output).
    qnMemoryManager_TraceUnresolvedAllocations();
    // The trap flushes nothing, so the buffered report would be lost.
    std::fflush(stdout);
    __builtin_trap();
}

void FuzzSupport_Check(bool bCondition, const char *pWhat)
{
    if (!bCondition)
        FuzzSupport_Fail(pWhat);
}

void FuzzSupport_CheckPrintable(const char *pText, const char *pWhat)
{
    // Bytes from 0x80 up fail whether char is signed or not; line breaks fail too, and an empty
    // text passes.
    for (const char *p = pText; *p; ++p)
        FuzzSupport_Check(*p >= 0x20 && *p < 0x7F, pWhat);
}
