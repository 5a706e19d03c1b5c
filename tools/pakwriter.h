// Writing pak files in the form the engine's file manager reads (qnengine/qnfilemanager.h):
// a chunk count, one 264-byte header per chunk, then every chunk's data as a block of
// qnCompression_Compress, in header order, then the sums of the chunks and of the directory.
// Chunk names are relative to the data path in the engine's form, "folder\\file.ext", at most
// 255 characters.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct PakWriterEntry
{
    std::string name;           // engine form, relative to the data path
    std::vector<uint8_t> data;  // the file's bytes
};

// Checks a chunk name: non-empty, at most 255 characters, no empty, "." or ".." component, not
// absolute. On failure says why in pError.
bool PakWriter_IsValidName(const std::string &name, std::string *pError);
// Adds every regular file below pFolder, named relative to it ("sub\\file.ext"), sorted by name.
bool PakWriter_AddFolder(const char *pFolder, std::vector<PakWriterEntry> *pEntries, std::string *pError);
// Writes the entries in their order to pPath. Refuses invalid names, names that differ only in
// letter case (the engine could never open the second) and more entries than the engine holds.
// The pak is written beside pPath and renamed over it once whole: on failure an old file at pPath
// is left as it was, and nothing else remains.
bool PakWriter_Write(const char *pPath, const std::vector<PakWriterEntry> &entries, std::string *pError);
