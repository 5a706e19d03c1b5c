// The program as it runs from its entry point, for programs that play the game exactly as it is
// started (the race benchmark builds main.cpp without the entry point and calls this).
#pragma once

int Launcher_Main(int argc, char **argv); // options, window, game, main loop, shutdown; the exit status

// The threads Mesa's software rasteriser is asked for when the player has not set LP_NUM_THREADS
// (its own default is one a core): one fewer than the processors, leaving one to the game's own
// thread, and at most LAUNCHER_RASTERISER_THREADS: past that, on a loaded machine, more threads
// are pre-empted and make the slowest frames slower (docs/performance.md).
#define LAUNCHER_RASTERISER_THREADS 3
unsigned Launcher_GetRasteriserThreads(void);
