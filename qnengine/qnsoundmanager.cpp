/*
 * Plays loaded sounds through a fixed set of voices and mixes them into 16-bit stereo. The game's
 * calls change only the game's own voice records; the update copies each voice's wish into one
 * shared record under the audio lock. The mixer takes those wishes at the start of each mix, works
 * on private copies, and leaves the serials of voices that have played out, which the next update
 * uses to free them. Initialisation must come first, then opening the output and regular updates,
 * since a started or changed voice is not heard before an update. Sounds stay loaded until
 * shutdown.
 */
#include "qnengine/qnsoundmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsoundformat.h"
#include "qnengine/qnstring.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Constants

static_assert(qnSOUND_MAX_VOICES <= 16, "a handle keeps the voice's index in 4 bits");

// The mixer works in blocks of this many frames; a voice's gains move toward new ones once a
// sub-block, a quarter of the way each time, so that a change of volume does not click.
#define SOUND_MIX_BLOCK 256
// Counted from the start of each block, so a block shorter than 64 frames still moves the gains
// once.
#define SOUND_GAIN_SUB_BLOCK 64
// A quarter of a difference of 1 to 3 is 0 in integers, so a rising gain would stop just short of
// its target. Differences below 4 jump straight to it.
#define SOUND_GAIN_SNAP 4
// Slowest and fastest playback, in source samples an output frame (16.16).
#define SOUND_MIN_STEP 0x100
// The lower bound keeps a voice moving forward, by 1/256 of a sample a frame; the upper one skips
// at most 16 samples a frame.
#define SOUND_MAX_STEP (16 * qnFIXED_ONE)

// Records

// What the game wants of a voice: all that the mixer reads of it.
struct qnSoundWish
{
    const qnSound *pSound;   // null: the voice is free
    uint32_t serial;         // new at every start
    uint32_t variant;
    uint32_t step;           // source samples an output frame, 16.16
    qnFixed gainLeft, gainRight;
    bool bLoop;
};

// A voice as the game keeps it.
struct qnSoundVoice
{
    qnSoundWish wish;
    qnFixed volume, pitch;
    bool b3D;
    qnVector pos;
};

// A voice as the mixer plays it.
struct qnSoundMixVoice
{
    qnSoundWish wish;
    // 64 bits are needed: 960000 samples shifted left by 16 no longer fit in 32.
    uint64_t position;       // 32.16 into the variant's samples
    qnFixed gainLeft, gainRight; // moving toward the wish's
    // Set by the mixer and kept until another wish arrives, so the end is reported again at each
    // hand-over until the game has seen it.
    bool bEnded;
};

// The one record both threads touch, under the platform's audio lock.
struct qnSoundHandOver
{
    qnSoundWish voices[qnSOUND_MAX_VOICES];
    uint32_t endedSerials[qnSOUND_MAX_VOICES];   // the serial of each voice that has played out; 0 for none
};

// Apart from the hand-over, the fields belong either to the game's side or to the mixer's, which
// is why most calls take no lock.
struct qnSoundManager
{
    bool bStarted;
    bool bCapture;           // set before the engine starts by a program that mixes for itself; kept across starts
    bool bOutputOpen;
    bool bNoOutputSaid;
    uint32_t numberOfSounds;
    qnSound sounds[qnSOUND_MAX_SOUNDS];
    uint32_t nextSerial;
    uint32_t randomState;    // the variants' own, so that the game's random numbers stay the game's
    qnFixed masterVolume;
    qnMatrix listener;
    qnSoundVoice voices[qnSOUND_MAX_VOICES];
    qnSoundHandOver handOver;
    // The mixer's side: only the mixing thread touches these.
    qnSoundMixVoice mixVoices[qnSOUND_MAX_VOICES];
    int32_t accumulator[SOUND_MIX_BLOCK * 2];
};

// Module globals

static qnSoundManager g_soundManager;

// Internal functions

static uint32_t qnSoundManager_Random(void)
{
    // The multiplication wraps at 32 bits by design. The low bits of such a generator repeat after
    // short periods, so the lowest 8 are dropped and 24 remain.
    g_soundManager.randomState = g_soundManager.randomState * 1664525u + 1013904223u;
    return g_soundManager.randomState >> 8;
}

