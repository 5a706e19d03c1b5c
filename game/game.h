// The top of the game: start-up, the frame, shutdown, the table of game
// states with its change protocol, and the full-screen fade.
#pragma once

#include "game/gameformat.h"
#include "qnengine/qntypes.h"

struct qnPlatformWindow;
struct qnFont;
struct GameConfigTable;

enum GameState
{
    GameState_Null,
    GameState_DebugMenu,
    GameState_FrontEnd,
    GameState_Race,
    GameState_Max
};

// One row of the state table; a null handler is skipped.
struct GameStateFuncs
{
    void (*pEnter)(void);
    void (*pExit)(void);
    void (*pUpdate)(void);
    void (*pRender)(void);
};

// The start-up settings, read from the configuration by g_gameSettingsTable.
struct GameSettings
{
    int32_t bDisplayTriCount;  // "DISPLAY_TRICOUNT": the triangle-count overlay
    int32_t bDisplayFPS;       // "DISPLAY_FPS": the frame-rate overlay
    int32_t bDebugMenu;        // "DEBUG_MENU": the first state is the debug menu, else the front end
    int32_t bFrameSleep;       // "FRAME_SLEEP": the frame's wait sleeps, finishing on the counter
    int32_t bRefuseBrokenRace; // "REFUSE_BROKEN_RACE": a race that cannot be raced as set up is left at once
    uint32_t backButtons;      // "BUTTON_BACK": in the debug menu's character list, back to the levels
    int32_t debugHotSpots;     // "DEBUG_HOTSPOTS" (a switch): the hot spots' boxes drawn unless FALSE
    int32_t memoryPoolMB;      // "MEMORY_POOL_MB": the pool's size in MiB (up to 1024); 0: the first design's 10 MiB
    int32_t bFramePeriodExact; // "FRAME_PERIOD_EXACT": frames paced to 1000/30 ms on average from the counter
    int32_t bTextureMipmaps;   // "TEXTURE_MIPMAPS": textures drawn from their whole mip chain, filtered between levels
};

// The physical keys that hold each button on the keyboard ("KEY_UP" ... "KEY_BUTTON11", codes
// of qnkeynames.h, one a byte), read by g_keyBindingsTable; 0 leaves a button its own key.
struct GameKeyBindings
{
    uint32_t up, down, left, right;
    uint32_t button1, button2, button3, button4, button5, button6;
    uint32_t button7, button8, button9, button10, button11;
};

struct GameVars
{
    int32_t state;
    int32_t previousState;
    int32_t nextState;
    int32_t bManagersInitialised;
    int32_t bQuit;
    GameSettings settings;
    GameKeyBindings keyBindings;
    qnFont *pFont;
    qnColour fadeColour;   // alpha is the overlay's current opacity
    int32_t fadeTime;      // >0 fading out over that many ms, <0 fading in, 0 idle
    int32_t bRestartState; // the state is left and entered again at the next frame
};

extern GameVars g_gameVars;
extern const GameConfigTable g_gameSettingsTable;
extern const GameConfigTable g_keyBindingsTable;

bool Game_Init(qnPlatformWindow *pWindow, int32_t colourDepth, uint16_t width, uint16_t height); // false: shutdown has run
bool Game_Update(void);                               // one frame; false: the program must end (shutdown has run)
void Game_Shutdown(void);                             // copes with a partial start
bool Game_RegisterActorClasses(void);                 // the game's actor classes, in their order; false at the first refusal
void Game_SetState(int32_t state);                    // takes effect at the start of the next frame
void Game_RestartState(void);                         // the current state is left and entered again at the start of the next frame; the previous state stays
int32_t Game_GetState(void);
int32_t Game_GetPreviousState(void);
void Game_Quit(void);                                 // ends the program at the end of the frame
qnFont *Game_GetFont(void);
void Game_FadeOut(uint32_t duration, qnColour colour); // towards opaque; 0 ms covers at once
void Game_FadeIn(uint32_t duration, qnColour colour);  // towards transparent; 0 ms uncovers at once
bool Game_IsFading(void);
qnColour Game_GetFadeColour(void);                    // the overlay's colour; its alpha is the current opacity
const GameSettings *Game_GetSettings(void);           // as read at start-up
void Game_RenderFade(void);                           // per-frame fade step and overlay; Game_Update only

// For tests: replaces the state table (null restores the game's own).
void Game_SetStateTable(const GameStateFuncs *pStates);
