// The level builder's geometry: faces wound outward, collision planes with unit normals and exact
// distances, splitting of large faces, and the winding as the graphics device culls it.
#include "tests/collisionfixtures.h"
#include "tests/testsupport.h"
#include "tools/leveldesc.h"
#include "tools/levelgeometry.h"

#include "qnengine/qncollision.h"
#include "qnengine/qngraphicsdevice_opengl.h"
#include "qnengine/qnmath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// One of every static shape, read as a designer writes them.
const char *kShapes = R"(
scene = 'levels\t\t.qns'
[world]
name = "T"
[[block]]
name = "box"
min = [-3, 0, 2]
max = [4, 12.5, 9]
[[ramp]]
name = "rampPX"
min = [0, 1, 0]
max = [6, 4, 3]
rise = "+x"
[[ramp]]
name = "rampNX"
min = [0, 0, 0]
max = [6, 4, 3]
rise = "-x"
[[ramp]]
name = "rampPZ"
min = [10, 0, -5]
max = [13, 7, 5]
rise = "+z"
[[ramp]]
name = "rampNZ"
min = [10, 0, -5]
max = [13, 7, 5]
rise = "-z"
[[prism]]
name = "tank"
centre = [20, 30, -20]
radius = 1.5
height = 2
sides = 7
[[beam]]
name = "beamX"
from = [-10, 20, 3]
to = [-2, 20, 3]
[[beam]]
name = "beamZ"
from = [5, 18, -9]
to = [5, 18, 9]
)";

// The parse is checked with EXPECT because gtest's ASSERT macros return without a value and so
// can't stand in a function that returns one. A failed parse still hands back its description, and
// the first test's count of shapes stops it there.
LevelDesc ParseShapes(void)
{
    LevelDesc desc;
    LevelDiag diag;
    EXPECT_TRUE(LevelDesc_Parse(kShapes, "shapes.toml", &desc, &diag)) << LevelDiag_Text(diag);
    return desc;
}

// Averages the corners face by face, so a corner shared by three faces counts three times. For a
// convex solid the result still lies inside, which is what the callers rely on. The list must hold
// at least one corner: with none, the division is by zero.
LevelVec3 Centroid(const std::vector<LevelFace> &faces)
{
    LevelVec3 sum;
    size_t count = 0;
    for (const LevelFace &face : faces)
    {
        for (const LevelVec3 &p : face.verts)
        {
            sum = {sum.x + p.x, sum.y + p.y, sum.z + p.z};
            ++count;
        }
    }
    return {sum.x / count, sum.y / count, sum.z / count};
}

// Reads a 16.16 fixed-point number: 65536 is 1.0 and 32768 is 0.5. Dividing by a power of two is
// exact in a double, so the tolerances below only have to cover the builder's own rounding.
double Fixed(qnFixed value)
{
    return value / 65536.0;
}
} // namespace

