// The words of an input script: run-length lines of held buttons ("30 UP+BUTTON1", "10 -"), the
// steps they make and the button names they are written with. The launcher's options read
// scripts; recordings write them.
#pragma once

#include <cstddef>
#include <cstdint>

// One line of an input script: buttons held for a number of frames.
struct InputScriptStep
{
    uint32_t numberOfFrames;
    uint32_t buttons;
};

bool InputScript_ParseButtons(const char *pText, uint32_t *pButtons);       // names joined by '+' in any case, or "-"
void InputScript_FormatButtons(uint32_t buttons, char *pText, size_t size); // as a script writes them: "UP+BUTTON1" or "-"
