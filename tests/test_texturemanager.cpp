// Textures shared by name, image lists and their timing, and the DDS reader's refusals.
#include "qnengine/qnddsformat.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnspritemanager.h"
#include "qnengine/qntextureloader_opengl.h"
#include "tests/testdata.h"
#include "tools/texconvert.h"
#include "tests/testsupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

// Each test gets a folder of its own with three small solid textures in it, one 8x8 and two 4x4,
// and both managers running. The managers start after the graphics and stop before them, so that
// whatever a test failed to release is still on the books when TearDown looks for it.
struct TextureManagerTest : ::testing::Test
{
    std::string data;
    void SetUp() override
    {
        TestSupport_StartGraphics(4 * 1024 * 1024);
        ASSERT_TRUE(qnFileManager_Init());
        ASSERT_TRUE(qnTextureManager_Init());
        // The folder takes the running test's name, which keeps the lists and broken files one
        // test writes out of the way of the others.
        data = TestSupport_OutputFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        qnPlatform_SetBaseFolder(data.c_str());
        qnFileManager_SetDataPath("data");
        TestData_WriteFile(data + "data/tex/wall.dds", TestData_MakeSolidDDS(8, 8, {200, 0, 0, 255}));
        TestData_WriteFile(data + "data/tex/frame1.dds", TestData_MakeSolidDDS(4, 4, {0, 200, 0, 255}));
        TestData_WriteFile(data + "data/tex/frame2.dds", TestData_MakeSolidDDS(4, 4, {0, 0, 200, 255}));
    }
    void TearDown() override
    {
        qnTextureManager_Shutdown();
        qnFileManager_Shutdown();
        ::testing::internal::CaptureStdout();
        TestSupport_StopGraphics();
        // Stopping the graphics prints a report, and the word "Unresolved" in it stands for
        // something still allocated. The output is captured just for that search, so a leak fails
        // the test that made it.
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos)
            << "every texture, frame and buffer went back to the pool";
        qnPlatform_SetBaseFolder(nullptr);
    }
    // Pushes the "tex" folder for the one load and pops it at once, so the folder stack is empty
    // again between calls, also after a refused load. The result is null on a refusal; otherwise
    // the caller owns one reference and has to give it back with qnTexture_Release.
    qnTextureInterface *Load(const char *pName)
    {
        qnTextureManager_PushTextureFilePath("tex");
        qnTextureInterface *pTexture = qnTextureManager_Load(pName);
        qnTextureManager_PopTextureFilePath();
        return pTexture;
    }
};

TEST_F(TextureManagerTest, TexturesAreSharedByNameWithoutRegardToCase)
{
    qnTextureInterface *pWall = Load("wall.dds");
    ASSERT_NE(pWall, nullptr);
    EXPECT_EQ(pWall->type, TextureType_Texture);
    EXPECT_EQ(pWall->width, 8);
    EXPECT_EQ(Load("wall.dds"), pWall);
    EXPECT_EQ(((qnTexture *)pWall)->referenceCount, 2);
    // No folder is pushed for this call, and the data folder itself holds no wall.dds, so only a
    // match with the name already loaded can answer it.
    EXPECT_EQ(qnTextureManager_Load("WALL.DDS"), pWall) << "the requested name is the key, whatever the folder";
    EXPECT_EQ(((qnTexture *)pWall)->referenceCount, 3);
    qnTexture_Release(pWall);
    qnTexture_Release(pWall);
    // Three loads gave three references. Two are released by now, so the texture must still be
    // listed; the third release takes the count from 1 to 0 and removes it.
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 1u);
    qnTexture_Release(pWall);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u);
}

