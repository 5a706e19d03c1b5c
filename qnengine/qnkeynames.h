// Physical keys by name, for a player who chooses the keys that hold the game's buttons.
//
// A key is named as SDL names it ("S", "Space", "Return", "Left Shift", "Keypad Enter") in any
// letter case, and stands for its place on the keyboard, not for what the layout prints on it.
// Its code is the USB HID usage of that place (SDL's scan code): 4 "A" to 231 "Right GUI", never
// 0, so that a byte holds one and a 32-bit word four (qnKEYNAMES_CODES_PER_WORD).
#pragma once

#include <cstddef>
#include <cstdint>

#define qnKEYNAMES_CODES_PER_WORD 4

uint32_t qnKeyNames_Find(const char *pName, size_t length); // code of the key of that name (length bytes, any case); 0 for none
const char *qnKeyNames_GetName(uint32_t code);             // "Return"; null for a code no key has
uint32_t qnKeyNames_GetNumberOfKeys(void);                 // keys that have a name
uint32_t qnKeyNames_GetCode(uint32_t index);               // the index-th of them, in code order; 0 past the end

// Several names joined by '+' ("S+Space+Keypad +"), into a word of codes, the first in the lowest
// byte. Returns how many keys the text names (more than fit in the word are counted, not kept);
// *pStray is the first part that names no key, empty when every part names one.
uint32_t qnKeyNames_ParseList(const char *pText, uint32_t *pCodes, char *pStray, size_t straySize);
