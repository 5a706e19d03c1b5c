#include "tests/testdata.h"

#include "qnengine/qnddsformat.h"
#include "tests/testfolder.h"

#include <cstring>

namespace
{
uint16_t To565(qnColour c)
{
    return (uint16_t)(((c.r >> 3) << 11) | ((c.g >> 2) << 5) | (c.b >> 3));
}
} // namespace

std::vector<uint8_t> TestData_MakeDDS(uint32_t width, uint32_t height, const std::vector<qnColour> &blockColours,
                                      const char *pFourCC)
{
    // The header the content tools write, with the four-character code asked for.
    qnDDSFileHeader header = qnDDS_MakeDXT1Header(width, height);
    std::memcpy(&header.surfaceDesc.pixelFormat.fourCC, pFourCC, sizeof(header.surfaceDesc.pixelFormat.fourCC));
    std::vector<uint8_t> bytes(sizeof(header));
    std::memcpy(bytes.data(), &header, sizeof(header));
    for (qnColour c : blockColours)
    {
        uint16_t colour = To565(c);
        // Opaque: c0 > c1 selects four-colour mode, every index 0 (c0).
        // Transparent: c0 <= c1 selects three-colour mode, every index 3.
        uint16_t c0 = c.a ? (uint16_t)(colour | 1) : 0, c1 = c.a ? 0 : 0;
        uint32_t indices = c.a ? 0 : 0xFFFFFFFFu;
        if (c.a && colour == 0)
            c0 = 1; // pure black still needs c0 > c1
        bytes.push_back((uint8_t)c0), bytes.push_back((uint8_t)(c0 >> 8));
        bytes.push_back((uint8_t)c1), bytes.push_back((uint8_t)(c1 >> 8));
        for (int i = 0; i < 4; ++i)
            bytes.push_back((uint8_t)(indices >> (8 * i)));
    }
    return bytes;
}

std::vector<uint8_t> TestData_MakeSolidDDS(uint32_t width, uint32_t height, qnColour colour)
{
    return TestData_MakeDDS(width, height, std::vector<qnColour>((width / 4) * (height / 4), colour));
}

void TestData_WriteFile(const std::string &path, const std::vector<uint8_t> &bytes)
{
    EXPECT_TRUE(TestFolder_Write(path, std::string(bytes.begin(), bytes.end()))) << path;
}

void TestData_WriteText(const std::string &path, const std::string &text)
{
    EXPECT_TRUE(TestFolder_Write(path, text)) << path;
}
