// The engine's one pseudo-random generator: MT19937 in its reference form.
#pragma once

#include <cstdint>

void qnRandom_Seed(uint32_t seed);   // initialises the generator
uint32_t qnRandom_Get(void);         // next number, 0 .. 2^31 - 1; seeds with 5489 on first use
