// The program's options, input scripts, and whole runs of the program.
#include "launcher/options.h"
#include "launcher/recording.h"
#include "launcher/trace.h"
#include "tests/plimrun.h"
#include "tests/testfolder.h"
#include "tests/testdata.h"
#include "tests/testsupport.h"
#include "tools/texconvert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

// Checks the command line parser inside the test process, and the plim program itself by running
// it as a separate process and judging its exit status, its printed text and the files it leaves.
// The option tests go through Parse, which turns a list of strings into an argument vector and
// catches what is said on stderr. The run tests put together arguments and often an input script,
// start the program with RunPlim or RunProgram, and read back its pictures with LoadShot and
// DifferingPixels or its trace as text. Tests that damage or edit data files work on a copy made
// by PrivateInstall.
bool Parse(const std::vector<std::string> &args, Options *pOptions, std::string *pMessage = nullptr)
{
    // The vector borrows the characters of args, which die at the end of the caller's statement.
    // Tests read paths out of Options after that, so Options must not keep pointers into these
    // arguments.
    std::vector<char *> argv = {(char *)"plim"};
    for (const std::string &arg : args)
        argv.push_back((char *)arg.c_str());
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one stderr capture at a time, so it is closed straight after the call,
    // before a failing check can leave the test with the capture still open.
    bool bResult = Options_Parse((int)argv.size(), argv.data(), pOptions);
    const std::string message = ::testing::internal::GetCapturedStderr();
    if (pMessage)
        *pMessage = message;
    return bResult;
}

// N screenshots of frames 1 to N.
std::vector<std::string> Screenshots(int count)
{
    // A count of 2 gives "--screenshot 1:s1.png --screenshot 2:s2.png". The numbers start at 1
    // because frame 0 is refused.
    std::vector<std::string> args;
    for (int i = 1; i <= count; ++i)
        args.insert(args.end(), {"--screenshot", std::to_string(i) + ":s" + std::to_string(i) + ".png"});
    return args;
}

TEST(LauncherOptions, ValidCommandLines)
{
    Options options;
    ASSERT_TRUE(Parse({}, &options));
    EXPECT_FALSE(options.bHeadless || options.bNoPacing || options.maxFrames || options.pInputSteps ||
                 options.bCpuRunners)
        << "everything is off by default";

    ASSERT_TRUE(Parse({"--headless", "--frames", "90", "--no-pacing", "--screenshot", "5:a.png",
                       "--screenshot", "12:dir/b:c.png"},
                      &options));
    EXPECT_TRUE(options.bHeadless);
    EXPECT_TRUE(options.bNoPacing);
    EXPECT_EQ(options.maxFrames, 90u);
    ASSERT_EQ(options.numberOfScreenshots, 2u);
    EXPECT_EQ(options.screenshots[0].frame, 5u);
    // Only the first colon parts the frame from the path, so a later one stays in the file name.
    EXPECT_STREQ(options.screenshots[1].path, "dir/b:c.png");
    Options_Free(&options);

    for (uint32_t count : {0u, 3u})
    {
        const std::string text = std::to_string(count);
        ASSERT_TRUE(Parse({"--cpu-runners", text.c_str()}, &options));
        // The flag tells "--cpu-runners 0" from the option not being given at all, as the number
        // is 0 for the first and says nothing for the second.
        EXPECT_TRUE(options.bCpuRunners) << "none given stands for the key too";
        EXPECT_EQ(options.numberOfCpuRunners, count);
        Options_Free(&options);
    }
}

TEST(LauncherOptions, MalformedCommandLinesAreRefused)
{
    // Each entry is one command line that must fail as a whole. A number has to be used up to its
    // last character, so "12x" fails although it begins well. It also has to fit: 99999999999 is
    // beyond 32 bits, and a start of 99999 metres times 65536 is 6553534464, beyond a signed
    // 32-bit value. Some entries hold options that are fine alone but not in that company, such as
    // --start without --race, or --trial together with --race.
    const std::vector<std::string> cases[] = {
        {"--bogus"}, {"--frames"}, {"--frames", "0"}, {"--frames", "12x"}, {"--frames", "-3"},
        {"--screenshot", "a.png"}, {"--screenshot", "0:a.png"}, {"--screenshot", "3:"},
        {"--input"}, {"--input", "/nonexistent/script.txt"}, {"--frames", "99999999999"},
        {"--race"}, {"--race", ""}, {"--race", ":RUNNER"}, {"--race", "CITY:"},
        {"--screenshot", "x"}, {"--screenshot", ""}, {"--window-scale"}, {"--window-scale", "0"}, {"--window-scale", "9"},
        {"--window-scale", "2x"}, {"--cpu-runners"}, {"--cpu-runners", "4"}, {"--cpu-runners", "-1"},
        {"--cpu-runners", "1x"},
        {"--race", "city", "--start"}, {"--race", "city", "--start", "1,2"}, {"--race", "city", "--start", "1,2,3,4,5"},
        {"--race", "city", "--start", "1,,3"}, {"--race", "city", "--start", "1,2,3,"}, {"--race", "city", "--start", "x,2,3"},
        {"--race", "city", "--start", "1,2,nan"}, {"--race", "city", "--start", "1,2,99999"}, {"--start", "1,2,3"},
        {"--trace"}, {"--trace", ""},
        {"--record"}, {"--record", ""}, {"--ghost"}, {"--ghost", "/nonexistent/run.rec"},
        // A second script that cannot be read leaves nothing of the first to free twice.
        {"--input", PLIM_SOURCE_DIR "/tests/goldens/kiosk.input", "--input", "/nonexistent/script.txt"},
        {"--ghost", PLIM_SOURCE_DIR "/tests/goldens/kiosk.rec", "--ghost", "/nonexistent/run.rec"},
        {"--trial"}, {"--trial", "city"}, {"--trial", "city:"}, {"--trial", ":Streets"}, {"--trial", "city:Streets:"},
        {"--trial", "city:Streets", "--race", "city"}, {"--trial", "city:Streets", "--start", "1,2,3"},
    };
    for (const auto &args : cases)
    {
        Options options;
        EXPECT_FALSE(Parse(args, &options)) << *args.begin() << " " << (args.size() > 1 ? args.begin()[1] : "");
        // Freed after a refusal too: a failed parse has to leave the structure in a state that
        // Options_Free can take, even when an earlier option had already loaded something.
        Options_Free(&options);
    }

    // Repeated options: each is refused with a message before it is taken, never written past
    // its table or put in place of the one before.
    const std::string kiosk = PLIM_SOURCE_DIR "/tests/goldens/kiosk.rec";
    // Pairs a command line that repeats an option with the words that must be said about it.
    struct Repeated
    {
        const char *pWhy;
        std::vector<std::string> args;
        const char *pMessage;
    } repeated[] = {
        {"a 33rd screenshot", Screenshots(33), "--screenshot stands more than 32 times"},
        {"a second recording", {"--record", "a.rec", "--record", "b.rec"}, "--record stands twice"},
        {"a second ghost", {"--ghost", kiosk, "--ghost", kiosk}, "--ghost stands twice"},
        {"a second script", {"--input", kiosk, "--input", kiosk}, "--input stands twice"},
        {"a second trace", {"--trace", "a.txt", "--trace", "b.txt"}, "--trace stands twice"},
        {"a second length", {"--frames", "5", "--frames", "6"}, "--frames stands twice"},
    };
    for (const Repeated &r : repeated)
    {
        Options options;
        std::string message;
        EXPECT_FALSE(Parse(r.args, &options, &message)) << r.pWhy;
        // The words are compared as well as the refusal, since any other mistake in the arguments
        // would also make Parse return false.
        EXPECT_NE(message.find(r.pMessage), std::string::npos) << r.pWhy << ": " << message;
        Options_Free(&options);
    }
    Options options;
    // The largest number that fits, right beside the 33 refused above. Frames count from 1 and the
    // table from 0, so the last path, at index 31, is s32.png.
    ASSERT_TRUE(Parse(Screenshots(32), &options)) << "32 screenshots fit";
    EXPECT_EQ(options.numberOfScreenshots, 32u);
    EXPECT_STREQ(options.screenshots[31].path, "s32.png");
    Options_Free(&options);
    // Repeating a switch asks for the same thing again, while a second value would have to
    // displace the first, which is what the cases above forbid.
    ASSERT_TRUE(Parse({"--headless", "--headless", "--stats", "--stats"}, &options)) << "a switch may stand twice";
    Options_Free(&options);
}

