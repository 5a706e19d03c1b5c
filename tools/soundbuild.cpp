// Reading sound descriptions and rendering them: noise through a state-variable filter and tones,
// each under its envelope, summed, a loop's end folded into its start, then scaled to the peak.
#include "tools/soundbuild.h"

#include "qnengine/qnsoundformat.h"
#include "tools/descreader.h"
#include "qnengine/qntypes.h"

#include <cmath>
#include <cstring>
#include <set>

// Constants

#define SOUND_MIN_LENGTH 10.0
// Milliseconds, like every time in a description. It also bounds a layer's start, attack, hold and
// decay.
#define SOUND_MAX_LENGTH 20000.0
#define SOUND_MAX_LAYERS 16
// A loop is rendered this share longer, and the extra faded into its start.
#define SOUND_LOOP_FADE 0.25

static constexpr double kPi = 3.14159265358979323846;

// Records

namespace
{
// Repeatable noise of our own: xorshift32, the same numbers on every machine.
struct Noise
{
    // Every draw moves this on, so what a layer hears depends on how many numbers were drawn
    // before it.
    uint32_t state;
    // Scales 32 bits to the range from -1 up to just below 1: a state of 2147483648 gives 0.
    double Next()
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (double)state / 2147483648.0 - 1.0;
    }
};

// The value is a plain int so that one table type and one lookup serve three enums; the caller
// casts it back.
struct NamedValue
{
    const char *pName;
    int value;
};
} // namespace

static constexpr NamedValue kKinds[] = {{"noise", SoundLayer_Noise}, {"tone", SoundLayer_Tone}};
static constexpr NamedValue kFilters[] = {{"none", SoundFilter_None},
                                          {"lowpass", SoundFilter_Lowpass},
                                          {"highpass", SoundFilter_Highpass},
                                          {"bandpass", SoundFilter_Bandpass}};
static constexpr NamedValue kWaves[] = {
    {"sine", SoundWave_Sine}, {"triangle", SoundWave_Triangle}, {"square", SoundWave_Square}, {"saw", SoundWave_Saw}};

// Internal functions: reading

template <size_t count>
static bool GetChoice(DescReader *pReader, const toml::table &table, const char *pKey,
                      const NamedValue (&choices)[count], int *pValue)
{
    std::string text;
    if (!DescReader_GetString(pReader, table, pKey, &text))
        return false;
    // Gathers the names passed over. It is complete only when nothing matched, which is when the
    // message needs it.
    std::string known;
    for (const NamedValue &choice : choices)
    {
        if (text == choice.pName)
        {
            *pValue = choice.value;
            return true;
        }
        known += std::string(known.empty() ? "" : ", ") + DescReader_Quoted(choice.pName);
    }
    DescReader_ErrorAt(pReader, *table.get(pKey),
                       std::string("'") + pKey + "' must be one of " + known + ", not " + DescReader_Quoted(text));
    return false;
}

// A number for both ends, or [start, end].
static bool GetPair(DescReader *pReader, const toml::table &table, const char *pKey, double low, double high,
                    double *pPair)
{
    // Read into a local first, so that pPair keeps its old numbers when either end is refused.
    double pair[2];
    if (!DescReader_GetPair(pReader, table, pKey, "[start, end]", pair))
        return false;
    const toml::node *pNode = table.get(pKey);
    for (double value : pair)
    {
        // Written as a negated "in range" because a TOML nan compares false with everything and
        // would slip past "below low or above high".
        if (!(value >= low && value <= high))
        {
            char text[160];
            std::snprintf(text, sizeof(text), "'%s' must be from %g to %g", pKey, low, high);
            DescReader_ErrorAt(pReader, *pNode, text);
            return false;
        }
    }
    pPair[0] = pair[0];
    pPair[1] = pair[1];
    return true;
}

