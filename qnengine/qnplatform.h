// The host platform, in the small shape the engine needs of it: one window with
// an OpenGL context, an event pump with a close request, the held state of the
// fifteen game keys (from the keyboard and any game controller), a
// high-resolution counter, GL entry-point lookup, an audio output, and files named in the
// engine's path form ("..\data\fonts\font.qnf") together with the folders a
// player's own files belong in.
//
// The window may be resized and made fullscreen (Alt+Enter); the screenshot key
// (F12) is not one of the fifteen and only raises a request. Which physical keys
// hold the fifteen may be chosen (qnPlatform_BindKey); Alt+Enter and F12 never do.
//
// The key source, the counter and a hook before every buffer swap can be
// replaced, so that tests and automation drive the program without a keyboard
// or a clock.
#pragma once

#include <cstdint>
#include <cstdio>

struct qnPlatformWindow;

// The fifteen keys, in the order of the button bits (bit i is key i).
enum qnPlatformKey
{
    qnPlatformKey_Up,
    qnPlatformKey_Down,
    qnPlatformKey_Left,
    qnPlatformKey_Right,
    qnPlatformKey_S,
    qnPlatformKey_A,
    qnPlatformKey_W,
    qnPlatformKey_D,
    qnPlatformKey_Q,
    qnPlatformKey_E,
    qnPlatformKey_F1,
    qnPlatformKey_F2,
    qnPlatformKey_F3,
    qnPlatformKey_F4,
    qnPlatformKey_F5,
    qnPlatformKey_Max
};

typedef uint32_t (*qnPlatformKeySource)(void);          // returns the held word, bit i = key i
typedef uint64_t (*qnPlatformCounterSource)(void);      // returns the counter in ticks
typedef void (*qnPlatformPresentHook)(void *pUser);     // called before each buffer swap
typedef void (*qnPlatformSleepSource)(uint32_t milliseconds); // stands in for the host's sleep
// Fills numberOfFrames interleaved stereo frames (left, right); runs on the audio thread.
typedef void (*qnPlatformAudioCallback)(int16_t *pStereo, uint32_t numberOfFrames);

// Video
bool qnPlatform_InitVideo(bool bHeadless);              // starts the video subsystem; headless uses the offscreen driver
bool qnPlatform_IsDisplayMissing(void);                 // the last qnPlatform_InitVideo failed for want of a display to show a window on
void qnPlatform_ShutdownVideo(void);                    // stops it
qnPlatformWindow *qnPlatform_CreateWindow(const char *pTitle, int width, int height); // shown, raised and focused; null on failure
void qnPlatform_DestroyWindow(qnPlatformWindow *pWindow);
void qnPlatform_SetFullscreen(qnPlatformWindow *pWindow, bool bFullscreen); // the desktop's own size (Alt+Enter switches), with or without a window manager
bool qnPlatform_IsFullscreen(qnPlatformWindow *pWindow);
void qnPlatform_GetDrawableSize(qnPlatformWindow *pWindow, int *pWidth, int *pHeight); // pixels the context draws into now; 0 without a window
bool qnPlatform_PumpEvents(void);                       // drains events without blocking; false once a quit was requested
void qnPlatform_RequestQuit(void);                      // posts the quit request the pump reports
bool qnPlatform_TakeScreenshotRequest(void);            // true once for each press of the screenshot key since last asked

// OpenGL context
void *qnPlatform_CreateGLContext(qnPlatformWindow *pWindow, int colourBits, int depthBits); // double-buffered RGBA, made current
void qnPlatform_DestroyGLContext(void *pContext);       // makes no context current, then deletes it
void qnPlatform_SwapBuffers(qnPlatformWindow *pWindow); // runs the present hook, then swaps
void *qnPlatform_GetGLProcAddress(const char *pName);   // entry point of an extension, or null
void qnPlatform_SetPresentHook(qnPlatformPresentHook pHook, void *pUser);

// Audio: one output of 16-bit stereo, pulled by a callback on a thread of the platform's. The lock
// keeps the callback out while held, for a hand-over of what it reads; it does nothing while no
// output is open. A headless run, a machine without a device and a driver that plays nowhere
// (SDL's "dummy") open none.
bool qnPlatform_OpenAudio(uint32_t sampleRate, qnPlatformAudioCallback pCallback); // false, with the reason in qnPlatform_GetAudioError
void qnPlatform_CloseAudio(void);                       // the callback has returned for the last time when this does
void qnPlatform_LockAudio(void);
void qnPlatform_UnlockAudio(void);
const char *qnPlatform_GetAudioError(void);             // why the last open failed

