// qnscene: what a scene file holds, and whether the game can read it.
//
//   qnscene dump FILE.qns          every chunk: type, name, parent, size, and what its body holds
//   qnscene dump FILE.pak NAME     the same for a scene inside a pak ("folder\\file.qns")
//   qnscene check FILE.qns         every reference that does not resolve, then a read as the game does it
//   qnscene check FILE.pak NAME
//
// Dump parses the file on its own, so that it can show a damaged file as far
// as it goes. Check starts the engine (headless), registers stand-ins for the
// game's six actor classes and reads the scene through the engine's reader,
// with textures looked up beside the scene as the game does. Check exits with
// 1 when it found a problem, dump when the file is damaged; both with 2 when
// the file cannot be had.
#include "game/gameformat.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnsceneformat.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qnstring.h"
#include "qnengine/qntexturemanager.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Constants

#define QNSCENE_MEMORY_POOL_SIZE (64u << 20)

static constexpr const char *s_chunkTypeNames[SceneFileChunk_Max] = {
    "?", "Mesh", "MeshGeom", "Skin", "SkinGeom", "AnimSequence", "ParticleEmitter",
    "Actor", "CollisionMesh", "World", "Spline", "NavigationMap"};

// Records

struct SceneChunk
{
    uint64_t offset;
    uint32_t size;             // as the header says
    uint32_t type;
    std::string name, parentName;
    bool bNamesSound;          // both header names end within their fields
    const uint8_t *pBody;      // what the file holds of the body
    size_t bodySize;
    bool bTruncated;           // the chunk runs past the end of the file
};

// What a body holds, for dump and check alike.
struct SceneBody
{
    std::vector<std::string> lines;     // summary
    std::vector<std::string> faults;    // the body is damaged or refers outside itself
    std::vector<std::pair<uint32_t, std::string>> references;  // chunks it names, by type
    std::vector<std::string> textures;  // texture files it names
    std::string className;              // of an actor
};

struct SceneFile
{
    std::string label;                  // for messages
    std::vector<uint8_t> bytes;
    std::vector<SceneChunk> chunks;
    std::vector<std::string> faults;    // of the chunk sequence itself
};

// Reads records from a body, never past its end.
struct BodyCursor
{
    const uint8_t *p;
    size_t left;

    template <typename T> bool Get(T *pOut)
    {
        if (left < sizeof(T))
            return false;
        std::memcpy(pOut, p, sizeof(T));
        p += sizeof(T);
        left -= sizeof(T);
        return true;
    }

    template <typename T> bool GetArray(std::vector<T> *pOut, uint64_t count)
    {
        if (count > left / sizeof(T))
            return false;
        pOut->resize((size_t)count);
        if (count)
            std::memcpy(pOut->data(), p, (size_t)count * sizeof(T));
        p += count * sizeof(T);
        left -= (size_t)count * sizeof(T);
        return true;
    }
};

// Internal functions: text

static std::string Scene_Type(uint32_t type)
{
    return type > 0 && type < SceneFileChunk_Max ? s_chunkTypeNames[type] : "type " + std::to_string(type);
}

static std::string Scene_Fixed(qnFixed value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", value / 65536.0);
    return text;
}

static std::string Scene_Vector(const qnVector &v)
{
    return "(" + Scene_Fixed(v.x) + ", " + Scene_Fixed(v.y) + ", " + Scene_Fixed(v.z) + ")";
}

// "1 vertex", "3 vertices".
static std::string Scene_Count(uint64_t count, const char *pOne, const char *pMany)
{
    return std::to_string(count) + " " + (count == 1 ? pOne : pMany);
}

static std::string Scene_Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

// A name field as text; false when it has no terminating NUL.
static bool Scene_Field(const char *pField, size_t size, std::string *pText)
{
    const void *pEnd = std::memchr(pField, 0, size);
    pText->assign(pField, pEnd ? (const char *)pEnd : pField + size);
    return pEnd != nullptr;
}

static std::string Scene_Quoted(const std::string &name)
{
    return name.empty() ? "none" : "\"" + name + "\"";
}

static std::string Scene_ChunkLabel(const SceneChunk &chunk)
{
    return Scene_Type(chunk.type) + " \"" + chunk.name + "\" at " + std::to_string(chunk.offset);
}

static bool Scene_SameName(const std::string &a, const std::string &b)
{
    return qnString_CompareNoCase(a.c_str(), b.c_str()) == 0;
}

static bool Scene_IsEntityType(uint32_t type)
{
    return type == SceneFileChunk_Mesh || type == SceneFileChunk_Skin || type == SceneFileChunk_ParticleEmitter ||
           type == SceneFileChunk_Actor || type == SceneFileChunk_World;
}

// Internal functions: the chunk sequence

