// qnscene: what a scene file holds, and whether the game can read it.
//
//   qnscene dump FILE.qns          every chunk: type, name, parent, size, and what its body holds
//   qnscene dump FILE.pak NAME     the same for a scene inside a pak ("folder\\file.qns")
//   qnscene check FILE.qns         every reference that does not resolve, then a read as the game does it
//   qnscene check FILE.pak NAME
//
// Dump reads the file on its own, through the field descriptions of the
// format headers (qnengine/qnsceneformat.h, and game/gameformat.h for the
// game's creation blocks), so that it can show a damaged file as far as it
// goes and a change of layout is made in those headers alone. Check starts
// the engine (headless), registers stand-ins for the game's actor classes
// and reads the scene through the engine's reader, with textures looked up
// beside the scene as the game does. Check exits with 1 when it found a
// problem, dump when the file is damaged; both with 2 when the file cannot be
// had.
#include "game/gameformat.h"
#include "qnengine/qnactormanager.h"
#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnentity.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnscenefilemanager.h"
#include "qnengine/qnsceneformat.h"
#include "qnengine/qnskinmanager.h"
#include "qnengine/qnsplinemanager.h"
#include "qnengine/qnstring.h"
#include "qnengine/qntexturemanager.h"
#include "qnengine/qnworldmanager.h"
#include "tools/toolhelp.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

// Constants

// The game's pool: the check judges a scene as the game loads it.
#define QNSCENE_MEMORY_POOL_SIZE GAME_MEMORY_POOL_SIZE
// Sizes the length arrays of SceneWalk and Scene_WalkLayout and bounds the part numbers that
// Scene_Bound and the primitive field look up.
#define QNSCENE_MAX_PARTS 8   // in one layout

// Scene_WalkLayout runs over numberOfParts and reads lengths[i] for each part, so a layout with
// nine parts would read beyond its array of eight. The primitive group layout is tested apart from
// the table of chunk layouts. A layout added outside that table needs its own test here.
static_assert([] {
    for (const sceneFileLayout &layout : kSceneFileLayouts)
    {
        if (layout.numberOfParts > QNSCENE_MAX_PARTS)
            return false;
    }
    return kSceneFilePrimGroupLayout.numberOfParts <= QNSCENE_MAX_PARTS;
}(), "a layout has more parts than a walk keeps lengths for");

// Indexed by the chunk type from the header, so the order must be that of the SceneFileChunk
// values. An entry left out at the end would be a null pointer. Scene_Type never shows the "?" of
// entry 0, because it writes type 0 as a number.
static constexpr const char *s_chunkTypeNames[SceneFileChunk_Max] = {
    "?", "Mesh", "MeshGeom", "Skin", "SkinGeom", "AnimSequence", "ParticleEmitter",
    "Actor", "CollisionMesh", "World", "Spline", "NavigationMap", "AnimMarks"};

// Records

struct SceneChunk
{
    // Where the chunk's header starts, counted from the start of the file; the body follows
    // sizeof(sceneFileChunkHeader) bytes later.
    uint64_t offset;
    uint32_t size;             // as the header says
    // Taken from the header unchecked: it may be 0 or beyond SceneFileChunk_Max, so compare it
    // before using it as an index.
    uint32_t type;
    std::string name, parentName;
    bool bNamesSound;          // both header names end within their fields
    // Points into SceneFile::bytes and owns nothing: adding to or freeing that vector leaves it
    // dangling.
    const uint8_t *pBody;      // what the file holds of the body
    // Equals size less the header for a whole chunk, and less than that when bTruncated is set.
    // Bounds for reading must come from here and not from size.
    size_t bodySize;
    bool bTruncated;           // the chunk runs past the end of the file
};

// What a body holds, for dump and check alike.
struct SceneBody
{
    // The combined summary comes first, then one line for each element of the parts that the
    // layout marks as listed.
    std::vector<std::string> lines;     // summary
    std::vector<std::string> faults;    // the body is damaged or refers outside itself
    // Only collected while the body is read; Scene_CheckReferences looks them up among the chunks,
    // and dump does not use them.
    std::vector<std::pair<uint32_t, std::string>> references;  // chunks it names, by type
    std::vector<std::string> textures;  // texture files it names
    // Must be set before the creation block of the same record is read, since it selects that
    // block's layout.
    std::string className;              // of an actor
};

// Scene_Load fills bytes, then Scene_ParseChunks fills chunks and faults. The chunks point into
// bytes, so pass this by reference: in a copy the chunks would still point into the first one's
// bytes.
struct SceneFile
{
    std::string label;                  // for messages
    std::vector<uint8_t> bytes;
    std::vector<SceneChunk> chunks;
    std::vector<std::string> faults;    // of the chunk sequence itself
};

// A walk over one body through its layout, never past the body's end.
struct SceneWalk
{
    // Not owned; the walk adds its lines, faults, references and textures here as it meets them.
    SceneBody *pBody;
    const uint8_t *p;                   // the next byte to read
    // Bytes from p to the end of the body. p and left must move together, or the length tests in
    // Scene_WalkLayout no longer hold.
    size_t left;
    // Set once, by the outermost layout. Index fields are compared with these even when they stand
    // inside a nested layout, which has lengths of its own.
    uint64_t lengths[QNSCENE_MAX_PARTS];  // elements of every part of the chunk's layout
    uint64_t triangles;                 // drawn by its primitive groups
    bool bTriangles;                    // it has primitive groups
};

// Internal functions: text

static std::string Scene_Type(uint32_t type)
{
    // Known types give their name and others a number: 3 gives "Skin", while 0 gives "type 0". The
    // comparison comes before the lookup, because the type may be any 32-bit number from a damaged
    // file.
    return type > 0 && type < SceneFileChunk_Max ? s_chunkTypeNames[type] : "type " + std::to_string(type);
}

// The value has 16 fractional bits, so it is divided by 65536: 98304 gives "1.500" and -32768
// gives "-0.500".
static std::string Scene_Fixed(qnFixed value)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", value / 65536.0);
    return text;
}

// Fixed-point values in a row, as "(1.000, 2.000, 3.000)".
static std::string Scene_Fixeds(const uint8_t *p, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        qnFixed value;
        // Copied and not read through a cast pointer, because a field in the file's bytes need not
        // be aligned for a qnFixed.
        std::memcpy(&value, p + i * sizeof(value), sizeof(value));
        text += (i ? ", " : "") + Scene_Fixed(value);
    }
    return "(" + text + ")";
}

// "1 vertex", "3 vertices".
static std::string Scene_Count(uint64_t count, const char *pOne, const char *pMany)
{
    // Only exactly one takes the singular, so zero gives "0 vertices".
    return std::to_string(count) + " " + (count == 1 ? pOne : pMany);
}

// Lower-case digits without leading zeros: 31 gives "0x1f". The longest result, "0xffffffff",
// takes 11 characters with its NUL and fits the buffer.
static std::string Scene_Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%x", value);
    return text;
}

// A name field as text; false when it has no terminating NUL.
static bool Scene_Field(const char *pField, size_t size, std::string *pText)
{
    // The search stops at the field's size, so a name without a NUL is never followed into the
    // next field. In that case the whole field becomes the text and the caller learns of it from
    // the false result; a field that starts with NUL gives an empty text and true.
    const void *pEnd = std::memchr(pField, 0, size);
    pText->assign(pField, pEnd ? (const char *)pEnd : pField + size);
    return pEnd != nullptr;
}

// Text for the terminal: names from the file come with their control characters escaped.
static std::string Scene_Show(const std::string &text)
{
    // Leaves room for four characters for each byte of the text, plus the NUL.
    std::vector<char> printable(4 * text.size() + 1);
    qnString_CopyPrintable(printable.data(), printable.size(), text.c_str());
    return printable.data();
}

// An empty name is shown as the bare word none, which cannot be confused with a chunk that is
// really called "none", since that one keeps its quotes.
static std::string Scene_Quoted(const std::string &name)
{
    return name.empty() ? "none" : "\"" + name + "\"";
}

// Starts the problem messages of Scene_CheckReferences. The offset tells apart two chunks of the
// same type and name. The name goes in raw, because Scene_Check escapes the finished messages when
// it prints them.
static std::string Scene_ChunkLabel(const SceneChunk &chunk)
{
    return Scene_Type(chunk.type) + " \"" + chunk.name + "\" at " + std::to_string(chunk.offset);
}

// Chunk names, parent names and actor class names are all compared through this, so "Car" and
// "CAR" count as one name.
static bool Scene_SameName(const std::string &a, const std::string &b)
{
    return qnString_CompareNoCase(a.c_str(), b.c_str()) == 0;
}

// The types that may name a parent. A particle emitter is among them because it can be a child;
// the searches for a parent exclude it themselves, so this test alone does not tell whether a
// chunk can have children.
static bool Scene_IsEntityType(uint32_t type)
{
    return type == SceneFileChunk_Mesh || type == SceneFileChunk_Skin || type == SceneFileChunk_ParticleEmitter ||
           type == SceneFileChunk_Actor || type == SceneFileChunk_World;
}

