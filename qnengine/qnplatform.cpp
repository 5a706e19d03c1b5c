#include "qnengine/qnplatform.h"

#include <SDL2/SDL.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Constants

#define PATH_CAPACITY 1024
#define FILE_ERROR_CAPACITY 256

// SDL scan codes of the fifteen keys, by key index: physical positions, so
// the letter keys sit where they do on any keyboard layout.
static constexpr SDL_Scancode s_keyScancodes[qnPlatformKey_Max] = {
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_W,    SDL_SCANCODE_D,
    SDL_SCANCODE_Q,  SDL_SCANCODE_E,    SDL_SCANCODE_F1,   SDL_SCANCODE_F2,
    SDL_SCANCODE_F3, SDL_SCANCODE_F4,   SDL_SCANCODE_F5,
};

// Records

struct qnPlatform
{
    bool bVideoStarted;
    bool bQuitRequested;
    uint32_t keysPressedSinceLastQuery;
    qnPlatformKeySource pKeySource;
    qnPlatformCounterSource pCounterSource;
    uint64_t counterFrequency;
    qnPlatformPresentHook pPresentHook;
    void *pPresentUser;
    char baseFolder[PATH_CAPACITY];
    char executableFolder[PATH_CAPACITY];
    char fileError[FILE_ERROR_CAPACITY];
};

// Module globals

static qnPlatform g_platform;

// Internal functions

static int qnPlatform_KeyIndexOfScancode(SDL_Scancode scancode)
{
    for (int i = 0; i < qnPlatformKey_Max; ++i)
    {
        if (s_keyScancodes[i] == scancode)
            return i;
    }
    return -1;
}

static uint64_t qnPlatform_HostCounter(void)
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (uint64_t)now.tv_sec * 1000000000ull + (uint64_t)now.tv_nsec;
}

static void qnPlatform_SetFileError(const char *pError)
{
    std::snprintf(g_platform.fileError, sizeof(g_platform.fileError), "%s", pError);
}

// The system's reason for a failed call, in the words messages use.
static void qnPlatform_SetFileErrorFromErrno(int error)
{
    qnPlatform_SetFileError(error == ENOENT || error == ENOTDIR ? "missing" : std::strerror(error));
}

static bool qnPlatform_Exists(const char *pPath)
{
    struct stat info;
    return stat(pPath, &info) == 0;
}

// Appends one component to a host path, matching its letter case to an
// existing entry of the folder when the exact name does not exist.
static bool qnPlatform_AppendComponent(char *pPath, size_t capacity, const char *pComponent, size_t length)
{
    char name[256];
    if (length == 0 || length >= sizeof(name))
        return length == 0;
    std::memcpy(name, pComponent, length);
    name[length] = 0;

    size_t used = std::strlen(pPath);
    bool bNeedsSeparator = used > 0 && pPath[used - 1] != '/';
    if (used + (bNeedsSeparator ? 1 : 0) + length + 1 > capacity)
        return false;
    char *pEnd = pPath + used;
    if (bNeedsSeparator)
        *pEnd++ = '/';
    std::memcpy(pEnd, name, length + 1);

    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || qnPlatform_Exists(pPath))
        return true;

    // Look for the same name in another letter case.
    *pEnd = 0;
    DIR *pDir = opendir(used ? pPath : ".");
    if (pDir)
    {
        while (dirent *pEntry = readdir(pDir))
        {
            if (strcasecmp(pEntry->d_name, name) == 0)
            {
                std::memcpy(name, pEntry->d_name, length);
                break;
            }
        }
        closedir(pDir);
    }
    std::memcpy(pEnd, name, length + 1);
    return true;
}

// Marks one loaded object as never to be unloaded; RTLD_NOLOAD loads nothing new.
static int qnPlatform_KeepObjectLoaded(dl_phdr_info *pInfo, size_t, void *)
{
    if (pInfo->dlpi_name && pInfo->dlpi_name[0])
        dlopen(pInfo->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    return 0;
}

// SDL loads the GL driver (and what it needs) with the first context and unloads it when video
// stops, before the process ends. Its code stays mapped until exit instead, so that what the
// driver still holds then is seen as the driver's, reachable from its own data, and a leak
// checker at exit judges only the program's own memory.
static void qnPlatform_KeepDriverLoaded(void)
{
    dl_iterate_phdr(qnPlatform_KeepObjectLoaded, nullptr);
}

// Operations: video

bool qnPlatform_InitVideo(bool bHeadless)
{
    if (bHeadless)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        std::printf("\nqnPlatform_InitVideo:\n\n%s\n", SDL_GetError());
        return false;
    }
    g_platform.bVideoStarted = true;
    g_platform.bQuitRequested = false;
    return true;
}

