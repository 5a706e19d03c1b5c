// Reading level descriptions from TOML. toml++ keeps the source place of every node, so a message
// can point at the key or value it is about.
#include "tools/leveldesc.h"

#include "tools/descreader.h"
#include "tools/pakwriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

// Constants

// (in no namespace of its own, a record would be one with other tools' records of the same name)
namespace
{
// Pairs a name accepted under 'blend' with the number that ReadBlend stores in the emitter's
// srcBlend or destBlend. ReadBlend walks the whole table without stopping at a match, so the order
// of the entries is free, but a name entered twice would take the later number.
struct BlendName
{
    const char *pName;
    uint32_t factor;
};
} // namespace

// OpenGL blend factors by their names without the GL_ prefix.
static constexpr BlendName kBlendNames[] = {
    {"ZERO", 0},
    {"ONE", 1},
    {"SRC_COLOR", 0x0300},
    {"ONE_MINUS_SRC_COLOR", 0x0301},
    {"SRC_ALPHA", 0x0302},
    {"ONE_MINUS_SRC_ALPHA", 0x0303},
    {"DST_ALPHA", 0x0304},
    {"ONE_MINUS_DST_ALPHA", 0x0305},
    {"DST_COLOR", 0x0306},
    {"ONE_MINUS_DST_COLOR", 0x0307},
};

// Indexed by LevelSide, so the order here must follow the enumerators. GetSide turns a string into
// an index with it and LevelDesc_SideName goes the other way; swapping two entries would turn
// sides round without any message.
static constexpr const char *kSideNames[LevelSide_Max] = {"+x", "-x", "+z", "-z"};

// A description places the game's classes after the runners and hot spots, up to the trials' own,
// as plain actors.
static constexpr int kFirstPlacedActorClass = GameActorClass_TrickMul;
// The end is exclusive: ReadActor accepts the indices from kFirstPlacedActorClass up to the one
// before this. Both are used as indices into kGameActorClasses, so a class added between the two
// enumerators becomes valid in an [[actor]] without a change here.
static constexpr int kEndPlacedActorClass = GameActorClass_Checkpoint;

// Keys every surface understands, alone or as an inline table.
#define SURFACE_KEYS "texture", "scale", "fit", "tint", "along_z"

// Module globals: none.

// Internal functions: values of the level's own kinds

