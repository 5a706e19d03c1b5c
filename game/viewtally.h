// How well the race's view kept the watched runner in sight: for each race of the run, its frames
// and those in which the runner was hidden, for the figures printed at the end of a run.
//
// A frame hides the runner when fewer than two of three points of its body (the root bone, and
// 0.6 below and above it) are in the picture with nothing of the level's collision mesh between
// the camera and them. The picture is the view frustum of the last frame drawn with the camera's
// matrix of this frame, so a race counts from its second frame on.
#pragma once

#include "qnengine/qntypes.h"

#define VIEWTALLY_MAX_RACES 16

struct Player;
struct qnCollisionMesh;

struct ViewTallyRace
{
    char levelName[qnNAME_LENGTH];
    uint32_t frames;          // counted
    uint32_t hiddenFrames;    // of them, the runner hidden
};

void ViewTally_Reset(void);                                   // no races yet: at the game's start
void ViewTally_BeginRace(const char *pLevelName);             // a race starts; past the 16th, races are not counted
void ViewTally_SetPictureReady(bool bReady);                  // the race's projection has been set (by its render)
void ViewTally_CountFrame(const Player *pPlayer, const qnCollisionMesh *pMesh); // after the race's update
bool ViewTally_IsRunnerInView(const Player *pPlayer, const qnCollisionMesh *pMesh); // by the graphics device's view now
uint32_t ViewTally_GetNumberOfRaces(void);
const ViewTallyRace *ViewTally_GetRace(uint32_t index);
