// Writes the seed corpora of the fuzz targets: a few small valid inputs per
// target, made with the same writers the content tools use.
//
//   fuzz_makecorpus FOLDER    writes FOLDER/<target>/<seed> for every target
#include "game/gameformat.h"
#include "qnengine/qncompression.h"
#include "qnengine/qnfontformat.h"
#include "tests/gltfsample.h"
#include "tests/scenesamples.h"
#include "tools/pakwriter.h"
#include "tools/qncharbuild.h"
#include "tools/qnchardesc.h"
#include "tools/scenewriter.h"
#include "tools/soundbuild.h"
#include "tools/texconvert.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Internal functions

static std::string s_root;
// Set on a failure and cleared nowhere, so one bad seed does not stop the others from being
// written; main turns it into exit code 1 at the end.
static bool s_bFailed;

// Seeds reach the disk through here, apart from the paks, whose writer takes a path and makes the
// file itself. A seed of the same name from an earlier run is replaced.
static void Corpus_Write(const std::string &target, const std::string &name, const std::vector<uint8_t> &bytes)
{
    // Makes the missing folders on the way, the root included, and does nothing when they exist,
    // so several seeds can share a target.
    std::filesystem::create_directories(s_root + "/" + target);
    // Binary mode keeps the line ends as given; some seeds differ from others just in having LF or
    // CRLF.
    std::ofstream file(s_root + "/" + target + "/" + name, std::ios::binary);
    file.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    // A stream that could not be opened is already in a failed state and ignores the write, so
    // this test covers a bad path too.
    if (!file)
    {
        std::fprintf(stderr, "fuzz_makecorpus: cannot write %s/%s\n", target.c_str(), name.c_str());
        s_bFailed = true;
    }
}

// Copies the characters without a closing null, so a reader gets an input that simply ends after
// the last byte.
static void Corpus_WriteText(const std::string &target, const std::string &name, const std::string &text)
{
    Corpus_Write(target, name, std::vector<uint8_t>(text.begin(), text.end()));
}

// Reports a failed step and lets the caller carry on. The error is taken by reference: a writer
// that fills it within the same call expression has done so before it is read here, whichever
// argument is evaluated first.
static void Corpus_Require(bool bDone, const std::string &error)
{
    if (!bDone)
    {
        std::fprintf(stderr, "fuzz_makecorpus: %s\n", error.c_str());
        s_bFailed = true;
    }
}

static std::vector<uint8_t> Corpus_Compress(const std::string &text)
{
    // Room for the input and the overrun on top, since data that does not shrink can need more
    // space than it had.
    std::vector<uint8_t> block(text.size() + qnCOMPRESSION_OVERRUN);
    // The compressor returns the length it used, and the buffer is cut to that, so the seed has no
    // unused bytes at its end.
    block.resize(qnCompression_Compress((const uint8_t *)text.data(), (uint32_t)text.size(), block.data()));
    return block;
}

static std::vector<uint8_t> Corpus_DDS(int width, int height, uint8_t red, uint8_t green, uint8_t blue)
{
    TexImage image;
    image.width = width;
    image.height = height;
    // Alpha is 0 at every third pixel counted from 0, and 255 elsewhere: in a 4 by 4 picture
    // pixels 0, 3, 6, 9, 12 and 15 are transparent, so the encoder meets both kinds in one block.
    for (int i = 0; i < width * height; ++i)
        image.rgba.insert(image.rgba.end(), {red, green, blue, (uint8_t)(i % 3 ? 255 : 0)});
    std::vector<uint8_t> file;
    std::string error;
    Corpus_Require(TexConvert_EncodeDDS(image, "seed", &file, &error), error);
    return file;
}

// Takes whole units and scales them to fixed point: (0, 1, 5) becomes 0, 1 and 5 times
// qnFIXED_ONE. A fractional argument would lose its fraction on the way into the int parameters.
static qnVector Corpus_Vector(int x, int y, int z)
{
    return {x * qnFIXED_ONE, y * qnFIXED_ONE, z * qnFIXED_ONE};
}

