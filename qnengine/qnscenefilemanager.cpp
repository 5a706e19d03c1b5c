/*
 * Builds engine objects (entities, geometries, animation sequences, splines, collision meshes and
 * navigation maps) from the chunks of a scene file. A file is a flat run of chunks whose headers
 * give type, size, name and parent name; FindChunk walks that run, and entity trees are put
 * together by matching parent names. A reader expects the stream at its chunk's header: OpenChunk
 * checks the header against the stream, then ReadBody counts the body down. Parts that a chunk
 * refers to by name are read in a detour that puts the stream back afterwards. On failure, what
 * was built so far is destroyed and the caller gets null or false.
 */
#include "qnengine/qnscenefilemanager.h"

#include "qnengine/qnactormanager.h"
#include "qnengine/qnanimation.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmaterialmanager.h"
#include "qnengine/qnmeshmanager.h"
#include "qnengine/qnnavigationmanager.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qnstring.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>

// Constants

#define qnSCENEFILE_CHUNK_HEADER_SIZE ((uint32_t)sizeof(sceneFileChunkHeader))

// Arrays are read straight into the engine's records, so those must match the file's.
static_assert(sizeof(qnAnimKeyFrame) == sizeof(sceneFileKeyFrame));
// Equal sizes alone would not notice two fields that changed places, so the offsets are compared
// as well. A field moved in either record stops the build here instead of loading scrambled data.
static_assert(offsetof(qnAnimKeyFrame, transform) == offsetof(sceneFileKeyFrame, transform));
static_assert(sizeof(qnCollisionTriangle) == sizeof(sceneFileCollisionTriangle));
static_assert(offsetof(qnCollisionTriangle, normal) == offsetof(sceneFileCollisionTriangle, normal));
static_assert(offsetof(qnCollisionTriangle, distance) == offsetof(sceneFileCollisionTriangle, distance));
static_assert(sizeof(qnNavigationCell) == sizeof(sceneFileNavigationCell));
static_assert(offsetof(qnNavigationCell, neighbours) == offsetof(sceneFileNavigationCell, neighbours));
static_assert(offsetof(qnNavigationCell, centre) == offsetof(sceneFileNavigationCell, centre));
static_assert(offsetof(qnNavigationCell, costs) == offsetof(sceneFileNavigationCell, costs));
// Spline knots have no file record of their own: they are read as an array of plain vectors.
static_assert(sizeof(qnSplineKnot) == sizeof(qnVector));
static_assert(sizeof(qnSkinVert) == sizeof(sceneFileSkinVertex));
static_assert(offsetof(qnSkinVert, boneIndex) == offsetof(sceneFileSkinVertex, boneIndex));
// The actor reader hands the creation block in the file's header straight to qnActor_Create, so
// both sides must agree on its length.
static_assert(qnACTOR_CREATION_BLOCK_SIZE == qnSCENEFILE_CREATION_BLOCK_SIZE);

// The least a primitive group takes in a geometry chunk: its header and its material.
#define qnSCENEFILE_MIN_PRIM_GROUP_SIZE ((uint64_t)sizeof(sceneFilePrimGroupHeader) + sizeof(sceneFileMaterialHeader))

// Records

// A chunk being read: its header and how much of its body is left. Every body
// read goes through it, so nothing is read or allocated beyond the chunk.
struct qnSceneFileChunk
{
    // Kept after opening because the readers take the object's name from it, once OpenChunk has
    // checked that the name is terminated.
    sceneFileChunkHeader header;
    uint32_t bodyLeft;   // bytes of the body not yet read; the chunk lies wholly within the stream
};

// One entity of the tree being read, on the stack: the chunks from the root
// down to the one being read, so that a chunk met again is refused.
struct qnSceneFileTreeLevel
{
    // Identifies the chunk: two levels with the same start are the same chunk, whatever their
    // names.
    int32_t start;                          // of the entity's chunk
    uint32_t depth;                         // 1 for the root
    const qnSceneFileTreeLevel *pParent;
};

// Called with the stream at the chunk's header, which the reader reads again itself. Returns null
// when the chunk does not load, and may leave the stream anywhere.
typedef qnEntity *(*qnSceneFileEntityReader)(qnFileStream *pFileStream);
// Returns void so that ReadNamedPart can serve unrelated types. The caller casts the result back,
// so a reader must return exactly the pointer type its caller expects.
typedef void *(*qnSceneFilePartReader)(qnFileStream *pFileStream);

// One row of the table that maps a chunk type to its reader. A type without a row cannot be part
// of an entity tree.
struct qnSceneFileEntityType
{
    uint32_t type;
    const char *pName;           // for messages
    qnSceneFileEntityReader pRead;
};

// Internal functions: stream and chunk access

static bool qnSceneFileManager_Read(qnFileStream *pFileStream, void *pBuffer, uint32_t size)
{
    // Byte-sized elements: loose and pak streams then both count bytes.
    return pFileStream->Read(pBuffer, 1, (int)size, pFileStream) == (int)size;
}

// Takes 64 bits so that callers can pass the sum of a start and a chunk size without it wrapping.
// A chunk at byte 100 with size 4294967280 gives 4294967380, which is refused here; in 32 bits it
// would have wrapped to 84 and sent a walk backwards.
static bool qnSceneFileManager_SeekTo(qnFileStream *pFileStream, int64_t position)
{
    // The stream's Seek takes an int, so a larger position would change its value in the cast
    // below.
    if (position < 0 || position > INT32_MAX)
        return false;
    return pFileStream->Seek(pFileStream, (int)position, 0) == 0;
}

// The field holds a terminated text.
static bool qnSceneFileManager_IsName(const char *pField, size_t size)
{
    // The search stops at the field's size, so a field without a terminator is never read past its
    // end.
    return std::memchr(pField, 0, size) != nullptr;
}

// Compares without regard to case. The termination test must come first, since the comparison runs
// to the terminator; a field without one simply matches nothing. pField must be a full name field,
// qnSCENEFILE_NAME_LENGTH bytes long.
static bool qnSceneFileManager_NameMatches(const char *pField, const char *pName)
{
    return qnSceneFileManager_IsName(pField, qnSCENEFILE_NAME_LENGTH) && qnString_CompareNoCase(pField, pName) == 0;
}

