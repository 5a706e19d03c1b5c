/*
 * Turns a runner's moves into points. TrickScore_Trick and TrickScore_Multiplier open a combo if
 * none runs and add to it; TrickScore_Step, called once a frame, measures the gap since the last
 * trick and banks the combo when it grows too long. All state lives in the caller's TrickScore,
 * which TrickScore_Reset must set up first; bComboOpen says whether a combo is there to bank.
 */
#include "game/trickscore.h"

#include "game/localplayercontroller.h"
#include "game/trickmanager.h"
#include "qnengine/qnassert.h"

#include <cstring>

// Constants

// Each move and the trick it is, by the trick's name in the table (folded to capitals there).
struct TrickScoreMove
{
    PlayerState state;
    const char *pTrickName;
};

static constexpr TrickScoreMove s_moves[] = {
    {PlayerState_Vault, "VAULT"},           {PlayerState_Climb, "CLIMB"},
    {PlayerState_ClimbFromGrab, "PULL UP"}, {PlayerState_EdgeJump, "EDGE JUMP"},
    {PlayerState_LandAndRoll, "ROLL"},      {PlayerState_HorzWallRun, "WALL RUN"},
    {PlayerState_VertWallRun, "WALL CLIMB"}, {PlayerState_Balance, "BALANCE"},
    {PlayerState_DropAndGrab, "DROP AND GRAB"}, {PlayerState_Slide, "SLIDE"},
};

// Internal functions

static uint32_t TrickScore_Held(uint64_t value)
{
    // Clamping comes before the narrowing: 5000000000 gives 999999999, not the 705032704 left in
    // its low 32 bits.
    return value > TRICKSCORE_MAX_VALUE ? TRICKSCORE_MAX_VALUE : (uint32_t)value;
}

static void TrickScore_Bank(TrickScore *pScore)
{
    if (!pScore->bComboOpen)
        return;
    // Read while the combo is still open, since TrickScore_GetComboValue gives 0 once bComboOpen
    // is cleared.
    const uint32_t value = TrickScore_GetComboValue(pScore);
    pScore->score = TrickScore_Held((uint64_t)pScore->score + value);
    pScore->lastComboValue = value;
    pScore->lastComboLength = pScore->comboLength;
    pScore->bComboOpen = 0;
    pScore->comboPoints = 0;
    pScore->comboLength = 0;
    pScore->comboMultiplier = 1;
}

static void TrickScore_Open(TrickScore *pScore)
{
    if (pScore->bComboOpen)
        return;
    pScore->bComboOpen = 1;
    pScore->comboPoints = 0;
    pScore->comboLength = 0;
    pScore->comboMultiplier = 1;
}

// Operations

void TrickScore_Reset(TrickScore *pScore)
{
    qnASSERT(pScore);
    std::memset(pScore, 0, sizeof(*pScore));
    pScore->comboMultiplier = 1;
    // 0 is a valid row of the trick table, so "none" needs a negative mark.
    pScore->flashTrick = -1;
}

void TrickScore_Trick(TrickScore *pScore, int32_t trickIndex)
{
    qnASSERT(pScore);
    const Trick *pTrick = trickIndex >= 0 ? TrickManager_GetTrick((uint32_t)trickIndex) : nullptr;
    if (!pTrick)
        return;
    const int32_t value = TrickManager_GetValue1(pTrick);
    // A zero or negative value earns nothing, yet the trick still lengthens the combo and so
    // multiplies the other tricks' points.
    const uint32_t points = value > 0 ? (uint32_t)value : 0;
    TrickScore_Open(pScore);
    pScore->comboPoints = TrickScore_Held((uint64_t)pScore->comboPoints + points);
    pScore->comboLength++;
    pScore->numberOfTricks++;
    pScore->sinceTrick = 0;
    pScore->flashTrick = trickIndex;
    pScore->flashPoints = points;
    pScore->flashAge = 0;
}

void TrickScore_Multiplier(TrickScore *pScore)
{
    qnASSERT(pScore);
    TrickScore_Open(pScore);
    pScore->comboMultiplier = TrickScore_Held((uint64_t)pScore->comboMultiplier * 2);
    pScore->sinceTrick = 0;
    pScore->flashTrick = TRICKSCORE_FLASH_MULTIPLIER;
    pScore->flashPoints = pScore->comboMultiplier;
    pScore->flashAge = 0;
}

void TrickScore_Step(TrickScore *pScore, bool bInTrick)
{
    qnASSERT(pScore);
    pScore->bInTrick = bInTrick;
    pScore->flashAge++;
    if (bInTrick)
    {
        pScore->sinceTrick = 0;
        return;
    }
    pScore->sinceTrick++;
    // Steps 1 to 60 outside a trick keep the combo; the 61st banks it. With no combo open the bank
    // does nothing.
    if (pScore->sinceTrick > TRICKSCORE_COMBO_WINDOW)
        TrickScore_Bank(pScore);
}

void TrickScore_Finish(TrickScore *pScore)
{
    qnASSERT(pScore);
    TrickScore_Bank(pScore);
}

uint32_t TrickScore_GetComboValue(const TrickScore *pScore)
{
    qnASSERT(pScore);
    if (!pScore->bComboOpen)
        return 0;
    // Tricks of 100 and 50 points with one multiplier give 150 * 2 * 2 = 600; a multiplier alone
    // has length 0 and is worth 0.
    return TrickScore_Held((uint64_t)pScore->comboPoints * pScore->comboLength * pScore->comboMultiplier);
}

int32_t TrickScore_GetTrickForState(int32_t playerState)
{
    for (const TrickScoreMove &move : s_moves)
    {
        if (move.state != playerState)
            continue;
        for (uint32_t i = 0; i < TrickManager_GetNumberOfTricks(); ++i)
        {
            // The match is exact, case included; a move whose name is not in the table ends at -1,
            // like a state that is no trick.
            if (std::strcmp(TrickManager_GetName(TrickManager_GetTrick(i)), move.pTrickName) == 0)
                return (int32_t)i;
        }
    }
    return -1;
}