// Carries on after an error, so the later keys are still checked. The sound's rate and length must
// be read by now, since the limits on 'freq' and 'start' come from them.
static void ReadLayer(DescReader *pReader, const toml::table &table, const SoundDesc &sound, SoundLayer *pLayer)
{
    DescReader_CheckKeys(pReader, table, "a layer",
                         {"kind", "filter", "wave", "freq", "q", "start", "attack", "hold", "decay", "curve",
                          "gain", "vary", "wobble"});
    int value = 0;
    // The kind comes first because the checks on 'filter', 'wave' and 'freq' below depend on it.
    if (DescReader_Require(pReader, table, "kind", "a layer") && GetChoice(pReader, table, "kind", kKinds, &value))
        pLayer->kind = (SoundLayerKind)value;
    if (GetChoice(pReader, table, "filter", kFilters, &value))
        pLayer->filter = (SoundFilter)value;
    if (GetChoice(pReader, table, "wave", kWaves, &value))
        pLayer->wave = (SoundWave)value;
    // Tests for the key, not its value: even filter = "none" is refused on a tone.
    if (pLayer->kind == SoundLayer_Tone && table.get("filter"))
        DescReader_ErrorAt(pReader, *table.get("filter"), "a tone has no 'filter' (it belongs to noise)");
    if (pLayer->kind == SoundLayer_Noise && table.get("wave"))
        DescReader_ErrorAt(pReader, *table.get("wave"), "noise has no 'wave' (it belongs to a tone)");
    // Unfiltered noise has no use for a frequency, so 'freq' is neither required nor read there.
    if (pLayer->kind == SoundLayer_Tone || pLayer->filter != SoundFilter_None)
    {
        // The lower limit of 20 also keeps the sweep in RenderLayer from dividing by zero. The
        // upper one is half the sampling rate, so 11025 at a rate of 22050.
        if (DescReader_Require(pReader, table, "freq", pLayer->kind == SoundLayer_Tone ? "a tone" : "filtered noise"))
            GetPair(pReader, table, "freq", 20, sound.rate / 2.0, pLayer->freq);
    }
    // Must stay above 0, since the filter's damping is 1 / q: 0.1 gives 10 and 20 gives 0.05.
    DescReader_GetNumberIn(pReader, table, "q", 0.1, 20, &pLayer->q);
    DescReader_GetNumberIn(pReader, table, "start", 0, SOUND_MAX_LENGTH, &pLayer->start);
    DescReader_GetNumberIn(pReader, table, "attack", 0, SOUND_MAX_LENGTH, &pLayer->attack);
    DescReader_GetNumberIn(pReader, table, "hold", 0, SOUND_MAX_LENGTH, &pLayer->hold);
    DescReader_GetNumberIn(pReader, table, "decay", 0, SOUND_MAX_LENGTH, &pLayer->decay);
    DescReader_GetNumberIn(pReader, table, "curve", 0.25, 8, &pLayer->curve);
    DescReader_GetNumberIn(pReader, table, "gain", 0, 4, &pLayer->gain);
    // At most 0.5 keeps the factor on the frequencies between 0.5 and 1.5, so never zero or
    // negative.
    DescReader_GetNumberIn(pReader, table, "vary", 0, 0.5, &pLayer->vary);
    if (table.get("wobble"))
    {
        double wobble[2];
        if (DescReader_GetNumbers(pReader, table, "wobble", 2, wobble))
        {
            // The first number must be above 0 because RenderLayer takes 0 to mean no wobble at
            // all.
            if (!(wobble[0] > 0 && wobble[0] <= 50 && wobble[1] >= 0 && wobble[1] <= 1))
                DescReader_ErrorAt(pReader, *table.get("wobble"),
                                   "'wobble' must be [Hz above 0 to 50, depth from 0 to 1]");
            else
            {
                pLayer->wobble[0] = wobble[0];
                pLayer->wobble[1] = wobble[1];
            }
        }
    }
    // A start equal to the length is refused too. While the length is 0 there is nothing to
    // measure against, so the test is skipped.
    if (pLayer->start >= sound.length && sound.length > 0)
        DescReader_ErrorAt(pReader, *table.get("start"), "'start' must be within the sound's length");
}

