// The default characters as the build makes them: the table names what the descriptions build,
// the files read back as the runner reads them, and the moves that carry the runner end where the
// game's tuning (gameConfig.txt) expects: the climbs on top, the vault past the rail, the roll
// forward, the drop-and-grab hanging where a grab hangs, the hands on the ledge and the body off
// the wall. Positions are worked in the model's frame (it faces -z); an offset of the tuning,
// given with z forward and x to the side, is (-x, y, -z) there.
#include "tests/plimrun.h"
#include "tests/testsupport.h"
#include "tools/qncharbuild.h"
#include "tools/qnchardesc.h"

#include "game/charactermanager.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qntexturemanager.h"

#include <gtest/gtest.h>

#include <cstring>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>

namespace
{
constexpr uint32_t kGamePool = 10485760;
const char *const kDescriptions[] = {"runner", "dash"};
constexpr double kRailHalfThickness = 0.1;   // vault rails of the city are 0.2 thick
constexpr double kClose = 0.005;             // metres

struct Vec
{
    double x, y, z;
};

Vec operator+(const Vec &a, const Vec &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

Vec operator-(const Vec &a, const Vec &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

double Distance(const Vec &a, const Vec &b)
{
    Vec d = a - b;
    return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

std::string Text(const Vec &v)
{
    char text[96];
    std::snprintf(text, sizeof(text), "(%.3f, %.3f, %.3f)", v.x, v.y, v.z);
    return text;
}

Vec FromFixed(const qnVector &v)
{
    return {v.x / 65536.0, v.y / 65536.0, v.z / 65536.0};
}

// A tuning offset (z forward, x to the side) in the model's frame.
Vec Offset(const char *pKey)
{
    std::string key = pKey;
    return {-Game_GetConfigFixed((key + "_X").c_str()) / 65536.0, Game_GetConfigFixed((key + "_Y").c_str()) / 65536.0,
            -Game_GetConfigFixed((key + "_Z").c_str()) / 65536.0};
}

struct Character
{
    CharDesc desc;
    CharAnimSet set;
    CharBuildResult built;
    const CharacterInfo *pInfo = nullptr;
    qnSkin *pSkin = nullptr;
    qnAnimSequence *pSequences[CharacterAnim_Max] = {};
};

class ShippedCharactersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, kGamePool));
        qnPlatform_SetBaseFolder(PLIM_BINARY_DIR "/");
        qnFileManager_SetDataPath("data");
        ASSERT_TRUE(CharacterManager_Init());
        ASSERT_TRUE(Game_LoadConfig());
        for (Character &character : m_characters)
        {
            size_t i = &character - m_characters;
            std::string path = std::string(PLIM_SOURCE_DIR "/content/characters/") + kDescriptions[i] + ".toml";
            CharDiag diag;
            ASSERT_TRUE(CharDesc_Load(path.c_str(), &character.desc, &character.set, &diag) &&
                        CharBuild_Build(character.desc, character.set, &character.built, &diag))
                << CharDiag_Text(diag);
            std::string name = character.desc.name;
            for (char &c : name)
                c = (char)std::toupper((unsigned char)c);
            for (uint32_t row = 0; row < CharacterManager_GetNumberOfCharacters(); ++row)
            {
                if (name == CharacterManager_GetName(CharacterManager_GetCharacterInfo(row)))
                    character.pInfo = CharacterManager_GetCharacterInfo(row);
            }
            ASSERT_NE(character.pInfo, nullptr) << "characters.csv has no row for " << character.desc.name;
            Load(&character);
        }
    }
    void TearDown() override
    {
        for (Character &character : m_characters)
        {
            for (qnAnimSequence *pSequence : character.pSequences)
            {
                if (pSequence)
                    qnAnimSequence_Destroy(pSequence);
            }
            if (character.pSkin)
                qnSkin_Destroy(character.pSkin);
        }
        CharacterManager_Shutdown();
        Game_UnloadConfig();
        qnEngine_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // As the runner loads its body and animations: in the folder "characters", the first skin
    // chunk's tree read strictly, the first sequence of each animation file.
    static void Load(Character *pCharacter)
    {
        qnFileManager_PushFilePath("characters");
        qnTextureManager_PushTextureFilePath("characters\\textures");
        if (qnFileStream *pStream = qnFileManager_Open(CharacterManager_GetSkinFileName(pCharacter->pInfo), "rb"))
        {
            if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Skin))
                pCharacter->pSkin = (qnSkin *)qnSceneFileManager_ReadEntityTree(pStream, false);
            pStream->Close(pStream);
        }
        for (int anim = 0; anim < CharacterAnim_Max; ++anim)
        {
            if (qnFileStream *pStream = qnFileManager_Open(CharacterManager_GetAnimFileName(pCharacter->pInfo, anim), "rb"))
            {
                if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_AnimSequence))
                    pCharacter->pSequences[anim] = qnSceneFileManager_ReadAnimSequence(pStream);
                pStream->Close(pStream);
            }
        }
        qnTextureManager_PopTextureFilePath();
        qnFileManager_PopFilePath();
    }

    // A skin of the folder "characters", read as the runner reads its body; null when it does not load.
    static qnSkin *LoadSkin(const char *pFileName)
    {
        qnSkin *pSkin = nullptr;
        qnFileManager_PushFilePath("characters");
        if (qnFileStream *pStream = qnFileManager_Open(pFileName, "rb"))
        {
            if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Skin))
                pSkin = (qnSkin *)qnSceneFileManager_ReadEntityTree(pStream, false);
            pStream->Close(pStream);
        }
        qnFileManager_PopFilePath();
        return pSkin;
    }

    static Vec Root(const Character &character, int anim, bool bLast)
    {
        qnAnimSequence *pSequence = character.pSequences[anim];
        uint32_t frame = bLast ? qnAnimSequence_GetNumberOfFrames(pSequence) - 1 : 0;
        return FromFixed(qnAnimSequence_GetKeyFrame(pSequence, 0, frame)->transform);
    }

    // Where the runner stands after the move, relative to where it stood when the move began.
    static Vec Carried(const Character &character, int anim)
    {
        return Root(character, anim, true) - Root(character, CharacterAnim_Idle, false);
    }

    // Poses the skin at a frame and gives the deformed vertices' positions.
    static void Pose(Character *pCharacter, int anim, uint32_t frame)
    {
        qnAnimHierarchy *pHierarchy = qnSkin_GetAnimHierarchy(pCharacter->pSkin);
        qnAnimSequence *pSequence = pCharacter->pSequences[anim];
        qnAnimHierarchy_SetAnimSequence(pHierarchy, pSequence);
        qnAnimHierarchy_SetTime(pHierarchy, (int32_t)(frame * 1000 / qnAnimSequence_GetFramesPerSecond(pSequence)));
        qnAnimHierarchy_Update(pHierarchy, 0, false);
        qnSkin_UpdateBoneMatrices(pCharacter->pSkin, pHierarchy);
        qnSkin_Deform(pCharacter->pSkin);
    }

    Character m_characters[sizeof(kDescriptions) / sizeof(kDescriptions[0])];
};
} // namespace