// Packs the voice's index into the low 4 bits and the serial above them, plus 1. Index 3 with
// serial 5 gives 5 * 16 + 3 + 1 = 84; taking 1 off again gives 83, whose low 4 bits are 3 and
// whose rest is 5.
static qnVoice qnSoundManager_Handle(uint32_t index, uint32_t serial)
{
    return (serial << 4) + index + 1;
}

// The voice a handle names while it still plays, or null.
static qnSoundVoice *qnSoundManager_VoiceOf(qnVoice voice)
{
    if (voice == 0)
        return nullptr;
    qnSoundVoice &v = g_soundManager.voices[(voice - 1) & 15];
    // The serial must match as well as the index: once a voice has been taken over by another
    // sound, the old handle finds a different serial and names nothing.
    return v.wish.pSound && v.wish.serial == (voice - 1) >> 4 ? &v : nullptr;
}

// The length of d (16.16), or qnSOUND_FAR_DISTANCE when it is at least that: the square root of
// the 32.32 sum of squares, found bit by bit.
static qnFixed qnSoundManager_Distance(const qnVector &d)
{
    // One axis reaching the far distance settles the answer without a root. The converse does not
    // hold: three shorter axes can still add up to a longer diagonal, so the root is compared
    // again at the end.
    for (qnFixed c : {d.x, d.y, d.z})
    {
        if (c >= qnSOUND_FAR_DISTANCE || c <= -qnSOUND_FAR_DISTANCE)
            return qnSOUND_FAR_DISTANCE;
    }
    uint64_t squared = (uint64_t)((int64_t)d.x * d.x) + (uint64_t)((int64_t)d.y * d.y) + (uint64_t)((int64_t)d.z * d.z);
    uint64_t root = 0;
    // Tries result bits from the highest down, starting at the largest power of four in 64 bits.
    // The root of a 32.32 number is 16.16: for d = (3, 4, 0) the sum is 25.0 and the root 5.0, or
    // 5 << 16.
    for (uint64_t bit = (uint64_t)1 << 62; bit; bit >>= 2)
    {
        if (squared >= root + bit)
        {
            squared -= root + bit;
            root = (root >> 1) + bit;
        }
        else
            root >>= 1;
    }
    return root >= (uint64_t)qnSOUND_FAR_DISTANCE ? qnSOUND_FAR_DISTANCE : (qnFixed)root;
}

// Volume times distance fall-off, and the two ears' shares from where the voice stands to the
// listener's right.
static void qnSoundManager_ComputeGains(qnSoundVoice *pVoice)
{
    qnFixed gain = qnFixed_Mul(pVoice->volume, g_soundManager.masterVolume);
    qnFixed left = qnFIXED_ONE, right = qnFIXED_ONE;
    if (pVoice->b3D)
    {
        const qnMatrix &ears = g_soundManager.listener;
        const qnVector d = qnVector_Sub(pVoice->pos, ears.pos);
        const qnFixed units = qnSoundManager_Distance(d);
        if (units >= qnSOUND_FAR_DISTANCE)
            gain = 0;
        else
        {
            // Full volume up to the near distance, then the square of the remaining share: halfway
            // between near and far the share is 0.5 and the gain falls to a quarter.
            if (units > qnSOUND_NEAR_DISTANCE)
            {
                const qnFixed share = (qnFixed)((int64_t)(qnSOUND_FAR_DISTANCE - units) * qnFIXED_ONE /
                                                (qnSOUND_FAR_DISTANCE - qnSOUND_NEAR_DISTANCE));
                gain = qnFixed_Mul(gain, qnFixed_Mul(share, share));
            }
            // A voice exactly at the listener has no direction and would divide by zero; both ears
            // keep their full share.
            if (units > 0)
            {
                // The offset along the listener's right axis over the distance: 1 is fully right,
                // -1 fully left. This needs a right axis of unit length. Rounding can carry the
                // quotient slightly past 1, hence the clamp.
                qnFixed pan = (qnFixed)((int64_t)qnVector_Dot(d, ears.right) * qnFIXED_ONE / units);
                pan = pan > qnFIXED_ONE ? qnFIXED_ONE : pan < -qnFIXED_ONE ? -qnFIXED_ONE : pan;
                // Only the ear turned away gets quieter, down to qnSOUND_FAR_EAR when the voice is
                // fully to one side. In the second branch pan is negative, so adding the product
                // lowers the right share.
                const qnFixed fade = qnFIXED_ONE - qnSOUND_FAR_EAR;
                if (pan > 0)
                    left -= qnFixed_Mul(pan, fade);
                else
                    right += qnFixed_Mul(pan, fade);
            }
        }
    }
    pVoice->wish.gainLeft = qnFixed_Mul(gain, left);
    pVoice->wish.gainRight = qnFixed_Mul(gain, right);
}