TEST(LauncherOptions, WindowScaleAndScreenshotsSavedWhereTheKeySavesThem)
{
    Options options;
    ASSERT_TRUE(Parse({}, &options));
    // 0 can stand for "not given" because a 0 on the command line is refused.
    EXPECT_EQ(options.windowScale, 0u) << "the window at the picture's size";
    ASSERT_TRUE(Parse({"--window-scale", "3", "--screenshot", "7", "--screenshot", "8:b.png"}, &options));
    EXPECT_EQ(options.windowScale, 3u);
    ASSERT_EQ(options.numberOfScreenshots, 2u);
    EXPECT_EQ(options.screenshots[0].frame, 7u);
    // An empty path comes only from leaving the colon out: "7" is accepted and "3:" is refused, so
    // a forgotten file name is not taken for this form.
    EXPECT_STREQ(options.screenshots[0].path, "") << "a frame alone: saved as F12 saves";
    EXPECT_STREQ(options.screenshots[1].path, "b.png");
    Options_Free(&options);
}

TEST(LauncherOptions, RaceNamesALevelAndMaybeACharacter)
{
    // How the argument is split. A plain name ends at its first colon. When the level is a pak,
    // the split comes after the .pak ending, in either letter case: in /tmp/a:b/yard.pak:runner
    // the colon in a:b belongs to the path and the one after .pak begins the character.
    struct Case
    {
        const char *pArgument, *pLevel, *pCharacter;
    } cases[] = {
        {"city", "city", ""},
        {"city:Runner", "city", "Runner"},
        {"levels/yard.pak", "levels/yard.pak", ""},
        {"/tmp/a:b/yard.PAK", "/tmp/a:b/yard.PAK", ""},        // a pak's path keeps its colons
        {"/tmp/a:b/yard.pak:runner", "/tmp/a:b/yard.pak", "runner"},
    };
    for (const Case &c : cases)
    {
        Options options;
        ASSERT_TRUE(Parse({"--race", c.pArgument}, &options)) << c.pArgument;
        EXPECT_TRUE(options.bRace);
        EXPECT_STREQ(options.raceLevel, c.pLevel) << c.pArgument;
        EXPECT_STREQ(options.raceCharacter, c.pCharacter) << c.pArgument;
        Options_Free(&options);
    }
}

TEST(LauncherOptions, TrialNamesALevelATrialAndMaybeACharacter)
{
    // The same split as for --race with one more part: after the level comes the trial, which is
    // required, and then perhaps a character. /tmp/a:b/yard.PAK:Line:runner gives the whole path,
    // Line and runner.
    struct Case
    {
        const char *pArgument, *pLevel, *pTrial, *pCharacter;
    } cases[] = {
        {"city:Streets", "city", "Streets", ""},
        {"city:Streets:dash", "city", "Streets", "dash"},
        {"/tmp/a:b/yard.pak:Line", "/tmp/a:b/yard.pak", "Line", ""},     // a pak's path keeps its colons
        {"/tmp/a:b/yard.PAK:Line:runner", "/tmp/a:b/yard.PAK", "Line", "runner"},
    };
    for (const Case &c : cases)
    {
        Options options;
        ASSERT_TRUE(Parse({"--trial", c.pArgument}, &options)) << c.pArgument;
        // A trial sets the same flag and the same level and character fields as --race, so code
        // that starts a race need not ask which of the two options was used.
        EXPECT_TRUE(options.bRace);
        EXPECT_STREQ(options.raceLevel, c.pLevel) << c.pArgument;
        EXPECT_STREQ(options.raceTrial, c.pTrial) << c.pArgument;
        EXPECT_STREQ(options.raceCharacter, c.pCharacter) << c.pArgument;
        Options_Free(&options);
    }
}

TEST(LauncherOptions, StartPlacesTheRacesRunnerInMetresAndDegrees)
{
    // The argument beside the values it stands for. A missing fourth number means a yaw of 0, and
    // exponents are read, so 1e1 is 10.
    struct Case
    {
        const char *pArgument;
        double x, y, z, yaw;
    } cases[] = {
        {"1,2,3", 1, 2, 3, 0},
        {"-52.5,0.15,7,90", -52.5, 0.15, 7, 90},
        {"0.00001,-0,1e1,-45.25", 0.00001, 0, 10, -45.25},
    };
    for (const Case &c : cases)
    {
        Options options;
        ASSERT_TRUE(Parse({"--race", "city", "--start", c.pArgument, "--trace", "t.txt"}, &options)) << c.pArgument;
        EXPECT_TRUE(options.bStart);
        const double expected[4] = {c.x, c.y, c.z, c.yaw};
        // The numbers are kept as 16.16 fixed point, rounded to the nearest step and not cut off.
        // -52.5 becomes -3440640, 0.15 becomes 9830 (from 9830.4), and 0.00001, which is 0.65536
        // of a step, becomes 1; cutting off would give 0.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(options.start[i], (int32_t)std::lround(expected[i] * 65536)) << c.pArgument << " " << i;
        EXPECT_STREQ(options.tracePath, "t.txt");
        Options_Free(&options);
    }
}

TEST(LauncherOptions, InputScriptsListHeldButtonsPerFrame)
{
    // Zeroed by hand because Options_Parse, which the other tests go through, is not called here.
    // The same structure then takes one script after another and is freed once at the end.
    Options options = {};
    const char *pScript = "# walk, then jump while walking\r\n"
                          "30 UP\n"
                          "\n"
                          "  2 up+BUTTON1\n"
                          "5 -\n"
                          "1 BUTTON10+BUTTON11+LEFT\n";
    ASSERT_TRUE(Options_ParseInputScript("script", pScript, &options));
    // Six lines give four steps, as the comment line and the blank one add none. Blanks before the
    // number and lower case button names are accepted.
    ASSERT_EQ(options.numberOfInputSteps, 4u);
    // Held buttons are bits: UP is 0x1, LEFT 0x4, and BUTTON1 to BUTTON11 run upward from 0x10.
    // The second step is 0x1 + 0x10 = 0x11; the last is 0x2000 for BUTTON10, 0x4000 for BUTTON11
    // and 0x4, together 0x6004. A "-" holds nothing.
    const InputScriptStep expected[] = {{30, 0x1}, {2, 0x11}, {5, 0}, {1, 0x6004}};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(options.pInputSteps[i].numberOfFrames, expected[i].numberOfFrames) << "line " << i;
        EXPECT_EQ(options.pInputSteps[i].buttons, expected[i].buttons) << "line " << i;
    }

    // A last line ended by CR alone ends the script like any other.
    for (const char *pEnding : {"10 DOWN\r", "10 DOWN\r\n\r", "\r"})
    {
        ASSERT_TRUE(Options_ParseInputScript("script", pEnding, &options)) << pEnding;
        // The two texts that begin with "10" hold one step and the lone CR holds none. The counts
        // also show that a script replaces the steps of the one before it in the same Options.
        EXPECT_EQ(options.numberOfInputSteps, pEnding[0] == '1' ? 1u : 0u) << pEnding;
    }

    // A script holds as many lines of buttons as the longest recording, and is refused past them.
    std::string lines;
    // The loop includes the limit itself and so writes one line too many. Each line lasts 0
    // frames, so the frames add up to nothing and it is the number of lines that meets the limit.
    for (uint32_t i = 0; i <= RECORDING_MAX_FRAMES; ++i)
        lines += "0 -\n";
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Options_ParseInputScript("long", lines.c_str(), &options));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("long:" + std::to_string(RECORDING_MAX_FRAMES + 1) +
                                                            ": more lines of buttons than a script holds"),
              std::string::npos);

    // One mistake in each script and always on its first line, so one expected prefix, bad:1:,
    // serves them all. Unlike the lists of key names, a list of buttons may not have an empty
    // part, as in UP++DOWN.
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

