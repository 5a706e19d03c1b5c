// Reading character descriptions and animation sets from TOML. toml++ keeps the source place of
// every node, so a message can point at the key or value it is about.
#include "tools/qnchardesc.h"

#include "tools/descreader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

// Constants

// The runner's animations, in the order of the columns of characters.csv.
static constexpr const char *kSlotNames[CHAR_NUMBER_OF_SLOTS] = {
    "Idle",  "Run",           "Sprint", "VertWallRun", "HorzWallRun", "HorzWallRunMirrored", "Drop",
    "DropAndGrab", "Grab",    "ClimbFromGrab", "Climb", "Jump",       "EdgeJump",            "Land",
    "Spare", "LandAndRoll",   "Vault",  "Balance",     "Slide", "RunningJump", "WallPush"};

// Keys of a key pose that are not bone names.
static constexpr const char *kKeyWords[] = {"t", "root", "ground", "grip"};

// Records (in no namespace of their own they would be one with other tools' records of the same names)

namespace
{
using Palette = std::map<std::string, CharColour>;
} // namespace

// Module globals: none.

// Internal functions: values of the character's own kinds

static void Refuse(DescReader *pReader, const toml::table &table, const char *pKey, const std::string &why)
{
    // A table gives null for an absent key, so nothing is said unless the key is there. ReadBone
    // and ReadAnim use this once 'mirror' is given: a key that would otherwise be passed over in
    // silence gets a message at its own value.
    if (const toml::node *pNode = table.get(pKey))
        DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' " + why);
}

// A number for both ends, or [first, second]; sizes above 0, or (bZeroAllowed) at least 0.
static bool GetPair(DescReader *pReader, const toml::table &table, const char *pKey, bool bZeroAllowed, double *pPair)
{
    // The numbers are read into a local pair and reach *pPair only after both checks, so a refused
    // value leaves the caller's defaults as they were. The false result also covers an absent key;
    // callers that need the key ask DescReader_Require first.
    double pair[2];
    if (!DescReader_GetPair(pReader, table, pKey, "[first, second]", pair))
        return false;
    const toml::node *pNode = table.get(pKey);
    // A limb's 'extend' may be 0 while its 'width' and 'depth' may not: [0, 0.05] passes with
    // bZeroAllowed and is refused without it, because both ends have to be above 0.
    if (bZeroAllowed ? (pair[0] < 0 || pair[1] < 0) : !(pair[0] > 0 && pair[1] > 0))
    {
        DescReader_ErrorAt(pReader, *pNode,
                           std::string("'") + pKey +
                               (bZeroAllowed ? "' must not be below 0" : "' must be greater than 0"));
        return false;
    }
    // Only the upper end needs a test here, since the check above has dealt with values below 0.
    if (pair[0] > CHAR_SPACE_LIMIT || pair[1] > CHAR_SPACE_LIMIT)
    {
        DescReader_ErrorAt(pReader, *pNode,
                           std::string("'") + pKey + "' must be at most " + std::to_string((int)CHAR_SPACE_LIMIT) +
                               " m");
        return false;
    }
    pPair[0] = pair[0];
    pPair[1] = pair[1];
    return true;
}

// Colours of a character have no alpha: its faces are opaque.
static bool ColourOf(DescReader *pReader, const toml::node &node, const char *pKey, CharColour *pColour)
{
    // The reader fills four bytes even though alpha is switched off by the false argument; only
    // the first three are copied on, and *pColour stays untouched when the value is refused.
    uint8_t rgba[4];
    if (!DescReader_ColourOf(pReader, node, pKey, false, rgba))
        return false;
    *pColour = {rgba[0], rgba[1], rgba[2]};
    return true;
}

// [red, green, blue], or the name of a colour of the palette.
static bool GetColour(DescReader *pReader, const toml::table &table, const char *pKey, const Palette *pPalette,
                      CharColour *pColour, std::string *pName = nullptr)
{
    // An absent colour gives false without a message, so the caller decides whether it is
    // required. Parts and marks ask DescReader_Require first, while a prop without a colour just
    // keeps the one it has.
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    // value_exact gives a value only for a string node, so an array goes on to ColourOf below.
    // With no palette, as for props, a string goes there too instead of being looked up.
    if (auto name = pNode->value_exact<std::string>(); name && pPalette)
    {
        auto found = pPalette->find(*name);
        if (found == pPalette->end())
        {
            DescReader_ErrorAt(pReader, *pNode,
                               "colour " + DescReader_Quoted(DescReader_Shorten(*name)) + " is not in [colours]");
            return false;
        }
        *pColour = found->second;
        // The name is handed out only when the colour came from the palette. A colour written as
        // three numbers leaves *pName as it was, which lets a part that follows a palette colour
        // be told from one with a fixed colour.
        if (pName)
            *pName = *name;
        return true;
    }
    return ColourOf(pReader, *pNode, pKey, pColour);
}

// Angles of a bone: [x, y, z], or one number for x alone.
static bool GetAngles(DescReader *pReader, const toml::node &node, const std::string &bone, CharVec3 *pDegrees)
{
    // Starting from zeros is what makes the short form work: a plain 30 fills only v[0], and the
    // bone gets {30, 0, 0}.
    double v[3] = {0, 0, 0};
    // The single number is tried first, then the array of three. A number beyond the limit fails
    // the first test and is no array either, so it drops to the messages below; an array has its
    // range checked inside DescReader_NumbersIn.
    if ((DescReader_ToNumber(node, &v[0]) && std::fabs(v[0]) <= CHAR_ANGLE_LIMIT) ||
        (node.as_array() &&
         DescReader_NumbersIn(pReader, node, bone.c_str(), 3, -CHAR_ANGLE_LIMIT, CHAR_ANGLE_LIMIT, v)))
    {
        *pDegrees = {v[0], v[1], v[2]};
        return true;
    }
    // A number that gets this far is out of range, because one within the limit has already
    // returned. That is why the message can speak of the limit and not of the form.
    if (DescReader_ToNumber(node, &v[0]))
    {
        DescReader_ErrorAt(pReader, node,
                           "bone '" + bone + "' turns at most " + std::to_string((int)CHAR_ANGLE_LIMIT) +
                               " degrees either way");
        return false;
    }
    // An array has been through DescReader_NumbersIn by now, so this message is kept for values
    // that are neither a number nor an array, such as a string.
    if (!node.as_array())
        DescReader_ErrorAt(pReader, node, "bone '" + bone + "' takes degrees: [x, y, z], or one number for x");
    return false;
}