TEST_F(ShippedCharactersTest, ReadBackAsTheRunnerReadsThem)
{
    for (const Character &character : m_characters)
    {
        SCOPED_TRACE(character.desc.name);
        // The table's row is the one the description builds (cells are capitals once loaded).
        std::string row = character.built.csvRow, cells = character.pInfo->name;
        cells += std::string(",") + character.pInfo->info1 + "," + character.pInfo->info2 + "," +
                 std::to_string(character.pInfo->value) + "," + character.pInfo->skinFileName;
        for (const char *pFile : character.pInfo->animFileNames)
            cells += std::string(",") + pFile;
        for (uint32_t i = 0; i < character.pInfo->numberOfColourings; ++i)
            cells += std::string(",") + character.pInfo->colourings[i].skinFileName + "," +
                     character.pInfo->colourings[i].name;
        for (char &c : row)
            c = (char)std::toupper((unsigned char)c);
        EXPECT_EQ(cells, row);

        ASSERT_NE(character.pSkin, nullptr);
        qnAnimHierarchy *pHierarchy = qnSkin_GetAnimHierarchy(character.pSkin);
        ASSERT_EQ(qnAnimHierarchy_GetNumberOfBones(pHierarchy), character.built.numberOfBones);
        // The layers' split: bone 0 the root, its children bone 1 and then bone 2, nothing after it.
        EXPECT_EQ(qnAnimHierarchy_GetRootBone(pHierarchy), qnAnimHierarchy_GetBone(pHierarchy, 0));
        const qnBone *pLegs = qnBone_GetFirstChild(qnAnimHierarchy_GetBone(pHierarchy, 0));
        ASSERT_NE(pLegs, nullptr);
        EXPECT_EQ(qnBone_GetIndex(pLegs), 1u);
        ASSERT_NE(qnBone_GetNextSibling(pLegs), nullptr);
        EXPECT_EQ(qnBone_GetIndex(qnBone_GetNextSibling(pLegs)), 2u);
        EXPECT_EQ(qnBone_GetNextSibling(qnBone_GetNextSibling(pLegs)), nullptr);
        EXPECT_EQ(qnSkinGeom_GetNumberOfVerts(qnSkin_GetSkinGeom(character.pSkin)), character.built.numberOfVerts);

        for (int anim = 0; anim < CharacterAnim_Max; ++anim)
        {
            ASSERT_NE(character.pSequences[anim], nullptr) << CharDesc_SlotName(anim);
            EXPECT_EQ(qnAnimSequence_GetNumberOfBones(character.pSequences[anim]), character.built.numberOfBones);
            EXPECT_EQ(qnAnimSequence_GetNumberOfFrames(character.pSequences[anim]),
                      character.built.anims[anim].numberOfFrames);
        }
        // Idle's frame 0 stands the root at the standing root height, above the runner's position.
        const qnAnimKeyFrame *pStand = qnAnimSequence_GetKeyFrame(character.pSequences[CharacterAnim_Idle], 0, 0);
        EXPECT_EQ(pStand->transform.x, 0);
        EXPECT_EQ(pStand->transform.z, 0);
        EXPECT_NEAR(pStand->transform.y / 65536.0, character.built.standingRootHeight, 1.0 / 65536);
        EXPECT_GT(character.built.standingRootHeight, 0.8);
        EXPECT_LT(character.built.standingRootHeight, 1.1);
    }
    EXPECT_NE(m_characters[0].built.standingRootHeight, m_characters[1].built.standingRootHeight)
        << "the characters differ in proportions";
}

