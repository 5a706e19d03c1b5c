/*
 * Packs files into a single pak held in memory and hands it whole to the file manager to store.
 * PakWriter_AddFolder turns a folder into entries by naming, sorting and reading its files;
 * PakWriter_Write turns entries into the count, headers, compressed blocks and sums. Entries can
 * also come from elsewhere, so the write checks the names again and adds what needs the full list:
 * count, sizes and repeated names. A failure returns false with the reason in pError, and nothing
 * goes to disk before those checks have passed.
 */
#include "tools/pakwriter.h"

#include "qnengine/qncompression.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnhash.h"
#include "qnengine/qnstring.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

// Constants

#define PAK_NAME_CAPACITY ((uint32_t)sizeof(qnPakChunkHeader::fileName))
// The name cell, 255 characters and a zero, then two 32-bit numbers: 256 + 4 + 4 = 264 bytes.
#define PAK_CHUNK_HEADER_SIZE ((uint32_t)sizeof(qnPakChunkHeader))

// Internal functions

static void PakWriter_PutU32(uint8_t *p, uint32_t value)
{
    // Low byte first whatever the host's own order: 264 (0x108) is stored as 08 01 00 00.
    p[0] = (uint8_t)value;
    p[1] = (uint8_t)(value >> 8);
    p[2] = (uint8_t)(value >> 16);
    p[3] = (uint8_t)(value >> 24);
}