// Internal functions: the character

static void ReadPart(DescReader *pReader, const toml::table &table, const Palette &palette, CharPart *pPart)
{
    // The shape has to be settled first, because it decides the default of 'sides' and which keys
    // are allowed. Reading goes on after most errors, so that one run can report several of them
    // in the same part.
    pPart->place = DescReader_PlaceOf(*pReader, table);
    std::string shape;
    if (DescReader_Require(pReader, table, "shape", "[[bone.part]]") &&
        DescReader_GetName(pReader, table, "shape", CHAR_NAME_LENGTH, DescName_Word, &shape))
    {
        if (shape == "limb")
            pPart->shape = CharShape_Limb;
        else if (shape == "box")
            pPart->shape = CharShape_Box;
        else if (shape == "ball")
            pPart->shape = CharShape_Ball;
        else
        {
            // An unknown shape ends the part here: without knowing the shape, checking the
            // remaining keys would only add misleading messages.
            DescReader_ErrorAt(pReader, *table.get("shape"), "'shape' must be \"limb\", \"box\" or \"ball\"");
            return;
        }
    }
    if (DescReader_Require(pReader, table, "colour", "[[bone.part]]"))
        GetColour(pReader, table, "colour", &palette, &pPart->colour, &pPart->colourName);
    // The default depends on the shape, 8 for a ball and 6 otherwise, and is replaced by a given
    // value from 3 to 16. It is worked out for a box as well, although a box's key list below has
    // no 'sides'.
    int64_t sides = pPart->shape == CharShape_Ball ? 8 : 6;
    DescReader_GetInteger(pReader, table, "sides", 3, 16, &sides);
    pPart->sides = (int)sides;
    switch (pPart->shape)
    {
    case CharShape_Limb:
        // Each shape checks the table against its own list, so a key that belongs to another
        // shape, such as 'rings' on a limb, is not among the known ones.
        DescReader_CheckKeys(pReader, table, "a limb",
                             {"shape", "colour", "from", "to", "width", "depth", "extend", "sides"});
        // Both ends of a limb may be left out. The flags record whether an end was really given,
        // which the vector alone cannot show, since [0, 0, 0] is a valid point.
        pPart->bFrom = DescReader_GetVec3In(pReader, table, "from", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pPart->from);
        pPart->bTo = DescReader_GetVec3In(pReader, table, "to", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pPart->to);
        if (DescReader_Require(pReader, table, "width", "a limb"))
            GetPair(pReader, table, "width", false, pPart->width);
        if (DescReader_Require(pReader, table, "depth", "a limb"))
            GetPair(pReader, table, "depth", false, pPart->depth);
        GetPair(pReader, table, "extend", true, pPart->extend);
        break;
    case CharShape_Box:
        DescReader_CheckKeys(pReader, table, "a box", {"shape", "colour", "min", "max"});
        // The corners are compared only when both were given and read. Otherwise a default corner
        // would enter the comparison and bring up a second message about a value nobody wrote. The
        // comparison is strict, so a box that is flat on one axis is refused as well.
        if (DescReader_Require(pReader, table, "min", "a box") && DescReader_Require(pReader, table, "max", "a box") &&
            DescReader_GetVec3In(pReader, table, "min", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pPart->min) &&
            DescReader_GetVec3In(pReader, table, "max", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pPart->max) &&
            !(pPart->max.x > pPart->min.x && pPart->max.y > pPart->min.y && pPart->max.z > pPart->min.z))
            DescReader_Error(pReader, pPart->place, "a box's 'max' must be greater than its 'min' on every axis");
        break;
    case CharShape_Ball:
    {
        DescReader_CheckKeys(pReader, table, "a ball", {"shape", "colour", "centre", "size", "sides", "rings"});
        if (DescReader_Require(pReader, table, "centre", "a ball"))
            DescReader_GetVec3In(pReader, table, "centre", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pPart->centre);
        // The range reaches below 0 on purpose of the order of checks: a size such as [0.2, -0.1,
        // 0.2] gets past it and meets the plainer message about being greater than 0. The limit is
        // twice that of a coordinate, the same extent a box can have from one limit to the other.
        if (DescReader_GetVec3In(pReader, table, "size", -2 * CHAR_SPACE_LIMIT, 2 * CHAR_SPACE_LIMIT, &pPart->size) &&
            !(pPart->size.x > 0 && pPart->size.y > 0 && pPart->size.z > 0))
            DescReader_ErrorAt(pReader, *table.get("size"), "'size' must be greater than 0 on every axis");
        // The reader writes 64-bit integers, so the default travels through a local and back.
        // After the range check of 2 to 12 the narrowing cast loses nothing.
        int64_t rings = pPart->rings;
        DescReader_GetInteger(pReader, table, "rings", 2, 12, &rings);
        pPart->rings = (int)rings;
        break;
    }
    }
}

