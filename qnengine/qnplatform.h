// The host platform, in the small shape the engine needs of it: one window with
// an OpenGL context, an event pump with a close request, the held state of the
// fifteen game keys (from the keyboard and any game controller), a
// high-resolution counter, GL entry-point lookup, an audio output, and files named in the
// engine's path form ("..\data\fonts\font.qnf") together with the folders a
// player's own files belong in.
//
// The window may be resized and made fullscreen (Alt+Enter); the screenshot key
// (F12) is not one of the fifteen and only raises a request.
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
void qnPlatform_ShutdownVideo(void);                    // stops it
qnPlatformWindow *qnPlatform_CreateWindow(const char *pTitle, int width, int height); // shown, raised and focused; null on failure
void qnPlatform_DestroyWindow(qnPlatformWindow *pWindow);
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
void qnPlatform_SetKeySource(qnPlatformKeySource pSource); // null restores the keyboard and the controllers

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

// Folders of the player's own, as host paths with a trailing separator; false when there is none.
bool qnPlatform_GetUserDataFolder(const char *pName, char *pFolder, size_t folderSize); // where a program called pName keeps what it writes
bool qnPlatform_GetPicturesFolder(char *pFolder, size_t folderSize); // the player's pictures, when that folder exists
