// qnlevel: builds a level (or an actor scene) from its description, says what in it plays badly,
// what a runner can reach, and draws it.
//   qnlevel DESCRIPTION.toml [--pak OUT.pak | --folder DATA_DIR] [--textures DIR]... [--config FILE]
//           [--strict] [--allow KIND]... [--report] [--preview FILE.png] [--quiet]
// Errors and warnings are printed as "file:line:column: message"; on an error (or, with
// --strict, a warning of a kind not allowed) the exit status is 1 and nothing is written.
#include "game/gameformat.h"
#include "tools/leveldesc.h"
#include "tools/levelbuilder.h"
#include "tools/levelpreview.h"
#include "tools/levelreach.h"
#include "tools/levelspace.h"
#include "tools/leveltuning.h"
#include "tools/levelwarnings.h"
#include "tools/texconvert.h"
#include "tools/toolhelp.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

// The engine draws from its own pool, out of the leak checker's sight; all it would find in the
// preview are the GL driver's allocations, kept for the life of the process.
extern "C" int __lsan_is_turned_off(void)
{
    // LeakSanitizer's runtime looks this hook up by its plain C name, hence extern "C", and skips
    // its leak check when the answer is nonzero. In a build without the sanitizer nothing calls
    // it.
    return 1;
}

// The help, and the manual page made from it: a row a part.
static constexpr const char *s_usages[] = {
    "DESCRIPTION.toml [--pak OUT.pak | --folder DATA_DIR] [options]",
};

// These rows are help text and nothing more: main matches the options with its own string
// comparisons, so a new option needs a row here and a branch in main's loop. The kinds listed
// under --allow are repeated in main's error message, while LevelWarnings_IsKind decides which are
// accepted; keep the three in step.
static constexpr ToolHelpItem s_options[] = {
    {"--pak OUT.pak", "write the level's pak file, as the game's levels are (plim --race OUT.pak races it)"},
    {"--folder DATA_DIR", "write the files below a data folder, as the trick multiplier's actor scene is"},
    {"--textures DIR", "look for NAME.png here first (repeatable); then beside the description and in its textures "
                       "folder"},
    {"--config FILE", "the game configuration whose tuning says what a runner can do (default: gameConfig.txt of "
                      "the data folder beside the tools)"},
    {"--strict", "warnings are errors: nothing is written and the exit status is 1"},
    {"--allow KIND", "with --strict, warnings of this kind stay warnings (repeatable): overlap, placement, hotspot, "
                     "edge, name, reach, slivers"},
    {"--report", "print which hot spots and roofs a runner reaches on foot from the start"},
    {"--preview FILE.png", "draw the level: a labelled plan and a view through the engine"},
    {"--quiet", "print nothing but errors and warnings (of allowed kinds, only their count)"},
};

// Like the options, these rows drive no parsing. main hands the description to LevelDesc_Load
// without consulting them, so a key added or renamed there has to be changed here by hand.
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
    {"[[checkpoint]]", "a gate of a trial: name, at, width, height, facing"},
    {"[[trial]]", "a run against the clock: name, checkpoints (the start first, the finish last), gold, silver, "
                  "bronze (seconds), route"},
    {"[[ledge]], [[climb]], [[wallrun]]", "a hot spot on a block's side: block, side, inset, flags, name; a wall "
                                          "run also bottom and top"},
    {"[[vault]]", "block, inset, flags, name"},
    {"[[edgejump]]", "from, side, to, both, inset, name: a take-off strip on one roof and its landing on another"},
    {"[[mesh]]", "name, at, yaw, and its parts or a file (.gltf or .glb) with scale and collide"},
    {"[[actor]]", "class (\"Helicopter\", \"Aeroplane\", \"Spinner\", \"TrickMul\"), name, at, yaw, its parts"},
    {"[[trickmul]]", "a trick multiplier: at, name"},
    {"[[emitter]]", "particles: at, texture, particles, start_size, end_size, speed, spin, force, colours, blend, "
                    "interval, lifetime, effects and the offsets and directions they start with"},
    {"surface keys", "texture (NAME.png), scale (metres per repeat), fit, tint, along_z"},
};

