#include "launcher/options.h"

#include "game/game.h"
#include "game/racemanager.h"
#include "launcher/inputscript.h"
#include "launcher/recording.h"
#include "launcher/screenshot.h"
#include "launcher/trace.h"
#include "qnengine/qnassert.h"
#include "qnengine/qnplatform.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Constants

#define SCRIPT_MAX_SIZE (4 * 1024 * 1024)
#define OPTIONS_MAX_WINDOW_SCALE 8
#define OPTIONS_MAX_START 16000.0   // metres or degrees: well inside what 16.16 holds

// A recording's launch is copied into the options and made from them.
static_assert(RECORDING_PATH_LENGTH == OPTIONS_PATH_LENGTH);

// Records

struct OptionsRun
{
    const Options *pOptions;
    uint32_t frame;          // frames presented so far
    uint32_t inputStep;      // current line of the input script
    uint32_t inputFrame;     // frames of that line already used
    bool bFailed;            // a screenshot, the trace or the recording could not be written
    bool bDeparted;          // the run departed from the recording it plays
    FILE *pTrace;            // open while a trace is written
};

// Module globals

static OptionsRun g_optionsRun;

// Internal functions

static bool Options_ParseNumber(const char *pText, uint32_t *pValue)
{
    if (!pText || !*pText)
        return false;
    for (const char *p = pText; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
    }
    errno = 0;
    unsigned long value = std::strtoul(pText, nullptr, 10);
    if (errno || value > 0xFFFFFFFFul)
        return false;
    *pValue = (uint32_t)value;
    return true;
}

// LEVEL[:CHARACTER]. A level that names a pak file keeps every colon of its path.
static bool Options_ParseRace(const char *pText, Options *pOptions)
{
    if (!pText || !*pText)
        return false;
    size_t length = std::strlen(pText);
    const char *pColon = std::strrchr(pText, ':');
    if (length >= 4 && strcasecmp(pText + length - 4, ".pak") == 0)
        pColon = nullptr;
    size_t levelLength = pColon ? (size_t)(pColon - pText) : length;
    if (levelLength == 0 || levelLength >= OPTIONS_PATH_LENGTH || length - levelLength >= OPTIONS_PATH_LENGTH ||
        (pColon && !pColon[1]))
        return false;
    std::memcpy(pOptions->raceLevel, pText, levelLength);
    pOptions->raceLevel[levelLength] = 0;
    std::strcpy(pOptions->raceCharacter, pColon ? pColon + 1 : "");
    pOptions->bRace = true;
    return true;
}

// LEVEL:TRIAL[:CHARACTER]. A level that names a pak file keeps every colon of its path.
static bool Options_ParseTrial(const char *pText, Options *pOptions)
{
    if (!pText || !*pText)
        return false;
    const char *pRest = nullptr;
    for (const char *p = pText; (p = std::strchr(p, ':')); ++p)
    {
        if (p - pText >= 4 && strncasecmp(p - 4, ".pak", 4) == 0)
            pRest = p;
    }
    if (!pRest)
        pRest = std::strchr(pText, ':');
    if (!pRest || pRest == pText || !pRest[1])
        return false;
    const char *pCharacter = std::strchr(pRest + 1, ':');
    const size_t levelLength = (size_t)(pRest - pText);
    const size_t trialLength = pCharacter ? (size_t)(pCharacter - pRest - 1) : std::strlen(pRest + 1);
    if (levelLength >= OPTIONS_PATH_LENGTH || trialLength == 0 || trialLength >= OPTIONS_PATH_LENGTH ||
        (pCharacter && (!pCharacter[1] || std::strlen(pCharacter + 1) >= OPTIONS_PATH_LENGTH)))
        return false;
    std::memcpy(pOptions->raceLevel, pText, levelLength);
    pOptions->raceLevel[levelLength] = 0;
    std::memcpy(pOptions->raceTrial, pRest + 1, trialLength);
    pOptions->raceTrial[trialLength] = 0;
    std::strcpy(pOptions->raceCharacter, pCharacter ? pCharacter + 1 : "");
    pOptions->bRace = true;
    return true;
}

