// Particle emitters: emission timing, lifetime, the effects over a particle's
// life, random ranges, distance fade, the bounding box, pools and limits, and
// emitters and decals drawn blended by the real device.
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnrandom.h"
#include "qnengine/qntexturemanager.h"
#include "tests/testdata.h"
#include "tests/testsupport.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

// Tests emitters inside a fully started engine, mostly by reading the fields of single particles
// and, at the end, by reading pixels back from the device. The fixture gives a test its own data
// folder, and its helper makes an emitter that emits nothing by itself, so a test sets what it
// examines, emits, and runs updates that advance time by 33 ms. Lengths, speeds and angles are
// 16.16 fixed point, while times are whole milliseconds. Tests may leave emitters alive, because
// the engine shutdown in TearDown has to release them.
constexpr qnFixed kOne = qnFIXED_ONE;
constexpr uint32_t kNever = 0xFFFFFFFFu;  // an interval that no frame reaches

struct ParticleTest : ::testing::Test
{
    std::string data;
    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        // The folder is named after the running test, so the files one test writes are not mixed
        // up with those of another.
        data = TestSupport_OutputFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        qnPlatform_SetBaseFolder(data.c_str());
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, 4 * 1024 * 1024));
        qnFileManager_SetDataPath("data");
        TestData_WriteFile(data + "data/spark.dds", TestData_MakeSolidDDS(8, 8, {255, 255, 255, 255}));
        // A fixed seed makes the random draws repeat from run to run, so a failure in a range test
        // can be reproduced.
        qnRandom_Seed(1);
    }
    void TearDown() override
    {
        ::testing::internal::CaptureStdout();
        // Emitters that a test left alive are released in here. What the shutdown prints is
        // captured and searched, since a leftover shows up as text and not as a return value.
        qnEngine_Shutdown();
        EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Unresolved"), std::string::npos)
            << "every pool and texture is given back";
        qnPlatform_SetBaseFolder(nullptr);
    }

    // Particles that stand still and live long; nothing is emitted until asked.
    static qnParticleEmitter *MakeEmitter(uint32_t numberOfParticles = qnPARTICLE_MAX_PARTICLES)
    {
        qnParticleEmitter *pEmitter = qnParticleEmitter_Create("spark.dds", numberOfParticles, nullptr);
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and so needs a
        // void function. The caller receives the null and asserts on it.
        EXPECT_NE(pEmitter, nullptr);
        if (pEmitter)
        {
            qnParticleEmitter_SetEmissionInterval(pEmitter, kNever);
            // 30000 ms are about 909 frames, far more than the tests that keep this setting run,
            // so no particle dies in them.
            qnParticleEmitter_SetParticleLifetime(pEmitter, 30000);
            qnParticleEmitter_SetStartSize(pEmitter, kOne, kOne);
            qnParticleEmitter_SetColours(pEmitter, {255, 255, 255, 255}, {255, 255, 255, 255});
        }
        return pEmitter;
    }

    // A slot counts as free once its life is zero or below. Life falls in steps of a whole frame
    // and can end negative, as in 10 - 33 = -23, so a comparison with zero alone would count dead
    // particles.
    static uint32_t CountAlive(qnParticleEmitter *pEmitter)
    {
        uint32_t count = 0;
        for (uint32_t i = 0; i < qnParticleEmitter_GetNumberOfParticles(pEmitter); ++i)
            count += qnParticleEmitter_GetParticle(pEmitter, i)->life > 0;
        return count;
    }
};

