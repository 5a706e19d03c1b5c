// The game configuration: key lookup, the value kinds, button sets, settings
// tables, and the shipped file.
#include "game/cameramanager.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/gamesounds.h"
#include "game/player.h"
#include "game/racemanager.h"
#include "game/rivals.h"
#include "game/trialmanager.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{

// Checks the game configuration from raw text to typed settings: single keys are looked up and
// converted, whole tables are read into records, and the keys the tables name are compared with
// the keys the files hold. The fixture brings up memory and files for each of its tests, and
// UseConfig writes a small file and loads it through the game's own path. After that the tests
// query the loaded table by key or through Game_ReadConfigTable, often capturing the console
// because warnings are part of the contract. The tests of the shipped configuration point the base
// folder at prepared trees instead. The loaded configuration and the base folder are shared by the
// whole process, so each test has to leave them cleared.
struct GameConfigTest : ::testing::Test
{
    void SetUp() override
    {
        // The memory manager comes up first and goes down last, so the file manager lives wholly
        // inside its lifetime. The pool is 4 << 20 bytes, 4 MiB.
        ASSERT_TRUE(qnMemoryManager_Init(4 << 20));
        ASSERT_TRUE(qnFileManager_Init());
    }
    void TearDown() override
    {
        // The order matters: the configuration and the file manager must have let go of their
        // blocks before the count is taken, so that a nonzero count means a leak. Unloading has to
        // be harmless with nothing loaded, since some tests unload by themselves or never load
        // successfully.
        Game_UnloadConfig();
        qnFileManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
        qnMemoryManager_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }
    // Loads the text as the game loads its file.
    void UseConfig(const std::string &text)
    {
        // The data path is relative to the base folder and climbs out of it with "..", so bin and
        // data must stand side by side in the temporary folder, as they do for the game.
        const std::string folder = TestFolder_Make();
        ASSERT_TRUE(TestFolder_Write(folder + "data/gameConfig.txt", text));
        std::filesystem::create_directories(folder + "bin");
        qnPlatform_SetBaseFolder((folder + "bin/").c_str());
        qnFileManager_SetDataPath("..\\data");
        ASSERT_TRUE(Game_LoadConfig());
    }
};

// The one line said of a key whose value is wrong in some way; nothing when what is empty.
std::string Warning(const std::string &key, std::string value, const std::string &what)
{
    // Loading folds values to capitals, and warnings quote the folded text, so the expected line
    // is folded too: "up left" is quoted as "UP LEFT". The cast to unsigned char is needed because
    // toupper is undefined for negative char values.
    for (char &c : value)
        c = (char)std::toupper((unsigned char)c);
    // An empty reason gives an empty string, so the callers compare the captured output with this
    // result in both cases, and a needless warning fails as surely as a missing one.
    return what.empty() ? "" : "\nFile '..\\data\\gameConfig.txt': the key '" + key + "' holds '" + value + "', " + what + ".\n";
}

TEST_F(GameConfigTest, ButtonSets)
{
    // Masks are the OR of the named buttons: BUTTON1 is 0x0010 and BUTTON2 is 0x0020, so the two
    // together give 0x0030. The longest name has to win, because BUTTON11 taken as BUTTON1 would
    // give 0x0010 instead of 0x4000. A stray piece adds no bit, but the sound names around it
    // still count.
    struct Case
    {
        const char *pValue;
        uint32_t mask;
        const char *pWhy;
        const char *pStray;   // the text a warning names, said once; null: no warning
    } cases[] = {
        {"BUTTON1", 0x0010, "one button", nullptr},
        {"BUTTON10", 0x2000, "not BUTTON1 followed by a 0", nullptr},
        {"BUTTON11", 0x4000, "not BUTTON1 twice", nullptr},
        {"BUTTON1BUTTON2", 0x0030, "names run together", nullptr},
        {"BUTTON1+BUTTON2", 0x0030, "any separator", nullptr},
        {"up left", 0x0005, "folded to capitals when loaded", nullptr},
        {"RIGHTDOWN", 0x000A, "cursor keys", nullptr},
        {"BUTTON12", 0x0010, "BUTTON1 and a stray 2", "2"},
        {"BUTTON1+BUTON2", 0x0010, "a misspelt name after a sound one", "BUTON2"},
        {"JUMP", 0, "no known name: never triggers", "JUMP"},
    };
    // All cases share one file under the keys KEY0, KEY1 and so on, so a warning must be tied to
    // its own key and not to the file as a whole.
    std::string text;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        text += "KEY" + std::to_string(i) + "," + cases[i].pValue + "\r\n";
    UseConfig(text);
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
    {
        const std::string key = "KEY" + std::to_string(i);
        ::testing::internal::CaptureStdout();
        // Both queries run inside one capture: the mask must be the same each time, while the
        // warning may appear only once between them.
        EXPECT_EQ(Game_GetConfigButtons(key.c_str()), cases[i].mask) << cases[i].pWhy;
        EXPECT_EQ(Game_GetConfigButtons(key.c_str()), cases[i].mask) << cases[i].pWhy << ", asked again";
        const std::string stray = cases[i].pStray ? std::string("in which '") + cases[i].pStray + "' names no button" : "";
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), Warning(key, cases[i].pValue, stray)) << cases[i].pWhy;
    }
    // A missing key yields the empty mask, the same result as a value with no known name.
    EXPECT_EQ(Game_GetConfigButtons("MISSING"), 0u);
}