TEST(LevelGeometry, EveryFaceOfEveryShapeIsWoundOutwardAndTheSurfaceCloses)
{
    LevelDesc desc = ParseShapes();
    // One block, four ramps, one prism and two beams make eight. Without the count, a shape
    // dropped by the parser would go untested and the loop would still pass.
    ASSERT_EQ(desc.shapes.size(), 8u);
    for (const LevelShape &shape : desc.shapes)
    {
        std::vector<LevelFace> faces;
        LevelGeom_ShapeFaces(shape, true, &faces);
        // A wedge has the fewest faces of these shapes: its slope, bottom, back and two triangular
        // sides. The check also keeps an empty list away from Centroid.
        ASSERT_GE(faces.size(), 5u) << shape.name;
        LevelVec3 centre = Centroid(faces);
        LevelVec3 areaNormal;
        for (const LevelFace &face : faces)
        {
            LevelVec3 faceCentre = Centroid({face});
            // On a convex solid the way from its middle to a face's middle runs along that face's
            // outward normal. The box spans x from -3 to 4, so its middle is at 0.5; its +x face
            // lies at 4, and the dot product is 3.5. Turned inward, the same face would give -3.5.
            EXPECT_GT(LevelVec3_Dot(face.normal, LevelVec3_Sub(faceCentre, centre)), 0) << shape.name << ": face points inward";
            // Walks the face as a fan around corner 0, with triangles (0, i, i + 1): a face of
            // four corners gives two, one of seven gives five.
            for (size_t i = 1; i + 1 < face.verts.size(); ++i)
            {
                LevelVec3 n = LevelVec3_Cross(LevelVec3_Sub(face.verts[i], face.verts[0]),
                                              LevelVec3_Sub(face.verts[i + 1], face.verts[0]));
                // Two unit vectors have a dot product of 1 only when they point the same way. A
                // triangle wound backwards gives -1, and a face that is not flat or a stored
                // normal of the wrong length also misses 1.
                EXPECT_NEAR(LevelVec3_Dot(LevelVec3_Normalise(n), face.normal), 1.0, 1e-9)
                    << shape.name << ": a triangle of the fan is wound against its face";
                // The cross product is added before it is normalised: its length is twice the
                // triangle's area, which supplies the weight for the sum below.
                areaNormal = {areaNormal.x + n.x, areaNormal.y + n.y, areaNormal.z + n.z};
            }
        }
        // A closed surface's area-weighted normals cancel: no face is missing or turned round.
        EXPECT_NEAR(areaNormal.x, 0, 1e-9) << shape.name;
        EXPECT_NEAR(areaNormal.y, 0, 1e-9) << shape.name;
        EXPECT_NEAR(areaNormal.z, 0, 1e-9) << shape.name;
    }
}

TEST(LevelGeometry, CollisionTrianglesHaveUnitOutwardNormalsAndPlaneDistances)
{
    LevelDesc desc = ParseShapes();
    for (const LevelShape &shape : desc.shapes)
    {
        std::vector<LevelFace> faces;
        LevelGeom_ShapeFaces(shape, true, &faces);
        LevelCollisionGeom geom;
        // The box's sides are 7 by 12.5, larger than this limit of 4, so the checks also run on
        // corners and triangles that come from splitting, not just on the shape's own corners.
        ASSERT_TRUE(LevelGeom_AddCollisionFaces(&geom, faces, 4.0));
        ASSERT_FALSE(geom.triangles.empty());
        // A point strictly inside the convex solid, in the fixed-point units of the collision
        // planes, for the test of sides below.
        qnVector inside = LevelGeom_ToFixedVector(Centroid(faces));
        for (const qnCollisionTriangle &t : geom.triangles)
        {
            const qnVector &n = t.normal;
            double length = std::sqrt(Fixed(n.x) * Fixed(n.x) + Fixed(n.y) * Fixed(n.y) + Fixed(n.z) * Fixed(n.z));
            // Each component of the normal is rounded to a multiple of 1/65536, so the length can
            // miss 1 by a few such units.
            EXPECT_NEAR(length, 1.0, 3.0 / 65536) << shape.name;
            for (int i = 0; i < 3; ++i)
            {
                const qnVector &v = geom.verts[t.vertIndices[i]];
                double plane = Fixed(n.x) * Fixed(v.x) + Fixed(n.y) * Fixed(v.y) + Fixed(n.z) * Fixed(v.z);
                // Every corner must satisfy normal . corner = distance. Rounding grows with the
                // distance from the origin: at a coordinate of 30, a normal component off by half
                // a unit (1/131072) shifts the product by about 0.0002, so 0.002 leaves room for
                // all three axes.
                EXPECT_NEAR(plane, Fixed(t.distance), 0.002) << shape.name << ": corner " << i << " off its plane";
            }
            // The difference is the point's signed distance from the plane, negative behind it.
            // For the box's top at y 12.5 and its middle at 6.25 it is -6.25.
            EXPECT_LT(qnVector_Dot(n, inside) - t.distance, 0) << shape.name << ": the solid is not behind the plane";
            // The plane's normal is the triangle's own winding.
            const qnVector &a = geom.verts[t.vertIndices[0]], &b = geom.verts[t.vertIndices[1]],
                           &c = geom.verts[t.vertIndices[2]];
            // The plane checks above hold for the corners in any order, so swapped indices would
            // pass them; the cross product is what sees the order. Just its sign is used, so it is
            // left at its own length.
            LevelVec3 cross = LevelVec3_Cross({Fixed(b.x - a.x), Fixed(b.y - a.y), Fixed(b.z - a.z)},
                                              {Fixed(c.x - a.x), Fixed(c.y - a.y), Fixed(c.z - a.z)});
            EXPECT_GT(LevelVec3_Dot(cross, {Fixed(n.x), Fixed(n.y), Fixed(n.z)}), 0) << shape.name;
        }
    }
}

