// Writing scene files (layouts in qnengine/qnsceneformat.h) from plain
// descriptions, one chunk at a time, appended to the bytes of a scene in the
// order they are added. The writer lays out exactly what it is given; it
// checks only what the layout itself cannot hold: a name longer than its
// field is refused (never cut), and an array whose length disagrees with the
// counts the layout derives from others (key frames, path table) is refused.
// Whether the scene makes sense to the engine is qnscene check's business.
// A refused chunk leaves the scene as it was and says why in pError.
#pragma once

#include "qnengine/qnsceneformat.h"

#include <cstdint>
#include <string>
#include <vector>

constexpr qnMatrix kSceneWriterIdentity = {{qnFIXED_ONE, 0, 0}, {0, qnFIXED_ONE, 0}, {0, 0, qnFIXED_ONE}, {0, 0, 0}};

struct SceneWriterPrimGroup
{
    uint32_t primitiveType = SceneFilePrimitive_Triangles;
    std::vector<uint16_t> vertIndices;
    std::string textureFileName;          // empty for an untextured material; at most 255 characters
};

struct SceneWriterMesh
{
    std::string name;
    std::string parentName;
    std::string meshGeomName;
    std::string lowDetailMeshGeomName;    // empty for none
    qnMatrix localTransformMatrix = kSceneWriterIdentity;
    qnBBox bbox = {};
    uint32_t flags = 0;
};

struct SceneWriterMeshGeom
{
    std::string name;
    uint32_t flags = 0;                   // SceneFileGeomFlag bits
    qnBBox bbox = {};
    std::vector<qnVector> verts;
    std::vector<qnColour> vertColours;
    std::vector<qnTextureCoord> textureCoords;
    std::vector<SceneWriterPrimGroup> primGroups;
};

struct SceneWriterSkin
{
    std::string name;
    std::string parentName;
    std::string skinGeomName;
    qnMatrix localTransformMatrix = kSceneWriterIdentity;
    uint32_t flags = 0;
};

struct SceneWriterSkinGeom
{
    std::string name;
    uint32_t flags = 0;
    int32_t rootBoneIndex = 0;
    std::vector<sceneFileSkinVertex> verts;
    std::vector<qnColour> vertColours;
    std::vector<qnTextureCoord> textureCoords;
    std::vector<SceneWriterPrimGroup> primGroups;
    std::vector<sceneFileBoneHeader> bones;
};

struct SceneWriterAnimSequence
{
    std::string name;
    uint32_t numberOfBones = 0;
    uint32_t numberOfFrames = 0;
    uint32_t framesPerSecond = 30;
    std::vector<sceneFileKeyFrame> keyFrames;  // numberOfBones * numberOfFrames, bone-major
};

struct SceneWriterParticleEmitter
{
    std::string name;                     // emitters are read without a name
    std::string parentName;
    std::string textureFileName;
    qnMatrix localTransformMatrix = kSceneWriterIdentity;
    uint32_t numberOfParticles = 0;
    qnFixed startHalfWidth = 0, startHalfHeight = 0, endHalfWidth = 0, endHalfHeight = 0;
    qnFixed maxSpeed = 0, minSpeed = 0, maxSpin = 0, minSpin = 0;
    qnVector maxPosOffset = {}, minPosOffset = {}, force = {}, maxDirection = {}, minDirection = {};
    qnColour startColour = {}, endColour = {};
    uint32_t srcBlend = 0, destBlend = 0;
    uint32_t emissionInterval = 0, particleLifetime = 0, effectFlags = 0;
};

struct SceneWriterActor
{
    std::string name;
    std::string parentName;
    std::string className;
    uint8_t creationBlock[qnSCENEFILE_CREATION_BLOCK_SIZE] = {};  // see the two makers below (game/gameformat.h)
};

// The fields of a "HotSpot" creation block.
struct SceneWriterHotSpot
{
    qnMatrix matrix = kSceneWriterIdentity;
    qnVector cornerA = {}, cornerB = {};
    std::string target1Name, target2Name;  // at most 31 characters
    uint32_t flags = 0;
};

struct SceneWriterCollisionMesh
{
    std::string name;
    std::vector<qnVector> verts;
    std::vector<sceneFileCollisionTriangle> triangles;
};

struct SceneWriterWorld
{
    std::string name;
    std::string parentName;
    std::string skyMeshName;              // each empty for none
    std::string collisionMeshName;
    std::string navigationMapName;
};

struct SceneWriterSpline
{
    std::string name;
    std::string parentName;               // empty: the reader takes a spline naming a parent for a failed child
    qnMatrix localTransformMatrix = kSceneWriterIdentity;
    std::vector<qnVector> knots;
};

struct SceneWriterNavigationMap
{
    std::string name;
    std::vector<qnVector> verts;
    std::vector<sceneFileNavigationCell> cells;
    std::vector<uint32_t> pathTable;      // qnSceneFile_PathTableRowWords(cells) * cells words
};

// Creation blocks: the matrix and zeros; a "HotSpot" block (false for a target name too long).
void SceneWriter_MakeCreationBlock(const qnMatrix &matrix, uint8_t *pCreationBlock);
bool SceneWriter_MakeHotSpotCreationBlock(const SceneWriterHotSpot &hotSpot, uint8_t *pCreationBlock, std::string *pError);

// One chunk appended to pScene each.
bool SceneWriter_AddMesh(std::vector<uint8_t> *pScene, const SceneWriterMesh &mesh, std::string *pError);
bool SceneWriter_AddMeshGeom(std::vector<uint8_t> *pScene, const SceneWriterMeshGeom &meshGeom, std::string *pError);
bool SceneWriter_AddSkin(std::vector<uint8_t> *pScene, const SceneWriterSkin &skin, std::string *pError);
bool SceneWriter_AddSkinGeom(std::vector<uint8_t> *pScene, const SceneWriterSkinGeom &skinGeom, std::string *pError);
// The marks of the sequence named (type 12), to follow its sequence.
bool SceneWriter_AddAnimMarks(std::vector<uint8_t> *pScene, const std::string &sequenceName,
                              const std::vector<sceneFileAnimMark> &marks, std::string *pError);
bool SceneWriter_AddAnimSequence(std::vector<uint8_t> *pScene, const SceneWriterAnimSequence &animSequence,
                                 std::string *pError);
bool SceneWriter_AddParticleEmitter(std::vector<uint8_t> *pScene, const SceneWriterParticleEmitter &emitter,
                                    std::string *pError);
bool SceneWriter_AddActor(std::vector<uint8_t> *pScene, const SceneWriterActor &actor, std::string *pError);
bool SceneWriter_AddCollisionMesh(std::vector<uint8_t> *pScene, const SceneWriterCollisionMesh &collisionMesh,
                                  std::string *pError);
bool SceneWriter_AddWorld(std::vector<uint8_t> *pScene, const SceneWriterWorld &world, std::string *pError);
bool SceneWriter_AddSpline(std::vector<uint8_t> *pScene, const SceneWriterSpline &spline, std::string *pError);
bool SceneWriter_AddNavigationMap(std::vector<uint8_t> *pScene, const SceneWriterNavigationMap &navigationMap,
                                  std::string *pError);
// Any type with any body, for data the typed writers would not make.
bool SceneWriter_AddChunk(std::vector<uint8_t> *pScene, uint32_t type, const std::string &name,
                          const std::string &parentName, const std::vector<uint8_t> &body, std::string *pError);

// The scene as a file; on failure no file is left behind.
bool SceneWriter_WriteFile(const char *pPath, const std::vector<uint8_t> &scene, std::string *pError);
