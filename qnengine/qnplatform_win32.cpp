// The platform layer on Windows, straight over Win32 and WGL: a window class
// and window, its message pump, the asynchronous key state, the performance
// counter, WGL contexts and entry points, and files. Host paths are UTF-8 and
// opened through the wide-character file calls, so any folder a player unpacks
// the game into works whatever the system's code page.
//
// The window keeps the size it was made with (no resizing, no Alt+Enter) and game
// controllers are not read here: the keyboard plays the game.
#include "qnengine/qnplatform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

// Constants

#define PATH_CAPACITY qnPLATFORM_PATH_LENGTH
#define COMPONENT_CAPACITY 256
#define FILE_ERROR_CAPACITY 256

// A waitable timer that wakes within a fraction of a millisecond (Windows 10 1803 and later);
// older headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

// The window: a thin border, a caption with the system menu and the minimise box, no
// sizing. Windows gives every overlapped window a caption, so it is asked for here and
// the outer size worked out with it; the client area is then exactly the size asked.
static constexpr DWORD s_windowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
static constexpr DWORD s_windowExStyle = WS_EX_APPWINDOW | WS_EX_WINDOWEDGE;

enum qnPlatformKeyKind
{
    qnPlatformKeyKind_VirtualKey, // the same key on every layout
    qnPlatformKeyKind_ScanCode,   // a letter, read by its position on the keyboard
};

struct qnPlatformKeyCode
{
    qnPlatformKeyKind kind;
    UINT code;
};

// The fifteen keys by key index. The letters are scan codes of the keys' positions on a
// standard keyboard, mapped to the layout's virtual keys when read, as on every host.
static constexpr qnPlatformKeyCode s_keyCodes[qnPlatformKey_Max] = {
    {qnPlatformKeyKind_VirtualKey, VK_UP},   {qnPlatformKeyKind_VirtualKey, VK_DOWN},
    {qnPlatformKeyKind_VirtualKey, VK_LEFT}, {qnPlatformKeyKind_VirtualKey, VK_RIGHT},
    {qnPlatformKeyKind_ScanCode, 0x1F},      {qnPlatformKeyKind_ScanCode, 0x1E}, // S, A
    {qnPlatformKeyKind_ScanCode, 0x11},      {qnPlatformKeyKind_ScanCode, 0x20}, // W, D
    {qnPlatformKeyKind_ScanCode, 0x10},      {qnPlatformKeyKind_ScanCode, 0x12}, // Q, E
    {qnPlatformKeyKind_VirtualKey, VK_F1},   {qnPlatformKeyKind_VirtualKey, VK_F2},
    {qnPlatformKeyKind_VirtualKey, VK_F3},   {qnPlatformKeyKind_VirtualKey, VK_F4},
    {qnPlatformKeyKind_VirtualKey, VK_F5},
};

// Records

struct qnPlatform
{
    bool bVideoStarted;
    bool bHeadless;
    bool bQuitRequested;
    bool bScreenshotRequested;
    HINSTANCE hInstance;
    char className[COMPONENT_CAPACITY]; // the registered window class, empty when none
    HMODULE hOpenGL;                    // opengl32.dll, for the entry points WGL does not list
    qnPlatformKeySource pKeySource;
    qnPlatformCounterSource pCounterSource;
    uint64_t counterFrequency;
    qnPlatformSleepSource pSleepSource;
    qnPlatformPresentHook pPresentHook;
    void *pPresentUser;
    char baseFolder[PATH_CAPACITY];
    char executableFolder[PATH_CAPACITY];
    char fileError[FILE_ERROR_CAPACITY];
};

// Module globals

static qnPlatform g_platform;

// Internal functions

static LRESULT CALLBACK qnPlatform_WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CLOSE)
    {
        PostQuitMessage(0);
        return 0;
    }
    // The screenshot key, not one of the game's: bit 30 is set when the key repeats.
    if (message == WM_KEYDOWN && wParam == VK_F12 && !(lParam & (1 << 30)))
        g_platform.bScreenshotRequested = true;
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

static bool qnPlatform_ToWide(const char *pText, wchar_t *pWide, int capacity)
{
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, pText, -1, pWide, capacity) > 0;
}

static bool qnPlatform_FromWide(const wchar_t *pWide, char *pText, int capacity)
{
    return WideCharToMultiByte(CP_UTF8, 0, pWide, -1, pText, capacity, nullptr, nullptr) > 0;
}

static void qnPlatform_SetFileError(const char *pError)
{
    std::snprintf(g_platform.fileError, sizeof(g_platform.fileError), "%s", pError);
}

static void qnPlatform_SetFileErrorFromErrno(int error)
{
    qnPlatform_SetFileError(error == ENOENT ? "missing" : std::strerror(error));
}

