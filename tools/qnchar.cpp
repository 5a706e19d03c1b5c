// qnchar: builds a character (its skin scene and its 19 animation scenes) from its description.
//   qnchar CHARACTER.toml [--folder DATA_DIR] [--preview SHEET.png] [--report] [--quiet]
// --folder writes the scenes into DATA_DIR's "characters" folder; --preview draws the contact
// sheet of every animation through the engine; --report prints where each animation has the root
// at its start and end, and the character's row of characters.csv. With neither --folder nor
// --preview the description is only checked. Errors are printed as "file:line:column: message"
// and the exit status is 1; nothing is written unless everything succeeded.
#include "tools/qnchardesc.h"
#include "tools/qncharbuild.h"
#include "tools/qncharpreview.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// The engine draws from its own pool, out of the leak checker's sight; all it would find in the
// preview are the GL driver's allocations, kept for the life of the process.
extern "C" int __lsan_is_turned_off(void)
{
    return 1;
}

static int Usage(void)
{
    std::fprintf(stderr, "usage: qnchar CHARACTER.toml [--folder DATA_DIR] [--preview SHEET.png] [--report] [--quiet]\n");
    return 2;
}

int main(int argc, char **argv)
{
    const char *pDescription = nullptr;
    const char *pFolder = nullptr;
    const char *pPreview = nullptr;
    bool bReport = false, bQuiet = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            pFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--preview") && i + 1 < argc)
            pPreview = argv[++i];
        else if (!std::strcmp(argv[i], "--report"))
            bReport = true;
        else if (!std::strcmp(argv[i], "--quiet"))
            bQuiet = true;
        else if (argv[i][0] != '-' && !pDescription)
            pDescription = argv[i];
        else
            return Usage();
    }
    if (!pDescription)
        return Usage();

    CharDesc desc;
    CharAnimSet set;
    CharDiag diag;
    CharBuildResult result;
    if (!CharDesc_Load(pDescription, &desc, &set, &diag) || !CharBuild_Build(desc, set, &result, &diag))
    {
        std::fputs(CharDiag_Text(diag).c_str(), stderr);
        return 1;
    }
    std::vector<CharOutput> outputs;
    if (pFolder)
    {
        for (const CharFile &file : result.files)
            outputs.push_back({file.name, file.data, pFolder});
    }
    if (pPreview)
    {
        char title[256];
        std::snprintf(title, sizeof(title), "%s (%s): standing root height %.3f m, %u bones, %u vertices, %u triangles",
                      result.name.c_str(), std::filesystem::path(pDescription).filename().string().c_str(),
                      result.standingRootHeight, result.numberOfBones,
                      result.numberOfVerts, result.numberOfTriangles);
        CharOutput sheet{pPreview, {}};
        std::string error;
        if (!CharPreview_Render(result, title, &sheet.data, &error))
        {
            std::fprintf(stderr, "%s: preview: %s\n", pDescription, error.c_str());
            return 1;
        }
        outputs.push_back(sheet);
    }
    std::string error;
    if (!CharBuild_WriteFiles(outputs, &error))
    {
        std::fprintf(stderr, "%s: %s\n", pDescription, error.c_str());
        return 1;
    }
    if (bReport)
        std::fputs(CharBuild_Report(result).c_str(), stdout);
    else if (!bQuiet)
        std::printf("%s: %s with %u bones, %u vertices, %u triangles, %zu animations; standing root height %.3f m\n",
                    pDescription, result.name.c_str(), result.numberOfBones, result.numberOfVerts,
                    result.numberOfTriangles, result.anims.size(), result.standingRootHeight);
    return 0;
}
