// The typed values of TOML descriptions and their messages.
#include "tools/descreader.h"

#include "qnengine/qnplatform.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <utility>

// Internal functions

static std::string List(std::initializer_list<const char *> names)
{
    // The separator goes before every name but the first, so "a" and "b" give "a, b" and an empty
    // list gives an empty text.
    std::string list;
    for (const char *pName : names)
        list += (list.empty() ? "" : ", ") + std::string(pName);
    return list;
}

// A value in a message about the characters it holds: what cannot be printed is written as \xNN,
// so that the message shows it and stays on one line.
static std::string Shown(const std::string &value)
{
    std::string shown;
    for (char c : value.substr(0, DESC_SHOWN_LENGTH))
    {
        char escape[8];
        // Converted to unsigned char first: where char is signed, the byte C3 would otherwise
        // widen to FFFFFFC3. Letters beyond ASCII appear as their UTF-8 bytes, so an i with two
        // dots reads \xC3\xAF.
        std::snprintf(escape, sizeof(escape), "\\x%02X", (unsigned)(unsigned char)c);
        shown += c >= 0x20 && c <= 0x7E ? std::string(1, c) : std::string(escape);
    }
    // The value was cut above, so its full size is given, counted in bytes.
    if (value.size() > DESC_SHOWN_LENGTH)
        shown += "... (" + std::to_string(value.size()) + " characters)";
    return "\"" + shown + "\"";
}

// The string under a key, of any length; false with a message when it is no string.
static bool GetAnyString(DescReader *pReader, const toml::table &table, const char *pKey, std::string *pValue)
{
    // A missing key returns false without a message, which lets callers treat it as optional.
    // DescReader_Require is the call that complains about absence.
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    // The exact form does no conversion, so a number is not quietly taken as a string.
    auto value = pNode->value_exact<std::string>();
    if (!value)
    {
        DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' must be a string");
        return false;
    }
    *pValue = *value;
    return true;
}

// A string no longer than any the engine keeps; false with a message at the place when longer.
static bool CheckLength(DescReader *pReader, const DescPlace &place, const std::string &what, const std::string &value)
{
    if (value.size() <= DESC_MAX_STRING_LENGTH)
        return true;
    DescReader_Error(pReader, place,
                     what + " " + Shown(value) + " is " + std::to_string(value.size()) + " characters long; at most " +
                         std::to_string(DESC_MAX_STRING_LENGTH));
    return false;
}

// The %g form drops trailing zeros, so messages say 0.5 and 255 rather than 0.500000 and
// 255.000000.
static std::string Number(double value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value);
    return text;
}

// A finite number, from pRange[0] to pRange[1] where a range is given.
static bool GetNumber(DescReader *pReader, const toml::table &table, const char *pKey, const double *pRange,
                      double *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    // Read into a local, so that the caller's value, often a default, is kept when the key is
    // missing or refused.
    double value;
    // The range is compared only after the conversion succeeded. Infinities and NaN have failed by
    // then, and both bounds themselves are allowed.
    if (!DescReader_ToNumber(*pNode, &value) || (pRange && (value < pRange[0] || value > pRange[1])))
    {
        char range[96] = "";
        if (pRange)
            std::snprintf(range, sizeof(range), " from %g to %g", pRange[0], pRange[1]);
        DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' must be a number" + range);
        return false;
    }
    *pValue = value;
    return true;
}

// Operations

