// Entity trees: links, transforms, the frustum test against the real device,
// the render flags with the blended pass, and entities destroyed or moved by
// the callbacks of a running traversal.
#include "qnengine/qnalphasortmanager.h"
#include "qnengine/qnentity.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "tests/testsupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{

constexpr qnFixed kOne = qnFIXED_ONE;
// The race's projection.
constexpr qnFixed kFov = 0xC8EB;
constexpr qnFixed kNear = 0x1999;
constexpr qnFixed kFar = 0xC80000;

// What a test entity's callback does besides logging its name.
enum Action
{
    Action_None,
    Action_DestroySelf,
    Action_DestroyTarget,
    Action_MoveTarget,  // target becomes the last child of pNewParent
};

// A kind of entity on the host heap, so that the sanitizer reports any touch
// of one after its destruction.
struct TestEntity
{
    qnEntity entity;
    Action action;
    qnEntity *pTarget;
    qnEntity *pNewParent;
};

std::string g_log;
std::set<qnEntity *> g_alive;
int g_numberOfDestroys;

void TestEntity_Destroy(qnEntity *pEntity)
{
    qnEntity_Release(pEntity);
    ++g_numberOfDestroys;
    g_alive.erase(pEntity);
    std::free(pEntity);
}

void TestEntity_Act(qnEntity *pEntity)
{
    TestEntity *pTest = (TestEntity *)pEntity;
    g_log += std::string(qnEntity_GetName(pEntity)) + " ";
    Action action = pTest->action;
    pTest->action = Action_None;
    switch (action)
    {
    case Action_None:
        break;
    case Action_DestroySelf:
        qnEntity_Destroy(pEntity);
        break;
    case Action_DestroyTarget:
        qnEntity_Destroy(pTest->pTarget);
        break;
    case Action_MoveTarget:
        qnEntity_AddChild(pTest->pNewParent, pTest->pTarget);
        break;
    }
}

constexpr qnEntityClass kTestClass = {EntityClass_Actor, TestEntity_Destroy, TestEntity_Act, TestEntity_Act};

qnEntity *NewEntity(const std::string &name)
{
    TestEntity *pTest = (TestEntity *)std::malloc(sizeof(TestEntity));
    qnEntity_Init(&pTest->entity, &kTestClass);
    qnEntity_SetName(&pTest->entity, name.c_str());
    pTest->action = Action_None;
    pTest->pTarget = nullptr;
    pTest->pNewParent = nullptr;
    g_alive.insert(&pTest->entity);
    return &pTest->entity;
}

// Builds a tree from "R(A(A1 A2) B:HC)": children in parentheses, flags after
// a colon (H hidden, C cull, A alpha sort).
struct Tree
{
    std::map<std::string, qnEntity *> entities;
    qnEntity *pRoot = nullptr;

    explicit Tree(const std::string &text)
    {
        size_t at = 0;
        pRoot = Parse(text, at);
    }

    qnEntity *operator[](const std::string &name) { return entities.at(name); }

    qnEntity *Parse(const std::string &text, size_t &at)
    {
        std::string name;
        while (at < text.size() && std::isalnum((unsigned char)text[at]))
            name += text[at++];
        qnEntity *pEntity = NewEntity(name);
        entities[name] = pEntity;
        if (at < text.size() && text[at] == ':')
        {
            uint32_t flags = 0;
            for (++at; at < text.size() && std::isupper((unsigned char)text[at]); ++at)
                flags |= text[at] == 'H' ? EntityFlag_Hidden : text[at] == 'C' ? EntityFlag_Cull : EntityFlag_AlphaSort;
            qnEntity_SetFlags(pEntity, flags);
        }
        if (at < text.size() && text[at] == '(')
        {
            ++at;
            while (text[at] != ')')
            {
                qnEntity_AddChild(pEntity, Parse(text, at));
                if (text[at] == ' ')
                    ++at;
            }
            ++at;
        }
        return pEntity;
    }
};

// The tree as text, checking every link on the way.
std::string Describe(const qnEntity *pEntity)
{
    std::string text = qnEntity_GetName(pEntity);
    if (!pEntity->pFirstChild)
    {
        EXPECT_EQ(pEntity->pLastChild, nullptr) << text << ": last child without a first";
        return text;
    }
    EXPECT_EQ(pEntity->pFirstChild->pPrevSibling, nullptr) << text << ": first child has a previous sibling";
    text += "(";
    const qnEntity *pPrev = nullptr;
    for (const qnEntity *pChild = pEntity->pFirstChild; pChild; pChild = pChild->pNextSibling)
    {
        EXPECT_EQ(pChild->pParent, pEntity) << qnEntity_GetName(pChild) << ": wrong parent";
        EXPECT_EQ(pChild->pPrevSibling, pPrev) << qnEntity_GetName(pChild) << ": wrong previous sibling";
        text += (pPrev ? " " : "") + Describe(pChild);
        pPrev = pChild;
    }
    EXPECT_EQ(pEntity->pLastChild, pPrev) << text << ": last child is not the end of the list";
    return text + ")";
}

