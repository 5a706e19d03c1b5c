// The file manager: path composition from the data path and the folder stack, pak chunks before
// loose files, memory streams, and pak files that lie about themselves.
#include "qnengine/qncompression.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tools/pakwriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace
{

// Drives the file manager against real files in a folder from TestFolder_Make, with the memory
// manager and the file manager started before each test and shut down after it. Tests put loose
// files and paks below data with WriteData and WritePak, open them by name, and compare the bytes
// and fault texts that come back. The folder stack, data path, player path and open pak are state
// that all calls in a test share, so pushes need matching pops and an open pak must be closed
// before the next one opens. TearDown then checks that no pool block is still in use.
struct FileManagerTest : ::testing::Test
{
    std::string folder;

    void SetUp() override
    {
        // The pool of 8 << 20 = 8388608 bytes comes up before the file manager, whose pak chunks
        // take their blocks from it. TearDown goes the other way round.
        ASSERT_TRUE(qnMemoryManager_Init(8 << 20));
        ASSERT_TRUE(qnFileManager_Init());
        folder = TestFolder_Make();
        std::error_code error;
        // With an error code passed in, a failure here does not throw. It would show up later,
        // when a test cannot write below data.
        std::filesystem::create_directory(folder + "data", error);
        // The data path itself stays the relative name data, so tests can compare fault texts such
        // as 'data\bad.pak' literally, wherever the temporary folder lies.
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
    }

    void TearDown() override
    {
        qnFileManager_Shutdown();
        // The count is meaningful only at this point: after the file manager has let go of its
        // blocks, and while the pool still exists to be asked.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "the file manager leaked";
        qnMemoryManager_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // The name may hold folders, with forward slashes, as in fonts/f.txt. A failed assertion
    // returns from this helper only: the test is marked as failed but runs on.
    void WriteData(const std::string &name, const std::string &bytes)
    {
        ASSERT_TRUE(TestFolder_Write(folder + "data/" + name, bytes));
    }

    void WritePak(const std::string &name, const std::vector<PakWriterEntry> &entries)
    {
        // The writer puts its reason here, and it is printed when the assertion fails.
        std::string error;
        ASSERT_TRUE(PakWriter_Write((folder + "data/" + name).c_str(), entries, &error)) << error;
    }

    // Opens through the file manager and reads everything; "<null>" when the open failed.
    static std::string ReadAll(const char *pName, bool bInDataPath = false)
    {
        // The data path variant passes over the folder stack and the other one uses its top entry,
        // so one helper can compare both for the same name.
        qnFileStream *pStream = bInDataPath ? qnFileManager_OpenInDataPath(pName, "rb") : qnFileManager_Open(pName, "rb");
        if (!pStream)
            return "<null>";
        std::string bytes;
        char buffer[1000];
        int length;
        // The element size must be 1. Loose streams count elements and memory streams count bytes,
        // and the two agree only at that size. A file of 4400 bytes comes in as four reads of 1000
        // and one of 400, and the read that returns 0 ends the loop.
        while ((length = pStream->Read(buffer, 1, sizeof(buffer), pStream)) > 0)
            bytes.append(buffer, (size_t)length);
        pStream->Close(pStream);
        return bytes;
    }
};

// Packs text into the unsigned bytes the pak writer takes. The length comes from the string, so
// zero bytes inside it are kept.
PakWriterEntry Entry(const std::string &name, const std::string &bytes)
{
    return {name, std::vector<uint8_t>(bytes.begin(), bytes.end())};
}

// Overwrites four bytes in place, lowest byte first, to damage or build pak fields. 0x80000000
// becomes 00 00 00 80. The string must already reach at + 4, since indexing does not grow it.
void PutU32(std::string *pBytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        (*pBytes)[at + i] = (char)(value >> (8 * i));
}

TEST_F(FileManagerTest, PathsUseTheDataPathAndOnlyTheTopFolder)
{
    // Three files share a name but not their contents, so the text read back tells which folder
    // the path led to.
    WriteData("f.txt", "root");
    WriteData("fonts/f.txt", "fonts");
    WriteData("levels/f.txt", "levels");

    EXPECT_EQ(ReadAll("f.txt"), "root") << "nothing pushed";
    ASSERT_TRUE(qnFileManager_PushFilePath("levels"));
    EXPECT_EQ(ReadAll("f.txt"), "levels");
    ASSERT_TRUE(qnFileManager_PushFilePath("fonts"));
    EXPECT_EQ(ReadAll("f.txt"), "fonts") << "the stack is a history, not a path: no levels\\fonts";
    EXPECT_EQ(ReadAll("f.txt", true), "root") << "OpenInDataPath ignores the folder";
    ASSERT_TRUE(qnFileManager_PushFilePath(""));
    EXPECT_EQ(ReadAll("f.txt"), "root") << "an empty entry means the data path itself";
    // An empty entry on top gives an empty string, while an empty stack gives null, as the end of
    // the pops below shows. Code that reads the current folder has to tell the two apart.
    EXPECT_STREQ(qnFileManager_GetFilePath(), "");
    qnFileManager_PopFilePath();
    EXPECT_STREQ(qnFileManager_GetFilePath(), "fonts");
    // These two pops take off fonts and levels, the entries left after the first pop.
    qnFileManager_PopFilePath();
    qnFileManager_PopFilePath();
    EXPECT_EQ(qnFileManager_GetFilePath(), nullptr);

    // The message names the path as composed, in the engine's form.
    qnFileManager_SetDataPath("..\\data");
    // The stack is empty again here, so fonts is the only folder that can appear between the new
    // data path and the file name.
    qnFileManager_PushFilePath("fonts");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qnFileManager_Open("missing.qnf", "rb"), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nFailed to open file '..\\data\\fonts\\missing.qnf'.\n");
    qnFileManager_PopFilePath();
}

TEST_F(FileManagerTest, SeventeenthPushFails)
{
    // The entries are named 0 to 15, so the text on top tells how deep the stack is. After the
    // refused push it must still read 15.
    for (int i = 0; i < qnFILEMANAGER_STACK_DEPTH; ++i)
        ASSERT_TRUE(qnFileManager_PushFilePath(std::to_string(i).c_str()));
    EXPECT_FALSE(qnFileManager_PushFilePath("17th"));
    EXPECT_STREQ(qnFileManager_GetFilePath(), "15") << "a refused push changes nothing";
    // Popping exactly as many times as pushes succeeded leaves the stack empty.
    for (int i = 0; i < qnFILEMANAGER_STACK_DEPTH; ++i)
        qnFileManager_PopFilePath();
}

TEST_F(FileManagerTest, PathsThatDoNotFitAreRefusedNotCut)
{
    std::string longFolder(200, 'd');
    WriteData("x.txt", "short");
    // The folder has 200 characters and the name opened below has 104. With data, a backslash
    // after it and another between the two, the composed path would be 5 + 200 + 1 + 104 = 310
    // characters long.
    qnFileManager_PushFilePath(longFolder.c_str());
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(ReadAll((std::string(100, 'n') + ".txt").c_str()), "<null>");
    // The null result alone could not tell a refusal that was reported from a silent one, so the
    // message is looked for as well.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("Failed to open file"), std::string::npos);
    qnFileManager_PopFilePath();
}

TEST_F(FileManagerTest, PakChunksComeFirstAndMatchWithoutCase)
{
    // Each line has 22 characters, which makes 200 * 22 = 4400 bytes. Only the digit changes, in a
    // cycle of seven lines, so the text compresses well, and it is longer than the 1000 byte
    // buffer of ReadAll.
    std::string big;
    for (int i = 0; i < 200; ++i)
        big += "vertex " + std::to_string(i % 7) + " 0.0 1.0 0.0\r\n";
    // Chunk names carry their folder with a backslash but not the data path. The first one is in
    // capitals while the loose file below has the same name in small letters, and the contents
    // differ to show which of them was opened.
    WritePak("level.pak", {Entry("FONTS\\FONT.QNF", "from the pak"), Entry("levels\\big.txt", big),
                           Entry("empty.txt", "")});
    WriteData("fonts/font.qnf", "from the disk");
    WriteData("fonts/other.qnf", "only on disk");

    ASSERT_TRUE(qnFileManager_OpenPakFile("level.pak", false));
    EXPECT_FALSE(qnFileManager_OpenPakFile("level.pak", false)) << "one pak at a time";
    // Chunks are numbered from 0 in the order they were written, so 2 is the last valid index here
    // and 3 must give null rather than read past the directory.
    ASSERT_EQ(qnFileManager_GetNumberOfPakFileChunks(), 3u);
    EXPECT_STREQ(qnFileManager_GetPakFileChunk(1)->header.fileName, "levels\\big.txt");
    EXPECT_EQ(qnFileManager_GetPakFileChunk(3), nullptr);

    // A stored chunk and a compressed one both restore exactly.
    const qnPakChunk *pStored = qnFileManager_GetPakFileChunk(0);
    const qnPakChunk *pCompressed = qnFileManager_GetPakFileChunk(1);
    // Both kinds of block start with a four byte header. Text that is stored as it is therefore
    // takes its own size plus 4: the 12 bytes of 'from the pak' become 16.
    EXPECT_EQ(pStored->header.compressedSize, pStored->header.uncompressedSize + 4);
    // The bound is 4400 / 2 = 2200 bytes, which a block that was merely stored, at 4404, would
    // miss.
    EXPECT_LT(pCompressed->header.compressedSize, pCompressed->header.uncompressedSize / 2);

    // The top folder and the name are joined to fonts\font.qnf before the chunks are searched, so
    // a pushed folder selects chunks just as it selects loose files.
    qnFileManager_PushFilePath("fonts");
    EXPECT_EQ(ReadAll("font.qnf"), "from the pak") << "letters compare without case";
    EXPECT_EQ(ReadAll("other.qnf"), "only on disk") << "not in the pak: the loose file";
    qnFileManager_PopFilePath();
    qnFileManager_PushFilePath("levels");
    EXPECT_EQ(ReadAll("BIG.TXT"), big);
    qnFileManager_PopFilePath();
    // Nothing is pushed here, so the bare name has to match the chunk. ReadAll would give <null>
    // if the open failed, which keeps an empty chunk apart from a missing one.
    EXPECT_EQ(ReadAll("empty.txt"), "") << "an empty chunk opens like an empty file";

    EXPECT_TRUE(qnFileManager_ClosePakFile());
    // Closing when no pak is open returns false and does no harm, and the count of chunks is 0
    // from then on.
    EXPECT_FALSE(qnFileManager_ClosePakFile());
    EXPECT_EQ(qnFileManager_GetNumberOfPakFileChunks(), 0u);
    qnFileManager_PushFilePath("fonts");
    EXPECT_EQ(ReadAll("font.qnf"), "from the disk") << "closed: loose files again";
    qnFileManager_PopFilePath();

    EXPECT_FALSE(qnFileManager_OpenPakFile("missing.pak", false));
}

// Writes a whole file through the file manager; false when it cannot be opened or written.
bool WriteAll(const char *pName, const std::string &bytes)
{
    ::testing::internal::CaptureStdout();
    // Output is captured around the open so that an expected failure does not clutter the test
    // log. The text is thrown away.
    qnFileStream *pStream = qnFileManager_Open(pName, "wb");
    ::testing::internal::GetCapturedStdout();
    if (!pStream)
        return false;
    // With elements of one byte, a full write returns the number of bytes. An empty string asks
    // for 0 and gets 0, which counts as written.
    bool bWritten = pStream->Write(bytes.data(), 1, (int)bytes.size(), pStream) == (int)bytes.size();
    // Close stands first in the condition, so the stream is closed even after a short write. Its
    // result matters too: buffered bytes may reach the disk only at this point, and fail there.
    return pStream->Close(pStream) == 0 && bWritten;
}

TEST_F(FileManagerTest, ThePlayerPathTakesEveryWriteAndIsReadFirst)
{
    WriteData("records/profile0.txt", "shipped");
    WriteData("records/profile1.txt", "shipped too");
    WriteData("levels/x.txt", "loose in the data");
    // The pak lies in data/levels and its chunk names repeat that folder. x.txt is also a loose
    // file and y.txt is in the pak alone, which separates the player's file, the chunk and the
    // loose file later on.
    WritePak("levels/city.pak", {Entry("levels\\x.txt", "in the pak"), Entry("levels\\y.txt", "only in the pak")});
    // Neither home nor plim exists yet, so the first write has to make both of them as well as
    // records.
    std::string player = folder + "home/plim";
    qnFileManager_SetPlayerPath(player.c_str());
    EXPECT_STREQ(qnFileManager_GetWritePath(), player.c_str());

    ASSERT_TRUE(qnFileManager_PushFilePath("records"));
    ASSERT_TRUE(WriteAll("profile0.txt", "the player's")) << "the player's folders are made as needed";
    EXPECT_EQ(TestFolder_Read(player + "/records/profile0.txt"), "the player's");
    // The data path holds a file of the same name, and its contents must not change even though
    // the write went through that very name.
    EXPECT_EQ(TestFolder_Read(folder + "data/records/profile0.txt"), "shipped") << "the data is never written";
    EXPECT_EQ(ReadAll("profile0.txt"), "the player's") << "the player's file first";
    EXPECT_EQ(ReadAll("profile1.txt"), "shipped too") << "then the data path";
    // Delete works on the write path. The player's copy goes, and the next read falls through to
    // the shipped file of the same name.
    EXPECT_TRUE(qnFileManager_Delete("profile0.txt"));
    EXPECT_EQ(ReadAll("profile0.txt"), "shipped") << "deleting took the player's file only";
    qnFileManager_PopFilePath();

#ifndef _WIN32
    // A write there that fails names the player's file in the host's one form.
    ASSERT_TRUE(TestFolder_Write(player + "/maps", "a file where the folder goes"));
    // A plain file named maps now stands in the player's folder, so no folder of that name can be
    // made there and the open for writing must fail.
    ASSERT_TRUE(qnFileManager_PushFilePath("maps"));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qnFileManager_Open("x.txt", "wb"), nullptr);
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Failed to open file '" + player + "/maps/x.txt'"), std::string::npos) << said;
    // Engine names are joined with backslashes and host names with slashes. The message must not
    // mix the two, so not one backslash may be in it.
    EXPECT_EQ(said.find('\\'), std::string::npos) << said;
    qnFileManager_PopFilePath();
#endif

    // Loose player files come before a pak's chunks, as they do before the data path's files.
    ASSERT_TRUE(TestFolder_Write(player + "/levels/x.txt", "the player's own"));
    ASSERT_TRUE(qnFileManager_PushFilePath("levels"));
    // The pak is looked up in the folder on top of the stack, so city.pak is found as
    // levels/city.pak. The folder has to be pushed first.
    ASSERT_TRUE(qnFileManager_OpenPakFile("city.pak", false));
    EXPECT_EQ(ReadAll("x.txt"), "the player's own");
    EXPECT_EQ(ReadAll("y.txt"), "only in the pak");
    ASSERT_TRUE(qnFileManager_ClosePakFile());
    qnFileManager_PopFilePath();

    qnFileManager_SetPlayerPath(nullptr);
    EXPECT_STREQ(qnFileManager_GetWritePath(), "data") << "cleared: everything in the data path again";
    // The folder comes with the name this time, as the stack is empty. The backslash is turned
    // into a folder step on the host, so the loose file in data/levels is the one rewritten.
    ASSERT_TRUE(WriteAll("levels\\x.txt", "rewritten"));
    EXPECT_EQ(TestFolder_Read(folder + "data/levels/x.txt"), "rewritten");
    EXPECT_FALSE(WriteAll("newfolder\\x.txt", "")) << "the data path's folders are the game's own: none are made";
}

TEST_F(FileManagerTest, AWritableDataFolderKeepsThePlayersFiles)
{
    // SetUp made a data folder that can be written, so no player folder is taken into use: the
    // call returns false, the player path stays empty and writes go on going to data.
    EXPECT_FALSE(qnFileManager_UsePlayerFolder("plim"));
    EXPECT_STREQ(qnFileManager_GetPlayerPath(), "");
    EXPECT_STREQ(qnFileManager_GetWritePath(), "data");
}

TEST_F(FileManagerTest, MemoryStreamsSeekAndReadWithinTheirData)
{
    // Byte i has the value i, so a byte read back tells the position it came from.
    std::string hundred;
    for (int i = 0; i < 100; ++i)
        hundred += (char)i;
    WritePak("p.pak", {Entry("h.bin", hundred)});
    ASSERT_TRUE(qnFileManager_OpenPakFile("p.pak", false));
    qnFileStream *pStream = qnFileManager_Open("h.bin", "rb");
    ASSERT_NE(pStream, nullptr);
    // A stream on a pak chunk cannot write and has a null function there, so callers must not call
    // Write on a stream opened for reading.
    EXPECT_EQ(pStream->Write, nullptr);

    // Origins 0, 1 and 2 are the start, the current position and the end, as in the standard
    // library. The offset from the end is subtracted, though, so a positive one moves back: 30
    // from the end of 100 bytes gives 70.
    EXPECT_EQ(pStream->Seek(pStream, 0, 2), 0);
    EXPECT_EQ(pStream->Tell(pStream), 100) << "offset 0 from the end is the size";
    // The rows depend on their order, since each one starts where the row before left the
    // position. It begins at 100, 30 back from the end makes it 70, 20 back from there makes it
    // 50, and the refused seeks leave it alone.
    struct Seek
    {
        int offset, origin, result, position;
        const char *pWhy;
    } seeks[] = {
        {101, 0, -1, 100, "beyond the end fails and leaves the position"},
        {-1, 0, -1, 100, "before the start fails too"},
        {101, 2, -1, 100, "from the end counts backwards, so past the start"},
        {30, 2, 0, 70, "30 back from the end"},
        {-20, 1, 0, 50, "back from the current position"},
        {51, 1, -1, 50, "forward past the end"},
        {0, 3, -1, 50, "unknown origin"},
    };
    for (const Seek &s : seeks)
    {
        EXPECT_EQ(pStream->Seek(pStream, s.offset, s.origin), s.result) << s.pWhy;
        EXPECT_EQ(pStream->Tell(pStream), s.position) << s.pWhy;
    }

    char buffer[300];
    // The last seek left the position at 50, so 50 of the 300 bytes asked for are there. They hold
    // the values 50 to 99, and a further read gives 0.
    EXPECT_EQ(pStream->Read(buffer, 1, 300, pStream), 50) << "only what remains";
    EXPECT_EQ(buffer[0], 50);
    EXPECT_EQ(buffer[49], 99);
    EXPECT_EQ(pStream->Read(buffer, 1, 300, pStream), 0);
    pStream->Seek(pStream, 0, 0);
    // Three elements of four bytes are asked for and the result is 12, not 3. Code that reads both
    // kinds of stream has to use elements of size 1 or allow for the difference.
    EXPECT_EQ(pStream->Read(buffer, 4, 3, pStream), 12) << "memory streams count bytes";
    EXPECT_EQ(pStream->Close(pStream), 0);
    qnFileManager_ClosePakFile();

    // A loose file's Read counts whole elements, as the standard library does.
    WriteData("ten.bin", "0123456789");
    pStream = qnFileManager_Open("ten.bin", "rb");
    ASSERT_NE(pStream, nullptr);
    // Ten bytes hold two whole elements of four, and the two bytes left over are not counted. A
    // memory stream is asked the same question above and answers in bytes.
    EXPECT_EQ(pStream->Read(buffer, 4, 3, pStream), 2);
    pStream->Close(pStream);
}

TEST_F(FileManagerTest, AWholeFileWriteThatFailsLeavesTheOldFileAsItWas)
{
    const std::string target = folder + "out.bin";
    // With 20000 bytes the write is sure to pass the limit of 4096 used below, so it breaks off
    // after part of the data.
    const std::string bytes(20000, 'n');
    struct Case
    {
        const char *pWhy;
        std::string path;
        void (*pSpoil)(const std::string &target);
        uint64_t sizeLimit;   // 0: none
        const char *pFault;
    } cases[] = {
        {"a missing folder", folder + "nowhere/out.bin", nullptr, 0, "cannot be written: missing"},
        {"the name is taken by a folder", folder + "taken", [](const std::string &) {}, 0, "cannot be written"},
#ifndef _WIN32
        {"the disk fills half-way", target, nullptr, 4096, "cannot be written: File too large"},
#endif
    };
    // The folder inside makes taken a folder that is not empty, so it cannot simply be removed to
    // make room for the file. It is made once, outside the loop, and must outlast each case.
    std::filesystem::create_directories(folder + "taken/x");
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // The old file is written afresh before the limit is set. A case that damaged it cannot
        // hide behind the next one.
        ASSERT_TRUE(TestFolder_Write(target, "old"));
        bool bWritten;
        {
#ifndef _WIN32
            // The limit applies to the process until this object leaves the braces. The write
            // alone must feel it, as the checks and the test's own output write files too. A size
            // of 0 stands for no limit.
            TestFolder_FileSizeLimit limit(c.sizeLimit ? c.sizeLimit : RLIM_INFINITY);
#endif
            bWritten = qnFileManager_WriteHostFile(c.path.c_str(), bytes.data(), bytes.size());
        }
        EXPECT_FALSE(bWritten);
        EXPECT_EQ(TestFolder_Read(target), "old");
        // The fault names the path the caller passed, in quotes, and not some helper file used on
        // the way.
        EXPECT_EQ(std::string(qnFileManager_GetFaultFile()), "'" + c.path + "'");
        EXPECT_NE(std::string(qnFileManager_GetFault()).find(c.pFault), std::string::npos) << qnFileManager_GetFault();
        std::vector<std::string> left;
        // A partly written temporary file left in the folder would make a fourth entry.
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        EXPECT_EQ(left.size(), 3u) << "nothing but data, taken and out.bin";
    }
    // The same target and bytes go through once the limit is gone, which shows that the failures
    // came from the conditions and left nothing in the way.
    EXPECT_TRUE(qnFileManager_WriteHostFile(target.c_str(), bytes.data(), bytes.size()));
    EXPECT_EQ(TestFolder_Read(target), bytes);
}