// Internal functions: one per target

static void Corpus_CSV(void)
{
    // Holds a comment row, a quoted cell with a comma inside, a number padded with spaces, and a
    // last row with one cell where the header has four.
    Corpus_WriteText("csv", "characters.csv",
                     "# name, speed, jump, bold\r\nNAME,SPEED,JUMP,BOLD\r\nRunner,1.5,-0.25,TRUE\r\n"
                     "\"Quoted, name\",12,  7 ,false\r\nShort\r\n");
    // Empty cells at the start, middle and end of a row, an empty line, a tab inside a cell, text
    // after a closing quote and a number with an exponent.
    Corpus_WriteText("csv", "blanks.csv", "a,,c\r\n\r\n,b,\r\n#only a comment\r\nx\ty,\"q\"tail,3e2\r\n");
    // The first cell has 44 characters, 2147483648 is one more than a signed 32-bit integer holds,
    // and the rows end in LF alone.
    Corpus_WriteText("csv", "long.csv", "ThisCellIsLongerThanThirtyOneCharactersByFar,2147483648,-99999999999\n1,2\n");
}

static void Corpus_Compression(void)
{
    const std::string text = "The runner runs, the runner jumps, the runner runs again and again and again.";
    Corpus_Write("compression", "text.block", Corpus_Compress(text));
    // 300 equal bytes followed by "abc" eight times: a long run at distance 1, then repeats at
    // distance 3.
    Corpus_Write("compression", "run.block", Corpus_Compress(std::string(300, 'a') + "abcabcabcabcabcabcabcabc"));
    // Ten different characters, so there is no earlier text to refer back to.
    Corpus_Write("compression", "stored.block", Corpus_Compress("0123456789"));
    std::string periods;
    // Appends 40 characters for each repeat length from 2 to 19, 720 in all: "abab..." first, and
    // last a cycle of the 19 letters a to s. Each length gives matches at another distance.
    for (int period = 2; period < 20; ++period)
    {
        for (int i = 0; i < 40; ++i)
            periods += (char)('a' + i % period);
    }
    Corpus_Write("compression", "periods.block", Corpus_Compress(periods));
}

static void Corpus_Pak(void)
{
    std::string error;
    const std::string text = "DEBUG_MENU,TRUE\r\nDISPLAY_FPS,FALSE\r\nDISPLAY_FPS,FALSE\r\nDISPLAY_FPS,FALSE\r\n";
    const std::vector<uint8_t> dds = Corpus_DDS(4, 4, 10, 20, 30);
    // Three shapes of archive: a single entry; three entries with backslashes in their names, one
    // of them with no bytes; and no entries at all.
    const std::vector<std::pair<std::string, std::vector<PakWriterEntry>>> paks = {
        {"one.pak", {{"gameConfig.txt", {text.begin(), text.end()}}}},
        {"level.pak", {{"levels\\city\\city.qns", std::vector<uint8_t>(200, 7)}, {"levels\\city\\wall.dds", dds},
                       {"levels\\city\\empty.txt", {}}}},
        {"empty.pak", {}},
    };
    // The pak writer is handed a full path and Corpus_Write is not involved, so the folder has to
    // be made here first.
    const std::string folder = s_root + "/pak";
    std::filesystem::create_directories(folder);
    for (const auto &pak : paks)
        Corpus_Require(PakWriter_Write((folder + "/" + pak.first).c_str(), pak.second, &error), error);
}

