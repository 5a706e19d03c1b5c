// The character builder behind qnchar: a character description and its animation set
// (tools/qnchardesc.h) become the character's skin scene and its 19 animation scenes, in the
// engine's scene format, for the data folder "characters".
//
// The skin scene holds the skin entity (named after the character) and its skin geometry (named
// after the files prefix, so that two characters never share one): every vertex belongs to one
// bone, faces are shaded by their direction in vertex colours, and the rest pose has every bone
// unrotated. Each colouring of the character is a skin scene of its own, FILES_c1.qns on, the
// same body with the palette colours it gives again, its geometry named after its file; the
// character's row of the table ends with each colouring's file and name. Each animation scene holds one sequence, every bone's key frame at every frame.
//
// The skeleton rule of the runner's two animation layers: the lower layer copies bone 0 and
// everything below it, the upper layer bone 2 with its following siblings and all their
// descendants. So bone 0 is the root with exactly two children, bone 1 (the legs hang under it)
// and bone 2 (the upper body); parents come before their children.
//
// Root placement: the standing root height H is where Idle's first key stands the body on the
// ground. A key's `root` is the root's offset from (0, H, 0), so a move that ends one metre up
// and 0.85 forward ends at [0, 1, -0.85] whatever the character's proportions; `ground` sets the
// height so that the lowest point of the posed body is at that height, and `grip` places the root
// so that the middle of the hands is at that point. Between keys every channel (angles in
// degrees, the root's coordinates) follows a monotone cubic, so nothing overshoots its keys;
// looping animations wrap.
#pragma once

#include "tools/qnchardesc.h"

#include <cstdint>
#include <string>
#include <vector>

#define CHAR_MAX_VERTS 65536           // primitive groups index vertices with 16 bits
#define CHAR_FOLDER "characters"       // of the data folder
#define CHAR_PROP_TOUCH 0.03           // metres into a prop that still count as touching it

struct CharFile
{
    std::string name;                  // relative to the data path, engine form ("characters\\runner.qns")
    std::vector<uint8_t> data;
};

// What was built for one slot, for the report and the preview.
struct CharAnimOut
{
    int slot = 0;
    std::string name;                  // of the sequence
    std::string fileName;              // in the folder "characters"
    uint32_t numberOfFrames = 0;
    uint32_t framesPerSecond = 0;
    uint32_t duration = 0;             // ms, as the engine counts it
    bool bLoop = false;
    CharVec3 rootStart, rootEnd;       // bone 0's translation in the first and last frames
    double view = 60, floor = 0;       // preview camera and ground
    std::vector<CharProp> props;
    double propDepth = 0;              // the deepest the body goes into a prop, over every frame
    uint32_t propFrame = 0, propIndex = 0;
    std::string propBone;
    uint32_t propFrames = 0, propFirstFrame = 0; // frames that go in more than touching, the first of them
};

struct CharBuildResult
{
    std::string name;                  // of the character
    std::string skinFileName;          // in the folder "characters"
    std::vector<CharFile> files;       // the skin scene, each colouring's, then the animations in slot order
    std::vector<std::pair<std::string, std::string>> colourings; // each colouring's skin file and name
    std::vector<CharAnimOut> anims;    // slot order
    double standingRootHeight = 0;     // bone 0 above the feet in Idle's first frame
    uint32_t numberOfBones = 0, numberOfVerts = 0, numberOfTriangles = 0;
    std::string csvRow;                // the character's row of characters.csv
};

// A file to write: a host path and its bytes, or a name below a folder (a data folder, where no
// link is followed).
struct CharOutput
{
    std::string path;                  // with folder: the name below it, as a data path names it
    std::vector<uint8_t> data;
    std::string folder;                // empty: path is a file of its own
};

bool CharBuild_Build(const CharDesc &desc, const CharAnimSet &set, CharBuildResult *pResult,
                     CharDiag *pDiag);                             // false with placed messages on any error
std::string CharBuild_HostPath(const std::string &dataFolder, const std::string &name); // a data-path name below a folder
bool CharBuild_WriteFiles(const std::vector<CharOutput> &outputs, std::string *pError); // each beside its file, put in place once all are written
std::string CharBuild_Report(const CharBuildResult &result);      // the root of every animation, as a table, and what goes into its props
