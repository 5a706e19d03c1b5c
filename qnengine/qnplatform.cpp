#include "qnengine/qnplatform.h"
#include "qnengine/qnassert.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

// Constants

#define PATH_CAPACITY qnPLATFORM_PATH_LENGTH
#define FILE_ERROR_CAPACITY (PATH_CAPACITY + 256) // room for a path and what is wrong with it

// SDL scan codes of the fifteen keys, by key index: physical positions, so
// the letter keys sit where they do on any keyboard layout. A scan code is the
// key's code in qnkeynames.h. These hold the keys that are not bound to others.
static constexpr SDL_Scancode s_keyScancodes[qnPlatformKey_Max] = {
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_S,  SDL_SCANCODE_A,    SDL_SCANCODE_W,    SDL_SCANCODE_D,
    SDL_SCANCODE_Q,  SDL_SCANCODE_E,    SDL_SCANCODE_F1,   SDL_SCANCODE_F2,
    SDL_SCANCODE_F3, SDL_SCANCODE_F4,   SDL_SCANCODE_F5,
};

// Keys that drive the program rather than the game: never part of the key word.
#define qnPLATFORM_SCREENSHOT_SCANCODE SDL_SCANCODE_F12

#define qnPLATFORM_MAX_GAMEPADS 8
// How far a stick must lean (of 32767) before it counts as a direction: a worn stick
// resting off centre does not steer.
#define qnPLATFORM_STICK_DEAD_ZONE 12000
// Triggers count as held from half way down.
#define qnPLATFORM_TRIGGER_THRESHOLD 16384

// A game controller's buttons by the key they stand for. SDL names the face buttons by
// position (A is the lowest), so every pad puts the same action in the same place.
struct qnPlatformPadButton
{
    SDL_GameControllerButton button;
    qnPlatformKey key;
};

static constexpr qnPlatformPadButton s_padButtons[] = {
    {SDL_CONTROLLER_BUTTON_DPAD_UP, qnPlatformKey_Up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, qnPlatformKey_Down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, qnPlatformKey_Left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, qnPlatformKey_Right},
    {SDL_CONTROLLER_BUTTON_A, qnPlatformKey_S},
    {SDL_CONTROLLER_BUTTON_B, qnPlatformKey_A},
    {SDL_CONTROLLER_BUTTON_X, qnPlatformKey_W},
    {SDL_CONTROLLER_BUTTON_Y, qnPlatformKey_D},
    {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, qnPlatformKey_Q},
    {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, qnPlatformKey_E},
    {SDL_CONTROLLER_BUTTON_START, qnPlatformKey_F1},
    {SDL_CONTROLLER_BUTTON_RIGHTSTICK, qnPlatformKey_F2},
    {SDL_CONTROLLER_BUTTON_BACK, qnPlatformKey_F5},
};

// An axis past its threshold in one direction holds a key; sticks run from -32768
// (left, up) to 32767, triggers from 0 (released) to 32767.
struct qnPlatformPadAxis
{
    SDL_GameControllerAxis axis;
    int32_t sign;
    int32_t threshold;
    qnPlatformKey key;
};

static constexpr qnPlatformPadAxis s_padAxes[] = {
    {SDL_CONTROLLER_AXIS_LEFTX, -1, qnPLATFORM_STICK_DEAD_ZONE, qnPlatformKey_Left},
    {SDL_CONTROLLER_AXIS_LEFTX, 1, qnPLATFORM_STICK_DEAD_ZONE, qnPlatformKey_Right},
    {SDL_CONTROLLER_AXIS_LEFTY, -1, qnPLATFORM_STICK_DEAD_ZONE, qnPlatformKey_Up},
    {SDL_CONTROLLER_AXIS_LEFTY, 1, qnPLATFORM_STICK_DEAD_ZONE, qnPlatformKey_Down},
    {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 1, qnPLATFORM_TRIGGER_THRESHOLD, qnPlatformKey_F3},
    {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1, qnPLATFORM_TRIGGER_THRESHOLD, qnPlatformKey_F4},
};

// Records

