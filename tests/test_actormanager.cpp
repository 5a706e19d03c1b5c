// Actors: classes found by name, creation with and without a creation block,
// refusal by the class, the pool's limits, messages, and actors destroyed
// during the update traversal or all at once.
#include "qnengine/qnactormanager.h"
#include "qnengine/qnmemorymanager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;

// The class's own fields after the actor record.
struct TestActor
{
    // Must stay the first member: the callbacks receive a qnActor pointer and cast it to
    // TestActor, which holds only while both have the same address.
    qnActor actor;
    int32_t refuse;        // pCreate answers 0 when set in the creation block's parameters
    // Holds an Action. It starts at zero with the rest of the block, so a new actor does nothing
    // until a test sets it.
    int32_t action;        // what the update does
    qnActor *pTarget;      // actor destroyed by Action_DestroyTarget
    uint8_t payload[512];  // a large class: shows the whole block is cleared
};

// Action_None has to be 0, the value a freshly cleared actor holds.
enum Action
{
    Action_None,
    Action_DestroySelf,
    Action_DestroyTarget,
};

// An update adds the name and a space, a render adds "render:" and the name with no space, so
// updating and then rendering "runner" gives "runner render:runner".
std::string g_log;           // names of updated actors, in order
int g_numberOfCreates;
int g_numberOfDestroys;
// Kept to compare addresses; the tests do not read through it.
const void *g_pLastCreationBlock;
bool g_bLastFieldsClear;

// Records what the manager passed in, then accepts or refuses. The two "last" globals are
// overwritten by each Test actor created, so a test reads them before making another.
int32_t TestActor_Create(qnActor *pActor, const void *pCreationBlock)
{
    TestActor *pThis = (TestActor *)pActor;
    ++g_numberOfCreates;
    g_pLastCreationBlock = pCreationBlock;
    // Starts true and stays so only if all 512 payload bytes are zero. The scan comes before
    // anything is written to the actor, so it sees the block as the manager left it.
    g_bLastFieldsClear = true;
    for (uint8_t byte : pThis->payload)
        g_bLastFieldsClear = g_bLastFieldsClear && byte == 0;
    // Refusing classes still get to attach things first; they must go with the actor.
    if (pCreationBlock && ((const uint8_t *)pCreationBlock)[48])
    {
        // The child is of the Plain class, which has no create operation, so g_numberOfCreates
        // does not count it. It is null when the pool is full, and then nothing is attached.
        qnActor *pChild = qnActor_Create("child", "Plain", nullptr);
        if (pChild)
            qnEntity_AddChild(&pActor->entity, &pChild->entity);
        // Answering 0 makes qnActor_Create return null and destroy this actor together with the
        // child just attached.
        return 0;
    }
    return 1;
}

// Both classes use this, so the counter covers Test and Plain actors alike.
void TestActor_Destroy(qnActor *)
{
    ++g_numberOfDestroys;
}

// The name is logged before any destruction, since an actor that destroys itself can no longer be
// read. The else-if keeps pThis from being touched after that call.
void TestActor_Update(qnActor *pActor)
{
    TestActor *pThis = (TestActor *)pActor;
    g_log += qnEntity_GetName(&pActor->entity);
    g_log += ' ';
    if (pThis->action == Action_DestroySelf)
        qnActor_Destroy(pActor);
    else if (pThis->action == Action_DestroyTarget)
        qnActor_Destroy(pThis->pTarget);
}

void TestActor_Render(qnActor *pActor)
{
    g_log += "render:";
    g_log += qnEntity_GetName(&pActor->entity);
}

int32_t TestActor_Message(qnActor *pActor, int32_t message, intptr_t parameter)
{
    // Packs both arguments into one number so that a test can see each arrive: message 7 with
    // parameter 42 gives 742.
    return pActor ? message * 100 + (int32_t)parameter : -1;
}

// The size covers the qnActor record as well as the class's own fields. The manager hands back
// this same address as an actor's class, so the record must outlive its registration.
const qnActorClass s_testClass = {"Test",           sizeof(TestActor), TestActor_Create, TestActor_Destroy,
                                  TestActor_Update, TestActor_Render,  TestActor_Message};
// The bare minimum a class may be, as the scenery classes are.
const qnActorClass s_plainClass = {"Plain", 0, nullptr, TestActor_Destroy, nullptr, nullptr, nullptr};