qnMatrix Translation(qnFixed x, qnFixed y, qnFixed z)
{
    qnMatrix m;
    qnMatrix_Identity(&m);
    m.pos = qnVector_Make(x, y, z);
    return m;
}

qnBBox Box(qnFixed minX, qnFixed minY, qnFixed minZ, qnFixed maxX, qnFixed maxY, qnFixed maxZ)
{
    return qnBBox{{maxX, maxY, maxZ}, {minX, minY, minZ}};
}

// The offscreen OpenGL device with the race's projection, and the blended
// pass the render traversal hands entities to.
struct EntityTest : ::testing::Test
{
    void SetUp() override
    {
        TestSupport_StartGraphics();
        ASSERT_TRUE(qnAlphaSortManager_Init());
        qnGraphicsDevice_SetPerspectiveProjection(kFov, kNear, kFar);
        qnMatrix identity;
        qnMatrix_Identity(&identity);
        qnGraphicsDevice_SetCameraMatrix(&identity);
        g_log.clear();
        g_numberOfDestroys = 0;
    }

    void TearDown() override
    {
        // Destroy what a test left behind, roots first (each takes its subtree).
        while (!g_alive.empty())
        {
            qnEntity *pEntity = *g_alive.begin();
            while (pEntity->pParent)
                pEntity = pEntity->pParent;
            qnEntity_Destroy(pEntity);
        }
        qnAlphaSortManager_Shutdown();
        EXPECT_EQ(qnMemoryManager_GetNumberOfUsedBlocks(), 0u);
        TestSupport_StopGraphics();
    }
};

TEST_F(EntityTest, InitialisedEntityIsBlankWithTheClassOperations)
{
    qnEntity *pEntity = NewEntity("a name of forty characters, ten too many");
    EXPECT_STREQ(qnEntity_GetName(pEntity), "a name of forty characters, ten") << "first 31 characters, terminated";
    EXPECT_EQ(qnEntity_GetClassId(pEntity), EntityClass_Actor);
    EXPECT_EQ(pEntity->pUpdateCallback, TestEntity_Act);
    EXPECT_EQ(pEntity->pRenderCallback, TestEntity_Act);
    qnMatrix identity;
    qnMatrix_Identity(&identity);
    EXPECT_EQ(std::memcmp(qnEntity_GetLocalTransformMatrix(pEntity), &identity, sizeof(qnMatrix)), 0);
    EXPECT_EQ(std::memcmp(qnEntity_GetModellingMatrix(pEntity), &identity, sizeof(qnMatrix)), 0);
    const qnBBox zeroBox = {};
    EXPECT_EQ(std::memcmp(qnEntity_GetBBox(pEntity), &zeroBox, sizeof(qnBBox)), 0);
    EXPECT_EQ(qnEntity_GetFlags(pEntity), 0u);
    EXPECT_EQ(Describe(pEntity), std::string(qnEntity_GetName(pEntity)));
    EXPECT_EQ(qnEntity_GetParent(pEntity), nullptr);
}

TEST_F(EntityTest, AddAndRemoveKeepTheSiblingListWhole)
{
    struct Case
    {
        const char *pTree;
        bool bAdd;             // add child to parent, else remove it from its parent
        const char *pParent;
        const char *pChild;
        const char *pExpected;
    } cases[] = {
        {"R(A B C)", true, "R", "C", "R(A B C)"},              // re-adding the last child keeps the order
        {"R(A B C)", true, "R", "A", "R(B C A)"},              // re-adding moves to the end
        {"R(A(X Y) B)", true, "B", "X", "R(A(Y) B(X))"},       // moved: old first link repaired
        {"R(A(X Y) B(Z))", true, "B", "Y", "R(A(X) B(Z Y))"},  // moved: old last link repaired, appended after Z
        {"R(A B C)", false, "R", "A", "R(B C)"},               // first
        {"R(A B C)", false, "R", "B", "R(A C)"},               // middle
        {"R(A B C)", false, "R", "C", "R(A B)"},               // last
        {"R(A)", false, "R", "A", "R"},                        // only: no first and no last child
    };
    for (const Case &c : cases)
    {
        Tree tree(c.pTree);
        qnEntity *pChild = tree[c.pChild];
        if (c.bAdd)
            qnEntity_AddChild(tree[c.pParent], pChild);
        else
            qnEntity_RemoveChild(tree[c.pParent], pChild);
        EXPECT_EQ(Describe(tree.pRoot), c.pExpected) << c.pTree << (c.bAdd ? " add " : " remove ") << c.pChild;
        if (!c.bAdd)
        {
            EXPECT_EQ(pChild->pParent, nullptr);
            EXPECT_EQ(pChild->pPrevSibling, nullptr) << "detached entity keeps a stale link";
            EXPECT_EQ(pChild->pNextSibling, nullptr) << "detached entity keeps a stale link";
        }
        else
        {
            EXPECT_EQ(pChild->pNextSibling, nullptr) << "last child with a next sibling";
        }
    }
}

