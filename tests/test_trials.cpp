// Time trials: the gates' rule (passed in one step, the right way, within the gate), routes checked
// against it.
#include "game/gameformat.h"
#include "tests/collisionfixtures.h"

#include <gtest/gtest.h>

using namespace collisionfixtures;

namespace
{
// A gate 6 wide and 4 high with its foot at the origin, passed along +z.
constexpr TrialGate kGate = {{0, 0, 0}, {0, 0, qnFIXED_ONE}, 6 * qnFIXED_ONE, 4 * qnFIXED_ONE};
} // namespace

TEST(TrialGate, PassedOnlyThroughTheGateTheRightWay)
{
    struct Case
    {
        const char *pWhy;
        qnVector from, to;
        bool bPassed;
    } cases[] = {
        {"through the middle", V(0, 0, -0.1), V(0, 0, 0.1), true},
        {"landing on its plane counts", V(0, 0, -0.1), V(0, 0, 0), true},
        {"starting on its plane does not", V(0, 0, 0), V(0, 0, 0.1), false},
        {"backwards", V(0, 0, 0.1), V(0, 0, -0.1), false},
        {"at its edge", V(3, 0, -0.1), V(3, 0, 0.1), true},
        {"beside it", V(3.1, 0, -0.1), V(3.1, 0, 0.1), false},
        {"on a slant through it: where the step meets the plane counts", V(-4, 1, -1), V(2, 1, 1), true},
        {"over its top", V(0, 4.1, -0.1), V(0, 4.1, 0.1), false},
        {"a little under its foot, as on a slope", V(0, -0.5, -0.1), V(0, -0.5, 0.1), true},
        {"in the street below a roof gate", V(0, -5, -0.1), V(0, -5, 0.1), false},
        {"a long step over it", V(0, 0, -10), V(0, 0, 10), true},
        {"alongside, never crossing", V(-2, 0, -1), V(-2, 0, -0.5), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrialGate_IsPassed(kGate, c.from, c.to), c.bPassed) << c.pWhy;

    // A gate facing +x (90 degrees) measures its width along z.
    const TrialGate turned = {V(10, 0, 0), {qnFIXED_ONE, 0, 0}, 2 * qnFIXED_ONE, qnFIXED_ONE};
    EXPECT_TRUE(TrialGate_IsPassed(turned, V(9.9, 0, 0.9), V(10.1, 0, 0.9)));
    EXPECT_FALSE(TrialGate_IsPassed(turned, V(9.9, 0, 1.1), V(10.1, 0, 1.1)));
}

TEST(TrialGate, ARouteMustPassEveryGateInOrder)
{
    const TrialGate gates[] = {kGate,
                               {V(0, 0, 10), {0, 0, qnFIXED_ONE}, 6 * qnFIXED_ONE, 4 * qnFIXED_ONE},
                               {V(10, 0, 20), {qnFIXED_ONE, 0, 0}, 6 * qnFIXED_ONE, 4 * qnFIXED_ONE}};
    struct Case
    {
        const char *pWhy;
        std::vector<qnVector> route;
        int missed;
    } cases[] = {
        {"knot by knot", {V(0, 0, 15), V(5, 0, 20), V(12, 0, 20)}, -1},
        {"one leg through two gates", {V(0, 0, 20), V(15, 0, 20)}, -1},
        {"stopping short of the second", {V(0, 0, 8)}, 1},
        {"the last gate from the wrong side", {V(0, 0, 15), V(15, 0, 15), V(15, 0, 20), V(5, 0, 20)}, 2},
        {"no knots at all", {}, 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TrialGate_FirstMissed(gates, 3, c.route.data(), (uint32_t)c.route.size()), c.missed) << c.pWhy;
}