TEST_F(TextureManagerTest, ListFramesLastTheirCountOf33MsStepsOrOneSecond)
{
    TestData_WriteText(data + "data/tex/blink.ifl", "frame1.dds 3\r\nframe2.dds\r\n");
    qnTextureInterface *pList = Load("blink.ifl");
    ASSERT_NE(pList, nullptr);
    qnTextureAnim *pAnim = (qnTextureAnim *)pList;
    ASSERT_NE(pAnim->pFirstFrame, nullptr);
    ASSERT_NE(pAnim->pFirstFrame->pNext, nullptr);
    // The first line's count of 3 gives 3 * 33 = 99 ms. The second line has no count and gets the
    // full second.
    EXPECT_EQ(pAnim->pFirstFrame->duration, 99u);
    EXPECT_EQ(pAnim->pLastFrame->duration, 1000u);
    EXPECT_STREQ(pAnim->pFirstFrame->pTexture->name, "frame1.dds") << "frames resolved beside the list";

    // Three steps bring the time to 99, which equals the duration and so still shows the first
    // frame. The fourth makes it 132, past 99: the list moves on and carries the rest, 132 - 99 =
    // 33, into the next frame instead of starting it at 0.
    for (int i = 0; i < 3; ++i)
        qnTextureManager_Update(33);
    EXPECT_EQ(pAnim->pCurrentFrame, pAnim->pFirstFrame) << "shown while time <= duration";
    EXPECT_EQ(pAnim->time, 99u);
    qnTextureManager_Update(33);
    EXPECT_EQ(pAnim->pCurrentFrame, pAnim->pLastFrame);
    EXPECT_EQ(pAnim->time, 33u);
    // The 33 ms carried over and these 1000 make 1033, past the last frame's 1000, so the list
    // wraps round to its start.
    qnTextureManager_Update(1000);
    EXPECT_EQ(pAnim->pCurrentFrame, pAnim->pFirstFrame) << "after the last frame comes the first";
    qnTexture_Release(pList);
}

TEST_F(TextureManagerTest, ListsAreNotSharedAndCopiesPlayOnTheirOwn)
{
    TestData_WriteText(data + "data/tex/blink.ifl", "frame1.dds 1\r\nframe2.dds 1\r\n");
    qnTextureInterface *pFirst = Load("blink.ifl");
    qnTextureInterface *pSecond = Load("blink.ifl");
    ASSERT_TRUE(pFirst && pSecond);
    // A list has a current frame and a time of its own, so a second load of the same name must
    // build a second object, unlike a plain texture.
    EXPECT_NE(pFirst, pSecond);
    // A count of 1 lasts 33 ms, so 40 ms puts both lists on their second frame. The copy is made
    // only after that, to show that it starts at the first frame with time 0 and does not take
    // over the position of its source.
    qnTextureManager_Update(40);
    qnTextureInterface *pCopy = qnTexture_Copy(pFirst);
    ASSERT_NE(pCopy, nullptr);
    EXPECT_EQ(((qnTextureAnim *)pFirst)->pCurrentFrame, ((qnTextureAnim *)pFirst)->pLastFrame);
    EXPECT_EQ(((qnTextureAnim *)pCopy)->pCurrentFrame, ((qnTextureAnim *)pCopy)->pFirstFrame);
    EXPECT_EQ(((qnTextureAnim *)pCopy)->time, 0u);
    // The three animations are the two loads and the copy. Between them they name only frame1.dds
    // and frame2.dds, which are found by name and so exist once each.
    EXPECT_EQ(qnTextureManager_GetNumberOfTextureAnims(), 3u);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 2u) << "the frame textures are shared";
    // An animation holds references to its frames' textures, the copy included. Had one of the
    // three kept its own after release, the count below would not come down to 0.
    for (qnTextureInterface *p : {pFirst, pSecond, pCopy})
        qnTexture_Release(p);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u);
}

TEST_F(TextureManagerTest, LineEndsOfEitherKindEndAFrameLine)
{
    struct Case
    {
        const char *pList;
        uint32_t frames;
        const char *pWhy;
    } cases[] = {
        {"frame1.dds\nframe2.dds\n", 2, "LF line ends read every line"},
        {"frame1.dds\r\n\r\n  frame2.dds 2 # blinks\r\n", 2, "blank lines and trailing text"},
        {"frame1.dds\rframe2.dds\r", 2, "CR line ends"},
        {"frame1.dds 1\r\nframe2.dds", 1, "a last line without a line end is dropped"},
    };
    for (const Case &c : cases)
    {
        // The same file is rewritten for each case. That works because lists are not shared by
        // name: the next Load reads the new text.
        TestData_WriteText(data + "data/tex/list.ifl", c.pList);
        qnTextureInterface *pList = Load("list.ifl");
        ASSERT_NE(pList, nullptr) << c.pWhy;
        uint32_t frames = 0;
        // The frames form a chain through pNext that ends in null, so walking it counts the lines
        // that were accepted.
        for (qnTextureAnimFrame *p = ((qnTextureAnim *)pList)->pFirstFrame; p; p = p->pNext)
            ++frames;
        EXPECT_EQ(frames, c.frames) << c.pWhy;
        qnTexture_Release(pList);
    }
}

