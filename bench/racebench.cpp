// plim_racebench: a race played as the game plays it, headless and unpaced, and what it cost:
// per game state the frames' update, render and both together (mean, 99th percentile, worst),
// what the device drew, the start-up to the first menu frame and the race's level start, the
// sound mixer's time a game frame, the memory pool's and the fullest pools' high-water marks (the
// launcher's --stats). A headless run has no sound device: a game frame's sound is mixed after
// each frame, outside its figures, as a device's own thread would mix it.
//
// It is the launcher itself (main.cpp built in), so a race starts exactly as the game starts one,
// and every option the game takes is passed on to it: an input script or recording (--input),
// the race (--race), the CPU runners and whatever else the launcher knows. The run is always
// headless, unpaced unless asked, and is a race of the city for 3,000 frames unless told otherwise.
//
// An offscreen picture has no buffer swap to wait for, so the game's headless frames end when
// the rasteriser has been handed the picture, and a multi-threaded rasteriser draws it during
// the next frame. A window's swap waits until the picture is done: so, with --stats, does each
// frame (and its fragments are counted where the driver can), and the render is counted until
// then. Its own options:
//   --frame-log FILE.csv   every frame's figures, one line each
//   --route-view           the view rides the level's route, as a chase camera would behind a
//                          runner going round it (for races whose runners drive no camera)
//   --rasteriser-threads N Mesa's software rasteriser on N threads (LP_NUM_THREADS; 0: one thread;
//                          without it, the game's choice)
//   --no-finish            frames end when the picture is handed over, as the headless game's do
//                          without --stats (and no fragments are counted)
//   --paced                frames paced at the game's rate, as it plays (for the pacing's figures)
//   --frame-sleep TRUE|FALSE  FRAME_SLEEP for this run, whatever the configuration says
//   --window               in a window of the display rather than headless (--window-scale N
//                          for a larger one): what showing the picture costs
//   --picture-scaling window-system|blit|copy  the cheapest way a larger window's picture may
//                          be scaled (where the GL and the window system can), to compare them
#include "launcher/main.h"

#include "game/game.h"
#include "game/racemanager.h"
#include "game/trialmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnframestats.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnsoundmanager.h"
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
    // Kept within one lap: a long run's distance would outgrow 16.16.
    pRoute->travelled = (pRoute->travelled + kRouteStep) % pRoute->total;
}

struct RaceBench
{
    FILE *pLog = nullptr;
    bool bRouteView = false;
    bool bFinish = true;
    bool bInRace = false;
    bool bStarted = false;
    int frameSleep = -1;      // 0 or 1 from the first frame on; -1: the configuration's
    int pictureScaling = -1;  // a qnPictureScaling from the first frame on; -1: the device's choice
    uint32_t runners = 0;     // the most a race had
    RouteView route;
};

RaceBench g_raceBench;

// After each frame: its line in the log; at a race's first frame its runners and route; the view
// for the next frame, handed to the device as a camera would during the update.
void RaceBench_FrameEnded(const qnFrameRecord *f)
{
    // The game (and --stats) has started by its first frame.
    if (!g_raceBench.bStarted)
    {
        g_raceBench.bStarted = true;
        qnFrameStats_SetRenderFinish(g_raceBench.bFinish);
        qnGraphicsDevice_SetFragmentCounting(g_raceBench.bFinish);
        // A trial measured is not the player's: no record or ghost is read or written (its
        // race starts after this frame).
        TrialManager_UsePlayerFiles(false);
    }
    if (g_raceBench.pictureScaling >= 0)
    {
        qnGraphicsDevice_SetPictureScaling((qnPictureScaling)g_raceBench.pictureScaling);
        g_raceBench.pictureScaling = -1;
    }
    if (g_raceBench.frameSleep >= 0)
    {
        qnEngine_SetFrameSleep(g_raceBench.frameSleep == 1);
        g_raceBench.frameSleep = -1;
    }
    // Without a device (headless), a game frame's sound is mixed here, between the frames, as
    // a device's thread would mix it beside them.
    if (!qnSoundManager_IsOutputOpen())
    {
        static int16_t s_samples[qnSOUND_FRAMES_PER_GAME_FRAME * 2];
        qnSoundManager_Mix(s_samples, qnSOUND_FRAMES_PER_GAME_FRAME);
    }
    if (g_raceBench.pLog)
        std::fprintf(g_raceBench.pLog, "%u,%u,%u,%u,%u,%u,%u,%u,%u,%u\n", f->section, f->phases[qnFramePhase_Update],
                     f->phases[qnFramePhase_StateChange], f->phases[qnFramePhase_Render],
                     f->phases[qnFramePhase_Wait], f->period, f->triangles, f->draws, f->vertices, f->textureChanges);
    const bool bInRace = Game_GetState() == GameState_Race;
    if (bInRace && !g_raceBench.bInRace)
    {
        ReadRoute(&g_raceBench.route);
        uint32_t runners = 0;
        for (uint32_t i = 0; i < RACEMANAGER_MAX_PLAYERS; ++i)
            runners += RaceManager_GetPlayer(i) ? 1 : 0;
        if (runners > g_raceBench.runners)
            g_raceBench.runners = runners;
    }
    g_raceBench.bInRace = bInRace;
    if (g_raceBench.bRouteView && bInRace)
        StepRouteView(&g_raceBench.route);
}