bool DescReader_ReadFile(const char *pPath, std::string *pText, std::string *pError)
{
    // Opened through the platform, so that a FIFO or a folder is refused instead of waited on.
    FILE *pFile = qnPlatform_OpenHostFile(pPath, "rb");
    if (!pFile)
    {
        *pError = std::string("cannot be opened: ") + qnPlatform_GetFileError();
        return false;
    }
    char buffer[65536];
    size_t length;
    // The text is appended to what the caller's string already holds; it is not cleared first.
    while ((length = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        pText->append(buffer, length);
    // A read returns 0 at the end of the file as well as on an error, and only ferror tells them
    // apart. It must be asked before the stream is closed. On failure the string may hold the part
    // read so far.
    bool bRead = !std::ferror(pFile);
    std::fclose(pFile);
    if (!bRead)
        *pError = "cannot be read";
    return bRead;
}

// Parses a whole text into a table. On a syntax error it adds one message, with the parser's
// wording turned into advice by DescReader_ExplainSyntax, and leaves the caller's table untouched.
bool DescReader_Parse(DescReader *pReader, const std::string &text, const std::string &fileName, toml::table *pRoot)
{
    toml::parse_result result = toml::parse(std::string_view(text), std::string_view(fileName));
    if (!result)
    {
        DescPlace place = DescReader_PlaceOf(*pReader, result.error().source());
        // The line the error is on, for the explanation.
        std::string lineText;
        size_t start = 0;
        for (int line = 1; line < place.line && start != std::string::npos; ++line)
        {
            start = text.find('\n', start);
            if (start != std::string::npos)
                ++start;
        }
        // An error at the very end of the text has no line to show. When the last line has no
        // newline, find gives npos and substr simply stops at the end.
        if (start != std::string::npos && start < text.size())
            lineText = text.substr(start, text.find('\n', start) - start);
        DescReader_Error(pReader, place,
                         DescReader_ExplainSyntax(std::string(result.error().description()), lineText, place.column));
        return false;
    }
    *pRoot = std::move(result).table();
    return true;
}

// Uses the start of the region and the reader's file name, so every message points at the first
// character of what it is about.
DescPlace DescReader_PlaceOf(const DescReader &reader, const toml::source_region &region)
{
    return {reader.file, (int)region.begin.line, (int)region.begin.column};
}

DescPlace DescReader_PlaceOf(const DescReader &reader, const toml::node &node)
{
    return DescReader_PlaceOf(reader, node.source());
}

// Besides adding the message this clears bOk, and nothing stops the reading, so one run can report
// several mistakes. A message added through DescDiag_Error directly would leave bOk as it was.
void DescReader_Error(DescReader *pReader, const DescPlace &place, const std::string &text)
{
    DescDiag_Error(pReader->pDiag, place, text);
    pReader->bOk = false;
}

void DescReader_ErrorAt(DescReader *pReader, const toml::node &node, const std::string &text)
{
    DescReader_Error(pReader, DescReader_PlaceOf(*pReader, node), text);
}

// Adds quotes only and escapes nothing. For text that may hold unprintable bytes, use Shown.
std::string DescReader_Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

static std::string Folded(const std::string &text)
{
    std::string folded = text;
    // The cast is needed because tolower is undefined for negative values, which bytes above 0x7F
    // have where char is signed.
    for (char &c : folded)
        c = (char)std::tolower((unsigned char)c);
    return folded;
}

// Letters to add, drop or change to turn a into b, or more than limit.
static size_t Distance(const std::string &a, const std::string &b, size_t limit)
{
    // The difference in length is the least number of edits possible, so hopeless pairs are
    // dropped before any table is built. With limit 2, lengths 1 and 4 differ by 3 and return 3 at
    // once.
    if ((a.size() > b.size() ? a.size() - b.size() : b.size() - a.size()) > limit)
        return limit + 1;
    // Only two rows of the edit-distance table are kept. After round i, row[j] is the cost of
    // turning the first i letters of a into the first j of b; at the start that is j letters to
    // add.
    std::vector<size_t> row(b.size() + 1), next(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j)
        row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
    {
        next[0] = i;
        // The cheapest of three ways: drop a letter of a, add a letter of b, or change one into
        // the other, which is free when they are equal. "blok" to "block" comes to 1.
        for (size_t j = 1; j <= b.size(); ++j)
            next[j] = std::min({row[j] + 1, next[j - 1] + 1, row[j - 1] + (a[i - 1] != b[j - 1])});
        // The finished row becomes the previous one, which is why the result is read from row and
        // not from next.
        std::swap(row, next);
    }
    return row[b.size()];
}

// Returns a hint to append to a message, or an empty text when nothing is close. Meant for names
// already known not to be among the candidates: an exact match would be offered as its own
// correction.
std::string DescReader_DidYouMean(const std::string &name, const std::vector<std::string> &candidates)
{
    const std::string folded = Folded(name);
    // A difference in capitals alone is looked for first, over all candidates, because it earns a
    // more precise hint than an ordinary misspelling.
    for (const std::string &candidate : candidates)
    {
        if (candidate != name && Folded(candidate) == folded)
            return " (did you mean " + DescReader_Quoted(candidate) + "? names match only with the same capitals)";
    }
    // Short names allow fewer edits, or almost any word would match: none below 3 letters, one for
    // 3 to 5, two from 6 on. Starting best at limit + 1 keeps candidates beyond the limit out.
    size_t limit = name.size() >= 6 ? 2 : name.size() >= 3 ? 1 : 0, best = limit + 1;
    const std::string *pBest = nullptr;
    for (const std::string &candidate : candidates)
    {
        size_t distance = Distance(folded, Folded(candidate), limit);
        // Strictly less, so the first of several equally close candidates wins. "gras" allows one
        // edit and finds "grass".
        if (distance < best)
        {
            best = distance;
            pBest = &candidate;
        }
    }
    return pBest ? " (did you mean " + DescReader_Quoted(*pBest) + "?)" : "";
}

// Recognises phrases in the TOML parser's error text and returns plainer advice. A description
// that matches nothing is passed on unchanged, so a changed wording in the library loses the
// advice but not the message.
std::string DescReader_ExplainSyntax(const std::string &description, const std::string &lineText, int column)
{
    auto has = [&description](const char *pText) { return description.find(pText) != std::string::npos; };
    // The word where the value starts, for "a text value needs quotes".
    std::string word;
    // The column counts from 1. In "name = stone # x" column 8 starts the word, which ends at the
    // space: "stone".
    for (size_t i = column > 0 ? (size_t)column - 1 : 0; i < lineText.size() && lineText[i] != ' ' && lineText[i] != '#' &&
                                                         lineText[i] != ',' && lineText[i] != ']' && lineText[i] != '}';
         ++i)
        word += lineText[i];
    if (has("could not determine value type"))
    {
        // Only a word that starts with a letter or underscore looks like text with its quotes
        // forgotten; anything else gets the general explanation.
        bool bWord = !word.empty() && (std::isalpha((unsigned char)word[0]) || word[0] == '_');
        return bWord ? "a text value needs quotes: write \"" + word + "\""
                     : "this is not a value: a value is a number, a text in quotes, true or false, a list in [ ] or a "
                       "table in { }";
    }
    // The first match wins, so a longer phrase must stand before a shorter one it contains:
    // "cannot redefine existing table" before "cannot redefine existing", and the
    // comment-or-whitespace entry with the comma before the one without.
    static constexpr struct
    {
        const char *pMatch;
        const char *pSentence;
    } kSentences[] = {
        {"parsing table header: expected ']'", "a table's name needs its closing brackets: [world], or [[block]] for one of a list"},
        {"unescaped control characters", "this text has no closing quote on its line"},
        {"cannot redefine existing table", "this table stands twice; write each [table] once, or [[table]] for one of a list"},
        {"cannot redefine existing", "this key is given twice in one table; keep one of them"},
        {"parsing array: expected comma or closing ']'",
         "the values of a list are separated by commas and the list ends with ']'"},
        {"parsing array: expected value or closing ']', saw comma", "two commas in a row: a value is missing between them"},
        {"expected '='", "a key needs '=' before its value: key = value"},
        {"parsing floating-point: expected decimal digit",
         "a number needs digits on both sides of its point: write 0.5, not .5, and 1.0, not 1."},
        {"dangling comma", "a table in { } has no comma after its last value"},
        {"parsing inline table: expected key or closing '}'", "a table in { } is written on one line and closed with '}'"},
        {"parsing boolean", "true and false are written in small letters, whole"},
        {"expected a comment or whitespace, saw ','",
         "one value stands after '='; numbers use a point, not a comma (1.5), and a list goes in [ ]"},
        {"expected a comment or whitespace", "one value stands after '=' on a line; what follows it must be a comment (#)"},
        {"parsing root table", "a line holds key = value, a [table] or a comment (#)"},
    };
    for (const auto &sentence : kSentences)
    {
        if (has(sentence.pMatch))
            return sentence.pSentence;
    }
    return description;
}

// Cuts at the same length as Shown but adds no quotes and escapes nothing, for callers that put
// their own quotes around the name.
std::string DescReader_Shorten(const std::string &value)
{
    if (value.size() <= DESC_SHOWN_LENGTH)
        return value;
    return value.substr(0, DESC_SHOWN_LENGTH) + "... (" + std::to_string(value.size()) + " characters)";
}

// A misspelt key silently ignored would be worse than any message.
void DescReader_CheckKeys(DescReader *pReader, const toml::table &table, const char *pWhat,
                          std::initializer_list<const char *> allowed)
{
    // The loop goes on after an unknown key, so all of them are reported in one run, each at the
    // key itself rather than at its value.
    for (auto &&[key, value] : table)
    {
        bool bKnown = false;
        for (const char *pAllowed : allowed)
            bKnown = bKnown || key.str() == pAllowed;
        if (!bKnown)
            DescReader_Error(pReader, DescReader_PlaceOf(*pReader, key.source()),
                             "unknown key '" + DescReader_Shorten(std::string(key.str())) + "' in " + pWhat +
                                 " (known: " + List(allowed) + ")");
    }
}

bool DescReader_Require(DescReader *pReader, const toml::table &table, const char *pKey, const std::string &what)
{
    if (table.contains(pKey))
        return true;
    // An absent key has no place of its own, so the message points at the table that lacks it.
    DescReader_ErrorAt(pReader, table, what + " needs '" + pKey + "'");
    return false;
}

bool DescReader_CheckCount(DescReader *pReader, const toml::node &node, const char *pKey, size_t count,
                           size_t maxCount)
{
    // The maximum itself is allowed.
    if (count <= maxCount)
        return true;
    DescReader_ErrorAt(pReader, node,
                       std::string("'") + pKey + "' holds " + std::to_string(count) + " items; at most " +
                           std::to_string(maxCount));
    return false;
}

bool DescReader_ToNumber(const toml::node &node, double *pValue)
{
    // TOML keeps whole numbers and floats apart, and each exact query takes only its own type;
    // trying both lets 1 and 1.0 mean the same. Whole numbers beyond 2^53 may be rounded in the
    // double.
    if (auto v = node.value_exact<int64_t>())
    {
        *pValue = (double)*v;
        return true;
    }
    if (auto v = node.value_exact<double>())
    {
        *pValue = *v;
        // TOML can spell inf and nan, and these are refused here. The value has been stored by
        // then, so callers may use it only when the result is true.
        return std::isfinite(*v);
    }
    return false;
}

bool DescReader_GetNumber(DescReader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    return GetNumber(pReader, table, pKey, nullptr, pValue);
}

bool DescReader_GetNumberIn(DescReader *pReader, const toml::table &table, const char *pKey, double low, double high,
                            double *pValue)
{
    // Both ends belong to the range.
    const double range[2] = {low, high};
    return GetNumber(pReader, table, pKey, range, pValue);
}

bool DescReader_GetPositive(DescReader *pReader, const toml::table &table, const char *pKey, double *pValue)
{
    double value;
    // A missing key ends here silently, and a value that is no number has already been reported,
    // so neither gets a second message.
    if (!DescReader_GetNumber(pReader, table, pKey, &value))
        return false;
    // Zero is refused too, not just negative numbers.
    if (!(value > 0))
    {
        DescReader_ErrorAt(pReader, *table.get(pKey), std::string("'") + pKey + "' must be greater than 0");
        return false;
    }
    *pValue = value;
    return true;
}

bool DescReader_GetInteger(DescReader *pReader, const toml::table &table, const char *pKey, int64_t low, int64_t high,
                           int64_t *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    // The exact query turns down floats, so 3.0 is an error here although it is whole.
    auto value = pNode->value_exact<int64_t>();
    if (!value || *value < low || *value > high)
    {
        DescReader_ErrorAt(pReader, *pNode,
                           std::string("'") + pKey + "' must be a whole number from " + std::to_string(low) + " to " +
                               std::to_string(high));
        return false;
    }
    *pValue = *value;
    return true;
}

bool DescReader_GetBool(DescReader *pReader, const toml::table &table, const char *pKey, bool *pValue)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    // Only the TOML words true and false pass; 1 or a quoted "true" is an error.
    auto value = pNode->value_exact<bool>();
    if (!value)
    {
        DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' must be true or false");
        return false;
    }
    *pValue = *value;
    return true;
}

bool DescReader_GetString(DescReader *pReader, const toml::table &table, const char *pKey, std::string *pValue)
{
    std::string value;
    // The order matters: only once the string was found is the key known to exist, and only then
    // may its node be dereferenced for the place.
    if (!GetAnyString(pReader, table, pKey, &value) ||
        !CheckLength(pReader, DescReader_PlaceOf(*pReader, *table.get(pKey)), std::string("'") + pKey + "'", value))
        return false;
    *pValue = value;
    return true;
}

// Appends the strings and their places side by side, so equal indexes belong together as long as
// the two lists start out equally long. Neither list is cleared first.
bool DescReader_GetStrings(DescReader *pReader, const toml::table &table, const char *pKey, size_t maxCount,
                           std::vector<std::string> *pValues, std::vector<DescPlace> *pPlaces)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    const toml::array *pArray = pNode->as_array();
    bool bGood = pArray != nullptr;
    // All items are checked for their type before any is stored, so the unconditional dereference
    // in the copying loop below cannot meet an item that is no string.
    for (size_t i = 0; bGood && i < pArray->size(); ++i)
        bGood = pArray->get(i)->is_string();
    if (!bGood)
    {
        DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' must be an array of strings");
        return false;
    }
    if (!DescReader_CheckCount(pReader, *pNode, pKey, pArray->size(), maxCount))
        return false;
    for (const toml::node &item : *pArray)
    {
        const std::string value = *item.value_exact<std::string>();
        const DescPlace place = DescReader_PlaceOf(*pReader, item);
        // A string that is too long stops the copying midway; the ones before it are already in
        // the lists, so callers must go by the result.
        if (!CheckLength(pReader, place, std::string("a string of '") + pKey + "'", value))
            return false;
        pValues->push_back(value);
        pPlaces->push_back(place);
    }
    return true;
}

