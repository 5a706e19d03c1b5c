// Scene files (".qns"): a flat sequence of chunks, each a 72-byte header and
// a body, with no file header. The entity tree is not nested in the file but
// named: every entity chunk names its parent, and geometry is shared by name.
// Every record here is the exact on-disk layout; the reader, the writer and
// the scene inspector share them.
//
// - Little-endian; integers 32 bits unless stated; vertex indices 16 bits.
// - Coordinates, matrix elements and quaternion parts are 16.16 fixed point;
//   a matrix is the rows right, up, at, pos; a box is maximum then minimum.
// - Names are 32-byte fields holding at most 31 characters and a NUL, padded
//   with zeros; texture file names are 256-byte fields (at most 255).
// - Records follow each other without padding; arrays follow their header.
#pragma once

#include "qnengine/qntypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "file records are read in place");

#define qnSCENEFILE_NAME_LENGTH 32
#define qnSCENEFILE_TEXTURE_NAME_LENGTH 256
#define qnSCENEFILE_CREATION_BLOCK_SIZE 212
#define qnSCENEFILE_NO_INDEX (-1)  // an absent bone link

// Chunk types; 0 never occurs in a file (a search takes it for any type).
enum SceneFileChunk : uint32_t
{
    SceneFileChunk_Mesh = 1,             // mesh entity
    SceneFileChunk_MeshGeom = 2,         // mesh geometry, found by name from a mesh
    SceneFileChunk_Skin = 3,             // skin entity
    SceneFileChunk_SkinGeom = 4,         // skin geometry with bones, found by name from a skin
    SceneFileChunk_AnimSequence = 5,     // animation sequence
    SceneFileChunk_ParticleEmitter = 6,  // particle emitter entity
    SceneFileChunk_Actor = 7,            // actor entity
    SceneFileChunk_CollisionMesh = 8,    // collision mesh, found by name from a world
    SceneFileChunk_World = 9,            // world entity
    SceneFileChunk_Spline = 10,          // spline
    SceneFileChunk_NavigationMap = 11,   // navigation map, found by name from a world
    SceneFileChunk_Max = 12
};

// Primitive modes of a primitive group.
enum SceneFilePrimitive : uint32_t
{
    SceneFilePrimitive_Triangles = 4,
    SceneFilePrimitive_TriangleStrip = 5
};

// Geometry flag bits.
enum SceneFileGeomFlag : uint32_t
{
    SceneFileGeomFlag_AlphaBlend = 1,
    SceneFileGeomFlag_FaceCamera = 2
};

// Every chunk starts with this; the next chunk begins at the chunk's start + size.
struct sceneFileChunkHeader
{
    uint32_t size;                              // whole chunk, header included
    char name[qnSCENEFILE_NAME_LENGTH];         // the object's name
    char parentName[qnSCENEFILE_NAME_LENGTH];   // parent entity; empty for roots and non-entities
    uint32_t type;                              // SceneFileChunk
};

// Type 1.
struct sceneFileMeshHeader
{
    char meshGeomName[qnSCENEFILE_NAME_LENGTH];           // type 2 chunk
    char lowDetailMeshGeomName[qnSCENEFILE_NAME_LENGTH];  // type 2 chunk, empty for none
    qnMatrix localTransformMatrix;
    qnBBox bbox;
    uint32_t flags;                                       // EntityFlag bits, replacing the geometry's
};

// Type 2, then numberOfVerts qnVector, numberOfVertColours qnColour,
// numberOfTextureCoords qnTextureCoord and numberOfPrimGroups primitive groups.
struct sceneFileMeshGeomHeader
{
    uint32_t numberOfVerts;          // at least 1
    uint32_t numberOfVertColours;    // at least 1
    uint32_t numberOfTextureCoords;  // at least 1
    uint32_t numberOfPrimGroups;     // may be 0
    uint32_t flags;                  // SceneFileGeomFlag bits
    qnBBox bbox;
};

