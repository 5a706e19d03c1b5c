/*
 * Writes a run as text, runs of equal button frames with '#!' lines between them, reads such text
 * back, and compares a run being played with it. Writing goes from Recording_StartWriting through
 * Recording_WriteFrame, called for one frame after another, to Recording_StopWriting. Reading
 * fills a Recording line by line and closes with Recording_Finish; Recording_CheckAgainstGame then
 * warns of other settings or pak files, and Recording_CheckFrame follows the played run. Both
 * directions meet in Recording_TakeSnapshot, whose result is written as a check and later compared
 * with the live game. Writer and playback keep their state in g_recording.
 */
#include "launcher/recording.h"

#include "launcher/trace.h"

#include "game/cameramanager.h"
#include "game/charactermanager.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/ghostplayercontroller.h"
#include "game/levelmanager.h"
#include "game/player.h"
#include "game/racemanager.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnhash.h"
#include "qnengine/qninput.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnrandom.h"
#include "qnengine/qnstring.h"

#include <cerrno>
#include <cstdarg>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Constants

#define RECORDING_MAGIC "#! plim recording"
// Counts the closing zero, so a token holds at most 63 characters; Recording_NextToken refuses a
// longer one instead of cutting it.
#define RECORDING_TOKEN_LENGTH 64
// A table with a larger record is passed over by the writer and by the comparison alike, so its
// values are neither recorded nor checked.
#define RECORDING_SETTING_RECORD_SIZE 1024
#define RECORDING_MAX_SETTINGS 512
// Handed to Recording_Append as the most items a list may hold, so a malformed text cannot make
// the lists grow without end.
#define RECORDING_MAX_RACES 4096
#define RECORDING_PAK_LEVELS_FOLDER "levels\\"
#define RECORDING_MAX_GHOST_FRAMES (30 * 60 * 60)   // an hour of a race

// Parts of one check, in the order its lines stand.
enum RecordingPart : uint32_t
{
    RecordingPart_Runners = 0x1,
    RecordingPart_Actors = 0x2,
    RecordingPart_Random = 0x4,
    // The three bits together (1 | 2 | 4 = 7). A check whose parts differ from this is incomplete,
    // and reading refuses it when the next check begins or in Recording_Finish.
    RecordingPart_All = 0x7,
};

// The configuration values that steer movement: the runner's tuning, the camera whose heading the
// directions are taken from, and how a race is made up (its route runners and ghosts).
static const GameConfigTable *const s_settingTables[] = {&g_playerTuningTable, &g_cameraSettingsTable,
                                                        &g_raceSettingsTable};

// Indexed by RecordingRunnerValue, as s_runnerValueIsFixed is: a new value needs its entry in both
// tables at the same place. The order is also that of the numbers on a written runner line.
static constexpr const char *s_runnerValueNames[RecordingRunnerValue_Max] = {
    "x", "y", "z", "yaw", "lower animation", "lower time", "lower blend", "upper animation", "upper time", "upper blend",
};
// Positions and yaw are 16.16; the rest are whole numbers (animations, milliseconds).
static constexpr bool s_runnerValueIsFixed[RecordingRunnerValue_Max] = {true, true, true, true, false,
                                                                        false, false, false, false, false};

// The kinds a reader accepts. The writer puts down what Trace_DescribeRunner gives, so a kind
// added there has to be added here too, or recordings holding it are refused.
static constexpr const char *s_runnerKinds[] = {"local", "cpu", "ghost"};

// A snapshot holds a runner for every slot of a race.
static_assert(RACEMANAGER_MAX_PLAYERS <= RECORDING_MAX_RUNNERS);

// Records

// A line being read: what follows the keyword, a token at a time.
struct RecordingLine
{
    // The next character to read. It moves forward within the caller's text, which is not copied
    // and has to outlive the line.
    const char *p;
    char *pError;
    size_t errorSize;
};

struct RecordingWriter
{
    // Set once the file is open; until then Recording_Write, Recording_WriteFrame and
    // Recording_StopWriting do nothing.
    bool bOpen;
    qnFileWrite file;         // beside the recording's file until the run ends as it should
    char path[RECORDING_PATH_LENGTH];
    bool bHeaderDone;         // the settings, written once the configuration is loaded
    // Means something only while runFrames is above 0; Recording_FlushRun resets the count and
    // leaves the buttons as they are.
    uint32_t runButtons;      // the run of equal frames not written yet
    uint32_t runFrames;
    bool bInRace;
    uint32_t raceFrame;       // frames of the race so far
    uint32_t numberOfFrames;
    uint32_t maxFrames;       // the most a recording holds; the run goes on unrecorded after them
    bool bEnded;              // the end line is written: the bound was reached
    bool bFailed;
    int error;                // why a write failed (errno)
};

struct RecordingPlayback
{
    // Borrowed, like pName: playback keeps the pointers and frees neither, so both have to live
    // until Recording_StopPlayback. Null means that nothing is played.
    const Recording *pRecording;
    const char *pName;
    // Index of the first check not reached yet. It only moves forward, which is why frames have to
    // be given in rising order.
    uint32_t nextCheck;
    uint32_t race;             // the first race not left before the frame
    uint32_t lastAgreedFrame;  // of the last check that agreed; 0 before any
    bool bDeparted;
};

// The recording written and the one played, each reset on its own.
struct RecordingModule
{
    RecordingWriter writer;
    RecordingPlayback playback;
    // Stands outside the writer because Recording_StartWriting and Recording_StopWriting zero that
    // one; here the bound survives from one recording to the next.
    uint32_t maxFrames;        // what tests may set in place of the shipped bound (0: the shipped bound)
};

// Module globals

static RecordingModule g_recording;

// Internal functions: reading

static bool Recording_Fail(RecordingLine *pLine, const char *pFormat, const char *pArgument = "")
{
    // Returns false in every case, so that a parser can leave the message and its own result in
    // one return statement. The format takes at most one string argument; messages with numbers
    // are put together by the caller first and passed through "%s".
    std::snprintf(pLine->pError, pLine->errorSize, pFormat, pArgument);
    return false;
}

// Line ends do not count as blanks: the text handed in is one line without its terminator, or
// Recording_End would take the rest for unexpected text.
static void Recording_SkipSpaces(RecordingLine *pLine)
{
    while (*pLine->p == ' ' || *pLine->p == '\t')
        ++pLine->p;
}

// Gives false without a message when no token is left or it does not fit, and then does not move
// past it; the caller words the message, since it knows what was expected.
static bool Recording_NextToken(RecordingLine *pLine, char *pToken, size_t size)
{
    Recording_SkipSpaces(pLine);
    size_t length = 0;
    while (pLine->p[length] && pLine->p[length] != ' ' && pLine->p[length] != '\t')
        ++length;
    if (length == 0 || length >= size)
        return false;
    std::memcpy(pToken, pLine->p, length);
    pToken[length] = 0;
    pLine->p += length;
    return true;
}

