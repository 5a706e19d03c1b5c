// qnpak: builds, lists and unpacks the pak files the engine reads.
//
//   qnpak create OUT.pak DIR     every file below DIR, named relative to it, sorted
//   qnpak list FILE.pak          name, uncompressed and stored size of every chunk, and whether
//                                the pak has sums of its chunks
//   qnpak extract FILE.pak DIR   every chunk written below DIR
//
// A pak is read by the engine's own file manager, in a memory pool of the game's size, so that
// the tool refuses exactly the paks the game refuses (the same limits and checks) and restores
// every chunk as the game would. A damaged or hostile pak gives a message and a non-zero exit;
// names are shown with their control characters escaped; two chunks of one name (in any letter
// case, as the engine matches them) are refused by create, reported by list and never unpacked
// by extract; extract never writes outside DIR and never through a symbolic link, and a pak is
// created beside its old file and renamed over it only once it is whole.
#include "tools/pakwriter.h"
#include "tools/toolhelp.h"

#include "game/gameformat.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnstring.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// Records

struct PakChunk
{
    std::string name;
    uint32_t uncompressedSize;
    uint32_t compressedSize;
};

// Internal functions

static std::string Pak_Printable(const std::string &text)
{
    std::vector<char> printable(4 * text.size() + 1);
    qnString_CopyPrintable(printable.data(), printable.size(), text.c_str());
    return printable.data();
}

static bool Pak_Fail(const std::string &message)
{
    std::fprintf(stderr, "qnpak: %s\n", message.c_str());
    return false;
}

// Opens the pak as the game does: its folder is where relative paths start, its own name the
// one the file manager opens.
static bool Pak_Open(const char *pPath, std::vector<PakChunk> *pChunks)
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(pPath, error);
    if (error || !qnMemoryManager_Init(GAME_MEMORY_POOL_SIZE) || !qnFileManager_Init())
        return Pak_Fail(std::string("cannot start the engine's file manager for '") + Pak_Printable(pPath) + "'");
    qnPlatform_SetBaseFolder(path.parent_path().string().c_str());
    qnFileManager_SetDataPath(nullptr);
    if (!qnFileManager_OpenPakFile(path.filename().string().c_str(), false))
        return Pak_Fail("'" + Pak_Printable(pPath) + "': " + qnFileManager_GetFault());
    for (uint32_t i = 0; const qnPakChunk *pChunk = qnFileManager_GetPakFileChunk(i); ++i)
        pChunks->push_back({pChunk->header.fileName, pChunk->header.uncompressedSize, pChunk->header.compressedSize});
    return true;
}

static void Pak_Close(void)
{
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
}

// The chunk restored by the engine; false with the fault when it does not restore.
static bool Pak_ReadChunk(uint32_t index, std::vector<uint8_t> *pData, std::string *pError)
{
    qnFileStream *pStream = qnFileManager_OpenPakFileChunk(index);
    if (!pStream)
    {
        *pError = qnFileManager_GetFault();
        return false;
    }
    pData->resize((size_t)pStream->size);
    bool bRead = pData->empty() || pStream->Read(pData->data(), 1, pStream->size, pStream) == pStream->size;
    pStream->Close(pStream);
    if (!bRead)
        *pError = "it cannot be read";
    return bRead;
}

// Chunks of one name, letters compared without case as the engine matches them: the engine only
// ever opens the first, and unpacked they would be one file. One line for each chunk whose name an
// earlier chunk has.
static std::vector<std::string> Pak_FindDuplicates(const std::vector<PakChunk> &chunks)
{
    std::vector<std::string> duplicates;
    for (size_t i = 1; i < chunks.size(); ++i)
    {
        for (size_t j = 0; j < i; ++j)
        {
            if (qnString_CompareNoCase(chunks[i].name.c_str(), chunks[j].name.c_str()) == 0)
            {
                duplicates.push_back("chunk " + std::to_string(i) + " '" + Pak_Printable(chunks[i].name) +
                                     "' has the name of chunk " + std::to_string(j) + " '" +
                                     Pak_Printable(chunks[j].name) +
                                     "' (letters compared without case): the engine only ever opens the first");
                break;
            }
        }
    }
    return duplicates;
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
    bool bListed = Pak_Open(pPak, &chunks);
    if (bListed)
        std::printf("%12s %12s  %s\n", "size", "stored", "name");
    for (uint32_t i = 0; bListed && i < chunks.size(); ++i)
        std::printf("%12u %12u  %s\n", chunks[i].uncompressedSize, chunks[i].compressedSize,
                    Pak_Printable(chunks[i].name).c_str());
    // A pak of the first form reads as it always did, unchecked.
    if (bListed && !qnFileManager_PakFileHasSums())
        std::printf("no sums: a damaged chunk cannot be told from a sound one (qnpak create writes them)\n");
    // Every chunk is restored as the game would restore it when asked for.
    bool bSound = bListed;
    for (const std::string &duplicate : Pak_FindDuplicates(chunks))
        bSound = Pak_Fail("'" + Pak_Printable(pPak) + "': " + duplicate);
    for (uint32_t i = 0; bListed && i < chunks.size(); ++i)
    {
        std::vector<uint8_t> data;
        std::string error;
        if (!Pak_ReadChunk(i, &data, &error))
            bSound = Pak_Fail("'" + Pak_Printable(pPak) + "': chunk " + std::to_string(i) + " '" +
                              Pak_Printable(chunks[i].name) + "': " + error);
    }
    Pak_Close();
    return bSound;
}