TEST(LevelGeometry, LargeFacesAreSplitToTheCollisionCellAndKeepTheirArea)
{
    LevelShape floor;
    floor.kind = LevelShape_Floor;
    floor.min = {-20, 0, -15};
    floor.max = {20, 0, 25};
    std::vector<LevelFace> faces;
    LevelGeom_ShapeFaces(floor, false, &faces);
    ASSERT_EQ(faces.size(), 1u);
    LevelCollisionGeom geom;
    ASSERT_TRUE(LevelGeom_AddCollisionFaces(&geom, faces, 8.0));
    double area = 0;
    for (const qnCollisionTriangle &t : geom.triangles)
    {
        LevelVec3 p[3];
        for (int i = 0; i < 3; ++i)
        {
            const qnVector &v = geom.verts[t.vertIndices[i]];
            p[i] = {Fixed(v.x), Fixed(v.y), Fixed(v.z)};
        }
        for (int i = 0; i < 3; ++i)
        {
            LevelVec3 edge = LevelVec3_Sub(p[(i + 1) % 3], p[i]);
            // Corners are rounded to 1/65536 after splitting, so an edge cut to exactly 8 may come
            // out slightly longer.
            EXPECT_LE(std::sqrt(LevelVec3_Dot(edge, edge)), 8.0 + 1e-4);
        }
        // Half the length of the cross product of two edges is the triangle's area. Added up, a
        // gap in the split would lower the total of 1600 and an overlap would raise it.
        area += 0.5 * std::sqrt(LevelVec3_Dot(LevelVec3_Cross(LevelVec3_Sub(p[1], p[0]), LevelVec3_Sub(p[2], p[0])),
                                              LevelVec3_Cross(LevelVec3_Sub(p[1], p[0]), LevelVec3_Sub(p[2], p[0]))));
        // Compared exactly: a level floor at height 0 has the normal (0, 1, 0) and the distance 0,
        // both without rounding in fixed point.
        EXPECT_EQ(t.normal.y, qnFIXED_ONE);
        EXPECT_EQ(t.distance, 0);
    }
    EXPECT_NEAR(area, 40.0 * 40.0, 1e-3);
    // With no corner shared, the list would hold three corners for each triangle.
    EXPECT_LT(geom.verts.size(), geom.triangles.size() * 3) << "shared corners are welded";
}

TEST(LevelGeometry, WallTexturesStandOnTheFaceBottomAndFitWholeRepeats)
{
    LevelShape box;
    box.min = {0, 0, 0};
    box.max = {10, 9, 4};
    box.side.scaleU = 4;
    box.side.scaleV = 3;
    box.side.bFit = true;
    std::vector<LevelFace> faces;
    LevelGeom_ShapeFaces(box, false, &faces);
    for (const LevelFace &face : faces)
    {
        // Leaves out the top and bottom, whose normals are vertical; only the four walls are
        // measured.
        if (std::fabs(face.normal.y) > 0.5)
            continue;
        // A wall facing along x runs along the box's depth, 4; one facing along z runs along its
        // width, 10.
        double width = std::fabs(face.normal.x) > 0.5 ? 4.0 : 10.0;
        double uMax = 0, vMin = 0;
        for (size_t i = 0; i < face.verts.size(); ++i)
        {
            // The image's bottom (v a whole number, counted upward as negative) sits on the ground.
            if (face.verts[i].y == 0)
            {
                EXPECT_NEAR(face.uvs[i].v, 0, 1e-12);
            }
            uMax = std::max(uMax, face.uvs[i].u);
            vMin = std::min(vMin, face.uvs[i].v);
        }
        // The wide wall asks for 10 / 4 = 2.5 repeats, which rounds to 3; the narrow one takes 4 /
        // 4 = 1. The lower bound of 1 keeps a wall narrower than half a repeat from getting none.
        EXPECT_NEAR(uMax, std::max(1.0, std::round(width / 4)), 1e-9) << "whole repeats across";
        EXPECT_NEAR(vMin, -3.0, 1e-9) << "three storeys of 3 up the wall";
    }
}