// Fixes what an emitter has before a setter is called. Other tests build on it: the default blend
// adds colour times alpha to the picture, which is what lets the fade test read alpha as
// brightness.
TEST_F(ParticleTest, CreationDefaultsAndTheEntityClass)
{
    qnParticleEmitter *pEmitter = qnParticleEmitter_Create("spark.dds", 40, nullptr);
    ASSERT_NE(pEmitter, nullptr);
    EXPECT_EQ(qnEntity_GetClassId(&pEmitter->entity), EntityClass_ParticleEmitter);
    EXPECT_EQ(qnEntity_GetFlags(&pEmitter->entity), (uint32_t)EntityFlag_AlphaSort) << "always drawn blended";
    EXPECT_EQ(pEmitter->particleSize, sizeof(qnParticle));
    EXPECT_EQ(pEmitter->pSpawn, &qnParticle_Spawn);
    EXPECT_EQ(pEmitter->pUpdate, &qnParticle_Update);
    uint32_t src = 0, dest = 0;
    qnParticleEmitter_GetBlend(pEmitter, &src, &dest);
    EXPECT_EQ(src, (uint32_t)qnBlendFactor_SrcAlpha);
    EXPECT_EQ(dest, (uint32_t)qnBlendFactor_One);
    EXPECT_EQ(CountAlive(pEmitter), 0u) << "the pool starts zeroed";
    qnParticleEmitter_SetBlend(pEmitter, qnBlendFactor_DstColour, qnBlendFactor_Zero);
    qnParticleEmitter_GetBlend(pEmitter, &src, &dest);
    EXPECT_EQ(src, (uint32_t)qnBlendFactor_DstColour) << "blend factors are kept as given";
    EXPECT_EQ(dest, (uint32_t)qnBlendFactor_Zero);
}

// A frame adds 33 ms to a timer. Once the timer is above the interval, timer / interval particles
// come out and it returns to zero: for 100 ms it reaches 33, 66, 99 and then 132, which gives one
// particle, and the 32 ms left over do not bring the next one forward. For 33 ms the second frame
// gives 66 / 33 = 2. An interval of zero cannot be divided by and means one particle per
// millisecond.
TEST_F(ParticleTest, EmissionsComeOnWholeIntervalsWithTheRemainderDropped)
{
    struct Case
    {
        uint32_t interval, frames, alive;
        const char *pWhy;
    } cases[] = {
        {100, 3, 0, "99 ms have not passed the interval"},
        {100, 4, 1, "132 ms: one emission, the 32 ms over are dropped"},
        {100, 8, 2, "so an emission every fourth frame"},
        {100, 12, 3, "and again on the twelfth"},
        {33, 1, 0, "33 ms is not past an interval of 33"},
        {33, 2, 2, "66 ms emit two at once"},
        {0, 1, 33, "no interval: one particle per millisecond of the frame"},
        {0, 3, 99, "33 more each frame"},
        {0, 4, 128, "no more than the free slots"},
    };
    for (const Case &c : cases)
    {
        // A new emitter for each case starts with an empty pool and an empty timer. As nothing
        // dies within these few frames, the number alive equals the number emitted.
        qnParticleEmitter *pEmitter = MakeEmitter();
        ASSERT_NE(pEmitter, nullptr);
        qnParticleEmitter_SetEmissionInterval(pEmitter, c.interval);
        for (uint32_t frame = 0; frame < c.frames; ++frame)
            qnEntity_Update(&pEmitter->entity);
        EXPECT_EQ(CountAlive(pEmitter), c.alive) << "interval " << c.interval << ", " << c.frames << " frames: " << c.pWhy;
        qnParticleEmitter_Destroy(pEmitter);
    }
}