// X,Y,Z or X,Y,Z,YAW: decimals in metres and degrees, each within the level's reach.
static bool Options_ParseStart(const char *pText, Options *pOptions)
{
    if (!pText)
        return false;
    double values[4] = {0, 0, 0, 0};
    int count = 0;
    for (const char *p = pText;;)
    {
        char *pEnd = nullptr;
        errno = 0;
        double value = std::strtod(p, &pEnd);
        if (pEnd == p || errno || !std::isfinite(value) || std::fabs(value) > OPTIONS_MAX_START)
            return false;
        values[count++] = value;
        if (*pEnd == 0)
            break;
        if (*pEnd != ',' || count == 4)
            return false;
        p = pEnd + 1;
    }
    if (count < 3)
        return false;
    for (int i = 0; i < 4; ++i)
        pOptions->start[i] = (int32_t)std::lround(values[i] * 65536.0);
    pOptions->bStart = true;
    return true;
}

static uint32_t Options_ScriptKeySource(void)
{
    const Options *pOptions = g_optionsRun.pOptions;
    while (g_optionsRun.inputStep < pOptions->numberOfInputSteps &&
           g_optionsRun.inputFrame >= pOptions->pInputSteps[g_optionsRun.inputStep].numberOfFrames)
    {
        g_optionsRun.inputStep++;
        g_optionsRun.inputFrame = 0;
    }
    if (g_optionsRun.inputStep >= pOptions->numberOfInputSteps)
        return 0;
    g_optionsRun.inputFrame++;
    return pOptions->pInputSteps[g_optionsRun.inputStep].buttons;
}

// Frees a script's steps and its recording and leaves the pointers empty.
static void Options_ReleaseScript(InputScriptStep **ppSteps, uint32_t *pNumberOfSteps, Recording **ppRecording)
{
    std::free(*ppSteps);
    *ppSteps = nullptr;
    *pNumberOfSteps = 0;
    Recording_Destroy(*ppRecording);
    *ppRecording = nullptr;
}

// Replaces the script the pointers hold: when it cannot be read, they hold none.
static bool Options_LoadScript(const char *pPath, InputScriptStep **ppSteps, uint32_t *pNumberOfSteps,
                               Recording **ppRecording)
{
    Options_ReleaseScript(ppSteps, pNumberOfSteps, ppRecording);
    // Only a regular file: a FIFO given by mistake would wait for ever.
    FILE *pFile = qnPlatform_OpenHostFile(pPath, "rb");
    if (!pFile)
    {
        std::fprintf(stderr, "plim: cannot read input script '%s': %s\n", pPath, qnPlatform_GetFileError());
        return false;
    }
    char *pText = (char *)std::malloc(SCRIPT_MAX_SIZE + 1);
    size_t length = pText ? std::fread(pText, 1, SCRIPT_MAX_SIZE + 1, pFile) : 0;
    bool bReadError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (!pText || bReadError || length > SCRIPT_MAX_SIZE)
    {
        std::fprintf(stderr, "plim: cannot read input script '%s': %s\n", pPath,
                     length > SCRIPT_MAX_SIZE ? "file too large" : "read error");
        std::free(pText);
        return false;
    }
    pText[length] = 0;
    bool bResult = Options_ParseScript(pPath, pText, ppSteps, pNumberOfSteps, ppRecording);
    std::free(pText);
    return bResult;
}

// How this run was started, as a recording keeps it.
static RecordingLaunch Options_GetLaunch(const Options *pOptions)
{
    RecordingLaunch launch = {};
    if (pOptions->bRace)
    {
        std::snprintf(launch.level, sizeof(launch.level), "%s", pOptions->raceLevel);
        std::snprintf(launch.character, sizeof(launch.character), "%s", pOptions->raceCharacter);
        std::snprintf(launch.trial, sizeof(launch.trial), "%s", pOptions->raceTrial);
        launch.bStart = pOptions->bStart;
        std::memcpy(launch.start, pOptions->start, sizeof(launch.start));
    }
    return launch;
}