// Takes the whole text or nothing, and leaves *pValue alone on false. Base 16 requires the 0x
// prefix and knows no sign; base 10 allows a leading minus, which the minimum may still refuse.
static bool Recording_ParseInteger(const char *pText, int base, int64_t minimum, int64_t maximum, int64_t *pValue)
{
    const char *p = pText;
    if (base == 16)
    {
        if (p[0] != '0' || (p[1] != 'x' && p[1] != 'X'))
            return false;
        p += 2;
    }
    else if (*p == '-')
    {
        ++p;
    }
    if (!*p)
        return false;
    // strtoll would also accept leading blanks and a plus sign. Checking the characters first
    // leaves it nothing but digits, so a number has a single accepted form apart from leading
    // zeros and the case of hexadecimal letters.
    for (const char *q = p; *q; ++q)
    {
        const bool bDigit = (*q >= '0' && *q <= '9') ||
                            (base == 16 && ((*q >= 'a' && *q <= 'f') || (*q >= 'A' && *q <= 'F')));
        if (!bDigit)
            return false;
    }
    // strtoll reports a number beyond 64 bits through errno alone, and does not clear it on
    // success, so it is reset here first.
    errno = 0;
    char *pEnd = nullptr;
    const long long value = std::strtoll(pText + (base == 16 ? 2 : 0), &pEnd, base);
    if (errno || *pEnd || value < minimum || value > maximum)
        return false;
    *pValue = value;
    return true;
}

static bool Recording_NextUnsigned(RecordingLine *pLine, uint32_t *pValue, const char *pWhat)
{
    char token[RECORDING_TOKEN_LENGTH];
    int64_t value;
    if (!Recording_NextToken(pLine, token, sizeof(token)) || !Recording_ParseInteger(token, 10, 0, UINT32_MAX, &value))
        return Recording_Fail(pLine, "expected %s (a whole number)", pWhat);
    *pValue = (uint32_t)value;
    return true;
}

// Accepts both spellings of a 32-bit word: -1 and 4294967295 give the same bits and both end up as
// -1. The range runs from INT32_MIN to UINT32_MAX for that reason.
static bool Recording_NextSigned(RecordingLine *pLine, int32_t *pValue, const char *pWhat)
{
    char token[RECORDING_TOKEN_LENGTH];
    int64_t value;
    // Settings that are button words fill all 32 bits: they read as unsigned.
    if (!Recording_NextToken(pLine, token, sizeof(token)) ||
        !Recording_ParseInteger(token, 10, INT32_MIN, UINT32_MAX, &value))
        return Recording_Fail(pLine, "expected %s (a 32-bit number)", pWhat);
    *pValue = (int32_t)(uint32_t)(value & 0xFFFFFFFF);
    return true;
}

// The prefix is required: 0x1f reads as 31, while 1f is refused.
static bool Recording_NextChecksum(RecordingLine *pLine, uint32_t *pValue, const char *pWhat)
{
    char token[RECORDING_TOKEN_LENGTH];
    int64_t value;
    if (!Recording_NextToken(pLine, token, sizeof(token)) || !Recording_ParseInteger(token, 16, 0, UINT32_MAX, &value))
        return Recording_Fail(pLine, "expected %s (0x and 8 hexadecimal digits)", pWhat);
    *pValue = (uint32_t)value;
    return true;
}

// The rest of the line, its trailing blanks left out: a name, which may hold spaces.
static bool Recording_Rest(RecordingLine *pLine, char *pName, size_t size, const char *pWhat)
{
    // Takes everything up to the end of the line, so a name has to be the last thing on it and no
    // Recording_End is needed afterwards. A name that does not fit is refused, not cut, since a
    // cut one could match something else or nothing.
    Recording_SkipSpaces(pLine);
    size_t length = std::strlen(pLine->p);
    while (length && (pLine->p[length - 1] == ' ' || pLine->p[length - 1] == '\t'))
        --length;
    if (length == 0 || length >= size)
        return Recording_Fail(pLine, "expected %s (a name)", pWhat);
    std::memcpy(pName, pLine->p, length);
    pName[length] = 0;
    pLine->p += std::strlen(pLine->p);
    return true;
}

// Closes a line whose last field is a token. Without it, extra fields would be dropped without a
// word.
static bool Recording_End(RecordingLine *pLine)
{
    Recording_SkipSpaces(pLine);
    return *pLine->p == 0 || Recording_Fail(pLine, "unexpected text at the end of the line: '%s'", pLine->p);
}

// An event of frame FRAME stands after exactly that many frames of buttons.
static bool Recording_NextFrame(RecordingLine *pLine, uint32_t numberOfFrames, uint32_t *pFrame)
{
    // This ties the '#!' lines to the button lines: with 120 frames of buttons read so far, an
    // event of frame 120 passes and one of 119 or 121 is refused. The writer meets it by flushing
    // its run before it writes an event.
    if (!Recording_NextUnsigned(pLine, pFrame, "a frame"))
        return false;
    if (*pFrame != numberOfFrames)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "frame %u stands after %u frames of buttons (out of order)", *pFrame,
                      numberOfFrames);
        return Recording_Fail(pLine, "%s", text);
    }
    return true;
}

// A new zeroed item at the end of a list that grows by doubling (one step at a time made reading
// a long recording's checks take quadratic time); null past the limit or without memory.
template <typename Item>
static Item *Recording_Append(Item **ppItems, uint32_t *pCount, uint32_t *pCapacity, uint32_t limit)
{
    // The items may move when the list grows, so pointers taken from it before a call must not be
    // used after it. They are copied as bytes by realloc and must not need construction.
    if (*pCount >= limit)
        return nullptr;
    if (*pCount == *pCapacity)
    {
        // From an empty list the capacity goes 16, 32, 64 and so on. At half the limit or more it
        // jumps to the limit itself: with a limit of 512, a capacity of 256 becomes 512 and no
        // more. On a failed realloc the old list stays valid and still belongs to the caller.
        const uint32_t capacity = *pCapacity ? (*pCapacity >= limit / 2 ? limit : *pCapacity * 2) : 16;
        Item *pGrown = (Item *)std::realloc(*ppItems, (size_t)capacity * sizeof(Item));
        if (!pGrown)
            return nullptr;
        *ppItems = pGrown;
        *pCapacity = capacity;
    }
    Item *pItem = &(*ppItems)[(*pCount)++];
    std::memset(pItem, 0, sizeof(*pItem));
    return pItem;
}

// The last race, as long as it has no leave line. A leaveFrame of 0 can stand for "not left"
// because a leave line must lie after its race's frame and so is at least 1.
static RecordingRace *Recording_GetOpenRace(Recording *pRecording)
{
    if (pRecording->numberOfRaces == 0)
        return nullptr;
    RecordingRace *pRace = &pRecording->pRaces[pRecording->numberOfRaces - 1];
    return pRace->leaveFrame ? nullptr : pRace;
}

// pKind must have room for RECORDING_NAME_LENGTH characters; the size is not passed in.
static bool Recording_ParseKind(RecordingLine *pLine, char *pKind)
{
    if (!Recording_NextToken(pLine, pKind, RECORDING_NAME_LENGTH))
        return Recording_Fail(pLine, "expected a runner's kind");
    for (const char *pName : s_runnerKinds)
    {
        if (std::strcmp(pKind, pName) == 0)
            return true;
    }
    return Recording_Fail(pLine, "unknown kind of runner '%s' (local, cpu or ghost)", pKind);
}

