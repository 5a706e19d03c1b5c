// The fifteen game buttons, sampled once per frame.
#pragma once

#include <cstddef>
#include <cstdint>

// Button bits, as the configuration names them.
enum qnButton : uint32_t
{
    qnButton_Up = 0x0001,
    qnButton_Down = 0x0002,
    qnButton_Left = 0x0004,
    qnButton_Right = 0x0008,
    qnButton_1 = 0x0010,   // S
    qnButton_2 = 0x0020,   // A
    qnButton_3 = 0x0040,   // W
    qnButton_4 = 0x0080,   // D
    qnButton_5 = 0x0100,   // Q
    qnButton_6 = 0x0200,   // E
    qnButton_7 = 0x0400,   // F1
    qnButton_8 = 0x0800,   // F2
    qnButton_9 = 0x1000,   // F3
    qnButton_10 = 0x2000,  // F4
    qnButton_11 = 0x4000,  // F5
};

bool qnInput_Init(void);                     // zeroes both button words
void qnInput_Update(void);                   // samples the keys: held word and newly pressed word
uint32_t qnInput_GetButtons(void);           // bits held in this frame
uint32_t qnInput_GetButtonsPressed(void);    // bits held now and not in the previous frame
void qnInput_Shutdown(void);                 // nothing to release

// The physical keys that hold a button on the keyboard (bit i of the word is button i), up to
// four codes of qnkeynames.h, one a byte; 0 gives the button back its own key (S for BUTTON1).
// qnInput_Init gives every button its own key.
#define qnINPUT_NUMBER_OF_BUTTONS 15
void qnInput_BindButton(uint32_t button, uint32_t codes);
uint32_t qnInput_GetButtonKeys(uint32_t button);   // the codes that hold it now

// The words buttons are written with in scripts and runs: names joined by '+' ("UP+BUTTON1"),
// in any letter case, or "-" for none.
bool qnInput_ParseButtonNames(const char *pText, uint32_t *pButtons);       // false for anything else (an empty name too)
void qnInput_FormatButtonNames(uint32_t buttons, char *pText, size_t size); // in button order, capitals; "-" for none
