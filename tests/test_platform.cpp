// Engine paths on the host: backslashes, folders relative to the program, letter case, and the
// folders that belong to the player.
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>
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
    // tolower is defined only for values an unsigned char can hold, so the cast keeps a name with
    // bytes above 127 from passing a negative number.
    for (char &c : path)
        c = c == '/' ? '\\' : (char)std::tolower((unsigned char)c);
    return path;
}
#else
const char kSeparator = '/';
// Letter case counts on these hosts and '/' is the one separator, so the path is compared exactly
// as the platform spelled it.
std::string HostForm(const std::string &path)
{
    return path;
}
#endif

// The base folder is set to bin, a sibling of Data, so a test path such as "..\\data" climbs out
// of bin before its components are matched. The names on disk mix upper and lower case on purpose,
// so that a match made regardless of case can be told from an exact one.
struct PlatformPathTest : ::testing::Test
{
    // Names are appended directly, as in root + "bin", so this has to end with a separator.
    std::string root;
    void SetUp() override
    {
        // One folder per test: tests run in parallel.
        root = TestSupport_OutputFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A previous run leaves its files behind, and some tests depend on their absence: mkfifo,
        // for one, fails if fifo.txt already exists.
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root + "bin");
        std::filesystem::create_directories(root + "Data/Fonts");
        // The stream is a temporary, so it is flushed and closed at the end of the statement and
        // the four bytes are on disk before a test reads them.
        std::ofstream(root + "Data/Fonts/Font.QNF") << "font";
        std::ofstream(root + "Data/gameConfig.txt") << "config";
        qnPlatform_SetBaseFolder((root + "bin/").c_str());
    }
    // The base folder is set through a free function and does not go away with the fixture, so
    // each SetUp is paired with this call.
    void TearDown() override { qnPlatform_SetBaseFolder(nullptr); }

    // A failed resolve becomes the text "<failed>", so a comparison shows it as an ordinary
    // mismatch and the unfilled buffer is never read.
    std::string Resolve(const char *pPath, bool bForWriting = false)
    {
        char host[1024];
        return qnPlatform_ResolvePath(pPath, bForWriting, host, sizeof(host)) ? host : "<failed>";
    }
};

// The ".." stays in the expected path: resolving corrects the spelling of components but does not
// fold "bin/.." away. For example "..\\DATA\\\\GAMECONFIG.TXT" becomes root +
// "bin/../Data/gameConfig.txt", with the doubled separator gone and both names spelled as on disk.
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
    // Both sides go through HostForm, so Windows compares regardless of case and separator, while
    // other hosts compare every letter.
    for (const Case &c : cases)
        EXPECT_EQ(HostForm(Resolve(c.pPath)), HostForm(root + c.pHost)) << c.pWhy;
}

TEST_F(PlatformPathTest, OpenFileReadsAndCreatesThroughMatchedFolders)
{
    FILE *pFile = qnPlatform_OpenFile("..\\DATA\\FONTS\\FONT.QNF", "rb");
    ASSERT_NE(pFile, nullptr);
    // The file holds 4 bytes and the buffer 8 zeroed ones, so fread comes back short with 4 and
    // the text is still terminated for the string comparison.
    char text[8] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof(text), pFile), 4u);
    EXPECT_STREQ(text, "font");
    std::fclose(pFile);

    // New.txt does not exist, so only its folders can be matched; the file name itself is created
    // as given. The check below uses the exact spelling Data/Fonts, which fails on a
    // case-sensitive host if a second "data/fonts" was used instead.
    pFile = qnPlatform_OpenFile("..\\data\\fonts\\New.txt", "wb");
    ASSERT_NE(pFile, nullptr);
    std::fclose(pFile);
    EXPECT_TRUE(std::filesystem::exists(root + "Data/Fonts/New.txt")) << "created in the matched folder";

    EXPECT_EQ(qnPlatform_OpenFile("..\\data\\nothing\\here.txt", "rb"), nullptr);
}

