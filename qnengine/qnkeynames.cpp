/*
 * Translates between key names and one-byte key codes by searching one constant table, s_keyNames,
 * from start to end. Single lookups compare whole names in any letter case; qnKeyNames_ParseList
 * instead walks a list joined by '+', takes at each part the longest table name that fits, and
 * packs the codes into a 32-bit word. Code 0 stands for no key, which works because the table
 * holds no such code. Nothing is stored between calls.
 */
#include "qnengine/qnkeynames.h"

#include "qnengine/qnassert.h"
#include "qnengine/qntypes.h"

#include <cstdio>
#include <cstring>

// Records

struct qnKeyName
{
    uint8_t code;
    const char *pName;
};

// Module globals

// The keys of a full keyboard, in code order, named as SDL names their scan codes.
static constexpr qnKeyName s_keyNames[] = {
    {4, "A"}, {5, "B"}, {6, "C"}, {7, "D"}, {8, "E"}, {9, "F"}, {10, "G"}, {11, "H"}, {12, "I"},
    {13, "J"}, {14, "K"}, {15, "L"}, {16, "M"}, {17, "N"}, {18, "O"}, {19, "P"}, {20, "Q"}, {21, "R"},
    {22, "S"}, {23, "T"}, {24, "U"}, {25, "V"}, {26, "W"}, {27, "X"}, {28, "Y"}, {29, "Z"},
    {30, "1"}, {31, "2"}, {32, "3"}, {33, "4"}, {34, "5"}, {35, "6"}, {36, "7"}, {37, "8"}, {38, "9"},
    {39, "0"}, {40, "Return"}, {41, "Escape"}, {42, "Backspace"}, {43, "Tab"}, {44, "Space"},
    {45, "-"}, {46, "="}, {47, "["}, {48, "]"}, {49, "\\"}, {50, "#"}, {51, ";"}, {52, "'"},
    {53, "`"}, {54, ","}, {55, "."}, {56, "/"}, {57, "CapsLock"},
    {58, "F1"}, {59, "F2"}, {60, "F3"}, {61, "F4"}, {62, "F5"}, {63, "F6"}, {64, "F7"}, {65, "F8"},
    {66, "F9"}, {67, "F10"}, {68, "F11"}, {69, "F12"},
    {70, "PrintScreen"}, {71, "ScrollLock"}, {72, "Pause"}, {73, "Insert"}, {74, "Home"},
    {75, "PageUp"}, {76, "Delete"}, {77, "End"}, {78, "PageDown"},
    {79, "Right"}, {80, "Left"}, {81, "Down"}, {82, "Up"},
    {83, "Numlock"}, {84, "Keypad /"}, {85, "Keypad *"}, {86, "Keypad -"}, {87, "Keypad +"},
    {88, "Keypad Enter"}, {89, "Keypad 1"}, {90, "Keypad 2"}, {91, "Keypad 3"}, {92, "Keypad 4"},
    {93, "Keypad 5"}, {94, "Keypad 6"}, {95, "Keypad 7"}, {96, "Keypad 8"}, {97, "Keypad 9"},
    {98, "Keypad 0"}, {99, "Keypad ."}, {101, "Application"},
    {224, "Left Ctrl"}, {225, "Left Shift"}, {226, "Left Alt"}, {227, "Left GUI"},
    {228, "Right Ctrl"}, {229, "Right Shift"}, {230, "Right Alt"}, {231, "Right GUI"},
};

// Internal functions

