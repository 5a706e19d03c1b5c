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
    SceneFileChunk_AnimMarks = 12,       // moments of the animation sequence of the same name
    SceneFileChunk_Max = 13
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

// Type 12, after the sequence it marks, then numberOfMarks marks in time order.
#define qnSCENEFILE_MAX_ANIM_MARKS 8
struct sceneFileAnimMarksHeader
{
    uint32_t numberOfMarks;          // 1 to qnSCENEFILE_MAX_ANIM_MARKS
};

// A moment of the sequence: a foot strikes the ground.
enum SceneFileAnimMark : uint32_t
{
    SceneFileAnimMark_LeftFoot = 0,
    SceneFileAnimMark_RightFoot = 1,
    SceneFileAnimMark_Max = 2
};

struct sceneFileAnimMark
{
    uint32_t time;                   // milliseconds into the sequence, below its duration
    uint32_t kind;                   // SceneFileAnimMark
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

// Every creation block starts with the actor's local transform; the rest belongs to
// the class (the game's classes: game/gameformat.h).
struct sceneFileCreationBlock
{
    qnMatrix matrix;
    uint8_t parameters[qnSCENEFILE_CREATION_BLOCK_SIZE - sizeof(qnMatrix)];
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
static_assert(sizeof(sceneFileAnimMarksHeader) == 4);
static_assert(sizeof(sceneFileAnimMark) == 8);
static_assert(sizeof(sceneFileParticleEmitterHeader) == 432);
static_assert(offsetof(sceneFileParticleEmitterHeader, numberOfParticles) == 304);
static_assert(offsetof(sceneFileParticleEmitterHeader, maxPosOffset) == 340);
static_assert(offsetof(sceneFileParticleEmitterHeader, startColour) == 400);
static_assert(offsetof(sceneFileParticleEmitterHeader, emissionInterval) == 416);
static_assert(offsetof(sceneFileParticleEmitterHeader, effectFlags) == 428);
static_assert(sizeof(sceneFileActorHeader) == 244);
static_assert(sizeof(sceneFileCreationBlock) == qnSCENEFILE_CREATION_BLOCK_SIZE);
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

// Triangles a primitive group of that mode draws from its indices.
constexpr uint32_t qnSceneFile_TrianglesOf(uint32_t primitiveType, uint32_t numberOfVertIndices)
{
    if (primitiveType == SceneFilePrimitive_Triangles)
        return numberOfVertIndices / 3;
    if (primitiveType == SceneFilePrimitive_TriangleStrip)
        return numberOfVertIndices >= 3 ? numberOfVertIndices - 2 : 0;
    return 0;
}

// Field descriptions
//
// The records above once more, field by field, for tools that show a file
// rather than load it: the scene inspector reads every body through these
// alone. A body is a layout, parts in file order: its first part is one
// record, and every other part is one record or an array, whose length the
// count fields of that first record give, of records or of layouts of their
// own (the primitive groups of geometry). The lists follow their records
// exactly; the checks at the end hold them to the records, so that a changed
// record does not build until its list follows.

enum SceneFileFieldKind : uint8_t
{
    SceneFileField_Count,          // uint32 number of things: pLabel names one, pUnit several
    SceneFileField_UInt,           // uint32s
    SceneFileField_Int,            // int32s
    SceneFileField_Fixed,          // 16.16 values
    SceneFileField_Vector,
    SceneFileField_Quat,
    SceneFileField_Matrix,         // shown by its translation
    SceneFileField_BBox,
    SceneFileField_Colour,
    SceneFileField_Flags,          // uint32 bits, shown in hex with the names of those set
    SceneFileField_Enum,           // uint32 code, shown by its name, in hex without one
    SceneFileField_Primitive,      // SceneFilePrimitive; with the length of part `refer` of its layout, triangles
    SceneFileField_Name,           // name field; refer: the chunk type it names (0: nothing to resolve)
    SceneFileField_TextureName,    // texture file name field
    SceneFileField_ClassName,      // actor class name: it chooses the layout of the creation block
    SceneFileField_CreationBlock,  // the actor class's block
    SceneFileField_Index,          // int32s: places in every part of the mask `refer` of the chunk's layout
    SceneFileField_Index16,        // uint16s: the same
    SceneFileField_Link,           // int32s: as Index, or qnSCENEFILE_NO_INDEX for none
    SceneFileField_Reserved        // bytes nothing reads
};

enum SceneFileFieldFlag : uint32_t
{
    SceneFileFieldFlag_Optional = 1  // Name, TextureName: empty names nothing
};

// The name of a bit (Flags) or of a code (Enum, Primitive); lists end with a null name.
struct sceneFileValueName
{
    uint32_t value;
    const char *pName;
};

struct sceneFileField
{
    const char *pLabel;              // as designers say it ("geometry", "at"); for a count, one thing ("vertex")
    SceneFileFieldKind kind;
    uint32_t offset, size;           // within the record; an array field's size covers every element
    uint32_t refer = 0;              // by kind: the chunk type named, the parts indexed, the part counted
    uint32_t flags = 0;              // SceneFileFieldFlag bits
    const char *pUnit = nullptr;     // after the value ("ms"); for a count, several things ("vertices")
    uint32_t minimum = 0;            // Count: the least the engine reads
    uint32_t maximum = 0;            // Count: the most the engine takes (0: no limit)
    const sceneFileValueName *pNames = nullptr;
};

struct sceneFileRecord
{
    uint32_t size;
    const sceneFileField *pFields;
    uint32_t numberOfFields;
};

// How many elements a part holds.
enum SceneFilePartCount : uint8_t
{
    SceneFilePartCount_One,        // a record of its own
    SceneFilePartCount_Field,      // the count at countOffset in the layout's first record
    SceneFilePartCount_Product,    // the counts at countOffset and countOffset2 multiplied
    SceneFilePartCount_PathTable   // qnSceneFile_PathTableRowWords(n) * n, n the count at countOffset
};

// What each element of a part is. (Told apart by this rather than by a null pointer,
// which a compiler checking for null is not bound to compare at compile time.)
enum SceneFileElement : uint8_t
{
    SceneFileElement_Record,       // pRecord
    SceneFileElement_Layout        // pLayout: parts of its own, as the primitive groups of geometry
};

struct sceneFileLayout;

struct sceneFilePart
{
    const char *pOne = nullptr;      // an element, for messages and listings ("vertex")
    const char *pMany = nullptr;     // several ("vertices")
    SceneFilePartCount count = SceneFilePartCount_One;
    uint32_t countOffset = 0, countOffset2 = 0;
    SceneFileElement element = SceneFileElement_Record;
    const sceneFileRecord *pRecord = nullptr;
    const sceneFileLayout *pLayout = nullptr;
    bool bListed = false;            // every element shown on a line of its own
};

struct sceneFileLayout
{
    const sceneFilePart *pParts;
    uint32_t numberOfParts;
};

// The offset and size of a record's member, for field lists.
#define qnSCENEFILE_FIELD(record, member) .offset = offsetof(record, member), .size = sizeof(record::member)
// A part of the chunk's layout, in the mask of an index field.
#define qnSCENEFILE_PART(index) (1u << (index))

template <typename T, size_t N> constexpr sceneFileRecord qnSceneFile_Record(const sceneFileField (&fields)[N])
{
    return {(uint32_t)sizeof(T), fields, (uint32_t)N};
}

template <size_t N> constexpr sceneFileLayout qnSceneFile_Layout(const sceneFilePart (&parts)[N])
{
    return {parts, (uint32_t)N};
}

// Names of codes and bits.

inline constexpr sceneFileValueName kSceneFilePrimitiveNames[] = {
    {SceneFilePrimitive_Triangles, "triangle list"}, {SceneFilePrimitive_TriangleStrip, "triangle strip"}, {0, nullptr}};
inline constexpr sceneFileValueName kSceneFileGeomFlagNames[] = {
    {SceneFileGeomFlag_AlphaBlend, "alpha-blended"}, {SceneFileGeomFlag_FaceCamera, "facing the camera"}, {0, nullptr}};
inline constexpr sceneFileValueName kSceneFileEffectNames[] = {
    {1, "force"}, {2, "size"}, {4, "spin"}, {8, "colour"}, {0, nullptr}};

// Elements shared by several bodies.

inline constexpr sceneFileField kSceneFileVectorFields[] = {
    {.pLabel = "", .kind = SceneFileField_Vector, .offset = 0, .size = sizeof(qnVector)}};
inline constexpr sceneFileField kSceneFileColourFields[] = {
    {.pLabel = "", .kind = SceneFileField_Colour, .offset = 0, .size = sizeof(qnColour)}};
inline constexpr sceneFileField kSceneFileTextureCoordFields[] = {
    {.pLabel = "u", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(qnTextureCoord, u)},
    {.pLabel = "v", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(qnTextureCoord, v)}};
inline constexpr sceneFileRecord kSceneFileVectorRecord = qnSceneFile_Record<qnVector>(kSceneFileVectorFields);
inline constexpr sceneFileRecord kSceneFileColourRecord = qnSceneFile_Record<qnColour>(kSceneFileColourFields);
inline constexpr sceneFileRecord kSceneFileTextureCoordRecord =
    qnSceneFile_Record<qnTextureCoord>(kSceneFileTextureCoordFields);

// Type 1.
inline constexpr sceneFileField kSceneFileMeshFields[] = {
    {.pLabel = "geometry", .kind = SceneFileField_Name, qnSCENEFILE_FIELD(sceneFileMeshHeader, meshGeomName),
     .refer = SceneFileChunk_MeshGeom},
    {.pLabel = "low detail", .kind = SceneFileField_Name,
     qnSCENEFILE_FIELD(sceneFileMeshHeader, lowDetailMeshGeomName), .refer = SceneFileChunk_MeshGeom,
     .flags = SceneFileFieldFlag_Optional},
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(sceneFileMeshHeader, localTransformMatrix)},
    {.pLabel = "box", .kind = SceneFileField_BBox, qnSCENEFILE_FIELD(sceneFileMeshHeader, bbox)},
    {.pLabel = "flags", .kind = SceneFileField_Flags, qnSCENEFILE_FIELD(sceneFileMeshHeader, flags)}};
inline constexpr sceneFileRecord kSceneFileMeshRecord = qnSceneFile_Record<sceneFileMeshHeader>(kSceneFileMeshFields);
inline constexpr sceneFilePart kSceneFileMeshParts[] = {{.pRecord = &kSceneFileMeshRecord}};

// Primitive groups, inside both kinds of geometry: the indices place into the
// geometry's vertices, colours and texture coordinates (its parts 1 to 3).
#define qnSCENEFILE_GEOM_ARRAYS (qnSCENEFILE_PART(1) | qnSCENEFILE_PART(2) | qnSCENEFILE_PART(3))
inline constexpr sceneFileField kSceneFilePrimGroupFields[] = {
    {.pLabel = "index", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFilePrimGroupHeader, numberOfVertIndices),
     .pUnit = "indices"},
    {.pLabel = "", .kind = SceneFileField_Primitive, qnSCENEFILE_FIELD(sceneFilePrimGroupHeader, primitiveType),
     .refer = 1, .pNames = kSceneFilePrimitiveNames}};
