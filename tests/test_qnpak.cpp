// The qnpak tool: a folder packed and unpacked again is the same folder, the engine opens every
// file of the pak by name, and hostile or unfit input is refused with a non-zero exit.
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>

namespace
{

// Runs qnpak with the arguments; returns its exit status. Output goes to a file in the folder.
int RunPak(const std::string &folder, const std::string &arguments)
{
    std::string command = std::string(PLIM_BIN_DIR) + "/qnpak " + arguments + " > " + folder + "out.txt 2>&1";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string RandomText(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string text;
    while (text.size() < length)
        text += random() % 2 ? "grab,0.4\r\n" : std::string(1, (char)random());
    text.resize(length);
    return text;
}

TEST(QnPak, CreateThenExtractGivesTheSameFilesAndTheEngineOpensThem)
{
    const std::string folder = TestFolder_Make();
    const std::map<std::string, std::string> files = {
        {"levels/city/city.qns", RandomText(20000, 1)},
        {"levels/city/Road.dds", std::string(4096, '\x55')},
        {"characters/runner.csv", "name,speed\r\nrunner,0.15\r\n"},
        {"tiny.txt", "x"},
        {"empty.bin", ""},
    };
    for (const auto &file : files)
        ASSERT_TRUE(TestFolder_Write(folder + "in/" + file.first, file.second));

    ASSERT_EQ(RunPak(folder, "create " + folder + "level.pak " + folder + "in"), 0) << TestFolder_Read(folder + "out.txt");
    ASSERT_EQ(RunPak(folder, "list " + folder + "level.pak"), 0);
    const std::string listing = TestFolder_Read(folder + "out.txt");
    EXPECT_NE(listing.find("levels\\city\\city.qns"), std::string::npos) << listing;
    ASSERT_EQ(RunPak(folder, "extract " + folder + "level.pak " + folder + "out"), 0) << TestFolder_Read(folder + "out.txt");
    for (const auto &file : files)
    {
        bool bFound = false;
        EXPECT_EQ(TestFolder_Read(folder + "out/" + file.first, &bFound), file.second) << file.first;
        EXPECT_TRUE(bFound) << file.first;
    }

    // The same folder packs to the same bytes.
    ASSERT_EQ(RunPak(folder, "create " + folder + "again.pak " + folder + "in"), 0);
    EXPECT_EQ(TestFolder_Read(folder + "again.pak"), TestFolder_Read(folder + "level.pak"));

    // The engine finds each file under its folder, in whatever case it is asked for.
    ASSERT_TRUE(qnMemoryManager_Init(4 << 20));
    ASSERT_TRUE(qnFileManager_Init());
    qnPlatform_SetBaseFolder(folder.c_str());
    qnFileManager_SetDataPath(nullptr);
    ASSERT_TRUE(qnFileManager_OpenPakFile("level.pak", false));
    EXPECT_EQ(qnFileManager_GetNumberOfPakFileChunks(), files.size());
    EXPECT_STREQ(qnFileManager_GetPakFileChunk(0)->header.fileName, "characters\\runner.csv") << "sorted by name";
    for (const auto &file : files)
    {
        std::string name = file.first;
        for (char &c : name)
            c = c == '/' ? '\\' : (char)std::toupper((unsigned char)c);
        // Loose copies exist only in in/ and out/: what opens came from the pak.
        qnFileStream *pStream = qnFileManager_Open(name.c_str(), "rb");
        ASSERT_NE(pStream, nullptr) << name;
        std::string bytes(file.second.size(), 0);
        if (!bytes.empty())
        {
            EXPECT_EQ(pStream->Read(&bytes[0], 1, (int)bytes.size(), pStream), (int)bytes.size());
        }
        EXPECT_EQ(bytes, file.second) << name;
        pStream->Close(pStream);
    }
    qnFileManager_Shutdown();
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
    qnMemoryManager_Shutdown();
    qnPlatform_SetBaseFolder(nullptr);
}

// A pak of one stored chunk with any name, written by hand.
std::string PakWithName(const std::string &name)
{
    std::string pak(4 + 264, '\0');
    pak[0] = 1;
    pak.replace(4, name.size(), name);
    pak[4 + 256] = 1;           // one byte of data
    pak[4 + 260] = 5;           // stored in a block of 5
    pak += std::string("\x01\0\0\0z", 5);
    return pak;
}

TEST(QnPak, RefusesWhatItCannotDoSafely)
{
    const std::string folder = TestFolder_Make();
    struct Case
    {
        const char *pWhy;
        std::string arguments;
    } cases[] = {
        {"no command", ""},
        {"unknown command", "pack a b"},
        {"missing pak", "list " + folder + "missing.pak"},
        {"missing folder", "create " + folder + "x.pak " + folder + "missing"},
        {"name with ..", "extract " + folder + "dotdot.pak " + folder + "out"},
        {"name with .. in the middle", "extract " + folder + "middle.pak " + folder + "out"},
        {"absolute name", "extract " + folder + "absolute.pak " + folder + "out"},
        {"damaged pak", "extract " + folder + "damaged.pak " + folder + "out"},
        {"name over 255 characters", "create " + folder + "long.pak " + folder + "long"},
    };
    ASSERT_TRUE(TestFolder_Write(folder + "dotdot.pak", PakWithName("..\\escaped.txt")));
    ASSERT_TRUE(TestFolder_Write(folder + "middle.pak", PakWithName("a\\..\\..\\escaped.txt")));
    ASSERT_TRUE(TestFolder_Write(folder + "absolute.pak", PakWithName("\\tmp\\escaped.txt")));
    std::string damaged = PakWithName("ok.txt");
    damaged.pop_back();
    ASSERT_TRUE(TestFolder_Write(folder + "damaged.pak", damaged));
    ASSERT_TRUE(TestFolder_Write(folder + "long/" + std::string(200, 'd') + "/" + std::string(60, 'f'), "x"));

    for (const Case &c : cases)
    {
        EXPECT_NE(RunPak(folder, c.arguments), 0) << c.pWhy;
        EXPECT_FALSE(TestFolder_Read(folder + "out.txt").empty()) << c.pWhy << ": says why";
    }
    bool bFound = true;
    TestFolder_Read(folder + "escaped.txt", &bFound);
    EXPECT_FALSE(bFound) << "nothing written outside the folder";
    TestFolder_Read("/tmp/escaped.txt", &bFound);
    EXPECT_FALSE(bFound);
    TestFolder_Read(folder + "long.pak", &bFound);
    EXPECT_FALSE(bFound) << "no pak left behind";
}

} // namespace
