// Reading level descriptions from TOML. toml++ keeps the source place of every node, so a message
// can point at the key or value it is about.
#include "tools/leveldesc.h"

#include "qnengine/qnplatform.h"
#include "tools/pakwriter.h"

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string_view>

// Constants

struct BlendName
{
    const char *pName;
    uint32_t factor;
};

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

static constexpr const char *kSideNames[LevelSide_Max] = {"+x", "-x", "+z", "-z"};

// A description places the game's classes after the runners and hot spots as plain actors.
static constexpr int kFirstPlacedActorClass = GameActorClass_TrickMul;

// Keys every surface understands, alone or as an inline table.
#define SURFACE_KEYS "texture", "scale", "fit", "tint", "along_z"

// Records

struct Reader
{
    LevelDiag *pDiag;
    bool bOk = true;
};

// Module globals: none.

// Internal functions: places and messages

static LevelPlace PlaceOf(const toml::source_region &region)
{
    LevelPlace place;
    place.line = (int)region.begin.line;
    place.column = (int)region.begin.column;
    return place;
}

static LevelPlace PlaceOf(const toml::node &node)
{
    return PlaceOf(node.source());
}

static void Error(Reader *pReader, const LevelPlace &place, const std::string &text)
{
    LevelDiag_Error(pReader->pDiag, place, text);
    pReader->bOk = false;
}

static bool EqualNoCase(const std::string &a, const char *pB)
{
    size_t length = std::strlen(pB);
    if (a.size() != length)
        return false;
    for (size_t i = 0; i < length; ++i)
    {
        char ca = a[i], cb = pB[i];
        if (ca >= 'A' && ca <= 'Z')
            ca = (char)(ca - 'A' + 'a');
        if (cb >= 'A' && cb <= 'Z')
            cb = (char)(cb - 'A' + 'a');
        if (ca != cb)
            return false;
    }
    return true;
}

// Unknown keys are the commonest slip (a misspelt key silently ignored would be worse).
static void CheckKeys(Reader *pReader, const toml::table &table, const char *pWhat,
                      std::initializer_list<const char *> allowed)
{
    for (auto &&[key, value] : table)
    {
        bool bKnown = false;
        for (const char *pAllowed : allowed)
            bKnown = bKnown || key.str() == pAllowed;
        if (!bKnown)
        {
            std::string list;
            for (const char *pAllowed : allowed)
                list += (list.empty() ? "" : ", ") + std::string(pAllowed);
            Error(pReader, PlaceOf(key.source()),
                  "unknown key '" + std::string(key.str()) + "' in " + pWhat + " (known: " + list + ")");
        }
    }
}

static bool Require(Reader *pReader, const toml::table &table, const char *pKey, const char *pWhat)
{
    if (table.contains(pKey))
        return true;
    Error(pReader, PlaceOf(table), std::string(pWhat) + " needs '" + pKey + "'");
    return false;
}

// The names of a list of flags, for messages: "force, size, spin, colour".
static std::string KnownNames(const sceneFileValueName *pNames)
{
    std::string known;
    for (; pNames->pName; ++pNames)
        known += std::string(known.empty() ? "" : ", ") + pNames->pName;
    return known;
}

// Internal functions: typed values

static bool ToNumber(const toml::node &node, double *pValue)
{
    if (auto v = node.value_exact<int64_t>())
    {
        *pValue = (double)*v;
        return true;
    }
    if (auto v = node.value_exact<double>())
    {
        *pValue = *v;
        return std::isfinite(*v);
    }
    return false;
}

static bool GetNumber(Reader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    if (!ToNumber(*pNode, pValue))
    {
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be a number");
        return false;
    }
    return true;
}

static bool GetPositive(Reader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    double value;
    if (!GetNumber(pReader, table, pKey, &value))
        return false;
    if (!(value > 0))
    {
        Error(pReader, PlaceOf(*table.get(pKey)), std::string("'") + pKey + "' must be greater than 0");
        return false;
    }
    *pValue = value;
    return true;
}

static bool GetInteger(Reader *pReader, const toml::table &table, const char *pKey, int64_t low, int64_t high,
                       int64_t *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    auto value = pNode->value_exact<int64_t>();
    if (!value || *value < low || *value > high)
    {
        Error(pReader, PlaceOf(*pNode),
              std::string("'") + pKey + "' must be a whole number from " + std::to_string(low) + " to " +
                  std::to_string(high));
        return false;
    }
    *pValue = *value;
    return true;
}

static bool GetBool(Reader *pReader, const toml::table &table, const char *pKey, bool *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    auto value = pNode->value_exact<bool>();
    if (!value)
    {
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be true or false");
        return false;
    }
    *pValue = *value;
    return true;
}

static bool GetString(Reader *pReader, const toml::table &table, const char *pKey, std::string *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    auto value = pNode->value_exact<std::string>();
    if (!value)
    {
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be a string");
        return false;
    }
    *pValue = *value;
    return true;
}

// Names go into fixed fields of the scene file: printable ASCII, never cut.
static bool GetName(Reader *pReader, const toml::table &table, const char *pKey, size_t maxLength, std::string *pValue)
{
    std::string value;
    if (!GetString(pReader, table, pKey, &value))
        return false;
    const toml::node *pNode = table.get(pKey);
    if (value.size() > maxLength)
    {
        Error(pReader, PlaceOf(*pNode),
              std::string("'") + pKey + "' \"" + value + "\" is " + std::to_string(value.size()) +
                  " characters long; its field holds at most " + std::to_string(maxLength));
        return false;
    }
    for (char c : value)
    {
        if (c < 0x20 || c > 0x7E)
        {
            Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' may hold only printable ASCII characters");
            return false;
        }
    }
    *pValue = value;
    return true;
}

