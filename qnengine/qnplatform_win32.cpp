// The platform layer on Windows, straight over Win32 and WGL: a window class
// and window, its message pump, the asynchronous key state, the performance
// counter, WGL contexts and entry points, and files. Host paths are UTF-8 and
// opened through the wide-character file calls, so any folder a player unpacks
// the game into works whatever the system's code page.
//
// The window keeps the size it was made with (no resizing, no Alt+Enter) and game
// controllers are not read here: the keyboard plays the game.
#include "qnengine/qnplatform.h"
#include "qnengine/qnassert.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <mmsystem.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <io.h>

// Constants

// Audio through waveOut: four buffers of 1024 stereo frames (about 23 ms each at 44.1 kHz)
// queued in turn, refilled by a thread of ours as the device hands each back.
#define AUDIO_BUFFERS 4
#define AUDIO_BUFFER_FRAMES 1024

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
    qnPlatformKeyKind_ScanCode,   // a letter, digit or sign, read by its position on the keyboard
};

// A physical key by its code (qnkeynames.h: the USB usage of its place) and how Windows reads it.
struct qnPlatformKeyCode
{
    uint8_t usage;
    qnPlatformKeyKind kind;
    UINT code;
};

#define VK_KEY(usage, vk) {usage, qnPlatformKeyKind_VirtualKey, vk}
#define SCAN_KEY(usage, scan) {usage, qnPlatformKeyKind_ScanCode, scan}

// Every key qnkeynames.h names. Scan codes are the positions on a standard keyboard, mapped to
// the layout's virtual keys when read, as on every host; the keypad's Enter is Return to the
// key state.
static constexpr qnPlatformKeyCode s_keyCodes[] = {
    SCAN_KEY(4, 0x1E), SCAN_KEY(5, 0x30), SCAN_KEY(6, 0x2E), SCAN_KEY(7, 0x20), SCAN_KEY(8, 0x12),   // A-E
    SCAN_KEY(9, 0x21), SCAN_KEY(10, 0x22), SCAN_KEY(11, 0x23), SCAN_KEY(12, 0x17), SCAN_KEY(13, 0x24), // F-J
    SCAN_KEY(14, 0x25), SCAN_KEY(15, 0x26), SCAN_KEY(16, 0x32), SCAN_KEY(17, 0x31), SCAN_KEY(18, 0x18), // K-O
    SCAN_KEY(19, 0x19), SCAN_KEY(20, 0x10), SCAN_KEY(21, 0x13), SCAN_KEY(22, 0x1F), SCAN_KEY(23, 0x14), // P-T
    SCAN_KEY(24, 0x16), SCAN_KEY(25, 0x2F), SCAN_KEY(26, 0x11), SCAN_KEY(27, 0x2D), SCAN_KEY(28, 0x15), // U-Y
    SCAN_KEY(29, 0x2C),                                                                                  // Z
    SCAN_KEY(30, 0x02), SCAN_KEY(31, 0x03), SCAN_KEY(32, 0x04), SCAN_KEY(33, 0x05), SCAN_KEY(34, 0x06), // 1-5
    SCAN_KEY(35, 0x07), SCAN_KEY(36, 0x08), SCAN_KEY(37, 0x09), SCAN_KEY(38, 0x0A), SCAN_KEY(39, 0x0B), // 6-0
    VK_KEY(40, VK_RETURN), VK_KEY(41, VK_ESCAPE), VK_KEY(42, VK_BACK), VK_KEY(43, VK_TAB), VK_KEY(44, VK_SPACE),
    SCAN_KEY(45, 0x0C), SCAN_KEY(46, 0x0D), SCAN_KEY(47, 0x1A), SCAN_KEY(48, 0x1B), SCAN_KEY(49, 0x2B), // - = [ ] backslash
    SCAN_KEY(50, 0x2B), SCAN_KEY(51, 0x27), SCAN_KEY(52, 0x28), SCAN_KEY(53, 0x29), SCAN_KEY(54, 0x33), // # ; ' ` ,
    SCAN_KEY(55, 0x34), SCAN_KEY(56, 0x35), VK_KEY(57, VK_CAPITAL),                                      // . / CapsLock
    VK_KEY(58, VK_F1), VK_KEY(59, VK_F2), VK_KEY(60, VK_F3), VK_KEY(61, VK_F4), VK_KEY(62, VK_F5), VK_KEY(63, VK_F6),
    VK_KEY(64, VK_F7), VK_KEY(65, VK_F8), VK_KEY(66, VK_F9), VK_KEY(67, VK_F10), VK_KEY(68, VK_F11), VK_KEY(69, VK_F12),
    VK_KEY(70, VK_SNAPSHOT), VK_KEY(71, VK_SCROLL), VK_KEY(72, VK_PAUSE), VK_KEY(73, VK_INSERT), VK_KEY(74, VK_HOME),
    VK_KEY(75, VK_PRIOR), VK_KEY(76, VK_DELETE), VK_KEY(77, VK_END), VK_KEY(78, VK_NEXT),
    VK_KEY(79, VK_RIGHT), VK_KEY(80, VK_LEFT), VK_KEY(81, VK_DOWN), VK_KEY(82, VK_UP),
    VK_KEY(83, VK_NUMLOCK), VK_KEY(84, VK_DIVIDE), VK_KEY(85, VK_MULTIPLY), VK_KEY(86, VK_SUBTRACT), VK_KEY(87, VK_ADD),
    VK_KEY(88, VK_RETURN), VK_KEY(89, VK_NUMPAD1), VK_KEY(90, VK_NUMPAD2), VK_KEY(91, VK_NUMPAD3),
    VK_KEY(92, VK_NUMPAD4), VK_KEY(93, VK_NUMPAD5), VK_KEY(94, VK_NUMPAD6), VK_KEY(95, VK_NUMPAD7),
    VK_KEY(96, VK_NUMPAD8), VK_KEY(97, VK_NUMPAD9), VK_KEY(98, VK_NUMPAD0), VK_KEY(99, VK_DECIMAL), VK_KEY(101, VK_APPS),
    VK_KEY(224, VK_LCONTROL), VK_KEY(225, VK_LSHIFT), VK_KEY(226, VK_LMENU), VK_KEY(227, VK_LWIN),
    VK_KEY(228, VK_RCONTROL), VK_KEY(229, VK_RSHIFT), VK_KEY(230, VK_RMENU), VK_KEY(231, VK_RWIN),
};

