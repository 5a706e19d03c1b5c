// qnsound: renders the game's sounds from their description, and shows what a sound file holds.
// See --help and docs/sound.md.
#include "qnengine/qnfilemanager.h"
#include "qnengine/qnmemorymanager.h"
#include "qnengine/qnplatform.h"
#include "qnengine/qnsoundmanager.h"
#include "tools/soundbuild.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

// Constants

#define QNSOUND_MEMORY_POOL_SIZE (8 * 1024 * 1024)

static const char kHelp[] =
    "usage: qnsound SOUNDS.toml [--folder DATA_DIR] [--wav FOLDER] [--only NAME] [--quiet]\n"
    "       qnsound --inspect FILE.qnw...\n"
    "\n"
    "Renders every [[sound]] of SOUNDS.toml, layers of filtered noise and tones under envelopes,\n"
    "into DATA_DIR/sounds/NAME.qnw, the files the game plays. The same description always gives\n"
    "the same bytes. Without --folder the description is only checked.\n"
    "\n"
    "  --folder DATA_DIR  write the sound files into DATA_DIR's \"sounds\" folder\n"
    "  --wav FOLDER       also write each variant as FOLDER/NAME-N.wav, to listen to or to look at\n"
    "                     (sox NAME-0.wav -n spectrogram -o NAME-0.png)\n"
    "  --only NAME        render that sound alone\n"
    "  --quiet            say nothing when all went well\n"
    "  --inspect FILE...  read sound files as the game does and print one line each:\n"
    "                     name, rate, loop or one-shot, and each variant's length in ms\n"
    "\n"
    "Errors are printed as \"file:line:column: message\"; the exit status is then 1 and nothing\n"
    "is written. docs/sound.md describes every key of a description.\n";

// Internal functions

static int Usage(void)
{
    // Goes to stderr and returns 2, so a script can tell a wrong command line from a description
    // or sound file that failed, which gives 1.
    std::fputs("usage: qnsound SOUNDS.toml [--folder DATA_DIR] [--wav FOLDER] [--only NAME] [--quiet]\n"
               "       qnsound --inspect FILE.qnw...   (--help for more)\n",
               stderr);
    return 2;
}

// Creates the missing folders above the path, then writes the file. The result of
// create_directories is dropped on purpose: the error_code overload does not throw, and if the
// folder is still missing the write itself fails and gives the message.
static bool WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    if (qnFileManager_WriteHostFile(path.c_str(), bytes.data(), bytes.size()))
        return true;
    std::fprintf(stderr, "qnsound: %s %s\n", qnFileManager_GetFaultFile(), qnFileManager_GetFault());
    return false;
}

// Reads each file through the engine's own qnSound_Read and prints one line for it. A bad file
// does not stop the others; it only turns the final status into 1, while 2 means that the engine
// could not be started.
static int Inspect(int count, char **ppPaths)
{
    // The || chain starts the managers in this order and stops at the first that fails; the
    // shutdowns at the end run in reverse.
    if (!qnMemoryManager_Init(QNSOUND_MEMORY_POOL_SIZE) || !qnFileManager_Init() || !qnSoundManager_Init())
        return 2;
    int status = 0;
    for (int i = 0; i < count; ++i)
    {
        // Made absolute so that a bare name such as "step.qnw" still has a parent folder to use as
        // the base folder.
        const std::filesystem::path path = std::filesystem::absolute(ppPaths[i]);
        // The base folder is set anew for each path, because the file is then opened by its file
        // name alone and the paths may lie in different folders.
        qnPlatform_SetBaseFolder(path.parent_path().string().c_str());
        qnFileManager_SetDataPath(nullptr);
        std::string name = path.stem().string();
        qnFileManager_ClearFaults();
        const qnSound *pSound = nullptr;
        if (qnFileStream *pStream = qnFileManager_Open(path.filename().string().c_str(), "rb"))
        {
            // The stream is closed whether or not a sound came back. pSound stays null both when
            // the open fails and when the read fails, so one test below covers the two.
            pSound = qnSound_Read(pStream, name.c_str());
            pStream->Close(pStream);
        }
        if (!pSound)
        {
            // The reader has said what is wrong.
            status = 1;
            continue;
        }
        // Bit 0 of the flags marks a loop; the other bits are not shown.
        std::printf("%s: %u Hz, %s, %u variant%s:", name.c_str(), pSound->sampleRate,
                    pSound->flags & 1 ? "loop" : "one-shot", pSound->numberOfVariants,
                    pSound->numberOfVariants == 1 ? "" : "s");
        for (uint32_t v = 0; v < pSound->numberOfVariants; ++v)
            std::printf(" %u ms", qnSound_GetDuration(pSound, v));
        std::printf("\n");
    }
    qnSoundManager_Shutdown();
    qnFileManager_Shutdown();
    qnMemoryManager_Shutdown();
    return status;
}

