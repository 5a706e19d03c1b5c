// The five player profiles: writing one and reading it back, and how the reader takes files
// that differ from what the writer makes.
#include "game/charactermanager.h"
#include "game/profilemanager.h"
#include "game/trickmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The values are the row numbers of characters.csv as SetUp writes it, so they serve directly as
// indices into characterStats and for ProfileManager_GetCharacterStats. Changing the order of the
// rows means changing the order here.
enum Character { Ann, Bob, Cid };
// Each value is one bit of unlockedTricks, its position being the trick's row in tricks.csv,
// counted from 0: Gainer is the fifth row, so 1u << 4, or 16. Rows 2 and 3, Dash and Tic Tac, have
// no name here because no test expects them.
enum TrickBit { Roll = 1u << 0, Kong = 1u << 1, Gainer = 1u << 4, Webster = 1u << 5 };

// Gives each test a data folder of its own with three characters, six tricks and no profiles. The
// managers start from the memory manager upwards and stop in the opposite order. SetUp leaves the
// profiles unloaded, so that a test can put files in place first.
struct ProfileTest : ::testing::Test
{
    // Both are joined to relative paths without a separator, so both must end in a slash. A test
    // that moves the data elsewhere has to change the two together and set the base folder again.
    std::string folder, records;
    void SetUp() override
    {
        // Room for a profile file of a megabyte.
        ASSERT_TRUE(qnMemoryManager_Init(8 << 20));
        ASSERT_TRUE(qnFileManager_Init());
        folder = TestFolder_Make();
        records = folder + "data/records/";
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
        // The tables must be on disk before the two managers start below, since that is when they
        // are read. A test that rewrites them later has to shut both managers down and start them
        // again.
        ASSERT_TRUE(TestFolder_Write(folder + "data/characters/characters.csv", "Ann\r\nBob\r\nCid\r\n"));
        ASSERT_TRUE(TestFolder_Write(folder + "data/characters/tricks.csv",
                                     "Roll\r\nKong\r\nDash\r\nTic Tac\r\nGainer\r\nWebster\r\n"));
        // The folder starts empty, so a Load finds only the profiles that the test itself has
        // written or saved.
        std::filesystem::create_directories(records);
        ASSERT_TRUE(TrickManager_Init());
        ASSERT_TRUE(CharacterManager_Init());
    }
    void TearDown() override
    {
        // This also runs for a test that never loaded the profiles in this process, as when only a
        // death test's child did, so the shutdown has to cope with a manager that was not started.
        ProfileManager_Shutdown();
        CharacterManager_Shutdown();
        TrickManager_Shutdown();
        qnFileManager_Shutdown();
        ::testing::internal::CaptureStdout();
        // The memory manager goes last, once the others have had their chance to give back what
        // they took. Its output is captured because the word "Unresolved" in it fails the test,
        // which applies to every test of this fixture.
        qnMemoryManager_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos);
        // The base folder was set from this fixture's string, which is destroyed after the test,
        // so it is taken out of use here.
        qnPlatform_SetBaseFolder(nullptr);
    }
    // Loads the five profiles, saying nothing about the missing ones.
    void Load()
    {
        ::testing::internal::CaptureStdout();
        // Tests call this repeatedly without a shutdown in between, so a second start has to read
        // the files afresh. A missing profile file is no failure: the start still returns true.
        ASSERT_TRUE(ProfileManager_Init());
        ::testing::internal::GetCapturedStdout();
    }
};

