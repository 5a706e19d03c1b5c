// Character descriptions for qnchar: the readable TOML files a character artist writes
// (content/characters/*.toml). Two kinds:
//
// - A character: the row of characters.csv (name, two texts, a number), the prefix of its files, the
//   animation set it uses, a palette, and its skeleton: bones in order, each with its joint in the
//   standing rest pose and the low-poly parts it moves.
// - An animation set: the bone names every character of the set has, in order, the left/right pairs
//   and the hands, and one animation per slot of the runner (key poses per bone, baked at a fixed
//   frame rate); the slots from CHAR_REQUIRED_SLOTS on may be left out, and the game then plays
//   the animation their moves first played.
//
// Space: one unit is one metre; the model faces its own -z, +x is the runner's left, y is up, and
// the runner's position (between the feet) is the origin. Angles are degrees, times milliseconds.
//
// Reading checks everything the text alone can tell (unknown keys, types, names longer than their
// fields, ranges, key times); what needs both files (bone names, the skeleton rule, contacts) is
// checked by the builder. Every message names the file and the place: "file:line:column: message".
#pragma once

#include "tools/descdiag.h"

#include <cstdint>
#include <string>
#include <vector>

#define CHAR_NAME_LENGTH 31            // names and file names in 32-byte fields
#define CHAR_NUMBER_OF_SLOTS 21        // animations of a character, in the order of characters.csv
#define CHAR_REQUIRED_SLOTS 19         // every set has these; the later slots came with later moves, each optional
#define CHAR_SLOT_SPARE 14             // loaded with the others; no move plays it
#define CHAR_SPACE_LIMIT 10.0          // metres from its position: a body, its joints, moves and props
#define CHAR_ANGLE_LIMIT 3600.0        // degrees a key may turn a bone: ten turns either way
#define CHAR_MAX_BONES 256             // in an animation set's 'bones', and its pairs
#define CHAR_MAX_COLOURINGS 3          // colourings beside a character's own: one for each other runner of a race

// Places name their file: a character and its animation set are two.
using CharPlace = DescPlace;

// Messages gathered while reading and building, each "file:line:column: text".
using CharDiag = DescDiag;

struct CharVec3
{
    double x = 0, y = 0, z = 0;
};

struct CharColour
{
    uint8_t r = 255, g = 255, b = 255;
};

enum CharShape
{
    CharShape_Limb,   // a tapered prism between two points, with caps
    CharShape_Box,    // an axis-aligned box
    CharShape_Ball    // a low-poly ellipsoid
};

// A part of the body, in the model space of the rest pose; it moves with its bone.
struct CharPart
{
    CharPlace place;
    CharShape shape = CharShape_Limb;
    CharColour colour;
    std::string colourName;             // the palette's name for it; empty when given as [red, green, blue]
    // Limb: from the bone's joint to its first child's unless given; extended beyond both ends so
    // that neighbouring parts overlap at the joints; width across x, depth across z at each end.
    bool bFrom = false, bTo = false;
    CharVec3 from, to;
    double width[2] = {0.1, 0.1};
    double depth[2] = {0.1, 0.1};
    double extend[2] = {0, 0};
    int sides = 6;
    // Box.
    CharVec3 min, max;
    // Ball: centre and full size along each axis.
    CharVec3 centre, size = {0.2, 0.2, 0.2};
    int rings = 4;
};

// Colour painted on a part of a bone as seen from one side, like paint through a stencil: every
// face of the part that faces that way takes the mark's colour within its outline, cut to fit.
// Eyes, brows and a mouth are marks on the head; they add faces, never shape.
struct CharMark
{
    CharPlace place;
    CharVec3 centre;                    // the middle of the outline; the outline runs through the bone along `facing`
    double size[2] = {0.02, 0.02};      // across and up, as seen
    CharVec3 facing = {0, 0, -1};       // the side it is seen from (the front)
    double turn = 0;                    // degrees the outline is turned, as seen, counter-clockwise
    int sides = 4;                      // 4: a rectangle; more: an ellipse of that many sides
    bool bBoth = false;                 // a pair: the mark and its mirror across x = 0
    int part = 1;                       // the bone's part it is painted on, 1 for the first
    CharColour colour;
};

struct CharBone
{
    CharPlace place;
    std::string name;
    std::string parent;                 // "" for bone 0
    CharPlace parentPlace;
    CharVec3 at;                        // the joint, rest pose
    std::string mirror;                 // this bone copies that one, mirrored across x = 0
    CharPlace mirrorPlace;
    std::vector<CharPart> parts;
    std::vector<CharMark> marks;
};

