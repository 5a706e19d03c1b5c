// The runner on the shipped characters: building it and every way that fails, the two
// animation layers and their blends, the drawn transform and the hot spot frame, root motion
// carried over, the blend move, the ballistic jump, runners pushing each other, ghosts, the
// shadow, the hot spot queries, and no allocation once it is made. The engine runs on a data
// folder of the test's own: the shipped characters, shadow and configuration, and a character
// table whose rows break one file each.
#include "game/charactermanager.h"
#include "game/collisionmanager.h"
#include "game/gameconfig.h"
#include "game/hotspotmanager.h"
#include "game/player.h"
#include "game/trickmul.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qndecalmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qntexturemanager.h"
#include "tests/collisionfixtures.h"
#include "tests/testfolder.h"
#include "tests/testsupport.h"
#include "tools/scenewriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

namespace
{

using collisionfixtures::D;
using collisionfixtures::F;
using collisionfixtures::V;

// Handed to qnEngine_Init as the size of the pool: 10 * 1024 * 1024 bytes.
constexpr uint32_t kGamePool = 10485760;
// 1.0 in the engine's 16.16 fixed point, the same 65536 the blend test divides by hand.
constexpr qnFixed kOne = qnFIXED_ONE;
// Milliseconds a layer or a blend moves on in one update at normal speed. The expected times below
// are whole multiples of it, so three updates of a fresh layer reach 99.
constexpr int32_t kFrame = 33;

// Exact, with no tolerance: the fields are fixed point, so a pose worked out by the same steps
// comes out identical. A quaternion with all its signs flipped turns a bone the same way but
// counts as different here.
bool SameKeyFrame(const qnAnimKeyFrame &a, const qnAnimKeyFrame &b)
{
    return a.rotation.x == b.rotation.x && a.rotation.y == b.rotation.y && a.rotation.z == b.rotation.z &&
           a.rotation.w == b.rotation.w && a.transform.x == b.transform.x && a.transform.y == b.transform.y &&
           a.transform.z == b.transform.z;
}

// Rows of the test's character table, each naming the shipped Runner's files but for one.
enum Row : uint32_t
{
    // The value is the row number given to Player_Create, so this order has to be the order in
    // which MakeData appends the rows. A row put in the middle of one and not of the other shifts
    // each case after it onto the wrong character.
    Row_Runner,
    Row_Dash,
    Row_NoSkinFile,
    Row_SkinFileWithoutSkin,
    Row_TwoBoneSkeleton,
    Row_NoAnimFile14,
    Row_EmptyAnimFile,
    Row_AnimFileWithoutSequence,
    Row_AnimOfAnotherSkeleton,
    Row_WithoutLaterMoves,      // the cells of the optional animations empty: a table of before they came
};

// Controllers: none at all, one that cannot start, and one that counts its calls.
const PlayerControllerClass s_noController = {};
// A null instance is how a controller says it cannot start; Player_Create then fails, which the
// last case of the creation failures relies on.
void *Refusing_Create(Player *) { return nullptr; }
// Destroy, Update and Render stay null, as nothing is started that would need them.
const PlayerControllerClass s_refusingController = {Refusing_Create};
// Its address alone matters: Counting_Create hands it out and Counting_Destroy checks that the
// same pointer comes back.
int s_controllerInstance = 0;
// Shared by all tests of the run, so SetUp puts them back to 0.
int s_updates = 0, s_renders = 0, s_destroys = 0;
void *Counting_Create(Player *) { return &s_controllerInstance; }
// The check on pController shows that the runner kept what Create returned and passes it on when
// it goes.
void Counting_Destroy(Player *, void *pController)
{
    EXPECT_EQ(pController, &s_controllerInstance);
    ++s_destroys;
}
// Counts calls and leaves the runner alone, so the creation test can tell one tree update from
// two.
void Counting_Update(Player *, void *) { ++s_updates; }
void Counting_Render(Player *, void *) { ++s_renders; }
const PlayerControllerClass s_countingController = {Counting_Create, Counting_Destroy, Counting_Update, Counting_Render};

// What the pools and the memory manager hold.
struct Pools
{
    uint32_t blocks, hierarchies, skins, skinGeoms, decals, collisionObjects, actors, textures;
    // Member by member, so a single count that differs makes two snapshots unequal.
    bool operator==(const Pools &) const = default;
};

// A snapshot to take before and after a step: a part that was made and not given back shows as a
// higher count, and one given back twice may show as a lower one. Take the first snapshot after
// any set-up that holds pool entries itself.
Pools CountPools(void)
{
    return {qnMemoryManager_GetNumberOfUsedBlocks(), qnAnimation_GetNumberOfAnimHierarchies(),
            qnSkinManager_GetNumberOfSkins(), qnSkinManager_GetNumberOfSkinGeoms(), qnDecalManager_GetNumberOfDecals(),
            CollisionManager_GetNumberOfObjects(), qnActorManager_GetNumberOfActors(),
            qnTextureManager_GetNumberOfTextures()};
}

// gtest finds this by the argument's type and prints the counts by name when two snapshots differ;
// without it a failure would show raw bytes.
std::ostream &operator<<(std::ostream &out, const Pools &p)
{
    return out << "blocks " << p.blocks << ", hierarchies " << p.hierarchies << ", skins " << p.skins << ", geoms "
               << p.skinGeoms << ", decals " << p.decals << ", cylinders " << p.collisionObjects << ", actors "
               << p.actors << ", textures " << p.textures;
}

// Splits a row of the shipped table into its cells.
std::vector<std::string> Cells(const std::string &row)
{
    // Quotes mean nothing here: a comma always ends a cell. An empty cell in the middle is kept,
    // but one after the last comma is dropped, so "a,,b" gives three cells and "a,b," gives two.
    std::vector<std::string> cells;
    std::stringstream stream(row);
    for (std::string cell; std::getline(stream, cell, ',');)
        cells.push_back(cell);
    return cells;
}

std::string Join(const std::vector<std::string> &cells)
{
    // The comma depends on whether the row already holds text, so the first cell must not be
    // empty: {"", "x"} would come out as "x". The rows written here all start with a name.
    std::string row;
    for (const std::string &cell : cells)
        row += (row.empty() ? "" : ",") + cell;
    return row + "\r\n";
}

// Brings the engine and the game's managers up on a fresh data folder for each test and takes them
// down again, so a test may rename files or use up a pool without touching the next one. The
// static helpers make runners and compare poses.
struct PlayerTest : ::testing::Test
{
    std::string data;

