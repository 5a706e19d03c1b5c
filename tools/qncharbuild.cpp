// Building a character's skin and animation scenes from its description and animation set.
#include "tools/qncharbuild.h"

#include "tools/scenewriter.h"

#include "qnengine/qnfilemanager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

// Constants

static constexpr double kPi = 3.14159265358979323846;
static constexpr double kTolerance = 1e-9;

// Records (in no namespace of their own they would be one with other tools' records of the same names)

namespace
{
struct Vec
{
    double x = 0, y = 0, z = 0;
};

// A rotation. The default is no turn, so a fresh list of them is the rest pose.
struct Quat
{
    double w = 1, x = 0, y = 0, z = 0;
};

// The skeleton as the builder poses it: parents before children.
struct Skeleton
{
    std::vector<int> parent;                    // -1 for bone 0
    std::vector<Vec> at;                        // joints of the rest pose, model space
    std::vector<Vec> offset;                    // from the parent's joint; bone 0 from the origin
    // One point for each vertex AddPiece accepts, kept unrounded; the lowest point, the hands'
    // middles and the prop depths are all measured on these.
    std::vector<std::vector<Vec>> points;       // every bone's vertices, in its own space
    Vec handCentre[2];                          // middles of the hands' parts, in their bones' space
    int hands[2] = {-1, -1};
};

// The growing mesh. The vertex lists run in parallel, one entry a vertex, and the indices go in
// threes. Faces share no vertices, as each vertex holds its own face's shade.
struct Geometry
{
    std::vector<sceneFileSkinVertex> verts;
    std::vector<qnColour> colours;
    std::vector<const CharPart *> parts;        // of each vertex, for another colouring; null where a mark paints it
    std::vector<double> shades;                 // of each vertex: its face's light, 0 to 1
    std::vector<uint16_t> indices;
    // Goes on counting when the lists stop growing, so that the message can tell how many vertices
    // the body asks for.
    size_t numberOfVerts = 0;                   // counted past the 16-bit limit
};

// What the steps of one build share; the three pointers are borrowed from the caller of
// CharBuild_Build. The fields fill in order: ResolveSkeleton makes the bones and joints,
// BuildGeometry adds the points and hands, FindStandingHeight sets the height. bOk turns false at
// the first fault and never back.
struct Build
{
    const CharDesc *pDesc;
    const CharAnimSet *pSet;
    CharDiag *pDiag;
    bool bOk = true;
    std::vector<CharBone> bones;                // mirrors resolved
    Skeleton skeleton;
    double standingRootHeight = 0;
};

// A face of one colour: a convex polygon and what it is painted.
struct Piece
{
    std::vector<Vec> corners;
    CharColour colour;
};

// A mark's outline, as seen: its plane's axes (across and up) and its corners, counter-clockwise.
struct Outline
{
    Vec centre, across, up;
    std::vector<Vec> corners;                   // x across, y up
};

// One channel of an animation: values at key times.
struct Track
{
    // In step, one value a time. Sample needs the times rising and no two alike, as it divides by
    // their differences.
    std::vector<double> t, v;
};

// The channels of one animation, ready to sample, and its keys in time order.
struct Channels
{
    std::vector<Track> angles;                  // bone * 3 + axis
    Track root[3];
    bool bLoop = false;
    double length = 0;
    std::vector<CharKey> keys;
};
} // namespace

// Module globals: none.

// Internal functions: vectors and rotations

static Vec V(const CharVec3 &v)
{
    return {v.x, v.y, v.z};
}

static Vec operator+(const Vec &a, const Vec &b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}