TEST_F(ParticleTest, AParticleOfOneSecondLivesThirtyFramesAndItsSlotIsReused)
{
    qnParticleEmitter *pEmitter = MakeEmitter(4);
    ASSERT_NE(pEmitter, nullptr);
    qnParticleEmitter_SetParticleLifetime(pEmitter, 1000);
    qnParticleEmitter_Emit(pEmitter, 1);
    // Particles keep their slot for life, so this pointer stays valid through updates and later
    // shows the second particle born in slot 0.
    qnParticle *pFirst = qnParticleEmitter_GetParticle(pEmitter, 0);
    EXPECT_EQ(pFirst->life, 1000);
    for (int frame = 1; frame <= 30; ++frame)
    {
        qnParticleEmitter_Update(pEmitter);
        ASSERT_GT(pFirst->life, 0) << "still alive after update " << frame;
    }
    EXPECT_EQ(pFirst->life, 10);
    qnParticleEmitter_Update(pEmitter);
    EXPECT_LE(pFirst->life, 0) << "1000 - 31 * 33 is below zero";

    // Slot 1 is taken while slot 0 is free again: emission fills in pool order.
    qnParticleEmitter_Emit(pEmitter, 2);
    EXPECT_EQ(pFirst->life, 1000);
    EXPECT_EQ(qnParticleEmitter_GetParticle(pEmitter, 1)->life, 1000);
    // Five are asked for and two slots are free, so the surplus is dropped.
    qnParticleEmitter_Emit(pEmitter, 5);
    EXPECT_EQ(CountAlive(pEmitter), 4u) << "a full pool takes no more";

    // Particles born in a frame are advanced by that frame.
    qnParticleEmitter *pFresh = MakeEmitter(1);
    ASSERT_NE(pFresh, nullptr);
    qnParticleEmitter_SetParticleLifetime(pFresh, 1000);
    // The first frame asks for 33 particles and the single slot takes one. Emission comes before
    // movement within an update, so the life is already 967 when the call returns.
    qnParticleEmitter_SetEmissionInterval(pFresh, 0);
    qnParticleEmitter_Update(pFresh);
    EXPECT_EQ(qnParticleEmitter_GetParticle(pFresh, 0)->life, 1000 - 33);
}

// All effect parameters are set in every case and just the flags differ, so a parameter without
// its flag must have no influence. After 15 frames 505 of 1000 ms are left, and a blended value
// has 0.505 of its start and 0.495 of its end: a width of 0.505, an alpha of about 128.
TEST_F(ParticleTest, EffectsActOnlyWhenTheirFlagIsSet)
{
    // Fifteen frames into a life of 1000 ms: 505 ms, about half, are left.
    const int kFrames = 15;
    struct Case
    {
        uint32_t flags;
        const char *pWhy;
    } cases[] = {
        {0, "no effects: the particle only moves"},
        {ParticleEffect_Size, "size"},
        {ParticleEffect_Colour, "colour"},
        {ParticleEffect_Spin, "spin"},
        {ParticleEffect_Force, "force"},
        {ParticleEffect_Force | ParticleEffect_Size | ParticleEffect_Spin | ParticleEffect_Colour, "all four"},
    };
    for (const Case &c : cases)
    {
        qnParticleEmitter *pEmitter = MakeEmitter(1);
        ASSERT_NE(pEmitter, nullptr);
        qnParticleEmitter_SetParticleLifetime(pEmitter, 1000);
        qnParticleEmitter_SetStartSize(pEmitter, kOne, 2 * kOne);
        qnParticleEmitter_SetEndSize(pEmitter, 0, 0);
        qnParticleEmitter_SetColours(pEmitter, {255, 255, 255, 255}, {0, 0, 0, 0});
        // Both ends of the spin, direction and speed ranges are equal, which takes chance out and
        // allows the exact comparisons below.
        qnParticleEmitter_SetSpin(pEmitter, kOne, kOne);
        qnVector force = {0, kOne, 0}, along = {kOne, 0, 0};
        qnParticleEmitter_SetForce(pEmitter, &force);
        qnParticleEmitter_SetDirection(pEmitter, &along, &along);
        qnParticleEmitter_SetSpeed(pEmitter, 2 * kOne, 2 * kOne);
        qnParticleEmitter_SetEffectFlags(pEmitter, c.flags);
        qnParticleEmitter_Emit(pEmitter, 1);
        for (int frame = 0; frame < kFrames; ++frame)
            qnParticleEmitter_Update(pEmitter);

        const qnParticle &p = *qnParticleEmitter_GetParticle(pEmitter, 0);
        ASSERT_EQ(p.life, 1000 - kFrames * 33);
        if (c.flags & ParticleEffect_Size)
        {
            // The tolerance makes room for 505 ms instead of 500: 0.505 is 33096 in fixed point,
            // 328 above one half, and kOne / 50 allows 1310.
            EXPECT_NEAR(p.halfWidth, kOne / 2, kOne / 50) << c.pWhy << ": from 1.0 to 0, half way";
            EXPECT_NEAR(p.halfHeight, kOne, kOne / 25) << c.pWhy;
        }
        else
        {
            EXPECT_EQ(p.halfWidth, kOne) << c.pWhy << ": the start size stays";
        }
        if (c.flags & ParticleEffect_Colour)
            EXPECT_NEAR(p.colour.a, 128, 3) << c.pWhy << ": from opaque white towards clear black";
        else
            EXPECT_EQ(p.colour.a, 255) << c.pWhy;
        // 15 * 33 gives 495 degrees: the angle runs on past 360 and is not wrapped.
        EXPECT_EQ(p.rotation, (c.flags & ParticleEffect_Spin) ? kFrames * 33 * kOne : 0) << c.pWhy << ": 1 degree per ms";

        // Velocity 2.0 per ms along x; the force adds 1.0 * 33 * 65 / 65536 per frame along y.
        EXPECT_EQ(p.velocity.x, 2 * kOne) << c.pWhy;
        EXPECT_EQ(p.pos.x, 2 * kOne * 33 * kFrames) << c.pWhy;
        const qnFixed kick = 33 * 65;
        EXPECT_EQ(p.velocity.y, (c.flags & ParticleEffect_Force) ? kick * kFrames : 0) << c.pWhy;
        // The force changes the velocity before the position moves, so the frames travel by 1, 2
        // and up to 15 kicks, 120 in all. Moving first would give 0 to 14, which is 105. With a
        // kick of 2145 the distance is 2145 * 33 * 120 = 8494200.
        EXPECT_EQ(p.pos.y, (c.flags & ParticleEffect_Force) ? kick * 33 * (kFrames * (kFrames + 1) / 2) : 0) << c.pWhy;
        qnParticleEmitter_Destroy(pEmitter);
    }
}