inline constexpr sceneFileField kSceneFileVertIndexFields[] = {
    {.pLabel = "vertex", .kind = SceneFileField_Index16, .offset = 0, .size = sizeof(uint16_t),
     .refer = qnSCENEFILE_GEOM_ARRAYS}};
inline constexpr sceneFileField kSceneFileMaterialFields[] = {
    {.pLabel = "texture", .kind = SceneFileField_TextureName,
     qnSCENEFILE_FIELD(sceneFileMaterialHeader, textureFileName), .flags = SceneFileFieldFlag_Optional}};
inline constexpr sceneFileRecord kSceneFilePrimGroupRecord =
    qnSceneFile_Record<sceneFilePrimGroupHeader>(kSceneFilePrimGroupFields);
inline constexpr sceneFileRecord kSceneFileVertIndexRecord = qnSceneFile_Record<uint16_t>(kSceneFileVertIndexFields);
inline constexpr sceneFileRecord kSceneFileMaterialRecord =
    qnSceneFile_Record<sceneFileMaterialHeader>(kSceneFileMaterialFields);
inline constexpr sceneFilePart kSceneFilePrimGroupParts[] = {
    {.pRecord = &kSceneFilePrimGroupRecord},
    {.pOne = "index", .pMany = "indices", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFilePrimGroupHeader, numberOfVertIndices), .pRecord = &kSceneFileVertIndexRecord},
    {.pOne = "material", .pMany = "materials", .pRecord = &kSceneFileMaterialRecord}};
