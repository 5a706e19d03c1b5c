// Writes the five player profiles of a data folder, empty, with the game's own profile writer:
// one block per character of the folder's character table. The build runs it so that a fresh
// start finds every profile it reads.
//
//     writeprofiles DATA_FOLDER      (the folder holding "characters" and "records")
#include "game/charactermanager.h"
#include "game/profilemanager.h"
#include "game/trickmanager.h"
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"

#include <cstdio>

// Constants

#define WRITEPROFILES_MEMORY_POOL_SIZE (1024 * 1024)

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "Usage: writeprofiles DATA_FOLDER\n");
        return 2;
    }
    if (!qnMemoryManager_Init(WRITEPROFILES_MEMORY_POOL_SIZE) || !qnFileManager_Init())
        return 1;
    qnPlatform_SetBaseFolder(nullptr);
    qnFileManager_SetDataPath(argv[1]);

    bool bWritten = TrickManager_Init() && CharacterManager_Init();
    for (int32_t i = 0; bWritten && i < PROFILEMANAGER_MAX_PROFILES; ++i)
    {
        ProfileManager_ClearProfile(ProfileManager_GetProfile(i));
        bWritten = ProfileManager_SaveProfile(i);
    }
    if (!bWritten)
        std::fprintf(stderr, "writeprofiles: could not write the profiles of '%s'\n", argv[1]);

    CharacterManager_Shutdown();
    TrickManager_Shutdown();
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
    return bWritten ? 0 : 1;
}
