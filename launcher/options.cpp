#include "launcher/options.h"

#include "game/game.h"
#include "launcher/screenshot.h"
#include "qnengine/qnplatform.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

// Constants

#define SCRIPT_MAX_SIZE (4 * 1024 * 1024)
#define OPTIONS_MAX_WINDOW_SCALE 8

struct OptionsButtonName
{
    const char *pName;
    uint32_t bit;
};

static constexpr OptionsButtonName s_buttonNames[] = {
    {"UP", 0x0001},       {"DOWN", 0x0002},     {"LEFT", 0x0004},     {"RIGHT", 0x0008},
    {"BUTTON1", 0x0010},  {"BUTTON2", 0x0020},  {"BUTTON3", 0x0040},  {"BUTTON4", 0x0080},
    {"BUTTON5", 0x0100},  {"BUTTON6", 0x0200},  {"BUTTON7", 0x0400},  {"BUTTON8", 0x0800},
    {"BUTTON9", 0x1000},  {"BUTTON10", 0x2000}, {"BUTTON11", 0x4000},
};

// Records

struct OptionsRun
{
    const Options *pOptions;
    uint32_t frame;          // frames presented so far
    uint32_t inputStep;      // current line of the input script
    uint32_t inputFrame;     // frames of that line already used
    bool bFailed;            // a screenshot could not be written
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

static bool Options_ParseButtons(const char *pText, uint32_t *pButtons)
{
    *pButtons = 0;
    if (std::strcmp(pText, "-") == 0)
        return true;
    // Names joined by '+'; an empty name (leading, trailing or doubled '+') is an error.
    const char *pName = pText;
    for (;;)
    {
        const char *pEnd = std::strchr(pName, '+');
        size_t length = pEnd ? (size_t)(pEnd - pName) : std::strlen(pName);
        bool bFound = false;
        for (const OptionsButtonName &name : s_buttonNames)
        {
            if (std::strlen(name.pName) == length && strncasecmp(pName, name.pName, length) == 0)
            {
                *pButtons |= name.bit;
                bFound = true;
                break;
            }
        }
        if (!bFound)
            return false;
        if (!pEnd)
            return true;
        pName = pEnd + 1;
    }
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

static bool Options_LoadInputScript(const char *pPath, Options *pOptions)
{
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
    bool bResult = Options_ParseInputScript(pPath, pText, pOptions);
    std::free(pText);
    return bResult;
}

// Operations

bool Options_ParseInputScript(const char *pName, const char *pText, Options *pOptions)
{
    std::free(pOptions->pInputSteps);
    pOptions->pInputSteps = nullptr;
    pOptions->numberOfInputSteps = 0;

    uint32_t capacity = 0;
    uint32_t lineNumber = 0;
    const char *pLine = pText;
    while (*pLine)
    {
        const char *pEnd = std::strchr(pLine, '\n');
        size_t length = pEnd ? (size_t)(pEnd - pLine) : std::strlen(pLine);
        ++lineNumber;

        char line[256];
        if (length >= sizeof(line))
        {
            std::fprintf(stderr, "plim: %s:%u: line too long\n", pName, lineNumber);
            return false;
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
        if (!*pFirst || *pFirst == '#')
            continue;

        char count[32], buttons[224], extra[8];
        int fields = std::sscanf(pFirst, "%31s %223s %7s", count, buttons, extra);
        OptionsInputStep step;
        if (fields != 2 || !Options_ParseNumber(count, &step.numberOfFrames) || !Options_ParseButtons(buttons, &step.buttons))
        {
            std::fprintf(stderr, "plim: %s:%u: expected '<frames> <BUTTON+BUTTON...>' or '<frames> -'\n", pName, lineNumber);
            return false;
        }
        if (pOptions->numberOfInputSteps == capacity)
        {
            capacity = capacity ? capacity * 2 : 64;
            void *pGrown = std::realloc(pOptions->pInputSteps, capacity * sizeof(OptionsInputStep));
            if (!pGrown)
                return false;
            pOptions->pInputSteps = (OptionsInputStep *)pGrown;
        }
        pOptions->pInputSteps[pOptions->numberOfInputSteps++] = step;
    }
    if (!pOptions->pInputSteps)
    {
        // An empty script still replaces the keyboard: nothing is ever held.
        pOptions->pInputSteps = (OptionsInputStep *)std::calloc(1, sizeof(OptionsInputStep));
    }
    return pOptions->pInputSteps != nullptr;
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
            if (!Options_LoadInputScript(pValue, pOptions))
                return false;
            ++i;
        }
        else if (std::strcmp(pArg, "--race") == 0)
        {
            if (!Options_ParseRace(pValue, pOptions))
            {
                std::fprintf(stderr, "plim: --race needs LEVEL or LEVEL:CHARACTER (a level's name or a .pak file)\n");
                return false;
            }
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
    return true;
}

void Options_Free(Options *pOptions)
{
    std::free(pOptions->pInputSteps);
    pOptions->pInputSteps = nullptr;
    pOptions->numberOfInputSteps = 0;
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
        "  --stats                 print at exit what the run cost: per game state the frames'\n"
        "                          update, render and period, what was drawn, how long entering\n"
        "                          it took; the memory pool's and the fullest pools' high-water\n"
        "                          marks; the processor time used\n"
        "  --help                  show this text\n");
}

void Options_Install(const Options *pOptions)
{
    std::memset(&g_optionsRun, 0, sizeof(g_optionsRun));
    g_optionsRun.pOptions = pOptions;
    if (pOptions->pInputSteps)
        qnPlatform_SetKeySource(Options_ScriptKeySource);
}

void Options_Present(void)
{
    const Options *pOptions = g_optionsRun.pOptions;
    if (!pOptions)
        return;
    uint32_t frame = ++g_optionsRun.frame;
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

void Options_Uninstall(void)
{
    qnPlatform_SetKeySource(nullptr);
    std::memset(&g_optionsRun, 0, sizeof(g_optionsRun));
}