// Each test starts with a fresh memory manager and an actor manager that knows the two classes,
// and ends by proving that the actor manager gave back all its memory.
struct ActorManagerTest : ::testing::Test
{
    void SetUp() override
    {
        // The globals outlive a test, so they are cleared here for the next one.
        g_log.clear();
        g_numberOfCreates = g_numberOfDestroys = 0;
        g_pLastCreationBlock = nullptr;
        // The memory manager comes first because the actor manager takes its blocks from it;
        // TearDown goes the other way round.
        ASSERT_TRUE(qnMemoryManager_Init(1 << 20));
        ASSERT_TRUE(qnActorManager_Init());
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_testClass));
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&s_plainClass));
        // Read once both classes are registered, so a test that destroys its actors can expect
        // exactly this count again.
        poolBlocks = qnMemoryManager_GetNumberOfUsedBlocks();
    }
    void TearDown() override
    {
        // Also runs after tests that have already shut the manager down, so a repeated shutdown
        // has to do no harm. Actors a test left alive must be freed by it too, or the count below
        // is not 0.
        qnActorManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u) << "actor memory left at shutdown";
        qnMemoryManager_Shutdown();
    }

    uint32_t poolBlocks = 0;  // what the empty manager itself takes
};

// A creation block as a scene file holds it: the matrix in little-endian
// 16.16, then the class's parameters.
struct CreationBlock
{
    uint8_t bytes[qnACTOR_CREATION_BLOCK_SIZE] = {};

    explicit CreationBlock(const qnMatrix &matrix, bool bRefuse = false)
    {
        // Walks the matrix as twelve consecutive fixed-point values starting at right.x, which
        // needs its four vectors to lie together without padding.
        const qnFixed *pValues = &matrix.right.x;
        for (int i = 0; i < 12; ++i)
        {
            // Unsigned, so that negative values shift out as plain two's complement bytes. A
            // position x of -3 is 0xFFFD0000 and becomes 00 00 FD FF at offset 36, the tenth
            // value.
            uint32_t value = (uint32_t)pValues[i];
            for (int b = 0; b < 4; ++b)
                bytes[i * 4 + b] = (uint8_t)(value >> (8 * b));
        }
        // Twelve values of four bytes fill 0 to 47, so 48 is the first parameter byte, the one
        // TestActor_Create checks for a refusal.
        bytes[48] = bRefuse ? 1 : 0;
    }
};

bool MatrixEquals(const qnMatrix &a, const qnMatrix &b)
{
    // Exact comparison suits fixed-point integers: no tolerance is needed, and a single differing
    // bit fails.
    return std::memcmp(&a, &b, sizeof(qnMatrix)) == 0;
}

TEST_F(ActorManagerTest, ClassesAreFoundByNameWithoutRegardToCase)
{
    // Exactly 32 letters, no terminator: a file's field at its worst.
    char unterminated[qnNAME_LENGTH];
    // A lookup that relied on a terminator would run past the end of this array.
    std::memset(unterminated, 'T', sizeof(unterminated));

    struct Case
    {
        const char *pClassName;
        const qnActorClass *pExpected;
        const char *pWhy;
    } cases[] = {
        {"Test", &s_testClass, "the registered spelling"},
        {"tEST", &s_testClass, "case is ignored"},
        {"PLAIN", &s_plainClass, "the second class"},
        {"Tes", nullptr, "a prefix is not the name"},
        {"Tests", nullptr, "nor is a longer name"},
        {"", nullptr, "the empty name"},
        {unterminated, nullptr, "an unterminated field is read no further than its 32 bytes"},
    };
    for (const Case &c : cases)
    {
        // Creation serves as the lookup: an unknown class name gives null, a known one gives an
        // actor whose class can be compared by address.
        qnActor *pActor = qnActor_Create("a", c.pClassName, nullptr);
        EXPECT_EQ(pActor ? qnActor_GetActorClass(pActor) : nullptr, c.pExpected) << c.pWhy;
        if (pActor)
        {
            EXPECT_EQ(qnEntity_GetClassId(&pActor->entity), EntityClass_Actor);
            // Destroyed inside the loop so that the count after it must be back at 0.
            qnActor_Destroy(pActor);
        }
    }
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u);
}

