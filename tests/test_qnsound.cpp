// Sound descriptions and qnsound: mistakes are reported at their place, the same description
// gives the same bytes, and what it writes the game reads.
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsoundmanager.h"
#include "tests/plimrun.h"
#include "tests/testfolder.h"
#include "tools/soundbuild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const std::string kSound = "[[sound]]\n"
                           "name = \"tick\"\n"
                           "length = 50\n"
                           "  [[sound.layer]]\n"
                           "  kind = \"tone\"\n"
                           "  freq = 440\n"
                           "  decay = 40\n";

// Changes the first match and leaves later ones alone. A pattern that is no longer in the text
// fails the test instead of quietly handing back an unchanged description. The check is an EXPECT
// because a function that returns a value cannot use ASSERT.
std::string Replace(std::string text, const std::string &from, const std::string &to)
{
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

std::string Messages(const std::string &text)
{
    std::vector<SoundDesc> sounds;
    DescDiag diag;
    SoundDesc_Read(text, "sounds.toml", &sounds, &diag);
    return DescDiag_Text(diag);
}
} // namespace

TEST(SoundDesc, MistakesAreReportedAtTheirPlace)
{
    const struct
    {
        const char *pWhy;
        std::string text;
        const char *pExpected;
    } cases[] = {
        {"TOML syntax", kSound + "  gain = \n", "sounds.toml:8:"},
        {"a misspelt key, at the key", Replace(kSound, "length", "lenght"), "sounds.toml:3:1: unknown key 'lenght' in a sound"},
        {"no name", Replace(kSound, "name = \"tick\"\n", ""), "sounds.toml:1:1: a sound needs 'name'"},
        {"a name that is no file name", Replace(kSound, "\"tick\"", "\"ti ck\""), "sounds.toml:2:8: 'name' \"ti ck\""},
        {"a kind there is not", Replace(kSound, "\"tone\"", "\"hum\""),
         "sounds.toml:5:10: 'kind' must be one of \"noise\", \"tone\", not \"hum\""},
        {"a pitch above what the rate holds", Replace(kSound, "freq = 440", "freq = [440, 12000]"),
         "sounds.toml:6:10: 'freq' must be from 20 to 11025"},
        {"a pitch that is neither a number nor a pair", Replace(kSound, "freq = 440", "freq = \"high\""),
         "sounds.toml:6:10: 'freq' must be a number or [start, end]"},
        {"a tone without a pitch", Replace(kSound, "  freq = 440\n", ""), "sounds.toml:4:3: a tone needs 'freq'"},
        {"a wave on noise", Replace(kSound, "\"tone\"", "\"noise\"\n  wave = \"sine\""),
         "sounds.toml:6:10: noise has no 'wave' (it belongs to a tone)"},
        {"a filter on a tone", Replace(kSound, "  decay", "  filter = \"lowpass\"\n  decay"),
         "sounds.toml:7:12: a tone has no 'filter' (it belongs to noise)"},
        {"a swell deeper than the level", Replace(kSound, "  decay", "  wobble = [2, 1.5]\n  decay"),
         "sounds.toml:7:12: 'wobble' must be [Hz above 0 to 50, depth from 0 to 1]"},
        {"a layer starting after the sound", Replace(kSound, "  decay", "  start = 60\n  decay"),
         "sounds.toml:7:11: 'start' must be within the sound's length"},
        {"too many variants", Replace(kSound, "length = 50", "length = 50\nvariants = 9"),
         "sounds.toml:4:12: 'variants' must be"},
        {"no layers", Replace(kSound, kSound.substr(kSound.find("  [[")), ""), "sounds.toml:1:1: a sound needs at least one"},
        {"two sounds of one name", kSound + Replace(kSound, "\"tick\"", "\"TICK\""),
         "sounds.toml:8:1: a second sound named \"TICK\""},
        {"nothing at all", "", "sounds.toml: no [[sound]] in the description"},
    };
    for (const auto &c : cases)
    {
        const std::string messages = Messages(c.text);
        // Looks for a fragment, so a case still passes when its mistake brings further messages
        // along.
        EXPECT_NE(messages.find(c.pExpected), std::string::npos) << c.pWhy << ":\n" << messages;
    }
    // Without this, a mistake in the base text itself could be what the cases above are finding.
    EXPECT_EQ(Messages(kSound), "") << "the unchanged description reads";
}

