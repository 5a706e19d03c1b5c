// The launcher's input scripts and recordings: any text ends in a script or in a
// refusal, in time; a script holds only the fifteen buttons, and what a recording
// holds keeps the order its lines promise.
#include "fuzz/fuzzsupport.h"
#include "game/ghostplayercontroller.h"
#include "launcher/options.h"
#include "launcher/recording.h"

#include <cstdlib>
#include <cstring>

static void Fuzz_CheckRecording(const Options &options)
{
    const Recording *pRecording = options.pRecording;
    FuzzSupport_Check(pRecording->bEnded && pRecording->version[0], "a recording without its version or end");
    for (uint32_t i = 0; i < pRecording->numberOfChecks; ++i)
    {
        const RecordingCheck &check = pRecording->pChecks[i];
        FuzzSupport_Check(check.frame <= pRecording->numberOfFrames, "a check past the end");
        FuzzSupport_Check(i == 0 || check.frame > pRecording->pChecks[i - 1].frame, "checks out of order");
        FuzzSupport_Check(check.snapshot.numberOfRunners <= RECORDING_MAX_RUNNERS, "more runners than slots");
    }
    for (uint32_t i = 0; i < pRecording->numberOfRaces; ++i)
    {
        const RecordingRace &race = pRecording->pRaces[i];
        FuzzSupport_Check(race.leaveFrame == 0 || race.leaveFrame > race.frame, "a race left before it began");
        FuzzSupport_Check(i == 0 || race.frame >= pRecording->pRaces[i - 1].leaveFrame, "races overlap");
    }
    // The ghost's buttons of its first race: never more than the race's frames.
    uint32_t numberOfFrames = 0;
    GhostButtons *pButtons =
        Recording_GetRaceButtons(pRecording, options.pInputSteps, options.numberOfInputSteps, 0x0400, &numberOfFrames);
    if (pButtons)
    {
        const RecordingRace &race = pRecording->pRaces[0];
        const uint32_t last = race.leaveFrame ? race.leaveFrame - 1 : pRecording->numberOfFrames;
        FuzzSupport_Check(numberOfFrames <= last - race.frame + 1, "a ghost longer than its race");
        for (uint32_t i = 0; i < numberOfFrames; ++i)
            FuzzSupport_Check((pButtons[i].pressed & ~pButtons[i].held) == 0, "a button pressed but not held");
    }
    std::free(pButtons);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    // The launcher reads the script's bytes as they are: a zero byte among them is refused.
    Options options;
    std::memset(&options, 0, sizeof(options));
    if (Options_ParseInputScript("fuzz", (const char *)pData, size, &options))
    {
        FuzzSupport_Check(!std::memchr(pData, 0, size), "a script with a zero byte taken");
        FuzzSupport_Check(options.pInputSteps != nullptr, "a script without its steps");
        for (uint32_t i = 0; i < options.numberOfInputSteps; ++i)
            FuzzSupport_Check((options.pInputSteps[i].buttons & ~0x7FFFu) == 0, "a button beyond the fifteen");
        if (options.pRecording)
            Fuzz_CheckRecording(options);
    }
    else
    {
        FuzzSupport_Check(!options.pInputSteps && !options.pRecording, "a refused script left behind");
    }
    Options_Free(&options);
    return 0;
}