static bool EqualNoCase(const std::string &a, const char *pB)
{
    // The lengths are compared first, so the loop can index pB by a's length without running past
    // its terminator, and a name that is only the beginning of another does not match it.
    size_t length = std::strlen(pB);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        char ca = a[i], cb = pB[i];
        // Only the ASCII letters are folded, by hand, so the result does not depend on the locale.
        // Bytes of other characters must match exactly.
        if (ca >= 'A' && ca <= 'Z')
            ca = (char)(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = (char)(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

// The names of a list of flags, for messages: "force, size, spin, colour".
static std::string KnownNames(const sceneFileValueName *pNames)
{
    // Walks the list up to the entry whose pName is null, so a list without that closing entry
    // would be read past its end. The separator goes in front of each name but the first, and a
    // list with only the closing entry gives an empty string.
    std::string known;
    for (; pNames->pName; ++pNames)
        known += std::string(known.empty() ? "" : ", ") + pNames->pName;
    return known;
}

// A texture is NAME.png found in the textures' folders and NAME.dds beside the scene: a plain
// file name, so that nothing is read or written anywhere else.
static bool GetTextureName(DescReader *pReader, const toml::table &table, const char *pKey, std::string *pValue)
{
    // Four characters are kept back from the texture name's limit for the extension, since the
    // file beside the scene is NAME.dds. A description therefore writes "brick", and the length is
    // checked without ".dds".
    if (!DescReader_GetName(pReader, table, pKey, LEVEL_TEXTURE_NAME_LENGTH - 4, DescName_Text, pValue))
        return false;
    // The colon is refused along with both slashes because on Windows "c:brick" reaches another
    // drive without any slash. Only a whole name of "." or ".." is refused: "brick..old" stays a
    // plain file name and passes.
    if (pValue->find_first_of("\\/:") != std::string::npos || *pValue == "." || *pValue == "..")
    {
        DescReader_ErrorAt(pReader, *table.get(pKey),
                           std::string("'") + pKey + "' \"" + *pValue +
                               "\" names a file of the textures' folder: no folders, no '..'");
        // The getter has already stored the refused name by now. Callers such as ReadEmitter and
        // ReadSubSurface ignore the result, so without this the path would stay in the record.
        pValue->clear();
        return false;
    }
    return true;
}

// Coordinates and lengths of the level's space are checked as they are read, before anything is
// built from them: the work of building grows with them, and nothing outside the level's bounds
// can be raced.
static bool InSpace(DescReader *pReader, const toml::table &table, const char *pKey, const double *pValues,
                    size_t count, bool bLength)
{
    // A coordinate may lie anywhere from minus to plus the limit, so the longest length that fits
    // between two valid coordinates is twice the limit. A value exactly on the limit is accepted.
    const double limit = bLength ? 2 * LEVEL_COORDINATE_LIMIT : LEVEL_COORDINATE_LIMIT;
    for (size_t i = 0; i < count; ++i)
    {
        if (std::fabs(pValues[i]) > limit)
        {
            char value[32];
            std::snprintf(value, sizeof(value), "%g", pValues[i]);
            // The key's node is dereferenced without a test, so a caller must have read the values
            // from this same key first. The first value out of range ends the check, which keeps
            // it to one message for a key.
            DescReader_ErrorAt(pReader, *table.get(pKey),
                               std::string("'") + pKey + "' holds " + value +
                                   (bLength ? ", longer than the level's " + std::to_string((int)limit) + " units"
                                            : ", outside the level's +/-" + std::to_string((int)limit) + " units"));
            return false;
        }
    }
    return true;
}

// Writes *pValue only once the vector has been read and lies within the level. Callers can
// therefore ignore the result for an optional key: an absent or refused one leaves the record's
// default as it was.
static bool GetPosition(DescReader *pReader, const toml::table &table, const char *pKey, LevelVec3 *pValue)
{
    LevelVec3 value;
    if (!DescReader_GetVec3(pReader, table, pKey, &value))
        return false;
    const double values[3] = {value.x, value.y, value.z};
    if (!InSpace(pReader, table, pKey, values, 3, false))
        return false;
    *pValue = value;
    return true;
}

// Unlike GetPosition this reads straight into the caller's array, so after a range error the
// values are already there. ReadFloor carries on with them, and the message has been given by
// then.
static bool GetCoordinates(DescReader *pReader, const toml::table &table, const char *pKey, size_t count,
                           double *pValues)
{
    return DescReader_GetNumbers(pReader, table, pKey, count, pValues) &&
           InSpace(pReader, table, pKey, pValues, count, false);
}

// One number checked as a coordinate, so zero and negative values are fine. The caller's value
// stays when the key is absent or refused, which is how a floor without 'y' ends up at height 0.
static bool GetCoordinate(DescReader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    double value;
    if (!DescReader_GetNumber(pReader, table, pKey, &value) || !InSpace(pReader, table, pKey, &value, 1, false))
        return false;
    *pValue = value;
    return true;
}

// A length must be positive and may be as long as the whole level, twice what a coordinate may be.
// Like GetPosition it leaves the default alone on failure, so 'width' and 'height' can be optional
// keys.
static bool GetLength(DescReader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    double value;
    if (!DescReader_GetPositive(pReader, table, pKey, &value) || !InSpace(pReader, table, pKey, &value, 1, true))
        return false;
    *pValue = value;
    return true;
}

// Tints and particle colours may have alpha.
static bool GetColour(DescReader *pReader, const toml::table &table, const char *pKey, LevelColour *pColour)
{
    // An absent key is a quiet false here, as tints and particle colours are optional. The colour
    // is read into a local array first, so a malformed one leaves the record's default whole
    // instead of partly replaced.
    const toml::node *pNode = table.get(pKey);
    uint8_t rgba[4];
    if (!pNode || !DescReader_ColourOf(pReader, *pNode, pKey, true, rgba))
        return false;
    *pColour = {rgba[0], rgba[1], rgba[2], rgba[3]};
    return true;
}

// The two vectors run in parallel: the callers report on pValues[i] with pPlaces[i]. Whoever
// filters or sorts one of them must do the same to the other.
static bool GetStrings(DescReader *pReader, const toml::table &table, const char *pKey,
                       std::vector<std::string> *pValues, std::vector<LevelPlace> *pPlaces)
{
    return DescReader_GetStrings(pReader, table, pKey, LEVEL_MAX_STRINGS, pValues, pPlaces);
}

// Adds to *pFlags instead of replacing it, so bits already in the record stay. An unknown name is
// reported and adds nothing, the names after it are still read, and the result is true even then:
// false means that there was no usable list.
static bool GetFlags(DescReader *pReader, const toml::table &table, const char *pKey, uint32_t *pFlags)
{
    std::vector<std::string> names;
    std::vector<LevelPlace> places;
    if (!GetStrings(pReader, table, pKey, &names, &places))
        return false;
    for (size_t i = 0; i < names.size(); ++i)
    {
        uint32_t flag = LevelDesc_FlagFromName(names[i]);
        // LevelDesc_FlagFromName uses 0 for "not found", so a flag whose value is 0 could not be
        // named in a description.
        if (!flag)
            DescReader_Error(pReader, places[i],
                             "unknown hot spot flag " + DescReader_Quoted(DescReader_Shorten(names[i])) + " (known: " +
                                 KnownNames(kHotSpotFlagNames) + ")");
        *pFlags |= flag;
    }
    return true;
}

// The comparison is exact, so "+X" is refused although flags, effects and blend factors ignore
// letter case. *pSide changes only on a match.
static bool GetSide(DescReader *pReader, const toml::table &table, const char *pKey, LevelSide *pSide)
{
    std::string value;
    if (!DescReader_GetString(pReader, table, pKey, &value))
        return false;
    for (int side = 0; side < LevelSide_Max; ++side)
    {
        if (value == kSideNames[side])
        {
            *pSide = (LevelSide)side;
            return true;
        }
    }
    DescReader_ErrorAt(pReader, *table.get(pKey),
                       std::string("'") + pKey + "' must be one of \"+x\", \"-x\", \"+z\", \"-z\"");
    return false;
}

// Internal functions: records

static void ReadSurfaceKeys(DescReader *pReader, const toml::table &table, LevelSurface *pSurface)
{
    // Changes only the fields whose keys are present and good. ReadSubSurface depends on this: it
    // passes in a copy of the main surface, and whatever the table leaves out is inherited. The
    // place moves to the texture's key, so a later message about the texture can point there.
    if (GetTextureName(pReader, table, "texture", &pSurface->texture))
        pSurface->place = DescReader_PlaceOf(*pReader, *table.get("texture"));
    const toml::node *pScale = table.get("scale");
    if (pScale)
    {
        double value;
        double pair[2];
        // One number serves both directions: 2 gives U and V a repeat of 2 metres, while [2, 4]
        // gives U 2 and V 4. A value that is neither falls back to 1.0, so that the range check
        // below compares numbers that have been set.
        if (DescReader_ToNumber(*pScale, &value))
            pair[0] = pair[1] = value;
        else if (!DescReader_GetNumbers(pReader, table, "scale", 2, pair))
            pair[0] = pair[1] = 1.0;
        // A repeat no longer than the level and no shorter than keeps a face's texture places in 16.16.
        const double high = 2 * LEVEL_COORDINATE_LIMIT;
        // Put as "not inside the range" instead of "outside it", because comparisons with a
        // not-a-number are false and would let one through the other way round. On failure the
        // surface keeps the scale that it came with.
        if (!(pair[0] >= LEVEL_MIN_SCALE && pair[0] <= high) || !(pair[1] >= LEVEL_MIN_SCALE && pair[1] <= high))
        {
            char text[96];
            std::snprintf(text, sizeof(text), "'scale' must be from %g to %g metres a repeat", LEVEL_MIN_SCALE, high);
            DescReader_ErrorAt(pReader, *pScale, text);
        }
        else
        {
            pSurface->scaleU = pair[0];
            pSurface->scaleV = pair[1];
        }
    }
    DescReader_GetBool(pReader, table, "fit", &pSurface->bFit);
    DescReader_GetBool(pReader, table, "along_z", &pSurface->bAlongZ);
    GetColour(pReader, table, "tint", &pSurface->tint);
}

// A second surface (top, bottom) starts as a copy of the main one; a string names only its texture.
static void ReadSubSurface(DescReader *pReader, const toml::table &table, const char *pKey, LevelSurface *pSurface)
{
    // Without the key the surface stays the copy that ReadSurfaces made of the main one.
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return;
    // The short form changes the texture and its place only; scale, tint, fit and along_z stay
    // those of the main surface.
    if (pNode->is_string())
    {
        GetTextureName(pReader, table, pKey, &pSurface->texture);
        pSurface->place = DescReader_PlaceOf(*pReader, *pNode);
    }
    else if (const toml::table *pTable = pNode->as_table())
    {
        DescReader_CheckKeys(pReader, *pTable, pKey, {SURFACE_KEYS});
        ReadSurfaceKeys(pReader, *pTable, pSurface);
        // ReadSurfaceKeys moves the place only for a texture of the table's own. A table that
        // changes just the scale or tint would otherwise still point at the main surface's key in
        // later messages.
        if (!pTable->contains("texture"))
            pSurface->place = DescReader_PlaceOf(*pReader, *pNode);
    }
    else
        DescReader_ErrorAt(pReader, *pNode,
                           std::string("'") + pKey + "' must be a texture name or a table of surface keys");
}

static void ReadSurfaces(DescReader *pReader, const toml::table &table, LevelShape *pShape)
{
    // The order matters here. The table's own place goes in first, for a shape that names no
    // texture; then the main surface is read in full, and only then copied. With texture "brick",
    // a red tint and top = "roof", the top becomes a red-tinted "roof" and the bottom stays a
    // red-tinted "brick". Copying any earlier would lose the inherited keys.
    pShape->side.place = DescReader_PlaceOf(*pReader, table);
    ReadSurfaceKeys(pReader, table, &pShape->side);
    pShape->top = pShape->side;
    pShape->bottom = pShape->side;
    ReadSubSurface(pReader, table, "top", &pShape->top);
    ReadSubSurface(pReader, table, "bottom", &pShape->bottom);
}

// min/max, or at (centre of the base) and size.
static void ReadBox(DescReader *pReader, const toml::table &table, const char *pWhat, LevelShape *pShape)
{
    // Each pair counts as used as soon as one of its keys appears. Equal answers mean neither pair
    // or a mixture, so 'min' with 'size' is refused here, while 'min' without 'max' passes and is
    // caught by the Require calls below.
    bool bMinMax = table.contains("min") || table.contains("max");
    bool bAtSize = table.contains("at") || table.contains("size");
    if (bMinMax == bAtSize)
    {
        DescReader_ErrorAt(pReader, table, std::string(pWhat) + " needs either 'min' and 'max' or 'at' and 'size'");
        return;
    }
    // A value refused has been said; the order of the corners is checked only on sound ones.
    bool bRead = false;
    if (bMinMax)
    {
        if (DescReader_Require(pReader, table, "min", pWhat) && DescReader_Require(pReader, table, "max", pWhat))
        {
            // The result for 'min' is kept aside and joined in last. Were it tested first, a bad
            // 'min' would skip the reading of 'max', and a mistake there would show only on the
            // next run.
            bool bMin = GetPosition(pReader, table, "min", &pShape->min);
            bRead = GetPosition(pReader, table, "max", &pShape->max) && bMin;
        }
    }
    else if (DescReader_Require(pReader, table, "at", pWhat) && DescReader_Require(pReader, table, "size", pWhat))
    {
        LevelVec3 at, size;
        double extent[3];
        if (GetPosition(pReader, table, "at", &at) && DescReader_GetNumbers(pReader, table, "size", 3, extent) &&
            InSpace(pReader, table, "size", extent, 3, true))
        {
            // 'at' is the middle of the base, so x and z spread half the size to each side while y
            // grows upwards only. at = [10, 0, 4] with size = [4, 3, 2] gives min {8, 0, 3} and
            // max {12, 3, 5}.
            size = {extent[0], extent[1], extent[2]};
            pShape->min = {at.x - size.x / 2, at.y, at.z - size.z / 2};
            pShape->max = {at.x + size.x / 2, at.y + size.y, at.z + size.z / 2};
            bRead = true;
        }
    }
    if (!bRead)
        return;
    const LevelVec3 &a = pShape->min, &b = pShape->max;
    bool bFlat = pShape->kind == LevelShape_Floor;
    // Equal corners fail as well as reversed ones: a box without depth on an axis has no volume.
    // The negated comparisons also turn away a not-a-number.
    if (!(b.x > a.x) || !(b.z > a.z) || (bFlat ? b.y != a.y : !(b.y > a.y)))
        DescReader_ErrorAt(pReader, table, std::string(pWhat) + ": 'max' must be greater than 'min' on every axis");
}

// Reads what the static shapes have in common and leaves the geometry to the caller. It does no
// key check of its own, so each caller first runs DescReader_CheckKeys with its own list. The name
// is optional here; helpers refer to blocks by name, so a shape that one of them uses needs it.
static void ReadShapeCommon(DescReader *pReader, const toml::table &table, LevelShape *pShape)
{
    pShape->place = DescReader_PlaceOf(*pReader, table);
    DescReader_GetName(pReader, table, "name", LEVEL_NAME_LENGTH, DescName_Text, &pShape->name);
    DescReader_GetBool(pReader, table, "collide", &pShape->bCollide);
    DescReader_GetBool(pReader, table, "walkable", &pShape->bWalkable);
    ReadSurfaces(pReader, table, pShape);
}

static void ReadBlock(DescReader *pReader, const toml::table &table, LevelShapeKind kind, LevelShape *pShape)
{
    // The kind comes from ReadRoot, which reads [[block]] and [[ramp]] with this same function.
    // Apart from the words in messages, a ramp differs only in its 'rise' key, which it must have
    // and which a block may not have.
    pShape->kind = kind;
    const char *pWhat = kind == LevelShape_Wedge ? "[[ramp]]" : "[[block]]";
    if (kind == LevelShape_Wedge)
        DescReader_CheckKeys(
            pReader, table, pWhat,
            {"name", "min", "max", "at", "size", "rise", "collide", "walkable", "top", "bottom", SURFACE_KEYS});
    else
        DescReader_CheckKeys(
            pReader, table, pWhat,
            {"name", "min", "max", "at", "size", "collide", "walkable", "top", "bottom", SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    ReadBox(pReader, table, pWhat, pShape);
    if (kind == LevelShape_Wedge && DescReader_Require(pReader, table, "rise", pWhat))
        GetSide(pReader, table, "rise", &pShape->rise);
}

static void ReadFloor(DescReader *pReader, const toml::table &table, LevelShape *pShape)
{
    // A floor's corners are [x, z] pairs and its height is the separate 'y', so index 1 of each
    // pair is a z. min = [0, 5], max = [10, 20] and y = 2 become the corners {0, 2, 5} and {10, 2,
    // 20}, equal in height.
    pShape->kind = LevelShape_Floor;
    DescReader_CheckKeys(pReader, table, "[[floor]]", {"name", "min", "max", "y", "collide", "walkable", SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    double a[2] = {0, 0}, b[2] = {0, 0}, y = 0;
    if (DescReader_Require(pReader, table, "min", "[[floor]]") &&
        DescReader_Require(pReader, table, "max", "[[floor]]"))
    {
        GetCoordinates(pReader, table, "min", 2, a);
        GetCoordinates(pReader, table, "max", 2, b);
    }
    GetCoordinate(pReader, table, "y", &y);
    pShape->min = {a[0], y, a[1]};
    pShape->max = {b[0], y, b[1]};
    // 'top' is not a floor key, but ReadSurfaces looks for it in any table. This puts the main
    // surface back even where a refused 'top' was read.
    pShape->top = pShape->side;
    if (!(b[0] > a[0]) || !(b[1] > a[1]))
        DescReader_ErrorAt(pReader, table, "[[floor]]: 'max' must be greater than 'min' on both axes ([x, z])");
}

// Shared by [[prism]] and by the prism and diamond parts, with pWhat supplying the words for
// messages. Centre, radius and height are required; sides is optional.
static void ReadPrismKeys(DescReader *pReader, const toml::table &table, const char *pWhat, LevelShape *pShape)
{
    if (DescReader_Require(pReader, table, "centre", pWhat))
        GetPosition(pReader, table, "centre", &pShape->centre);
    if (DescReader_Require(pReader, table, "radius", pWhat))
        GetLength(pReader, table, "radius", &pShape->radius);
    if (DescReader_Require(pReader, table, "height", pWhat))
        GetLength(pReader, table, "height", &pShape->height);
    // Starts from the record's own count, so a description without 'sides' keeps that default.
    // Three is the fewest sides that enclose an area.
    int64_t sides = pShape->sides;
    if (DescReader_GetInteger(pReader, table, "sides", 3, 64, &sides))
        pShape->sides = (int)sides;
}

static void ReadPrism(DescReader *pReader, const toml::table &table, LevelShape *pShape)
{
    pShape->kind = LevelShape_Prism;
    DescReader_CheckKeys(
        pReader, table, "[[prism]]",
        {"name", "centre", "radius", "height", "sides", "collide", "walkable", "top", "bottom", SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    ReadPrismKeys(pReader, table, "[[prism]]", pShape);
}

static void ReadBeam(DescReader *pReader, const toml::table &table, LevelShape *pShape)
{
    // A beam's key list has no 'walkable', and it gives two ends in place of corners. Its min and
    // max are worked out at the end of this function, so that code going by a shape's bounds finds
    // them filled in for a beam too.
    pShape->kind = LevelShape_Beam;
    DescReader_CheckKeys(pReader, table, "[[beam]]",
                         {"name", "from", "to", "width", "thickness", "balance", "balance_name", "collide", "top",
                          "bottom", SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    if (DescReader_Require(pReader, table, "from", "[[beam]]") && DescReader_Require(pReader, table, "to", "[[beam]]"))
    {
        GetPosition(pReader, table, "from", &pShape->from);
        GetPosition(pReader, table, "to", &pShape->to);
    }
    // Width and thickness may be left out and then keep the record's defaults. They must be read
    // before the bounds below, which are made from them.
    GetLength(pReader, table, "width", &pShape->width);
    GetLength(pReader, table, "thickness", &pShape->thickness);
    DescReader_GetBool(pReader, table, "balance", &pShape->bBalance);
    DescReader_GetName(pReader, table, "balance_name", HOTSPOT_NAME_LENGTH, DescName_Text, &pShape->balanceName);
    const LevelVec3 &a = pShape->from, &b = pShape->to;
    // Hot spot lines follow the world axes, so a beam must too.
    bool bAlongX = a.z == b.z && a.x != b.x;
    bool bAlongZ = a.x == b.x && a.z != b.z;
    // The exact comparisons suit numbers taken straight from the text: 3 and 3.0 are equal, while
    // 3 and 3.001 make a slanting beam and are refused. Two equal ends fail as well, since neither
    // axis differs.
    if (a.y != b.y || !(bAlongX || bAlongZ))
        DescReader_ErrorAt(pReader, table,
                           "[[beam]]: 'from' and 'to' must differ along x or along z only (a beam is "
                           "level and follows a world axis)");
    // The ends lie on the middle line of the beam's upper face: the thickness goes down from there
    // and the width spreads half to each side. From [0, 5, 2] to [8, 5, 2] with width 1 and
    // thickness 0.5 the bounds are x 0 to 8, y 4.5 to 5 and z 1.5 to 2.5. Nothing is added beyond
    // the two ends.
    double halfWidth = pShape->width / 2;
    pShape->min = {std::min(a.x, b.x), a.y - pShape->thickness, std::min(a.z, b.z)};
    pShape->max = {std::max(a.x, b.x), a.y, std::max(a.z, b.z)};
    if (bAlongX)
    {
        pShape->min.z -= halfWidth;
        pShape->max.z += halfWidth;
    }
    else
    {
        pShape->min.x -= halfWidth;
        pShape->max.x += halfWidth;
    }
}

static void ReadPart(DescReader *pReader, const toml::table &table, LevelShape *pShape)
{
    // A part without 'shape' is a box. That default also makes the error below sound: an unknown
    // word can only have come from the key, so table.get("shape") is not null there.
    std::string shape = "box";
    DescReader_GetString(pReader, table, "shape", &shape);
    // Parts of meshes and actors are for drawing only. None of the key lists below has 'collide'
    // or 'walkable', so a description cannot turn this back on.
    pShape->bCollide = false;
    if (shape == "box")
        DescReader_CheckKeys(pReader, table, "part",
                             {"shape", "name", "min", "max", "at", "size", "top", "bottom", SURFACE_KEYS});
    else if (shape == "wedge")
        DescReader_CheckKeys(pReader, table, "part",
                             {"shape", "name", "min", "max", "at", "size", "rise", "top", "bottom", SURFACE_KEYS});
    else if (shape == "prism" || shape == "diamond")
        DescReader_CheckKeys(pReader, table, "part",
                             {"shape", "name", "centre", "radius", "height", "sides", "top", "bottom", SURFACE_KEYS});
    else
    {
        // Returns before anything else is read, because without a known shape there is no telling
        // which keys belong. ReadParts still appends the part.
        DescReader_ErrorAt(pReader, *table.get("shape"), "'shape' must be \"box\", \"wedge\", \"prism\" or \"diamond\"");
        return;
    }
    pShape->kind = shape == "box" ? LevelShape_Box
                   : shape == "wedge" ? LevelShape_Wedge
                   : shape == "prism" ? LevelShape_Prism
                                      : LevelShape_Diamond;
    pShape->place = DescReader_PlaceOf(*pReader, table);
    DescReader_GetName(pReader, table, "name", LEVEL_NAME_LENGTH, DescName_Text, &pShape->name);
    ReadSurfaces(pReader, table, pShape);
    if (pShape->kind == LevelShape_Prism || pShape->kind == LevelShape_Diamond)
        ReadPrismKeys(pReader, table, "part", pShape);
    else
    {
        ReadBox(pReader, table, "part", pShape);
        if (shape == "wedge" && DescReader_Require(pReader, table, "rise", "part"))
            GetSide(pReader, table, "rise", &pShape->rise);
    }
}

// An absent 'part' is no error here, as an actor may do without parts; ReadMesh checks for itself
// that it has either parts or a file.
static void ReadParts(DescReader *pReader, const toml::table &table, std::vector<LevelShape> *pParts)
{
    const toml::node *pNode = table.get("part");
    if (!pNode)
        return;
    const toml::array *pArray = pNode->as_array();
    if (!pArray)
    {
        DescReader_ErrorAt(pReader, *pNode, "'part' must be an array of tables ([[...part]])");
        return;
    }
    for (const toml::node &item : *pArray)
    {
        const toml::table *pPart = item.as_table();
        if (!pPart)
        {
            // A bad entry is reported and passed over, so that mistakes in the parts after it are
            // found in the same run.
            DescReader_ErrorAt(pReader, item, "every part must be a table");
            continue;
        }
        // Appended even when ReadPart reported errors. A mesh whose only part is faulty thus has a
        // non-empty list, and ReadMesh does not add a misleading message that it needs a part.
        LevelShape shape;
        ReadPart(pReader, *pPart, &shape);
        pParts->push_back(shape);
    }
}

static void ReadHotSpot(DescReader *pReader, const toml::table &table, LevelHotSpot *pHotSpot)
{
    DescReader_CheckKeys(pReader, table, "[[hotspot]]",
                         {"name", "corner_a", "corner_b", "position", "yaw", "flags", "targets"});
    pHotSpot->place = DescReader_PlaceOf(*pReader, table);
    if (DescReader_Require(pReader, table, "name", "[[hotspot]]"))
        DescReader_GetName(pReader, table, "name", HOTSPOT_NAME_LENGTH, DescName_Text, &pHotSpot->name);
    // Both corners must be present before either is read. They are taken as written and not
    // ordered, so cornerA may be greater than cornerB on an axis. 'position', below, is optional.
    if (DescReader_Require(pReader, table, "corner_a", "[[hotspot]]") &&
        DescReader_Require(pReader, table, "corner_b", "[[hotspot]]"))
    {
        GetPosition(pReader, table, "corner_a", &pHotSpot->cornerA);
        GetPosition(pReader, table, "corner_b", &pHotSpot->cornerB);
    }
    GetPosition(pReader, table, "position", &pHotSpot->position);
    DescReader_GetNumberIn(pReader, table, "yaw", -360, 360, &pHotSpot->yaw);
    GetFlags(pReader, table, "flags", &pHotSpot->flags);
    std::vector<std::string> targets;
    std::vector<LevelPlace> places;
    if (GetStrings(pReader, table, "targets", &targets, &places))
    {
        // The message points at the third name, the first that has no place. The loop below still
        // stores the first two, in order, as target1 and target2.
        if (targets.size() > 2)
            DescReader_Error(pReader, places[2], "a hot spot has at most two targets");
        for (size_t i = 0; i < targets.size() && i < 2; ++i)
        {
            if (targets[i].size() > HOTSPOT_NAME_LENGTH)
                DescReader_Error(pReader, places[i],
                                 "target " + DescReader_Quoted(DescReader_Shorten(targets[i])) +
                                     " is longer than a hot spot name's " +
                                     std::to_string(HOTSPOT_NAME_LENGTH) + " characters");
            (i == 0 ? pHotSpot->target1 : pHotSpot->target2) = targets[i];
        }
    }
}

// One reader for all five kinds. The switch only decides which keys are allowed; the values are
// read afterwards by shared code that tests the kind again, so a new key has to be added in both
// places.
static void ReadHelper(DescReader *pReader, const toml::table &table, LevelHelperKind kind, LevelHelper *pHelper)
{
    // Indexed by LevelHelperKind, so these names must stay in the enumerators' order or messages
    // will name the wrong table.
    static constexpr const char *kWhat[] = {"[[ledge]]", "[[wallrun]]", "[[climb]]", "[[vault]]", "[[edgejump]]"};
    const char *pWhat = kWhat[kind];
    pHelper->kind = kind;
    pHelper->place = DescReader_PlaceOf(*pReader, table);
    switch (kind)
    {
    case LevelHelper_Ledge:
    case LevelHelper_Climb:
        DescReader_CheckKeys(pReader, table, pWhat, {"name", "block", "side", "inset", "flags"});
        break;
    case LevelHelper_WallRun:
        DescReader_CheckKeys(pReader, table, pWhat, {"name", "block", "side", "inset", "flags", "bottom", "top"});
        break;
    case LevelHelper_Vault:
        DescReader_CheckKeys(pReader, table, pWhat, {"name", "block", "inset", "flags"});
        break;
    case LevelHelper_EdgeJump:
        DescReader_CheckKeys(pReader, table, pWhat, {"name", "from", "side", "to", "both", "inset"});
        break;
    }
    DescReader_GetName(pReader, table, "name",
                       kind == LevelHelper_EdgeJump ? HOTSPOT_NAME_LENGTH - 2 : HOTSPOT_NAME_LENGTH, DescName_Text,
                       &pHelper->name);
    // An edge jump calls its starting block 'from', but it is kept in the same 'block' field as
    // for the other kinds. Only the string is stored: this reader does not check that a shape of
    // that name exists.
    const char *pBlockKey = kind == LevelHelper_EdgeJump ? "from" : "block";
    if (DescReader_Require(pReader, table, pBlockKey, pWhat))
        DescReader_GetString(pReader, table, pBlockKey, &pHelper->block);
    // A vault takes no 'side': the key is not in its list, and the record keeps its default.
    if (kind != LevelHelper_Vault && DescReader_Require(pReader, table, "side", pWhat))
        GetSide(pReader, table, "side", &pHelper->side);
    if (kind == LevelHelper_EdgeJump)
    {
        if (DescReader_Require(pReader, table, "to", pWhat))
            DescReader_GetString(pReader, table, "to", &pHelper->to);
        DescReader_GetBool(pReader, table, "both", &pHelper->bBoth);
    }
    // Read as a plain number and not with GetLength, which insists on a positive value, because an
    // inset of 0 is allowed. The record's default stays if the key is absent or its value is
    // refused.
    if (table.contains("inset"))
    {
        double inset;
        if (DescReader_GetNumber(pReader, table, "inset", &inset))
        {
            if (inset < 0)
                DescReader_ErrorAt(pReader, *table.get("inset"), "'inset' must not be negative");
            else if (InSpace(pReader, table, "inset", &inset, 1, true))
                pHelper->inset = inset;
        }
    }
    if (kind != LevelHelper_EdgeJump)
        GetFlags(pReader, table, "flags", &pHelper->extraFlags);
    // For a wall run 'bottom' and 'top' are heights, not the surfaces that the same keys mean on a
    // shape. Both are optional and checked as coordinates, so they may be negative.
    if (kind == LevelHelper_WallRun)
    {
        GetCoordinate(pReader, table, "bottom", &pHelper->bottom);
        GetCoordinate(pReader, table, "top", &pHelper->top);
    }
}

static void ReadMesh(DescReader *pReader, const toml::table &table, LevelMesh *pMesh)
{
    DescReader_CheckKeys(pReader, table, "[[mesh]]", {"name", "at", "yaw", "part", "file", "scale", "collide"});
    pMesh->place = DescReader_PlaceOf(*pReader, table);
    if (DescReader_Require(pReader, table, "name", "[[mesh]]"))
        DescReader_GetName(pReader, table, "name", LEVEL_NAME_LENGTH, DescName_Text, &pMesh->name);
    GetPosition(pReader, table, "at", &pMesh->position);
    DescReader_GetNumberIn(pReader, table, "yaw", -360, 360, &pMesh->yaw);
    // The parts must be read before 'file' is looked at, since both branches below test whether
    // the list is empty to enforce that a mesh has exactly one of the two.
    ReadParts(pReader, table, &pMesh->parts);
    if (DescReader_GetString(pReader, table, "file", &pMesh->file))
    {
        pMesh->filePlace = DescReader_PlaceOf(*pReader, *table.get("file"));
        // The extension is folded in a copy, so "CAR.GLB" is accepted while pMesh->file keeps its
        // spelling for opening the file. The cast to unsigned char is needed because tolower is
        // undefined for negative values other than EOF, which a plain char may hold.
        std::string extension = std::filesystem::path(pMesh->file).extension().string();
        for (char &c : extension)
            c = (char)std::tolower((unsigned char)c);
        if (extension != ".gltf" && extension != ".glb")
            DescReader_Error(pReader, pMesh->filePlace, "'file' names a glTF file: NAME.gltf or NAME.glb");
        if (!pMesh->parts.empty())
            DescReader_Error(pReader, pMesh->place, "[[mesh]] takes either a 'file' or [[mesh.part]]s, not both");
    }
    else if (pMesh->parts.empty())
        DescReader_Error(pReader, pMesh->place, "[[mesh]] needs a 'file' (a .gltf or .glb) or at least one [[mesh.part]]");
    if (const toml::node *pScale = table.get("scale"))
    {
        double value, xyz[3];
        // One number scales all three axes alike. An unreadable value falls back to 1 so that the
        // range check works on set numbers; a factor of 0 or less is refused because it would
        // flatten or mirror the mesh.
        if (DescReader_ToNumber(*pScale, &value))
            xyz[0] = xyz[1] = xyz[2] = value;
        else if (!DescReader_GetNumbers(pReader, table, "scale", 3, xyz))
            xyz[0] = xyz[1] = xyz[2] = 1;
        if (!(xyz[0] > 0) || !(xyz[1] > 0) || !(xyz[2] > 0) || xyz[0] > 1000 || xyz[1] > 1000 || xyz[2] > 1000)
            DescReader_ErrorAt(pReader, *pScale, "'scale' must be a number or [x, y, z], each above 0 and at most 1000");
        else
            pMesh->scale = {xyz[0], xyz[1], xyz[2]};
        // Checked apart from the value, so a 'scale' that is both out of range and on a mesh
        // without a file gets both messages at once.
        if (pMesh->file.empty())
            DescReader_ErrorAt(pReader, *pScale, "'scale' goes with 'file'; parts are sized by their own keys");
    }
    DescReader_GetBool(pReader, table, "collide", &pMesh->bCollide);
    if (pMesh->bCollide && pMesh->file.empty())
        DescReader_Error(pReader, pMesh->place, "'collide' goes with 'file'; mesh parts never collide");
}

// Serves [[trickmul]] and [[actor]], which end up in the same list of actors. A trick multiplier
// has its class name filled in here, may go without a name and takes neither yaw nor parts, so it
// returns early.
static void ReadActor(DescReader *pReader, const toml::table &table, bool bTrickMul, LevelActor *pActor)
{
    pActor->place = DescReader_PlaceOf(*pReader, table);
    if (bTrickMul)
    {
        DescReader_CheckKeys(pReader, table, "[[trickmul]]", {"name", "at"});
        pActor->className = GAME_ACTORCLASS_TRICKMUL;
        if (DescReader_Require(pReader, table, "at", "[[trickmul]]"))
            GetPosition(pReader, table, "at", &pActor->position);
        DescReader_GetName(pReader, table, "name", LEVEL_NAME_LENGTH, DescName_Text, &pActor->name);
        return;
    }
    DescReader_CheckKeys(pReader, table, "[[actor]]", {"class", "name", "at", "yaw", "part"});
    if (DescReader_Require(pReader, table, "class", "[[actor]]") &&
        DescReader_GetString(pReader, table, "class", &pActor->className))
    {
        bool bKnown = false;
        std::string known;
        // Does not stop at a match: the same pass gathers the names of all placeable classes for
        // the message below. The trick multiplier's class is the first of the range, so an
        // [[actor]] may name it too.
        for (int i = kFirstPlacedActorClass; i < kEndPlacedActorClass; ++i)
        {
            bKnown = bKnown || pActor->className == kGameActorClasses[i].pName;
            known += std::string(known.empty() ? "" : ", ") + kGameActorClasses[i].pName;
        }
        if (!bKnown)
            DescReader_ErrorAt(pReader, *table.get("class"),
                               "unknown actor class " + DescReader_Quoted(DescReader_Shorten(pActor->className)) +
                                   " (known: " + known + ")");
    }
    if (DescReader_Require(pReader, table, "name", "[[actor]]"))
        DescReader_GetName(pReader, table, "name", LEVEL_NAME_LENGTH, DescName_Text, &pActor->name);
    if (DescReader_Require(pReader, table, "at", "[[actor]]"))
        GetPosition(pReader, table, "at", &pActor->position);
    DescReader_GetNumberIn(pReader, table, "yaw", -360, 360, &pActor->yaw);
    ReadParts(pReader, table, &pActor->parts);
}

// Sets both values or neither, so a faulty pair cannot leave one half of the default beside one
// new number. Which of the two comes first is up to the caller's order of arguments.
static void ReadPair(DescReader *pReader, const toml::table &table, const char *pKey, double *pFirst, double *pSecond)
{
    double pair[2];
    if (DescReader_GetNumbersIn(pReader, table, pKey, 2, -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, pair))
    {
        *pFirst = pair[0];
        *pSecond = pair[1];
    }
}

static void ReadBlend(DescReader *pReader, const toml::table &table, LevelEmitter *pEmitter)
{
    std::vector<std::string> names;
    std::vector<LevelPlace> places;
    // Without the key both blend factors keep the record's defaults; there is no way to give just
    // one of them.
    if (!GetStrings(pReader, table, "blend", &names, &places))
        return;
    if (names.size() != 2)
    {
        DescReader_ErrorAt(pReader, *table.get("blend"), "'blend' must name two factors: [source, destination]");
        return;
    }
    // A separate bFound is needed because 0 is also the factor of ZERO, so the number alone cannot
    // show that a name was unknown. ["src_alpha", "ONE"] gives 0x0302 and 1, as letter case does
    // not matter.
    uint32_t factors[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
    {
        bool bFound = false;
        for (const BlendName &blend : kBlendNames)
        {
            if (EqualNoCase(names[i], blend.pName))
            {
                factors[i] = blend.factor;
                bFound = true;
            }
        }
        if (!bFound)
            DescReader_Error(pReader, places[i],
                             "unknown blend factor " + DescReader_Quoted(DescReader_Shorten(names[i])) +
                                 " (such as ONE, SRC_ALPHA, ONE_MINUS_SRC_ALPHA)");
    }
    pEmitter->srcBlend = factors[0];
    pEmitter->destBlend = factors[1];
}

static void ReadEmitter(DescReader *pReader, const toml::table &table, LevelEmitter *pEmitter)
{
    const char *pWhat = "[[emitter]]";
    DescReader_CheckKeys(pReader, table, pWhat,
                         {"at", "texture", "particles", "start_size", "end_size", "speed", "spin", "offset_max",
                          "offset_min", "force", "direction_max", "direction_min", "start_colour", "end_colour",
                          "blend", "interval", "lifetime", "effects"});
    pEmitter->place = DescReader_PlaceOf(*pReader, table);
    if (DescReader_Require(pReader, table, "at", pWhat))
        GetPosition(pReader, table, "at", &pEmitter->position);
    if (DescReader_Require(pReader, table, "texture", pWhat))
        GetTextureName(pReader, table, "texture", &pEmitter->texture);
    // The limit is the emitter's own; a larger count would make the engine refuse the emitter.
    if (const toml::node *pCount = table.get("particles"))
    {
        // value_exact does not convert, so 10.0 is refused like a string would be, instead of
        // being quietly turned into a whole number.
        auto count = pCount->value_exact<int64_t>();
        if (!count || *count < 1 || *count > LEVEL_MAX_PARTICLES)
            DescReader_ErrorAt(pReader, *pCount,
                               "an emitter holds 1 to " + std::to_string(LEVEL_MAX_PARTICLES) +
                                   " particles ('particles' is a whole number)");
        else
            pEmitter->numberOfParticles = (uint32_t)*count;
    }
    int64_t value;
    // The sizes are stored as half widths and half heights just as they are written; nothing is
    // divided by two on the way in.
    ReadPair(pReader, table, "start_size", &pEmitter->startHalfWidth, &pEmitter->startHalfHeight);
    ReadPair(pReader, table, "end_size", &pEmitter->endHalfWidth, &pEmitter->endHalfHeight);
    // For speed and spin the maximum comes first: speed = [5, 2] means from 2 to 5. A pair written
    // the other way round is caught by the range check further down.
    ReadPair(pReader, table, "speed", &pEmitter->maxSpeed, &pEmitter->minSpeed);
    ReadPair(pReader, table, "spin", &pEmitter->maxSpin, &pEmitter->minSpin);
    DescReader_GetVec3In(pReader, table, "offset_max", -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, &pEmitter->maxOffset);
    DescReader_GetVec3In(pReader, table, "offset_min", -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, &pEmitter->minOffset);
    DescReader_GetVec3In(pReader, table, "force", -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, &pEmitter->force);
    DescReader_GetVec3In(pReader, table, "direction_max", -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, &pEmitter->maxDirection);
    DescReader_GetVec3In(pReader, table, "direction_min", -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, &pEmitter->minDirection);
    GetColour(pReader, table, "start_colour", &pEmitter->startColour);
    GetColour(pReader, table, "end_colour", &pEmitter->endColour);
    ReadBlend(pReader, table, pEmitter);
    // 'value' is shared by both whole-number keys and has no starting value, so it may be used
    // only inside these branches.
    if (DescReader_GetInteger(pReader, table, "interval", 1, 60000, &value))
        pEmitter->emissionInterval = (uint32_t)value;
    if (DescReader_GetInteger(pReader, table, "lifetime", 1, 600000, &value))
        pEmitter->particleLifetime = (uint32_t)value;
    std::vector<std::string> effects;
    std::vector<LevelPlace> places;
    if (GetStrings(pReader, table, "effects", &effects, &places))
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            // ORs in the value of the matching name and tests the sum afterwards, so as with the
            // hot spot flags 0 stands for "unknown". Several effects on one emitter add up in
            // effectFlags.
            uint32_t flag = 0;
            for (const sceneFileValueName *pEffect = kSceneFileEffectNames; pEffect->pName; ++pEffect)
                flag |= EqualNoCase(effects[i], pEffect->pName) ? pEffect->value : 0;
            if (!flag)
                DescReader_Error(pReader, places[i],
                                 "unknown effect " + DescReader_Quoted(DescReader_Shorten(effects[i])) + " (known: " +
                                     KnownNames(kSceneFileEffectNames) + ")");
            pEmitter->effectFlags |= flag;
        }
    }
    // The engine draws a random value in [min, max]; an empty range would divide by zero or less.
    struct Range
    {
        // The key that a message should point at. An offset or direction is one key for three
        // axes, so three entries share it, and it is the maximum's key even if only the minimum
        // was written; that is why the loop below falls back to the emitter's place.
        const char *pKey;
        double max, min;
    };
    const Range ranges[] = {
        {"speed", pEmitter->maxSpeed, pEmitter->minSpeed},
        {"spin", pEmitter->maxSpin, pEmitter->minSpin},
        {"offset_max", pEmitter->maxOffset.x, pEmitter->minOffset.x},
        {"offset_max", pEmitter->maxOffset.y, pEmitter->minOffset.y},
        {"offset_max", pEmitter->maxOffset.z, pEmitter->minOffset.z},
        {"direction_max", pEmitter->maxDirection.x, pEmitter->minDirection.x},
        {"direction_max", pEmitter->maxDirection.y, pEmitter->minDirection.y},
        {"direction_max", pEmitter->maxDirection.z, pEmitter->minDirection.z},
    };
    for (const Range &range : ranges)
    {
        // Equal ends are allowed: they stand for a fixed value. The check runs on the finished
        // record, so a minimum given alone is compared with the default maximum as well.
        if (range.max < range.min)
        {
            const toml::node *pNode = table.get(range.pKey);
            DescReader_Error(pReader, pNode ? DescReader_PlaceOf(*pReader, *pNode) : pEmitter->place,
                             std::string("'") + range.pKey + "': every maximum must be at least its minimum");
            // One message for an emitter is enough, as a swapped pair of vectors would otherwise
            // be reported for each axis.
            break;
        }
    }
    // A drawn direction of zero has no length to normalise; some axis must keep away from 0.
    const LevelVec3 &dMax = pEmitter->maxDirection, &dMin = pEmitter->minDirection;
    // Zero can be drawn only if it lies within all three ranges at once. From [-1, 1, -1] to [1,
    // 2, 1] passes, because y stays at 1 or more; from [-1, 0, -1] to [1, 2, 1] is refused,
    // because y may be exactly 0.
    if (dMin.x <= 0 && dMax.x >= 0 && dMin.y <= 0 && dMax.y >= 0 && dMin.z <= 0 && dMax.z >= 0)
        DescReader_Error(pReader, pEmitter->place,
                         "[[emitter]]: the direction range must leave out the zero vector (keep one "
                         "axis's range above or below 0)");
}

// An array of [x, y, z] knots under `knots` (a route) or `route` (a trial's).
static void ReadKnots(DescReader *pReader, const toml::table &table, const char *pKey, const char *pWhat,
                      const LevelPlace &place, std::vector<LevelVec3> *pOut)
{
    // An absent key, a value that is no array and an empty array end in the same message. It is
    // put at the place the caller passes in, since there may be no node to point at.
    const toml::array *pKnots = table.get(pKey) ? table.get(pKey)->as_array() : nullptr;
    if (!pKnots || pKnots->empty())
        DescReader_Error(pReader, place,
                         std::string(pWhat) + " needs '" + pKey + "', an array of at least one [x, y, z]");
    else if (!DescReader_CheckCount(pReader, *table.get(pKey), pKey, pKnots->size(), LEVEL_MAX_ROUTE_KNOTS))
        pKnots = nullptr;
    // A null pKnots skips the loop, so a list over the limit adds no knots at all. Otherwise a bad
    // knot is reported and left out and the rest are kept, which can make pOut shorter than the
    // array.
    for (size_t i = 0; pKnots && i < pKnots->size(); ++i)
    {
        const toml::array *pKnot = pKnots->get(i)->as_array();
        double v[3];
        bool bGood = pKnot && pKnot->size() == 3;
        for (size_t k = 0; bGood && k < 3; ++k)
            bGood = DescReader_ToNumber(*pKnot->get(k), &v[k]);
        // bGood covers the type, the count of three and each number, so v is complete in the
        // branches after this one. The number in the message below counts from 0 in the written
        // array, not in pOut.
        if (!bGood)
            DescReader_ErrorAt(pReader, *pKnots->get(i), "every knot must be [x, y, z]");
        else if (std::fabs(v[0]) > LEVEL_COORDINATE_LIMIT || std::fabs(v[1]) > LEVEL_COORDINATE_LIMIT ||
                 std::fabs(v[2]) > LEVEL_COORDINATE_LIMIT)
            DescReader_ErrorAt(pReader, *pKnots->get(i),
                               "knot " + std::to_string(i) + " lies outside the level's +/-" +
                                   std::to_string((int)LEVEL_COORDINATE_LIMIT) + " units");
        else
            pOut->push_back({v[0], v[1], v[2]});
    }
}

// Name and position are required; width, height and facing keep the record's defaults if they are
// left out. That names are unique is checked later by CheckTrials, which needs the whole list.
static void ReadCheckpoint(DescReader *pReader, const toml::table &table, LevelCheckpoint *pCheckpoint)
{
    const char *pWhat = "[[checkpoint]]";
    DescReader_CheckKeys(pReader, table, pWhat, {"name", "at", "width", "height", "facing"});
    pCheckpoint->place = DescReader_PlaceOf(*pReader, table);
    if (DescReader_Require(pReader, table, "name", pWhat))
        DescReader_GetName(pReader, table, "name", TRIAL_NAME_LENGTH - 1, DescName_Word, &pCheckpoint->name);
    if (DescReader_Require(pReader, table, "at", pWhat))
        GetPosition(pReader, table, "at", &pCheckpoint->at);
    GetLength(pReader, table, "width", &pCheckpoint->width);
    GetLength(pReader, table, "height", &pCheckpoint->height);
    DescReader_GetNumberIn(pReader, table, "facing", -360.0, 360.0, &pCheckpoint->facing);
}

static void ReadTrial(DescReader *pReader, const toml::table &table, LevelTrial *pTrial)
{
    const char *pWhat = "[[trial]]";
    DescReader_CheckKeys(pReader, table, pWhat, {"name", "checkpoints", "gold", "silver", "bronze", "route"});
    pTrial->place = DescReader_PlaceOf(*pReader, table);
    if (DescReader_Require(pReader, table, "name", pWhat))
        DescReader_GetName(pReader, table, "name", TRIAL_NAME_LENGTH - 1, DescName_Word, &pTrial->name);
    if (DescReader_Require(pReader, table, "checkpoints", pWhat) &&
        GetStrings(pReader, table, "checkpoints", &pTrial->checkpoints, &pTrial->checkpointPlaces))
    {
        const toml::node &node = *table.get("checkpoints");
        // Two is the least because the start and the finish are themselves checkpoints of the
        // list.
        if (pTrial->checkpoints.size() < 2 || pTrial->checkpoints.size() > TRIAL_MAX_GATES)
            DescReader_ErrorAt(pReader, node,
                               "a trial runs through 2 to " + std::to_string(TRIAL_MAX_GATES) +
                                   " checkpoints, its start first and its finish last");
        // Compares neighbours only, starting with the second name. A, B, A is a valid course that
        // returns to its start, while A, A is refused.
        for (size_t i = 1; i < pTrial->checkpoints.size(); ++i)
        {
            if (pTrial->checkpoints[i] == pTrial->checkpoints[i - 1])
                DescReader_Error(pReader, pTrial->checkpointPlaces[i],
                                 "checkpoint \"" + pTrial->checkpoints[i] +
                                     "\" follows itself: a runner cannot pass a gate twice in a row");
        }
    }
    // Indexed by TrialMedal, so the order must match the enumerators; medalTimes uses the same
    // index.
    static constexpr const char *kMedals[TrialMedal_Max] = {"gold", "silver", "bronze"};
    // The limit is kept in milliseconds and a description gives seconds. The lower bound of 0.001
    // below is accordingly one millisecond.
    const double kMaxSeconds = TRIAL_MAX_TIME / 1000.0;
    bool bAll = true;
    for (int medal = 0; medal < TrialMedal_Max; ++medal)
    {
        // bAll comes last on purpose. In front, the short circuit would skip the remaining medals
        // after the first failure, and their mistakes would go unreported.
        bAll = DescReader_Require(pReader, table, kMedals[medal], pWhat) &&
               DescReader_GetNumberIn(pReader, table, kMedals[medal], 0.001, kMaxSeconds, &pTrial->medalTimes[medal]) &&
               bAll;
    }
    // The order is judged only when all three times were read, which also means that 'silver'
    // exists for the message to point at. Equal times are refused too.
    if (bAll && !(pTrial->medalTimes[TrialMedal_Gold] < pTrial->medalTimes[TrialMedal_Silver] &&
                  pTrial->medalTimes[TrialMedal_Silver] < pTrial->medalTimes[TrialMedal_Bronze]))
        DescReader_ErrorAt(pReader, *table.get("silver"), "the medal times must rise: gold < silver < bronze (seconds)");
    if (table.contains("route"))
    {
        pTrial->routePlace = DescReader_PlaceOf(*pReader, *table.get("route"));
        ReadKnots(pReader, table, "route", pWhat, pTrial->place, &pTrial->route);
        // ReadKnots applies the general limit of a level's route; a trial has this limit of its
        // own, tested on the knots that were accepted.
        if (pTrial->route.size() > TRIAL_MAX_ROUTE_KNOTS)
            DescReader_Error(pReader, pTrial->routePlace,
                             "a trial's route holds at most " + std::to_string(TRIAL_MAX_ROUTE_KNOTS) + " knots");
    }
}

// Names given by trials must be checkpoints of the level, and names of both kinds unique.
static void CheckTrials(DescReader *pReader, LevelDesc *pDesc)
{
    // Runs after both arrays have been read, because a trial may name any checkpoint of the
    // description. The index is valid: with more than TRIAL_MAX_CHECKPOINTS entries, the one at
    // that index exists and is the first beyond the limit.
    if (pDesc->checkpoints.size() > TRIAL_MAX_CHECKPOINTS)
        DescReader_Error(pReader, pDesc->checkpoints[TRIAL_MAX_CHECKPOINTS].place,
                         std::to_string(pDesc->checkpoints.size()) + " checkpoints; a level holds at most " +
                             std::to_string(TRIAL_MAX_CHECKPOINTS) + " (this is the first too many)");
    if (pDesc->trials.size() > TRIAL_MAX_TRIALS)
        DescReader_Error(pReader, pDesc->trials[TRIAL_MAX_TRIALS].place,
                         std::to_string(pDesc->trials.size()) + " trials; a level holds at most " +
                             std::to_string(TRIAL_MAX_TRIALS) + " (this is the first too many)");
    // Each name is compared with the earlier ones only, so the message lands on the later of the
    // two. Empty names are skipped, as a missing name has already been reported and two of them
    // are not a real clash.
    for (size_t i = 0; i < pDesc->checkpoints.size(); ++i)
    {
        for (size_t j = 0; j < i; ++j)
        {
            if (!pDesc->checkpoints[i].name.empty() && pDesc->checkpoints[i].name == pDesc->checkpoints[j].name)
                DescReader_Error(pReader, pDesc->checkpoints[i].place,
                                 "two checkpoints are named \"" + pDesc->checkpoints[i].name + "\"");
        }
    }
    for (size_t i = 0; i < pDesc->trials.size(); ++i)
    {
        const LevelTrial &trial = pDesc->trials[i];
        for (size_t j = 0; j < i; ++j)
        {
            if (!trial.name.empty() && EqualNoCase(trial.name, pDesc->trials[j].name.c_str()))
                DescReader_Error(pReader, trial.place, "two trials are named \"" + trial.name +
                                                           "\" (letter case aside: records are kept by name)");
        }
        // The lookup is exact, letter case included, unlike the comparison of trial names above.
        // checkpointPlaces runs parallel to checkpoints, so the message points at the wrong entry
        // itself and not at the trial.
        for (size_t k = 0; k < trial.checkpoints.size(); ++k)
        {
            bool bFound = false;
            for (const LevelCheckpoint &checkpoint : pDesc->checkpoints)
                bFound = bFound || checkpoint.name == trial.checkpoints[k];
            if (!bFound)
                DescReader_Error(pReader, trial.checkpointPlaces[k],
                                 "trial \"" + trial.name + "\" names no checkpoint \"" + trial.checkpoints[k] + "\"");
        }
    }
}

static void ReadSky(DescReader *pReader, const toml::table &table, LevelSky *pSky)
{
    DescReader_CheckKeys(pReader, table, "[sky]", {"radius", "segments", "rings", SURFACE_KEYS});
    pSky->bPresent = true;
    pSky->place = DescReader_PlaceOf(*pReader, table);
    // Place and scale are set before ReadSurfaceKeys, which overwrites just what the table gives.
    // Done afterwards, they would wipe out a scale or a texture's place read from the description.
    pSky->surface.place = pSky->place;
    pSky->surface.scaleU = pSky->surface.scaleV = 1.0;
    ReadSurfaceKeys(pReader, table, &pSky->surface);
    // The number is stored before it is tested, so the message is what marks a radius of 190 or
    // more as wrong. The test is skipped when the key is absent.
    if (DescReader_GetPositive(pReader, table, "radius", &pSky->radius) && pSky->radius >= 190.0)
        DescReader_ErrorAt(pReader, *table.get("radius"),
                           "the sky's radius must stay inside the far plane (under 190)");
    int64_t value;
    if (DescReader_GetInteger(pReader, table, "segments", 3, 64, &value))
        pSky->segments = (int)value;
    if (DescReader_GetInteger(pReader, table, "rings", 2, 32, &value))
        pSky->rings = (int)value;
}

static void ReadWorld(DescReader *pReader, const toml::table &table, LevelDesc *pDesc)
{
    DescReader_CheckKeys(pReader, table, "[world]", {"name", "tile", "collision_cell", "sun", "ambient"});
    // Marks the section as present even if its contents turn out to be faulty, so that ReadRoot
    // does not go on to say that a [world] is missing.
    pDesc->bWorld = true;
    pDesc->worldPlace = DescReader_PlaceOf(*pReader, table);
    if (DescReader_Require(pReader, table, "name", "[world]"))
        DescReader_GetName(pReader, table, "name", LEVEL_NAME_LENGTH, DescName_Text, &pDesc->worldName);
    // Only for a key that is there but gave no name; a missing key has been reported by the
    // Require above.
    if (pDesc->worldName.empty() && table.contains("name"))
        DescReader_Error(pReader, pDesc->worldPlace, "the world needs a name: its children name it as their parent");
    // Finer tiles or cells only make more meshes or triangles than the engine holds, and far
    // more work before that shows.
    if (DescReader_GetPositive(pReader, table, "tile", &pDesc->tile) && pDesc->tile < LEVEL_MIN_TILE)
        DescReader_ErrorAt(pReader, *table.get("tile"),
                           "'tile' must be at least " + std::to_string((int)LEVEL_MIN_TILE));
    else if (pDesc->tile > 2 * LEVEL_COORDINATE_LIMIT)
        DescReader_ErrorAt(pReader, *table.get("tile"),
                           "'tile' must be at most " + std::to_string((int)(2 * LEVEL_COORDINATE_LIMIT)) +
                               ", the level's length");
    // Exactly 16 is still accepted. The lower bound sits in the else branch because a value cannot
    // break both rules, so at most one of these two messages appears.
    if (DescReader_GetPositive(pReader, table, "collision_cell", &pDesc->collisionCell) && pDesc->collisionCell > 16.0)
        DescReader_ErrorAt(pReader, *table.get("collision_cell"),
                           "'collision_cell' above 16 makes the ground tests imprecise; use 16 or less");
    else if (pDesc->collisionCell < LEVEL_MIN_COLLISION_CELL)
        DescReader_ErrorAt(pReader, *table.get("collision_cell"), "'collision_cell' must be at least 0.25");
    // Only all three components at 0 are refused, since such a vector gives no direction. [0, -1,
    // 0] is fine.
    if (DescReader_GetVec3In(pReader, table, "sun", -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, &pDesc->sun) &&
        pDesc->sun.x == 0 && pDesc->sun.y == 0 && pDesc->sun.z == 0)
        DescReader_ErrorAt(pReader, *table.get("sun"), "'sun' must not be the zero vector");
    if (DescReader_GetNumber(pReader, table, "ambient", &pDesc->ambient) && (pDesc->ambient < 0 || pDesc->ambient > 1))
        DescReader_ErrorAt(pReader, *table.get("ambient"), "'ambient' must lie from 0 to 1");
}

// Returns null both for an absent section and for a key that is not a table, and only the second
// gets a message. The caller can thus simply skip the section in either case.
static const toml::table *GetTable(DescReader *pReader, const toml::table &root, const char *pKey)
{
    const toml::node *pNode = root.get(pKey);
    if (!pNode)
        return nullptr;
    const toml::table *pTable = pNode->as_table();
    if (!pTable)
        DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' must be a table ([" + pKey + "])");
    return pTable;
}

static void ReadRoot(DescReader *pReader, const toml::table &root, LevelDesc *pDesc)
{
    DescReader_CheckKeys(pReader, root, "the description",
                         {"scene", "world", "sky", "navigation", "route", "block", "ramp", "prism", "floor", "beam",
                          "hotspot", "ledge", "wallrun", "climb", "vault", "edgejump", "mesh", "trickmul", "actor",
                          "emitter", "checkpoint", "trial"});
    if (DescReader_Require(pReader, root, "scene", "the description") &&
        DescReader_GetName(pReader, root, "scene", LEVEL_TEXTURE_NAME_LENGTH, DescName_Text, &pDesc->scene))
    {
        pDesc->scenePlace = DescReader_PlaceOf(*pReader, *root.get("scene"));
        // The shortest name accepted has five characters: at least one in front of ".qns". The
        // size test comes first because compare with a start of size() - 4 would wrap round on a
        // shorter string and throw.
        const std::string &scene = pDesc->scene;
        // The race takes the first chunk whose name ends in these four letters exactly.
        if (scene.size() < 5 || scene.compare(scene.size() - 4, 4, ".qns") != 0)
            DescReader_Error(pReader, pDesc->scenePlace,
                             "'scene' must end in \".qns\" (lower case), such as 'levels\\city\\city.qns'");
        std::string nameError;
        // Tested before the general name check so that a path with forward slashes gets the
        // message that explains the right spelling.
        if (scene.find('/') != std::string::npos)
            DescReader_Error(pReader, pDesc->scenePlace,
                             "'scene' uses the engine's backslashes, such as 'levels\\city\\city.qns'");
        // It is also where --folder writes it: never outside the data folder.
        else if (!PakWriter_IsValidName(scene, &nameError))
            DescReader_Error(pReader, pDesc->scenePlace, "'scene' must lie below the data folder: " + nameError);
    }
    if (const toml::table *pWorld = GetTable(pReader, root, "world"))
        ReadWorld(pReader, *pWorld, pDesc);
    if (const toml::table *pSky = GetTable(pReader, root, "sky"))
        ReadSky(pReader, *pSky, &pDesc->sky);
    if (const toml::table *pNavigation = GetTable(pReader, root, "navigation"))
    {
        DescReader_CheckKeys(pReader, *pNavigation, "[navigation]", {"cell"});
        pDesc->navigation.bPresent = true;
        pDesc->navigation.place = DescReader_PlaceOf(*pReader, *pNavigation);
        DescReader_GetPositive(pReader, *pNavigation, "cell", &pDesc->navigation.cell);
    }
    if (const toml::table *pRoute = GetTable(pReader, root, "route"))
    {
        DescReader_CheckKeys(pReader, *pRoute, "[route]", {"knots", "running"});
        pDesc->bRoute = true;
        pDesc->routePlace = DescReader_PlaceOf(*pReader, *pRoute);
        // 'knots' is required once there is a [route], whereas 'running' may be left out. Both use
        // ReadKnots, and the running route then has a smaller limit of its own tested as well.
        ReadKnots(pReader, *pRoute, "knots", "[route]", pDesc->routePlace, &pDesc->routeKnots);
        if (pRoute->contains("running"))
        {
            pDesc->runningPlace = DescReader_PlaceOf(*pReader, *pRoute->get("running"));
            ReadKnots(pReader, *pRoute, "running", "[route]", pDesc->runningPlace, &pDesc->runningKnots);
            if (pDesc->runningKnots.size() > RUNNING_ROUTE_MAX_KNOTS)
                DescReader_Error(pReader, pDesc->runningPlace,
                                 "the running route holds at most " + std::to_string(RUNNING_ROUTE_MAX_KNOTS) + " knots");
        }
    }

    // Blocks, ramps, prisms, floors and beams are gathered in one list in this order, whatever
    // order the description has them in. Their kind is set by each reader, so later code can tell
    // them apart.
    DescReader_ReadArray(pReader, root, "block", &pDesc->shapes,
                         [&](const toml::table &t, LevelShape *p) { ReadBlock(pReader, t, LevelShape_Box, p); });
    DescReader_ReadArray(pReader, root, "ramp", &pDesc->shapes,
                         [&](const toml::table &t, LevelShape *p) { ReadBlock(pReader, t, LevelShape_Wedge, p); });
    DescReader_ReadArray(pReader, root, "prism", &pDesc->shapes,
                         [&](const toml::table &t, LevelShape *p) { ReadPrism(pReader, t, p); });
    DescReader_ReadArray(pReader, root, "floor", &pDesc->shapes,
                         [&](const toml::table &t, LevelShape *p) { ReadFloor(pReader, t, p); });
    DescReader_ReadArray(pReader, root, "beam", &pDesc->shapes,
                         [&](const toml::table &t, LevelShape *p) { ReadBeam(pReader, t, p); });
    DescReader_ReadArray(pReader, root, "hotspot", &pDesc->hotSpots,
                         [&](const toml::table &t, LevelHotSpot *p) { ReadHotSpot(pReader, t, p); });
    // Ties each key to its helper kind so that one loop can read all five. The helpers end up in
    // one list in this order, grouped by kind.
    static constexpr struct
    {
        const char *pKey;
        LevelHelperKind kind;
    } kHelpers[] = {{"ledge", LevelHelper_Ledge},
                    {"wallrun", LevelHelper_WallRun},
                    {"climb", LevelHelper_Climb},
                    {"vault", LevelHelper_Vault},
                    {"edgejump", LevelHelper_EdgeJump}};
    for (const auto &helper : kHelpers)
        DescReader_ReadArray(pReader, root, helper.pKey, &pDesc->helpers,
                             [&](const toml::table &t, LevelHelper *p) { ReadHelper(pReader, t, helper.kind, p); });
    DescReader_ReadArray(pReader, root, "mesh", &pDesc->meshes,
                         [&](const toml::table &t, LevelMesh *p) { ReadMesh(pReader, t, p); });
    DescReader_ReadArray(pReader, root, "trickmul", &pDesc->actors,
                         [&](const toml::table &t, LevelActor *p) { ReadActor(pReader, t, true, p); });
    DescReader_ReadArray(pReader, root, "actor", &pDesc->actors,
                         [&](const toml::table &t, LevelActor *p) { ReadActor(pReader, t, false, p); });
    DescReader_ReadArray(pReader, root, "emitter", &pDesc->emitters,
                         [&](const toml::table &t, LevelEmitter *p) { ReadEmitter(pReader, t, p); });
    DescReader_ReadArray(pReader, root, "checkpoint", &pDesc->checkpoints,
                         [&](const toml::table &t, LevelCheckpoint *p) { ReadCheckpoint(pReader, t, p); });
    DescReader_ReadArray(pReader, root, "trial", &pDesc->trials,
                         [&](const toml::table &t, LevelTrial *p) { ReadTrial(pReader, t, p); });
    // Must stay after the checkpoints and trials have been read; before that it would find unknown
    // names everywhere or nothing to check.
    CheckTrials(pReader, pDesc);

    // Everything but meshes hangs below the world.
    LevelPlace worldless;
    // A [route] is not in this list, so it needs no [world]. Without a [world] or a mesh, however,
    // a description with only a route is refused by the last check below as holding nothing.
    bool bNeedsWorld = !pDesc->shapes.empty() || !pDesc->hotSpots.empty() || !pDesc->helpers.empty() ||
                       !pDesc->actors.empty() || !pDesc->emitters.empty() || pDesc->sky.bPresent ||
                       pDesc->navigation.bPresent || !pDesc->checkpoints.empty() || !pDesc->trials.empty();
    if (bNeedsWorld && !pDesc->bWorld)
        DescReader_Error(pReader, worldless,
                         "static geometry, hot spots, actors, emitters, a sky, a navigation map or trials need a [world]");
    if (!bNeedsWorld && !pDesc->bWorld && pDesc->meshes.empty())
        DescReader_Error(pReader, worldless, "the description holds neither a [world] nor any [[mesh]]");
}

// Operations

const char *LevelDesc_SideName(LevelSide side)
{
    // The bounds are tested before the table is indexed, so a value outside the enumeration gives
    // "?" in a message and no read past the table.
    return side >= 0 && side < LevelSide_Max ? kSideNames[side] : "?";
}

uint32_t LevelDesc_FlagFromName(const std::string &name)
{
    // The first name that matches without regard to letter case gives the value. An unknown or
    // empty name gives 0, which GetFlags reports as an error.
    for (const sceneFileValueName *pFlag = kHotSpotFlagNames; pFlag->pName; ++pFlag)
    {
        if (EqualNoCase(name, pFlag->pName))
            return pFlag->value;
    }
    return 0;
}

// Works on text already in memory; fileName serves for messages and for the folder only, and is
// not opened here. The record is reset first, so one that was used before carries nothing over
// into lists that are only appended to.
bool LevelDesc_Parse(const std::string &text, const std::string &fileName, LevelDesc *pDesc, LevelDiag *pDiag)
{
    *pDesc = LevelDesc();
    pDesc->fileName = fileName;
    // The folder part of the name as given: "levels/city.toml" gives "levels", and a bare
    // "city.toml" gives an empty string.
    pDesc->folder = std::filesystem::path(fileName).parent_path().string();
    pDiag->fileName = fileName;
    // Places leave the file to the diagnostics, which name the description.
    DescReader reader{pDiag};
    return DescReader_Read(&reader, text, fileName, [&](const toml::table &root) { ReadRoot(&reader, root, pDesc); });
}

bool LevelDesc_Load(const char *pPath, LevelDesc *pDesc, LevelDiag *pDiag)
{
    // Set before the file is read, so that the message about a file that cannot be read already
    // names it. In that case *pDesc is left untouched, because only LevelDesc_Parse resets it.
    pDiag->fileName = pPath;
    std::string text, error;
    if (!DescReader_ReadFile(pPath, &text, &error))
    {
        // An empty place, since a file that could not be read has no line to point at.
        LevelDiag_Error(pDiag, LevelPlace(), error);
        return false;
    }
    return LevelDesc_Parse(text, pPath, pDesc, pDiag);
}