// Pitch scaled by the ratio of the sound's rate to the mixer's, a pitch of 0 counting as normal. A
// sound at half the mixer's rate and normal pitch steps 0x8000, half a sample a frame. A negative
// pitch ends up at the slowest step.
static uint32_t qnSoundManager_Step(const qnSound *pSound, qnFixed pitch)
{
    int64_t step = (int64_t)(pitch ? pitch : qnFIXED_ONE) * pSound->sampleRate / qnSOUND_MIX_RATE;
    return (uint32_t)(step < SOUND_MIN_STEP ? SOUND_MIN_STEP : step > SOUND_MAX_STEP ? SOUND_MAX_STEP : step);
}

// Going from 0 to 65536, successive calls give 16384, 28672, 37888 and so on, until the snap
// closes the last few units.
static qnFixed qnSoundManager_EaseGain(qnFixed current, qnFixed target)
{
    const qnFixed difference = target - current;
    if (difference > -SOUND_GAIN_SNAP && difference < SOUND_GAIN_SNAP)
        return target;
    return current + (difference >> 2);
}

// One voice into the accumulator; false once it has played out.
static bool qnSoundManager_MixVoice(qnSoundMixVoice *pVoice, int32_t *pAccumulator, uint32_t numberOfFrames)
{
    const qnSound *pSound = pVoice->wish.pSound;
    const int16_t *pSamples = pSound->pSamples + pSound->firstSamples[pVoice->wish.variant];
    const uint64_t length = pSound->numberOfSamples[pVoice->wish.variant];
    // Never zero, because the reader refuses empty variants; the remainder taken below depends on
    // that.
    const uint64_t end = length << 16;
    const uint32_t step = pVoice->wish.step;
    uint64_t position = pVoice->position;
    for (uint32_t frame = 0; frame < numberOfFrames; ++frame)
    {
        if (frame % SOUND_GAIN_SUB_BLOCK == 0)
        {
            pVoice->gainLeft = qnSoundManager_EaseGain(pVoice->gainLeft, pVoice->wish.gainLeft);
            pVoice->gainRight = qnSoundManager_EaseGain(pVoice->gainRight, pVoice->wish.gainRight);
        }
        // Tested before the samples are read, so the index below stays inside the variant however
        // far the last step went.
        if (position >= end)
        {
            if (!pVoice->wish.bLoop)
            {
                pVoice->position = position;
                return false;
            }
            // The remainder keeps the overshoot, so a loop holds its exact pitch; it also copes
            // with a step longer than the whole variant, where one subtraction would not be
            // enough.
            position %= end;
        }
        const uint32_t index = (uint32_t)(position >> 16);
        const int32_t fraction = (int32_t)(position & 0xFFFF);
        const int32_t a = pSamples[index];
        // Past the last sample a loop blends into its first one, so the seam is smooth, while a
        // one-shot holds its last value.
        const int32_t b = index + 1 < length ? pSamples[index + 1] : pVoice->wish.bLoop ? pSamples[0] : a;
        // Blends linearly: a = 100, b = 200 and a fraction of 0x8000 give 150. The product is 64
        // bits wide because a difference of up to 65535 times the fraction overflows 32.
        const int32_t sample = a + (int32_t)(((int64_t)(b - a) * fraction) >> 16);
        // Added at 32 bits without limiting, as voices may cancel each other out; the sum is held
        // to 16 bits once all of them are in.
        pAccumulator[2 * frame] += (int32_t)(((int64_t)sample * pVoice->gainLeft) >> 16);
        pAccumulator[2 * frame + 1] += (int32_t)(((int64_t)sample * pVoice->gainRight) >> 16);
        position += step;
    }
    pVoice->position = position;
    return true;
}

