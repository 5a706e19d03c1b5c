// DXT1 encoding: throughput in megapixels per second, and the mean error per RGB
// channel of the decoded result against the source (opaque pixels only), over
// the generated content images and a photo-like synthetic image.
#include "tools/texconvert.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

namespace
{

// Smooth value noise, for a picture with soft gradients, texture and hard edges, like a photo.
float ValueNoise(float x, float y, uint32_t seed)
{
    // Hashes a lattice point and seed to a repeatable value from 0 to 1; the unsigned products may
    // wrap, which is well defined.
    auto lattice = [seed](int ix, int iy) {
        uint32_t h = (uint32_t)ix * 374761393u + (uint32_t)iy * 668265263u + seed * 2246822519u;
        h = (h ^ (h >> 13)) * 1274126177u;
        return ((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
    };
    int ix = (int)std::floor(x), iy = (int)std::floor(y);
    float fx = x - ix, fy = y - iy;
    // Smoothstep: the slope is zero at both ends of a cell, so neighbouring cells join without a
    // crease. 0.25 becomes 0.0625 * 2.5 = 0.156.
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    float top = lattice(ix, iy) + (lattice(ix + 1, iy) - lattice(ix, iy)) * fx;
    float bottom = lattice(ix, iy + 1) + (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1)) * fx;
    return top + (bottom - top) * fy;
}

TexImage MakePhotoLike(int size)
{
    TexImage image;
    image.width = image.height = size;
    image.rgba.resize((size_t)size * size * 4);
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < size; ++x)
        {
            // The first octave spans four cells whatever the size; at 512 the sixth has 128 cells
            // of 4 pixels. The amplitudes add up to 63/64, so n stays below 1.
            float n = 0, amplitude = 0.5f, frequency = 4.0f / size;
            for (int octave = 0; octave < 6; ++octave, amplitude *= 0.5f, frequency *= 2.0f)
                n += amplitude * ValueNoise(x * frequency, y * frequency, (uint32_t)octave);
            float sky = (float)y / size;
            float r = 0.25f + 0.6f * n + 0.2f * sky, g = 0.2f + 0.5f * n + 0.1f * std::sin(x * 0.02f), b = 0.6f - 0.3f * sky + 0.3f * n;
            // A few hard-edged objects over the soft ground.
            for (int i = 0; i < 5; ++i)
            {
                // Centres lie 0.17 of the size apart in x and a disc is 0.12 wide, so no two
                // overlap.
                float cx = size * (0.15f + 0.17f * i), cy = size * (0.3f + 0.1f * (i % 3)), radius = size * 0.06f;
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < radius * radius)
                {
                    r = 0.9f - 0.15f * i;
                    g = 0.2f + 0.15f * i + 0.2f * n;
                    b = 0.15f + 0.1f * i;
                }
            }
            uint8_t *p = &image.rgba[((size_t)y * size + x) * 4];
            // Red can pass 1 (0.25 + 0.59 + 0.2 = 1.04, or 265), and without the clamp the
            // narrowing to a byte would wrap it to 9.
            p[0] = (uint8_t)std::clamp((int)(r * 255), 0, 255);
            p[1] = (uint8_t)std::clamp((int)(g * 255), 0, 255);
            p[2] = (uint8_t)std::clamp((int)(b * 255), 0, 255);
            p[3] = 255;
        }
    }
    return image;
}

void EncodeImage(benchmark::State &state, const TexImage &image)
{
    std::vector<uint8_t> blocks;
    for (auto _ : state)
    {
        TexConvert_EncodeDXT1(image.rgba.data(), image.width, image.height, &blocks);
        benchmark::DoNotOptimize(blocks.data());
    }
    // Decoding waits until the timed loop is over, so it costs the throughput figure nothing; it
    // reads the blocks the last iteration left.
    std::vector<uint8_t> decoded((size_t)image.width * image.height * 4);
    TexConvert_DecodeDXT1(blocks.data(), image.width, image.height, decoded.data());
    double sum[3] = {}, count = 0;
    for (size_t i = 0; i < (size_t)image.width * image.height; ++i)
    {
        if (image.rgba[i * 4 + 3] < TEXCONVERT_ALPHA_THRESHOLD)
            continue;
        // Bytes promote to int before the subtraction, so 10 - 20 gives an error of 10 instead of
        // wrapping.
        for (int k = 0; k < 3; ++k)
            sum[k] += std::abs(image.rgba[i * 4 + k] - decoded[i * 4 + k]);
        ++count;
    }
    double pixels = (double)image.width * image.height;
    // The library multiplies this by the iterations and divides by the elapsed time: 512x512 is
    // 0.262 megapixels, so 100 iterations in a second report 26.2.
    state.counters["Mpixels/s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // With no pixel at or above the alpha threshold the means are reported as 0, not as 0/0.
    state.counters["errR"] = count ? sum[0] / count : 0;
    state.counters["errG"] = count ? sum[1] / count : 0;
    state.counters["errB"] = count ? sum[2] / count : 0;
}

// Registers one benchmark per image: the synthetic one, then every generated content image.
const bool g_registered = [] {
    // Static because the benchmark runs long after this initialiser has returned, and its lambda
    // refers to the image without capturing it.
    static TexImage photo = MakePhotoLike(512);
    benchmark::RegisterBenchmark("EncodeDXT1/photo-like 512x512", [](benchmark::State &state) { EncodeImage(state, photo); });
    std::error_code error;
    std::vector<std::filesystem::path> paths;
    // The error_code overloads keep a missing or unreadable folder from throwing during static
    // initialisation, which would end the program; the walk just stops with the paths found so
    // far.
    for (auto it = std::filesystem::recursive_directory_iterator(PLIM_CONTENT_IMAGE_DIR, error); !error && it != std::filesystem::end(it);
         it.increment(error))
        if (it->path().extension() == ".png")
            paths.push_back(it->path());
    // Directory order is unspecified; sorting keeps the benchmarks in the same order from run to
    // run.
    std::sort(paths.begin(), paths.end());
    for (const std::filesystem::path &path : paths)
    {
        // Held by pointer so that growing the vector moves only the pointers, and the image
        // addresses captured by earlier lambdas stay valid.
        static std::vector<std::unique_ptr<TexImage>> images;
        auto pLoaded = std::make_unique<TexImage>();
        std::string loadError;
        // An image that does not load or whose size is refused gets no benchmark, and the rest
        // still register.
        if (!TexConvert_LoadPNG(path.c_str(), pLoaded.get(), &loadError) || !TexConvert_CheckSize(pLoaded->width, pLoaded->height, nullptr, nullptr))
            continue;
        images.push_back(std::move(pLoaded));
        const TexImage *pImage = images.back().get();
        std::string name = "EncodeDXT1/" + std::filesystem::relative(path, PLIM_CONTENT_IMAGE_DIR).string();
        benchmark::RegisterBenchmark(name.c_str(), [pImage](benchmark::State &state) { EncodeImage(state, *pImage); });
    }
    return true;
}();

} // namespace
