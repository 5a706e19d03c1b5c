/*
 * Starts the game, runs its frames and shuts it down, driving one state at a time through a table
 * of enter, exit, update and render functions. Start-up sizes the memory pool from the
 * configuration, then brings up the engine, settings, key bindings, font, actor classes and
 * managers; a failed step prints one message and undoes the rest. Other code only leaves requests
 * in g_gameVars (a new state, a restart, a fade, quitting), which the frame update acts on at
 * fixed points. Game_Init must succeed before the first Game_Update, and a false return from
 * either means Game_Shutdown has already run.
 */
#include "game/game.h"

#include "game/cameramanager.h"
#include "game/charactermanager.h"
#include "game/collisionmanager.h"
#include "game/debugmenu.h"
#include "game/frontend.h"
#include "game/gameconfig.h"
#include "game/gameformat.h"
#include "game/gamesounds.h"
#include "game/hotspotcreator.h"
#include "game/hotspotmanager.h"
#include "game/levelmanager.h"
#include "game/player.h"
#include "game/profilemanager.h"
#include "game/racemanager.h"
#include "game/rivals.h"
#include "game/runningroute.h"
#include "game/sceneryactors.h"
#include "game/trickmanager.h"
#include "game/trialcreator.h"
#include "game/trialmanager.h"
#include "game/trickmul.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qnframestats.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnrandom.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntextureloader_opengl.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstdio>
#include <cstring>

// Constants

#define GAME_OVERLAY_LAYER 1
// Set once on the shared font in Game_Init, so text printed with the font from Game_GetFont gets
// this spacing too, not just the counters.
#define GAME_OVERLAY_SPACE_WIDTH 0x40000
// The player's own folder, for an installed game whose data folder cannot be written.
#define GAME_PLAYER_FOLDER "plim"
// Put into an installed game's data folder by the install rules: the game never writes there.
#define GAME_INSTALLED_MARK "installed.txt"
// Room for reading the configuration before the engine's pool is made.
#define GAME_CONFIG_POOL_SIZE (256 * 1024)

// Module globals

GameVars g_gameVars;

// The start-up keys, in the configuration's order.
static constexpr GameConfigRow s_gameSettingsRows[] = {
    GAME_CONFIG_ROW("DISPLAY_TRICOUNT", Boolean, GameSettings, bDisplayTriCount),
    GAME_CONFIG_ROW("DISPLAY_FPS", Boolean, GameSettings, bDisplayFPS),
    GAME_CONFIG_ROW("DEBUG_MENU", Boolean, GameSettings, bDebugMenu),
    GAME_CONFIG_ROW("FRAME_SLEEP", Boolean, GameSettings, bFrameSleep),
    GAME_CONFIG_ROW("REFUSE_BROKEN_RACE", Boolean, GameSettings, bRefuseBrokenRace),
    GAME_CONFIG_ROW("BUTTON_BACK", Buttons, GameSettings, backButtons),
    GAME_CONFIG_ROW("DEBUG_HOTSPOTS", Switch, GameSettings, debugHotSpots),
    GAME_CONFIG_RANGED_ROW("MEMORY_POOL_MB", Integer, GameSettings, memoryPoolMB, 0, 1024),
    GAME_CONFIG_ROW("FRAME_PERIOD_EXACT", Boolean, GameSettings, bFramePeriodExact),
    GAME_CONFIG_ROW("TEXTURE_MIPMAPS", Boolean, GameSettings, bTextureMipmaps),
};
// A field added to GameSettings without a row in the table above stops the build here.
static_assert(GameConfig_FillsRecord(s_gameSettingsRows, sizeof(GameSettings)), "one row for every field");
const GameConfigTable g_gameSettingsTable = GAME_CONFIG_TABLE(s_gameSettingsRows, GameSettings);

