// The collision mesh pool: capacity, cleared records, array allocation that sets
// counts only on success, and the destroy-all sweep that leaves the pool whole.
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnmemorymanager.h"
#include "tests/collisionfixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// 1,048,576 bytes: ample for the small arrays used here, yet too little for 200,000 triangles,
// whose three 16-bit indices alone take 1,200,000 bytes. The allocation failure case relies on
// that limit.
constexpr uint32_t kPoolSize = 1 << 20;

struct CollisionMeshManagerTest : ::testing::Test
{
    // Blocks in use once the mesh pool itself exists. Leak checks compare with this, as the pool's
    // own storage counts as used until shutdown.
    uint32_t baselineBlocks = 0;

    void SetUp() override
    {
        // The order matters: the mesh pool takes its storage from the memory manager, and the
        // baseline must be read after both are up.
        ASSERT_TRUE(qnMemoryManager_Init(kPoolSize));
        ASSERT_TRUE(qnCollisionMeshManager_Init());
        baselineBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }

    void TearDown() override
    {
        // Some tests leave a mesh live, so this call has to release it before the count can be
        // zero. The memory manager goes last because it must still be running to be asked.
        qnCollisionMeshManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "shutdown left memory allocated";
        qnMemoryManager_Shutdown();
    }
};

TEST_F(CollisionMeshManagerTest, PoolHoldsSixteenMeshes)
{
    qnCollisionMesh *pMeshes[qnCOLLISIONMESH_POOL_SIZE];
    // A reference to each array slot, so that the assignment inside the assertion fills pMeshes.
    for (qnCollisionMesh *&pMesh : pMeshes)
        ASSERT_NE(pMesh = qnCollisionMesh_Create(), nullptr);
    EXPECT_EQ(qnCollisionMesh_Create(), nullptr) << "a full pool gives null";
    EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), 0u);

    // With the pool full, this becomes the one free record, so the next create can be checked
    // against an exact address.
    qnCollisionMesh_Destroy(pMeshes[5]);
    EXPECT_EQ(qnCollisionMesh_Create(), pMeshes[5]) << "a destroyed record is reused";
}

TEST_F(CollisionMeshManagerTest, CreateClearsAReusedRecord)
{
    qnCollisionMesh *pMesh = qnCollisionMesh_Create();
    ASSERT_NE(pMesh, nullptr);
    qnCollisionMesh_SetName(pMesh, "level");
    ASSERT_NE(qnCollisionMesh_AllocateVerts(pMesh, 3), nullptr);
    ASSERT_NE(qnCollisionMesh_AllocateTriangles(pMesh, 1), nullptr);
    qnCollisionMesh_Destroy(pMesh);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), baselineBlocks) << "destroy frees both arrays";

    // Overwrites the whole record while it is free. The pool must therefore keep its record of
    // free slots elsewhere: a link stored inside the record would be destroyed here and the next
    // create would go astray.
    std::memset(pMesh, 0xCD, sizeof(*pMesh));  // whatever the block held before
    // Getting the same address back proves that the empty values below come from clearing and not
    // from a fresh record that happened to hold zeros.
    ASSERT_EQ(qnCollisionMesh_Create(), pMesh);
    EXPECT_STREQ(qnCollisionMesh_GetName(pMesh), "");
    EXPECT_EQ(qnCollisionMesh_GetNumberOfVerts(pMesh), 0u);
    EXPECT_EQ(qnCollisionMesh_GetVerts(pMesh), nullptr);
    EXPECT_EQ(qnCollisionMesh_GetNumberOfTriangles(pMesh), 0u);
    EXPECT_EQ(qnCollisionMesh_GetTriangles(pMesh), nullptr);
}