// Resident size of a running process, in kilobytes (0 once it is gone).
long ResidentKilobytes(pid_t pid)
{
    // Linux describes each process in /proc. One that has ended but has not been waited for still
    // has this file, only without a VmRSS line, so the loop runs out and 0 is returned, as it is
    // when the file cannot be opened.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
    {
        // rfind from position 0 matches only at the start of the line. The number begins after the
        // six characters of "VmRSS:"; atol skips the blanks before it and stops at the unit, so
        // "VmRSS:  5124 kB" gives 5124.
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return 0;
}

TEST(LauncherRun, ResidentSizeStaysFlatOverALongHeadlessRunInEveryState)
{
    // Headless and unpaced a frame takes a few milliseconds, so a run of 20 s draws thousands of
    // frames in each state; their work must be done and freed frame by frame, not queued.
    std::string frontEnd = TestFolder_Make();
    // The front end is reached by turning the debug menu off in the configuration, which is done
    // in a private copy so that the data other tests run on stays as it is.
    const std::string frontEndProgram = PrivateInstall(frontEnd);
    ASSERT_TRUE(TestFolder_Write(frontEnd + "data/gameConfig.txt", "DEBUG_MENU,FALSE\r\n"));
    // One process for each state. The three run side by side, so the waits below are spent once
    // and not three times over.
    struct Run
    {
        const char *pState;
        std::string program;
        std::vector<std::string> arguments;
        pid_t pid;
        long startKilobytes;
    } runs[] = {
        {"debug menu", PLIM_BIN_DIR "/plim", {}, 0, 0},
        {"front end", frontEndProgram, {}, 0, 0},
        {"race", PLIM_BIN_DIR "/plim", {"--race", "city"}, 0, 0},
    };
    // A sanitizer build's quarantine of freed memory is kept small, so that filling it does not
    // look like growth.
    const char *pSanitizerOptions = std::getenv("ASAN_OPTIONS");
    // The new setting goes last because a later sanitizer option overrides an earlier one, while
    // whatever the caller had set is kept in front of it.
    std::string sanitizerOptions = std::string("ASAN_OPTIONS=") + (pSanitizerOptions ? pSanitizerOptions : "") +
                                   ":quarantine_size_mb=8";
    std::vector<char *> environment;
    for (char **pVariable = environ; *pVariable; ++pVariable)
    {
        // The inherited variable is left out, since two entries of the same name would leave it to
        // the program's lookup which one counts. 13 is the length of "ASAN_OPTIONS=".
        if (std::strncmp(*pVariable, "ASAN_OPTIONS=", 13) != 0)
            environment.push_back(*pVariable);
    }
    environment.push_back(sanitizerOptions.data());
    environment.push_back(nullptr);
    for (Run &run : runs)
    {
        // A million frames is far more than the 22 seconds allow, even at one millisecond a frame,
        // so each process should still be running when it is measured and has to be ended by a
        // signal.
        std::vector<std::string> arguments = {run.program, "--headless", "--no-pacing", "--frames", "1000000"};
        arguments.insert(arguments.end(), run.arguments.begin(), run.arguments.end());
        // The pointers are taken only after the run's own arguments are added, because growing the
        // vector may move its strings.
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Output is thrown away: nobody reads it during the wait, and a full pipe would stop the
        // program.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawn(&run.pid, run.program.c_str(), &actions, nullptr, argv.data(), environment.data()), 0) << run.pState;
        posix_spawn_file_actions_destroy(&actions);
    }
    // The first seconds fill the driver's and the allocator's caches.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The baseline is read after the caches have filled, so that only later growth counts. A 0
    // here means the process has already gone, which is reported below as an early end.
    for (Run &run : runs)
        run.startKilobytes = ResidentKilobytes(run.pid);
    std::this_thread::sleep_for(std::chrono::seconds(20));
    for (Run &run : runs)
    {
        const long endKilobytes = ResidentKilobytes(run.pid);
        // Memory is read first and the signal sent afterwards, as an ended process has no size to
        // read. waitpid then collects the process so that none is left behind as a zombie.
        kill(run.pid, SIGTERM);
        int status = 0;
        waitpid(run.pid, &status, 0);
        EXPECT_GT(run.startKilobytes, 0) << run.pState << ": the program ended early";
        // The bound is 64 MB, in kilobytes. It leaves room for noise but not for a leak in each
        // frame: 20 KB kept over 5000 frames would already be about 98 MB.
        EXPECT_LT(endKilobytes - run.startKilobytes, 64 * 1024)
            << run.pState << ": " << run.startKilobytes / 1024 << " MB after 2 s, " << endKilobytes / 1024 << " MB after 22 s";
    }
}

TEST(LauncherRun, HeadlessRunEndsCleanlyAfterItsFrames)
{
    std::string folder = TestSupport_OutputFolder("launcher");
    std::string shot = folder + "frame3.png";
    // The output folder outlives the test, so an old picture is removed first; otherwise the last
    // check could be met by an earlier run.
    std::filesystem::remove(shot);
    // Started from another folder: the data is still found beside the program.
    PlimRun run = RunPlim("--headless --frames 90 --no-pacing --screenshot 3:" + shot);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Unresolved memory allocation"), std::string::npos) << run.output;
    // Both searches look for complaints that need not change the exit status, such as memory still
    // allocated at the end.
    EXPECT_EQ(run.output.find("Failed"), std::string::npos) << run.output;
    EXPECT_TRUE(std::filesystem::exists(shot));
}

// What a screenshot shows where it matters: the middle of the screen, and the band of the top
// menu row (the marker and the first name).
struct Shot
{
    bool bLoaded;
    bool bBlackMiddle;     // the menu's black, not the level
    bool bTopRowText;      // something bright where the menu's first row is
    TexImage image;
};

Shot LoadShot(const std::string &path)
{
    Shot shot = {};
    std::string error;
    shot.bLoaded = TexConvert_LoadPNG(path.c_str(), &shot.image, &error);
    // Without a picture both flags keep the false they were zeroed to, and the pixel reads below,
    // which would go past an empty image, are not reached.
    if (!shot.bLoaded)
        return shot;
    // Pixels lie row after row, four bytes each. In a picture 640 wide, (320, 240) starts at byte
    // (240 * 640 + 320) * 4 = 615680. Nothing checks the bounds, so the picture must reach at
    // least as far as the points asked for.
    auto pixel = [&](int x, int y) { return &shot.image.rgba[((size_t)y * shot.image.width + x) * 4]; };
    const uint8_t *pMiddle = pixel(320, 240);
    // Black means below 8 in each colour, which allows for small differences in drawing.
    shot.bBlackMiddle = pMiddle[0] < 8 && pMiddle[1] < 8 && pMiddle[2] < 8;
    // Looks through columns 76 to 199 of rows 18 to 35 and stops at the first pixel whose red is
    // above 128. The flag stands in both loop conditions so that a hit ends both loops and no
    // later, darker pixel can overwrite it.
    for (int y = 18; y < 36 && !shot.bTopRowText; ++y)
        for (int x = 76; x < 200 && !shot.bTopRowText; ++x)
            shot.bTopRowText = pixel(x, y)[0] > 128;
    return shot;
}

// Counts the pixels that differ within a rectangle whose right and lower edges are not included.
// Three bytes are compared, so a difference in alpha alone does not count. Each picture is
// addressed by its own width, and both must cover the whole rectangle.
int DifferingPixels(const TexImage &a, const TexImage &b, int x0, int y0, int x1, int y1)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += std::memcmp(&a.rgba[((size_t)y * a.width + x) * 4], &b.rgba[((size_t)y * b.width + x) * 4], 3) != 0;
    return count;
}

