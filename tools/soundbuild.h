// Sounds from descriptions: a TOML file of [[sound]] tables, each made of layers of filtered noise
// and tones under envelopes, rendered into ".qnw" files (qnengine/qnsoundformat.h). Rendering is
// plain arithmetic from the description and the seeds in it, so the same description always gives
// the same bytes.
//
//   [[sound]]
//   name = "step_concrete"     # the file's name: letters, digits, '_' and '-'
//   length = 140               # milliseconds of each variant (of the loop, for a loop)
//   variants = 4               # takes, each with its own noise and its own spread (default 1)
//   seed = 3                   # of the noise and the spread (default 1)
//   rate = 22050               # samples a second (default 22050)
//   loop = false               # plays on until stopped; its end runs into its start
//   peak = 0.8                 # loudest sample of every variant together, of full scale (default 0.8)
//     [[sound.layer]]
//     kind = "noise"           # "noise" or "tone"
//     filter = "lowpass"       # noise: "lowpass", "highpass", "bandpass" or "none"
//     freq = [1800, 700]       # Hz: the filter's cutoff (noise) or the pitch (tone), start and end
//     q = 1.0                  # the filter's resonance (default 0.7)
//     wave = "sine"            # tone: "sine", "triangle", "square" or "saw"
//     start = 0                # ms the layer waits
//     attack = 2               # ms rising from silence
//     hold = 10                # ms at full level
//     decay = 120              # ms falling back to silence; 0 holds to the end
//     curve = 2                # of the decay: 1 straight, higher falls faster first (default 2)
//     gain = 1.0               # the layer's share
//     vary = 0.1               # each variant's freq moved by up to this share either way
//     wobble = [0.5, 0.3]      # a slow swell: Hz and depth (0 to 1) of the layer's level
#pragma once

#include "tools/descdiag.h"

#include <cstdint>
#include <string>
#include <vector>

enum SoundLayerKind
{
    SoundLayer_Noise,
    SoundLayer_Tone
};

enum SoundFilter
{
    SoundFilter_None,
    SoundFilter_Lowpass,
    SoundFilter_Highpass,
    SoundFilter_Bandpass
};

enum SoundWave
{
    SoundWave_Sine,
    SoundWave_Triangle,
    SoundWave_Square,
    SoundWave_Saw
};

struct SoundLayer
{
    SoundLayerKind kind = SoundLayer_Noise;
    SoundFilter filter = SoundFilter_None;
    SoundWave wave = SoundWave_Sine;
    double freq[2] = {1000, 1000};
    double q = 0.7;
    double start = 0, attack = 0, hold = 0, decay = 0, curve = 2;
    double gain = 1;
    double vary = 0;
    double wobble[2] = {0, 0};
};

struct SoundDesc
{
    std::string name;
    DescPlace place;
    double length = 0;
    uint32_t variants = 1;
    uint32_t seed = 1;
    uint32_t rate = 22050;
    bool bLoop = false;
    double peak = 0.8;
    std::vector<SoundLayer> layers;
};

// A description file read and checked; false with every message in the diagnostics.
bool SoundDesc_Load(const char *pPath, std::vector<SoundDesc> *pSounds, DescDiag *pDiag);
bool SoundDesc_Read(const std::string &text, const std::string &fileName, std::vector<SoundDesc> *pSounds,
                    DescDiag *pDiag);

// The variants' samples, in order.
std::vector<std::vector<int16_t>> SoundBuild_Render(const SoundDesc &sound);
// A ".qnw" file of those variants.
std::vector<uint8_t> SoundBuild_File(const SoundDesc &sound, const std::vector<std::vector<int16_t>> &variants);
// A 16-bit mono WAV file of samples, for listening and looking.
std::vector<uint8_t> SoundBuild_Wav(const std::vector<int16_t> &samples, uint32_t rate);
