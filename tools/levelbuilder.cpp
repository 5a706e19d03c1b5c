// Building a level's scene, textures and pak from its description.
#include "tools/levelbuilder.h"

#include "qnengine/qncollisionmeshmanager.h"

#include "tools/levelgeometry.h"
#include "tools/levelgltf.h"
#include "tools/levelhotspots.h"
#include "tools/leveltrials.h"
#include "tools/levelnavigation.h"
#include "tools/pakwriter.h"
#include "qnengine/qnfilemanager.h"
#include "tools/scenewriter.h"
#include "tools/texconvert.h"

#include "qnengine/qnentity.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <set>

// Constants

static const char *const kSkyName = "sky";
// The world record names its collision mesh by this string and the mesh itself is written under
// it, so both must come from this one constant. The navigation map below is tied to the world in
// the same way.
static const char *const kCollisionName = "collision";
static const char *const kNavigationName = "navigation";
static const char *const kRouteName = "route";
// Checked in CheckLimits against one material per primitive group, so a texture used by three
// geometries counts three times here but once towards kMaxTextures.
static constexpr uint32_t kMaxMaterials = 1024;
static constexpr uint32_t kMaxTextures = 512;
// In level units. It absorbs rounding when a base height and a top height were computed by
// different sums, such as 0.1 + 0.2 against 0.3, which differ in the last bits of a double.
static constexpr double kRestingTolerance = 1e-6;

// Records

struct TextureUse
{
    LevelPlace place;        // of the first surface that names it
};

// The state of one build, handed to each builder step in turn. The steps append to it and read the
// description through pDesc. The first three members are filled by position in LevelBuilder_Build,
// so their order matters.
struct Build
{
    const LevelDesc *pDesc;
    const LevelBuildOptions *pOptions;
    LevelDiag *pDiag;
    // Once false it stays false. Steps carry on after an error so that one run reports as many
    // problems as it can, and this flag becomes the return value at the end.
    bool bOk = true;
    // Textures are stored under this folder in the output. It is empty when the scene name has no
    // backslash.
    std::string folder;                              // the scene's folder part, engine form
    std::vector<uint8_t> scene;
    // AddGeometry only queues here. LevelBuilder_Build writes the queue to the scene after the
    // worlds, meshes, actors, emitters and hot spots.
    std::vector<SceneWriterMeshGeom> geoms;          // written after the entities
    std::map<std::string, TextureUse> textures;      // by name, in name order
    // Lower-cased names, since names differing only in case count as the same. Geometry names are
    // kept apart from entity names, which lets a mesh and its geometry share one name.
    std::set<std::string> entityNames;
    std::set<std::string> geomNames;
    // Sum of the primitive groups of the geometries queued so far.
    uint32_t materials = 0;
    LevelBuildStats stats;
    std::vector<LevelHotSpotOut> hotSpots;
    // A deque because LevelFace holds raw pointers to these surfaces: adding at the end of a deque
    // leaves references to its elements valid, where a growing vector would move them.
    std::deque<LevelSurface> gltfSurfaces;                      // glTF materials, kept where faces point
    std::deque<LevelGltfImage> gltfImages;
    // The pointers lead into gltfImages, so that container must outlive this map and must only
    // grow at its end.
    std::map<std::string, const LevelGltfImage *> embeddedImages; // textures that come from glTF files
};

// Internal functions

static void Fail(Build *pBuild, const LevelPlace &place, const std::string &text)
{
    LevelDiag_Error(pBuild->pDiag, place, text);
    pBuild->bOk = false;
}

// The error is taken by reference on purpose. Callers pass the writing call and its error string
// in the same argument list, and the text is read here only after the call has filled it, whatever
// order the arguments are evaluated in.
static void CheckWritten(Build *pBuild, bool bWritten, const std::string &error, const LevelPlace &place)
{
    if (!bWritten)
        Fail(pBuild, place, error);
}

// The engine's collision triangles and navigation cells as the file's records: the same layout,
// which the scene reader asserts.
template <typename Out, typename In> static std::vector<Out> AsFileRecords(const std::vector<In> &records)
{
    // This compares the size only. Two records of equal size with their fields in another order
    // would still compile and be copied wrongly, so a change to either record must keep the
    // layouts in step.
    static_assert(sizeof(Out) == sizeof(In));
    std::vector<Out> out(records.size());
    // The data pointer of an empty vector may be null, which memcpy must not be given even for
    // zero bytes.
    if (!records.empty())
        std::memcpy(out.data(), records.data(), records.size() * sizeof(In));
    return out;
}

// The limit itself is allowed: a coordinate exactly on it passes, and only one beyond it on some
// axis is out of range.
static bool OutOfRange(const LevelVec3 &p)
{
    return std::fabs(p.x) > LEVEL_COORDINATE_LIMIT || std::fabs(p.y) > LEVEL_COORDINATE_LIMIT ||
           std::fabs(p.z) > LEVEL_COORDINATE_LIMIT;
}

static std::string Where(const LevelVec3 &p)
{
    // Each %g prints at most 13 characters or so, as in -1.23457e-308, so three of them with the
    // punctuation fit with room to spare.
    char text[96];
    std::snprintf(text, sizeof(text), "(%g, %g, %g)", p.x, p.y, p.z);
    return text;
}