    void SetUp() override
    {
        // The folder is filled before the engine starts, because the configuration and the
        // character table are read further down in this same function.
        std::string folder = TestFolder_Make();
        data = folder + "data/";
        MakeData();
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, kGamePool));
        // The base folder and the data path come before Game_LoadConfig and CharacterManager_Init,
        // which would otherwise look for their files somewhere other than in this test's folder.
        qnPlatform_SetBaseFolder(folder.c_str());
        qnFileManager_SetDataPath("data");
        ASSERT_TRUE(Game_LoadConfig());
        ASSERT_TRUE(CharacterManager_Init());
        ASSERT_TRUE(CollisionManager_Init() && HotSpotManager_Init());
        // Make asks qnActor_Create for a "Player" by name, so the class has to be registered
        // before any test body runs.
        ASSERT_TRUE(qnActorManager_RegisterActorClass(&g_playerActorClass));
        // Read again for every test: the first runner of the run may have been made elsewhere.
        Player_ReadTuning();
        s_updates = s_renders = s_destroys = 0;
    }

    void TearDown() override
    {
        // The runners go first, while the managers that hold their collision objects, skins and
        // decals are still up. The rest is taken down in the reverse of the order in SetUp.
        qnActorManager_DestroyAllActors();
        HotSpotManager_Shutdown();
        CollisionManager_Shutdown();
        CharacterManager_Shutdown();
        Game_UnloadConfig();
        qnEngine_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // The shipped characters, shadow and configuration, and a table of broken characters.
    void MakeData()
    {
        // The copies below report through the same error variable and are checked; a folder that
        // could not be made shows up there.
        std::error_code error;
        std::filesystem::create_directories(data, error);
        for (const char *pFolder : {"characters", "Sprites"})
        {
            std::filesystem::copy(std::string(PLIM_DATA_DIR "/") + pFolder, data + pFolder,
                                  std::filesystem::copy_options::recursive, error);
            ASSERT_FALSE(error) << error.message();
        }
        std::filesystem::copy_file(PLIM_DATA_DIR "/gameConfig.txt", data + "gameConfig.txt", error);
        ASSERT_FALSE(error) << error.message();

        // The two rows are picked out by name rather than by position, so the shipped table may
        // gain or reorder characters without upsetting the tests.
        std::string shipped = TestFolder_Read(data + "characters/characters.csv"), runner, dash;
        std::stringstream lines(shipped);
        for (std::string line; std::getline(lines, line);)
        {
            // Reading up to the line feed leaves the carriage return of a CRLF line at the end of
            // its last cell. Join writes its own line ending, so it has to come off here.
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            // rfind with a start of 0 can match at the beginning alone, which makes it a test for
            // a prefix. The comma keeps a name that merely begins with "Runner" from matching.
            if (line.rfind("Runner,", 0) == 0)
                runner = line;
            else if (line.rfind("Dash,", 0) == 0)
                dash = line;
        }
        ASSERT_FALSE(runner.empty() || dash.empty()) << shipped;
        // The layout relied on below: five cells with the name first and the skin last, then one
        // cell for each animation in the order of CharacterAnim, then whatever follows.
        const std::vector<std::string> cells = Cells(runner);
        // The first design's cells, then the colourings'.
        ASSERT_GE(cells.size(), 5u + CharacterAnim_Max);
        // Copies the Runner's cells and changes the name and one file, so each broken character
        // has a single fault and a failure can be put down to it.
        auto with = [&](const char *pName, size_t cell, const std::string &file) {
            std::vector<std::string> row = cells;
            row[0] = pName;
            row[cell] = file;
            return Join(row);
        };
        // Animation n is in cell anim + n; animation 14, for example, is in cell 19.
        const size_t skin = 4, anim = 5;
        // The intact Runner and Dash take rows 0 and 1, and the broken characters follow in the
        // order of the Row values.
        std::string table = Join(cells) + dash + "\r\n";
        // No file of this name is written anywhere, so the skin is missing rather than damaged.
        // The same goes for nolook.qns below.
        table += with("NoSkinFile", skin, "nobody.qns");
        // Cell 5 names the Idle animation: a sound scene file that holds no skin.
        table += with("SkinFileWithoutSkin", skin, cells[anim]);
        table += with("TwoBones", skin, "twobones.qns");
        table += with("NoAnim14", anim + 14, "nolook.qns");
        table += with("EmptyAnim", anim + 5, "empty.qns");
        // The reverse of the swapped skin above: the Slide animation is given the Runner's skin
        // file, which holds no sequence.
        table += with("AnimWithoutSequence", anim + 18, cells[skin]);
        table += with("AnimOfAnotherSkeleton", anim + 9, "threebones.qns");
        // The row stops before the first optional animation, so those cells are absent along with
        // all that follow them. The required animations are all there, which is why this character
        // still builds.
        std::vector<std::string> before(cells.begin(), cells.begin() + anim + CharacterAnim_FirstOptional);
        before[0] = "WithoutLaterMoves";
        table += Join(before);
        ASSERT_TRUE(TestFolder_Write(data + "characters/characters.csv", table));
        // Present but zero bytes long, which the runner reports as empty and not as missing.
        ASSERT_TRUE(TestFolder_Write(data + "characters/empty.qns", ""));

        std::vector<uint8_t> scene;
        std::string problem;
        // A well-formed skin of one triangle, so that the number of its bones is all there is to
        // object to: two, where the two layers need three.
        SceneWriterSkinGeom geom;
        geom.name = "TwoBones";
        // Each vertex is a position and the bone it follows: the first follows bone 0, the other
        // two bone 1.
        geom.verts = {{{0, 0, 0}, 0}, {{kOne, 0, 0}, 1}, {{0, kOne, 0}, 1}};
        geom.vertColours = std::vector<qnColour>(3, qnColour{200, 200, 200, 255});
        geom.textureCoords = std::vector<qnTextureCoord>(3, qnTextureCoord{0, 0});
        geom.primGroups = {{SceneFilePrimitive_Triangles, {0, 1, 2}, ""}};
        // The first bone names bone 1 as its relation and the second names none, so both belong to
        // one skeleton. Their rotations are the identity, with the 1.0 in the last place.
        geom.bones = {{{{0, 0, 0, kOne}, {0, kOne, 0}}, 1, qnSCENEFILE_NO_INDEX},
                      {{{0, 0, 0, kOne}, {0, kOne, 0}}, qnSCENEFILE_NO_INDEX, qnSCENEFILE_NO_INDEX}};
        ASSERT_TRUE(SceneWriter_AddSkinGeom(&scene, geom, &problem)) << problem;
        ASSERT_TRUE(SceneWriter_AddSkin(&scene, {"TwoBones", "", "TwoBones"}, &problem)) << problem;
        ASSERT_TRUE(SceneWriter_WriteFile((data + "characters/twobones.qns").c_str(), scene, &problem)) << problem;

        // Without this the second file would hold the two-bone skin as well as the sequence.
        scene.clear();
        // Three bones by one frame need three key frames. The sequence is sound in itself and
        // clashes only with the number of bones in the Runner's skin.
        SceneWriterAnimSequence sequence{"ThreeBones", 3, 1, 30, std::vector<sceneFileKeyFrame>(3, {{0, 0, 0, kOne}, {}})};
        ASSERT_TRUE(SceneWriter_AddAnimSequence(&scene, sequence, &problem)) << problem;
        ASSERT_TRUE(SceneWriter_WriteFile((data + "characters/threebones.qns").c_str(), scene, &problem)) << problem;
    }

    // A "Player" actor made into a runner; null (the actor gone) when that fails.
    static Player *Make(uint32_t row, const PlayerControllerClass *pControllerClass = &s_noController, uint32_t flags = 0)
    {
        // Making a runner takes two steps: the actor is created empty by its class name, then
        // Player_Create fills it in. The cast holds because an actor of the "Player" class is a
        // Player, with its actor part first.
        qnActor *pActor = qnActor_Create("", "Player", nullptr);
        EXPECT_NE(pActor, nullptr);
        if (!pActor)
            return nullptr;
        if (!Player_Create((Player *)pActor, pControllerClass, row, flags))
        {
            // A failed Player_Create gives back its parts but leaves the actor to its caller, so
            // it is destroyed here and a test that gets null has nothing to clean up.
            qnActor_Destroy(pActor);
            return nullptr;
        }
        return (Player *)pActor;
    }

    // A runner standing at pos facing yaw, its drawn transform there.
    static Player *Stand(uint32_t row, const qnVector &pos, double yaw, uint32_t flags = 0)
    {
        Player *pPlayer = Make(row, &s_noController, flags);
        EXPECT_NE(pPlayer, nullptr);
        if (pPlayer)
        {
            // Setting the position and the yaw does not move what is drawn; Player_UpdateTransform
            // does. With false it skips the height blend, so the drawn height is right from the
            // first frame.
            Player_SetPosition(pPlayer, &pos);
            Player_SetYaw(pPlayer, F(yaw));
            Player_UpdateTransform(pPlayer, false);
        }
        return pPlayer;
    }

    // The pose a hierarchy of the runner's skeleton takes playing anim at time, as the engine samples it.
    static std::vector<qnAnimKeyFrame> Sampled(Player *pPlayer, CharacterAnim anim, int32_t time, bool bLoop)
    {
        // Works on a clone of the lower layer's hierarchy, which has the right skeleton, so the
        // runner's own layer is not disturbed. The clone takes a hierarchy from the pool until it
        // is destroyed below.
        qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Clone(pPlayer->pLowerBodyAnimHierarchy);
        qnAnimHierarchy_SetAnimSequence(pHierarchy, pPlayer->pAnimSequences[anim]);
        qnAnimHierarchy_SetTime(pHierarchy, time);
        // An update of 0 ms works out the pose at the time just set without moving past it.
        qnAnimHierarchy_Update(pHierarchy, 0, bLoop);
        std::vector<qnAnimKeyFrame> pose = Pose(pHierarchy);
        qnAnimHierarchy_Destroy(pHierarchy);
        return pose;
    }

    // Copies the key frames out, so the result stays as it was while the hierarchy plays on; the
    // blend test keeps a frozen pose this way.
    static std::vector<qnAnimKeyFrame> Pose(qnAnimHierarchy *pHierarchy)
    {
        std::vector<qnAnimKeyFrame> pose;
        for (uint32_t i = 0; i < qnAnimHierarchy_GetNumberOfBones(pHierarchy); ++i)
            pose.push_back(qnAnimHierarchy_GetBone(pHierarchy, i)->keyFrame);
        return pose;
    }

    // Exact for each bone. Poses of skeletons of different sizes are unequal, which also keeps the
    // loop within both vectors.
    static bool SamePose(const std::vector<qnAnimKeyFrame> &a, const std::vector<qnAnimKeyFrame> &b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (!SameKeyFrame(a[i], b[i]))
                return false;
        }
        return true;
    }

    static bool Hidden(const qnEntity *pEntity) { return (qnEntity_GetFlags(pEntity) & EntityFlag_Hidden) != 0; }
};

// Checks a fresh runner part by part, then its controller's calls and its messages, and last that
// destroying it brings the pools back to where they were.
TEST_F(PlayerTest, CreationBuildsTheBodyAndEveryPart)
{
    // Taken before the actor exists, so the comparison at the end covers the actor itself as well
    // as its parts.
    const Pools before = CountPools();
    Player *pPlayer = Make(Row_Dash, &s_countingController);
    ASSERT_NE(pPlayer, nullptr);
    EXPECT_EQ(qnActor_GetActorClass(&pPlayer->actor), &g_playerActorClass);
    ASSERT_NE(pPlayer->pSkin, nullptr);
    EXPECT_EQ(qnEntity_GetParent(&pPlayer->pSkin->entity), &pPlayer->actor.entity) << "the body is the runner's child";
    EXPECT_EQ(qnEntity_GetParent(&pPlayer->pShadow->entity), nullptr) << "no race world: the shadow stands alone";
    for (int anim = 0; anim < CharacterAnim_Max; ++anim)
        EXPECT_NE(pPlayer->pAnimSequences[anim], nullptr) << anim;
    // Neither layer plays anything yet. The first animation set on a layer depends on this: with
    // no pose to blend from, it cuts in.
    EXPECT_EQ(pPlayer->upperBodyAnim, CharacterAnim_Null);
    EXPECT_EQ(Player_GetLowerBodyAnim(pPlayer), CharacterAnim_Null);
    EXPECT_EQ(pPlayer->lowerBodyAnimSpeed, kOne);
    EXPECT_EQ(pPlayer->upperBodyAnimSpeed, kOne);
    EXPECT_EQ(pPlayer->heightBlend, kOne);
    EXPECT_EQ(pPlayer->pController, &s_controllerInstance);

    qnFixed halfHeight, radius;
    CollisionObject_GetCylinder(Player_GetCollisionObject(pPlayer), &halfHeight, &radius);
    // The cylinder is described by half its height, so the tuning's full height is halved.
    EXPECT_EQ(halfHeight, Player_GetTuning()->height / 2);
    EXPECT_EQ(radius, Player_GetTuning()->radius);
    EXPECT_EQ(CollisionObject_GetOwner(Player_GetCollisionObject(pPlayer)), &pPlayer->actor);
    const qnColour shadow = pPlayer->pShadow->colour;
    EXPECT_TRUE(shadow.r == 255 && shadow.g == 255 && shadow.b == 255 && shadow.a == 75);
    EXPECT_EQ(qnEntity_GetFlags(&pPlayer->pSkin->entity) & EntityFlag_AlphaSort, 0u) << "not a ghost: drawn opaque";

    // One update of the tree must reach the controller exactly once. Player_Render is called
    // directly, since the test draws no scene.
    qnEntity_UpdateTree(&pPlayer->actor.entity);
    Player_Render(&pPlayer->actor);
    EXPECT_EQ(s_updates, 1);
    EXPECT_EQ(s_renders, 1);
    EXPECT_EQ(qnActor_SendMessage(&pPlayer->actor, ActorMessage_PickUp, 0), 1) << "a runner collects trick multipliers";
    // Values other than the pick-up message are answered with 0, so a sender can tell that the
    // runner did nothing with them.
    for (int32_t message : {0, 2, -1})
        EXPECT_EQ(qnActor_SendMessage(&pPlayer->actor, message, 0), 0) << message;

    qnActor_Destroy(&pPlayer->actor);
    // Destroying the actor is enough: it ends the controller once and gives back the skin, layers,
    // shadow and collision object.
    EXPECT_EQ(s_destroys, 1);
    EXPECT_EQ(CountPools(), before) << "everything the runner made went with it";
}

