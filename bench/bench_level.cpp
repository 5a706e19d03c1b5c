// The default city: loading it from "levels\city.pak" as the race's level start does, in its parts
// (the pak read and the scene's decompression, the linear chunk searches that reading a tree makes,
// and the whole load with geometry, textures, collision mesh and navigation map), and building it
// from its description as qnlevel does.
#include "bench/benchsupport.h"
#include "tests/levelstart.h"
#include "tools/leveldesc.h"
#include "tools/levelbuilder.h"

#include "qnengine/qnengine.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnplatform.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kGamePool = 10485760;

// The engine as the game starts it, on an offscreen window; stopped again after each benchmark so
// that other benchmarks start theirs as they expect.
bool StartEngine()
{
    return BenchSupport_StartEngine(kGamePool) && LevelStart_StartGame();
}

void StopEngine()
{
    LevelStart_StopGame();
    BenchSupport_StopEngine();
}

qnFileStream *OpenCityScene()
{
    qnFileManager_PushFilePath("levels");
    bool bOpen = qnFileManager_OpenPakFile("city.pak", false);
    qnFileManager_PopFilePath();
    if (!bOpen)
        return nullptr;
    qnFileManager_PushFilePath("levels\\city");
    qnFileStream *pStream = qnFileManager_Open("city.qns", "rb");
    qnFileManager_PopFilePath();
    return pStream;
}

void BM_CityPakReadAndSceneDecompression(benchmark::State &state)
{
    if (!StartEngine())
    {
        state.SkipWithError("no engine");
        StopEngine();
        return;
    }
    int64_t bytes = 0;
    for (auto _ : state)
    {
        qnFileStream *pStream = OpenCityScene();
        if (!pStream)
        {
            state.SkipWithError("levels\\city.pak has no levels\\city\\city.qns");
            break;
        }
        bytes += pStream->size;
        pStream->Close(pStream);
        qnFileManager_ClosePakFile();
    }
    state.SetBytesProcessed(bytes);
    StopEngine();
}
BENCHMARK(BM_CityPakReadAndSceneDecompression)->Unit(benchmark::kMillisecond);

// The searches a load makes: one pass over the file for the children of every named entity, and
// one from the start for every mesh's geometry.
void BM_CityChunkSearches(benchmark::State &state)
{
    if (!StartEngine())
    {
        state.SkipWithError("no engine");
        StopEngine();
        return;
    }
    qnFileStream *pStream = OpenCityScene();
    if (!pStream)
    {
        state.SkipWithError("levels\\city.pak has no levels\\city\\city.qns");
        StopEngine();
        return;
    }
    std::vector<std::string> parents, geometries;
    uint32_t chunks = 0;
    sceneFileChunkHeader header;
    while (pStream->Read(&header, 1, sizeof(header), pStream) == (int)sizeof(header))
    {
        ++chunks;
        int start = pStream->Tell(pStream) - (int)sizeof(header);
        bool bEntity = header.type == SceneFileChunk_Mesh || header.type == SceneFileChunk_ParticleEmitter ||
                       header.type == SceneFileChunk_Actor || header.type == SceneFileChunk_World;
        if (bEntity && header.name[0])
            parents.push_back(std::string(header.name, strnlen(header.name, sizeof(header.name))));
        if (header.type == SceneFileChunk_Mesh)
        {
            sceneFileMeshHeader mesh;
            pStream->Read(&mesh, 1, sizeof(mesh), pStream);
            geometries.push_back(std::string(mesh.meshGeomName, strnlen(mesh.meshGeomName, sizeof(mesh.meshGeomName))));
        }
        pStream->Seek(pStream, start + (int)header.size, 0);
    }
    int64_t searches = 0;
    for (auto _ : state)
    {
        for (const std::string &parent : parents)
        {
            pStream->Seek(pStream, 0, 0);
            while (qnSceneFileManager_FindChunk(pStream, nullptr, parent.c_str(), 0))
                qnSceneFileManager_SkipChunk(pStream);
            ++searches;
        }
        for (const std::string &geometry : geometries)
        {
            pStream->Seek(pStream, 0, 0);
            benchmark::DoNotOptimize(qnSceneFileManager_FindChunk(pStream, geometry.c_str(), nullptr, SceneFileChunk_MeshGeom));
            ++searches;
        }
    }
    state.counters["chunks"] = chunks;
    state.counters["searches per load"] = (double)(parents.size() + geometries.size());
    state.SetItemsProcessed(searches);
    pStream->Close(pStream);
    qnFileManager_ClosePakFile();
    StopEngine();
}
BENCHMARK(BM_CityChunkSearches)->Unit(benchmark::kMillisecond);

// The whole level start and the matching clean-up: world tree, geometry, textures, collision mesh,
// navigation map, actors and hot spots, the route spline.
void BM_CityLevelStart(benchmark::State &state)
{
    if (!StartEngine())
    {
        state.SkipWithError("no engine");
        StopEngine();
        return;
    }
    for (auto _ : state)
    {
        LevelStart level = LevelStart_Load("city.pak");
        if (!level.pWorld)
        {
            state.SkipWithError("the city did not load");
            break;
        }
        state.PauseTiming();
        LevelStart_Unload(&level);
        qnMeshManager_DestroyAllMeshGeoms();
        state.ResumeTiming();
    }
    StopEngine();
}
BENCHMARK(BM_CityLevelStart)->Unit(benchmark::kMillisecond);

// What qnlevel does for the city: read the description, build scene and textures, write the pak.
void BM_CityBuild(benchmark::State &state)
{
    std::string description = std::string(PLIM_SOURCE_DIR) + "/content/levels/city.toml";
    std::string pak = std::string(PLIM_BINARY_DIR) + "/bench-city.pak";
    LevelBuildOptions options;
    options.textureFolders.push_back(PLIM_LEVEL_TEXTURE_DIR);
    for (auto _ : state)
    {
        LevelDesc desc;
        LevelDiag diag;
        LevelBuildResult result;
        std::string error;
        if (!LevelDesc_Load(description.c_str(), &desc, &diag) || !LevelBuilder_Build(desc, options, &result, &diag) ||
            !LevelBuilder_WritePak(pak.c_str(), result, &error))
        {
            state.SkipWithError((LevelDiag_Text(diag) + error).c_str());
            break;
        }
    }
    std::remove(pak.c_str());
}
BENCHMARK(BM_CityBuild)->Unit(benchmark::kMillisecond);
} // namespace