// Reads one line of a check. A check is spread over several lines with the same frame: the runners
// by rising slot, then the actors, then the random generator. The lines gather in one
// RecordingCheck, whose parts tell what has come so far.
static bool Recording_ParseCheck(Recording *pRecording, RecordingLine *pLine, uint32_t numberOfFrames)
{
    uint32_t frame;
    char part[RECORDING_TOKEN_LENGTH];
    if (!Recording_NextFrame(pLine, numberOfFrames, &frame))
        return false;
    if (!Recording_GetOpenRace(pRecording))
        return Recording_Fail(pLine, "a check outside a race");
    if (!Recording_NextToken(pLine, part, sizeof(part)))
        return Recording_Fail(pLine, "expected what is checked: runner, actors or random");

    // The last check is continued when its frame matches; another frame begins a new one, which
    // requires the last to be complete. The pointer is set anew after the append, since the list
    // may have moved.
    RecordingCheck *pCheck = pRecording->numberOfChecks ? &pRecording->pChecks[pRecording->numberOfChecks - 1] : nullptr;
    if (!pCheck || pCheck->frame != frame)
    {
        if (pCheck && pCheck->parts != RecordingPart_All)
            return Recording_Fail(pLine, "the check before this one lacks its actors or random line");
        pCheck = Recording_Append(&pRecording->pChecks, &pRecording->numberOfChecks, &pRecording->checksCapacity,
                                  RECORDING_MAX_FRAMES / RECORDING_CHECK_INTERVAL + 1);
        if (!pCheck)
            return Recording_Fail(pLine, "out of memory");
        pCheck->frame = frame;
    }
    RecordingSnapshot &snapshot = pCheck->snapshot;
    if (std::strcmp(part, "runner") == 0)
    {
        // Any bit other than the runners' own means that a later part was already read, so this
        // runner line comes too late.
        if (pCheck->parts & ~RecordingPart_Runners)
            return Recording_Fail(pLine, "a runner after the actors or random line of its check (out of order)");
        if (snapshot.numberOfRunners >= RECORDING_MAX_RUNNERS)
            return Recording_Fail(pLine, "more runners than the race has slots");
        RecordingRunner &runner = snapshot.runners[snapshot.numberOfRunners];
        if (!Recording_NextUnsigned(pLine, &runner.slot, "a slot"))
            return false;
        // Requiring a slot above the one before gives order and uniqueness in one test: 0, 2, 3
        // passes, while 0, 0 or 2, 1 is refused.
        if (runner.slot >= RECORDING_MAX_RUNNERS ||
            (snapshot.numberOfRunners && runner.slot <= snapshot.runners[snapshot.numberOfRunners - 1].slot))
            return Recording_Fail(pLine, "slots go from 0 to 3, each once, in order");
        if (!Recording_ParseKind(pLine, runner.kind))
            return false;
        // Read as a token, so a state's name must not contain blanks.
        if (!Recording_NextToken(pLine, runner.state, sizeof(runner.state)))
            return Recording_Fail(pLine, "expected the runner's movement state");
        for (int i = 0; i < RecordingRunnerValue_Max; ++i)
        {
            if (!Recording_NextSigned(pLine, &runner.values[i], s_runnerValueNames[i]))
                return false;
        }
        // Counted after the whole runner was read; until then the entry is not part of the
        // snapshot.
        snapshot.numberOfRunners++;
        pCheck->parts |= RecordingPart_Runners;
    }
    else if (std::strcmp(part, "actors") == 0)
    {
        if (pCheck->parts & (RecordingPart_Actors | RecordingPart_Random))
            return Recording_Fail(pLine, "the actors line stands twice or after the random line (out of order)");
        if (!Recording_NextUnsigned(pLine, &snapshot.numberOfActors, "the number of actors") ||
            !Recording_NextChecksum(pLine, &snapshot.actorChecksum, "the actors' checksum"))
            return false;
        pCheck->parts |= RecordingPart_Actors;
    }
    else if (std::strcmp(part, "random") == 0)
    {
        // Needs the actors line before it, so a random line completes the check and nothing can
        // follow it within the same frame.
        if (!(pCheck->parts & RecordingPart_Actors) || (pCheck->parts & RecordingPart_Random))
            return Recording_Fail(pLine, "the random line stands before the actors line or twice (out of order)");
        if (!Recording_NextChecksum(pLine, &snapshot.randomChecksum, "the random generator's checksum"))
            return false;
        pCheck->parts |= RecordingPart_Random;
    }
    else
    {
        return Recording_Fail(pLine, "unknown part of a check '%s' (runner, actors or random)", part);
    }
    return Recording_End(pLine);
}

// Internal functions: the game's state

static int32_t Recording_GetAnimTime(const qnAnimHierarchy *pHierarchy)
{
    // A runner without a hierarchy counts as standing at time 0, in the recorded snapshot and in
    // the live one alike.
    return pHierarchy ? qnAnimHierarchy_GetTime(pHierarchy) : 0;
}

// The pak file's bytes as the race reads them, summed; false when it cannot be read.
static bool Recording_GetPakChecksum(const LevelInfo *pLevelInfo, uint32_t *pChecksum)
{
    char name[qnFILEMANAGER_PATH_LENGTH];
    // snprintf returns the length it wanted, so a result as large as the buffer means the path was
    // cut; another file might then be opened, hence the refusal. On false *pChecksum is untouched,
    // and callers set it to 0 beforehand.
    if (std::snprintf(name, sizeof(name), RECORDING_PAK_LEVELS_FOLDER "%s", pLevelInfo->pakFileName) >= (int)sizeof(name))
        return false;
    qnFileStream *pStream = qnFileManager_OpenInDataPath(name, "rb");
    if (!pStream)
        return false;
    uint32_t sum = qnHASH_START;
    uint8_t buffer[4096];
    for (;;)
    {
        const int count = pStream->Read(buffer, 1, (int)sizeof(buffer), pStream);
        if (count <= 0)
            break;
        // The sum so far goes into the next call, so the file is read in pieces of 4096 bytes and
        // need not fit in memory.
        sum = qnHash_Bytes(sum, buffer, (size_t)count);
    }
    pStream->Close(pStream);
    *pChecksum = sum;
    return true;
}

// Walks the indices until LevelManager_GetLevelInfo gives null. Names match whatever their case,
// the way races are compared in Recording_CheckAgainstGame.
static const LevelInfo *Recording_FindLevel(const char *pName)
{
    for (uint32_t i = 0; const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(i); ++i)
    {
        if (qnString_CompareNoCase(pLevelInfo->name, pName) == 0)
            return pLevelInfo;
    }
    return nullptr;
}

// A fixed value is shown twice: 98304, which is 1.5 in 16.16, appears as its decimals with 98304
// in brackets. The bracketed number is what the comparison works on.
static void Recording_FormatValue(char *pText, size_t size, int32_t value, bool bFixed)
{
    if (!bFixed)
    {
        std::snprintf(pText, size, "%" PRId32, value);
        return;
    }
    // The decimals as the trace writes them, and the exact value.
    char decimals[32];
    Trace_FormatFixed(decimals, sizeof(decimals), value);
    std::snprintf(pText, size, "%s (%" PRId32 ")", decimals, value);
}

// A table's values as the game reads them: false when its record is larger than expected.
static bool Recording_ReadSettings(const GameConfigTable *pTable, uint8_t (&record)[RECORDING_SETTING_RECORD_SIZE])
{
    // The array is taken by reference so that sizeof gives its 1024 bytes and not the size of a
    // pointer.
    if (pTable->recordSize > sizeof(record))
        return false;
    // Whatever the read does not fill counts as 0, so no leftover stack bytes reach a recording or
    // a comparison.
    std::memset(record, 0, sizeof(record));
    Game_ReadConfigTable(pTable, record);
    return true;
}

// Reads each row as a 32-bit word whatever its kind; the kind matters only when the value is
// printed. The copy avoids reading the byte buffer through a pointer of another type.
static int32_t Recording_GetSetting(const uint8_t *pRecord, const GameConfigRow &row)
{
    int32_t value;
    std::memcpy(&value, pRecord + row.offset, sizeof(value));
    return value;
}

