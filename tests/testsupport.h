// Shared pieces of the test suite: a real offscreen OpenGL context, a fake
// clock and a fake keyboard.
#pragma once

#include "qnengine/qntypes.h"

#include <cstdint>
#include <string>

struct qnPlatformWindow;

// The offscreen window, created on first use and kept for the whole run.
qnPlatformWindow *TestSupport_GetWindow(void);

// Starts the memory manager and the graphics device on the offscreen window;
// stops them again. Suites that draw call these in SetUp and TearDown.
void TestSupport_StartGraphics(uint32_t memoryPoolSize = 1024 * 1024);
void TestSupport_StopGraphics(void);

// Reads back the colour of one pixel of the frame being drawn (origin bottom-left).
qnColour TestSupport_ReadPixel(int x, int y);

// Writes the frame being drawn as a PNG into the test output folder; returns the path.
std::string TestSupport_SavePicture(const char *pName);

// A clock whose counter only moves when told (1 tick = 1 microsecond).
void TestSupport_InstallFakeClock(void);
void TestSupport_AdvanceClock(uint32_t milliseconds);
void TestSupport_AdvanceClockMicroseconds(uint64_t microseconds);
// Every read of the counter advances it by this many microseconds (0: frozen).
void TestSupport_SetClockStepPerRead(uint32_t microseconds);
void TestSupport_RemoveFakeClock(void);

// A keyboard whose held word is set by the test.
void TestSupport_InstallFakeKeys(void);
void TestSupport_SetKeys(uint32_t keys);
void TestSupport_RemoveFakeKeys(void);

// Folder for files written by tests (created on demand), with a trailing slash.
std::string TestSupport_OutputFolder(const char *pSubFolder);
