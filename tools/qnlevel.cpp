// qnlevel: builds a level (or an actor scene) from its description.
//   qnlevel DESCRIPTION.toml (--pak OUT.pak | --folder DATA_DIR) [--textures DIR]... [--quiet]
// --pak writes the scene and its textures into one pak file, as a level's; --folder writes them as
// loose files below a data folder, as an actor scene's. Textures are NAME.png, looked for in the
// --textures folders, then beside the description and in its "textures" folder. Errors are
// printed as "file:line:column: message" and the exit status is 1.
#include "tools/leveldesc.h"
#include "tools/levelbuilder.h"

#include <cstdio>
#include <cstring>
#include <string>

static int Usage(void)
{
    std::fprintf(stderr, "usage: qnlevel DESCRIPTION.toml (--pak OUT.pak | --folder DATA_DIR) [--textures DIR]... [--quiet]\n");
    return 2;
}

int main(int argc, char **argv)
{
    const char *pDescription = nullptr;
    const char *pPak = nullptr;
    const char *pFolder = nullptr;
    bool bQuiet = false;
    LevelBuildOptions options;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--pak") && i + 1 < argc)
            pPak = argv[++i];
        else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            pFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--textures") && i + 1 < argc)
            options.textureFolders.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--quiet"))
            bQuiet = true;
        else if (argv[i][0] != '-' && !pDescription)
            pDescription = argv[i];
        else
            return Usage();
    }
    if (!pDescription || (!pPak == !pFolder))
        return Usage();

    LevelDesc desc;
    LevelDiag diag;
    LevelBuildResult result;
    if (!LevelDesc_Load(pDescription, &desc, &diag) || !LevelBuilder_Build(desc, options, &result, &diag))
    {
        std::fputs(LevelDiag_Text(diag).c_str(), stderr);
        return 1;
    }
    std::string error;
    bool bWritten = pPak ? LevelBuilder_WritePak(pPak, result, &error) : LevelBuilder_WriteFolder(pFolder, result, &error);
    if (!bWritten)
    {
        std::fprintf(stderr, "%s: %s\n", pDescription, error.c_str());
        return 1;
    }
    if (!bQuiet)
    {
        const LevelBuildStats &s = result.stats;
        std::printf("%s: %s with %u meshes, %u geometries, %u triangles, %u collision triangles, %u hot spots, "
                    "%u actors, %u emitters, %u navigation cells, %u textures, %u checkpoints, %u trials\n",
                    pDescription, desc.scene.c_str(), s.meshes, s.geometries, s.triangles, s.collisionTriangles,
                    s.hotSpots, s.actors, s.emitters, s.navigationCells, s.textures, (unsigned)desc.checkpoints.size(),
                    (unsigned)desc.trials.size());
    }
    return 0;
}