// Internal functions: the chunk sequence

static void Scene_ParseChunks(SceneFile *pFile)
{
    // The position is kept in 64 bits, so adding a 32-bit chunk size close to 4 GB cannot wrap it
    // round to an earlier place in the file.
    const uint64_t fileSize = pFile->bytes.size();
    uint64_t offset = 0;
    while (offset < fileSize)
    {
        // The loop condition keeps offset below fileSize, so this subtraction cannot go below
        // zero. Past this test the whole header can be copied.
        if (fileSize - offset < sizeof(sceneFileChunkHeader))
        {
            pFile->faults.push_back(std::to_string(fileSize - offset) + " bytes at " + std::to_string(offset) +
                                    " are too few for a chunk header");
            return;
        }
        sceneFileChunkHeader header;
        std::memcpy(&header, pFile->bytes.data() + offset, sizeof(header));
        SceneChunk chunk = {};
        chunk.offset = offset;
        chunk.size = header.size;
        chunk.type = header.type;
        chunk.bNamesSound = Scene_Field(header.name, sizeof(header.name), &chunk.name) &&
                            Scene_Field(header.parentName, sizeof(header.parentName), &chunk.parentName);
        // The next chunk is found by adding this size, so a size of 0 would keep the loop at the
        // same place for ever. A size below the header's would also make the subtraction for
        // bodySize wrap to a huge number.
        if (header.size < sizeof(header))
        {
            pFile->faults.push_back("chunk at " + std::to_string(offset) + " gives a size of " +
                                    std::to_string(header.size) + ", less than its header: nothing after it can be found");
            return;
        }
        chunk.pBody = pFile->bytes.data() + offset + sizeof(header);
        // In a file of 1000 bytes, a chunk at 900 with a size of 300 would end at 1200 and is
        // truncated: its body is the 100 bytes left, less the header. That cannot be negative,
        // because a whole header was found above.
        chunk.bTruncated = offset + header.size > fileSize;
        chunk.bodySize = (size_t)((chunk.bTruncated ? fileSize - offset : header.size) - sizeof(header));
        // A truncated chunk is kept too, so that dump can show as much of it as there is. It adds
        // nothing to file.faults; the callers report it from bTruncated.
        pFile->chunks.push_back(chunk);
        // For a truncated chunk this goes beyond fileSize and so ends the loop.
        offset += header.size;
    }
}

// Internal functions: bodies

// The number at p, of a field whose elements are that wide (2 or 4 bytes); 16-bit ones are unsigned.
static int64_t Scene_Number(const uint8_t *p, uint32_t width, bool bSigned)
{
    // bSigned has no effect on 16-bit numbers: the bytes FF FF give 65535, never -1.
    if (width == sizeof(uint16_t))
    {
        uint16_t value16;
        std::memcpy(&value16, p, sizeof(value16));
        return value16;
    }
    uint32_t value32;
    std::memcpy(&value32, p, sizeof(value32));
    // The same four FF bytes give -1 when signed and 4294967295 when not; the 64-bit result holds
    // both.
    return bSigned ? (int64_t)(int32_t)value32 : (int64_t)value32;
}

// Numbers as the field's kind shows them; several elements in parentheses.
static std::string Scene_Value(const sceneFileField &field, const uint8_t *pField)
{
    const uint32_t width = qnSceneFile_FieldWidth(field.kind);
    // Kinds other than these two are shown as signed numbers, so a link without a target reads as
    // -1 and not as 4294967295.
    const bool bSigned = field.kind != SceneFileField_UInt && field.kind != SceneFileField_Count;
    std::string text;
    // The number of elements is field.size divided by the width: 12 bytes of 4-byte numbers give
    // three, as "(1, 2, 3)". The width must not be 0, or the loop would never end, and the size
    // should be a multiple of it, or the last read would leave the field.
    for (uint32_t at = 0; at < field.size; at += width)
    {
        int64_t value = Scene_Number(pField + at, width, bSigned);
        text += (at ? ", " : "") + (field.kind == SceneFileField_Fixed ? Scene_Fixed((qnFixed)value) : std::to_string(value));
    }
    return field.size > width ? "(" + text + ")" : text;
}

// A code by its name, bits in hex with the names of those set.
static std::string Scene_Named(const sceneFileField &field, uint32_t value)
{
    // A list of names ends at an entry without a name, and a field may have no list at all. A code
    // that the list lacks is still shown, so an unknown 9 becomes "primitive 9" or "0x9".
    if (field.kind != SceneFileField_Flags)
    {
        for (const sceneFileValueName *pName = field.pNames; pName && pName->pName; ++pName)
        {
            if (pName->value == value)
                return pName->pName;
        }
        return field.kind == SceneFileField_Primitive ? "primitive " + std::to_string(value) : Scene_Hex(value);
    }
    std::string names;
    for (const sceneFileValueName *pName = field.pNames; pName && pName->pName; ++pName)
    {
        // Bits without a name still appear in the hex number. With names A for 1 and B for 4, the
        // value 5 gives "0x5 (A, B)" and the value 2 gives just "0x2".
        if (value & pName->value)
            names += (names.empty() ? "" : ", ") + std::string(pName->pName);
    }
    return Scene_Hex(value) + (names.empty() ? "" : " (" + names + ")");
}

// An empty place means the chunk's own header, which needs no prefix.
static std::string Scene_Where(const std::string &where, const std::string &what)
{
    return where.empty() ? what : where + ": " + what;
}

// The least length among the parts of the mask: an index must lie inside every one.
static uint64_t Scene_Bound(const SceneWalk &walk, uint32_t mask)
{
    // Starts at the largest number so that the first part in the mask replaces it; with parts of
    // 100 and 80 elements the result is 80, so 79 is the last index allowed. A mask without parts
    // leaves the largest number, which in effect means no limit.
    uint64_t bound = UINT64_MAX;
    for (uint32_t part = 0; part < QNSCENE_MAX_PARTS; ++part)
    {
        if (mask & qnSCENEFILE_PART(part))
            bound = std::min(bound, walk.lengths[part]);
    }
    return bound;
}

// An unknown or empty class name falls back to the general record and is not a fault of the body.
// Scene_CheckReferences reports unknown classes itself.
static const sceneFileRecord &Scene_CreationBlockOf(const std::string &className)
{
    for (const GameActorClassFormat &actorClass : kGameActorClasses)
    {
        if (Scene_SameName(className, actorClass.pName))
            return *actorClass.pCreationBlock;
    }
    return kSceneFileCreationBlockRecord;
}

// Declared ahead because the two functions call each other: a record is a row of fields, and a
// creation block is a field that holds a record.
static std::string Scene_Record(SceneWalk *pWalk, const sceneFileRecord &record, const uint8_t *pRecord,
                                const uint64_t *pLengths, const std::string &where);

