// Recorded runs: an input script that also says what the run needs to be
// repeated and what the game's state was along the way, so that playing it
// back can tell where a run departs from it.
//
// A recording is an input script (run-length lines of held buttons) whose
// first line is "#! plim recording 1". Its other "#!" lines, in the order a
// run meets them (an older program reads them as comments):
//   #! version 0.1.0                     the program that made it
//   #! setting KEY VALUE                 every configuration value that steers movement
//                                        (runner tuning, then camera), as 32-bit integers
//   #! launch-level LEVEL                --race of the run (a name or a .pak path)
//   #! launch-character CHARACTER        its character, when one was named
//   #! launch-trial TRIAL                --trial: the level's time trial raced
//   #! launch-start X Y Z YAW            --start, 16.16 integers
//   #! launch-cpu-runners N              the route-following runners its races were given
//   #! race FRAME CHECKSUM LEVEL         a race began: the level and its pak file's checksum
//   #! runner FRAME SLOT KIND CHARACTER  each filled slot of that race
//   #! check FRAME runner SLOT KIND STATE X Y Z YAW LOWERANIM LOWERTIME LOWERBLEND
//                       UPPERANIM UPPERTIME UPPERBLEND
//   #! check FRAME actors COUNT CHECKSUM the live actors
//   #! check FRAME random CHECKSUM       the random generator
//   #! leave FRAME                       the race was left
//   #! end FRAMES                        the run ended; nothing but comments may follow
// FRAME is the frame (from 1) whose update the line describes, and stands
// after exactly that many frames of button lines. A check is taken every 30
// frames of a race (its first frame is frame 1 of the race): a line per live
// runner in slot order, then the actors, then the random generator. Names are
// the rest of their line. Numbers are decimal; checksums hexadecimal.
#pragma once

#include "launcher/inputscript.h"

#include <cstdint>
#include <cstdio>

#define RECORDING_FORMAT_VERSION 1
#define RECORDING_CHECK_INTERVAL 30
#define RECORDING_MAX_RUNNERS 4
#define RECORDING_NAME_LENGTH 32
#define RECORDING_KEY_LENGTH 48
#define RECORDING_VERSION_LENGTH 32
#define RECORDING_PATH_LENGTH 1024
// The most frames a recording holds: a day of play (30 frames a second), written and read alike.
#define RECORDING_MAX_FRAMES (30 * 60 * 60 * 24)
// Where a run may start (--start, and a recording's launch-start): metres or degrees on each
// axis, well inside what 16.16 holds.
#define RECORDING_MAX_START 16000

enum RecordingRunnerValue
{
    RecordingRunnerValue_X,
    RecordingRunnerValue_Y,
    RecordingRunnerValue_Z,
    RecordingRunnerValue_Yaw,
    RecordingRunnerValue_LowerAnim,
    RecordingRunnerValue_LowerTime,
    RecordingRunnerValue_LowerBlend,
    RecordingRunnerValue_UpperAnim,
    RecordingRunnerValue_UpperTime,
    RecordingRunnerValue_UpperBlend,
    RecordingRunnerValue_Max
};

struct RecordingRunner
{
    uint32_t slot;
    char kind[RECORDING_NAME_LENGTH];         // local, cpu or ghost
    char state[RECORDING_NAME_LENGTH];        // movement state, "-" when its controller has none
    int32_t values[RecordingRunnerValue_Max];
};

// What a check compares: the runners' own values, and sums of the rest.
struct RecordingSnapshot
{
    uint32_t numberOfRunners;
    RecordingRunner runners[RECORDING_MAX_RUNNERS];
    uint32_t numberOfActors;
    uint32_t actorChecksum;
    uint32_t randomChecksum;
};

struct RecordingCheck
{
    uint32_t frame;
    uint32_t parts;                           // which of runners, actors, random have been read
    RecordingSnapshot snapshot;
};

struct RecordingRace
{
    uint32_t frame;                           // its first frame
    uint32_t leaveFrame;                      // the first frame after it; 0: it lasted to the end
    uint32_t pakChecksum;
    char level[RECORDING_NAME_LENGTH];
    int32_t localSlot;                        // the first local runner's slot, -1 for none
    char localCharacter[RECORDING_NAME_LENGTH];
};

