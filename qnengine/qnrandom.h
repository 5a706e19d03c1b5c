// The engine's one pseudo-random generator: MT19937 in its reference form.
#pragma once

#include <cstdint>

void qnRandom_Seed(uint32_t seed);   // initialises the generator
uint32_t qnRandom_Get(void);         // next number, 0 .. 2^31 - 1; seeds with 5489 on first use
void qnRandom_Reset(void);           // back to never seeded: the next number is the first of seed 5489
uint32_t qnRandom_GetChecksum(void); // of the whole state (words and index): equal states, equal sums