// Checks the faces from index first onward, so a caller that has just appended one shape to a
// shared list tests only that shape. It stops at the first bad vertex, giving one error per call
// and not one per corner.
static void CheckFacesInRange(Build *pBuild, const std::vector<LevelFace> &faces, size_t first, const LevelPlace &place,
                              const char *pWhat)
{
    for (size_t i = first; i < faces.size(); ++i)
    {
        for (const LevelVec3 &p : faces[i].verts)
        {
            if (OutOfRange(p))
            {
                Fail(pBuild, place, std::string(pWhat) + " reaches " + Where(p) + ", outside the level's +/-" +
                                        std::to_string((int)LEVEL_COORDINATE_LIMIT) + " units");
                return;
            }
        }
    }
}

// Registers the textures the faces name, for BuildTextures to convert later. The first place seen
// is kept, so an error about a missing image points to its first use. Faces without a surface or a
// texture are passed over.
static void UseTextures(Build *pBuild, const std::vector<LevelFace> &faces)
{
    for (const LevelFace &face : faces)
    {
        if (face.pSurface && !face.pSurface->texture.empty() && !pBuild->textures.count(face.pSurface->texture))
            pBuild->textures[face.pSurface->texture] = {face.pSurface->place};
    }
}

// The name as the scene refers to it: "brick" gives "brick.dds", with no folder. An empty name
// stays empty, so an untextured group does not ask for a file called ".dds".
static std::string TextureFileName(const std::string &texture)
{
    return texture.empty() ? std::string() : texture + ".dds";
}

// Adds an entity name, refusing a second entity of the same name (both would take the same children).
static void ClaimEntityName(Build *pBuild, const std::string &name, const LevelPlace &place)
{
    // Unnamed entities may repeat freely; the ground tiles and the parts of actors rely on this.
    if (name.empty())
        return;
    // "Lamp" and "lamp" both fold to "lamp", so the second is refused. The message keeps the
    // spelling of the second. The cast to unsigned char is needed because tolower is undefined for
    // negative values, which a plain char can hold.
    std::string folded = name;
    for (char &c : folded)
        c = (char)std::tolower((unsigned char)c);
    if (!pBuild->entityNames.insert(folded).second)
        Fail(pBuild, place, "two entities are named \"" + name + "\" (names are compared without regard to case)");
}

// Turns faces into one queued geometry with a primitive group per texture group and gives back its
// bounding box for the mesh that will use it. Queuing also updates the triangle and material
// counts and registers the textures, so geometry must be added through here for the limits to
// hold.
static void AddGeometry(Build *pBuild, const std::string &name, const std::vector<LevelFace> &faces, bool bShade,
                        const LevelPlace &place, const std::string &what, qnBBox *pBox)
{
    LevelRenderGeom render;
    const LevelDesc &desc = *pBuild->pDesc;
    std::string folded = name;
    for (char &c : folded)
        c = (char)std::tolower((unsigned char)c);
    // A duplicate is reported but still processed, so that its other errors come out in the same
    // run.
    if (!pBuild->geomNames.insert(folded).second)
        Fail(pBuild, place, "two geometries are named \"" + name + "\"");
    // With bShade false an ambient of -1 is passed in place of the level's own; the sky is the one
    // caller that does this. A false result means too many vertices for one geometry.
    if (!LevelGeom_AddRenderFaces(&render, faces, desc.sun, bShade ? desc.ambient : -1.0))
    {
        // Counts the corners of all the faces for the message, so a corner shared by several faces
        // counts once for each of them.
        size_t count = 0;
        for (const LevelFace &face : faces)
            count += face.verts.size();
        Fail(pBuild, place, what + " has " + std::to_string(count) + " vertices; a geometry holds at most " +
                                std::to_string(LEVEL_MAX_VERTS_PER_GEOMETRY));
        return;
    }
    LevelGeom_FinishRenderGeom(&render);
    SceneWriterMeshGeom geom;
    geom.name = name;
    geom.bbox = render.bbox;
    geom.verts = render.verts;
    geom.vertColours = render.colours;
    geom.textureCoords = render.textureCoords;
    for (size_t g = 0; g < render.groupIndices.size(); ++g)
    {
        SceneWriterPrimGroup group;
        group.primitiveType = SceneFilePrimitive_Triangles;
        group.vertIndices = render.groupIndices[g];
        group.textureFileName = TextureFileName(render.groupTextures[g]);
        // Three indices make a triangle: a box with six quads gives 36 indices and adds 12.
        pBuild->stats.triangles += (uint32_t)(group.vertIndices.size() / 3);
        geom.primGroups.push_back(group);
    }
    pBuild->materials += (uint32_t)geom.primGroups.size();
    UseTextures(pBuild, faces);
    pBuild->geoms.push_back(geom);
    *pBox = render.bbox;
}

// Writes the mesh entity straight into the scene, referring to its geometry by name. The geometry
// may still be waiting in the queue. An empty parent makes the mesh a root, and the box must be in
// the mesh's own space, before the matrix is applied.
static void AddMesh(Build *pBuild, const std::string &name, const std::string &parent, const std::string &geomName,
                    const qnMatrix &matrix, const qnBBox &box, uint32_t flags, const LevelPlace &place)
{
    SceneWriterMesh mesh;
    mesh.name = name;
    mesh.parentName = parent;
    mesh.meshGeomName = geomName;
    mesh.localTransformMatrix = matrix;
    mesh.bbox = box;
    mesh.flags = flags;
    std::string error;
    CheckWritten(pBuild, SceneWriter_AddMesh(&pBuild->scene, mesh, &error), error, place);
    pBuild->stats.meshes++;
}