// Breaks one step of Player_Create at a time, from the skin file to the controller, and checks
// after each that pools and folder stacks are as they were. A step added to Player_Create that
// takes something needs a case here.
TEST_F(PlayerTest, CreationFailsCleanlyAtEveryStep)
{
    struct Case
    {
        const char *pWhy;
        uint32_t row;
        const PlayerControllerClass *pControllerClass;
        // Uses up a pool or hides a file, and pushes onto pRelease what undoes it. It is null
        // where the table row itself is the fault.
        std::function<void(std::vector<std::function<void()>> *pRelease)> fill;  // takes what the case needs gone
    } cases[] = {
        {"the skin file is missing", Row_NoSkinFile, &s_noController, nullptr},
        {"the skin file holds no skin", Row_SkinFileWithoutSkin, &s_noController, nullptr},
        {"a skeleton too small for the two layers", Row_TwoBoneSkeleton, &s_noController, nullptr},
        {"animation 14 is missing, though nothing plays it", Row_NoAnimFile14, &s_noController, nullptr},
        {"an animation file is empty", Row_EmptyAnimFile, &s_noController, nullptr},
        {"an animation file holds no sequence", Row_AnimFileWithoutSequence, &s_noController, nullptr},
        {"an animation made for another skeleton", Row_AnimOfAnotherSkeleton, &s_noController, nullptr},
        {"an optional animation named but missing", Row_Runner, &s_noController,
         [this](std::vector<std::function<void()>> *pRelease) {
             // An optional animation may be left out of the table, but one that is named must
             // load. The Runner's row names this file, so hiding it makes the creation fail.
             const std::string file = data + "characters/runner_wallpush.qns";
             std::filesystem::rename(file, file + ".old");
             pRelease->push_back([file] { std::filesystem::rename(file + ".old", file); });
         }},
        {"no hierarchy left for the layers", Row_Runner, &s_noController,
         [](std::vector<std::function<void()>> *pRelease) {
             // The body takes two (its geometry's and its own); one more leaves the second layer without.
             while (qnAnimation_GetNumberOfAnimHierarchies() < qnANIMATION_MAX_ANIM_HIERARCHIES - 3)
             {
                 // A hierarchy of one bone takes up an entry as a whole skeleton does, so small
                 // ones fill the pool cheaply. With three entries left, the body takes two, the
                 // first layer the last one, and the second layer gets null.
                 qnAnimHierarchy *pHierarchy = qnAnimHierarchy_Create(1);
                 pRelease->push_back([pHierarchy] { qnAnimHierarchy_Destroy(pHierarchy); });
             }
         }},
        {"no free collision object", Row_Runner, &s_noController,
         [](std::vector<std::function<void()>> *pRelease) {
             // Creation returns null once the pool is full, which ends the loop with no entry
             // free. The decal case below works the same way.
             while (CollisionObject *pObject = CollisionManager_CreateObject(CollisionShape_Cylinder, nullptr))
                 pRelease->push_back([pObject] { CollisionManager_DestroyObject(pObject); });
         }},
        {"no free decal", Row_Runner, &s_noController,
         [](std::vector<std::function<void()>> *pRelease) {
             while (qnDecal *pDecal = qnDecal_Create("Sprites\\Shadow.dds"))
                 pRelease->push_back([pDecal] { qnDecal_Destroy(pDecal); });
         }},
        {"the shadow's texture is missing", Row_Runner, &s_noController,
         [this](std::vector<std::function<void()>> *pRelease) {
             // Hides the texture by renaming it, so the decal cannot be made although the pool has
             // room.
             std::filesystem::rename(data + "Sprites/Shadow.dds", data + "Sprites/Shadow.old");
             pRelease->push_back([this] { std::filesystem::rename(data + "Sprites/Shadow.old", data + "Sprites/Shadow.dds"); });
         }},
        {"the controller cannot start", Row_Runner, &s_refusingController, nullptr},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        std::vector<std::function<void()>> release;
        if (c.fill)
            c.fill(&release);
        // Taken after the fill, so the entries the case itself holds are in both counts and do not
        // pass for a leak.
        const Pools before = CountPools();
        qnActor *pActor = qnActor_Create("", "Player", nullptr);
        ASSERT_NE(pActor, nullptr);
        ::testing::internal::CaptureStdout();
        // The output is captured because a failed creation reports the file at fault, which would
        // clutter the run of the tests.
        EXPECT_FALSE(Player_Create((Player *)pActor, c.pControllerClass, c.row, 0));
        ::testing::internal::GetCapturedStdout();
        // The character's folder is pushed while its files load. Null shows the stack is empty
        // again, though creation stopped part way.
        EXPECT_EQ(qnFileManager_GetFilePath(), nullptr) << "every folder pushed is popped";
        // The texture folders are checked by pushing one more and popping it: the pop gives 0 when
        // nothing lies beneath. A folder left behind by the failed creation would make it differ.
        ASSERT_TRUE(qnTextureManager_PushTextureFilePath("probe"));
        EXPECT_EQ(qnTextureManager_PopTextureFilePath(), 0) << "every texture folder pushed is popped";
        // The actor was made before the count, of which it is no part, so it has to go before the
        // two are compared.
        qnActor_Destroy(pActor);
        EXPECT_EQ(CountPools(), before) << "the partly built runner leaves nothing behind";
        // Undone in the reverse order of taking, before the next case fills a pool or hides a file
        // of its own.
        for (auto it = release.rbegin(); it != release.rend(); ++it)
            (*it)();
    }
    // Shows that the failures came from what each case took away and that all of it was put back.
    EXPECT_NE(Make(Row_Runner), nullptr) << "with everything back, the same runner builds";
}

