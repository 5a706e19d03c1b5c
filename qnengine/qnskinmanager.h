// Skins and the skeletal animation that poses them.
//
// A sequence holds one key frame per bone per frame, bone-major in one block,
// so that sampling a bone reads two neighbouring entries. A hierarchy is a
// skeleton: an array of bones linked as a tree, each with its current pose,
// plus the sequence it plays and the play time in milliseconds. Sampling,
// blending and pose copies allocate nothing and use no floating point.
//
// A skin geometry is a named set of vertex arrays, each vertex moved by
// exactly one bone, with primitive groups and a rest-pose hierarchy; it is
// shared by name and counted by the skins that use it. A skin is a scene
// entity with its own clone of that hierarchy: posing turns the bones' key
// frames into one matrix per bone, and drawing moves every vertex by its
// bone's matrix on the CPU into a buffer the skin allocated once. A geometry
// whose bone links do not form one tree over all its bones, or whose vertex
// names a bone it does not have, is refused.
//
// Pools, created by qnSkinManager_Init: 64 skin geometries, 32 skins, 32
// hierarchies and 128 sequences for the whole program; a full pool makes a
// create or clone return null.
#pragma once

#include "qnengine/qnentity.h"
#include "qnengine/qntypes.h"

struct qnPrimGroup;

// Pose of a bone relative to its parent; the same 28 bytes as in scene files.
struct qnAnimKeyFrame
{
    qnQuat rotation;     // unit quaternion
    qnVector transform;  // translation relative to the parent bone
};
static_assert(sizeof(qnAnimKeyFrame) == 28);

struct qnAnimSequence
{
    char name[qnNAME_LENGTH];
    uint32_t numberOfBones;
    uint32_t numberOfFrames;
    uint32_t framesPerSecond;
    qnAnimKeyFrame *pKeyFrames;  // bone b, frame f at b * numberOfFrames + f; owned
};

struct qnBone
{
    qnBone *pFirstChild;      // null for none
    qnBone *pNextSibling;     // null for none
    qnAnimKeyFrame keyFrame;  // current pose
    uint32_t index;           // place in the hierarchy's array: row of key frames, bone matrix
};

struct qnAnimHierarchy
{
    uint32_t numberOfBones;
    qnBone *pBones;                  // owned; every link points into this array
    qnBone *pRootBone;               // null until set
    qnAnimSequence *pAnimSequence;   // played, not owned; null for none
    int32_t time;                    // milliseconds into the sequence
};

// A vertex of a skin geometry, in its bone's space; the same 16 bytes as in scene files.
struct qnSkinVert
{
    qnVector pos;       // relative to the bone
    int32_t boneIndex;  // the one bone that moves it
};
static_assert(sizeof(qnSkinVert) == 16);

struct qnSkinGeom
{
    char name[qnNAME_LENGTH];        // lookup key, compared ignoring letter case
    int32_t referenceCount;          // skins using it
    uint32_t flags;                  // kept for the scene file; no effect here
    uint32_t numberOfVerts;
    uint32_t numberOfVertColours;
    uint32_t numberOfTextureCoords;
    qnSkinVert *pVerts;              // owned; the three arrays share the vertex index
    qnColour *pVertColours;          // owned, may be null
    qnTextureCoord *pTextureCoords;  // owned, may be null
    qnPrimGroup *pFirstPrimGroup;    // owned, drawing order
    qnPrimGroup *pLastPrimGroup;
    qnAnimHierarchy *pAnimHierarchy; // rest pose, owned
};

struct qnSkin
{
    qnEntity entity;                  // first: a skin is an entity of class EntityClass_Skin
    qnSkinGeom *pSkinGeom;            // one reference held
    qnVector *pVerts;                 // deformed positions, one per geometry vertex, in the skin's space
    uint32_t numberOfBones;
    qnMatrix *pBoneModellingMatrices; // one per bone, in the skin's space; the block also holds the walk that computes them
    qnAnimHierarchy *pAnimHierarchy;  // the skin's own pose, a clone of the geometry's; owned
};

#define qnSKINMANAGER_MAX_SKIN_GEOMS 64
#define qnSKINMANAGER_MAX_SKINS 32
#define qnSKINMANAGER_MAX_ANIM_SEQUENCES 128
#define qnSKINMANAGER_MAX_ANIM_HIERARCHIES 32

