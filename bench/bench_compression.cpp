// Pak block compression: LZRW1 compress and decompress throughput on the kinds of file a pak
// holds, beside memcpy of the same bytes and zlib at level 1. Throughput is of the uncompressed
// bytes; "ratio" is stored size over original size. Made-up text, texture and scene data first,
// then the game's own files as the build generates them, each file a block of its own as a pak
// stores it: the city pak's scene and its textures, the loose textures, the tables and settings.
#include "qnengine/qncompression.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// Files compressed one block each; the made-up kinds are one file.
struct Corpus
{
    const char *pName;
    std::vector<Bytes> files;
    size_t size = 0;   // of every file together
    std::string error; // why there are no files
};

Corpus MakeCorpus(const char *pName, std::vector<Bytes> files, std::string error = std::string())
{
    Corpus corpus;
    corpus.pName = pName;
    corpus.files = std::move(files);
    corpus.error = std::move(error);
    for (const Bytes &file : corpus.files)
        corpus.size += file.size();
    if (corpus.files.empty() && corpus.error.empty())
        corpus.error = std::string("no ") + pName + " in " + PLIM_DATA_DIR;
    return corpus;
}

Bytes ReadFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t ReadU32(const uint8_t *p)
{
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The city pak's chunks restored: its scene, or its textures. A pak is a count, the chunk headers
// (a 256-byte name, the restored and the stored size) and the stored blocks in header order.
Corpus CityPakChunks(const char *pName, const char *pSuffix)
{
    constexpr size_t kNameSize = 256, kHeaderSize = kNameSize + 8;
    const Bytes pak = ReadFile(std::filesystem::path(PLIM_DATA_DIR) / "levels" / "city.pak");
    if (pak.size() < 4)
        return MakeCorpus(pName, {}, "cannot read levels/city.pak");
    const size_t count = ReadU32(pak.data());
    size_t offset = 4 + count * kHeaderSize;
    if (offset > pak.size())
        return MakeCorpus(pName, {}, "levels/city.pak is cut short");
    std::vector<Bytes> files;
    for (size_t i = 0; i < count; ++i)
    {
        const uint8_t *pHeader = pak.data() + 4 + i * kHeaderSize;
        const std::string name((const char *)pHeader, strnlen((const char *)pHeader, kNameSize));
        const uint32_t restoredSize = ReadU32(pHeader + kNameSize), storedSize = ReadU32(pHeader + kNameSize + 4);
        if (storedSize > pak.size() - offset)
            return MakeCorpus(pName, {}, "levels/city.pak is cut short");
        const size_t suffixLength = std::strlen(pSuffix);
        if (name.size() >= suffixLength && name.compare(name.size() - suffixLength, suffixLength, pSuffix) == 0)
        {
            Bytes file(restoredSize);
            if (qnCompression_Decompress(pak.data() + offset, storedSize, file.data(), restoredSize) != (int32_t)restoredSize)
                return MakeCorpus(pName, {}, "a chunk of levels/city.pak does not restore: " + name);
            files.push_back(std::move(file));
        }
        offset += storedSize;
    }
    return MakeCorpus(pName, std::move(files));
}

// Loose files of the data folder with one of the extensions, in name order.
Corpus LooseFiles(const char *pName, std::initializer_list<const char *> extensions)
{
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(PLIM_DATA_DIR, error);
         !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
    {
        if (!it->is_regular_file())
            continue;
        const std::string extension = it->path().extension().string();
        for (const char *pExtension : extensions)
        {
            if (extension == pExtension)
                paths.push_back(it->path());
        }
    }
    std::sort(paths.begin(), paths.end());
    std::vector<Bytes> files;
    for (const std::filesystem::path &path : paths)
        files.push_back(ReadFile(path));
    return MakeCorpus(pName, std::move(files));
}

enum Kind
{
    Kind_Text,
    Kind_Texture,
    Kind_Scene,
    Kind_Mix,
    Kind_CityScene,
    Kind_CityTextures,
    Kind_Textures,
    Kind_Tables,
    Kind_Max
};

// The made-up kinds, their concatenation as a whole pak would hold them, and the generated data.
const Corpus &Data(int kind)
{
    static const Corpus s_kinds[Kind_Max] = {
        MakeCorpus("text", {MakeText()}),
        MakeCorpus("texture", {MakeTexture()}),
        MakeCorpus("scene", {MakeScene()}),
        [] {
            Bytes mix = MakeText(), texture = MakeTexture(), scene = MakeScene();
            mix.insert(mix.end(), texture.begin(), texture.end());
            mix.insert(mix.end(), scene.begin(), scene.end());
            return MakeCorpus("mix", {mix});
        }(),
        CityPakChunks("city pak scene", ".qns"),
        CityPakChunks("city pak textures", ".dds"),
        LooseFiles("loose textures", {".dds"}),
        LooseFiles("tables", {".csv", ".txt"}),
    };
    return s_kinds[kind];
}

// The corpus of the benchmark's argument, or null once the benchmark is marked skipped.
const Corpus *Start(benchmark::State &state)
{
    const Corpus &corpus = Data((int)state.range(0));
    if (!corpus.error.empty())
    {
        state.SkipWithError(corpus.error.c_str());
        return nullptr;
    }
    return &corpus;
}

void Finish(benchmark::State &state, const Corpus &corpus, size_t storedSize)
{
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)corpus.size);
    state.counters["ratio"] = (double)storedSize / (double)corpus.size;
    state.counters["files"] = (double)corpus.files.size();
    state.SetLabel(corpus.pName);
}

