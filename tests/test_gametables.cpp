// The character, level and trick tables.
#include "game/charactermanager.h"
#include "game/levelmanager.h"
#include "game/trickmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace
{

// Fixture that gives each test a running memory manager and file manager and a folder of its own
// to hold hand-written tables. Tests write a csv under that folder, start one or more of the
// managers and look at what was read. SetUp starts none of the table managers, because the tests
// check what their Init returns.
struct GameTablesTest : ::testing::Test
{
    std::string folder;
    void SetUp() override
    {
        // The memory manager starts first and is shut down last, so the file manager and the
        // tables live entirely within its lifetime. A failed ASSERT here ends SetUp, and the test
        // body is then skipped.
        ASSERT_TRUE(qnMemoryManager_Init(1024 * 1024));
        ASSERT_TRUE(qnFileManager_Init());
        // The tests append "data/..." straight to this string, so it has to end in a separator.
        folder = TestFolder_Make();
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
    }
    void TearDown() override
    {
        // The three table managers are shut down whichever of them the test started, so each
        // Shutdown has to cope with a manager that was not started or whose Init failed. They go
        // before the file and memory managers.
        TrickManager_Shutdown();
        LevelManager_Shutdown();
        CharacterManager_Shutdown();
        qnFileManager_Shutdown();
        ::testing::internal::CaptureStdout();
        // The shutdown's printed output is captured because it is the evidence: the word
        // "Unresolved" in it fails the test that has just run, even if all its own checks passed.
        qnMemoryManager_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos);
        qnPlatform_SetBaseFolder(nullptr);
    }
    // Points the managers at the data folder beside the binaries instead of the test's own folder.
    // It has to be called before a manager's Init, which is when the table is read. PLIM_BIN_DIR
    // must be a string literal, since the slash is joined to it at compile time.
    void UseShippedData()
    {
        qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
        qnFileManager_SetDataPath("..\\data");
    }
};

// Builds one full row: name in column 0, two info texts, the value in column 3, the skin in column
// 4, then one file per animation. Animation i lands in column 5 + i, so animation 18 is in column
// 23.
std::string CharacterRow(const std::string &name)
{
    std::string row = name + ",info one,info two,42,skin.qns";
    for (int anim = 0; anim < CharacterAnim_Max; ++anim)
        row += ",anim" + std::to_string(anim) + ".qns";
    return row + "\r\n";
}

// Twelve rows go in and ten come out, so the valid indices are 0 to 9 and index 10 gives null. Row
// 3 is then read cell by cell to pin down which column feeds which field.
TEST_F(GameTablesTest, CharactersAreTheFirstTenRowsInFileOrder)
{
    std::string table;
    for (int i = 0; i < 12; ++i)
        table += CharacterRow("runner" + std::to_string(i));
    ASSERT_TRUE(TestFolder_Write(folder + "data/characters/characters.csv", table));
    ASSERT_TRUE(CharacterManager_Init());
    ASSERT_EQ(CharacterManager_GetNumberOfCharacters(), 10u) << "rows after the tenth are ignored";
    EXPECT_EQ(CharacterManager_GetCharacterInfo(10), nullptr);

    const CharacterInfo *pInfo = CharacterManager_GetCharacterInfo(3);
    ASSERT_NE(pInfo, nullptr);
    EXPECT_STREQ(CharacterManager_GetName(pInfo), "RUNNER3") << "cells are capitals after loading";
    EXPECT_STREQ(pInfo->info2, "INFO TWO");
    EXPECT_EQ(pInfo->value, 42);
    EXPECT_STREQ(CharacterManager_GetSkinFileName(pInfo), "SKIN.QNS");
    EXPECT_STREQ(CharacterManager_GetAnimFileName(pInfo, CharacterAnim_Idle), "ANIM0.QNS") << "column 5";
    EXPECT_STREQ(CharacterManager_GetAnimFileName(pInfo, CharacterAnim_Slide), "ANIM18.QNS") << "column 23";
}

// The first row stops after three cells and the second after one, so the skin and animation
// columns are absent from the whole table. Those fields must read as empty strings, not as null or
// leftover memory.
TEST_F(GameTablesTest, ShortRowsAndLongNamesReadAsFarAsTheyGo)
{
    std::string longName(40, 'n');
    ASSERT_TRUE(TestFolder_Write(folder + "data/characters/characters.csv", "Solo,a,b\r\n" + longName + "\r\n"));
    ASSERT_TRUE(CharacterManager_Init());
    ASSERT_EQ(CharacterManager_GetNumberOfCharacters(), 2u);
    const CharacterInfo *pSolo = CharacterManager_GetCharacterInfo(0);
    EXPECT_STREQ(pSolo->skinFileName, "") << "a narrow table gives empty names";
    EXPECT_STREQ(CharacterManager_GetAnimFileName(pSolo, CharacterAnim_Run), "");
    // Forty letters are cut to 31, which leaves room for the terminator in a 32-character cell.
    EXPECT_EQ(std::string(CharacterManager_GetCharacterInfo(1)->name), std::string(31, 'N'));
}

