#include "game/profilemanager.h"

#include "game/trickmanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnstring.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Constants

#define PROFILEMANAGER_FOLDER "records"
#define PROFILEMANAGER_FILE_NAME "profile%d.txt"
// A profile is written beside its file and renamed over it only when complete.
// The longest line is a name in codes: its key and 31 codes of up to three digits, each after a comma.
#define PROFILEMANAGER_LINE_LENGTH 160
#define PROFILEMANAGER_NAME_CODES_KEY "NAMECODES"

// Records

struct ProfileStatKey
{
    // Compared with strcmp, so it must match the folded key exactly, case included.
    const char *pKey;              // as the table loader folds it
    const char *pWrittenKey;       // as the writer spells it
    // A pointer to member lets one loop read or write this field in whichever character's block is
    // current.
    int32_t CharacterStats::*pField;
};

// The statistics of a block, in the order they are written.
static constexpr ProfileStatKey s_statKeys[] = {
    {"JUMP", "Jump", &CharacterStats::jump},
    {"BALANCE", "Balance", &CharacterStats::balance},
    {"SPRINT", "Sprint", &CharacterStats::sprint},
    {"TRICKSPEED", "TrickSpeed", &CharacterStats::trickSpeed},
};

struct ProfileManager
{
    // Indexed by the number in the file name. Callers get pointers straight into this array.
    Profile profiles[PROFILEMANAGER_MAX_PROFILES];
};

// One file being written: a failed write or a line too long spoils the whole file.
struct ProfileWriter
{
    // Borrowed: the save operation opens and closes it.
    qnFileStream *pStream;
    // Once set it stays set and later lines are skipped, so the caller need check it only once, at
    // the end.
    bool bFailed;
};

// Module globals

static ProfileManager g_profileManager;
static const qnCSVCell s_emptyCell = {};

// Internal functions

// Cells beyond a narrow table read as empty.
static const qnCSVCell *ProfileManager_Cell(const qnCSVDatabase *pTable, uint32_t row, uint32_t column)
{
    // A row with a key but no value column gives null here; the shared empty cell spares callers
    // the check.
    const qnCSVCell *pCell = qnCSVDatabase_GetCell(pTable, row, column);
    return pCell ? pCell : &s_emptyCell;
}

// The name must match exactly. An unknown name gives -1, which callers must test before using it
// as an index.
static int32_t ProfileManager_FindCharacter(const char *pName)
{
    uint32_t numberOfCharacters = CharacterManager_GetNumberOfCharacters();
    for (uint32_t i = 0; i < numberOfCharacters; ++i)
    {
        if (std::strcmp(CharacterManager_GetName(CharacterManager_GetCharacterInfo(i)), pName) == 0)
            return (int32_t)i;
    }
    return -1;
}

// The index found is also the trick's bit number in the unlocked set, so -1 must not be passed on
// to the unlock.
static int32_t ProfileManager_FindTrick(const char *pName)
{
    uint32_t numberOfTricks = TrickManager_GetNumberOfTricks();
    for (uint32_t i = 0; i < numberOfTricks; ++i)
    {
        if (std::strcmp(TrickManager_GetName(TrickManager_GetTrick(i)), pName) == 0)
            return (int32_t)i;
    }
    return -1;
}

// A name written as the code of each of its bytes, a cell each (1 to 255), as the writer does for
// a name that no field can hold. A row with anything else in it is left alone.
static void ProfileManager_ReadNameCodes(Profile *pProfile, const qnCSVDatabase *pTable, uint32_t row)
{
    char name[sizeof(pProfile->name)] = "";
    uint32_t length = 0;
    for (uint32_t column = 1; column < qnCSVDatabase_GetNumberOfColumns(pTable); ++column)
    {
        const char *pCode = qnCSVDatabase_GetCellString(ProfileManager_Cell(pTable, row, column));
        if (!pCode[0])
            break;
        char *pEnd = nullptr;
        const long code = std::strtol(pCode, &pEnd, 10);
        if (*pEnd || code < 1 || code > 255 || length + 1 >= sizeof(name))
            return;
        name[length++] = (char)code;
        name[length] = 0;
    }
    // Folded as every name the table loader reads.
    qnString_ToUpper(name);
    std::memcpy(pProfile->name, name, sizeof(pProfile->name));
}

