// Skeletal animation: key-framed sequences played into skeletons.
//
// A sequence holds one key frame per bone per frame, bone-major in one block,
// so that sampling a bone reads two neighbouring entries. A hierarchy is a
// skeleton: an array of bones linked as a tree, each with its current pose,
// plus the sequence it plays and the play time in milliseconds. Sampling,
// blending and pose copies allocate nothing and use no floating point.
//
// Ownership: a sequence belongs to whoever created it (the runner, for the
// animations it loads); a hierarchy to its skin geometry, its skin or the
// runner that cloned it. A hierarchy never owns the sequence it plays.
//
// Pools, created and destroyed by the skin manager's start-up and shutdown:
// 32 hierarchies and 128 sequences for the whole program; a full pool makes a
// create or clone return null.
#pragma once

#include "qnengine/qntypes.h"

#include <cstdint>

// Pose of a bone relative to its parent; the same 28 bytes as in scene files.
struct qnAnimKeyFrame
{
    qnQuat rotation;     // unit quaternion
    qnVector transform;  // translation relative to the parent bone
};
static_assert(sizeof(qnAnimKeyFrame) == 28);

// A moment of a sequence that its player is told of (a foot strikes the ground); kinds are the
// scene file's SceneFileAnimMark.
struct qnAnimMark
{
    int32_t time;        // milliseconds into the sequence
    uint32_t kind;
};

#define qnANIMATION_MAX_MARKS 8

struct qnAnimSequence
{
    char name[qnNAME_LENGTH];
    uint32_t numberOfBones;
    uint32_t numberOfFrames;
    uint32_t framesPerSecond;
    qnAnimKeyFrame *pKeyFrames;  // bone b, frame f at b * numberOfFrames + f; owned
    uint32_t numberOfMarks;      // none at creation
    qnAnimMark *pMarks;          // in time order; owned, null while there are none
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

// Where the play time falls between two frames: the pose is currentFrame
// blended towards nextFrame by deltaBlend.
struct qnAnimFrames
{
    uint32_t currentFrame;
    uint32_t nextFrame;
    qnFixed deltaBlend;
};

#define qnANIMATION_MAX_ANIM_SEQUENCES 128
#define qnANIMATION_MAX_ANIM_HIERARCHIES 32

// Pools
bool qnAnimation_Init(void);                             // creates both pools; false as soon as one fails
void qnAnimation_Shutdown(void);                         // destroys live hierarchies, then sequences, then the pools
uint32_t qnAnimation_GetNumberOfAnimHierarchies(void);   // live hierarchies, for tests and tools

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
bool qnAnimSequence_SetMarks(qnAnimSequence *pAnimSequence, const qnAnimMark *pMarks, uint32_t numberOfMarks); // false (none kept) past 8 or out of time order
uint32_t qnAnimSequence_GetNumberOfMarks(const qnAnimSequence *pAnimSequence);
const qnAnimMark *qnAnimSequence_GetMark(const qnAnimSequence *pAnimSequence, uint32_t index); // null past the last
qnAnimKeyFrame *qnAnimSequence_GetKeyFrame(qnAnimSequence *pAnimSequence, uint32_t boneIndex, uint32_t frame); // bone's pose in that frame

// Bones
void qnBone_SetKeyFrame(qnBone *pBone, const qnAnimKeyFrame *pAnimKeyFrame);  // copies the pose in
qnAnimKeyFrame *qnBone_GetKeyFrame(qnBone *pBone);                          // the current pose
void qnBone_SetFirstChild(qnBone *pBone, qnBone *pFirstChild);
qnBone *qnBone_GetFirstChild(const qnBone *pBone);
void qnBone_SetNextSibling(qnBone *pBone, qnBone *pNextSibling);
qnBone *qnBone_GetNextSibling(const qnBone *pBone);
void qnBone_AddChild(qnBone *pBone, qnBone *pChildBone);                    // appends at the end of the child list
uint32_t qnBone_GetIndex(const qnBone *pBone);                              // place in its hierarchy's array
void qnBone_CopyPose(const qnBone *pInput, qnBone *pOutput);                // the bone, its following siblings and all their descendants

// Hierarchies
qnAnimHierarchy *qnAnimHierarchy_Create(uint32_t numberOfBones);  // unlinked bones 0 .. n-1 in the zero pose; null when full or out of memory
void qnAnimHierarchy_Destroy(qnAnimHierarchy *pAnimHierarchy);    // frees the bones, returns the record; the sequence is untouched
qnAnimHierarchy *qnAnimHierarchy_Clone(const qnAnimHierarchy *pAnimHierarchy); // same tree and pose, own links, no sequence, time 0
bool qnAnimHierarchy_IsTree(const qnAnimHierarchy *pAnimHierarchy); // links form one tree from the root over every bone, each bone at its own index
uint32_t qnAnimHierarchy_GetNumberOfBones(const qnAnimHierarchy *pAnimHierarchy);
void qnAnimHierarchy_SetRootBone(qnAnimHierarchy *pAnimHierarchy, qnBone *pBone);
qnBone *qnAnimHierarchy_GetRootBone(const qnAnimHierarchy *pAnimHierarchy);
qnBone *qnAnimHierarchy_GetBone(qnAnimHierarchy *pAnimHierarchy, uint32_t boneIndex);
void qnAnimHierarchy_SetAnimSequence(qnAnimHierarchy *pAnimHierarchy, qnAnimSequence *pAnimSequence); // time 0; pose changes at the next update
qnAnimSequence *qnAnimHierarchy_GetAnimSequence(const qnAnimHierarchy *pAnimHierarchy);
void qnAnimHierarchy_SetTime(qnAnimHierarchy *pAnimHierarchy, int32_t time);   // milliseconds; normalised at the next update
int32_t qnAnimHierarchy_GetTime(const qnAnimHierarchy *pAnimHierarchy);
void qnAnimHierarchy_Update(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop); // advances time (may be negative), samples the pose
void qnAnimHierarchy_AdvanceTime(qnAnimHierarchy *pAnimHierarchy, int32_t elapsed, bool bLoop,
                                 qnAnimFrames *pFrames);  // the time step of an update, without sampling; needs a sequence
void qnAnimHierarchy_CopyPose(const qnAnimHierarchy *pInput, qnAnimHierarchy *pOutput);   // every bone's key frame
void qnAnimHierarchy_Blend(const qnAnimHierarchy *pInputA, const qnAnimHierarchy *pInputB, qnFixed t,
                           qnAnimHierarchy *pOutput);  // bone by bone; the output may be an input