TEST_F(ActorManagerTest, RegistrationLimits)
{
    // SetUp has already registered two classes; restarting gives an empty table, so the count can
    // begin at 0.
    qnActorManager_Shutdown();
    ASSERT_TRUE(qnActorManager_Init());

    struct Case
    {
        uint32_t size;
        bool bExpected;
        const char *pWhy;
    } cases[] = {
        {0, true, "a class with no fields of its own may say 0"},
        {qnACTOR_BLOCK_SIZE, true, "a class filling the whole block"},
        {qnACTOR_BLOCK_SIZE + 1, false, "one byte more than a block"},
        {UINT32_MAX, false, "far too large"},
    };
    // Static because the manager keeps using the registered records, and TearDown shuts it down
    // after this function's locals are gone. The extra slot is for the class beyond the limit.
    static qnActorClass classes[qnACTOR_MAX_CLASSES + 1];
    uint32_t numberRegistered = 0;
    for (const Case &c : cases)
    {
        // The index moves on only after a success, so a refused class's slot is reused by the next
        // case while accepted records stay untouched. Two of the four sizes are accepted, which
        // leaves the index at 2.
        qnActorClass &actorClass = classes[numberRegistered];
        actorClass = s_plainClass;
        actorClass.size = c.size;
        EXPECT_EQ(qnActorManager_RegisterActorClass(&actorClass), c.bExpected) << c.pWhy;
        numberRegistered += c.bExpected ? 1 : 0;
    }
    EXPECT_EQ(qnActorManager_GetNumberOfActorClasses(), numberRegistered);

    while (numberRegistered < qnACTOR_MAX_CLASSES)
    {
        classes[numberRegistered] = s_plainClass;
        // ASSERT_TRUE evaluates its argument once, so the increment is sound here. These classes
        // are all named "Plain": registration does not refuse a repeated name.
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&classes[numberRegistered++]));
    }
    // A Test class has an acceptable size, so only the full table can refuse it. Its name occurs
    // nowhere else in the table, so the failed creation below shows that it was not stored.
    classes[qnACTOR_MAX_CLASSES] = s_testClass;
    EXPECT_FALSE(qnActorManager_RegisterActorClass(&classes[qnACTOR_MAX_CLASSES])) << "the 65th class";
    EXPECT_EQ(qnActor_Create("a", "Test", nullptr), nullptr) << "a class that was never registered";
}

TEST_F(ActorManagerTest, CreationBlockPlacesTheActorAndReachesTheClass)
{
    // A quarter turn with a negative, a fractional and a large position, so that lost signs,
    // swapped rows or dropped bytes show. 30000 * 65536 is 1966080000, still within 32 bits.
    const qnMatrix placement = {{0, 0, -kOne}, {0, kOne, 0}, {kOne, 0, 0}, {-3 * kOne, kOne / 2, 30000 * kOne}};
    CreationBlock block(placement);
    qnMatrix identity = {{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, {0, 0, 0}};

    // Leave the block that the next actor will take full of rubbish.
    qnActor *pDirty = qnActor_Create("dirty", "Test", nullptr);
    ASSERT_NE(pDirty, nullptr);
    std::memset(((TestActor *)pDirty)->payload, 0xAB, sizeof(TestActor::payload));
    qnActor_Destroy(pDirty);

    // The name is cut to 31 characters, which leaves room for the terminator in a 32-byte field.
    qnActor *pPlaced = qnActor_Create("a name much longer than thirty-one characters", "Test", block.bytes);
    ASSERT_NE(pPlaced, nullptr);
    // The check for cleared fields depends on this: in any other block the zeros would say nothing
    // about the rubbish written above.
    EXPECT_EQ(pPlaced, pDirty) << "the freed block is taken again";
    EXPECT_TRUE(g_bLastFieldsClear) << "the class's fields start at zero";
    EXPECT_EQ(g_pLastCreationBlock, block.bytes) << "the class reads the block itself";
    EXPECT_TRUE(MatrixEquals(*qnEntity_GetLocalTransformMatrix(&pPlaced->entity), placement));
    // The actor has no parent, so its modelling matrix equals its local one.
    EXPECT_TRUE(MatrixEquals(*qnEntity_GetModellingMatrix(&pPlaced->entity), placement));
    EXPECT_STREQ(qnEntity_GetName(&pPlaced->entity), "a name much longer than thirty-");

    qnActor *pUnplaced = qnActor_Create("runner", "Test", nullptr);
    ASSERT_NE(pUnplaced, nullptr);
    EXPECT_EQ(g_pLastCreationBlock, nullptr);
    // Without a creation block the actor stands at the origin, unrotated.
    EXPECT_TRUE(MatrixEquals(*qnEntity_GetLocalTransformMatrix(&pUnplaced->entity), identity));

    // The class's update and render become the entity's.
    qnEntity_Update(&pUnplaced->entity);
    qnEntity_Render(&pUnplaced->entity);
    EXPECT_EQ(g_log, "runner render:runner");
    // Plain has no create operation, so the block is used just for placement and creation must
    // succeed without calling the class.
    qnActor *pPlain = qnActor_Create("plain", "Plain", block.bytes);
    ASSERT_NE(pPlain, nullptr);
    EXPECT_EQ(pPlain->entity.pUpdateCallback, nullptr) << "no update for a class without one";
    EXPECT_EQ(pPlain->entity.pRenderCallback, nullptr) << "no render for a class without one";
}

TEST_F(ActorManagerTest, RefusedActorIsDestroyedOnceAndLeavesNothing)
{
    CreationBlock refusing({{kOne, 0, 0}, {0, kOne, 0}, {0, 0, kOne}, {0, 0, 0}}, true);
    EXPECT_EQ(qnActor_Create("refused", "Test", refusing.bytes), nullptr);
    // One create against two destroys: the child's class has no create operation but shares the
    // counting destroy.
    EXPECT_EQ(g_numberOfCreates, 1);
    // The refused actor and the child its class attached before refusing.
    EXPECT_EQ(g_numberOfDestroys, 2);
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u) << "the pool holds no block for it";
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks);
}