// Runners are packed from the front of the array, so a slot's number is not its index: with slots
// 0 and 2 taken, slot 2 stands at index 1.
static const RecordingRunner *Recording_FindRunner(const RecordingSnapshot *pSnapshot, uint32_t slot)
{
    for (uint32_t i = 0; i < pSnapshot->numberOfRunners; ++i)
    {
        if (pSnapshot->runners[i].slot == slot)
            return &pSnapshot->runners[i];
    }
    return nullptr;
}

// Internal functions: writing

static void Recording_Write(const char *pFormat, ...) __attribute__((format(printf, 1, 2)));
// Does nothing after a failure or after the end line, so callers can write several lines in a row
// and look at bFailed once. The error is kept from the first failed write, before later calls can
// change errno. Output may sit in stdio's buffer, so a write can also fail as late as
// qnFileManager_EndWrite.
static void Recording_Write(const char *pFormat, ...)
{
    RecordingWriter &writer = g_recording.writer;
    if (!writer.bOpen || writer.bFailed || writer.bEnded)
        return;
    va_list arguments;
    va_start(arguments, pFormat);
    if (std::vfprintf(writer.file.platform.pFile, pFormat, arguments) < 0)
    {
        writer.bFailed = true;
        writer.error = errno;
    }
    va_end(arguments);
}

// Writes the pending run as a count and its buttons and begins anew. It has to come before any
// line that names a frame, or the reader would count too few frames before that line. Without a
// pending run it writes nothing, so calling it twice does no harm.
static void Recording_FlushRun(void)
{
    RecordingWriter &writer = g_recording.writer;
    if (!writer.runFrames)
        return;
    char buttons[256] = "";
    InputScript_FormatButtons(writer.runButtons, buttons, sizeof(buttons));
    Recording_Write("%u %s\n", writer.runFrames, buttons);
    writer.runFrames = 0;
}

static void Recording_WriteSettings(void)
{
    for (const GameConfigTable *pTable : s_settingTables)
    {
        alignas(4) uint8_t record[RECORDING_SETTING_RECORD_SIZE];
        if (!Recording_ReadSettings(pTable, record))
            continue;
        for (uint32_t i = 0; i < pTable->numberOfRows; ++i)
        {
            const int32_t value = Recording_GetSetting(record, pTable->pRows[i]);
            // Button words are written unsigned: with the top bit alone set the text is
            // 2147483648, which Recording_NextSigned turns back into the same 32 bits.
            if (pTable->pRows[i].kind == GameConfigKind_Buttons)
                Recording_Write("#! setting %s %" PRIu32 "\n", pTable->pRows[i].pKey, (uint32_t)value);
            else
                Recording_Write("#! setting %s %" PRId32 "\n", pTable->pRows[i].pKey, value);
        }
    }
}

// The race line comes first and the runner lines carry the same frame, as the reader demands.
// Names stand last on their lines because they may hold blanks.
static void Recording_WriteRaceStart(uint32_t frame)
{
    const RaceSetup *pSetup = RaceManager_GetSetup();
    const LevelInfo *pLevelInfo = LevelManager_GetLevelInfo(pSetup->levelIndex);
    uint32_t pakChecksum = 0;
    if (pLevelInfo)
        Recording_GetPakChecksum(pLevelInfo, &pakChecksum);
    // A pak file that could not be read leaves the checksum at 0. Without a level a dash is
    // written, since the reader refuses a line with no name.
    Recording_Write("#! race %u 0x%08" PRIx32 " %s\n", frame, pakChecksum, pLevelInfo ? pLevelInfo->name : "-");
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        const Player *pPlayer = RaceManager_GetPlayer(slot);
        const CharacterInfo *pCharacter = CharacterManager_GetCharacterInfo(pSetup->characterIndices[slot]);
        if (!pPlayer || !pCharacter)
            continue;
        const char *pKind, *pState;
        Trace_DescribeRunner(pPlayer, &pKind, &pState);
        Recording_Write("#! runner %u %u %s %s\n", frame, slot, pKind, CharacterManager_GetName(pCharacter));
    }
}

// The lines follow the order that Recording_ParseCheck enforces. Values go out as raw integers, so
// nothing is rounded between the recorded run and the comparison.
static void Recording_WriteCheck(uint32_t frame)
{
    RecordingSnapshot snapshot;
    Recording_TakeSnapshot(&snapshot);
    for (uint32_t i = 0; i < snapshot.numberOfRunners; ++i)
    {
        const RecordingRunner &runner = snapshot.runners[i];
        Recording_Write("#! check %u runner %u %s %s", frame, runner.slot, runner.kind, runner.state);
        for (int32_t value : runner.values)
            Recording_Write(" %" PRId32, value);
        Recording_Write("\n");
    }
    Recording_Write("#! check %u actors %u 0x%08" PRIx32 "\n", frame, snapshot.numberOfActors, snapshot.actorChecksum);
    Recording_Write("#! check %u random 0x%08" PRIx32 "\n", frame, snapshot.randomChecksum);
}

// Operations: reading

bool Recording_IsRecording(const char *pFirstLine)
{
    // The size less one leaves the closing zero out, so the line may go on after the magic. The
    // format number that follows is judged later, in Recording_ParseLine.
    return std::strncmp(pFirstLine, RECORDING_MAGIC, sizeof(RECORDING_MAGIC) - 1) == 0;
}

// Zeroed memory is a valid empty recording: no lists, no version, not ended. Null without memory;
// otherwise the caller owns it and gives it to Recording_Destroy.
Recording *Recording_Create(void)
{
    Recording *pRecording = (Recording *)std::calloc(1, sizeof(Recording));
    return pRecording;
}

void Recording_Destroy(Recording *pRecording)
{
    if (!pRecording)
        return;
    std::free(pRecording->pSettings);
    std::free(pRecording->pRaces);
    std::free(pRecording->pChecks);
    std::free(pRecording);
}