TEST_F(ProfileTest, ASavedProfileReadsBackTheSame)
{
    Load();
    // The pointer is used again after the second Load, so the test also counts on a profile
    // staying at its address when the manager is started anew.
    Profile *pProfile = ProfileManager_GetProfile(2);
    ProfileManager_SetName(pProfile, "Runner two");
    ProfileManager_SetCash(pProfile, -1234);
    CharacterStats *pAnn = ProfileManager_GetCharacterStats(pProfile, Ann);
    ProfileManager_SetJump(pAnn, 1);
    ProfileManager_SetBalance(pAnn, 2);
    // The two ends of the 32-bit range show that no digit or sign is lost on the way to the file
    // and back. The longest, -2147483648, takes 11 characters.
    ProfileManager_SetSprint(pAnn, INT32_MAX);
    ProfileManager_SetTrickSpeed(pAnn, INT32_MIN);
    CharacterStats *pCid = ProfileManager_GetCharacterStats(pProfile, Cid);
    // Unlocked in the reverse of the table's order, so that ROLL standing before WEBSTER in the
    // file proves that the writer follows the table and not the order of the calls. The mask
    // becomes 32 + 1 = 33.
    ProfileManager_UnlockTrick(pCid, 5);
    ProfileManager_UnlockTrick(pCid, 0);
    ASSERT_TRUE(ProfileManager_SaveProfile(2));

    // The profile's name is written as it was given, while character and trick names are in
    // capitals whatever the table's letter case. Bob's block is there with zeros although nothing
    // of his was set, and only unlocked tricks get a line.
    std::string expected = "Name,Runner two\r\nCash,-1234\r\n"
                           "\r\nCharacterStats,ANN\r\n\r\n\tJump,1\r\n\tBalance,2\r\n\tSprint,2147483647\r\n"
                           "\tTrickSpeed,-2147483648\r\n\r\nEndCharacterStats\r\n"
                           "\r\nCharacterStats,BOB\r\n\r\n\tJump,0\r\n\tBalance,0\r\n\tSprint,0\r\n\tTrickSpeed,0\r\n"
                           "\r\nEndCharacterStats\r\n"
                           "\r\nCharacterStats,CID\r\n\r\n\tJump,0\r\n\tBalance,0\r\n\tSprint,0\r\n\tTrickSpeed,0\r\n"
                           "\tUnlockTrick,ROLL\r\n\tUnlockTrick,WEBSTER\r\n\r\nEndCharacterStats\r\n";
    EXPECT_EQ(TestFolder_Read(records + "profile2.txt"), expected)
        << "one block per character, unlocked tricks in table order";
    EXPECT_FALSE(std::filesystem::exists(records + "profile2.tmp")) << "the temporary file became the profile";

    // A copy by value, because the live profile is cleared next. After the clearing, values that
    // match the copy can only have come from the file.
    Profile saved = *pProfile;
    ProfileManager_ClearProfile(pProfile);
    Load();
    EXPECT_STREQ(ProfileManager_GetName(pProfile), "RUNNER TWO") << "names come back in capitals";
    EXPECT_EQ(ProfileManager_GetCash(pProfile), -1234);
    for (int c = Ann; c <= Cid; ++c)
    {
        const CharacterStats *pRead = ProfileManager_GetCharacterStats(pProfile, c);
        const CharacterStats &want = saved.characterStats[c];
        EXPECT_EQ(ProfileManager_GetJump(pRead), want.jump) << "character " << c;
        EXPECT_EQ(ProfileManager_GetBalance(pRead), want.balance) << "character " << c;
        EXPECT_EQ(ProfileManager_GetSprint(pRead), want.sprint) << "character " << c;
        EXPECT_EQ(ProfileManager_GetTrickSpeed(pRead), want.trickSpeed) << "character " << c;
        EXPECT_EQ(pRead->unlockedTricks, want.unlockedTricks) << "character " << c;
    }
    EXPECT_TRUE(ProfileManager_IsTrickUnlocked(ProfileManager_GetCharacterStats(pProfile, Cid), 5));
    // Trick 1 lies between the two unlocked ones, 0 and 5, so this catches a reader that sets more
    // bits than the file names.
    EXPECT_FALSE(ProfileManager_IsTrickUnlocked(ProfileManager_GetCharacterStats(pProfile, Cid), 1));
}