// A character file the runner cannot use is said once, in the file's own fault line, naming the
// character, which of its files it is and what is wrong with it; the reason is kept for the race.
TEST_F(PlayerTest, ADamagedCharacterFileIsNamedWithWhatIsWrong)
{
    // The cases that damage a shipped file all write over this one; its text is kept to build the
    // damaged versions from and to put back.
    const std::string run = data + "characters/runner_run.qns";
    const std::string shipped = TestFolder_Read(run);
    // The cut-short case keeps the first 100 bytes, which is a real cut only if the file is longer
    // than that.
    ASSERT_GT(shipped.size(), 100u);
    // The shipped Run animation with its bone count (just after the chunk header) raised.
    std::string claiming = shipped;
    const uint32_t bones = 1000000;
    // The bone count is the first value after the chunk header. Nothing else is touched, so the
    // file keeps its length and its claim no longer fits what it holds.
    std::memcpy(&claiming[sizeof(sceneFileChunkHeader)], &bones, sizeof(bones));
    uint32_t frames = 0;
    // The frame count lies four bytes behind the bone count. It is read from the shipped file so
    // that the expected message holds whatever length the animation has.
    std::memcpy(&frames, &shipped[sizeof(sceneFileChunkHeader) + 4], sizeof(frames));
    const struct
    {
        const char *pWhy;
        uint32_t row;
        std::string runFile;   // written over the Runner's Run animation; empty: left as shipped
        std::string line;      // said once
        std::string failure;   // kept for the race, from its start
    } cases[] = {
        {"a skin file missing", Row_NoSkinFile, "", "File 'data\\characters\\NOBODY.QNS': NOSKINFILE's skin is missing.",
         "its skin, NOBODY.QNS, is missing"},
        {"an animation in the skin's place", Row_SkinFileWithoutSkin, "",
         "File 'data\\characters\\RUNNER_IDLE.QNS': SKINFILEWITHOUTSKIN's skin holds an animation, not a skin.",
         "its skin, RUNNER_IDLE.QNS, holds an animation, not a skin"},
        {"a skeleton too small", Row_TwoBoneSkeleton, "",
         "File 'data\\characters\\TWOBONES.QNS': TWOBONES's skin has 2 bones, and the two layers of a runner need 3 at least.",
         "its skin, TWOBONES.QNS, has 2 bones"},
        {"the animation nothing plays missing", Row_NoAnimFile14, "",
         "File 'data\\characters\\NOLOOK.QNS': NOANIM14's Spare animation is missing.",
         "its Spare animation, NOLOOK.QNS, is missing"},
        {"an empty animation file", Row_EmptyAnimFile, "",
         "File 'data\\characters\\EMPTY.QNS': EMPTYANIM's HorzWallRunMirrored animation is empty.",
         "its HorzWallRunMirrored animation, EMPTY.QNS, is empty"},
        {"a skin in an animation's place", Row_AnimFileWithoutSequence, "",
         "File 'data\\characters\\RUNNER.QNS': ANIMWITHOUTSEQUENCE's Slide animation holds a skin, not an animation.",
         "its Slide animation, RUNNER.QNS, holds a skin"},
        {"an animation for another skeleton", Row_AnimOfAnotherSkeleton, "",
         "File 'data\\characters\\THREEBONES.QNS': ANIMOFANOTHERSKELETON's ClimbFromGrab animation moves 3 bones, and "
         "the skin has ",
         "its ClimbFromGrab animation, THREEBONES.QNS, moves 3 bones"},
        {"an animation cut short", Row_Runner, shipped.substr(0, 100),
         "File 'data\\characters\\RUNNER_RUN.QNS': RUNNER's Run animation is cut short: its animation 'Run' at byte 0 "
         "runs past the end of the file.",
         "its Run animation, RUNNER_RUN.QNS, is cut short"},
        {"an animation cut short of its first chunk", Row_Runner, shipped.substr(0, 10),
         "File 'data\\characters\\RUNNER_RUN.QNS': RUNNER's Run animation is cut short: its 10 bytes hold no whole chunk.",
         "its Run animation, RUNNER_RUN.QNS, is cut short"},
        {"an animation claiming more than it holds", Row_Runner, claiming,
         "File 'data\\characters\\RUNNER_RUN.QNS': RUNNER's Run animation is damaged: its animation 'Run' at byte 0 "
         "claims 1000000 bones by " + std::to_string(frames) + " frames, more than it holds.",
         "its Run animation, RUNNER_RUN.QNS, is damaged"},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Written in each case, so one that has no file of its own also clears away the damage of
        // the case before it.
        ASSERT_TRUE(TestFolder_Write(run, c.runFile.empty() ? shipped : c.runFile));
        // Three cases fault the same RUNNER_RUN.QNS, so each begins with no faults on record and
        // its line can be expected afresh.
        qnFileManager_ClearFaults();
        qnActor *pActor = qnActor_Create("", "Player", nullptr);
        ASSERT_NE(pActor, nullptr);
        ::testing::internal::CaptureStdout();
        EXPECT_FALSE(Player_Create((Player *)pActor, &s_noController, c.row, 0));
        const std::string out = ::testing::internal::GetCapturedStdout();
        qnActor_Destroy(pActor);
        // The line feed in front makes sure that the fault line starts a line of its own and is
        // not part of a longer one.
        const size_t at = out.find("\n" + c.line);
        EXPECT_NE(at, std::string::npos) << out;
        // at is the place of the line feed and the message starts at at + 1, so a search from at +
        // 2 passes over the first one and finds only a repeat.
        EXPECT_EQ(out.find(c.line, at + 2), std::string::npos) << "said once: " << out;
        // Compares the beginning alone, as the kept reason may go on after the words given in the
        // table.
        EXPECT_EQ(std::string(Player_GetFailure()).rfind(c.failure, 0), 0u) << Player_GetFailure();
    }
    ASSERT_TRUE(TestFolder_Write(run, shipped));
    EXPECT_NE(Make(Row_Runner), nullptr);
    // A successful creation clears the reason of the failure before it, so an empty string means
    // that the last runner was built.
    EXPECT_STREQ(Player_GetFailure(), "") << "a runner that builds leaves no reason behind";
}

// Tells the two ways of creating the actor apart: with a creation block, as for an object of a
// scene, it is refused; without one, as in Make, it is made.
TEST_F(PlayerTest, ScenesCannotPlaceARunner)
{
    const uint8_t creationBlock[qnACTOR_CREATION_BLOCK_SIZE] = {};
    EXPECT_EQ(qnActor_Create("Placed", "Player", creationBlock), nullptr) << "a scene object has nothing to build from";
    // The refused actor must not stay behind in the manager half made.
    EXPECT_EQ(qnActorManager_GetNumberOfActors(), 0u);
    EXPECT_NE(qnActor_Create("", "player", nullptr), nullptr) << "the race's runner, named in any case";
}

TEST_F(PlayerTest, ACharacterWithoutTheLaterMovesAnimationsPlaysWhatThoseMovesFirstPlayed)
{
    const struct
    {
        CharacterAnim anim;
        CharacterAnim standIn;
    } cases[] = {{CharacterAnim_RunningJump, CharacterAnim_Jump}, {CharacterAnim_WallPush, CharacterAnim_Run}};
    Player *pWithout = Make(Row_WithoutLaterMoves);
    ASSERT_NE(pWithout, nullptr) << "a table of before the optional animations still makes runners";
    Player *pWith = Make(Row_Runner);
    ASSERT_NE(pWith, nullptr);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(c.anim);
        EXPECT_FALSE(Player_HasAnim(pWithout, c.anim));
        Player_SetUpperBodyAnim(pWithout, c.anim, 100);
        Player_SetLowerBodyAnim(pWithout, c.anim, 100);
        EXPECT_EQ(Player_GetLowerBodyAnim(pWithout), c.standIn);
        EXPECT_EQ(pWithout->upperBodyAnim, c.standIn);
        Player_UpdateAnimation(pWithout);
        Player_AlignToAnimStart(pWithout, c.anim, false);

        EXPECT_TRUE(Player_HasAnim(pWith, c.anim));
        Player_SetLowerBodyAnim(pWith, c.anim, 100);
        EXPECT_EQ(Player_GetLowerBodyAnim(pWith), c.anim);
    }
}

// The rule behind the four cases: setting the animation that is already playing changes nothing,
// so a caller may set it each frame. Another one starts from time 0, and it blends only if the
// layer was playing something and the blend time is above 0.
TEST_F(PlayerTest, StartingAnAnimationOnALayer)
{
    // Each case plays `first` for a while (none: the layer is fresh), then starts `next`.
    struct Case
    {
        const char *pWhy;
        CharacterAnim first;
        CharacterAnim next;
        int32_t blendTime;
        int32_t blendDuration;   // after the start
        // The second case expects 99, the three updates of 33 ms already played, as a sign that
        // Run was not started again.
        int32_t timeAfterStart;  // of the lower layer
    } cases[] = {
        {"the first animation of a layer never blends", CharacterAnim_Null, CharacterAnim_Run, 200, 0, 0},
        {"the animation already playing neither restarts nor blends", CharacterAnim_Run, CharacterAnim_Run, 200, 0, 99},
        {"a blend time of 0 cuts in", CharacterAnim_Run, CharacterAnim_Idle, 0, 0, 0},
        {"a blend time starts a blend", CharacterAnim_Run, CharacterAnim_Idle, 150, 150, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Player *pPlayer = Make(Row_Runner);
        ASSERT_NE(pPlayer, nullptr);
        // Looping is set first, so that a short animation cannot stop at its end while it is being
        // played in.
        Player_SetLowerBodyAnimLooping(pPlayer, true);
        if (c.first != CharacterAnim_Null)
        {
            Player_SetLowerBodyAnim(pPlayer, c.first, 0);
            for (int i = 0; i < 3; ++i)
                Player_UpdateAnimation(pPlayer);
        }
        Player_SetLowerBodyAnim(pPlayer, c.next, c.blendTime);
        EXPECT_EQ(Player_GetLowerBodyAnim(pPlayer), c.next);
        EXPECT_EQ(pPlayer->lowerBodyBlendDuration, c.blendDuration);
        EXPECT_EQ(qnAnimHierarchy_GetTime(Player_GetLowerBodyAnimHierarchy(pPlayer)), c.timeAfterStart);
        if (c.blendDuration == 0)
        {
            Player_UpdateAnimation(pPlayer);
            // One update later the pose is that of the layer's time plus a frame: 33 for an
            // animation just started, 99 + 33 = 132 for the one that went on playing.
            EXPECT_TRUE(SamePose(Pose(pPlayer->pLowerBodyAnimHierarchy),
                                 Sampled(pPlayer, c.next, c.timeAfterStart + kFrame, true)))
                << "cut in: the new animation plays at once";
        }
        qnActor_Destroy(&pPlayer->actor);
    }
}

// During a blend two still poses are mixed: the one the layer showed when the new animation was
// set, and the new animation's first frame. The new animation's own time stands at 0 until the
// blend is over.
TEST_F(PlayerTest, ABlendHoldsTheNewAnimationsFirstFrameForSixFramesThenPlaysIt)
{
    Player *pPlayer = Make(Row_Runner);
    ASSERT_NE(pPlayer, nullptr);
    Player_SetLowerBodyAnimLooping(pPlayer, true);
    Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Idle, 0);
    for (int i = 0; i < 4; ++i)
        Player_UpdateAnimation(pPlayer);
    // Copied after four frames of Idle, before Run is set: this is the pose the blend must keep
    // fading from.
    const std::vector<qnAnimKeyFrame> frozen = Pose(pPlayer->pLowerBodyAnimHierarchy);
    const std::vector<qnAnimKeyFrame> first = Sampled(pPlayer, CharacterAnim_Run, 0, true);
    // If the two poses were equal, every mix of them would be too, and the comparisons below would
    // prove nothing.
    ASSERT_FALSE(SamePose(frozen, first));

    Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Run, 200);
    // The frame it is set in and the five after it: the old pose fading into Run's first frame.
    for (int32_t blendTime = 33; blendTime <= 198; blendTime += kFrame)
    {
        SCOPED_TRACE(blendTime);
        Player_UpdateAnimation(pPlayer);
        EXPECT_EQ(pPlayer->lowerBodyBlendTime, blendTime);
        EXPECT_EQ(qnAnimHierarchy_GetTime(pPlayer->pLowerBodyAnimHierarchy), 0) << "Run has not started";
        std::vector<qnAnimKeyFrame> expected(frozen.size());
        for (size_t i = 0; i < frozen.size(); ++i)
            qnAnim_InterpolateKeyFrames(&frozen[i], &first[i], blendTime * 65536 / 200, &expected[i]);
        EXPECT_TRUE(SamePose(Pose(pPlayer->pLowerBodyAnimHierarchy), expected));
    }
    // The seventh: 231 ms reach the end of the blend, and Run advances by a frame.
    Player_UpdateAnimation(pPlayer);
    EXPECT_EQ(pPlayer->lowerBodyBlendDuration, 0);
    EXPECT_EQ(pPlayer->lowerBodyBlendTime, 0);
    // Run moves on by a whole frame of 33 ms and not by the 31 ms that 231 ms go beyond the blend.
    EXPECT_EQ(qnAnimHierarchy_GetTime(pPlayer->pLowerBodyAnimHierarchy), kFrame);
    EXPECT_TRUE(SamePose(Pose(pPlayer->pLowerBodyAnimHierarchy), Sampled(pPlayer, CharacterAnim_Run, kFrame, true)));
}