// Measures the stream by going to its end and back. On success the position is what it was before;
// on failure pEnd is not written.
static bool qnSceneFileManager_GetStreamEnd(qnFileStream *pFileStream, int64_t *pEnd)
{
    int here = pFileStream->Tell(pFileStream);
    if (here < 0 || pFileStream->Seek(pFileStream, 0, 2) != 0)
        return false;
    int end = pFileStream->Tell(pFileStream);
    // The seek back comes before the test of end, so that a failed Tell still returns the stream
    // to its old place.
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
    // Cleared first so that the header is defined even when nothing could be read: the actor
    // reader prints the name from it after a failed open.
    std::memset(pChunk, 0, sizeof(*pChunk));
    int start = pFileStream->Tell(pFileStream);
    // On success the stream is left just behind the header, at the first byte of the body.
    if (start < 0 || !qnSceneFileManager_Read(pFileStream, &pChunk->header, qnSCENEFILE_CHUNK_HEADER_SIZE))
        return false;
    const sceneFileChunkHeader &header = pChunk->header;
    // Nothing in the header may be used before these tests. The names are later handed on as
    // ordinary strings, and the size is subtracted from below.
    if ((type && header.type != type) || header.size < qnSCENEFILE_CHUNK_HEADER_SIZE ||
        !qnSceneFileManager_IsName(header.name, sizeof(header.name)) ||
        !qnSceneFileManager_IsName(header.parentName, sizeof(header.parentName)))
        return false;
    int64_t end;
    // Added in 64 bits, so a huge size cannot wrap to a small end. In a stream of 300 bytes a
    // chunk at byte 200 may have size 100, which ends exactly at 300, but not 101.
    if (!qnSceneFileManager_GetStreamEnd(pFileStream, &end) || (int64_t)start + header.size > end)
        return false;
    // Cannot go below zero, because the size was found to cover the header.
    pChunk->bodyLeft = header.size - qnSCENEFILE_CHUNK_HEADER_SIZE;
    return true;
}

// The body holds size bytes more.
static bool qnSceneFileManager_Holds(const qnSceneFileChunk *pChunk, uint64_t size)
{
    // The size is 64 bits wide so that callers can multiply 32-bit counts from the file by element
    // sizes and compare the full result. Call it before allocating: it is what keeps a damaged
    // count from asking for more memory than the chunk could fill.
    return size <= pChunk->bodyLeft;
}

// Reads the next size bytes of the body. A request for more than is left fails without reading
// anything, so a reader can neither run into the following chunk nor take its bytes for its own.
static bool qnSceneFileManager_ReadBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk, void *pBuffer,
                                        uint64_t size)
{
    // The cast loses nothing: by then size is no larger than bodyLeft, which is 32 bits wide.
    if (size > pChunk->bodyLeft || !qnSceneFileManager_Read(pFileStream, pBuffer, (uint32_t)size))
        return false;
    pChunk->bodyLeft -= (uint32_t)size;
    return true;
}

// Internal functions: objects that are not entities

static bool qnSceneFileManager_ReadCollisionMeshBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                                     qnCollisionMesh *pCollisionMesh)
{
    // The arrays hang on the mesh as soon as they are allocated. The early returns therefore free
    // nothing; the caller destroys the mesh when this gives false.
    sceneFileCollisionMeshHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
        return false;
    // A mesh without vertices or triangles is as unusable as the empty allocation it would need.
    uint64_t size = (uint64_t)header.numberOfVerts * sizeof(qnVector) +
                    (uint64_t)header.numberOfTriangles * sizeof(qnCollisionTriangle);
    // Both arrays are weighed together before either is allocated.
    if (!header.numberOfVerts || !header.numberOfTriangles || !qnSceneFileManager_Holds(pChunk, size))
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
        // Checked once here so that the queries need not check. With 8 vertices the indices 0 to 7
        // pass and 8 fails the whole mesh.
        for (uint16_t vertIndex : pTriangles[i].vertIndices)
        {
            if (vertIndex >= header.numberOfVerts)
                return false;
        }
    }
    return true;
}

// Fills the map from three arrays that follow each other in the file: vertices, cells, path table.
// Nothing is freed on failure, since the caller then destroys the map with whatever it holds.
static bool qnSceneFileManager_ReadNavigationMapBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                                     qnNavigationMap *pNavigationMap)
{
    sceneFileNavigationMapHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
        return false;
    uint64_t vertsSize = (uint64_t)header.numberOfVerts * sizeof(qnVector);
    uint64_t cellsSize = (uint64_t)header.numberOfCells * sizeof(qnNavigationCell);
    // The path table has one row per cell; the row length comes in 32-bit words, hence the factor
    // 4 to get bytes.
    uint64_t tableSize = (uint64_t)qnSceneFile_PathTableRowWords(header.numberOfCells) * header.numberOfCells * 4;
    if (!qnSceneFileManager_Holds(pChunk, vertsSize + cellsSize + tableSize))
        return false;
    qnVector *pVerts = qnNavigationMap_AllocateVerts(pNavigationMap, header.numberOfVerts);
    qnNavigationCell *pCells = qnNavigationMap_AllocateCells(pNavigationMap, header.numberOfCells);
    // The order of the tests matters. It follows the order in the file, and the path table is
    // asked for only after the cells, whose count gives its size, have been allocated.
    if (!pVerts || !pCells || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pVerts, vertsSize) ||
        !qnSceneFileManager_ReadBody(pFileStream, pChunk, pCells, cellsSize) ||
        !qnSceneFileManager_ReadBody(pFileStream, pChunk, qnNavigationMap_GetPathTable(pNavigationMap), tableSize))
        return false;
    // Corners and neighbours index the map's own arrays.
    for (uint32_t i = 0; i < header.numberOfCells; ++i)
    {
        for (int corner = 0; corner < 3; ++corner)
        {
            // Signed, because -1 stands for an edge without a neighbour. With 10 cells the values
            // -1 to 9 pass, while -2 and 10 are refused. The sign is tested before the cast, which
            // would turn a negative value into a large positive one.
            int32_t neighbour = pCells[i].neighbours[corner];
            if (pCells[i].vertIndices[corner] >= header.numberOfVerts ||
                neighbour < -1 || (neighbour >= 0 && (uint32_t)neighbour >= header.numberOfCells))
                return false;
        }
    }
    return true;
}

// Internal functions: parts found by name

// Reads the chunk of that name and type, searched from the start of the file,
// and puts the stream back where it was, whether or not it was found.
static void *qnSceneFileManager_ReadNamedPart(qnFileStream *pFileStream, const char *pName, uint32_t type,
                                              qnSceneFilePartReader pRead)
{
    // Remembered because the caller is in the middle of its own work. Calls nest, as when a world
    // reads its sky mesh and that mesh reads its geometry, and each one restores its own position.
    int here = pFileStream->Tell(pFileStream);
    if (here < 0)
        return nullptr;
    void *pPart = nullptr;
    // The search starts at byte 0, so a part may lie before or after the chunk that names it.
    // FindChunk stops at the header of the first match, which is where the reader must start.
    if (qnSceneFileManager_SeekTo(pFileStream, 0) && qnSceneFileManager_FindChunk(pFileStream, pName, nullptr, type))
        pPart = pRead(pFileStream);
    // A stream that cannot go back fails the caller's next read.
    qnSceneFileManager_SeekTo(pFileStream, here);
    return pPart;
}

