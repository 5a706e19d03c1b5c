/*
 * Hands both conversions, button names to bits and back, to the engine's input code, keeping no
 * state.
 */
#include "launcher/inputscript.h"

#include "qnengine/qninput.h"

// Operations

bool InputScript_ParseButtons(const char *pText, uint32_t *pButtons)
{
    return qnInput_ParseButtonNames(pText, pButtons);
}

void InputScript_FormatButtons(uint32_t buttons, char *pText, size_t size)
{
    qnInput_FormatButtonNames(buttons, pText, size);
}
