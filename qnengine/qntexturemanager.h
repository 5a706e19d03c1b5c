// Textures loaded by file name, shared by name with reference counts, and
// animated textures built from image lists (".IFL"). A plain texture and an
// animated one are used alike, through the three operations every texture
// object carries.
#pragma once

#include <cstdint>

#define qnTEXTURE_NAME_LENGTH 256
#define qnTEXTURE_MAX_TEXTURES 512
#define qnTEXTURE_MAX_ANIMS 512
#define qnTEXTURE_PATH_STACK_DEPTH 8
#define qnTEXTURE_MAX_FRAMES 1024   // of one image list (each is a block of the memory pool)

enum qnTextureType : int32_t
{
    TextureType_Texture = 1,
    TextureType_TextureAnim = 2,
};

// The header every texture object starts with.
struct qnTextureInterface
{
    int32_t type;
    char name[qnTEXTURE_NAME_LENGTH];   // as requested; the sharing key
    uint16_t width, height;             // texels; 0 for an animated texture
    qnTextureInterface *(*pCopy)(qnTextureInterface *pTexture);  // a further owner's handle
    void (*pRelease)(qnTextureInterface *pTexture);              // gives up one owner's handle
    void (*pBind)(qnTextureInterface *pTexture);                 // makes it current for drawing
};

struct qnTexture
{
    qnTextureInterface header;
    uint32_t pData;           // GL texture name
    int32_t referenceCount;
};

struct qnTextureAnimFrame
{
    qnTextureInterface *pTexture;
    uint32_t duration;        // milliseconds
    qnTextureAnimFrame *pPrev;
    qnTextureAnimFrame *pNext;
};

struct qnTextureAnim
{
    qnTextureInterface header;
    uint32_t time;            // milliseconds spent in the current frame
    qnTextureAnimFrame *pFirstFrame;
    qnTextureAnimFrame *pLastFrame;
    qnTextureAnimFrame *pCurrentFrame;
};

bool qnTextureManager_Init(void);                            // creates the two directories
void qnTextureManager_Shutdown(void);                        // releases everything, destroys the directories
void qnTextureManager_ReleaseAll(void);                      // every animated texture, then every texture whatever its count
void qnTextureManager_Update(uint32_t elapsed);              // advances every animated texture
int qnTextureManager_PushTextureFilePath(const char *pPath); // 0 when 8 are pushed; null or empty: no folder
int qnTextureManager_PopTextureFilePath(void);               // returns the new depth
qnTextureInterface *qnTextureManager_Load(const char *pFileName); // ".dds" or ".ifl"; null on failure

// Inspection, for tests and tools.
uint32_t qnTextureManager_GetNumberOfTextures(void);
uint32_t qnTextureManager_GetNumberOfTextureAnims(void);

inline qnTextureInterface *qnTexture_Copy(qnTextureInterface *pTexture) { return pTexture->pCopy(pTexture); }
inline void qnTexture_Release(qnTextureInterface *pTexture) { pTexture->pRelease(pTexture); }
inline void qnTexture_Bind(qnTextureInterface *pTexture) { pTexture->pBind(pTexture); }
