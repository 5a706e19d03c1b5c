// Reading TOML descriptions (levels, characters) into a tool's records: the file, the parse, and
// the typed values with the rules and the wording every description tool shares. toml++ keeps the
// source place of every node, so a message can point at the key or value it is about.
//
// A getter is false without a message when its key is absent, and false with a message at the
// value when it refuses it; a value refused is not stored (but an array of numbers may be, in
// part). Every message also marks the read as failed (bOk): a tool reports all it finds, then stops.
#pragma once

#include "tools/descdiag.h"

// toml++ is used header-only and without exceptions, like everything else.
#define TOML_HEADER_ONLY 1
#define TOML_EXCEPTIONS 0
#define TOML_ENABLE_FORMATTERS 0
#include <toml++/toml.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

// Bounds every description shares. A string is a name, a file name or a path in the engine's form,
// none longer than a path; a number the engine keeps in 16.16 lies within its range.
#define DESC_MAX_STRING_LENGTH 255
#define DESC_FIXED_LIMIT 32767.0
// A value shown in a message is cut to this many characters (and its length said).
#define DESC_SHOWN_LENGTH 64

// One file being read: where its messages go, and whether any was an error.
struct DescReader
{
    DescDiag *pDiag = nullptr;
    std::string file; // named in every place; "" leaves it to the diagnostics' file name
    bool bOk = true;
};

// What a name may hold besides fitting its field: printable ASCII; printable ASCII but nothing that
// splits a cell of a CSV table (commas, quotes); or letters, digits, '_' and '-' only and never
// empty, for names that become file names and keys.
enum DescNameKind
{
    DescName_Text,
    DescName_Cell,
    DescName_Word
};

bool DescReader_ReadFile(const char *pPath, std::string *pText, std::string *pError); // a file whole; false with why
bool DescReader_Parse(DescReader *pReader, const std::string &text, const std::string &fileName,
                      toml::table *pRoot);                    // false with the syntax error at its place
template <typename ReadRoot>
bool DescReader_Read(DescReader *pReader, const std::string &text, const std::string &fileName,
                     ReadRoot read);                          // parses, then read(root); false on any error
DescPlace DescReader_PlaceOf(const DescReader &reader, const toml::source_region &region); // where a region begins
DescPlace DescReader_PlaceOf(const DescReader &reader, const toml::node &node); // where a node begins
void DescReader_Error(DescReader *pReader, const DescPlace &place, const std::string &text); // a message; the read fails
void DescReader_ErrorAt(DescReader *pReader, const toml::node &node, const std::string &text); // the same at a node
std::string DescReader_Quoted(const std::string &text);        // the text in double quotes, for messages
// " (did you mean \"NAME\"?)" for the candidate that differs from name only by letter case, else one
// a letter or two away; "" when none is near.
std::string DescReader_DidYouMean(const std::string &name, const std::vector<std::string> &candidates);
// A TOML syntax error of toml++ said as a designer would understand it; lineText is the line it is on.
std::string DescReader_ExplainSyntax(const std::string &description, const std::string &lineText, int column);
std::string DescReader_Shorten(const std::string &value);      // a value from a file, cut for a message when long
void DescReader_CheckKeys(DescReader *pReader, const toml::table &table, const char *pWhat,
                          std::initializer_list<const char *> allowed); // refuses unknown keys, listing the known
bool DescReader_Require(DescReader *pReader, const toml::table &table, const char *pKey,
                        const std::string &what);             // false with "WHAT needs 'KEY'" when absent

bool DescReader_CheckCount(DescReader *pReader, const toml::node &node, const char *pKey, size_t count,
                           size_t maxCount);                  // false with "'KEY' holds N items; at most M" when over
bool DescReader_ToNumber(const toml::node &node, double *pValue); // a whole or finite number; no message
bool DescReader_GetNumber(DescReader *pReader, const toml::table &table, const char *pKey, double *pValue); // a number
bool DescReader_GetNumberIn(DescReader *pReader, const toml::table &table, const char *pKey, double low, double high,
                            double *pValue);                  // a number from low to high
bool DescReader_GetPositive(DescReader *pReader, const toml::table &table, const char *pKey, double *pValue); // above 0
bool DescReader_GetInteger(DescReader *pReader, const toml::table &table, const char *pKey, int64_t low, int64_t high,
                           int64_t *pValue);                  // a whole number from low to high