// What a field says, checked against the rest of the chunk; empty for nothing to show.
static std::string Scene_FieldText(SceneWalk *pWalk, const sceneFileField &field, const uint8_t *pField,
                                   const uint64_t *pLengths, const std::string &where)
{
    SceneBody *pBody = pWalk->pBody;
    const std::string label = field.pLabel;
    const uint32_t width = qnSceneFile_FieldWidth(field.kind);
    // Read only from 4-byte fields and 0 for the rest, so the kinds that use word below (counts,
    // flags, codes and primitives) must be 4 bytes wide.
    const uint32_t word = width == sizeof(uint32_t) ? (uint32_t)Scene_Number(pField, width, false) : 0;
    std::string value;
    switch (field.kind)
    {
    case SceneFileField_Reserved:
        return "";
    case SceneFileField_Count:
        // A count outside its limits is noted as a fault and still shown, and the walk goes on.
        // For this kind the label is the singular and the unit the plural, as Scene_Count takes
        // them.
        if (word < field.minimum)
            pBody->faults.push_back(Scene_Where(where, "needs at least " + Scene_Count(field.minimum, field.pLabel, field.pUnit)));
        // A maximum of 0 means that the field has no upper limit.
        if (field.maximum && word > field.maximum)
            pBody->faults.push_back(Scene_Where(where, "holds more than " + Scene_Count(field.maximum, field.pLabel, field.pUnit)));
        // Returns here because the label and unit are already used up in the text; the common
        // ending below would write them a second time.
        return Scene_Count(word, field.pLabel, field.pUnit);
    case SceneFileField_Vector:
    case SceneFileField_Matrix:
        // A matrix shows where it places: its translation.
        value = Scene_Fixeds(pField + (field.kind == SceneFileField_Matrix ? offsetof(qnMatrix, pos) : 0), 3);
        break;
    case SceneFileField_Quat: value = Scene_Fixeds(pField, 4); break;
    case SceneFileField_BBox: value = Scene_Fixeds(pField, 3) + " to " + Scene_Fixeds(pField + sizeof(qnVector), 3); break;
    case SceneFileField_Colour:
        value = "(" + std::to_string(pField[0]) + ", " + std::to_string(pField[1]) + ", " + std::to_string(pField[2]) +
                ", " + std::to_string(pField[3]) + ")";
        break;
    case SceneFileField_Flags:
    case SceneFileField_Enum: value = Scene_Named(field, word); break;
    case SceneFileField_Primitive:
    {
        // Here refer is the number of one part, not a mask as it is for index fields. The length
        // comes from the layout being walked, so a primitive group counts triangles from its own
        // indices. A number that is no part gives 0 indices.
        const uint64_t indices = field.refer < QNSCENE_MAX_PARTS ? pLengths[field.refer] : 0;
        const uint32_t triangles = qnSceneFile_TrianglesOf(word, (uint32_t)std::min<uint64_t>(indices, UINT32_MAX));
        // Added up over the groups of the chunk; Scene_ReadBody appends the sum to the summary.
        // The flag is separate so that groups which draw nothing still show "0 triangles".
        pWalk->triangles += triangles;
        pWalk->bTriangles = true;
        value = Scene_Named(field, word) + " (" + Scene_Count(triangles, "triangle", "triangles") + ")";
        break;
    }
    case SceneFileField_Name:
    case SceneFileField_TextureName:
    case SceneFileField_ClassName:
    {
        // A name without an end is a fault and is not looked up as well. An empty name is passed
        // over only when the field is optional; an empty required name is recorded like any other,
        // so that check reports it as not found.
        std::string text;
        if (!Scene_Field((const char *)pField, field.size, &text))
            pBody->faults.push_back(Scene_Where(where, "the " + label + " name has no end"));
        else if (field.kind == SceneFileField_Name && field.refer && (!text.empty() || !(field.flags & SceneFileFieldFlag_Optional)))
            pBody->references.push_back({field.refer, text});
        else if (field.kind == SceneFileField_TextureName && (!text.empty() || !(field.flags & SceneFileFieldFlag_Optional)))
            pBody->textures.push_back(text);
        // Recorded even when the name has no end, since the creation block later in the same
        // record is read by it in any case.
        if (field.kind == SceneFileField_ClassName)
            pBody->className = text;
        value = Scene_Quoted(text);
        break;
    }
    case SceneFileField_CreationBlock:
        // The block's layout is its class's; the class name comes first in the record.
        value = Scene_Record(pWalk, Scene_CreationBlockOf(pBody->className), pField, pLengths, where);
        break;
    case SceneFileField_Index:
    case SceneFileField_Index16:
    case SceneFileField_Link:
    {
        // Uses the lengths of the whole chunk and not pLengths, because indices inside a nested
        // layout refer to the chunk's own arrays.
        const uint64_t bound = Scene_Bound(*pWalk, field.refer);
        for (uint32_t at = 0; at < field.size; at += width)
        {
            const int64_t index = Scene_Number(pField + at, width, true);
            // The marker for no link is accepted only for the link kind; in a plain index field
            // the same value is out of range and a fault.
            if (field.kind == SceneFileField_Link && index == qnSCENEFILE_NO_INDEX)
                continue;
            if (index < 0 || (uint64_t)index >= bound)
            {
                // With 80 elements, index 80 gives "80 of 80", as the last valid one is 79. The
                // loop stops at the first bad element, so one field adds at most one fault here,
                // while the value shown still holds the elements in full.
                pBody->faults.push_back(Scene_Where(where, label + " " + std::to_string(index) + " of " + std::to_string(bound)));
                break;
            }
        }
        value = Scene_Value(field, pField);
        break;
    }
    default:
        value = Scene_Value(field, pField);
        break;
    }
    return (label.empty() ? "" : label + " ") + value + (field.pUnit ? " " + std::string(field.pUnit) : "");
}

// Reads the fields in the order of the description, which matters: the class name must be met
// before the creation block that depends on it. Nothing is compared with the end of the body here,
// so the caller must have made sure that the whole record is there. Fields without text, such as
// reserved ones, leave no stray comma.
static std::string Scene_Record(SceneWalk *pWalk, const sceneFileRecord &record, const uint8_t *pRecord,
                                const uint64_t *pLengths, const std::string &where)
{
    std::string text;
    for (uint32_t i = 0; i < record.numberOfFields; ++i)
    {
        const sceneFileField &field = record.pFields[i];
        std::string fieldText = Scene_FieldText(pWalk, field, pRecord + field.offset, pLengths, where);
        if (!fieldText.empty())
            text += (text.empty() ? "" : ", ") + fieldText;
    }
    return text;
}

// The offset counts from the start of the layout's first record, which must be whole in memory.
static uint32_t Scene_CountAt(const uint8_t *pRecord, uint32_t offset)
{
    uint32_t count;
    std::memcpy(&count, pRecord + offset, sizeof(count));
    return count;
}

// The number of elements in a part, worked out from the counts in the layout's first record. It is
// not yet compared with the body and may be any size a damaged file gives.
static uint64_t Scene_PartLength(const sceneFilePart &part, const uint8_t *pFirst)
{
    switch (part.count)
    {
    case SceneFilePartCount_Field: return Scene_CountAt(pFirst, part.countOffset);
    case SceneFilePartCount_Product:
        // Widened before multiplying: counts of 70000 and 70000 give 4900000000, which 32 bits
        // would cut to a small number that might pass the length test.
        return (uint64_t)Scene_CountAt(pFirst, part.countOffset) * Scene_CountAt(pFirst, part.countOffset2);
    case SceneFilePartCount_PathTable:
    {
        uint32_t cells = Scene_CountAt(pFirst, part.countOffset);
        return (uint64_t)qnSceneFile_PathTableRowWords(cells) * cells;
    }
    // A part that occurs once, such as the header record.
    default: return 1;
    }
}

// One element of a part: where it is, for messages and listings.
static std::string Scene_ElementWhere(const std::string &where, const sceneFilePart &part, uint64_t element)
{
    // Elements are numbered from 0 and nested places are strung together, such as "group 2, vertex
    // 5".
    return (where.empty() ? "" : where + ", ") + part.pOne + " " + std::to_string(element);
}

// Walks the layout from the walk's place: every part in turn, elements listed on lines of their
// own or added to *pText. False when the body ends before the layout does.
static bool Scene_WalkLayout(SceneWalk *pWalk, const sceneFileLayout &layout, const std::string &where, bool bChunk,
                             std::string *pText)
{
    SceneBody *pBody = pWalk->pBody;
    const uint8_t *pFirst = pWalk->p;
    // The counts of the parts are read from this first record, so it must be whole before
    // Scene_PartLength looks at it. The same test stops a nested layout when the body is used up.
    if (pWalk->left < layout.pParts[0].pRecord->size)
    {
        pBody->faults.push_back(where.empty() ? "the body is shorter than its header"
                                              : where + " runs past the end of the chunk");
        return false;
    }
    // Worked out for all parts before the walk starts, because fields in an early part may refer
    // to the length of a later one.
    uint64_t lengths[QNSCENE_MAX_PARTS] = {};
    for (uint32_t i = 0; i < layout.numberOfParts && i < QNSCENE_MAX_PARTS; ++i)
        lengths[i] = Scene_PartLength(layout.pParts[i], pFirst);
    // Only the outermost call does this. If a nested layout did it too, index fields after it
    // would be compared with that layout's lengths and not the chunk's.
    if (bChunk)
        std::memcpy(pWalk->lengths, lengths, sizeof(lengths));

    // The parts lie one after another in the file, so reading them in order is what finds where
    // the next one starts; no offsets are stored.
    for (uint32_t i = 0; i < layout.numberOfParts; ++i)
    {
        const sceneFilePart &part = layout.pParts[i];
        const size_t faultsBefore = pBody->faults.size();
        const bool bRecords = part.element == SceneFileElement_Record;
        // Divides the bytes left and does not multiply the length, whose product could wrap for a
        // damaged count. With 100 bytes left and records of 12 bytes, 8 elements fit and 9 are
        // refused. The record size must not be 0. After this test the loop can read the records
        // without testing each one.
        if (bRecords && lengths[i] > pWalk->left / part.pRecord->size)
        {
            const bool bOne = part.count == SceneFilePartCount_One;
            pBody->faults.push_back(Scene_Where(where, "the " + std::string(bOne ? part.pOne : part.pMany) +
                                                           (bOne ? " runs" : " run") + " past the end of the chunk"));
            return false;
        }
        for (uint64_t element = 0; element < lengths[i]; ++element)
        {
            const std::string elementWhere = part.count == SceneFilePartCount_One ? where : Scene_ElementWhere(where, part, element);
            std::string text;
            if (!bRecords)
            {
                // The count of nested layouts is not tested beforehand, as their sizes vary. Too
                // large a count ends here, once the body no longer holds what the next one needs.
                if (!Scene_WalkLayout(pWalk, *part.pLayout, elementWhere, false, &text))
                    return false;
            }
            else
            {
                // Gets the lengths of this layout; the index fields inside look at those in pWalk
                // instead.
                text = Scene_Record(pWalk, *part.pRecord, pWalk->p, lengths, elementWhere);
                pWalk->p += part.pRecord->size;
                pWalk->left -= part.pRecord->size;
            }
            // Elements of an array that is not listed, such as vertices, show no text. They are
            // still read in full, because that is what finds their faults, references and
            // textures.
            if (part.bListed)
                pBody->lines.push_back(elementWhere + ": " + text);
            else if (part.count == SceneFilePartCount_One && !text.empty())
                *pText += (pText->empty() ? "" : ", ") + text;
        }
        // One message for what is wrong throughout an array of records.
        const size_t more = pBody->faults.size() - faultsBefore;
        // Five faults in one array become the first of them with "(and 4 more among the ...)", so
        // a damaged mesh does not print thousands of lines. Nested layouts are left alone here,
        // since the arrays inside them have already been shortened by their own walk.
        if (bRecords && part.count != SceneFilePartCount_One && more > 1)
        {
            pBody->faults.resize(faultsBefore + 1);
            pBody->faults.back() += " (and " + std::to_string(more - 1) + " more among the " + part.pMany + ")";
        }
    }
    return true;
}