TEST_F(TextureManagerTest, BadListsAreRefusedAndReleaseWhatTheyBuilt)
{
    struct Case
    {
        std::string list;
        const char *pWhy;
    } cases[] = {
        {"", "an empty file"},
        {" \r\n\t\r\n", "no frame at all"},
        {"frame1.dds 0\r\nframe2.dds 0\r\n", "every frame lasts 0 ms"},
        {"frame1.dds\r\nmissing.dds\r\n", "a frame that does not load"},
        {"frame1.dds", "no line end"},
        {std::string(600, 'x') + ".dds\r\n", "a name longer than any path"},
    };
    ::testing::internal::CaptureStdout();
    for (const Case &c : cases)
    {
        TestData_WriteText(data + "data/tex/list.ifl", c.list);
        EXPECT_EQ(Load("list.ifl"), nullptr) << c.pWhy;
        // Counted after each case, not just at the end, so that a leak is put down to the list
        // that caused it. In the case with missing.dds the other frame is a good texture, and a
        // count of 0 shows that it was not left behind when the list was refused.
        EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u) << c.pWhy;
        EXPECT_EQ(qnTextureManager_GetNumberOfTextureAnims(), 0u) << c.pWhy;
    }
    ::testing::internal::GetCapturedStdout();
}

TEST_F(TextureManagerTest, AListThatNamesItselfStopsAtTheFolderStack)
{
    TestData_WriteText(data + "data/tex/self.ifl", "frame1.dds\r\nself.ifl\r\n");
    ::testing::internal::CaptureStdout();
    // The second line makes the list load itself as a frame, and that load meets the same line
    // again. The nesting ends when the stack of folders is full, eight deep, as
    // ThePathStackHoldsEightFolders shows. The refusal then has to unwind through all the
    // half-built lists, each with its reference to frame1.dds.
    EXPECT_EQ(Load("self.ifl"), nullptr);
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(qnTextureManager_GetNumberOfTextureAnims(), 0u);
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u);
}

TEST_F(TextureManagerTest, NamesAndFilesThatAreNotTexturesGiveNull)
{
    TestData_WriteFile(data + "data/tex/dxt5.dds", TestData_MakeDDS(4, 4, {{1, 2, 3, 255}}, "DXT5"));
    std::vector<uint8_t> truncated = TestData_MakeSolidDDS(8, 8, {1, 2, 3, 255});
    // One byte less than the blocks of an 8x8 image need, so the header is good and only the size
    // of the data gives the file away.
    truncated.resize(truncated.size() - 1);
    TestData_WriteFile(data + "data/tex/short.dds", truncated);
    std::vector<uint8_t> huge = TestData_MakeSolidDDS(4, 4, {1, 2, 3, 255});
    // Bytes 12 to 15 of a DDS file hold the height, after the magic word, the header size and the
    // flags. All ones make it 4294967295, a height whose data size cannot be worked out in 32 bits
    // without wrapping.
    huge[12] = huge[13] = huge[14] = huge[15] = 0xFF;
    TestData_WriteFile(data + "data/tex/huge.dds", huge);
    // 60 bytes end inside the 128 a DDS file needs before its first block, so the header cannot be
    // read whole.
    TestData_WriteFile(data + "data/tex/header.dds", std::vector<uint8_t>(60, 0));

    ::testing::internal::CaptureStdout();
    // A name without an extension is refused without a word, while an unknown extension is
    // reported. The two are captured apart, as the output of the later loads would hide a message
    // from this one.
    EXPECT_EQ(Load("noextension"), nullptr);
    std::string silent = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(silent, "");

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Load("picture.bmp"), nullptr);
    EXPECT_EQ(Load("dxt5.dds"), nullptr);
    EXPECT_EQ(Load("short.dds"), nullptr);
    EXPECT_EQ(Load("huge.dds"), nullptr);
    EXPECT_EQ(Load("header.dds"), nullptr);
    EXPECT_EQ(Load("absent.dds"), nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("\nUnsupported texture format 'picture.bmp'.\n"), std::string::npos) << out;
    // Of the names loaded here, absent.dds alone has a known extension and no file behind it, so
    // this message belongs to it.
    EXPECT_NE(out.find("Failed to open file"), std::string::npos) << out;
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u);
}