static char qnKeyNames_Fold(char c)
{
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// Whether the text begins with the name, in any letter case.
static bool qnKeyNames_StartsWith(const char *pText, size_t length, const char *pName)
{
    size_t nameLength = std::strlen(pName);
    // A name longer than the remaining text cannot match, and the loop below would read past the
    // given length.
    if (nameLength > length)
        return false;
    for (size_t i = 0; i < nameLength; ++i)
    {
        // Both sides are folded, because the table's own names mix cases, as in "Left Shift".
        if (qnKeyNames_Fold(pText[i]) != qnKeyNames_Fold(pName[i]))
            return false;
    }
    return true;
}

// Returns the index of the first character from at onward that is not a space, or length when only
// spaces remain.
static size_t qnKeyNames_SkipSpaces(const char *pText, size_t at, size_t length)
{
    while (at < length && pText[at] == ' ')
        ++at;
    return at;
}

// Operations

uint32_t qnKeyNames_Find(const char *pName, size_t length)
{
    qnASSERT(pName);
    for (const qnKeyName &key : s_keyNames)
    {
        // Equal lengths turn the prefix test into a whole-name test, so "F1" does not match "F".
        if (std::strlen(key.pName) == length && qnKeyNames_StartsWith(pName, length, key.pName))
            return key.code;
    }
    return 0;
}

const char *qnKeyNames_GetName(uint32_t code)
{
    for (const qnKeyName &key : s_keyNames)
    {
        if (key.code == code)
            return key.pName;
    }
    // The codes have gaps (the table goes from 99 to 101), so a code between the first and the
    // last can still have no name.
    return nullptr;
}

uint32_t qnKeyNames_GetNumberOfKeys(void)
{
    return (uint32_t)qnARRAY_COUNT(s_keyNames);
}

uint32_t qnKeyNames_GetCode(uint32_t index)
{
    return index < qnARRAY_COUNT(s_keyNames) ? s_keyNames[index].code : 0;
}

uint32_t qnKeyNames_ParseList(const char *pText, uint32_t *pCodes, char *pStray, size_t straySize)
{
    qnASSERT(pText && pCodes && pStray && straySize);
    *pCodes = 0;
    pStray[0] = 0;
    const size_t length = std::strlen(pText);
    uint32_t numberOfKeys = 0;
    size_t at = 0;
    // Each pass handles one part; trailing spaces or a final '+' leave nothing to read and end the
    // loop.
    while ((at = qnKeyNames_SkipSpaces(pText, at, length)) < length)
    {
        // The longest name that ends the part: "Keypad +" holds the separator itself.
        size_t best = 0;
        uint32_t code = 0;
        for (const qnKeyName &key : s_keyNames)
        {
            size_t nameLength = std::strlen(key.pName);
            if (nameLength <= best || !qnKeyNames_StartsWith(pText + at, length - at, key.pName))
                continue;
            size_t after = qnKeyNames_SkipSpaces(pText, at + nameLength, length);
            // A name must reach the end of its part: "S" is turned down at the start of "Space"
            // because 'p' follows it.
            if (after == length || pText[after] == '+')
            {
                best = nameLength;
                code = key.code;
            }
        }
        size_t end = at + best;
        if (code)
        {
            // "S+Space" gives 22 | 44 << 8 = 0x2C16. The test also keeps the shift at 24 or less,
            // so a fifth key is counted without touching the word.
            if (numberOfKeys < qnKEYNAMES_CODES_PER_WORD)
                *pCodes |= code << (8 * numberOfKeys);
            ++numberOfKeys;
        }
        else
        {
            while (end < length && pText[end] != '+')
                ++end;
            size_t strayEnd = end;
            while (strayEnd > at && pText[strayEnd - 1] == ' ')
                --strayEnd;
            // Only the first stray part is kept. An empty part, as in "S++A", has strayEnd equal
            // to at and is passed over.
            if (!pStray[0] && strayEnd > at)
                std::snprintf(pStray, straySize, "%.*s", (int)(strayEnd - at), pText + at);
        }
        end = qnKeyNames_SkipSpaces(pText, end, length);
        // Stepping over the '+' moves at forward even after an empty part, so the loop ends.
        at = end < length && pText[end] == '+' ? end + 1 : end;
    }
    return numberOfKeys;
}
