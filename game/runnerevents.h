// What the runners did in this race frame, for whoever scores, sounds or shows it: a bounded list
// of events, emptied at the start of every race frame (the race's update) and filled while the
// runners update. Each event names the runner's slot, says where its feet were and carries a value
// of its type. When the list is full further events of the frame are dropped (and counted).
//
// Posted by the local controller's machine (every state change, which also tells a landing), by
// the trick multipliers (a collection) and by every runner's animation (a foot striking the ground
// where its animation marks one). Ghost runners post too: a consumer that wants only the
// live runners looks at the slot's runner.
#pragma once

#include "qnengine/qntypes.h"

#define RUNNEREVENTS_MAX_EVENTS 64

struct Player;

enum RunnerEventType : int32_t
{
    RunnerEvent_StateEntered,       // value: the PlayerState entered; other: the one left
    RunnerEvent_Landed,             // came down onto the ground from the air; value: the fall speed (16.16 a frame, down)
    RunnerEvent_TrickMulCollected,  // touched a trick multiplier, which is gone
    RunnerEvent_FootContact,        // a foot struck the ground in the animation; value: the foot (0 left, 1 right); other: the CharacterAnim
    RunnerEvent_Max
};

struct RunnerEvent
{
    RunnerEventType type;
    int32_t slot;                   // the runner's slot in the race; -1 for a runner in none
    qnVector pos;                   // the runner's feet
    int32_t value;                  // by type
    int32_t other;                  // by type
};

void RunnerEvents_Clear(void);                                      // at the start of a race frame
void RunnerEvents_Post(const Player *pPlayer, RunnerEventType type, int32_t value, int32_t other); // dropped when full
uint32_t RunnerEvents_GetNumberOfEvents(void);                      // this frame's, in the order posted
const RunnerEvent *RunnerEvents_GetEvent(uint32_t index);           // null past the last
uint32_t RunnerEvents_GetNumberDropped(void);                       // this frame's events that found the list full
const char *RunnerEvents_GetTypeName(RunnerEventType type);         // "StateEntered", "Landed", "TrickMulCollected", "FootContact"