static void Scene_ParseChunks(SceneFile *pFile)
{
    const uint64_t fileSize = pFile->bytes.size();
    uint64_t offset = 0;
    while (offset < fileSize)
    {
        if (fileSize - offset < sizeof(sceneFileChunkHeader))
        {
            pFile->faults.push_back(std::to_string(fileSize - offset) + " bytes at " + std::to_string(offset) +
                                    " are too few for a chunk header");
            return;
        }
        sceneFileChunkHeader header;
        std::memcpy(&header, pFile->bytes.data() + offset, sizeof(header));
        SceneChunk chunk = {};
        chunk.offset = offset;
        chunk.size = header.size;
        chunk.type = header.type;
        chunk.bNamesSound = Scene_Field(header.name, sizeof(header.name), &chunk.name) &&
                            Scene_Field(header.parentName, sizeof(header.parentName), &chunk.parentName);
        if (header.size < sizeof(header))
        {
            pFile->faults.push_back("chunk at " + std::to_string(offset) + " gives a size of " +
                                    std::to_string(header.size) + ", less than its header: nothing after it can be found");
            return;
        }
        chunk.pBody = pFile->bytes.data() + offset + sizeof(header);
        chunk.bTruncated = offset + header.size > fileSize;
        chunk.bodySize = (size_t)((chunk.bTruncated ? fileSize - offset : header.size) - sizeof(header));
        pFile->chunks.push_back(chunk);
        offset += header.size;
    }
}

// Internal functions: bodies

static void Scene_PrimGroups(BodyCursor *pCursor, uint32_t numberOfGroups, uint32_t numberOfVerts, SceneBody *pBody,
                             uint32_t *pTriangles)
{
    for (uint32_t i = 0; i < numberOfGroups; ++i)
    {
        const std::string group = "group " + std::to_string(i);
        sceneFilePrimGroupHeader header;
        std::vector<uint16_t> indices;
        sceneFileMaterialHeader material;
        if (!pCursor->Get(&header) || !pCursor->GetArray(&indices, header.numberOfVertIndices) || !pCursor->Get(&material))
        {
            pBody->faults.push_back(group + " runs past the end of the chunk");
            return;
        }
        uint32_t triangles = 0;
        std::string kind = "primitive " + std::to_string(header.primitiveType);
        if (header.primitiveType == SceneFilePrimitive_Triangles)
        {
            kind = "triangles";
            triangles = header.numberOfVertIndices / 3;
        }
        else if (header.primitiveType == SceneFilePrimitive_TriangleStrip)
        {
            kind = "triangle strip";
            triangles = header.numberOfVertIndices >= 3 ? header.numberOfVertIndices - 2 : 0;
        }
        *pTriangles += triangles;
        std::string texture;
        if (!Scene_Field(material.textureFileName, sizeof(material.textureFileName), &texture))
            pBody->faults.push_back(group + ": the texture file name has no end");
        else if (!texture.empty())
            pBody->textures.push_back(texture);
        pBody->lines.push_back(group + ": " + kind + " of " + Scene_Count(header.numberOfVertIndices, "index", "indices") +
                               " (" + Scene_Count(triangles, "triangle", "triangles") + "), texture " +
                               Scene_Quoted(texture));
        for (uint16_t index : indices)
        {
            if (index >= numberOfVerts)
            {
                pBody->faults.push_back(group + " uses vertex " + std::to_string(index) + " of " +
                                        std::to_string(numberOfVerts));
                break;
            }
        }
    }
}

