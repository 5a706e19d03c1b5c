// The program's options, input scripts, and whole runs of the program.
#include "launcher/options.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>
#include <sys/wait.h>

namespace
{

bool Parse(std::initializer_list<const char *> args, Options *pOptions)
{
    std::vector<char *> argv = {(char *)"plim"};
    for (const char *p : args)
        argv.push_back((char *)p);
    ::testing::internal::CaptureStderr();
    bool bResult = Options_Parse((int)argv.size(), argv.data(), pOptions);
    ::testing::internal::GetCapturedStderr();
    return bResult;
}

TEST(LauncherOptions, ValidCommandLines)
{
    Options options;
    ASSERT_TRUE(Parse({}, &options));
    EXPECT_FALSE(options.bHeadless || options.bNoPacing || options.maxFrames || options.pInputSteps)
        << "everything is off by default";

    ASSERT_TRUE(Parse({"--headless", "--frames", "90", "--no-pacing", "--screenshot", "5:a.png",
                       "--screenshot", "12:dir/b:c.png"},
                      &options));
    EXPECT_TRUE(options.bHeadless);
    EXPECT_TRUE(options.bNoPacing);
    EXPECT_EQ(options.maxFrames, 90u);
    ASSERT_EQ(options.numberOfScreenshots, 2u);
    EXPECT_EQ(options.screenshots[0].frame, 5u);
    EXPECT_STREQ(options.screenshots[1].path, "dir/b:c.png");
    Options_Free(&options);
}

TEST(LauncherOptions, MalformedCommandLinesAreRefused)
{
    const std::initializer_list<const char *> cases[] = {
        {"--bogus"}, {"--frames"}, {"--frames", "0"}, {"--frames", "12x"}, {"--frames", "-3"},
        {"--screenshot", "a.png"}, {"--screenshot", "0:a.png"}, {"--screenshot", "3:"},
        {"--input"}, {"--input", "/nonexistent/script.txt"}, {"--frames", "99999999999"},
    };
    for (const auto &args : cases)
    {
        Options options;
        EXPECT_FALSE(Parse(args, &options)) << *args.begin() << " " << (args.size() > 1 ? args.begin()[1] : "");
        Options_Free(&options);
    }
}

TEST(LauncherOptions, InputScriptsListHeldButtonsPerFrame)
{
    Options options = {};
    const char *pScript = "# walk, then jump while walking\r\n"
                          "30 UP\n"
                          "\n"
                          "  2 up+BUTTON1\n"
                          "5 -\n"
                          "1 BUTTON10+BUTTON11+LEFT\n";
    ASSERT_TRUE(Options_ParseInputScript("script", pScript, &options));
    ASSERT_EQ(options.numberOfInputSteps, 4u);
    const OptionsInputStep expected[] = {{30, 0x1}, {2, 0x11}, {5, 0}, {1, 0x6004}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(options.pInputSteps[i].numberOfFrames, expected[i].numberOfFrames) << "line " << i;
        EXPECT_EQ(options.pInputSteps[i].buttons, expected[i].buttons) << "line " << i;
    }

    // A last line ended by CR alone ends the script like any other.
    for (const char *pEnding : {"10 DOWN\r", "10 DOWN\r\n\r", "\r"})
    {
        ASSERT_TRUE(Options_ParseInputScript("script", pEnding, &options)) << pEnding;
        EXPECT_EQ(options.numberOfInputSteps, pEnding[0] == '1' ? 1u : 0u) << pEnding;
    }

    const char *bad[] = {"30\n", "UP 30\n", "30 UP JUMP\n", "30 BUTTON12\n", "30 UP++DOWN\n", "x -\n"};
    for (const char *pBad : bad)
    {
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Options_ParseInputScript("bad", pBad, &options)) << pBad;
        std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find("bad:1:"), std::string::npos) << "names the file and line: " << message;
    }
    Options_Free(&options);
}

struct PlimRun
{
    int status;
    std::string output;
};

PlimRun RunPlim(const std::string &arguments)
{
    // The system's GL driver is unloaded before a leak checker could see its
    // allocations as reachable; the program's own report covers the engine pool.
    std::string command = "ASAN_OPTIONS=detect_leaks=0 " + std::string(PLIM_BIN_DIR) + "/plim " + arguments + " 2>&1";
    PlimRun run = {-1, ""};
    FILE *pPipe = popen(command.c_str(), "r");
    if (!pPipe)
        return run;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pPipe)) > 0)
        run.output.append(buffer, n);
    int status = pclose(pPipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

TEST(LauncherRun, HeadlessRunEndsCleanlyAfterItsFrames)
{
    std::string folder = TestSupport_OutputFolder("launcher");
    std::string shot = folder + "frame3.png";
    std::filesystem::remove(shot);
    // Started from another folder: the data is still found beside the program.
    PlimRun run = RunPlim("--headless --frames 90 --no-pacing --screenshot 3:" + shot);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Unresolved memory allocation"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Failed"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(LauncherRun, BadOptionsAndScriptsExitWithStatusTwo)
{
    std::string script = TestSupport_OutputFolder("launcher") + "bad-script.txt";
    std::ofstream(script) << "10 UP\nnot a line\n";
    struct Case
    {
        std::string arguments;
        const char *pMessage;
    } cases[] = {
        {"--what", "unknown option"},
        {"--frames abc", "--frames"},
        {"--input " + script, "bad-script.txt:2:"},
    };
    for (const Case &c : cases)
    {
        PlimRun run = RunPlim("--headless " + c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.output.find(c.pMessage), std::string::npos) << run.output;
    }
}

TEST(LauncherRun, HelpListsTheOptions)
{
    PlimRun run = RunPlim("--help");
    EXPECT_EQ(run.status, 0);
    for (const char *pOption : {"--headless", "--frames", "--no-pacing", "--input", "--screenshot"})
        EXPECT_NE(run.output.find(pOption), std::string::npos) << pOption;
}

} // namespace