// With mipmaps asked for, a texture gets the levels its file holds whole, filtered between them;
// without, or from a file without a chain, the top level alone, as first designed.
TEST_F(TextureManagerTest, MipChainsAreUploadedOnlyWhenAskedFor)
{
    TexImage image;
    image.width = image.height = 16;
    image.rgba.assign(16 * 16 * 4, 255);
    std::vector<uint8_t> chain;
    // The last argument asks for the mip chain. A 16x16 image halves to 8, 4, 2 and 1, which makes
    // five levels in all.
    ASSERT_TRUE(TexConvert_EncodeDDS(image, "chain", &chain, nullptr, true));
    TestData_WriteFile(data + "data/tex/chain.dds", chain);
    // 16x16, 8x8 and 4x4 whole (128 + 128 + 32 + 8 bytes); 2x2 cut short.
    std::vector<uint8_t> cut(chain.begin(), chain.begin() + 128 + 128 + 32 + 8 + 4);
    // The 2x2 level still takes a whole block of 8 bytes, but only 4 of them are in the file. The
    // three levels before it are complete, so three are expected and the cut one is left out.
    TestData_WriteFile(data + "data/tex/cut.dds", cut);
    struct Case
    {
        const char *pName;
        bool bMipmaps;
        int levels;
    } cases[] = {
        {"chain.dds", false, 1}, {"chain.dds", true, 5}, {"cut.dds", true, 3}, {"wall.dds", true, 1},
    };
    for (const Case &c : cases)
    {
        // The setting acts while a texture is loaded, so it is set before Load.
        qnTextureLoader_SetMipmaps(c.bMipmaps);
        qnTextureInterface *pTexture = Load(c.pName);
        ASSERT_NE(pTexture, nullptr) << c.pName;
        glBindTexture(GL_TEXTURE_2D, ((qnTexture *)pTexture)->pData);
        GLint filter = 0, width = 0, beyond = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, c.levels - 1, GL_TEXTURE_WIDTH, &width);
        // Level numbers start at 0, so c.levels is the first level that must not exist, and GL
        // reports a width of 0 for it. For the full chain, level 4 is 16 >> 4 = 1 texel wide and
        // level 5 is absent.
        glGetTexLevelParameteriv(GL_TEXTURE_2D, c.levels, GL_TEXTURE_WIDTH, &beyond);
        EXPECT_EQ(filter, c.levels > 1 ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR) << c.pName << " " << c.bMipmaps;
        EXPECT_EQ(width, pTexture->width >> (c.levels - 1)) << c.pName << " " << c.bMipmaps;
        EXPECT_EQ(beyond, 0) << c.pName << " " << c.bMipmaps;
        // Released inside the loop because chain.dds is loaded twice. While it was still held, the
        // second Load would hand back the same texture, with the single level uploaded before
        // mipmaps were asked for.
        pTexture->pRelease(pTexture);
    }
    // The setting belongs to the loader and outlives the test, so it is put back for the tests
    // that follow.
    qnTextureLoader_SetMipmaps(false);
}

