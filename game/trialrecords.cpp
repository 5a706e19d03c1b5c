/*
 * Keeps a player's best results in time trials as text files in the records folder: a table of
 * times and scores, and the best run's buttons frame by frame. A key made from level, trial and
 * character comes first, since both file names are built from it. Writers build the whole text in
 * memory and replace the file only if all of it fitted. Readers check what they load, and a file
 * that breaks the rules is renamed out of the way and treated as no record. File work happens
 * between pushing the folder and popping it again, so the functions that do it leave by one exit
 * after the push.
 */
#include "game/trialrecords.h"

#include "game/ghostplayercontroller.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qninput.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Constants

#define TRIALRECORDS_FOLDER "records"
// Filled by TrialRecords_FileName with level, trial and character, in that order; the record and
// the run of one key differ only in extension.
#define TRIALRECORDS_RECORD_FORMAT "trial-%s-%s-%s.txt"
#define TRIALRECORDS_RUN_FORMAT "trial-%s-%s-%s.run"
#define TRIALRECORDS_DAMAGED_EXTENSION ".damaged"
// A run is read into memory in one piece, so a larger file is refused before its buffer is
// allocated.
#define TRIALRECORDS_MAX_RUN_BYTES (1024 * 1024)
// Includes the terminator: ParseRun takes lines of up to 127 characters.
#define TRIALRECORDS_LINE_LENGTH 128

// Records

// Text being made in a buffer of the pool.
struct TrialRecordsText
{
    char *pText;
    // The length leaves out the terminator and is where the next piece goes; the size is the whole
    // buffer.
    uint32_t length, size;
    // Once set it stays set, and the text must not be written to a file.
    bool bFull;
};

// Internal functions

static void TrialRecords_Append(TrialRecordsText *pText, const char *pFormat, ...) __attribute__((format(printf, 2, 3)));
static void TrialRecords_Append(TrialRecordsText *pText, const char *pFormat, ...)
{
    // After one piece failed to fit, a shorter one might still go in and leave a text with a hole
    // in the middle, so nothing more is added.
    if (pText->bFull)
        return;
    va_list arguments;
    va_start(arguments, pFormat);
    const int written = std::vsnprintf(pText->pText + pText->length, pText->size - pText->length, pFormat, arguments);
    va_end(arguments);
    // vsnprintf returns the length the piece needed, without its terminator. With 10 bytes left, 9
    // characters fit; a result of 10 means the last one was cut, hence >= and not >.
    if (written < 0 || (uint32_t)written >= pText->size - pText->length)
        pText->bFull = true;
    else
        pText->length += (uint32_t)written;
}

// A name as it stands in a file name.
static void TrialRecords_CopyWord(char *pOut, size_t size, const char *pName)
{
    // Letters become capitals, and anything but letters, digits, '-' and '_' becomes '_', so no
    // dot or path separator gets into a file name. "Dock 1" gives "DOCK_1", and so does "dock_1":
    // names that differ only in this way share their files. A name too long for the buffer is cut.
    size_t i = 0;
    for (; pName[i] && i + 1 < size; ++i)
    {
        char c = pName[i];
        if (c >= 'a' && c <= 'z')
            c = (char)(c - 'a' + 'A');
        const bool bWord = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        pOut[i] = bWord ? c : '_';
    }
    pOut[i] = 0;
}

// The name is taken as a reference to the array so that sizeof gives its full size and not that of
// a pointer.
static void TrialRecords_FileName(const TrialRecordKey *pKey, const char *pFormat, char (&name)[qnFILEMANAGER_PATH_LENGTH])
{
    std::snprintf(name, sizeof(name), pFormat, pKey->level, pKey->trial, pKey->character);
}

