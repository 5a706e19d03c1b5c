// Level descriptions: the readable TOML files a designer writes (content/levels/*.toml), read into
// plain records in metres and degrees. Reading checks everything the text alone can tell (unknown
// keys, types, names longer than their fields, ranges); what needs the whole level (helpers naming
// blocks, limits of the engine's pools) is checked by the builder. Every message names the file and
// the place: "file:line:column: message".
#pragma once

#include "game/gameformat.h"
#include "tools/descdiag.h"

#include <cstdint>
#include <string>
#include <vector>

// Limits of the engine's pools and fields that a description must respect.
#define LEVEL_NAME_LENGTH 31              // entity, geometry and actor names
#define LEVEL_TEXTURE_NAME_LENGTH 255
#define LEVEL_MAX_VERTS_PER_GEOMETRY 65536
#define LEVEL_MAX_ACTORS 256
#define LEVEL_RUNNER_ACTORS 4             // kept free in the actor pool for the race's runners
#define LEVEL_MAX_MESHES 256
#define LEVEL_MAX_PARTICLES 128
#define LEVEL_MAX_EMITTERS 128
#define LEVEL_COORDINATE_LIMIT 200.0      // every world position stays within +/- this
#define LEVEL_MIN_TILE 1.0                // a static mesh per square of at least this side
#define LEVEL_MIN_COLLISION_CELL 0.25     // the shortest longest edge of a collision triangle
#define LEVEL_MIN_SCALE 0.05              // metres per texture repeat: a face's repeats stay far inside 16.16
#define LEVEL_MAX_ROUTE_KNOTS 4096        // a route runner looks at every leg of the route each frame
#define LEVEL_MAX_STRINGS 64              // in an array of names (flags, targets, factors, effects)

// Places name no file: the diagnostics name the description.
using LevelPlace = DescPlace;

struct LevelVec3
{
    double x = 0, y = 0, z = 0;
};

struct LevelColour
{
    uint8_t r = 255, g = 255, b = 255, a = 255;
};

// The four vertical sides of a box, named by the direction their outside faces.
enum LevelSide
{
    LevelSide_PosX,
    LevelSide_NegX,
    LevelSide_PosZ,
    LevelSide_NegZ,
    LevelSide_Max
};

// How a set of faces is textured: the texture (a name without extension, "" for none), metres per
// repeat along u and v, whether each face gets whole repeats, the tint, and for horizontal faces
// whether u runs along z instead of x.
struct LevelSurface
{
    std::string texture;
    LevelPlace place;
    double scaleU = 4.0, scaleV = 4.0;
    bool bFit = false;
    bool bAlongZ = false;
    LevelColour tint;
};

enum LevelShapeKind
{
    LevelShape_Box,      // axis-aligned box
    LevelShape_Wedge,    // box footprint whose top rises from min.y to max.y toward `rise`
    LevelShape_Prism,    // vertical prism of n sides around a centre
    LevelShape_Diamond,  // two pyramids of n sides base to base
    LevelShape_Floor,    // one horizontal rectangle
    LevelShape_Beam      // thin box between two points on its top centre line
};

struct LevelShape
{
    LevelShapeKind kind = LevelShape_Box;
    LevelPlace place;
    std::string name;                   // for helpers and messages; may be empty
    LevelVec3 min, max;                 // box, wedge, floor (min.y == max.y), beam (derived)
    LevelSide rise = LevelSide_PosX;    // wedge
    LevelVec3 centre;                   // prism and diamond: centre of the base (prism) or middle (diamond)
    double radius = 0, height = 0;      // prism and diamond
    int sides = 8;                      // prism and diamond
    LevelVec3 from, to;                 // beam: ends of the top centre line
    double width = 0.25, thickness = 0.2; // beam cross-section
    LevelSurface side, top, bottom;     // side also serves the slope of a wedge
    bool bCollide = true;
    bool bWalkable = false;             // floors and tops that the navigation map covers
    bool bBalance = true;               // beam: a Balance hot spot along its line
    std::string balanceName;            // beam: name of that hot spot ("" for an automatic one)
};

// A hot spot typed by hand: a box in its own space, placed and turned about the vertical axis.
struct LevelHotSpot
{
    LevelPlace place;
    std::string name;
    LevelVec3 cornerA, cornerB;
    LevelVec3 position;
    double yaw = 0;
    uint32_t flags = 0;
    std::string target1, target2;
};

enum LevelHelperKind
{
    LevelHelper_Ledge,     // Grab along a roof edge
    LevelHelper_WallRun,   // a wall face to run along or up
    LevelHelper_Climb,     // the top edge of a low wall, climbed from the ground
    LevelHelper_Vault,     // the top of a low obstacle, vaulted from either side
    LevelHelper_EdgeJump   // a roof edge with its landing target on another roof
};

struct LevelHelper
{
    LevelHelperKind kind = LevelHelper_Ledge;
    LevelPlace place;
    std::string name;          // "" for an automatic one
    std::string block;         // the shape it is placed on (edge jumps: the take-off roof)
    LevelSide side = LevelSide_PosX;
    double inset = 0.3;        // distance kept from the ends of the edge
    uint32_t extraFlags = 0;   // added to the helper's own flag
    std::string to;            // edge jump: the landing roof
    bool bBoth = false;        // edge jump: also from the landing roof back
    double bottom = -1, top = -1; // wall run: height range; negative for the block's own
};