inline constexpr sceneFileLayout kSceneFilePrimGroupLayout = qnSceneFile_Layout(kSceneFilePrimGroupParts);

// Both kinds of geometry start their headers with these counts, and their
// bodies with the header, these arrays and the groups.
#define qnSCENEFILE_GEOM_COUNT_FIELDS(header)                                                                       \
    {.pLabel = "vertex", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(header, numberOfVerts),                   \
     .pUnit = "vertices", .minimum = 1},                                                                            \
    {.pLabel = "colour", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(header, numberOfVertColours),             \
     .pUnit = "colours", .minimum = 1},                                                                             \
    {.pLabel = "texture coordinate", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(header, numberOfTextureCoords), \
     .pUnit = "texture coordinates", .minimum = 1},                                                                 \
    {.pLabel = "group", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(header, numberOfPrimGroups), .pUnit = "groups"}
#define qnSCENEFILE_GEOM_PARTS(header, headerRecord, vertexRecord)                                                   \
    {.pRecord = &headerRecord},                                                                                     \
    {.pOne = "vertex", .pMany = "vertices", .count = SceneFilePartCount_Field,                                      \
     .countOffset = offsetof(header, numberOfVerts), .pRecord = &vertexRecord},                                     \
    {.pOne = "colour", .pMany = "colours", .count = SceneFilePartCount_Field,                                       \
     .countOffset = offsetof(header, numberOfVertColours), .pRecord = &kSceneFileColourRecord},                     \
    {.pOne = "texture coordinate", .pMany = "texture coordinates", .count = SceneFilePartCount_Field,               \
     .countOffset = offsetof(header, numberOfTextureCoords), .pRecord = &kSceneFileTextureCoordRecord},             \
    {.pOne = "group", .pMany = "groups", .count = SceneFilePartCount_Field,                                         \
     .countOffset = offsetof(header, numberOfPrimGroups), .element = SceneFileElement_Layout,                       \
     .pLayout = &kSceneFilePrimGroupLayout, .bListed = true}

