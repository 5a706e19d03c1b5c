#include "qnengine/qnscenefilemanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qnstring.h"

#include <cstring>

// Constants

#define qnSCENEFILE_CHUNK_HEADER_SIZE ((uint32_t)sizeof(sceneFileChunkHeader))

// Arrays are read straight into the engine's records, so those must match the file's.
static_assert(sizeof(qnAnimKeyFrame) == sizeof(sceneFileKeyFrame));
static_assert(offsetof(qnAnimKeyFrame, transform) == offsetof(sceneFileKeyFrame, transform));
static_assert(sizeof(qnCollisionTriangle) == sizeof(sceneFileCollisionTriangle));
static_assert(offsetof(qnCollisionTriangle, normal) == offsetof(sceneFileCollisionTriangle, normal));
static_assert(offsetof(qnCollisionTriangle, distance) == offsetof(sceneFileCollisionTriangle, distance));
static_assert(sizeof(qnNavigationCell) == sizeof(sceneFileNavigationCell));
static_assert(offsetof(qnNavigationCell, neighbours) == offsetof(sceneFileNavigationCell, neighbours));
static_assert(offsetof(qnNavigationCell, centre) == offsetof(sceneFileNavigationCell, centre));
static_assert(offsetof(qnNavigationCell, costs) == offsetof(sceneFileNavigationCell, costs));
static_assert(sizeof(qnSplineKnot) == sizeof(qnVector));

// Records

// A chunk being read: its header and how much of its body is left. Every body
// read goes through it, so nothing is read or allocated beyond the chunk.
struct qnSceneFileChunk
{
    sceneFileChunkHeader header;
    int32_t start;       // of the header in the stream
    uint32_t bodyLeft;   // bytes of the body not yet read; the chunk lies wholly within the stream
};

// One entity of the tree being read, on the stack: the chunks from the root
// down to the one being read, so that a chunk met again is refused.
struct qnSceneFileTreeLevel
{
    int32_t start;                          // of the entity's chunk
    uint32_t depth;                         // 1 for the root
    const qnSceneFileTreeLevel *pParent;
};

typedef qnEntity *(*qnSceneFileEntityReader)(qnFileStream *pFileStream);

struct qnSceneFileEntityType
{
    uint32_t type;
    qnSceneFileEntityReader pRead;
};

// Internal functions: stream and chunk access

static bool qnSceneFileManager_Read(qnFileStream *pFileStream, void *pBuffer, uint32_t size)
{
    // Byte-sized elements: loose and pak streams then both count bytes.
    return pFileStream->Read(pBuffer, 1, (int)size, pFileStream) == (int)size;
}

static bool qnSceneFileManager_SeekTo(qnFileStream *pFileStream, int64_t position)
{
    if (position < 0 || position > INT32_MAX)
        return false;
    return pFileStream->Seek(pFileStream, (int)position, 0) == 0;
}

// The field holds a terminated text.
static bool qnSceneFileManager_IsName(const char *pField, size_t size)
{
    return std::memchr(pField, 0, size) != nullptr;
}

static bool qnSceneFileManager_NameMatches(const char *pField, const char *pName)
{
    return qnSceneFileManager_IsName(pField, qnSCENEFILE_NAME_LENGTH) && qnString_CompareNoCase(pField, pName) == 0;
}

static bool qnSceneFileManager_GetStreamEnd(qnFileStream *pFileStream, int64_t *pEnd)
{
    int here = pFileStream->Tell(pFileStream);
    if (here < 0 || pFileStream->Seek(pFileStream, 0, 2) != 0)
        return false;
    int end = pFileStream->Tell(pFileStream);
    if (pFileStream->Seek(pFileStream, here, 0) != 0 || end < 0)
        return false;
    *pEnd = end;
    return true;
}