namespace
{
class LevelGeometryDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TestSupport_StartGraphics();
        qnMath_InitSinTable();
        qnGraphicsDevice_SetPerspectiveProjection(51435, 6553, 200 << 16);
    }
    void TearDown() override
    {
        TestSupport_StopGraphics();
    }

    // Draws every index group over the same vertices and colours, one call each. Texture 0 is set
    // once for all of them, so the groups are not given textures of their own.
    static void Draw(const LevelRenderGeom &geom)
    {
        qnGraphicsDevice_SetTexture(0);
        for (const std::vector<uint16_t> &indices : geom.groupIndices)
            qnGraphicsDevice_DrawPrimitives(geom.verts.data(), geom.colours.data(), nullptr, indices.data(),
                                            (uint32_t)indices.size(), qnPrimitiveType_Triangles);
    }

    // Places the camera unturned, looking along +z, and resets the modelling matrix so that the
    // geometry stays at its own coordinates.
    static void LookFrom(qnFixed x, qnFixed y, qnFixed z)
    {
        qnMatrix camera = {{qnFIXED_ONE, 0, 0}, {0, qnFIXED_ONE, 0}, {0, 0, qnFIXED_ONE}, {x, y, z}};
        qnGraphicsDevice_SetCameraMatrix(&camera);
        qnMatrix identity = {{qnFIXED_ONE, 0, 0}, {0, qnFIXED_ONE, 0}, {0, 0, qnFIXED_ONE}, {0, 0, 0}};
        qnGraphicsDevice_SetModellingMatrix(&identity);
    }
};
} // namespace

TEST_F(LevelGeometryDrawTest, SolidsShowFromOutsideAndTheSkyFromInside)
{
    LevelShape box;
    box.min = {-2, -2, -2};
    box.max = {2, 2, 2};
    // White on every side, so that a drawn face reads as bright red, green and blue; the test
    // below takes a red value over 128 as a sign that something was drawn.
    box.side.tint = box.top.tint = box.bottom.tint = {255, 255, 255, 255};
    std::vector<LevelFace> faces;
    LevelGeom_ShapeFaces(box, true, &faces);
    LevelRenderGeom geom;
    ASSERT_TRUE(LevelGeom_AddRenderFaces(&geom, faces, {0, 1, 0}, -1.0));

    LevelSky sky;
    sky.radius = 50;
    std::vector<LevelFace> skyFaces;
    LevelGeom_SkyFaces(sky, &skyFaces);
    LevelRenderGeom skyGeom;
    ASSERT_TRUE(LevelGeom_AddRenderFaces(&skyGeom, skyFaces, {0, 1, 0}, -1.0));

    struct Case
    {
        const char *pWhy;
        const LevelRenderGeom *pGeom;
        qnFixed x, y, z;
        bool bShows;
    } cases[] = {
        {"a box seen from in front shows", &geom, 0, 0, -10 << 16, true},
        {"a box seen from behind shows", &geom, 0, 1 << 16, 9 << 16, true},
        {"from inside a box every face is culled", &geom, 0, 0, 0, false},
        {"the sky shows from its centre", &skyGeom, 0, 0, 0, true},
    };
    for (const Case &c : cases)
    {
        qnGraphicsDevice_BeginScene();
        LookFrom(c.x, c.y, c.z);
        // From z = 9 the unturned camera would look away from the box. The replacement negates
        // both the x and z axes: negating z alone would mirror the view and reverse the winding
        // that culling goes by.
        if (c.z > 0)
        {
            // Looking back toward -z: turned half a turn about the vertical axis.
            qnMatrix camera = {{-qnFIXED_ONE, 0, 0}, {0, qnFIXED_ONE, 0}, {0, 0, -qnFIXED_ONE}, {c.x, c.y, c.z}};
            qnGraphicsDevice_SetCameraMatrix(&camera);
            qnMatrix identity = {{qnFIXED_ONE, 0, 0}, {0, qnFIXED_ONE, 0}, {0, 0, qnFIXED_ONE}, {0, 0, 0}};
            qnGraphicsDevice_SetModellingMatrix(&identity);
        }
        Draw(*c.pGeom);
        // The view is level, so the middle pixel looks straight ahead from the camera's height, 0
        // or 1, and meets the box, which reaches from -2 to 2.
        qnColour middle = TestSupport_ReadPixel(320, 240);
        EXPECT_EQ(middle.r > 128, c.bShows) << c.pWhy;
        qnGraphicsDevice_EndScene();
    }
}

