// plim_racebench: a race played as the game plays it, headless and unpaced, and what it cost:
// per game state the frames' update, render (until the buffer swap returns) and both together
// (mean, 99th percentile, worst), what the device drew, the start-up to the first menu frame and
// the race's level start, the memory pool's and the fullest pools' high-water marks.
//
// Every option the game takes is passed on to it (an input script, the race, the runners); the
// run is always headless and unpaced, and is a race of the city for 3,000 frames unless told
// otherwise. Its own options:
//   --frame-log FILE.csv   every frame's figures, one line each
//   --route-view           the view rides the level's route, as a chase camera would behind a
//                          runner going round it (for races whose runners drive no camera)
//   --rasteriser-threads N Mesa's software rasteriser on N threads (LP_NUM_THREADS; 0: one thread)
#include "launcher/app.h"
#include "launcher/options.h"
#include "launcher/stats.h"

#include "game/game.h"
#include "game/racemanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnframestats.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsplinemanager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
// Round the route at a sprint (0.25 a frame), from 3 above it, looking 4 ahead at a runner's chest.
constexpr qnFixed kRouteStep = kOne / 4;
constexpr qnFixed kViewHeight = 3 * kOne;
constexpr qnFixed kLookAhead = 4 * kOne;
constexpr qnFixed kLookHeight = kOne * 3 / 2;

struct RouteView
{
    std::vector<qnVector> knots;
    std::vector<qnFixed> lengths;  // of the leg from each knot to the next (the last back to the first)
    qnFixed total = 0;
    qnFixed travelled = 0;
};

bool HasOption(const std::vector<std::string> &args, const char *pName)
{
    for (const std::string &arg : args)
    {
        if (arg == pName)
            return true;
    }
    return false;
}

// The point a distance along the closed route.
qnVector RoutePoint(const RouteView &route, qnFixed distance)
{
    distance %= route.total;
    for (size_t i = 0; i < route.knots.size(); ++i)
    {
        if (distance <= route.lengths[i] || i + 1 == route.knots.size())
        {
            const qnVector &a = route.knots[i], &b = route.knots[(i + 1) % route.knots.size()];
            qnFixed t = route.lengths[i] ? (qnFixed)(((int64_t)distance << 16) / route.lengths[i]) : 0;
            return qnVector_Add(a, qnVector_Scale(qnVector_Sub(b, a), t));
        }
        distance -= route.lengths[i];
    }
    return route.knots[0];
}

void ReadRoute(RouteView *pRoute)
{
    *pRoute = RouteView();
    qnSpline *pSpline = RaceManager_GetSpline();
    uint32_t count = pSpline ? qnSpline_GetNumberOfKnots(pSpline) : 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        qnVector knot;
        qnSpline_GetKnotPosition(pSpline, i, &knot);
        pRoute->knots.push_back(knot);
    }
    for (size_t i = 0; i < pRoute->knots.size(); ++i)
    {
        qnFixed length = qnVector_Length(qnVector_Sub(pRoute->knots[(i + 1) % pRoute->knots.size()], pRoute->knots[i]));
        pRoute->lengths.push_back(length);
        pRoute->total += length;
    }
}

// The next frame's view, handed to the device as a camera would during the update.
void StepRouteView(RouteView *pRoute)
{
    if (pRoute->total <= 0)
        return;
    qnVector pos = RoutePoint(*pRoute, pRoute->travelled);
    qnVector ahead = RoutePoint(*pRoute, pRoute->travelled + kLookAhead);
    pos.y += kViewHeight;
    ahead.y += kLookHeight;
    qnMatrix m;
    m.pos = pos;
    m.at = qnVector_Normalise(qnVector_Sub(ahead, pos));
    m.right = qnVector_Normalise(qnVector_Make(m.at.z, 0, -m.at.x));
    m.up = qnVector_Cross(m.at, m.right);
    qnGraphicsDevice_SetCameraMatrix(&m);
    pRoute->travelled += kRouteStep;
}

void LogFrame(FILE *pLog)
{
    const qnFrameRecord *f = qnFrameStats_GetLastFrame();
    std::fprintf(pLog, "%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\n", f->section, f->phases[qnFramePhase_Update],
                 f->phases[qnFramePhase_StateChange], f->phases[qnFramePhase_Render], f->phases[qnFramePhase_Wait],
                 f->period, f->triangles, f->draws, f->vertices, f->textureChanges);
}