// Only 'centre', 'size' and 'colour' are required; the other values start from the defaults
// already in *pMark. A mark is read without sight of its bone, so 'part' is held to 1 to 64 here
// and is not compared with the number of parts the bone has.
static void ReadMark(DescReader *pReader, const toml::table &table, const Palette &palette, CharMark *pMark)
{
    pMark->place = DescReader_PlaceOf(*pReader, table);
    DescReader_CheckKeys(pReader, table, "[[bone.mark]]", {"centre", "size", "colour", "facing", "turn", "sides", "both", "part"});
    if (DescReader_Require(pReader, table, "centre", "[[bone.mark]]"))
        DescReader_GetVec3(pReader, table, "centre", &pMark->centre);
    if (DescReader_Require(pReader, table, "size", "[[bone.mark]]"))
        GetPair(pReader, table, "size", false, pMark->size);
    if (DescReader_Require(pReader, table, "colour", "[[bone.mark]]"))
        GetColour(pReader, table, "colour", &palette, &pMark->colour);
    // A zero vector has no direction to face. The test runs only when 'facing' was read, so the
    // default is not judged.
    if (DescReader_GetVec3(pReader, table, "facing", &pMark->facing) &&
        !(pMark->facing.x != 0 || pMark->facing.y != 0 || pMark->facing.z != 0))
        DescReader_ErrorAt(pReader, *table.get("facing"), "'facing' must not be [0, 0, 0]");
    DescReader_GetNumberIn(pReader, table, "turn", -360, 360, &pMark->turn);
    int64_t sides = pMark->sides;
    DescReader_GetInteger(pReader, table, "sides", 3, 16, &sides);
    pMark->sides = (int)sides;
    DescReader_GetBool(pReader, table, "both", &pMark->bBoth);
    int64_t part = pMark->part;
    DescReader_GetInteger(pReader, table, "part", 1, 64, &part);
    pMark->part = (int)part;
}

// A bone either describes its own offset, parts and marks, or takes them from the bone named by
// 'mirror'. 'parent' and 'mirror' are stored as plain names together with their places and are not
// looked up here, because the bone they name may not have been read yet.
static void ReadBone(DescReader *pReader, const toml::table &table, const Palette &palette, CharBone *pBone)
{
    pBone->place = DescReader_PlaceOf(*pReader, table);
    DescReader_CheckKeys(pReader, table, "[[bone]]", {"name", "parent", "at", "mirror", "part", "mark"});
    if (DescReader_Require(pReader, table, "name", "[[bone]]"))
        DescReader_GetName(pReader, table, "name", CHAR_NAME_LENGTH, DescName_Word, &pBone->name);
    if (DescReader_GetName(pReader, table, "parent", CHAR_NAME_LENGTH, DescName_Word, &pBone->parent))
        pBone->parentPlace = DescReader_PlaceOf(*pReader, *table.get("parent"));
    // A mirrored bone returns from this block before 'at', 'part' and 'mark' are read, so its own
    // fields for them keep their defaults. Without the Refuse calls such keys would be dropped
    // without a word.
    if (DescReader_GetName(pReader, table, "mirror", CHAR_NAME_LENGTH, DescName_Word, &pBone->mirror))
    {
        pBone->mirrorPlace = DescReader_PlaceOf(*pReader, *table.get("mirror"));
        Refuse(pReader, table, "at", "is taken from the mirrored bone");
        Refuse(pReader, table, "part", "is taken from the mirrored bone");
        Refuse(pReader, table, "mark", "is taken from the mirrored bone");
        return;
    }
    if (DescReader_Require(pReader, table, "at", "[[bone]]"))
        DescReader_GetVec3In(pReader, table, "at", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pBone->at);
    // The lambdas hand the palette on to each part and mark, which is why ReadCharacter has to
    // fill it before it reads the bones.
    DescReader_ReadArray(pReader, table, "part", &pBone->parts,
                         [&](const toml::table &t, CharPart *p) { ReadPart(pReader, t, palette, p); });
    DescReader_ReadArray(pReader, table, "mark", &pBone->marks,
                         [&](const toml::table &t, CharMark *p) { ReadMark(pReader, t, palette, p); });
}

// A colouring: its name, and colours of the palette given again.
static void ReadColouring(DescReader *pReader, const toml::table &table, const Palette &palette,
                          CharColouring *pColouring)
{
    // Valid colours are collected even when others in the same table are refused, so one run
    // reports every wrong entry.
    pColouring->place = DescReader_PlaceOf(*pReader, table);
    DescReader_CheckKeys(pReader, table, "[[colouring]]", {"name", "colours"});
    if (DescReader_Require(pReader, table, "name", "[[colouring]]"))
        DescReader_GetName(pReader, table, "name", CHAR_NAME_LENGTH, DescName_Cell, &pColouring->name);
    if (!DescReader_Require(pReader, table, "colours", "[[colouring]]"))
        return;
    const toml::node *pNode = table.get("colours");
    const toml::table *pColours = pNode->as_table();
    // An empty table is refused along with a wrong type: a colouring that gives no colour again
    // would only repeat the character as it is.
    if (!pColours || pColours->empty())
    {
        DescReader_ErrorAt(pReader, *pNode, "a colouring's 'colours' must be a table of names of [colours] and [red, green, blue]");
        return;
    }
    for (auto &&[key, value] : *pColours)
    {
        std::string name(key.str());
        CharColour colour;
        // The name is tested before the value, so a name the palette lacks gets one message and
        // its value is not looked at. A colouring can therefore only replace colours and not add
        // any.
        if (!palette.count(name))
            DescReader_ErrorAt(pReader, value, "colour " + DescReader_Quoted(name) + " is not in [colours]");
        else if (ColourOf(pReader, value, name.c_str(), &colour))
            pColouring->colours.push_back({name, colour});
    }
}

