// Fixed-point maths per call, each beside the same operation in float.
// Inputs cycle through arrays filled once, so that nothing folds to a constant.
#include "qnengine/qnmath.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{

constexpr int kInputs = 1024; // a power of two: the index wraps with a mask

struct FloatMatrix
{
    float m[4][3]; // right, up, at, pos: the same row-vector layout as qnMatrix
};

// Each fixed-point value and its float partner at the same index come from one double, so both
// benchmarks of a pair work on the same numbers up to rounding.
struct Inputs
{
    qnFixed positive[kInputs];  // 0.01 .. 1000
    float positiveFloat[kInputs];
    qnFixed angle[kInputs];     // -4*pi .. 4*pi radians
    float angleFloat[kInputs];
    qnMatrix matrix[kInputs];
    FloatMatrix matrixFloat[kInputs];

    Inputs()
    {
        // Done in the constructor because every benchmark here calls GetInputs before its loop, so
        // the table is set up before the first qnMath_Sin and outside the timing.
        qnMath_InitSinTable();
        std::mt19937 rng(1);
        std::uniform_real_distribution<double> magnitude(-2.0, 3.0), turn(-4 * M_PI, 4 * M_PI), unit(-1.0, 1.0);
        for (int i = 0; i < kInputs; ++i)
        {
            // The exponent is uniform, so each decade from 0.01 to 1000 gets an equal share of
            // inputs. The smallest, 0.01, becomes 655 in 16.16, so no reciprocal or root is given
            // zero.
            double p = std::pow(10.0, magnitude(rng));
            positive[i] = (qnFixed)(p * 65536.0);
            positiveFloat[i] = (float)p;
            double a = turn(rng);
            angle[i] = (qnFixed)(a * 65536.0);
            angleFloat[i] = (float)a;
            // Walks the matrix as twelve consecutive values, which needs right, up, at and pos to
            // lie in that order without padding. Element 7 is at.y and goes to m[2][1]; elements 9
            // to 11 are pos, spread over 100 units instead of 1.
            qnFixed *pFixed = &matrix[i].right.x;
            for (int e = 0; e < 12; ++e)
            {
                double v = unit(rng) * (e >= 9 ? 100.0 : 1.0);
                pFixed[e] = (qnFixed)(v * 65536.0);
                matrixFloat[i].m[e / 3][e % 3] = (float)v;
            }
        }
    }
};

const Inputs &GetInputs()
{
    // Built on the first call and shared from then on; the benchmarks only read it.
    static const Inputs s_inputs;
    return s_inputs;
}

// Out of line like qnMatrix_Multiply, which lives in the engine library.
[[gnu::noinline]] void FloatMatrixMultiply(const FloatMatrix &a, const FloatMatrix &b, FloatMatrix &out)
{
    // Row 3 is turned like the others here and gets b's translation afterwards. The out matrix
    // must be neither a nor b, since it is written while both are still being read.
    for (int r = 0; r < 4; ++r)
    {
        for (int c = 0; c < 3; ++c)
            out.m[r][c] = a.m[r][0] * b.m[0][c] + a.m[r][1] * b.m[1][c] + a.m[r][2] * b.m[2][c];
    }
    for (int c = 0; c < 3; ++c)
        out.m[3][c] += b.m[3][c];
}

void BM_Reciprocal_Fixed(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    // Index 1023 is followed by 1024 & 1023 = 0. The unsigned counter may overflow freely, as its
    // range is a multiple of 1024.
    for (auto _ : state)
        benchmark::DoNotOptimize(qnMath_Reciprocal(in.positive[i++ & (kInputs - 1)]));
}

void BM_Reciprocal_Float(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(1.0f / in.positiveFloat[i++ & (kInputs - 1)]);
}

void BM_InvSqrt_Fixed(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qnMath_InvSqrt(in.positive[i++ & (kInputs - 1)]));
}

void BM_InvSqrt_Float(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(1.0f / sqrtf(in.positiveFloat[i++ & (kInputs - 1)]));
}

void BM_Sin_Fixed(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(qnMath_Sin(in.angle[i++ & (kInputs - 1)]));
}

void BM_Sin_Float(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sinf(in.angleFloat[i++ & (kInputs - 1)]));
}

void BM_MatrixMultiply_Fixed(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    qnMatrix out;
    for (auto _ : state)
    {
        // Multiplies neighbours, the last pair being 1023 with 0; the float benchmark takes the
        // same pairs.
        qnMatrix_Multiply(&in.matrix[i & (kInputs - 1)], &in.matrix[(i + 1) & (kInputs - 1)], &out);
        ++i;
        benchmark::DoNotOptimize(out);
    }
}

void BM_MatrixMultiply_Float(benchmark::State &state)
{
    const Inputs &in = GetInputs();
    unsigned i = 0;
    FloatMatrix out;
    for (auto _ : state)
    {
        FloatMatrixMultiply(in.matrixFloat[i & (kInputs - 1)], in.matrixFloat[(i + 1) & (kInputs - 1)], out);
        ++i;
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_Reciprocal_Fixed);
BENCHMARK(BM_Reciprocal_Float);
BENCHMARK(BM_InvSqrt_Fixed);
BENCHMARK(BM_InvSqrt_Float);
BENCHMARK(BM_Sin_Fixed);
BENCHMARK(BM_Sin_Float);
BENCHMARK(BM_MatrixMultiply_Fixed);
BENCHMARK(BM_MatrixMultiply_Float);

} // namespace