// The keys a player chose for the buttons, in the order of the button bits.
static constexpr GameConfigRow s_keyBindingsRows[] = {
    GAME_CONFIG_ROW("KEY_UP", Keys, GameKeyBindings, up),
    GAME_CONFIG_ROW("KEY_DOWN", Keys, GameKeyBindings, down),
    GAME_CONFIG_ROW("KEY_LEFT", Keys, GameKeyBindings, left),
    GAME_CONFIG_ROW("KEY_RIGHT", Keys, GameKeyBindings, right),
    GAME_CONFIG_ROW("KEY_BUTTON1", Keys, GameKeyBindings, button1),
    GAME_CONFIG_ROW("KEY_BUTTON2", Keys, GameKeyBindings, button2),
    GAME_CONFIG_ROW("KEY_BUTTON3", Keys, GameKeyBindings, button3),
    GAME_CONFIG_ROW("KEY_BUTTON4", Keys, GameKeyBindings, button4),
    GAME_CONFIG_ROW("KEY_BUTTON5", Keys, GameKeyBindings, button5),
    GAME_CONFIG_ROW("KEY_BUTTON6", Keys, GameKeyBindings, button6),
    GAME_CONFIG_ROW("KEY_BUTTON7", Keys, GameKeyBindings, button7),
    GAME_CONFIG_ROW("KEY_BUTTON8", Keys, GameKeyBindings, button8),
    GAME_CONFIG_ROW("KEY_BUTTON9", Keys, GameKeyBindings, button9),
    GAME_CONFIG_ROW("KEY_BUTTON10", Keys, GameKeyBindings, button10),
    GAME_CONFIG_ROW("KEY_BUTTON11", Keys, GameKeyBindings, button11),
};
static_assert(GameConfig_FillsRecord(s_keyBindingsRows, sizeof(GameKeyBindings)), "one row for every field");
// Game_Init copies the record into an array of this many words and binds them by index, so the
// count must match. The order of the fields must follow the button bits as well, which is kept by
// hand.
static_assert(qnARRAY_COUNT(s_keyBindingsRows) == qnINPUT_NUMBER_OF_BUTTONS, "one row for every button");
const GameConfigTable g_keyBindingsTable = GAME_CONFIG_TABLE(s_keyBindingsRows, GameKeyBindings);

// Indexed by the state number, so the order must follow the GameState values. A null entry is
// skipped by the callers. The empty first row is what the zeroed g_gameVars starts in, so the
// first state change, or a shutdown after a failed start, has no exit to call.
static constexpr GameStateFuncs s_gameStates[GameState_Max] = {
    {nullptr, nullptr, nullptr, nullptr}, // GameState_Null
    {DebugMenu_Enter, DebugMenu_Exit, DebugMenu_Update, DebugMenu_Render}, // GameState_DebugMenu
    {FrontEnd_Enter, FrontEnd_Exit, FrontEnd_Update, nullptr}, // GameState_FrontEnd
    {RaceManager_Enter, RaceManager_Exit, RaceManager_Update, RaceManager_Render}, // GameState_Race
};

// The table in use; Game_SetStateTable can put another in its place.
static const GameStateFuncs *g_pGameStates = s_gameStates;

// Each state's frames are measured apart.
static_assert(GameState_Max <= qnFRAMESTATS_MAX_SECTIONS);

// One start and stop pair. Once the start loop has begun, a shutdown calls pShutdown for the whole
// table, so it must also cope with a manager whose pInit failed or was never reached.
struct GameManager
{
    bool (*pInit)(void);
    void (*pShutdown)(void);
};

// The game's actor classes in registration order (GameActorClass), registered just before the
// managers start.
static const qnActorClass *const s_gameActorClasses[GameActorClass_Max] = {
    &g_playerActorClass,     // GameActorClass_Player
    &g_hotSpotActorClass,    // GameActorClass_HotSpot
    &g_trickMulActorClass,   // GameActorClass_TrickMul
    &g_helicopterActorClass, // GameActorClass_Helicopter
    &g_aeroplaneActorClass,  // GameActorClass_Aeroplane
    &g_spinnerActorClass,    // GameActorClass_Spinner
    &g_checkpointActorClass, // GameActorClass_Checkpoint
    &g_trialActorClass,      // GameActorClass_Trial
    &g_trialRouteActorClass, // GameActorClass_TrialRoute
    &g_runningRouteActorClass, // GameActorClass_RunningRoute
};

// The game's managers in start order; shutdown walks the table backwards. Tricks and characters
// come before the profiles, which name them.
static constexpr GameManager s_gameManagers[] = {
    {TrickManager_Init, TrickManager_Shutdown},
    {CharacterManager_Init, CharacterManager_Shutdown},
    {ProfileManager_Init, ProfileManager_Shutdown},
    {CollisionManager_Init, CollisionManager_Shutdown},
    {HotSpotManager_Init, HotSpotManager_Shutdown},
    {LevelManager_Init, LevelManager_Shutdown},
    {RaceManager_Init, RaceManager_Shutdown},
    {Rivals_Init, Rivals_Shutdown},
    {CameraManager_Init, CameraManager_Shutdown},
    {GameSounds_Init, GameSounds_Shutdown},
    {TrialManager_Init, TrialManager_Shutdown},
};