TEST_F(EntityTest, DestroyingARootDestroysEveryDescendantOnce)
{
    Tree tree("R(A(A1(A11 A12) A2) B C(C1))");
    qnEntity_Destroy(tree.pRoot);
    EXPECT_EQ(g_numberOfDestroys, 9);
    EXPECT_TRUE(g_alive.empty());
}

TEST_F(EntityTest, LocalTransformsPropagateDownTheSubtreeOnly)
{
    Tree tree("R(A(A1) B)");
    qnMatrix childLocal = Translation(0, 5 * kOne, 0);
    qnEntity_SetLocalTransformMatrix(tree["A"], &childLocal);
    qnMatrix grandchildLocal = Translation(kOne, 0, 0);
    qnEntity_SetLocalTransformMatrix(tree["A1"], &grandchildLocal);

    // Root: a quarter turn about z (x to y, y to -x), then 10 along x.
    qnMatrix rootLocal = Translation(10 * kOne, 0, 0);
    rootLocal.right = qnVector_Make(0, kOne, 0);
    rootLocal.up = qnVector_Make(-kOne, 0, 0);
    qnEntity_SetLocalTransformMatrix(tree.pRoot, &rootLocal);

    struct Case
    {
        const char *pName;
        qnVector pos;
        qnVector right;
    } cases[] = {
        {"R", {10 * kOne, 0, 0}, {0, kOne, 0}},
        {"A", {5 * kOne, 0, 0}, {0, kOne, 0}},      // (0,5,0) turned to (-5,0,0), plus 10
        {"A1", {5 * kOne, kOne, 0}, {0, kOne, 0}},  // (1,5,0) turned to (-5,1,0), plus 10
        {"B", {10 * kOne, 0, 0}, {0, kOne, 0}},     // identity local: the parent's transform
    };
    for (const Case &c : cases)
    {
        const qnMatrix *pM = qnEntity_GetModellingMatrix(tree[c.pName]);
        EXPECT_EQ(std::memcmp(&pM->pos, &c.pos, sizeof(qnVector)), 0) << c.pName << " pos";
        EXPECT_EQ(std::memcmp(&pM->right, &c.right, sizeof(qnVector)), 0) << c.pName << " right";
    }

    // Setting the child's transform leaves the parent and the sibling alone.
    qnMatrix moved = Translation(0, 0, kOne);
    qnEntity_SetLocalTransformMatrix(tree["A"], &moved);
    EXPECT_EQ(qnEntity_GetModellingMatrix(tree["R"])->pos.x, 10 * kOne);
    EXPECT_EQ(qnEntity_GetModellingMatrix(tree["B"])->pos.x, 10 * kOne);
    EXPECT_EQ(qnEntity_GetModellingMatrix(tree["A"])->pos.x, 10 * kOne);
    EXPECT_EQ(qnEntity_GetModellingMatrix(tree["A"])->pos.z, kOne);

    // Attaching takes no transform until one is set again.
    qnEntity *pLate = NewEntity("late");
    qnMatrix lateLocal = Translation(0, 2 * kOne, 0);
    qnEntity_SetLocalTransformMatrix(pLate, &lateLocal);
    qnEntity_AddChild(tree.pRoot, pLate);
    EXPECT_EQ(qnEntity_GetModellingMatrix(pLate)->pos.x, 0);
    qnEntity_SetLocalTransformMatrix(tree.pRoot, &rootLocal);
    EXPECT_EQ(qnEntity_GetModellingMatrix(pLate)->pos.x, 8 * kOne);
}