TEST_F(ShippedCharactersTest, CarryingMovesEndWhereTheGameExpects)
{
    const double radius = Game_GetConfigFixed("RADIUS") / 65536.0;
    for (const Character &character : m_characters)
    {
        SCOPED_TRACE(character.desc.name);
        // Each move, from the point of the ledge, wall top or rail it works from (the origin).
        struct Case
        {
            const char *pMove;
            int anim;
            Vec start;           // where the tuning puts the runner, from that point
            double endY;         // the height the runner must end at
            double pastZ;        // it must end at least this far forward (toward -z)
        } cases[] = {
            {"a climb onto the dock", CharacterAnim_Climb, Offset("CLIMB_OFFSET"), 0, -radius},
            {"a pull-up onto the roof", CharacterAnim_ClimbFromGrab, Offset("CLIMBFROMGRAB_OFFSET"), 0, -radius},
            {"a vault over the rail", CharacterAnim_Vault, Offset("VAULT_OFFSET"), Offset("VAULT_OFFSET").y,
             -kRailHalfThickness - radius},
            {"a roll forward", CharacterAnim_LandAndRoll, {0, 0, 0}, 0, -radius},
        };
        for (const Case &c : cases)
        {
            Vec end = c.start + Carried(character, c.anim);
            EXPECT_NEAR(end.x, 0, kClose) << c.pMove << " ends at " << Text(end);
            EXPECT_NEAR(end.y, c.endY, kClose) << c.pMove << " ends at " << Text(end);
            EXPECT_LT(end.z, c.pastZ) << c.pMove << " ends at " << Text(end);
            EXPECT_GT(end.z, c.pastZ - 1.5) << c.pMove << " ends at " << Text(end) << ", far beyond its target";
        }

        // A drop-and-grab starts at its offset facing away from the ledge and is carried on turned
        // round into Grab: it must leave the runner where a grab hangs.
        Vec hang = Root(character, CharacterAnim_Grab, false);
        Vec turned = {-hang.x, hang.y, -hang.z};
        Vec end = Offset("DROPANDGRAB_OFFSET") + Root(character, CharacterAnim_DropAndGrab, true) - turned;
        Vec grab = {-Offset("GRAB_OFFSET").x, Offset("GRAB_OFFSET").y, -Offset("GRAB_OFFSET").z};
        EXPECT_LT(Distance(end, grab), kClose) << "drop and grab hangs at " << Text(end) << ", a grab at " << Text(grab);
        qnAnimSequence *pDrop = character.pSequences[CharacterAnim_DropAndGrab];
        const qnQuat &facing = qnAnimSequence_GetKeyFrame(pDrop, 0, qnAnimSequence_GetNumberOfFrames(pDrop) - 1)->rotation;
        EXPECT_GT(std::abs(facing.y), 65470) << "it ends turned half round, facing the wall";
        EXPECT_LT(Distance(Root(character, CharacterAnim_ClimbFromGrab, false), hang), kClose)
            << "the pull-up starts from the hang, without a jump";
    }
}

