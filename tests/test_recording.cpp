// Recorded runs: what --record writes, playing a recording back and where it departs, the
// golden recordings, recordings the game refuses, and the ghost that runs one beside a race.
#include "launcher/app.h"
#include "launcher/options.h"
#include "launcher/recording.h"
#include "game/ghostplayercontroller.h"
#include "tests/gamefixture.h"
#include "tests/movementfixture.h"
#include "tests/plimrun.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// PLIM_SOURCE_DIR has to be a string literal for this joining to compile. The path ends in a
// slash, so a run's file name can be appended directly.
const std::string s_goldens = PLIM_SOURCE_DIR "/tests/goldens/";

// Splits at newlines and drops them. A newline at the end of the text adds no empty last line, so
// back() is the last written line, and element i of a trace is frame i + 1. Empty text gives an
// empty list.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Splits at any run of white space, so leading, trailing and doubled blanks make no empty words. A
// blank line gives an empty list, which callers must check before they read words[0].
std::vector<std::string> Words(const std::string &line)
{
    std::vector<std::string> words;
    std::istringstream stream(line);
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// The frames of a recording's checks, from its random lines (one a check).
std::vector<uint32_t> CheckFrames(const std::string &recording)
{
    std::vector<uint32_t> frames;
    for (const std::string &line : Lines(recording))
    {
        const std::vector<std::string> words = Words(line);
        // A random line has exactly five words, as in "#! check 33 random 0x9cd4c2c2", which
        // yields 33. The size is tested first, so the indexed words exist. Runner and actors lines
        // of the same check fail the test, so each check counts once.
        if (words.size() == 5 && words[0] == "#!" && words[1] == "check" && words[3] == "random")
            frames.push_back((uint32_t)std::stoul(words[2]));
    }
    return frames;
}

// A trace line's runner group of a kind: movement state, x, y, z, yaw; empty when there is none.
std::vector<std::string> RunnerOfKind(const std::string &traceLine, const std::string &kind)
{
    const std::vector<std::string> words = Words(traceLine);
    // A group is the word "runner", the slot, the kind and then the five values, so it reaches
    // from i to i + 7. Adding to i rather than subtracting from size() keeps a line of fewer than
    // eight words from wrapping round to a huge bound.
    for (size_t i = 0; i + 7 < words.size(); ++i)
    {
        // The first group of the kind wins. With several runners of one kind on a line, the later
        // ones are not seen.
        if (words[i] == "runner" && words[i + 2] == kind)
            return std::vector<std::string>(words.begin() + (long)i + 3, words.begin() + (long)i + 8);
    }
    return {};
}

// Changes the first occurrence only and works on its own copy, so the shared recording stays as it
// is for the next case.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    // A pattern that is not there fails the test instead of quietly handing back unchanged text,
    // which would leave a case testing the intact recording.
    EXPECT_NE(at, std::string::npos) << "the text holds '" << from << "'";
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// A small recording as the program writes one: a race begun at frame 2, checked at its 30th
// frame, paused for a frame and left.
const std::string s_recording = "#! plim recording 1\n"
                                "#! version 0.1.0\n"
                                "#! launch-level city\n"
                                "#! setting RUN_SPEED 9830\n"
                                "2 -\n"
                                "#! race 2 0xcb0b0e67 CITY\n"
                                "#! runner 2 0 local RUNNER\n"
                                "31 UP\n"
                                "#! check 33 runner 0 local Run -129360 9831 -434708 11767456 1 93 0 1 93 0\n"
                                "#! check 33 actors 15 0xe734402a\n"
                                "#! check 33 random 0x9cd4c2c2\n"
                                "1 BUTTON7\n"
                                "1 -\n"
                                "1 BUTTON7\n"
                                "26 BUTTON11\n"
                                "#! leave 62\n"
                                "3 -\n"
                                "#! end 65\n";

TEST(Recording, ARecordingReadsAsTheScriptItIsWithWhatItRecorded)
{
    // Zeroed first, so the pointers start out null before the parser sees them.
    Options options = {};
    ASSERT_TRUE(Options_ParseInputScript("run", s_recording.c_str(), &options));
    // The checks below read through this pointer, so the test has to stop here if it is null.
    ASSERT_NE(options.pRecording, nullptr);
    const Recording &recording = *options.pRecording;
    EXPECT_STREQ(recording.version, "0.1.0");
    EXPECT_STREQ(recording.launch.level, "city");
    ASSERT_EQ(recording.numberOfSettings, 1u);
    EXPECT_EQ(recording.pSettings[0].value, 9830);
    ASSERT_EQ(recording.numberOfRaces, 1u);
    EXPECT_EQ(recording.pRaces[0].frame, 2u);
    EXPECT_EQ(recording.pRaces[0].leaveFrame, 62u);
    EXPECT_STREQ(recording.pRaces[0].localCharacter, "RUNNER");
    ASSERT_EQ(recording.numberOfChecks, 1u);
    const RecordingSnapshot &snapshot = recording.pChecks[0].snapshot;
    ASSERT_EQ(snapshot.numberOfRunners, 1u);
    EXPECT_STREQ(snapshot.runners[0].state, "Run");
    // Values are stored as raw integers with their sign: the third number after the state on the
    // check's runner line.
    EXPECT_EQ(snapshot.runners[0].values[RecordingRunnerValue_Z], -434708);
    EXPECT_EQ(snapshot.actorChecksum, 0xe734402au);
    // The sum of the button lines: 2 + 31 + 1 + 1 + 1 + 26 + 3 = 65, the same number the end line
    // gives.
    EXPECT_EQ(recording.numberOfFrames, 65u);
    EXPECT_EQ(options.numberOfInputSteps, 7u) << "the button lines are the script's";

    // The ghost of its race: the frames the race updated its runner, the paused one left out,
    // each with the buttons newly held then.
    uint32_t numberOfFrames = 0;
    // Works from the parsed recording and its input steps together, so it has to run before the
    // options are parsed into again below. 0x0400 is the mask of the button that pauses the race.
    // The returned array belongs to the caller, who frees it with std::free.
    GhostButtons *pButtons =
        Recording_GetRaceButtons(&recording, options.pInputSteps, options.numberOfInputSteps, 0x0400, &numberOfFrames);
    ASSERT_NE(pButtons, nullptr);
    EXPECT_EQ(numberOfFrames, 58u) << "frames 2 to 61 of the race, less 35 and 36, when it was paused";
    std::free(pButtons);

    // Without its first line the same text is a plain script: "#!" lines are comments there.
    ASSERT_TRUE(Options_ParseInputScript("plain", s_recording.c_str() + s_recording.find('\n') + 1, &options));
    // These options held a recording a moment ago, so a null pointer also shows that a new parse
    // does not leave the old recording in place.
    EXPECT_EQ(options.pRecording, nullptr);
    EXPECT_EQ(options.numberOfInputSteps, 7u);
    Options_Free(&options);
}

// A person who keeps a run adds a note above it: the recording is one all the same, checked as it
// plays and ended where it ended (it was read as a plain script, unchecked, and a headless run of
// it never ended).
TEST(Recording, ARecordingIsOneWhateverCommentsStandAboveIt)
{
    const char *pAbove[] = {"# my best run\n", "\n\n", "# one\r\n\r\n  # two\n", "\xEF\xBB\xBF"};
    for (const char *pText : pAbove)
    {
        Options options = {};
        ASSERT_TRUE(Options_ParseInputScript("run", (pText + s_recording).c_str(), &options)) << pText;
        ASSERT_NE(options.pRecording, nullptr) << pText;
        EXPECT_EQ(options.pRecording->numberOfChecks, 1u) << pText;
        EXPECT_EQ(options.pRecording->numberOfFrames, 65u) << pText;
        Options_Free(&options);
    }

    const std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "noted.rec", "# my best run\n" + TestFolder_Read(s_goldens + "vault.rec")));
    PlimRun run = RunPlim("--headless --no-pacing --input " + folder + "noted.rec --trace " + folder + "trace.txt",
                          "timeout 120 " PLIM_BIN_DIR "/plim");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(Lines(TestFolder_Read(folder + "trace.txt")).size(), 200u) << "the run ends where the recording ends";
}