// A damaged file is named, with what is wrong, and moved out of the way, so that the next
// record neither reads it nor writes over it.
static void TrialRecords_PutAside(const char *pName, const char *pWhat)
{
    // The caller must still have the records folder pushed, as both names are relative to it. The
    // file keeps its full name in front of the new extension, so a record and a run of one key do
    // not collide.
    char aside[qnFILEMANAGER_PATH_LENGTH];
    std::snprintf(aside, sizeof(aside), "%s" TRIALRECORDS_DAMAGED_EXTENSION, pName);
    const bool bKept = qnFileManager_Rename(pName, aside);
    std::printf("\nRecords '%s\\%s' are damaged: %s; they are left out%s%s%s.\n", TRIALRECORDS_FOLDER, pName, pWhat,
                bKept ? " and kept as '" : " (and could not be moved aside)", bKept ? aside : "", bKept ? "'" : "");
}

// A whole number from 0 to maximum, digits only.
static bool TrialRecords_ParseNumber(const char *pText, uint32_t maximum, uint32_t *pValue)
{
    // No digits at all is not a zero. On any failure the caller's value is left untouched.
    if (!*pText)
        return false;
    uint64_t value = 0;
    for (const char *p = pText; *p; ++p)
    {
        if (*p < '0' || *p > '9')
            return false;
        // The limit is checked after each digit, so the value before a step is at most a 32-bit
        // maximum and ten times that plus 9 fits easily in 64 bits. With a maximum of 500, "5000"
        // reaches 500, then 5000, and fails.
        value = value * 10 + (uint32_t)(*p - '0');
        if (value > maximum)
            return false;
    }
    *pValue = (uint32_t)value;
    return true;
}

// A text of the file as a message shows it: printable ASCII, anything else as \xNN.
static void TrialRecords_Show(char *pOut, size_t size, const char *pText)
{
    size_t length = 0;
    // Leaves room for the longest step, four characters of \xNN, and the terminator; a longer text
    // is cut between characters, never inside an escape.
    for (; *pText && length + 5 < size; ++pText)
    {
        const unsigned char c = (unsigned char)*pText;
        if (c >= 32 && c < 127)
            pOut[length++] = (char)c;
        else
            length += (size_t)std::snprintf(pOut + length, size - length, "\\x%02X", c);
    }
    pOut[length] = 0;
}

static bool TrialRecords_Fail(char *pError, uint32_t errorSize, const char *pFormat, ...)
    __attribute__((format(printf, 3, 4)));
// The result is always false, so a check can set its message and fail in one return statement.
static bool TrialRecords_Fail(char *pError, uint32_t errorSize, const char *pFormat, ...)
{
    va_list arguments;
    va_start(arguments, pFormat);
    std::vsnprintf(pError, errorSize, pFormat, arguments);
    va_end(arguments);
    return false;
}

// Operations

void TrialRecords_MakeKey(const char *pLevel, const char *pTrial, const char *pCharacter, TrialRecordKey *pKey)
{
    qnASSERT(pLevel && pTrial && pCharacter && pKey);
    TrialRecords_CopyWord(pKey->level, sizeof(pKey->level), pLevel);
    TrialRecords_CopyWord(pKey->trial, sizeof(pKey->trial), pTrial);
    TrialRecords_CopyWord(pKey->character, sizeof(pKey->character), pCharacter);
}

