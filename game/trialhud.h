// What a time trial shows: the next gate glowing in the world with a beam of light above it, an
// arrow at the edge of the picture toward it when it is out of view, the clock, the 3-2-1 count,
// each split against the best (green ahead, red behind), the trick and combo of the moment, and at
// the finish the results. Drawn after the level: the gate in the world's view, then the arrow and
// the results' panel on the 320 by 240 screen; the texts are queued as sprites, drawn over them.
//
// Texts use the picture's own font, "fonts\hud" (bold), for what is read at a glance, and the
// game's font for the rest; without "hud" the game's font stands in.
#pragma once

#include <cstdint>

struct TrialRun;

void TrialHud_Load(void);                     // the picture's font, once for the run
void TrialHud_Unload(void);
void TrialHud_Render(const TrialRun *pRun);
void TrialHud_FormatTime(char *pText, unsigned size, unsigned milliseconds); // "1:02.37"
const char *TrialHud_GetMedalName(int32_t medal); // "GOLD", "SILVER", "BRONZE"; empty for none