// The exit statuses described here are what scripts rely on and must match main's returns: 2 comes
// from the command line checks alone, before the description is opened, and 1 from the later
// stages.
static constexpr ToolHelpSection s_sections[] = {
    TOOLHELP_SECTION("Options", nullptr, s_options),
    TOOLHELP_SECTION("Tables of a description",
                     "Lengths are metres, angles degrees, colours 0 to 255; everything stays within 200 metres of "
                     "the origin.",
                     s_tables),
    TOOLHELP_TEXT("Exit status", "0 when the level is built; 1 for errors (or, with --strict, warnings), and "
                                 "nothing is written; 2 for a wrong command line."),
    TOOLHELP_TEXT("See also",
                  "The level guide, every key and the limits a level keeps within: docs/levels.md, installed as "
                  "/usr/share/doc/plim/docs/levels.md. The default city: /usr/share/plim/content/levels/city.toml, "
                  "whose textures qnlevelart draws. qnscene check shows what the game makes of the result."),
};

// The counts come from std::size, so a row added to s_usages or s_sections needs no number changed
// here. The arrays have to be static for their addresses to be allowed in a constexpr object.
static constexpr ToolHelp s_help = {
    "qnlevel", "builds a level from its description, says what in it plays badly, and draws it", s_usages,
    std::size(s_usages),
    "qnlevel builds a level from its description (TOML): its scene, DXT1 textures from NAME.png, meshes from glTF "
    "files and the route, into one pak file or as loose files below a data folder. Without either it only "
    "checks.\n\nWarnings say what builds but plays badly (solids that overlap, pick-ups and knots in walls or in "
    "the air, hot spots with no flags or no wall for their move, falls off the level, names that differ by case, "
    "hot spots and roofs a runner cannot reach on foot, too many triangles for a runner); each ends with its kind "
    "in brackets. Messages are file:line:column: text.",
    s_sections, std::size(s_sections)};