#undef VK_KEY
#undef SCAN_KEY

// The fifteen keys' own keys by key index, as codes: the cursor keys, S A W D Q E, F1 to F5.
static constexpr uint8_t s_ownKeys[qnPlatformKey_Max] = {82, 81, 80, 79, 22, 4, 26, 7, 20, 8, 58, 59, 60, 61, 62};

// The screenshot key drives the program, never the game.
#define qnPLATFORM_SCREENSHOT_USAGE 69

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
    uint32_t keyBindings[qnPlatformKey_Max]; // codes chosen for each key; 0: its own
    qnPlatformCounterSource pCounterSource;
    uint64_t counterFrequency;
    qnPlatformSleepSource pSleepSource;
    qnPlatformPresentHook pPresentHook;
    void *pPresentUser;
    char baseFolder[PATH_CAPACITY];
    char executableFolder[PATH_CAPACITY];
    char fileError[FILE_ERROR_CAPACITY];
    // Audio: the thread refills the buffers the device has played; the lock is the hand-over's.
    HWAVEOUT hWaveOut;
    HANDLE hAudioEvent;
    HANDLE hAudioThread;
    volatile LONG bAudioStopping;
    bool bAudioLockMade;
    CRITICAL_SECTION audioLock;
    qnPlatformAudioCallback pAudioCallback;
    WAVEHDR audioHeaders[AUDIO_BUFFERS];
    int16_t audioBuffers[AUDIO_BUFFERS][AUDIO_BUFFER_FRAMES * 2];
    char audioError[FILE_ERROR_CAPACITY];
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

