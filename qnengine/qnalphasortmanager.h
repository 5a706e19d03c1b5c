// The blended pass: entities with EntityFlag_AlphaSort are collected while the
// scene tree is drawn and drawn afterwards, in the order the traversal met
// them (nothing is reordered), with blending on and depth writes off.
#pragma once

#include <cstdint>

struct qnEntity;

#define qnALPHASORT_MAX_ENTITIES 256

bool qnAlphaSortManager_Init(void);                  // creates the list of 256 entries; false when memory runs out
void qnAlphaSortManager_Shutdown(void);              // destroys the list
void qnAlphaSortManager_Add(qnEntity *pEntity);      // appends; when the list is full the entity is not drawn this frame
void qnAlphaSortManager_Remove(qnEntity *pEntity);   // forgets an entity destroyed before the pass has drawn it
void qnAlphaSortManager_Render(void);                // draws the listed entities in order, then empties the list
void qnAlphaSortManager_Clear(void);                 // empties the list
uint32_t qnAlphaSortManager_GetNumberOfEntities(void); // entries taken this frame
