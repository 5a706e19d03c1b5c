/*
 * Builds a scene in memory as a run of chunks and writes it to disk. An Add function typically
 * fills a header from a description, lays it and its arrays out in a SceneWriterBody, and passes
 * that to SceneWriter_AddBody, which appends a chunk header and the body to the caller's vector.
 * Bad names and counts met during layout are held in the body as its first error and become a
 * failure there; some checks refuse earlier. After a refusal the scene is unchanged and pError
 * gives the reason. SceneWriter_WriteFile comes last and writes the vector as it stands.
 */
#include "tools/scenewriter.h"

#include "game/gameformat.h"
#include "qnengine/qnfilemanager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

// Constants

// Streams address files with 32-bit signed offsets.
#define SCENEWRITER_MAX_CHUNK_SIZE ((uint64_t)INT32_MAX)

// Records

// A body being laid out, with the first refusal met on the way.
struct SceneWriterBody
{
    // The chunk's content without its chunk header, in file order: each Put appends at the end, so
    // the order of the calls is the layout.
    std::vector<uint8_t> bytes;
    // Empty as long as nothing was refused. SceneWriter_AddBody tests this, so layout code can
    // carry on after a bad value without checking each step.
    std::string error;
};

// Internal functions

static void SceneWriter_Put(SceneWriterBody *pBody, const void *pData, size_t size)
{
    // Grown and copied by hand: GCC 12's optimiser misreads a range insert here.
    size_t used = pBody->bytes.size();
    pBody->bytes.resize(used + size);
    // An empty vector may give a null data pointer, which memcpy must not receive even for a size
    // of 0.
    if (size)
        std::memcpy(pBody->bytes.data() + used, pData, size);
}

// Writes the elements as they lie in memory, with no count and no padding between arrays. T must
// therefore be a plain type with the file's exact layout, and the count has to stand in a header
// written before.
template <typename T> static void SceneWriter_PutArray(SceneWriterBody *pBody, const std::vector<T> &array)
{
    if (!array.empty())
        SceneWriter_Put(pBody, array.data(), array.size() * sizeof(T));
}

// A text into a zero-padded field that keeps its terminating NUL; refused, never cut.
static bool SceneWriter_CopyText(char *pField, size_t fieldSize, const std::string &text, const char *pWhat,
                                 std::string *pError)
{
    // Clearing the whole field first supplies both the terminating NUL and the padding, and leaves
    // a refused field empty.
    std::memset(pField, 0, fieldSize);
    // The test is >= because one byte is kept for the NUL: a field of 32 bytes takes 31 characters
    // and refuses 32, and the message then says 31.
    if (text.size() >= fieldSize)
    {
        *pError = std::string(pWhat) + " '" + text + "' is longer than " + std::to_string(fieldSize - 1) +
                  " characters";
        return false;
    }
    // A std::string can hold a NUL in its middle. Code that reads the field as a C string would
    // stop there and see a shorter name than the one given.
    if (text.find('\0') != std::string::npos)
    {
        *pError = std::string(pWhat) + " holds a NUL character";
        return false;
    }
    std::memcpy(pField, text.data(), text.size());
    return true;
}

// A name into a field of a record being laid out; a bad one is remembered (the first) and the
// field left empty, so that the body's layout never depends on what was refused.
template <size_t N> static void SceneWriter_SetName(SceneWriterBody *pBody, char (&field)[N], const std::string &name,
                                                    const char *pWhat)
{
    // The refusal goes into a local string first, since writing straight into pBody->error would
    // let a later bad name replace the first one.
    std::string error;
    if (!SceneWriter_CopyText(field, N, name, pWhat, &error) && pBody->error.empty())
        pBody->error = error;
}

// Narrows a count to the 32 bits of the file's fields. A count that does not fit comes back cut,
// but the body then holds an error, so SceneWriter_AddBody refuses it and the cut value never
// reaches the scene.
static uint32_t SceneWriter_Count(SceneWriterBody *pBody, size_t count, const char *pWhat)
{
    if (count > UINT32_MAX && pBody->error.empty())
        pBody->error = std::string("too many ") + pWhat;
    return (uint32_t)count;
}