TEST_F(GameConfigTest, KeyListsNameThePhysicalKeysOfAButton)
{
    // Up to four key codes are packed into one number, a byte each, with the first key in the
    // lowest byte: Return 40, Space 44 and S 22 give 0x00162C28. An unknown name takes up no byte,
    // so in "Spce+S" the 22 lands in the lowest one. A fifth key is dropped, not wrapped into the
    // others.
    struct Case
    {
        const char *pValue;
        uint32_t codes;
        const char *pWarning;   // what the one warning says of the value; null: none
    } cases[] = {
        {"Return+Space+S", 40 | 44 << 8 | 22 << 16, nullptr},
        {"Left Shift", 225, nullptr},
        {"Spce+S", 22, "in which 'SPCE' names no key"},
        {"A+B+C+D+E", 4 | 5 << 8 | 6 << 16 | 7 << 24, "more than 4 keys: the first 4 are used"},
        {"Jump", 0, "in which 'JUMP' names no key"},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "KEY" + std::to_string(i) + "," + cases[i].pValue + "\r\n";
    // One load serves every case, so the second query of a key below meets the same loaded table
    // as the first and must stay silent.
    UseConfig(text);
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        const std::string key = "KEY" + std::to_string(i);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(Game_GetConfigKeys(key.c_str()), cases[i].codes) << cases[i].pValue;
        EXPECT_EQ(Game_GetConfigKeys(key.c_str()), cases[i].codes) << cases[i].pValue << ", asked again";
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), Warning(key, cases[i].pValue, cases[i].pWarning ? cases[i].pWarning : ""))
            << cases[i].pValue;
    }
    EXPECT_EQ(Game_GetConfigKeys("MISSING"), 0u) << "the button keeps its own key";
}

TEST_F(GameConfigTest, ValueKindsAndLookup)
{
    // SPEED stands twice to show which row wins, NAME has a third column, and NOVALUE has no
    // second one. The other rows have the plain shape of key and value.
    UseConfig("DEBUG_MENU,true\r\n"
              "DISPLAY_FPS,1\r\n"
              "SPEED,2.5\r\n"
              "SPEED,9.0\r\n"
              "NAME,Plim,ignored\r\n"
              "NOVALUE\r\n");
    EXPECT_TRUE(Game_GetConfigBool("DEBUG_MENU")) << "true in any case reads as TRUE";
    EXPECT_FALSE(Game_GetConfigBool("DISPLAY_FPS")) << "1 is not TRUE";
    EXPECT_FALSE(Game_GetConfigBool("DISPLAY_TRICOUNT")) << "missing";
    // Fixed-point numbers carry 16 fraction bits: 2.5 * 65536 = 163840. Had the second row won,
    // the result would be 9 * 65536 = 589824.
    EXPECT_EQ(Game_GetConfigFixed("SPEED"), 163840) << "2.5, and the first row wins";
    EXPECT_EQ(Game_GetConfigFixed("MISSING"), 0);
    EXPECT_STREQ(Game_GetConfigString("NAME"), "PLIM") << "further columns are ignored";
    EXPECT_EQ(Game_GetConfigString("MISSING"), nullptr);
    // Only values are folded to capitals; the name passed to a lookup is not, so callers must
    // spell keys exactly as the file does.
    EXPECT_EQ(Game_GetConfigString("debug_menu"), nullptr) << "keys match byte for byte";
    EXPECT_EQ(Game_GetConfigCell("NOVALUE"), nullptr) << "a row without a value is a missing key";
}