static Vec operator-(const Vec &a, const Vec &b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

static Vec operator*(const Vec &a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

static double Dot(const Vec &a, const Vec &b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

static Vec Cross(const Vec &a, const Vec &b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

static Vec Normalised(const Vec &a)
{
    double length = std::sqrt(Dot(a, a));
    // Too short a vector gives zero instead of a division by nearly nothing. Dot products with it
    // are then 0, so a character whose light has no direction is lit by the ambient alone.
    return length > kTolerance ? a * (1.0 / length) : Vec{};
}

// The product turns by b first and by a after it; FromDegrees and PoseWorld depend on this order.
static Quat operator*(const Quat &a, const Quat &b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

static Quat AxisAngle(const Vec &axis, double degrees)
{
    // Half the angle in radians, hence 360 and not 180: 90 degrees gives pi / 4. The axis must
    // have length 1 for the result to be a pure rotation.
    double half = degrees * kPi / 360.0, s = std::sin(half);
    return {std::cos(half), axis.x * s, axis.y * s, axis.z * s};
}

// x first, then z, then y, each about the parent's axes.
static Quat FromDegrees(const Vec &degrees)
{
    return AxisAngle({0, 1, 0}, degrees.y) * AxisAngle({0, 0, 1}, degrees.z) * AxisAngle({1, 0, 0}, degrees.x);
}

static Vec Rotate(const Quat &q, const Vec &v)
{
    // The same turn as q v q*, in two cross products. It holds for a q of length 1 only; another
    // length would distort the vector.
    Vec u = {q.x, q.y, q.z};
    Vec t = Cross(u, v) * 2.0;
    return v + t * q.w + Cross(u, t);
}

static qnFixed Fixed(double value)
{
    // 16.16 fixed point: 1.5 becomes 98304. Values beyond about 32768 either way stop at the ends
    // of the range instead of wrapping.
    double scaled = std::round(value * 65536.0);
    return (qnFixed)std::clamp(scaled, -2147483648.0, 2147483647.0);
}

static std::string Metres(double value)
{
    char text[32];
    // What would round to zero is printed as plain zero, so that -0.0002 reads 0.000 and not
    // -0.000.
    std::snprintf(text, sizeof(text), "%.3f", std::fabs(value) < 0.0005 ? 0.0 : value);
    return text;
}

static std::string Where(const CharVec3 &p)
{
    return "(" + Metres(p.x) + ", " + Metres(p.y) + ", " + Metres(p.z) + ")";
}

// Internal functions: messages

static void Fail(Build *pBuild, const CharPlace &place, const std::string &text)
{
    // Records the fault and returns, so a step can go on and report more of them; CharBuild_Build
    // looks at bOk between steps.
    CharDiag_Error(pBuild->pDiag, place, text);
    pBuild->bOk = false;
}

static std::string Quoted(const std::string &text)
{
    return "\"" + text + "\"";
}

// Internal functions: skeleton

static int FindBone(const std::vector<CharBone> &bones, const std::string &name, size_t before)
{
    // Looks among the first 'before' bones only. Callers pass the bone's own number, which rules
    // out the bone itself and later ones, and so keeps parents ahead of their children and makes
    // cycles impossible.
    for (size_t i = 0; i < before && i < bones.size(); ++i)
    {
        if (bones[i].name == name)
            return (int)i;
    }
    return -1;
}

static CharPart MirrorPart(const CharPart &part)
{
    CharPart mirrored = part;
    mirrored.from = {-part.from.x, part.from.y, part.from.z};
    mirrored.to = {-part.to.x, part.to.y, part.to.z};
    // Negating swaps the ends: x from 0.1 to 0.3 becomes -0.3 to -0.1, so min takes the old max.
    mirrored.min.x = -part.max.x;
    mirrored.max.x = -part.min.x;
    mirrored.centre.x = -part.centre.x;
    return mirrored;
}

static CharMark MirrorMark(const CharMark &mark)
{
    CharMark mirrored = mark;
    mirrored.centre.x = -mark.centre.x;
    mirrored.facing.x = -mark.facing.x;
    // A reflection reverses the sense of a turn in the mark's plane.
    mirrored.turn = -mark.turn;
    mirrored.bBoth = false;
    return mirrored;
}

// A bone's marks with every pair made two.
static std::vector<CharMark> ResolveMarks(const std::vector<CharMark> &marks)
{
    std::vector<CharMark> resolved;
    for (const CharMark &mark : marks)
    {
        CharMark single = mark;
        single.bBoth = false;
        resolved.push_back(single);
        if (mark.bBoth)
            resolved.push_back(MirrorMark(mark));
    }
    return resolved;
}

// Names and order as the set has them; mirrors copied; parents before children; the layer rule.
static void ResolveSkeleton(Build *pBuild)
{
    const CharDesc &desc = *pBuild->pDesc;
    const CharAnimSet &set = *pBuild->pSet;
    CharPlace top{desc.fileName};
    if (desc.bones.size() != set.bones.size())
        Fail(pBuild, top, "the character has " + std::to_string(desc.bones.size()) + " bones; the animation set " +
                              Quoted(set.fileName) + " animates " + std::to_string(set.bones.size()));
    for (size_t i = 0; i < desc.bones.size() && i < set.bones.size(); ++i)
    {
        if (desc.bones[i].name != set.bones[i])
            Fail(pBuild, desc.bones[i].place, "bone " + std::to_string(i) + " is " + Quoted(desc.bones[i].name) +
                                                  "; the animation set " + Quoted(set.fileName) + " has " +
                                                  Quoted(set.bones[i]) + " there (bones must match by name and order)");
    }
    // Keys address bones by their number in the set, so nothing further is done with a skeleton
    // that doesn't match it.
    if (!pBuild->bOk)
        return;

    pBuild->bones = desc.bones;
    std::vector<CharBone> &bones = pBuild->bones;
    Skeleton &skeleton = pBuild->skeleton;
    size_t n = bones.size();
    skeleton.parent.assign(n, -1);
    for (size_t i = 0; i < n; ++i)
    {
        CharBone &bone = bones[i];
        if (!bone.mirror.empty())
        {
            // The source was finished in an earlier round of this loop, so a mirror of a mirror
            // works too.
            int source = FindBone(bones, bone.mirror, i);
            if (source < 0)
                Fail(pBuild, bone.mirrorPlace, "'mirror' must name a bone before this one; " + Quoted(bone.mirror) + " is not");
            else
            {
                // The joint, parts and marks come from the source and replace the bone's own; its
                // name and parent stay as written.
                bone.at = {-bones[source].at.x, bones[source].at.y, bones[source].at.z};
                bone.parts.clear();
                for (const CharPart &part : bones[source].parts)
                    bone.parts.push_back(MirrorPart(part));
                bone.marks.clear();
                // The source's marks are already split into singles, so a pair arrives here as two
                // marks and each is reflected.
                for (const CharMark &mark : bones[source].marks)
                    bone.marks.push_back(MirrorMark(mark));
            }
        }
        bone.marks = ResolveMarks(bone.marks);
        if (i == 0)
        {
            if (!bone.parent.empty())
                Fail(pBuild, bone.parentPlace, "bone 0 is the root and carries the root motion: it has no parent");
            continue;
        }
        int parent = bone.parent.empty() ? -1 : FindBone(bones, bone.parent, i);
        if (parent < 0)
            Fail(pBuild, bone.parent.empty() ? bone.place : bone.parentPlace,
                 bone.parent.empty() ? "bone " + Quoted(bone.name) + " needs a 'parent' (only bone 0 is a root)"
                                     : "'parent' must name a bone before this one; " + Quoted(bone.parent) + " is not");
        skeleton.parent[i] = parent;
    }
    if (!pBuild->bOk)
        return;

    // The two layers of the runner: everything must be below bone 1 or bone 2.
    std::vector<size_t> children;
    // Bone 0's direct children, in rising order. Parents of -1, 0, 0, 1, 2 give 1 and 2 and pass;
    // with -1, 0, 1 the only child is 1 and the skeleton is refused.
    for (size_t i = 1; i < n; ++i)
    {
        if (skeleton.parent[i] == 0)
            children.push_back(i);
    }
    if (n < 3 || children.size() != 2 || children[0] != 1 || children[1] != 2)
    {
        std::string found;
        for (size_t child : children)
            found += (found.empty() ? "" : ", ") + Quoted(bones[child].name);
        Fail(pBuild, bones[0].place,
             "bone 0 " + Quoted(bones[0].name) + " must have exactly two children, bone 1 (the legs hang under it) and "
             "bone 2 (the upper body); it has " + (found.empty() ? std::string("none") : found) +
             ". The runner's upper layer takes bone 2, its following siblings and their descendants, so any other "
             "child of bone 0 would move with the upper body");
        return;
    }

    skeleton.at.resize(n);
    skeleton.offset.resize(n);
    skeleton.points.assign(n, {});
    for (size_t i = 0; i < n; ++i)
    {
        skeleton.at[i] = V(bones[i].at);
        // The rest pose has no rotations, so the difference of two joints in model space is
        // already the offset in the parent's space.
        skeleton.offset[i] = i == 0 ? skeleton.at[0] : skeleton.at[i] - skeleton.at[skeleton.parent[i]];
    }
}

// Internal functions: geometry

// How much light a face facing along the normal takes: the ambient, and the rest by its angle.
static double Shade(const Build &build, const Vec &normal)
{
    // Faces turned away get 0 here, not a negative value. With ambient 0.3, a face straight to the
    // light takes 1, one at 60 degrees 0.3 + 0.7 * 0.5 = 0.65, one turned away 0.3.
    double light = std::max(0.0, Dot(normal, Normalised(V(build.pDesc->light))));
    return build.pDesc->ambient + (1.0 - build.pDesc->ambient) * light;
}

static qnColour Shaded(const CharColour &colour, double shade)
{
    auto channel = [shade](uint8_t c) { return (uint8_t)std::clamp(std::lround(c * shade), 0L, 255L); };
    return {channel(colour.r), channel(colour.g), channel(colour.b), 255};
}

static Outline OutlineOf(const CharMark &mark)
{
    Outline outline;
    Vec facing = Normalised(V(mark.facing));
    // Up in the plane follows y; a mark facing nearly straight up or down takes -z instead, as the
    // cross product with a parallel direction would vanish. Facing (0, 0, 1) gives across (-1, 0,
    // 0) and up (0, 1, 0).
    Vec reference = std::fabs(facing.y) > 0.9 ? Vec{0, 0, -1} : Vec{0, 1, 0};
    outline.centre = V(mark.centre);
    outline.across = Normalised(Cross(facing, reference));
    outline.up = Cross(outline.across, facing);
    const double w = mark.size[0] / 2, h = mark.size[1] / 2;
    std::vector<Vec> corners;
    // Four sides are a rectangle of the full size. The rule for other counts puts the corners on
    // an ellipse, which for four would make a diamond.
    if (mark.sides == 4)
        corners = {{-w, -h, 0}, {w, -h, 0}, {w, h, 0}, {-w, h, 0}};
    for (int k = 0; mark.sides != 4 && k < mark.sides; ++k)
        corners.push_back({w * std::cos(2 * kPi * k / mark.sides), h * std::sin(2 * kPi * k / mark.sides), 0});
    // Turned counter-clockwise within the plane: at 90 degrees a corner at (w, 0) goes to (0, w).
    // Done last, so the size is measured along the mark's own axes.
    const double turn = mark.turn * kPi / 180.0, c = std::cos(turn), s = std::sin(turn);
    for (const Vec &p : corners)
        outline.corners.push_back({p.x * c - p.y * s, p.x * s + p.y * c, 0});
    return outline;
}

// Where a point lies against one edge of an outline, as seen: above 0 on its inner side.
static double Side(const Outline &outline, size_t edge, const Vec &p)
{
    const Vec &a = outline.corners[edge], &b = outline.corners[(edge + 1) % outline.corners.size()];
    // Only the distances along across and up are used: the mark is projected straight along its
    // facing, at whatever depth the point lies.
    Vec d = p - outline.centre;
    double x = Dot(d, outline.across) - a.x, y = Dot(d, outline.up) - a.y;
    // Twice the signed area of edge and point, not a distance. Paint needs only its sign and the
    // ratio of two values for the same edge.
    return (b.x - a.x) * y - (b.y - a.y) * x;
}

static bool IsPolygon(const std::vector<Vec> &corners)
{
    if (corners.size() < 3)
        return false;
    // The fan of cross products adds up to twice the area, along the normal. The limit is on its
    // square, so pieces under about 5e-9 square metres are dropped as slivers.
    Vec area;
    for (size_t i = 1; i + 1 < corners.size(); ++i)
        area = area + Cross(corners[i] - corners[0], corners[i + 1] - corners[0]);
    return Dot(area, area) > 1e-16;
}

// The piece cut along every edge of the outline: the parts outside keep their colour, the part
// inside takes the mark's.
static void Paint(const Outline &outline, const CharColour &colour, const Piece &piece, std::vector<Piece> *pPieces)
{
    // Each edge cuts off what lies outside it and passes the rest to the next edge, so the pieces
    // never overlap. A rectangle wholly inside a face leaves four pieces in the old colour and one
    // in the new. Both shapes must be convex.
    std::vector<Vec> inside = piece.corners;
    for (size_t edge = 0; edge < outline.corners.size() && IsPolygon(inside); ++edge)
    {
        std::vector<Vec> in, out;
        for (size_t i = 0; i < inside.size(); ++i)
        {
            const Vec &p = inside[i], &q = inside[(i + 1) % inside.size()];
            double sp = Side(outline, edge, p), sq = Side(outline, edge, q);
            (sp >= 0 ? in : out).push_back(p);
            // Split where the edge's line crosses: with sp 3 and sq -1 the cut lies 3 / 4 of the
            // way from p to q. The signs differ here, so sp - sq is not 0. The cut point goes to
            // both sides, which leaves no gap between them.
            if ((sp >= 0) != (sq >= 0))
            {
                Vec cut = p + (q - p) * (sp / (sp - sq));
                in.push_back(cut);
                out.push_back(cut);
            }
        }
        if (IsPolygon(out))
            pPieces->push_back({out, piece.colour});
        inside = in;
    }
    if (IsPolygon(inside))
        pPieces->push_back({inside, colour});
}

// One piece of a face, of the part given, or painted by a mark (null): a colouring leaves a mark's
// colour as it is.
static void AddPiece(Build *pBuild, Geometry *pGeometry, int bone, const std::vector<Vec> &corners, const Vec &normal,
                     const CharColour &colour, const CharPart *pPart)
{
    // The count goes up even for a refused piece, and since it never falls, nothing is added after
    // the first refusal. A piece goes in whole or not at all, which keeps the indices inside 16
    // bits.
    size_t first = pGeometry->numberOfVerts;
    pGeometry->numberOfVerts += corners.size();
    if (pGeometry->numberOfVerts > CHAR_MAX_VERTS)
        return;
    const double shade = Shade(*pBuild, normal);
    const Vec &joint = pBuild->skeleton.at[bone];
    for (const Vec &corner : corners)
    {
        // Into the bone's space by subtraction alone, as the rest pose has no rotation. A vertex
        // follows a single bone.
        Vec local = corner - joint;
        pGeometry->verts.push_back({{Fixed(local.x), Fixed(local.y), Fixed(local.z)}, bone});
        pGeometry->colours.push_back(Shaded(colour, shade));
        pGeometry->parts.push_back(pPart);
        pGeometry->shades.push_back(shade);
        pBuild->skeleton.points[bone].push_back(local);
    }
    // A fan from the first corner: four corners give triangles 0, 1, 2 and 0, 2, 3. This is why
    // the pieces must be convex.
    for (size_t i = 1; i + 1 < corners.size(); ++i)
        pGeometry->indices.insert(pGeometry->indices.end(),
                                  {(uint16_t)first, (uint16_t)(first + i), (uint16_t)(first + i + 1)});
}

// A convex polygon, wound so that (b - a) x (c - a) points outward: toward the viewer is what the
// graphics device draws. The bone's marks that see it paint it.
static void AddFace(Build *pBuild, Geometry *pGeometry, int bone, std::vector<Vec> corners, const Vec &outward,
                    const CharPart &part)
{
    // The normal's line comes from the first three corners; 'outward' need only point roughly out,
    // to settle its sign. Callers may therefore give the corners in either direction round the
    // face.
    Vec normal = Normalised(Cross(corners[1] - corners[0], corners[2] - corners[0]));
    if (Dot(normal, outward) < 0)
    {
        std::reverse(corners.begin(), corners.end());
        normal = normal * -1.0;
    }
    const CharBone &owner = pBuild->bones[bone];
    // The part's number, counted from 1 as marks count, is found from its address: 'part' has to
    // be a reference into this bone's own list, not a copy.
    const int partNumber = (int)(&part - owner.parts.data()) + 1;
    std::vector<Piece> pieces = {{corners, part.colour}};
    for (const CharMark &mark : owner.marks)
    {
        // Only on its part, and not on faces turned more than about 80 degrees from it: it would smear.
        if (mark.part != partNumber || Dot(normal, Normalised(V(mark.facing))) < 0.2)
            continue;
        // Marks are laid on in order, each cutting all the pieces the earlier ones left, so where
        // two overlap the later one shows.
        const Outline outline = OutlineOf(mark);
        std::vector<Piece> painted;
        for (const Piece &piece : pieces)
            Paint(outline, mark.colour, piece, &painted);
        pieces = painted;
    }
    for (const Piece &piece : pieces)
    {
        const CharColour &c = piece.colour;
        // Told by colour: null goes with a piece whose colour differs from the part's, and
        // Recoloured leaves such vertices alone.
        const bool bMarked = c.r != part.colour.r || c.g != part.colour.g || c.b != part.colour.b;
        AddPiece(pBuild, pGeometry, bone, piece.corners, normal, piece.colour, bMarked ? nullptr : &part);
    }
}

static void AddLimb(Build *pBuild, Geometry *pGeometry, int bone, const CharPart &part, const Vec &from, const Vec &to)
{
    Vec axis = Normalised(to - from);
    Vec a = from - axis * part.extend[0], b = to + axis * part.extend[1];
    // Width runs across x, or across z for a limb along x; depth across the third direction.
    Vec u = Vec{1, 0, 0} - axis * axis.x;
    // What is left of x across the limb has squared length 1 - axis.x * axis.x. Below 0.1, for a
    // limb within about 18 degrees of x, that is too little to give a steady direction.
    if (Dot(u, u) < 0.1)
        u = Vec{0, 0, 1} - axis * axis.z;
    u = Normalised(u);
    Vec v = Cross(axis, u);
    int n = part.sides;
    // The distance from the middle to a flat side over that to a corner. The half step below turns
    // a flat side toward u, and dividing by this puts it at half the width: with 4 sides the first
    // corner is at 45 degrees, and cos 45 / cos 45 / 2 = 0.5.
    double flat = std::cos(kPi / n);
    std::vector<Vec> ringA, ringB;
    for (int k = 0; k < n; ++k)
    {
        double angle = 2 * kPi * (k + 0.5) / n;
        double c = std::cos(angle) / flat / 2, s = std::sin(angle) / flat / 2;
        ringA.push_back(a + u * (part.width[0] * c) + v * (part.depth[0] * s));
        ringB.push_back(b + u * (part.width[1] * c) + v * (part.depth[1] * s));
    }
    Vec middle = (a + b) * 0.5;
    for (int k = 0; k < n; ++k)
    {
        int next = (k + 1) % n;
        Vec centre = (ringA[k] + ringA[next] + ringB[k] + ringB[next]) * 0.25;
        // The share along the limb is taken out, so only the direction away from the axis decides
        // the winding, for tapering limbs as well.
        Vec outward = centre - middle - axis * Dot(centre - middle, axis);
        AddFace(pBuild, pGeometry, bone, {ringA[k], ringA[next], ringB[next], ringB[k]}, outward, part);
    }
    AddFace(pBuild, pGeometry, bone, ringA, axis * -1.0, part);
    AddFace(pBuild, pGeometry, bone, ringB, axis, part);
}

static void AddBox(Build *pBuild, Geometry *pGeometry, int bone, const CharPart &part)
{
    const CharVec3 &l = part.min, &h = part.max;
    // The bits of the number pick the high side of x (1), y (2) and z (4): corner 5 is high x, low
    // y, high z.
    auto corner = [&](int i) { return Vec{(i & 1) ? h.x : l.x, (i & 2) ? h.y : l.y, (i & 4) ? h.z : l.z}; };
    // Each face: four corners in turn, and its direction.
    static constexpr int kFaces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    static constexpr double kOutward[6][3] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f)
        AddFace(pBuild, pGeometry, bone, {corner(kFaces[f][0]), corner(kFaces[f][1]), corner(kFaces[f][2]), corner(kFaces[f][3])},
                {kOutward[f][0], kOutward[f][1], kOutward[f][2]}, part);
}

static void AddBall(Build *pBuild, Geometry *pGeometry, int bone, const CharPart &part)
{
    Vec centre = V(part.centre);
    // Ring 0 is the top of the ball and ring 'rings' the bottom; size is the full extent, so it is
    // halved. The half step in phi turns a flat side toward x.
    auto point = [&](int ring, int side) {
        double theta = kPi * ring / part.rings, phi = 2 * kPi * (side + 0.5) / part.sides;
        return centre + Vec{part.size.x / 2 * std::sin(theta) * std::cos(phi), part.size.y / 2 * std::cos(theta),
                            part.size.z / 2 * std::sin(theta) * std::sin(phi)};
    };
    for (int ring = 0; ring < part.rings; ++ring)
    {
        for (int side = 0; side < part.sides; ++side)
        {
            int next = (side + 1) % part.sides;
            std::vector<Vec> corners;
            if (ring > 0)
                corners.push_back(point(ring, side));
            corners.push_back(point(ring, next));
            if (ring == 0)
                corners.push_back(point(ring, side));
            corners.push_back(point(ring + 1, next));
            if (ring + 1 < part.rings)
                corners.push_back(point(ring + 1, side));
            Vec middle;
            for (const Vec &c : corners)
                middle = middle + c * (1.0 / corners.size());
            AddFace(pBuild, pGeometry, bone, corners, middle - centre, part);
        }
    }
}

static void BuildGeometry(Build *pBuild, Geometry *pGeometry)
{
    const Skeleton &skeleton = pBuild->skeleton;
    for (size_t i = 0; i < pBuild->bones.size(); ++i)
    {
        const CharBone &bone = pBuild->bones[i];
        for (const CharMark &mark : bone.marks)
        {
            // Marks count parts from 1, so a number equal to the count is the last part and still
            // fits.
            if (mark.part > (int)bone.parts.size())
                Fail(pBuild, mark.place, "'part' " + std::to_string(mark.part) + ": bone " + Quoted(bone.name) +
                                             " has " + std::to_string(bone.parts.size()) + " [[bone.part]] to paint");
        }
        // The child with the lowest number: a limb without 'to' ends at its joint.
        int firstChild = -1;
        for (size_t j = i + 1; j < pBuild->bones.size() && firstChild < 0; ++j)
        {
            if (skeleton.parent[j] == (int)i)
                firstChild = (int)j;
        }
        for (const CharPart &part : bone.parts)
        {
            switch (part.shape)
            {
            case CharShape_Limb:
            {
                Vec from = part.bFrom ? V(part.from) : skeleton.at[i];
                if (!part.bTo && firstChild < 0)
                {
                    Fail(pBuild, part.place, "a limb of bone " + Quoted(bone.name) + " needs 'to': the bone has no child to reach");
                    continue;
                }
                Vec to = part.bTo ? V(part.to) : skeleton.at[firstChild];
                // Squared, so ends closer than 1 mm are refused; such a limb would hardly have a
                // direction to build on.
                if (Dot(to - from, to - from) < 1e-6)
                {
                    Fail(pBuild, part.place, "a limb's ends must differ");
                    continue;
                }
                AddLimb(pBuild, pGeometry, (int)i, part, from, to);
                break;
            }
            case CharShape_Box:
                AddBox(pBuild, pGeometry, (int)i, part);
                break;
            case CharShape_Ball:
                AddBall(pBuild, pGeometry, (int)i, part);
                break;
            }
        }
    }
    if (pGeometry->numberOfVerts > CHAR_MAX_VERTS)
        Fail(pBuild, {pBuild->pDesc->fileName}, "the body has " + std::to_string(pGeometry->numberOfVerts) +
                                                    " vertices; a skin geometry holds at most " +
                                                    std::to_string(CHAR_MAX_VERTS));
    if (pGeometry->numberOfVerts == 0)
        Fail(pBuild, {pBuild->pDesc->fileName}, "the character has no [[bone.part]]: there is nothing to draw");

    // The grip of each hand is the middle of its parts.
    for (int h = 0; h < 2; ++h)
    {
        int bone = pBuild->pSet->hands[h];
        pBuild->skeleton.hands[h] = bone;
        if (bone < 0 || bone >= (int)skeleton.points.size())
            continue;
        const std::vector<Vec> &points = skeleton.points[bone];
        if (points.empty())
        {
            Fail(pBuild, pBuild->bones[bone].place, "hand bone " + Quoted(pBuild->bones[bone].name) + " has no parts to grip with");
            continue;
        }
        // The middle of the box round the points, not their average, so a part with many small
        // faces doesn't pull the grip toward it.
        Vec low = points[0], high = points[0];
        for (const Vec &p : points)
        {
            low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
            high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
        }
        pBuild->skeleton.handCentre[h] = (low + high) * 0.5;
    }
}

// Internal functions: posing

static void PoseWorld(const Skeleton &skeleton, const std::vector<Quat> &local, const Vec &root, std::vector<Quat> *pRotations,
                      std::vector<Vec> *pPositions)
{
    // Needs parents at lower numbers than their children, as each bone builds on its parent's
    // finished result.
    size_t n = skeleton.parent.size();
    pRotations->resize(n);
    pPositions->resize(n);
    for (size_t i = 0; i < n; ++i)
    {
        int parent = skeleton.parent[i];
        if (parent < 0)
        {
            (*pRotations)[i] = local[i];
            (*pPositions)[i] = root;
            continue;
        }
        (*pRotations)[i] = (*pRotations)[parent] * local[i];
        (*pPositions)[i] = (*pPositions)[parent] + Rotate((*pRotations)[parent], skeleton.offset[i]);
    }
}

static double LowestPoint(const Skeleton &skeleton, const std::vector<Quat> &local)
{
    // Posed with the root at the origin, so the result is relative to the root: -0.95 means the
    // root has to stand 0.95 above the floor for the body to touch it.
    std::vector<Quat> rotations;
    std::vector<Vec> positions;
    PoseWorld(skeleton, local, {}, &rotations, &positions);
    double lowest = 1e30;
    for (size_t i = 0; i < skeleton.points.size(); ++i)
    {
        for (const Vec &p : skeleton.points[i])
            lowest = std::min(lowest, positions[i].y + Rotate(rotations[i], p).y);
    }
    return lowest;
}

static Vec GripPoint(const Skeleton &skeleton, const std::vector<Quat> &local)
{
    // Finds the point halfway between the two hands' middles, relative to the root. Callers
    // subtract it from the wanted grip to get the root.
    std::vector<Quat> rotations;
    std::vector<Vec> positions;
    PoseWorld(skeleton, local, {}, &rotations, &positions);
    Vec sum;
    for (int h = 0; h < 2; ++h)
    {
        int bone = skeleton.hands[h];
        sum = sum + positions[bone] + Rotate(rotations[bone], skeleton.handCentre[h]);
    }
    return sum * 0.5;
}

// Internal functions: tracks

// A cubic through the keys whose slopes never carry a value past its neighbours (Steffen's
// monotone tangents): a held value holds, a turning point eases. A loop wraps; anything else holds
// its first and last values and eases into and out of them.
static double Sample(const Track &track, double t, bool bLoop, double length)
{
    size_t n = track.t.size();
    // No keys means 0, which for an angle is the rest pose; a single key holds its value
    // throughout.
    if (n == 0)
        return 0;
    if (n == 1)
        return track.v[0];
    auto key = [&](long k, double *pTime) {
        // Key numbers outside the list are allowed: they wrap round it and their time moves by
        // whole loops. With 3 keys, key -1 is key 2 one length earlier and key 3 is key 0 one
        // length later.
        long wrapped = ((k % (long)n) + (long)n) % (long)n;
        *pTime = track.t[wrapped] + length * (double)((k - wrapped) / (long)n);
        return track.v[wrapped];
    };
    long i;
    if (bLoop)
    {
        t = std::fmod(t, length);
        if (t < 0)
            t += length;
        // Starts before the first key, so a time ahead of it falls between the last key of the
        // previous round and key 0.
        i = -1;
        double ti;
        while (key(i + 1, &ti), ti <= t)
            ++i;
    }
    else
    {
        if (t <= track.t[0])
            return track.v[0];
        if (t >= track.t[n - 1])
            return track.v[n - 1];
        i = 0;
        while (track.t[i + 1] <= t)
            ++i;
    }
    auto slope = [&](long k) {
        if (!bLoop && (k <= 0 || k >= (long)n - 1))
            return 0.0;
        double t0, t1, t2;
        double v0 = key(k - 1, &t0), v1 = key(k, &t1), v2 = key(k + 1, &t2);
        double before = (v1 - v0) / (t1 - t0), after = (v2 - v1) / (t2 - t1);
        // The slope, at the key, of the parabola through the three keys: each side is weighted by
        // the other's width.
        double middle = (before * (t2 - t1) + after * (t1 - t0)) / (t2 - t0);
        // 2 or -2 when both sides go the same way, 0 when they go opposite ways. Slopes of 2 and 4
        // at equal spacing have a middle of 3, so the result is 2 * min(2, 4, 1.5) = 3.
        double sign = (before > 0) - (before < 0) + (after > 0) - (after < 0);
        return sign * std::min({std::fabs(before), std::fabs(after), 0.5 * std::fabs(middle)});
    };
    double t0, t1;
    double v0 = key(i, &t0), v1 = key(i + 1, &t1), m0 = slope(i), m1 = slope(i + 1);
    double dt = t1 - t0, s = (t - t0) / dt, s2 = s * s, s3 = s2 * s;
    // Cubic Hermite form: it meets v0 and v1 at the ends with slopes m0 and m1, which dt turns
    // from per millisecond to per interval.
    return (2 * s3 - 3 * s2 + 1) * v0 + (s3 - 2 * s2 + s) * dt * m0 + (-2 * s3 + 3 * s2) * v1 + (s3 - s2) * dt * m1;
}

static CharKey MirrorKey(const CharKey &key, const CharAnimSet &set)
{
    CharKey mirrored = key;
    for (CharKeyAngle &angle : mirrored.angles)
    {
        // The loop goes on after a swap, so a bone may stand in one pair only, or a later pair
        // would move it again. Bones in no pair keep their number.
        for (const auto &pair : set.pairs)
        {
            if (angle.bone == pair.first)
                angle.bone = pair.second;
            else if (angle.bone == pair.second)
                angle.bone = pair.first;
        }
        // Reflected across x = 0, a turn about x stays and turns about y and z reverse.
        angle.degrees = {angle.degrees.x, -angle.degrees.y, -angle.degrees.z};
    }
    mirrored.root.x = -key.root.x;
    mirrored.grip.x = -key.grip.x;
    return mirrored;
}

static const CharAnim *FindSlot(const CharAnimSet &set, int slot)
{
    for (const CharAnim &anim : set.anims)
    {
        if (anim.slot == slot)
            return &anim;
    }
    return nullptr;
}

// The animation whose keys this one plays, and those keys, mirrors and halves unfolded.
static const CharAnim &KeysOf(const CharAnimSet &set, const CharAnim &anim, std::vector<CharKey> *pKeys)
{
    // Relies on the check at the start of CharBuild_Build: the mirrored slot exists and has keys
    // of its own, so one step is enough to reach them.
    const CharAnim &source = anim.mirror.empty() ? anim : *FindSlot(set, CharDesc_SlotFromName(anim.mirror));
    *pKeys = source.keys;
    // The second half of the cycle is the first with left and right swapped: at a length of 600
    // ms, a key at 100 comes again mirrored at 400.
    if (source.bMirrorHalf)
    {
        for (const CharKey &key : source.keys)
        {
            CharKey second = MirrorKey(key, set);
            second.t += source.length / 2;
            pKeys->push_back(second);
        }
    }
    if (&source != &anim)
    {
        for (CharKey &key : *pKeys)
            key = MirrorKey(key, set);
    }
    return source;
}

static std::vector<Quat> SampleRotations(const Channels &channels, size_t numberOfBones, double t)
{
    std::vector<Quat> local(numberOfBones);
    for (size_t b = 0; b < numberOfBones; ++b)
    {
        // The angles are blended in degrees and made into a rotation afterwards, so keys of 0 and
        // 270 turn the long way round, as written.
        Vec degrees = {Sample(channels.angles[b * 3], t, channels.bLoop, channels.length),
                       Sample(channels.angles[b * 3 + 1], t, channels.bLoop, channels.length),
                       Sample(channels.angles[b * 3 + 2], t, channels.bLoop, channels.length)};
        local[b] = FromDegrees(degrees);
    }
    return local;
}

// Angle tracks from the keys that name each bone; root tracks from the keys that place the root,
// contacts solved at their key's pose.
static Channels MakeChannels(Build *pBuild, const CharAnim &anim)
{
    const CharAnimSet &set = *pBuild->pSet;
    std::vector<CharKey> keys;
    const CharAnim &source = KeysOf(set, anim, &keys);
    size_t n = set.bones.size();
    Channels channels;
    // Loop and length come from the animation that owns the keys, not from the one that mirrors
    // it.
    channels.bLoop = source.bLoop;
    channels.length = source.length;
    channels.angles.resize(n * 3);
    for (const CharKey &key : keys)
    {
        for (const CharKeyAngle &angle : key.angles)
        {
            const double values[3] = {angle.degrees.x, angle.degrees.y, angle.degrees.z};
            for (int axis = 0; axis < 3; ++axis)
            {
                // A key adds to the bones it names and no others; a bone it leaves out is blended
                // straight between the keys that do name it.
                channels.angles[angle.bone * 3 + axis].t.push_back(key.t);
                channels.angles[angle.bone * 3 + axis].v.push_back(values[axis]);
            }
        }
    }
    // Halves unfold out of time order; tracks need it.
    for (Track &track : channels.angles)
    {
        std::vector<size_t> order(track.t.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return track.t[a] < track.t[b]; });
        Track sorted;
        for (size_t i : order)
        {
            sorted.t.push_back(track.t[i]);
            sorted.v.push_back(track.v[i]);
        }
        track = sorted;
    }
    std::sort(keys.begin(), keys.end(), [](const CharKey &a, const CharKey &b) { return a.t < b.t; });
    channels.keys = keys;
    // The angle tracks are complete and sorted at this point, as they must be: the contacts below
    // are solved by sampling them.
    for (const CharKey &key : keys)
    {
        // The key's height is given against the standing height: -0.3 at a height of 0.95 puts
        // bone 0 at 0.65.
        Vec root = {key.root.x, pBuild->standingRootHeight + key.root.y, key.root.z};
        bool bHorizontal = key.bRoot, bVertical = key.bRoot;
        if (key.bGround)
        {
            // Height alone: the floor says nothing about x and z, which are keyed here only if the
            // key has a root as well. Ground 0.5 and a lowest point at -0.9 give a root at 1.4.
            root.y = key.ground - LowestPoint(pBuild->skeleton, SampleRotations(channels, n, key.t));
            bVertical = true;
        }
        if (key.bGrip)
        {
            // Comes last and sets all three axes, so a grip overrides both the root and the ground
            // of the same key.
            root = V(key.grip) - GripPoint(pBuild->skeleton, SampleRotations(channels, n, key.t));
            bHorizontal = bVertical = true;
        }
        if (bHorizontal)
        {
            channels.root[0].t.push_back(key.t);
            channels.root[0].v.push_back(root.x);
            channels.root[2].t.push_back(key.t);
            channels.root[2].v.push_back(root.z);
        }
        if (bVertical)
        {
            channels.root[1].t.push_back(key.t);
            channels.root[1].v.push_back(root.y);
        }
    }
    return channels;
}

// Idle's first key stands the body on the ground at the runner's position: that fixes H.
static void FindStandingHeight(Build *pBuild)
{
    const CharAnim *pIdle = FindSlot(*pBuild->pSet, 0);
    if (pIdle->keys.empty())
    {
        Fail(pBuild, pIdle->place, "Idle cannot be a mirror: its first key sets the standing root height");
        return;
    }
    const CharKey &key = pIdle->keys[0];
    bool bPlaced = key.t == 0 && key.bGround && key.ground == 0 && !key.bGrip &&
                   (!key.bRoot || (key.root.x == 0 && key.root.z == 0));
    if (!bPlaced)
    {
        Fail(pBuild, key.place, "Idle's first key must be at t 0 with ground = 0 and the root at x 0, z 0: its frame 0 "
                                "sets the standing root height that every root-motion move returns to");
        return;
    }
    // standingRootHeight is still 0 here, so the root tracks of these channels are not final. Only
    // the angles are sampled, and they don't depend on it; BakeAnim makes Idle's channels anew.
    Channels channels = MakeChannels(pBuild, *pIdle);
    pBuild->standingRootHeight = -LowestPoint(pBuild->skeleton, SampleRotations(channels, pBuild->bones.size(), 0));
    if (!(pBuild->standingRootHeight > 0))
        Fail(pBuild, key.place, "in Idle's first key bone 0 is not above the lowest point of the body");
}

// The keys before and after t (a loop wraps past its end; after the last key of anything else
// both are the last); false before the first key of an animation that does not loop.
static bool KeysAround(const Channels &channels, double t, const CharKey **ppKey, const CharKey **ppNext, double *pWeight)
{
    const std::vector<CharKey> &keys = channels.keys;
    size_t n = keys.size();
    if (n == 0 || (!channels.bLoop && t < keys[0].t))
        return false;
    if (channels.bLoop)
    {
        t = std::fmod(t, channels.length);
        if (t < 0)
            t += channels.length;
    }
    size_t i = 0;
    while (i + 1 < n && keys[i + 1].t <= t)
        ++i;
    double t0 = keys[i].t, t1;
    if (t < keys[0].t)
    {
        // Before a loop's first key: from its last key, a loop earlier.
        i = n - 1;
        // Moved back a loop so the times run forward: with length 1000, keys at 100 and 800 and t
        // 50, t0 is -200, t1 is 100 and the weight 250 / 300, about 0.83.
        t0 = keys[i].t - channels.length;
        *ppNext = &keys[0];
        t1 = keys[0].t;
    }
    else if (i + 1 < n)
    {
        *ppNext = &keys[i + 1];
        t1 = keys[i + 1].t;
    }
    else
    {
        *ppNext = channels.bLoop ? &keys[0] : &keys[i];
        t1 = channels.bLoop ? keys[0].t + channels.length : t0;
    }
    *ppKey = &keys[i];
    *pWeight = t1 > t0 ? (t - t0) / (t1 - t0) : 0;
    return true;
}

// Between two keys that place the root by the same contact, the contact holds on every frame:
// the feet stay on the floor through a stance, the hands on the ledge through a pull-up.
static void HoldContact(const Build &build, const Channels &channels, double t, const std::vector<Quat> &local,
                        Vec *pRoot)
{
    const CharKey *pKey, *pNext;
    double w;
    if (!KeysAround(channels, t, &pKey, &pNext, &w))
        return;
    // Sample's curve meets the solved roots at the keys, but the poses between them have their own
    // lowest point and reach, so the contact is solved again for this frame. Both neighbouring
    // keys must have it: a key without it in between breaks the hold on both its sides.
    if (pKey->bGrip && pNext->bGrip)
    {
        // The held place itself moves evenly between the keys. The ground below does likewise: 0
        // and 0.2 at weight 0.25 give 0.05.
        Vec grip = V(pKey->grip) * (1 - w) + V(pNext->grip) * w;
        *pRoot = grip - GripPoint(build.skeleton, local);
    }
    else if (pKey->bGround && pNext->bGround)
        pRoot->y = pKey->ground * (1 - w) + pNext->ground * w - LowestPoint(build.skeleton, local);
}

// How far a point is inside a box: the distance to its nearest face, or 0 outside.
static double Depth(const CharProp &prop, const Vec &p)
{
    // Negative as soon as the point is past a face, which the next line turns to 0. In a box from
    // 0 to 1 on each axis, (0.2, 0.5, 0.5) is 0.2 deep.
    double depth = std::min({p.x - prop.min.x, prop.max.x - p.x, p.y - prop.min.y, prop.max.y - p.y, p.z - prop.min.z,
                             prop.max.z - p.z});
    return std::max(depth, 0.0);
}

// The deepest any vertex of the posed body goes into a prop.
static void MeasureProps(const Build &build, const std::vector<Quat> &local, const Vec &root, uint32_t frame,
                         CharAnimOut *pOut)
{
    if (pOut->props.empty())
        return;
    std::vector<Quat> rotations;
    std::vector<Vec> positions;
    PoseWorld(build.skeleton, local, root, &rotations, &positions);
    double deepest = 0;
    for (size_t b = 0; b < build.skeleton.points.size(); ++b)
    {
        for (const Vec &point : build.skeleton.points[b])
        {
            Vec p = positions[b] + Rotate(rotations[b], point);
            for (size_t i = 0; i < pOut->props.size(); ++i)
            {
                double depth = Depth(pOut->props[i], p);
                deepest = std::max(deepest, depth);
                // Strictly deeper, so the first frame, bone and prop to reach the greatest depth
                // are the ones reported.
                if (depth > pOut->propDepth)
                {
                    pOut->propDepth = depth;
                    pOut->propFrame = frame;
                    pOut->propIndex = (uint32_t)i;
                    pOut->propBone = build.bones[b].name;
                }
            }
        }
    }
    // Frames with a slighter touch are not counted; the first counted one is remembered while the
    // count is still 0.
    if (deepest >= CHAR_PROP_TOUCH)
    {
        if (!pOut->propFrames)
            pOut->propFirstFrame = frame;
        ++pOut->propFrames;
    }
}

static void BakeAnim(Build *pBuild, const CharAnim &anim, SceneWriterAnimSequence *pSequence, CharAnimOut *pOut)
{
    const CharAnimSet &set = *pBuild->pSet;
    // Keys, frame rate, loop, view and props come from the source; slot and name come from the
    // animation itself.
    const CharAnim &source = anim.mirror.empty() ? anim : *FindSlot(set, CharDesc_SlotFromName(anim.mirror));
    if (&source == &anim)
    {
        pOut->view = anim.view;
        pOut->floor = anim.floor;
        pOut->props = anim.props;
    }
    else
    {
        // A mirror is previewed in the mirrored scene of what it mirrors, and in nothing of its own.
        pOut->view = -source.view;
        pOut->floor = source.floor;
        for (const CharProp &original : source.props)
        {
            CharProp prop = original;
            prop.min.x = -original.max.x;
            prop.max.x = -original.min.x;
            pOut->props.push_back(prop);
        }
    }

    Channels channels = MakeChannels(pBuild, anim);
    size_t n = set.bones.size();
    uint32_t rate = source.framesPerSecond ? (uint32_t)source.framesPerSecond : (uint32_t)set.framesPerSecond;
    // 500 ms at 30 a second are 15 frames: a loop bakes 15, anything else 16, as it needs both
    // ends.
    double frames = channels.length * rate / 1000.0;
    // A loop's last frame blends into its first; anything else ends on its last key.
    uint32_t numberOfFrames = channels.bLoop ? (uint32_t)std::max(1L, std::lround(frames)) : (uint32_t)std::lround(frames) + 1;
    pSequence->name = anim.name;
    pSequence->numberOfBones = (uint32_t)n;
    pSequence->numberOfFrames = numberOfFrames;
    pSequence->framesPerSecond = rate;
    // Grouped by bone: all frames of bone 0, then all of bone 1. Frame f of bone b is at b *
    // numberOfFrames + f.
    pSequence->keyFrames.assign(n * numberOfFrames, {});
    for (uint32_t f = 0; f < numberOfFrames; ++f)
    {
        // Frames are spread evenly over the length. With 500 ms, a loop's 15 frames end at 466.7,
        // one step short of its start; 16 frames of anything else end at 500 exactly. A lone frame
        // is at 0, which avoids a division by 0.
        double t = channels.bLoop ? channels.length * f / numberOfFrames
                                  : numberOfFrames > 1 ? channels.length * f / (numberOfFrames - 1) : 0;
        std::vector<Quat> local = SampleRotations(channels, n, t);
        // Unkeyed x and z are 0 by Sample's rule, while an unkeyed height has to be the standing
        // height, or the body would sink into the floor.
        Vec root = {Sample(channels.root[0], t, channels.bLoop, channels.length),
                    channels.root[1].t.empty() ? pBuild->standingRootHeight
                                               : Sample(channels.root[1], t, channels.bLoop, channels.length),
                    Sample(channels.root[2], t, channels.bLoop, channels.length)};
        HoldContact(*pBuild, channels, t, local, &root);
        for (size_t b = 0; b < n; ++b)
        {
            Quat q = local[b];
            double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
            // q and -q are the same turn; taking the one with w at or above 0 gives neighbouring
            // frames a common form. The length is put back to 1 before rounding to fixed point.
            double sign = q.w < 0 ? -1.0 : 1.0;
            q = {q.w * sign / length, q.x * sign / length, q.y * sign / length, q.z * sign / length};
            // Only bone 0 travels; the others keep their offset from the parent, so limbs never
            // stretch.
            Vec translation = b == 0 ? root : pBuild->skeleton.offset[b];
            pSequence->keyFrames[b * numberOfFrames + f] = {{Fixed(q.x), Fixed(q.y), Fixed(q.z), Fixed(q.w)},
                                                            {Fixed(translation.x), Fixed(translation.y), Fixed(translation.z)}};
        }
        MeasureProps(*pBuild, local, root, f, pOut);
        CharVec3 rootOut = {root.x, root.y, root.z};
        if (f == 0)
            pOut->rootStart = rootOut;
        pOut->rootEnd = rootOut;
    }
    pOut->slot = anim.slot;
    pOut->name = anim.name;
    pOut->numberOfFrames = numberOfFrames;
    pOut->framesPerSecond = rate;
    pOut->duration = numberOfFrames * 1000u / rate;
    pOut->bLoop = channels.bLoop;
}

// A skin scene of the geometry with those vertex colours, its geometry named files: the skin
// entity first, as the runner looks for the first skin chunk.
static bool WriteSkin(Build *pBuild, const Geometry &geometry, const std::vector<qnColour> &colours,
                      const std::string &files, std::vector<uint8_t> *pScene)
{
    const Build &build = *pBuild;
    SceneWriterSkinGeom skinGeom;
    skinGeom.name = files;
    skinGeom.verts = geometry.verts;
    skinGeom.vertColours = colours;
    skinGeom.textureCoords.assign(geometry.verts.size(), {0, 0});
    SceneWriterPrimGroup group;
    group.vertIndices = geometry.indices;
    skinGeom.primGroups.push_back(group);
    size_t n = build.bones.size();
    for (size_t i = 0; i < n; ++i)
    {
        // The scene stores the tree as first child and next sibling. Parents -1, 0, 0, 1 give bone
        // 0 child 1, bone 1 child 3 and sibling 2, and bones 2 and 3 neither.
        int firstChild = -1, nextSibling = -1;
        for (size_t j = i + 1; j < n && firstChild < 0; ++j)
        {
            if (build.skeleton.parent[j] == (int)i)
                firstChild = (int)j;
        }
        for (size_t j = i + 1; j < n && nextSibling < 0 && i > 0; ++j)
        {
            if (build.skeleton.parent[j] == build.skeleton.parent[i])
                nextSibling = (int)j;
        }
        const Vec &offset = build.skeleton.offset[i];
        skinGeom.bones.push_back({{{0, 0, 0, qnFIXED_ONE}, {Fixed(offset.x), Fixed(offset.y), Fixed(offset.z)}},
                                  firstChild, nextSibling});
    }
    SceneWriterSkin skin;
    skin.name = build.pDesc->name;
    // Has to equal skinGeom.name above: it is how the skin names its geometry.
    skin.skinGeomName = files;
    std::string error;
    if (!SceneWriter_AddSkin(pScene, skin, &error) || !SceneWriter_AddSkinGeom(pScene, skinGeom, &error))
    {
        Fail(pBuild, {build.pDesc->fileName}, error);
        return false;
    }
    return true;
}

// The vertex colours of another colouring: each vertex of a part whose palette colour it gives
// again takes that colour, shaded as the part's own; the marks painted on it stay.
static std::vector<qnColour> Recoloured(const Geometry &geometry, const CharColouring &colouring)
{
    std::vector<qnColour> colours = geometry.colours;
    for (size_t v = 0; v < colours.size(); ++v)
    {
        for (const auto &[name, colour] : colouring.colours)
        {
            // Matched by the palette's name, not by colour value, so two names with one colour can
            // part ways. The stored shade saves working out the face's light again.
            if (geometry.parts[v] && name == geometry.parts[v]->colourName)
                colours[v] = Shaded(colour, geometry.shades[v]);
        }
    }
    return colours;
}

static void AddScene(CharBuildResult *pResult, const std::string &fileName, const std::vector<uint8_t> &scene)
{
    pResult->files.push_back({std::string(CHAR_FOLDER) + "\\" + fileName, scene});
}

// Operations

bool CharBuild_Build(const CharDesc &desc, const CharAnimSet &set, CharBuildResult *pResult, CharDiag *pDiag)
{
    *pResult = CharBuildResult();
    Build build{&desc, &set, pDiag};
    // The reader refuses a set that breaks these; a set made otherwise must keep them too.
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        const CharAnim *pAnim = FindSlot(set, slot);
        // A mirror must point to an animation with keys, not to another mirror. KeysOf and
        // BakeAnim use FindSlot's result without a test on the strength of this loop.
        const CharAnim *pSource = pAnim && !pAnim->mirror.empty() ? FindSlot(set, CharDesc_SlotFromName(pAnim->mirror)) : pAnim;
        if (!pAnim && slot >= CHAR_REQUIRED_SLOTS)
            continue;
        if (!pAnim)
            Fail(&build, set.place, std::string("the set has no animation for ") + CharDesc_SlotName(slot));
        else if (!pSource || !pSource->mirror.empty() || pSource->keys.empty())
            Fail(&build, pAnim->place, "the animation has no keys of its own or of an animation it mirrors");
    }
    if (!build.bOk)
        return false;
    ResolveSkeleton(&build);
    if (!build.bOk)
        return false;
    Geometry geometry;
    BuildGeometry(&build, &geometry);
    if (!build.bOk)
        return false;
    // Needs the points from BuildGeometry, and must come before the baking, which places roots by
    // it. Its faults are looked at after the file names, so both are reported together.
    FindStandingHeight(&build);

    // File names fill 32-byte cells of the character table.
    pResult->name = desc.name;
    pResult->skinFileName = desc.files + ".qns";
    // An optional slot the set leaves out has no file, and an empty cell in the table.
    std::vector<std::string> animFiles(CHAR_NUMBER_OF_SLOTS);
    size_t numberOfCells = CHAR_REQUIRED_SLOTS;
    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        if (!FindSlot(set, slot))
            continue;
        const CharAnim &anim = *FindSlot(set, slot);
        // Ends as one past the last slot the set fills. Empty cells between stay in the row, so
        // that a cell's place tells its slot.
        numberOfCells = (size_t)slot + 1;
        animFiles[slot] = desc.files + "_" + anim.file + ".qns";
        if (animFiles[slot].size() > CHAR_NAME_LENGTH)
            Fail(&build, desc.filesPlace, "file name " + Quoted(animFiles[slot]) + " of " + anim.name + " is " +
                                              std::to_string(animFiles[slot].size()) + " characters long; the table holds " +
                                              std::to_string(CHAR_NAME_LENGTH));
    }
    if (pResult->skinFileName.size() > CHAR_NAME_LENGTH)
        Fail(&build, desc.filesPlace, "file name " + Quoted(pResult->skinFileName) + " is too long");
    if (!build.bOk)
        return false;

    // Each colouring's skin beside the character's own, in a file of its own.
    for (size_t i = 0; i < desc.colourings.size(); ++i)
    {
        // Counted from 1: with files "runner" the first is "runner_c1.qns". The loop that writes
        // the skins builds the same name again, and the two must agree.
        const std::string files = desc.files + "_c" + std::to_string(i + 1);
        pResult->colourings.push_back({files + ".qns", desc.colourings[i].name});
        if (files.size() + 4 > CHAR_NAME_LENGTH)
            Fail(&build, desc.colourings[i].place, "file name " + Quoted(files + ".qns") + " is too long");
        // An animation whose file is "c1" would get the name of the first colouring's skin, and
        // both would go to one file.
        for (const std::string &file : animFiles)
        {
            if (!file.empty() && file == files + ".qns")
                Fail(&build, desc.colourings[i].place,
                     "file name " + Quoted(file) + " is an animation's too: rename the animation's file");
        }
    }
    if (!build.bOk)
        return false;

    // The skin: the entity first, as the runner looks for the first skin chunk.
    std::string error;
    std::vector<uint8_t> skinScene;
    if (!WriteSkin(&build, geometry, geometry.colours, desc.files, &skinScene))
        return false;
    AddScene(pResult, pResult->skinFileName, skinScene);
    for (size_t i = 0; i < desc.colourings.size(); ++i)
    {
        std::vector<uint8_t> scene;
        const std::string files = desc.files + "_c" + std::to_string(i + 1);
        if (!WriteSkin(&build, geometry, Recoloured(geometry, desc.colourings[i]), files, &scene))
            return false;
        AddScene(pResult, files + ".qns", scene);
    }

    for (int slot = 0; slot < CHAR_NUMBER_OF_SLOTS; ++slot)
    {
        if (!FindSlot(set, slot))
            continue;
        const CharAnim &anim = *FindSlot(set, slot);
        SceneWriterAnimSequence sequence;
        CharAnimOut out;
        BakeAnim(&build, anim, &sequence, &out);
        out.fileName = animFiles[slot];
        std::vector<uint8_t> scene;
        if (!SceneWriter_AddAnimSequence(&scene, sequence, &error))
        {
            Fail(&build, anim.place, error);
            // On to the next slot, to report its faults too; the check after the loop stops the
            // build.
            continue;
        }
        // Footfalls in the baked sequence's time, which ends at its last whole frame.
        std::vector<sceneFileAnimMark> marks;
        // A mark must fall inside the baked frames, not just the described length: 16 frames at 30
        // a second last 533 ms, so 532 is kept and 533 refused.
        const uint32_t duration = sequence.framesPerSecond ? sequence.numberOfFrames * 1000 / sequence.framesPerSecond : 0;
        for (const auto &footfall : anim.footfalls)
        {
            const uint32_t time = (uint32_t)std::lround(footfall.first);
            if (time >= duration)
            {
                Fail(&build, anim.footfallsPlace,
                     "a footfall at " + std::to_string(time) + " ms is past the baked animation's " +
                         std::to_string(duration) + " ms");
                break;
            }
            marks.push_back({time, footfall.second == 0 ? (uint32_t)SceneFileAnimMark_LeftFoot
                                                        : (uint32_t)SceneFileAnimMark_RightFoot});
        }
        if (!marks.empty() && !SceneWriter_AddAnimMarks(&scene, sequence.name, marks, &error))
            Fail(&build, anim.place, error);
        AddScene(pResult, animFiles[slot], scene);
        pResult->anims.push_back(out);
    }
    // After a failure pResult still holds what was made so far; callers go by the return value.
    if (!build.bOk)
        return false;

    pResult->standingRootHeight = build.standingRootHeight;
    pResult->numberOfBones = (uint32_t)build.bones.size();
    pResult->numberOfVerts = (uint32_t)geometry.verts.size();
    pResult->numberOfTriangles = (uint32_t)(geometry.indices.size() / 3);
    pResult->csvRow = desc.name + "," + desc.info1 + "," + desc.info2 + "," + std::to_string(desc.value) + "," +
                      pResult->skinFileName;
    // The colourings stand after every animation's cell, empty ones too.
    if (!pResult->colourings.empty())
        numberOfCells = CHAR_NUMBER_OF_SLOTS;
    for (size_t cell = 0; cell < numberOfCells; ++cell)
        pResult->csvRow += "," + animFiles[cell];
    for (const auto &[file, name] : pResult->colourings)
        pResult->csvRow += "," + file + "," + name;
    return true;
}

std::string CharBuild_HostPath(const std::string &dataFolder, const std::string &name)
{
    std::string relative = name;
    // The engine's separator becomes '/': "characters\\a.qns" below "data" is
    // "data/characters/a.qns". An empty folder puts nothing in front.
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return dataFolder.empty() ? relative : dataFolder + "/" + relative;
}

bool CharBuild_WriteFiles(const std::vector<CharOutput> &outputs, std::string *pError)
{
    auto fault = [pError]() {
        *pError = std::string(qnFileManager_GetFaultFile()) + " " + qnFileManager_GetFault();
        return false;
    };
    // Every name below its folder is looked at before anything is made.
    for (const CharOutput &output : outputs)
    {
        if (!output.folder.empty() && !qnFileManager_CheckWriteBelow(output.folder.c_str(), output.path.c_str()))
            return fault();
    }
    // Each is written beside its file through the one writer, and all are put in place only once
    // every one is written whole.
    std::vector<qnFileWrite> writes(outputs.size());
    // How many writes have to be ended. A failed begin leaves the loop by 'break' and is not
    // counted; a failed fwrite still passes through the increment, so its begun write is counted.
    size_t numberOfBegun = 0;
    bool bWritten = true;
    for (; bWritten && numberOfBegun < outputs.size(); ++numberOfBegun)
    {
        const CharOutput &output = outputs[numberOfBegun];
        qnFileWrite *pWrite = &writes[numberOfBegun];
        std::error_code error;
        if (output.folder.empty() && std::filesystem::path(output.path).has_parent_path())
            std::filesystem::create_directories(std::filesystem::path(output.path).parent_path(), error);
        if (!(output.folder.empty() ? qnFileManager_BeginWrite(pWrite, output.path.c_str())
                                    : qnFileManager_BeginWriteBelow(pWrite, output.folder.c_str(), output.path.c_str())))
        {
            fault();
            bWritten = false;
            break;
        }
        if (std::fwrite(output.data.data(), 1, output.data.size(), pWrite->platform.pFile) != output.data.size())
        {
            *pError = std::string("cannot write ") + pWrite->description + ": " + std::strerror(errno);
            bWritten = false;
        }
    }
    for (size_t i = 0; i < numberOfBegun; ++i)
    {
        // Each begun write is ended, with bWritten telling whether to put it in place. Once one
        // fails, those after it are ended as failed, and the first message is kept.
        if (!qnFileManager_EndWrite(&writes[i], bWritten) && bWritten)
        {
            fault();
            bWritten = false;
        }
    }
    return bWritten;
}

std::string CharBuild_Report(const CharBuildResult &result)
{
    char line[256];
    std::snprintf(line, sizeof(line), "%s: standing root height %s; %u bones, %u vertices, %u triangles\n",
                  result.name.c_str(), Metres(result.standingRootHeight).c_str(), result.numberOfBones,
                  result.numberOfVerts, result.numberOfTriangles);
    std::string report = line;
    report += "slot  animation            file                        frames    ms  root start              root end\n";
    for (const CharAnimOut &anim : result.anims)
    {
        std::snprintf(line, sizeof(line), "%4d  %-20s %-27s %6u %5u  %-23s %s%s\n", anim.slot, anim.name.c_str(),
                      anim.fileName.c_str(), anim.numberOfFrames, anim.duration, Where(anim.rootStart).c_str(),
                      Where(anim.rootEnd).c_str(), anim.bLoop ? " (loop)" : "");
        report += line;
    }
    for (const CharAnimOut &anim : result.anims)
    {
        // A touch shallower than CHAR_PROP_TOUCH gets no line. Below, metres become millimetres
        // and props count from 1, while frames count from 0.
        if (anim.propDepth < CHAR_PROP_TOUCH)
            continue;
        std::snprintf(line, sizeof(line), "%s goes into its props in %u frames from frame %u, deepest %.0f mm into prop %u at "
                                          "frame %u (%s)\n",
                      anim.name.c_str(), anim.propFrames, anim.propFirstFrame, anim.propDepth * 1000, anim.propIndex + 1,
                      anim.propFrame, anim.propBone.c_str());
        report += line;
    }
    report += "row: " + result.csvRow + "\n";
    return report;
}