TEST_F(CollisionMeshManagerTest, CountsAreSetOnlyWhenTheArrayIsAllocated)
{
    qnCollisionMesh *pMesh = qnCollisionMesh_Create();
    ASSERT_NE(pMesh, nullptr);

    qnVector *pVerts = qnCollisionMesh_AllocateVerts(pMesh, 100);
    ASSERT_NE(pVerts, nullptr);
    EXPECT_EQ(qnCollisionMesh_GetVerts(pMesh), pVerts);
    EXPECT_EQ(qnCollisionMesh_GetNumberOfVerts(pMesh), 100u);
    qnCollisionTriangle *pTriangles = qnCollisionMesh_AllocateTriangles(pMesh, 40);
    ASSERT_NE(pTriangles, nullptr);
    EXPECT_EQ(qnCollisionMesh_GetTriangles(pMesh), pTriangles);
    EXPECT_EQ(qnCollisionMesh_GetNumberOfTriangles(pMesh), 40u);
    // Writable over their whole length.
    std::memset(pVerts, 0, 100 * sizeof(qnVector));
    std::memset(pTriangles, 0, 40 * sizeof(qnCollisionTriangle));

    // Replacing an array frees the old one.
    ASSERT_NE(qnCollisionMesh_AllocateVerts(pMesh, 7), nullptr);
    // One block for the 7 vertices and one for the 40 triangles. A leaked 100-vertex array would
    // make it three.
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), baselineBlocks + 2);

    struct Case
    {
        const char *pWhy;
        // Used for both arrays. 0x20000000 elements of 8 bytes already make 4,294,967,296, one
        // more than 32 bits can hold, and both element types are larger than that.
        uint32_t count;
    } cases[] = {
        {"more than the memory pool holds", 200000},
        {"a byte size beyond 32 bits", 0x20000000},
    };
    // The first case starts with 7 vertices and 40 triangles in place, so it shows that a failed
    // allocation also drops the old array and its count. The second starts with none and shows
    // that a failure sets nothing.
    for (const Case &c : cases)
    {
        EXPECT_EQ(qnCollisionMesh_AllocateVerts(pMesh, c.count), nullptr) << c.pWhy;
        EXPECT_EQ(qnCollisionMesh_GetNumberOfVerts(pMesh), 0u) << c.pWhy;
        EXPECT_EQ(qnCollisionMesh_GetVerts(pMesh), nullptr) << c.pWhy;
        EXPECT_EQ(qnCollisionMesh_AllocateTriangles(pMesh, c.count), nullptr) << c.pWhy;
        EXPECT_EQ(qnCollisionMesh_GetNumberOfTriangles(pMesh), 0u) << c.pWhy;
        EXPECT_EQ(qnCollisionMesh_GetTriangles(pMesh), nullptr) << c.pWhy;
    }
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), baselineBlocks) << "the old arrays went with the failures";

    ASSERT_NE(qnCollisionMesh_AllocateVerts(pMesh, 3), nullptr);
    qnCollisionMesh_FreeVerts(pMesh);
    EXPECT_EQ(qnCollisionMesh_GetNumberOfVerts(pMesh), 0u);
    EXPECT_EQ(qnCollisionMesh_GetVerts(pMesh), nullptr);
    qnCollisionMesh_FreeVerts(pMesh);  // twice is harmless
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), baselineBlocks);
    qnCollisionMesh_Destroy(pMesh);
}

TEST_F(CollisionMeshManagerTest, NamesKeepThirtyOneCharacters)
{
    qnCollisionMesh *pMesh = qnCollisionMesh_Create();
    ASSERT_NE(pMesh, nullptr);
    qnCollisionMesh_SetName(pMesh, "a-name-that-runs-well-past-thirty-one-characters");
    // Exactly 31 characters, cut in the middle of "thirty"; with the terminator the name needs 32
    // bytes.
    EXPECT_STREQ(qnCollisionMesh_GetName(pMesh), "a-name-that-runs-well-past-thir");
}