struct qnPlatform
{
    bool bVideoStarted;
    bool bHeadless;                     // started with the offscreen driver: no audio either
    bool bAudioStarted;
    SDL_AudioDeviceID audioDevice;      // 0 while no output is open
    qnPlatformAudioCallback pAudioCallback;
    char audioError[FILE_ERROR_CAPACITY];
    bool bGamepadsStarted;
    bool bDisplayMissing;
    bool bOwnFullscreen;         // the window covers the screen by its own size, without a window manager
    SDL_Rect windowedRect;       // where it stood before
    bool bQuitRequested;
    bool bScreenshotRequested;
    uint32_t keysPressedSinceLastQuery;
    uint32_t padKeysPressedSinceLastQuery;
    uint32_t keyBindings[qnPlatformKey_Max]; // codes chosen for each key; 0: its own
    SDL_GameController *pGamepads[qnPLATFORM_MAX_GAMEPADS]; // open controllers; null slots are free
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

// The keys that drive the program rather than the game: F12, and Enter while Alt is down, which
// switches fullscreen.
static bool qnPlatform_DrivesTheProgram(SDL_Scancode scancode, SDL_Keymod mod)
{
    return scancode == qnPLATFORM_SCREENSHOT_SCANCODE ||
           ((scancode == SDL_SCANCODE_RETURN || scancode == SDL_SCANCODE_KP_ENTER) && (mod & KMOD_ALT));
}

// The key bits a physical key holds; none for the keys that drive the program.
static uint32_t qnPlatform_KeyBitsOfScancode(SDL_Scancode scancode, SDL_Keymod mod)
{
    if (qnPlatform_DrivesTheProgram(scancode, mod))
        return 0;
    uint32_t bits = 0;
    for (int i = 0; i < qnPlatformKey_Max; ++i)
    {
        for (uint32_t codes = qnPlatform_GetKeyBinding((qnPlatformKey)i); codes; codes >>= 8)
        {
            if ((codes & 0xFF) == (uint32_t)scancode)
                bits |= 1u << i;
        }
    }
    return bits;
}

static uint32_t qnPlatform_KeyBitOfPadButton(int button)
{
    for (const qnPlatformPadButton &padButton : s_padButtons)
    {
        if (padButton.button == button)
            return 1u << padButton.key;
    }
    return 0;
}

// Controllers come and go at any time: each is opened when it arrives (also those present at
// start, which arrive with the first events) and closed when it leaves.
static void qnPlatform_OpenGamepad(int deviceIndex)
{
    SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    int freeSlot = -1;
    for (int i = 0; i < qnPLATFORM_MAX_GAMEPADS; ++i)
    {
        SDL_GameController *pGamepad = g_platform.pGamepads[i];
        if (pGamepad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pGamepad)) == id)
            return;
        if (!pGamepad && freeSlot < 0)
            freeSlot = i;
    }
    if (freeSlot >= 0)
        g_platform.pGamepads[freeSlot] = SDL_GameControllerOpen(deviceIndex);
}

static void qnPlatform_CloseGamepad(SDL_JoystickID id)
{
    for (SDL_GameController *&pGamepad : g_platform.pGamepads)
    {
        if (pGamepad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pGamepad)) == id)
        {
            SDL_GameControllerClose(pGamepad);
            pGamepad = nullptr;
        }
    }
}

// Whether a window manager looks after the window: on X one that follows the desktops' common
// rules names its check window on the root window. Other window systems always have one.
static bool qnPlatform_HasWindowManager(SDL_Window *pWindow)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(pWindow, &info) || info.subsystem != SDL_SYSWM_X11)
        return true;
    Display *pDisplay = info.info.x11.display;
    Atom check = XInternAtom(pDisplay, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *pData = nullptr;
    bool bFound = XGetWindowProperty(pDisplay, DefaultRootWindow(pDisplay), check, 0, 1, False, XA_WINDOW, &type,
                                     &format, &count, &after, &pData) == Success &&
                  type == XA_WINDOW && count == 1;
    if (pData)
        XFree(pData);
    return bFound;
}

static void qnPlatform_ToggleFullscreen(Uint32 windowID)
{
    SDL_Window *pWindow = SDL_GetWindowFromID(windowID);
    if (pWindow)
        qnPlatform_SetFullscreen((qnPlatformWindow *)pWindow, !qnPlatform_IsFullscreen((qnPlatformWindow *)pWindow));
}