// Names go into fixed fields of the files the tools write: never cut, and nothing in them that
// the reader of the field would take otherwise.
bool DescReader_CheckName(DescReader *pReader, const DescPlace &place, const std::string &what,
                          const std::string &value, size_t maxLength, DescNameKind kind)
{
    // Counted in bytes. Since bytes outside ASCII are refused below, bytes and characters are the
    // same for every name that passes.
    if (value.size() > maxLength)
    {
        DescReader_Error(pReader, place,
                         what + " " + Shown(value) + " is " + std::to_string(value.size()) +
                             " characters long; its field holds at most " + std::to_string(maxLength));
        return false;
    }
    for (char c : value)
    {
        // The basic rule for every kind. Bytes above 0x7F fail it whether char is signed or not.
        bool bGood = c >= 0x20 && c <= 0x7E;
        // Narrows the basic rule, so "a,b" is refused here while a space still passes.
        if (kind == DescName_Cell)
            bGood = bGood && c != ',' && c != '"';
        // Replaces the basic rule instead of narrowing it, so a space or a dot is refused as well.
        if (kind == DescName_Word)
            bGood = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (!bGood)
        {
            const char *pRule = kind == DescName_Word ? " may hold only letters, digits, '_' and '-'"
                                : kind == DescName_Cell
                                    ? " may hold only printable ASCII characters, no commas or quotes"
                                    : " may hold only printable ASCII characters";
            DescReader_Error(pReader, place, what + " " + Shown(value) + pRule);
            return false;
        }
    }
    // An empty value never enters the loop above, so it needs its own check. The other kinds
    // accept it.
    if (kind == DescName_Word && value.empty())
    {
        DescReader_Error(pReader, place, what + " must not be empty");
        return false;
    }
    return true;
}