// What the body holds and what is wrong with it, read through the layout of its type.
static SceneBody Scene_ReadBody(const SceneChunk &chunk)
{
    SceneBody body;
    // Must come before the table of layouts is indexed with the type.
    if (chunk.type == 0 || chunk.type >= SceneFileChunk_Max)
    {
        body.faults.push_back("no chunk type " + std::to_string(chunk.type) + " exists");
        return body;
    }
    SceneWalk walk = {&body, chunk.pBody, chunk.bodySize, {}, 0, false};
    std::string text;
    // The result is not needed: when the body ends early the fault is already in body, and what
    // was read up to there is still shown.
    Scene_WalkLayout(&walk, kSceneFileLayouts[chunk.type], "", true, &text);
    if (walk.bTriangles)
        text += ", " + Scene_Count(walk.triangles, "triangle", "triangles");
    // Put in front because the lines of the listed elements were added during the walk, before the
    // summary was complete.
    if (!text.empty())
        body.lines.insert(body.lines.begin(), text);
    return body;
}

// Internal functions: getting the file

// The scene's bytes, from a loose file or from a pak through the engine's file manager.
static bool Scene_Load(const char *pPath, const char *pPakName, SceneFile *pFile)
{
    // Without a pak name the host's file is read by its path, not through the engine's file
    // manager, so this way needs nothing that Scene_OpenPlace set up.
    if (!pPakName)
    {
        FILE *pHandle = qnPlatform_OpenHostFile(pPath, "rb");
        if (!pHandle)
            return false;
        uint8_t buffer[65536];
        size_t length;
        while ((length = std::fread(buffer, 1, sizeof(buffer), pHandle)) > 0)
            pFile->bytes.insert(pFile->bytes.end(), buffer, buffer + length);
        // fread returns 0 both at the end of the file and on an error, so the stream itself must
        // be asked, and before it is closed.
        bool bError = std::ferror(pHandle) != 0;
        std::fclose(pHandle);
        return !bError;
    }
    // The name is only the file part by now; it is found through the folder that Scene_OpenPlace
    // pushed, so that call must come first.
    qnFileStream *pStream = qnFileManager_Open(pPakName, "rb");
    if (!pStream)
        return false;
    uint8_t buffer[65536];
    int length;
    while ((length = pStream->Read(buffer, 1, sizeof(buffer), pStream)) > 0)
        pFile->bytes.insert(pFile->bytes.end(), buffer, buffer + length);
    pStream->Close(pStream);
    return true;
}

// The folder part of a pak entry name, as the game pushes it; the name keeps only the file part.
static std::string Scene_SplitFolder(std::string *pName)
{
    // Both kinds of slash are accepted on the command line; "levels/city/city.qns" gives the
    // folder "levels\\city" and leaves "city.qns" in *pName.
    for (char &ch : *pName)
    {
        if (ch == '/')
            ch = '\\';
    }
    size_t slash = pName->rfind('\\');
    // A name without a folder stays as it is, and the empty folder is what gets pushed.
    if (slash == std::string::npos)
        return "";
    // Copied out before *pName is overwritten, since both parts come from the same string.
    std::string folder = pName->substr(0, slash);
    *pName = pName->substr(slash + 1);
    return folder;
}