// The frame counts in recording.txt add up to its marks: 2 + 3 + 28 = 33, where the checks stand,
// then 1 + 2 + 1 + 5 + 20 more make 62 at the leave mark, and the last 3 make 65 at the end.
// Changing a count means changing the marks after it.
static void Corpus_InputScript(void)
{
    Corpus_WriteText("inputscript", "walk.txt", "# walk, then jump while running\n30 UP\n10 UP+BUTTON1\n5 -\n");
    // Indented lines, names in mixed case, an empty line, a comment after a tab, and button
    // numbers of two digits, where BUTTON1 is also the start of BUTTON10 and BUTTON11.
    Corpus_WriteText("inputscript", "crlf.txt", "  60 left+RIGHT+button11\r\n\r\n\t# comment\r\n1 BUTTON10\r\n");
    // The count is the largest unsigned 32-bit number, and the file ends without a line end.
    Corpus_WriteText("inputscript", "last.txt", "4294967295 DOWN+BUTTON2+BUTTON3+BUTTON4+BUTTON5+BUTTON6+BUTTON7");
    // A recording: a race begun at frame 2, checked at its 30th frame, paused and left.
    Corpus_WriteText("inputscript", "recording.txt",
                     "#! plim recording 1\n#! version 0.1.0\n#! launch-level city\n"
                     "#! launch-start -131072 9830 -262144 11796480\n#! setting BUTTON_JUMP 16\n"
                     "#! setting RUN_SPEED 9830\n2 -\n#! race 2 0xcb0b0e67 CITY\n#! runner 2 0 local RUNNER\n"
                     "3 -\n28 UP\n#! check 33 runner 0 local Run -129360 9831 -434708 11767456 1 93 0 1 93 0\n"
                     "#! check 33 actors 15 0xe734402a\n#! check 33 random 0x9cd4c2c2\n1 BUTTON7\n2 -\n"
                     "1 BUTTON7\n5 UP+BUTTON1\n20 BUTTON11\n#! leave 62\n3 -\n#! end 65\n");
}

static void Corpus_Profile(void)
{
    // The target's tables: characters ANN, BOB, CID; tricks ROLL, KONG VAULT, TIC TAC.
    Corpus_WriteText("profile", "written.txt",
                     "Name,EVE\r\nCash,250\r\n\r\nCharacterStats,ANN\r\n\r\n\tJump,3\r\n\tBalance,1\r\n\tSprint,2\r\n"
                     "\tTrickSpeed,0\r\n\tUnlockTrick,KONG VAULT\r\n\r\nEndCharacterStats\r\n\r\nCharacterStats,BOB\r\n\r\n"
                     "\tJump,0\r\n\tBalance,0\r\n\tSprint,0\r\n\tTrickSpeed,0\r\n\r\nEndCharacterStats\r\n");
    // Keys in other letter case, a cash value beyond 32 bits, a character and a trick that are not
    // in the target's tables, and a last block that is never closed.
    Corpus_WriteText("profile", "odd.txt",
                     "name,\"Quoted, name\"\r\ncash,99999999999\r\ncharacterstats,zed\r\njump,9\r\nendcharacterstats\r\n"
                     "CharacterStats,Cid\r\nUnlockTrick,Moonwalk\r\nUnlockTrick,roll\r\nHat,1\r\n# a comment\r\n");
    // The codes are ASCII for A, comma, double quote and B, so they spell a name with a quote in
    // it, while the Name row holds the same name without the quote.
    Corpus_WriteText("profile", "codes.txt", "Name,\"A,B\"\r\nNameCodes,65,44,34,66\r\nCash,1\r\n");
}

// The escape \x02 ends at the r, which is no hex digit, so the byte 2 stands in place of the T of
// "Trial". It asks for two gates, which agrees with the two Split rows, and the last split equals
// the Best time.
static void Corpus_TrialRecords(void)
{
    // The target takes the first byte of the input as the number of gates after the start.
    Corpus_WriteText("trialrecords", "record.txt",
                     "\x02rial,OLD_TOWN\r\nLevel,CITY\r\nCharacter,DASH\r\nRuns,3\r\nBest,61380\r\nBestRunScore,900\r\n"
                     "Split,30030\r\nSplit,61380\r\nBestScore,1250\r\n");
    // The first byte here is '#', code 35, so this seed is read with 35 gates after the start.
    Corpus_WriteText("trialrecords", "run.txt",
                     "# Plim: the best run of trial OLD_TOWN of CITY by DASH, 61.380 s\r\n1 -\r\n90 -\r\n22 UP+BUTTON2\r\n"
                     "1 UP+BUTTON1+BUTTON2\r\n40 up+left\r\n");
}