TEST(LauncherRun, TheMenuStartsARaceThatPausesAndQuitsBackToTheMenu)
{
    std::string folder = TestFolder_Make();
    std::string script = folder + "script.txt";
    // Level chosen at frame 21, character at 27; the race starts at 44 and is paused from 88 to
    // 109; the quit at 120 is back in the menu at 137.
    std::ofstream(script) << "20 -\n1 BUTTON1\n5 -\n1 BUTTON1\n60 -\n1 BUTTON7\n20 -\n1 BUTTON7\n10 -\n1 BUTTON11\n";
    // Each entry is the frame to take and the name of its picture, with the frames chosen to fall
    // between the button presses listed above.
    const char *pShots[] = {"10:levels", "24:characters", "80:race", "100:paused", "160:menu"};
    std::string arguments = "--headless --no-pacing --frames 170 --input " + script;
    // Puts the folder between the frame and the name: the part up to and including the colon, the
    // folder, then the rest. "10:levels" becomes "10:", the folder and "levels.png".
    for (const char *pShot : pShots)
        arguments += " --screenshot " + std::string(pShot, std::strchr(pShot, ':') + 1) + folder + (std::strchr(pShot, ':') + 1) + ".png";
    PlimRun run = RunPlim(arguments);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "") << "no missing file, no allocation left at the end";

    Shot levels = LoadShot(folder + "levels.png"), characters = LoadShot(folder + "characters.png");
    Shot race = LoadShot(folder + "race.png"), paused = LoadShot(folder + "paused.png"), menu = LoadShot(folder + "menu.png");
    for (const Shot *pShot : {&levels, &characters, &race, &paused, &menu})
        ASSERT_TRUE(pShot->bLoaded);
    EXPECT_TRUE(levels.bBlackMiddle && levels.bTopRowText) << "the level list";
    EXPECT_TRUE(characters.bBlackMiddle && characters.bTopRowText) << "the character list";
    EXPECT_FALSE(race.bBlackMiddle) << "the city";
    EXPECT_FALSE(paused.bBlackMiddle) << "the city, frozen";
    // The rectangle is 100 by 30 pixels around the word, so more than 50 of its 3000 pixels have
    // to differ from the running race.
    EXPECT_GT(DifferingPixels(race.image, paused.image, 270, 250, 370, 280), 50) << "\"PAUSED\" at (140, 100)";
    EXPECT_TRUE(menu.bBlackMiddle && menu.bTopRowText) << "back in the menu";
}

TEST(LauncherRun, RaceStartsStraightIntoTheLevelAndQuitsToTheMenu)
{
    std::string folder = TestFolder_Make();
    std::string script = folder + "script.txt";
    // Nothing is held for 30 frames and the quit comes at frame 31, so the picture of frame 20
    // lies within the race and the one of frame 60 well after it.
    std::ofstream(script) << "30 -\n1 BUTTON11\n";
    std::string pak = PLIM_DATA_DIR "/levels/city.pak";
    // The level is given once by name, in another letter case and with a character, and once as
    // the path of a pak without one.
    for (const std::string &level : {std::string("City:runner"), pak})
    {
        PlimRun run = RunPlim("--headless --no-pacing --frames 60 --race " + level + " --input " + script +
                              " --screenshot 20:" + folder + "race.png --screenshot 60:" + folder + "menu.png");
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "") << level;
        EXPECT_FALSE(LoadShot(folder + "race.png").bBlackMiddle) << level << ": the race from the start";
        Shot menu = LoadShot(folder + "menu.png");
        EXPECT_TRUE(menu.bBlackMiddle && menu.bTopRowText) << level << ": quitting returns to the menu";
    }
}

// The city raced by the keyboard's runner and three route-following ones, against the same frame
// raced alone: the runners come down the kiosk's slide into the view, which shows the route they
// draw in green. The pictures are kept with the test output.
TEST(LauncherRun, ThreeRouteFollowingRunnersRaceTheCityAndDrawTheirRoute)
{
    const std::string folder = TestSupport_OutputFolder("launcher");
    TexImage shots[2];
    // Both runs take the same frame of the same race, so the number of route-following runners is
    // the only thing that can tell the pictures apart.
    for (int runners : {0, 3})
    {
        const std::string shot = folder + "cpu-runners-" + std::to_string(runners) + ".png";
        std::filesystem::remove(shot);
        PlimRun run = RunPlim("--headless --no-pacing --frames 190 --race city --cpu-runners " + std::to_string(runners) +
                              " --screenshot 190:" + shot);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "") << runners;
        std::string error;
        // The index is 0 for the run without runners and 1 for the run with three.
        ASSERT_TRUE(TexConvert_LoadPNG(shot.c_str(), &shots[runners != 0], &error)) << error;
    }
    // Steps through the bytes four at a time, one pixel for each step, and adds the test's answer
    // as 0 or 1. The test is passed as a plain function pointer, which the lambda below can become
    // because it captures nothing.
    auto count = [](const TexImage &image, bool (*pTest)(const uint8_t *)) {
        int n = 0;
        for (size_t i = 0; i < image.rgba.size(); i += 4)
            n += pTest(&image.rgba[i]);
        return n;
    };
    auto green = [](const uint8_t *c) { return c[0] < 64 && c[1] > 192 && c[2] < 64; };
    // This also shows that the city has no such green of its own, without which the count in the
    // other picture would prove nothing about the route.
    EXPECT_EQ(count(shots[0], green), 0) << "alone, no route is drawn";
    EXPECT_GT(count(shots[1], green), 200) << "the route";
    EXPECT_GT(DifferingPixels(shots[0], shots[1], 0, 0, 640, 480), 2000) << "the runners' bodies";
}

TEST(LauncherRun, TheTraceHasALineAFrameWithTheRunnersStateAndPlace)
{
    std::string folder = TestFolder_Make();
    std::string script = folder + "script.txt", trace = folder + "trace.txt";
    // The quit at frame 21 leaves the second half of the 40 frames for the menu, so the trace
    // covers the way into the race and out of it.
    std::ofstream(script) << "20 -\n1 BUTTON11\n";
    PlimRun run = RunPlim("--headless --no-pacing --frames 40 --race city --start -3.5,0.15,2.25,-90 --input " + script +
                          " --trace " + trace);
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream in(trace, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 40u) << "a line for every frame";
    EXPECT_EQ(lines[0], "frame 1 state DebugMenu") << "no runner before the race";
    // The start goes through 16.16 fixed point and back. 0.15 is kept as 9830, which is 0.14999
    // and prints as 0.1500 with four decimals. The event is told only in the frame in which it
    // happened, as the next line shows.
    EXPECT_EQ(lines[1], "frame 2 state Race runner 0 local Idle -3.5000 0.1500 2.2500 -90.0000 event 0 StateEntered Idle Null")
        << "the race's first frame: Idle where --start put it, the machine's first transition told";
    EXPECT_EQ(lines[2], "frame 3 state Race runner 0 local Idle -3.5000 0.1500 2.2500 -90.0000") << "no event";
    EXPECT_EQ(lines[39], "frame 40 state DebugMenu") << "back in the menu after quitting";
    // Line i must begin with frame i + 1, so no frame is missing, doubled or out of order.
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("frame " + std::to_string(i + 1) + " state ", 0), 0u) << lines[i];

    // Route-following runners follow in slot order with their own state names.
    run = RunPlim("--headless --no-pacing --frames 2 --race city --cpu-runners 2 --trace " + trace);
    // Two frames are enough: the first still belongs to the menu, and the runners first appear in
    // the second.
    EXPECT_EQ(run.status, 0) << run.output;
    std::ifstream cpuTrace(trace, std::ios::binary);
    std::string first, second;
    std::getline(cpuTrace, first);
    std::getline(cpuTrace, second);
    EXPECT_NE(second.find(" runner 0 local Idle "), std::string::npos) << second;
    EXPECT_NE(second.find(" runner 1 cpu Run "), std::string::npos) << second;
    EXPECT_NE(second.find(" runner 2 cpu Run "), std::string::npos) << second;

    run = RunPlim("--headless --no-pacing --frames 3 --trace " + folder + "no/such/folder/trace.txt");
    EXPECT_EQ(run.status, 1) << "a trace that cannot be written fails the run";
    EXPECT_NE(run.output.find("cannot write trace"), std::string::npos) << run.output;
}