// Each file's block, as the pak writer makes them.
std::vector<Bytes> Lzrw1Blocks(const Corpus &corpus)
{
    std::vector<Bytes> blocks;
    for (const Bytes &file : corpus.files)
    {
        Bytes block(file.size() + qnCOMPRESSION_OVERRUN);
        block.resize(qnCompression_Compress(file.data(), (uint32_t)file.size(), block.data()));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

size_t TotalSize(const std::vector<Bytes> &blocks)
{
    size_t size = 0;
    for (const Bytes &block : blocks)
        size += block.size();
    return size;
}

void BM_Lzrw1Compress(benchmark::State &state)
{
    const Corpus *pCorpus = Start(state);
    if (!pCorpus)
        return;
    Bytes block(pCorpus->size + qnCOMPRESSION_OVERRUN);
    size_t stored = 0;
    for (auto _ : state)
    {
        stored = 0;
        for (const Bytes &file : pCorpus->files)
            stored += qnCompression_Compress(file.data(), (uint32_t)file.size(), block.data());
        benchmark::DoNotOptimize(block.data());
    }
    Finish(state, *pCorpus, stored);
}

void BM_Lzrw1Decompress(benchmark::State &state)
{
    const Corpus *pCorpus = Start(state);
    if (!pCorpus)
        return;
    const std::vector<Bytes> blocks = Lzrw1Blocks(*pCorpus);
    std::vector<Bytes> restored;
    for (const Bytes &file : pCorpus->files)
        restored.emplace_back(file.size());
    for (auto _ : state)
    {
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            int32_t length = qnCompression_Decompress(blocks[i].data(), (uint32_t)blocks[i].size(), restored[i].data(),
                                                      (uint32_t)restored[i].size());
            benchmark::DoNotOptimize(length);
        }
        benchmark::ClobberMemory();
    }
    if (restored != pCorpus->files)
        state.SkipWithError("LZRW1 round trip differs");
    Finish(state, *pCorpus, TotalSize(blocks));
}

void BM_Memcpy(benchmark::State &state)
{
    const Corpus *pCorpus = Start(state);
    if (!pCorpus)
        return;
    Bytes copy(pCorpus->size);
    for (auto _ : state)
    {
        for (const Bytes &file : pCorpus->files)
            std::memcpy(copy.data(), file.data(), file.size());
        benchmark::ClobberMemory();
    }
    Finish(state, *pCorpus, pCorpus->size);
}

void BM_ZlibCompress(benchmark::State &state)
{
    const Corpus *pCorpus = Start(state);
    if (!pCorpus)
        return;
    Bytes block(compressBound((uLong)pCorpus->size));
    size_t stored = 0;
    for (auto _ : state)
    {
        stored = 0;
        for (const Bytes &file : pCorpus->files)
        {
            uLongf length = (uLongf)block.size();
            compress2(block.data(), &length, file.data(), (uLong)file.size(), 1);
            stored += length;
        }
        benchmark::DoNotOptimize(block.data());
    }
    Finish(state, *pCorpus, stored);
}

void BM_ZlibUncompress(benchmark::State &state)
{
    const Corpus *pCorpus = Start(state);
    if (!pCorpus)
        return;
    std::vector<Bytes> blocks, restored;
    for (const Bytes &file : pCorpus->files)
    {
        Bytes block(compressBound((uLong)file.size()));
        uLongf length = (uLongf)block.size();
        compress2(block.data(), &length, file.data(), (uLong)file.size(), 1);
        block.resize(length);
        blocks.push_back(std::move(block));
        restored.emplace_back(file.size());
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            uLongf length = (uLongf)restored[i].size();
            uncompress(restored[i].data(), &length, blocks[i].data(), (uLong)blocks[i].size());
        }
        benchmark::ClobberMemory();
    }
    if (restored != pCorpus->files)
        state.SkipWithError("zlib round trip differs");
    Finish(state, *pCorpus, TotalSize(blocks));
}

BENCHMARK(BM_Lzrw1Compress)->DenseRange(0, Kind_Max - 1);
BENCHMARK(BM_ZlibCompress)->DenseRange(0, Kind_Max - 1);
BENCHMARK(BM_Lzrw1Decompress)->DenseRange(0, Kind_Max - 1);
BENCHMARK(BM_ZlibUncompress)->DenseRange(0, Kind_Max - 1);
BENCHMARK(BM_Memcpy)->DenseRange(0, Kind_Max - 1);

} // namespace