// The speed scales the 33 ms of a frame and its sign gives the direction, while looping decides
// what happens at the start of the sequence.
TEST_F(PlayerTest, TheLowerLayerPlaysForwardsBackwardsOrNotAtAll)
{
    struct Case
    {
        const char *pWhy;
        qnFixed speed;
        bool bLoop;
        // An after of -1 stands for a time counted back from the end of the sequence, worked out
        // in the loop. Half speed gives 116, because 16.5 ms is cut to 16.
        int32_t start, after;  // lower layer time before and after one frame
    } cases[] = {
        {"forwards", kOne, true, 100, 133},
        {"backwards", -kOne, true, 100, 67},
        {"backwards past the start wraps to the end", -kOne, true, 10, -1},
        {"frozen", 0, true, 100, 100},
        {"half speed", kOne / 2, true, 100, 116},
        {"backwards, not looping, stops at the start", -kOne, false, 10, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Player *pPlayer = Make(Row_Runner);
        ASSERT_NE(pPlayer, nullptr);
        Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Balance, 0);
        Player_SetLowerBodyAnimLooping(pPlayer, c.bLoop);
        Player_SetLowerBodyAnimSpeed(pPlayer, c.speed);
        // Set after the animation, since starting one puts the layer's time back to 0.
        qnAnimHierarchy_SetTime(Player_GetLowerBodyAnimHierarchy(pPlayer), c.start);
        Player_UpdateAnimation(pPlayer);
        const int32_t duration = (int32_t)qnAnimSequence_GetDuration(pPlayer->pAnimSequences[CharacterAnim_Balance]);
        // Backwards from 10 by 33 ms is 23 ms before the start, which in a loop is the duration
        // less 23.
        const int32_t after = c.after < 0 ? duration + c.start - kFrame : c.after;
        EXPECT_EQ(qnAnimHierarchy_GetTime(pPlayer->pLowerBodyAnimHierarchy), after);
        EXPECT_TRUE(SamePose(Pose(pPlayer->pLowerBodyAnimHierarchy), Sampled(pPlayer, CharacterAnim_Balance, after, c.bLoop)))
            << "the pose of that time";
        qnActor_Destroy(&pPlayer->actor);
    }
}

// Two different animations run on the layers, and each bone of the body is compared with the layer
// it should copy. The bones of the upper part are found by walking the skeleton, so the test does
// not depend on how many there are.
TEST_F(PlayerTest, TheBodyTakesTheUpperLayerFromBoneTwoAndTheLowerLayerElsewhere)
{
    Player *pPlayer = Make(Row_Runner);
    ASSERT_NE(pPlayer, nullptr);
    Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Run, 0);
    Player_SetUpperBodyAnim(pPlayer, CharacterAnim_Grab, 0);
    for (int i = 0; i < 5; ++i)
        Player_UpdateAnimation(pPlayer);

    qnAnimHierarchy *pBody = qnSkin_GetAnimHierarchy(pPlayer->pSkin);
    // Bone 2, the spine, and everything that hangs from it: the chest, neck, head and arms.
    std::vector<bool> upper(qnAnimHierarchy_GetNumberOfBones(pBody), false);
    // A stack of bones whose children are still to be looked at. The order in which they come off
    // does not matter, as each bone is only marked.
    std::vector<const qnBone *> pending = {qnAnimHierarchy_GetBone(pBody, 2)};
    // The loop marks children alone, so the bone it starts from is marked here.
    upper[2] = true;
    while (!pending.empty())
    {
        const qnBone *pBone = pending.back();
        pending.pop_back();
        for (const qnBone *pChild = qnBone_GetFirstChild(pBone); pChild; pChild = qnBone_GetNextSibling(pChild))
        {
            upper[qnBone_GetIndex(pChild)] = true;
            pending.push_back(pChild);
        }
    }
    int upperBones = 0;
    for (uint32_t i = 0; i < upper.size(); ++i)
    {
        qnAnimHierarchy *pLayer = upper[i] ? pPlayer->pUpperBodyAnimHierarchy : pPlayer->pLowerBodyAnimHierarchy;
        // The layers are compared after their update, when the body has taken their key frames.
        // The match is exact, which also shows that the two layers are not mixed at the join.
        EXPECT_TRUE(SameKeyFrame(qnAnimHierarchy_GetBone(pBody, i)->keyFrame, qnAnimHierarchy_GetBone(pLayer, i)->keyFrame))
            << "bone " << i << " follows the " << (upper[i] ? "upper" : "lower") << " layer";
        upperBones += upper[i];
    }
    // Both layers must own at least six bones, or a skeleton that hung wholly from one of them
    // would pass the loop above.
    EXPECT_GT(upperBones, 5);
    EXPECT_LT(upperBones, (int)upper.size() - 5);
    const qnAnimKeyFrame &root = qnAnimHierarchy_GetBone(pBody, 0)->keyFrame;
    // The root belongs to the lower layer. Its matrix matching its key frame shows that the
    // matrices were worked out again after the bones were copied.
    EXPECT_EQ(pPlayer->pSkin->pBoneModellingMatrices[0].pos.y, root.transform.y) << "the bone matrices follow the pose";
}

// Compares two frames for the same yaw: the drawn one, whose z axis points backwards and which
// includes the render offset, and the hot spot frame, whose z axis points forwards and which
// leaves the offset out.
TEST_F(PlayerTest, TheBodyIsDrawnTurnedHalfRoundAtThePositionPlusTheOffset)
{
    struct Case
    {
        double yaw;
        qnVector offset;     // x to the side, z forward
    } cases[] = {{0, V(0, 0, 0)}, {90, V(0.2, 0, 0)}, {180, V(0, 0.1, -0.4)}, {45, V(0.3, 0, 0.5)}, {-30, V(-0.2, 0, 0.1)}};
    const qnVector pos = V(3, 1, -2);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.yaw);
        Player *pPlayer = Make(Row_Runner);
        ASSERT_NE(pPlayer, nullptr);
        Player_SetPosition(pPlayer, &pos);
        Player_SetYaw(pPlayer, F(c.yaw));
        Player_SetRenderOffset(pPlayer, &c.offset);
        Player_UpdateTransform(pPlayer, false);
        // The facing on the ground is (sin, cos): yaw 0 looks along +z and yaw 90 along +x.
        const double a = c.yaw * M_PI / 180, s = std::sin(a), co = std::cos(a);
        const qnMatrix *pM = qnEntity_GetLocalTransformMatrix(&pPlayer->actor.entity);
        // Yaws turn into radians by pi/180 truncated to 16.16: a few thousandths off at a half turn.
        constexpr double kNear = 0.006;
        // The model's -z is the facing; the runner stays upright.
        EXPECT_NEAR(-D(pM->at.x), s, kNear);
        EXPECT_NEAR(D(pM->at.y), 0, kNear);
        EXPECT_NEAR(-D(pM->at.z), co, kNear);
        EXPECT_NEAR(D(pM->up.y), 1, kNear);
        // With the z axis reversed and up kept, the x axis has to reverse as well, or the model
        // would be mirrored instead of turned.
        EXPECT_NEAR(D(pM->right.x), -co, kNear);
        EXPECT_NEAR(D(pM->right.z), s, kNear);
        const double ox = D(c.offset.x), oz = D(c.offset.z);
        // The offset turns with the runner. At yaw 90 a sideways 0.2 leaves x at 3 and moves z
        // from -2 to -2.2; at yaw 180 a forward -0.4 moves z to -1.6.
        EXPECT_NEAR(D(pM->pos.x), 3 + ox * co + oz * s, kNear);
        EXPECT_NEAR(D(pM->pos.y), 1 + D(c.offset.y), kNear);
        EXPECT_NEAR(D(pM->pos.z), -2 + oz * co - ox * s, kNear);

        // The hot spot frame: forward along the facing, at the position itself.
        qnMatrix frame;
        Player_GetHotSpotMatrix(pPlayer, &frame);
        EXPECT_NEAR(D(frame.at.x), s, kNear);
        EXPECT_NEAR(D(frame.at.z), co, kNear);
        EXPECT_NEAR(D(frame.right.x), co, kNear);
        EXPECT_NEAR(D(frame.right.z), -s, kNear);
        EXPECT_EQ(frame.up.y, pM->up.y);
        // Exact, without the offset: hot spots are looked for from where the runner stands, not
        // from where it is drawn.
        EXPECT_TRUE(frame.pos.x == pos.x && frame.pos.y == pos.y && frame.pos.z == pos.z);
        qnActor_Destroy(&pPlayer->actor);
    }
}