// A shape's base rests on the ground or on the top of a box or floor that covers it: no bottom face.
static bool Rests(const LevelDesc &desc, const LevelShape &shape)
{
    // For a prism the centre's y is the height of its base, not of its middle. Any base at or
    // below 0.5 counts as being on the ground, including one sunk below zero.
    double y = shape.kind == LevelShape_Prism ? shape.centre.y : shape.min.y;
    if (y <= 0.5)
        return true;
    double xMin = shape.min.x, xMax = shape.max.x, zMin = shape.min.z, zMax = shape.max.z;
    if (shape.kind == LevelShape_Prism)
    {
        // The prism's footprint is taken as the square around its circle: centre x 10 with radius
        // 2 spans 8 to 12. This errs towards keeping the bottom face when only the corners of the
        // square stick out.
        xMin = shape.centre.x - shape.radius;
        xMax = shape.centre.x + shape.radius;
        zMin = shape.centre.z - shape.radius;
        zMax = shape.centre.z + shape.radius;
    }
    // One shape must cover the whole footprint alone. A base across two adjoining boxes fails the
    // test for each of them and keeps its bottom face, which costs triangles but leaves no hole.
    for (const LevelShape &other : desc.shapes)
    {
        bool bFlatTop = other.kind == LevelShape_Box || other.kind == LevelShape_Floor || other.kind == LevelShape_Beam;
        if (&other != &shape && bFlatTop && std::fabs(other.max.y - y) < kRestingTolerance && other.min.x <= xMin &&
            other.max.x >= xMax && other.min.z <= zMin && other.max.z >= zMax)
            return true;
    }
    return false;
}

// Appends the faces of every shape to the world list, for collision and navigation, and sorts
// copies of them into square tiles. Each tile becomes one geometry and one mesh that can be culled
// by itself.
static void BuildStatic(Build *pBuild, std::vector<LevelFace> *pWorldFaces)
{
    const LevelDesc &desc = *pBuild->pDesc;
    // Shape names are compared exactly, case included, unlike entity names. Shapes are not written
    // as entities, so these names stay out of entityNames.
    std::set<std::string> shapeNames;
    // Faces of each tile of the ground, tiles in order.
    std::map<std::pair<int, int>, std::vector<LevelFace>> tiles;
    std::map<std::pair<int, int>, LevelPlace> tilePlaces;
    for (size_t index = 0; index < desc.shapes.size(); ++index)
    {
        const LevelShape &shape = desc.shapes[index];
        if (!shape.name.empty() && !shapeNames.insert(shape.name).second)
            Fail(pBuild, shape.place, "two shapes are named \"" + shape.name + "\"");
        // Marks where this shape's faces begin in the shared list; the tagging, range check,
        // averaging and copying below all start from it.
        size_t first = pWorldFaces->size();
        LevelGeom_ShapeFaces(shape, !Rests(desc, shape), pWorldFaces);
        for (size_t i = first; i < pWorldFaces->size(); ++i)
            (*pWorldFaces)[i].shape = (int)index;
        CheckFacesInRange(pBuild, *pWorldFaces, first, shape.place, "the shape");
        // The mean of the shape's face corners picks its tile, and the shape goes there whole,
        // even if it spreads over neighbours. With a tile of 32, a mean x of 10 gives
        // floor(0.8125) = 0, 20 gives floor(1.125) = 1 and -20 gives floor(-0.125) = -1, so tile 0
        // spans -16 up to 16.
        double cx = 0, cz = 0;
        size_t count = 0;
        for (size_t i = first; i < pWorldFaces->size(); ++i)
        {
            for (const LevelVec3 &p : (*pWorldFaces)[i].verts)
            {
                cx += p.x;
                cz += p.z;
                ++count;
            }
        }
        // A shape that yields no faces has no mean; going on would divide by zero.
        if (!count)
            continue;
        // Tiles are centred on the origin, so a level laid out on the tile grid keeps each square whole.
        std::pair<int, int> key = {(int)std::floor(cx / count / desc.tile + 0.5), (int)std::floor(cz / count / desc.tile + 0.5)};
        // Errors about a tile can name only one place, so the first shape put into it is used.
        if (!tilePlaces.count(key))
            tilePlaces[key] = shape.place;
        tiles[key].insert(tiles[key].end(), pWorldFaces->begin() + (long)first, pWorldFaces->end());
    }
    // The map runs in key order, so the same description gives the tiles in the same order on
    // every run.
    for (const auto &tile : tiles)
    {
        std::string name = "tile(" + std::to_string(tile.first.first) + "," + std::to_string(tile.first.second) + ")";
        qnBBox box;
        AddGeometry(pBuild, name, tile.second, true, tilePlaces[tile.first],
                    "the ground's " + name + " (from the shape here on)", &box);
        // Tiles have no name of their own: an unnamed entity takes no children, so no rescan.
        AddMesh(pBuild, "", desc.worldName, name, kSceneWriterIdentity, box, EntityFlag_Cull, tilePlaces[tile.first]);
    }
}