static bool Pak_Extract(const char *pPak, const char *pFolder)
{
    std::vector<PakChunk> chunks;
    if (!Pak_Open(pPak, &chunks))
    {
        Pak_Close();
        return false;
    }
    // Every name and every path is checked, and every chunk restored whole, before anything is
    // written: no absolute names, no ".." anywhere, no link or other file in the way, no two chunks
    // of one name (they would write one file twice). The writes themselves follow no link below
    // the folder either, so that nothing put in the way since the check can redirect them.
    const std::vector<std::string> duplicates = Pak_FindDuplicates(chunks);
    std::string error = duplicates.empty() ? "" : duplicates[0];
    auto fault = [&error]() {
        error = std::string(qnFileManager_GetFaultFile()) + " " + qnFileManager_GetFault();
        return false;
    };
    std::vector<std::vector<uint8_t>> contents(chunks.size());
    for (size_t i = 0; error.empty() && i < chunks.size(); ++i)
    {
        if (!PakWriter_IsValidName(chunks[i].name, &error) || !qnFileManager_CheckWriteBelow(pFolder, chunks[i].name.c_str()))
        {
            if (error.empty())
                fault();
            break;
        }
        if (!Pak_ReadChunk((uint32_t)i, &contents[i], &error))
            error = "'" + Pak_Printable(pPak) + "': chunk " + std::to_string(i) + " '" + Pak_Printable(chunks[i].name) +
                    "': " + error;
    }
    for (size_t i = 0; error.empty() && i < chunks.size(); ++i)
    {
        if (!qnFileManager_WriteHostFileBelow(pFolder, chunks[i].name.c_str(), contents[i].data(), contents[i].size()))
            fault();
    }
    Pak_Close();
    return error.empty() || Pak_Fail("refusing to extract: " + error);
}

// The help, and the manual page made from it.
static constexpr const char *s_usages[] = {"create OUT.pak DIR", "list FILE.pak", "extract FILE.pak DIR"};
static constexpr ToolHelpItem s_commands[] = {
    {"create OUT.pak DIR", "pack every file below DIR, named relative to it as the data folder names it "
                           "(levels\\city\\city.qns), each a compressed chunk"},
    {"list FILE.pak", "every chunk's name (control characters escaped), its size and its stored size"},
    {"extract FILE.pak DIR", "unpack every chunk below DIR; a name that would leave DIR, and any link or other "
                             "file in the way, is refused"},
};
static constexpr ToolHelpSection s_sections[] = {
    TOOLHELP_SECTION("Commands", nullptr, s_commands),
    TOOLHELP_TEXT("Exit status", "0 when done, 1 when a pak is damaged or refused or a file cannot be written, 2 "
                                 "for a wrong command line."),
    TOOLHELP_TEXT("See also", TOOLHELP_TOOLS_GUIDE),
};
static constexpr ToolHelp s_help = {
    "qnpak", "builds, lists and unpacks the pak files the game reads", s_usages, std::size(s_usages),
    "qnpak reads a pak through the game's own file manager, in a memory pool of the game's size, so it refuses "
    "exactly what the game refuses: at most 1,024 chunks, and every chunk must restore. A pak is written beside "
    "its old file and renamed over it only once it is whole.",
    s_sections, std::size(s_sections)};

// Operations

int main(int argc, char **argv)
{
    if (ToolHelp_Handle(s_help, argc, argv))
        return 0;
    if (argc < 2)
        return ToolHelp_Usage(s_help);
    const std::string command = argv[1];
    if (command == "create" && argc == 4)
        return Pak_Create(argv[2], argv[3]) ? 0 : 1;
    if (command == "list" && argc == 3)
        return Pak_List(argv[2]) ? 0 : 1;
    if (command == "extract" && argc == 4)
        return Pak_Extract(argv[2], argv[3]) ? 0 : 1;
    return ToolHelp_Usage(s_help);
}