// The spawn function is called directly on a local particle, so neither the pool nor the emission
// timer takes part and 500 draws cost no slots.
TEST_F(ParticleTest, RandomRangesStayWithinTheirEnds)
{
    struct Case
    {
        qnFixed max, min, low, high;
        const char *pWhy;
    } cases[] = {
        {3 * kOne, 3 * kOne, 3 * kOne, 3 * kOne, "maximum equal to minimum always gives that value"},
        {5 * kOne, -5 * kOne, -5 * kOne, 5 * kOne, "a range across zero"},
        {0, 10 * kOne, 0, 10 * kOne, "a range given the wrong way round is read from its lower end"},
        {INT32_MAX, INT32_MIN, INT32_MIN, INT32_MAX, "the widest range does not overflow"},
    };
    qnParticleEmitter *pEmitter = MakeEmitter(1);
    ASSERT_NE(pEmitter, nullptr);
    for (const Case &c : cases)
    {
        // The setters take the maximum first. Swapped arguments still describe the same range, as
        // the third case shows.
        qnVector max = {c.max, 0, 0}, min = {c.min, 0, 0};
        qnParticleEmitter_SetPosOffset(pEmitter, &max, &min);
        qnParticleEmitter_SetSpin(pEmitter, c.max, c.min);
        // Each starts at the opposite extreme, so the first draw replaces both.
        qnFixed lowest = INT32_MAX, highest = INT32_MIN;
        for (int i = 0; i < 500; ++i)
        {
            qnParticle p = {};
            qnParticle_Spawn(pEmitter, 0, &p, 1, 0);
            ASSERT_GE(p.pos.x, c.low) << c.pWhy;
            ASSERT_LE(p.pos.x, c.high) << c.pWhy;
            ASSERT_GE(p.spin, c.low) << c.pWhy;
            ASSERT_LE(p.spin, c.high) << c.pWhy;
            lowest = std::min(lowest, p.pos.x);
            highest = std::max(highest, p.pos.x);
        }
        // In the widest range any 32-bit value lies within the bounds, so there it is this check
        // that tells a working draw from a stuck one. Its span of 2^32 - 1 does not fit in a
        // signed 32-bit number.
        if (c.low != c.high)
        {
            EXPECT_LT(lowest, highest) << c.pWhy << ": the draws vary";
        }
    }

    // The direction is normalised before each component takes its own speed.
    qnVector direction = {3 * kOne, 4 * kOne, 0};
    // (3, 4, 0) has length 5, so its unit vector is (0.6, 0.8, 0), and speed 2.0 gives 1.2 and
    // 1.6. The 32 allowed below is about 0.0005, for rounding in the normalisation.
    qnParticleEmitter_SetDirection(pEmitter, &direction, &direction);
    qnParticleEmitter_SetSpeed(pEmitter, 2 * kOne, 2 * kOne);
    qnParticle p = {};
    qnParticle_Spawn(pEmitter, 0, &p, 1, 0);
    EXPECT_NEAR(p.velocity.x, 2 * kOne * 3 / 5, 32);
    EXPECT_NEAR(p.velocity.y, 2 * kOne * 4 / 5, 32);
    EXPECT_EQ(p.velocity.z, 0);
}

