/*
 * Keeps the pools of skin geometries and skins, and turns a skeleton's pose into vertex positions
 * for drawing. A geometry is built first: its arrays, then the primitive groups and the hierarchy,
 * which are checked against those arrays when they are added. qnSkin_SetSkinGeom then ties it to a
 * skin, giving the skin its own buffers and a clone of the hierarchy. Posing and drawing are
 * separate steps: qnSkin_UpdateBoneMatrices stores one matrix per bone, and qnSkin_Render deforms
 * with whatever matrices are stored. Both pools hang off one global record, whose pointers are
 * null outside the time between start-up and shutdown.
 */
#include "qnengine/qnskinmanager.h"

#include "qnengine/qnassert.h"
#include "qnengine/qnfreelist.h"
#include "qnengine/qnfreelistdirectory.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnprimgroup.h"
#include "qnengine/qnstring.h"

#include <cstring>

// Records

struct qnSkinManager
{
    qnFreeListDirectory *pSkinGeoms;
    qnFreeList *pSkins;
};

// A bone still to be posed, with the matrix of its parent (null at the root).
// A skin keeps room for n + 1 of these after its n bone matrices.
struct qnSkinBoneVisit
{
    const qnBone *pBone;
    // Points into the matrix array of the skin being posed. The array does not move during the
    // walk, and a parent's entry is finished before its children are pushed, so the pointer can be
    // followed as soon as the visit is popped.
    const qnMatrix *pParentMatrix;
};

// Module globals

static qnSkinManager g_skinManager;

// Internal functions

static void qnSkin_DestroyEntity(qnEntity *pEntity)
{
    // The cast holds because the entity is the first member of qnSkin, so both have the same
    // address.
    qnSkin_Destroy((qnSkin *)pEntity);
}

static void qnSkin_RenderEntity(qnEntity *pEntity)
{
    qnSkin_Render((qnSkin *)pEntity);
}

static constexpr qnEntityClass s_skinClass = {EntityClass_Skin, qnSkin_DestroyEntity, nullptr, qnSkin_RenderEntity};

static void qnSkin_DestroyBlock(void *pBlock)
{
    qnSkin_Destroy((qnSkin *)pBlock);
}

// Ignores the reference count, so it may only run once no skin uses the geometries.
static void qnSkinGeom_DestroyBlock(void *pBlock)
{
    qnSkinGeom_Destroy((qnSkinGeom *)pBlock);
}

// Allocates n elements of the given size plus extra bytes, summed in 64 bits.
static void *qnSkin_AllocateArray(uint32_t numberOfElements, uint32_t elementSize, uint64_t extraSize)
{
    // The cast widens before the multiplication. 268435456 vertices of 16 bytes make 4294967296,
    // which would wrap to 0 in 32 bits; here it stays whole and is refused below.
    uint64_t size = (uint64_t)numberOfElements * elementSize + extraSize;
    // An empty array is refused like an oversized one, so callers have a single failure value to
    // test.
    if (size == 0 || size > UINT32_MAX)
        return nullptr;
    return qnMALLOC((uint32_t)size);
}

// Whether every vertex names one of the first numberOfBones bones.
static bool qnSkinGeom_AreBoneIndicesBelow(const qnSkinGeom *pSkinGeom, uint32_t numberOfBones)
{
    // With no vertices the loop does not run and the answer is true, so a hierarchy can be
    // attached to a geometry that is still empty.
    for (uint32_t i = 0; i < pSkinGeom->numberOfVerts; ++i)
    {
        const int32_t boneIndex = pSkinGeom->pVerts[i].boneIndex;
        // With 3 bones the indices 0, 1 and 2 pass, while 3 and -1 fail.
        if (boneIndex < 0 || (uint32_t)boneIndex >= numberOfBones)
            return false;
    }
    return true;
}

// Operations

bool qnSkinManager_Init(void)
{
    // When a later step fails, the pools already made stay in g_skinManager.
    // qnSkinManager_Shutdown tests each pointer on its own and can therefore release them.
    g_skinManager.pSkinGeoms = qnFreeListDirectory_Create(sizeof(qnSkinGeom), qnSKINMANAGER_MAX_SKIN_GEOMS);
    if (!g_skinManager.pSkinGeoms)
        return false;
    g_skinManager.pSkins = qnFreeList_Create(sizeof(qnSkin), qnSKINMANAGER_MAX_SKINS);
    if (!g_skinManager.pSkins)
        return false;
    // Skeletons and their animations have no start-up of their own: their
    // pools come after the skins' and go with them.
    return qnAnimation_Init();
}

