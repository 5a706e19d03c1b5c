// What a run cost, as printed at its end by --stats: for each game state the run played, its
// frames' update, render and period (mean, 99th percentile, worst), what the graphics device
// drew, how long the change into it took and when its first picture was done after the program
// started, and the fragments shaded and passing the depth test per pixel where the driver counts
// them; the memory pool's high-water mark and the fullest pools'; the processor time used.
#pragma once

#include <cstdio>

#define STATS_TARGET_POOL_SHARE 50     // % of the memory pool a race may come to hold at most
#define STATS_TARGET_POOL_RECORDS 80   // % of its records no pool may come to hold

void Stats_Start(void);           // the program's start: at the top of main
void Stats_StartMeasuring(void);  // once the game has started: every render is timed until its picture is done,
                                  // and its fragments are counted where the driver can
void Stats_Print(FILE *pFile);    // the figures of the run so far (also after the game's shutdown)