// Type 2.
inline constexpr sceneFileField kSceneFileMeshGeomFields[] = {
    qnSCENEFILE_GEOM_COUNT_FIELDS(sceneFileMeshGeomHeader),
    {.pLabel = "flags", .kind = SceneFileField_Flags, qnSCENEFILE_FIELD(sceneFileMeshGeomHeader, flags),
     .pNames = kSceneFileGeomFlagNames},
    {.pLabel = "box", .kind = SceneFileField_BBox, qnSCENEFILE_FIELD(sceneFileMeshGeomHeader, bbox)}};
inline constexpr sceneFileRecord kSceneFileMeshGeomRecord =
    qnSceneFile_Record<sceneFileMeshGeomHeader>(kSceneFileMeshGeomFields);
inline constexpr sceneFilePart kSceneFileMeshGeomParts[] = {
    qnSCENEFILE_GEOM_PARTS(sceneFileMeshGeomHeader, kSceneFileMeshGeomRecord, kSceneFileVectorRecord)};

// Type 3.
inline constexpr sceneFileField kSceneFileSkinFields[] = {
    {.pLabel = "geometry", .kind = SceneFileField_Name, qnSCENEFILE_FIELD(sceneFileSkinHeader, skinGeomName),
     .refer = SceneFileChunk_SkinGeom},
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(sceneFileSkinHeader, localTransformMatrix)},
    {.pLabel = "flags", .kind = SceneFileField_Flags, qnSCENEFILE_FIELD(sceneFileSkinHeader, flags)}};
inline constexpr sceneFileRecord kSceneFileSkinRecord = qnSceneFile_Record<sceneFileSkinHeader>(kSceneFileSkinFields);
inline constexpr sceneFilePart kSceneFileSkinParts[] = {{.pRecord = &kSceneFileSkinRecord}};

// Type 4: the bones are its part 5.
#define qnSCENEFILE_SKIN_BONES qnSCENEFILE_PART(5)
inline constexpr sceneFileField kSceneFileSkinGeomFields[] = {
    qnSCENEFILE_GEOM_COUNT_FIELDS(sceneFileSkinGeomHeader),
    {.pLabel = "bone", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileSkinGeomHeader, numberOfBones),
     .pUnit = "bones"},
    {.pLabel = "flags", .kind = SceneFileField_Flags, qnSCENEFILE_FIELD(sceneFileSkinGeomHeader, flags)},
    {.pLabel = "root bone", .kind = SceneFileField_Index, qnSCENEFILE_FIELD(sceneFileSkinGeomHeader, rootBoneIndex),
     .refer = qnSCENEFILE_SKIN_BONES}};
inline constexpr sceneFileField kSceneFileSkinVertexFields[] = {
    {.pLabel = "", .kind = SceneFileField_Vector, qnSCENEFILE_FIELD(sceneFileSkinVertex, pos)},
    {.pLabel = "bone", .kind = SceneFileField_Index, qnSCENEFILE_FIELD(sceneFileSkinVertex, boneIndex),
     .refer = qnSCENEFILE_SKIN_BONES}};
inline constexpr sceneFileField kSceneFileBoneFields[] = {
    {.pLabel = "rest rotation", .kind = SceneFileField_Quat, .offset = offsetof(sceneFileBoneHeader, keyFrame),
     .size = sizeof(qnQuat)},
    {.pLabel = "rest translation", .kind = SceneFileField_Vector,
     .offset = offsetof(sceneFileBoneHeader, keyFrame) + offsetof(sceneFileKeyFrame, transform),
     .size = sizeof(qnVector)},
    {.pLabel = "first child", .kind = SceneFileField_Link, qnSCENEFILE_FIELD(sceneFileBoneHeader, firstChildIndex),
     .refer = qnSCENEFILE_SKIN_BONES},
    {.pLabel = "next sibling", .kind = SceneFileField_Link, qnSCENEFILE_FIELD(sceneFileBoneHeader, nextSiblingIndex),
     .refer = qnSCENEFILE_SKIN_BONES}};
inline constexpr sceneFileRecord kSceneFileSkinGeomRecord =
    qnSceneFile_Record<sceneFileSkinGeomHeader>(kSceneFileSkinGeomFields);
inline constexpr sceneFileRecord kSceneFileSkinVertexRecord =
    qnSceneFile_Record<sceneFileSkinVertex>(kSceneFileSkinVertexFields);
inline constexpr sceneFileRecord kSceneFileBoneRecord = qnSceneFile_Record<sceneFileBoneHeader>(kSceneFileBoneFields);
inline constexpr sceneFilePart kSceneFileSkinGeomParts[] = {
    qnSCENEFILE_GEOM_PARTS(sceneFileSkinGeomHeader, kSceneFileSkinGeomRecord, kSceneFileSkinVertexRecord),
    {.pOne = "bone", .pMany = "bones", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFileSkinGeomHeader, numberOfBones), .pRecord = &kSceneFileBoneRecord}};
#undef qnSCENEFILE_GEOM_COUNT_FIELDS
#undef qnSCENEFILE_GEOM_PARTS