void qnSkinManager_Shutdown(void)
{
    // Owners before what they own: skins release geometries, and skins and
    // geometries destroy their hierarchies, before the animation pools go.
    if (g_skinManager.pSkins)
        qnFreeList_ForEachAllocated(g_skinManager.pSkins, qnSkin_DestroyBlock);
    // What is left here was not brought down to zero by the skins' releases, for instance a
    // geometry that no skin ever used. It goes whatever its count.
    if (g_skinManager.pSkinGeoms)
        qnFreeListDirectory_ForEach(g_skinManager.pSkinGeoms, qnSkinGeom_DestroyBlock);

    // The pools may go only after both walks, because each destroyed skin or geometry hands its
    // record back to its pool.
    if (g_skinManager.pSkinGeoms)
        qnFreeListDirectory_Destroy(g_skinManager.pSkinGeoms);
    if (g_skinManager.pSkins)
        qnFreeList_Destroy(g_skinManager.pSkins);
    // With null pointers the create and find functions return null and the counts read 0, rather
    // than reaching into a destroyed pool.
    g_skinManager.pSkinGeoms = nullptr;
    g_skinManager.pSkins = nullptr;
    qnAnimation_Shutdown();
}

// Geometries are not destroyed directly, but each skin gives up its reference, so a geometry held
// by nothing else goes with its last skin.
void qnSkinManager_DestroyAllSkins(void)
{
    if (!g_skinManager.pSkins)
        return;
    // A skin destroys its subtree, other skins among it; the walk skips
    // blocks that have been freed meanwhile.
    qnFreeList_ForEachAllocated(g_skinManager.pSkins, qnSkin_DestroyBlock);
    // Has to follow the walk: the free list knows nothing of the buffers, hierarchies and geometry
    // references that a skin holds.
    qnFreeList_Reset(g_skinManager.pSkins);
}

qnSkinGeom *qnSkinManager_FindSkinGeom(const char *pSkinGeomName)
{
    qnASSERT(pSkinGeomName);
    if (!g_skinManager.pSkinGeoms)
        return nullptr;
    // A linear search in link order. Names are not kept unique, so among duplicates the first one
    // linked is returned.
    for (qnFreeListLink *pLink = qnFreeListDirectory_GetFirstLink(g_skinManager.pSkinGeoms); pLink;
         pLink = pLink->pNext)
    {
        qnSkinGeom *pSkinGeom = (qnSkinGeom *)pLink->pBlock;
        if (qnString_CompareNoCase(pSkinGeom->name, pSkinGeomName) == 0)
            return pSkinGeom;
    }
    return nullptr;
}

uint32_t qnSkinManager_GetNumberOfSkinGeoms(void)
{
    return g_skinManager.pSkinGeoms ? qnFreeListDirectory_GetNumberOfAllocatedBlocks(g_skinManager.pSkinGeoms) : 0;
}

uint32_t qnSkinManager_GetNumberOfSkins(void)
{
    return g_skinManager.pSkins ? qnFreeList_GetNumberOfAllocatedBlocks(g_skinManager.pSkins) : 0;
}

qnSkinGeom *qnSkinGeom_Create(void)
{
    if (!g_skinManager.pSkinGeoms)
        return nullptr;
    qnSkinGeom *pSkinGeom = (qnSkinGeom *)qnFreeListDirectory_Allocate(g_skinManager.pSkinGeoms);
    // Zeroing gives null arrays, an empty chain and an empty name. The functions that create
    // arrays free the old pointer first, so they depend on this state.
    if (pSkinGeom)
        std::memset(pSkinGeom, 0, sizeof(*pSkinGeom));
    return pSkinGeom;
}

// Returning the pointer lets the call be nested in the one that hands the geometry to a skin. If
// qnSkin_SetSkinGeom then fails, the reference still belongs to the caller, who has to release it.
qnSkinGeom *qnSkinGeom_AddRef(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    pSkinGeom->referenceCount += 1;
    return pSkinGeom;
}

