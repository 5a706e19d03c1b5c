// The mixer's share of a frame: 1470 stereo frames (a 30th of a second at 44.1 kHz) mixed from a
// full pool of sixteen voices of the game's own sounds, at pitches that make every voice
// interpolate, heard from places in the world. Target: under 0.2 ms a frame.
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsoundmanager.h"

#include <benchmark/benchmark.h>

#include <string>

namespace
{

void BM_SoundMixAFrameOfSixteenVoices(benchmark::State &state)
{
    if (!qnMemoryManager_Init(8 << 20) || !qnFileManager_Init() || !qnSoundManager_Init())
    {
        state.SkipWithError("the engine's core did not start");
        return;
    }
    qnPlatform_SetBaseFolder(PLIM_DATA_DIR "/sounds/");
    qnFileManager_SetDataPath(nullptr);
    const char *const names[] = {"wind", "ambience", "step_concrete", "step_metal", "land_hard", "roll", "chime",
                                 "slide"};
    qnSound *pSounds[8] = {};
    for (int i = 0; i < 8; ++i)
        pSounds[i] = qnSoundManager_LoadSound(names[i]);
    int16_t out[qnSOUND_FRAMES_PER_GAME_FRAME * 2];
    uint32_t frame = 0;
    for (auto _ : state)
    {
        // The voices that have played out make way for new ones, as in a race.
        for (int v = 0; v < qnSOUND_MAX_VOICES; ++v)
        {
            qnSound *pSound = pSounds[v % 8];
            if (!pSound || qnSoundManager_GetNumberOfVoices() >= qnSOUND_MAX_VOICES)
                break;
            qnSoundPlay play = {0xC000, 0xF000 + v * 0x800, qnSOUND_ANY_VARIANT, v % 4 != 0,
                                {(int32_t)(v - 8) * qnFIXED_ONE, 0, (int32_t)(4 + v) * qnFIXED_ONE}};
            qnSoundManager_Play(pSound, &play);
        }
        qnSoundManager_Update();
        qnSoundManager_Mix(out, qnSOUND_FRAMES_PER_GAME_FRAME);
        benchmark::DoNotOptimize(out);
        ++frame;
    }
    state.counters["voices"] = qnSoundManager_GetNumberOfVoices();
    qnSoundManager_Shutdown();
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
    qnPlatform_SetBaseFolder(nullptr);
}
BENCHMARK(BM_SoundMixAFrameOfSixteenVoices)->Unit(benchmark::kMicrosecond);

} // namespace