static void qnPlatform_SetFileErrorFromSystem(DWORD error)
{
    char text[FILE_ERROR_CAPACITY];
    std::snprintf(text, sizeof(text), "Windows error %lu", (unsigned long)error);
    qnPlatform_SetFileError(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "missing" : text);
}

static bool qnPlatform_IsSeparator(char c);

// A name Windows gives to a device rather than a file: the device namespace ("\\\\.\\"), or a
// reserved name as the last component, with or without an extension.
static bool qnPlatform_IsDeviceName(const char *pPath)
{
    if (std::strncmp(pPath, "\\\\.\\", 4) == 0 || std::strncmp(pPath, "//./", 4) == 0)
        return true;
    const char *pName = pPath;
    for (const char *p = pPath; *p; ++p)
    {
        if (qnPlatform_IsSeparator(*p) || *p == ':')
            pName = p + 1;
    }
    char base[8] = {};
    size_t length = 0;
    while (pName[length] && pName[length] != '.' && length < sizeof(base) - 1)
    {
        base[length] = (char)(pName[length] >= 'a' && pName[length] <= 'z' ? pName[length] - 'a' + 'A' : pName[length]);
        ++length;
    }
    if (pName[length] && pName[length] != '.')
        return false;
    static constexpr const char *s_devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char *pDevice : s_devices)
    {
        if (std::strcmp(base, pDevice) == 0)
            return true;
    }
    // COM1 to COM9 and LPT1 to LPT9.
    return length == 4 && (std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0) && base[3] >= '1' &&
           base[3] <= '9';
}

static bool qnPlatform_IsSeparator(char c)
{
    return c == '\\' || c == '/';
}

