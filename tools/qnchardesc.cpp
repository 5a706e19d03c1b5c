// Reading character descriptions and animation sets from TOML. toml++ keeps the source place of
// every node, so a message can point at the key or value it is about.
#include "tools/qnchardesc.h"

#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <string_view>

// Constants

// The runner's animations, in the order of the columns of characters.csv.
static constexpr const char *kSlotNames[CHAR_NUMBER_OF_SLOTS] = {
    "Idle",  "Run",           "Sprint", "VertWallRun", "HorzWallRun", "HorzWallRunMirrored", "Drop",
    "DropAndGrab", "Grab",    "ClimbFromGrab", "Climb", "Jump",       "EdgeJump",            "Land",
    "Spare", "LandAndRoll",   "Vault",  "Balance",     "Slide"};

// Keys of a key pose that are not bone names.
static constexpr const char *kKeyWords[] = {"t", "root", "ground", "grip"};

// Records (in no namespace of their own they would be one with other tools' records of the same names)

namespace
{
struct Reader
{
    CharDiag *pDiag;
    std::string file;
    bool bOk = true;
};

// What a name may hold: any printable ASCII, or letters, digits, '_' and '-' for names that become
// file names and TOML keys, and nothing that would split a cell of characters.csv.
enum NameKind
{
    NameKind_Text,
    NameKind_Cell,
    NameKind_Word
};

using Palette = std::map<std::string, CharColour>;
} // namespace

// Module globals: none.

// Internal functions: places and messages

static CharPlace PlaceOf(const Reader &reader, const toml::source_region &region)
{
    return {reader.file, (int)region.begin.line, (int)region.begin.column};
}

static CharPlace PlaceOf(const Reader &reader, const toml::node &node)
{
    return PlaceOf(reader, node.source());
}

static void Error(Reader *pReader, const CharPlace &place, const std::string &text)
{
    CharDiag_Error(pReader->pDiag, place, text);
    pReader->bOk = false;
}

static std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

static std::string List(std::initializer_list<const char *> names)
{
    std::string list;
    for (const char *pName : names)
        list += (list.empty() ? "" : ", ") + std::string(pName);
    return list;
}

// A misspelt key silently ignored would be worse than any message.
static void CheckKeys(Reader *pReader, const toml::table &table, const char *pWhat,
                      std::initializer_list<const char *> allowed)
{
    for (auto &&[key, value] : table)
    {
        bool bKnown = false;
        for (const char *pAllowed : allowed)
            bKnown = bKnown || key.str() == pAllowed;
        if (!bKnown)
            Error(pReader, PlaceOf(*pReader, key.source()),
                  "unknown key '" + std::string(key.str()) + "' in " + pWhat + " (known: " + List(allowed) + ")");
    }
}

static bool Require(Reader *pReader, const toml::table &table, const char *pKey, const std::string &what)
{
    if (table.contains(pKey))
        return true;
    Error(pReader, PlaceOf(*pReader, table), what + " needs '" + pKey + "'");
    return false;
}

static void Refuse(Reader *pReader, const toml::table &table, const char *pKey, const std::string &why)
{
    if (const toml::node *pNode = table.get(pKey))
        Error(pReader, PlaceOf(*pReader, *pNode), std::string("'") + pKey + "' " + why);
}

// Internal functions: typed values (each false without a message when the key is absent)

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

