// The generator against the standard library's MT19937, which is the reference algorithm.
#include "qnengine/qnrandom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

namespace
{

TEST(RandomDeathTest, FirstValueOfAFreshProcessIsTheDefaultSeedsFirst)
{
    // A fresh process: the generator must never have been touched before the first Get.
    // The threadsafe style runs the statement in a newly started copy of the program.
    std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(qnRandom_Get() == (3499211612u >> 1) ? 0 : 1), ::testing::ExitedWithCode(0), "");
    GTEST_FLAG_SET(death_test_style, style);
}

TEST(Random, FollowsTheReferenceAfterSeeding)
{
    // Each seed runs past two regenerations of the 624 words.
    const uint32_t seeds[] = {0u, 1u, 5489u, 19650218u, 0xFFFFFFFFu};
    for (uint32_t seed : seeds)
    {
        qnRandom_Seed(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 1500; ++i)
            ASSERT_EQ(qnRandom_Get(), reference() >> 1) << "seed " << seed << ", value " << i;
    }
}

TEST(Random, TenThousandthValueForTheDefaultSeed)
{
    // The published check value of MT19937, independent of any library.
    qnRandom_Seed(5489u);
    uint32_t value = 0;
    for (int i = 0; i < 10000; ++i)
        value = qnRandom_Get();
    EXPECT_EQ(value, 4123659995u >> 1);
}

} // namespace