// Reads the header at the current position and checks that the chunk is
// sound and of the type asked for (0: any): names terminated, a size that
// holds the header and ends within the stream.
static bool qnSceneFileManager_OpenChunk(qnFileStream *pFileStream, uint32_t type, qnSceneFileChunk *pChunk)
{
    std::memset(pChunk, 0, sizeof(*pChunk));
    pChunk->start = pFileStream->Tell(pFileStream);
    if (pChunk->start < 0 || !qnSceneFileManager_Read(pFileStream, &pChunk->header, qnSCENEFILE_CHUNK_HEADER_SIZE))
        return false;
    const sceneFileChunkHeader &header = pChunk->header;
    if ((type && header.type != type) || header.size < qnSCENEFILE_CHUNK_HEADER_SIZE ||
        !qnSceneFileManager_IsName(header.name, sizeof(header.name)) ||
        !qnSceneFileManager_IsName(header.parentName, sizeof(header.parentName)))
        return false;
    int64_t end;
    if (!qnSceneFileManager_GetStreamEnd(pFileStream, &end) || (int64_t)pChunk->start + header.size > end)
        return false;
    pChunk->bodyLeft = header.size - qnSCENEFILE_CHUNK_HEADER_SIZE;
    return true;
}

// The body holds count elements of elementSize bytes more.
static bool qnSceneFileManager_Holds(const qnSceneFileChunk *pChunk, uint64_t count, uint32_t elementSize)
{
    return count * elementSize <= pChunk->bodyLeft;
}

static bool qnSceneFileManager_ReadBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk, void *pBuffer,
                                        uint64_t size)
{
    if (size > pChunk->bodyLeft || !qnSceneFileManager_Read(pFileStream, pBuffer, (uint32_t)size))
        return false;
    pChunk->bodyLeft -= (uint32_t)size;
    return true;
}

// Internal functions: objects that are not entities

static bool qnSceneFileManager_ReadCollisionMeshBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                                     qnCollisionMesh *pCollisionMesh)
{
    sceneFileCollisionMeshHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
        return false;
    // A mesh without vertices or triangles is as unusable as the empty allocation it would need.
    uint64_t size = (uint64_t)header.numberOfVerts * sizeof(qnVector) +
                    (uint64_t)header.numberOfTriangles * sizeof(qnCollisionTriangle);
    if (!header.numberOfVerts || !header.numberOfTriangles || size > pChunk->bodyLeft)
        return false;
    qnVector *pVerts = qnCollisionMesh_AllocateVerts(pCollisionMesh, header.numberOfVerts);
    qnCollisionTriangle *pTriangles = qnCollisionMesh_AllocateTriangles(pCollisionMesh, header.numberOfTriangles);
    if (!pVerts || !pTriangles ||
        !qnSceneFileManager_ReadBody(pFileStream, pChunk, pVerts, (uint64_t)header.numberOfVerts * sizeof(qnVector)) ||
        !qnSceneFileManager_ReadBody(pFileStream, pChunk, pTriangles,
                                     (uint64_t)header.numberOfTriangles * sizeof(qnCollisionTriangle)))
        return false;
    // The queries index the vertex array with these.
    for (uint32_t i = 0; i < header.numberOfTriangles; ++i)
    {
        for (uint16_t vertIndex : pTriangles[i].vertIndices)
        {
            if (vertIndex >= header.numberOfVerts)
                return false;
        }
    }
    return true;
}

static bool qnSceneFileManager_ReadNavigationMapBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                                     qnNavigationMap *pNavigationMap)
{
    sceneFileNavigationMapHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
        return false;
    uint64_t vertsSize = (uint64_t)header.numberOfVerts * sizeof(qnVector);
    uint64_t cellsSize = (uint64_t)header.numberOfCells * sizeof(qnNavigationCell);
    uint64_t tableSize = (uint64_t)qnSceneFile_PathTableRowWords(header.numberOfCells) * header.numberOfCells * 4;
    if (vertsSize + cellsSize + tableSize > pChunk->bodyLeft)
        return false;
    qnVector *pVerts = qnNavigationMap_AllocateVerts(pNavigationMap, header.numberOfVerts);
    qnNavigationCell *pCells = qnNavigationMap_AllocateCells(pNavigationMap, header.numberOfCells);
    if (!pVerts || !pCells || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pVerts, vertsSize) ||
        !qnSceneFileManager_ReadBody(pFileStream, pChunk, pCells, cellsSize) ||
        !qnSceneFileManager_ReadBody(pFileStream, pChunk, qnNavigationMap_GetPathTable(pNavigationMap), tableSize))
        return false;
    // Corners and neighbours index the map's own arrays.
    for (uint32_t i = 0; i < header.numberOfCells; ++i)
    {
        for (int corner = 0; corner < 3; ++corner)
        {
            int32_t neighbour = pCells[i].neighbours[corner];
            if (pCells[i].vertIndices[corner] >= header.numberOfVerts ||
                neighbour < -1 || (neighbour >= 0 && (uint32_t)neighbour >= header.numberOfCells))
                return false;
        }
    }
    return true;
}