TEST_F(EntityTest, VisibilityAgainstTheWorldSpaceFrustum)
{
    struct Case
    {
        const char *pWhy;
        qnFixed cameraZ;      // camera at (0, 0, cameraZ) looking along +z
        qnBBox box;
        qnVector translation; // of the entity
        bool bVisible;
        qnFixed closest;      // expected closestDistanceFromNearPlane
    } cases[] = {
        {"in front of the camera", 0, Box(-kOne / 2, -kOne / 2, 19 * kOne / 2, kOne / 2, kOne / 2, 21 * kOne / 2),
         {0, 0, 0}, true, 19 * kOne / 2 - kNear},
        {"moved there by its transform", 0, Box(-kOne / 2, -kOne / 2, -kOne / 2, kOne / 2, kOne / 2, kOne / 2),
         {0, 0, 10 * kOne}, true, 19 * kOne / 2 - kNear},
        {"the frustum is taken in world space", -10 * kOne,
         Box(-kOne / 2, -kOne / 2, -kOne / 2, kOne / 2, kOne / 2, kOne / 2), {0, 0, 0}, true,
         19 * kOne / 2 - kNear},
        {"wholly behind the near plane", 0, Box(-kOne, -kOne, -3 * kOne, kOne, kOne, -kOne), {0, 0, 0}, false,
         -3 * kOne - kNear},
        {"beyond the far plane", 0, Box(-kOne, -kOne, 300 * kOne, kOne, kOne, 310 * kOne), {0, 0, 0}, false,
         300 * kOne - kNear},
        {"far to the left", 0, Box(-kOne / 2, -kOne / 2, -kOne / 2, kOne / 2, kOne / 2, kOne / 2),
         {-100 * kOne, 0, 10 * kOne}, false, 19 * kOne / 2 - kNear},
        {"high above", 0, Box(-kOne / 2, -kOne / 2, -kOne / 2, kOne / 2, kOne / 2, kOne / 2),
         {0, 50 * kOne, 10 * kOne}, false, 19 * kOne / 2 - kNear},
        // No corner is inside, but every plane has a corner on its inner side.
        {"enclosing the whole frustum", 0,
         Box(-1000 * kOne, -1000 * kOne, -1000 * kOne, 1000 * kOne, 1000 * kOne, 1000 * kOne), {0, 0, 0}, true,
         -1000 * kOne - kNear},
    };
    for (const Case &c : cases)
    {
        qnMatrix camera = Translation(0, 0, c.cameraZ);
        qnGraphicsDevice_SetCameraMatrix(&camera);
        qnEntity *pEntity = NewEntity("box");
        qnEntity_SetBBox(pEntity, &c.box);
        qnMatrix m = Translation(c.translation.x, c.translation.y, c.translation.z);
        qnEntity_SetLocalTransformMatrix(pEntity, &m);
        EXPECT_EQ(qnEntity_IsVisible(pEntity), c.bVisible) << c.pWhy;
        EXPECT_EQ(qnEntity_GetClosestDistanceFromNearPlane(pEntity), c.closest) << c.pWhy;
        qnEntity_Destroy(pEntity);
    }
}

TEST_F(EntityTest, RenderFlagsSkipOnlyTheEntityItself)
{
    const qnBBox inFront = Box(-kOne, -kOne, 5 * kOne, kOne, kOne, 6 * kOne);
    const qnBBox behind = Box(-kOne, -kOne, -6 * kOne, kOne, kOne, -5 * kOne);
    struct Case
    {
        const char *pTree;
        const char *pBehind;    // entity whose box lies behind the camera (the rest are in front)
        const char *pExpected;  // traversal, then "|", then the blended pass
    } cases[] = {
        {"R(A:H(A1 A2) B)", "", "R A1 A2 B | "},              // hidden parent, visible children
        {"R(A:C(A1) B:C)", "A", "R A1 B | "},                  // culled parent still descends
        {"R(A:A(A1:A) B C:A D:HA)", "", "R B | A A1 C "},      // deferred in tree order; hidden is never queued
        {"R(A:AC B:A)", "A", "R | B "},                        // culled before deferral
    };
    for (const Case &c : cases)
    {
        Tree tree(c.pTree);
        for (auto &[name, pEntity] : tree.entities)
            qnEntity_SetBBox(pEntity, name == c.pBehind ? &behind : &inFront);
        g_log.clear();
        qnEntity_RenderTree(tree.pRoot);
        g_log += "| ";
        qnAlphaSortManager_Render();
        EXPECT_EQ(g_log, c.pExpected) << c.pTree;
        EXPECT_EQ(qnAlphaSortManager_GetNumberOfEntities(), 0u) << "the pass empties the list";
        qnEntity_Destroy(tree.pRoot);
    }
}