// What a recording needs to be repeated, where the command line does not say otherwise: its
// race, its start, its route-following runners, its length.
static void Options_ApplyRecording(const Recording *pRecording, Options *pOptions)
{
    if (!pOptions->bRace && pRecording->launch.level[0])
    {
        pOptions->bRace = true;
        std::strcpy(pOptions->raceLevel, pRecording->launch.level);
        std::strcpy(pOptions->raceCharacter, pRecording->launch.character);
        std::strcpy(pOptions->raceTrial, pRecording->launch.trial);
        pOptions->bStart = pRecording->launch.bStart;
        std::memcpy(pOptions->start, pRecording->launch.start, sizeof(pOptions->start));
    }
    if (!pOptions->bCpuRunners && pRecording->launch.bCpuRunners)
    {
        pOptions->bCpuRunners = true;
        pOptions->numberOfCpuRunners = pRecording->launch.cpuRunners;
    }
    if (!pOptions->maxFrames && pRecording->numberOfFrames)
        pOptions->maxFrames = pRecording->numberOfFrames;
}

// Operations

bool Options_ParseInputScript(const char *pName, const char *pText, Options *pOptions)
{
    Options_ReleaseScript(&pOptions->pInputSteps, &pOptions->numberOfInputSteps, &pOptions->pRecording);
    return Options_ParseScript(pName, pText, &pOptions->pInputSteps, &pOptions->numberOfInputSteps,
                               &pOptions->pRecording);
}

bool Options_ParseScript(const char *pName, const char *pText, InputScriptStep **ppSteps, uint32_t *pNumberOfSteps,
                         Recording **ppRecording)
{
    *ppSteps = nullptr;
    *pNumberOfSteps = 0;
    *ppRecording = nullptr;
    // Whatever fails below leaves nothing behind.
    auto fail = [&]() {
        Options_ReleaseScript(ppSteps, pNumberOfSteps, ppRecording);
        return false;
    };

    uint32_t capacity = 0;
    uint32_t lineNumber = 0;
    uint64_t numberOfFrames = 0;
    const char *pLine = pText;
    while (*pLine)
    {
        const char *pEnd = std::strchr(pLine, '\n');
        size_t length = pEnd ? (size_t)(pEnd - pLine) : std::strlen(pLine);
        ++lineNumber;

        // Room for a recording's longest line, which names a level by its path.
        char line[OPTIONS_PATH_LENGTH + 64];
        if (length >= sizeof(line))
        {
            std::fprintf(stderr, "plim: %s:%u: line too long\n", pName, lineNumber);
            return fail();
        }
        std::memcpy(line, pLine, length);
        line[length] = 0;
        // Past the whole line, its CR included: a last line ending in CR alone must not be met again.
        pLine = pEnd ? pEnd + 1 : pLine + length;
        if (length && line[length - 1] == '\r')
            line[--length] = 0;

        char *pFirst = line;
        while (*pFirst == ' ' || *pFirst == '\t')
            ++pFirst;
        // A recording says so on its first line; its "#!" lines are its own, which a plain
        // script (and an older program) takes for comments.
        if (lineNumber == 1 && Recording_IsRecording(pFirst))
        {
            *ppRecording = Recording_Create();
            if (!*ppRecording)
            {
                std::fprintf(stderr, "plim: %s: out of memory\n", pName);
                return fail();
            }
        }
        char error[160];
        if (*ppRecording && std::strncmp(pFirst, "#!", 2) == 0)
        {
            if (!Recording_ParseLine(*ppRecording, pFirst, (uint32_t)numberOfFrames, error, sizeof(error)))
            {
                std::fprintf(stderr, "plim: %s:%u: %s\n", pName, lineNumber, error);
                return fail();
            }
            continue;
        }
        if (!*pFirst || *pFirst == '#')
            continue;
        if (*ppRecording && (*ppRecording)->bEnded)
        {
            std::fprintf(stderr, "plim: %s:%u: buttons after the end line\n", pName, lineNumber);
            return fail();
        }

        char count[32], buttons[224], extra[8];
        int fields = std::sscanf(pFirst, "%31s %223s %7s", count, buttons, extra);
        InputScriptStep step;
        if (fields != 2 || !Options_ParseNumber(count, &step.numberOfFrames) || !InputScript_ParseButtons(buttons, &step.buttons))
        {
            std::fprintf(stderr, "plim: %s:%u: expected '<frames> <BUTTON+BUTTON...>' or '<frames> -'\n", pName, lineNumber);
            return fail();
        }
        // Frames are counted from 1 in 32 bits, by the recordings and the frame limit alike.
        numberOfFrames += step.numberOfFrames;
        if (numberOfFrames > 0xFFFFFFFFu)
        {
            std::fprintf(stderr, "plim: %s:%u: more frames than a run can have\n", pName, lineNumber);
            return fail();
        }
        if (*pNumberOfSteps == capacity)
        {
            capacity = capacity ? capacity * 2 : 64;
            void *pGrown = std::realloc(*ppSteps, capacity * sizeof(InputScriptStep));
            if (!pGrown)
                return fail();
            *ppSteps = (InputScriptStep *)pGrown;
        }
        (*ppSteps)[(*pNumberOfSteps)++] = step;
    }
    char error[160];
    if (*ppRecording && !Recording_Finish(*ppRecording, (uint32_t)numberOfFrames, error, sizeof(error)))
    {
        std::fprintf(stderr, "plim: %s: %s\n", pName, error);
        return fail();
    }
    if (!*ppSteps)
    {
        // An empty script still replaces the keyboard: nothing is ever held.
        *ppSteps = (InputScriptStep *)std::calloc(1, sizeof(InputScriptStep));
    }
    return *ppSteps != nullptr || fail();
}