// Internal functions: geometry

static bool qnSceneFileManager_ReadMaterial(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                            qnPrimGroup *pPrimGroup)
{
    // Reads the material that ends a primitive group and gives it to the group. Until that
    // handover the material belongs to this function.
    sceneFileMaterialHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)) ||
        !qnSceneFileManager_IsName(header.textureFileName, sizeof(header.textureFileName)))
        return false;
    qnMaterial *pMaterial = qnMaterial_Create();
    if (!pMaterial)
        return false;
    // An empty file name means a material without a texture and is no failure.
    if (header.textureFileName[0])
    {
        // A texture that is named but does not load fails the material, and through it the group
        // and the whole geometry.
        qnTextureInterface *pTexture = qnTextureManager_Load(header.textureFileName);
        if (!pTexture)
        {
            qnMaterial_Destroy(pMaterial);
            return false;
        }
        qnMaterial_SetTexture(pMaterial, pTexture);
    }
    // From here on destroying the group destroys the material too, so this comes after the last
    // step that can fail.
    qnPrimGroup_SetMaterial(pPrimGroup, pMaterial);
    return true;
}

// A group with its indices and material; null on failure. The geometry checks
// the indices against its arrays when it takes the group.
static qnPrimGroup *qnSceneFileManager_ReadPrimGroup(qnFileStream *pFileStream, qnSceneFileChunk *pChunk)
{
    // Reads one group in the order of the file: header, indices, material. The stream must stand
    // at a group's header, which is why the groups of a geometry can only be read one after
    // another.
    sceneFilePrimGroupHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
        return nullptr;
    uint64_t indicesSize = (uint64_t)header.numberOfVertIndices * sizeof(uint16_t);
    // Room for the material is demanded as well, since one follows the indices of each group. With
    // 6 indices the body must still hold 12 bytes and a material header before the group is
    // allocated.
    if (!qnSceneFileManager_Holds(pChunk, indicesSize + sizeof(sceneFileMaterialHeader)))
        return nullptr;
    qnPrimGroup *pPrimGroup = qnPrimGroup_Create(header.numberOfVertIndices);
    if (!pPrimGroup)
        return nullptr;
    qnPrimGroup_SetPrimitiveType(pPrimGroup, header.primitiveType);
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, qnPrimGroup_GetVertIndices(pPrimGroup), indicesSize) ||
        !qnSceneFileManager_ReadMaterial(pFileStream, pChunk, pPrimGroup))
    {
        // The group is in no chain yet, so it can go without any links being mended. If the
        // material failed, it was destroyed in ReadMaterial and never reached the group.
        qnPrimGroup_Destroy(pPrimGroup);
        return nullptr;
    }
    return pPrimGroup;
}

// Fills a new geometry in file order: header, vertices, colours, texture coordinates, then the
// groups. The geometry checks a group's indices against its arrays when it takes the group, so the
// arrays must be in place first. On false the caller destroys the geometry with all it has
// received.
static bool qnSceneFileManager_ReadMeshGeomBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                                qnMeshGeom *pMeshGeom)
{
    sceneFileMeshGeomHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
        return false;
    qnMeshGeom_SetName(pMeshGeom, pChunk->header.name);
    qnMeshGeom_SetBBox(pMeshGeom, &header.bbox);
    qnMeshGeom_SetFlags(pMeshGeom, header.flags);

    // Each array must have an element: the memory manager refuses empty blocks.
    uint64_t vertsSize = (uint64_t)header.numberOfVerts * sizeof(qnVector);
    uint64_t coloursSize = (uint64_t)header.numberOfVertColours * sizeof(qnColour);
    uint64_t coordsSize = (uint64_t)header.numberOfTextureCoords * sizeof(qnTextureCoord);
    // The least size of the groups is added so that a damaged group count is refused before
    // anything is allocated. The groups' indices are not counted in this sum; ReadPrimGroup checks
    // them against what is left when it comes to them. The group size is a 64-bit constant, so the
    // product is 64 bits wide too.
    if (!header.numberOfVerts || !header.numberOfVertColours || !header.numberOfTextureCoords ||
        !qnSceneFileManager_Holds(pChunk, vertsSize + coloursSize + coordsSize +
                                              header.numberOfPrimGroups * qnSCENEFILE_MIN_PRIM_GROUP_SIZE))
        return false;
    qnVector *pVerts = qnMeshGeom_CreateVerts(pMeshGeom, header.numberOfVerts);
    if (!pVerts || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pVerts, vertsSize))
        return false;
    qnColour *pVertColours = qnMeshGeom_CreateVertColours(pMeshGeom, header.numberOfVertColours);
    if (!pVertColours || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pVertColours, coloursSize))
        return false;
    qnTextureCoord *pTextureCoords = qnMeshGeom_CreateTextureCoords(pMeshGeom, header.numberOfTextureCoords);
    if (!pTextureCoords || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pTextureCoords, coordsSize))
        return false;
    for (uint32_t i = 0; i < header.numberOfPrimGroups; ++i)
    {
        qnPrimGroup *pPrimGroup = qnSceneFileManager_ReadPrimGroup(pFileStream, pChunk);
        if (!pPrimGroup)
            return false;
        // A group that is refused was not taken over and has to be destroyed here. Those added
        // earlier belong to the geometry.
        if (!qnMeshGeom_AddPrimGroup(pMeshGeom, pPrimGroup))
        {
            qnPrimGroup_Destroy(pPrimGroup);
            return false;
        }
    }
    return true;
}

// Opens the chunk and fills a new geometry from it. The result is either complete or null: a
// half-filled geometry is destroyed before returning. If the geometry could not be created, the
// null passes through the last return.
static void *qnSceneFileManager_ReadMeshGeomChunk(qnFileStream *pFileStream)
{
    qnSceneFileChunk chunk;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_MeshGeom, &chunk))
        return nullptr;
    qnMeshGeom *pMeshGeom = qnMeshGeom_Create();
    if (pMeshGeom && !qnSceneFileManager_ReadMeshGeomBody(pFileStream, &chunk, pMeshGeom))
    {
        qnMeshGeom_Destroy(pMeshGeom);
        return nullptr;
    }
    return pMeshGeom;
}