// Internal functions

static const GameStateFuncs &Game_GetStateFuncs(int32_t state)
{
    qnASSERT(state >= 0 && state < GameState_Max);
    return g_pGameStates[state];
}

// Ends a start-up that cannot go on: one line that names the file at fault and what is wrong
// with it, unless its reader has said so already; then the whole shutdown.
static bool Game_FailStart(const char *pWhat)
{
    // Three cases: with no file fault recorded the caller's own words are printed; with an
    // unreported one, the file and its fault; with one already reported, nothing more.
    if (!qnFileManager_GetFault()[0])
        std::printf("\nThe game cannot start: %s.\n", pWhat);
    else if (!qnFileManager_IsFaultReported())
        std::printf("\nThe game cannot start: file %s: %s.\n", qnFileManager_GetFaultFile(), qnFileManager_GetFault());
    Game_Shutdown();
    // The result is fixed so that a failing step can end with "return Game_FailStart(...)".
    return false;
}

// Runs on a state change or restart, after the old state's exit and before the new one's enter, so
// no state may keep a pointer to these objects across it. Sprites and fonts are not in the list: a
// state releases its own or leaves them to their managers.
static void Game_DestroyLevelObjects(void)
{
    qnWorldManager_DestroyAllWorlds();
    qnCollisionMeshManager_DestroyAllCollisionMeshes();
    qnActorManager_DestroyAllActors();
    qnDecalManager_DestroyAllDecals();
    qnParticleManager_DestroyAllParticleEmitters();
    qnSkinManager_DestroyAllSkins();
    qnMeshManager_DestroyAllMeshes();
}

// The pool's size, which the configuration names but is read through a pool: a small pool and
// the file manager of their own for the read, which says nothing (the configuration is read
// again, and any fault in it said, once the engine has started).
static uint32_t Game_ReadMemoryPoolSize(void)
{
    // This default is what comes back if the small pool, the file manager or the configuration
    // fails, or if the key is 0.
    uint32_t size = GAME_MEMORY_POOL_SIZE;
    if (qnMemoryManager_Init(GAME_CONFIG_POOL_SIZE) && qnFileManager_Init())
    {
        qnFileManager_SetQuiet(true);
        qnFileManager_SetDataPath("..\\data");
        // The player's files as the game will find them, an installed game's among them.
        qnFileManager_UsePlayerFolder(GAME_PLAYER_FOLDER, GAME_INSTALLED_MARK);
        if (Game_LoadConfig())
        {
            GameSettings settings;
            Game_ReadConfigTable(&g_gameSettingsTable, &settings);
            // Megabytes become bytes by the shift: 64 gives 67108864. The row's upper limit of
            // 1024 gives 1073741824, which still fits in 32 bits.
            if (settings.memoryPoolMB > 0)
                size = (uint32_t)settings.memoryPoolMB << 20;
        }
        Game_UnloadConfig();
    }
    // Reached on failure too, and in reverse order of the start. Both must be down before the
    // engine starts with the real pool.
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
    return size;
}

// Operations

