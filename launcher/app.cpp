#include "launcher/app.h"

#include "launcher/options.h"
#include "launcher/recording.h"
#include "launcher/screenshot.h"

#include "game/charactermanager.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/ghostplayercontroller.h"
#include "game/levelmanager.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/trialmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnstring.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <strings.h>
#include <system_error>

// Constants

// The client area is the whole rendering surface.
#define APP_WIDTH 640
#define APP_HEIGHT 480
#define APP_LEVEL_FOLDER "levels"
// A player's own descriptions of game controllers SDL does not know, among the player files.
#define APP_GAMEPAD_MAPPINGS "gamecontrollerdb.txt"
// Whether the player last played fullscreen, among the player files: "FULLSCREEN,TRUE".
#define APP_WINDOW_FILE "window.txt"
#define APP_WINDOW_FULLSCREEN "FULLSCREEN,TRUE\r\n"
#define APP_WINDOW_WINDOWED "FULLSCREEN,FALSE\r\n"

// Records

struct AppRace
{
    bool bPending;
    uint32_t levelIndex;
    uint32_t characterIndex;
    bool bStart;
    qnVector startPos;
    qnFixed startYaw;
    bool bEntering;   // asked for: the next frame enters it
    bool bFailed;     // it could not be raced as asked, and the run ended
    char trial[TRIAL_NAME_LENGTH];   // the level's time trial; empty: none
};

// A ghost beside the prepared race.
struct AppGhost
{
    bool bPending;
    uint32_t characterIndex;
    bool bStart;
    qnVector startPos;
    qnFixed startYaw;
    // Owned by this record and released with std::free; the ghost controller is handed the same
    // pointer, so it is detached first.
    GhostButtons *pButtons;
    uint32_t numberOfFrames;
};

// The window's last choice, kept among the player files.
struct AppWindow
{
    char hostPath[4096];      // empty: none is kept (a headless run)
    bool bFullscreen;         // as kept when the run started
};

// Module globals

static AppRace g_appRace;
static AppGhost g_appGhost;
static AppWindow g_appWindow;

// Internal functions

static void App_PrintLevels(void)
{
    std::fprintf(stderr, "plim: the levels are:");
    // The table's end is a null entry, so no count is needed.
    for (uint32_t i = 0; const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(i); ++i)
        std::fprintf(stderr, " %s", pLevelInfo->name);
    std::fprintf(stderr, " (or a path to a .pak file)\n");
}

// A pak file outside the level table joins it, named by its file name and found from the
// levels folder by a relative path, as the race opens every level's pak.
static int32_t App_AddPakLevel(const char *pPath)
{
    // The overloads taking an error code report a missing file there instead of throwing.
    std::error_code error;
    std::filesystem::path pak = std::filesystem::canonical(pPath, error);
    if (error || !std::filesystem::is_regular_file(pak, error))
    {
        std::fprintf(stderr, "plim: --race: no pak file '%s'\n", pPath);
        return -1;
    }
    std::string levelFolder = std::string(qnFileManager_GetDataPath()) + "\\" APP_LEVEL_FOLDER;
    char hostFolder[4096];
    std::filesystem::path relative;
    if (qnPlatform_ResolvePath(levelFolder.c_str(), false, hostFolder, sizeof(hostFolder)))
        relative = std::filesystem::weakly_canonical(hostFolder, error);
    // Both paths are absolute and resolved, so comparing their text is enough: from
    // /games/plim/data/levels to /games/extra/a.pak gives ../../../extra/a.pak. Where no relative
    // path exists, as between two drives, the result is empty and refused below.
    if (!error && !relative.empty())
        relative = pak.lexically_relative(relative);
    std::string pakFileName = relative.string();
    // The host may join folders with '/', while the engine path built here uses '\'.
    for (char &c : pakFileName)
    {
        if (c == '/')
            c = '\\';
    }
    // The race opens it as data path, folder and name, in one engine path.
    if (error || pakFileName.empty() ||
        levelFolder.size() + 1 + pakFileName.size() > qnFILEMANAGER_PATH_LENGTH - 1)
    {
        std::fprintf(stderr, "plim: --race: the path of '%s' is too long for the game's files\n", pPath);
        return -1;
    }

    // The level is named by the file name without its extension, in capitals and cut to the
    // buffer: myTrack.pak becomes MYTRACK.
    char name[qnNAME_LENGTH];
    std::snprintf(name, sizeof(name), "%s", pak.stem().string().c_str());
    qnString_ToUpper(name);
    int32_t levelIndex = LevelManager_AddLevel(name, pakFileName.c_str());
    if (levelIndex < 0)
        std::fprintf(stderr, "plim: --race: no room for another level\n");
    return levelIndex;
}

