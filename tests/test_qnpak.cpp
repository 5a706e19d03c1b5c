// The qnpak tool: a folder packed and unpacked again is the same folder, the engine opens every
// file of the pak by name, and hostile or unfit input is refused with a non-zero exit.
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sys/stat.h>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Runs qnpak with the arguments; returns its exit status. Output goes to a file in the folder.
int RunPak(const std::string &folder, const std::string &arguments)
{
    // The shell empties out.txt at the start of a run, so the file holds the output of the latest
    // run and must be read before the next. The arguments reach the shell unquoted: it splits them
    // at spaces and would swallow a bare backslash, so the paths handed in use forward slashes.
    std::string command = std::string(PLIM_BIN_DIR) + "/qnpak " + arguments + " > " + folder + "out.txt 2>&1";
    int status = std::system(command.c_str());
    // -1 stands for a run that did not end by exiting. No exit status has that value, so a crash
    // cannot pass for the 1 that several tests ask for.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Makes text that packs well in places and badly in others: a draw adds either a ten-byte phrase
// or one byte of any value. The seed fixes the sequence of std::mt19937, so equal arguments give
// equal text in each run. The last phrase may overshoot by up to nine bytes, which the resize cuts
// off.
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
    // The contents cover mixed data, a long run of one byte, short text, a single byte and no
    // bytes at all. By byte value the names sort as characters, empty, Road, city, tiny, since a
    // capital comes before small letters. That order makes city.qns chunk 3, which the damage
    // check below relies on.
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
    EXPECT_EQ(listing.find("no sums"), std::string::npos) << "the pak it writes has them: " << listing;
    ASSERT_EQ(RunPak(folder, "extract " + folder + "level.pak " + folder + "out"), 0) << TestFolder_Read(folder + "out.txt");
    for (const auto &file : files)
    {
        // The flag tells a missing file from an empty one, which the contents alone might not do
        // for empty.bin.
        bool bFound = false;
        EXPECT_EQ(TestFolder_Read(folder + "out/" + file.first, &bFound), file.second) << file.first;
        EXPECT_TRUE(bFound) << file.first;
    }

    // The same folder packs to the same bytes.
    ASSERT_EQ(RunPak(folder, "create " + folder + "again.pak " + folder + "in"), 0);
    EXPECT_EQ(TestFolder_Read(folder + "again.pak"), TestFolder_Read(folder + "level.pak"));

    // A byte of a chunk damaged: named by list, and nothing extracted.
    std::string damaged = TestFolder_Read(folder + "level.pak");
    // This byte falls in the data of city.qns, because tiny.txt, the one chunk after it, holds a
    // single byte. A larger file that sorts after city.qns would move the damage to another chunk
    // and change the message expected below.
    damaged[damaged.size() - 200] ^= 0x10;
    ASSERT_TRUE(TestFolder_Write(folder + "damaged.pak", damaged));
    EXPECT_EQ(RunPak(folder, "list " + folder + "damaged.pak"), 1);
    const std::string said = TestFolder_Read(folder + "out.txt");
    EXPECT_NE(said.find("chunk 3 'levels\\city\\city.qns': the chunk is damaged"), std::string::npos) << said;
    EXPECT_EQ(RunPak(folder, "extract " + folder + "damaged.pak " + folder + "none"), 1);
    // runner.csv is chunk 0, ahead of the damaged chunk 3: a tool that checked the chunks while
    // writing them would have left it here.
    EXPECT_FALSE(std::filesystem::exists(folder + "none/characters/runner.csv"))
        << "nothing extracted, not even the chunks before it";

    // The engine finds each file under its folder, in whatever case it is asked for.
    ASSERT_TRUE(qnMemoryManager_Init(4 << 20));
    // The file manager comes up after the memory manager and goes down before it. The base folder
    // is set ahead of the open because level.pak is asked for by its bare name.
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
    // Counted after the file manager has gone and while the memory manager still stands: a block
    // in use here would be one that was not given back.
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
    qnMemoryManager_Shutdown();
    qnPlatform_SetBaseFolder(nullptr);
}

// A pak of one stored chunk with any name, written by hand.
std::string PakWithName(const std::string &name)
{
    // A pak starts with a 4-byte chunk count, then a 264-byte header per chunk: 256 bytes of name
    // padded with zeros, the size of the data at 256 and the size of its stored block at 260. The
    // name must be shorter than 256 bytes to keep a zero at its end.
    std::string pak(4 + 264, '\0');
    pak[0] = 1;
    pak.replace(4, name.size(), name);
    pak[4 + 256] = 1;           // one byte of data
    pak[4 + 260] = 5;           // stored in a block of 5
    // The block is a 4-byte head, whose first byte 1 marks stored data, and the one byte z. The
    // length is given because the string would otherwise end at the first zero.
    pak += std::string("\x01\0\0\0z", 5);
    return pak;
}