bool DescReader_GetName(DescReader *pReader, const toml::table &table, const char *pKey, size_t maxLength,
                        DescNameKind kind, std::string *pValue)
{
    std::string value;
    // Fetched through GetAnyString and not DescReader_GetString, so that the length is judged
    // once, against the field's own limit, and not also against the general one.
    if (!GetAnyString(pReader, table, pKey, &value) ||
        !DescReader_CheckName(pReader, DescReader_PlaceOf(*pReader, *table.get(pKey)), std::string("'") + pKey + "'",
                              value, maxLength, kind))
        return false;
    *pValue = value;
    return true;
}

bool DescReader_NumbersOf(DescReader *pReader, const toml::node &node, const char *pKey, size_t count, double *pValues)
{
    const toml::array *pArray = node.as_array();
    // The array must have exactly this many items; checking that first keeps the loop inside both
    // the array and the caller's buffer.
    bool bGood = pArray && pArray->size() == count;
    // Numbers go straight into the caller's buffer, so after a failure it may be partly
    // overwritten.
    for (size_t i = 0; bGood && i < count; ++i)
        bGood = DescReader_ToNumber(*pArray->get(i), &pValues[i]);
    if (!bGood)
        DescReader_ErrorAt(pReader, node,
                           std::string("'") + pKey + "' must be an array of " + std::to_string(count) + " numbers");
    return bGood;
}

