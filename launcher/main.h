// The program as it runs from its entry point, for programs that play the game exactly as it is
// started (the race benchmark builds main.cpp without the entry point and calls this).
#pragma once

int Launcher_Main(int argc, char **argv); // options, window, game, main loop, shutdown; the exit status