void qnSkinGeom_Release(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    // A count of 2 drops to 1 and the geometry stays; 1 drops to 0 and it is destroyed. The count
    // is signed, so releasing a geometry that was never referenced gives -1 and destroys it too.
    // The caller must not use the pointer afterwards.
    pSkinGeom->referenceCount -= 1;
    if (pSkinGeom->referenceCount <= 0)
        qnSkinGeom_Destroy(pSkinGeom);
}

void qnSkinGeom_Destroy(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    qnFREE(pSkinGeom->pVerts);
    qnFREE(pSkinGeom->pVertColours);
    qnFREE(pSkinGeom->pTextureCoords);
    qnPrimGroup_DestroyChain(pSkinGeom->pFirstPrimGroup);
    if (pSkinGeom->pAnimHierarchy)
        qnAnimHierarchy_Destroy(pSkinGeom->pAnimHierarchy);
    // Cleared before the free, since afterwards the block belongs to the pool.
    std::memset(pSkinGeom, 0, sizeof(*pSkinGeom));
    qnFreeListDirectory_Free(g_skinManager.pSkinGeoms, pSkinGeom);
}

void qnSkinGeom_SetName(qnSkinGeom *pSkinGeom, const char *pName)
{
    qnASSERT(pSkinGeom && pName);
    size_t length = 0;
    // Stops one short of the field's size, which leaves room for the terminator however long the
    // given name is.
    while (length < qnNAME_LENGTH - 1 && pName[length])
    {
        pSkinGeom->name[length] = pName[length];
        ++length;
    }
    // Terminates the name and wipes the rest of a longer earlier one.
    std::memset(pSkinGeom->name + length, 0, qnNAME_LENGTH - length);
}

const char *qnSkinGeom_GetName(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->name;
}

void qnSkinGeom_SetFlags(qnSkinGeom *pSkinGeom, uint32_t flags)
{
    qnASSERT(pSkinGeom);
    pSkinGeom->flags = flags;
}

uint32_t qnSkinGeom_GetFlags(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->flags;
}

// Size the arrays before adding primitive groups, whose indices are checked only when they are
// added, and before a skin takes the geometry, because the skin's position buffer is sized from
// numberOfVerts at that moment. Pointers to the old array are dead after this call.
qnSkinVert *qnSkinGeom_CreateVerts(qnSkinGeom *pSkinGeom, uint32_t numberOfVerts)
{
    qnASSERT(pSkinGeom && numberOfVerts);
    qnFREE(pSkinGeom->pVerts);
    // The count is zeroed before allocating and set only on success, so it never describes an
    // array that is not there.
    pSkinGeom->numberOfVerts = 0;
    pSkinGeom->pVerts = (qnSkinVert *)qnSkin_AllocateArray(numberOfVerts, sizeof(qnSkinVert), 0);
    if (pSkinGeom->pVerts)
        pSkinGeom->numberOfVerts = numberOfVerts;
    return pSkinGeom->pVerts;
}

qnColour *qnSkinGeom_CreateVertColours(qnSkinGeom *pSkinGeom, uint32_t numberOfVertColours)
{
    qnASSERT(pSkinGeom && numberOfVertColours);
    qnFREE(pSkinGeom->pVertColours);
    pSkinGeom->numberOfVertColours = 0;
    pSkinGeom->pVertColours = (qnColour *)qnSkin_AllocateArray(numberOfVertColours, sizeof(qnColour), 0);
    if (pSkinGeom->pVertColours)
        pSkinGeom->numberOfVertColours = numberOfVertColours;
    return pSkinGeom->pVertColours;
}

qnTextureCoord *qnSkinGeom_CreateTextureCoords(qnSkinGeom *pSkinGeom, uint32_t numberOfTextureCoords)
{
    qnASSERT(pSkinGeom && numberOfTextureCoords);
    qnFREE(pSkinGeom->pTextureCoords);
    pSkinGeom->numberOfTextureCoords = 0;
    pSkinGeom->pTextureCoords =
        (qnTextureCoord *)qnSkin_AllocateArray(numberOfTextureCoords, sizeof(qnTextureCoord), 0);
    if (pSkinGeom->pTextureCoords)
        pSkinGeom->numberOfTextureCoords = numberOfTextureCoords;
    return pSkinGeom->pTextureCoords;
}

uint32_t qnSkinGeom_GetNumberOfVerts(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->numberOfVerts;
}

qnSkinVert *qnSkinGeom_GetVerts(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pVerts;
}

uint32_t qnSkinGeom_GetNumberOfVertColours(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->numberOfVertColours;
}