// A GL that draws in software (the tests' own) is given the blocks expanded to texels, which it
// samples far faster than blocks: exactly the texels it decodes from the blocks itself, in both
// of DXT1's modes, at every level and in blocks cut by the texture's edge.
TEST_F(TextureManagerTest, ASoftwareGLIsGivenTheTexelsItWouldDecodeFromTheBlocks)
{
    ASSERT_TRUE(qnGraphicsDevice_IsSoftware()) << "Mesa's software rasteriser runs the tests";
    const uint32_t width = 14, height = 6;  // 4x2 blocks on top, then 2x1 and a 1x1 below
    // Only a buffer to start from: the header, the length and the blocks are all replaced below.
    std::vector<uint8_t> file = TestData_MakeSolidDDS(16, 8, {0, 0, 0, 255});
    qnDDSFileHeader header = qnDDS_MakeDXT1Header(width, height);
    header.surfaceDesc.mipMapCount = 3;
    std::memcpy(file.data(), &header, sizeof(header));
    // The levels are 14x6, 7x3 and 3x1. Blocks cover 4x4 texels and are counted rounded up, which
    // gives 8, 2 and 1 of them, 11 blocks or 88 bytes after the header.
    const uint32_t levelBlocks[3] = {4 * 2, 2 * 1, 1};
    file.resize(sizeof(header) + (levelBlocks[0] + levelBlocks[1] + levelBlocks[2]) * 8);
    // A fixed seed, so that a failure comes back with the same noise on the next run.
    std::srand(31);
    for (size_t i = sizeof(header); i < file.size(); ++i)
        file[i] = (uint8_t)std::rand();
    // The first endpoint above the second in some blocks, not in others.
    file[sizeof(header) + 1] = 0xFF, file[sizeof(header) + 3] = 0x00;
    // A DXT1 block opens with two 16-bit endpoints, low byte first, so bytes 1 and 3 are their
    // high bytes; here they are those of the second block, 8 bytes on. The first block has its
    // first endpoint above the second, for four opaque colours. This one has it below, for three
    // colours and a transparent one.
    file[sizeof(header) + 9] = 0x00, file[sizeof(header) + 11] = 0xFF;
    TestData_WriteFile(data + "data/tex/noise.dds", file);
    qnTextureLoader_SetMipmaps(true);
    qnTextureInterface *pTexture = Load("noise.dds");
    // Put back before the assertion, which would leave the test at once if the load had failed.
    qnTextureLoader_SetMipmaps(false);
    ASSERT_NE(pTexture, nullptr);

    GLuint blocks = 0;
    glGenTextures(1, &blocks);
    const uint8_t *pLevel = file.data() + sizeof(header);
    for (GLint level = 0; level < 3; ++level)
    {
        const GLsizei w = std::max(1u, width >> level), h = std::max(1u, height >> level);
        glBindTexture(GL_TEXTURE_2D, blocks);
        // The reference: the raw blocks are handed to GL, and reading the texels back makes it
        // decode them. Each level is uploaded as level 0 of this texture, replacing the one
        // before, so it is decoded by its own size alone.
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, w, h, 0, levelBlocks[level] * 8, pLevel);
        pLevel += levelBlocks[level] * 8;
        std::vector<uint8_t> decoded((size_t)w * h * 4), given((size_t)w * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, decoded.data());
        glBindTexture(GL_TEXTURE_2D, ((qnTexture *)pTexture)->pData);
        GLint format = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, GL_RGBA8) << "level " << level << ": texels, not blocks";
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, given.data());
        EXPECT_TRUE(given == decoded) << "level " << level << " of " << w << "x" << h;
    }
    glDeleteTextures(1, &blocks);
    pTexture->pRelease(pTexture);
}

// A push answers 1, or 0 when the stack is full. A pop answers the number of folders left, 7 down
// to 0.
TEST_F(TextureManagerTest, ThePathStackHoldsEightFolders)
{
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(qnTextureManager_PushTextureFilePath("tex"), 1);
    EXPECT_EQ(qnTextureManager_PushTextureFilePath("tex"), 0);
    for (int i = 7; i >= 0; --i)
        EXPECT_EQ(qnTextureManager_PopTextureFilePath(), i);
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The pop on an empty stack runs in a child process, so the assertion it trips ends the child
    // and not the tests. The text is looked for in what the child printed to its error output.
    EXPECT_DEATH(qnTextureManager_PopTextureFilePath(), "g_textureManager.textureFilePathStackPtr");
}

} // namespace