static void Scene_Geometry(BodyCursor *pCursor, SceneBody *pBody, bool bSkin)
{
    uint32_t numberOfVerts, numberOfColours, numberOfCoords, numberOfGroups, flags, numberOfBones = 0;
    int32_t rootBoneIndex = 0;
    if (bSkin)
    {
        sceneFileSkinGeomHeader header;
        if (!pCursor->Get(&header))
        {
            pBody->faults.push_back("the body is shorter than its header");
            return;
        }
        numberOfVerts = header.numberOfVerts;
        numberOfColours = header.numberOfVertColours;
        numberOfCoords = header.numberOfTextureCoords;
        numberOfGroups = header.numberOfPrimGroups;
        numberOfBones = header.numberOfBones;
        flags = header.flags;
        rootBoneIndex = header.rootBoneIndex;
    }
    else
    {
        sceneFileMeshGeomHeader header;
        if (!pCursor->Get(&header))
        {
            pBody->faults.push_back("the body is shorter than its header");
            return;
        }
        numberOfVerts = header.numberOfVerts;
        numberOfColours = header.numberOfVertColours;
        numberOfCoords = header.numberOfTextureCoords;
        numberOfGroups = header.numberOfPrimGroups;
        flags = header.flags;
        pBody->lines.push_back("box " + Scene_Vector(header.bbox.max) + " to " + Scene_Vector(header.bbox.min));
    }
    std::string counts = Scene_Count(numberOfVerts, "vertex", "vertices") + ", " +
                         Scene_Count(numberOfColours, "colour", "colours") + ", " +
                         Scene_Count(numberOfCoords, "texture coordinate", "texture coordinates") + ", " +
                         Scene_Count(numberOfGroups, "group", "groups");
    if (bSkin)
        counts += ", " + Scene_Count(numberOfBones, "bone", "bones") + " (root " + std::to_string(rootBoneIndex) + ")";
    std::string flagText = "; flags " + Scene_Hex(flags);
    if (!bSkin && (flags & SceneFileGeomFlag_AlphaBlend))
        flagText += " alpha-blended";
    if (!bSkin && (flags & SceneFileGeomFlag_FaceCamera))
        flagText += " facing the camera";
    pBody->lines.insert(pBody->lines.begin(), counts + flagText);
    if (!numberOfVerts || !numberOfColours || !numberOfCoords)
        pBody->faults.push_back("vertices, colours and texture coordinates must each number at least 1");

    std::vector<sceneFileSkinVertex> skinVerts;
    std::vector<qnVector> verts;
    std::vector<qnColour> colours;
    std::vector<qnTextureCoord> coords;
    bool bArrays = bSkin ? pCursor->GetArray(&skinVerts, numberOfVerts) : pCursor->GetArray(&verts, numberOfVerts);
    if (!bArrays || !pCursor->GetArray(&colours, numberOfColours) || !pCursor->GetArray(&coords, numberOfCoords))
    {
        pBody->faults.push_back("the vertex arrays run past the end of the chunk");
        return;
    }
    // Every index must be good in all three arrays.
    uint32_t limit = std::min(numberOfVerts, std::min(numberOfColours, numberOfCoords));
    uint32_t triangles = 0;
    Scene_PrimGroups(pCursor, numberOfGroups, limit, pBody, &triangles);
    pBody->lines[0] = counts + ", " + Scene_Count(triangles, "triangle", "triangles") + flagText;
    if (!bSkin)
        return;

    for (uint32_t i = 0; i < numberOfVerts; ++i)
    {
        if (skinVerts[i].boneIndex < 0 || (uint32_t)skinVerts[i].boneIndex >= numberOfBones)
        {
            pBody->faults.push_back("vertex " + std::to_string(i) + " is moved by bone " +
                                    std::to_string(skinVerts[i].boneIndex) + " of " + std::to_string(numberOfBones));
            break;
        }
    }
    std::vector<sceneFileBoneHeader> bones;
    if (!pCursor->GetArray(&bones, numberOfBones))
    {
        pBody->faults.push_back("the bones run past the end of the chunk");
        return;
    }
    if (!numberOfBones || rootBoneIndex < 0 || (uint32_t)rootBoneIndex >= numberOfBones)
        pBody->faults.push_back("root bone " + std::to_string(rootBoneIndex) + " of " + std::to_string(numberOfBones));
    for (uint32_t i = 0; i < numberOfBones; ++i)
    {
        for (int32_t link : {bones[i].firstChildIndex, bones[i].nextSiblingIndex})
        {
            if (link != qnSCENEFILE_NO_INDEX && (link < 0 || (uint32_t)link >= numberOfBones))
                pBody->faults.push_back("bone " + std::to_string(i) + " links to bone " + std::to_string(link) + " of " +
                                        std::to_string(numberOfBones));
        }
    }
}

static void Scene_ActorBody(BodyCursor *pCursor, SceneBody *pBody)
{
    sceneFileActorHeader header;
    if (!pCursor->Get(&header))
    {
        pBody->faults.push_back("the body is shorter than an actor record");
        return;
    }
    if (!Scene_Field(header.className, sizeof(header.className), &pBody->className))
        pBody->faults.push_back("the class name has no end");
    sceneFileCreationBlock block;
    std::memcpy(&block, header.creationBlock, sizeof(block));
    pBody->lines.push_back("class " + Scene_Quoted(pBody->className) + "; at " + Scene_Vector(block.matrix.pos));
    if (!Scene_SameName(pBody->className, GAME_ACTORCLASS_HOTSPOT))
        return;
    HotSpotCreationBlock hotSpot;
    std::memcpy(&hotSpot, header.creationBlock, sizeof(hotSpot));
    std::string target1, target2;
    if (!Scene_Field(hotSpot.target1Name, sizeof(hotSpot.target1Name), &target1) ||
        !Scene_Field(hotSpot.target2Name, sizeof(hotSpot.target2Name), &target2))
        pBody->faults.push_back("a hot spot target name has no end");
    pBody->lines.push_back("hot spot box " + Scene_Vector(hotSpot.cornerA) + " to " + Scene_Vector(hotSpot.cornerB) +
                           ", targets " + Scene_Quoted(target1) + " and " + Scene_Quoted(target2) + ", flags " +
                           Scene_Hex(hotSpot.flags));
}