// Type 5.
inline constexpr sceneFileField kSceneFileAnimSequenceFields[] = {
    {.pLabel = "bone", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileAnimSequenceHeader, numberOfBones),
     .pUnit = "bones", .minimum = 1},
    {.pLabel = "frame", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileAnimSequenceHeader, numberOfFrames),
     .pUnit = "frames", .minimum = 1},
    {.pLabel = "at", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(sceneFileAnimSequenceHeader, framesPerSecond),
     .pUnit = "frames per second"}};
inline constexpr sceneFileField kSceneFileKeyFrameFields[] = {
    {.pLabel = "rotation", .kind = SceneFileField_Quat, qnSCENEFILE_FIELD(sceneFileKeyFrame, rotation)},
    {.pLabel = "translation", .kind = SceneFileField_Vector, qnSCENEFILE_FIELD(sceneFileKeyFrame, transform)}};
inline constexpr sceneFileRecord kSceneFileAnimSequenceRecord =
    qnSceneFile_Record<sceneFileAnimSequenceHeader>(kSceneFileAnimSequenceFields);
inline constexpr sceneFileRecord kSceneFileKeyFrameRecord =
    qnSceneFile_Record<sceneFileKeyFrame>(kSceneFileKeyFrameFields);
inline constexpr sceneFilePart kSceneFileAnimSequenceParts[] = {
    {.pRecord = &kSceneFileAnimSequenceRecord},
    {.pOne = "key frame", .pMany = "key frames", .count = SceneFilePartCount_Product,
     .countOffset = offsetof(sceneFileAnimSequenceHeader, numberOfBones),
     .countOffset2 = offsetof(sceneFileAnimSequenceHeader, numberOfFrames), .pRecord = &kSceneFileKeyFrameRecord}};

// Type 12.
inline constexpr sceneFileValueName kSceneFileAnimMarkNames[] = {
    {SceneFileAnimMark_LeftFoot, "left foot"}, {SceneFileAnimMark_RightFoot, "right foot"}, {0, nullptr}};
inline constexpr sceneFileField kSceneFileAnimMarksFields[] = {
    {.pLabel = "mark", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileAnimMarksHeader, numberOfMarks),
     .pUnit = "marks", .minimum = 1, .maximum = qnSCENEFILE_MAX_ANIM_MARKS}};
inline constexpr sceneFileField kSceneFileAnimMarkFields[] = {
    {.pLabel = "at", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(sceneFileAnimMark, time), .pUnit = "ms"},
    {.pLabel = "kind", .kind = SceneFileField_Enum, qnSCENEFILE_FIELD(sceneFileAnimMark, kind),
     .pNames = kSceneFileAnimMarkNames}};
inline constexpr sceneFileRecord kSceneFileAnimMarksRecord =
    qnSceneFile_Record<sceneFileAnimMarksHeader>(kSceneFileAnimMarksFields);
inline constexpr sceneFileRecord kSceneFileAnimMarkRecord = qnSceneFile_Record<sceneFileAnimMark>(kSceneFileAnimMarkFields);
inline constexpr sceneFilePart kSceneFileAnimMarksParts[] = {
    {.pRecord = &kSceneFileAnimMarksRecord},
    {.pOne = "mark", .pMany = "marks", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFileAnimMarksHeader, numberOfMarks), .pRecord = &kSceneFileAnimMarkRecord,
     .bListed = true}};

// Type 6.
#define qnSCENEFILE_EMITTER_FIELD(label, fieldKind, member) \
    {.pLabel = label, .kind = fieldKind, qnSCENEFILE_FIELD(sceneFileParticleEmitterHeader, member)}
