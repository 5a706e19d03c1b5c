// LZRW1 blocks: the exact item stream, the stored fallback, round trips, and blocks that lie.
#include "qnengine/qncompression.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{

typedef std::vector<uint8_t> Bytes;

Bytes Compress(const Bytes &source)
{
    // Exactly the documented margin, so that AddressSanitizer catches a write past it.
    Bytes block(source.size() + qnCOMPRESSION_OVERRUN);
    block.resize(qnCompression_Compress(source.data(), (uint32_t)source.size(), block.data()));
    return block;
}

Bytes RandomBytes(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes(length);
    for (uint8_t &b : bytes)
        b = (uint8_t)random();
    return bytes;
}

// Text-like data: words drawn from a small vocabulary, so there are many matches at many offsets.
Bytes WordBytes(size_t length, uint32_t seed)
{
    static const char *s_words[] = {"RUN_SPEED,", "0.15\r\n", "BUTTON", "GRAB_BBOX_", "MIN_X,", "-0.4\r\n",
                                    "levels\\", "city", ".qns", "    ", "TRUE"};
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < length)
    {
        const char *pWord = s_words[random() % (sizeof(s_words) / sizeof(s_words[0]))];
        bytes.insert(bytes.end(), pWord, pWord + std::strlen(pWord));
    }
    bytes.resize(length);
    return bytes;
}

// Long runs of a few values: copies of distance 1 and overlapping copies.
Bytes RunBytes(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < length)
        bytes.insert(bytes.end(), 1 + random() % 40, (uint8_t)(random() % 3));
    bytes.resize(length);
    return bytes;
}

// Stretches repeating a pattern of 1 to 9 bytes: copies of every short distance.
Bytes PeriodicBytes(size_t length, uint32_t seed)
{
    std::mt19937 random(seed);
    Bytes bytes;
    while (bytes.size() < length)
    {
        uint8_t pattern[9];
        uint32_t period = 1 + random() % 9;
        for (uint8_t &b : pattern)
            b = (uint8_t)random();
        for (uint32_t i = 0, n = 1 + random() % 60; i < n; ++i)
            bytes.push_back(pattern[i % period]);
    }
    bytes.resize(length);
    return bytes;
}

TEST(Compression, RunOfOneHundredBytesGivesTheKnownItems)
{
    Bytes source(100, 'x');
    // Literal, copy (1, 16), five copies (16, 16), three literals: positions 97-99 lie within the
    // last 16 bytes. Control bits, first item lowest: 0 1 1 1 1 1 1 0 0 0.
    const Bytes expected = {0, 0, 0, 0, 0x7E, 0x00, 'x', 0x0F, 0x01, 0x0F, 0x10, 0x0F, 0x10,
                            0x0F, 0x10, 0x0F, 0x10, 0x0F, 0x10, 'x', 'x', 'x'};
    EXPECT_EQ(Compress(source), expected);
}

TEST(Compression, SixteenBytesOrFewerAreStored)
{
    for (size_t length = 0; length <= 16; ++length)
    {
        Bytes source(length, 'a'); // even a run: only literals fit, and the header outgrows them
        Bytes block = Compress(source);
        ASSERT_EQ(block.size(), length + 4) << "length " << length;
        EXPECT_EQ(block[0], qnCOMPRESSION_METHOD_STORED);
        EXPECT_EQ(Bytes(block.begin() + 4, block.end()), source);
    }
}

TEST(Compression, IncompressibleDataIsStored)
{
    Bytes source = RandomBytes(300, 7);
    Bytes block = Compress(source);
    ASSERT_EQ(block.size(), source.size() + 4);
    EXPECT_EQ(block[0], qnCOMPRESSION_METHOD_STORED);
    EXPECT_EQ(block[1] | block[2] | block[3], 0) << "header bytes 1-3 are written as zeros";
    EXPECT_EQ(Bytes(block.begin() + 4, block.end()), source);
}