// Every key of the game as first designed, in the order the configuration lists them.
std::vector<std::string> AllKeys(void)
{
    // The order of this list is itself tested: it is compared element by element with the keys the
    // tables read. The first 17 names are written here, and the loops below add 21 tuning values,
    // 6 boxes of 6 keys, 7 offsets of 3 and 3 single keys, 81 in all.
    std::vector<std::string> keys = {"DISPLAY_TRICOUNT", "DISPLAY_FPS", "DEBUG_MENU",
                                     "FLYCAM_TURNSPEED", "FLYCAM_MOVESPEED", "CAMERA_ANGLE", "CAMERA_DISTANCE", "CAMERA_ROTSPEED",
                                     "BUTTON_QUIT", "BUTTON_PAUSE", "BUTTON_JUMP", "BUTTON_FLY", "BUTTON_SPRINT",
                                     "BUTTON_WALLRUN", "BUTTON_GRAB", "BUTTON_CLIMBFROMGRAB",
                                     "BUTTON_DROPFROMGRAB"};
    for (const char *pKey : {"RUN_SPEED", "SPRINT_SPEED", "HORZWALLRUN_SPEED", "VERTWALLRUN_SPEED",
                             "VERTWALLRUN_BOOST", "BALANCE_SPEED", "SLIDE_SPEED", "ACCEL_BLEND", "DECEL_BLEND",
                             "TURN_BLEND", "RUN_TURN_BLEND", "SPRINT_TURN_BLEND", "GRAVITY", "EDGEJUMP_GRAVITY",
                             "HEIGHT", "RADIUS", "STEP_HEIGHT", "STANDINGJUMP_HEIGHT", "RUNNINGJUMP_HEIGHT",
                             "RUNNINGJUMP_DISTANCE", "EDGEJUMP_RATIO"})
        keys.push_back(pKey);
    for (const char *pBox : {"POTENTIALCOLLISION_BBOX", "WALLRUN_BBOX", "BALANCE_BBOX", "GRAB_BBOX", "CLIMB_BBOX",
                             "VAULT_BBOX"})
    {
        // The file lists the minimum corner before the maximum, although the box in memory holds
        // them the other way round; the rows of the tuning table must follow the file's order.
        for (const char *pSuffix : {"_MIN_X", "_MIN_Y", "_MIN_Z", "_MAX_X", "_MAX_Y", "_MAX_Z"})
            keys.push_back(std::string(pBox) + pSuffix);
    }
    for (const char *pOffset : {"GRAB_OFFSET", "DROPANDGRAB_OFFSET", "CLIMBFROMGRAB_OFFSET", "CLIMB_OFFSET",
                                "VAULT_OFFSET", "VERTWALLRUN_OFFSET", "SLIDE_OFFSET"})
    {
        for (const char *pSuffix : {"_X", "_Y", "_Z"})
            keys.push_back(std::string(pOffset) + pSuffix);
    }
    for (const char *pKey : {"HORZWALLRUN_HEIGHT", "HORZWALLRUN_OFFSET", "MIN_GROUNDPLANE_Y"})
        keys.push_back(pKey);
    return keys;
}

// The keys below the line that opens the shipped configuration's departures, in their order.
std::vector<std::string> DepartureKeys(void)
{
    const std::string text = TestFolder_Read(PLIM_SOURCE_DIR "/content/gameConfig.txt");
    const size_t marker = text.find("\r\n# ---- Departures");
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void. The loop below therefore has to cope with a marker that was not found.
    EXPECT_NE(marker, std::string::npos) << "the shipped configuration opens its departures with a marked line";
    std::vector<std::string> keys;
    // Starting at marker + 2 steps over the CR LF that belongs to the line before, so the first
    // line seen is the marker's own and is skipped as a comment. Without a marker the start is the
    // end of the text, and the list comes back empty.
    for (size_t line = marker == std::string::npos ? text.size() : marker + 2; line < text.size();)
    {
        size_t end = text.find("\r\n", line);
        // A last line without CR LF ends at the end of the text; line then becomes size + 2, which
        // ends the loop.
        end = end == std::string::npos ? text.size() : end;
        if (text[line] != '#')
            keys.push_back(text.substr(line, text.find(',', line) - line));
        line = end + 2;
    }
    return keys;
}

// The tests run the game in a tree of its own whose configuration is the shipped one cut at its
// departures, so that every departure key is missing there.
TEST(GameConfigDepartures, AreCutFromTheTreeTheTestsRunIn)
{
    const std::string source = TestFolder_Read(PLIM_SOURCE_DIR "/content/gameConfig.txt");
    const std::string tree = TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt");
    // Three copies are involved: the source in the content folder, the shipped one, which must
    // equal it byte for byte, and the cut one the tests run with.
    EXPECT_EQ(TestFolder_Read(PLIM_SHIPPED_DATA_DIR "/gameConfig.txt"), source) << "the shipped file is the source";
    const size_t marker = source.find("\r\n# ---- Departures");
    ASSERT_NE(marker, std::string::npos);
    // The marker is searched for with its leading CR LF, so two more characters keep the line end
    // of the last row above it. The cut file thus still ends in a complete line.
    EXPECT_EQ(tree, source.substr(0, marker + 2));

    const std::vector<std::string> first = AllKeys();
    const std::set<std::string> firstSet(first.begin(), first.end());
    std::set<std::string> seen;
    for (const std::string &key : DepartureKeys())
    {
        EXPECT_EQ(firstSet.count(key), 0u) << key << " belongs to the first design: it stays above the departures";
        EXPECT_TRUE(seen.insert(key).second) << key << " stands twice among the departures";
        // The line feed before the key and the comma after it make this match a whole key only,
        // not one that merely ends or begins with the same letters.
        EXPECT_EQ(tree.find("\n" + key + ","), std::string::npos) << key << " is left in the tests' tree";
    }
}