// The mixing thread's side of the hand-over: leaves the ended voices, takes the wished ones.
static void qnSoundManager_TakeHandOver(void)
{
    // The lock covers only this copying. The mixing itself runs afterwards on the mixer's own
    // records, so the game's update does not wait for it.
    qnPlatform_LockAudio();
    qnSoundHandOver &handOver = g_soundManager.handOver;
    for (uint32_t i = 0; i < qnSOUND_MAX_VOICES; ++i)
    {
        qnSoundMixVoice &voice = g_soundManager.mixVoices[i];
        // Must come before the wish is overwritten below, since it reports the serial of the voice
        // that was just playing.
        handOver.endedSerials[i] = voice.wish.pSound && voice.bEnded ? voice.wish.serial : 0;
        const qnSoundWish &wish = handOver.voices[i];
        // With an unchanged serial the position and current gains stay, so new volumes glide in. A
        // freed voice arrives here with a null sound and falls silent at once.
        if (wish.pSound != voice.wish.pSound || wish.serial != voice.wish.serial)
        {
            // A voice started: from its first sample at its own volume.
            voice.position = 0;
            voice.bEnded = false;
            // Starting at the wished gain rather than easing up from 0 keeps the attack of a short
            // sound.
            voice.gainLeft = wish.gainLeft;
            voice.gainRight = wish.gainRight;
        }
        voice.wish = wish;
    }
    qnPlatform_UnlockAudio();
}

static void qnSoundManager_MixCallback(int16_t *pStereo, uint32_t numberOfFrames)
{
    qnSoundManager_Mix(pStereo, numberOfFrames);
}

// Reports the fault and returns false, so that a check can refuse the file in a single statement.
// The text goes through "%s" and is not itself read as a format.
static bool qnSoundManager_Fail(qnFileStream *pFileStream, const char *pWhat)
{
    qnFileManager_ReportFault(pFileStream, "%s", pWhat);
    return false;
}

// With an item size of 1 the returned count is in bytes, so a short read shows up as a smaller
// number and counts as failure.
static bool qnSoundManager_ReadExactly(qnFileStream *pFileStream, void *pBuffer, uint32_t size)
{
    return pFileStream->Read(pBuffer, 1, (int)size, pFileStream) == (int)size;
}

// Header and variants checked against each other and against the length of the file.
static bool qnSoundManager_CheckLayout(qnFileStream *pFileStream, const qnSoundFileHeader &header,
                                       const qnSoundFileVariant *pVariants, int64_t fileSize)
{
    for (uint32_t i = 0; i < header.numberOfVariants; ++i)
    {
        const qnSoundFileVariant &variant = pVariants[i];
        // Added in 64 bits: a first sample of 0xFFFFFFFF plus 2 samples would wrap to 1 in 32 bits
        // and pass.
        if (variant.numberOfSamples == 0 ||
            (uint64_t)variant.firstSample + variant.numberOfSamples > header.numberOfSamples)
            return qnSoundManager_Fail(pFileStream, "a variant lies outside the samples");
    }
    // For example, 2 variants and 1000 samples make 32 + 2 * 8 + 1000 * 2 = 2048 bytes.
    const int64_t expected = (int64_t)sizeof(qnSoundFileHeader) +
                             (int64_t)header.numberOfVariants * (int64_t)sizeof(qnSoundFileVariant) +
                             (int64_t)header.numberOfSamples * 2;
    if (fileSize < expected)
        return qnSoundManager_Fail(pFileStream, "the samples are cut short");
    if (fileSize > expected)
        return qnSoundManager_Fail(pFileStream, "more follows the samples than the header says");
    return true;
}

// Must pass before anything else in the header is used: the limit on variants keeps the next read
// inside its eight-element array, and the limit on samples bounds the allocation.
static bool qnSoundManager_CheckHeader(qnFileStream *pFileStream, const qnSoundFileHeader &header)
{
    if (header.magic != qnSOUNDFILE_MAGIC)
        return qnSoundManager_Fail(pFileStream, "not a sound file (no \"QNSW\" at its start)");
    if (header.version != qnSOUNDFILE_VERSION)
        return qnSoundManager_Fail(pFileStream, "a sound file of another version");
    if (header.sampleRate < qnSOUNDFILE_MIN_RATE || header.sampleRate > qnSOUNDFILE_MAX_RATE)
        return qnSoundManager_Fail(pFileStream, "a sample rate outside 8000 to 48000");
    if (header.flags & ~(uint32_t)qnSoundFileFlag_All || header.reserved[0] || header.reserved[1])
        return qnSoundManager_Fail(pFileStream, "unknown flags or reserved fields set");
    if (header.numberOfVariants == 0 || header.numberOfVariants > qnSOUNDFILE_MAX_VARIANTS)
        return qnSoundManager_Fail(pFileStream, "a number of variants outside 1 to 8");
    if (header.numberOfSamples == 0 || header.numberOfSamples > qnSOUNDFILE_MAX_SAMPLES)
        return qnSoundManager_Fail(pFileStream, "a number of samples outside 1 to 960000");
    return true;
}