// numberOfFrames is the sum of the button frames on the lines before this one. On false the error
// text is set and the recording may hold a half-read item, as list entries are added before their
// fields are read; it should then be destroyed, not used.
bool Recording_ParseLine(Recording *pRecording, const char *pText, uint32_t numberOfFrames, char *pError,
                         size_t errorSize)
{
    RecordingLine line = {pText, pError, errorSize};
    RecordingLine *pLine = &line;
    if (std::strncmp(pText, "#!", 2) != 0)
        return Recording_Fail(pLine, "not a line of a recording");
    line.p += 2;
    char keyword[RECORDING_TOKEN_LENGTH];
    if (!Recording_NextToken(pLine, keyword, sizeof(keyword)))
        return Recording_Fail(pLine, "'#!' without a keyword");
    // Stands before the keywords are looked at, so it holds for whatever '#!' line comes after the
    // end.
    if (pRecording->bEnded)
        return Recording_Fail(pLine, "a line after the end line");

    if (std::strcmp(keyword, "plim") == 0)
    {
        char word[RECORDING_TOKEN_LENGTH];
        uint32_t format;
        // The first line has to come before any version, setting or button frame.
        if (pRecording->version[0] || pRecording->numberOfSettings || numberOfFrames)
            return Recording_Fail(pLine, "the recording's first line stands again");
        if (!Recording_NextToken(pLine, word, sizeof(word)) || std::strcmp(word, "recording") != 0 ||
            !Recording_NextUnsigned(pLine, &format, "the recording's format"))
            return Recording_Fail(pLine, "expected '#! plim recording %s'", "1");
        // The format must be equal: older and newer ones are refused alike.
        if (format != RECORDING_FORMAT_VERSION)
        {
            char text[96];
            std::snprintf(text, sizeof(text), "a recording of format %u: this program reads format %d", format,
                          RECORDING_FORMAT_VERSION);
            return Recording_Fail(pLine, "%s", text);
        }
        return Recording_End(pLine);
    }
    if (std::strcmp(keyword, "version") == 0)
        return Recording_Rest(pLine, pRecording->version, sizeof(pRecording->version), "the program's version");
    if (std::strcmp(keyword, "setting") == 0)
    {
        RecordingSetting *pSetting =
            Recording_Append(&pRecording->pSettings, &pRecording->numberOfSettings, &pRecording->settingsCapacity,
                             RECORDING_MAX_SETTINGS);
        if (!pSetting)
            return Recording_Fail(pLine, "too many settings (or out of memory)");
        if (!Recording_NextToken(pLine, pSetting->key, sizeof(pSetting->key)))
            return Recording_Fail(pLine, "expected a configuration key");
        return Recording_NextSigned(pLine, &pSetting->value, "the key's value") && Recording_End(pLine);
    }
    // The launch lines keep what the run was started with. Their names are checked for form alone
    // here, not looked up in the game.
    if (std::strcmp(keyword, "launch-level") == 0)
        return Recording_Rest(pLine, pRecording->launch.level, sizeof(pRecording->launch.level), "the level");
    if (std::strcmp(keyword, "launch-character") == 0)
        return Recording_Rest(pLine, pRecording->launch.character, sizeof(pRecording->launch.character), "the character");
    if (std::strcmp(keyword, "launch-trial") == 0)
        return Recording_Rest(pLine, pRecording->launch.trial, sizeof(pRecording->launch.trial), "the trial");
    if (std::strcmp(keyword, "launch-start") == 0)
    {
        for (int32_t &value : pRecording->launch.start)
        {
            // The values are 16.16, so the bound is scaled by 65536: two metres stand on the line
            // as 131072.
            if (!Recording_NextSigned(pLine, &value, "a coordinate of the start"))
                return false;
            // Within the level's reach, as --start is.
            if (value < -RECORDING_MAX_START * 65536 || value > RECORDING_MAX_START * 65536)
            {
                char text[96];
                std::snprintf(text, sizeof(text), "the start lies beyond %d metres or degrees on an axis (as --start)",
                              RECORDING_MAX_START);
                return Recording_Fail(pLine, "%s", text);
            }
        }
        // Set once all four values are read and within bounds, so bStart vouches for a complete
        // start.
        pRecording->launch.bStart = true;
        return Recording_End(pLine);
    }
    if (std::strcmp(keyword, "launch-cpu-runners") == 0)
    {
        if (!Recording_NextUnsigned(pLine, &pRecording->launch.cpuRunners, "a number of route-following runners"))
            return false;
        if (pRecording->launch.cpuRunners >= RECORDING_MAX_RUNNERS)
            return Recording_Fail(pLine, "route-following runners go from 0 to 3");
        // A flag of its own, because 0 runners is a choice too and differs from a recording
        // without this line.
        pRecording->launch.bCpuRunners = true;
        return Recording_End(pLine);
    }
    if (std::strcmp(keyword, "race") == 0)
    {
        uint32_t frame;
        if (!Recording_NextFrame(pLine, numberOfFrames, &frame))
            return false;
        if (Recording_GetOpenRace(pRecording))
            return Recording_Fail(pLine, "a race begins before the last one was left");
        // The same frame is allowed: a race left at frame 400 may be followed by one that begins
        // at 400.
        if (pRecording->numberOfRaces && frame < pRecording->pRaces[pRecording->numberOfRaces - 1].leaveFrame)
            return Recording_Fail(pLine, "a race begins before the last one was left (out of order)");
        RecordingRace *pRace = Recording_Append(&pRecording->pRaces, &pRecording->numberOfRaces, &pRecording->racesCapacity,
                                              RECORDING_MAX_RACES);
        if (!pRace)
            return Recording_Fail(pLine, "too many races (or out of memory)");
        pRace->frame = frame;
        // The new entry is zeroed, and 0 is a real slot, so "no local runner yet" needs a value of
        // its own.
        pRace->localSlot = -1;
        return Recording_NextChecksum(pLine, &pRace->pakChecksum, "the pak file's checksum") &&
               Recording_Rest(pLine, pRace->level, sizeof(pRace->level), "the level");
    }
    if (std::strcmp(keyword, "runner") == 0)
    {
        uint32_t frame, slot;
        char kind[RECORDING_NAME_LENGTH], character[RECORDING_NAME_LENGTH];
        RecordingRace *pRace = Recording_GetOpenRace(pRecording);
        if (!Recording_NextFrame(pLine, numberOfFrames, &frame))
            return false;
        if (!pRace || pRace->frame != frame)
            return Recording_Fail(pLine, "a runner line that does not follow its race line");
        if (!Recording_NextUnsigned(pLine, &slot, "a slot") || !Recording_ParseKind(pLine, kind) ||
            !Recording_Rest(pLine, character, sizeof(character), "the character"))
            return false;
        if (slot >= RECORDING_MAX_RUNNERS)
            return Recording_Fail(pLine, "slots go from 0 to 3");
        // Of the runner lines the first local one is kept, for the character check in
        // Recording_CheckAgainstGame. The others are checked for form and dropped; what those
        // runners did is covered by the checks.
        if (std::strcmp(kind, "local") == 0 && pRace->localSlot < 0)
        {
            pRace->localSlot = (int32_t)slot;
            std::strcpy(pRace->localCharacter, character);
        }
        return true;
    }
    if (std::strcmp(keyword, "check") == 0)
        return Recording_ParseCheck(pRecording, pLine, numberOfFrames);
    if (std::strcmp(keyword, "leave") == 0)
    {
        uint32_t frame;
        RecordingRace *pRace = Recording_GetOpenRace(pRecording);
        if (!Recording_NextFrame(pLine, numberOfFrames, &frame))
            return false;
        // The frame must lie after the race's first, so a race lasts at least one frame.
        // leaveFrame is the first frame outside it: begun at 100 and left at 400, a race covers
        // frames 100 to 399.
        if (!pRace || frame <= pRace->frame)
            return Recording_Fail(pLine, "a race is left that did not begin");
        pRace->leaveFrame = frame;
        return Recording_End(pLine);
    }
    if (std::strcmp(keyword, "end") == 0)
    {
        uint32_t frame;
        if (!Recording_NextFrame(pLine, numberOfFrames, &frame))
            return false;
        // A race may still be open here; a run that ends in the middle of one has no leave line.
        pRecording->bEnded = true;
        pRecording->numberOfFrames = frame;
        return Recording_End(pLine);
    }
    return Recording_Fail(pLine, "unknown line '#! %s'", keyword);
}

// Called after the last line, for what no single line can tell: the version is there, the last
// check is complete and the end line was read. The empty line serves only to carry the error
// buffer.
bool Recording_Finish(Recording *pRecording, uint32_t numberOfFrames, char *pError, size_t errorSize)
{
    RecordingLine line = {"", pError, errorSize};
    if (!pRecording->version[0])
        return Recording_Fail(&line, "the recording does not say which program made it (no version line)");
    if (pRecording->numberOfChecks && pRecording->pChecks[pRecording->numberOfChecks - 1].parts != RecordingPart_All)
        return Recording_Fail(&line, "the last check lacks its actors or random line: the recording is cut short");
    // Played back, a recording ends where it ended: one of no frames would never end.
    if (pRecording->bEnded && pRecording->numberOfFrames == 0)
        return Recording_Fail(&line, "the recording holds no frame of a run");
    if (!pRecording->bEnded)
    {
        char text[96];
        std::snprintf(text, sizeof(text), "no end line after %u frames: the recording is cut short", numberOfFrames);
        return Recording_Fail(&line, "%s", text);
    }
    return true;
}

