/*
 * Converts between the button words of an input script and the bit mask the scripted key source
 * returns, both ways through one name table. Parsing ORs together the bits of the names it finds;
 * formatting walks the table, so names come out in table order whatever order they were read in.
 */
#include "launcher/inputscript.h"

#include "qnengine/qnassert.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

// Constants

struct InputScriptButtonName
{
    const char *pName;
    uint32_t bit;
};

static constexpr InputScriptButtonName s_buttonNames[] = {
    {"UP", 0x0001},       {"DOWN", 0x0002},     {"LEFT", 0x0004},     {"RIGHT", 0x0008},
    {"BUTTON1", 0x0010},  {"BUTTON2", 0x0020},  {"BUTTON3", 0x0040},  {"BUTTON4", 0x0080},
    {"BUTTON5", 0x0100},  {"BUTTON6", 0x0200},  {"BUTTON7", 0x0400},  {"BUTTON8", 0x0800},
    {"BUTTON9", 0x1000},  {"BUTTON10", 0x2000}, {"BUTTON11", 0x4000},
};

// Operations

bool InputScript_ParseButtons(const char *pText, uint32_t *pButtons)
{
    *pButtons = 0;
    if (std::strcmp(pText, "-") == 0)
        return true;
    // Names joined by '+'; an empty name (leading, trailing or doubled '+') is an error.
    const char *pName = pText;
    for (;;)
    {
        const char *pEnd = std::strchr(pName, '+');
        size_t length = pEnd ? (size_t)(pEnd - pName) : std::strlen(pName);
        bool bFound = false;
        for (const InputScriptButtonName &name : s_buttonNames)
        {
            // Lengths are compared first, so "BUTTON1" does not match the start of "BUTTON10".
            if (std::strlen(name.pName) == length && strncasecmp(pName, name.pName, length) == 0)
            {
                *pButtons |= name.bit;
                bFound = true;
                break;
            }
        }
        // The mask keeps what was read before: "UP+FOO" fails with 0x0001 stored.
        if (!bFound)
            return false;
        if (!pEnd)
            return true;
        pName = pEnd + 1;
    }
}

void InputScript_FormatButtons(uint32_t buttons, char *pText, size_t size)
{
    qnASSERT(pText && size);
    size_t length = 0;
    pText[0] = 0;
    for (const InputScriptButtonName &name : s_buttonNames)
    {
        if (!(buttons & name.bit))
            continue;
        const int written = std::snprintf(pText + length, size - length, "%s%s", length ? "+" : "", name.pName);
        // snprintf returns the length it wanted, so a result reaching the space left means the
        // name was cut off.
        if (written < 0 || (size_t)written >= size - length)
            break;
        length += (size_t)written;
    }
    if (!length)
        std::snprintf(pText, size, "-");
}