static void Corpus_DDSFiles(void)
{
    // The sides are multiples of 4, and the three files hold 1, 2 and 16 blocks of 4 by 4 pixels.
    Corpus_Write("dds", "4x4.dds", Corpus_DDS(4, 4, 255, 0, 0));
    Corpus_Write("dds", "8x4.dds", Corpus_DDS(8, 4, 0, 255, 0));
    Corpus_Write("dds", "16x16.dds", Corpus_DDS(16, 16, 0, 0, 255));
}

static void Corpus_IFL(void)
{
    // The target writes a.dds, b.dds, sub/c.dds and sub/inner.ifl beside the list.
    Corpus_WriteText("ifl", "two.ifl", "a.dds 3\r\nb.dds\r\n");
    // Backslashes in the paths, a count of 0, a tab before a count, words after it, and a list
    // that refers to another list.
    Corpus_WriteText("ifl", "nested.ifl", "sub\\inner.ifl 1\nsub\\c.dds 0\n  a.dds\t2 trailing words\n");
    // An empty line between entries, and A.DDS for a file that is written as a.dds.
    Corpus_WriteText("ifl", "lf.ifl", "b.dds\n\nA.DDS 1\n");
}

static void Corpus_Font(void)
{
    // The target writes the pages fuzz0.dds to fuzz3.dds beside the description.
    for (int variant = 0; variant < 2; ++variant)
    {
        qnFontFile font;
        // Clears the glyphs outside the loop below and any padding too: the whole struct is copied
        // to the file, and its bytes must be the same on every run.
        std::memset(&font, 0, sizeof(font));
        // Three bytes, without the literal's closing null.
        std::memcpy(font.header.tag, "QNF", 3);
        font.header.numberOfPages = (uint8_t)(variant + 1);
        // The printable ASCII codes after the space, 33 to 126; the other glyphs stay zero.
        for (int code = 33; code < 127; ++code)
        {
            qnFontGlyph &glyph = font.glyphs[code];
            // With two pages the odd codes go on page 1 and the even ones on page 0, so the page
            // stays below numberOfPages in both variants.
            glyph.page = (uint8_t)(variant ? code % 2 : 0);
            // Cells of 8 by 10 pixels, 16 to a row: 'A' is 65, so column 1 of row 4 puts it at x
            // 8, y 40, with width 4 + 65 % 5 = 4. Widths run from 4 to 8 and never leave the cell,
            // and the largest x, 120, and y, 70, fit their bytes.
            glyph.x = (uint8_t)((code % 16) * 8);
            glyph.y = (uint8_t)((code / 16) * 10);
            glyph.width = (uint8_t)(4 + code % 5);
            glyph.height = 10;
        }
        std::vector<uint8_t> bytes(sizeof(font));
        std::memcpy(bytes.data(), &font, sizeof(font));
        Corpus_Write("font", variant ? "twopages.qnf" : "onepage.qnf", bytes);
    }
}