TEST_F(ActorManagerTest, PoolHolds256Actors)
{
    qnActor *pActors[qnACTOR_MAX_ACTORS];
    // Iterating by reference stores each new pointer in the array, from which one is freed below.
    for (qnActor *&pActor : pActors)
    {
        pActor = qnActor_Create("a", "Plain", nullptr);
        ASSERT_NE(pActor, nullptr);
    }
    EXPECT_EQ(qnActor_Create("a", "Plain", nullptr), nullptr) << "the 257th live actor";
    // Tells an early refusal from an actor that was made and then rolled back, which would have
    // counted a destroy.
    EXPECT_EQ(g_numberOfDestroys, 0) << "a full pool refuses before anything is made";
    // One from the middle, so the pool has to find a free block between used ones. The actors
    // still alive are left to the shutdown in TearDown.
    qnActor_Destroy(pActors[100]);
    EXPECT_NE(qnActor_Create("a", "Plain", nullptr), nullptr) << "a freed block can be taken again";
}

TEST_F(ActorManagerTest, MessagesGoToTheClass)
{
    qnActor *pTest = qnActor_Create("t", "Test", nullptr);
    qnActor *pPlain = qnActor_Create("p", "Plain", nullptr);
    ASSERT_TRUE(pTest && pPlain);
    EXPECT_EQ(qnActor_SendMessage(pTest, 1, 0), 100);
    EXPECT_EQ(qnActor_SendMessage(pTest, 7, 42), 742);
    EXPECT_EQ(qnActor_SendMessage(pPlain, 1, 0), 0) << "a class without a message operation answers 0";
}

TEST_F(ActorManagerTest, ActorsMayDestroyThemselvesAndOthersDuringTheUpdateTraversal)
{
    // The root is Plain and has no update, so it does not appear in the log.
    qnActor *pRoot = qnActor_Create("root", "Plain", nullptr);
    qnActor *pA = qnActor_Create("A", "Test", nullptr);
    qnActor *pB = qnActor_Create("B", "Test", nullptr);
    qnActor *pUnderB = qnActor_Create("underB", "Test", nullptr);
    qnActor *pC = qnActor_Create("C", "Test", nullptr);
    qnActor *pD = qnActor_Create("D", "Test", nullptr);
    ASSERT_TRUE(pRoot && pA && pB && pUnderB && pC && pD);
    qnEntity_AddChild(&pRoot->entity, &pA->entity);
    qnEntity_AddChild(&pRoot->entity, &pB->entity);
    qnEntity_AddChild(&pB->entity, &pUnderB->entity);
    qnEntity_AddChild(&pRoot->entity, &pC->entity);
    qnEntity_AddChild(&pRoot->entity, &pD->entity);
    // B collects itself (and with it the actor below it); C takes D, the next sibling.
    ((TestActor *)pB)->action = Action_DestroySelf;
    ((TestActor *)pC)->action = Action_DestroyTarget;
    ((TestActor *)pC)->pTarget = pD;

    // A is updated, B logs and destroys itself, C logs and destroys D. The walk must not read B
    // after its update, go down to underB, or keep a pointer to D taken before C ran.
    qnEntity_UpdateTree(&pRoot->entity);
    EXPECT_EQ(g_log, "A B C ");
    EXPECT_EQ(g_numberOfDestroys, 3) << "B, the actor below it, and D";
    // Six were created and three destroyed, leaving the root, A and C.
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 3u);
    EXPECT_EQ(qnEntity_GetFirstChild(&pRoot->entity), &pA->entity);
    EXPECT_EQ(qnEntity_GetNextSibling(&pA->entity), &pC->entity);
    EXPECT_EQ(qnEntity_GetNextSibling(&pC->entity), nullptr);

    // C's pTarget still holds the destroyed D, so C's action has to be reset before the second
    // walk or D would be destroyed again.
    g_log.clear();
    ((TestActor *)pC)->action = Action_None;
    qnEntity_UpdateTree(&pRoot->entity);
    EXPECT_EQ(g_log, "A C ") << "the tree stays whole for the next frame";
}