// The palette has to be complete before the bones and the colourings are read, since both look
// names up in it. Errors do not stop the reading, apart from what depends directly on the failed
// value, so *pDesc may be partly filled when the parse fails.
static void ReadCharacter(DescReader *pReader, const toml::table &root, CharDesc *pDesc)
{
    DescReader_CheckKeys(
        pReader, root, "the character",
        {"name", "info1", "info2", "value", "files", "animations", "light", "ambient", "colours", "bone", "colouring"});
    // Emptiness is tested only for a name that was read, so a missing or ill-formed one does not
    // get this message too. 'info1' and 'info2' have no such test and may be left out.
    if (DescReader_Require(pReader, root, "name", "the character") &&
        DescReader_GetName(pReader, root, "name", CHAR_NAME_LENGTH, DescName_Cell, &pDesc->name) && pDesc->name.empty())
        DescReader_ErrorAt(pReader, *root.get("name"),
                           "'name' must not be empty: it is the character's name in the menus and in the profiles");
    DescReader_GetName(pReader, root, "info1", CHAR_NAME_LENGTH, DescName_Cell, &pDesc->info1);
    DescReader_GetName(pReader, root, "info2", CHAR_NAME_LENGTH, DescName_Cell, &pDesc->info2);
    int64_t number = 0;
    // The value is read as 64 bits and held to the 32-bit range before the cast, so a number that
    // is too large is reported instead of wrapping round.
    if (DescReader_GetInteger(pReader, root, "value", INT32_MIN, INT32_MAX, &number))
        pDesc->value = (int32_t)number;
    if (DescReader_Require(pReader, root, "files", "the character") &&
        DescReader_GetName(pReader, root, "files", CHAR_NAME_LENGTH, DescName_Word, &pDesc->files))
        pDesc->filesPlace = DescReader_PlaceOf(*pReader, *root.get("files"));
    if (DescReader_Require(pReader, root, "animations", "the character"))
    {
        const toml::node *pNode = root.get("animations");
        std::string path;
        // A value that is no string and an empty string share one message. The path is stored as
        // written, and CharDesc_Load later resolves it against the folder of the character's file.
        if (!pNode->is_string() || (DescReader_GetString(pReader, root, "animations", &path) && path.empty()))
            DescReader_ErrorAt(pReader, *pNode, "'animations' must name the animation set's file");
        else if (!path.empty())
        {
            pDesc->animations = path;
            pDesc->animationsPlace = DescReader_PlaceOf(*pReader, *pNode);
        }
    }
    // The light is a direction, and a zero vector has none. The key may be left out, in which case
    // the default stays and is not tested.
    if (DescReader_GetVec3In(pReader, root, "light", -DESC_FIXED_LIMIT, DESC_FIXED_LIMIT, &pDesc->light) &&
        !(pDesc->light.x != 0 || pDesc->light.y != 0 || pDesc->light.z != 0))
        DescReader_ErrorAt(pReader, *root.get("light"), "'light' must not be [0, 0, 0]");
    DescReader_GetNumberIn(pReader, root, "ambient", 0, 1, &pDesc->ambient);

    // The palette lives only as long as this call. Parts and marks take the colour itself, and a
    // part also keeps the palette name it came from.
    Palette palette;
    if (const toml::node *pNode = root.get("colours"))
    {
        const toml::table *pColours = pNode->as_table();
        if (!pColours)
            DescReader_ErrorAt(pReader, *pNode, "'colours' must be a table of names and [red, green, blue]");
        else
        {
            for (auto &&[key, value] : *pColours)
            {
                std::string name(key.str());
                CharColour colour;
                // A colour that cannot be read stays out of the palette, so a part that uses its
                // name gets a message of its own as well. Correcting the colour clears both.
                if (ColourOf(pReader, value, name.c_str(), &colour))
                    palette[name] = colour;
            }
        }
    }
    DescReader_ReadArray(pReader, root, "bone", &pDesc->bones,
                         [&](const toml::table &t, CharBone *p) { ReadBone(pReader, t, palette, p); });
    // A file without 'name' has had its message about that already; the missing bones are reported
    // only when the file otherwise looks like a character.
    if (pDesc->bones.empty() && root.contains("name"))
        DescReader_ErrorAt(pReader, root, "the character has no [[bone]]");
    DescReader_ReadArray(pReader, root, "colouring", &pDesc->colourings,
                         [&](const toml::table &t, CharColouring *p) { ReadColouring(pReader, t, palette, p); });
    // Indices start at 0, so the entry at CHAR_MAX_COLOURINGS is the first beyond the limit, and
    // the size test ensures that it exists. The message can thus point at the table to remove.
    if (pDesc->colourings.size() > CHAR_MAX_COLOURINGS)
        DescReader_Error(pReader, pDesc->colourings[CHAR_MAX_COLOURINGS].place,
                         "a character has at most " + std::to_string(CHAR_MAX_COLOURINGS) +
                             " colourings, one for each other runner of a race (this is the first too many)");
    // Each colouring is compared with the ones before it, so the message falls on the later of two
    // equal names. Empty names are passed over, or two colourings without a name would count as a
    // clash.
    for (size_t i = 0; i < pDesc->colourings.size(); ++i)
    {
        for (size_t j = 0; j < i; ++j)
        {
            if (!pDesc->colourings[i].name.empty() && pDesc->colourings[i].name == pDesc->colourings[j].name)
                DescReader_Error(pReader, pDesc->colourings[i].place,
                                 "two colourings are named " + DescReader_Quoted(pDesc->colourings[i].name));
        }
    }
}

// Internal functions: the animation set

static int FindBone(const CharAnimSet &set, const std::string &name)
{
    // The index returned is the bone number that keys, pairs and hands store. The search also runs
    // while 'bones' is still being filled, which is how ReadAnimSet finds a name given twice. The
    // comparison is exact, and -1 means not found.
    for (size_t i = 0; i < set.bones.size(); ++i)
    {
        if (set.bones[i] == name)
            return (int)i;
    }
    return -1;
}

// Both a node that is no string and a name that is no bone give -1 with a message. Callers have to
// test for it before they use the result as an index.
static int GetBoneName(DescReader *pReader, const CharAnimSet &set, const toml::node &node)
{
    auto name = node.value_exact<std::string>();
    int bone = name ? FindBone(set, *name) : -1;
    if (bone < 0)
        DescReader_ErrorAt(pReader, node,
                           (name ? DescReader_Quoted(DescReader_Shorten(*name)) : std::string("this")) +
                               " is not a bone of 'bones'");
    return bone;
}