TEST_F(ShippedCharactersTest, CarryingMovesEndInIdlesFirstPose)
{
    for (const Character &character : m_characters)
    {
        for (int anim : {CharacterAnim_Climb, CharacterAnim_ClimbFromGrab, CharacterAnim_Vault, CharacterAnim_LandAndRoll})
        {
            qnAnimSequence *pMove = character.pSequences[anim];
            qnAnimSequence *pIdle = character.pSequences[CharacterAnim_Idle];
            uint32_t last = qnAnimSequence_GetNumberOfFrames(pMove) - 1;
            for (uint32_t bone = 0; bone < character.built.numberOfBones; ++bone)
            {
                const qnQuat &a = qnAnimSequence_GetKeyFrame(pMove, bone, last)->rotation;
                const qnQuat &b = qnAnimSequence_GetKeyFrame(pIdle, bone, 0)->rotation;
                double dot = ((double)a.x * b.x + (double)a.y * b.y + (double)a.z * b.z + (double)a.w * b.w) / 65536.0 / 65536.0;
                EXPECT_GT(std::abs(dot), 0.9999) << character.desc.name << ", " << CharDesc_SlotName(anim) << ", bone "
                                                 << character.set.bones[bone] << ": the runner's pose would jump";
            }
        }
    }
}

TEST_F(ShippedCharactersTest, HangingHandsHoldTheLedgeAndTheBodyStaysOffTheWall)
{
    const Vec grab = Offset("GRAB_OFFSET");
    const Vec ledge = {-grab.x, -grab.y, -grab.z};  // from the hanging runner
    for (Character &character : m_characters)
    {
        SCOPED_TRACE(character.desc.name);
        Pose(&character, CharacterAnim_Grab, 0);
        for (int hand : character.set.hands)
        {
            Vec wrist = FromFixed(character.pSkin->pBoneModellingMatrices[hand].pos);
            EXPECT_LT(Distance(wrist, ledge), 0.12) << "wrist at " << Text(wrist) << ", ledge at " << Text(ledge);
        }
        // Below the ledge's top the wall stands at the ledge's z; nothing of the body goes into it.
        uint32_t count = qnSkinGeom_GetNumberOfVerts(qnSkin_GetSkinGeom(character.pSkin));
        double nearest = 1e9;
        for (uint32_t i = 0; i < count; ++i)
        {
            Vec p = FromFixed(character.pSkin->pVerts[i]);
            if (p.y < ledge.y - 0.05)
                nearest = std::min(nearest, p.z - ledge.z);
        }
        EXPECT_GT(nearest, -0.02) << "the body reaches into the wall";
        EXPECT_LT(nearest, 0.15) << "the body hangs away from the wall";
    }
}