// A level: a world with sky, collision mesh and navigation map; a crate with
// low detail and a lid; a spark; a hot spot and a trick multiplier; the route.
static void Corpus_SceneLevel(void)
{
    std::vector<uint8_t> scene;
    std::string error;
    SceneWriterParticleEmitter spark;
    spark.parentName = "Crate";
    spark.textureFileName = "spark.dds";
    spark.numberOfParticles = 8;
    spark.startHalfWidth = spark.startHalfHeight = qnFIXED_ONE / 4;
    spark.maxSpeed = 65;
    spark.minSpeed = 32;
    spark.maxDirection = Corpus_Vector(1, 1, 1);
    spark.minDirection = Corpus_Vector(-1, -1, -1);
    spark.startColour = {128, 128, 255, 255};
    spark.endColour = {64, 64, 128, 128};
    spark.emissionInterval = 20;
    spark.particleLifetime = 200;
    spark.effectFlags = 15;
    spark.srcBlend = 0x302;
    spark.destBlend = 1;
    SceneWriterHotSpot hotSpot;
    hotSpot.matrix.pos = Corpus_Vector(0, 1, 5);
    hotSpot.cornerA = Corpus_Vector(-1, 0, -1);
    hotSpot.cornerB = Corpus_Vector(1, 2, 1);
    hotSpot.target1Name = "Crate";
    hotSpot.flags = 0x21;
    SceneWriterActor spot{"Spot", "Level", "HotSpot", {}};
    SceneWriterActor trick{"Trick", "Level", "TrickMul", {}};
    // The creation blocks are filled before the actors are added below, as the actor carries its
    // block with it.
    Corpus_Require(SceneWriter_MakeHotSpotCreationBlock(hotSpot, spot.creationBlock, &error), error);
    SceneWriter_MakeCreationBlock(kSceneWriterIdentity, trick.creationBlock);
    // The corner order 0, 2, 1 agrees with the upward normal: the cross product of the edges from
    // corner 0 to 2 and from 0 to 1 points along +y. Swapping two indices would turn the face
    // over.
    SceneWriterCollisionMesh ground{"Ground", {Corpus_Vector(-9, 0, -9), Corpus_Vector(9, 0, -9), Corpus_Vector(0, 0, 9)},
                                    {{{0, 2, 1}, 0, {0, qnFIXED_ONE, 0}, 0}}};
    // The two triangles share the edge between vertices 1 and 2. Each names the other in the slot
    // of that edge, slot 1 of (0, 1, 2) and slot 2 of (1, 3, 2), and has -1 on its open edges. The
    // links must stay mutual if a triangle is changed.
    SceneWriterNavigationMap walk{"Walk",
                                  {Corpus_Vector(0, 0, 0), Corpus_Vector(1, 0, 0), Corpus_Vector(0, 0, 1), Corpus_Vector(1, 0, 1)},
                                  {{0, {0, 1, 2}, {-1, 1, -1}, {}, {0, qnFIXED_ONE, 0}},
                                   {1, {1, 3, 2}, {-1, -1, 0}, {}, {0, 0, qnFIXED_ONE}}},
                                  {0xFFFFFFF7u, 0xFFFFFFFEu}};
    qnMatrix at = kSceneWriterIdentity;
    at.pos = Corpus_Vector(3, 0, -2);
    Corpus_Require(SceneWriter_AddMeshGeom(&scene, SceneSample_QuadGeom("BoxGeom", "wall.dds"), &error), error);
    Corpus_Require(SceneWriter_AddMeshGeom(&scene, SceneSample_QuadGeom("BoxLow", ""), &error), error);
    Corpus_Require(SceneWriter_AddMesh(&scene, {"Sky", "", "BoxGeom"}, &error), error);
    Corpus_Require(SceneWriter_AddCollisionMesh(&scene, ground, &error), error);
    Corpus_Require(SceneWriter_AddNavigationMap(&scene, walk, &error), error);
    // The names given here must match the sky, collision mesh and navigation map added just above.
    Corpus_Require(SceneWriter_AddWorld(&scene, {"Level", "", "Sky", "Ground", "Walk"}, &error), error);
    Corpus_Require(SceneWriter_AddMesh(&scene, {"Crate", "Level", "BoxGeom", "BoxLow", at,
                                                {Corpus_Vector(1, 1, 1), Corpus_Vector(0, 0, 0)}, 2},
                                       &error),
                   error);
    Corpus_Require(SceneWriter_AddActor(&scene, spot, &error), error);
    Corpus_Require(SceneWriter_AddActor(&scene, trick, &error), error);
    Corpus_Require(SceneWriter_AddParticleEmitter(&scene, spark, &error), error);
    // The geometry was added as "BoxGeom"; the lower-case spelling puts a reference in the seed
    // that matches only when letter case is ignored.
    Corpus_Require(SceneWriter_AddMesh(&scene, {"Lid", "Crate", "boxgeom"}, &error), error);
    Corpus_Require(SceneWriter_AddSpline(&scene, {"Route", "", kSceneWriterIdentity,
                                                  {Corpus_Vector(0, 0, 0), Corpus_Vector(0, 0, 10), Corpus_Vector(5, 0, 10)}},
                                         &error),
                   error);
    Corpus_Write("scene", "level.qns", scene);
}