TEST_F(GameConfigTest, TheTreeOfTheFirstDesignHoldsEveryKeyOfIt)
{
    // The game finds "..\data" beside its bin folder.
    qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
    qnFileManager_SetDataPath("..\\data");
    ASSERT_TRUE(Game_LoadConfig());

    const std::vector<std::string> keys = AllKeys();
    // The fixed sum guards the list itself: a name lost from or added to AllKeys fails here,
    // before the file is compared with it.
    ASSERT_EQ(keys.size(), 17u + 81u);
    for (const std::string &key : keys)
        EXPECT_NE(Game_GetConfigCell(key.c_str()), nullptr) << key;
    // Every key was found above, so an equal row count leaves no room for an unknown key or for a
    // second row of a known one, which lookup alone would hide behind the first.
    EXPECT_EQ(qnCSVDatabase_GetNumberOfRows(Game_GetConfigDatabase()), keys.size()) << "no stray rows";

    EXPECT_TRUE(Game_GetConfigBool("DEBUG_MENU"));
    EXPECT_FALSE(Game_GetConfigBool("DISPLAY_FPS"));
    EXPECT_FALSE(Game_GetConfigBool("DISPLAY_TRICOUNT"));
    // Wall runs on W, grabs on D: the chase camera holds still while D is down, which suits the
    // moment of a grab but would lose a runner carried far along or up a wall.
    struct Binding
    {
        const char *pKey;
        uint32_t mask;
    } bindings[] = {{"BUTTON_QUIT", 0x4000},   {"BUTTON_PAUSE", 0x0400},         {"BUTTON_JUMP", 0x0010},
                    {"BUTTON_SPRINT", 0x0020}, {"BUTTON_WALLRUN", 0x0040},       {"BUTTON_GRAB", 0x0080},
                    {"BUTTON_FLY", 0x0800},    {"BUTTON_CLIMBFROMGRAB", 0x0010}, {"BUTTON_DROPFROMGRAB", 0x0020}};
    for (const Binding &b : bindings)
        EXPECT_EQ(Game_GetConfigButtons(b.pKey), b.mask) << b.pKey;
    // The conversion drops the fraction rather than rounding: 1.8 * 65536 = 117964.8 gives 117964,
    // and 0.3 * 65536 = 19660.8 gives 19660.
    EXPECT_EQ(Game_GetConfigFixed("HEIGHT"), 117964) << "1.8";
    EXPECT_EQ(Game_GetConfigFixed("RADIUS"), 19660) << "0.3";

    // The shipped file ends its lines in CR LF, as every file the game writes.
    const std::string text = TestFolder_Read(PLIM_DATA_DIR "/gameConfig.txt");
    ASSERT_FALSE(text.empty());
    // The test for i > 0 comes first so that a line feed at the very start of the file counts as
    // bare instead of reading before the text.
    for (size_t i = 0; i < text.size(); ++i)
        ASSERT_TRUE(text[i] != '\n' || (i > 0 && text[i - 1] == '\r')) << "bare LF at byte " << i;
}

// Looked up by name every frame rather than read into a record at start-up.
const char *const kKeysLookedUpEachFrame[] = {"BUTTON_QUIT", "BUTTON_PAUSE"};
// Looked up by name when a race starts.
const char *const kKeysLookedUpPerRace[] = {"CPU_RUNNERS"};

// Keys come back in row order, duplicates included; the comparison with the configuration's order
// depends on both.
std::vector<std::string> TableKeys(const GameConfigTable &table)
{
    std::vector<std::string> keys;
    for (uint32_t i = 0; i < table.numberOfRows; ++i)
        keys.push_back(table.pRows[i].pKey);
    return keys;
}