static int32_t App_FindLevel(const char *pLevel)
{
    size_t length = std::strlen(pLevel);
    // The length test keeps the pointer inside short names; "a.pak" has 5 characters and is
    // compared from offset 1.
    if (length >= 4 && strcasecmp(pLevel + length - 4, ".pak") == 0)
        return App_AddPakLevel(pLevel);
    for (uint32_t i = 0; const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(i); ++i)
    {
        if (qnString_CompareNoCase(pLevelInfo->name, pLevel) == 0)
            return (int32_t)i;
    }
    std::fprintf(stderr, "plim: --race: no level '%s'\n", pLevel);
    App_PrintLevels();
    return -1;
}

static int32_t App_FindCharacter(const char *pCharacter)
{
    uint32_t numberOfCharacters = CharacterManager_GetNumberOfCharacters();
    // Tested before the empty name below, whose answer 0 would otherwise index an empty table.
    if (numberOfCharacters == 0)
    {
        std::fprintf(stderr, "plim: --race: the character table is empty: there is nobody to race with\n");
        return -1;
    }
    if (!pCharacter[0])
        return 0;
    for (uint32_t i = 0; i < numberOfCharacters; ++i)
    {
        if (qnString_CompareNoCase(CharacterManager_GetName(CharacterManager_GetCharacterInfo(i)), pCharacter) == 0)
            return (int32_t)i;
    }
    std::fprintf(stderr, "plim: --race: no character '%s'; the characters are:", pCharacter);
    for (uint32_t i = 0; i < numberOfCharacters; ++i)
        std::fprintf(stderr, " %s", CharacterManager_GetName(CharacterManager_GetCharacterInfo(i)));
    std::fprintf(stderr, "\n");
    return -1;
}

static void App_LoadGamepadMappings(void)
{
    const std::string path = std::string(qnFileManager_GetWritePath()) + "\\" APP_GAMEPAD_MAPPINGS;
    char hostPath[4096];
    std::error_code error;
    if (!qnPlatform_ResolvePath(path.c_str(), false, hostPath, sizeof(hostPath)) ||
        !std::filesystem::is_regular_file(hostPath, error))
        return;
    if (qnPlatform_AddGamepadMappings(hostPath) < 0)
        std::fprintf(stderr, "plim: '%s': not a list of game controllers SDL can read\n", hostPath);
}

static void App_PresentHook(void *)
{
    Options_Present();
    if (qnPlatform_TakeScreenshotRequest())
        Screenshot_Save();
}

// Operations

qnPlatformWindow *App_CreateWindow(const char *pClassName, uint32_t scale)
{
    // A scale of 2 asks for 1280x960.
    return qnPlatform_CreateWindow(pClassName, APP_WIDTH * (int)scale, APP_HEIGHT * (int)scale);
}

bool App_PumpMessages(void)
{
    return qnPlatform_PumpEvents();
}

void App_DestroyWindow(qnPlatformWindow *pWindow)
{
    qnPlatform_DestroyWindow(pWindow);
}

void App_ApplyWindowChoice(qnPlatformWindow *pWindow, const Options *pOptions)
{
    g_appWindow = {};
    const std::string path = std::string(qnFileManager_GetWritePath()) + "\\" APP_WINDOW_FILE;
    if (!pWindow || pOptions->bHeadless ||
        !qnPlatform_ResolvePath(path.c_str(), true, g_appWindow.hostPath, sizeof(g_appWindow.hostPath)))
    {
        g_appWindow.hostPath[0] = 0;
        return;
    }
    char text[64] = "";
    if (FILE *pFile = qnPlatform_OpenHostFile(g_appWindow.hostPath, "rb"))
    {
        text[std::fread(text, 1, sizeof(text) - 1, pFile)] = 0;
        std::fclose(pFile);
    }
    g_appWindow.bFullscreen = std::strncmp(text, APP_WINDOW_FULLSCREEN, std::strlen(APP_WINDOW_FULLSCREEN)) == 0;
    const bool bFullscreen = pOptions->bFullscreen || pOptions->bWindowed ? pOptions->bFullscreen : g_appWindow.bFullscreen;
    qnPlatform_SetFullscreen(pWindow, bFullscreen);
}