// Rows in order, with the block of the character named by the last "CharacterStats" current
// until its "EndCharacterStats"; keys a place does not expect are ignored there.
static void ProfileManager_ReadTable(Profile *pProfile, const qnCSVDatabase *pTable)
{
    CharacterStats *pBlock = nullptr;
    uint32_t numberOfRows = qnCSVDatabase_GetNumberOfRows(pTable);
    for (uint32_t row = 0; row < numberOfRows; ++row)
    {
        const char *pKey = qnCSVDatabase_GetCellString(ProfileManager_Cell(pTable, row, 0));
        const qnCSVCell *pValue = ProfileManager_Cell(pTable, row, 1);
        const char *pText = qnCSVDatabase_GetCellString(pValue);
        if (!pBlock)
        {
            if (std::strcmp(pKey, "NAME") == 0)
            {
                ProfileManager_SetName(pProfile, pText);
            }
            else if (std::strcmp(pKey, PROFILEMANAGER_NAME_CODES_KEY) == 0)
            {
                ProfileManager_ReadNameCodes(pProfile, pTable, row);
            }
            else if (std::strcmp(pKey, "CASH") == 0)
            {
                pProfile->cash = qnCSVDatabase_GetCellInt(pValue);
            }
            else if (std::strcmp(pKey, "CHARACTERSTATS") == 0)
            {
                int32_t characterIndex = ProfileManager_FindCharacter(pText);
                if (characterIndex >= 0)
                    pBlock = &pProfile->characterStats[characterIndex];
            }
            continue;
        }

        if (std::strcmp(pKey, "ENDCHARACTERSTATS") == 0)
        {
            pBlock = nullptr;
        }
        else if (std::strcmp(pKey, "UNLOCKTRICK") == 0)
        {
            int32_t trickIndex = ProfileManager_FindTrick(pText);
            if (trickIndex >= 0)
                ProfileManager_UnlockTrick(pBlock, trickIndex);
        }
        else
        {
            for (const ProfileStatKey &stat : s_statKeys)
            {
                if (std::strcmp(pKey, stat.pKey) == 0)
                    pBlock->*stat.pField = qnCSVDatabase_GetCellInt(pValue);
            }
        }
    }
}

// The attribute has the compiler check the arguments against the format string.
__attribute__((format(printf, 2, 3))) static void ProfileManager_WriteLine(ProfileWriter *pWriter, const char *pFormat, ...)
{
    if (pWriter->bFailed)
        return;
    char line[PROFILEMANAGER_LINE_LENGTH];
    va_list args;
    va_start(args, pFormat);
    int length = std::vsnprintf(line, sizeof(line), pFormat, args);
    va_end(args);
    qnFileStream *pStream = pWriter->pStream;
    // vsnprintf returns the length the whole text needs, without the terminator: 127 fits the
    // buffer, 128 does not. The length is tested first, so a cut-off line is not written. With an
    // item size of 1 the write must report exactly that many bytes.
    if (length < 0 || length >= (int)sizeof(line) || pStream->Write(line, 1, length, pStream) != length)
        pWriter->bFailed = true;
}

// A name as a field the table loader reads back the same: as it is where nothing in it stands
// in the way, in quotes where a comma, a leading '#', quote or blank would, and without the
// characters no field can hold (quotes with a comma, line ends) otherwise. False in that case.
static bool ProfileManager_FormatField(const char *pName, char (&field)[PROFILEMANAGER_LINE_LENGTH])
{
    const bool bLineEnd = std::strpbrk(pName, "\r\n") != nullptr;
    const bool bQuote = std::strchr(pName, '"') != nullptr;
    const bool bPlain = !bLineEnd && !std::strchr(pName, ',') && !(pName[0] && std::strchr("\"# \t", pName[0]));
    if (bPlain)
    {
        std::snprintf(field, sizeof(field), "%s", pName);
        return true;
    }
    size_t length = 0;
    field[length++] = '"';
    for (const char *p = pName; *p && length + 2 < sizeof(field); ++p)
    {
        if (*p != '"' && *p != '\r' && *p != '\n')
            field[length++] = *p;
    }
    field[length++] = '"';
    field[length] = 0;
    return !bLineEnd && !bQuote;
}

