/*
 * Counts, per race, the frames in which the runner was out of sight. ViewTally_BeginRace opens a
 * row in the static g_viewTally, ViewTally_SetPictureReady lets counting start, and
 * ViewTally_CountFrame then adds frames to the newest row, asking ViewTally_IsRunnerInView whether
 * to count them as hidden too. Rows stay readable until ViewTally_Reset.
 */
#include "game/viewtally.h"

#include "game/player.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"

#include <cstring>
#include <initializer_list>

// Constants

#define VIEWTALLY_BODY_REACH 39322     // 0.6: the points below and above the root bone
#define VIEWTALLY_POINTS_NEEDED 2

// Records

struct ViewTally
{
    ViewTallyRace races[VIEWTALLY_MAX_RACES];
    uint32_t numberOfRaces;
    int32_t bCounting;        // the current race has a row
    int32_t bPictureReady;
};

// Module globals

static ViewTally g_viewTally;

// Operations

void ViewTally_Reset(void)
{
    std::memset(&g_viewTally, 0, sizeof(g_viewTally));
}

void ViewTally_BeginRace(const char *pLevelName)
{
    qnASSERT(pLevelName);
    // The device's frustum may still be that of an earlier picture, so counting waits for
    // ViewTally_SetPictureReady.
    g_viewTally.bPictureReady = 0;
    g_viewTally.bCounting = g_viewTally.numberOfRaces < VIEWTALLY_MAX_RACES;
    if (!g_viewTally.bCounting)
        return;
    ViewTallyRace &race = g_viewTally.races[g_viewTally.numberOfRaces++];
    std::memset(&race, 0, sizeof(race));
    // The zeroed row supplies the terminator, so a name too long is cut and still ends in 0.
    std::strncpy(race.levelName, pLevelName, sizeof(race.levelName) - 1);
}

void ViewTally_SetPictureReady(bool bReady)
{
    g_viewTally.bPictureReady = bReady;
}

bool ViewTally_IsRunnerInView(const Player *pPlayer, const qnCollisionMesh *pMesh)
{
    qnASSERT(pPlayer && pMesh);
    qnPlane planes[qnFrustumPlane_Max];
    qnGraphicsDevice_GetViewFrustum(planes);
    const qnVector eye = qnGraphicsDevice_GetCameraMatrix()->pos;
    qnVector root;
    Player_GetRootPosition(pPlayer, &root);
    uint32_t seen = 0;
    for (qnFixed lift : {-VIEWTALLY_BODY_REACH, 0, VIEWTALLY_BODY_REACH})
    {
        const qnVector point = {root.x, root.y + lift, root.z};
        bool bInPicture = true;
        // The planes face inwards: a point on or in front of all of them is in the picture.
        for (const qnPlane &plane : planes)
            bInPicture = bInPicture && qnVector_Dot(plane.normal, point) - plane.distance >= 0;
        // The segment is cast only for points in the picture; a hit on the mesh hides the point.
        if (bInPicture && !qnCollisionMesh_CastSegment(pMesh, &eye, &point, nullptr))
            ++seen;
    }
    return seen >= VIEWTALLY_POINTS_NEEDED;
}

void ViewTally_CountFrame(const Player *pPlayer, const qnCollisionMesh *pMesh)
{
    if (!g_viewTally.bCounting || !g_viewTally.bPictureReady || !pPlayer || !pMesh)
        return;
    // bCounting is set only when a row is added, so numberOfRaces - 1 cannot wrap below 0.
    ViewTallyRace &race = g_viewTally.races[g_viewTally.numberOfRaces - 1];
    ++race.frames;
    if (!ViewTally_IsRunnerInView(pPlayer, pMesh))
        ++race.hiddenFrames;
}

uint32_t ViewTally_GetNumberOfRaces(void)
{
    return g_viewTally.numberOfRaces;
}

const ViewTallyRace *ViewTally_GetRace(uint32_t index)
{
    qnASSERT(index < g_viewTally.numberOfRaces);
    return &g_viewTally.races[index];
}