void App_RememberWindowChoice(qnPlatformWindow *pWindow)
{
    if (!pWindow || !g_appWindow.hostPath[0])
        return;
    // Nothing is written for a player who never left the window.
    const bool bFullscreen = qnPlatform_IsFullscreen(pWindow);
    if (bFullscreen == g_appWindow.bFullscreen)
        return;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(g_appWindow.hostPath).parent_path(), error);
    const char *pText = bFullscreen ? APP_WINDOW_FULLSCREEN : APP_WINDOW_WINDOWED;
    if (!qnFileManager_WriteHostFile(g_appWindow.hostPath, pText, std::strlen(pText)))
        std::fprintf(stderr, "plim: '%s' cannot be written: the window's choice is not kept\n", g_appWindow.hostPath);
    g_appWindow.bFullscreen = bFullscreen;
}

void App_InstallPresentHook(void)
{
    qnPlatform_SetPresentHook(App_PresentHook, nullptr);
}

void App_RemovePresentHook(void)
{
    // The launcher detaches the hook before Options_Uninstall, so no later frame is counted or
    // written.
    qnPlatform_SetPresentHook(nullptr, nullptr);
}

bool App_PrepareRace(const char *pLevel, const char *pCharacter, const int32_t *pStart)
{
    g_appRace = {};
    int32_t levelIndex = App_FindLevel(pLevel);
    int32_t characterIndex = levelIndex >= 0 ? App_FindCharacter(pCharacter) : -1;
    if (characterIndex < 0)
        return false;
    g_appRace = {true, (uint32_t)levelIndex, (uint32_t)characterIndex, pStart != nullptr, {}, 0, false, false, ""};
    if (pStart)
    {
        g_appRace.startPos = {pStart[0], pStart[1], pStart[2]};
        g_appRace.startYaw = pStart[3];
    }
    // The first state's first frame passes under black; the race fades in from it.
    Game_FadeOut(0, qnColour_Make(0, 0, 0, 0));
    return true;
}

bool App_PrepareTrial(const char *pTrial)
{
    if (!TrialManager_GetSettings()->bTrials)
    {
        std::fprintf(stderr, "plim: --trial: time trials are off (TRIALS in gameConfig.txt)\n");
        return false;
    }
    const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(g_appRace.levelIndex);
    const uint32_t numberOfTrials = TrialManager_ReadLevel(g_appRace.levelIndex);
    const TrialInfo *pTrialInfo = TrialManager_FindTrial(pTrial);
    if (!pTrialInfo)
    {
        std::fprintf(stderr, "plim: --trial: the level %s has no trial '%s'; its trials are:", pLevelInfo->name, pTrial);
        for (uint32_t i = 0; i < numberOfTrials; ++i)
            std::fprintf(stderr, " %s", TrialManager_GetTrial(i)->name);
        std::fprintf(stderr, "%s\n", numberOfTrials ? "" : " none");
        return false;
    }
    std::snprintf(g_appRace.trial, sizeof(g_appRace.trial), "%s", pTrialInfo->name);
    return true;
}

void App_StartPendingRace(void)
{
    // Entered, a race the level or a runner of which could not be made ends the run: what was
    // asked for cannot be done.
    if (g_appRace.bEntering)
    {
        g_appRace.bEntering = false;
        if (RaceManager_GetFailure()[0])
        {
            std::fprintf(stderr, "plim: --race: the race cannot start: %s\n", RaceManager_GetFailure());
            g_appRace.bFailed = true;
            Game_Quit();
        }
    }
    // The race returns to the state it was started from, so that state is entered first.
    if (!g_appRace.bPending || Game_GetState() == GameState_Null)
        return;
    g_appRace.bPending = false;
    RaceManager_SetLevel(g_appRace.levelIndex);
    RaceManager_SetPlayer(0, g_appRace.characterIndex, &g_localPlayerControllerClass, 0);
    if (g_appRace.bStart)
        RaceManager_SetPlayerStart(0, &g_appRace.startPos, g_appRace.startYaw);
    RaceManager_AddCpuPlayers();
    TrialManager_SetTrial(g_appRace.trial);
    if (g_appGhost.bPending)
    {
        g_appGhost.bPending = false;
        const RaceSetup *pSetup = RaceManager_GetSetup();
        uint32_t slot = 0;
        while (slot < RACEMANAGER_MAX_PLAYERS && pSetup->pControllerClasses[slot])
            ++slot;
        if (slot < RACEMANAGER_MAX_PLAYERS)
        {
            GhostPlayerController_SetButtons(g_appGhost.pButtons, g_appGhost.numberOfFrames);
            RaceManager_SetPlayer(slot, g_appGhost.characterIndex, &g_ghostPlayerControllerClass, PlayerFlag_Ghost);
            if (g_appGhost.bStart)
                RaceManager_SetPlayerStart(slot, &g_appGhost.startPos, g_appGhost.startYaw);
        }
        else
        {
            // Refused before the run starts (App_PrepareGhost); should the slots fill otherwise, the
            // run ends rather than race without the ghost it was asked for.
            std::fprintf(stderr, "plim: --ghost: every slot of the race is taken\n");
            g_appRace.bFailed = true;
            Game_Quit();
        }
    }
    Game_SetState(GameState_Race);
    g_appRace.bEntering = true;
}

