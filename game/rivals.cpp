#include "game/rivals.h"

#include "game/charactermanager.h"
#include "game/game.h"
#include "game/gameconfig.h"
#include "game/localplayercontroller.h"
#include "game/player.h"
#include "game/racemanager.h"
#include "qnengine/qnassert.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnfontmanager.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"
#include "qnengine/qnworldmanager.h"

#include <cstring>

// Constants

#define RIVALS_NAME_FOLDER "fonts"
#define RIVALS_NAME_FONT "names"
#define RIVALS_NAME_LIFT (17 * qnFIXED_ONE / 20)   // above the root bone: just over the head
#define RIVALS_NAME_NEAREST qnFIXED_ONE            // nearer the camera than this, no name
#define RIVALS_NAME_LAYER 2                         // under the overlay's text
#define RIVALS_SCREEN_HALF_WIDTH (160 << 16)        // of the virtual screen
#define RIVALS_SCREEN_HALF_HEIGHT (120 << 16)
#define RIVALS_ASPECT (3 * qnFIXED_ONE / 4)         // the picture's height over its width
#define RIVALS_NAME_HEIGHT (10 << 16)               // a name's glyphs and their ring, at most
#define RIVALS_GHOST_NAME "GHOST"

// Records

struct Rivals
{
    RivalSettings settings;
    qnFont *pNameFont;        // loaded when the first name is drawn
    int32_t bNameFontTried;   // and tried once only
};

// A name placed on the picture: its box's bottom-left corner and width, and how far it stands.
struct RivalsName
{
    const char *pName;
    qnFixed x, y, width, depth;
};

// Module globals

static Rivals g_rivals;

// The rivals keys, in the configuration's order.
static constexpr GameConfigRow s_rivalSettingsRows[] = {
    GAME_CONFIG_ROW("RIVAL_COLOURS", Boolean, RivalSettings, bColours),
    GAME_CONFIG_ROW("RIVAL_NAMES", Boolean, RivalSettings, bNames),
    GAME_CONFIG_ROW("DEBUG_ROUTE", Switch, RivalSettings, debugRoute),
};
static_assert(GameConfig_FillsRecord(s_rivalSettingsRows, sizeof(RivalSettings)), "one row for every field");
const GameConfigTable g_rivalSettingsTable = GAME_CONFIG_TABLE(s_rivalSettingsRows, RivalSettings);

// Internal functions

// The names font, or the game's own where it does not load (said by the file manager).
static qnFont *Rivals_GetNameFont(void)
{
    if (!g_rivals.bNameFontTried)
    {
        g_rivals.bNameFontTried = 1;
        if (qnFileManager_PushFilePath(RIVALS_NAME_FOLDER))
        {
            g_rivals.pNameFont = qnFont_Load(RIVALS_NAME_FONT);
            qnFileManager_PopFilePath();
        }
        if (g_rivals.pNameFont)
            qnFont_SetSpaceWidth(g_rivals.pNameFont, 3 * qnFIXED_ONE);
    }
    return g_rivals.pNameFont ? g_rivals.pNameFont : Game_GetFont();
}

// The focal length of one axis of the race's perspective, whose half angle is given: the
// cotangent that turns x / z into the picture's -1 .. 1.
static qnFixed Rivals_Focal(qnFixed halfAngle)
{
    return qnFixed_Mul(qnMath_Cos(halfAngle), qnMath_Reciprocal(qnMath_Sin(halfAngle)));
}

// Where the point stands in the virtual screen, through the camera's view; false when it lies
// behind the camera, nearer than RIVALS_NAME_NEAREST, farther than RIVALS_NAME_DISTANCE or off
// the picture.
static bool Rivals_Project(const qnVector &point, qnFixed fieldOfView, qnFixed *pX, qnFixed *pY, qnFixed *pDepth)
{
    const qnMatrix *pCamera = qnGraphicsDevice_GetCameraMatrix();
    const qnVector d = qnVector_Sub(point, pCamera->pos);
    const qnFixed depth = qnVector_Dot(d, pCamera->at);
    if (depth < RIVALS_NAME_NEAREST || depth > RIVALS_NAME_DISTANCE)
        return false;
    const qnFixed over = qnMath_Reciprocal(depth);
    const qnFixed x = qnFixed_Mul(qnFixed_Mul(qnVector_Dot(d, pCamera->right), over), Rivals_Focal(fieldOfView / 2));
    const qnFixed y = qnFixed_Mul(qnFixed_Mul(qnVector_Dot(d, pCamera->up), over),
                                  Rivals_Focal(qnFixed_Mul(fieldOfView, RIVALS_ASPECT) / 2));
    if (x < -qnFIXED_ONE || x > qnFIXED_ONE || y < -qnFIXED_ONE || y > qnFIXED_ONE)
        return false;
    *pX = RIVALS_SCREEN_HALF_WIDTH + qnFixed_Mul(x, RIVALS_SCREEN_HALF_WIDTH);
    *pY = RIVALS_SCREEN_HALF_HEIGHT + qnFixed_Mul(y, RIVALS_SCREEN_HALF_HEIGHT);
    *pDepth = depth;
    return true;
}