// A glTF file's triangles as faces in the mesh's own space, scaled; their surfaces are the
// file's materials, each image a texture of the level named after the mesh.
static bool GltfFaces(Build *pBuild, const LevelMesh &mesh, int index, std::vector<LevelFace> *pFaces)
{
    const LevelDesc &desc = *pBuild->pDesc;
    // A relative path is taken from the level's own folder, not from the working directory. An
    // absolute path is used as it stands.
    std::filesystem::path path = mesh.file;
    if (path.is_relative() && !desc.folder.empty())
        path = std::filesystem::path(desc.folder) / path;
    LevelGltfModel model;
    std::string error;
    if (!LevelGltf_Load(path.string(), &model, &error))
    {
        Fail(pBuild, mesh.filePlace, "'file' \"" + mesh.file + "\": " + error);
        return false;
    }
    // Earlier glTF files have already put surfaces in the shared deque, so this file's material
    // numbers need an offset. After a first file with 4 materials and its plain surface, the
    // offset is 5, and material 1 of the second file is surface 6.
    size_t firstSurface = pBuild->gltfSurfaces.size();
    for (const LevelGltfMaterial &material : model.materials)
    {
        LevelSurface surface;
        surface.place = mesh.filePlace;
        surface.tint = material.colour;
        if (material.image >= 0)
        {
            // Image 2 of the mesh "my lamp" becomes the texture "my_lamp_2". Replacing other
            // characters also removes slashes and colons, which BuildTextures would refuse.
            // Materials that share an image get the same name and so share one output texture.
            std::string name = mesh.name + "_" + std::to_string(material.image);
            for (char &c : name)
            {
                if (!std::isalnum((unsigned char)c) && c != '_' && c != '-')
                    c = '_';
            }
            surface.texture = name;
            pBuild->embeddedImages[name] = &pBuild->gltfImages.emplace_back(model.images[material.image]);
        }
        pBuild->gltfSurfaces.push_back(surface);
    }
    // Serves the triangles that name no material, giving them a valid surface with no texture. The
    // reference stays good because the deque only grows at its end.
    LevelSurface &plain = pBuild->gltfSurfaces.emplace_back();
    plain.place = mesh.filePlace;
    for (const LevelGltfTriangle &triangle : model.triangles)
    {
        LevelFace face;
        for (int c = 0; c < 3; ++c)
        {
            const LevelVec3 &p = triangle.corners[c];
            face.verts.push_back({p.x * mesh.scale.x, p.y * mesh.scale.y, p.z * mesh.scale.z});
            face.uvs.push_back(triangle.uvs[c]);
        }
        // Computed from the scaled corners, since an uneven scale tilts a slanted face and the
        // normal of the unscaled triangle would be wrong.
        face.normal = LevelVec3_Normalise(LevelVec3_Cross(LevelVec3_Sub(face.verts[1], face.verts[0]),
                                                          LevelVec3_Sub(face.verts[2], face.verts[0])));
        face.pSurface = triangle.material >= 0 ? &pBuild->gltfSurfaces[firstSurface + triangle.material] : &plain;
        face.bCollide = mesh.bCollide;
        // The index into desc.meshes, marking which mesh the face came from, as BuildStatic marks
        // shapes.
        face.mesh = index;
        pFaces->push_back(face);
    }
    return true;
}

// Each mesh keeps its geometry in its own space and is placed by its matrix. It also works without
// a world: the meshes are then roots, and a scene can hold nothing but models.
static void BuildMeshes(Build *pBuild, std::vector<LevelFace> *pWorldFaces)
{
    const LevelDesc &desc = *pBuild->pDesc;
    for (size_t index = 0; index < desc.meshes.size(); ++index)
    {
        const LevelMesh &mesh = desc.meshes[index];
        ClaimEntityName(pBuild, mesh.name, mesh.place);
        std::vector<LevelFace> faces;
        for (const LevelShape &part : mesh.parts)
            LevelGeom_ShapeFaces(part, true, &faces);
        // The loading error is already reported. Skipping the mesh avoids writing an entity that
        // has only some of its faces.
        if (!mesh.file.empty() && !GltfFaces(pBuild, mesh, (int)index, &faces))
            continue;
        if (desc.bWorld)
        {
            // A placed copy, because the collision triangles need world positions while the
            // geometry below must stay unplaced. Placing the originals would apply position and
            // yaw twice, once here and once through the entity's matrix.
            std::vector<LevelFace> placed = faces;
            LevelGeom_Place(&placed, 0, mesh.position, mesh.yaw);
            CheckFacesInRange(pBuild, placed, 0, mesh.place, "the mesh");
            // A collision mesh for the whole level: the file's triangles where the mesh stands.
            if (mesh.bCollide)
                pWorldFaces->insert(pWorldFaces->end(), placed.begin(), placed.end());
        }
        else if (mesh.bCollide)
            Fail(pBuild, mesh.place, "'collide' needs a [world], whose collision mesh the triangles join");
        qnBBox box;
        AddGeometry(pBuild, mesh.name, faces, true, mesh.place, "mesh \"" + mesh.name + "\"", &box);
        AddMesh(pBuild, mesh.name, desc.bWorld ? desc.worldName : "", mesh.name,
                LevelGeom_PlacementMatrix(mesh.position, mesh.yaw), box, EntityFlag_Cull, mesh.place);
    }
}