// Each group is laid out as header, indices, material. The index count in the header tells where
// the material starts, so it has to match the array written right after it. A group without
// indices is just its header and material.
static void SceneWriter_PutPrimGroups(SceneWriterBody *pBody, const std::vector<SceneWriterPrimGroup> &primGroups)
{
    for (const SceneWriterPrimGroup &primGroup : primGroups)
    {
        sceneFilePrimGroupHeader header = {};
        header.numberOfVertIndices = SceneWriter_Count(pBody, primGroup.vertIndices.size(), "vertex indices");
        header.primitiveType = primGroup.primitiveType;
        SceneWriter_Put(pBody, &header, sizeof(header));
        SceneWriter_PutArray(pBody, primGroup.vertIndices);
        sceneFileMaterialHeader material = {};
        SceneWriter_SetName(pBody, material.textureFileName, primGroup.textureFileName, "texture file name");
        SceneWriter_Put(pBody, &material, sizeof(material));
    }
}

// The counts of a geometry header (mesh and skin geometry share them) from the description.
template <typename Header, typename Geom> static void SceneWriter_CountGeometry(SceneWriterBody *pBody, const Geom &geom,
                                                                              Header *pHeader)
{
    // The counts come from the vectors themselves, so they agree with what SceneWriter_PutGeometry
    // writes, provided the description is not changed between the two calls.
    pHeader->numberOfVerts = SceneWriter_Count(pBody, geom.verts.size(), "vertices");
    pHeader->numberOfVertColours = SceneWriter_Count(pBody, geom.vertColours.size(), "colours");
    pHeader->numberOfTextureCoords = SceneWriter_Count(pBody, geom.textureCoords.size(), "texture coordinates");
    pHeader->numberOfPrimGroups = SceneWriter_Count(pBody, geom.primGroups.size(), "primitive groups");
}

// What follows a geometry header: the three vertex arrays, then the primitive groups.
template <typename Geom> static void SceneWriter_PutGeometry(SceneWriterBody *pBody, const Geom &geom)
{
    // The arrays carry no markers, so their order here and the counts in the header are all that
    // tells them apart. An empty array adds no bytes and its count is 0.
    SceneWriter_PutArray(pBody, geom.verts);
    SceneWriter_PutArray(pBody, geom.vertColours);
    SceneWriter_PutArray(pBody, geom.textureCoords);
    SceneWriter_PutPrimGroups(pBody, geom.primGroups);
}

// The chunk header and body appended, or nothing and the reason.
static bool SceneWriter_AddBody(std::vector<uint8_t> *pScene, uint32_t type, const std::string &name,
                                const std::string &parentName, const SceneWriterBody &body, std::string *pError)
{
    // A refusal from the layout is reported ahead of a bad chunk name or parent name, since those
    // are looked at only below.
    if (!body.error.empty())
    {
        *pError = body.error;
        return false;
    }
    sceneFileChunkHeader header = {};
    if (!SceneWriter_CopyText(header.name, sizeof(header.name), name, "chunk name", pError) ||
        !SceneWriter_CopyText(header.parentName, sizeof(header.parentName), parentName, "parent name", pError))
        return false;
    // The stored size covers the chunk header as well as the body: a body of 100 bytes gives
    // sizeof(header) + 100. The sum is made in 64 bits so that it cannot wrap before it is
    // compared with the limit.
    uint64_t size = sizeof(header) + (uint64_t)body.bytes.size();
    if (size > SCENEWRITER_MAX_CHUNK_SIZE)
    {
        *pError = "chunk '" + name + "' is larger than 2 GB";
        return false;
    }
    header.size = (uint32_t)size;
    header.type = type;
    const uint8_t *pHeader = (const uint8_t *)&header;
    // Both inserts come after the last check, which is what keeps the scene free of half a chunk
    // when something is refused.
    pScene->insert(pScene->end(), pHeader, pHeader + sizeof(header));
    pScene->insert(pScene->end(), body.bytes.begin(), body.bytes.end());
    return true;
}

// Operations

void SceneWriter_MakeCreationBlock(const qnMatrix &matrix, uint8_t *pCreationBlock)
{
    // Writes sizeof(block) bytes, so the caller's buffer must be at least that large; bytes beyond
    // them keep their old values.
    sceneFileCreationBlock block = {};
    block.matrix = matrix;
    std::memcpy(pCreationBlock, &block, sizeof(block));
}

bool SceneWriter_MakeHotSpotCreationBlock(const SceneWriterHotSpot &hotSpot, uint8_t *pCreationBlock,
                                          std::string *pError)
{
    // Filled as a local and copied out only once both target names have fitted, so a refusal
    // leaves the caller's buffer as it was. Target 1 is checked first, so when both names are bad
    // the message is about that one.
    HotSpotCreationBlock block = {};
    block.matrix = hotSpot.matrix;
    block.cornerA = hotSpot.cornerA;
    block.cornerB = hotSpot.cornerB;
    block.flags = hotSpot.flags;
    if (!SceneWriter_CopyText(block.target1Name, sizeof(block.target1Name), hotSpot.target1Name, "target 1 name",
                              pError) ||
        !SceneWriter_CopyText(block.target2Name, sizeof(block.target2Name), hotSpot.target2Name, "target 2 name",
                              pError))
        return false;
    std::memcpy(pCreationBlock, &block, sizeof(block));
    return true;
}

