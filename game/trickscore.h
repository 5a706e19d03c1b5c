// Trick scores of a time trial: the moves a runner makes are tricks of the trick table, each worth
// the points of its row (its first number column), and tricks begun one soon after another build
// a combo.
//
// - A trick is begun when the runner enters its move's state (TrickScore_GetTrickForState): vault,
//   climb, pull-up from a hang, edge jump, landing roll, wall run, wall climb, balance, drop and
//   grab, slide. Each adds its points to the running combo and makes it one trick longer.
// - The combo runs on while the runner is in a trick's state, and for TRICKSCORE_COMBO_WINDOW
//   frames after it has left one: a trick begun within them chains on, one later starts anew.
// - A trick multiplier collected doubles the running combo (one collected with none running
//   starts one, doubled, with no trick yet).
// - A combo's value is its points times its length times its multiplier; when its window has
//   passed (or the trial ends, TrickScore_Finish) the value is added to the score.
// - The last trick or multiplier is kept with its age in frames, for the picture to flash.
#pragma once

#include "qnengine/qntypes.h"

#define TRICKSCORE_COMBO_WINDOW 60          // frames (33 ms each) a combo waits for the next trick
#define TRICKSCORE_MAX_VALUE 999999999      // a score or combo value is held to this
#define TRICKSCORE_FLASH_MULTIPLIER (-2)    // flashTrick: a trick multiplier was collected

struct TrickScore
{
    uint32_t score;              // banked combos
    uint32_t numberOfTricks;     // begun
    int32_t bComboOpen;          // a combo is running
    uint32_t comboPoints;        // its tricks' points
    uint32_t comboLength;        // its tricks
    uint32_t comboMultiplier;    // 1, doubled by each trick multiplier
    int32_t bInTrick;            // the runner is in a trick's state: the window waits
    uint32_t sinceTrick;         // frames since it left one
    int32_t flashTrick;          // trick index of the last trick, TRICKSCORE_FLASH_MULTIPLIER, or -1 for none
    uint32_t flashPoints;        // its points
    uint32_t flashAge;           // frames since
    uint32_t lastComboValue;     // of the combo banked last
    uint32_t lastComboLength;
};

void TrickScore_Reset(TrickScore *pScore);                      // nothing scored, no combo
void TrickScore_Trick(TrickScore *pScore, int32_t trickIndex);  // a trick of the table begun
void TrickScore_Multiplier(TrickScore *pScore);                 // a trick multiplier collected
void TrickScore_Step(TrickScore *pScore, bool bInTrick);        // a frame passed: the runner in a trick's state or not
void TrickScore_Finish(TrickScore *pScore);                     // banks the running combo
uint32_t TrickScore_GetComboValue(const TrickScore *pScore);    // of the running combo; 0 with none
int32_t TrickScore_GetTrickForState(int32_t playerState);       // the trick table's row a move's state is; -1 for none