static bool qnPlatform_IsDirectory(const wchar_t *pPath)
{
    DWORD attributes = GetFileAttributesW(pPath);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Of the names of devices, those that are streams: the DOS devices (NUL, CON, the serial and
// printer ports) and named pipes. Anything else in the device namespace (a disk, a volume) holds a
// file system and is never written as a file.
static bool qnPlatform_IsStreamDevice(const char *pPath)
{
    const bool bNamespace = std::strncmp(pPath, "\\\\.\\", 4) == 0 || std::strncmp(pPath, "//./", 4) == 0;
    if (!bNamespace)
        return true;
    char kind[6] = {};
    for (size_t i = 0; i < 5 && pPath[4 + i]; ++i)
        kind[i] = (char)(pPath[4 + i] >= 'A' && pPath[4 + i] <= 'Z' ? pPath[4 + i] - 'A' + 'a' : pPath[4 + i]);
    return std::strcmp(kind, "pipe\\") == 0 || std::strcmp(kind, "pipe/") == 0;
}

// One name below a folder: its components, none empty, "." or "..". False: not such a name.
static bool qnPlatform_NextComponent(const char **ppName, char (&component)[COMPONENT_CAPACITY], bool *pbLast)
{
    const char *pStart = *ppName;
    const char *pEnd = pStart;
    while (*pEnd && !qnPlatform_IsSeparator(*pEnd))
        ++pEnd;
    size_t length = (size_t)(pEnd - pStart);
    if (length == 0 || length >= sizeof(component))
        return false;
    std::memcpy(component, pStart, length);
    component[length] = 0;
    *pbLast = *pEnd == 0;
    *ppName = *pEnd ? pEnd + 1 : pEnd;
    return std::strcmp(component, ".") != 0 && std::strcmp(component, "..") != 0;
}

// Starts the write of a regular file (or of nothing yet) at pTarget: the bytes go to a new file
// beside it, made so that nothing already under that name is written through.
static bool qnPlatform_BeginWriteBeside(qnPlatformFileWrite *pWrite, const char *pTarget)
{
    std::snprintf(pWrite->target, sizeof(pWrite->target), "%s", pTarget);
    wchar_t wide[PATH_CAPACITY];
    HANDLE hFile = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_FILE_EXISTS;
    for (uint32_t attempt = 0; hFile == INVALID_HANDLE_VALUE && error == ERROR_FILE_EXISTS && attempt < 100; ++attempt)
    {
        int length = attempt ? std::snprintf(pWrite->temporary, sizeof(pWrite->temporary), "%s.%lu-%u.tmp", pTarget,
                                             (unsigned long)GetCurrentProcessId(), attempt)
                             : std::snprintf(pWrite->temporary, sizeof(pWrite->temporary), "%s.%lu.tmp", pTarget,
                                             (unsigned long)GetCurrentProcessId());
        if (length < 0 || (size_t)length >= sizeof(pWrite->temporary) || !qnPlatform_ToWide(pWrite->temporary, wide, PATH_CAPACITY))
        {
            qnPlatform_SetFileError("the path is too long");
            return false;
        }
        hFile = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        error = hFile == INVALID_HANDLE_VALUE ? GetLastError() : 0;
        if (error == ERROR_ALREADY_EXISTS)
            error = ERROR_FILE_EXISTS;
    }
    if (hFile == INVALID_HANDLE_VALUE)
    {
        qnPlatform_SetFileErrorFromSystem(error);
        return false;
    }
    int descriptor = _open_osfhandle((intptr_t)hFile, _O_WRONLY | _O_BINARY);
    pWrite->pFile = descriptor >= 0 ? _fdopen(descriptor, "wb") : nullptr;
    if (!pWrite->pFile)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        if (descriptor >= 0)
            _close(descriptor);
        else
            CloseHandle(hFile);
        DeleteFileW(wide);
        return false;
    }
    return true;
}

// A link (a reparse point) to a file: the path of the file it names, without the "\\?\" form.
static bool qnPlatform_GetLinkedFile(const wchar_t *pWide, char *pTarget, size_t targetSize)
{
    HANDLE hFile = CreateFileW(pWide, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
    {
        qnPlatform_SetFileError("a symbolic link that leads nowhere");
        return false;
    }
    wchar_t final[PATH_CAPACITY];
    BY_HANDLE_FILE_INFORMATION information;
    DWORD length = GetFinalPathNameByHandleW(hFile, final, PATH_CAPACITY, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    const bool bInformation = GetFileInformationByHandle(hFile, &information) != 0;
    CloseHandle(hFile);
    if (length == 0 || length >= PATH_CAPACITY || !bInformation)
    {
        qnPlatform_SetFileError("a link whose file cannot be named");
        return false;
    }
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    {
        qnPlatform_SetFileError("a folder");
        return false;
    }
    const wchar_t *pFinal = final;
    char prefix[PATH_CAPACITY] = "";
    if (std::wcsncmp(pFinal, L"\\\\?\\UNC\\", 8) == 0)
    {
        pFinal += 8;
        std::strcpy(prefix, "\\\\");
    }
    else if (std::wcsncmp(pFinal, L"\\\\?\\", 4) == 0)
    {
        pFinal += 4;
    }
    char rest[PATH_CAPACITY];
    if (!qnPlatform_FromWide(pFinal, rest, PATH_CAPACITY) ||
        std::snprintf(pTarget, targetSize, "%s%s", prefix, rest) >= (int)targetSize)
    {
        qnPlatform_SetFileError("the path of the file it names is too long");
        return false;
    }
    return true;
}

// A folder from the environment ("APPDATA") with more components after it and a trailing
// backslash, in UTF-8.
static bool qnPlatform_FolderBelowVariable(const wchar_t *pVariable, const char *pBelow, char *pFolder, size_t folderSize)
{
    wchar_t wide[PATH_CAPACITY];
    DWORD length = GetEnvironmentVariableW(pVariable, wide, PATH_CAPACITY);
    char base[PATH_CAPACITY];
    if (length == 0 || length >= PATH_CAPACITY || !qnPlatform_FromWide(wide, base, PATH_CAPACITY))
        return false;
    size_t used = std::strlen(base);
    const char *pSeparator = used && qnPlatform_IsSeparator(base[used - 1]) ? "" : "\\";
    int written = std::snprintf(pFolder, folderSize, "%s%s%s\\", base, pSeparator, pBelow);
    return written > 0 && (size_t)written < folderSize;
}

// Appends one component, with a separator when the path does not end in one.
static bool qnPlatform_AppendComponent(char *pPath, size_t capacity, const char *pComponent, size_t length)
{
    if (length == 0)
        return true;
    if (length >= COMPONENT_CAPACITY)
        return false;
    size_t used = std::strlen(pPath);
    bool bNeedsSeparator = used > 0 && !qnPlatform_IsSeparator(pPath[used - 1]) && pPath[used - 1] != ':';
    if (used + (bNeedsSeparator ? 1 : 0) + length + 1 > capacity)
        return false;
    char *pEnd = pPath + used;
    if (bNeedsSeparator)
        *pEnd++ = '\\';
    std::memcpy(pEnd, pComponent, length);
    pEnd[length] = 0;
    return true;
}

// Copies the part of a path that stands before its relative components: a drive ("C:"),
// a rooted or network start ("\", "\\"), or else the base folder. Returns where the
// components begin, or null when the host path has no room.
static const char *qnPlatform_StartHostPath(const char *pPath, char *pHostPath, size_t hostPathSize)
{
    const char *pStart = g_platform.baseFolder;
    size_t length = std::strlen(g_platform.baseFolder);
    const char *pComponents = pPath;
    bool bDrive = ((pPath[0] | 0x20) >= 'a' && (pPath[0] | 0x20) <= 'z') && pPath[1] == ':';
    if (bDrive)
    {
        pStart = pPath;
        length = qnPlatform_IsSeparator(pPath[2]) ? 3 : 2;
        pComponents = pPath + length;
    }
    else if (qnPlatform_IsSeparator(pPath[0]))
    {
        pStart = "\\\\";
        length = qnPlatform_IsSeparator(pPath[1]) ? 2 : 1;
        pComponents = pPath + length;
    }
    if (length >= hostPathSize)
        return nullptr;
    std::memcpy(pHostPath, pStart, length);
    pHostPath[length] = 0;
    if (bDrive && length == 3)
        pHostPath[2] = '\\';
    return pComponents;
}

// Operations: video

bool qnPlatform_InitVideo(bool bHeadless)
{
    g_platform.hInstance = GetModuleHandleW(nullptr);
    g_platform.bHeadless = bHeadless;
    g_platform.bVideoStarted = true;
    g_platform.bQuitRequested = false;
    return true;
}

void qnPlatform_ShutdownVideo(void)
{
    if (g_platform.className[0])
    {
        wchar_t className[COMPONENT_CAPACITY];
        if (qnPlatform_ToWide(g_platform.className, className, COMPONENT_CAPACITY))
            UnregisterClassW(className, g_platform.hInstance);
        g_platform.className[0] = 0;
    }
    g_platform.bVideoStarted = false;
}

qnPlatformWindow *qnPlatform_CreateWindow(const char *pTitle, int width, int height)
{
    // The title is the class name too: one class per program.
    wchar_t title[COMPONENT_CAPACITY];
    if (!pTitle || !qnPlatform_ToWide(pTitle, title, COMPONENT_CAPACITY))
        return nullptr;
    if (std::strcmp(g_platform.className, pTitle) != 0)
    {
        WNDCLASSEXW windowClass;
        std::memset(&windowClass, 0, sizeof(windowClass));
        windowClass.cbSize = sizeof(windowClass);
        windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_OWNDC;
        windowClass.lpfnWndProc = qnPlatform_WindowProc;
        windowClass.hInstance = g_platform.hInstance;
        windowClass.hIcon = LoadIconW(nullptr, (LPCWSTR)IDI_WINLOGO);
        windowClass.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
        windowClass.lpszClassName = title;
        if (!RegisterClassExW(&windowClass) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        {
            std::printf("\nqnPlatform_CreateWindow:\n\nRegisterClassEx failed (%lu)\n", GetLastError());
            return nullptr;
        }
        std::snprintf(g_platform.className, sizeof(g_platform.className), "%s", pTitle);
    }

    RECT outer = {0, 0, width, height};
    AdjustWindowRectEx(&outer, s_windowStyle, FALSE, s_windowExStyle);
    HWND hWnd = CreateWindowExW(s_windowExStyle, title, title, s_windowStyle, 0, 0, outer.right - outer.left,
                                outer.bottom - outer.top, nullptr, nullptr, g_platform.hInstance, nullptr);
    if (!hWnd)
    {
        std::printf("\nqnPlatform_CreateWindow:\n\nCreateWindowEx failed (%lu)\n", GetLastError());
        return nullptr;
    }
    // Themes and window managers may draw other frames than the system reckons with:
    // grow or shrink the window by what the client area still lacks.
    RECT client;
    if (GetClientRect(hWnd, &client) && (client.right != width || client.bottom != height))
    {
        SetWindowPos(hWnd, nullptr, 0, 0, (outer.right - outer.left) + width - client.right,
                     (outer.bottom - outer.top) + height - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Headless runs keep the window hidden: it still carries the context and its buffers.
    if (!g_platform.bHeadless)
    {
        ShowWindow(hWnd, SW_SHOW);
        SetForegroundWindow(hWnd);
        SetFocus(hWnd);
    }
    return (qnPlatformWindow *)hWnd;
}

void qnPlatform_DestroyWindow(qnPlatformWindow *pWindow)
{
    if (!pWindow)
        return;
    DestroyWindow((HWND)pWindow);
}

void qnPlatform_GetDrawableSize(qnPlatformWindow *pWindow, int *pWidth, int *pHeight)
{
    *pWidth = 0;
    *pHeight = 0;
    RECT client;
    if (pWindow && GetClientRect((HWND)pWindow, &client))
    {
        *pWidth = client.right - client.left;
        *pHeight = client.bottom - client.top;
    }
}

bool qnPlatform_PumpEvents(void)
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_QUIT)
        {
            g_platform.bQuitRequested = true;
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return !g_platform.bQuitRequested;
}

void qnPlatform_RequestQuit(void)
{
    g_platform.bQuitRequested = true;
}

bool qnPlatform_TakeScreenshotRequest(void)
{
    bool bRequested = g_platform.bScreenshotRequested;
    g_platform.bScreenshotRequested = false;
    return bRequested;
}

// Operations: OpenGL context

void *qnPlatform_CreateGLContext(qnPlatformWindow *pWindow, int colourBits, int depthBits)
{
    if (!pWindow)
        return nullptr;
    // The window's class owns its device context: it stays valid for the window's life.
    HDC hDC = GetDC((HWND)pWindow);
    if (!hDC)
        return nullptr;
    PIXELFORMATDESCRIPTOR pixelFormatDescriptor;
    std::memset(&pixelFormatDescriptor, 0, sizeof(pixelFormatDescriptor));
    pixelFormatDescriptor.nSize = sizeof(pixelFormatDescriptor);
    pixelFormatDescriptor.nVersion = 1;
    pixelFormatDescriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pixelFormatDescriptor.iPixelType = PFD_TYPE_RGBA;
    pixelFormatDescriptor.cColorBits = (BYTE)colourBits;
    pixelFormatDescriptor.cDepthBits = (BYTE)depthBits;
    pixelFormatDescriptor.iLayerType = PFD_MAIN_PLANE;
    // A window keeps the first pixel format it was given; a second context reuses it.
    if (GetPixelFormat(hDC) == 0)
    {
        int pixelFormat = ChoosePixelFormat(hDC, &pixelFormatDescriptor);
        if (pixelFormat == 0 || !SetPixelFormat(hDC, pixelFormat, &pixelFormatDescriptor))
        {
            std::printf("\nqnPlatform_CreateGLContext:\n\nno pixel format (%lu)\n", GetLastError());
            return nullptr;
        }
    }
    HGLRC hGLRC = wglCreateContext(hDC);
    if (!hGLRC)
    {
        std::printf("\nqnPlatform_CreateGLContext:\n\nwglCreateContext failed (%lu)\n", GetLastError());
        return nullptr;
    }
    if (!wglMakeCurrent(hDC, hGLRC))
    {
        wglDeleteContext(hGLRC);
        return nullptr;
    }
    return hGLRC;
}

void qnPlatform_DestroyGLContext(void *pContext)
{
    if (!pContext)
        return;
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext((HGLRC)pContext);
}

void qnPlatform_SwapBuffers(qnPlatformWindow *pWindow)
{
    if (g_platform.pPresentHook)
        g_platform.pPresentHook(g_platform.pPresentUser);
    if (pWindow)
        SwapBuffers(GetDC((HWND)pWindow));
}

void *qnPlatform_GetGLProcAddress(const char *pName)
{
    PROC pProc = wglGetProcAddress(pName);
    // Some drivers answer small numbers instead of null for names they do not know.
    intptr_t value = (intptr_t)pProc;
    if (value >= -1 && value <= 3)
    {
        if (!g_platform.hOpenGL)
            g_platform.hOpenGL = GetModuleHandleW(L"opengl32.dll");
        pProc = g_platform.hOpenGL ? GetProcAddress(g_platform.hOpenGL, pName) : nullptr;
    }
    return (void *)pProc;
}

void qnPlatform_SetPresentHook(qnPlatformPresentHook pHook, void *pUser)
{
    g_platform.pPresentHook = pHook;
    g_platform.pPresentUser = pUser;
}

// Operations: keyboard

uint32_t qnPlatform_GetKeyboardKeys(void)
{
    if (!g_platform.bVideoStarted)
        return 0;
    uint32_t keys = 0;
    for (int i = 0; i < qnPlatformKey_Max; ++i)
    {
        UINT virtualKey = s_keyCodes[i].code;
        if (s_keyCodes[i].kind == qnPlatformKeyKind_ScanCode)
            virtualKey = MapVirtualKeyW(s_keyCodes[i].code, MAPVK_VSC_TO_VK);
        // The high bit: down now; the low bit: pressed since the last query.
        if (virtualKey && (GetAsyncKeyState((int)virtualKey) & 0x8001))
            keys |= 1u << i;
    }
    return keys;
}

uint32_t qnPlatform_GetGamepadKeys(void)
{
    return 0;
}

uint32_t qnPlatform_GetKeys(void)
{
    if (g_platform.pKeySource)
        return g_platform.pKeySource() & ((1u << qnPlatformKey_Max) - 1);
    return qnPlatform_GetKeyboardKeys() | qnPlatform_GetGamepadKeys();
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
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return (uint64_t)counter.QuadPart;
}

uint64_t qnPlatform_GetCounterFrequency(void)
{
    if (g_platform.pCounterSource)
        return g_platform.counterFrequency;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return (uint64_t)frequency.QuadPart;
}

void qnPlatform_SetCounterSource(qnPlatformCounterSource pSource, uint64_t frequency)
{
    g_platform.pCounterSource = pSource;
    g_platform.counterFrequency = pSource ? frequency : 0;
}

// Operations: sleeping and processor time

void qnPlatform_Sleep(uint32_t milliseconds)
{
    if (g_platform.pSleepSource)
    {
        g_platform.pSleepSource(milliseconds);
        return;
    }
    // Sleep wakes on the system's timer step (15.6 ms unless some program asked for less); a
    // high-resolution timer does not. Where there is none, the engine's pacing learns the step.
    HANDLE hTimer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (hTimer)
    {
        LARGE_INTEGER due;
        due.QuadPart = -(LONGLONG)milliseconds * 10000;  // relative, in 100 ns steps
        bool bWaited = SetWaitableTimer(hTimer, &due, 0, nullptr, nullptr, FALSE) &&
                       WaitForSingleObject(hTimer, INFINITE) == WAIT_OBJECT_0;
        CloseHandle(hTimer);
        if (bWaited)
            return;
    }
    Sleep(milliseconds);
}

void qnPlatform_SetSleepSource(qnPlatformSleepSource pSource)
{
    g_platform.pSleepSource = pSource;
}

uint64_t qnPlatform_GetProcessTime(void)
{
    FILETIME creation, exit, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &creation, &exit, &kernel, &user))
        return 0;
    uint64_t ticks = ((uint64_t)kernel.dwHighDateTime << 32 | kernel.dwLowDateTime) +
                     ((uint64_t)user.dwHighDateTime << 32 | user.dwLowDateTime);
    return ticks / 10;  // 100 ns steps
}

// Operations: files

void qnPlatform_SetBaseFolder(const char *pFolder)
{
    g_platform.baseFolder[0] = 0;
    if (pFolder)
        std::snprintf(g_platform.baseFolder, PATH_CAPACITY, "%s", pFolder);
}

const char *qnPlatform_GetExecutableFolder(void)
{
    if (!g_platform.executableFolder[0])
    {
        wchar_t path[PATH_CAPACITY];
        DWORD length = GetModuleFileNameW(nullptr, path, PATH_CAPACITY);
        if (length == 0 || length >= PATH_CAPACITY)
            return ".\\";
        char utf8[PATH_CAPACITY];
        if (!qnPlatform_FromWide(path, utf8, PATH_CAPACITY))
            return ".\\";
        char *pSlash = std::strrchr(utf8, '\\');
        if (pSlash)
            pSlash[1] = 0;
        std::snprintf(g_platform.executableFolder, PATH_CAPACITY, "%s", utf8);
    }
    return g_platform.executableFolder;
}

bool qnPlatform_ResolvePath(const char *pPath, bool bForWriting, char *pHostPath, size_t hostPathSize)
{
    // Names on Windows already ignore letter case and take backslashes: the path keeps its
    // own spelling, each component checked for length and empty ones dropped.
    (void)bForWriting;
    if (!pPath || !pHostPath || hostPathSize == 0)
        return false;
    pHostPath[0] = 0;
    const char *pComponent = qnPlatform_StartHostPath(pPath, pHostPath, hostPathSize);
    if (!pComponent)
        return false;
    while (*pComponent)
    {
        const char *pEnd = pComponent;
        while (*pEnd && !qnPlatform_IsSeparator(*pEnd))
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
    if (!pMode || !qnPlatform_ResolvePath(pPath, bForWriting, hostPath, sizeof(hostPath)))
    {
        qnPlatform_SetFileError("the path is too long");
        return nullptr;
    }
    return qnPlatform_OpenHostFile(hostPath, pMode);
}

FILE *qnPlatform_OpenHostFile(const char *pHostPath, const char *pMode)
{
    wchar_t widePath[PATH_CAPACITY], wideMode[16];
    if (!pHostPath || !pMode || !qnPlatform_ToWide(pHostPath, widePath, PATH_CAPACITY) ||
        !qnPlatform_ToWide(pMode, wideMode, 16))
    {
        qnPlatform_SetFileError("no file named");
        return nullptr;
    }
    // Folders and devices (the device namespace, and names such as CON or NUL in any folder)
    // are refused by name; anything else that opens is looked at below.
    DWORD attributes = GetFileAttributesW(widePath);
    if ((attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) ||
        qnPlatform_IsDeviceName(pHostPath))
    {
        qnPlatform_SetFileError("not a regular file");
        return nullptr;
    }
    FILE *pFile = _wfopen(widePath, wideMode);
    if (!pFile)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        return nullptr;
    }
    // Opening a pipe or a device does not wait, reading from it would: only files on a disk are kept.
    if (GetFileType((HANDLE)_get_osfhandle(_fileno(pFile))) != FILE_TYPE_DISK)
    {
        std::fclose(pFile);
        qnPlatform_SetFileError("not a regular file");
        return nullptr;
    }
    return pFile;
}

bool qnPlatform_CloseWrittenFile(FILE *pFile)
{
    if (!pFile)
        return false;
    bool bWritten = std::fflush(pFile) == 0 && _commit(_fileno(pFile)) == 0;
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
    // The runtime's rename refuses to replace a file that exists.
    wchar_t wideFrom[PATH_CAPACITY], wideTo[PATH_CAPACITY];
    if (!qnPlatform_ToWide(pFromHostPath, wideFrom, PATH_CAPACITY) || !qnPlatform_ToWide(pToHostPath, wideTo, PATH_CAPACITY))
    {
        qnPlatform_SetFileError("no file named");
        return false;
    }
    if (MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    qnPlatform_SetFileErrorFromSystem(GetLastError());
    return false;
}

bool qnPlatform_RemoveFile(const char *pHostPath)
{
    wchar_t widePath[PATH_CAPACITY];
    if (!qnPlatform_ToWide(pHostPath, widePath, PATH_CAPACITY))
    {
        qnPlatform_SetFileError("no file named");
        return false;
    }
    if (DeleteFileW(widePath))
        return true;
    qnPlatform_SetFileErrorFromSystem(GetLastError());
    return false;
}

const char *qnPlatform_GetFileError(void)
{
    return g_platform.fileError;
}

uint32_t qnPlatform_GetProcessId(void)
{
    return (uint32_t)GetCurrentProcessId();
}

bool qnPlatform_IsFolderWritable(const char *pPath)
{
    char hostPath[PATH_CAPACITY];
    wchar_t widePath[PATH_CAPACITY];
    if (!qnPlatform_ResolvePath(pPath, false, hostPath, sizeof(hostPath)) ||
        !qnPlatform_ToWide(hostPath, widePath, PATH_CAPACITY) || !qnPlatform_IsDirectory(widePath))
        return false;
    // Permissions on Windows are lists of rights, not a mode to read: a file made and gone
    // again is the answer.
    wchar_t probe[PATH_CAPACITY + 64];
    std::swprintf(probe, PATH_CAPACITY + 64, L"%ls\\plim-write-test-%lu.tmp", widePath, GetCurrentProcessId());
    HANDLE hFile = CreateFileW(probe, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (hFile == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(hFile);
    return true;
}

bool qnPlatform_CreateFolders(const char *pPath)
{
    char hostPath[PATH_CAPACITY];
    wchar_t widePath[PATH_CAPACITY];
    if (!qnPlatform_ResolvePath(pPath, true, hostPath, sizeof(hostPath)) ||
        !qnPlatform_ToWide(hostPath, widePath, PATH_CAPACITY))
        return false;
    // Each folder from the top down. A drive or a share cannot be made, only what lies in them.
    for (wchar_t *pEnd = widePath + 1; *pEnd; ++pEnd)
    {
        if (*pEnd != L'\\' || pEnd[-1] == L':' || pEnd[-1] == L'\\')
            continue;
        *pEnd = 0;
        if (!qnPlatform_IsDirectory(widePath))
            CreateDirectoryW(widePath, nullptr);
        *pEnd = L'\\';
    }
    DWORD error = ERROR_PATH_NOT_FOUND;
    if (!qnPlatform_IsDirectory(widePath) && !CreateDirectoryW(widePath, nullptr))
        error = GetLastError();
    if (qnPlatform_IsDirectory(widePath))
        return true;
    if (error == ERROR_ACCESS_DENIED || error == ERROR_ALREADY_EXISTS)
    {
        char text[FILE_ERROR_CAPACITY];
        std::snprintf(text, sizeof(text), "'%s' %s", hostPath,
                      error == ERROR_ACCESS_DENIED ? "cannot be made: the folder it lies in is not writable" : "is not a folder");
        qnPlatform_SetFileError(text);
    }
    else
    {
        qnPlatform_SetFileErrorFromSystem(error);
    }
    return false;
}

bool qnPlatform_BeginFileWrite(qnPlatformFileWrite *pWrite, const char *pHostPath)
{
    *pWrite = {};
    pWrite->folder = -1;
    wchar_t wide[PATH_CAPACITY];
    if (!pHostPath || !pHostPath[0] || !qnPlatform_ToWide(pHostPath, wide, PATH_CAPACITY))
    {
        qnPlatform_SetFileError("no file named");
        return false;
    }
    if (qnPlatform_IsDeviceName(pHostPath))
    {
        if (!qnPlatform_IsStreamDevice(pHostPath))
        {
            qnPlatform_SetFileError("a device that holds a file system: never written as a file");
            return false;
        }
        pWrite->pFile = _wfopen(wide, L"wb");
        if (!pWrite->pFile)
        {
            qnPlatform_SetFileErrorFromErrno(errno);
            return false;
        }
        pWrite->bInPlace = true;
        std::snprintf(pWrite->target, sizeof(pWrite->target), "%s", pHostPath);
        return true;
    }
    const DWORD attributes = GetFileAttributesW(wide);
    if (attributes == INVALID_FILE_ATTRIBUTES)
    {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND)
        {
            qnPlatform_SetFileErrorFromSystem(error);
            return false;
        }
        return qnPlatform_BeginWriteBeside(pWrite, pHostPath);
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    {
        qnPlatform_SetFileError("a folder");
        return false;
    }
    // A link to a file: the file it names is the one replaced.
    char target[PATH_CAPACITY];
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && !qnPlatform_GetLinkedFile(wide, target, sizeof(target)))
        return false;
    return qnPlatform_BeginWriteBeside(pWrite, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? target : pHostPath);
}

// Walks the name below the folder: every part on the way must be a folder that is not a link
// (made when missing, if bMake), and the last one, if there, a file that is not a link.
static bool qnPlatform_WalkBelow(const char *pFolder, const char *pName, bool bMake, char *pPath, size_t pathSize)
{
    std::snprintf(pPath, pathSize, "%s", pFolder[0] ? pFolder : ".");
    const char *pRest = pName;
    char component[COMPONENT_CAPACITY];
    for (bool bLast = false; !bLast;)
    {
        if (!qnPlatform_NextComponent(&pRest, component, &bLast))
        {
            qnPlatform_SetFileError("not a name below the folder (an empty part, '.' or '..')");
            return false;
        }
        if (!qnPlatform_AppendComponent(pPath, pathSize, component, std::strlen(component)))
        {
            qnPlatform_SetFileError("the path is too long");
            return false;
        }
        wchar_t wide[PATH_CAPACITY];
        if (!qnPlatform_ToWide(pPath, wide, PATH_CAPACITY))
        {
            qnPlatform_SetFileError("no file named");
            return false;
        }
        DWORD attributes = GetFileAttributesW(wide);
        if (attributes == INVALID_FILE_ATTRIBUTES && !bLast && bMake && CreateDirectoryW(wide, nullptr))
            attributes = GetFileAttributesW(wide);
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        const bool bFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        const char *pWhat = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? "a symbolic link"
                            : bLast && (bFolder || qnPlatform_IsDeviceName(pPath)) ? "not a regular file"
                            : !bLast && !bFolder                                   ? "not a folder"
                                                                                   : nullptr;
        if (pWhat)
        {
            char text[FILE_ERROR_CAPACITY];
            std::snprintf(text, sizeof(text), "'%s' is %s", pPath, pWhat);
            qnPlatform_SetFileError(text);
            return false;
        }
    }
    return true;
}

bool qnPlatform_BeginFileWriteBelow(qnPlatformFileWrite *pWrite, const char *pFolder, const char *pName)
{
    *pWrite = {};
    pWrite->folder = -1;
    char path[PATH_CAPACITY];
    if (!pFolder || !pName)
    {
        qnPlatform_SetFileError("no file named");
        return false;
    }
    if (pFolder[0] && !qnPlatform_CreateFolders(pFolder))
    {
        qnPlatform_SetFileError("the folder cannot be made");
        return false;
    }
    return qnPlatform_WalkBelow(pFolder, pName, true, path, sizeof(path)) && qnPlatform_BeginWriteBeside(pWrite, path);
}

bool qnPlatform_CheckFileBelow(const char *pFolder, const char *pName)
{
    char path[PATH_CAPACITY];
    return pFolder && pName && qnPlatform_WalkBelow(pFolder, pName, false, path, sizeof(path));
}

bool qnPlatform_EndFileWrite(qnPlatformFileWrite *pWrite, bool bKeep)
{
    if (!pWrite->pFile)
        return false;
    bool bKept = bKeep && std::fflush(pWrite->pFile) == 0 && (pWrite->bInPlace || _commit(_fileno(pWrite->pFile)) == 0);
    if (bKeep && !bKept)
        qnPlatform_SetFileErrorFromErrno(errno);
    if (std::fclose(pWrite->pFile) != 0 && bKept)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        bKept = false;
    }
    if (!pWrite->bInPlace)
    {
        wchar_t wideFrom[PATH_CAPACITY], wideTo[PATH_CAPACITY];
        const bool bNamed = qnPlatform_ToWide(pWrite->temporary, wideFrom, PATH_CAPACITY) &&
                            qnPlatform_ToWide(pWrite->target, wideTo, PATH_CAPACITY);
        if (bKept && (!bNamed || !MoveFileExW(wideFrom, wideTo, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)))
        {
            qnPlatform_SetFileErrorFromSystem(GetLastError());
            bKept = false;
        }
        if (!bKept && bNamed)
            DeleteFileW(wideFrom);
    }
    *pWrite = {};
    pWrite->folder = -1;
    return bKept;
}

bool qnPlatform_GetUserDataFolder(const char *pName, char *pFolder, size_t folderSize)
{
    // The roaming application data, as Windows programs keep their players' files.
    return pName && pName[0] && pFolder && folderSize && qnPlatform_FolderBelowVariable(L"APPDATA", pName, pFolder, folderSize);
}

bool qnPlatform_GetPicturesFolder(char *pFolder, size_t folderSize)
{
    // The shell's own lookup lives in a library the program does without: the profile's folder.
    wchar_t widePath[PATH_CAPACITY];
    if (!pFolder || folderSize == 0 || !qnPlatform_FolderBelowVariable(L"USERPROFILE", "Pictures", pFolder, folderSize) ||
        !qnPlatform_ToWide(pFolder, widePath, PATH_CAPACITY) || !qnPlatform_IsDirectory(widePath))
        return false;
    return true;
}