bool SceneWriter_AddMesh(std::vector<uint8_t> *pScene, const SceneWriterMesh &mesh, std::string *pError)
{
    SceneWriterBody body;
    sceneFileMeshHeader header = {};
    // The geometries are referred to by name alone. Nothing here looks for a chunk of that name in
    // the scene, so a misspelt name is written without complaint.
    SceneWriter_SetName(&body, header.meshGeomName, mesh.meshGeomName, "mesh geometry name");
    SceneWriter_SetName(&body, header.lowDetailMeshGeomName, mesh.lowDetailMeshGeomName, "low-detail geometry name");
    header.localTransformMatrix = mesh.localTransformMatrix;
    header.bbox = mesh.bbox;
    header.flags = mesh.flags;
    SceneWriter_Put(&body, &header, sizeof(header));
    return SceneWriter_AddBody(pScene, SceneFileChunk_Mesh, mesh.name, mesh.parentName, body, pError);
}

bool SceneWriter_AddMeshGeom(std::vector<uint8_t> *pScene, const SceneWriterMeshGeom &meshGeom, std::string *pError)
{
    SceneWriterBody body;
    sceneFileMeshGeomHeader header = {};
    // The header has to be complete before SceneWriter_Put, which copies its bytes; a field set
    // afterwards would not reach the body.
    SceneWriter_CountGeometry(&body, meshGeom, &header);
    header.flags = meshGeom.flags;
    header.bbox = meshGeom.bbox;
    SceneWriter_Put(&body, &header, sizeof(header));
    SceneWriter_PutGeometry(&body, meshGeom);
    // A geometry chunk has no parent and passes an empty parent name, which leaves that field all
    // zero.
    return SceneWriter_AddBody(pScene, SceneFileChunk_MeshGeom, meshGeom.name, "", body, pError);
}

bool SceneWriter_AddSkin(std::vector<uint8_t> *pScene, const SceneWriterSkin &skin, std::string *pError)
{
    SceneWriterBody body;
    sceneFileSkinHeader header = {};
    SceneWriter_SetName(&body, header.skinGeomName, skin.skinGeomName, "skin geometry name");
    header.localTransformMatrix = skin.localTransformMatrix;
    header.flags = skin.flags;
    SceneWriter_Put(&body, &header, sizeof(header));
    return SceneWriter_AddBody(pScene, SceneFileChunk_Skin, skin.name, skin.parentName, body, pError);
}

bool SceneWriter_AddSkinGeom(std::vector<uint8_t> *pScene, const SceneWriterSkinGeom &skinGeom, std::string *pError)
{
    SceneWriterBody body;
    sceneFileSkinGeomHeader header = {};
    SceneWriter_CountGeometry(&body, skinGeom, &header);
    // The bones are counted apart because SceneWriter_CountGeometry fills only the four counts
    // that mesh and skin geometry share.
    header.numberOfBones = SceneWriter_Count(&body, skinGeom.bones.size(), "bones");
    header.flags = skinGeom.flags;
    header.rootBoneIndex = skinGeom.rootBoneIndex;
    SceneWriter_Put(&body, &header, sizeof(header));
    SceneWriter_PutGeometry(&body, skinGeom);
    // The bones follow the primitive groups, so a reader has to get past every group, each as long
    // as its own index count makes it, to reach them.
    SceneWriter_PutArray(&body, skinGeom.bones);
    return SceneWriter_AddBody(pScene, SceneFileChunk_SkinGeom, skinGeom.name, "", body, pError);
}

bool SceneWriter_AddAnimSequence(std::vector<uint8_t> *pScene, const SceneWriterAnimSequence &animSequence,
                                 std::string *pError)
{
    SceneWriterBody body;
    // 20 bones over 30 frames need exactly 600 key frames. The product is made in 64 bits: in 32
    // bits, 65536 x 65536 would wrap to 0 and match an empty list.
    if ((uint64_t)animSequence.numberOfBones * animSequence.numberOfFrames != animSequence.keyFrames.size())
    {
        *pError = "sequence '" + animSequence.name + "' has " + std::to_string(animSequence.keyFrames.size()) +
                  " key frames, not bones x frames";
        return false;
    }
    // Filled by position, so these three values must stay in the order in which
    // sceneFileAnimSequenceHeader declares its fields.
    sceneFileAnimSequenceHeader header = {animSequence.numberOfBones, animSequence.numberOfFrames,
                                          animSequence.framesPerSecond};
    SceneWriter_Put(&body, &header, sizeof(header));
    SceneWriter_PutArray(&body, animSequence.keyFrames);
    return SceneWriter_AddBody(pScene, SceneFileChunk_AnimSequence, animSequence.name, "", body, pError);
}

