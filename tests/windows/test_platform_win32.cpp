// The Windows platform layer on its own: host paths, the player's folders, the window, the
// close request and the screenshot key, the pixel format and context, the asynchronous key
// state and the present hook.
#include "qnengine/qnplatform.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <GL/gl.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

// Folds the success flag and the buffer into one string, so that a single comparison covers both
// the path and a refusal. The capacity is only what the platform call is told; the buffer holds
// 1024 characters, so a test may pass less to provoke a failure, but never more.
std::string Resolve(const char *pPath, size_t capacity = 1024)
{
    char host[1024];
    return qnPlatform_ResolvePath(pPath, false, host, capacity) ? host : "<failed>";
}

TEST(Win32Platform, PathsKeepTheirSpellingBelowTheBaseFolderUnlessTheyStartElsewhere)
{
    // The base ends with its separator, and the expected paths join straight onto it. The ".." of
    // a relative path stays in the result instead of being folded away.
    qnPlatform_SetBaseFolder("C:\\Games\\Plim\\bin\\");
    struct Case
    {
        const char *pPath;
        const char *pHost;
        const char *pWhy;
    } cases[] = {
        {"..\\data\\Fonts\\font.qnf", "C:\\Games\\Plim\\bin\\..\\data\\Fonts\\font.qnf", "relative: below the base"},
        {"../data//gameConfig.txt", "C:\\Games\\Plim\\bin\\..\\data\\gameConfig.txt", "either separator, empty parts dropped"},
        {"D:\\data\\x.txt", "D:\\data\\x.txt", "a drive: the base is not used"},
        {"d:/data/x.txt", "d:\\data\\x.txt", "a drive with forward slashes"},
        {"D:x.txt", "D:x.txt", "relative to a drive's own folder"},
        {"\\data\\x.txt", "\\data\\x.txt", "the root of the current drive"},
        {"\\\\server\\share\\x.txt", "\\\\server\\share\\x.txt", "a network share"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Resolve(c.pPath), c.pHost) << c.pWhy;

    // The joined path is 31 characters, 32 with its terminator, and the base alone takes 18 of the
    // 20 offered. The call must fail as a whole, since a shortened path would name another file.
    EXPECT_EQ(Resolve("..\\data\\x.txt", 20), "<failed>") << "no room for the whole path";
    // The base set above outlasts single calls, so it is taken away again before the last check
    // and for the tests that follow.
    qnPlatform_SetBaseFolder(nullptr);
    EXPECT_EQ(Resolve("data\\x.txt"), "data\\x.txt") << "no base: the working folder";
}

TEST(Win32Platform, FilesOpenBelowFoldersNamedOutsideTheCodePage)
{
    // Players unpack the game anywhere: a folder name no narrow code page holds.
    std::filesystem::path folder = std::filesystem::path(TestFolder_Make()) / std::filesystem::path(L"Pl\u00efm \u6e38\u620f");
    // Only "data" is made. The paths below run through "bin\..", so opening must work although no
    // "bin" folder exists.
    std::filesystem::create_directories(folder / "data");
    // The name is handed over as UTF-8 bytes. A plain string() would convert it to the narrow code
    // page, which cannot hold these letters.
    std::u8string utf8 = (folder / "bin").u8string();
    std::string base = std::string(utf8.begin(), utf8.end()) + "\\";
    qnPlatform_SetBaseFolder(base.c_str());

    FILE *pFile = qnPlatform_OpenFile("..\\data\\Note.txt", "wb");
    ASSERT_NE(pFile, nullptr);
    std::fputs("ok", pFile);
    std::fclose(pFile);
    // Looked up through the wide path, independently of the platform layer: a name converted
    // wrongly would have put the file in some other folder, or nowhere.
    EXPECT_TRUE(std::filesystem::exists(folder / "data" / "Note.txt"));

    pFile = qnPlatform_OpenFile("..\\DATA\\note.TXT", "rb");
    ASSERT_NE(pFile, nullptr) << "names ignore letter case";
    // The buffer is larger than the two bytes written, so a count of exactly 2 also shows that
    // nothing follows them.
    char text[4] = {};
    EXPECT_EQ(std::fread(text, 1, sizeof(text), pFile), 2u);
    std::fclose(pFile);
    EXPECT_EQ(qnPlatform_OpenFile("..\\data\\Missing.txt", "rb"), nullptr);
    qnPlatform_SetBaseFolder(nullptr);
}

TEST(Win32Platform, PlayersFilesAndPicturesLieInTheProfileFolders)
{
    std::string profile = TestFolder_Make();
    // The results are compared as exact text, so the scratch path needs the same backslashes the
    // platform writes.
    for (char &c : profile)
        c = c == '/' ? '\\' : c;
    std::string appData = profile + "AppData\\Roaming";
    std::filesystem::create_directories(appData);
    // Both variables now point into the scratch folder, so the folders asked for below are found
    // there and not in the profile of whoever runs the tests.
    SetEnvironmentVariableA("APPDATA", appData.c_str());
    SetEnvironmentVariableA("USERPROFILE", profile.c_str());

    char folder[1024];
    ASSERT_TRUE(qnPlatform_GetUserDataFolder("plim", folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), appData + "\\plim\\");
    // Asked before the folder is made and again after, to show that a missing Pictures folder is
    // refused rather than named anyway.
    EXPECT_FALSE(qnPlatform_GetPicturesFolder(folder, sizeof(folder))) << "no Pictures folder yet";
    std::filesystem::create_directories(profile + "Pictures");
    ASSERT_TRUE(qnPlatform_GetPicturesFolder(folder, sizeof(folder)));
    EXPECT_EQ(std::string(folder), profile + "Pictures\\");

    EXPECT_TRUE(qnPlatform_CreateFolders((appData + "\\plim\\records").c_str()));
    EXPECT_TRUE(qnPlatform_IsFolderWritable((appData + "\\plim\\records").c_str()));
    EXPECT_TRUE(std::filesystem::is_empty(appData + "\\plim\\records")) << "the test of writing leaves nothing";
}

// The one writer on Windows: a file or nothing is replaced through a file beside it, a stream
// device (NUL) is written in place, and what holds a file system, or a folder, is refused.
TEST(Win32Platform, TheWriterReplacesFilesWritesStreamsInPlaceAndRefusesTheRest)
{
    std::string folder = TestFolder_Make();
    for (char &c : folder)
        c = c == '/' ? '\\' : c;
    // A folder standing where a file is to be written, for the row that must be refused.
    std::filesystem::create_directories(folder + "taken");
    ASSERT_TRUE(TestFolder_Write(folder + "old.txt", "old"));
    struct Case
    {
        const char *pWhy;
        std::string path;
        bool bWritten;
        const char *pError;   // with bWritten false
    } cases[] = {
        {"nothing there", folder + "new.txt", true, ""},
        {"a file there", folder + "old.txt", true, ""},
        {"the null device, in place", "NUL", true, ""},
        {"the null device in a folder, in place", folder + "nul.txt", true, ""},
        {"a folder", folder + "taken", false, "a folder"},
        {"a disk", "\\\\.\\PhysicalDrive0", false, "holds a file system"},
        {"a missing folder", folder + "nowhere\\x.txt", false, "missing"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        qnPlatformFileWrite write;
        bool bWritten = qnPlatform_BeginFileWrite(&write, c.path.c_str());
        // A write counts as done only when both halves succeed. The end call is made only after a
        // begin that worked, because a refused begin leaves no stream to write to or close.
        if (bWritten)
        {
            std::fputs("new", write.pFile);
            bWritten = qnPlatform_EndFileWrite(&write, true);
        }
        EXPECT_EQ(bWritten, c.bWritten) << qnPlatform_GetFileError();
        if (!c.bWritten)
        {
            // Only a telling part of the message is looked for, so the rest of its wording may
            // change without breaking the test.
            EXPECT_NE(std::string(qnPlatform_GetFileError()).find(c.pError), std::string::npos) << qnPlatform_GetFileError();
        }
    }
    EXPECT_EQ(TestFolder_Read(folder + "new.txt"), "new");
    EXPECT_EQ(TestFolder_Read(folder + "old.txt"), "new");
    // The folder is listed in no promised order, hence the sort. Exactly three names show that no
    // helper file was left beside the targets and that writing to "nul.txt" made no real file.
    std::vector<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"new.txt", "old.txt", "taken"})) << "nothing else is left";

    // Given up, a write leaves the old file as it was.
    qnPlatformFileWrite write;
    ASSERT_TRUE(qnPlatform_BeginFileWrite(&write, (folder + "old.txt").c_str()));
    std::fputs("half", write.pFile);
    // Ending with false drops what was written. The call then answers false, because no new file
    // was put in place.
    EXPECT_FALSE(qnPlatform_EndFileWrite(&write, false));
    EXPECT_EQ(TestFolder_Read(folder + "old.txt"), "new");

    // Below a folder, nothing climbs out.
    EXPECT_FALSE(qnPlatform_CheckFileBelow(folder.c_str(), "a\\..\\..\\x.txt"));
    // The folder "made" does not exist yet, and this variant is expected to create it, whereas the
    // plain begin above refuses a path whose folder is missing.
    EXPECT_TRUE(qnPlatform_BeginFileWriteBelow(&write, folder.c_str(), "made\\x.txt"));
    EXPECT_TRUE(qnPlatform_EndFileWrite(&write, true));
    EXPECT_TRUE(std::filesystem::exists(folder + "made\\x.txt"));
}