TEST(Recording, BrokenRecordingsAreRefusedNamingTheLineAndWhy)
{
    const std::string random = "#! check 33 random 0x9cd4c2c2\n";
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pMessage;
    } cases[] = {
        {"cut short", s_recording.substr(0, s_recording.find("#! end")), "no end line after 65 frames: the recording is cut short"},
        {"cut inside a check", s_recording.substr(0, s_recording.find(random)), "the last check lacks its actors or random line"},
        {"a line of junk", Replace(s_recording, "1 BUTTON7\n", "#! bogus 1\n"), "run:12: unknown line '#! bogus'"},
        {"junk in a value", Replace(s_recording, "-129360", "-12x360"), "run:9: expected x (a 32-bit number)"},
        {"a checksum without 0x", Replace(s_recording, "0xe734402a", "e734402a"), "run:10: expected the actors' checksum"},
        {"an overlong line", Replace(s_recording, "#! launch-level city", "#! launch-level " + std::string(2000, 'c')),
         "run:3: line too long"},
        {"a format this program does not read", Replace(s_recording, "recording 1", "recording 2"),
         "run:1: a recording of format 2: this program reads format 1"},
        {"no version", Replace(s_recording, "#! version 0.1.0\n", ""), "does not say which program made it"},
        {"a check before its frame", Replace(s_recording, "#! check 33 actors", "#! check 30 actors"),
         "run:10: frame 30 stands after 33 frames of buttons (out of order)"},
        {"random before actors", Replace(s_recording, "#! check 33 actors 15 0xe734402a\n", "") ,
         "run:10: the random line stands before the actors line or twice (out of order)"},
        {"a runner after the actors", Replace(s_recording, random, random + "#! check 33 runner 1 cpu - 0 0 0 0 0 0 0 0 0 0\n"),
         "run:12: a runner after the actors or random line of its check (out of order)"},
        {"a check outside a race", Replace(s_recording, "3 -\n#! end 65", "3 -\n#! check 65 actors 0 0x00000000\n#! end 65"),
         "run:18: a check outside a race"},
        {"a race within a race", Replace(s_recording, "#! leave 62\n", "#! race 62 0x00000000 CITY\n"),
         "run:16: a race begins before the last one was left"},
        {"an unknown kind of runner", Replace(s_recording, "0 local RUNNER", "0 robot RUNNER"),
         "run:7: unknown kind of runner 'robot'"},
        {"buttons after the end", s_recording + "5 UP\n", "run:19: buttons after the end line"},
        {"no frame at all", "#! plim recording 1\n#! version 0.1.0\n#! end 0\n", "holds no frame of a run"},
        {"more frames than a run holds", Replace(s_recording, "3 -\n#! end 65", "4294967295 -\n#! end 65"),
         "run:17: more frames than a run can have"},
        {"text after a zero byte", Replace(s_recording, "1 BUTTON7\n", std::string("1 BUTTON7\0 junk\n", 16)),
         "run:12: a zero byte: a script is text"},
        {"a start far outside any level", Replace(s_recording, "#! launch-level city\n",
                                                  "#! launch-level city\n#! launch-start 2147483647 2147483647 2147483647 0\n"),
         "run:4: the start lies beyond 16000 metres or degrees on an axis"},
        {"its first line after buttons", "2 -\n" + s_recording, "run:2: the recording's first line stands after lines of buttons"},
        {"a line of its own above its first line", "#! version 0.1.0\n" + s_recording,
         "run:2: a '#!' line stands above the recording's first line"},
    };
    for (const Case &c : cases)
    {
        Options options = {};
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(Options_ParseInputScript("run", c.text.data(), c.text.size(), &options)) << c.pWhy;
        const std::string message = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(message.find(c.pMessage), std::string::npos) << c.pWhy << ": " << message;
        EXPECT_TRUE(options.pRecording == nullptr && options.pInputSteps == nullptr) << c.pWhy << ": nothing is kept";
        Options_Free(&options);
    }
}