TEST_F(ProfileTest, ReadingTakesWhatItKnowsAndIgnoresTheRest)
{
    // The cases fill this by position, so the order of the fields matters: {1, 2, 3, 4, Kong} is
    // jump, balance, sprint, trick speed and the trick mask. An empty {} stands for a character
    // with nothing but zeros.
    struct Stats
    {
        int32_t jump, balance, sprint, trickSpeed;
        uint32_t tricks;
    };
    // In the unended block, for example, Name,Max and Cash,9 come after CharacterStats,Ann and are
    // passed over, and so is CharacterStats,Bob. Jump,1 therefore still counts for Ann, and Bob
    // keeps his zeros.
    struct Case
    {
        const char *pWhy;
        // A std::string and not a character pointer, because two of the cases hold zero bytes, at
        // which a plain C string would end.
        std::string text;
        std::string name;
        int32_t cash;
        Stats stats[3];   // Ann, Bob, Cid
    } cases[] = {
        {"the written form", "Name,Eve\r\nCash,40\r\n\r\nCharacterStats,ANN\r\n\r\n\tJump,1\r\n\tBalance,2\r\n"
                             "\tSprint,3\r\n\tTrickSpeed,4\r\n\tUnlockTrick,KONG\r\n\r\nEndCharacterStats\r\n",
         "EVE", 40, {{1, 2, 3, 4, Kong}, {}, {}}},
        {"keys and names in any letter case", "name,eve\r\ncash,5\r\ncharacterstats,bob\r\njump,3\r\nunlocktrick,roll\r\n"
                                              "endcharacterstats\r\n",
         "EVE", 5, {{}, {3, 0, 0, 0, Roll}, {}}},
        {"unknown keys, in and out of blocks", "Colour,Red\r\nName,Eve\r\nCharacterStats,Ann\r\nHat,1\r\nJump,2\r\n"
                                               "EndCharacterStats\r\nLives,3\r\n",
         "EVE", 0, {{2, 0, 0, 0, 0}, {}, {}}},
        {"a character no longer in the table: its block is skipped, the next one read",
         "CharacterStats,Zed\r\nJump,9\r\nUnlockTrick,Roll\r\nEndCharacterStats\r\nCharacterStats,Cid\r\nJump,4\r\n"
         "EndCharacterStats\r\n",
         "", 0, {{}, {}, {4, 0, 0, 0, 0}}},
        {"a trick no longer in the table", "CharacterStats,Ann\r\nUnlockTrick,Moonwalk\r\nUnlockTrick,Gainer\r\n"
                                           "EndCharacterStats\r\n",
         "", 0, {{0, 0, 0, 0, Gainer}, {}, {}}},
        {"statistics outside any block", "Jump,7\r\nCharacterStats,Ann\r\nEndCharacterStats\r\nSprint,7\r\n"
                                         "UnlockTrick,Roll\r\n",
         "", 0, {{}, {}, {}}},
        {"inside a block the profile keys are ignored, and an unended block runs to the end",
         "Name,Eve\r\nCharacterStats,Ann\r\nName,Max\r\nCash,9\r\nCharacterStats,Bob\r\nJump,1\r\n",
         "EVE", 0, {{1, 0, 0, 0, 0}, {}, {}}},
        {"later lines win", "Cash,1\r\nCash,2\r\nCharacterStats,Ann\r\nJump,1\r\nEndCharacterStats\r\n"
                            "CharacterStats,Ann\r\nJump,2\r\nEndCharacterStats\r\n",
         "", 2, {{2, 0, 0, 0, 0}, {}, {}}},
        {"a name over 31 characters is cut", "Name," + std::string(40, 'n') + "\r\n", std::string(31, 'N'), 0, {}},
        {"numbers beyond 32 bits are held to them; text after digits is dropped",
         "Cash,99999999999999\r\nCharacterStats,Ann\r\nJump,-99999999999999\r\nBalance,12abc\r\nSprint,x\r\n",
         "", INT32_MAX, {{INT32_MIN, 12, 0, 0, 0}, {}, {}}},
        {"keys without values", "Name\r\nCash\r\nCharacterStats\r\nJump\r\n", "", 0, {}},
        {"binary junk, then a zero byte with text after it: no text, so the profile stays empty",
         [] {
             std::string junk;
             // Starts at 1 to keep the zero byte out of the junk, since that byte is what the case
             // is about. The other 255 values include line ends, commas and quotes, so the junk
             // makes several odd lines.
             for (int i = 1; i < 256; ++i)
                 junk += (char)i;
             // The zero byte comes from a counted string, as appending a literal "\0" would add
             // nothing. Text follows it, so the whole file is refused and even the Name,Eve line
             // before it has no effect.
             return junk + "\r\nName,Eve\r\n" + std::string(1, '\0') + "Name,Max\r\n";
         }(),
         "", 0, {}},
        {"binary junk, then zero bytes that end the file", [] {
             std::string junk;
             for (int i = 1; i < 256; ++i)
                 junk += (char)i;
             // The counterpart of the case above: here nothing but zero bytes follows the first
             // one, so the text before them counts and the name is read.
             return junk + "\r\nName,Eve\r\n" + std::string(4, '\0');
         }(),
         "EVE", 0, {}},
        {"a line of a megabyte", "Name,Eve\r\n" + std::string(1 << 20, 'x') + "\r\nCash,3\r\n", "EVE", 3, {}},
    };
    // The profiles are not cleared between cases, so each Load must itself start from an empty
    // profile. Otherwise the case of the unknown character, which expects no name, would still
    // find the EVE of the case before it.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        ASSERT_TRUE(TestFolder_Write(records + "profile0.txt", c.text));
        Load();
        const Profile *pProfile = ProfileManager_GetProfile(0);
        EXPECT_EQ(std::string(pProfile->name), c.name);
        EXPECT_EQ(pProfile->cash, c.cash);
        for (int i = Ann; i <= Cid; ++i)
        {
            const CharacterStats &got = pProfile->characterStats[i];
            const Stats &want = c.stats[i];
            EXPECT_EQ(got.jump, want.jump) << "character " << i;
            EXPECT_EQ(got.balance, want.balance) << "character " << i;
            EXPECT_EQ(got.sprint, want.sprint) << "character " << i;
            EXPECT_EQ(got.trickSpeed, want.trickSpeed) << "character " << i;
            EXPECT_EQ(got.unlockedTricks, want.tricks) << "character " << i;
        }
    }
}

