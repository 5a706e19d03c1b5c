// The sound manager: its reader's checks, and the mixer on rendered buffers, exact where the
// fixed-point rules make the samples exact.
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsoundformat.h"
#include "qnengine/qnsoundmanager.h"
#include "tests/testfolder.h"
#include "tools/soundbuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace
{

using Samples = std::vector<int16_t>;

// Builds the bytes of a sound file in memory, one entry of variants for each take of the sound.
// What the description is not given keeps its default, so the tests set just the rate and the loop
// flag.
std::vector<uint8_t> SoundFile(const std::vector<Samples> &variants, uint32_t rate = qnSOUND_MIX_RATE,
                               bool bLoop = false)
{
    SoundDesc desc;
    desc.rate = rate;
    desc.bLoop = bLoop;
    return SoundBuild_File(desc, variants);
}

struct SoundManagerTest : ::testing::Test
{
    // File names are joined to this with nothing between, in LoadBytes.
    std::string folder;
    // Numbers the files Load writes. Names must differ, because the manager hands back the sound
    // it already has when a name is loaded again.
    uint32_t numberOfFiles = 0;

    // The memory manager comes up first and goes down last, so that its block count can still be
    // read once the other managers have let go of theirs.
    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(4 << 20));
        ASSERT_TRUE(qnFileManager_Init());
        ASSERT_TRUE(qnSoundManager_Init());
        folder = TestFolder_Make();
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath(nullptr);
    }

    void TearDown() override
    {
        qnSoundManager_Shutdown();
        qnFileManager_Shutdown();
        // Counted after both managers are down and before the memory manager goes: earlier, blocks
        // still in use would be counted, and later there would be nothing to ask.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "every sound's samples are freed";
        qnMemoryManager_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // Writes the bytes under the name with .qnw added, then loads by the bare name. Only the
    // writing is checked here, since the tests of damaged files and of the full pool expect a null
    // sound back.
    qnSound *LoadBytes(const std::string &name, const std::vector<uint8_t> &bytes)
    {
        EXPECT_TRUE(TestFolder_Write(folder + name + ".qnw", std::string(bytes.begin(), bytes.end())));
        return qnSoundManager_LoadSound(name.c_str());
    }

    // Loads a sound that must be good, under a fresh name. The check is an EXPECT because an
    // ASSERT cannot stand in a function that returns a value, so a failed load still reaches the
    // caller as null.
    qnSound *Load(const std::vector<Samples> &variants, uint32_t rate = qnSOUND_MIX_RATE, bool bLoop = false)
    {
        qnSound *pSound = LoadBytes("sound" + std::to_string(numberOfFiles++), SoundFile(variants, rate, bLoop));
        EXPECT_NE(pSound, nullptr);
        return pSound;
    }

    // Hands the voices over, as a frame ends, and mixes that many stereo frames.
    static Samples Mix(uint32_t frames)
    {
        // Without this hand-over the mixer would not yet know of voices started or stopped since
        // the last mix.
        qnSoundManager_Update();
        // Two samples a frame, left then right. The filler is not zero, so silence passes only if
        // the mixer really writes it.
        Samples out(frames * 2, 0x5555);
        qnSoundManager_Mix(out.data(), frames);
        return out;
    }

    // Plays variant 0 flat: the false says the voice has no place in the world, so the position
    // after it is not used and both channels get the same gain.
    static qnVoice Play(qnSound *pSound, qnFixed volume = qnFIXED_ONE, qnFixed pitch = qnFIXED_ONE)
    {
        qnSoundPlay play = {volume, pitch, 0, false, {}};
        return qnSoundManager_Play(pSound, &play);
    }

    // Takes the even samples, which are the left channel of the interleaved pairs.
    static Samples Left(const Samples &stereo)
    {
        Samples left;
        for (size_t i = 0; i < stereo.size(); i += 2)
            left.push_back(stereo[i]);
        return left;
    }
};

} // namespace