// A pak of stored chunks written by hand, so that it can hold what the writer refuses.
std::string PakOf(const std::vector<std::pair<std::string, std::string>> &chunks)
{
    std::string pak(4, '\0'), data;
    // Writes a number low byte first over four bytes that must already exist: 1025, which is
    // 0x0401, becomes 01 04 00 00.
    auto put = [](std::string *pBytes, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            (*pBytes)[at + i] = (char)(value >> (8 * i));
    };
    put(&pak, 0, (uint32_t)chunks.size());
    for (const auto &chunk : chunks)
    {
        std::string header(264, '\0');
        header.replace(0, chunk.first.size(), chunk.first);
        put(&header, 256, (uint32_t)chunk.second.size());
        // The stored size counts the 4-byte head of the block: 3 bytes of data give 3 at 256 and 7
        // here.
        put(&header, 260, (uint32_t)chunk.second.size() + 4);
        pak += header;
        data += std::string("\x01\0\0\0", 4) + chunk.second;
    }
    return pak + data;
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
        {"two files whose names differ only in letter case", "create " + folder + "case.pak " + folder + "case"},
        {"two chunks of one name, which would be one file", "extract " + folder + "twice.pak " + folder + "out"},
    };
    ASSERT_TRUE(TestFolder_Write(folder + "dotdot.pak", PakWithName("..\\escaped.txt")));
    // From out/ this climbs out of a and then out of out itself, to escaped.txt in the test's
    // folder, the same place that the name in dotdot.pak reaches. One check after the loop covers
    // both.
    ASSERT_TRUE(TestFolder_Write(folder + "middle.pak", PakWithName("a\\..\\..\\escaped.txt")));
    ASSERT_TRUE(TestFolder_Write(folder + "absolute.pak", PakWithName("\\tmp\\escaped.txt")));
    std::string damaged = PakWithName("ok.txt");
    // The header still promises a block of 5 bytes, and the file now ends after 4.
    damaged.pop_back();
    ASSERT_TRUE(TestFolder_Write(folder + "damaged.pak", damaged));
    // 200 letters, a slash and 60 letters make a path of 261, over the limit, while neither part
    // is too long for the file system to hold.
    ASSERT_TRUE(TestFolder_Write(folder + "long/" + std::string(200, 'd') + "/" + std::string(60, 'f'), "x"));
    ASSERT_TRUE(TestFolder_Write(folder + "case/levels/a.txt", "x"));
    ASSERT_TRUE(TestFolder_Write(folder + "case/levels/A.txt", "y"));
    ASSERT_TRUE(TestFolder_Write(folder + "twice.pak", PakOf({{"levels\\a.txt", "first"}, {"levels\\a.txt", "second"}})));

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
    TestFolder_Read(folder + "case.pak", &bFound);
    EXPECT_FALSE(bFound);
    EXPECT_FALSE(std::filesystem::exists(folder + "out/levels")) << "nothing extracted from a pak it refuses";
}