// Operations

int main(int argc, char **argv)
{
    const char *pDescription = nullptr;
    const char *pFolder = nullptr;
    const char *pWavFolder = nullptr;
    const char *pOnly = nullptr;
    bool bQuiet = false;
    for (int i = 1; i < argc; ++i)
    {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
        {
            std::fputs(kHelp, stdout);
            return 0;
        }
        // Takes the rest of the command line as paths, so it has to come last. With "qnsound
        // --inspect a.qnw b.qnw", argc is 4 and i is 1: the count is 2 and the paths start at argv
        // + 2.
        if (!std::strcmp(argv[i], "--inspect"))
            return i + 1 < argc ? Inspect(argc - i - 1, argv + i + 1) : Usage();
        // An option that lacks its value fails the i + 1 < argc test, is not accepted as a
        // description because of its '-', and so ends in Usage. A second bare argument ends there
        // too.
        if (!std::strcmp(argv[i], "--folder") && i + 1 < argc)
            pFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--wav") && i + 1 < argc)
            pWavFolder = argv[++i];
        else if (!std::strcmp(argv[i], "--only") && i + 1 < argc)
            pOnly = argv[++i];
        else if (!std::strcmp(argv[i], "--quiet"))
            bQuiet = true;
        else if (argv[i][0] != '-' && !pDescription)
            pDescription = argv[i];
        else
            return Usage();
    }
    if (!pDescription)
        return Usage();

    std::vector<SoundDesc> sounds;
    DescDiag diag;
    if (!SoundDesc_Load(pDescription, &sounds, &diag))
    {
        std::fputs(DescDiag_Text(diag).c_str(), stderr);
        return 1;
    }
    // The whole description has been loaded by now, so an error in another sound still fails a run
    // with --only.
    if (pOnly)
    {
        std::vector<SoundDesc> only;
        for (const SoundDesc &sound : sounds)
        {
            if (sound.name == pOnly)
                only.push_back(sound);
        }
        if (only.empty())
        {
            std::fprintf(stderr, "%s: no sound named \"%s\"\n", pDescription, pOnly);
            return 1;
        }
        sounds = only;
    }

    // Everything is rendered before anything is written.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> outputs;
    double seconds = 0;
    for (const SoundDesc &sound : sounds)
    {
        // Rendering happens even with neither --folder nor --wav; outputs then stays empty and
        // just the totals are printed.
        const std::vector<std::vector<int16_t>> variants = SoundBuild_Render(sound);
        if (pFolder)
            outputs.push_back({(std::filesystem::path(pFolder) / "sounds" / (sound.name + ".qnw")).string(),
                               SoundBuild_File(sound, variants)});
        // The variant index goes into the name: a sound "step" with two variants gives step-0.wav
        // and step-1.wav.
        for (size_t v = 0; v < variants.size(); ++v)
        {
            // Adds up the variants of every rendered sound: 22050 samples at a rate of 44100 add
            // 0.5 s. The cast keeps the division from dropping the fraction.
            seconds += (double)variants[v].size() / sound.rate;
            if (pWavFolder)
                outputs.push_back({(std::filesystem::path(pWavFolder) / (sound.name + "-" + std::to_string(v) + ".wav")).string(),
                                   SoundBuild_Wav(variants[v], sound.rate)});
        }
    }
    for (const auto &output : outputs)
    {
        if (!WriteFile(output.first, output.second))
            return 1;
    }
    if (!bQuiet)
        std::printf("%s: %zu sounds, %.1f s of samples\n", pDescription, sounds.size(), seconds);
    return 0;
}
