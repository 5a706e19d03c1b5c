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
#include "tools/toolhelp.h"

#include "qnengine/qnplatform.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

// The engine draws from its own pool, out of the leak checker's sight; all it would find in the
// preview are the GL driver's allocations, kept for the life of the process.
extern "C" int __lsan_is_turned_off(void)
{
    return 1;
}

// The help, and the manual page made from it: a row a part.
static constexpr const char *s_usages[] = {
    "CHARACTER.toml [--folder DATA_DIR] [--preview SHEET.png] [--report] [--quiet]",
};

static constexpr ToolHelpItem s_options[] = {
    {"--folder DATA_DIR", "write the skin and animation scenes into DATA_DIR's characters folder"},
    {"--preview SHEET.png", "draw the contact sheet: every animation at six times, through the game's own "
                            "renderer, with its floor, props and the runner's position"},
    {"--report", "print every animation's first and last root, the moves whose body goes into a prop, and "
                 "the character's row of characters.csv"},
    {"--quiet", "say nothing when the character is built"},
};

static constexpr ToolHelpItem s_characterKeys[] = {
    {"name, info1, info2, value", "the row of characters.csv: a name, two texts and a number"},
    {"files", "the scenes' names: FILES.qns and FILES_<file>.qns"},
    {"animations", "the animation set, beside the description or, by its name, among the installed ones"},
    {"light, ambient", "the light that shades the faces into their vertex colours"},
    {"[colours]", "a palette: names of [red, green, blue]"},
    {"[[bone]]", "name, parent, at (the joint in the standing pose), mirror, and its parts"},
    {"[[bone.part]]", "shape \"limb\" (from, to, width, depth, extend, sides), \"box\" (min, max) or \"ball\" "
                      "(centre, size, sides, rings), and colour"},
};

static constexpr ToolHelpItem s_setKeys[] = {
    {"frame_rate, bones, pairs, hands", "the rate keys are baked at, the bones every character of the set has, "
                                        "the left and right pairs, the hands that make the grip"},
    {"[[animation]]", "slot (one of the 19 the game plays), file, length (ms), loop, mirror_half, mirror, view, "
                      "name, floor, frame_rate"},
    {"[[animation.key]]", "t (ms), root, ground or grip, and bones' angles in degrees"},
    {"[[animation.prop]]", "a box in the preview only: min, max"},
};

static constexpr ToolHelpSection s_sections[] = {
    TOOLHELP_SECTION("Options", nullptr, s_options),
    TOOLHELP_SECTION("Keys of a character", "Lengths are metres, colours 0 to 255.", s_characterKeys),
    TOOLHELP_SECTION("Keys of an animation set", nullptr, s_setKeys),
    TOOLHELP_TEXT("Exit status", "0 when the character is built, 1 when a description is at fault (nothing is "
                                 "written), 2 for a wrong command line."),
    TOOLHELP_TEXT("See also",
                  "The guide for character artists, every key and what the game demands of a character: "
                  "docs/characters.md, installed as /usr/share/doc/plim/docs/characters.md. The default runners "
                  "and their animation set: /usr/share/plim/content/characters (runner.toml, dash.toml, "
                  "athlete.toml)."),
};

static constexpr ToolHelp s_help = {
    "qnchar", "builds a character, its skin and its 19 animation scenes, from its description", s_usages,
    std::size(s_usages),
    "qnchar reads a character described in TOML and the animation set it names, and builds the character's skin "
    "scene and one scene for each animation. With neither --folder nor --preview the description is only "
    "checked. The animation set (animations = \"athlete.toml\") is looked for beside the description; a set "
    "named by its file name alone that is not there is looked for among the installed content. Errors name "
    "the file, the line and the column, and nothing is written unless everything succeeded.",
    s_sections, std::size(s_sections)};

int main(int argc, char **argv)
{
    if (ToolHelp_Handle(s_help, argc, argv))
        return 0;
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
            return ToolHelp_Usage(s_help);
    }
    if (!pDescription)
        return ToolHelp_Usage(s_help);

    CharDesc desc;
    CharAnimSet set;
    CharDiag diag;
    CharBuildResult result;
    // An installed qnchar finds the installed animation sets by name.
    const std::string installedSets = std::string(qnPlatform_GetExecutableFolder()) + PLIM_CONTENT_FROM_BIN "/characters";
    if (!CharDesc_Load(pDescription, &desc, &set, &diag, installedSets.c_str()) ||
        !CharBuild_Build(desc, set, &result, &diag))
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
