// Options for automation. Without any, the program behaves as it always does.
#pragma once

#include "launcher/inputscript.h"

#include <cstddef>
#include <cstdint>

#define OPTIONS_MAX_SCREENSHOTS 32
#define OPTIONS_PATH_LENGTH 1024

struct OptionsScreenshot
{
    uint32_t frame;                    // frames counted from 1
    char path[OPTIONS_PATH_LENGTH];    // empty: saved where the screenshot key saves
};

struct Recording;

struct Options
{
    bool bHelp;
    bool bVersion;
    bool bFullscreen;                  // --fullscreen: this run and the next ones start fullscreen
    bool bWindowed;                    // --windowed: in a window
    bool bHeadless;
    bool bNoPacing;
    bool bStats;                       // print the run's figures at exit
    uint32_t windowScale;              // 0: the window at the picture's size
    uint32_t maxFrames;                // 0: no limit
    uint32_t numberOfScreenshots;
    OptionsScreenshot screenshots[OPTIONS_MAX_SCREENSHOTS];
    InputScriptStep *pInputSteps;     // null: the keyboard
    uint32_t numberOfInputSteps;
    bool bRace;                        // start straight into a race
    char raceLevel[OPTIONS_PATH_LENGTH];      // a level's name or a path to a ".pak" file
    char raceCharacter[OPTIONS_PATH_LENGTH];  // empty: the first character
    char raceTrial[OPTIONS_PATH_LENGTH];      // --trial: the level's trial raced; empty: none
    bool bCpuRunners;                  // numberOfCpuRunners stands for "CPU_RUNNERS"
    uint32_t numberOfCpuRunners;       // route-following runners in slots 1 on, 0 to 3
    bool bStart;                       // the race's runner starts at start, not at the level's origin
    int32_t start[4];                  // x, y, z and yaw (degrees), 16.16
    char tracePath[OPTIONS_PATH_LENGTH];      // empty: no trace
    char soundLogPath[OPTIONS_PATH_LENGTH];   // empty: no list of the sounds started
    char soundWavPath[OPTIONS_PATH_LENGTH];   // empty: the sound goes to the audio device
    char inputPath[OPTIONS_PATH_LENGTH];      // the --input script's name, for messages
    Recording *pRecording;             // the --input script is a recording: checked as it plays
    char recordPath[OPTIONS_PATH_LENGTH];     // empty: the run is not recorded
    char ghostPath[OPTIONS_PATH_LENGTH];      // empty: no ghost
    Recording *pGhost;                 // the ghost's recorded run
    InputScriptStep *pGhostSteps;     // and its buttons
    uint32_t numberOfGhostSteps;
};

// Parses the command line. False: a message has been printed to standard error.
bool Options_Parse(int argc, char **argv, Options *pOptions);
// Parses an input script held in memory (a recording too); false with a message naming the line.
// A script is text: a zero byte in it is refused at its line.
bool Options_ParseInputScript(const char *pName, const char *pText, Options *pOptions);
bool Options_ParseInputScript(const char *pName, const char *pText, size_t length, Options *pOptions);
// The same for any script: its steps, and the recording it is (null for a plain script).
bool Options_ParseScript(const char *pName, const char *pText, size_t length, InputScriptStep **ppSteps,
                         uint32_t *pNumberOfSteps, Recording **ppRecording);
void Options_Free(Options *pOptions);
void Options_PrintHelp(void);

// Installs the key source on the platform; the frame limit and the screenshots act in
// Options_Present, which the program calls for every frame presented.
// The trace file is opened by Options_Install (false, with a message, when it cannot be) and
// written in Options_Present, one line a frame.
bool Options_Install(const Options *pOptions);
void Options_Present(void);
bool Options_HasFailed(void);   // a screenshot, the trace or the recording could not be written (the run ended there)
bool Options_HasDeparted(void); // the run departed from the recording it played (the run ended there)
bool Options_Uninstall(void);   // false when the trace could not be closed whole
