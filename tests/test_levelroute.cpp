// The shipped levels' routes as route-following runners take them: from their start point they
// glide in straight lines from knot to knot with no collision at all, so the built route itself
// must keep their feet on the ground and their bodies clear of every wall, and it must show them
// the level. The legs are walked against each level's collision mesh, as built into its pak
// ("levels\city.pak", "levels\docks.pak").
#include "game/gameconfig.h"
#include "tests/collisionfixtures.h"
#include "tests/levelstart.h"
#include "tests/testsupport.h"
#include "tools/leveldesc.h"

#include "qnengine/qncollision.h"
#include "qnengine/qncollisionmeshmanager.h"
#include "qnengine/qnengine.h"
#include "qnengine/qnplatform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using collisionfixtures::D;
using collisionfixtures::F;

constexpr uint32_t kGamePool = 10485760;
// Where every route-following runner starts, whatever the level.
constexpr double kStart[3] = {-2, 0, 0};
// A kerb: the most the feet may be above or below the ground between two knots.
constexpr double kKerb = 0.16;

struct Point
{
    double x, y, z;
};

std::string Where(const Point &p)
{
    std::ostringstream out;
    out << "(" << p.x << ", " << p.y << ", " << p.z << ")";
    return out.str();
}

// A collision triangle in metres, with its box seen from above.
struct Triangle
{
    const qnCollisionTriangle *pTriangle;
    Point a, b, c;
    double minX, maxX, minZ, maxZ;
    double normalY;
};

// A shipped level: its row of the level table, its description, and how many named things stand on
// its ground for the route to pass.
struct ShippedLevel
{
    uint32_t row;
    const char *pName;
    const char *pDescription;
    int landmarks;
};

const ShippedLevel s_levels[] = {
    {0, "City", PLIM_SOURCE_DIR "/content/levels/city.toml", 20},
    {1, "Docks", PLIM_SOURCE_DIR "/content/levels/docks.toml", 20},
};

struct LevelRouteTest : ::testing::TestWithParam<ShippedLevel>
{
    void SetUp() override
    {
        ASSERT_NE(TestSupport_GetWindow(), nullptr);
        ASSERT_TRUE(qnEngine_Init(TestSupport_GetWindow(), 16, 640, 480, kGamePool));
        qnPlatform_SetBaseFolder(PLIM_BINARY_DIR "/");
        qnFileManager_SetDataPath("data");
        ASSERT_TRUE(Game_LoadConfig());
        ASSERT_TRUE(LevelStart_StartGame());
        m_level = LevelStart_Load(LevelStart_PakFileName(GetParam().row).c_str());
        ASSERT_NE(m_level.pWorld, nullptr);
        ASSERT_NE(m_level.pSpline, nullptr);
        m_pMesh = qnWorld_GetCollisionMesh(m_level.pWorld);
        ASSERT_NE(m_pMesh, nullptr);
        const qnVector *pVerts = qnCollisionMesh_GetVerts(m_pMesh);
        const qnCollisionTriangle *pTriangles = qnCollisionMesh_GetTriangles(m_pMesh);
        for (uint32_t i = 0; i < qnCollisionMesh_GetNumberOfTriangles(m_pMesh); ++i)
        {
            Triangle t;
            t.pTriangle = &pTriangles[i];
            Point *pCorners[3] = {&t.a, &t.b, &t.c};
            for (int k = 0; k < 3; ++k)
            {
                const qnVector &v = pVerts[pTriangles[i].vertIndices[k]];
                *pCorners[k] = {D(v.x), D(v.y), D(v.z)};
            }
            t.minX = std::min({t.a.x, t.b.x, t.c.x});
            t.maxX = std::max({t.a.x, t.b.x, t.c.x});
            t.minZ = std::min({t.a.z, t.b.z, t.c.z});
            t.maxZ = std::max({t.a.z, t.b.z, t.c.z});
            t.normalY = D(pTriangles[i].normal.y);
            m_triangles.push_back(t);
        }
    }
    void TearDown() override
    {
        LevelStart_Unload(&m_level);
        LevelStart_StopGame();
        Game_UnloadConfig();
        qnEngine_Shutdown();
        qnPlatform_SetBaseFolder(nullptr);
    }