static void ProfileManager_WriteProfile(ProfileWriter *pWriter, const Profile *pProfile)
{
    char field[PROFILEMANAGER_LINE_LENGTH];
    const bool bNameWhole = ProfileManager_FormatField(pProfile->name, field);
    ProfileManager_WriteLine(pWriter, "Name,%s\r\n", field);
    // A name no field holds follows in codes, which readers that do not know them skip.
    if (!bNameWhole)
    {
        char codes[PROFILEMANAGER_LINE_LENGTH] = "NameCodes";
        size_t length = std::strlen(codes);
        for (const char *p = pProfile->name; *p; ++p)
            length += (size_t)std::snprintf(codes + length, sizeof(codes) - length, ",%u", (unsigned)(uint8_t)*p);
        ProfileManager_WriteLine(pWriter, "%s\r\n", codes);
    }
    ProfileManager_WriteLine(pWriter, "Cash,%d\r\n", (int)pProfile->cash);
    uint32_t numberOfCharacters = CharacterManager_GetNumberOfCharacters();
    uint32_t numberOfTricks = TrickManager_GetNumberOfTricks();
    for (uint32_t i = 0; i < numberOfCharacters; ++i)
    {
        const CharacterStats *pStats = &pProfile->characterStats[i];
        // Names read from the tables always fit a field.
        ProfileManager_FormatField(CharacterManager_GetName(CharacterManager_GetCharacterInfo(i)), field);
        ProfileManager_WriteLine(pWriter, "\r\nCharacterStats,%s\r\n\r\n", field);
        for (const ProfileStatKey &stat : s_statKeys)
            ProfileManager_WriteLine(pWriter, "\t%s,%d\r\n", stat.pWrittenKey, (int)(pStats->*stat.pField));
        for (uint32_t trick = 0; trick < numberOfTricks; ++trick)
        {
            if (!ProfileManager_IsTrickUnlocked(pStats, (int32_t)trick))
                continue;
            ProfileManager_FormatField(TrickManager_GetName(TrickManager_GetTrick(trick)), field);
            ProfileManager_WriteLine(pWriter, "\tUnlockTrick,%s\r\n", field);
        }
        ProfileManager_WriteLine(pWriter, "\r\nEndCharacterStats\r\n");
    }
}

// Operations

bool ProfileManager_Init(void)
{
    // Profiles without a file, and keys missing from one, keep these zeros.
    std::memset(&g_profileManager, 0, sizeof(g_profileManager));
    qnFileManager_PushFilePath(PROFILEMANAGER_FOLDER);
    for (int32_t i = 0; i < PROFILEMANAGER_MAX_PROFILES; ++i)
    {
        char fileName[qnNAME_LENGTH];
        std::snprintf(fileName, sizeof(fileName), PROFILEMANAGER_FILE_NAME, (int)i);
        qnCSVDatabase *pTable = qnCSVDatabase_Load(fileName);
        // A missing file is no error: the slot stays empty and the loop goes on, so the folder
        // pushed above is still popped.
        if (!pTable)
            continue;
        ProfileManager_ReadTable(&g_profileManager.profiles[i], pTable);
        // The table can go now, as the name was copied and the other values are plain numbers.
        qnCSVDatabase_Destroy(pTable);
    }
    qnFileManager_PopFilePath();
    return true;
}

// Nothing to release: the profiles are static and each table was destroyed after reading. Unsaved
// changes are not written here.
void ProfileManager_Shutdown(void)
{
}

Profile *ProfileManager_GetProfile(int32_t profileIndex)
{
    qnASSERT(profileIndex >= 0 && profileIndex < PROFILEMANAGER_MAX_PROFILES);
    return &g_profileManager.profiles[profileIndex];
}

bool ProfileManager_SaveProfile(int32_t profileIndex)
{
    qnASSERT(profileIndex >= 0 && profileIndex < PROFILEMANAGER_MAX_PROFILES);
    char fileName[qnNAME_LENGTH];
    std::snprintf(fileName, sizeof(fileName), PROFILEMANAGER_FILE_NAME, (int)profileIndex);

    qnFileManager_PushFilePath(PROFILEMANAGER_FOLDER);
    bool bSaved = false;
    // The file written takes the old one's place only when it is closed whole: a full disk shows
    // there at the latest, and a profile cut short never replaces the one before.
    if (qnFileStream *pStream = qnFileManager_Open(fileName, "wb"))
    {
        ProfileWriter writer = {pStream, pStream->Write == nullptr};
        ProfileManager_WriteProfile(&writer, &g_profileManager.profiles[profileIndex]);
        if (writer.bFailed)
            qnFileManager_GiveUpWrite(pStream);
        bSaved = pStream->Close(pStream) == 0 && !writer.bFailed;
    }
    qnFileManager_PopFilePath();
    return bSaved;
}

