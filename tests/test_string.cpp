// Name comparison ignoring the case of a-z only, and upper-casing in place.
#include "qnengine/qnstring.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(String, CompareNoCase)
{
    // The result says only equal (0) or different (1) and gives no order, unlike strcmp: "wall"
    // and "wallrun" give 1 whichever comes first. The pairs of non-letters differ by 32, just as
    // 'A' and 'a' do, so folding by that bit without a range check would wrongly match them.
    struct Case
    {
        const char *pA;
        const char *pB;
        int expected;
        const char *pWhy;
    } cases[] = {
        {"wall_01", "WALL_01", 0, "same name in capitals"},
        {"HoTsPoT", "hOtSpOt", 0, "mixed case on both sides"},
        {"wall", "wallrun", 1, "a prefix is not the longer name"},
        {"wallrun", "wall", 1, "nor the other way round"},
        {"", "", 0, "two empty names"},
        {"", "a", 1, "empty against a letter"},
        {"[", "{", 1, "brackets differ by 32 but are not letters"},
        {"@", "`", 1, "neighbours of the letters do not fold"},
        {"\xC9", "\xE9", 1, "bytes above 127 do not fold"},
        {"ab\xE9", "AB\xE9", 0, "equal high bytes still match"},
        {"abc", "abd", 1, "last letter differs"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(qnString_CompareNoCase(c.pA, c.pB), c.expected) << c.pWhy;
}

TEST(String, ToUpper)
{
    struct Case
    {
        const char *pIn;
        const char *pOut;
    } cases[] = {
        {"characters.csv", "CHARACTERS.CSV"},
        {"Az_09[{`~@", "AZ_09[{`~@"},
        {"\xE9t\xE9", "\xE9T\xE9"},
        {"", ""},
    };
    for (const Case &c : cases)
    {
        // The function writes in place, so it gets a copy and not the literal. Comparing whole
        // strings also shows that the length is unchanged.
        std::string s = c.pIn;
        qnString_ToUpper(s.data());
        EXPECT_EQ(s, c.pOut) << "from \"" << c.pIn << "\"";
    }
}

} // namespace