// Keys
uint32_t qnPlatform_GetKeys(void);                      // held word of the current key source
uint32_t qnPlatform_GetKeyboardKeys(void);              // held word from the keyboard (held now or pressed since last asked)
uint32_t qnPlatform_GetGamepadKeys(void);               // held word from every game controller attached (likewise)
int qnPlatform_AddGamepadMappings(const char *pHostPath); // controller descriptions in SDL's gamecontrollerdb.txt form; how many, -1 when unreadable
void qnPlatform_SetKeySource(qnPlatformKeySource pSource); // null restores the keyboard and the controllers
// The physical keys that hold one of the fifteen on the keyboard: up to four codes of
// qnkeynames.h, one a byte from the lowest; 0 gives it back its own key (S for BUTTON1).
void qnPlatform_BindKey(qnPlatformKey key, uint32_t codes);
uint32_t qnPlatform_GetKeyBinding(qnPlatformKey key);   // the codes that hold it now, its own key's when unbound

// High-resolution counter
uint64_t qnPlatform_GetCounter(void);
uint64_t qnPlatform_GetCounterFrequency(void);          // ticks per second
void qnPlatform_SetCounterSource(qnPlatformCounterSource pSource, uint64_t frequency); // null restores the host counter

// Sleeping and the time the process has used
void qnPlatform_Sleep(uint32_t milliseconds);           // gives the processor up for about that long; may overrun by the system's timer step
void qnPlatform_SetSleepSource(qnPlatformSleepSource pSource); // null restores the host's sleep
uint64_t qnPlatform_GetProcessTime(void);               // microseconds of processor time used by every thread of the process

// Files. Paths use backslashes and are resolved below the base folder (relative
// paths) without regard to ASCII letter case when the exact name does not exist.
void qnPlatform_SetBaseFolder(const char *pFolder);     // folder that relative paths start from; null: the working directory
const char *qnPlatform_GetExecutableFolder(void);       // folder of the running program, with a trailing separator
// Only regular files are opened: a folder, a device or a FIFO is refused at once, without
// waiting for anything, as is a name that leads nowhere.
bool qnPlatform_ResolvePath(const char *pPath, bool bForWriting, char *pHostPath, size_t hostPathSize); // host form of a path
FILE *qnPlatform_OpenFile(const char *pPath, const char *pMode); // fopen after resolving; null when it fails
FILE *qnPlatform_OpenHostFile(const char *pHostPath, const char *pMode); // the same for a path already in host form
bool qnPlatform_CloseWrittenFile(FILE *pFile);          // flushes what was written to the disk, then closes; false if any of it failed
bool qnPlatform_ReplaceFile(const char *pFromHostPath, const char *pToHostPath); // renames over an existing file at once
bool qnPlatform_RemoveFile(const char *pHostPath);     // false if it could not
const char *qnPlatform_GetFileError(void);              // why the last of these failed: "missing", "not a regular file", or the system's words
uint32_t qnPlatform_GetProcessId(void);                 // for names no other process uses at the same time
bool qnPlatform_IsFolderWritable(const char *pPath);    // the folder exists and files can be made in it
bool qnPlatform_CreateFolders(const char *pPath);       // makes every folder of the path that is missing; true when it is there

// Writing a file whole (the file manager's one writer stands on these). The bytes go beside the
// target under a name of their own and are renamed over it only once they are all on the disk,
// so that a write that fails or is given up leaves the old file as it was. Only a regular file
// (or nothing) is ever replaced, and a link to a regular file has the file it names replaced,
// never the link. A character device or a FIFO (a terminal, the null device, a pipe) is written
// in place, as the stream it is; anything else (a folder, a block device, which holds a file
// system, a socket, a link that leads nowhere) is refused.
#define qnPLATFORM_PATH_LENGTH 1024
struct qnPlatformFileWrite
{
    FILE *pFile;                               // where the bytes go; null when no write is open
    int folder;                                // the target's folder, held open while the write lasts (-1: none)
    bool bInPlace;                             // a stream written in place: there is nothing to rename
    char target[qnPLATFORM_PATH_LENGTH];       // the file replaced (its name in the folder held open, or its path)
    char temporary[qnPLATFORM_PATH_LENGTH];    // the file written beside it
};
bool qnPlatform_BeginFileWrite(qnPlatformFileWrite *pWrite, const char *pHostPath); // false: nothing was made
// The same for a file named below a folder (a tool's output folder), the name's components
// joined by '/' or '\\': no link and no ".." below the folder is followed (such a name is
// refused), a folder missing on the way is made, and only a regular file is replaced.
bool qnPlatform_BeginFileWriteBelow(qnPlatformFileWrite *pWrite, const char *pFolder, const char *pName);
bool qnPlatform_CheckFileBelow(const char *pFolder, const char *pName); // false when BeginFileWriteBelow would refuse the name; makes nothing
bool qnPlatform_EndFileWrite(qnPlatformFileWrite *pWrite, bool bKeep); // bKeep: flushed to the disk and put in place (false if that failed); else given up

// Folders of the player's own, as host paths with a trailing separator; false when there is none.
bool qnPlatform_GetUserDataFolder(const char *pName, char *pFolder, size_t folderSize); // where a program called pName keeps what it writes
bool qnPlatform_GetPicturesFolder(char *pFolder, size_t folderSize); // the player's pictures, when that folder exists