// A texture is NAME.png found in the textures' folders and NAME.dds beside the scene: a plain
// file name, so that nothing is read or written anywhere else.
static bool GetTextureName(Reader *pReader, const toml::table &table, const char *pKey, std::string *pValue)
{
    if (!GetName(pReader, table, pKey, LEVEL_TEXTURE_NAME_LENGTH - 4, pValue))
        return false;
    if (pValue->find_first_of("\\/:") != std::string::npos || *pValue == "." || *pValue == "..")
    {
        Error(pReader, PlaceOf(*table.get(pKey)),
              std::string("'") + pKey + "' \"" + *pValue + "\" names a file of the textures' folder: no folders, no '..'");
        pValue->clear();
        return false;
    }
    return true;
}

static bool GetNumbers(Reader *pReader, const toml::table &table, const char *pKey, size_t count, double *pValues)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    const toml::array *pArray = pNode->as_array();
    bool bGood = pArray && pArray->size() == count;
    for (size_t i = 0; bGood && i < count; ++i)
        bGood = ToNumber(*pArray->get(i), &pValues[i]);
    if (!bGood)
    {
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be an array of " + std::to_string(count) +
                                            " numbers");
        return false;
    }
    return true;
}

static bool GetVec3(Reader *pReader, const toml::table &table, const char *pKey, LevelVec3 *pValue)
{
    double v[3];
    if (!GetNumbers(pReader, table, pKey, 3, v))
        return false;
    *pValue = {v[0], v[1], v[2]};
    return true;
}

// Coordinates and lengths of the level's space are checked as they are read, before anything is
// built from them: the work of building grows with them, and nothing outside the level's bounds
// can be raced.
static bool InSpace(Reader *pReader, const toml::table &table, const char *pKey, const double *pValues, size_t count,
                    bool bLength)
{
    const double limit = bLength ? 2 * LEVEL_COORDINATE_LIMIT : LEVEL_COORDINATE_LIMIT;
    for (size_t i = 0; i < count; ++i)
    {
        if (std::fabs(pValues[i]) > limit)
        {
            char value[32];
            std::snprintf(value, sizeof(value), "%g", pValues[i]);
            Error(pReader, PlaceOf(*table.get(pKey)),
                  std::string("'") + pKey + "' holds " + value +
                      (bLength ? ", longer than the level's " + std::to_string((int)limit) + " units"
                               : ", outside the level's +/-" + std::to_string((int)limit) + " units"));
            return false;
        }
    }
    return true;
}

static bool GetPosition(Reader *pReader, const toml::table &table, const char *pKey, LevelVec3 *pValue)
{
    LevelVec3 value;
    if (!GetVec3(pReader, table, pKey, &value))
        return false;
    const double values[3] = {value.x, value.y, value.z};
    if (!InSpace(pReader, table, pKey, values, 3, false))
        return false;
    *pValue = value;
    return true;
}

static bool GetCoordinates(Reader *pReader, const toml::table &table, const char *pKey, size_t count, double *pValues)
{
    return GetNumbers(pReader, table, pKey, count, pValues) && InSpace(pReader, table, pKey, pValues, count, false);
}

static bool GetCoordinate(Reader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    double value;
    if (!GetNumber(pReader, table, pKey, &value) || !InSpace(pReader, table, pKey, &value, 1, false))
        return false;
    *pValue = value;
    return true;
}

static bool GetLength(Reader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    double value;
    if (!GetPositive(pReader, table, pKey, &value) || !InSpace(pReader, table, pKey, &value, 1, true))
        return false;
    *pValue = value;
    return true;
}

static bool GetColour(Reader *pReader, const toml::table &table, const char *pKey, LevelColour *pColour)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    const toml::array *pArray = pNode->as_array();
    int64_t c[4] = {255, 255, 255, 255};
    bool bGood = pArray && (pArray->size() == 3 || pArray->size() == 4);
    for (size_t i = 0; bGood && i < pArray->size(); ++i)
    {
        auto value = pArray->get(i)->value_exact<int64_t>();
        bGood = value && *value >= 0 && *value <= 255;
        if (bGood)
            c[i] = *value;
    }
    if (!bGood)
    {
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be [red, green, blue] or [red, green, blue, "
                                                                  "alpha], each 0 to 255");
        return false;
    }
    *pColour = {(uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2], (uint8_t)c[3]};
    return true;
}

static bool GetStrings(Reader *pReader, const toml::table &table, const char *pKey, std::vector<std::string> *pValues,
                       std::vector<LevelPlace> *pPlaces)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    const toml::array *pArray = pNode->as_array();
    bool bGood = pArray != nullptr;
    for (size_t i = 0; bGood && i < pArray->size(); ++i)
    {
        auto value = pArray->get(i)->value_exact<std::string>();
        bGood = value.has_value();
        if (bGood)
        {
            pValues->push_back(*value);
            pPlaces->push_back(PlaceOf(*pArray->get(i)));
        }
    }
    if (!bGood)
    {
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be an array of strings");
        return false;
    }
    return true;
}

static bool GetFlags(Reader *pReader, const toml::table &table, const char *pKey, uint32_t *pFlags)
{
    std::vector<std::string> names;
    std::vector<LevelPlace> places;
    if (!GetStrings(pReader, table, pKey, &names, &places))
        return false;
    for (size_t i = 0; i < names.size(); ++i)
    {
        uint32_t flag = LevelDesc_FlagFromName(names[i]);
        if (!flag)
            Error(pReader, places[i], "unknown hot spot flag \"" + names[i] + "\" (known: " +
                                          KnownNames(kHotSpotFlagNames) + ")");
        *pFlags |= flag;
    }
    return true;
}

static bool GetSide(Reader *pReader, const toml::table &table, const char *pKey, LevelSide *pSide)
{
    std::string value;
    if (!GetString(pReader, table, pKey, &value))
        return false;
    for (int side = 0; side < LevelSide_Max; ++side)
    {
        if (value == kSideNames[side])
        {
            *pSide = (LevelSide)side;
            return true;
        }
    }
    Error(pReader, PlaceOf(*table.get(pKey)), std::string("'") + pKey + "' must be one of \"+x\", \"-x\", \"+z\", \"-z\"");
    return false;
}