// Records a run, inspects the text of the recording, then plays it back and compares the traces of
// both runs. The trace shows every frame, where the recording's own checks look only at every
// thirtieth frame of the race.
TEST(Recording, ARecordedRunPlaysBackAsItWasWithAChecksEveryThirtyFramesOfTheRace)
{
    const std::string folder = TestFolder_Make();
    // The trailing blank lets the recording and trace options be appended directly.
    const std::string arguments = "--headless --no-pacing --race city:dash --start -10,0.15,-9,0 --cpu-runners 2 "
                                  "--frames 100 --input " + s_goldens + "kiosk.input ";
    PlimRun run = RunPlim(arguments + "--record " + folder + "run.rec --trace " + folder + "recorded.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string recording = TestFolder_Read(folder + "run.rec");
    const std::vector<std::string> lines = Lines(recording);
    // Guards the indexing of the first two lines and the call of back() below.
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], "#! plim recording 1");
    EXPECT_EQ(lines[1], "#! version " PLIM_VERSION);
    // Positions are written in 16.16 fixed point: -10 * 65536 = -655360, 0.15 * 65536 = 9830.4 cut
    // to 9830, and -9 * 65536 = -589824. The heading is 0.
    EXPECT_NE(recording.find("#! launch-level city\n#! launch-character dash\n#! launch-start -655360 9830 -589824 0\n"),
              std::string::npos);
    EXPECT_NE(recording.find("#! setting RUN_SPEED 9830\n"), std::string::npos);
    EXPECT_NE(recording.find("#! setting CAMERA_DISTANCE "), std::string::npos) << "the camera steers the directions";
    EXPECT_NE(recording.find("\n#! launch-cpu-runners 2\n"), std::string::npos) << "the route-following runners";
    EXPECT_NE(recording.find("\n#! runner 2 0 local DASH\n"), std::string::npos) << recording;
    // The first number is the frame and the second the slot. The local runner has slot 0, so two
    // route-following runners take slots 1 and 2, and finding slot 2 shows that both joined.
    EXPECT_NE(recording.find("\n#! runner 2 2 cpu "), std::string::npos) << recording;
    // The race's first frame is frame 2: its 30th, 60th and 90th frames are checked.
    EXPECT_EQ(CheckFrames(recording), (std::vector<uint32_t>{31, 61, 91}));
    EXPECT_EQ(lines.back(), "#! end 100");

    // Played back with nothing else on the command line: the same race and runners, the same frames.
    run = RunPlim("--headless --no-pacing --input " + folder + "run.rec --trace " + folder + "played.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    // The program puts "plim:" before its messages. A zero status alone would not rule out a
    // remark about the tuning or the pak file.
    EXPECT_EQ(run.output.find("plim:"), std::string::npos) << "nothing to say: " << run.output;
    EXPECT_EQ(TestFolder_Read(folder + "played.txt"), TestFolder_Read(folder + "recorded.txt"));

    // The exit status tells the outcomes apart: 0 for a run that went through, 1 here, 2 for a
    // recording refused before the first frame and 3 for a run that departs from its recording.
    run = RunPlim("--headless --no-pacing --frames 3 --record " + folder + "no/such/folder/run.rec");
    EXPECT_EQ(run.status, 1) << "a recording that cannot be written ends the run as a failure: " << run.output;
    EXPECT_NE(run.output.find("cannot write recording"), std::string::npos) << run.output;
}