    // The start point, then every knot.
    std::vector<Point> Route(void) const
    {
        std::vector<Point> route = {{kStart[0], kStart[1], kStart[2]}};
        for (uint32_t i = 0; i < qnSpline_GetNumberOfKnots(m_level.pSpline); ++i)
        {
            qnVector knot;
            qnSpline_GetKnotPosition(m_level.pSpline, i, &knot);
            route.push_back({D(knot.x), D(knot.y), D(knot.z)});
        }
        return route;
    }

    // The highest ground facing up under (x, z) that the feet at y could stand on (a step high
    // at most above them); false when there is none.
    bool Ground(const std::vector<const Triangle *> &near, const Point &feet, double step, double *pHeight) const
    {
        bool bFound = false;
        for (const Triangle *t : near)
        {
            if (t->normalY < 0.3 || feet.x < t->minX - 1e-6 || feet.x > t->maxX + 1e-6 || feet.z < t->minZ - 1e-6 ||
                feet.z > t->maxZ + 1e-6)
                continue;
            // Barycentric in the horizontal plane, edges included.
            const double d = (t->b.z - t->c.z) * (t->a.x - t->c.x) + (t->c.x - t->b.x) * (t->a.z - t->c.z);
            const double u = ((t->b.z - t->c.z) * (feet.x - t->c.x) + (t->c.x - t->b.x) * (feet.z - t->c.z)) / d;
            const double v = ((t->c.z - t->a.z) * (feet.x - t->c.x) + (t->a.x - t->c.x) * (feet.z - t->c.z)) / d;
            if (u < -1e-6 || v < -1e-6 || u + v > 1 + 1e-6)
                continue;
            const double height = u * t->a.y + v * t->b.y + (1 - u - v) * t->c.y;
            if (height <= feet.y + step && (!bFound || height > *pHeight))
            {
                *pHeight = height;
                bFound = true;
            }
        }
        return bFound;
    }

    LevelStart m_level;
    qnCollisionMesh *m_pMesh = nullptr;
    std::vector<Triangle> m_triangles;
};

// Walks every leg a tenth of a metre at a time: the feet within a kerb of the ground, and the
// body from a step above the feet to its head touching nothing, walls not even within reach of
// a push. At the knots the feet are on the ground itself.
TEST_P(LevelRouteTest, EveryLegKeepsItsFeetOnTheGroundAndItsBodyClearOfEverything)
{
    const double height = D(Game_GetConfigFixed("HEIGHT"));
    const double radius = D(Game_GetConfigFixed("RADIUS"));
    const double step = D(Game_GetConfigFixed("STEP_HEIGHT"));
    ASSERT_GT(height, step);
    ASSERT_GT(radius, 0);
    const std::vector<Point> route = Route();
    ASSERT_GE(route.size(), 3u);
    EXPECT_LT(std::hypot(route[1].x - kStart[0], route[1].z - kStart[2]), 3.0) << "the route starts near the start";

    int samples = 0;
    for (size_t leg = 0; leg + 1 < route.size(); ++leg)
    {
        const Point &from = route[leg], &to = route[leg + 1];
        SCOPED_TRACE("the leg from " + Where(from) + " to " + Where(to));
        const double length = std::sqrt((to.x - from.x) * (to.x - from.x) + (to.y - from.y) * (to.y - from.y) +
                                        (to.z - from.z) * (to.z - from.z));
        // Only the triangles near the leg are looked at.
        const double reach = 2 * radius + 1;
        std::vector<const Triangle *> near;
        for (const Triangle &t : m_triangles)
        {
            if (t.maxX >= std::min(from.x, to.x) - reach && t.minX <= std::max(from.x, to.x) + reach &&
                t.maxZ >= std::min(from.z, to.z) - reach && t.minZ <= std::max(from.z, to.z) + reach)
                near.push_back(&t);
        }
        const int steps = std::max(1, (int)std::ceil(length / 0.1));
        bool bFailed = false;
        for (int i = 0; i <= steps && !bFailed; ++i, ++samples)
        {
            const double s = (double)i / steps;
            const Point feet = {from.x + (to.x - from.x) * s, from.y + (to.y - from.y) * s, from.z + (to.z - from.z) * s};
            double ground = 0;
            if (!Ground(near, feet, step, &ground))
            {
                ADD_FAILURE() << "no ground under " << Where(feet);
                bFailed = true;
                continue;
            }
            const bool bKnot = i == steps;
            const double tolerance = bKnot ? 0.01 : kKerb;
            if (std::abs(feet.y - ground) > tolerance)
            {
                ADD_FAILURE() << "the feet at " << Where(feet) << " are " << feet.y - ground << " above the ground"
                              << (bKnot ? ", at a knot" : "");
                bFailed = true;
            }
            // The body above a step, as a cylinder; from the knees up, walls (nearly upright
            // triangles) also out of reach of a push of a body's width. (Below the knees a push
            // may bring it near the edge it has just come down from.)
            const qnVector body = {F(feet.x), F(feet.y + step), F(feet.z)};
            const qnVector knees = {F(feet.x), F(feet.y + 2 * step), F(feet.z)};
            for (const Triangle *t : near)
            {
                const bool bWall = std::abs(t->normalY) < 0.5;
                qnCollisionResult result;
                if (qnCollision_CylinderIntersectsTriangle(&body, F((height - step) / 2), F(radius), t->pTriangle,
                                                           qnCollisionMesh_GetVerts(m_pMesh), &result) ||
                    (bWall && qnCollision_CylinderIntersectsTriangle(&knees, F((height - 2 * step) / 2),
                                                                     F(2 * radius), t->pTriangle,
                                                                     qnCollisionMesh_GetVerts(m_pMesh), &result)))
                {
                    ADD_FAILURE() << "the body at " << Where(feet) << " touches the " << (bWall ? "wall" : "surface")
                                  << " " << Where(t->a) << " " << Where(t->b) << " " << Where(t->c);
                    bFailed = true;
                    break;
                }
            }
        }
    }
    EXPECT_GT(samples, 3000) << "a tour of the level, not a stroll";
}