// The shipped set: written twice, the same bytes; the game's reader takes every file, and a
// loop's end meets its start.
TEST(Qnsound, TheShippedSetIsTheSameEveryTimeAndTheGameReadsIt)
{
    const std::string folder = TestFolder_Make();
    const std::string description = PLIM_SOURCE_DIR "/content/sounds/sounds.toml";
    const char *pTool = PLIM_BIN_DIR "/qnsound";
    for (const char *pOut : {"a", "b"})
    {
        // The folder name is joined without a separator, so it must already end in one. The tool
        // adds "sounds/" below the folder it is given, which is where the files are read back
        // from.
        const PlimRun run = RunProgram("", pTool, description + " --folder " + folder + pOut + " --quiet");
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "");
    }
    // The test reads the same description itself to learn which files to expect, how many variants
    // each has and which of them loop.
    std::vector<SoundDesc> sounds;
    DescDiag diag;
    ASSERT_TRUE(SoundDesc_Load(description.c_str(), &sounds, &diag)) << DescDiag_Text(diag);

    // The memory manager comes up first and goes down last; the shutdowns at the end run in the
    // reverse order.
    ASSERT_TRUE(qnMemoryManager_Init(8 << 20));
    ASSERT_TRUE(qnFileManager_Init());
    ASSERT_TRUE(qnSoundManager_Init());
    // Points the game's reader at the first fresh copy, so that what it loads below is what the
    // tool has just written and not the build's set.
    qnPlatform_SetBaseFolder((folder + "a/sounds/").c_str());
    qnFileManager_SetDataPath(nullptr);
    for (const SoundDesc &sound : sounds)
    {
        SCOPED_TRACE(sound.name);
        const std::string a = TestFolder_Read(folder + "a/sounds/" + sound.name + ".qnw");
        // Two empty strings would compare equal, so the comparisons that follow mean nothing
        // without this.
        EXPECT_FALSE(a.empty());
        EXPECT_EQ(TestFolder_Read(folder + "b/sounds/" + sound.name + ".qnw"), a);
        EXPECT_EQ(TestFolder_Read(PLIM_DATA_DIR "/sounds/" + sound.name + ".qnw"), a) << "as the build made it";
        const qnSound *pSound = qnSoundManager_LoadSound(sound.name.c_str());
        ASSERT_NE(pSound, nullptr);
        EXPECT_EQ(pSound->numberOfVariants, sound.variants);
        if (sound.bLoop)
        {
            const int16_t *pSamples = pSound->pSamples;
            // Takes the last and the first sample of the first variant. The subtraction is done in
            // int, so even 30000 and -30000 give 60000 without overflow.
            const int seam = std::abs(pSamples[pSound->numberOfSamples[0] - 1] - pSamples[0]);
            EXPECT_LT(seam, 2000) << "the loop's seam";
        }
    }
    qnSoundManager_Shutdown();
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
    // The base folder is a setting of the whole process; it is put back so that later tests do not
    // look in this test's folder.
    qnPlatform_SetBaseFolder(nullptr);
}

TEST(Qnsound, WritesNothingOnAnError)
{
    const std::string folder = TestFolder_Make();
    ASSERT_TRUE(TestFolder_Write(folder + "bad.toml", kSound + Replace(kSound, "\"tick\"", "\"tock\"") +
                                                          "[[sound]]\nname = \"x\"\nlength = 5\n"));
    const PlimRun run = RunProgram("", PLIM_BIN_DIR "/qnsound", folder + "bad.toml --folder " + folder + "out");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("bad.toml:17:10: 'length' must be a number from 10 to 20000"), std::string::npos) << run.output;
    // The mistake is in the last sound, so a tool that wrote each sound as it read it would
    // already have made the folder.
    EXPECT_FALSE(std::filesystem::exists(folder + "out")) << "not even the good sounds";
    const PlimRun help = RunProgram("", PLIM_BIN_DIR "/qnsound", "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.output.find("--wav FOLDER"), std::string::npos);
}