// Internal functions: records

static void ReadSurfaceKeys(Reader *pReader, const toml::table &table, LevelSurface *pSurface)
{
    if (GetTextureName(pReader, table, "texture", &pSurface->texture))
        pSurface->place = PlaceOf(*table.get("texture"));
    const toml::node *pScale = table.get("scale");
    if (pScale)
    {
        double value;
        double pair[2];
        if (ToNumber(*pScale, &value))
            pair[0] = pair[1] = value;
        else if (!GetNumbers(pReader, table, "scale", 2, pair))
            pair[0] = pair[1] = 1.0;
        if (!(pair[0] > 0) || !(pair[1] > 0))
            Error(pReader, PlaceOf(*pScale), "'scale' must be greater than 0");
        else
        {
            pSurface->scaleU = pair[0];
            pSurface->scaleV = pair[1];
        }
    }
    GetBool(pReader, table, "fit", &pSurface->bFit);
    GetBool(pReader, table, "along_z", &pSurface->bAlongZ);
    GetColour(pReader, table, "tint", &pSurface->tint);
}

// A second surface (top, bottom) starts as a copy of the main one; a string names only its texture.
static void ReadSubSurface(Reader *pReader, const toml::table &table, const char *pKey, LevelSurface *pSurface)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return;
    if (pNode->is_string())
    {
        GetTextureName(pReader, table, pKey, &pSurface->texture);
        pSurface->place = PlaceOf(*pNode);
    }
    else if (const toml::table *pTable = pNode->as_table())
    {
        CheckKeys(pReader, *pTable, pKey, {SURFACE_KEYS});
        ReadSurfaceKeys(pReader, *pTable, pSurface);
        if (!pTable->contains("texture"))
            pSurface->place = PlaceOf(*pNode);
    }
    else
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be a texture name or a table of surface keys");
}

static void ReadSurfaces(Reader *pReader, const toml::table &table, LevelShape *pShape)
{
    pShape->side.place = PlaceOf(table);
    ReadSurfaceKeys(pReader, table, &pShape->side);
    pShape->top = pShape->side;
    pShape->bottom = pShape->side;
    ReadSubSurface(pReader, table, "top", &pShape->top);
    ReadSubSurface(pReader, table, "bottom", &pShape->bottom);
}