static void ReadSound(DescReader *pReader, const toml::table &table, SoundDesc *pSound)
{
    pSound->place = DescReader_PlaceOf(*pReader, table);
    DescReader_CheckKeys(pReader, table, "a sound",
                         {"name", "length", "variants", "seed", "rate", "loop", "peak", "layer"});
    if (DescReader_Require(pReader, table, "name", "a sound"))
        DescReader_GetName(pReader, table, "name", qnNAME_LENGTH - 1, DescName_Word, &pSound->name);
    // Wider than the fields it fills, so that a value is checked against its limits before it is
    // narrowed to 32 bits.
    int64_t integer = 0;
    if (DescReader_GetInteger(pReader, table, "rate", qnSOUNDFILE_MIN_RATE, qnSOUNDFILE_MAX_RATE, &integer))
        pSound->rate = (uint32_t)integer;
    if (DescReader_Require(pReader, table, "length", "a sound"))
        DescReader_GetNumberIn(pReader, table, "length", SOUND_MIN_LENGTH, SOUND_MAX_LENGTH, &pSound->length);
    if (DescReader_GetInteger(pReader, table, "variants", 1, qnSOUNDFILE_MAX_VARIANTS, &integer))
        pSound->variants = (uint32_t)integer;
    if (DescReader_GetInteger(pReader, table, "seed", 1, UINT32_MAX, &integer))
        pSound->seed = (uint32_t)integer;
    DescReader_GetBool(pReader, table, "loop", &pSound->bLoop);
    DescReader_GetNumberIn(pReader, table, "peak", 0.01, 1, &pSound->peak);
    // Has to follow 'rate' and 'length', which ReadLayer takes from the sound being filled in.
    DescReader_ReadArray(pReader, table, "layer", &pSound->layers,
                         [&](const toml::table &layerTable, SoundLayer *pLayer) {
                             ReadLayer(pReader, layerTable, *pSound, pLayer);
                         });
    // The 16 in the message below is written out, so it must change along with SOUND_MAX_LAYERS.
    if (pSound->layers.empty())
        DescReader_Error(pReader, pSound->place, "a sound needs at least one [[sound.layer]]");
    else if (pSound->layers.size() > SOUND_MAX_LAYERS)
        DescReader_ErrorAt(pReader, *table.get("layer"), "a sound has at most 16 layers");
    // Rounds up as SoundBuild_Render does: 1000.5 ms at 22050 is 22061.025, so 22062 samples, and
    // four variants make 88248. The extra rendered for a loop isn't counted, because it is cut off
    // again before the file is made.
    const double samples = std::ceil(pSound->length * pSound->rate / 1000.0) * pSound->variants;
    if (samples > qnSOUNDFILE_MAX_SAMPLES)
        DescReader_Error(pReader, pSound->place, "the variants together are longer than 20 s at 48000 a second");
}

// Internal functions: rendering

// The level of a layer ms into it.
static double Envelope(const SoundLayer &layer, double t)
{
    // Times are in ms from the layer's start. With attack 10, hold 20, decay 100 and curve 2, the
    // level is 0.5 at 5 ms, 1 at 25, 0.25 at 80 and 0 from 130 on.
    if (t < 0)
        return 0;
    // An attack of 0 never reaches the division, as t is at least 0 here.
    if (t < layer.attack)
        return t / layer.attack;
    t -= layer.attack;
    // A decay of 0 means the layer never fades: it stays at full level until the samples run out,
    // whatever its hold.
    if (t < layer.hold || layer.decay == 0)
        return 1;
    t -= layer.hold;
    // Also keeps the base of the power below above zero. A curve over 1 drops quickly and then
    // trails off; one under 1 stays loud and then falls.
    if (t >= layer.decay)
        return 0;
    return std::pow(1 - t / layer.decay, layer.curve);
}

