// Collision queries: the per-frame triangle filter over a 20,000-triangle level
// mesh (goal: the whole filter under 0.5 ms on one core), then each query per
// call on inputs placed near the geometry; the hit rate of each is reported.
#include "qnengine/qncollision.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{

// Rounds to the nearest 1/65536 instead of cutting off, so 0.75 becomes 49152 exactly and 0.4,
// which is 26214.4 steps, becomes 26214. Plain casting would pull negative coordinates and normals
// towards zero.
qnFixed F(double value)
{
    return (qnFixed)std::lround(value * 65536.0);
}

qnVector V(double x, double y, double z)
{
    return {F(x), F(y), F(z)};
}

// A city-sized height field: 100 by 100 cells of 4 units over +/-200 units,
// two triangles a cell, rising and falling in blocks so that some triangles
// are steep like walls.
struct LevelMesh
{
    std::vector<qnVector> verts;
    std::vector<qnCollisionTriangle> triangles;

    static constexpr int kCells = 100;
    static constexpr double kCellSize = 4.0;

    // Integer division makes plateaus 5 cells wide in i and 7 in j, at 0, 3 or 6 units, with a
    // ripple of at most 0.5 on top. Height(4, 0) is about 0.47 and Height(5, 0) about 3.5, so the
    // rise happens within one cell. GatherBoxes calls it too, to put its boxes at the surface.
    static double Height(int i, int j)
    {
        return ((i / 5 + j / 7) % 3) * 3.0 + std::sin(i * 0.3) * 0.5;
    }

    LevelMesh()
    {
        // All vertices must be in place before the first Add, which reads them to work out
        // normals. There are 101 per side, 10,201 in all, which still fits the 16-bit indices; a
        // side of 256 cells would not.
        for (int j = 0; j <= kCells; ++j)
        {
            for (int i = 0; i <= kCells; ++i)
                verts.push_back(V(-200 + i * kCellSize, Height(i, j), -200 + j * kCellSize));
        }
        // Must match the order of the pushes above, i running fastest: cell corner (2, 1) is
        // vertex 1 * 101 + 2 = 103.
        auto index = [](int i, int j) { return (uint16_t)(j * (kCells + 1) + i); };
        for (int j = 0; j < kCells; ++j)
        {
            for (int i = 0; i < kCells; ++i)
            {
                // Both triangles are wound so that the cross product in Add points up. For the
                // first, the edges run 4 along z and 4 along x, giving ny = 4 * 4 - 0 = 16 before
                // normalising.
                Add(index(i, j), index(i, j + 1), index(i + 1, j));
                Add(index(i + 1, j), index(i, j + 1), index(i + 1, j + 1));
            }
        }
    }

    void Add(uint16_t a, uint16_t b, uint16_t c)
    {
        // Works in doubles and converts only the finished values, so rounding does not build up.
        // The length cannot be zero, since ny is 16 for each cell of the grid.
        const qnVector &p = verts[a], &q = verts[b], &r = verts[c];
        double ux = (q.x - p.x) / 65536.0, uy = (q.y - p.y) / 65536.0, uz = (q.z - p.z) / 65536.0;
        double vx = (r.x - p.x) / 65536.0, vy = (r.y - p.y) / 65536.0, vz = (r.z - p.z) / 65536.0;
        double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
        double length = std::sqrt(nx * nx + ny * ny + nz * nz);
        nx /= length;
        ny /= length;
        nz /= length;
        // The last value is the plane's distance, the normal's dot product with corner a; a flat
        // triangle at height 3 gets normal (0, 1, 0) and distance 3.
        qnCollisionTriangle t = {{a, b, c}, 0, {F(nx), F(ny), F(nz)},
                                 F(nx * p.x / 65536.0 + ny * p.y / 65536.0 + nz * p.z / 65536.0)};
        triangles.push_back(t);
    }
};

const LevelMesh &Level()
{
    // Built on the first call and shared by the benchmarks after that. It must stay unchanged,
    // because probes keep pointers into its triangles.
    static const LevelMesh s_level;
    return s_level;
}