// The fixed words are read first, and every other key of the table is then taken as a bone's name.
// The valid keys therefore depend on the set, whose bones must be known before this runs. A bone
// that is not named gets no entry in 'angles'.
static void ReadKey(DescReader *pReader, const toml::table &table, const CharAnimSet &set, CharKey *pKey)
{
    pKey->place = DescReader_PlaceOf(*pReader, table);
    if (DescReader_Require(pReader, table, "t", "[[animation.key]]"))
        DescReader_GetNumberIn(pReader, table, "t", 0, 60000, &pKey->t);
    // Each of the three flags says whether its key was given and accepted. The values cannot tell,
    // since a root of [0, 0, 0] and a ground of 0 are both meaningful. 'root' and 'ground' may
    // stand together in one key.
    pKey->bRoot = DescReader_GetVec3In(pReader, table, "root", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pKey->root);
    pKey->bGround = DescReader_GetNumberIn(pReader, table, "ground", -10, 10, &pKey->ground);
    pKey->bGrip = DescReader_GetVec3In(pReader, table, "grip", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &pKey->grip);
    if (pKey->bGrip && (pKey->bRoot || pKey->bGround))
        DescReader_Error(pReader, pKey->place,
                         "a key with 'grip' places the root by the hands alone: give it no 'root' or 'ground'");
    for (auto &&[key, value] : table)
    {
        std::string name(key.str());
        bool bWord = false;
        // These words were handled above. Without the skip, 't' would be looked up as a bone and
        // reported as unknown.
        for (const char *pWord : kKeyWords)
            bWord = bWord || name == pWord;
        if (bWord)
            continue;
        int bone = FindBone(set, name);
        if (bone < 0)
        {
            // The fault lies in the key's name, so the place is taken from the key and not from
            // its value.
            DescReader_Error(pReader, DescReader_PlaceOf(*pReader, key.source()),
                             "unknown key '" + DescReader_Shorten(name) +
                                 "' in [[animation.key]]: neither t, root, ground, grip nor a bone of 'bones'");
            continue;
        }
        CharKeyAngle angle;
        angle.bone = bone;
        // Angles that were refused are left out, so each stored entry has a valid bone number and
        // values within the limit.
        if (GetAngles(pReader, value, name, &angle.degrees))
            pKey->angles.push_back(angle);
    }
}

// This serves both 'slot' and 'mirror'. The result is -1 for a name that could not be read as well
// as for an unknown slot, and only the second case adds the list of slots.
static int GetSlot(DescReader *pReader, const toml::table &table, const char *pKey)
{
    std::string name;
    if (!DescReader_GetName(pReader, table, pKey, CHAR_NAME_LENGTH, DescName_Word, &name))
        return -1;
    int slot = CharDesc_SlotFromName(name);
    if (slot < 0)
    {
        std::string list;
        for (const char *pName : kSlotNames)
            list += (list.empty() ? "" : ", ") + std::string(pName);
        DescReader_ErrorAt(pReader, *table.get(pKey),
                           "unknown slot " + DescReader_Quoted(name) + " (slots: " + list + ")");
    }
    return slot;
}

// The times at which each foot strikes, within the animation, merged into time order.
static void ReadFootfalls(DescReader *pReader, const toml::table &table, CharAnim *pAnim)
{
    // Foot 0 is the left one and 1 the right, and the number is stored with each time. The times
    // are checked against pAnim->length, so ReadAnim has to read the length first. With a length
    // of 800, the times 0 and 799 are accepted and 800 is refused.
    for (int foot = 0; foot < 2; ++foot)
    {
        const char *pKey = foot == 0 ? "left_footfalls" : "right_footfalls";
        const toml::node *pNode = table.get(pKey);
        if (!pNode)
            continue;
        // When both lists are given, the place of the right one remains. It is used only for the
        // message about too many footfalls.
        pAnim->footfallsPlace = DescReader_PlaceOf(*pReader, *pNode);
        const toml::array *pArray = pNode->as_array();
        if (!pArray)
        {
            DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' must be an array of times (ms)");
            continue;
        }
        for (const toml::node &item : *pArray)
        {
            double t;
            // DescReader_ToNumber comes first, so 't' is not compared unless it was filled.
            // Writing the range as a negated test also refuses a NaN, for which every comparison
            // is false.
            if (!DescReader_ToNumber(item, &t) || !(t >= 0 && t < pAnim->length))
            {
                char text[160];
                std::snprintf(text, sizeof(text), "'%s' must hold times from 0 to below the length (%g ms)", pKey,
                              pAnim->length);
                DescReader_ErrorAt(pReader, item, text);
                continue;
            }
            pAnim->footfalls.push_back({t, foot});
        }
    }
    // The left foot's times were added first, and a stable sort keeps that order among equal
    // times. Left [0, 400] and right [200, 400] become (0, 0), (200, 1), (400, 0), (400, 1).
    std::stable_sort(pAnim->footfalls.begin(), pAnim->footfalls.end(),
                     [](const std::pair<double, int> &a, const std::pair<double, int> &b) { return a.first < b.first; });
    // The limit applies to both feet together, which is why it is tested only after the two lists
    // are merged.
    if (pAnim->footfalls.size() > CHAR_MAX_FOOTFALLS)
        DescReader_Error(pReader, pAnim->footfallsPlace, "an animation has at most 8 footfalls");
}