// Checks a loaded table against the rules the rest of the game relies on. On failure the record
// may be half filled, so the caller has to clear it, as TrialRecords_Read does.
bool TrialRecords_ParseRecord(const qnCSVDatabase *pTable, uint32_t numberOfSplits, TrialRecord *pRecord, char *pError,
                              uint32_t errorSize)
{
    qnASSERT(pTable && pRecord && pError);
    std::memset(pRecord, 0, sizeof(*pRecord));
    struct Key
    {
        const char *pKey;
        uint32_t *pField;
        uint32_t maximum;
    } keys[] = {
        {"RUNS", &pRecord->runs, UINT32_MAX},
        {"BEST", &pRecord->bestTime, TRIAL_MAX_TIME},
        {"BESTRUNSCORE", &pRecord->bestRunScore, UINT32_MAX},
        {"BESTSCORE", &pRecord->bestScore, UINT32_MAX},
    };
    const uint32_t numberOfRows = qnCSVDatabase_GetNumberOfRows(pTable);
    for (uint32_t row = 0; row < numberOfRows; ++row)
    {
        const qnCSVCell *pKeyCell = qnCSVDatabase_GetCell(pTable, row, 0);
        const qnCSVCell *pValueCell = qnCSVDatabase_GetCell(pTable, row, 1);
        const char *pKey = pKeyCell ? qnCSVDatabase_GetCellString(pKeyCell) : "";
        const char *pValue = pValueCell ? qnCSVDatabase_GetCellString(pValueCell) : "";
        bool bNumber = false;
        uint32_t *pField = nullptr, maximum = 0;
        // A key that appears twice keeps its later value; only SPLIT rows add up.
        for (const Key &key : keys)
        {
            if (std::strcmp(pKey, key.pKey) == 0)
                pField = key.pField, maximum = key.maximum;
        }
        if (std::strcmp(pKey, "SPLIT") == 0)
        {
            // Checked before the row takes its place, as the count is also the index into the
            // array.
            if (pRecord->numberOfSplits >= TRIAL_MAX_GATES)
                return TrialRecords_Fail(pError, errorSize, "more splits than a trial has gates");
            // Splits carry no gate number: their order in the file is their order along the trial.
            pField = &pRecord->splits[pRecord->numberOfSplits++];
            maximum = TRIAL_MAX_TIME;
        }
        // Rows such as Trial, Level and Character are there for whoever opens the file; the key
        // already says what they hold.
        if (!pField)
            continue;
        bNumber = TrialRecords_ParseNumber(pValue, maximum, pField);
        if (!bNumber)
        {
            char shown[4 * qnCSV_CELL_SIZE + 8];
            TrialRecords_Show(shown, sizeof(shown), pValue);
            return TrialRecords_Fail(pError, errorSize, "'%s' holds '%s', not a whole number up to %u", pKey, shown,
                                     maximum);
        }
    }
    // A best time of 0 means none yet. Such a record is still good and keeps its runs and best
    // score.
    if (!pRecord->bestTime)
    {
        if (pRecord->numberOfSplits)
            return TrialRecords_Fail(pError, errorSize, "it holds splits but no best time");
        // Without a best there is no best run to have a score.
        pRecord->bestRunScore = 0;
        return true;
    }
    // Catches a trial whose gates were added or removed since the record was made: its splits
    // could no longer be matched to gates.
    if (pRecord->numberOfSplits != numberOfSplits)
        return TrialRecords_Fail(pError, errorSize, "it holds %u splits and the trial has %u gates after its start",
                                 pRecord->numberOfSplits, numberOfSplits);
    if (!pRecord->numberOfSplits)
        return TrialRecords_Fail(pError, errorSize, "it holds a best time but no splits");
    for (uint32_t i = 0; i < pRecord->numberOfSplits; ++i)
    {
        // Splits are clock times since the start, not times between gates, so each must be above
        // the last: 12000, 25500, 25500 fails at the third.
        if (pRecord->splits[i] == 0 || (i > 0 && pRecord->splits[i] <= pRecord->splits[i - 1]))
            return TrialRecords_Fail(pError, errorSize, "its splits do not rise gate by gate");
    }
    // The last gate is the finish, so splits of 12000, 25500 and 41250 go only with a best time of
    // 41250.
    if (pRecord->splits[pRecord->numberOfSplits - 1] != pRecord->bestTime)
        return TrialRecords_Fail(pError, errorSize, "its last split is not its best time");
    if (pRecord->runs == 0)
        return TrialRecords_Fail(pError, errorSize, "it holds a best time but no run");
    return true;
}