static void qnPlatform_HandleKeyDown(const SDL_KeyboardEvent &key)
{
    g_platform.keysPressedSinceLastQuery |= qnPlatform_KeyBitsOfScancode(key.keysym.scancode, (SDL_Keymod)key.keysym.mod);
    if (key.repeat)
        return;
    if (key.keysym.scancode == qnPLATFORM_SCREENSHOT_SCANCODE)
        g_platform.bScreenshotRequested = true;
    bool bEnter = key.keysym.scancode == SDL_SCANCODE_RETURN || key.keysym.scancode == SDL_SCANCODE_KP_ENTER;
    if (bEnter && (key.keysym.mod & KMOD_ALT))
        qnPlatform_ToggleFullscreen(key.windowID);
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

// Appends text to a host path; false when it does not fit.
static bool qnPlatform_AppendText(char *pPath, size_t capacity, const char *pText)
{
    size_t used = std::strlen(pPath), length = std::strlen(pText);
    if (used + length + 1 > capacity)
        return false;
    std::memcpy(pPath + used, pText, length + 1);
    return true;
}

static bool qnPlatform_EndWithSeparator(char *pPath, size_t capacity)
{
    size_t used = std::strlen(pPath);
    return (used && pPath[used - 1] == '/') || qnPlatform_AppendText(pPath, capacity, "/");
}

static bool qnPlatform_IsDirectory(const char *pPath)
{
    struct stat info;
    return stat(pPath, &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes each folder of a host path from the top down; those that exist are passed over.
static bool qnPlatform_MakeHostFolders(char *pHostPath, mode_t mode)
{
    if (!pHostPath[0])
        return false;
    for (char *pSeparator = std::strchr(pHostPath + 1, '/');; pSeparator = std::strchr(pSeparator + 1, '/'))
    {
        if (pSeparator)
            *pSeparator = 0;
        int error = 0;
        if (!qnPlatform_IsDirectory(pHostPath) && mkdir(pHostPath, mode) != 0 && (error = errno) != 0 &&
            !qnPlatform_IsDirectory(pHostPath))
        {
            // Said of the folder that stands in the way: the one it could not be made in, or
            // what holds its name.
            char text[FILE_ERROR_CAPACITY];
            char *pParent = std::strrchr(pHostPath, '/');
            if (error == EACCES || error == EPERM || error == EROFS)
            {
                if (pParent)
                    *pParent = 0;
                std::snprintf(text, sizeof(text), "'%s' is not writable", pParent == pHostPath ? "/" : pHostPath);
                if (pParent)
                    *pParent = '/';
                qnPlatform_SetFileError(text);
            }
            else if (error == EEXIST || error == ENOTDIR)
            {
                std::snprintf(text, sizeof(text), "'%s' is not a folder", pHostPath);
                qnPlatform_SetFileError(text);
            }
            else
            {
                qnPlatform_SetFileErrorFromErrno(error);
            }
            if (pSeparator)
                *pSeparator = '/';
            return false;
        }
        if (!pSeparator)
            return true;
        *pSeparator = '/';
        if (!pSeparator[1])
            return true;
    }
}

// What stands at a path that is not a regular file, in the words messages use.
static const char *qnPlatform_DescribeKind(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a folder";
    if (S_ISBLK(mode))
        return "a block device (it holds a file system: never written as a file)";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISLNK(mode))
        return "a symbolic link";
    return "not a regular file";
}

// Starts the write of the file pName in the folder held open (taken over: closed on failure):
// the bytes go to a new file beside it, made so that nothing already there (a link planted
// under the same name) is written through. Only a regular file or nothing may stand at pName.
static bool qnPlatform_BeginWriteInFolder(qnPlatformFileWrite *pWrite, int folder, const char *pName,
                                          const char *pShownName)
{
    pWrite->folder = folder;
    struct stat info;
    bool bReplacing = false;
    mode_t mode = 0;
    if (fstatat(folder, pName, &info, AT_SYMLINK_NOFOLLOW) == 0)
    {
        if (!S_ISREG(info.st_mode))
        {
            char error[FILE_ERROR_CAPACITY];
            std::snprintf(error, sizeof(error), "'%s' is %s", pShownName, qnPlatform_DescribeKind(info.st_mode));
            qnPlatform_SetFileError(error);
            close(folder);
            pWrite->folder = -1;
            return false;
        }
        // The new file keeps who may read and write the old one.
        bReplacing = true;
        mode = info.st_mode & 0777;
    }
    std::snprintf(pWrite->target, sizeof(pWrite->target), "%s", pName);
    int descriptor = -1;
    for (uint32_t attempt = 0; descriptor < 0 && attempt < 100; ++attempt)
    {
        int length = attempt ? std::snprintf(pWrite->temporary, sizeof(pWrite->temporary), "%s.%u-%u.tmp", pName,
                                             (unsigned)getpid(), attempt)
                             : std::snprintf(pWrite->temporary, sizeof(pWrite->temporary), "%s.%u.tmp", pName,
                                             (unsigned)getpid());
        if (length < 0 || (size_t)length >= sizeof(pWrite->temporary))
        {
            errno = ENAMETOOLONG;
            break;
        }
        descriptor = openat(folder, pWrite->temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                            bReplacing ? 0600 : 0666);
        if (descriptor < 0 && errno != EEXIST)
            break;
    }
    if (descriptor >= 0 && (!bReplacing || fchmod(descriptor, mode) == 0))
        pWrite->pFile = fdopen(descriptor, "wb");
    if (!pWrite->pFile)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        if (descriptor >= 0)
        {
            close(descriptor);
            unlinkat(folder, pWrite->temporary, 0);
        }
        close(folder);
        pWrite->folder = -1;
        return false;
    }
    return true;
}

// A character device or a FIFO, written in place. A FIFO that no program reads from is
// refused at once rather than waited on.
static bool qnPlatform_BeginWriteInPlace(qnPlatformFileWrite *pWrite, const char *pHostPath)
{
    int descriptor = open(pHostPath, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (descriptor < 0)
    {
        if (errno == ENXIO)
            qnPlatform_SetFileError("a FIFO that no program reads from");
        else
            qnPlatform_SetFileErrorFromErrno(errno);
        return false;
    }
    struct stat info;
    if (fstat(descriptor, &info) != 0 || !(S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode)))
    {
        close(descriptor);
        qnPlatform_SetFileError("not a regular file");
        return false;
    }
    fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK);
    pWrite->pFile = fdopen(descriptor, "wb");
    if (!pWrite->pFile)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        close(descriptor);
        return false;
    }
    pWrite->bInPlace = true;
    std::snprintf(pWrite->target, sizeof(pWrite->target), "%s", pHostPath);
    return true;
}

