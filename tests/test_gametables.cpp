// The character and level tables.
#include "game/charactermanager.h"
#include "game/levelmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

struct GameTablesTest : ::testing::Test
{
    std::string folder;
    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(1024 * 1024));
        ASSERT_TRUE(qnFileManager_Init());
        folder = TestFolder_Make();
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
    }
    void TearDown() override
    {
        LevelManager_Shutdown();
        CharacterManager_Shutdown();
        qnFileManager_Shutdown();
        ::testing::internal::CaptureStdout();
        qnMemoryManager_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos);
        qnPlatform_SetBaseFolder(nullptr);
    }
    void UseShippedData()
    {
        qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
        qnFileManager_SetDataPath("..\\data");
    }
};

std::string CharacterRow(const std::string &name)
{
    std::string row = name + ",info one,info two,42,skin.qns";
    for (int anim = 0; anim < CharacterAnim_Max; ++anim)
        row += ",anim" + std::to_string(anim) + ".qns";
    return row + "\r\n";
}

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

TEST_F(GameTablesTest, ShortRowsAndLongNamesReadAsFarAsTheyGo)
{
    std::string longName(40, 'n');
    ASSERT_TRUE(TestFolder_Write(folder + "data/characters/characters.csv", "Solo,a,b\r\n" + longName + "\r\n"));
    ASSERT_TRUE(CharacterManager_Init());
    ASSERT_EQ(CharacterManager_GetNumberOfCharacters(), 2u);
    const CharacterInfo *pSolo = CharacterManager_GetCharacterInfo(0);
    EXPECT_STREQ(pSolo->skinFileName, "") << "a narrow table gives empty names";
    EXPECT_STREQ(CharacterManager_GetAnimFileName(pSolo, CharacterAnim_Run), "");
    EXPECT_EQ(std::string(CharacterManager_GetCharacterInfo(1)->name), std::string(31, 'N'));
}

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

TEST_F(GameTablesTest, MissingOrEmptyTablesFailTheStart)
{
    ::testing::internal::CaptureStdout();
    EXPECT_FALSE(CharacterManager_Init());
    EXPECT_FALSE(LevelManager_Init());
    ASSERT_TRUE(TestFolder_Write(folder + "data/levels/levels.csv", "# nothing yet\r\n"));
    EXPECT_FALSE(LevelManager_Init());
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Failed to open file 'data\\characters\\characters.csv'"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed to open file 'data\\levels\\levels.csv'"), std::string::npos) << out;
    EXPECT_EQ(LevelManager_GetNumberOfLevels(), 0u);
}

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

} // namespace