// A character: a skin of two bones, a second skin below it, and a sequence.
static void Corpus_SceneCharacter(void)
{
    std::vector<uint8_t> scene;
    std::string error;
    // Four keys for the two counts of 2 before them, 2 times 2: a change to either count needs a
    // list of the new size. Each key has the identity rotation.
    SceneWriterAnimSequence wave{"Wave", 2, 2, 30, std::vector<sceneFileKeyFrame>(4, {{0, 0, 0, qnFIXED_ONE}, {}})};
    Corpus_Require(SceneWriter_AddSkinGeom(&scene, SceneSample_BodyGeom(), &error), error);
    Corpus_Require(SceneWriter_AddSkin(&scene, {"Body", "", "BodyGeom"}, &error), error);
    Corpus_Require(SceneWriter_AddSkin(&scene, {"Twin", "Body", "BODYGEOM"}, &error), error);
    Corpus_Require(SceneWriter_AddAnimSequence(&scene, wave, &error), error);
    Corpus_Write("scene", "character.qns", scene);
}

// A shipped character as qnchar builds it: its skin and a carrying move.
static void Corpus_SceneBuiltCharacter(void)
{
    CharDesc desc;
    CharAnimSet set;
    CharDiag diag;
    CharBuildResult result;
    // The build runs only if the load succeeded, and both report into the same diag, so the text
    // below fits whichever failed.
    if (!CharDesc_Load(PLIM_SOURCE_DIR "/content/characters/dash.toml", &desc, &set, &diag) ||
        !CharBuild_Build(desc, set, &result, &diag))
    {
        Corpus_Require(false, CharDiag_Text(diag));
        // Unlike the failures of the other scene seeds this one stops the function, since the
        // lines below index into the files of a finished build.
        return;
    }
    Corpus_Write("scene", "dash.qns", result.files[0].data);
    // File 0 is the character itself and the moves follow in slot order, hence the 1 added to the
    // slot: slot 0 is file 1.
    Corpus_Write("scene", "dash_vault.qns", result.files[1 + CharDesc_SlotFromName("Vault")].data);
    // A sequence followed by its footfalls.
    Corpus_Write("scene", "dash_sprint.qns", result.files[1 + CharDesc_SlotFromName("Sprint")].data);
}

// An actor scene: a billboard with an animated texture below a spinning actor.
static void Corpus_SceneActor(void)
{
    std::vector<uint8_t> scene;
    std::string error;
    SceneWriterMeshGeom glow = SceneSample_QuadGeom("GlowGeom", "glow.ifl");
    glow.flags = SceneFileGeomFlag_AlphaBlend | SceneFileGeomFlag_FaceCamera;
    SceneWriterActor spinner{"Spin", "", "Spinner", {}};
    SceneWriter_MakeCreationBlock(kSceneWriterIdentity, spinner.creationBlock);
    Corpus_Require(SceneWriter_AddActor(&scene, spinner, &error), error);
    // Glow comes before the geometry it names, and Halo below comes after it, so this seed holds a
    // reference forward as well as one back. The level seed puts its geometry first.
    Corpus_Require(SceneWriter_AddMesh(&scene, {"Glow", "Spin", "GlowGeom"}, &error), error);
    Corpus_Require(SceneWriter_AddMeshGeom(&scene, glow, &error), error);
    Corpus_Require(SceneWriter_AddMesh(&scene, {"Halo", "Glow", "GlowGeom"}, &error), error);
    Corpus_Write("scene", "actor.qns", scene);
}