inline constexpr sceneFileField kSceneFileParticleEmitterFields[] = {
    qnSCENEFILE_EMITTER_FIELD("at", SceneFileField_Matrix, localTransformMatrix),
    qnSCENEFILE_EMITTER_FIELD("texture", SceneFileField_TextureName, textureFileName),
    // The particle manager's most for one emitter.
    {.pLabel = "particle", .kind = SceneFileField_Count,
     qnSCENEFILE_FIELD(sceneFileParticleEmitterHeader, numberOfParticles), .pUnit = "particles", .maximum = 128},
    qnSCENEFILE_EMITTER_FIELD("start half width", SceneFileField_Fixed, startHalfWidth),
    qnSCENEFILE_EMITTER_FIELD("start half height", SceneFileField_Fixed, startHalfHeight),
    qnSCENEFILE_EMITTER_FIELD("end half width", SceneFileField_Fixed, endHalfWidth),
    qnSCENEFILE_EMITTER_FIELD("end half height", SceneFileField_Fixed, endHalfHeight),
    qnSCENEFILE_EMITTER_FIELD("max speed", SceneFileField_Fixed, maxSpeed),
    qnSCENEFILE_EMITTER_FIELD("min speed", SceneFileField_Fixed, minSpeed),
    qnSCENEFILE_EMITTER_FIELD("max spin", SceneFileField_Fixed, maxSpin),
    qnSCENEFILE_EMITTER_FIELD("min spin", SceneFileField_Fixed, minSpin),
    qnSCENEFILE_EMITTER_FIELD("max offset", SceneFileField_Vector, maxPosOffset),
    qnSCENEFILE_EMITTER_FIELD("min offset", SceneFileField_Vector, minPosOffset),
    qnSCENEFILE_EMITTER_FIELD("force", SceneFileField_Vector, force),
    qnSCENEFILE_EMITTER_FIELD("max direction", SceneFileField_Vector, maxDirection),
    qnSCENEFILE_EMITTER_FIELD("min direction", SceneFileField_Vector, minDirection),
    qnSCENEFILE_EMITTER_FIELD("start colour", SceneFileField_Colour, startColour),
    qnSCENEFILE_EMITTER_FIELD("end colour", SceneFileField_Colour, endColour),
    qnSCENEFILE_EMITTER_FIELD("source blend", SceneFileField_Enum, srcBlend),
    qnSCENEFILE_EMITTER_FIELD("destination blend", SceneFileField_Enum, destBlend),
    {.pLabel = "one every", .kind = SceneFileField_UInt,
     qnSCENEFILE_FIELD(sceneFileParticleEmitterHeader, emissionInterval), .pUnit = "ms"},
    qnSCENEFILE_EMITTER_FIELD("", SceneFileField_Reserved, reserved),
    {.pLabel = "living", .kind = SceneFileField_UInt,
     qnSCENEFILE_FIELD(sceneFileParticleEmitterHeader, particleLifetime), .pUnit = "ms"},
    {.pLabel = "effects", .kind = SceneFileField_Flags, qnSCENEFILE_FIELD(sceneFileParticleEmitterHeader, effectFlags),
     .pNames = kSceneFileEffectNames}};
#undef qnSCENEFILE_EMITTER_FIELD
inline constexpr sceneFileRecord kSceneFileParticleEmitterRecord =
    qnSceneFile_Record<sceneFileParticleEmitterHeader>(kSceneFileParticleEmitterFields);
inline constexpr sceneFilePart kSceneFileParticleEmitterParts[] = {{.pRecord = &kSceneFileParticleEmitterRecord}};

// Type 7, with the block of a class that reads nothing beyond its placement.
inline constexpr sceneFileField kSceneFileActorFields[] = {
    {.pLabel = "class", .kind = SceneFileField_ClassName, qnSCENEFILE_FIELD(sceneFileActorHeader, className)},
    {.pLabel = "", .kind = SceneFileField_CreationBlock, qnSCENEFILE_FIELD(sceneFileActorHeader, creationBlock)}};
inline constexpr sceneFileField kSceneFileCreationBlockFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(sceneFileCreationBlock, matrix)},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(sceneFileCreationBlock, parameters)}};
inline constexpr sceneFileRecord kSceneFileActorRecord = qnSceneFile_Record<sceneFileActorHeader>(kSceneFileActorFields);
inline constexpr sceneFileRecord kSceneFileCreationBlockRecord =
    qnSceneFile_Record<sceneFileCreationBlock>(kSceneFileCreationBlockFields);
inline constexpr sceneFilePart kSceneFileActorParts[] = {{.pRecord = &kSceneFileActorRecord}};

// Type 8.
inline constexpr sceneFileField kSceneFileCollisionMeshFields[] = {
    {.pLabel = "vertex", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileCollisionMeshHeader, numberOfVerts),
     .pUnit = "vertices", .minimum = 1},
    {.pLabel = "triangle", .kind = SceneFileField_Count,
     qnSCENEFILE_FIELD(sceneFileCollisionMeshHeader, numberOfTriangles), .pUnit = "triangles", .minimum = 1}};
inline constexpr sceneFileField kSceneFileCollisionTriangleFields[] = {
    {.pLabel = "vertex", .kind = SceneFileField_Index16, qnSCENEFILE_FIELD(sceneFileCollisionTriangle, vertIndices),
     .refer = qnSCENEFILE_PART(1)},
    {.pLabel = "", .kind = SceneFileField_Reserved, qnSCENEFILE_FIELD(sceneFileCollisionTriangle, reserved)},
    {.pLabel = "normal", .kind = SceneFileField_Vector, qnSCENEFILE_FIELD(sceneFileCollisionTriangle, normal)},
    {.pLabel = "distance", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(sceneFileCollisionTriangle, distance)}};
inline constexpr sceneFileRecord kSceneFileCollisionMeshRecord =
    qnSceneFile_Record<sceneFileCollisionMeshHeader>(kSceneFileCollisionMeshFields);
inline constexpr sceneFileRecord kSceneFileCollisionTriangleRecord =
    qnSceneFile_Record<sceneFileCollisionTriangle>(kSceneFileCollisionTriangleFields);
inline constexpr sceneFilePart kSceneFileCollisionMeshParts[] = {
    {.pRecord = &kSceneFileCollisionMeshRecord},
    {.pOne = "vertex", .pMany = "vertices", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFileCollisionMeshHeader, numberOfVerts), .pRecord = &kSceneFileVectorRecord},
    {.pOne = "triangle", .pMany = "triangles", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFileCollisionMeshHeader, numberOfTriangles),
     .pRecord = &kSceneFileCollisionTriangleRecord}};

