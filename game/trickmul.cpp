#include "game/trickmul.h"

#include "game/collisionmanager.h"
#include "game/gameformat.h"
#include "game/player.h"
#include "game/runnerevents.h"
#include "qnengine/qnassert.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnparticlemanager.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qntexturemanager.h"

// Constants

#define TRICKMUL_FOLDER "Actors"
#define TRICKMUL_SCENE_FILE_NAME "TrickMul.qns"
#define TRICKMUL_CORONA_TEXTURE "Corona.dds"
#define TRICKMUL_CORONA_PARTICLES 40
#define TRICKMUL_CORONA_START_HALF_SIZE (qnFIXED_ONE / 4)
#define TRICKMUL_CORONA_MAX_SPEED 65     // raw 16.16 units per millisecond
#define TRICKMUL_CORONA_MIN_SPEED 32
#define TRICKMUL_CORONA_INTERVAL 120     // ms
#define TRICKMUL_CORONA_LIFETIME 800     // ms
#define TRICKMUL_SPIN (10 << 16)         // degrees per frame
// The spin is turned into radians with pi/180 truncated (1143), so 360 degrees make a little less
// than the sine table's full turn. 12609 degrees make 35 of its turns but for 3 raw units: taken
// off the angle when it reaches them, it keeps the angle far inside its 16.16 range (which it
// would leave after 109 s) and the model turns on as before, to well within a table step.
#define TRICKMUL_WRAP (12609 << 16)
#define TRICKMUL_PICKUP_RADIUS 9830      // 0.15

// Records

struct TrickMulVars
{
    int32_t bLoadingModel;  // a trick multiplier inside the model's own scene would load it again
};

// Module globals

static TrickMulVars g_trickMulVars;

const qnActorClass g_trickMulActorClass = {GAME_ACTORCLASS_TRICKMUL, sizeof(TrickMul), TrickMul_Create,
                                           TrickMul_Destroy, TrickMul_Update, nullptr, TrickMul_HandleMessage};

// Internal functions

static qnEntity *TrickMul_LoadModel(void)
{
    qnEntity *pMesh = nullptr;
    if (qnFileStream *pStream = qnFileManager_Open(TRICKMUL_SCENE_FILE_NAME, "rb"))
    {
        // A scene without a mesh leaves the result null, just as a file that does not open does,
        // and TrickMul_Create refuses the actor in both cases.
        if (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Mesh))
            pMesh = qnSceneFileManager_ReadEntityTree(pStream, false);
        pStream->Close(pStream);
    }
    return pMesh;
}

// A slow blue glow of 40 particles that shrink away from the model over 0.8 s.
static qnParticleEmitter *TrickMul_CreateCorona(void)
{
    qnParticleEmitter *pCorona = qnParticleEmitter_Create(TRICKMUL_CORONA_TEXTURE, TRICKMUL_CORONA_PARTICLES, nullptr);
    if (!pCorona)
        return nullptr;
    // The limits mirror each other on each axis, so the range of directions is centred on zero.
    const qnVector maxDirection = {qnFIXED_ONE, qnFIXED_ONE, qnFIXED_ONE};
    const qnVector minDirection = {-qnFIXED_ONE, -qnFIXED_ONE, -qnFIXED_ONE};
    qnParticleEmitter_SetStartSize(pCorona, TRICKMUL_CORONA_START_HALF_SIZE, TRICKMUL_CORONA_START_HALF_SIZE);
    qnParticleEmitter_SetEndSize(pCorona, 0, 0);
    qnParticleEmitter_SetSpeed(pCorona, TRICKMUL_CORONA_MAX_SPEED, TRICKMUL_CORONA_MIN_SPEED);
    qnParticleEmitter_SetDirection(pCorona, &maxDirection, &minDirection);
    qnParticleEmitter_SetColours(pCorona, qnColour{128, 128, 255, 255}, qnColour{64, 64, 128, 128});
    qnParticleEmitter_SetEmissionInterval(pCorona, TRICKMUL_CORONA_INTERVAL);
    qnParticleEmitter_SetParticleLifetime(pCorona, TRICKMUL_CORONA_LIFETIME);
    qnParticleEmitter_SetEffectFlags(pCorona, ParticleEffect_Size);
    return pCorona;
}

// Operations

