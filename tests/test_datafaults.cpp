// Damaged data files: every reader that refuses one says, in one line naming the file, what is
// wrong with it, and says it once however often the file is asked for.
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntexturemanager.h"
#include "tests/testdata.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{

// Writes damaged tables, fonts and textures into a test folder, asks the engine for each one
// twice, and checks what is printed. The fixture starts graphics, then the file, texture, sprite
// and font managers, and shuts the managers down in reverse before graphics stop. Three loaders
// give the readers one signature, so a single table can pair a file's bytes with its reader and
// the words expected. The loaders push the path "t", so the files must be written under data/t.
struct DataFaultsTest : ::testing::Test
{
    std::string folder;
    void SetUp() override
    {
        // The too-large cases depend on this 4 MB (4194304 bytes): the table that needs 6400544
        // bytes and the texture that needs 33554432 would no longer be refused for size if it grew
        // enough.
        TestSupport_StartGraphics(4 * 1024 * 1024);
        ASSERT_TRUE(qnFileManager_Init());
        ASSERT_TRUE(qnTextureManager_Init());
        ASSERT_TRUE(qnSpriteManager_Init());
        ASSERT_TRUE(qnFontManager_Init());
        folder = TestFolder_Make();
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
        // A sound frame for the image lists. With it present, missing.ifl fails at its second
        // frame and not its first, and the lists with too many frames or no duration are refused
        // for that alone.
        TestData_WriteFile(folder + "data/t/frame.dds", TestData_MakeSolidDDS(4, 4, {0, 200, 0, 255}));
    }
    void TearDown() override
    {
        qnFontManager_Shutdown();
        qnSpriteManager_Shutdown();
        qnTextureManager_Shutdown();
        qnFileManager_Shutdown();
        ::testing::internal::CaptureStdout();
        TestSupport_StopGraphics();
        // Output is captured only around the stop of graphics, after every manager has shut down,
        // so the search sees what that stop prints and nothing from the test body.
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos)
            << "a refused file leaves nothing behind";
        // The base folder is global to the process; clearing it keeps the next test from starting
        // in this one's folder.
        qnPlatform_SetBaseFolder(nullptr);
    }
};

// Loads the file "data\t\<name>" with one reader; true when it loaded.
typedef bool (*LoadFile)(const char *pName);

bool LoadTable(const char *pName)
{
    qnFileManager_PushFilePath("t");
    qnCSVDatabase *pTable = qnCSVDatabase_Load(pName);
    // Popped before the result is looked at, so a refused load leaves the path stack as balanced
    // as a good one, and the next case does not look in t/t.
    qnFileManager_PopFilePath();
    if (pTable)
        qnCSVDatabase_Destroy(pTable);
    return pTable != nullptr;
}

// The name must hold at least the four characters of its extension, or the unsigned subtraction
// wraps. "short.qnf" is asked for as "short".
bool LoadFont(const char *pName)
{
    // The font's name without ".qnf"; its pages lie beside it.
    std::string font(pName, std::strlen(pName) - 4);
    qnFileManager_PushFilePath("t");
    qnFont *pFont = qnFont_Load(font.c_str());
    qnFileManager_PopFilePath();
    if (pFont)
        qnFont_Destroy(pFont);
    return pFont != nullptr;
}

bool LoadTexture(const char *pName)
{
    // Textures are found through a path of their own, so pushing the file manager's path would not
    // do here.
    qnTextureManager_PushTextureFilePath("t");
    qnTextureInterface *pTexture = qnTextureManager_Load(pName);
    qnTextureManager_PopTextureFilePath();
    if (pTexture)
        qnTexture_Release(pTexture);
    return pTexture != nullptr;
}

std::string Repeat(const std::string &text, size_t count)
{
    std::string all;
    for (size_t i = 0; i < count; ++i)
        all += text;
    return all;
}

// ASCII text as UTF-16 or UTF-32: each character in that many bytes, the lowest first unless big-endian.
std::string Wide(const std::string &text, size_t width, bool bBigEndian)
{
    std::string wide;
    for (char c : text)
    {
        std::string unit(width, '\0');
        // The other bytes of the unit stay zero, which is right for ASCII only. 'K' (0x4B) at
        // width 2 becomes 4B 00, or 00 4B when big-endian.
        unit[bBigEndian ? width - 1 : 0] = c;
        wide += unit;
    }
    return wide;
}

// Takes the header of a well-formed 4x4 texture, patches its size and drops the image, so a case
// can append as many image bytes as it wants, or none.
std::string DDSHeader(uint32_t width, uint32_t height, const char *pFourCC = "DXT1")
{
    std::vector<uint8_t> bytes = TestData_MakeDDS(4, 4, {{1, 2, 3, 255}}, pFourCC);
    // Height comes before width in the header, the reverse of the parameters. The copy uses the
    // host's byte order, which matches the file on a little-endian host.
    std::memcpy(&bytes[12], &height, 4);
    std::memcpy(&bytes[16], &width, 4);
    return std::string(bytes.begin(), bytes.begin() + 128);
}

