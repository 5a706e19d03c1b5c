// Reading scene files (layouts in qnsceneformat.h) into engine objects:
// entity trees of meshes, skins, particle emitters, actors and worlds, the
// geometry they share by name, animation sequences, collision meshes,
// navigation maps and splines. The module keeps no state: the stream position
// is the whole state of a read, and a reader that looks elsewhere in the file
// puts the stream back where it was once it found what it looked for.
//
// Callers place the stream with qnSceneFileManager_FindChunk, then read the
// chunk there. Every chunk is read within its own bounds: a count or size
// that claims more than the rest of the chunk holds, a chunk that runs past
// the end of the stream, a short read, or an index outside its array fails
// the object being read, before anything is allocated for it. What a read
// built belongs to the caller (a root entity owns its subtree).
//
// Entity trees: the children of an entity are the chunks that name it as
// their parent, in file order, whatever their type. A child that cannot be
// built is left out (bSkipFailedChildren) or fails the whole tree. A chunk
// met again below itself (it names itself or a descendant as its parent) and
// a tree deeper than qnSCENEFILE_MAX_TREE_DEPTH are failed children.
#pragma once

#include "qnengine/qnsceneformat.h"

struct qnFileStream;
struct qnEntity;
struct qnAnimSequence;
struct qnSpline;
struct qnCollisionMesh;
struct qnNavigationMap;

#define qnSCENEFILE_MAX_TREE_DEPTH 64

bool qnSceneFileManager_FindChunk(qnFileStream *pFileStream, const char *pName, const char *pParentName,
                                  uint32_t type);                         // forward from here; true: stream at the chunk's start
bool qnSceneFileManager_SkipChunk(qnFileStream *pFileStream);             // past the chunk here; false without a sound header
qnEntity *qnSceneFileManager_ReadEntity(qnFileStream *pFileStream);       // the entity chunk here alone; null on failure
qnEntity *qnSceneFileManager_ReadEntityTree(qnFileStream *pFileStream,
                                            bool bSkipFailedChildren);    // the entity here and its subtree; null on failure
qnAnimSequence *qnSceneFileManager_ReadAnimSequence(qnFileStream *pFileStream); // the type 5 chunk here; null on failure
bool qnSceneFileManager_ReadAnimMarks(qnFileStream *pFileStream, qnAnimSequence *pAnimSequence); // the type 12 chunk here into the sequence; false when damaged
qnSpline *qnSceneFileManager_ReadSpline(qnFileStream *pFileStream);       // the type 10 chunk here; null on failure
qnCollisionMesh *qnSceneFileManager_ReadCollisionMesh(qnFileStream *pFileStream);  // the type 8 chunk here (as a world reads it)
qnNavigationMap *qnSceneFileManager_ReadNavigationMap(qnFileStream *pFileStream);  // the type 11 chunk here (as a world reads it)
