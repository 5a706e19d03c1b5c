// The level builder behind qnlevel: a description (tools/leveldesc.h) becomes a scene file and its
// DXT1 textures, written into a level's pak file or as loose files below a data folder.
//
// The scene, in chunk order: the world, then its children (the static geometry merged into one
// mesh per tile of the ground, the description's meshes, the actors, the actors' part meshes, the
// particle emitters, the "HotSpot" actors, the trials' "Checkpoint", "Trial" and "TrialRoute"
// actors), then the sky mesh, the geometries, the collision mesh, the navigation map and the route
// spline, none of which names a parent. Chunk names:
// the scene file is the description's `scene` ("levels\\city\\city.qns"); its folder part
// holds the textures ("levels\\city\\brick.dds"), so that a level start that pushes that folder on
// both folder stacks finds everything beside the scene.
//
// Transforms: the engine gives an entity its parent's transform only when a local transform of it
// or of an ancestor is set, never when it is attached, so a freshly read tree draws every entity
// at its own local transform. Every child of the world is therefore placed in world space (the
// world keeps the identity), and a scenery actor with parts keeps the identity itself while its
// parts' geometry is placed in world space; a trick multiplier sets its own transform every frame.
#pragma once

#include "tools/leveldesc.h"
#include "tools/levelgeometry.h"
#include "tools/levelhotspots.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct LevelBuildOptions
{
    // Searched in order for NAME.png; then the description's folder and its "textures" folder.
    std::vector<std::string> textureFolders;
};

struct LevelFile
{
    std::string name;                  // relative to the data path, engine form
    std::vector<uint8_t> data;
};

struct LevelBuildStats
{
    uint32_t meshes = 0;               // mesh entities in the scene (tiles, meshes, parts, sky)
    uint32_t geometries = 0;
    uint32_t triangles = 0;            // drawn
    uint32_t collisionTriangles = 0;
    uint32_t hotSpots = 0;
    uint32_t actors = 0;               // trick multipliers and scenery
    uint32_t emitters = 0;
    uint32_t navigationCells = 0;
    uint32_t textures = 0;
    uint32_t collisionIndexBytes = 0;  // the pool the collision mesh's index takes in the race
};

struct LevelBuildResult
{
    std::vector<LevelFile> files;      // the scene first, then its textures
    LevelBuildStats stats;
    // The static geometry's faces in world space, each naming its shape or mesh; the surfaces
    // they point to belong to the description, or for glTF parts to gltfSurfaces.
    std::vector<LevelFace> worldFaces;
    std::deque<LevelSurface> gltfSurfaces;   // the glTF parts' materials, where their faces point
    std::vector<LevelHotSpotOut> hotSpots;   // as they are written, in order
};

// Builds everything in memory; false with placed messages in pDiag on any error.
bool LevelBuilder_Build(const LevelDesc &desc, const LevelBuildOptions &options, LevelBuildResult *pResult,
                        LevelDiag *pDiag);
bool LevelBuilder_WritePak(const char *pPath, const LevelBuildResult &result, std::string *pError);
// Loose files below pDataFolder, each at its name with the backslashes as folders.
bool LevelBuilder_WriteFolder(const char *pDataFolder, const LevelBuildResult &result, std::string *pError);