// Whether two names' boxes on the picture overlap.
static bool Rivals_Overlap(const RivalsName &a, const RivalsName &b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + RIVALS_NAME_HEIGHT && b.y < a.y + RIVALS_NAME_HEIGHT;
}

// Operations

bool Rivals_Init(void)
{
    std::memset(&g_rivals, 0, sizeof(g_rivals));
    return true;
}

void Rivals_Shutdown(void)
{
    if (g_rivals.pNameFont)
        qnFont_Destroy(g_rivals.pNameFont);
    std::memset(&g_rivals, 0, sizeof(g_rivals));
}

void Rivals_ReadSettings(void)
{
    Game_ReadConfigTable(&g_rivalSettingsTable, &g_rivals.settings);
}

const RivalSettings *Rivals_GetSettings(void)
{
    return &g_rivals.settings;
}

uint32_t Rivals_GetColouring(const RaceSetup *pSetup, uint32_t slot)
{
    qnASSERT(pSetup && slot < RACEMANAGER_MAX_PLAYERS);
    if (!g_rivals.settings.bColours)
        return 0;
    // One more than the filled slots before it that play the same character.
    uint32_t colouring = 0;
    for (uint32_t i = 0; i < slot; ++i)
        colouring += pSetup->pControllerClasses[i] && pSetup->characterIndices[i] == pSetup->characterIndices[slot];
    return colouring;
}

const char *Rivals_GetName(const Player *pPlayer)
{
    qnASSERT(pPlayer);
    if (pPlayer->flags & PlayerFlag_Ghost)
        return RIVALS_GHOST_NAME;
    const int32_t slot = RaceManager_GetPlayerSlot(pPlayer);
    const CharacterInfo *pInfo =
        slot >= 0 ? CharacterManager_GetCharacterInfo(RaceManager_GetSetup()->characterIndices[slot]) : nullptr;
    return pInfo ? CharacterManager_GetColouringName(pInfo, pPlayer->colouring) : "";
}

void Rivals_DrawNames(qnFixed fieldOfView)
{
    const qnWorld *pWorld = RaceManager_GetWorld();
    if (!g_rivals.settings.bNames || !pWorld)
        return;
    const qnCollisionMesh *pMesh = qnWorld_GetCollisionMesh(pWorld);
    const qnVector eye = qnGraphicsDevice_GetCameraMatrix()->pos;
    RivalsName names[RACEMANAGER_MAX_PLAYERS];
    uint32_t numberOfNames = 0;
    for (uint32_t slot = 0; slot < RACEMANAGER_MAX_PLAYERS; ++slot)
    {
        const Player *pPlayer = RaceManager_GetPlayer(slot);
        // The keyboard's runner is the player's own: its name is not drawn.
        if (!pPlayer || pPlayer->pControllerClass == &g_localPlayerControllerClass)
            continue;
        qnVector head;
        Player_GetRootPosition(pPlayer, &head);
        head.y += RIVALS_NAME_LIFT;
        RivalsName name = {Rivals_GetName(pPlayer), 0, 0, 0, 0};
        if (!Rivals_Project(head, fieldOfView, &name.x, &name.y, &name.depth) ||
            (pMesh && qnCollisionMesh_CastSegment(pMesh, &eye, &head, nullptr)))
            continue;
        // The nearer first, so that a farther name makes way for it.
        uint32_t at = numberOfNames++;
        for (; at > 0 && names[at - 1].depth > name.depth; --at)
            names[at] = names[at - 1];
        names[at] = name;
    }
    qnFont *pFont = numberOfNames ? Rivals_GetNameFont() : nullptr;
    if (!pFont)
        return;
    const qnFixed top = 2 * RIVALS_SCREEN_HALF_HEIGHT - RIVALS_NAME_HEIGHT;
    for (uint32_t i = 0; i < numberOfNames; ++i)
    {
        // Centred over the head; over a nearer rival's name where the two would cross, and whole
        // on the picture: a name at its top edge is held below it.
        RivalsName &name = names[i];
        name.width = qnFont_GetTextWidth(pFont, name.pName);
        name.x -= name.width / 2;
        // Each move takes it higher, so this ends once it is clear of all of them.
        for (bool bMoved = true; bMoved;)
        {
            bMoved = false;
            for (uint32_t j = 0; j < i; ++j)
            {
                if (Rivals_Overlap(name, names[j]))
                {
                    name.y = names[j].y + RIVALS_NAME_HEIGHT;
                    bMoved = true;
                }
            }
        }
        qnFont_PrintOutlined(pFont, name.x, name.y < top ? name.y : top, RIVALS_NAME_LAYER, qnColour_Make(16, 16, 24, 255),
                             "%s", name.pName);
    }
}