TEST_F(CollisionMeshManagerTest, DestroyAllLeavesThePoolWhole)
{
    qnCollisionMesh *pFirst = nullptr;
    for (int i = 0; i < 5; ++i)
    {
        qnCollisionMesh *pMesh = qnCollisionMesh_Create();
        ASSERT_NE(pMesh, nullptr);
        if (i == 0)
            pFirst = pMesh;
        ASSERT_NE(qnCollisionMesh_AllocateVerts(pMesh, 10 + i), nullptr);
        ASSERT_NE(qnCollisionMesh_AllocateTriangles(pMesh, 5 + i), nullptr);
    }
    // Four live meshes remain after a free record, so the sweep has to pass over the gap without
    // stopping at it or destroying that record twice.
    qnCollisionMesh_Destroy(pFirst);  // a gap among the live ones

    qnCollisionMeshManager_DestroyAllCollisionMeshes();
    EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), (uint32_t)qnCOLLISIONMESH_POOL_SIZE);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), baselineBlocks) << "every array freed";
    EXPECT_EQ(qnCollisionMesh_Create(), pFirst) << "allocation starts from the first record again";

    // This sweep still has a mesh to destroy, the one just created, which has no arrays; the sweep
    // after it meets the empty pool.
    qnCollisionMeshManager_DestroyAllCollisionMeshes();
    qnCollisionMeshManager_DestroyAllCollisionMeshes();  // on an empty pool too
    EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), (uint32_t)qnCOLLISIONMESH_POOL_SIZE);
}

TEST_F(CollisionMeshManagerTest, ShutdownFreesLiveMeshesAndCopesWithNoStart)
{
    qnCollisionMesh *pMesh = qnCollisionMesh_Create();
    ASSERT_NE(pMesh, nullptr);
    ASSERT_NE(qnCollisionMesh_AllocateVerts(pMesh, 30), nullptr);
    qnCollisionMeshManager_Shutdown();
    // Zero, not the baseline: shutdown gives back the pool's own storage as well as the mesh's
    // vertices.
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
    EXPECT_EQ(qnCollisionMeshManager_GetNumberOfFreeMeshes(), 0u);
    // Both calls run with no pool and must do nothing. TearDown then shuts down once more.
    qnCollisionMeshManager_Shutdown();
    qnCollisionMeshManager_DestroyAllCollisionMeshes();
}

// Two walls across +z, 4 wide and 2 high: the far one at z = 5 stands first in the mesh and faces
// the origin; the near one at z = 2 faces away from it.
TEST_F(CollisionMeshManagerTest, ACastFindsTheNearestCrossingWhateverTheOrderAndSide)
{
    using namespace collisionfixtures;
    qnCollisionMesh *pMesh = qnCollisionMesh_Create();
    ASSERT_NE(pMesh, nullptr);
    // Each wall is two triangles split along a diagonal, and the near wall is wound the opposite
    // way, which turns its normal. The first triangle's edges (0, 2, 0) and (4, 0, 0) have the
    // cross product (0, 0, -8), so it faces -z.
    const Triangle walls[] = {MakeTriangle(-2, 0, 5, -2, 2, 5, 2, 0, 5), MakeTriangle(2, 2, 5, 2, 0, 5, -2, 2, 5),
                              MakeTriangle(-2, 0, 2, 2, 0, 2, -2, 2, 2), MakeTriangle(2, 2, 2, -2, 2, 2, 2, 0, 2)};
    qnVector *pVerts = qnCollisionMesh_AllocateVerts(pMesh, 12);
    qnCollisionTriangle *pTriangles = qnCollisionMesh_AllocateTriangles(pMesh, 4);
    ASSERT_TRUE(pVerts && pTriangles);
    for (uint16_t i = 0; i < 4; ++i)
    {
        for (uint16_t k = 0; k < 3; ++k)
            pVerts[i * 3 + k] = walls[i].verts[k];
        pTriangles[i] = walls[i].triangle;
        // The indices must address the mesh's shared vertex array, where triangle i owns three
        // entries in a row: triangle 2 gets 6, 7 and 8.
        for (uint16_t k = 0; k < 3; ++k)
            pTriangles[i].vertIndices[k] = (uint16_t)(i * 3 + k);
    }
    // The expected normals below hold only if the walls really face opposite ways, so that is
    // settled first.
    ASSERT_LT(pTriangles[0].normal.z, 0);
    ASSERT_GT(pTriangles[2].normal.z, 0);

    struct Case
    {
        const char *pWhy;
        qnVector start, end;
        bool bHit;
        // The fraction is the share of the segment covered at the hit: from z = 3 to 6, a wall at
        // 5 gives 2/3. normalZ opposes the cast, so the near wall's stored +z is expected as -1
        // when struck from behind. At (0.5, 1.5) the casts pass above the diagonal, which is at y
        // = 0.75 there, and so meet triangles 1 and 3.
        double fraction, z, normalZ;
    } cases[] = {
        {"outward: the near wall, from behind", V(0.5, 1.5, 0), V(0.5, 1.5, 10), true, 0.2, 2, -1},
        {"inward: the far wall's back, first", V(0.5, 1.5, 10), V(0.5, 1.5, 0), true, 0.5, 5, 1},
        {"between the walls: the far one's face", V(0.5, 1.5, 3), V(0.5, 1.5, 6), true, 2 / 3.0, 5, -1},
        {"over the tops", V(0, 2.5, 0), V(0, 2.5, 10), false, 0, 0, 0},
        {"short of both", V(0.5, 1.5, 0), V(0.5, 1.5, 1.5), false, 0, 0, 0},
    };
    for (const Case &c : cases)
    {
        qnCollisionCast hit = {};
        // No triangle of this mesh has index 99, so a miss that wrote to the record would show.
        hit.triangleIndex = 99;
        EXPECT_EQ(qnCollisionMesh_CastSegment(pMesh, &c.start, &c.end, &hit), c.bHit) << c.pWhy;
        EXPECT_EQ(qnCollisionMesh_CastSegment(pMesh, &c.start, &c.end, nullptr), c.bHit) << c.pWhy << " (no record)";
        if (!c.bHit)
        {
            EXPECT_EQ(hit.triangleIndex, 99u) << c.pWhy << ": the record is left alone";
            continue;
        }
        EXPECT_NEAR(D(hit.fraction), c.fraction, 0.001) << c.pWhy;
        EXPECT_NEAR(D(hit.point.z), c.z, 0.001) << c.pWhy;
        EXPECT_NEAR(D(hit.normal.z), c.normalZ, 0.001) << c.pWhy << ": the normal faces the start";
        // Compares two truths: a hit at z = 5 must name triangle 0 or 1, and a hit at z = 2 must
        // name 2 or 3.
        EXPECT_EQ(c.z == 5, hit.triangleIndex < 2) << c.pWhy;
    }
    qnCollisionMesh_Destroy(pMesh);
}