// Runs in two passes: all the actors are written first, then the meshes of their parts, so each
// part follows the actor it names as parent.
static void BuildActors(Build *pBuild)
{
    const LevelDesc &desc = *pBuild->pDesc;
    for (const LevelActor &actor : desc.actors)
    {
        if (OutOfRange(actor.position))
            Fail(pBuild, actor.place, "the actor stands at " + Where(actor.position) + ", outside the level's +/-200 units");
        ClaimEntityName(pBuild, actor.name, actor.place);
        SceneWriterActor record;
        record.name = actor.name;
        record.parentName = desc.worldName;
        record.className = actor.className;
        // Attaching a child does not carry its parent's transform to it: the parts are placed in world
        // space below an actor that keeps the identity, which draws the same whether or not the
        // engine ever passes the actor's transform down.
        bool bParts = !actor.parts.empty();
        SceneWriter_MakeCreationBlock(bParts ? kSceneWriterIdentity : LevelGeom_PlacementMatrix(actor.position, actor.yaw),
                                      record.creationBlock);
        std::string error;
        CheckWritten(pBuild, SceneWriter_AddActor(&pBuild->scene, record, &error), error, actor.place);
        pBuild->stats.actors++;
    }
    // The scenery's parts, each a mesh below its actor, in the actor's own space.
    for (const LevelActor &actor : desc.actors)
    {
        for (size_t i = 0; i < actor.parts.size(); ++i)
        {
            // Parts are numbered from 1, so the first part of "lamp" is "lamp:1". The suffix
            // counts towards the length limit, so an actor name that fits by itself can still be
            // too long here.
            std::string geomName = actor.name + ":" + std::to_string(i + 1);
            if (geomName.size() > LEVEL_NAME_LENGTH)
            {
                Fail(pBuild, actor.place, "the geometry name \"" + geomName + "\" of a part is longer than " +
                                              std::to_string(LEVEL_NAME_LENGTH) + " characters; shorten the actor's name");
                continue;
            }
            std::vector<LevelFace> faces;
            LevelGeom_ShapeFaces(actor.parts[i], true, &faces);
            // The actor's position and yaw go into the vertices here, which is why both the actor
            // with parts and the mesh below carry the identity. Giving either of them the
            // placement as well could move the part twice.
            LevelGeom_Place(&faces, 0, actor.position, actor.yaw);
            CheckFacesInRange(pBuild, faces, 0, actor.parts[i].place, "the part");
            qnBBox box;
            AddGeometry(pBuild, geomName, faces, true, actor.parts[i].place, "part " + geomName, &box);
            // The part has no name and finds its actor by the actor's name, so two actors with one
            // name could not be told apart; ClaimEntityName refuses that.
            AddMesh(pBuild, "", actor.name, geomName, kSceneWriterIdentity, box, EntityFlag_Cull, actor.parts[i].place);
        }
    }
}

// Metres per second into units per millisecond, the emitter's own measure.
static qnFixed PerMillisecond(double perSecond)
{
    // A speed of 5 per second becomes 0.005 before the conversion to fixed point. Dividing as a
    // double first keeps the rounding to that single conversion.
    return LevelGeom_ToFixed(perSecond / 1000.0);
}

static qnVector PerMillisecondVector(const LevelVec3 &v)
{
    return {PerMillisecond(v.x), PerMillisecond(v.y), PerMillisecond(v.z)};
}

static void BuildEmitters(Build *pBuild)
{
    const LevelDesc &desc = *pBuild->pDesc;
    for (const LevelEmitter &e : desc.emitters)
    {
        if (OutOfRange(e.position))
            Fail(pBuild, e.place, "the emitter stands at " + Where(e.position) + ", outside the level's +/-200 units");
        SceneWriterParticleEmitter record;
        record.parentName = desc.worldName;
        record.textureFileName = TextureFileName(e.texture);
        // Emitters have a position but no yaw, hence the zero; their spread comes from the offsets
        // and directions below.
        record.localTransformMatrix = LevelGeom_PlacementMatrix(e.position, 0);
        record.numberOfParticles = e.numberOfParticles;
        record.startHalfWidth = LevelGeom_ToFixed(e.startHalfWidth);
        record.startHalfHeight = LevelGeom_ToFixed(e.startHalfHeight);
        record.endHalfWidth = LevelGeom_ToFixed(e.endHalfWidth);
        record.endHalfHeight = LevelGeom_ToFixed(e.endHalfHeight);
        record.maxSpeed = PerMillisecond(e.maxSpeed);
        record.minSpeed = PerMillisecond(e.minSpeed);
        record.maxSpin = PerMillisecond(e.maxSpin);
        record.minSpin = PerMillisecond(e.minSpin);
        record.maxPosOffset = LevelGeom_ToFixedVector(e.maxOffset);
        record.minPosOffset = LevelGeom_ToFixedVector(e.minOffset);
        // The force is added as force x (elapsed milliseconds / 1000) to a speed per millisecond.
        record.force = PerMillisecondVector(e.force);
        record.maxDirection = LevelGeom_ToFixedVector(e.maxDirection);
        record.minDirection = LevelGeom_ToFixedVector(e.minDirection);
        record.startColour = {e.startColour.r, e.startColour.g, e.startColour.b, e.startColour.a};
        record.endColour = {e.endColour.r, e.endColour.g, e.endColour.b, e.endColour.a};
        record.srcBlend = e.srcBlend;
        record.destBlend = e.destBlend;
        record.emissionInterval = e.emissionInterval;
        record.particleLifetime = e.particleLifetime;
        record.effectFlags = e.effectFlags;
        std::string error;
        CheckWritten(pBuild, SceneWriter_AddParticleEmitter(&pBuild->scene, record, &error), error, e.place);
        // An emitter has no faces, so UseTextures does not see its texture and it must be
        // registered here to be converted. A place recorded earlier by a surface is kept.
        if (!pBuild->textures.count(e.texture))
            pBuild->textures[e.texture] = {e.place};
        pBuild->stats.emitters++;
    }
}