TEST_F(GameConfigTest, SettingsTablesReadEveryKindIntoItsField)
{
    // One field for each kind of row, plus cases that need watching: a nested member, a key that
    // is missing from the text, and a number with a range.
    struct Record
    {
        qnFixed speed;
        int32_t count;
        int32_t bFlag;
        int32_t bOtherFlag;
        uint32_t buttons;
        qnVector offset;
        int32_t absent;
        int32_t limited;
    };
    static constexpr GameConfigRow rows[] = {
        GAME_CONFIG_ROW("SPEED", Fixed, Record, speed),       GAME_CONFIG_ROW("COUNT", Integer, Record, count),
        GAME_CONFIG_ROW("FLAG", Boolean, Record, bFlag),      GAME_CONFIG_ROW("OTHERFLAG", Boolean, Record, bOtherFlag),
        GAME_CONFIG_ROW("KEYS", Buttons, Record, buttons),    GAME_CONFIG_ROW("OFFSET_Y", Fixed, Record, offset.y),
        GAME_CONFIG_ROW("ABSENT", Integer, Record, absent),
        GAME_CONFIG_RANGED_ROW("LIMITED", Integer, Record, limited, 0, 3),
    };
    // The guard beside every game table: offset.x and offset.z have no row.
    static_assert(!GameConfig_FillsRecord(rows, sizeof(Record)));
    // Here y is named twice and z not at all, so the guard must look at which fields are covered
    // and not be content with the number of rows.
    static constexpr GameConfigRow twice[] = {GAME_CONFIG_ROW("A", Fixed, qnVector, x),
                                              GAME_CONFIG_ROW("B", Fixed, qnVector, y),
                                              GAME_CONFIG_ROW("C", Fixed, qnVector, y)};
    static_assert(!GameConfig_FillsRecord(twice, sizeof(qnVector)), "a field filled twice, another never");

    UseConfig("SPEED,-2.5\r\nCOUNT,-42\r\nFLAG,true\r\nOTHERFLAG,1\r\nKEYS,UP+BUTTON11\r\nOFFSET_Y,0.5\r\nLIMITED,7\r\n");
    Record record;
    // The pattern tells a field that was never written from one that was set to 0: offset.x must
    // still hold 0x55555555 afterwards, while absent, whose key is missing, must have become 0.
    std::memset(&record, 0x55, sizeof(record));
    const GameConfigTable table = GAME_CONFIG_TABLE(rows, Record);
    ::testing::internal::CaptureStdout();
    Game_ReadConfigTable(&table, &record);
    // The warning is searched for within the output, not compared with all of it; this test is
    // about the fields, and the exact line is checked with the player's tuning below.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("'LIMITED' holds '7', outside its safe range 0 to 3: 3 is used"),
              std::string::npos);
    EXPECT_EQ(record.limited, 3) << "a whole number held to its range";
    EXPECT_EQ(record.speed, -163840);
    EXPECT_EQ(record.count, -42);
    EXPECT_EQ(record.bFlag, 1) << "true in any case";
    EXPECT_EQ(record.bOtherFlag, 0) << "1 is not TRUE";
    // UP is 0x0001 and BUTTON11 is 0x4000, so the OR of both is 0x4001.
    EXPECT_EQ(record.buttons, 0x4001u);
    EXPECT_EQ(record.offset.y, 0x8000) << "a member of a member";
    EXPECT_EQ(record.offset.x, 0x55555555) << "a field without a row is left alone";
    EXPECT_EQ(record.absent, 0) << "a missing key writes 0 over what was there";
}

// The field a table's row fills, read from the record.
int32_t FieldOf(const GameConfigTable &table, const void *pRecord, const char *pKey)
{
    // Finds the row by key and copies four bytes from its offset, so one helper can read fields of
    // different 32-bit types without knowing the record. The copy through memcpy keeps clear of
    // alignment and aliasing rules.
    for (uint32_t i = 0; i < table.numberOfRows; ++i)
    {
        if (std::strcmp(table.pRows[i].pKey, pKey) == 0)
        {
            int32_t value;
            std::memcpy(&value, (const uint8_t *)pRecord + table.pRows[i].offset, sizeof(value));
            return value;
        }
    }
    // A key without a row is reported as a failure, because the 0 returned after it could
    // otherwise pass for a real value.
    ADD_FAILURE() << "no row reads " << pKey;
    return 0;
}

// A tuning value far outside its safe range would put the runner outside the level (a speed, a
// radius or a step of 1000) or keep it in the air for ever (no gravity): it is held to the nearer
// end of its range, and one warning names the key, the value and the range.
TEST_F(GameConfigTest, TuningOutsideItsSafeRangeIsHeldToItWithOneWarning)
{
    // Both ends of a range belong to it: 0.05 and 0.5 pass silently. Text that is no number ends
    // at the low end of the speed range, and -1e30, far beyond what 16.16 can hold, must end at
    // -2.5 and not wrap round. A missing key is no value out of range: it stays 0 without a
    // warning, though 0 written out for GRAVITY is raised to 0.01.
    const struct
    {
        const char *pLine;
        const char *pKey;
        double used;
        const char *pWarning;   // after "the key '<key>' holds "; null: none
    } cases[] = {
        {"RUN_SPEED,1000", "RUN_SPEED", 0.5, "'1000', outside its safe range 0.05 to 0.5: 0.5 is used"},
        {"GRAVITY,-0.02", "GRAVITY", 0.01, "'-0.02', outside its safe range 0.01 to 0.05: 0.01 is used"},
        {"GRAVITY,100", "GRAVITY", 0.05, "'100', outside its safe range 0.01 to 0.05: 0.05 is used"},
        {"GRAVITY,0", "GRAVITY", 0.01, "'0', outside its safe range 0.01 to 0.05: 0.01 is used"},
        {"RADIUS,1000", "RADIUS", 0.4, "'1000', outside its safe range 0.2 to 0.4: 0.4 is used"},
        {"STEP_HEIGHT,1000", "STEP_HEIGHT", 0.6, "'1000', outside its safe range 0.2 to 0.6: 0.6 is used"},
        {"POTENTIALCOLLISION_BBOX_MIN_Y,0", "POTENTIALCOLLISION_BBOX_MIN_Y", -1.0,
         "'0', outside its safe range -3.0 to -1.0: -1.0 is used"},
        {"GRAB_OFFSET_Y,-1e30", "GRAB_OFFSET_Y", -2.5, "'-1E30', outside its safe range -2.5 to 0.5: -2.5 is used"},
        {"RUN_SPEED,fast", "RUN_SPEED", 0.05, "'FAST', outside its safe range 0.05 to 0.5: 0.05 is used"},
        {"RUN_SPEED,0.05", "RUN_SPEED", 0.05, nullptr},
        {"RUN_SPEED,0.5", "RUN_SPEED", 0.5, nullptr},
        {"MIN_GROUNDPLANE_Y,0.9", "MIN_GROUNDPLANE_Y", 0.9, nullptr},
        {"# the key missing", "GRAVITY", 0, nullptr},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pLine);
        // The second row is there for the last case, whose own line is only a comment, so that the
        // file still holds a row.
        UseConfig(std::string(c.pLine) + "\r\nOTHER,1\r\n");
        PlayerTuning tuning;
        ::testing::internal::CaptureStdout();
        // The table is read twice in one capture, so a warning repeated on the second read would
        // double the output and fail the comparison.
        Game_ReadConfigTable(&g_playerTuningTable, &tuning);
        Game_ReadConfigTable(&g_playerTuningTable, &tuning);
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The expected value is cut off like the loaded one: 0.05 * 65536 = 3276.8 becomes 3276.
        // Rounding either side alone would put them one unit apart.
        EXPECT_EQ(FieldOf(g_playerTuningTable, &tuning, c.pKey), (qnFixed)(c.used * 65536));
        EXPECT_EQ(out, c.pWarning ? "\nFile '..\\data\\gameConfig.txt': the key '" + std::string(c.pKey) + "' holds " +
                                        c.pWarning + ".\n"
                                  : "")
            << "said once, however often the table is read";
        // Each case starts from a fresh load. GRAVITY is wrong in three cases in a row and must be
        // warned of in each, so the memory of what has been said may not outlast the configuration
        // it was said of.
        Game_UnloadConfig();
    }
}

