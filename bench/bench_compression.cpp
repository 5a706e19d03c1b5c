// Pak block compression: LZRW1 compress and decompress throughput on the kinds of file a pak
// holds, beside memcpy of the same bytes and zlib at level 1. Throughput is of the uncompressed
// bytes; "ratio" is stored size over original size.
#include "qnengine/qncompression.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

typedef std::vector<uint8_t> Bytes;

void Append(Bytes *pBytes, const std::string &text)
{
    pBytes->insert(pBytes->end(), text.begin(), text.end());
}

void AppendU16(Bytes *pBytes, uint16_t value)
{
    pBytes->push_back((uint8_t)value);
    pBytes->push_back((uint8_t)(value >> 8));
}

void AppendU32(Bytes *pBytes, uint32_t value)
{
    AppendU16(pBytes, (uint16_t)value);
    AppendU16(pBytes, (uint16_t)(value >> 16));
}

// Configuration and tables: KEY,VALUE rows and a wider CSV table, CR LF line ends.
Bytes MakeText(void)
{
    std::mt19937 random(1);
    static const char *s_keys[] = {"RUN_SPEED", "SPRINT_SPEED", "GRAB_BBOX_MIN_X", "CLIMB_OFFSET_Y",
                                   "VAULT_BBOX_MAX_Z", "BUTTON_JUMP", "CAMERA_DISTANCE", "EDGEJUMP_RATIO"};
    static const char *s_names[] = {"RUNNER", "TRACER", "CAT", "GHOST", "FLASH", "ROOF"};
    Bytes bytes;
    while (bytes.size() < 128 * 1024)
    {
        Append(&bytes, "# tuning\r\n");
        for (int i = 0; i < 40; ++i)
            Append(&bytes, std::string(s_keys[random() % 8]) + "," + std::to_string(random() % 100) + "." +
                               std::to_string(random() % 100) + "\r\n");
        Append(&bytes, "name,model,speed,jump,grip,balance,tricks\r\n");
        for (int i = 0; i < 30; ++i)
            Append(&bytes, std::string(s_names[random() % 6]) + ",characters\\" + s_names[random() % 6] + ".qns," +
                               std::to_string(random() % 10) + "," + std::to_string(random() % 10) + "," +
                               std::to_string(random() % 10) + ",0.5,\"FLIP,SPIN\"\r\n");
    }
    return bytes;
}

// A DXT1 texture: 8-byte blocks (two RGB565 end colours, 32 bits of indices). Flat areas repeat
// the same block; detailed areas vary the indices over a few end-colour pairs.
Bytes MakeTexture(void)
{
    std::mt19937 random(2);
    Bytes bytes;
    Append(&bytes, std::string("DDS ") + std::string(124, '\0'));
    const uint32_t blocksPerRow = 128;
    for (uint32_t y = 0; y < 256; ++y)
    {
        for (uint32_t x = 0; x < blocksPerRow; ++x)
        {
            bool bFlat = ((x / 16) + (y / 16)) % 3 == 0;
            uint16_t c0 = (uint16_t)(0x7BEF + ((y / 8) << 11));
            uint16_t c1 = (uint16_t)(0x39E7 + (x / 32));
            AppendU16(&bytes, c0);
            AppendU16(&bytes, c1);
            AppendU32(&bytes, bFlat ? 0x55555555u : (uint32_t)(random() & random()));
        }
    }
    return bytes;
}

// Scene geometry: 16.16 vertices of a gently varying height field, unit normals, texture
// coordinates, then 16-bit triangle indices.
Bytes MakeScene(void)
{
    std::mt19937 random(3);
    Bytes bytes;
    Append(&bytes, "QNS1");
    const int side = 64;
    for (int z = 0; z < side; ++z)
    {
        for (int x = 0; x < side; ++x)
        {
            AppendU32(&bytes, (uint32_t)(x << 16));
            AppendU32(&bytes, (uint32_t)((int32_t)(random() % 4096) - 2048));
            AppendU32(&bytes, (uint32_t)(z << 16));
            AppendU32(&bytes, 0);
            AppendU32(&bytes, 0x10000);
            AppendU32(&bytes, 0);
            AppendU32(&bytes, (uint32_t)(x << 12));
            AppendU32(&bytes, (uint32_t)(z << 12));
        }
    }
    for (int z = 0; z + 1 < side; ++z)
    {
        for (int x = 0; x + 1 < side; ++x)
        {
            uint16_t i = (uint16_t)(z * side + x);
            for (uint16_t index : {i, (uint16_t)(i + side), (uint16_t)(i + 1), (uint16_t)(i + 1), (uint16_t)(i + side),
                                   (uint16_t)(i + side + 1)})
                AppendU16(&bytes, index);
        }
    }
    return bytes;
}

