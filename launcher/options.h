// Options for automation. Without any, the program behaves as it always does.
#pragma once

#include <cstdint>

#define OPTIONS_MAX_SCREENSHOTS 32
#define OPTIONS_PATH_LENGTH 1024

struct OptionsScreenshot
{
    uint32_t frame;                    // frames counted from 1
    char path[OPTIONS_PATH_LENGTH];    // empty: saved where the screenshot key saves
};

// One line of an input script: buttons held for a number of frames.
struct OptionsInputStep
{
    uint32_t numberOfFrames;
    uint32_t buttons;
};

struct Options
{
    bool bHelp;
    bool bHeadless;
    bool bNoPacing;
    bool bStats;                       // print the run's figures at exit
    uint32_t windowScale;              // 0: the window at the picture's size
    uint32_t maxFrames;                // 0: no limit
    uint32_t numberOfScreenshots;
    OptionsScreenshot screenshots[OPTIONS_MAX_SCREENSHOTS];
    OptionsInputStep *pInputSteps;     // null: the keyboard
    uint32_t numberOfInputSteps;
    bool bRace;                        // start straight into a race
    char raceLevel[OPTIONS_PATH_LENGTH];      // a level's name or a path to a ".pak" file
    char raceCharacter[OPTIONS_PATH_LENGTH];  // empty: the first character
};

// Parses the command line. False: a message has been printed to standard error.
bool Options_Parse(int argc, char **argv, Options *pOptions);
// Parses an input script held in memory; false with a message naming the line.
bool Options_ParseInputScript(const char *pName, const char *pText, Options *pOptions);
void Options_Free(Options *pOptions);
void Options_PrintHelp(void);

// Installs the key source on the platform; the frame limit and the screenshots act in
// Options_Present, which the program calls for every frame presented.
void Options_Install(const Options *pOptions);
void Options_Present(void);
bool Options_HasFailed(void);   // a screenshot could not be written (the run ended there)
void Options_Uninstall(void);
