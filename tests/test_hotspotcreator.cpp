// The "HotSpot" actor class: the world box of a placed object box, its flags and names, and the
// actor it always refuses.
#include "game/hotspotcreator.h"
#include "game/hotspotmanager.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"

#include "collisionfixtures.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

using namespace collisionfixtures;

// In 16.16, 0.70711 x 65536 rounds to 46341, so 2 * kCos45 is 92682 raw, about 1.41421 units.
constexpr qnFixed kCos45 = 46341;  // cos 45 degrees, as sin

// Registers the actor class before any test runs, since the tests create by the class name
// "HotSpot" and then look for the result in the hot spot manager, not among the actors.
struct HotSpotCreatorTest : ::testing::Test
{
    void SetUp() override
    {
        // A failed ASSERT here skips the test body, but googletest still runs TearDown.
        ASSERT_TRUE(qnMemoryManager_Init(2 << 20));
        ASSERT_TRUE(qnActorManager_Init());
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&g_hotSpotActorClass));
        ASSERT_TRUE(HotSpotManager_Init());
    }
    void TearDown() override
    {
        HotSpotManager_Shutdown();
        qnActorManager_Shutdown();
        // The count is only meaningful at this point: after both managers have shut down and
        // before the memory manager itself is gone.
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
        qnMemoryManager_Shutdown();
    }

    static HotSpotCreationBlock Block(const qnMatrix &matrix, const qnVector &a, const qnVector &b, uint32_t flags = 0,
                                      const char *pTarget1 = "", const char *pTarget2 = "")
    {
        // Zeroing the block first and copying one byte less than each field holds keeps both
        // target names zero-terminated.
        HotSpotCreationBlock block = {};
        block.matrix = matrix;
        block.cornerA = a;
        block.cornerB = b;
        block.flags = flags;
        std::strncpy(block.target1Name, pTarget1, sizeof(block.target1Name) - 1);
        std::strncpy(block.target2Name, pTarget2, sizeof(block.target2Name) - 1);
        return block;
    }
};

// Three axes, then the position: a corner lands at x * first + y * second + z * third + position.
const qnMatrix kIdentity = {V(1, 0, 0), V(0, 1, 0), V(0, 0, 1), V(0, 0, 0)};

