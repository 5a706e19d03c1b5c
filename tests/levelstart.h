// The race's level start, step for step, for tests and benchmarks that load built levels: the
// level table names the pak, the pak's first ".qns" chunk is the scene, its folder is pushed on
// both folder stacks, the world tree is read skipping failed children, then the route spline.
// Stand-ins for the game's six actor classes make hot spots into records and trick multipliers
// read "Actors\TrickMul.qns" as the game's do.
#pragma once

#include "game/gameformat.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>
#include <string>
#include <vector>

struct LevelStartHotSpot
{
    qnBBox box;                 // world space, as the hot spot creator makes it
    uint32_t flags;
    std::string name, target1, target2;
};

struct LevelStart
{
    qnWorld *pWorld = nullptr;
    qnSpline *pSpline = nullptr;
};

inline std::vector<LevelStartHotSpot> &LevelStart_HotSpots(void)
{
    static std::vector<LevelStartHotSpot> s_hotSpots;
    return s_hotSpots;
}

// "HotSpot": the eight corners placed by the matrix and boxed, then the actor is refused.
inline int32_t LevelStart_CreateHotSpot(qnActor *pActor, const void *pCreationBlock)
{
    if (!pCreationBlock)
        return 0;
    HotSpotCreationBlock block;
    std::memcpy(&block, pCreationBlock, sizeof(block));
    const qnVector &a = block.cornerA, &b = block.cornerB;
    LevelStartHotSpot hotSpot = {};
    for (int i = 0; i < 8; ++i)
    {
        qnVector corner = {(i & 1) ? a.x : b.x, (i & 2) ? b.y : a.y, (i & 4) ? a.z : b.z};
        qnVector p = qnMatrix_TransformPoint(&block.matrix, corner);
        if (i == 0)
            hotSpot.box.max = hotSpot.box.min = p;
        hotSpot.box.max = {std::max(hotSpot.box.max.x, p.x), std::max(hotSpot.box.max.y, p.y), std::max(hotSpot.box.max.z, p.z)};
        hotSpot.box.min = {std::min(hotSpot.box.min.x, p.x), std::min(hotSpot.box.min.y, p.y), std::min(hotSpot.box.min.z, p.z)};
    }
    hotSpot.flags = block.flags;
    hotSpot.name = std::string(qnEntity_GetName(&pActor->entity)).substr(0, HOTSPOT_NAME_LENGTH);
    hotSpot.target1 = std::string(block.target1Name, strnlen(block.target1Name, sizeof(block.target1Name))).substr(0, HOTSPOT_NAME_LENGTH);
    hotSpot.target2 = std::string(block.target2Name, strnlen(block.target2Name, sizeof(block.target2Name))).substr(0, HOTSPOT_NAME_LENGTH);
    LevelStart_HotSpots().push_back(hotSpot);
    return 0;
}

// "TrickMul": the pick-up's mesh from "Actors\TrickMul.qns" and its corona, both children.
inline int32_t LevelStart_CreateTrickMul(qnActor *pActor, const void *pCreationBlock)
{
    if (!pCreationBlock)
        return 0;
    qnEntity *pMesh = nullptr;
    qnFileManager_PushFilePath("Actors");
    qnTextureManager_PushTextureFilePath("Actors");
    if (qnFileStream *pStream = qnFileManager_Open("TrickMul.qns", "rb"))
    {
        if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Mesh))
            pMesh = qnSceneFileManager_ReadEntityTree(pStream, false);
        pStream->Close(pStream);
    }
    bool bMade = false;
    if (pMesh)
    {
        qnEntity_AddChild(&pActor->entity, pMesh);
        if (qnParticleEmitter *pCorona = qnParticleEmitter_Create("Corona.dds", 40, nullptr))
        {
            qnParticleEmitter_SetStartSize(pCorona, qnFIXED_ONE / 4, qnFIXED_ONE / 4);
            qnParticleEmitter_SetEndSize(pCorona, 0, 0);
            qnParticleEmitter_SetSpeed(pCorona, 65, 32);
            qnVector max = {qnFIXED_ONE, qnFIXED_ONE, qnFIXED_ONE}, min = {-qnFIXED_ONE, -qnFIXED_ONE, -qnFIXED_ONE};
            qnParticleEmitter_SetDirection(pCorona, &max, &min);
            qnParticleEmitter_SetColours(pCorona, {128, 128, 255, 255}, {64, 64, 128, 128});
            qnParticleEmitter_SetEmissionInterval(pCorona, 120);
            qnParticleEmitter_SetParticleLifetime(pCorona, 800);
            qnParticleEmitter_SetEffectFlags(pCorona, 2);
            qnEntity_AddChild(&pActor->entity, &pCorona->entity);
            qnParticleEmitter_CalculateBBox(pCorona);
            qnEntity_SetFlags(&pCorona->entity, qnEntity_GetFlags(&pCorona->entity) | EntityFlag_Cull);
            bMade = true;
        }
    }
    qnTextureManager_PopTextureFilePath();
    qnFileManager_PopFilePath();
    return bMade ? 1 : 0;
}