// Shared by name when loaded already, else read from the file. Takes no reference: the mesh does.
static qnMeshGeom *qnSceneFileManager_GetMeshGeom(qnFileStream *pFileStream, const char *pName)
{
    // Looking here first lets several meshes share one geometry, and saves a second walk through
    // the file. The match is by name alone, so a geometry already loaded wins over a chunk of that
    // name in this file.
    qnMeshGeom *pMeshGeom = qnMeshManager_FindMeshGeom(pName);
    if (pMeshGeom)
        return pMeshGeom;
    return (qnMeshGeom *)qnSceneFileManager_ReadNamedPart(pFileStream, pName, SceneFileChunk_MeshGeom,
                                                          qnSceneFileManager_ReadMeshGeomChunk);
}

// A geometry obtained for a mesh that was not built. One that no mesh uses was
// read for it and goes again; one in use belongs to others and is left alone.
static void qnSceneFileManager_DropMeshGeom(qnMeshGeom *pMeshGeom)
{
    // Null is accepted, so callers can pass on whatever they got.
    if (pMeshGeom && pMeshGeom->referenceCount <= 0)
        qnMeshGeom_Destroy(pMeshGeom);
}

// Reads the bones and links them by index. The hierarchy was created with all its bones, so a link
// may point at a bone whose header comes later in the file. Only the range of each index is
// checked here; whether the links form one tree is decided when the geometry takes the hierarchy.
static bool qnSceneFileManager_ReadBones(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                         qnAnimHierarchy *pAnimHierarchy, uint32_t numberOfBones, int32_t rootBoneIndex)
{
    if (rootBoneIndex < 0 || (uint32_t)rootBoneIndex >= numberOfBones)
        return false;
    qnAnimHierarchy_SetRootBone(pAnimHierarchy, qnAnimHierarchy_GetBone(pAnimHierarchy, (uint32_t)rootBoneIndex));
    for (uint32_t i = 0; i < numberOfBones; ++i)
    {
        sceneFileBoneHeader header;
        if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
            return false;
        // Both links are checked before either is set. With 20 bones a link must be 0 to 19 or
        // qnSCENEFILE_NO_INDEX.
        const int32_t links[2] = {header.firstChildIndex, header.nextSiblingIndex};
        for (int32_t link : links)
        {
            if (link != qnSCENEFILE_NO_INDEX && (link < 0 || (uint32_t)link >= numberOfBones))
                return false;
        }
        qnBone *pBone = qnAnimHierarchy_GetBone(pAnimHierarchy, i);
        qnAnimKeyFrame keyFrame;
        // The two key frame records are different types of the same layout, as asserted at the
        // top, so the bytes are copied rather than the record assigned.
        std::memcpy(&keyFrame, &header.keyFrame, sizeof(keyFrame));
        qnBone_SetKeyFrame(pBone, &keyFrame);
        // Without a link nothing is set, and the bone keeps what the hierarchy gave it at
        // creation.
        if (links[0] != qnSCENEFILE_NO_INDEX)
            qnBone_SetFirstChild(pBone, qnAnimHierarchy_GetBone(pAnimHierarchy, (uint32_t)links[0]));
        if (links[1] != qnSCENEFILE_NO_INDEX)
            qnBone_SetNextSibling(pBone, qnAnimHierarchy_GetBone(pAnimHierarchy, (uint32_t)links[1]));
    }
    return true;
}

// Works like the mesh version, with bones after the groups. The skeleton comes last in the file
// and is also attached last, when the vertices that refer to its bones have been read.
static bool qnSceneFileManager_ReadSkinGeomBody(qnFileStream *pFileStream, qnSceneFileChunk *pChunk,
                                                qnSkinGeom *pSkinGeom)
{
    sceneFileSkinGeomHeader header;
    if (!qnSceneFileManager_ReadBody(pFileStream, pChunk, &header, sizeof(header)))
        return false;
    qnSkinGeom_SetName(pSkinGeom, pChunk->header.name);
    qnSkinGeom_SetFlags(pSkinGeom, header.flags);

    uint64_t vertsSize = (uint64_t)header.numberOfVerts * sizeof(qnSkinVert);
    uint64_t coloursSize = (uint64_t)header.numberOfVertColours * sizeof(qnColour);
    uint64_t coordsSize = (uint64_t)header.numberOfTextureCoords * sizeof(qnTextureCoord);
    // Sized by the file's record, unlike the arrays above: bones are converted one at a time
    // instead of being read straight into the engine's own.
    uint64_t bonesSize = (uint64_t)header.numberOfBones * sizeof(sceneFileBoneHeader);
    if (!header.numberOfVerts || !header.numberOfVertColours || !header.numberOfTextureCoords ||
        !header.numberOfBones ||
        !qnSceneFileManager_Holds(pChunk, vertsSize + coloursSize + coordsSize + bonesSize +
                                              header.numberOfPrimGroups * qnSCENEFILE_MIN_PRIM_GROUP_SIZE))
        return false;
    qnSkinVert *pVerts = qnSkinGeom_CreateVerts(pSkinGeom, header.numberOfVerts);
    if (!pVerts || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pVerts, vertsSize))
        return false;
    qnColour *pVertColours = qnSkinGeom_CreateVertColours(pSkinGeom, header.numberOfVertColours);
    if (!pVertColours || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pVertColours, coloursSize))
        return false;
    qnTextureCoord *pTextureCoords = qnSkinGeom_CreateTextureCoords(pSkinGeom, header.numberOfTextureCoords);
    if (!pTextureCoords || !qnSceneFileManager_ReadBody(pFileStream, pChunk, pTextureCoords, coordsSize))
        return false;
    for (uint32_t i = 0; i < header.numberOfPrimGroups; ++i)
    {
        qnPrimGroup *pPrimGroup = qnSceneFileManager_ReadPrimGroup(pFileStream, pChunk);
        if (!pPrimGroup)
            return false;
        // As with a mesh, a refused group is still ours to destroy.
        if (!qnSkinGeom_AddPrimGroup(pSkinGeom, pPrimGroup))
        {
            qnPrimGroup_Destroy(pPrimGroup);
            return false;
        }
    }

    // The geometry refuses a skeleton that is not one tree over every bone, or
    // a vertex whose bone it does not have.
    qnAnimHierarchy *pAnimHierarchy = qnAnimHierarchy_Create(header.numberOfBones);
    if (!pAnimHierarchy)
        return false;
    // The hierarchy is offered to the geometry only when all bones were read. It changes owner
    // only if the geometry accepts it, so either failure leaves it to be destroyed here.
    if (!qnSceneFileManager_ReadBones(pFileStream, pChunk, pAnimHierarchy, header.numberOfBones,
                                      header.rootBoneIndex) ||
        !qnSkinGeom_SetAnimHierarchy(pSkinGeom, pAnimHierarchy))
    {
        qnAnimHierarchy_Destroy(pAnimHierarchy);
        return false;
    }
    return true;
}