// Another colouring of the same body, which a second (third, fourth) runner of the character in
// a race wears: the palette's colours it changes, and the name shown above that runner.
struct CharColouring
{
    CharPlace place;
    std::string name;
    std::vector<std::pair<std::string, CharColour>> colours; // palette names and their colours here
};

struct CharDesc
{
    std::string fileName;               // as given, for messages
    std::string folder;                 // of the description, for the animation set
    std::string name, info1, info2;     // the row of characters.csv
    int32_t value = 0;
    std::string files;                  // FILES.qns holds the skin, FILES_<anim>.qns each animation
    CharPlace filesPlace;
    std::string animations;             // the animation set, relative to the description
    CharPlace animationsPlace;
    CharVec3 light = {0.35, 0.8, -0.5}; // toward the light that shades the faces
    double ambient = 0.5;
    std::vector<CharBone> bones;
    std::vector<CharColouring> colourings; // at most CHAR_MAX_COLOURINGS
};

// One key pose: the time, angles of the bones it names, and where the root goes.
struct CharKeyAngle
{
    int bone = 0;                       // in the set's order
    CharVec3 degrees;                   // x, then z, then y, each about the parent's axes
};

struct CharKey
{
    CharPlace place;
    double t = 0;
    std::vector<CharKeyAngle> angles;
    bool bRoot = false;                 // root offset from the standing root (0, H, 0)
    CharVec3 root;
    bool bGround = false;               // the lowest point of the body is at this height
    double ground = 0;
    bool bGrip = false;                 // the middle of the hands is here
    CharVec3 grip;
};

// A box drawn in the preview only, to see the body against the obstacle of a move.
struct CharProp
{
    CharPlace place;
    CharVec3 min, max;
    CharColour colour = {150, 140, 125};
};

#define CHAR_MAX_FOOTFALLS 8

struct CharAnim
{
    CharPlace place;
    int slot = -1;
    std::string name;                   // of the sequence; the slot's name unless given
    std::string file;                   // the part of the file name after the character's prefix
    CharPlace filePlace;
    double length = 1000;               // ms
    int framesPerSecond = 0;            // 0: the set's
    bool bLoop = false;
    bool bMirrorHalf = false;           // loop whose second half is the first mirrored
    std::string mirror;                 // slot name: this animation is that one mirrored
    CharPlace mirrorPlace;
    double view = 60;                   // preview camera: degrees round from the front toward the runner's right
    double floor = 0;                   // preview ground height
    std::vector<CharKey> keys;
    std::vector<CharProp> props;
    // Where a foot strikes the ground (ms, and 0 for the left foot, 1 for the right), in time
    // order: the game plays a footstep there.
    std::vector<std::pair<double, int>> footfalls;
    CharPlace footfallsPlace;
};

struct CharAnimSet
{
    std::string fileName;
    int framesPerSecond = 30;
    std::vector<std::string> bones;
    CharPlace bonesPlace;
    std::vector<std::pair<int, int>> pairs;  // left and right bones, swapped by mirroring
    int hands[2] = {-1, -1};            // the bones whose parts' middles make the grip
    CharPlace handsPlace;
    CharPlace place;                    // of the file, for what is missing
    std::vector<CharAnim> anims;        // in file order
};

inline constexpr auto &CharDiag_Error = DescDiag_Error;            // adds one placed message
inline constexpr auto &CharDiag_Text = DescDiag_Text;              // all messages, one a line

const char *CharDesc_SlotName(int slot);                           // "Idle" ... "Slide", "RunningJump", "WallPush"; slot 14 is "Spare"
int CharDesc_SlotFromName(const std::string &name);                // -1 for none

bool CharDesc_ParseCharacter(const std::string &text, const std::string &fileName, CharDesc *pDesc,
                             CharDiag *pDiag);                     // false with messages on any error
bool CharDesc_ParseAnimSet(const std::string &text, const std::string &fileName, CharAnimSet *pSet,
                           CharDiag *pDiag);                       // false with messages on any error
// The character, then its set: beside it, or, for a set named by its file name alone that is not
// there, in pSetFolder when one is given (the installed content).
bool CharDesc_Load(const char *pPath, CharDesc *pDesc, CharAnimSet *pSet, CharDiag *pDiag,
                   const char *pSetFolder = nullptr);
