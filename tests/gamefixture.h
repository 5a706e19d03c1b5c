// The whole game on a data folder of a test's own: a copy of the shipped data whose tables the
// test replaces, started through Game_Init with the real state table, driven frame by frame by
// an input script (as the launcher's --input) or by held keys set from the test.
#pragma once

#include "game/game.h"
#include "launcher/options.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

struct GameFixture : ::testing::Test
{
    std::string folder;      // holds "bin" and "data"
    std::string data;        // the data folder, with a trailing '/'
    Options options = {};
    bool bStarted = false;

    void SetUp() override
    {
        folder = TestFolder_Make();
        data = folder + "data/";
        std::error_code error;
        std::filesystem::copy(PLIM_DATA_DIR, data, std::filesystem::copy_options::recursive, error);
        ASSERT_FALSE(error) << error.message();
        std::filesystem::create_directories(folder + "bin", error);
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        qnEngine_SetPacing(false);
    }

    void TearDown() override
    {
        if (bStarted)
        {
            Game_Quit();
            EXPECT_FALSE(Game_Update()) << "the frame after Game_Quit ends the program";
        }
        Options_Uninstall();
        Options_Free(&options);
        TestSupport_RemoveFakeKeys();
        qnEngine_SetPacing(true);
        qnPlatform_SetBaseFolder(nullptr);
    }

    // A file below the data folder.
    void Write(const std::string &name, const std::string &bytes) { ASSERT_TRUE(TestFolder_Write(data + name, bytes)); }

    // Starts the game; a script replaces the keyboard as the launcher's --input does, and without
    // one the test holds keys with Hold.
    void Start(const char *pScript = nullptr)
    {
        if (pScript)
        {
            ASSERT_TRUE(Options_ParseInputScript("script", pScript, &options));
            Options_Install(&options);
        }
        else
        {
            TestSupport_InstallFakeKeys();
        }
        qnPlatform_SetBaseFolder((folder + "bin/").c_str());
        ASSERT_TRUE(Game_Init(TestSupport_GetWindow(), 16, 640, 480));
        bStarted = true;
    }

    void Hold(uint32_t buttons) { TestSupport_SetKeys(buttons); }

    void Frames(int count)
    {
        for (int i = 0; i < count; ++i)
            ASSERT_TRUE(Game_Update());
    }

    // One frame with the buttons held, then one with none: a press and its release.
    void Press(uint32_t buttons)
    {
        Hold(buttons);
        Frames(1);
        Hold(0);
        Frames(1);
    }

    // Frames until the running fade ends; returns how many ran.
    int FramesUntilTheFadeEnds(int limit = 100)
    {
        int frames = 0;
        while (Game_IsFading() && frames < limit)
        {
            EXPECT_TRUE(Game_Update());
            ++frames;
        }
        return frames;
    }
};