// The data folder the game would race a pak from: the one whose "levels" folder holds it (as
// the level table names it), or else the game's own beside the tools ("..\\data", as the
// game finds it beside its program, racing a pak from anywhere).
static std::filesystem::path Scene_DataFolderOf(const std::filesystem::path &pak)
{
    // Climbs from the pak's folder towards the root, where no relative part is left and the loop
    // ends. For "/x/data/levels/city.pak" the first folder tried is "levels", so the result is
    // "/x/data". The nearest such folder wins, in any letter case.
    for (std::filesystem::path folder = pak.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
    {
        if (qnString_CompareNoCase(folder.filename().string().c_str(), "levels") == 0)
            return folder.parent_path();
    }
    std::error_code error;
    // Resolves the ".." so that the folder has a real parent and name, which Scene_OpenPlace takes
    // apart. This form accepts a path that does not exist, hence the separate test below, which
    // falls back to the pak's own folder.
    std::filesystem::path data = std::filesystem::weakly_canonical(std::string(qnPlatform_GetExecutableFolder()) + "../data", error);
    return error || !std::filesystem::is_directory(data, error) ? pak.parent_path() : data;
}

// Where the game would look. A loose scene: its own folder. A pak: opened from its data folder,
// whose loose files stand in for what the pak does not hold, and the entry's folder is pushed
// for files and textures alike.
static bool Scene_OpenPlace(const char *pPath, const char *pPakName, std::string *pName)
{
    // Made absolute first, so that a bare file name also has a parent folder to use.
    std::filesystem::path path = std::filesystem::absolute(pPath);
    if (!pPakName)
    {
        // Leaves just the file name in *pName, relative to the base folder; Scene_ReadAsTheGame
        // opens the scene again by that name.
        qnPlatform_SetBaseFolder(path.parent_path().string().c_str());
        qnFileManager_SetDataPath(nullptr);
        *pName = path.filename().string();
        return true;
    }
    const std::filesystem::path data = Scene_DataFolderOf(path);
    // For a data folder "/x/data" the base is "/x" and the data path "data".
    qnPlatform_SetBaseFolder(data.parent_path().string().c_str());
    qnFileManager_SetDataPath(data.filename().string().c_str());
    // The file manager is given the pak relative to the data folder: "/x/data/levels/city.pak"
    // becomes "levels/city.pak", and the loop below turns its slashes round. A pak outside the
    // data folder gets a path that starts with "..".
    std::string pakName = path.lexically_relative(data).string();
    for (char &ch : pakName)
    {
        if (ch == '/')
            ch = '\\';
    }
    if (!qnFileManager_OpenPakFile(pakName.c_str(), false))
    {
        std::fprintf(stderr, "qnscene: '%s': %s\n", Scene_Show(pPath).c_str(), qnFileManager_GetFault());
        return false;
    }
    *pName = pPakName;
    std::string folder = Scene_SplitFolder(pName);
    // Pushed for files and textures separately, as each manager has its own search path. Neither
    // is popped here, so this is meant to be called once in a run.
    qnFileManager_PushFilePath(folder.c_str());
    qnTextureManager_PushTextureFilePath(folder.c_str());
    return true;
}

// Internal functions: dump

static int Scene_Dump(const char *pPath, const char *pPakName)
{
    // The file manager is started after the memory manager and stopped before it.
    if (!qnMemoryManager_Init(QNSCENE_MEMORY_POOL_SIZE) || !qnFileManager_Init())
        return 2;
    std::string name;
    SceneFile file;
    // Scene_OpenPlace must come first, as it opens the pak and sets the folders. The bytes end up
    // in a std::vector of the tool's own, so the engine's managers can be shut down before the
    // scene is taken apart.
    bool bLoaded = Scene_OpenPlace(pPath, pPakName, &name) && Scene_Load(pPath, pPakName ? name.c_str() : nullptr, &file);
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
    if (!bLoaded)
    {
        std::fprintf(stderr, "qnscene: cannot read '%s': %s\n", Scene_Show(pPakName ? pPakName : pPath).c_str(),
                     pPakName ? qnFileManager_GetFault() : qnPlatform_GetFileError());
        return 2;
    }
    file.label = pPakName ? std::string(pPath) + ": " + pPakName : pPath;

    Scene_ParseChunks(&file);
    std::printf("%s: %zu bytes, %s\n", Scene_Show(file.label).c_str(), file.bytes.size(),
                Scene_Count(file.chunks.size(), "chunk", "chunks").c_str());
    // Faults of the chunk sequence count from the start; those of the bodies are added in the
    // loop, and either kind makes the exit code 1.
    bool bDamaged = !file.faults.empty();
    for (size_t i = 0; i < file.chunks.size(); ++i)
    {
        const SceneChunk &chunk = file.chunks[i];
        const std::string parent = chunk.parentName.empty() ? "" : ", parent \"" + chunk.parentName + "\"";
        std::printf("[%zu] %s \"%s\"%s, %u bytes at %llu\n", i, Scene_Type(chunk.type).c_str(), Scene_Show(chunk.name).c_str(),
                    Scene_Show(parent).c_str(), chunk.size, (unsigned long long)chunk.offset);
        SceneBody body = Scene_ReadBody(chunk);
        for (const std::string &line : body.lines)
            std::printf("    %s\n", Scene_Show(line).c_str());
        // This and the next test insert at the front, so the damage reads from the outside in: the
        // header names, then the chunk's length, then the faults within the body.
        if (chunk.bTruncated)
            body.faults.insert(body.faults.begin(), "runs past the end of the file");
        if (!chunk.bNamesSound)
            body.faults.insert(body.faults.begin(), "a header name has no end");
        for (const std::string &fault : body.faults)
            std::printf("    damaged: %s\n", Scene_Show(fault).c_str());
        bDamaged = bDamaged || !body.faults.empty();
    }
    // Printed last because such a fault ends the sequence: it lies behind the last chunk listed.
    for (const std::string &fault : file.faults)
        std::printf("damaged: %s\n", Scene_Show(fault).c_str());
    return bDamaged ? 1 : 0;
}

// Internal functions: check

// A hot spot as the game's creator makes it from its scene object, in the order they are read.
struct SceneHotSpot
{
    // Worked out from the corners in the creation block by the helper that the format header
    // provides.
    qnBBox box;
    uint32_t flags;
    // A name that fills the field need not end with a NUL, so read it with a length, as
    // Scene_HotSpotName does.
    char name[HOTSPOT_NAME_LENGTH];
    char targetNames[2][HOTSPOT_NAME_LENGTH];
    // Indices into the list that Scene_ReportHotSpots works on, valid only after it has cut the
    // list to the game's limit.
    int targets[2];                     // linked hot spots; -1 for none
};

// The creators are given only the actor and its block, with no pointer to the caller's data, so
// what they take goes into file-level lists. Scene_ReadAsTheGame clears them before it reads a
// scene.
static std::vector<SceneHotSpot> s_hotSpots;

// For classes whose actors need no special check: the result 1 keeps the actor in the tree, so it
// is counted among the entities.
static int32_t Scene_AcceptActor(qnActor *, const void *)
{
    return 1;
}

// Runners are made by the race, never placed: as the game's "Player" class, an actor read from a
// scene (which always has a creation block) is refused and the level loads without it.
static std::vector<std::string> s_placedRunners;

static int32_t Scene_RefusePlacedRunner(qnActor *pActor, const void *pCreationBlock)
{
    if (!pCreationBlock)
        return 1;
    // The name is copied into a string here, because the report comes after the entity tree has
    // been destroyed.
    s_placedRunners.push_back(qnEntity_GetName(&pActor->entity));
    return 0;
}

// As the game's hot spot creator: the scene object becomes a hot spot and the actor is refused.
static int32_t Scene_TakeHotSpot(qnActor *pActor, const void *pCreationBlock)
{
    // Without a block there is nothing to record, and the actor is refused as well.
    if (!pCreationBlock)
        return 0;
    HotSpotCreationBlock block;
    std::memcpy(&block, pCreationBlock, sizeof(block));
    SceneHotSpot hotSpot = {HotSpotCreationBlock_GetBox(block), block.flags, {}, {}, {-1, -1}};
    // The hot spot's own name is that of the entity; the block holds only the names of its
    // targets.
    HotSpotName_Copy(hotSpot.name, qnEntity_GetName(&pActor->entity));
    HotSpotName_Copy(hotSpot.targetNames[0], block.target1Name);
    HotSpotName_Copy(hotSpot.targetNames[1], block.target2Name);
    s_hotSpots.push_back(hotSpot);
    return 0;
}

// Taken as a reference to the whole array, so only a field of exactly this length can be passed. A
// name that fills the field without a NUL is read no further than its end.
static std::string Scene_HotSpotName(const char (&name)[HOTSPOT_NAME_LENGTH])
{
    return "\"" + std::string(name, strnlen(name, HOTSPOT_NAME_LENGTH)) + "\"";
}

// The hot spots as the game keeps and links them: the first 1,024 read; for each, every other in
// order whose whole name field equals a target name, the last such winning, target 2 only when
// target 1 did not match. A count by kind, the span of their boxes, and every target that links
// to nothing and every edge jump with no target at all as a problem.
static void Scene_ReportHotSpots(std::vector<std::string> *pProblems)
{
    // A copy, so that cutting and linking leave the list of what was read untouched.
    std::vector<SceneHotSpot> hotSpots = s_hotSpots;
    // Done before the linking, so a hot spot beyond the limit cannot be a target: a name that only
    // it has counts as naming nothing.
    if (hotSpots.size() > HOTSPOT_MAX_HOTSPOTS)
    {
        pProblems->push_back(std::to_string(hotSpots.size()) + " hot spots: the game keeps the first " +
                             std::to_string(HOTSPOT_MAX_HOTSPOTS) + " and drops the rest");
        hotSpots.resize(HOTSPOT_MAX_HOTSPOTS);
    }
    for (size_t i = 0; i < hotSpots.size(); ++i)
    {
        for (size_t j = 0; j < hotSpots.size(); ++j)
        {
            // A hot spot never links to itself, even when it names itself as its target; such a
            // target is then reported unless another one has the same name.
            if (j == i)
                continue;
            // There is no break after a match: when hot spots 3 and 7 both have the name, the
            // target ends up as 7.
            if (HotSpotName_Equal(hotSpots[i].targetNames[0], hotSpots[j].name))
                hotSpots[i].targets[0] = (int)j;
            else if (HotSpotName_Equal(hotSpots[i].targetNames[1], hotSpots[j].name))
                hotSpots[i].targets[1] = (int)j;
        }
    }

    std::string kinds;
    for (const sceneFileValueName *pFlag = kHotSpotFlagNames; pFlag->pName; ++pFlag)
    {
        // Counted once for each flag, so a hot spot with two flags adds to two kinds and the sum
        // may exceed the number of hot spots.
        size_t count = 0;
        for (const SceneHotSpot &hotSpot : hotSpots)
            count += (hotSpot.flags & pFlag->value) != 0;
        if (count)
            kinds += (kinds.empty() ? "" : ", ") + std::string(pFlag->pName) + " " + std::to_string(count);
    }
    // Starts from the first box; starting from zero would stretch the span to the origin in a
    // level that lies away from it.
    qnBBox span = hotSpots.empty() ? qnBBox{} : hotSpots[0].box;
    size_t linked = 0;
    for (const SceneHotSpot &hotSpot : hotSpots)
    {
        span.max = {std::max(span.max.x, hotSpot.box.max.x), std::max(span.max.y, hotSpot.box.max.y),
                    std::max(span.max.z, hotSpot.box.max.z)};
        span.min = {std::min(span.min.x, hotSpot.box.min.x), std::min(span.min.y, hotSpot.box.min.y),
                    std::min(span.min.z, hotSpot.box.min.z)};
        for (int t = 0; t < 2; ++t)
        {
            linked += hotSpot.targets[t] >= 0;
            // An empty name means that the hot spot has no such target, which is not a problem by
            // itself.
            if (hotSpot.targets[t] < 0 && hotSpot.targetNames[t][0])
                pProblems->push_back("hot spot " + Scene_HotSpotName(hotSpot.name) + ": target " + std::to_string(t + 1) +
                                     " " + Scene_HotSpotName(hotSpot.targetNames[t]) + " names no hot spot");
        }
        // Needs both names empty: a target that is named but not found was already reported above,
        // and one edge jump should not give two messages for that.
        if ((hotSpot.flags & HotSpotFlag_EdgeJump) && hotSpot.targets[0] < 0 && hotSpot.targets[1] < 0 &&
            !hotSpot.targetNames[0][0] && !hotSpot.targetNames[1][0])
            pProblems->push_back("edge jump " + Scene_HotSpotName(hotSpot.name) + " names no target: it offers no jump");
    }
    std::printf("hot spots as the game builds them: %s (%s), %s, within %s to %s\n",
                Scene_Count(hotSpots.size(), "hot spot", "hot spots").c_str(), kinds.c_str(),
                Scene_Count(linked, "target linked", "targets linked").c_str(),
                Scene_Fixeds((const uint8_t *)&span.min, 3).c_str(), Scene_Fixeds((const uint8_t *)&span.max, 3).c_str());
}

// The trials' blocks as the game takes them, each with the name of its actor.
template <typename Block> struct SceneTrialBlock
{
    std::string name;
    Block block;
};

// Filled by the creators below during the reading and cleared before it. The reports keep pointers
// into the checkpoints, so the lists must not grow while they run.
static std::vector<SceneTrialBlock<CheckpointCreationBlock>> s_checkpoints;
static std::vector<SceneTrialBlock<TrialCreationBlock>> s_trials;
static std::vector<SceneTrialBlock<TrialRouteCreationBlock>> s_trialRoutes;
static std::vector<SceneTrialBlock<RunningRouteCreationBlock>> s_runningRoutes;

// Copies the block by its own size and refuses the actor, so these actors never join the tree. The
// four functions below exist only because the class table takes a plain function for each class
// and so cannot tell one list from another.
template <typename Block> static int32_t Scene_TakeTrialBlock(std::vector<SceneTrialBlock<Block>> *pBlocks,
                                                             qnActor *pActor, const void *pCreationBlock)
{
    if (!pCreationBlock)
        return 0;
    SceneTrialBlock<Block> taken = {qnEntity_GetName(&pActor->entity), {}};
    std::memcpy(&taken.block, pCreationBlock, sizeof(taken.block));
    pBlocks->push_back(taken);
    return 0;
}

static int32_t Scene_TakeCheckpoint(qnActor *pActor, const void *pCreationBlock)
{
    return Scene_TakeTrialBlock(&s_checkpoints, pActor, pCreationBlock);
}

static int32_t Scene_TakeTrial(qnActor *pActor, const void *pCreationBlock)
{
    return Scene_TakeTrialBlock(&s_trials, pActor, pCreationBlock);
}

static int32_t Scene_TakeTrialRoute(qnActor *pActor, const void *pCreationBlock)
{
    return Scene_TakeTrialBlock(&s_trialRoutes, pActor, pCreationBlock);
}

static int32_t Scene_TakeRunningRoute(qnActor *pActor, const void *pCreationBlock)
{
    return Scene_TakeTrialBlock(&s_runningRoutes, pActor, pCreationBlock);
}

// The running route as the game takes it: a block the game refuses, and knots the blocks leave out
// before the last they give (the route ends at the first), are problems.
static void Scene_ReportRunningRoute(std::vector<std::string> *pProblems)
{
    // One flag for each knot the game can hold, so the blocks may come in any order and may
    // overlap.
    std::vector<bool> bGiven(RUNNING_ROUTE_MAX_KNOTS, false);
    for (const auto &part : s_runningRoutes)
    {
        // The loop below writes to bGiven without a test of its own, so it depends on refused
        // blocks, such as those with knots out of range, being left out here.
        if (const char *pFault = RunningRouteCreationBlock_GetFault(part.block))
        {
            pProblems->push_back("running route block \"" + Scene_Show(part.name) + "\" is refused: " + pFault);
            continue;
        }
        for (uint32_t k = 0; k < part.block.numberOfKnots; ++k)
            bGiven[part.block.firstKnot + k] = true;
    }
    // The number of knots given without a gap from the start. If knots 0, 1 and 3 are given, taken
    // is 2; the search after it finds knot 3, so the message says that knot 3, counted from 1, is
    // left out. If the flags are all set, both searches reach the end and nothing is reported.
    const size_t taken = (size_t)(std::find(bGiven.begin(), bGiven.end(), false) - bGiven.begin());
    if (std::find(bGiven.begin() + (long)taken, bGiven.end(), true) != bGiven.end())
        pProblems->push_back("the running route's blocks leave knot " + std::to_string(taken + 1) +
                             " out: the route ends before it");
    std::printf("running route as the game takes it: %s\n", Scene_Count(taken, "knot", "knots").c_str());
}

// The remainder is padded to three digits: 83450 gives "83.450 s" and 5007 gives "5.007 s", not
// "5.7 s".
static std::string Scene_Seconds(uint32_t milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%u.%03u s", milliseconds / 1000, milliseconds % 1000);
    return text;
}

// The trials as the game builds them: every block the game would refuse, a trial whose gates are not
// the level's checkpoints, a route whose blocks leave knots out or that misses a gate, and a gate in
// a solid or over no ground are problems.
static void Scene_ReportTrials(const qnWorld *pWorld, std::vector<std::string> *pProblems)
{
    // Without a loaded world, or with one that has no collision mesh, these stay null and 0. The
    // blocks are then still checked, but not where the gates stand.
    const qnCollisionMesh *pMesh = pWorld ? qnWorld_GetCollisionMesh(pWorld) : nullptr;
    const qnCollisionTriangle *pTriangles = pMesh ? qnCollisionMesh_GetTriangles(pMesh) : nullptr;
    const uint32_t numberOfTriangles = pMesh ? qnCollisionMesh_GetNumberOfTriangles(pMesh) : 0;
    const qnVector *pVerts = pMesh ? qnCollisionMesh_GetVerts(pMesh) : nullptr;

    // Looked up by the index in the block, as the trials name their gates by it; null marks an
    // index that no accepted checkpoint has.
    std::vector<const SceneTrialBlock<CheckpointCreationBlock> *> checkpoints(TRIAL_MAX_CHECKPOINTS, nullptr);
    for (const auto &checkpoint : s_checkpoints)
    {
        const std::string label = "checkpoint \"" + Scene_Show(checkpoint.name) + "\"";
        if (const char *pFault = CheckpointCreationBlock_GetFault(checkpoint.block))
        {
            pProblems->push_back(label + " is refused: " + pFault);
            continue;
        }
        // The index is used unchecked, which relies on the fault test above. When two checkpoints
        // share index 4, the later replaces the earlier, and trials below are judged with the
        // later one.
        if (checkpoints[checkpoint.block.index])
            pProblems->push_back(label + " has the index of checkpoint \"" +
                                 Scene_Show(checkpoints[checkpoint.block.index]->name) + "\": the game keeps the later");
        checkpoints[checkpoint.block.index] = &checkpoint;
        const qnMatrix &m = checkpoint.block.matrix;
        // The gate stands at the matrix's position and faces along its at vector; the trials below
        // build theirs in the same way.
        const TrialGate gate = {m.pos, m.at, checkpoint.block.width, checkpoint.block.height};
        if (const char *pFault = pMesh ? TrialGate_GetPlacementFault(gate, pTriangles, numberOfTriangles, pVerts) : nullptr)
            pProblems->push_back(label + " at " + Scene_Fixeds((const uint8_t *)&m.pos, 3) + " " + pFault);
    }

    std::string listed;
    for (const auto &trial : s_trials)
    {
        const std::string label = "trial \"" + Scene_Show(trial.name) + "\"";
        const TrialCreationBlock &block = trial.block;
        if (const char *pFault = TrialCreationBlock_GetFault(block))
        {
            pProblems->push_back(label + " is refused: " + pFault);
            continue;
        }
        std::vector<TrialGate> gates;
        for (uint32_t i = 0; i < block.numberOfGates; ++i)
        {
            const auto *pCheckpoint = checkpoints[block.gates[i]];
            // The gate is left out of gates, which then has fewer entries than numberOfGates. The
            // route test below uses this to skip a trial whose gates are incomplete.
            if (!pCheckpoint)
            {
                pProblems->push_back(label + ": gate " + std::to_string(i + 1) + " names checkpoint " +
                                     std::to_string(block.gates[i]) + ", which the level does not have");
                continue;
            }
            const qnMatrix &m = pCheckpoint->block.matrix;
            gates.push_back({m.pos, m.at, pCheckpoint->block.width, pCheckpoint->block.height});
        }
        std::vector<qnVector> route(block.numberOfRouteKnots);
        std::vector<bool> bGiven(block.numberOfRouteKnots, false);
        for (const auto &part : s_trialRoutes)
        {
            // Passed over without a message, since refused blocks are reported once in the loop
            // after the trials; reporting here would repeat them for each trial.
            if (part.block.trialIndex != block.index || TrialRouteCreationBlock_GetFault(part.block))
                continue;
            for (uint32_t k = 0; k < part.block.numberOfKnots; ++k)
            {
                const uint32_t at = part.block.firstKnot + k;
                // A block may reach beyond the number of knots that the trial gives; the surplus
                // is ignored.
                if (at < route.size())
                {
                    route[at] = part.block.knots[k];
                    bGiven[at] = true;
                }
            }
        }
        // With 5 knots and blocks that give 0 to 1 and 3 to 4, knot 2 stays unset and the route is
        // not whole. A trial with no knots counts as whole, because there is nothing to miss, and
        // is listed as run "through the gates".
        const bool bWhole = std::find(bGiven.begin(), bGiven.end(), false) == bGiven.end();
        if (!bWhole)
            pProblems->push_back(label + ": its route's blocks leave knots out: route runners run through the gates");
        else if (!route.empty() && gates.size() == block.numberOfGates)
        {
            // Only reached with a complete route and complete gates, so the result is the index of
            // a real gate of the trial. It counts from 0, and a negative result means that none
            // was missed.
            const int missed = TrialGate_FirstMissed(gates.data(), (uint32_t)gates.size(), route.data(),
                                                     (uint32_t)route.size());
            if (missed >= 0)
                pProblems->push_back(label + ": its route does not pass gate " + std::to_string(missed + 1) +
                                     " the right way: route runners never finish");
        }
        listed += (listed.empty() ? "" : ", ") + Scene_Show(trial.name) + " (" +
                  Scene_Count(block.numberOfGates, "gate", "gates") + ", gold " +
                  Scene_Seconds(block.medalTimes[TrialMedal_Gold]) + ", silver " +
                  Scene_Seconds(block.medalTimes[TrialMedal_Silver]) + ", bronze " +
                  Scene_Seconds(block.medalTimes[TrialMedal_Bronze]) + ", " +
                  (route.empty() ? std::string("through the gates") : Scene_Count(route.size(), "route knot", "route knots")) +
                  ")";
    }
    // Goes over the blocks apart from the trials, so that a refused block is reported even when no
    // trial uses its index.
    for (const auto &part : s_trialRoutes)
    {
        if (const char *pFault = TrialRouteCreationBlock_GetFault(part.block))
            pProblems->push_back("route \"" + Scene_Show(part.name) + "\" is refused: " + pFault);
    }
    // The counts are of the blocks read, refused ones included; the list after them names only the
    // trials that were accepted.
    std::printf("trials as the game builds them: %s, %s%s%s\n",
                Scene_Count(s_checkpoints.size(), "checkpoint", "checkpoints").c_str(),
                Scene_Count(s_trials.size(), "trial", "trials").c_str(), listed.empty() ? "" : ": ", listed.c_str());
}

// A size of 0 goes with the creators that refuse in every case, so no actor of theirs is kept. The
// runner's class has a real size because its creator accepts an actor made without a block. The
// table is static, so the pointers handed over at registration stay valid for the whole run.
static const qnActorClass s_standInClasses[GameActorClass_Max] = {
    {GAME_ACTORCLASS_PLAYER, sizeof(qnActor), Scene_RefusePlacedRunner},
    {GAME_ACTORCLASS_HOTSPOT, 0, Scene_TakeHotSpot},
    {GAME_ACTORCLASS_TRICKMUL, sizeof(qnActor) + 24, Scene_AcceptActor},
    {GAME_ACTORCLASS_HELICOPTER, sizeof(qnActor), Scene_AcceptActor},
    {GAME_ACTORCLASS_AEROPLANE, sizeof(qnActor), Scene_AcceptActor},
    {GAME_ACTORCLASS_SPINNER, sizeof(qnActor), Scene_AcceptActor},
    {GAME_ACTORCLASS_CHECKPOINT, 0, Scene_TakeCheckpoint},
    {GAME_ACTORCLASS_TRIAL, 0, Scene_TakeTrial},
    {GAME_ACTORCLASS_TRIALROUTE, 0, Scene_TakeTrialRoute},
    {GAME_ACTORCLASS_RUNNINGROUTE, 0, Scene_TakeRunningRoute},
};

// Counts the entity itself and everything below it, so a tree without children gives 1. The entity
// must not be null.
static uint32_t Scene_CountEntities(const qnEntity *pEntity)
{
    uint32_t count = 1;
    for (const qnEntity *pChild = qnEntity_GetFirstChild(pEntity); pChild; pChild = qnEntity_GetNextSibling(pChild))
        count += Scene_CountEntities(pChild);
    return count;
}

// The chunk reaches itself by following parent names.
static bool Scene_IsOwnAncestor(const SceneFile &file, size_t start)
{
    // A search and not a simple climb, because several chunks may have the parent's name and each
    // is a possible way up.
    std::vector<size_t> pending = {start};
    std::set<size_t> seen;
    while (!pending.empty())
    {
        size_t at = pending.back();
        pending.pop_back();
        const std::string &parentName = file.chunks[at].parentName;
        if (parentName.empty())
            continue;
        for (size_t i = 0; i < file.chunks.size(); ++i)
        {
            const SceneChunk &parent = file.chunks[i];
            if (!Scene_IsEntityType(parent.type) || parent.type == SceneFileChunk_ParticleEmitter ||
                !Scene_SameName(parent.name, parentName))
                continue;
            // Tested before the set of those seen, so a chunk that names itself as parent is found
            // at once.
            if (i == start)
                return true;
            // Each chunk is followed only once, which ends the search when there is a loop above
            // that start is not part of. If A names B, and B and C name each other, A gives false
            // while B and C give true.
            if (seen.insert(i).second)
                pending.push_back(i);
        }
    }
    return false;
}

// What does not resolve, chunk by chunk.
static void Scene_CheckReferences(const SceneFile &file, std::vector<std::string> *pProblems)
{
    // Shared by all chunks, so a missing texture is reported only for the first chunk that names
    // it.
    std::set<std::string> texturesTried;
    for (size_t i = 0; i < file.chunks.size(); ++i)
    {
        const SceneChunk &chunk = file.chunks[i];
        const std::string label = Scene_ChunkLabel(chunk);
        SceneBody body = Scene_ReadBody(chunk);
        if (chunk.bTruncated)
            pProblems->push_back(label + ": runs past the end of the file");
        if (!chunk.bNamesSound)
            pProblems->push_back(label + ": a header name has no end");
        for (const std::string &fault : body.faults)
            pProblems->push_back(label + ": " + fault);

        for (const auto &reference : body.references)
        {
            // Type and name must both match: a skin with the right name does not satisfy a
            // reference to a mesh.
            bool bFound = false;
            for (const SceneChunk &other : file.chunks)
                bFound = bFound || (other.type == reference.first && Scene_SameName(other.name, reference.second));
            if (!bFound)
                pProblems->push_back(label + ": " + Scene_Type(reference.first) + " \"" + reference.second +
                                     "\" is not in the file");
        }
        for (const std::string &texture : body.textures)
        {
            // Loaded as the game loads it, beside the scene; each name is tried once.
            std::string key = texture;
            // Only the key is changed, so that "Wall.tga" and "WALL.TGA" are tried once; the load
            // below gets the name as the file spells it.
            qnString_ToUpper(key.data());
            if (!texturesTried.insert(key).second)
                continue;
            qnTextureInterface *pTexture = qnTextureManager_Load(texture.c_str());
            // Only whether it loads matters, so it is released at once and does not fill the pool.
            if (pTexture)
                qnTexture_Release(pTexture);
            else
                pProblems->push_back(label + ": texture \"" + texture + "\" cannot be loaded");
        }
        // Needed because Scene_ReadBody reads an unknown class through the general creation block
        // and reports nothing.
        if (chunk.type == SceneFileChunk_Actor && !body.className.empty())
        {
            bool bKnown = false;
            for (const GameActorClassFormat &actorClass : kGameActorClasses)
                bKnown = bKnown || Scene_SameName(body.className, actorClass.pName);
            if (!bKnown)
                pProblems->push_back(label + ": class \"" + body.className + "\" is not one of the game's actor classes");
        }

        if (chunk.parentName.empty())
            continue;
        if (!Scene_IsEntityType(chunk.type))
        {
            pProblems->push_back(label + ": names parent \"" + chunk.parentName +
                                 "\", but only entities can be children: the parent's tree fails or leaves it out");
            continue;
        }
        // A match of another entity type settles the parent, even when an emitter has the same
        // name; the emitter flag only selects the wording when no usable parent exists.
        bool bParent = false, bEmitter = false;
        for (const SceneChunk &other : file.chunks)
        {
            if (!Scene_IsEntityType(other.type) || !Scene_SameName(other.name, chunk.parentName))
                continue;
            bParent = bParent || other.type != SceneFileChunk_ParticleEmitter;
            bEmitter = bEmitter || other.type == SceneFileChunk_ParticleEmitter;
        }
        if (!bParent)
            pProblems->push_back(label + ": parent \"" + chunk.parentName + "\" " +
                                 (bEmitter ? "is a particle emitter, which takes no children" : "is not in the file"));
        else if (Scene_IsOwnAncestor(file, i))
            pProblems->push_back(label + ": is its own ancestor through parent \"" + chunk.parentName + "\"");
    }
}

// Reads the scene as the game would: a level (world tree skipping failed children, then the
// route), a character (skin tree, strict), an actor scene (mesh tree, strict); and every sequence.
static void Scene_ReadAsTheGame(const SceneFile &file, const std::string &name, std::vector<std::string> *pProblems)
{
    // Types beyond the table are left out here; Scene_CheckReferences has already reported them.
    bool bHas[SceneFileChunk_Max] = {};
    for (const SceneChunk &chunk : file.chunks)
    {
        if (chunk.type < SceneFileChunk_Max)
            bHas[chunk.type] = true;
    }
    qnFileStream *pStream = qnFileManager_Open(name.c_str(), "rb");
    if (!pStream)
    {
        pProblems->push_back("the engine cannot open '" + name + "'");
        return;
    }
    struct Root
    {
        uint32_t type;
        bool bSkipFailedChildren;
        const char *pWhat;
    };
    static constexpr Root roots[] = {{SceneFileChunk_World, true, "level"},
                                     {SceneFileChunk_Skin, false, "character"},
                                     {SceneFileChunk_Mesh, false, "actor scene"}};
    for (const Root &root : roots)
    {
        if (!bHas[root.type])
            continue;
        // The lists are filled as a side effect of the tree being read, so they must be empty
        // before that starts.
        s_hotSpots.clear();
        s_placedRunners.clear();
        s_checkpoints.clear();
        s_trials.clear();
        s_trialRoutes.clear();
        s_runningRoutes.clear();
        // The search for a chunk goes on from the stream's position, so it is set back to the
        // start first.
        pStream->Seek(pStream, 0, 0);
        qnEntity *pEntity = qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, root.type)
                                ? qnSceneFileManager_ReadEntityTree(pStream, root.bSkipFailedChildren)
                                : nullptr;
        if (!pEntity)
            pProblems->push_back(std::string("read as a ") + root.pWhat + ", the first " + Scene_Type(root.type) +
                                 " does not load");
        else
        {
            std::printf("read as a %s: %s \"%s\" with %s", root.pWhat, Scene_Type(root.type).c_str(),
                        Scene_Show(qnEntity_GetName(pEntity)).c_str(), Scene_Count(Scene_CountEntities(pEntity), "entity", "entities").c_str());
            if (!s_hotSpots.empty())
                std::printf(" and %s", Scene_Count(s_hotSpots.size(), "hot spot", "hot spots").c_str());
            std::printf("\n");
        }
        // Reported even when the tree did not load, since the creators may have taken hot spots
        // before the failure.
        if (!s_hotSpots.empty())
            Scene_ReportHotSpots(pProblems);
        // The entity is treated as a world only when the root was a world chunk. This report must
        // come before the tree is destroyed, because it reads the world's collision mesh.
        if (!s_checkpoints.empty() || !s_trials.empty() || !s_trialRoutes.empty())
            Scene_ReportTrials(pEntity && root.type == SceneFileChunk_World ? (const qnWorld *)pEntity : nullptr,
                               pProblems);
        if (!s_runningRoutes.empty())
            Scene_ReportRunningRoute(pProblems);
        if (pEntity)
            qnEntity_Destroy(pEntity);
        for (const std::string &runner : s_placedRunners)
            pProblems->push_back("actor \"" + Scene_Show(runner) +
                                 "\" of class Player is refused: runners are made by the race, not placed");
        if (root.type == SceneFileChunk_World)
        {
            // The spline may lie before the world chunk, so the search starts again from the
            // beginning. Only the first spline in the file is read as the route.
            pStream->Seek(pStream, 0, 0);
            qnSpline *pSpline = qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_Spline)
                                    ? qnSceneFileManager_ReadSpline(pStream)
                                    : nullptr;
            if (pSpline)
            {
                std::printf("route: %s\n", Scene_Count(qnSpline_GetNumberOfKnots(pSpline), "knot", "knots").c_str());
                qnSpline_Destroy(pSpline);
            }
            else
                pProblems->push_back(bHas[SceneFileChunk_Spline] ? "the route spline does not load"
                                                                 : "the level has no route spline");
        }
        // Only the first kind that the file has is read, in the order of roots: a level that also
        // holds skins and meshes is judged as a level alone.
        break;
    }
    pStream->Seek(pStream, 0, 0);
    uint32_t sequences = 0;
    while (qnSceneFileManager_FindChunk(pStream, nullptr, nullptr, SceneFileChunk_AnimSequence))
    {
        // Kept so that the loop can come back to this chunk, wherever the reading leaves the
        // stream.
        int start = pStream->Tell(pStream);
        qnAnimSequence *pSequence = qnSceneFileManager_ReadAnimSequence(pStream);
        if (pSequence)
        {
            ++sequences;
            qnAnimSequence_Destroy(pSequence);
        }
        else
            pProblems->push_back("the animation sequence at " + std::to_string(start) + " does not load");
        // A failed read may stop midway through the chunk, so the step to the next one starts from
        // the remembered place. If that step fails the loop ends, as it might otherwise find the
        // same sequence again and again.
        if (pStream->Seek(pStream, start, 0) != 0 || !qnSceneFileManager_SkipChunk(pStream))
            break;
    }
    if (sequences)
        std::printf("animation sequences: %u read\n", sequences);
    pStream->Close(pStream);
}