TEST_F(PlatformPathTest, MissingFoldersAreMadeAndWritableOnesKnown)
{
    EXPECT_TRUE(qnPlatform_IsFolderWritable("..\\data")) << "matched in another case";
    EXPECT_FALSE(qnPlatform_IsFolderWritable("..\\data\\gameConfig.txt")) << "a file is no folder";
    EXPECT_FALSE(qnPlatform_IsFolderWritable("..\\nowhere")) << "a folder that is not there";

    // The first two names match Data/Fonts on disk, and only New and Deeper are created, in the
    // spelling given here. The calls below then reach them in lower case, so they depend on this
    // one having run.
    EXPECT_TRUE(qnPlatform_CreateFolders("..\\DATA\\fonts\\New\\Deeper"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "Data/Fonts/New/Deeper")) << "made below the folders that match";
    EXPECT_TRUE(qnPlatform_CreateFolders("..\\data\\fonts\\new\\")) << "a folder already there";
    EXPECT_TRUE(qnPlatform_IsFolderWritable("..\\data\\fonts\\new\\deeper"));
    EXPECT_FALSE(qnPlatform_CreateFolders("..\\data\\gameConfig.txt\\below")) << "a file in the way";
}

#ifndef _WIN32
// Sets environment variables for one case (null unsets) and puts them back afterwards.
struct ScopedEnvironment
{
    // One entry per Set call, in call order. An empty optional means the variable was unset, which
    // is kept apart from one set to an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void Set(const char *pName, const char *pValue)
    {
        const char *pOld = std::getenv(pName);
        // The old value is copied into a string before the variable changes, because setenv and
        // unsetenv may invalidate the pointer getenv returned.
        saved.emplace_back(pName, pOld ? std::optional<std::string>(pOld) : std::nullopt);
        if (pValue)
            setenv(pName, pValue, 1);
        else
            unsetenv(pName);
    }
    ~ScopedEnvironment()
    {
        // Undone from last to first, so a variable set twice ends with its first value: going from
        // A to B to C saves A and B, and the loop puts back B, then A.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it)
        {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
};

TEST(PlatformFolders, PlayerFilesLieBelowTheDataHomeOfTheEnvironment)
{
    struct Case
    {
        const char *pDataHome;  // null: unset
        const char *pFolder;    // below HOME when relative
        const char *pWhy;
    } cases[] = {
        {"/srv/games/data", "/srv/games/data/plim/", "XDG_DATA_HOME names it"},
        {"/srv/games/data/", "/srv/games/data/plim/", "with a trailing separator"},
        {nullptr, ".local/share/plim/", "unset: below the home folder"},
        {"", ".local/share/plim/", "empty counts as unset"},
        {"relative/data", ".local/share/plim/", "a relative path is ignored"},
    };
    for (const Case &c : cases)
    {
        // Declared inside the loop, so the destructor restores both variables before the next case
        // saves them again.
        ScopedEnvironment environment;
        environment.Set("HOME", "/home/runner");
        environment.Set("XDG_DATA_HOME", c.pDataHome);
        char folder[1024];
        ASSERT_TRUE(qnPlatform_GetUserDataFolder("plim", folder, sizeof(folder))) << c.pWhy;
        // An absolute entry is the whole answer; a relative one is put below HOME, so
        // ".local/share/plim/" becomes "/home/runner/.local/share/plim/". The trailing separator
        // is part of what is compared.
        std::string expected = c.pFolder[0] == '/' ? c.pFolder : std::string("/home/runner/") + c.pFolder;
        EXPECT_EQ(folder, expected) << c.pWhy;
    }
    // The scoped variables are restored by now, so this call sees the machine's own. Eight bytes
    // cannot hold even the fallback's ".local/share/plim/", which is 18 characters long.
    char small[8];
    EXPECT_FALSE(qnPlatform_GetUserDataFolder("plim", small, sizeof(small))) << "no room for the folder";
}

// A folder that is named but missing yields none, even though Pictures exists in that case. The
// fallback to Pictures applies only when neither the variable nor the settings file names a
// pictures folder.
TEST(PlatformFolders, PicturesAreFoundWhereTheDesktopKeepsThem)
{
    struct Case
    {
        const char *pPicturesVariable;  // XDG_PICTURES_DIR, below the home folder ("~" stands for it)
        const char *pUserDirs;          // the line of ~/.config/user-dirs.dirs, or null for no file
        std::vector<const char *> folders; // folders made below the home folder
        const char *pFound;             // below the home folder; null: none
        const char *pWhy;
    } cases[] = {
        {"~/Shots", nullptr, {"Shots", "Pictures"}, "Shots/", "XDG_PICTURES_DIR first"},
        {nullptr, "XDG_PICTURES_DIR=\"$HOME/Bilder\"", {"Bilder", "Pictures"}, "Bilder/", "the desktop's own name"},
        {nullptr, "XDG_PICTURES_DIR=\"$HOME/\"", {"Pictures"}, nullptr, "set to the home folder: there is none"},
        {nullptr, "XDG_MUSIC_DIR=\"$HOME/Music\"", {"Pictures"}, "Pictures/", "not named: ~/Pictures"},
        {nullptr, nullptr, {"Pictures"}, "Pictures/", "no settings: ~/Pictures"},
        {nullptr, "XDG_PICTURES_DIR=\"$HOME/Gone\"", {"Pictures"}, nullptr, "named but missing"},
        {nullptr, nullptr, {}, nullptr, "nothing there"},
    };
    std::string base = TestFolder_Make();
    int index = 0;
    for (const Case &c : cases)
    {
        // Each case gets a home of its own (home0, home1 and so on), so a Pictures folder made for
        // one case cannot satisfy a later one that expects none.
        std::string home = base + "home" + std::to_string(index++);
        for (const char *pFolder : c.folders)
            std::filesystem::create_directories(home + "/" + pFolder);
        if (c.pUserDirs)
        {
            ASSERT_TRUE(TestFolder_Write(home + "/.config/user-dirs.dirs", std::string("# written by xdg-user-dirs-update\n") + c.pUserDirs + "\n"));
        }
        // Adding 1 skips the "~" and keeps the slash, so "~/Shots" becomes home + "/Shots".
        std::string pictures = c.pPicturesVariable ? home + (c.pPicturesVariable + 1) : "";
        ScopedEnvironment environment;
        environment.Set("HOME", home.c_str());
        // Unset so that the settings are looked for in .config below the home made here; a value
        // from the machine running the test would lead elsewhere.
        environment.Set("XDG_CONFIG_HOME", nullptr);
        environment.Set("XDG_PICTURES_DIR", c.pPicturesVariable ? pictures.c_str() : nullptr);
        char folder[1024];
        bool bFound = qnPlatform_GetPicturesFolder(folder, sizeof(folder));
        EXPECT_EQ(bFound, c.pFound != nullptr) << c.pWhy;
        // The buffer is read only after a success that was also expected; the line above has
        // already reported a disagreement.
        if (bFound && c.pFound)
        {
            EXPECT_EQ(folder, home + "/" + c.pFound) << c.pWhy;
        }
    }
}
#endif

TEST_F(PlatformPathTest, OnlyRegularFilesOpenAndNothingWaits)
{
    // A folder named like a text file: only its type on disk, not its name, can tell that it must
    // be refused.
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
        // The steady clock never jumps when the system time is adjusted, so the difference
        // measures the call alone.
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
            // Read straight after the failed open, before the next case's call can replace the
            // text. The two texts keep an absent file apart from one that exists but has the wrong
            // type.
            EXPECT_STREQ(qnPlatform_GetFileError(), c.pError) << c.pPath << " " << c.pMode;
        }
    }
}

