// Scene files (".qns"): the input is read as a loose file and again as the
// chunk of a pak (a memory stream). From every chunk position it reads an
// entity, an entity tree in both modes, a spline, an animation sequence and the
// marks after it, a collision mesh and a navigation map; each tree read runs one update
// traversal. Everything read is destroyed, and then no pool record, texture
// or block may be left: a leak in the reader is a fault like any crash. The
// two streams must give the same objects.
//
// Actors are made by the game's own classes: hot spots, linked after every
// tree as the race links them, the trials' gates, trials and routes, linked
// likewise, trick multipliers, whose model
// "Actors\TrickMul.qns" is the input again, so that damaged models are read
// too, and runners, which a scene cannot place.
#include "fuzz/fuzzsupport.h"
#include "game/collisionmanager.h"
#include "game/game.h"
#include "game/gameformat.h"
#include "game/hotspotmanager.h"
#include "game/runningroute.h"
#include "game/trialmanager.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

// Constants

// Chunk positions tried per input; later chunks are reached as children and parts.
#define FUZZ_SCENE_MAX_POSITIONS 48

// Internal functions

// The trials a tree's blocks made, linked as the race links them: a trial offered runs through
// checkpoints the level has, and its route holds what a route may.
static void Fuzz_LinkTrials(void)
{
    TrialManager_LinkLevel("fuzz", false);
    for (uint32_t i = 0; const TrialInfo *pTrial = TrialManager_GetTrial(i); ++i)
    {
        FuzzSupport_Check(pTrial->numberOfGates >= 2 && pTrial->numberOfGates <= TRIAL_MAX_GATES, "a trial of too few or many gates");
        for (uint32_t gate = 0; gate < pTrial->numberOfGates; ++gate)
            FuzzSupport_Check(TrialManager_GetCheckpoint(pTrial->gates[gate]) != nullptr,
                              "a trial offered through a checkpoint the level lacks");
        FuzzSupport_Check(pTrial->numberOfRouteKnots <= TRIAL_MAX_ROUTE_KNOTS, "a route longer than a trial takes");
        FuzzSupport_Check(std::memchr(pTrial->name, 0, sizeof(pTrial->name)) != nullptr, "a trial's name without its end");
    }
    TrialManager_ResetLevel();
}

// The hot spots a tree made, linked as the race links them: every link leads to one of them.
static uint32_t Fuzz_LinkHotSpots(void)
{
    HotSpotManager_LinkTargets();
    const uint32_t count = HotSpotManager_GetNumberOfHotSpots();
    FuzzSupport_Check(count <= HOTSPOT_MAX_HOTSPOTS, "more hot spots than the manager holds");
    for (uint32_t i = 0; i < count; ++i)
    {
        const HotSpot *pHotSpot = HotSpotManager_GetHotSpot(i);
        for (const HotSpot *pTarget : {pHotSpot->pTarget1, pHotSpot->pTarget2})
        {
            bool bKnown = !pTarget;
            for (uint32_t j = 0; j < count && !bKnown; ++j)
                bKnown = j != i && HotSpotManager_GetHotSpot(j) == pTarget;
            FuzzSupport_Check(bKnown, "a hot spot linked to something that is not another hot spot");
        }
    }
    HotSpotManager_Reset();
    RunningRoute_Reset();
    return count;
}

static uint32_t Fuzz_CountTree(const qnEntity *pEntity, uint32_t depth)
{
    FuzzSupport_Check(depth <= qnSCENEFILE_MAX_TREE_DEPTH, "a tree deeper than the reader allows");
    uint32_t count = 1;
    for (const qnEntity *pChild = qnEntity_GetFirstChild(pEntity); pChild; pChild = qnEntity_GetNextSibling(pChild))
    {
        FuzzSupport_Check(qnEntity_GetParent(pChild) == pEntity, "a child that names another parent");
        count += Fuzz_CountTree(pChild, depth + 1);
    }
    return count;
}

// What one read gave, to compare the loose file with the pak chunk: 0 for nothing.
static void Fuzz_Note(std::vector<uint32_t> *pSummary, bool bRead, uint32_t a, uint32_t b = 0)
{
    pSummary->push_back(bRead ? 1 + a : 0);
    pSummary->push_back(bRead ? b : 0);
}