TEST(Compression, RoundTripsOfManyLengthsAndKinds)
{
    const size_t lengths[] = {0, 1, 3, 16, 17, 18, 100, 255, 256, 257, 271, 272, 300, 1000, 4095, 4096, 4097,
                              4111, 65536, 100000};
    struct Kind
    {
        const char *pName;
        Bytes (*pMake)(size_t, uint32_t);
    } kinds[] = {{"random", RandomBytes}, {"words", WordBytes}, {"runs", RunBytes}, {"periodic", PeriodicBytes}};

    for (const Kind &kind : kinds)
    {
        for (size_t length : lengths)
        {
            Bytes source = kind.pMake(length, (uint32_t)length);
            Bytes block = Compress(source);
            ASSERT_LE(block.size(), length + 4) << kind.pName << " " << length << ": never more than stored";
            // The destination is exactly the original size: a write past it is caught.
            Bytes restored(length);
            int32_t result = qnCompression_Decompress(block.data(), (uint32_t)block.size(), restored.data(),
                                                      (uint32_t)restored.size());
            ASSERT_EQ(result, (int32_t)length) << kind.pName << " " << length;
            ASSERT_EQ(restored, source) << kind.pName << " " << length;
            if (length > 0)
            {
                Bytes tooSmall(length - 1);
                EXPECT_EQ(qnCompression_Decompress(block.data(), (uint32_t)block.size(), tooSmall.data(),
                                                   (uint32_t)tooSmall.size()),
                          -1)
                    << kind.pName << " " << length << " into one byte too few";
            }
        }
    }
    EXPECT_EQ(Compress(WordBytes(100000, 1))[0], qnCOMPRESSION_METHOD_COMPRESSED);
    EXPECT_EQ(Compress(RunBytes(100000, 1))[0], qnCOMPRESSION_METHOD_COMPRESSED);
}

TEST(Compression, MalformedBlocksFailWithoutWritingPastTheCapacity)
{
    // 16 copies of distance 4095 at the start: caught in the unchecked inner loop.
    Bytes farGroup = {0, 0, 0, 0, 0xFF, 0xFF};
    for (int i = 0; i < 16; ++i)
    {
        farGroup.push_back(0xFF);
        farGroup.push_back(0xFF);
    }
    struct Case
    {
        const char *pWhy;
        Bytes block;
        uint32_t capacity;
    } cases[] = {
        {"shorter than the header", {0, 0, 0}, 64},
        {"empty", {}, 64},
        {"stored payload larger than the capacity", {1, 0, 0, 0, 'a', 'b', 'c'}, 2},
        {"copy before the start of the output", {0, 0, 0, 0, 0x01, 0x00, 0x0F, 0x05}, 64},
        {"copy of distance 0", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x00, 0x00}, 64},
        {"ends inside a copy", {0, 0, 0, 0, 0x01, 0x00, 0x0F}, 64},
        {"control word with no item", {0, 0, 0, 0, 0x00, 0x00}, 64},
        {"control word cut short", {0, 0, 0, 0, 0x00}, 64},
        {"literals past the capacity", {0, 0, 0, 0, 0x00, 0x00, 'a', 'b', 'c', 'd'}, 3},
        {"copy past the capacity", {0, 0, 0, 0, 0x02, 0x00, 'a', 0x0F, 0x01}, 10},
        {"far copies in a whole group", farGroup, 4096},
    };
    for (const Case &c : cases)
    {
        // Bytes beyond the capacity are guarded and must stay as they were.
        Bytes destination(c.capacity + 32, 0xCD);
        int32_t result = qnCompression_Decompress(c.block.data(), (uint32_t)c.block.size(), destination.data(),
                                                  c.capacity);
        EXPECT_EQ(result, -1) << c.pWhy;
        for (size_t i = c.capacity; i < destination.size(); ++i)
            ASSERT_EQ(destination[i], 0xCD) << c.pWhy << ": byte " << i << " written";
    }
}

TEST(Compression, GarbageNeverWritesPastTheCapacity)
{
    // Random blocks, some with a long valid prefix, exercise both decoding loops.
    std::mt19937 random(12345);
    Bytes valid = Compress(WordBytes(5000, 3));
    for (int round = 0; round < 500; ++round)
    {
        Bytes block;
        if (round % 2)
            block.assign(valid.begin(), valid.begin() + (long)(4 + random() % (valid.size() - 4)));
        Bytes tail = RandomBytes(random() % 600, (uint32_t)round);
        block.insert(block.end(), tail.begin(), tail.end());
        if (round % 2 == 0 && !block.empty())
            block[0] = (uint8_t)(random() % 4 == 0 ? 1 : 0);
        uint32_t capacity = random() % 6000;
        Bytes destination(capacity + 16, 0xCD);
        int32_t result = qnCompression_Decompress(block.data(), (uint32_t)block.size(), destination.data(), capacity);
        ASSERT_LE(result, (int32_t)capacity);
        for (size_t i = capacity; i < destination.size(); ++i)
            ASSERT_EQ(destination[i], 0xCD) << "round " << round;
    }
}

} // namespace