// Takes a phase in turns, from 0 up to but not including 1, and returns -1 to 1. The triangle
// rises from -1 at 0 to 1 at 0.5 and falls back.
static double Wave(SoundWave wave, double phase)
{
    switch (wave)
    {
    case SoundWave_Sine:
        return std::sin(2 * kPi * phase);
    case SoundWave_Triangle:
        return phase < 0.5 ? 4 * phase - 1 : 3 - 4 * phase;
    case SoundWave_Square:
        return phase < 0.5 ? 1 : -1;
    case SoundWave_Saw:
        return 2 * phase - 1;
    }
    return 0;
}

// Adds to pOut instead of overwriting it, which is how layers are mixed. The noise is shared by
// the variant's layers: a tone draws one number, a noise layer one more for each sample from its
// start on, so changing or reordering a layer alters the ones after it.
static void RenderLayer(const SoundDesc &sound, const SoundLayer &layer, Noise *pNoise, std::vector<double> *pOut)
{
    // The variant's own spread of the layer's frequencies.
    const double spread = 1 + layer.vary * pNoise->Next();
    const double span = layer.attack + layer.hold + (layer.decay > 0 ? layer.decay : sound.length - layer.start);
    // Carried from sample to sample: the tone's place in its cycle and the filter's two memories.
    double phase = 0, low = 0, band = 0;
    for (size_t i = 0; i < pOut->size(); ++i)
    {
        const double ms = i * 1000.0 / sound.rate;
        const double t = ms - layer.start;
        const double level = Envelope(layer, t);
        // The level alone would not do, as it is also 0 at the first moment of an attack. Nothing
        // is drawn or advanced before the start, so a tone begins at phase 0 whenever it starts.
        if (level == 0 && t < 0)
            continue;
        // The frequency sweeps from start to end over the layer's sounding time, evenly in pitch.
        const double u = span > 0 ? std::fmin(std::fmax(t / span, 0.0), 1.0) : 0;
        // Equal steps in time multiply the frequency equally: from 200 to 800, halfway is 400, not
        // 500. The cap, 21600 at a rate of 48000, holds after the spread is applied and keeps the
        // filter's f below about 1.3.
        const double freq = std::fmin(layer.freq[0] * std::pow(layer.freq[1] / layer.freq[0], u) * spread,
                                      sound.rate * 0.45);
        double value;
        if (layer.kind == SoundLayer_Tone)
        {
            value = Wave(layer.wave, phase);
            // Summed step by step, not worked out from the time, so that a sweeping frequency
            // bends the wave without jumps. Dropping the whole turns keeps the phase in the range
            // Wave expects.
            phase += freq / sound.rate;
            phase -= std::floor(phase);
        }
        else
        {
            const double white = pNoise->Next();
            value = white;
            if (layer.filter != SoundFilter_None)
            {
                // Chamberlin's state-variable filter, run twice a sample to stay stable up high.
                const double f = 2 * std::sin(kPi * freq / (2.0 * sound.rate));
                const double damping = 1 / layer.q;
                // Declared outside the loop because the highpass output is the value left by the
                // second pass. The 2.0 in f above belongs to the two passes; change them together.
                double high = 0;
                for (int pass = 0; pass < 2; ++pass)
                {
                    // The order matters: low uses the band of the previous pass, high the new low,
                    // and band the new high.
                    low += f * band;
                    high = white - low - damping * band;
                    band += f * high;
                }
                value = layer.filter == SoundFilter_Lowpass ? low : layer.filter == SoundFilter_Highpass ? high : band;
            }
        }
        // Wobble only ever lowers the level: a depth of 0.4 swings it between 0.6 and 1. It runs
        // on the sound's time, not the layer's, and the spread shifts its phase, so variants of a
        // layer with 'vary' swell differently.
        double swell = 1;
        if (layer.wobble[0] > 0)
            swell = 1 - layer.wobble[1] * (0.5 + 0.5 * std::sin(2 * kPi * layer.wobble[0] * ms / 1000.0 + spread));
        (*pOut)[i] += value * level * swell * layer.gain;
    }
}