TEST_F(ShippedCharactersTest, BodiesKeepOutOfTheObstaclesOfTheirMoves)
{
    // Each move's obstacle as a box around the drawn runner, from the tuning: the point an offset is
    // taken from is at minus the offset; the wall runs' walls stand at the runner's radius, less the
    // offset the body is drawn with.
    constexpr double kInf = 1e9, kTouch = 0.03;
    const double radius = Game_GetConfigFixed("RADIUS") / 65536.0;
    const double side = Game_GetConfigFixed("HORZWALLRUN_OFFSET") / 65536.0;
    auto at = [](const char *pOffset) {
        Vec start = Offset(pOffset);
        return Vec{-start.x, -start.y, -start.z};
    };
    const Vec dock = at("CLIMB_OFFSET"), rail = at("VAULT_OFFSET"), hang = at("GRAB_OFFSET");
    const Vec pullUp = at("CLIMBFROMGRAB_OFFSET"), drop = at("DROPANDGRAB_OFFSET");
    const double wall = -radius - Offset("VERTWALLRUN_OFFSET").z;
    struct Case
    {
        const char *pObstacle;
        int anim;
        Vec min, max;
    } cases[] = {
        {"the dock", CharacterAnim_Climb, {-kInf, -kInf, -kInf}, {kInf, dock.y, dock.z}},
        {"the rail", CharacterAnim_Vault, {-kInf, -kInf, rail.z - kRailHalfThickness}, {kInf, rail.y, rail.z + kRailHalfThickness}},
        {"the wall below the ledge", CharacterAnim_Grab, {-kInf, -kInf, -kInf}, {kInf, hang.y, hang.z}},
        {"the wall below the ledge", CharacterAnim_ClimbFromGrab, {-kInf, -kInf, -kInf}, {kInf, pullUp.y, pullUp.z}},
        {"the building run off", CharacterAnim_DropAndGrab, {-kInf, -kInf, drop.z}, {kInf, drop.y, kInf}},
        {"the wall run up", CharacterAnim_VertWallRun, {-kInf, -kInf, -kInf}, {kInf, kInf, wall}},
        {"the wall on the right", CharacterAnim_HorzWallRun, {-kInf, -kInf, -kInf}, {side - radius, kInf, kInf}},
        {"the wall on the left", CharacterAnim_HorzWallRunMirrored, {radius - side, -kInf, -kInf}, {kInf, kInf, kInf}},
    };
    for (Character &character : m_characters)
    {
        for (const Case &c : cases)
        {
            uint32_t frames = qnAnimSequence_GetNumberOfFrames(character.pSequences[c.anim]);
            uint32_t count = qnSkinGeom_GetNumberOfVerts(qnSkin_GetSkinGeom(character.pSkin));
            const qnSkinVert *pVerts = qnSkinGeom_GetVerts(qnSkin_GetSkinGeom(character.pSkin));
            int inside = 0;
            std::string first;
            for (uint32_t frame = 0; frame < frames; ++frame)
            {
                Pose(&character, c.anim, frame);
                for (uint32_t i = 0; i < count; ++i)
                {
                    Vec p = FromFixed(character.pSkin->pVerts[i]);
                    bool bInside = p.x > c.min.x + kTouch && p.x < c.max.x - kTouch && p.y > c.min.y + kTouch &&
                                   p.y < c.max.y - kTouch && p.z > c.min.z + kTouch && p.z < c.max.z - kTouch;
                    if (bInside && inside++ == 0)
                        first = "frame " + std::to_string(frame) + ", bone " + character.set.bones[pVerts[i].boneIndex] +
                                " at " + Text(p);
                }
            }
            EXPECT_EQ(inside, 0) << character.desc.name << ", " << CharDesc_SlotName(c.anim) << ": the body goes into "
                                 << c.pObstacle << ", first at " << first;
        }
    }
}