// A mesh entity made of parts in its own space, or of a glTF file's triangles; also the child
// meshes of a scenery actor.
struct LevelMesh
{
    LevelPlace place;
    std::string name;
    LevelVec3 position;
    double yaw = 0;
    std::vector<LevelShape> parts;
    std::string file;                   // a .gltf or .glb, relative to the description; "" for parts
    LevelPlace filePlace;
    LevelVec3 scale = {1, 1, 1};        // of the file's triangles, before the turn
    bool bCollide = false;              // the file's triangles join the level's collision mesh
};

struct LevelActor
{
    LevelPlace place;
    std::string className;     // one of the game's classes after "HotSpot"
    std::string name;
    LevelVec3 position;
    double yaw = 0;
    std::vector<LevelShape> parts; // drawn as child meshes of the actor
};

struct LevelEmitter
{
    LevelPlace place;
    LevelVec3 position;
    std::string texture;
    uint32_t numberOfParticles = 32;
    double startHalfWidth = 0.25, startHalfHeight = 0.25, endHalfWidth = 0.25, endHalfHeight = 0.25;
    double maxSpeed = 0, minSpeed = 0;          // metres per second
    double maxSpin = 0, minSpin = 0;            // degrees per second
    LevelVec3 maxOffset, minOffset;             // metres
    LevelVec3 force;                            // metres per second per second
    LevelVec3 maxDirection = {0, 1, 0}, minDirection = {0, 1, 0};
    LevelColour startColour, endColour;
    uint32_t srcBlend = 0x0302, destBlend = 0x0303; // GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA
    uint32_t emissionInterval = 100, particleLifetime = 1000; // milliseconds
    uint32_t effectFlags = 0;
};

struct LevelSky
{
    bool bPresent = false;
    LevelPlace place;
    LevelSurface surface;
    double radius = 100.0;
    int segments = 16;
    int rings = 8;
};

struct LevelNavigation
{
    bool bPresent = false;
    LevelPlace place;
    double cell = 8.0;
};

// A gate of the level's time trials: runners pass through it along `facing`.
struct LevelCheckpoint
{
    LevelPlace place;
    std::string name;          // 1 to 15 characters, unique among the level's checkpoints
    LevelVec3 at;              // the middle of the gate's foot, on the ground it stands on
    double width = 6.0;        // across the way through
    double height = 4.0;       // up from `at`
    double facing = 0;         // degrees, as yaws (0 along +z, 90 along +x): the way through
};

// A time trial: its gates in order (the first the start, the last the finish), the designer's
// medal times and, if given, the route its route-following runners take.
struct LevelTrial
{
    LevelPlace place;
    std::string name;                        // 1 to 15 characters, unique among the level's trials
    std::vector<std::string> checkpoints;    // checkpoint names; at least 2
    std::vector<LevelPlace> checkpointPlaces;
    double medalTimes[TrialMedal_Max] = {};  // seconds: gold, silver, bronze, increasing
    LevelPlace routePlace;
    std::vector<LevelVec3> route;            // empty: the route runs through the gates
};

struct LevelDesc
{
    std::string fileName;               // as given, for messages
    std::string folder;                 // folder of the description, for its textures
    std::string scene;                  // data path of the scene, engine form ("levels\\city\\city.qns")
    LevelPlace scenePlace;

    // The world; absent for scenes of meshes alone (actor scenes).
    bool bWorld = false;
    LevelPlace worldPlace;
    std::string worldName;
    double tile = 50.0;                 // static geometry is merged into meshes of this many metres square
    double collisionCell = 8.0;         // longest edge of a collision triangle
    LevelVec3 sun = {0.45, 0.8, -0.35}; // toward the light
    double ambient = 0.55;

    LevelSky sky;
    std::vector<LevelShape> shapes;     // static geometry, world space
    std::vector<LevelHotSpot> hotSpots;
    std::vector<LevelHelper> helpers;
    std::vector<LevelMesh> meshes;
    std::vector<LevelActor> actors;     // trick multipliers and scenery
    std::vector<LevelEmitter> emitters;
    bool bRoute = false;
    LevelPlace routePlace;
    std::vector<LevelVec3> routeKnots;
    LevelPlace runningPlace;
    std::vector<LevelVec3> runningKnots;  // the running route; empty: none
    LevelNavigation navigation;
    std::vector<LevelCheckpoint> checkpoints;
    std::vector<LevelTrial> trials;
};

// Messages gathered while reading and building, each "file:line:column: text".
using LevelDiag = DescDiag;

inline constexpr auto &LevelDiag_Error = DescDiag_Error;           // adds one placed message
inline constexpr auto &LevelDiag_Warning = DescDiag_Warning;       // adds one placed warning
inline constexpr auto &LevelDiag_Text = DescDiag_Text;             // all messages, one a line

bool LevelDesc_Parse(const std::string &text, const std::string &fileName, LevelDesc *pDesc, LevelDiag *pDiag); // false with messages on any error
bool LevelDesc_Load(const char *pPath, LevelDesc *pDesc, LevelDiag *pDiag); // reads the file, then parses it
const char *LevelDesc_SideName(LevelSide side);                    // "+x", "-x", "+z", "-z"
uint32_t LevelDesc_FlagFromName(const std::string &name);          // a hot spot flag by its name, 0 for none
