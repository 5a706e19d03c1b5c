/*
 * Keeps one window in a function's static and runs the engine on it: the base folder is set before
 * the engine starts and cleared after it shuts down, while the window outlives both.
 */
#include "bench/benchsupport.h"

#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnplatform.h"

#include <string>

// Operations

qnPlatformWindow *BenchSupport_GetWindow(void)
{
    static qnPlatformWindow *s_pWindow = nullptr;
    // A failure leaves the pointer null, so the next call tries again.
    if (!s_pWindow && qnPlatform_InitVideo(true))
        s_pWindow = qnPlatform_CreateWindow("Plim", 640, 480);
    return s_pWindow;
}

bool BenchSupport_StartEngine(uint32_t memoryPoolSize)
{
    qnPlatformWindow *pWindow = BenchSupport_GetWindow();
    if (!pWindow)
        return false;
    std::string base = std::string(PLIM_DATA_DIR) + "/..";
    qnPlatform_SetBaseFolder(base.c_str());
    qnEngine_SetPacing(false);
    if (!qnEngine_Init(pWindow, 16, 640, 480, memoryPoolSize))
        return false;
    qnFileManager_SetDataPath("data");
    return true;
}

void BenchSupport_StopEngine(void)
{
    qnEngine_Shutdown();
    qnPlatform_SetBaseFolder(nullptr);
}