// One name below a folder: its components, none empty, "." or "..". False: not such a name.
static bool qnPlatform_NextComponent(const char **ppName, char (&component)[256], bool *pbLast)
{
    const char *pStart = *ppName;
    const char *pEnd = pStart;
    while (*pEnd && *pEnd != '/' && *pEnd != '\\')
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

// Only absolute paths count in the environment's folder settings; others are ignored.
static const char *qnPlatform_GetAbsoluteVariable(const char *pName)
{
    const char *pValue = std::getenv(pName);
    return pValue && pValue[0] == '/' ? pValue : nullptr;
}

static bool qnPlatform_GetHomeFolder(char *pFolder, size_t folderSize)
{
    const char *pHome = qnPlatform_GetAbsoluteVariable("HOME");
    if (!pHome)
    {
        const passwd *pUser = getpwuid(getuid());
        pHome = pUser && pUser->pw_dir && pUser->pw_dir[0] == '/' ? pUser->pw_dir : nullptr;
    }
    if (!pHome)
        return false;
    pFolder[0] = 0;
    return qnPlatform_AppendText(pFolder, folderSize, pHome);
}

// The pictures entry of the user-dirs.dirs file: "$HOME/Pictures" or an absolute path.
static bool qnPlatform_ReadUserPicturesFolder(const char *pHome, char *pFolder, size_t folderSize)
{
    char fileName[PATH_CAPACITY];
    const char *pConfig = qnPlatform_GetAbsoluteVariable("XDG_CONFIG_HOME");
    int length = pConfig ? std::snprintf(fileName, sizeof(fileName), "%s/user-dirs.dirs", pConfig)
                         : std::snprintf(fileName, sizeof(fileName), "%s/.config/user-dirs.dirs", pHome);
    FILE *pFile = length > 0 && (size_t)length < sizeof(fileName) ? std::fopen(fileName, "r") : nullptr;
    if (!pFile)
        return false;
    bool bFound = false;
    char line[PATH_CAPACITY];
    while (!bFound && std::fgets(line, sizeof(line), pFile))
    {
        const char *pValue = line;
        while (*pValue == ' ' || *pValue == '\t')
            ++pValue;
        if (std::strncmp(pValue, "XDG_PICTURES_DIR=", 17) != 0)
            continue;
        pValue += 17;
        if (*pValue == '"')
            ++pValue;
        char value[PATH_CAPACITY];
        size_t end = std::strcspn(pValue, "\"\r\n");
        if (end >= sizeof(value))
            continue;
        std::memcpy(value, pValue, end);
        value[end] = 0;
        pFolder[0] = 0;
        if (std::strncmp(value, "$HOME", 5) == 0 && (value[5] == '/' || value[5] == 0))
            bFound = qnPlatform_AppendText(pFolder, folderSize, pHome) && qnPlatform_AppendText(pFolder, folderSize, value + 5);
        else if (value[0] == '/')
            bFound = qnPlatform_AppendText(pFolder, folderSize, value);
    }
    std::fclose(pFile);
    return bFound;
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
    g_platform.bDisplayMissing = false;
    if (bHeadless)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
    {
        std::printf("\nqnPlatform_InitVideo:\n\n%s\n", SDL_GetError());
        return false;
    }
    // Without a window system SDL falls back on drivers that show nothing: a window there would
    // play unseen for ever. Only asked for by name (SDL_VIDEODRIVER) are they taken.
    const char *pDriver = SDL_GetCurrentVideoDriver();
    const bool bShowsNothing = pDriver && (std::strcmp(pDriver, "offscreen") == 0 || std::strcmp(pDriver, "dummy") == 0);
    if (!bHeadless && bShowsNothing && !std::getenv("SDL_VIDEODRIVER"))
    {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        g_platform.bDisplayMissing = true;
        return false;
    }
    g_platform.bVideoStarted = true;
    g_platform.bHeadless = bHeadless;
    g_platform.bQuitRequested = false;
    g_platform.bScreenshotRequested = false;

    // Face buttons by position, not by the letters printed on them, which differ between makers.
    SDL_SetHint(SDL_HINT_GAMECONTROLLER_USE_BUTTON_LABELS, "0");
    // The keyboard alone still plays the game.
    g_platform.bGamepadsStarted = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
    if (!g_platform.bGamepadsStarted)
        std::printf("\nqnPlatform_InitVideo: no game controllers:\n\n%s\n", SDL_GetError());
    return true;
}

bool qnPlatform_IsDisplayMissing(void)
{
    return g_platform.bDisplayMissing;
}

void qnPlatform_ShutdownVideo(void)
{
    if (g_platform.bGamepadsStarted)
    {
        for (SDL_GameController *&pGamepad : g_platform.pGamepads)
        {
            if (pGamepad)
                SDL_GameControllerClose(pGamepad);
            pGamepad = nullptr;
        }
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    g_platform.bGamepadsStarted = false;
    if (g_platform.bVideoStarted)
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    g_platform.bVideoStarted = false;
}

// Operations: audio

// SDL's audio thread: the bytes asked for, as whole stereo frames of 16-bit samples.
static void SDLCALL qnPlatform_FillAudio(void *, Uint8 *pStream, int length)
{
    g_platform.pAudioCallback((int16_t *)pStream, (uint32_t)length / (2 * sizeof(int16_t)));
}

static bool qnPlatform_FailAudio(const char *pWhy)
{
    std::snprintf(g_platform.audioError, sizeof(g_platform.audioError), "%s", pWhy);
    qnPlatform_CloseAudio();
    return false;
}

bool qnPlatform_OpenAudio(uint32_t sampleRate, qnPlatformAudioCallback pCallback)
{
    qnPlatform_CloseAudio();
    g_platform.audioError[0] = 0;
    if (!pCallback)
        return qnPlatform_FailAudio("no callback");
    if (g_platform.bHeadless)
        return qnPlatform_FailAudio("a headless run has no audio device");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0)
        return qnPlatform_FailAudio(SDL_GetError());
    g_platform.bAudioStarted = true;
    // The dummy driver takes the samples and plays them nowhere.
    const char *pDriver = SDL_GetCurrentAudioDriver();
    if (!pDriver || std::strcmp(pDriver, "dummy") == 0)
        return qnPlatform_FailAudio("the audio driver plays nowhere (dummy)");
    SDL_AudioSpec wanted = {};
    wanted.freq = (int)sampleRate;
    wanted.format = AUDIO_S16SYS;
    wanted.channels = 2;
    // About 23 ms at 44.1 kHz: less than a game frame, so a sound starts with the frame after its cause.
    wanted.samples = 1024;
    wanted.callback = qnPlatform_FillAudio;
    g_platform.pAudioCallback = pCallback;
    SDL_AudioSpec got = {};
    // The mixer's own rate and format: SDL converts when the device wants another.
    g_platform.audioDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, &got, 0);
    if (g_platform.audioDevice == 0)
        return qnPlatform_FailAudio(SDL_GetError());
    SDL_PauseAudioDevice(g_platform.audioDevice, 0);
    return true;
}