// Along an axis the box adds offset, direction * speed * lifetime, force * lifetime^2 / 2 and
// size, drops the sign and multiplies by 1.25. In the first case 65 * 800 = 52000, plus 16384 for
// the size is 68384, and a quarter more is 85480. The direction is taken as set, not normalised,
// so (1, 1, 1) gives the full 52000 on all three axes.
TEST_F(ParticleTest, TheBoxCoversTravelFallAndSizeWithAQuarterToSpare)
{
    // In the second case the width counts for x and z and the height for y. The force gives 800 *
    // 800 / 2 = 320000: on z, (320000 + 65536) * 1.25 = 481920; on y the sign goes after the sum,
    // so 16384 - 320000 = -303616 becomes 379520. In the third, -9.0 * 500000 is far outside 32
    // bits and is held at 0x20000000, which is 8192.0.
    struct Case
    {
        qnVector maxPos, minPos, force, maxDirection;
        qnFixed speed, startW, startH, endW, endH;
        int32_t lifetime;
        qnVector expected;
        const char *pWhy;
    } cases[] = {
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {kOne, kOne, kOne}, 65, kOne / 4, kOne / 4, 0, 0, 800,
         {85480, 85480, 85480}, "the trick multiplier's corona: (65 * 800 + 0.25) * 1.25"},
        {{kOne, 0, 0}, {-3 * kOne, 0, 0}, {0, -1, 1}, {0, 0, 0}, 0, kOne / 2, kOne / 4, kOne, kOne / 8, 800,
         {5 * kOne, 379520, 481920}, "the larger offset end, the larger size end, a fall made positive"},
        {{0, 0, 0}, {0, 0, 0}, {0, -9 * kOne, 0}, {kOne, 0, 0}, kOne / 1000, 0, 0, 0, 0, 1000,
         {81250, 0x20000000, 0}, "a strong force over a long life saturates instead of wrapping"},
    };
    for (const Case &c : cases)
    {
        qnParticleEmitter *pEmitter = MakeEmitter(1);
        ASSERT_NE(pEmitter, nullptr);
        qnVector zero = {0, 0, 0};
        qnParticleEmitter_SetPosOffset(pEmitter, &c.maxPos, &c.minPos);
        qnParticleEmitter_SetForce(pEmitter, &c.force);
        qnParticleEmitter_SetDirection(pEmitter, &c.maxDirection, &zero);
        // The two ends differ so that the expected values show which one decides: the travel is
        // worked out from the maximum.
        qnParticleEmitter_SetSpeed(pEmitter, c.speed, -c.speed / 2);
        qnParticleEmitter_SetStartSize(pEmitter, c.startW, c.startH);
        qnParticleEmitter_SetEndSize(pEmitter, c.endW, c.endH);
        qnParticleEmitter_SetParticleLifetime(pEmitter, c.lifetime);
        qnParticleEmitter_CalculateBBox(pEmitter);
        const qnBBox *pBox = qnEntity_GetBBox(&pEmitter->entity);
        EXPECT_EQ(pBox->max.x, c.expected.x) << c.pWhy;
        EXPECT_EQ(pBox->max.y, c.expected.y) << c.pWhy;
        EXPECT_EQ(pBox->max.z, c.expected.z) << c.pWhy;
        EXPECT_EQ(pBox->min.x, -c.expected.x) << c.pWhy << ": symmetric";
        EXPECT_EQ(pBox->min.y, -c.expected.y) << c.pWhy;
        EXPECT_EQ(pBox->min.z, -c.expected.z) << c.pWhy;
        qnParticleEmitter_Destroy(pEmitter);
    }
}

