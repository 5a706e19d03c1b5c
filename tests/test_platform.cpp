// Engine paths on the host: backslashes, folders relative to the program, letter case.
#include "qnengine/qnplatform.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace
{

#ifdef _WIN32
// Windows names ignore letter case and take either separator: the platform keeps a
// path's own spelling, so paths compare in one case with one separator.
const char kSeparator = '\\';
std::string HostForm(std::string path)
{
    for (char &c : path)
        c = c == '/' ? '\\' : (char)std::tolower((unsigned char)c);
    return path;
}
#else
const char kSeparator = '/';
std::string HostForm(const std::string &path)
{
    return path;
}
#endif

struct PlatformPathTest : ::testing::Test
{
    std::string root;
    void SetUp() override
    {
        // One folder per test: tests run in parallel.
        root = TestSupport_OutputFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "bin");
        std::filesystem::create_directories(root + "Data/Fonts");
        std::ofstream(root + "Data/Fonts/Font.QNF") << "font";
        std::ofstream(root + "Data/gameConfig.txt") << "config";
        qnPlatform_SetBaseFolder((root + "bin/").c_str());
    }
    void TearDown() override { qnPlatform_SetBaseFolder(nullptr); }

    std::string Resolve(const char *pPath, bool bForWriting = false)
    {
        char host[1024];
        return qnPlatform_ResolvePath(pPath, bForWriting, host, sizeof(host)) ? host : "<failed>";
    }
};

TEST_F(PlatformPathTest, ComponentsMatchWithoutRegardToCase)
{
    struct Case
    {
        const char *pPath;
        const char *pHost;
        const char *pWhy;
    } cases[] = {
        {"..\\data\\fonts\\font.qnf", "bin/../Data/Fonts/Font.QNF", "every component in another case"},
        {"..\\Data\\Fonts\\Font.QNF", "bin/../Data/Fonts/Font.QNF", "exact names"},
        {"..\\DATA\\\\GAMECONFIG.TXT", "bin/../Data/gameConfig.txt", "empty components are skipped"},
        {"../data/fonts/font.qnf", "bin/../Data/Fonts/Font.QNF", "host separators work too"},
        {"..\\data\\missing.txt", "bin/../Data/missing.txt", "a missing name keeps its own case"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HostForm(Resolve(c.pPath)), HostForm(root + c.pHost)) << c.pWhy;
}

TEST_F(PlatformPathTest, OpenFileReadsAndCreatesThroughMatchedFolders)
{
    FILE *pFile = qnPlatform_OpenFile("..\\DATA\\FONTS\\FONT.QNF", "rb");
    ASSERT_NE(pFile, nullptr);
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof(text), pFile), 4u);
    EXPECT_STREQ(text, "font");
    std::fclose(pFile);

    pFile = qnPlatform_OpenFile("..\\data\\fonts\\New.txt", "wb");
    ASSERT_NE(pFile, nullptr);
    std::fclose(pFile);
    EXPECT_TRUE(std::filesystem::exists(root + "Data/Fonts/New.txt")) << "created in the matched folder";

    EXPECT_EQ(qnPlatform_OpenFile("..\\data\\nothing\\here.txt", "rb"), nullptr);
}

TEST_F(PlatformPathTest, OnlyRegularFilesOpenAndNothingWaits)
{
    std::filesystem::create_directories(root + "Data/Folder.txt");
    struct Case
    {
        const char *pPath;
        const char *pMode;
        const char *pError;   // null: it opens
    } cases[] = {
        {"..\\data\\gameConfig.txt", "rb", nullptr},
        {"..\\data\\missing.txt", "rb", "missing"},
        {"..\\data\\nowhere\\missing.txt", "rb", "missing"},
        {"..\\data\\folder.txt", "rb", "not a regular file"},
#ifdef _WIN32
        {"\\\\.\\NUL", "rb", "not a regular file"},
        {"CON", "rb", "not a regular file"},
#else
        {"/dev/null", "rb", "not a regular file"},
        {"/dev/null", "wb", "not a regular file"},
        {"..\\data\\fifo.txt", "rb", "not a regular file"},
        {"..\\data\\fifo.txt", "ab", "not a regular file"},
#endif
    };
#ifndef _WIN32
    // A FIFO with no writer: opening it for reading would wait for one for ever.
    ASSERT_EQ(mkfifo((root + "Data/fifo.txt").c_str(), 0600), 0);
#endif
    for (const Case &c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        FILE *pFile = qnPlatform_OpenFile(c.pPath, c.pMode);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.pPath;
        EXPECT_EQ(pFile != nullptr, c.pError == nullptr) << c.pPath << " " << c.pMode;
        if (pFile)
        {
            std::fclose(pFile);
        }
        else if (c.pError)
        {
            EXPECT_STREQ(qnPlatform_GetFileError(), c.pError) << c.pPath << " " << c.pMode;
        }
    }
}

TEST_F(PlatformPathTest, AWrittenFileReplacesAnOldOneWhole)
{
    // Written, flushed and renamed over a file that exists (which the runtime's rename refuses on Windows).
    const std::string from = root + "Data/new.txt", to = root + "Data/gameConfig.txt";
    FILE *pFile = qnPlatform_OpenHostFile(from.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(std::fwrite("fresh", 1, 5, pFile), 5u);
    EXPECT_TRUE(qnPlatform_CloseWrittenFile(pFile));
    EXPECT_TRUE(qnPlatform_ReplaceFile(from.c_str(), to.c_str()));
    std::ifstream in(to);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "fresh");
    EXPECT_FALSE(std::filesystem::exists(from));
    EXPECT_FALSE(qnPlatform_ReplaceFile(from.c_str(), to.c_str())) << "nothing left to rename";
    EXPECT_STREQ(qnPlatform_GetFileError(), "missing");
}

TEST(Platform, ExecutableFolderEndsWithASeparator)
{
    std::string folder = qnPlatform_GetExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(folder.back(), kSeparator);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(Platform, OverlongComponentsFail)
{
    std::string path(300, 'a');
    char host[1024];
    EXPECT_FALSE(qnPlatform_ResolvePath(path.c_str(), false, host, sizeof(host)));
    EXPECT_EQ(qnPlatform_OpenFile(path.c_str(), "rb"), nullptr);
}

} // namespace