static bool GetNumber(Reader *pReader, const toml::table &table, const char *pKey, double low, double high,
                      double *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    double value;
    if (!ToNumber(*pNode, &value) || value < low || value > high)
    {
        char range[96];
        std::snprintf(range, sizeof(range), " from %g to %g", low, high);
        Error(pReader, PlaceOf(*pReader, *pNode), std::string("'") + pKey + "' must be a number" + range);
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
        Error(pReader, PlaceOf(*pReader, *pNode),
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
        Error(pReader, PlaceOf(*pReader, *pNode), std::string("'") + pKey + "' must be true or false");
        return false;
    }
    *pValue = *value;
    return true;
}

static bool CheckName(Reader *pReader, const CharPlace &place, const char *pWhat, const std::string &value,
                      NameKind kind)
{
    if (value.size() > CHAR_NAME_LENGTH)
    {
        Error(pReader, place, std::string(pWhat) + " " + Quoted(value) + " is " + std::to_string(value.size()) +
                                  " characters long; its field holds at most " + std::to_string(CHAR_NAME_LENGTH));
        return false;
    }
    for (char c : value)
    {
        bool bGood = c >= 0x20 && c <= 0x7E;
        if (kind == NameKind_Cell)
            bGood = bGood && c != ',' && c != '"';
        if (kind == NameKind_Word)
            bGood = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!bGood)
        {
            const char *pRule = kind == NameKind_Word ? " may hold only letters, digits, '_' and '-'"
                                : kind == NameKind_Cell ? " may hold only printable ASCII characters, no commas or quotes"
                                                        : " may hold only printable ASCII characters";
            Error(pReader, place, std::string(pWhat) + " " + Quoted(value) + pRule);
            return false;
        }
    }
    if (kind == NameKind_Word && value.empty())
    {
        Error(pReader, place, std::string(pWhat) + " must not be empty");
        return false;
    }
    return true;
}

static bool GetName(Reader *pReader, const toml::table &table, const char *pKey, NameKind kind, std::string *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    auto value = pNode->value_exact<std::string>();
    if (!value)
    {
        Error(pReader, PlaceOf(*pReader, *pNode), std::string("'") + pKey + "' must be a string");
        return false;
    }
    if (!CheckName(pReader, PlaceOf(*pReader, *pNode), (std::string("'") + pKey + "'").c_str(), *value, kind))
        return false;
    *pValue = *value;
    return true;
}

static bool GetNumbers(Reader *pReader, const toml::node &node, const char *pKey, size_t count, double *pValues)
{
    const toml::array *pArray = node.as_array();
    bool bGood = pArray && pArray->size() == count;
    for (size_t i = 0; bGood && i < count; ++i)
        bGood = ToNumber(*pArray->get(i), &pValues[i]);
    if (!bGood)
        Error(pReader, PlaceOf(*pReader, node),
              std::string("'") + pKey + "' must be an array of " + std::to_string(count) + " numbers");
    return bGood;
}

static bool GetVec3(Reader *pReader, const toml::table &table, const char *pKey, CharVec3 *pValue)
{
    const toml::node *pNode = table.get(pKey);
    double v[3];
    if (!pNode || !GetNumbers(pReader, *pNode, pKey, 3, v))
        return false;
    *pValue = {v[0], v[1], v[2]};
    return true;
}

// A number for both ends, or [first, second]; sizes above 0, or (bZeroAllowed) at least 0.
static bool GetPair(Reader *pReader, const toml::table &table, const char *pKey, bool bZeroAllowed, double *pPair)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    double pair[2];
    if (ToNumber(*pNode, &pair[0]))
        pair[1] = pair[0];
    else if (!pNode->as_array() || !GetNumbers(pReader, *pNode, pKey, 2, pair))
    {
        if (!pNode->as_array())
            Error(pReader, PlaceOf(*pReader, *pNode), std::string("'") + pKey + "' must be a number or [first, second]");
        return false;
    }
    if (bZeroAllowed ? (pair[0] < 0 || pair[1] < 0) : !(pair[0] > 0 && pair[1] > 0))
    {
        Error(pReader, PlaceOf(*pReader, *pNode),
              std::string("'") + pKey + (bZeroAllowed ? "' must not be below 0" : "' must be greater than 0"));
        return false;
    }
    pPair[0] = pair[0];
    pPair[1] = pair[1];
    return true;
}

static bool ColourFromArray(Reader *pReader, const toml::node &node, const char *pKey, CharColour *pColour)
{
    const toml::array *pArray = node.as_array();
    int64_t c[3] = {};
    bool bGood = pArray && pArray->size() == 3;
    for (size_t i = 0; bGood && i < 3; ++i)
    {
        auto value = pArray->get(i)->value_exact<int64_t>();
        bGood = value && *value >= 0 && *value <= 255;
        if (bGood)
            c[i] = *value;
    }
    if (!bGood)
    {
        Error(pReader, PlaceOf(*pReader, node), std::string("'") + pKey + "' must be [red, green, blue], each 0 to 255");
        return false;
    }
    *pColour = {(uint8_t)c[0], (uint8_t)c[1], (uint8_t)c[2]};
    return true;
}