#ifndef _WIN32
// Every kind of thing that may stand where a file is written: only a regular file (or nothing)
// is replaced, the file a link names rather than the link, a stream is written in place, and the
// rest is refused, named, and left standing.
TEST_F(FileManagerTest, TheWriterReplacesOnlyRegularFilesAndWritesStreamsInPlace)
{
    const std::string bytes = "picture";
    const std::string place = folder + "place/";
    struct Case
    {
        const char *pWhy;
        std::string (*pMake)(const std::string &place);   // makes what stands there; returns the path written
        bool bWritten;
        const char *pFault;      // with bWritten false
        const char *pKindAfter;  // what stands at the path afterwards
        const char *pNamed;      // the file that holds the bytes afterwards ("" for none, or a stream)
    } cases[] = {
        {"nothing", [](const std::string &p) { return p + "new.png"; }, true, "", "file", "new.png"},
        {"a regular file", [](const std::string &p) { TestFolder_Write(p + "old.png", "old"); return p + "old.png"; },
         true, "", "file", "old.png"},
        {"a link to a regular file",
         [](const std::string &p) {
             TestFolder_Write(p + "real.png", "old");
             // The link holds a relative name, which is resolved from the folder the link is in
             // and not from the working folder of the test.
             symlink("real.png", (p + "link.png").c_str());
             return p + "link.png";
         },
         true, "", "link", "real.png"},
        {"a link to a link to a file",
         [](const std::string &p) {
             TestFolder_Write(p + "real.png", "old");
             symlink("real.png", (p + "link.png").c_str());
             symlink("link.png", (p + "outer.png").c_str());
             return p + "outer.png";
         },
         true, "", "link", "real.png"},
        {"a link that leads nowhere",
         [](const std::string &p) { symlink("gone.png", (p + "dangling.png").c_str()); return p + "dangling.png"; },
         false, "a symbolic link that leads nowhere", "link", ""},
        {"a folder", [](const std::string &p) { mkdir((p + "taken").c_str(), 0777); return p + "taken"; }, false,
         "a folder", "folder", ""},
        {"a FIFO no one reads", [](const std::string &p) { mkfifo((p + "pipe").c_str(), 0666); return p + "pipe"; },
         false, "a FIFO that no program reads from", "fifo", ""},
        {"the null device", [](const std::string &p) { return TestFolder_Device(p, "null", 3); }, true, "", "device", ""},
        {"a link to the null device",
         [](const std::string &p) {
             // The link itself lies in the test's own folder, so its kind can be checked
             // afterwards even where the device is the host's. It must still be a link, with the
             // device behind it written.
             symlink(TestFolder_Device(p, "null", 3).c_str(), (p + "to-null").c_str());
             return p + "to-null";
         },
         true, "", "link", ""},
        {"the full device (as root, it was replaced by a file)", [](const std::string &p) { return TestFolder_Device(p, "full", 7); },
         false, "No space left on device", "device", ""},
        {"a socket",
         [](const std::string &p) {
             // Named through the folder's descriptor: a socket's path is short.
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             // The path in a socket address has room for about a hundred characters, and a
             // temporary folder can be longer. Going through /proc/self/fd keeps it short, and
             // needs the descriptor open until bind has run.
             int f = open(p.c_str(), O_RDONLY | O_DIRECTORY);
             sockaddr_un address = {};
             address.sun_family = AF_UNIX;
             std::snprintf(address.sun_path, sizeof(address.sun_path), "/proc/self/fd/%d/socket", f);
             bind(s, (const sockaddr *)&address, sizeof(address));
             close(f);
             // Closing the socket does not remove its name from the folder, so there is still a
             // socket for the writer to meet.
             close(s);
             return p + "socket";
         },
         false, "a socket", "socket", ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Each case starts from an empty folder, so the listings before and after hold nothing
        // from an earlier case.
        std::filesystem::remove_all(place);
        std::filesystem::create_directories(place);
        const std::string path = c.pMake(place);
        // The listing is taken after the case has made its things and before the write, so any
        // difference in the second listing is the writer's doing.
        std::vector<std::string> before;
        for (const auto &entry : std::filesystem::directory_iterator(place))
            before.push_back(entry.path().filename().string());
        // A device may be the host's own rather than one made in the test folder. Its kind is then
        // not checked.
        const bool bDevice = path.rfind("/dev/", 0) == 0;

        EXPECT_EQ(qnFileManager_WriteHostFile(path.c_str(), bytes.data(), bytes.size()), c.bWritten)
            << qnFileManager_GetFault();
        if (!c.bWritten)
        {
            EXPECT_NE(std::string(qnFileManager_GetFault()).find(c.pFault), std::string::npos) << qnFileManager_GetFault();
        }
        if (!bDevice)
        {
            EXPECT_EQ(TestFolder_KindAt(path), c.pKindAfter);
        }
        if (c.pNamed[0])
        {
            EXPECT_EQ(TestFolder_Read(place + c.pNamed), bytes);
        }
        std::vector<std::string> after;
        for (const auto &entry : std::filesystem::directory_iterator(place))
            after.push_back(entry.path().filename().string());
        std::sort(before.begin(), before.end());
        std::sort(after.begin(), after.end());
        // In the case where nothing stood there, the new file is expected but was not in the first
        // listing. Adding it at the end keeps the list sorted, because that listing is empty in
        // this case.
        if (c.pNamed[0] && std::find(before.begin(), before.end(), c.pNamed) == before.end())
            before.push_back(c.pNamed);
        EXPECT_EQ(after, before) << "nothing else is left beside it";
    }

    // A FIFO that a program reads takes the bytes as they are written.
    std::filesystem::remove_all(place);
    std::filesystem::create_directories(place);
    ASSERT_EQ(mkfifo((place + "pipe").c_str(), 0666), 0);
    std::string read;
    // Opening a FIFO to read normally waits for a writer, and here the writer is the same thread.
    // O_NONBLOCK returns at once. The reader must be there before the write, or this would be the
    // refused FIFO of the table.
    int reader = open((place + "pipe").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(qnFileManager_WriteHostFile((place + "pipe").c_str(), bytes.data(), bytes.size())) << qnFileManager_GetFault();
    char buffer[64];
    // The seven bytes wait in the pipe's buffer, so writing first and reading afterwards in one
    // thread does not block. The leading colons are needed because the local string read hides the
    // function.
    ssize_t length = ::read(reader, buffer, sizeof(buffer));
    close(reader);
    // A failed read gives -1, which must not be turned into a huge length.
    EXPECT_EQ(std::string(buffer, length > 0 ? (size_t)length : 0), bytes);
    EXPECT_EQ(TestFolder_KindAt(place + "pipe"), "fifo");

    // A file replaced keeps who may read it.
    ASSERT_TRUE(TestFolder_Write(place + "private.txt", "old"));
    // Only the owner may read and write the file. A replacement made with ordinary creation rights
    // would open it to others, so the mode is compared after the write.
    chmod((place + "private.txt").c_str(), 0600);
    ASSERT_TRUE(qnFileManager_WriteHostFile((place + "private.txt").c_str(), bytes.data(), bytes.size()));
    struct stat info;
    ASSERT_EQ(stat((place + "private.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A tool's output folder: nothing below it is reached through a link, and a name that climbs out
// of it is refused before anything is made.
TEST_F(FileManagerTest, AWriteBelowAFolderFollowsNoLinkInIt)
{
    const std::string out = folder + "out";
    const std::string elsewhere = folder + "elsewhere/";
    struct Case
    {
        const char *pWhy;
        void (*pMake)(const std::string &out, const std::string &elsewhere);
        const char *pName;
        const char *pFault;   // empty: written
    } cases[] = {
        {"a new file in a new folder", [](const std::string &, const std::string &) {}, "levels\\yard\\yard.qns", ""},
        {"a file there already",
         [](const std::string &o, const std::string &) { TestFolder_Write(o + "/levels/yard.qns", "old"); },
         "levels/yard.qns", ""},
        {"a folder that is a link",
         [](const std::string &o, const std::string &e) {
             std::filesystem::create_directories(o);
             // Through this link levels/yard.qns would end up as elsewhere/yard.qns, which the
             // search at the end of the loop would find.
             symlink(e.c_str(), (o + "/levels").c_str());
         },
         "levels\\yard.qns", "levels' is a symbolic link"},
        {"a file that is a link",
         [](const std::string &o, const std::string &e) {
             std::filesystem::create_directories(o + "/levels");
             TestFolder_Write(e + "yard.qns", "old");
             // Here the last step of the path is the link, and its target exists. Writing through
             // it would change 'old' to 'new' in a file outside the folder.
             symlink((e + "yard.qns").c_str(), (o + "/levels/yard.qns").c_str());
         },
         "levels\\yard.qns", "yard.qns' is a symbolic link"},
        {"a device in the file's place",
         [](const std::string &o, const std::string &) {
             std::filesystem::create_directories(o);
             // A FIFO serves as the thing that is not a regular file. Unlike the plain host write,
             // a write below a folder refuses streams altogether.
             mkfifo((o + "/yard.qns").c_str(), 0666);
         },
         "yard.qns", "is not a regular file"},
        {"a name that climbs out", [](const std::string &, const std::string &) {}, "levels\\..\\..\\elsewhere\\yard.qns",
         "not a name below the folder"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // The folder out is gone at the start of each case and some cases do not make it again, so
        // a successful write has to make the whole chain of folders, out included.
        std::filesystem::remove_all(out);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::create_directories(elsewhere);
        c.pMake(out, elsewhere);
        const bool bExpected = !c.pFault[0];
        // The check and the write must give the same answer for the same name, so that a tool can
        // ask before it starts. It is asked first, while the folder is still as the case made it.
        EXPECT_EQ(qnFileManager_CheckWriteBelow(out.c_str(), c.pName), bExpected) << qnFileManager_GetFault();
        EXPECT_EQ(qnFileManager_WriteHostFileBelow(out.c_str(), c.pName, "new", 3), bExpected) << qnFileManager_GetFault();
        if (bExpected)
        {
            // Names below the folder may use either slash. For the test's own read they are
            // brought to the host's form.
            std::string name = c.pName;
            std::replace(name.begin(), name.end(), '\\', '/');
            EXPECT_EQ(TestFolder_Read(out + "/" + name), "new");
        }
        else
        {
            EXPECT_NE(std::string(qnFileManager_GetFault()).find(c.pFault), std::string::npos) << qnFileManager_GetFault();
        }
        std::vector<std::string> reached;
        // The one file a case plants in elsewhere holds 'old', so any regular file with other
        // contents was written or changed by the call. The climbing name would land here as well:
        // out/levels/../../elsewhere is this folder.
        for (const auto &entry : std::filesystem::recursive_directory_iterator(elsewhere))
            if (entry.is_regular_file() && TestFolder_Read(entry.path().string()) != "old")
                reached.push_back(entry.path().string());
        EXPECT_EQ(reached, std::vector<std::string>{}) << "nothing is written outside the folder";
    }
}
#endif

TEST_F(FileManagerTest, HostilePakFilesAreRefused)
{
    // A good pak of two chunks to damage, in the first form: 4 + 2 * 264 header bytes, then both
    // blocks (the sums the writer adds are cut off).
    WritePak("good.pak", {Entry("a.txt", "first chunk"), Entry("b.txt", std::string(500, 'b'))});
    const std::string written = TestFolder_Read(folder + "data/good.pak");
    const std::string good = written.substr(0, written.size() - 2 * 4 - sizeof(qnPakSums));
    // Each header is 264 bytes: 256 for the name, 4 for the restored size and 4 for the stored
    // size. With the count in front, the data of two chunks starts at 4 + 528 = 532.
    const size_t dataStart = 4 + 2 * 264;
    ASSERT_GT(good.size(), dataStart);

    struct Case
    {
        const char *pWhy;
        std::string bytes;
        const char *pFault;  // what the fault noted against the pak file says
    };
    std::vector<Case> cases;
    cases.push_back({"empty file", "", "too short for a pak file (0 bytes)"});
    // Two bytes are half of the count, so the length has to be checked before the count can be
    // read.
    cases.push_back({"cut inside the count", good.substr(0, 2), "too short for a pak file (2 bytes)"});
    cases.push_back({"cut inside the headers", good.substr(0, 100), "its 2 chunk headers do not fit in its 100 bytes"});
    cases.push_back({"cut inside the data", good.substr(0, good.size() - 1),
                     "the data of chunk 1 'b.txt' runs past the end of the file"});
    // The sizes in the directory must account for the file to its last byte, so extra bytes are a
    // fault and not ignored.
    cases.push_back({"bytes after the data", good + "junk", "4 bytes follow the data of the last chunk"});
    std::string bytes = good;
    PutU32(&bytes, 0, 0xFFFFFFFF);
    cases.push_back({"a count the file cannot hold", bytes, "its 4294967295 chunk headers do not fit"});
    bytes = good;
    // With a count of 1 the data is taken to start at 268, where the second header is. The 15
    // stored bytes of the first chunk fit there, and what follows them belongs to no chunk.
    PutU32(&bytes, 0, 1);
    cases.push_back({"fewer chunks than the data", bytes, "bytes follow the data of the last chunk"});
    bytes = good;
    // The offset is the count, one whole header and then the stored size field of the second
    // header, at 260 within it.
    PutU32(&bytes, 4 + 264 + 260, 0x80000000);
    cases.push_back({"a stored size past the end", bytes, "the data of chunk 1 'b.txt' runs past the end"});
    bytes = good;
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, so a check of the sum alone could see a mere 16 bytes
    // of data. The fault has to name chunk 0, whose size is already too large by itself.
    PutU32(&bytes, 4 + 260, 0xFFFFFFF0);
    PutU32(&bytes, 4 + 264 + 260, 0x20);
    cases.push_back({"stored sizes whose 32-bit sum wraps", bytes, "the data of chunk 0 'a.txt' runs past the end"});
    bytes = good;
    // This fills the whole name field, zero byte and padding included. Text functions used on such
    // a name would run on into the sizes.
    std::memset(&bytes[4], 'n', 256);
    cases.push_back({"a name without its zero byte", bytes, "the name of chunk 0 has no end"});
    // Every chunk takes a block of the pool: a pak of more than the engine holds is refused whole.
    std::vector<PakWriterEntry> many;
    // The loop includes the limit itself, which makes 1024 + 1 = 1025 entries, one too many.
    for (int i = 0; i <= qnFILEMANAGER_MAX_PAK_CHUNKS; ++i)
        many.push_back(Entry("f" + std::to_string(i), "x"));
    bytes = std::string(4, '\0');
    PutU32(&bytes, 0, (uint32_t)many.size());
    for (const PakWriterEntry &entry : many)
    {
        std::string header(264, '\0');
        std::memcpy(&header[0], entry.name.data(), entry.name.size());
        // Each chunk restores to one byte and is stored in five, the block header of four and the
        // letter. The sizes are consistent throughout, so the number of chunks is the one thing
        // wrong.
        PutU32(&header, 256, 1);
        PutU32(&header, 260, 5);
        bytes += header;
    }
    for (size_t i = 0; i < many.size(); ++i)
        bytes += std::string("\x01\0\0\0x", 5);
    cases.push_back({"more chunks than the engine holds", bytes, "it holds 1025 chunks, and the engine holds at most 1024"});

    for (const Case &c : cases)
    {
        ASSERT_TRUE(TestFolder_Write(folder + "data/bad.pak", c.bytes));
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(qnFileManager_OpenPakFile("bad.pak", false)) << c.pWhy;
        // Opening a pak prints nothing, unlike opening a file: the fault is only noted, with the
        // pak's composed name and the reason, for the caller to fetch.
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << c.pWhy << ": the caller says what it makes of it";
        EXPECT_STREQ(qnFileManager_GetFaultFile(), "'data\\bad.pak'") << c.pWhy;
        EXPECT_NE(std::string(qnFileManager_GetFault()).find(c.pFault), std::string::npos)
            << c.pWhy << ": " << qnFileManager_GetFault();
        EXPECT_EQ(qnFileManager_GetNumberOfPakFileChunks(), 0u) << c.pWhy;
        // A refusal may come after part of the pak has been read, so blocks already taken for it
        // must have been given back.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << c.pWhy << ": nothing kept";
    }

    // Sizes that disagree with the block: the pak opens, that chunk does not, the others do.
    struct ChunkCase
    {
        const char *pWhy;
        uint32_t uncompressedSize;
        const char *pFault;
    } chunkCases[] = {
        {"recorded size smaller than the block restores", 499, "the chunk's data is damaged: it does not restore to its 499 bytes"},
        {"recorded size larger than the block restores", 501, "the chunk's data is damaged: it does not restore to its 501 bytes"},
        {"recorded size beyond what the block can restore to", 4000,
         "the chunk claims 4000 bytes, more than its 76 stored bytes can restore to"},
        {"recorded size beyond the pool", 0x7FFFFFFF, "the chunk claims 2147483647 bytes"},
        {"recorded size beyond any stream", 0xFFFFFFFF, "the chunk claims 4294967295 bytes"},
    };
    for (const ChunkCase &c : chunkCases)
    {
        bytes = good;
        // Offset 256 in the second header is the restored size. The stored size stays right, so
        // the directory still adds up and the pak opens. The claim is tested only when the chunk
        // is opened.
        PutU32(&bytes, 4 + 264 + 256, c.uncompressedSize);
        ASSERT_TRUE(TestFolder_Write(folder + "data/bad.pak", bytes));
        ASSERT_TRUE(qnFileManager_OpenPakFile("bad.pak", false)) << c.pWhy;
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(qnFileManager_Open("b.txt", "rb"), nullptr) << c.pWhy;
        const std::string out = ::testing::internal::GetCapturedStdout();
        // Two messages are expected in this order from the very start of the output: the failed
        // open, then the chunk and its pak with the reason.
        EXPECT_EQ(out.find("\nFailed to open file 'b.txt'.\n\nFile 'b.txt' in 'data\\bad.pak': "), 0u) << c.pWhy << out;
        EXPECT_NE(out.find(c.pFault), std::string::npos) << c.pWhy << out;
        // The damage must stay with its chunk, and the failed open must leave the pak usable.
        EXPECT_EQ(ReadAll("a.txt"), "first chunk") << c.pWhy;
        qnFileManager_ClosePakFile();
        // Faults outlast the pak they were noted for, so they are cleared before the next case.
        qnFileManager_ClearFaults();
    }

    // A block that copies from before its start.
    bytes = good;
    // The first chunk takes 4 + 11 = 15 bytes, its block header and the letters of 'first chunk',
    // so the second block starts at 532 + 15 = 547.
    const size_t secondBlock = dataStart + 4 + 11;
    // The edits below make sense only in a compressed block. In a stored one they would change
    // plain letters.
    ASSERT_EQ(bytes[secondBlock], qnCOMPRESSION_METHOD_COMPRESSED);
    bytes[secondBlock + 4] = 0x01;      // first item a copy ...
    bytes[secondBlock + 6] = (char)0xFF; // ... from 4095 bytes back
    ASSERT_TRUE(TestFolder_Write(folder + "data/bad.pak", bytes));
    ASSERT_TRUE(qnFileManager_OpenPakFile("bad.pak", false));
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(qnFileManager_Open("b.txt", "rb"), nullptr);
    ::testing::internal::GetCapturedStdout();
    qnFileManager_ClosePakFile();
}

// A pak of the first form whose one stored chunk ends in bytes that look like sums: a count of 1
// and the mark.
std::string OldFormEndingInAMark(void)
{
    // After the block header and the word come four zero bytes where a directory sum would be, a
    // count of 1 and then the mark. Lengths are given since the literals contain zeros.
    std::string data = std::string("\x01\0\0\0", 4) + "text" + std::string("\0\0\0\0\x01\0\0\0", 8) + qnPAK_SUMS_MARK;
    std::string pak(4, '\0');
    PutU32(&pak, 0, 1);
    std::string header(264, '\0');
    header.replace(0, 5, "a.txt");
    // The restored size leaves out the block header, and the stored size covers all of the data.
    // The chunk thus reaches the last byte of the file, and no room for sums is left.
    PutU32(&header, 256, (uint32_t)data.size() - 4);
    PutU32(&header, 260, (uint32_t)data.size());
    return pak + header + data;
}

// The sums a pak ends in: a chunk whose stored bytes do not match its sum does not open (the others
// do), a directory that does not match its sum opens nothing, and a pak without sums reads as before.
TEST_F(FileManagerTest, APaksSumsNameADamagedChunkOrDirectory)
{
    WritePak("good.pak", {Entry("a.txt", "first chunk"), Entry("b.txt", std::string(500, 'b'))});
    const std::string good = TestFolder_Read(folder + "data/good.pak");
    const size_t dataStart = 4 + 2 * 264;
    // Behind the data come four bytes of sum for each chunk and then the closing qnPakSums. For
    // two chunks that is 2 * 4 bytes plus the struct.
    const size_t sumsStart = good.size() - 2 * 4 - sizeof(qnPakSums);
    // Works on a copy and turns over the lowest bit of one byte, the smallest damage there can be.
    // The directory's sum covers the chunks' sums as well as the names, so a flip in either gives
    // the same fault.
    auto flipped = [&](size_t at) {
        std::string bytes = good;
        bytes[at] = (char)(bytes[at] ^ 0x01);
        return bytes;
    };
    std::string recounted = good;
    // The number of chunks the sums are for lies 12 bytes before the end. Setting it to 3 is
    // reported as a wrong number and not as a damaged directory, so the count is compared before
    // the directory's sum.
    PutU32(&recounted, good.size() - 12, 3);
    struct Case
    {
        const char *pWhy;
        std::string bytes;
        const char *pPakFault;   // the pak does not open, saying so
        const char *pDamaged;    // else this chunk does not open, and the other does
        bool bSums;
    } cases[] = {
        {"the form the writer writes", good, nullptr, nullptr, true},
        {"the first form, without sums", good.substr(0, sumsStart), nullptr, nullptr, false},
        {"a byte of b's stored bytes flipped", flipped(sumsStart - 3), nullptr, "b.txt", true},
        {"the last byte of a's stored bytes flipped", flipped(dataStart + 4 + 10), nullptr, "a.txt", true},
        {"a byte of a name flipped", flipped(4 + 264 + 1), "its chunk directory is damaged", nullptr, true},
        {"a byte of a stored size flipped", flipped(4 + 260 + 1), "runs past the end of the file", nullptr, true},
        {"a stored size one larger", [&] {
             std::string bytes = good;
             // One byte more makes the data end inside the sums but not past the file, which is
             // why the fault differs from the case above. Only the low byte of the old size is
             // read, which is enough while the block is shorter than 255 bytes.
             PutU32(&bytes, 4 + 264 + 260, (uint8_t)bytes[4 + 264 + 260] + 1u);
             return bytes;
         }(),
         "the data of its chunks runs into its sums", nullptr, true},
        {"a byte of a chunk's sum flipped", flipped(sumsStart + 5), "its chunk directory is damaged", nullptr, true},
        {"a byte of the directory's sum flipped", flipped(good.size() - 16), "its chunk directory is damaged", nullptr, true},
        {"sums for another number of chunks", recounted, "its sums are for 3 chunks, and it holds 2", nullptr, true},
        {"bytes between the data and the sums", good.substr(0, sumsStart) + "junk" + good.substr(sumsStart),
         "4 bytes follow the data of the last chunk, before its sums", nullptr, true},
    };
    const std::pair<const char *, std::string> chunks[] = {{"a.txt", "first chunk"}, {"b.txt", std::string(500, 'b')}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        ASSERT_TRUE(TestFolder_Write(folder + "data/bad.pak", c.bytes));
        // Clearing first means that the fault looked at below can only come from this case.
        qnFileManager_ClearFaults();
        const bool bOpened = qnFileManager_OpenPakFile("bad.pak", false);
        EXPECT_EQ(bOpened, c.pPakFault == nullptr) << qnFileManager_GetFault();
        if (!bOpened)
        {
            EXPECT_NE(std::string(qnFileManager_GetFault()).find(c.pPakFault), std::string::npos) << qnFileManager_GetFault();
            EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "nothing kept";
            // A refused pak has no chunks to read and is not open, so the rest of the loop, with
            // its close, does not apply.
            continue;
        }
        EXPECT_EQ(qnFileManager_PakFileHasSums(), c.bSums);
        for (const auto &chunk : chunks)
        {
            // With no damaged chunk named, this is false for both, and each must read back in
            // full.
            const bool bDamaged = c.pDamaged && std::string(c.pDamaged) == chunk.first;
            ::testing::internal::CaptureStdout();
            const std::string read = ReadAll(chunk.first);
            const std::string out = ::testing::internal::GetCapturedStdout();
            EXPECT_EQ(read, bDamaged ? "<null>" : chunk.second) << chunk.first;
            // Found or not found is compared with damaged or not damaged, so the message must
            // appear for the bad chunk and must be absent for the good one.
            EXPECT_EQ(out.find("\nFile '" + std::string(chunk.first) +
                               "' in 'data\\bad.pak': the chunk is damaged: its stored bytes do not match the pak's sum "
                               "of them.\n") != std::string::npos,
                      bDamaged)
                << out;
        }
        qnFileManager_ClosePakFile();
    }

    // The sizes say which form a pak is in: one whose data runs to its end has no sums, whatever
    // its last bytes hold.
    ASSERT_TRUE(TestFolder_Write(folder + "data/old.pak", OldFormEndingInAMark()));
    ASSERT_TRUE(qnFileManager_OpenPakFile("old.pak", false)) << qnFileManager_GetFault();
    EXPECT_FALSE(qnFileManager_PakFileHasSums());
    // The bytes that look like sums are part of the file's contents and have to come back with it:
    // 'text', the eight bytes after it and the mark.
    EXPECT_EQ(ReadAll("a.txt"), std::string("text\0\0\0\0\x01\0\0\0", 12) + qnPAK_SUMS_MARK);
    qnFileManager_ClosePakFile();
}

} // namespace

// A file of the current folder replaced whole, or left as it was; and a quiet question whether
// one is there to be read.
TEST_F(FileManagerTest, AReplacedFileIsWholeOrAsItWasAndExistsSaysNothing)
{
    WriteData("records/a.txt", "old");
    std::filesystem::create_directories(folder + "data/records/folder");
    ASSERT_TRUE(qnFileManager_PushFilePath("records"));
    ::testing::internal::CaptureStdout();
    // The name is looked up in the pushed folder, as an open would do it, so this asks for
    // records/a.txt.
    EXPECT_TRUE(qnFileManager_Exists("a.txt"));
    EXPECT_TRUE(qnFileManager_Exists("A.TXT")) << "names match as every file's do";
    EXPECT_FALSE(qnFileManager_Exists("b.txt"));
    EXPECT_FALSE(qnFileManager_Exists("folder")) << "only a file";
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << "a missing file is no fault here";

    // The length is passed on its own, 14 for this text, so the zero byte that ends the literal is
    // not written.
    EXPECT_TRUE(qnFileManager_ReplaceFile("a.txt", "new and longer", 14));
    EXPECT_EQ(ReadAll("a.txt"), "new and longer");
#ifndef _WIN32
    // What is said is read once the limit is lifted: the captured output is a file too.
    ::testing::internal::CaptureStdout();
    {
        // The limit of 4 bytes is far below the 19 to be written. It ends with the braces, before
        // the captured text is read.
        TestFolder_FileSizeLimit limit(4);
        EXPECT_FALSE(qnFileManager_ReplaceFile("a.txt", "far too long to fit", 19)) << "the disk fills";
    }
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("records\\a.txt': cannot be written: File too large.\n"), std::string::npos)
        << "the failure is said, naming the file and why: " << said;
    EXPECT_EQ(ReadAll("a.txt"), "new and longer") << "the old file as it was";
#endif
    std::vector<std::string> left;
    for (const auto &entry : std::filesystem::directory_iterator(folder + "data/records"))
        left.push_back(entry.path().filename().string());
    // A folder is listed in no fixed order, so the names are sorted before they are compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"a.txt", "folder"})) << "nothing is left beside it";
    qnFileManager_PopFilePath();
}