static SceneBody Scene_ReadBody(const SceneChunk &chunk)
{
    SceneBody body;
    BodyCursor cursor = {chunk.pBody, chunk.bodySize};
    std::string a, b, c;
    switch (chunk.type)
    {
    case SceneFileChunk_Mesh:
    {
        sceneFileMeshHeader h;
        if (!cursor.Get(&h))
            break;
        if (!Scene_Field(h.meshGeomName, 32, &a) || !Scene_Field(h.lowDetailMeshGeomName, 32, &b))
            body.faults.push_back("a geometry name has no end");
        body.lines.push_back("geometry " + Scene_Quoted(a) + ", low detail " + Scene_Quoted(b) + "; at " +
                             Scene_Vector(h.localTransformMatrix.pos) + "; flags " + Scene_Hex(h.flags));
        body.references.push_back({SceneFileChunk_MeshGeom, a});
        if (!b.empty())
            body.references.push_back({SceneFileChunk_MeshGeom, b});
        return body;
    }
    case SceneFileChunk_MeshGeom:
    case SceneFileChunk_SkinGeom:
        Scene_Geometry(&cursor, &body, chunk.type == SceneFileChunk_SkinGeom);
        return body;
    case SceneFileChunk_Skin:
    {
        sceneFileSkinHeader h;
        if (!cursor.Get(&h))
            break;
        if (!Scene_Field(h.skinGeomName, 32, &a))
            body.faults.push_back("the geometry name has no end");
        body.lines.push_back("geometry " + Scene_Quoted(a) + "; at " + Scene_Vector(h.localTransformMatrix.pos) +
                             "; flags " + Scene_Hex(h.flags));
        body.references.push_back({SceneFileChunk_SkinGeom, a});
        return body;
    }
    case SceneFileChunk_AnimSequence:
    {
        sceneFileAnimSequenceHeader h;
        if (!cursor.Get(&h))
            break;
        uint64_t keys = (uint64_t)h.numberOfBones * h.numberOfFrames;
        uint64_t duration = h.framesPerSecond ? (uint64_t)h.numberOfFrames * 1000 / h.framesPerSecond : 0;
        body.lines.push_back(Scene_Count(h.numberOfBones, "bone", "bones") + " x " +
                             Scene_Count(h.numberOfFrames, "frame", "frames") + " at " + std::to_string(h.framesPerSecond) + " frames per second (" +
                             std::to_string(duration) + " ms)");
        if (keys == 0 || keys * sizeof(sceneFileKeyFrame) > cursor.left)
            body.faults.push_back("the key frames do not fit the chunk");
        return body;
    }
    case SceneFileChunk_ParticleEmitter:
    {
        sceneFileParticleEmitterHeader h;
        if (!cursor.Get(&h))
            break;
        if (!Scene_Field(h.textureFileName, sizeof(h.textureFileName), &a))
            body.faults.push_back("the texture file name has no end");
        else
            body.textures.push_back(a);
        body.lines.push_back("texture " + Scene_Quoted(a) + ", " + Scene_Count(h.numberOfParticles, "particle", "particles") +
                             " living " + std::to_string(h.particleLifetime) + " ms, one every " +
                             std::to_string(h.emissionInterval) + " ms, effects " + Scene_Hex(h.effectFlags) + "; at " +
                             Scene_Vector(h.localTransformMatrix.pos));
        if (h.numberOfParticles > 128)
            body.faults.push_back("more than 128 particles");
        return body;
    }
    case SceneFileChunk_Actor:
        Scene_ActorBody(&cursor, &body);
        return body;
    case SceneFileChunk_CollisionMesh:
    {
        sceneFileCollisionMeshHeader h;
        std::vector<qnVector> verts;
        std::vector<sceneFileCollisionTriangle> triangles;
        if (!cursor.Get(&h))
            break;
        body.lines.push_back(Scene_Count(h.numberOfVerts, "vertex", "vertices") + ", " +
                             Scene_Count(h.numberOfTriangles, "triangle", "triangles"));
        if (!cursor.GetArray(&verts, h.numberOfVerts) || !cursor.GetArray(&triangles, h.numberOfTriangles))
            body.faults.push_back("the arrays run past the end of the chunk");
        else if (!h.numberOfVerts || !h.numberOfTriangles)
            body.faults.push_back("a collision mesh needs vertices and triangles");
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            for (uint16_t index : triangles[i].vertIndices)
            {
                if (index >= h.numberOfVerts)
                {
                    body.faults.push_back("triangle " + std::to_string(i) + " uses vertex " + std::to_string(index) +
                                          " of " + std::to_string(h.numberOfVerts));
                    return body;
                }
            }
        }
        return body;
    }
    case SceneFileChunk_World:
    {
        sceneFileWorldHeader h;
        if (!cursor.Get(&h))
            break;
        if (!Scene_Field(h.skyMeshName, 32, &a) || !Scene_Field(h.collisionMeshName, 32, &b) ||
            !Scene_Field(h.navigationMapName, 32, &c))
            body.faults.push_back("a part name has no end");
        body.lines.push_back("sky " + Scene_Quoted(a) + ", collision mesh " + Scene_Quoted(b) + ", navigation map " +
                             Scene_Quoted(c));
        if (!a.empty())
            body.references.push_back({SceneFileChunk_Mesh, a});
        if (!b.empty())
            body.references.push_back({SceneFileChunk_CollisionMesh, b});
        if (!c.empty())
            body.references.push_back({SceneFileChunk_NavigationMap, c});
        return body;
    }
    case SceneFileChunk_Spline:
    {
        sceneFileSplineHeader h;
        std::vector<qnVector> knots;
        if (!cursor.Get(&h))
            break;
        body.lines.push_back(Scene_Count(h.numberOfKnots, "knot", "knots") + "; at " + Scene_Vector(h.localTransformMatrix.pos));
        if (!cursor.GetArray(&knots, h.numberOfKnots))
            body.faults.push_back("the knots run past the end of the chunk");
        else if (knots.empty())
            body.faults.push_back("a spline needs knots");
        for (size_t i = 0; i < knots.size(); ++i)
            body.lines.push_back("knot " + std::to_string(i) + ": " + Scene_Vector(knots[i]));
        return body;
    }
    case SceneFileChunk_NavigationMap:
    {
        sceneFileNavigationMapHeader h;
        std::vector<qnVector> verts;
        std::vector<sceneFileNavigationCell> cells;
        std::vector<uint32_t> table;
        if (!cursor.Get(&h))
            break;
        uint64_t rowWords = qnSceneFile_PathTableRowWords(h.numberOfCells);
        body.lines.push_back(Scene_Count(h.numberOfVerts, "vertex", "vertices") + ", " +
                             Scene_Count(h.numberOfCells, "cell", "cells") + ", path table rows of " +
                             Scene_Count(rowWords, "word", "words"));
        if (!cursor.GetArray(&verts, h.numberOfVerts) || !cursor.GetArray(&cells, h.numberOfCells) ||
            !cursor.GetArray(&table, rowWords * h.numberOfCells))
            body.faults.push_back("the arrays run past the end of the chunk");
        for (size_t i = 0; i < cells.size(); ++i)
        {
            for (int corner = 0; corner < 3; ++corner)
            {
                int32_t neighbour = cells[i].neighbours[corner];
                if (cells[i].vertIndices[corner] >= h.numberOfVerts || neighbour < -1 ||
                    (neighbour >= 0 && (uint32_t)neighbour >= h.numberOfCells))
                {
                    body.faults.push_back("cell " + std::to_string(i) + " has a corner or neighbour out of range");
                    return body;
                }
            }
        }
        return body;
    }
    default:
        body.faults.push_back("no chunk type " + std::to_string(chunk.type) + " exists");
        return body;
    }
    body.faults.push_back("the body is shorter than its header");
    return body;
}