// [red, green, blue], or the name of a colour of the palette.
static bool GetColour(Reader *pReader, const toml::table &table, const char *pKey, const Palette *pPalette,
                      CharColour *pColour)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    if (auto name = pNode->value_exact<std::string>(); name && pPalette)
    {
        auto found = pPalette->find(*name);
        if (found == pPalette->end())
        {
            Error(pReader, PlaceOf(*pReader, *pNode), "colour " + Quoted(*name) + " is not in [colours]");
            return false;
        }
        *pColour = found->second;
        return true;
    }
    return ColourFromArray(pReader, *pNode, pKey, pColour);
}

// Angles of a bone: [x, y, z], or one number for x alone.
static bool GetAngles(Reader *pReader, const toml::node &node, const std::string &bone, CharVec3 *pDegrees)
{
    double v[3] = {0, 0, 0};
    if (ToNumber(node, &v[0]) || (node.as_array() && GetNumbers(pReader, node, bone.c_str(), 3, v)))
    {
        *pDegrees = {v[0], v[1], v[2]};
        return true;
    }
    if (!node.as_array())
        Error(pReader, PlaceOf(*pReader, node), "bone '" + bone + "' takes degrees: [x, y, z], or one number for x");
    return false;
}

// Arrays of tables ([[key]]), one record read from each.
template <typename Record, typename ReadOne>
static void ReadArray(Reader *pReader, const toml::table &table, const char *pKey, std::vector<Record> *pRecords,
                      ReadOne read)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return;
    const toml::array *pArray = pNode->as_array();
    if (!pArray)
    {
        Error(pReader, PlaceOf(*pReader, *pNode), std::string("'") + pKey + "' must be an array of tables ([[" + pKey + "]])");
        return;
    }
    for (const toml::node &item : *pArray)
    {
        const toml::table *pTable = item.as_table();
        if (!pTable)
        {
            Error(pReader, PlaceOf(*pReader, item), std::string("every '") + pKey + "' must be a table");
            continue;
        }
        Record record;
        read(*pTable, &record);
        pRecords->push_back(record);
    }
}

// Internal functions: the character

static void ReadPart(Reader *pReader, const toml::table &table, const Palette &palette, CharPart *pPart)
{
    pPart->place = PlaceOf(*pReader, table);
    std::string shape;
    if (Require(pReader, table, "shape", "[[bone.part]]") && GetName(pReader, table, "shape", NameKind_Word, &shape))
    {
        if (shape == "limb")
            pPart->shape = CharShape_Limb;
        else if (shape == "box")
            pPart->shape = CharShape_Box;
        else if (shape == "ball")
            pPart->shape = CharShape_Ball;
        else
        {
            Error(pReader, PlaceOf(*pReader, *table.get("shape")), "'shape' must be \"limb\", \"box\" or \"ball\"");
            return;
        }
    }
    if (Require(pReader, table, "colour", "[[bone.part]]"))
        GetColour(pReader, table, "colour", &palette, &pPart->colour);
    int64_t sides = pPart->shape == CharShape_Ball ? 8 : 6;
    GetInteger(pReader, table, "sides", 3, 16, &sides);
    pPart->sides = (int)sides;
    switch (pPart->shape)
    {
    case CharShape_Limb:
        CheckKeys(pReader, table, "a limb", {"shape", "colour", "from", "to", "width", "depth", "extend", "sides"});
        pPart->bFrom = GetVec3(pReader, table, "from", &pPart->from);
        pPart->bTo = GetVec3(pReader, table, "to", &pPart->to);
        if (Require(pReader, table, "width", "a limb"))
            GetPair(pReader, table, "width", false, pPart->width);
        if (Require(pReader, table, "depth", "a limb"))
            GetPair(pReader, table, "depth", false, pPart->depth);
        GetPair(pReader, table, "extend", true, pPart->extend);
        break;
    case CharShape_Box:
        CheckKeys(pReader, table, "a box", {"shape", "colour", "min", "max"});
        if (Require(pReader, table, "min", "a box") && Require(pReader, table, "max", "a box") &&
            GetVec3(pReader, table, "min", &pPart->min) && GetVec3(pReader, table, "max", &pPart->max) &&
            !(pPart->max.x > pPart->min.x && pPart->max.y > pPart->min.y && pPart->max.z > pPart->min.z))
            Error(pReader, pPart->place, "a box's 'max' must be greater than its 'min' on every axis");
        break;
    case CharShape_Ball:
    {
        CheckKeys(pReader, table, "a ball", {"shape", "colour", "centre", "size", "sides", "rings"});
        if (Require(pReader, table, "centre", "a ball"))
            GetVec3(pReader, table, "centre", &pPart->centre);
        if (GetVec3(pReader, table, "size", &pPart->size) &&
            !(pPart->size.x > 0 && pPart->size.y > 0 && pPart->size.z > 0))
            Error(pReader, PlaceOf(*pReader, *table.get("size")), "'size' must be greater than 0 on every axis");
        int64_t rings = pPart->rings;
        GetInteger(pReader, table, "rings", 2, 12, &rings);
        pPart->rings = (int)rings;
        break;
    }
    }
}