const qnFrameObserver s_observer = {nullptr, RaceBench_FrameEnded};

void PrintHelp(void)
{
    std::printf("Usage: plim_racebench [--frame-log FILE.csv] [--route-view] [--rasteriser-threads N] [--no-finish]\n"
                "                      [--paced] [--frame-sleep TRUE|FALSE] [--window]\n"
                "                      [--picture-scaling window-system|blit|copy] [plim options]\n"
                "Plays a race headless (or in a window with --window), unpaced unless --paced (the city for 3000 frames unless\n"
                "--race or --trial and --frames say otherwise) and prints what it cost. Every other option goes to the game: --input SCRIPT plays\n"
                "a recording, --cpu-runners N races CPU runners where the game has them (see plim --help).\n");
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args = {argv[0]};
    const char *pFrameLog = nullptr;
    bool bPaced = false;
    bool bWindow = false;
    static const struct
    {
        const char *pName;
        qnPictureScaling scaling;
    } s_scalings[] = {{"window-system", qnPictureScaling_WindowSystem}, {"blit", qnPictureScaling_Blit}, {"copy", qnPictureScaling_Copy}};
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
            g_raceBench.bRouteView = true;
        }
        else if (std::strcmp(argv[i], "--paced") == 0)
        {
            bPaced = true;
        }
        else if (std::strcmp(argv[i], "--frame-sleep") == 0 && pValue &&
                 (std::strcmp(pValue, "TRUE") == 0 || std::strcmp(pValue, "FALSE") == 0))
        {
            g_raceBench.frameSleep = std::strcmp(pValue, "TRUE") == 0 ? 1 : 0;
            ++i;
        }
        else if (std::strcmp(argv[i], "--window") == 0)
        {
            bWindow = true;
        }
        else if (std::strcmp(argv[i], "--picture-scaling") == 0 && pValue)
        {
            for (const auto &way : s_scalings)
            {
                if (std::strcmp(pValue, way.pName) == 0)
                    g_raceBench.pictureScaling = way.scaling;
            }
            if (g_raceBench.pictureScaling < 0)
            {
                std::fprintf(stderr, "plim_racebench: --picture-scaling takes window-system, blit or copy\n");
                return 2;
            }
            ++i;
        }
        else if (std::strcmp(argv[i], "--no-finish") == 0)
        {
            g_raceBench.bFinish = false;
        }
        else if (std::strcmp(argv[i], "--rasteriser-threads") == 0 && pValue)
        {
            // Read by Mesa when the game makes its context.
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
    if (!HasOption(args, "--race") && !HasOption(args, "--trial"))
        args.insert(args.end(), {"--race", "city"});
    if (!HasOption(args, "--frames"))
        args.insert(args.end(), {"--frames", "3000"});
    if (!bWindow)
        args.push_back("--headless");
    args.push_back("--stats");
    if (!bPaced)
        args.push_back("--no-pacing");

    if (pFrameLog)
    {
        g_raceBench.pLog = std::fopen(pFrameLog, "w");
        if (!g_raceBench.pLog)
        {
            std::fprintf(stderr, "plim_racebench: cannot write '%s'\n", pFrameLog);
            return 2;
        }
        std::fprintf(g_raceBench.pLog,
                     "state,update_us,state_change_us,render_us,wait_us,period_us,triangles,batches,vertices,texture_changes\n");
    }

    std::string command = "plim";
    for (size_t i = 1; i < args.size(); ++i)
        command += " " + args[i];
    const char *pThreads = std::getenv("LP_NUM_THREADS");
    const std::string threads = pThreads ? pThreads : "the game's choice, " + std::to_string(Launcher_GetRasteriserThreads());
    std::printf("%s\n  rasteriser threads: %s; render counted until the picture is %s; %s view; FRAME_SLEEP %s\n",
                command.c_str(), threads.c_str(), g_raceBench.bFinish ? "done" : "handed over",
                g_raceBench.bRouteView ? "route" : "the race's own",
                g_raceBench.frameSleep < 0 ? "as configured" : g_raceBench.frameSleep ? "TRUE" : "FALSE");
    std::fflush(stdout);

    std::vector<char *> gameArgv;
    for (std::string &arg : args)
        gameArgv.push_back(arg.data());
    qnFrameStats_SetObserver(&s_observer);
    const int status = Launcher_Main((int)gameArgv.size(), gameArgv.data());
    qnFrameStats_SetObserver(nullptr);
    std::printf("  runners in the race: %u\n", g_raceBench.runners);
    if (g_raceBench.pLog)
        std::fclose(g_raceBench.pLog);
    return status;
}
