// Meshes from modelling programs: a glTF 2.0 file (.gltf with its .bin and images beside it, or
// one .glb) read into triangles in the level's frame, with their texture coordinates, and the
// base colour (factor and texture) of their materials.
//
// glTF is right-handed with +y up and +z toward the viewer; the level has +y up, +x east and +z
// north, the other hand, so z is turned round (what glTF calls front, +z, faces south) and each
// triangle's corners are taken in the other order to keep its face outward. Every node of the
// file's scene is placed by its transform, every triangle primitive (also strips and fans) of
// every mesh is taken; points, lines and morph targets are not.
//
// A glTF file is outside input: everything it says is checked against what was read (every
// accessor within its buffer view, every view within its buffer, indices within the vertices),
// counts are held to the limits below, and a file the glTF names is read only when it lies in
// the glTF's own folder or below it. A file that breaks any of this is refused with a message.
#pragma once

#include "tools/leveldesc.h"
#include "tools/levelgeometry.h"
#include "tools/texconvert.h"

#include <cstdint>
#include <string>
#include <vector>

#define LEVELGLTF_MAX_TRIANGLES 65536        // in one file
#define LEVELGLTF_MAX_FILE_SIZE (64u << 20)  // bytes, of the file and of each file it names
#define LEVELGLTF_MAX_IMAGES 64
#define LEVELGLTF_MAX_NODES 4096
#define LEVELGLTF_MAX_TEXTURE_SIDE 2048      // texels

struct LevelGltfTriangle
{
    LevelVec3 corners[3];                    // the level's frame, wound outward
    LevelVec2 uvs[3];                        // (0, 0) where the file has none
    int material = -1;                       // index into the materials, -1 for none
};

// The image of a material's base colour, still encoded (PNG or JPEG).
struct LevelGltfImage
{
    std::string name;                        // the image's name, or its file's, for messages
    std::string source;                      // the glTF file it belongs to, for messages
    std::vector<uint8_t> bytes;
};

struct LevelGltfMaterial
{
    std::string name;
    LevelColour colour;                      // base colour factor
    int image = -1;                          // index into the images, -1 for none
};

struct LevelGltfModel
{
    std::vector<LevelGltfTriangle> triangles;
    std::vector<LevelGltfMaterial> materials;
    std::vector<LevelGltfImage> images;
};

// The files a .gltf names, found relative to its folder; "" for none (a .glb, or a test).
struct LevelGltfSource
{
    std::string name;                        // for messages
    bool bBinary = false;                    // .glb
    std::string folder;                      // where the files it names lie; "" refuses them all
};

// Reads the file's bytes; false with the reason in pError.
bool LevelGltf_Read(const uint8_t *pData, size_t size, const LevelGltfSource &source, LevelGltfModel *pModel,
                    std::string *pError);
// Reads the file itself (binary when it ends in .glb, any case).
bool LevelGltf_Load(const std::string &path, LevelGltfModel *pModel, std::string *pError);
// Decodes an image (PNG or JPEG) into RGBA; false when it cannot, or is larger than the limit.
bool LevelGltf_DecodeImage(const LevelGltfImage &image, TexImage *pImage, std::string *pError);