static void ReadBone(Reader *pReader, const toml::table &table, const Palette &palette, CharBone *pBone)
{
    pBone->place = PlaceOf(*pReader, table);
    CheckKeys(pReader, table, "[[bone]]", {"name", "parent", "at", "mirror", "part"});
    if (Require(pReader, table, "name", "[[bone]]"))
        GetName(pReader, table, "name", NameKind_Word, &pBone->name);
    if (GetName(pReader, table, "parent", NameKind_Word, &pBone->parent))
        pBone->parentPlace = PlaceOf(*pReader, *table.get("parent"));
    if (GetName(pReader, table, "mirror", NameKind_Word, &pBone->mirror))
    {
        pBone->mirrorPlace = PlaceOf(*pReader, *table.get("mirror"));
        Refuse(pReader, table, "at", "is taken from the mirrored bone");
        Refuse(pReader, table, "part", "is taken from the mirrored bone");
        return;
    }
    if (Require(pReader, table, "at", "[[bone]]"))
        GetVec3(pReader, table, "at", &pBone->at);
    ReadArray(pReader, table, "part", &pBone->parts,
              [&](const toml::table &t, CharPart *p) { ReadPart(pReader, t, palette, p); });
}

static void ReadCharacter(Reader *pReader, const toml::table &root, CharDesc *pDesc)
{
    CheckKeys(pReader, root, "the character",
              {"name", "info1", "info2", "value", "files", "animations", "light", "ambient", "colours", "bone"});
    if (Require(pReader, root, "name", "the character"))
        GetName(pReader, root, "name", NameKind_Cell, &pDesc->name);
    GetName(pReader, root, "info1", NameKind_Cell, &pDesc->info1);
    GetName(pReader, root, "info2", NameKind_Cell, &pDesc->info2);
    int64_t number = 0;
    if (GetInteger(pReader, root, "value", INT32_MIN, INT32_MAX, &number))
        pDesc->value = (int32_t)number;
    if (Require(pReader, root, "files", "the character") && GetName(pReader, root, "files", NameKind_Word, &pDesc->files))
        pDesc->filesPlace = PlaceOf(*pReader, *root.get("files"));
    if (Require(pReader, root, "animations", "the character"))
    {
        const toml::node *pNode = root.get("animations");
        if (auto path = pNode->value_exact<std::string>(); path && !path->empty())
        {
            pDesc->animations = *path;
            pDesc->animationsPlace = PlaceOf(*pReader, *pNode);
        }
        else
            Error(pReader, PlaceOf(*pReader, *pNode), "'animations' must name the animation set's file");
    }
    if (GetVec3(pReader, root, "light", &pDesc->light) &&
        !(pDesc->light.x != 0 || pDesc->light.y != 0 || pDesc->light.z != 0))
        Error(pReader, PlaceOf(*pReader, *root.get("light")), "'light' must not be [0, 0, 0]");
    GetNumber(pReader, root, "ambient", 0, 1, &pDesc->ambient);

    Palette palette;
    if (const toml::node *pNode = root.get("colours"))
    {
        const toml::table *pColours = pNode->as_table();
        if (!pColours)
            Error(pReader, PlaceOf(*pReader, *pNode), "'colours' must be a table of names and [red, green, blue]");
        else
        {
            for (auto &&[key, value] : *pColours)
            {
                std::string name(key.str());
                CharColour colour;
                if (ColourFromArray(pReader, value, name.c_str(), &colour))
                    palette[name] = colour;
            }
        }
    }
    ReadArray(pReader, root, "bone", &pDesc->bones,
              [&](const toml::table &t, CharBone *p) { ReadBone(pReader, t, palette, p); });
    if (pDesc->bones.empty() && root.contains("name"))
        Error(pReader, PlaceOf(*pReader, root), "the character has no [[bone]]");
}