// Type 9.
inline constexpr sceneFileField kSceneFileWorldFields[] = {
    {.pLabel = "sky", .kind = SceneFileField_Name, qnSCENEFILE_FIELD(sceneFileWorldHeader, skyMeshName),
     .refer = SceneFileChunk_Mesh, .flags = SceneFileFieldFlag_Optional},
    {.pLabel = "collision mesh", .kind = SceneFileField_Name, qnSCENEFILE_FIELD(sceneFileWorldHeader, collisionMeshName),
     .refer = SceneFileChunk_CollisionMesh, .flags = SceneFileFieldFlag_Optional},
    {.pLabel = "navigation map", .kind = SceneFileField_Name, qnSCENEFILE_FIELD(sceneFileWorldHeader, navigationMapName),
     .refer = SceneFileChunk_NavigationMap, .flags = SceneFileFieldFlag_Optional}};
inline constexpr sceneFileRecord kSceneFileWorldRecord = qnSceneFile_Record<sceneFileWorldHeader>(kSceneFileWorldFields);
inline constexpr sceneFilePart kSceneFileWorldParts[] = {{.pRecord = &kSceneFileWorldRecord}};

// Type 10.
inline constexpr sceneFileField kSceneFileSplineFields[] = {
    {.pLabel = "at", .kind = SceneFileField_Matrix, qnSCENEFILE_FIELD(sceneFileSplineHeader, localTransformMatrix)},
    {.pLabel = "knot", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileSplineHeader, numberOfKnots),
     .pUnit = "knots", .minimum = 1}};
inline constexpr sceneFileRecord kSceneFileSplineRecord =
    qnSceneFile_Record<sceneFileSplineHeader>(kSceneFileSplineFields);
inline constexpr sceneFilePart kSceneFileSplineParts[] = {
    {.pRecord = &kSceneFileSplineRecord},
    {.pOne = "knot", .pMany = "knots", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFileSplineHeader, numberOfKnots), .pRecord = &kSceneFileVectorRecord,
     .bListed = true}};

// Type 11.
inline constexpr sceneFileField kSceneFileNavigationMapFields[] = {
    {.pLabel = "vertex", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileNavigationMapHeader, numberOfVerts),
     .pUnit = "vertices"},
    {.pLabel = "cell", .kind = SceneFileField_Count, qnSCENEFILE_FIELD(sceneFileNavigationMapHeader, numberOfCells),
     .pUnit = "cells"}};
inline constexpr sceneFileField kSceneFileNavigationCellFields[] = {
    {.pLabel = "place", .kind = SceneFileField_UInt, qnSCENEFILE_FIELD(sceneFileNavigationCell, index)},
    {.pLabel = "corner", .kind = SceneFileField_Index, qnSCENEFILE_FIELD(sceneFileNavigationCell, vertIndices),
     .refer = qnSCENEFILE_PART(1)},
    {.pLabel = "neighbour", .kind = SceneFileField_Link, qnSCENEFILE_FIELD(sceneFileNavigationCell, neighbours),
     .refer = qnSCENEFILE_PART(2)},
    {.pLabel = "centre", .kind = SceneFileField_Vector, qnSCENEFILE_FIELD(sceneFileNavigationCell, centre)},
    {.pLabel = "costs", .kind = SceneFileField_Fixed, qnSCENEFILE_FIELD(sceneFileNavigationCell, costs)}};
inline constexpr sceneFileField kSceneFilePathWordFields[] = {
    {.pLabel = "", .kind = SceneFileField_UInt, .offset = 0, .size = sizeof(uint32_t)}};
inline constexpr sceneFileRecord kSceneFileNavigationMapRecord =
    qnSceneFile_Record<sceneFileNavigationMapHeader>(kSceneFileNavigationMapFields);
inline constexpr sceneFileRecord kSceneFileNavigationCellRecord =
    qnSceneFile_Record<sceneFileNavigationCell>(kSceneFileNavigationCellFields);
inline constexpr sceneFileRecord kSceneFilePathWordRecord = qnSceneFile_Record<uint32_t>(kSceneFilePathWordFields);
inline constexpr sceneFilePart kSceneFileNavigationMapParts[] = {
    {.pRecord = &kSceneFileNavigationMapRecord},
    {.pOne = "vertex", .pMany = "vertices", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFileNavigationMapHeader, numberOfVerts), .pRecord = &kSceneFileVectorRecord},
    {.pOne = "cell", .pMany = "cells", .count = SceneFilePartCount_Field,
     .countOffset = offsetof(sceneFileNavigationMapHeader, numberOfCells), .pRecord = &kSceneFileNavigationCellRecord},
    {.pOne = "path table word", .pMany = "path table words", .count = SceneFilePartCount_PathTable,
     .countOffset = offsetof(sceneFileNavigationMapHeader, numberOfCells), .pRecord = &kSceneFilePathWordRecord}};