static void BuildHotSpots(Build *pBuild)
{
    const LevelDesc &desc = *pBuild->pDesc;
    std::vector<LevelHotSpotOut> hotSpots;
    // A failure is recorded, but the hot spots that were returned are still written and checked,
    // so their own errors appear too.
    if (!LevelHotSpots_Build(desc, &hotSpots, pBuild->pDiag))
        pBuild->bOk = false;
    for (const LevelHotSpotOut &h : hotSpots)
    {
        LevelVec3 max, min;
        // The corners are relative to the hot spot's position and yaw, so they are turned into a
        // world box before the comparison with the level's limits.
        LevelHotSpots_WorldBox(h, &max, &min);
        if (OutOfRange(max) || OutOfRange(min))
            Fail(pBuild, h.place, "hot spot \"" + h.name + "\" reaches outside the level's +/-200 units");
        SceneWriterHotSpot block;
        block.matrix = LevelGeom_PlacementMatrix(h.position, h.yaw);
        block.cornerA = LevelGeom_ToFixedVector(h.cornerA);
        block.cornerB = LevelGeom_ToFixedVector(h.cornerB);
        block.target1Name = h.target1;
        block.target2Name = h.target2;
        block.flags = h.flags;
        SceneWriterActor actor;
        actor.name = h.name;
        actor.parentName = desc.worldName;
        actor.className = GAME_ACTORCLASS_HOTSPOT;
        std::string error;
        // If the block cannot be made, the && below skips adding the actor, and the error reported
        // is the one from making the block.
        bool bMade = SceneWriter_MakeHotSpotCreationBlock(block, actor.creationBlock, &error);
        CheckWritten(pBuild, bMade && SceneWriter_AddActor(&pBuild->scene, actor, &error), error, h.place);
    }
    pBuild->stats.hotSpots = (uint32_t)hotSpots.size();
    pBuild->hotSpots = hotSpots;
}

static void BuildTrials(Build *pBuild)
{
    std::vector<SceneWriterActor> actors;
    if (!LevelTrials_Build(*pBuild->pDesc, &actors, pBuild->pDiag))
        pBuild->bOk = false;
    for (const SceneWriterActor &actor : actors)
    {
        std::string error;
        // Errors from trial actors are reported at the world's place in the description.
        CheckWritten(pBuild, SceneWriter_AddActor(&pBuild->scene, actor, &error), error, pBuild->pDesc->worldPlace);
    }
}

static void BuildSky(Build *pBuild)
{
    const LevelDesc &desc = *pBuild->pDesc;
    std::vector<LevelFace> faces;
    // The sky is built unshaded. Its mesh must be written as kSkyName because the world record
    // asks for the sky by that name.
    LevelGeom_SkyFaces(desc.sky, &faces);
    qnBBox box;
    AddGeometry(pBuild, kSkyName, faces, false, desc.sky.place, "the sky", &box);
    // Drawn by the world around the camera: a root, never culled.
    AddMesh(pBuild, kSkyName, "", kSkyName, kSceneWriterIdentity, box, 0, desc.sky.place);
}

// Looks for name.png in the folders given in the options first, then the level's folder, then its
// "textures" folder; the first match wins, so an option folder can override a level's own image.
// The folders tried are gathered in pSearched for the error message.
static bool FindTexture(const Build &build, const std::string &name, std::string *pPath, std::string *pSearched)
{
    std::vector<std::string> folders = build.pOptions->textureFolders;
    std::string own = build.pDesc->folder.empty() ? "." : build.pDesc->folder;
    folders.push_back(own);
    folders.push_back(own + "/textures");
    for (const std::string &folder : folders)
    {
        std::string path = folder + "/" + name + ".png";
        *pSearched += (pSearched->empty() ? "" : ", ") + folder;
        // The error code form does not throw: a folder that is missing or cannot be read simply
        // counts as not holding the file.
        std::error_code error;
        if (std::filesystem::is_regular_file(path, error))
        {
            *pPath = path;
            return true;
        }
    }
    return false;
}

// Converts each registered texture to a DDS file in the result. It must run after the steps that
// add geometry or emitters, since those fill the list. A texture that fails is reported and left
// out, and the rest are still tried.
static void BuildTextures(Build *pBuild, LevelBuildResult *pResult)
{
    if (pBuild->textures.size() > kMaxTextures)
        Fail(pBuild, LevelPlace(), std::to_string(pBuild->textures.size()) + " textures; the engine loads at most " +
                                       std::to_string(kMaxTextures));
    for (const auto &texture : pBuild->textures)
    {
        const std::string &name = texture.first;
        if (name.find_first_of("\\/:") != std::string::npos)
        {
            Fail(pBuild, texture.second.place, "texture name \"" + name + "\" must not hold a folder");
            continue;
        }
        std::string path, searched;
        // An image from a glTF file wins over a PNG of the same name on disk, and no folder is
        // searched for it. Its path is then only a label for the messages.
        auto embedded = pBuild->embeddedImages.find(name);
        if (embedded != pBuild->embeddedImages.end())
            path = embedded->second->name;
        else if (!FindTexture(*pBuild, name, &path, &searched))
        {
            Fail(pBuild, texture.second.place, "texture \"" + name + "\" not found: no " + name + ".png in " + searched);
            continue;
        }
        TexImage image;
        std::string error;
        LevelFile file;
        // With the scene "Levels\park.qns" the texture "brick" is stored as "Levels\brick.dds",
        // beside the scene that refers to it as "brick.dds".
        file.name = (pBuild->folder.empty() ? "" : pBuild->folder + "\\") + name + ".dds";
        bool bPowerOfTwo = true;
        if (embedded != pBuild->embeddedImages.end() ? LevelGltf_DecodeImage(*embedded->second, &image, &error)
                                                     : TexConvert_LoadPNG(path.c_str(), &image, &error))
        {
            // OpenGL 1.1 textures are powers of two on each side.
            bPowerOfTwo = (image.width & (image.width - 1)) == 0 && (image.height & (image.height - 1)) == 0;
            // A power of two shares no bit with the number below it: 256 & 255 is 0, while 300 &
            // 299 is 296, so a 300 pixel side is refused.
            if (!bPowerOfTwo)
                error = path + " is " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                        "; textures are powers of two on each side";
        }
        // A failed load shows only through a non-empty error, so the loaders must set one. The
        // order of the tests keeps the encoder from running on an image that was not loaded or has
        // a wrong size.
        if (!error.empty() || !bPowerOfTwo || !TexConvert_EncodeDDS(image, path.c_str(), &file.data, &error, true))
        {
            Fail(pBuild, texture.second.place, "texture \"" + name + "\": " + error);
            continue;
        }
        pResult->files.push_back(file);
    }
    pBuild->stats.textures = (uint32_t)pBuild->textures.size();
}