TEST(QnPak, ListJudgesAPakAsTheGameDoesAndShowsNamesSafely)
{
    const std::string folder = TestFolder_Make();
    std::vector<std::pair<std::string, std::string>> many;
    // The limit is included, so this makes 1025 names, f0 to f1024, one more than the engine
    // holds.
    for (int i = 0; i <= qnFILEMANAGER_MAX_PAK_CHUNKS; ++i)
        many.push_back({"f" + std::to_string(i), "x"});
    std::string damaged = PakOf({{"ok.txt", "abc"}});
    // The block is 4 bytes of head and the 3 of abc, which puts its first byte 7 from the end.
    damaged[damaged.size() - 7] = 0;   // the block's method byte: no longer a stored block
    // In the table, 11 << 20 is 11534336 bytes of data, and the 4-byte head of the block makes it
    // the 11534340 of the message. The two chunks of one name have b between them, so a comparison
    // of neighbours alone would miss the clash.
    struct Case
    {
        const char *pWhy;
        std::string pak;
        int status;
        const char *pSays;
    } cases[] = {
        {"a name that would drive the terminal", PakOf({{"red\x1b[31m\x07.txt", "x"}}), 0, "red\\x1b[31m\\x07.txt"},
        {"a pak without sums, as written before them", PakOf({{"ok.txt", "abc"}}), 0,
         "no sums: a damaged chunk cannot be told from a sound one"},
        {"more chunks than the engine holds", PakOf(many), 1, "it holds 1025 chunks, and the engine holds at most 1024"},
        {"a chunk that does not restore", damaged, 1, "chunk 0 'ok.txt': the chunk's data is damaged"},
        {"more data than the game's pool holds", PakOf({{"big.bin", std::string(11 << 20, 'b')}}), 1,
         "too large for the engine: its chunks' data needs 11534340 bytes"},
        {"two chunks of one name in other letter cases", PakOf({{"levels\\a.txt", "x"}, {"b", "y"}, {"LEVELS\\A.TXT", "z"}}),
         1, "chunk 2 'LEVELS\\A.TXT' has the name of chunk 0 'levels\\a.txt' (letters compared without case)"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        ASSERT_TRUE(TestFolder_Write(folder + "in.pak", c.pak));
        EXPECT_EQ(RunPak(folder, "list " + folder + "in.pak"), c.status);
        const std::string out = TestFolder_Read(folder + "out.txt");
        EXPECT_NE(out.find(c.pSays), std::string::npos) << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no control character reaches the terminal";
    }
}

TEST(QnPak, ExtractNeverWritesThroughALinkAndCreateNeverLosesTheOldPak)
{
    const std::string folder = TestFolder_Make();
    const std::string outside = folder + "outside/";
    ASSERT_TRUE(TestFolder_Write(folder + "in/levels/a.txt", std::string(20000, 'a')));
    ASSERT_EQ(RunPak(folder, "create " + folder + "level.pak " + folder + "in"), 0);
    struct Case
    {
        const char *pWhy;
        // A plain function pointer can hold these lambdas because they capture nothing, which is
        // why both folders come in as parameters.
        void (*pSpoil)(const std::string &out, const std::string &outside);
        const char *pSays;
    } cases[] = {
        {"a folder of the pak is a link out",
         [](const std::string &out, const std::string &o) { std::filesystem::create_directory_symlink(o, out + "levels"); },
         "is a symbolic link"},
        {"the file itself is a link out",
         [](const std::string &out, const std::string &o) {
             std::filesystem::create_directories(out + "levels");
             std::filesystem::create_symlink(o + "a.txt", out + "levels/a.txt");
         },
         "is a symbolic link"},
        {"the file is a FIFO",
         [](const std::string &out, const std::string &) {
             std::filesystem::create_directories(out + "levels");
             // Opening a FIFO for writing normally waits until something reads it, so a tool that
             // opened it like a file would hang here.
             mkfifo((out + "levels/a.txt").c_str(), 0600);
         },
         "is not a regular file"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        const std::string out = folder + "out/";
        // remove_all deletes a link and leaves what it points to, so a case starts without what
        // the last one planted. Having nothing to remove, as on the first pass, is no error.
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(outside);
        std::filesystem::create_directories(out);
        ASSERT_TRUE(TestFolder_Write(outside + "a.txt", "mine"));
        c.pSpoil(out, outside);
        EXPECT_EQ(RunPak(folder, "extract " + folder + "level.pak " + out), 1);
        EXPECT_NE(TestFolder_Read(folder + "out.txt").find(c.pSays), std::string::npos) << TestFolder_Read(folder + "out.txt");
        EXPECT_EQ(TestFolder_Read(outside + "a.txt"), "mine") << "nothing written through the link";
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1);
    }

    // A create that fails part-way (a file size limit, as a full disk) keeps the old pak whole.
    const std::string old = TestFolder_Read(folder + "level.pak");
    // The bytes of random value keep the new pak above the size limit even when packed; plain
    // repeated text could shrink below it, and the create would succeed.
    ASSERT_TRUE(TestFolder_Write(folder + "in/levels/b.bin", RandomText(200000, 7)));
    // An ignored signal stays ignored across exec, so going over the limit makes the tool's write
    // fail instead of killing the tool with SIGXFSZ. ulimit -f counts blocks, 512 bytes each in a
    // POSIX sh, so 64 of them are 32 KiB.
    std::string command = "trap '' XFSZ; ulimit -f 64; exec " PLIM_BIN_DIR "/qnpak create " + folder + "level.pak " +
                          folder + "in > " + folder + "out.txt 2>&1";
    // The command is wrapped in double quotes for the inner shell, so it must not contain any
    // itself.
    int status = std::system(("sh -c \"" + command + "\"").c_str());
    EXPECT_NE(WEXITSTATUS(status), 0);
    EXPECT_NE(TestFolder_Read(folder + "out.txt").find("cannot be written"), std::string::npos) << TestFolder_Read(folder + "out.txt");
    EXPECT_EQ(TestFolder_Read(folder + "level.pak"), old);
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        EXPECT_NE(entry.path().extension(), ".tmp") << "no half-written pak is left: " << entry.path();
}

} // namespace