// An animation either mirrors another, and then needs only its slot, file and perhaps a name, or
// brings its own keys. For the second kind the order matters: 'length', 'loop' and 'mirror_half'
// are read before the footfalls and the key times that are checked against them.
static void ReadAnim(DescReader *pReader, const toml::table &table, const CharAnimSet &set, CharAnim *pAnim)
{
    pAnim->place = DescReader_PlaceOf(*pReader, table);
    DescReader_CheckKeys(pReader, table, "[[animation]]",
                         {"slot", "name", "file", "length", "frame_rate", "loop", "mirror_half", "mirror", "view",
                          "floor", "prop", "key", "left_footfalls", "right_footfalls"});
    if (DescReader_Require(pReader, table, "slot", "[[animation]]"))
        pAnim->slot = GetSlot(pReader, table, "slot");
    // The slot's name is the default, and a 'name' in the table replaces it. The test keeps a
    // failed lookup, which is -1, from indexing in front of the array.
    if (pAnim->slot >= 0)
        pAnim->name = kSlotNames[pAnim->slot];
    DescReader_GetName(pReader, table, "name", CHAR_NAME_LENGTH, DescName_Text, &pAnim->name);
    if (DescReader_Require(pReader, table, "file", "[[animation]]") &&
        DescReader_GetName(pReader, table, "file", CHAR_NAME_LENGTH, DescName_Word, &pAnim->file))
        pAnim->filePlace = DescReader_PlaceOf(*pReader, *table.get("file"));
    if (table.contains("mirror"))
    {
        // Everything, the preview too, comes from the mirrored animation.
        pAnim->mirrorPlace = DescReader_PlaceOf(*pReader, *table.get("mirror"));
        // The name stored comes from kSlotNames itself, so ReadAnimSet can turn it back into a
        // slot without a further check. An unknown slot leaves 'mirror' empty, and ReadAnimSet
        // passes over it.
        int source = GetSlot(pReader, table, "mirror");
        if (source >= 0)
            pAnim->mirror = kSlotNames[source];
        for (const char *pKey : {"length", "frame_rate", "loop", "mirror_half", "key", "view", "floor", "prop",
                                 "left_footfalls", "right_footfalls"})
            Refuse(pReader, table, pKey, "is taken from the mirrored animation");
        return;
    }
    DescReader_GetNumberIn(pReader, table, "view", -360, 360, &pAnim->view);
    DescReader_GetNumberIn(pReader, table, "floor", -10, 10, &pAnim->floor);
    DescReader_ReadArray(pReader, table, "prop", &pAnim->props, [&](const toml::table &t, CharProp *p) {
        p->place = DescReader_PlaceOf(*pReader, t);
        DescReader_CheckKeys(pReader, t, "[[animation.prop]]", {"min", "max", "colour"});
        if (DescReader_Require(pReader, t, "min", "a prop") && DescReader_Require(pReader, t, "max", "a prop") &&
            DescReader_GetVec3In(pReader, t, "min", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &p->min) &&
            DescReader_GetVec3In(pReader, t, "max", -CHAR_SPACE_LIMIT, CHAR_SPACE_LIMIT, &p->max) &&
            !(p->max.x > p->min.x && p->max.y > p->min.y && p->max.z > p->min.z))
            DescReader_Error(pReader, p->place, "a prop's 'max' must be greater than its 'min' on every axis");
        // The palette belongs to the character and the set has none, so a prop's colour cannot be
        // looked up by name and nullptr is passed.
        GetColour(pReader, t, "colour", nullptr, &p->colour);
    });
    if (DescReader_Require(pReader, table, "length", "[[animation]]"))
        DescReader_GetNumberIn(pReader, table, "length", 1, 60000, &pAnim->length);
    int64_t rate = 0;
    if (DescReader_GetInteger(pReader, table, "frame_rate", 1, 120, &rate))
        pAnim->framesPerSecond = (int)rate;
    DescReader_GetBool(pReader, table, "loop", &pAnim->bLoop);
    DescReader_GetBool(pReader, table, "mirror_half", &pAnim->bMirrorHalf);
    // The mirrored second half leads back to the start of the first, which makes sense only for an
    // animation that repeats.
    if (pAnim->bMirrorHalf && !pAnim->bLoop)
        DescReader_ErrorAt(pReader, *table.get("mirror_half"), "'mirror_half' needs 'loop'");
    DescReader_ReadArray(pReader, table, "key", &pAnim->keys,
                         [&](const toml::table &t, CharKey *p) { ReadKey(pReader, t, set, p); });
    ReadFootfalls(pReader, table, pAnim);
    // Without keys there are no times to check, so the animation ends with this single message.
    if (pAnim->keys.empty())
    {
        DescReader_Error(pReader, pAnim->place, "an animation needs at least one [[animation.key]]");
        return;
    }
    // Keys in time order, inside the animation: a loop's end is its start again.
    double end = pAnim->bMirrorHalf ? pAnim->length / 2 : pAnim->length;
    // With 'mirror_half' the keys cover only the first half and the end is half the length: 400
    // for a length of 800.
    for (size_t i = 0; i < pAnim->keys.size(); ++i)
    {
        const CharKey &key = pAnim->keys[i];
        // Times must rise strictly. Two keys at the same time would put two poses on one moment
        // and leave an interval of length 0 between them for the curve to cross.
        if (i > 0 && !(key.t > pAnim->keys[i - 1].t))
            DescReader_Error(pReader, key.place,
                             "keys must follow in time: t " + std::to_string((int)key.t) + " is not after " +
                                 std::to_string((int)pAnim->keys[i - 1].t));
        // A loop may not have a key at its very end, because that moment is its start again, or
        // the start of the mirrored half. With a length of 800, a key at 800 is fine as the last
        // pose of a single run, but a loop's last key must come before 800, and before 400 with
        // 'mirror_half'.
        if (pAnim->bLoop ? !(key.t < end) : key.t > end)
        {
            char text[160];
            std::snprintf(text, sizeof(text), "t %g is past the %s (%g ms)", key.t,
                          pAnim->bMirrorHalf ? "first half of the loop" : pAnim->bLoop ? "end of the loop" : "end",
                          end);
            DescReader_Error(pReader, key.place, text);
        }
    }
}