// A frame's line that does not fit its buffer is cut short but still ends the line, so that the
// next frame's line is not run into it.
TEST(LauncherTrace, ALineCutShortStillEndsWithItsLineEnd)
{
    // Twelve bytes hold ten characters, the line end and the closing zero. "frame 123456" is
    // already twelve characters long, so the line is cut to "frame 1234" and the line end takes
    // the eleventh place.
    char line[12];
    const size_t length = Trace_FormatFrame(123456, line, sizeof(line));
    ASSERT_EQ(length, std::strlen(line));
    ASSERT_GT(length, 0u);
    EXPECT_EQ(line[length - 1], '\n') << line;
    EXPECT_EQ(std::string(line, length - 1), "frame 1234") << "as much of the line as fits";
}

// The figures of a run, printed at its end only when asked for; a race of the city holds at most
// half the memory pool, and no pool of more than one object comes to be more than 80 % full.
TEST(LauncherRun, StatsSayWhatTheRunCostAndTheCityKeepsWithinItsMemory)
{
    EXPECT_EQ(RunPlim("--headless --no-pacing --frames 40 --race city").output, "") << "off by default";
    PlimRun run = RunPlim("--headless --no-pacing --frames 40 --race city --stats");
    EXPECT_EQ(run.status, 0) << run.output;
    // The frames add up to the 40 asked for: even with --race the first is the menu's, so the race
    // has 39.
    for (const char *pLine : {"debug menu: 1 frames", "race: 39 frames", "update   mean", "render   mean", "period   mean",
                              "per frame:  triangles", "entered 1 times", "first frame done", "memory pool: at most",
                              "pools, fullest first", "processor time:"})
        EXPECT_NE(run.output.find(pLine), std::string::npos) << pLine << " in\n" << run.output;
    // Starts above the bound so that a line sscanf cannot read fails the check below and does not
    // pass as 0.
    double poolShare = 100;
    size_t at = run.output.find("bytes in use (");
    ASSERT_NE(at, std::string::npos) << run.output;
    std::sscanf(run.output.c_str() + at, "bytes in use (%lf%%", &poolShare);
    EXPECT_LE(poolShare, 50.0) << run.output;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);)
    {
        unsigned most = 0, capacity = 0;
        size_t of = line.find("at most ");
        // Both numbers must be read for a line to count. A pool for a single object is passed over
        // because it is either empty or full, and in use it would always be above 80 %.
        if (of != std::string::npos && std::sscanf(line.c_str() + of, "at most %u of %u", &most, &capacity) == 2 &&
            capacity > 1)
        {
            // Multiplied out to stay in whole numbers with nothing lost to division. 4 of 5
            // passes, as 400 is not more than 400; 5 of 5 fails with 500 against 400.
            EXPECT_LE(most * 100, capacity * 80u) << line;
        }
    }
}

TEST(LauncherRun, ALargerWindowShowsTheVeryPicturesOfTheGame)
{
    std::string folder = TestFolder_Make();
    std::string script = folder + "script.txt";
    // The menu, the race fading in and running, the pause.
    std::ofstream(script) << "40 -\n1 BUTTON7\n";
    std::string pictures[2][3];
    for (int scale : {1, 2})
    {
        std::string arguments = "--headless --no-pacing --frames 60 --race city --input " + script;
        // The first run leaves the option out, so the default window is what the doubled one is
        // compared with.
        if (scale != 1)
            arguments += " --window-scale " + std::to_string(scale);
        for (int shot = 0; shot < 3; ++shot)
        {
            pictures[scale - 1][shot] = folder + std::to_string(scale) + "-" + std::to_string(shot) + ".png";
            // Takes frames 1, 26 and 51. The script presses BUTTON7 at frame 41, so the last of
            // them falls within the pause.
            arguments += " --screenshot " + std::to_string(1 + shot * 25) + ":" + pictures[scale - 1][shot];
        }
        PlimRun run = RunPlim(arguments);
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
    }
    for (int shot = 0; shot < 3; ++shot)
    {
        bool bFound = false;
        std::string one = TestFolder_Read(pictures[0][shot], &bFound);
        ASSERT_TRUE(bFound) << pictures[0][shot];
        // The files are compared byte for byte, which a picture taken at the window's doubled size
        // could not pass.
        EXPECT_TRUE(one == TestFolder_Read(pictures[1][shot])) << "frame " << 1 + shot * 25 << ": the same 640x480 picture";
    }
}

TEST(LauncherRun, SavedScreenshotsGoToThePicturesOrAmongThePlayersFiles)
{
    // A copy of the program beside a copy of the data, whose folders the test may fill.
    std::string folder = TestFolder_Make();
    const std::string program = PrivateInstall(folder + "game/");
    struct Case
    {
        bool bPictures;           // the home folder has ~/Pictures
        bool bInstalled;          // the data folder is marked as an installed game's
        const char *pFolder;      // where the pictures go
        const char *pWhy;
    } cases[] = {
        {true, false, "home/Pictures/Plim/", "in the pictures folder"},
        {false, false, "game/bin/../data/screenshots/", "without one, among the player's files: here the data folder's"},
        {false, true, "home/.local/share/plim/screenshots/",
         "an installed game's data is never written, even where it could be (by root, it was)"},
    };
    for (const Case &c : cases)
    {
        // Each case begins from the same state: no home folder, no mark of an installed game and
        // no pictures from the case before, which would otherwise make the checks on what exists
        // meaningless.
        std::filesystem::remove_all(folder + "home");
        std::filesystem::remove(folder + "game/data/installed.txt");
        std::filesystem::remove_all(folder + "game/data/screenshots");
        std::filesystem::create_directories(folder + (c.bPictures ? "home/Pictures" : "home"));
        if (c.bInstalled)
        {
            ASSERT_TRUE(TestFolder_Write(folder + "game/data/installed.txt", "installed"));
        }
        // HOME leads into the test folder, and the XDG variables are emptied, which by the XDG
        // rules counts as not set. The places are then worked out from HOME, and the real user's
        // folders are not touched.
        PlimRun run = RunProgram("HOME=" + folder + "home XDG_CONFIG_HOME= XDG_PICTURES_DIR= XDG_DATA_HOME=",
                                 program, "--headless --no-pacing --frames 3 --screenshot 2 --screenshot 3");
        EXPECT_EQ(run.status, 0) << run.output;
        // Two pictures within one second have the time in their names, the second numbered.
        std::string expected = folder + c.pFolder + "plim-";
        size_t first = run.output.find("Screenshot saved to '" + expected);
        // The search goes on one character after the first hit, so it finds the second message and
        // not the first again.
        size_t second = run.output.find("Screenshot saved to '" + expected, first + 1);
        ASSERT_NE(first, std::string::npos) << c.pWhy << ": " << run.output;
        ASSERT_NE(second, std::string::npos) << c.pWhy << ": " << run.output;
        // "Screenshot saved to '" is 21 characters long, so the path starts 21 after the hit and
        // runs to the next quote. The length is the place of that quote less the start of the
        // path.
        std::string firstPath = run.output.substr(first + 21, run.output.find('\'', first + 21) - first - 21);
        std::string secondPath = run.output.substr(second + 21, run.output.find('\'', second + 21) - second - 21);
        EXPECT_NE(firstPath, secondPath) << "no picture is written over";
        for (const std::string &path : {firstPath, secondPath})
        {
            Shot shot = LoadShot(path);
            EXPECT_TRUE(shot.bLoaded) << path;
            EXPECT_EQ(shot.image.width, 640) << path;
            EXPECT_EQ(shot.image.height, 480) << path;
        }
        if (c.bInstalled)
        {
            EXPECT_FALSE(std::filesystem::exists(folder + "game/data/screenshots")) << "nothing in the installed data";
        }
    }

    // Where a picture cannot go, the message names the folder in the host's one form (it mixed
    // '/' and '\\') and what stands in the way. The data is still an installed game's.
    std::filesystem::remove_all(folder + "home");
    const std::string player = folder + "home/.local/share/plim";
    // A plain file takes the name of the folder the pictures would go to. This relies on the last
    // case above having left installed.txt in place: without the mark the picture would go to the
    // data folder, so a new case at the end of the table must be an installed one too.
    ASSERT_TRUE(TestFolder_Write(player + "/screenshots", "a file"));
    PlimRun run = RunProgram("HOME=" + folder + "home XDG_CONFIG_HOME= XDG_PICTURES_DIR= XDG_DATA_HOME=", program,
                             "--headless --no-pacing --frames 3 --screenshot 2");
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Could not save a screenshot in '" + player + "/screenshots': '" + player +
                              "/screenshots' is not a folder."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find('\\'), std::string::npos) << run.output;
}

