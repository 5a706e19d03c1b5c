// Materials: what is bound before a run of primitives is drawn. A material
// carries one texture reference (plain or animated) or none, for untextured
// drawing; it owns one handle on that texture and gives it back when
// destroyed. Pool: 1024 live materials, created by qnMaterialManager_Init.
#pragma once

#include <cstdint>

struct qnTextureInterface;

struct qnMaterial
{
    qnTextureInterface *pTexture;  // owned handle; null for untextured drawing
};

#define qnMATERIAL_MAX_MATERIALS 1024

// Manager
bool qnMaterialManager_Init(void);                 // creates the pool of 1024; false when memory runs out
void qnMaterialManager_Shutdown(void);             // destroys every material, then the pool
void qnMaterialManager_ReleaseAll(void);           // qnMaterial_Destroy on every live material
uint32_t qnMaterialManager_GetNumberOfMaterials(void); // live materials, for tests and tools

// Materials
qnMaterial *qnMaterial_Create(void);                                      // untextured; null (and a message) when the pool is full
void qnMaterial_Destroy(qnMaterial *pMaterial);                           // gives back the texture handle, returns the record
void qnMaterial_SetTexture(qnMaterial *pMaterial, qnTextureInterface *pTexture); // takes the handle; a previous one is not released
qnTextureInterface *qnMaterial_GetTexture(const qnMaterial *pMaterial);
qnMaterial *qnMaterial_Copy(const qnMaterial *pMaterial);                 // own handle through the texture's copy; null on failure
void qnMaterial_Apply(const qnMaterial *pMaterial);                       // binds the texture, or disables texturing