// False means there is no usable record, whether the file is missing or damaged; the record is
// then all zeros, ready to be added to.
bool TrialRecords_Read(const TrialRecordKey *pKey, uint32_t numberOfSplits, TrialRecord *pRecord)
{
    qnASSERT(pKey && pRecord);
    std::memset(pRecord, 0, sizeof(*pRecord));
    char name[qnFILEMANAGER_PATH_LENGTH];
    TrialRecords_FileName(pKey, TRIALRECORDS_RECORD_FORMAT, name);
    qnFileManager_PushFilePath(TRIALRECORDS_FOLDER);
    bool bRead = false;
    if (qnFileManager_Exists(name))
    {
        // Stands as the reason if the table does not load, since the parser that would write a
        // better one is then not called.
        char error[160] = "it is not a table of keys and values";
        qnCSVDatabase *pTable = qnCSVDatabase_Load(name);
        bRead = pTable && TrialRecords_ParseRecord(pTable, numberOfSplits, pRecord, error, sizeof(error));
        if (pTable)
            qnCSVDatabase_Destroy(pTable);
        if (!bRead)
        {
            TrialRecords_PutAside(name, error);
            std::memset(pRecord, 0, sizeof(*pRecord));
        }
    }
    qnFileManager_PopFilePath();
    return bRead;
}

bool TrialRecords_Write(const TrialRecordKey *pKey, const TrialRecord *pRecord)
{
    qnASSERT(pKey && pRecord);
    char buffer[4096];
    TrialRecordsText text = {buffer, 0, sizeof(buffer), false};
    TrialRecords_Append(&text, "Trial,%s\r\nLevel,%s\r\nCharacter,%s\r\n", pKey->trial, pKey->level, pKey->character);
    TrialRecords_Append(&text, "Runs,%u\r\n", pRecord->runs);
    // Splits go in only together with a best time, because ParseRecord refuses them without one.
    if (pRecord->bestTime)
    {
        TrialRecords_Append(&text, "Best,%u\r\nBestRunScore,%u\r\n", pRecord->bestTime, pRecord->bestRunScore);
        for (uint32_t i = 0; i < pRecord->numberOfSplits && i < TRIAL_MAX_GATES; ++i)
            TrialRecords_Append(&text, "Split,%u\r\n", pRecord->splits[i]);
    }
    TrialRecords_Append(&text, "BestScore,%u\r\n", pRecord->bestScore);
    char name[qnFILEMANAGER_PATH_LENGTH];
    TrialRecords_FileName(pKey, TRIALRECORDS_RECORD_FORMAT, name);
    qnFileManager_PushFilePath(TRIALRECORDS_FOLDER);
    // If the text did not fit, the replace is not called and the file from before stays as it was.
    const bool bWritten = !text.bFull && qnFileManager_ReplaceFile(name, text.pText, text.length);
    qnFileManager_PopFilePath();
    return bWritten;
}

bool TrialRecords_WriteRun(const TrialRecordKey *pKey, const TrialButtonRun *pRuns, uint32_t numberOfRuns, uint32_t time)
{
    qnASSERT(pKey && (pRuns || numberOfRuns == 0));
    // 512 bytes are for the two comment lines and the opening frame, then 128 for each run: 5 runs
    // give 1152. The number of runs is checked on the next line, before this size is used.
    const uint32_t size = 512 + numberOfRuns * (uint32_t)TRIALRECORDS_LINE_LENGTH;
    char *pBuffer = numberOfRuns <= TRIALRECORDS_MAX_RUN_LINES ? (char *)qnMALLOC(size) : nullptr;
    if (!pBuffer)
        return false;
    TrialRecordsText text = {pBuffer, 0, size, false};
    // Lines starting with '#' are skipped by ParseRun. The time is split into seconds and
    // milliseconds: 41250 shows as 41.250.
    TrialRecords_Append(&text, "# Plim: the best run of trial %s of %s by %s, %u.%03u s\r\n", pKey->trial, pKey->level,
                        pKey->character, time / 1000, time % 1000);
    TrialRecords_Append(&text, "# plim --trial %s:%s:%s --input THIS_FILE plays it again\r\n", pKey->level, pKey->trial,
                        pKey->character);
    // The frame before the race, in which a run started with --trial shows its menu.
    TrialRecords_Append(&text, "1 -\r\n");
    for (uint32_t i = 0; i < numberOfRuns; ++i)
    {
        char buttons[TRIALRECORDS_LINE_LENGTH];
        qnInput_FormatButtonNames(pRuns[i].held, buttons, sizeof(buttons));
        // One line covers a stretch of frames with the same buttons held; what was newly pressed
        // is not stored, as ParseRun works it out.
        TrialRecords_Append(&text, "%u %s\r\n", pRuns[i].numberOfFrames, buttons);
    }
    char name[qnFILEMANAGER_PATH_LENGTH];
    TrialRecords_FileName(pKey, TRIALRECORDS_RUN_FORMAT, name);
    qnFileManager_PushFilePath(TRIALRECORDS_FOLDER);
    const bool bWritten = !text.bFull && qnFileManager_ReplaceFile(name, text.pText, text.length);
    qnFileManager_PopFilePath();
    qnFREE(pBuffer);
    return bWritten;
}

