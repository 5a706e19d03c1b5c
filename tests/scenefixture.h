// A started engine with a data folder of its own, and a scene built with the
// scene writer, opened as a loose file or as a chunk of a pak.
#pragma once

#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"
#include "tools/pakwriter.h"
#include "tools/scenewriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

struct SceneFixture : ::testing::Test
{
    std::string folder;          // holds "data"
    std::vector<uint8_t> scene;  // the scene being built
    std::string error;           // the writer's last refusal
    uint32_t baselineBlocks = 0; // what the started engine itself holds

    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 8 << 20));
        folder = TestFolder_Make();
        std::filesystem::create_directories(folder + "data");
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
        baselineBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }

    void TearDown() override
    {
        qnFileManager_ClosePakFile();
        qnEngine_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // Blocks allocated since the engine started, once an open pak is closed.
    uint32_t NewBlocks()
    {
        qnFileManager_ClosePakFile();
        return qnMemoryManager_GetNumberOfUsedBlocks() - baselineBlocks;
    }

    void WriteDataFile(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        ASSERT_TRUE(TestFolder_Write(folder + "data/" + name, std::string(bytes.begin(), bytes.end())));
    }

    // The scene as "data/scene.qns", or as "scene.qns" inside "data/scene.pak" (a memory stream).
    qnFileStream *Open(bool bPak = false) { return OpenBytes(scene, bPak); }

    qnFileStream *OpenBytes(const std::vector<uint8_t> &bytes, bool bPak = false)
    {
        qnFileManager_ClosePakFile();
        if (bPak)
        {
            std::string pakError;
            EXPECT_TRUE(PakWriter_Write((folder + "data/scene.pak").c_str(), {{"scene.qns", bytes}}, &pakError))
                << pakError;
            EXPECT_TRUE(qnFileManager_OpenPakFile("scene.pak", false));
        }
        else
            WriteDataFile("scene.qns", bytes);
        qnFileStream *pStream = qnFileManager_Open("scene.qns", "rb");
        EXPECT_NE(pStream, nullptr);
        return pStream;
    }

    static void Close(qnFileStream *pStream) { pStream->Close(pStream); }
};

// Little-endian words in place, for damaging a good scene.
inline void SceneFixture_PutU32(std::vector<uint8_t> *pBytes, size_t offset, uint32_t value)
{
    std::memcpy(pBytes->data() + offset, &value, sizeof(value));
}

inline uint32_t SceneFixture_GetU32(const std::vector<uint8_t> &bytes, size_t offset)
{
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof(value));
    return value;
}

inline qnVector SceneFixture_Vector(int x, int y, int z)
{
    return {x * qnFIXED_ONE, y * qnFIXED_ONE, z * qnFIXED_ONE};
}
