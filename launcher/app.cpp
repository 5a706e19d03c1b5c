#include "launcher/app.h"

#include "qnengine/qnplatform.h"

// The client area is the whole rendering surface.
#define APP_WIDTH 640
#define APP_HEIGHT 480

qnPlatformWindow *App_CreateWindow(const char *pClassName)
{
    return qnPlatform_CreateWindow(pClassName, APP_WIDTH, APP_HEIGHT);
}

bool App_PumpMessages(void)
{
    return qnPlatform_PumpEvents();
}

void App_DestroyWindow(qnPlatformWindow *pWindow)
{
    qnPlatform_DestroyWindow(pWindow);
}