bool Game_Init(qnPlatformWindow *pWindow, int32_t colourDepth, uint16_t width, uint16_t height)
{
    std::memset(&g_gameVars, 0, sizeof(g_gameVars));

    // The pool size is an argument, so the temporary pool has been made and closed again before
    // qnEngine_Init begins.
    if (!qnEngine_Init(pWindow, colourDepth, width, height, Game_ReadMemoryPoolSize()))
        return Game_FailStart("the engine did not start");

    qnFileManager_SetDataPath("..\\data");
    // Profiles and everything else the game writes then go there, and are read from there first.
    qnFileManager_UsePlayerFolder(GAME_PLAYER_FOLDER, GAME_INSTALLED_MARK);
    if (!Game_LoadConfig())
        return Game_FailStart("the configuration did not load");
    Game_ReadConfigTable(&g_gameSettingsTable, &g_gameVars.settings);
    // Only the request is set; the state itself is still GameState_Null, so the first Game_Update
    // sees a difference and enters the chosen state.
    g_gameVars.nextState = g_gameVars.settings.bDebugMenu ? GameState_DebugMenu : GameState_FrontEnd;
    qnEngine_SetFrameSleep(g_gameVars.settings.bFrameSleep != 0);
    Game_ReadConfigTable(&g_keyBindingsTable, &g_gameVars.keyBindings);
    // The record's fields are the buttons in bit order.
    uint32_t bindings[qnINPUT_NUMBER_OF_BUTTONS];
    static_assert(sizeof(bindings) == sizeof(GameKeyBindings));
    std::memcpy(bindings, &g_gameVars.keyBindings, sizeof(bindings));
    for (uint32_t button = 0; button < qnINPUT_NUMBER_OF_BUTTONS; ++button)
        qnInput_BindButton(button, bindings[button]);
    qnEngine_SetFramePeriodExact(g_gameVars.settings.bFramePeriodExact != 0);
    // Set ahead of the font and the managers, so that textures loaded by them find the choice
    // already made.
    qnTextureLoader_SetMipmaps(g_gameVars.settings.bTextureMipmaps != 0);

    // Forgets faults left from reading the configuration, so that a failure below is not blamed on
    // the wrong file.
    qnFileManager_ClearFaults();
    qnFileManager_PushFilePath("fonts");
    g_gameVars.pFont = qnFont_Load("font");
    // Popped before the result is checked, so the path is restored whether or not the font loaded.
    qnFileManager_PopFilePath();
    if (!g_gameVars.pFont)
        return Game_FailStart("the font did not load");
    qnFont_SetSpaceWidth(g_gameVars.pFont, GAME_OVERLAY_SPACE_WIDTH);

    if (!Game_RegisterActorClasses())
        return Game_FailStart("the actor classes could not be registered");

    // Set before the loop rather than after it: if a manager fails halfway, Game_Shutdown must
    // still stop those that did start.
    g_gameVars.bManagersInitialised = 1;
    for (const GameManager &manager : s_gameManagers)
    {
        // A fault of an earlier step that went on (a missing profile) is not this one's.
        qnFileManager_ClearFaults();
        if (!manager.pInit())
            return Game_FailStart("a manager of the game did not start");
    }
    return true;
}

// Runs one frame: input, a pending state change, the state's update, then drawing and the wait.
// Returns false once the game has quit and everything is shut down.
bool Game_Update(void)
{
    qnFrameStats_BeginFrame();
    // The generator advances once per frame, whoever else draws from it.
    qnRandom_Get();
    GameSounds_BeginFrame();
    qnInput_Update();
    qnTextureManager_Update(qnEngine_GetFrameTime());

    // Requests made during a frame are served at the start of the next. If a menu asks for the
    // race in its update, that frame is still drawn by the menu, and its exit runs one frame
    // later. Asking for the state already running does nothing without a restart, and of several
    // requests the last wins.
    if (g_gameVars.state != g_gameVars.nextState || g_gameVars.bRestartState)
    {
        // Entered again, a state keeps the one it returns to.
        const bool bChange = g_gameVars.state != g_gameVars.nextState;
        // Cleared before the enter function runs, so a restart requested from inside it is kept
        // for the next frame.
        g_gameVars.bRestartState = 0;
        qnFrameStats_BeginPhase(qnFramePhase_StateChange);
        // A new state may find the same damaged files again, and says so again.
        qnFileManager_ClearFaults();
        const GameStateFuncs &oldState = Game_GetStateFuncs(g_gameVars.state);
        if (oldState.pExit)
            oldState.pExit();
        Game_DestroyLevelObjects();
        if (bChange)
        {
            // Both are updated before the enter function is called, so it can already ask which
            // state it came from.
            g_gameVars.previousState = g_gameVars.state;
            g_gameVars.state = g_gameVars.nextState;
        }
        const GameStateFuncs &newState = Game_GetStateFuncs(g_gameVars.state);
        if (newState.pEnter)
            newState.pEnter();
        qnFrameStats_BeginPhase(qnFramePhase_Update);
    }

    // Looked up once after any change and used for both update and render, so a state request made
    // in the update cannot split the frame between two states.
    const GameStateFuncs &current = Game_GetStateFuncs(g_gameVars.state);
    if (current.pUpdate)
        current.pUpdate();
    // Heard from where the update left the camera.
    GameSounds_EndFrame();

    if (g_gameVars.settings.bDisplayTriCount)
        qnFont_Print(g_gameVars.pFont, qnFixed_FromInt(4), qnFixed_FromInt(16), GAME_OVERLAY_LAYER, "%d Triangles",
                     (int)qnGraphicsDevice_GetNumberOfTriangles());
    if (g_gameVars.settings.bDisplayFPS)
        qnFont_Print(g_gameVars.pFont, qnFixed_FromInt(4), qnFixed_FromInt(4), GAME_OVERLAY_LAYER, "%dfps",
                     (int)qnEngine_GetFPS());

    qnFrameStats_BeginPhase(qnFramePhase_Render);
    qnGraphicsDevice_BeginScene();
    if (current.pRender)
        current.pRender();
    // Set after the state's own render, which may have used another projection. The sprites and
    // the fade rectangle share this 320 by 240 space.
    qnGraphicsDevice_SetScreenProjection(320, 240);
    qnSpriteManager_Render();
    // Drawn last so that the fade covers the scene and the sprites alike. This call also moves the
    // fade on, so it must run once per frame, not more.
    Game_RenderFade();
    qnGraphicsDevice_EndScene();
    qnFrameStats_BeginPhase(qnFramePhase_Wait);
    qnEngine_EndFrame();
    qnFrameStats_EndFrame((uint32_t)g_gameVars.state);

    // Quitting waits until the frame has been presented and measured, so nothing is torn down
    // while an update or render is still using it.
    if (g_gameVars.bQuit)
    {
        Game_Shutdown();
        return false;
    }
    return true;
}