static bool PakWriter_ReadFile(const std::filesystem::path &path, std::vector<uint8_t> *pData, std::string *pError)
{
    FILE *pFile = std::fopen(path.string().c_str(), "rb");
    if (!pFile)
    {
        *pError = "cannot open '" + path.string() + "': " + std::strerror(errno);
        return false;
    }
    pData->clear();
    uint8_t buffer[65536];
    size_t length;
    // fread returns 0 both at the end of the file and on an error, so the loop can't tell them
    // apart; ferror does, and has to be asked before fclose ends the stream.
    while ((length = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        pData->insert(pData->end(), buffer, buffer + length);
    bool bError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bError)
    {
        *pError = "cannot read '" + path.string() + "'";
        return false;
    }
    return true;
}

// Operations

bool PakWriter_IsValidName(const std::string &name, std::string *pError)
{
    if (name.empty())
    {
        *pError = "empty chunk name";
        return false;
    }
    // One byte of the cell stays free for the ending zero.
    if (name.size() > PAK_NAME_CAPACITY - 1)
    {
        *pError = "chunk name longer than " + std::to_string(PAK_NAME_CAPACITY - 1) + " characters: '" + name + "'";
        return false;
    }
    if (name.find('\0') != std::string::npos)
    {
        *pError = "chunk name holds a zero byte";
        return false;
    }
    // Both separators count: the platform layer treats them alike.
    size_t start = 0;
    // Walks the name a component at a time: "sub\\file.ext" gives "sub", then "file.ext". A
    // separator at the start, at the end or doubled leaves an empty component, so one test refuses
    // all three.
    for (;;)
    {
        size_t end = name.find_first_of("\\/", start);
        std::string component = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (component.empty() || component == "." || component == "..")
        {
            *pError = "chunk name with an empty, '.' or '..' component, or absolute: '" + name + "'";
            return false;
        }
        // Looked for in the first component only, as in "C:\\file.ext"; a colon further on is let
        // through.
        if (start == 0 && component.find(':') != std::string::npos)
        {
            *pError = "chunk name with a drive: '" + name + "'";
            return false;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

bool PakWriter_AddFolder(const char *pFolder, std::vector<PakWriterEntry> *pEntries, std::string *pError)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path root(pFolder);
    if (!fs::is_directory(root, error))
    {
        *pError = "not a folder: '" + root.string() + "'";
        return false;
    }

    // Paths are gathered first and read after sorting, so entries are appended in name order.
    // Those already in pEntries stay in front, and a failure half way leaves the ones added so
    // far.
    std::vector<std::pair<std::string, fs::path>> files;
    fs::recursive_directory_iterator it(root, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error))
    {
        if (!it->is_regular_file(error))
            continue;
        fs::path relative = it->path().lexically_relative(root);
        std::string name;
        // Joined by hand, since the host's separator may be '/': "sub/file.ext" becomes
        // "sub\\file.ext".
        for (const fs::path &component : relative)
        {
            std::string text = component.string();
            // A backslash inside a host name would read as a separator in the engine.
            if (text.find('\\') != std::string::npos)
            {
                *pError = "file name holds a backslash: '" + it->path().string() + "'";
                return false;
            }
            if (!name.empty())
                name += '\\';
            name += text;
        }
        files.emplace_back(name, it->path());
    }
    if (error)
    {
        *pError = "cannot read folder '" + root.string() + "': " + error.message();
        return false;
    }

    // Sorted, so that the same folder always gives the same pak.
    std::sort(files.begin(), files.end());
    for (const auto &file : files)
    {
        if (!PakWriter_IsValidName(file.first, pError))
            return false;
        PakWriterEntry entry;
        entry.name = file.first;
        if (!PakWriter_ReadFile(file.second, &entry.data, pError))
            return false;
        pEntries->push_back(std::move(entry));
    }
    return true;
}

bool PakWriter_Write(const char *pPath, const std::vector<PakWriterEntry> &entries, std::string *pError)
{
    // The engine holds only so many chunks of a pak: it would refuse a larger one whole.
    if (entries.size() > qnFILEMANAGER_MAX_PAK_CHUNKS)
    {
        *pError = std::to_string(entries.size()) + " files, and the engine holds at most " +
                  std::to_string(qnFILEMANAGER_MAX_PAK_CHUNKS) + " in a pak";
        return false;
    }
    for (size_t i = 0; i < entries.size(); ++i)
    {
        if (!PakWriter_IsValidName(entries[i].name, pError))
            return false;
        // The block is first sized for the data plus the overrun, and both sizes are stored in 32
        // bits, so the sum must fit.
        if (entries[i].data.size() > UINT32_MAX - qnCOMPRESSION_OVERRUN)
        {
            *pError = "file too large for a pak: '" + entries[i].name + "'";
            return false;
        }
        for (size_t j = 0; j < i; ++j)
        {
            if (qnString_CompareNoCase(entries[i].name.c_str(), entries[j].name.c_str()) == 0)
            {
                *pError = entries[i].name == entries[j].name
                              ? "two chunks are named '" + entries[i].name + "'"
                              : "chunk names differ only in letter case: '" + entries[j].name + "' and '" +
                                    entries[i].name + "' (the engine would only ever open the first)";
                return false;
            }
        }
    }

    std::vector<std::vector<uint8_t>> blocks(entries.size());
    // Filled with zeros, which end each name and pad its cell, so that equal entries give equal
    // headers.
    std::vector<uint8_t> headers(4 + entries.size() * PAK_CHUNK_HEADER_SIZE, 0);
    PakWriter_PutU32(headers.data(), (uint32_t)entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
    {
        const std::vector<uint8_t> &data = entries[i].data;
        std::vector<uint8_t> &block = blocks[i];
        block.resize(data.size() + qnCOMPRESSION_OVERRUN);
        // Cut from the worst case to the length the compressor returned, which is the stored size
        // put in the header.
        block.resize(qnCompression_Compress(data.data(), (uint32_t)data.size(), block.data()));

        uint8_t *pHeader = headers.data() + 4 + i * PAK_CHUNK_HEADER_SIZE;
        std::memcpy(pHeader, entries[i].name.data(), entries[i].name.size());
        PakWriter_PutU32(pHeader + PAK_NAME_CAPACITY, (uint32_t)data.size());
        PakWriter_PutU32(pHeader + PAK_NAME_CAPACITY + 4, (uint32_t)block.size());
    }

    // The sums of every chunk's stored bytes, then of the directory and the sums, then the mark.
    std::vector<uint8_t> sums(entries.size() * sizeof(uint32_t) + sizeof(qnPakSums));
    // Taken over the compressed bytes, so a chunk can be checked without unpacking it.
    for (size_t i = 0; i < blocks.size(); ++i)
        PakWriter_PutU32(sums.data() + i * sizeof(uint32_t), qnHash_Bytes(qnHASH_START, blocks[i].data(), blocks[i].size()));
    uint8_t *pFooter = sums.data() + entries.size() * sizeof(uint32_t);
    // The first hash is the start of the second, so one sum covers the count, the headers and the
    // chunk sums. It has to come after the chunk sums are in place and before the headers are
    // moved into the pak.
    const uint32_t directorySum =
        qnHash_Bytes(qnHash_Bytes(qnHASH_START, headers.data(), headers.size()), sums.data(), pFooter - sums.data());
    PakWriter_PutU32(pFooter + offsetof(qnPakSums, directorySum), directorySum);
    PakWriter_PutU32(pFooter + offsetof(qnPakSums, numberOfChunks), (uint32_t)entries.size());
    std::memcpy(pFooter + offsetof(qnPakSums, mark), qnPAK_SUMS_MARK, sizeof(qnPakSums::mark));

    std::vector<uint8_t> pak = std::move(headers);
    for (const std::vector<uint8_t> &block : blocks)
        pak.insert(pak.end(), block.begin(), block.end());
    pak.insert(pak.end(), sums.begin(), sums.end());
    // Written beside the old pak and renamed over it once whole: a write that fails keeps the old one.
    if (!qnFileManager_WriteHostFile(pPath, pak.data(), pak.size()))
    {
        *pError = std::string(qnFileManager_GetFaultFile()) + " " + qnFileManager_GetFault();
        return false;
    }
    return true;
}