// Internal functions: getting the file

// The scene's bytes, from a loose file or from a pak through the engine's file manager.
static bool Scene_Load(const char *pPath, const char *pPakName, SceneFile *pFile)
{
    if (!pPakName)
    {
        FILE *pHandle = std::fopen(pPath, "rb");
        if (!pHandle)
            return false;
        uint8_t buffer[65536];
        size_t length;
        while ((length = std::fread(buffer, 1, sizeof(buffer), pHandle)) > 0)
            pFile->bytes.insert(pFile->bytes.end(), buffer, buffer + length);
        bool bError = std::ferror(pHandle) != 0;
        std::fclose(pHandle);
        return !bError;
    }
    qnFileStream *pStream = qnFileManager_Open(pPakName, "rb");
    if (!pStream)
        return false;
    uint8_t buffer[65536];
    int length;
    while ((length = pStream->Read(buffer, 1, sizeof(buffer), pStream)) > 0)
        pFile->bytes.insert(pFile->bytes.end(), buffer, buffer + length);
    pStream->Close(pStream);
    return true;
}

// The folder part of a pak entry name, as the game pushes it; the name keeps only the file part.
static std::string Scene_SplitFolder(std::string *pName)
{
    for (char &ch : *pName)
    {
        if (ch == '/')
            ch = '\\';
    }
    size_t slash = pName->rfind('\\');
    if (slash == std::string::npos)
        return "";
    std::string folder = pName->substr(0, slash);
    *pName = pName->substr(slash + 1);
    return folder;
}