TEST_F(HotSpotCreatorTest, TheHotSpotIsTheWorldBoxAroundThePlacedCorners)
{
    qnMatrix moved = kIdentity;
    moved.pos = V(10, 1, -5);
    // About the vertical by 45 degrees: +z turns to (sin, 0, cos).
    const qnMatrix turned45 = {{kCos45, 0, -kCos45}, V(0, 1, 0), {kCos45, 0, kCos45}, V(0, 0, 0)};
    // Corner (2, 1, 1) lands at 2 * (0, 0, -1) + (0, 1, 0) + (1, 0, 0) = (1, 1, -2), so z becomes
    // the long side and runs negative.
    const qnMatrix turned90 = {V(0, 0, -1), V(0, 1, 0), V(1, 0, 0), V(0, 0, 0)};
    // The 45 degree case shows that placing A and B alone is not enough. They land at x = -1.41421
    // and +1.41421, both with z = 0; the z extent comes from the mixed corners (1, -1) and (-1,
    // 1).
    struct Case
    {
        const char *pWhy;
        qnMatrix matrix;
        qnVector a, b;
        qnBBox box;
    } cases[] = {
        {"A the smaller corner", kIdentity, V(-1, 0, -2), V(3, 2, 4), {V(3, 2, 4), V(-1, 0, -2)}},
        {"B the smaller corner", kIdentity, V(3, 2, 4), V(-1, 0, -2), {V(3, 2, 4), V(-1, 0, -2)}},
        {"smaller on some axes only", kIdentity, V(3, 0, -2), V(-1, 2, 4), {V(3, 2, 4), V(-1, 0, -2)}},
        {"moved by the translation", moved, V(-1, 0, -2), V(3, 2, 4), {V(13, 3, -1), V(9, 1, -7)}},
        {"a 2 by 2 square turned 45 degrees: the square around its corners, 2 x 1.41421 wide", turned45,
         V(-1, 0, -1), V(1, 1, 1), {{2 * kCos45, F(1), 2 * kCos45}, {-2 * kCos45, 0, -2 * kCos45}}},
        {"turned 90 degrees: long in z instead of x", turned90, V(0, 0, 0), V(2, 1, 1), {V(1, 1, 0), V(0, 0, -2)}},
    };
    for (const Case &c : cases)
    {
        // Starting empty keeps the count at 1 and the new hot spot at index 0 in every case.
        HotSpotManager_Reset();
        HotSpotCreationBlock block = Block(c.matrix, c.a, c.b, HotSpotFlag_Grab | HotSpotFlag_Climb);
        // Null is the expected result even on success; the hot spot left in the manager is the
        // real product.
        EXPECT_EQ(qnActor_Create("Ledge", "HotSpot", &block), nullptr) << c.pWhy << ": the actor is always refused";
        ASSERT_EQ(HotSpotManager_GetNumberOfHotSpots(), 1u) << c.pWhy;
        const HotSpot *pHotSpot = HotSpotManager_GetHotSpot(0);
        const qnBBox &box = pHotSpot->bbox;
        EXPECT_EQ(std::vector<qnFixed>({box.max.x, box.max.y, box.max.z, box.min.x, box.min.y, box.min.z}),
                  std::vector<qnFixed>({c.box.max.x, c.box.max.y, c.box.max.z, c.box.min.x, c.box.min.y, c.box.min.z}))
            << c.pWhy;
        EXPECT_EQ(pHotSpot->flags, (uint32_t)(HotSpotFlag_Grab | HotSpotFlag_Climb)) << c.pWhy;
        EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u) << c.pWhy;
    }
}

TEST_F(HotSpotCreatorTest, NamesComeFromTheActorAndTheBlockCutToSixteen)
{
    // Both long names exceed sixteen characters (21 and 19), while "Short" shows that a name that
    // fits is kept whole.
    HotSpotCreationBlock block = Block(kIdentity, V(0, 0, 0), V(1, 1, 1), HotSpotFlag_EdgeJump,
                                       "TheLandingOnTheRoof", "Short");
    qnActor_Create("TheTakeOffFromTheEdge", "HotSpot", &block);
    ASSERT_EQ(HotSpotManager_GetNumberOfHotSpots(), 1u);
    const HotSpot *pHotSpot = HotSpotManager_GetHotSpot(0);
    // A cut name fills its field with no terminator, so the string is built from the field size
    // instead of being read up to a zero.
    EXPECT_EQ(std::string(pHotSpot->name, sizeof(pHotSpot->name)), "TheTakeOffFromTh");
    EXPECT_EQ(std::string(pHotSpot->target1Name, sizeof(pHotSpot->target1Name)), "TheLandingOnTheR");
    EXPECT_STREQ(pHotSpot->target2Name, "Short");
}

TEST_F(HotSpotCreatorTest, WithoutABlockOrRoomNothingIsMadeAndNothingRemains)
{
    EXPECT_EQ(qnActor_Create("Bare", "HotSpot", nullptr), nullptr);
    EXPECT_EQ(HotSpotManager_GetNumberOfHotSpots(), 0u) << "a hot spot needs its block";

    const HotSpotCreationBlock block = Block(kIdentity, V(0, 0, 0), V(1, 1, 1));
    // Three more than fit. The return value is null whether or not a hot spot was made, so only
    // the count below tells the two apart.
    for (int i = 0; i < HOTSPOT_MAX_HOTSPOTS + 3; ++i)
        EXPECT_EQ(qnActor_Create("Many", "HotSpot", &block), nullptr);
    EXPECT_EQ(HotSpotManager_GetNumberOfHotSpots(), (uint32_t)HOTSPOT_MAX_HOTSPOTS) << "the rest are dropped";
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u);
}

} // namespace