// Video is started headless before each test and once more after it. If the start fails, the fatal
// failure in SetUp keeps Google Test from running the test body.
struct Win32WindowTest : ::testing::Test
{
    void SetUp() override { ASSERT_TRUE(qnPlatform_InitVideo(true)); }
    void TearDown() override { qnPlatform_InitVideo(true); }
};

TEST_F(Win32WindowTest, ClientAreaIsTheSizeAskedAndCloseEndsThePump)
{
    qnPlatformWindow *pWindow = qnPlatform_CreateWindow("Plim test window", 640, 480);
    ASSERT_NE(pWindow, nullptr);
    RECT client;
    // The opaque window pointer is the HWND itself, so Win32 calls can check the window directly.
    ASSERT_TRUE(GetClientRect((HWND)pWindow, &client));
    EXPECT_EQ(client.right - client.left, 640);
    EXPECT_EQ(client.bottom - client.top, 480);
    EXPECT_FALSE(IsWindowVisible((HWND)pWindow)) << "headless keeps the window hidden";
    wchar_t className[64] = {};
    GetClassNameW((HWND)pWindow, className, 64);
    EXPECT_STREQ(className, L"Plim test window") << "the title names the class too";

    int width, height;
    qnPlatform_GetDrawableSize(pWindow, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    // F12 asks for a screenshot, once per press and not while it repeats.
    qnPlatform_TakeScreenshotRequest();
    PostMessageW((HWND)pWindow, WM_KEYDOWN, VK_F12, 1);
    // Bit 30 of a key message says the key was already down, which marks this one as a repeat of
    // the press before it.
    PostMessageW((HWND)pWindow, WM_KEYDOWN, VK_F12, 1 | (1 << 30));
    EXPECT_TRUE(qnPlatform_PumpEvents());
    EXPECT_TRUE(qnPlatform_TakeScreenshotRequest());
    // Taking the request clears it. A second true here would mean the repeat had been counted as
    // well.
    EXPECT_FALSE(qnPlatform_TakeScreenshotRequest());

    EXPECT_TRUE(qnPlatform_PumpEvents()) << "nothing asked to close yet";
    // Posting only queues the message; it takes effect in the next pump, which is why the pump
    // before it must still return true.
    PostMessageW((HWND)pWindow, WM_CLOSE, 0, 0);
    EXPECT_FALSE(qnPlatform_PumpEvents()) << "the close request quits";
    EXPECT_FALSE(qnPlatform_PumpEvents()) << "and stays asked";
    qnPlatform_DestroyWindow(pWindow);
}

TEST_F(Win32WindowTest, ContextIsDoubleBufferedRGBAWithADepthBufferAndMadeCurrent)
{
    qnPlatformWindow *pWindow = qnPlatform_CreateWindow("Plim pixel format", 64, 64);
    ASSERT_NE(pWindow, nullptr);
    // The driver may grant more bits than the 16 asked for, so the checks below are lower bounds.
    void *pContext = qnPlatform_CreateGLContext(pWindow, 16, 16);
    ASSERT_NE(pContext, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), (HGLRC)pContext);
    // glGetString returns null without a current context, so this also proves that the context is
    // usable.
    EXPECT_NE(glGetString(GL_RENDERER), nullptr);

    HDC hDC = GetDC((HWND)pWindow);
    PIXELFORMATDESCRIPTOR format = {};
    ASSERT_NE(DescribePixelFormat(hDC, GetPixelFormat(hDC), sizeof(format), &format), 0);
    const DWORD flags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    // Masked first, because a driver may set further flags that do not matter here.
    EXPECT_EQ(format.dwFlags & flags, flags);
    EXPECT_EQ(format.iPixelType, PFD_TYPE_RGBA);
    EXPECT_GE(format.cColorBits, 16) << "colour bits granted";
    EXPECT_GE(format.cDepthBits, 16) << "depth bits granted";

    // The context goes before the window it draws on, and destroying it must also leave none
    // current on this thread.
    qnPlatform_DestroyGLContext(pContext);
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    qnPlatform_DestroyWindow(pWindow);
}