// Like the game's, a trick multiplier sets its own transform every frame, which carries its mesh and
// corona (attached after the actor was placed) along.
inline void LevelStart_UpdateTrickMul(qnActor *pActor)
{
    qnMatrix matrix = *qnEntity_GetLocalTransformMatrix(&pActor->entity);
    qnEntity_SetLocalTransformMatrix(&pActor->entity, &matrix);
}

inline const qnActorClass *LevelStart_ActorClasses(int *pCount)
{
    static const qnActorClass s_classes[] = {
        {GAME_ACTORCLASS_PLAYER, sizeof(qnActor)},
        {GAME_ACTORCLASS_HOTSPOT, sizeof(qnActor), LevelStart_CreateHotSpot},
        {GAME_ACTORCLASS_TRICKMUL, sizeof(qnActor), LevelStart_CreateTrickMul, nullptr,
         LevelStart_UpdateTrickMul},
        {GAME_ACTORCLASS_HELICOPTER, sizeof(qnActor)},
        {GAME_ACTORCLASS_AEROPLANE, sizeof(qnActor)},
        {GAME_ACTORCLASS_SPINNER, sizeof(qnActor)},
    };
    *pCount = (int)qnARRAY_COUNT(s_classes);
    return s_classes;
}

inline bool LevelStart_RegisterActorClasses(void)
{
    int count;
    const qnActorClass *pClasses = LevelStart_ActorClasses(&count);
    for (int i = 0; i < count; ++i)
    {
        if (!qnActorManager_RegisterActorClass(&pClasses[i]))
            return false;
    }
    return true;
}

// The pak file of a row of "levels\levels.csv"; empty when there is none.
inline std::string LevelStart_PakFileName(uint32_t levelIndex)
{
    std::string name;
    qnFileManager_PushFilePath("levels");
    if (qnCSVDatabase *pTable = qnCSVDatabase_Load("levels.csv"))
    {
        if (const qnCSVCell *pCell = qnCSVDatabase_GetCell(pTable, levelIndex, 1))
            name = qnCSVDatabase_GetCellString(pCell);
        qnCSVDatabase_Destroy(pTable);
    }
    qnFileManager_PopFilePath();
    return name;
}

inline LevelStart LevelStart_Load(const char *pPakFileName)
{
    LevelStart level;
    LevelStart_HotSpots().clear();
    qnFileManager_PushFilePath("levels");
    if (qnFileManager_OpenPakFile(pPakFileName, false))
    {
        const char *pScene = nullptr;
        for (uint32_t i = 0; i < qnFileManager_GetNumberOfPakFileChunks() && !pScene; ++i)
        {
            const char *pName = qnFileManager_GetPakFileChunk(i)->header.fileName;
            size_t length = std::strlen(pName);
            if (length >= 4 && std::strcmp(pName + length - 4, ".qns") == 0)
                pScene = pName;
        }
        if (pScene)
        {
            std::string name = pScene, folder;
            size_t slash = name.rfind('\\');
            if (slash != std::string::npos)
            {
                folder = name.substr(0, slash);
                name = name.substr(slash + 1);
            }
            qnFileManager_PushFilePath(folder.c_str());
            qnTextureManager_PushTextureFilePath(folder.c_str());
            if (qnFileStream *pStream = qnFileManager_Open(name.c_str(), "rb"))
            {
                if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_World))
                    level.pWorld = (qnWorld *)qnSceneFileManager_ReadEntityTree(pStream, true);
                pStream->Seek(pStream, 0, 0);
                if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Spline))
                    level.pSpline = qnSceneFileManager_ReadSpline(pStream);
                pStream->Close(pStream);
            }
            qnTextureManager_PopTextureFilePath();
            qnFileManager_PopFilePath();
        }
        qnFileManager_ClosePakFile();
    }
    qnFileManager_PopFilePath();
    return level;
}

inline void LevelStart_Unload(LevelStart *pLevel)
{
    if (pLevel->pSpline)
        qnSpline_Destroy(pLevel->pSpline);
    if (pLevel->pWorld)
        qnWorld_Destroy(pLevel->pWorld);
    *pLevel = LevelStart();
}
