// The game configuration: "gameConfig.txt", a table of key and value rows read
// once at start-up. Keys are capitals (the loader folds every cell); action
// buttons are stored as button names and turned into bits when asked for.
//
// A module with several settings reads them through a constant table of
// {key, kind, field} rows into one plain record of 32-bit fields, in the order
// the configuration lists its keys, rather than asking key by key:
//
//     static constexpr GameConfigRow s_rows[] = {
//         GAME_CONFIG_ROW("RUN_SPEED", Fixed, PlayerTuning, runSpeed),
//         GAME_CONFIG_RANGED_ROW("GRAVITY", Fixed, PlayerTuning, gravity, 0.01, 0.05),
//         GAME_CONFIG_ROW("GRAB_BBOX_MIN_X", Fixed, PlayerTuning, grabBBox.min.x),
//     };
//     static_assert(GameConfig_FillsRecord(s_rows, sizeof(PlayerTuning)));
//     static_assert(GameConfig_RangesAreSound(s_rows));
//     const GameConfigTable g_playerTuningTable = GAME_CONFIG_TABLE(s_rows, PlayerTuning);
//     Game_ReadConfigTable(&g_playerTuningTable, &tuning);
//
// Only the few keys read every frame (the quit and pause buttons), and the
// one read when a race starts ("CPU_RUNNERS"), are asked for by name.
#pragma once

#include "qnengine/qntypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

struct qnCSVCell;
struct qnCSVDatabase;

// How a row's value reads; a missing key gives 0 in every kind.
enum GameConfigKind
{
    GameConfigKind_Fixed,    // qnFixed: decimal text as 16.16
    GameConfigKind_Integer,  // int32_t: decimal integer
    GameConfigKind_Boolean,  // int32_t: 1 only for "TRUE"
    GameConfigKind_Buttons,  // uint32_t: union of the named buttons' bits
    GameConfigKind_Keys,     // uint32_t: up to four physical keys named as SDL names them, one code a byte (qnkeynames.h)
    GameConfigKind_Switch,   // int32_t: 1 for "TRUE", -1 for any other text, 0 when missing: for a
                             // switch whose first design is on, that a missing key must keep
};

// One row of a settings table: the key, the field of the record it fills and, for a number that
// is only safe within a range, that range: a value outside it is held to its nearer end, with one
// warning that names the key, the value and the range. A missing key still gives 0.
struct GameConfigRow
{
    const char *pKey;
    GameConfigKind kind;
    uint32_t offset;       // of the field in the record
    const char *pMinText;  // the range as written, for the warning; null: any value is taken
    const char *pMaxText;
    int32_t min;           // the range in the field's units (16.16 for a fixed-point row)
    int32_t max;
};

// The rows of one record, read in order.
struct GameConfigTable
{
    const GameConfigRow *pRows;
    uint32_t numberOfRows;
    uint32_t recordSize;
};

// The field type each kind fills: a row naming any other type does not compile.
template <GameConfigKind kind, typename Field>
constexpr uint32_t GameConfig_FieldOffset(size_t offset)
{
    constexpr bool bUnsigned = kind == GameConfigKind_Buttons || kind == GameConfigKind_Keys;
    static_assert(std::is_same_v<Field, std::conditional_t<bUnsigned, uint32_t, int32_t>>,
                  "buttons and keys fill a uint32_t field, every other kind an int32_t (qnFixed) field");
    return (uint32_t)offset;
}

// A row for Record's field, which may be a member of a member (grabBBox.min.x).
#define GAME_CONFIG_ROW(pKey, kind, Record, field)                                                       \
    GameConfigRow{pKey, GameConfigKind_##kind,                                                           \
                  GameConfig_FieldOffset<GameConfigKind_##kind, decltype(((Record *)nullptr)->field)>(  \
                      offsetof(Record, field))}
// A bound written as a number, converted as the configuration's text is: 16.16 truncated toward
// zero for a fixed-point row, a whole number for an integer row.
template <GameConfigKind kind>
consteval int32_t GameConfig_Bound(double value)
{
    static_assert(kind == GameConfigKind_Fixed || kind == GameConfigKind_Integer, "only numbers have a range");
    return kind == GameConfigKind_Fixed ? (int32_t)(value * 65536.0) : (int32_t)value;
}

// A row whose value is safe only from min to max (numbers, as they would be written in the file).
#define GAME_CONFIG_RANGED_ROW(pKey, kind, Record, field, min, max)                                      \
    GameConfigRow{pKey,                                                                                  \
                  GameConfigKind_##kind,                                                                 \
                  GameConfig_FieldOffset<GameConfigKind_##kind, decltype(((Record *)nullptr)->field)>(  \
                      offsetof(Record, field)),                                                          \
                  #min,                                                                                  \
                  #max,                                                                                  \
                  GameConfig_Bound<GameConfigKind_##kind>(min),                                          \
                  GameConfig_Bound<GameConfigKind_##kind>(max)}
#define GAME_CONFIG_TABLE(rows, Record) {rows, (uint32_t)qnARRAY_COUNT(rows), (uint32_t)sizeof(Record)}

// Whether the rows fill every 32-bit field of a record of that size, each
// exactly once; for a static_assert beside each table.
template <size_t numberOfRows>
constexpr bool GameConfig_FillsRecord(const GameConfigRow (&rows)[numberOfRows], size_t recordSize)
{
    if (numberOfRows * sizeof(uint32_t) != recordSize)
        return false;
    for (size_t i = 0; i < numberOfRows; ++i)
    {
        if (rows[i].offset % sizeof(uint32_t) != 0 || rows[i].offset >= recordSize)
            return false;
        for (size_t j = i + 1; j < numberOfRows; ++j)
        {
            if (rows[j].offset == rows[i].offset)
                return false;
        }
    }
    return true;
}

// Whether every range of the rows runs from its low end to its high end; for a static_assert.
template <size_t numberOfRows>
constexpr bool GameConfig_RangesAreSound(const GameConfigRow (&rows)[numberOfRows])
{
    for (const GameConfigRow &row : rows)
    {
        if ((row.pMinText != nullptr) != (row.pMaxText != nullptr) || row.min > row.max)
            return false;
    }
    return true;
}

bool Game_LoadConfig(void);                          // "gameConfig.txt" directly in the data path; false if it did not load
void Game_UnloadConfig(void);                        // destroys the table; nothing to do when none is loaded
const qnCSVDatabase *Game_GetConfigDatabase(void);   // the loaded table, or null
const qnCSVCell *Game_GetConfigCell(const char *pKey); // value of the first row with exactly this key, or null
const char *Game_GetConfigString(const char *pKey);  // null when missing
bool Game_GetConfigBool(const char *pKey);           // true only for "TRUE"; false when missing
qnFixed Game_GetConfigFixed(const char *pKey);       // decimal text as 16.16; 0 when missing
uint32_t Game_GetConfigButtons(const char *pKey);    // union of the named buttons' bits; 0 when missing
uint32_t Game_GetConfigKeys(const char *pKey);       // the named physical keys' codes, one a byte; 0 when missing or none is known
int32_t Game_GetConfigInteger(const char *pKey, int32_t min, int32_t max); // decimal, held to min..max, missing as 0; a value outside or not whole is warned about once
void Game_ReadConfigTable(const GameConfigTable *pTable, void *pRecord); // every row in order into its field, held to its range
