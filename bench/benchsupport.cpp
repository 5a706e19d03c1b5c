#include "bench/benchsupport.h"

#include "qnengine/qnplatform.h"

// Operations

qnPlatformWindow *BenchSupport_GetWindow(void)
{
    static qnPlatformWindow *s_pWindow = nullptr;
    if (!s_pWindow && qnPlatform_InitVideo(true))
        s_pWindow = qnPlatform_CreateWindow("Plim", 640, 480);
    return s_pWindow;
}
