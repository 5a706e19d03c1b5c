// The blended pass: entities with EntityFlag_AlphaSort are collected while the
// scene tree is drawn and drawn afterwards, in the order the traversal met
// them (nothing is reordered), with blending on and depth writes off.
//
// The pass first draws the frame's background (the sky), if one was set: at the far
// end of the depth range, so that it fills only what nothing drawn before it covers,
// and under the blended entities as if it had been drawn first. A background drawn
// first would be shaded over the whole picture and then mostly drawn over.
#pragma once

#include <cstdint>

struct qnEntity;

#define qnALPHASORT_MAX_ENTITIES 256

bool qnAlphaSortManager_Init(void);                  // creates the list of 256 entries; false when memory runs out
void qnAlphaSortManager_Shutdown(void);              // destroys the list
void qnAlphaSortManager_Add(qnEntity *pEntity);      // appends; when the list is full the entity is not drawn this frame
void qnAlphaSortManager_Remove(qnEntity *pEntity);   // forgets an entity destroyed before the pass has drawn it
void qnAlphaSortManager_SetBackground(qnEntity *pEntity); // drawn first in this frame's pass, behind everything drawn before it
void qnAlphaSortManager_Render(void);                // draws the background, then the listed entities in order; then empties the list
void qnAlphaSortManager_Clear(void);                 // empties the list and forgets the background
uint32_t qnAlphaSortManager_GetNumberOfEntities(void); // entries taken this frame