// Differences of version, tuning or pak file are printed and the run goes on, since it may still
// agree. False comes only from a level or a local character that the game lacks, as the race could
// not be set up then.
bool Recording_CheckAgainstGame(const Recording *pRecording, const char *pName)
{
    if (std::strcmp(pRecording->version, PLIM_VERSION) != 0)
        std::fprintf(stderr, "plim: %s was recorded by Plim %s, this is Plim %s: the run may depart from it\n", pName,
                     pRecording->version, PLIM_VERSION);

    // Every value that steers movement, by its key: what differs, and what one side lacks.
    uint32_t numberOfDifferences = 0;
    for (const GameConfigTable *pTable : s_settingTables)
    {
        alignas(4) uint8_t record[RECORDING_SETTING_RECORD_SIZE];
        if (!Recording_ReadSettings(pTable, record))
            continue;
        for (uint32_t i = 0; i < pTable->numberOfRows; ++i)
        {
            const GameConfigRow &row = pTable->pRows[i];
            const int32_t here = Recording_GetSetting(record, row);
            const RecordingSetting *pSetting = nullptr;
            for (uint32_t j = 0; j < pRecording->numberOfSettings && !pSetting; ++j)
            {
                if (std::strcmp(pRecording->pSettings[j].key, row.pKey) == 0)
                    pSetting = &pRecording->pSettings[j];
            }
            // A recording made before a key existed played with it missing, which reads as 0.
            if (pSetting ? pSetting->value == here : here == 0)
                continue;
            // The heading is printed before the first difference only; the keys follow, one to a
            // line.
            if (numberOfDifferences++ == 0)
                std::fprintf(stderr, "plim: %s was recorded with another tuning: the run may depart from it\n", pName);
            char there[48] = "missing", value[48];
            const bool bFixed = row.kind == GameConfigKind_Fixed;
            if (pSetting)
                Recording_FormatValue(there, sizeof(there), pSetting->value, bFixed);
            Recording_FormatValue(value, sizeof(value), here, bFixed);
            std::fprintf(stderr, "plim:   %s %s there, %s here\n", row.pKey, there, value);
        }
    }

    for (uint32_t i = 0; i < pRecording->numberOfRaces; ++i)
    {
        const RecordingRace &race = pRecording->pRaces[i];
        const LevelInfo *pLevelInfo = Recording_FindLevel(race.level);
        if (!pLevelInfo)
        {
            std::fprintf(stderr, "plim: %s races in the level '%s', which this game does not know\n", pName, race.level);
            return false;
        }
        // A level's pak file is read and compared at its first race only.
        bool bSeen = false;
        for (uint32_t j = 0; j < i && !bSeen; ++j)
            bSeen = qnString_CompareNoCase(pRecording->pRaces[j].level, race.level) == 0;
        uint32_t pakChecksum = 0;
        // A level already seen skips the reading altogether. A pak file that cannot be read is
        // reported like a different one, with 0 as the checksum here.
        if (!bSeen && (!Recording_GetPakChecksum(pLevelInfo, &pakChecksum) || pakChecksum != race.pakChecksum))
            std::fprintf(stderr,
                         "plim: %s was recorded with another pak file of the level %s (checksum 0x%08" PRIx32
                         " there, 0x%08" PRIx32 " here): the run may depart from it\n",
                         pName, race.level, race.pakChecksum, pakChecksum);
        // A race without a local runner has no character to look up.
        if (race.localSlot >= 0)
        {
            bool bKnown = false;
            for (uint32_t c = 0; c < CharacterManager_GetNumberOfCharacters(); ++c)
                bKnown |= qnString_CompareNoCase(CharacterManager_GetName(CharacterManager_GetCharacterInfo(c)),
                                                 race.localCharacter) == 0;
            if (!bKnown)
            {
                std::fprintf(stderr, "plim: %s races the character '%s', whom this game does not know\n", pName,
                             race.localCharacter);
                return false;
            }
        }
    }
    return true;
}

// Operations: the game's state

void Recording_TakeSnapshot(RecordingSnapshot *pSnapshot)
{
    // Zeroing leaves the unused runner entries and the counts at 0. Outside a race the loop does
    // not run, so the snapshot has no runners but still covers actors and random generator.
    std::memset(pSnapshot, 0, sizeof(*pSnapshot));
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS && Game_GetState() == GameState_Race; ++slot)
    {
        const Player *pPlayer = RaceManager_GetPlayer(slot);
        if (!pPlayer)
            continue;
        RecordingRunner &runner = pSnapshot->runners[pSnapshot->numberOfRunners++];
        runner.slot = slot;
        const char *pKind, *pState;
        Trace_DescribeRunner(pPlayer, &pKind, &pState);
        // Names are cut to the field's size. A written check comes from such a snapshot as well,
        // so both sides of a comparison are cut alike.
        std::snprintf(runner.kind, sizeof(runner.kind), "%s", pKind);
        std::snprintf(runner.state, sizeof(runner.state), "%s", pState);
        const qnVector *pPos = Player_GetPosition(pPlayer);
        int32_t *v = runner.values;
        v[RecordingRunnerValue_X] = pPos->x;
        v[RecordingRunnerValue_Y] = pPos->y;
        v[RecordingRunnerValue_Z] = pPos->z;
        v[RecordingRunnerValue_Yaw] = Player_GetYaw(pPlayer);
        v[RecordingRunnerValue_LowerAnim] = pPlayer->lowerBodyAnim;
        v[RecordingRunnerValue_LowerTime] = Recording_GetAnimTime(pPlayer->pLowerBodyAnimHierarchy);
        v[RecordingRunnerValue_LowerBlend] = pPlayer->lowerBodyBlendTime;
        v[RecordingRunnerValue_UpperAnim] = pPlayer->upperBodyAnim;
        v[RecordingRunnerValue_UpperTime] = Recording_GetAnimTime(pPlayer->pUpperBodyAnimHierarchy);
        v[RecordingRunnerValue_UpperBlend] = pPlayer->upperBodyBlendTime;
    }
    // Every live actor in creation order: its class, where it is and how it is drawn.
    uint32_t sum = qnHASH_START;
    // The sum is carried from actor to actor, so one number stands for the whole list. It can tell
    // that something differs, but not which actor; the count kept beside it shows whether one is
    // missing or extra.
    for (const qnActor *pActor = qnActorManager_GetNextActor(nullptr); pActor; pActor = qnActorManager_GetNextActor(pActor))
    {
        const qnActorClass *pClass = qnActor_GetActorClass(pActor);
        sum = qnHash_Text(sum, pClass->name);
        const qnMatrix &m = pActor->entity.modellingMatrix;
        for (const qnVector *pRow : {&m.right, &m.up, &m.at, &m.pos})
        {
            sum = qnHash_Word(sum, (uint32_t)pRow->x);
            sum = qnHash_Word(sum, (uint32_t)pRow->y);
            sum = qnHash_Word(sum, (uint32_t)pRow->z);
        }
        sum = qnHash_Word(sum, pActor->entity.flags);
        pSnapshot->numberOfActors++;
    }
    pSnapshot->actorChecksum = sum;
    // Two runs can look the same and yet have drawn different random numbers; comparing this shows
    // it before it shows in the movement.
    pSnapshot->randomChecksum = qnRandom_GetChecksum();
}

