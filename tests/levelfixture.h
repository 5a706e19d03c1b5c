// A test that loads built levels as the race does (tests/levelstart.h): the engine on the test
// window with the pool the test asks for, reading the build's data folder, the game's managers
// that the level's actors use, and the level unloaded again at the end.
#pragma once

#include "tests/levelstart.h"
#include "tests/testsupport.h"

#include "qnengine/qnengine.h"
#include "qnengine/qnplatform.h"

#include <gtest/gtest.h>

class BuiltLevelTest : public ::testing::Test
{
protected:
    explicit BuiltLevelTest(uint32_t memoryPoolSize) : m_memoryPoolSize(memoryPoolSize)
    {
    }
    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, m_memoryPoolSize));
        qnPlatform_SetBaseFolder(PLIM_BINARY_DIR "/");
        qnFileManager_SetDataPath("data");
        ASSERT_TRUE(LevelStart_StartGame());
    }
    void TearDown() override
    {
        LevelStart_Unload(&m_level);
        LevelStart_StopGame();
        qnEngine_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    uint32_t m_memoryPoolSize;
    LevelStart m_level;
};