// Every named building and prop standing on the ground is seen from close by: the route passes
// within a street's width and a pavement of its footprint.
TEST_P(LevelRouteTest, TheRoutePassesEveryLandmarkOfTheLevel)
{
    LevelDesc desc;
    LevelDiag diag;
    ASSERT_TRUE(LevelDesc_Load(GetParam().pDescription, &desc, &diag)) << LevelDiag_Text(diag);
    const std::vector<Point> route = Route();
    int landmarks = 0;
    for (const LevelShape &shape : desc.shapes)
    {
        const bool bPrism = shape.kind == LevelShape_Prism;
        const double baseY = bPrism ? shape.centre.y : shape.min.y;
        if (shape.name.empty() || baseY > 0.2 || shape.kind == LevelShape_Beam)
            continue;
        ++landmarks;
        const double minX = bPrism ? shape.centre.x - shape.radius : shape.min.x;
        const double maxX = bPrism ? shape.centre.x + shape.radius : shape.max.x;
        const double minZ = bPrism ? shape.centre.z - shape.radius : shape.min.z;
        const double maxZ = bPrism ? shape.centre.z + shape.radius : shape.max.z;
        // Nearest approach of the route, seen from above, by a fine walk along every leg.
        double nearest = 1e9;
        for (size_t leg = 0; leg + 1 < route.size(); ++leg)
        {
            const Point &from = route[leg], &to = route[leg + 1];
            const int steps = std::max(1, (int)std::ceil(std::hypot(to.x - from.x, to.z - from.z) / 0.5));
            for (int i = 0; i <= steps; ++i)
            {
                const double x = from.x + (to.x - from.x) * i / steps, z = from.z + (to.z - from.z) * i / steps;
                const double dx = std::max({minX - x, 0.0, x - maxX}), dz = std::max({minZ - z, 0.0, z - maxZ});
                nearest = std::min(nearest, std::hypot(dx, dz));
            }
        }
        EXPECT_LT(nearest, 15.0) << shape.name;
    }
    EXPECT_GT(landmarks, GetParam().landmarks);
}

INSTANTIATE_TEST_SUITE_P(Shipped, LevelRouteTest, ::testing::ValuesIn(s_levels),
                         [](const ::testing::TestParamInfo<ShippedLevel> &param) { return std::string(param.param.pName); });

} // namespace