// Internal functions: entity trees

// The entity readers by chunk type; other types are no entities.
static constexpr qnSceneFileEntityType s_entityTypes[] = {
    {0, nullptr},
};

static qnEntity *qnSceneFileManager_ReadEntityTreeAt(qnFileStream *pFileStream, bool bSkipFailedChildren,
                                                     const qnSceneFileTreeLevel *pParentLevel)
{
    qnSceneFileTreeLevel level = {pFileStream->Tell(pFileStream), pParentLevel ? pParentLevel->depth + 1 : 1,
                                  pParentLevel};
    if (level.start < 0 || level.depth > qnSCENEFILE_MAX_TREE_DEPTH)
        return nullptr;
    // A chunk that is its own ancestor would be read below itself without end.
    for (const qnSceneFileTreeLevel *pLevel = pParentLevel; pLevel; pLevel = pLevel->pParent)
    {
        if (pLevel->start == level.start)
            return nullptr;
    }

    qnEntity *pEntity = qnSceneFileManager_ReadEntity(pFileStream);
    if (!pEntity)
        return nullptr;
    // Unnamed entities (particle emitters) have no children.
    const char *pName = qnEntity_GetName(pEntity);
    if (!pName[0])
        return pEntity;
    if (!qnSceneFileManager_SeekTo(pFileStream, 0))
    {
        qnEntity_Destroy(pEntity);
        return nullptr;
    }

    while (qnSceneFileManager_FindChunk(pFileStream, nullptr, pName, 0))
    {
        int32_t childStart = pFileStream->Tell(pFileStream);
        qnEntity *pChild = qnSceneFileManager_ReadEntityTreeAt(pFileStream, bSkipFailedChildren, &level);
        if (pChild)
            qnEntity_AddChild(pEntity, pChild);
        else if (!bSkipFailedChildren)
        {
            qnEntity_Destroy(pEntity);
            return nullptr;
        }
        if (!qnSceneFileManager_SeekTo(pFileStream, childStart) || !qnSceneFileManager_SkipChunk(pFileStream))
            break;
    }
    return pEntity;
}

// Operations

bool qnSceneFileManager_FindChunk(qnFileStream *pFileStream, const char *pName, const char *pParentName,
                                  uint32_t type)
{
    qnASSERT(pFileStream);
    for (;;)
    {
        int start = pFileStream->Tell(pFileStream);
        sceneFileChunkHeader header;
        if (start < 0 || !qnSceneFileManager_Read(pFileStream, &header, sizeof(header)))
            return false;
        // A size that does not cover its own header leads nowhere: the sequence ends there.
        if (header.size < qnSCENEFILE_CHUNK_HEADER_SIZE)
            return false;
        if ((!pName || qnSceneFileManager_NameMatches(header.name, pName)) &&
            (!pParentName || qnSceneFileManager_NameMatches(header.parentName, pParentName)) &&
            (type == 0 || header.type == type))
            return qnSceneFileManager_SeekTo(pFileStream, start);
        if (!qnSceneFileManager_SeekTo(pFileStream, (int64_t)start + header.size))
            return false;
    }
}

bool qnSceneFileManager_SkipChunk(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    sceneFileChunkHeader header;
    if (!qnSceneFileManager_Read(pFileStream, &header, sizeof(header)) || header.size < qnSCENEFILE_CHUNK_HEADER_SIZE)
        return false;
    uint32_t bodySize = header.size - qnSCENEFILE_CHUNK_HEADER_SIZE;
    return bodySize <= INT32_MAX && pFileStream->Seek(pFileStream, (int)bodySize, 1) == 0;
}