// The three kinds, and their concatenation as a whole pak would hold them.
const Bytes &Data(int kind)
{
    static const Bytes s_text = MakeText();
    static const Bytes s_texture = MakeTexture();
    static const Bytes s_scene = MakeScene();
    static const Bytes s_mix = [] {
        Bytes mix = s_text;
        mix.insert(mix.end(), s_texture.begin(), s_texture.end());
        mix.insert(mix.end(), s_scene.begin(), s_scene.end());
        return mix;
    }();
    const Bytes *s_kinds[] = {&s_text, &s_texture, &s_scene, &s_mix};
    return *s_kinds[kind];
}

const char *KindName(int kind)
{
    static const char *s_names[] = {"text", "texture", "scene", "mix"};
    return s_names[kind];
}

void Finish(benchmark::State &state, const Bytes &source, size_t storedSize)
{
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)source.size());
    state.counters["ratio"] = (double)storedSize / (double)source.size();
    state.SetLabel(KindName((int)state.range(0)));
}

void BM_Lzrw1Compress(benchmark::State &state)
{
    const Bytes &source = Data((int)state.range(0));
    Bytes block(source.size() + qnCOMPRESSION_OVERRUN);
    uint32_t length = 0;
    for (auto _ : state)
    {
        length = qnCompression_Compress(source.data(), (uint32_t)source.size(), block.data());
        benchmark::DoNotOptimize(block.data());
    }
    Finish(state, source, length);
}

void BM_Lzrw1Decompress(benchmark::State &state)
{
    const Bytes &source = Data((int)state.range(0));
    Bytes block(source.size() + qnCOMPRESSION_OVERRUN);
    block.resize(qnCompression_Compress(source.data(), (uint32_t)source.size(), block.data()));
    Bytes restored(source.size());
    for (auto _ : state)
    {
        int32_t length = qnCompression_Decompress(block.data(), (uint32_t)block.size(), restored.data(),
                                                  (uint32_t)restored.size());
        benchmark::DoNotOptimize(length);
        benchmark::ClobberMemory();
    }
    if (restored != source)
        state.SkipWithError("LZRW1 round trip differs");
    Finish(state, source, block.size());
}

void BM_Memcpy(benchmark::State &state)
{
    const Bytes &source = Data((int)state.range(0));
    Bytes copy(source.size());
    for (auto _ : state)
    {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::ClobberMemory();
    }
    Finish(state, source, source.size());
}

void BM_ZlibCompress(benchmark::State &state)
{
    const Bytes &source = Data((int)state.range(0));
    Bytes block(compressBound((uLong)source.size()));
    uLongf length = 0;
    for (auto _ : state)
    {
        length = (uLongf)block.size();
        compress2(block.data(), &length, source.data(), (uLong)source.size(), 1);
        benchmark::DoNotOptimize(block.data());
    }
    Finish(state, source, length);
}

void BM_ZlibUncompress(benchmark::State &state)
{
    const Bytes &source = Data((int)state.range(0));
    Bytes block(compressBound((uLong)source.size()));
    uLongf blockLength = (uLongf)block.size();
    compress2(block.data(), &blockLength, source.data(), (uLong)source.size(), 1);
    Bytes restored(source.size());
    for (auto _ : state)
    {
        uLongf length = (uLongf)restored.size();
        uncompress(restored.data(), &length, block.data(), blockLength);
        benchmark::ClobberMemory();
    }
    if (restored != source)
        state.SkipWithError("zlib round trip differs");
    Finish(state, source, blockLength);
}

BENCHMARK(BM_Lzrw1Compress)->DenseRange(0, 3);
BENCHMARK(BM_ZlibCompress)->DenseRange(0, 3);
BENCHMARK(BM_Lzrw1Decompress)->DenseRange(0, 3);
BENCHMARK(BM_ZlibUncompress)->DenseRange(0, 3);
BENCHMARK(BM_Memcpy)->DenseRange(0, 3);

} // namespace
