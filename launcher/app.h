// The program's window and message pump.
#pragma once

struct qnPlatformWindow;

qnPlatformWindow *App_CreateWindow(const char *pClassName);  // "Plim": 640x480 client area, shown, raised, focused
bool App_PumpMessages(void);                                  // drains events; false once the window asked to close
void App_DestroyWindow(qnPlatformWindow *pWindow);