// Where the game would look: the file's folder is the base, a pak is opened, and the
// entry's folder is pushed for files and textures alike.
static bool Scene_OpenPlace(const char *pPath, const char *pPakName, std::string *pName)
{
    std::filesystem::path path = std::filesystem::absolute(pPath);
    qnPlatform_SetBaseFolder(path.parent_path().string().c_str());
    qnFileManager_SetDataPath(nullptr);
    if (!pPakName)
    {
        *pName = path.filename().string();
        return true;
    }
    if (!qnFileManager_OpenPakFile(path.filename().string().c_str(), false))
    {
        std::fprintf(stderr, "qnscene: '%s' is not a pak file the engine can open\n", pPath);
        return false;
    }
    *pName = pPakName;
    std::string folder = Scene_SplitFolder(pName);
    qnFileManager_PushFilePath(folder.c_str());
    qnTextureManager_PushTextureFilePath(folder.c_str());
    return true;
}

// Internal functions: dump

static int Scene_Dump(const char *pPath, const char *pPakName)
{
    if (!qnMemoryManager_Init(QNSCENE_MEMORY_POOL_SIZE) || !qnFileManager_Init())
        return 2;
    std::string name;
    SceneFile file;
    bool bLoaded = Scene_OpenPlace(pPath, pPakName, &name) && Scene_Load(pPath, pPakName ? name.c_str() : nullptr, &file);
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
    if (!bLoaded)
    {
        std::fprintf(stderr, "qnscene: cannot read '%s'\n", pPakName ? pPakName : pPath);
        return 2;
    }
    file.label = pPakName ? std::string(pPath) + ": " + pPakName : pPath;

    Scene_ParseChunks(&file);
    std::printf("%s: %zu bytes, %s\n", file.label.c_str(), file.bytes.size(),
                Scene_Count(file.chunks.size(), "chunk", "chunks").c_str());
    bool bDamaged = !file.faults.empty();
    for (size_t i = 0; i < file.chunks.size(); ++i)
    {
        const SceneChunk &chunk = file.chunks[i];
        const std::string parent = chunk.parentName.empty() ? "" : ", parent \"" + chunk.parentName + "\"";
        std::printf("[%zu] %s \"%s\"%s, %u bytes at %llu\n", i, Scene_Type(chunk.type).c_str(), chunk.name.c_str(),
                    parent.c_str(), chunk.size, (unsigned long long)chunk.offset);
        SceneBody body = Scene_ReadBody(chunk);
        for (const std::string &line : body.lines)
            std::printf("    %s\n", line.c_str());
        if (chunk.bTruncated)
            body.faults.insert(body.faults.begin(), "runs past the end of the file");
        if (!chunk.bNamesSound)
            body.faults.insert(body.faults.begin(), "a header name has no end");
        for (const std::string &fault : body.faults)
            std::printf("    damaged: %s\n", fault.c_str());
        bDamaged = bDamaged || !body.faults.empty();
    }
    for (const std::string &fault : file.faults)
        std::printf("damaged: %s\n", fault.c_str());
    return bDamaged ? 1 : 0;
}

// Internal functions: check

static int s_hotSpots;

static int32_t Scene_AcceptActor(qnActor *, const void *)
{
    return 1;
}

// As the game's hot spot creator: the scene object becomes a hot spot and the actor is refused.
static int32_t Scene_TakeHotSpot(qnActor *, const void *pCreationBlock)
{
    if (pCreationBlock)
        ++s_hotSpots;
    return 0;
}

static const qnActorClass s_standInClasses[GameActorClass_Max] = {
    {GAME_ACTORCLASS_PLAYER, sizeof(qnActor), Scene_AcceptActor},
    {GAME_ACTORCLASS_HOTSPOT, 0, Scene_TakeHotSpot},
    {GAME_ACTORCLASS_TRICKMUL, sizeof(qnActor) + 24, Scene_AcceptActor},
    {GAME_ACTORCLASS_HELICOPTER, sizeof(qnActor), Scene_AcceptActor},
    {GAME_ACTORCLASS_AEROPLANE, sizeof(qnActor), Scene_AcceptActor},
    {GAME_ACTORCLASS_SPINNER, sizeof(qnActor), Scene_AcceptActor},
};

static uint32_t Scene_CountEntities(const qnEntity *pEntity)
{
    uint32_t count = 1;
    for (const qnEntity *pChild = qnEntity_GetFirstChild(pEntity); pChild; pChild = qnEntity_GetNextSibling(pChild))
        count += Scene_CountEntities(pChild);
    return count;
}