static int Scene_Check(const char *pPath, const char *pPakName)
{
    // The last argument leaves a driver that the user has already set in the environment as it is.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // The textures are really loaded, which needs an OpenGL context, so a small window is made
    // even though nothing is shown.
    qnPlatformWindow *pWindow = qnPlatform_InitVideo(true) ? qnPlatform_CreateWindow("qnscene", 64, 64) : nullptr;
    if (!pWindow)
    {
        std::fprintf(stderr, "qnscene: no OpenGL context for loading textures\n");
        return 2;
    }
    qnEngine_SetPacing(false);
    // Stays 2 unless the scene has been read, so a failure of the engine, the pak or the file all
    // end with that exit code.
    int result = 2;
    std::string name;
    SceneFile file;
    // The engine comes first, as the pak is opened and the folders are pushed through its
    // managers.
    if (qnEngine_Init(pWindow, 16, 64, 64, QNSCENE_MEMORY_POOL_SIZE) && Scene_OpenPlace(pPath, pPakName, &name))
    {
        // Must happen before the scene is read, or the reader would have no classes to make the
        // actors from.
        for (const qnActorClass &actorClass : s_standInClasses)
            qnActorManager_RegisterActorClass(&actorClass);
        if (Scene_Load(pPath, pPakName ? name.c_str() : nullptr, &file))
        {
            file.label = pPakName ? std::string(pPath) + ": " + pPakName : pPath;
            Scene_ParseChunks(&file);
            // Starts with the faults of the chunk sequence; the references and then the engine's
            // reading add theirs, so the list runs from the file's structure to its use.
            std::vector<std::string> problems = file.faults;
            Scene_CheckReferences(file, &problems);
            Scene_ReadAsTheGame(file, name, &problems);
            for (const std::string &problem : problems)
                std::printf("%s: %s\n", Scene_Show(file.label).c_str(), Scene_Show(problem).c_str());
            std::printf("%s: %s\n", Scene_Show(file.label).c_str(), Scene_Count(problems.size(), "problem", "problems").c_str());
            result = problems.empty() ? 0 : 1;
        }
        else
            std::fprintf(stderr, "qnscene: cannot read '%s': %s\n", Scene_Show(pPakName ? pPakName : pPath).c_str(),
                         pPakName ? qnFileManager_GetFault() : qnPlatform_GetFileError());
    }
    // Taken down in the reverse of the order above, with the engine stopped while its window still
    // exists.
    qnEngine_Shutdown();
    qnPlatform_DestroyWindow(pWindow);
    qnPlatform_ShutdownVideo();
    return result;
}