TEST_F(Win32WindowTest, PresentHookRunsBeforeEverySwap)
{
    qnPlatformWindow *pWindow = TestSupport_GetWindow();
    ASSERT_NE(pWindow, nullptr);
    int calls = 0;
    // A lambda without captures converts to a plain function pointer, so the counter travels
    // through the user pointer.
    qnPlatform_SetPresentHook([](void *pUser) { ++*(int *)pUser; }, &calls);
    qnPlatform_SwapBuffers(pWindow);
    qnPlatform_SwapBuffers(nullptr);
    // The hook holds the address of a local variable and must be removed before the test returns.
    qnPlatform_SetPresentHook(nullptr, nullptr);
    qnPlatform_SwapBuffers(pWindow);
    EXPECT_EQ(calls, 2) << "once per swap, also without a window, and not once removed";
}

enum KeyAction
{
    KeyAction_None,
    KeyAction_Press,
    KeyAction_Release,
    KeyAction_Tap, // pressed and released between two queries
};

// SendInput feeds the system's own key state, as a real key does, which posted window messages
// would not. It returns the number of events taken, so 1 means the key got through. A failed
// ASSERT leaves only this helper; the calling test goes on.
void SendKey(WORD virtualKey, bool bDown)
{
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtualKey;
    input.ki.dwFlags = bDown ? 0 : KEYEVENTF_KEYUP;
    ASSERT_EQ(SendInput(1, &input, sizeof(input)), 1u);
}