// Inside geometry chunks: this, numberOfVertIndices uint16 vertex indices,
// then one material.
struct sceneFilePrimGroupHeader
{
    uint32_t numberOfVertIndices;
    uint32_t primitiveType;          // SceneFilePrimitive
};

struct sceneFileMaterialHeader
{
    char textureFileName[qnSCENEFILE_TEXTURE_NAME_LENGTH];  // empty for an untextured material
};

// Type 3.
struct sceneFileSkinHeader
{
    char skinGeomName[qnSCENEFILE_NAME_LENGTH];  // type 4 chunk
    qnMatrix localTransformMatrix;
    uint32_t flags;
};

// Type 4, then numberOfVerts skin vertices, the colours, the texture
// coordinates and the primitive groups as for mesh geometry, then
// numberOfBones bone records.
struct sceneFileSkinGeomHeader
{
    uint32_t numberOfVerts;
    uint32_t numberOfVertColours;
    uint32_t numberOfTextureCoords;
    uint32_t numberOfPrimGroups;
    uint32_t numberOfBones;
    uint32_t flags;
    int32_t rootBoneIndex;
};

struct sceneFileSkinVertex
{
    qnVector pos;
    int32_t boneIndex;               // the one bone that moves the vertex
};

// A bone's pose relative to its parent; also the element of animation sequences.
struct sceneFileKeyFrame
{
    qnQuat rotation;                 // unit quaternion
    qnVector transform;              // translation
};

struct sceneFileBoneHeader
{
    sceneFileKeyFrame keyFrame;      // rest pose
    int32_t firstChildIndex;         // qnSCENEFILE_NO_INDEX for none
    int32_t nextSiblingIndex;        // qnSCENEFILE_NO_INDEX for none
};

// Type 5, then numberOfBones * numberOfFrames key frames, bone-major.
struct sceneFileAnimSequenceHeader
{
    uint32_t numberOfBones;
    uint32_t numberOfFrames;
    uint32_t framesPerSecond;
};

// Type 6; every range is stored maximum first.
struct sceneFileParticleEmitterHeader
{
    qnMatrix localTransformMatrix;
    char textureFileName[qnSCENEFILE_TEXTURE_NAME_LENGTH];
    uint32_t numberOfParticles;
    qnFixed startHalfWidth, startHalfHeight;
    qnFixed endHalfWidth, endHalfHeight;
    qnFixed maxSpeed, minSpeed;
    qnFixed maxSpin, minSpin;
    qnVector maxPosOffset, minPosOffset;
    qnVector force;
    qnVector maxDirection, minDirection;
    qnColour startColour, endColour;
    uint32_t srcBlend, destBlend;
    uint32_t emissionInterval;       // milliseconds
    uint32_t reserved;               // zero
    uint32_t particleLifetime;       // milliseconds
    uint32_t effectFlags;            // 1 force, 2 size, 4 spin, 8 colour
};

// Type 7. The creation block goes to the actor class's create operation.
struct sceneFileActorHeader
{
    char className[qnSCENEFILE_NAME_LENGTH];
    uint8_t creationBlock[qnSCENEFILE_CREATION_BLOCK_SIZE];
};

// Every creation block starts with the actor's local transform; the rest belongs to the class.
struct sceneFileCreationBlock
{
    qnMatrix matrix;
    uint8_t parameters[qnSCENEFILE_CREATION_BLOCK_SIZE - sizeof(qnMatrix)];
};

// The creation block of a "HotSpot" actor: an oriented box, its flags and two target names.
struct sceneFileHotSpotCreationBlock
{
    qnMatrix matrix;
    qnVector cornerA;                // box corners in the object's own space, either order
    qnVector cornerB;
    char target1Name[qnSCENEFILE_NAME_LENGTH];
    char target2Name[qnSCENEFILE_NAME_LENGTH];
    uint32_t flags;                  // hot spot flags
    uint8_t reserved[72];
};

// Type 8, then numberOfVerts qnVector and numberOfTriangles triangles.
struct sceneFileCollisionMeshHeader
{
    uint32_t numberOfVerts;
    uint32_t numberOfTriangles;
};