// The skin counterpart of ReadMeshGeomChunk: a complete geometry or null, never one in between.
static void *qnSceneFileManager_ReadSkinGeomChunk(qnFileStream *pFileStream)
{
    qnSceneFileChunk chunk;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_SkinGeom, &chunk))
        return nullptr;
    qnSkinGeom *pSkinGeom = qnSkinGeom_Create();
    if (pSkinGeom && !qnSceneFileManager_ReadSkinGeomBody(pFileStream, &chunk, pSkinGeom))
    {
        qnSkinGeom_Destroy(pSkinGeom);
        return nullptr;
    }
    return pSkinGeom;
}

// Shared by name or read, and counted once on behalf of the skin that will use it.
static qnSkinGeom *qnSceneFileManager_GetSkinGeom(qnFileStream *pFileStream, const char *pName)
{
    qnSkinGeom *pSkinGeom = qnSkinManager_FindSkinGeom(pName);
    if (!pSkinGeom)
        pSkinGeom = (qnSkinGeom *)qnSceneFileManager_ReadNamedPart(pFileStream, pName, SceneFileChunk_SkinGeom,
                                                                   qnSceneFileManager_ReadSkinGeomChunk);
    // The reference is taken for a geometry that was found as well as for one just read. The
    // caller therefore has exactly one to pass on or release, and need not know which case it was.
    return pSkinGeom ? qnSkinGeom_AddRef(pSkinGeom) : nullptr;
}

// Internal functions: entities

static qnMesh *qnSceneFileManager_ReadMesh(qnFileStream *pFileStream)
{
    // Returns the mesh itself, not its entity, because a world also reads its sky mesh through
    // this function.
    qnSceneFileChunk chunk;
    sceneFileMeshHeader header;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_Mesh, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)) ||
        !qnSceneFileManager_IsName(header.meshGeomName, sizeof(header.meshGeomName)) ||
        !qnSceneFileManager_IsName(header.lowDetailMeshGeomName, sizeof(header.lowDetailMeshGeomName)))
        return nullptr;

    // An empty name means that the mesh has no low detail version. A name that is given must lead
    // to a geometry, or the mesh fails.
    const bool bLowDetail = header.lowDetailMeshGeomName[0] != 0;
    qnMeshGeom *pMeshGeom = qnSceneFileManager_GetMeshGeom(pFileStream, header.meshGeomName);
    // Not looked for when the main geometry is missing, since the mesh is lost in any case.
    qnMeshGeom *pLodMeshGeom =
        pMeshGeom && bLowDetail ? qnSceneFileManager_GetMeshGeom(pFileStream, header.lowDetailMeshGeomName) : nullptr;
    qnMesh *pMesh = pMeshGeom && (pLodMeshGeom || !bLowDetail) ? qnMesh_Create() : nullptr;
    if (!pMesh)
    {
        // Both names may lead to the same geometry. It must then be dropped once only, as the
        // second call would look into a block already destroyed.
        if (pLodMeshGeom != pMeshGeom)
            qnSceneFileManager_DropMeshGeom(pLodMeshGeom);
        qnSceneFileManager_DropMeshGeom(pMeshGeom);
        return nullptr;
    }
    // Must come before the box and flags are set below, which would otherwise be overwritten by
    // those of the geometry.
    qnMesh_SetMeshGeom(pMesh, pMeshGeom);
    if (pLodMeshGeom)
        qnMesh_SetLodMeshGeom(pMesh, pLodMeshGeom);
    // The file's box and flags replace what the geometry gave.
    qnEntity_SetName(&pMesh->entity, chunk.header.name);
    qnEntity_SetLocalTransformMatrix(&pMesh->entity, &header.localTransformMatrix);
    qnEntity_SetBBox(&pMesh->entity, &header.bbox);
    qnEntity_SetFlags(&pMesh->entity, header.flags);
    return pMesh;
}

// Gives ReadMesh the signature that the entity table needs. Null is tested first, because the
// address of a member of a null mesh need not be null.
static qnEntity *qnSceneFileManager_ReadMeshEntity(qnFileStream *pFileStream)
{
    qnMesh *pMesh = qnSceneFileManager_ReadMesh(pFileStream);
    return pMesh ? &pMesh->entity : nullptr;
}

static qnEntity *qnSceneFileManager_ReadSkinEntity(qnFileStream *pFileStream)
{
    qnSceneFileChunk chunk;
    sceneFileSkinHeader header;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_Skin, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)) ||
        !qnSceneFileManager_IsName(header.skinGeomName, sizeof(header.skinGeomName)))
        return nullptr;
    // The detour for the geometry moves the stream, but the header has been copied to the stack by
    // then and nothing more is read from this chunk.
    qnSkinGeom *pSkinGeom = qnSceneFileManager_GetSkinGeom(pFileStream, header.skinGeomName);
    if (!pSkinGeom)
        return nullptr;
    // The skin keeps the reference taken for it, and gives it back when destroyed.
    qnSkin *pSkin = qnSkin_Create();
    // Until SetSkinGeom succeeds, the reference taken by GetSkinGeom belongs to this function. On
    // failure the skin is destroyed, if there is one, and the reference is released separately.
    if (!pSkin || !qnSkin_SetSkinGeom(pSkin, pSkinGeom))
    {
        if (pSkin)
            qnSkin_Destroy(pSkin);
        qnSkinGeom_Release(pSkinGeom);
        return nullptr;
    }
    qnEntity_SetName(&pSkin->entity, chunk.header.name);
    qnEntity_SetLocalTransformMatrix(&pSkin->entity, &header.localTransformMatrix);
    qnEntity_SetFlags(&pSkin->entity, header.flags);
    return &pSkin->entity;
}