bool DescReader_GetBool(DescReader *pReader, const toml::table &table, const char *pKey, bool *pValue); // true or false
bool DescReader_GetString(DescReader *pReader, const toml::table &table, const char *pKey,
                          std::string *pValue);               // a string, at most DESC_MAX_STRING_LENGTH long
bool DescReader_GetStrings(DescReader *pReader, const toml::table &table, const char *pKey, size_t maxCount,
                           std::vector<std::string> *pValues,
                           std::vector<DescPlace> *pPlaces);  // at most maxCount such strings, each placed
bool DescReader_CheckName(DescReader *pReader, const DescPlace &place, const std::string &what, const std::string &value,
                          size_t maxLength, DescNameKind kind); // fits its field and its kind; WHAT names it
bool DescReader_GetName(DescReader *pReader, const toml::table &table, const char *pKey, size_t maxLength,
                        DescNameKind kind, std::string *pValue); // a string checked as a name
bool DescReader_NumbersOf(DescReader *pReader, const toml::node &node, const char *pKey, size_t count,
                          double *pValues);                   // an array of count numbers; pKey names it
bool DescReader_GetNumbers(DescReader *pReader, const toml::table &table, const char *pKey, size_t count,
                           double *pValues);                  // the same under a key
// One number for both, or an array of two; pForm is how the message names the array ("[start, end]").
bool DescReader_GetPair(DescReader *pReader, const toml::table &table, const char *pKey, const char *pForm,
                        double *pPair);
bool DescReader_NumbersIn(DescReader *pReader, const toml::node &node, const char *pKey, size_t count, double low,
                          double high, double *pValues);      // each of them from low to high
bool DescReader_GetNumbersIn(DescReader *pReader, const toml::table &table, const char *pKey, size_t count, double low,
                             double high, double *pValues);   // the same under a key
bool DescReader_ColourOf(DescReader *pReader, const toml::node &node, const char *pKey, bool bAlpha,
                         uint8_t *pRgba);                     // [r, g, b] (or, bAlpha, [r, g, b, a]); alpha 255 unless given
template <typename Vec3>
bool DescReader_GetVec3(DescReader *pReader, const toml::table &table, const char *pKey, Vec3 *pValue); // [x, y, z]
template <typename Vec3>
bool DescReader_GetVec3In(DescReader *pReader, const toml::table &table, const char *pKey, double low, double high,
                          Vec3 *pValue);                      // each from low to high
template <typename Record, typename ReadOne>
void DescReader_ReadArray(DescReader *pReader, const toml::table &table, const char *pKey, std::vector<Record> *pRecords,
                          ReadOne read);                      // read(table, &record) for every table of [[KEY]]

// Templates

template <typename ReadRoot>
bool DescReader_Read(DescReader *pReader, const std::string &text, const std::string &fileName, ReadRoot read)
{
    toml::table root;
    if (!DescReader_Parse(pReader, text, fileName, &root))
        return false;
    read(root);
    return pReader->bOk;
}

template <typename Vec3>
bool DescReader_GetVec3(DescReader *pReader, const toml::table &table, const char *pKey, Vec3 *pValue)
{
    double v[3];
    if (!DescReader_GetNumbers(pReader, table, pKey, 3, v))
        return false;
    pValue->x = v[0];
    pValue->y = v[1];
    pValue->z = v[2];
    return true;
}

template <typename Vec3>
bool DescReader_GetVec3In(DescReader *pReader, const toml::table &table, const char *pKey, double low, double high,
                          Vec3 *pValue)
{
    double v[3];
    if (!DescReader_GetNumbersIn(pReader, table, pKey, 3, low, high, v))
        return false;
    pValue->x = v[0];
    pValue->y = v[1];
    pValue->z = v[2];
    return true;
}

template <typename Record, typename ReadOne>
void DescReader_ReadArray(DescReader *pReader, const toml::table &table, const char *pKey,
                          std::vector<Record> *pRecords, ReadOne read)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return;
    const toml::array *pArray = pNode->as_array();
    if (!pArray)
    {
        DescReader_ErrorAt(pReader, *pNode,
                           std::string("'") + pKey + "' must be an array of tables ([[" + pKey + "]])");
        return;
    }
    for (const toml::node &item : *pArray)
    {
        const toml::table *pTable = item.as_table();
        if (!pTable)
        {
            DescReader_ErrorAt(pReader, item, std::string("every '") + pKey + "' must be a table");
            continue;
        }
        Record record;
        read(*pTable, &record);
        pRecords->push_back(record);
    }
}