// The bones are read first because pairs, hands and keys all refer to them. Checks between
// animations wait until the whole set has been read, since a mirror may name a slot that comes
// later in the file.
static void ReadAnimSet(DescReader *pReader, const toml::table &root, CharAnimSet *pSet)
{
    DescReader_CheckKeys(pReader, root, "the animation set", {"frame_rate", "bones", "pairs", "hands", "animation"});
    int64_t rate = pSet->framesPerSecond;
    if (DescReader_GetInteger(pReader, root, "frame_rate", 1, 120, &rate))
        pSet->framesPerSecond = (int)rate;
    if (DescReader_Require(pReader, root, "bones", "the animation set"))
    {
        const toml::node *pNode = root.get("bones");
        pSet->bonesPlace = DescReader_PlaceOf(*pReader, *pNode);
        const toml::array *pArray = pNode->as_array();
        // A list over the limit is dropped as a whole by setting pArray to null, which the loop
        // below tests. The set then has no bones, and the function returns before it reads the
        // animations.
        if (!pArray || pArray->empty())
            DescReader_Error(pReader, pSet->bonesPlace, "'bones' must be an array of bone names");
        else if (!DescReader_CheckCount(pReader, *pNode, "bones", pArray->size(), CHAR_MAX_BONES))
            pArray = nullptr;
        for (size_t i = 0; pArray && i < pArray->size(); ++i)
        {
            const toml::node &item = *pArray->get(i);
            auto name = item.value_exact<std::string>();
            if (!name)
                DescReader_ErrorAt(pReader, item, "'bones' must be an array of bone names");
            else if (DescReader_CheckName(pReader, DescReader_PlaceOf(*pReader, item), "bone", *name, CHAR_NAME_LENGTH,
                                          DescName_Word))
            {
                // ReadKey recognises its own words before bone names, so a bone called 'root'
                // could never be given angles.
                bool bWord = false;
                for (const char *pWord : kKeyWords)
                    bWord = bWord || *name == pWord;
                if (bWord)
                    DescReader_ErrorAt(pReader, item,
                                       "bone " + DescReader_Quoted(*name) + " would be taken for a key word");
                else if (FindBone(*pSet, *name) >= 0)
                    DescReader_ErrorAt(pReader, item, "bone " + DescReader_Quoted(*name) + " is named twice");
                // A repeated name or a key word is added even after its message. The bones after
                // it keep their numbers, and FindBone gives the first of two equal names.
                pSet->bones.push_back(*name);
            }
        }
    }
    if (const toml::node *pNode = root.get("pairs"))
    {
        const toml::array *pArray = pNode->as_array();
        if (!pArray)
            DescReader_ErrorAt(pReader, *pNode, "'pairs' must be an array of [left, right] bone names");
        else if (!DescReader_CheckCount(pReader, *pNode, "pairs", pArray->size(), CHAR_MAX_BONES))
            pArray = nullptr;
        for (size_t i = 0; pArray && i < pArray->size(); ++i)
        {
            const toml::array *pPair = pArray->get(i)->as_array();
            if (!pPair || pPair->size() != 2)
            {
                DescReader_ErrorAt(pReader, *pArray->get(i), "every pair must be [left, right]");
                continue;
            }
            // Both names are looked up before either is tested, so a pair with two wrong names
            // gets both messages. Only complete pairs are stored, which keeps -1 out of the list.
            int left = GetBoneName(pReader, *pSet, *pPair->get(0)), right = GetBoneName(pReader, *pSet, *pPair->get(1));
            if (left >= 0 && right >= 0)
                pSet->pairs.push_back({left, right});
        }
    }
    // The left hand is stored first. A wrong name leaves -1 in its place, after GetBoneName has
    // reported it.
    if (const toml::node *pNode = root.get("hands"))
    {
        pSet->handsPlace = DescReader_PlaceOf(*pReader, *pNode);
        const toml::array *pArray = pNode->as_array();
        if (!pArray || pArray->size() != 2)
            DescReader_Error(pReader, pSet->handsPlace, "'hands' must be [left, right] bone names");
        else
        {
            pSet->hands[0] = GetBoneName(pReader, *pSet, *pArray->get(0));
            pSet->hands[1] = GetBoneName(pReader, *pSet, *pArray->get(1));
        }
    }
    // With no bones, every bone named in a key would be unknown. Stopping here leaves the one
    // message about 'bones' instead of a flood of others.
    if (pSet->bones.empty())
        return;
    DescReader_ReadArray(pReader, root, "animation", &pSet->anims,
                         [&](const toml::table &t, CharAnim *p) { ReadAnim(pReader, t, *pSet, p); });

    // One animation per slot; file names and mirrors resolve within the set.
    const CharAnim *pBySlot[CHAR_NUMBER_OF_SLOTS] = {};
    // This map and the array above hold pointers into pSet->anims, so the list must not grow or be
    // reordered from here to the end of the function.
    std::map<std::string, const CharAnim *> files;
    for (const CharAnim &anim : pSet->anims)
    {
        if (anim.slot >= 0)
        {
            // The first animation of a slot keeps it, and mirrors are resolved against that one.
            // The message is placed at the later animation and gives the line of the first.
            if (pBySlot[anim.slot])
                DescReader_Error(pReader, anim.place,
                                 "slot " + DescReader_Quoted(kSlotNames[anim.slot]) +
                                     " already has an animation, at line " +
                                     std::to_string(pBySlot[anim.slot]->place.line));
            else
                pBySlot[anim.slot] = &anim;
        }
        // The second member of emplace's result is false when the file name is already in the map,
        // so one call both tests and records it. Names that are empty were not read and are left
        // out.
        if (!anim.file.empty() && !files.emplace(anim.file, &anim).second)
            DescReader_Error(pReader, anim.filePlace, "two animations write file " + DescReader_Quoted(anim.file));
        for (const CharKey &key : anim.keys)
        {
            // One message per animation is enough, so the loop stops at the first key with 'grip'
            // when the set has no left hand to grip with.
            if (key.bGrip && pSet->hands[0] < 0)
            {
                DescReader_Error(pReader, key.place, "'grip' needs the set's 'hands'");
                break;
            }
        }
    }
    for (const CharAnim &anim : pSet->anims)
    {
        if (anim.mirror.empty())
            continue;
        // This needs a pass of its own, after pBySlot is full. HorzWallRunMirrored may then stand
        // before or after HorzWallRun in the file. A source that is itself a mirror is refused,
        // because it has no keys of its own to take over.
        const CharAnim *pSource = pBySlot[CharDesc_SlotFromName(anim.mirror)];
        if (!pSource)
            DescReader_Error(pReader, anim.mirrorPlace,
                             "slot " + DescReader_Quoted(anim.mirror) + " has no animation to mirror");
        else if (!pSource->mirror.empty())
            DescReader_Error(pReader, anim.mirrorPlace,
                             "slot " + DescReader_Quoted(anim.mirror) + " is itself a mirror");
        else if (pSource->bMirrorHalf || pSource == &anim)
            DescReader_Error(pReader, anim.mirrorPlace,
                             "a loop of mirrored halves (or the animation itself) mirrors to itself");
    }
    std::string missing;
    // Only the slots below CHAR_REQUIRED_SLOTS have to be filled; the ones from there on may be
    // left out. The missing names are gathered into one message, which is placed at the set as a
    // whole because no line of the file stands for what is absent.
    for (int slot = 0; slot < CHAR_REQUIRED_SLOTS; ++slot)
    {
        if (!pBySlot[slot])
            missing += (missing.empty() ? "" : ", ") + std::string(kSlotNames[slot]);
    }
    if (!missing.empty())
        DescReader_Error(pReader, pSet->place, "the set has no animation for " + missing);
}