// Lowest byte first whatever the machine: 0x01020304 is stored as 04 03 02 01.
static void PutU32(std::vector<uint8_t> *pBytes, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        pBytes->push_back((uint8_t)(value >> (8 * i)));
}

static void PutU16(std::vector<uint8_t> *pBytes, uint16_t value)
{
    pBytes->push_back((uint8_t)value);
    pBytes->push_back((uint8_t)(value >> 8));
}

// Operations

bool SoundDesc_Read(const std::string &text, const std::string &fileName, std::vector<SoundDesc> *pSounds,
                    DescDiag *pDiag)
{
    DescReader reader;
    reader.pDiag = pDiag;
    // A name the caller has already set is kept.
    if (pDiag->fileName.empty())
        pDiag->fileName = fileName;
    return DescReader_Read(&reader, text, fileName, [&](const toml::table &root) {
        DescReader_CheckKeys(&reader, root, "a sound description", {"sound"});
        DescReader_ReadArray(&reader, root, "sound", pSounds,
                             [&](const toml::table &table, SoundDesc *pSound) { ReadSound(&reader, table, pSound); });
        if (pSounds->empty())
            DescReader_Error(&reader, DescPlace{}, "no [[sound]] in the description");
        // Names are compared in lower case, so "Boom" and "boom" clash.
        std::set<std::string> names;
        for (const SoundDesc &sound : *pSounds)
        {
            std::string lower;
            for (char c : sound.name)
                lower += (char)std::tolower((unsigned char)c);
            // Sounds without a name are passed over: ReadSound requires one, and two of them
            // should not be reported as duplicates as well.
            if (!sound.name.empty() && !names.insert(lower).second)
                DescReader_Error(&reader, sound.place, "a second sound named " + DescReader_Quoted(sound.name));
        }
    });
}

bool SoundDesc_Load(const char *pPath, std::vector<SoundDesc> *pSounds, DescDiag *pDiag)
{
    std::string text, error;
    if (pDiag->fileName.empty())
        pDiag->fileName = pPath;
    if (!DescReader_ReadFile(pPath, &text, &error))
    {
        // Line and column are 0 because no text was read to point into.
        DescDiag_Error(pDiag, DescPlace{pPath, 0, 0}, error);
        return false;
    }
    return SoundDesc_Read(text, pPath, pSounds, pDiag);
}

// Gives the same samples for the same description each time, since all randomness comes from the
// seed. Every variant is rendered before any is scaled, so they share one scale and keep their
// loudness relative to each other.
std::vector<std::vector<int16_t>> SoundBuild_Render(const SoundDesc &sound)
{
    // Must round as the length check in ReadSound does, or a sound that passed could come out
    // longer than was counted.
    const size_t length = (size_t)std::ceil(sound.length * sound.rate / 1000.0);
    // A loop of 1000 samples is rendered as 1250, and the last 250 are folded back into the start.
    const size_t fade = sound.bLoop ? (size_t)(length * SOUND_LOOP_FADE) : 0;
    std::vector<std::vector<double>> rendered;
    double loudest = 0;
    for (uint32_t v = 0; v < sound.variants; ++v)
    {
        std::vector<double> samples(length + fade, 0.0);
        // Each variant starts its own stream, so raising the number of variants leaves the earlier
        // ones' noise as it was. The sums wrap in 32 bits.
        Noise noise{sound.seed * 2654435761u + v * 40503u + 1};
        for (const SoundLayer &layer : sound.layers)
            RenderLayer(sound, layer, &noise, &samples);
        // The loop's last stretch fades out over its first, which fades in: no seam.
        for (size_t i = 0; i < fade; ++i)
        {
            // With 1000 samples and a fade of 250, sample 0 becomes sample 1000, the natural
            // successor of 999 where the loop jumps back. Sample 125 is half itself and half 1125.
            const double w = (double)i / fade;
            samples[i] = samples[i] * w + samples[length + i] * (1 - w);
        }
        // Drops the folded tail before measuring, so only samples that are kept set the peak.
        samples.resize(length);
        for (double s : samples)
            loudest = std::fmax(loudest, std::fabs(s));
        rendered.push_back(std::move(samples));
    }
    // A peak of 0.5 with a loudest sample of 2 gives 8191.75, which brings that sample to about
    // half of full scale. Pure silence gets 0 instead of a division by zero.
    const double scale = loudest > 0 ? sound.peak * 32767.0 / loudest : 0;
    std::vector<std::vector<int16_t>> variants;
    for (const std::vector<double> &samples : rendered)
    {
        std::vector<int16_t> out(samples.size());
        for (size_t i = 0; i < samples.size(); ++i)
        {
            const double s = std::round(samples[i] * scale);
            out[i] = (int16_t)(s > 32767 ? 32767 : s < -32768 ? -32768 : s);
        }
        variants.push_back(std::move(out));
    }
    return variants;
}