// The recording is written beside its file and takes the file's place only when the run ends as
// asked: a run that fails before or during it, or departs from the recording it plays, leaves an
// older file as it was (--record FILE opened FILE for writing at once).
TEST(Recording, ARunThatDoesNotEndAsAskedLeavesTheOlderRecordingAsItWas)
{
    const std::string folder = TestFolder_Make();
    const std::string best = folder + "best.rec";
    // The golden run, changed at its second check: played back, it departs at frame 61.
    const std::string golden = TestFolder_Read(s_goldens + "vault.rec");
    std::string changed;
    for (const std::string &line : Lines(golden))
        changed += (line.rfind("#! check 61 random ", 0) == 0 ? "#! check 61 random 0x00000000" : line) + "\n";
    struct Case
    {
        const char *pWhy;
        std::string old;          // what the file holds before
        std::string arguments;
        const char *pPrefix;      // a shell command before the program
        int status;
        std::string message;
    } cases[] = {
        {"an unknown level", "old", "--race nowhere", "", 2, "no level 'nowhere'"},
        {"a screenshot that fails", "old", "--frames 30 --screenshot 5:" + folder + "nowhere/shot.png", "", 1,
         "recording '" + best + "' is not kept: the run failed"},
        {"a full disk", "old", "--race city --frames 600", "trap '' XFSZ; ulimit -f 4; ", 1,
         "recording '" + best + "' cannot be written: File too large ('" + best + "' is left as it was)"},
        {"a departure from the best run it plays", changed, "--input " + best, "", 3,
         "recording '" + best + "' is not kept: the run departed"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        ASSERT_TRUE(TestFolder_Write(best, c.old));
        PlimRun run = RunPlim("--headless --no-pacing " + c.arguments + " --record " + best,
                              std::string(c.pPrefix) + "exec " PLIM_BIN_DIR "/plim");
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(TestFolder_Read(best), c.old) << "the older recording is left as it was";
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            EXPECT_EQ(entry.path().filename(), "best.rec") << "nothing else is left";
    }
}

// Covers two races in one run with the menu before and between them. In the first race BUTTON7 at
// frames 88 and 109 pauses and resumes, and BUTTON11 at frame 120 quits, with the menu reached at
// 137.
TEST(Recording, ARunInAndOutOfRacesPlaysBackInAndOutOfThemFrameForFrame)
{
    const std::string folder = TestFolder_Make();
    // From the menu into the city at frame 44, back to the menu at 137, into the city again at 184.
    ASSERT_TRUE(TestFolder_Write(folder + "script.txt", "20 -\n1 BUTTON1\n5 -\n1 BUTTON1\n60 -\n1 BUTTON7\n20 -\n"
                                                        "1 BUTTON7\n10 -\n1 BUTTON11\n40 -\n1 BUTTON1\n5 -\n"
                                                        "1 BUTTON1\n5 -\n1 BUTTON1\n5 -\n1 BUTTON1\n80 UP\n"));
    // The script holds 259 frames of buttons, so the last 81 of the 340 frames run past its end
    // and must be recorded as well. The playback below names no length and takes it from the
    // recording.
    PlimRun run = RunPlim("--headless --no-pacing --frames 340 --input " + folder + "script.txt --record " + folder +
                          "run.rec --trace " + folder + "recorded.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string recording = TestFolder_Read(folder + "run.rec");
    // The newline pins the match to the start of a line, and the blank after the number keeps 44
    // from matching 440.
    EXPECT_NE(recording.find("\n#! race 44 "), std::string::npos) << recording;
    EXPECT_NE(recording.find("\n#! leave 137\n"), std::string::npos) << recording;
    EXPECT_NE(recording.find("\n#! race 184 "), std::string::npos) << recording;

    run = RunPlim("--headless --no-pacing --input " + folder + "run.rec --trace " + folder + "played.txt");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(TestFolder_Read(folder + "played.txt"), TestFolder_Read(folder + "recorded.txt"));

    // Started straight into a race, the run is in one where the recording is still in the menu.
    run = RunPlim("--headless --no-pacing --race city --input " + folder + "run.rec");
    // The recording itself is sound, so this is a departure (3) and not a refusal (2).
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_NE(run.output.find("this run is in a race, the recording not in a race"), std::string::npos) << run.output;
}

TEST(Recording, TheGoldenRunsReplayWithoutDeparture)
{
    std::ifstream runs(s_goldens + "runs.txt");
    uint32_t numberOfRuns = 0;
    for (std::string line; std::getline(runs, line);)
    {
        const std::vector<std::string> words = Words(line);
        if (words.empty() || words[0][0] == '#')
            continue;
        ++numberOfRuns;
        // A time trial is the shipped game's, and finishes in the time the run says.
        const bool bTrial = words[1].rfind("trial:", 0) == 0;
        const std::string trace = TestFolder_Make() + "trace.txt";
        PlimRun run = RunPlim("--headless --no-pacing --input " + s_goldens + words[0] + ".rec --trace " + trace,
                              bTrial ? PLIM_SHIPPED_BIN_DIR "/plim" : PLIM_BIN_DIR "/plim");
        EXPECT_EQ(run.status, 0) << words[0] << " (after a change of the moves, the tuning or the city, "
                                 << "scripts/goldens.sh records them again): " << run.output;
        EXPECT_EQ(run.output.find("plim:"), std::string::npos) << words[0] << ": " << run.output;
        if (bTrial)
        {
            ASSERT_EQ(words.size(), 6u) << line;
            const std::vector<std::string> lines = Lines(TestFolder_Read(trace));
            ASSERT_FALSE(lines.empty());
            EXPECT_NE(lines.back().find(" finished " + words[5] + " "), std::string::npos)
                << words[0] << " finishes in " << words[5] << " ms: " << lines.back();
        }
    }
    EXPECT_GE(numberOfRuns, 4u);
}

TEST(Recording, AKeyTheRecordingLacksIsTakenAsMissingFromItsConfiguration)
{
    const std::string folder = TestFolder_Make();
    std::string golden = TestFolder_Read(s_goldens + "vault.rec");
    golden = Replace(Replace(golden, "#! setting SLIDE_OFFSET_X 0\n", ""), "#! setting RUN_SPEED 9830\n", "");
    ASSERT_TRUE(TestFolder_Write(folder + "vault.rec", golden));
    const PlimRun run = RunPlim("--headless --no-pacing --input " + folder + "vault.rec --frames 1");
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("plim:   RUN_SPEED missing there, 0.1500 (9830) here"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("SLIDE_OFFSET_X"), std::string::npos) << "missing there and 0 here agree: " << run.output;
}

// The same golden recording is played by the usual program and by a private copy with one changed
// value. Comparing their traces gives the frame where the runner really diverged, and from that
// the test works out which check has to catch it, instead of fixing frame numbers here.
TEST(Recording, AChangedTuningValueIsNamedAndTheRunDepartsAtTheFirstCheckAfterItDiverges)
{
    const std::string folder = TestFolder_Make();
    // The copy reads its data from this folder, so the edit below does not touch the configuration
    // other tests run with.
    const std::string program = PrivateInstall(folder);
    const std::string config = TestFolder_Read(folder + "data/gameConfig.txt");
    // Replace fails the test if the configuration no longer holds the sprint speed as 0.25, the
    // value the expected message below spells out.
    ASSERT_TRUE(TestFolder_Write(folder + "data/gameConfig.txt", Replace(config, "SPRINT_SPEED,0.25", "SPRINT_SPEED,0.26")));
    const std::string golden = s_goldens + "vault.rec";

    PlimRun run = RunPlim("--headless --no-pacing --input " + golden + " --trace " + folder + "as-recorded.txt");
    ASSERT_EQ(run.status, 0) << run.output;
    run = RunPlim("--headless --no-pacing --input " + golden + " --trace " + folder + "changed.txt", program);
    EXPECT_EQ(run.status, 3) << run.output;

    // Where the runner first went elsewhere; the run is caught at the first check from there.
    const std::vector<std::string> before = Lines(TestFolder_Read(folder + "as-recorded.txt"));
    const std::vector<std::string> after = Lines(TestFolder_Read(folder + "changed.txt"));
    // Zero stands for "not found", which works because frames count from 1: a difference in line i
    // is frame i + 1. The loop stops at the first difference or at the end of the shorter trace.
    uint32_t diverged = 0;
    for (size_t i = 0; i < before.size() && i < after.size() && !diverged; ++i)
    {
        if (before[i] != after[i])
            diverged = (uint32_t)i + 1;
    }
    ASSERT_GT(diverged, 0u) << "the changed speed moves the runner";
    // The check that must catch the change and the last one before it. With checks at frames 31,
    // 61 and 91 and a divergence at 70, agreed ends as 61 and expected as 91. This relies on the
    // checks standing in rising order.
    uint32_t expected = 0, agreed = 0;
    for (uint32_t frame : CheckFrames(TestFolder_Read(golden)))
    {
        if (frame >= diverged && !expected)
            expected = frame;
        if (frame < diverged)
            agreed = frame;
    }
    ASSERT_GT(agreed, 0u) << "the change shows after the first check (the sprint starts at frame 66)";
    // The trace has a line for each frame played, so its length is the frame the run stopped at.
    // If no check followed the divergence, expected would still be 0 and this would fail.
    EXPECT_EQ(after.size(), expected) << "the run ends at its departure";

    const size_t note = run.output.find("was recorded with another tuning");
    // Both forms of the value are named, the decimal and the raw 16.16 number: 0.25 * 65536 =
    // 16384, and 0.26 * 65536 = 17039.36 cut to 17039.
    const size_t key = run.output.find("SPRINT_SPEED 0.2500 (16384) there, 0.2600 (17039) here");
    const size_t departure = run.output.find("the run departs from " + golden + " at frame " + std::to_string(expected) +
                                             " (its last check that agreed: frame " + std::to_string(agreed) + ")");
    EXPECT_NE(note, std::string::npos) << run.output;
    EXPECT_NE(key, std::string::npos) << run.output;
    // Has to stop the test on failure, because the last search below starts from this position.
    ASSERT_NE(departure, std::string::npos) << "diverged at frame " << diverged << ": " << run.output;
    // Positions in the output stand for the order of printing: the tuning note must come before
    // the report of the departure.
    EXPECT_LT(key, departure) << "said before the run starts";
    // Searched from the departure onwards, so a mention of the runner earlier in the output cannot
    // satisfy it.
    EXPECT_NE(run.output.find("plim:   runner 0 ", departure), std::string::npos) << "what differs: " << run.output;
}

// A key the recording does not hold was missing when it was made, which reads as 0: a recording
// made before a departure key existed replays with the key missing, and is noted with it set.
TEST(Recording, ASettingTheRecordingLacksReadsAsAMissingKey)
{
    const std::string folder = TestFolder_Make();
    const std::string golden = TestFolder_Read(s_goldens + "vault.rec");
    ASSERT_NE(golden.find("#! setting CAMERA_FOLLOW 0\n"), std::string::npos);
    struct Case
    {
        const char *pWhy;
        const char *pLine;  // taken out of the recording
        const char *pNote;  // what the run says of it, or null for nothing
    } cases[] = {
        {"a key that reads 0 here", "#! setting CAMERA_FOLLOW 0\n", nullptr},
        {"a key that holds a value here", "#! setting RUN_SPEED 9830\n", "RUN_SPEED missing there, 0.1500 (9830) here"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        ASSERT_TRUE(TestFolder_Write(folder + "older.rec", Replace(golden, c.pLine, "")));
        const PlimRun run = RunPlim("--headless --no-pacing --input " + folder + "older.rec");
        EXPECT_EQ(run.status, 0) << run.output;
        if (c.pNote)
        {
            EXPECT_NE(run.output.find(c.pNote), std::string::npos) << run.output;
        }
        else
        {
            EXPECT_EQ(run.output.find("plim:"), std::string::npos) << run.output;
        }
    }
}

// Alters one value of the second check in an otherwise good recording. The text stays well formed,
// so it is accepted and played, and the first check at frame 31 still agrees.
TEST(Recording, ADepartureNamesEachValueThatDiffers)
{
    const std::string folder = TestFolder_Make();
    const std::string golden = TestFolder_Read(s_goldens + "dock.rec");
    std::string secondCheck, secondRandom;
    for (const std::string &line : Lines(golden))
    {
        // rfind with position 0 can match only at the start of the line, so it asks whether the
        // line begins with this text.
        if (line.rfind("#! check 61 runner 0 ", 0) == 0)
            secondCheck = line;
        if (line.rfind("#! check 61 random ", 0) == 0)
            secondRandom = line;
    }
    // Without these lines words[6] and words[7] below would not exist.
    ASSERT_FALSE(secondCheck.empty() || secondRandom.empty());
    // The words of a runner line are "#!", "check", the frame, "runner", the slot, the kind, then
    // the state at index 6 and x at index 7.
    std::vector<std::string> words = Words(secondCheck);
    // The blanks round the replaced word keep it from matching inside a longer number. The actors
    // case drops the blank after "actors" and adds a 9, so a count of 15 would become 915 while
    // the line still parses.
    struct Case
    {
        const char *pWhy;
        std::string from, to;
        const char *pMessage;
    } cases[] = {
        {"a position", secondCheck, Replace(secondCheck, " " + words[7] + " ", " 1 "), "runner 0 x: "},
        {"a movement state", secondCheck, Replace(secondCheck, " " + words[6] + " ", " Balance "), "runner 0 state: "},
        {"the actors", "#! check 61 actors ", "#! check 61 actors 9", "actors: "},
        {"the random generator", secondRandom, "#! check 61 random 0x00000000", "random generator: checksum"},
    };
    for (const Case &c : cases)
    {
        ASSERT_TRUE(TestFolder_Write(folder + "changed.rec", Replace(golden, c.from, c.to)));
        PlimRun run = RunPlim("--headless --no-pacing --input " + folder + "changed.rec");
        EXPECT_EQ(run.status, 3) << c.pWhy << ": " << run.output;
        EXPECT_NE(run.output.find("departs from " + folder + "changed.rec at frame 61 (its last check that agreed: frame 31)"),
                  std::string::npos)
            << c.pWhy << ": " << run.output;
        EXPECT_NE(run.output.find(c.pMessage), std::string::npos) << c.pWhy << ": " << run.output;
    }
}

// An unknown level or character parses without error and can be refused only against what the game
// knows, while the cut recording already fails as text. All three must end the same way, whether
// the file is to be played or raced as a ghost.
TEST(Recording, RecordingsTheGameCannotPlayStopBeforeTheFirstFrame)
{
    const std::string folder = TestFolder_Make();
    struct Case
    {
        const char *pWhy;
        std::string text;
        const char *pMessage;
    } cases[] = {
        {"an unknown level", Replace(s_recording, "0xcb0b0e67 CITY", "0xcb0b0e67 NOWHERE"),
         "races in the level 'NOWHERE', which this game does not know"},
        {"an unknown character", Replace(s_recording, "local RUNNER", "local NOBODY"),
         "races the character 'NOBODY', whom this game does not know"},
        {"a broken recording", s_recording.substr(0, s_recording.find("#! end")), "the recording is cut short"},
    };
    for (const Case &c : cases)
    {
        ASSERT_TRUE(TestFolder_Write(folder + "run.rec", c.text));
        for (const char *pOption : {"--input ", "--ghost "})
        {
            PlimRun run = RunPlim(std::string("--headless --no-pacing ") + pOption + folder + "run.rec --trace " + folder +
                                  "trace.txt");
            EXPECT_EQ(run.status, 2) << c.pWhy << ", " << pOption << ": " << run.output;
            EXPECT_NE(run.output.find(c.pMessage), std::string::npos) << c.pWhy << ": " << run.output;
            EXPECT_EQ(TestFolder_Read(folder + "trace.txt"), "") << c.pWhy << ": no frame was played";
            // The next pass writes to the same path, so a trace left by this one could be mistaken
            // for its own. Removing a file that does not exist is no error.
            std::filesystem::remove(folder + "trace.txt");
        }
    }
}

TEST(Recording, AnotherPakFileOfALevelIsNotedOnceBeforeTheRun)
{
    const std::string folder = TestFolder_Make();
    // Both races name the same level with different checksums, 0x00000000 and 0x00000001. The
    // second race may begin at frame 62 because the first was left there.
    const std::string twoRaces = Replace(Replace(s_recording, "0xcb0b0e67 CITY", "0x00000000 CITY"), "3 -\n#! end 65",
                                         "#! race 62 0x00000001 CITY\n3 -\n#! end 65");
    ASSERT_TRUE(TestFolder_Write(folder + "run.rec", twoRaces));
    PlimRun run = RunPlim("--headless --no-pacing --input " + folder + "run.rec");
    const std::string note = "was recorded with another pak file of the level CITY (checksum 0x00000000 there, 0x";
    const size_t at = run.output.find(note);
    ASSERT_NE(at, std::string::npos) << run.output;
    // The search starts behind the first note, so a second one for either race would be found.
    EXPECT_EQ(run.output.find("another pak file", at + note.size()), std::string::npos) << "once: " << run.output;
}

using RecordingInProcess = GameFixture;

// A program of its own (a benchmark) plays a recording through the launcher's operations, as
// often as it likes: every start of the game replays it exactly.
// Runs a command line inside this program as the launcher runs it; the frames it ran.
uint32_t RunInProcess(const std::string &folder, std::vector<std::string> args)
{
    args.insert(args.begin(), "plim");
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    Options options;
    uint32_t frames = 0;
    EXPECT_TRUE(Options_Parse((int)argv.size(), argv.data(), &options));
    EXPECT_TRUE(Options_Install(&options));
    App_InstallPresentHook();
    qnPlatform_SetBaseFolder((folder + "bin/").c_str());
    if (Game_Init(TestSupport_GetWindow(), 16, 640, 480))
    {
        EXPECT_TRUE(App_PrepareRun(&options));
        for (frames = 1; Game_Update(); ++frames)
            App_StartPendingRace();
    }
    App_RemovePresentHook();
    EXPECT_TRUE(Options_Uninstall());
    App_ReleaseGhost();
    Options_Free(&options);
    return frames;
}

TEST_F(RecordingInProcess, AGoldenRunPlaysBackInsideAProgramTimeAfterTime)
{
    for (int run = 0; run < 2; ++run)
    {
        EXPECT_EQ(RunInProcess(folder, {"--input", s_goldens + "vault.rec"}), 200u) << "run " << run << ": the recording's length";
        EXPECT_FALSE(Options_HasDeparted()) << "run " << run;
    }
}

// What the recorder writes, the reader takes: a recording stops at the bound the reader holds it
// to, whole and playable, and the run goes on (a three-hour race recorded with status 0 into a
// file that --input and --ghost refused as too large). The bound, a day of play, is set small.
TEST_F(RecordingInProcess, ARecordingEndsAtItsBoundAndPlaysBack)
{
    struct Bound
    {
        Bound() { Recording_SetMaxFrames(90); }
        ~Bound() { Recording_SetMaxFrames(0); }
    } bound;
    const std::string path = folder + "long.rec";
    ::testing::internal::CaptureStderr();
    const uint32_t frames = RunInProcess(folder, {"--race", "city", "--frames", "150", "--input", s_goldens + "kiosk.input",
                                                  "--record", path});
    const std::string message = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(frames, 150u) << "the run goes on unrecorded";
    EXPECT_NE(message.find("recording '" + path + "' ends at frame 90, as much as a recording holds"), std::string::npos)
        << message;
    const std::string recording = TestFolder_Read(path);
    EXPECT_EQ(Lines(recording).back(), "#! end 90");
    EXPECT_EQ(CheckFrames(recording), (std::vector<uint32_t>{31, 61})) << "the race began at frame 2";

    EXPECT_EQ(RunInProcess(folder, {"--input", path}), 90u) << "played back to its end";
    EXPECT_FALSE(Options_HasDeparted());

    // One frame more than the bound is refused by the reader.
    ASSERT_TRUE(TestFolder_Write(path, Replace(Replace(recording, "#! end 90", "#! end 91"), "\n#! end", "\n1 -\n#! end")));
    Options tooLong;
    char *argv[] = {(char *)"plim", (char *)"--input", (char *)path.c_str()};
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Options_Parse(3, argv, &tooLong));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("more frames than a recording holds (90)"), std::string::npos);
    Options_Free(&tooLong);
}

// A long recording (30,000 checks, over 4 MiB: the reader held a script whole and refused more,
// and took its checks one allocation at a time) is read from its file a block at a time.
TEST(Recording, ALongRecordingIsReadFromItsFile)
{
    const uint32_t numberOfChecks = 30000;
    std::string text = "#! plim recording 1\n#! version 0.1.0\n1 -\n#! race 1 0x00000000 CITY\n#! runner 1 0 local RUNNER\n";
    uint32_t frame = 1;
    for (uint32_t i = 0; i < numberOfChecks; ++i)
    {
        frame += 30;
        const std::string f = std::to_string(frame);
        text += "30 UP+BUTTON1\n#! check " + f + " runner 0 local Run -129360 9831 -434708 11767456 1 93 0 1 93 0\n#! check " +
                f + " actors 15 0xe734402a\n#! check " + f + " random 0x9cd4c2c2\n";
    }
    text += "#! end " + std::to_string(frame) + "\n";
    ASSERT_GT(text.size(), 4u << 20);
    const std::string path = TestFolder_Make() + "long.rec";
    ASSERT_TRUE(TestFolder_Write(path, text));

    Options options;
    char *argv[] = {(char *)"plim", (char *)"--input", (char *)path.c_str()};
    ASSERT_TRUE(Options_Parse(3, argv, &options));
    ASSERT_NE(options.pRecording, nullptr);
    EXPECT_EQ(options.pRecording->numberOfChecks, numberOfChecks);
    EXPECT_EQ(options.pRecording->pChecks[numberOfChecks - 1].frame, frame);
    EXPECT_EQ(options.maxFrames, frame) << "the run is the recorded one";
    Options_Free(&options);
}

// The original run gives the expected values: for each frame in which it had a local runner, the
// ghost's state, position and yaw must be the same words in the second trace.
TEST(Ghost, AGhostRunsTheRecordedRaceFrameForFrameBesideALiveRunner)
{
    const std::string folder = TestFolder_Make();
    const std::string golden = s_goldens + "vault.rec";
    PlimRun run = RunPlim("--headless --no-pacing --input " + golden + " --trace " + folder + "original.txt");
    ASSERT_EQ(run.status, 0) << run.output;

    // The live runner stands beside the ghost's start and pauses the race when the recorded run
    // paused it (frames 122 to 132), so the two runs stay frame for frame.
    ASSERT_TRUE(TestFolder_Write(folder + "live.txt", "121 -\n1 BUTTON7\n10 -\n1 BUTTON7\n67 LEFT\n"));
    // The live script is as long as the run: 121 + 1 + 10 + 1 + 67 = 200 frames. The live runner
    // starts at a place and heading of its own.
    run = RunPlim("--headless --no-pacing --frames 200 --race city --start 2,0.15,-4,180 --input " + folder +
                  "live.txt --ghost " + golden + " --trace " + folder + "with-ghost.txt --screenshot 60:" + folder +
                  "ghost.png");
    ASSERT_EQ(run.status, 0) << run.output;
    const std::vector<std::string> original = Lines(TestFolder_Read(folder + "original.txt"));
    const std::vector<std::string> withGhost = Lines(TestFolder_Read(folder + "with-ghost.txt"));
    // The loop below uses one index for both traces, so they must have the same length.
    ASSERT_EQ(original.size(), withGhost.size());
    uint32_t numberOfRaceFrames = 0;
    for (size_t i = 0; i < original.size(); ++i)
    {
        const std::vector<std::string> recorded = RunnerOfKind(original[i], "local");
        // Frames outside the race have no local runner and nothing to compare.
        if (recorded.empty())
            continue;
        ++numberOfRaceFrames;
        EXPECT_EQ(RunnerOfKind(withGhost[i], "ghost"), recorded) << "frame " << i + 1 << ": " << withGhost[i];
        EXPECT_NE(withGhost[i].find("runner 0 local "), std::string::npos) << "the live runner keeps slot 0";
        EXPECT_NE(withGhost[i].find("runner 1 ghost "), std::string::npos) << "the ghost takes the first free slot";
    }
    // Of the 200 frames only the first lies before the race. The count also keeps the loop from
    // passing without having compared anything.
    EXPECT_EQ(numberOfRaceFrames, 199u);
    // Matching words would be worthless if both runners did the same, so their last frames must
    // differ.
    EXPECT_NE(RunnerOfKind(withGhost.back(), "local"), RunnerOfKind(withGhost.back(), "ghost")) << "each runs its own way";
}

// With "GHOST_BESIDE", as shipped, a ghost that would start inside the live runner starts a step
// to its right, or where the right is blocked (the plaza's dock) to its left; as first designed it
// starts inside it. The ghost stands still, its recorded run holding no buttons.
TEST(Ghost, AGhostStartsBesideTheRunnerOnAFreeSide)
{
    const std::string folder = TestFolder_Make();
    const struct
    {
        const char *pStart;
        const char *pProgram;
        double x, z;           // where the ghost stands
    } cases[] = {
        {"-2,0.15,-4,180", PLIM_SHIPPED_BIN_DIR "/plim", -3, -4},  // facing -z: the right is -x
        {"2.5,0.15,10,0", PLIM_SHIPPED_BIN_DIR "/plim", 1.5, 10},  // facing +z with the dock at +x
        {"2.5,0.15,10,0", PLIM_BIN_DIR "/plim", 2.5, 10},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::string(c.pStart) + " with " + c.pProgram);
        const std::string recording = folder + "still.rec";
        PlimRun run = RunPlim("--headless --no-pacing --race city --start " + std::string(c.pStart) +
                              " --frames 5 --record " + recording);
        ASSERT_EQ(run.status, 0) << run.output;
        run = RunPlim("--headless --no-pacing --race city --start " + std::string(c.pStart) + " --frames 3 --ghost " +
                          recording + " --trace " + folder + "trace.txt",
                      c.pProgram);
        ASSERT_EQ(run.status, 0) << run.output;
        const std::vector<std::string> ghost = RunnerOfKind(Lines(TestFolder_Read(folder + "trace.txt")).back(), "ghost");
        ASSERT_EQ(ghost.size(), 5u);
        EXPECT_NEAR(std::stod(ghost[1]), c.x, 0.01);
        EXPECT_NEAR(std::stod(ghost[2]), 0.15, 0.01) << "on the ground";
        EXPECT_NEAR(std::stod(ghost[3]), c.z, 0.01);
    }
}