// Undoes the start-up from the top down: the state exits while the managers still run, then the
// managers stop, then configuration, font and engine go. It also serves a start that failed
// partway, hence the checks on the flag and the font.
void Game_Shutdown(void)
{
    const GameStateFuncs &current = Game_GetStateFuncs(g_gameVars.state);
    if (current.pExit)
        current.pExit();
    if (g_gameVars.bManagersInitialised)
    {
        // The index is signed so that the countdown can end below 0. With 11 managers it runs from
        // 10, the trials, down to 0, the tricks.
        for (int i = (int)qnARRAY_COUNT(s_gameManagers) - 1; i >= 0; --i)
            s_gameManagers[i].pShutdown();
    }
    g_gameVars.bManagersInitialised = 0;
    Game_UnloadConfig();
    if (g_gameVars.pFont)
    {
        qnFont_Destroy(g_gameVars.pFont);
        g_gameVars.pFont = nullptr;
    }
    qnEngine_Shutdown();
}

// Stops at the first class that is refused; null entries are passed over.
bool Game_RegisterActorClasses(void)
{
    for (const qnActorClass *pActorClass : s_gameActorClasses)
    {
        if (pActorClass && !qnActorManager_RegisterActorClass(pActorClass))
            return false;
    }
    return true;
}

// Only leaves a request. The next Game_Update exits and enters the same state again, clearing the
// level objects between; if another state was requested too, that change happens instead.
void Game_RestartState(void)
{
    g_gameVars.bRestartState = 1;
}

// Only records the request, so the caller's state goes on running until the next Game_Update.
void Game_SetState(int32_t state)
{
    qnASSERT(state >= 0 && state < GameState_Max);
    g_gameVars.nextState = state;
}

// Gives the state now running, not one that has been requested but not yet entered.
int32_t Game_GetState(void)
{
    return g_gameVars.state;
}

int32_t Game_GetPreviousState(void)
{
    return g_gameVars.previousState;
}

void Game_Quit(void)
{
    g_gameVars.bQuit = 1;
}

qnFont *Game_GetFont(void)
{
    return g_gameVars.pFont;
}

// Starts covering the screen from whatever alpha the last fade left, not from 0. The sign of
// fadeTime carries the direction: positive here, negative for a fade in, and 0 when idle. A
// duration of 0 covers the screen at once.
void Game_FadeOut(uint32_t duration, qnColour colour)
{
    g_gameVars.fadeColour.r = colour.r;
    g_gameVars.fadeColour.g = colour.g;
    g_gameVars.fadeColour.b = colour.b;
    if (duration)
    {
        g_gameVars.fadeTime = (int32_t)duration;
    }
    else
    {
        g_gameVars.fadeColour.a = 255;
        g_gameVars.fadeTime = 0;
    }
}