// Each blended update moves the drawn height by the blend's share of the gap that is left: from 0
// towards 1 at one half that gives 0.5, 0.75 and 0.875. The runner's own position is at its new
// height from the start.
TEST_F(PlayerTest, TheDrawnHeightFollowsByTheHeightBlend)
{
    Player *pPlayer = Stand(Row_Runner, V(0, 0, 0), 0);
    ASSERT_NE(pPlayer, nullptr);
    const qnVector up = V(0, 1, 0);
    Player_SetPosition(pPlayer, &up);
    Player_SetHeightBlend(pPlayer, kOne / 2);
    const double drawn[] = {0.5, 0.75, 0.875};
    for (double y : drawn)
    {
        Player_UpdateTransform(pPlayer, true);
        EXPECT_NEAR(D(qnEntity_GetLocalTransformMatrix(&pPlayer->actor.entity)->pos.y), y, 0.0001) << "half the gap a frame";
    }
    // The flag wins over the weight: the blend is still one half here, and the drawn height
    // nevertheless jumps to 1.
    Player_UpdateTransform(pPlayer, false);
    EXPECT_EQ(qnEntity_GetLocalTransformMatrix(&pPlayer->actor.entity)->pos.y, up.y) << "without blending: at once";
    Player_SetHeightBlend(pPlayer, kOne);
    const qnVector higher = V(0, 3, 0);
    Player_SetPosition(pPlayer, &higher);
    Player_UpdateTransform(pPlayer, true);
    EXPECT_EQ(qnEntity_GetLocalTransformMatrix(&pPlayer->actor.entity)->pos.y, F(3)) << "a weight of 1.0 follows at once";
}

// Checks that the root's place in the world is the same before and after the change of animation,
// while the runner's position moves to take up the distance the first animation covered.
TEST_F(PlayerTest, AligningToAnAnimationsStartLeavesTheBodyWhereItIs)
{
    // Each move is played to its end, then the runner is moved so that the next animation starts
    // where the body is; turned round, the runner faces the other way afterwards. The move starts
    // from the drawn translation, so a render offset still set is drawn once more on top: the
    // states clear their offsets before they align.
    struct Case
    {
        const char *pWhy;
        CharacterAnim move;
        CharacterAnim next;
        bool bTurnAround;
        double yaw;
        qnVector offset;
    } cases[] = {
        {"a climb ends standing on top", CharacterAnim_Climb, CharacterAnim_Idle, false, 0, V(0, 0, 0)},
        {"a vault facing east", CharacterAnim_Vault, CharacterAnim_Idle, false, 90, V(0, 0, 0)},
        {"a drop-and-grab turns round into the hang", CharacterAnim_DropAndGrab, CharacterAnim_Grab, true, 30, V(0, 0, 0)},
        {"a roll with an offset left set: the body moves by the offset", CharacterAnim_LandAndRoll, CharacterAnim_Idle,
         false, 200, V(0.2, 0, 0.1)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Player *pPlayer = Stand(Row_Runner, V(4, 0.5, 6), c.yaw);
        ASSERT_NE(pPlayer, nullptr);
        Player_SetRenderOffset(pPlayer, &c.offset);
        Player_SetLowerBodyAnim(pPlayer, c.move, 0);
        // A tree update plays the animation one frame further. The limit of 300 frames, 9.9
        // seconds, turns a move that does not end into a failure instead of a hang.
        for (int frame = 0; frame < 300 && !Player_IsLowerBodyAnimFinished(pPlayer); ++frame)
            qnEntity_UpdateTree(&pPlayer->actor.entity);
        ASSERT_TRUE(Player_IsLowerBodyAnimFinished(pPlayer));
        // A copy, because the pointer leads to the runner's own position, which the alignment is
        // about to change.
        const qnVector before = *Player_GetPosition(pPlayer);
        qnVector root;
        Player_GetRootPosition(pPlayer, &root);

        Player_AlignToAnimStart(pPlayer, c.next, c.bTurnAround);
        // The first key frame of bone 0, the root, in the animation to come.
        const qnAnimKeyFrame *pStart = qnAnimSequence_GetKeyFrame(pPlayer->pAnimSequences[c.next], 0, 0);
        EXPECT_TRUE(SameKeyFrame(qnAnimHierarchy_GetBone(pPlayer->pLowerBodyAnimHierarchy, 0)->keyFrame, *pStart))
            << "the root already shows the next animation's start";
        if (c.bTurnAround)
        {
            // The alignment works out the position for a runner turned round but leaves the turn
            // to its caller. Until yaw and transform are set here, the body would be drawn on the
            // wrong side.
            Player_SetYaw(pPlayer, Player_GetYaw(pPlayer) + F(180));
            Player_UpdateTransform(pPlayer, false);
        }
        qnVector after;
        Player_GetRootPosition(pPlayer, &after);
        const double a = c.yaw * M_PI / 180, ox = D(c.offset.x), oz = D(c.offset.z);
        // With no offset the root must not move at all. In the last case, yaw 200 with an offset
        // of 0.2 to the side and 0.1 forward, it moves by about -0.222 in x and -0.026 in z.
        EXPECT_NEAR(D(after.x), D(root.x) + ox * std::cos(a) + oz * std::sin(a), 0.002);
        EXPECT_NEAR(D(after.y), D(root.y) + D(c.offset.y), 0.002);
        EXPECT_NEAR(D(after.z), D(root.z) + oz * std::cos(a) - ox * std::sin(a), 0.002);
        const qnVector &pos = *Player_GetPosition(pPlayer);
        // Guards the test itself: a move that stayed in place would leave the root where it is
        // without any alignment.
        EXPECT_GT(std::hypot(D(pos.x - before.x), D(pos.z - before.z)), 0.1) << "the move carried the runner";
        qnActor_Destroy(&pPlayer->actor);
    }
}

TEST_F(PlayerTest, ABlendMoveGoesStraightAndTurnsTheShortWay)
{
    // Degrees from b to a, the short way.
    auto turn = [](double a, double b) { return std::remainder(a - b, 360.0); };
    struct Case
    {
        double startYaw, endYaw;
    } cases[] = {{350, 10}, {10, 350}, {90, 180}, {300, 60}, {-90, 45}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.startYaw);
        Player *pPlayer = Stand(Row_Runner, V(1, 0, 1), c.startYaw);
        ASSERT_NE(pPlayer, nullptr);
        const qnVector target = V(3, 1, -3);
        // 200 ms at 33 ms a frame reach 198 after six updates and pass the end in the seventh.
        Player_StartBlendMove(pPlayer, &target, F(c.endYaw), 200);
        for (int frame = 1; frame <= 7; ++frame)
        {
            // Asked before the update, so even ahead of the seventh frame, at 198 ms, the move
            // must still count as running.
            EXPECT_FALSE(Player_IsBlendMoveFinished(pPlayer)) << frame;
            Player_UpdateBlendMove(pPlayer);
            // The share of the way covered, held at 1 so that the seventh frame stops on the
            // target: frame 1 is 33 / 200 = 0.165, which puts x at 1.33.
            const double t = std::min(frame * 33, 200) / 200.0;
            const qnVector &pos = *Player_GetPosition(pPlayer);
            EXPECT_NEAR(D(pos.x), 1 + 2 * t, 0.001) << frame;
            EXPECT_NEAR(D(pos.y), t, 0.001) << frame;
            EXPECT_NEAR(D(pos.z), 1 - 4 * t, 0.001) << frame;
            const double yaw = c.startYaw + t * turn(c.endYaw, c.startYaw);
            // Compared by the turn between them, so a yaw kept as 370 and one of 10 count as the
            // same. In the first case the first frame should be near 353.3.
            EXPECT_NEAR(turn(D(Player_GetYaw(pPlayer)), yaw), 0, 0.01) << frame;
        }
        EXPECT_TRUE(Player_IsBlendMoveFinished(pPlayer)) << "200 ms take seven frames";
        EXPECT_NEAR(turn(D(Player_GetYaw(pPlayer)), c.endYaw), 0, 0.01);
        qnActor_Destroy(&pPlayer->actor);
    }
}