// Builds an emitter from a single header; the chunk has no arrays behind it that are read. The
// texture name must be terminated before it is passed on to the creation.
static qnEntity *qnSceneFileManager_ReadParticleEmitterEntity(qnFileStream *pFileStream)
{
    qnSceneFileChunk chunk;
    sceneFileParticleEmitterHeader h;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_ParticleEmitter, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &h, sizeof(h)) ||
        !qnSceneFileManager_IsName(h.textureFileName, sizeof(h.textureFileName)))
        return nullptr;
    qnParticleEmitter *pEmitter = qnParticleEmitter_Create(h.textureFileName, h.numberOfParticles, nullptr);
    if (!pEmitter)
        return nullptr;
    // The emitter keeps no name, so it never receives children.
    qnEntity_SetLocalTransformMatrix(&pEmitter->entity, &h.localTransformMatrix);
    qnParticleEmitter_SetStartSize(pEmitter, h.startHalfWidth, h.startHalfHeight);
    qnParticleEmitter_SetEndSize(pEmitter, h.endHalfWidth, h.endHalfHeight);
    // Here and in the spin, offset and direction calls the maximum goes first and the minimum
    // second. The two have the same type, so the compiler would not notice them swapped.
    qnParticleEmitter_SetSpeed(pEmitter, h.maxSpeed, h.minSpeed);
    qnParticleEmitter_SetSpin(pEmitter, h.maxSpin, h.minSpin);
    qnParticleEmitter_SetPosOffset(pEmitter, &h.maxPosOffset, &h.minPosOffset);
    qnParticleEmitter_SetForce(pEmitter, &h.force);
    qnParticleEmitter_SetDirection(pEmitter, &h.maxDirection, &h.minDirection);
    qnParticleEmitter_SetColours(pEmitter, h.startColour, h.endColour);
    qnParticleEmitter_SetBlend(pEmitter, h.srcBlend, h.destBlend);
    qnParticleEmitter_SetEmissionInterval(pEmitter, h.emissionInterval);
    qnParticleEmitter_SetParticleLifetime(pEmitter, (int32_t)h.particleLifetime);
    qnParticleEmitter_SetEffectFlags(pEmitter, h.effectFlags);
    // The box is calculated from the emitter instead of being read, and only after the settings
    // above have been made.
    qnParticleEmitter_CalculateBBox(pEmitter);
    // Adds the culling flag to those the emitter already has; setting it alone would clear the
    // others.
    qnEntity_SetFlags(&pEmitter->entity, qnEntity_GetFlags(&pEmitter->entity) | EntityFlag_Cull);
    return &pEmitter->entity;
}

static qnEntity *qnSceneFileManager_ReadActorEntity(qnFileStream *pFileStream)
{
    qnSceneFileChunk chunk;
    sceneFileActorHeader header;
    // Taken before the chunk is opened, because the message below needs the start and the stream
    // has moved on by then.
    int start = pFileStream->Tell(pFileStream);
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_Actor, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)) ||
        !qnSceneFileManager_IsName(header.className, sizeof(header.className)))
    {
        // The open may have failed precisely because the name has no terminator, so one is forced
        // before the name is printed. If not even the header could be read, the name is empty, as
        // OpenChunk clears it first.
        chunk.header.name[sizeof(chunk.header.name) - 1] = 0;
        qnFileManager_ReportFault(pFileStream, "the actor chunk '%s' at byte %d is damaged", chunk.header.name, start);
        return nullptr;
    }
    // An actor its class refuses (or a class the game does not have) is the game's choice, not a fault.
    qnActor *pActor = qnActor_Create(chunk.header.name, header.className, header.creationBlock);
    return pActor ? &pActor->entity : nullptr;
}

// Must return the mesh pointer and not its entity: the world reader casts the result back to a
// mesh.
static void *qnSceneFileManager_ReadSkyMeshPart(qnFileStream *pFileStream)
{
    return qnSceneFileManager_ReadMesh(pFileStream);
}

// Exists for its return type. Calling the reader through a pointer to a different function type
// would be undefined, so a small function converts the result instead.
static void *qnSceneFileManager_ReadCollisionMeshPart(qnFileStream *pFileStream)
{
    return qnSceneFileManager_ReadCollisionMesh(pFileStream);
}

// Same purpose as the collision mesh function above.
static void *qnSceneFileManager_ReadNavigationMapPart(qnFileStream *pFileStream)
{
    return qnSceneFileManager_ReadNavigationMap(pFileStream);
}

// Reads a world and up to three parts it names: sky mesh, collision mesh and navigation map. An
// empty name means the world has no such part. The first part that fails stops the reading of the
// others.
static qnEntity *qnSceneFileManager_ReadWorldEntity(qnFileStream *pFileStream)
{
    qnSceneFileChunk chunk;
    sceneFileWorldHeader header;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_World, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)) ||
        !qnSceneFileManager_IsName(header.skyMeshName, sizeof(header.skyMeshName)) ||
        !qnSceneFileManager_IsName(header.collisionMeshName, sizeof(header.collisionMeshName)) ||
        !qnSceneFileManager_IsName(header.navigationMapName, sizeof(header.navigationMapName)))
        return nullptr;
    qnWorld *pWorld = qnWorld_Create();
    if (!pWorld)
        return nullptr;
    qnEntity_SetName(&pWorld->entity, chunk.header.name);

    // A part that is named must be there and load; the world owns each at once.
    bool bWhole = true;
    if (header.skyMeshName[0])
    {
        qnMesh *pSkyMesh = (qnMesh *)qnSceneFileManager_ReadNamedPart(pFileStream, header.skyMeshName, SceneFileChunk_Mesh,
                                                                      qnSceneFileManager_ReadSkyMeshPart);
        if (pSkyMesh)
            qnWorld_SetSkyMesh(pWorld, pSkyMesh);
        // Replaces the earlier value, which is why the blocks below are entered only while it is
        // still true. Otherwise a later success would hide this failure.
        bWhole = pSkyMesh != nullptr;
    }
    if (bWhole && header.collisionMeshName[0])
    {
        qnCollisionMesh *pCollisionMesh = (qnCollisionMesh *)qnSceneFileManager_ReadNamedPart(
            pFileStream, header.collisionMeshName, SceneFileChunk_CollisionMesh, qnSceneFileManager_ReadCollisionMeshPart);
        if (pCollisionMesh)
            qnWorld_SetCollisionMesh(pWorld, pCollisionMesh);
        bWhole = pCollisionMesh != nullptr;
    }
    if (bWhole && header.navigationMapName[0])
    {
        qnNavigationMap *pNavigationMap = (qnNavigationMap *)qnSceneFileManager_ReadNamedPart(
            pFileStream, header.navigationMapName, SceneFileChunk_NavigationMap, qnSceneFileManager_ReadNavigationMapPart);
        if (pNavigationMap)
            qnWorld_SetNavigationMap(pWorld, pNavigationMap);
        bWhole = pNavigationMap != nullptr;
    }
    if (!bWhole)
    {
        // The parts already handed over belong to the world, so nothing else is freed here.
        qnWorld_Destroy(pWorld);
        return nullptr;
    }
    return &pWorld->entity;
}

// Internal functions: entity trees

// The entity readers by chunk type; other types are no entities.
static constexpr qnSceneFileEntityType s_entityTypes[] = {
    {SceneFileChunk_Mesh, "mesh", qnSceneFileManager_ReadMeshEntity},
    {SceneFileChunk_Skin, "skin", qnSceneFileManager_ReadSkinEntity},
    {SceneFileChunk_ParticleEmitter, "particle emitter", qnSceneFileManager_ReadParticleEmitterEntity},
    {SceneFileChunk_Actor, "actor", qnSceneFileManager_ReadActorEntity},
    {SceneFileChunk_World, "world", qnSceneFileManager_ReadWorldEntity},
};