// Whatever a name holds, it reads back as saved (in capitals), and the file says it in a form a
// reader of the table format takes: plain, in quotes, or, for what no field can hold, a codes line
// beside a name without those characters.
TEST_F(ProfileTest, EveryNameSurvivesASaveAndALoad)
{
    // A name goes to a codes line when quotes alone cannot carry it. A,"B needs quotes for its
    // comma but holds a quote itself, so the name line drops that character and the codes
    // 65,44,34,66 give all four. A quote inside an otherwise plain name needs neither.
    const struct
    {
        const char *pWhy;
        std::string name;
        std::string written;   // the file's lines for it
    } cases[] = {
        {"plain, as ever", "Runner two", "Name,Runner two\r\n"},
        {"a quote inside, plain", "Max \"Mad\" K", "Name,Max \"Mad\" K\r\n"},
        {"a comma", "Ace, Jr", "Name,\"Ace, Jr\"\r\n"},
        {"a leading '#'", "#1 fan", "Name,\"#1 fan\"\r\n"},
        {"leading blanks", " \tSpaced", "Name,\" \tSpaced\"\r\n"},
        {"empty", "", "Name,\r\n"},
        {"a leading quote", "\"Q\"", "Name,\"Q\"\r\nNameCodes,34,81,34\r\n"},
        {"a quote and a comma", "A,\"B", "Name,\"A,B\"\r\nNameCodes,65,44,34,66\r\n"},
        {"line ends", "Two\r\nLines", "Name,\"TwoLines\"\r\nNameCodes,84,119,111,13,10,76,105,110,101,115\r\n"},
        {"bytes beyond ASCII, kept as they are", "Zo\xc3\xab", "Name,Zo\xc3\xab\r\n"},
        {"31 characters of quotes and commas", std::string(15, '"') + std::string(16, ','),
         "Name,\"" + std::string(16, ',') + "\"\r\nNameCodes" + [] {
             std::string codes;
             // Fifteen quotes, code 34, then sixteen commas, code 44, make 31 characters, the
             // longest name a profile keeps. Each of them needs a code, so this is also a long
             // codes line, while the name line keeps just the sixteen commas.
             for (int i = 0; i < 31; ++i)
                 codes += i < 15 ? ",34" : ",44";
             return codes;
         }() + "\r\n"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Load();
        ProfileManager_SetName(ProfileManager_GetProfile(0), c.name.c_str());
        ProfileManager_SetCash(ProfileManager_GetProfile(0), 12);
        ASSERT_TRUE(ProfileManager_SaveProfile(0));
        const std::string file = TestFolder_Read(records + "profile0.txt");
        // The 9 is the length of "Cash,12\r\n". Comparing from the start of the file up to the
        // cash line shows that the name's lines come first and that nothing stands between, such
        // as a codes line for a name that needs none.
        EXPECT_EQ(file.substr(0, c.written.size() + 9), c.written + "Cash,12\r\n");
        ProfileManager_ClearProfile(ProfileManager_GetProfile(0));
        Load();
        std::string expected = c.name;
        // The expected name is put in capitals the way the reader does it. The cast to unsigned
        // char is needed because toupper is undefined for negative values, which the bytes of a
        // non-ASCII letter have where char is signed.
        for (char &ch : expected)
            ch = (char)std::toupper((unsigned char)ch);
        EXPECT_EQ(ProfileManager_GetName(ProfileManager_GetProfile(0)), expected);
        EXPECT_EQ(ProfileManager_GetCash(ProfileManager_GetProfile(0)), 12) << "the rest of the file reads on";
    }
}

// Codes that are not a name's leave the name line's name.
TEST_F(ProfileTest, NameCodesThatAreNoNameAreSkipped)
{
    // One reason each: a zero would end the name early, 256 does not fit a byte, X is no number
    // and -1 is negative. One bad code discards the whole line, so the first case gives EVE, not A
    // or AB.
    for (const char *pCodes : {"NameCodes,65,0,66", "NameCodes,65,256", "NameCodes,65,X", "NameCodes,-1"})
    {
        SCOPED_TRACE(pCodes);
        ASSERT_TRUE(TestFolder_Write(records + "profile0.txt", std::string("Name,Eve\r\n") + pCodes + "\r\n"));
        Load();
        EXPECT_STREQ(ProfileManager_GetName(ProfileManager_GetProfile(0)), "EVE");
    }
}

// Character and trick names come from tables, which can hold a comma or a leading '#' in quotes:
// the blocks and tricks keyed by them are found again.
TEST_F(ProfileTest, TableNamesThatNeedQuotesKeyTheirBlocks)
{
    ASSERT_TRUE(TestFolder_Write(folder + "data/characters/characters.csv", "\"Ann, the first\"\r\nBob\r\n"));
    ASSERT_TRUE(TestFolder_Write(folder + "data/characters/tricks.csv", "\"#9 Roll\"\r\n"));
    // SetUp has already started both managers on the old tables, so they are stopped and started
    // again to take in the ones just written.
    CharacterManager_Shutdown();
    TrickManager_Shutdown();
    ASSERT_TRUE(TrickManager_Init());
    ASSERT_TRUE(CharacterManager_Init());
    Load();
    CharacterStats *pAnn = ProfileManager_GetCharacterStats(ProfileManager_GetProfile(0), 0);
    ProfileManager_SetJump(pAnn, 7);
    ProfileManager_UnlockTrick(pAnn, 0);
    ASSERT_TRUE(ProfileManager_SaveProfile(0));
    const std::string file = TestFolder_Read(records + "profile0.txt");
    // The comma would split an unquoted name into two fields, and a leading '#' needs quotes as
    // well. The names are put in capitals inside the quotes, so finding the block again must not
    // depend on letter case.
    EXPECT_NE(file.find("CharacterStats,\"ANN, THE FIRST\"\r\n"), std::string::npos) << file;
    EXPECT_NE(file.find("\tUnlockTrick,\"#9 ROLL\"\r\n"), std::string::npos) << file;
    ProfileManager_ClearProfile(ProfileManager_GetProfile(0));
    Load();
    EXPECT_EQ(ProfileManager_GetJump(pAnn), 7);
    EXPECT_TRUE(ProfileManager_IsTrickUnlocked(pAnn, 0));
}

TEST_F(ProfileTest, AMissingFileLeavesItsProfileEmptyAndSaysWhich)
{
    ASSERT_TRUE(TestFolder_Write(records + "profile1.txt", "Name,Eve\r\nCash,7\r\n"));
    ::testing::internal::CaptureStdout();
    // Started directly and not through Load, which would swallow the output that this test looks
    // at.
    ASSERT_TRUE(ProfileManager_Init());
    std::string out = ::testing::internal::GetCapturedStdout();
    // The message gives the path in the file manager's form, relative to the base folder and with
    // backslashes, not as the path on disk.
    EXPECT_NE(out.find("Failed to open file 'data\\records\\profile0.txt'"), std::string::npos) << out;
    EXPECT_EQ(out.find("profile1.txt"), std::string::npos) << out;
    EXPECT_STREQ(ProfileManager_GetName(ProfileManager_GetProfile(1)), "EVE");
    EXPECT_STREQ(ProfileManager_GetName(ProfileManager_GetProfile(0)), "");
    EXPECT_EQ(ProfileManager_GetCash(ProfileManager_GetProfile(4)), 0);
}

TEST_F(ProfileTest, ASaveThatFailsLeavesTheOldFileAsItWas)
{
    const std::string old = "Name,Old\r\nCash,1\r\n";
    // The name the new file is written under before it takes the profile's place.
    static const std::string s_temporary = "profile0.txt." + std::to_string(getpid()) + ".tmp";
    struct Case
    {
        const char *pWhy;
        // A plain function pointer, so the lambdas of the cases can capture nothing. That is why
        // the temporary name they use is a static variable.
        void (*pSpoil)(const std::string &records);
        bool bOldFile;     // the profile file is there before and after
        bool bFull;        // writing stops after a few bytes, as on a full disk
        bool bSaved;       // what stands in the way is passed over, untouched
    } cases[] = {
        {"the temporary name is taken by a folder",
         [](const std::string &r) { std::filesystem::create_directories(r + s_temporary + "/x"); }, true, false, true},
        {"the disk is full", [](const std::string &) {}, true, true, false},
        {"the temporary name is a link to a device, which is never written",
         [](const std::string &r) { std::filesystem::create_symlink("/dev/full", r + s_temporary); }, true, false, true},
        {"the profile's name is taken by a folder",
         [](const std::string &r) {
             std::filesystem::remove(r + "profile0.txt");
             // The x inside keeps the folder from being empty. A file cannot be renamed over a
             // folder, so the save gets as far as its last step and fails there. The old file is
             // gone by then, hence no old file to compare.
             std::filesystem::create_directories(r + "profile0.txt/x");
         },
         false, false, false},
        {"no records folder", [](const std::string &r) { std::filesystem::remove_all(r); }, false, false, false},
    };
    // Loaded just once: the name "New" is set in memory and stays there through all the cases,
    // which only change what is on disk.
    Load();
    ProfileManager_SetName(ProfileManager_GetProfile(0), "New");
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Clears away what the previous case put in the way, so that each one starts with just the
        // old profile.
        std::filesystem::remove_all(records);
        ASSERT_TRUE(TestFolder_Write(records + "profile0.txt", old));
        c.pSpoil(records);
        ::testing::internal::CaptureStdout();
        {
            // Eight bytes end the writing within the first line, as "Name,New\r\n" is ten long.
            // The braces end the limit's life right after the save, before anything else has to
            // write.
            TestFolder_FileSizeLimit limit(c.bFull ? 8 : RLIM_INFINITY);
            EXPECT_EQ(ProfileManager_SaveProfile(0), c.bSaved);
        }
        ::testing::internal::GetCapturedStdout();
        if (c.bSaved)
        {
            // Searching backwards from position 0 can match only at the start, so this asks
            // whether the file begins with the new name.
            EXPECT_EQ(TestFolder_Read(records + "profile0.txt").rfind("Name,New\r\n", 0), 0u);
            std::error_code error;
            EXPECT_TRUE(std::filesystem::is_directory(records + s_temporary, error) ||
                        std::filesystem::is_symlink(records + s_temporary, error))
                << "what stood in the way is still there";
        }
        else if (c.bOldFile)
        {
            EXPECT_EQ(TestFolder_Read(records + "profile0.txt"), old);
        }
        std::error_code error;
        // With the error code a missing records folder gives an empty loop, not an exception,
        // which the last case needs. The conditions leave out the folder and the link that the
        // cases themselves put under the temporary name.
        for (const auto &entry : std::filesystem::directory_iterator(records, error))
            EXPECT_FALSE(entry.path().extension() == ".tmp" && entry.is_regular_file(error) && !entry.is_symlink(error))
                << "no half-written file is left: " << entry.path();
    }
    // Checked after all the cases, so a failing save that returned without taking its folder off
    // again would show here.
    EXPECT_EQ(qnFileManager_GetFilePath(), nullptr) << "the records folder is popped";
}

