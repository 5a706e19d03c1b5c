// Program entry: console, window, game start, the main loop, window end.
#include "launcher/main.h"

#include "game/game.h"
#include "launcher/app.h"
#include "launcher/options.h"
#include "launcher/stats.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnplatform.h"

#include <cstdio>
#include <cstdlib>
#ifndef _WIN32
#include <unistd.h>
#endif

unsigned Launcher_GetRasteriserThreads(void)
{
#ifndef _WIN32
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    const unsigned processors = online > 0 ? (unsigned)online : 1;
#else
    const unsigned processors = LAUNCHER_RASTERISER_THREADS + 1; // no software rasteriser is asked there
#endif
    const unsigned spare = processors > 1 ? processors - 1 : 1;
    return spare < LAUNCHER_RASTERISER_THREADS ? spare : LAUNCHER_RASTERISER_THREADS;
}

int Launcher_Main(int argc, char **argv)
{
    Stats_Start();
    Options options;
    if (!Options_Parse(argc, argv, &options))
    {
        Options_Free(&options);
        return 2;
    }
    if (options.bHelp || options.bVersion)
    {
        if (options.bHelp)
            Options_PrintHelp();
        else
            std::printf("plim %s\n", PLIM_VERSION);
        Options_Free(&options);
        return 0;
    }

    // Diagnostic text appears in order with everything else the program prints. The Windows
    // runtime has no line buffering (it refuses a zero-sized line buffer): there it goes out at once.
#ifdef _WIN32
    std::setvbuf(stdout, nullptr, _IONBF, 0);
#else
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
#endif
    // Automation that forgot --frames would otherwise wait for ever without a word.
    if (options.bHeadless && !options.maxFrames && !options.pInputSteps)
        std::fprintf(stderr, "plim: headless without --frames or --input: nothing ends this run but a signal\n");
    // "..\data" is found beside the program's folder, wherever it was started from.
    qnPlatform_SetBaseFolder(qnPlatform_GetExecutableFolder());
    qnEngine_SetPacing(!options.bNoPacing);
    if (!Options_Install(&options))
    {
        Options_Uninstall();
        Options_Free(&options);
        return 1;
    }
    App_InstallPresentHook();

#ifndef _WIN32
    // Read by Mesa when the context is made; a player's own setting stands.
    char threads[16];
    std::snprintf(threads, sizeof(threads), "%u", Launcher_GetRasteriserThreads());
    setenv("LP_NUM_THREADS", threads, 0);
#endif
    if (!qnPlatform_InitVideo(options.bHeadless))
    {
        if (qnPlatform_IsDisplayMissing())
            std::fprintf(stderr, "plim: no display to show the game on (DISPLAY is not set, or nothing answers there); "
                                 "--headless plays it without a window\n");
        // The trace and the recording opened by the options are closed whole all the same.
        App_RemovePresentHook();
        Options_Uninstall();
        Options_Free(&options);
        return 1;
    }
    // The picture stays 640x480; a larger window shows it scaled up.
    qnPlatformWindow *pWindow = App_CreateWindow("Plim", options.windowScale ? options.windowScale : 1);
    // Without a window, or a game that could not start, there was nothing to play.
    int status = 1;
    if (pWindow && Game_Init(pWindow, 16, 640, 480))
    {
        status = 0;
        App_ApplyWindowChoice(pWindow, &options);
        if (options.bStats)
            Stats_StartMeasuring();
        // An unknown race, a recording that this game cannot play or a ghost it cannot run stops
        // before the first frame.
        if (!App_PrepareRun(&options))
        {
            Game_Shutdown();
            status = 2;
        }
        else
        {
            while (Game_Update() && App_PumpMessages())
                App_StartPendingRace();
            if (Options_HasFailed() || App_HasRaceFailed())
                status = 1;
            else if (Options_HasDeparted())
                status = 3;
        }
        if (options.bStats)
            Stats_Print(stdout);
    }
    App_ReleaseGhost();
    App_RememberWindowChoice(pWindow);
    App_DestroyWindow(pWindow);
    qnPlatform_ShutdownVideo();
    App_RemovePresentHook();
    if (!Options_Uninstall() && status == 0)
        status = 1;
    Options_Free(&options);
    return status;
}

// The race benchmark builds this file too, around an entry point of its own.
#ifndef LAUNCHER_NO_ENTRY_POINT
int main(int argc, char **argv)
{
    return Launcher_Main(argc, argv);
}
#endif