// Says which chunk of a tree did not load (what within it was wrong has been said by then, for
// the files it names) and why the tree could not take it.
static void qnSceneFileManager_ReportFailedEntity(qnFileStream *pFileStream, int32_t start, const char *pWhy,
                                                  bool bDidNotLoad)
{
    // The header is read afresh from start, since the reader that failed may have left the stream
    // anywhere. This moves the stream; the tree reader goes back to the child's start by itself.
    // bDidNotLoad is true only if a reader was tried, so an actor refused for its depth or
    // ancestry is still reported here.
    sceneFileChunkHeader header;
    if (!qnSceneFileManager_SeekTo(pFileStream, start) || !qnSceneFileManager_Read(pFileStream, &header, sizeof(header)))
    {
        // Without a readable header the position is all that can be told.
        qnFileManager_ReportFault(pFileStream, "the chunk at byte %d %s", (int)start, pWhy);
        return;
    }
    // Actors say what is wrong with them themselves.
    if (bDidNotLoad && header.type == SceneFileChunk_Actor)
        return;
    // Stays null for a type that has no reader, which selects the other message below.
    const char *pType = nullptr;
    for (const qnSceneFileEntityType &entityType : s_entityTypes)
    {
        if (entityType.type == header.type)
            pType = entityType.pName;
    }
    // This header has not been through OpenChunk, so its name may lack a terminator.
    header.name[sizeof(header.name) - 1] = 0;
    if (pType)
        qnFileManager_ReportFault(pFileStream, "the %s chunk '%s' at byte %d %s", pType, header.name, (int)start, pWhy);
    else
        qnFileManager_ReportFault(pFileStream, "the chunk '%s' at byte %d is of type %u, which is no entity, yet names a parent",
                                  header.name, (int)start, header.type);
}

// Reads the entity at the stream's position, then searches the whole file for chunks that name it
// as parent and calls itself for each. The levels live on the stack and point upwards, so they are
// valid only while their calls run. After a return the stream may stand anywhere.
static qnEntity *qnSceneFileManager_ReadEntityTreeAt(qnFileStream *pFileStream, bool bSkipFailedChildren,
                                                     const qnSceneFileTreeLevel *pParentLevel)
{
    qnSceneFileTreeLevel level = {pFileStream->Tell(pFileStream), pParentLevel ? pParentLevel->depth + 1 : 1,
                                  pParentLevel};
    if (level.start < 0)
        return nullptr;
    // Bounds the recursion. The root has depth 1, so a chain may be exactly
    // qnSCENEFILE_MAX_TREE_DEPTH entities long.
    if (level.depth > qnSCENEFILE_MAX_TREE_DEPTH)
    {
        qnSceneFileManager_ReportFailedEntity(pFileStream, level.start, "lies deeper in its tree than the engine goes", false);
        return nullptr;
    }
    // A chunk that is its own ancestor would be read below itself without end.
    for (const qnSceneFileTreeLevel *pLevel = pParentLevel; pLevel; pLevel = pLevel->pParent)
    {
        // Take a chunk at byte 0 that names itself as parent. It is read as the root, the search
        // for children finds byte 0 again, and the second level is refused here. Only the line of
        // ancestors is compared, not siblings.
        if (pLevel->start == level.start)
        {
            qnSceneFileManager_ReportFailedEntity(pFileStream, level.start, "is its own ancestor", false);
            return nullptr;
        }
    }

    qnEntity *pEntity = qnSceneFileManager_ReadEntity(pFileStream);
    if (!pEntity)
    {
        qnSceneFileManager_ReportFailedEntity(pFileStream, level.start, "does not load", true);
        return nullptr;
    }
    // Unnamed entities (particle emitters) have no children.
    const char *pName = qnEntity_GetName(pEntity);
    // The test also protects the search below: an empty name would match the chunks whose parent
    // name is empty, which are those without a parent.
    if (!pName[0])
        return pEntity;
    // Children may lie before their parent in the file, so the search cannot start from here.
    if (!qnSceneFileManager_SeekTo(pFileStream, 0))
    {
        qnEntity_Destroy(pEntity);
        return nullptr;
    }

    // Type 0 lets chunks of any type through. One that is no entity but names this parent then
    // fails in ReadEntity and is reported, instead of being passed over in silence.
    while (qnSceneFileManager_FindChunk(pFileStream, nullptr, pName, 0))
    {
        // Noted before the child is read, because that moves the stream to look for its parts and
        // its own children.
        int32_t childStart = pFileStream->Tell(pFileStream);
        qnEntity *pChild = qnSceneFileManager_ReadEntityTreeAt(pFileStream, bSkipFailedChildren, &level);
        if (pChild)
            qnEntity_AddChild(pEntity, pChild);
        else if (!bSkipFailedChildren)
        {
            // Without skipping, one failed child fails its parent, which in turn fails the one
            // above, up to the root. With skipping, the child is left out together with all that
            // would have hung below it.
            qnEntity_Destroy(pEntity);
            return nullptr;
        }
        // FindChunk would stop at the same child again if the stream were left at its header, so
        // the search goes on behind it. If that place cannot be reached, the entity is returned
        // with the children it has so far.
        if (!qnSceneFileManager_SeekTo(pFileStream, childStart) || !qnSceneFileManager_SkipChunk(pFileStream))
            break;
    }
    return pEntity;
}

// Operations

bool qnSceneFileManager_FindChunk(qnFileStream *pFileStream, const char *pName, const char *pParentName,
                                  uint32_t type)
{
    // The stream must stand at a chunk's header. A null name, a null parent name or type 0 leaves
    // that test out. On success the stream is at the header of the chunk found; on false its
    // position has no meaning.
    qnASSERT(pFileStream);
    for (;;)
    {
        int start = pFileStream->Tell(pFileStream);
        sceneFileChunkHeader header;
        // The normal end of the search: behind the last chunk there is no further header to read.
        if (start < 0 || !qnSceneFileManager_Read(pFileStream, &header, sizeof(header)))
            return false;
        // A size that does not cover its own header leads nowhere: the sequence ends there.
        if (header.size < qnSCENEFILE_CHUNK_HEADER_SIZE)
            return false;
        if ((!pName || qnSceneFileManager_NameMatches(header.name, pName)) &&
            (!pParentName || qnSceneFileManager_NameMatches(header.parentName, pParentName)) &&
            (type == 0 || header.type == type))
            return qnSceneFileManager_SeekTo(pFileStream, start);
        // Each step moves forward by at least a header, so the walk must end. With chunks of 100
        // and 60 bytes at the start of the file the headers are looked for at 0, 100 and 160.
        if (!qnSceneFileManager_SeekTo(pFileStream, (int64_t)start + header.size))
            return false;
    }
}