TEST_F(ParticleTest, PoolsAndLimits)
{
    // The level after the engine's own allocations. Refused creations and the mass destruction
    // below both have to come back to it.
    const uint32_t usedBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    EXPECT_EQ(qnParticleEmitter_Create("spark.dds", 129, nullptr), nullptr) << "more than 128 particles";
    // A creation that fails on its texture has to hand back what it had already taken, which the
    // two counts below confirm.
    EXPECT_EQ(qnParticleEmitter_Create("missing.dds", 8, nullptr), nullptr) << "an unloadable texture";
    EXPECT_EQ(qnParticleManager_GetNumberOfParticleEmitters(), 0u) << "a refused emitter gives its record back";
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), usedBlocks) << "and its particle pool";

    qnParticleEmitter *pEmitters[qnPARTICLE_MAX_EMITTERS];
    for (qnParticleEmitter *&pEmitter : pEmitters)
    {
        pEmitter = qnParticleEmitter_Create("spark.dds", qnPARTICLE_MAX_PARTICLES, nullptr);
        ASSERT_NE(pEmitter, nullptr);
    }
    EXPECT_EQ(qnParticleEmitter_Create("spark.dds", 1, nullptr), nullptr) << "the 129th emitter";
    // This opens a gap in the middle of a full pool, so the next creation succeeds just if that
    // one record can be found and used again.
    qnParticleEmitter_Destroy(pEmitters[17]);
    pEmitters[17] = qnParticleEmitter_Create("spark.dds", 1, nullptr);
    EXPECT_NE(pEmitters[17], nullptr) << "a destroyed emitter's record is taken again";
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 1u) << "one shared texture";

    // A subtree of emitters and a decal: each is destroyed once, by its parent or by the walk.
    qnEntity_AddChild(&pEmitters[0]->entity, &pEmitters[1]->entity);
    qnEntity_AddChild(&pEmitters[1]->entity, &pEmitters[2]->entity);
    // Here the child was created before its parent, and in the chain above after it. A walk in
    // either array order therefore destroys some parent before it reaches the child, and must not
    // destroy that child a second time.
    qnEntity_AddChild(&pEmitters[5]->entity, &pEmitters[3]->entity);
    qnDecal *pDecal = qnDecal_Create("spark.dds");
    ASSERT_NE(pDecal, nullptr);
    qnEntity_AddChild(&pEmitters[0]->entity, &pDecal->entity);
    qnParticleManager_DestroyAllParticleEmitters();
    EXPECT_EQ(qnParticleManager_GetNumberOfParticleEmitters(), 0u);
    EXPECT_EQ(qnDecalManager_GetNumberOfDecals(), 0u) << "the decal went with its parent";
    EXPECT_EQ(qnTextureManager_GetNumberOfTextures(), 0u) << "every texture handle is released";
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), usedBlocks) << "every particle pool is freed";
    // A record lost while the subtrees were torn down would make one of these 128 creations fail.
    // The new emitters are left to the engine shutdown.
    for (qnParticleEmitter *&pEmitter : pEmitters)
    {
        pEmitter = qnParticleEmitter_Create("spark.dds", 1, nullptr);
        ASSERT_NE(pEmitter, nullptr) << "the whole pool is free again";
    }
}