// Runs the stages in a fixed order: command line, load and build, tuning, space and reach,
// warnings, report, preview, pak or folder, statistics. A stage that fails returns at once, so the
// output files, which come late, are not begun for a level that failed earlier.
int main(int argc, char **argv)
{
    // Has to come before the loop below, which knows no help option and would answer one with the
    // usage error and status 2.
    if (ToolHelp_Handle(s_help, argc, argv))
        return 0;
    // These point into argv, which outlives main's locals, so nothing is copied; nullptr means the
    // option was not given. For config an empty string means the same, and leads to the default
    // path.
    const char *pDescription = nullptr;
    const char *pPak = nullptr;
    const char *pFolder = nullptr;
    const char *pPreview = nullptr;
    std::string config;
    bool bQuiet = false, bStrict = false, bReport = false;
    std::set<std::string> allowed;
    LevelBuildOptions options;
    // An option that takes a value matches only if another argument follows, and ++i then consumes
    // that argument. With "yard.toml --pak" the last word matches no branch, starts with a dash
    // and so ends in the usage error; so does a second description. Repeating --pak, --folder,
    // --config or --preview keeps the last value, while --textures folders add up in the order
    // given.
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--pak") && i + 1 < argc)
            pPak = argv[++i];
        else if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            pFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--textures") && i + 1 < argc)
            options.textureFolders.push_back(argv[++i]);
        else if (!std::strcmp(argv[i], "--config") && i + 1 < argc)
            config = argv[++i];
        else if (!std::strcmp(argv[i], "--preview") && i + 1 < argc)
            pPreview = argv[++i];
        else if (!std::strcmp(argv[i], "--allow") && i + 1 < argc)
        {
            // The ++i inside the call moves on to the kind, so argv[i] in the message and in the
            // insert below is the kind and no longer "--allow". Checking it here turns a misspelt
            // kind into a command line error instead of an allowance that matches nothing.
            if (!LevelWarnings_IsKind(argv[++i]))
            {
                std::fprintf(stderr, "qnlevel: --allow %s: no such kind of warning (overlap, placement, hotspot, edge, name, "
                                     "reach, slivers)\n", argv[i]);
                return 2;
            }
            allowed.insert(argv[i]);
        }
        else if (!std::strcmp(argv[i], "--strict"))
            bStrict = true;
        else if (!std::strcmp(argv[i], "--report"))
            bReport = true;
        else if (!std::strcmp(argv[i], "--quiet"))
            bQuiet = true;
        else if (argv[i][0] != '-' && !pDescription)
            pDescription = argv[i];
        else
            return ToolHelp_Usage(s_help);
    }
    // Neither --pak nor --folder is a valid choice, meaning check only; both together are refused,
    // which lets the writing step below test pPak first without dropping a folder.
    if (!pDescription || (pPak && pFolder))
        return ToolHelp_Usage(s_help);

    // The inputs for the warnings and the preview hold pointers to desc and result, so both must
    // stay alive and in place until main ends.
    LevelDesc desc;
    LevelDiag diag;
    LevelBuildResult result;
    // The || keeps LevelBuilder_Build from running on a description that failed to load. Both
    // report into the same diag, so one print serves either failure; on success its contents wait
    // and are printed after the warnings check has had its turn.
    if (!LevelDesc_Load(pDescription, &desc, &diag) || !LevelBuilder_Build(desc, options, &result, &diag))
    {
        std::fputs(LevelDiag_Text(diag).c_str(), stderr);
        return 1;
    }

    // What a runner can do, and where that takes it.
    LevelTuning tuning;
    std::string tuningError;
    // Both arms give a bare pointer. If the default path is a temporary string, it lives until the
    // end of this whole statement, so the pointer holds for the call but must not be kept in a
    // variable.
    bool bTuning = LevelTuning_Load(config.empty() ? LevelTuning_DefaultPath().c_str() : config.c_str(), &tuning,
                                    &tuningError);
    // Failing to load a configuration the user named is an error. A default one that fails to load
    // is not: the level still builds, without the checks that need a runner's moves, and a note
    // further down says so.
    if (!bTuning && !config.empty())
    {
        std::fprintf(stderr, "%s: %s\n", config.c_str(), tuningError.c_str());
        return 1;
    }
    LevelSpace space;
    LevelReach reach;
    // Built even without a tuning, because the warnings and the preview take it in either case;
    // 0.75 then stands in for the configuration's minGroundPlaneY.
    LevelSpace_Build(&space, result.worldFaces, 0.5, bTuning ? tuning.minGroundPlaneY : 0.75, desc.collisionCell);
    if (bTuning && desc.bWorld)
        LevelReach_Compute(desc, space, result.hotSpots, tuning, LevelWarnings_Start(desc), &reach);
    // The condition for &reach must stay the same as the one guarding LevelReach_Compute above, or
    // a reach that was never computed would be passed as a real one. A null pointer stands for
    // "not known", and input.pReach carries that on to the report and the preview.
    LevelCheckInput input = {&desc, &result, &space, bTuning && desc.bWorld ? &reach : nullptr, bTuning ? &tuning : nullptr};
    // Must run before diag is printed, since it is given diag to report into.
    LevelWarningsResult warnings = LevelWarnings_Check(input, allowed, !bQuiet, &diag);
    std::fputs(LevelDiag_Text(diag).c_str(), stderr);
    // Not subject to --quiet, so warnings held back still leave their number behind.
    if (warnings.unsaid)
        std::fprintf(stderr, "%s: %d warning%s of the kinds allowed not shown (without --quiet they are)\n", pDescription,
                     warnings.unsaid, warnings.unsaid == 1 ? "" : "s");
    // tuningError can only be the default configuration's here, as a failure of a named one has
    // already returned. An actor scene has no world to run in, so it gets no note.
    if (!bTuning && desc.bWorld && !bQuiet)
        std::fprintf(stderr, "%s: note: no tuning (%s), so nothing that needs a runner's moves was checked; give --config\n",
                     pDescription, tuningError.c_str());
    // Stands before the preview as well as the pak, so with --strict not even the PNG is written.
    // As an example, three warnings of which two are of allowed kinds leave one that counts, and
    // the status is 1.
    if (bStrict && warnings.strict > 0)
    {
        std::fprintf(stderr, "%s: %d warning%s with --strict: nothing written\n", pDescription, warnings.strict,
                     warnings.strict == 1 ? "" : "s");
        return 1;
    }
    // Goes to stdout while messages go to stderr, so the report can be redirected by itself.
    // Without a tuning or a world there is no reach and nothing is printed.
    if (bReport && input.pReach)
        std::fputs(LevelReach_Report(desc, result.hotSpots, reach).c_str(), stdout);

    std::string error;
    if (pPreview)
    {
        LevelPreviewInput previewInput = {&desc, &result, &space, input.pReach};
        std::vector<uint8_t> png;
        // The picture is made in memory first, and the || skips the file if drawing failed, so
        // error holds the message of whichever step went wrong.
        if (!LevelPreview_Render(previewInput, &png, &error) ||
            !TexConvert_WriteFile(pPreview, png.data(), png.size(), &error))
        {
            std::fprintf(stderr, "%s: preview: %s\n", pDescription, error.c_str());
            return 1;
        }
    }
    // With neither target given this counts as written, so a plain check goes on to the
    // statistics.
    bool bWritten = pPak ? LevelBuilder_WritePak(pPak, result, &error)
                    : pFolder ? LevelBuilder_WriteFolder(pFolder, result, &error)
                              : true;
    if (!bWritten)
    {
        std::fprintf(stderr, "%s: %s\n", pDescription, error.c_str());
        return 1;
    }
    if (!bQuiet)
    {
        const LevelBuildStats &s = result.stats;
        // The casts are needed because size() gives a size_t, which %u does not match where the
        // two differ in width.
        std::printf("%s: %s with %u meshes, %u geometries, %u triangles, %u collision triangles, %u hot spots, "
                    "%u actors, %u emitters, %u navigation cells, %u textures, %u checkpoints, %u trials; %d warning%s\n",
                    pDescription, desc.scene.c_str(), s.meshes, s.geometries, s.triangles, s.collisionTriangles,
                    s.hotSpots, s.actors, s.emitters, s.navigationCells, s.textures, (unsigned)desc.checkpoints.size(),
                    (unsigned)desc.trials.size(), warnings.count, warnings.count == 1 ? "" : "s");
        // What the race's pool holds for the level: its scene's records (geometry, collision mesh,
        // navigation map, route) about as read, and the collision mesh's index.
        const double scene = result.files.empty() ? 0.0 : (double)result.files[0].data.size();
        const double need = scene + s.collisionIndexBytes;
        // Dividing by 1048576 turns bytes into MiB. A scene of 1572864 bytes with an index of
        // 524288 prints 2.00 MiB, from 1.50 and 0.50, which is 20% of a 10 MiB pool.
        std::printf("%s: the race's memory pool holds about %.2f MiB for this level (%.2f MiB of scene, %.2f MiB of "
                    "collision index), %.0f%% of the first design's 10 MiB pool; the game and a race's characters take "
                    "about 2.4 MiB more (MEMORY_POOL_MB sets the pool's size)\n",
                    pDescription, need / 1048576.0, scene / 1048576.0, s.collisionIndexBytes / 1048576.0,
                    100.0 * need / GAME_MEMORY_POOL_SIZE);
    }
    // Warnings alone do not change the status: without --strict a level that has some still ends
    // here.
    return 0;
}