int32_t TrickMul_Create(qnActor *pActor, const void *pCreationBlock)
{
    qnASSERT(pActor);
    // A trick multiplier exists only as a placed scene object, and never inside its own model.
    if (!pCreationBlock || g_trickMulVars.bLoadingModel)
        return 0;
    if (!qnFileManager_PushFilePath(TRICKMUL_FOLDER))
        return 0;
    if (!qnTextureManager_PushTextureFilePath(TRICKMUL_FOLDER))
    {
        // The first push succeeded, so this exit has to undo it or the folder would stay on the
        // stack.
        qnFileManager_PopFilePath();
        return 0;
    }
    TrickMul *pTrickMul = (TrickMul *)pActor;
    bool bMade = false;
    // Held only around the load: reading the scene can create actors and so re-enter
    // TrickMul_Create, which then returns 0 instead of recursing without end.
    g_trickMulVars.bLoadingModel = 1;
    pTrickMul->pMesh = TrickMul_LoadModel();
    g_trickMulVars.bLoadingModel = 0;
    if (pTrickMul->pMesh)
    {
        qnEntity_AddChild(&pActor->entity, pTrickMul->pMesh);
        pTrickMul->pCorona = TrickMul_CreateCorona();
        if (qnParticleEmitter *pCorona = pTrickMul->pCorona)
        {
            qnEntity_AddChild(&pActor->entity, &pCorona->entity);
            // Computed once size, speed and lifetime are set, and before culling is switched on;
            // the flag is added to those the entity already has.
            qnParticleEmitter_CalculateBBox(pCorona);
            qnEntity_SetFlags(&pCorona->entity, qnEntity_GetFlags(&pCorona->entity) | EntityFlag_Cull);
            bMade = true;
        }
    }
    // Reached whether or not the parts were made, so both stacks end as they began.
    qnTextureManager_PopTextureFilePath();
    qnFileManager_PopFilePath();
    // Refused: the actor manager destroys the actor, and TrickMul_Destroy what was made.
    return bMade ? 1 : 0;
}

void TrickMul_Destroy(qnActor *pActor)
{
    qnASSERT(pActor);
    TrickMul *pTrickMul = (TrickMul *)pActor;
    // Creation can be refused before either pointer is written, so these tests rely on the actor's
    // memory starting out zeroed.
    if (pTrickMul->pCorona)
        qnParticleEmitter_Destroy(pTrickMul->pCorona);
    pTrickMul->pCorona = nullptr;
    if (pTrickMul->pMesh)
        qnEntity_Destroy(pTrickMul->pMesh);
    pTrickMul->pMesh = nullptr;
}

void TrickMul_Update(qnActor *pActor)
{
    qnASSERT(pActor);
    TrickMul *pTrickMul = (TrickMul *)pActor;
    pTrickMul->angle += TRICKMUL_SPIN;
    if (pTrickMul->angle >= TRICKMUL_WRAP)
        pTrickMul->angle -= TRICKMUL_WRAP;
    const qnVector up = {0, qnFIXED_ONE, 0};
    qnMatrix matrix;
    qnMath_MakeAxisRotationMatrix(&matrix, &up, qnFixed_Mul(pTrickMul->angle, qnMATH_DEGREES_TO_RADIANS));
    matrix.pos = qnEntity_GetLocalTransformMatrix(&pActor->entity)->pos;
    // The model and the corona turn with the actor.
    qnEntity_SetLocalTransformMatrix(&pActor->entity, &matrix);

    CollisionContact *pContacts = nullptr;
    const uint32_t count = CollisionManager_TestSphere(&matrix.pos, TRICKMUL_PICKUP_RADIUS, &pContacts);
    for (uint32_t i = 0; i < count; ++i)
    {
        qnActor *pOwner = CollisionObject_GetOwner(pContacts[i].pCollisionObject);
        if (pOwner && qnActor_SendMessage(pOwner, ActorMessage_PickUp, 0))
        {
            if (pOwner->pActorClass == &g_playerActorClass)
                RunnerEvents_Post((const Player *)pOwner, RunnerEvent_TrickMulCollected, 0, 0);
            // Nothing of this actor is touched again: the traversal steps over it.
            qnActor_Destroy(pActor);
            return;
        }
    }
}

int32_t TrickMul_HandleMessage(qnActor *, int32_t, intptr_t)
{
    // The message is not examined; pick-up messages go out from TrickMul_Update to the owner that
    // was touched.
    return 1;
}