// Everything cleared but the capture, which the program chose before the engine started.
static void qnSoundManager_Clear(void)
{
    const bool bCapture = g_soundManager.bCapture;
    std::memset(&g_soundManager, 0, sizeof(g_soundManager));
    g_soundManager.bCapture = bCapture;
}

// Operations: engine table

bool qnSoundManager_Init(void)
{
    qnSoundManager_Clear();
    g_soundManager.bStarted = true;
    g_soundManager.randomState = 0x504C494D;  // the same variants in every run
    g_soundManager.masterVolume = qnFIXED_ONE;
    // The listener starts at the origin with unit axes, so panning works before the game sets one.
    g_soundManager.listener.right = {qnFIXED_ONE, 0, 0};
    g_soundManager.listener.up = {0, qnFIXED_ONE, 0};
    g_soundManager.listener.at = {0, 0, qnFIXED_ONE};
    return true;
}

void qnSoundManager_Shutdown(void)
{
    // Clearing also resets this flag, so a second shutdown does nothing.
    if (!g_soundManager.bStarted)
        return;
    // The output goes first because the mixer reads straight from the sample arrays freed next.
    qnSoundManager_CloseOutput();
    for (uint32_t i = 0; i < g_soundManager.numberOfSounds; ++i)
        qnFREE(g_soundManager.sounds[i].pSamples);
    qnSoundManager_Clear();
}

// Operations: output

bool qnSoundManager_OpenOutput(void)
{
    qnASSERT(g_soundManager.bStarted);
    if (g_soundManager.bOutputOpen)
        return true;
    // The mixer starts from the voices as they are now.
    qnSoundManager_TakeHandOver();
    // No device is opened here: the program calls qnSoundManager_Mix itself to get the samples.
    if (g_soundManager.bCapture)
    {
        g_soundManager.bOutputOpen = true;
        return true;
    }
    if (!qnPlatform_OpenAudio(qnSOUND_MIX_RATE, qnSoundManager_MixCallback))
    {
        // Said once per start, however often opening is tried again.
        if (!g_soundManager.bNoOutputSaid)
            std::printf("\nNo sound: %s; the game plays on silent.\n", qnPlatform_GetAudioError());
        g_soundManager.bNoOutputSaid = true;
        return false;
    }
    g_soundManager.bOutputOpen = true;
    return true;
}

// Change this only while the output is closed: closing looks at the flag to decide whether there
// is a device to close.
void qnSoundManager_SetCapture(bool bCapture)
{
    g_soundManager.bCapture = bCapture;
}

void qnSoundManager_CloseOutput(void)
{
    if (g_soundManager.bOutputOpen && !g_soundManager.bCapture)
        qnPlatform_CloseAudio();
    g_soundManager.bOutputOpen = false;
}

bool qnSoundManager_IsOutputOpen(void)
{
    return g_soundManager.bOutputOpen;
}

void qnSoundManager_Mix(int16_t *pStereo, uint32_t numberOfFrames)
{
    qnASSERT(pStereo || numberOfFrames == 0);
    // Taken once per call, so every block of a long request is mixed from the same wishes.
    qnSoundManager_TakeHandOver();
    int32_t *pAccumulator = g_soundManager.accumulator;
    while (numberOfFrames > 0)
    {
        // The accumulator holds one block, so a request for 600 frames is mixed as 256, 256 and
        // 88.
        const uint32_t frames = numberOfFrames < SOUND_MIX_BLOCK ? numberOfFrames : SOUND_MIX_BLOCK;
        std::memset(pAccumulator, 0, frames * 2 * sizeof(int32_t));
        for (qnSoundMixVoice &voice : g_soundManager.mixVoices)
        {
            // An ended voice is skipped but keeps its wish, from which the next hand-over reads
            // the serial to report.
            if (voice.wish.pSound && !voice.bEnded)
                voice.bEnded = !qnSoundManager_MixVoice(&voice, pAccumulator, frames);
        }
        // Held at the ends of the range rather than wrapped round.
        for (uint32_t i = 0; i < frames * 2; ++i)
        {
            const int32_t sample = pAccumulator[i];
            pStereo[i] = (int16_t)(sample > 32767 ? 32767 : sample < -32768 ? -32768 : sample);
        }
        pStereo += frames * 2;
        numberOfFrames -= frames;
    }
}