// Runner-sized gathering boxes at places spread over the level.
std::vector<qnBBox> GatherBoxes()
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> place(-190, 190);
    std::vector<qnBBox> boxes;
    for (int i = 0; i < 64; ++i)
    {
        // Places within 190 units keep the cell numbers between 2 and 97, inside the grid. The
        // height is that of the cell's low corner, not interpolated at x and z.
        double x = place(rng), z = place(rng), y = LevelMesh::Height((int)((x + 200) / 4), (int)((z + 200) / 4));
        // The upper corner comes first, then the lower: a box 4 units on each side, reaching 1
        // below the surface and 3 above.
        boxes.push_back({V(x + 2, y + 3, z + 2), V(x - 2, y - 1, z - 2)});
    }
    return boxes;
}

void BM_TriangleFilterOverLevel(benchmark::State &state)
{
    const LevelMesh &level = Level();
    std::vector<qnBBox> boxes = GatherBoxes();
    size_t next = 0;
    int64_t found = 0;
    for (auto _ : state)
    {
        // One iteration is one box against the entire mesh, so the reported time is that of a
        // whole filter pass; the boxes repeat after 64 iterations.
        const qnBBox &box = boxes[next++ % boxes.size()];
        int count = 0;
        for (const qnCollisionTriangle &triangle : level.triangles)
            count += qnCollision_TriangleIntersectsBBox(&box, &triangle, level.verts.data());
        found += count;
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * (int64_t)level.triangles.size());
    state.counters["triangles"] = (double)level.triangles.size();
    state.counters["found"] = benchmark::Counter((double)found / (double)state.iterations());
}
BENCHMARK(BM_TriangleFilterOverLevel)->Unit(benchmark::kMicrosecond);

// Per-call inputs: a triangle of the level and a position near it.
struct Probe
{
    // Points into the mesh held by Level(), which outlives the probes.
    const qnCollisionTriangle *pTriangle;
    qnVector point;
    qnVector end;
};

std::vector<Probe> Probes()
{
    const LevelMesh &level = Level();
    std::mt19937 rng(11);
    std::uniform_int_distribution<size_t> pick(0, level.triangles.size() - 1);
    std::uniform_real_distribution<double> offset(-1.5, 1.5);
    std::vector<Probe> probes;
    for (int i = 0; i < 1024; ++i)
    {
        const qnCollisionTriangle &t = level.triangles[pick(rng)];
        const qnVector &a = level.verts[t.vertIndices[0]];
        // The point lies -0.5 to 2.5 units from the first corner in x and z, and up to 0.75 above
        // or below it. This usually falls over a cell's first triangle but beside its second,
        // whose other corners lie towards -x or straight along z, so queries see both hits and
        // misses.
        qnVector p = {a.x + F(1 + offset(rng)), a.y + F(offset(rng) * 0.5), a.z + F(1 + offset(rng))};
        qnVector e = {p.x + F(offset(rng) * 4), p.y + F(offset(rng)), p.z + F(offset(rng) * 4)};
        probes.push_back({&t, p, e});
    }
    return probes;
}

// A second body within about a unit of the probe's point.
qnVector Near(const Probe &probe)
{
    return {probe.point.x + (probe.end.x - probe.point.x) / 6, probe.point.y + (probe.end.y - probe.point.y) / 2,
            probe.point.z + (probe.end.z - probe.point.z) / 6};
}

template <typename Query>
void RunProbes(benchmark::State &state, Query query)
{
    // Made before the timed loop, from a fixed seed, so each query runs on the same inputs.
    std::vector<Probe> probes = Probes();
    const qnVector *pVerts = Level().verts.data();
    size_t next = 0;
    int64_t hits = 0;
    for (auto _ : state)
    {
        // The mask wraps the index and relies on Probes() returning exactly 1024 entries.
        const Probe &probe = probes[next++ & 1023];
        bool bHit = query(probe, pVerts);
        hits += bHit;
        benchmark::DoNotOptimize(bHit);
    }
    state.counters["hit rate"] = (double)hits / (double)state.iterations();
}

void BM_ClosestPointOnLine(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *pVerts) {
        qnVector out;
        qnCollision_GetClosestPointOnLine(&probe.point, &pVerts[probe.pTriangle->vertIndices[0]], &probe.end, &out);
        benchmark::DoNotOptimize(out);
        // This query yields a point, so a "hit" here only means that the result shares the end
        // point's x.
        return out.x == probe.end.x;
    });
}
BENCHMARK(BM_ClosestPointOnLine);

