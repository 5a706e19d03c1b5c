// The per-frame trace for tests, level designers and bug reports: one line a frame, written
// after the frame's update, in text that is the same on every platform:
//   frame <N> state <GameState> runner <slot> <local|cpu|ghost> <MovementState> <x> <y> <z> <yaw>
// with one runner group per live runner in slot order, positions (the feet) and yaw (degrees)
// as decimals with 4 places; then one group per runner event of the frame, in the order posted:
//   event <slot> StateEntered <entered> <left> | event <slot> Landed <fall speed> | event <slot> TrickMulCollected
//   | event <slot> FootContact <left|right>
// and in a time trial, last:
//   trial <name> <count|running|finished> <clock ms> <gate>/<gates> <checkpoint of that gate, or ->
// (the gate slot 0 heads for, counted from the start's 0; past the finish it is the number of gates,
// and the clock is slot 0's time).
// Later groups are only ever added at the end of a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

struct Player;

int Trace_FormatFixed(char *pText, size_t size, int32_t value); // a 16.16 value with 4 decimals, rounded half away from zero
size_t Trace_FormatFrame(uint32_t frame, char *pLine, size_t size); // the frame's line with its '\n'; its length
bool Trace_WriteFrame(FILE *pFile, uint32_t frame);                 // false when the write failed
void Trace_DescribeRunner(const Player *pPlayer, const char **ppKind, const char **ppState); // local, cpu or ghost; movement state or "-"