// Operations: sounds

qnSound *qnSound_Read(qnFileStream *pFileStream, const char *pName)
{
    qnASSERT(pFileStream && pName);
    qnASSERT(g_soundManager.bStarted);
    if (g_soundManager.numberOfSounds >= qnSOUND_MAX_SOUNDS)
    {
        qnSoundManager_Fail(pFileStream, "no room for another sound (64 are loaded)");
        return nullptr;
    }
    // The length is measured from the stream's current position to its end, and the position is
    // then restored, so the sound need not begin at offset 0.
    const int start = pFileStream->Tell(pFileStream);
    if (start < 0 || pFileStream->Seek(pFileStream, 0, 2) != 0)
        return nullptr;
    const int64_t fileSize = (int64_t)pFileStream->Tell(pFileStream) - start;
    if (pFileStream->Seek(pFileStream, start, 0) != 0)
        return nullptr;

    qnSoundFileHeader header;
    qnSoundFileVariant variants[qnSOUNDFILE_MAX_VARIANTS];
    if (!qnSoundManager_ReadExactly(pFileStream, &header, sizeof(header)))
    {
        qnSoundManager_Fail(pFileStream, "shorter than a sound file's header");
        return nullptr;
    }
    if (!qnSoundManager_CheckHeader(pFileStream, header))
        return nullptr;
    if (!qnSoundManager_ReadExactly(pFileStream, variants, header.numberOfVariants * sizeof(qnSoundFileVariant)))
    {
        qnSoundManager_Fail(pFileStream, "the variants are cut short");
        return nullptr;
    }
    if (!qnSoundManager_CheckLayout(pFileStream, header, variants, fileSize))
        return nullptr;

    // At most 960000 * 2 bytes after the header check, so the narrowing to 32 bits below loses
    // nothing.
    const uint64_t bytes = (uint64_t)header.numberOfSamples * sizeof(int16_t);
    if (!qnFileManager_FitsInMemory(bytes))
    {
        qnFileManager_ReportTooLarge(pFileStream, "the samples", bytes);
        return nullptr;
    }
    int16_t *pSamples = (int16_t *)qnMALLOC((uint32_t)bytes);
    if (!pSamples)
        return nullptr;
    if (!qnSoundManager_ReadExactly(pFileStream, pSamples, (uint32_t)bytes))
    {
        // The buffer belongs to no sound yet, so it has to be freed here.
        qnFREE(pSamples);
        qnSoundManager_Fail(pFileStream, "the samples are cut short");
        return nullptr;
    }

    // The slot is claimed after the last step that can fail, so a refused file leaves the table as
    // it was. The record owns the samples until shutdown, and its address stays valid that long
    // because the table does not move.
    qnSound &sound = g_soundManager.sounds[g_soundManager.numberOfSounds++];
    std::memset(&sound, 0, sizeof(sound));
    std::snprintf(sound.name, sizeof(sound.name), "%s", pName);
    sound.sampleRate = header.sampleRate;
    sound.flags = header.flags;
    sound.numberOfVariants = header.numberOfVariants;
    for (uint32_t i = 0; i < header.numberOfVariants; ++i)
    {
        sound.firstSamples[i] = variants[i].firstSample;
        sound.numberOfSamples[i] = variants[i].numberOfSamples;
    }
    sound.pSamples = pSamples;
    // Marks that no variant has been played yet, so the first pick may choose among all of them.
    sound.lastVariant = qnSOUND_ANY_VARIANT;
    return &sound;
}

qnSound *qnSoundManager_FindSound(const char *pName)
{
    qnASSERT(pName);
    for (uint32_t i = 0; i < g_soundManager.numberOfSounds; ++i)
    {
        if (qnString_CompareNoCase(g_soundManager.sounds[i].name, pName) == 0)
            return &g_soundManager.sounds[i];
    }
    return nullptr;
}