void qnPlatform_ShutdownVideo(void)
{
    if (g_platform.bVideoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_platform.bVideoStarted = false;
}

static void qnPlatform_SetGLAttributes(int colourBits, int depthBits)
{
    int red = 8, green = 8, blue = 8;
    if (colourBits == 16)
    {
        red = 5;
        green = 6;
        blue = 5;
    }
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, red);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, green);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, blue);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, depthBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
}

qnPlatformWindow *qnPlatform_CreateWindow(const char *pTitle, int width, int height)
{
    // Some window systems fix the pixel format with the window.
    qnPlatform_SetGLAttributes(16, 16);
    SDL_Window *pWindow = SDL_CreateWindow(pTitle, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    if (!pWindow)
    {
        std::printf("\nqnPlatform_CreateWindow:\n\n%s\n", SDL_GetError());
        return nullptr;
    }
    SDL_RaiseWindow(pWindow);
    return (qnPlatformWindow *)pWindow;
}

void qnPlatform_DestroyWindow(qnPlatformWindow *pWindow)
{
    if (pWindow)
        SDL_DestroyWindow((SDL_Window *)pWindow);
}

bool qnPlatform_PumpEvents(void)
{
    SDL_Event event;
    while (SDL_PollEvent(&event))
    {
        switch (event.type)
        {
        case SDL_QUIT:
            g_platform.bQuitRequested = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                g_platform.bQuitRequested = true;
            break;
        case SDL_KEYDOWN: {
            int key = qnPlatform_KeyIndexOfScancode(event.key.keysym.scancode);
            if (key >= 0)
                g_platform.keysPressedSinceLastQuery |= 1u << key;
            break;
        }
        default:
            break;
        }
        if (g_platform.bQuitRequested)
            return false;
    }
    return !g_platform.bQuitRequested;
}

void qnPlatform_RequestQuit(void)
{
    g_platform.bQuitRequested = true;
}

// Operations: OpenGL context

void *qnPlatform_CreateGLContext(qnPlatformWindow *pWindow, int colourBits, int depthBits)
{
    qnPlatform_SetGLAttributes(colourBits, depthBits);
    SDL_GLContext context = SDL_GL_CreateContext((SDL_Window *)pWindow);
    if (context)
    {
        SDL_GL_MakeCurrent((SDL_Window *)pWindow, context);
        qnPlatform_KeepDriverLoaded();
    }
    return context;
}

void qnPlatform_DestroyGLContext(void *pContext)
{
    if (!pContext)
        return;
    SDL_GL_MakeCurrent(nullptr, nullptr);
    SDL_GL_DeleteContext((SDL_GLContext)pContext);
}

void qnPlatform_SwapBuffers(qnPlatformWindow *pWindow)
{
    if (g_platform.pPresentHook)
        g_platform.pPresentHook(g_platform.pPresentUser);
    if (pWindow)
        SDL_GL_SwapWindow((SDL_Window *)pWindow);
}

void *qnPlatform_GetGLProcAddress(const char *pName)
{
    return SDL_GL_GetProcAddress(pName);
}

void qnPlatform_SetPresentHook(qnPlatformPresentHook pHook, void *pUser)
{
    g_platform.pPresentHook = pHook;
    g_platform.pPresentUser = pUser;
}

// Operations: keyboard

uint32_t qnPlatform_GetKeyboardKeys(void)
{
    uint32_t keys = g_platform.keysPressedSinceLastQuery;
    g_platform.keysPressedSinceLastQuery = 0;
    if (!g_platform.bVideoStarted)
        return keys;
    SDL_PumpEvents();
    int numberOfKeys = 0;
    const Uint8 *pState = SDL_GetKeyboardState(&numberOfKeys);
    for (int i = 0; i < qnPlatformKey_Max; ++i)
    {
        if (s_keyScancodes[i] < numberOfKeys && pState[s_keyScancodes[i]])
            keys |= 1u << i;
    }
    return keys;
}

uint32_t qnPlatform_GetKeys(void)
{
    if (g_platform.pKeySource)
        return g_platform.pKeySource() & ((1u << qnPlatformKey_Max) - 1);
    return qnPlatform_GetKeyboardKeys();
}

void qnPlatform_SetKeySource(qnPlatformKeySource pSource)
{
    g_platform.pKeySource = pSource;
}

// Operations: counter

uint64_t qnPlatform_GetCounter(void)
{
    if (g_platform.pCounterSource)
        return g_platform.pCounterSource();
    return qnPlatform_HostCounter();
}

uint64_t qnPlatform_GetCounterFrequency(void)
{
    if (g_platform.pCounterSource)
        return g_platform.counterFrequency;
    return 1000000000ull;
}

void qnPlatform_SetCounterSource(qnPlatformCounterSource pSource, uint64_t frequency)
{
    g_platform.pCounterSource = pSource;
    g_platform.counterFrequency = pSource ? frequency : 0;
}

// Operations: files

void qnPlatform_SetBaseFolder(const char *pFolder)
{
    g_platform.baseFolder[0] = 0;
    if (pFolder)
    {
        std::snprintf(g_platform.baseFolder, PATH_CAPACITY, "%s", pFolder);
    }
}

const char *qnPlatform_GetExecutableFolder(void)
{
    if (!g_platform.executableFolder[0])
    {
        char path[PATH_CAPACITY];
        ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (length <= 0)
            return "./";
        path[length] = 0;
        char *pSlash = std::strrchr(path, '/');
        if (pSlash)
            pSlash[1] = 0;
        std::snprintf(g_platform.executableFolder, PATH_CAPACITY, "%s", path);
    }
    return g_platform.executableFolder;
}

bool qnPlatform_ResolvePath(const char *pPath, bool bForWriting, char *pHostPath, size_t hostPathSize)
{
    (void)bForWriting; // folders and an existing file are matched alike; a new file keeps its name
    if (!pPath || !pHostPath || hostPathSize == 0)
        return false;
    pHostPath[0] = 0;
    if (pPath[0] == '/' || pPath[0] == '\\')
    {
        if (hostPathSize < 2)
            return false;
        std::strcpy(pHostPath, "/");
    }
    else if (g_platform.baseFolder[0])
    {
        if (std::strlen(g_platform.baseFolder) >= hostPathSize)
            return false;
        std::strcpy(pHostPath, g_platform.baseFolder);
    }

    const char *pComponent = pPath;
    while (*pComponent)
    {
        const char *pEnd = pComponent;
        while (*pEnd && *pEnd != '\\' && *pEnd != '/')
            ++pEnd;
        if (!qnPlatform_AppendComponent(pHostPath, hostPathSize, pComponent, (size_t)(pEnd - pComponent)))
            return false;
        pComponent = *pEnd ? pEnd + 1 : pEnd;
    }
    return pHostPath[0] != 0;
}

FILE *qnPlatform_OpenFile(const char *pPath, const char *pMode)
{
    char hostPath[PATH_CAPACITY];
    bool bForWriting = pMode && (pMode[0] == 'w' || pMode[0] == 'a');
    if (!qnPlatform_ResolvePath(pPath, bForWriting, hostPath, sizeof(hostPath)))
    {
        qnPlatform_SetFileError("the path is too long");
        return nullptr;
    }
    return qnPlatform_OpenHostFile(hostPath, pMode);
}

FILE *qnPlatform_OpenHostFile(const char *pHostPath, const char *pMode)
{
    if (!pHostPath || !pMode || !std::strchr("rwa", pMode[0]))
    {
        qnPlatform_SetFileError("no file named");
        return nullptr;
    }
    const bool bBoth = std::strchr(pMode, '+') != nullptr;
    int flags = bBoth ? O_RDWR : (pMode[0] == 'r' ? O_RDONLY : O_WRONLY);
    if (pMode[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    else if (pMode[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    // Not blocking: opening a FIFO would otherwise wait for the other end for ever. What is not
    // a regular file is refused before anything is read from it (and looked at again once open,
    // in case it changed in between).
    struct stat info;
    if (stat(pHostPath, &info) == 0 && !S_ISREG(info.st_mode))
    {
        qnPlatform_SetFileError("not a regular file");
        return nullptr;
    }
    int descriptor = open(pHostPath, flags | O_NONBLOCK | O_CLOEXEC, 0666);
    if (descriptor < 0)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        return nullptr;
    }
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode))
    {
        close(descriptor);
        qnPlatform_SetFileError("not a regular file");
        return nullptr;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    FILE *pFile = fdopen(descriptor, pMode);
    if (!pFile)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        close(descriptor);
    }
    return pFile;
}

bool qnPlatform_CloseWrittenFile(FILE *pFile)
{
    if (!pFile)
        return false;
    // A full disk or a file size limit shows at the latest here.
    bool bWritten = std::fflush(pFile) == 0 && fsync(fileno(pFile)) == 0;
    if (!bWritten)
        qnPlatform_SetFileErrorFromErrno(errno);
    if (std::fclose(pFile) != 0 && bWritten)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        bWritten = false;
    }
    return bWritten;
}

bool qnPlatform_ReplaceFile(const char *pFromHostPath, const char *pToHostPath)
{
    if (std::rename(pFromHostPath, pToHostPath) == 0)
        return true;
    qnPlatform_SetFileErrorFromErrno(errno);
    return false;
}

bool qnPlatform_RemoveFile(const char *pHostPath)
{
    if (std::remove(pHostPath) == 0)
        return true;
    qnPlatform_SetFileErrorFromErrno(errno);
    return false;
}

const char *qnPlatform_GetFileError(void)
{
    return g_platform.fileError;
}

uint32_t qnPlatform_GetProcessId(void)
{
    return (uint32_t)getpid();
}