qnEntity *qnSceneFileManager_ReadEntity(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    int start = pFileStream->Tell(pFileStream);
    sceneFileChunkHeader header;
    if (start < 0 || !qnSceneFileManager_Read(pFileStream, &header, sizeof(header)) ||
        !qnSceneFileManager_SeekTo(pFileStream, start))
        return nullptr;
    for (const qnSceneFileEntityType &entityType : s_entityTypes)
    {
        if (entityType.pRead && entityType.type == header.type)
            return entityType.pRead(pFileStream);
    }
    return nullptr;
}

qnEntity *qnSceneFileManager_ReadEntityTree(qnFileStream *pFileStream, bool bSkipFailedChildren)
{
    qnASSERT(pFileStream);
    return qnSceneFileManager_ReadEntityTreeAt(pFileStream, bSkipFailedChildren, nullptr);
}

qnAnimSequence *qnSceneFileManager_ReadAnimSequence(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    qnSceneFileChunk chunk;
    sceneFileAnimSequenceHeader header;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_AnimSequence, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)))
        return nullptr;
    uint64_t numberOfKeyFrames = (uint64_t)header.numberOfBones * header.numberOfFrames;
    if (!qnSceneFileManager_Holds(&chunk, numberOfKeyFrames, sizeof(qnAnimKeyFrame)))
        return nullptr;
    qnAnimSequence *pAnimSequence = qnAnimSequence_Create(header.numberOfBones, header.numberOfFrames);
    if (!pAnimSequence)
        return nullptr;
    qnAnimSequence_SetName(pAnimSequence, chunk.header.name);
    qnAnimSequence_SetFramesPerSecond(pAnimSequence, header.framesPerSecond);
    // Bone-major in the file as in the sequence.
    if (!qnSceneFileManager_ReadBody(pFileStream, &chunk, qnAnimSequence_GetKeyFrame(pAnimSequence, 0, 0),
                                     numberOfKeyFrames * sizeof(qnAnimKeyFrame)))
    {
        qnAnimSequence_Destroy(pAnimSequence);
        return nullptr;
    }
    return pAnimSequence;
}

qnSpline *qnSceneFileManager_ReadSpline(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    qnSceneFileChunk chunk;
    sceneFileSplineHeader header;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_Spline, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)) ||
        !qnSceneFileManager_Holds(&chunk, header.numberOfKnots, sizeof(qnSplineKnot)))
        return nullptr;
    qnSpline *pSpline = qnSpline_Create(header.numberOfKnots);
    if (!pSpline)
        return nullptr;
    qnEntity_SetLocalTransformMatrix(&pSpline->entity, &header.localTransformMatrix);
    if (!qnSceneFileManager_ReadBody(pFileStream, &chunk, qnSpline_GetKnots(pSpline),
                                     (uint64_t)header.numberOfKnots * sizeof(qnSplineKnot)))
    {
        qnSpline_Destroy(pSpline);
        return nullptr;
    }
    return pSpline;
}

qnCollisionMesh *qnSceneFileManager_ReadCollisionMesh(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    qnSceneFileChunk chunk;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_CollisionMesh, &chunk))
        return nullptr;
    qnCollisionMesh *pCollisionMesh = qnCollisionMesh_Create();
    if (!pCollisionMesh)
        return nullptr;
    if (!qnSceneFileManager_ReadCollisionMeshBody(pFileStream, &chunk, pCollisionMesh))
    {
        qnCollisionMesh_Destroy(pCollisionMesh);
        return nullptr;
    }
    return pCollisionMesh;
}

qnNavigationMap *qnSceneFileManager_ReadNavigationMap(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    qnSceneFileChunk chunk;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_NavigationMap, &chunk))
        return nullptr;
    qnNavigationMap *pNavigationMap = qnNavigationMap_Create();
    if (!pNavigationMap)
        return nullptr;
    if (!qnSceneFileManager_ReadNavigationMapBody(pFileStream, &chunk, pNavigationMap))
    {
        qnNavigationMap_Destroy(pNavigationMap);
        return nullptr;
    }
    return pNavigationMap;
}