// Internal functions: the animation set

static int FindBone(const CharAnimSet &set, const std::string &name)
{
    for (size_t i = 0; i < set.bones.size(); ++i)
    {
        if (set.bones[i] == name)
            return (int)i;
    }
    return -1;
}

static int GetBoneName(Reader *pReader, const CharAnimSet &set, const toml::node &node)
{
    auto name = node.value_exact<std::string>();
    int bone = name ? FindBone(set, *name) : -1;
    if (bone < 0)
        Error(pReader, PlaceOf(*pReader, node), (name ? Quoted(*name) : std::string("this")) + " is not a bone of 'bones'");
    return bone;
}

static void ReadKey(Reader *pReader, const toml::table &table, const CharAnimSet &set, CharKey *pKey)
{
    pKey->place = PlaceOf(*pReader, table);
    if (Require(pReader, table, "t", "[[animation.key]]"))
        GetNumber(pReader, table, "t", 0, 60000, &pKey->t);
    pKey->bRoot = GetVec3(pReader, table, "root", &pKey->root);
    pKey->bGround = GetNumber(pReader, table, "ground", -10, 10, &pKey->ground);
    pKey->bGrip = GetVec3(pReader, table, "grip", &pKey->grip);
    if (pKey->bGrip && (pKey->bRoot || pKey->bGround))
        Error(pReader, pKey->place, "a key with 'grip' places the root by the hands alone: give it no 'root' or 'ground'");
    for (auto &&[key, value] : table)
    {
        std::string name(key.str());
        bool bWord = false;
        for (const char *pWord : kKeyWords)
            bWord = bWord || name == pWord;
        if (bWord)
            continue;
        int bone = FindBone(set, name);
        if (bone < 0)
        {
            Error(pReader, PlaceOf(*pReader, key.source()),
                  "unknown key '" + name + "' in [[animation.key]]: neither t, root, ground, grip nor a bone of 'bones'");
            continue;
        }
        CharKeyAngle angle;
        angle.bone = bone;
        if (GetAngles(pReader, value, name, &angle.degrees))
            pKey->angles.push_back(angle);
    }
}

static int GetSlot(Reader *pReader, const toml::table &table, const char *pKey)
{
    std::string name;
    if (!GetName(pReader, table, pKey, NameKind_Word, &name))
        return -1;
    int slot = CharDesc_SlotFromName(name);
    if (slot < 0)
    {
        std::string list;
        for (const char *pName : kSlotNames)
            list += (list.empty() ? "" : ", ") + std::string(pName);
        Error(pReader, PlaceOf(*pReader, *table.get(pKey)), "unknown slot " + Quoted(name) + " (slots: " + list + ")");
    }
    return slot;
}

