/*
 * Plays a series of full-screen pages: the first two fade in, hold and fade out by themselves, and
 * the third fades in and stays with a line of text. FrontEnd_Update drives it all, loading a page
 * when the number changes, then running the fades, then deciding whether to move on, then drawing.
 * A fade request says what is wanted next, while the fade stage records what is happening or has
 * finished.
 */
#include "game/frontend.h"

#include "game/game.h"
#include "game/gameconfig.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntexturemanager.h"

#include <cstring>

// Constants

#define FRONTEND_FADE_TIME 1000
#define FRONTEND_PAGE_TIME 2000
#define FRONTEND_PAGE_LAYER 2
#define FRONTEND_TEXT_LAYER 1

// Indexed by page number; the code here advances no further than index 2.
static constexpr const char *s_pageImages[FRONTEND_NUMBER_OF_PAGES] = {
    "frontend\\title\\vorlanix.dds", "frontend\\title\\qn.dds",   "frontend\\backs\\menubg.dds",
    "frontend\\title\\plimboot.dds", "frontend\\backs\\menubg.dds", "frontend\\backs\\menubg.dds",
    "frontend\\backs\\menubg.dds",   "frontend\\backs\\menubg.dds",
};

// Module globals

FrontEndVars g_frontEndVars;

// Internal functions

static qnColour FrontEnd_Black(void)
{
    return qnColour_Make(0, 0, 0, 0);
}

static void FrontEnd_LoadPage(void)
{
    qnTextureManager_PushTextureFilePath("");
    g_frontEndVars.pSprite = qnSprite_Create(s_pageImages[g_frontEndVars.page]);
    qnTextureManager_PopTextureFilePath();
    // This only records the wish; FrontEnd_UpdateFades starts the fade, in the same update if none
    // is running.
    if (g_frontEndVars.page <= 2)
        g_frontEndVars.fadeRequest = FadeRequest_In;
}

static void FrontEnd_UpdateFades(void)
{
    // Finished fades are settled before new requests are looked at, so a stage is complete before
    // the next fade replaces it.
    if (!Game_IsFading() && g_frontEndVars.fadeStage == FadeStage_FadingIn)
    {
        g_frontEndVars.fadeRequest = FadeRequest_None;
        g_frontEndVars.fadeStage = FadeStage_Shown;
        // Both values are set alike, so the time shown counts from zero here: starting at 33, the
        // page is held until time exceeds 2033.
        g_frontEndVars.stageStartTime = g_frontEndVars.time = 33;
    }
    if (!Game_IsFading() && g_frontEndVars.fadeStage == FadeStage_FadingOut)
    {
        g_frontEndVars.fadeRequest = FadeRequest_None;
        g_frontEndVars.fadeStage = FadeStage_Hidden;
        g_frontEndVars.stageStartTime = g_frontEndVars.time = 33;
    }
    // A request made during a running fade stays pending until that fade ends.
    if (g_frontEndVars.fadeRequest == FadeRequest_In && !Game_IsFading())
    {
        Game_FadeIn(FRONTEND_FADE_TIME, FrontEnd_Black());
        g_frontEndVars.fadeStage = FadeStage_FadingIn;
        g_frontEndVars.fadeRequest = FadeRequest_None;
    }
    if (g_frontEndVars.fadeRequest == FadeRequest_Out && !Game_IsFading())
    {
        Game_FadeOut(FRONTEND_FADE_TIME, FrontEnd_Black());
        g_frontEndVars.fadeStage = FadeStage_FadingOut;
        g_frontEndVars.fadeRequest = FadeRequest_None;
    }
}

static void FrontEnd_RenderPage(void)
{
    // A page without a sprite is skipped in drawing, but its timing and text go on.
    if (g_frontEndVars.pSprite)
    {
        qnSprite_SetDisplaySize(g_frontEndVars.pSprite, qnFixed_FromInt(320), qnFixed_FromInt(240));
        qnSprite_Draw(g_frontEndVars.pSprite, 0, 0, FRONTEND_PAGE_LAYER);
    }
    if (g_frontEndVars.page == 2 && g_frontEndVars.pFont)
    {
        qnFont_PrintScaled(g_frontEndVars.pFont, qnFixed_FromInt(100), qnFixed_FromInt(100), qnFIXED_ONE,
                           FRONTEND_TEXT_LAYER, "%s", "ENGLISH");
    }
}

// Operations

void FrontEnd_Enter(void)
{
    std::memset(&g_frontEndVars, 0, sizeof(g_frontEndVars));
    // No page has the number -1, so the first update sees a difference and loads page 0.
    g_frontEndVars.loadedPage = -1;
    g_frontEndVars.page = 0;
    qnFileManager_PushFilePath("FRONTEND\\FONT");
    g_frontEndVars.pFont = qnFont_Load("FEFONT");
    qnFileManager_PopFilePath();
    // A fade of zero length brings up black at once, ready for the first page to fade in from it.
    Game_FadeOut(0, FrontEnd_Black());
}

void FrontEnd_Exit(void)
{
}

void FrontEnd_Update(void)
{
    g_frontEndVars.time += qnEngine_GetFrameTime();
    // The rest of the update still runs after a quit request, so the page is drawn this time as
    // well.
    if (qnInput_GetButtonsPressed() & Game_GetConfigButtons("BUTTON_QUIT"))
        Game_Quit();
    if (g_frontEndVars.page != g_frontEndVars.loadedPage)
    {
        FrontEnd_LoadPage();
        g_frontEndVars.loadedPage = g_frontEndVars.page;
    }
    FrontEnd_UpdateFades();
    if (g_frontEndVars.page <= 1)
    {
        // The request is raised after the fades were handled, so the fade-out begins in the next
        // update.
        if (g_frontEndVars.fadeStage == FadeStage_Shown &&
            g_frontEndVars.time > g_frontEndVars.stageStartTime + FRONTEND_PAGE_TIME)
            g_frontEndVars.fadeRequest = FadeRequest_Out;
        // The next update loads the new page and its fade-in replaces the hidden stage before this
        // test is reached again; otherwise a page would be skipped.
        if (g_frontEndVars.fadeStage == FadeStage_Hidden)
            g_frontEndVars.page += 1;
    }
    FrontEnd_RenderPage();
}