namespace
{

// The shipped title card, drawn one texel to one pixel through the real
// device, must show the image it was converted from, within DXT1's error.
TEST(TextureReader, ConvertedImageReadsBackThroughTheGL)
{
    TexImage source;
    std::string error;
    ASSERT_TRUE(TexConvert_LoadPNG(PLIM_BINARY_DIR "/content/images/FRONTEND/title/plimboot.png", &source, &error))
        << error;
    // This test has no fixture, so it starts everything by hand and stops it in the reverse order
    // at its end.
    TestSupport_StartGraphics(4 * 1024 * 1024);
    ASSERT_TRUE(qnFileManager_Init());
    ASSERT_TRUE(qnTextureManager_Init());
    ASSERT_TRUE(qnSpriteManager_Init());
    qnPlatform_SetBaseFolder(PLIM_BIN_DIR "/");
    qnFileManager_SetDataPath("..\\data");

    qnSprite *pSprite = qnSprite_Create("frontend\\title\\plimboot.dds");
    ASSERT_NE(pSprite, nullptr);
    ASSERT_EQ(pSprite->pTexture->width, source.width);
    // Half a unit per texel: a unit is two pixels.
    qnSprite_SetScale(pSprite, 0x8000, 0x8000);
    qnGraphicsDevice_BeginScene();
    qnGraphicsDevice_SetScreenProjection(320, 240);
    qnSprite_Draw(pSprite, 0, 0, 1);
    qnSpriteManager_Render();

    std::vector<qnColour> pixels(640 * 480);
    ASSERT_TRUE(qnGraphicsDevice_ReadPixels(0, 0, 640, 480, pixels.data()));
    qnGraphicsDevice_EndScene();
    // The file's blocks decoded in software: the GL must show exactly these,
    // up to rounding of the interpolated colours.
    std::ifstream file(PLIM_DATA_DIR "/FRONTEND/title/plimboot.dds", std::ios::binary);
    std::vector<uint8_t> dds((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(dds.size(), 128u);
    std::vector<uint8_t> decoded((size_t)source.width * source.height * 4);
    TexConvert_DecodeDXT1(dds.data() + 128, source.width, source.height, decoded.data());

    double totalError = 0;
    int worst = 0, count = 0;
    // Row 0 of the pixels read back is the lowest on the screen, while row 0 of the image is its
    // top. Row y is therefore compared with image row top - y.
    const int top = source.height - 1;
    // Both loops stop at the edge of the screen or of the image, whichever comes first, so neither
    // array is read outside its rows.
    for (int y = 0; y < 480 && y <= top; ++y)
    {
        for (int x = 0; x < 640 && x < source.width; ++x)
        {
            // The top row of the rectangle shows the image's top row.
            const uint8_t *pSource = &source.rgba[((size_t)(top - y) * source.width + x) * 4];
            const uint8_t *pDecoded = &decoded[((size_t)(top - y) * source.width + x) * 4];
            const qnColour &shownColour = pixels[(size_t)y * 640 + x];
            const uint8_t pShown[3] = {shownColour.r, shownColour.g, shownColour.b};
            for (int c = 0; c < 3; ++c)
            {
                // Two measures are kept. The distance from the PNG includes what DXT1 loses, so it
                // is only averaged. The distance from the decoded blocks holds nothing but
                // rounding, so its single worst value is bounded.
                totalError += std::abs((int)pSource[c] - (int)pShown[c]);
                worst = std::max(worst, std::abs((int)pDecoded[c] - (int)pShown[c]));
            }
            ++count;
        }
    }
    // count is in pixels, and three channels were added up for each; alpha is not compared.
    double meanError = totalError / (count * 3);
    EXPECT_LT(meanError, 4.0) << "mean error per channel against the source image";
    EXPECT_LE(worst, 3) << "worst channel difference from the decoded blocks";

    qnSpriteManager_Shutdown();
    qnTextureManager_Shutdown();
    qnFileManager_Shutdown();
    TestSupport_StopGraphics();
    qnPlatform_SetBaseFolder(nullptr);
}

} // namespace
