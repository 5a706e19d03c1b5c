// The player's records of time trials: one pair of files per level, trial and character in the
// folder "records" among the player's files (the data folder's, or the player's own folder of an
// installed game), written whole or not at all (beside the old one, then renamed over it):
//
//   records\trial-<LEVEL>-<TRIAL>-<CHARACTER>.txt   the record: rows of key and value, CR LF
//       Trial,<trial>  Level,<level>  Character,<character>   what it is of (for people)
//       Runs,<n>                  finished runs
//       Best,<ms>                 the best time
//       BestRunScore,<points>     the score of that run
//       BestScore,<points>        the best score of any run
//       Split,<ms>                the best run's time at each gate after the start, in order;
//                                 the last is the best time
//   records\trial-<LEVEL>-<TRIAL>-<CHARACTER>.run   the best run: an input script of the frame
//       before the race and every frame of the race from its first (the count) to the finish,
//       run-length lines "<frames> <buttons>" in the input's words; `plim --trial
//       LEVEL:TRIAL:CHARACTER --input FILE` plays it again, the frame before the race in its menu.
//
// Names in file names are the tables' (capitals), anything but letters, digits, '-' and '_'
// written as '_'. Keys read in any letter case; unknown keys are passed over. A record whose numbers
// are not whole, out of range or out of order, or whose splits do not fit the trial's gates, is
// damaged: it is named on standard output with what is wrong, renamed aside as "<name>.damaged"
// (so nothing is lost and the next record starts afresh) and read as none. A run likewise.
#pragma once

#include "game/gameformat.h"
#include "qnengine/qntypes.h"

// The longest best run with room to spare: an hour of the clock (TRIAL_MAX_TIME, 33 ms a frame),
// its count and the frame before it.
#define TRIALRECORDS_MAX_RUN_FRAMES (TRIAL_MAX_TIME / 33 + 30 * 10)
#define TRIALRECORDS_MAX_RUN_LINES 16384             // changes of the held buttons in a run

struct GhostButtons;

struct TrialRecordKey
{
    char level[qnNAME_LENGTH];
    char trial[TRIAL_NAME_LENGTH];
    char character[qnNAME_LENGTH];
};

struct TrialRecord
{
    uint32_t runs;                       // finished runs
    uint32_t bestTime;                   // ms; 0: no best yet
    uint32_t bestRunScore;               // the score of the best run
    uint32_t bestScore;                  // of any finished run
    uint32_t numberOfSplits;             // of the best run: one per gate after the start
    uint32_t splits[TRIAL_MAX_GATES];    // ms at each of those gates
};

// One line of a run: buttons held for a number of frames.
struct TrialButtonRun
{
    uint32_t numberOfFrames;
    uint32_t held;
};

void TrialRecords_MakeKey(const char *pLevel, const char *pTrial, const char *pCharacter, TrialRecordKey *pKey);
// The record of a trial of numberOfSplits gates after its start; false (the record zeroed) when
// there is none, or it is damaged (named, kept aside).
bool TrialRecords_Read(const TrialRecordKey *pKey, uint32_t numberOfSplits, TrialRecord *pRecord);
bool TrialRecords_Write(const TrialRecordKey *pKey, const TrialRecord *pRecord);  // false when it could not be written
// The best run, with a comment that says what it is.
bool TrialRecords_WriteRun(const TrialRecordKey *pKey, const TrialButtonRun *pRuns, uint32_t numberOfRuns, uint32_t time);
// The best run's held and newly pressed buttons, frame by frame (qnMALLOC'd; the caller frees it);
// null when there is none, it is damaged (named, kept aside) or memory runs out.
GhostButtons *TrialRecords_ReadRun(const TrialRecordKey *pKey, uint32_t *pNumberOfFrames);
// The same from text in memory; null with pError saying what is wrong, or empty when memory ran out.
GhostButtons *TrialRecords_ParseRun(const char *pText, uint32_t length, uint32_t *pNumberOfFrames, char *pError,
                                    uint32_t errorSize);
bool TrialRecords_ParseRecord(const struct qnCSVDatabase *pTable, uint32_t numberOfSplits, TrialRecord *pRecord,
                              char *pError, uint32_t errorSize); // the same for a record's table