// Returns the number of differences, 0 when the snapshots agree. With pOut null it counts without
// printing, so Recording_CheckFrame can ask first and print later.
uint32_t Recording_Compare(const RecordingSnapshot *pRecorded, const RecordingSnapshot *pHere, FILE *pOut)
{
    uint32_t numberOfDifferences = 0;
    auto say = [&](const char *pFormat, auto... arguments) {
        ++numberOfDifferences;
        if (pOut)
        {
            std::fprintf(pOut, "plim:   ");
            std::fprintf(pOut, pFormat, arguments...);
            std::fprintf(pOut, "\n");
        }
    };
    for (uint32_t slot = 0; slot < RECORDING_MAX_RUNNERS; ++slot)
    {
        const RecordingRunner *pThere = Recording_FindRunner(pRecorded, slot);
        const RecordingRunner *pRunner = Recording_FindRunner(pHere, slot);
        if (!pThere && !pRunner)
            continue;
        if (!pThere || !pRunner)
        {
            // A runner missing on one side counts as one difference; there is nothing to compare
            // its values with.
            say("runner %u: %s", slot, pRunner ? "here, not in the recording" : "in the recording, not here");
            continue;
        }
        if (std::strcmp(pThere->kind, pRunner->kind) != 0)
            say("runner %u kind: %s here, %s in the recording", slot, pRunner->kind, pThere->kind);
        if (std::strcmp(pThere->state, pRunner->state) != 0)
            say("runner %u state: %s here, %s in the recording", slot, pRunner->state, pThere->state);
        for (int i = 0; i < RecordingRunnerValue_Max; ++i)
        {
            if (pThere->values[i] == pRunner->values[i])
                continue;
            char here[48], there[48];
            Recording_FormatValue(here, sizeof(here), pRunner->values[i], s_runnerValueIsFixed[i]);
            Recording_FormatValue(there, sizeof(there), pThere->values[i], s_runnerValueIsFixed[i]);
            say("runner %u %s: %s here, %s in the recording", slot, s_runnerValueNames[i], here, there);
        }
    }
    if (pRecorded->numberOfActors != pHere->numberOfActors || pRecorded->actorChecksum != pHere->actorChecksum)
        say("actors: %u live, checksum 0x%08" PRIx32 " here; %u live, checksum 0x%08" PRIx32 " in the recording",
            pHere->numberOfActors, pHere->actorChecksum, pRecorded->numberOfActors, pRecorded->actorChecksum);
    if (pRecorded->randomChecksum != pHere->randomChecksum)
        say("random generator: checksum 0x%08" PRIx32 " here, 0x%08" PRIx32 " in the recording", pHere->randomChecksum,
            pRecorded->randomChecksum);
    return numberOfDifferences;
}

// Operations: playback

void Recording_StartPlayback(const Recording *pRecording, const char *pName)
{
    // Members are set in the order of their declaration: both indices and the last agreed frame
    // start at 0, and bDeparted is false, so an earlier playback leaves no trace.
    g_recording.playback = {pRecording, pName, 0, 0, 0, false};
}

// Expects rising frame numbers. True while the run agrees, and also when nothing is played. After
// the first departure it returns false at once, without printing the report again.
bool Recording_CheckFrame(uint32_t frame)
{
    RecordingPlayback &playback = g_recording.playback;
    const Recording *pRecording = playback.pRecording;
    if (!pRecording || playback.bDeparted)
        return !playback.bDeparted;

    // In a race or not, frame for frame, as the recording was. Its races stand in order, each
    // left before the next begins, and frames only go forward.
    while (playback.race < pRecording->numberOfRaces && pRecording->pRaces[playback.race].leaveFrame &&
           pRecording->pRaces[playback.race].leaveFrame <= frame)
        ++playback.race;
    // The loop has passed the races already left, so one look at the current one is enough. For a
    // race from 100 left at 400 this is false at 99, true from 100 to 399, and false at 400, where
    // the index has moved on.
    const bool bRecordedInRace =
        playback.race < pRecording->numberOfRaces && pRecording->pRaces[playback.race].frame <= frame;
    const bool bInRace = Game_GetState() == GameState_Race;
    const RecordingCheck *pCheck = nullptr;
    // Takes every check up to this frame off the list. One from an earlier frame is then dropped
    // below, as the state it describes has passed.
    while (playback.nextCheck < pRecording->numberOfChecks && pRecording->pChecks[playback.nextCheck].frame <= frame)
        pCheck = &pRecording->pChecks[playback.nextCheck++];
    if (pCheck && pCheck->frame != frame)
        pCheck = nullptr;

    // Left unset on frames without a check, which spares the walk over all actors. It is read only
    // where pCheck is set.
    RecordingSnapshot here;
    if (pCheck)
        Recording_TakeSnapshot(&here);
    // The race state is compared on every frame, the snapshot on check frames. Without a check,
    // equal race states are enough to go on.
    if (bInRace == bRecordedInRace && (!pCheck || Recording_Compare(&pCheck->snapshot, &here, nullptr) == 0))
    {
        if (pCheck)
            playback.lastAgreedFrame = frame;
        return true;
    }

    playback.bDeparted = true;
    // Frames count from 1, so 0 can mean that no check has agreed yet.
    if (playback.lastAgreedFrame)
        std::fprintf(stderr, "plim: the run departs from %s at frame %u (its last check that agreed: frame %u)\n",
                     playback.pName, frame, playback.lastAgreedFrame);
    else
        std::fprintf(stderr, "plim: the run departs from %s at frame %u (at its first check)\n", playback.pName, frame);
    // In the else branch pCheck cannot be null: with equal race states, only a check that differed
    // leads here. The comparison runs again, this time printing.
    if (bInRace != bRecordedInRace)
        std::fprintf(stderr, "plim:   this run is %s, the recording %s\n", bInRace ? "in a race" : "not in a race",
                     bRecordedInRace ? "in a race" : "not in a race");
    else
        Recording_Compare(&pCheck->snapshot, &here, stderr);
    return false;
}

void Recording_StopPlayback(void)
{
    g_recording.playback = {};
}

// Operations: writing

bool Recording_StartWriting(const char *pPath, const RecordingLaunch *pLaunch)
{
    // Zeroed without closing anything, so a recording still being written has to go through
    // Recording_StopWriting first.
    RecordingWriter &writer = g_recording.writer;
    std::memset(&writer, 0, sizeof(writer));
    std::snprintf(writer.path, sizeof(writer.path), "%s", pPath);
    // Read once per recording: a later Recording_SetMaxFrames takes effect with the next one.
    writer.maxFrames = Recording_GetMaxFrames();
    // The recording is written beside its file, which keeps what it holds until the run ends as
    // a complete recording. Bytes, not text: the same file on every platform.
    if (!qnFileManager_BeginWrite(&writer.file, pPath))
    {
        std::fprintf(stderr, "plim: cannot write recording '%s': %s\n", pPath, qnFileManager_GetWriteFault());
        return false;
    }
    writer.bOpen = true;
    Recording_Write(RECORDING_MAGIC " %d\n", RECORDING_FORMAT_VERSION);
    Recording_Write("#! version %s\n", PLIM_VERSION);
    // Character, trial and start belong to a race started from the command line; without a level
    // they are not written.
    if (pLaunch->level[0])
    {
        Recording_Write("#! launch-level %s\n", pLaunch->level);
        if (pLaunch->character[0])
            Recording_Write("#! launch-character %s\n", pLaunch->character);
        if (pLaunch->trial[0])
            Recording_Write("#! launch-trial %s\n", pLaunch->trial);
        if (pLaunch->bStart)
            Recording_Write("#! launch-start %" PRId32 " %" PRId32 " %" PRId32 " %" PRId32 "\n", pLaunch->start[0],
                            pLaunch->start[1], pLaunch->start[2], pLaunch->start[3]);
    }
    return !writer.bFailed;
}