void qnPlatform_CloseAudio(void)
{
    if (g_platform.audioDevice)
        SDL_CloseAudioDevice(g_platform.audioDevice);
    g_platform.audioDevice = 0;
    g_platform.pAudioCallback = nullptr;
    if (g_platform.bAudioStarted)
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    g_platform.bAudioStarted = false;
}

void qnPlatform_LockAudio(void)
{
    if (g_platform.audioDevice)
        SDL_LockAudioDevice(g_platform.audioDevice);
}

void qnPlatform_UnlockAudio(void)
{
    if (g_platform.audioDevice)
        SDL_UnlockAudioDevice(g_platform.audioDevice);
}

const char *qnPlatform_GetAudioError(void)
{
    return g_platform.audioError;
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
    // Any size the player gives it: the graphics device fits the picture into it.
    SDL_Window *pWindow =
        SDL_CreateWindow(pTitle, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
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
    g_platform.bOwnFullscreen = false;
}

void qnPlatform_SetFullscreen(qnPlatformWindow *pWindow, bool bFullscreen)
{
    SDL_Window *pSDLWindow = (SDL_Window *)pWindow;
    if (!pSDLWindow || bFullscreen == qnPlatform_IsFullscreen(pWindow))
        return;
    // The desktop's own mode: no mode change, the picture is scaled into it. The window manager
    // makes the window cover the screen; without one SDL would only believe it does (and draw
    // the picture off the window), so the window is moved and sized over the screen here.
    if (g_platform.bOwnFullscreen || (bFullscreen && !qnPlatform_HasWindowManager(pSDLWindow)))
    {
        SDL_Rect &windowed = g_platform.windowedRect;
        if (bFullscreen)
        {
            SDL_Rect screen;
            if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(pSDLWindow), &screen) != 0)
                return;
            SDL_GetWindowPosition(pSDLWindow, &windowed.x, &windowed.y);
            SDL_GetWindowSize(pSDLWindow, &windowed.w, &windowed.h);
            SDL_SetWindowPosition(pSDLWindow, screen.x, screen.y);
            SDL_SetWindowSize(pSDLWindow, screen.w, screen.h);
            SDL_RaiseWindow(pSDLWindow);
        }
        else
        {
            SDL_SetWindowSize(pSDLWindow, windowed.w, windowed.h);
            SDL_SetWindowPosition(pSDLWindow, windowed.x, windowed.y);
        }
        g_platform.bOwnFullscreen = bFullscreen;
        return;
    }
    SDL_SetWindowFullscreen(pSDLWindow, bFullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool qnPlatform_IsFullscreen(qnPlatformWindow *pWindow)
{
    return pWindow && (g_platform.bOwnFullscreen || (SDL_GetWindowFlags((SDL_Window *)pWindow) & SDL_WINDOW_FULLSCREEN));
}

void qnPlatform_GetDrawableSize(qnPlatformWindow *pWindow, int *pWidth, int *pHeight)
{
    *pWidth = 0;
    *pHeight = 0;
    if (pWindow)
        SDL_GL_GetDrawableSize((SDL_Window *)pWindow, pWidth, pHeight);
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
        case SDL_KEYDOWN:
            qnPlatform_HandleKeyDown(event.key);
            break;
        case SDL_CONTROLLERDEVICEADDED:
            qnPlatform_OpenGamepad(event.cdevice.which);
            break;
        case SDL_CONTROLLERDEVICEREMOVED:
            qnPlatform_CloseGamepad(event.cdevice.which);
            break;
        case SDL_CONTROLLERBUTTONDOWN:
            g_platform.padKeysPressedSinceLastQuery |= qnPlatform_KeyBitOfPadButton(event.cbutton.button);
            break;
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

bool qnPlatform_TakeScreenshotRequest(void)
{
    bool bRequested = g_platform.bScreenshotRequested;
    g_platform.bScreenshotRequested = false;
    return bRequested;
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
    const SDL_Keymod mod = SDL_GetModState();
    for (int i = 0; i < qnPlatformKey_Max; ++i)
    {
        for (uint32_t codes = qnPlatform_GetKeyBinding((qnPlatformKey)i); codes; codes >>= 8)
        {
            SDL_Scancode scancode = (SDL_Scancode)(codes & 0xFF);
            if ((int)scancode < numberOfKeys && pState[scancode] && !qnPlatform_DrivesTheProgram(scancode, mod))
                keys |= 1u << i;
        }
    }
    return keys;
}

uint32_t qnPlatform_GetGamepadKeys(void)
{
    uint32_t keys = g_platform.padKeysPressedSinceLastQuery;
    g_platform.padKeysPressedSinceLastQuery = 0;
    if (!g_platform.bGamepadsStarted)
        return keys;
    SDL_GameControllerUpdate();
    for (SDL_GameController *pGamepad : g_platform.pGamepads)
    {
        // A controller pulled out reads as released until its removal is handled.
        if (!pGamepad)
            continue;
        for (const qnPlatformPadButton &padButton : s_padButtons)
        {
            if (SDL_GameControllerGetButton(pGamepad, padButton.button))
                keys |= 1u << padButton.key;
        }
        for (const qnPlatformPadAxis &padAxis : s_padAxes)
        {
            if (SDL_GameControllerGetAxis(pGamepad, padAxis.axis) * padAxis.sign > padAxis.threshold)
                keys |= 1u << padAxis.key;
        }
    }
    return keys;
}

int qnPlatform_AddGamepadMappings(const char *pHostPath)
{
    // Controllers plugged in already that a description now fits arrive with the next events.
    return g_platform.bGamepadsStarted ? SDL_GameControllerAddMappingsFromFile(pHostPath) : 0;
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
    return g_platform.keyBindings[key] ? g_platform.keyBindings[key] : (uint32_t)s_keyScancodes[key];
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

// Operations: sleeping and processor time

void qnPlatform_Sleep(uint32_t milliseconds)
{
    if (g_platform.pSleepSource)
    {
        g_platform.pSleepSource(milliseconds);
        return;
    }
    // To an absolute time on the monotonic clock, so that a signal cannot stretch the sleep.
    timespec until;
    clock_gettime(CLOCK_MONOTONIC, &until);
    uint64_t nanoseconds = (uint64_t)until.tv_nsec + (uint64_t)milliseconds * 1000000ull;
    until.tv_sec += (time_t)(nanoseconds / 1000000000ull);
    until.tv_nsec = (long)(nanoseconds % 1000000000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR)
    {
    }
}

void qnPlatform_SetSleepSource(qnPlatformSleepSource pSource)
{
    g_platform.pSleepSource = pSource;
}

uint64_t qnPlatform_GetProcessTime(void)
{
    timespec used;
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0)
        return 0;
    return (uint64_t)used.tv_sec * 1000000ull + (uint64_t)used.tv_nsec / 1000u;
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

bool qnPlatform_IsFolderWritable(const char *pPath)
{
    char hostPath[PATH_CAPACITY];
    return qnPlatform_ResolvePath(pPath, false, hostPath, sizeof(hostPath)) && qnPlatform_IsDirectory(hostPath) &&
           access(hostPath, W_OK | X_OK) == 0;
}

bool qnPlatform_CreateFolders(const char *pPath)
{
    char hostPath[PATH_CAPACITY];
    if (!qnPlatform_ResolvePath(pPath, true, hostPath, sizeof(hostPath)))
        return false;
    // A player's folders are the player's alone.
    return qnPlatform_MakeHostFolders(hostPath, 0700);
}

bool qnPlatform_BeginFileWrite(qnPlatformFileWrite *pWrite, const char *pHostPath)
{
    *pWrite = {};
    pWrite->folder = -1;
    if (!pHostPath || !pHostPath[0])
    {
        qnPlatform_SetFileError("no file named");
        return false;
    }
    char path[PATH_CAPACITY];
    std::snprintf(path, sizeof(path), "%s", pHostPath);
    struct stat info;
    if (stat(pHostPath, &info) == 0)
    {
        if (S_ISCHR(info.st_mode) || S_ISFIFO(info.st_mode))
            return qnPlatform_BeginWriteInPlace(pWrite, pHostPath);
        if (!S_ISREG(info.st_mode))
        {
            qnPlatform_SetFileError(qnPlatform_DescribeKind(info.st_mode));
            return false;
        }
        // A link (or a folder of links) to a regular file: the file it names is the one replaced.
        struct stat own;
        if (lstat(pHostPath, &own) == 0 && S_ISLNK(own.st_mode))
        {
            char *pResolved = realpath(pHostPath, nullptr);
            const int length = pResolved ? std::snprintf(path, sizeof(path), "%s", pResolved) : -1;
            const int error = errno;
            std::free(pResolved);
            if (length < 0 || (size_t)length >= sizeof(path))
            {
                qnPlatform_SetFileError(length < 0 ? std::strerror(error) : "the path of the file it names is too long");
                return false;
            }
        }
    }
    else if (errno != ENOENT && errno != ENOTDIR)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        return false;
    }
    else if (struct stat own; lstat(pHostPath, &own) == 0)
    {
        qnPlatform_SetFileError("a symbolic link that leads nowhere");
        return false;
    }

    char *pSlash = std::strrchr(path, '/');
    const char *pName = pSlash ? pSlash + 1 : path;
    if (!*pName)
    {
        qnPlatform_SetFileError("a folder");
        return false;
    }
    int folder;
    if (pSlash)
    {
        *pSlash = 0;
        folder = open(pSlash == path ? "/" : path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        *pSlash = '/';
    }
    else
    {
        folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (folder < 0)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        return false;
    }
    return qnPlatform_BeginWriteInFolder(pWrite, folder, pName, pHostPath);
}

bool qnPlatform_BeginFileWriteBelow(qnPlatformFileWrite *pWrite, const char *pFolder, const char *pName)
{
    *pWrite = {};
    pWrite->folder = -1;
    if (!pFolder || !pName)
    {
        qnPlatform_SetFileError("no file named");
        return false;
    }
    // The folder itself is the caller's to name, links and all; below it, nothing is followed.
    char shown[PATH_CAPACITY];
    std::snprintf(shown, sizeof(shown), "%s", pFolder[0] ? pFolder : ".");
    int folder = open(shown, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0 && errno == ENOENT && qnPlatform_MakeHostFolders(shown, 0777))
        folder = open(shown, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        return false;
    }
    const char *pRest = pName;
    char component[256];
    for (bool bLast = false; !bLast;)
    {
        if (!qnPlatform_NextComponent(&pRest, component, &bLast))
        {
            close(folder);
            qnPlatform_SetFileError("not a name below the folder (an empty part, '.' or '..')");
            return false;
        }
        qnPlatform_AppendText(shown, sizeof(shown), "/");
        qnPlatform_AppendText(shown, sizeof(shown), component);
        if (bLast)
            break;
        if (mkdirat(folder, component, 0777) != 0 && errno != EEXIST)
        {
            qnPlatform_SetFileErrorFromErrno(errno);
            close(folder);
            return false;
        }
        int next = openat(folder, component, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        const int error = errno;
        struct stat info;
        const bool bLink = next < 0 && fstatat(folder, component, &info, AT_SYMLINK_NOFOLLOW) == 0;
        close(folder);
        if (next < 0)
        {
            char text[FILE_ERROR_CAPACITY];
            std::snprintf(text, sizeof(text), "'%s' is %s", shown,
                          bLink ? (S_ISLNK(info.st_mode) ? "a symbolic link" : "not a folder") : std::strerror(error));
            qnPlatform_SetFileError(text);
            return false;
        }
        folder = next;
    }
    return qnPlatform_BeginWriteInFolder(pWrite, folder, component, shown);
}

bool qnPlatform_CheckFileBelow(const char *pFolder, const char *pName)
{
    if (!pFolder || !pName)
        return false;
    char path[PATH_CAPACITY];
    std::snprintf(path, sizeof(path), "%s", pFolder[0] ? pFolder : ".");
    const char *pRest = pName;
    char component[256];
    bool bThere = true;
    for (bool bLast = false; !bLast;)
    {
        if (!qnPlatform_NextComponent(&pRest, component, &bLast))
        {
            qnPlatform_SetFileError("not a name below the folder (an empty part, '.' or '..')");
            return false;
        }
        qnPlatform_AppendText(path, sizeof(path), "/");
        qnPlatform_AppendText(path, sizeof(path), component);
        struct stat info;
        // What is missing is made; only what stands in the way is refused.
        bThere = bThere && lstat(path, &info) == 0;
        if (!bThere)
            continue;
        const bool bWrongKind = bLast ? !S_ISREG(info.st_mode) : !S_ISDIR(info.st_mode);
        if (S_ISLNK(info.st_mode) || bWrongKind)
        {
            char text[FILE_ERROR_CAPACITY];
            std::snprintf(text, sizeof(text), "'%s' is %s", path,
                          S_ISLNK(info.st_mode) ? "a symbolic link" : (bLast ? "not a regular file" : "not a folder"));
            qnPlatform_SetFileError(text);
            return false;
        }
    }
    return true;
}

bool qnPlatform_EndFileWrite(qnPlatformFileWrite *pWrite, bool bKeep)
{
    if (!pWrite->pFile)
        return false;
    // A full disk or a file size limit shows at the latest here; a stream has nothing to sync.
    bool bKept = bKeep && std::fflush(pWrite->pFile) == 0 && (pWrite->bInPlace || fsync(fileno(pWrite->pFile)) == 0);
    if (bKeep && !bKept)
        qnPlatform_SetFileErrorFromErrno(errno);
    if (std::fclose(pWrite->pFile) != 0 && bKept)
    {
        qnPlatform_SetFileErrorFromErrno(errno);
        bKept = false;
    }
    if (!pWrite->bInPlace)
    {
        // Whatever took the target's place in the meantime is not replaced unless it is a file.
        struct stat info;
        if (bKept && fstatat(pWrite->folder, pWrite->target, &info, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(info.st_mode))
        {
            qnPlatform_SetFileError(qnPlatform_DescribeKind(info.st_mode));
            bKept = false;
        }
        if (bKept && renameat(pWrite->folder, pWrite->temporary, pWrite->folder, pWrite->target) != 0)
        {
            qnPlatform_SetFileErrorFromErrno(errno);
            bKept = false;
        }
        if (!bKept)
            unlinkat(pWrite->folder, pWrite->temporary, 0);
        close(pWrite->folder);
    }
    *pWrite = {};
    pWrite->folder = -1;
    return bKept;
}

bool qnPlatform_GetUserDataFolder(const char *pName, char *pFolder, size_t folderSize)
{
    if (!pName || !pName[0] || !pFolder || folderSize == 0)
        return false;
    pFolder[0] = 0;
    const char *pDataHome = qnPlatform_GetAbsoluteVariable("XDG_DATA_HOME");
    bool bFolder = pDataHome ? qnPlatform_AppendText(pFolder, folderSize, pDataHome)
                             : qnPlatform_GetHomeFolder(pFolder, folderSize) &&
                                   qnPlatform_AppendText(pFolder, folderSize, "/.local/share");
    return bFolder && qnPlatform_EndWithSeparator(pFolder, folderSize) &&
           qnPlatform_AppendText(pFolder, folderSize, pName) && qnPlatform_EndWithSeparator(pFolder, folderSize);
}

bool qnPlatform_GetPicturesFolder(char *pFolder, size_t folderSize)
{
    char home[PATH_CAPACITY];
    if (!pFolder || folderSize == 0 || !qnPlatform_GetHomeFolder(home, sizeof(home)))
        return false;
    pFolder[0] = 0;
    const char *pPictures = qnPlatform_GetAbsoluteVariable("XDG_PICTURES_DIR");
    bool bNamed = pPictures ? qnPlatform_AppendText(pFolder, folderSize, pPictures)
                            : qnPlatform_ReadUserPicturesFolder(home, pFolder, folderSize);
    if (!bNamed)
    {
        pFolder[0] = 0;
        bNamed = qnPlatform_AppendText(pFolder, folderSize, home) && qnPlatform_AppendText(pFolder, folderSize, "/Pictures");
    }
    // A pictures folder set to the home folder itself means there is none.
    if (!bNamed || !qnPlatform_EndWithSeparator(pFolder, folderSize) || !qnPlatform_EndWithSeparator(home, sizeof(home)) ||
        std::strcmp(pFolder, home) == 0 || !qnPlatform_IsDirectory(pFolder))
    {
        pFolder[0] = 0;
        return false;
    }
    return true;
}
