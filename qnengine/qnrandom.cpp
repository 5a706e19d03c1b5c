/*
 * Hands out pseudo-random numbers from one state shared by the whole program. The words are used
 * up in order, and when none is left the whole array is regenerated in place. A seed fixes the
 * sequence, so the order of calls decides which caller gets which number.
 */
#include "qnengine/qnrandom.h"

#include "qnengine/qnhash.h"

// Constants

#define RANDOM_NUMBER_OF_WORDS 624
#define RANDOM_SHIFT 397
#define RANDOM_NEVER_SEEDED (RANDOM_NUMBER_OF_WORDS + 1)
#define RANDOM_DEFAULT_SEED 5489u
#define RANDOM_TWIST 0x9908B0DFu
#define RANDOM_UPPER_BIT 0x80000000u
#define RANDOM_LOWER_BITS 0x7FFFFFFFu

// Records

struct qnRandom
{
    uint32_t words[RANDOM_NUMBER_OF_WORDS];
    uint32_t index;  // next word to hand out; 624 means regenerate, 625 never seeded
};

// Module globals

static qnRandom g_random = {{}, RANDOM_NEVER_SEEDED};

// Internal functions

static void qnRandom_Regenerate(void)
{
    uint32_t *w = g_random.words;
    for (int i = 0; i < RANDOM_NUMBER_OF_WORDS; ++i)
    {
        uint32_t y = (w[i] & RANDOM_UPPER_BIT) | (w[(i + 1) % RANDOM_NUMBER_OF_WORDS] & RANDOM_LOWER_BITS);
        // The loop must run upwards in place: from i = 227 on, the word 397 further on is one
        // already regenerated, as (227 + 397) % 624 = 0.
        w[i] = w[(i + RANDOM_SHIFT) % RANDOM_NUMBER_OF_WORDS] ^ (y >> 1) ^ ((y & 1) ? RANDOM_TWIST : 0u);
    }
    g_random.index = 0;
}

// Operations

void qnRandom_Seed(uint32_t seed)
{
    uint32_t *w = g_random.words;
    w[0] = seed;
    for (uint32_t i = 1; i < RANDOM_NUMBER_OF_WORDS; ++i)
        w[i] = 1812433253u * (w[i - 1] ^ (w[i - 1] >> 30)) + i;
    // Marks the words as used up, so the next qnRandom_Get regenerates before it hands one out.
    g_random.index = RANDOM_NUMBER_OF_WORDS;
}

uint32_t qnRandom_Get(void)
{
    if (g_random.index >= RANDOM_NUMBER_OF_WORDS)
    {
        if (g_random.index == RANDOM_NEVER_SEEDED)
            qnRandom_Seed(RANDOM_DEFAULT_SEED);
        qnRandom_Regenerate();
    }
    uint32_t y = g_random.words[g_random.index++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y >> 1;
}

void qnRandom_Reset(void)
{
    // The words keep their values until the next qnRandom_Get seeds them again.
    g_random.index = RANDOM_NEVER_SEEDED;
}

uint32_t qnRandom_GetChecksum(void)
{
    // FNV-1a over the index and the words: the state a recorded run is compared by.
    uint32_t sum = qnHash_Word(qnHASH_START, g_random.index);
    for (uint32_t word : g_random.words)
        sum = qnHash_Word(sum, word);
    return sum;
}