// The chunk reaches itself by following parent names.
static bool Scene_IsOwnAncestor(const SceneFile &file, size_t start)
{
    std::vector<size_t> pending = {start};
    std::set<size_t> seen;
    while (!pending.empty())
    {
        size_t at = pending.back();
        pending.pop_back();
        const std::string &parentName = file.chunks[at].parentName;
        if (parentName.empty())
            continue;
        for (size_t i = 0; i < file.chunks.size(); ++i)
        {
            const SceneChunk &parent = file.chunks[i];
            if (!Scene_IsEntityType(parent.type) || parent.type == SceneFileChunk_ParticleEmitter ||
                !Scene_SameName(parent.name, parentName))
                continue;
            if (i == start)
                return true;
            if (seen.insert(i).second)
                pending.push_back(i);
        }
    }
    return false;
}

// What does not resolve, chunk by chunk.
static void Scene_CheckReferences(const SceneFile &file, std::vector<std::string> *pProblems)
{
    std::set<std::string> texturesTried;
    for (size_t i = 0; i < file.chunks.size(); ++i)
    {
        const SceneChunk &chunk = file.chunks[i];
        const std::string label = Scene_ChunkLabel(chunk);
        SceneBody body = Scene_ReadBody(chunk);
        if (chunk.bTruncated)
            pProblems->push_back(label + ": runs past the end of the file");
        if (!chunk.bNamesSound)
            pProblems->push_back(label + ": a header name has no end");
        for (const std::string &fault : body.faults)
            pProblems->push_back(label + ": " + fault);

        for (const auto &reference : body.references)
        {
            bool bFound = false;
            for (const SceneChunk &other : file.chunks)
                bFound = bFound || (other.type == reference.first && Scene_SameName(other.name, reference.second));
            if (!bFound)
                pProblems->push_back(label + ": " + Scene_Type(reference.first) + " \"" + reference.second +
                                     "\" is not in the file");
        }
        for (const std::string &texture : body.textures)
        {
            // Loaded as the game loads it, beside the scene; each name is tried once.
            std::string key = texture;
            qnString_ToUpper(key.data());
            if (!texturesTried.insert(key).second)
                continue;
            qnTextureInterface *pTexture = qnTextureManager_Load(texture.c_str());
            if (pTexture)
                qnTexture_Release(pTexture);
            else
                pProblems->push_back(label + ": texture \"" + texture + "\" cannot be loaded");
        }
        if (chunk.type == SceneFileChunk_Actor && !body.className.empty())
        {
            bool bKnown = false;
            for (const GameActorClassFormat &actorClass : kGameActorClasses)
                bKnown = bKnown || Scene_SameName(body.className, actorClass.pName);
            if (!bKnown)
                pProblems->push_back(label + ": class \"" + body.className + "\" is not one of the game's actor classes");
        }

        if (chunk.parentName.empty())
            continue;
        if (!Scene_IsEntityType(chunk.type))
        {
            pProblems->push_back(label + ": names parent \"" + chunk.parentName +
                                 "\", but only entities can be children: the parent's tree fails or leaves it out");
            continue;
        }
        bool bParent = false, bEmitter = false;
        for (const SceneChunk &other : file.chunks)
        {
            if (!Scene_IsEntityType(other.type) || !Scene_SameName(other.name, chunk.parentName))
                continue;
            bParent = bParent || other.type != SceneFileChunk_ParticleEmitter;
            bEmitter = bEmitter || other.type == SceneFileChunk_ParticleEmitter;
        }
        if (!bParent)
            pProblems->push_back(label + ": parent \"" + chunk.parentName + "\" " +
                                 (bEmitter ? "is a particle emitter, which takes no children" : "is not in the file"));
        else if (Scene_IsOwnAncestor(file, i))
            pProblems->push_back(label + ": is its own ancestor through parent \"" + chunk.parentName + "\"");
    }
}

