#include "game/gameconfig.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnkeynames.h"
#include "qnengine/qnmemorymanager.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Constants

#define GAME_CONFIG_FILE_NAME "gameConfig.txt"

// Records

struct GameConfigButton
{
    const char *pName;
    uint32_t bit;
};

struct GameConfig
{
    qnCSVDatabase *pCSVConfigDatabase;  // loaded once at start-up, kept for the run
    uint8_t *pWarned;                   // per row: its value has been warned about
    char description[qnFILEMANAGER_DESCRIPTION_LENGTH];  // the file, for messages
};

// Module globals

static GameConfig g_gameConfig;

// The two-digit names come before "BUTTON1" so that neither is taken for it.
static constexpr GameConfigButton s_buttons[] = {
    {"UP", 0x0001},       {"DOWN", 0x0002},     {"LEFT", 0x0004},     {"RIGHT", 0x0008},
    {"BUTTON10", 0x2000}, {"BUTTON11", 0x4000}, {"BUTTON1", 0x0010},  {"BUTTON2", 0x0020},
    {"BUTTON3", 0x0040},  {"BUTTON4", 0x0080},  {"BUTTON5", 0x0100},  {"BUTTON6", 0x0200},
    {"BUTTON7", 0x0400},  {"BUTTON8", 0x0800},  {"BUTTON9", 0x1000},
};

// Internal functions

// Each position is tried against every name in table order; the first match adds its bit and
// moves past it. *pStray is the first run of letters and digits that names no button (a typing
// error such as "BUTTON12", read as BUTTON1); empty when there is none.
static uint32_t Game_ParseButtons(const char *pText, char (&stray)[qnCSV_CELL_SIZE])
{
    stray[0] = 0;
    if (!pText)
        return 0;
    uint32_t mask = 0;
    size_t strayLength = 0;
    bool bStrayEnded = false;
    while (*pText)
    {
        size_t length = 0;
        for (const GameConfigButton &button : s_buttons)
        {
            size_t nameLength = std::strlen(button.pName);
            if (std::strncmp(pText, button.pName, nameLength) == 0)
            {
                mask |= button.bit;
                length = nameLength;
                break;
            }
        }
        // Text that names no button is skipped a character at a time; separators are expected.
        const bool bWord = (*pText >= 'A' && *pText <= 'Z') || (*pText >= '0' && *pText <= '9');
        if (!length && bWord && !bStrayEnded && strayLength < qnCSV_CELL_SIZE - 1)
        {
            stray[strayLength++] = *pText;
            stray[strayLength] = 0;
        }
        else if (strayLength)
            bStrayEnded = true;
        pText += length ? length : 1;
    }
    return mask;
}

static uint32_t Game_FindConfigRow(const char *pKey)
{
    qnASSERT(g_gameConfig.pCSVConfigDatabase);
    qnASSERT(pKey);
    const qnCSVDatabase *pTable = g_gameConfig.pCSVConfigDatabase;
    uint32_t numberOfRows = qnCSVDatabase_GetNumberOfRows(pTable);
    for (uint32_t row = 0; row < numberOfRows; ++row)
    {
        if (std::strcmp(qnCSVDatabase_GetCellString(qnCSVDatabase_GetCell(pTable, row, 0)), pKey) == 0)
            return row;
    }
    return UINT32_MAX;
}

// Said once for the whole run, however often the key is asked for: "the key 'K' holds 'V', " and
// what is wrong with it.
static void Game_WarnAboutKey(const char *pKey, const char *pFormat, ...)
{
    uint32_t row = Game_FindConfigRow(pKey);
    if (row == UINT32_MAX || !g_gameConfig.pWarned || g_gameConfig.pWarned[row])
        return;
    g_gameConfig.pWarned[row] = 1;
    char what[256];
    va_list arguments;
    va_start(arguments, pFormat);
    std::vsnprintf(what, sizeof(what), pFormat, arguments);
    va_end(arguments);
    qnFileManager_ReportFileFault(g_gameConfig.description, "the key '%s' holds '%s', %s", pKey,
                                  Game_GetConfigString(pKey), what);
}

// Operations

bool Game_LoadConfig(void)
{
    Game_UnloadConfig();
    // An empty folder: the file lies directly in the data path. A player's own copy holds only the
    // keys it changes.
    if (!qnFileManager_PushFilePath(nullptr))
        return false;
    g_gameConfig.pCSVConfigDatabase = qnCSVDatabase_LoadLayered(GAME_CONFIG_FILE_NAME);
    qnFileManager_PopFilePath();
    if (!g_gameConfig.pCSVConfigDatabase)
        return false;
    const uint32_t numberOfRows = qnCSVDatabase_GetNumberOfRows(g_gameConfig.pCSVConfigDatabase);
    g_gameConfig.pWarned = (uint8_t *)qnMALLOC(numberOfRows);
    if (!g_gameConfig.pWarned)
    {
        Game_UnloadConfig();
        return false;
    }
    std::memset(g_gameConfig.pWarned, 0, numberOfRows);
    const char *pDataPath = qnFileManager_GetDataPath();
    std::snprintf(g_gameConfig.description, sizeof(g_gameConfig.description), "'%s%s%s'", pDataPath,
                  pDataPath[0] ? "\\" : "", GAME_CONFIG_FILE_NAME);
    return true;
}

void Game_UnloadConfig(void)
{
    if (g_gameConfig.pCSVConfigDatabase)
    {
        qnCSVDatabase_Destroy(g_gameConfig.pCSVConfigDatabase);
        g_gameConfig.pCSVConfigDatabase = nullptr;
    }
    if (g_gameConfig.pWarned)
    {
        qnFREE(g_gameConfig.pWarned);
        g_gameConfig.pWarned = nullptr;
    }
}