static void Fuzz_ReadAt(qnFileStream *pStream, int position, std::vector<uint32_t> *pSummary)
{
    for (bool bSkipFailedChildren : {true, false})
    {
        pStream->Seek(pStream, position, 0);
        qnEntity *pTree = qnSceneFileManager_ReadEntityTree(pStream, bSkipFailedChildren);
        Fuzz_Note(pSummary, pTree, pTree ? Fuzz_CountTree(pTree, 1) : 0, pTree ? (uint32_t)qnEntity_GetClassId(pTree) : 0);
        if (pTree)
        {
            FuzzSupport_Check(qnEntity_GetParent(pTree) == nullptr, "a root with a parent");
            qnEntity_UpdateTree(pTree);
            qnEntity_Destroy(pTree);
        }
        pSummary->push_back(Fuzz_LinkHotSpots());
        Fuzz_LinkTrials();
    }
    pStream->Seek(pStream, position, 0);
    qnEntity *pEntity = qnSceneFileManager_ReadEntity(pStream);
    Fuzz_Note(pSummary, pEntity, pEntity ? (uint32_t)qnEntity_GetClassId(pEntity) : 0);
    if (pEntity)
        qnEntity_Destroy(pEntity);
    pSummary->push_back(Fuzz_LinkHotSpots());
    Fuzz_LinkTrials();
    pStream->Seek(pStream, position, 0);
    qnSpline *pSpline = qnSceneFileManager_ReadSpline(pStream);
    Fuzz_Note(pSummary, pSpline, pSpline ? qnSpline_GetNumberOfKnots(pSpline) : 0);
    if (pSpline)
        qnSpline_Destroy(pSpline);
    pStream->Seek(pStream, position, 0);
    qnAnimSequence *pSequence = qnSceneFileManager_ReadAnimSequence(pStream);
    Fuzz_Note(pSummary, pSequence, pSequence ? qnAnimSequence_GetNumberOfBones(pSequence) : 0,
              pSequence ? qnAnimSequence_GetNumberOfFrames(pSequence) : 0);
    if (pSequence)
    {
        // The marks that may follow it, as the runner reads them: kept only whole and in order.
        if (qnSceneFileManager_ReadAnimMarks(pStream, pSequence))
        {
            const uint32_t count = qnAnimSequence_GetNumberOfMarks(pSequence);
            FuzzSupport_Check(count >= 1 && count <= qnANIMATION_MAX_MARKS, "marks kept past their bounds");
            for (uint32_t i = 0; i < count; ++i)
            {
                const qnAnimMark *pMark = qnAnimSequence_GetMark(pSequence, i);
                FuzzSupport_Check(pMark->time >= 0 && (uint32_t)pMark->time < qnAnimSequence_GetDuration(pSequence) &&
                                      (i == 0 || pMark->time >= qnAnimSequence_GetMark(pSequence, i - 1)->time),
                                  "a mark outside its sequence or out of order");
            }
        }
        else
            FuzzSupport_Check(qnAnimSequence_GetNumberOfMarks(pSequence) == 0, "marks kept from a damaged chunk");
        qnAnimSequence_Destroy(pSequence);
    }
    pStream->Seek(pStream, position, 0);
    qnCollisionMesh *pCollisionMesh = qnSceneFileManager_ReadCollisionMesh(pStream);
    Fuzz_Note(pSummary, pCollisionMesh, pCollisionMesh ? qnCollisionMesh_GetNumberOfVerts(pCollisionMesh) : 0,
              pCollisionMesh ? qnCollisionMesh_GetNumberOfTriangles(pCollisionMesh) : 0);
    if (pCollisionMesh)
        qnCollisionMesh_Destroy(pCollisionMesh);
    pStream->Seek(pStream, position, 0);
    qnNavigationMap *pNavigationMap = qnSceneFileManager_ReadNavigationMap(pStream);
    Fuzz_Note(pSummary, pNavigationMap, pNavigationMap ? qnNavigationMap_GetNumberOfVerts(pNavigationMap) : 0,
              pNavigationMap ? qnNavigationMap_GetNumberOfCells(pNavigationMap) : 0);
    if (pNavigationMap)
        qnNavigationMap_Destroy(pNavigationMap);
}

static std::vector<uint32_t> Fuzz_ReadScene(qnFileStream *pStream, size_t size)
{
    std::vector<uint32_t> summary;
    int position = 0;
    for (int i = 0; i < FUZZ_SCENE_MAX_POSITIONS; ++i)
    {
        Fuzz_ReadAt(pStream, position, &summary);
        if (pStream->Seek(pStream, position, 0) != 0 || !qnSceneFileManager_SkipChunk(pStream))
            break;
        // A loose file seeks past its end where a memory stream refuses: both end there.
        int next = pStream->Tell(pStream);
        if (next <= position || (size_t)next >= size)
            break;
        position = next;
    }
    // A search by name and type from the start visits every chunk header.
    pStream->Seek(pStream, 0, 0);
    // Where a failed search leaves the stream differs between the two (and nobody relies on it).
    const bool bFound = qnSceneFileManager_FindChunk(pStream, "Level", nullptr, SceneFileChunk_World);
    Fuzz_Note(&summary, bFound, bFound ? (uint32_t)pStream->Tell(pStream) : 0);
    return summary;
}

