/*
 * Holds the current frame's events in one fixed array: clearing resets just the two counters,
 * posting appends at the count, and readers stop at the count, so older entries stay behind
 * unseen.
 */
#include "game/runnerevents.h"

#include "game/player.h"
#include "game/racemanager.h"
#include "qnengine/qnassert.h"

// Records

struct RunnerEvents
{
    uint32_t numberOfEvents;
    uint32_t numberDropped;
    RunnerEvent events[RUNNEREVENTS_MAX_EVENTS];
};

// Module globals

static RunnerEvents g_runnerEvents;

// Indexed by RunnerEventType, so the order must follow the enum; a type added there without a name
// here leaves a null entry.
static constexpr const char *s_typeNames[RunnerEvent_Max] = {"StateEntered", "Landed", "TrickMulCollected",
                                                                      "FootContact"};

// Operations

void RunnerEvents_Clear(void)
{
    g_runnerEvents.numberOfEvents = 0;
    g_runnerEvents.numberDropped = 0;
}

void RunnerEvents_Post(const Player *pPlayer, RunnerEventType type, int32_t value, int32_t other)
{
    qnASSERT(pPlayer && type >= 0 && type < RunnerEvent_Max);
    if (g_runnerEvents.numberOfEvents >= RUNNEREVENTS_MAX_EVENTS)
    {
        g_runnerEvents.numberDropped++;
        return;
    }
    // The position is copied, so the event keeps the place of posting when the runner moves on.
    g_runnerEvents.events[g_runnerEvents.numberOfEvents++] = {type, RaceManager_GetPlayerSlot(pPlayer),
                                                              *Player_GetPosition(pPlayer), value, other};
}

uint32_t RunnerEvents_GetNumberOfEvents(void)
{
    return g_runnerEvents.numberOfEvents;
}

// The pointer leads into the array itself: after the next clear, new events overwrite what it
// shows.
const RunnerEvent *RunnerEvents_GetEvent(uint32_t index)
{
    return index < g_runnerEvents.numberOfEvents ? &g_runnerEvents.events[index] : nullptr;
}

uint32_t RunnerEvents_GetNumberDropped(void)
{
    return g_runnerEvents.numberDropped;
}

const char *RunnerEvents_GetTypeName(RunnerEventType type)
{
    return type >= 0 && type < RunnerEvent_Max ? s_typeNames[type] : "?";
}