// Moves from a chunk's header to the next chunk, whatever the type. Used to go on searching behind
// a chunk that FindChunk has found.
bool qnSceneFileManager_SkipChunk(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    sceneFileChunkHeader header;
    if (!qnSceneFileManager_Read(pFileStream, &header, sizeof(header)) || header.size < qnSCENEFILE_CHUNK_HEADER_SIZE)
        return false;
    uint32_t bodySize = header.size - qnSCENEFILE_CHUNK_HEADER_SIZE;
    // Relative to the position behind the header. Seek takes an int, so a body larger than that is
    // refused instead of turning into a jump backwards.
    return bodySize <= INT32_MAX && pFileStream->Seek(pFileStream, (int)bodySize, 1) == 0;
}

// Only looks at the type and goes back, since the reader chosen from the table opens the chunk
// again from its header.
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
        if (entityType.type == header.type)
            return entityType.pRead(pFileStream);
    }
    // A chunk of a type without a reader gives null with the stream back at its header. No message
    // comes from here; the tree reader reports it.
    return nullptr;
}

// The stream must stand at the root's header. bSkipFailedChildren concerns the entities below the
// root: if the root itself does not load, the result is null either way.
qnEntity *qnSceneFileManager_ReadEntityTree(qnFileStream *pFileStream, bool bSkipFailedChildren)
{
    qnASSERT(pFileStream);
    return qnSceneFileManager_ReadEntityTreeAt(pFileStream, bSkipFailedChildren, nullptr);
}

// The key frames are read in one go, from bone 0, frame 0 onwards. With 2 bones and 3 frames the
// first three belong to bone 0 and the next three to bone 1. A sequence whose frames cannot all be
// read is destroyed.
qnAnimSequence *qnSceneFileManager_ReadAnimSequence(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    qnSceneFileChunk chunk;
    sceneFileAnimSequenceHeader header;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_AnimSequence, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)))
        return nullptr;
    uint64_t numberOfKeyFrames = (uint64_t)header.numberOfBones * header.numberOfFrames;
    if (!qnSceneFileManager_Holds(&chunk, numberOfKeyFrames * sizeof(qnAnimKeyFrame)))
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

// Adds marks to a sequence that is already loaded; its duration must be known, as the times are
// checked against it. On any failure before the last line the sequence has not been touched.
bool qnSceneFileManager_ReadAnimMarks(qnFileStream *pFileStream, qnAnimSequence *pAnimSequence)
{
    qnASSERT(pFileStream && pAnimSequence);
    qnSceneFileChunk chunk;
    sceneFileAnimMarksHeader header;
    // The upper limit must be tested before the marks are read, because they go into an array of
    // fixed size on the stack. A chunk with no marks counts as a failure.
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_AnimMarks, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)) || header.numberOfMarks == 0 ||
        header.numberOfMarks > qnSCENEFILE_MAX_ANIM_MARKS)
        return false;
    // The array built below is sized by the file's limit but handed to the animation code, so the
    // two limits have to agree.
    static_assert(qnSCENEFILE_MAX_ANIM_MARKS == qnANIMATION_MAX_MARKS);
    sceneFileAnimMark marks[qnSCENEFILE_MAX_ANIM_MARKS];
    if (!qnSceneFileManager_ReadBody(pFileStream, &chunk, marks, header.numberOfMarks * sizeof(sceneFileAnimMark)))
        return false;
    // Each within the sequence, a kind that exists, in time order.
    const uint32_t duration = qnAnimSequence_GetDuration(pAnimSequence);
    // Collected apart from the sequence, so that a bad mark further on does not leave it with only
    // some of them.
    qnAnimMark read[qnSCENEFILE_MAX_ANIM_MARKS];
    for (uint32_t i = 0; i < header.numberOfMarks; ++i)
    {
        // With a duration of 1000 a mark at 999 passes and one at 1000 is refused.
        if (marks[i].time >= duration || marks[i].kind >= SceneFileAnimMark_Max)
            return false;
        read[i] = {(int32_t)marks[i].time, marks[i].kind};
    }
    // The loop looks at each mark by itself and does not compare it with its neighbours. SetMarks
    // has the last word, and its refusal is returned as a failure.
    return qnAnimSequence_SetMarks(pAnimSequence, read, header.numberOfMarks);
}

qnSpline *qnSceneFileManager_ReadSpline(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    qnSceneFileChunk chunk;
    sceneFileSplineHeader header;
    // The order matters: opening sets what the body holds, reading the header takes its share, and
    // the knots are weighed against the rest before the spline is allocated.
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_Spline, &chunk) ||
        !qnSceneFileManager_ReadBody(pFileStream, &chunk, &header, sizeof(header)) ||
        !qnSceneFileManager_Holds(&chunk, (uint64_t)header.numberOfKnots * sizeof(qnSplineKnot)))
        return nullptr;
    qnSpline *pSpline = qnSpline_Create(header.numberOfKnots);
    if (!pSpline)
        return nullptr;
    qnEntity_SetLocalTransformMatrix(&pSpline->entity, &header.localTransformMatrix);
    if (!qnSceneFileManager_ReadBody(pFileStream, &chunk, qnSpline_GetKnots(pSpline),
                                     (uint64_t)header.numberOfKnots * sizeof(qnSplineKnot)))
    {
        // A spline with only part of its knots is not given out.
        qnSpline_Destroy(pSpline);
        return nullptr;
    }
    return pSpline;
}

// Returns a mesh that the caller owns, or null. Also called through ReadCollisionMeshPart when a
// world names its collision mesh.
qnCollisionMesh *qnSceneFileManager_ReadCollisionMesh(qnFileStream *pFileStream)
{
    qnASSERT(pFileStream);
    qnSceneFileChunk chunk;
    if (!qnSceneFileManager_OpenChunk(pFileStream, SceneFileChunk_CollisionMesh, &chunk))
        return nullptr;
    qnCollisionMesh *pCollisionMesh = qnCollisionMesh_Create();
    if (!pCollisionMesh)
        return nullptr;
    // Comes before the index is built, so that BuildIndex works on triangles whose vertex indices
    // have been checked.
    if (!qnSceneFileManager_ReadCollisionMeshBody(pFileStream, &chunk, pCollisionMesh))
    {
        qnCollisionMesh_Destroy(pCollisionMesh);
        return nullptr;
    }
    // The level's queries then cost the same however large it is; without the memory for it
    // they walk the whole mesh, with the same answers.
    qnCollisionMesh_BuildIndex(pCollisionMesh);
    return pCollisionMesh;
}

// Returns a map that the caller owns, or null. A world takes over the map it reads through
// ReadNavigationMapPart.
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
        // The body reader leaves its allocations in the map on failure, so they are given up
        // together with it here.
        qnNavigationMap_Destroy(pNavigationMap);
        return nullptr;
    }
    return pNavigationMap;
}