// Reads the scene as the game would: a level (world tree skipping failed children, then the
// route), a character (skin tree, strict), an actor scene (mesh tree, strict); and every sequence.
static void Scene_ReadAsTheGame(const SceneFile &file, const std::string &name, std::vector<std::string> *pProblems)
{
    bool bHas[SceneFileChunk_Max] = {};
    for (const SceneChunk &chunk : file.chunks)
    {
        if (chunk.type < SceneFileChunk_Max)
            bHas[chunk.type] = true;
    }
    qnFileStream *pStream = qnFileManager_Open(name.c_str(), "rb");
    if (!pStream)
    {
        pProblems->push_back("the engine cannot open '" + name + "'");
        return;
    }
    struct Root
    {
        uint32_t type;
        bool bSkipFailedChildren;
        const char *pWhat;
    };
    static constexpr Root roots[] = {{SceneFileChunk_World, true, "level"},
                                     {SceneFileChunk_Skin, false, "character"},
                                     {SceneFileChunk_Mesh, false, "actor scene"}};
    for (const Root &root : roots)
    {
        if (!bHas[root.type])
            continue;
        s_hotSpots = 0;
        pStream->Seek(pStream, 0, 0);
        qnEntity *pEntity = qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, root.type)
                                ? qnSceneFileManager_ReadEntityTree(pStream, root.bSkipFailedChildren)
                                : nullptr;
        if (!pEntity)
            pProblems->push_back(std::string("read as a ") + root.pWhat + ", the first " + Scene_Type(root.type) +
                                 " does not load");
        else
        {
            std::printf("read as a %s: %s \"%s\" with %s", root.pWhat, Scene_Type(root.type).c_str(),
                        qnEntity_GetName(pEntity), Scene_Count(Scene_CountEntities(pEntity), "entity", "entities").c_str());
            if (s_hotSpots)
                std::printf(" and %s", Scene_Count((uint32_t)s_hotSpots, "hot spot", "hot spots").c_str());
            std::printf("\n");
            qnEntity_Destroy(pEntity);
        }
        if (root.type == SceneFileChunk_World)
        {
            pStream->Seek(pStream, 0, 0);
            qnSpline *pSpline = qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Spline)
                                    ? qnSceneFileManager_ReadSpline(pStream)
                                    : nullptr;
            if (pSpline)
            {
                std::printf("route: %s\n", Scene_Count(qnSpline_GetNumberOfKnots(pSpline), "knot", "knots").c_str());
                qnSpline_Destroy(pSpline);
            }
            else
                pProblems->push_back(bHas[SceneFileChunk_Spline] ? "the route spline does not load"
                                                                 : "the level has no route spline");
        }
        break;
    }
    pStream->Seek(pStream, 0, 0);
    uint32_t sequences = 0;
    while (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_AnimSequence))
    {
        int start = pStream->Tell(pStream);
        qnAnimSequence *pSequence = qnSceneFileManager_ReadAnimSequence(pStream);
        if (pSequence)
        {
            ++sequences;
            qnAnimSequence_Destroy(pSequence);
        }
        else
            pProblems->push_back("the animation sequence at " + std::to_string(start) + " does not load");
        if (pStream->Seek(pStream, start, 0) != 0 || !qnSceneFileManager_SkipChunk(pStream))
            break;
    }
    if (sequences)
        std::printf("animation sequences: %u read\n", sequences);
    pStream->Close(pStream);
}

static int Scene_Check(const char *pPath, const char *pPakName)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    qnPlatformWindow *pWindow = qnPlatform_InitVideo(true) ? qnPlatform_CreateWindow("qnscene", 64, 64) : nullptr;
    if (!pWindow)
    {
        std::fprintf(stderr, "qnscene: no OpenGL context for loading textures\n");
        return 2;
    }
    qnEngine_SetPacing(false);
    int result = 2;
    std::string name;
    SceneFile file;
    if (qnEngine_Init(pWindow, 16, 64, 64, QNSCENE_MEMORY_POOL_SIZE) && Scene_OpenPlace(pPath, pPakName, &name))
    {
        for (const qnActorClass &actorClass : s_standInClasses)
            qnActorManager_RegisterActorClass(&actorClass);
        if (Scene_Load(pPath, pPakName ? name.c_str() : nullptr, &file))
        {
            file.label = pPakName ? std::string(pPath) + ": " + pPakName : pPath;
            Scene_ParseChunks(&file);
            std::vector<std::string> problems = file.faults;
            Scene_CheckReferences(file, &problems);
            Scene_ReadAsTheGame(file, name, &problems);
            for (const std::string &problem : problems)
                std::printf("%s: %s\n", file.label.c_str(), problem.c_str());
            std::printf("%s: %s\n", file.label.c_str(), Scene_Count(problems.size(), "problem", "problems").c_str());
            result = problems.empty() ? 0 : 1;
        }
        else
            std::fprintf(stderr, "qnscene: cannot read '%s'\n", pPakName ? pPakName : pPath);
    }
    qnEngine_Shutdown();
    qnPlatform_DestroyWindow(pWindow);
    qnPlatform_ShutdownVideo();
    return result;
}

static int Scene_Usage(void)
{
    std::fprintf(stderr, "usage: qnscene dump FILE.qns | qnscene dump FILE.pak NAME\n"
                         "       qnscene check FILE.qns | qnscene check FILE.pak NAME\n"
                         "dump lists every chunk and what its body holds; check reports every reference that does\n"
                         "not resolve and reads the scene as the game does (exit status 1 on any problem).\n");
    return 2;
}

// Operations

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
        return Scene_Usage();
    const std::string command = argv[1];
    const char *pPakName = argc == 4 ? argv[3] : nullptr;
    if (command == "dump")
        return Scene_Dump(argv[2], pPakName);
    if (command == "check")
        return Scene_Check(argv[2], pPakName);
    return Scene_Usage();
}