qnColour *qnSkinGeom_GetVertColours(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pVertColours;
}

uint32_t qnSkinGeom_GetNumberOfTextureCoords(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->numberOfTextureCoords;
}

qnTextureCoord *qnSkinGeom_GetTextureCoords(qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pTextureCoords;
}

bool qnSkinGeom_AddPrimGroup(qnSkinGeom *pSkinGeom, qnPrimGroup *pPrimGroup)
{
    qnASSERT(pSkinGeom && pPrimGroup);
    // As for mesh geometry: every index must be valid in every array present.
    uint32_t limit = pSkinGeom->numberOfVerts;
    // Absent arrays set no limit; the shortest one present does. With 100 vertices, 80 colours and
    // no texture coordinates the limit is 80, so index 79 passes and 80 is refused.
    if (pSkinGeom->pVertColours && pSkinGeom->numberOfVertColours < limit)
        limit = pSkinGeom->numberOfVertColours;
    if (pSkinGeom->pTextureCoords && pSkinGeom->numberOfTextureCoords < limit)
        limit = pSkinGeom->numberOfTextureCoords;
    if (!qnPrimGroup_AreVertIndicesBelow(pPrimGroup, limit))
        return false;
    // From here the geometry owns the group and destroys it with the chain. After a refusal above
    // it is still the caller's.
    qnPrimGroup_AppendToChain(&pSkinGeom->pFirstPrimGroup, &pSkinGeom->pLastPrimGroup, pPrimGroup);
    return true;
}

qnPrimGroup *qnSkinGeom_GetFirstPrimGroup(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pFirstPrimGroup;
}

uint32_t qnSkinGeom_GetNumberOfPrimGroups(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    // The length is counted along the chain on every call, not stored.
    return qnPrimGroup_GetChainLength(pSkinGeom->pFirstPrimGroup);
}

bool qnSkinGeom_SetAnimHierarchy(qnSkinGeom *pSkinGeom, qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pSkinGeom && pAnimHierarchy);
    // Vertices are filled before the skeleton is attached, so both can be
    // checked here, where a bad file is still refused as a whole.
    if (!qnAnimHierarchy_IsTree(pAnimHierarchy) ||
        !qnSkinGeom_AreBoneIndicesBelow(pSkinGeom, pAnimHierarchy->numberOfBones))
        return false;
    // Setting the same hierarchy again must not destroy it, or the pointer stored below would
    // dangle. Skins that already have the geometry keep their own clones and are not affected.
    if (pSkinGeom->pAnimHierarchy && pSkinGeom->pAnimHierarchy != pAnimHierarchy)
        qnAnimHierarchy_Destroy(pSkinGeom->pAnimHierarchy);
    pSkinGeom->pAnimHierarchy = pAnimHierarchy;
    return true;
}

qnAnimHierarchy *qnSkinGeom_GetAnimHierarchy(const qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkinGeom);
    return pSkinGeom->pAnimHierarchy;
}

qnSkin *qnSkin_Create(void)
{
    if (!g_skinManager.pSkins)
        return nullptr;
    qnSkin *pSkin = (qnSkin *)qnFreeList_Allocate(g_skinManager.pSkins);
    if (!pSkin)
        return nullptr;
    std::memset(pSkin, 0, sizeof(*pSkin));
    // Must follow the zeroing, which would wipe what the entity set-up writes.
    qnEntity_Init(&pSkin->entity, &s_skinClass);
    return pSkin;
}

void qnSkin_Destroy(qnSkin *pSkin)
{
    qnASSERT(pSkin);
    if (pSkin->pAnimHierarchy)
        qnAnimHierarchy_Destroy(pSkin->pAnimHierarchy);
    qnFREE(pSkin->pBoneModellingMatrices);
    qnFREE(pSkin->pVerts);
    // This may be the last reference, in which case the geometry is destroyed here as well.
    if (pSkin->pSkinGeom)
        qnSkinGeom_Release(pSkin->pSkinGeom);
    pSkin->pAnimHierarchy = nullptr;
    pSkin->pBoneModellingMatrices = nullptr;
    pSkin->pVerts = nullptr;
    pSkin->pSkinGeom = nullptr;
    // The entity lies inside the record, so it has to be released before the record returns to the
    // pool.
    qnEntity_Release(&pSkin->entity);
    qnFreeList_Free(g_skinManager.pSkins, pSkin);
}