// Steps each jump by the tick and compares it with the parabola worked out in floating point.
// Heights are in metres and gravity in metres per tick squared, so speeds are per tick and not per
// second.
TEST_F(PlayerTest, JumpsFlyAParabolaToTheirTarget)
{
    const PlayerTuning *pTuning = Player_GetTuning();
    struct Case
    {
        const char *pWhy;
        bool bTarget;
        qnVector target;     // relative to the take-off point
        qnFixed height, gravity;
    } cases[] = {
        {"a running jump of the shipped tuning", true, {0, 0, pTuning->runningJumpDistance}, pTuning->runningJumpHeight,
         pTuning->gravity},
        {"a running jump of 20 ticks, diagonal", true, V(2, 0, -2), F(1), F(0.02)},
        {"an edge jump down", true, V(-1, -1.5, 3), F(1), pTuning->edgeJumpGravity},
        {"an edge jump up onto a roof", true, V(0, 1.2, 2.5), F(1.6), pTuning->edgeJumpGravity},
        {"a standing jump", false, {}, pTuning->standingJumpHeight, pTuning->gravity},
    };
    const qnVector from = V(5, 2, -7);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Player *pPlayer = Stand(Row_Runner, from, 0);
        ASSERT_NE(pPlayer, nullptr);
        const qnVector target = {from.x + c.target.x, from.y + c.target.y, from.z + c.target.z};
        Player_StartJump(pPlayer, c.bTarget ? &target : nullptr, c.height, c.gravity);
        // The speed that just reaches the height h against the gravity g. For the diagonal jump
        // with h = 1 and g = 0.02 it is 0.2 a tick.
        const double g = D(c.gravity), h = D(c.height), vy = std::sqrt(2 * g * h);
        EXPECT_NEAR(D(pPlayer->jumpVelocity.y), vy, 0.001);
        // Up to the apex and down to the target's height, in ticks.
        const double ticks = vy / g + std::sqrt(2 * (h - D(c.target.y)) / g);
        std::vector<qnVector> path = {from};
        // Goes past the landing, so that the path has a point on each side of the target's height.
        for (int tick = 0; tick <= (int)ticks + 1; ++tick)
        {
            qnVector step;
            Player_StepJump(pPlayer, c.gravity, &step);
            path.push_back({path.back().x + step.x, path.back().y + step.y, path.back().z + step.z});
        }
        // The path holds the take-off point as well, so it is one longer than the number of steps
        // taken.
        EXPECT_EQ(pPlayer->jumpTicks, path.size() - 1);
        // The highest point is the apex, a tick's fall either side of vy/g.
        size_t apex = 0;
        // Keeps the first of two equally high points, which is why the apex is allowed to be one
        // tick out.
        for (size_t i = 0; i < path.size(); ++i)
            apex = path[i].y > path[apex].y ? i : apex;
        EXPECT_NEAR((double)apex, vy / g, 1.0);
        // Near the top the height changes by less than g from one tick to the next, so the best
        // step may miss the exact apex by that much.
        EXPECT_NEAR(D(path[apex].y - from.y), h, g);
        if (!c.bTarget)
        {
            EXPECT_EQ(pPlayer->jumpVelocity.x, 0) << "straight up";
            EXPECT_EQ(pPlayer->jumpVelocity.z, 0) << "straight up";
        }
        else
        {
            // Where the path comes down through the target's height, it is over the target.
            const size_t below = (size_t)ticks + 1;
            EXPECT_GE(D(path[below - 1].y - target.y), -0.01);
            EXPECT_LE(D(path[below].y - target.y), 0.01);
            // How far the landing lies between the two steps; the lines below draw a straight line
            // between the points to get x and z at that moment.
            const double f = ticks - (double)(below - 1);
            EXPECT_NEAR(D(path[below - 1].x) + f * D(path[below].x - path[below - 1].x), D(target.x), 0.01);
            EXPECT_NEAR(D(path[below - 1].z) + f * D(path[below].z - path[below - 1].z), D(target.z), 0.01);
        }
        qnActor_Destroy(&pPlayer->actor);
    }

    // An apex that does not clear the target gives no jump at all.
    for (double rise : {3.0, 2.0})
    {
        Player *pPlayer = Stand(Row_Runner, from, 0);
        ASSERT_NE(pPlayer, nullptr);
        const qnVector target = {from.x + F(1), from.y + F(rise), from.z + F(1)};
        // A leftover count that has to be cleared, to show that a refused jump resets the runner
        // too and does not keep the state of the jump before.
        pPlayer->jumpTicks = 9;
        Player_StartJump(pPlayer, &target, F(2), F(0.02));
        EXPECT_TRUE(pPlayer->jumpVelocity.x == 0 && pPlayer->jumpVelocity.y == 0 && pPlayer->jumpVelocity.z == 0)
            << "target " << rise << " above an apex of 2.0";
        EXPECT_EQ(pPlayer->jumpTicks, 0u);
    }
}

// The distance is measured on the ground, and an overlapping mover is sent back until the two are
// 0.6 apart. A height difference of 0.3 does not stop the contact and adds nothing to the push.
TEST_F(PlayerTest, RunnersArePushedOutOfEachOtherButGhostsPassThrough)
{
    struct Case
    {
        const char *pWhy;
        qnVector other;
        uint32_t moverFlags, otherFlags;
        bool bContact;
        // From 0.4 apart the gap to 0.6 is 0.2; in the second case the other is 0.5 ahead, so 0.1
        // is left. At 0.7 there is no contact.
        qnVector pushed;   // where pPos ends from the origin
    } cases[] = {
        {"0.4 apart: pushed back 0.2 along x", V(0.4, 0, 0), 0, 0, true, V(-0.2, 0, 0)},
        {"the other a step up and ahead", V(0, 0.3, 0.5), 0, 0, true, V(0, 0, -0.1)},
        {"apart", V(0.7, 0, 0), 0, 0, false, V(0, 0, 0)},
        {"the other is a ghost", V(0.4, 0, 0), 0, PlayerFlag_Ghost, false, V(0, 0, 0)},
        {"the mover is a ghost", V(0.4, 0, 0), PlayerFlag_Ghost, 0, false, V(0, 0, 0)},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        // Stands far away on purpose: a contact can come about only if the query works from the
        // position it is given.
        Player *pMover = Stand(Row_Runner, V(9, 9, 9), 0, c.moverFlags);
        Player *pOther = Stand(Row_Dash, c.other, 0, c.otherFlags);
        ASSERT_TRUE(pMover && pOther);
        qnVector pos = V(0, 0, 0);
        EXPECT_EQ(Player_MoveAgainstPlayers(pMover, &pos), c.bContact);
        EXPECT_NEAR(D(pos.x), D(c.pushed.x), 0.002);
        EXPECT_EQ(pos.y, 0) << "never pushed up or down";
        EXPECT_NEAR(D(pos.z), D(c.pushed.z), 0.002);
        // The call stores the position it was given and returns the pushed one through pPos. The
        // caller has to set that itself if the runner is to move there, as Busy_Update does.
        const qnVector &stored = *Player_GetPosition(pMover);
        EXPECT_TRUE(stored.x == 0 && stored.y == 0 && stored.z == 0) << "the runner stands where it was asked to";
        qnActor_Destroy(&pMover->actor);
        qnActor_Destroy(&pOther->actor);
    }
}

// A ghost differs in three ways checked here: its collision object exists but is disabled, its
// skin goes through the sorted pass, and its geometry has a vertex alpha of 128.
TEST_F(PlayerTest, AGhostIsDrawnHalfTransparentThroughTheBlendedPass)
{
    Player *pGhost = Make(Row_Dash, &s_noController, PlayerFlag_Ghost);
    ASSERT_NE(pGhost, nullptr);
    EXPECT_EQ(pGhost->flags, PlayerFlag_Ghost);
    EXPECT_FALSE(Player_GetCollisionObject(pGhost)->bEnabled);
    EXPECT_NE(qnEntity_GetFlags(&pGhost->pSkin->entity) & EntityFlag_AlphaSort, 0u);
    qnSkinGeom *pSkinGeom = qnSkin_GetSkinGeom(pGhost->pSkin);
    // Without any colours the loop below would find nothing wrong.
    ASSERT_GT(qnSkinGeom_GetNumberOfVertColours(pSkinGeom), 100u);
    int other = 0;
    // Counts the vertices that are off, so a failure is reported once with its extent and not once
    // for each vertex.
    for (uint32_t i = 0; i < qnSkinGeom_GetNumberOfVertColours(pSkinGeom); ++i)
        other += qnSkinGeom_GetVertColours(pSkinGeom)[i].a != 128;
    EXPECT_EQ(other, 0) << "every vertex alpha is 128";

    // A different character with geometry of its own, made after the ghost, to show that the
    // fading stays with the ghost's.
    Player *pRunner = Make(Row_Runner);
    ASSERT_NE(pRunner, nullptr);
    EXPECT_TRUE(Player_GetCollisionObject(pRunner)->bEnabled);
    EXPECT_EQ(qnSkinGeom_GetVertColours(qnSkin_GetSkinGeom(pRunner->pSkin))[0].a, 255) << "another character is untouched";
}