bool SceneWriter_AddAnimMarks(std::vector<uint8_t> *pScene, const std::string &sequenceName,
                              const std::vector<sceneFileAnimMark> &marks, std::string *pError)
{
    // A sequence without marks is refused here, so a caller should add no marks chunk for it. The
    // message spells out the upper limit and has to be changed together with the constant.
    if (marks.empty() || marks.size() > qnSCENEFILE_MAX_ANIM_MARKS)
    {
        *pError = "sequence '" + sequenceName + "' has " + std::to_string(marks.size()) + " marks, not 1 to 8";
        return false;
    }
    SceneWriterBody body;
    sceneFileAnimMarksHeader header = {(uint32_t)marks.size()};
    SceneWriter_Put(&body, &header, sizeof(header));
    SceneWriter_PutArray(&body, marks);
    // The chunk carries the sequence's name as its own, and that name is the link between the
    // marks and their sequence. Whether such a sequence was added is not checked.
    return SceneWriter_AddBody(pScene, SceneFileChunk_AnimMarks, sequenceName, "", body, pError);
}

bool SceneWriter_AddParticleEmitter(std::vector<uint8_t> *pScene, const SceneWriterParticleEmitter &emitter,
                                    std::string *pError)
{
    const SceneWriterParticleEmitter &e = emitter;
    sceneFileParticleEmitterHeader header = {};
    // The texture name is checked directly, without going through a body, so this refusal returns
    // at once and comes before any complaint about the emitter's own name.
    if (!SceneWriter_CopyText(header.textureFileName, sizeof(header.textureFileName), e.textureFileName,
                              "texture file name", pError))
        return false;
    header.localTransformMatrix = e.localTransformMatrix;
    header.numberOfParticles = e.numberOfParticles;
    header.startHalfWidth = e.startHalfWidth;
    header.startHalfHeight = e.startHalfHeight;
    header.endHalfWidth = e.endHalfWidth;
    header.endHalfHeight = e.endHalfHeight;
    header.maxSpeed = e.maxSpeed;
    header.minSpeed = e.minSpeed;
    header.maxSpin = e.maxSpin;
    header.minSpin = e.minSpin;
    header.maxPosOffset = e.maxPosOffset;
    header.minPosOffset = e.minPosOffset;
    header.force = e.force;
    header.maxDirection = e.maxDirection;
    header.minDirection = e.minDirection;
    header.startColour = e.startColour;
    header.endColour = e.endColour;
    header.srcBlend = e.srcBlend;
    header.destBlend = e.destBlend;
    header.emissionInterval = e.emissionInterval;
    header.particleLifetime = e.particleLifetime;
    header.effectFlags = e.effectFlags;
    SceneWriterBody body;
    SceneWriter_Put(&body, &header, sizeof(header));
    return SceneWriter_AddBody(pScene, SceneFileChunk_ParticleEmitter, e.name, e.parentName, body, pError);
}

bool SceneWriter_AddActor(std::vector<uint8_t> *pScene, const SceneWriterActor &actor, std::string *pError)
{
    SceneWriterBody body;
    sceneFileActorHeader header = {};
    SceneWriter_SetName(&body, header.className, actor.className, "actor class name");
    // Copied byte for byte without looking inside, as the content depends on the actor's class.
    // The caller fills it beforehand, for example with one of the two creation block functions
    // above.
    std::memcpy(header.creationBlock, actor.creationBlock, sizeof(header.creationBlock));
    SceneWriter_Put(&body, &header, sizeof(header));
    return SceneWriter_AddBody(pScene, SceneFileChunk_Actor, actor.name, actor.parentName, body, pError);
}

bool SceneWriter_AddCollisionMesh(std::vector<uint8_t> *pScene, const SceneWriterCollisionMesh &collisionMesh,
                                  std::string *pError)
{
    SceneWriterBody body;
    sceneFileCollisionMeshHeader header = {};
    // Two counts and two arrays: the triangles start where the vertices end, so the counts must be
    // set before the header is put and the arrays must follow in the same order.
    header.numberOfVerts = SceneWriter_Count(&body, collisionMesh.verts.size(), "vertices");
    header.numberOfTriangles = SceneWriter_Count(&body, collisionMesh.triangles.size(), "triangles");
    SceneWriter_Put(&body, &header, sizeof(header));
    SceneWriter_PutArray(&body, collisionMesh.verts);
    SceneWriter_PutArray(&body, collisionMesh.triangles);
    return SceneWriter_AddBody(pScene, SceneFileChunk_CollisionMesh, collisionMesh.name, "", body, pError);
}

