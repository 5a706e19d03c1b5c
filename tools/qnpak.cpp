// qnpak: builds, lists and unpacks the pak files the engine reads.
//
//   qnpak create OUT.pak DIR     every file below DIR, named relative to it, sorted
//   qnpak list FILE.pak          name, uncompressed and stored size of every chunk
//   qnpak extract FILE.pak DIR   every chunk written below DIR
//
// Every pak is checked whole before anything is printed or written: a damaged or hostile pak
// gives a message and a non-zero exit, and extract never writes outside DIR.
#include "tools/pakwriter.h"

#include "qnengine/qncompression.h"
#include "qnengine/qnfilemanager.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Constants

#define PAK_NAME_CAPACITY ((uint32_t)sizeof(qnPakChunkHeader::fileName))
#define PAK_CHUNK_HEADER_SIZE ((uint64_t)sizeof(qnPakChunkHeader))

// Records

struct PakChunk
{
    std::string name;
    uint32_t uncompressedSize;
    uint32_t compressedSize;
    std::vector<uint8_t> data;   // restored
};

// Internal functions

static uint32_t Pak_GetU32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

static bool Pak_Fail(const std::string &message)
{
    std::fprintf(stderr, "qnpak: %s\n", message.c_str());
    return false;
}

static bool Pak_Read(const char *pPath, std::vector<PakChunk> *pChunks)
{
    FILE *pFile = std::fopen(pPath, "rb");
    if (!pFile)
        return Pak_Fail(std::string("cannot open '") + pPath + "': " + std::strerror(errno));
    std::vector<uint8_t> file;
    uint8_t buffer[65536];
    size_t length;
    while ((length = std::fread(buffer, 1, sizeof(buffer), pFile)) > 0)
        file.insert(file.end(), buffer, buffer + length);
    bool bError = std::ferror(pFile) != 0;
    std::fclose(pFile);
    if (bError)
        return Pak_Fail(std::string("cannot read '") + pPath + "'");

    const std::string where = std::string("'") + pPath + "': ";
    if (file.size() < 4)
        return Pak_Fail(where + "too short for a pak file");
    uint32_t numberOfChunks = Pak_GetU32(file.data());
    uint64_t dataStart = 4 + numberOfChunks * PAK_CHUNK_HEADER_SIZE;
    if (dataStart > file.size())
        return Pak_Fail(where + std::to_string(numberOfChunks) + " chunk headers do not fit the file");

    uint64_t offset = dataStart;
    for (uint32_t i = 0; i < numberOfChunks; ++i)
    {
        const uint8_t *pHeader = file.data() + 4 + i * PAK_CHUNK_HEADER_SIZE;
        const void *pEnd = std::memchr(pHeader, 0, PAK_NAME_CAPACITY);
        if (!pEnd)
            return Pak_Fail(where + "chunk " + std::to_string(i) + " has a name without an end");
        PakChunk chunk;
        chunk.name.assign((const char *)pHeader, (const char *)pEnd);
        chunk.uncompressedSize = Pak_GetU32(pHeader + PAK_NAME_CAPACITY);
        chunk.compressedSize = Pak_GetU32(pHeader + PAK_NAME_CAPACITY + 4);
        if (offset + chunk.compressedSize > file.size())
            return Pak_Fail(where + "data of '" + chunk.name + "' runs past the end of the file");
        // A block restores to at most about 7.5 times its size (16-byte copies in 2-byte items).
        if (chunk.uncompressedSize > (uint64_t)chunk.compressedSize * 8)
            return Pak_Fail(where + "'" + chunk.name + "' claims more data than its block can hold");
        chunk.data.resize(chunk.uncompressedSize);
        int32_t restored = qnCompression_Decompress(file.data() + offset, chunk.compressedSize,
                                                    chunk.data.data(), chunk.uncompressedSize);
        if (restored != (int64_t)chunk.uncompressedSize)
            return Pak_Fail(where + "data of '" + chunk.name + "' is damaged");
        offset += chunk.compressedSize;
        pChunks->push_back(std::move(chunk));
    }
    if (offset != file.size())
        return Pak_Fail(where + std::to_string(file.size() - offset) + " bytes after the last chunk");
    return true;
}

static bool Pak_Create(const char *pOutput, const char *pFolder)
{
    std::vector<PakWriterEntry> entries;
    std::string error;
    if (!PakWriter_AddFolder(pFolder, &entries, &error) || !PakWriter_Write(pOutput, entries, &error))
        return Pak_Fail(error);
    return true;
}

static bool Pak_List(const char *pPak)
{
    std::vector<PakChunk> chunks;
    if (!Pak_Read(pPak, &chunks))
        return false;
    std::printf("%12s %12s  %s\n", "size", "stored", "name");
    for (const PakChunk &chunk : chunks)
        std::printf("%12u %12u  %s\n", chunk.uncompressedSize, chunk.compressedSize, chunk.name.c_str());
    return true;
}

static bool Pak_Extract(const char *pPak, const char *pFolder)
{
    namespace fs = std::filesystem;
    std::vector<PakChunk> chunks;
    if (!Pak_Read(pPak, &chunks))
        return false;

    // Every name is checked before anything is written: no absolute names, no ".." anywhere.
    std::string error;
    for (const PakChunk &chunk : chunks)
    {
        if (!PakWriter_IsValidName(chunk.name, &error))
            return Pak_Fail("refusing to extract: " + error);
    }

    const fs::path root(pFolder);
    for (const PakChunk &chunk : chunks)
    {
        fs::path path = root;
        size_t start = 0;
        for (;;)
        {
            size_t end = chunk.name.find_first_of("\\/", start);
            path /= chunk.name.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        std::error_code code;
        fs::create_directories(path.parent_path(), code);
        if (code)
            return Pak_Fail("cannot create folder '" + path.parent_path().string() + "': " + code.message());
        FILE *pFile = std::fopen(path.c_str(), "wb");
        if (!pFile)
            return Pak_Fail("cannot create '" + path.string() + "': " + std::strerror(errno));
        bool bWritten = chunk.data.empty() || std::fwrite(chunk.data.data(), 1, chunk.data.size(), pFile) == chunk.data.size();
        bWritten = (std::fclose(pFile) == 0) && bWritten;
        if (!bWritten)
            return Pak_Fail("cannot write '" + path.string() + "'");
    }
    return true;
}

static int Pak_Usage(void)
{
    std::fprintf(stderr,
                 "usage: qnpak create OUT.pak DIR\n"
                 "       qnpak list FILE.pak\n"
                 "       qnpak extract FILE.pak DIR\n");
    return 2;
}

// Operations

int main(int argc, char **argv)
{
    if (argc < 2)
        return Pak_Usage();
    const std::string command = argv[1];
    if (command == "create" && argc == 4)
        return Pak_Create(argv[2], argv[3]) ? 0 : 1;
    if (command == "list" && argc == 3)
        return Pak_List(argv[2]) ? 0 : 1;
    if (command == "extract" && argc == 4)
        return Pak_Extract(argv[2], argv[3]) ? 0 : 1;
    return Pak_Usage();
}