// The shipped tuning lies within every range, and is taken as it stands.
TEST_F(GameConfigTest, TheShippedTuningIsWithinItsRanges)
{
    qnPlatform_SetBaseFolder(PLIM_SHIPPED_BIN_DIR "/");
    qnFileManager_SetDataPath("..\\data");
    ASSERT_TRUE(Game_LoadConfig());
    PlayerTuning tuning;
    ::testing::internal::CaptureStdout();
    Game_ReadConfigTable(&g_playerTuningTable, &tuning);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    for (uint32_t i = 0; i < g_playerTuningTable.numberOfRows; ++i)
    {
        const GameConfigRow &row = g_playerTuningTable.pRows[i];
        if (row.kind == GameConfigKind_Fixed)
        {
            // The plain lookup knows no ranges, so equality with the field shows that no shipped
            // value was moved by its range.
            EXPECT_EQ(FieldOf(g_playerTuningTable, &tuning, row.pKey), Game_GetConfigFixed(row.pKey)) << row.pKey;
            // A row made without a range has no minimum text. This keeps a new fixed-point tuning
            // row from being added without one.
            EXPECT_NE(row.pMinText, nullptr) << row.pKey << " has no range";
        }
    }
}

// A switch tells a missing key (the first design's way) from one that says FALSE.
TEST_F(GameConfigTest, SwitchesTellAMissingKeyFromFalse)
{
    // The kind has three results: 1 for TRUE, -1 for any other value that is present, such as 7,
    // and 0 for a missing key. Code that tests such a field only for nonzero would take FALSE for
    // on.
    struct Record
    {
        int32_t on, off, other, missing;
    };
    static constexpr GameConfigRow rows[] = {
        GAME_CONFIG_ROW("ON", Switch, Record, on), GAME_CONFIG_ROW("OFF", Switch, Record, off),
        GAME_CONFIG_ROW("OTHER", Switch, Record, other), GAME_CONFIG_ROW("MISSING", Switch, Record, missing)};
    UseConfig("ON,true\r\nOFF,FALSE\r\nOTHER,7\r\n");
    Record record;
    const GameConfigTable table = GAME_CONFIG_TABLE(rows, Record);
    Game_ReadConfigTable(&table, &record);
    EXPECT_EQ(record.on, 1);
    EXPECT_EQ(record.off, -1);
    EXPECT_EQ(record.other, -1);
    EXPECT_EQ(record.missing, 0);
}