static void ReadAnim(Reader *pReader, const toml::table &table, const CharAnimSet &set, CharAnim *pAnim)
{
    pAnim->place = PlaceOf(*pReader, table);
    CheckKeys(pReader, table, "[[animation]]",
              {"slot", "name", "file", "length", "frame_rate", "loop", "mirror_half", "mirror", "view", "floor", "prop",
               "key"});
    if (Require(pReader, table, "slot", "[[animation]]"))
        pAnim->slot = GetSlot(pReader, table, "slot");
    if (pAnim->slot >= 0)
        pAnim->name = kSlotNames[pAnim->slot];
    GetName(pReader, table, "name", NameKind_Text, &pAnim->name);
    if (Require(pReader, table, "file", "[[animation]]") && GetName(pReader, table, "file", NameKind_Word, &pAnim->file))
        pAnim->filePlace = PlaceOf(*pReader, *table.get("file"));
    if (table.contains("mirror"))
    {
        // Everything, the preview too, comes from the mirrored animation.
        pAnim->mirrorPlace = PlaceOf(*pReader, *table.get("mirror"));
        int source = GetSlot(pReader, table, "mirror");
        if (source >= 0)
            pAnim->mirror = kSlotNames[source];
        for (const char *pKey : {"length", "frame_rate", "loop", "mirror_half", "key", "view", "floor", "prop"})
            Refuse(pReader, table, pKey, "is taken from the mirrored animation");
        return;
    }
    GetNumber(pReader, table, "view", -360, 360, &pAnim->view);
    GetNumber(pReader, table, "floor", -10, 10, &pAnim->floor);
    ReadArray(pReader, table, "prop", &pAnim->props, [&](const toml::table &t, CharProp *p) {
        p->place = PlaceOf(*pReader, t);
        CheckKeys(pReader, t, "[[animation.prop]]", {"min", "max", "colour"});
        if (Require(pReader, t, "min", "a prop") && Require(pReader, t, "max", "a prop") &&
            GetVec3(pReader, t, "min", &p->min) && GetVec3(pReader, t, "max", &p->max) &&
            !(p->max.x > p->min.x && p->max.y > p->min.y && p->max.z > p->min.z))
            Error(pReader, p->place, "a prop's 'max' must be greater than its 'min' on every axis");
        GetColour(pReader, t, "colour", nullptr, &p->colour);
    });
    if (Require(pReader, table, "length", "[[animation]]"))
        GetNumber(pReader, table, "length", 1, 60000, &pAnim->length);
    int64_t rate = 0;
    if (GetInteger(pReader, table, "frame_rate", 1, 120, &rate))
        pAnim->framesPerSecond = (int)rate;
    GetBool(pReader, table, "loop", &pAnim->bLoop);
    GetBool(pReader, table, "mirror_half", &pAnim->bMirrorHalf);
    if (pAnim->bMirrorHalf && !pAnim->bLoop)
        Error(pReader, PlaceOf(*pReader, *table.get("mirror_half")), "'mirror_half' needs 'loop'");
    ReadArray(pReader, table, "key", &pAnim->keys, [&](const toml::table &t, CharKey *p) { ReadKey(pReader, t, set, p); });
    if (pAnim->keys.empty())
    {
        Error(pReader, pAnim->place, "an animation needs at least one [[animation.key]]");
        return;
    }
    // Keys in time order, inside the animation: a loop's end is its start again.
    double end = pAnim->bMirrorHalf ? pAnim->length / 2 : pAnim->length;
    for (size_t i = 0; i < pAnim->keys.size(); ++i)
    {
        const CharKey &key = pAnim->keys[i];
        if (i > 0 && !(key.t > pAnim->keys[i - 1].t))
            Error(pReader, key.place, "keys must follow in time: t " + std::to_string((int)key.t) + " is not after " +
                                          std::to_string((int)pAnim->keys[i - 1].t));
        if (pAnim->bLoop ? !(key.t < end) : key.t > end)
        {
            char text[160];
            std::snprintf(text, sizeof(text), "t %g is past the %s (%g ms)", key.t,
                          pAnim->bMirrorHalf ? "first half of the loop" : pAnim->bLoop ? "end of the loop" : "end",
                          end);
            Error(pReader, key.place, text);
        }
    }
}

