// The game's sounds in scripted runs of the shipped game: the sounds started (--sound-log) against
// what the runners did (the trace), frame by frame.
#include "tests/plimrun.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Sound
{
    uint32_t frame;
    std::string name;
    int slot;
    std::string volume;
};

struct SoundRun
{
    PlimRun run;
    std::vector<Sound> sounds;
    std::map<uint32_t, std::string> trace;   // each frame's line
    std::string wav;
};

// Plays the script from the start in the city with the program given, logging the sounds and
// tracing the frames.
SoundRun Play(const std::string &name, const std::string &script, const std::string &start, uint32_t frames,
              const std::string &program = PLIM_SHIPPED_BIN_DIR "/plim", const std::string &more = "")
{
    const std::string folder = TestFolder_Make() + name + "-";
    EXPECT_TRUE(TestFolder_Write(folder + "script.txt", script));
    SoundRun result;
    result.run = RunPlim("--headless --no-pacing --race city --start " + start + " --frames " + std::to_string(frames) +
                             " --input " + folder + "script.txt --trace " + folder + "trace.txt --sound-log " + folder +
                             "sounds.txt --sound-wav " + folder + "sound.wav " + more,
                         program);
    EXPECT_EQ(result.run.status, 0) << result.run.output;
    std::istringstream log(TestFolder_Read(folder + "sounds.txt"));
    std::string line;
    while (std::getline(log, line))
    {
        Sound sound = {};
        char soundName[64], volume[32];
        unsigned variant;
        EXPECT_EQ(std::sscanf(line.c_str(), "frame %u sound %63s slot %d variant %u volume %31s", &sound.frame,
                              soundName, &sound.slot, &variant, volume),
                  5)
            << line;
        sound.name = soundName;
        sound.volume = volume;
        result.sounds.push_back(sound);
    }
    std::istringstream trace(TestFolder_Read(folder + "trace.txt"));
    while (std::getline(trace, line))
    {
        uint32_t frame = 0;
        if (std::sscanf(line.c_str(), "frame %u", &frame) == 1)
            result.trace[frame] = line;
    }
    result.wav = TestFolder_Read(folder + "sound.wav");
    return result;
}

bool IsStep(const Sound &sound)
{
    return sound.name.rfind("step_", 0) == 0;
}

// Frames at which the sounds of that kind started.
std::vector<uint32_t> FramesOf(const SoundRun &run, bool (*pWhich)(const Sound &))
{
    std::vector<uint32_t> frames;
    for (const Sound &sound : run.sounds)
    {
        if (pWhich(sound))
            frames.push_back(sound.frame);
    }
    return frames;
}

uint32_t Count(const std::string &text, const std::string &what)
{
    uint32_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

} // namespace

// Run, sprint, run again: a footstep for every foot contact the runner's animation told, on the
// frame it told it, quicker while sprinting and sprint steps then; and the run is mixed.
TEST(GameSounds, AFootstepAtEveryFootContactQuickerWhenSprinting)
{
    const SoundRun run = Play("run", "1 -\n40 UP\n60 UP+BUTTON2\n1 -\n", "0,0.15,0,0", 102);
    std::vector<uint32_t> contacts;
    for (const auto &[frame, line] : run.trace)
    {
        for (uint32_t i = 0; i < Count(line, "event 0 FootContact"); ++i)
            contacts.push_back(frame);
    }
    ASSERT_GE(contacts.size(), 10u);
    EXPECT_EQ(FramesOf(run, IsStep), contacts);

    std::vector<uint32_t> runGaps, sprintGaps;
    const Sound *pLast = nullptr;
    for (const Sound &sound : run.sounds)
    {
        if (!IsStep(sound))
            continue;
        EXPECT_EQ(sound.slot, 0);
        if (pLast && pLast->name == sound.name)
            (sound.name == "step_sprint" ? sprintGaps : runGaps).push_back(sound.frame - pLast->frame);
        pLast = &sound;
    }
    ASSERT_FALSE(runGaps.empty());
    ASSERT_FALSE(sprintGaps.empty()) << "sprint steps once the runner sprints";
    for (uint32_t gap : runGaps)
        EXPECT_EQ(gap, 10u) << "a stride of 667 ms, two steps";
    // A stride of 600 ms: 9.1 frames a step.
    uint32_t sprintFrames = 0;
    for (uint32_t gap : sprintGaps)
    {
        EXPECT_GE(gap, 9u);
        EXPECT_LE(gap, 10u);
        sprintFrames += gap;
    }
    EXPECT_LT(sprintFrames, 10u * (uint32_t)sprintGaps.size()) << "quicker than running";

    // The city's hum and the wind start with the race; the mix is one game frame of sound a frame.
    EXPECT_EQ(run.sounds.front().name, "ambience");
    EXPECT_EQ(run.wav.size(), 44u + 102u * 1470u * 4u);
    bool bSound = false;
    for (size_t i = 44; i < run.wav.size() && !bSound; ++i)
        bSound = run.wav[i] != 0;
    EXPECT_TRUE(bSound);
}

