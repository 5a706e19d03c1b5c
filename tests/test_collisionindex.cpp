// The collision mesh's index gives exactly the answers of a walk over every triangle: a million
// random queries (gathering boxes of every shape, most of them a runner's, and segments as the
// cameras cast them) over the city and over a generated level of 200,000 triangles.
//
// The walk over every triangle is too slow to run a million times, so the queries come in
// clusters of a thousand within a few metres of each other: the triangles of the whole mesh that
// meet a box round the cluster (two units wider than anything its queries reach) are found by
// walking the mesh once, in order, and each query of the cluster walks those. A triangle a query
// counts meets that larger box too (the box test is good to a unit), so the walk finds the same.
#include "tests/collisionlevels.h"
#include "tests/levelfixture.h"

#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace
{

// Room for the city and the 200,000-triangle level together.
constexpr uint32_t kPool = 48u << 20;
constexpr uint32_t kMaxGathered = 64;
constexpr uint32_t kClusterQueries = 1000;
constexpr double kClusterSize = 12.0;    // the queries' places lie within a square this wide
constexpr double kReach = 6.0;           // and reach no further than this beyond it

qnFixed F(double value)
{
    return collisionlevels::ToFixed(value);
}

class CollisionIndexTest : public BuiltLevelTest
{
protected:
    CollisionIndexTest() : BuiltLevelTest(kPool)
    {
    }

    // Compares clusters of random queries on the mesh; returns how many queries were made.
    static uint64_t CompareQueries(const qnCollisionMesh *pMesh, uint32_t numberOfClusters, uint32_t seed)
    {
        const qnVector *pVerts = qnCollisionMesh_GetVerts(pMesh);
        const qnCollisionTriangle *pTriangles = qnCollisionMesh_GetTriangles(pMesh);
        const uint32_t numberOfTriangles = qnCollisionMesh_GetNumberOfTriangles(pMesh);
        qnVector low = pVerts[0], high = pVerts[0];
        for (uint32_t i = 0; i < qnCollisionMesh_GetNumberOfVerts(pMesh); ++i)
        {
            const qnVector &v = pVerts[i];
            low = {std::min(low.x, v.x), std::min(low.y, v.y), std::min(low.z, v.z)};
            high = {std::max(high.x, v.x), std::max(high.y, v.y), std::max(high.z, v.z)};
        }
        std::mt19937 rng(seed);
        auto uniform = [&rng](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
        // Clusters reach a little beyond the level, where queries find nothing or the edge cells.
        const double x0 = low.x / 65536.0 - 8, x1 = high.x / 65536.0 + 8;
        const double z0 = low.z / 65536.0 - 8, z1 = high.z / 65536.0 + 8;
        const double y0 = low.y / 65536.0 - 2, y1 = high.y / 65536.0 + 2;

        uint64_t queries = 0;
        std::vector<uint32_t> nearby;
        for (uint32_t cluster = 0; cluster < numberOfClusters; ++cluster)
        {
            const double cx = uniform(x0, x1), cz = uniform(z0, z1);
            const double wide = kClusterSize / 2 + kReach + 2;
            const qnBBox around = {{F(cx + wide), F(y1 + kReach + 2), F(cz + wide)},
                                   {F(cx - wide), F(y0 - kReach - 2), F(cz - wide)}};
            nearby.clear();
            for (uint32_t i = 0; i < numberOfTriangles; ++i)
            {
                if (qnCollision_TriangleIntersectsBBox(&around, &pTriangles[i], pVerts))
                    nearby.push_back(i);
            }
            for (uint32_t q = 0; q < kClusterQueries; ++q, ++queries)
            {
                const double x = cx + uniform(-kClusterSize / 2, kClusterSize / 2);
                const double z = cz + uniform(-kClusterSize / 2, kClusterSize / 2);
                const double y = uniform(y0, y1);
                if (q % 10 == 9)
                {
                    // A camera's cast: from the body to where the camera would stand.
                    const qnVector start = {F(x), F(y), F(z)};
                    const qnVector end = {F(x + uniform(-kReach, kReach)), F(y + uniform(-3, 3)),
                                          F(z + uniform(-kReach, kReach))};
                    bool bExpected = false;
                    qnFixed nearest = 0;
                    uint32_t nearestIndex = 0;
                    for (uint32_t i : nearby)
                    {
                        qnFixed fraction;
                        if (qnCollision_SegmentIntersectsTriangle(&start, &end, &pTriangles[i], pVerts, &fraction) &&
                            (!bExpected || fraction < nearest))
                        {
                            bExpected = true;
                            nearest = fraction;
                            nearestIndex = i;
                        }
                    }
                    qnCollisionCast hit = {};
                    const bool bHit = qnCollisionMesh_CastSegment(pMesh, &start, &end, &hit);
                    EXPECT_EQ(bHit, bExpected) << "cast " << queries;
                    if (bHit && bExpected)
                    {
                        EXPECT_EQ(hit.fraction, nearest) << "cast " << queries;
                        EXPECT_EQ(hit.triangleIndex, nearestIndex) << "cast " << queries;
                    }
                    continue;
                }
                // Most boxes are a runner's gathering box; the rest any shape up to the reach,
                // some flat or a unit thin, and with a smaller cap now and then.
                qnBBox box;
                if (q % 3 != 2)
                    box = {{F(x + 2), F(y + 3), F(z + 2)}, {F(x - 2), F(y - 1), F(z - 2)}};
                else
                    box = {{F(x + uniform(0, kReach)), F(y + uniform(0, kReach)), F(z + uniform(0, kReach))},
                           {F(x - uniform(0, kReach)), F(y - uniform(0, kReach)), F(z - uniform(0, kReach))}};
                const uint32_t cap = q % 7 == 3 ? 1 + q % kMaxGathered : kMaxGathered;
                const qnCollisionTriangle *expected[kMaxGathered];
                uint32_t expectedCount = 0;
                for (size_t k = 0; k < nearby.size() && expectedCount < cap; ++k)
                {
                    if (qnCollision_TriangleIntersectsBBox(&box, &pTriangles[nearby[k]], pVerts))
                        expected[expectedCount++] = &pTriangles[nearby[k]];
                }
                const qnCollisionTriangle *gathered[kMaxGathered];
                const uint32_t count = qnCollisionMesh_GatherTriangles(pMesh, &box, gathered, cap);
                EXPECT_EQ(count, expectedCount) << "box " << queries;
                for (uint32_t k = 0; k < count && k < expectedCount; ++k)
                    EXPECT_EQ(gathered[k], expected[k]) << "box " << queries << ", triangle " << k;
                if (::testing::Test::HasFailure())
                    return queries;
            }
        }
        return queries;
    }
};

TEST_F(CollisionIndexTest, GivesTheWholeWalksAnswersOverTheCityAndALargeLevel)
{
    m_level = LevelStart_Load(LevelStart_PakFileName(0).c_str());
    ASSERT_NE(m_level.pWorld, nullptr);
    const qnCollisionMesh *pCity = qnWorld_GetCollisionMesh(m_level.pWorld);
    ASSERT_NE(pCity, nullptr);
    ASSERT_TRUE(qnCollisionMesh_HasIndex(pCity)) << "a level's mesh is indexed as it is read";

    const collisionlevels::Level large = collisionlevels::MakeBlocks(collisionlevels::CellsPerSideFor(200000));
    qnCollisionMesh *pLarge = collisionlevels::MakeMesh(large);
    ASSERT_NE(pLarge, nullptr);
    EXPECT_GE(qnCollisionMesh_GetNumberOfTriangles(pLarge), 199000u);

    uint64_t queries = CompareQueries(pCity, 500, 31);
    queries += CompareQueries(pLarge, 500, 32);
    EXPECT_EQ(queries, 1000000u);
    qnCollisionMesh_Destroy(pLarge);
}

// The index belongs to the arrays it was built over: a mesh whose arrays change walks them whole
// until it is built again, and a mesh of one triangle (one cell) answers as any other.
TEST_F(CollisionIndexTest, IsDroppedWithTheArraysItWasBuiltOver)
{
    const collisionlevels::Level small = collisionlevels::MakeBlocks(1);
    qnCollisionMesh *pMesh = collisionlevels::MakeMesh(small);
    ASSERT_NE(pMesh, nullptr);
    EXPECT_TRUE(qnCollisionMesh_HasIndex(pMesh));
    EXPECT_EQ(qnCollisionMesh_GetIndexSize(pMesh),
              qnCollisionMesh_GetIndexSizeFor(small.verts.data(), small.triangles.data(), (uint32_t)small.triangles.size()));

    const qnBBox box = {{F(20), F(20), F(20)}, {F(-20), F(-20), F(-20)}};
    const qnCollisionTriangle *gathered[kMaxGathered];
    EXPECT_EQ(qnCollisionMesh_GatherTriangles(pMesh, &box, gathered, kMaxGathered), collisionlevels::kTrianglesPerCell);
    const qnBBox far = {{F(1000), F(1), F(1000)}, {F(990), F(0), F(990)}};
    EXPECT_EQ(qnCollisionMesh_GatherTriangles(pMesh, &far, gathered, kMaxGathered), 0u);

    qnCollisionTriangle *pTriangles = qnCollisionMesh_AllocateTriangles(pMesh, 1);
    ASSERT_NE(pTriangles, nullptr);
    EXPECT_FALSE(qnCollisionMesh_HasIndex(pMesh));
    pTriangles[0] = small.triangles[0];
    EXPECT_EQ(qnCollisionMesh_GatherTriangles(pMesh, &box, gathered, kMaxGathered), 1u);
    ASSERT_TRUE(qnCollisionMesh_BuildIndex(pMesh));
    EXPECT_EQ(qnCollisionMesh_GatherTriangles(pMesh, &box, gathered, kMaxGathered), 1u);
    EXPECT_EQ(gathered[0], pTriangles);
    qnCollisionMesh_Destroy(pMesh);
}

// A level of a few triangles over a wide extent makes few, very wide cells (more than 32,768 units
// across): it still gives the walk's answers.
TEST_F(CollisionIndexTest, AnswersOverAWideLevelOfFewTriangles)
{
    for (const double extent : {16000.0, 20000.0, 32000.0})
    {
        collisionlevels::Level wide;
        for (const double z : {-extent, extent})
        {
            for (const double x : {-extent, extent})
                wide.verts.push_back({F(x), 0, F(z)});
        }
        wide.triangles.push_back(collisionlevels::MakeTriangle(wide.verts, 0, 2, 1));
        wide.triangles.push_back(collisionlevels::MakeTriangle(wide.verts, 1, 2, 3));
        qnCollisionMesh *pIndexed = collisionlevels::MakeMesh(wide);
        qnCollisionMesh *pWalked = collisionlevels::MakeMesh(wide, false);
        ASSERT_NE(pIndexed, nullptr) << extent;
        ASSERT_NE(pWalked, nullptr) << extent;
        for (const double at : {0.0, extent / 2, -extent + 1})
        {
            const qnBBox box = {{F(at + 2), F(3), F(at + 2)}, {F(at - 2), F(-1), F(at - 2)}};
            const qnCollisionTriangle *gathered[kMaxGathered], *walked[kMaxGathered];
            const uint32_t expected = qnCollisionMesh_GatherTriangles(pWalked, &box, walked, kMaxGathered);
            EXPECT_GE(expected, 1u);
            EXPECT_EQ(qnCollisionMesh_GatherTriangles(pIndexed, &box, gathered, kMaxGathered), expected)
                << "a box at " << at << " on a level " << extent << " units out";
            const qnVector start = {F(at), F(1), F(at)}, end = {F(at), F(-1), F(at)};
            EXPECT_TRUE(qnCollisionMesh_CastSegment(pIndexed, &start, &end, nullptr))
                << "a cast at " << at << " on a level " << extent << " units out";
        }
        qnCollisionMesh_Destroy(pWalked);
        qnCollisionMesh_Destroy(pIndexed);
    }
}

} // namespace
