// The program's window and message pump, what happens to every frame presented, and the race
// asked for on the command line.
#pragma once

#include <cstdint>

struct Options;
struct InputScriptStep;
struct qnPlatformWindow;
struct Recording;

qnPlatformWindow *App_CreateWindow(const char *pClassName, uint32_t scale); // "Plim": 640x480 client area times scale, shown, raised, focused
bool App_PumpMessages(void);                                  // drains events; false once the window asked to close
void App_DestroyWindow(qnPlatformWindow *pWindow);
// After Game_Init: the window fullscreen or not, as --fullscreen or --windowed say, else as the
// player last left it ("window.txt" among the player files). A headless run keeps no choice.
void App_ApplyWindowChoice(qnPlatformWindow *pWindow, const Options *pOptions);
void App_RememberWindowChoice(qnPlatformWindow *pWindow);    // before the window goes: its choice kept when it changed
void App_InstallPresentHook(void);                            // each frame presented: the options' frames and pictures, the screenshot key
void App_RemovePresentHook(void);

// After Game_Init: finds the level (a name in the level table, or a ".pak" file, added to the
// table) and the character (a name; empty: the first); pStart, when given, holds x, y, z and yaw
// (16.16) where the runner starts. False, with a message on standard error, when either is
// unknown. The screen starts black.
bool App_PrepareRace(const char *pLevel, const char *pCharacter, const int32_t *pStart);
// After App_PrepareRace: the race is the level's time trial pTrial (a name in any letter case).
// False, with a message naming the level's trials, when it has no such trial or trials are off.
bool App_PrepareTrial(const char *pTrial);
void App_StartPendingRace(void);  // after a frame: starts the prepared race from the first state, once; ends a run it fails
bool App_HasRaceFailed(void);     // the prepared race could not be raced as asked (its level, a runner): status 1
// After Game_Init, everything a run needs before its first frame: the player's descriptions of
// game controllers ("gamecontrollerdb.txt" among the player files), and what the options ask: the race, the
// recording played back and the ghost checked against the game, the ghost's slot. False, with a
// message, when the run cannot be made (the program's status 2). With Options_Install before
// and Game_Update and App_StartPendingRace a frame, a program plays a recording in-process.
bool App_PrepareRun(const Options *pOptions);
// After App_PrepareRace: a ghost runs the first race of the recording pGhost (pSteps its
// buttons) in the first slot the race leaves free, from where that race started. False, with a
// message, when its character is unknown or memory runs out.
bool App_PrepareGhost(const Recording *pGhost, const InputScriptStep *pSteps, uint32_t numberOfSteps);
void App_ReleaseGhost(void);      // after the run: the ghost's buttons