bool qnSkin_SetSkinGeom(qnSkin *pSkin, qnSkinGeom *pSkinGeom)
{
    qnASSERT(pSkin && pSkinGeom);
    qnASSERT(!pSkin->pSkinGeom);
    // Checked again here, not only when the skeleton was attached: the
    // vertex array may have been filled since, and rendering trusts it.
    const qnAnimHierarchy *pGeomHierarchy = pSkinGeom->pAnimHierarchy;
    if (!pGeomHierarchy || !pSkinGeom->pVerts || !qnSkinGeom_AreBoneIndicesBelow(pSkinGeom, pGeomHierarchy->numberOfBones))
        return false;

    const uint32_t numberOfBones = pGeomHierarchy->numberOfBones;
    pSkin->pVerts = (qnVector *)qnSkin_AllocateArray(pSkinGeom->numberOfVerts, sizeof(qnVector), 0);
    // One block holds n matrices followed by n + 1 visit records, so posing never allocates. The
    // stack starts with one entry, and each visit pops one and pushes at most two, so n visits
    // leave at most n + 1. For 3 bones that is 3 matrices and 4 visits.
    pSkin->pBoneModellingMatrices = (qnMatrix *)qnSkin_AllocateArray(
        numberOfBones, sizeof(qnMatrix), ((uint64_t)numberOfBones + 1) * sizeof(qnSkinBoneVisit));
    pSkin->pAnimHierarchy =
        pSkin->pVerts && pSkin->pBoneModellingMatrices ? qnAnimHierarchy_Clone(pGeomHierarchy) : nullptr;
    // The clone is made only when both buffers exist, so this one test covers all three failures
    // and there is never a clone to undo.
    if (!pSkin->pAnimHierarchy)
    {
        qnFREE(pSkin->pVerts);
        qnFREE(pSkin->pBoneModellingMatrices);
        pSkin->pVerts = nullptr;
        pSkin->pBoneModellingMatrices = nullptr;
        return false;
    }
    // Must be set before the call below, which compares it with the hierarchy's count and uses it
    // to find the stack.
    pSkin->numberOfBones = numberOfBones;
    // Poses the skin at once, so that a render before any animation shows the rest pose and not
    // unset matrices.
    qnSkin_UpdateBoneMatrices(pSkin, pSkin->pAnimHierarchy);
    // Stored last: until everything has succeeded the skin has no geometry, so rendering skips it
    // and destroying it releases no reference.
    pSkin->pSkinGeom = pSkinGeom;
    return true;
}

qnSkinGeom *qnSkin_GetSkinGeom(const qnSkin *pSkin)
{
    qnASSERT(pSkin);
    return pSkin->pSkinGeom;
}

qnAnimHierarchy *qnSkin_GetAnimHierarchy(const qnSkin *pSkin)
{
    qnASSERT(pSkin);
    return pSkin->pAnimHierarchy;
}