static void Corpus_Sound(void)
{
    // Small takes: a tone and a filtered noise, one-shot and looping, at two rates.
    for (int variant = 0; variant < 2; ++variant)
    {
        // Variant 0 is a single take of a decaying tone at 11025; variant 1 is three takes of
        // looping noise at 8000 with no decay. The name also becomes the file name, shot.qnw or
        // loop.qnw.
        SoundDesc sound;
        sound.name = variant ? "loop" : "shot";
        sound.length = 20;
        sound.rate = variant ? 8000 : 11025;
        sound.variants = variant ? 3 : 1;
        sound.bLoop = variant == 1;
        SoundLayer layer;
        layer.kind = variant ? SoundLayer_Noise : SoundLayer_Tone;
        layer.filter = SoundFilter_Lowpass;
        layer.freq[0] = 500;
        layer.freq[1] = 900;
        layer.decay = variant ? 0 : 15;
        sound.layers.push_back(layer);
        Corpus_Write("sound", sound.name + ".qnw", SoundBuild_File(sound, SoundBuild_Render(sound)));
    }
}

// A level's time trial: two gates, a trial through them and its route.
static void Corpus_SceneTrials(void)
{
    std::vector<uint8_t> scene;
    std::string error;
    Corpus_Require(SceneWriter_AddWorld(&scene, {"Yard", "", "", "", ""}, &error), error);
    for (uint32_t i = 0; i < 2; ++i)
    {
        // Zeroed first, because the struct is copied whole into the actor's creation block, fields
        // not set here included.
        CheckpointCreationBlock gate = {};
        gate.matrix = kSceneWriterIdentity;
        // The product is a double that becomes an int again in the call: the gates stand at z 0
        // and z 10.
        gate.matrix.pos = Corpus_Vector(0, 0, 10.0 * i);
        gate.index = i;
        gate.width = 6 * qnFIXED_ONE;
        gate.height = 4 * qnFIXED_ONE;
        SceneWriterActor actor{i ? "Finish" : "Start", "Yard", GAME_ACTORCLASS_CHECKPOINT, {}};
        std::memcpy(actor.creationBlock, &gate, sizeof(gate));
        Corpus_Require(SceneWriter_AddActor(&scene, actor, &error), error);
    }
    TrialCreationBlock trial = {};
    trial.matrix = kSceneWriterIdentity;
    // The gates are listed by index: entry 0 is already 0 from the clearing, the Start gate, and
    // entry 1 names Finish. The count must agree with the entries filled in.
    trial.numberOfGates = 2;
    trial.gates[1] = 1;
    trial.medalTimes[0] = 10000;
    trial.medalTimes[1] = 20000;
    trial.medalTimes[2] = 30000;
    // The same number as the knots in the route actor below; the two are kept in step by hand.
    trial.numberOfRouteKnots = 2;
    TrialRouteCreationBlock route = {};
    route.matrix = kSceneWriterIdentity;
    route.numberOfKnots = 2;
    // One knot lies between the gates, at z 5, and the other beyond the finish, at z 12.
    route.knots[0] = Corpus_Vector(0, 0, 5);
    route.knots[1] = Corpus_Vector(0, 0, 12);
    SceneWriterActor trialActor{"Dash", "Yard", GAME_ACTORCLASS_TRIAL, {}};
    // The route's name is the trial's name with "-route0" added, so renaming the trial means
    // renaming this too.
    SceneWriterActor routeActor{"Dash-route0", "Yard", GAME_ACTORCLASS_TRIALROUTE, {}};
    std::memcpy(trialActor.creationBlock, &trial, sizeof(trial));
    std::memcpy(routeActor.creationBlock, &route, sizeof(route));
    Corpus_Require(SceneWriter_AddActor(&scene, routeActor, &error), error);
    Corpus_Require(SceneWriter_AddActor(&scene, trialActor, &error), error);
    Corpus_Write("scene", "trials.qns", scene);
}