// Operations

const char *CharDesc_SlotName(int slot)
{
    // Any number is accepted, so the -1 of a failed lookup can go straight into a message and
    // comes out as "?" instead of reading outside the array.
    return slot >= 0 && slot < CHAR_NUMBER_OF_SLOTS ? kSlotNames[slot] : "?";
}

// The comparison is exact, capitals included: "Run" gives 1 and "run" gives -1.
int CharDesc_SlotFromName(const std::string &name)
{
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        if (name == kSlotNames[slot])
            return slot;
    }
    return -1;
}

// The description is cleared first, so nothing of an earlier parse remains in it. The text is
// passed in, and the file name serves only for messages and for the folder.
bool CharDesc_ParseCharacter(const std::string &text, const std::string &fileName, CharDesc *pDesc, CharDiag *pDiag)
{
    *pDesc = CharDesc();
    pDesc->fileName = fileName;
    // The folder is where CharDesc_Load looks for the animation set. "chars/runner.toml" gives
    // "chars", while a bare "runner.toml" gives an empty folder, which leads to the current
    // directory.
    pDesc->folder = std::filesystem::path(fileName).parent_path().string();
    DescReader reader{pDiag, fileName};
    return DescReader_Read(&reader, text, fileName,
                           [&](const toml::table &root) { ReadCharacter(&reader, root, pDesc); });
}

bool CharDesc_ParseAnimSet(const std::string &text, const std::string &fileName, CharAnimSet *pSet, CharDiag *pDiag)
{
    *pSet = CharAnimSet();
    pSet->fileName = fileName;
    // Only the file is filled in, for the message about missing slots, which concerns the set and
    // no single line. It has to follow the reset above, which would otherwise clear it.
    pSet->place.file = fileName;
    DescReader reader{pDiag, fileName};
    return DescReader_Read(&reader, text, fileName, [&](const toml::table &root) { ReadAnimSet(&reader, root, pSet); });
}

// The character is read first, since it names the animation set. When its file cannot be read or
// parsed, the function returns before *pSet is touched.
bool CharDesc_Load(const char *pPath, CharDesc *pDesc, CharAnimSet *pSet, CharDiag *pDiag, const char *pSetFolder)
{
    std::string text, error;
    if (!DescReader_ReadFile(pPath, &text, &error))
    {
        CharDiag_Error(pDiag, {pPath}, error);
        return false;
    }
    if (!CharDesc_ParseCharacter(text, pPath, pDesc, pDiag))
        return false;
    // Joining with '/' lets an absolute path replace the folder, so 'animations' may be relative
    // to the character's file or absolute.
    std::filesystem::path setPath = std::filesystem::path(pDesc->folder) / pDesc->animations;
    // Passing an error code selects the form of exists that does not throw. A path that cannot be
    // examined simply counts as not there, and the code itself is not looked at.
    std::error_code missing;
    // This is true only for a name without a folder: "moves.toml" equals its own filename, while
    // "sets/moves.toml" does not and is therefore looked for only from the character's folder.
    const bool bNameAlone = std::filesystem::path(pDesc->animations).filename() == pDesc->animations;
    // A set beside the character wins over one in pSetFolder. If neither exists, setPath stays as
    // it was, so the message below names the place beside the character. The null test comes
    // first, before a path is made from pSetFolder.
    if (pSetFolder && bNameAlone && !std::filesystem::exists(setPath, missing) &&
        std::filesystem::exists(std::filesystem::path(pSetFolder) / pDesc->animations, missing))
        setPath = std::filesystem::path(pSetFolder) / pDesc->animations;
    std::string setText;
    if (!DescReader_ReadFile(setPath.string().c_str(), &setText, &error))
    {
        // The message points at the 'animations' value in the character's file, the line that led
        // to this path.
        CharDiag_Error(pDiag, pDesc->animationsPlace,
                       "the animation set " + DescReader_Quoted(setPath.string()) + " " + error);
        return false;
    }
    // The set gets the path it was actually found at, so its messages name the right file even
    // when it came from pSetFolder.
    return CharDesc_ParseAnimSet(setText, setPath.string(), pSet, pDiag);
}