static void ReadAnimSet(Reader *pReader, const toml::table &root, CharAnimSet *pSet)
{
    CheckKeys(pReader, root, "the animation set", {"frame_rate", "bones", "pairs", "hands", "animation"});
    int64_t rate = pSet->framesPerSecond;
    if (GetInteger(pReader, root, "frame_rate", 1, 120, &rate))
        pSet->framesPerSecond = (int)rate;
    if (Require(pReader, root, "bones", "the animation set"))
    {
        const toml::node *pNode = root.get("bones");
        pSet->bonesPlace = PlaceOf(*pReader, *pNode);
        const toml::array *pArray = pNode->as_array();
        if (!pArray || pArray->empty())
            Error(pReader, pSet->bonesPlace, "'bones' must be an array of bone names");
        for (size_t i = 0; pArray && i < pArray->size(); ++i)
        {
            const toml::node &item = *pArray->get(i);
            auto name = item.value_exact<std::string>();
            if (!name)
                Error(pReader, PlaceOf(*pReader, item), "'bones' must be an array of bone names");
            else if (CheckName(pReader, PlaceOf(*pReader, item), "bone", *name, NameKind_Word))
            {
                bool bWord = false;
                for (const char *pWord : kKeyWords)
                    bWord = bWord || *name == pWord;
                if (bWord)
                    Error(pReader, PlaceOf(*pReader, item), "bone " + Quoted(*name) + " would be taken for a key word");
                else if (FindBone(*pSet, *name) >= 0)
                    Error(pReader, PlaceOf(*pReader, item), "bone " + Quoted(*name) + " is named twice");
                pSet->bones.push_back(*name);
            }
        }
    }
    if (const toml::node *pNode = root.get("pairs"))
    {
        const toml::array *pArray = pNode->as_array();
        if (!pArray)
            Error(pReader, PlaceOf(*pReader, *pNode), "'pairs' must be an array of [left, right] bone names");
        for (size_t i = 0; pArray && i < pArray->size(); ++i)
        {
            const toml::array *pPair = pArray->get(i)->as_array();
            if (!pPair || pPair->size() != 2)
            {
                Error(pReader, PlaceOf(*pReader, *pArray->get(i)), "every pair must be [left, right]");
                continue;
            }
            int left = GetBoneName(pReader, *pSet, *pPair->get(0)), right = GetBoneName(pReader, *pSet, *pPair->get(1));
            if (left >= 0 && right >= 0)
                pSet->pairs.push_back({left, right});
        }
    }
    if (const toml::node *pNode = root.get("hands"))
    {
        pSet->handsPlace = PlaceOf(*pReader, *pNode);
        const toml::array *pArray = pNode->as_array();
        if (!pArray || pArray->size() != 2)
            Error(pReader, pSet->handsPlace, "'hands' must be [left, right] bone names");
        else
        {
            pSet->hands[0] = GetBoneName(pReader, *pSet, *pArray->get(0));
            pSet->hands[1] = GetBoneName(pReader, *pSet, *pArray->get(1));
        }
    }
    if (pSet->bones.empty())
        return;
    ReadArray(pReader, root, "animation", &pSet->anims,
              [&](const toml::table &t, CharAnim *p) { ReadAnim(pReader, t, *pSet, p); });

    // One animation per slot; file names and mirrors resolve within the set.
    const CharAnim *pBySlot[CHAR_NUMBER_OF_SLOTS] = {};
    std::map<std::string, const CharAnim *> files;
    for (const CharAnim &anim : pSet->anims)
    {
        if (anim.slot >= 0)
        {
            if (pBySlot[anim.slot])
                Error(pReader, anim.place, "slot " + Quoted(kSlotNames[anim.slot]) + " already has an animation, at line " +
                                               std::to_string(pBySlot[anim.slot]->place.line));
            else
                pBySlot[anim.slot] = &anim;
        }
        if (!anim.file.empty() && !files.emplace(anim.file, &anim).second)
            Error(pReader, anim.filePlace, "two animations write file " + Quoted(anim.file));
        for (const CharKey &key : anim.keys)
        {
            if (key.bGrip && pSet->hands[0] < 0)
            {
                Error(pReader, key.place, "'grip' needs the set's 'hands'");
                break;
            }
        }
    }
    for (const CharAnim &anim : pSet->anims)
    {
        if (anim.mirror.empty())
            continue;
        const CharAnim *pSource = pBySlot[CharDesc_SlotFromName(anim.mirror)];
        if (!pSource)
            Error(pReader, anim.mirrorPlace, "slot " + Quoted(anim.mirror) + " has no animation to mirror");
        else if (!pSource->mirror.empty())
            Error(pReader, anim.mirrorPlace, "slot " + Quoted(anim.mirror) + " is itself a mirror");
        else if (pSource->bMirrorHalf || pSource == &anim)
            Error(pReader, anim.mirrorPlace, "a loop of mirrored halves (or the animation itself) mirrors to itself");
    }
    std::string missing;
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        if (!pBySlot[slot])
            missing += (missing.empty() ? "" : ", ") + std::string(kSlotNames[slot]);
    }
    if (!missing.empty())
        Error(pReader, pSet->place, "the set has no animation for " + missing);
}