// Gives an array with one entry a race frame, which the caller must free. Null with a message
// means the text is bad; null with an empty message means memory ran out.
GhostButtons *TrialRecords_ParseRun(const char *pText, uint32_t length, uint32_t *pNumberOfFrames, char *pError,
                                    uint32_t errorSize)
{
    qnASSERT((pText || length == 0) && pNumberOfFrames && pError);
    *pNumberOfFrames = 0;
    // First the lines are read and counted, then the frames laid out.
    TrialButtonRun *pRuns = (TrialButtonRun *)qnMALLOC(TRIALRECORDS_MAX_RUN_LINES * sizeof(TrialButtonRun));
    // Memory running out is no fault of the text: the error stays empty.
    pError[0] = 0;
    if (!pRuns)
        return nullptr;
    uint32_t numberOfRuns = 0, numberOfFrames = 0, lineNumber = 0;
    bool bGood = true;
    for (uint32_t at = 0; bGood && at < length;)
    {
        // Lines may end in LF or CRLF, and the last one needs no line end.
        uint32_t end = at;
        while (end < length && pText[end] != '\n')
            ++end;
        ++lineNumber;
        char line[TRIALRECORDS_LINE_LENGTH];
        uint32_t lineLength = end - at;
        if (lineLength && pText[at + lineLength - 1] == '\r')
            --lineLength;
        if (lineLength >= sizeof(line))
        {
            bGood = TrialRecords_Fail(pError, errorSize, "line %u is too long", lineNumber);
            break;
        }
        std::memcpy(line, pText + at, lineLength);
        line[lineLength] = 0;
        // Moved on before the checks below, since a skipped line goes straight back to the top of
        // the loop and would otherwise be read forever.
        at = end + 1;
        // A NUL would end the string early, and whatever followed it on the line would go
        // unnoticed.
        if (std::memchr(line, 0, lineLength))
        {
            bGood = TrialRecords_Fail(pError, errorSize, "line %u holds a NUL", lineNumber);
            break;
        }
        if (!line[0] || line[0] == '#')
            continue;
        char *pSpace = std::strchr(line, ' ');
        uint32_t frames = 0, held = 0;
        if (pSpace)
            *pSpace = 0;
        // The line is cut at its first space: the count before it must be digits only and not 0,
        // the rest must be button names.
        if (!pSpace || !TrialRecords_ParseNumber(line, TRIALRECORDS_MAX_RUN_FRAMES, &frames) || frames == 0 ||
            !qnInput_ParseButtonNames(pSpace + 1, &held))
        {
            bGood = TrialRecords_Fail(pError, errorSize, "line %u is not '<frames> <buttons>'", lineNumber);
            break;
        }
        // The total never passes the maximum, so the subtraction cannot wrap, whereas adding first
        // and comparing afterwards could.
        if (numberOfRuns >= TRIALRECORDS_MAX_RUN_LINES || frames > TRIALRECORDS_MAX_RUN_FRAMES - numberOfFrames)
        {
            bGood = TrialRecords_Fail(pError, errorSize, "the run is longer than an hour or %u lines",
                                      (uint32_t)TRIALRECORDS_MAX_RUN_LINES);
            break;
        }
        pRuns[numberOfRuns++] = {frames, held};
        numberOfFrames += frames;
    }
    // Its first frame is the one before the race.
    if (bGood && numberOfFrames < 2)
        bGood = TrialRecords_Fail(pError, errorSize, "it holds no frames of a race");
    // The opening frame is counted in the text but gets no entry in the array.
    numberOfFrames = bGood ? numberOfFrames - 1 : 0;
    GhostButtons *pButtons = bGood ? (GhostButtons *)qnMALLOC(numberOfFrames * sizeof(GhostButtons)) : nullptr;
    if (pButtons)
    {
        // Newly pressed as the input counts them: held now and not in the frame before.
        uint32_t frame = 0, previous = 0;
        // The opening frame is dropped but still sets what was held before. If it holds nothing,
        // then 2 frames of 0x1 and 1 frame of 0x3 give held and pressed pairs of (1, 1), (1, 0)
        // and (3, 2).
        bool bBefore = true;
        for (uint32_t i = 0; i < numberOfRuns; ++i)
        {
            for (uint32_t k = 0; k < pRuns[i].numberOfFrames; ++k)
            {
                if (!bBefore)
                    pButtons[frame++] = {pRuns[i].held, pRuns[i].held & ~previous};
                bBefore = false;
                previous = pRuns[i].held;
            }
        }
        *pNumberOfFrames = numberOfFrames;
    }
    qnFREE(pRuns);
    return pButtons;
}