// Shared by the two drawing tests. Open starts a scene and sets projection and camera, so it comes
// before anything is drawn; the caller reads its pixels and then ends the scene.
struct Scene
{
    // The camera sits at the origin looking along +z.
    static void Open()
    {
        qnGraphicsDevice_BeginScene();
        qnGraphicsDevice_SetPerspectiveProjection(0xC8EB, 0x1999, 0xC80000);
        qnMatrix camera;
        qnMatrix_Identity(&camera);
        qnGraphicsDevice_SetCameraMatrix(&camera);
    }
    // The transform is local, so the position is relative to the parent if the entity has one. The
    // rest of the matrix is the identity, which leaves size and orientation unchanged.
    static void Place(qnEntity *pEntity, qnFixed x, qnFixed y, qnFixed z)
    {
        qnMatrix m;
        qnMatrix_Identity(&m);
        m.pos = qnVector_Make(x, y, z);
        qnEntity_SetLocalTransformMatrix(pEntity, &m);
    }
};

TEST_F(ParticleTest, DistantEmittersFadeAndBeyondTheEndAreNotDrawn)
{
    qnParticleManager_SetFadeDistances(50 * kOne, 60 * kOne);
    qnParticleEmitter *pEmitter = MakeEmitter(1);
    ASSERT_NE(pEmitter, nullptr);
    Scene::Place(&pEmitter->entity, 0, 0, 5 * kOne);
    // The particle is emitted by hand and not updated, so it keeps its place in the middle of the
    // picture, its full life and its colour through all cases.
    qnParticleEmitter_Emit(pEmitter, 1);
    // The fade is linear between the two distances: at 55, (60 - 55) / (60 - 50) = 0.5, so white
    // comes out at 128. Both ends still belong to the drawn range.
    struct Case
    {
        qnFixed distance;
        int brightness;  // -1: not drawn
        const char *pWhy;
    } cases[] = {
        {0, 255, "near"},
        {50 * kOne, 255, "at the start of the fade"},
        {55 * kOne, 128, "half way through the fade: half the alpha"},
        {60 * kOne, 0, "at the end: drawn fully transparent"},
        {61 * kOne, -1, "beyond the end: nothing is submitted"},
    };
    for (const Case &c : cases)
    {
        Scene::Open();
        // The distance is written into the entity and the emitter handed to the sort manager
        // directly, past the tree traversal. The particle itself stays 5.0 away and keeps its size
        // on screen, so the fade alone changes.
        pEmitter->entity.closestDistanceFromNearPlane = c.distance;
        qnAlphaSortManager_Add(&pEmitter->entity);
        qnAlphaSortManager_Render();
        // One particle is two triangles. The count separates an emitter drawn fully transparent at
        // 60 from one not submitted at 61; the pixel is black for both.
        EXPECT_EQ(g_graphicsDevice.numberOfTriangles, c.brightness < 0 ? 0u : 2u) << c.pWhy;
        // White, added to black with its own alpha.
        EXPECT_NEAR(TestSupport_ReadPixel(320, 240).r, c.brightness < 0 ? 0 : c.brightness, 4) << c.pWhy;
        qnGraphicsDevice_EndScene();
    }
}