// The start-up tables and the keys looked up by name are every key the game reads: those of the
// first design in the order the configuration lists them, and every departure.
TEST(GameConfigTables, TogetherReadEveryKeyInTheConfigurationsOrder)
{
    // The pieces are joined in the order in which the keys of the first design stand in the file,
    // which is why the keys looked up each frame come between the camera and the player's tuning.
    // Moving a piece breaks the comparison at the end.
    std::vector<std::string> read = TableKeys(g_gameSettingsTable);
    for (const std::string &key : TableKeys(g_keyBindingsTable))
        read.push_back(key);
    for (const char *pKey : kKeysLookedUpPerRace)
        read.push_back(pKey);
    for (const std::string &key : TableKeys(g_cameraSettingsTable))
        read.push_back(key);
    for (const char *pKey : kKeysLookedUpEachFrame)
        read.push_back(pKey);
    for (const std::string &key : TableKeys(g_playerTuningTable))
        read.push_back(key);
    for (const std::string &key : TableKeys(g_soundSettingsTable))
        read.push_back(key);
    for (const std::string &key : TableKeys(g_trialSettingsTable))
        read.push_back(key);
    for (const GameConfigTable *pTable : {&g_raceSettingsTable, &g_rivalSettingsTable})
    {
        for (const std::string &key : TableKeys(*pTable))
            read.push_back(key);
    }
    const std::vector<std::string> departures = DepartureKeys();
    const std::set<std::string> departureSet(departures.begin(), departures.end());
    std::vector<std::string> first;
    std::set<std::string> readDepartures;
    for (const std::string &key : read)
    {
        // Departures go into a set, so neither their order nor a second reader matters. The rest
        // stay in a list, where a key read twice, left out or out of place shows up.
        if (departureSet.count(key))
            readDepartures.insert(key);
        else
            first.push_back(key);
    }
    EXPECT_EQ(first, AllKeys());
    EXPECT_EQ(readDepartures, departureSet);
}

TEST_F(GameConfigTest, EveryKeyOfTheShippedFileIsReadAndEveryKeyReadIsInTheFile)
{
    qnPlatform_SetBaseFolder(PLIM_SHIPPED_BIN_DIR "/");
    qnFileManager_SetDataPath("..\\data");
    ASSERT_TRUE(Game_LoadConfig());

    // Order is of no interest here, so all readers are merged into one set; the two loops below
    // then check it against the file in both directions.
    std::set<std::string> read(std::begin(kKeysLookedUpEachFrame), std::end(kKeysLookedUpEachFrame));
    read.insert(std::begin(kKeysLookedUpPerRace), std::end(kKeysLookedUpPerRace));
    for (const GameConfigTable *pTable :
         {&g_gameSettingsTable, &g_keyBindingsTable, &g_cameraSettingsTable, &g_playerTuningTable, &g_soundSettingsTable,
          &g_trialSettingsTable, &g_raceSettingsTable, &g_rivalSettingsTable})
    {
        for (const std::string &key : TableKeys(*pTable))
            read.insert(key);
    }
    const qnCSVDatabase *pFile = Game_GetConfigDatabase();
    for (uint32_t row = 0; row < qnCSVDatabase_GetNumberOfRows(pFile); ++row)
    {
        const std::string key = qnCSVDatabase_GetCellString(qnCSVDatabase_GetCell(pFile, row, 0));
        EXPECT_EQ(read.count(key), 1u) << key << " is in the file, but nothing reads it";
    }
    for (const std::string &key : read)
        EXPECT_NE(Game_GetConfigCell(key.c_str()), nullptr) << key << " is read, but not in the file";

    // Each value lands in the field named after its key; boxes hold the
    // maximum corner first.
    PlayerTuning tuning;
    // Both records are left unfilled until the tables are read; each of their fields checked below
    // has to be written by a row.
    CameraSettings camera;
    Game_ReadConfigTable(&g_playerTuningTable, &tuning);
    Game_ReadConfigTable(&g_cameraSettingsTable, &camera);
    // A sample across the records, chosen to include nested corners and vectors, where a row with
    // the wrong offset would put the value into a neighbouring field.
    struct Field
    {
        qnFixed value;
        const char *pKey;
    } fields[] = {
        {tuning.runSpeed, "RUN_SPEED"},
        {tuning.edgeJumpRatio, "EDGEJUMP_RATIO"},
        {tuning.potentialCollisionBBox.max.y, "POTENTIALCOLLISION_BBOX_MAX_Y"},
        {tuning.potentialCollisionBBox.min.y, "POTENTIALCOLLISION_BBOX_MIN_Y"},
        {tuning.grabBBox.max.y, "GRAB_BBOX_MAX_Y"},
        {tuning.grabBBox.min.x, "GRAB_BBOX_MIN_X"},
        {tuning.vaultBBox.max.y, "VAULT_BBOX_MAX_Y"},
        {tuning.grabOffset.z, "GRAB_OFFSET_Z"},
        {tuning.climbOffset.y, "CLIMB_OFFSET_Y"},
        {tuning.vertWallRunOffset.z, "VERTWALLRUN_OFFSET_Z"},
        {tuning.horzWallRunOffset, "HORZWALLRUN_OFFSET"},
        {tuning.minGroundPlaneY, "MIN_GROUNDPLANE_Y"},
        {camera.flyCamMoveSpeed, "FLYCAM_MOVESPEED"},
        {camera.cameraDistance, "CAMERA_DISTANCE"},
    };
    for (const Field &f : fields)
    {
        EXPECT_EQ(f.value, Game_GetConfigFixed(f.pKey)) << f.pKey;
        EXPECT_NE(f.value, 0) << f.pKey << ": a zero would not show a wrong field";
    }
    // Swapped corners would turn the box inside out, so the maximum must lie above the minimum.
    EXPECT_GT(tuning.grabBBox.max.y, tuning.grabBBox.min.y);
    EXPECT_EQ(tuning.buttonJump, 0x0010u);
    EXPECT_EQ(tuning.buttonDropFromGrab, 0x0020u);
}

