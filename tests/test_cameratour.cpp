// The chase camera's tour (tests/cameratour.txt) played by the whole program, as shipped and as
// first designed: the shipped camera keeps the runner in view in all but 1% of the tour's frames.
// The figures of both are printed.
#include "tests/plimrun.h"
#include "tests/testfolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct Leg
{
    std::string name, start, script;
    int frames = 0;
};

std::vector<Leg> ReadTour(void)
{
    std::vector<Leg> legs;
    std::istringstream lines(TestFolder_Read(PLIM_SOURCE_DIR "/tests/cameratour.txt"));
    for (std::string line; std::getline(lines, line);)
    {
        if (line.rfind("# leg ", 0) == 0)
            legs.push_back({line.substr(6, line.find(':') - 6), "", "", 0});
        else if (line.rfind("# start ", 0) == 0 && !legs.empty())
            legs.back().start = line.substr(8);
        else if (!line.empty() && line[0] != '#' && !legs.empty())
        {
            legs.back().script += line + "\n";
            legs.back().frames += std::stoi(line);
        }
    }
    return legs;
}

struct Seen
{
    int hidden = 0, frames = 0;
};

// Every leg with the program, summed: the runner hidden in so many of so many frames.
Seen PlayTour(const std::vector<Leg> &legs, const std::string &program, const std::string &folder)
{
    Seen seen;
    for (const Leg &leg : legs)
    {
        const std::string script = folder + leg.name + ".txt";
        EXPECT_TRUE(TestFolder_Write(script, leg.script));
        // The debug menu's frame comes first, then the race; one more frame to see the last.
        const PlimRun run = RunPlim("--headless --no-pacing --race city --start " + leg.start + " --input " + script +
                                        " --frames " + std::to_string(leg.frames + 2) + " --stats",
                                    program);
        EXPECT_EQ(run.status, 0) << leg.name << ": " << run.output;
        int hidden = -1, frames = -1;
        const size_t at = run.output.find("runner hidden in ");
        EXPECT_NE(at, std::string::npos) << leg.name << ": --stats names the hidden frames\n" << run.output;
        if (at == std::string::npos ||
            std::sscanf(run.output.c_str() + at, "runner hidden in %d of %d frames", &hidden, &frames) != 2)
            continue;
        EXPECT_GE(frames, leg.frames) << leg.name;
        std::printf("  %-6s %4d of %4d frames hidden\n", leg.name.c_str(), hidden, frames);
        seen.hidden += hidden;
        seen.frames += frames;
    }
    return seen;
}

TEST(CameraTour, TheShippedCameraKeepsTheRunnerInViewThroughTheTour)
{
    const std::vector<Leg> legs = ReadTour();
    ASSERT_EQ(legs.size(), 5u);
    const std::string folder = TestFolder_Make();
    std::printf("As shipped:\n");
    const Seen shipped = PlayTour(legs, PLIM_SHIPPED_BIN_DIR "/plim", folder);
    std::printf("As first designed (the camera's departures missing):\n");
    const Seen first = PlayTour(legs, PLIM_BIN_DIR "/plim", folder);
    std::printf("The tour: the runner hidden in %d of %d frames as shipped, %d of %d as first designed\n",
                shipped.hidden, shipped.frames, first.hidden, first.frames);
    ASSERT_GT(shipped.frames, 700);
    EXPECT_LE(shipped.hidden * 100, shipped.frames) << "at most 1% of the frames";
    EXPECT_GT(first.hidden * 10, first.frames) << "the camera that only follows loses the runner on the way";
}

} // namespace