// The size is 1 - height / 2 for a root between the ground and two metres above it: 1.5 up gives
// 0.25. Outside that range, both ends included, or with no ground below, the shadow is hidden. One
// runner goes through all the cases, so the shadow has to come back as well as go.
TEST_F(PlayerTest, TheShadowShrinksWithTheRootsHeightAboveTheGround)
{
    struct Case
    {
        const char *pWhy;
        bool bNoGround;
        qnFixed height;   // of the root above the ground
        bool bShown;
        qnFixed size;
    } cases[] = {
        {"just above the ground: nearly full size", false, 1, true, kOne - 1},
        {"a metre up: half", false, kOne, true, kOne / 2},
        {"1.5 up: a quarter", false, 3 * kOne / 2, true, kOne / 4},
        {"two metres up: none", false, 2 * kOne, false, 0},
        {"higher still", false, 5 * kOne, false, 0},
        {"at the ground", false, 0, false, 0},
        {"below it", false, -kOne / 2, false, 0},
        {"no ground below", true, kOne / 2, false, 0},
    };
    Player *pPlayer = Stand(Row_Runner, V(2, 1, 3), 70);
    ASSERT_NE(pPlayer, nullptr);
    EXPECT_TRUE(Hidden(&pPlayer->pShadow->entity)) << "hidden until the first update";
    Player_SetLowerBodyAnim(pPlayer, CharacterAnim_Idle, 0);
    // The root has no pose until the animation has been updated once, and its height is what the
    // shadow is measured from.
    Player_UpdateAnimation(pPlayer);
    qnVector root;
    Player_GetRootPosition(pPlayer, &root);
    EXPECT_NEAR(D(root.x), 2, 0.01) << "Idle stands the root above the position";
    EXPECT_NEAR(D(root.y), 1 + 0.983, 0.01);
    EXPECT_NEAR(D(root.z), 3, 0.01);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pWhy);
        Player_SetNoGround(pPlayer, c.bNoGround);
        // Puts the ground a set distance below the root, not below the position, so that each case
        // gets exactly the height it names.
        const qnFixed ground = root.y - c.height;
        Player_SetGroundHeight(pPlayer, ground);
        Player_UpdateShadow(pPlayer);
        qnDecal *pShadow = pPlayer->pShadow;
        EXPECT_EQ(!Hidden(&pShadow->entity), c.bShown);
        if (!c.bShown)
            continue;
        // The decal takes half its width, so the size is halved; 1 allows for the bit lost in the
        // divisions.
        EXPECT_NEAR(pShadow->halfWidth, c.size / 2, 1);
        EXPECT_EQ(pShadow->halfHeight, pShadow->halfWidth);
        const qnMatrix *pM = qnEntity_GetLocalTransformMatrix(&pShadow->entity);
        // The decal lies 327 units of 16.16 above the ground, about 0.005.
        EXPECT_TRUE(pM->pos.x == root.x && pM->pos.y == ground + 327 && pM->pos.z == root.z) << "under the root";
        EXPECT_EQ(pM->at.y, kOne) << "lying flat, facing up";
        // The runner's yaw is 70, yet the axes are those of the world: the shadow does not turn
        // with it.
        EXPECT_TRUE(pM->right.x == kOne && pM->up.z == kOne);
    }
}

TEST_F(PlayerTest, HotSpotQueriesReachAheadOfTheRunner)
{
    // A ledge 1.8 up, a climbable dock top 1.0 up, a rail 0.7 up, a beam at the feet and a wall
    // at the side, each 0.5 ahead of a runner at the origin facing +z; an edge at the feet
    // whose target lies 3 ahead.
    struct Spot
    {
        const char *pName;
        uint32_t flags;
        // Given as its greatest corner first and its least corner second.
        qnBBox box;
        const char *pTarget;
    } spots[] = {
        {"ledge", HotSpotFlag_Grab, {V(1, 1.85, 0.55), V(-1, 1.75, 0.45)}, ""},
        {"dock", HotSpotFlag_Climb, {V(1, 1.05, 0.55), V(-1, 0.95, 0.45)}, ""},
        {"rail", HotSpotFlag_Vault, {V(1, 0.75, 0.55), V(-1, 0.65, 0.45)}, ""},
        {"beam", HotSpotFlag_Balance, {V(0.05, 0.05, 2), V(-0.05, -0.05, 0.4)}, ""},
        {"wall", HotSpotFlag_WallRun, {V(0.45, 2, 3), V(0.35, 0, 0.5)}, ""},
        {"edge", HotSpotFlag_EdgeJump, {V(1, 0.1, 0.1), V(-1, -0.1, -0.1)}, "landing"},
        {"landing", 0, {V(1, 0.1, 4), V(-1, 0, 3)}, ""},
    };
    for (const Spot &spot : spots)
        ASSERT_NE(HotSpotManager_CreateHotSpot(&spot.box, spot.flags, spot.pName, spot.pTarget, ""), nullptr);
    // Targets are given by name, and the edge names a spot that is created after it, so linking
    // has to wait until all of them exist.
    HotSpotManager_LinkTargets();
    struct Case
    {
        const char *pQuery;
        // All six queries have the same form, so one loop can run them from the table.
        HotSpot *(*pFind)(const Player *);
        const char *pFound;   // facing +z; facing -z nothing is found
    } cases[] = {
        {"grab", Player_FindGrabHotSpot, "ledge"},
        {"climb", Player_FindClimbHotSpot, "dock"},
        {"vault", Player_FindVaultHotSpot, "rail"},
        {"balance", Player_FindBalanceHotSpot, "beam"},
        {"wall run", Player_FindWallRunHotSpot, "wall"},
        {"edge jump", Player_FindEdgeJumpHotSpot, "landing"},
    };
    Player *pPlayer = Stand(Row_Runner, V(0, 0, 0), 0);
    ASSERT_NE(pPlayer, nullptr);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.pQuery);
        Player_SetYaw(pPlayer, 0);
        Player_UpdateTransform(pPlayer, false);
        const HotSpot *pFound = c.pFind(pPlayer);
        ASSERT_NE(pFound, nullptr);
        EXPECT_STREQ(pFound->name, c.pFound);
        Player_SetYaw(pPlayer, F(180));
        Player_UpdateTransform(pPlayer, false);
        // The edge's box lies round the runner's feet whichever way it faces, so for that query it
        // is the landing behind the runner that rules it out.
        EXPECT_EQ(c.pFind(pPlayer), nullptr) << "turned away";
    }
    // The nearby grab reaches the runner's radius round its position, whichever way it faces.
    EXPECT_EQ(Player_FindNearbyGrabHotSpot(pPlayer), nullptr);
    // Hanging just under the ledge: 0.1 in front of its box and 0.15 below it. The yaw is still
    // 180, so the ledge is behind the runner.
    const qnVector hanging = V(0, 1.6, 0.35);
    // No transform update follows, so finding the ledge from here shows that the query goes by the
    // position set and not by the one drawn.
    Player_SetPosition(pPlayer, &hanging);
    const HotSpot *pNearby = Player_FindNearbyGrabHotSpot(pPlayer);
    ASSERT_NE(pNearby, nullptr);
    EXPECT_STREQ(pNearby->name, "ledge");
}

// A controller that keeps four runners busy: cycling their animations with blends, playing
// backwards, jumping, blend moves and pushing each other.
void *Busy_Create(Player *pPlayer) { return pPlayer; }
void Busy_Update(Player *pPlayer, void *)
{
    // One counter for all the runners: with four updated in turn, each sees every fourth number,
    // so they are not in step with each other.
    static int s_frame = 0;
    const int frame = ++s_frame;
    // The layers change at different rates, every 7 and every 11 counts, so that many pairs of
    // animations and overlapping blends come up. The remainder keeps the value within the
    // enumeration.
    const CharacterAnim anim = (CharacterAnim)((frame / 7) % CharacterAnim_Max);
    // Set at each update although it changes seldom; setting the same animation again does
    // nothing.
    Player_SetLowerBodyAnim(pPlayer, anim, 200);
    Player_SetUpperBodyAnim(pPlayer, (CharacterAnim)((frame / 11) % CharacterAnim_Max), 150);
    Player_SetLowerBodyAnimLooping(pPlayer, frame % 3 != 0);
    Player_SetLowerBodyAnimSpeed(pPlayer, frame % 5 == 0 ? -kOne : kOne);
    if (frame % 40 == 0)
        Player_StartJump(pPlayer, nullptr, Player_GetTuning()->standingJumpHeight, Player_GetTuning()->gravity);
    qnVector step;
    // The jump is stepped and its result dropped: what counts here is that the code runs, not
    // where the runner goes.
    Player_StepJump(pPlayer, Player_GetTuning()->gravity, &step);
    if (frame % 50 == 0)
    {
        const qnVector target = V(frame % 3, 0, 1);
        Player_StartBlendMove(pPlayer, &target, F(frame % 360), 150);
    }
    // A runner that has not yet started a blend move has a duration of 0 and nothing to update.
    if (pPlayer->blendMoveDuration > 0 && !Player_IsBlendMoveFinished(pPlayer))
        Player_UpdateBlendMove(pPlayer);
    qnVector pos = *Player_GetPosition(pPlayer);
    Player_MoveAgainstPlayers(pPlayer, &pos);
    // Player_MoveAgainstPlayers leaves the runner where it was asked to stand, so the pushed
    // position is stored here for the push to take effect.
    Player_SetPosition(pPlayer, &pos);
    Player_SetGroundHeight(pPlayer, 0);
    // Aligned at every update that asks for Land, turned round on even counts, so both forms of
    // the alignment run.
    if (anim == CharacterAnim_Land)
        Player_AlignToAnimStart(pPlayer, CharacterAnim_Idle, frame % 2 == 0);
}
// Has no Destroy and no Render, which a controller may leave null.
const PlayerControllerClass s_busyController = {Busy_Create, nullptr, Busy_Update};

// Runs the busy controller on four runners for 600 frames, 2400 updates in all, and compares the
// pools and the heap with what they were once the runners stood.
TEST_F(PlayerTest, NothingIsAllocatedOnceTheRunnersAreMade)
{
    Player *pPlayers[4];
    for (uint32_t i = 0; i < 4; ++i)
    {
        // Takes Row_Runner and Row_Dash in turn, so there are two runners of each character.
        pPlayers[i] = Make(i % 2, &s_busyController);
        ASSERT_NE(pPlayers[i], nullptr);
    }
    const Pools before = CountPools();
    // The number of blocks would not show a block that was freed and taken again elsewhere; the
    // largest free block can, as such a move may break up the free space.
    const uint32_t largest = qnMemoryManager_GetLargestFreeBlock();
    for (int frame = 0; frame < 600; ++frame)
    {
        for (Player *pPlayer : pPlayers)
        {
            qnEntity_UpdateTree(&pPlayer->actor.entity);
            // Called here because nothing is drawn in this test, so that the deforming of the skin
            // is covered by the check as well.
            qnSkin_Deform(pPlayer->pSkin);
        }
    }
    EXPECT_EQ(CountPools(), before);
    EXPECT_EQ(qnMemoryManager_GetLargestFreeBlock(), largest);
}

} // namespace