TEST_F(DataFaultsTest, EveryRefusedFileIsNamedWithWhatIsWrongOnce)
{
    const std::vector<uint8_t> frame = TestData_MakeSolidDDS(4, 4, {0, 200, 0, 255});
    // DXT1 stores each 4x4 block in 8 bytes, so 8x8 texels need 4 * 8 = 32 bytes and the cut file
    // gives 20. The UTF-32 mark FF FE 00 00 starts with the UTF-16 mark FF FE, so a reader that
    // tested the shorter one first would name the wrong encoding.
    struct Case
    {
        const char *pWhy;
        const char *pName;
        std::string bytes;   // "<fifo>" and "<folder>" make one
        LoadFile load;
        const char *pFault;  // what the line says after the file's name
    } cases[] = {
        {"an empty table", "empty.csv", "", LoadTable, "empty"},
        {"a table of comments", "comments.csv", "# one\r\n# two\r\n", LoadTable, "not a table: no line holds a field"},
        {"a table in UTF-16 with its mark", "utf16.csv", "\xFF\xFE" + Wide("KEY,VALUE\r\n", 2, false), LoadTable,
         "UTF-16 text: save it as UTF-8 or ASCII"},
        {"a table in big-endian UTF-16 without a mark", "utf16be.csv", Wide("KEY,VALUE\r\n", 2, true), LoadTable,
         "UTF-16 text: save it as UTF-8 or ASCII"},
        {"a table in UTF-32 with its mark", "utf32.csv", std::string("\xFF\xFE\0\0", 4) + Wide("KEY,VALUE\r\n", 4, false),
         LoadTable, "UTF-32 text: save it as UTF-8 or ASCII"},
        {"a table in big-endian UTF-32 without a mark", "utf32be.csv", Wide("KEY,VALUE\r\n", 4, true), LoadTable,
         "UTF-32 text: save it as UTF-8 or ASCII"},
        {"a texture in place of a table", "texture.csv", std::string(frame.begin(), frame.end()), LoadTable,
         "not text: it holds a zero byte before its end"},
        {"a table of more rows than the pool holds", "rows.csv", Repeat("ROW\r\n", 200000), LoadTable,
         "too large for the engine: a table of 200000 rows and 1 columns needs 6400544 bytes"},
        {"a line of more fields than the pool holds", "wide.csv", "A" + Repeat(",A", 140000) + "\r\n", LoadTable,
         "too large for the engine: a table of 1 rows and 140001 columns"},
        {"a FIFO for a table", "fifo.csv", "<fifo>", LoadTable, "not a regular file"},
        {"a folder for a table", "folder.csv", "<folder>", LoadTable, "not a regular file"},
        {"a font description cut short", "short.qnf", "QNF\x01" + std::string(96, '\0'), LoadFont,
         "too short for a font description: 100 of its 2052 bytes"},
        {"a DXT5 texture", "dxt5.dds", DDSHeader(4, 4, "DXT5") + std::string(16, '\0'), LoadTexture,
         "not a DXT1 texture (its format is 'DXT5')"},
        {"a texture cut inside its header", "header.dds", DDSHeader(4, 4).substr(0, 50), LoadTexture,
         "too short for a DDS texture: its header needs 128 bytes"},
        {"a texture of no width", "flat.dds", DDSHeader(0, 4), LoadTexture,
         "a texture of 0x4 texels; the engine loads 1 to 8192 on each side"},
        {"a texture larger than the pool", "huge.dds", DDSHeader(8192, 8192), LoadTexture,
         "too large for the engine: a texture of 8192x8192 texels needs 33554432 bytes"},
        {"a texture cut inside its image", "cut.dds", DDSHeader(8, 8) + std::string(20, '\0'), LoadTexture,
         "too short: a texture of 8x8 texels needs 32 bytes after its header"},
        {"an empty image list", "empty.ifl", "", LoadTexture, "empty: an image list needs a frame"},
        {"a list of nothing", "blank.ifl", " \r\n\t\r\n", LoadTexture, "it lists no frame"},
        {"a list naming a missing frame", "missing.ifl", "frame.dds\r\nnothere.dds\r\n", LoadTexture,
         "its frame 2, 'nothere.dds', does not load"},
        {"a list of more frames than the engine holds", "long.ifl", Repeat("frame.dds 1\r\n", 1100), LoadTexture,
         "it lists more than 1024 frames, the most the engine holds in one list"},
        {"a list whose frames all last 0 ms", "still.ifl", "frame.dds 0\r\n", LoadTexture,
         "every frame it lists lasts 0 ms"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        const std::string path = folder + "data/t/" + c.pName;
        if (c.bytes == "<fifo>")
        {
            // Opening a FIFO to read normally blocks until a writer appears, so a reader that
            // opened it without checking its type would hang the test. The folder data/t already
            // exists from SetUp; mkfifo would not create it.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        else if (c.bytes == "<folder>")
        {
            std::filesystem::create_directories(path);
        }
        else
        {
            ASSERT_TRUE(TestFolder_Write(path, c.bytes));
        }

        ::testing::internal::CaptureStdout();
        // Both loads share one capture: each must fail, yet together they may print the line only
        // once.
        EXPECT_FALSE(c.load(c.pName));
        EXPECT_FALSE(c.load(c.pName)) << "asked for again";
        const std::string out = ::testing::internal::GetCapturedStdout();
        // The leading line break makes the report start a line of its own, as in "File
        // 'data\t\empty.csv': ", with backslashes although the file was written with slashes.
        const std::string line = std::string("\nFile 'data\\t\\") + c.pName + "': ";
        const size_t at = out.find(line);
        // The searches below start from this position, so a missing line has to stop the test
        // here; the cases after it do not run.
        ASSERT_NE(at, std::string::npos) << out;
        EXPECT_NE(out.find(c.pFault, at), std::string::npos) << out;
        // Starting one character further on steps over the first report, so any hit is a repeat.
        EXPECT_EQ(out.find(line, at + 1), std::string::npos) << "said once: " << out;
        EXPECT_EQ(out.find("qnMemoryManager"), std::string::npos) << "the file is named, not an engine line: " << out;
    }
}

} // namespace