TEST(LauncherRun, BadOptionsAndScriptsExitWithStatusTwo)
{
    std::string script = TestSupport_OutputFolder("launcher") + "bad-script.txt";
    std::ofstream(script) << "10 UP\nnot a line\n";
    // Text after a zero byte was passed over unseen.
    std::string zero = TestSupport_OutputFolder("launcher") + "zero-script.txt";
    // The length is given because a string made from the literal alone would end at the zero byte,
    // and the file would lack the very part the case is about.
    std::ofstream(zero, std::ios::binary) << std::string("10 UP\n5 -\0 30 UP+BUTTON1\n", 23);
    // A FIFO nobody writes to: reading it would wait for ever.
    std::string fifo = TestFolder_Make() + "script.fifo";
    // Made in a fresh folder, since mkfifo fails when the name is already taken and the output
    // folder is kept from run to run.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    struct Case
    {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"--what", "unknown option"},
        {"--frames abc", "--frames"},
        {"--input " + script, "bad-script.txt:2:"},
        {"--input " + zero, "zero-script.txt:2: a zero byte: a script is text"},
        {"--input " + fifo, "cannot read input script '" + fifo + "': not a regular file"},
        {"--race nowhere", "no level 'nowhere'"},
        {"--race city:nobody", "no character 'nobody'"},
        {"--race /nonexistent/yard.pak", "no pak file '/nonexistent/yard.pak'"},
        {"--cpu-runners 4", "--cpu-runners needs a number of runners from 0 to 3"},
        {"--trial city:Streets", "--trial: time trials are off (TRIALS in gameConfig.txt)"},
    };
    for (const Case &c : cases)
    {
        // No --frames is given, as each of these has to be refused before the first frame. An
        // unknown level that was accepted, for one, would leave a headless run that nothing ends.
        PlimRun run = RunPlim("--headless " + c.arguments);
        // 2 is the status for a command line or script that is refused; the tests of data and
        // output files expect 1 for a run that fails on them.
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
    }
}

TEST(LauncherRun, ATrialTheLevelLacksIsRefusedNamingTheTrialsItHas)
{
    // The second case gets past the trial, given in lower case, and fails on the character. The
    // message names --race because a trial shares that option's character.
    struct Case
    {
        const char *pTrial;
        const char *pMessage;
    } cases[] = {
        {"city:Nowhere", "plim: --trial: the level CITY has no trial 'Nowhere'; its trials are: Streets Rooftops\n"},
        {"city:rooftops:nobody", "plim: --race: no character 'nobody'"},
    };
    for (const Case &c : cases)
    {
        // Run with the shipped program, since the one the other tests use has time trials turned
        // off and would refuse the option before it looked at the name.
        PlimRun run = RunPlim(std::string("--headless --frames 1 --trial ") + c.pTrial, PLIM_SHIPPED_BIN_DIR "/plim");
        EXPECT_EQ(run.status, 2) << c.pTrial;
        EXPECT_NE(run.output.find(c.pMessage), std::string::npos) << run.output;
    }
}

size_t Occurrences(const std::string &text, const std::string &part)
{
    size_t count = 0;
    // Goes on one character after each hit, so overlapping ones count too: "aa" is found twice in
    // "aaa". What matters to the callers is telling one message from two.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

TEST(LauncherRun, AGameThatCannotStartSaysWhichFileAndWhyAndFails)
{
    const std::string folder = TestFolder_Make();
    const std::string program = PrivateInstall(folder);
    const std::string data = folder + "data/";
    // A well-formed texture in the wrong format, so that the refusal can only be about the format
    // and not about damage.
    const std::vector<uint8_t> pageOfDXT5 = TestData_MakeDDS(4, 4, {{9, 9, 9, 255}}, "DXT5");
    // One file damaged in one way, and the single line to be said about it. UTF-16 is tried both
    // with a byte order mark and without, and those texts carry their length because they contain
    // zero bytes. The long configuration line has 1048576 commas and therefore 1048577 fields in
    // one row.
    struct Case
    {
        const char *pWhy;
        const char *pFile;     // below the data folder
        std::string bytes;     // "<gone>", "<fifo>" and "<folder>" make one
        const char *pLine;     // the one line said about it
    } cases[] = {
        {"an empty configuration", "gameConfig.txt", "", "\nFile '..\\data\\gameConfig.txt': empty.\n"},
        {"a configuration saved as UTF-16", "gameConfig.txt", std::string("\xFF\xFE#\0 \0s\0\r\0\n\0", 12),
         "\nFile '..\\data\\gameConfig.txt': UTF-16 text: save it as UTF-8 or ASCII.\n"},
        {"a trick table saved as UTF-16", "characters/tricks.csv", std::string("G\0R\0A\0B\0,\0x\0\r\0\n\0", 16),
         "\nFile '..\\data\\characters\\tricks.csv': UTF-16 text: save it as UTF-8 or ASCII.\n"},
        {"no configuration", "gameConfig.txt", "<gone>",
         "\nThe game cannot start: file '..\\data\\gameConfig.txt': missing.\n"},
        {"a FIFO for the configuration", "gameConfig.txt", "<fifo>",
         "\nFile '..\\data\\gameConfig.txt': not a regular file.\n"},
        {"a configuration line longer than the pool holds", "gameConfig.txt", "A" + std::string(1 << 20, ',') + "A\r\n",
         "\nFile '..\\data\\gameConfig.txt': too large for the engine: a table of 1 rows and 1048577 columns"},
        {"a damaged font description", "fonts/font.qnf", "QNF", "\nFile '..\\data\\fonts\\font.qnf': too short for a font description"},
        {"a font page of another format", "fonts/font0.dds", std::string(pageOfDXT5.begin(), pageOfDXT5.end()),
         "\nFile '..\\data\\fonts\\font0.dds': not a DXT1 texture (its format is 'DXT5').\n"},
        {"no font page", "fonts/font0.dds", "<gone>", "\nThe game cannot start: file '..\\data\\fonts\\font0.dds': missing.\n"},
        {"an empty character table", "characters/characters.csv", "",
         "\nFile '..\\data\\characters\\characters.csv': empty.\n"},
        {"a trick table of comments", "characters/tricks.csv", "# none\r\n",
         "\nFile '..\\data\\characters\\tricks.csv': not a table: no line holds a field.\n"},
        {"a level table longer than the pool holds", "levels/levels.csv",
         [] {
             // Built by a lambda called on the spot. 100000 rows at the 288 bytes each that the
             // message implies need 28800000 bytes, more than the whole of a 10 MiB pool.
             std::string rows;
             for (int i = 0; i < 100000; ++i)
                 rows += "L" + std::to_string(i) + ",city.pak\r\n";
             return rows;
         }(),
         "\nFile '..\\data\\levels\\levels.csv': too large for the engine: a list of 100000 levels needs 28800000 bytes"},
        {"a folder for the level table", "levels/levels.csv", "<folder>",
         "\nFile '..\\data\\levels\\levels.csv': not a regular file.\n"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Installs again for each case, so that the file spoilt by the case before is whole and
        // only one thing is wrong at a time.
        PrivateInstall(folder);
        const std::string path = data + c.pFile;
        // The shipped file is removed first, since neither a FIFO nor a folder can be made under a
        // name that is still in use.
        std::filesystem::remove(path);
        if (c.bytes == "<fifo>")
        {
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        else if (c.bytes == "<folder>")
        {
            std::filesystem::create_directories(path + "/x");
        }
        else if (c.bytes != "<gone>")
        {
            ASSERT_TRUE(TestFolder_Write(path, c.bytes));
        }
        PlimRun run = RunPlim("--headless --no-pacing --frames 30", program);
        EXPECT_EQ(run.status, 1) << run.output;
        // The expected text begins with a line end, so the message must start a line of its own,
        // and it must be said exactly once.
        EXPECT_EQ(Occurrences(run.output, c.pLine), 1u) << run.output;
        // Counts the lines about files whatever they say, so a second complaint in other words is
        // caught as well. A missing file is reported as "The game cannot start: file", with a
        // small f, which this search does not match; that is why 0 is expected there.
        EXPECT_EQ(Occurrences(run.output, "File '"), run.output.find("The game cannot start") == std::string::npos ? 1u : 0u)
            << "one line about the file: " << run.output;
        EXPECT_EQ(run.output.find("Unresolved"), std::string::npos) << run.output;
    }
}

// A table edited where lines end in LF alone reads as the shipped one: the same run, frame for frame.
TEST(LauncherRun, TablesWhoseLinesEndInLFAlonePlayAsTheShippedOnes)
{
    const std::string folder = TestFolder_Make();
    const std::string program = PrivateInstall(folder);
    int tables = 0;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder + "data"))
    {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".csv" && extension != ".txt"))
            continue;
        std::string text = TestFolder_Read(entry.path().string()), lf;
        for (char c : text)
        {
            if (c != '\r')
                lf += c;
        }
        // A file without any CR would come out unchanged, and the comparison of the two runs would
        // then prove nothing about line ends.
        ASSERT_NE(lf, text) << entry.path() << " ends its lines in CR LF";
        ASSERT_TRUE(TestFolder_Write(entry.path().string(), lf));
        ++tables;
    }
    EXPECT_GE(tables, 4) << "the configuration and the character, trick and level tables";
    // The steps last 5, 25 and 10 frames, exactly the 40 of the run, and hold buttons for most of
    // it so that the runner's moves depend on the tables.
    std::ofstream(folder + "script.txt") << "5 -\n25 UP+BUTTON3\n10 UP\n";
    const std::string arguments = "--headless --no-pacing --frames 40 --race city:dash --cpu-runners 1 --input " + folder +
                                  "script.txt --trace ";
    PlimRun shipped = RunPlim(arguments + folder + "shipped.txt");
    PlimRun lf = RunPlim(arguments + folder + "lf.txt", program);
    EXPECT_EQ(lf.status, 0) << lf.output;
    EXPECT_EQ(lf.output, shipped.output);
    const std::string trace = TestFolder_Read(folder + "shipped.txt");
    // Makes sure the trace really reaches the last frame of a race, as two empty or broken traces
    // would also be equal.
    EXPECT_NE(trace.find("frame 40 state Race runner 0 local "), std::string::npos) << trace;
    EXPECT_EQ(TestFolder_Read(folder + "lf.txt"), trace);
}