// Clears the copy in memory only; the file keeps its contents until the next save.
void ProfileManager_ClearProfile(Profile *pProfile)
{
    qnASSERT(pProfile);
    std::memset(pProfile, 0, sizeof(*pProfile));
}

void ProfileManager_SetName(Profile *pProfile, const char *pName)
{
    qnASSERT(pProfile && pName);
    // Never reads past the end of a shorter name.
    std::strncpy(pProfile->name, pName, sizeof(pProfile->name) - 1);
    // strncpy adds no terminator when the name fills the space, so a longer name is cut and ended
    // here.
    pProfile->name[sizeof(pProfile->name) - 1] = 0;
}

const char *ProfileManager_GetName(const Profile *pProfile)
{
    qnASSERT(pProfile);
    return pProfile->name;
}

void ProfileManager_SetCash(Profile *pProfile, int32_t cash)
{
    qnASSERT(pProfile);
    pProfile->cash = cash;
}

int32_t ProfileManager_GetCash(const Profile *pProfile)
{
    qnASSERT(pProfile);
    return pProfile->cash;
}

CharacterStats *ProfileManager_GetCharacterStats(Profile *pProfile, int32_t characterIndex)
{
    // Checked against the array's capacity, not the number of characters currently loaded.
    qnASSERT(pProfile && characterIndex >= 0 && characterIndex < CHARACTERMANAGER_MAX_CHARACTERS);
    return &pProfile->characterStats[characterIndex];
}

void ProfileManager_SetJump(CharacterStats *pCharacterStats, int32_t jump)
{
    qnASSERT(pCharacterStats);
    pCharacterStats->jump = jump;
}

int32_t ProfileManager_GetJump(const CharacterStats *pCharacterStats)
{
    qnASSERT(pCharacterStats);
    return pCharacterStats->jump;
}

void ProfileManager_SetBalance(CharacterStats *pCharacterStats, int32_t balance)
{
    qnASSERT(pCharacterStats);
    pCharacterStats->balance = balance;
}

int32_t ProfileManager_GetBalance(const CharacterStats *pCharacterStats)
{
    qnASSERT(pCharacterStats);
    return pCharacterStats->balance;
}

void ProfileManager_SetSprint(CharacterStats *pCharacterStats, int32_t sprint)
{
    qnASSERT(pCharacterStats);
    pCharacterStats->sprint = sprint;
}

int32_t ProfileManager_GetSprint(const CharacterStats *pCharacterStats)
{
    qnASSERT(pCharacterStats);
    return pCharacterStats->sprint;
}

void ProfileManager_SetTrickSpeed(CharacterStats *pCharacterStats, int32_t trickSpeed)
{
    qnASSERT(pCharacterStats);
    pCharacterStats->trickSpeed = trickSpeed;
}

int32_t ProfileManager_GetTrickSpeed(const CharacterStats *pCharacterStats)
{
    qnASSERT(pCharacterStats);
    return pCharacterStats->trickSpeed;
}

void ProfileManager_UnlockTrick(CharacterStats *pCharacterStats, int32_t trickIndex)
{
    qnASSERT(pCharacterStats && trickIndex >= 0 && trickIndex < TRICKMANAGER_MAX_TRICKS);
    // The set is a bit mask, so the index must also be below its width in bits.
    qnASSERT(trickIndex < (int32_t)(sizeof(pCharacterStats->unlockedTricks) << 3));
    // Trick 5 sets bit 5, value 32. Unlocking a trick twice changes nothing.
    pCharacterStats->unlockedTricks |= 1u << trickIndex;
}

bool ProfileManager_IsTrickUnlocked(const CharacterStats *pCharacterStats, int32_t trickIndex)
{
    qnASSERT(pCharacterStats && trickIndex >= 0 && trickIndex < TRICKMANAGER_MAX_TRICKS);
    // With tricks 2 and 5 unlocked the mask is 36: shifted by 5 it leaves 1, unlocked; shifted by
    // 4 it leaves 2, whose lowest bit is 0, locked.
    return (pCharacterStats->unlockedTricks >> trickIndex) & 1u;
}
