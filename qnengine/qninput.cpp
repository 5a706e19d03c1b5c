/*
 * Samples the platform's keys into one word of button bits per frame, and converts such words to
 * and from text. qnInput_Init clears the state and gives each button its own key; qnInput_Update
 * then reads the keys, and the two getters return what the last update stored in g_input. Bindings
 * are passed straight on to the platform layer. Parsing and formatting share s_buttonNames and
 * leave g_input untouched.
 */
#include "qnengine/qninput.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnplatform.h"

#include <cstdio>
#include <cstring>

// A button number is cast straight to qnPlatformKey when binding, so both must cover the same
// range.
static_assert(qnINPUT_NUMBER_OF_BUTTONS == qnPlatformKey_Max, "one key for every button");

// Constants

struct qnInputButtonName
{
    const char *pName;
    uint32_t bit;
};

static constexpr qnInputButtonName s_buttonNames[] = {
    {"UP", qnButton_Up},         {"DOWN", qnButton_Down},     {"LEFT", qnButton_Left},     {"RIGHT", qnButton_Right},
    {"BUTTON1", qnButton_1},     {"BUTTON2", qnButton_2},     {"BUTTON3", qnButton_3},     {"BUTTON4", qnButton_4},
    {"BUTTON5", qnButton_5},     {"BUTTON6", qnButton_6},     {"BUTTON7", qnButton_7},     {"BUTTON8", qnButton_8},
    {"BUTTON9", qnButton_9},     {"BUTTON10", qnButton_10},   {"BUTTON11", qnButton_11},
};

// Records

struct qnInput
{
    uint32_t buttons;
    uint32_t buttonsPressed;
};

// Internal functions

// The first length characters of pText are the name, whatever their letter case.
static bool qnInput_IsName(const char *pText, size_t length, const char *pName)
{
    // Comparing lengths first keeps "BUTTON1" from matching "BUTTON10" and the loop inside both
    // texts.
    if (std::strlen(pName) != length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        // Only the text is folded to capitals, so the names in s_buttonNames must be written in
        // capitals.
        const char c = pText[i] >= 'a' && pText[i] <= 'z' ? (char)(pText[i] - 'a' + 'A') : pText[i];
        if (c != pName[i])
            return false;
    }
    return true;
}

// Module globals

static qnInput g_input;

// Operations

bool qnInput_Init(void)
{
    g_input.buttons = 0;
    g_input.buttonsPressed = 0;
    for (uint32_t button = 0; button < qnINPUT_NUMBER_OF_BUTTONS; ++button)
        qnInput_BindButton(button, 0);
    return true;
}

void qnInput_Update(void)
{
    // Bit i of the key word is key i, which is button bit i.
    uint32_t held = qnPlatform_GetKeys();
    // Worked out before the old word is replaced: with 0x01 held before and 0x11 now, only 0x10
    // counts as newly pressed.
    g_input.buttonsPressed = held & ~g_input.buttons;
    g_input.buttons = held;
}

uint32_t qnInput_GetButtons(void)
{
    return g_input.buttons;
}

uint32_t qnInput_GetButtonsPressed(void)
{
    return g_input.buttonsPressed;
}

void qnInput_Shutdown(void)
{
}

void qnInput_BindButton(uint32_t button, uint32_t codes)
{
    qnASSERT(button < qnINPUT_NUMBER_OF_BUTTONS);
    qnPlatform_BindKey((qnPlatformKey)button, codes);
}

uint32_t qnInput_GetButtonKeys(uint32_t button)
{
    qnASSERT(button < qnINPUT_NUMBER_OF_BUTTONS);
    return qnPlatform_GetKeyBinding((qnPlatformKey)button);
}

bool qnInput_ParseButtonNames(const char *pText, uint32_t *pButtons)
{
    qnASSERT(pText && pButtons);
    *pButtons = 0;
    if (std::strcmp(pText, "-") == 0)
        return true;
    // Names joined by '+'; an empty name (leading, trailing or doubled '+') is an error.
    const char *pName = pText;
    for (;;)
    {
        const char *pEnd = std::strchr(pName, '+');
        const size_t length = pEnd ? (size_t)(pEnd - pName) : std::strlen(pName);
        bool bFound = false;
        for (const qnInputButtonName &name : s_buttonNames)
        {
            if (qnInput_IsName(pName, length, name.pName))
            {
                *pButtons |= name.bit;
                bFound = true;
                break;
            }
        }
        // After a failure *pButtons may still hold the bits of the names before the bad one:
        // "UP+FOO" leaves 0x0001.
        if (!bFound)
            return false;
        if (!pEnd)
            return true;
        pName = pEnd + 1;
    }
}

void qnInput_FormatButtonNames(uint32_t buttons, char *pText, size_t size)
{
    qnASSERT(pText && size);
    size_t length = 0;
    pText[0] = 0;
    for (const qnInputButtonName &name : s_buttonNames)
    {
        if (!(buttons & name.bit))
            continue;
        const int written = std::snprintf(pText + length, size - length, "%s%s", length ? "+" : "", name.pName);
        // snprintf returns the length the whole piece needs, so a result no smaller than the room
        // left means it was cut short.
        if (written < 0 || (size_t)written >= size - length)
            break;
        length += (size_t)written;
    }
    if (!length)
        std::snprintf(pText, size, "-");
}