bool DescReader_GetNumbers(DescReader *pReader, const toml::table &table, const char *pKey, size_t count,
                           double *pValues)
{
    const toml::node *pNode = table.get(pKey);
    // A missing key returns false silently; any other failure has been reported by
    // DescReader_NumbersOf.
    return pNode && DescReader_NumbersOf(pReader, *pNode, pKey, count, pValues);
}

bool DescReader_GetPair(DescReader *pReader, const toml::table &table, const char *pKey, const char *pForm,
                        double *pPair)
{
    const toml::node *pNode = table.get(pKey);
    if (!pNode)
        return false;
    // One number stands for both, so 0.5 becomes 0.5 and 0.5.
    if (DescReader_ToNumber(*pNode, &pPair[0]))
    {
        pPair[1] = pPair[0];
        return true;
    }
    // A value that is neither number nor array gets a message naming both accepted forms. An array
    // of the wrong shape is left to DescReader_NumbersOf, whose message states the count.
    if (!pNode->as_array())
    {
        DescReader_ErrorAt(pReader, *pNode, std::string("'") + pKey + "' must be a number or " + pForm);
        return false;
    }
    return DescReader_NumbersOf(pReader, *pNode, pKey, 2, pPair);
}

bool DescReader_NumbersIn(DescReader *pReader, const toml::node &node, const char *pKey, size_t count, double low,
                          double high, double *pValues)
{
    // Type and count come first, so the range check below sees only finite numbers.
    if (!DescReader_NumbersOf(pReader, node, pKey, count, pValues))
        return false;
    for (size_t i = 0; i < count; ++i)
    {
        // Both bounds are allowed. The first number outside them ends the check, and the message
        // names it, since the place given is that of the whole array.
        if (pValues[i] < low || pValues[i] > high)
        {
            DescReader_ErrorAt(pReader, node,
                               std::string("'") + pKey + "' holds " + Number(pValues[i]) +
                                   "; each number must be from " + Number(low) + " to " + Number(high));
            return false;
        }
    }
    return true;
}