TEST(LauncherRun, AScreenshotThatCannotBeWrittenEndsTheRunWithAFailure)
{
    const std::string folder = TestFolder_Make();
    // The folder holds an entry of its own, so it cannot be removed like an empty one to make room
    // for the picture.
    std::filesystem::create_directories(folder + "taken.png/x");
    struct Case
    {
        const char *pWhy;
        std::string path;
        // Run by the shell in front of the program. An ignored signal stays ignored across exec,
        // so the program inherits both the trap and the size limit, and its write returns an error
        // where the signal would have ended it.
        const char *pPrefix;  // a shell command before the program
        const char *pError;
    } cases[] = {
        {"a missing folder", folder + "nowhere/shot.png", "", "cannot be written: missing"},
        {"the name is taken by a folder", folder + "taken.png", "", "cannot be written"},
        // The signal a write past the limit raises is ignored, so the write fails as on a full disk.
        {"a file size limit", folder + "shot.png", "trap '' XFSZ; ulimit -f 8; ", "cannot be written: File too large"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // The second screenshot, at frame 9, would succeed if the run went on, so its absence
        // shows that the failure at frame 5 stopped it.
        PlimRun run = RunPlim("--headless --no-pacing --frames 60 --screenshot 5:" + c.path + " --screenshot 9:" + folder +
                                  "later.png",
                              std::string(c.pPrefix) + "exec " PLIM_BIN_DIR "/plim");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_NE(run.output.find("plim: screenshot '" + c.path + "' " + c.pError), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(folder + "later.png")) << "the run ended at the failure";
        std::vector<std::string> left;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            left.push_back(entry.path().filename().string());
        // The folder is shared by the cases and must hold only what the test put there, so a
        // half-written or temporary file from any of them would show up here.
        EXPECT_EQ(left, std::vector<std::string>{"taken.png"}) << "no part of a picture is left";
    }
}

// Every file a run writes (a picture, the trace, the recording) goes through the one writer:
// only a regular file is replaced (the file a link names, not the link), a device or a FIFO is
// written in place or refused, and is never replaced by a file (as root, --screenshot
// 5:/dev/full replaced the device with a picture).
TEST(LauncherRun, WhatARunWritesNeverReplacesADevice)
{
    const std::string folder = TestFolder_Make();
    // Each option ends where its path begins: --screenshot with the frame and colon, the other two
    // with a blank.
    const char *pOptions[] = {"--screenshot 5:", "--trace ", "--record "};
    struct Target
    {
        const char *pWhy;
        // Makes the target and returns its path. It is a function and not a finished path because
        // the folder is emptied and the target made anew for each option.
        std::string (*pMake)(const std::string &folder);   // the path written
        int status;
        const char *pMessage;   // with status 1
    } targets[] = {
        {"the full device", [](const std::string &f) { return TestFolder_Device(f, "full", 7); }, 1,
         "No space left on device"},
        {"the null device", [](const std::string &f) { return TestFolder_Device(f, "null", 3); }, 0, ""},
        {"a FIFO no one reads", [](const std::string &f) { mkfifo((f + "fifo").c_str(), 0666); return f + "fifo"; }, 1,
         "a FIFO that no program reads from"},
        {"a link to a file",
         [](const std::string &f) {
             TestFolder_Write(f + "real", "old");
             std::filesystem::create_symlink("real", f + "link");
             return f + "link";
         },
         0, ""},
    };
    for (const char *pOption : pOptions)
    {
        for (const Target &t : targets)
        {
            SCOPED_TRACE(std::string(pOption) + t.pWhy);
            const std::string place = folder + "place/";
            std::filesystem::remove_all(place);
            std::filesystem::create_directories(place);
            const std::string path = t.pMake(place);
            // What stands at the path is noted before the run and compared after it, so a device
            // or link replaced by a plain file is noticed even when the run reports success.
            const std::string kind = TestFolder_KindAt(path);
            // Opening a FIFO for writing normally waits until somebody reads from it, so for that
            // target it already matters that the run comes back at all.
            PlimRun run = RunPlim(std::string("--headless --no-pacing --frames 10 ") + pOption + path);
            EXPECT_EQ(run.status, t.status) << run.output;
            if (t.status)
            {
                EXPECT_NE(run.output.find(t.pMessage), std::string::npos) << run.output;
            }
            EXPECT_EQ(TestFolder_KindAt(path), kind) << "what stood there still stands";
            if (kind == "link")
            {
                // An unchanged kind alone would also fit a run that wrote nothing, so the contents
                // behind the link must have changed.
                EXPECT_NE(TestFolder_Read(place + "real"), "old") << "the file it names was written";
            }
            std::vector<std::string> left;
            for (const auto &entry : std::filesystem::directory_iterator(place))
                left.push_back(entry.path().filename().string());
            // Two is what the link needs, for itself and the file it names; the other targets are
            // a single entry.
            EXPECT_LE(left.size(), 2u) << "nothing but what stood there is left";
        }
    }
}

TEST(LauncherRun, AHeadlessRunThatNothingEndsSaysSoAtOnce)
{
    struct Case
    {
        const char *pArguments;
        bool bSaid;
    } cases[] = {
        {"--headless --no-pacing", true},
        {"--headless --no-pacing --frames 5", false},
        {"--no-pacing --frames 5", false},
    };
    for (const Case &c : cases)
    {
        // Ended by a signal after a second, as automation that forgot --frames would have to.
        PlimRun run = RunPlim(c.pArguments, "SDL_VIDEODRIVER=offscreen timeout -s TERM 1 " PLIM_BIN_DIR "/plim");
        // Works in both directions: the message must appear when no end is given and must stay
        // away when --frames gives one. The exit status is not compared, as timeout reports its
        // own when it has to stop the program.
        EXPECT_EQ(run.output.find("nothing ends this run but a signal") != std::string::npos, c.bSaid)
            << c.pArguments << ": " << run.output;
    }
}

TEST(LauncherRun, EveryRunEndsClearly)
{
    const std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "script.txt", "5 -\n3 BUTTON1\n"));
    struct Case
    {
        const char *pWhy;
        // Put in front of the program on its command line, so besides variables it can hold
        // commands such as env -u. The timeout of 20 seconds turns a run that would hang into a
        // wrong status.
        std::string environment;
        std::string arguments;
        int status;
        const char *pSaid;   // a part of what it prints
        int frames;          // the trace's lines; -1: no trace
    } cases[] = {
        // A session's runtime folder, where SDL looks for a Wayland display in vain.
        {"no display: one line, at once",
         "env -u SDL_VIDEODRIVER -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR=" + folder + " timeout 20",
         "--frames 5", 1, "plim: no display to show the game on", -1},
        {"a headless script without --frames ends with it", "timeout 20", "--headless --no-pacing --input " + folder +
         "script.txt --trace " + folder + "trace.txt", 0, "", 8},
        {"--frames still wins", "timeout 20", "--headless --no-pacing --frames 3 --input " + folder +
         "script.txt --trace " + folder + "trace.txt", 0, "", 3},
    };
    for (const Case &c : cases)
    {
        // Removed before each run so that the lines counted below are not those of the case
        // before.
        std::filesystem::remove(folder + "trace.txt");
        PlimRun run = RunProgram(c.environment, PLIM_BIN_DIR "/plim", c.arguments);
        EXPECT_EQ(run.status, c.status) << c.pWhy << ": " << run.output;
        EXPECT_NE(run.output.find(c.pSaid), std::string::npos) << c.pWhy << ": " << run.output;
        // An empty pSaid is found in any text, so the check above says nothing for those cases.
        // Here they are held to printing no line at all, and the others to exactly one.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), c.pSaid[0] ? 1 : 0) << c.pWhy << ": " << run.output;
        if (c.frames >= 0)
        {
            const std::string trace = TestFolder_Read(folder + "trace.txt");
            EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), c.frames) << c.pWhy;
        }
    }
}

