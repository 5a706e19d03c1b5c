// The program's window and message pump, and the race asked for on the command line.
#pragma once

struct qnPlatformWindow;

qnPlatformWindow *App_CreateWindow(const char *pClassName);  // "Plim": 640x480 client area, shown, raised, focused
bool App_PumpMessages(void);                                  // drains events; false once the window asked to close
void App_DestroyWindow(qnPlatformWindow *pWindow);

// After Game_Init: finds the level (a name in the level table, or a ".pak" file, added to the
// table) and the character (a name; empty: the first). False, with a message on standard error,
// when either is unknown. The screen starts black.
bool App_PrepareRace(const char *pLevel, const char *pCharacter);
void App_StartPendingRace(void);  // after a frame: starts the prepared race from the first state, once