TEST_F(GameConfigTest, AMissingFileFailsTheLoad)
{
    // The fresh folder is given no configuration, so the load fails at opening the file. The
    // message names the path as the game spells it, with the relative data path and a backslash,
    // not the full path on disk.
    std::string folder = TestFolder_Make();
    qnPlatform_SetBaseFolder(folder.c_str());
    qnFileManager_SetDataPath("..\\data");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(Game_LoadConfig());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nFailed to open file '..\\data\\gameConfig.txt'.\n");
    EXPECT_EQ(qnFileManager_GetFilePath(), nullptr) << "the folder pushed for the load is popped";
}

TEST(GameStartUp, TheConfigurationChoosesTheFirstState)
{
    // This test does without the fixture: it goes through Game_Init and Game_Shutdown, the game's
    // whole start and end, instead of setting up the managers by itself.
    qnPlatformWindow *pWindow = TestSupport_GetWindow();
    ASSERT_NE(pWindow, nullptr);

    // The shipped file: the debug menu first, no overlays.
    qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
    // States that do nothing: only the choice of the first one is looked at.
    static const GameStateFuncs s_emptyStates[GameState_Max] = {};
    Game_SetStateTable(s_emptyStates);
    // With pacing off the updates need not wait for the frame time. It is global, so it is
    // switched on again at the end.
    qnEngine_SetPacing(false);
    ASSERT_TRUE(Game_Init(pWindow, 16, 640, 480));
    // Game_Init only loads the settings and leaves the state at Null; the chosen state is entered
    // by the first update, so a check made before it would see nothing of the choice.
    EXPECT_EQ(Game_GetState(), GameState_Null);
    ASSERT_TRUE(Game_Update());
    EXPECT_EQ(Game_GetState(), GameState_DebugMenu) << "the first frame enters the debug menu";
    EXPECT_FALSE(Game_GetSettings()->bDisplayFPS);
    EXPECT_FALSE(Game_GetSettings()->bDisplayTriCount);
    EXPECT_NE(Game_GetConfigDatabase(), nullptr);
    Game_Shutdown();
    EXPECT_EQ(Game_GetConfigDatabase(), nullptr) << "shutdown destroys the table";

    // DEBUG_MENU other than TRUE: the front end; the overlays as the file says.
    std::string folder = TestFolder_Make();
    // "1" is not TRUE, so the debug menu stays off, while "True" is folded to capitals and turns
    // the frame rate display on. DISPLAY_TRICOUNT is left out on purpose to show the default.
    ASSERT_TRUE(TestFolder_Write(folder + "data/gameConfig.txt", "DEBUG_MENU,1\r\nDISPLAY_FPS,True\r\n"));
    ASSERT_TRUE(TestFolder_Write(folder + "bin/plim", ""));
    // The overlay font and the game's tables are part of every start.
    for (const char *pName : {"fonts/font.qnf", "fonts/font0.dds", "characters/characters.csv", "characters/tricks.csv",
                              "levels/levels.csv"})
    {
        // The data files are copied from the tests' tree into the temporary one, with their
        // subfolders made first, because the second start looks for everything beside its own bin
        // folder.
        std::filesystem::path target = folder + "data/" + pName;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(std::string(PLIM_DATA_DIR) + "/" + pName, target,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    qnPlatform_SetBaseFolder((folder + "bin/").c_str());
    ASSERT_TRUE(Game_Init(pWindow, 16, 640, 480));
    ASSERT_TRUE(Game_Update());
    EXPECT_EQ(Game_GetState(), GameState_FrontEnd);
    EXPECT_TRUE(Game_GetSettings()->bDisplayFPS);
    EXPECT_FALSE(Game_GetSettings()->bDisplayTriCount) << "missing reads as false";
    Game_Shutdown();

    // No file: the start fails, and says which file.
    std::remove((folder + "data/gameConfig.txt").c_str());
    ::testing::internal::CaptureStdout();
    // Only the configuration has been removed since the successful start, so the failure can be
    // put down to it. The message is searched for within the output, which leaves room for other
    // lines from the start.
    EXPECT_FALSE(Game_Init(pWindow, 16, 640, 480));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("\nFailed to open file '..\\data\\gameConfig.txt'.\n"),
              std::string::npos);

    // The state table, the pacing and the base folder outlive the test in the same process, so
    // they are put back for the tests that run after it.
    Game_SetStateTable(nullptr);
    qnEngine_SetPacing(true);
    qnPlatform_SetBaseFolder(nullptr);
}

} // namespace