// Four lines give three levels, because the line starting with # is not counted as a row. The
// third cell of the second row is ignored.
TEST_F(GameTablesTest, LevelsAreEveryRowWithItsPakFile)
{
    ASSERT_TRUE(TestFolder_Write(folder + "data/levels/levels.csv",
                                 "# name, pak\r\nDocks,docks.pak\r\nRoofs,roofs.pak,extra\r\nEmpty\r\n"));
    ASSERT_TRUE(LevelManager_Init());
    ASSERT_EQ(LevelManager_GetNumberOfLevels(), 3u);
    EXPECT_STREQ(LevelManager_GetLevelInfo(0)->name, "DOCKS");
    EXPECT_STREQ(LevelManager_GetLevelInfo(1)->pakFileName, "ROOFS.PAK");
    EXPECT_STREQ(LevelManager_GetLevelInfo(2)->pakFileName, "") << "a row with only a name has no pak file";
    EXPECT_EQ(LevelManager_GetLevelInfo(3), nullptr);
}

// AddLevel returns the index of the new level: with one row from the table, the next index is 1. A
// refused level returns -1 and leaves the count alone.
TEST_F(GameTablesTest, ALevelAddedAfterTheTableComesLast)
{
    ASSERT_TRUE(TestFolder_Write(folder + "data/levels/levels.csv", "Docks,docks.pak\r\n"));
    ASSERT_TRUE(LevelManager_Init());
    // The path is 6 + 60 + 9 = 75 characters long. It must come back whole and in its own letter
    // case, unlike table cells, which are cut and turned into capitals.
    const std::string longPath = "..\\..\\" + std::string(60, 'd') + "\\yard.pak";
    ASSERT_EQ(LevelManager_AddLevel("YARD", longPath.c_str()), 1);
    ASSERT_EQ(LevelManager_GetNumberOfLevels(), 2u);
    EXPECT_STREQ(LevelManager_GetLevelInfo(0)->pakFileName, "DOCKS.PAK") << "the table's rows stay as they were";
    EXPECT_STREQ(LevelManager_GetLevelInfo(1)->name, "YARD");
    EXPECT_EQ(LevelManager_GetLevelInfo(1)->pakFileName, longPath) << "a path longer than a table cell";
    EXPECT_EQ(LevelManager_AddLevel("HUGE", std::string(300, 'p').c_str()), -1) << "longer than any engine path";
    EXPECT_EQ(LevelManager_GetNumberOfLevels(), 2u);
}

