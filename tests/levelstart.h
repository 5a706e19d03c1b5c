// The race's level start, step for step, for tests and benchmarks that load built levels: the
// level table names the pak, the pak's first ".qns" chunk is the scene, its folder is pushed on
// both folder stacks, the world tree is read skipping failed children, then the route spline, and
// the hot spots find their targets. The level's actors are the game's own: the game's managers
// they use and its actor classes are started on an engine that runs without the rest of the game.
#pragma once

#include "game/collisionmanager.h"
#include "game/game.h"
#include "game/hotspotmanager.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qncsvdatabase.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>
#include <string>

struct LevelStart
{
    qnWorld *pWorld = nullptr;
    qnSpline *pSpline = nullptr;
};

// The collision objects and hot spots that trick multipliers and hot spot actors use, and the
// game's actor classes; stopped again before the engine is.
inline bool LevelStart_StartGame(void)
{
    return CollisionManager_Init() && HotSpotManager_Init() && Game_RegisterActorClasses();
}

inline void LevelStart_StopGame(void)
{
    HotSpotManager_Shutdown();
    CollisionManager_Shutdown();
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
    HotSpotManager_LinkTargets();
    return level;
}

inline void LevelStart_Unload(LevelStart *pLevel)
{
    HotSpotManager_Reset();
    if (pLevel->pSpline)
        qnSpline_Destroy(pLevel->pSpline);
    if (pLevel->pWorld)
        qnWorld_Destroy(pLevel->pWorld);
    *pLevel = LevelStart();
}