// Makes the data folder one this process cannot write, as an installed game's is: root gives
// itself up for nobody (to whom a folder of root's is read-only; root writes anywhere), anyone
// else takes the write permission off. Only ever called in a child process.
bool LoseWriteAccess(const std::string &data)
{
    // The order matters: groups first, then the group, and the user last, because once the user is
    // no longer root the process may not change its groups any more.
    if (geteuid() == 0)
        return setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0;
    // Mode 0555 leaves reading and passing through. Both folders are changed, so that neither a
    // profile in records nor a new entry in data can be made.
    return chmod((data + "records").c_str(), 0555) == 0 && chmod(data.c_str(), 0555) == 0;
}

TEST_F(ProfileTest, AnUnwritableDataFolderKeepsProfilesInThePlayersFolder)
{
    // The child may become nobody, who must reach the data folder and the home: a build below a
    // private folder (mktemp -d makes them 0700) would shut it out, so the files move to a
    // scratch folder that anyone may pass through.
    char scratch[] = "/tmp/plim-profiles-XXXXXX";
    // mkdtemp fills in the X's in place, which is why the name is a writable array, and makes the
    // folder private to its owner. The next line opens it for others to read and pass through.
    ASSERT_NE(mkdtemp(scratch), nullptr);
    ASSERT_EQ(chmod(scratch, 0755), 0);
    std::filesystem::copy(folder + "data", std::string(scratch) + "/data", std::filesystem::copy_options::recursive);
    folder = std::string(scratch) + "/";
    records = folder + "data/records/";
    // The managers were started on the first folder, so the base folder has to follow to the copy
    // before the child loads anything.
    qnPlatform_SetBaseFolder(folder.c_str());
    ASSERT_TRUE(TestFolder_Write(records + "profile2.txt", "Name,Shipped\r\nCash,10\r\n"));
    // The player's home is open to whoever the child becomes.
    std::string home = folder + "home/";
    std::filesystem::create_directories(home);
    ASSERT_EQ(chmod(home.c_str(), 0777), 0);

    // The fast style forks at the statement, so the child inherits the started managers and the
    // folders prepared above. What it gives up, its user and its environment, does not affect this
    // process.
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
            auto fail = [](const char *pWhy) {
                // A failed check in the child would not reach the parent's results, so the reason
                // goes to stderr and the exit code tells the outcome. _Exit ends the child without
                // running the fixture's TearDown or any destructors.
                std::fprintf(stderr, "%s\n", pWhy);
                std::_Exit(1);
            };
            if (!LoseWriteAccess(folder + "data/") || qnPlatform_IsFolderWritable("data"))
                fail("could not take the write access away");
            setenv("XDG_DATA_HOME", home.c_str(), 1);
            if (!qnFileManager_UsePlayerFolder("plim") || qnFileManager_GetPlayerPath() != home + "plim")
                fail("the player's folder is not in use");
            Load();
            Profile *pProfile = ProfileManager_GetProfile(2);
            if (std::string(ProfileManager_GetName(pProfile)) != "SHIPPED")
                fail("the shipped profile was not read from the data folder");
            ProfileManager_SetName(pProfile, "Mine");
            if (!ProfileManager_SaveProfile(2))
                fail("the profile was not saved");
            ProfileManager_ClearProfile(pProfile);
            Load();
            if (std::string(ProfileManager_GetName(pProfile)) != "MINE" || ProfileManager_GetCash(pProfile) != 10)
                fail("the saved profile was not read back first");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");

    // A child that was not root changed the modes on the disk itself, and that outlasts it.
    // Without write permission on the folders, the cleanup below could not delete what is in them.
    chmod(records.c_str(), 0755);
    chmod((folder + "data").c_str(), 0755);
    // The 11 is the length of "Name,Mine\r\n", so only the first line is compared here; the child
    // has already checked that the shipped cash of 10 came along.
    EXPECT_EQ(TestFolder_Read(home + "plim/records/profile2.txt").substr(0, 11), "Name,Mine\r\n");
    EXPECT_EQ(TestFolder_Read(records + "profile2.txt"), "Name,Shipped\r\nCash,10\r\n") << "the data folder is left alone";
    EXPECT_FALSE(std::filesystem::exists(home + "plim/records/profile2.tmp"));
    std::error_code error;
    std::filesystem::remove_all(scratch, error);
}

} // namespace