qnSound *qnSoundManager_LoadSound(const char *pName)
{
    qnASSERT(pName);
    // A name already loaded returns the same record without touching the file. A failed load
    // leaves nothing behind, so the next call tries again.
    if (qnSound *pSound = qnSoundManager_FindSound(pName))
        return pSound;
    char fileName[qnFILEMANAGER_PATH_LENGTH];
    // A name too long for the buffer is refused, as a shortened path could name a different file.
    if (std::snprintf(fileName, sizeof(fileName), "%s%s", pName, qnSOUNDFILE_EXTENSION) >= (int)sizeof(fileName))
        return nullptr;
    qnFileStream *pStream = qnFileManager_Open(fileName, "rb");
    if (!pStream)
        return nullptr;
    qnSound *pSound = qnSound_Read(pStream, pName);
    pStream->Close(pStream);
    return pSound;
}

uint32_t qnSoundManager_GetNumberOfSounds(void)
{
    return g_soundManager.numberOfSounds;
}

// Milliseconds at normal pitch, rounded down: 12000 samples at 48000 a second give 250.
uint32_t qnSound_GetDuration(const qnSound *pSound, uint32_t variant)
{
    qnASSERT(pSound && variant < pSound->numberOfVariants);
    return (uint32_t)((uint64_t)pSound->numberOfSamples[variant] * 1000 / pSound->sampleRate);
}

uint32_t qnSound_PickVariant(qnSound *pSound)
{
    qnASSERT(pSound);
    const uint32_t count = pSound->numberOfVariants;
    uint32_t variant = 0;
    if (count > 1 && pSound->lastVariant < count)
    {
        // One of the others, each as likely.
        variant = qnSoundManager_Random() % (count - 1);
        // Steps over the last variant. With 4 variants and 1 played last, the draw is 0, 1 or 2,
        // which becomes 0, 2 or 3.
        if (variant >= pSound->lastVariant)
            variant += 1;
    }
    else if (count > 1)
        variant = qnSoundManager_Random() % count;
    pSound->lastVariant = variant;
    return variant;
}

// Operations: voices

qnVoice qnSoundManager_Play(qnSound *pSound, const qnSoundPlay *pPlay)
{
    qnASSERT(pSound && pPlay);
    qnASSERT(pPlay->variant == qnSOUND_ANY_VARIANT || pPlay->variant < pSound->numberOfVariants);
    // A free voice, else the one-shot that started longest ago.
    int32_t chosen = -1;
    for (uint32_t i = 0; i < qnSOUND_MAX_VOICES && chosen < 0; ++i)
    {
        if (!g_soundManager.voices[i].wish.pSound)
            chosen = (int32_t)i;
    }
    if (chosen < 0)
    {
        for (uint32_t i = 0; i < qnSOUND_MAX_VOICES; ++i)
        {
            const qnSoundVoice &v = g_soundManager.voices[i];
            // Serials grow with each start, so the smallest is the oldest. Loops are passed over,
            // because one cut off here would not come back by itself.
            if (!v.wish.bLoop && (chosen < 0 || v.wish.serial < g_soundManager.voices[chosen].wish.serial))
                chosen = (int32_t)i;
        }
    }
    // Every voice is looping, so the sound is not played. Leaving before the variant is picked
    // keeps the random sequence and the last variant unchanged.
    if (chosen < 0)
        return 0;
    const uint32_t variant = pPlay->variant == qnSOUND_ANY_VARIANT ? qnSound_PickVariant(pSound) : pPlay->variant;
    // A variant asked for by number is remembered too, so the next random pick avoids repeating
    // it.
    if (pPlay->variant != qnSOUND_ANY_VARIANT)
        pSound->lastVariant = variant;
    qnSoundVoice &voice = g_soundManager.voices[chosen];
    // Serials fit in the 28 bits a handle keeps; 0 is none.
    g_soundManager.nextSerial = (g_soundManager.nextSerial + 1) & 0x0FFFFFFF;
    if (g_soundManager.nextSerial == 0)
        g_soundManager.nextSerial = 1;
    voice.wish.pSound = pSound;
    voice.wish.serial = g_soundManager.nextSerial;
    voice.wish.variant = variant;
    voice.wish.bLoop = (pSound->flags & qnSoundFileFlag_Loop) != 0;
    voice.volume = pPlay->volume;
    voice.pitch = pPlay->pitch;
    voice.b3D = pPlay->b3D;
    voice.pos = pPlay->pos;
    // Step and gains are derived from the pitch, volume and position stored just above, so they
    // come last.
    voice.wish.step = qnSoundManager_Step(pSound, voice.pitch);
    qnSoundManager_ComputeGains(&voice);
    return qnSoundManager_Handle((uint32_t)chosen, voice.wish.serial);
}