// min/max, or at (centre of the base) and size.
static void ReadBox(Reader *pReader, const toml::table &table, const char *pWhat, LevelShape *pShape)
{
    bool bMinMax = table.contains("min") || table.contains("max");
    bool bAtSize = table.contains("at") || table.contains("size");
    if (bMinMax == bAtSize)
    {
        Error(pReader, PlaceOf(table), std::string(pWhat) + " needs either 'min' and 'max' or 'at' and 'size'");
        return;
    }
    // A value refused has been said; the order of the corners is checked only on sound ones.
    bool bRead = false;
    if (bMinMax)
    {
        if (Require(pReader, table, "min", pWhat) && Require(pReader, table, "max", pWhat))
        {
            bool bMin = GetPosition(pReader, table, "min", &pShape->min);
            bRead = GetPosition(pReader, table, "max", &pShape->max) && bMin;
        }
    }
    else if (Require(pReader, table, "at", pWhat) && Require(pReader, table, "size", pWhat))
    {
        LevelVec3 at, size;
        double extent[3];
        if (GetPosition(pReader, table, "at", &at) && GetNumbers(pReader, table, "size", 3, extent) &&
            InSpace(pReader, table, "size", extent, 3, true))
        {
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
    if (!(b.x > a.x) || !(b.z > a.z) || (bFlat ? b.y != a.y : !(b.y > a.y)))
        Error(pReader, PlaceOf(table), std::string(pWhat) + ": 'max' must be greater than 'min' on every axis");
}

static void ReadShapeCommon(Reader *pReader, const toml::table &table, LevelShape *pShape)
{
    pShape->place = PlaceOf(table);
    GetName(pReader, table, "name", LEVEL_NAME_LENGTH, &pShape->name);
    GetBool(pReader, table, "collide", &pShape->bCollide);
    GetBool(pReader, table, "walkable", &pShape->bWalkable);
    ReadSurfaces(pReader, table, pShape);
}

static void ReadBlock(Reader *pReader, const toml::table &table, LevelShapeKind kind, LevelShape *pShape)
{
    pShape->kind = kind;
    const char *pWhat = kind == LevelShape_Wedge ? "[[ramp]]" : "[[block]]";
    if (kind == LevelShape_Wedge)
        CheckKeys(pReader, table, pWhat,
                  {"name", "min", "max", "at", "size", "rise", "collide", "walkable", "top", "bottom", SURFACE_KEYS});
    else
        CheckKeys(pReader, table, pWhat,
                  {"name", "min", "max", "at", "size", "collide", "walkable", "top", "bottom", SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    ReadBox(pReader, table, pWhat, pShape);
    if (kind == LevelShape_Wedge && Require(pReader, table, "rise", pWhat))
        GetSide(pReader, table, "rise", &pShape->rise);
}

static void ReadFloor(Reader *pReader, const toml::table &table, LevelShape *pShape)
{
    pShape->kind = LevelShape_Floor;
    CheckKeys(pReader, table, "[[floor]]", {"name", "min", "max", "y", "collide", "walkable", SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    double a[2] = {0, 0}, b[2] = {0, 0}, y = 0;
    if (Require(pReader, table, "min", "[[floor]]") && Require(pReader, table, "max", "[[floor]]"))
    {
        GetCoordinates(pReader, table, "min", 2, a);
        GetCoordinates(pReader, table, "max", 2, b);
    }
    GetCoordinate(pReader, table, "y", &y);
    pShape->min = {a[0], y, a[1]};
    pShape->max = {b[0], y, b[1]};
    pShape->top = pShape->side;
    if (!(b[0] > a[0]) || !(b[1] > a[1]))
        Error(pReader, PlaceOf(table), "[[floor]]: 'max' must be greater than 'min' on both axes ([x, z])");
}

static void ReadPrismKeys(Reader *pReader, const toml::table &table, const char *pWhat, LevelShape *pShape)
{
    if (Require(pReader, table, "centre", pWhat))
        GetPosition(pReader, table, "centre", &pShape->centre);
    if (Require(pReader, table, "radius", pWhat))
        GetLength(pReader, table, "radius", &pShape->radius);
    if (Require(pReader, table, "height", pWhat))
        GetLength(pReader, table, "height", &pShape->height);
    int64_t sides = pShape->sides;
    if (GetInteger(pReader, table, "sides", 3, 64, &sides))
        pShape->sides = (int)sides;
}

static void ReadPrism(Reader *pReader, const toml::table &table, LevelShape *pShape)
{
    pShape->kind = LevelShape_Prism;
    CheckKeys(pReader, table, "[[prism]]",
              {"name", "centre", "radius", "height", "sides", "collide", "walkable", "top", "bottom", SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    ReadPrismKeys(pReader, table, "[[prism]]", pShape);
}

static void ReadBeam(Reader *pReader, const toml::table &table, LevelShape *pShape)
{
    pShape->kind = LevelShape_Beam;
    CheckKeys(pReader, table, "[[beam]]",
              {"name", "from", "to", "width", "thickness", "balance", "balance_name", "collide", "top", "bottom",
               SURFACE_KEYS});
    ReadShapeCommon(pReader, table, pShape);
    if (Require(pReader, table, "from", "[[beam]]") && Require(pReader, table, "to", "[[beam]]"))
    {
        GetPosition(pReader, table, "from", &pShape->from);
        GetPosition(pReader, table, "to", &pShape->to);
    }
    GetLength(pReader, table, "width", &pShape->width);
    GetLength(pReader, table, "thickness", &pShape->thickness);
    GetBool(pReader, table, "balance", &pShape->bBalance);
    GetName(pReader, table, "balance_name", HOTSPOT_NAME_LENGTH, &pShape->balanceName);
    const LevelVec3 &a = pShape->from, &b = pShape->to;
    // Hot spot lines follow the world axes, so a beam must too.
    bool bAlongX = a.z == b.z && a.x != b.x;
    bool bAlongZ = a.x == b.x && a.z != b.z;
    if (a.y != b.y || !(bAlongX || bAlongZ))
        Error(pReader, PlaceOf(table), "[[beam]]: 'from' and 'to' must differ along x or along z only (a beam is "
                                       "level and follows a world axis)");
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

static void ReadPart(Reader *pReader, const toml::table &table, LevelShape *pShape)
{
    std::string shape = "box";
    GetString(pReader, table, "shape", &shape);
    pShape->bCollide = false;
    if (shape == "box" || shape == "wedge")
    {
        pShape->kind = shape == "box" ? LevelShape_Box : LevelShape_Wedge;
        if (shape == "wedge")
            CheckKeys(pReader, table, "part",
                      {"shape", "name", "min", "max", "at", "size", "rise", "top", "bottom", SURFACE_KEYS});
        else
            CheckKeys(pReader, table, "part", {"shape", "name", "min", "max", "at", "size", "top", "bottom", SURFACE_KEYS});
        pShape->place = PlaceOf(table);
        GetName(pReader, table, "name", LEVEL_NAME_LENGTH, &pShape->name);
        ReadSurfaces(pReader, table, pShape);
        ReadBox(pReader, table, "part", pShape);
        if (shape == "wedge" && Require(pReader, table, "rise", "part"))
            GetSide(pReader, table, "rise", &pShape->rise);
    }
    else if (shape == "prism" || shape == "diamond")
    {
        pShape->kind = shape == "prism" ? LevelShape_Prism : LevelShape_Diamond;
        CheckKeys(pReader, table, "part", {"shape", "name", "centre", "radius", "height", "sides", "top", "bottom", SURFACE_KEYS});
        pShape->place = PlaceOf(table);
        GetName(pReader, table, "name", LEVEL_NAME_LENGTH, &pShape->name);
        ReadSurfaces(pReader, table, pShape);
        ReadPrismKeys(pReader, table, "part", pShape);
    }
    else
        Error(pReader, PlaceOf(*table.get("shape")), "'shape' must be \"box\", \"wedge\", \"prism\" or \"diamond\"");
}

static void ReadParts(Reader *pReader, const toml::table &table, std::vector<LevelShape> *pParts)
{
    const toml::node *pNode = table.get("part");
    if (!pNode)
        return;
    const toml::array *pArray = pNode->as_array();
    if (!pArray)
    {
        Error(pReader, PlaceOf(*pNode), "'part' must be an array of tables ([[...part]])");
        return;
    }
    for (const toml::node &item : *pArray)
    {
        const toml::table *pPart = item.as_table();
        if (!pPart)
        {
            Error(pReader, PlaceOf(item), "every part must be a table");
            continue;
        }
        LevelShape shape;
        ReadPart(pReader, *pPart, &shape);
        pParts->push_back(shape);
    }
}

static void ReadHotSpot(Reader *pReader, const toml::table &table, LevelHotSpot *pHotSpot)
{
    CheckKeys(pReader, table, "[[hotspot]]", {"name", "corner_a", "corner_b", "position", "yaw", "flags", "targets"});
    pHotSpot->place = PlaceOf(table);
    if (Require(pReader, table, "name", "[[hotspot]]"))
        GetName(pReader, table, "name", HOTSPOT_NAME_LENGTH, &pHotSpot->name);
    if (Require(pReader, table, "corner_a", "[[hotspot]]") && Require(pReader, table, "corner_b", "[[hotspot]]"))
    {
        GetPosition(pReader, table, "corner_a", &pHotSpot->cornerA);
        GetPosition(pReader, table, "corner_b", &pHotSpot->cornerB);
    }
    GetPosition(pReader, table, "position", &pHotSpot->position);
    GetNumber(pReader, table, "yaw", &pHotSpot->yaw);
    GetFlags(pReader, table, "flags", &pHotSpot->flags);
    std::vector<std::string> targets;
    std::vector<LevelPlace> places;
    if (GetStrings(pReader, table, "targets", &targets, &places))
    {
        if (targets.size() > 2)
            Error(pReader, places[2], "a hot spot has at most two targets");
        for (size_t i = 0; i < targets.size() && i < 2; ++i)
        {
            if (targets[i].size() > HOTSPOT_NAME_LENGTH)
                Error(pReader, places[i], "target \"" + targets[i] + "\" is longer than a hot spot name's " +
                                              std::to_string(HOTSPOT_NAME_LENGTH) + " characters");
            (i == 0 ? pHotSpot->target1 : pHotSpot->target2) = targets[i];
        }
    }
}

static void ReadHelper(Reader *pReader, const toml::table &table, LevelHelperKind kind, LevelHelper *pHelper)
{
    static constexpr const char *kWhat[] = {"[[ledge]]", "[[wallrun]]", "[[climb]]", "[[vault]]", "[[edgejump]]"};
    const char *pWhat = kWhat[kind];
    pHelper->kind = kind;
    pHelper->place = PlaceOf(table);
    switch (kind)
    {
    case LevelHelper_Ledge:
    case LevelHelper_Climb:
        CheckKeys(pReader, table, pWhat, {"name", "block", "side", "inset", "flags"});
        break;
    case LevelHelper_WallRun:
        CheckKeys(pReader, table, pWhat, {"name", "block", "side", "inset", "flags", "bottom", "top"});
        break;
    case LevelHelper_Vault:
        CheckKeys(pReader, table, pWhat, {"name", "block", "inset", "flags"});
        break;
    case LevelHelper_EdgeJump:
        CheckKeys(pReader, table, pWhat, {"name", "from", "side", "to", "both", "inset"});
        break;
    }
    GetName(pReader, table, "name", kind == LevelHelper_EdgeJump ? HOTSPOT_NAME_LENGTH - 2 : HOTSPOT_NAME_LENGTH,
            &pHelper->name);
    const char *pBlockKey = kind == LevelHelper_EdgeJump ? "from" : "block";
    if (Require(pReader, table, pBlockKey, pWhat))
        GetString(pReader, table, pBlockKey, &pHelper->block);
    if (kind != LevelHelper_Vault && Require(pReader, table, "side", pWhat))
        GetSide(pReader, table, "side", &pHelper->side);
    if (kind == LevelHelper_EdgeJump)
    {
        if (Require(pReader, table, "to", pWhat))
            GetString(pReader, table, "to", &pHelper->to);
        GetBool(pReader, table, "both", &pHelper->bBoth);
    }
    if (table.contains("inset"))
    {
        double inset;
        if (GetNumber(pReader, table, "inset", &inset))
        {
            if (inset < 0)
                Error(pReader, PlaceOf(*table.get("inset")), "'inset' must not be negative");
            else
                pHelper->inset = inset;
        }
    }
    if (kind != LevelHelper_EdgeJump)
        GetFlags(pReader, table, "flags", &pHelper->extraFlags);
    if (kind == LevelHelper_WallRun)
    {
        GetNumber(pReader, table, "bottom", &pHelper->bottom);
        GetNumber(pReader, table, "top", &pHelper->top);
    }
}

static void ReadMesh(Reader *pReader, const toml::table &table, LevelMesh *pMesh)
{
    CheckKeys(pReader, table, "[[mesh]]", {"name", "at", "yaw", "part"});
    pMesh->place = PlaceOf(table);
    if (Require(pReader, table, "name", "[[mesh]]"))
        GetName(pReader, table, "name", LEVEL_NAME_LENGTH, &pMesh->name);
    GetPosition(pReader, table, "at", &pMesh->position);
    GetNumber(pReader, table, "yaw", &pMesh->yaw);
    ReadParts(pReader, table, &pMesh->parts);
    if (pMesh->parts.empty())
        Error(pReader, pMesh->place, "[[mesh]] needs at least one [[mesh.part]]");
}

static void ReadActor(Reader *pReader, const toml::table &table, bool bTrickMul, LevelActor *pActor)
{
    pActor->place = PlaceOf(table);
    if (bTrickMul)
    {
        CheckKeys(pReader, table, "[[trickmul]]", {"name", "at"});
        pActor->className = GAME_ACTORCLASS_TRICKMUL;
        if (Require(pReader, table, "at", "[[trickmul]]"))
            GetPosition(pReader, table, "at", &pActor->position);
        GetName(pReader, table, "name", LEVEL_NAME_LENGTH, &pActor->name);
        return;
    }
    CheckKeys(pReader, table, "[[actor]]", {"class", "name", "at", "yaw", "part"});
    if (Require(pReader, table, "class", "[[actor]]") && GetString(pReader, table, "class", &pActor->className))
    {
        bool bKnown = false;
        std::string known;
        for (int i = kFirstPlacedActorClass; i < GameActorClass_Max; ++i)
        {
            bKnown = bKnown || pActor->className == kGameActorClasses[i].pName;
            known += std::string(known.empty() ? "" : ", ") + kGameActorClasses[i].pName;
        }
        if (!bKnown)
            Error(pReader, PlaceOf(*table.get("class")),
                  "unknown actor class \"" + pActor->className + "\" (known: " + known + ")");
    }
    if (Require(pReader, table, "name", "[[actor]]"))
        GetName(pReader, table, "name", LEVEL_NAME_LENGTH, &pActor->name);
    if (Require(pReader, table, "at", "[[actor]]"))
        GetPosition(pReader, table, "at", &pActor->position);
    GetNumber(pReader, table, "yaw", &pActor->yaw);
    ReadParts(pReader, table, &pActor->parts);
}

static void ReadPair(Reader *pReader, const toml::table &table, const char *pKey, double *pFirst, double *pSecond)
{
    double pair[2];
    if (GetNumbers(pReader, table, pKey, 2, pair))
    {
        *pFirst = pair[0];
        *pSecond = pair[1];
    }
}

static void ReadBlend(Reader *pReader, const toml::table &table, LevelEmitter *pEmitter)
{
    std::vector<std::string> names;
    std::vector<LevelPlace> places;
    if (!GetStrings(pReader, table, "blend", &names, &places))
        return;
    if (names.size() != 2)
    {
        Error(pReader, PlaceOf(*table.get("blend")), "'blend' must name two factors: [source, destination]");
        return;
    }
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
            Error(pReader, places[i], "unknown blend factor \"" + names[i] + "\" (such as ONE, SRC_ALPHA, ONE_MINUS_SRC_ALPHA)");
    }
    pEmitter->srcBlend = factors[0];
    pEmitter->destBlend = factors[1];
}

static void ReadEmitter(Reader *pReader, const toml::table &table, LevelEmitter *pEmitter)
{
    const char *pWhat = "[[emitter]]";
    CheckKeys(pReader, table, pWhat,
              {"at", "texture", "particles", "start_size", "end_size", "speed", "spin", "offset_max", "offset_min",
               "force", "direction_max", "direction_min", "start_colour", "end_colour", "blend", "interval", "lifetime",
               "effects"});
    pEmitter->place = PlaceOf(table);
    if (Require(pReader, table, "at", pWhat))
        GetPosition(pReader, table, "at", &pEmitter->position);
    if (Require(pReader, table, "texture", pWhat))
        GetTextureName(pReader, table, "texture", &pEmitter->texture);
    // The limit is the emitter's own; a larger count would make the engine refuse the emitter.
    if (const toml::node *pCount = table.get("particles"))
    {
        auto count = pCount->value_exact<int64_t>();
        if (!count || *count < 1 || *count > LEVEL_MAX_PARTICLES)
            Error(pReader, PlaceOf(*pCount), "an emitter holds 1 to " + std::to_string(LEVEL_MAX_PARTICLES) +
                                                 " particles ('particles' is a whole number)");
        else
            pEmitter->numberOfParticles = (uint32_t)*count;
    }
    int64_t value;
    ReadPair(pReader, table, "start_size", &pEmitter->startHalfWidth, &pEmitter->startHalfHeight);
    ReadPair(pReader, table, "end_size", &pEmitter->endHalfWidth, &pEmitter->endHalfHeight);
    ReadPair(pReader, table, "speed", &pEmitter->maxSpeed, &pEmitter->minSpeed);
    ReadPair(pReader, table, "spin", &pEmitter->maxSpin, &pEmitter->minSpin);
    GetVec3(pReader, table, "offset_max", &pEmitter->maxOffset);
    GetVec3(pReader, table, "offset_min", &pEmitter->minOffset);
    GetVec3(pReader, table, "force", &pEmitter->force);
    GetVec3(pReader, table, "direction_max", &pEmitter->maxDirection);
    GetVec3(pReader, table, "direction_min", &pEmitter->minDirection);
    GetColour(pReader, table, "start_colour", &pEmitter->startColour);
    GetColour(pReader, table, "end_colour", &pEmitter->endColour);
    ReadBlend(pReader, table, pEmitter);
    if (GetInteger(pReader, table, "interval", 1, 60000, &value))
        pEmitter->emissionInterval = (uint32_t)value;
    if (GetInteger(pReader, table, "lifetime", 1, 600000, &value))
        pEmitter->particleLifetime = (uint32_t)value;
    std::vector<std::string> effects;
    std::vector<LevelPlace> places;
    if (GetStrings(pReader, table, "effects", &effects, &places))
    {
        for (size_t i = 0; i < effects.size(); ++i)
        {
            uint32_t flag = 0;
            for (const sceneFileValueName *pEffect = kSceneFileEffectNames; pEffect->pName; ++pEffect)
                flag |= EqualNoCase(effects[i], pEffect->pName) ? pEffect->value : 0;
            if (!flag)
                Error(pReader, places[i], "unknown effect \"" + effects[i] + "\" (known: " +
                                              KnownNames(kSceneFileEffectNames) + ")");
            pEmitter->effectFlags |= flag;
        }
    }
    // The engine draws a random value in [min, max]; an empty range would divide by zero or less.
    struct Range
    {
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
        if (range.max < range.min)
        {
            const toml::node *pNode = table.get(range.pKey);
            Error(pReader, pNode ? PlaceOf(*pNode) : pEmitter->place,
                  std::string("'") + range.pKey + "': every maximum must be at least its minimum");
            break;
        }
    }
    // A drawn direction of zero has no length to normalise; some axis must keep away from 0.
    const LevelVec3 &dMax = pEmitter->maxDirection, &dMin = pEmitter->minDirection;
    if (dMin.x <= 0 && dMax.x >= 0 && dMin.y <= 0 && dMax.y >= 0 && dMin.z <= 0 && dMax.z >= 0)
        Error(pReader, pEmitter->place, "[[emitter]]: the direction range must leave out the zero vector (keep one "
                                        "axis's range above or below 0)");
}

static void ReadSky(Reader *pReader, const toml::table &table, LevelSky *pSky)
{
    CheckKeys(pReader, table, "[sky]", {"radius", "segments", "rings", SURFACE_KEYS});
    pSky->bPresent = true;
    pSky->place = PlaceOf(table);
    pSky->surface.place = pSky->place;
    pSky->surface.scaleU = pSky->surface.scaleV = 1.0;
    ReadSurfaceKeys(pReader, table, &pSky->surface);
    if (GetPositive(pReader, table, "radius", &pSky->radius) && pSky->radius >= 190.0)
        Error(pReader, PlaceOf(*table.get("radius")), "the sky's radius must stay inside the far plane (under 190)");
    int64_t value;
    if (GetInteger(pReader, table, "segments", 3, 64, &value))
        pSky->segments = (int)value;
    if (GetInteger(pReader, table, "rings", 2, 32, &value))
        pSky->rings = (int)value;
}

static void ReadWorld(Reader *pReader, const toml::table &table, LevelDesc *pDesc)
{
    CheckKeys(pReader, table, "[world]", {"name", "tile", "collision_cell", "sun", "ambient"});
    pDesc->bWorld = true;
    pDesc->worldPlace = PlaceOf(table);
    if (Require(pReader, table, "name", "[world]"))
        GetName(pReader, table, "name", LEVEL_NAME_LENGTH, &pDesc->worldName);
    if (pDesc->worldName.empty() && table.contains("name"))
        Error(pReader, pDesc->worldPlace, "the world needs a name: its children name it as their parent");
    // Finer tiles or cells only make more meshes or triangles than the engine holds, and far
    // more work before that shows.
    if (GetPositive(pReader, table, "tile", &pDesc->tile) && pDesc->tile < LEVEL_MIN_TILE)
        Error(pReader, PlaceOf(*table.get("tile")), "'tile' must be at least " + std::to_string((int)LEVEL_MIN_TILE));
    if (GetPositive(pReader, table, "collision_cell", &pDesc->collisionCell) && pDesc->collisionCell > 16.0)
        Error(pReader, PlaceOf(*table.get("collision_cell")),
              "'collision_cell' above 16 makes the ground tests imprecise; use 16 or less");
    else if (pDesc->collisionCell < LEVEL_MIN_COLLISION_CELL)
        Error(pReader, PlaceOf(*table.get("collision_cell")), "'collision_cell' must be at least 0.25");
    if (GetVec3(pReader, table, "sun", &pDesc->sun) && pDesc->sun.x == 0 && pDesc->sun.y == 0 && pDesc->sun.z == 0)
        Error(pReader, PlaceOf(*table.get("sun")), "'sun' must not be the zero vector");
    if (GetNumber(pReader, table, "ambient", &pDesc->ambient) && (pDesc->ambient < 0 || pDesc->ambient > 1))
        Error(pReader, PlaceOf(*table.get("ambient")), "'ambient' must lie from 0 to 1");
}

// Calls pRead for every table of an array of tables under pKey.
template <typename Record, typename ReadOne>
static void ReadArray(Reader *pReader, const toml::table &root, const char *pKey, std::vector<Record> *pRecords,
                      ReadOne read)
{
    const toml::node *pNode = root.get(pKey);
    if (!pNode)
        return;
    const toml::array *pArray = pNode->as_array();
    if (!pArray)
    {
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be an array of tables ([[" + pKey + "]])");
        return;
    }
    for (const toml::node &item : *pArray)
    {
        const toml::table *pTable = item.as_table();
        if (!pTable)
        {
            Error(pReader, PlaceOf(item), std::string("every '") + pKey + "' must be a table");
            continue;
        }
        Record record;
        read(*pTable, &record);
        pRecords->push_back(record);
    }
}

static const toml::table *GetTable(Reader *pReader, const toml::table &root, const char *pKey)
{
    const toml::node *pNode = root.get(pKey);
    if (!pNode)
        return nullptr;
    const toml::table *pTable = pNode->as_table();
    if (!pTable)
        Error(pReader, PlaceOf(*pNode), std::string("'") + pKey + "' must be a table ([" + pKey + "])");
    return pTable;
}

static void ReadRoot(Reader *pReader, const toml::table &root, LevelDesc *pDesc)
{
    CheckKeys(pReader, root, "the description",
              {"scene", "world", "sky", "navigation", "route", "block", "ramp", "prism", "floor", "beam", "hotspot",
               "ledge", "wallrun", "climb", "vault", "edgejump", "mesh", "trickmul", "actor", "emitter"});
    if (Require(pReader, root, "scene", "the description") &&
        GetName(pReader, root, "scene", LEVEL_TEXTURE_NAME_LENGTH, &pDesc->scene))
    {
        pDesc->scenePlace = PlaceOf(*root.get("scene"));
        const std::string &scene = pDesc->scene;
        // The race takes the first chunk whose name ends in these four letters exactly.
        if (scene.size() < 5 || scene.compare(scene.size() - 4, 4, ".qns") != 0)
            Error(pReader, pDesc->scenePlace, "'scene' must end in \".qns\" (lower case), such as 'levels\\city\\city.qns'");
        std::string nameError;
        if (scene.find('/') != std::string::npos)
            Error(pReader, pDesc->scenePlace, "'scene' uses the engine's backslashes, such as 'levels\\city\\city.qns'");
        // It is also where --folder writes it: never outside the data folder.
        else if (!PakWriter_IsValidName(scene, &nameError))
            Error(pReader, pDesc->scenePlace, "'scene' must lie below the data folder: " + nameError);
    }
    if (const toml::table *pWorld = GetTable(pReader, root, "world"))
        ReadWorld(pReader, *pWorld, pDesc);
    if (const toml::table *pSky = GetTable(pReader, root, "sky"))
        ReadSky(pReader, *pSky, &pDesc->sky);
    if (const toml::table *pNavigation = GetTable(pReader, root, "navigation"))
    {
        CheckKeys(pReader, *pNavigation, "[navigation]", {"cell"});
        pDesc->navigation.bPresent = true;
        pDesc->navigation.place = PlaceOf(*pNavigation);
        GetPositive(pReader, *pNavigation, "cell", &pDesc->navigation.cell);
    }
    if (const toml::table *pRoute = GetTable(pReader, root, "route"))
    {
        CheckKeys(pReader, *pRoute, "[route]", {"knots"});
        pDesc->bRoute = true;
        pDesc->routePlace = PlaceOf(*pRoute);
        const toml::array *pKnots = pRoute->get("knots") ? pRoute->get("knots")->as_array() : nullptr;
        if (!pKnots || pKnots->empty())
            Error(pReader, pDesc->routePlace, "[route] needs 'knots', an array of at least one [x, y, z]");
        for (size_t i = 0; pKnots && i < pKnots->size(); ++i)
        {
            const toml::array *pKnot = pKnots->get(i)->as_array();
            double v[3];
            bool bGood = pKnot && pKnot->size() == 3;
            for (size_t k = 0; bGood && k < 3; ++k)
                bGood = ToNumber(*pKnot->get(k), &v[k]);
            if (!bGood)
                Error(pReader, PlaceOf(*pKnots->get(i)), "every knot must be [x, y, z]");
            else
                pDesc->routeKnots.push_back({v[0], v[1], v[2]});
        }
    }

    ReadArray(pReader, root, "block", &pDesc->shapes,
              [&](const toml::table &t, LevelShape *p) { ReadBlock(pReader, t, LevelShape_Box, p); });
    ReadArray(pReader, root, "ramp", &pDesc->shapes,
              [&](const toml::table &t, LevelShape *p) { ReadBlock(pReader, t, LevelShape_Wedge, p); });
    ReadArray(pReader, root, "prism", &pDesc->shapes, [&](const toml::table &t, LevelShape *p) { ReadPrism(pReader, t, p); });
    ReadArray(pReader, root, "floor", &pDesc->shapes, [&](const toml::table &t, LevelShape *p) { ReadFloor(pReader, t, p); });
    ReadArray(pReader, root, "beam", &pDesc->shapes, [&](const toml::table &t, LevelShape *p) { ReadBeam(pReader, t, p); });
    ReadArray(pReader, root, "hotspot", &pDesc->hotSpots,
              [&](const toml::table &t, LevelHotSpot *p) { ReadHotSpot(pReader, t, p); });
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
        ReadArray(pReader, root, helper.pKey, &pDesc->helpers,
                  [&](const toml::table &t, LevelHelper *p) { ReadHelper(pReader, t, helper.kind, p); });
    ReadArray(pReader, root, "mesh", &pDesc->meshes, [&](const toml::table &t, LevelMesh *p) { ReadMesh(pReader, t, p); });
    ReadArray(pReader, root, "trickmul", &pDesc->actors,
              [&](const toml::table &t, LevelActor *p) { ReadActor(pReader, t, true, p); });
    ReadArray(pReader, root, "actor", &pDesc->actors,
              [&](const toml::table &t, LevelActor *p) { ReadActor(pReader, t, false, p); });
    ReadArray(pReader, root, "emitter", &pDesc->emitters,
              [&](const toml::table &t, LevelEmitter *p) { ReadEmitter(pReader, t, p); });

    // Everything but meshes hangs below the world.
    LevelPlace worldless;
    bool bNeedsWorld = !pDesc->shapes.empty() || !pDesc->hotSpots.empty() || !pDesc->helpers.empty() ||
                       !pDesc->actors.empty() || !pDesc->emitters.empty() || pDesc->sky.bPresent ||
                       pDesc->navigation.bPresent;
    if (bNeedsWorld && !pDesc->bWorld)
        Error(pReader, worldless, "static geometry, hot spots, actors, emitters, a sky or a navigation map need a [world]");
    if (!bNeedsWorld && !pDesc->bWorld && pDesc->meshes.empty())
        Error(pReader, worldless, "the description holds neither a [world] nor any [[mesh]]");
}

// Operations

void LevelDiag_Error(LevelDiag *pDiag, const LevelPlace &place, const std::string &text)
{
    std::string message = pDiag->fileName;
    if (place.line > 0)
        message += ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
    pDiag->messages.push_back(message + ": " + text);
}

std::string LevelDiag_Text(const LevelDiag &diag)
{
    std::string text;
    for (const std::string &message : diag.messages)
        text += message + "\n";
    return text;
}

const char *LevelDesc_SideName(LevelSide side)
{
    return side >= 0 && side < LevelSide_Max ? kSideNames[side] : "?";
}

uint32_t LevelDesc_FlagFromName(const std::string &name)
{
    for (const sceneFileValueName *pFlag = kHotSpotFlagNames; pFlag->pName; ++pFlag)
    {
        if (EqualNoCase(name, pFlag->pName))
            return pFlag->value;
    }
    return 0;
}

bool LevelDesc_Parse(const std::string &text, const std::string &fileName, LevelDesc *pDesc, LevelDiag *pDiag)
{
    *pDesc = LevelDesc();
    pDesc->fileName = fileName;
    pDesc->folder = std::filesystem::path(fileName).parent_path().string();
    pDiag->fileName = fileName;
    Reader reader{pDiag};
    toml::parse_result result = toml::parse(std::string_view(text), std::string_view(fileName));
    if (!result)
    {
        Error(&reader, PlaceOf(result.error().source()), std::string(result.error().description()));
        return false;
    }
    ReadRoot(&reader, result.table(), pDesc);
    return reader.bOk;
}

bool LevelDesc_Load(const char *pPath, LevelDesc *pDesc, LevelDiag *pDiag)
{
    pDiag->fileName = pPath;
    FILE *pFile = qnPlatform_OpenHostFile(pPath, "rb");
    if (!pFile)
    {
        LevelDiag_Error(pDiag, LevelPlace(), std::string("cannot be opened: ") + qnPlatform_GetFileError());
        return false;
    }
    std::string text;
    char buffer[65536];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        text.append(buffer, length);
    bool bRead = !std::ferror(pFile);
    std::fclose(pFile);
    if (!bRead)
    {
        LevelDiag_Error(pDiag, LevelPlace(), "cannot be read");
        return false;
    }
    return LevelDesc_Parse(text, pPath, pDesc, pDiag);
}