// Compares the totals with what the engine can hold. It relies on the counts in stats, geoms and
// materials, so it must follow the steps that add to them.
static void CheckLimits(Build *pBuild)
{
    const LevelDesc &desc = *pBuild->pDesc;
    // The comparison adds 1 or 0. Three multipliers add three meshes and three emitters to the
    // totals below.
    uint32_t trickMuls = 0;
    for (const LevelActor &actor : desc.actors)
        trickMuls += actor.className == GAME_ACTORCLASS_TRICKMUL;
    // Left empty because these errors concern the level as a whole and no single line of the
    // description.
    LevelPlace whole;
    // Each trick multiplier loads its own mesh and corona from "Actors\TrickMul.qns".
    uint32_t meshes = pBuild->stats.meshes + trickMuls;
    if (meshes > LEVEL_MAX_MESHES)
        Fail(pBuild, whole, "the level needs " + std::to_string(meshes) + " meshes (" + std::to_string(pBuild->stats.meshes) +
                                " of its own and one per trick multiplier); the engine holds at most " +
                                std::to_string(LEVEL_MAX_MESHES) + " (use fewer parts or a larger [world] tile)");
    // The multipliers share one geometry, so any number of them adds just 1.
    uint32_t geometries = (uint32_t)pBuild->geoms.size() + (trickMuls ? 1 : 0);
    if (geometries > LEVEL_MAX_MESHES)
        Fail(pBuild, whole, "the level needs " + std::to_string(geometries) + " mesh geometries; the engine holds at most " +
                                std::to_string(LEVEL_MAX_MESHES));
    uint32_t actors = (uint32_t)desc.actors.size();
    // Indexing by the limit is valid because there are more actors than that here, and with
    // counting from zero it picks the first one over: with room for 10, that is index 10, the
    // eleventh.
    if (actors > LEVEL_MAX_ACTORS - LEVEL_RUNNER_ACTORS)
        Fail(pBuild, desc.actors[LEVEL_MAX_ACTORS - LEVEL_RUNNER_ACTORS].place,
             std::to_string(actors) + " actors; the engine holds " + std::to_string(LEVEL_MAX_ACTORS) + " and keeps " +
                 std::to_string(LEVEL_RUNNER_ACTORS) + " for the runners, so a level has at most " +
                 std::to_string(LEVEL_MAX_ACTORS - LEVEL_RUNNER_ACTORS) + " (this is the first too many)");
    uint32_t emitters = (uint32_t)desc.emitters.size() + trickMuls;
    if (emitters > LEVEL_MAX_EMITTERS)
        Fail(pBuild, whole, "the level needs " + std::to_string(emitters) + " particle emitters (one per trick multiplier "
                                "and its own); the engine holds at most " + std::to_string(LEVEL_MAX_EMITTERS));
    if (pBuild->materials > kMaxMaterials)
        Fail(pBuild, whole, "the level needs " + std::to_string(pBuild->materials) + " materials (one per texture of each "
                                "geometry); the engine holds at most " + std::to_string(kMaxMaterials));
}

// Operations