void Game_FadeIn(uint32_t duration, qnColour colour)
{
    g_gameVars.fadeColour.r = colour.r;
    g_gameVars.fadeColour.g = colour.g;
    g_gameVars.fadeColour.b = colour.b;
    if (duration)
    {
        // Stored negative to mark a fade in. The alpha is left alone, so the fade only shows if
        // the screen is still covered, as after a fade out.
        g_gameVars.fadeTime = -(int32_t)duration;
    }
    else
    {
        g_gameVars.fadeColour.a = 0;
        g_gameVars.fadeTime = 0;
    }
}

// True from the request until Game_RenderFade has carried the alpha past its end, so a state can
// wait on it before moving on.
bool Game_IsFading(void)
{
    return g_gameVars.fadeTime != 0;
}

qnColour Game_GetFadeColour(void)
{
    return g_gameVars.fadeColour;
}

// Points at the live record, which Game_Init clears and fills; the values are not ready before
// then.
const GameSettings *Game_GetSettings(void)
{
    return &g_gameVars.settings;
}

void Game_RenderFade(void)
{
    int32_t alpha = g_gameVars.fadeColour.a;
    // Alpha to gain per frame, multiplied by 255 before the division to keep precision. With a
    // frame time of 16 and a duration of 500, 4080 / 500 gives 8, so a fade from 0 reaches 248
    // after 31 frames and ends on the 32nd.
    const uint32_t step = qnEngine_GetFrameTime() * 255;
    if (g_gameVars.fadeTime > 0)
    {
        alpha += (int32_t)(step / (uint32_t)g_gameVars.fadeTime);
        // The fade ends only when it passes 255: an alpha that lands exactly on 255 counts as
        // fading for one frame more. The fade in does the same at 0.
        if (alpha > 255)
        {
            alpha = 255;
            g_gameVars.fadeTime = 0;
        }
        g_gameVars.fadeColour.a = (uint8_t)alpha;
    }
    else if (g_gameVars.fadeTime < 0)
    {
        // fadeTime is negated first, as the division needs the plain duration.
        alpha -= (int32_t)(step / (uint32_t)(-g_gameVars.fadeTime));
        if (alpha < 0)
        {
            alpha = 0;
            g_gameVars.fadeTime = 0;
        }
        g_gameVars.fadeColour.a = (uint8_t)alpha;
    }

    // A finished fade in costs no drawing, while a finished fade out keeps alpha 255 and goes on
    // covering the screen until a fade in is asked for.
    if (alpha == 0)
        return;

    static const qnVector verts[4] = {
        {0, 240 << 16, 0}, {320 << 16, 240 << 16, 0}, {0, 0, 0}, {320 << 16, 0, 0}};
    // As a strip, the four corners make two triangles, 0 1 2 and 1 2 3, which fill the whole 320
    // by 240 space.
    static const uint16_t vertIndices[4] = {0, 1, 2, 3};
    const qnColour vertColours[4] = {g_gameVars.fadeColour, g_gameVars.fadeColour, g_gameVars.fadeColour,
                                     g_gameVars.fadeColour};
    qnGraphicsDevice_SetTexture(0);
    qnGraphicsDevice_SetAlphaFunc(qnCompareFunc_Greater, 0x1999);
    qnGraphicsDevice_Enable(qnRenderState_Blend);
    qnGraphicsDevice_SetBlendFunc(qnBlendFactor_SrcAlpha, qnBlendFactor_OneMinusSrcAlpha);
    qnGraphicsDevice_Disable(qnRenderState_DepthTest);
    qnGraphicsDevice_DrawPrimitives(verts, vertColours, nullptr, vertIndices, 4, qnPrimitiveType_TriangleStrip);
    // Depth testing is turned back on and blending off for the next frame's drawing; the alpha and
    // blend functions stay as set here.
    qnGraphicsDevice_Enable(qnRenderState_DepthTest);
    qnGraphicsDevice_Disable(qnRenderState_Blend);
}

// Replaces the state functions, or restores the game's own when given null. The pointer is kept,
// not the contents, so the table must outlive its use and hold GameState_Max entries. Swapped
// while a state runs, the new table's exit function is the one called for it.
void Game_SetStateTable(const GameStateFuncs *pStates)
{
    g_pGameStates = pStates ? pStates : s_gameStates;
}