bool Options_Parse(int argc, char **argv, Options *pOptions)
{
    std::memset(pOptions, 0, sizeof(*pOptions));
    for (int i = 1; i < argc; ++i)
    {
        const char *pArg = argv[i];
        const char *pValue = i + 1 < argc ? argv[i + 1] : nullptr;
        if (std::strcmp(pArg, "--help") == 0 || std::strcmp(pArg, "-h") == 0)
        {
            pOptions->bHelp = true;
        }
        else if (std::strcmp(pArg, "--headless") == 0)
        {
            pOptions->bHeadless = true;
        }
        else if (std::strcmp(pArg, "--no-pacing") == 0)
        {
            pOptions->bNoPacing = true;
        }
        else if (std::strcmp(pArg, "--stats") == 0)
        {
            pOptions->bStats = true;
        }
        else if (std::strcmp(pArg, "--frames") == 0)
        {
            if (!Options_ParseNumber(pValue, &pOptions->maxFrames) || pOptions->maxFrames == 0)
            {
                std::fprintf(stderr, "plim: --frames needs a positive number of frames\n");
                return false;
            }
            ++i;
        }
        else if (std::strcmp(pArg, "--window-scale") == 0)
        {
            if (!Options_ParseNumber(pValue, &pOptions->windowScale) || pOptions->windowScale == 0 ||
                pOptions->windowScale > OPTIONS_MAX_WINDOW_SCALE)
            {
                std::fprintf(stderr, "plim: --window-scale needs a whole number from 1 to %d\n", OPTIONS_MAX_WINDOW_SCALE);
                return false;
            }
            ++i;
        }
        else if (std::strcmp(pArg, "--input") == 0)
        {
            if (!pValue)
            {
                std::fprintf(stderr, "plim: --input needs a script file\n");
                return false;
            }
            if (std::strlen(pValue) >= OPTIONS_PATH_LENGTH)
            {
                std::fprintf(stderr, "plim: --input: the script's path is too long\n");
                return false;
            }
            if (!Options_LoadScript(pValue, &pOptions->pInputSteps, &pOptions->numberOfInputSteps, &pOptions->pRecording))
                return false;
            std::strcpy(pOptions->inputPath, pValue);
            ++i;
        }
        else if (std::strcmp(pArg, "--record") == 0)
        {
            if (!pValue || !*pValue || std::strlen(pValue) >= OPTIONS_PATH_LENGTH)
            {
                std::fprintf(stderr, "plim: --record needs a file to write\n");
                return false;
            }
            std::strcpy(pOptions->recordPath, pValue);
            ++i;
        }
        else if (std::strcmp(pArg, "--ghost") == 0)
        {
            if (!pValue || !*pValue || std::strlen(pValue) >= OPTIONS_PATH_LENGTH)
            {
                std::fprintf(stderr, "plim: --ghost needs a recording\n");
                return false;
            }
            if (!Options_LoadScript(pValue, &pOptions->pGhostSteps, &pOptions->numberOfGhostSteps, &pOptions->pGhost))
                return false;
            std::strcpy(pOptions->ghostPath, pValue);
            if (!pOptions->pGhost || !pOptions->pGhost->numberOfRaces || pOptions->pGhost->pRaces[0].localSlot < 0)
            {
                std::fprintf(stderr, "plim: --ghost: '%s' is not a recording of a race with a local runner\n", pValue);
                return false;
            }
            ++i;
        }
        else if (std::strcmp(pArg, "--race") == 0 || std::strcmp(pArg, "--trial") == 0)
        {
            const bool bTrial = pArg[2] == 't';
            if (pOptions->bRace)
            {
                std::fprintf(stderr, "plim: give one --race or --trial\n");
                return false;
            }
            if (bTrial && !Options_ParseTrial(pValue, pOptions))
            {
                std::fprintf(stderr, "plim: --trial needs LEVEL:TRIAL or LEVEL:TRIAL:CHARACTER\n");
                return false;
            }
            if (!bTrial && !Options_ParseRace(pValue, pOptions))
            {
                std::fprintf(stderr, "plim: --race needs LEVEL or LEVEL:CHARACTER (a level's name or a .pak file)\n");
                return false;
            }
            ++i;
        }
        else if (std::strcmp(pArg, "--cpu-runners") == 0)
        {
            if (!Options_ParseNumber(pValue, &pOptions->numberOfCpuRunners) ||
                pOptions->numberOfCpuRunners >= RACEMANAGER_MAX_PLAYERS)
            {
                std::fprintf(stderr, "plim: --cpu-runners needs a number of runners from 0 to %d\n",
                             RACEMANAGER_MAX_PLAYERS - 1);
                return false;
            }
            pOptions->bCpuRunners = true;
            ++i;
        }
        else if (std::strcmp(pArg, "--start") == 0)
        {
            if (!Options_ParseStart(pValue, pOptions))
            {
                std::fprintf(stderr, "plim: --start needs X,Y,Z or X,Y,Z,YAW (metres and degrees)\n");
                return false;
            }
            ++i;
        }
        else if (std::strcmp(pArg, "--trace") == 0)
        {
            if (!pValue || !*pValue || std::strlen(pValue) >= OPTIONS_PATH_LENGTH)
            {
                std::fprintf(stderr, "plim: --trace needs a file to write\n");
                return false;
            }
            std::strcpy(pOptions->tracePath, pValue);
            ++i;
        }
        else if (std::strcmp(pArg, "--screenshot") == 0)
        {
            // FRAME:FILE.png, or FRAME alone for a picture saved as the screenshot key saves it.
            const char *pColon = pValue ? std::strchr(pValue, ':') : nullptr;
            char frame[16];
            size_t frameLength = pColon ? (size_t)(pColon - pValue) : (pValue ? std::strlen(pValue) : 0);
            OptionsScreenshot *pShot = &pOptions->screenshots[pOptions->numberOfScreenshots];
            if (frameLength == 0 || frameLength >= sizeof(frame) || (pColon && !pColon[1]))
            {
                std::fprintf(stderr, "plim: --screenshot needs FRAME:FILE.png or FRAME\n");
                return false;
            }
            std::memcpy(frame, pValue, frameLength);
            frame[frameLength] = 0;
            if (!Options_ParseNumber(frame, &pShot->frame) || pShot->frame == 0)
            {
                std::fprintf(stderr, "plim: --screenshot frame must be a positive number, not '%s'\n", frame);
                return false;
            }
            const char *pPath = pColon ? pColon + 1 : "";
            if (pOptions->numberOfScreenshots >= OPTIONS_MAX_SCREENSHOTS || std::strlen(pPath) >= OPTIONS_PATH_LENGTH)
            {
                std::fprintf(stderr, "plim: too many screenshots or a path too long\n");
                return false;
            }
            std::strcpy(pShot->path, pPath);
            pOptions->numberOfScreenshots++;
            ++i;
        }
        else
        {
            std::fprintf(stderr, "plim: unknown option '%s' (see --help)\n", pArg);
            return false;
        }
    }
    if (pOptions->bStart && !pOptions->bRace)
    {
        std::fprintf(stderr, "plim: --start places the runner of --race: give both\n");
        return false;
    }
    if (pOptions->bStart && pOptions->raceTrial[0])
    {
        std::fprintf(stderr, "plim: --start does not go with --trial: a trial starts at its start gate\n");
        return false;
    }
    if (pOptions->pRecording)
        Options_ApplyRecording(pOptions->pRecording, pOptions);
    // A ghost races beside a race started here: without one of its own, the ghost's.
    if (const Recording *pGhost = pOptions->pGhost; pGhost && !pOptions->bRace)
    {
        pOptions->bRace = true;
        std::strcpy(pOptions->raceLevel, pGhost->launch.level[0] ? pGhost->launch.level : pGhost->pRaces[0].level);
        pOptions->bStart = pGhost->launch.level[0] && pGhost->launch.bStart;
        std::memcpy(pOptions->start, pGhost->launch.start, sizeof(pOptions->start));
    }
    return true;
}