// Three steps have to follow in this order: the update traversal lets the emitter emit, the render
// traversal puts the blended entities in a queue, and the sort manager draws the queue.
TEST_F(ParticleTest, DecalsAndParticlesAreDrawnBlendedInTreeOrder)
{
    TestData_WriteFile(data + "data/white.dds", TestData_MakeSolidDDS(8, 8, {255, 255, 255, 255}));
    qnDecal *pRoot = qnDecal_Create("white.dds");
    qnDecal *pBack = qnDecal_Create("white.dds");
    qnDecal *pGlass = qnDecal_Create("white.dds");
    qnParticleEmitter *pEmitter = MakeEmitter(1);
    ASSERT_TRUE(pRoot && pBack && pGlass && pEmitter);
    // Hiding the root affects the root alone: its three children still reach the queue, as the
    // count below shows.
    qnEntity_SetFlags(&pRoot->entity, EntityFlag_Hidden);

    // An opaque red card behind, a half-transparent green one and an
    // additive blue particle in front of it.
    qnDecal_SetSize(pBack, 3 * kOne, 3 * kOne);
    qnDecal_SetColour(pBack, {255, 0, 0, 255});
    Scene::Place(&pBack->entity, 0, 0, 6 * kOne);
    qnDecal_SetSize(pGlass, kOne / 2, kOne / 2);
    qnDecal_SetColour(pGlass, {0, 255, 0, 128});
    // Set off to the right so that it covers the probe at column 444 and leaves the particle in
    // the middle uncovered. Each probe then sees a single blend over the red card.
    Scene::Place(&pGlass->entity, 4 * kOne / 5, 0, 5 * kOne);
    qnParticleEmitter_SetStartSize(pEmitter, kOne / 4, kOne / 4);
    qnParticleEmitter_SetColours(pEmitter, {0, 0, 255, 255}, {0, 0, 255, 255});
    // The one update below would emit 33 particles, and the pool of one cuts that to a single
    // particle.
    qnParticleEmitter_SetEmissionInterval(pEmitter, 0);
    Scene::Place(&pEmitter->entity, 0, 0, 5 * kOne);
    // The card joins the tree before the glass and has to be drawn before it. Drawn first, the
    // glass would have nothing but black to mix with.
    qnEntity_AddChild(&pRoot->entity, &pBack->entity);
    qnEntity_AddChild(&pRoot->entity, &pGlass->entity);
    qnEntity_AddChild(&pRoot->entity, &pEmitter->entity);

    qnEntity_UpdateTree(&pRoot->entity);
    ASSERT_EQ(CountAlive(pEmitter), 1u) << "the update traversal runs the emitter";
    Scene::Open();
    qnEntity_RenderTree(&pRoot->entity);
    EXPECT_EQ(qnAlphaSortManager_GetNumberOfEntities(), 3u) << "decals and emitters wait for the blended pass";
    EXPECT_EQ(g_graphicsDevice.numberOfTriangles, 0u) << "nothing is drawn by the traversal itself";
    qnAlphaSortManager_Render();
    TestSupport_SavePicture("particles-and-decals");

    // The glass has alpha 128 / 255, about 0.502, so it leaves 127 of the red and brings in 128 of
    // green. The particle adds without taking away, so red stays at 255 beside the blue. The
    // fourth component of the expected colour is not compared.
    struct Probe
    {
        int x, y;
        qnColour expected;
        const char *pWhy;
    } probes[] = {
        {320, 240, {255, 0, 255, 0}, "the particle adds blue to the red card"},
        {444, 240, {127, 128, 0, 0}, "the glass mixes half green into red"},
        {320, 400, {255, 0, 0, 0}, "the red card alone"},
        {20, 20, {0, 0, 0, 0}, "nothing"},
    };
    for (const Probe &p : probes)
    {
        qnColour c = TestSupport_ReadPixel(p.x, p.y);
        EXPECT_NEAR(c.r, p.expected.r, 6) << p.pWhy;
        EXPECT_NEAR(c.g, p.expected.g, 6) << p.pWhy;
        EXPECT_NEAR(c.b, p.expected.b, 6) << p.pWhy;
    }
    // Both switches are state of the whole GL context, so one left changed would also affect the
    // opaque drawing that follows.
    EXPECT_FALSE(glIsEnabled(GL_BLEND)) << "the pass switches blending off again";
    EXPECT_TRUE(glIsEnabled(GL_CULL_FACE)) << "the emitter restores face culling";
    qnGraphicsDevice_EndScene();
}

} // namespace