// The window's last choice is kept among the player files (here the data folder, which the
// private install may write) and taken at the next start, unless an option says otherwise.
TEST(LauncherRun, TheWindowStartsAsThePlayerLastLeftIt)
{
    const std::string folder = TestFolder_Make();
    const std::string program = PrivateInstall(folder);
    const std::string kept = folder + "data/window.txt";
    // The steps are one story and not separate cases: the file is never removed between them, and
    // each run starts from what the last one left. "--frames 3" stands three times with a
    // different result according to what came before it, so the order must be kept.
    struct Step
    {
        const char *pArguments;
        const char *pKept;   // the file after the run; null: none
    } steps[] = {
        {"--frames 3", nullptr},                              // a player who never left the window
        {"--headless --frames 3 --fullscreen", nullptr},      // nothing to show, nothing kept
        {"--frames 3 --fullscreen", "FULLSCREEN,TRUE\r\n"},
        {"--frames 3", "FULLSCREEN,TRUE\r\n"},               // started fullscreen, so nothing new
        {"--frames 3 --windowed", "FULLSCREEN,FALSE\r\n"},
        {"--frames 3", "FULLSCREEN,FALSE\r\n"},
    };
    for (const Step &step : steps)
    {
        // SDL's offscreen driver lets a window open without a display. --headless would not do
        // here, as such a run keeps nothing.
        PlimRun run = RunProgram("SDL_VIDEODRIVER=offscreen", program, std::string("--no-pacing ") + step.pArguments);
        EXPECT_EQ(run.status, 0) << step.pArguments << ": " << run.output;
        EXPECT_EQ(std::filesystem::exists(kept) ? TestFolder_Read(kept) : "<none>", step.pKept ? step.pKept : "<none>")
            << step.pArguments;
    }
}

TEST(LauncherRun, HelpListsTheOptions)
{
    PlimRun run = RunPlim("--help");
    EXPECT_EQ(run.status, 0);
    // An option is looked for only if it is listed here, so a new one has to be added by hand.
    for (const char *pOption : {"--headless", "--frames", "--no-pacing", "--input", "--screenshot", "--race", "--window-scale",
                                "--cpu-runners", "--start", "--trace", "--record", "--ghost", "--stats"})
        EXPECT_NE(run.output.find(pOption), std::string::npos) << pOption;
}

} // namespace

// The pool is as large as MEMORY_POOL_MB says, read before the engine starts; missing or 0, the
// first design's 10 MiB. Nothing is said twice on the way.
TEST(LauncherRun, ThePoolIsAsLargeAsTheConfigurationSays)
{
    const std::string folder = TestFolder_Make();
    const std::string program = PrivateInstall(folder);
    const std::string config = folder + "data/gameConfig.txt";
    // The shipped configuration is kept in memory, and each case writes it out afresh with its own
    // line added, so the lines do not pile up.
    std::string text;
    {
        std::ifstream in(config, std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Each size is the pool less 81920 bytes: 10 MiB is 10485760 and leaves 10403840, and 32 MiB
    // is 33554432 and leaves 33472512. The last case shows an upper limit: 2000 does not give 2000
    // MiB but 1 GiB, 1073741824, which leaves 1073659904.
    struct Case
    {
        const char *pLine;
        const char *pSize;   // the allocatable part of the pool, as --stats prints it
    } cases[] = {
        {"", "of 10403840;"},
        {"MEMORY_POOL_MB,0\r\n", "of 10403840;"},
        {"MEMORY_POOL_MB,32\r\n", "of 33472512;"},
        {"MEMORY_POOL_MB,2000\r\n", "of 1073659904;"},
    };
    for (const Case &c : cases)
    {
        {
            // The inner block closes the stream, which puts the text on disk before the program is
            // started.
            std::ofstream out(config, std::ios::binary);
            out << text << c.pLine;
        }
        const PlimRun run = RunPlim("--headless --no-pacing --race city --frames 3 --stats", program);
        EXPECT_EQ(run.status, 0) << c.pLine << run.output;
        // The "of " before the number and the semicolon after it keep it from matching part of a
        // longer one.
        EXPECT_NE(run.output.find(c.pSize), std::string::npos) << c.pLine << run.output;
        EXPECT_LE(Occurrences(run.output, "MEMORY_POOL_MB"), 1u) << "warned once at most: " << run.output;
    }

    // An installed game's player names it in a configuration of their own, which is read for the
    // pool as for everything else, whoever can write the data folder (root can).
    {
        // The line is taken out of the data folder's file again, so that the 32 MiB expected below
        // can only come from the player's own configuration.
        std::ofstream out(config, std::ios::binary);
        out << text;
    }
    ASSERT_TRUE(TestFolder_Write(folder + "data/installed.txt", "installed"));
    ASSERT_TRUE(TestFolder_Write(folder + "home/.local/share/plim/gameConfig.txt", "MEMORY_POOL_MB,32\r\n"));
    // With XDG_DATA_HOME empty the player's files are looked for under HOME in .local/share, where
    // the file above was written.
    const PlimRun run = RunProgram("HOME=" + folder + "home XDG_DATA_HOME=", program,
                                   "--headless --no-pacing --race city --frames 3 --stats");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("of 33472512;"), std::string::npos) << run.output;
}