TEST(GameSounds, NothingIsHeardWhilePausedAndALandingFollowsAJump)
{
    // Run, pause (F1) for 30 frames, run on, jump, land.
    const SoundRun run = Play("pause", "1 -\n20 UP\n1 UP+BUTTON7\n30 UP\n1 UP+BUTTON7\n20 UP\n1 UP+BUTTON1\n40 UP\n",
                              "0,0.15,0,0", 114);
    uint32_t before = 0, during = 0, after = 0;
    for (const Sound &sound : run.sounds)
    {
        if (sound.name == "ambience" || sound.name == "wind")
            continue;
        (sound.frame <= 22 ? before : sound.frame <= 53 ? during : after) += 1;
    }
    EXPECT_GT(before, 0u);
    EXPECT_EQ(during, 0u) << "the paused race is still";
    EXPECT_GT(after, 0u);

    uint32_t jump = 0, landing = 0;
    for (const Sound &sound : run.sounds)
    {
        if (sound.name == "jump" && !jump)
            jump = sound.frame;
        if ((sound.name == "land_soft" || sound.name == "land_hard") && jump && !landing)
            landing = sound.frame;
    }
    ASSERT_GT(jump, 53u);
    ASSERT_GT(landing, jump) << "the landing is heard after the jump";
    EXPECT_NE(run.trace.at(landing).find("event 0 Landed"), std::string::npos) << "on the frame the runner landed";
}

TEST(GameSounds, AGhostIsHeardFainterAndTheFirstDesignIsSilent)
{
    // The live runner stands still while the ghost of the kiosk run moves off.
    const SoundRun ghost = Play("ghost", "200 -\n", "-10,0.15,-9,0", 200, PLIM_SHIPPED_BIN_DIR "/plim",
                                "--ghost " PLIM_SOURCE_DIR "/tests/goldens/kiosk.rec");
    uint32_t ghostSteps = 0;
    for (const Sound &sound : ghost.sounds)
    {
        if (!IsStep(sound))
            continue;
        EXPECT_NE(sound.slot, 0) << "the live runner stands still";
        EXPECT_EQ(sound.volume, "0.3400") << "a ghost's steps at 0.4 of a runner's";
        ++ghostSteps;
    }
    EXPECT_GT(ghostSteps, 5u);

    const SoundRun silent = Play("silent", "1 -\n40 UP\n", "0,0.15,0,0", 42, PLIM_BIN_DIR "/plim");
    EXPECT_TRUE(silent.sounds.empty()) << "no SOUND_VOLUME, no sound";
    EXPECT_EQ(silent.run.output.find("No sound"), std::string::npos) << "and nothing to say about it";
}

// A trial sounds its count (a tone as each of 3, 2 and 1 shows), its go and every gate slot 0
// passes with the checkpoint's tone, and its finish with a tone of its own.
TEST(GameSounds, ATrialCountsInPassesItsGatesAndFinishesAloud)
{
    // A finished trial keeps its record among the player's files: a data folder of its own.
    const std::string folder = TestFolder_Make();
    const PlimRun run = RunPlim("--headless --no-pacing --trial city:Rooftops --frames 1430 --input " PLIM_SOURCE_DIR
                                "/tests/goldens/rooftops.input --sound-log " + folder + "sounds.txt",
                                PrivateInstall(folder, true));
    ASSERT_EQ(run.status, 0) << run.output;
    std::istringstream log(TestFolder_Read(folder + "sounds.txt"));
    std::vector<std::pair<uint32_t, std::string>> tones;
    for (std::string line; std::getline(log, line);)
    {
        unsigned frame = 0;
        char name[64];
        if (std::sscanf(line.c_str(), "frame %u sound %63s", &frame, name) == 2 && std::string(name).rfind("trial_", 0) == 0)
            tones.push_back({frame, name});
    }
    ASSERT_GE(tones.size(), 6u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(tones[i].second, "trial_count") << i;
    EXPECT_EQ(tones[1].first - tones[0].first, 29u) << "3 shows a frame short of a second: the first frame is the race's";
    EXPECT_EQ(tones[2].first - tones[1].first, 30u) << "a second a number";
    EXPECT_EQ(tones[3], std::make_pair(tones[2].first + 30, std::string("trial_checkpoint"))) << "the go";
    for (size_t i = 4; i + 1 < tones.size(); ++i)
        EXPECT_EQ(tones[i].second, "trial_checkpoint") << "a gate passed, at frame " << tones[i].first;
    EXPECT_EQ(tones.back().second, "trial_finish");
}
