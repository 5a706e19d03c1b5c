// The front end: full-screen title and logo pages that fade in, stay and fade
// out, ending on the menu background with the language name.
#pragma once

#include <cstdint>

#define FRONTEND_NUMBER_OF_PAGES 8

enum FadeRequest
{
    FadeRequest_In = 1,
    FadeRequest_Out = 2,
    FadeRequest_None = 3,
};

enum FadeStage
{
    FadeStage_None,
    FadeStage_FadingIn,
    FadeStage_FadingOut,
    FadeStage_Shown,
    FadeStage_Hidden,
};

struct qnFont;
struct qnSprite;

struct FrontEndVars
{
    int32_t page;
    int32_t loadedPage;
    int32_t fadeRequest;
    int32_t fadeStage;
    qnFont *pFont;
    uint32_t time;
    uint32_t stageStartTime;
    qnSprite *pSprite;
};

extern FrontEndVars g_frontEndVars;

void FrontEnd_Enter(void);    // loads the front-end font; the screen goes black at once
void FrontEnd_Exit(void);     // nothing to release: page sprites stay until the sprite manager stops
void FrontEnd_Update(void);   // advances the page sequence and queues the page