bool App_HasRaceFailed(void)
{
    return g_appRace.bFailed;
}

bool App_PrepareRun(const Options *pOptions)
{
    App_LoadGamepadMappings();
    if (pOptions->bCpuRunners)
        RaceManager_SetCpuPlayerOverride((int32_t)pOptions->numberOfCpuRunners);
    // A recorded run is repeated exactly: its trials neither read nor write the player's records.
    TrialManager_UsePlayerFiles(!pOptions->pRecording && !pOptions->recordPath[0]);
    return (!pOptions->bRace || App_PrepareRace(pOptions->raceLevel, pOptions->raceCharacter,
                                                pOptions->bStart ? pOptions->start : nullptr)) &&
           (!pOptions->raceTrial[0] || App_PrepareTrial(pOptions->raceTrial)) &&
           (!pOptions->pRecording || Recording_CheckAgainstGame(pOptions->pRecording, pOptions->inputPath)) &&
           (!pOptions->pGhost || (Recording_CheckAgainstGame(pOptions->pGhost, pOptions->ghostPath) &&
                                  App_PrepareGhost(pOptions->pGhost, pOptions->pGhostSteps, pOptions->numberOfGhostSteps)));
}

bool App_PrepareGhost(const Recording *pGhost, const InputScriptStep *pSteps, uint32_t numberOfSteps)
{
    App_ReleaseGhost();
    // The ghost takes the slot the keyboard's runner and the route runners leave free.
    const uint32_t numberOfCpuPlayers = RaceManager_GetNumberOfCpuPlayers();
    if (1 + numberOfCpuPlayers >= RACEMANAGER_MAX_PLAYERS)
    {
        std::fprintf(stderr,
                     "plim: --ghost: no slot of the race is free for the ghost: the keyboard's runner and %u route "
                     "runners (--cpu-runners or CPU_RUNNERS) fill all %d; race with %d route runners or fewer\n",
                     numberOfCpuPlayers, RACEMANAGER_MAX_PLAYERS, RACEMANAGER_MAX_PLAYERS - 2);
        return false;
    }
    const RecordingRace &race = pGhost->pRaces[0];
    const int32_t characterIndex = App_FindCharacter(race.localCharacter);
    if (characterIndex < 0)
        return false;
    if (const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(g_appRace.levelIndex);
        pLevelInfo && qnString_CompareNoCase(pLevelInfo->name, race.level) != 0)
        std::fprintf(stderr, "plim: --ghost: the ghost was recorded in the level %s, the race is in %s\n", race.level,
                     pLevelInfo->name);
    g_appGhost.pButtons = Recording_GetRaceButtons(pGhost, pSteps, numberOfSteps, Game_GetConfigButtons("BUTTON_PAUSE"),
                                                   &g_appGhost.numberOfFrames);
    if (!g_appGhost.pButtons)
    {
        std::fprintf(stderr, "plim: --ghost: out of memory\n");
        return false;
    }
    g_appGhost.bPending = true;
    g_appGhost.characterIndex = (uint32_t)characterIndex;
    // A race started from the menus starts its runner at the level's origin.
    g_appGhost.bStart = pGhost->launch.level[0] && pGhost->launch.bStart;
    g_appGhost.startPos = {pGhost->launch.start[0], pGhost->launch.start[1], pGhost->launch.start[2]};
    g_appGhost.startYaw = pGhost->launch.start[3];
    return true;
}

void App_ReleaseGhost(void)
{
    // Detached before the memory is freed, so the controller is not left with a dangling pointer.
    // Without a ghost this frees null, which does nothing; the launcher calls it even when the
    // game did not start.
    GhostPlayerController_SetButtons(nullptr, 0);
    std::free(g_appGhost.pButtons);
    g_appGhost = {};
}