TEST_F(EntityTest, CallbacksMayDestroyOrMoveEntitiesDuringATraversal)
{
    enum Traversal
    {
        Traversal_Update,
        Traversal_Render,  // followed by the blended pass
    };
    struct Case
    {
        Traversal traversal;
        const char *pTree;
        const char *pActor;  // entity whose callback acts
        Action action;
        const char *pTarget;
        const char *pNewParent;
        const char *pExpectedLog;
        const char *pExpectedTree;  // "" when the root is gone
    } cases[] = {
        // An actor collected in its own update, children and all.
        {Traversal_Update, "R(A(A1) B)", "A", Action_DestroySelf, "", "", "R A B ", "R(B)"},
        {Traversal_Update, "R(A B C)", "A", Action_DestroyTarget, "B", "", "R A C ", "R(A C)"},
        {Traversal_Update, "R(A B(B1) C)", "B1", Action_DestroyTarget, "C", "", "R A B B1 ", "R(A B(B1))"},
        // The actor's parent and everything in it go: the walk carries on with the parent's sibling.
        {Traversal_Update, "R(P(A B) Q)", "A", Action_DestroyTarget, "P", "", "R P A Q ", "R(Q)"},
        {Traversal_Update, "R(A B)", "A", Action_DestroyTarget, "R", "", "R A ", ""},
        // A next sibling moved away is not visited from its old place, but where it went.
        {Traversal_Update, "R(A B C Q)", "A", Action_MoveTarget, "B", "Q", "R A C Q B ", "R(A C Q(B))"},
        {Traversal_Update, "R(A B Q)", "A", Action_MoveTarget, "B", "A", "R A B Q ", "R(A(B) Q)"},
        // A decal that fades out while drawn directly...
        {Traversal_Render, "R(A(A1) B)", "A", Action_DestroySelf, "", "", "R A B | ", "R(B)"},
        // ...or in the blended pass; a later queued entity it takes with it is not drawn.
        {Traversal_Render, "R(A:A B:A C:A)", "A", Action_DestroyTarget, "B", "", "R | A C ", "R(A C)"},
        {Traversal_Render, "R(A:A B:A C:A)", "A", Action_DestroySelf, "", "", "R | A B C ", "R(B C)"},
        // Queued, then destroyed before the pass.
        {Traversal_Render, "R(A:A B)", "B", Action_DestroyTarget, "A", "", "R B | ", "R(B)"},
    };
    for (const Case &c : cases)
    {
        Tree tree(c.pTree);
        TestEntity *pActor = (TestEntity *)tree[c.pActor];
        pActor->action = c.action;
        if (*c.pTarget)
            pActor->pTarget = tree[c.pTarget];
        if (*c.pNewParent)
            pActor->pNewParent = tree[c.pNewParent];

        g_log.clear();
        if (c.traversal == Traversal_Update)
        {
            qnEntity_UpdateTree(tree.pRoot);
        }
        else
        {
            qnEntity_RenderTree(tree.pRoot);
            g_log += "| ";
            qnAlphaSortManager_Render();
        }
        std::string why = std::string(c.pTree) + ", " + c.pActor + " acting";
        EXPECT_EQ(g_log, c.pExpectedLog) << why;
        bool bRootAlive = g_alive.count(tree.pRoot) != 0;
        EXPECT_EQ(bRootAlive ? Describe(tree.pRoot) : std::string(), c.pExpectedTree) << why;
        if (bRootAlive)
            qnEntity_Destroy(tree.pRoot);
        EXPECT_TRUE(g_alive.empty()) << why << ": an entity left its tree";
    }
}

TEST_F(EntityTest, BlendedPassDropsEntriesBeyond256)
{
    qnEntity *pRoot = NewEntity("R");
    qnEntity_SetRenderCallback(pRoot, nullptr);
    for (int i = 0; i <= qnALPHASORT_MAX_ENTITIES; ++i)
    {
        qnEntity *pEntity = NewEntity(std::to_string(i));
        qnEntity_SetFlags(pEntity, EntityFlag_AlphaSort);
        qnEntity_AddChild(pRoot, pEntity);
    }
    qnEntity_RenderTree(pRoot);
    EXPECT_EQ(qnAlphaSortManager_GetNumberOfEntities(), (uint32_t)qnALPHASORT_MAX_ENTITIES);
    qnAlphaSortManager_Render();
    std::string expected;
    for (int i = 0; i < qnALPHASORT_MAX_ENTITIES; ++i)
        expected += std::to_string(i) + " ";
    EXPECT_EQ(g_log, expected) << "the first 256 in tree order, the 257th not drawn";

    // The next frame starts with an empty list.
    g_log.clear();
    qnEntity_RenderTree(pRoot);
    qnAlphaSortManager_Render();
    EXPECT_EQ(g_log, expected);
}

} // namespace
