#include "launcher/options.h"

#include "game/game.h"
#include "game/gamesounds.h"
#include "game/racemanager.h"
#include "launcher/inputscript.h"
#include "launcher/recording.h"
#include "launcher/screenshot.h"
#include "launcher/trace.h"
#include "qnengine/qnassert.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsoundmanager.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Constants

// Room for a recording's longest line, which names a level by its path.
#define OPTIONS_LINE_LENGTH (OPTIONS_PATH_LENGTH + 64)
// A script is read in blocks of this size, a line at a time: it is never held whole.
#define OPTIONS_READ_BLOCK 65536
// Lines of buttons a script holds at most: as many as the frames of the longest recording.
#define OPTIONS_MAX_SCRIPT_STEPS RECORDING_MAX_FRAMES
#define OPTIONS_MAX_WINDOW_SCALE 8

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
    bool bTrace;             // a trace is being written
    bool bTraceFailed;       // and it could not be
    qnFileWrite trace;       // beside its file until the run ends
    bool bSoundLog;          // the sounds started are being listed
    qnFileWrite soundLog;    // beside its file until the run ends
    bool bSoundWav;          // the mixed sound is being written
    qnFileWrite soundWav;    // beside its file until the run ends
    bool bSoundFailed;       // one of them could not be written
    uint32_t soundWavFrames; // stereo frames written to it
};

// A script being read a line at a time: its steps so far, and the recording it is once its
// first line (after any comments) says so. Whatever fails leaves nothing behind.
struct OptionsScriptReader
{
    const char *pName;
    uint32_t lineNumber;
    uint64_t numberOfFrames;
    InputScriptStep *pSteps;
    uint32_t numberOfSteps;
    uint32_t capacity;
    Recording *pRecording;
    bool bButtonsSeen;        // a line of buttons has been read
    bool bMarkedLineSeen;     // a "#!" line stood before any recording's first line
};

// Module globals

static OptionsRun g_optionsRun;

// Internal functions

