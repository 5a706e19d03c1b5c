// Sounds and the mixer: sounds loaded by name from ".qnw" files (qnsoundformat.h) into a fixed
// pool, and a fixed pool of voices that play them, one-shot or looping, each with its own volume
// and pitch, either flat (menus, the city's hum) or from a place in the world, made quieter with
// distance and panned from the listener (the camera). Everything is mixed in 16.16 fixed point
// into 16-bit stereo at qnSOUND_MIX_RATE, so the same calls always give the same samples.
//
// Threads: the game calls every operation below from its one thread. The mixer runs wherever the
// output wants samples (the platform's audio thread, or qnSoundManager_Mix called by a test or a
// recorder). The two meet in one hand-over record under the platform's audio lock:
// qnSoundManager_Update copies the voices the game wants into it and takes back which have
// ended; the mixer, at the start of each mix, copies them out and leaves its ended voices. The
// game holds the lock only for its copy (SDL holds it for the whole of each callback, a fraction
// of a millisecond); nothing else is shared, and a sound's samples stay put until the manager
// shuts down (after the output has stopped).
//
// Without an output device nothing is mixed unless someone calls qnSoundManager_Mix; voices
// still start, play out by the clock of those calls, and report their ends.
#pragma once

#include "qnengine/qnsoundformat.h"
#include "qnengine/qntypes.h"

#include <cstdint>

struct qnFileStream;

#define qnSOUND_MIX_RATE 44100
#define qnSOUND_MAX_SOUNDS 64
#define qnSOUND_MAX_VOICES 16
// Output frames (a left and a right sample) one game frame lasts: 44100 / 30.
#define qnSOUND_FRAMES_PER_GAME_FRAME 1470
// Any variant, picked at random but never the one played last (when there are several).
#define qnSOUND_ANY_VARIANT 0xFFFFFFFFu

struct qnSound
{
    char name[qnNAME_LENGTH];
    uint32_t sampleRate;
    uint32_t flags;                   // qnSoundFileFlag bits
    uint32_t numberOfVariants;
    uint32_t firstSamples[qnSOUNDFILE_MAX_VARIANTS];     // of each variant, into pSamples
    uint32_t numberOfSamples[qnSOUNDFILE_MAX_VARIANTS];  // of each variant, at least 1
    int16_t *pSamples;                // owned
    uint32_t lastVariant;             // the variant played last; qnSOUND_ANY_VARIANT before the first
};

// 0 is no voice; a handle stays unique while its voice plays, and goes stale when it ends.
typedef uint32_t qnVoice;

struct qnSoundPlay
{
    qnFixed volume;                   // 1.0 as made; 0 silent
    qnFixed pitch;                    // 1.0 as made; 2.0 an octave up, twice as short; 0 means 1.0
    uint32_t variant;                 // index, or qnSOUND_ANY_VARIANT
    bool b3D;                         // heard from pos, else flat and centred
    qnVector pos;
};

// Distances (16.16 world units) of a voice in the world: full volume up to the first, silent from
// the second, falling off as the square of the way between.
#define qnSOUND_NEAR_DISTANCE (3 * qnFIXED_ONE)
#define qnSOUND_FAR_DISTANCE (45 * qnFIXED_ONE)
// A voice wholly to one side still reaches the other ear at this share.
#define qnSOUND_FAR_EAR 0x4CCC  // 0.3

// Engine table
bool qnSoundManager_Init(void);                          // the pools, no output; true
void qnSoundManager_Shutdown(void);                      // closes the output, then frees every sound

// Output
bool qnSoundManager_OpenOutput(void);                    // the platform's audio device; false (said once, on the console) when there is none
void qnSoundManager_SetCapture(bool bCapture);           // before the output opens: it is then the caller's qnSoundManager_Mix, not a device (kept across starts)
void qnSoundManager_CloseOutput(void);                   // stops the device's mixing; voices stay
bool qnSoundManager_IsOutputOpen(void);
void qnSoundManager_Mix(int16_t *pStereo, uint32_t numberOfFrames); // interleaved left, right; what the output plays

// Sounds, shared by name; they live until shutdown
qnSound *qnSound_Read(qnFileStream *pFileStream, const char *pName); // a ".qnw" file here, checked whole; null (the fault reported) when it is not one
qnSound *qnSoundManager_LoadSound(const char *pName);    // "<name>.qnw" in the current folder, or the one loaded before; null on failure
qnSound *qnSoundManager_FindSound(const char *pName);    // a loaded sound, or null
uint32_t qnSoundManager_GetNumberOfSounds(void);
uint32_t qnSound_GetDuration(const qnSound *pSound, uint32_t variant); // milliseconds of one variant at pitch 1.0
uint32_t qnSound_PickVariant(qnSound *pSound);           // as qnSOUND_ANY_VARIANT picks, remembered as played

// Voices
qnVoice qnSoundManager_Play(qnSound *pSound, const qnSoundPlay *pPlay); // 0 when every voice loops; a full pool ends its oldest one-shot
void qnSoundManager_SetVoice(qnVoice voice, qnFixed volume, qnFixed pitch, const qnVector *pPos); // a playing voice's settings; pPos null keeps it where it is
void qnSoundManager_Stop(qnVoice voice);                 // nothing for a stale handle
void qnSoundManager_StopAll(void);
bool qnSoundManager_IsPlaying(qnVoice voice);            // started and not yet known to have ended
uint32_t qnSoundManager_GetNumberOfVoices(void);         // voices playing
void qnSoundManager_SetListener(const qnMatrix *pMatrix);  // right, up, at and position of the ears
void qnSoundManager_SetMasterVolume(qnFixed volume);     // 1.0 as made (the start); 0 silent
void qnSoundManager_Update(void);                        // once a frame: what the voices should sound like, handed to the mixer
void qnSoundManager_GetVoiceGains(qnVoice voice, qnFixed *pLeft, qnFixed *pRight); // as last handed over; 0 for a stale handle