bool LevelBuilder_Build(const LevelDesc &desc, const LevelBuildOptions &options, LevelBuildResult *pResult,
                        LevelDiag *pDiag)
{
    *pResult = LevelBuildResult();
    // The pointers refer to the caller's objects, which must live until the build returns.
    Build build{&desc, &options, pDiag};
    size_t slash = desc.scene.rfind('\\');
    build.folder = slash == std::string::npos ? std::string() : desc.scene.substr(0, slash);
    std::string error;

    // Gathers world-space faces: first the static shapes, then the colliding meshes. Collision and
    // navigation are built from it afterwards, so BuildStatic and BuildMeshes must both have run
    // by then.
    std::vector<LevelFace> worldFaces;
    if (desc.bWorld)
    {
        // The world and sky names are claimed before any others, so a mesh or actor that reuses
        // one is the one reported. The world is also written first, ahead of the entities that
        // name it as parent.
        ClaimEntityName(&build, desc.worldName, desc.worldPlace);
        if (desc.sky.bPresent)
            ClaimEntityName(&build, kSkyName, desc.sky.place);
        SceneWriterWorld world;
        world.name = desc.worldName;
        world.skyMeshName = desc.sky.bPresent ? kSkyName : "";
        bool bCollides = false;
        for (const LevelShape &shape : desc.shapes)
            bCollides = bCollides || shape.bCollide;
        world.collisionMeshName = bCollides ? kCollisionName : "";
        world.navigationMapName = desc.navigation.bPresent ? kNavigationName : "";
        CheckWritten(&build, SceneWriter_AddWorld(&build.scene, world, &error), error, desc.worldPlace);
        BuildStatic(&build, &worldFaces);
    }
    BuildMeshes(&build, &worldFaces);
    if (desc.bWorld)
    {
        BuildActors(&build);
        BuildEmitters(&build);
        BuildHotSpots(&build);
        BuildTrials(&build);
        if (desc.sky.bPresent)
            BuildSky(&build);
    }
    // The geometries go in after the entities that use them. Errors here are reported at the
    // world's place, as the queue keeps no places of its own.
    for (const SceneWriterMeshGeom &geom : build.geoms)
        CheckWritten(&build, SceneWriter_AddMeshGeom(&build.scene, geom, &error), error, desc.worldPlace);
    build.stats.geometries = (uint32_t)build.geoms.size();

    if (desc.bWorld)
    {
        LevelCollisionGeom collision;
        // A false result means the vertices no longer fit; no collision mesh is then written. An
        // empty result is no error and simply writes none.
        if (!LevelGeom_AddCollisionFaces(&collision, worldFaces, desc.collisionCell))
            Fail(&build, desc.worldPlace, "the collision mesh passes 65,536 vertices; use a larger 'collision_cell'");
        else if (!collision.triangles.empty())
        {
            SceneWriterCollisionMesh mesh;
            mesh.name = kCollisionName;
            mesh.verts = collision.verts;
            mesh.triangles = AsFileRecords<sceneFileCollisionTriangle>(collision.triangles);
            CheckWritten(&build, SceneWriter_AddCollisionMesh(&build.scene, mesh, &error), error, desc.worldPlace);
            build.stats.collisionTriangles = (uint32_t)collision.triangles.size();
            build.stats.collisionIndexBytes = qnCollisionMesh_GetIndexSizeFor(
                collision.verts.data(), collision.triangles.data(), (uint32_t)collision.triangles.size());
        }
        // Skipped when the collision mesh overflowed: the triangles would be incomplete, and the
        // trials could fail for ground that is merely absent from the list.
        if (!collision.bFull && !LevelTrials_Check(desc, collision.triangles.data(), (uint32_t)collision.triangles.size(),
                                                   collision.verts.data(), pDiag))
            build.bOk = false;
        if (desc.navigation.bPresent)
        {
            LevelNavMap map;
            // Works from the world faces and not from the collision mesh, so it is still
            // attempted, with its own errors reported, when the collision mesh overflowed.
            if (!LevelNav_Build(desc, worldFaces, &map, pDiag))
                build.bOk = false;
            else
            {
                SceneWriterNavigationMap record;
                record.name = kNavigationName;
                record.verts = map.verts;
                record.cells = AsFileRecords<sceneFileNavigationCell>(map.cells);
                record.pathTable = map.pathTable;
                CheckWritten(&build, SceneWriter_AddNavigationMap(&build.scene, record, &error), error,
                             desc.navigation.place);
                build.stats.navigationCells = (uint32_t)map.cells.size();
            }
        }
        // The route becomes a spline with its knots in the order of the description. A knot out of
        // range is reported but still added, so the remaining knots are checked as well.
        if (desc.bRoute)
        {
            SceneWriterSpline spline;
            spline.name = kRouteName;
            for (const LevelVec3 &knot : desc.routeKnots)
            {
                if (OutOfRange(knot))
                    Fail(&build, desc.routePlace, "the route's knot " + Where(knot) + " lies outside the level's +/-200 units");
                spline.knots.push_back(LevelGeom_ToFixedVector(knot));
            }
            CheckWritten(&build, SceneWriter_AddSpline(&build.scene, spline, &error), error, desc.routePlace);
        }
    }
    CheckLimits(&build);

    LevelFile sceneFile;
    // The scene is the first file in the result, and the textures follow in name order.
    sceneFile.name = desc.scene;
    sceneFile.data = build.scene;
    pResult->files.push_back(sceneFile);
    BuildTextures(&build, pResult);
    // The result is filled in even when the build failed, so callers must look at the return value
    // before writing any of it out.
    pResult->stats = build.stats;
    pResult->worldFaces = std::move(worldFaces);
    // Moved whole, the surfaces stay where the faces point.
    pResult->gltfSurfaces = std::move(build.gltfSurfaces);
    pResult->hotSpots = std::move(build.hotSpots);
    return build.bOk;
}

// Packs the files of a result into one pak at pPath. It does not know whether the build succeeded;
// that is for the caller to have checked.
bool LevelBuilder_WritePak(const char *pPath, const LevelBuildResult &result, std::string *pError)
{
    std::vector<PakWriterEntry> entries;
    for (const LevelFile &file : result.files)
        entries.push_back({file.name, file.data});
    std::error_code error;
    // A bare name such as "park.pak" has no parent, and there is then nothing to create. For
    // "out/park.pak" the folder "out" is made first. The error code form keeps a failure from
    // throwing, and the outcome rests on the write itself.
    std::filesystem::path parent = std::filesystem::path(pPath).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, error);
    return PakWriter_Write(pPath, entries, pError);
}

// Writes the same files loose below a data folder, in two passes: every name is checked, then
// every file is written.
bool LevelBuilder_WriteFolder(const char *pDataFolder, const LevelBuildResult &result, std::string *pError)
{
    // Every file lies below the data folder, reached through no link: names that would leave it,
    // and links or other files in the way, are refused before any is written.
    auto fault = [pError]() {
        *pError = std::string(qnFileManager_GetFaultFile()) + " " + qnFileManager_GetFault();
        return false;
    };
    for (const LevelFile &file : result.files)
    {
        // This check puts its own text in pError, so it returns directly; the file manager's
        // checks keep their fault to themselves and go through the lambda.
        if (!PakWriter_IsValidName(file.name, pError))
            return false;
        if (!qnFileManager_CheckWriteBelow(pDataFolder, file.name.c_str()))
            return fault();
    }
    // A write that fails partway, on a full disk for instance, stops here and leaves the files
    // written before it in place.
    for (const LevelFile &file : result.files)
    {
        if (!qnFileManager_WriteHostFileBelow(pDataFolder, file.name.c_str(), file.data.data(), file.data.size()))
            return fault();
    }
    return true;
}