// Nothing has been written yet, so the first two starts find no file. The third finds a file
// holding just a comment line, which counts as no rows and fails too.
TEST_F(GameTablesTest, MissingOrEmptyTablesFailTheStart)
{
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CharacterManager_Init());
    EXPECT_FALSE(LevelManager_Init());
    ASSERT_TRUE(TestFolder_Write(folder + "data/levels/levels.csv", "# nothing yet\r\n"));
    EXPECT_FALSE(LevelManager_Init());
    std::string out = ::testing::internal::GetCapturedStdout();
    // The message names the path with the data path in front and backslashes between its parts, so
    // a change to how paths are joined shows up here.
    EXPECT_NE(out.find("Failed to open file 'data\\characters\\characters.csv'"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to open file 'data\\levels\\levels.csv'"), std::string::npos) << out;
    // A failed start must leave an empty table, not a half-filled one.
    EXPECT_EQ(LevelManager_GetNumberOfLevels(), 0u);
}

// Other code and data may count on the first entry, so this checks index 0 of each table and not
// just that the names occur somewhere.
TEST_F(GameTablesTest, TheShippedTablesNameTheCityAndARunner)
{
    UseShippedData();
    ASSERT_TRUE(CharacterManager_Init());
    ASSERT_TRUE(LevelManager_Init());
    ASSERT_GE(LevelManager_GetNumberOfLevels(), 1u);
    EXPECT_STREQ(LevelManager_GetLevelInfo(0)->name, "CITY");
    EXPECT_STREQ(LevelManager_GetLevelInfo(0)->pakFileName, "CITY.PAK");
    ASSERT_GE(CharacterManager_GetNumberOfCharacters(), 1u);
    EXPECT_STREQ(CharacterManager_GetName(CharacterManager_GetCharacterInfo(0)), "RUNNER");
}

// Forty rows are written and the last eight must be dropped. Row i holds i * 10, -i and a flag
// that is "true" for odd i, so each expected value can be worked out from the index.
TEST_F(GameTablesTest, TricksAreTheFirstThirtyTwoRows)
{
    std::string table = "# name, description, two numbers, flag\r\n";
    for (int i = 0; i < 40; ++i)
        table += "Trick " + std::to_string(i) + ",Move " + std::to_string(i) + "," + std::to_string(i * 10) + ",-" +
                 std::to_string(i) + (i % 2 ? ",true" : ",no") + "\r\n";
    ASSERT_TRUE(TestFolder_Write(folder + "data/characters/tricks.csv", table));
    ASSERT_TRUE(TrickManager_Init());
    ASSERT_EQ(TrickManager_GetNumberOfTricks(), 32u) << "one per bit of a profile's trick set";
    EXPECT_EQ(TrickManager_GetTrick(32), nullptr);
    // Row 31 is the last one kept: 31 * 10 gives 310, the second number is -31, and 31 is odd, so
    // its flag is set.
    const Trick *pTrick = TrickManager_GetTrick(31);
    ASSERT_NE(pTrick, nullptr);
    EXPECT_STREQ(TrickManager_GetName(pTrick), "TRICK 31");
    EXPECT_STREQ(TrickManager_GetDescription(pTrick), "MOVE 31");
    EXPECT_EQ(TrickManager_GetValue1(pTrick), 310);
    EXPECT_EQ(TrickManager_GetValue2(pTrick), -31);
    EXPECT_TRUE(TrickManager_GetFlag(pTrick)) << "\"true\" is TRUE once folded";
    // Row 30 is even and its cell says "no", which must read as false.
    EXPECT_FALSE(TrickManager_GetFlag(TrickManager_GetTrick(30)));
    // Giving the length makes the comparison cover all the reserved bytes; a plain C string would
    // stop at the first zero.
    EXPECT_EQ(std::string(pTrick->reserved, sizeof(pTrick->reserved)), std::string(sizeof(pTrick->reserved), 0));

    // A narrow table reads as far as it goes; no table fails the start.
    ASSERT_TRUE(TestFolder_Write(folder + "data/characters/tricks.csv", "Roll\r\n"));
    // Init runs again with no Shutdown in between. It must replace the old table, so the count
    // falls from 32 to 1, and the missing number cells read as 0.
    ASSERT_TRUE(TrickManager_Init());
    ASSERT_EQ(TrickManager_GetNumberOfTricks(), 1u);
    EXPECT_STREQ(TrickManager_GetDescription(TrickManager_GetTrick(0)), "");
    EXPECT_EQ(TrickManager_GetValue2(TrickManager_GetTrick(0)), 0);
    std::filesystem::remove(folder + "data/characters/tricks.csv");
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(TrickManager_Init());
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("characters\\tricks.csv"), std::string::npos);
    // The one trick loaded just before must be gone after the failed start.
    EXPECT_EQ(TrickManager_GetNumberOfTricks(), 0u);
}

// Checks the real table for what the game needs from it: enough tricks, and a name and a
// description for each.
TEST_F(GameTablesTest, TheShippedTrickTableIsFull)
{
    UseShippedData();
    ASSERT_TRUE(TrickManager_Init());
    EXPECT_GE(TrickManager_GetNumberOfTricks(), 12u);
    EXPECT_LE(TrickManager_GetNumberOfTricks(), 32u);
    std::set<std::string> names;
    // GetTrick returns null just past the last trick, and that ends the loop.
    for (uint32_t i = 0; const Trick *pTrick = TrickManager_GetTrick(i); ++i)
    {
        EXPECT_NE(TrickManager_GetName(pTrick)[0], 0) << "trick " << i;
        EXPECT_NE(TrickManager_GetDescription(pTrick)[0], 0) << TrickManager_GetName(pTrick);
        // insert reports false in second when the name is already in the set. Names are compared
        // as loaded, in capitals, so two that differ just in letter case count as duplicates.
        EXPECT_TRUE(names.insert(TrickManager_GetName(pTrick)).second)
            << TrickManager_GetName(pTrick) << ": profiles name tricks, so every name is one trick's";
    }
}

} // namespace