// To be called once for every frame, counting from 1 without gaps: the frame number written with
// an event has to equal the number of button frames written before it. The order within a frame is
// settings, buttons, race change, check, bound.
bool Recording_WriteFrame(uint32_t frame)
{
    RecordingWriter &writer = g_recording.writer;
    if (!writer.bOpen || writer.bEnded)
        return !writer.bFailed;
    // The configuration may not be loaded at the first frames, so its values are written at the
    // first frame that finds it, and once only.
    if (!writer.bHeaderDone && Game_GetConfigDatabase())
    {
        Recording_WriteSettings();
        // However they were asked for (--cpu-runners or the configuration), the run's races
        // get as many route-following runners when it is played back.
        Recording_Write("#! launch-cpu-runners %u\n", RaceManager_GetNumberOfCpuPlayers());
        writer.bHeaderDone = true;
    }

    // The buttons this frame's update saw.
    const uint32_t buttons = qnInput_GetButtons();
    // Equal frames are gathered: after three frames of one button word and a fourth of another,
    // the first three go out as one line and the new run starts at 1.
    if (writer.runFrames && buttons != writer.runButtons)
        Recording_FlushRun();
    writer.runButtons = buttons;
    writer.runFrames++;
    writer.numberOfFrames = frame;

    const bool bInRace = Game_GetState() == GameState_Race;
    if (bInRace != writer.bInRace)
    {
        // This frame is already in the run, so a race that starts at frame 100 is written after
        // exactly 100 frames of buttons. The same holds for leave lines and checks.
        Recording_FlushRun();
        if (bInRace)
            Recording_WriteRaceStart(frame);
        else
            Recording_Write("#! leave %u\n", frame);
        writer.bInRace = bInRace;
        writer.raceFrame = 0;
    }
    // The race's first frame counts as 1, since the counter was just reset. If the interval were
    // 30, a race begun at frame 100 would get its checks at 129, 159 and so on.
    if (bInRace && ++writer.raceFrame % RECORDING_CHECK_INTERVAL == 0)
    {
        Recording_FlushRun();
        Recording_WriteCheck(frame);
    }
    // As much as a recording may hold: it ends there, whole and playable, and the run goes on.
    if (writer.numberOfFrames >= writer.maxFrames && !writer.bFailed)
    {
        Recording_FlushRun();
        Recording_Write("#! end %u\n", writer.numberOfFrames);
        // Set after the end line, as Recording_Write would otherwise drop that line. From here on
        // Recording_WriteFrame returns at once.
        writer.bEnded = true;
        std::fprintf(stderr,
                     "plim: recording '%s' ends at frame %u, as much as a recording holds; the run goes on unrecorded\n",
                     writer.path, writer.numberOfFrames);
    }
    if (writer.bFailed)
        std::fprintf(stderr, "plim: recording '%s' cannot be written: %s ('%s' is left as it was)\n", writer.path,
                     std::strerror(writer.error), writer.path);
    return !writer.bFailed;
}

// With bKeep false the recording is thrown away, and that is no failure by itself. True as well
// when nothing was being written.
bool Recording_StopWriting(bool bKeep)
{
    RecordingWriter &writer = g_recording.writer;
    if (!writer.bOpen)
        return true;
    bKeep = bKeep && !writer.bFailed;
    if (bKeep)
    {
        // The last run is still pending and has to stand before the end line. If the bound already
        // ended the recording, no run is pending and the second end line is dropped by
        // Recording_Write.
        Recording_FlushRun();
        Recording_Write("#! end %u\n", writer.numberOfFrames);
        bKeep = !writer.bFailed;
    }
    // qnFileManager_EndWrite stands first so that it runs when the recording is dropped too; the
    // other way round, the && would skip it.
    bool bKept = qnFileManager_EndWrite(&writer.file, bKeep) && bKeep;
    if (bKeep && !bKept)
        std::fprintf(stderr, "plim: recording '%s' cannot be written: %s ('%s' is left as it was)\n", writer.path,
                     qnFileManager_GetWriteFault(), writer.path);
    // Worked out before the writer is zeroed, which wipes bFailed.
    const bool bFailed = writer.bFailed || (bKeep && !bKept);
    std::memset(&writer, 0, sizeof(writer));
    return !bFailed;
}

bool Recording_IsWriting(void)
{
    return g_recording.writer.bOpen;
}

uint32_t Recording_GetMaxFrames(void)
{
    return g_recording.maxFrames ? g_recording.maxFrames : RECORDING_MAX_FRAMES;
}

// 0 brings back RECORDING_MAX_FRAMES.
void Recording_SetMaxFrames(uint32_t maxFrames)
{
    g_recording.maxFrames = maxFrames;
}

// Turns the first race of a recording into one entry per frame in which the race ran, paused
// frames left out. The caller owns the array and releases it with std::free. Null, with a count of
// 0, when there is no race, no frame of it or no memory.
GhostButtons *Recording_GetRaceButtons(const Recording *pRecording, const InputScriptStep *pSteps,
                                       uint32_t numberOfSteps, uint32_t pauseButtons, uint32_t *pNumberOfFrames)
{
    *pNumberOfFrames = 0;
    if (!pRecording->numberOfRaces)
        return nullptr;
    const RecordingRace &race = pRecording->pRaces[0];
    // The last frame of the race, itself included: left at 400, it is 399; never left, it is the
    // recording's last frame.
    uint32_t last = race.leaveFrame ? race.leaveFrame - 1 : pRecording->numberOfFrames;
    if (last < race.frame)
        return nullptr;
    // A ghost follows the first hour of a longer race, then stands.
    if (last - race.frame >= RECORDING_MAX_GHOST_FRAMES)
        last = race.frame + RECORDING_MAX_GHOST_FRAMES - 1;
    // One entry for every frame from the first to the last, hence the + 1: 100 to 399 gives 300.
    // The loop adds at most one per frame, so it stays within the array; pauses or a short script
    // leave entries at the end unused, and the count tells how many are filled.
    GhostButtons *pButtons = (GhostButtons *)std::calloc((size_t)(last - race.frame) + 1, sizeof(GhostButtons));
    if (!pButtons)
        return nullptr;

    // Frame by frame through the script, as the input would hold the buttons; the race updates
    // its runners in a frame unless it was paused before that frame's pause button.
    uint32_t frame = 0, previous = 0, count = 0;
    bool bPaused = false;
    for (uint32_t step = 0; step < numberOfSteps && frame < last; ++step)
    {
        for (uint32_t i = 0; i < pSteps[step].numberOfFrames && frame < last; ++i)
        {
            ++frame;
            const uint32_t held = pSteps[step].buttons;
            // Buttons down now that were not down a frame earlier: held 0x3 after 0x1 gives 0x2.
            // The frames before the race are walked for this too, so a button held since then does
            // not count as pressed on the race's first frame.
            const uint32_t pressed = held & ~previous;
            previous = held;
            if (frame < race.frame)
                continue;
            // The frame is added before its pause button takes effect. Paused at 150 and resumed
            // at 160, a race from 100 gives entries for 100 to 150 and from 161 on; 151 to 160 are
            // left out.
            if (!bPaused)
                pButtons[count++] = {held, pressed};
            if (pressed & pauseButtons)
                bPaused = !bPaused;
        }
    }
    *pNumberOfFrames = count;
    return pButtons;
}