bool DescReader_GetNumbersIn(DescReader *pReader, const toml::table &table, const char *pKey, size_t count, double low,
                             double high, double *pValues)
{
    const toml::node *pNode = table.get(pKey);
    return pNode && DescReader_NumbersIn(pReader, *pNode, pKey, count, low, high, pValues);
}

bool DescReader_ColourOf(DescReader *pReader, const toml::node &node, const char *pKey, bool bAlpha, uint8_t *pRgba)
{
    const toml::array *pArray = node.as_array();
    // Channels not given stay at 255, so a colour of three numbers is fully opaque.
    int64_t c[4] = {255, 255, 255, 255};
    // Fixes the size at 3, or 4 where alpha is allowed, which also keeps the loop below within the
    // four entries of c.
    bool bGood = pArray && (pArray->size() == 3 || (bAlpha && pArray->size() == 4));
    for (size_t i = 0; bGood && i < pArray->size(); ++i)
    {
        // Only whole numbers count as channels; 0.5 and even 255.0 are refused.
        auto value = pArray->get(i)->value_exact<int64_t>();
        bGood = value && *value >= 0 && *value <= 255;
        if (bGood)
            c[i] = *value;
    }
    if (!bGood)
    {
        DescReader_ErrorAt(pReader, node,
                           std::string("'") + pKey +
                               (bAlpha ? "' must be [red, green, blue] or [red, green, blue, alpha], each 0 to 255"
                                       : "' must be [red, green, blue], each 0 to 255"));
        return false;
    }
    // Written only once every channel has passed, so a refused colour leaves the caller's bytes
    // alone. Four bytes are written even without alpha: [255, 128, 0] gives 255, 128, 0, 255.
    for (int i = 0; i < 4; ++i)
        pRgba[i] = (uint8_t)c[i];
    return true;
}