TEST_F(ActorManagerTest, DestroyAllTakesEveryActorOnceWhateverTheTree)
{
    // Parents created before and after their children, and one actor alone:
    // destroying an actor destroys later and earlier actors with it.
    qnActor *pParent = qnActor_Create("parent", "Test", nullptr);
    qnActor *pChild = qnActor_Create("child", "Test", nullptr);
    qnActor *pGrandchild = qnActor_Create("grandchild", "Plain", nullptr);
    qnActor *pLateParent = qnActor_Create("lateParent", "Plain", nullptr);
    qnActor *pAlone = qnActor_Create("alone", "Test", nullptr);
    ASSERT_TRUE(pParent && pChild && pGrandchild && pLateParent && pAlone);
    // Builds the chain lateParent, parent, child, grandchild, whose top was created fourth.
    // Destroying in creation order takes child and grandchild along with parent, so a loop that
    // kept a pointer to the next actor would meet a dead one.
    qnEntity_AddChild(&pParent->entity, &pChild->entity);
    qnEntity_AddChild(&pChild->entity, &pGrandchild->entity);
    qnEntity_AddChild(&pLateParent->entity, &pParent->entity);

    qnActorManager_DestroyAllActors();
    // Both classes count in the same function, so 5 covers the four in the chain and the one
    // alone.
    EXPECT_EQ(g_numberOfDestroys, 5) << "each actor's class destroy ran exactly once";
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u);
    EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), poolBlocks);

    // The whole pool is there again.
    for (int i = 0; i < qnACTOR_MAX_ACTORS; ++i)
        ASSERT_NE(qnActor_Create("a", "Plain", nullptr), nullptr) << "actor " << i;
    // This time the pool is full and the actors have no parents, the opposite of the tree above.
    qnActorManager_DestroyAllActors();
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u);
}

TEST_F(ActorManagerTest, NotStartedManagerCreatesNothing)
{
    // The memory manager stays up; what follows shows that creation, registration, destroying all
    // and a second shutdown each cope with a stopped actor manager.
    qnActorManager_Shutdown();
    EXPECT_EQ(qnActor_Create("a", "Test", nullptr), nullptr);
    EXPECT_FALSE(qnActorManager_RegisterActorClass(&s_testClass));
    qnActorManager_DestroyAllActors();
    qnActorManager_Shutdown();
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u);
}

TEST_F(ActorManagerTest, NullArgumentsAreProgrammingErrors)
{
    qnActor *pActor = qnActor_Create("a", "Test", nullptr);
    ASSERT_NE(pActor, nullptr);
    // EXPECT_DEATH runs the call in a child process, so pActor and the manager here are untouched.
    // The second argument is a pattern sought in the error output, so renaming a checked parameter
    // in the engine breaks the match.
    EXPECT_DEATH(qnActor_Create(nullptr, "Test", nullptr), "pName && pClassName");
    EXPECT_DEATH(qnActor_Create("a", nullptr, nullptr), "pName && pClassName");
    EXPECT_DEATH(qnActor_Destroy(nullptr), "pActor");
    EXPECT_DEATH(qnActor_SendMessage(nullptr, 1, 0), "pActor");
    EXPECT_DEATH(qnActorManager_RegisterActorClass(nullptr), "pActorClass");
}

}  // namespace