TEST(CollisionMeshManagerInit, FailsWhenThePoolCannotBeCreated)
{
    // Room for the memory manager's own records only.
    ASSERT_TRUE(qnMemoryManager_Init(qnMEMORY_BOOKKEEPING_SIZE + 64));
    // The 64 bytes left over cannot hold the mesh pool. The fixture is not used because its SetUp
    // requires this call to succeed. The shutdown that follows must cope with the failed start.
    EXPECT_FALSE(qnCollisionMeshManager_Init());
    qnCollisionMeshManager_Shutdown();
    qnMemoryManager_Shutdown();
}

TEST(CollisionMeshManagerDeathTest, ZeroCountsAndNullMeshesAreProgrammingErrors)
{
    ASSERT_TRUE(qnMemoryManager_Init(kPoolSize));
    ASSERT_TRUE(qnCollisionMeshManager_Init());
    qnCollisionMesh *pMesh = qnCollisionMesh_Create();
    ASSERT_NE(pMesh, nullptr);
    // Each death check runs its statement in a child process, so pMesh stays usable here
    // afterwards. The second argument is matched against the child's error output, so these
    // strings must change along with the asserted conditions and their parameter names.
    EXPECT_DEATH(qnCollisionMesh_AllocateVerts(pMesh, 0), "pCollisionMesh && numberOfVerts");
    EXPECT_DEATH(qnCollisionMesh_AllocateTriangles(pMesh, 0), "pCollisionMesh && numberOfTriangles");
    EXPECT_DEATH(qnCollisionMesh_Destroy(nullptr), "pCollisionMesh");
    EXPECT_DEATH(qnCollisionMesh_SetName(pMesh, nullptr), "pCollisionMesh && pName");
    qnCollisionMeshManager_Shutdown();
    qnMemoryManager_Shutdown();
}

} // namespace
