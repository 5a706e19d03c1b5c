// Physical keys by name: the names are SDL's, and lists of them joined by '+'.
#include "qnengine/qnkeynames.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

// Checks the engine's key name functions against SDL and against hand-made lists. The first test
// walks the key table by index and goes from code to name and back, so each entry has to agree
// with SDL in both directions. The second feeds joined names to the list parser and compares the
// packed codes, the count and the stray name it reports.
TEST(KeyNames, AreTheNamesSdlGivesTheScanCodes)
{
    ASSERT_GT(qnKeyNames_GetNumberOfKeys(), 100u) << "a full keyboard";
    for (uint32_t i = 0; i < qnKeyNames_GetNumberOfKeys(); ++i)
    {
        const uint32_t code = qnKeyNames_GetCode(i);
        const char *pName = qnKeyNames_GetName(code);
        ASSERT_NE(pName, nullptr) << code;
        EXPECT_STREQ(SDL_GetScancodeName((SDL_Scancode)code), pName);
        EXPECT_EQ(qnKeyNames_Find(pName, std::strlen(pName)), code) << pName;
        EXPECT_GT(code, 0u);
        EXPECT_LT(code, 256u) << pName << ": a code fits a byte";
    }
    // The index one past the end gives 0, the same value Find gives for an unknown name, which is
    // why no real key may have the code 0.
    EXPECT_EQ(qnKeyNames_GetCode(qnKeyNames_GetNumberOfKeys()), 0u);
    EXPECT_EQ(qnKeyNames_Find("LEFT SHIFT", 10), (uint32_t)SDL_SCANCODE_LSHIFT) << "any letter case";
    EXPECT_EQ(qnKeyNames_Find("Spac", 4), 0u) << "a whole name only";
    EXPECT_EQ(qnKeyNames_GetName(0), nullptr);
}

TEST(KeyNames, ListsJoinedByPlus)
{
    struct Case
    {
        const char *pText;
        // One code to a byte, the first name lowest: RETURN+SPACE+S is 40, 44 and 22, or 0x28,
        // 0x2C and 0x16, packed as 0x162C28.
        uint32_t codes;
        uint32_t numberOfKeys;
        const char *pStray;
        const char *pWhy;
    } cases[] = {
        {"S", 22, 1, "", "one key"},
        {"RETURN+SPACE+S", 40 | 44 << 8 | 22 << 16, 3, "", "the first in the lowest byte"},
        {"Keypad ++S", 87 | 22 << 8, 2, "", "the keypad's plus holds the separator"},
        {"KEYPAD +", 87, 1, "", "and may end the list"},
        {" Left Shift + Up ", 225 | 82 << 8, 2, "", "spaces round the parts"},
        {"S++A+", 22 | 4 << 8, 2, "", "empty parts are nothing"},
        {"SPCE+ESCAPE", 41, 1, "SPCE", "a misspelt name is named and left out"},
        {"A+B+C+D+E", 4 | 5 << 8 | 6 << 16 | 7 << 24, 5, "", "four kept, five counted"},
        {"", 0, 0, "", "nothing"},
        {"BUTTON1", 0, 0, "BUTTON1", "a button is not a key"},
    };
    for (const Case &c : cases)
    {
        // Filled with junk so that the empty list passes only if the parser really writes 0.
        uint32_t codes = 0xDEADBEEF;
        char stray[32];
        EXPECT_EQ(qnKeyNames_ParseList(c.pText, &codes, stray, sizeof(stray)), c.numberOfKeys) << c.pWhy;
        EXPECT_EQ(codes, c.codes) << c.pWhy;
        EXPECT_STREQ(stray, c.pStray) << c.pWhy;
    }
}

} // namespace