// Lays out eight 32-bit words, then a first sample and a count for each variant, then all samples
// end to end. The rate and loop flag come from the sound, so the variants must have been rendered
// from the same one.
std::vector<uint8_t> SoundBuild_File(const SoundDesc &sound, const std::vector<std::vector<int16_t>> &variants)
{
    uint32_t total = 0;
    for (const std::vector<int16_t> &v : variants)
        total += (uint32_t)v.size();
    std::vector<uint8_t> bytes;
    PutU32(&bytes, qnSOUNDFILE_MAGIC);
    PutU32(&bytes, qnSOUNDFILE_VERSION);
    PutU32(&bytes, sound.rate);
    PutU32(&bytes, sound.bLoop ? (uint32_t)qnSoundFileFlag_Loop : 0u);
    PutU32(&bytes, (uint32_t)variants.size());
    PutU32(&bytes, total);
    PutU32(&bytes, 0);
    PutU32(&bytes, 0);
    // Counted in samples, not bytes, from the start of the sample data: three variants of 1000
    // begin at 0, 1000 and 2000.
    uint32_t first = 0;
    for (const std::vector<int16_t> &v : variants)
    {
        PutU32(&bytes, first);
        PutU32(&bytes, (uint32_t)v.size());
        first += (uint32_t)v.size();
    }
    for (const std::vector<int16_t> &v : variants)
    {
        for (int16_t s : v)
            PutU16(&bytes, (uint16_t)s);
    }
    return bytes;
}

// Wraps a single variant. WAV has no place here for the loop flag, so a loop is written as one
// pass.
std::vector<uint8_t> SoundBuild_Wav(const std::vector<int16_t> &samples, uint32_t rate)
{
    std::vector<uint8_t> bytes;
    const uint32_t dataSize = (uint32_t)samples.size() * 2;
    auto tag = [&](const char *pTag) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)pTag[i]);
    };
    tag("RIFF");
    // The size leaves out the tag and this field itself: 4 for "WAVE", 24 for the format chunk and
    // 8 for the data chunk's header make 36.
    PutU32(&bytes, 36 + dataSize);
    tag("WAVE");
    tag("fmt ");
    PutU32(&bytes, 16);
    PutU16(&bytes, 1);       // PCM
    PutU16(&bytes, 1);       // mono
    PutU32(&bytes, rate);
    // Bytes a second, then bytes a sample, then bits a sample; all three follow from 16-bit mono
    // and must change together.
    PutU32(&bytes, rate * 2);
    PutU16(&bytes, 2);
    PutU16(&bytes, 16);
    tag("data");
    PutU32(&bytes, dataSize);
    for (int16_t s : samples)
        PutU16(&bytes, (uint16_t)s);
    return bytes;
}