void Options_Free(Options *pOptions)
{
    Options_ReleaseScript(&pOptions->pInputSteps, &pOptions->numberOfInputSteps, &pOptions->pRecording);
    Options_ReleaseScript(&pOptions->pGhostSteps, &pOptions->numberOfGhostSteps, &pOptions->pGhost);
}

void Options_PrintHelp(void)
{
    std::printf(
        "Usage: plim [options]\n"
        "\n"
        "Without options Plim opens its window and plays from the keyboard.\n"
        "Options for automation:\n"
        "  --headless              render offscreen (no window system needed)\n"
        "  --frames N              quit through the game's own shutdown after N frames\n"
        "  --no-pacing             do not wait out the 33 ms frame period\n"
        "  --input FILE            replace the keyboard by a script: each line holds a frame\n"
        "                          count and the buttons held, e.g. '30 UP+BUTTON1' or '10 -';\n"
        "                          '#' starts a comment line; after the last line nothing is held\n"
        "  --screenshot N:FILE.png write frame N (counted from 1) as presented; may be repeated\n"
        "  --screenshot N          save frame N where the screenshot key (F12) saves\n"
        "  --window-scale N        open the window at N times 640x480 (1 to 8); the picture\n"
        "                          is scaled up, nothing in it moves\n"
        "  --race LEVEL[:CHARACTER]\n"
        "                          start straight into a race: LEVEL is a name from the level\n"
        "                          table or a path to a .pak file, CHARACTER a name from the\n"
        "                          character table (the first by default); quitting the race\n"
        "                          returns to the menu\n"
        "  --trial LEVEL:TRIAL[:CHARACTER]\n"
        "                          start straight into the level's time trial TRIAL (with\n"
        "                          TRIALS on in gameConfig.txt)\n"
        "  --cpu-runners N         fill slots 1 to N (0 to 3) of every race with runners that\n"
        "                          follow the level's route, in place of gameConfig.txt's\n"
        "                          CPU_RUNNERS\n"
        "  --start X,Y,Z[,YAW]     with --race: the runner starts there (metres, its feet)\n"
        "                          facing YAW degrees (0 is +z, 90 is +x), the camera behind\n"
        "  --trace FILE            write a line a frame: the frame, the game state and each\n"
        "                          runner's slot, kind, movement state, position and yaw\n"
        "  --record FILE           record the run: every frame's buttons as an input script,\n"
        "                          what the run needs to be repeated, and every 30 frames of\n"
        "                          a race the game's state; --input FILE plays it back, checks\n"
        "                          it and ends with status 3 where the run departs from it\n"
        "  --ghost FILE            a ghost runs the recorded race FILE beside the race (without\n"
        "                          --race: the recording's own race)\n"
        "  --stats                 print at exit what the run cost: per game state the frames'\n"
        "                          update, render and period, what was drawn, how long entering\n"
        "                          it took; the memory pool's and the fullest pools' high-water\n"
        "                          marks; the processor time used\n"
        "  --help                  show this text\n");
}