// Every body by chunk type; type 0 has none.
inline constexpr sceneFileLayout kSceneFileLayouts[SceneFileChunk_Max] = {
    {nullptr, 0},
    qnSceneFile_Layout(kSceneFileMeshParts),
    qnSceneFile_Layout(kSceneFileMeshGeomParts),
    qnSceneFile_Layout(kSceneFileSkinParts),
    qnSceneFile_Layout(kSceneFileSkinGeomParts),
    qnSceneFile_Layout(kSceneFileAnimSequenceParts),
    qnSceneFile_Layout(kSceneFileParticleEmitterParts),
    qnSceneFile_Layout(kSceneFileActorParts),
    qnSceneFile_Layout(kSceneFileCollisionMeshParts),
    qnSceneFile_Layout(kSceneFileWorldParts),
    qnSceneFile_Layout(kSceneFileSplineParts),
    qnSceneFile_Layout(kSceneFileNavigationMapParts),
    qnSceneFile_Layout(kSceneFileAnimMarksParts),
};

// The bytes of one element of a field of that kind.
constexpr uint32_t qnSceneFile_FieldWidth(SceneFileFieldKind kind)
{
    switch (kind)
    {
    case SceneFileField_Vector: return sizeof(qnVector);
    case SceneFileField_Quat: return sizeof(qnQuat);
    case SceneFileField_Matrix: return sizeof(qnMatrix);
    case SceneFileField_BBox: return sizeof(qnBBox);
    case SceneFileField_Colour: return sizeof(qnColour);
    case SceneFileField_Name:
    case SceneFileField_ClassName: return qnSCENEFILE_NAME_LENGTH;
    case SceneFileField_TextureName: return qnSCENEFILE_TEXTURE_NAME_LENGTH;
    case SceneFileField_CreationBlock: return qnSCENEFILE_CREATION_BLOCK_SIZE;
    case SceneFileField_Index16: return sizeof(uint16_t);
    case SceneFileField_Reserved: return 1;
    default: return sizeof(uint32_t);
    }
}

// Kinds a field may hold several of.
constexpr bool qnSceneFile_IsArrayKind(SceneFileFieldKind kind)
{
    return kind == SceneFileField_UInt || kind == SceneFileField_Int || kind == SceneFileField_Fixed ||
           kind == SceneFileField_Index || kind == SceneFileField_Index16 || kind == SceneFileField_Link ||
           kind == SceneFileField_Reserved;
}

// The fields follow each other from the record's start to its end, each of a size its kind allows.
constexpr bool qnSceneFile_RecordIsSound(const sceneFileRecord &record)
{
    uint32_t next = 0;
    for (uint32_t i = 0; i < record.numberOfFields; ++i)
    {
        const sceneFileField &field = record.pFields[i];
        uint32_t width = qnSceneFile_FieldWidth(field.kind);
        if (field.offset != next || field.size == 0 || field.size % width != 0 ||
            (!qnSceneFile_IsArrayKind(field.kind) && field.size != width))
            return false;
        next += field.size;
    }
    return next == record.size && record.size > 0;
}

// The record holds a count field at that offset.
constexpr bool qnSceneFile_HasCount(const sceneFileRecord &record, uint32_t offset)
{
    for (uint32_t i = 0; i < record.numberOfFields; ++i)
    {
        if (record.pFields[i].offset == offset && record.pFields[i].kind == SceneFileField_Count)
            return true;
    }
    return false;
}

// Every record sound, a first part of one record, and every length read from a count of that record.
constexpr bool qnSceneFile_LayoutIsSound(const sceneFileLayout &layout)
{
    if (layout.numberOfParts == 0 || layout.pParts[0].count != SceneFilePartCount_One ||
        layout.pParts[0].element != SceneFileElement_Record)
        return false;
    const sceneFileRecord &first = *layout.pParts[0].pRecord;
    for (uint32_t i = 0; i < layout.numberOfParts; ++i)
    {
        // A part without the record or layout it names does not evaluate: the check fails to build.
        const sceneFilePart &part = layout.pParts[i];
        if (part.element == SceneFileElement_Record ? !qnSceneFile_RecordIsSound(*part.pRecord)
                                                    : !qnSceneFile_LayoutIsSound(*part.pLayout))
            return false;
        if (part.count != SceneFilePartCount_One && !qnSceneFile_HasCount(first, part.countOffset))
            return false;
        if (part.count == SceneFilePartCount_Product && !qnSceneFile_HasCount(first, part.countOffset2))
            return false;
    }
    return true;
}

static_assert(qnSceneFile_RecordIsSound(kSceneFileCreationBlockRecord));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_Mesh]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_MeshGeom]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_Skin]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_SkinGeom]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_AnimSequence]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_AnimMarks]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_ParticleEmitter]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_Actor]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_CollisionMesh]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_World]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_Spline]));
static_assert(qnSceneFile_LayoutIsSound(kSceneFileLayouts[SceneFileChunk_NavigationMap]));