void BM_LineIntersectsBBox(benchmark::State &state)
{
    // A turn about y: the x and z rows have unit length, 0.64 + 0.36, and are perpendicular. Only
    // the position changes from call to call, hence the capture by reference.
    qnMatrix matrix = {V(0.8, 0, -0.6), V(0, 1, 0), V(0.6, 0, 0.8), V(0, 0, 0)};
    qnBBox box = {V(1, 2, 0.5), V(-1, 0, -0.5)};
    RunProbes(state, [&](const Probe &probe, const qnVector *) {
        // The box a little aside from the middle of the segment.
        matrix.pos = {(probe.point.x + probe.end.x) / 2 + F(0.4), (probe.point.y + probe.end.y) / 2 - F(1),
                      (probe.point.z + probe.end.z) / 2 - F(0.3)};
        return qnCollision_LineIntersectsBBox(&box, &matrix, &probe.point, &probe.end);
    });
}
BENCHMARK(BM_LineIntersectsBBox);

void BM_PointInTriangle(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *pVerts) {
        // The point is passed as it is, usually off the triangle's plane, not projected onto it
        // first.
        return qnCollision_PointInTriangle(&probe.point, probe.pTriangle, pVerts);
    });
}
BENCHMARK(BM_PointInTriangle);

void BM_IsOverTriangle(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *pVerts) {
        return qnCollision_IsOverTriangle(probe.point.x, probe.point.z, probe.pTriangle, pVerts);
    });
}
BENCHMARK(BM_IsOverTriangle);

void BM_SphereIntersectsTriangle(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *pVerts) {
        qnCollisionResult result;
        bool bHit = qnCollision_SphereIntersectsTriangle(&probe.point, F(0.75), probe.pTriangle, pVerts, &result);
        benchmark::DoNotOptimize(result);
        return bHit;
    });
}
BENCHMARK(BM_SphereIntersectsTriangle);

void BM_CylinderIntersectsTriangle(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *pVerts) {
        // Standing on the triangle's first corner, or near it.
        const qnVector &a = pVerts[probe.pTriangle->vertIndices[0]];
        // An eighth of the segment's reach of 6 units moves the base at most 0.75 in x and z,
        // while y stays exactly at the corner's height.
        qnVector base = {a.x + (probe.end.x - probe.point.x) / 8, a.y,
                         a.z + (probe.end.z - probe.point.z) / 8};
        qnCollisionResult result;
        bool bHit = qnCollision_CylinderIntersectsTriangle(&base, F(0.9), F(0.75), probe.pTriangle, pVerts, &result);
        benchmark::DoNotOptimize(result);
        return bHit;
    });
}
BENCHMARK(BM_CylinderIntersectsTriangle);

void BM_CylinderIntersectsCylinder(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *) {
        qnVector other = Near(probe);
        qnCollisionResult result;
        bool bHit = qnCollision_CylinderIntersectsCylinder(&probe.point, F(0.9), F(0.4), &other, F(0.9), F(0.4), &result);
        benchmark::DoNotOptimize(result);
        return bHit;
    });
}
BENCHMARK(BM_CylinderIntersectsCylinder);

void BM_SphereIntersectsCylinder(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *) {
        qnVector centre = Near(probe);
        // Raised by the same 0.9 that is passed for the cylinder, which starts from the probe's
        // unraised point.
        centre.y += F(0.9);
        qnCollisionResult result;
        bool bHit = qnCollision_SphereIntersectsCylinder(&centre, F(0.5), &probe.point, F(0.9), F(0.4), &result);
        benchmark::DoNotOptimize(result);
        return bHit;
    });
}
BENCHMARK(BM_SphereIntersectsCylinder);

void BM_TriangleIntersectsBBox(benchmark::State &state)
{
    RunProbes(state, [](const Probe &probe, const qnVector *pVerts) {
        // The same extents as in GatherBoxes, but set around a point near the triangle: the first
        // corner is inside unless the point is more than 2 units from it in x or z. Hits are
        // therefore common here, whereas the filter over the whole level mostly meets distant
        // triangles.
        qnBBox box = {{probe.point.x + F(2), probe.point.y + F(3), probe.point.z + F(2)},
                      {probe.point.x - F(2), probe.point.y - F(1), probe.point.z - F(2)}};
        return qnCollision_TriangleIntersectsBBox(&box, probe.pTriangle, pVerts);
    });
}
BENCHMARK(BM_TriangleIntersectsBBox);

} // namespace