// The hierarchy need not be the skin's own; any with the same number of bones will do. It is only
// read, and the results go into the skin.
void qnSkin_UpdateBoneMatrices(qnSkin *pSkin, const qnAnimHierarchy *pAnimHierarchy)
{
    qnASSERT(pSkin && pAnimHierarchy);
    qnASSERT(pAnimHierarchy->numberOfBones == pSkin->numberOfBones);
    const uint32_t numberOfBones = pSkin->numberOfBones;
    if (!pAnimHierarchy->pRootBone || numberOfBones == 0)
        return;

    // Depth first without recursion, siblings before children, each bone
    // after its parent. A tree visits every bone once; the bound keeps a
    // hierarchy linked otherwise from walking forever or past the stack,
    // which grows by at most one entry per visit.
    qnSkinBoneVisit *pStack = (qnSkinBoneVisit *)(pSkin->pBoneModellingMatrices + numberOfBones);
    uint32_t top = 0;
    pStack[top++] = {pAnimHierarchy->pRootBone, nullptr};
    for (uint32_t visits = 0; top && visits < numberOfBones; ++visits)
    {
        // Copied out of the stack, because the pushes below reuse this slot.
        const qnSkinBoneVisit visit = pStack[--top];
        const qnBone *pBone = visit.pBone;
        const qnMatrix *pParentMatrix = visit.pParentMatrix;
        // The bone's index, not the order of visits, picks the matrix slot; it is the same number
        // that vertices carry in boneIndex.
        qnASSERT(pBone->index < numberOfBones);

        qnMatrix boneMatrix;
        qnMath_QuatToMatrix(&pBone->keyFrame.rotation, &boneMatrix);
        boneMatrix.pos = pBone->keyFrame.transform;
        // The product is written straight into its slot, so neither factor may be that slot.
        qnASSERT((&boneMatrix) != (&pSkin->pBoneModellingMatrices[pBone->index]) &&
                 (pParentMatrix) != (&pSkin->pBoneModellingMatrices[pBone->index]));
        qnMatrix *pBoneModellingMatrix = &pSkin->pBoneModellingMatrices[pBone->index];
        // Key frames are relative to the parent, and the parent's matrix already includes all its
        // ancestors. Without rotation, a root at x = 2 and a child offset by 3 put the child at x
        // = 5.
        if (pParentMatrix)
            qnMatrix_Multiply(&boneMatrix, pParentMatrix, pBoneModellingMatrix);
        else
            *pBoneModellingMatrix = boneMatrix;

        // Pushed before the sibling and therefore popped after it. The child gets this bone's
        // finished matrix as its parent.
        if (pBone->pFirstChild)
            pStack[top++] = {pBone->pFirstChild, pBoneModellingMatrix};
        // A sibling hangs from the same parent, so it is given the parent's matrix and not this
        // bone's.
        if (pBone->pNextSibling)
            pStack[top++] = {pBone->pNextSibling, pParentMatrix};
    }
}

// Uses the stored matrices as they are. A changed key frame shows only after
// qnSkin_UpdateBoneMatrices has run again.
void qnSkin_Deform(qnSkin *pSkin)
{
    qnASSERT(pSkin && pSkin->pSkinGeom);
    // Bone indices were checked when the geometry was given to the skin.
    const qnSkinVert *pSrcVerts = pSkin->pSkinGeom->pVerts;
    qnVector *pDestVerts = pSkin->pVerts;
    const qnMatrix *pMatrices = pSkin->pBoneModellingMatrices;
    const uint32_t numberOfVerts = pSkin->pSkinGeom->numberOfVerts;
    // No destination may overwrite a source: checked once for the two whole
    // arrays rather than vertex by vertex, which would cost the loop a tenth.
    qnASSERT((const void *)(pDestVerts + numberOfVerts) <= (const void *)pSrcVerts ||
             (const void *)(pSrcVerts + numberOfVerts) <= (const void *)pDestVerts);
    for (uint32_t i = 0; i < numberOfVerts; ++i)
    {
        const qnMatrix &m = pMatrices[pSrcVerts[i].boneIndex];
        const qnVector &p = pSrcVerts[i].pos;
        // The matrix rows right, up and at weight the vertex's x, y and z, and pos is added last.
        // For an unrotated bone at (5, 0, 0), vertex (1, 2, 3) lands at (6, 2, 3).
        pDestVerts[i].x = qnFixed_Mul(p.x, m.right.x) + qnFixed_Mul(p.y, m.up.x) + qnFixed_Mul(p.z, m.at.x) + m.pos.x;
        pDestVerts[i].y = qnFixed_Mul(p.x, m.right.y) + qnFixed_Mul(p.y, m.up.y) + qnFixed_Mul(p.z, m.at.y) + m.pos.y;
        pDestVerts[i].z = qnFixed_Mul(p.x, m.right.z) + qnFixed_Mul(p.y, m.up.z) + qnFixed_Mul(p.z, m.at.z) + m.pos.z;
    }
}

void qnSkin_Render(qnSkin *pSkin)
{
    qnASSERT(pSkin);
    const qnSkinGeom *pSkinGeom = pSkin->pSkinGeom;
    // Normal for a skin that has been created but not yet given a geometry.
    if (!pSkinGeom)
        return;
    qnSkin_Deform(pSkin);
    // The deformed positions are in the skin's space and this matrix places them, so moving the
    // entity needs no new pose.
    qnGraphicsDevice_SetModellingMatrix(&pSkin->entity.modellingMatrix);
    // Positions come from this skin, colours and texture coordinates from the shared geometry; one
    // index serves all three.
    qnPrimGroup_DrawChain(pSkinGeom->pFirstPrimGroup, pSkin->pVerts, pSkinGeom->pVertColours,
                          pSkinGeom->pTextureCoords);
}