// Manager
bool qnSkinManager_Init(void);      // creates the pools; false as soon as one fails
void qnSkinManager_Shutdown(void);  // destroys what is left (skins, geometries, hierarchies, sequences), then the pools
void qnSkinManager_DestroyAllSkins(void);                          // qnSkin_Destroy on every live skin; run when a level is left
qnSkinGeom *qnSkinManager_FindSkinGeom(const char *pSkinGeomName); // oldest geometry of that name, ignoring case; null if none
uint32_t qnSkinManager_GetNumberOfSkinGeoms(void);                 // live counts, for tests and tools
uint32_t qnSkinManager_GetNumberOfSkins(void);
uint32_t qnSkinManager_GetNumberOfAnimHierarchies(void);

// Skin geometry
qnSkinGeom *qnSkinGeom_Create(void);                                   // zeroed, count 0; null when full
qnSkinGeom *qnSkinGeom_AddRef(qnSkinGeom *pSkinGeom);                  // count + 1; returns the geometry
void qnSkinGeom_Release(qnSkinGeom *pSkinGeom);                        // count - 1; destroyed when it is not positive
void qnSkinGeom_Destroy(qnSkinGeom *pSkinGeom);                        // arrays, groups, hierarchy and the record
void qnSkinGeom_SetName(qnSkinGeom *pSkinGeom, const char *pName);     // at most 31 characters kept
const char *qnSkinGeom_GetName(const qnSkinGeom *pSkinGeom);
void qnSkinGeom_SetFlags(qnSkinGeom *pSkinGeom, uint32_t flags);
uint32_t qnSkinGeom_GetFlags(const qnSkinGeom *pSkinGeom);
qnSkinVert *qnSkinGeom_CreateVerts(qnSkinGeom *pSkinGeom, uint32_t numberOfVerts);  // replaces the array; null when memory runs out
qnColour *qnSkinGeom_CreateVertColours(qnSkinGeom *pSkinGeom, uint32_t numberOfVertColours);
qnTextureCoord *qnSkinGeom_CreateTextureCoords(qnSkinGeom *pSkinGeom, uint32_t numberOfTextureCoords);
uint32_t qnSkinGeom_GetNumberOfVerts(const qnSkinGeom *pSkinGeom);
qnSkinVert *qnSkinGeom_GetVerts(qnSkinGeom *pSkinGeom);
uint32_t qnSkinGeom_GetNumberOfVertColours(const qnSkinGeom *pSkinGeom);
qnColour *qnSkinGeom_GetVertColours(qnSkinGeom *pSkinGeom);            // the runner rewrites alphas for ghosts
uint32_t qnSkinGeom_GetNumberOfTextureCoords(const qnSkinGeom *pSkinGeom);
qnTextureCoord *qnSkinGeom_GetTextureCoords(qnSkinGeom *pSkinGeom);
bool qnSkinGeom_AddPrimGroup(qnSkinGeom *pSkinGeom, qnPrimGroup *pPrimGroup); // appends and takes it; false (group not taken) when an index is outside an array
qnPrimGroup *qnSkinGeom_GetFirstPrimGroup(const qnSkinGeom *pSkinGeom);
uint32_t qnSkinGeom_GetNumberOfPrimGroups(const qnSkinGeom *pSkinGeom);
bool qnSkinGeom_SetAnimHierarchy(qnSkinGeom *pSkinGeom, qnAnimHierarchy *pAnimHierarchy); // takes it; false (not taken) unless its links are one tree over every bone and every vertex's bone exists
qnAnimHierarchy *qnSkinGeom_GetAnimHierarchy(const qnSkinGeom *pSkinGeom);

// Skins
qnSkin *qnSkin_Create(void);                                   // an entity of the skin class; null when full
void qnSkin_Destroy(qnSkin *pSkin);                            // its hierarchy, buffers and geometry reference, its subtree, the record
bool qnSkin_SetSkinGeom(qnSkin *pSkin, qnSkinGeom *pSkinGeom); // buffers, own hierarchy, rest-pose matrices; takes no reference (the caller added it); false on failure
qnSkinGeom *qnSkin_GetSkinGeom(const qnSkin *pSkin);
qnAnimHierarchy *qnSkin_GetAnimHierarchy(const qnSkin *pSkin); // the skin's own pose
void qnSkin_UpdateBoneMatrices(qnSkin *pSkin, const qnAnimHierarchy *pAnimHierarchy); // bone matrices from that hierarchy's pose
void qnSkin_Deform(qnSkin *pSkin);                             // every vertex by its bone's matrix into pVerts
void qnSkin_Render(qnSkin *pSkin);                             // the entity's render operation: deforms, then draws

// Key frames (the output may be one of the inputs)
void qnAnim_CopyKeyFrame(const qnAnimKeyFrame *pIn, qnAnimKeyFrame *pOut);  // all seven values
void qnAnim_InterpolateKeyFrames(const qnAnimKeyFrame *pA, const qnAnimKeyFrame *pB, qnFixed t,
                                 qnAnimKeyFrame *pOut);  // a at t <= 0, b at t >= 1.0, else blended