// A ghost takes the slot the keyboard's runner and the route runners leave free: with three route
// runners there is none, and the run is refused before it starts rather than raced without it.
TEST(Ghost, AGhostWithNoSlotFreeIsRefusedWithAMessage)
{
    const std::string folder = TestFolder_Make();
    const struct
    {
        int cpuRunners;
        int status;
        const char *pSaid;     // on standard error; for a run, the ghost's slot in the trace
    } cases[] = {
        {3, 2, "plim: --ghost: no slot of the race is free for the ghost: the keyboard's runner and 3 route runners "
               "(--cpu-runners or CPU_RUNNERS) fill all 4; race with 2 route runners or fewer"},
        {2, 0, "runner 3 ghost"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.cpuRunners) + " route runners");
        const PlimRun run = RunPlim("--headless --no-pacing --frames 3 --cpu-runners " + std::to_string(c.cpuRunners) +
                                    " --ghost " + s_goldens + "vault.rec --trace " + folder + "trace.txt");
        EXPECT_EQ(run.status, c.status) << run.output;
        const std::string said = c.status ? run.output : TestFolder_Read(folder + "trace.txt");
        EXPECT_NE(said.find(c.pSaid), std::string::npos) << said;
    }
}

// The view is the live runner's: a ghost that starts an edge jump, which raises the speed streaks
// for its own runner, leaves them as they were; the same start by the live runner shows them.
struct GhostStreaks : movement::MovementFixture
{
};