struct sceneFileCollisionTriangle
{
    uint16_t vertIndices[3];
    uint16_t reserved;
    qnVector normal;                 // the triangle's plane
    qnFixed distance;
};

// Type 9.
struct sceneFileWorldHeader
{
    char skyMeshName[qnSCENEFILE_NAME_LENGTH];         // type 1 chunk, empty for none
    char collisionMeshName[qnSCENEFILE_NAME_LENGTH];   // type 8 chunk, empty for none
    char navigationMapName[qnSCENEFILE_NAME_LENGTH];   // type 11 chunk, empty for none
};

// Type 10, then numberOfKnots qnVector in the spline's own space.
struct sceneFileSplineHeader
{
    qnMatrix localTransformMatrix;
    uint32_t numberOfKnots;
};

// Type 11, then numberOfVerts qnVector, numberOfCells cells, and the path
// table of (numberOfCells / 16 + 1) * numberOfCells uint32 words.
struct sceneFileNavigationMapHeader
{
    uint32_t numberOfVerts;
    uint32_t numberOfCells;
};

struct sceneFileNavigationCell
{
    uint32_t index;                  // own place in the cell array
    uint32_t vertIndices[3];
    int32_t neighbours[3];           // across edge i (corners i and i + 1), -1 for none
    qnVector centre;
    qnFixed costs[3];
};

static_assert(sizeof(sceneFileChunkHeader) == 72);
static_assert(offsetof(sceneFileChunkHeader, type) == 68);
static_assert(sizeof(sceneFileMeshHeader) == 140);
static_assert(offsetof(sceneFileMeshHeader, bbox) == 112);
static_assert(sizeof(sceneFileMeshGeomHeader) == 44);
static_assert(sizeof(sceneFilePrimGroupHeader) == 8);
static_assert(sizeof(sceneFileMaterialHeader) == 256);
static_assert(sizeof(sceneFileSkinHeader) == 84);
static_assert(sizeof(sceneFileSkinGeomHeader) == 28);
static_assert(sizeof(sceneFileSkinVertex) == 16);
static_assert(sizeof(sceneFileKeyFrame) == 28);
static_assert(sizeof(sceneFileBoneHeader) == 36);
static_assert(sizeof(sceneFileAnimSequenceHeader) == 12);
static_assert(sizeof(sceneFileParticleEmitterHeader) == 432);
static_assert(offsetof(sceneFileParticleEmitterHeader, numberOfParticles) == 304);
static_assert(offsetof(sceneFileParticleEmitterHeader, maxPosOffset) == 340);
static_assert(offsetof(sceneFileParticleEmitterHeader, startColour) == 400);
static_assert(offsetof(sceneFileParticleEmitterHeader, emissionInterval) == 416);
static_assert(offsetof(sceneFileParticleEmitterHeader, effectFlags) == 428);
static_assert(sizeof(sceneFileActorHeader) == 244);
static_assert(sizeof(sceneFileCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(sizeof(sceneFileHotSpotCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
static_assert(offsetof(sceneFileHotSpotCreationBlock, target1Name) == 72);
static_assert(offsetof(sceneFileHotSpotCreationBlock, flags) == 136);
static_assert(sizeof(sceneFileCollisionMeshHeader) == 8);
static_assert(sizeof(sceneFileCollisionTriangle) == 24);
static_assert(offsetof(sceneFileCollisionTriangle, normal) == 8);
static_assert(sizeof(sceneFileWorldHeader) == 96);
static_assert(sizeof(sceneFileSplineHeader) == 52);
static_assert(sizeof(sceneFileNavigationMapHeader) == 8);
static_assert(sizeof(sceneFileNavigationCell) == 52);
static_assert(offsetof(sceneFileNavigationCell, centre) == 28);

// Words in one row of a navigation map's path table.
constexpr uint32_t qnSceneFile_PathTableRowWords(uint32_t numberOfCells) { return numberOfCells / 16 + 1; }
