// Splines: knots follow the spline entity, one spline at a time, and the
// knot array is sized safely.
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnsplinemanager.h"

#include <gtest/gtest.h>

namespace
{

// The fixed-point one. Every position and matrix entry below is a whole multiple of it, so the
// transformed knots come out exact and are compared without a tolerance.
constexpr qnFixed kOne = qnFIXED_ONE;

struct SplineManagerTest : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_TRUE(qnMemoryManager_Init(1 << 20));
        qnMath_InitSinTable();
        ASSERT_TRUE(qnSplineManager_Init());
        // Taken after the spline manager has started, so the tests compare with the pool's own
        // blocks and not with zero.
        poolBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }
    void TearDown() override
    {
        // The spline manager goes first, because the zero check counts its pool as well as any
        // knots, and the count needs a running memory manager.
        qnSplineManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "spline memory left at shutdown";
        qnMemoryManager_Shutdown();
    }

    uint32_t poolBlocks = 0;  // what the empty pool itself takes
};

TEST_F(SplineManagerTest, KnotsMoveWithTheSplineEntity)
{
    qnSpline *pSpline = qnSpline_Create(2);
    ASSERT_NE(pSpline, nullptr);
    EXPECT_EQ(qnEntity_GetClassId(&pSpline->entity), EntityClass_Spline);
    EXPECT_EQ(qnSpline_GetNumberOfKnots(pSpline), 2u);
    qnSplineKnot *pKnots = qnSpline_GetKnots(pSpline);
    pKnots[0].pos = qnVector_Make(kOne, 2 * kOne, 3 * kOne);
    pKnots[1].pos = qnVector_Make(0, 0, 4 * kOne);

    struct Case
    {
        const char *pWhy;
        qnMatrix transform;
        qnVector expected[2];
    } cases[] = {
        {"identity", {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, {0, 0, 0}},
         {{kOne, 2 * kOne, 3 * kOne}, {0, 0, 4 * kOne}}},
        {"moved 10 along x", {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, {10 * kOne, 0, 0}},
         {{11 * kOne, 2 * kOne, 3 * kOne}, {10 * kOne, 0, 4 * kOne}}},
        // A half turn about y: x and z change sign, then the translation.
        {"turned and moved", {{-kOne, 0, 0}, {0, kOne, 0}, {0, 0, -kOne}, {0, kOne, 0}},
         {{-kOne, 3 * kOne, -3 * kOne}, {0, kOne, -4 * kOne}}},
    };
    for (const Case &c : cases)
    {
        // The knots are set once and only the transform changes, so each case also shows that the
        // earlier reads left the stored positions alone. Third case, knot 0: (1, 2, 3) turns to
        // (-1, 2, -3), and adding (0, 1, 0) gives (-1, 3, -3).
        qnEntity_SetLocalTransformMatrix(&pSpline->entity, &c.transform);
        for (uint32_t i = 0; i < 2; ++i)
        {
            qnVector pos;
            qnSpline_GetKnotPosition(pSpline, i, &pos);
            EXPECT_EQ(pos.x, c.expected[i].x) << c.pWhy << ", knot " << i;
            EXPECT_EQ(pos.y, c.expected[i].y) << c.pWhy << ", knot " << i;
            EXPECT_EQ(pos.z, c.expected[i].z) << c.pWhy << ", knot " << i;
        }
    }
    qnSpline_Destroy(pSpline);
}

TEST_F(SplineManagerTest, OneSplineAtATime)
{
    qnSpline *pFirst = qnSpline_Create(3);
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(qnSpline_Create(3), nullptr) << "a second spline while one exists";
    // Only the entity's address is passed, yet the spline's place must become free: the next
    // create would give null if it were still taken.
    qnEntity_Destroy(&pFirst->entity);  // through the entity class
    EXPECT_NE(pFirst = qnSpline_Create(1), nullptr) << "the block came back";
    // Left alive on purpose: shutdown must free it and its knots.
}

TEST_F(SplineManagerTest, KnotArraysThatCannotExistFailCleanly)
{
    // At 12 bytes a knot, 0x15555556 knots need 2^32 + 8 bytes, which 32-bit arithmetic would cut
    // down to 8.
    struct Case
    {
        const char *pWhy;
        uint32_t numberOfKnots;
    } cases[] = {
        {"no knots: the pool refuses zero bytes", 0},
        {"more than the pool holds", 1 << 20},
        {"a byte size beyond 32 bits must not wrap to a small array", 0x15555556},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(qnSpline_Create(c.numberOfKnots), nullptr) << c.pWhy;
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks) << c.pWhy << ": knots left allocated";
        qnSpline *pSpline = qnSpline_Create(1);
        EXPECT_NE(pSpline, nullptr) << c.pWhy << ": the failed spline's block was returned";
        // The spline must go before the next case, or that create would fail merely because one
        // already exists.
        qnSpline_Destroy(pSpline);
    }
}

TEST_F(SplineManagerTest, DestroyAllEmptiesThePool)
{
    ASSERT_NE(qnSpline_Create(4), nullptr);
    qnSplineManager_DestroyAllSplines();
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks) << "knots left allocated";
    EXPECT_NE(qnSpline_Create(4), nullptr);
    qnSplineManager_DestroyAllSplines();
}

} // namespace
