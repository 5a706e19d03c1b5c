/*
 * Keeps one window for the tests, starts and stops the memory pool and graphics device around it,
 * captures pixels and pictures, and replaces the platform's counter and key state. The window is
 * made on first request and outlives each stop. The fake clock and keys are statics that a test
 * changes and the installed callbacks read.
 */
#include "tests/testsupport.h"

#include "launcher/screenshot.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace
{
qnPlatformWindow *s_pWindow;
uint64_t s_clockTicks;
uint32_t s_clockStep;
uint32_t s_keys;

uint64_t FakeCounter()
{
    // Returns the time before stepping: from 0 with a step of 5, reads give 0, 5, 10.
    uint64_t now = s_clockTicks;
    s_clockTicks += s_clockStep;
    return now;
}

uint32_t FakeKeys()
{
    return s_keys;
}
} // namespace

qnPlatformWindow *TestSupport_GetWindow(void)
{
    if (!s_pWindow)
    {
#ifndef _WIN32
        // Must precede video start; the final 0 keeps a driver already set in the environment.
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
#endif
        if (!qnPlatform_InitVideo(true))
            return nullptr;
        s_pWindow = qnPlatform_CreateWindow("Plim", 640, 480);
    }
    return s_pWindow;
}

void TestSupport_StartGraphics(uint32_t memoryPoolSize)
{
    // A failed ASSERT leaves only this function, so the calling test runs on unless it checks.
    ASSERT_NE(TestSupport_GetWindow(), nullptr);
    ASSERT_TRUE(qnMemoryManager_Init(memoryPoolSize));
    ASSERT_EQ(qnGraphicsDevice_Init(TestSupport_GetWindow(), 16, 640, 480), 1);
}

void TestSupport_StopGraphics(void)
{
    qnGraphicsDevice_Shutdown();
    qnMemoryManager_Shutdown();
}

qnColour TestSupport_ReadPixel(int x, int y)
{
    qnColour pixel = {};
    EXPECT_TRUE(qnGraphicsDevice_ReadPixels(x, y, 1, 1, &pixel)) << "pixel (" << x << ", " << y << ") lies outside the window";
    return pixel;
}

std::string TestSupport_OutputFolder(const char *pSubFolder)
{
    std::filesystem::path folder = std::filesystem::path(PLIM_TEST_OUTPUT_DIR) / pSubFolder;
    std::filesystem::create_directories(folder);
    return folder.string() + "/";
}

std::string TestSupport_SavePicture(const char *pName)
{
    std::string path = TestSupport_OutputFolder("pictures") + pName + ".png";
    EXPECT_TRUE(Screenshot_Write(path.c_str())) << path;
    return path;
}

void TestSupport_InstallFakeClock(void)
{
    // Clears the step too, so set it after installing.
    s_clockTicks = 0;
    s_clockStep = 0;
    qnPlatform_SetCounterSource(FakeCounter, 1000000);
}

void TestSupport_AdvanceClock(uint32_t milliseconds)
{
    // Ticks are microseconds; widening first keeps the product from wrapping above 4294967 ms.
    s_clockTicks += (uint64_t)milliseconds * 1000;
}

void TestSupport_AdvanceClockMicroseconds(uint64_t microseconds)
{
    s_clockTicks += microseconds;
}

void TestSupport_SetClockStepPerRead(uint32_t microseconds)
{
    s_clockStep = microseconds;
}

void TestSupport_RemoveFakeClock(void)
{
    qnPlatform_SetCounterSource(nullptr, 0);
}

void TestSupport_InstallFakeKeys(void)
{
    s_keys = 0;
    qnPlatform_SetKeySource(FakeKeys);
}

void TestSupport_SetKeys(uint32_t keys)
{
    s_keys = keys;
}

void TestSupport_RemoveFakeKeys(void)
{
    qnPlatform_SetKeySource(nullptr);
}