// The help, and the manual page made from it.
static constexpr const char *s_usages[] = {"dump FILE.qns", "dump FILE.pak NAME", "check FILE.qns",
                                           "check FILE.pak NAME"};
static constexpr ToolHelpItem s_commands[] = {
    {"dump FILE.qns", "list every chunk (type, name, parent, size) and what its body holds, field by field: "
                      "geometry, names, textures, placements, emitters, actors with their creation blocks (hot "
                      "spot corners, targets and flags), knots, and whatever in a body is damaged"},
    {"dump FILE.pak NAME", "the same for the scene NAME in a pak (levels\\city\\city.qns)"},
    {"check FILE.qns", "report every reference that does not resolve (geometry, texture, parent, actor class), "
                       "then read the scene as the game does, in a pool of the game's size, with the hot spots "
                       "as the game builds them"},
    {"check FILE.pak NAME", "the same for a scene in a pak, whose loose files are found in the data folder"},
};
static constexpr ToolHelpSection s_sections[] = {
    TOOLHELP_SECTION("Commands", nullptr, s_commands),
    TOOLHELP_TEXT("Exit status", "0 when the file is sound; 1 when check finds a problem or dump a damaged body; 2 "
                                 "when the file cannot be had or the command line is wrong."),
    TOOLHELP_TEXT("See also", "The level guide: docs/levels.md, and the content tools: docs/tools.md, installed in "
                              "/usr/share/doc/plim/docs/."),
};
static constexpr ToolHelp s_help = {
    "qnscene", "shows what a scene file holds, and whether the game can read it", s_usages, std::size(s_usages),
    "qnscene reads a scene (.qns) on its own or from a pak file. Every level and character the tools build also "
    "passes qnscene check.",
    s_sections, std::size(s_sections)};

// Operations

int main(int argc, char **argv)
{
    // Asked first, so that a request for help is answered before the number of arguments is
    // judged.
    if (ToolHelp_Handle(s_help, argc, argv))
        return 0;
    if (argc < 3 || argc > 4)
        return ToolHelp_Usage(s_help);
    const std::string command = argv[1];
    // Null stands for a loose scene, and the functions below choose their way of reading by it.
    // With a fourth argument the file is taken as a pak, whatever its extension.
    const char *pPakName = argc == 4 ? argv[3] : nullptr;
    if (command == "dump")
        return Scene_Dump(argv[2], pPakName);
    if (command == "check")
        return Scene_Check(argv[2], pPakName);
    return ToolHelp_Usage(s_help);
}