// One stored chunk: the file manager then serves the scene from memory.
static std::string Fuzz_MakePak(const uint8_t *pData, size_t size)
{
    qnPakChunkHeader header;
    std::memset(&header, 0, sizeof(header));
    std::strcpy(header.fileName, "scene.qns");
    header.uncompressedSize = (uint32_t)size;
    header.compressedSize = (uint32_t)size + 4;
    const uint32_t numberOfChunks = 1;
    const uint8_t stored[4] = {1, 0, 0, 0};
    std::string pak((const char *)&numberOfChunks, 4);
    pak.append((const char *)&header, sizeof(header));
    pak.append((const char *)stored, 4);
    pak.append((const char *)pData, size);
    return pak;
}

static void Fuzz_CheckNothingLeft(uint32_t baseline)
{
    FuzzSupport_Check(qnMeshManager_GetNumberOfMeshes() == 0 && qnMeshManager_GetNumberOfMeshGeoms() == 0,
                      "a mesh or a mesh geometry left behind");
    FuzzSupport_Check(qnSkinManager_GetNumberOfSkins() == 0 && qnSkinManager_GetNumberOfSkinGeoms() == 0 &&
                          qnAnimation_GetNumberOfAnimHierarchies() == 0,
                      "a skin, a skin geometry or a hierarchy left behind");
    FuzzSupport_Check(qnActorManager_GetNumberOfActors() == 0, "an actor left behind");
    FuzzSupport_Check(qnWorldManager_GetNumberOfWorlds() == 0, "a world left behind");
    FuzzSupport_Check(qnParticleManager_GetNumberOfParticleEmitters() == 0, "a particle emitter left behind");
    FuzzSupport_Check(qnCollisionMeshManager_GetNumberOfFreeMeshes() == qnCOLLISIONMESH_POOL_SIZE,
                      "a collision mesh left behind");
    FuzzSupport_Check(qnMaterialManager_GetNumberOfMaterials() == 0, "a material left behind");
    FuzzSupport_Check(qnTextureManager_GetNumberOfTextures() == 0 && qnTextureManager_GetNumberOfTextureAnims() == 0,
                      "a texture left behind");
    FuzzSupport_CheckBlocks(baseline, "scene objects destroyed");
}

// Operations

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartEngine(8 << 20);
    FuzzSupport_Check(CollisionManager_Init() && HotSpotManager_Init(), "the game's managers do not start");
    FuzzSupport_Check(Game_RegisterActorClasses(), "an actor class is refused");
    // The textures the seed scenes name, beside them and beside the trick multiplier's model.
    std::vector<uint8_t> wall = FuzzSupport_MakeDDS(8, 8, 200, 100, 50);
    std::vector<uint8_t> spark = FuzzSupport_MakeDDS(4, 4, 255, 255, 0);
    const std::string list = "wall.dds 2\r\nspark.dds 3\r\n";
    for (const std::string folder : {"", "Actors/"})
    {
        FuzzSupport_WriteFile((folder + "wall.dds").c_str(), wall.data(), wall.size());
        FuzzSupport_WriteFile((folder + "spark.dds").c_str(), spark.data(), spark.size());
        FuzzSupport_WriteFile((folder + "glow.ifl").c_str(), list.data(), list.size());
    }
    FuzzSupport_WriteFile("Actors/Corona.dds", spark.data(), spark.size());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    if (size > (1u << 24))
        return 0;
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    FuzzSupport_WriteFile("scene.qns", pData, size);
    FuzzSupport_WriteFile("Actors/TrickMul.qns", pData, size);
    const std::string pak = Fuzz_MakePak(pData, size);
    FuzzSupport_WriteFile("scene.pak", pak.data(), pak.size());

    std::vector<uint32_t> summaries[2];
    for (bool bPak : {false, true})
    {
        FuzzSupport_Check(!bPak || qnFileManager_OpenPakFile("scene.pak", false), "the scene's pak does not open");
        qnFileStream *pStream = qnFileManager_Open("scene.qns", "rb");
        FuzzSupport_Check(pStream != nullptr, "the scene does not open");
        summaries[bPak] = Fuzz_ReadScene(pStream, size);
        pStream->Close(pStream);
        if (bPak)
            qnFileManager_ClosePakFile();
        Fuzz_CheckNothingLeft(baseline);
    }
    FuzzSupport_Check(summaries[0] == summaries[1], "the loose file and the pak chunk read differently");
    return 0;
}