static bool Parse(const std::string &text, const std::string &fileName, CharDiag *pDiag,
                  void (*pRead)(Reader *, const toml::table &, void *), void *pOut)
{
    Reader reader{pDiag, fileName};
    toml::parse_result result = toml::parse(std::string_view(text), std::string_view(fileName));
    if (!result)
    {
        Error(&reader, PlaceOf(reader, result.error().source()), std::string(result.error().description()));
        return false;
    }
    pRead(&reader, result.table(), pOut);
    return reader.bOk;
}

static bool ReadText(const char *pPath, std::string *pText)
{
    FILE *pFile = std::fopen(pPath, "rb");
    if (!pFile)
        return false;
    char buffer[65536];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        pText->append(buffer, length);
    bool bRead = !std::ferror(pFile);
    std::fclose(pFile);
    return bRead;
}

// Operations

void CharDiag_Error(CharDiag *pDiag, const CharPlace &place, const std::string &text)
{
    std::string message = place.file;
    if (place.line > 0)
        message += ":" + std::to_string(place.line) + ":" + std::to_string(place.column);
    pDiag->messages.push_back(message + ": " + text);
}

std::string CharDiag_Text(const CharDiag &diag)
{
    std::string text;
    for (const std::string &message : diag.messages)
        text += message + "\n";
    return text;
}

const char *CharDesc_SlotName(int slot)
{
    return slot >= 0 && slot < CHAR_NUMBER_OF_SLOTS ? kSlotNames[slot] : "?";
}

int CharDesc_SlotFromName(const std::string &name)
{
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        if (name == kSlotNames[slot])
            return slot;
    }
    return -1;
}

bool CharDesc_ParseCharacter(const std::string &text, const std::string &fileName, CharDesc *pDesc, CharDiag *pDiag)
{
    *pDesc = CharDesc();
    pDesc->fileName = fileName;
    pDesc->folder = std::filesystem::path(fileName).parent_path().string();
    return Parse(text, fileName, pDiag, [](Reader *pReader, const toml::table &root, void *pOut) {
        ReadCharacter(pReader, root, (CharDesc *)pOut);
    }, pDesc);
}

bool CharDesc_ParseAnimSet(const std::string &text, const std::string &fileName, CharAnimSet *pSet, CharDiag *pDiag)
{
    *pSet = CharAnimSet();
    pSet->fileName = fileName;
    pSet->place.file = fileName;
    return Parse(text, fileName, pDiag, [](Reader *pReader, const toml::table &root, void *pOut) {
        ReadAnimSet(pReader, root, (CharAnimSet *)pOut);
    }, pSet);
}

bool CharDesc_Load(const char *pPath, CharDesc *pDesc, CharAnimSet *pSet, CharDiag *pDiag)
{
    std::string text;
    if (!ReadText(pPath, &text))
    {
        CharDiag_Error(pDiag, {pPath}, "cannot be read");
        return false;
    }
    if (!CharDesc_ParseCharacter(text, pPath, pDesc, pDiag))
        return false;
    std::filesystem::path setPath = std::filesystem::path(pDesc->folder) / pDesc->animations;
    std::string setText;
    if (!ReadText(setPath.string().c_str(), &setText))
    {
        CharDiag_Error(pDiag, pDesc->animationsPlace, "the animation set " + Quoted(setPath.string()) + " cannot be read");
        return false;
    }
    return CharDesc_ParseAnimSet(setText, setPath.string(), pSet, pDiag);
}