struct RecordingSetting
{
    char key[RECORDING_KEY_LENGTH];
    int32_t value;
};

// How a run was started from the command line: what a recording needs to start it again.
struct RecordingLaunch
{
    char level[RECORDING_PATH_LENGTH];        // --race; empty: the run started in the menus
    char character[RECORDING_PATH_LENGTH];    // empty: the first character
    char trial[RECORDING_PATH_LENGTH];        // --trial; empty: none
    bool bStart;                              // --start
    int32_t start[4];                         // x, y, z, yaw, 16.16
    bool bCpuRunners;                         // read: the races' route-following runners (a recording
    uint32_t cpuRunners;                      // writes the number its races were given)
};

struct Recording
{
    char version[RECORDING_VERSION_LENGTH];
    RecordingSetting *pSettings;
    uint32_t numberOfSettings;
    uint32_t settingsCapacity;
    RecordingLaunch launch;
    RecordingRace *pRaces;
    uint32_t numberOfRaces;
    uint32_t racesCapacity;
    RecordingCheck *pChecks;
    uint32_t numberOfChecks;
    uint32_t checksCapacity;
    bool bEnded;
    uint32_t numberOfFrames;                  // of the end line
};

// Reading. A script whose first line is the recording's is one; the script reader hands each
// "#!" line over with the number of frames its button lines held so far.
bool Recording_IsRecording(const char *pFirstLine);         // the magic line
Recording *Recording_Create(void);                          // an empty recording; null without memory
void Recording_Destroy(Recording *pRecording);
bool Recording_ParseLine(Recording *pRecording, const char *pLine, uint32_t numberOfFrames, char *pError,
                         size_t errorSize);                 // false: pError says what is wrong
bool Recording_Finish(Recording *pRecording, uint32_t numberOfFrames, char *pError, size_t errorSize); // after the last line

// The run against what it was recorded with, once the game has started: notes on standard
// error for another version, tuning or pak; false (with a message) for a level or character
// the game does not know.
bool Recording_CheckAgainstGame(const Recording *pRecording, const char *pName);

// The game's state now, and what differs between two of them (one line each on pOut).
void Recording_TakeSnapshot(RecordingSnapshot *pSnapshot);
uint32_t Recording_Compare(const RecordingSnapshot *pRecorded, const RecordingSnapshot *pHere, FILE *pOut);

// Playback: after every frame presented; false once the run has departed (reported on standard error).
void Recording_StartPlayback(const Recording *pRecording, const char *pName);
bool Recording_CheckFrame(uint32_t frame);
void Recording_StopPlayback(void);

// Writing: the header when started, every frame's buttons and checks after it is presented, the
// end when stopped. The recording is written beside its file and takes the file's place only
// when it is stopped with bKeep (a run that ended as asked): a run that fails, departs or never
// starts leaves an older file as it was. After RECORDING_MAX_FRAMES frames the recording ends
// (with its end line, a message, and the run going on unrecorded): what the reader takes, the
// recorder writes. False (with a message) when the file cannot be written.
bool Recording_StartWriting(const char *pPath, const RecordingLaunch *pLaunch);
bool Recording_WriteFrame(uint32_t frame);
bool Recording_StopWriting(bool bKeep);
bool Recording_IsWriting(void);
uint32_t Recording_GetMaxFrames(void);            // the frames a recording holds at most, written or read
void Recording_SetMaxFrames(uint32_t maxFrames);  // for tests: another bound (0: the shipped one)

// The held and newly pressed buttons of every frame the first race of a recording updated its
// runners (paused frames left out, as the race leaves them out), an hour at most. Null without a
// race or memory.
struct GhostButtons;
GhostButtons *Recording_GetRaceButtons(const Recording *pRecording, const InputScriptStep *pSteps,
                                       uint32_t numberOfSteps, uint32_t pauseButtons, uint32_t *pNumberOfFrames);