// Null when there is no run to race; otherwise the caller owns the array.
GhostButtons *TrialRecords_ReadRun(const TrialRecordKey *pKey, uint32_t *pNumberOfFrames)
{
    qnASSERT(pKey && pNumberOfFrames);
    *pNumberOfFrames = 0;
    char name[qnFILEMANAGER_PATH_LENGTH];
    TrialRecords_FileName(pKey, TRIALRECORDS_RUN_FORMAT, name);
    qnFileManager_PushFilePath(TRIALRECORDS_FOLDER);
    GhostButtons *pButtons = nullptr;
    qnFileStream *pStream = qnFileManager_Exists(name) ? qnFileManager_Open(name, "rb") : nullptr;
    if (pStream)
    {
        char error[160] = "";
        char *pText = nullptr;
        // Seeks to the end to learn the size. If that fails, the size is -1, neither branch below
        // runs and the message stays empty.
        int size = pStream->Seek(pStream, 0, 2) == 0 ? pStream->Tell(pStream) : -1;
        if (size > TRIALRECORDS_MAX_RUN_BYTES)
            std::snprintf(error, sizeof(error), "it is larger than %d bytes", TRIALRECORDS_MAX_RUN_BYTES);
        else if (size >= 0 && pStream->Seek(pStream, 0, 0) == 0 && (pText = (char *)qnMALLOC((uint32_t)size + 1)))
        {
            // An empty file is not read but still goes to the parser, which refuses it for holding
            // no frames.
            const int read = size ? pStream->Read(pText, 1, size, pStream) : 0;
            if (read == size)
                pButtons = TrialRecords_ParseRun(pText, (uint32_t)size, pNumberOfFrames, error, sizeof(error));
            else
                std::snprintf(error, sizeof(error), "it is shorter than it says (%d of %d bytes)", read, size);
        }
        if (pText)
            qnFREE(pText);
        // Closed before it may be moved aside, as some systems do not rename an open file.
        pStream->Close(pStream);
        // Only a message counts as damage: when a seek fails or memory runs out, the file stays
        // where it is for the next attempt.
        if (!pButtons && error[0])
            TrialRecords_PutAside(name, error);
    }
    qnFileManager_PopFilePath();
    return pButtons;
}