// Operations

static std::string Corpus_Base64(const std::vector<uint8_t> &bytes)
{
    static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (size_t i = 0; i < bytes.size(); i += 3)
    {
        // Packs the bytes into 24 bits with zeros for those past the end. The single byte 77 gives
        // the digits 19 and 16, T and Q, and with the padding "TQ==".
        uint32_t n = (uint32_t)bytes[i] << 16 | (i + 1 < bytes.size() ? (uint32_t)bytes[i + 1] << 8 : 0) |
                     (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        text += kDigits[n >> 18 & 63];
        text += kDigits[n >> 12 & 63];
        text += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
        text += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return text;
}

// The tests' ramp, as a .glb with its image inside, and as a .gltf whose buffer and image are
// data URIs (the target reads no other file).
static void Corpus_Gltf(void)
{
    // 4 by 4 pixels of 4 bytes, all 180, the alpha included.
    std::vector<uint8_t> pixels(4 * 4 * 4, 180);
    std::string path = s_root + "/gltf-texture.png", error;
    // The picture goes into the root and not into a target's folder, so it cannot become a seed;
    // it is read back and removed below.
    if (!TexConvert_WritePNG(path.c_str(), 4, 4, 4, pixels.data(), &error))
    {
        std::fprintf(stderr, "fuzz_makecorpus: %s\n", error.c_str());
        s_bFailed = true;
        return;
    }
    std::ifstream file(path, std::ios::binary);
    // The extra brackets round the first argument keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> png((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::filesystem::remove(path);
    GltfSampleFiles files = GltfSample_Ramp(png);
    Corpus_Write("gltf", "ramp.glb", files.glb);
    std::string json = files.json;
    // Replaces the first match only, and leaves the text as it is when there is none. The searched
    // text must therefore match the sample's JSON to the letter, or its reference to a separate
    // file stays in.
    auto replace = [&json](const std::string &from, const std::string &to) {
        size_t at = json.find(from);
        if (at != std::string::npos)
            json.replace(at, from.size(), to);
    };
    replace("\"uri\":\"ramp.bin\"", "\"uri\":\"data:application/octet-stream;base64," + Corpus_Base64(files.bin) + "\"");
    replace("\"uri\":\"ramp.png\"", "\"uri\":\"data:image/png;base64," + Corpus_Base64(png) + "\"");
    Corpus_WriteText("gltf", "ramp.gltf", json);
}

int main(int argc, char **argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: fuzz_makecorpus FOLDER\n");
        return 2;
    }
    // Must come before the calls below, which all build their paths from it.
    s_root = argv[1];
    Corpus_CSV();
    Corpus_Compression();
    Corpus_Pak();
    Corpus_InputScript();
    Corpus_Profile();
    Corpus_TrialRecords();
    Corpus_DDSFiles();
    Corpus_IFL();
    Corpus_Font();
    // Writes its temporary picture straight into the root before it makes any folder, so it relies
    // on an earlier target having created the root.
    Corpus_Gltf();
    Corpus_SceneLevel();
    Corpus_SceneCharacter();
    Corpus_SceneBuiltCharacter();
    Corpus_SceneActor();
    Corpus_Sound();
    Corpus_SceneTrials();
    // 1 means that at least one seed failed, though the others may have been written; 2 above is
    // kept for wrong usage.
    return s_bFailed ? 1 : 0;
}
