// qnlevel: builds a level (or an actor scene) from its description.
//   qnlevel DESCRIPTION.toml (--pak OUT.pak | --folder DATA_DIR) [--textures DIR]... [--quiet]
// --pak writes the scene and its textures into one pak file, as a level's; --folder writes them as
// loose files below a data folder, as an actor scene's. Textures are NAME.png, looked for in the
// --textures folders, then beside the description and in its "textures" folder. Errors are
// printed as "file:line:column: message" and the exit status is 1.
#include "tools/leveldesc.h"
#include "tools/levelbuilder.h"
#include "tools/toolhelp.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

// The help, and the manual page made from it: a row a part.
static constexpr const char *s_usages[] = {
    "DESCRIPTION.toml (--pak OUT.pak | --folder DATA_DIR) [--textures DIR]... [--quiet]",
};

static constexpr ToolHelpItem s_options[] = {
    {"--pak OUT.pak", "write the scene and its textures into one pak file, as a level's (plim --race OUT.pak races it)"},
    {"--folder DATA_DIR", "write them as loose files below the data folder DATA_DIR, as an actor scene's"},
    {"--textures DIR", "look for the textures (NAME.png) in DIR first; may be given several times"},
    {"--quiet", "say nothing when the level is built"},
};

static constexpr ToolHelpItem s_tables[] = {
    {"scene", "the scene's place in the pak, a data path ending in .qns ('levels\\yard\\yard.qns')"},
    {"[world]", "name, tile (the square static geometry is merged in), collision_cell (longest edge of a "
                "collision triangle), sun, ambient"},
    {"[sky]", "the surface keys, radius, segments, rings"},
    {"[navigation]", "cell: the squares of the navigation map over the walkable ground"},
    {"[route]", "knots: the points route-following runners run through, in order"},
    {"[[block]], [[ramp]]", "boxes: name, min and max or at and size, collide, walkable, top, bottom and the surface "
                            "keys; a ramp also rise (\"+x\", \"-x\", \"+z\", \"-z\")"},
    {"[[floor]]", "a horizontal rectangle: name, min, max ([x, z]), y, collide, walkable, surface keys"},
    {"[[prism]]", "name, centre, radius, height, sides, collide, top, bottom, surface keys"},
    {"[[beam]]", "name, from, to, width, thickness, balance, balance_name, surface keys"},
    {"[[hotspot]]", "a hot spot given whole: name, corner_a, corner_b, position, yaw, flags, targets"},
    {"[[ledge]], [[climb]], [[wallrun]]", "a hot spot on a block's side: block, side, inset, flags, name; a wall "
                                          "run also bottom and top"},
    {"[[vault]]", "block, inset, flags, name"},
    {"[[edgejump]]", "from, side, to, both, inset, name: a take-off strip on one roof and its landing on another"},
    {"[[mesh]], [[actor]]", "shapes that do not collide: name, at, yaw and their parts; an actor also class "
                            "(\"Helicopter\", \"Aeroplane\", \"Spinner\", \"TrickMul\")"},
    {"[[trickmul]]", "a trick multiplier: at, name"},
    {"[[emitter]]", "particles: at, texture, particles, start_size, end_size, speed, spin, force, colours, blend, "
                    "interval, lifetime, effects and the offsets and directions they start with"},
    {"surface keys", "texture (NAME.png), scale (metres per repeat), fit, tint, along_z"},
};

static constexpr ToolHelpSection s_sections[] = {
    TOOLHELP_SECTION("Options", nullptr, s_options),
    TOOLHELP_SECTION("Tables of a description",
                     "Lengths are metres, angles degrees, colours 0 to 255; everything stays within 200 metres of "
                     "the origin.",
                     s_tables),
    TOOLHELP_TEXT("Exit status", "0 when the level is built, 1 when the description or a texture is at fault "
                                 "(nothing is written), 2 for a wrong command line."),
    TOOLHELP_TEXT("See also",
                  "The level guide, every key and the limits a level keeps within: docs/levels.md, installed as "
                  "/usr/share/doc/plim/docs/levels.md. The default city: /usr/share/plim/content/levels/city.toml, "
                  "whose textures qnlevelart draws. qnscene check shows what the game makes of the result."),
};

static constexpr ToolHelp s_help = {
    "qnlevel", "builds a level, its scene and textures, from its description", s_usages, std::size(s_usages),
    "qnlevel reads a level described in TOML and writes its scene, with DXT1 textures made from NAME.png files, "
    "into one pak file or as loose files below a data folder. Textures are looked for in the --textures folders, "
    "then beside the description and in its textures folder. Errors name the file, the line and the column "
    "(city.toml:120:1: 'block' names no shape), and nothing is written.",
    s_sections, std::size(s_sections)};

int main(int argc, char **argv)
{
    if (ToolHelp_Handle(s_help, argc, argv))
        return 0;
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
            return ToolHelp_Usage(s_help);
    }
    if (!pDescription || (!pPak == !pFolder))
        return ToolHelp_Usage(s_help);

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
                    "%u actors, %u emitters, %u navigation cells, %u textures\n",
                    pDescription, desc.scene.c_str(), s.meshes, s.geometries, s.triangles, s.collisionTriangles,
                    s.hotSpots, s.actors, s.emitters, s.navigationCells, s.textures);
    }
    return 0;
}
