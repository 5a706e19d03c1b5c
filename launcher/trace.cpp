/*
 * Turns the state of the game after a frame into one line of text and writes it to a file.
 * Trace_WriteFrame lends Trace_FormatFrame a buffer on the stack; that function asks the game, the
 * race manager, the runner events and the trial manager in turn and appends a group for what it
 * finds. Nothing is kept between frames, so the line has to be made while the frame's events are
 * still there.
 */
#include "launcher/trace.h"

#include "game/cpuplayercontroller.h"
#include "game/game.h"
#include "game/ghostplayercontroller.h"
#include "game/localplayercontroller.h"
#include "game/racemanager.h"
#include "game/runnerevents.h"
#include "game/trialmanager.h"

#include <initializer_list>

// Constants

#define TRACE_LINE_LENGTH 4096   // four runners and the most runner events a frame holds

// Indexed by game state, in the order of the GameState values. Each name is a single word, because
// spaces separate the fields of a line.
static const char *const s_gameStateNames[GameState_Max] = {"Null", "DebugMenu", "FrontEnd", "Race"};

// Internal functions

// Operations

int Trace_FormatFixed(char *pText, size_t size, int32_t value)
{
    // In integers: the text does not depend on any C library's rounding.
    const int64_t scaled = (int64_t)value * 10000;
    // Adding 32768, half of 65536, before the shift rounds to the nearest. A negative value is
    // rounded by its magnitude, as a plain shift would round halves upwards: 2048 is 312.5
    // ten-thousandths and gives 0.0313, and -2048 gives -0.0313, not -0.0312.
    const int64_t rounded = scaled >= 0 ? (scaled + 32768) >> 16 : -((-scaled + 32768) >> 16);
    const int64_t magnitude = rounded < 0 ? -rounded : rounded;
    // The sign is printed by itself because a whole part of 0 can't carry it: -32768 gives
    // -0.5000. A value that rounds to zero gets no sign.
    return std::snprintf(pText, size, "%s%lld.%04lld", rounded < 0 ? "-" : "", (long long)(magnitude / 10000),
                         (long long)(magnitude % 10000));
}

size_t Trace_FormatFrame(uint32_t frame, char *pLine, size_t size)
{
    const int32_t state = Game_GetState();
    const char *pState = state >= 0 && state < GameState_Max ? s_gameStateNames[state] : "?";
    size_t length = 0;
    // snprintf returns the length the whole text needed, even when it was cut, so the sum is held
    // at size - 1, where the terminator stands. With size 10, 6 characters there and 8 more
    // wanted, length becomes 9, and later appends add nothing.
    auto append = [&](int written) {
        if (written > 0)
            length = length + (size_t)written < size ? length + (size_t)written : size - 1;
    };
    append(std::snprintf(pLine, size, "frame %u state %s", frame, pState));
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        const Player *pPlayer = RaceManager_GetPlayer(slot);
        if (!pPlayer)
            continue;
        const char *pKind, *pMovement;
        Trace_DescribeRunner(pPlayer, &pKind, &pMovement);
        append(std::snprintf(pLine + length, size - length, " runner %u %s %s", slot, pKind, pMovement));
        const qnVector *pPos = Player_GetPosition(pPlayer);
        for (int32_t value : {pPos->x, pPos->y, pPos->z, Player_GetYaw(pPlayer)})
        {
            append(std::snprintf(pLine + length, size - length, " "));
            append(Trace_FormatFixed(pLine + length, size - length, value));
        }
    }
    // Then what the runners did in the frame.
    for (uint32_t i = 0; const RunnerEvent *pEvent = RunnerEvents_GetEvent(i); ++i)
    {
        append(std::snprintf(pLine + length, size - length, " event %d %s", (int)pEvent->slot,
                             RunnerEvents_GetTypeName(pEvent->type)));
        if (pEvent->type == RunnerEvent_StateEntered)
        {
            // Both numbers index g_playerStates, so one out of range turns both names into "?".
            const bool bKnown = pEvent->value >= 0 && pEvent->value < PlayerState_Max && pEvent->other >= 0 &&
                                pEvent->other < PlayerState_Max;
            append(std::snprintf(pLine + length, size - length, " %s %s", bKnown ? g_playerStates[pEvent->value].name : "?",
                                 bKnown ? g_playerStates[pEvent->other].name : "?"));
        }
        else if (pEvent->type == RunnerEvent_Landed)
        {
            append(std::snprintf(pLine + length, size - length, " "));
            append(Trace_FormatFixed(pLine + length, size - length, pEvent->value));
        }
        else if (pEvent->type == RunnerEvent_FootContact)
            append(std::snprintf(pLine + length, size - length, " %s", pEvent->value == 0 ? "left" : "right"));
    }
    // Then a time trial's clock and the gate the keyboard's runner heads for.
    const TrialRun *pRun = TrialManager_GetRun();
    if (pRun->pTrial)
    {
        static constexpr const char *kPhases[] = {"none", "count", "running", "finished"};
        const uint32_t next = pRun->runners[0].nextGate;
        const TrialCheckpoint *pNext =
            next < pRun->pTrial->numberOfGates ? TrialManager_GetCheckpoint(pRun->pTrial->gates[next]) : nullptr;
        // Its clock stops at its finish.
        const uint32_t clock = pRun->phase == TrialPhase_Finished ? pRun->runners[0].finishTime : pRun->clock;
        // Gates count from 0, so the last is one less than their number: with 5 gates the line
        // shows 1/4 after the start and 5/4 past the finish, where there is no checkpoint to name.
        append(std::snprintf(pLine + length, size - length, " trial %s %s %u %u/%u %s", pRun->pTrial->name,
                             kPhases[pRun->phase], clock, next, pRun->pTrial->numberOfGates - 1, pNext ? pNext->name : "-"));
    }
    // A line cut short still ends as a line, so that the next frame's starts one of its own.
    if (size < 2)
        return 0;
    // Keeps two bytes for the newline and the terminator, dropping the last character of a full
    // line. The length returned counts the newline but not the terminator.
    if (length > size - 2)
        length = size - 2;
    pLine[length++] = '\n';
    pLine[length] = 0;
    return length;
}

bool Trace_WriteFrame(FILE *pFile, uint32_t frame)
{
    char line[TRACE_LINE_LENGTH];
    const size_t length = Trace_FormatFrame(frame, line, sizeof(line));
    return std::fwrite(line, 1, length, pFile) == length;
}

// Runners of later controller classes name their own kinds and states here.
void Trace_DescribeRunner(const Player *pPlayer, const char **ppKind, const char **ppState)
{
    // A ghost runs the local controller's machine.
    const bool bMachine = (pPlayer->pControllerClass == &g_localPlayerControllerClass ||
                           GhostPlayerController_IsGhost(pPlayer)) &&
                          pPlayer->pController;
    *ppKind = (pPlayer->flags & PlayerFlag_Ghost) ? "ghost" : bMachine ? "local" : "cpu";
    // The class is compared before the cast below, as it alone tells what pController points to.
    const bool bCpu = pPlayer->pControllerClass == &g_cpuPlayerControllerClass && pPlayer->pController;
    *ppState = bMachine ? LocalPlayerController_GetStateName((const LocalPlayerController *)pPlayer->pController)
               : bCpu   ? CpuPlayerController_GetStateName((const CpuPlayerController *)pPlayer->pController)
                        : "-";
}