TEST_F(ShippedCharactersTest, TheDataFolderHoldsWhatTheDescriptionsBuildAndQnsceneChecksIt)
{
    for (const Character &character : m_characters)
    {
        for (const CharFile &file : character.built.files)
        {
            std::string path = CharBuild_HostPath(PLIM_DATA_DIR, file.name);
            FILE *pFile = std::fopen(path.c_str(), "rb");
            ASSERT_NE(pFile, nullptr) << path;
            std::vector<uint8_t> bytes(file.data.size() + 1);
            size_t length = std::fread(bytes.data(), 1, bytes.size(), pFile);
            std::fclose(pFile);
            bytes.resize(length);
            EXPECT_TRUE(bytes == file.data) << path << " is not what its description builds";

            PlimRun run = RunProgram("ASAN_OPTIONS=detect_leaks=0", PLIM_BIN_DIR "/qnscene", "check " + path);
            EXPECT_EQ(run.status, 0) << run.output;
            EXPECT_NE(run.output.find(": 0 problems"), std::string::npos) << run.output;
        }
    }
}

// Each colouring of a shipped character is its body (the same vertices on the same bones) in other
// colours: four runners of one character differ at a glance, each pair of the four in a good share
// of the body (shirts, shorts, hair or shoes), while the skin stays the same.
TEST_F(ShippedCharactersTest, EveryColouringIsTheSameBodyInColoursOfItsOwn)
{
    for (const Character &character : m_characters)
    {
        SCOPED_TRACE(character.desc.name);
        ASSERT_EQ(character.pInfo->numberOfColourings, (uint32_t)CHARACTERMANAGER_MAX_COLOURINGS) << "one for each other runner";
        std::vector<qnSkin *> skins = {character.pSkin};
        for (uint32_t i = 0; i < character.pInfo->numberOfColourings; ++i)
        {
            skins.push_back(LoadSkin(character.pInfo->colourings[i].skinFileName));
            ASSERT_NE(skins.back(), nullptr) << character.pInfo->colourings[i].skinFileName;
        }
        qnSkinGeom *pOwn = qnSkin_GetSkinGeom(character.pSkin);
        const uint32_t numberOfVerts = qnSkinGeom_GetNumberOfVerts(pOwn);
        for (size_t a = 0; a < skins.size(); ++a)
        {
            qnSkinGeom *pA = qnSkin_GetSkinGeom(skins[a]);
            ASSERT_EQ(qnSkinGeom_GetNumberOfVerts(pA), numberOfVerts);
            EXPECT_EQ(std::memcmp(qnSkinGeom_GetVerts(pA), qnSkinGeom_GetVerts(pOwn), numberOfVerts * sizeof(qnSkinVert)), 0)
                << "colouring " << a << " is the same body";
            for (size_t b = 0; b < a; ++b)
            {
                const qnColour *pColoursA = qnSkinGeom_GetVertColours(pA);
                const qnColour *pColoursB = qnSkinGeom_GetVertColours(qnSkin_GetSkinGeom(skins[b]));
                uint32_t differing = 0;
                for (uint32_t v = 0; v < numberOfVerts; ++v)
                    differing += std::memcmp(&pColoursA[v], &pColoursB[v], sizeof(qnColour)) != 0;
                EXPECT_GT(differing, numberOfVerts / 5) << "colourings " << b << " and " << a << " differ";
                EXPECT_LT(differing, numberOfVerts * 4 / 5) << "colourings " << b << " and " << a << " keep the skin";
            }
        }
        for (size_t i = 1; i < skins.size(); ++i)
            qnSkin_Destroy(skins[i]);
    }
}