// A handle whose voice has ended or been replaced is ignored. A null position keeps the old one,
// and whether the voice is placed in space stays as it was when started.
void qnSoundManager_SetVoice(qnVoice voice, qnFixed volume, qnFixed pitch, const qnVector *pPos)
{
    qnSoundVoice *pVoice = qnSoundManager_VoiceOf(voice);
    if (!pVoice)
        return;
    pVoice->volume = volume;
    pVoice->pitch = pitch;
    pVoice->wish.step = qnSoundManager_Step(pVoice->wish.pSound, pitch);
    if (pPos)
        pVoice->pos = *pPos;
    qnSoundManager_ComputeGains(pVoice);
}

// Clearing the record frees the voice for the next play at once; the mixer goes quiet only after
// the next update passes the empty wish on.
void qnSoundManager_Stop(qnVoice voice)
{
    if (qnSoundVoice *pVoice = qnSoundManager_VoiceOf(voice))
        std::memset(pVoice, 0, sizeof(*pVoice));
}

void qnSoundManager_StopAll(void)
{
    std::memset(g_soundManager.voices, 0, sizeof(g_soundManager.voices));
}

// A one-shot still counts as playing after its last sample, until an update has picked up the
// mixer's report.
bool qnSoundManager_IsPlaying(qnVoice voice)
{
    return qnSoundManager_VoiceOf(voice) != nullptr;
}

uint32_t qnSoundManager_GetNumberOfVoices(void)
{
    uint32_t count = 0;
    for (const qnSoundVoice &voice : g_soundManager.voices)
        count += voice.wish.pSound ? 1 : 0;
    return count;
}

// Copies the matrix. Voices already playing are panned and faded anew at the next update.
void qnSoundManager_SetListener(const qnMatrix *pMatrix)
{
    qnASSERT(pMatrix);
    g_soundManager.listener = *pMatrix;
}

// A negative volume counts as 0; there is no upper limit here. Playing voices follow at the next
// update.
void qnSoundManager_SetMasterVolume(qnFixed volume)
{
    g_soundManager.masterVolume = volume < 0 ? 0 : volume;
}

void qnSoundManager_Update(void)
{
    // Recomputed for every playing voice, since the listener or the master volume may have
    // changed, and done before the lock to keep the locked part short.
    for (qnSoundVoice &voice : g_soundManager.voices)
    {
        if (voice.wish.pSound)
            qnSoundManager_ComputeGains(&voice);
    }
    qnPlatform_LockAudio();
    qnSoundHandOver &handOver = g_soundManager.handOver;
    for (uint32_t i = 0; i < qnSOUND_MAX_VOICES; ++i)
    {
        qnSoundVoice &voice = g_soundManager.voices[i];
        // The serial guards against a late report: if the mixer ended serial 7 but this slot has
        // since been given serial 9, the new sound is left alone.
        if (voice.wish.pSound && handOver.endedSerials[i] == voice.wish.serial)
            std::memset(&voice, 0, sizeof(voice));
        // Copied for freed voices as well, because the empty wish is what makes the mixer drop
        // them.
        handOver.voices[i] = voice.wish;
    }
    qnPlatform_UnlockAudio();
}

// Gives the gains the mixer is moving toward, not the ones it has reached, and 0 for both ears
// when the handle no longer names a playing voice.
void qnSoundManager_GetVoiceGains(qnVoice voice, qnFixed *pLeft, qnFixed *pRight)
{
    qnASSERT(pLeft && pRight);
    const qnSoundVoice *pVoice = qnSoundManager_VoiceOf(voice);
    *pLeft = pVoice ? pVoice->wish.gainLeft : 0;
    *pRight = pVoice ? pVoice->wish.gainRight : 0;
}