const qnCSVDatabase *Game_GetConfigDatabase(void)
{
    return g_gameConfig.pCSVConfigDatabase;
}

const qnCSVCell *Game_GetConfigCell(const char *pKey)
{
    uint32_t row = Game_FindConfigRow(pKey);
    if (row == UINT32_MAX)
        return nullptr;
    // A row without a value reads like a missing key.
    const qnCSVCell *pValue = qnCSVDatabase_GetCell(g_gameConfig.pCSVConfigDatabase, row, 1);
    if (!pValue || !qnCSVDatabase_GetCellString(pValue)[0])
        return nullptr;
    return pValue;
}

const char *Game_GetConfigString(const char *pKey)
{
    const qnCSVCell *pCell = Game_GetConfigCell(pKey);
    return pCell ? qnCSVDatabase_GetCellString(pCell) : nullptr;
}

bool Game_GetConfigBool(const char *pKey)
{
    const qnCSVCell *pCell = Game_GetConfigCell(pKey);
    return pCell && qnCSVDatabase_GetCellBool(pCell);
}

qnFixed Game_GetConfigFixed(const char *pKey)
{
    const qnCSVCell *pCell = Game_GetConfigCell(pKey);
    return pCell ? qnCSVDatabase_GetCellFixed(pCell) : 0;
}

uint32_t Game_GetConfigButtons(const char *pKey)
{
    const char *pText = Game_GetConfigString(pKey);
    char stray[qnCSV_CELL_SIZE];
    uint32_t buttons = Game_ParseButtons(pText, stray);
    // The quit and pause buttons are asked for every frame.
    if (stray[0])
        Game_WarnAboutKey(pKey, "in which '%s' names no button", stray);
    return buttons;
}

uint32_t Game_GetConfigKeys(const char *pKey)
{
    const char *pText = Game_GetConfigString(pKey);
    if (!pText)
        return 0;
    uint32_t codes = 0;
    char stray[qnCSV_CELL_SIZE];
    uint32_t numberOfKeys = qnKeyNames_ParseList(pText, &codes, stray, sizeof(stray));
    if (stray[0])
        Game_WarnAboutKey(pKey, "in which '%s' names no key", stray);
    else if (numberOfKeys > qnKEYNAMES_CODES_PER_WORD)
        Game_WarnAboutKey(pKey, "more than %d keys: the first %d are used", qnKEYNAMES_CODES_PER_WORD,
                          qnKEYNAMES_CODES_PER_WORD);
    return codes;
}

int32_t Game_GetConfigInteger(const char *pKey, int32_t min, int32_t max)
{
    qnASSERT(min <= max);
    const char *pText = Game_GetConfigString(pKey);
    if (!pText)
        return min > 0 ? min : (max < 0 ? max : 0);
    // Only a whole number, sign and digits, within the range is taken as it stands.
    char *pEnd = nullptr;
    errno = 0;
    long value = std::strtol(pText, &pEnd, 10);
    const bool bWhole = pEnd != pText && !*pEnd && errno == 0;
    int32_t held = value < min ? min : (value > max ? max : (int32_t)value);
    if (!bWhole || value != held)
        Game_WarnAboutKey(pKey, "not a whole number from %d to %d: %d is used", (int)min, (int)max, (int)held);
    return held;
}

void Game_ReadConfigTable(const GameConfigTable *pTable, void *pRecord)
{
    qnASSERT(pTable && pRecord);
    for (uint32_t i = 0; i < pTable->numberOfRows; ++i)
    {
        const GameConfigRow &row = pTable->pRows[i];
        qnASSERT(row.offset + sizeof(uint32_t) <= pTable->recordSize);
        uint32_t value = 0;
        switch (row.kind)
        {
        case GameConfigKind_Fixed:
            value = (uint32_t)Game_GetConfigFixed(row.pKey);
            break;
        case GameConfigKind_Integer:
        {
            const qnCSVCell *pCell = Game_GetConfigCell(row.pKey);
            value = pCell ? (uint32_t)qnCSVDatabase_GetCellInt(pCell) : 0;
            break;
        }
        case GameConfigKind_Boolean:
            value = Game_GetConfigBool(row.pKey) ? 1 : 0;
            break;
        case GameConfigKind_Buttons:
            value = Game_GetConfigButtons(row.pKey);
            break;
        case GameConfigKind_Keys:
            value = Game_GetConfigKeys(row.pKey);
            break;
        case GameConfigKind_Switch:
            value = Game_GetConfigCell(row.pKey) ? (Game_GetConfigBool(row.pKey) ? 1u : (uint32_t)-1) : 0u;
            break;
        }
        // A number outside its safe range is held to the nearer end; a missing key stays 0.
        if (row.pMinText && Game_GetConfigCell(row.pKey))
        {
            const int32_t read = (int32_t)value;
            const bool bLow = read < row.min, bHigh = read > row.max;
            if (bLow || bHigh)
            {
                value = (uint32_t)(bLow ? row.min : row.max);
                Game_WarnAboutKey(row.pKey, "outside its safe range %s to %s: %s is used", row.pMinText, row.pMaxText,
                                  bLow ? row.pMinText : row.pMaxText);
            }
        }
        // Every kind fills 32 bits; the field may be signed or not.
        std::memcpy((uint8_t *)pRecord + row.offset, &value, sizeof(value));
    }
}