TEST_F(GhostStreaks, AGhostsEdgeJumpLeavesTheViewsSpeedStreaksAlone)
{
    using movement::F;
    Start();
    Frames(1);
    RaceManager_SetLevel(0);
    RaceManager_SetPlayer(0, 0, &g_localPlayerControllerClass, 0);
    // Both slots race the same character on the same level. They differ in the controller class
    // and in the ghost flag.
    RaceManager_SetPlayer(1, 0, &g_ghostPlayerControllerClass, PlayerFlag_Ghost);
    Game_SetState(GameState_Race);
    Frames(1);
    ASSERT_EQ(Game_GetState(), GameState_Race);
    // The first corner holds the larger coordinate on each axis: the box spans x -1 to 1, y 0 to
    // 0.5 and z 4 to 5.
    const qnBBox landing = {{F(1), F(0.5), F(5)}, {F(-1), 0, F(4)}};
    HotSpot *pLanding = HotSpotManager_CreateHotSpot(&landing, 0, "Landing", nullptr, nullptr);
    for (uint32_t slot : {1u, 0u})
    {
        Player *pRunner = RaceManager_GetPlayer(slot);
        ASSERT_NE(pRunner, nullptr);
        // The ghost's controller is read through the same type as the live one, so this cast
        // relies on both starting with the layout of LocalPlayerController.
        LocalPlayerController *pMachine = (LocalPlayerController *)pRunner->pController;
        // Reset on each pass, so the value read at the end comes from this runner's update alone.
        CameraManager_SetStreakIntensity(0);
        pMachine->pEdgeJumpHotSpot = pLanding;
        // Only requests the state; the update below enters it. The hot spot is set first, so that
        // it is there when the jump starts.
        LocalPlayerController_SetNextState(pMachine, PlayerState_EdgeJump);
        // Calls the controller directly instead of running a frame, so the other runner is not
        // updated and cannot change the streaks.
        pRunner->pControllerClass->pUpdate(pRunner, pMachine);
        // Without this the ghost's zero would prove nothing, since a jump that never began raises
        // no streaks either.
        ASSERT_EQ(pMachine->state, PlayerState_EdgeJump) << "slot " << slot;
        EXPECT_EQ(CameraManager_GetStreakIntensity(), slot == 1 ? 0 : F(0.25)) << "slot " << slot;
    }
}

} // namespace