void PrintHelp(void)
{
    std::printf("Usage: plim_racebench [--frame-log FILE.csv] [--route-view] [--rasteriser-threads N] [plim options]\n"
                "Plays a race headless and unpaced (the city for 3000 frames unless --race and --frames say\n"
                "otherwise) and prints what it cost. Every other option goes to the game (see plim --help).\n");
}

} // namespace

int main(int argc, char **argv)
{
    Stats_Start();
    std::vector<std::string> args = {argv[0]};
    const char *pFrameLog = nullptr;
    bool bRouteView = false;
    for (int i = 1; i < argc; ++i)
    {
        const char *pValue = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(argv[i], "--frame-log") == 0 && pValue)
        {
            pFrameLog = pValue;
            ++i;
        }
        else if (std::strcmp(argv[i], "--route-view") == 0)
        {
            bRouteView = true;
        }
        else if (std::strcmp(argv[i], "--rasteriser-threads") == 0 && pValue)
        {
            // Read by Mesa when the first context is made, below.
            setenv("LP_NUM_THREADS", pValue, 1);
            ++i;
        }
        else if (std::strcmp(argv[i], "--help") == 0)
        {
            PrintHelp();
            return 0;
        }
        else
        {
            args.push_back(argv[i]);
        }
    }
    if (!HasOption(args, "--race"))
        args.insert(args.end(), {"--race", "city"});
    if (!HasOption(args, "--frames"))
        args.insert(args.end(), {"--frames", "3000"});
    args.insert(args.end(), {"--headless", "--no-pacing"});
    std::vector<char *> gameArgv;
    for (std::string &arg : args)
        gameArgv.push_back(arg.data());

    Options options;
    if (!Options_Parse((int)gameArgv.size(), gameArgv.data(), &options))
    {
        Options_Free(&options);
        return 2;
    }
    FILE *pLog = pFrameLog ? std::fopen(pFrameLog, "w") : nullptr;
    if (pFrameLog && !pLog)
    {
        std::fprintf(stderr, "plim_racebench: cannot write '%s'\n", pFrameLog);
        Options_Free(&options);
        return 2;
    }
    if (pLog)
        std::fprintf(pLog, "state,update_us,state_change_us,render_us,wait_us,period_us,triangles,batches,vertices,texture_changes\n");

    qnPlatform_SetBaseFolder(qnPlatform_GetExecutableFolder());
    qnEngine_SetPacing(false);
    Options_Install(&options);
    App_InstallPresentHook();
    int status = 1;
    uint32_t runners = 0;
    if (qnPlatform_InitVideo(true))
    {
        qnPlatformWindow *pWindow = App_CreateWindow("Plim", 1);
        if (pWindow && Game_Init(pWindow, 16, 640, 480))
        {
            status = 0;
            if (!App_PrepareRace(options.raceLevel, options.raceCharacter))
            {
                Game_Shutdown();
                status = 2;
            }
            else
            {
                RouteView route;
                bool bInRace = false;
                while (Game_Update() && App_PumpMessages())
                {
                    App_StartPendingRace();
                    if (pLog)
                        LogFrame(pLog);
                    if (Game_GetState() == GameState_Race && !bInRace)
                    {
                        ReadRoute(&route);
                        for (uint32_t i = 0; i < RACEMANAGER_MAX_PLAYERS; ++i)
                            runners += RaceManager_GetPlayer(i) ? 1 : 0;
                    }
                    bInRace = Game_GetState() == GameState_Race;
                    if (bRouteView && bInRace)
                        StepRouteView(&route);
                }
                if (pLog)
                    LogFrame(pLog);
                status = Options_HasFailed() ? 1 : 0;
            }
        }
        App_DestroyWindow(pWindow);
        qnPlatform_ShutdownVideo();
    }
    App_RemovePresentHook();
    Options_Uninstall();

    const char *pThreads = std::getenv("LP_NUM_THREADS");
    std::printf("Race of '%s', %u frames, %u runners, %s view; rasteriser threads: %s\n", options.raceLevel,
                options.maxFrames, runners, bRouteView ? "route" : "race's own", pThreads ? pThreads : "Mesa's default");
    Stats_Print(stdout);
    Options_Free(&options);
    if (pLog)
        std::fclose(pLog);
    return status;
}