static bool Options_ParseNumber(const char *pText, uint32_t *pValue)
{
    // A null text is refused here, so an option given last without its value fails like a
    // malformed one. The result is stored only on success.
    if (!pText || !*pText)
        return false;
    // strtoul itself would skip leading spaces and take a sign, turning "-1" into a huge number.
    for (const char *p = pText; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
    }
    // strtoul sets errno on overflow but does not clear it. The range test matters where unsigned
    // long has 64 bits: 4294967296 is read without error there, yet does not fit.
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
    // The last colon splits level from character, unless the whole text ends in ".pak". "C:\a.pak"
    // is therefore all level, while "C:\a.pak:BOB" gives the level "C:\a.pak" and the character
    // BOB.
    const char *pColon = std::strrchr(pText, ':');
    if (length >= 4 && strcasecmp(pText + length - 4, ".pak") == 0)
        pColon = nullptr;
    size_t levelLength = pColon ? (size_t)(pColon - pText) : length;
    // The length left after the level counts the colon, which makes up for the terminator strcpy
    // adds. An empty level (":BOB") and an empty character after a colon ("FOREST:") are both
    // refused.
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
        if (pEnd == p || errno || !std::isfinite(value) || std::fabs(value) > RECORDING_MAX_START)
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

// Each call uses up one frame of the script, so it has to be asked once a frame to stay in step
// with the game.
static uint32_t Options_ScriptKeySource(void)
{
    const Options *pOptions = g_optionsRun.pOptions;
    // A loop rather than a single step, so that lines of 0 frames are passed over. With "2 UP", "0
    // DOWN", "1 -" the calls return UP, UP and then nothing held; DOWN is not seen.
    while (g_optionsRun.inputStep < pOptions->numberOfInputSteps &&
           g_optionsRun.inputFrame >= pOptions->pInputSteps[g_optionsRun.inputStep].numberOfFrames)
    {
        g_optionsRun.inputStep++;
        g_optionsRun.inputFrame = 0;
    }
    // Past the last line nothing is held, and the keyboard stays replaced.
    if (g_optionsRun.inputStep >= pOptions->numberOfInputSteps)
        return 0;
    g_optionsRun.inputFrame++;
    return pOptions->pInputSteps[g_optionsRun.inputStep].buttons;
}

// Frees a script's steps and its recording and leaves the pointers empty.
static void Options_ReleaseScript(InputScriptStep **ppSteps, uint32_t *pNumberOfSteps, Recording **ppRecording)
{
    // The steps come from realloc or calloc, so free releases them. Emptying the pointers
    // afterwards lets Options_Free run after a failed parse without freeing twice.
    std::free(*ppSteps);
    *ppSteps = nullptr;
    *pNumberOfSteps = 0;
    Recording_Destroy(*ppRecording);
    *ppRecording = nullptr;
}

static void Options_DropReader(OptionsScriptReader *pReader)
{
    Options_ReleaseScript(&pReader->pSteps, &pReader->numberOfSteps, &pReader->pRecording);
}

// One line of a script, without its '\n'; false (the reader dropped) with a message naming the line.
static bool Options_ReadScriptLine(OptionsScriptReader *pReader, const char *pText, size_t length)
{
    const uint32_t lineNumber = ++pReader->lineNumber;
    auto fail = [pReader, lineNumber](const char *pWhy) {
        std::fprintf(stderr, "plim: %s:%u: %s\n", pReader->pName, lineNumber, pWhy);
        Options_DropReader(pReader);
        return false;
    };
    char line[OPTIONS_LINE_LENGTH];
    if (length >= sizeof(line))
        return fail("line too long");
    // A script is text: what follows a zero byte would be passed over unseen.
    if (std::memchr(pText, 0, length))
        return fail("a zero byte: a script is text");
    std::memcpy(line, pText, length);
    line[length] = 0;
    if (length && line[length - 1] == '\r')
        line[--length] = 0;

    char *pFirst = line;
    // A file saved with a byte-order mark starts with it.
    if (lineNumber == 1 && std::strncmp(pFirst, "\xEF\xBB\xBF", 3) == 0)
        pFirst += 3;
    while (*pFirst == ' ' || *pFirst == '\t')
        ++pFirst;
    // A recording says so in its first line that is not a comment; its "#!" lines are its own,
    // which a plain script (and an older program) takes for comments. Comments may stand above
    // it, as a person writes them; buttons or lines of its own may not.
    if (!pReader->pRecording && Recording_IsRecording(pFirst))
    {
        if (pReader->bButtonsSeen)
            return fail("the recording's first line stands after lines of buttons");
        if (pReader->bMarkedLineSeen)
            return fail("a '#!' line stands above the recording's first line");
        pReader->pRecording = Recording_Create();
        if (!pReader->pRecording)
            return fail("out of memory");
    }
    char error[160];
    if (std::strncmp(pFirst, "#!", 2) == 0)
    {
        pReader->bMarkedLineSeen = true;
        if (pReader->pRecording &&
            !Recording_ParseLine(pReader->pRecording, pFirst, (uint32_t)pReader->numberOfFrames, error, sizeof(error)))
            return fail(error);
        return true;
    }
    if (!*pFirst || *pFirst == '#')
        return true;
    if (pReader->pRecording && pReader->pRecording->bEnded)
        return fail("buttons after the end line");

    char count[32], buttons[224], extra[8];
    int fields = std::sscanf(pFirst, "%31s %223s %7s", count, buttons, extra);
    InputScriptStep step;
    if (fields != 2 || !Options_ParseNumber(count, &step.numberOfFrames) || !InputScript_ParseButtons(buttons, &step.buttons))
        return fail("expected '<frames> <BUTTON+BUTTON...>' or '<frames> -'");
    pReader->bButtonsSeen = true;
    // Frames are counted from 1 in 32 bits, by the recordings and the frame limit alike; a
    // recording holds what the recorder writes at most.
    pReader->numberOfFrames += step.numberOfFrames;
    if (pReader->numberOfFrames > 0xFFFFFFFFu)
        return fail("more frames than a run can have");
    if (pReader->pRecording && pReader->numberOfFrames > Recording_GetMaxFrames())
    {
        std::snprintf(error, sizeof(error), "more frames than a recording holds (%u)", Recording_GetMaxFrames());
        return fail(error);
    }
    if (pReader->numberOfSteps >= OPTIONS_MAX_SCRIPT_STEPS)
    {
        std::snprintf(error, sizeof(error), "more lines of buttons than a script holds (%u)", OPTIONS_MAX_SCRIPT_STEPS);
        return fail(error);
    }
    if (pReader->numberOfSteps == pReader->capacity)
    {
        uint32_t capacity = pReader->capacity ? pReader->capacity * 2 : 64;
        if (capacity > OPTIONS_MAX_SCRIPT_STEPS)
            capacity = OPTIONS_MAX_SCRIPT_STEPS;
        void *pGrown = std::realloc(pReader->pSteps, (size_t)capacity * sizeof(InputScriptStep));
        if (!pGrown)
            return fail("out of memory");
        pReader->pSteps = (InputScriptStep *)pGrown;
        pReader->capacity = capacity;
    }
    pReader->pSteps[pReader->numberOfSteps++] = step;
    return true;
}

// After the last line: the steps and the recording handed over; false (dropped) with a message.
static bool Options_FinishScript(OptionsScriptReader *pReader, InputScriptStep **ppSteps, uint32_t *pNumberOfSteps,
                                 Recording **ppRecording)
{
    char error[160];
    if (pReader->pRecording &&
        !Recording_Finish(pReader->pRecording, (uint32_t)pReader->numberOfFrames, error, sizeof(error)))
    {
        std::fprintf(stderr, "plim: %s: %s\n", pReader->pName, error);
        Options_DropReader(pReader);
        return false;
    }
    // An empty script still replaces the keyboard: nothing is ever held.
    if (!pReader->pSteps && !(pReader->pSteps = (InputScriptStep *)std::calloc(1, sizeof(InputScriptStep))))
    {
        std::fprintf(stderr, "plim: %s: out of memory\n", pReader->pName);
        Options_DropReader(pReader);
        return false;
    }
    *ppSteps = pReader->pSteps;
    *pNumberOfSteps = pReader->numberOfSteps;
    *ppRecording = pReader->pRecording;
    return true;
}

// Replaces the script the pointers hold: when it cannot be read, they hold none. The file is read
// a block at a time, so that a recording of any length the recorder writes is read back.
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
    char *pBlock = (char *)std::malloc(OPTIONS_READ_BLOCK);
    if (!pBlock)
    {
        std::fprintf(stderr, "plim: cannot read input script '%s': out of memory\n", pPath);
        std::fclose(pFile);
        return false;
    }
    OptionsScriptReader reader = {};
    reader.pName = pPath;
    char line[OPTIONS_LINE_LENGTH];
    size_t lineLength = 0;
    bool bRead = true;
    for (size_t length; bRead && (length = std::fread(pBlock, 1, OPTIONS_READ_BLOCK, pFile)) > 0;)
    {
        for (size_t i = 0; bRead && i < length; ++i)
        {
            if (pBlock[i] == '\n')
            {
                bRead = Options_ReadScriptLine(&reader, line, lineLength);
                lineLength = 0;
            }
            else if (lineLength < sizeof(line))
            {
                line[lineLength++] = pBlock[i];
            }
            else
            {
                // Too long: said at once, at its own line.
                bRead = Options_ReadScriptLine(&reader, line, sizeof(line));
            }
        }
    }
    const bool bReadError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    std::free(pBlock);
    if (bRead && bReadError)
    {
        std::fprintf(stderr, "plim: cannot read input script '%s': read error\n", pPath);
        Options_DropReader(&reader);
        return false;
    }
    // A last line without its '\n'.
    if (bRead && lineLength)
        bRead = Options_ReadScriptLine(&reader, line, lineLength);
    return bRead && Options_FinishScript(&reader, ppSteps, pNumberOfSteps, ppRecording);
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

// The frames the input script holds buttons for; at least one.
static uint32_t Options_CountScriptFrames(const Options *pOptions)
{
    uint64_t frames = 0;
    for (uint32_t i = 0; i < pOptions->numberOfInputSteps; ++i)
        frames += pOptions->pInputSteps[i].numberOfFrames;
    return frames == 0 ? 1 : (frames > UINT32_MAX ? UINT32_MAX : (uint32_t)frames);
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

// Options that take a value: each handler is given the value (null when the command line
// ends first) and says what is wrong with it.

// A file's path that fits the options' fields; false, with the message, when there is none.
static bool Options_CopyPath(const char *pValue, char (&path)[OPTIONS_PATH_LENGTH], const char *pMessage)
{
    if (!pValue || !*pValue || std::strlen(pValue) >= OPTIONS_PATH_LENGTH)
    {
        std::fprintf(stderr, "plim: %s\n", pMessage);
        return false;
    }
    std::strcpy(path, pValue);
    return true;
}

static bool Options_TakeFrames(const char *pValue, Options *pOptions)
{
    if (Options_ParseNumber(pValue, &pOptions->maxFrames) && pOptions->maxFrames != 0)
        return true;
    std::fprintf(stderr, "plim: --frames needs a positive number of frames\n");
    return false;
}

static bool Options_TakeWindowScale(const char *pValue, Options *pOptions)
{
    if (Options_ParseNumber(pValue, &pOptions->windowScale) && pOptions->windowScale != 0 &&
        pOptions->windowScale <= OPTIONS_MAX_WINDOW_SCALE)
        return true;
    std::fprintf(stderr, "plim: --window-scale needs a whole number from 1 to %d\n", OPTIONS_MAX_WINDOW_SCALE);
    return false;
}

static bool Options_TakeInput(const char *pValue, Options *pOptions)
{
    if (!Options_CopyPath(pValue, pOptions->inputPath, "--input needs a script file (a path shorter than 1024 characters)"))
        return false;
    return Options_LoadScript(pValue, &pOptions->pInputSteps, &pOptions->numberOfInputSteps, &pOptions->pRecording);
}

static bool Options_TakeRecord(const char *pValue, Options *pOptions)
{
    return Options_CopyPath(pValue, pOptions->recordPath, "--record needs a file to write");
}

static bool Options_TakeGhost(const char *pValue, Options *pOptions)
{
    if (!Options_CopyPath(pValue, pOptions->ghostPath, "--ghost needs a recording") ||
        !Options_LoadScript(pValue, &pOptions->pGhostSteps, &pOptions->numberOfGhostSteps, &pOptions->pGhost))
        return false;
    if (!pOptions->pGhost || !pOptions->pGhost->numberOfRaces || pOptions->pGhost->pRaces[0].localSlot < 0)
    {
        std::fprintf(stderr, "plim: --ghost: '%s' is not a recording of a race with a local runner\n", pValue);
        return false;
    }
    return true;
}

// One race a run: --race LEVEL[:CHARACTER] or --trial LEVEL:TRIAL[:CHARACTER].
static bool Options_TakeRaceOrTrial(const char *pValue, Options *pOptions, bool bTrial)
{
    if (pOptions->bRace)
    {
        std::fprintf(stderr, "plim: give one --race or --trial\n");
        return false;
    }
    if (bTrial ? Options_ParseTrial(pValue, pOptions) : Options_ParseRace(pValue, pOptions))
        return true;
    std::fprintf(stderr, "%s", bTrial ? "plim: --trial needs LEVEL:TRIAL or LEVEL:TRIAL:CHARACTER\n"
                                      : "plim: --race needs LEVEL or LEVEL:CHARACTER (a level's name or a .pak file)\n");
    return false;
}

static bool Options_TakeRace(const char *pValue, Options *pOptions)
{
    return Options_TakeRaceOrTrial(pValue, pOptions, false);
}

static bool Options_TakeTrial(const char *pValue, Options *pOptions)
{
    return Options_TakeRaceOrTrial(pValue, pOptions, true);
}

static bool Options_TakeCpuRunners(const char *pValue, Options *pOptions)
{
    if (!Options_ParseNumber(pValue, &pOptions->numberOfCpuRunners) ||
        pOptions->numberOfCpuRunners >= RACEMANAGER_MAX_PLAYERS)
    {
        std::fprintf(stderr, "plim: --cpu-runners needs a number of runners from 0 to %d\n", RACEMANAGER_MAX_PLAYERS - 1);
        return false;
    }
    pOptions->bCpuRunners = true;
    return true;
}

static bool Options_TakeStart(const char *pValue, Options *pOptions)
{
    if (Options_ParseStart(pValue, pOptions))
        return true;
    std::fprintf(stderr, "plim: --start needs X,Y,Z or X,Y,Z,YAW (metres and degrees, each within %d)\n",
                 RECORDING_MAX_START);
    return false;
}

static bool Options_TakeTrace(const char *pValue, Options *pOptions)
{
    return Options_CopyPath(pValue, pOptions->tracePath, "--trace needs a file to write");
}

static bool Options_TakeSoundLog(const char *pValue, Options *pOptions)
{
    return Options_CopyPath(pValue, pOptions->soundLogPath, "--sound-log needs a file to write");
}

static bool Options_TakeSoundWav(const char *pValue, Options *pOptions)
{
    return Options_CopyPath(pValue, pOptions->soundWavPath, "--sound-wav needs a file to write");
}

// FRAME:FILE.png, or FRAME alone for a picture saved as the screenshot key saves it. The
// table's bound is the option's own: a row never writes past it.
static bool Options_TakeScreenshot(const char *pValue, Options *pOptions)
{
    if (pOptions->numberOfScreenshots >= OPTIONS_MAX_SCREENSHOTS)
    {
        std::fprintf(stderr, "plim: at most %d screenshots\n", OPTIONS_MAX_SCREENSHOTS);
        return false;
    }
    const char *pColon = pValue ? std::strchr(pValue, ':') : nullptr;
    char frame[16];
    size_t frameLength = pColon ? (size_t)(pColon - pValue) : (pValue ? std::strlen(pValue) : 0);
    if (frameLength == 0 || frameLength >= sizeof(frame) || (pColon && !pColon[1]))
    {
        std::fprintf(stderr, "plim: --screenshot needs FRAME:FILE.png or FRAME\n");
        return false;
    }
    std::memcpy(frame, pValue, frameLength);
    frame[frameLength] = 0;
    OptionsScreenshot shot = {};
    if (!Options_ParseNumber(frame, &shot.frame) || shot.frame == 0)
    {
        std::fprintf(stderr, "plim: --screenshot frame must be a positive number, not '%s'\n", frame);
        return false;
    }
    const char *pPath = pColon ? pColon + 1 : "";
    if (std::strlen(pPath) >= OPTIONS_PATH_LENGTH)
    {
        std::fprintf(stderr, "plim: --screenshot: the picture's path is too long\n");
        return false;
    }
    std::strcpy(shot.path, pPath);
    pOptions->screenshots[pOptions->numberOfScreenshots++] = shot;
    return true;
}

// The command line's words: a switch sets its flag; an option with a value hands it to its
// handler. Each may stand at most maxCount times (0: a switch, as often as it likes): a file
// or a number given twice would leave the reader guessing which one counts.
struct OptionsRow
{
    const char *pName;
    const char *pShortName;                                  // null: none
    bool Options::*pFlag;                                    // a switch
    bool (*pTake)(const char *pValue, Options *pOptions);    // an option with a value
    uint32_t maxCount;
};

static constexpr OptionsRow s_optionRows[] = {
    {"--help", "-h", &Options::bHelp, nullptr, 0},
    {"--version", nullptr, &Options::bVersion, nullptr, 0},
    {"--fullscreen", nullptr, &Options::bFullscreen, nullptr, 0},
    {"--windowed", nullptr, &Options::bWindowed, nullptr, 0},
    {"--headless", nullptr, &Options::bHeadless, nullptr, 0},
    {"--no-pacing", nullptr, &Options::bNoPacing, nullptr, 0},
    {"--stats", nullptr, &Options::bStats, nullptr, 0},
    {"--frames", nullptr, nullptr, Options_TakeFrames, 1},
    {"--window-scale", nullptr, nullptr, Options_TakeWindowScale, 1},
    {"--input", nullptr, nullptr, Options_TakeInput, 1},
    {"--record", nullptr, nullptr, Options_TakeRecord, 1},
    {"--ghost", nullptr, nullptr, Options_TakeGhost, 1},
    {"--race", nullptr, nullptr, Options_TakeRace, 1},
    {"--trial", nullptr, nullptr, Options_TakeTrial, 1},
    {"--cpu-runners", nullptr, nullptr, Options_TakeCpuRunners, 1},
    {"--start", nullptr, nullptr, Options_TakeStart, 1},
    {"--trace", nullptr, nullptr, Options_TakeTrace, 1},
    {"--sound-log", nullptr, nullptr, Options_TakeSoundLog, 1},
    {"--sound-wav", nullptr, nullptr, Options_TakeSoundWav, 1},
    {"--screenshot", nullptr, nullptr, Options_TakeScreenshot, OPTIONS_MAX_SCREENSHOTS},
};

// The sound log and the sound captured: begun with the run, a frame's worth written as each frame
// is presented, and the WAV file's sizes filled in at the end. Both go through the one writer and
// take their file's place only when the run has played a frame.

static void SoundLog_PutU32(uint8_t *pBytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        pBytes[i] = (uint8_t)(value >> (8 * i));
}

static bool SoundLog_WriteWavHeader(FILE *pFile, uint32_t frames)
{
    uint8_t header[44] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                          1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    SoundLog_PutU32(header + 4, 36 + frames * 4);
    SoundLog_PutU32(header + 24, qnSOUND_MIX_RATE);
    SoundLog_PutU32(header + 28, qnSOUND_MIX_RATE * 4);
    SoundLog_PutU32(header + 40, frames * 4);
    return std::fseek(pFile, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof(header), pFile) == sizeof(header) &&
           std::fseek(pFile, 0, SEEK_END) == 0;
}

static bool SoundLog_Open(const Options *pOptions)
{
    if (pOptions->soundLogPath[0])
    {
        g_optionsRun.bSoundLog = qnFileManager_BeginWrite(&g_optionsRun.soundLog, pOptions->soundLogPath);
        if (!g_optionsRun.bSoundLog)
        {
            std::fprintf(stderr, "plim: cannot write sound log '%s': %s\n", pOptions->soundLogPath,
                         qnFileManager_GetWriteFault());
            return false;
        }
    }
    if (pOptions->soundWavPath[0])
    {
        g_optionsRun.bSoundWav = qnFileManager_BeginWrite(&g_optionsRun.soundWav, pOptions->soundWavPath);
        if (!g_optionsRun.bSoundWav || !SoundLog_WriteWavHeader(g_optionsRun.soundWav.platform.pFile, 0))
        {
            std::fprintf(stderr, "plim: cannot write sound '%s': %s\n", pOptions->soundWavPath,
                         g_optionsRun.bSoundWav ? std::strerror(errno) : qnFileManager_GetWriteFault());
            return false;
        }
    }
    // Mixed here, frame by frame, rather than by a device at its own pace.
    qnSoundManager_SetCapture(pOptions->soundWavPath[0] != 0);
    return true;
}

static bool SoundLog_WriteFrame(uint32_t frame)
{
    const Options *pOptions = g_optionsRun.pOptions;
    if (g_optionsRun.bSoundFailed)
        return true;
    if (g_optionsRun.bSoundLog)
    {
        for (uint32_t i = 0; const GameSoundEvent *pEvent = GameSounds_GetEvent(i); ++i)
        {
            char volume[32];
            Trace_FormatFixed(volume, sizeof(volume), pEvent->volume);
            if (std::fprintf(g_optionsRun.soundLog.platform.pFile, "frame %u sound %s slot %d variant %u volume %s\n",
                             frame, GameSounds_GetName(pEvent->sound), (int)pEvent->slot, pEvent->variant, volume) < 0)
            {
                std::fprintf(stderr, "plim: sound log '%s' cannot be written\n", pOptions->soundLogPath);
                g_optionsRun.bSoundFailed = true;
                return false;
            }
        }
    }
    if (g_optionsRun.bSoundWav)
    {
        int16_t samples[qnSOUND_FRAMES_PER_GAME_FRAME * 2];
        qnSoundManager_Mix(samples, qnSOUND_FRAMES_PER_GAME_FRAME);
        // Little-endian on every platform the game runs on, as the file wants.
        if (std::fwrite(samples, sizeof(samples), 1, g_optionsRun.soundWav.platform.pFile) != 1)
        {
            std::fprintf(stderr, "plim: sound '%s' cannot be written\n", pOptions->soundWavPath);
            g_optionsRun.bSoundFailed = true;
            return false;
        }
        g_optionsRun.soundWavFrames += qnSOUND_FRAMES_PER_GAME_FRAME;
    }
    return true;
}

static bool SoundLog_Close(bool bPlayed)
{
    const bool bKeep = bPlayed && !g_optionsRun.bSoundFailed;
    bool bClosed = true;
    if (g_optionsRun.bSoundLog && !qnFileManager_EndWrite(&g_optionsRun.soundLog, bKeep) && bKeep)
    {
        std::fprintf(stderr, "plim: sound log '%s' cannot be written: %s\n", g_optionsRun.pOptions->soundLogPath,
                     qnFileManager_GetWriteFault());
        bClosed = false;
    }
    if (g_optionsRun.bSoundWav)
    {
        const bool bHeader = !bKeep || SoundLog_WriteWavHeader(g_optionsRun.soundWav.platform.pFile, g_optionsRun.soundWavFrames);
        if ((!qnFileManager_EndWrite(&g_optionsRun.soundWav, bKeep && bHeader) || !bHeader) && bKeep)
        {
            std::fprintf(stderr, "plim: sound '%s' cannot be written\n", g_optionsRun.pOptions->soundWavPath);
            bClosed = false;
        }
    }
    qnSoundManager_SetCapture(false);
    return bClosed && !g_optionsRun.bSoundFailed;
}

// Operations

bool Options_ParseInputScript(const char *pName, const char *pText, Options *pOptions)
{
    return Options_ParseInputScript(pName, pText, std::strlen(pText), pOptions);
}

bool Options_ParseInputScript(const char *pName, const char *pText, size_t length, Options *pOptions)
{
    Options_ReleaseScript(&pOptions->pInputSteps, &pOptions->numberOfInputSteps, &pOptions->pRecording);
    return Options_ParseScript(pName, pText, length, &pOptions->pInputSteps, &pOptions->numberOfInputSteps,
                               &pOptions->pRecording);
}

bool Options_ParseScript(const char *pName, const char *pText, size_t length, InputScriptStep **ppSteps,
                         uint32_t *pNumberOfSteps, Recording **ppRecording)
{
    *ppSteps = nullptr;
    *pNumberOfSteps = 0;
    *ppRecording = nullptr;
    OptionsScriptReader reader = {};
    reader.pName = pName;
    for (const char *pLine = pText, *pEnd = pText + length; pLine < pEnd;)
    {
        const char *pNewLine = (const char *)std::memchr(pLine, '\n', (size_t)(pEnd - pLine));
        const char *pLineEnd = pNewLine ? pNewLine : pEnd;
        if (!Options_ReadScriptLine(&reader, pLine, (size_t)(pLineEnd - pLine)))
            return false;
        pLine = pNewLine ? pNewLine + 1 : pEnd;
    }
    return Options_FinishScript(&reader, ppSteps, pNumberOfSteps, ppRecording);
}

bool Options_Parse(int argc, char **argv, Options *pOptions)
{
    std::memset(pOptions, 0, sizeof(*pOptions));
    // How often each row has been met: a row is refused before its handler could write past
    // what it holds.
    uint32_t counts[sizeof(s_optionRows) / sizeof(s_optionRows[0])] = {};
    for (int i = 1; i < argc; ++i)
    {
        const char *pArg = argv[i];
        const OptionsRow *pRow = nullptr;
        for (const OptionsRow &row : s_optionRows)
        {
            if (std::strcmp(pArg, row.pName) == 0 || (row.pShortName && std::strcmp(pArg, row.pShortName) == 0))
                pRow = &row;
        }
        if (!pRow)
        {
            std::fprintf(stderr, "plim: unknown option '%s' (see --help)\n", pArg);
            return false;
        }
        uint32_t &count = counts[pRow - s_optionRows];
        if (pRow->maxCount && count >= pRow->maxCount)
        {
            if (pRow->maxCount == 1)
                std::fprintf(stderr, "plim: %s stands twice: give it once\n", pRow->pName);
            else
                std::fprintf(stderr, "plim: %s stands more than %u times\n", pRow->pName, pRow->maxCount);
            return false;
        }
        ++count;
        if (pRow->pFlag)
        {
            pOptions->*pRow->pFlag = true;
            continue;
        }
        if (!pRow->pTake(i + 1 < argc ? argv[i + 1] : nullptr, pOptions))
            return false;
        ++i;
    }
    if (pOptions->bFullscreen && pOptions->bWindowed)
    {
        std::fprintf(stderr, "plim: --fullscreen and --windowed ask for two windows: give one\n");
        return false;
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
    // A script played with nobody watching ends where the script does.
    if (pOptions->bHeadless && pOptions->pInputSteps && !pOptions->maxFrames)
        pOptions->maxFrames = Options_CountScriptFrames(pOptions);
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
    // Leaves both sets of pointers null, so a second call finds no steps to free.
    Options_ReleaseScript(&pOptions->pInputSteps, &pOptions->numberOfInputSteps, &pOptions->pRecording);
    Options_ReleaseScript(&pOptions->pGhostSteps, &pOptions->numberOfGhostSteps, &pOptions->pGhost);
}

// The text has the tools' shape (tools/toolhelp.h): the build makes the manual page plim(6) of it.
void Options_PrintHelp(void)
{
    std::printf(
        "plim - a 3D free-running game\n"
        "\n"
        "Usage: plim [--fullscreen | --windowed] [--window-scale N] [options for automation]\n"
        "       plim --help | --version\n"
        "\n"
        "Plim is a free-running game: steer a runner through a city, run and sprint, jump\n"
        "from standing, from running and from edges, run along walls and up them, balance\n"
        "on beams, slide down slopes, hang from ledges, climb and vault. Without options it\n"
        "opens its window in the menu, where the foot line names the keys that work there.\n"
        "\n"
        "Options:\n"
        "  --fullscreen            start fullscreen (Alt+Enter switches back and forth); the\n"
        "                          last choice is kept for the next start\n"
        "  --windowed              start in a window; kept likewise\n"
        "  --window-scale N        open the window at N times 640x480 (1 to 8); the picture\n"
        "                          is scaled up, nothing in it moves\n"
        "  --help                  show this text\n"
        "  --version               show the version\n"
        "\n"
        "Options for automation:\n"
        "  --headless              render offscreen (no window system needed)\n"
        "  --frames N              quit through the game's own shutdown after N frames\n"
        "  --no-pacing             do not wait out the 33 ms frame period\n"
        "  --input FILE            replace the keyboard by a script: each line holds a frame\n"
        "                          count and the buttons held, e.g. '30 UP+BUTTON1' or '10 -';\n"
        "                          '#' starts a comment line; after the last line nothing is\n"
        "                          held (with --headless and without --frames the run ends)\n"
        "  --screenshot N:FILE.png write frame N (counted from 1) as presented; may be repeated\n"
        "                          up to 32 times (every other option stands once)\n"
        "  --screenshot N          save frame N where the screenshot key (F12) saves\n"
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
        "  --sound-log FILE        write a line for every sound started: the frame, the sound,\n"
        "                          the runner's slot (-1 for none), the variant and the volume\n"
        "  --sound-wav FILE        mix the game's sound into FILE (a WAV file, 44.1 kHz stereo,\n"
        "                          1470 frames of sound a frame of the game) instead of playing it\n"
        "  --record FILE           record the run: every frame's buttons as an input script,\n"
        "                          what the run needs to be repeated, and every 30 frames of\n"
        "                          a race the game's state; --input FILE plays it back, checks\n"
        "                          it and ends with status 3 where the run departs from it;\n"
        "                          FILE is replaced only by a run that ends as asked\n"
        "  --ghost FILE            a ghost runs the recorded race FILE beside the race (without\n"
        "                          --race: the recording's own race)\n"
        "  --stats                 print at exit what the run cost: per game state the frames'\n"
        "                          update, render and period, what was drawn, how long entering\n"
        "                          it took; the memory pool's and the fullest pools' high-water\n"
        "                          marks; the processor time used\n"
        "\n"
        "Keys:\n"
        "  cursor keys             run where they point; move through the menu\n"
        "  Enter, Space, S         jump, climb, pull up; choose in the menu\n"
        "  A                       sprint (held); let go of a ledge\n"
        "  W                       run along or up a wall (held)\n"
        "  D                       grab a ledge (held)\n"
        "  Q, E                    swing the camera round the runner\n"
        "  P, F1                   pause the race\n"
        "  Escape, F5              leave the race; in the menu, back or quit\n"
        "  Alt+Enter, F12          fullscreen and back; save a screenshot\n"
        "\n"
        "Files:\n"
        "  ~/.local/share/plim/    the player's files, when the data folder cannot be\n"
        "                          written: profiles, screenshots without a pictures folder,\n"
        "                          window.txt (fullscreen or not), a gameConfig.txt holding\n"
        "                          the keys the player changes (KEY_BUTTON1,Return+Space\n"
        "                          chooses the keys of a button), levels/levels.csv and\n"
        "                          characters/characters.csv adding rows to the shipped ones,\n"
        "                          and gamecontrollerdb.txt describing game controllers\n"
        "  ../data/                the game's data, beside the program's folder\n"
        "\n"
        "Exit status:\n"
        "0 after a run that ended as asked; 1 when the game cannot start (a line says why:\n"
        "a file it needs, no display), or a file asked for cannot be written; 2 for wrong\n"
        "options, scripts, race names and recordings this game cannot play; 3 when a\n"
        "recording played back departs from it.\n"
        "\n"
        "See also:\n"
        "README.md, and for every key of gameConfig.txt docs/configuration.md, for the\n"
        "options docs/automation.md; installed in /usr/share/doc/plim/. The content tools\n"
        "build levels and characters: qnlevel(1), qnchar(1), qnscene(1).\n");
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
        g_optionsRun.bTrace = qnFileManager_BeginWrite(&g_optionsRun.trace, pOptions->tracePath);
        if (!g_optionsRun.bTrace)
        {
            std::fprintf(stderr, "plim: cannot write trace '%s': %s\n", pOptions->tracePath, qnFileManager_GetWriteFault());
            return false;
        }
    }
    return SoundLog_Open(pOptions);
}

void Options_Present(void)
{
    const Options *pOptions = g_optionsRun.pOptions;
    if (!pOptions)
        return;
    uint32_t frame = ++g_optionsRun.frame;
    if (g_optionsRun.bTrace && !g_optionsRun.bFailed && !Trace_WriteFrame(g_optionsRun.trace.platform.pFile, frame))
    {
        std::fprintf(stderr, "plim: trace '%s' cannot be written: %s\n", pOptions->tracePath, std::strerror(errno));
        g_optionsRun.bFailed = true;
        g_optionsRun.bTraceFailed = true;
        Game_Quit();
    }
    if (!SoundLog_WriteFrame(frame))
    {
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
    // To be read before Options_Uninstall, which clears this flag and bDeparted.
    return g_optionsRun.bFailed;
}

bool Options_HasDeparted(void)
{
    return g_optionsRun.bDeparted;
}

bool Options_Uninstall(void)
{
    // A trace says what happened in every run that played a frame; a recording is kept only
    // from a run that ended as asked, so that an older one is never replaced by a failed run.
    const bool bPlayed = g_optionsRun.frame > 0;
    bool bClosed = true;
    if (g_optionsRun.bTrace)
    {
        const bool bKeep = bPlayed && !g_optionsRun.bTraceFailed;
        bClosed = qnFileManager_EndWrite(&g_optionsRun.trace, bKeep) || !bKeep;
        if (!bClosed)
            std::fprintf(stderr, "plim: trace '%s' cannot be written: %s\n", g_optionsRun.pOptions->tracePath,
                         qnFileManager_GetWriteFault());
        bClosed &= !g_optionsRun.bTraceFailed;
    }
    bClosed &= SoundLog_Close(bPlayed);
    const bool bKeepRecording = bPlayed && !g_optionsRun.bFailed && !g_optionsRun.bDeparted;
    if (Recording_IsWriting() && bPlayed && !bKeepRecording)
        std::fprintf(stderr, "plim: recording '%s' is not kept: the run %s ('%s' is left as it was)\n",
                     g_optionsRun.pOptions->recordPath, g_optionsRun.bDeparted ? "departed" : "failed",
                     g_optionsRun.pOptions->recordPath);
    bClosed &= Recording_StopWriting(bKeepRecording);
    Recording_StopPlayback();
    qnPlatform_SetKeySource(nullptr);
    std::memset(&g_optionsRun, 0, sizeof(g_optionsRun));
    return bClosed;
}