TEST_F(SoundManagerTest, TheMixerPlaysVoicesAsTheRulesSay)
{
    struct Case
    {
        const char *pWhy;
        std::function<void(SoundManagerTest &)> start;
        // May run past the sound's end, to show what follows it: the first case mixes 8 frames of
        // a 6-sample sound and expects two zeros.
        uint32_t frames;
        Samples left;             // the left channel; the right is the same
    };
    // Even steps of 1000 make the in-between values exact: a voice moving half a sample a frame
    // reads 0, then 500 halfway to 1000, then 1000. Pitch 0.5 and a file of half the mix rate both
    // give that step, hence the same expected samples.
    const Samples ramp = {0, 1000, 2000, 3000, 4000, 5000};
    const std::vector<Case> cases = {
        {"one voice plays its samples as they are, then silence", [&](SoundManagerTest &t) { Play(t.Load({ramp})); },
         8, {0, 1000, 2000, 3000, 4000, 5000, 0, 0}},
        {"half the volume halves every sample", [&](SoundManagerTest &t) { Play(t.Load({ramp}), qnFIXED_ONE / 2); },
         6, {0, 500, 1000, 1500, 2000, 2500}},
        {"volume 0 is silent", [&](SoundManagerTest &t) { Play(t.Load({ramp}), 0); }, 6, {0, 0, 0, 0, 0, 0}},
        {"a loop starts again at its end", [&](SoundManagerTest &t) { Play(t.Load({{100, 200, 300}}, qnSOUND_MIX_RATE, true)); },
         7, {100, 200, 300, 100, 200, 300, 100}},
        {"pitch 2.0 plays every other sample, and ends in half the time",
         [&](SoundManagerTest &t) { Play(t.Load({ramp}), qnFIXED_ONE, 2 * qnFIXED_ONE); }, 4, {0, 2000, 4000, 0}},
        {"pitch 0.5 plays between the samples", [&](SoundManagerTest &t) { Play(t.Load({ramp}), qnFIXED_ONE, qnFIXED_ONE / 2); },
         5, {0, 500, 1000, 1500, 2000}},
        {"a sound made at half the rate plays at its own speed",
         [&](SoundManagerTest &t) { Play(t.Load({ramp}, qnSOUND_MIX_RATE / 2)); }, 5, {0, 500, 1000, 1500, 2000}},
        {"voices add", [&](SoundManagerTest &t) {
             // The second voice is one sample shorter than the four frames mixed, so the last
             // frame is the ramp's 3000 alone, without the 7.
             Play(t.Load({ramp}));
             Play(t.Load({{7, 7, 7}}));
         }, 4, {7, 1007, 2007, 3000}},
        {"clipping holds at the top instead of wrapping", [&](SoundManagerTest &t) {
             // The sum must be held wider than 16 bits: 30000 + 30000 is 60000 and is cut to
             // 32767, while 30000 - 30000 comes out as exactly 0.
             Play(t.Load({{30000, 30000}}));
             Play(t.Load({{30000, -30000}}));
         }, 2, {32767, 0}},
        {"and at the bottom", [&](SoundManagerTest &t) {
             // The sum of -60000 is held at -32768, one further from zero than the top limit.
             Play(t.Load({{-30000}}));
             Play(t.Load({{-30000}}));
         }, 1, {-32768}},
        {"the master volume scales every voice", [&](SoundManagerTest &t) {
             qnSoundManager_SetMasterVolume(qnFIXED_ONE / 4);
             Play(t.Load({ramp}));
         }, 3, {0, 250, 500}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Starts each case with no voices. The looping case never ends by itself and would
        // otherwise be added into those after it.
        qnSoundManager_Shutdown();
        ASSERT_TRUE(qnSoundManager_Init());
        c.start(*this);
        const Samples stereo = Mix(c.frames);
        EXPECT_EQ(Left(stereo), c.left);
        for (size_t i = 0; i < stereo.size(); i += 2)
            EXPECT_EQ(stereo[i + 1], stereo[i]) << "a flat voice is centred, frame " << i / 2;
    }
}

TEST_F(SoundManagerTest, AVoiceEndsOnceMixedPastItsEndAndALoopPlaysOn)
{
    const qnVoice shot = Play(Load({{1, 2, 3}}));
    const qnVoice loop = Play(Load({{1, 2, 3}}, qnSOUND_MIX_RATE, true));
    EXPECT_TRUE(qnSoundManager_IsPlaying(shot));
    // One frame more than the shot's three samples, so the mixer runs off its end while the loop
    // wraps round.
    Mix(4);
    Mix(1);  // the end is told at the next hand-over, and taken at the one after
    qnSoundManager_Update();
    EXPECT_FALSE(qnSoundManager_IsPlaying(shot));
    EXPECT_TRUE(qnSoundManager_IsPlaying(loop));
    EXPECT_EQ(qnSoundManager_GetNumberOfVoices(), 1u);
    qnSoundManager_Stop(loop);
    // The handle is dead as soon as the voice is stopped, before any hand-over to the mixer.
    EXPECT_FALSE(qnSoundManager_IsPlaying(loop));
    // Four zeros are two stereo frames.
    EXPECT_EQ(Mix(2), Samples(4, 0)) << "a stopped voice is silent from the next mix";
    qnSoundManager_Stop(shot);  // a stale handle does nothing
}

TEST_F(SoundManagerTest, PastTheFullPoolTheOldestOneShotMakesWayAndLoopsAreKept)
{
    // Long enough that no voice ends by itself here: just two frames are mixed.
    qnSound *pLong = Load({Samples(1000, 100)});
    std::vector<qnVoice> voices;
    for (int i = 0; i < qnSOUND_MAX_VOICES + 1; ++i)
        voices.push_back(Play(pLong));
    // Checked before any mix, so room is made inside the call that starts the last voice.
    EXPECT_FALSE(qnSoundManager_IsPlaying(voices[0])) << "the first started made way for the last";
    EXPECT_TRUE(qnSoundManager_IsPlaying(voices.back()));
    // Each voice adds 100, so the sum counts the voices: sixteen give 1600, and one too many would
    // show as 1700.
    EXPECT_EQ(Left(Mix(2)), Samples(2, 100 * qnSOUND_MAX_VOICES)) << "sixteen voices, no more";

    // Clears the one-shots, so that the loops below fill the pool without pushing anything out.
    qnSoundManager_StopAll();
    qnSound *pLoop = Load({Samples(10, 1)}, qnSOUND_MIX_RATE, true);
    for (int i = 0; i < qnSOUND_MAX_VOICES; ++i)
        ASSERT_NE(Play(pLoop), 0u);
    // A handle of 0 means that no voice was started.
    EXPECT_EQ(Play(pLong), 0u) << "no loop is cut short for a one-shot";
}

TEST_F(SoundManagerTest, AVoiceInTheWorldIsPannedAndFadesWithDistance)
{
    // A constant sample makes every mixed frame show the gain directly, and the loop keeps the
    // voice from ending.
    qnSound *pSound = Load({Samples(8, 1000)}, qnSOUND_MIX_RATE, true);
    qnMatrix ears = {};
    ears.right = {qnFIXED_ONE, 0, 0};
    ears.up = {0, qnFIXED_ONE, 0};
    ears.at = {0, 0, qnFIXED_ONE};
    // The ears stand 10 units along x, so a position taken as relative to the origin instead of
    // the listener would fail the cases below.
    ears.pos = {10 * qnFIXED_ONE, 0, 0};
    qnSoundManager_SetListener(&ears);
    // The gain of the ear turned away from a sound fully to one side, worked out in fixed point as
    // 1 - 1 x (1 - far share).
    const qnFixed farEar = qnFIXED_ONE - qnFixed_Mul(qnFIXED_ONE, qnFIXED_ONE - qnSOUND_FAR_EAR);
    struct Case
    {
        const char *pWhy;
        qnVector pos;
        qnFixed left, right;
    };
    // A sound one unit right and one ahead has a sideways share of 1 / 1.414 = 0.707, so the left
    // gain is 1 - 0.7 x 0.707 = 0.505, or 33097 of 65536. In the last case the distance is about
    // 30010 units; a square of it that wrapped could make the voice sound near.
    const Case cases[] = {
        {"ahead, near: full in both ears", {10 * qnFIXED_ONE, 0, 2 * qnFIXED_ONE}, qnFIXED_ONE, qnFIXED_ONE},
        {"to the right: the left ear hears the far share", {12 * qnFIXED_ONE, 0, 0}, farEar, qnFIXED_ONE},
        {"to the left: the right ear does", {8 * qnFIXED_ONE, 0, 0}, qnFIXED_ONE, farEar},
        {"half right, half ahead: the left ear 1 - 0.7 x 0.707", {11 * qnFIXED_ONE, 0, qnFIXED_ONE}, 33097, qnFIXED_ONE},
        {"at the far distance: silent", {10 * qnFIXED_ONE, 0, qnSOUND_FAR_DISTANCE}, 0, 0},
        {"beyond any level: silent", {-30000 * qnFIXED_ONE, 0, 0}, 0, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        qnSoundManager_StopAll();
        qnSoundPlay play = {qnFIXED_ONE, qnFIXED_ONE, 0, true, c.pos};
        const qnVoice voice = qnSoundManager_Play(pSound, &play);
        qnFixed left, right;
        // The gains can be read straight after the start, before the mixer has seen the voice.
        qnSoundManager_GetVoiceGains(voice, &left, &right);
        EXPECT_NEAR(left, c.left, 2);
        EXPECT_NEAR(right, c.right, 2);
        const Samples stereo = Mix(1);
        // Uses the gain read back, not the table's, which is matched only to within 2. A gain of
        // 33097 gives 1000 x 33097 / 65536, rounded down to 505.
        EXPECT_EQ(stereo[0], (int16_t)((1000 * (int64_t)left) >> 16));
        EXPECT_EQ(stereo[1], (int16_t)((1000 * (int64_t)right) >> 16));
    }
    // Further away is quieter, all the way out.
    qnFixed last = qnFIXED_ONE + 1;
    // Distances 4, 9, 14 and so on to 44. Each must be strictly quieter than the one before, so
    // the fade has to begin before 9 units and may not reach silence by 39.
    for (int z = 4; z < 45; z += 5)
    {
        qnSoundManager_StopAll();
        qnSoundPlay play = {qnFIXED_ONE, qnFIXED_ONE, 0, true, {10 * qnFIXED_ONE, 0, z * qnFIXED_ONE}};
        qnFixed left, right;
        qnSoundManager_GetVoiceGains(qnSoundManager_Play(pSound, &play), &left, &right);
        EXPECT_LT(left, last) << z << " units away";
        last = left;
    }
}

TEST_F(SoundManagerTest, TheSameCallsMixTheSameSamples)
{
    // Renders from a restarted manager. The variants are picked at random, so two renders agree
    // only if the picks start over as well.
    auto render = [this]() {
        qnSoundManager_Shutdown();
        EXPECT_TRUE(qnSoundManager_Init());
        // Gives the sound the same file name in both renders.
        numberOfFiles = 0;
        qnSound *pSound = Load({{3000, -2000, 1000, 500}, {-100, 200, 300}, {900, 900}}, 22050, true);
        Samples out;
        for (int frame = 0; frame < 5; ++frame)
        {
            // Volume is 0.75, and pitch falls by a sixteenth a frame from 1.25 to 1.0 while the
            // sound moves to the right, so the resampling, the gains and the panning all take
            // part.
            qnSoundPlay play = {0xC000, 0x14000 - frame * 0x1000, qnSOUND_ANY_VARIANT, true,
                                {frame * qnFIXED_ONE, 0, 4 * qnFIXED_ONE}};
            // The sound loops, so earlier voices play on and the last part mixes five together.
            // Each must carry its place from one part to the next.
            qnSoundManager_Play(pSound, &play);
            const Samples part = Mix(333);
            out.insert(out.end(), part.begin(), part.end());
        }
        return out;
    };
    const Samples first = render();
    EXPECT_EQ(render(), first);
}

TEST_F(SoundManagerTest, VariantsArePickedAtRandomButNeverTwiceRunning)
{
    qnSound *pSound = Load({{1}, {2}, {3}, {4}});
    // No variant has this number, so the first pick has nothing to differ from.
    uint32_t last = qnSOUND_ANY_VARIANT;
    bool bSeen[4] = {};
    for (int i = 0; i < 200; ++i)
    {
        const uint32_t variant = qnSound_PickVariant(pSound);
        // An ASSERT, because the number indexes bSeen just below.
        ASSERT_LT(variant, 4u);
        EXPECT_NE(variant, last);
        bSeen[variant] = true;
        last = variant;
    }
    // With a choice of three at each pick, 200 even picks practically cannot miss one of the four.
    EXPECT_TRUE(bSeen[0] && bSeen[1] && bSeen[2] && bSeen[3]);
    // The rule against repeats would leave a single variant nothing to pick, so it does not hold
    // there.
    qnSound *pOne = Load({{1}});
    EXPECT_EQ(qnSound_PickVariant(pOne), 0u);
    EXPECT_EQ(qnSound_PickVariant(pOne), 0u) << "one variant is played every time";
}

TEST_F(SoundManagerTest, DamagedFilesAreRefusedSayingWhatIsWrong)
{
    // Two variants over five samples: the first starts at sample 0 and has 3, the second starts at
    // 3 and has 2. The offsets patched below depend on this shape.
    const std::vector<uint8_t> good = SoundFile({{1, 2, 3}, {4, 5}});
    // Overwrites one 32-bit field in a copy, so good stays whole for the next case. The offset is
    // not checked and must leave four bytes before the end.
    auto put = [](std::vector<uint8_t> bytes, size_t offset, uint32_t value) {
        std::memcpy(bytes.data() + offset, &value, 4);
        return bytes;
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    struct Case
    {
        const char *pWhy;
        std::vector<uint8_t> bytes;
        const char *pSaid;
    };
    // Each case breaks one thing, so the fault names that check. Offsets 40 and 44 hold the second
    // variant's first sample and its length: a start of 4 ends at 6, past the five samples, and a
    // start of 0xFFFFFFFF plus 2 wraps to 1, which would pass if only the 32-bit sum were
    // compared.
    const Case cases[] = {
        {"empty", {}, "shorter than a sound file's header"},
        {"another magic", put(good, 0, 0x12345678), "not a sound file"},
        {"another version", put(good, 4, 2), "another version"},
        {"a rate too low", put(good, 8, 7999), "a sample rate outside"},
        {"a rate too high", put(good, 8, 48001), "a sample rate outside"},
        {"an unknown flag", put(good, 12, 2), "unknown flags"},
        {"a reserved field set", put(good, 24, 1), "reserved fields"},
        {"no variants", put(good, 16, 0), "variants outside 1 to 8"},
        {"nine variants", put(good, 16, 9), "variants outside 1 to 8"},
        {"no samples", put(good, 20, 0), "samples outside"},
        {"more samples than any sound may have", put(good, 20, qnSOUNDFILE_MAX_SAMPLES + 1), "samples outside"},
        {"a variant past the samples", put(good, 40, 4), "a variant lies outside"},
        {"a variant of no samples", put(good, 44, 0), "a variant lies outside"},
        {"a variant so far out its end wraps", put(good, 40, 0xFFFFFFFF), "a variant lies outside"},
        {"the variants cut off", std::vector<uint8_t>(good.begin(), good.begin() + 36), "the variants are cut short"},
        {"the samples cut off", std::vector<uint8_t>(good.begin(), good.end() - 1), "the samples are cut short"},
        {"more after the samples", longer, "more follows the samples"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Otherwise the message left by the case before could satisfy the checks below.
        qnFileManager_ClearFaults();
        EXPECT_EQ(LoadBytes("bad", c.bytes), nullptr);
        EXPECT_NE(std::string(qnFileManager_GetFault()).find(c.pSaid), std::string::npos) << qnFileManager_GetFault();
        EXPECT_NE(std::string(qnFileManager_GetFaultFile()).find("bad.qnw"), std::string::npos);
    }
    // A refused file must not keep a place in the pool.
    EXPECT_EQ(qnSoundManager_GetNumberOfSounds(), 0u);
    qnSound *pGood = LoadBytes("good", good);
    ASSERT_NE(pGood, nullptr);
    // The same sound comes back for a name in capitals, so names are matched without regard to
    // case.
    EXPECT_EQ(qnSoundManager_LoadSound("GOOD"), pGood) << "a name loaded before is shared";
    // Three samples last less than one unit of duration, which rounds down to 0.
    EXPECT_EQ(qnSound_GetDuration(pGood, 0), 0u);
    EXPECT_EQ(qnSoundManager_LoadSound("missing"), nullptr);
}

TEST_F(SoundManagerTest, AFullPoolOfSoundsRefusesTheNext)
{
    const std::vector<uint8_t> bytes = SoundFile({{1}});
    // Every name is new, because a repeated one would be shared and take no further place.
    for (int i = 0; i < qnSOUND_MAX_SOUNDS; ++i)
        ASSERT_NE(LoadBytes("s" + std::to_string(i), bytes), nullptr);
    qnFileManager_ClearFaults();
    // The bytes are the same as those just accepted, so only the full pool can be the reason for
    // the refusal.
    EXPECT_EQ(LoadBytes("one_too_many", bytes), nullptr);
    EXPECT_NE(std::string(qnFileManager_GetFault()).find("no room for another sound"), std::string::npos);
}
