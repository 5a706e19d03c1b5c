// Sound files (".qnw"), written by the qnsound tool and read by the sound manager.
//
// Conventions: little-endian, records read in place, sizes asserted below. A file is
//   qnSoundFileHeader
//   numberOfVariants x qnSoundFileVariant
//   numberOfSamples x int16 (signed 16-bit mono samples of every variant, one after another)
// and nothing after them: the file's length is exactly what the header says.
//
// A sound with several variants is one sound in several takes (the footsteps on one surface); a
// player picks one each time it plays the sound. A looping sound plays its variant again from the
// start when it reaches the end.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "file records are read in place");

#define qnSOUNDFILE_MAGIC 0x57534E51u  // "QNSW"
#define qnSOUNDFILE_VERSION 1
#define qnSOUNDFILE_EXTENSION ".qnw"
#define qnSOUNDFILE_MAX_VARIANTS 8
#define qnSOUNDFILE_MIN_RATE 8000
#define qnSOUNDFILE_MAX_RATE 48000
// Every variant together: 20 seconds at the highest rate.
#define qnSOUNDFILE_MAX_SAMPLES (qnSOUNDFILE_MAX_RATE * 20)

enum qnSoundFileFlag : uint32_t
{
    qnSoundFileFlag_Loop = 1,   // plays on from the start until stopped
    qnSoundFileFlag_All = 1
};

struct qnSoundFileHeader
{
    uint32_t magic;              // qnSOUNDFILE_MAGIC
    uint32_t version;            // qnSOUNDFILE_VERSION
    uint32_t sampleRate;         // samples a second, qnSOUNDFILE_MIN_RATE to qnSOUNDFILE_MAX_RATE
    uint32_t flags;              // qnSoundFileFlag bits; no others
    uint32_t numberOfVariants;   // 1 to qnSOUNDFILE_MAX_VARIANTS
    uint32_t numberOfSamples;    // of every variant together, at most qnSOUNDFILE_MAX_SAMPLES
    uint32_t reserved[2];        // 0
};

// A variant's samples: numberOfSamples (at least 1) from firstSample on, within the file's samples.
struct qnSoundFileVariant
{
    uint32_t firstSample;
    uint32_t numberOfSamples;
};

static_assert(sizeof(qnSoundFileHeader) == 32);
static_assert(offsetof(qnSoundFileHeader, numberOfSamples) == 20);
static_assert(sizeof(qnSoundFileVariant) == 8);