TEST_F(PlatformPathTest, AWrittenFileReplacesAnOldOneWhole)
{
    // Written, flushed and renamed over a file that exists (which the runtime's rename refuses on Windows).
    const std::string from = root + "Data/new.txt", to = root + "Data/gameConfig.txt";
    // The host variant is given the full path built from root in its exact spelling, unlike the
    // engine paths with backslashes used elsewhere.
    FILE *pFile = qnPlatform_OpenHostFile(from.c_str(), "wb");
    ASSERT_NE(pFile, nullptr);
    EXPECT_EQ(std::fwrite("fresh", 1, 5, pFile), 5u);
    // This call closes the file, so no fclose follows. Its result matters because buffered bytes
    // may reach the disk only at this point, after fwrite has already reported success.
    EXPECT_TRUE(qnPlatform_CloseWrittenFile(pFile));
    EXPECT_TRUE(qnPlatform_ReplaceFile(from.c_str(), to.c_str()));
    std::ifstream in(to);
    // The extra parentheses keep the line from being parsed as a function declaration. "fresh" is
    // one byte shorter than the old "config", so writing over the old bytes in place would read
    // back as "freshg".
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
    // Names can be appended to the folder directly only if it ends this way.
    EXPECT_EQ(folder.back(), kSeparator);
    EXPECT_TRUE(std::filesystem::is_directory(folder));
}

TEST(Platform, OverlongComponentsFail)
{
    // Common file systems limit one name to 255 bytes. 300 is beyond that, yet the name itself
    // fits the 1024-byte buffer, so it is the component that is too long.
    std::string path(300, 'a');
    char host[1024];
    EXPECT_FALSE(qnPlatform_ResolvePath(path.c_str(), false, host, sizeof(host)));
    EXPECT_EQ(qnPlatform_OpenFile(path.c_str(), "rb"), nullptr);
}

} // namespace