// One step of a key test. The expected value is the whole key word after the step, not just the
// bit that changed, so keys still held from earlier steps must be included.
struct KeyStep
{
    KeyAction action;
    WORD virtualKey;
    uint32_t keys;
    const char *pWhy;
};

// Each step's key sent, then the key word of a frame.
template <size_t numberOfSteps>
void RunKeySteps(const KeyStep (&steps)[numberOfSteps])
{
    qnPlatform_GetKeyboardKeys(); // forget presses of earlier steps and tests
    for (const KeyStep &step : steps)
    {
        // A tap passes both conditions, so the press and the release are sent with no query
        // between them.
        if (step.action == KeyAction_Press || step.action == KeyAction_Tap)
            SendKey(step.virtualKey, true);
        if (step.action == KeyAction_Release || step.action == KeyAction_Tap)
            SendKey(step.virtualKey, false);
        qnPlatform_PumpEvents();
        // The word is read exactly once a step, since reading it also uses up a short press.
        EXPECT_EQ(qnPlatform_GetKeyboardKeys(), step.keys) << step.pWhy;
    }
}

TEST_F(Win32WindowTest, KeysAreHeldWhileDownAndOnceAfterAShortPress)
{
    ASSERT_NE(TestSupport_GetWindow(), nullptr);
    // The bits add up while keys are held: S gives 0x10 and cursor up 0x01, so both together read
    // 0x11, and releasing S leaves 0x01.
    const KeyStep steps[] = {
        {KeyAction_Press, 'S', 0x10, "S goes down"},
        {KeyAction_None, 0, 0x10, "still down"},
        {KeyAction_Press, VK_UP, 0x11, "cursor up joins it"},
        {KeyAction_Release, 'S', 0x01, "S released"},
        {KeyAction_Release, VK_UP, 0x00, "nothing down"},
        {KeyAction_Tap, 'A', 0x20, "A pressed and released within a frame: seen once"},
        {KeyAction_None, 0, 0x00, "and only once"},
        {KeyAction_Tap, VK_F5, 0x4000, "F5"},
    };
    RunKeySteps(steps);
}

// The same names as on Linux: SDL's scan codes (qnkeynames.h), letters by their place.
TEST_F(Win32WindowTest, ChosenKeysHoldTheirButtons)
{
    ASSERT_NE(TestSupport_GetWindow(), nullptr);
    // Two scan codes share one number, the first in the low byte and the second in the next. The
    // shift binds before the OR, so this is 44 + 19 * 256 = 4908.
    qnPlatform_BindKey(qnPlatformKey_S, 44 | 19 << 8);   // Space, P
    qnPlatform_BindKey(qnPlatformKey_F5, 41 | 62 << 8);  // Escape, F5
    qnPlatform_BindKey(qnPlatformKey_F3, 69);            // F12, the screenshot key
    const KeyStep steps[] = {
        {KeyAction_Tap, VK_SPACE, 0x10, "Space holds BUTTON1"},
        {KeyAction_Tap, 'P', 0x10, "and P"},
        {KeyAction_Tap, 'S', 0x00, "S no longer does"},
        {KeyAction_Tap, VK_ESCAPE, 0x4000, "Escape holds BUTTON11"},
        {KeyAction_Tap, VK_F5, 0x4000, "as F5 still does"},
        {KeyAction_Tap, VK_F12, 0x0000, "the screenshot key holds nothing, even when chosen"},
    };
    RunKeySteps(steps);
    // Binding 0 brings back the key's default. Bindings outlast the test, so all three are undone
    // here, and the step below confirms it for S.
    qnPlatform_BindKey(qnPlatformKey_S, 0);
    qnPlatform_BindKey(qnPlatformKey_F5, 0);
    qnPlatform_BindKey(qnPlatformKey_F3, 0);
    const KeyStep own[] = {{KeyAction_Tap, 'S', 0x10, "unbound: S again"}};
    RunKeySteps(own);
}

} // namespace