using collisionfixtures::D;
using collisionfixtures::V;

// The placement checks over a whole mesh: a block 3 high standing on a floor, as the level builder
// makes their collision faces (every face points out of its solid).
TEST(CollisionWholeMesh, InsideASolidAndTheHeightAboveTheGround)
{
    LevelShape floor, block;
    floor.kind = LevelShape_Floor;
    floor.min = {-10, 0, -10};
    floor.max = {10, 0, 10};
    block.min = {0, 0, 0};
    block.max = {2, 3, 2};
    std::vector<LevelFace> faces;
    LevelGeom_ShapeFaces(floor, false, &faces);
    LevelGeom_ShapeFaces(block, false, &faces);
    for (LevelFace &face : faces)
        face.bCollide = true;
    LevelCollisionGeom mesh;
    ASSERT_TRUE(LevelGeom_AddCollisionFaces(&mesh, faces, 8.0));
    // Points into the mesh's own storage, so nothing may be added to the mesh while the cases run.
    const qnCollisionTriangle *pTriangles = mesh.triangles.data();
    const uint32_t count = (uint32_t)mesh.triangles.size();

    // The expected height is to the nearest ground below: on the roof 3.5 - 3 = 0.5, not 3.5 to
    // the floor. Inside the block it is 1.0, since the floor runs on beneath it and the roof lies
    // above the point. Below the floor, the floor's upper side faces away from the point, which
    // counts as inside a solid.
    struct Case
    {
        const char *pWhy;
        qnVector point;
        bool bInside;
        bool bGround;
        double height;
    } cases[] = {
        {"in the open over the floor", V(-5, 1, -5), false, true, 1.0},
        {"on the floor itself: the floor is at or below", V(-5, 0, -5), false, true, 0.0},
        {"inside the block: its roof is overhead", V(1, 1, 1), true, true, 1.0},
        {"on the block's roof", V(1, 3.5, 1), false, true, 0.5},
        {"under the floor", V(-5, -1, -5), true, false, 0},
        {"beside the level: nothing above or below", V(20, 1, 0), false, false, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(qnCollision_IsInsideSolid(&c.point, pTriangles, count, mesh.verts.data()), c.bInside) << c.pWhy;
        qnFixed height = -1;
        EXPECT_EQ(qnCollision_GetHeightAboveGround(&c.point, pTriangles, count, mesh.verts.data(), &height), c.bGround)
            << c.pWhy;
        // The height means something only where ground was found; the 0 in the last two rows is
        // never compared.
        if (c.bGround)
        {
            EXPECT_NEAR(D(height), c.height, 0.001) << c.pWhy;
        }
    }
}