bool SceneWriter_AddWorld(std::vector<uint8_t> *pScene, const SceneWriterWorld &world, std::string *pError)
{
    SceneWriterBody body;
    sceneFileWorldHeader header = {};
    // All three names are tried, but only the first refusal is kept: if the sky mesh and
    // navigation map names are both too long, the error speaks of the sky mesh.
    SceneWriter_SetName(&body, header.skyMeshName, world.skyMeshName, "sky mesh name");
    SceneWriter_SetName(&body, header.collisionMeshName, world.collisionMeshName, "collision mesh name");
    SceneWriter_SetName(&body, header.navigationMapName, world.navigationMapName, "navigation map name");
    SceneWriter_Put(&body, &header, sizeof(header));
    return SceneWriter_AddBody(pScene, SceneFileChunk_World, world.name, world.parentName, body, pError);
}

bool SceneWriter_AddSpline(std::vector<uint8_t> *pScene, const SceneWriterSpline &spline, std::string *pError)
{
    SceneWriterBody body;
    sceneFileSplineHeader header = {};
    header.localTransformMatrix = spline.localTransformMatrix;
    // The knots are the only array of this chunk and follow the header directly; a spline without
    // knots is accepted and consists of the header alone.
    header.numberOfKnots = SceneWriter_Count(&body, spline.knots.size(), "knots");
    SceneWriter_Put(&body, &header, sizeof(header));
    SceneWriter_PutArray(&body, spline.knots);
    return SceneWriter_AddBody(pScene, SceneFileChunk_Spline, spline.name, spline.parentName, body, pError);
}

bool SceneWriter_AddNavigationMap(std::vector<uint8_t> *pScene, const SceneWriterNavigationMap &navigationMap,
                                  std::string *pError)
{
    const SceneWriterNavigationMap &map = navigationMap;
    // The table has one row per cell, and qnSceneFile_PathTableRowWords gives the words in a row.
    // If a row took 4 words, 10 cells would need 40. A map without cells needs an empty table, as
    // the product is then 0.
    uint64_t tableWords = (uint64_t)qnSceneFile_PathTableRowWords((uint32_t)map.cells.size()) * map.cells.size();
    if (map.pathTable.size() != tableWords)
    {
        *pError = "navigation map '" + map.name + "' has a path table of " + std::to_string(map.pathTable.size()) +
                  " words, not " + std::to_string(tableWords);
        return false;
    }
    SceneWriterBody body;
    sceneFileNavigationMapHeader header = {};
    header.numberOfVerts = SceneWriter_Count(&body, map.verts.size(), "vertices");
    header.numberOfCells = SceneWriter_Count(&body, map.cells.size(), "cells");
    SceneWriter_Put(&body, &header, sizeof(header));
    SceneWriter_PutArray(&body, map.verts);
    SceneWriter_PutArray(&body, map.cells);
    // The path table has no count of its own in what is set here; its length follows from the
    // number of cells, which is why a table of another size is refused above.
    SceneWriter_PutArray(&body, map.pathTable);
    return SceneWriter_AddBody(pScene, SceneFileChunk_NavigationMap, map.name, "", body, pError);
}

// For a body the caller has already laid out. Its bytes are taken as they are for whatever type is
// given; only the two names and the total size are checked.
bool SceneWriter_AddChunk(std::vector<uint8_t> *pScene, uint32_t type, const std::string &name,
                          const std::string &parentName, const std::vector<uint8_t> &body, std::string *pError)
{
    SceneWriterBody chunkBody;
    chunkBody.bytes = body;
    return SceneWriter_AddBody(pScene, type, name, parentName, chunkBody, pError);
}

bool SceneWriter_WriteFile(const char *pPath, const std::vector<uint8_t> &scene, std::string *pError)
{
    // Whole or not at all: an old file is replaced only once the new one is written.
    if (qnFileManager_WriteHostFile(pPath, scene.data(), scene.size()))
        return true;
    *pError = std::string(qnFileManager_GetFaultFile()) + " " + qnFileManager_GetFault();
    // pError is set only on failure, from the file manager's last fault, so the caller should look
    // at the return value and not at the text.
    return false;
}