// The layout's virtual key at a physical key's place; 0 for a code Windows has no key for, and
// for the screenshot key.
static UINT qnPlatform_VirtualKeyOfCode(uint32_t usage)
{
    if (usage == qnPLATFORM_SCREENSHOT_USAGE)
        return 0;
    for (const qnPlatformKeyCode &key : s_keyCodes)
    {
        if (key.usage == usage)
            return key.kind == qnPlatformKeyKind_ScanCode ? MapVirtualKeyW(key.code, MAPVK_VSC_TO_VK) : key.code;
    }
    return 0;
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

// The window keeps the size it was made with.
void qnPlatform_SetFullscreen(qnPlatformWindow *, bool)
{
}

bool qnPlatform_IsFullscreen(qnPlatformWindow *)
{
    return false;
}

bool qnPlatform_IsDisplayMissing(void)
{
    return false;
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

// Operations: audio

// Fills a buffer from the callback and hands it to the device.
static void qnPlatform_QueueAudio(WAVEHDR *pHeader)
{
    g_platform.pAudioCallback((int16_t *)pHeader->lpData, AUDIO_BUFFER_FRAMES);
    waveOutWrite(g_platform.hWaveOut, pHeader, sizeof(*pHeader));
}

static DWORD WINAPI qnPlatform_AudioThread(LPVOID)
{
    while (!g_platform.bAudioStopping)
    {
        WaitForSingleObject(g_platform.hAudioEvent, 100);
        for (WAVEHDR &header : g_platform.audioHeaders)
        {
            if (!g_platform.bAudioStopping && (header.dwFlags & WHDR_DONE))
                qnPlatform_QueueAudio(&header);
        }
    }
    return 0;
}

static bool qnPlatform_FailAudio(const char *pWhy, MMRESULT result)
{
    std::snprintf(g_platform.audioError, sizeof(g_platform.audioError), "%s (waveOut error %u)", pWhy, (unsigned)result);
    qnPlatform_CloseAudio();
    return false;
}

bool qnPlatform_OpenAudio(uint32_t sampleRate, qnPlatformAudioCallback pCallback)
{
    qnPlatform_CloseAudio();
    g_platform.audioError[0] = 0;
    if (!pCallback)
        return qnPlatform_FailAudio("no callback", 0);
    if (g_platform.bHeadless)
    {
        std::snprintf(g_platform.audioError, sizeof(g_platform.audioError), "a headless run has no audio device");
        return false;
    }
    if (!g_platform.bAudioLockMade)
        InitializeCriticalSection(&g_platform.audioLock);
    g_platform.bAudioLockMade = true;
    g_platform.pAudioCallback = pCallback;
    g_platform.bAudioStopping = 0;
    g_platform.hAudioEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!g_platform.hAudioEvent)
        return qnPlatform_FailAudio("no event for the audio thread", 0);
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = sampleRate;
    format.wBitsPerSample = 16;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = sampleRate * 4;
    MMRESULT result = waveOutOpen(&g_platform.hWaveOut, WAVE_MAPPER, &format, (DWORD_PTR)g_platform.hAudioEvent, 0,
                                  CALLBACK_EVENT);
    if (result != MMSYSERR_NOERROR)
    {
        g_platform.hWaveOut = nullptr;
        return qnPlatform_FailAudio("no audio device", result);
    }
    for (int i = 0; i < AUDIO_BUFFERS; ++i)
    {
        WAVEHDR &header = g_platform.audioHeaders[i];
        std::memset(&header, 0, sizeof(header));
        header.lpData = (LPSTR)g_platform.audioBuffers[i];
        header.dwBufferLength = sizeof(g_platform.audioBuffers[i]);
        result = waveOutPrepareHeader(g_platform.hWaveOut, &header, sizeof(header));
        if (result != MMSYSERR_NOERROR)
            return qnPlatform_FailAudio("the audio buffers could not be prepared", result);
    }
    // All queued at once, then each refilled as it comes back.
    for (WAVEHDR &header : g_platform.audioHeaders)
        qnPlatform_QueueAudio(&header);
    g_platform.hAudioThread = CreateThread(nullptr, 0, qnPlatform_AudioThread, nullptr, 0, nullptr);
    if (!g_platform.hAudioThread)
        return qnPlatform_FailAudio("no audio thread", 0);
    SetThreadPriority(g_platform.hAudioThread, THREAD_PRIORITY_TIME_CRITICAL);
    return true;
}

void qnPlatform_CloseAudio(void)
{
    if (g_platform.hAudioThread)
    {
        g_platform.bAudioStopping = 1;
        SetEvent(g_platform.hAudioEvent);
        WaitForSingleObject(g_platform.hAudioThread, INFINITE);
        CloseHandle(g_platform.hAudioThread);
    }
    g_platform.hAudioThread = nullptr;
    if (g_platform.hWaveOut)
    {
        waveOutReset(g_platform.hWaveOut);
        for (WAVEHDR &header : g_platform.audioHeaders)
        {
            if (header.dwFlags & WHDR_PREPARED)
                waveOutUnprepareHeader(g_platform.hWaveOut, &header, sizeof(header));
        }
        waveOutClose(g_platform.hWaveOut);
    }
    g_platform.hWaveOut = nullptr;
    if (g_platform.hAudioEvent)
        CloseHandle(g_platform.hAudioEvent);
    g_platform.hAudioEvent = nullptr;
    g_platform.pAudioCallback = nullptr;
}

void qnPlatform_LockAudio(void)
{
    if (g_platform.hWaveOut)
        EnterCriticalSection(&g_platform.audioLock);
}

void qnPlatform_UnlockAudio(void)
{
    if (g_platform.hWaveOut)
        LeaveCriticalSection(&g_platform.audioLock);
}

const char *qnPlatform_GetAudioError(void)
{
    return g_platform.audioError;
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
        for (uint32_t codes = qnPlatform_GetKeyBinding((qnPlatformKey)i); codes; codes >>= 8)
        {
            UINT virtualKey = qnPlatform_VirtualKeyOfCode(codes & 0xFF);
            // The high bit: down now; the low bit: pressed since the last query.
            if (virtualKey && (GetAsyncKeyState((int)virtualKey) & 0x8001))
                keys |= 1u << i;
        }
    }
    return keys;
}

uint32_t qnPlatform_GetGamepadKeys(void)
{
    return 0;
}

int qnPlatform_AddGamepadMappings(const char *)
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

void qnPlatform_BindKey(qnPlatformKey key, uint32_t codes)
{
    qnASSERT(key >= 0 && key < qnPlatformKey_Max);
    g_platform.keyBindings[key] = codes;
}

uint32_t qnPlatform_GetKeyBinding(qnPlatformKey key)
{
    qnASSERT(key >= 0 && key < qnPlatformKey_Max);
    return g_platform.keyBindings[key] ? g_platform.keyBindings[key] : s_ownKeys[key];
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
