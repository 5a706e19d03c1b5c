// Player profiles: any file reads into a profile whose name is a terminated text, whose unlocked
// tricks are tricks of the table and whose statistics belong to characters of the table; the
// profile can be written back and reads back the same; reading and writing give back every
// block they took.
#include "fuzz/fuzzsupport.h"
#include "game/charactermanager.h"
#include "game/profilemanager.h"
#include "game/trickmanager.h"
#include "qnengine/qnfilemanager.h"

#include <cstring>
#include <filesystem>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    FuzzSupport_StartCore(4 << 20);
    const std::string &folder = FuzzSupport_Folder();
    std::filesystem::create_directories(folder + "records");
    const char characters[] = "Ann\r\nBob\r\nCid\r\n";
    const char tricks[] = "Roll\r\nKong Vault\r\nTic Tac\r\n";
    const char other[] = "Name,Other\r\n";
    FuzzSupport_WriteFile("characters/characters.csv", characters, sizeof(characters) - 1);
    FuzzSupport_WriteFile("characters/tricks.csv", tricks, sizeof(tricks) - 1);
    // The other four profiles are there, so that only the fuzzed one is read from the input.
    for (const char *pName : {"records/profile1.txt", "records/profile2.txt", "records/profile3.txt", "records/profile4.txt"})
        FuzzSupport_WriteFile(pName, other, sizeof(other) - 1);
    FuzzSupport_Check(TrickManager_Init() && CharacterManager_Init(), "the tables of the profiles did not load");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *pData, size_t size)
{
    FuzzSupport_WriteFile("records/profile0.txt", pData, size);
    const uint32_t baseline = FuzzSupport_UsedBlocks();
    FuzzSupport_Check(ProfileManager_Init(), "profiles refused to load");
    const Profile *pProfile = ProfileManager_GetProfile(0);
    FuzzSupport_Check(std::memchr(pProfile->name, 0, sizeof(pProfile->name)) != nullptr, "a name without its terminator");
    const uint32_t trickBits = (1u << TrickManager_GetNumberOfTricks()) - 1;
    for (uint32_t i = 0; i < CHARACTERMANAGER_MAX_CHARACTERS; ++i)
    {
        const CharacterStats &stats = pProfile->characterStats[i];
        FuzzSupport_Check((stats.unlockedTricks & ~trickBits) == 0, "a trick unlocked that the table does not hold");
        if (i >= CharacterManager_GetNumberOfCharacters())
            FuzzSupport_Check(!stats.jump && !stats.balance && !stats.sprint && !stats.trickSpeed && !stats.unlockedTricks,
                              "statistics of a character not in the table");
    }
    FuzzSupport_Check(ProfileManager_SaveProfile(0), "a profile that could not be written back");
    // What was written reads back as it was.
    Profile written = *pProfile;
    FuzzSupport_Check(ProfileManager_Init(), "a written profile refused to load");
    FuzzSupport_Check(std::strcmp(written.name, pProfile->name) == 0, "a name that did not survive its save");
    FuzzSupport_Check(std::memcmp(&written, pProfile, sizeof(written)) == 0, "a profile that did not survive its save");
    FuzzSupport_CheckBlocks(baseline, "profiles read and written");
    return 0;
}