// Sequences
qnAnimSequence *qnAnimSequence_Create(uint32_t numberOfBones, uint32_t numberOfFrames); // key frames uninitialised; null when full or out of memory
void qnAnimSequence_Destroy(qnAnimSequence *pAnimSequence);                           // frees the key frames, returns the record
void qnAnimSequence_SetName(qnAnimSequence *pAnimSequence, const char *pName);        // at most 31 characters kept
const char *qnAnimSequence_GetName(const qnAnimSequence *pAnimSequence);
void qnAnimSequence_SetFramesPerSecond(qnAnimSequence *pAnimSequence, uint32_t framesPerSecond);
uint32_t qnAnimSequence_GetFramesPerSecond(const qnAnimSequence *pAnimSequence);
uint32_t qnAnimSequence_GetNumberOfBones(const qnAnimSequence *pAnimSequence);
uint32_t qnAnimSequence_GetNumberOfFrames(const qnAnimSequence *pAnimSequence);
uint32_t qnAnimSequence_GetDuration(const qnAnimSequence *pAnimSequence);             // frames * 1000 / rate in ms; 0 at rate 0
qnAnimKeyFrame *qnAnimSequence_GetKeyFrame(qnAnimSequence *pAnimSequence, uint32_t boneIndex, uint32_t frame);

// Bones
void qnBone_SetKeyFrame(qnBone *pBone, const qnAnimKeyFrame *pAnimKeyFrame);  // copies the pose in
qnAnimKeyFrame *qnBone_GetKeyFrame(qnBone *pBone);
void qnBone_SetFirstChild(qnBone *pBone, qnBone *pFirstChild);
qnBone *qnBone_GetFirstChild(const qnBone *pBone);
void qnBone_SetNextSibling(qnBone *pBone, qnBone *pNextSibling);
qnBone *qnBone_GetNextSibling(const qnBone *pBone);
void qnBone_AddChild(qnBone *pBone, qnBone *pChildBone);                    // appends at the end of the child list
uint32_t qnBone_GetIndex(const qnBone *pBone);
void qnBone_CopyPose(const qnBone *pInput, qnBone *pOutput);  // the bone, its following siblings and all their descendants

// Hierarchies
qnAnimHierarchy *qnAnimHierarchy_Create(uint32_t numberOfBones);  // unlinked bones 0 .. n-1 in the zero pose; null when full or out of memory
void qnAnimHierarchy_Destroy(qnAnimHierarchy *pAnimHierarchy);    // frees the bones, returns the record; the sequence is untouched
qnAnimHierarchy *qnAnimHierarchy_Clone(const qnAnimHierarchy *pAnimHierarchy); // same tree and pose, own links, no sequence, time 0
uint32_t qnAnimHierarchy_GetNumberOfBones(const qnAnimHierarchy *pAnimHierarchy);
void qnAnimHierarchy_SetRootBone(qnAnimHierarchy *pAnimHierarchy, qnBone *pBone);
qnBone *qnAnimHierarchy_GetRootBone(const qnAnimHierarchy *pAnimHierarchy);
qnBone *qnAnimHierarchy_GetBone(qnAnimHierarchy *pAnimHierarchy, uint32_t boneIndex);
void qnAnimHierarchy_SetAnimSequence(qnAnimHierarchy *pAnimHierarchy, qnAnimSequence *pAnimSequence); // time 0; pose changes at the next update
qnAnimSequence *qnAnimHierarchy_GetAnimSequence(const qnAnimHierarchy *pAnimHierarchy);
void qnAnimHierarchy_SetTime(qnAnimHierarchy *pAnimHierarchy, int32_t time);
int32_t qnAnimHierarchy_GetTime(const qnAnimHierarchy *pAnimHierarchy);
void qnAnimHierarchy_Update(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop); // advances time (may be negative), samples the pose
void qnAnimHierarchy_CopyPose(const qnAnimHierarchy *pInput, qnAnimHierarchy *pOutput);   // every bone's key frame
void qnAnimHierarchy_Blend(const qnAnimHierarchy *pInputA, const qnAnimHierarchy *pInputB, qnFixed t,
                           qnAnimHierarchy *pOutput);  // bone by bone; the output may be an input

// Where the play time falls between two frames: the pose is currentFrame
// blended towards nextFrame by deltaBlend. Used by qnAnimHierarchy_Update;
// it also normalises the hierarchy's time.
struct qnAnimFrames
{
    uint32_t currentFrame;
    uint32_t nextFrame;
    qnFixed deltaBlend;
};
void qnAnimHierarchy_AdvanceTime(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop,
                                 qnAnimFrames *pFrames);  // needs a sequence