bool Options_Install(const Options *pOptions)
{
    std::memset(&g_optionsRun, 0, sizeof(g_optionsRun));
    g_optionsRun.pOptions = pOptions;
    if (pOptions->pInputSteps)
        qnPlatform_SetKeySource(Options_ScriptKeySource);
    if (pOptions->pRecording)
        Recording_StartPlayback(pOptions->pRecording, pOptions->inputPath);
    if (pOptions->recordPath[0])
    {
        const RecordingLaunch launch = Options_GetLaunch(pOptions);
        if (!Recording_StartWriting(pOptions->recordPath, &launch))
            return false;
    }
    if (pOptions->tracePath[0])
    {
        // Bytes, not text: the same file on every platform.
        g_optionsRun.pTrace = qnPlatform_OpenHostFile(pOptions->tracePath, "wb");
        if (!g_optionsRun.pTrace)
        {
            std::fprintf(stderr, "plim: cannot write trace '%s': %s\n", pOptions->tracePath, qnPlatform_GetFileError());
            return false;
        }
    }
    return true;
}

void Options_Present(void)
{
    const Options *pOptions = g_optionsRun.pOptions;
    if (!pOptions)
        return;
    uint32_t frame = ++g_optionsRun.frame;
    if (g_optionsRun.pTrace && !Trace_WriteFrame(g_optionsRun.pTrace, frame))
    {
        std::fprintf(stderr, "plim: trace '%s' cannot be written\n", pOptions->tracePath);
        g_optionsRun.bFailed = true;
        Game_Quit();
    }
    if (!Recording_WriteFrame(frame))
    {
        g_optionsRun.bFailed = true;
        Game_Quit();
    }
    // What follows a departure means nothing: the run ends there.
    if (!Recording_CheckFrame(frame))
    {
        g_optionsRun.bDeparted = true;
        Game_Quit();
    }
    for (uint32_t i = 0; i < pOptions->numberOfScreenshots; ++i)
    {
        const OptionsScreenshot &shot = pOptions->screenshots[i];
        if (shot.frame != frame)
            continue;
        // Saving where the screenshot key saves says where on the console, and why not.
        const char *pError = nullptr;
        bool bWritten = shot.path[0] ? Screenshot_Write(shot.path, &pError) : Screenshot_Save();
        if (!bWritten)
        {
            if (pError)
                std::fprintf(stderr, "plim: screenshot '%s' %s\n", shot.path, pError);
            // What the run was for is lost: it ends here, and fails.
            g_optionsRun.bFailed = true;
            Game_Quit();
        }
    }
    if (pOptions->maxFrames && frame >= pOptions->maxFrames)
        Game_Quit();
}

bool Options_HasFailed(void)
{
    return g_optionsRun.bFailed;
}

bool Options_HasDeparted(void)
{
    return g_optionsRun.bDeparted;
}

bool Options_Uninstall(void)
{
    bool bClosed = !g_optionsRun.pTrace || qnPlatform_CloseWrittenFile(g_optionsRun.pTrace);
    if (!bClosed)
        std::fprintf(stderr, "plim: trace '%s' cannot be written\n", g_optionsRun.pOptions->tracePath);
    bClosed &= Recording_StopWriting();
    Recording_StopPlayback();
    qnPlatform_SetKeySource(nullptr);
    std::memset(&g_optionsRun, 0, sizeof(g_optionsRun));
    return bClosed;
}
